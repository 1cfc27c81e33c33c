#pragma once
// Where a recorder without a console (a Windows service) writes what would
// go to the terminal: standard output and standard error both appended to
// DIR/log/radiometer-record-YYYYMMDD.log, a new file each UTC day.
#include <cstdint>
#include <string>

namespace rdc::rec {

std::string day_log_path(const std::string& dir, int64_t utcMs);

class DayLog {
public:
    // Points standard output and standard error at DIR's file for the day
    // of utcMs, unless they already go there; false with *why when it
    // cannot be opened (then they stay where they were).
    bool follow(const std::string& dir, int64_t utcMs, std::string* why);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace rdc::rec
