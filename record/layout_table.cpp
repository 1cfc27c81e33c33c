/*
 * Looks up products, variables, dimensions and block kinds in the layout table, and pulls one
 * source's values out of a decoded block. Each find walks its list in order and returns the first
 * match, or null. source_values uses field_in to locate each quantity and applies the source's
 * optional conversion. It returns an empty vector when the block is not the source's kind or holds
 * nothing usable.
 */
#include "record/layout_table.h"

#include <cmath>
#include <cstring>

namespace rdc::rec::layout {

const VarSpec* ProductSpec::find(const std::string& var) const {
    for (const VarSpec& v : vars)
        if (v.name == var) return &v;
    return nullptr;
}

const DimSpec* ProductSpec::dim(const std::string& name) const {
    for (const DimSpec& d : dims)
        if (d.name == name) return &d;
    return nullptr;
}

bool ProductSpec::takes(const std::string& blockKind) const {
    for (const char* b : blocks)
        if (blockKind == b) return true;
    return false;
}

const ProductSpec* Table::find(const std::string& product) const {
    for (const ProductSpec& p : products)
        if (product == p.id) return &p;
    return nullptr;
}

// A field whose quantity name matches comes first; the block's own lookup by name is the fallback.
const DecodedField* field_in(const DecodedBlock& b, const Quantity& q) {
    for (const DecodedField& f : b.fields)
        if (f.q.name == q.name) return &f;
    return b.find(q.name);
}

std::vector<double> source_values(const Source& s, const DecodedBlock& b) {
    std::vector<double> out;
    if (!s.block || b.kind != s.block) return out;
    const auto convert = [&](double v) { return s.conversion ? s.conversion->apply(v) : v; };
    // A single-quantity field gives one number, or every element of a whole array (row < 0). An
    // array field with a row set gives nothing.
    if (s.kind == Source::Field && s.quantities.size() == 1) {
        const DecodedField* f = field_in(b, *s.quantities[0]);
        if (!f) return out;
        if (f->kind == DecodedField::Number) {
            out.push_back(convert(f->number));
        } else if (f->kind == DecodedField::Values && f->row < 0) {
            out.reserve(f->values.size());
            // float to double first: the conversion works on the value as sent.
            for (float v : f->values) out.push_back(convert(double(v)));
        }
        return out;
    }
    if (s.kind == Source::Fields) {
        bool any = false;
        for (const Quantity* q : s.quantities) {
            const DecodedField* f = field_in(b, *q);
            const bool number = f && f->kind == DecodedField::Number;
            any = any || number;
            // Absent or non-numeric quantities keep their slot as NaN. For example, three
            // quantities with only the second present give {NaN, v, NaN}, and none present gives
            // an empty vector.
            out.push_back(number ? convert(f->number) : std::nan(""));
        }
        if (!any) out.clear();
    }
    return out;
}

} // namespace rdc::rec::layout
