// The file layer: exclusive opens with retries, the open modes, the slot
// table and the error log entries it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"
#include "core/base/files.h"

namespace rdc {
namespace {

using test::crlf_lines;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Entry separators: the underscores open each entry, and the hyphens come after "Open Files:" and
// before the list of open files.
const std::string kUnderscores(76, '_');
const std::string kHyphens(46, '-');
// The context passed to most calls, which reappears on the entry's "Routine:" line.
const std::string kCtx = "Test --> TTest::Run";

// A second process holding a file exclusively until told to let go.
class LockHolder {
public:
    // Two pipes order the fork. The child writes on ready whether it got the lock, then blocks
    // reading release until the parent closes its write end. The constructor returns only after
    // that report, so no test races the child's lock.
    explicit LockHolder(const std::string& path) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(30);  // never outlive a broken test
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
            // An exclusive flock plays another process holding the file, and the file layer must
            // see the file as in use.
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 'n';
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, 'y') << "child could not lock " << path;
    }
    ~LockHolder() { let_go(); }
    // Can be called more than once: pid_ set to -1 marks a child already released and reaped, so
    // the destructor after an explicit let_go does nothing.
    void let_go() {
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

class FilesTest : public ::testing::Test {
protected:
    // Gives each test a fixed clock and an error log under the temp directory. Sleep only records
    // its argument and calls onPause with the count so far, so retries run instantly and a test
    // can act between them.
    void SetUp() override {
        files.set_error_log_dir(dir.path() + "errors/");
        files.set_clock([] { return CalendarTime{2026, 12, 31, 23, 59, 59}; });
        files.set_sleep([this](int ms) {
            pauses.push_back(ms);
            if (onPause) onPause(int(pauses.size()));
        });
    }
    std::string log() { return read_bytes(files.error_log_path()); }
    std::vector<std::string> log_lines() { return crlf_lines(log()); }

    TempDir dir;
    Files files;
    std::vector<int> pauses;
    std::function<void(int)> onPause;
};

TEST_F(FilesTest, FileHeldByAnotherProcessIsRetriedTenTimesThenLoggedOnce) {
    const std::string other = dir / "other.dat";
    const std::string held = dir / "held.dat";
    write_bytes(held, "keep me");
    const FileHandle h = files.File_Open("Ctx --> TOther::Keep", other, "w+b");
    // Stays open through the failure so the entry lists it under Open Files.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    LockHolder holder(held);
    EXPECT_EQ(files.File_Open(kCtx, held, "w+b"), INVALID_HANDLE_VALUE);
    // Released before the checks, so a failed expectation does not leave the child holding the
    // file.
    holder.let_go();

    // Ten retries of 200 ms each, recorded rather than slept.
    EXPECT_EQ(pauses, std::vector<int>(10, 200));
    EXPECT_EQ(read_bytes(held), "keep me") << "a file held by another opener must not be truncated";
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  kUnderscores,
                  "Entry Time / Date: 23:59:59 / 31.12.2026",
                  "File: " + held,
                  "CreateFile Error Message (Code=32): The process cannot access the file because it is "
                  "being used by another process.",
                  "Routine: " + kCtx,
                  "Open Files:",
                  kHyphens,
                  "Ctx --> TOther::Keep , w+b , " + other,
              }));
    files.File_Close(h);
}

TEST_F(FilesTest, OpenSucceedsWhenTheOtherOpenerLetsGoDuringTheRetries) {
    const std::string held = dir / "held.dat";
    LockHolder holder(held);
    // The child lets go during the third pause, so the next attempt succeeds: three pauses and no
    // log file at all.
    onPause = [&](int n) {
        if (n == 3) holder.let_go();
    };
    const FileHandle h = files.File_Open(kCtx, held, "a+b");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_FALSE(test::file_exists(files.error_log_path()));
    files.File_Close(h);
}

TEST_F(FilesTest, SecondOpenInTheSameProcessIsASharingViolationToo) {
    const std::string path = dir / "report.log";
    const FileHandle first = files.File_Open(kCtx, path, "w+b");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Even without another process, a second open of a path this Files already holds fails after
    // all ten retries.
    EXPECT_EQ(files.File_Open(kCtx, path, "rb"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pauses.size(), 10u);
    files.File_Close(first);
    // Closing releases the file for the next opener.
    const FileHandle again = files.File_Open(kCtx, path, "rb");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    files.File_Close(again);
}

struct ModeCase {
    const char* name;
    const char* mode;
    const char* before;  // content before the open; nullptr: no file
    bool missingDir;
    bool opens;
    const char* after;  // content after writing "new" (when opened) or untouched
    int loggedCode;     // 0: no entry
};

// Adds the mode cases to the same fixture, with its fake sleep and fixed clock.
class FileModes : public FilesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModes, OpenWriteAndLog) {
    const ModeCase& c = GetParam();
    // The missing-directory path has no parent, so even w+b cannot create it.
    const std::string path = c.missingDir ? dir / "no/such/dir/f.dat" : dir / "f.dat";
    if (c.before) write_bytes(path, c.before);

    const FileHandle h = files.File_Open(kCtx, path, c.mode);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
        // An rb handle is not written to, so for rb cases after equals before.
        if (std::string(c.mode) != "rb") {
            EXPECT_TRUE(files.File_Write(kCtx, "new", 1, 3, h));
        }
        files.File_Close(h);
    }
    if (c.after) {
        EXPECT_EQ(read_bytes(path), c.after);
    }
    if (!c.opens && !c.before) {
        EXPECT_FALSE(test::file_exists(path));
    }
    if (c.loggedCode == 0) {
        EXPECT_FALSE(test::file_exists(files.error_log_path())) << log();
    } else {
        const auto lines = log_lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[2], "File: " + path);
        EXPECT_EQ(lines[3].rfind("CreateFile Error Message (Code=" + std::to_string(c.loggedCode) + "): ", 0), 0u)
            << lines[3];
    }
}

// w+b truncates or creates and a+b appends or creates. r+b overwrites from the start without
// truncating, so "old content" becomes "new content", and rb only reads. For a missing file, rb
// and r+b fail with no entry, a missing directory logs code 3, and the unlisted mode "wb" opens
// nothing, keeps the file and logs 87.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileModes,
    ::testing::Values(ModeCase{"TruncatesExisting", "w+b", "old content", false, true, "new", 0},
                      ModeCase{"CreatesMissing", "w+b", nullptr, false, true, "new", 0},
                      ModeCase{"AppendsToExisting", "a+b", "old", false, true, "oldnew", 0},
                      ModeCase{"AppendCreatesMissing", "a+b", nullptr, false, true, "new", 0},
                      ModeCase{"UpdatesInPlace", "r+b", "old content", false, true, "new content", 0},
                      ModeCase{"ReadsExisting", "rb", "old", false, true, "old", 0},
                      ModeCase{"ReadMissingIsQuiet", "rb", nullptr, false, false, nullptr, 0},
                      ModeCase{"UpdateMissingIsQuiet", "r+b", nullptr, false, false, nullptr, 0},
                      ModeCase{"ReadInMissingDirectoryIsLogged", "rb", nullptr, true, false, nullptr, 3},
                      ModeCase{"CreateInMissingDirectoryIsLogged", "w+b", nullptr, true, false, nullptr, 3},
                      ModeCase{"UnknownModeOpensNothing", "wb", "old", false, false, "old", 87}),
    [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST_F(FilesTest, WriteThroughAFailedOpenIsRefusedAndLoggedAsInvalidHandle) {
    // A zero handle is refused just as INVALID_HANDLE_VALUE is, and each refused write appends its
    // own entry.
    for (FileHandle bad : {INVALID_HANDLE_VALUE, FileHandle(0)}) EXPECT_FALSE(files.File_Write(kCtx, "x", 1, 1, bad));
    const auto lines = log_lines();
    const std::vector<std::string> entry = {
        kUnderscores,
        "Entry Time / Date: 23:59:59 / 31.12.2026",
        "File: No file info",
        "WriteFile Error Message (Code=6): The handle is invalid.",
        "Routine: " + kCtx,
        "Open Files:",
        kHyphens,
    };
    std::vector<std::string> twice = entry;
    twice.insert(twice.end(), entry.begin(), entry.end());
    // With nothing open, an entry is seven lines and ends at the hyphens.
    EXPECT_EQ(lines, twice) << "entries are appended, each ending with the hyphen line when nothing is open";
}

// Closing B frees the second slot, which D takes, so the list reads A, D, C though D was opened
// last.
TEST_F(FilesTest, EntryListsOpenFilesInSlotOrderAndFreedSlotsAreReused) {
    const FileHandle a = files.File_Open("A", dir / "a", "w+b");
    const FileHandle b = files.File_Open("B", dir / "b", "w+b");
    const FileHandle c = files.File_Open("C", dir / "c", "w+b");
    files.File_Close(b);
    const FileHandle d = files.File_Open("D", dir / "d", "a+b");
    // Code 87 has no message text (see ErrorTexts), so "Routine:" follows straight after the error
    // line's prefix.
    files.Log_File_Error(87, "C:/Daten/Gerät.LOG", frDeleteFile, kCtx);

    const std::string bytes = log();
    // The path is given in UTF-8 source text; finding this byte shows the layer converts it before
    // writing.
    EXPECT_NE(bytes.find("File: C:/Daten/Ger\xE4t.LOG\r\n"), std::string::npos) << "log text is Windows-1252";
    const auto lines = crlf_lines(bytes);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{
                  "DeleteFile Error Message (Code=87): Routine: " + kCtx,
                  "Open Files:",
                  kHyphens,
                  "A , w+b , " + dir / "a",
                  "D , a+b , " + dir / "d",
                  "C , w+b , " + dir / "c",
              }));
    for (FileHandle h : {a, c, d}) files.File_Close(h);
}

TEST_F(FilesTest, RoutineTextsAndPathLines) {
    // Supplies the second name printed by the two-path routines, MoveFileEx and CopyFile.
    files.SecondPath = "/data/to.dat";
    const struct {
        FileRoutine routine;
        const char* pathLine;
        const char* routineText;
    } cases[] = {
        {frCreateFile, "File: /data/from.dat", "CreateFile "},
        {frMoveFileEx, "Files: /data/from.dat -->> /data/to.dat", "MoveFileEx "},
        {frWriteFile, "File: /data/from.dat", "WriteFile "},
        {frReadFile, "File: /data/from.dat", "ReadFile "},
        {frFileExist, "File: /data/from.dat", "FileExist "},
        {frAccessFile, "File: /data/from.dat", "AccessFile "},
        {frDeleteFile, "File: /data/from.dat", "DeleteFile "},
        {frCopyFile, "Files: /data/from.dat -->> /data/to.dat", "CopyFile "},
        {FileRoutine(9), "File: /data/from.dat", ""},
    };
    // The log is removed before each case, so every case reads a single seven-line entry. The
    // out-of-range routine 9 gets an empty name in the same layout.
    for (const auto& c : cases) {
        std::remove(files.error_log_path().c_str());
        files.Log_File_Error(5, "/data/from.dat", c.routine, kCtx);
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 7u) << c.routineText;
        EXPECT_EQ(lines[2], c.pathLine);
        EXPECT_EQ(lines[3], std::string(c.routineText) + "Error Message (Code=5): Access is denied.");
    }
}

TEST_F(FilesTest, ErrorTexts) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {2, "The system cannot find the file specified.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n"},
        {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
        {0, ""},
        {87, ""},
        {-1, ""},
    };
    // Known codes come back with their CRLF ending; codes with no text, including 0, 87 and
    // negatives, give an empty string.
    for (const auto& c : cases) EXPECT_STREQ(file_error_text(c.code), c.text) << c.code;
}

// Opens kSlots + 1 files, F0 to F200. The last open takes the final slot, so the list keeps 200
// files and F200 replaces F199.
TEST_F(FilesTest, LastSlotIsOverwrittenWhenTheTableIsFull) {
    std::vector<FileHandle> handles;
    for (int i = 0; i < Files::kSlots + 1; ++i) {
        handles.push_back(files.File_Open("F" + std::to_string(i), dir / std::to_string(i), "w+b"));
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << i;
    }
    files.Log_File_Error(5, "x", frCreateFile, kCtx);
    const auto lines = log_lines();
    // Seven header lines plus one line per slot.
    ASSERT_EQ(lines.size(), 7u + 200u);
    EXPECT_EQ(lines[7 + 198], "F198 , w+b , " + dir / "198");
    EXPECT_EQ(lines[7 + 199], "F200 , w+b , " + dir / "200");
    for (FileHandle h : handles) files.File_Close(h);
}

// Another thread starts logging after the first pause, while the failing open is still retrying.
// Its entry must wait until all ten retries end and the first entry is written.
TEST_F(FilesTest, LockIsHeldThroughTheRetriesAgainstAnotherThread) {
    const std::string held = dir / "held.dat";
    LockHolder holder(held);
    std::thread other;
    std::atomic<bool> otherDone{false};
    onPause = [&](int n) {
        if (n == 1)
            other = std::thread([&] {
                files.Log_File_Error(5, "from the other thread", frReadFile, "Other");
                otherDone = true;
            });
        // Give the other thread every chance to barge in.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    EXPECT_EQ(files.File_Open(kCtx, held, "w+b"), INVALID_HANDLE_VALUE);
    other.join();
    EXPECT_TRUE(otherDone);
    // The other thread waited through all retries: its entry comes second.
    const auto lines = log_lines();
    // Two seven-line entries: the failed open first, with its File line at index 2, and the other
    // thread's second, at index 9.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[2], "File: " + held);
    EXPECT_EQ(lines[9], "File: from the other thread");
}

// Each thread writes 50 entries, and every seven-line block must be one thread's whole entry.
TEST_F(FilesTest, EntriesFromTwoThreadsNeverInterleave) {
    auto writer = [this](const std::string& who) {
        for (int i = 0; i < 50; ++i) files.Log_File_Error(19, who, frWriteFile, who);
    };
    std::thread t1(writer, "one"), t2(writer, "two");
    t1.join();
    t2.join();
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 100u * 7u);
    for (size_t e = 0; e < 100; ++e) {
        // substr(6) drops the "File: " prefix.
        const std::string who = lines[e * 7 + 2].substr(6);
        EXPECT_TRUE(who == "one" || who == "two") << lines[e * 7 + 2];
        EXPECT_EQ(lines[e * 7], kUnderscores);
        EXPECT_EQ(lines[e * 7 + 3], "WriteFile Error Message (Code=19): The media is write protected.");
        EXPECT_EQ(lines[e * 7 + 4], "Routine: " + who);
        EXPECT_EQ(lines[e * 7 + 6], kHyphens);
    }
}

// The working directory changes only while this Files exists and is restored before the file is
// read back.
TEST(FilesDefaults, ErrorLogLivesInTheWorkingDirectorysLogDirectory) {
    TempDir dir;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    {
        Files files;
        EXPECT_EQ(files.error_log_path(), dir.path() + "LOG/FileAccessErrors.LOG");
        files.Log_File_Error(5, "x", frCreateFile, kCtx);  // creates LOG/
    }
    EXPECT_EQ(::chdir(old), 0);
    const auto lines = crlf_lines(read_bytes(dir / "LOG/FileAccessErrors.LOG"));
    ASSERT_EQ(lines.size(), 7u);
    // No clock is set here, so the time is not fixed and only the prefix is checked.
    EXPECT_EQ(lines[1].rfind("Entry Time / Date: ", 0), 0u);
}

}  // namespace
}  // namespace rdc
