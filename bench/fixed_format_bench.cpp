// Fixed-point formatting of the reals of the biggest Level 1 reply (one BLB
// block, 200 frequencies by 123 angles, about 100 kB): our formatter against
// fmt::format_to and std::to_chars. Before timing, all three are checked to
// give printf's text for every value; a difference fails the run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "core/decode/fixed_format.h"
#include "core/decode/reader.h"
#include "support/level_fixtures.h"

namespace {

using namespace rdc;

struct Real {
    double v;  // a float widened to double, as every real of a reply
    int decimals;
};

// Walks the BLB block and keeps each real with the decimals of its format:
// "%-.1f°" azimuth, "%-.2f GHz  " frequencies, "%-.1f°  " angles, "%-.2f K  " TBs.
std::vector<Real> blb_reals(int32_t frequencies) {
    const std::vector<uint8_t> reply = test::big_blb_reply(frequencies);
    ReplyReader r(reply.data(), int32_t(reply.size()));
    r.i32();  // total length
    r.u8();   // mask
    r.i32();  // block length
    r.i32();  // sample time
    r.i8();   // rain flag
    const int32_t n = r.i32(), m = r.i32();
    std::vector<Real> reals{{r.f32(), 1}};
    auto list = [&](int64_t count, int decimals) {
        const F32View values = r.take_f32s(count);
        for (int32_t i = 0; i < values.size(); ++i) reals.push_back({values[i], decimals});
    };
    list(n, 2);
    list(m, 1);
    list(int64_t(n) * m, 2);
    return reals;
}

const std::vector<Real>& reals() {
    static const std::vector<Real> r = blb_reals(200);
    return r;
}

// Each formatter writes the values back to back into one buffer, as a line
// under construction would get them.
char* ours(char* d, const Real& x) {
    const int len = format_fixed(d, x.v, x.decimals);
    if (len >= 0) return d + len;
    std::string s;
    append_fixed(s, x.v, x.decimals);
    return std::copy(s.begin(), s.end(), d);
}

char* with_fmt(char* d, const Real& x) { return fmt::format_to(d, "{:.{}f}", x.v, x.decimals); }

char* with_to_chars(char* d, const Real& x) {
    return std::to_chars(d, d + kFixedMax, x.v, std::chars_format::fixed, x.decimals).ptr;
}

template <char* (*Format)(char*, const Real&)>
std::string all_text() {
    std::string out(reals().size() * kFixedMax, '\0');
    char* d = out.data();
    for (const Real& x : reals()) {
        d = Format(d, x);
        *d++ = ' ';
    }
    out.resize(size_t(d - out.data()));
    return out;
}

bool same_text_everywhere() {
    std::string printf_text;
    for (const Real& x : reals()) {
        char b[kFixedMax];
        std::snprintf(b, sizeof b, "%.*f ", x.decimals, x.v);
        printf_text += b;
    }
    const struct {
        const char* name;
        std::string text;
    } results[] = {{"ours", all_text<ours>()},
                   {"fmt::format_to", all_text<with_fmt>()},
                   {"std::to_chars", all_text<with_to_chars>()}};
    bool same = true;
    for (const auto& r : results) {
        if (r.text == printf_text) continue;
        size_t at = 0;
        while (at < r.text.size() && at < printf_text.size() && r.text[at] == printf_text[at]) ++at;
        std::fprintf(stderr,
                     "%s differs from printf at character %zu: \"%.30s\" vs \"%.30s\"\n",
                     r.name,
                     at,
                     r.text.c_str() + at,
                     printf_text.c_str() + at);
        same = false;
    }
    std::printf("%zu values of the BLB reply: all three give printf's text: %s\n", reals().size(), same ? "yes" : "NO");
    return same;
}

template <char* (*Format)(char*, const Real&)>
void run(benchmark::State& state) {
    std::vector<char> buffer(reals().size() * kFixedMax);
    for (auto _ : state) {
        char* d = buffer.data();
        for (const Real& x : reals()) d = Format(d, x);
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(reals().size()));
}

void BM_Ours(benchmark::State& state) { run<ours>(state); }
void BM_FmtFormatTo(benchmark::State& state) { run<with_fmt>(state); }
void BM_StdToChars(benchmark::State& state) { run<with_to_chars>(state); }

BENCHMARK(BM_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FmtFormatTo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdToChars)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!same_text_everywhere()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
