#include "record/day_log.h"

#include <cstdio>

#include "platform/durable_file.h"
#include "record/archive.h"

namespace rdc::rec {

std::string day_log_path(const std::string& dir, int64_t utcMs) {
    return dir + "/log/radiometer-record-" + utc_day(utcMs) + ".log";
}

bool DayLog::follow(const std::string& dir, int64_t utcMs, std::string* why) {
    const std::string path = day_log_path(dir, utcMs);
    if (path == path_) return true;
    if (!plat::make_directories(dir + "/log", why)) return false;
    // Opened apart first, so a file that will not open leaves the streams
    // as they were.
    std::FILE* probe = std::fopen(path.c_str(), "a");
    if (!probe) {
        *why = "cannot open " + path;
        return false;
    }
    std::fclose(probe);
    std::fflush(stdout);
    std::fflush(stderr);
    if (!std::freopen(path.c_str(), "a", stdout) || !std::freopen(path.c_str(), "a", stderr)) {
        *why = "cannot open " + path;
        return false;
    }
    // Unbuffered, so the lines of both stay in the order they were written
    // (a C runtime on Windows buffers "line-buffered" streams fully).
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    path_ = path;
    return true;
}

} // namespace rdc::rec
