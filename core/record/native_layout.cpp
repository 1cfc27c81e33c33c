#include "core/record/native_layout.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "core/decode/quantities.h"

namespace rdc::rec::native {

namespace {

const Flags kRainFlags{Flags::Values, {0, 1}, "no_rain rain"};
const Flags kAlarmFlags{Flags::Values, {0, 1}, "no_alarm alarm"};
const Flags kBackupFlags{Flags::Values, {0, 1}, "no_backup backup"};
const Flags kStatusCodes{Flags::Values,
                         {0, 1, 2, 3, 4, 14, 15, 100},
                         "standby measurement_running calibrating measurement_halted absolute_calibration "
                         "astro_tracking wait_for_trigger break_condition"};
const Flags kModeFlags{
    Flags::Masks, {1, 2, 4, 8}, "boundary_layer_scan one_point_calibration two_point_calibration sky_tipping"};
const Flags kAxisFlags{Flags::Masks,
                       {1, 2, 4, 8, 16},
                       "internal_elevation_axis_moving irr_elevation_axis_moving local_azimuth_axis_moving "
                       "host_azimuth_axis_moving external_elevation_axis_moving"};

Var scalar(std::string name, const Quantity& q, Type type = Type::Float) {
    return Var{std::move(name), &q, type, Shape::Scalar};
}
Var list(std::string name, const Quantity& q, int axis) {
    return Var{std::move(name), &q, Type::Float, Shape::List, axis};
}
Var matrix(std::string name, const Quantity& q, int axis0, int axis1) {
    return Var{std::move(name), &q, Type::Float, Shape::Matrix, axis0, axis1};
}
Var rain(std::string name) { return scalar(std::move(name), q::kRainFlag, Type::Short).flag(kRainFlags); }

constexpr const char* kFrequencyName = "sensor_band_central_radiation_frequency";
constexpr const char* kTb = "brightness_temperature";
constexpr const char* kLwpName = "atmosphere_mass_content_of_cloud_liquid_water";
constexpr const char* kIwvName = "atmosphere_mass_content_of_water_vapor";

Table make_table() {
    Table t;
    using P = Product;
    auto spectrum = [](const char* kind, const std::string& s) {
        return Kind{kind,
                    P::Lev1,
                    {{"frequency_" + s, &q::kFrequency, kFrequencyName}},
                    {rain("rain_flag_" + s),
                     scalar("elevation_" + s, q::kElevation),
                     scalar("azimuth_" + s, q::kAzimuth),
                     list("tb_" + s, q::kBrightnessTemperature, 0).std_name(kTb)}};
    };
    auto profile = [](const char* kind, const char* altitude, const char* rainName, Var value) {
        return Kind{kind, P::Lev2, {{altitude, &q::kAltitude, "altitude"}}, {rain(rainName), value}};
    };
    auto attenuation = [](const char* kind, const std::string& s) {
        return Kind{kind,
                    P::Lev2,
                    {{"frequency_" + s, &q::kFrequency, kFrequencyName}},
                    {rain("rain_flag_" + s),
                     scalar("elevation_" + s, q::kElevation),
                     scalar("azimuth_" + s, q::kAzimuth),
                     list("attenuation_" + s, q::kAttenuation, 0)}};
    };
    t.kinds = {
        spectrum("BRT", "brt"),
        spectrum("SPC", "spc"),
        {"BLB",
         P::Lev1,
         {{"frequency_blb", &q::kFrequency, kFrequencyName}, {"elevation_angle", &q::kScanAngle, nullptr}},
         {rain("rain_flag_blb"),
          scalar("azimuth_blb", q::kAzimuth),
          matrix("tb_blb", q::kBrightnessTemperature, 0, 1).std_name(kTb)}},
        {"IRT",
         P::Lev1,
         {{"ir_channel", nullptr, nullptr}},
         {rain("rain_flag_irt"),
          scalar("elevation_irt", q::kElevation),
          scalar("azimuth_irt", q::kAzimuth),
          list("irt", q::kInfraredTemperature, 0).std_name(kTb)}},

        {"LWP",
         P::Lev2,
         {},
         {rain("rain_flag_lwp"),
          scalar("elevation_lwp", q::kElevation),
          scalar("azimuth_lwp", q::kAzimuth),
          scalar("lwp", q::kLwp).std_name(kLwpName)}},
        {"IWV",
         P::Lev2,
         {},
         {rain("rain_flag_iwv"),
          scalar("elevation_iwv", q::kElevation),
          scalar("azimuth_iwv", q::kAzimuth),
          scalar("iwv", q::kIwv).std_name(kIwvName)}},
        {"CBH", P::Lev2, {}, {rain("rain_flag_cbh"), scalar("cloud_base_height", q::kCloudBase)}},
        {"BLH",
         P::Lev2,
         {},
         {rain("rain_flag_blh"),
          scalar("boundary_layer_height", q::kBoundaryLayer)
              .note("negative when the boundary layer is stable; the magnitude is the height")}},
        profile("TPB",
                "altitude_tpb",
                "rain_flag_tpb",
                list("temperature_tpb", q::kTemperature, 0).std_name("air_temperature")),
        profile("TPC",
                "altitude_tpc",
                "rain_flag_tpc",
                list("temperature_tpc", q::kTemperature, 0).std_name("air_temperature")),
        profile(
            "HPC",
            "altitude_hpc",
            "rain_flag_hpc",
            list("absolute_humidity", q::kAbsoluteHumidity, 0).std_name("mass_concentration_of_water_vapor_in_air")),
        profile("RHP",
                "altitude_rhp",
                "rain_flag_rhp",
                list("relative_humidity", q::kRelativeHumidity, 0).std_name("relative_humidity")),
        profile("LPR",
                "altitude_lpr",
                "rain_flag_lpr",
                list("liquid_water_content", q::kLiquidWater, 0)
                    .std_name("mass_concentration_of_cloud_liquid_water_in_air")),
        attenuation("ATN", "atn"),
        attenuation("ATS", "ats"),
        {"HOV",
         P::Lev2,
         {{"sample_hov", nullptr, nullptr}},
         {scalar("elevation_hov", q::kElevation),
          scalar("start_azimuth_hov", q::kStartAzimuth),
          scalar("stop_azimuth_hov", q::kStopAzimuth),
          scalar("azimuth_increment_hov", q::kAzimuthIncrement),
          list("iwv_hov", q::kScanIwv, 0).std_name(kIwvName),
          list("lwp_hov", q::kScanLwp, 0).std_name(kLwpName),
          list("irt_hov", q::kScanIrt, 0).std_name(kTb)}},
        {"M2D",
         P::Lev2,
         {{"sample_m2d", nullptr, nullptr}},
         {scalar("start_elevation_m2d", q::kStartElevation),
          scalar("stop_elevation_m2d", q::kStopElevation),
          scalar("elevation_increment_m2d", q::kElevationIncrement),
          scalar("start_azimuth_m2d", q::kStartAzimuth),
          scalar("stop_azimuth_m2d", q::kStopAzimuth),
          scalar("azimuth_increment_m2d", q::kAzimuthIncrement),
          list("iwv_m2d", q::kScanIwv, 0).std_name(kIwvName),
          list("lwp_m2d", q::kScanLwp, 0).std_name(kLwpName),
          list("irt_m2d", q::kScanIrt, 0).std_name(kTb)}},
        {"TRK",
         P::Lev2,
         {},
         {rain("rain_flag_trk"),
          scalar("satellite_type", q::kSatelliteType, Type::Text),
          scalar("satellite_number", q::kSatelliteNumber, Type::Int),
          scalar("elevation_trk", q::kElevation),
          scalar("azimuth_trk", q::kAzimuth),
          scalar("wet_delay", q::kWetDelay)}},

        {"HKD",
         P::Hkd,
         {},
         {scalar("alarm_flag", q::kAlarmFlag, Type::Short).flag(kAlarmFlags),
          scalar("gps_longitude", q::kGpsLongitude).std_name("longitude"),
          scalar("gps_latitude", q::kGpsLatitude).std_name("latitude"),
          scalar("ambient_1_temperature", q::kAmbient1),
          scalar("ambient_2_temperature", q::kAmbient2),
          scalar("receiver_1_temperature", q::kReceiver1),
          scalar("receiver_2_temperature", q::kReceiver2),
          scalar("receiver_1_stability", q::kStability1),
          scalar("receiver_2_stability", q::kStability2),
          // UDUNITS has no "MB"; "Mbyte" is the same value.
          scalar("free_disk_space", q::kFreeDisk, Type::Int).unit("Mbyte"),
          // Unsigned 32-bit words: 64-bit keeps every pattern apart from the fill.
          scalar("quality_flags", q::kQualityFlags, Type::Int64),
          scalar("digital_flags", q::kDigitalFlags, Type::Int64)}},
        {"MET",
         P::Met,
         {},
         {rain("rain_flag"),
          scalar("air_pressure", q::kPressure).std_name("air_pressure"),
          scalar("air_temperature", q::kAirTemperature).std_name("air_temperature"),
          scalar("relative_humidity", q::kSurfaceHumidity).std_name("relative_humidity"),
          scalar("wind_speed", q::kWindSpeed).std_name("wind_speed"),
          scalar("wind_direction", q::kWindDirection).std_name("wind_from_direction"),
          scalar("rain_rate", q::kRainRate).std_name("rainfall_rate")}},
        {"STATUS",
         P::Status,
         {},
         {scalar("status_code", q::kStatusCode, Type::Short).flag(kStatusCodes),
          scalar("status", q::kStatus, Type::Text),
          scalar("mode_flags", q::kModeFlags, Type::Short).flag(kModeFlags),
          scalar("axis_flags", q::kAxisFlags, Type::Short).flag(kAxisFlags),
          scalar("internal_elevation", q::kIntElevation),
          scalar("external_elevation", q::kExtElevation),
          scalar("irr_elevation", q::kIrrElevation),
          scalar("azimuth", q::kAzimuth),
          scalar("batch_filename", q::kBatchFile, Type::Text),
          scalar("current_mdf", q::kMdf, Type::Text),
          scalar("measurement_filename", q::kMeasurementFile, Type::Text),
          scalar("batch_repetition", q::kBatchRepetition, Type::Int),
          scalar("current_repetition", q::kCurrentRepetition, Type::Int),
          scalar("file_backup", q::kFileBackup, Type::Short).flag(kBackupFlags),
          scalar("measurement_start_time", q::kMeasurementStart, Type::Double),
          scalar("measurement_stop_time", q::kMeasurementStop, Type::Double)}},
    };
    int bits[kProductCount] = {};
    for (Kind& k : t.kinds) {
        k.bit = bits[int(k.product)]++;
        for (Axis& a : k.axes) a.id = t.axisCount++;
        for (Var& v : k.vars) v.id = t.varCount++;
    }
    return t;
}

}  // namespace

const Kind* Table::find(const std::string& block) const {
    for (const Kind& k : kinds)
        if (block == k.block) return &k;
    return nullptr;
}

const Table& table() {
    static const Table t = make_table();
    return t;
}

bool AxisValues::same(const AxisValues& o) const {
    return n == o.n && values.size() == o.values.size() &&
           (values.empty() || std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0);
}

const DecodedField* field_of(const DecodedBlock& b, const Var& v) {
    const DecodedField* f = layout::field_in(b, *v.q);
    if (!f) return nullptr;
    switch (v.shape) {
    case Shape::Scalar:
        if (v.type == Type::Text) return f->kind == DecodedField::Text ? f : nullptr;
        if (v.is_time()) return f->kind == DecodedField::Time ? f : nullptr;
        return f->kind == DecodedField::Number ? f : nullptr;
    case Shape::List: return f->kind == DecodedField::Values && f->row < 0 ? f : nullptr;
    case Shape::Matrix: return f->kind == DecodedField::Values && f->row >= 0 ? f : nullptr;
    }
    return nullptr;
}

std::vector<AxisValues> axes_of(const Kind& k, const DecodedBlock& b) {
    std::vector<AxisValues> out(k.axes.size());
    for (size_t i = 0; i < k.axes.size(); ++i) {
        const Axis& a = k.axes[i];
        if (a.coordinate) {
            const DecodedField* f = layout::field_in(b, *a.coordinate);
            if (f && f->kind == DecodedField::Values && f->row < 0 && !f->values.empty()) {
                out[i].n = f->values.size();
                out[i].values = f->values;
            }
            continue;
        }
        for (const Var& v : k.vars) {
            if (v.shape != Shape::List || v.axis0 != int(i)) continue;
            const DecodedField* f = field_of(b, v);
            if (f && !f->values.empty()) {
                out[i].n = f->values.size();
                break;
            }
        }
    }
    return out;
}

size_t text_width(size_t bytes) {
    size_t w = 32;
    while (w < bytes) w *= 2;
    return w;
}

size_t text_bytes(const DecodedBlock& b, const Var& v) {
    const DecodedField* f = field_of(b, v);
    return f ? f->text.size() : 0;
}

std::string long_name(const Kind& k, const std::string& n, const char* label) {
    std::string sfx = "_";
    for (const char* c = k.block; *c; ++c) sfx += char(std::tolower(static_cast<unsigned char>(*c)));
    const bool suffixed = n.size() > sfx.size() && n.compare(n.size() - sfx.size(), sfx.size(), sfx) == 0;
    return suffixed ? fmt::format("{} ({} block)", label, k.block) : std::string(label);
}

}  // namespace rdc::rec::native
