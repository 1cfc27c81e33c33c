#include <fmt/printf.h>

#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"
#include "core/protocol/commands.h"

namespace rdc {

ReplyWalk Decode_Met_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyOut out(sink, ctx);
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
        reply_header(r, out, SEND_MET_DATA, "Surface Sensor Data");
        if (r.u8() != 0) {
            const int32_t sampleTime = r.i32();
            out.block("MET", sampleTime);
            out.add_line(date_time_text("Sample Date / Time: ", sampleTime));
            const int rain = r.i8();
            out.number(q::kRainFlag, rain);
            out.add_line(fmt::sprintf("Rain Flag: %d", rain));
            // Pressure, temperature and humidity are always there, whatever the count says.
            const int32_t values = r.i32();
            real_line(r, out, "Pressure: %-.1f hPa", q::kPressure);
            real_line(r, out, "Env. Temp.: %-.2f K", q::kAirTemperature);
            real_line(r, out, "Rel. Humid.: %-.0f%%", q::kSurfaceHumidity);
            if (values > 3) {
                real_line(r, out, "Wind Speed: %-.1f km/h", q::kWindSpeed);
                real_line(r, out, "Wind Direction: %-.0f°", q::kWindDirection);
            }
            if (values > 5) real_line(r, out, "Rain Rate: %-.1f mm/h", q::kRainRate);
        }
        out.show();
    });
}

}  // namespace rdc
