/*
 * Checks how a radiometer status reply, built by status_reply from a StatusRecord, decodes into
 * the lines of a VectorSink. Expected listings are put together from the header, the clock and
 * status lines, kFixedPart and, when the status code calls for it, kMeasurementPart. The record's
 * fixed part fills 28 bytes, and the measurement part's names start at offset 28. Codes 1 and 2
 * make the decoder read names and counters, while code 0 and unknown codes stop after the azimuth
 * line. Each test edits a few fields of the status() record, so the rest of the expected text
 * stays the defaults.
 */
#include <gtest/gtest.h>

#include "support/decode.h"
#include "support/hex.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

// The flag and angle lines of the default record, 13 in all, shown for every status code.
const Lines kFixedPart = {"BL Scan: ON",
                          "1P Calibration: OFF",
                          "2P Calibration: ON",
                          "Sky Tipping: OFF",
                          "Internal El-Axis: NOT MOVING",
                          "IRR El-Axis: NOT MOVING",
                          "Local Az-Axis: NOT MOVING",
                          "Host Az-Axis: NOT MOVING",
                          "External El-Axis: NOT MOVING",
                          "Int. Elevation: 90.0°",
                          "Ext. Elevation: 45.0°",
                          "IRR Elevation: 30.5°",
                          "Azimuth: 320.0°"};

// The lines the default measurement part shows; they are listed only for the measuring codes used
// here, 1 and 2.
const Lines kMeasurementPart = {"Batch Filename: BATCH01.BAT",
                                "Current MDF: Ravud_Home_V87.MDF",
                                "Measurement Filename: MEAS_0412.BRT",
                                "Batch Repetition: 3",
                                "Current Repetition: 2",
                                "File Backup: YES",
                                "Measurement Start Time: 29.02.2004 / 00:00:00",
                                "Measurement Stop Time: 29.02.2004 / 12:34:57"};

// A totalLength of 88 matches the total that status_lines passes to with_header, and irrElevation
// 30.5 gives "IRR Elevation: 30.5°" in kFixedPart.
StatusRecord status(uint8_t code) {
    StatusRecord s;
    s.totalLength = 88;
    s.status = code;
    s.irrElevation = 30.5f;
    return s;
}

// Header, clock line, status line, then the rest.
Lines status_lines(const std::string& statusLine, const Lines& flagsAndAngles, const Lines& measurement) {
    // The clock line comes before the status line, ahead of every flag and angle line.
    Lines body = {"Radiometer Date / Time: 29.02.2004 / 12:34:56", statusLine};
    body.insert(body.end(), flagsAndAngles.begin(), flagsAndAngles.end());
    body.insert(body.end(), measurement.begin(), measurement.end());
    return with_header("Radiometer Status", 88, body);
}

Lines decoded(const StatusRecord& s) { return decode(status_reply(s)).lines; }

TEST(RadiometerStatus, MeasuringRecord) {
    StatusRecord s = status(1);
    const VectorSink out = decode(status_reply(s));
    EXPECT_EQ(out.lines, status_lines("Status: MEASUREMENT RUNNING", kFixedPart, kMeasurementPart));
    // One decode clears the sink once and shows it once, however many lines it writes.
    EXPECT_EQ(out.clears, 1);
    EXPECT_EQ(out.shows, 1);
}

// A code the client does not know is shown by its number, and the
// measurement bytes that follow are not read as names.
TEST(RadiometerStatus, UnknownCodes) {
    // 255 is the largest value a byte holds; int() makes the trace print a number rather than a
    // character.
    for (uint8_t code : {5, 255}) {
        SCOPED_TRACE(int(code));
        StatusRecord s = status(code);
        // Measurement bytes are appended after the fixed part, so an empty measurement list shows
        // they are skipped and not read as names.
        s.measurementPart = true;
        const VectorSink out = decode(status_reply(s));
        EXPECT_EQ(out.lines, status_lines("Status: UNKNOWN (" + std::to_string(code) + ")", kFixedPart, {}));
        EXPECT_EQ(out.clears, 1);
        EXPECT_EQ(out.shows, 1);
    }
}

// Without a measurement part the record ends at offset 28 and is complete.
TEST(RadiometerStatus, FixedPartEndsAtOffset28) {
    const std::vector<uint8_t> reply = status_reply(status(0));
    // Status 0 adds no measurement part, so the fixed part alone makes the whole reply.
    ASSERT_EQ(reply.size(), 28u);
    EXPECT_EQ(decode(reply).lines.back(), "Azimuth: 320.0°");
}

TEST(RadiometerStatus, FlagLines) {
    struct Case {
        uint8_t mode, axis;
        Lines lines;
    };
    // Mode bits 0 to 3 give BL Scan, 1P Calibration, 2P Calibration and Sky Tipping; axis bits 0
    // to 4 give Internal, IRR, Local, Host and External. For example, axis 0x15 sets bits 0, 2 and
    // 4, so Internal, Local and External show MOVING.
    const Case cases[] = {
        {0x05,
         0x00,
         {"BL Scan: ON",
          "1P Calibration: OFF",
          "2P Calibration: ON",
          "Sky Tipping: OFF",
          "Internal El-Axis: NOT MOVING",
          "IRR El-Axis: NOT MOVING",
          "Local Az-Axis: NOT MOVING",
          "Host Az-Axis: NOT MOVING",
          "External El-Axis: NOT MOVING"}},
        {0x0A,
         0x1F,
         {"BL Scan: OFF",
          "1P Calibration: ON",
          "2P Calibration: OFF",
          "Sky Tipping: ON",
          "Internal El-Axis: MOVING",
          "IRR El-Axis: MOVING",
          "Local Az-Axis: MOVING",
          "Host Az-Axis: MOVING",
          "External El-Axis: MOVING"}},
        // Bits with no line of their own are passed over.
        {0xF0,
         0xE0,
         {"BL Scan: OFF",
          "1P Calibration: OFF",
          "2P Calibration: OFF",
          "Sky Tipping: OFF",
          "Internal El-Axis: NOT MOVING",
          "IRR El-Axis: NOT MOVING",
          "Local Az-Axis: NOT MOVING",
          "Host Az-Axis: NOT MOVING",
          "External El-Axis: NOT MOVING"}},
        {0x00,
         0x15,
         {"BL Scan: OFF",
          "1P Calibration: OFF",
          "2P Calibration: OFF",
          "Sky Tipping: OFF",
          "Internal El-Axis: MOVING",
          "IRR El-Axis: NOT MOVING",
          "Local Az-Axis: MOVING",
          "Host Az-Axis: NOT MOVING",
          "External El-Axis: MOVING"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " axis " << int(c.axis));
        StatusRecord s = status(0);
        s.modeFlags = c.mode;
        s.axisFlags = c.axis;
        const Lines lines = decoded(s);
        // The 18 lines are 3 header lines, the clock and status lines, 9 flag lines and 4 angle
        // lines; status 0 adds no measurement part. The flag lines are the ones at indices 5 to
        // 13.
        ASSERT_EQ(lines.size(), 3u + 2u + 9u + 4u);
        EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 14), c.lines);
    }
}

TEST(RadiometerStatus, AnglesRoundToOneDecimal) {
    StatusRecord s = status(0);
    // 0.05 shows as 0.1 and 89.96 as 90.0, so the angles are rounded, not cut off; 359.94 goes
    // down to 359.9.
    s.intElevation = 0.05f;
    s.extElevation = 89.96f;
    s.irrElevation = 0.0f;
    s.azimuth = 359.94f;
    const Lines lines = decoded(s);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{"Int. Elevation: 0.1°", "Ext. Elevation: 90.0°", "IRR Elevation: 0.0°", "Azimuth: 359.9°"}));
}

// The measurement part's lines, for a record changed by `edit`.
Lines measurement_lines(void (*edit)(StatusRecord&)) {
    StatusRecord s = status(1);
    edit(s);
    const Lines lines = decoded(s);
    // Skips the 3 header lines, the clock and status lines and the 13 fixed lines, 18 in all.
    return Lines(lines.begin() + 3 + 2 + kFixedPart.size(), lines.end());
}

TEST(RadiometerStatus, MeasurementPart) {
    struct Case {
        const char* name;
        void (*edit)(StatusRecord&);
        Lines lines;
    };
    const Case cases[] = {
        {"empty names",
         [](StatusRecord& s) { s.batchName = s.mdfName = s.measurementName = ""; },
         {"Batch Filename: ",
          "Current MDF: ",
          "Measurement Filename: ",
          "Batch Repetition: 3",
          "Current Repetition: 2",
          "File Backup: YES",
          "Measurement Start Time: 29.02.2004 / 00:00:00",
          "Measurement Stop Time: 29.02.2004 / 12:34:57"}},
        {"times 0 and -1 unknown",
         [](StatusRecord& s) {
             // Both 0 and -1 show UNKNOWN rather than a date.
             s.startTime = 0;
             s.stopTime = -1;
         },
         {"Batch Filename: BATCH01.BAT",
          "Current MDF: Ravud_Home_V87.MDF",
          "Measurement Filename: MEAS_0412.BRT",
          "Batch Repetition: 3",
          "Current Repetition: 2",
          "File Backup: YES",
          "Measurement Start Time: UNKNOWN",
          "Measurement Stop Time: UNKNOWN"}},
        {"start time 1, stop far below 0",
         [](StatusRecord& s) {
             // A start time of 1 shows 01.01.2001 / 00:00:01, so times count seconds from that
             // midnight. INT32_MIN shows UNKNOWN like -1, repetitions print signed, and a backup
             // byte of 0 shows NO.
             s.startTime = 1;
             s.stopTime = INT32_MIN;
             s.fileBackup = 0;
             s.batchRepetition = -1;
             s.currentRepetition = 0;
         },
         {"Batch Filename: BATCH01.BAT",
          "Current MDF: Ravud_Home_V87.MDF",
          "Measurement Filename: MEAS_0412.BRT",
          "Batch Repetition: -1",
          "Current Repetition: 0",
          "File Backup: NO",
          "Measurement Start Time: 01.01.2001 / 00:00:01",
          "Measurement Stop Time: UNKNOWN"}},
        {"backup byte other than 1",
         [](StatusRecord& s) { s.fileBackup = 0x80; },
         {"Batch Filename: BATCH01.BAT",
          "Current MDF: Ravud_Home_V87.MDF",
          "Measurement Filename: MEAS_0412.BRT",
          "Batch Repetition: 3",
          "Current Repetition: 2",
          "File Backup: YES",
          "Measurement Start Time: 29.02.2004 / 00:00:00",
          "Measurement Stop Time: 29.02.2004 / 12:34:57"}},
        // Server texts are data: printf directives in them show as they are.
        {"names in Windows-1252 with printf directives",
         [](StatusRecord& s) {
             // The Windows-1252 bytes 0xE9 and 0x80 show as é and €, and the % signs come through
             // unchanged.
             s.batchName = "%s%n%d";
             s.mdfName = "M\xE9t\xE9o_\x80.MDF";
             s.measurementName = "100%";
         },
         {"Batch Filename: %s%n%d",
          "Current MDF: Météo_€.MDF",
          "Measurement Filename: 100%",
          "Batch Repetition: 3",
          "Current Repetition: 2",
          "File Backup: YES",
          "Measurement Start Time: 29.02.2004 / 00:00:00",
          "Measurement Stop Time: 29.02.2004 / 12:34:57"}},
    };
    for (const Case& c : cases) {
        // The case name marks which edit failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measurement_lines(c.edit), c.lines);
    }
}

// An empty name is its length field and the zero byte: the next name starts 5 bytes on.
TEST(RadiometerStatus, EmptyNameTakesFiveBytes) {
    StatusRecord s = status(2);
    s.batchName = "";
    const std::vector<uint8_t> reply = status_reply(s);
    // The length field is 32-bit little-endian and counts the zero byte: 01 00 00 00 for the empty
    // name, then its zero byte, then 0x13 = 19, the low byte of the MDF name's length field (18
    // characters plus the zero byte).
    EXPECT_EQ(hex(reply.data() + 28, 6), "01 00 00 00 00 13");
    // Index 19 is the 18 lines before the measurement part plus the batch line.
    EXPECT_EQ(decoded(s).at(3 + 2 + kFixedPart.size() + 1), "Current MDF: Ravud_Home_V87.MDF");
}

// Names are shown whole, however long; the length field is not trusted.
TEST(RadiometerStatus, LongNameShownWhole) {
    const std::string longName(300, 'N');
    StatusRecord s = status(1);
    s.mdfName = longName;
    std::vector<uint8_t> reply = status_reply(s);
    // With the default 11-character batch name this is offset 28 + 4 + 11 + 1 = 44. The field held
    // 301 (bytes 2D 01 00 00); with its low byte set to 7 it reads 0x107 = 263.
    reply[28 + 4 + s.batchName.size() + 1] = 7;  // wrong length field for the MDF name
    const Lines lines = decode(reply).lines;
    const size_t first = 3 + 2 + kFixedPart.size();
    EXPECT_EQ(lines.at(first + 1), "Current MDF: " + longName);
    // The following name and the last line still line up, so the walk goes by the zero byte and
    // not by the length field.
    EXPECT_EQ(lines.at(first + 2), "Measurement Filename: MEAS_0412.BRT");
    EXPECT_EQ(lines.back(), "Measurement Stop Time: 29.02.2004 / 12:34:57");
}

TEST(RadiometerStatus, NameWithoutZeroByteEndsTheListing) {
    ByteWriter w;
    w.raw(status_reply(status(0)));
    // Byte 9 holds the status code.
    w.bytes[9] = 1;  // measurement running: names follow
    // The length field says 4, but only 'A', 'B' and 'C' follow with no zero byte: 28 + 4 + 3 = 35
    // bytes received.
    w.u32(4).u8('A').u8('B').u8('C');
    const Lines lines = decode(w.bytes).lines;
    // The 18 complete lines plus the incomplete line; the unfinished name writes no Batch Filename
    // line.
    EXPECT_EQ(lines.size(), 3u + 2u + kFixedPart.size() + 1u);
    EXPECT_EQ(lines.at(lines.size() - 2), "Azimuth: 320.0°");
    EXPECT_EQ(lines.back(), "Reply incomplete: 35 bytes received");
}

}  // namespace
}  // namespace rdc::test
