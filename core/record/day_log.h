#pragma once
// Where a recorder without a console (a Windows service) writes what would
// go to the terminal: DIR/log/radiometer-record-YYYYMMDD.log, a new file
// each UTC day. A file of its own rather than standard output reopened: a
// program started without a console has no standard streams to reopen.
#include <cstdint>
#include <cstdio>
#include <string>

namespace rdc::rec {

std::string day_log_path(const std::string& dir, int64_t utcMs);

class DayLog {
public:
    DayLog() = default;
    DayLog(const DayLog&) = delete;
    DayLog& operator=(const DayLog&) = delete;
    ~DayLog();

    // Makes DIR's file for the day of utcMs the open one (appended to,
    // unbuffered), unless it is already; false with *why when it cannot be
    // opened (the one open before stays).
    bool follow(const std::string& dir, int64_t utcMs, std::string* why);
    // The open file; null before the first follow() that worked.
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace rdc::rec
