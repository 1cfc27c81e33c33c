#pragma once
// SIGINT and SIGTERM as a request to stop: a flag the program checks between
// its steps, and a Canceller that cuts short whatever it is waiting for. The
// step under way (a record being written) is never interrupted.
#include "platform/socket.h"

namespace rdc::plat {

// From now on SIGINT and SIGTERM set the flag and cancel `cancel`, which must
// outlive the program's use of it. On Windows: Ctrl+C, Ctrl+Break, closing
// the console, logging off (not as a service) and shutting down.
void stop_on_signals(Canceller& cancel);

// Asks for a stop as those signals do (a Windows service's STOP control).
void request_stop();

// Whether a stop was asked for.
bool stop_requested();

// Says that the program has closed every file. Windows ends a process as
// soon as its handler for closing the console, a logoff or a shutdown
// returns; that handler waits for this (for as long as Windows lets it).
// Nothing to do on POSIX, where the signal only sets the flag.
void stop_finished();

}  // namespace rdc::plat
