#pragma once
// The Windows console handler behind stop_on_signals, open to tests, which
// cannot make Windows send it a close event.
#include <windows.h>

namespace rdc::plat::win {

// What the handler does with one console event.
BOOL WINAPI on_console_event(DWORD event);

// As a service a user's logoff is not ours to stop for (services get
// CTRL_LOGOFF_EVENT for every session that ends).
void set_service_mode(bool service);

// A fresh state for a test, and the longest the close, logoff and shutdown
// events wait for stop_finished().
void reset_for_test(DWORD finishWaitMs);

}  // namespace rdc::plat::win
