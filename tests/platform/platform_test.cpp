// The platform layer against the real system, the same expectations on
// Linux and on Windows: exclusive files and their error codes, sockets over
// loopback with Windows Sockets numbers, cancellable waits, the adapter
// queries. Codes are written as numbers: on Windows their names are macros.
#include "platform/file.h"
#include "platform/exclusive_lock.h"
#include "platform/netinfo.h"
#include "platform/socket.h"
#include "core/base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rdc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scratch directory under the system's temporary directory, removed afterwards.
class Scratch {
public:
    // Each instance names its own directory from a steady-clock stamp plus a process-wide serial,
    // so two Scratch objects made in the same tick still get different directories.
    Scratch() {
        static std::atomic<int> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("rdc-platform-" + std::to_string(stamp) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails; whatever
        // is left stays in the temporary directory.
        fs::remove_all(dir_, ec);
    }
    // Paths leave as UTF-8 strings, the form the platform layer takes, and read_all turns them
    // back with u8path.
    std::string path(const std::string& name) const { return (dir_ / name).u8string(); }
    std::string dir() const { return dir_.u8string(); }

private:
    fs::path dir_;
};

// Returns the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Closes the handle on scope exit unless it is kInvalidFileHandle, so a test that closes by hand
// must reset h afterwards or it would be closed a second time.
struct Handle {
    plat::FileHandle h;
    ~Handle() {
        if (h != plat::kInvalidFileHandle) plat::close_file(h);
    }
};

using plat::FileAccessMode;
using plat::FileCreation;

// Each case expects an invalid handle and the code the case names: 2 for a missing file, 3
// whenever a directory on the way is missing, and also 3 for an empty name.
TEST(PlatformFiles, FailedOpensCarryTheWindowsCodes) {
    Scratch s;
    struct Case {
        const char* what;
        std::string path;
        FileCreation creation;
        int32_t code;
    } cases[] = {
        {"missing file", s.path("none.bin"), FileCreation::OpenExisting, 2},
        {"missing directory", s.path("nodir/none.bin"), FileCreation::OpenExisting, 3},
        {"create in a missing directory", s.path("nodir/new.bin"), FileCreation::CreateAlways, 3},
        {"empty name", "", FileCreation::OpenAlways, 3},
    };
    for (const Case& c : cases) {
        // Starts at -1 so a call that never writes the code cannot pass as a match.
        int32_t error = -1;
        Handle h{plat::create_file(c.path, FileAccessMode::ReadWrite, c.creation, &error)};
        EXPECT_EQ(h.h, plat::kInvalidFileHandle) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
    }
}

// While one handle holds the file, every other open fails with 32, and a refused CreateAlways must
// leave the bytes already written untouched.
TEST(PlatformFiles, AnOpenFileIsNobodyElsesAndIsNotEmptiedByAFailedOpen) {
    Scratch s;
    const std::string path = s.path("held.bin");
    int32_t error = -1;
    Handle first{plat::create_file(path, FileAccessMode::ReadWrite, FileCreation::CreateAlways, &error)};
    ASSERT_NE(first.h, plat::kInvalidFileHandle);
    EXPECT_EQ(error, 0);
    // A real handle is never 0, 1 or 2, the numbers the standard-streams test below expects
    // write_file to refuse.
    EXPECT_GT(first.h, 2);
    ASSERT_TRUE(plat::write_file(first.h, "abc", 3, &error));

    // All six mode and creation pairs, three creations for each of the two modes, are tried
    // against the held file.
    for (FileAccessMode mode : {FileAccessMode::Read, FileAccessMode::ReadWrite})
        for (FileCreation creation :
             {FileCreation::OpenExisting, FileCreation::CreateAlways, FileCreation::OpenAlways}) {
            Handle second{plat::create_file(path, mode, creation, &error)};
            EXPECT_EQ(second.h, plat::kInvalidFileHandle);
            EXPECT_EQ(error, 32) << int(mode) << "/" << int(creation);
        }
    ASSERT_TRUE(plat::close_file(first.h));
    // Reset so Handle's destructor does not close the file again.
    first.h = plat::kInvalidFileHandle;
    // Proves that none of the six refused opens, CreateAlways among them, emptied the file.
    EXPECT_EQ(read_all(path), "abc");

    // Free again: "a+b" appends after a seek to the end, "w+b" empties.
    Handle again{plat::create_file(path, FileAccessMode::ReadWrite, FileCreation::OpenAlways, &error)};
    ASSERT_NE(again.h, plat::kInvalidFileHandle);
    ASSERT_TRUE(plat::seek_to_end(again.h, &error));
    ASSERT_TRUE(plat::write_file(again.h, "de", 2, &error));
    plat::close_file(again.h);
    again.h = plat::kInvalidFileHandle;
    // Three bytes from before plus two appended after seek_to_end give "abcde".
    EXPECT_EQ(read_all(path), "abcde");
    Handle emptied{plat::create_file(path, FileAccessMode::ReadWrite, FileCreation::CreateAlways, &error)};
    ASSERT_NE(emptied.h, plat::kInvalidFileHandle);
    plat::close_file(emptied.h);
    emptied.h = plat::kInvalidFileHandle;
    EXPECT_EQ(read_all(path), "");
}

// Handles 0, 1, 2 and kInvalidFileHandle are all refused with code 6 by write_file, and
// seek_to_end and close_file fail on them too.
TEST(PlatformFiles, TheStandardStreamsAreNeverWrittenAsFiles) {
    for (plat::FileHandle bad :
         {plat::FileHandle(0), plat::FileHandle(1), plat::FileHandle(2), plat::kInvalidFileHandle}) {
        int32_t error = -1;
        EXPECT_FALSE(plat::write_file(bad, "x", 1, &error));
        EXPECT_EQ(error, 6);
        EXPECT_FALSE(plat::seek_to_end(bad, &error));
        EXPECT_FALSE(plat::close_file(bad));
    }
}

// Another process tries the lock at `path`: what it was told, "busy PID",
// "held" or "failed", as the other process wrote it to `path`.probe.
constexpr const char* kLockProbeVariable = "RDC_LOCK_PROBE";

// Writes its verdict to path + ".probe" because a child process has no other channel back to the
// test; a Busy verdict carries the holder text the lock reported.
void probe_lock(const std::string& path) {
    plat::ExclusiveLock lock;
    std::string holder, error;
    const plat::ExclusiveLock::Take t = lock.take(path, &holder, &error);
    std::ofstream(fs::u8path(path + ".probe"), std::ios::binary)
        << (t == plat::ExclusiveLock::Take::Busy   ? "busy " + holder
            : t == plat::ExclusiveLock::Take::Held ? "held"
                                                   : "failed");
}

// Runs probe_lock in a separate process, waits for it, and returns what it wrote to the probe
// file, or "not started" if the Windows child could not be launched.
std::string lock_seen_by_another_process(const std::string& path) {
#ifdef _WIN32
    // This test program again, for the one case below that only probes.
    wchar_t self[MAX_PATH];
    // The Windows child is this same test executable, filtered down to the single probe test.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=PlatformFiles.LockProbeForAnotherProcess";
    // The variable is set only around CreateProcessW: the child inherits it because no environment
    // block is passed, and clearing it afterwards leaves the probe test skipping in this process.
    SetEnvironmentVariableA(kLockProbeVariable, path.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command string is passed through &command[0] because CreateProcessW takes a writable
    // command-line buffer.
    const bool started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    SetEnvironmentVariableA(kLockProbeVariable, nullptr);
    if (!started) return "not started";
    // The wait is capped at 30 s; if the child has not finished by then, the probe file is read as
    // it stands, possibly empty.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
#else
    // Under fork the child already holds the path and needs no environment variable.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit ends the child without unwinding its stack, so the parent's copied objects, such
        // as the Scratch directory, are not torn down by the child.
        probe_lock(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
#endif
    return read_all(path + ".probe");
}

// Does real work only when started by lock_seen_by_another_process, which sets the variable.
TEST(PlatformFiles, LockProbeForAnotherProcess) {
    const char* path = std::getenv(kLockProbeVariable);
    if (!path) GTEST_SKIP() << "started by ALockFileHasOneHolderWhoIsNamed in a process of its own";
    probe_lock(path);
}

TEST(PlatformFiles, ALockFileHasOneHolderWhoIsNamed) {
    Scratch s;
    const std::string path = s.path("dir.lock");
#ifdef _WIN32
    const std::string me = std::to_string(GetCurrentProcessId());
#else
    const std::string me = std::to_string(::getpid());
#endif
    // holder starts as "?" so the check below shows that a successful take clears it.
    std::string holder = "?", error;
    {
        plat::ExclusiveLock first;
        // error is printed on failure to say why the lock could not be taken.
        ASSERT_EQ(first.take(path, &holder, &error), plat::ExclusiveLock::Take::Held) << error;
        EXPECT_EQ(holder, "");
        // The holder's process ID is what the lock file begins with.
        EXPECT_EQ(read_all(path).substr(0, me.size()), me);
        // A second holder, even in this process, is refused and told who.
        plat::ExclusiveLock second;
        // The lock is not re-entrant within a process: a second ExclusiveLock here is refused like
        // any other.
        EXPECT_EQ(second.take(path, &holder, &error), plat::ExclusiveLock::Take::Busy);
        EXPECT_EQ(holder, me);
        // A refused take leaves the object not holding the lock.
        EXPECT_FALSE(second.held());
        // Another process likewise.
        EXPECT_EQ(lock_seen_by_another_process(path), "busy " + me);
        first.release();
        // After release, the previously refused object can take the lock.
        EXPECT_EQ(second.take(path, &holder, &error), plat::ExclusiveLock::Take::Held) << error;
    }
    // Gone with its owner, and what an earlier holder wrote is replaced.
    plat::ExclusiveLock again;
    EXPECT_EQ(again.take(path, &holder, &error), plat::ExclusiveLock::Take::Held) << error;
    // The lock file now begins with this process's ID.
    EXPECT_EQ(read_all(path).find(me), 0u);
    // At most two bytes follow the ID, so longer content left by an earlier holder does not
    // survive.
    EXPECT_LE(read_all(path).size(), me.size() + 2);
    again.release();
    // Once released, another process gets Held rather than Busy.
    EXPECT_EQ(lock_seen_by_another_process(path), "held");

    plat::ExclusiveLock nowhere;
    error.clear();
    // A lock path whose directory does not exist yields Failed rather than Busy.
    EXPECT_EQ(nowhere.take(s.path("missing/dir.lock"), &holder, &error), plat::ExclusiveLock::Take::Failed);
    // The error text has to name the path, which contains "missing".
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// append_to_file makes a missing final directory (LOG here) but not two missing levels, for which
// it fails with 3.
TEST(PlatformFiles, AppendingCreatesTheLastDirectoryLevel) {
    Scratch s;
    const std::string log = s.path("LOG") + "/errors.log";
    int32_t error = -1;
    ASSERT_TRUE(plat::append_to_file(log, "one\r\n", &error)) << error;
    ASSERT_TRUE(plat::append_to_file(log, "two\r\n", &error)) << error;
    // The second append adds to the first instead of replacing it, and the bytes, CR LF included,
    // are stored unchanged.
    EXPECT_EQ(read_all(log), "one\r\ntwo\r\n");
    EXPECT_FALSE(plat::append_to_file(s.path("a/b") + "/errors.log", "x", &error));
    EXPECT_EQ(error, 3);
}

TEST(PlatformFiles, DirectoriesAndWhetherTheyCanBeWritten) {
    Scratch s;
    // make_directory counts an existing directory as success, but fails when the parent is missing
    // or a plain file already has the name.
    EXPECT_TRUE(plat::make_directory(s.path("d")));
    EXPECT_TRUE(plat::make_directory(s.path("d")));  // already there
    EXPECT_FALSE(plat::make_directory(s.path("x/y")));
    { std::ofstream(fs::u8path(s.path("plain"))) << "x"; }
    EXPECT_FALSE(plat::make_directory(s.path("plain")));
    // directory_writable is false for a directory that does not exist.
    EXPECT_TRUE(plat::directory_writable(s.path("d")));
    EXPECT_FALSE(plat::directory_writable(s.path("missing")));
    // The probe leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(fs::u8path(s.path("d"))));
}

// current_directory always ends with a separator, either slash or backslash.
TEST(PlatformFiles, WorkingDirectoryEndsWithASeparator) {
    const std::string cwd = plat::current_directory();
    ASSERT_FALSE(cwd.empty());
    EXPECT_TRUE(cwd.back() == '/' || cwd.back() == '\\') << cwd;
    // With the separator removed, it must name the same directory as
    // std::filesystem::current_path.
    EXPECT_TRUE(fs::equivalent(fs::u8path(cwd.substr(0, cwd.size() - 1)), fs::current_path())) << cwd;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long days_from_civil(int y, int m, int d) {
    // March becomes the first month of the year, so the leap day falls at the end. Example
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    // Rounds toward negative infinity for years before 0, since integer division truncates toward
    // zero.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The calendar fields are turned back into seconds since the epoch and compared with system_clock.
TEST(PlatformFiles, SystemTimeIsUtc) {
    const CalendarTime t = plat::system_time_utc();
    const long long seconds =
        days_from_civil(t.year, t.month, t.day) * 86400LL + t.hour * 3600 + t.minute * 60 + t.second;
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Five seconds of slack covers the time between the two readings; a local time would be off by
    // the zone's offset, unless the zone is UTC.
    EXPECT_LE(std::llabs(seconds - now), 5)
        << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
}

#ifdef _WIN32
// The program's rule on Windows: the working directory's LOG directory,
// upper-cased, with backslashes, and created when the first entry comes.
TEST(PlatformFiles, ErrorLogGoesToTheUpperCasedLogDirectory) {
    Scratch s;
    const fs::path old = fs::current_path();
    // The working directory moves to the scratch directory so the LOG directory is created there,
    // and it is put back before the log is read.
    fs::current_path(fs::u8path(s.dir()));
    std::string expected = plat::current_directory() + "LOG\\";
    // Only ASCII letters are upper-cased, matching the rule the test checks.
    for (char& c : expected)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    {
        // Scoped so the Files object is destroyed before the working directory is restored.
        Files files;
        EXPECT_EQ(files.error_log_dir(), expected);
        files.Log_File_Error(5, "x", frCreateFile, "ctx");
    }
    fs::current_path(old);
    // The entry has to carry code 5 together with the message text "Access is denied.".
    EXPECT_NE(read_all(s.path("LOG") + "\\FileAccessErrors.LOG").find("Error Message (Code=5): Access is denied."),
              std::string::npos);
}
#endif

// ---- sockets -------------------------------------------------------------

#ifdef _WIN32
using Native = SOCKET;
// Plain-socket helpers for Listener, whose invalid value and close call differ between the two
// systems.
constexpr Native kNone = INVALID_SOCKET;
void close_native(Native s) { closesocket(s); }
#else
using Native = int;
constexpr Native kNone = -1;
void close_native(Native s) { ::close(s); }
#endif

// A listener on 127.0.0.1 made with the system's own calls, for the layer
// under test to connect to.
class Listener {
public:
    // Binds to loopback with port 0, then reads back through getsockname the port the system
    // chose.
    Listener() {
        s_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // ADD_FAILURE instead of ASSERT because a constructor cannot return early; the test goes
        // on and fails later.
        if (s_ == kNone || ::bind(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s_, 4) != 0 ||
            ::getsockname(s_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            ADD_FAILURE() << "no loopback listener";
        // Stays in network byte order, the order connect_start is given it in.
        port_ = sa.sin_port;
    }
    ~Listener() {
        close_peer();
        if (s_ != kNone) close_native(s_);
    }
    uint16_t port() const { return port_; }  // network byte order
    void close_listener() {
        close_native(s_);
        s_ = kNone;
    }
    bool accept() {
        peer_ = ::accept(s_, nullptr, nullptr);
        return peer_ != kNone;
    }
    // The length is cast to int because the Windows send takes an int.
    void send(const std::string& bytes) { ::send(peer_, bytes.data(), int(bytes.size()), 0); }
    // Loops because recv may return fewer bytes than asked; stops early at close or error,
    // returning what came.
    std::string receive(size_t n) {
        std::string got;
        char buf[256];
        while (got.size() < n) {
            const int r = int(::recv(peer_, buf, sizeof buf, 0));
            if (r <= 0) break;
            got.append(buf, size_t(r));
        }
        return got;
    }
    void close_peer() {
        // Reset so the destructor does not close the peer a second time.
        if (peer_ != kNone) close_native(peer_);
        peer_ = kNone;
    }

private:
    Native s_ = kNone;
    Native peer_ = kNone;
    uint16_t port_ = 0;
};

// The same value as INADDR_LOOPBACK in Listener, in network byte order as the layer's calls take
// it.
const uint32_t kLoopback = htonl(0x7F000001u);

// Connects the way the exchange does: start, wait, read the pending error.
int connect_to(plat::TcpSocket& sock, uint16_t port, const plat::Canceller& cancel) {
    // A nonzero result from open is returned as the error.
    if (int e = sock.open()) return e;
    const int started = sock.connect_start(kLoopback, port);
    // Only 10035 means the connect is still under way; any other value, 0 for an immediate connect
    // included, is the final result.
    if (started != 10035) return started;
    // -1 stands for a timed-out or cancelled wait, which no test here expects.
    if (sock.wait_writable(5000, cancel) != plat::WaitResult::Ready) return -1;
    // Once writable, the socket's pending error is the connect's outcome: 0 when connected, 10061
    // when refused.
    return sock.pending_error();
}

// Each test gets its own Canceller, so a cancel in one test does not carry over to the next.
class PlatformSockets : public ::testing::Test {
protected:
    // The Canceller starts the socket library on Windows; the listener's own
    // calls need it too.
    plat::Canceller cancel;
};

TEST_F(PlatformSockets, ARefusedConnectShowsAsConnectionRefused) {
    Listener l;
    const uint16_t port = l.port();
    // Closing the listener leaves the port with nothing accepting on it, so the connect is
    // refused.
    l.close_listener();
    plat::TcpSocket sock;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_to(sock, port, cancel), 10061);
    // Well inside the 5 s wait: the failure is seen, not timed out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(PlatformSockets, BytesBothWaysThenThePeerCloses) {
    Listener l;
    plat::TcpSocket sock;
    ASSERT_EQ(connect_to(sock, l.port(), cancel), 0);
    ASSERT_TRUE(l.accept());
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(sock.send_all(ping, 4, 2000, cancel), 4);
    EXPECT_EQ(l.receive(4), "ping");

    l.send("hello");
    uint8_t buf[16];
    std::string got;
    // receive can return part of the data, so up to ten reads gather the five bytes.
    for (int i = 0; i < 10 && got.size() < 5; ++i) {
        const int n = sock.receive(buf, sizeof buf, 2000, cancel);
        ASSERT_GT(n, 0);
        got.append(reinterpret_cast<char*>(buf), size_t(n));
    }
    EXPECT_EQ(got, "hello");
    // Every byte sent has been read, so nothing is left waiting.
    EXPECT_EQ(sock.available(), 0);

    l.send("xyz");
    // Polls for up to about one second until the three bytes have arrived.
    for (int i = 0; i < 100 && sock.available() < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sock.available(), 3);
    EXPECT_EQ(sock.receive(buf, sizeof buf, 2000, cancel), 3);

    l.close_peer();
    // An orderly close from the peer reads as 0, not as an error or a timeout.
    EXPECT_EQ(sock.receive(buf, sizeof buf, 2000, cancel), 0);
}

TEST_F(PlatformSockets, AQuietPeerTimesOut) {
    Listener l;
    plat::TcpSocket sock;
    ASSERT_EQ(connect_to(sock, l.port(), cancel), 0);
    ASSERT_TRUE(l.accept());
    uint8_t buf[4];
    // With nothing sent, a 100 ms wait ends in kReceiveTimedOut.
    EXPECT_EQ(sock.receive(buf, sizeof buf, 100, cancel), plat::kReceiveTimedOut);
}

TEST_F(PlatformSockets, CancellingEndsEveryWait) {
    Listener l;
    plat::TcpSocket sock;
    ASSERT_EQ(connect_to(sock, l.port(), cancel), 0);
    ASSERT_TRUE(l.accept());
    EXPECT_FALSE(cancel.cancelled());
    // sleep_ms returns true when it slept its full time, not cancelled.
    EXPECT_TRUE(cancel.sleep_ms(20));

    // Cancels from another thread 100 ms into a 20 s receive.
    std::thread closer([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
    });
    uint8_t buf[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sock.receive(buf, sizeof buf, 20000, cancel), plat::kReceiveCancelled);
    // The 10 s bound is far under the 20 s timeout, so the receive ended by cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    closer.join();

    // For good: later waits end at once too.
    EXPECT_TRUE(cancel.cancelled());
    // false: a cancelled Canceller ends the sleep at once.
    EXPECT_FALSE(cancel.sleep_ms(20000));
    EXPECT_EQ(sock.receive(buf, sizeof buf, 20000, cancel), plat::kReceiveCancelled);
    plat::TcpSocket other;
    ASSERT_EQ(other.open(), 0);
    const int started = other.connect_start(kLoopback, l.port());
    // On loopback the connect may finish or fail at once; the cancelled wait is checked only when
    // it is still under way.
    if (started == 10035) {
        EXPECT_EQ(other.wait_writable(20000, cancel), plat::WaitResult::Cancelled);
    }
}

// ---- listening sockets ----------------------------------------------------

// A client and the end the listener accepted for it, all through the layer.
struct Pair {
    plat::TcpListener listener;
    plat::TcpSocket client;
    plat::TcpSocket server;
    // EXPECT instead of ASSERT because this is a constructor; port 0 lets the system choose the
    // port.
    explicit Pair(const plat::Canceller& cancel) {
        EXPECT_EQ(listener.listen(kLoopback, 0), 0);
        EXPECT_NE(listener.port(), 0);
        EXPECT_EQ(connect_to(client, listener.port(), cancel), 0);
        EXPECT_EQ(listener.accept(server, 5000, cancel), 0);
        EXPECT_TRUE(server.is_open());
    }
};

// Up to n bytes, or what came before the peer closed or 2 s passed.
std::string receive_text(plat::TcpSocket& sock, size_t n, const plat::Canceller& cancel) {
    std::string got;
    uint8_t buf[64];
    for (int i = 0; i < 100 && got.size() < n; ++i) {
        // Each read is capped at the bytes still wanted, so no more than n are returned.
        const int r = sock.receive(buf, int(std::min(sizeof buf, n - got.size())), 2000, cancel);
        // Stops at an orderly end (0) or at a negative result from timeout, cancel or failure.
        if (r <= 0) break;
        got.append(reinterpret_cast<char*>(buf), size_t(r));
    }
    return got;
}

void send_text(plat::TcpSocket& sock, const std::string& text, const plat::Canceller& cancel) {
    // send_all must report the whole text sent within 2 s.
    EXPECT_EQ(sock.send_all(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), 2000, cancel),
              int(text.size()));
}

TEST_F(PlatformSockets, AnAcceptedConnectionCarriesBytesAndEndsOneSideAtATime) {
    Pair p(cancel);
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_EQ(p.server.peer_address(&address, &port), 0);
    EXPECT_EQ(address, kLoopback);
    EXPECT_NE(port, 0);
    // The accepted end's peer is the client, whose port the system chose for it.
    EXPECT_NE(port, p.listener.port()) << "the client's own port, not the listener's";

    send_text(p.client, "request", cancel);
    EXPECT_EQ(receive_text(p.server, 7, cancel), "request");
    send_text(p.server, "reply", cancel);
    // Shuts down only the server's sending side, so the connection is half closed.
    ASSERT_EQ(p.server.shutdown_send(), 0);
    // The client reads the reply, then the end; the server still hears it.
    EXPECT_EQ(receive_text(p.client, 100, cancel), "reply");
    uint8_t buf[4];
    EXPECT_EQ(p.client.receive(buf, sizeof buf, 2000, cancel), 0);
    send_text(p.client, "bye", cancel);
    // The server can still receive after shutting down its sending side.
    EXPECT_EQ(receive_text(p.server, 3, cancel), "bye");
}

TEST_F(PlatformSockets, ListeningFailuresCarryTheWindowsCodes) {
    plat::TcpListener first;
    ASSERT_EQ(first.listen(kLoopback, 0), 0);
    struct Case {
        const char* what;
        uint32_t address;
        uint16_t port;
        int code;
    } cases[] = {
        {"port in use", kLoopback, first.port(), 10048},
        {"address of no interface here", htonl(0x0A010203u), 0, 10049},
    };
    for (const Case& c : cases) {
        plat::TcpListener second;
        EXPECT_EQ(second.listen(c.address, c.port), c.code) << c.what;
        EXPECT_FALSE(second.is_listening()) << c.what;
    }
    // Free again once closed.
    const uint16_t port = first.port();
    first.close();
    plat::TcpListener again;
    // The port has to be bindable again as soon as the first listener closes.
    EXPECT_EQ(again.listen(kLoopback, port), 0);
    EXPECT_EQ(again.port(), port);
}

TEST_F(PlatformSockets, AcceptTimesOutOrIsCancelled) {
    plat::TcpListener l;
    ASSERT_EQ(l.listen(kLoopback, 0), 0);
    plat::TcpSocket into;
    const auto start = std::chrono::steady_clock::now();
    // No client connects, so the 100 ms accept ends with 10060.
    EXPECT_EQ(l.accept(into, 100, cancel), 10060);
    // 90 ms rather than 100 ms leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    EXPECT_FALSE(into.is_open());

    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
    });
    // A cancelled accept returns 10004, and into is still not open.
    EXPECT_EQ(l.accept(into, 20000, cancel), 10004);
    // Measured from the same start, so the bound spans both accepts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    canceller.join();
    EXPECT_FALSE(into.is_open());
}

// What a server pausing between writes relies on: only a reset ends the
// wait, not bytes or an orderly close from the peer.
TEST_F(PlatformSockets, OnlyAResetEndsTheWaitForABrokenConnection) {
    {
        Pair p(cancel);
        EXPECT_EQ(p.server.wait_broken(100, cancel), plat::WaitResult::TimedOut) << "idle";
        send_text(p.client, "x", cancel);
        // Data arriving does not count as broken.
        EXPECT_EQ(p.server.wait_broken(100, cancel), plat::WaitResult::TimedOut) << "bytes came";
        EXPECT_EQ(receive_text(p.server, 1, cancel), "x");
        p.client.close();
        // An orderly close by the client does not count as broken either.
        EXPECT_EQ(p.server.wait_broken(100, cancel), plat::WaitResult::TimedOut) << "orderly close";
        // A write to the closed client is answered with a reset.
        send_text(p.server, "late", cancel);
        EXPECT_EQ(p.server.wait_broken(5000, cancel), plat::WaitResult::Ready) << "reset after a write";
    }
    {
        Pair p(cancel);
        // Makes the client's close send a reset instead of an orderly end.
        ASSERT_EQ(p.client.reset_on_close(), 0);
        p.client.close();
        EXPECT_EQ(p.server.wait_broken(5000, cancel), plat::WaitResult::Ready) << "reset on close";
#ifndef _WIN32
        // Wine hands a reset to the receiver as an end of stream.
        uint8_t buf[4];
        EXPECT_EQ(p.server.receive(buf, sizeof buf, 2000, cancel), plat::kReceiveFailed) << "a reset, not an end";
#endif
    }
    // The Canceller is cancelled before the wait starts, so wait_broken returns Cancelled at once.
    Pair p(cancel);
    cancel.cancel();
    EXPECT_EQ(p.server.wait_broken(20000, cancel), plat::WaitResult::Cancelled);
}

TEST_F(PlatformSockets, SendNowNeverWaits) {
    Pair p(cancel);
    // 4000 blocks of 65536 bytes cap the loop at 262,144,000 bytes, far above what the buffers
    // hold.
    const std::vector<uint8_t> block(65536, 0x5A);
    int error = 0;
    int64_t queued = 0;
    // The server reads nothing, so the buffers fill: a few MB at most.
    for (int i = 0; i < 4000; ++i) {
        const int r = p.client.send_now(block.data(), int(block.size()), &error);
        // The first negative result stops the loop, leaving its error code in error.
        if (r < 0) break;
        queued += r;
    }
    // The send that fails on full buffers has to report 10035 rather than block.
    EXPECT_EQ(error, 10035) << queued << " bytes queued";
    EXPECT_GT(queued, 0);
}

// ---- adapter queries ------------------------------------------------------

TEST(PlatformNetInfo, TheFourQueriesAgreeWithEachOther) {
    // The queries go to the system through the shared source object.
    plat::NetInfoSource& source = plat::system_net_info();
    std::vector<plat::AdapterAddresses> adapters;
    ASSERT_EQ(source.GetAdaptersAddresses(adapters), 0u);
    bool loopback = false;
    for (const auto& a : adapters) {
        // At least one adapter must be of the software loopback type.
        loopback = loopback || a.IfType == plat::IF_TYPE_SOFTWARE_LOOPBACK;
        EXPECT_FALSE(a.AdapterName.empty());
        // The physical address never runs past 8 bytes.
        EXPECT_LE(a.PhysicalAddress.size(), 8u);
    }
    EXPECT_TRUE(loopback);

    // Windows answers ERROR_NO_DATA (232) when there is no adapter but loopback.
    std::vector<plat::AdapterInfo> details;
    const uint32_t rc = source.GetAdaptersInfo(details);
    EXPECT_TRUE(rc == 0 || rc == 232) << rc;
    for (const auto& d : details) {
        bool listed = false;
        // Every adapter from GetAdaptersInfo has its index among the adapters listed above.
        for (const auto& a : adapters) listed = listed || a.IfIndex == d.Index;
        EXPECT_TRUE(listed) << d.Index;
        EXPECT_FALSE(d.IpAddressList.empty());
    }

    std::vector<plat::ForwardRow> routes;
    EXPECT_EQ(source.GetIpForwardTable(routes), 0u);
    // A route's destination has no bits outside its mask; a default route, destination 0 and mask
    // 0, passes.
    for (const auto& r : routes) EXPECT_EQ(r.Dest & ~r.Mask, 0u);

    plat::NetworkParams params;
    ASSERT_EQ(source.GetNetworkParams(params), 0u);
    EXPECT_FALSE(params.HostName.empty());
    // The host name is the short name, without a domain part.
    EXPECT_EQ(params.HostName.find('.'), std::string::npos);
}

}  // namespace
}  // namespace rdc
