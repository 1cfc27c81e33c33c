#pragma once
// Files that survive a power cut record by record: appends that reach the
// disk before they return, directories synced when an entry is added, and a
// failed append taken back so that no half record stays behind. Also the
// owner-only check for files that hold a secret.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rdc::plat {

// An open file every write of which goes to its end.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating with mode 0644 when missing) for appending. A file it
    // creates has its directory synced, so the name survives a power cut too.
    bool open(const std::string& path, std::string* error);
    bool is_open() const { return fd_ >= 0; }
    void close();

    // Writes all bytes and syncs them to the disk. On failure (a full disk,
    // an I/O error) the file is cut back to its length before the call, so
    // a reader never meets the piece that did get written.
    bool append(const void* data, size_t bytes, std::string* error);

private:
    int fd_ = -1;
};

// Creates the directory and any missing parents; each new entry's parent is
// synced. True when the directory exists afterwards.
bool make_directories(const std::string& path, std::string* error);

// Syncs a directory, making renames and new entries in it durable.
bool sync_directory(const std::string& path, std::string* error);

// Reads a small file holding a secret. Refused when group or others may
// read or write it, since then the secret is not the owner's alone.
enum class SecretFile { Ok, Unreadable, OpenToOthers, TooLarge };
SecretFile read_secret_file(const std::string& path, std::string* contents, std::string* error);

} // namespace rdc::plat
