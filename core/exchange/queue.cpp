#include "core/exchange/queue.h"

namespace rdc {

bool CommandQueue::Queue_Command(uint8_t code, bool* wake) {
    const int32_t write = QueueWrite.load();
    bool pending = false;
    for (int32_t i = QueueRead.load(); i < write && !pending; ++i) pending = CommandQueue_[i % kSlots].load() == code;
    if (!pending) {
        CommandQueue_[write % kSlots].store(code);
        QueueWrite.store(write + 1);
    }
    // A pending code with an idle worker was left at the head (no socket
    // could be made): pressing again must set it going, not be swallowed.
    bool idle = true;
    *wake = WorkerIdle.compare_exchange_strong(idle, false);
    return !pending;
}

bool CommandQueue::finish_cycle() {
    if (!empty()) return true;
    WorkerIdle.store(true);
    // A code queued between the test above and the store saw a busy worker
    // and did not wake it; take the work back unless that code's
    // Queue_Command already claimed the wake-up.
    if (!empty()) {
        bool idle = true;
        if (WorkerIdle.compare_exchange_strong(idle, false)) return true;
    }
    return false;
}

}  // namespace rdc
