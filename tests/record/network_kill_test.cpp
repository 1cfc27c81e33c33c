// The network writer killed (SIGKILL) at random moments: every published
// file still opens and holds whole rows in order, the next writer goes on
// without finding anything damaged, and a killed rebuild-mode writer
// leaves the files as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "record/cf_test_support.h"
#include "core/record/network_writer.h"
#include "record/network_test_support.h"

namespace rdc::test {
namespace {

const std::string kFile = network_name("1C01");

int32_t time_of(int64_t k) { return int32_t(99705600 + k); }

// Rows 0..n-1 hold times time_of(k) and a first brightness temperature k;
// returns n (0: no file).
size_t check_rows(const TempDir& dir, int round) {
    const std::string path = dir / kFile;
    if (!file_exists(path)) return 0;
    NcRead f(path);
    EXPECT_TRUE(f.ok()) << "round " << round << ": " << kFile << " does not open";
    if (!f.ok()) return 0;
    const std::vector<double> times = f.values("time");
    const std::vector<double> tb = f.values("tb");
    const size_t n = times.size();
    const size_t per = n ? tb.size() / n : 0;
    for (size_t k = 0; k < n; ++k) {
        EXPECT_EQ(times[k], double(time_of(int64_t(k)) + kUnix2001)) << "row " << k;
        EXPECT_EQ(tb[k * per], double(k)) << "row " << k;
    }
    return n;
}

[[noreturn]] void write_until_killed(const TempDir& dir, bool keepOpen, int from) {
    rec::NetworkWriter w(dir.path(), test_station(), test_attributes(), network_options(keepOpen));
    for (int k = from; k < from + 100000; ++k) w.append(model_of(lev1_reply(lev1_at(time_of(k), float(k)))));
    ::_exit(0);
}

void kill_after(pid_t pid, int delayUs) {
    ::usleep(useconds_t(delayUs));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
}

TEST(NetworkWriterKill, FilesOpenAfterEveryKill) {
    TempDir dir;
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> delay(1000, 150000);
    size_t rows = 0;
    int stalled = 0;
    // At least 30 kills; more on a slow machine until the file holds
    // enough rows to tell, within a bound.
    for (int round = 0; round < 200 && (round < 30 || rows <= 30); ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) write_until_killed(dir, false, int(rows));
        kill_after(pid, delay(rng) + 20000 * stalled);
        const size_t n = check_rows(dir, round);
        EXPECT_GE(n, rows) << "round " << round << ": rows lost";
        stalled = n > rows ? 0 : std::min(stalled + 1, 50);
        rows = n;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(rows, 30u) << "the writer got too little done to tell";

    rec::NetworkWriter w(dir.path(), test_station(), test_attributes(), network_options(false));
    const rec::CfResult r = w.append(model_of(lev1_reply(lev1_at(time_of(int64_t(rows)), float(rows)))));
    EXPECT_EQ(r.outcome, rec::CfResult::Written) << r.error;
    EXPECT_TRUE(r.damaged.empty()) << r.error;
    w.finish();
    EXPECT_EQ(check_rows(dir, -1), rows + 1);
    for (const std::string& name : listing(dir.path())) EXPECT_NE(name[0], '.') << name << " left behind";
}

TEST(NetworkWriterKill, AKilledRebuildLeavesTheFileAsItWas) {
    TempDir dir;
    {
        rec::NetworkWriter w(dir.path(), test_station(), test_attributes(), network_options(false));
        for (int k = 0; k < 5; ++k) w.append(model_of(lev1_reply(lev1_at(time_of(k), float(k)))));
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> delay(500, 60000);
    for (int round = 0; round < 10; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) write_until_killed(dir, true, 5);
        kill_after(pid, delay(rng));
        EXPECT_EQ(check_rows(dir, round), 5u);
    }
    {
        rec::NetworkWriter w(dir.path(), test_station(), test_attributes(), network_options(true));
        for (int k = 0; k < 12; ++k) w.append(model_of(lev1_reply(lev1_at(time_of(k), float(k)))));
        EXPECT_EQ(check_rows(dir, -1), 5u) << "published on finish, not before";
        EXPECT_EQ(w.finish().outcome, rec::CfResult::Written);
    }
    EXPECT_EQ(check_rows(dir, -1), 12u);
    for (const std::string& name : listing(dir.path())) EXPECT_NE(name[0], '.') << name << " left behind";
}

}  // namespace
}  // namespace rdc::test
