// Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown as a
// stop request. The system calls the handler on a thread of its own, so it
// may do anything, waiting included.
#include "platform/stop_signal.h"

#include <atomic>

#include "platform/windows/console_stop.h"

namespace rdc::plat {

namespace {

std::atomic<bool> gStop{false};
std::atomic<bool> gService{false};
Canceller* gCancel = nullptr;
// Set once every file is closed; manual-reset, so every waiting handler
// call sees it.
HANDLE gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Windows ends the process at its own limit (about 5 s after a close, the
// service or application kill timeout at shutdown); this only bounds the
// wait should that limit be longer than any record takes.
std::atomic<DWORD> gFinishWaitMs{30000};

}  // namespace

namespace win {

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The process goes on; the main loop ends in its own time.
        request_stop();
        return TRUE;
    case CTRL_LOGOFF_EVENT:
        if (gService.load()) return TRUE;
        [[fallthrough]];
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process when this returns: not before the main
        // loop has finished its record and closed every file.
        request_stop();
        WaitForSingleObject(gFinished, gFinishWaitMs.load());
        return TRUE;
    default: return FALSE;
    }
}

void set_service_mode(bool service) { gService.store(service); }

void reset_for_test(DWORD finishWaitMs) {
    gStop.store(false);
    gService.store(false);
    gCancel = nullptr;
    ResetEvent(gFinished);
    gFinishWaitMs.store(finishWaitMs);
}

}  // namespace win

void stop_on_signals(Canceller& cancel) {
    gCancel = &cancel;
    SetConsoleCtrlHandler(win::on_console_event, TRUE);
}

void request_stop() {
    gStop.store(true);
    if (gCancel) gCancel->cancel();
}

bool stop_requested() { return gStop.load(); }

void stop_finished() { SetEvent(gFinished); }

}  // namespace rdc::plat
