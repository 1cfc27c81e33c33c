#pragma once
// A scripted day of replies with known values at known times: every 5
// minutes a Level 2 reply (TPC, HPC, RHP, LPR, LWP, IWV), a Level 1 reply
// (BRT, two channels below 40 GHz and two above), housekeeping and surface
// sensors; nothing from 06:00 to 08:00 (a gap), the rain flag set from
// 12:00 to 13:00, and the last sample at 23:55. The values are functions
// of the sample's index and the level, exact in float.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/decode/model.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"

namespace rdc::test {

// One of the script's replies (command code, bytes) as values, the way the
// recorder and the window take them.
inline DecodedReply decoded(const std::pair<uint8_t, std::vector<uint8_t>>& reply) {
    DecodeContext ctx;
    ctx.textWanted = false;
    return decode_model(reply.first, reply.second.data(), int32_t(reply.second.size()), ctx);
}

struct ScriptedDay {
    static constexpr int32_t kStep = 300;
    static constexpr int32_t kGapFrom = 6 * 3600, kGapTo = 8 * 3600;  // [from, to): no samples
    static constexpr int32_t kRainFrom = 12 * 3600, kRainTo = 13 * 3600;
    static inline const std::vector<float> kHeights{0.0f, 250.0f, 1000.0f, 4000.0f};
    static inline const std::vector<float> kFrequencies{22.24f, 31.4f, 51.26f, 58.0f};

    int32_t dayStart;  // sample time of 00:00 UTC

    // Seconds from the day's start of each sample.
    std::vector<int32_t> seconds() const {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < 86400; s += kStep)
            if (s < kGapFrom || s >= kGapTo) out.push_back(s);
        return out;
    }
    static bool raining(int32_t s) { return s >= kRainFrom && s < kRainTo; }
    static float temperature(size_t i, size_t level) { return 250.0f + float(i % 40) + 0.25f * float(level); }
    static float humidity(size_t i, size_t level) { return 0.5f * float((i + level) % 30); }
    static float relative(size_t i, size_t level) { return float((i * 3 + level) % 101); }
    static float liquid(size_t i, size_t level) { return 0.125f * float((i + 2 * level) % 8); }
    static float lwp(size_t i) { return 2.0f * float(i % 50); }
    static float iwv(size_t i) { return 10.0f + 0.5f * float(i % 30); }
    static float tb(size_t i, size_t channel) { return 20.0f + 60.0f * float(channel) + float(i % 25); }
    static float ambient(size_t i) { return 290.0f + 0.5f * float(i % 10); }
    static float pressure(size_t i) { return 1000.0f + float(i % 20); }

    // The replies of sample i, in the order a recorder asks for them.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> replies(size_t i) const {
        const int32_t s = seconds()[i];
        const int32_t t = dayStart + s;
        const int8_t rain = raining(s) ? 1 : 0;
        const auto profile = [&](float (*f)(size_t, size_t)) {
            ProfileBlock b;
            b.head.sampleTime = t;
            b.head.rain = rain;
            b.altitudes = kHeights;
            b.values.clear();
            for (size_t k = 0; k < kHeights.size(); ++k) b.values.push_back(f(i, k));
            return b;
        };
        Lev2Reply l2;
        l2.tpc = profile(temperature);
        l2.hpc = profile(humidity);
        l2.rhp = profile(relative);
        l2.lpr = profile(liquid);
        l2.lwp = ProductBlock{};
        l2.lwp->head.sampleTime = t;
        l2.lwp->head.rain = rain;
        l2.lwp->value = lwp(i);
        l2.iwv = ProductBlock{};
        l2.iwv->head.sampleTime = t;
        l2.iwv->head.rain = rain;
        l2.iwv->value = iwv(i);
        Lev1Reply l1;
        l1.brt = SpectrumBlock{};
        l1.brt->head.sampleTime = t;
        l1.brt->head.rain = rain;
        l1.brt->frequencies = kFrequencies;
        l1.brt->tbs.clear();
        for (size_t k = 0; k < kFrequencies.size(); ++k) l1.brt->tbs.push_back(tb(i, k));
        HkdRecord h;
        h.sampleTime = t;
        h.ambient1 = ambient(i);
        MetRecord m;
        m.sampleTime = t;
        m.rainFlag = rain;
        m.pressure = pressure(i);
        return {{SEND_LEV2_DATA, lev2_reply(l2)},
                {SEND_LEV1_DATA, lev1_reply(l1)},
                {SEND_HKD_DATA, hkd_reply(h)},
                {SEND_MET_DATA, met_reply(m)}};
    }
};

}  // namespace rdc::test
