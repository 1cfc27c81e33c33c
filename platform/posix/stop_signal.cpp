#include "platform/stop_signal.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace rdc::plat {

namespace {

std::atomic<bool> gStop{false};
Canceller* gCancel = nullptr;

void on_stop(int) {
    const int saved = errno;
    gStop.store(true);
    // An eventfd write: safe in a signal handler.
    if (gCancel) gCancel->cancel();
    errno = saved;
}

}  // namespace

void stop_on_signals(Canceller& cancel) {
    gCancel = &cancel;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    // File writes and syncs go on rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void request_stop() { on_stop(0); }

bool stop_requested() { return gStop.load(); }

void stop_finished() {}

}  // namespace rdc::plat
