#pragma once
// What the POSIX and the Windows sockets share; for the platform's own files.
#include <chrono>

namespace rdc::plat::detail {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline; 0 once it has passed.
int remaining_ms(Clock::time_point deadline);

}  // namespace rdc::plat::detail
