#include <fmt/printf.h>

#include "decode/blocks.h"
#include "decode/decoders.h"
#include "protocol/masks.h"
#include "std/cp1252.h"

namespace rdc {

namespace {

struct StatusName {
    uint8_t code;
    const char* line;
    bool measurement; // a measurement part follows the angles
};

constexpr StatusName kStatusNames[] = {
    {kStatusStandby, "Status: STANDBY", false},
    {kStatusMeasuring, "Status: MEASUREMENT RUNNING", true},
    {kStatusCalibrating, "Status: CALIBRATING", true},
    {kStatusHalted, "Status: MEASUREMENT HALTED", true},
    {kStatusAbsoluteCal, "Status: ABSOLUTE CALIBRATION", false},
    {kStatusAstroTracking, "Status: ASTRO TRACKING", true},
    {kStatusWaitForTrigger, "Status: WAIT FOR TRIGGER", true},
    {kStatusBreak, "Status: BREAK CONDITION", false},
};

struct FlagLine {
    uint8_t bit;
    const char* set;
    const char* clear;
};

constexpr FlagLine kModeLines[] = {
    {kModeBLScan, "BL Scan: ON", "BL Scan: OFF"},
    {kMode1PCal, "1P Calibration: ON", "1P Calibration: OFF"},
    {kMode2PCal, "2P Calibration: ON", "2P Calibration: OFF"},
    {kModeSkyTip, "Sky Tipping: ON", "Sky Tipping: OFF"},
};

constexpr FlagLine kAxisLines[] = {
    {kAxisIntEl, "Internal El-Axis: MOVING", "Internal El-Axis: NOT MOVING"},
    {kAxisIRREl, "IRR El-Axis: MOVING", "IRR El-Axis: NOT MOVING"},
    {kAxisLocalAz, "Local Az-Axis: MOVING", "Local Az-Axis: NOT MOVING"},
    {kAxisHostAz, "Host Az-Axis: MOVING", "Host Az-Axis: NOT MOVING"},
    {kAxisExtEl, "External El-Axis: MOVING", "External El-Axis: NOT MOVING"},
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

ReplyWalk Decode_Rad_Status(const uint8_t* reply, int32_t count, const DecodeContext&, LineSink& out) {
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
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
