#include "decode/blocks.h"

#include <fmt/printf.h>

#include "std/std_util.h"

namespace rdc {

const char* const kSeparator = "--------------------------------------------------------------------";

std::string date_time_text(const char* prefix, int32_t sampleTime) {
    const CalendarTime c = SampleTimeToDate(sampleTime);
    return prefix + fmt::sprintf("%02d.%02d.%04d / %02d:%02d:%02d", c.day, c.month, c.year, c.hour, c.minute, c.second);
}

void reply_header(ReplyReader& r, LineSink& out, const char* title) {
    out.add_line(title);
    out.add_line(fmt::sprintf("Total Block Length: %d", r.i32()));
    out.add_line(kSeparator);
}

void block_header(ReplyReader& r, LineSink& out, const char* label, bool rainFlag) {
    out.add_line(label);
    out.add_line(fmt::sprintf("Block Length: %d Bytes", r.i32()));
    out.add_line(date_time_text("Sample Date / Time: ", r.i32()));
    if (rainFlag) out.add_line(fmt::sprintf("Rain Flag: %d", int(r.i8())));
}

void el_az_line(ReplyReader& r, LineSink& out) {
    const double el = r.f32();
    const double az = r.f32();
    out.add_line(fmt::sprintf("Elevation / Azimuth: %-.1f° / %-.1f°", el, az));
}

void real_line(ReplyReader& r, LineSink& out, const char* fmt) {
    out.add_line(fmt::sprintf(fmt, double(r.f32())));
}

void append_values(ReplyReader& r, std::string& line, const char* elementFormat, int32_t n) {
    for (int32_t i = 0; i < n; ++i) line += fmt::sprintf(elementFormat, double(r.f32()));
}

void value_list(ReplyReader& r, LineSink& out, const char* label, const char* elementFormat, int32_t n) {
    std::string line = label;
    append_values(r, line, elementFormat, n);
    out.add_line(line);
}

void reply_incomplete(LineSink& out, int32_t received) {
    out.add_line(fmt::sprintf("Reply incomplete: %d bytes received", received));
    out.show();
}

} // namespace rdc
