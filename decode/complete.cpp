#include "protocol/commands.h"
#include "decode/blocks.h"
#include "decode/decoders.h"

namespace rdc {

namespace {

// Keeps only the last line: a walk that ran out of bytes ends with the
// incomplete line.
class LastLineSink : public LineSink {
public:
    std::string last;
    void clear() override { last.clear(); }
    void add_line(const std::string& s) override { last = s; }
    void show() override {}
};

} // namespace

bool reply_complete(uint8_t sentCode, const uint8_t* reply, int32_t count) {
    if (count < 1) return false;
    if (reply[0] != sentCode) return true;
    if (is_control_command(sentCode)) return count >= kControlReplyLength;
    LastLineSink probe;
    decode_reply(sentCode, reply, count, DecodeContext(), probe);
    return probe.last != incomplete_line(count);
}

} // namespace rdc
