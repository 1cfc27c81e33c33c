#pragma once
// A scripted server on 127.0.0.1 for transport tests: records each request
// frame and answers it as the test's plan says. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/commands.h"

namespace rdc::test {

using Bytes = std::vector<uint8_t>;

struct PeerPlan {
    std::vector<Bytes> pieces;  // sent in order, gapMs apart
    int delayMs = 0;            // before the first piece
    int gapMs = 0;
    bool silent = false;        // keep the connection open, never answer
    bool reset = false;         // end with a reset instead of a close
};

// The plan most tests want: the request's own code and "done", at once.
inline PeerPlan done_reply(const Bytes& request) {
    PeerPlan p;
    p.pieces = {{request.empty() ? uint8_t(0) : request[0], kResultDone}};
    return p;
}

class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<PeerPlan(const Bytes& request)> plan) : plan_(std::move(plan)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listen_, 16);
        socklen_t len = sizeof sa;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(listen_);
        ::close(stop_);
    }
    uint16_t port() const { return port_; }
    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    int connections() const { return connections_.load(); }

private:
    // Waits for fd or the stop signal; false on stop or time-out.
    bool wait(int fd, short events, int ms) {
        pollfd p[2] = {{fd, events, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 2, ms) <= 0) return false;
        return p[1].revents == 0;
    }
    void serve() {
        for (int round = 0; round < 100000; ++round) {
            if (!wait(listen_, POLLIN, 100)) {
                pollfd s{stop_, POLLIN, 0};
                if (::poll(&s, 1, 0) > 0) return;
                continue;
            }
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            connections_.fetch_add(1);
            handle(c);
            ::close(c);
        }
    }
    void handle(int c) {
        Bytes req;
        uint8_t buf[4096];
        // The frame is complete once no byte has come for 50 ms.
        while (wait(c, POLLIN, req.empty() ? 2000 : 50)) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.insert(req.end(), buf, buf + n);
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            requests_.push_back(req);
        }
        const PeerPlan plan = plan_(req);
        if (plan.silent) {
            // Until the client gives up or the test ends.
            while (wait(c, POLLIN, 100) || !stopped()) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) return;
                if (stopped()) return;
            }
            return;
        }
        if (plan.delayMs && wait(c, 0, plan.delayMs)) {}
        for (size_t i = 0; i < plan.pieces.size(); ++i) {
            if (i && plan.gapMs) wait(c, 0, plan.gapMs);
            const Bytes& p = plan.pieces[i];
            size_t sent = 0;
            while (sent < p.size()) {
                const ssize_t n = ::send(c, p.data() + sent, p.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += size_t(n);
            }
        }
        if (plan.reset) {
            // Let the bytes reach the client before the reset overtakes them.
            wait(c, 0, 100);
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
    }
    bool stopped() {
        pollfd s{stop_, POLLIN, 0};
        return ::poll(&s, 1, 0) > 0;
    }

    std::function<PeerPlan(const Bytes&)> plan_;
    int listen_ = -1;
    int stop_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::vector<Bytes> requests_;
    std::atomic<int> connections_{0};
};

} // namespace rdc::test
