#include <fmt/printf.h>

#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"
#include "core/protocol/commands.h"
#include "core/protocol/masks.h"
#include "core/base/cp1252.h"

namespace rdc {

namespace {

struct StatusName {
    uint8_t code;
    const char* line;
    bool measurement;  // a measurement part follows the angles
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

template <size_t N>
void flag_lines(ReplyOut& out, uint8_t flags, const FlagLine (&table)[N], const Quantity& q) {
    out.number(q, flags);
    for (const FlagLine& f : table) out.add_line((flags & f.bit) ? f.set : f.clear);
}

// The server's names are Windows-1252 text; appended, never used as a format.
void name_line(ReplyReader& r, ReplyOut& out, const char* label, const Quantity& q) {
    const std::string name = cp1252_to_utf8(r.zstring());
    out.text(q, name);
    out.add_line(label + name);
}

int32_t int_line(ReplyReader& r, ReplyOut& out, const char* format, const Quantity& q) {
    const int32_t v = r.i32();
    out.number(q, v);
    out.add_line(fmt::sprintf(format, v));
    return v;
}

// A time of 0 or before means the server has none to tell.
void time_line(ReplyReader& r, ReplyOut& out, const char* label, const Quantity& q) {
    const int32_t t = r.i32();
    out.time(q, t);
    out.add_line(t > 0 ? date_time_text(label, t) : std::string(label) + "UNKNOWN");
}

}  // namespace

ReplyWalk Decode_Rad_Status(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyOut out(sink, ctx);
    out.clear();
    ReplyReader r(reply, count);
    return walk_reply(r, out, [&] {
        reply_header(r, out, SEND_RAD_STAT, "Radiometer Status");
        const int32_t now = r.i32();
        out.block("STATUS", now);
        out.add_line(date_time_text("Radiometer Date / Time: ", now));

        const uint8_t code = r.u8();
        const StatusName* status = nullptr;
        for (const StatusName& s : kStatusNames)
            if (s.code == code) status = &s;
        const std::string line = status ? std::string(status->line) : fmt::sprintf("Status: UNKNOWN (%d)", int(code));
        out.number(q::kStatusCode, code);
        out.text(q::kStatus, line.substr(line.find(": ") + 2));
        out.add_line(line);

        flag_lines(out, r.u8(), kModeLines, q::kModeFlags);
        flag_lines(out, r.u8(), kAxisLines, q::kAxisFlags);
        real_line(r, out, "Int. Elevation: %-.1f°", q::kIntElevation);
        real_line(r, out, "Ext. Elevation: %-.1f°", q::kExtElevation);
        real_line(r, out, "IRR Elevation: %-.1f°", q::kIrrElevation);
        real_line(r, out, "Azimuth: %-.1f°", q::kAzimuth);

        if (status && status->measurement) {
            name_line(r, out, "Batch Filename: ", q::kBatchFile);
            name_line(r, out, "Current MDF: ", q::kMdf);
            name_line(r, out, "Measurement Filename: ", q::kMeasurementFile);
            int_line(r, out, "Batch Repetition: %d", q::kBatchRepetition);
            int_line(r, out, "Current Repetition: %d", q::kCurrentRepetition);
            const bool backup = r.u8() != 0;
            out.number(q::kFileBackup, backup ? 1 : 0);
            out.add_line(backup ? "File Backup: YES" : "File Backup: NO");
            time_line(r, out, "Measurement Start Time: ", q::kMeasurementStart);
            time_line(r, out, "Measurement Stop Time: ", q::kMeasurementStop);
        }
        out.show();
    });
}

}  // namespace rdc
