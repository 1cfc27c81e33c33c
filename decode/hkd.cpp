#include <fmt/printf.h>

#include "decode/blocks.h"
#include "decode/decoders.h"
#include "protocol/masks.h"

namespace rdc {

ReplyWalk Decode_HKD_Data(const uint8_t* reply, int32_t count, const DecodeContext&, LineSink& out) {
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
        reply_header(r, out, "Housekeeping Data");
        if (r.u8() != 0) {
            out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
            out.add_line(fmt::sprintf("Alarm Flag: %d", int(r.i8())));
            const uint8_t mask = r.u8();
            if (mask & kHkdGps) {
                real_line(r, out, "GPS Longitude: %-.4f");
                real_line(r, out, "GPS Latitude: %-.4f");
            }
            if (mask & kHkdTemperatures) {
                real_line(r, out, "Ambient 1 Temp.: %-.2f K");
                real_line(r, out, "Ambient 2 Temp.: %-.2f K");
                real_line(r, out, "Receiver 1 Temp.: %-.2f K");
                real_line(r, out, "Receiver 2 Temp.: %-.2f K");
            }
            if (mask & kHkdStabilities) {
                real_line(r, out, "Receiver 1 Stability: %-.3f K");
                real_line(r, out, "Receiver 2 Stability: %-.3f K");
            }
            if (mask & kHkdFreeDisk) out.add_line(fmt::sprintf("Free Disk Space: %d MB", r.i32()));
            // The flag words are bit sets; shown unsigned so bit 31 gives no minus sign.
            if (mask & kHkdQualityFlags) out.add_line(fmt::sprintf("Quality Flags: %X", r.u32()));
            if (mask & kHkdDigitalFlags) out.add_line(fmt::sprintf("Digital Flags: %X", r.u32()));
        }
        out.show();
    });
}

} // namespace rdc
