#pragma once
// A program that Windows' service control manager may start as a service.
// On Linux a service is a systemd unit around the ordinary program, so
// nothing here does anything there.
#include <string>

namespace rdc::plat {

using ProgramMain = int (*)(int argc, char** argv);

constexpr int kNotAService = -1;

struct ServiceIdentity {
    const wchar_t* name;     // the service's key name
    std::string dataFolder;  // under %ProgramData%: the working directory
};

// When the service control manager started this program: runs `body` with
// the program's own command line as that service, from the working
// directory %ProgramData%\<dataFolder> (made if missing), and returns its
// exit status once it stopped. SERVICE_RUNNING is reported before body
// starts; STOP and SHUTDOWN set the stop request (request_stop); then
// SERVICE_STOPPED with the status (a status other than 0 as a
// service-specific error). Returns kNotAService at once when the program was
// started any other way, and always on Linux.
int run_as_service(const ServiceIdentity& svc, ProgramMain body, int argc, char** argv);

// Whether body runs as a service (it then has no console).
bool running_as_service();

}  // namespace rdc::plat
