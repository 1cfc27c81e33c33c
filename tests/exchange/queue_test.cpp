/*
 * Checks the command queue that passes button commands to one worker thread, and the list of
 * commands that failed and are to be repeated. Queue_Command refuses a code that is already
 * pending and sets its wake flag only when the worker is idle, so the caller signals the worker at
 * most once per idle spell. The worker takes entries with head and remove_head, then calls
 * finish_cycle, which returns false and marks the worker idle once the queue is empty. go_idle
 * leaves the head in place after a failed send. The last test races a producer against a worker
 * loop built on an auto-reset event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/protocol/commands.h"
#include "core/exchange/queue.h"
#include "core/exchange/repeat.h"
#include "platform/event.h"

namespace rdc {
namespace {

TEST(CommandQueue, PendingCodeIsRefusedAndOrderKept) {
    CommandQueue q;
    bool wake = false;
    // The first command finds the worker idle, so wake asks the caller to signal it.
    EXPECT_TRUE(q.Queue_Command(SEND_LEV1_DATA, &wake));
    EXPECT_TRUE(wake) << "an idle worker is woken";
    EXPECT_TRUE(q.Queue_Command(SEND_HKD_DATA, &wake));
    EXPECT_FALSE(wake) << "a busy worker finds the entry itself";
    // Returns false for a code still in the queue, so one button pressed twice sends one command.
    EXPECT_FALSE(q.Queue_Command(SEND_LEV1_DATA, &wake)) << "already pending";
    EXPECT_EQ(q.head(), SEND_LEV1_DATA);
    q.remove_head();
    // remove_head makes the code free to queue again, and it goes behind the entry already
    // waiting.
    EXPECT_TRUE(q.Queue_Command(SEND_LEV1_DATA, &wake)) << "queued again once carried out";
    EXPECT_EQ(q.head(), SEND_HKD_DATA);
    q.remove_head();
    EXPECT_EQ(q.head(), SEND_LEV1_DATA);
    q.remove_head();
    EXPECT_TRUE(q.empty());
    // finish_cycle on an empty queue returns false and leaves the worker idle, which the next line
    // checks.
    EXPECT_FALSE(q.finish_cycle());
    EXPECT_TRUE(q.worker_idle());
}

TEST(CommandQueue, RingWrapsOverManyCommands) {
    CommandQueue q;
    bool wake;
    for (int i = 0; i < 1000; ++i) {
        // Cycles through 15 consecutive codes; each is removed before the next is queued, so none
        // is ever refused as pending.
        const uint8_t code = uint8_t(SEND_LEV1_DATA + i % 15);
        ASSERT_TRUE(q.Queue_Command(code, &wake));
        ASSERT_EQ(q.head(), code);
        q.remove_head();
    }
    // read_index counts every removal and is not reduced to a ring slot: 1000 removals give 1000.
    EXPECT_EQ(q.read_index(), 1000);
}

TEST(CommandQueue, SocketFailureLeavesTheHeadUntilTheNextPress) {
    CommandQueue q;
    bool wake;
    q.Queue_Command(SEND_LEV1_DATA, &wake);
    // go_idle marks the worker idle but keeps the failed command at the head.
    q.go_idle();
    EXPECT_FALSE(q.Queue_Command(SEND_LEV1_DATA, &wake)) << "still pending, not queued twice";
    // The refused code still reports wake, because the worker went idle with work left.
    EXPECT_TRUE(wake) << "the same button again sets the idle worker going";
    EXPECT_FALSE(q.Queue_Command(SEND_LEV1_DATA, &wake));
    EXPECT_FALSE(wake) << "the worker is busy now";
    EXPECT_TRUE(q.Queue_Command(SEND_HKD_DATA, &wake));
    EXPECT_EQ(q.head(), SEND_LEV1_DATA);
    q.go_idle();
    EXPECT_TRUE(q.Queue_Command(SEND_MET_DATA, &wake));
    EXPECT_TRUE(wake) << "another button does too";
}

TEST(RepeatList, EachFailedCommandOnceInTheOrderItFailed) {
    struct Step {
        char op;  // 'a' add (failed), 'd' drop (went through)
        uint8_t code;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<uint8_t> repeated;
    } cases[] = {
        {"A fails, B goes through", {{'a', SEND_LEV1_DATA}, {'d', SEND_LEV2_DATA}}, {SEND_LEV1_DATA}},
        {"A and B fail", {{'a', DS_START_MEAS}, {'a', DS_RUN_CAL}}, {DS_START_MEAS, DS_RUN_CAL}},
        {"A fails twice", {{'a', DS_RUN_CAL}, {'a', DS_RUN_CAL}}, {DS_RUN_CAL}},
        {"A fails, then goes through", {{'a', DS_START_MEAS}, {'d', DS_START_MEAS}}, {}},
        {"nothing failed", {{'d', SEND_HKD_DATA}}, {}},
    };
    for (const Case& c : cases) {
        RepeatList r;
        // A drop takes a code back off the list once its command gets through.
        for (const Step& s : c.steps) s.op == 'a' ? r.add(s.code) : r.drop(s.code);
        // take returns each added code once, in the order of its first add.
        EXPECT_EQ(r.take(), c.repeated) << c.what;
        EXPECT_TRUE(r.take().empty()) << c.what << ": taken once";
    }
}

// A worker loop shaped like the real one races a producer that queues while
// the worker decides the queue is empty. Every command must be carried out;
// a lost wake-up leaves the worker waiting with work pending.
TEST(CommandQueue, NoLostWakeUp) {
    CommandQueue q;
    plat::AutoResetEvent event;
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // wait returns false after close, which ends the loop; stop covers a wake-up that arrives
        // during shutdown.
        while (event.wait() && !stop.load()) {
            bool more = true;
            while (more) {
                if (q.empty()) {
                    // If the producer queues between the empty check and this call, finish_cycle
                    // must return true, or the producer must have been told to wake the worker.
                    more = q.finish_cycle();
                    continue;
                }
                q.remove_head();
                done.fetch_add(1);
                more = q.finish_cycle();
            }
        }
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const int rounds = 20000;
    bool stuck = false;
    for (int i = 0; i < rounds && !stuck; ++i) {
        bool wake = false;
        ASSERT_TRUE(q.Queue_Command(uint8_t(SEND_LEV1_DATA + i % 15), &wake));
        // The event is signalled only when wake is set. A lost wake-up is a busy answer to the
        // producer while the worker goes idle.
        if (wake) event.signal();
        // Wait until carried out; a lost wake-up shows as no progress.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Round i is carried out once done exceeds i.
        while (done.load() <= i) {
            if (std::chrono::steady_clock::now() > until || std::chrono::steady_clock::now() > give_up) {
                stuck = true;
                break;
            }
            // Yields only every third round, to vary the timing of the race.
            if (i % 3 == 0) std::this_thread::yield();
        }
    }
    stop.store(true);
    // close releases a worker blocked in wait, so join returns.
    event.close();
    worker.join();
    EXPECT_FALSE(stuck) << "command " << done.load() << " was never carried out";
    EXPECT_EQ(done.load(), rounds);
}

}  // namespace
}  // namespace rdc
