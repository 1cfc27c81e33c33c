#pragma once
// One guarded way to open, write and close files, and a log of every failed
// file operation ("FileAccessErrors.LOG") with the files open at that moment.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/calendar_time.h"
#include "platform/file.h"

namespace rdc {

using FileHandle = plat::FileHandle;
constexpr FileHandle INVALID_HANDLE_VALUE = plat::kInvalidFileHandle;

// Names the failed operation in the error log.
enum FileRoutine : int {
    frCreateFile = 1,
    frMoveFileEx = 2,
    frWriteFile = 3,
    frReadFile = 4,
    frFileExist = 5,
    frAccessFile = 6,
    frDeleteFile = 7,
    frCopyFile = 8,
};

// Text of a Windows system error code for the log, with its CR LF; empty for
// a code the log has no text for.
const char* file_error_text(int32_t code);

class Files {
public:
    static constexpr int kSlots = 200;
    static constexpr int kShareRetries = 10;
    static constexpr int kShareRetryMs = 200;

    // Error log in default_error_log_dir().
    Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // Modes "rb", "r+b", "w+b", "a+b"; every open is exclusive. Returns
    // INVALID_HANDLE_VALUE when the open failed.
    FileHandle File_Open(const std::string& context, const std::string& path, const std::string& mode);
    bool File_Write(const std::string& context, const void* data, uint32_t size, uint32_t count, FileHandle handle);
    void File_Close(FileHandle handle);
    void Log_File_Error(int32_t code, const std::string& path, FileRoutine routine, const std::string& context);

    // Destination of a move or copy, printed for those routines.
    std::string SecondPath;

    // Where "FileAccessErrors.LOG" goes; ends with "/".
    std::string error_log_dir() const;
    void set_error_log_dir(const std::string& dir);
    std::string error_log_path() const { return error_log_dir() + "FileAccessErrors.LOG"; }

    // For tests: the clock of the entry time (UTC) and the pause between
    // retries after a sharing violation.
    void set_clock(std::function<CalendarTime()> clock);
    void set_sleep(std::function<void(int ms)> sleep);

private:
    mutable std::recursive_mutex Lock;
    FileHandle OpenHandles[kSlots] = {};
    std::string OpenDescriptions[kSlots];
    mutable std::string ErrorLogDir;  // empty until decided (Windows)
    std::function<CalendarTime()> Clock;
    std::function<void(int)> Sleep;
};

// Where the error log goes unless told otherwise, with its trailing
// separator: the working directory's LOG directory. On Windows the program's
// rule: that path upper-cased (C:\PROGRAM\LOG\ for C:\Program), except when
// the working directory cannot be written (as under Program Files for a
// normal user): then Radiometer Data Client\LOG in the user's local
// application data folder.
std::string default_error_log_dir();

// The program's one file layer, alive from start to end.
extern Files FileAccess;

}  // namespace rdc
