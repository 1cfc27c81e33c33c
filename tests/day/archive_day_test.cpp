// A day read back from the archive, or from the native NetCDF files, is
// the day the replies made live: in the archive including a sample
// received after midnight in the next day's file, and a torn record costs
// only itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/day/archive_day.h"
#include "core/day/nc_day.h"
#include "core/decode/model.h"
#include "core/record/archive.h"
#include "core/record/cf_writer.h"
#include "support/day_fixtures.h"
#include "support/temp_dir.h"

namespace rdc::day {
namespace {

constexpr int64_t kSampleEpochMs = 978307200000;

void expect_same(const DayData& a, const DayData& b) {
    for (int i = 0; i < int(ProfileId::Count); ++i) {
        EXPECT_EQ(a.profiles(ProfileId(i)).times, b.profiles(ProfileId(i)).times) << i;
        EXPECT_EQ(a.profiles(ProfileId(i)).cells, b.profiles(ProfileId(i)).cells) << i;
    }
    for (int i = 0; i < int(SeriesId::Count); ++i) {
        EXPECT_EQ(a.series(SeriesId(i)).times, b.series(SeriesId(i)).times) << i;
        EXPECT_EQ(a.series(SeriesId(i)).values, b.series(SeriesId(i)).values) << i;
    }
    EXPECT_EQ(a.brightness().cells, b.brightness().cells);
}

TEST(RecordedDay, ArchiveAndFilesGiveTheDayTheRepliesGaveLive) {
    test::TempDir dir;
    int32_t start = 0;
    ASSERT_TRUE(day_start_of_name("20261213", &start));
    const test::ScriptedDay script{start};
    rec::ArchiveWriter archive(dir.path());
    DayData live(start);
    const std::vector<int32_t> secs = script.seconds();
    for (size_t i = 0; i < secs.size(); ++i) {
        for (const auto& [code, bytes] : script.replies(i)) {
            rec::ArchiveRecord r;
            // The last sample is received after midnight: the next day's file.
            const int64_t delayMs = i + 1 == secs.size() ? 400000 : 2000;
            r.receivedMs = (int64_t(start) + secs[i]) * 1000 + kSampleEpochMs + delayMs;
            r.code = code;
            r.whole = true;
            r.bytes = bytes;
            std::string why;
            ASSERT_TRUE(archive.append(r, &why)) << why;
            DecodeContext ctx;
            ctx.textWanted = false;
            live.add(decode_model(code, bytes.data(), int32_t(bytes.size()), ctx));
        }
    }
    ASSERT_TRUE(std::filesystem::exists(archive.path_of("20261214")));
    // A torn record at the end of the day's file.
    std::ofstream(archive.path_of("20261213"), std::ios::binary | std::ios::app) << "RDRC\x01";

    DayData read(start);
    std::vector<std::string> notes;
    const ArchiveDayReport report = read_archive_day(dir.path(), read, [&](const std::string& n) { notes.push_back(n); });
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.damaged, 1);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(read.series(SeriesId::Lwp).times.size(), secs.size());
    expect_same(read, live);

    int32_t named = 0;
    EXPECT_TRUE(day_of_archive_file(archive.path_of("20261213"), &named));
    EXPECT_EQ(named, start);
    EXPECT_FALSE(day_of_archive_file(dir.path() + "notes.txt", &named));

    // The native files the recorder writes from the same replies.
    {
        rec::CfOptions rebuilding;  // as a rebuild writes them: kept open, fast
        rebuilding.keepOpen = true;
        rebuilding.syncToDisk = false;
        rec::CfWriter files(dir.path() + "nc", rec::CfAttributes{}, rebuilding);
        for (size_t i = 0; i < secs.size(); ++i)
            for (const auto& [code, bytes] : script.replies(i)) {
                DecodeContext ctx;
                ctx.textWanted = false;
                ASSERT_NE(files.append(decode_model(code, bytes.data(), int32_t(bytes.size()), ctx)).outcome,
                          rec::CfResult::Failed);
            }
        ASSERT_NE(files.finish().outcome, rec::CfResult::Failed);
    }
    DayData fromFiles(start);
    const NcDayReport nc = read_nc_day(dir.path() + "nc", fromFiles);
    ASSERT_TRUE(nc.ok) << nc.error;
    EXPECT_GT(nc.rows, 0);
    expect_same(fromFiles, live);
    DayData noFiles(start + 86400);
    EXPECT_FALSE(read_nc_day(dir.path() + "nc", noFiles).ok);

    DayData missing(start - 86400 * 10);
    const ArchiveDayReport none = read_archive_day(dir.path(), missing);
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find(day_name(start - 86400 * 10)), std::string::npos);
}

}  // namespace
}  // namespace rdc::day
