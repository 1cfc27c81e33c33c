#include "platform/service.h"

namespace rdc::plat {

int run_as_service(const ServiceIdentity&, ProgramMain, int, char**) { return kNotAService; }

bool running_as_service() { return false; }

}  // namespace rdc::plat
