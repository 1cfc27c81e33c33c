#include <gtest/gtest.h>
#include <fmt/printf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "core/decode/blocks.h"
#include "core/decode/quantities.h"
#include "core/decode/fixed_format.h"

namespace rdc {
namespace {

std::string fixed(double v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

// Windows' C library prints a negative NaN without its sign ("nan" where
// glibc and our formatter write "-nan"): there it is no reference for one.
bool libc_is_reference_for(double v) {
#ifdef _WIN32
    return !(std::isnan(v) && std::signbit(v));
#else
    (void)v;
    return true;
#endif
}

std::string libc_fixed(double v, int decimals) {
    char b[512];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

TEST(AppendFixed, RoundsAsPrintf) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double fastLimit = 562949953421312.0;  // 2^49: from here on the general path
    const struct {
        double v;
        int decimals;
        const char* expected;
    } cases[] = {
        // Exact ties go to the even digit, at every number of decimals in use.
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {97.5, 0, "98"},
        {0.25, 1, "0.2"},
        {0.75, 1, "0.8"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.0625, 3, "1.062"},
        {1.1875, 3, "1.188"},
        {0.03125, 4, "0.0312"},
        {0.09375, 4, "0.0938"},
        {-0.5, 0, "-0"},
        {-2.5, 0, "-2"},
        {-0.125, 2, "-0.12"},
        {-0.09375, 4, "-0.0938"},
        // Decimal halves that are no ties once the float is widened.
        {0.15f, 1, "0.2"},
        {2.675f, 2, "2.67"},
        {1.2345f, 3, "1.235"},
        {0.00005f, 4, "0.0000"},
        {-0.00025f, 4, "-0.0003"},
        {0.35f, 1, "0.3"},
        // Values as replies carry them.
        {45.67, 0, "46"},
        {1234.6f, 0, "1235"},
        {0.0456f, 3, "0.046"},
        {22.24f, 2, "22.24"},
        {283.15f, 2, "283.15"},
        {282.9f, 2, "282.90"},
        {-350, 0, "-350"},
        {15, 1, "15.0"},
        {6.9876f, 4, "6.9876"},
        {-25.5f, 2, "-25.50"},
        // Zeros keep their sign, and so do negatives that round to zero.
        {0.0, 1, "0.0"},
        {-0.0, 1, "-0.0"},
        {-0.04, 1, "-0.0"},
        {-1e-40f, 2, "-0.00"},
        // Around the edges of the fast range.
        {fastLimit - 0.0625, 4, "562949953421311.9375"},
        {fastLimit, 4, "562949953421312.0000"},
        {-fastLimit, 0, "-562949953421312"},
        {1e15, 2, "1000000000000000.00"},
        {3.4e38f, 0, "339999995214436424907732413799364296704"},
        {std::ldexp(1.0, -67), 4, "0.0000"},
        {std::ldexp(1.0, -68), 0, "0"},
        {1e-40f, 2, "0.00"},
        {1.4e-45f, 4, "0.0000"},
        // More decimals than the fast path serves.
        {1.5, 6, "1.500000"},
        {0.1f, 5, "0.10000"},
        // Not numbers.
        {nan, 1, "nan"},
        {-nan, 2, "-nan"},
        {inf, 2, "inf"},
        {-inf, 0, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.v, c.decimals), c.expected) << c.v << " ." << c.decimals;
        EXPECT_EQ(fixed(c.v, c.decimals), fmt::sprintf("%-.*f", c.decimals, c.v)) << c.v;
        if (libc_is_reference_for(c.v)) {
            EXPECT_EQ(fixed(c.v, c.decimals), libc_fixed(c.v, c.decimals)) << c.v;
        }
        // The fast path either declines or writes the same text.
        char buf[kFixedMax];
        const int len = format_fixed(buf, c.v, c.decimals);
        if (len >= 0) {
            EXPECT_EQ(std::string(buf, size_t(len)), c.expected) << c.v;
        }
    }
    // The edge cases above test the edge they are meant to.
    char buf[kFixedMax];
    EXPECT_GE(format_fixed(buf, fastLimit - 0.0625, 4), 0);
    EXPECT_EQ(format_fixed(buf, fastLimit, 4), -1);
    EXPECT_GE(format_fixed(buf, std::ldexp(1.0, -67), 4), 0);
    EXPECT_EQ(format_fixed(buf, std::ldexp(1.0, -68), 0), -1);
}

// Every real of a reply is a float: random bit patterns over the whole float
// range (NaNs and infinities included) agree with fmt::sprintf and with the C
// library for every number of decimals in use, ties included.
TEST(AppendFixed, AgreesWithPrintfForFloats) {
    std::mt19937 rng(20240601);
    int failures = 0;
    auto check = [&](float f, int decimals) {
        const double v = f;
        const std::string got = fixed(v, decimals);
        const bool libcDiffers = libc_is_reference_for(v) && got != libc_fixed(v, decimals);
        if ((got != fmt::sprintf("%-.*f", decimals, v) || libcDiffers) && ++failures <= 5)
            ADD_FAILURE() << std::hexfloat << v << " ." << decimals << ": " << got << " vs " << libc_fixed(v, decimals);
    };
    for (int i = 0; i < 300000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        check(f, i % 5);
    }
    // Plausible magnitudes, where the fast path does the work.
    std::uniform_real_distribution<float> plausible(-2000.0f, 2000.0f);
    for (int i = 0; i < 300000; ++i) check(plausible(rng), i % 5);
    // Exact ties: halves, quarters ... of the last printed digit.
    for (int k = -4000; k <= 4000; ++k)
        for (int d = 0; d <= 4; ++d) {
            check(float(k) / 2.0f / std::pow(10.0f, float(d)), d);
            check(float(k) / 8.0f, d);
        }
    EXPECT_EQ(failures, 0);
}

// A long list crosses the internal chunk many times, with values that take
// the general path in between.
TEST(ValueList, LongListEqualsElementwisePrintf) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> plausible(-500.0f, 500.0f);
    std::vector<float> values;
    for (int i = 0; i < 5000; ++i) {
        float v = plausible(rng);
        switch (i % 97) {
        case 0: v = std::numeric_limits<float>::quiet_NaN(); break;
        case 1: v = -std::numeric_limits<float>::infinity(); break;
        case 2: v = 3.4e38f; break;
        case 3: v = 1e-42f; break;
        }
        values.push_back(v);
    }
    std::vector<uint8_t> bytes = {0};
    for (float v : values) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    for (const char* format : {"%-.2f K  ", "%-.0f  ", "%-.4f°C  ", "F=%-.1f GHz: "}) {
        ReplyReader r(bytes.data(), int32_t(bytes.size()));
        VectorSink sink;
        ReplyOut out(sink, DecodeContext());
        value_list(r, out, "TBs: ", format, int32_t(values.size()), q::kBrightnessTemperature);
        std::string expected = "TBs: ";
        for (float v : values) expected += fmt::sprintf(format, double(v));
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], expected) << format;
        EXPECT_EQ(r.position(), int32_t(bytes.size()));
    }
}

TEST(RealFormat, SplitsTheFormatOnce) {
    const struct {
        const char* format;
        double v;
        const char* expected;
    } cases[] = {
        {"LWP: %-.1f g/m^2", 123.4f, "LWP: 123.4 g/m^2"},
        {"%-.2f GHz  ", 22.24f, "22.24 GHz  "},
        {"%-.1f°  ", 19.2f, "19.2°  "},
        {"%-.2f°C  ", -25.5f, "-25.50°C  "},
        {"Rel. Humid.: %-.0f%%", 97.5, "Rel. Humid.: 98%"},
        {"%.3f", 0.0456f, "0.046"},
        {"%f", 1.5, "1.500000"},           // default precision
        {"%8.2f|", 3.14159, "    3.14|"},  // width: handed to fmt as it stands
        {"%+.1f", 2.0, "+2.0"},
        {"%08.3f", 1.5, "0001.500"},
        {"%.1f %%d", 1.5, "1.5 %d"},
    };
    for (const auto& c : cases) EXPECT_EQ(RealFormat(c.format).text(c.v), c.expected) << c.format;
}

}  // namespace
}  // namespace rdc
