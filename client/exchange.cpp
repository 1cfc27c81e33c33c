#include "client/exchange.h"

#include <chrono>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "client/commands.h"
#include "decode/decoders.h"
#include "net/address.h"

namespace rdc {

using plat::WaitResult;
using namespace plat;

std::string bind_failure_text(int e, uint32_t local) {
    switch (e) {
    case WSAENETDOWN: return "Network subsystem has failed!";
    case WSAEADDRINUSE: return "Client IP address already in use!";
    case WSAEFAULT: return "Incorrect client IP address!";
    case WSANOTINITIALISED: return "Unsuccessful WSA startup!";
    case WSAEINPROGRESS: return "Blocking Windows socket 1.1!";
    case WSAEINVAL: return "Client socket already bound to address!";
    case WSAENOBUFS: return "Too many connections!";
    case WSAENOTSOCK: return "Client is not a socket!";
    case WSAEADDRNOTAVAIL: return IP_To_String(local) + " Client IP not available!";
    default: return std::string();
    }
}

std::string connect_failure_text(int e) {
    switch (e) {
    case WSAEISCONN: return "Socket already connected!";
    case WSAEADDRNOTAVAIL: return "Address not available from local machine!";
    case WSAENETDOWN: return "Network subsystem has failed!";
    case WSAEADDRINUSE: return "Address already in use!";
    case WSAEALREADY: return "Nonblocking connect call in progress on socket!";
    case WSAEAFNOSUPPORT: return "Addresses in specified family cannot be used with socket!";
    case WSAECONNREFUSED: return "The attempt to connect was forcefully rejected!";
    case WSAEFAULT: return "Server IP not valid!";
    case WSAENETUNREACH: return "Network cannot be reached from host!";
    case WSAETIMEDOUT: return "Time out without establishing a connection!";
    case WSAEHOSTUNREACH: return "Server unreachable!";
    case WSAEINVAL: return "The parameter s is a listening socket!";
    case WSAENOTSOCK: return "The descriptor is not a socket!";
    case WSAEWOULDBLOCK: return "Failed to connect!";
    default: return fmt::sprintf("Error Code:%d", e);
    }
}

ExchangeResult run_exchange(uint8_t code, const Endpoints& ends, const Timeouts& t, const ExchangeBuffers& bufs,
                            ExchangeHost& host, const Canceller& cancel) {
    const ExchangeResult closing{ExchangeOutcome::Closing};
    TcpSocket sock;
    if (sock.open() != 0) return {ExchangeOutcome::NoSocket};

    if (!host.show_message(" ")) return closing;
    if (const int e = sock.bind(ends.local, 0)) return {ExchangeOutcome::BindFailed, e};
    if (!host.bound(code)) return closing;

    if (!host.show_target(IP_To_String(ends.server) + ":" + std::to_string(port_number(ends.port))))
        return closing;
    if (!host.start_connecting() || !host.show_message("Testing...")) return closing;

    int e = sock.connect_start(ends.server, ends.port);
    bool connected = e == 0;
    const bool waited = e == WSAEWOULDBLOCK;
    if (waited) {
        switch (sock.wait_writable(t.connectMs, cancel)) {
        case WaitResult::Cancelled: return closing;
        case WaitResult::TimedOut: break;
        case WaitResult::Ready:
            // Writable also means a failed connect: only a clean pending
            // error makes it a connection.
            e = sock.pending_error();
            if (e == 0) connected = true;
            else if (e == WSAEWOULDBLOCK) e = WSAETIMEDOUT;
            break;
        }
    }
    if (!host.stop_connecting()) return closing;
    if (!connected) {
        if (!host.show_message(connect_failure_text(e))) return closing;
        return {ExchangeOutcome::ConnectFailed, e};
    }
    // A connection made at once leaves the panel as it was.
    if (waited && !host.show_message("")) return closing;

    const int32_t n = host.build_request(code, bufs.send, bufs.size);
    if (n < 0) return closing;
    if (!host.show_sent_count(fmt::sprintf(">:%d", n)) || !host.show_received_count("")) return closing;

    if (!cancel.sleep_ms(t.preSendMs)) return closing;
    sock.send_all(bufs.send, n, t.ioMs, cancel);
    if (cancel.cancelled()) return closing;

    // The first bytes may take up to the full time-out; after them the reply
    // is collected until the peer closes, the buffer is full, the reply is
    // known to be complete, or no byte comes for the quiet interval.
    int32_t received = 0;
    const auto start = std::chrono::steady_clock::now();
    int r = sock.receive(bufs.receive, bufs.size, t.ioMs, cancel);
    if (r == -2) return closing;
    if (r < 0) {
        received = -1;
    } else {
        received = r;
        if (!host.show_received_count(fmt::sprintf("<:%d", received))) return closing;
        // The reply's own form is checked only when no more bytes wait, so
        // a reply arriving in many pieces is not walked once per piece.
        while (r > 0 && received < bufs.size &&
               (sock.available() > 0 || !reply_complete(code, bufs.receive, received))) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            const int left = int(t.ioMs - spent);
            if (left <= 0) break;
            r = sock.receive(bufs.receive + received, bufs.size - received, std::min(t.quietMs, left), cancel);
            if (r == -2) return closing;
            if (r <= 0) break;
            received += r;
            if (!host.show_received_count(fmt::sprintf("<:%d", received))) return closing;
        }
    }
    sock.close();

    if (received > 0) {
        if (!host.dispatch(code, bufs.receive, received)) return closing;
        if (!host.show_message("STANDBY")) return closing;
        return {ExchangeOutcome::Replied, 0, received};
    }
    if (!host.show_message("NOT A RADIOMETER")) return closing;
    return {ExchangeOutcome::NoReply, 0, received};
}

} // namespace rdc
