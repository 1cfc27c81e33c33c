#pragma once
// Child processes for end-to-end tests: a server kept running in the
// background, and commands run to completion with their output captured.
// Every wait is bounded; a child that overstays is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rdc::test {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed
    std::string out, err;
};

inline pid_t spawn(const std::vector<std::string>& args, int* outFd, int* errFd) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    *outFd = out[0];
    *errFd = err[0];
    return pid;
}

// Runs a command to its end (killed after timeoutMs).
inline RunResult run(const std::vector<std::string>& args, int timeoutMs = 20000) {
    RunResult r;
    int outFd = -1, errFd = -1;
    const pid_t pid = spawn(args, &outFd, &errFd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    char buf[4096];
    while (outOpen || errOpen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        if (::poll(p, 2, int(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!p[i].revents) continue;
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? r.out : r.err).append(buf, size_t(n));
        }
    }
    ::close(outFd);
    ::close(errFd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A server process, stopped with SIGTERM when the object goes.
class Server {
public:
    // Starts the command and waits (bounded) for its first line of output.
    explicit Server(const std::vector<std::string>& args, int readyMs = 5000) {
        pid_ = spawn(args, &out_, &err_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyMs);
        char c;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') {
                ready_ = true;
                break;
            }
            first_ += c;
        }
        // Keep reading its log so that a full pipe never stalls it.
        drain_ = std::thread([fd = out_] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {}
        });
    }
    ~Server() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(20000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        drain_.join();
        ::close(out_);
        ::close(err_);
    }
    bool ready() const { return ready_; }
    const std::string& first_line() const { return first_; }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool ready_ = false;
    std::string first_;
    std::thread drain_;
};

}  // namespace rdc::test
