#pragma once
// Server-side builders of Level 1 and Level 2 replies, for decoder tests,
// benchmarks, the simulator and fuzzing seeds. Every field has a plausible
// default; a test sets only what it is about. Counts default to the length
// of their list and lengths to what a server writes, so a test can also
// state a count or length that disagrees with the bytes.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/protocol/commands.h"
#include "core/base/bytes.h"

namespace rdc::test {

// The fields every block starts with.
struct BlockHead {
    std::optional<int32_t> length;  // unset: the block's own size
    int32_t sampleTime = 99750896;  // 29.02.2004 / 12:34:56
    int8_t rain = 0;
};

namespace detail {

inline int32_t count_of(const std::optional<int32_t>& given, size_t size) { return given ? *given : int32_t(size); }

// Starts a block: length (patched by end_block), time and, if it has one,
// the rain flag. Returns where the block starts.
inline size_t begin_block(ByteWriter& w, const BlockHead& h, bool rainFlag) {
    const size_t at = w.size();
    w.i32(0).i32(h.sampleTime);
    if (rainFlag) w.i8(h.rain);
    return at;
}

inline void end_block(ByteWriter& w, const BlockHead& h, size_t at) {
    w.patch_i32(at, h.length ? *h.length : int32_t(w.size() - at));
}

inline void finish_reply(ByteWriter& w, const std::optional<int32_t>& total) {
    w.patch_i32(1, total ? *total : int32_t(w.size() - 5));
}

}  // namespace detail

// ---- Level 1 ----

// BRT and SPC.
struct SpectrumBlock {
    BlockHead head;
    std::optional<int32_t> count;
    float elevation = 90.0f, azimuth = 0.0f;
    std::vector<float> frequencies{22.24f, 23.04f};
    std::vector<float> tbs{120.5f, 130.25f};
};

struct BlbBlock {
    BlockHead head;
    std::optional<int32_t> frequencyCount, angleCount;
    float azimuth = 320.0f;
    std::vector<float> frequencies{51.26f, 52.28f};
    std::vector<float> angles{90.0f, 30.0f, 19.2f};
    std::vector<float> tbs{110.5f, 150.25f, 190.0f, 140.75f, 190.5f, 230.0f};  // frequency by frequency
};

struct IrtBlock {
    BlockHead head;
    std::optional<int32_t> count;
    float elevation = 90.0f, azimuth = 0.0f;
    std::vector<float> temperatures{-25.5f, -31.25f};
};

struct Lev1Reply {
    std::optional<int32_t> totalLength;  // unset: bytes after the field
    std::optional<uint8_t> mask;         // unset: the bits of the blocks present
    std::optional<SpectrumBlock> brt, spc;
    std::optional<BlbBlock> blb;
    std::optional<IrtBlock> irt;

    uint8_t effective_mask() const {
        if (mask) return *mask;
        return uint8_t((brt ? 0x01 : 0) | (spc ? 0x02 : 0) | (blb ? 0x04 : 0) | (irt ? 0x08 : 0));
    }
    // All four blocks with their defaults.
    static Lev1Reply full() {
        Lev1Reply r;
        r.brt = SpectrumBlock{};
        r.spc = SpectrumBlock{};
        r.spc->tbs = {118.0f, 127.75f};
        r.blb = BlbBlock{};
        r.irt = IrtBlock{};
        return r;
    }
};

inline void write_block(ByteWriter& w, const SpectrumBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.i32(detail::count_of(b.count, b.frequencies.size())).f32(b.elevation).f32(b.azimuth);
    w.f32s(b.frequencies.begin(), b.frequencies.end()).f32s(b.tbs.begin(), b.tbs.end());
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const BlbBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.i32(detail::count_of(b.frequencyCount, b.frequencies.size()));
    w.i32(detail::count_of(b.angleCount, b.angles.size())).f32(b.azimuth);
    w.f32s(b.frequencies.begin(), b.frequencies.end()).f32s(b.angles.begin(), b.angles.end());
    w.f32s(b.tbs.begin(), b.tbs.end());
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const IrtBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.i32(detail::count_of(b.count, b.temperatures.size())).f32(b.elevation).f32(b.azimuth);
    w.f32s(b.temperatures.begin(), b.temperatures.end());
    detail::end_block(w, b.head, at);
}

// A block is written when it is present and its bit is set in the mask.
inline std::vector<uint8_t> lev1_reply(const Lev1Reply& r) {
    ByteWriter w;
    const uint8_t mask = r.effective_mask();
    w.u8(SEND_LEV1_DATA).i32(0).u8(mask);
    if ((mask & 0x01) && r.brt) write_block(w, *r.brt);
    if ((mask & 0x02) && r.spc) write_block(w, *r.spc);
    if ((mask & 0x04) && r.blb) write_block(w, *r.blb);
    if ((mask & 0x08) && r.irt) write_block(w, *r.irt);
    detail::finish_reply(w, r.totalLength);
    return w.bytes;
}

// ---- Level 2 ----

// LWP and IWV.
struct ProductBlock {
    BlockHead head;
    float elevation = 90.0f, azimuth = 0.0f;
    float value = 123.4f;
};

// CBH and BLH.
struct HeightBlock {
    BlockHead head;
    float height = 1234.6f;
};

// TPB, TPC, HPC, RHP, LPR.
struct ProfileBlock {
    BlockHead head;
    std::optional<int32_t> count;
    std::vector<float> altitudes{0.0f, 50.0f, 100.0f};
    std::vector<float> values{283.15f, 282.9f, 282.5f};
};

// ATN and ATS.
struct AttenuationBlock {
    BlockHead head;
    std::optional<int32_t> count;
    float elevation = 30.0f, azimuth = 180.0f;
    std::vector<float> frequencies{22.24f, 31.4f};
    std::vector<float> attenuations{1.2345f, 0.5f};
};

// HOV (one elevation) and M2D (elevation range): lists in the order IWV,
// LWP, infrared temperature, each written when its ProductMask bit is set.
struct ScanBlock {
    BlockHead head;  // the rain flag is not written
    std::optional<int32_t> count;
    float elevation = 30.0f;                                                          // HOV
    float startElevation = 10.0f, stopElevation = 90.0f, elevationIncrement = 40.0f;  // M2D
    float startAzimuth = 0.0f, stopAzimuth = 180.0f, azimuthIncrement = 90.0f;
    uint8_t productMask = 0x07;
    std::vector<float> iwv{15.0f, 15.5f, 16.25f};
    std::vector<float> lwp{0.0f, 12.5f, 100.125f};
    std::vector<float> irt{-20.5f, -19.0f, -18.75f};
};

struct TrackingBlock {
    BlockHead head;
    uint8_t satelliteType = 0x47;  // 'G'
    int32_t satelliteNumber = 12;
    float elevation = 45.5f, azimuth = 123.25f;
    float wetDelay = 150.3f;
};

struct Lev2Reply {
    std::optional<int32_t> totalLength;
    std::optional<uint16_t> mask;  // unset: the bits of the blocks present
    std::optional<ProductBlock> lwp, iwv;
    std::optional<HeightBlock> cbh, blh;
    std::optional<ProfileBlock> tpb, tpc, hpc, rhp, lpr;
    std::optional<AttenuationBlock> atn, ats;
    std::optional<ScanBlock> hov, m2d;
    std::optional<TrackingBlock> trk;

    uint16_t effective_mask() const {
        if (mask) return *mask;
        const bool present[14] = {bool(lwp),
                                  bool(iwv),
                                  bool(cbh),
                                  bool(blh),
                                  bool(tpb),
                                  bool(tpc),
                                  bool(hpc),
                                  bool(rhp),
                                  bool(lpr),
                                  bool(atn),
                                  bool(ats),
                                  bool(hov),
                                  bool(m2d),
                                  bool(trk)};
        uint16_t m = 0;
        for (int i = 0; i < 14; ++i)
            if (present[i]) m = uint16_t(m | (1u << i));
        return m;
    }
    // All fourteen blocks with their defaults and values that tell them apart.
    static Lev2Reply full() {
        Lev2Reply r;
        r.lwp = ProductBlock{};
        r.iwv = ProductBlock{};
        r.iwv->value = 15.0f;
        r.cbh = HeightBlock{};
        r.blh = HeightBlock{};
        r.blh->height = -350.0f;
        r.tpb = ProfileBlock{};
        r.tpc = ProfileBlock{};
        r.hpc = ProfileBlock{};
        r.hpc->values = {7.5f, 7.25f, 7.0f};
        r.rhp = ProfileBlock{};
        r.rhp->values = {97.5f, 45.67f, 60.0f};
        r.lpr = ProfileBlock{};
        r.lpr->values = {0.0456f, 0.1f, 0.0f};
        r.atn = AttenuationBlock{};
        r.ats = AttenuationBlock{};
        r.hov = ScanBlock{};
        r.m2d = ScanBlock{};
        r.trk = TrackingBlock{};
        return r;
    }
};

inline void write_block(ByteWriter& w, const ProductBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.f32(b.elevation).f32(b.azimuth).f32(b.value);
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const HeightBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.f32(b.height);
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const ProfileBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.i32(detail::count_of(b.count, b.altitudes.size()));
    w.f32s(b.altitudes.begin(), b.altitudes.end()).f32s(b.values.begin(), b.values.end());
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const AttenuationBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.i32(detail::count_of(b.count, b.frequencies.size())).f32(b.elevation).f32(b.azimuth);
    w.f32s(b.frequencies.begin(), b.frequencies.end()).f32s(b.attenuations.begin(), b.attenuations.end());
    detail::end_block(w, b.head, at);
}

inline void write_scan_lists(ByteWriter& w, const ScanBlock& b) {
    w.u8(b.productMask);
    if (b.productMask & 0x01) w.f32s(b.iwv.begin(), b.iwv.end());
    if (b.productMask & 0x02) w.f32s(b.lwp.begin(), b.lwp.end());
    if (b.productMask & 0x04) w.f32s(b.irt.begin(), b.irt.end());
}

inline void write_hov(ByteWriter& w, const ScanBlock& b) {
    const size_t at = detail::begin_block(w, b.head, false);
    w.i32(detail::count_of(b.count, b.iwv.size())).f32(b.elevation);
    w.f32(b.startAzimuth).f32(b.stopAzimuth).f32(b.azimuthIncrement);
    write_scan_lists(w, b);
    detail::end_block(w, b.head, at);
}

inline void write_m2d(ByteWriter& w, const ScanBlock& b) {
    const size_t at = detail::begin_block(w, b.head, false);
    w.i32(detail::count_of(b.count, b.iwv.size()));
    w.f32(b.startElevation).f32(b.stopElevation).f32(b.elevationIncrement);
    w.f32(b.startAzimuth).f32(b.stopAzimuth).f32(b.azimuthIncrement);
    write_scan_lists(w, b);
    detail::end_block(w, b.head, at);
}

inline void write_block(ByteWriter& w, const TrackingBlock& b) {
    const size_t at = detail::begin_block(w, b.head, true);
    w.u8(b.satelliteType).i32(b.satelliteNumber).f32(b.elevation).f32(b.azimuth).f32(b.wetDelay);
    detail::end_block(w, b.head, at);
}

inline std::vector<uint8_t> lev2_reply(const Lev2Reply& r) {
    ByteWriter w;
    const uint16_t mask = r.effective_mask();
    w.u8(SEND_LEV2_DATA).i32(0).u16(mask);
    auto on = [&](unsigned bit) { return (mask & bit) != 0; };
    if (on(0x0001) && r.lwp) write_block(w, *r.lwp);
    if (on(0x0002) && r.iwv) write_block(w, *r.iwv);
    if (on(0x0004) && r.cbh) write_block(w, *r.cbh);
    if (on(0x0008) && r.blh) write_block(w, *r.blh);
    if (on(0x0010) && r.tpb) write_block(w, *r.tpb);
    if (on(0x0020) && r.tpc) write_block(w, *r.tpc);
    if (on(0x0040) && r.hpc) write_block(w, *r.hpc);
    if (on(0x0080) && r.rhp) write_block(w, *r.rhp);
    if (on(0x0100) && r.lpr) write_block(w, *r.lpr);
    if (on(0x0200) && r.atn) write_block(w, *r.atn);
    if (on(0x0400) && r.ats) write_block(w, *r.ats);
    if (on(0x0800) && r.hov) write_hov(w, *r.hov);
    if (on(0x1000) && r.m2d) write_m2d(w, *r.m2d);
    if (on(0x2000) && r.trk) write_block(w, *r.trk);
    detail::finish_reply(w, r.totalLength);
    return w.bytes;
}

// A Level 1 reply of one BLB block with n frequencies, as many angles as
// keep the reply within maxBytes, and varied temperatures: the biggest
// reply the client's buffer takes.
inline std::vector<uint8_t> big_blb_reply(int32_t n = 14, size_t maxBytes = 100000) {
    BlbBlock b;
    const int32_t m = int32_t((maxBytes - 6 - 21) / 4 - size_t(n)) / (n + 1);
    b.frequencies.clear();
    b.angles.clear();
    b.tbs.clear();
    for (int32_t i = 0; i < n; ++i) b.frequencies.push_back(22.24f + 1.1f * float(i));
    for (int32_t j = 0; j < m; ++j) b.angles.push_back(90.0f - 0.05f * float(j));
    for (int32_t k = 0; k < n * m; ++k) b.tbs.push_back(20.0f + float((k * 7919) % 28000) / 100.0f);
    Lev1Reply r;
    r.blb = b;
    return lev1_reply(r);
}

// A boundary layer scan as a sky shows it, of the same size as
// big_blb_reply(200): 200 channels across the oxygen band, 123 elevation
// angles from the zenith down to 5 degrees. An opaque channel sees the air's
// temperature at every angle, a transparent one the cold sky overhead and
// warmer air nearer the horizon.
inline std::vector<uint8_t> sky_blb_reply() {
    BlbBlock b;
    b.frequencies.clear();
    b.angles.clear();
    b.tbs.clear();
    for (int i = 0; i < 200; ++i) b.frequencies.push_back(51.0f + 0.04f * float(i));
    for (int j = 0; j < 123; ++j) b.angles.push_back(90.0f - 85.0f * float(j) / 122.0f);
    for (int i = 0; i < 200; ++i) {
        const double f = b.frequencies[size_t(i)];
        const double tau = 0.25 * std::exp((f - 51.0) * 0.55);  // zenith opacity
        for (int j = 0; j < 123; ++j) {
            const double el = b.angles[size_t(j)] * 3.14159265358979323846 / 180.0;
            const double airmass = 1.0 / std::sin(el);
            const double t = 284.0 - 6.0 / (1.0 + tau);  // mean emitting temperature
            b.tbs.push_back(float(2.7 + (t - 2.7) * (1.0 - std::exp(-tau * airmass))));
        }
    }
    Lev1Reply r;
    r.blb = b;
    return lev1_reply(r);
}

}  // namespace rdc::test
