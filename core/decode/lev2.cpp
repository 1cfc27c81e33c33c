/*
 * Decodes the Level 2 reply. After the header, a 16-bit mask selects up to fourteen block kinds,
 * read in the fixed order of the tests. Single-value blocks carry one real, and profiles carry
 * altitudes and values per layer. Attenuation blocks carry frequencies and values per channel.
 * Scan blocks carry their angle range and a second mask selecting product lists. The tracking
 * block carries a satellite type character and number. Every block writes its header, lines and
 * footer through the shared helpers, which also report each field to the visitor.
 */
#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"
#include "core/protocol/commands.h"
#include "core/protocol/masks.h"
#include "core/base/cp1252.h"

namespace rdc {

namespace {

// LWP and IWV share this layout: elevation and azimuth, then one real in the given format.
void product_block(ReplyReader& r, ReplyOut& out, const char* label, const char* valueFormat, const Quantity& q) {
    block_header(r, out, label, true);
    el_az_line(r, out);
    real_line(r, out, valueFormat, q);
    block_footer(out);
}

void cloud_base_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "CBH:", true);
    // The cloud base block has no elevation and azimuth line, only its height.
    real_line(r, out, "CBH: %-.0f m", q::kCloudBase);
    block_footer(out);
}

// The sign carries the stability; NaN is not below zero, so it counts as
// unstable.
void boundary_layer_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "BLH:", true);
    // Read once so the sign test judges the value that is printed. For example, -350 gives "BLH:
    // -350 m (stable BL)".
    const double h = r.f32();
    out.number(q::kBoundaryLayer, h);
    std::string line = RealFormat("BLH: %-.0f m").text(h);
    line += h < 0.0 ? " (stable BL)" : " (unstable BL)";
    out.add_line(line);
    block_footer(out);
}

void profile_block(ReplyReader& r, ReplyOut& out, const char* label, const char* valueLabel, const char* valueFormat,
                   const Quantity& q) {
    block_header(r, out, label, true);
    // Altitudes come first, then the values, both n long, one per layer.
    const int32_t n = count_line(r, out, "Number of Layers: ");
    value_list(r, out, "Altitudes [m]: ", "%-.1f  ", n, q::kAltitude);
    value_list(r, out, valueLabel, valueFormat, n, q);
    block_footer(out);
}

void attenuation_block(ReplyReader& r, ReplyOut& out, const char* label, const char* valueLabel) {
    block_header(r, out, label, true);
    const int32_t n = count_line(r, out, "Number of Channels: ");
    el_az_line(r, out);
    value_list(r, out, "Frequencies [GHz]: ", "%-.2f  ", n, q::kFrequency);
    value_list(r, out, valueLabel, "%-.3f  ", n, q::kAttenuation);
    block_footer(out);
}

// The product lists of the scan blocks, those present in ProductMask.
void scan_products(ReplyReader& r, ReplyOut& out, int32_t n) {
    // The product byte follows the angle fields. Each set bit adds a list of n values, in the
    // order IWV, LWP, IRT.
    const uint8_t products = r.u8();
    if (products & kScanIwv) value_list(r, out, "IWV [kg/m^2]: ", "%-.2f  ", n, q::kScanIwv);
    if (products & kScanLwp) value_list(r, out, "LWP [g/m^2]: ", "%-.2f  ", n, q::kScanLwp);
    if (products & kScanIrt) value_list(r, out, "IRT [°C]: ", "%-.2f  ", n, q::kScanIrt);
}

void azimuth_scan_block(ReplyReader& r, ReplyOut& out) {
    // Scan blocks have no elevation and azimuth line; their angles come as start, stop and
    // increment.
    block_header(r, out, "HOV:", false);
    const int32_t n = count_line(r, out, "Number of Samples in scan: ");
    real_line(r, out, "Elevation: %-.1f°", q::kElevation);
    real_line(r, out, "Start Azimuth: %-.1f°", q::kStartAzimuth);
    real_line(r, out, "Stop Azimuth: %-.1f°", q::kStopAzimuth);
    real_line(r, out, "Azimuth Increment: %-.1f°", q::kAzimuthIncrement);
    scan_products(r, out, n);
    block_footer(out);
}

void two_d_scan_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "M2D:", false);
    const int32_t n = count_line(r, out, "Number of Samples in scan: ");
    real_line(r, out, "Start Elevation: %-.1f°", q::kStartElevation);
    real_line(r, out, "StopElevation: %-.1f°", q::kStopElevation);
    real_line(r, out, "Elevation Increment: %-.1f°", q::kElevationIncrement);
    real_line(r, out, "Start Azimuth: %-.1f°", q::kStartAzimuth);
    real_line(r, out, "Stop Azimuth: %-.1f°", q::kStopAzimuth);
    real_line(r, out, "Azimuth Increment: %-.1f°", q::kAzimuthIncrement);
    scan_products(r, out, n);
    block_footer(out);
}

// The type is one 8-bit character code: Windows-1252 like every 8-bit text
// of the server (control codes show as their control pictures, so a line
// break cannot split the line); 0 gives the empty text.
std::string satellite_type_text(uint8_t code) {
    // A zero code gives an empty type rather than a NUL character.
    if (code == 0) return std::string();
    return cp1252_char_to_utf8(code);
}

void tracking_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "TRK:", true);
    // One type byte, then a signed 32-bit satellite number.
    const std::string type = satellite_type_text(r.u8());
    out.text(q::kSatelliteType, type);
    out.add_line("Sat. Type: " + type);
    const int32_t number = r.i32();
    out.number(q::kSatelliteNumber, number);
    out.add_line("Sat. Number: " + std::to_string(number));
    el_az_line(r, out);
    real_line(r, out, "Wet Delay: %-.1f mm", q::kWetDelay);
    block_footer(out);
}

}  // namespace

ReplyWalk Decode_Lev2_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyReader r(reply, count);
    ReplyOut out(sink, ctx);
    out.clear();
    return walk_reply(r, out, [&] {
        reply_header(r, out, SEND_LEV2_DATA, "LEVEL 2 Data");
        // The mask is 16 bits wide because there are more than eight block kinds.
        const uint16_t mask = r.u16();
        if (mask & kLev2Lwp) product_block(r, out, "LWP:", "LWP: %-.1f g/m^2", q::kLwp);
        if (mask & kLev2Iwv) product_block(r, out, "IWV:", "IWV: %-.1f kg/m^2", q::kIwv);
        if (mask & kLev2Cbh) cloud_base_block(r, out);
        if (mask & kLev2Blh) boundary_layer_block(r, out);
        // TPB and TPC report the same temperature quantity; the block kind tells them apart.
        if (mask & kLev2Tpb) profile_block(r, out, "TPB:", "Temps [K]: ", "%-.2f  ", q::kTemperature);
        if (mask & kLev2Tpc) profile_block(r, out, "TPC:", "Temps [K]: ", "%-.2f  ", q::kTemperature);
        if (mask & kLev2Hpc) profile_block(r, out, "HPC:", "Abs. Hum. [g/m^3]: ", "%-.2f  ", q::kAbsoluteHumidity);
        if (mask & kLev2Rhp) profile_block(r, out, "RHP:", "Rel. Hum. [%]: ", "%-.0f  ", q::kRelativeHumidity);
        if (mask & kLev2Lpr) profile_block(r, out, "LPR:", "LWC [g/m^3]: ", "%-.3f  ", q::kLiquidWater);
        // ATN and ATS share one layout; only the label of the value list differs.
        if (mask & kLev2Atn) attenuation_block(r, out, "ATN:", "ATN [dB]: ");
        if (mask & kLev2Ats) attenuation_block(r, out, "ATS:", "Attenuation [dB]: ");
        if (mask & kLev2Hov) azimuth_scan_block(r, out);
        if (mask & kLev2M2d) two_d_scan_block(r, out);
        // The tracking block is read last, after the scans, when its bit is set.
        if (mask & kLev2Trk) tracking_block(r, out);
        out.show();
    });
}

}  // namespace rdc
