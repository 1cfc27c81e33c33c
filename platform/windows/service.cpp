// The service side of a program: StartServiceCtrlDispatcherW hands the main
// thread to the service control manager, which calls service_main on a
// thread of its own; the program's body runs there.
#include "platform/service.h"
// Ahead of <windows.h>, whose Winsock error macros would clash with its names.
#include "platform/stop_signal.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>

#include "platform/windows/console_stop.h"
#include "platform/windows/utf16.h"

namespace rdc::plat {

namespace {

struct Run {
    const ServiceIdentity* svc = nullptr;
    ProgramMain body = nullptr;
    int argc = 0;
    char** argv = nullptr;
    int status = 0;
};
Run gRun;
std::atomic<bool> gAsService{false};
SERVICE_STATUS_HANDLE gHandle = nullptr;
SERVICE_STATUS gStatus{};
// The control handler and the service's thread both report.
std::mutex gStatusLock;

void report(DWORD state, DWORD waitHintMs = 0) {
    const std::lock_guard<std::mutex> hold(gStatusLock);
    gStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    gStatus.dwCurrentState = state;
    gStatus.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    gStatus.dwWaitHint = waitHintMs;
    if (state == SERVICE_STOPPED) {
        gStatus.dwWin32ExitCode = gRun.status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        gStatus.dwServiceSpecificExitCode = gRun.status == 0 ? 0 : DWORD(gRun.status);
    }
    ++gStatus.dwCheckPoint;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) gStatus.dwCheckPoint = 0;
    SetServiceStatus(gHandle, &gStatus);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // The body's main loop finishes its record, closes its files and
        // returns; STOPPED follows then.
        report(SERVICE_STOP_PENDING, 30000);
        request_stop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// %ProgramData%\<folder>, made if missing, as the working directory, so a
// relative path in the service's configuration has a place; the system
// folder a service starts in is no place for data.
void enter_data_folder(const std::string& folder) {
    wchar_t* base = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &base) != S_OK) return;
    std::wstring dir = base, name;
    CoTaskMemFree(base);
    if (!win::to_wide(folder, &name)) return;
    dir += L"\\" + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    SetCurrentDirectoryW(dir.c_str());
}

void WINAPI service_main(DWORD, LPWSTR*) {
    gHandle = RegisterServiceCtrlHandlerExW(gRun.svc->name, on_control, nullptr);
    if (!gHandle) return;
    gAsService.store(true);
    win::set_service_mode(true);
    enter_data_folder(gRun.svc->dataFolder);
    report(SERVICE_RUNNING);
    gRun.status = gRun.body(gRun.argc, gRun.argv);
    report(SERVICE_STOPPED);
}

}  // namespace

int run_as_service(const ServiceIdentity& svc, ProgramMain body, int argc, char** argv) {
    gRun = Run{&svc, body, argc, argv, 0};
    std::wstring name = svc.name;
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), service_main}, {nullptr, nullptr}};
    // Fails at once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) when the
    // program was started from a console or by another program.
    if (!StartServiceCtrlDispatcherW(table)) return kNotAService;
    return gRun.status;
}

bool running_as_service() { return gAsService.load(); }

}  // namespace rdc::plat
