// radiometer-record on a disk that fills up: a small tmpfs in a mount
// namespace of the test's own. Each tick says that it could not keep the replies,
// no record is left half written, and recording picks up once there is
// room again.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "recorder_process.h"
#include "support/netns_guard.h"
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
    while (std::fwrite("x", 1, 1, f) == 1) {
    }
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
    Recording rec({kRecord, "--server", "127.0.0.1", "--port", "7360", "--out", disk, "--every", "1", "--commands",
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
    EXPECT_GE(count_of(rec.err(), "SEND_LEV2_DATA: reply of 3530 bytes not archived: write failed: No space left on device"), 3u)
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

} // namespace
} // namespace rdc::test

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
