#include <fmt/printf.h>

#include "core/protocol/commands.h"
#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"

namespace rdc {

namespace {

struct ControlReply {
    uint8_t code;
    const char* title;
    const char* done;           // result 251
    const char* doneAlternate;  // result 251 when the client-state test fails; nullptr if none
    const char* refused;        // result 252
};

// For DS_MOV_EL_AZ `done` is the message with cbWait checked, for
// DS_SET_FLAGS the one with IRR coupling sent as on.
constexpr ControlReply kControlReplies[] = {
    {DS_TERM_MEAS,
     "Terminate Current Measurement",
     "Running MDF successfully terminated on radiometer!",
     nullptr,
     "No MDF to terminate on radiometer!"},
    {DS_START_MEAS, "Start MDF", "Specified MDF started!", nullptr, "Running MDF or specified MDF could not be found!"},
    {DS_SET_FLAGS, "Set Flags", "IRR Coupling enabled", "IRR Coupling disabled", "Radiometer not in STANDBY mode!"},
    {DS_MOV_EL_AZ, "Move El / Az Axis", "Axis Moved!", "Axis Moving...", "Radiometer not in STANDBY mode!"},
    {DS_TAKE_SAMP,
     "Take Measurement Sample",
     "Sample successfully processed!",
     nullptr,
     "Radiometer not in STANDBY mode!"},
    {DS_CLR_RET_TABLE, "Clear Retrieval Table", "Retrieval table deleted!", nullptr, "Radiometer not in STANDBY mode!"},
    {DS_SEL_RET,
     "Select Retrieval",
     "Retrieval successfully selected to retrieval table!",
     nullptr,
     "Retrieval not selected!"},
    {DS_RUN_CAL, "Start Calibration", "Calibration Started...!", nullptr, "Radiometer not in STANDBY mode!"},
    {DS_UPDATE_STAT,
     "Update Status Info",
     "Status Info successfully updated!",
     nullptr,
     "Radiometer not in STANDBY mode!"},
    {DS_UPDATE_HKD,
     "Update HKD Sample",
     "HKD Sample successfully updated!",
     nullptr,
     "Radiometer not in STANDBY mode!"},
};

// Whether the client state the command depends on selects the first 251 message.
bool done_as_first(uint8_t code, const DecodeContext& ctx) {
    switch (code) {
    case DS_MOV_EL_AZ: return ctx.waitUntilFinished;
    // The flag that went out in the request, not the check box as it is now.
    case DS_SET_FLAGS: return (ctx.irrCouplingFlag & 0x01) != 0;
    default: return true;
    }
}

}  // namespace

ReplyWalk Decode_Control_Reply(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyOut out(sink, ctx);
    out.clear();
    ReplyReader r(reply, count);
    // Only the dispatch calls this, with a control code in byte 0; anything
    // else has no title to show and is left as an empty listing.
    const ControlReply* entry = nullptr;
    if (count >= 1)
        for (const ControlReply& c : kControlReplies)
            if (c.code == reply[0]) entry = &c;
    if (!entry) {
        out.show();
        return ReplyWalk::Whole;
    }
    return walk_reply(r, out, [&] {
        out.reply(entry->code, entry->title);
        out.add_line(entry->title);
        out.add_line(kSeparator);
        // Only the result byte is read; whatever follows it is ignored.
        const uint8_t result = r.u8();
        std::string text;
        if (result == kResultDone)
            text = entry->doneAlternate && !done_as_first(entry->code, ctx) ? entry->doneAlternate : entry->done;
        else if (result == kResultRefused)
            text = entry->refused;
        else
            text = fmt::sprintf("Unexpected result code: %d", int(result));
        out.block("CONTROL", 0);
        out.number(q::kResultCode, result);
        out.text(q::kResult, text);
        out.add_line(text);
        out.show();
    });
}

}  // namespace rdc
