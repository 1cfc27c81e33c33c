// The whole program against the simulator: main window with its default
// server address, worker, decoders and the real received-data window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>

#include "core/protocol/commands.h"
#include "support/programs.h"
#include "support/window_harness.h"
#include "core/decode/blocks.h"
#include "core/net/address.h"
#include "ui/received_data_window.h"

namespace rdc::test {
namespace {

struct Program : Harness {
    TMatrixFile matrix;
    explicit Program(const Timeouts& t = short_timeouts()) : Harness(t) {
        WindowServices s = w->services();
        s.replyView = &matrix.sink();
        w->set_services(s);
    }
    QStringList window_lines() const { return matrix.MatrixEditor->toPlainText().split('\n'); }
    bool run(uint8_t code, int ms = 8000) {
        press(code);
        return wait_idle(ms);
    }
};

class ProgramAgainstSimulator : public ::testing::Test {
protected:
    static void SetUpTestSuite() { serve_default_address(); }
};

TEST_F(ProgramAgainstSimulator, EveryButtonWithTheDefaultAddress) {
    Server sim(sim_args("192.168.0.1:7000"));  // on loopback of the private namespace
    ASSERT_TRUE(sim.ready());
    Program p;
    EXPECT_EQ(IP_To_String(p.w->shared.ServerIPAddress.load()), "192.168.0.1");  // served inside the namespace
    for (const CommandInfo& c : kCommands) {
        p.messages.clear();
        p.button(c.code)->click();
        ASSERT_TRUE(p.wait_idle(8000)) << c.caption;
        EXPECT_EQ(p.panel(), "STANDBY") << c.caption;
        EXPECT_TRUE(p.matrix.isVisible()) << c.caption;
        const QStringList lines = p.window_lines();
        ASSERT_GE(lines.size(), 3) << c.caption;
        EXPECT_EQ(lines[1].startsWith("Total Block Length: ") || lines[1] == kSeparator, true) << c.caption;
        EXPECT_FALSE(p.matrix.MatrixEditor->toPlainText().contains("Reply incomplete")) << c.caption;
        EXPECT_TRUE(p.dialogs.isEmpty()) << c.caption;
        EXPECT_TRUE(p.received().startsWith("<:")) << c.caption;
    }
}

TEST_F(ProgramAgainstSimulator, StartedMeasurementShowsInTheStatus) {
    Server sim(sim_args("192.168.0.1:7000"));  // on loopback of the private namespace
    ASSERT_TRUE(sim.ready());
    Program p;
    ASSERT_TRUE(p.run(DS_START_MEAS));
    EXPECT_EQ(p.window_lines(), QStringList({"Start MDF", kSeparator, "Specified MDF started!"}));
    ASSERT_TRUE(p.run(SEND_RAD_STAT));
    const QStringList status = p.window_lines();
    EXPECT_TRUE(status.contains("Status: MEASUREMENT RUNNING")) << status.join("\n").toStdString();
    EXPECT_TRUE(status.contains("Current MDF: Ravud_Home_V87.MDF"));
    // Moving refused while measuring; the message follows cbWait at decoding.
    ASSERT_TRUE(p.run(DS_MOV_EL_AZ));
    EXPECT_EQ(p.window_lines().last(), "Radiometer not in STANDBY mode!");
    ASSERT_TRUE(p.run(DS_TERM_MEAS));
    EXPECT_EQ(p.window_lines().last(), "Running MDF successfully terminated on radiometer!");
    p.child<QLineEdit>("edElev")->setText("45");
    ASSERT_TRUE(p.run(DS_MOV_EL_AZ));
    EXPECT_EQ(p.window_lines().last(), "Axis Moving...");
}

TEST_F(ProgramAgainstSimulator, FaultModesShowTheirTexts) {
    struct Case {
        const char* fault;
        uint8_t command;
        const char* panel;     // last text of the message panel
        const char* dialog;    // "" when none
        const char* lastLine;  // of the received-data window, "" when not shown
    } cases[] = {
        {"close", SEND_HKD_DATA, "NOT A RADIOMETER", "", ""},
        {"silent", SEND_HKD_DATA, "NOT A RADIOMETER", "", ""},
        {"bad-password", SEND_LEV1_DATA, "STANDBY", "User password is not correct!| |Failed", ""},
        {"unknown", SEND_LEV1_DATA, "STANDBY", "Command does not exist!| |Failed", ""},
        {"split",
         SEND_LEV2_DATA,
         "STANDBY",
         "",
         "--------------------------------------------------------------------"},
        {"slow=150",
         SEND_LEV1_DATA,
         "STANDBY",
         "",
         "--------------------------------------------------------------------"},
        {"oversize", SEND_LEV1_DATA, "STANDBY", "", "Reply incomplete: 100000 bytes received"},
        {"truncate", SEND_MET_DATA, "STANDBY", "", "Reply incomplete:"},
    };
    int port = 7200;
    for (const Case& c : cases) {
        ++port;
        Server sim(sim_args("127.0.0.1:" + std::to_string(port), c.fault));
        ASSERT_TRUE(sim.ready()) << c.fault;
        Program p;
        p.point_at("127.0.0.1", uint16_t(port));
        ASSERT_TRUE(p.run(c.command)) << c.fault;
        EXPECT_EQ(p.panel(), c.panel) << c.fault;
        EXPECT_EQ(p.dialogs.join(""), c.dialog) << c.fault;
        if (*c.lastLine) {
            EXPECT_TRUE(p.window_lines().last().startsWith(c.lastLine))
                << c.fault << ": " << p.window_lines().last().toStdString();
        } else {
            EXPECT_FALSE(p.matrix.isVisible()) << c.fault;
        }
        if (std::string(c.fault) == "oversize") {
            EXPECT_EQ(p.received(), "<:100000");
        }
        QTest::qWait(p.w->timeouts().repeatMs + 100);
        EXPECT_TRUE(p.idle()) << c.fault << ": a reply or a missing one is not repeated";
    }
}

TEST_F(ProgramAgainstSimulator, RefusedConnectionRepeatsUntilTheServerIsBack) {
    Program p;
    p.point_at("127.0.0.1", 7250);
    {
        Server refusing(sim_args("127.0.0.1:7250", "refuse"));
        p.press(SEND_MET_DATA);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return p.messages.count("The attempt to connect was forcefully rejected!") >= 2; }, 5000));
    }
    Server sim(sim_args("127.0.0.1:7250"));
    ASSERT_TRUE(sim.ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.panel() == "STANDBY"; }, 5000));
    EXPECT_EQ(p.window_lines().first(), "Surface Sensor Data");
}

}  // namespace
}  // namespace rdc::test
