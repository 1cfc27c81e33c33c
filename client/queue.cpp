#include "client/queue.h"

namespace rdc {

bool CommandQueue::Queue_Command(uint8_t code, bool* wake) {
    *wake = false;
    const int32_t write = QueueWrite.load();
    for (int32_t i = QueueRead.load(); i < write; ++i)
        if (CommandQueue_[i % kSlots].load() == code) return false;
    CommandQueue_[write % kSlots].store(code);
    QueueWrite.store(write + 1);
    bool idle = true;
    if (WorkerIdle.compare_exchange_strong(idle, false)) *wake = true;
    return true;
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

} // namespace rdc
