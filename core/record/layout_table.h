#pragma once
// A file layout as a table: per product its dimensions and variables, and
// for each variable where its values come from (a decoded block's field,
// converted to the variable's unit, or a value the writer derives). A
// writer walks such a table; the layouts differ only in their tables.
// Nothing here knows netCDF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/decode/fields.h"
#include "core/decode/model.h"

namespace rdc::rec::layout {

enum class Type { Byte, Short, Int, Int64, Float, Double, Text };

// value * scale + offset, from the decoder's unit to the file's.
struct Conversion {
    const char* from;  // the decoded quantity's unit
    const char* to;    // the variable's unit
    double scale = 1.0;
    double offset = 0.0;

    double apply(double v) const { return v * scale + offset; }
    bool identity() const { return scale == 1.0 && offset == 0.0; }
};

// flag_values (codes) or flag_masks (bits), with their meanings.
struct Flags {
    enum Kind { Values, Masks };
    Kind kind;
    std::vector<int> values;
    const char* meanings;
};

// Where a variable's values come from.
struct Source {
    enum Kind {
        Field,             // one field of the block kind: a number, or a list along the variable's last dimension
        Fields,            // several numbers of the block kind, one per element along the variable's last dimension
        SampleTime,        // the row's time
        TimeBounds,        // the row's time as both bounds: the server gives no integration interval
        StationLatitude,   // the option, else the housekeeping GPS when valid
        StationLongitude,  // likewise
        StationAltitude,   // the option
        Pointing,          // 0 single pointing, 1 scan: the block kind says which
        Receiver,          // of each frequency: 1 below 40 GHz, 2 above
        Index,             // 1, 2, ... along the dimension
        TbQuality,         // the quality bits of each brightness temperature
        QualityStatus,     // the quality checks not run
        RainQuality,       // the block's rain flag as the rain_detected bit
        Height,            // the block's altitudes plus the station altitude
        IrWavelength,      // the infrared channels' wavelengths, from the options
    };
    Kind kind = Field;
    const char* block = nullptr;              // the block kind it reads, where it reads one
    std::vector<const Quantity*> quantities;  // Field: one; Fields: one per element; Height: the altitudes
    const Conversion* conversion = nullptr;   // nullptr: as decoded
};

// A dimension: unlimited time, a fixed length, or as long as a field of a
// block (its coordinate variable, if any, is a variable of the same name).
struct DimDef {
    std::string name;
    enum Length { Unlimited, Fixed, OfField, OfOption } length = Fixed;
    size_t fixed = 0;
    const char* block = nullptr;  // OfField: the block kind and field whose values it has
    const Quantity* quantity = nullptr;
};

struct Attribute {
    const char* name;
    const char* text;
};

struct VarDef {
    std::string name;
    std::vector<std::string> dims;  // the first is time for all but coordinates
    Type type = Type::Float;
    const char* units = nullptr;         // nullptr: none
    const char* standardName = nullptr;  // nullptr: none
    const char* longName = nullptr;
    const Flags* flags = nullptr;
    std::vector<Attribute> attributes;  // further text attributes (bounds, axis, comment, ...)
    Source source;
    bool fill = true;  // a _FillValue (coordinates have none)
};

struct ProductDef {
    const char* id;                   // the product's name in file names
    std::vector<const char*> blocks;  // the block kinds that give its rows
    std::vector<DimDef> dims;
    std::vector<VarDef> vars;

    const VarDef* find(const std::string& var) const;
    const DimDef* dim(const std::string& name) const;
    // Whether a block of that kind gives this product rows.
    bool takes(const std::string& blockKind) const;
};

struct Table {
    std::vector<ProductDef> products;

    const ProductDef* find(const std::string& product) const;
};

// The block's field of that quantity (the decoders report the quantities'
// name pointers, the text is the fallback); nullptr when it has none.
const DecodedField* field_in(const DecodedBlock& b, const Quantity& q);

// A Field or Fields source's values in a block, converted to the
// variable's unit: one number, or one per element of a list, or one per
// quantity of Fields (a quantity the block lacks reads as NaN). Empty when
// the block is not of the source's kind or carries none of it.
std::vector<double> source_values(const Source& s, const DecodedBlock& b);

// The bits of a brightness temperature's quality flag (0 = good). Bits 3,
// 4, 6 and 7 are checks this recorder does not run: the status flag has
// them set.
enum QualityBit : int {
    kMissingTb = 1 << 0,
    kTbBelowThreshold = 1 << 1,
    kTbAboveThreshold = 1 << 2,
    kSpectralConsistency = 1 << 3,
    kReceiverSanity = 1 << 4,
    kRainDetected = 1 << 5,
    kSunMoonInBeam = 1 << 6,
    kTbOffset = 1 << 7,
};
constexpr double kTbLowest = 2.7;     // K: below, colder than space
constexpr double kTbHighest = 330.0;  // K
constexpr int kChecksNotRun = kSpectralConsistency | kReceiverSanity | kSunMoonInBeam | kTbOffset;

// The quality bits of one brightness temperature (NaN: missing) under a
// block's rain flag.
int tb_quality(double tb, bool rain);

// The receiver of a channel: 1 below 40 GHz (the humidity band), 2 above.
int receiver_of(double frequencyGHz);

// What a row's derived values need beyond the block: where the station is
// (NaN where unknown) and the options' infrared wavelengths (m).
struct RowContext {
    double latitude, longitude, altitude;
    std::vector<double> irWavelengths;
};

// One block's share of a product's row: the values of each variable along
// time that the block gives (row-major over the dimensions after time;
// NaN: missing), and the values of each dimension it gives (its
// coordinates, or 1..n where it has none). A list whose length disagrees
// with its dimension is left out and said in `notes`.
struct BlockRow {
    int32_t sampleTime = 0;  // seconds since 2001
    std::vector<std::pair<const VarDef*, std::vector<double>>> values;
    std::vector<std::pair<const DimDef*, std::vector<double>>> dims;
    std::vector<std::string> notes;

    const std::vector<double>* of(const std::string& var) const;
    const std::vector<double>* dim(const std::string& name) const;
};

// The row of a product a block gives; empty (no values) when the product
// takes no rows from that kind of block.
BlockRow block_row(const ProductDef& p, const DecodedBlock& b, const RowContext& ctx);

// A coordinate-like variable's values (no time dimension) from the
// dimensions' values of a row; empty when the row lacks its dimension.
std::vector<double> fixed_values(const VarDef& v, const BlockRow& row);

// Seconds since 1970 of a sample time (seconds since 2001).
double unix_time(int32_t sampleTime);

}  // namespace rdc::rec::layout
