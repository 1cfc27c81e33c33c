/*
 * Maps a command code to its reply decoder and runs it. Each of the five data commands has its own
 * decoder, and all ten control commands share one. decode_reply treats a code with no decoder as a
 * whole reply that adds no lines.
 */
#include "core/decode/decoders.h"

#include "core/protocol/commands.h"

namespace rdc {

DecoderFn decoder_for(uint8_t code) {
    switch (code) {
    case SEND_LEV1_DATA: return Decode_Lev1_Data;
    case SEND_LEV2_DATA: return Decode_Lev2_Data;
    case SEND_HKD_DATA: return Decode_HKD_Data;
    case SEND_RAD_STAT: return Decode_Rad_Status;
    case SEND_MET_DATA: return Decode_Met_Data;
    case DS_TERM_MEAS:
    case DS_START_MEAS:
    case DS_SET_FLAGS:
    case DS_MOV_EL_AZ:
    case DS_TAKE_SAMP:
    case DS_CLR_RET_TABLE:
    case DS_SEL_RET:
    case DS_RUN_CAL:
    case DS_UPDATE_STAT:
    case DS_UPDATE_HKD: return Decode_Control_Reply;
    default: return nullptr;
    }
}

ReplyWalk decode_reply(uint8_t code, const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& out) {
    // The decoder's own verdict, Whole or Truncated, is passed back unchanged.
    if (DecoderFn fn = decoder_for(code)) return fn(reply, count, ctx, out);
    return ReplyWalk::Whole;
}

}  // namespace rdc
