#pragma once
// The programs under test, and a simulator serving the client's default
// address inside the test's private network namespace.
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

namespace rdc::test {

inline const std::string kSim = RDC_SIM_PATH;
inline const std::string kCli = RDC_CLI_PATH;
inline const std::string kDecode = RDC_DECODE_PATH;

// Gives loopback the default server address (namespace only) once.
inline void serve_default_address() {
    static const bool done = std::system("ip addr add 192.168.0.1/32 dev lo 2>/dev/null; true") == 0;  // netns only
    (void)done;
}

inline std::vector<std::string> sim_args(const std::string& listen, const std::string& fault = "") {
    std::vector<std::string> a = {kSim, "--listen", listen};
    if (!fault.empty()) a.insert(a.end(), {"--fault", fault});
    return a;
}

}  // namespace rdc::test
