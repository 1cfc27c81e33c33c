#include "platform/netinfo.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/file.h"

namespace rdc::plat {

namespace {

constexpr uint32_t kInfiniteLifetime = 0xFFFFFFFFu;
constexpr uint32_t IF_TYPE_PPP = 23;
constexpr uint32_t IF_TYPE_TUNNEL = 131;

// Closes a descriptor on every path out.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

enum class DumpResult { Done, Interrupted, Failed };

// One rtnetlink dump; every message of the answer goes to onMessage. Errors
// come back as Windows codes through *error.
DumpResult netlink_dump_once(uint16_t type, uint8_t family, const std::function<void(const nlmsghdr*)>& onMessage,
                             uint32_t* error) {
    Fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (sock.fd < 0) {
        *error = uint32_t(win_error_from_errno(errno));
        return DumpResult::Failed;
    }
    // A dump that stalls must not hang discovery.
    timeval tv{2, 0};
    ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    struct {
        nlmsghdr nh;
        rtgenmsg g;
    } req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    req.nh.nlmsg_type = type;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.g.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        *error = uint32_t(win_error_from_errno(errno));
        return DumpResult::Failed;
    }

    std::vector<char> buffer(64 * 1024);
    bool interrupted = false;
    // Bounded: a dump of a few thousand objects needs far fewer reads.
    for (int reads = 0; reads < 100000; ++reads) {
        const ssize_t n = ::recv(sock.fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = uint32_t(win_error_from_errno(errno));
            return DumpResult::Failed;
        }
        if (n == 0) break;
        int len = int(n);
        for (const nlmsghdr* nh = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(nh, len);
             nh = NLMSG_NEXT(nh, len)) {
            if (nh->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (nh->nlmsg_type == NLMSG_DONE) return interrupted ? DumpResult::Interrupted : DumpResult::Done;
            if (nh->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(nh));
                *error = uint32_t(win_error_from_errno(err->error < 0 ? -err->error : EIO));
                return DumpResult::Failed;
            }
            onMessage(nh);
        }
    }
    *error = ERROR_GEN_FAILURE;
    return DumpResult::Failed;
}

// A dump the kernel marks as interrupted by a change is taken again.
uint32_t netlink_dump(uint16_t type, uint8_t family, const std::function<void(const nlmsghdr*)>& collect,
                      const std::function<void()>& reset) {
    uint32_t error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        reset();
        const DumpResult r = netlink_dump_once(type, family, collect, &error);
        if (r == DumpResult::Done) return 0;
        if (r == DumpResult::Failed) return error;
    }
    return 0;  // still changing: the last answer is as good as any
}

struct Attrs {
    std::map<int, std::pair<const void*, size_t>> a;
    Attrs(const rtattr* rta, int len) {
        for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len))
            a[rta->rta_type & NLA_TYPE_MASK] = {RTA_DATA(rta), RTA_PAYLOAD(rta)};
    }
    bool has(int t) const { return a.count(t) != 0; }
    std::string str(int t) const {
        auto it = a.find(t);
        if (it == a.end()) return {};
        const char* p = static_cast<const char*>(it->second.first);
        return std::string(p, strnlen(p, it->second.second));
    }
    std::vector<uint8_t> bytes(int t) const {
        auto it = a.find(t);
        if (it == a.end()) return {};
        const auto* p = static_cast<const uint8_t*>(it->second.first);
        return std::vector<uint8_t>(p, p + it->second.second);
    }
    template <class T>
    T get(int t, T fallback = T()) const {
        auto it = a.find(t);
        if (it == a.end() || it->second.second < sizeof(T)) return fallback;
        T v;
        std::memcpy(&v, it->second.first, sizeof(T));
        return v;
    }
};

struct Link {
    uint32_t index = 0;
    uint16_t arpType = 0;
    std::string name;
    std::string kind;  // "veth", "bridge" ... (empty for hardware)
    std::vector<uint8_t> address;
    std::vector<uint8_t> permAddress;
    uint8_t operState = IF_OPER_UNKNOWN;
};

uint32_t dump_links(std::vector<Link>& links) {
    return netlink_dump(
        RTM_GETLINK,
        AF_UNSPEC,
        [&](const nlmsghdr* nh) {
            if (nh->nlmsg_type != RTM_NEWLINK) return;
            const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(nh));
            Attrs at(IFLA_RTA(ifi), int(IFLA_PAYLOAD(nh)));
            Link l;
            l.index = uint32_t(ifi->ifi_index);
            l.arpType = ifi->ifi_type;
            l.name = at.str(IFLA_IFNAME);
            l.address = at.bytes(IFLA_ADDRESS);
            l.permAddress = at.bytes(IFLA_PERM_ADDRESS);
            l.operState = at.get<uint8_t>(IFLA_OPERSTATE, IF_OPER_UNKNOWN);
            auto li = at.a.find(IFLA_LINKINFO);
            if (li != at.a.end()) {
                Attrs info(static_cast<const rtattr*>(li->second.first), int(li->second.second));
                l.kind = info.str(IFLA_INFO_KIND);
            }
            links.push_back(l);
        },
        [&] { links.clear(); });
}

struct Addr {
    uint32_t index = 0;
    uint32_t address = 0;  // network byte order
    uint8_t prefix = 0;
    uint32_t validLifetime = kInfiniteLifetime;
};

uint32_t dump_addresses(std::vector<Addr>& addrs) {
    return netlink_dump(
        RTM_GETADDR,
        AF_INET,
        [&](const nlmsghdr* nh) {
            if (nh->nlmsg_type != RTM_NEWADDR) return;
            const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(nh));
            if (ifa->ifa_family != AF_INET) return;
            Attrs at(IFA_RTA(ifa), int(IFA_PAYLOAD(nh)));
            Addr a;
            a.index = ifa->ifa_index;
            a.prefix = ifa->ifa_prefixlen;
            // IFA_LOCAL is the interface's own address (IFA_ADDRESS is the peer on point-to-point links).
            a.address = at.get<uint32_t>(at.has(IFA_LOCAL) ? IFA_LOCAL : IFA_ADDRESS);
            if (at.has(IFA_CACHEINFO)) a.validLifetime = at.get<ifa_cacheinfo>(IFA_CACHEINFO).ifa_valid;
            addrs.push_back(a);
        },
        [&] { addrs.clear(); });
}

struct Route {
    uint32_t dest = 0;
    uint8_t prefix = 0;
    uint32_t gateway = 0;
    uint32_t oif = 0;
    uint8_t type = 0;
    uint8_t protocol = 0;
    uint32_t priority = 0;
    std::vector<std::pair<uint32_t, uint32_t>> nexthops;  // (gateway, interface) of multipath routes
};

// Routes of the main table, in the order the kernel lists them.
uint32_t dump_main_routes(std::vector<Route>& routes) {
    return netlink_dump(
        RTM_GETROUTE,
        AF_INET,
        [&](const nlmsghdr* nh) {
            if (nh->nlmsg_type != RTM_NEWROUTE) return;
            const auto* rtm = static_cast<const rtmsg*>(NLMSG_DATA(nh));
            if (rtm->rtm_family != AF_INET || (rtm->rtm_flags & RTM_F_CLONED)) return;
            Attrs at(RTM_RTA(rtm), int(RTM_PAYLOAD(nh)));
            if (at.get<uint32_t>(RTA_TABLE, rtm->rtm_table) != RT_TABLE_MAIN) return;
            Route r;
            r.dest = at.get<uint32_t>(RTA_DST);
            r.prefix = rtm->rtm_dst_len;
            r.gateway = at.get<uint32_t>(RTA_GATEWAY);
            r.oif = at.get<uint32_t>(RTA_OIF);
            r.type = rtm->rtm_type;
            r.protocol = rtm->rtm_protocol;
            r.priority = at.get<uint32_t>(RTA_PRIORITY);
            auto mp = at.a.find(RTA_MULTIPATH);
            if (mp != at.a.end()) {
                const auto* p = static_cast<const uint8_t*>(mp->second.first);
                size_t left = mp->second.second;
                while (left >= sizeof(rtnexthop)) {
                    const auto* nhop = reinterpret_cast<const rtnexthop*>(p);
                    if (nhop->rtnh_len < sizeof(rtnexthop) || nhop->rtnh_len > left) break;
                    Attrs nat(RTNH_DATA(nhop), int(nhop->rtnh_len - sizeof(rtnexthop)));
                    r.nexthops.emplace_back(nat.get<uint32_t>(RTA_GATEWAY), uint32_t(nhop->rtnh_ifindex));
                    const size_t step = RTNH_ALIGN(nhop->rtnh_len);
                    if (step >= left) break;
                    p += step;
                    left -= step;
                }
                if (!r.nexthops.empty() && r.oif == 0) {
                    r.gateway = r.nexthops.front().first;
                    r.oif = r.nexthops.front().second;
                }
            }
            routes.push_back(r);
        },
        [&] { routes.clear(); });
}

uint32_t prefix_mask(uint8_t prefix) {
    return prefix == 0 ? 0 : htonl(prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix));
}

std::string dotted(uint32_t addressNetworkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addressNetworkOrder;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string mac_text(const std::vector<uint8_t>& bytes) {
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ':';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// sysfs shows the namespace it was mounted in, which need not be ours: its
// entry counts only when index and address agree with what rtnetlink says.
bool sysfs_matches(const std::string& dir, const Link& l) {
    if (read_first_line(dir + "/ifindex") != std::to_string(l.index)) return false;
    return read_first_line(dir + "/address") == mac_text(l.address);
}

bool answers_wireless_extensions(const std::string& name) {
    Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0 || name.size() >= IFNAMSIZ) return false;
    iwreq req{};
    std::memcpy(req.ifr_name, name.c_str(), name.size());
    return ::ioctl(s.fd, SIOCGIWNAME, &req) == 0;
}

uint32_t oper_status(uint8_t linuxState) {
    switch (linuxState) {
    case IF_OPER_UP: return IF_OPER_STATUS_UP;
    case IF_OPER_DOWN: return IF_OPER_STATUS_DOWN;
    case IF_OPER_TESTING: return 3;
    case IF_OPER_DORMANT: return 5;
    case IF_OPER_NOTPRESENT: return 6;
    case IF_OPER_LOWERLAYERDOWN: return 7;
    default: return 4;  // unknown
    }
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

}  // namespace

uint32_t address_context(uint32_t ifIndex, uint32_t addressNetworkOrder, uint8_t prefixLength) {
    // FNV-1a over the entry's identity: the same entry gets the same number in every run.
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    };
    mix(ifIndex, 4);
    mix(addressNetworkOrder, 4);
    mix(prefixLength, 1);
    return h;
}

LinuxNetInfo::LinuxNetInfo(std::string resolvConf, std::string sysClassNet)
    : resolvConf_(std::move(resolvConf)), sysClassNet_(std::move(sysClassNet)) {}

uint32_t LinuxNetInfo::GetAdaptersAddresses(std::vector<AdapterAddresses>& out) {
    out.clear();
    std::vector<Link> links;
    std::vector<Addr> addrs;
    if (uint32_t e = dump_links(links)) return e;
    if (uint32_t e = dump_addresses(addrs)) return e;
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });

    for (const Link& l : links) {
        const std::string dir = sysClassNet_ + l.name;
        const bool sysfs = sysfs_matches(dir, l);
        AdapterAddresses a;
        a.FriendlyName = l.name;
        a.IfIndex = l.index;
        a.OperStatus = oper_status(l.operState);
        a.PhysicalAddress = l.address;
        if (a.PhysicalAddress.size() > 8) a.PhysicalAddress.resize(8);

        std::string detail = l.kind;
        if (l.arpType == ARPHRD_ETHER) {
            const bool wireless = answers_wireless_extensions(l.name) ||
                                  (sysfs && (exists(dir + "/wireless") || exists(dir + "/phy80211")));
            a.IfType = wireless ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
            if (detail.empty() && sysfs) {
                char target[512] = {};
                const ssize_t n = ::readlink((dir + "/device/driver").c_str(), target, sizeof target - 1);
                if (n > 0) {
                    const std::string t(target, size_t(n));
                    detail = t.substr(t.find_last_of('/') + 1);
                }
            }
            a.Description = wireless ? "Wireless" : "Ethernet";
        } else if (l.arpType == ARPHRD_LOOPBACK) {
            a.IfType = IF_TYPE_SOFTWARE_LOOPBACK;
            a.Description = "Loopback";
        } else if (l.arpType == ARPHRD_PPP) {
            a.IfType = IF_TYPE_PPP;
            a.Description = "PPP";
        } else if (l.arpType == ARPHRD_NONE || l.arpType == ARPHRD_TUNNEL || l.arpType == ARPHRD_TUNNEL6 ||
                   l.arpType == ARPHRD_SIT || l.arpType == ARPHRD_IPGRE) {
            a.IfType = IF_TYPE_TUNNEL;
            a.Description = "Tunnel";
        } else {
            a.IfType = IF_TYPE_OTHER;
            a.Description = "Other";
        }
        if (!detail.empty()) a.Description += " (" + detail + ")";
        a.AdapterName = mac_text(!l.permAddress.empty() ? l.permAddress : l.address);
        if (a.AdapterName.empty()) a.AdapterName = l.name;

        // An address given for a limited time was leased, as DHCP does.
        for (const Addr& ad : addrs)
            if (ad.index == l.index) {
                if (ad.validLifetime != kInfiniteLifetime) a.Flags |= IP_ADAPTER_DHCP_ENABLED;
                break;
            }
        out.push_back(std::move(a));
    }
    return 0;
}

uint32_t LinuxNetInfo::GetIpForwardTable(std::vector<ForwardRow>& out) {
    out.clear();
    std::vector<Route> routes;
    if (uint32_t e = dump_main_routes(routes)) return e;
    for (const Route& r : routes) {
        ForwardRow row;
        row.Dest = r.dest;
        row.Mask = prefix_mask(r.prefix);
        row.NextHop = r.gateway;
        row.IfIndex = r.oif;
        switch (r.type) {
        case RTN_UNICAST: row.Type = r.gateway != 0 ? ROUTE_TYPE_INDIRECT : ROUTE_TYPE_DIRECT; break;
        case RTN_BLACKHOLE:
        case RTN_UNREACHABLE:
        case RTN_PROHIBIT: row.Type = ROUTE_TYPE_INVALID; break;
        default: row.Type = ROUTE_TYPE_OTHER; break;
        }
        row.Proto = r.protocol;
        row.Age = 0;  // Linux keeps no age for these routes
        row.Metric1 = r.priority;
        out.push_back(row);
    }
    return 0;
}

uint32_t LinuxNetInfo::GetAdaptersInfo(std::vector<AdapterInfo>& out) {
    out.clear();
    std::vector<Link> links;
    std::vector<Addr> addrs;
    std::vector<Route> routes;
    if (uint32_t e = dump_links(links)) return e;
    if (uint32_t e = dump_addresses(addrs)) return e;
    if (uint32_t e = dump_main_routes(routes)) return e;
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });

    for (const Link& l : links) {
        if (l.arpType == ARPHRD_LOOPBACK) continue;
        AdapterInfo info;
        info.Index = l.index;
        for (const Addr& a : addrs)
            if (a.index == l.index)
                info.IpAddressList.push_back(
                    {dotted(a.address), dotted(prefix_mask(a.prefix)), address_context(l.index, a.address, a.prefix)});
        // An adapter without an address is listed with 0.0.0.0, as Windows does.
        if (info.IpAddressList.empty()) info.IpAddressList.push_back({"0.0.0.0", "0.0.0.0", 0});
        for (const Route& r : routes) {
            if (r.prefix != 0 || r.type != RTN_UNICAST) continue;
            if (r.nexthops.empty()) {
                if (r.oif == l.index && r.gateway != 0) info.GatewayList.push_back(dotted(r.gateway));
            } else {
                for (const auto& nh : r.nexthops)
                    if (nh.second == l.index && nh.first != 0) info.GatewayList.push_back(dotted(nh.first));
            }
        }
        out.push_back(std::move(info));
    }
    return 0;
}

uint32_t LinuxNetInfo::GetNetworkParams(NetworkParams& out) {
    out = NetworkParams();
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return uint32_t(win_error_from_errno(errno));
    const std::string full(host);
    const auto dot = full.find('.');
    out.HostName = full.substr(0, dot);
    std::string hostDomain = dot == std::string::npos ? std::string() : full.substr(dot + 1);

    // The resolver takes the last "domain" or "search" line.
    std::string domain;
    std::ifstream in(resolvConf_);
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        if (w.size() < 2 || w[0][0] == '#' || w[0][0] == ';') continue;
        if (w[0] == "nameserver") {
            in_addr a{};
            if (::inet_pton(AF_INET, w[1].c_str(), &a) == 1) out.DnsServerList.push_back(dotted(a.s_addr));
        } else if (w[0] == "domain" || w[0] == "search") {
            domain = w[1];
        }
    }
    out.DomainName = !domain.empty() ? domain : hostDomain;
    return 0;
}

NetInfoSource& system_net_info() {
    static LinuxNetInfo source;
    return source;
}

}  // namespace rdc::plat
