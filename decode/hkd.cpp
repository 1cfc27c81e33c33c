#include <fmt/printf.h>

#include "decode/blocks.h"
#include "decode/decoders.h"

namespace rdc {

namespace {

// Content-mask bits; each selects one optional group, in this order.
constexpr uint8_t kGps = 0x01;
constexpr uint8_t kTemperatures = 0x02;
constexpr uint8_t kStabilities = 0x04;
constexpr uint8_t kFreeDisk = 0x08;
constexpr uint8_t kQualityFlags = 0x10;
constexpr uint8_t kDigitalFlags = 0x20;

} // namespace

void Decode_HKD_Data(const uint8_t* reply, int32_t count, const DecodeContext&, LineSink& out) {
    out.clear();
    ReplyReader r(reply, count);
    walk_reply(r, out, [&] {
        reply_header(r, out, "Housekeeping Data");
        if (r.u8() != 0) {
            out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
            out.add_line(fmt::sprintf("Alarm Flag: %d", int(r.i8())));
            const uint8_t mask = r.u8();
            if (mask & kGps) {
                real_line(r, out, "GPS Longitude: %-.4f");
                real_line(r, out, "GPS Latitude: %-.4f");
            }
            if (mask & kTemperatures) {
                real_line(r, out, "Ambient 1 Temp.: %-.2f K");
                real_line(r, out, "Ambient 2 Temp.: %-.2f K");
                real_line(r, out, "Receiver 1 Temp.: %-.2f K");
                real_line(r, out, "Receiver 2 Temp.: %-.2f K");
            }
            if (mask & kStabilities) {
                real_line(r, out, "Receiver 1 Stability: %-.3f K");
                real_line(r, out, "Receiver 2 Stability: %-.3f K");
            }
            if (mask & kFreeDisk) out.add_line(fmt::sprintf("Free Disk Space: %d MB", r.i32()));
            // The flag words are bit sets; shown unsigned so bit 31 gives no minus sign.
            if (mask & kQualityFlags) out.add_line(fmt::sprintf("Quality Flags: %X", r.u32()));
            if (mask & kDigitalFlags) out.add_line(fmt::sprintf("Digital Flags: %X", r.u32()));
        }
        out.show();
    });
}

} // namespace rdc
