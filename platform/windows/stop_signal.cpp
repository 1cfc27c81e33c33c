// Ctrl+C, Ctrl+Break and closing the console window as a stop request. The
// system calls the handler on a thread of its own, so it may do anything.
#include "platform/stop_signal.h"

#include <windows.h>

#include <atomic>

namespace rdc::plat {

namespace {

std::atomic<bool> gStop{false};
Canceller* gCancel = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        gStop.store(true);
        if (gCancel) gCancel->cancel();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void stop_on_signals(Canceller& cancel) {
    gCancel = &cancel;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() { return gStop.load(); }

} // namespace rdc::plat
