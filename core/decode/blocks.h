#pragma once
// The pieces every reply decoder is built from: separator, date lines,
// block headers, elevation/azimuth lines and value-list lines.
#include <cstdint>
#include <string>

#include "core/decode/decoders.h"
#include "core/decode/fields.h"
#include "core/decode/fixed_format.h"
#include "core/decode/reader.h"
#include "core/base/sink.h"

namespace rdc {

extern const char* const kSeparator;  // 68 hyphen-minus characters

// Where a walk goes: the listing's lines, and the typed fields when a
// visitor wants them.
struct ReplyOut {
    ReplyOut(LineSink& sink, const DecodeContext& ctx) : lines(sink), fields(ctx.fields), textWanted(ctx.textWanted) {}

    LineSink& lines;
    FieldVisitor* fields;
    bool textWanted;  // false: the long value lists are not formatted

    void add_line(const std::string& s) { lines.add_line(s); }
    void show() { lines.show(); }
    void clear() { lines.clear(); }
    void reply(uint8_t code, const char* title) {
        if (fields) fields->reply(code, title);
    }
    void block(const char* kind, int32_t sampleTime) {
        if (fields) fields->block(kind, sampleTime);
    }
    void block_end() {
        if (fields) fields->block_end();
    }
    void number(const Quantity& q, double v) {
        if (fields) fields->number(q, v);
    }
    void text(const Quantity& q, const std::string& utf8) {
        if (fields) fields->text(q, utf8);
    }
    void time(const Quantity& q, int32_t sampleTime) {
        if (fields) fields->time(q, sampleTime);
    }
    void values(const Quantity& q, F32View v, int32_t row = -1) {
        if (fields) fields->values(q, v, row);
    }
};

// "<prefix>%02d.%02d.%04d / %02d:%02d:%02d", day first.
std::string date_time_text(const char* prefix, int32_t sampleTime);

// Title, "Total Block Length: %d" and the separator.
void reply_header(ReplyReader& r, ReplyOut& out, uint8_t code, const char* title);

// Label line, "Block Length: %d Bytes", the sample date line and, unless the
// block has none, "Rain Flag: %d". The block's kind is the label without
// its colon.
void block_header(ReplyReader& r, ReplyOut& out, const char* label, bool rainFlag);

// The separator that closes a block of a reply of many, once the walk has
// read the whole block.
void block_footer(ReplyOut& out);

// Reads one 32-bit count and adds label followed by it ("Number of Layers: ").
int32_t count_line(ReplyReader& r, ReplyOut& out, const char* label);

// Reads elevation then azimuth: "Elevation / Azimuth: %-.1f° / %-.1f°".
void el_az_line(ReplyReader& r, ReplyOut& out);

// Reads one real q and adds fmt (a printf format with one %f conversion).
double real_line(ReplyReader& r, ReplyOut& out, const char* fmt, const Quantity& q);

// Label, then each of n reals formatted with elementFormat (which ends in
// two blanks), all on one line. n <= 0 gives the label alone. A list cut
// short by the end of the reply adds no line: the walk ends at that list.
void value_list(ReplyReader& r, ReplyOut& out, const char* label, const char* elementFormat, int32_t n,
                const Quantity& q);
// The same, appended to a line under construction (used for matrix rows,
// reported as row `row`).
void append_values(ReplyReader& r, ReplyOut& out, std::string& line, const RealFormat& elementFormat, int32_t n,
                   const Quantity& q, int32_t row = -1);

// "Reply incomplete: %d bytes received": the last line of a reply that
// ended before its own form did.
std::string incomplete_line(int32_t received);
void reply_incomplete(ReplyOut& out, int32_t received);

// Runs a decoder body. When the walk would pass the end of the reply the
// listing stops with the incomplete line and the sink is shown, so a short
// reply never shows bytes it did not carry; the walk then ends Truncated.
template <class Body>
ReplyWalk walk_reply(ReplyReader& r, ReplyOut& out, Body body) {
    try {
        body();
    } catch (const ReplyTruncated&) {
        reply_incomplete(out, r.received());
        return ReplyWalk::Truncated;
    }
    return ReplyWalk::Whole;
}

}  // namespace rdc
