#pragma once
// Reply decoders, one per command; each writes the reply's text into a sink
// and tells whether the reply was whole.
#include <cstdint>

#include "core/decode/fields.h"
#include "core/base/sink.h"

namespace rdc {

// Client state some control replies depend on, taken when the reply is decoded.
struct DecodeContext {
    bool waitUntilFinished = false;  // cbWait at decoding time
    uint8_t irrCouplingFlag = 0;     // flags byte of the last DS_SET_FLAGS request
    // Also told every field the walk reads, when set.
    FieldVisitor* fields = nullptr;
    // False when nobody reads the lines (a check of the reply's form, values
    // only): the long value lists are then left unformatted.
    bool textWanted = true;
};

// How a decoder's walk over a reply ended: at the end of the reply's own
// form, or short of it because the bytes received ran out (the listing then
// ends with the incomplete line).
enum class ReplyWalk { Whole, Truncated };

using DecoderFn = ReplyWalk (*)(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);

// The decoder of a command code's accepted reply; nullptr for a code outside
// the catalogue. reply[0] is the reply code, count the bytes received (>= 1).
DecoderFn decoder_for(uint8_t code);

// Whether the reply to `sentCode` is whole by its own form: a refusal is one
// byte, a control reply two, a data reply as long as its fields say.
bool reply_complete(uint8_t sentCode, const uint8_t* reply, int32_t count);

// Runs the decoder of `code` over the reply. A code without a decoder adds
// nothing and counts as Whole: there is no form to wait for.
ReplyWalk decode_reply(uint8_t code, const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);

ReplyWalk Decode_Lev1_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);
ReplyWalk Decode_Lev2_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);
ReplyWalk Decode_HKD_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);
ReplyWalk Decode_Rad_Status(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);
ReplyWalk Decode_Met_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);
// The ten control replies share one decoder, keyed by the reply code.
ReplyWalk Decode_Control_Reply(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out);

}  // namespace rdc
