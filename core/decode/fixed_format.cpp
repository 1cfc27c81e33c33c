// Why hand-written: bench/fixed_format_bench, Release, GCC 12 with
// libstdc++ 12, {fmt} 9.1, one 2.6 GHz core. The 24,924 reals of the
// biggest Level 1 reply (a BLB block, 200 frequencies by 123 angles), each
// with the decimals of its format, take
//     format_fixed below                                 275-293 us  (11-12 ns each)
//     std::to_chars(..., chars_format::fixed, decimals)  1,050-1,160 us  (3.8-4.1 times as long)
//     fmt::format_to(..., "{:.{}f}", ...)                1,690-1,760 us  (about 6 times)
// and all three give printf's text for every one of them. With std::to_chars
// in place of format_fixed the decode benchmark's 100 kB Level 1 reply drops
// from about 260 MB/s to about 80 MB/s, so the code below stays; the library
// would be preferred as soon as it came within 1.5 times of it.
#include "core/decode/fixed_format.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstring>

namespace rdc {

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
template <int D>
char* fraction_digits(char* p, uint64_t scaled, uint64_t& whole) {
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

}  // namespace

// Lists of tens of thousands of reals make general-purpose formatting the
// bottleneck of a big reply. Every real in a reply is a float widened to
// double, so for the decimals in use (0 to 4) the value times 10^decimals is
// an integer plus a binary fraction that 128-bit arithmetic holds exactly;
// rounding it half-to-even gives printf's digits.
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
        const int shift = 1075 - expBits;  // value = mantissa / 2^shift, shift >= 4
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
        if (decimals >= 0) return;  // a second conversion: not a simple format
        ++p;
        while (*p == '-') ++p;
        decimals = 6;
        if (*p == '.') {
            ++p;
            decimals = 0;
            while (*p >= '0' && *p <= '9' && decimals < 100) decimals = decimals * 10 + (*p++ - '0');
        }
        if (*p != 'f') return;  // width, other flags or conversions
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

void RealFormat::append_floats(std::string& out, F32View values) const {
    const int32_t n = values.size();
    if (n <= 0) return;
    // Elements are assembled in a local chunk that goes to the line in one
    // piece when full: per element the string is touched not three times but
    // about once per hundred.
    char chunk[4096];
    const size_t bound = prefix_.size() + suffix_.size() + kFixedMax;
    if (decimals_ < 0 || bound > sizeof chunk) {
        for (int32_t i = 0; i < n; ++i) append(out, double(values[i]));
        return;
    }
    out.reserve(out.size() + size_t(n) * typical_size());
    size_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (sizeof chunk - used < bound) {
            out.append(chunk, used);
            used = 0;
        }
        const double v = values[i];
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

}  // namespace rdc
