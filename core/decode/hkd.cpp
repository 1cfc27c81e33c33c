/*
 * Decodes the housekeeping reply. After the common header, a byte tells whether a record follows;
 * if it is non-zero, an HKD block follows with a time, an alarm flag and a mask byte that selects
 * optional groups of fields. Each value is both listed as a line and reported as a field through
 * ReplyOut.
 */
#include <fmt/printf.h>

#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"
#include "core/protocol/commands.h"
#include "core/protocol/masks.h"

namespace rdc {

ReplyWalk Decode_HKD_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyOut out(sink, ctx);
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
        reply_header(r, out, SEND_HKD_DATA, "Housekeeping Data");
        // A zero byte means no record, and the reply ends after its header.
        if (r.u8() != 0) {
            const int32_t sampleTime = r.i32();
            out.block("HKD", sampleTime);
            out.add_line(date_time_text("Sample Date / Time: ", sampleTime));
            // The alarm flag is read as a signed byte.
            const int alarm = r.i8();
            out.number(q::kAlarmFlag, alarm);
            out.add_line(fmt::sprintf("Alarm Flag: %d", alarm));
            const uint8_t mask = r.u8();
            // The groups are read in this fixed order, whatever their bit positions. A set bit
            // means that group's bytes follow, so reordering these tests would misread the reply.
            if (mask & kHkdGps) {
                real_line(r, out, "GPS Longitude: %-.4f", q::kGpsLongitude);
                real_line(r, out, "GPS Latitude: %-.4f", q::kGpsLatitude);
            }
            if (mask & kHkdTemperatures) {
                real_line(r, out, "Ambient 1 Temp.: %-.2f K", q::kAmbient1);
                real_line(r, out, "Ambient 2 Temp.: %-.2f K", q::kAmbient2);
                real_line(r, out, "Receiver 1 Temp.: %-.2f K", q::kReceiver1);
                real_line(r, out, "Receiver 2 Temp.: %-.2f K", q::kReceiver2);
            }
            if (mask & kHkdStabilities) {
                real_line(r, out, "Receiver 1 Stability: %-.3f K", q::kStability1);
                real_line(r, out, "Receiver 2 Stability: %-.3f K", q::kStability2);
            }
            if (mask & kHkdFreeDisk) {
                // Free disk space is a signed 32-bit count of megabytes.
                const int32_t mb = r.i32();
                out.number(q::kFreeDisk, mb);
                out.add_line(fmt::sprintf("Free Disk Space: %d MB", mb));
            }
            // The flag words are bit sets; shown unsigned so bit 31 gives no minus sign.
            if (mask & kHkdQualityFlags) {
                const uint32_t flags = r.u32();
                // Reported as a double, which holds any 32-bit value exactly.
                out.number(q::kQualityFlags, flags);
                out.add_line(fmt::sprintf("Quality Flags: %X", flags));
            }
            if (mask & kHkdDigitalFlags) {
                const uint32_t flags = r.u32();
                out.number(q::kDigitalFlags, flags);
                out.add_line(fmt::sprintf("Digital Flags: %X", flags));
            }
        }
        out.show();
    });
}

}  // namespace rdc
