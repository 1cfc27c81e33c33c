#include "core/decode/blocks.h"

#include <fmt/printf.h>

#include "core/decode/quantities.h"
#include "core/base/sample_time.h"

namespace rdc {

const char* const kSeparator = "--------------------------------------------------------------------";

namespace {

// Writes the digits of v ending just before end; returns where they start.
char* digits_before(char* end, uint64_t v) {
    do {
        *--end = char('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

void append_int(std::string& out, int32_t v) {
    char buf[16];
    char* const end = buf + sizeof buf;
    char* p = digits_before(end, v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v));
    if (v < 0) *--p = '-';
    out.append(p, size_t(end - p));
}

// Two digits, zero-padded (%02d for 0 to 99).
void append2(std::string& out, int v) {
    const char d[2] = {char('0' + v / 10), char('0' + v % 10)};
    out.append(d, 2);
}

}  // namespace

std::string date_time_text(const char* prefix, int32_t sampleTime) {
    const CalendarTime c = SampleTimeToDate(sampleTime);
    // Every field lies in the range its width was made for (years 1932 to
    // 2069), so plain digits give what %02d and %04d print.
    std::string s = prefix;
    s.reserve(s.size() + 21);
    append2(s, c.day);
    s += '.';
    append2(s, c.month);
    s += '.';
    append2(s, c.year / 100);
    append2(s, c.year % 100);
    s += " / ";
    append2(s, c.hour);
    s += ':';
    append2(s, c.minute);
    s += ':';
    append2(s, c.second);
    return s;
}

void reply_header(ReplyReader& r, ReplyOut& out, uint8_t code, const char* title) {
    out.reply(code, title);
    out.add_line(title);
    std::string line = "Total Block Length: ";
    append_int(line, r.i32());
    out.add_line(line);
    out.add_line(kSeparator);
}

void block_header(ReplyReader& r, ReplyOut& out, const char* label, bool rainFlag) {
    out.add_line(label);
    std::string line = "Block Length: ";
    append_int(line, r.i32());
    line += " Bytes";
    out.add_line(line);
    const int32_t sampleTime = r.i32();
    if (out.fields) {
        std::string kind = label;  // "BRT:" is block BRT
        if (!kind.empty() && kind.back() == ':') kind.pop_back();
        out.block(kind.c_str(), sampleTime);
    }
    out.add_line(date_time_text("Sample Date / Time: ", sampleTime));
    if (rainFlag) {
        const int8_t rain = r.i8();
        out.number(q::kRainFlag, rain);
        line = "Rain Flag: ";
        append_int(line, rain);
        out.add_line(line);
    }
}

void block_footer(ReplyOut& out) {
    out.add_line(kSeparator);
    out.block_end();
}

int32_t count_line(ReplyReader& r, ReplyOut& out, const char* label) {
    const int32_t n = r.i32();
    std::string line = label;
    append_int(line, n);
    out.add_line(line);
    return n;
}

void el_az_line(ReplyReader& r, ReplyOut& out) {
    const double el = r.f32();
    const double az = r.f32();
    out.number(q::kElevation, el);
    out.number(q::kAzimuth, az);
    std::string line = "Elevation / Azimuth: ";
    append_fixed(line, el, 1);
    line += "° / ";
    append_fixed(line, az, 1);
    line += "°";
    out.add_line(line);
}

double real_line(ReplyReader& r, ReplyOut& out, const char* fmt, const Quantity& q) {
    const double v = r.f32();
    out.number(q, v);
    out.add_line(RealFormat(fmt).text(v));
    return v;
}

void append_values(ReplyReader& r, ReplyOut& out, std::string& line, const RealFormat& elementFormat, int32_t n,
                   const Quantity& q, int32_t row) {
    if (n <= 0) {
        out.values(q, F32View(), row);
        return;
    }
    // The whole list must have come; taking it at once also bounds the
    // reservation by the bytes received, not by the count.
    const F32View values = r.take_f32s(n);
    out.values(q, values, row);
    if (out.textWanted) elementFormat.append_floats(line, values);
}

void value_list(ReplyReader& r, ReplyOut& out, const char* label, const char* elementFormat, int32_t n,
                const Quantity& q) {
    std::string line = label;
    append_values(r, out, line, RealFormat(elementFormat), n, q);
    out.add_line(line);
}

std::string incomplete_line(int32_t received) { return fmt::sprintf("Reply incomplete: %d bytes received", received); }

void reply_incomplete(ReplyOut& out, int32_t received) {
    out.add_line(incomplete_line(received));
    out.show();
}

}  // namespace rdc
