/*
 * Runs a simulated instrument over TCP on IPv4. serve listens and hands each accepted client to
 * its own thread. There serve_connection reads one request frame, passes it to the Simulator, and
 * acts on the Response: a reply, paced when a rate is set, a close, or silence. Every wait polls
 * stopFd beside the socket, so a readable stopFd ends loops early. Log lines share one mutex, and
 * the accept loop joins finished threads on each pass and all of them before it returns.
 */
#include "sim/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "protocol/commands.h"
#include "sim/pacing.h"

namespace rdc::sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Held for each whole line, so lines from connection threads never mix and each is flushed before
// the next starts.
std::mutex gLogMutex;

void log_line(std::FILE* log, const std::string& line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::fputs(line.c_str(), log);
    std::fputc('\n', log);
    std::fflush(log);
}

// Gives UTC with milliseconds; for example, 1500 ms after the epoch gives
// 1970-01-01T00:00:01.500Z.
std::string now_text() {
    const int64_t ms = system_clock_ms();
    const std::time_t s = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
}

// Gives space-separated two-digit lowercase hex; for example, bytes {0x0a, 0xff} give "0a ff".
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += fmt::format(i ? " {:02x}" : "{:02x}", p[i]);
    return s;
}

// Names a request by its first byte: "-" when nothing arrived, the command's caption when the code
// is known, else "code N".
std::string command_name(const uint8_t* p, size_t n) {
    if (n == 0) return "-";
    if (const CommandInfo* c = command_by_code(p[0])) return c->caption;
    return fmt::format("code {}", p[0]);
}

std::string endpoint(const sockaddr_in& a) {
    char buf[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return fmt::format("{}:{}", buf, ntohs(a.sin_port));
}

// Rounded up: a wait that ends early would let paced bytes run ahead of the link.
int remaining_ms(SteadyClock::time_point deadline) {
    // Rounds up, so 1.2 ms left gives 2. A passed deadline gives 0, which makes poll return at
    // once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Waits for fd to become ready for `events`; false on stop or time-out.
bool wait_fd(int fd, short events, int stopFd, int timeoutMs) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        // A readable stopFd wins even when fd is ready too; r == 0 is the time-out.
        const int r = poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p[1].revents & POLLIN)) return false;
        return true;
    }
}

// Sleeps before the next write on fd, waking early on stop or when the peer
// is gone (a reset, as the answer to an earlier write after the client
// closed); false then.
bool pause_ms(int ms, int fd, int stopFd, std::string* why) {
    if (ms <= 0) return true;
    // With no events asked on fd, poll still reports errors and hang-ups on it. Any wake-up other
    // than the time-out therefore ends the pause.
    pollfd p[2] = {{fd, 0, 0}, {stopFd, POLLIN, 0}};
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int r = poll(p, 2, remaining_ms(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return true;
        *why = (p[1].revents & POLLIN) ? "server stopping" : "peer closed the connection";
        return false;
    }
}

// Sends all bytes; false when the peer is gone, the send stalls or we stop.
bool send_all(int fd, const uint8_t* p, size_t n, int stopFd, std::string* why) {
    while (n > 0) {
        // MSG_NOSIGNAL stops a gone peer from raising SIGPIPE. MSG_DONTWAIT turns a full buffer
        // into EAGAIN, so the wait below can watch stopFd and give up after 10 s.
        const ssize_t k = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            p += k;
            n -= size_t(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_fd(fd, POLLOUT, stopFd, 10000)) {
                *why = "send stalled or server stopping";
                return false;
            }
            continue;
        }
        *why = fmt::format("send failed: {}", std::strerror(errno));
        return false;
    }
    return true;
}

// After the reply: end our side, then give the client a moment to read and
// close before the socket goes, so that unread request bytes cannot turn the
// close into a reset that destroys the reply in flight.
void finish(int fd, int stopFd) {
    shutdown(fd, SHUT_WR);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(1000);
    uint8_t sink[512];
    // Reads and throws away what the client still sends for up to one second. It stops on the
    // client's close (recv 0), an error, a stop or the deadline.
    while (wait_fd(fd, POLLIN, stopFd, remaining_ms(deadline))) {
        const ssize_t k = recv(fd, sink, sizeof sink, 0);
        if (k <= 0) break;
    }
    close(fd);
}

// Reads until probe_frame reports a whole or malformed frame. kRequestTimeoutMs counts from the
// first wait for the whole request, not for each read.
void serve_connection(Simulator& sim, int64_t rate, int fd, const sockaddr_in& peer, int stopFd, std::FILE* log) {
    const std::string who = endpoint(peer);
    // Longest frame: header, length field, longest text.
    std::vector<uint8_t> buf(9 + kMaxTextField + 1);
    size_t have = 0;
    FrameProbe probe;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    std::string failure;
    for (;;) {
        probe = probe_frame(buf.data(), have);
        if (probe.status != FrameStatus::NeedMore) break;
        if (!wait_fd(fd, POLLIN, stopFd, remaining_ms(deadline))) {
            failure = fmt::format("incomplete request after {} ms", kRequestTimeoutMs);
            break;
        }
        // Reads only into the free tail of buf.
        const ssize_t k = recv(fd, buf.data() + have, buf.size() - have, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            failure = k == 0 ? "peer closed before a whole request" : "receive failed";
            break;
        }
        have += size_t(k);
    }
    // Built from whatever arrived, so a failed request is still logged with its command name and
    // raw bytes.
    const std::string head = fmt::format("{} {} {}", now_text(), who, command_name(buf.data(), have));
    // A malformed frame ends the loop without setting a failure, so its text is set here.
    if (probe.status == FrameStatus::Malformed) failure = "malformed request (text length out of range)";
    if (!failure.empty()) {
        log_line(log, fmt::format("{} [{}] {}", head, hex(buf.data(), have), failure));
        // There is no reply in flight here, so the socket closes without finish.
        close(fd);
        return;
    }

    // Only the first probe.length bytes make up the request; any bytes after them are ignored.
    const Request req = parse_request(buf.data(), probe.length);
    const Response res = sim.handle(req);
    const std::string line = fmt::format("{} [{}] ", head, hex(req.frame.data(), req.frame.size()));
    switch (res.action) {
    case Response::Silent: {
        log_line(log, line + res.outcome);
        // Hold the connection open until the client gives up.
        const auto until = SteadyClock::now() + std::chrono::milliseconds(kSilentHoldMs);
        uint8_t sink[512];
        // Silence lasts until the client closes, an error, a stop, or kSilentHoldMs.
        while (wait_fd(fd, POLLIN, stopFd, remaining_ms(until)))
            if (recv(fd, sink, sizeof sink, 0) <= 0) break;
        close(fd);
        return;
    }
    case Response::Close:
        log_line(log, line + res.outcome);
        finish(fd, stopFd);
        return;
    case Response::Reply:
        break;
    }
    std::string why;
    bool ok = true;
    // Each piece waits for its delay, then sends its slice of res.bytes. The first failure skips
    // the rest, and its reason goes into the log line.
    for (const Piece& p : pace_pieces(res.pieces, rate)) {
        if (!pause_ms(p.delayMs, fd, stopFd, &why)) {
            ok = false;
            break;
        }
        if (!send_all(fd, res.bytes.data() + p.offset, p.length, stopFd, &why)) {
            ok = false;
            break;
        }
    }
    log_line(log, line + res.outcome + (ok ? "" : "; not sent whole: " + why));
    finish(fd, stopFd);
}

// One per client thread. The thread sets done as its last step, so the accept loop can join it
// without blocking.
struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
};

} // namespace

bool parse_listen(const std::string& text, ListenAddress* out) {
    const size_t colon = text.rfind(':');
    // The colon + 6 test rejects ports longer than five characters, and the digit check after it
    // leaves stol nothing it could throw on.
    if (colon == std::string::npos || colon + 1 >= text.size() || colon + 6 < text.size()) return false;
    const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos) return false;
    const long p = std::stol(port);
    if (p > 65535) return false;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    out->addr = a.s_addr;
    out->port = uint16_t(p);
    return true;
}

int serve(Simulator& sim, const FaultMode& fault, int64_t rate, const ListenAddress& where, int stopFd,
          std::FILE* log) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = where.addr;
    addr.sin_port = htons(where.port);

    if (fault.kind == FaultKind::Refuse) {
        // Nothing listens, so every connection attempt is refused.
        log_line(log, fmt::format("radiometer-sim not listening on {} (fault refuse)", endpoint(addr)));
        // Blocks until stopFd is readable; errors and interrupts only poll again.
        pollfd stop{stopFd, POLLIN, 0};
        while (poll(&stop, 1, -1) <= 0) {
        }
        log_line(log, "radiometer-sim stopped");
        return 0;
    }

    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        std::fprintf(stderr, "radiometer-sim: socket: %s\n", std::strerror(errno));
        return 1;
    }
    const int one = 1;
    // SO_REUSEADDR lets a restarted simulator bind the port again while old connections sit in
    // TIME_WAIT.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 16) != 0) {
        std::fprintf(stderr, "radiometer-sim: cannot listen on %s: %s\n", endpoint(addr).c_str(),
                     std::strerror(errno));
        close(lfd);
        return 1;
    }
    socklen_t len = sizeof addr;
    // Reads back the bound address, so a requested port 0 is logged as the port the system chose.
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string pacing = rate > 0 ? fmt::format(", rate {} B/s", rate) : "";
    log_line(log, fmt::format("radiometer-sim listening on {} (fault {}{})", endpoint(addr), fault_name(fault),
                              pacing));

    std::list<std::unique_ptr<Connection>> conns;
    // reap(false) joins only threads that have set done, so it never blocks. reap(true) joins all
    // of them and relies on stopFd to end their waits.
    auto reap = [&conns](bool all) {
        for (auto it = conns.begin(); it != conns.end();) {
            if (all || (*it)->done) {
                (*it)->thread.join();
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    };
    pollfd p[2] = {{lfd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        // The one-second time-out lets finished threads be reaped even while no client arrives.
        const int r = poll(p, 2, 1000);
        // A poll error other than an interrupt ends serving just as a stop does.
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents & POLLIN) break;
        reap(false);
        if (r <= 0 || !(p[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        const int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // At kMaxConnections live threads, a new client is closed at once and logged as busy. The
        // reap above frees room as threads finish.
        if (conns.size() >= size_t(kMaxConnections)) {
            log_line(log, fmt::format("{} {} - [] busy: connection closed", now_text(), endpoint(peer)));
            close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        Connection* raw = c.get();
        // fd, peer and the rest are captured by value. raw stays valid because the Connection is
        // owned by unique_ptr and leaves the list only after its join.
        c->thread = std::thread([&sim, rate, fd, peer, stopFd, log, raw] {
            serve_connection(sim, rate, fd, peer, stopFd, log);
            raw->done = true;
        });
        conns.push_back(std::move(c));
    }
    // Closing the listener first turns new clients away while the remaining threads are joined.
    close(lfd);
    reap(true);
    log_line(log, "radiometer-sim stopped");
    return 0;
}

} // namespace rdc::sim
