#pragma once
// SIGINT and SIGTERM as a request to stop: a flag the program checks between
// its steps, and a Canceller that cuts short whatever it is waiting for. The
// step under way (a record being written) is never interrupted.
#include "platform/socket.h"

namespace rdc::plat {

// From now on SIGINT and SIGTERM set the flag and cancel `cancel`, which must
// outlive the program's use of it.
void stop_on_signals(Canceller& cancel);

// Whether a stop was asked for.
bool stop_requested();

} // namespace rdc::plat
