// A day's NetCDF files made anew from the archive: samples that straddle
// midnight go to the day they were taken, whichever day's archive holds
// them; old files are moved aside, not lost.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <filesystem>

#include "core/protocol/commands.h"
#include "core/record/archive.h"
#include "core/record/rebuild.h"
#include "nc_steps.h"
#include "record/network_test_support.h"
#include "support/record_fixtures.h"
#include "support/temp_dir.h"

namespace rdc::rec {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSampleEpochSeconds = 978307200;  // 2001-01-01T00:00:00Z

int64_t day_start(const char* day) {
    int64_t ms = 0;
    EXPECT_TRUE(utc_day_start(day, &ms)) << day;
    return ms;
}
int32_t sample_at(int64_t unixMs) { return int32_t(unixMs / 1000 - kSampleEpochSeconds); }

ArchiveRecord hkd_at(int64_t sampleMs, int64_t receivedMs) {
    test::HkdRecord h;
    h.sampleTime = sample_at(sampleMs);
    ArchiveRecord r;
    r.receivedMs = receivedMs;
    r.code = SEND_HKD_DATA;
    r.bytes = test::hkd_reply(h);
    r.whole = true;
    return r;
}
ArchiveRecord met_at(int64_t sampleMs, int64_t receivedMs) {
    test::MetRecord m;
    m.sampleTime = sample_at(sampleMs);
    ArchiveRecord r;
    r.receivedMs = receivedMs;
    r.code = SEND_MET_DATA;
    r.bytes = test::met_reply(m);
    r.whole = true;
    return r;
}

class Rebuild : public ::testing::Test {
protected:
    void SetUp() override {
        const int64_t midnight = day_start("20270101");
        ArchiveWriter w(dir.path() + "raw");
        std::string why;
        const ArchiveRecord records[] = {
            hkd_at(midnight - 120000, midnight - 119000),
            met_at(midnight - 60000, midnight - 59500),
            hkd_at(midnight - 60000, midnight - 59000),
            hkd_at(midnight - 60000, midnight - 58000),                   // asked again: the same sample
            ArchiveRecord{midnight - 30000, SEND_HKD_DATA, true, {255}},  // refused: no values
            hkd_at(midnight - 1000, midnight + 500),                      // taken before midnight, received after
            hkd_at(midnight + 30000, midnight + 31000),
        };
        for (const ArchiveRecord& r : records) ASSERT_TRUE(w.append(r, &why)) << why;
    }
    RebuildReport rebuild(const std::string& day) {
        return rebuild_day(dir.path(), day, CfAttributes{}, [this](const std::string& n) { notes += n + "\n"; });
    }
    std::string nc() const { return dir.path() + "nc"; }
    test::TempDir dir;
    std::string notes;
};

TEST_F(Rebuild, SamplesGoToTheDayTheyWereTaken) {
    const RebuildReport before = rebuild("20261231");
    ASSERT_EQ(before.outcome, RebuildReport::Done) << before.error;
    EXPECT_EQ(before.records, 5);
    const RebuildReport after = rebuild("20270101");
    ASSERT_EQ(after.outcome, RebuildReport::Done) << after.error;
    EXPECT_EQ(after.records, 2);

    const test::NcSteps old = test::nc_steps(nc(), "20261231");
    EXPECT_EQ(old.failures, "");
    EXPECT_EQ(old.perProduct, (std::map<std::string, size_t>{{"hkd", 3}, {"met", 1}}));
    const test::NcSteps young = test::nc_steps(nc(), "20270101");
    EXPECT_EQ(young.failures, "");
    EXPECT_EQ(young.perProduct, (std::map<std::string, size_t>{{"hkd", 1}}));
    EXPECT_EQ(notes, "");
    // Nothing of the writer's own is left about.
    for (const auto& f : fs::directory_iterator(nc())) EXPECT_NE(f.path().filename().string()[0], '.') << f.path();
    EXPECT_FALSE(fs::exists(dir.path() + "nc.rebuild-20261231"));
}

TEST_F(Rebuild, OldFilesAreMovedAsideAndReplaced) {
    fs::create_directories(nc());
    test::write_bytes(nc() + "/20261231_hkd.nc", "not a NetCDF file");
    test::write_bytes(nc() + "/20270101_hkd.nc", "another day, untouched");
    const RebuildReport r = rebuild("20261231");
    ASSERT_EQ(r.outcome, RebuildReport::Done) << r.error;
    ASSERT_FALSE(r.asideDir.empty());
    EXPECT_EQ(test::read_bytes(r.asideDir + "/20261231_hkd.nc"), "not a NetCDF file");
    EXPECT_EQ(test::read_bytes(nc() + "/20270101_hkd.nc"), "another day, untouched");
    EXPECT_EQ(test::nc_steps(nc(), "20261231").perProduct.at("hkd"), 3u);

    // Again: the first rebuild's files go aside in their turn.
    const RebuildReport again = rebuild("20261231");
    ASSERT_EQ(again.outcome, RebuildReport::Done) << again.error;
    EXPECT_NE(again.asideDir, r.asideDir);
    EXPECT_TRUE(fs::exists(again.asideDir + "/20261231_hkd.nc"));
    const test::NcSteps now = test::nc_steps(nc(), "20261231");
    EXPECT_EQ(now.failures, "");
    EXPECT_EQ(now.perProduct.at("hkd"), 3u);
}

// With the network layout asked for, its files of the day are made anew
// as well, and the old ones go to network.replaced/.
TEST_F(Rebuild, TheNetworkLayoutIsRebuiltWhenAskedFor) {
    const std::string net = dir.path() + "network";
    fs::create_directories(net);
    const std::string old = test::network_name("1C01", "20261231");
    test::write_bytes(net + "/" + old, "not a NetCDF file");
    test::write_bytes(net + "/." + old + ".a", "a hidden copy");
    test::write_bytes(net + "/" + test::network_name("1C01", "20270101"), "another day, untouched");
    network::Options layouts;
    layouts.layout = network::Layout::Both;
    layouts.station = test::test_station();
    const RebuildReport r = rebuild_day(
        dir.path(), "20261231", CfAttributes{}, layouts, [this](const std::string& n) { notes += n + "\n"; });
    ASSERT_EQ(r.outcome, RebuildReport::Done) << r.error;
    EXPECT_EQ(test::nc_steps(nc(), "20261231").perProduct.at("hkd"), 3u);
    ASSERT_FALSE(r.networkAsideDir.empty());
    EXPECT_EQ(r.networkAsideDir.find(dir.path() + "network.replaced/20261231-replaced-"), 0u) << r.networkAsideDir;
    EXPECT_EQ(test::read_bytes(r.networkAsideDir + "/" + old), "not a NetCDF file");
    EXPECT_EQ(test::read_bytes(r.networkAsideDir + "/." + old + ".a"), "a hidden copy");
    EXPECT_EQ(test::read_bytes(net + "/" + test::network_name("1C01", "20270101")), "another day, untouched");
    // The row of each sample time of the day: two housekeeping blocks, and
    // one with the surface sensors beside it.
    int nc = -1, time = -1;
    size_t rows = 0;
    ASSERT_EQ(nc_open((net + "/" + old).c_str(), NC_NOWRITE, &nc), NC_NOERR);
    EXPECT_EQ(nc_inq_dimid(nc, "time", &time), NC_NOERR);
    EXPECT_EQ(nc_inq_dimlen(nc, time, &rows), NC_NOERR);
    nc_close(nc);
    EXPECT_EQ(rows, 3u);
    EXPECT_NE(std::find(r.files.begin(), r.files.end(), net + "/" + old), r.files.end());
    for (const auto& f : fs::directory_iterator(net)) EXPECT_NE(f.path().filename().string()[0], '.') << f.path();
    EXPECT_FALSE(fs::exists(dir.path() + "network.rebuild-20261231"));
    EXPECT_EQ(notes, "");
}

// Every part of the day goes aside, whatever the digits of its number, with
// its hidden copies: none is overwritten, none left beside the new files.
TEST_F(Rebuild, PartsOfAnyNumberAreMovedAside) {
    fs::create_directories(nc());
    const std::vector<std::string> parts = {"20261231_hkd_part2.nc",
                                            "20261231_hkd_part9.nc",
                                            "20261231_hkd_part10.nc",
                                            "20261231_hkd_part11.nc",
                                            ".20261231_hkd_part2.nc.a",
                                            ".20261231_hkd_part9.nc.b"};
    for (const std::string& p : parts) test::write_bytes(nc() + "/" + p, "old " + p);
    const RebuildReport r = rebuild("20261231");
    ASSERT_EQ(r.outcome, RebuildReport::Done) << r.error;
    for (const std::string& p : parts) {
        EXPECT_FALSE(fs::exists(nc() + "/" + p)) << p;
        EXPECT_EQ(test::read_bytes(r.asideDir + "/" + p), "old " + p);
    }
    const test::NcSteps now = test::nc_steps(nc(), "20261231");
    EXPECT_EQ(now.failures, "");
    EXPECT_EQ(now.perProduct, (std::map<std::string, size_t>{{"hkd", 3}, {"met", 1}}));
}

// A reply without a sample time stays in the archive: no file of
// 2001-01-01 is made, and one already there is left alone.
TEST_F(Rebuild, BlocksWithoutASampleTimeStayInTheArchive) {
    {
        ArchiveWriter w(dir.path() + "raw");
        std::string why;
        ASSERT_TRUE(w.append(hkd_at(kSampleEpochSeconds * 1000, day_start("20261231") + 3600000), &why)) << why;
    }
    fs::create_directories(nc());
    test::write_bytes(nc() + "/20010101_hkd.nc", "someone's own file");
    const RebuildReport r = rebuild("20261231");
    ASSERT_EQ(r.outcome, RebuildReport::Done) << r.error;
    EXPECT_TRUE(test::read_bytes(nc() + "/20010101_hkd.nc") == "someone's own file");
    EXPECT_EQ(r.asideDir, "");
    EXPECT_EQ(test::nc_steps(nc(), "20261231").perProduct.at("hkd"), 3u);
}

TEST_F(Rebuild, ATornArchiveStillRebuildsWhatItHolds) {
    const std::string path = dir.path() + "raw/20261231.rdr";
    const std::string bytes = test::read_bytes(path);
    test::write_bytes(path, bytes.substr(0, bytes.size() - 10));  // the refusal record torn
    const RebuildReport r = rebuild("20261231");
    ASSERT_EQ(r.outcome, RebuildReport::Done) << r.error;
    EXPECT_EQ(r.damaged, 1);
    EXPECT_NE(notes.find("20261231.rdr: "), std::string::npos) << notes;
    EXPECT_NE(notes.find("skipped"), std::string::npos) << notes;
    EXPECT_EQ(test::nc_steps(nc(), "20261231").perProduct.at("hkd"), 3u);
}

TEST_F(Rebuild, ADayWithoutArchiveIsSaidSo) {
    const RebuildReport r = rebuild("20270105");
    EXPECT_EQ(r.outcome, RebuildReport::NoArchive);
    EXPECT_NE(r.error.find("20270105.rdr"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace rdc::rec
