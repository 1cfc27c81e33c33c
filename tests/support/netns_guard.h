#pragma once
// Tests that open connections refuse to run outside a private network
// namespace: there, only the loopback interface exists when they start.
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rdc::test {

inline void require_private_network_namespace() {
    std::string others;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i)
            if (std::string(i->if_name) != "lo") others += std::string(" ") + i->if_name;
        if_freenameindex(list);
    }
    if (!others.empty()) {
        std::fprintf(stderr, "refusing to run: interfaces%s exist; run through tests/in-netns\n", others.c_str());
        std::exit(3);
    }
}

} // namespace rdc::test
