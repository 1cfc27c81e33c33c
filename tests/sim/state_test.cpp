// The radiometer behind the control commands, driven by an explicit clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/protocol/commands.h"
#include "core/sim/radiometer.h"

namespace rdc::sim {
namespace {

constexpr int64_t T0 = 1765000000000;  // some day in December 2025, ms

TEST(Radiometer, StartsInStandbyAtZenith) {
    Radiometer r(T0);
    const RadiometerView v = r.view(T0);
    EXPECT_EQ(v.status, kStatusStandby);
    EXPECT_EQ(v.modeFlags, 0);
    EXPECT_EQ(v.axisFlags, 0);
    EXPECT_FLOAT_EQ(v.intElevation, 90.0f);
    EXPECT_TRUE(v.mdf.empty());
}

TEST(Radiometer, StartNeedsAnMdfName) {
    const struct {
        const char* name;
        uint8_t result;
    } cases[] = {
        {"Ravud_Home_V87.MDF", kResultDone},
        {"lower.mdf", kResultDone},
        {"C:\\MDF\\Scan.MDF", kResultDone},
        {"", kResultRefused},
        {".MDF", kResultRefused},
        {"Ravud_Home_V87.MDFX", kResultRefused},
        {"Ravud_Home_V87.TXT", kResultRefused},
        {"MDF", kResultRefused},
    };
    for (const auto& c : cases) {
        Radiometer r(T0);
        EXPECT_EQ(r.start_measurement(c.name, T0), c.result) << c.name;
        EXPECT_EQ(r.view(T0).status, c.result == kResultDone ? kStatusMeasuring : kStatusStandby) << c.name;
    }
}

TEST(Radiometer, MeasurementRunsUntilTerminated) {
    Radiometer r(T0);
    EXPECT_EQ(r.terminate_measurement(T0), kResultRefused);  // nothing runs
    ASSERT_EQ(r.start_measurement("C:\\MDF\\Ravud_Home_V87.MDF", T0), kResultDone);
    EXPECT_EQ(r.start_measurement("Other.MDF", T0 + 1000), kResultRefused);  // one at a time

    const RadiometerView v = r.view(T0 + kMdfCycleMs + 5000);
    EXPECT_EQ(v.status, kStatusMeasuring);
    EXPECT_EQ(v.modeFlags, kModeBLScan);
    EXPECT_EQ(v.mdf, "C:\\MDF\\Ravud_Home_V87.MDF");
    EXPECT_EQ(v.batchFile, "Ravud_Home_V87.MBF");
    EXPECT_NE(v.measurementFile.find("Ravud_Home_V87"), std::string::npos);
    EXPECT_EQ(v.batchRepetition, kMdfRepetitions);
    EXPECT_EQ(v.currentRepetition, 2);
    EXPECT_TRUE(v.fileBackup);
    EXPECT_EQ(v.startTime, sample_time_of(T0));
    EXPECT_GT(v.stopTime, v.startTime);

    const int64_t stop = T0 + kMdfCycleMs + 10000;
    EXPECT_EQ(r.terminate_measurement(stop), kResultDone);
    const RadiometerView after = r.view(stop);
    EXPECT_EQ(after.status, kStatusStandby);
    EXPECT_TRUE(after.mdf.empty());
    EXPECT_EQ(after.measuredSeconds, (kMdfCycleMs + 10000) / 1000);
    EXPECT_EQ(r.terminate_measurement(stop + 1000), kResultRefused);
}

TEST(Radiometer, MeasurementEndsAfterItsRepetitions) {
    Radiometer r(T0);
    ASSERT_EQ(r.start_measurement("A.MDF", T0), kResultDone);
    const int64_t end = T0 + kMdfCycleMs * kMdfRepetitions;
    EXPECT_EQ(r.view(end - 1).currentRepetition, kMdfRepetitions);
    EXPECT_EQ(r.view(end).status, kStatusStandby);
    EXPECT_EQ(r.start_measurement("B.MDF", end), kResultDone);
}

TEST(Radiometer, CalibrationRunsForAWhile) {
    const struct {
        uint8_t kind;
        uint32_t cycles;
        int64_t durationMs;  // 0: refused
        uint8_t mode;
    } cases[] = {
        {1, 10, 10 * kCal1PCycleMs, kMode1PCal},
        {2, 10, 10 * kCal2PCycleMs, kMode2PCal},
        {3, 0, kSkyTipMs, kModeSkyTip},
        {1, 0, 0, 0},
        {1, kMaxCalCycles + 1, 0, 0},
        {0, 10, 0, 0},
        {7, 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " cycles " << c.cycles);
        Radiometer r(T0);
        const uint8_t result = r.run_calibration(c.kind, c.cycles, T0);
        if (c.durationMs == 0) {
            EXPECT_EQ(result, kResultRefused);
            EXPECT_EQ(r.view(T0).status, kStatusStandby);
            continue;
        }
        EXPECT_EQ(result, kResultDone);
        const RadiometerView v = r.view(T0 + c.durationMs - 1);
        EXPECT_EQ(v.status, kStatusCalibrating);
        EXPECT_EQ(v.modeFlags, c.mode);
        EXPECT_EQ(v.stopTime - v.startTime, int32_t(c.durationMs / 1000));
        EXPECT_EQ(r.view(T0 + c.durationMs).status, kStatusStandby);
    }
}

TEST(Radiometer, CommandsOutsideStandbyAreRefused) {
    using Cmd = std::function<uint8_t(Radiometer&, int64_t)>;
    const struct {
        const char* name;
        Cmd run;
    } cmds[] = {
        {"move",
         [](Radiometer& r, int64_t t) {
             int64_t d;
             return r.move(45, 10, t, &d);
         }},
        {"flags", [](Radiometer& r, int64_t t) { return r.set_flags(1, t); }},
        {"clear", [](Radiometer& r, int64_t t) { return r.clear_retrievals(t); }},
        {"select", [](Radiometer& r, int64_t t) { return r.select_retrieval("IWV.RET", t); }},
        {"sample", [](Radiometer& r, int64_t t) { return r.take_sample(t); }},
        {"hkd", [](Radiometer& r, int64_t t) { return r.update_hkd(t); }},
        {"status", [](Radiometer& r, int64_t t) { return r.update_status(t); }},
        {"calibrate", [](Radiometer& r, int64_t t) { return r.run_calibration(1, 10, t); }},
        {"start", [](Radiometer& r, int64_t t) { return r.start_measurement("B.MDF", t); }},
    };
    for (const auto& c : cmds) {
        Radiometer measuring(T0), calibrating(T0), idle(T0);
        ASSERT_EQ(measuring.start_measurement("A.MDF", T0), kResultDone);
        ASSERT_EQ(calibrating.run_calibration(2, 5, T0), kResultDone);
        EXPECT_EQ(c.run(measuring, T0 + 1000), kResultRefused) << c.name << " while measuring";
        EXPECT_EQ(c.run(calibrating, T0 + 1000), kResultRefused) << c.name << " while calibrating";
        EXPECT_EQ(c.run(idle, T0 + 1000), kResultDone) << c.name << " in standby";
    }
}

TEST(Radiometer, MoveTravelsAtAxisSpeed) {
    Radiometer r(T0);
    int64_t doneIn = -1;
    ASSERT_EQ(r.move(30.0f, 320.0f, T0, &doneIn), kResultDone);
    // Azimuth 0 -> 320 at 40 deg/s takes longer than elevation 90 -> 30 at 20 deg/s.
    EXPECT_EQ(doneIn, 8000);

    const RadiometerView half = r.view(T0 + 4000);
    EXPECT_EQ(half.axisFlags, kAxisIntEl | kAxisLocalAz);
    EXPECT_NEAR(half.intElevation, 60.0, 1e-3);
    EXPECT_NEAR(half.azimuth, 160.0, 1e-3);
    EXPECT_FLOAT_EQ(half.irrElevation, 90.0f);  // not coupled

    const RadiometerView there = r.view(T0 + doneIn);
    EXPECT_EQ(there.axisFlags, 0);
    EXPECT_FLOAT_EQ(there.intElevation, 30.0f);
    EXPECT_FLOAT_EQ(there.azimuth, 320.0f);
}

TEST(Radiometer, MoveChecksTheAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float el, az;
        uint8_t result;
        float azAfter;
    } cases[] = {
        {0.0f, 0.0f, kResultDone, 0.0f},
        {180.0f, 359.0f, kResultDone, 359.0f},
        {45.0f, -10.0f, kResultDone, 350.0f},
        {45.0f, 725.0f, kResultDone, 5.0f},
        {-0.5f, 0.0f, kResultRefused, 0.0f},
        {180.5f, 0.0f, kResultRefused, 0.0f},
        {nan, 0.0f, kResultRefused, 0.0f},
        {45.0f, INFINITY, kResultRefused, 0.0f},
    };
    for (const auto& c : cases) {
        Radiometer r(T0);
        int64_t doneIn = -1;
        EXPECT_EQ(r.move(c.el, c.az, T0, &doneIn), c.result) << c.el << "/" << c.az;
        if (c.result == kResultRefused) {
            EXPECT_EQ(doneIn, 0);
        }
        EXPECT_NEAR(r.view(T0 + 60000).azimuth, c.azAfter, 1e-3) << c.el << "/" << c.az;
    }
}

TEST(Radiometer, MoveDuringMoveStartsWhereTheAxesAre) {
    Radiometer r(T0);
    int64_t doneIn = 0;
    ASSERT_EQ(r.move(10.0f, 0.0f, T0, &doneIn), kResultDone);  // 4 s
    ASSERT_EQ(r.move(90.0f, 0.0f, T0 + 2000, &doneIn), kResultDone);
    EXPECT_EQ(doneIn, 2000);  // from 50 back to 90
    EXPECT_FLOAT_EQ(r.view(T0 + 4000).intElevation, 90.0f);
}

TEST(Radiometer, IrCouplingMakesTheIrrFollowTheElevation) {
    Radiometer r(T0);
    int64_t doneIn = 0;
    ASSERT_EQ(r.set_flags(1, T0), kResultDone);
    ASSERT_EQ(r.move(50.0f, 0.0f, T0, &doneIn), kResultDone);
    const RadiometerView moving = r.view(T0 + 1000);
    EXPECT_EQ(moving.axisFlags, kAxisIntEl | kAxisIRREl);
    EXPECT_FLOAT_EQ(moving.irrElevation, moving.intElevation);
    EXPECT_TRUE(moving.irrCoupling);

    ASSERT_EQ(r.set_flags(0, T0 + 5000), kResultDone);
    EXPECT_FLOAT_EQ(r.view(T0 + 5000).irrElevation, 90.0f);
}

TEST(Radiometer, RetrievalTable) {
    Radiometer r(T0);
    EXPECT_EQ(r.select_retrieval("", T0), kResultRefused);
    EXPECT_EQ(r.select_retrieval("IWV_LWP.RET", T0), kResultDone);
    EXPECT_EQ(r.select_retrieval("IWV_LWP.RET", T0), kResultDone);  // already there
    EXPECT_EQ(r.select_retrieval("TPC.RET", T0), kResultDone);
    EXPECT_EQ(r.view(T0).retrievals.size(), 2u);
    EXPECT_EQ(r.clear_retrievals(T0), kResultDone);
    EXPECT_TRUE(r.view(T0).retrievals.empty());
    for (size_t i = 0; i < kMaxRetrievals; ++i) ASSERT_EQ(r.select_retrieval("R" + std::to_string(i), T0), kResultDone);
    EXPECT_EQ(r.select_retrieval("one.too.many", T0), kResultRefused);
}

TEST(Radiometer, SampleTimeCountsFrom2001) {
    EXPECT_EQ(sample_time_of(kSampleTimeEpoch * 1000), 0);
    EXPECT_EQ(sample_time_of(kSampleTimeEpoch * 1000 + 86400999), 86400);
    EXPECT_EQ(sample_time_of(kSampleTimeEpoch * 1000 - 1), -1);  // floor, not toward zero
}

}  // namespace
}  // namespace rdc::sim
