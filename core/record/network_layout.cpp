#include "core/record/network_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "core/decode/quantities.h"

namespace rdc::rec::network {

namespace units {
using layout::Conversion;
const Conversion kGramToKilogramPerSquareMetre{"g m-2", "kg m-2", 1e-3};
const Conversion kGramToKilogramPerCubicMetre{"g m-3", "kg m-3", 1e-3};
const Conversion kPercentToOne{"%", "1", 1e-2};
const Conversion kHectopascalToPascal{"hPa", "Pa", 100.0};
const Conversion kKilometrePerHourToMetrePerSecond{"km h-1", "m s-1", 1.0 / 3.6};
const Conversion kMillimetrePerHourToMetrePerSecond{"mm h-1", "m s-1", 1e-3 / 3600.0};
const Conversion kCelsiusToKelvin{"degC", "K", 1.0, 273.15};
}  // namespace units

namespace {

using layout::Attribute;
using layout::DimDef;
using layout::Flags;
using layout::ProductDef;
using layout::Source;
using layout::Type;
using layout::VarDef;
using namespace layout;  // the quality bits

constexpr const char* kTimeUnits = "seconds since 1970-01-01 00:00:00.000";

const Flags kPointingFlags{Flags::Values, {0, 1}, "single_pointing angle_scan"};
const Flags kQualityFlags{Flags::Masks,
                          {kMissingTb,
                           kTbBelowThreshold,
                           kTbAboveThreshold,
                           kSpectralConsistency,
                           kReceiverSanity,
                           kRainDetected,
                           kSunMoonInBeam,
                           kTbOffset},
                          "missing_tb tb_below_threshold tb_above_threshold spectral_consistency_above_threshold "
                          "receiver_sanity_failed rain_detected sun_moon_in_beam tb_offset_above_threshold"};
const Flags kStatusFlags{Flags::Masks,
                         {kMissingTb,
                          kTbBelowThreshold,
                          kTbAboveThreshold,
                          kSpectralConsistency,
                          kReceiverSanity,
                          kRainDetected,
                          kSunMoonInBeam,
                          kTbOffset},
                         "missing_tb_not_checked tb_lower_threshold_not_checked tb_upper_threshold_not_checked "
                         "spectral_consistency_not_checked receiver_sanity_not_checked rain_not_checked "
                         "sun_moon_in_beam_not_checked tb_offset_not_checked"};
const Flags kRainFlags{Flags::Masks, {kRainDetected}, "rain_detected"};

Source field(const char* block, const Quantity& q, const layout::Conversion* c = nullptr) {
    return Source{Source::Field, block, {&q}, c};
}
Source derived(Source::Kind kind, const char* block = nullptr) { return Source{kind, block, {}, nullptr}; }

// What every product has: time and its bounds, and where the station was.
void add_common(ProductDef& p) {
    p.dims.insert(p.dims.begin(), {DimDef{"time", DimDef::Unlimited}, DimDef{"bnds", DimDef::Fixed, 2}});
    std::vector<VarDef> common = {
        {"time",
         {"time"},
         Type::Double,
         kTimeUnits,
         "time",
         "Time (UTC) of the measurement",
         nullptr,
         {{"calendar", "standard"}, {"axis", "T"}, {"bounds", "time_bnds"}},
         derived(Source::SampleTime),
         false},
        {"time_bnds",
         {"time", "bnds"},
         Type::Double,
         nullptr,
         nullptr,
         "Time interval of the measurement",
         nullptr,
         {{"comment", "the sample time as both bounds: the instrument gives no integration interval"}},
         derived(Source::TimeBounds),
         false},
        {"latitude",
         {"time"},
         Type::Float,
         "degree_north",
         "latitude",
         "Latitude of the site",
         nullptr,
         {},
         derived(Source::StationLatitude)},
        {"longitude",
         {"time"},
         Type::Float,
         "degree_east",
         "longitude",
         "Longitude of the site",
         nullptr,
         {},
         derived(Source::StationLongitude)},
        {"altitude",
         {"time"},
         Type::Float,
         "m",
         "altitude",
         "Altitude of the site above mean sea level",
         nullptr,
         {},
         derived(Source::StationAltitude)},
    };
    p.vars.insert(p.vars.begin(), common.begin(), common.end());
}

VarDef angle(const char* name, const char* block, const Quantity& q, const char* standardName, const char* longName,
             const char* comment) {
    return {name,
            {"time"},
            Type::Float,
            "degree",
            standardName,
            longName,
            nullptr,
            {{"comment", comment}},
            field(block, q)};
}
// CF has no standard name for an elevation angle of the sensor (only its
// zenith angle, 90 degree minus it), so the angles have a long_name only.
constexpr const char* kElevationComment = "0 degree is the horizon, 90 degree the zenith";
constexpr const char* kAzimuthComment = "0 degree is north, increasing clockwise";

ProductDef level1() {
    using namespace units;
    ProductDef p{"1C01", {"BRT", "IRT", "HKD", "MET"}, {}, {}};
    p.dims = {{"frequency", DimDef::OfField, 0, "BRT", &q::kFrequency},
              {"receiver_nb", DimDef::Fixed, 2},
              {"t_amb_nb", DimDef::Fixed, 2},
              {"ir_wavelength", DimDef::OfOption}};
    const auto hkd2 = [](const Quantity& a, const Quantity& b) { return Source{Source::Fields, "HKD", {&a, &b}}; };
    p.vars = {
        {"frequency",
         {"frequency"},
         Type::Float,
         "GHz",
         "sensor_band_central_radiation_frequency",
         "Centre frequency of the channel",
         nullptr,
         {},
         field("BRT", q::kFrequency),
         false},
        {"receiver_nb",
         {"receiver_nb"},
         Type::Int,
         "1",
         nullptr,
         "Receiver number",
         nullptr,
         {},
         derived(Source::Index),
         false},
        {"receiver",
         {"frequency"},
         Type::Int,
         "1",
         nullptr,
         "Receiver of the channel",
         nullptr,
         {{"comment", "1: below 40 GHz (humidity band), 2: above (temperature band)"}},
         derived(Source::Receiver, "BRT")},
        {"t_amb_nb",
         {"t_amb_nb"},
         Type::Int,
         "1",
         nullptr,
         "Ambient target number",
         nullptr,
         {},
         derived(Source::Index),
         false},
        {"ir_wavelength",
         {"ir_wavelength"},
         Type::Float,
         "m",
         "sensor_band_central_radiation_wavelength",
         "Wavelength of the infrared channel",
         nullptr,
         {},
         derived(Source::IrWavelength),
         false},
        {"tb",
         {"time", "frequency"},
         Type::Float,
         "K",
         "brightness_temperature",
         "Microwave brightness temperature",
         nullptr,
         {},
         field("BRT", q::kBrightnessTemperature)},
        angle("elevation_angle", "BRT", q::kElevation, nullptr, "Sensor elevation angle", kElevationComment),
        angle("azimuth_angle", "BRT", q::kAzimuth, "sensor_azimuth_angle", "Sensor azimuth angle", kAzimuthComment),
        {"pointing_flag",
         {"time"},
         Type::Byte,
         nullptr,
         nullptr,
         "Sensor pointing flag",
         &kPointingFlags,
         {},
         derived(Source::Pointing, "BRT")},
        {"quality_flag",
         {"time", "frequency"},
         Type::Int,
         nullptr,
         nullptr,
         "Quality flag",
         &kQualityFlags,
         {{"comment", "0 means good; tb_below_threshold below 2.7 K, tb_above_threshold above 330 K"}},
         derived(Source::TbQuality, "BRT")},
        {"quality_flag_status",
         {"time", "frequency"},
         Type::Int,
         nullptr,
         nullptr,
         "Quality flag status",
         &kStatusFlags,
         {{"comment", "a set bit: that check of quality_flag was not run"}},
         derived(Source::QualityStatus, "BRT")},
        {"irt",
         {"time", "ir_wavelength"},
         Type::Float,
         "K",
         "brightness_temperature",
         "Infrared brightness temperature",
         nullptr,
         {},
         field("IRT", q::kInfraredTemperature, &kCelsiusToKelvin)},
        angle("ir_elevation_angle",
              "IRT",
              q::kElevation,
              nullptr,
              "Sensor elevation angle of the infrared channels",
              kElevationComment),
        angle("ir_azimuth_angle",
              "IRT",
              q::kAzimuth,
              "sensor_azimuth_angle",
              "Sensor azimuth angle of the infrared channels",
              kAzimuthComment),
        {"t_amb",
         {"time", "t_amb_nb"},
         Type::Float,
         "K",
         nullptr,
         "Ambient target temperature",
         nullptr,
         {},
         hkd2(q::kAmbient1, q::kAmbient2)},
        {"t_rec",
         {"time", "receiver_nb"},
         Type::Float,
         "K",
         nullptr,
         "Receiver physical temperature",
         nullptr,
         {},
         hkd2(q::kReceiver1, q::kReceiver2)},
        {"t_sta",
         {"time", "receiver_nb"},
         Type::Float,
         "K",
         nullptr,
         "Receiver temperature stability",
         nullptr,
         {},
         hkd2(q::kStability1, q::kStability2)},
        {"air_temperature",
         {"time"},
         Type::Float,
         "K",
         "air_temperature",
         "Air temperature at the surface",
         nullptr,
         {},
         field("MET", q::kAirTemperature)},
        {"relative_humidity",
         {"time"},
         Type::Float,
         "1",
         "relative_humidity",
         "Relative humidity at the surface",
         nullptr,
         {},
         field("MET", q::kSurfaceHumidity, &kPercentToOne)},
        {"air_pressure",
         {"time"},
         Type::Float,
         "Pa",
         "air_pressure",
         "Air pressure at the surface",
         nullptr,
         {},
         field("MET", q::kPressure, &kHectopascalToPascal)},
        {"rainfall_rate",
         {"time"},
         Type::Float,
         "m s-1",
         "rainfall_rate",
         "Rainfall rate",
         nullptr,
         {},
         field("MET", q::kRainRate, &kMillimetrePerHourToMetrePerSecond)},
        {"wind_speed",
         {"time"},
         Type::Float,
         "m s-1",
         "wind_speed",
         "Wind speed",
         nullptr,
         {},
         field("MET", q::kWindSpeed, &kKilometrePerHourToMetrePerSecond)},
        {"wind_direction",
         {"time"},
         Type::Float,
         "degree",
         "wind_from_direction",
         "Wind direction",
         nullptr,
         {{"comment", "the direction the wind comes from, 0 degree north, increasing clockwise"}},
         field("MET", q::kWindDirection)},
    };
    add_common(p);
    return p;
}

// LWP or IWV: one value per row, with the block's pointing.
ProductDef single(const char* id, const char* block, VarDef value) {
    const std::string flag = value.name + "_quality_flag";
    ProductDef p{id, {block}, {}, {}};
    p.vars = {
        std::move(value),
        {flag,
         {"time"},
         Type::Byte,
         nullptr,
         nullptr,
         "Quality flag",
         &kRainFlags,
         {{"comment", "0 means good"}},
         derived(Source::RainQuality, block)},
        angle("elevation_angle", block, q::kElevation, nullptr, "Sensor elevation angle", kElevationComment),
        angle("azimuth_angle", block, q::kAzimuth, "sensor_azimuth_angle", "Sensor azimuth angle", kAzimuthComment),
    };
    add_common(p);
    return p;
}

// A profile on heights above mean sea level.
ProductDef profile(const char* id, const char* block, VarDef value) {
    const std::string flag = value.name + "_quality_flag";
    ProductDef p{id, {block}, {{"height", DimDef::OfField, 0, block, &q::kAltitude}}, {}};
    p.vars = {
        {"height",
         {"height"},
         Type::Float,
         "m",
         "height_above_mean_sea_level",
         "Height above mean sea level",
         nullptr,
         {{"axis", "Z"},
          {"positive", "up"},
          {"comment", "the retrieval's altitudes above the instrument plus the station altitude"}},
         Source{Source::Height, block, {&q::kAltitude}, nullptr},
         false},
        std::move(value),
        {flag,
         {"time"},
         Type::Byte,
         nullptr,
         nullptr,
         "Quality flag",
         &kRainFlags,
         {{"comment", "0 means good"}},
         derived(Source::RainQuality, block)},
    };
    add_common(p);
    return p;
}

layout::Table make_table() {
    using namespace units;
    layout::Table t;
    t.products = {
        level1(),
        single("2I01",
               "LWP",
               {"lwp",
                {"time"},
                Type::Float,
                "kg m-2",
                "atmosphere_cloud_liquid_water_content",
                "Liquid water path",
                nullptr,
                {},
                field("LWP", q::kLwp, &kGramToKilogramPerSquareMetre)}),
        single("2I02",
               "IWV",
               {"iwv",
                {"time"},
                Type::Float,
                "kg m-2",
                "atmosphere_mass_content_of_water_vapor",
                "Integrated water vapour",
                nullptr,
                {},
                field("IWV", q::kIwv)}),
        profile("2P01",
                "TPC",
                {"temperature",
                 {"time", "height"},
                 Type::Float,
                 "K",
                 "air_temperature",
                 "Temperature profile from zenith observations",
                 nullptr,
                 {},
                 field("TPC", q::kTemperature)}),
        profile("2P02",
                "TPB",
                {"temperature",
                 {"time", "height"},
                 Type::Float,
                 "K",
                 "air_temperature",
                 "Temperature profile from the boundary-layer scan",
                 nullptr,
                 {},
                 field("TPB", q::kTemperature)}),
        profile("2P03",
                "HPC",
                {"absolute_humidity",
                 {"time", "height"},
                 Type::Float,
                 "kg m-3",
                 "mass_concentration_of_water_vapor_in_air",
                 "Absolute humidity profile",
                 nullptr,
                 {},
                 field("HPC", q::kAbsoluteHumidity, &kGramToKilogramPerCubicMetre)}),
        profile("2P04",
                "RHP",
                {"relative_humidity",
                 {"time", "height"},
                 Type::Float,
                 "1",
                 "relative_humidity",
                 "Relative humidity profile",
                 nullptr,
                 {},
                 field("RHP", q::kRelativeHumidity, &kPercentToOne)}),
    };
    return t;
}

// ---- Options ----

bool is_number(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// series-issuer-issue-local: three numbers and a local identifier of up to
// 16 letters and digits. It becomes part of a file name, so nothing else.
bool is_wigos_id(const std::string& id) {
    size_t part = 0, len = 0;
    for (char c : id) {
        if (c == '-') {
            if (len == 0 || ++part > 3) return false;
            len = 0;
            continue;
        }
        const bool ok = part < 3 ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                 : std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (!ok || ++len > (part < 3 ? 5u : 16u)) return false;
    }
    return part == 3 && len > 0;
}

std::string set_text(const char* flag, const std::string& value, std::string& to) {
    if (value.empty()) return fmt::format("{} needs a text", flag);
    to = value;
    return {};
}

std::string set_range(const char* flag, const std::string& value, double lo, double hi, std::optional<double>& to,
                      const char* unit) {
    double v;
    if (!is_number(value, &v) || v < lo || v > hi) return fmt::format("{} takes {} to {} {}", flag, lo, hi, unit);
    to = v;
    return {};
}

}  // namespace

const layout::Table& table() {
    static const layout::Table t = make_table();
    return t;
}

const std::vector<std::string>& product_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const ProductDef& p : table().products) out.push_back(p.id);
        return out;
    }();
    return ids;
}

const char* const kHelp =
    "  --layout native|network|both\n"
    "                    the NetCDF files to write: this program's own in DIR/nc\n"
    "                    (native), the European radiometer networks' in\n"
    "                    DIR/network (network), or both (native)\n"
    "  --wigos-id ID     the station's WIGOS identifier, as 0-20000-0-06610\n"
    "  --instrument-letter L\n"
    "                    the instrument at the station, A to Z (A)\n"
    "  --site TEXT, --pi TEXT, --license TEXT, --references TEXT\n"
    "                    the site's name, its principal investigator, the data\n"
    "                    license and references\n"
    "  --latitude DEG, --longitude DEG, --altitude M\n"
    "                    where the instrument stands (altitude above mean sea\n"
    "                    level); without latitude and longitude the housekeeping\n"
    "                    GPS position is taken where valid\n"
    "  --ir-wavelengths LIST\n"
    "                    wavelengths of the infrared channels in micrometres,\n"
    "                    comma-separated; without them no infrared values go\n"
    "                    into the network files\n"
    "                    network and both need --wigos-id, --site, --institution,\n"
    "                    --pi, --license, --references and --altitude\n";

bool is_option(const std::string& flag) {
    for (const char* f : {"--layout",
                          "--wigos-id",
                          "--instrument-letter",
                          "--site",
                          "--pi",
                          "--license",
                          "--references",
                          "--latitude",
                          "--longitude",
                          "--altitude",
                          "--ir-wavelengths"})
        if (flag == f) return true;
    return false;
}

std::string set_option(const std::string& flag, const std::string& value, Options& o) {
    Station& s = o.station;
    if (flag == "--layout") {
        if (value == "native")
            o.layout = Layout::Native;
        else if (value == "network")
            o.layout = Layout::Network;
        else if (value == "both")
            o.layout = Layout::Both;
        else
            return "--layout takes native, network or both";
        return {};
    }
    if (flag == "--wigos-id") {
        if (!is_wigos_id(value)) return "--wigos-id takes a WIGOS station identifier such as 0-20000-0-06610";
        s.wigosId = value;
        return {};
    }
    if (flag == "--instrument-letter") {
        if (value.size() != 1 || value[0] < 'A' || value[0] > 'Z')
            return "--instrument-letter takes one letter, A to Z";
        s.instrumentLetter = value;
        return {};
    }
    if (flag == "--site") return set_text("--site", value, s.site);
    if (flag == "--pi") return set_text("--pi", value, s.pi);
    if (flag == "--license") return set_text("--license", value, s.license);
    if (flag == "--references") return set_text("--references", value, s.references);
    if (flag == "--latitude") return set_range("--latitude", value, -90, 90, s.latitude, "degree_north");
    if (flag == "--longitude") return set_range("--longitude", value, -180, 180, s.longitude, "degree_east");
    if (flag == "--altitude") return set_range("--altitude", value, -500, 9000, s.altitude, "m");
    if (flag == "--ir-wavelengths") {
        std::vector<double> out;
        size_t from = 0;
        while (from <= value.size()) {
            const size_t comma = std::min(value.find(',', from), value.size());
            double um;
            if (!is_number(value.substr(from, comma - from), &um) || um <= 0 || um > 1000)
                return "--ir-wavelengths takes wavelengths in micrometres, comma-separated";
            out.push_back(um * 1e-6);
            from = comma + 1;
        }
        s.irWavelengths = out;
        return {};
    }
    return "unknown argument " + flag;
}

std::string missing_options(const Options& o, const CfAttributes& common) {
    if (o.layout == Layout::Native) return {};
    const Station& s = o.station;
    std::vector<const char*> missing;
    if (s.wigosId.empty()) missing.push_back("--wigos-id");
    if (s.site.empty()) missing.push_back("--site");
    if (common.institution.empty()) missing.push_back("--institution");
    if (s.pi.empty()) missing.push_back("--pi");
    if (s.license.empty()) missing.push_back("--license");
    if (s.references.empty()) missing.push_back("--references");
    if (!s.altitude) missing.push_back("--altitude");
    if (missing.empty()) return {};
    return fmt::format(
        "--layout {} needs {}", o.layout == Layout::Network ? "network" : "both", fmt::join(missing, ", "));
}

std::string file_name(const std::string& product, const Station& s, const std::string& day) {
    return fmt::format("MWR_{}_{}_{}{}.nc", product, s.wigosId, s.instrumentLetter, day);
}

std::string new_uuid() {
    static std::random_device device;
    std::array<unsigned char, 16> b;
    for (size_t i = 0; i < b.size(); i += 4) {
        const uint32_t r = device();
        for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> global_attributes(const std::string& product, const Station& s,
                                                                   const CfAttributes& common, const std::string& day,
                                                                   const std::string& uuid,
                                                                   const std::string& createdUtc) {
    const std::string source = common.source.empty() ? "Ground-based microwave radiometer" : common.source;
    const std::string title = common.title.empty() ? "Microwave radiometer data" : common.title;
    std::vector<std::pair<std::string, std::string>> out = {
        {"Conventions", "CF-1.8"},
        {"title", fmt::format("{}, product {}", title, product)},
        {"history", fmt::format("{} created by {}", createdUtc, common.program)},
        {"institution", common.institution},
        {"source", source},
        {"references", s.references},
        {"site_location", s.site},
        {"wigos_station_id", s.wigosId},
        {"instrument_id", s.instrumentLetter},
        {"principal_investigator", s.pi},
        {"license", s.license},
        {"file_uuid", uuid},
        {"year", day.substr(0, 4)},
        {"month", day.substr(4, 2)},
        {"day", day.substr(6, 2)},
    };
    // No attribute is written empty.
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& a) { return a.second.empty(); }), out.end());
    return out;
}

Position station_position(const Station& s, const DecodedBlock* hkd) {
    const double nan = std::nan("");
    Position p{s.latitude.value_or(nan), s.longitude.value_or(nan), s.altitude.value_or(nan)};
    if (s.latitude && s.longitude) return p;
    if (!hkd || hkd->kind != "HKD") return p;
    const DecodedField* lat = layout::field_in(*hkd, q::kGpsLatitude);
    const DecodedField* lon = layout::field_in(*hkd, q::kGpsLongitude);
    if (!lat || !lon || lat->kind != DecodedField::Number || lon->kind != DecodedField::Number) return p;
    const double la = lat->number, lo = lon->number;
    const bool valid =
        std::isfinite(la) && std::isfinite(lo) && std::fabs(la) <= 90 && std::fabs(lo) <= 180 && !(la == 0 && lo == 0);
    if (!valid) return p;
    if (!s.latitude) p.latitude = la;
    if (!s.longitude) p.longitude = lo;
    return p;
}

}  // namespace rdc::rec::network
