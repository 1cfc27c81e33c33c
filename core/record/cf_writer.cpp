#include "core/record/cf_writer.h"

#include <netcdf.h>
#include <netcdf_meta.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "core/decode/quantities.h"
#include "core/record/day_parts.h"
#include "core/record/publish.h"
#include "core/record/writer_days.h"
#include "platform/durable_file.h"

namespace rdc::rec {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimeUnits = "seconds since 1970-01-01 00:00:00 UTC";
// keepOpen: rows held in memory before they go to the file in one write per
// variable; a row at a time costs about 10 us per variable in HDF5.
constexpr size_t kBatchRows = 512;
// Chunks of about 16 kB: a row written later rewrites little.
constexpr size_t kChunkBytes = 16384;
constexpr size_t kMaxChunkRows = 4096;
// Deflate (with shuffle) as the network layout's files have it: a light
// level, as every append writes its chunks again.
constexpr int kDeflateLevel = 2;

// ---- What goes where ----

enum class Product { Lev1, Lev2, Hkd, Met, Status };
constexpr int kProductCount = 5;
constexpr const char* kProductNames[kProductCount] = {"lev1", "lev2", "hkd", "met", "status"};

enum class Type { Float, Short, Int, Int64, Text, Time };
enum class Shape { Scalar, List, Matrix };

struct Flags {
    const char* attribute;  // flag_values or flag_masks
    std::vector<short> values;
    const char* meanings;
};

const Flags kRainFlags{"flag_values", {0, 1}, "no_rain rain"};
const Flags kAlarmFlags{"flag_values", {0, 1}, "no_alarm alarm"};
const Flags kBackupFlags{"flag_values", {0, 1}, "no_backup backup"};
const Flags kStatusCodes{"flag_values",
                         {0, 1, 2, 3, 4, 14, 15, 100},
                         "standby measurement_running calibrating measurement_halted absolute_calibration "
                         "astro_tracking wait_for_trigger break_condition"};
const Flags kModeFlags{"flag_masks", {1, 2, 4, 8},
                       "boundary_layer_scan one_point_calibration two_point_calibration sky_tipping"};
const Flags kAxisFlags{"flag_masks", {1, 2, 4, 8, 16},
                       "internal_elevation_axis_moving irr_elevation_axis_moving local_azimuth_axis_moving "
                       "host_azimuth_axis_moving external_elevation_axis_moving"};

struct AxisSpec {
    std::string dim;
    const Quantity* coordinate;  // nullptr: numbered only, the length of the lists on it
    const char* standardName;
    int id = -1;  // index over all kinds
};

struct VarSpec {
    std::string name;
    const Quantity* q;  // the decoded field, its label and unit
    Type type = Type::Float;
    Shape shape = Shape::Scalar;
    int axis0 = -1, axis1 = -1;  // the kind's axes a list or matrix lies on
    const char* standardName = nullptr;
    const char* units = nullptr;  // nullptr: the quantity's
    const Flags* flags = nullptr;
    const char* comment = nullptr;
    int id = -1;  // index over all kinds

    VarSpec& std_name(const char* s) { return standardName = s, *this; }
    VarSpec& unit(const char* s) { return units = s, *this; }
    VarSpec& flag(const Flags& f) { return flags = &f, *this; }
    VarSpec& note(const char* s) { return comment = s, *this; }
};

VarSpec scalar(std::string name, const Quantity& q, Type type = Type::Float) {
    return VarSpec{std::move(name), &q, type, Shape::Scalar};
}
VarSpec list(std::string name, const Quantity& q, int axis) {
    return VarSpec{std::move(name), &q, Type::Float, Shape::List, axis};
}
VarSpec matrix(std::string name, const Quantity& q, int axis0, int axis1) {
    return VarSpec{std::move(name), &q, Type::Float, Shape::Matrix, axis0, axis1};
}
VarSpec rain(std::string name) { return scalar(std::move(name), q::kRainFlag, Type::Short).flag(kRainFlags); }

struct KindSpec {
    const char* kind;
    Product product;
    std::vector<AxisSpec> axes;
    // The first is a scalar every block of the kind carries: where it is not
    // _FillValue, the row holds that kind (read back when a file is reopened).
    std::vector<VarSpec> vars;
    int bit = 0;  // within its product
};

constexpr const char* kFrequencyName = "sensor_band_central_radiation_frequency";
constexpr const char* kTb = "brightness_temperature";
constexpr const char* kLwpName = "atmosphere_mass_content_of_cloud_liquid_water";
constexpr const char* kIwvName = "atmosphere_mass_content_of_water_vapor";

struct Registry {
    std::vector<KindSpec> kinds;
    int varCount = 0;
    int axisCount = 0;

    Registry() {
        using P = Product;
        auto spectrum = [](const char* kind, const std::string& s) {
            return KindSpec{kind,
                            P::Lev1,
                            {{"frequency_" + s, &q::kFrequency, kFrequencyName}},
                            {rain("rain_flag_" + s), scalar("elevation_" + s, q::kElevation),
                             scalar("azimuth_" + s, q::kAzimuth),
                             list("tb_" + s, q::kBrightnessTemperature, 0).std_name(kTb)}};
        };
        auto profile = [](const char* kind, const char* altitude, const char* rainName, VarSpec value) {
            return KindSpec{kind, P::Lev2, {{altitude, &q::kAltitude, "altitude"}}, {rain(rainName), value}};
        };
        auto attenuation = [](const char* kind, const std::string& s) {
            return KindSpec{kind,
                            P::Lev2,
                            {{"frequency_" + s, &q::kFrequency, kFrequencyName}},
                            {rain("rain_flag_" + s), scalar("elevation_" + s, q::kElevation),
                             scalar("azimuth_" + s, q::kAzimuth), list("attenuation_" + s, q::kAttenuation, 0)}};
        };
        kinds = {
            spectrum("BRT", "brt"),
            spectrum("SPC", "spc"),
            {"BLB",
             P::Lev1,
             {{"frequency_blb", &q::kFrequency, kFrequencyName}, {"elevation_angle", &q::kScanAngle, nullptr}},
             {rain("rain_flag_blb"), scalar("azimuth_blb", q::kAzimuth),
              matrix("tb_blb", q::kBrightnessTemperature, 0, 1).std_name(kTb)}},
            {"IRT",
             P::Lev1,
             {{"ir_channel", nullptr, nullptr}},
             {rain("rain_flag_irt"), scalar("elevation_irt", q::kElevation), scalar("azimuth_irt", q::kAzimuth),
              list("irt", q::kInfraredTemperature, 0).std_name(kTb)}},

            {"LWP",
             P::Lev2,
             {},
             {rain("rain_flag_lwp"), scalar("elevation_lwp", q::kElevation), scalar("azimuth_lwp", q::kAzimuth),
              scalar("lwp", q::kLwp).std_name(kLwpName)}},
            {"IWV",
             P::Lev2,
             {},
             {rain("rain_flag_iwv"), scalar("elevation_iwv", q::kElevation), scalar("azimuth_iwv", q::kAzimuth),
              scalar("iwv", q::kIwv).std_name(kIwvName)}},
            {"CBH", P::Lev2, {}, {rain("rain_flag_cbh"), scalar("cloud_base_height", q::kCloudBase)}},
            {"BLH",
             P::Lev2,
             {},
             {rain("rain_flag_blh"),
              scalar("boundary_layer_height", q::kBoundaryLayer)
                  .note("negative when the boundary layer is stable; the magnitude is the height")}},
            profile("TPB", "altitude_tpb", "rain_flag_tpb",
                    list("temperature_tpb", q::kTemperature, 0).std_name("air_temperature")),
            profile("TPC", "altitude_tpc", "rain_flag_tpc",
                    list("temperature_tpc", q::kTemperature, 0).std_name("air_temperature")),
            profile("HPC", "altitude_hpc", "rain_flag_hpc",
                    list("absolute_humidity", q::kAbsoluteHumidity, 0)
                        .std_name("mass_concentration_of_water_vapor_in_air")),
            profile("RHP", "altitude_rhp", "rain_flag_rhp",
                    list("relative_humidity", q::kRelativeHumidity, 0).std_name("relative_humidity")),
            profile("LPR", "altitude_lpr", "rain_flag_lpr",
                    list("liquid_water_content", q::kLiquidWater, 0)
                        .std_name("mass_concentration_of_cloud_liquid_water_in_air")),
            attenuation("ATN", "atn"),
            attenuation("ATS", "ats"),
            {"HOV",
             P::Lev2,
             {{"sample_hov", nullptr, nullptr}},
             {scalar("elevation_hov", q::kElevation), scalar("start_azimuth_hov", q::kStartAzimuth),
              scalar("stop_azimuth_hov", q::kStopAzimuth), scalar("azimuth_increment_hov", q::kAzimuthIncrement),
              list("iwv_hov", q::kScanIwv, 0).std_name(kIwvName), list("lwp_hov", q::kScanLwp, 0).std_name(kLwpName),
              list("irt_hov", q::kScanIrt, 0).std_name(kTb)}},
            {"M2D",
             P::Lev2,
             {{"sample_m2d", nullptr, nullptr}},
             {scalar("start_elevation_m2d", q::kStartElevation), scalar("stop_elevation_m2d", q::kStopElevation),
              scalar("elevation_increment_m2d", q::kElevationIncrement),
              scalar("start_azimuth_m2d", q::kStartAzimuth), scalar("stop_azimuth_m2d", q::kStopAzimuth),
              scalar("azimuth_increment_m2d", q::kAzimuthIncrement),
              list("iwv_m2d", q::kScanIwv, 0).std_name(kIwvName), list("lwp_m2d", q::kScanLwp, 0).std_name(kLwpName),
              list("irt_m2d", q::kScanIrt, 0).std_name(kTb)}},
            {"TRK",
             P::Lev2,
             {},
             {rain("rain_flag_trk"), scalar("satellite_type", q::kSatelliteType, Type::Text),
              scalar("satellite_number", q::kSatelliteNumber, Type::Int), scalar("elevation_trk", q::kElevation),
              scalar("azimuth_trk", q::kAzimuth), scalar("wet_delay", q::kWetDelay)}},

            {"HKD",
             P::Hkd,
             {},
             {scalar("alarm_flag", q::kAlarmFlag, Type::Short).flag(kAlarmFlags),
              scalar("gps_longitude", q::kGpsLongitude).std_name("longitude"),
              scalar("gps_latitude", q::kGpsLatitude).std_name("latitude"),
              scalar("ambient_1_temperature", q::kAmbient1), scalar("ambient_2_temperature", q::kAmbient2),
              scalar("receiver_1_temperature", q::kReceiver1), scalar("receiver_2_temperature", q::kReceiver2),
              scalar("receiver_1_stability", q::kStability1), scalar("receiver_2_stability", q::kStability2),
              // UDUNITS has no "MB"; "Mbyte" is the same value.
              scalar("free_disk_space", q::kFreeDisk, Type::Int).unit("Mbyte"),
              // Unsigned 32-bit words: 64-bit keeps every pattern apart from the fill.
              scalar("quality_flags", q::kQualityFlags, Type::Int64),
              scalar("digital_flags", q::kDigitalFlags, Type::Int64)}},
            {"MET",
             P::Met,
             {},
             {rain("rain_flag"), scalar("air_pressure", q::kPressure).std_name("air_pressure"),
              scalar("air_temperature", q::kAirTemperature).std_name("air_temperature"),
              scalar("relative_humidity", q::kSurfaceHumidity).std_name("relative_humidity"),
              scalar("wind_speed", q::kWindSpeed).std_name("wind_speed"),
              scalar("wind_direction", q::kWindDirection).std_name("wind_from_direction"),
              scalar("rain_rate", q::kRainRate).std_name("rainfall_rate")}},
            {"STATUS",
             P::Status,
             {},
             {scalar("status_code", q::kStatusCode, Type::Short).flag(kStatusCodes),
              scalar("status", q::kStatus, Type::Text), scalar("mode_flags", q::kModeFlags, Type::Short).flag(kModeFlags),
              scalar("axis_flags", q::kAxisFlags, Type::Short).flag(kAxisFlags),
              scalar("internal_elevation", q::kIntElevation), scalar("external_elevation", q::kExtElevation),
              scalar("irr_elevation", q::kIrrElevation), scalar("azimuth", q::kAzimuth),
              scalar("batch_filename", q::kBatchFile, Type::Text), scalar("current_mdf", q::kMdf, Type::Text),
              scalar("measurement_filename", q::kMeasurementFile, Type::Text),
              scalar("batch_repetition", q::kBatchRepetition, Type::Int),
              scalar("current_repetition", q::kCurrentRepetition, Type::Int),
              scalar("file_backup", q::kFileBackup, Type::Short).flag(kBackupFlags),
              scalar("measurement_start_time", q::kMeasurementStart, Type::Time),
              scalar("measurement_stop_time", q::kMeasurementStop, Type::Time)}},
        };
        int bits[kProductCount] = {};
        for (KindSpec& k : kinds) {
            k.bit = bits[int(k.product)]++;
            for (AxisSpec& a : k.axes) a.id = axisCount++;
            for (VarSpec& v : k.vars) v.id = varCount++;
        }
    }

    const KindSpec* find(const std::string& kind) const {
        for (const KindSpec& k : kinds)
            if (kind == k.kind) return &k;
        return nullptr;
    }
};

const Registry& registry() {
    static const Registry r;
    return r;
}

// ---- Errors ----

class CfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void check(int status, const char* what, const std::string& path) {
    if (status != NC_NOERR) throw CfError(fmt::format("{}: {}: {}", path, what, nc_strerror(status)));
}

// A NetCDF-4 file failed to close: see CfWriter::close_failed().
std::atomic<bool> gHdf5CloseFailed{false};

// ---- One block's coordinates ----

struct AxisValues {
    size_t n = 0;
    std::vector<float> values;  // coordinate axes; empty for numbered ones

    bool same(const AxisValues& o) const {
        return n == o.n && values.size() == o.values.size() &&
               (values.empty() || std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0);
    }
};

// The block's field of that quantity. Decoders report the quantities of
// decode/quantities.h, so the name pointers match; the text is the fallback.
const DecodedField* find_field(const DecodedBlock& b, const Quantity& q) {
    for (const DecodedField& f : b.fields)
        if (f.q.name == q.name) return &f;
    return b.find(q.name);
}

const DecodedField* field_of(const DecodedBlock& b, const VarSpec& v) {
    const DecodedField* f = find_field(b, *v.q);
    if (!f) return nullptr;
    switch (v.shape) {
    case Shape::Scalar:
        if (v.type == Type::Text) return f->kind == DecodedField::Text ? f : nullptr;
        if (v.type == Type::Time) return f->kind == DecodedField::Time ? f : nullptr;
        return f->kind == DecodedField::Number ? f : nullptr;
    case Shape::List: return f->kind == DecodedField::Values && f->row < 0 ? f : nullptr;
    case Shape::Matrix: return f->kind == DecodedField::Values && f->row >= 0 ? f : nullptr;
    }
    return nullptr;
}

// The block's value for each axis of its kind; n == 0 where the block has
// none (its lists on that axis are then not written).
std::vector<AxisValues> axes_of(const KindSpec& k, const DecodedBlock& b) {
    std::vector<AxisValues> out(k.axes.size());
    for (size_t i = 0; i < k.axes.size(); ++i) {
        const AxisSpec& a = k.axes[i];
        if (a.coordinate) {
            const DecodedField* f = find_field(b, *a.coordinate);
            if (f && f->kind == DecodedField::Values && f->row < 0 && !f->values.empty()) {
                out[i].n = f->values.size();
                out[i].values = f->values;
            }
            continue;
        }
        for (const VarSpec& v : k.vars) {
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

// ---- An open file and the rows not yet written to it ----

// A text is a row of characters in both formats: the classic format has
// no strings, and CF tools read character arrays best.
nc_type nc_type_of(Type t) {
    switch (t) {
    case Type::Float: return NC_FLOAT;
    case Type::Short: return NC_SHORT;
    case Type::Int: return NC_INT;
    case Type::Int64: return NC_INT64;
    case Type::Text: return NC_CHAR;
    case Type::Time: return NC_DOUBLE;
    }
    return NC_FLOAT;
}

// The width of a text variable that takes a text of `bytes`: a
// power of two, so that texts growing a little do not each start a part.
size_t text_width(size_t bytes) {
    size_t w = 32;
    while (w < bytes) w *= 2;
    return w;
}

// The bytes of a block's text for the variable; 0 when it has none.
size_t text_bytes(const DecodedBlock& b, const VarSpec& v) {
    const DecodedField* f = field_of(b, v);
    return f ? f->text.size() : 0;
}

size_t size_of(Type t) {
    switch (t) {
    case Type::Float: return sizeof(float);
    case Type::Short: return sizeof(short);
    case Type::Int: return sizeof(int);
    case Type::Int64: return sizeof(long long);
    case Type::Text: return sizeof(char*);
    case Type::Time: return sizeof(double);
    }
    return 0;
}

// The fill value of a type, as bytes of that type.
struct Fill {
    float f = NC_FILL_FLOAT;
    short s = NC_FILL_SHORT;
    int i = NC_FILL_INT;
    long long l = NC_FILL_INT64;
    double d = NC_FILL_DOUBLE;

    const void* of(Type t) const {
        switch (t) {
        case Type::Float: return &f;
        case Type::Short: return &s;
        case Type::Int: return &i;
        case Type::Int64: return &l;
        case Type::Time: return &d;
        case Type::Text: return nullptr;
        }
        return nullptr;
    }
};
const Fill kFill;

// Rows of one variable from the first row not yet in the file, in the
// variable's own type; rows never set hold the fill value.
struct Buffer {
    Type type = Type::Float;
    size_t width = 0;  // texts: characters per row, or kStrings (an older file's strings)
    size_t rowElems = 1;
    std::vector<size_t> shape;  // lengths after time
    size_t rows = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::string> texts;

    void reserve_rows(size_t n) {
        if (n <= rows) return;
        if (type == Type::Text) {
            texts.resize(n * rowElems);
        } else {
            const size_t from = rows * rowElems;
            bytes.resize(n * rowElems * size_of(type));
            switch (type) {
            case Type::Float: fill_from(from, kFill.f); break;
            case Type::Short: fill_from(from, kFill.s); break;
            case Type::Int: fill_from(from, kFill.i); break;
            case Type::Int64: fill_from(from, kFill.l); break;
            case Type::Time: fill_from(from, kFill.d); break;
            case Type::Text: break;
            }
        }
        rows = n;
    }
    void clear() {
        rows = 0;
        bytes.clear();
        texts.clear();
    }

private:
    template <class T> void fill_from(size_t from, T value) {
        T* p = reinterpret_cast<T*>(bytes.data());
        std::fill(p + from, p + bytes.size() / sizeof(T), value);
    }
};

bool is_classic(int ncid) {
    int format = 0;
    return nc_inq_format(ncid, &format) == NC_NOERR && format != NC_FORMAT_NETCDF4;
}

// No limit to a text's length: a string variable of an older NetCDF-4 file.
constexpr size_t kStrings = SIZE_MAX;

// The length of a character variable's last dimension: its width.
size_t char_width(int ncid, int varid) {
    int nd = 0, dims[NC_MAX_VAR_DIMS];
    size_t len = 0;
    if (nc_inq_varndims(ncid, varid, &nd) != NC_NOERR || nd < 2 || nc_inq_vardimid(ncid, varid, dims) != NC_NOERR ||
        nc_inq_dimlen(ncid, dims[nd - 1], &len) != NC_NOERR)
        return 0;
    return len;
}

// The width of a text variable in a file: its characters, or kStrings.
size_t text_width_in(int ncid, int varid) {
    nc_type type = NC_NAT;
    if (nc_inq_vartype(ncid, varid, &type) == NC_NOERR && type == NC_STRING) return kStrings;
    return char_width(ncid, varid);
}

class NcFile {
public:
    // Opens an existing file for writing (in its own format), or creates
    // one (with the global attributes) when `attrs` is given.
    NcFile(std::string path, Product product, const CfAttributes* attrs, bool classic = false)
        : path_(std::move(path)), product_(product), classic_(classic) {
        const Registry& r = registry();
        varids_.assign(size_t(r.varCount), -1);
        dimids_.assign(size_t(r.axisCount), -1);
        axisLen_.assign(size_t(r.axisCount), 0);
        buffers_.resize(size_t(r.varCount));
        // Data straight to the file, none held back in HDF5's chunk cache:
        // what does not fit on the disk fails in the write that brings it,
        // and a file given up has little left to write (see give_up).
        static const bool uncached = nc_set_chunk_cache(0, 1, 1.0f) == NC_NOERR;
        (void)uncached;
        if (attrs) {
            check(nc_create(path_.c_str(), (classic_ ? NC_64BIT_DATA : NC_NETCDF4) | NC_CLOBBER, &ncid_), "create",
                  path_);
            defining_ = true;
            define_globals(*attrs);
        } else {
            check(nc_open(path_.c_str(), NC_WRITE, &ncid_), "open for writing", path_);
            classic_ = is_classic(ncid_);
            check(nc_inq_dimid(ncid_, "time", &timeDim_), "no time dimension", path_);
            check(nc_inq_varid(ncid_, "time", &timeVar_), "no time variable", path_);
            check(nc_inq_dimlen(ncid_, timeDim_, &fileRows_), "time length", path_);
            for (const KindSpec& k : r.kinds) {
                if (k.product != product_) continue;
                for (const AxisSpec& a : k.axes)
                    if (nc_inq_dimid(ncid_, a.dim.c_str(), &dimids_[size_t(a.id)]) == NC_NOERR)
                        nc_inq_dimlen(ncid_, dimids_[size_t(a.id)], &axisLen_[size_t(a.id)]);
                    else
                        dimids_[size_t(a.id)] = -1;
                for (const VarSpec& v : k.vars) {
                    int& varid = varids_[size_t(v.id)];
                    if (nc_inq_varid(ncid_, v.name.c_str(), &varid) == NC_NOERR)
                        init_buffer(k, v, v.type == Type::Text ? text_width_in(ncid_, varid) : 0);
                    else
                        varid = -1;
                }
            }
        }
    }

    ~NcFile() {
        if (ncid_ >= 0) give_up();
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    // Whether every axis and variable of the kind is in the file.
    bool complete(const KindSpec& k) const {
        for (const VarSpec& v : k.vars)
            if (varids_[size_t(v.id)] < 0) return false;
        return true;
    }

    // Defines the block kind's axes (those the block gives) and every
    // variable whose axes are defined, where the file has them not yet;
    // texts as wide as `widths` (by variable) says.
    void define(const KindSpec& k, const std::vector<AxisValues>& axes, const std::vector<size_t>& widths) {
        std::vector<std::pair<int, const AxisValues*>> coordinates;
        for (size_t i = 0; i < k.axes.size(); ++i) {
            const AxisSpec& a = k.axes[i];
            if (dimids_[size_t(a.id)] >= 0 || axes[i].n == 0) continue;
            redef();
            check(nc_def_dim(ncid_, a.dim.c_str(), axes[i].n, &dimids_[size_t(a.id)]), "define dimension", path_);
            axisLen_[size_t(a.id)] = axes[i].n;
            if (!a.coordinate) continue;
            int v = -1;
            check(nc_def_var(ncid_, a.dim.c_str(), NC_FLOAT, 1, &dimids_[size_t(a.id)], &v), "define coordinate", path_);
            if (!classic_) compress(v);
            put_text(v, "standard_name", a.standardName);
            put_text(v, "long_name", long_name(k, a.dim, a.coordinate->label).c_str());
            put_text(v, "units", a.coordinate->unit);
            if (std::strcmp(a.coordinate->name, "altitude") == 0) {
                put_text(v, "positive", "up");
                put_text(v, "axis", "Z");
            }
            coordinates.push_back({v, &axes[i]});
        }
        for (const VarSpec& v : k.vars)
            if (varids_[size_t(v.id)] < 0 && axes_defined(k, v) && (v.type != Type::Text || widths[size_t(v.id)]))
                define_var(k, v, widths[size_t(v.id)]);
        leave_define();
        for (const auto& [v, values] : coordinates)
            check(nc_put_var_float(ncid_, v, values->values.data()), "write coordinate", path_);
    }

    // The block's values in row `row`: buffered when the row is past the
    // file's end, written at once otherwise.
    void put(const KindSpec& k, size_t row, const DecodedBlock& b, double time) {
        const bool buffered = row >= fileRows_;
        const size_t slot = buffered ? row - fileRows_ : 0;
        if (buffered) {
            bufRows_ = std::max(bufRows_, slot + 1);
            if (timeBuf_.size() < bufRows_) timeBuf_.resize(bufRows_, NC_FILL_DOUBLE);
            timeBuf_[slot] = time;
        }
        for (const VarSpec& v : k.vars) {
            const int varid = varids_[size_t(v.id)];
            if (varid < 0) continue;
            const DecodedField* f = field_of(b, v);
            if (!f) continue;
            if (buffered)
                put_buffered(v, slot, *f, b);
            else
                put_direct(v, varid, row, *f, b);
        }
    }

    size_t buffered_rows() const { return bufRows_; }

    void flush() {
        if (bufRows_ == 0) return;
        leave_define();
        size_t start[3] = {fileRows_, 0, 0};
        for (Buffer& buf : buffers_) {
            if (buf.rows == 0) continue;
            const int varid = varids_[size_t(&buf - buffers_.data())];
            size_t count[3] = {buf.rows, 0, 0};
            for (size_t i = 0; i < buf.shape.size(); ++i) count[i + 1] = buf.shape[i];
            if (chars_of(buf)) {
                count[1] = buf.width;
                std::vector<char> rows(buf.texts.size() * buf.width, '\0');
                for (size_t i = 0; i < buf.texts.size(); ++i)
                    std::memcpy(rows.data() + i * buf.width, buf.texts[i].data(), buf.texts[i].size());
                check(nc_put_vara_text(ncid_, varid, start, count, rows.data()), "write", path_);
            } else if (buf.type == Type::Text) {
                std::vector<const char*> p(buf.texts.size());
                for (size_t i = 0; i < p.size(); ++i) p[i] = buf.texts[i].c_str();
                check(nc_put_vara_string(ncid_, varid, start, count, p.data()), "write", path_);
            } else {
                check(nc_put_vara(ncid_, varid, start, count, buf.bytes.data()), "write", path_);
            }
            buf.clear();
        }
        size_t count = bufRows_;
        check(nc_put_vara_double(ncid_, timeVar_, start, &count, timeBuf_.data()), "write time", path_);
        fileRows_ += bufRows_;
        bufRows_ = 0;
        timeBuf_.clear();
    }

    void close() {
        flush();
        leave_define();
        // What does not fit on the disk shows here, while the file can still
        // be let go of safely (see give_up).
        if (!classic_) {
            const int synced = nc_sync(ncid_);
            if (synced != NC_NOERR) {
                flushFailed_ = true;
                give_up();
                check(synced, "write", path_);
            }
        }
        const int status = nc_close(ncid_);
        ncid_ = -1;
        // netCDF-C lets go of the file however its close went.
        if (status != NC_NOERR && !classic_) gHdf5CloseFailed = true;
        check(status, "close", path_);
    }

private:
    // Lets go of a file whose changes are not all written; its writer gives
    // it up. HDF5 (1.10) does not survive a close that fails for want of
    // room: it frees the file but keeps it in its table, and crashes on it
    // later. So a NetCDF-4 file is emptied first, and HDF5's last writes find
    // the room its bytes took.
    //
    // Once HDF5 (1.10) has failed a flush of a NetCDF-4 file (nc_enddef and
    // nc_sync flush; compressed data leave the room to run out there), its
    // close fails too and netCDF-C crashes reporting the objects left
    // open. Such a file is emptied and left open, as one that failed to
    // close: the program ends without HDF5's handler.
    void give_up() {
        if (!classic_) {
            std::error_code ec;
            fs::resize_file(path_, 0, ec);
            if (flushFailed_) {
                gHdf5CloseFailed = true;
                ncid_ = -1;
                return;
            }
        }
        if (nc_abort(ncid_) != NC_NOERR && !classic_) gHdf5CloseFailed = true;
        ncid_ = -1;
    }



    std::string path_;
    Product product_;
    bool classic_;
    bool flushFailed_ = false;
    int ncid_ = -1;
    bool defining_ = false;
    int timeDim_ = -1, timeVar_ = -1;
    size_t fileRows_ = 0;
    size_t bufRows_ = 0;
    std::vector<double> timeBuf_;
    std::vector<int> varids_, dimids_;
    std::vector<size_t> axisLen_;
    std::vector<Buffer> buffers_;

    static bool chars_of(const Buffer& buf) { return buf.type == Type::Text && buf.width != kStrings; }

    // Parts are cut so that every text fits its file; one that does not
    // anyway is an error rather than a text cut short.
    void fits_width(const VarSpec& v, const Buffer& buf, const std::string& text) const {
        if (chars_of(buf) && text.size() > buf.width)
            throw CfError(fmt::format("{}: {}: a text of {} bytes is wider than the file's {}", path_, v.name,
                                      text.size(), buf.width));
    }

    void redef() {
        if (defining_) return;
        check(nc_redef(ncid_), "redefine", path_);
        defining_ = true;
    }
    void leave_define() {
        if (!defining_) return;
        const int status = nc_enddef(ncid_);
        flushFailed_ |= status != NC_NOERR;
        check(status, "end definitions", path_);
        defining_ = false;
    }

    // NetCDF-4 only: the classic formats have no compression.
    void compress(int varid) {
        check(nc_def_var_deflate(ncid_, varid, 1, 1, kDeflateLevel), "compress variable", path_);
    }

    void put_text(int varid, const char* name, const char* value) {
        if (!value || !*value) return;
        check(nc_put_att_text(ncid_, varid, name, std::strlen(value), value), name, path_);
    }

    void define_globals(const CfAttributes& a) {
        put_text(NC_GLOBAL, "Conventions", "CF-1.8");
        put_text(NC_GLOBAL, "title", a.title.c_str());
        put_text(NC_GLOBAL, "institution", a.institution.c_str());
        put_text(NC_GLOBAL, "source", a.source.c_str());
        put_text(NC_GLOBAL, "history", fmt::format("{} created by {}", now_text(), a.program).c_str());
        put_text(NC_GLOBAL, "product", kProductNames[int(product_)]);
        check(nc_def_dim(ncid_, "time", NC_UNLIMITED, &timeDim_), "define time", path_);
        check(nc_def_var(ncid_, "time", NC_DOUBLE, 1, &timeDim_, &timeVar_), "define time", path_);
        size_t chunk = kChunkBytes / sizeof(double);
        if (!classic_) {
            check(nc_def_var_chunking(ncid_, timeVar_, NC_CHUNKED, &chunk), "chunk time", path_);
            compress(timeVar_);
        }
        put_text(timeVar_, "standard_name", "time");
        put_text(timeVar_, "long_name", "Sample time");
        put_text(timeVar_, "units", kTimeUnits);
        put_text(timeVar_, "calendar", "standard");
        put_text(timeVar_, "axis", "T");
    }

    // "Elevation" of the BRT block in a file of many blocks is
    // "Elevation (BRT block)".
    static std::string long_name(const KindSpec& k, const std::string& n, const char* label) {
        std::string sfx = "_";
        for (const char* c = k.kind; *c; ++c) sfx += char(std::tolower(static_cast<unsigned char>(*c)));
        const bool suffixed = n.size() > sfx.size() && n.compare(n.size() - sfx.size(), sfx.size(), sfx) == 0;
        return suffixed ? fmt::format("{} ({} block)", label, k.kind) : std::string(label);
    }

    bool axes_defined(const KindSpec& k, const VarSpec& v) const {
        for (int a : {v.axis0, v.axis1})
            if (a >= 0 && dimids_[size_t(k.axes[size_t(a)].id)] < 0) return false;
        return true;
    }

    // The variable's rows in memory: its type and the lengths of its axes.
    Buffer& init_buffer(const KindSpec& k, const VarSpec& v, size_t width) {
        Buffer& buf = buffers_[size_t(v.id)];
        buf = Buffer{};
        buf.type = v.type;
        buf.width = width;
        for (int a : {v.axis0, v.axis1}) {
            if (a < 0) continue;
            const size_t len = axisLen_[size_t(k.axes[size_t(a)].id)];
            buf.shape.push_back(len);
            buf.rowElems *= len;
        }
        return buf;
    }

    void define_var(const KindSpec& k, const VarSpec& v, size_t width) {
        redef();
        int dims[3] = {timeDim_, -1, -1};
        int ndims = 1;
        const bool chars = v.type == Type::Text;
        const Buffer& buf = init_buffer(k, v, chars ? width : 0);
        size_t chunk[3] = {0, 0, 0};
        for (int a : {v.axis0, v.axis1}) {
            if (a < 0) continue;
            const int id = k.axes[size_t(a)].id;
            dims[ndims] = dimids_[size_t(id)];
            chunk[ndims] = axisLen_[size_t(id)];
            ++ndims;
        }
        if (chars) {
            check(nc_def_dim(ncid_, (v.name + "_strlen").c_str(), width, &dims[ndims]), "define dimension", path_);
            chunk[ndims++] = width;
        }
        int& varid = varids_[size_t(v.id)];
        check(nc_def_var(ncid_, v.name.c_str(), nc_type_of(v.type), ndims, dims, &varid), "define variable", path_);
        if (!classic_) {
            const size_t rowBytes = std::max<size_t>(1, buf.rowElems * (chars ? width : size_of(v.type)));
            chunk[0] = std::clamp<size_t>(kChunkBytes / rowBytes, 1, kMaxChunkRows);
            check(nc_def_var_chunking(ncid_, varid, NC_CHUNKED, chunk), "chunk variable", path_);
            compress(varid);
        }
        if (v.type != Type::Text)
            check(nc_def_var_fill(ncid_, varid, NC_FILL, kFill.of(v.type)), "fill value", path_);
        // How readers (xarray, netCDF4-python) learn that the characters are UTF-8.
        if (chars) put_text(varid, "_Encoding", "utf-8");
        put_text(varid, "standard_name", v.standardName);
        put_text(varid, "long_name", long_name(k, v.name, v.q->label).c_str());
        if (v.type == Type::Time) {
            put_text(varid, "units", kTimeUnits);
            put_text(varid, "calendar", "standard");
        } else {
            put_text(varid, "units", v.units ? v.units : v.q->unit);
        }
        if (v.flags) {
            check(nc_put_att_short(ncid_, varid, v.flags->attribute, NC_SHORT, v.flags->values.size(),
                                   v.flags->values.data()),
                  v.flags->attribute, path_);
            put_text(varid, "flag_meanings", v.flags->meanings);
        }
        put_text(varid, "comment", v.comment);
    }

    // One scalar as the variable's type into dst; false when there is no
    // value to write (a time the server does not have).
    static bool scalar_value(const VarSpec& v, const DecodedField& f, void* dst) {
        switch (v.type) {
        case Type::Float: *static_cast<float*>(dst) = float(f.number); return true;
        case Type::Short: *static_cast<short*>(dst) = short(f.number); return true;
        case Type::Int: *static_cast<int*>(dst) = int(f.number); return true;
        case Type::Int64: *static_cast<long long*>(dst) = (long long)(f.number); return true;
        case Type::Time:
            if (f.time <= 0) return false;
            *static_cast<double*>(dst) = double(int64_t(f.time) + kEpoch2001);
            return true;
        case Type::Text: return false;
        }
        return false;
    }

    size_t axis_len(const VarSpec& v, int which) const {
        const Buffer& buf = buffers_[size_t(v.id)];
        return size_t(which) < buf.shape.size() ? buf.shape[size_t(which)] : 0;
    }

    void put_buffered(const VarSpec& v, size_t slot, const DecodedField& f, const DecodedBlock& b) {
        Buffer& buf = buffers_[size_t(v.id)];
        if (v.type == Type::Text) {
            fits_width(v, buf, f.text);
            buf.reserve_rows(slot + 1);
            buf.texts[slot] = f.text;
            return;
        }
        const size_t es = size_of(v.type);
        switch (v.shape) {
        case Shape::Scalar: {
            unsigned char tmp[8];
            if (!scalar_value(v, f, tmp)) return;
            buf.reserve_rows(slot + 1);
            std::memcpy(buf.bytes.data() + slot * es, tmp, es);
            return;
        }
        case Shape::List: {
            buf.reserve_rows(slot + 1);
            const size_t n = std::min(f.values.size(), buf.rowElems);
            std::memcpy(buf.bytes.data() + slot * buf.rowElems * es, f.values.data(), n * es);
            return;
        }
        case Shape::Matrix: {
            buf.reserve_rows(slot + 1);
            const size_t rowsOf = axis_len(v, 0), cols = axis_len(v, 1);
            for (const DecodedField* r : b.rows(v.q->name)) {
                if (r->row < 0 || size_t(r->row) >= rowsOf) continue;
                const size_t n = std::min(r->values.size(), cols);
                std::memcpy(buf.bytes.data() + (slot * buf.rowElems + size_t(r->row) * cols) * es, r->values.data(),
                            n * es);
            }
            return;
        }
        }
    }

    void put_direct(const VarSpec& v, int varid, size_t row, const DecodedField& f, const DecodedBlock& b) {
        leave_define();
        size_t start[3] = {row, 0, 0};
        size_t count[3] = {1, 1, 1};
        if (chars_of(buffers_[size_t(v.id)])) {
            const Buffer& buf = buffers_[size_t(v.id)];
            fits_width(v, buf, f.text);
            std::vector<char> padded(buf.width, '\0');
            std::memcpy(padded.data(), f.text.data(), f.text.size());
            count[1] = buf.width;
            check(nc_put_vara_text(ncid_, varid, start, count, padded.data()), "write", path_);
            return;
        }
        if (v.type == Type::Text) {
            const char* p = f.text.c_str();
            check(nc_put_vara_string(ncid_, varid, start, count, &p), "write", path_);
            return;
        }
        switch (v.shape) {
        case Shape::Scalar: {
            unsigned char tmp[8];
            if (scalar_value(v, f, tmp)) check(nc_put_vara(ncid_, varid, start, count, tmp), "write", path_);
            return;
        }
        case Shape::List:
            count[1] = std::min(f.values.size(), axis_len(v, 0));
            if (count[1] > 0) check(nc_put_vara_float(ncid_, varid, start, count, f.values.data()), "write", path_);
            return;
        case Shape::Matrix:
            for (const DecodedField* r : b.rows(v.q->name)) {
                if (r->row < 0 || size_t(r->row) >= axis_len(v, 0)) continue;
                start[1] = size_t(r->row);
                count[2] = std::min(r->values.size(), axis_len(v, 1));
                if (count[2] > 0)
                    check(nc_put_vara_float(ncid_, varid, start, count, r->values.data()), "write", path_);
            }
            return;
        }
    }
};

// ---- What the writer knows of each file ----

struct Placement {
    const KindSpec* kind;
    size_t row;
    const DecodedBlock* block;
};

struct Pending {
    const KindSpec* kind;
    size_t row;
    DecodedBlock block;
};

struct Part {
    int number = 1;
    PublishedFile file;
    bool spareValid = false;       // the spare is the published file without `pending`
    bool ahead = false;            // ... or with `pending`: its publish was refused
    std::vector<Pending> pending;  // live: the rows the spare lacks (or has beyond the published file)
    std::unique_ptr<NcFile> open;  // keepOpen: the spare, being written
    bool closed = false;  // no longer written: its state no longer says what path holds

    bool classic = false;          // its format: CDF5, else NetCDF-4
    std::vector<size_t> widths;    // by variable id, the width of a text (kStrings: any); 0: none yet
    std::vector<AxisValues> axes;  // by axis id; n == 0: not in this part
    std::unordered_map<int32_t, size_t> rowOf;
    std::vector<uint32_t> kindsAt;  // by row: bit per kind
    int32_t lastTime = 0;

    Part(int n, const std::string& dir, const std::string& name, bool sync) : number(n), file(dir, name, sync) {}

    const std::string& path() const { return file.path(); }
    size_t rows() const { return kindsAt.size(); }
};

struct Day {
    Product product;
    int64_t day;
    std::string stem;
    std::vector<std::unique_ptr<Part>> parts;  // in number order; back() takes new rows
    std::unordered_map<int32_t, uint32_t> written;  // sample time: kinds any part holds
};

} // namespace

struct CfWriter::Impl {
    std::string dir;
    CfAttributes attrs;
    CfOptions options;
    std::map<std::pair<int, int64_t>, std::unique_ptr<Day>> days;

    Impl(std::string d, CfAttributes a, CfOptions o) : dir(dir_with_slash(std::move(d))), attrs(std::move(a)), options(o) {}

    std::unique_ptr<Part> new_part(const Day& d, int number) {
        auto p = std::make_unique<Part>(number, dir, part_name(d.stem, number), options.syncToDisk);
        p->classic = options.format == CfFormat::Cdf5;
        p->widths.assign(size_t(registry().varCount), 0);
        p->axes.resize(size_t(registry().axisCount));
        return p;
    }

    // Reads what a published file holds: its coordinates and which kinds
    // each row has. Throws when it does not open or read.
    void index(const Day& d, Part& p) {
        int nc = -1;
        check(nc_open(p.path().c_str(), NC_NOWRITE, &nc), "open", p.path());
        struct Closer {
            int id;
            ~Closer() { nc_close(id); }
        } closer{nc};
        p.classic = is_classic(nc);
        int dim = -1, var = -1;
        size_t rows = 0;
        check(nc_inq_dimid(nc, "time", &dim), "no time dimension", p.path());
        check(nc_inq_varid(nc, "time", &var), "no time variable", p.path());
        check(nc_inq_dimlen(nc, dim, &rows), "time length", p.path());
        std::vector<double> times(rows);
        if (rows) check(nc_get_var_double(nc, var, times.data()), "read time", p.path());
        p.kindsAt.assign(rows, 0);
        std::vector<double> marks(rows);
        for (const KindSpec& k : registry().kinds) {
            if (k.product != d.product) continue;
            if (nc_inq_varid(nc, k.vars[0].name.c_str(), &var) != NC_NOERR) continue;
            double fill = 0;
            check(nc_get_att_double(nc, var, "_FillValue", &fill), "read _FillValue", p.path());
            if (rows) check(nc_get_var_double(nc, var, marks.data()), "read", p.path());
            for (size_t r = 0; r < rows; ++r)
                if (marks[r] != fill) p.kindsAt[r] |= 1u << k.bit;
            for (const VarSpec& v : k.vars)
                if (v.type == Type::Text && nc_inq_varid(nc, v.name.c_str(), &var) == NC_NOERR)
                    p.widths[size_t(v.id)] = text_width_in(nc, var);
            for (const AxisSpec& a : k.axes) {
                if (nc_inq_dimid(nc, a.dim.c_str(), &dim) != NC_NOERR) continue;
                AxisValues& ax = p.axes[size_t(a.id)];
                check(nc_inq_dimlen(nc, dim, &ax.n), "dimension length", p.path());
                if (!a.coordinate) continue;
                ax.values.resize(ax.n);
                check(nc_inq_varid(nc, a.dim.c_str(), &var), "no coordinate variable", p.path());
                if (ax.n) check(nc_get_var_float(nc, var, ax.values.data()), "read coordinate", p.path());
            }
        }
        for (size_t r = 0; r < rows; ++r) {
            if (!(std::fabs(times[r]) < 1e15)) continue;  // a row that never got its time
            const int32_t t = int32_t(std::llround(times[r]) - kEpoch2001);
            p.lastTime = p.rowOf.empty() ? t : std::max(p.lastTime, t);
            p.rowOf[t] = r;
        }
    }

    // The day's files as they are on disk: leftovers of a killed writer
    // removed, damaged files moved aside, the rest indexed.
    Day& load(Product product, int64_t day, CfResult& res) {
        const auto key = std::make_pair(int(product), day);
        auto it = days.find(key);
        if (it != days.end()) return *it->second;

        auto d = std::make_unique<Day>();
        d->product = product;
        d->day = day;
        d->stem = day_text(day) + "_" + kProductNames[int(product)];
        const std::vector<int> numbers = take_over_parts(dir, d->stem);
        for (int n : numbers) {
            std::unique_ptr<Part> p = new_part(*d, n);
            try {
                index(*d, *p);
            } catch (const CfError& e) {
                const std::string aside = PublishedFile::move_aside(p->path());
                res.damaged.push_back(aside);
                res.add_error(fmt::format("{} did not open ({}); moved to {}", p->path(), e.what(), aside));
                continue;
            }
            p->file.adopt();
            for (const auto& [t, r] : p->rowOf) d->written[t] |= p->kindsAt[r];
            d->parts.push_back(std::move(p));
        }
        Day& out = *d;
        days.emplace(key, std::move(d));
        return out;
    }

    // Whether a block may go to the part: its coordinates are those of the
    // part (or new to it), its texts fit the part's widths, and it is not
    // older than the part's last row unless it fills in a row already there
    // (time stays strictly increasing in every file).
    static bool fits(const Part& p, const KindSpec& k, const DecodedBlock& b, const std::vector<AxisValues>& axes) {
        const int32_t t = b.sampleTime;
        if (p.rows() && t < p.lastTime && !p.rowOf.count(t)) return false;
        for (size_t i = 0; i < k.axes.size(); ++i) {
            const AxisValues& have = p.axes[size_t(k.axes[i].id)];
            if (have.n && axes[i].n && !have.same(axes[i])) return false;
        }
        for (const VarSpec& v : k.vars) {
            const size_t width = p.widths[size_t(v.id)];
            if (v.type == Type::Text && width && text_bytes(b, v) > width) return false;
        }
        return true;
    }

    void start_part(Day& d) {
        const int number = d.parts.empty() ? 1 : d.parts.back()->number + 1;
        d.parts.push_back(new_part(d, number));
    }

    void apply(NcFile& f, const Part& p, const KindSpec& k, size_t row, const DecodedBlock& b) {
        if (!f.complete(k)) f.define(k, axes_of(k, b), p.widths);
        f.put(k, row, b, double(int64_t(b.sampleTime) + kEpoch2001));
    }

    // Opens the spare for writing; a copy that is locked by a reader or
    // does not open is replaced by a fresh copy of the published file.
    std::unique_ptr<NcFile> open_spare(Day& d, Part& p) {
        if (!p.spareValid || p.file.spare_in_use()) {
            p.file.refresh_spare();
            p.pending.clear();
            p.spareValid = true;
        }
        try {
            return std::make_unique<NcFile>(p.file.spare(), d.product, nullptr);
        } catch (const CfError&) {
            p.file.refresh_spare();
            p.pending.clear();
            return std::make_unique<NcFile>(p.file.spare(), d.product, nullptr);
        }
    }

    // Live: the spare brought level, the new rows added, closed, published.
    // A spare whose publish was refused already holds more than the
    // published file: it takes the new rows as it is.
    void write_live(Day& d, Part& p, const std::vector<Placement>& placements) {
        if (p.closed) throw CfError(p.path() + ": written after it was closed");
        const bool creating = !p.file.published();
        // What the other copy lacks afterwards, or holds beyond path.
        const auto carry = [&] {
            if (!p.ahead) p.pending.clear();
            for (const Placement& q : placements) p.pending.push_back({q.kind, q.row, *q.block});
        };
        try {
            std::unique_ptr<NcFile> f;
            if (creating) {
                p.file.discard_spare();
                f = std::make_unique<NcFile>(p.file.spare(), d.product, &attrs, p.classic);
            } else if (p.ahead) {
                f = std::make_unique<NcFile>(p.file.spare(), d.product, nullptr);
            } else {
                f = open_spare(d, p);
                for (const Pending& q : p.pending) apply(*f, p, *q.kind, q.row, q.block);
            }
            for (const Placement& q : placements) apply(*f, p, *q.kind, q.row, *q.block);
            f->close();
            p.file.publish();
        } catch (const PublishTargetInUse& e) {
            if (creating) {
                discard_spare(p);
                throw CfError(e.what());
            }
            carry();
            p.ahead = p.spareValid = true;
            throw;
        } catch (...) {
            discard_spare(p);
            throw;
        }
        carry();
        p.ahead = false;
        p.spareValid = !creating;
        if (creating) p.pending.clear();
    }

    void discard_spare(Part& p) {
        p.file.discard_spare();
        p.spareValid = p.ahead = false;
        p.pending.clear();
    }

    // keepOpen: rows go to the open working copy, in batches.
    void write_kept(Day& d, Part& p, const std::vector<Placement>& placements) {
        if (p.closed) throw CfError(p.path() + ": written after it was closed");
        if (!p.open) {
            if (!p.file.published()) {
                p.file.discard_spare();
                p.open = std::make_unique<NcFile>(p.file.spare(), d.product, &attrs, p.classic);
            } else {
                p.open = open_spare(d, p);
            }
        }
        for (const Placement& q : placements) apply(*p.open, p, *q.kind, q.row, *q.block);
        if (p.open->buffered_rows() >= kBatchRows) p.open->flush();
    }

    // A part no longer written: what keepOpen held published, the hidden
    // copies removed (the published name keeps its file).
    void close_part(Part& p, bool keep) {
        std::string error;
        if (p.open) {
            try {
                if (keep) {
                    p.open->close();
                    p.file.publish();
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
            p.open.reset();
        } else if (p.ahead && keep) {
            // The last chance for rows whose publish was refused.
            try {
                p.file.publish();
            } catch (const std::exception& e) {
                error = fmt::format("{}; its rows since it was last published are in the archive only", e.what());
            }
        }
        p.file.drop_copies();
        p.closed = true;
        p.spareValid = p.ahead = false;
        p.pending.clear();
        if (!error.empty()) throw CfError(error);
    }

    const std::function<void(Part&, bool)> closer = [this](Part& p, bool keep) { close_part(p, keep); };

    void drop_day(std::pair<int, int64_t> key, const Part* failed, CfResult& res) {
        rec::drop_day(days, key, failed, res, closer);
    }

    bool writeFailed = false;  // the last attempt failed writing, not reading the day

    CfResult append(const DecodedReply& reply) {
        CfResult res = attempt(reply);
        if (res.outcome != CfResult::Failed || !writeFailed || options.keepOpen) return res;
        // Live: everything the writer knew is published, so its state can be
        // read again from the files. That mends a state gone stale (a
        // rebuild swapped the day's files in) or a copy gone bad; a full
        // disk fails again.
        CfResult again = attempt(reply);
        again.damaged.insert(again.damaged.begin(), res.damaged.begin(), res.damaged.end());
        for (const std::string& f : res.files)
            if (std::find(again.files.begin(), again.files.end(), f) == again.files.end()) again.files.push_back(f);
        if (again.outcome == CfResult::Failed)
            again.error = res.error + "; tried again: " + again.error;
        else if (again.outcome == CfResult::Duplicate && !res.files.empty())
            again.outcome = CfResult::Written;
        return again;
    }

    CfResult attempt(const DecodedReply& reply) {
        CfResult res;
        writeFailed = false;
        // A reply that stopped short: the block it stopped in is left out,
        // those the walk read whole are kept.
        std::vector<std::pair<const KindSpec*, const DecodedBlock*>> blocks;
        for (const DecodedBlock& b : reply.blocks) {
            if (!reply.whole && !b.whole) continue;
            const KindSpec* k = registry().find(b.kind);
            if (!k || !field_of(b, k->vars[0])) continue;
            // No sample time, no day to go to: such a block stays in the archive.
            if (b.sampleTime == 0) {
                ++res.untimed;
                continue;
            }
            blocks.push_back({k, &b});
        }
        if (blocks.empty()) return res;
        // Oldest first, so that blocks of one reply never make each other
        // look like a step back in time.
        std::stable_sort(blocks.begin(), blocks.end(),
                         [](const auto& a, const auto& b) { return a.second->sampleTime < b.second->sampleTime; });

        struct Item {
            const KindSpec* kind;
            const DecodedBlock* block;
            Day* day;
            std::vector<AxisValues> axes;
        };
        struct Group {
            std::pair<int, int64_t> key;
            Part* part;
            std::vector<Placement> placements;
        };
        std::vector<Group> groups;
        try {
            std::vector<Item> items;
            for (const auto& [k, b] : blocks) {
                Day& d = load(k->product, day_of(b->sampleTime), res);
                uint32_t& seen = d.written[b->sampleTime];
                if (seen & (1u << k->bit)) continue;
                seen |= 1u << k->bit;
                items.push_back({k, b, &d, axes_of(*k, *b)});
            }
            // The blocks of one reply for one file stay together: when one
            // of them needs a new part, they all go to it.
            for (const Item& it : items) {
                Day& d = *it.day;
                if (std::any_of(groups.begin(), groups.end(), [&](const Group& g) {
                        return g.key == std::make_pair(int(d.product), d.day);
                    }))
                    continue;
                const bool all = !d.parts.empty() && std::all_of(items.begin(), items.end(), [&](const Item& x) {
                    return x.day != &d || fits(*d.parts.back(), *x.kind, *x.block, x.axes);
                });
                if (!all) start_part(d);
                groups.push_back(Group{std::make_pair(int(d.product), d.day), d.parts.back().get(), {}});
            }
            for (const Item& it : items) {
                Day& d = *it.day;
                const KindSpec& k = *it.kind;
                const int32_t t = it.block->sampleTime;
                const uint32_t bit = 1u << k.bit;
                if (!fits(*d.parts.back(), k, *it.block, it.axes)) start_part(d);  // two blocks of one reply disagree
                Part& p = *d.parts.back();
                for (size_t i = 0; i < k.axes.size(); ++i)
                    if (it.axes[i].n && !p.axes[size_t(k.axes[i].id)].n) p.axes[size_t(k.axes[i].id)] = it.axes[i];
                for (const VarSpec& v : k.vars)
                    if (v.type == Type::Text && !p.widths[size_t(v.id)] && field_of(*it.block, v))
                        p.widths[size_t(v.id)] = text_width(text_bytes(*it.block, v));
                size_t row;
                auto r = p.rowOf.find(t);
                if (r != p.rowOf.end() && !(p.kindsAt[r->second] & bit)) {
                    row = r->second;
                } else {
                    row = p.rows();
                    p.rowOf[t] = row;
                    p.kindsAt.push_back(0);
                    p.lastTime = t;
                }
                p.kindsAt[row] |= bit;
                const auto key = std::make_pair(int(k.product), d.day);
                auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.part == &p; });
                if (g == groups.end()) g = groups.insert(groups.end(), Group{key, &p, {}});
                g->placements.push_back({&k, row, it.block});
            }
            groups.erase(std::remove_if(groups.begin(), groups.end(),
                                        [](const Group& g) { return g.placements.empty(); }),
                         groups.end());
        } catch (const std::exception& e) {
            // The index may hold rows that were never written: read it again next time.
            for (const auto& [k, b] : blocks) drop_day({int(k->product), day_of(b->sampleTime)}, nullptr, res);
            res.outcome = CfResult::Failed;
            res.add_error(e.what());
            return res;
        }
        if (groups.empty()) {
            res.outcome = CfResult::Duplicate;
            return res;
        }

        res.outcome = CfResult::Written;
        for (size_t i = 0; i < groups.size(); ++i) {
            Group& g = groups[i];
            Day& d = *days.at(g.key);
            try {
                if (options.keepOpen)
                    write_kept(d, *g.part, g.placements);
                else
                    write_live(d, *g.part, g.placements);
                if (std::find(res.files.begin(), res.files.end(), g.part->path()) == res.files.end())
                    res.files.push_back(g.part->path());
            } catch (const PublishTargetInUse& e) {
                // Nothing lost and the state still right: the other files go on.
                res.outcome = CfResult::Failed;
                res.add_error(fmt::format("{}; its new rows wait in a hidden copy for the next append", e.what()));
            } catch (const std::exception& e) {
                res.outcome = CfResult::Failed;
                writeFailed = true;
                res.add_error(e.what());
                // What the files hold is known again only by reading them.
                for (size_t j = i; j < groups.size(); ++j) drop_day(groups[j].key, j == i ? g.part : nullptr, res);
                return res;
            }
        }
        retire(res);
        return res;
    }

    void retire(CfResult& res) { retire_days(days, res, closer); }

    CfResult finish() { return finish_days(days, closer); }
};

CfFormat best_cf_format() {
    // The NetCDF-4 format is HDF5's: a library with the NetCDF-4 interface
    // but no HDF5 (as cross-built for Windows) writes the classic formats.
    return NC_HAS_NC4 && NC_HAS_HDF5 ? CfFormat::NetCdf4 : CfFormat::Cdf5;
}

CfWriter::CfWriter(std::string outDir, CfAttributes attributes)
    : CfWriter(std::move(outDir), std::move(attributes), CfOptions{}) {}

CfWriter::CfWriter(std::string outDir, CfAttributes attributes, CfOptions options)
    : impl_(new Impl(std::move(outDir), std::move(attributes), options)) {}

CfWriter::~CfWriter() {
    impl_->finish();
    delete impl_;
}

CfResult CfWriter::append(const DecodedReply& reply) { return impl_->append(reply); }

CfResult CfWriter::finish() { return impl_->finish(); }

bool CfWriter::close_failed() { return gHdf5CloseFailed; }

std::vector<std::string> CfWriter::day_files(const std::string& outDir, int32_t sampleTime) {
    const std::string day = day_text(day_of(sampleTime));
    std::vector<std::string> stems;
    for (const char* product : kProductNames) stems.push_back(day + "_" + product);
    return part_files(outDir, stems);
}

} // namespace rdc::rec
