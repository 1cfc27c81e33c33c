#pragma once
// Server-side builders of the housekeeping, status, surface sensor and
// control replies, for decoder tests, the simulator and fuzzing seeds.
// Every field has a plausible default; a test sets only what it is about.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/commands.h"
#include "core/base/bytes.h"

namespace rdc::test {

// Total block length as servers fill it: the bytes after that field.
inline void patch_total_length(ByteWriter& w, const std::optional<int32_t>& given) {
    w.patch_i32(1, given ? *given : int32_t(w.size() - 5));
}

struct HkdRecord {
    std::optional<int32_t> totalLength;  // unset: bytes after the field
    uint8_t present = 1;
    int32_t sampleTime = 99750896;  // 29.02.2004 / 12:34:56
    int8_t alarm = 0;
    uint8_t mask = 0x3F;
    float longitude = 6.9876f, latitude = 50.9123f;
    float ambient1 = 290.5f, ambient2 = 291.25f, receiver1 = 303.0f, receiver2 = 302.75f;
    float stability1 = 0.012f, stability2 = 0.034f;
    int32_t freeDiskMB = 51234;
    uint32_t qualityFlags = 0x0000ABCD;
    uint32_t digitalFlags = 0x80000001;
};

// Groups follow in mask order; only those whose bit is set take bytes.
inline std::vector<uint8_t> hkd_reply(const HkdRecord& h) {
    ByteWriter w;
    w.u8(SEND_HKD_DATA).i32(0).u8(h.present);
    if (h.present) {
        w.i32(h.sampleTime).i8(h.alarm).u8(h.mask);
        if (h.mask & 0x01) w.f32(h.longitude).f32(h.latitude);
        if (h.mask & 0x02) w.f32(h.ambient1).f32(h.ambient2).f32(h.receiver1).f32(h.receiver2);
        if (h.mask & 0x04) w.f32(h.stability1).f32(h.stability2);
        if (h.mask & 0x08) w.i32(h.freeDiskMB);
        if (h.mask & 0x10) w.u32(h.qualityFlags);
        if (h.mask & 0x20) w.u32(h.digitalFlags);
    }
    patch_total_length(w, h.totalLength);
    return w.bytes;
}

struct StatusRecord {
    std::optional<int32_t> totalLength;
    int32_t clock = 99750896;
    uint8_t status = 1;
    uint8_t modeFlags = 0x05;
    uint8_t axisFlags = 0x00;
    float intElevation = 90.04f, extElevation = 45.0f, irrElevation = 30.25f, azimuth = 320.0f;
    // Written after the angles for the codes that carry it (1, 2, 3, 14, 15)
    // unless overridden; names are Windows-1252 bytes.
    std::optional<bool> measurementPart;
    std::string batchName = "BATCH01.BAT";
    std::string mdfName = "Ravud_Home_V87.MDF";
    std::string measurementName = "MEAS_0412.BRT";
    int32_t batchRepetition = 3;
    int32_t currentRepetition = 2;
    uint8_t fileBackup = 1;
    int32_t startTime = 99705600;     // 29.02.2004 / 00:00:00
    int32_t stopTime = 99750896 + 1;  // 29.02.2004 / 12:34:57
};

inline bool status_has_measurement(uint8_t code) {
    return code == 1 || code == 2 || code == 3 || code == 14 || code == 15;
}

inline std::vector<uint8_t> status_reply(const StatusRecord& s) {
    ByteWriter w;
    w.u8(SEND_RAD_STAT).i32(0).i32(s.clock).u8(s.status).u8(s.modeFlags).u8(s.axisFlags);
    w.f32(s.intElevation).f32(s.extElevation).f32(s.irrElevation).f32(s.azimuth);
    if (s.measurementPart.value_or(status_has_measurement(s.status))) {
        w.str(s.batchName).str(s.mdfName).str(s.measurementName);
        w.i32(s.batchRepetition).i32(s.currentRepetition).u8(s.fileBackup);
        w.i32(s.startTime).i32(s.stopTime);
    }
    patch_total_length(w, s.totalLength);
    return w.bytes;
}

struct MetRecord {
    std::optional<int32_t> totalLength;
    uint8_t present = 1;
    int32_t sampleTime = 99750896;
    int8_t rainFlag = 0;
    int32_t valueCount = 6;
    float pressure = 1013.25f, temperature = 288.15f, humidity = 45.6f;
    float windSpeed = 12.5f, windDirection = 270.0f, rainRate = 1.5f;
    // Floats written after the humidity; unset: as many as the count calls for.
    std::optional<int> extraValues;
};

inline std::vector<uint8_t> met_reply(const MetRecord& m) {
    ByteWriter w;
    w.u8(SEND_MET_DATA).i32(0).u8(m.present);
    if (m.present) {
        w.i32(m.sampleTime).i8(m.rainFlag).i32(m.valueCount);
        w.f32(m.pressure).f32(m.temperature).f32(m.humidity);
        const int extra = m.extraValues.value_or(m.valueCount > 5 ? 3 : m.valueCount > 3 ? 2 : 0);
        const float more[] = {m.windSpeed, m.windDirection, m.rainRate};
        for (int i = 0; i < extra && i < 3; ++i) w.f32(more[i]);
    }
    patch_total_length(w, m.totalLength);
    return w.bytes;
}

// Reply code and result byte (251 done, 252 refused).
inline std::vector<uint8_t> control_reply(uint8_t code, uint8_t result) { return {code, result}; }

}  // namespace rdc::test
