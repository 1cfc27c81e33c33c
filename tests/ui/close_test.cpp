// Closing the main window from every state of the worker: the worker stops,
// nothing of it runs on the GUI thread afterwards, and no wait is sat out.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>

#include "core/protocol/commands.h"
#include "support/window_harness.h"
#include "core/net/address.h"

namespace rdc::test {
namespace {

// Long enough that a close which sat out any of them would be obvious.
Timeouts long_timeouts() {
    Timeouts t;
    t.connectMs = 20000;
    t.ioMs = 30000;
    t.rediscoveryPauseMs = 20000;
    t.repeatMs = 20000;
    t.startMs = 0;
    return t;
}

// Closes the window, checks the worker is gone and that nothing it queued
// for the GUI thread runs afterwards.
void close_and_check(Harness& h, const char* state) {
    QElapsedTimer clock;
    clock.start();
    h.w->close();
    const qint64 ms = clock.elapsed();
    EXPECT_LT(ms, 5000) << state << ": close sat out a wait";
    EXPECT_FALSE(h.w->worker_running()) << state;
    const QStringList before = h.messages;
    const QStringList dialogsBefore = h.dialogs;
    QTest::qWait(200);
    EXPECT_EQ(h.messages, before) << state << ": the panel changed after close";
    EXPECT_EQ(h.dialogs, dialogsBefore) << state;
}

TEST(Close, WhileWaitingForACommand) {
    Harness h(long_timeouts());
    ASSERT_TRUE(h.wait_idle());
    close_and_check(h, "waiting");
}

TEST(Close, WhileConnecting) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a veth pair made with ip(8), which no program under Wine can run";
#endif
    ASSERT_EQ(std::system("ip link add rdcv0 type veth peer name rdcv1 && ip addr add 10.77.0.1/24 dev rdcv0 &&"
                          " ip link set rdcv0 up && ip link set rdcv1 up &&"
                          " ip neigh add 10.77.0.2 lladdr 02:00:00:00:00:02 dev rdcv0 nud permanent"),
              0);
    Harness h(long_timeouts());
    h.point_at("10.77.0.2", 7000);
    h.press(SEND_LEV1_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.messages.contains("Testing..."); }, 3000));
    close_and_check(h, "connecting");
    EXPECT_EQ(std::system("ip link del rdcv0"), 0);
}

TEST(Close, WhileReceiving) {
    LoopbackPeer peer([](const Bytes&) {
        PeerPlan p;
        p.silent = true;
        return p;
    });
    Harness h(long_timeouts());
    h.point_at("127.0.0.1", peer.port());
    h.press(SEND_LEV1_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 1; }, 3000));
    close_and_check(h, "receiving");
}

TEST(Close, WhileCollectingAReplyInPieces) {
    LoopbackPeer peer([](const Bytes&) {
        PeerPlan p;
        for (int i = 0; i < 50; ++i) p.pieces.push_back(Bytes(10, SEND_LEV1_DATA));
        p.gapMs = 50;
        return p;
    });
    Harness h(long_timeouts());
    h.point_at("127.0.0.1", peer.port());
    h.press(SEND_LEV1_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.received().startsWith("<:") && h.received() != "<:"; }, 3000));
    close_and_check(h, "collecting");
}

TEST(Close, FromInsideTheMessageDialogCall) {
    LoopbackPeer peer([](const Bytes&) {
        PeerPlan p;
        p.pieces = {{255}};
        return p;
    });
    Harness h(long_timeouts());
    WindowServices s = h.w->services();
    s.showOkMessage = [&](const QString& m) {
        h.dialogs << m;
        h.w->close();  // the window closes while the worker waits for this call
    };
    h.w->set_services(s);
    h.point_at("127.0.0.1", peer.port());
    h.press(SEND_HKD_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.dialogs.isEmpty(); }, 3000));
    QTest::qWait(100);
    EXPECT_FALSE(h.w->worker_running());
    EXPECT_FALSE(h.messages.contains("STANDBY")) << "no update after close began";
}

// A sink that closes the window from inside the decoder, then goes on
// writing lines: the reply buffer must still be there.
struct ClosingSink : LineSink {
    TVaskel* w = nullptr;
    int calls = 0;
    void clear() override { touch(); }
    void add_line(const std::string&) override { touch(); }
    void show() override { touch(); }
    void touch() {
        if (++calls == 1) w->close();
    }
};

TEST(Close, FromInsideADecoder) {
    LoopbackPeer peer(done_reply);
    Harness h(long_timeouts());
    ClosingSink sink;
    sink.w = h.w.get();
    WindowServices s = h.w->services();
    s.replyView = &sink;
    h.w->set_services(s);
    h.point_at("127.0.0.1", peer.port());
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.calls > 0; }, 3000));
    QTest::qWait(100);
    EXPECT_FALSE(h.w->worker_running());
    EXPECT_FALSE(h.messages.contains("STANDBY"));
}

TEST(Close, DuringThePauseAfterRediscovery) {
    Harness h(long_timeouts());
    int discoveries = 0;
    WindowServices s = h.w->services();
    s.discover = [&](bool) {
        ++discoveries;
        return std::string();
    };
    h.w->set_services(s);
    // An address no interface here carries: the bind fails with 10049.
    h.w->shared.LocalIPAddress.store(String_To_IP("10.1.2.3"));
    h.point_at("127.0.0.1", 7000);
    h.press(SEND_LEV1_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discoveries == 1; }, 3000));
    QTest::qWait(50);
    close_and_check(h, "pausing after rediscovery");
}

}  // namespace
}  // namespace rdc::test
