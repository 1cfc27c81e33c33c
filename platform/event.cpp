#include "platform/event.h"

namespace rdc::plat {

void AutoResetEvent::signal() {
    {
        std::lock_guard<std::mutex> lock(m_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return signalled_ || closed_; });
    if (closed_) return false;
    signalled_ = false;
    return true;
}

void AutoResetEvent::close() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

}  // namespace rdc::plat
