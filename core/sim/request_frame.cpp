#include "core/sim/request_frame.h"

#include <cstring>

#include "core/protocol/commands.h"

namespace rdc::sim {

namespace {

constexpr size_t kHeader = kFrameHeaderLength;

uint32_t u32_at(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float f32_at(const uint8_t* p) {
    const uint32_t u = u32_at(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

FrameProbe need(size_t total, size_t n) {
    if (n < total) return {FrameStatus::NeedMore, total};
    return {FrameStatus::Complete, total};
}

}  // namespace

FrameProbe probe_frame(const uint8_t* data, size_t n) {
    if (n < kHeader) return {FrameStatus::NeedMore, kHeader};
    switch (data[0]) {
    case DS_START_MEAS:
    case DS_SEL_RET: {
        if (n < kHeader + 4) return {FrameStatus::NeedMore, kHeader + 4};
        const uint32_t len = u32_at(data + kHeader);
        if (len == 0 || len > kMaxTextField + 1) return {FrameStatus::Malformed, 0};
        return need(kHeader + 4 + len, n);
    }
    case DS_MOV_EL_AZ: return need(14, n);
    case DS_SET_FLAGS: return need(6, n);
    case DS_RUN_CAL:
        if (n < 6) return {FrameStatus::NeedMore, 6};
        switch (data[5]) {
        case kCal1P: return need(10, n);
        case kCal2P: return need(11, n);
        case kCalSkyTip: return need(26, n);
        default: return need(6, n);
        }
    default: return need(kHeader, n);
    }
}

Request parse_request(const uint8_t* data, size_t length) {
    Request r;
    r.frame.assign(data, data + length);
    r.code = data[0];
    r.passwordCode = int32_t(u32_at(data + 1));
    switch (r.code) {
    case DS_START_MEAS:
    case DS_SEL_RET: {
        const uint8_t* text = data + kHeader + 4;
        const size_t max = length - (kHeader + 4);
        const void* zero = std::memchr(text, 0, max);
        const size_t len = zero ? size_t(static_cast<const uint8_t*>(zero) - text) : max;
        r.text.assign(reinterpret_cast<const char*>(text), len);
        break;
    }
    case DS_MOV_EL_AZ:
        r.elevation = f32_at(data + 5);
        r.azimuth = f32_at(data + 9);
        r.waitFlag = data[13];
        break;
    case DS_SET_FLAGS: r.flags = data[5]; break;
    case DS_RUN_CAL:
        r.calKind = data[5];
        if (r.calKind == 1 || r.calKind == 2) r.calCycles = u32_at(data + 6);
        if (r.calKind == 2) r.cal2PFlag = data[10];
        if (r.calKind == 3)
            for (size_t i = 0; i < 5; ++i) r.skdParams[i] = f32_at(data + 6 + 4 * i);
        break;
    default: break;
    }
    return r;
}

}  // namespace rdc::sim
