/*
 * Checks how a housekeeping reply becomes listing lines. Each case builds a reply from an
 * HkdRecord with hkd_reply, decodes it, and compares the result with the shared header plus the
 * expected body. After the alarm flag, the content mask picks which groups of fields follow,
 * printed in mask-bit order, and a group's bytes are read only when its bit is set. Two tests
 * write bytes by hand and require the fixture builder to produce the same bytes, so the expected
 * offsets do not rest on the builder alone. The last test checks that decoding stops at the end of
 * the record.
 */
#include <gtest/gtest.h>

#include "support/decode.h"
#include "support/hex.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

// The default sample time of the fixture records decodes to this line, so every case that leaves
// sampleTime alone expects it first.
const char* const kDate = "Sample Date / Time: 29.02.2004 / 12:34:56";

// One table row: a trace label, the record to encode, and the lines expected after the header.
struct HkdCase {
    const char* name;
    HkdRecord record;
    std::vector<std::string> body;  // lines after the separator
};

// The declared length 77 is printed as read and is not checked against the bytes actually built,
// so every case expects 77 in its header.
HkdRecord hkd(uint8_t mask) {
    HkdRecord h;
    h.totalLength = 77;
    h.mask = mask;
    return h;
}

std::vector<HkdCase> hkd_cases() {
    std::vector<HkdCase> cases;
    {
        // With the record absent, nothing after the header is printed, even though the mask asks
        // for every group.
        HkdRecord h = hkd(0x3F);
        h.present = 0;
        cases.push_back({"no record", h, {}});
    }
    {
        // The present byte is tested only as zero or non-zero, so 0x80 counts like 1.
        HkdRecord h = hkd(0x08);
        h.present = 0x80;
        cases.push_back({"any non-zero record-present byte", h, {kDate, "Alarm Flag: 0", "Free Disk Space: 51234 MB"}});
    }
    cases.push_back({"content mask 0 ends with the alarm flag", hkd(0x00), {kDate, "Alarm Flag: 0"}});
    cases.push_back({"all six groups in mask order",
                     hkd(0x3F),
                     {kDate,
                      "Alarm Flag: 0",
                      "GPS Longitude: 6.9876",
                      "GPS Latitude: 50.9123",
                      "Ambient 1 Temp.: 290.50 K",
                      "Ambient 2 Temp.: 291.25 K",
                      "Receiver 1 Temp.: 303.00 K",
                      "Receiver 2 Temp.: 302.75 K",
                      "Receiver 1 Stability: 0.012 K",
                      "Receiver 2 Stability: 0.034 K",
                      "Free Disk Space: 51234 MB",
                      "Quality Flags: ABCD",
                      "Digital Flags: 80000001"}});
    // Only bits 0x01 to 0x20 select groups: with 0xC0 also set, just the stability pair (0x04) and
    // the digital flags (0x20) appear, and the high bits make the decoder skip no bytes.
    cases.push_back({"bits 0x40 and 0x80 take no bytes",
                     hkd(0xC0 | 0x04 | 0x20),
                     {kDate,
                      "Alarm Flag: 0",
                      "Receiver 1 Stability: 0.012 K",
                      "Receiver 2 Stability: 0.034 K",
                      "Digital Flags: 80000001"}});
    {
        // The alarm flag and free disk space are read as signed, and GPS coordinates keep four
        // decimals, so -0.5 prints as -0.5000.
        HkdRecord h = hkd(0x01 | 0x08);
        h.alarm = -1;
        h.longitude = -12.3456f;
        h.latitude = -0.5f;
        h.freeDiskMB = -1;
        cases.push_back(
            {"signed values",
             h,
             {kDate, "Alarm Flag: -1", "GPS Longitude: -12.3456", "GPS Latitude: -0.5000", "Free Disk Space: -1 MB"}});
    }
    {
        // Zero prints as a bare 0 and the all-ones word as eight digits, with no padding and no 0x
        // prefix.
        HkdRecord h = hkd(0x10 | 0x20);
        h.qualityFlags = 0;
        h.digitalFlags = 0xFFFFFFFF;
        cases.push_back({"flag words in bare upper-case hex",
                         h,
                         {kDate, "Alarm Flag: 0", "Quality Flags: 0", "Digital Flags: FFFFFFFF"}});
    }
    return cases;
}

TEST(HousekeepingReply, Cases) {
    for (const HkdCase& c : hkd_cases()) {
        SCOPED_TRACE(c.name);
        const VectorSink out = decode(hkd_reply(c.record));
        EXPECT_EQ(out.lines, with_header("Housekeeping Data", 77, c.body));
        // Each decode clears the output once and shows it once.
        EXPECT_EQ(out.clears, 1);
        EXPECT_EQ(out.shows, 1);
    }
}

// Written out by hand so the offsets do not rest on the fixture builder.
TEST(HousekeepingReply, FreeDiskSpaceAloneFollowsTheMask) {
    // Offsets: code 0, total length 1–4, present 5, sample time 6–9, alarm 10, mask 11, free disk
    // 12–15. Total length 11 is the 16 bytes minus the code byte and the four length bytes.
    // Little-endian 0x39, 0x30 gives 0x39 + 0x30 × 256 = 12345.
    const std::vector<uint8_t> reply = {SEND_HKD_DATA,
                                        11,
                                        0,
                                        0,
                                        0,  // total block length
                                        1,  // record present
                                        0,
                                        0,
                                        0,
                                        0,     // sample time
                                        0x02,  // alarm flag
                                        0x08,  // content mask
                                        0x39,
                                        0x30,
                                        0,
                                        0};  // offset 12: 12345 MB
    // A sample time of 0 decodes to the first instant of the decoder's time scale.
    EXPECT_EQ(decode(reply).lines,
              with_header("Housekeeping Data",
                          11,
                          {"Sample Date / Time: 01.01.2001 / 00:00:00", "Alarm Flag: 2", "Free Disk Space: 12345 MB"}));
    // The same record passed through the builder must give the hand-written reply byte for byte.
    HkdRecord h;
    h.totalLength = 11;
    h.sampleTime = 0;
    h.alarm = 2;
    h.mask = 0x08;
    h.freeDiskMB = 12345;
    EXPECT_EQ(hex(hkd_reply(h)), hex(reply));
}

// A default HkdRecord sets every group; the declared 51 is the 56 bytes minus the code byte and
// the four length bytes.
TEST(HousekeepingReply, FullRecordEndsAtOffset56) {
    const std::vector<uint8_t> reply = hkd_reply(HkdRecord{});
    ASSERT_EQ(reply.size(), 56u);
    EXPECT_EQ(decode(reply).lines.at(1), "Total Block Length: 51");
}

// A server may pad its reply; padding after the record must not show up.
TEST(HousekeepingReply, BytesAfterTheRecordAreNotRead) {
    HkdRecord h = hkd(0x08);
    std::vector<uint8_t> reply = hkd_reply(h);
    const VectorSink plain = decode(reply);
    // 40 padding bytes are appended after a record that holds only disk space.
    reply.insert(reply.end(), 40, 0xEE);
    EXPECT_EQ(decode(reply).lines, plain.lines);

    h.present = 0;
    reply = hkd_reply(h);
    // 0x3F looks like a full content mask, so any read past the absent record would add groups to
    // the listing.
    reply.insert(reply.end(), 56, 0x3F);
    EXPECT_EQ(decode(reply).lines, with_header("Housekeeping Data", 77, {}));
}

}  // namespace
}  // namespace rdc::test
