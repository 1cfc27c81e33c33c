// The service's log: standard output and standard error into one file per
// UTC day under the output directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "record/day_log.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr int64_t kDay = 86400000;
constexpr int64_t k20261212 = 1797033600000;  // 2026-12-12T00:00:00Z

TEST(DayLog, NamedByTheUtcDay) {
    EXPECT_EQ(rec::day_log_path("out", k20261212), "out/log/radiometer-record-20261212.log");
    EXPECT_EQ(rec::day_log_path("out", k20261212 + kDay - 1), "out/log/radiometer-record-20261212.log");
    EXPECT_EQ(rec::day_log_path("out", k20261212 + kDay), "out/log/radiometer-record-20261213.log");
}

// In a child process, whose standard streams may be taken.
TEST(DayLog, BothStreamsGoToTheDaysFileAndMoveOnAtMidnight) {
    TempDir dir;
    const std::string out = dir.path() + "out";
    EXPECT_EXIT(
        {
            rec::DayLog log;
            std::string why;
            if (!log.follow(out, k20261212 + kDay - 1000, &why)) std::exit(3);
            std::printf("tick 1\n");
            std::fprintf(stderr, "error 1\n");
            if (!log.follow(out, k20261212 + kDay - 1, &why)) std::exit(4);
            std::printf("tick 2\n");
            if (!log.follow(out, k20261212 + kDay, &why)) std::exit(5);
            std::printf("tick 3\n");
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(text_of(out + "/log/radiometer-record-20261212.log"), "tick 1\nerror 1\ntick 2\n");
    EXPECT_EQ(text_of(out + "/log/radiometer-record-20261213.log"), "tick 3\n");
}

TEST(DayLog, AFolderThatCannotBeMadeIsSaid) {
    TempDir dir;
    const std::string file = dir.path() + "plain";
    std::ofstream(file) << "x";
    rec::DayLog log;
    std::string why;
    EXPECT_FALSE(log.follow(file, k20261212, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(log.path(), "");
}

} // namespace
} // namespace rdc::test
