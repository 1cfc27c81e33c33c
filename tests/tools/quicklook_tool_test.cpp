// radiometer-quicklook on an archive written from the scripted day: the
// pictures, and the status of each way it can go wrong.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/day/day_data.h"
#include "core/record/archive.h"
#include "support/day_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuicklook = RDC_QUICKLOOK_TOOL;
constexpr int64_t kSampleEpochMs = 978307200000;

// DIR/raw/20261213.rdr of the scripted day, each reply received 2 s after
// its sample.
std::string write_scripted_archive(const std::string& dir) {
    int32_t start = 0;
    EXPECT_TRUE(day::day_start_of_name("20261213", &start));
    const ScriptedDay script{start};
    rec::ArchiveWriter archive(dir + "raw");
    for (size_t i = 0; i < script.seconds().size(); ++i) {
        for (const auto& [code, bytes] : script.replies(i)) {
            rec::ArchiveRecord r;
            r.receivedMs = (int64_t(start) + script.seconds()[i]) * 1000 + kSampleEpochMs + 2000;
            r.code = code;
            r.whole = true;
            r.bytes = bytes;
            std::string why;
            EXPECT_TRUE(archive.append(r, &why)) << why;
        }
    }
    return archive.path_of("20261213");
}

TEST(QuicklookTool, DrawsEveryPanelOfTheArchivedDay) {
    // As a service: no display, and no platform chosen for it.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    TempDir dir;
    const std::string file = write_scripted_archive(dir.path());
    const std::string out = dir / "pictures";
    const RunResult r = run({kQuicklook, "--archive", file, "--out", out}, 60000);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    const std::set<std::string> expected = {
        "20261213_temperature.png", "20261213_absolute_humidity.png", "20261213_relative_humidity.png",
        "20261213_liquid_water.png", "20261213_lwp_iwv.png", "20261213_tb.png", "20261213_housekeeping.png",
        "20261213_surface.png"};
    EXPECT_EQ(names, expected);
    for (const std::string& n : expected) {
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(out + "/" + n), "PNG")) << n;
        EXPECT_EQ(image.size(), QSize(1200, 500)) << n;
        EXPECT_NE(r.out.find(out + "/" + n + "\n"), std::string::npos) << r.out;
    }
}

TEST(QuicklookTool, RefusesWhatItCannotDoWithItsOwnStatus) {
    TempDir dir;
    const std::string file = write_scripted_archive(dir.path());
    fs::create_directories(dir / "raw2");
    std::ofstream(dir / "raw2/20261215.rdr");  // an archive of a day without values
    std::ofstream(dir / "notes.rdr") << "x";
    std::ofstream(dir / "taken") << "x";
    const struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard error
    } cases[] = {
        {{}, 1, "--archive FILE.rdr is needed"},
        {{"--archive", file}, 1, "--out DIR is needed"},
        {{"--archive", file, "--out"}, 1, "--out needs a value"},
        {{"--archive", file, "--out", dir / "q", "--colour"}, 1, "unknown argument --colour"},
        {{"--archive", dir / "notes.rdr", "--out", dir / "q"}, 1, "YYYYMMDD.rdr"},
        {{"--archive", file, "--nc", dir.path(), "--day", "20261213", "--out", dir / "q"}, 1, "not both"},
        {{"--nc", dir.path(), "--out", dir / "q"}, 1, "--nc and --day go together"},
        {{"--nc", dir.path(), "--day", "2026-12-13", "--out", dir / "q"}, 1, "YYYYMMDD"},
        {{"--nc", dir.path(), "--day", "20261213", "--out", dir / "q"}, 2, "not available yet"},
        {{"--archive", dir / "raw/20261201.rdr", "--out", dir / "q"}, 3, "20261201.rdr"},
        {{"--archive", dir / "raw2/20261215.rdr", "--out", dir / "q"}, 4, "no values of 20261215"},
        {{"--archive", file, "--out", dir / "taken/q"}, 5, "taken"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kQuicklook};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args, 60000);
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "q"));  // nothing made by a refusal

    const RunResult help = run({kQuicklook, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("exit status"), std::string::npos);
}

} // namespace
} // namespace rdc::test
