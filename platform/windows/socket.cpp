// Windows Sockets 2. The platform header comes first: its names (WSAEFAULT
// ...) are macros in winsock2.h.
#include "platform/socket.h"
#include "platform/socket_common.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace rdc::plat {

namespace {

using detail::Clock;
using detail::remaining_ms;

// What wait_for is asked to watch.
constexpr short kReadable = 1;
constexpr short kWritable = 2;

// WSAStartup once per process, before the first socket; its result is kept
// so every later open reports the same failure.
int winsock_startup_error() {
    static const int error = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

timeval as_timeval(int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

sockaddr_in ipv4(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return sa;
}

bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Sockets stay out of child processes, as SOCK_CLOEXEC keeps them on POSIX.
void not_inherited(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

// Without its own socket a Canceller is looked at this often.
constexpr int kPollSliceMs = 20;

bool readable_now(SOCKET s) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval zero{0, 0};
    return select(0, &r, nullptr, nullptr, &zero) > 0;
}

// A non-blocking IPv4 stream socket kept out of child processes; 0 or the error.
int new_stream_socket(SOCKET* out) {
    if (const int e = winsock_startup_error()) return e;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    not_inherited(s);
    if (!set_non_blocking(s)) {
        const int e = WSAGetLastError();
        closesocket(s);
        return e;
    }
    *out = s;
    return 0;
}

WaitResult wait_socket(SOCKET s, short events, int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool ownSocket = cancel.fd() != kNoSocket;
    for (;;) {
        if (cancel.cancelled()) return WaitResult::Cancelled;
        const int left = remaining_ms(deadline);
        fd_set r, w, x;
        FD_ZERO(&r);
        FD_ZERO(&w);
        FD_ZERO(&x);
        if (events & kReadable) FD_SET(s, &r);
        if (events & kWritable) {
            FD_SET(s, &w);
            // A failed connect shows in the except set, never as writable.
            FD_SET(s, &x);
        }
        if (ownSocket) FD_SET(SOCKET(cancel.fd()), &r);
        timeval tv = as_timeval(ownSocket ? left : (left < kPollSliceMs ? left : kPollSliceMs));
        const int n = select(0, &r, &w, &x, &tv);
        if (n == SOCKET_ERROR) return WaitResult::TimedOut;
        if (ownSocket && FD_ISSET(SOCKET(cancel.fd()), &r)) return WaitResult::Cancelled;
        if (FD_ISSET(s, &r) || FD_ISSET(s, &w) || FD_ISSET(s, &x)) return WaitResult::Ready;
        if (remaining_ms(deadline) == 0) return WaitResult::TimedOut;
    }
}

// Whether the peer reset the connection. Windows fails the next receive
// with the reset; Wine reports an end of stream there, but sets POLLERR.
bool reset_seen(SOCKET s) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    if (WSAPoll(&p, 1, 0) > 0 && (p.revents & POLLERR)) return true;
    char byte;
    return ::recv(s, &byte, 1, MSG_PEEK) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK;
}

}  // namespace

// A UDP socket bound to 127.0.0.1 and connected to itself: cancel() sends it
// one datagram that nobody reads, so from then on it is readable and every
// select() that watches it returns at once.
Canceller::Canceller() : fd_(kNoSocket) {
    if (winsock_startup_error() != 0) return;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    not_inherited(s);
    sockaddr_in self = ipv4(htonl(INADDR_LOOPBACK), 0);
    int len = sizeof self;
    if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 || !set_non_blocking(s)) {
        closesocket(s);
        return;
    }
    fd_ = s;
}

Canceller::~Canceller() {
    if (fd_ != kNoSocket) closesocket(SOCKET(fd_));
}

void Canceller::cancel() {
    flag_.store(true);
    if (fd_ != kNoSocket) {
        const char one = 1;
        send(SOCKET(fd_), &one, 1, 0);
    }
}

bool Canceller::cancelled() const { return flag_.load() || (fd_ != kNoSocket && readable_now(SOCKET(fd_))); }

bool Canceller::sleep_ms(int ms) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (flag_.load()) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return true;
        if (fd_ == kNoSocket) {
            Sleep(DWORD(left < kPollSliceMs ? left : kPollSliceMs));
            continue;
        }
        fd_set r;
        FD_ZERO(&r);
        FD_SET(SOCKET(fd_), &r);
        timeval tv = as_timeval(left);
        const int n = select(0, &r, nullptr, nullptr, &tv);
        if (n > 0) return false;
        if (n < 0) Sleep(DWORD(left < kPollSliceMs ? left : kPollSliceMs));  // keep the pause, poll the flag
    }
}

int TcpSocket::open() {
    close();
    SOCKET s = INVALID_SOCKET;
    if (const int e = new_stream_socket(&s)) return e;
    fd_ = s;
    return 0;
}

void TcpSocket::close() {
    if (fd_ != kNoSocket) closesocket(SOCKET(fd_));
    fd_ = kNoSocket;
}

int TcpSocket::bind(uint32_t address, uint16_t port) {
    const sockaddr_in sa = ipv4(address, port);
    return ::bind(SOCKET(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : WSAGetLastError();
}

int TcpSocket::connect_start(uint32_t address, uint16_t port) {
    const sockaddr_in sa = ipv4(address, port);
    // A non-blocking connect under way reports WSAEWOULDBLOCK, as the
    // interface wants.
    return ::connect(SOCKET(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : WSAGetLastError();
}

WaitResult TcpSocket::wait_for(short events, int timeoutMs, const Canceller& cancel) {
    return wait_socket(SOCKET(fd_), events, timeoutMs, cancel);
}

WaitResult TcpSocket::wait_writable(int timeoutMs, const Canceller& cancel) {
    return wait_for(kWritable, timeoutMs, cancel);
}

int TcpSocket::pending_error() {
    int err = 0;
    int len = sizeof err;
    if (getsockopt(SOCKET(fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return WSAGetLastError();
    return err;
}

int TcpSocket::send_now(const uint8_t* data, int n, int* error) {
    const int r = ::send(SOCKET(fd_), reinterpret_cast<const char*>(data), n, 0);
    if (r != SOCKET_ERROR) return r;
    *error = WSAGetLastError();
    return -1;
}

int TcpSocket::available() {
    u_long n = 0;
    return ioctlsocket(SOCKET(fd_), FIONREAD, &n) == 0 ? int(n) : 0;
}

WaitResult TcpSocket::wait_readable(int timeoutMs, const Canceller& cancel) {
    return wait_for(kReadable, timeoutMs, cancel);
}

int TcpSocket::receive_now(uint8_t* into, int room) {
    const int r = ::recv(SOCKET(fd_), reinterpret_cast<char*>(into), room, 0);
    if (r >= 0) return r;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kReceiveWouldBlock : kReceiveFailed;
}

// select() has no set for a broken connection alone: a reset shows as
// readable, and so do bytes and an orderly close, which must not end the
// wait. Once the socket is readable for those, it is looked at every slice.
WaitResult TcpSocket::wait_broken(int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const SOCKET s = SOCKET(fd_);
    bool readableAnyway = false;
    for (;;) {
        const int left = remaining_ms(deadline);
        if (!readableAnyway) {
            const WaitResult r = wait_socket(s, kReadable, left, cancel);
            if (r != WaitResult::Ready) return r;
        } else if (left == 0) {
            return WaitResult::TimedOut;
        } else if (!cancel.sleep_ms(left < kPollSliceMs ? left : kPollSliceMs)) {
            return WaitResult::Cancelled;
        }
        if (reset_seen(s)) return WaitResult::Ready;
        readableAnyway = true;
    }
}

int TcpSocket::shutdown_send() { return ::shutdown(SOCKET(fd_), SD_SEND) == 0 ? 0 : WSAGetLastError(); }

int TcpSocket::reset_on_close() {
    linger l;
    l.l_onoff = 1;
    l.l_linger = 0;
    return setsockopt(SOCKET(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l) == 0
               ? 0
               : WSAGetLastError();
}

int TcpSocket::peer_address(uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (getpeername(SOCKET(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
    *address = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

void TcpListener::close() {
    if (fd_ != kNoSocket) closesocket(SOCKET(fd_));
    fd_ = kNoSocket;
    port_ = 0;
}

int TcpListener::listen(uint32_t address, uint16_t port, int backlog) {
    close();
    SOCKET s = INVALID_SOCKET;
    if (const int e = new_stream_socket(&s)) return e;
    // Windows lets another socket with SO_REUSEADDR take over a port in use;
    // this one keeps it. Without the option (older systems) we listen all the same.
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in sa = ipv4(address, port);
    int len = sizeof sa;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        const int e = WSAGetLastError();
        closesocket(s);
        return e;
    }
    fd_ = s;
    port_ = sa.sin_port;
    return 0;
}

WaitResult TcpListener::wait_readable(int timeoutMs, const Canceller& cancel) {
    return wait_socket(SOCKET(fd_), kReadable, timeoutMs, cancel);
}

int TcpListener::accept_now(TcpSocket& into) {
    const SOCKET s = ::accept(SOCKET(fd_), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        // A connection reset before we took it is gone as well.
        const int e = WSAGetLastError();
        return e == WSAECONNRESET ? WSAEWOULDBLOCK : e;
    }
    // As open() makes them: not inherited, non-blocking.
    not_inherited(s);
    if (!set_non_blocking(s)) {
        const int e = WSAGetLastError();
        closesocket(s);
        return e;
    }
    into.adopt(s);
    return 0;
}

}  // namespace rdc::plat
