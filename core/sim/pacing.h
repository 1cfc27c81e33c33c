#pragma once
// Pacing a reply to the speed of a slow link (radio modem, GSM, satellite),
// so that a client can be watched receiving it without traffic shaping.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sim/faults.h"

namespace rdc::sim {

// Bounds of --rate in bytes per second. Above the maximum the pacing would
// stand in for no link this server is meant to imitate.
constexpr int64_t kMinRate = 1;
constexpr int64_t kMaxRate = 100000000;
// A paced write carries at most this fraction of a second's worth of bytes,
// so that the bytes flow steadily rather than in bursts.
constexpr int64_t kPacedWritesPerSecond = 10;

// "2000" -> 2000; nullopt for anything but plain digits within the bounds.
std::optional<int64_t> parse_rate(const std::string& text);

// The writes that carry `pieces` (as made by plan_pieces) over a link of
// `rate` bytes per second. Each piece is cut into writes of at most
// rate / kPacedWritesPerSecond bytes (at least one); a write goes out when
// its last byte would have got through the link, so the bytes sent never run
// ahead of the link. The pieces' own delays come on top: a piece's delay is
// added to its first write. rate 0 leaves the pieces as they are.
std::vector<Piece> pace_pieces(const std::vector<Piece>& pieces, int64_t rate);

}  // namespace rdc::sim
