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

// Writes the digits of v ending just before end; returns where they start.
char* digits_before(char* end, uint64_t v) {
    do {
        *--end = char('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// Writes "." and the last D digits of scaled before p; whole gets the rest.
template <int D> char* fraction_digits(char* p, uint64_t scaled, uint64_t& whole) {
    constexpr uint64_t p10 = D == 1 ? 10 : D == 2 ? 100 : D == 3 ? 1000 : 10000;
    whole = scaled / p10;
    uint64_t f = scaled - whole * p10;
    for (int i = 0; i < D; ++i) {
        *--p = char('0' + f % 10);
        f /= 10;
    }
    *--p = '.';
    return p;
}

constexpr int kFixedMax = 40; // sign, 20 digits, point, 4 decimals, with room to spare

// Lists of tens of thousands of reals make general-purpose formatting the
// bottleneck of a big reply. Every real in a reply is a float widened to
// double, so for the decimals in use (0 to 4) the value times 10^decimals is
// an integer plus a binary fraction that 128-bit arithmetic holds exactly;
// rounding it half-to-even gives printf's digits. Returns the length written
// to buf, or -1 for what goes the general way (huge, tiny, non-finite).
int format_fixed(char* buf, double v, int decimals) {
    static const uint32_t kPow10[5] = {1, 10, 100, 1000, 10000};
    if (decimals < 0 || decimals > 4) return -1;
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
        if (expBits == 0 || expBits >= 1023 + 49 || expBits < 1023 - 67) return -1;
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
    char tmp[kFixedMax];
    char* const end = tmp + sizeof tmp;
    char* p = end;
    // Constant divisors: the compiler turns them into multiplications.
    uint64_t whole = scaled;
    switch (decimals) {
    case 4: p = fraction_digits<4>(p, scaled, whole); break;
    case 3: p = fraction_digits<3>(p, scaled, whole); break;
    case 2: p = fraction_digits<2>(p, scaled, whole); break;
    case 1: p = fraction_digits<1>(p, scaled, whole); break;
    default: break;
    }
    p = digits_before(p, whole);
    if (negative) *--p = '-';
    const int len = int(end - p);
    std::memcpy(buf, p, size_t(len));
    return len;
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

} // namespace

void append_fixed(std::string& out, double v, int decimals) {
    char buf[kFixedMax];
    const int len = format_fixed(buf, v, decimals);
    if (len < 0) return append_fixed_slow(out, v, decimals);
    out.append(buf, size_t(len));
}

RealFormat::RealFormat(const char* format) : format_(format) {
    std::string prefix, suffix;
    std::string* part = &prefix;
    int decimals = -1;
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
        if (decimals >= 0) return; // a second conversion: not a simple format
        ++p;
        while (*p == '-') ++p;
        decimals = 6;
        if (*p == '.') {
            ++p;
            decimals = 0;
            while (*p >= '0' && *p <= '9' && decimals < 100) decimals = decimals * 10 + (*p++ - '0');
        }
        if (*p != 'f') return; // width, other flags or conversions
        part = &suffix;
    }
    if (decimals < 0) return;
    prefix_ = std::move(prefix);
    suffix_ = std::move(suffix);
    decimals_ = decimals;
}

void RealFormat::append(std::string& out, double v) const {
    if (decimals_ < 0) {
        out += fmt::sprintf(format_, v);
        return;
    }
    char buf[kFixedMax];
    const int len = format_fixed(buf, v, decimals_);
    out += prefix_;
    if (len < 0)
        append_fixed_slow(out, v, decimals_);
    else
        out.append(buf, size_t(len));
    out += suffix_;
}

void RealFormat::append_floats(std::string& out, const uint8_t* p, int32_t n) const {
    if (n <= 0) return;
    if (decimals_ < 0) {
        for (int32_t i = 0; i < n; ++i, p += 4) append(out, double(ReplyReader::f32_at(p)));
        return;
    }
    // Elements are assembled in a local chunk that goes to the line in one
    // piece when full: per element the string is touched not three times but
    // about once per hundred.
    char chunk[4096];
    const size_t bound = prefix_.size() + suffix_.size() + kFixedMax;
    if (bound > sizeof chunk) {
        for (int32_t i = 0; i < n; ++i, p += 4) append(out, double(ReplyReader::f32_at(p)));
        return;
    }
    out.reserve(out.size() + size_t(n) * typical_size());
    size_t used = 0;
    for (int32_t i = 0; i < n; ++i, p += 4) {
        if (sizeof chunk - used < bound) {
            out.append(chunk, used);
            used = 0;
        }
        const double v = ReplyReader::f32_at(p);
        char* d = chunk + used;
        std::memcpy(d, prefix_.data(), prefix_.size());
        d += prefix_.size();
        const int len = format_fixed(d, v, decimals_);
        if (len < 0) {
            // Rare (huge, tiny, non-finite): the general way, straight into the line.
            out.append(chunk, used);
            used = 0;
            append(out, v);
            continue;
        }
        d += len;
        std::memcpy(d, suffix_.data(), suffix_.size());
        d += suffix_.size();
        used = size_t(d - chunk);
    }
    out.append(chunk, used);
}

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

void reply_header(ReplyReader& r, LineSink& out, const char* title) {
    out.add_line(title);
    std::string line = "Total Block Length: ";
    append_int(line, r.i32());
    out.add_line(line);
    out.add_line(kSeparator);
}

void block_header(ReplyReader& r, LineSink& out, const char* label, bool rainFlag) {
    out.add_line(label);
    std::string line = "Block Length: ";
    append_int(line, r.i32());
    line += " Bytes";
    out.add_line(line);
    out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
    if (rainFlag) {
        line = "Rain Flag: ";
        append_int(line, r.i8());
        out.add_line(line);
    }
}

int32_t count_line(ReplyReader& r, LineSink& out, const char* label) {
    const int32_t n = r.i32();
    std::string line = label;
    append_int(line, n);
    out.add_line(line);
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
    elementFormat.append_floats(line, p, n);
}

void append_values(ReplyReader& r, std::string& line, const char* elementFormat, int32_t n) {
    append_values(r, line, RealFormat(elementFormat), n);
}

void value_list(ReplyReader& r, LineSink& out, const char* label, const char* elementFormat, int32_t n) {
    std::string line = label;
    append_values(r, line, elementFormat, n);
    out.add_line(line);
}

std::string incomplete_line(int32_t received) {
    return fmt::sprintf("Reply incomplete: %d bytes received", received);
}

void reply_incomplete(LineSink& out, int32_t received) {
    out.add_line(incomplete_line(received));
    out.show();
}

} // namespace rdc
