// Decoding the biggest Level 1 reply (a BLB scan of 200 frequencies at 123
// angles, 99,719 bytes) and drawing it on the Plot tab, offscreen, as the
// window does between two frames: decode, build the plot, let the event
// loop replot it, grab the widget. As lines and as a colour map, beside
// decoding alone (the baseline the plot adds to) in the same run; a frame
// at 60 Hz is 16.7 ms. The scan's values are noise (every line zigzags over
// the whole height: the worst case for lines, millions of pixels) or a
// sky's (smooth curves, as a radiometer sees it); the same for a scan of 14
// frequencies at the most angles a reply holds (1,666, noise).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <qcustomplot.h>

#include "core/decode/model.h"
#include "support/level_fixtures.h"
#include "ui/reply_chart.h"

namespace {

using namespace rdc;
using namespace rdc::test;

DecodedReply decode(const std::vector<uint8_t>& reply) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), {});
}

void set_counters(benchmark::State& state, const std::vector<uint8_t>& reply, const ReplyChart& chart) {
    state.counters["reply_bytes"] = double(reply.size());
    state.counters["lines"] = double(chart.showing_map() ? 0 : chart.plot().lines.size());
    state.counters["points"] = double(chart.plot().point_count());
}

// Decoding alone, for the share the plot adds.
// Argument 0: frequencies of the noise scan, or 0 for the sky's.
std::vector<uint8_t> scan(int64_t frequencies) {
    return frequencies ? big_blb_reply(int32_t(frequencies)) : sky_blb_reply();
}

void BM_BigBlb_DecodeOnly(benchmark::State& state) {
    const auto reply = scan(state.range(0));
    for (auto _ : state) {
        const DecodedReply r = decode(reply);
        benchmark::DoNotOptimize(r.blocks.data());
    }
}

// Decode, plot and paint, the plot on screen; the second argument: 1 as a
// colour map, 0 as lines.
void BM_BigBlb_DecodePlotAndPaint(benchmark::State& state) {
    const auto reply = scan(state.range(0));
    const bool map = state.range(1) != 0;
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show();
    chart.show_reply(decode(reply));
    chart.mapBox()->setChecked(map);
    QApplication::processEvents();
    if (chart.showing_map() != map) {
        state.SkipWithError("lines or map not as asked");
        return;
    }
    for (auto _ : state) {
        chart.show_reply(decode(reply));
        QApplication::processEvents();
        const QPixmap shot = chart.custom_plot()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    set_counters(state, reply, chart);
}

// The same after a reply of another kind (a temperature profile): the axes,
// tickers and colour scale change back and forth.
void BM_BigBlb_DecodePlotAndPaint_AfterProfile(benchmark::State& state) {
    const auto reply = scan(state.range(0));
    const bool map = state.range(1) != 0;
    Lev2Reply profile;
    profile.tpc = ProfileBlock{};
    const DecodedReply other = decode(lev2_reply(profile));
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show();
    chart.show_reply(decode(reply));
    chart.mapBox()->setChecked(map);
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        chart.show_reply(other);
        QApplication::processEvents();
        state.ResumeTiming();
        chart.show_reply(decode(reply));
        QApplication::processEvents();
        const QPixmap shot = chart.custom_plot()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    set_counters(state, reply, chart);
}

BENCHMARK(BM_BigBlb_DecodeOnly)->Arg(200)->Arg(0)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodePlotAndPaint)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({14, 0})
    ->Args({14, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodePlotAndPaint_AfterProfile)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond);

}  // namespace
