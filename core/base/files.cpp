#include "core/base/files.h"

#include <fmt/printf.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/cp1252.h"

namespace rdc {

Files FileAccess;

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

const CodeText kErrorTexts[] = {
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file. Too many open files!\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {15, "The system cannot find the drive specified.\r\n"},
    {16, "The directory cannot be removed.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {19, "The media is write protected.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33, "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {39, "The disk is full.\r\n"},
    {80, "The file exists.\r\n"},
    {82, "The directory or file cannot be created.\r\n"},
    {108, "The disk is in use or locked by another process.\r\n"},
    {110, "The system cannot open the device or file specified.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {148, "The path specified cannot be used at this time.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {167, "Unable to lock a region of a file.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {303, "The file cannot be opened because it is in the process of being deleted.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
};

const char* routine_text(FileRoutine routine) {
    switch (routine) {
    case frCreateFile: return "CreateFile ";
    case frMoveFileEx: return "MoveFileEx ";
    case frWriteFile: return "WriteFile ";
    case frReadFile: return "ReadFile ";
    case frFileExist: return "FileExist ";
    case frAccessFile: return "AccessFile ";
    case frDeleteFile: return "DeleteFile ";
    case frCopyFile: return "CopyFile ";
    }
    return "";
}

struct ModeRule {
    const char* mode;
    plat::FileAccessMode access;
    plat::FileCreation creation;
};

const ModeRule kModes[] = {
    {"rb", plat::FileAccessMode::Read, plat::FileCreation::OpenExisting},
    {"r+b", plat::FileAccessMode::ReadWrite, plat::FileCreation::OpenExisting},
    {"w+b", plat::FileAccessMode::ReadWrite, plat::FileCreation::CreateAlways},
    {"a+b", plat::FileAccessMode::ReadWrite, plat::FileCreation::OpenAlways},
};

}  // namespace

const char* file_error_text(int32_t code) {
    for (const CodeText& t : kErrorTexts)
        if (t.code == code) return t.text;
    return "";
}

#ifdef _WIN32
std::string default_error_log_dir() {
    const std::string cwd = plat::current_directory();
    std::string dir = cwd + "LOG\\";
    // File names do not tell cases apart here; the program always wrote it so.
    for (char& c : dir)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (plat::directory_writable(dir) || plat::directory_writable(cwd)) return dir;
    const std::string local = plat::local_app_data_directory();
    if (local.empty()) return dir;
    // The error log creates only its own directory level.
    plat::make_directory(local + "Radiometer Data Client");
    return local + "Radiometer Data Client\\LOG\\";
}
#else
std::string default_error_log_dir() { return plat::current_directory() + "LOG/"; }
#endif

namespace {

bool ends_with_separator(const std::string& dir) {
#ifdef _WIN32
    return dir.back() == '/' || dir.back() == '\\';
#else
    return dir.back() == '/';
#endif
}

}  // namespace

Files::Files()
    : Clock(plat::system_time_utc), Sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
#ifndef _WIN32
    ErrorLogDir = default_error_log_dir();
#endif
    // On Windows decided on first use: finding out whether the working
    // directory can be written means creating a file there, which no program
    // start should do.
}

std::string Files::error_log_dir() const {
    std::lock_guard<std::recursive_mutex> hold(Lock);
#ifdef _WIN32
    if (ErrorLogDir.empty()) ErrorLogDir = default_error_log_dir();
#endif
    return ErrorLogDir;
}

void Files::set_error_log_dir(const std::string& dir) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    ErrorLogDir = dir;
    if (!ErrorLogDir.empty() && !ends_with_separator(ErrorLogDir)) ErrorLogDir += '/';
}

void Files::set_clock(std::function<CalendarTime()> clock) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    Clock = std::move(clock);
}

void Files::set_sleep(std::function<void(int)> sleep) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    Sleep = std::move(sleep);
}

FileHandle Files::File_Open(const std::string& context, const std::string& path, const std::string& mode) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    const ModeRule* rule = nullptr;
    for (const ModeRule& m : kModes)
        if (mode == m.mode) rule = &m;
    if (rule == nullptr) {
        // An unknown mode opens nothing; say so rather than fail silently.
        Log_File_Error(plat::ERROR_INVALID_PARAMETER, path, frCreateFile, context);
        return INVALID_HANDLE_VALUE;
    }

    int32_t error = 0;
    FileHandle handle = plat::create_file(path, rule->access, rule->creation, &error);
    if (handle == INVALID_HANDLE_VALUE) {
        // Another opener may let go soon; the lock stays held meanwhile.
        for (int retry = 0; error == plat::ERROR_SHARING_VIOLATION && retry < kShareRetries; ++retry) {
            Sleep(kShareRetryMs);
            handle = plat::create_file(path, rule->access, rule->creation, &error);
        }
        const bool quiet =
            error == 0 || error == plat::ERROR_FILE_NOT_FOUND || (error == plat::ERROR_ALREADY_EXISTS && mode == "w+b");
        if (handle == INVALID_HANDLE_VALUE && !quiet) Log_File_Error(error, path, frCreateFile, context);
    }
    if (handle == INVALID_HANDLE_VALUE) return handle;

    if (rule->creation == plat::FileCreation::OpenAlways) plat::seek_to_end(handle, &error);

    int slot = kSlots - 1;
    for (int i = 0; i < kSlots - 1; ++i)
        if (OpenHandles[i] == 0) {
            slot = i;
            break;
        }
    OpenHandles[slot] = handle;
    OpenDescriptions[slot] = context + " , " + mode + " , " + path;
    return handle;
}

bool Files::File_Write(const std::string& context, const void* data, uint32_t size, uint32_t count, FileHandle handle) {
    int32_t error = 0;
    const uint64_t bytes = uint64_t(size) * count;
    // A handle from a failed open is refused here, never given to the system.
    const bool ok =
        handle != INVALID_HANDLE_VALUE && handle != 0 && plat::write_file(handle, data, size_t(bytes), &error);
    if (!ok) {
        if (handle == INVALID_HANDLE_VALUE || handle == 0) error = plat::ERROR_INVALID_HANDLE;
        Log_File_Error(error, "No file info", frWriteFile, context);
    }
    return ok;
}

void Files::File_Close(FileHandle handle) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    for (int i = 0; i < kSlots; ++i)
        if (OpenHandles[i] == handle && handle != 0) {
            OpenHandles[i] = 0;
            break;
        }
    plat::close_file(handle);
}

void Files::Log_File_Error(int32_t code, const std::string& path, FileRoutine routine, const std::string& context) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    const CalendarTime t = Clock();
    std::string entry(76, '_');
    entry += "\r\n";
    entry += fmt::sprintf(
        "Entry Time / Date: %02d:%02d:%02d / %02d.%02d.%04d\r\n", t.hour, t.minute, t.second, t.day, t.month, t.year);
    if (routine == frMoveFileEx || routine == frCopyFile)
        entry += fmt::sprintf("Files: %s -->> %s\r\n", path, SecondPath);
    else
        entry += fmt::sprintf("File: %s\r\n", path);
    entry += routine_text(routine);
    entry += fmt::sprintf("Error Message (Code=%d): ", code);
    entry += file_error_text(code);
    entry += fmt::sprintf("Routine: %s\r\n", context);
    entry += "Open Files:\r\n";
    entry += std::string(46, '-');
    entry += "\r\n";
    for (int i = 0; i < kSlots; ++i)
        if (OpenHandles[i] != 0) entry += OpenDescriptions[i] + "\r\n";

    int32_t error = 0;
    if (!plat::append_to_file(error_log_path(), utf8_to_cp1252(entry), &error)) {
        // Nowhere else to keep it: at least leave a trace for whoever runs us.
        std::fprintf(stderr, "cannot write %s (code %d)\n", error_log_path().c_str(), int(error));
    }
}

}  // namespace rdc
