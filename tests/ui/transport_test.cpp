// The worker's exchange against scripted loopback peers, in a private
// network namespace.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <cstdlib>

#include "core/protocol/commands.h"
#include "support/window_harness.h"
#include "core/decode/blocks.h"
#include "support/hex.h"
#include "support/level_fixtures.h"

namespace rdc::test {
namespace {

PeerPlan reply(Bytes bytes) {
    PeerPlan p;
    p.pieces = {std::move(bytes)};
    return p;
}

// The panel texts without the connecting animation: the run of " ", " >",
// " >>" ... that follows "Testing...".
QStringList without_animation(const QStringList& texts) {
    QStringList out;
    static const QRegularExpression anim("^ >*$");
    for (const QString& t : texts)
        if (out.isEmpty() || out.last() != "Testing..." || !anim.match(t).hasMatch()) out << t;
    return out;
}

// A port nobody listens on: taken from a peer that is closed again.
uint16_t closed_port() {
    LoopbackPeer gone([](const Bytes&) { return PeerPlan{}; });
    return gone.port();
}

TEST(Transport, GoodExchangeShowsProgressCountsAndDecodes) {
    LoopbackPeer peer([](const Bytes&) { return reply({DS_TERM_MEAS, 251}); });
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    h.press(DS_TERM_MEAS);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(without_animation(h.messages), QStringList({" ", "Testing...", "", "STANDBY"}));
    EXPECT_EQ(h.child<QLabel>("lbTarget")->text(), QString("127.0.0.1:%1").arg(peer.port()));
    EXPECT_EQ(h.sent(), ">:5");
    EXPECT_EQ(h.received(), "<:2");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(hex(peer.requests()[0]), "af 8b 2c 00 00");
    EXPECT_GE(h.view.shows, 1) << "the decoder ran";
    EXPECT_TRUE(h.dialogs.isEmpty());
    EXPECT_FALSE(h.child<QTimer>("RepeatLAN")->isActive());
}

TEST(Transport, ReplyInPiecesIsCollectedWhole) {
    struct Case {
        const char* what;
        Bytes reply;
        int pieces, gapMs;
    } cases[] = {
        {"full Level 1, three pieces", lev1_reply(Lev1Reply::full()), 3, 30},
        {"largest Level 1, forty pieces", big_blb_reply(), 40, 5},
        // Whole by its form after 6 bytes; the rest is never waited for.
        {"header only, then silence", {SEND_LEV1_DATA, 1, 0, 0, 0, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](const Bytes&) {
            PeerPlan p;
            const size_t step = (c.reply.size() + size_t(c.pieces) - 1) / size_t(c.pieces);
            for (size_t at = 0; at < c.reply.size(); at += step)
                p.pieces.emplace_back(c.reply.begin() + long(at),
                                      c.reply.begin() + long(std::min(at + step, c.reply.size())));
            p.gapMs = c.gapMs;
            return p;
        });
        Harness h;
        h.point_at("127.0.0.1", peer.port());
        h.press(SEND_LEV1_DATA);
        ASSERT_TRUE(h.wait_idle()) << c.what;
        EXPECT_EQ(h.received(), QString("<:%1").arg(c.reply.size())) << c.what;
        EXPECT_EQ(h.panel(), "STANDBY");
        ASSERT_FALSE(h.view.lines.empty());
        EXPECT_EQ(h.view.lines.back(), kSeparator) << c.what << ": decoded whole";
    }
}

TEST(Transport, BrokenRepliesShowWhatArrived) {
    Bytes big = big_blb_reply();
    Bytes oversize = big;
    oversize.resize(150000, 0x5A);  // more than the buffer holds
    struct Case {
        const char* what;
        PeerPlan plan;
        QString received;
        std::string lastLine;
    } cases[] = {
        {"reset in the middle",
         [&] {
             PeerPlan p;
             p.pieces = {Bytes(big.begin(), big.begin() + 3000)};
             p.reset = true;
             return p;
         }(),
         "<:3000",
         "Reply incomplete: 3000 bytes received"},
        {"longer than the buffer",
         [&] {
             PeerPlan p;
             p.pieces = {oversize};
             return p;
         }(),
         "<:100000",
         kSeparator},
        {"garbage counts",
         [] {
             PeerPlan p;
             p.pieces = {{SEND_LEV1_DATA, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}};
             return p;
         }(),
         "<:19",
         "Reply incomplete: 19 bytes received"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](const Bytes&) { return c.plan; });
        Harness h;
        h.point_at("127.0.0.1", peer.port());
        h.press(SEND_LEV1_DATA);
        ASSERT_TRUE(h.wait_idle()) << c.what;
        EXPECT_EQ(h.received(), c.received) << c.what;
        EXPECT_EQ(h.panel(), "STANDBY") << c.what;
        ASSERT_FALSE(h.view.lines.empty()) << c.what;
        EXPECT_EQ(h.view.lines.back(), c.lastLine) << c.what;
        EXPECT_EQ(h.w->shared.queue.read_index(), h.w->shared.queue.write_index()) << c.what << ": queue consistent";
        // The worker goes on with the next command.
        h.press(SEND_LEV1_DATA);
        EXPECT_TRUE(h.wait_idle()) << c.what;
        EXPECT_EQ(peer.connections(), 2) << c.what;
    }
}

TEST(Transport, RefusedReplies) {
    struct Case {
        uint8_t replyCode;
        const char* dialog;
    } cases[] = {
        {255, "User password is not correct!| |Failed"},
        {SEND_LEV2_DATA, "Command does not exist!| |Failed"},
        {7, "Command does not exist!| |Failed"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](const Bytes&) { return reply({c.replyCode}); });
        Harness h;
        h.point_at("127.0.0.1", peer.port());
        h.press(SEND_LEV1_DATA);
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.dialogs, QStringList({c.dialog})) << int(c.replyCode);
        EXPECT_EQ(h.panel(), "STANDBY");
        EXPECT_EQ(h.view.shows, 0) << "no decoder runs";
        QTest::qWait(h.w->timeouts().repeatMs + 100);
        EXPECT_EQ(peer.connections(), 1) << "a refused request is not repeated";
    }
}

TEST(Transport, PeerWithoutReply) {
    struct Case {
        const char* what;
        PeerPlan plan;
        const char* received;
    } cases[] = {
        {"never answers",
         [] {
             PeerPlan p;
             p.silent = true;
             return p;
         }(),
         ""},
        {"closes at once", PeerPlan{}, "<:0"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](const Bytes&) { return c.plan; });
        Harness h;
        h.point_at("127.0.0.1", peer.port());
        h.press(SEND_RAD_STAT);
        ASSERT_TRUE(h.wait_idle(h.w->timeouts().ioMs + 3000)) << c.what;
        EXPECT_EQ(h.panel(), "NOT A RADIOMETER") << c.what;
        EXPECT_EQ(h.received(), c.received) << c.what;
        QTest::qWait(h.w->timeouts().repeatMs + 100);
        EXPECT_EQ(peer.connections(), 1) << c.what << ": not repeated";
        EXPECT_EQ(h.view.shows, 0);
    }
}

TEST(Transport, RefusedConnectionIsShownAndRepeated) {
    const uint16_t port = closed_port();
    Harness h;
    h.point_at("127.0.0.1", port);
    h.press(SEND_HKD_DATA);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return h.messages.count("The attempt to connect was forcefully rejected!") >= 2; }, 5000))
        << h.messages.join("|").toStdString();
    EXPECT_GE(h.dialogCloses, 1) << "the repeat closes the message dialog";
    EXPECT_EQ(h.w->shared.CurrentCommand.load(), SEND_HKD_DATA);
}

TEST(Transport, ConnectTimeOutShowsFailedToConnectThenRepeats) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a veth pair made with ip(8), which no program under Wine can run";
#endif
    // An address behind a veth pair whose far end has no address: the SYN
    // is sent and never answered.
    ASSERT_EQ(std::system("ip link add rdcv0 type veth peer name rdcv1 && ip addr add 10.77.0.1/24 dev rdcv0 &&"
                          " ip link set rdcv0 up && ip link set rdcv1 up &&"
                          " ip neigh add 10.77.0.2 lladdr 02:00:00:00:00:02 dev rdcv0 nud permanent"),
              0);
    Harness h;
    h.point_at("10.77.0.2", 7000);
    h.press(SEND_MET_DATA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.messages.count("Failed to connect!") >= 2; }, 5000))
        << h.messages.join("|").toStdString();
    const QStringList seen = without_animation(h.messages);
    EXPECT_EQ(seen.mid(0, 4), QStringList({" ", "Testing...", "Failed to connect!", " "}));
    EXPECT_GT(h.messages.count(" >"), 0) << "the animation ran while connecting";
    EXPECT_EQ(std::system("ip link del rdcv0"), 0);
}

TEST(Transport, RepeatSendsEachFailedCommandOnceAndNothingThatWentThrough) {
    const uint16_t port = closed_port();
    Timeouts t = short_timeouts();
    t.repeatMs = 800;
    Harness h(t);
    LoopbackPeer peer(done_reply);
    // Start and calibration fail to connect; then the server is found and
    // housekeeping goes through before the repeat fires. Only the two that
    // failed are sent again, each once.
    h.point_at("127.0.0.1", port);
    h.press(DS_START_MEAS);
    h.press(DS_RUN_CAL);
    ASSERT_TRUE(h.wait_idle());
    h.point_at("127.0.0.1", peer.port());
    h.press(DS_UPDATE_HKD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() >= 1 && h.idle(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() >= 3 && h.idle(); }, 3000));
    QTest::qWait(t.repeatMs + 300);
    std::vector<uint8_t> codes;
    for (const Bytes& r : peer.requests()) codes.push_back(r[0]);
    EXPECT_EQ(codes, std::vector<uint8_t>({DS_UPDATE_HKD, DS_START_MEAS, DS_RUN_CAL}));
    EXPECT_FALSE(h.child<QTimer>("RepeatLAN")->isActive());
}

TEST(Transport, FailedCommandThatLaterGoesThroughIsNotRepeated) {
    const uint16_t port = closed_port();
    Timeouts t = short_timeouts();
    t.repeatMs = 800;
    Harness h(t);
    LoopbackPeer peer(done_reply);
    h.point_at("127.0.0.1", port);
    h.press(DS_START_MEAS);
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.child<QTimer>("RepeatLAN")->isActive());
    h.point_at("127.0.0.1", peer.port());
    h.press(DS_START_MEAS);  // the operator tries again at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() >= 1 && h.idle(); }, 3000));
    QTest::qWait(t.repeatMs + 300);
    EXPECT_EQ(peer.requests().size(), 1u) << "a measurement is never started twice";
}

TEST(Transport, SameButtonWhilePendingSendsOnce) {
    LoopbackPeer peer([](const Bytes& r) {
        PeerPlan p = done_reply(r);
        p.delayMs = 300;
        return p;
    });
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    for (int i = 0; i < 5; ++i) h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(peer.requests().size(), 1u);
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(peer.requests().size(), 2u);
}

TEST(Transport, FieldsAreReadWhenTheFrameIsBuilt) {
    LoopbackPeer peer([](const Bytes& r) {
        PeerPlan p = done_reply(r);
        p.delayMs = r[0] == SEND_LEV1_DATA ? 300 : 0;
        return p;
    });
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    h.press(SEND_LEV1_DATA);
    h.press(DS_MOV_EL_AZ);
    h.press(SEND_HKD_DATA);
    h.press(SEND_LEV1_DATA);  // absorbed: still pending
    // Changed after the click, before the worker gets to the command.
    h.child<QLineEdit>("edElev")->setText("45.5");
    h.child<QCheckBox>("cbWait")->setChecked(true);
    ASSERT_TRUE(h.wait_idle());
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0][0], SEND_LEV1_DATA);
    EXPECT_EQ(hex(reqs[1]), "b2 8b 2c 00 00 00 00 36 42 00 00 a0 43 01");
    EXPECT_EQ(reqs[2][0], SEND_HKD_DATA);
}

TEST(Transport, PasswordCodeFollowsEnterAndFocus) {
    LoopbackPeer peer(done_reply);
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    h.child<QLineEdit>("edUserPassword")->setText("AB");  // typed, not yet confirmed
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(h.wait_idle());
    h.child<QLineEdit>("edUserPassword")->setFocus();
    QTest::keyClick(h.child<QLineEdit>("edUserPassword"), Qt::Key_Return);
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(h.wait_idle());
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(hex(reqs[0]).substr(3, 11), "8b 2c 00 00") << "default code until confirmed";
    EXPECT_EQ(hex(reqs[1]).substr(3, 11), "49 01 00 00") << "AB codes to 329";
}

}  // namespace
}  // namespace rdc::test
