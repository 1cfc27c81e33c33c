// Round trips through the worker's exchange against the simulator on
// loopback, and a burst of exchanges watching descriptors and memory.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/protocol/commands.h"
#include "core/exchange/exchange.h"
#include "core/protocol/password.h"
#include "core/exchange/request.h"
#include "core/decode/decoders.h"
#include "core/net/address.h"
#include "support/proc_stats.h"
#include "support/process.h"

namespace {

using namespace rdc;
using test::open_descriptors;
using test::resident_kb;

class QuietHost : public ExchangeHost {
public:
    RequestFields fields;
    VectorSink out;
    int32_t build_request(uint8_t code, uint8_t* buf, int32_t capacity) override {
        uint8_t flag = 0;
        return Build_Request_Frame(code, Calc_Password_Code(kDefaultPassword), fields, buf, capacity, &flag);
    }
    bool dispatch(uint8_t code, const uint8_t* reply, int32_t count) override {
        decode_reply(code, reply, count, DecodeContext(), out);
        return true;
    }
};

struct Client {
    std::unique_ptr<uint8_t[]> send{new uint8_t[kBufferSize]()}, receive{new uint8_t[kBufferSize]()};
    plat::Canceller cancel;
    QuietHost host;
    Endpoints ends;
    Timeouts timeouts;
    explicit Client(uint16_t port) {
        ends.server = String_To_IP("127.0.0.1");
        ends.port = server_port_from_text(std::to_string(port));
    }
    ExchangeOutcome once(uint8_t code) {
        return run_exchange(code, ends, timeouts, {send.get(), receive.get(), kBufferSize}, host, cancel).outcome;
    }
};

test::Server& simulator() {
    static test::Server sim({RDC_SIM_PATH, "--listen", "127.0.0.1:7401"});
    return sim;
}

void BM_RoundTrip(benchmark::State& state) {
    if (!simulator().ready()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const CommandInfo& c = kCommands[state.range(0)];
    Client client(7401);
    for (auto _ : state) {
        if (client.once(c.code) != ExchangeOutcome::Replied) state.SkipWithError("no reply");
    }
    state.SetLabel(c.caption);
    state.counters["floor_ms"] = client.timeouts.preSendMs;
}
BENCHMARK(BM_RoundTrip)->DenseRange(0, 14)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1000 exchanges without the pause before sending: descriptors and memory
// must come out where they went in.
void BM_Burst1000(benchmark::State& state) {
    if (!simulator().ready()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    Client client(7401);
    client.timeouts.preSendMs = 0;
    client.once(SEND_HKD_DATA);  // warm
    const int fdsBefore = open_descriptors();
    const long rssBefore = resident_kb();
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) failed += client.once(SEND_HKD_DATA) != ExchangeOutcome::Replied;
    }
    state.counters["failed"] = failed;
    state.counters["fds_before"] = fdsBefore;
    state.counters["fds_after"] = open_descriptors();
    state.counters["rss_kb_before"] = double(rssBefore);
    state.counters["rss_kb_after"] = double(resident_kb());
}
BENCHMARK(BM_Burst1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
