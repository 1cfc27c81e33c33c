// The parts of the sockets that make no system call of their own, the same
// on every system.
#include "platform/socket_common.h"

#include "platform/socket.h"

#include <cerrno>

namespace rdc::plat {

using detail::Clock;
using detail::remaining_ms;

int wsa_from_errno(int e) {
    switch (e) {
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EINPROGRESS:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:  // the same number on Linux, not in Windows' C runtime
#endif
    case EAGAIN: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK:
    case EBADF: return WSAENOTSOCK;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return 10000 + e;
    }
}

int detail::remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::adopt(NativeSocket s) {
    close();
    fd_ = s;
}

int TcpSocket::send_all(const uint8_t* data, int n, int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < n) {
        int error = 0;
        const int r = send_now(data + sent, n - sent, &error);
        if (r > 0) {
            sent += r;
            continue;
        }
        if (r < 0 && error != WSAEWOULDBLOCK) return -1;
        if (wait_writable(remaining_ms(deadline), cancel) != WaitResult::Ready) return -1;
    }
    return sent;
}

int TcpSocket::receive(uint8_t* into, int room, int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = receive_now(into, room);
        if (r != kReceiveWouldBlock) return r;
        switch (wait_readable(remaining_ms(deadline), cancel)) {
        case WaitResult::Ready: break;
        case WaitResult::TimedOut: return kReceiveTimedOut;
        case WaitResult::Cancelled: return kReceiveCancelled;
        }
    }
}

TcpListener::~TcpListener() { close(); }

int TcpListener::accept(TcpSocket& into, int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        switch (wait_readable(remaining_ms(deadline), cancel)) {
        case WaitResult::Ready: break;
        case WaitResult::TimedOut: return WSAETIMEDOUT;
        case WaitResult::Cancelled: return WSAEINTR;
        }
        // Woken, yet nothing to take (the connection went first): wait on.
        if (const int e = accept_now(into); e != WSAEWOULDBLOCK) return e;
    }
}

}  // namespace rdc::plat
