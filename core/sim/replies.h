#pragma once
// Replies written from the server's side. Length fields: the total block
// length counts the bytes after its own field (mask or record-present byte
// and everything that follows); a block length counts the whole block, its
// own field included.
#include <cstdint>
#include <vector>

#include "core/sim/radiometer.h"

namespace rdc::sim {

struct ReplyContext {
    uint64_t seed = 1;
    int64_t nowMs = 0;
    const RadiometerView* view = nullptr;
    // Grow the data (denser scans) until the reply passes 100000 bytes; the
    // fixed-size replies are padded after their record instead.
    bool oversize = false;
};

// Replies the oversize mode pads reach this size.
constexpr size_t kOversizeBytes = 120000;

// Every block present: Level 1 mask 0x0F, Level 2 mask 0x3FFF.
std::vector<uint8_t> lev1_reply(const ReplyContext& ctx);
std::vector<uint8_t> lev2_reply(const ReplyContext& ctx);
std::vector<uint8_t> hkd_reply(const ReplyContext& ctx);
std::vector<uint8_t> status_reply(const ReplyContext& ctx);
std::vector<uint8_t> met_reply(const ReplyContext& ctx);
std::vector<uint8_t> control_reply(uint8_t code, uint8_t result);

// Satellite of the tracking block at a time: type 'G', its number, where it
// stands in the sky.
struct SatellitePass {
    char type;
    int32_t number;
    float elevation, azimuth;
};
SatellitePass satellite_at(int32_t sampleTime);

}  // namespace rdc::sim
