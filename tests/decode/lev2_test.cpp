/*
 * Checks the listing decoded from Level 2 replies. Their two-byte mask is stored little-endian and
 * selects block kinds in bit order, fourteen in the full fixture. Each helper gives the expected
 * lines of one block kind with the fixture's defaults, and the length it passes is what the
 * decoder prints. Cases are built by a lambda that starts from a reply with total length 0, and
 * each decoded reply is compared after the shared header. Separate tests pin the byte layout, the
 * stability suffix of BLH, and how the satellite-type byte becomes text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/decode.h"
#include "support/level_fixtures.h"

namespace rdc::test {
namespace {

const char* const SEP = kSeparator;

// Product blocks are 21 bytes and height blocks 13; the 8-byte difference is the elevation and
// azimuth pair, which only the product lines show.
Lines product(const char* label, const char* value) {
    return block_lines(label, 21) + Lines{"Elevation / Azimuth: 90.0° / 0.0°", value, SEP};
}
Lines height(const char* label, const char* value) { return block_lines(label, 13) + Lines{value, SEP}; }
// 37 = 13 + 12 bytes of altitudes + 12 bytes of values for three layers. With N = 0 only the 13
// bytes remain, as a case below checks.
Lines profile(const char* label, const char* values) {
    return block_lines(label, 37) + Lines{"Number of Layers: 3", "Altitudes [m]: 0.0  50.0  100.0  ", values, SEP};
}
// listLabel is the only line that differs between ATN and ATS; both use the same default
// attenuations 1.235 and 0.500.
Lines attenuation(const char* label, const char* listLabel) {
    return block_lines(label, 37) + Lines{"Number of Channels: 2",
                                          "Elevation / Azimuth: 30.0° / 180.0°",
                                          "Frequencies [GHz]: 22.24  31.40  ",
                                          std::string(listLabel) + "1.235  0.500  ",
                                          SEP};
}
// The lists follow the bit order of the scan product mask: 0x01 IWV, 0x02 LWP, 0x04 IRT. The 0x05
// case below keeps the first and third.
const Lines kScanLists = {
    "IWV [kg/m^2]: 15.00  15.50  16.25  ", "LWP [g/m^2]: 0.00  12.50  100.12  ", "IRT [°C]: -20.50  -19.00  -18.75  "};
// Each list of three samples adds 12 bytes to a 29-byte base, so all three lists give 65 and two
// give 53.
Lines hov(int32_t length = 65, const Lines& lists = kScanLists) {
    return block_lines("HOV:", length, nullptr) +
           Lines{"Number of Samples in scan: 3",
                 "Elevation: 30.0°",
                 "Start Azimuth: 0.0°",
                 "Stop Azimuth: 180.0°",
                 "Azimuth Increment: 90.0°"} +
           lists + Lines{SEP};
}
// The base is 37, 8 more than HOV's, for the extra elevation fields; 37 + 36 = 73 with all three
// lists.
Lines m2d(int32_t length = 73, const Lines& lists = kScanLists) {
    return block_lines("M2D:", length, nullptr) +
           Lines{"Number of Samples in scan: 3",
                 "Start Elevation: 10.0°",
                 "StopElevation: 90.0°",
                 "Elevation Increment: 40.0°",
                 "Start Azimuth: 0.0°",
                 "Stop Azimuth: 180.0°",
                 "Azimuth Increment: 90.0°"} +
           lists + Lines{SEP};
}
// type is the expected text for the satellite-type byte; it defaults to the fixture's "G".
Lines trk(const std::string& type = "G") {
    return block_lines("TRK:", 26) + Lines{"Sat. Type: " + type,
                                           "Sat. Number: 12",
                                           "Elevation / Azimuth: 45.5° / 123.2°",
                                           "Wet Delay: 150.3 mm",
                                           SEP};
}

struct Case {
    const char* name;
    Lev2Reply reply;
    Lines expected;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // Each case starts from total length 0 unless fill sets it, because head expects exactly 0.
    auto reply = [](auto fill) {
        Lev2Reply r;
        r.totalLength = 0;
        fill(r);
        return r;
    };
    const Lines head = header("LEVEL 2 Data", 0);

    c.push_back({"mask 0", reply([](Lev2Reply& r) { r.totalLength = 4711; }), header("LEVEL 2 Data", 4711)});
    c.push_back({"mask 0xC000 is 0",
                 reply([](Lev2Reply& r) {
                     // 0xC000 sets only bits above the fourteen kinds, so the LWP bytes in the
                     // reply are never read.
                     r.mask = 0xC000;
                     r.lwp = ProductBlock{};
                 }),
                 head});
    // LWP is bit 0x0001 and BLH is bit 0x0008, with nothing between them in the bytes.
    c.push_back({"mask 0x0009: BLH right after LWP",
                 reply([](Lev2Reply& r) {
                     r.lwp = ProductBlock{};
                     r.blh = HeightBlock{};
                     r.blh->height = 800.0f;
                 }),
                 head + product("LWP:", "LWP: 123.4 g/m^2") + height("BLH:", "BLH: 800 m (unstable BL)")});
    c.push_back({"mask 0x0100 little-endian: LPR only",
                 reply([](Lev2Reply& r) {
                     r.lpr = ProfileBlock{};
                     // Liquid water content keeps three decimals, so 0.0456 prints as 0.046.
                     r.lpr->values = {0.0456f, 0.1f, 0.0f};
                 }),
                 head + profile("LPR:", "LWC [g/m^3]: 0.046  0.100  0.000  ")});
    c.push_back({"IWV 15, CBH 1234.6",
                 reply([](Lev2Reply& r) {
                     r.iwv = ProductBlock{};
                     // IWV keeps one decimal. The default CBH of 1234.6 prints with no decimals
                     // and rounds to 1235.
                     r.iwv->value = 15.0f;
                     r.cbh = HeightBlock{};
                 }),
                 head + product("IWV:", "IWV: 15.0 kg/m^2") + height("CBH:", "CBH: 1235 m")});
    // NaN and infinities print as nan, inf and -inf instead of failing the block.
    c.push_back({"non-finite reals",
                 reply([](Lev2Reply& r) {
                     r.lwp = ProductBlock{};
                     r.lwp->value = std::numeric_limits<float>::quiet_NaN();
                     r.iwv = ProductBlock{};
                     r.iwv->value = std::numeric_limits<float>::infinity();
                     r.cbh = HeightBlock{};
                     r.cbh->height = -std::numeric_limits<float>::infinity();
                 }),
                 head + product("LWP:", "LWP: nan g/m^2") + product("IWV:", "IWV: inf kg/m^2") +
                     height("CBH:", "CBH: -inf m")});
    c.push_back({"mask 0x0030: TPB then TPC",
                 reply([](Lev2Reply& r) {
                     r.tpb = ProfileBlock{};
                     r.tpc = ProfileBlock{};
                 }),
                 head + profile("TPB:", "Temps [K]: 283.15  282.90  282.50  ") +
                     profile("TPC:", "Temps [K]: 283.15  282.90  282.50  ")});
    // With N = 0 no altitude or value bytes are read, so the TRK block must decode right after
    // RHP's 13 bytes.
    c.push_back({"profile N = 0 takes 13 bytes",
                 reply([](Lev2Reply& r) {
                     r.rhp = ProfileBlock{};
                     r.rhp->altitudes.clear();
                     r.rhp->values.clear();
                     r.trk = TrackingBlock{};
                 }),
                 head + block_lines("RHP:", 13) +
                     Lines{"Number of Layers: 0", "Altitudes [m]: ", "Rel. Hum. [%]: ", SEP} + trk()});
    // Relative humidity prints with no decimals: 97.5 gives 98 and 45.67 gives 46.
    c.push_back({"relative humidity without decimals",
                 reply([](Lev2Reply& r) {
                     r.rhp = ProfileBlock{};
                     r.rhp->values = {97.5f, 45.67f, 60.0f};
                 }),
                 head + profile("RHP:", "Rel. Hum. [%]: 98  46  60  ")});
    c.push_back({"ATN and ATS differ in two labels",
                 reply([](Lev2Reply& r) {
                     r.atn = AttenuationBlock{};
                     r.ats = AttenuationBlock{};
                 }),
                 head + attenuation("ATN:", "ATN [dB]: ") + attenuation("ATS:", "Attenuation [dB]: ")});
    // Product mask 0x05 drops the LWP list and its 12 bytes, giving length 53.
    c.push_back({"HOV product mask 0x05",
                 reply([](Lev2Reply& r) {
                     r.hov = ScanBlock{};
                     r.hov->productMask = 0x05;
                 }),
                 head + hov(53, {kScanLists[0], kScanLists[2]})});
    c.push_back({"scan product mask 0 takes 29 and 37 bytes",
                 reply([](Lev2Reply& r) {
                     // With no lists, HOV is 29 bytes and M2D 37; the TRK block after them checks
                     // that no list bytes were read.
                     r.hov = ScanBlock{};
                     r.hov->productMask = 0xF8;  // only the three low bits mean lists
                     r.m2d = ScanBlock{};
                     r.m2d->productMask = 0;
                     r.trk = TrackingBlock{};
                 }),
                 head + hov(29, {}) + m2d(37, {}) + trk()});
    // Every kind in bit order; the default BLH height of -350 prints as stable.
    c.push_back({"all fourteen blocks in bit order",
                 reply([](Lev2Reply& r) {
                     r = Lev2Reply::full();
                     r.totalLength = 0;
                 }),
                 head + product("LWP:", "LWP: 123.4 g/m^2") + product("IWV:", "IWV: 15.0 kg/m^2") +
                     height("CBH:", "CBH: 1235 m") + height("BLH:", "BLH: -350 m (stable BL)") +
                     profile("TPB:", "Temps [K]: 283.15  282.90  282.50  ") +
                     profile("TPC:", "Temps [K]: 283.15  282.90  282.50  ") +
                     profile("HPC:", "Abs. Hum. [g/m^3]: 7.50  7.25  7.00  ") +
                     profile("RHP:", "Rel. Hum. [%]: 98  46  60  ") +
                     profile("LPR:", "LWC [g/m^3]: 0.046  0.100  0.000  ") + attenuation("ATN:", "ATN [dB]: ") +
                     attenuation("ATS:", "Attenuation [dB]: ") + hov() + m2d() + trk()});
    return c;
}

TEST(Lev2, Lines) {
    for (const Case& c : cases()) {
        const VectorSink out = decode(lev2_reply(c.reply));
        EXPECT_EQ(out.lines, c.expected) << c.name;
        EXPECT_EQ(out.clears, 1) << c.name;
        EXPECT_EQ(out.shows, 1) << c.name;  // only after the last line
    }
}

// The header is the code, four length bytes and the mask at offsets 5 and 6, so LPR's 0x0100
// appears as 0x00 then 0x01.
TEST(Lev2, MaskIsLittleEndianAndBlocksArePacked) {
    Lev2Reply r;
    r.lpr = ProfileBlock{};
    const auto lpr = lev2_reply(r);
    EXPECT_EQ(lpr[5], 0x00);
    EXPECT_EQ(lpr[6], 0x01);

    Lev2Reply lb;
    lb.lwp = ProductBlock{};
    lb.blh = HeightBlock{};
    const auto bytes = lev2_reply(lb);
    // 7 header bytes plus LWP's 21 put BLH at offset 28, whose first byte is the low byte of its
    // length 13.
    ASSERT_EQ(bytes.size(), 7u + 21 + 13);  // BLH at offset 28
    EXPECT_EQ(bytes[28], 13);
}

// The sign carries the stability; NaN is not below zero.
TEST(Lev2, BoundaryLayerStability) {
    // -0.4 rounds to -0 yet lies below zero, so it is stable. -0.0 also prints -0 but is not below
    // zero.
    const struct {
        float h;
        const char* expected;
    } cases[] = {
        {-350.0f, "BLH: -350 m (stable BL)"},
        {0.0f, "BLH: 0 m (unstable BL)"},
        {800.0f, "BLH: 800 m (unstable BL)"},
        {-0.4f, "BLH: -0 m (stable BL)"},
        {-0.0f, "BLH: -0 m (unstable BL)"},
        {std::numeric_limits<float>::quiet_NaN(), "BLH: nan m (unstable BL)"},
    };
    for (const auto& c : cases) {
        Lev2Reply r;
        r.blh = HeightBlock{};
        r.blh->height = c.h;
        const VectorSink out = decode(lev2_reply(r));
        ASSERT_EQ(out.lines.size(), 3u + 6) << c.h;
        EXPECT_EQ(out.lines[7], c.expected) << c.h;
    }
}

// The server's character, in the code page of every 8-bit text it sends.
TEST(Lev2, SatelliteType) {
    // 0x0A and 0x0D become the control pictures U+240A and U+240D, so these bytes do not break the
    // listing line. 0x80 maps to the euro sign U+20AC, where Latin-1 would give a control code.
    // 0x00 prints nothing.
    const struct {
        uint8_t code;
        const char* expected;
    } cases[] = {
        {0x47, "Sat. Type: G"},
        {0x00, "Sat. Type: "},
        {0xE9, "Sat. Type: \xC3\xA9"},
        {0x80, "Sat. Type: \xE2\x82\xAC"},
        {0x0A, "Sat. Type: \u240A"},
        {0x0D, "Sat. Type: \u240D"},
    };
    for (const auto& c : cases) {
        Lev2Reply r;
        r.trk = TrackingBlock{};
        r.trk->satelliteType = c.code;
        const VectorSink out = decode(lev2_reply(r));
        // The type is the first line after TRK's four block lines.
        ASSERT_EQ(out.lines.size(), 3u + 9) << int(c.code);
        EXPECT_EQ(out.lines[7], c.expected) << int(c.code);
    }
}

}  // namespace
}  // namespace rdc::test
