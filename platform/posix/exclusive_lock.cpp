// flock, not fcntl: its lock belongs to the open file, so a second open in
// the same process is refused as another process's would be.
#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace rdc::plat {

namespace {

// What the holder wrote: its process id, digits only.
std::string holder_of(int fd) {
    char buf[32];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string id;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) id += buf[i];
    return id;
}

}  // namespace

ExclusiveLock::~ExclusiveLock() { release(); }

void ExclusiveLock::release() {
    if (handle_ != -1) ::close(int(handle_));
    handle_ = -1;
}

ExclusiveLock::Take ExclusiveLock::take(const std::string& path, std::string* holder, std::string* error) {
    release();
    if (holder) holder->clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return Take::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK && holder) *holder = holder_of(fd);
        if (e != EWOULDBLOCK && error) *error = "cannot lock " + path + ": " + std::strerror(e);
        ::close(fd);
        return e == EWOULDBLOCK ? Take::Busy : Take::Failed;
    }
    // Whatever an earlier holder left there is stale now.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, id.data(), id.size(), 0) != ssize_t(id.size())) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return Take::Failed;
    }
    handle_ = fd;
    return Take::Held;
}

}  // namespace rdc::plat
