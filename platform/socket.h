#pragma once
// IPv4 TCP sockets reporting errors as Windows Sockets numbers so the
// operator sees the same texts on every platform: on Windows they are
// WSAGetLastError's, on POSIX errno mapped. Every wait is bounded and can be
// cut short by a Canceller (used when the program closes).
#include <cstdint>
#ifdef _WIN32
#include <atomic>
#endif

namespace rdc::plat {

enum WsaError : int {
    WSAEINTR = 10004,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSANOTINITIALISED = 10093,
};

// errno to the Windows Sockets number; unknown values map to 10000 + errno.
int wsa_from_errno(int e);

#ifdef _WIN32
using NativeSocket = uintptr_t;                       // SOCKET
constexpr NativeSocket kNoSocket = ~NativeSocket(0);  // INVALID_SOCKET
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
#endif

// Wakes every wait that watches it, for good.
class Canceller {
public:
    Canceller();
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;
    void cancel();
    bool cancelled() const;
    // What a wait watches: an eventfd on POSIX; on Windows a UDP socket on
    // loopback that sends itself a datagram, so select() sees it.
    NativeSocket fd() const { return fd_; }
    // Sleeps ms milliseconds; false when cancelled before or during the sleep.
    bool sleep_ms(int ms) const;

private:
    NativeSocket fd_;
#ifdef _WIN32
    std::atomic<bool> flag_{false};
#endif
};

enum class WaitResult { Ready, TimedOut, Cancelled };

// What TcpSocket::receive returns when no byte came.
constexpr int kReceiveFailed = -1;
constexpr int kReceiveCancelled = -2;
constexpr int kReceiveTimedOut = -3;

class TcpListener;

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // IPv4 stream socket; 0 or the error number.
    int open();
    bool is_open() const { return fd_ != kNoSocket; }
    void close();

    // Addresses and ports in network byte order.
    int bind(uint32_t address, uint16_t port);
    // 0 when connected at once, WSAEWOULDBLOCK while in progress, else the error.
    int connect_start(uint32_t address, uint16_t port);
    WaitResult wait_writable(int timeoutMs, const Canceller& cancel);
    // The socket's pending error after a connect in progress (0 when connected).
    int pending_error();

    // Sends all n bytes within timeoutMs; returns the bytes sent, or -1.
    int send_all(const uint8_t* data, int n, int timeoutMs, const Canceller& cancel);
    // Bytes that a receive would return at once.
    int available();
    // Waits up to timeoutMs for data: >0 bytes, 0 peer closed, or one of
    // the kReceive values below.
    int receive(uint8_t* into, int room, int timeoutMs, const Canceller& cancel);

    // Sends what the socket takes without waiting: the bytes sent, or -1 with
    // *error set (WSAEWOULDBLOCK while the send buffer is full).
    int send_now(const uint8_t* data, int n, int* error);
    // Waits up to timeoutMs for the connection to break (the peer reset it):
    // Ready then. Bytes or an orderly close from the peer do not end the wait.
    WaitResult wait_broken(int timeoutMs, const Canceller& cancel);
    // Ends our sending side: the peer reads the end of the stream while we
    // may still receive. 0 or the error number.
    int shutdown_send();
    // From now on close() resets the connection (SO_LINGER {1, 0}) instead
    // of ending it in order. 0 or the error number.
    int reset_on_close();
    // The connected peer's address and port; 0 or the error number.
    int peer_address(uint32_t* address, uint16_t* port);

private:
    friend class TcpListener;
    // Takes over an accepted connection.
    void adopt(NativeSocket s);
    WaitResult wait_for(short events, int timeoutMs, const Canceller& cancel);
    WaitResult wait_readable(int timeoutMs, const Canceller& cancel);
    // One receive without waiting: as receive(), or kReceiveWouldBlock when
    // nothing has come yet.
    static constexpr int kReceiveWouldBlock = -4;
    int receive_now(uint8_t* into, int room);
    NativeSocket fd_ = kNoSocket;
};

// A listening IPv4 socket whose connections arrive as TcpSockets.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds to address:port (port 0: a free one) and listens; 0 or the error
    // number. A port left in TIME_WAIT by an earlier run is taken again at once
    // on POSIX; on Windows no other socket may share it.
    int listen(uint32_t address, uint16_t port, int backlog = 16);
    bool is_listening() const { return fd_ != kNoSocket; }
    void close();
    // The port bound to (the one picked for port 0).
    uint16_t port() const { return port_; }
    // Waits up to timeoutMs for a connection and hands it to `into`, open and
    // non-blocking: 0, WSAETIMEDOUT when none came, WSAEINTR when cancelled,
    // or the error of the accept.
    int accept(TcpSocket& into, int timeoutMs, const Canceller& cancel);

private:
    WaitResult wait_readable(int timeoutMs, const Canceller& cancel);
    // Takes a connection that is waiting: 0, WSAEWOULDBLOCK when there is
    // none after all (it went before we took it), or the error.
    int accept_now(TcpSocket& into);

    NativeSocket fd_ = kNoSocket;
    uint16_t port_ = 0;
};

}  // namespace rdc::plat
