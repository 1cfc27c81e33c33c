#pragma once
// For tests that build interfaces inside their private network namespace: a
// process parked in a namespace of its own holds the far end of veth pairs,
// so that only the near end counts as an adapter here.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace rdc::test {

// Runs a shell command quietly; its exit status, or -1.
inline int shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Until the kernel reports the link's operational state as up (bounded).
inline bool wait_link_up(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
        if (shell("ip -o link show dev " + name + " | grep -q 'state UP'") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class PeerNamespace {
public:
    PeerNamespace() {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(120);  // never outlive a broken test
            ::close(ready[0]);
            ::close(release[1]);
            const char ok = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 'n';
        if (::read(ready[0], &ok, 1) != 1 || ok != 'y') pid_ = -1;
        ::close(ready[0]);
    }
    // The namespace, and the far ends in it, go with the process.
    ~PeerNamespace() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    bool ok() const { return pid_ > 0; }
    std::string pid() const { return std::to_string(pid_); }
    // A command inside the namespace; its exit status.
    int run(const std::string& command) const { return shell("nsenter -t " + pid() + " -n " + command); }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace rdc::test
