#include "core/protocol/commands.h"
#include "core/decode/decoders.h"

namespace rdc {

namespace {

// The walk's lines are not wanted here, only how it ended.
class NullSink : public LineSink {
public:
    void clear() override {}
    void add_line(const std::string&) override {}
    void show() override {}
};

}  // namespace

bool reply_complete(uint8_t sentCode, const uint8_t* reply, int32_t count) {
    if (count < 1) return false;
    if (reply[0] != sentCode) return true;
    if (is_control_command(sentCode)) return count >= kControlReplyLength;
    NullSink discard;
    DecodeContext formOnly;
    formOnly.textWanted = false;
    return decode_reply(sentCode, reply, count, formOnly, discard) == ReplyWalk::Whole;
}

}  // namespace rdc
