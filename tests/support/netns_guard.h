#pragma once
// Tests that open connections refuse to run outside a private network
// namespace: there, only the loopback interface exists when they start.
// Under Wine the namespace is the wineserver's, which makes the sockets and
// answers the adapter queries; there the check asks IP Helper, as the
// program's own discovery does.
#ifdef _WIN32
#include "platform/netinfo.h"
#else
#include <net/if.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rdc::test {

#ifdef _WIN32
// What is there besides loopback adapters and 127.x addresses; "" when nothing.
inline std::string non_loopback_adapters() {
    plat::NetInfoSource& source = plat::system_net_info();
    std::vector<plat::AdapterAddresses> adapters;
    if (const uint32_t rc = source.GetAdaptersAddresses(adapters))
        return " (adapter query failed: " + std::to_string(rc) + ")";
    std::string others;
    for (const plat::AdapterAddresses& a : adapters)
        if (a.IfType != plat::IF_TYPE_SOFTWARE_LOOPBACK) others += " " + a.FriendlyName;
    // ERROR_NO_DATA (232): no adapter but loopback carries an address.
    std::vector<plat::AdapterInfo> details;
    const uint32_t rc = source.GetAdaptersInfo(details);
    if (rc != 0 && rc != 232) return others + " (address query failed: " + std::to_string(rc) + ")";
    for (const plat::AdapterInfo& d : details)
        for (const plat::IpAddrString& ip : d.IpAddressList)
            if (ip.IpAddress.rfind("127.", 0) != 0) others += " address " + ip.IpAddress;
    return others;
}
#else
inline std::string non_loopback_adapters() {
    std::string others;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i)
            if (std::string(i->if_name) != "lo") others += std::string(" ") + i->if_name;
        if_freenameindex(list);
    }
    return others;
}
#endif

inline void require_private_network_namespace() {
    const std::string others = non_loopback_adapters();
    if (!others.empty()) {
        std::fprintf(stderr,
                     "refusing to run: interfaces%s exist; run inside a private network namespace"
                     " (tests/in-netns; scripts/windows.sh test under Wine)\n",
                     others.c_str());
        std::exit(3);
    }
}

}  // namespace rdc::test
