#pragma once
// The native layout as a table: per block kind, its product (the file it
// goes to), its axes and its variables with their names, units, types and
// CF attributes. The writer (record/cf_writer.h, record/native_file.h)
// walks it; nothing here knows netCDF.
#include <cstddef>
#include <string>
#include <vector>

#include "core/decode/model.h"
#include "core/record/layout_table.h"

namespace rdc::rec::native {

// Float, Short, Int and Int64 hold numbers; Text a row of characters;
// Double a time the server gives (seconds since 1970 in the file).
using layout::Flags;
using layout::Type;

constexpr const char* kTimeUnits = "seconds since 1970-01-01 00:00:00 UTC";

enum class Product { Lev1, Lev2, Hkd, Met, Status };
constexpr int kProductCount = 5;
// As in the file names: YYYYMMDD_lev1.nc, ...
constexpr const char* kProductNames[kProductCount] = {"lev1", "lev2", "hkd", "met", "status"};

enum class Shape { Scalar, List, Matrix };

struct Axis {
    std::string dim;
    const Quantity* coordinate;  // nullptr: numbered only, the length of the lists on it
    const char* standardName;
    int id = -1;  // index over all kinds
};

struct Var {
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

    Var& std_name(const char* s) { return standardName = s, *this; }
    Var& unit(const char* s) { return units = s, *this; }
    Var& flag(const Flags& f) { return flags = &f, *this; }
    Var& note(const char* s) { return comment = s, *this; }
    bool is_time() const { return type == Type::Double; }
};

struct Kind {
    const char* block;  // the decoded block kind
    Product product;
    std::vector<Axis> axes;
    // The first is a scalar every block of the kind carries: where it is not
    // _FillValue, the row holds that kind (read back when a file is reopened).
    std::vector<Var> vars;
    int bit = 0;  // within its product
};

struct Table {
    std::vector<Kind> kinds;
    int varCount = 0;
    int axisCount = 0;

    const Kind* find(const std::string& block) const;
};

const Table& table();

// ---- A block's values as the table reads them ----

// The values of one axis a block gives.
struct AxisValues {
    size_t n = 0;
    std::vector<float> values;  // coordinate axes; empty for numbered ones

    bool same(const AxisValues& o) const;
};

// The block's field for the variable, where it is of the variable's shape.
const DecodedField* field_of(const DecodedBlock& b, const Var& v);

// The block's value for each axis of its kind; n == 0 where the block has
// none (its lists on that axis are then not written).
std::vector<AxisValues> axes_of(const Kind& k, const DecodedBlock& b);

// The width of a text variable that takes a text of `bytes`: a power of
// two, so that texts growing a little do not each start a part.
size_t text_width(size_t bytes);

// The bytes of a block's text for the variable; 0 when it has none.
size_t text_bytes(const DecodedBlock& b, const Var& v);

// "Elevation" of the BRT block in a file of many blocks is
// "Elevation (BRT block)".
std::string long_name(const Kind& k, const std::string& name, const char* label);

}  // namespace rdc::rec::native
