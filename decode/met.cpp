#include <fmt/printf.h>

#include "decode/blocks.h"
#include "decode/decoders.h"

namespace rdc {

ReplyWalk Decode_Met_Data(const uint8_t* reply, int32_t count, const DecodeContext&, LineSink& out) {
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
        reply_header(r, out, "Surface Sensor Data");
        if (r.u8() != 0) {
            out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
            out.add_line(fmt::sprintf("Rain Flag: %d", int(r.i8())));
            // Pressure, temperature and humidity are always there, whatever the count says.
            const int32_t values = r.i32();
            real_line(r, out, "Pressure: %-.1f hPa");
            real_line(r, out, "Env. Temp.: %-.2f K");
            real_line(r, out, "Rel. Humid.: %-.0f%%");
            if (values > 3) {
                real_line(r, out, "Wind Speed: %-.1f km/h");
                real_line(r, out, "Wind Direction: %-.0f°");
            }
            if (values > 5) real_line(r, out, "Rain Rate: %-.1f mm/h");
        }
        out.show();
    });
}

} // namespace rdc
