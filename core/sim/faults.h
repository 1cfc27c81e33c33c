#pragma once
// Failure modes the simulated server can show on purpose, and how a reply is
// cut into the pieces that go out on the wire.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rdc::sim {

enum class FaultKind {
    None,
    Silent,       // accept, read the request, never answer
    Close,        // accept, read the request, close without a reply
    Refuse,       // do not listen at all: connections are refused
    BadPassword,  // every request answered with 255
    Unknown,      // every request answered with a code that is not its own
    Slow,         // wait before answering and between the pieces of the reply
    Split,        // the reply in several pieces with short gaps
    Oversize,     // replies longer than the client's 100000-byte buffer
    Truncate,     // replies cut short
};

struct FaultMode {
    FaultKind kind = FaultKind::None;
    int slowMs = 0;  // Slow only
};

// Longest wait `slow=MS` accepts: a slower server is indistinguishable from
// a silent one for the client.
constexpr int kMaxSlowMs = 60000;
// Gap between the pieces of a `split` reply.
constexpr int kSplitGapMs = 20;

// "silent", "slow=250", ...; nullopt for a text that names no mode.
std::optional<FaultMode> parse_fault(const std::string& text);
std::string fault_name(const FaultMode& mode);

// One write on the socket: `length` bytes from `offset`, sent after waiting
// `delayMs`.
struct Piece {
    size_t offset = 0;
    size_t length = 0;
    int delayMs = 0;
};

// How a reply of `size` bytes is sent under `mode`. The pieces are in order
// and contiguous from offset 0; their lengths add up to `size`, except under
// Truncate, where they stop short of it (a one-byte reply cannot be cut and
// is sent whole).
std::vector<Piece> plan_pieces(const FaultMode& mode, size_t size);

}  // namespace rdc::sim
