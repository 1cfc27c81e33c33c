#pragma once
// The simulated instrument behind the control commands. Time is passed in
// (milliseconds since the Unix epoch) so that tests can drive it; every call
// first brings the state up to that time (calibration over, measurement
// repetitions done, axes arrived).
#include <cstdint>
#include <string>
#include <vector>

#include "core/protocol/masks.h"

namespace rdc::sim {

// Positioner speeds, degrees per second. Chosen so that the longest move
// (180 degrees in elevation, 360 in azimuth) takes 9 s: a client waiting for
// a move to finish gets its reply well inside its 30-second receive limit.
constexpr double kElSpeed = 20.0;
constexpr double kAzSpeed = 40.0;
// One MDF cycle and the repetitions of a started MDF: it ends by itself after
// an hour unless terminated.
constexpr int64_t kMdfCycleMs = 300000;
constexpr int32_t kMdfRepetitions = 12;
// Calibration time per cycle of the request (1P, 2P) and for a sky tipping.
constexpr int64_t kCal1PCycleMs = 3000;
constexpr int64_t kCal2PCycleMs = 6000;
constexpr int64_t kSkyTipMs = 45000;
// Cycles a calibration request may ask for (about 50 minutes of 1P at most).
constexpr uint32_t kMaxCalCycles = 1000;
// Retrievals the retrieval table holds.
constexpr size_t kMaxRetrievals = 16;

// Seconds from the Unix epoch to 2001-01-01 00:00:00, the SampleTime origin.
constexpr int64_t kSampleTimeEpoch = 978307200;
int32_t sample_time_of(int64_t unixMs);

struct RadiometerView {
    uint8_t status = kStatusStandby;
    uint8_t modeFlags = 0;
    uint8_t axisFlags = 0;
    float intElevation = 90.0f;
    float extElevation = 90.0f;
    float irrElevation = 90.0f;
    float azimuth = 0.0f;
    // Measurement part (status 1 and 2).
    std::string batchFile, mdf, measurementFile;
    int32_t batchRepetition = 0;
    int32_t currentRepetition = 0;
    bool fileBackup = false;
    int32_t startTime = 0;  // SampleTime; 0 when unknown
    int32_t stopTime = 0;
    // Housekeeping side.
    bool irrCoupling = false;
    int32_t measuredSeconds = 0;  // data written since start-up, for the disk space
    std::vector<std::string> retrievals;
    int32_t lastHkdUpdate = 0;     // SampleTime of the last DS_UPDATE_HKD, 0 before
    int32_t lastStatusUpdate = 0;  // ... DS_UPDATE_STAT
    int32_t lastSample = 0;        // ... DS_TAKE_SAMP
};

class Radiometer {
public:
    explicit Radiometer(int64_t nowMs);

    // Control commands; each answers 251 (done) or 252 (refused).
    uint8_t start_measurement(const std::string& mdfCp1252, int64_t nowMs);
    uint8_t terminate_measurement(int64_t nowMs);
    // kind 1 = 1P, 2 = 2P (cycles each), 3 = sky tipping.
    uint8_t run_calibration(uint8_t kind, uint32_t cycles, int64_t nowMs);
    // *doneInMs receives the time the move takes (0 when refused).
    uint8_t move(float elevation, float azimuth, int64_t nowMs, int64_t* doneInMs);
    uint8_t set_flags(uint8_t flags, int64_t nowMs);
    uint8_t clear_retrievals(int64_t nowMs);
    uint8_t select_retrieval(const std::string& nameCp1252, int64_t nowMs);
    uint8_t take_sample(int64_t nowMs);
    uint8_t update_hkd(int64_t nowMs);
    uint8_t update_status(int64_t nowMs);

    RadiometerView view(int64_t nowMs);

private:
    void advance(int64_t nowMs);
    bool standby() const { return status_ == kStatusStandby; }
    double current_el(int64_t nowMs) const;
    double current_az(int64_t nowMs) const;
    bool moving(int64_t nowMs) const { return nowMs < moveEndMs_; }

    uint8_t status_ = kStatusStandby;
    uint8_t calMode_ = 0;
    int64_t startMs_ = 0;
    int64_t endMs_ = 0;  // calibration end; MDF end after all repetitions
    std::string batch_, mdf_, measFile_;
    // Axis motion: from (el0, az0) at moveStart to (el1, az1) at moveEnd.
    double el0_ = 90.0, az0_ = 0.0, el1_ = 90.0, az1_ = 0.0;
    int64_t moveStartMs_ = 0, moveEndMs_ = 0;
    bool irrCoupling_ = false;
    int64_t measuredMs_ = 0;  // measurement time of MDFs already ended
    std::vector<std::string> retrievals_;
    int32_t lastHkd_ = 0, lastStat_ = 0, lastSample_ = 0;
};

}  // namespace rdc::sim
