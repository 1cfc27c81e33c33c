#pragma once
// Request frames as the server receives them: how many bytes make a whole
// frame (they may arrive in pieces) and what the frame carries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rdc::sim {

// Longest text field taken: far above what the client's window sends, low
// enough that a garbled length field cannot make the server wait for
// megabytes.
constexpr uint32_t kMaxTextField = 4096;

enum class FrameStatus { NeedMore, Complete, Malformed };

struct FrameProbe {
    FrameStatus status = FrameStatus::NeedMore;
    size_t length = 0;  // Complete: bytes of the frame (extra bytes are not part of it)
};

// Looks at the n bytes received so far. An unknown command code makes a
// five-byte frame (code and password code), since nothing more can be
// expected of it.
FrameProbe probe_frame(const uint8_t* data, size_t n);

struct Request {
    uint8_t code = 0;
    int32_t passwordCode = 0;
    std::string text;        // DS_START_MEAS, DS_SEL_RET: Windows-1252, up to the first zero byte
    float elevation = 0.0f;  // DS_MOV_EL_AZ
    float azimuth = 0.0f;
    uint8_t waitFlag = 0;
    uint8_t flags = 0;                 // DS_SET_FLAGS
    uint8_t calKind = 0;               // DS_RUN_CAL: 1 = 1P, 2 = 2P, 3 = SKD, other = none
    uint32_t calCycles = 0;            // DS_RUN_CAL kinds 1 and 2
    uint8_t cal2PFlag = 0;             // DS_RUN_CAL kind 2
    std::array<float, 5> skdParams{};  // DS_RUN_CAL kind 3
    std::vector<uint8_t> frame;        // the frame's bytes, for the log
};

// Reads a frame that probe_frame found Complete with the given length.
Request parse_request(const uint8_t* data, size_t length);

}  // namespace rdc::sim
