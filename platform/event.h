#pragma once
// Auto-reset event: one signal releases one wait. close() releases every
// wait for good, so a closing program never leaves the worker blocked.
#include <condition_variable>
#include <mutex>

namespace rdc::plat {

class AutoResetEvent {
public:
    void signal();
    // Blocks until signalled (true) or closed (false).
    bool wait();
    void close();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
    bool closed_ = false;
};

}  // namespace rdc::plat
