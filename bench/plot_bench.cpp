// Decoding the biggest Level 1 reply (a BLB scan of 200 frequencies at 123
// angles) and building its chart, offscreen: with the Plot tab hidden, with
// the chart on screen showing the same kind already (the repeat timer's
// case) or another kind, and with the chart painted as well (the second
// argument: antialiasing on or off).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "decode/model.h"
#include "support/level_fixtures.h"
#include "view/reply_chart.h"

namespace {

using namespace rdc;
using namespace rdc::test;

DecodedReply decode(const std::vector<uint8_t>& reply) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), {});
}

void set_counters(benchmark::State& state, const std::vector<uint8_t>& reply, const ReplyChart& chart) {
    state.counters["reply_bytes"] = double(reply.size());
    state.counters["lines"] = double(chart.plot().lines.size());
    state.counters["points"] = double(chart.plot().point_count());
}

void BM_BigBlb_DecodeAndChart(benchmark::State& state) {
    const auto reply = big_blb_reply(int32_t(state.range(0)));
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show_reply(decode(reply));
    for (auto _ : state) chart.show_reply(decode(reply));
    set_counters(state, reply, chart);
}

// The chart on screen, laid out, between two paints: the series' geometry
// is worked out as the points are replaced.
void BM_BigBlb_DecodeAndChartShown(benchmark::State& state) {
    const auto reply = big_blb_reply(int32_t(state.range(0)));
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show();
    chart.show_reply(decode(reply));
    QApplication::processEvents();
    for (auto _ : state) chart.show_reply(decode(reply));
    set_counters(state, reply, chart);
}

// The same after a reply of another kind (a temperature profile): the
// lines are made anew and the axes change.
void BM_BigBlb_DecodeAndChartShown_AfterProfile(benchmark::State& state) {
    const auto reply = big_blb_reply(int32_t(state.range(0)));
    Lev2Reply profile;
    profile.tpc = ProfileBlock{};
    const DecodedReply other = decode(lev2_reply(profile));
    ReplyChart chart;
    chart.resize(900, 600);
    chart.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        chart.show_reply(other);
        state.ResumeTiming();
        chart.show_reply(decode(reply));
    }
    set_counters(state, reply, chart);
}

// With the chart on screen: decode, build and paint.
void BM_BigBlb_DecodeChartAndPaint(benchmark::State& state) {
    const auto reply = big_blb_reply(int32_t(state.range(0)));
    ReplyChart chart;
    chart.resize(900, 600);
    chart.view()->setRenderHint(QPainter::Antialiasing, state.range(1) != 0);
    chart.show();
    chart.show_reply(decode(reply));
    QApplication::processEvents();
    for (auto _ : state) {
        chart.show_reply(decode(reply));
        const QPixmap shot = chart.view()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    set_counters(state, reply, chart);
}

// Decoding alone, for the share the chart adds.
void BM_BigBlb_DecodeOnly(benchmark::State& state) {
    const auto reply = big_blb_reply(int32_t(state.range(0)));
    for (auto _ : state) {
        const DecodedReply r = decode(reply);
        benchmark::DoNotOptimize(r.blocks.data());
    }
}

BENCHMARK(BM_BigBlb_DecodeOnly)->Arg(200)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodeAndChart)->Arg(200)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodeAndChartShown)->Arg(200)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodeAndChartShown_AfterProfile)->Arg(200)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBlb_DecodeChartAndPaint)->Args({200, 1})->Args({200, 0})->Args({14, 1})->Args({14, 0})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
