// The service's log: its lines into one file per UTC day under the output
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/record/day_log.h"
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

TEST(DayLog, LinesGoToTheDaysFileAndMoveOnAtMidnight) {
    TempDir dir;
    const std::string out = dir.path() + "out";
    rec::DayLog log;
    std::string why;
    ASSERT_TRUE(log.follow(out, k20261212 + kDay - 1000, &why)) << why;
    std::FILE* first = log.file();
    std::fprintf(first, "tick 1\n");
    ASSERT_TRUE(log.follow(out, k20261212 + kDay - 1, &why)) << why;
    EXPECT_EQ(log.file(), first);
    std::fprintf(log.file(), "error 1\n");
    // Unbuffered: there before the file is closed.
    EXPECT_EQ(text_of(out + "/log/radiometer-record-20261212.log"), "tick 1\nerror 1\n");
    ASSERT_TRUE(log.follow(out, k20261212 + kDay, &why)) << why;
    std::fprintf(log.file(), "tick 3\n");
    EXPECT_EQ(log.path(), out + "/log/radiometer-record-20261213.log");
    EXPECT_EQ(text_of(out + "/log/radiometer-record-20261213.log"), "tick 3\n");
    // A later start appends.
    rec::DayLog again;
    ASSERT_TRUE(again.follow(out, k20261212 + kDay + 5000, &why)) << why;
    std::fprintf(again.file(), "tick 4\n");
    EXPECT_EQ(text_of(out + "/log/radiometer-record-20261213.log"), "tick 3\ntick 4\n");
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
    EXPECT_EQ(log.file(), nullptr);
}

}  // namespace
}  // namespace rdc::test
