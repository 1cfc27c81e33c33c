// The service's log: standard output and standard error into one file per
// UTC day under the output directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "record/day_log.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

// The file's text with the line ends of Unix: on Windows the log is written
// in text mode, with CR LF, as Notepad wants it.
std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    return t;
}

constexpr int64_t kDay = 86400000;
constexpr int64_t k20261212 = 1797033600000;  // 2026-12-12T00:00:00Z

TEST(DayLog, NamedByTheUtcDay) {
    EXPECT_EQ(rec::day_log_path("out", k20261212), "out/log/radiometer-record-20261212.log");
    EXPECT_EQ(rec::day_log_path("out", k20261212 + kDay - 1), "out/log/radiometer-record-20261212.log");
    EXPECT_EQ(rec::day_log_path("out", k20261212 + kDay), "out/log/radiometer-record-20261213.log");
}

// In a child process, whose standard streams may be taken. On Windows the
// child runs the test anew, so the folder's name is fixed, not a TempDir's.
TEST(DayLog, BothStreamsGoToTheDaysFileAndMoveOnAtMidnight) {
    namespace fs = std::filesystem;
    const std::string out = (fs::temp_directory_path() / "rdc-day-log-test").string();
    std::error_code ec;
    fs::remove_all(out, ec);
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
    fs::remove_all(out, ec);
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
