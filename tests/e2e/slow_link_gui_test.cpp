// The main window over an emulated slow link: a reply that keeps coming is
// collected whole with its count rising on the status bar, one that stops
// is given up after the no-progress time, and closing the window while a
// reply is on its way does not wait for it.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "core/protocol/commands.h"
#include "core/decode/blocks.h"
#include "support/slow_link.h"
#include "support/window_harness.h"

namespace rdc::test {
namespace {

// Short waits for everything but the reply itself.
Timeouts slow_link_timeouts() {
    Timeouts t = short_timeouts();
    t.ioMs = Timeouts{}.ioMs;
    t.noProgressMs = Timeouts{}.noProgressMs;
    return t;
}

void point_at_slow_server(Harness& h) { h.point_at(kSlowServer.c_str(), uint16_t(std::stoi(kSlowPort))); }

bool has_incomplete_line(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.rfind("Reply incomplete", 0) == 0) return true;
    return false;
}

TEST(WindowOverSlowLink, LargestLevel1ReplyArrivesWholeWithItsCountRising) {
    const long total = long(slow_reply().size());
    for (int kbit : {16, 64}) {
        SlowLink link(kbit, {"--reply", slow_reply_file()});  // new, so TCP starts cold
        ASSERT_TRUE(link.up()) << kbit << " kbit/s";
        Harness h(slow_link_timeouts());
        point_at_slow_server(h);
        h.press(SEND_LEV1_DATA);
        std::vector<std::string> shown;  // each text of the received count
        // At 16 kbit/s the reply takes about 50 s; the bound is for a hang.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::string now = h.received().toStdString();
                if (shown.empty() || shown.back() != now) shown.push_back(now);
                return h.idle();
            },
            180000))
            << kbit << " kbit/s";
        EXPECT_EQ(h.received(), QString("<:%1").arg(total)) << kbit << " kbit/s";
        EXPECT_EQ(h.panel(), "STANDBY") << kbit << " kbit/s";
        ASSERT_FALSE(h.view.lines.empty()) << kbit << " kbit/s";
        EXPECT_EQ(h.view.lines.front(), "LEVEL 1 Data") << kbit << " kbit/s";
        EXPECT_EQ(h.view.lines.back(), kSeparator) << kbit << " kbit/s";
        EXPECT_FALSE(has_incomplete_line(h.view.lines)) << kbit << " kbit/s";
        EXPECT_TRUE(rose_to(received_counts(shown), total, 5)) << kbit << " kbit/s";
        EXPECT_TRUE(h.dialogs.isEmpty()) << kbit << " kbit/s";
    }
}

TEST(WindowOverSlowLink, ReplyThatStopsHalfWayIsGivenUpAfterTheNoProgressTime) {
    const long half = long(slow_reply().size() / 2);
    const int holdMs = 10000;  // silent with the connection open, far longer than the time-out
    SlowLink link(1000,
                  {"--reply", slow_reply_file(), "--first", std::to_string(half), "--hold-ms", std::to_string(holdMs)});
    ASSERT_TRUE(link.up());
    Timeouts t = short_timeouts();
    t.ioMs = 10000;
    t.noProgressMs = 1500;
    Harness h(t);
    point_at_slow_server(h);
    QElapsedTimer clock;
    clock.start();
    h.press(SEND_LEV1_DATA);
    ASSERT_TRUE(h.wait_idle(holdMs + 5000));
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(h.received(), QString("<:%1").arg(half));
    EXPECT_EQ(h.panel(), "STANDBY");
    ASSERT_FALSE(h.view.lines.empty());
    EXPECT_EQ(h.view.lines.front(), "LEVEL 1 Data");
    EXPECT_EQ(h.view.lines.back(), incomplete_line(int32_t(half)));
    EXPECT_GE(ms, t.noProgressMs) << "given up before the no-progress time";
    EXPECT_LT(ms, holdMs) << "waited for the peer's close, not the no-progress time";
}

TEST(WindowOverSlowLink, ClosingWhileAReplyIsDueDoesNotWaitForIt) {
    const long shownBefore = 4000;  // a few segments in: the exchange collects the rest
    struct Case {
        const char* what;
        std::vector<std::string> peer;
    } cases[] = {
        {"bytes trickling in", {"--reply", slow_reply_file()}},
        // No byte comes while the window closes: only the cancel can end the wait.
        {"reply stalled", {"--reply", slow_reply_file(), "--first", std::to_string(shownBefore), "--hold-ms", "20000"}},
    };
    for (const Case& c : cases) {
        SlowLink link(16, c.peer);
        ASSERT_TRUE(link.up()) << c.what;
        Harness h(slow_link_timeouts());
        point_at_slow_server(h);
        h.press(SEND_LEV1_DATA);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<long> n = received_counts({h.received().toStdString()});
                return !n.empty() && n.back() >= shownBefore;
            },
            20000))
            << c.what << ": " << h.received().toStdString();
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        h.w->close();
        const qint64 ms = clock.elapsed();
        EXPECT_LT(ms, 1000) << c.what << ": close waited for the reply";
        EXPECT_FALSE(h.w->worker_running()) << c.what;
        const QStringList messages = h.messages;
        const QString received = h.received();
        QTest::qWait(500);
        EXPECT_EQ(h.messages, messages) << c.what << ": the panel changed after close";
        EXPECT_EQ(h.received(), received) << c.what << ": the count changed after close";
        EXPECT_EQ(h.view.shows, 0) << c.what << ": the partial reply was decoded after close";
    }
}

}  // namespace
}  // namespace rdc::test
