// rdc-slow-peer: the far end of an emulated slow link. It moves itself into
// a network namespace of its own before it listens, so it can be reached
// only through the veth pair a test or benchmark joins to that namespace
// (and shapes there). Each connection gets the same reply to its request,
// whole or only its first bytes followed by a silence with the connection
// left open. Bounded in time: it ends itself after --life-s seconds.
//
// rdc-slow-peer --port N (--reply FILE | --blb FREQUENCIES)
//               [--first BYTES] [--hold-ms MS] [--life-s S]
// Once listening it writes "<pid> <reply bytes>" as its first line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/level_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

int fail(const char* what) {
    std::fprintf(stderr, "rdc-slow-peer: %s\n", what);
    return 1;
}

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The request: its first bytes within 5 s, then whatever follows without a
// 50 ms pause. Empty when the client sent nothing or went away.
std::vector<uint8_t> read_request(int c) {
    std::vector<uint8_t> req;
    uint8_t buf[4096];
    for (;;) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, req.empty() ? 5000 : 50) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.insert(req.end(), buf, buf + n);
        if (req.size() > 65536) break;
    }
    return req;
}

bool send_all(int c, const uint8_t* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        const ssize_t r = ::send(c, data + sent, n - sent, MSG_NOSIGNAL);
        if (r <= 0) return false;
        sent += size_t(r);
    }
    return true;
}

// Keeps the connection open and silent for ms, or until the client leaves.
void hold(int c, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[4096];
    while (ms_left(deadline) > 0) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) continue;
        if (::recv(c, buf, sizeof buf, 0) <= 0) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0, blb = 0, holdMs = 0, lifeS = 600;
    long first = -1;
    std::string replyFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--port")
            port = std::atoi(v.c_str());
        else if (a == "--reply")
            replyFile = v;
        else if (a == "--blb")
            blb = std::atoi(v.c_str());
        else if (a == "--first")
            first = std::atol(v.c_str());
        else if (a == "--hold-ms")
            holdMs = std::atoi(v.c_str());
        else if (a == "--life-s")
            lifeS = std::atoi(v.c_str());
        else
            return fail(("unknown option " + a).c_str());
    }
    if (argc % 2 == 0) return fail("options come in pairs");
    if (port <= 0 || port > 65535) return fail("--port needs a port number");

    std::vector<uint8_t> reply;
    if (!replyFile.empty()) {
        std::ifstream f(replyFile, std::ios::binary);
        if (!f) return fail("cannot read the --reply file");
        reply.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } else if (blb > 0) {
        reply = rdc::test::big_blb_reply(blb);
    } else {
        return fail("--reply FILE or --blb N needed");
    }
    const size_t count = first < 0 ? reply.size() : std::min(size_t(first), reply.size());

    // Never listen on a namespace someone else uses.
    if (::unshare(CLONE_NEWNET) != 0) return fail("cannot make a network namespace (root needed)");
    ::alarm(unsigned(lifeS));

    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(uint16_t(port));
    if (::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(l, 4) != 0)
        return fail("cannot listen");
    std::printf("%d %zu\n", int(::getpid()), reply.size());
    std::fflush(stdout);

    for (;;) {
        const int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const auto start = Clock::now();
        const std::vector<uint8_t> req = read_request(c);
        bool sent = false;
        if (!req.empty()) {
            sent = send_all(c, reply.data(), count);
            if (sent && count < reply.size() && holdMs > 0) hold(c, holdMs);
        }
        ::close(c);
        std::printf("request of %zu bytes: %s %zu bytes in %lld ms\n",
                    req.size(),
                    sent ? "sent" : "failed to send",
                    count,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        std::fflush(stdout);
    }
}
