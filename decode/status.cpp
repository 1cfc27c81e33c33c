#include <fmt/printf.h>

#include "decode/blocks.h"
#include "decode/decoders.h"
#include "std/cp1252.h"

namespace rdc {

namespace {

struct StatusName {
    uint8_t code;
    const char* line;
    bool measurement; // a measurement part follows the angles
};

constexpr StatusName kStatusNames[] = {
    {0, "Status: STANDBY", false},
    {1, "Status: MEASUREMENT RUNNING", true},
    {2, "Status: CALIBRATING", true},
    {3, "Status: MEASUREMENT HALTED", true},
    {4, "Status: ABSOLUTE CALIBRATION", false},
    {14, "Status: ASTRO TRACKING", true},
    {15, "Status: WAIT FOR TRIGGER", true},
    {100, "Status: BREAK CONDITION", false},
};

struct FlagLine {
    uint8_t bit;
    const char* set;
    const char* clear;
};

constexpr FlagLine kModeLines[] = {
    {0x01, "BL Scan: ON", "BL Scan: OFF"},
    {0x02, "1P Calibration: ON", "1P Calibration: OFF"},
    {0x04, "2P Calibration: ON", "2P Calibration: OFF"},
    {0x08, "Sky Tipping: ON", "Sky Tipping: OFF"},
};

constexpr FlagLine kAxisLines[] = {
    {0x01, "Internal El-Axis: MOVING", "Internal El-Axis: NOT MOVING"},
    {0x02, "IRR El-Axis: MOVING", "IRR El-Axis: NOT MOVING"},
    {0x04, "Local Az-Axis: MOVING", "Local Az-Axis: NOT MOVING"},
    {0x08, "Host Az-Axis: MOVING", "Host Az-Axis: NOT MOVING"},
    {0x10, "External El-Axis: MOVING", "External El-Axis: NOT MOVING"},
};

template <size_t N> void flag_lines(LineSink& out, uint8_t flags, const FlagLine (&table)[N]) {
    for (const FlagLine& f : table) out.add_line((flags & f.bit) ? f.set : f.clear);
}

// The server's names are Windows-1252 text; appended, never used as a format.
void name_line(ReplyReader& r, LineSink& out, const char* label) {
    out.add_line(label + cp1252_to_utf8(r.zstring()));
}

// A time of 0 or before means the server has none to tell.
void time_line(ReplyReader& r, LineSink& out, const char* label) {
    const int32_t t = r.i32();
    out.add_line(t > 0 ? date_time_text(label, t) : std::string(label) + "UNKNOWN");
}

} // namespace

void Decode_Rad_Status(const uint8_t* reply, int32_t count, const DecodeContext&, LineSink& out) {
    out.clear();
    ReplyReader r(reply, count);
    walk_reply(r, out, [&] {
        reply_header(r, out, "Radiometer Status");
        out.add_line(date_time_text("Radiometer Date / Time: ", r.i32()));

        const uint8_t code = r.u8();
        const StatusName* status = nullptr;
        for (const StatusName& s : kStatusNames)
            if (s.code == code) status = &s;
        out.add_line(status ? std::string(status->line) : fmt::sprintf("Status: UNKNOWN (%d)", int(code)));

        flag_lines(out, r.u8(), kModeLines);
        flag_lines(out, r.u8(), kAxisLines);
        real_line(r, out, "Int. Elevation: %-.1f°");
        real_line(r, out, "Ext. Elevation: %-.1f°");
        real_line(r, out, "IRR Elevation: %-.1f°");
        real_line(r, out, "Azimuth: %-.1f°");

        if (status && status->measurement) {
            name_line(r, out, "Batch Filename: ");
            name_line(r, out, "Current MDF: ");
            name_line(r, out, "Measurement Filename: ");
            out.add_line(fmt::sprintf("Batch Repetition: %d", r.i32()));
            out.add_line(fmt::sprintf("Current Repetition: %d", r.i32()));
            out.add_line(r.u8() != 0 ? "File Backup: YES" : "File Backup: NO");
            time_line(r, out, "Measurement Start Time: ");
            time_line(r, out, "Measurement Stop Time: ");
        }
        out.show();
    });
}

} // namespace rdc
