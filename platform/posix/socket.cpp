#include "platform/socket.h"
#include "platform/socket_common.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rdc::plat {

namespace {

using detail::Clock;
using detail::remaining_ms;

sockaddr_in ipv4(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return sa;
}

// A non-blocking IPv4 stream socket kept out of child processes; 0 or the error.
int new_stream_socket(int* out) {
    *out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return *out < 0 ? wsa_from_errno(errno) : 0;
}

WaitResult wait_fd(int fd, short events, int timeoutMs, const Canceller& cancel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
        const int r = ::poll(p, 2, remaining_ms(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitResult::TimedOut;
        if (p[1].revents) return WaitResult::Cancelled;
        if (r == 0) return WaitResult::TimedOut;
        return WaitResult::Ready;
    }
}

}  // namespace

Canceller::Canceller() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Canceller::~Canceller() {
    if (fd_ >= 0) ::close(fd_);
}
void Canceller::cancel() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}
bool Canceller::cancelled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}
bool Canceller::sleep_ms(int ms) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r > 0) return false;
        if (r == 0) return true;
        if (errno != EINTR) return !cancelled();
    }
}

int TcpSocket::open() {
    close();
    return new_stream_socket(&fd_);
}

void TcpSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int TcpSocket::bind(uint32_t address, uint16_t port) {
    const sockaddr_in sa = ipv4(address, port);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : wsa_from_errno(errno);
}

int TcpSocket::connect_start(uint32_t address, uint16_t port) {
    const sockaddr_in sa = ipv4(address, port);
    int r;
    do {
        r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : wsa_from_errno(errno);
}

WaitResult TcpSocket::wait_for(short events, int timeoutMs, const Canceller& cancel) {
    return wait_fd(fd_, events, timeoutMs, cancel);
}

WaitResult TcpSocket::wait_writable(int timeoutMs, const Canceller& cancel) {
    return wait_for(POLLOUT, timeoutMs, cancel);
}

int TcpSocket::pending_error() {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return wsa_from_errno(errno);
    return err == 0 ? 0 : wsa_from_errno(err);
}

int TcpSocket::send_now(const uint8_t* data, int n, int* error) {
    for (;;) {
        const ssize_t r = ::send(fd_, data, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0) return int(r);
        if (errno == EINTR) continue;
        *error = wsa_from_errno(errno);
        return -1;
    }
}

int TcpSocket::available() {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
}

WaitResult TcpSocket::wait_readable(int timeoutMs, const Canceller& cancel) {
    return wait_for(POLLIN, timeoutMs, cancel);
}

int TcpSocket::receive_now(uint8_t* into, int room) {
    for (;;) {
        const ssize_t r = ::recv(fd_, into, size_t(room), 0);
        if (r >= 0) return int(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN ? kReceiveWouldBlock : kReceiveFailed;
    }
}

// Only a reset (POLLERR, POLLHUP) wakes a wait for no event.
WaitResult TcpSocket::wait_broken(int timeoutMs, const Canceller& cancel) { return wait_for(0, timeoutMs, cancel); }

int TcpSocket::shutdown_send() { return ::shutdown(fd_, SHUT_WR) == 0 ? 0 : wsa_from_errno(errno); }

int TcpSocket::reset_on_close() {
    const linger l{1, 0};
    return ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : wsa_from_errno(errno);
}

int TcpSocket::peer_address(uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return wsa_from_errno(errno);
    *address = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

void TcpListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    port_ = 0;
}

int TcpListener::listen(uint32_t address, uint16_t port, int backlog) {
    close();
    int s = -1;
    if (const int e = new_stream_socket(&s)) return e;
    // A restarted server gets its port back while the last run's
    // connections sit in TIME_WAIT.
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = ipv4(address, port);
    socklen_t len = sizeof sa;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        const int e = wsa_from_errno(errno);
        ::close(s);
        return e;
    }
    fd_ = s;
    port_ = sa.sin_port;
    return 0;
}

WaitResult TcpListener::wait_readable(int timeoutMs, const Canceller& cancel) {
    return wait_fd(fd_, POLLIN, timeoutMs, cancel);
}

int TcpListener::accept_now(TcpSocket& into) {
    const int s = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s >= 0) {
        into.adopt(s);
        return 0;
    }
    return errno == EINTR || errno == EAGAIN ? WSAEWOULDBLOCK : wsa_from_errno(errno);
}

}  // namespace rdc::plat
