// Replies as the simulator sends them: password and command checks, the
// layout and length fields of every reply, plausible values, the state the
// control commands leave behind, and what the client's decoders make of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/protocol/commands.h"
#include "core/protocol/password.h"
#include "core/exchange/request.h"
#include "core/decode/decoders.h"
#include "core/decode/reader.h"
#include "core/sim/replies.h"
#include "core/sim/simulator.h"

namespace rdc::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// 2025-07-01 12:00:00 UTC, ms.
constexpr int64_t kNoon = 1751371200000;
const int32_t kDefaultCode = Calc_Password_Code(kDefaultPassword);

struct SimFixture {
    int64_t now = kNoon;
    Simulator sim;
    explicit SimFixture(SimConfig cfg = defaults()) : sim(std::move(cfg), [this] { return now; }) {}
    static SimConfig defaults() {
        SimConfig c;
        c.password = kDefaultPassword;
        return c;
    }
    Response send(uint8_t code, const RequestFields& fields = {}, int32_t password = kDefaultCode) {
        Bytes buf(512);
        uint8_t irr = 0;
        buf.resize(size_t(Build_Request_Frame(code, password, fields, buf.data(), int32_t(buf.size()), &irr)));
        return sim.handle(parse_request(buf.data(), buf.size()));
    }
};

// ---- Layout walkers: each reads a reply field by field, checks every
// length field against the bytes it spans, and keeps the values.

struct Block {
    ReplyReader& r;
    int32_t start, length;
    int32_t time;
    int8_t rain = 0;
    Block(ReplyReader& rr, bool rainFlag) : r(rr), start(rr.position()), length(rr.i32()), time(rr.i32()) {
        if (rainFlag) rain = r.i8();
    }
    void end() const { EXPECT_EQ(r.position() - start, length) << "block at offset " << start; }
};

std::vector<float> reals(ReplyReader& r, int32_t n) {
    std::vector<float> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(r.f32());
    return v;
}

struct Lev1 {
    std::vector<float> freqs, tbs, spcTbs, blbFreqs, blbAngles, blbTbs, irt;
    float el = 0, az = 0;
    std::vector<int32_t> times;
};

Lev1 walk_lev1(const Bytes& b) {
    Lev1 d;
    ReplyReader r(b.data(), int32_t(b.size()));
    EXPECT_EQ(b[0], SEND_LEV1_DATA);
    EXPECT_EQ(r.i32(), int32_t(b.size()) - 5);
    EXPECT_EQ(r.u8(), 0x0F);
    for (std::vector<float>* tbs : {&d.tbs, &d.spcTbs}) {
        Block blk(r, true);
        const int32_t n = r.i32();
        d.el = r.f32();
        d.az = r.f32();
        d.freqs = reals(r, n);
        *tbs = reals(r, n);
        blk.end();
        d.times.push_back(blk.time);
    }
    {
        Block blk(r, true);
        const int32_t n = r.i32(), m = r.i32();
        r.f32();
        d.blbFreqs = reals(r, n);
        d.blbAngles = reals(r, m);
        d.blbTbs = reals(r, n * m);
        blk.end();
        d.times.push_back(blk.time);
    }
    {
        Block blk(r, true);
        const int32_t n = r.i32();
        r.f32();
        r.f32();
        d.irt = reals(r, n);
        blk.end();
        d.times.push_back(blk.time);
    }
    EXPECT_EQ(r.position(), int32_t(b.size()));
    return d;
}

struct Profile {
    std::vector<float> alt, val;
};
struct Lev2 {
    float lwp = 0, iwv = 0, cbh = 0, blh = 0;
    Profile tpb, tpc, hpc, rhp, lpr;
    std::vector<float> atn, ats;
    int32_t hovN = 0, m2dN = 0;
    std::vector<float> hovIwv, m2dIrt;
    char satType = 0;
    int32_t satNumber = 0;
    float satEl = 0, wetDelay = 0;
    std::vector<int32_t> times;
};

Lev2 walk_lev2(const Bytes& b) {
    Lev2 d;
    ReplyReader r(b.data(), int32_t(b.size()));
    EXPECT_EQ(b[0], SEND_LEV2_DATA);
    EXPECT_EQ(r.i32(), int32_t(b.size()) - 5);
    EXPECT_EQ(r.u16(), 0x3FFF);
    for (float* v : {&d.lwp, &d.iwv}) {
        Block blk(r, true);
        r.f32();
        r.f32();
        *v = r.f32();
        blk.end();
        d.times.push_back(blk.time);
    }
    for (float* v : {&d.cbh, &d.blh}) {
        Block blk(r, true);
        *v = r.f32();
        blk.end();
        d.times.push_back(blk.time);
    }
    for (Profile* p : {&d.tpb, &d.tpc, &d.hpc, &d.rhp, &d.lpr}) {
        Block blk(r, true);
        const int32_t n = r.i32();
        p->alt = reals(r, n);
        p->val = reals(r, n);
        blk.end();
        d.times.push_back(blk.time);
    }
    for (std::vector<float>* att : {&d.atn, &d.ats}) {
        Block blk(r, true);
        const int32_t n = r.i32();
        r.f32();
        r.f32();
        reals(r, n);
        *att = reals(r, n);
        blk.end();
        d.times.push_back(blk.time);
    }
    auto products = [&](int32_t n, std::vector<float>* iwv, std::vector<float>* irt) {
        const uint8_t mask = r.u8();
        EXPECT_EQ(mask, 0x07);
        *iwv = reals(r, n);
        reals(r, n);
        *irt = reals(r, n);
    };
    {
        Block blk(r, false);
        d.hovN = r.i32();
        const float el = r.f32(), from = r.f32(), to = r.f32(), step = r.f32();
        EXPECT_GT(el, 0.0f);
        EXPECT_EQ(d.hovN, int32_t(std::lround((to - from) / step)) + 1);
        std::vector<float> irt;
        products(d.hovN, &d.hovIwv, &irt);
        blk.end();
        d.times.push_back(blk.time);
    }
    {
        Block blk(r, false);
        d.m2dN = r.i32();
        const float e0 = r.f32(), e1 = r.f32(), de = r.f32(), a0 = r.f32(), a1 = r.f32(), da = r.f32();
        EXPECT_EQ(d.m2dN, (int32_t(std::lround((e1 - e0) / de)) + 1) * (int32_t(std::lround((a1 - a0) / da)) + 1));
        std::vector<float> iwv;
        products(d.m2dN, &iwv, &d.m2dIrt);
        blk.end();
        d.times.push_back(blk.time);
    }
    {
        Block blk(r, true);
        d.satType = char(r.u8());
        d.satNumber = r.i32();
        d.satEl = r.f32();
        r.f32();
        d.wetDelay = r.f32();
        blk.end();
        d.times.push_back(blk.time);
    }
    EXPECT_EQ(r.position(), int32_t(b.size()));
    return d;
}

// ---- Password and command checks

TEST(SimReplies, PasswordCodes) {
    SimConfig custom = SimFixture::defaults();
    custom.password = "geheim";
    const struct {
        const char* what;
        SimConfig cfg;
        int32_t code;
        uint8_t first;
    } cases[] = {
        {"default password", SimFixture::defaults(), kDefaultCode, SEND_RAD_STAT},
        {"master code", SimFixture::defaults(), kMasterCode, SEND_RAD_STAT},
        {"empty password", SimFixture::defaults(), 0, kReplyBadPassword},
        {"other code", SimFixture::defaults(), kDefaultCode + 1, kReplyBadPassword},
        {"own password", custom, Calc_Password_Code("GEHEIM"), SEND_RAD_STAT},
        {"default refused by other password", custom, kDefaultCode, kReplyBadPassword},
        {"master code with other password", custom, kMasterCode, SEND_RAD_STAT},
    };
    for (const auto& c : cases) {
        SimFixture f(c.cfg);
        const Response res = f.send(SEND_RAD_STAT, {}, c.code);
        ASSERT_FALSE(res.bytes.empty()) << c.what;
        EXPECT_EQ(res.bytes[0], c.first) << c.what;
        if (c.first == kReplyBadPassword) {
            EXPECT_EQ(res.bytes.size(), 1u) << c.what;
        }
    }
}

TEST(SimReplies, UnknownCommandGetsAnotherCode) {
    SimFixture f;
    for (uint8_t code : {uint8_t(0x00), uint8_t(0x10), uint8_t(0xA9), uint8_t(0xB9), uint8_t(0xFE), uint8_t(0xFF)}) {
        Bytes frame{code, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) frame[1 + i] = uint8_t(uint32_t(kDefaultCode) >> (8 * i));
        const Response res = f.sim.handle(parse_request(frame.data(), frame.size()));
        ASSERT_EQ(res.bytes.size(), 1u);
        EXPECT_NE(res.bytes[0], kReplyBadPassword) << int(code);
        EXPECT_EQ(command_by_code(res.bytes[0]), nullptr) << int(code);
    }
}

TEST(SimReplies, RefusingFaultsOverrideEveryCommand) {
    SimConfig bad = SimFixture::defaults();
    bad.fault.kind = FaultKind::BadPassword;
    SimConfig unknown = SimFixture::defaults();
    unknown.fault.kind = FaultKind::Unknown;
    SimFixture badSim(bad), unknownSim(unknown);
    for (const CommandInfo& c : kCommands) {
        EXPECT_EQ(badSim.send(c.code).bytes, Bytes{kReplyBadPassword}) << c.caption;
        const Bytes other = unknownSim.send(c.code, {}, kMasterCode).bytes;
        ASSERT_EQ(other.size(), 1u);
        EXPECT_NE(other[0], c.code);
        EXPECT_NE(other[0], kReplyBadPassword);
    }
    EXPECT_EQ(badSim.sim.view().status, kStatusStandby) << "a refused request changes nothing";
}

TEST(SimReplies, SilentAndCloseSendNothing) {
    for (FaultKind k : {FaultKind::Silent, FaultKind::Close}) {
        SimConfig cfg = SimFixture::defaults();
        cfg.fault.kind = k;
        SimFixture f(cfg);
        const Response res = f.send(DS_START_MEAS);
        EXPECT_EQ(res.action, k == FaultKind::Silent ? Response::Silent : Response::Close);
        EXPECT_TRUE(res.bytes.empty());
        EXPECT_EQ(f.sim.view().status, kStatusStandby) << "the request is not carried out";
    }
}

// ---- Layout

TEST(SimReplies, DataRepliesFillEveryBlockWithConsistentLengths) {
    SimFixture f;
    const int32_t t = sample_time_of(kNoon);

    const Lev1 l1 = walk_lev1(f.send(SEND_LEV1_DATA).bytes);
    EXPECT_EQ(l1.freqs.size(), 14u);
    EXPECT_EQ(l1.blbTbs.size(), l1.blbFreqs.size() * l1.blbAngles.size());
    EXPECT_EQ(l1.irt.size(), 2u);
    for (int32_t bt : l1.times) EXPECT_EQ(bt, t);

    const Lev2 l2 = walk_lev2(f.send(SEND_LEV2_DATA).bytes);
    EXPECT_GE(l2.tpc.alt.size(), 24u) << "a few dozen altitudes";
    EXPECT_LT(l2.tpb.alt.size(), l2.tpc.alt.size());
    EXPECT_EQ(l2.atn.size(), 14u);
    EXPECT_GT(l2.hovN, 1);
    EXPECT_GT(l2.m2dN, 1);
    for (int32_t bt : l2.times) EXPECT_EQ(bt, t);

    const Bytes hkd = f.send(SEND_HKD_DATA).bytes;
    ASSERT_EQ(hkd.size(), 56u) << "record with every group";
    ReplyReader h(hkd.data(), int32_t(hkd.size()));
    EXPECT_EQ(h.i32(), 51);
    EXPECT_EQ(h.u8(), 1);
    EXPECT_EQ(h.i32(), t);
    h.i8();
    EXPECT_EQ(h.u8(), 0x3F);

    const Bytes met = f.send(SEND_MET_DATA).bytes;
    ASSERT_EQ(met.size(), 39u) << "record with wind and rain rate";
    ReplyReader m(met.data(), int32_t(met.size()));
    EXPECT_EQ(m.i32(), 34);
    EXPECT_EQ(m.u8(), 1);
    EXPECT_EQ(m.i32(), t);
    m.i8();
    EXPECT_EQ(m.i32(), 6);

    const Bytes stat = f.send(SEND_RAD_STAT).bytes;
    ASSERT_EQ(stat.size(), 28u) << "standby: no measurement part";
    ReplyReader s(stat.data(), int32_t(stat.size()));
    EXPECT_EQ(s.i32(), 23);
    EXPECT_EQ(s.i32(), t);
}

TEST(SimReplies, ControlRepliesAreTwoBytes) {
    SimFixture f;
    for (const CommandInfo& c : kCommands) {
        if (c.code < DS_TERM_MEAS) continue;
        SimFixture fresh;
        const Bytes b = fresh.send(c.code).bytes;
        ASSERT_EQ(b.size(), 2u) << c.caption;
        EXPECT_EQ(b[0], c.code);
        EXPECT_TRUE(b[1] == kResultDone || b[1] == kResultRefused) << c.caption;
    }
}

TEST(SimReplies, OversizePassesTheClientBufferWithLengthsStillRight) {
    SimConfig cfg = SimFixture::defaults();
    cfg.fault.kind = FaultKind::Oversize;
    SimFixture f(cfg);
    for (const CommandInfo& c : kCommands) {
        const Response res = f.send(c.code);
        EXPECT_GT(res.bytes.size(), 100000u) << c.caption;
        EXPECT_EQ(res.bytes[0], c.code);
        size_t sent = 0;
        for (const Piece& p : res.pieces) sent += p.length;
        EXPECT_EQ(sent, res.bytes.size());
    }
    // The two scan replies grow their scans rather than pad.
    walk_lev1(f.send(SEND_LEV1_DATA).bytes);
    walk_lev2(f.send(SEND_LEV2_DATA).bytes);
}

TEST(SimReplies, TruncateCutsTheReplyShort) {
    SimConfig cfg = SimFixture::defaults();
    cfg.fault.kind = FaultKind::Truncate;
    SimFixture f(cfg);
    const Response res = f.send(SEND_LEV2_DATA);
    size_t sent = 0;
    for (const Piece& p : res.pieces) sent += p.length;
    EXPECT_LT(sent, res.bytes.size());
    EXPECT_GE(sent, 1u);
    EXPECT_NE(res.outcome.find("truncate"), std::string::npos);
}

// ---- Values

TEST(SimReplies, ValuesStayPlausibleDayAndNight) {
    SimFixture f;
    bool sawStable = false, sawUnstable = false, sawCloud = false;
    for (int step = 0; step < 100; ++step) {
        // Every 4 days and 37 minutes: a year, all seasons and hours of the day.
        f.now = kNoon + int64_t(step) * (4 * 86400 + 37 * 60) * 1000;
        SCOPED_TRACE(testing::Message() << "step " << step);
        const Lev1 l1 = walk_lev1(f.send(SEND_LEV1_DATA).bytes);
        for (size_t i = 0; i < l1.freqs.size(); ++i) {
            const float ghz = l1.freqs[i], tb = l1.tbs[i];
            EXPECT_TRUE((ghz > 22 && ghz < 32) || (ghz > 51 && ghz < 59)) << ghz;
            EXPECT_GT(tb, 5.0f) << ghz;
            EXPECT_LT(tb, 310.0f) << ghz;
        }
        // Oxygen channels colder far from the 60 GHz complex than near it.
        EXPECT_LT(l1.tbs[7], l1.tbs[13]);
        EXPECT_GT(l1.tbs[13], 240.0f);
        for (float tb : l1.blbTbs) EXPECT_TRUE(tb > 2.7f && tb < 310.0f) << tb;
        for (float c : l1.irt) EXPECT_TRUE(c > -80.0f && c < 40.0f) << c;

        const Lev2 l2 = walk_lev2(f.send(SEND_LEV2_DATA).bytes);
        EXPECT_TRUE(l2.iwv >= 2.0f && l2.iwv <= 40.0f) << l2.iwv;
        EXPECT_TRUE(l2.lwp >= 0.0f && l2.lwp <= 1000.0f) << l2.lwp;
        EXPECT_TRUE(l2.cbh > 200.0f && l2.cbh < 5000.0f) << l2.cbh;
        EXPECT_TRUE(std::fabs(l2.blh) < 3000.0f) << l2.blh;
        sawStable |= l2.blh < 0;
        sawUnstable |= l2.blh >= 0;
        sawCloud |= l2.lwp > 0;
        // Under a clear sky the water vapour line stands above its wing
        // (thick cloud can warm the wing more than the line).
        if (l2.lwp == 0.0f) {
            EXPECT_GT(l1.tbs[0], l1.tbs[3]);
        }
        const Profile& t = l2.tpc;
        EXPECT_TRUE(std::is_sorted(t.alt.begin(), t.alt.end()));
        EXPECT_EQ(t.alt.front(), 0.0f);
        EXPECT_GE(t.alt.back(), 8000.0f);
        EXPECT_TRUE(t.val.front() > 250.0f && t.val.front() < 310.0f) << t.val.front();
        // Standard atmosphere: about 6.5 K colder per kilometre.
        EXPECT_NEAR(t.val.front() - t.val.back(), 6.5 * t.alt.back() / 1000.0, 5.0);
        for (float v : l2.hpc.val) EXPECT_TRUE(v >= 0.0f && v < 30.0f) << v;
        for (float v : l2.rhp.val) EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << v;
        for (float v : l2.lpr.val) EXPECT_TRUE(v >= 0.0f && v < 2.0f) << v;
        for (float v : l2.atn) EXPECT_TRUE(v > 0.0f && v < 200.0f) << v;
        EXPECT_EQ(l2.satType, 'G');
        EXPECT_TRUE(l2.satNumber >= 1 && l2.satNumber <= 32);
        EXPECT_TRUE(l2.wetDelay > 10.0f && l2.wetDelay < 1000.0f) << l2.wetDelay;

        const Bytes met = f.send(SEND_MET_DATA).bytes;
        ReplyReader m(met.data(), int32_t(met.size()));
        m.i32(), m.u8(), m.i32(), m.i8(), m.i32();
        const float p = m.f32(), tk = m.f32(), rh = m.f32(), ws = m.f32(), wd = m.f32(), rr = m.f32();
        EXPECT_TRUE(p > 950 && p < 1050) << p;
        EXPECT_TRUE(tk > 260 && tk < 310) << tk;
        EXPECT_TRUE(rh >= 0 && rh <= 100) << rh;
        EXPECT_TRUE(ws >= 0 && ws < 100) << ws;
        EXPECT_TRUE(wd >= 0 && wd < 360) << wd;
        EXPECT_GE(rr, 0.0f);
    }
    EXPECT_TRUE(sawStable && sawUnstable) << "boundary layer stable at night, unstable by day";
    EXPECT_TRUE(sawCloud);
}

TEST(SimReplies, SameSeedAndTimeSameBytes) {
    SimConfig other = SimFixture::defaults();
    other.seed = 2;
    SimFixture a, b, c(other);
    for (uint8_t code : {SEND_LEV1_DATA, SEND_LEV2_DATA, SEND_HKD_DATA, SEND_MET_DATA}) {
        EXPECT_EQ(a.send(code).bytes, b.send(code).bytes) << int(code);
        EXPECT_NE(a.send(code).bytes, c.send(code).bytes) << int(code);
    }
    const Bytes before = a.send(SEND_LEV1_DATA).bytes;
    a.now += 60000;
    const Bytes later = a.send(SEND_LEV1_DATA).bytes;
    EXPECT_NE(walk_lev1(before).tbs, walk_lev1(later).tbs) << "values vary with time";
}

// ---- State seen through the replies

TEST(SimReplies, StatusAndHousekeepingFollowTheControlCommands) {
    SimFixture f;
    EXPECT_EQ(f.send(DS_TERM_MEAS).bytes, (Bytes{DS_TERM_MEAS, kResultRefused}));
    RequestFields notMdf;
    notMdf.mdfPath = "Ravud_Home_V87.TXT";
    EXPECT_EQ(f.send(DS_START_MEAS, notMdf).bytes, (Bytes{DS_START_MEAS, kResultRefused}));
    EXPECT_EQ(f.send(DS_START_MEAS).bytes, (Bytes{DS_START_MEAS, kResultDone}));

    f.now += 1000;
    const Bytes stat = f.send(SEND_RAD_STAT).bytes;
    ReplyReader s(stat.data(), int32_t(stat.size()));
    EXPECT_EQ(s.i32(), int32_t(stat.size()) - 5);
    EXPECT_EQ(s.i32(), sample_time_of(f.now));
    EXPECT_EQ(s.u8(), kStatusMeasuring);
    EXPECT_EQ(s.u8(), kModeBLScan);
    s.u8();
    reals(s, 4);
    EXPECT_EQ(s.zstring(), "Ravud_Home_V87.MBF");
    EXPECT_EQ(s.zstring(), "Ravud_Home_V87.MDF");
    EXPECT_NE(s.zstring(), "");
    EXPECT_EQ(s.i32(), kMdfRepetitions);
    EXPECT_EQ(s.i32(), 1);
    EXPECT_EQ(s.u8(), 1);
    EXPECT_EQ(s.i32(), sample_time_of(kNoon));
    EXPECT_GT(s.i32(), sample_time_of(kNoon));
    EXPECT_EQ(s.position(), int32_t(stat.size()));

    const Bytes hkd = f.send(SEND_HKD_DATA).bytes;
    const uint32_t digital =
        uint32_t(hkd[52]) | uint32_t(hkd[53]) << 8 | uint32_t(hkd[54]) << 16 | uint32_t(hkd[55]) << 24;
    EXPECT_EQ(digital & 0x01u, 0x01u) << "measurement running";

    // Everything else waits for STANDBY.
    for (uint8_t code : {DS_MOV_EL_AZ,
                         DS_SET_FLAGS,
                         DS_CLR_RET_TABLE,
                         DS_TAKE_SAMP,
                         DS_UPDATE_HKD,
                         DS_UPDATE_STAT,
                         DS_RUN_CAL,
                         DS_START_MEAS})
        EXPECT_EQ(f.send(code).bytes[1], kResultRefused) << int(code);
    EXPECT_EQ(f.send(DS_TERM_MEAS).bytes[1], kResultDone);
    EXPECT_EQ(f.send(SEND_RAD_STAT).bytes.size(), 28u);

    EXPECT_EQ(f.send(DS_RUN_CAL).bytes[1], kResultDone);
    EXPECT_EQ(f.send(SEND_RAD_STAT).bytes[9], kStatusCalibrating);
    f.now += 10 * kCal1PCycleMs;
    EXPECT_EQ(f.send(SEND_RAD_STAT).bytes[9], kStatusStandby);
}

TEST(SimReplies, MoveWithWaitAnswersWhenTheAxesArrive) {
    SimFixture f;
    RequestFields fields;
    fields.elevation = "30";
    fields.azimuth = "0";
    fields.waitUntilFinished = true;
    const Response waited = f.send(DS_MOV_EL_AZ, fields);
    EXPECT_EQ(waited.bytes, (Bytes{DS_MOV_EL_AZ, kResultDone}));
    ASSERT_FALSE(waited.pieces.empty());
    EXPECT_EQ(waited.pieces.front().delayMs, 3000);  // 60 degrees at 20 deg/s

    f.now += 3000;
    fields.elevation = "90";
    fields.waitUntilFinished = false;
    const Response moving = f.send(DS_MOV_EL_AZ, fields);
    EXPECT_EQ(moving.pieces.front().delayMs, 0);
    f.now += 1000;
    const Bytes stat = f.send(SEND_RAD_STAT).bytes;
    EXPECT_EQ(stat[11], kAxisIntEl);
    ReplyReader s(stat.data(), int32_t(stat.size()));
    s.i32(), s.i32(), s.u8(), s.u8(), s.u8();
    EXPECT_NEAR(s.f32(), 50.0, 1e-3);
}

// ---- Through the client's decoders

bool incomplete(const VectorSink& out) {
    return std::any_of(
        out.lines.begin(), out.lines.end(), [](const std::string& l) { return l.rfind("Reply incomplete", 0) == 0; });
}

TEST(SimReplies, ClientDecodesEveryReplyCompletely) {
    SimFixture f;
    ASSERT_EQ(f.send(DS_START_MEAS).bytes[1], kResultDone);
    for (const CommandInfo& c : kCommands) {
        SimFixture fresh;
        const Bytes b = (c.code == SEND_RAD_STAT ? f : fresh).send(c.code).bytes;
        VectorSink out;
        decode_reply(c.code, b.data(), int32_t(b.size()), DecodeContext{}, out);
        EXPECT_FALSE(incomplete(out)) << c.caption;
        if (c.code == SEND_RAD_STAT) {
            EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "Status: MEASUREMENT RUNNING"), out.lines.end());
            EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "Current MDF: Ravud_Home_V87.MDF"),
                      out.lines.end());
        }
    }
    const Bytes started = SimFixture().send(DS_START_MEAS).bytes;
    VectorSink out;
    decode_reply(DS_START_MEAS, started.data(), int32_t(started.size()), DecodeContext{}, out);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[2], "Specified MDF started!");
}

}  // namespace
}  // namespace rdc::sim
