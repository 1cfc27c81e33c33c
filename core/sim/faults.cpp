#include "core/sim/faults.h"

#include <algorithm>
#include <cstdlib>

namespace rdc::sim {

namespace {

struct Named {
    const char* name;
    FaultKind kind;
};
const Named kNames[] = {
    {"none", FaultKind::None},
    {"silent", FaultKind::Silent},
    {"close", FaultKind::Close},
    {"refuse", FaultKind::Refuse},
    {"bad-password", FaultKind::BadPassword},
    {"unknown", FaultKind::Unknown},
    {"split", FaultKind::Split},
    {"oversize", FaultKind::Oversize},
    {"truncate", FaultKind::Truncate},
};

// Cuts [0, size) into `count` nearly equal pieces, each at least one byte.
std::vector<Piece> even_pieces(size_t size, size_t count, int firstDelay, int gap) {
    std::vector<Piece> out;
    count = std::max<size_t>(1, std::min(count, size));
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t end = size * (i + 1) / count;
        out.push_back({at, end - at, i == 0 ? firstDelay : gap});
        at = end;
    }
    return out;
}

}  // namespace

std::optional<FaultMode> parse_fault(const std::string& text) {
    for (const Named& n : kNames)
        if (text == n.name) return FaultMode{n.kind, 0};
    const std::string slow = "slow=";
    if (text.compare(0, slow.size(), slow) == 0 && text.size() > slow.size()) {
        const std::string digits = text.substr(slow.size());
        if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const long ms = std::strtol(digits.c_str(), nullptr, 10);
        if (ms > kMaxSlowMs) return std::nullopt;
        return FaultMode{FaultKind::Slow, int(ms)};
    }
    return std::nullopt;
}

std::string fault_name(const FaultMode& mode) {
    if (mode.kind == FaultKind::Slow) return "slow=" + std::to_string(mode.slowMs);
    for (const Named& n : kNames)
        if (n.kind == mode.kind) return n.name;
    return "none";
}

std::vector<Piece> plan_pieces(const FaultMode& mode, size_t size) {
    if (size == 0) return {};
    switch (mode.kind) {
    case FaultKind::Split: return even_pieces(size, 5, 0, kSplitGapMs);
    case FaultKind::Slow: return even_pieces(size, 3, mode.slowMs, mode.slowMs);
    case FaultKind::Truncate: {
        // Keep the first half: enough for the reply code, never the whole.
        const size_t keep = size > 1 ? size / 2 : size;
        return {{0, keep, 0}};
    }
    default: return {{0, size, 0}};
    }
}

}  // namespace rdc::sim
