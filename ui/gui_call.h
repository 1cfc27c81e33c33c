#pragma once
// Runs a routine on the GUI thread and blocks the calling worker until it has
// run. Once shut (on the GUI thread, when the window closes) nothing more
// runs: waiting callers return false at once and routines still queued are
// dropped, so a closing window never deadlocks with its worker.
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace rdc {

class GuiCall {
public:
    explicit GuiCall(QObject* guiObject) : target_(guiObject), shared_(std::make_shared<Shared>()) {}

    // Worker thread. True when fn ran; false when the window is closing.
    bool run(std::function<void()> fn) {
        auto call = std::make_shared<Call>();
        call->fn = std::move(fn);
        auto shared = shared_;
        {
            std::lock_guard<std::mutex> lock(shared->m);
            if (shared->shut) return false;
        }
        QMetaObject::invokeMethod(
            target_.data(),
            [shared, call] {
                {
                    std::lock_guard<std::mutex> lock(shared->m);
                    if (shared->shut) return;
                }
                ++shared->depth;
                call->fn();
                --shared->depth;
                {
                    std::lock_guard<std::mutex> lock(shared->m);
                    call->done = true;
                }
                shared->cv.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(shared->m);
        shared->cv.wait(lock, [&] { return call->done || shared->shut; });
        return call->done;
    }

    // GUI thread.
    void shut() {
        {
            std::lock_guard<std::mutex> lock(shared_->m);
            shared_->shut = true;
        }
        shared_->cv.notify_all();
    }

    // GUI thread: whether a worker routine is running right now (the window
    // may be closed from inside one).
    bool in_call() const { return shared_->depth > 0; }

    bool is_shut() const {
        std::lock_guard<std::mutex> lock(shared_->m);
        return shared_->shut;
    }

private:
    struct Shared {
        mutable std::mutex m;
        std::condition_variable cv;
        bool shut = false;
        int depth = 0;  // GUI thread only
    };
    struct Call {
        std::function<void()> fn;
        bool done = false;
    };
    QPointer<QObject> target_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace rdc
