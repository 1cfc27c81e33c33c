#include "core/sim/pacing.h"

#include <algorithm>
#include <cstdlib>

namespace rdc::sim {

namespace {

// Milliseconds the link needs for its first `bytes` bytes, rounded up so that
// no write is early.
int64_t link_ms(uint64_t bytes, int64_t rate) { return int64_t((bytes * 1000 + uint64_t(rate) - 1) / uint64_t(rate)); }

}  // namespace

std::optional<int64_t> parse_rate(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int64_t rate = std::strtoll(text.c_str(), nullptr, 10);
    if (rate < kMinRate || rate > kMaxRate) return std::nullopt;
    return rate;
}

std::vector<Piece> pace_pieces(const std::vector<Piece>& pieces, int64_t rate) {
    if (rate <= 0) return pieces;
    const size_t chunk = size_t(std::max<int64_t>(1, rate / kPacedWritesPerSecond));
    std::vector<Piece> out;
    // Bytes and link time so far over the whole reply: rounding never adds up
    // across writes, and the gaps of the fault plan do not reset the link.
    uint64_t sent = 0;
    int64_t linkMs = 0;
    for (const Piece& p : pieces) {
        for (size_t at = 0; at < p.length; at += chunk) {
            const size_t n = std::min(chunk, p.length - at);
            sent += n;
            const int64_t due = link_ms(sent, rate);
            out.push_back({p.offset + at, n, (at == 0 ? p.delayMs : 0) + int(due - linkMs)});
            linkMs = due;
        }
    }
    return out;
}

}  // namespace rdc::sim
