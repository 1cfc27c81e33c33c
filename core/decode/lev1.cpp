/*
 * Decodes the Level 1 reply. After the header, a mask byte selects which of the BRT, SPC, BLB and
 * IRT blocks follow, read in that fixed order. Each block uses the shared helpers for its header,
 * counts, angles and value lists; these both add listing lines and report fields. The boundary
 * layer block also reports a matrix, with one row of temperatures per frequency.
 */
#include <vector>

#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/decode/quantities.h"
#include "core/protocol/commands.h"
#include "core/protocol/masks.h"

namespace rdc {

namespace {

// BRT and SPC share layout and lines.
void spectrum_block(ReplyReader& r, ReplyOut& out, const char* label) {
    block_header(r, out, label, true);
    const int32_t n = count_line(r, out, "Number of Frequencies: ");
    el_az_line(r, out);
    // Frequencies, then temperatures, each n long and reported as plain lists.
    value_list(r, out, "Frequencies: ", "%-.2f GHz  ", n, q::kFrequency);
    value_list(r, out, "TBs: ", "%-.2f K  ", n, q::kBrightnessTemperature);
    block_footer(out);
}

// Scan at one azimuth: the matrix is printed one row per frequency, each row
// labelled with that frequency as read from this block.
void boundary_layer_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "BLB:", true);
    const int32_t n = count_line(r, out, "Number of Frequencies: ");
    const int32_t m = count_line(r, out, "Number of Angles: ");
    real_line(r, out, "Azimuth: %-.1f°", q::kAzimuth);

    const RealFormat ghz("%-.2f GHz  ");
    std::vector<float> frequencies;
    std::string line = "Frequencies: ";
    if (n > 0) {
        // Taken whole first, so the table is never larger than the reply.
        const F32View values = r.take_f32s(n);
        out.values(q::kFrequency, values);
        // The copy is sized from the view rather than from n; the row labels below read from it.
        frequencies.resize(size_t(values.size()));
        for (int32_t i = 0; i < values.size(); ++i) {
            frequencies[size_t(i)] = values[i];
            // The text is built only when the lines are read; the visitor has already had the
            // values.
            if (out.textWanted) ghz.append(line, frequencies[size_t(i)]);
        }
    } else {
        // With no frequencies, an empty list is still reported, so the field exists.
        out.values(q::kFrequency, F32View());
    }
    out.add_line(line);
    value_list(r, out, "Angles: ", "%-.1f°  ", m, q::kScanAngle);
    out.add_line("TBs: ");

    const RealFormat row("F=%-.2f GHz: ");
    const RealFormat kelvin("%-.2f K  ");
    // Row i carries a label such as "F=22.24 GHz: " and then m temperatures, reported as matrix
    // row i. For 200 frequencies by 123 angles this gives 200 lines of 123 values.
    for (int32_t i = 0; i < n; ++i) {
        line.clear();
        if (out.textWanted) row.append(line, frequencies[size_t(i)]);
        append_values(r, out, line, kelvin, m, q::kBrightnessTemperature, i);
        out.add_line(line);
    }
    block_footer(out);
}

void infrared_block(ReplyReader& r, ReplyOut& out) {
    block_header(r, out, "IRT:", true);
    const int32_t n = count_line(r, out, "Number of Channels: ");
    el_az_line(r, out);
    value_list(r, out, "TBs: ", "%-.2f°C  ", n, q::kInfraredTemperature);
    block_footer(out);
}

}  // namespace

ReplyWalk Decode_Lev1_Data(const uint8_t* reply, int32_t count, const DecodeContext& ctx, LineSink& sink) {
    ReplyReader r(reply, count);
    ReplyOut out(sink, ctx);
    out.clear();
    out.show();
    return walk_reply(r, out, [&] {
        reply_header(r, out, SEND_LEV1_DATA, "LEVEL 1 Data");
        // The blocks follow in the order of these tests, not of the bits.
        const uint8_t mask = r.u8();
        if (mask & kLev1Brt) spectrum_block(r, out, "BRT:");
        if (mask & kLev1Spc) spectrum_block(r, out, "SPC:");
        if (mask & kLev1Blb) boundary_layer_block(r, out);
        if (mask & kLev1Irt) infrared_block(r, out);
        out.show();
    });
}

}  // namespace rdc
