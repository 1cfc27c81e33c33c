// radiometer-record on a disk that fills up: a small tmpfs in a mount
// namespace of the test's own. Each tick says that it could not keep the replies,
// no record is left half written, and recording picks up once there is
// room again.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <vector>

#include "recorder_process.h"
#include "support/level_fixtures.h"
#include "support/netns_guard.h"
#include "support/peer.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace rdc::test {
namespace {

namespace fs = std::filesystem;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits (bounded) for the first line from index `from` on that satisfies
// `pred`; its index, or -1.
template <typename Pred>
int wait_for_line(Recording& rec, size_t from, Pred pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    size_t i = from;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!rec.wait_lines(i + 1, 500)) continue;
        if (pred(rec.lines()[i])) return int(i);
        ++i;
    }
    return -1;
}

// Fills the file system holding `path` until a write fails for want of space.
void fill(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    for (int i = 0; i < 1 << 16; ++i)
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
    // The last partial page too.
    while (std::fwrite("x", 1, 1, f) == 1) {}
    std::fclose(f);
}

// The Level 2 reply (about 3.5 kB) outgrows what is left of the archive's
// last page soon after the disk fills; the NetCDF files (some 200 kB each,
// two copies while written) need the 4 MB.
TEST(RecordOnAFullDisk, EachTickSaysSoAndRecordingResumesWhenThereIsRoom) {
    TempDir dir;
    const std::string disk = dir.path() + "disk";
    fs::create_directories(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);

    Server sim(sim_args("127.0.0.1:7360"));
    ASSERT_TRUE(sim.ready());
    Recording rec({kRecord,
                   "--server",
                   "127.0.0.1",
                   "--port",
                   "7360",
                   "--out",
                   disk,
                   "--every",
                   "1",
                   "--commands",
                   "SEND_LEV2_DATA,SEND_HKD_DATA"});
    ASSERT_TRUE(rec.wait_lines(1, 20000)) << rec.err();
    EXPECT_EQ(count_of(rec.lines()[0], "/ok "), 2u) << rec.lines()[0];

    fill(disk + "/filler");
    const auto failing = [](const std::string& l) {
        return l.find("SEND_LEV2_DATA ") != std::string::npos &&
               l.find("+archive-failed", l.find("SEND_LEV2_DATA ")) < l.find("SEND_HKD_DATA ");
    };
    const int first = wait_for_line(rec, rec.lines().size(), failing, 20000);
    ASSERT_GE(first, 0) << rec.err();
    // And so on, tick after tick, each saying why on standard error.
    ASSERT_TRUE(rec.wait_lines(size_t(first) + 3, 20000));
    EXPECT_TRUE(failing(rec.lines()[size_t(first) + 1])) << rec.lines()[size_t(first) + 1];
    EXPECT_TRUE(failing(rec.lines()[size_t(first) + 2])) << rec.lines()[size_t(first) + 2];
    EXPECT_GE(
        count_of(rec.err(), "SEND_LEV2_DATA: reply of 3530 bytes not archived: write failed: No space left on device"),
        3u)
        << rec.err();

    fs::remove(disk + "/filler");
    const size_t freed = rec.lines().size();
    // The tick under way when the room came may still fail in part; the
    // ones after keep everything.
    ASSERT_TRUE(rec.wait_lines(freed + 3, 20000));
    for (size_t i = freed + 1; i < freed + 3; ++i)
        EXPECT_EQ(count_of(rec.lines()[i], "/ok "), 2u) << rec.lines()[i] << "\n" << rec.err();
    EXPECT_EQ(rec.stop(SIGTERM), 0) << rec.err();

    // Whatever failed left nothing behind: every byte of the archive is a
    // whole record.
    size_t records = 0;
    for (const auto& f : fs::directory_iterator(disk + "/raw"))
        for (const rec::ArchiveEntry& e : archive_entries(f.path().string())) {
            EXPECT_EQ(e.kind, rec::ArchiveEntry::Record) << e.why << " at " << e.offset;
            ++records;
        }
    EXPECT_GE(records, 6u);
    ::umount(disk.c_str());
}

// Leaves about `kb` kB free on the file system holding `dir`.
void fill_leaving(const std::string& dir, uintmax_t kb) {
    const uintmax_t room = fs::space(dir).available;
    std::FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(1024, 'x');
    for (uintmax_t i = 0; i + kb < room / 1024; ++i)
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
    std::fclose(f);
}

// The files under `dir` that the process holds open though they are deleted.
std::vector<std::string> deleted_but_open(pid_t pid, const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(dir, 0) == 0 && target.find(" (deleted)") != std::string::npos) out.push_back(target);
    }
    return out;
}

// The disk stays full while the NetCDF files need new chunks: each hidden
// copy given up is let go of, so that its room comes back at once, not at
// the next start.
TEST(RecordOnAFullDisk, ACopyGivenUpIsNotHeldOpen) {
    TempDir dir;
    const std::string disk = dir.path() + "disk";
    fs::create_directories(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    // Level 1 replies whose scan matrix fills a chunk by itself: each row
    // needs a new one.
    const int32_t start = int32_t(std::time(nullptr) - 978307200);
    std::atomic<int> served{0};
    LoopbackPeer server([&](const Bytes&) {
        Lev1Reply r;
        r.blb = BlbBlock{};
        r.blb->head.sampleTime = start + served.fetch_add(1);
        r.blb->frequencies.assign(64, 22.0f);
        r.blb->angles.assign(64, 10.0f);
        r.blb->tbs.assign(64 * 64, 200.0f);
        PeerPlan p;
        p.pieces = {lev1_reply(r)};
        return p;
    });
    Recording rec({kRecord,
                   "--server",
                   "127.0.0.1",
                   "--port",
                   std::to_string(server.port()),
                   "--out",
                   disk,
                   "--every",
                   "1",
                   "--commands",
                   "SEND_LEV1_DATA"});
    // From the third append on, rows go into the hidden copy kept from the
    // append before.
    ASSERT_TRUE(rec.wait_lines(3, 20000)) << rec.err();
    // Less room than a file: a fresh copy of one runs out part way.
    fill_leaving(disk, 64);
    const auto ncFailing = [](const std::string& l) { return l.find("+nc-failed") != std::string::npos; };
    const int first = wait_for_line(rec, rec.lines().size(), ncFailing, 30000);
    ASSERT_GE(first, 0) << rec.err();
    ASSERT_TRUE(rec.wait_lines(size_t(first) + 4, 20000));
    EXPECT_EQ(deleted_but_open(rec.pid(), disk), std::vector<std::string>{}) << rec.err();
    bool copyOutOfRoom = false;
    for (size_t at = 0, nl; (nl = rec.err().find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = rec.err().substr(at, nl - at);
        copyOutOfRoom |=
            line.find("copy") != std::string::npos && line.find("No space left on device") != std::string::npos;
    }
    EXPECT_TRUE(copyOutOfRoom) << rec.err();
    EXPECT_EQ(rec.err().find("Input/output error"), std::string::npos) << rec.err();
    fs::remove(disk + "/filler");
    EXPECT_EQ(rec.stop(SIGTERM), 0) << rec.err();
    ::umount(disk.c_str());
}

// A rebuild on a disk that stays too full for the day's files: every write
// and close failing as new chunks are needed. It says so and exits 5, the
// day's files as they were; never a crash on the way out. Both layouts'
// files are NetCDF-4, so both meet HDF5 failing to flush.
TEST(RecordOnAFullDisk, ARebuildThatDoesNotFitFailsWithStatus5) {
    TempDir dir;
    const std::string disk = dir.path() + "disk";
    fs::create_directories(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    {
        Server sim(sim_args("127.0.0.1:7361"));
        ASSERT_TRUE(sim.ready());
        Recording rec({kRecord, "--server", "127.0.0.1", "--port", "7361", "--out", disk, "--every", "1"});
        ASSERT_TRUE(rec.wait_lines(4, 20000)) << rec.err();
        EXPECT_EQ(rec.stop(SIGTERM), 0) << rec.err();
    }
    std::string day;
    for (const auto& f : fs::directory_iterator(disk + "/raw")) day = f.path().stem().string();
    fs::remove_all(disk + "/nc");
    const std::vector<std::string> station = {"--layout",
                                              "network",
                                              "--wigos-id",
                                              "0-20000-0-06610",
                                              "--site",
                                              "Here",
                                              "--institution",
                                              "Here",
                                              "--pi",
                                              "A. Person",
                                              "--license",
                                              "CC-BY-4.0",
                                              "--references",
                                              "none",
                                              "--altitude",
                                              "491"};
    struct Case {
        const char* layout;
        std::vector<std::string> args;
        const char* ncDir;
    };
    const Case cases[] = {
        {"native", {}, "nc"},
        {"network", station, "network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<std::string> rebuild = {kRecord, "--out", disk, "--rebuild", day};
        rebuild.insert(rebuild.end(), c.args.begin(), c.args.end());
        const std::string files = disk + "/" + c.ncDir;
        // The room the day's files take (compressed, so it depends little on
        // the data), then a rebuild with a part of it free.
        uintmax_t needed = 0;
        {
            const RunResult r = run(rebuild, 60000);
            ASSERT_EQ(r.status, 0) << r.err;
            for (const auto& f : fs::directory_iterator(files)) needed += fs::file_size(f.path());
            fs::remove_all(files);
            fs::remove_all(files + ".replaced");
        }
        ASSERT_GT(needed, 0u);
        // Next to nothing free (HDF5 once crashed there), then parts of it.
        for (const uintmax_t kb : {uintmax_t(0),
                                   uintmax_t(4),
                                   uintmax_t(16),
                                   uintmax_t(64),
                                   needed / 1024 / 8,
                                   needed / 1024 / 4,
                                   needed / 1024 / 2}) {
            SCOPED_TRACE(std::to_string(kb) + " kB free of " + std::to_string(needed / 1024) + " kB needed");
            fill_leaving(disk, kb);
            const RunResult r = run(rebuild, 60000);
            EXPECT_EQ(r.status, 5) << r.err;
            EXPECT_NE(r.err.find("rebuild of " + day + " failed"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(files + ".rebuild-" + day));
            EXPECT_TRUE(!fs::exists(files) || fs::is_empty(files));
            fs::remove(disk + "/filler");
        }
    }
    ::umount(disk.c_str());
}

}  // namespace
}  // namespace rdc::test

int main(int argc, char** argv) {
    rdc::test::require_private_network_namespace();
    // A mount namespace of our own, its mounts seen by nobody else: the
    // tmpfs goes when the test ends, however it ends.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "cannot make a private mount namespace: %s\n", std::strerror(errno));
        return 3;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
