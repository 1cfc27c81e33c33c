// The NetCDF writer: the decoded values read back from its files, the CF
// attributes, new parts, duplicates, day rotation, damaged files, readers
// holding a file, and ncdump and xarray on what it wrote.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "protocol/commands.h"
#include "record/cf_test_support.h"
#include "std/sample_time.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

using rec::CfResult;
using rec::CfWriter;

// Where each decoded field goes: the README's table of variables. Every
// field of every block the fixtures carry must be here (checked below), so a
// field the writer drops cannot go unnoticed.
struct Place {
    const char* kind;
    const char* field;
    const char* var;
};

const Place kPlaces[] = {
    {"BRT", "rain_flag", "rain_flag_brt"}, {"BRT", "elevation", "elevation_brt"},
    {"BRT", "azimuth", "azimuth_brt"}, {"BRT", "frequency", "frequency_brt"},
    {"BRT", "brightness_temperature", "tb_brt"},
    {"SPC", "rain_flag", "rain_flag_spc"}, {"SPC", "elevation", "elevation_spc"},
    {"SPC", "azimuth", "azimuth_spc"}, {"SPC", "frequency", "frequency_spc"},
    {"SPC", "brightness_temperature", "tb_spc"},
    {"BLB", "rain_flag", "rain_flag_blb"}, {"BLB", "azimuth", "azimuth_blb"},
    {"BLB", "frequency", "frequency_blb"}, {"BLB", "elevation_angle", "elevation_angle"},
    {"BLB", "brightness_temperature", "tb_blb"},
    {"IRT", "rain_flag", "rain_flag_irt"}, {"IRT", "elevation", "elevation_irt"},
    {"IRT", "azimuth", "azimuth_irt"}, {"IRT", "infrared_temperature", "irt"},
    {"LWP", "rain_flag", "rain_flag_lwp"}, {"LWP", "elevation", "elevation_lwp"},
    {"LWP", "azimuth", "azimuth_lwp"}, {"LWP", "lwp", "lwp"},
    {"IWV", "rain_flag", "rain_flag_iwv"}, {"IWV", "elevation", "elevation_iwv"},
    {"IWV", "azimuth", "azimuth_iwv"}, {"IWV", "iwv", "iwv"},
    {"CBH", "rain_flag", "rain_flag_cbh"}, {"CBH", "cloud_base_height", "cloud_base_height"},
    {"BLH", "rain_flag", "rain_flag_blh"}, {"BLH", "boundary_layer_height", "boundary_layer_height"},
    {"TPB", "rain_flag", "rain_flag_tpb"}, {"TPB", "altitude", "altitude_tpb"},
    {"TPB", "temperature", "temperature_tpb"},
    {"TPC", "rain_flag", "rain_flag_tpc"}, {"TPC", "altitude", "altitude_tpc"},
    {"TPC", "temperature", "temperature_tpc"},
    {"HPC", "rain_flag", "rain_flag_hpc"}, {"HPC", "altitude", "altitude_hpc"},
    {"HPC", "absolute_humidity", "absolute_humidity"},
    {"RHP", "rain_flag", "rain_flag_rhp"}, {"RHP", "altitude", "altitude_rhp"},
    {"RHP", "relative_humidity", "relative_humidity"},
    {"LPR", "rain_flag", "rain_flag_lpr"}, {"LPR", "altitude", "altitude_lpr"},
    {"LPR", "liquid_water_content", "liquid_water_content"},
    {"ATN", "rain_flag", "rain_flag_atn"}, {"ATN", "elevation", "elevation_atn"},
    {"ATN", "azimuth", "azimuth_atn"}, {"ATN", "frequency", "frequency_atn"},
    {"ATN", "attenuation", "attenuation_atn"},
    {"ATS", "rain_flag", "rain_flag_ats"}, {"ATS", "elevation", "elevation_ats"},
    {"ATS", "azimuth", "azimuth_ats"}, {"ATS", "frequency", "frequency_ats"},
    {"ATS", "attenuation", "attenuation_ats"},
    {"HOV", "elevation", "elevation_hov"}, {"HOV", "start_azimuth", "start_azimuth_hov"},
    {"HOV", "stop_azimuth", "stop_azimuth_hov"}, {"HOV", "azimuth_increment", "azimuth_increment_hov"},
    {"HOV", "iwv", "iwv_hov"}, {"HOV", "lwp", "lwp_hov"}, {"HOV", "infrared_temperature", "irt_hov"},
    {"M2D", "start_elevation", "start_elevation_m2d"}, {"M2D", "stop_elevation", "stop_elevation_m2d"},
    {"M2D", "elevation_increment", "elevation_increment_m2d"}, {"M2D", "start_azimuth", "start_azimuth_m2d"},
    {"M2D", "stop_azimuth", "stop_azimuth_m2d"}, {"M2D", "azimuth_increment", "azimuth_increment_m2d"},
    {"M2D", "iwv", "iwv_m2d"}, {"M2D", "lwp", "lwp_m2d"}, {"M2D", "infrared_temperature", "irt_m2d"},
    {"TRK", "rain_flag", "rain_flag_trk"}, {"TRK", "satellite_type", "satellite_type"},
    {"TRK", "satellite_number", "satellite_number"}, {"TRK", "elevation", "elevation_trk"},
    {"TRK", "azimuth", "azimuth_trk"}, {"TRK", "wet_delay", "wet_delay"},
};

// Housekeeping, surface sensors and status keep the field names.
const char* const kSameName[] = {"HKD", "MET", "STATUS"};

const char* product_of(const std::string& kind) {
    if (kind == "BRT" || kind == "SPC" || kind == "BLB" || kind == "IRT") return "lev1";
    if (kind == "HKD") return "hkd";
    if (kind == "MET") return "met";
    if (kind == "STATUS") return "status";
    return "lev2";
}

const char* var_of(const std::string& kind, const char* field) {
    for (const char* k : kSameName)
        if (kind == k) return field;
    for (const Place& p : kPlaces)
        if (kind == p.kind && std::strcmp(field, p.field) == 0) return p.var;
    return nullptr;
}

::testing::AssertionResult same(const std::vector<double>& got, const std::vector<double>& want) {
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < got.size(); ++i)
        ok = got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]));
    if (ok) return ::testing::AssertionSuccess();
    auto text = [](const std::vector<double>& v) {
        std::string s;
        for (double x : v) s += fmt::format("{} ", x);
        return s;
    };
    return ::testing::AssertionFailure() << "read [" << text(got) << "] want [" << text(want) << "]";
}

std::vector<double> number(double v) { return {v}; }
std::vector<double> missing() { return {std::nan("")}; }

// Every field of the block, read back from row `row` of the file.
void expect_block(const NcRead& f, const DecodedBlock& b, long row) {
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(same(f.values("time", row), number(double(b.sampleTime + kUnix2001)))) << b.kind;
    for (const DecodedField& field : b.fields) {
        const char* var = var_of(b.kind, field.q.name);
        if (!var) {
            ADD_FAILURE() << "field " << field.q.name << " of " << b.kind << " has no variable";
            continue;
        }
        std::vector<std::string> dims;
        f.shape(var, &dims);
        const bool coordinate = dims.empty() || dims[0] != "time";
        const std::string what = fmt::format("{} {} row {}", b.kind, var, row);
        switch (field.kind) {
        case DecodedField::Number: EXPECT_TRUE(same(f.values(var, row), number(field.number))) << what; break;
        case DecodedField::Text: EXPECT_EQ(f.text(var, size_t(row)), field.text) << what; break;
        case DecodedField::Time:
            EXPECT_TRUE(same(f.values(var, row),
                             field.time > 0 ? number(double(field.time + kUnix2001)) : missing()))
                << what;
            break;
        case DecodedField::Values:
            if (field.row >= 0) {
                const std::vector<double> all = f.values(var, row);
                const size_t m = field.values.size();
                ASSERT_GE(all.size(), (size_t(field.row) + 1) * m) << what;
                const std::vector<double> got(all.begin() + long(size_t(field.row) * m),
                                              all.begin() + long((size_t(field.row) + 1) * m));
                EXPECT_TRUE(same(got, widened(field.values))) << what << " matrix row " << field.row;
            } else {
                EXPECT_TRUE(same(f.values(var, coordinate ? -1 : row), widened(field.values))) << what;
            }
            break;
        }
    }
}

std::string file_of(const TempDir& dir, const std::string& kind, int32_t t, int part = 1) {
    const CalendarTime c = SampleTimeToDate(t);
    const std::string stem = fmt::format("{:04}{:02}{:02}_{}", c.year, c.month, c.day, product_of(kind));
    return dir / (part == 1 ? stem + ".nc" : fmt::format("{}_part{}.nc", stem, part));
}

std::vector<DecodedReply> every_kind_of_reply() {
    return {model_of(lev1_reply(Lev1Reply::full())), model_of(lev2_reply(Lev2Reply::full())),
            model_of(hkd_reply(HkdRecord{})), model_of(met_reply(MetRecord{})),
            model_of(status_reply(StatusRecord{}))};
}

TEST(CfWriter, EveryDecodedFieldReadsBackFromItsVariable) {
    TempDir dir;
    const std::vector<DecodedReply> replies = every_kind_of_reply();
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        for (const DecodedReply& r : replies) {
            const CfResult res = w.append(r);
            EXPECT_EQ(res.outcome, CfResult::Written) << r.title << ": " << res.error;
            ASSERT_EQ(res.files.size(), 1u) << r.title;
            EXPECT_EQ(res.files[0], file_of(dir, r.blocks[0].kind, kFixtureTime));
        }
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>({"20040229_hkd.nc", "20040229_lev1.nc",
                                                              "20040229_lev2.nc", "20040229_met.nc",
                                                              "20040229_status.nc"}))
        << "one file per product, no hidden copies left";
    for (const DecodedReply& r : replies)
        for (const DecodedBlock& b : r.blocks) {
            NcRead f(file_of(dir, b.kind, b.sampleTime));
            EXPECT_EQ(f.rows(), 1u) << "blocks of one sample time share a row";
            expect_block(f, b, 0);
        }
}

TEST(CfWriter, WhatAReplyDoesNotCarryReadsAsFill) {
    TempDir dir;
    const int32_t t = kFixtureTime;
    MetRecord met;
    met.valueCount = 3;  // no wind, no rain rate
    HkdRecord hkd;
    hkd.mask = 0x01;  // GPS only
    StatusRecord status;
    status.startTime = 0;  // the server does not know
    Lev1Reply brtOnly;
    brtOnly.brt = SpectrumBlock{};
    brtOnly.brt->head.sampleTime = t;
    Lev1Reply later = lev1_at(t + 10);
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        for (const auto& bytes : {met_reply(met), hkd_reply(hkd), status_reply(status), lev1_reply(brtOnly),
                                  lev1_reply(later)})
            EXPECT_EQ(w.append(model_of(bytes)).outcome, CfResult::Written);
    }
    struct Case {
        const char* file;
        const char* var;
        long row;
        std::vector<double> want;
    } cases[] = {
        {"20040229_met.nc", "wind_speed", 0, missing()},
        {"20040229_met.nc", "rain_rate", 0, missing()},
        {"20040229_met.nc", "relative_humidity", 0, number(double(met.humidity))},
        {"20040229_hkd.nc", "ambient_1_temperature", 0, missing()},
        {"20040229_hkd.nc", "free_disk_space", 0, missing()},
        {"20040229_hkd.nc", "gps_latitude", 0, number(double(hkd.latitude))},
        {"20040229_status.nc", "measurement_start_time", 0, missing()},
        {"20040229_status.nc", "measurement_stop_time", 0, number(double(status.stopTime + kUnix2001))},
        // The BLB, SPC and IRT variables came with the second reply.
        {"20040229_lev1.nc", "tb_blb", 0, std::vector<double>(6, std::nan(""))},
        {"20040229_lev1.nc", "irt", 0, {std::nan(""), std::nan("")}},
        {"20040229_lev1.nc", "rain_flag_spc", 0, missing()},
        {"20040229_lev1.nc", "tb_brt", 1, widened(later.brt->tbs)},
        {"20040229_lev1.nc", "irt", 1, widened(later.irt->temperatures)},
    };
    for (const Case& c : cases) {
        NcRead f(dir / c.file);
        EXPECT_TRUE(same(f.values(c.var, c.row), c.want)) << c.file << " " << c.var << " row " << c.row;
    }
}

TEST(CfWriter, FilesCarryTheCfAttributes) {
    TempDir dir;
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        for (const DecodedReply& r : every_kind_of_reply()) w.append(r);
    }
    struct Case {
        const char* product;
        const char* var;
        const char* standardName;
        const char* units;
    } cases[] = {
        {"lev1", "tb_brt", "brightness_temperature", "K"},
        {"lev1", "tb_blb", "brightness_temperature", "K"},
        {"lev1", "frequency_brt", "sensor_band_central_radiation_frequency", "GHz"},
        {"lev1", "irt", "brightness_temperature", "degC"},
        {"lev1", "elevation_brt", "(none)", "degree"},
        {"lev2", "lwp", "atmosphere_mass_content_of_cloud_liquid_water", "g m-2"},
        {"lev2", "iwv", "atmosphere_mass_content_of_water_vapor", "kg m-2"},
        {"lev2", "altitude_tpc", "altitude", "m"},
        {"lev2", "temperature_tpc", "air_temperature", "K"},
        {"lev2", "absolute_humidity", "mass_concentration_of_water_vapor_in_air", "g m-3"},
        {"lev2", "relative_humidity", "relative_humidity", "%"},
        {"lev2", "liquid_water_content", "mass_concentration_of_cloud_liquid_water_in_air", "g m-3"},
        {"met", "air_pressure", "air_pressure", "hPa"},
        {"met", "air_temperature", "air_temperature", "K"},
        {"met", "relative_humidity", "relative_humidity", "%"},
        {"met", "wind_speed", "wind_speed", "km h-1"},
        {"met", "wind_direction", "wind_from_direction", "degree"},
        {"met", "rain_rate", "rainfall_rate", "mm h-1"},
        {"hkd", "gps_latitude", "latitude", "degree_north"},
        {"hkd", "free_disk_space", "(none)", "Mbyte"},
        {"status", "measurement_start_time", "(none)", "seconds since 1970-01-01 00:00:00 UTC"},
    };
    for (const Case& c : cases) {
        NcRead f(dir / fmt::format("20040229_{}.nc", c.product));
        EXPECT_EQ(f.attribute(c.var, "standard_name"), c.standardName) << c.product << " " << c.var;
        EXPECT_EQ(f.attribute(c.var, "units"), c.units) << c.product << " " << c.var;
    }
    const std::set<std::string> noFill = {"time", "frequency_brt", "frequency_spc", "frequency_blb",
                                          "elevation_angle", "altitude_tpb", "altitude_tpc", "altitude_hpc",
                                          "altitude_rhp", "altitude_lpr", "frequency_atn", "frequency_ats",
                                          "satellite_type", "status", "batch_filename", "current_mdf",
                                          "measurement_filename"};
    for (const char* product : {"lev1", "lev2", "hkd", "met", "status"}) {
        NcRead f(dir / fmt::format("20040229_{}.nc", product));
        EXPECT_EQ(f.attribute("", "Conventions"), "CF-1.8") << product;
        EXPECT_EQ(f.attribute("", "title"), "Test radiometer") << product;
        EXPECT_EQ(f.attribute("", "institution"), "Test institute") << product;
        EXPECT_EQ(f.attribute("", "source"), "Simulated microwave radiometer") << product;
        EXPECT_NE(f.attribute("", "history").find("created by record_cf_tests"), std::string::npos) << product;
        EXPECT_EQ(f.attribute("time", "units"), "seconds since 1970-01-01 00:00:00 UTC") << product;
        EXPECT_EQ(f.attribute("time", "standard_name"), "time") << product;
        EXPECT_EQ(f.attribute("time", "calendar"), "standard") << product;
        int unlimited = -1, timeDim = -2;
        nc_inq_unlimdim(f.id(), &unlimited);
        nc_inq_dimid(f.id(), "time", &timeDim);
        EXPECT_EQ(unlimited, timeDim) << product << ": time is the unlimited dimension";
        for (const std::string& var : f.variables()) {
            EXPECT_NE(f.attribute(var, "long_name"), "(none)") << product << " " << var;
            int v;
            nc_inq_varid(f.id(), var.c_str(), &v);
            const bool hasFill = nc_inq_att(f.id(), v, "_FillValue", nullptr, nullptr) == NC_NOERR;
            EXPECT_EQ(hasFill, !noFill.count(var)) << product << " " << var;
        }
    }
}

// Every units attribute is one UDUNITS reads, but dB, which CF itself uses
// as the canonical unit of several standard names.
TEST(CfWriter, UnitsAreUdunitsUnits) {
    if (!file_exists("/usr/bin/udunits2")) GTEST_SKIP() << "udunits2 (udunits-bin) is not installed";
    TempDir dir;
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        for (const DecodedReply& r : every_kind_of_reply()) w.append(r);
    }
    std::set<std::string> units;
    for (const std::string& name : listing(dir.path())) {
        NcRead f(dir / name);
        for (const std::string& var : f.variables()) {
            const std::string u = f.attribute(var, "units");
            if (u != "(none)") units.insert(u);
        }
    }
    EXPECT_GE(units.size(), 15u);
    for (const std::string& u : units) {
        if (u == "dB") continue;
        const RunResult r = run({"/usr/bin/udunits2", "-H", u, "-W", ""});
        EXPECT_EQ(r.status, 0) << "udunits2 does not read \"" << u << "\": " << r.out << r.err;
    }
}

TEST(CfWriter, ChangedCoordinatesStartANewPart) {
    const int32_t t = kFixtureTime;
    struct Case {
        const char* what;
        const char* var;  // the variable of the changed block
        std::function<void(Lev1Reply&, Lev2Reply&)> change;
        const char* product;
    };
    const Case cases[] = {
        {"BRT frequencies", "tb_brt", [](Lev1Reply& r, Lev2Reply&) { r.brt->frequencies[1] = 23.84f; }, "lev1"},
        {"BLB angles", "tb_blb",
         [](Lev1Reply& r, Lev2Reply&) {
             r.blb->angles.push_back(10.2f);
             r.blb->tbs = {1, 2, 3, 4, 5, 6, 7, 8};
         },
         "lev1"},
        {"IRT channel count", "irt", [](Lev1Reply& r, Lev2Reply&) { r.irt->temperatures.push_back(-40.0f); },
         "lev1"},
        {"TPC altitudes", "temperature_tpc", [](Lev1Reply&, Lev2Reply& r) { r.tpc->altitudes[2] = 150.0f; },
         "lev2"},
        {"ATS frequencies", "attenuation_ats",
         [](Lev1Reply&, Lev2Reply& r) {
             r.ats->frequencies.push_back(51.26f);
             r.ats->attenuations.push_back(4.5f);
         },
         "lev2"},
        {"HOV sample count", "iwv_hov",
         [](Lev1Reply&, Lev2Reply& r) {
             r.hov->iwv.push_back(17.0f);
             r.hov->lwp.push_back(1.0f);
             r.hov->irt.push_back(-17.0f);
         },
         "lev2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = fmt::format("20040229_{}", c.product);
        Lev1Reply l1 = lev1_at(t + 10);
        Lev2Reply l2 = lev2_at(t + 10);
        c.change(l1, l2);
        const DecodedReply changed = std::string(c.product) == "lev1" ? model_of(lev1_reply(l1))
                                                                       : model_of(lev2_reply(l2));
        const DecodedReply first = std::string(c.product) == "lev1" ? model_of(lev1_reply(lev1_at(t)))
                                                                     : model_of(lev2_reply(lev2_at(t)));
        const DecodedReply back = std::string(c.product) == "lev1" ? model_of(lev1_reply(lev1_at(t + 20)))
                                                                    : model_of(lev2_reply(lev2_at(t + 20)));
        CfWriter w(dir.path(), test_attributes(), live_options());
        EXPECT_EQ(w.append(first).files, std::vector<std::string>{dir / (name + ".nc")});
        const CfResult second = w.append(changed);
        EXPECT_EQ(second.outcome, CfResult::Written) << second.error;
        EXPECT_EQ(second.files, std::vector<std::string>{dir / (name + "_part2.nc")});
        EXPECT_EQ(w.append(back).files, std::vector<std::string>{dir / (name + "_part3.nc")})
            << "back to the first coordinates is a change again";
        w.finish();

        NcRead p1(dir / (name + ".nc")), p2(dir / (name + "_part2.nc")), p3(dir / (name + "_part3.nc"));
        EXPECT_EQ(p1.rows(), 1u);
        EXPECT_EQ(p2.rows(), 1u) << "the unchanged blocks of the reply went to the new part too";
        EXPECT_EQ(p3.rows(), 1u);
        for (const DecodedBlock& b : first.blocks) expect_block(p1, b, 0);
        for (const DecodedBlock& b : changed.blocks) expect_block(p2, b, 0);
        for (const DecodedBlock& b : back.blocks) expect_block(p3, b, 0);
    }
}

TEST(CfWriter, TimeSteppingBackStartsANewPartSoTimeStaysIncreasing) {
    TempDir dir;
    const int32_t t = kFixtureTime;
    CfWriter w(dir.path(), test_attributes(), live_options());
    for (int32_t s : {t, t + 20, t + 10, t + 30})
        EXPECT_EQ(w.append(model_of(lev1_reply(lev1_at(s)))).outcome, CfResult::Written);
    w.finish();
    EXPECT_TRUE(same(NcRead(dir / "20040229_lev1.nc").values("time"),
                     {double(t + kUnix2001), double(t + 20 + kUnix2001)}));
    EXPECT_TRUE(same(NcRead(dir / "20040229_lev1_part2.nc").values("time"),
                     {double(t + 10 + kUnix2001), double(t + 30 + kUnix2001)}));
}

TEST(CfWriter, SampleTimesAlreadyWrittenAreDuplicates) {
    TempDir dir;
    const int32_t t = kFixtureTime;
    const DecodedReply r0 = model_of(lev1_reply(lev1_at(t)));
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        EXPECT_EQ(w.append(r0).outcome, CfResult::Written);
        const CfResult again = w.append(r0);
        EXPECT_EQ(again.outcome, CfResult::Duplicate);
        EXPECT_TRUE(again.files.empty());

        // New BRT data, the old BLB scan still in the reply: only the BRT
        // block (and the others of the new time) are written.
        Lev1Reply mixed = lev1_at(t + 10, 99.0f);
        mixed.blb = lev1_at(t).blb;
        EXPECT_EQ(w.append(model_of(lev1_reply(mixed))).outcome, CfResult::Written);
    }
    {
        // Another writer (the recorder restarted) learns from the file.
        CfWriter w(dir.path(), test_attributes(), live_options());
        EXPECT_EQ(w.append(r0).outcome, CfResult::Duplicate);
        Lev1Reply changed = lev1_at(t + 20);
        changed.brt->frequencies[0] = 22.5f;
        EXPECT_EQ(w.append(model_of(lev1_reply(changed))).outcome, CfResult::Written);
        EXPECT_EQ(w.append(r0).outcome, CfResult::Duplicate) << "a time of the day's first part";
    }
    NcRead f(dir / "20040229_lev1.nc");
    EXPECT_EQ(f.rows(), 2u);
    EXPECT_TRUE(same(f.values("tb_brt", 1), {99.0, 130.25}));
    EXPECT_TRUE(same(f.values("rain_flag_blb"), {0.0, std::nan("")})) << "the old scan once only";
    EXPECT_EQ(NcRead(dir / "20040229_lev1_part2.nc").rows(), 1u);
}

TEST(CfWriter, ADayEndsAtMidnightUtcOfTheSampleTime) {
    TempDir dir;
    const int32_t midnight = 99792000;  // 2004-03-01 00:00:00
    struct Case {
        int32_t t;
        const char* file;
    } cases[] = {
        {midnight - 10, "20040229_lev2.nc"}, {midnight - 1, "20040229_lev2.nc"},
        {midnight, "20040301_lev2.nc"},      {midnight + 86399, "20040301_lev2.nc"},
        {midnight + 86400, "20040302_lev2.nc"}, {-10, "20001231_lev2.nc"},
    };
    CfWriter w(dir.path(), test_attributes(), live_options());
    for (const Case& c : cases) {
        const CfResult r = w.append(model_of(lev2_reply(lev2_at(c.t))));
        EXPECT_EQ(r.files, std::vector<std::string>{dir / c.file}) << c.t << ": " << r.error;
    }
    // One reply across midnight: each block to the file of its own day.
    Lev1Reply across = lev1_at(midnight - 5);
    across.blb->head.sampleTime = midnight + 5;
    const CfResult r = w.append(model_of(lev1_reply(across)));
    EXPECT_EQ(r.files, (std::vector<std::string>{dir / "20040229_lev1.nc", dir / "20040301_lev1.nc"}));
    w.finish();
    EXPECT_TRUE(same(NcRead(dir / "20040229_lev2.nc").values("time"),
                     {double(midnight - 10 + kUnix2001), double(midnight - 1 + kUnix2001)}));
    NcRead next(dir / "20040301_lev1.nc");
    EXPECT_TRUE(same(next.values("time"), number(double(midnight + 5 + kUnix2001))));
    EXPECT_FALSE(next.has("tb_brt")) << "the BRT block went to the day before";
    EXPECT_EQ(CfWriter::day_files(dir.path(), midnight),
              (std::vector<std::string>{dir / "20040301_lev1.nc", dir / "20040301_lev2.nc"}));
}

TEST(CfWriter, RepliesWithNothingToWrite) {
    TempDir dir;
    HkdRecord absent;
    absent.present = 0;
    DecodeContext waiting;
    waiting.waitUntilFinished = false;
    const auto control = control_reply(DS_MOV_EL_AZ, kResultDone);
    CfWriter w(dir.path(), test_attributes(), live_options());
    EXPECT_EQ(w.append(decode_model(control[0], control.data(), 2, waiting)).outcome, CfResult::NothingToWrite);
    EXPECT_EQ(w.append(model_of(hkd_reply(absent))).outcome, CfResult::NothingToWrite);
    EXPECT_EQ(w.append(DecodedReply{}).outcome, CfResult::NothingToWrite);
    EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(CfWriter, AnOutputDirectoryThatCannotBeMadeFails) {
    TempDir dir;
    write_bytes(dir / "plain", "a file, not a directory");
    CfWriter w(dir / "plain/nc", test_attributes(), live_options());
    const CfResult r = w.append(model_of(met_reply(MetRecord{})));
    EXPECT_EQ(r.outcome, CfResult::Failed);
    EXPECT_NE(r.error.find("plain/nc"), std::string::npos) << r.error;
    EXPECT_TRUE(r.files.empty());
}

TEST(CfWriter, AShortReplyLosesOnlyTheBlockItStoppedIn) {
    TempDir dir;
    const Lev1Reply full = Lev1Reply::full();
    const auto whole = lev1_reply(full);
    // Cut in the BLB matrix: BRT and SPC are whole, BLB is not, IRT missing.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - (9 + 12 + 8) - 8);
    const DecodedReply m = model_of(cut);
    ASSERT_FALSE(m.whole);
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        EXPECT_EQ(w.append(m).outcome, CfResult::Written);
    }
    NcRead f(dir / "20040229_lev1.nc");
    expect_block(f, m.blocks[0], 0);
    expect_block(f, m.blocks[1], 0);
    EXPECT_FALSE(f.has("tb_blb"));
    EXPECT_FALSE(f.has("irt"));
}

// The same replies through a live writer and a keepOpen one (more rows than
// one batch, a second part, a second day, a row filled in after its batch
// went to the file): the same files, and nothing published before finish.
TEST(CfWriter, KeepOpenWritesWhatLiveWritingWrites) {
    TempDir liveDir, keptDir;
    const int32_t t = kFixtureTime;
    std::vector<DecodedReply> replies;
    for (int i = 0; i < 700; ++i) {
        Lev1Reply r = lev1_at(t + 10 * i, 100.0f + float(i));
        r.spc.reset();
        if (i >= 100) r.brt->frequencies[0] = 22.0f;  // from here on the _part2 file
        replies.push_back(model_of(lev1_reply(r)));
        if (i % 100 == 0) replies.push_back(model_of(lev2_reply(lev2_at(t + 10 * i))));
    }
    Lev1Reply late;  // an SPC for the first row of the _part2 file, after its batch went to the file
    late.spc = SpectrumBlock{};
    late.spc->head.sampleTime = t + 10 * 100;
    replies.push_back(model_of(lev1_reply(late)));
    replies.push_back(model_of(lev1_reply(lev1_at(99792000 + 30))));  // the next day

    {
        CfWriter live(liveDir.path(), test_attributes(), live_options());
        for (const DecodedReply& r : replies) ASSERT_EQ(live.append(r).outcome, CfResult::Written);
    }
    {
        CfWriter kept(keptDir.path(), test_attributes(), kept_options());
        for (const DecodedReply& r : replies) ASSERT_EQ(kept.append(r).outcome, CfResult::Written);
        std::vector<std::string> published;
        for (const std::string& name : listing(keptDir.path()))
            if (name[0] != '.') published.push_back(name);
        EXPECT_EQ(published, std::vector<std::string>{"20040229_lev1.nc"})
            << "only the part the writer moved on from is published before finish";
        const CfResult done = kept.finish();
        EXPECT_EQ(done.outcome, CfResult::Written) << done.error;
        EXPECT_EQ(done.files.size(), 3u);
    }
    const std::vector<std::string> names = listing(liveDir.path());
    EXPECT_EQ(names, (std::vector<std::string>{"20040229_lev1.nc", "20040229_lev1_part2.nc", "20040229_lev2.nc",
                                               "20040301_lev1.nc"}));
    EXPECT_EQ(listing(keptDir.path()), names);
    for (const std::string& name : names) {
        NcRead a(liveDir / name), b(keptDir / name);
        EXPECT_EQ(a.variables(), b.variables()) << name;
        for (const std::string& var : a.variables()) {
            if (var == "satellite_type") continue;
            EXPECT_TRUE(same(a.values(var), b.values(var))) << name << " " << var;
        }
        EXPECT_EQ(a.text("satellite_type", 0), b.text("satellite_type", 0)) << name;
    }
    NcRead p2(keptDir / "20040229_lev1_part2.nc");
    EXPECT_EQ(p2.rows(), 600u);
    EXPECT_TRUE(same(p2.values("tb_spc", 0), widened(late.spc->tbs)));
    EXPECT_TRUE(same(p2.values("tb_spc", 1), {std::nan(""), std::nan("")}));
    EXPECT_TRUE(same(p2.values("tb_brt", 599), {100.0 + 699, 130.25}));
}

// A damaged file (a power loss, a foreign program) is moved aside when the
// day is first touched, reported, and writing goes on in a new file.
TEST(CfWriter, AFileThatDoesNotOpenIsMovedAsideAndReported) {
    const int32_t t = kFixtureTime;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
    } cases[] = {
        {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 300); }},
        {"empty", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
        {"overwritten",
         [](const std::string& p) {
             std::string bytes = read_bytes(p);
             for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char(0x5A);
             write_bytes(p, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir / "20040229_lev2.nc";
        {
            CfWriter w(dir.path(), test_attributes(), live_options());
            w.append(model_of(lev2_reply(lev2_at(t))));
        }
        c.damage(name);
        CfWriter w(dir.path(), test_attributes(), live_options());
        const CfResult r = w.append(model_of(lev2_reply(lev2_at(t + 10))));
        EXPECT_EQ(r.outcome, CfResult::Written);
        EXPECT_EQ(r.damaged, std::vector<std::string>{name + ".damaged"});
        EXPECT_NE(r.error.find(name), std::string::npos) << r.error;
        EXPECT_TRUE(file_exists(name + ".damaged"));
        NcRead f(name);
        EXPECT_TRUE(same(f.values("time"), number(double(t + 10 + kUnix2001))));
    }
}

// HDF5 locks a file while it is open. A reader holding the published file
// must neither stop the writer nor see its file change underneath.
TEST(CfWriter, AReaderHoldingTheFileDoesNotStopWriting) {
    TempDir dir;
    const int32_t t = kFixtureTime;
    const std::string name = dir / "20040229_lev1.nc";
    CfWriter w(dir.path(), test_attributes(), live_options());
    ASSERT_EQ(w.append(model_of(lev1_reply(lev1_at(t)))).outcome, CfResult::Written);
    {
        NcRead reader(name);
        for (int i = 1; i <= 4; ++i) {
            const CfResult r = w.append(model_of(lev1_reply(lev1_at(t + 10 * i, 100.0f + float(i)))));
            EXPECT_EQ(r.outcome, CfResult::Written) << i << ": " << r.error;
            EXPECT_EQ(reader.rows(), 1u) << "the reader's file is not written";
            EXPECT_TRUE(same(reader.values("tb_brt", 0), {120.5, 130.25}));
        }
    }
    EXPECT_EQ(w.append(model_of(lev1_reply(lev1_at(t + 50)))).outcome, CfResult::Written);
    w.finish();
    NcRead f(name);
    EXPECT_EQ(f.rows(), 6u);
    EXPECT_TRUE(same(f.values("tb_brt", 4), {104.0, 130.25}));
}

// A rebuild swaps a day's files (and the hidden copies) for new ones while
// the live writer runs: its next append reads the day again and goes on
// from the new files.
TEST(CfWriter, ALiveWriterGoesOnFromFilesSwappedUnderIt) {
    TempDir dir, other, aside;
    const int32_t t = kFixtureTime;
    CfWriter live(dir.path(), test_attributes(), live_options());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(live.append(model_of(lev1_reply(lev1_at(t + 10 * i)))).outcome, CfResult::Written);
    {
        CfWriter rebuilt(other.path(), test_attributes(), kept_options());
        for (int i = 0; i < 5; ++i) rebuilt.append(model_of(lev1_reply(lev1_at(t + 10 * i, 200.0f + float(i)))));
    }
    for (const std::string& name : listing(dir.path())) std::filesystem::rename(dir / name, aside / name);
    std::filesystem::rename(other / "20040229_lev1.nc", dir / "20040229_lev1.nc");

    const CfResult r = live.append(model_of(lev1_reply(lev1_at(t + 50, 250.0f))));
    EXPECT_EQ(r.outcome, CfResult::Written) << r.error;
    EXPECT_EQ(live.append(model_of(lev1_reply(lev1_at(t + 40)))).outcome, CfResult::Duplicate);
    live.finish();
    NcRead f(dir / "20040229_lev1.nc");
    EXPECT_EQ(f.rows(), 6u);
    EXPECT_TRUE(same(f.values("tb_brt", 4), {204.0, 130.25}));
    EXPECT_TRUE(same(f.values("tb_brt", 5), {250.0, 130.25}));
}

// ---- Read by other programs ----

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string json_numbers(const std::vector<float>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += fmt::format("{}{}", i ? "," : "", double(v[i]));
    return s + "]";
}

bool is_coordinate(const std::string& var) {
    return var.rfind("frequency_", 0) == 0 || var.rfind("altitude_", 0) == 0 || var == "elevation_angle";
}

// What cf_check.py compares: per file its times and every field of every
// block written to it.
struct Expected {
    struct File {
        std::vector<int32_t> times;
        std::vector<std::string> checks;
    };
    std::map<std::string, File> files;

    void add(const std::string& path, long row, const DecodedBlock& b) {
        File& f = files[path];
        if (f.times.size() <= size_t(row)) f.times.resize(size_t(row) + 1);
        f.times[size_t(row)] = b.sampleTime;
        std::map<std::string, std::vector<std::vector<float>>> matrices;
        for (const DecodedField& field : b.fields) {
            const char* var = var_of(b.kind, field.q.name);
            if (!var) continue;
            std::string kind = "number", value;
            long r = row;
            switch (field.kind) {
            case DecodedField::Number: value = fmt::format("{}", field.number); break;
            case DecodedField::Text:
                kind = "text";
                value = json_text(field.text);
                break;
            case DecodedField::Time:
                kind = "time";
                value = field.time > 0 ? json_text(iso_time(field.time)) : "null";
                break;
            case DecodedField::Values:
                if (field.row >= 0) {
                    matrices[var].push_back(field.values);
                    continue;
                }
                value = json_numbers(field.values);
                if (is_coordinate(var)) r = -1;
                break;
            }
            f.checks.push_back(
                fmt::format(R"({{"var":"{}","row":{},"kind":"{}","value":{}}})", var, r, kind, value));
        }
        for (const auto& [var, rows] : matrices) {
            std::vector<float> flat;
            for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
            f.checks.push_back(fmt::format(R"({{"var":"{}","row":{},"kind":"number","value":{}}})", var, row,
                                           json_numbers(flat)));
        }
    }

    std::string json() const {
        std::string s = "{\"files\":[";
        bool first = true;
        for (const auto& [path, f] : files) {
            s += first ? "" : ",";
            first = false;
            s += fmt::format("{{\"path\":{},\"times\":[", json_text(path));
            for (size_t i = 0; i < f.times.size(); ++i) s += (i ? "," : "") + json_text(iso_time(f.times[i]));
            s += "],\"checks\":[";
            for (size_t i = 0; i < f.checks.size(); ++i) s += (i ? "," : "") + f.checks[i];
            s += "]}";
        }
        return s + "]}";
    }
};

TEST(CfWriterFiles, NcdumpAndXarrayReadWhatWasWritten) {
    TempDir dir;
    const int32_t t = 99792000 - 20;  // two rows before midnight, one after
    Expected expected;
    {
        CfWriter w(dir.path(), test_attributes(), live_options());
        for (int i = 0; i < 3; ++i) {
            const int32_t s = t + 10 * i;
            const long row = i < 2 ? i : 0;
            Lev1Reply l1 = lev1_at(s, 110.0f + float(i));
            if (i == 1) l1.brt->frequencies[0] = 22.0f;  // a second part of 29 February
            HkdRecord hkd;
            hkd.sampleTime = s;
            MetRecord met;
            met.sampleTime = s;
            StatusRecord status;
            status.clock = s;
            status.startTime = i == 0 ? 0 : s - 3600;
            for (const auto& bytes : {lev1_reply(l1), lev2_reply(lev2_at(s, float(i))), hkd_reply(hkd),
                                      met_reply(met), status_reply(status)}) {
                const DecodedReply m = model_of(bytes);
                const CfResult r = w.append(m);
                ASSERT_EQ(r.outcome, CfResult::Written) << r.error;
                for (const DecodedBlock& b : m.blocks) {
                    const bool lev1Part2 = i == 1 && std::string(product_of(b.kind)) == "lev1";
                    std::string path = file_of(dir, b.kind, b.sampleTime, lev1Part2 ? 2 : 1);
                    expected.add(path, lev1Part2 ? 0 : row, b);
                }
            }
        }
    }
    ASSERT_EQ(expected.files.size(), 11u);
    for (const std::string& name : listing(dir.path())) {
        const RunResult r = run({"/usr/bin/ncdump", "-h", dir / name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find(":Conventions = \"CF-1.8\""), std::string::npos) << name;
    }

    const std::string python = "/usr/bin/python3";
    if (run({python, "-c", "import xarray, netCDF4"}).status != 0)
        GTEST_SKIP() << python << " lacks xarray or netCDF4 (python3-xarray, python3-netcdf4)";
    const std::string expectedFile = dir / "expected.json";
    write_bytes(expectedFile, expected.json());
    const RunResult r = run({python, RDC_CF_CHECK_SCRIPT, expectedFile}, 120000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("11 files, 0 differences"), std::string::npos) << r.out << r.err;
}

} // namespace
} // namespace rdc::test
