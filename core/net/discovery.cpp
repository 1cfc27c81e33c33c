#include "core/net/discovery.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/net/address.h"
#include "platform/file.h"
#include "core/base/cp1252.h"
#include "core/base/files.h"

namespace rdc {

namespace {

const char* const kContext = "Vaskel --> TVaskel::Get_Current_IP_Settings";

// Each line goes to the file as soon as it is made, so a run that stops
// half-way still leaves what it saw.
class Report {
public:
    Report(Files& files, const std::string& logDir, bool write) : files_(files), write_(write) {
        if (!write_) return;
        // The log directory may not exist yet on a fresh installation.
        plat::make_directory(logDir.empty() ? std::string("./") : logDir);
        handle_ = files_.File_Open(kContext, logDir + "Get_IP.LOG", "w+b");
    }
    ~Report() {
        if (write_) files_.File_Close(handle_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void line(const std::string& utf8) {
        if (!write_) return;
        const std::string text = utf8_to_cp1252(utf8 + "\r\n");
        files_.File_Write(kContext, text.data(), 1, uint32_t(text.size()), handle_);
    }

private:
    Files& files_;
    bool write_;
    FileHandle handle_ = INVALID_HANDLE_VALUE;
};

std::string route_type_name(uint32_t type) {
    switch (type) {
    case plat::ROUTE_TYPE_INDIRECT: return "REMOTE ROUTE";
    case plat::ROUTE_TYPE_DIRECT: return "LOCAL ROUTE";
    case plat::ROUTE_TYPE_INVALID: return "INVALID ROUTE";
    case plat::ROUTE_TYPE_OTHER: return "OTHER";
    default: return fmt::sprintf("UNKNOWN ROUTE (%d)", int32_t(type));
    }
}

int32_t as_int(uint32_t v) { return int32_t(v); }

void report_default_route(plat::NetInfoSource& source, Report& report) {
    std::vector<plat::ForwardRow> rows;
    if (source.GetIpForwardTable(rows) != 0) return;
    for (const plat::ForwardRow& row : rows) {
        if (row.Dest != 0) continue;
        report.line(fmt::sprintf("NextHop: %s", IP_To_String(row.NextHop)));
        report.line(fmt::sprintf("Mask: %s", IP_To_String(row.Mask)));
        report.line(fmt::sprintf("IfIndex: %d", as_int(row.IfIndex)));
        report.line(fmt::sprintf("Type: %s", route_type_name(row.Type)));
        report.line(fmt::sprintf("Protocol: %d", as_int(row.Proto)));
        report.line(fmt::sprintf("Age: %d", as_int(row.Age)));
        report.line(fmt::sprintf("Metric1: %d", as_int(row.Metric1)));
        break;
    }
}

void report_dns(plat::NetInfoSource& source, AdapterRecord& rec, Report& report) {
    plat::NetworkParams params;
    if (source.GetNetworkParams(params) != 0) {
        report.line("Call to GetNetworkParams failed");
        return;
    }
    report.line(fmt::sprintf("Host Name: %s", params.HostName));
    report.line(fmt::sprintf("Domain Name: %s", params.DomainName));
    report.line("DNS Servers:");
    rec.DNSServerCount = 0;
    int leftOut = 0;
    for (const std::string& server : params.DnsServerList) {
        if (rec.DNSServerCount >= uint32_t(kMaxAdapterEntries)) {
            ++leftOut;
            continue;
        }
        rec.DNSServers[rec.DNSServerCount++] = String_To_IP(server);
        report.line(fmt::sprintf("%s", server));
    }
    if (leftOut > 0) report.line(fmt::sprintf("DNS Servers Not Stored: %d", leftOut));
}

void report_details(plat::NetInfoSource& source, const std::vector<plat::AdapterInfo>& details, int n,
                    AdapterRecord& rec, Report& report) {
    rec.IPAddressCount = 0;
    rec.GatewayCount = 0;
    rec.DNSServerCount = 0;
    for (const plat::AdapterInfo& info : details) {
        if (info.Index != rec.IfIndex) continue;
        int leftOut = 0;
        for (const plat::IpAddrString& ip : info.IpAddressList) {
            const uint32_t k = rec.IPAddressCount;
            if (k >= uint32_t(kMaxAdapterEntries)) {
                ++leftOut;
                continue;
            }
            rec.IPAddresses[k] = String_To_IP(ip.IpAddress);
            rec.IPContexts[k] = ip.Context;
            rec.SubnetMasks[k] = String_To_IP(ip.IpMask);
            report.line(fmt::sprintf("IP Address (%d,%d): %s", n + 1, int(k) + 1, IP_To_String(rec.IPAddresses[k])));
            report.line(fmt::sprintf("Subnet Mask (%d,%d): %s", n + 1, int(k) + 1, IP_To_String(rec.SubnetMasks[k])));
            report.line(fmt::sprintf("IP Context (%d,%d): %d", n + 1, int(k) + 1, as_int(rec.IPContexts[k])));
            rec.IPAddressCount = k + 1;
        }
        if (leftOut > 0) report.line(fmt::sprintf("IP Addresses Not Stored (%d): %d", n + 1, leftOut));

        leftOut = 0;
        for (const std::string& gateway : info.GatewayList) {
            const uint32_t k = rec.GatewayCount;
            if (k >= uint32_t(kMaxAdapterEntries)) {
                ++leftOut;
                continue;
            }
            rec.Gateways[k] = String_To_IP(gateway);
            report.line(fmt::sprintf("Std. Gateway (%d,%d): %s", n + 1, int(k) + 1, IP_To_String(rec.Gateways[k])));
            rec.GatewayCount = k + 1;
        }
        if (leftOut > 0) report.line(fmt::sprintf("Std. Gateways Not Stored (%d): %d", n + 1, leftOut));

        report_dns(source, rec, report);
    }
}

}  // namespace

void Get_Current_IP_Settings(AdapterTable& table, std::atomic<uint32_t>& localIPAddress, const std::string& logDir,
                             bool writeLog, const DiscoveryEnv& env) {
    plat::NetInfoSource& source = env.source ? *env.source : plat::system_net_info();
    Files& files = env.files ? *env.files : FileAccess;
    Report report(files, logDir, writeLog);

    table.AdapterCount = 0;
    std::vector<plat::AdapterAddresses> adapters;
    bool listed = source.GetAdaptersAddresses(adapters) == 0;
    report.line(listed ? "GetAdaptersAddresses: SUCCESS" : "GetAdaptersAddresses: FAILED");

    bool detailsAvailable = false;
    std::vector<plat::AdapterInfo> details;
    int leftOut = 0;
    for (const plat::AdapterAddresses& a : listed ? adapters : std::vector<plat::AdapterAddresses>()) {
        const bool wiredOrWireless = a.IfType == plat::IF_TYPE_ETHERNET_CSMACD || a.IfType == plat::IF_TYPE_IEEE80211;
        if (!wiredOrWireless || a.OperStatus != plat::IF_OPER_STATUS_UP) continue;
        const int n = int(table.AdapterCount);
        // The table has room for ten; the rest is only counted.
        if (n >= kMaxAdapters) {
            ++leftOut;
            continue;
        }
        AdapterRecord& rec = table.Adapters[n];

        report.line("Active Adapter Found: Yes");
        rec.DHCPEnabled = (a.Flags & plat::IP_ADAPTER_DHCP_ENABLED) != 0;
        rec.IfIndex = a.IfIndex;

        if (n == 0) {
            report.line("_________________Determine Routing Settings________________");
            report_default_route(source, report);
            report.line(std::string(59, '_'));
            if (source.GetAdaptersInfo(details) == 0) {
                report.line("GetAdaptersInfo: SUCCESS");
                detailsAvailable = true;
            } else {
                report.line("GetAdaptersInfo: FAILED");
            }
        }

        report.line(fmt::sprintf("Active Adapter Found: YES(%d)", n + 1));
        rec.FriendlyName = a.FriendlyName;
        report.line(fmt::sprintf("Adapter Name: %s", rec.FriendlyName));
        rec.Description = a.Description;
        report.line(fmt::sprintf("Adapter Descript.: %s", rec.Description));
        rec.AdapterName = a.AdapterName;
        report.line(fmt::sprintf("Adapter Signature: %s", rec.AdapterName));
        rec.PhysicalAddressLength = uint32_t(std::min<size_t>(a.PhysicalAddress.size(), sizeof rec.PhysicalAddress));
        std::memcpy(rec.PhysicalAddress, a.PhysicalAddress.data(), rec.PhysicalAddressLength);
        rec.IfType = uint8_t(a.IfType);
        report.line(fmt::sprintf("Adapter Index: %d", as_int(a.IfIndex)));

        if (detailsAvailable) report_details(source, details, n, rec, report);

        report.line(std::string(59, '-'));
        table.AdapterCount = uint32_t(n + 1);
    }
    if (leftOut > 0) report.line(fmt::sprintf("Active Adapters Not Stored: %d", leftOut));
    if (table.AdapterCount == 0) report.line("Active Adapter Found: NO");
    if (table.AdapterCount > 0) localIPAddress.store(table.Adapters[0].IPAddresses[0]);
}

void Get_Current_IP_Settings(DiscoveryState& state, const std::string& logDir, bool writeLog, const DiscoveryEnv& env) {
    Get_Current_IP_Settings(state, state.LocalIPAddress, logDir, writeLog, env);
}

std::string Show_Local_IP(const AdapterTable& table, uint32_t localIPAddress) {
    if (table.AdapterCount == 0) return "NO ACTIVE ADAPTER";
    return fmt::sprintf(table.Adapters[0].DHCPEnabled ? "%s (dyn.)" : "%s (stat.)", IP_To_String(localIPAddress));
}

}  // namespace rdc
