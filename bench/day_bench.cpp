// The Day tab and the recorder's quicklooks on whole days, offscreen, side
// by side with the empty panel (the widget's own cost, the baseline) in
// one run:
// - a day at 60 s cadence (1,440 profiles of 93 levels of each kind, and
//   every other value of the simulator's replies): every panel drawn and
//   painted;
// - a day at 1 s cadence (86,400 profiles x 93 levels, 8 M cells): the
//   temperature panel, with the memory the day and its drawing take;
// - a new reply arriving with the Day tab shown (the 60 s day);
// - all panels drawn offscreen and encoded as PNG, as the recorder writes
//   them: its share of a core when done every 10 minutes.
// Targets: 30 ms, 300 ms and 200 MB, 5 ms, 1 % of a core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <algorithm>
#include <qcustomplot.h>

#include "core/day/day_data.h"
#include "core/decode/model.h"
#include "core/sim/replies.h"
#include "support/level_fixtures.h"
#include "support/proc_stats.h"
#include "ui/day_panels.h"
#include "ui/day_tab.h"

namespace {

using namespace rdc;

constexpr int32_t kDay = 26 * 365 * 86400;  // a day of late 2026 in sample time

DecodedReply decode(const std::vector<uint8_t>& reply) {
    DecodeContext ctx;
    ctx.textWanted = false;
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), ctx);
}

// The simulator's Level 2, Level 1, housekeeping and surface replies of
// sample time t.
std::vector<DecodedReply> simulated(int32_t t) {
    static const sim::RadiometerView view;
    sim::ReplyContext ctx;
    ctx.view = &view;
    ctx.seed = 3;
    ctx.nowMs = (int64_t(t) + sim::kSampleTimeEpoch) * 1000;
    return {decode(sim::lev2_reply(ctx)),
            decode(sim::lev1_reply(ctx)),
            decode(sim::hkd_reply(ctx)),
            decode(sim::met_reply(ctx))};
}

// 93 levels up to 10 km: 25 m apart near the ground, 170 m above 1 km.
std::vector<float> levels93() {
    std::vector<float> z;
    for (int i = 0; i < 93; ++i) z.push_back(i < 40 ? 25.0f * float(i) : 1000.0f + 170.0f * float(i - 40));
    return z;
}

// The five profiles of 93 levels at sample time t, smooth in height and time.
DecodedReply profiles93(int32_t t) {
    test::Lev2Reply l2;
    const std::vector<float> z = levels93();
    const auto profile = [&](float base, float perMetre) {
        test::ProfileBlock b;
        b.head.sampleTime = t;
        b.altitudes = z;
        b.values.clear();
        for (const float h : z) b.values.push_back(base + perMetre * h + float(t % 3600) / 600.0f);
        return b;
    };
    l2.tpc = profile(288.0f, -0.0065f);
    l2.tpb = profile(288.5f, -0.006f);
    l2.hpc = profile(8.0f, -0.0008f);
    l2.rhp = profile(70.0f, -0.004f);
    l2.lpr = profile(0.05f, 0.0f);
    return decode(test::lev2_reply(l2));
}

// The replies of one sample time of a day at 60 s: profiles of 93 levels
// (the simulator's have 39, and a day keeps its first height grid), and
// the simulator's replies for everything else.
std::vector<DecodedReply> minute_replies(int32_t t) {
    std::vector<DecodedReply> out{profiles93(t)};
    for (DecodedReply r : simulated(t)) {
        r.blocks.erase(std::remove_if(r.blocks.begin(),
                                      r.blocks.end(),
                                      [](const DecodedBlock& b) {
                                          return b.kind == "TPC" || b.kind == "TPB" || b.kind == "HPC" ||
                                                 b.kind == "RHP" || b.kind == "LPR";
                                      }),
                       r.blocks.end());
        out.push_back(std::move(r));
    }
    return out;
}

const day::DayData& minute_day() {
    static const day::DayData d = [] {
        day::DayData out(day::day_start_of(kDay));
        for (int32_t s = 0; s < 86400 - 60; s += 60)
            for (const DecodedReply& r : minute_replies(out.day_start() + s)) out.add(r);
        return out;
    }();
    return d;
}

// 86,400 zenith temperature profiles of 93 levels.
day::DayData second_day() {
    day::DayData out(day::day_start_of(kDay));
    test::Lev2Reply l2;
    l2.tpc = test::ProfileBlock{};
    l2.tpc->altitudes = levels93();
    l2.tpc->values.resize(93);
    for (int32_t s = 0; s < 86400; ++s) {
        l2.tpc->head.sampleTime = out.day_start() + s;
        for (int i = 0; i < 93; ++i)
            l2.tpc->values[size_t(i)] = 290.0f - 0.006f * l2.tpc->altitudes[size_t(i)] + float(s % 600) / 300.0f;
        out.add(decode(test::lev2_reply(l2)));
    }
    return out;
}

void paint(QCustomPlot& plot) {
    plot.replot();
    const QPixmap shot = plot.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
}

// The widget's own cost: the temperature panel of a day with no values.
void BM_EmptyPanel(benchmark::State& state) {
    QCustomPlot plot;
    plot.resize(1100, 640);
    plot.show();
    const day::DayData empty(day::day_start_of(kDay));
    for (auto _ : state) {
        day::draw_panel(plot, empty, day::Panel::Temperature, {});
        paint(plot);
    }
}

void BM_Day60s_EveryPanel(benchmark::State& state) {
    const day::DayData& d = minute_day();
    QCustomPlot plot;
    plot.resize(1100, 640);
    plot.show();
    for (auto _ : state) {
        for (const day::Panel p : day::all_panels()) {
            day::draw_panel(plot, d, p, {});
            paint(plot);
        }
    }
    state.counters["panels"] = double(day::all_panels().size());
    state.counters["profiles"] = double(d.profiles(day::ProfileId::TemperatureZenith).times.size());
}

// One panel of the same day, by its number.
void BM_Day60s_Panel(benchmark::State& state) {
    const day::DayData& d = minute_day();
    QCustomPlot plot;
    plot.resize(1100, 640);
    plot.show();
    const auto p = day::Panel(state.range(0));
    for (auto _ : state) {
        day::draw_panel(plot, d, p, {});
        paint(plot);
    }
    state.SetLabel(day::panel_name(p));
}

void BM_Day1s_Temperature(benchmark::State& state) {
    const long before = test::resident_kb();
    const day::DayData d = second_day();
    QCustomPlot plot;
    plot.resize(1100, 640);
    plot.show();
    for (auto _ : state) {
        day::draw_panel(plot, d, day::Panel::Temperature, {});
        paint(plot);
    }
    state.counters["profiles"] = double(d.profiles(day::ProfileId::TemperatureZenith).times.size());
    state.counters["MB_above_window"] = double(test::resident_kb() - before) / 1024.0;
}

void BM_Day60s_NewReply(benchmark::State& state) {
    DayTab tab;
    tab.resize(1100, 700);
    tab.set_panel(state.range(0));
    tab.show();
    for (int32_t s = 0; s < 86400 - 3600; s += 60)
        for (const DecodedReply& r : minute_replies(day::day_start_of(kDay) + s)) tab.add_reply(r);
    QApplication::processEvents();
    // The replies of the next hour, decoded beforehand: the update alone.
    std::vector<DecodedReply> next;
    for (int32_t s = 86400 - 3600; s < 86400; s += 60)
        for (DecodedReply& r : minute_replies(day::day_start_of(kDay) + s)) next.push_back(std::move(r));
    size_t i = 0;
    for (auto _ : state) {
        tab.add_reply(next[i++ % next.size()]);
        QApplication::processEvents();  // the tab draws (and replots) here
        const QPixmap shot = tab.panel_plot()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}

void BM_Quicklooks_AllPanelsAsPng(benchmark::State& state) {
    const day::DayData& d = minute_day();
    QCustomPlot plot;
    plot.resize(1200, 560);
    for (auto _ : state) {
        for (const day::Panel p : day::all_panels()) {
            day::draw_panel(plot, d, p, {});
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            plot.toPixmap(1200, 560).toImage().save(&buffer, "PNG");
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    // Seconds per drawing over the 600 s between drawings, in percent.
    state.counters["pct_of_core_every_10_min"] =
        benchmark::Counter(600.0 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EmptyPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Day60s_EveryPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Day60s_Panel)->DenseRange(0, int(day::Panel::Count) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Day1s_Temperature)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Day60s_NewReply)
    ->Arg(int(day::Panel::Temperature))
    ->Arg(int(day::Panel::LwpIwv))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quicklooks_AllPanelsAsPng)->Unit(benchmark::kMillisecond);

}  // namespace
