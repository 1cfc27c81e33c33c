// The console handler of a Windows program: Ctrl+C asks for a stop and lets
// the program go on; closing the console, logoff and shutdown, after which
// Windows ends the process as the handler returns, hold the handler until
// the program says every file is closed (bounded). Called directly, since a
// test cannot make Windows send the events.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/stop_signal.h"
#include "platform/windows/console_stop.h"

namespace rdc::test {
namespace {

using namespace std::chrono;
using plat::win::on_console_event;

// The handler run on a thread of its own, as Windows runs it.
std::future<BOOL> send(DWORD event) {
    return std::async(std::launch::async, [event] { return on_console_event(event); });
}

TEST(ConsoleStop, EachEventStopsAndWaitsOnlyWhereWindowsEndsTheProcess) {
    const struct {
        const char* name;
        DWORD event;
        bool service;
        bool stops;
        bool waits;  // for stop_finished()
    } cases[] = {
        {"Ctrl+C", CTRL_C_EVENT, false, true, false},
        {"Ctrl+Break", CTRL_BREAK_EVENT, false, true, false},
        {"close", CTRL_CLOSE_EVENT, false, true, true},
        {"shutdown", CTRL_SHUTDOWN_EVENT, false, true, true},
        {"shutdown, service", CTRL_SHUTDOWN_EVENT, true, true, true},
        {"logoff", CTRL_LOGOFF_EVENT, false, true, true},
        {"logoff, service", CTRL_LOGOFF_EVENT, true, false, false},
    };
    for (const auto& c : cases) {
        plat::win::reset_for_test(20000);
        plat::win::set_service_mode(c.service);
        plat::Canceller cancel;
        plat::stop_on_signals(cancel);
        std::future<BOOL> handled = send(c.event);
        if (c.waits) {
            // The stop is asked for at once; the handler stays until the
            // main loop has closed its files.
            for (int i = 0; i < 200 && !plat::stop_requested(); ++i) std::this_thread::sleep_for(milliseconds(5));
            EXPECT_EQ(handled.wait_for(milliseconds(400)), std::future_status::timeout) << c.name;
            plat::stop_finished();
        }
        ASSERT_EQ(handled.wait_for(seconds(5)), std::future_status::ready) << c.name;
        EXPECT_TRUE(handled.get()) << c.name;
        EXPECT_EQ(plat::stop_requested(), c.stops) << c.name;
        EXPECT_EQ(cancel.cancelled(), c.stops) << c.name;
    }
    plat::win::reset_for_test(20000);
}

TEST(ConsoleStop, TheWaitIsBounded) {
    plat::win::reset_for_test(300);
    plat::Canceller cancel;
    plat::stop_on_signals(cancel);
    const auto t0 = steady_clock::now();
    std::future<BOOL> handled = send(CTRL_CLOSE_EVENT);
    ASSERT_EQ(handled.wait_for(seconds(5)), std::future_status::ready);
    EXPECT_TRUE(handled.get());
    EXPECT_GE(steady_clock::now() - t0, milliseconds(250));
    plat::win::reset_for_test(20000);
}

}  // namespace
}  // namespace rdc::test
