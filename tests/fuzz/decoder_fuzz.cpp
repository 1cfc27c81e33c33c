// Feeds arbitrary replies to a decoder through the dispatch's own entry.
// The reply sits in an allocation of exactly its size, so any read past
// the bytes received is caught by AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/protocol/commands.h"
#include "core/decode/decoders.h"

#ifndef FUZZ_CODE
#error FUZZ_CODE names the command whose reply decoder is fuzzed (0 for the control replies)
#endif

namespace {

const uint8_t kControl[] = {rdc::DS_TERM_MEAS,
                            rdc::DS_START_MEAS,
                            rdc::DS_SET_FLAGS,
                            rdc::DS_MOV_EL_AZ,
                            rdc::DS_TAKE_SAMP,
                            rdc::DS_CLR_RET_TABLE,
                            rdc::DS_SEL_RET,
                            rdc::DS_RUN_CAL,
                            rdc::DS_UPDATE_STAT,
                            rdc::DS_UPDATE_HKD};

struct CheckingSink : rdc::LineSink {
    std::vector<std::string> lines;
    int shows = 0;
    void clear() override { lines.clear(); }
    void add_line(const std::string& s) override {
        if (s.find('\n') != std::string::npos || s.find('\r') != std::string::npos) std::abort();
        lines.push_back(s);
    }
    void show() override { ++shows; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    // Byte 0 of the input picks the client state (and, for the control
    // replies, the command); the rest is the reply after its code.
    const uint8_t pick = data[0];
    uint8_t code = FUZZ_CODE;
    if (code == 0) code = kControl[pick % 10];
    std::vector<uint8_t> reply(data, data + size);
    reply[0] = code;
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(reply.size()));
    std::memcpy(exact, reply.data(), reply.size());
    rdc::DecodeContext ctx;
    ctx.waitUntilFinished = pick & 0x40;
    ctx.irrCouplingFlag = (pick >> 7) & 1;
    CheckingSink sink;
    rdc::decode_reply(code, exact, int32_t(reply.size()), ctx, sink);
    std::free(exact);
    if (sink.shows == 0 || sink.lines.empty()) std::abort();  // every reply shows something
    return 0;
}
