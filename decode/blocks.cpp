#include "decode/blocks.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstring>

#include "std/std_util.h"

namespace rdc {

const char* const kSeparator = "--------------------------------------------------------------------";

namespace {

void append_fixed_slow(std::string& out, double v, int decimals) {
    fmt::format_to(std::back_inserter(out), "{:.{}f}", v, decimals);
}

void append_uint(std::string& out, uint64_t v) {
    char buf[24];
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    out.append(p, size_t(buf + sizeof buf - p));
}

} // namespace

// Lists of tens of thousands of reals make general-purpose formatting the
// bottleneck of a big reply. Every real in a reply is a float widened to
// double, so for the decimals in use (0 to 4) the value times 10^decimals is
// an integer plus a binary fraction that 128-bit arithmetic holds exactly;
// rounding it half-to-even gives printf's digits. Anything outside that
// range (huge, tiny, non-finite) goes the general way.
void append_fixed(std::string& out, double v, int decimals) {
    static const uint64_t kPow10[5] = {1, 10, 100, 1000, 10000};
    if (decimals < 0 || decimals > 4) return append_fixed_slow(out, v, decimals);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const bool negative = bits >> 63;
    const int expBits = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t scaled;
    if (expBits == 0 && fraction == 0) {
        scaled = 0;
    } else {
        // Below 2^49 the scaled value stays under 2^64; below 2^-67 it rounds
        // to zero, which the general path prints as well.
        if (expBits == 0 || expBits >= 1023 + 49 || expBits < 1023 - 67) return append_fixed_slow(out, v, decimals);
        const uint64_t mantissa = fraction | (uint64_t(1) << 52);
        const int shift = 1075 - expBits; // value = mantissa / 2^shift, shift >= 4
        using u128 = unsigned __int128;
        const u128 n = u128(mantissa) * kPow10[decimals];
        u128 q = n >> shift;
        const u128 rest = n - (q << shift);
        const u128 half = u128(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
        scaled = uint64_t(q);
    }
    if (negative) out += '-';
    const uint64_t p10 = kPow10[decimals];
    append_uint(out, scaled / p10);
    if (decimals > 0) {
        out += '.';
        uint64_t f = scaled % p10;
        char buf[4];
        for (int i = decimals - 1; i >= 0; --i) {
            buf[i] = char('0' + f % 10);
            f /= 10;
        }
        out.append(buf, size_t(decimals));
    }
}

RealFormat::RealFormat(const char* format) : format_(format) {
    std::string* part = &prefix_;
    bool seen = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            *part += *p;
            continue;
        }
        if (p[1] == '%') {
            *part += '%';
            ++p;
            continue;
        }
        if (seen) return; // a second conversion
        ++p;
        while (*p == '-') ++p;
        int decimals = 6;
        if (*p == '.') {
            ++p;
            decimals = 0;
            while (*p >= '0' && *p <= '9' && decimals < 100) decimals = decimals * 10 + (*p++ - '0');
        }
        if (*p != 'f') return; // width, other flags or conversions
        seen = true;
        decimals_ = decimals;
        part = &suffix_;
    }
    if (!seen) decimals_ = -1;
}

void RealFormat::append(std::string& out, double v) const {
    if (decimals_ < 0) {
        out += fmt::sprintf(format_, v);
        return;
    }
    out += prefix_;
    append_fixed(out, v, decimals_);
    out += suffix_;
}

std::string date_time_text(const char* prefix, int32_t sampleTime) {
    const CalendarTime c = SampleTimeToDate(sampleTime);
    return prefix + fmt::sprintf("%02d.%02d.%04d / %02d:%02d:%02d", c.day, c.month, c.year, c.hour, c.minute, c.second);
}

void reply_header(ReplyReader& r, LineSink& out, const char* title) {
    out.add_line(title);
    out.add_line(fmt::sprintf("Total Block Length: %d", r.i32()));
    out.add_line(kSeparator);
}

void block_header(ReplyReader& r, LineSink& out, const char* label, bool rainFlag) {
    out.add_line(label);
    out.add_line(fmt::sprintf("Block Length: %d Bytes", r.i32()));
    out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
    if (rainFlag) out.add_line(fmt::sprintf("Rain Flag: %d", int(r.i8())));
}

int32_t count_line(ReplyReader& r, LineSink& out, const char* label) {
    const int32_t n = r.i32();
    out.add_line(label + std::string(fmt::format_int(n).c_str()));
    return n;
}

void el_az_line(ReplyReader& r, LineSink& out) {
    const double el = r.f32();
    const double az = r.f32();
    std::string line = "Elevation / Azimuth: ";
    append_fixed(line, el, 1);
    line += "° / ";
    append_fixed(line, az, 1);
    line += "°";
    out.add_line(line);
}

void real_line(ReplyReader& r, LineSink& out, const char* fmt) {
    out.add_line(RealFormat(fmt).text(double(r.f32())));
}

void append_values(ReplyReader& r, std::string& line, const RealFormat& elementFormat, int32_t n) {
    if (n <= 0) return;
    // The whole list must have come; taking it at once also bounds the
    // reservation by the bytes received, not by the count.
    const uint8_t* p = r.take(int64_t(n) * 4);
    line.reserve(line.size() + size_t(n) * elementFormat.typical_size());
    for (int32_t i = 0; i < n; ++i, p += 4) elementFormat.append(line, double(ReplyReader::f32_at(p)));
}

void append_values(ReplyReader& r, std::string& line, const char* elementFormat, int32_t n) {
    append_values(r, line, RealFormat(elementFormat), n);
}

void value_list(ReplyReader& r, LineSink& out, const char* label, const char* elementFormat, int32_t n) {
    std::string line = label;
    append_values(r, line, elementFormat, n);
    out.add_line(line);
}

void reply_incomplete(LineSink& out, int32_t received) {
    out.add_line(fmt::sprintf("Reply incomplete: %d bytes received", received));
    out.show();
}

} // namespace rdc
