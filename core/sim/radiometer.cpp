#include "core/sim/radiometer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/protocol/commands.h"
#include "core/base/sample_time.h"

namespace rdc::sim {

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool ends_with_mdf(const std::string& name) {
    if (name.size() <= 4) return false;
    const std::string ext = name.substr(name.size() - 4);
    return ext[0] == '.' && std::toupper(uint8_t(ext[1])) == 'M' && std::toupper(uint8_t(ext[2])) == 'D' &&
           std::toupper(uint8_t(ext[3])) == 'F';
}

// File name without directories and extension.
std::string stem_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base;
}

// "YYMMDD_HHMMSS" of a time, as measurement files are named.
std::string stamp(int64_t unixMs) {
    const CalendarTime c = SampleTimeToDate(sample_time_of(unixMs));
    return fmt::format(
        "{:02d}{:02d}{:02d}_{:02d}{:02d}{:02d}", c.year % 100, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace

int32_t sample_time_of(int64_t unixMs) {
    const int64_t s = floor_div(unixMs, 1000) - kSampleTimeEpoch;
    return int32_t(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

Radiometer::Radiometer(int64_t nowMs) : moveStartMs_(nowMs), moveEndMs_(nowMs) {}

void Radiometer::advance(int64_t nowMs) {
    if (status_ != kStatusStandby && nowMs >= endMs_) {
        if (status_ == kStatusMeasuring) measuredMs_ += endMs_ - startMs_;
        status_ = kStatusStandby;
        calMode_ = 0;
        batch_.clear();
        mdf_.clear();
        measFile_.clear();
    }
}

double Radiometer::current_el(int64_t nowMs) const {
    if (nowMs >= moveEndMs_) return el1_;
    const double f = double(nowMs - moveStartMs_) / double(moveEndMs_ - moveStartMs_);
    return el0_ + (el1_ - el0_) * f;
}

double Radiometer::current_az(int64_t nowMs) const {
    if (nowMs >= moveEndMs_) return az1_;
    const double f = double(nowMs - moveStartMs_) / double(moveEndMs_ - moveStartMs_);
    return az0_ + (az1_ - az0_) * f;
}

uint8_t Radiometer::start_measurement(const std::string& mdf, int64_t nowMs) {
    advance(nowMs);
    if (!standby() || !ends_with_mdf(mdf)) return kResultRefused;
    status_ = kStatusMeasuring;
    startMs_ = nowMs;
    endMs_ = nowMs + kMdfCycleMs * kMdfRepetitions;
    const std::string stem = stem_of(mdf);
    batch_ = stem + ".MBF";
    mdf_ = mdf;
    measFile_ = stamp(nowMs) + "_" + stem + ".DAT";
    return kResultDone;
}

uint8_t Radiometer::terminate_measurement(int64_t nowMs) {
    advance(nowMs);
    if (status_ != kStatusMeasuring) return kResultRefused;
    endMs_ = nowMs;
    advance(nowMs);
    return kResultDone;
}

uint8_t Radiometer::run_calibration(uint8_t kind, uint32_t cycles, int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    int64_t duration = 0;
    std::string name;
    switch (kind) {
    case kCal1P:
    case kCal2P:
        if (cycles == 0 || cycles > kMaxCalCycles) return kResultRefused;
        duration = int64_t(cycles) * (kind == kCal1P ? kCal1PCycleMs : kCal2PCycleMs);
        calMode_ = kind == kCal1P ? kMode1PCal : kMode2PCal;
        name = kind == kCal1P ? "CAL1P" : "CAL2P";
        break;
    case kCalSkyTip:
        duration = kSkyTipMs;
        calMode_ = kModeSkyTip;
        name = "SKYTIP";
        break;
    default: return kResultRefused;
    }
    status_ = kStatusCalibrating;
    startMs_ = nowMs;
    endMs_ = nowMs + duration;
    batch_.clear();
    mdf_.clear();
    measFile_ = stamp(nowMs) + "_" + name + ".CAL";
    return kResultDone;
}

uint8_t Radiometer::move(float elevation, float azimuth, int64_t nowMs, int64_t* doneInMs) {
    *doneInMs = 0;
    advance(nowMs);
    if (!standby() || !std::isfinite(elevation) || !std::isfinite(azimuth)) return kResultRefused;
    if (elevation < 0.0f || elevation > 180.0f) return kResultRefused;
    double az = std::fmod(double(azimuth), 360.0);
    if (az < 0.0) az += 360.0;
    // A move ordered while the axes still travel starts from where they are.
    el0_ = current_el(nowMs);
    az0_ = current_az(nowMs);
    el1_ = elevation;
    az1_ = az;
    const double seconds = std::max(std::fabs(el1_ - el0_) / kElSpeed, std::fabs(az1_ - az0_) / kAzSpeed);
    moveStartMs_ = nowMs;
    moveEndMs_ = nowMs + int64_t(std::ceil(seconds * 1000.0));
    *doneInMs = moveEndMs_ - nowMs;
    return kResultDone;
}

uint8_t Radiometer::set_flags(uint8_t flags, int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    irrCoupling_ = (flags & 1) != 0;
    return kResultDone;
}

uint8_t Radiometer::clear_retrievals(int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    retrievals_.clear();
    return kResultDone;
}

uint8_t Radiometer::select_retrieval(const std::string& name, int64_t nowMs) {
    advance(nowMs);
    if (!standby() || name.empty() || retrievals_.size() >= kMaxRetrievals) return kResultRefused;
    if (std::find(retrievals_.begin(), retrievals_.end(), name) == retrievals_.end()) retrievals_.push_back(name);
    return kResultDone;
}

uint8_t Radiometer::take_sample(int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    lastSample_ = sample_time_of(nowMs);
    return kResultDone;
}

uint8_t Radiometer::update_hkd(int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    lastHkd_ = sample_time_of(nowMs);
    return kResultDone;
}

uint8_t Radiometer::update_status(int64_t nowMs) {
    advance(nowMs);
    if (!standby()) return kResultRefused;
    lastStat_ = sample_time_of(nowMs);
    return kResultDone;
}

RadiometerView Radiometer::view(int64_t nowMs) {
    advance(nowMs);
    RadiometerView v;
    v.status = status_;
    v.modeFlags = status_ == kStatusMeasuring ? uint8_t(kModeBLScan) : calMode_;
    if (moving(nowMs)) {
        if (el1_ != el0_) v.axisFlags |= kAxisIntEl | (irrCoupling_ ? kAxisIRREl : 0);
        if (az1_ != az0_) v.axisFlags |= kAxisLocalAz;
    }
    v.intElevation = float(current_el(nowMs));
    v.extElevation = v.intElevation;
    // The infrared radiometer follows the elevation axis only when coupled;
    // otherwise it stays at zenith.
    v.irrElevation = irrCoupling_ ? v.intElevation : 90.0f;
    v.azimuth = float(current_az(nowMs));
    v.irrCoupling = irrCoupling_;
    v.measuredSeconds = int32_t((measuredMs_ + (status_ == kStatusMeasuring ? nowMs - startMs_ : 0)) / 1000);
    v.retrievals = retrievals_;
    v.lastHkdUpdate = lastHkd_;
    v.lastStatusUpdate = lastStat_;
    v.lastSample = lastSample_;
    if (status_ != kStatusStandby) {
        v.batchFile = batch_;
        v.mdf = mdf_;
        v.measurementFile = measFile_;
        const int64_t cycle = status_ == kStatusMeasuring ? kMdfCycleMs
                              : calMode_ == kMode1PCal    ? kCal1PCycleMs
                              : calMode_ == kMode2PCal    ? kCal2PCycleMs
                                                          : kSkyTipMs;
        v.batchRepetition = int32_t((endMs_ - startMs_) / cycle);
        v.currentRepetition = std::min<int32_t>(int32_t((nowMs - startMs_) / cycle) + 1, v.batchRepetition);
        v.fileBackup = status_ == kStatusMeasuring;
        v.startTime = sample_time_of(startMs_);
        v.stopTime = sample_time_of(endMs_);
    }
    return v;
}

}  // namespace rdc::sim
