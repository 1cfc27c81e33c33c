#pragma once
// The command queue: a ring of one-byte codes filled by the GUI thread and
// emptied by the worker. A code already pending is refused, so at most one
// entry per command is ever waiting.
#include <atomic>
#include <cstdint>

namespace rdc {

class CommandQueue {
public:
    static constexpr int kSlots = 100;

    // GUI thread. Returns true when the code was added (false: it was
    // already pending); *wake is set when the idle worker must be woken (the
    // caller signals its event).
    bool Queue_Command(uint8_t code, bool* wake);

    // Worker thread.
    bool empty() const { return QueueRead.load() >= QueueWrite.load(); }
    uint8_t head() const { return CommandQueue_[QueueRead.load() % kSlots].load(); }
    void remove_head() { QueueRead.fetch_add(1); }
    // End of an exchange: true when more work is pending and the worker must
    // go on at once; false when it has gone idle. A code queued while this
    // runs is never left waiting: either it is seen here, or its
    // Queue_Command finds the worker idle and wakes it.
    bool finish_cycle();
    // The worker gives up for now without finishing the head (no socket):
    // the head stays and is carried out when the next press, of this or any
    // other code, wakes the worker.
    void go_idle() { WorkerIdle.store(true); }

    bool worker_idle() const { return WorkerIdle.load(); }
    int32_t read_index() const { return QueueRead.load(); }
    int32_t write_index() const { return QueueWrite.load(); }

private:
    std::atomic<uint8_t> CommandQueue_[kSlots] = {};
    std::atomic<int32_t> QueueRead{0};
    std::atomic<int32_t> QueueWrite{0};
    std::atomic<bool> WorkerIdle{true};
};

}  // namespace rdc
