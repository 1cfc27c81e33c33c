#pragma once
// What the main window and its worker thread share. The window owns it and
// outlives the worker; every member is atomic or guards itself, so either
// thread may use it without a lock of its own.
#include <atomic>
#include <cstdint>

#include "core/exchange/queue.h"
#include "core/exchange/repeat.h"
#include "platform/event.h"
#include "platform/socket.h"

namespace rdc {

struct ClientShared {
    // Commands pressed (GUI) and carried out (worker).
    CommandQueue queue;
    RepeatList repeats;
    plat::AutoResetEvent WorkEvent;
    plat::Canceller Cancel;  // cut short every wait of the worker on close

    // Entered in the window, read for each exchange (network byte order).
    std::atomic<uint32_t> ServerIPAddress{0};
    std::atomic<uint16_t> ServerPort{0};
    std::atomic<int32_t> PasswordCode{0};
    // Set by the discovery, at start and after a lost local address.
    std::atomic<uint32_t> LocalIPAddress{0};

    // Worker's progress, for the window's timers and decoders.
    std::atomic<uint8_t> CurrentCommand{0};
    std::atomic<int32_t> ConnectCounter{0};
    std::atomic<uint8_t> IRRCouplingFlag{0};  // flags byte of the last DS_SET_FLAGS
};

}  // namespace rdc
