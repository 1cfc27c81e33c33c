#pragma once
// One process at a time in a directory: an exclusive lock on a file there,
// held while the ExclusiveLock lives, released by the system when the process
// ends however it ends (flock on Linux, LockFileEx on Windows). The holder
// writes its process id into the file, so that a refused process can name
// it.
#include <cstdint>
#include <string>

namespace rdc::plat {

class ExclusiveLock {
public:
    ExclusiveLock() = default;
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    enum class Take { Held, Busy, Failed };
    // Opens (creating when missing) and locks `path` without waiting.
    // Busy: another holder has it; *holder is its process id as the holder
    // wrote it, or empty when it cannot be told. Failed: *error says why.
    // Within one process a second ExclusiveLock on the same path is Busy too.
    Take take(const std::string& path, std::string* holder, std::string* error);
    bool held() const { return handle_ != -1; }
    void release();

private:
    intptr_t handle_ = -1;
};

}  // namespace rdc::plat
