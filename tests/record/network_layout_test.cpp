// The network layout's table and what goes with it: unit conversions,
// quality bits, file names, metadata options, global attributes, the
// station position, and the values the table takes from decoded replies.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "decode/quantities.h"
#include "record/network_layout.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

namespace net = rec::network;
using rec::layout::Source;
using rec::layout::VarSpec;

DecodedReply model_of(const std::vector<uint8_t>& reply) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), DecodeContext{});
}

const DecodedBlock& block_of(const DecodedReply& r, const std::string& kind) {
    for (const DecodedBlock& b : r.blocks)
        if (b.kind == kind) return b;
    ADD_FAILURE() << "no block " << kind;
    static const DecodedBlock none;
    return none;
}

TEST(NetworkUnits, EachConversionGivesTheNetworkUnit) {
    namespace u = net::units;
    struct Case {
        const rec::layout::Conversion& c;
        double in, want;
    } cases[] = {
        {u::kGramToKilogramPerSquareMetre, 250.0, 0.25},
        {u::kGramToKilogramPerCubicMetre, 12.5, 0.0125},
        {u::kPercentToOne, 45.6, 0.456},
        {u::kHectopascalToPascal, 1013.25, 101325.0},
        {u::kKilometrePerHourToMetrePerSecond, 36.0, 10.0},
        {u::kMillimetrePerHourToMetrePerSecond, 3.6, 1e-6},
        {u::kCelsiusToKelvin, -25.5, 247.65},
        {u::kCelsiusToKelvin, 0.0, 273.15},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.c.apply(c.in), c.want, std::fabs(c.want) * 1e-12) << c.c.from;
}

// The table is the contract with the networks' tools: every variable on
// declared dimensions, time first, and every converted field read in the
// unit its decoder reports (a decoder changing a unit must not go unseen).
TEST(NetworkTable, VariablesAreOnDeclaredDimensionsAndConvertFromTheDecodedUnit) {
    ASSERT_EQ(net::product_ids(), std::vector<std::string>({"1C01", "2I01", "2I02", "2P01", "2P02", "2P03", "2P04"}));
    for (const rec::layout::ProductSpec& p : net::table().products) {
        std::set<std::string> names;
        for (const VarSpec& v : p.vars) {
            SCOPED_TRACE(std::string(p.id) + " " + v.name);
            EXPECT_TRUE(names.insert(v.name).second) << "defined twice";
            ASSERT_FALSE(v.dims.empty());
            for (const std::string& d : v.dims) EXPECT_NE(p.dim(d), nullptr) << "undeclared dimension " << d;
            const bool coordinate = v.dims.size() == 1 && v.dims[0] == v.name;
            if (!coordinate && v.name != "receiver") {
                EXPECT_EQ(v.dims[0], "time");
            }
            EXPECT_TRUE(v.longName || v.standardName) << "readers need a name to show";
            if (v.source.kind == Source::Field || v.source.kind == Source::Fields) {
                EXPECT_TRUE(p.takes(v.source.block) || coordinate) << "reads a block that makes no rows";
                for (const Quantity* q : v.source.quantities) {
                    const char* decoded = v.source.conversion ? v.source.conversion->from : v.units;
                    EXPECT_STREQ(q->unit, decoded) << q->name;
                    if (v.source.conversion) {
                        EXPECT_STREQ(v.source.conversion->to, v.units);
                    }
                }
            }
        }
        for (const char* common : {"time", "time_bnds", "latitude", "longitude", "altitude"})
            EXPECT_TRUE(names.count(common)) << p.id << " lacks " << common;
    }
}

TEST(NetworkTable, WhatTheNetworksAskForIsThere) {
    struct Case {
        const char* product;
        const char* var;
        const char* units;
        const char* standardName;
    } cases[] = {
        {"1C01", "tb", "K", "brightness_temperature"},
        {"1C01", "frequency", "GHz", "sensor_band_central_radiation_frequency"},
        {"1C01", "elevation_angle", "degree", "sensor_elevation_angle"},
        {"1C01", "azimuth_angle", "degree", "sensor_azimuth_angle"},
        {"1C01", "irt", "K", "brightness_temperature"},
        {"1C01", "ir_wavelength", "m", "sensor_band_central_radiation_wavelength"},
        {"1C01", "air_pressure", "Pa", "air_pressure"},
        {"1C01", "relative_humidity", "1", "relative_humidity"},
        {"1C01", "rainfall_rate", "m s-1", "rainfall_rate"},
        {"1C01", "wind_speed", "m s-1", "wind_speed"},
        {"1C01", "wind_direction", "degree", "wind_from_direction"},
        {"1C01", "t_amb", "K", nullptr},
        {"2I01", "lwp", "kg m-2", "atmosphere_cloud_liquid_water_content"},
        {"2I02", "iwv", "kg m-2", "atmosphere_mass_content_of_water_vapor"},
        {"2P01", "temperature", "K", "air_temperature"},
        {"2P02", "temperature", "K", "air_temperature"},
        {"2P03", "absolute_humidity", "kg m-3", "mass_concentration_of_water_vapor_in_air"},
        {"2P04", "relative_humidity", "1", "relative_humidity"},
        {"2P04", "height", "m", "height_above_mean_sea_level"},
        {"2P01", "time", "seconds since 1970-01-01 00:00:00.000", "time"},
    };
    for (const Case& c : cases) {
        const rec::layout::ProductSpec* p = net::table().find(c.product);
        ASSERT_NE(p, nullptr) << c.product;
        const VarSpec* v = p->find(c.var);
        ASSERT_NE(v, nullptr) << c.product << " " << c.var;
        EXPECT_STREQ(v->units, c.units) << c.product << " " << c.var;
        if (c.standardName) {
            EXPECT_STREQ(v->standardName, c.standardName) << c.product << " " << c.var;
        }
    }
    for (const auto& [p, value] : {std::pair{"2I01", "lwp"}, {"2I02", "iwv"}, {"2P01", "temperature"},
                                   {"2P02", "temperature"}, {"2P03", "absolute_humidity"},
                                   {"2P04", "relative_humidity"}})
        EXPECT_NE(net::table().find(p)->find(std::string(value) + "_quality_flag"), nullptr) << p;
}

TEST(NetworkQuality, BitsOfABrightnessTemperature) {
    struct Case {
        double tb;
        bool rain;
        int want;
    } cases[] = {
        {150.0, false, 0},
        {150.0, true, net::kRainDetected},
        {std::nan(""), false, net::kMissingTb},
        {std::nan(""), true, net::kMissingTb | net::kRainDetected},
        {2.69, false, net::kTbBelowThreshold},
        {2.7, false, 0},
        {330.0, false, 0},
        {330.01, true, net::kTbAboveThreshold | net::kRainDetected},
        {-5.0, false, net::kTbBelowThreshold},
    };
    for (const Case& c : cases) EXPECT_EQ(net::tb_quality(c.tb, c.rain), c.want) << c.tb << " " << c.rain;
    EXPECT_EQ(net::kChecksNotRun, 0xD8) << "bits 3, 4, 6 and 7 are not checked";
    EXPECT_EQ(net::receiver_of(22.24), 1);
    EXPECT_EQ(net::receiver_of(39.99), 1);
    EXPECT_EQ(net::receiver_of(51.26), 2);
}

TEST(NetworkFiles, NameCarriesProductStationLetterAndDay) {
    net::Station s;
    s.wigosId = "0-20000-0-06610";
    EXPECT_EQ(net::file_name("1C01", s, "20261213"), "MWR_1C01_0-20000-0-06610_A20261213.nc");
    s.instrumentLetter = "B";
    EXPECT_EQ(net::file_name("2P04", s, "20040229"), "MWR_2P04_0-20000-0-06610_B20040229.nc");
}

TEST(NetworkFiles, UuidIsRandomVersion4) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string u = net::new_uuid();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 20u) << "a new UUID per file";
}

net::Options complete_options() {
    net::Options o;
    for (const auto& [flag, value] : std::vector<std::pair<std::string, std::string>>{
             {"--layout", "both"},
             {"--wigos-id", "0-20000-0-06610"},
             {"--site", "Payerne"},
             {"--pi", "A. Person"},
             {"--license", "CC-BY-4.0"},
             {"--references", "none yet"},
             {"--altitude", "491"}})
        EXPECT_EQ(net::set_option(flag, value, o), "") << flag;
    return o;
}

rec::CfAttributes common() {
    rec::CfAttributes a;
    a.institution = "A weather service";
    a.program = "network_layout_tests";
    return a;
}

TEST(NetworkOptions, BadValuesAreUsageErrors) {
    struct Case {
        const char* flag;
        const char* value;
        bool ok;
    } cases[] = {
        {"--layout", "network", true},    {"--layout", "NETWORK", false},     {"--layout", "", false},
        {"--wigos-id", "0-20000-0-06610", true}, {"--wigos-id", "0-756-0-PAY", true},
        {"--wigos-id", "0-20000-0", false},       {"--wigos-id", "0-20000-0-06610-1", false},
        {"--wigos-id", "0-20000-0-../x", false},  {"--wigos-id", "0--0-1", false},
        {"--wigos-id", "a-20000-0-06610", false}, {"--instrument-letter", "B", true},
        {"--instrument-letter", "b", false},      {"--instrument-letter", "AB", false},
        {"--latitude", "46.81", true},            {"--latitude", "90.5", false},
        {"--longitude", "-180", true},            {"--longitude", "6.94E", false},
        {"--altitude", "491", true},              {"--altitude", "nan", false},
        {"--site", "", false},                    {"--ir-wavelengths", "10.5", true},
        {"--ir-wavelengths", "9.6,11.5", true},   {"--ir-wavelengths", "9.6,", false},
        {"--ir-wavelengths", "-1", false},
    };
    for (const Case& c : cases) {
        net::Options o;
        const std::string why = net::set_option(c.flag, c.value, o);
        EXPECT_EQ(why.empty(), c.ok) << c.flag << " " << c.value << ": " << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.flag), std::string::npos) << "the error names the option: " << why;
        }
    }
    net::Options o;
    ASSERT_EQ(net::set_option("--ir-wavelengths", "9.6,11.5", o), "");
    ASSERT_EQ(o.station.irWavelengths.size(), 2u);
    EXPECT_DOUBLE_EQ(o.station.irWavelengths[1], 11.5e-6) << "micrometres in, metres kept";
    EXPECT_TRUE(net::is_option("--wigos-id"));
    EXPECT_FALSE(net::is_option("--institution")) << "shared with the native files";
}

TEST(NetworkOptions, MissingMetadataIsNamedOnlyForTheNetworkLayout) {
    net::Options none;
    EXPECT_EQ(net::missing_options(none, rec::CfAttributes{}), "") << "native needs none of them";

    net::Options network;
    ASSERT_EQ(net::set_option("--layout", "network", network), "");
    EXPECT_EQ(net::missing_options(network, rec::CfAttributes{}),
              "--layout network needs --wigos-id, --site, --institution, --pi, --license, --references, --altitude");

    net::Options o = complete_options();
    EXPECT_EQ(net::missing_options(o, common()), "");
    o.station.pi.clear();
    EXPECT_EQ(net::missing_options(o, common()), "--layout both needs --pi");
    EXPECT_EQ(net::missing_options(complete_options(), rec::CfAttributes{}), "--layout both needs --institution");
}

TEST(NetworkFiles, GlobalAttributesAreAllThereAndNoneEmpty) {
    const net::Options o = complete_options();
    const auto attrs = net::global_attributes("2I01", o.station, common(), "20261213",
                                              "0b2f5c4e-1d2a-4b3c-8d4e-5f6a7b8c9d0e", "2026-12-13T10:00:00Z");
    std::set<std::string> names;
    for (const auto& [name, value] : attrs) {
        EXPECT_FALSE(value.empty()) << name;
        names.insert(name);
    }
    for (const char* want : {"Conventions", "title", "history", "institution", "source", "references",
                             "site_location", "wigos_station_id", "instrument_id", "principal_investigator",
                             "license", "file_uuid", "year", "month", "day"})
        EXPECT_TRUE(names.count(want)) << want;
    const auto value = [&](const std::string& n) {
        for (const auto& a : attrs)
            if (a.first == n) return a.second;
        return std::string();
    };
    EXPECT_EQ(value("Conventions"), "CF-1.8");
    EXPECT_EQ(value("year") + value("month") + value("day"), "20261213");
    EXPECT_EQ(value("wigos_station_id"), "0-20000-0-06610");
    EXPECT_EQ(value("instrument_id"), "A");
}

TEST(NetworkPosition, OptionsFirstThenValidGps) {
    HkdRecord good;  // 50.9123 N, 6.9876 E
    HkdRecord zero;
    zero.latitude = 0.0f;
    zero.longitude = 0.0f;
    HkdRecord outOfRange;
    outOfRange.latitude = 4711.0f;
    HkdRecord noGps;
    noGps.mask = 0x02;
    const DecodedReply withGps = model_of(hkd_reply(good)), atZero = model_of(hkd_reply(zero)),
                       wild = model_of(hkd_reply(outOfRange)), without = model_of(hkd_reply(noGps));

    net::Station options;
    options.latitude = 46.81;
    options.longitude = 6.94;
    options.altitude = 491.0;
    net::Station latitudeOnly;
    latitudeOnly.latitude = 46.81;
    const net::Station none;
    struct Case {
        const char* what;
        const net::Station& s;
        const DecodedBlock* hkd;
        double lat, lon, alt;  // NaN: none
    } cases[] = {
        {"options win over GPS", options, &withGps.blocks[0], 46.81, 6.94, 491.0},
        {"GPS where the options are missing", none, &withGps.blocks[0], double(good.latitude),
         double(good.longitude), NAN},
        {"the missing option from GPS", latitudeOnly, &withGps.blocks[0], 46.81, double(good.longitude), NAN},
        {"0/0 is no fix", none, &atZero.blocks[0], NAN, NAN, NAN},
        {"out of range", none, &wild.blocks[0], NAN, NAN, NAN},
        {"no GPS in the reply", none, &without.blocks[0], NAN, NAN, NAN},
        {"no housekeeping", none, nullptr, NAN, NAN, NAN},
    };
    for (const Case& c : cases) {
        const net::Position p = net::station_position(c.s, c.hkd);
        for (const auto& [got, want] : {std::pair{p.latitude, c.lat}, {p.longitude, c.lon}, {p.altitude, c.alt}}) {
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
            else
                EXPECT_DOUBLE_EQ(got, want) << c.what;
        }
    }
}

// The values come from the decoded blocks, converted, and from nothing else.
TEST(NetworkValues, TakenFromTheDecodedBlocksAndConverted) {
    const DecodedReply lev1 = model_of(lev1_reply(Lev1Reply::full()));
    const DecodedReply lev2 = model_of(lev2_reply(Lev2Reply::full()));
    MetRecord metRecord;
    const DecodedReply met = model_of(met_reply(metRecord));
    HkdRecord hkdRecord;
    hkdRecord.mask = 0x03;  // GPS and temperatures, no stabilities
    const DecodedReply hkd = model_of(hkd_reply(hkdRecord));
    const auto values = [](const char* product, const char* var, const DecodedBlock& b) {
        return rec::layout::source_values(net::table().find(product)->find(var)->source, b);
    };
    const IrtBlock irt;
    const SpectrumBlock brt;
    struct Case {
        const char* product;
        const char* var;
        const DecodedBlock& block;
        std::vector<double> want;  // NaN: absent
    } cases[] = {
        {"1C01", "tb", block_of(lev1, "BRT"), {brt.tbs[0], brt.tbs[1]}},
        {"1C01", "frequency", block_of(lev1, "BRT"), {brt.frequencies[0], brt.frequencies[1]}},
        {"1C01", "irt", block_of(lev1, "IRT"), {irt.temperatures[0] + 273.15, irt.temperatures[1] + 273.15}},
        {"1C01", "air_pressure", met.blocks[0], {metRecord.pressure * 100.0}},
        {"1C01", "relative_humidity", met.blocks[0], {metRecord.humidity / 100.0}},
        {"1C01", "wind_speed", met.blocks[0], {metRecord.windSpeed / 3.6}},
        {"1C01", "rainfall_rate", met.blocks[0], {metRecord.rainRate / 3.6e6}},
        {"1C01", "air_temperature", met.blocks[0], {metRecord.temperature}},
        {"1C01", "t_amb", hkd.blocks[0], {hkdRecord.ambient1, hkdRecord.ambient2}},
        {"1C01", "t_sta", hkd.blocks[0], {}},  // the reply has no stabilities
        {"1C01", "tb", met.blocks[0], {}},     // another block kind
        {"2I01", "lwp", block_of(lev2, "LWP"), {double(Lev2Reply::full().lwp->value) / 1000.0}},
        {"2I02", "iwv", block_of(lev2, "IWV"), {double(Lev2Reply::full().iwv->value)}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = values(c.product, c.var, c.block);
        ASSERT_EQ(got.size(), c.want.size()) << c.product << " " << c.var;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], std::fabs(c.want[i]) * 1e-9) << c.product << " " << c.var << "[" << i << "]";
    }

    // A profile in kg m-3, one value per altitude.
    const DecodedBlock& hpc = block_of(lev2, "HPC");
    const std::vector<double> humidity = values("2P03", "absolute_humidity", hpc);
    const DecodedField* decoded = rec::layout::field_in(hpc, q::kAbsoluteHumidity);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(humidity.size(), decoded->values.size());
    for (size_t i = 0; i < humidity.size(); ++i) EXPECT_NEAR(humidity[i], decoded->values[i] / 1000.0, 1e-12);
}

TEST(NetworkValues, AFieldsSourceMarksWhatTheReplyLacks) {
    HkdRecord h;
    const DecodedReply whole = model_of(hkd_reply(h));
    std::vector<uint8_t> cut = hkd_reply(h);
    // Cut inside the second receiver temperature: the first arrived.
    const size_t receiver2End = 1 + 4 + 1 + 4 + 1 + 1 + 8 + 16;
    cut.resize(receiver2End - 2);
    const DecodedReply partial = model_of(cut);
    ASSERT_FALSE(partial.whole);
    const Source& s = net::table().find("1C01")->find("t_rec")->source;
    const std::vector<double> both = rec::layout::source_values(s, whole.blocks[0]);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_FLOAT_EQ(float(both[1]), h.receiver2);
    const std::vector<double> first = rec::layout::source_values(s, partial.blocks[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FLOAT_EQ(float(first[0]), h.receiver1);
    EXPECT_TRUE(std::isnan(first[1]));
}

} // namespace
} // namespace rdc::test
