#pragma once
// The machine's adapters, routes and resolver settings in the shape the
// discovery works with: the four queries of the Windows IP Helper interface,
// asked of IP Helper on Windows and answered from Linux elsewhere
// (rtnetlink, sysfs, /etc/resolv.conf, gethostname).
#include <cstdint>
#include <string>
#include <vector>

namespace rdc::plat {

constexpr uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
constexpr uint32_t IF_TYPE_IEEE80211 = 71;
constexpr uint32_t IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr uint32_t IF_TYPE_OTHER = 1;
constexpr uint32_t IF_OPER_STATUS_UP = 1;
constexpr uint32_t IF_OPER_STATUS_DOWN = 2;
constexpr uint32_t IP_ADAPTER_DHCP_ENABLED = 0x4;

constexpr uint32_t ROUTE_TYPE_OTHER = 1;
constexpr uint32_t ROUTE_TYPE_INVALID = 2;
constexpr uint32_t ROUTE_TYPE_DIRECT = 3;    // "LOCAL ROUTE"
constexpr uint32_t ROUTE_TYPE_INDIRECT = 4;  // "REMOTE ROUTE"

// One entry of the adapter list (GetAdaptersAddresses).
struct AdapterAddresses {
    std::string AdapterName;  // stable identifier of the adapter
    std::string FriendlyName;
    std::string Description;
    std::vector<uint8_t> PhysicalAddress;  // at most 8 bytes
    uint32_t IfType = IF_TYPE_OTHER;
    uint32_t OperStatus = IF_OPER_STATUS_DOWN;
    uint32_t IfIndex = 0;
    uint32_t Flags = 0;
};

// One row of the route table (GetIpForwardTable); addresses in network byte order.
struct ForwardRow {
    uint32_t Dest = 0;
    uint32_t Mask = 0;
    uint32_t NextHop = 0;
    uint32_t IfIndex = 0;
    uint32_t Type = ROUTE_TYPE_OTHER;
    uint32_t Proto = 0;
    uint32_t Age = 0;
    uint32_t Metric1 = 0;
};

// Address entry of the adapter details; dotted-quad texts as the system gives them.
struct IpAddrString {
    std::string IpAddress;
    std::string IpMask;
    uint32_t Context = 0;
};

// One entry of the adapter details (GetAdaptersInfo).
struct AdapterInfo {
    uint32_t Index = 0;
    std::vector<IpAddrString> IpAddressList;
    std::vector<std::string> GatewayList;
};

// GetNetworkParams.
struct NetworkParams {
    std::string HostName;
    std::string DomainName;
    std::vector<std::string> DnsServerList;
};

// The four queries; each returns 0 on success or a Windows error code.
class NetInfoSource {
public:
    virtual ~NetInfoSource() = default;
    virtual uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& out) = 0;
    virtual uint32_t GetIpForwardTable(std::vector<ForwardRow>& out) = 0;
    virtual uint32_t GetAdaptersInfo(std::vector<AdapterInfo>& out) = 0;
    virtual uint32_t GetNetworkParams(NetworkParams& out) = 0;
};

#ifdef _WIN32
// IP Helper itself; every buffer grows until the answer fits.
class WindowsNetInfo : public NetInfoSource {
public:
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& out) override;
    uint32_t GetIpForwardTable(std::vector<ForwardRow>& out) override;
    uint32_t GetAdaptersInfo(std::vector<AdapterInfo>& out) override;
    uint32_t GetNetworkParams(NetworkParams& out) override;
};
#else
// Answers from the network namespace of the calling thread.
class LinuxNetInfo : public NetInfoSource {
public:
    explicit LinuxNetInfo(std::string resolvConf = "/etc/resolv.conf", std::string sysClassNet = "/sys/class/net/");
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& out) override;
    uint32_t GetIpForwardTable(std::vector<ForwardRow>& out) override;
    uint32_t GetAdaptersInfo(std::vector<AdapterInfo>& out) override;
    uint32_t GetNetworkParams(NetworkParams& out) override;

private:
    std::string resolvConf_;
    std::string sysClassNet_;
};

// Stable number of an address entry, standing in for the Windows context.
uint32_t address_context(uint32_t ifIndex, uint32_t addressNetworkOrder, uint8_t prefixLength);
#endif

// The source the program uses.
NetInfoSource& system_net_info();

}  // namespace rdc::plat
