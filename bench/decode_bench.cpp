// Decoding speed of the biggest replies, into a plain line sink and into the
// real window (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include "core/decode/decoders.h"
#include "core/decode/model.h"
#include "core/base/sink.h"
#include "support/level_fixtures.h"
#include "ui/received_data_window.h"

namespace {

using namespace rdc;
using namespace rdc::test;

// An all-blocks Level 2 reply with the sizes of a real instrument: 93-layer
// profiles, 14 channels, a 72-step azimuth scan and a 200-point 2-D scan.
std::vector<uint8_t> dense_lev2_reply() {
    Lev2Reply r = Lev2Reply::full();
    std::vector<float> alt, temp;
    for (int i = 0; i < 93; ++i) {
        alt.push_back(float(i) * 107.5f);
        temp.push_back(288.15f - 0.0065f * alt.back());
    }
    for (auto* p : {&r.tpb, &r.tpc, &r.hpc, &r.rhp, &r.lpr}) {
        (*p)->altitudes = alt;
        (*p)->values = temp;
    }
    std::vector<float> freq, att;
    for (int i = 0; i < 14; ++i) {
        freq.push_back(22.24f + 2.1f * float(i));
        att.push_back(0.05f * float(i) + 0.123f);
    }
    for (auto* a : {&r.atn, &r.ats}) {
        (*a)->frequencies = freq;
        (*a)->attenuations = att;
    }
    for (auto* s : {&r.hov, &r.m2d}) {
        const int n = s == &r.hov ? 72 : 200;
        (*s)->iwv.assign(size_t(n), 15.25f);
        (*s)->lwp.assign(size_t(n), 120.5f);
        (*s)->irt.assign(size_t(n), -21.75f);
    }
    return lev2_reply(r);
}

void decode_into_sink(benchmark::State& state, const std::vector<uint8_t>& reply) {
    VectorSink sink;
    for (auto _ : state) {
        decode_reply(reply[0], reply.data(), int32_t(reply.size()), {}, sink);
        benchmark::DoNotOptimize(sink.lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
    state.counters["reply_bytes"] = double(reply.size());
    state.counters["lines"] = double(sink.lines.size());
}

void BM_Lev1_BigBlb_Sink(benchmark::State& state) { decode_into_sink(state, big_blb_reply()); }

// The window's path: one walk gives the listing and the values.
void BM_Lev1_BigBlb_SinkAndModel(benchmark::State& state) {
    const auto reply = big_blb_reply();
    VectorSink sink;
    for (auto _ : state) {
        const DecodedReply model = decode_model(reply[0], reply.data(), int32_t(reply.size()), {}, &sink);
        benchmark::DoNotOptimize(model.blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}

// Values only, as a recorder or an export would take them.
void BM_Lev1_BigBlb_ModelOnly(benchmark::State& state) {
    const auto reply = big_blb_reply();
    for (auto _ : state) {
        const DecodedReply model = decode_model(reply[0], reply.data(), int32_t(reply.size()), {});
        benchmark::DoNotOptimize(model.blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
void BM_Lev2_AllBlocks_Sink(benchmark::State& state) { decode_into_sink(state, dense_lev2_reply()); }
void BM_Lev2_AllBlocksSmall_Sink(benchmark::State& state) { decode_into_sink(state, lev2_reply(Lev2Reply::full())); }

// The window as the client uses it: the decoder writes through the window's
// sink, then the event loop lays out and paints the text.
void BM_Lev1_BigBlb_Window(benchmark::State& state) {
    const auto reply = big_blb_reply();
    TMatrixFile w;
    w.show();
    QApplication::processEvents();
    for (auto _ : state) {
        decode_reply(reply[0], reply.data(), int32_t(reply.size()), {}, w.sink());
        QApplication::processEvents();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}

// The alternative measured against: every line appended to the view as it
// comes, with updates suspended while the reply is written.
class PerLineSink : public LineSink {
public:
    explicit PerLineSink(TMatrixFile& w) : w_(w) {}
    void clear() override {
        w_.MatrixEditor->setUpdatesEnabled(false);
        w_.MatrixEditor->clear();
    }
    void add_line(const std::string& s) override { w_.MatrixEditor->appendPlainText(QString::fromStdString(s)); }
    void show() override {
        w_.MatrixEditor->setUpdatesEnabled(true);
        w_.show();
    }

private:
    TMatrixFile& w_;
};

void window_per_line(benchmark::State& state, const std::vector<uint8_t>& reply) {
    TMatrixFile w;
    w.show();
    PerLineSink sink(w);
    QApplication::processEvents();
    for (auto _ : state) {
        decode_reply(reply[0], reply.data(), int32_t(reply.size()), {}, sink);
        QApplication::processEvents();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
void BM_Lev1_BigBlb_Window_PerLineAppend(benchmark::State& state) { window_per_line(state, big_blb_reply()); }

// Many short lines: a big BLB with 1000 frequencies and few angles.
void BM_ManyLines_Window(benchmark::State& state) {
    const auto reply = big_blb_reply(1000);
    TMatrixFile w;
    w.show();
    QApplication::processEvents();
    for (auto _ : state) {
        decode_reply(reply[0], reply.data(), int32_t(reply.size()), {}, w.sink());
        QApplication::processEvents();
    }
    state.counters["lines"] = double(w.MatrixEditor->document()->blockCount());
}
void BM_ManyLines_Window_PerLineAppend(benchmark::State& state) { window_per_line(state, big_blb_reply(1000)); }

BENCHMARK(BM_Lev1_BigBlb_Sink);
BENCHMARK(BM_Lev1_BigBlb_SinkAndModel);
BENCHMARK(BM_Lev1_BigBlb_ModelOnly);
BENCHMARK(BM_Lev2_AllBlocks_Sink);
BENCHMARK(BM_Lev2_AllBlocksSmall_Sink);
BENCHMARK(BM_Lev1_BigBlb_Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lev1_BigBlb_Window_PerLineAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLines_Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLines_Window_PerLineAppend)->Unit(benchmark::kMillisecond);

}  // namespace
