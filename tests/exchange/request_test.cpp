/*
 * Checks the request frames built by Build_Request_Frame. Each frame is the command code, the four
 * password bytes and the fields of that command. The helper hex-encodes the frame, with one byte
 * as two digits and a blank between bytes. It also checks the byte just past the capacity, so a
 * frame cut to fit a small buffer can be tested as well.
 */
#include <gtest/gtest.h>

#include "core/protocol/commands.h"
#include "core/protocol/password.h"
#include "core/exchange/request.h"
#include "support/hex.h"

namespace rdc {
namespace {

using test::hex;

// "WcvFloz" codes to 11403 = 0x2c8b.
const std::string kPw = "8b 2c 00 00";

std::string frame(uint8_t code, const RequestFields& f, int32_t capacity = 100000, uint8_t* irr = nullptr) {
    // The buffer is 8 bytes larger than the capacity and filled with 0xEE. Any write past capacity
    // changes the byte checked below.
    std::vector<uint8_t> buf(size_t(capacity) + 8, 0xEE);
    uint8_t flag = 0xEE;
    const int32_t n =
        Build_Request_Frame(code, Calc_Password_Code(kDefaultPassword), f, buf.data(), capacity, irr ? irr : &flag);
    EXPECT_EQ(buf[size_t(capacity)], 0xEE) << "wrote past the buffer";
    return hex(buf.data(), size_t(n));
}

TEST(RequestFrame, EveryCommandWithDefaultFields) {
    const RequestFields f;
    struct Case {
        uint8_t code;
        std::string bytes;
    } cases[] = {
        {SEND_LEV1_DATA, "aa " + kPw},
        {SEND_LEV2_DATA, "ab " + kPw},
        {SEND_HKD_DATA, "ac " + kPw},
        {SEND_RAD_STAT, "ad " + kPw},
        {SEND_MET_DATA, "ae " + kPw},
        {DS_TERM_MEAS, "af " + kPw},
        {DS_START_MEAS, "b0 " + kPw + " 13 00 00 00 " + hex(std::string("Ravud_Home_V87.MDF")) + " 00"},
        {DS_SET_FLAGS, "b1 " + kPw + " 00"},
        {DS_MOV_EL_AZ, "b2 " + kPw + " 00 00 b4 42 00 00 a0 43 00"},
        {DS_TAKE_SAMP, "b3 " + kPw},
        {DS_CLR_RET_TABLE, "b4 " + kPw},
        {DS_SEL_RET, "b5 " + kPw + " 01 00 00 00 00"},
        {DS_RUN_CAL, "b6 " + kPw + " 01 0a 00 00 00"},
        {DS_UPDATE_STAT, "b7 " + kPw},
        {DS_UPDATE_HKD, "b8 " + kPw},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.code, f), c.bytes) << command_by_code(c.code)->caption;
    // 1 code + 4 password + 4 length + 18 characters + 1 zero byte = 28 bytes. That gives 28×3−1
    // characters of hex.
    EXPECT_EQ(frame(DS_START_MEAS, f).size(), 28u * 3 - 1);
}

TEST(RequestFrame, FieldCases) {
    struct Case {
        const char* what;
        uint8_t code;
        void (*edit)(RequestFields&);
        std::string bytes;
    } cases[] = {
        {"2P",
         DS_RUN_CAL,
         [](RequestFields& f) {
             // cal1P is true by default, so it must be cleared for another kind to be sent.
             f.cal1P = false;
             f.cal2P = true;
         },
         "b6 " + kPw + " 02 0a 00 00 00 01"},
        {"SKD",
         DS_RUN_CAL,
         [](RequestFields& f) {
             f.cal1P = false;
             f.calSKD = true;
         },
         "b6 " + kPw + " 03 cd cc cc 3d cd cc cc 3d 3b df 7f 3f 3b df 7f 3f 00 00 00 00"},
        {"no kind", DS_RUN_CAL, [](RequestFields& f) { f.cal1P = false; }, "b6 " + kPw + " 00"},
        {"later kind wins",
         DS_RUN_CAL,
         [](RequestFields& f) {
             // cal1P stays true here, yet the result matches the SKD case, so the last kind set
             // decides the bytes.
             f.cal2P = true;
             f.calSKD = true;
         },
         "b6 " + kPw + " 03 cd cc cc 3d cd cc cc 3d 3b df 7f 3f 3b df 7f 3f 00 00 00 00"},
        {"letters",
         DS_MOV_EL_AZ,
         [](RequestFields& f) { f.elevation = "abc"; },
         "b2 " + kPw + " 00 00 00 00 00 00 a0 43 00"},
        {"comma stops the number",
         DS_MOV_EL_AZ,
         [](RequestFields& f) { f.elevation = "90,5"; },
         "b2 " + kPw + " 00 00 b4 42 00 00 a0 43 00"},
        {"point, blanks, exponent, wait",
         DS_MOV_EL_AZ,
         [](RequestFields& f) {
             // Leading blanks are skipped, an exponent is read, and the trailing x stops the
             // number. Waiting puts 01 in the last byte.
             f.elevation = "  90.5";
             f.azimuth = "1.25e2x";
             f.waitUntilFinished = true;
         },
         "b2 " + kPw + " 00 00 b5 42 00 00 fa 42 01"},
        {"IR coupling", DS_SET_FLAGS, [](RequestFields& f) { f.irCoupling = true; }, "b1 " + kPw + " 01"},
        {"retrieval name",
         DS_SEL_RET,
         [](RequestFields& f) { f.retrievalFile = "ab"; },
         "b5 " + kPw + " 03 00 00 00 61 62 00"},
        {"Windows-1252 text, one byte per character",
         DS_START_MEAS,
         [](RequestFields& f) { f.mdfPath = "é€中"; },
         "b0 " + kPw + " 04 00 00 00 e9 80 3f 00"},
    };
    for (const Case& c : cases) {
        RequestFields f;
        c.edit(f);
        EXPECT_EQ(frame(c.code, f), c.bytes) << c.what;
    }
}

TEST(RequestFrame, SetFlagsReportsTheFlagSent) {
    RequestFields f;
    f.irCoupling = true;
    uint8_t flag = 0;
    // The irr out-parameter receives the flag byte written into the frame.
    frame(DS_SET_FLAGS, f, 100000, &flag);
    EXPECT_EQ(flag, 1);
}

TEST(RequestFrame, LongTextIsCutToFitTheBuffer) {
    RequestFields f;
    f.mdfPath = std::string(500, 'x');
    const std::string bytes = frame(DS_START_MEAS, f, 64);
    // 5 header bytes, length field, 54 characters and the zero byte fill 64.
    EXPECT_EQ(bytes.substr(0, 29), "b0 " + kPw + " 37 00 00 00 78");
    // 5 + 4 + 54 + 1 = 64 bytes. The length field, 0x37 = 55, counts the 54 characters kept and
    // the zero byte.
    EXPECT_EQ(bytes.size(), 64u * 3 - 1);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "00");
}

}  // namespace
}  // namespace rdc
