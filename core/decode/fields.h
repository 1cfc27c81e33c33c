#pragma once
// The typed side of a decoder's walk. As a decoder adds the text lines of a
// reply it also reports what they show, field by field, to a FieldVisitor:
// plots, tables and files take their values from there, from the same walk
// over the same bytes, never from the text.
#include <cstdint>
#include <string>

#include "core/decode/f32_view.h"

namespace rdc {

// What a value is: `name` identifies it in tables and files (a CSV header,
// a JSON key), `label` names it on a plot axis, `unit` is its unit in the
// UDUNITS spelling ("K", "GHz", "g m-2"); empty for counts, flags and texts.
struct Quantity {
    const char* name;
    const char* label;
    const char* unit;
};

class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    // A reply begins, with the title its listing starts with.
    virtual void reply(uint8_t /*code*/, const char* /*title*/) {}
    // A block begins: its kind ("BRT", "TPC", ...; "HKD", "MET", "STATUS",
    // "CONTROL" for the replies made of one record) and its sample time
    // (seconds since 2001-01-01 00:00:00 UTC; 0 when the block has none).
    virtual void block(const char* /*kind*/, int32_t /*sampleTime*/) {}
    // The block begun last ended: the walk read all of it. A reply cut short
    // reports no end for the block it stopped in.
    virtual void block_end() {}
    virtual void number(const Quantity& /*q*/, double /*value*/) {}
    virtual void text(const Quantity& /*q*/, const std::string& /*utf8*/) {}
    // A time within a block (seconds since 2001-01-01 00:00:00 UTC; 0 or
    // less: the server has none).
    virtual void time(const Quantity& /*q*/, int32_t /*sampleTime*/) {}
    // A list of values. `row` numbers the rows of a matrix in order (the
    // boundary layer scan gives one row of temperatures per frequency); -1
    // for a plain list.
    virtual void values(const Quantity& /*q*/, F32View /*values*/, int32_t /*row*/) {}
};

}  // namespace rdc
