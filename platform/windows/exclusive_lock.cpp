// LockFileEx on one byte far beyond the file's text: Windows locks are
// mandatory, so the process id at the start stays readable to whoever is
// refused. The lock belongs to the handle, so a second open in the same
// process is refused too.
#include "platform/exclusive_lock.h"
#include "platform/windows/utf16.h"

#include <windows.h>

#include <string>

namespace rdc::plat {

namespace {

using win::system_message;

// The locked byte: at 4 GiB, where no process id reaches.
OVERLAPPED lock_range() {
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 1;
    return at;
}

std::string holder_of(HANDLE h) {
    char buf[32];
    DWORD n = 0;
    OVERLAPPED at{};
    if (!ReadFile(h, buf, sizeof buf - 1, &n, &at)) return {};
    std::string id;
    for (DWORD i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) id += buf[i];
    return id;
}

}  // namespace

ExclusiveLock::~ExclusiveLock() { release(); }

void ExclusiveLock::release() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

ExclusiveLock::Take ExclusiveLock::take(const std::string& path, std::string* holder, std::string* error) {
    release();
    if (holder) holder->clear();
    std::wstring wide;
    if (path.empty() || !win::to_wide(path, &wide)) {
        if (error) *error = "cannot open " + path + ": " + system_message(ERROR_INVALID_NAME);
        return Take::Failed;
    }
    // Shared, so that the next one can open it to be refused the lock and
    // read who holds it.
    const HANDLE h = CreateFileW(wide.c_str(),
                                 GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr,
                                 OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = "cannot open " + path + ": " + system_message(GetLastError());
        return Take::Failed;
    }
    OVERLAPPED at = lock_range();
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD e = GetLastError();
        const bool busy = e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING;
        if (busy && holder) *holder = holder_of(h);
        if (!busy && error) *error = "cannot lock " + path + ": " + system_message(e);
        CloseHandle(h);
        return busy ? Take::Busy : Take::Failed;
    }
    // Whatever an earlier holder left there is stale now.
    const std::string id = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    OVERLAPPED start{};
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h) ||
        !WriteFile(h, id.data(), DWORD(id.size()), &written, &start) || written != id.size()) {
        if (error) *error = "cannot write " + path + ": " + system_message(GetLastError());
        CloseHandle(h);
        return Take::Failed;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return Take::Held;
}

}  // namespace rdc::plat
