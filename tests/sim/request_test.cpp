// Request frames as they arrive at the server, built by the client's own
// frame builder so that both sides are held to the same layout.
#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/commands.h"
#include "core/protocol/password.h"
#include "core/exchange/request.h"
#include "core/sim/request_frame.h"

namespace rdc::sim {
namespace {

std::vector<uint8_t> client_frame(uint8_t code, const RequestFields& fields = {}) {
    std::vector<uint8_t> buf(512);
    uint8_t irr = 0;
    const int32_t n =
        Build_Request_Frame(code, Calc_Password_Code(kDefaultPassword), fields, buf.data(), int32_t(buf.size()), &irr);
    buf.resize(size_t(n));
    return buf;
}

TEST(RequestFrame, EveryCommandIsWholeExactlyAtItsLength) {
    RequestFields cal2P;
    cal2P.cal1P = false;
    cal2P.cal2P = true;
    RequestFields skd;
    skd.cal1P = false;
    skd.calSKD = true;
    RequestFields noCal;
    noCal.cal1P = false;
    std::vector<std::vector<uint8_t>> frames;
    for (const CommandInfo& c : kCommands) frames.push_back(client_frame(c.code));
    frames.push_back(client_frame(DS_RUN_CAL, cal2P));
    frames.push_back(client_frame(DS_RUN_CAL, skd));
    frames.push_back(client_frame(DS_RUN_CAL, noCal));

    for (const std::vector<uint8_t>& f : frames) {
        SCOPED_TRACE(testing::Message() << "code " << int(f[0]) << ", " << f.size() << " bytes");
        // Byte by byte, as a client on a slow link might deliver it.
        for (size_t n = 0; n < f.size(); ++n) ASSERT_EQ(probe_frame(f.data(), n).status, FrameStatus::NeedMore) << n;
        const FrameProbe whole = probe_frame(f.data(), f.size());
        EXPECT_EQ(whole.status, FrameStatus::Complete);
        EXPECT_EQ(whole.length, f.size());
        // Bytes after the frame are not part of it.
        std::vector<uint8_t> longer = f;
        longer.insert(longer.end(), {1, 2, 3});
        EXPECT_EQ(probe_frame(longer.data(), longer.size()).length, f.size());
    }
}

TEST(RequestFrame, FieldsReadBack) {
    RequestFields fields;
    fields.mdfPath = "Ravud_Home_V87.MDF";
    fields.retrievalFile = "IWV.RET";
    fields.elevation = "45.5";
    fields.azimuth = "123.25";
    fields.waitUntilFinished = true;
    fields.irCoupling = true;

    auto parse = [](const std::vector<uint8_t>& f) { return parse_request(f.data(), f.size()); };
    const Request start = parse(client_frame(DS_START_MEAS, fields));
    EXPECT_EQ(start.code, DS_START_MEAS);
    EXPECT_EQ(start.passwordCode, Calc_Password_Code(kDefaultPassword));
    EXPECT_EQ(start.text, "Ravud_Home_V87.MDF");
    EXPECT_EQ(start.frame.size(), 28u);

    EXPECT_EQ(parse(client_frame(DS_SEL_RET, fields)).text, "IWV.RET");
    EXPECT_EQ(parse(client_frame(DS_SEL_RET)).text, "");

    const Request move = parse(client_frame(DS_MOV_EL_AZ, fields));
    EXPECT_FLOAT_EQ(move.elevation, 45.5f);
    EXPECT_FLOAT_EQ(move.azimuth, 123.25f);
    EXPECT_EQ(move.waitFlag, 1);

    EXPECT_EQ(parse(client_frame(DS_SET_FLAGS, fields)).flags, 1);

    const Request cal = parse(client_frame(DS_RUN_CAL));
    EXPECT_EQ(cal.calKind, 1);
    EXPECT_EQ(cal.calCycles, 10u);
    fields.cal1P = false;
    fields.calSKD = true;
    const Request skd = parse(client_frame(DS_RUN_CAL, fields));
    EXPECT_EQ(skd.calKind, 3);
    EXPECT_FLOAT_EQ(skd.skdParams[0], 0.1f);
    EXPECT_FLOAT_EQ(skd.skdParams[3], 0.9995f);
}

TEST(RequestFrame, OddFrames) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        FrameStatus status;
        size_t length;
    } cases[] = {
        {"unknown code: header only", {0x10, 1, 2, 3, 4, 9, 9}, FrameStatus::Complete, 5},
        {"code 255", {0xFF, 0, 0, 0, 0}, FrameStatus::Complete, 5},
        {"text length 0", {DS_START_MEAS, 0, 0, 0, 0, 0, 0, 0, 0}, FrameStatus::Malformed, 0},
        {"text length far too big", {DS_SEL_RET, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, FrameStatus::Malformed, 0},
        {"longest text awaited", {DS_SEL_RET, 0, 0, 0, 0, 0x01, 0x10, 0, 0}, FrameStatus::NeedMore, 9 + 4097},
        {"calibration kind 9 ends at 6", {DS_RUN_CAL, 0, 0, 0, 0, 9}, FrameStatus::Complete, 6},
    };
    for (const auto& c : cases) {
        const FrameProbe p = probe_frame(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.length, c.length) << c.what;
    }
}

TEST(RequestFrame, TextWithoutItsZeroByteStopsAtTheFrameEnd) {
    const std::vector<uint8_t> f{DS_START_MEAS, 0, 0, 0, 0, 3, 0, 0, 0, 'A', 'B', 'C'};
    ASSERT_EQ(probe_frame(f.data(), f.size()).status, FrameStatus::Complete);
    EXPECT_EQ(parse_request(f.data(), f.size()).text, "ABC");
}

}  // namespace
}  // namespace rdc::sim
