// The main window's controls, their defaults and accessibility, the address
// and port edits and the connecting animation.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include "protocol/commands.h"
#include "support/window_harness.h"
#include "net/address.h"
#include "std/std_files.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

TEST(MainWindow, DesignTimeValues) {
    Harness h;
    TVaskel& w = *h.w;
    EXPECT_EQ(w.windowTitle(), "Radiometer Data Client");
    EXPECT_EQ(w.size(), QSize(543, 402));
    EXPECT_EQ(w.ServIP1->text() + "." + w.ServIP2->text() + "." + w.ServIP3->text() + "." + w.ServIP4->text(),
              "192.168.0.1");
    EXPECT_EQ(w.ServerPortNo->text(), "7000");
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "192.168.0.1");
    EXPECT_EQ(port_number(w.shared.ServerPort.load()), 7000);
    // Only loopback exists in the test's namespace: no adapter qualifies.
    EXPECT_EQ(w.Clnt1IPLb->text(), "NO ACTIVE ADAPTER");
    EXPECT_EQ(IP_To_String(w.shared.LocalIPAddress.load()), "0.0.0.0");
    EXPECT_EQ(w.edUserPassword->text(), "WcvFloz");
    EXPECT_EQ(w.edUserPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.shared.PasswordCode.load(), 11403);
    EXPECT_EQ(w.edMDFPath->text(), "Ravud_Home_V87.MDF");
    EXPECT_EQ(w.edElev->text(), "90.0");
    EXPECT_EQ(w.edAzi->text(), "320.0");
    EXPECT_EQ(w.edRetFn->text(), "");
    EXPECT_EQ(w.cbWait->text(), "Wait until finished");
    EXPECT_FALSE(w.cbWait->isChecked());
    EXPECT_EQ(w.cbIRRCoup->text(), "IR Coupling");
    EXPECT_FALSE(w.cbIRRCoup->isChecked());
    EXPECT_TRUE(w.rb1P->isChecked());
    EXPECT_FALSE(w.rb2P->isChecked() || w.rbSKD->isChecked());
    EXPECT_EQ(w.butExit->text(), "Exit");
    EXPECT_EQ(w.paMess->text(), "");
    EXPECT_EQ(w.Label1->text(), "Connecting:");
    EXPECT_EQ(w.StatusPanels[0]->text(), ">:");
    EXPECT_EQ(w.StatusPanels[1]->text(), "<:");
    EXPECT_EQ(w.StatusPanels[0]->width(), 130);
    for (const CommandInfo& c : kCommands) EXPECT_EQ(w.Buttons[c.button - 1]->text(), c.caption);
    QStringList groups;
    for (QGroupBox* g : w.findChildren<QGroupBox*>()) groups << g->title();
    for (const char* g : {"TCP / IP Addresses", "User Password", "Commands", "Retrieve Data", "Control Commands",
                          "Pointing Position", "Flags", "Retrieval Filename"})
        EXPECT_TRUE(groups.contains(g)) << g;
    // The three radio buttons form one group.
    w.rbSKD->setChecked(true);
    EXPECT_FALSE(w.rb1P->isChecked());
}

TEST(MainWindow, LocalAddressCaptionBeforeDiscovery) {
    TVaskel w(short_timeouts());
    EXPECT_EQ(w.Clnt1IPLb->text(), "No Active Adapter");
}

TEST(MainWindow, AccessibleNamesAndDescriptions) {
    Harness h;
    TVaskel& w = *h.w;
    struct Named {
        QWidget* widget;
        const char* name;
    } named[] = {
        {w.ServIP1, "Server IP octet 1"}, {w.ServIP2, "Server IP octet 2"}, {w.ServIP3, "Server IP octet 3"},
        {w.ServIP4, "Server IP octet 4"}, {w.ServerPortNo, "Server port"}, {w.edUserPassword, "User password"},
        {w.edElev, "Elevation"}, {w.edAzi, "Azimuth"}, {w.edRetFn, "Retrieval filename"},
        {w.edMDFPath, "MDF path"}, {w.cbWait, "Wait until finished"}, {w.cbIRRCoup, "IR Coupling"},
        {w.rb1P, "1P"}, {w.rb2P, "2P"}, {w.rbSKD, "SKD"}, {w.butExit, "Exit"},
        {w.Buttons[7], "DS_MOV_EL_AZ"},
    };
    for (const Named& n : named) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), n.name);
    }
    struct Described {
        QLabel* label;
        const char* description;
    } described[] = {
        {w.Clnt1IPLb, "Local IP"}, {w.paMess, "Message"}, {w.lbTarget, "Connecting target"},
        {w.StatusPanels[0], "Bytes sent"}, {w.StatusPanels[1], "Bytes received"},
    };
    for (const Described& d : described) {
        d.label->setText("changed at run time");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d.label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), "changed at run time") << d.description;
        EXPECT_EQ(a->text(QAccessible::Description), d.description);
    }
}

TEST(MainWindow, TabOrderFollowsTheArrangement) {
    Harness h;
    TVaskel& w = *h.w;
    QList<QWidget*> expected = {w.ServIP1, w.ServIP2, w.ServIP3, w.ServIP4, w.ServerPortNo, w.edUserPassword,
                                w.rb1P, w.rb2P, w.rbSKD, w.edElev, w.edAzi, w.cbWait, w.cbIRRCoup, w.edRetFn};
    for (int b : {1, 2, 3, 4, 5, 6, 10, 7, 11, 8, 12, 9, 15, 13, 14}) expected << w.Buttons[b - 1];
    expected << w.edMDFPath << w.butExit;
    QWidget* at = w.ServIP1;
    for (int i = 1; i < expected.size(); ++i) {
        at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus)) at = at->nextInFocusChain();
        EXPECT_EQ(at, expected[i]) << "after " << expected[i - 1]->accessibleName().toStdString();
        at = expected[i];
    }
}

TEST(AddressEntry, KeysMoveOnAndUpdate) {
    Harness h;
    TVaskel& w = *h.w;
    w.activateWindow();
    w.ServIP1->clear();
    w.ServIP1->setFocus();
    QTest::keyClicks(w.ServIP1, "10");
    EXPECT_TRUE(w.ServIP1->hasFocus()) << "two characters: nothing yet";
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "192.168.0.1");
    QTest::keyClick(w.ServIP1, Qt::Key_0);
    EXPECT_TRUE(w.ServIP2->hasFocus()) << "the third character moves on";
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "100.168.0.1");

    // Moving about inside a full octet stays there, so "168" can be mended
    // in the middle.
    w.ServIP2->setFocus();
    for (const Qt::Key k : {Qt::Key_End, Qt::Key_Home, Qt::Key_Right, Qt::Key_Left, Qt::Key_Shift, Qt::Key_Delete}) {
        QTest::keyClick(w.ServIP2, k);
        ASSERT_TRUE(w.ServIP2->hasFocus()) << "key " << k;
    }
    EXPECT_EQ(w.ServIP2->text(), "68") << "Delete at the start took the 1";
    w.ServIP2->setCursorPosition(1);
    QTest::keyClick(w.ServIP2, Qt::Key_7);
    EXPECT_EQ(w.ServIP2->text(), "678");
    EXPECT_TRUE(w.ServIP3->hasFocus()) << "the digit that fills the octet moves on";
    w.ServIP2->setFocus();
    w.ServIP2->setText("2567");  // four characters: not exactly three
    QTest::keyClick(w.ServIP2, Qt::Key_Backspace);
    EXPECT_TRUE(w.ServIP2->hasFocus());
    EXPECT_EQ(w.ServIP2->text(), "256");
    QTest::keyClick(w.ServIP2, Qt::Key_Backspace);  // now "25": fewer than three
    QTest::keyClick(w.ServIP2, Qt::Key_6);
    EXPECT_TRUE(w.ServIP3->hasFocus());
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "100.0.1.1") << "256 carries into the next octet";

    // Enter moves on from a short edit.
    w.ServIP3->setText("7");
    QTest::keyClick(w.ServIP3, Qt::Key_Return);
    EXPECT_TRUE(w.ServIP4->hasFocus());
    w.ServIP4->setText("9");
    QTest::keyClick(w.ServIP4, Qt::Key_Return);
    EXPECT_TRUE(w.ServerPortNo->hasFocus());
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "100.0.8.9") << "octet 2 still carries 1";
}

TEST(AddressEntry, OnlyFocusMovingWithinTheWindowAppliesAValue) {
    struct Case {
        Qt::FocusReason reason;
        bool applies;
    } cases[] = {
        {Qt::MouseFocusReason, true},         {Qt::TabFocusReason, true},
        {Qt::BacktabFocusReason, true},       {Qt::ShortcutFocusReason, true},
        {Qt::OtherFocusReason, true},         {Qt::ActiveWindowFocusReason, false},
        {Qt::PopupFocusReason, false},
    };
    for (const Case& c : cases) {
        Harness h;
        TVaskel& w = *h.w;
        const int32_t password = w.shared.PasswordCode.load();
        w.ServIP4->setText("9");
        w.ServerPortNo->setText("80");
        w.edUserPassword->setText("half");
        for (QLineEdit* e : {w.ServIP4, w.ServerPortNo, w.edUserPassword}) {
            QFocusEvent out(QEvent::FocusOut, c.reason);
            QApplication::sendEvent(e, &out);
        }
        EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), c.applies ? "192.168.0.9" : "192.168.0.1") << c.reason;
        EXPECT_EQ(port_number(w.shared.ServerPort.load()), c.applies ? 80 : 7000) << c.reason;
        EXPECT_EQ(w.shared.PasswordCode.load() != password, c.applies) << c.reason;
    }
}

TEST(AddressEntry, PortTakesEffectOnEnterFourCharactersOrFocusLoss) {
    Harness h;
    TVaskel& w = *h.w;
    w.activateWindow();
    w.ServerPortNo->setFocus();
    w.ServerPortNo->clear();
    QTest::keyClicks(w.ServerPortNo, "80");
    EXPECT_EQ(port_number(w.shared.ServerPort.load()), 7000) << "fewer than four characters";
    QTest::keyClick(w.ServerPortNo, Qt::Key_Return);
    EXPECT_EQ(port_number(w.shared.ServerPort.load()), 80);
    EXPECT_TRUE(w.ServerPortNo->hasFocus()) << "the focus stays";
    QTest::keyClicks(w.ServerPortNo, "00");
    EXPECT_EQ(port_number(w.shared.ServerPort.load()), 8000) << "four characters";
    w.ServerPortNo->setText("70000");
    w.edElev->setFocus();
    EXPECT_EQ(port_number(w.shared.ServerPort.load()), 4464) << "focus loss; modulo 65536";
    w.ServIP4->setText("-1");
    w.ServIP4->setFocus();
    w.edElev->setFocus();
    EXPECT_EQ(IP_To_String(w.shared.ServerIPAddress.load()), "192.168.0.255");
}

TEST(MainWindow, ConnectingAnimation) {
    Harness h;
    TVaskel& w = *h.w;
    w.shared.ConnectCounter.store(17);
    w.Connecting->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.messages.size() >= 3; }, 2000));
    w.Connecting->stop();
    EXPECT_EQ(h.messages[0], " " + QString(18, '>'));
    EXPECT_EQ(h.messages[1], " " + QString(19, '>'));
    EXPECT_EQ(h.messages[2], " ") << "counter 20 falls back to one blank";
}

// The network report lands beside the error log, wherever that was put
// (on Windows away from a working directory the user cannot write).
TEST(MainWindow, NetworkReportGoesWhereTheErrorLogGoes) {
    TempDir dir;
    const std::string before = FileAccess.error_log_dir();
    FileAccess.set_error_log_dir(dir / "logs/");
    {
        Harness h;
        EXPECT_EQ(h.w->LogDir, dir / "logs/");
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir / "logs/Get_IP.LOG"); }, 5000));
        h.w->close();
    }
    FileAccess.set_error_log_dir(before);
}

} // namespace
} // namespace rdc::test
