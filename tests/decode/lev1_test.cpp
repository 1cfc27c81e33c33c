/*
 * Checks the listing decoded from Level 1 replies built by lev1_reply from a Lev1Reply fixture.
 * The helpers below give the lines of one BRT, SPC, BLB or IRT block with the fixture's default
 * values. Each case joins those lines after the three header lines, in mask-bit order. Bits 0x01
 * (BRT) and 0x04 (BLB) appear in the cases, and bits in the high nibble select nothing. Block
 * lengths, rain flags and counts are printed as read, and a count of zero or below reads no
 * values.
 */
#include <gtest/gtest.h>

#include "support/decode.h"
#include "support/level_fixtures.h"

namespace rdc::test {
namespace {

const char* const SEP = kSeparator;

// Default BRT/SPC block: N = 2 at 90/0.
Lines spectrum(const char* label, const char* tbs = "TBs: 120.50 K  130.25 K  ") {
    // Length 37 is a 9-byte block header (length, time, rain flag), then count, elevation and
    // azimuth (12), then two frequencies and two TBs (16). Each value list ends with two spaces
    // after its last value.
    return block_lines(label, 37) + Lines{"Number of Frequencies: 2",
                                          "Elevation / Azimuth: 90.0° / 0.0°",
                                          "Frequencies: 22.24 GHz  23.04 GHz  ",
                                          tbs,
                                          SEP};
}

// Default BLB block: N = 2, M = 3.
Lines blb() {
    // 65 = 21 (header, both counts, azimuth) + 8 (frequencies) + 12 (angles) + 24 (the 2 × 3
    // matrix). The matrix prints one row per frequency, each labelled with that frequency.
    return block_lines("BLB:", 65) + Lines{"Number of Frequencies: 2",
                                           "Number of Angles: 3",
                                           "Azimuth: 320.0°",
                                           "Frequencies: 51.26 GHz  52.28 GHz  ",
                                           "Angles: 90.0°  30.0°  19.2°  ",
                                           "TBs: ",
                                           "F=51.26 GHz: 110.50 K  150.25 K  190.00 K  ",
                                           "F=52.28 GHz: 140.75 K  190.50 K  230.00 K  ",
                                           SEP};
}

Lines irt() {
    // 29 = 9-byte header + count, elevation and azimuth (12) + two temperatures (8), printed in °C
    // rather than in K.
    return block_lines("IRT:", 29) +
           Lines{"Number of Channels: 2", "Elevation / Azimuth: 90.0° / 0.0°", "TBs: -25.50°C  -31.25°C  ", SEP};
}

// One table row: a label for failure messages, the reply to encode, and every expected line.
struct Case {
    const char* name;
    Lev1Reply reply;
    Lines expected;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    {
        Lev1Reply r;
        r.totalLength = 1234;
        // With no mask bits only the header appears, and the declared total 1234 is echoed.
        c.push_back({"mask 0", r, header("LEVEL 1 Data", 1234)});
    }
    {
        // Bits without a block take no bytes: what follows is never read.
        Lev1Reply r;
        // The explicit mask overrides the one the fixture would take from the set blocks, so the
        // BRT bytes are in the reply but never reached.
        r.mask = 0xF0;
        r.brt = SpectrumBlock{};
        r.totalLength = 0;
        c.push_back({"mask 0xF0 is 0", r, header("LEVEL 1 Data", 0)});
    }
    {
        Lev1Reply r;
        r.brt = SpectrumBlock{};
        r.blb = BlbBlock{};
        r.totalLength = 102;
        c.push_back({"mask 0x05: BLB right after BRT", r, header("LEVEL 1 Data", 102) + spectrum("BRT:") + blb()});
    }
    {
        Lev1Reply r;
        r.spc = SpectrumBlock{};
        r.spc->head.rain = -1;
        // Rain byte 0xFF reads as -1 and length -7 prints as is. At one decimal, 45.25 becomes
        // 45.2 and 359.96 becomes 360.0, with no wrap to 0.
        r.spc->head.length = -7;
        r.spc->elevation = 45.25f;
        r.spc->azimuth = 359.96f;
        // The total length of 0 here and in later cases is printed but does not bound the walk:
        // the blocks after it still decode.
        r.totalLength = 0;
        Lines body = spectrum("SPC:");
        // Indices 1, 3 and 5 are the block's length, rain flag and elevation/azimuth lines.
        body[1] = "Block Length: -7 Bytes";
        body[3] = "Rain Flag: -1";
        body[5] = "Elevation / Azimuth: 45.2° / 360.0°";
        c.push_back({"SPC alone, rain flag 0xFF, lengths printed as read", r, header("LEVEL 1 Data", 0) + body});
    }
    {
        // Zero and negative counts read no values and print the labels alone.
        Lev1Reply r;
        r.brt = SpectrumBlock{};
        // Counts 0 and -5 each give a 21-byte block with empty frequency and TB lines. The IRT
        // block after them decodes only if neither block consumed value bytes.
        r.brt->count = 0;
        r.brt->frequencies.clear();
        r.brt->tbs.clear();
        r.spc = SpectrumBlock{};
        r.spc->count = -5;
        r.spc->frequencies.clear();
        r.spc->tbs.clear();
        r.irt = IrtBlock{};
        r.totalLength = 0;
        auto empty = [](const char* label, const char* n) {
            return block_lines(label, 21) +
                   Lines{n, "Elevation / Azimuth: 90.0° / 0.0°", "Frequencies: ", "TBs: ", SEP};
        };
        c.push_back({"counts 0 and -5",
                     r,
                     header("LEVEL 1 Data", 0) + empty("BRT:", "Number of Frequencies: 0") +
                         empty("SPC:", "Number of Frequencies: -5") + irt()});
    }
    {
        // M = 0: the rows hold their prefix only and no matrix bytes are read,
        // so the IRT block follows the frequency list directly.
        Lev1Reply r;
        r.blb = BlbBlock{};
        r.blb->angles.clear();
        r.blb->tbs.clear();
        r.irt = IrtBlock{};
        r.totalLength = 0;
        // 29 = 21 + 8 bytes of frequencies, with no angle or matrix bytes.
        Lines b = block_lines("BLB:", 29) + Lines{"Number of Frequencies: 2",
                                                  "Number of Angles: 0",
                                                  "Azimuth: 320.0°",
                                                  "Frequencies: 51.26 GHz  52.28 GHz  ",
                                                  "Angles: ",
                                                  "TBs: ",
                                                  "F=51.26 GHz: ",
                                                  "F=52.28 GHz: ",
                                                  SEP};
        c.push_back({"BLB M = 0", r, header("LEVEL 1 Data", 0) + b + irt()});
    }
    {
        // full() sets all four blocks; the default SPC TBs differ from the BRT ones.
        Lev1Reply r = Lev1Reply::full();
        r.totalLength = 0;
        c.push_back({"all four blocks",
                     r,
                     header("LEVEL 1 Data", 0) + spectrum("BRT:") + spectrum("SPC:", "TBs: 118.00 K  127.75 K  ") +
                         blb() + irt()});
    }
    return c;
}

TEST(Lev1, Lines) {
    for (const Case& c : cases()) {
        const VectorSink out = decode(lev1_reply(c.reply));
        EXPECT_EQ(out.lines, c.expected) << c.name;
        EXPECT_EQ(out.clears, 1) << c.name;
        EXPECT_EQ(out.shows, 2) << c.name;  // once right after clearing, once at the end
    }
}

TEST(Lev1, FullReplyLineCount) {
    const VectorSink out = decode(lev1_reply(Lev1Reply::full()));
    // 3 header + 9 BRT + 9 SPC + 13 BLB (11 fixed lines plus one row per frequency) + 8 IRT = 42
    // lines.
    EXPECT_EQ(out.lines.size(), 3u + 9 + 9 + (11 + 2) + 8);
}

// More frequencies than any fixed table would hold: each row still carries
// its own frequency.
TEST(Lev1, BlbRowsLabelledWithTheirOwnFrequencyForAnyCount) {
    Lev1Reply r;
    r.blb = BlbBlock{};
    r.blb->frequencies.clear();
    r.blb->angles = {90.0f};
    r.blb->tbs.clear();
    // Frequency i + 0.5 and the single TB i per row let each row's label and value identify i.
    for (int i = 0; i < 250; ++i) {
        r.blb->frequencies.push_back(float(i) + 0.5f);
        r.blb->tbs.push_back(float(i));
    }
    const VectorSink out = decode(lev1_reply(r));
    ASSERT_EQ(out.lines.size(), 3u + 11 + 250);
    // Rows start after the 3 header lines and BLB's 10 lines from its label through the bare TBs
    // line. The last row is 249 further on, and the separator follows it.
    EXPECT_EQ(out.lines[3 + 10], "F=0.50 GHz: 0.00 K  ");
    EXPECT_EQ(out.lines[3 + 10 + 249], "F=249.50 GHz: 249.00 K  ");
}

}  // namespace
}  // namespace rdc::test
