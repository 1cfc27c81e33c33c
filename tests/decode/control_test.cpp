#include <gtest/gtest.h>

#include "core/exchange/request.h"
#include "support/decode.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

struct ControlCase {
    uint8_t code;
    const char* title;
    const char* done;     // 251, with cbWait checked and IRR coupling sent as on
    const char* refused;  // 252
};

const ControlCase kControl[] = {
    {DS_TERM_MEAS,
     "Terminate Current Measurement",
     "Running MDF successfully terminated on radiometer!",
     "No MDF to terminate on radiometer!"},
    {DS_START_MEAS, "Start MDF", "Specified MDF started!", "Running MDF or specified MDF could not be found!"},
    {DS_SET_FLAGS, "Set Flags", "IRR Coupling enabled", "Radiometer not in STANDBY mode!"},
    {DS_MOV_EL_AZ, "Move El / Az Axis", "Axis Moved!", "Radiometer not in STANDBY mode!"},
    {DS_TAKE_SAMP, "Take Measurement Sample", "Sample successfully processed!", "Radiometer not in STANDBY mode!"},
    {DS_CLR_RET_TABLE, "Clear Retrieval Table", "Retrieval table deleted!", "Radiometer not in STANDBY mode!"},
    {DS_SEL_RET, "Select Retrieval", "Retrieval successfully selected to retrieval table!", "Retrieval not selected!"},
    {DS_RUN_CAL, "Start Calibration", "Calibration Started...!", "Radiometer not in STANDBY mode!"},
    {DS_UPDATE_STAT, "Update Status Info", "Status Info successfully updated!", "Radiometer not in STANDBY mode!"},
    {DS_UPDATE_HKD, "Update HKD Sample", "HKD Sample successfully updated!", "Radiometer not in STANDBY mode!"},
};

DecodeContext context(bool wait, uint8_t irrFlag) {
    DecodeContext ctx;
    ctx.waitUntilFinished = wait;
    ctx.irrCouplingFlag = irrFlag;
    return ctx;
}

Lines control_lines(const ControlCase& c, const std::string& message) { return {c.title, kSeparator, message}; }

TEST(ControlReply, EveryCommandDoneAndRefused) {
    for (const ControlCase& c : kControl) {
        SCOPED_TRACE(c.title);
        const VectorSink done = decode(control_reply(c.code, kResultDone), context(true, 1));
        EXPECT_EQ(done.lines, control_lines(c, c.done));
        EXPECT_EQ(done.clears, 1);
        EXPECT_EQ(done.shows, 1);
        // A refusal never depends on client state.
        for (const DecodeContext& ctx : {context(false, 0), context(true, 1), context(false, 0xFF)})
            EXPECT_EQ(decode(control_reply(c.code, kResultRefused), ctx).lines, control_lines(c, c.refused));
    }
}

TEST(ControlReply, ClientStateSelectsTheDoneMessage) {
    struct Case {
        uint8_t code;
        DecodeContext ctx;
        const char* message;
    };
    const Case cases[] = {
        {DS_MOV_EL_AZ, context(true, 0), "Axis Moved!"},
        {DS_MOV_EL_AZ, context(false, 1), "Axis Moving..."},
        {DS_SET_FLAGS, context(false, 0x01), "IRR Coupling enabled"},
        {DS_SET_FLAGS, context(true, 0x00), "IRR Coupling disabled"},
        // Only bit 0 of the flags byte is the coupling.
        {DS_SET_FLAGS, context(false, 0xFE), "IRR Coupling disabled"},
        {DS_SET_FLAGS, context(false, 0x03), "IRR Coupling enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(decode(control_reply(c.code, kResultDone), c.ctx).lines.at(2), c.message);
    }
}

// The operator may change the check boxes while the reply is on its way:
// "Wait until finished" is read when the reply is decoded, IR coupling is
// the one that went out in the request.
TEST(ControlReply, CheckBoxesToggledBetweenSendAndDecode) {
    for (bool checkedAtSend : {false, true}) {
        SCOPED_TRACE(checkedAtSend);
        RequestFields fields;
        fields.waitUntilFinished = checkedAtSend;
        fields.irCoupling = checkedAtSend;
        uint8_t frame[256];
        uint8_t irrFlag = 0xAA;
        ASSERT_GT(Build_Request_Frame(DS_SET_FLAGS, 0, fields, frame, sizeof frame, &irrFlag), 0);
        ASSERT_GT(Build_Request_Frame(DS_MOV_EL_AZ, 0, fields, frame, sizeof frame, nullptr), 0);

        fields.waitUntilFinished = !checkedAtSend;
        fields.irCoupling = !checkedAtSend;
        const DecodeContext ctx = context(fields.waitUntilFinished, irrFlag);

        EXPECT_EQ(decode(control_reply(DS_SET_FLAGS, kResultDone), ctx).lines.at(2),
                  checkedAtSend ? "IRR Coupling enabled" : "IRR Coupling disabled");
        EXPECT_EQ(decode(control_reply(DS_MOV_EL_AZ, kResultDone), ctx).lines.at(2),
                  checkedAtSend ? "Axis Moving..." : "Axis Moved!");
    }
}

TEST(ControlReply, OnlyTheResultByteIsRead) {
    for (const ControlCase& c : kControl) {
        SCOPED_TRACE(c.title);
        std::vector<uint8_t> reply = control_reply(c.code, kResultDone);
        reply.insert(reply.end(), {kResultRefused, 0xFF, 0x00, c.code});
        reply.resize(5000, 0xEE);
        EXPECT_EQ(decode(reply, context(true, 1)).lines, control_lines(c, c.done));
    }
}

TEST(ControlReply, UnexpectedResultCode) {
    for (uint8_t result : {0, 1, 250, 253, 255}) {
        SCOPED_TRACE(int(result));
        for (const ControlCase& c : kControl)
            EXPECT_EQ(decode(control_reply(c.code, result), context(true, 1)).lines,
                      control_lines(c, "Unexpected result code: " + std::to_string(result)));
    }
}

TEST(ControlReply, OneByteReplyIsIncomplete) {
    for (const ControlCase& c : kControl) {
        SCOPED_TRACE(c.title);
        const VectorSink out = decode({c.code});
        EXPECT_EQ(out.lines, control_lines(c, "Reply incomplete: 1 bytes received"));
        EXPECT_EQ(out.clears, 1);
        EXPECT_EQ(out.shows, 1);
    }
}

}  // namespace
}  // namespace rdc::test
