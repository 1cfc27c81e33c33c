#pragma once
// Fixed-point text of reals, exactly as printf's "%.Nf" gives it, fast
// enough for replies that carry tens of thousands of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/decode/f32_view.h"

namespace rdc {

// Room format_fixed needs: sign, 20 digits, point, 4 decimals, with some to spare.
constexpr int kFixedMax = 40;

// Writes v as printf("%.*f", decimals, v) would into buf (kFixedMax chars)
// and returns the length, when the fast path covers it: 0 to 4 decimals and
// a finite value below 2^49. Otherwise returns -1 and writes nothing; the
// caller then goes the general way (append_fixed does).
int format_fixed(char* buf, double v, int decimals);

// Appends v exactly as printf("%.*f", decimals, v) and fmt::sprintf do:
// correctly rounded, ties to even, "nan", "inf" and "-0.0" as they print them.
void append_fixed(std::string& out, double v, int decimals);

// A printf format with one fixed-point conversion ("LWP: %-.1f g/m^2",
// "%-.2f GHz  "), split once so that long lists format without re-parsing.
// "%%" in the fixed text is a percent sign. A format of any other shape is
// handed to fmt::sprintf as it stands.
class RealFormat {
public:
    explicit RealFormat(const char* format);
    void append(std::string& out, double v) const;
    // Appends every float of the view, each with this format.
    void append_floats(std::string& out, F32View values) const;
    std::string text(double v) const {
        std::string s;
        append(s, v);
        return s;
    }
    // Upper bound of the characters one finite value of ordinary size adds.
    size_t typical_size() const { return prefix_.size() + suffix_.size() + 16; }

private:
    const char* format_;
    std::string prefix_, suffix_;
    int decimals_ = -1;  // -1: not a simple format, use fmt::sprintf
};

}  // namespace rdc
