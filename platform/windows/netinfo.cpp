// IP Helper. The platform header comes first: some of its names
// (IF_TYPE_ETHERNET_CSMACD, IP_ADAPTER_DHCP_ENABLED) are macros in the
// Windows headers, with the same values.
#include "platform/netinfo.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/windows/utf16.h"

#include <cstring>

namespace rdc::plat {

namespace {

// Each query is asked with a buffer of the size the previous answer asked
// for; an adapter appearing in between makes it ask again, a few times.
constexpr int kSizeAttempts = 4;

// Aligned storage, as the structures the answers are made of want.
struct Buffer {
    std::vector<uint64_t> words;
    void resize(ULONG bytes) { words.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0); }
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(words.data());
    }
    ULONG bytes() const { return ULONG(words.size() * sizeof(uint64_t)); }
};

using win::to_utf8;

// Host and domain names come in the ANSI code page.
std::string ansi_to_utf8(const char* text) {
    if (text == nullptr || *text == 0) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return text;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    return to_utf8(wide.c_str());
}

}  // namespace

uint32_t WindowsNetInfo::GetAdaptersAddresses(std::vector<AdapterAddresses>& out) {
    out.clear();
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    Buffer buffer;
    ULONG size = 15 * 1024;  // what Microsoft suggests to start with
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < kSizeAttempts && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        size = buffer.bytes();
        rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, buffer.as<IP_ADAPTER_ADDRESSES>(), &size);
    }
    if (rc != NO_ERROR) return rc;
    for (const IP_ADAPTER_ADDRESSES* a = buffer.as<IP_ADAPTER_ADDRESSES>(); a != nullptr; a = a->Next) {
        AdapterAddresses entry;
        entry.AdapterName = a->AdapterName != nullptr ? a->AdapterName : "";
        entry.FriendlyName = to_utf8(a->FriendlyName);
        entry.Description = to_utf8(a->Description);
        const ULONG length = a->PhysicalAddressLength > 8 ? 8 : a->PhysicalAddressLength;
        entry.PhysicalAddress.assign(a->PhysicalAddress, a->PhysicalAddress + length);
        entry.IfType = a->IfType;
        entry.OperStatus = uint32_t(a->OperStatus);
        entry.IfIndex = a->IfIndex;
        entry.Flags = a->Flags;
        out.push_back(std::move(entry));
    }
    return 0;
}

uint32_t WindowsNetInfo::GetIpForwardTable(std::vector<ForwardRow>& out) {
    out.clear();
    Buffer buffer;
    ULONG size = 0;
    DWORD rc = ::GetIpForwardTable(nullptr, &size, TRUE);
    for (int attempt = 0; attempt < kSizeAttempts && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        size = buffer.bytes();
        rc = ::GetIpForwardTable(buffer.as<MIB_IPFORWARDTABLE>(), &size, TRUE);
    }
    if (rc != NO_ERROR) return rc;
    const MIB_IPFORWARDTABLE* table = buffer.as<MIB_IPFORWARDTABLE>();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& r = table->table[i];
        ForwardRow row;
        row.Dest = r.dwForwardDest;
        row.Mask = r.dwForwardMask;
        row.NextHop = r.dwForwardNextHop;
        row.IfIndex = r.dwForwardIfIndex;
        row.Type = r.dwForwardType;
        row.Proto = r.dwForwardProto;
        row.Age = r.dwForwardAge;
        row.Metric1 = r.dwForwardMetric1;
        out.push_back(row);
    }
    return 0;
}

uint32_t WindowsNetInfo::GetAdaptersInfo(std::vector<AdapterInfo>& out) {
    out.clear();
    Buffer buffer;
    ULONG size = 0;
    DWORD rc = ::GetAdaptersInfo(nullptr, &size);
    for (int attempt = 0; attempt < kSizeAttempts && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        size = buffer.bytes();
        rc = ::GetAdaptersInfo(buffer.as<IP_ADAPTER_INFO>(), &size);
    }
    if (rc != NO_ERROR) return rc;
    for (const IP_ADAPTER_INFO* a = buffer.as<IP_ADAPTER_INFO>(); a != nullptr; a = a->Next) {
        AdapterInfo info;
        info.Index = a->Index;
        for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip != nullptr; ip = ip->Next)
            info.IpAddressList.push_back({ip->IpAddress.String, ip->IpMask.String, ip->Context});
        // An adapter without a gateway has one empty entry.
        for (const IP_ADDR_STRING* gw = &a->GatewayList; gw != nullptr; gw = gw->Next)
            if (gw->IpAddress.String[0] != 0) info.GatewayList.push_back(gw->IpAddress.String);
        out.push_back(std::move(info));
    }
    return 0;
}

uint32_t WindowsNetInfo::GetNetworkParams(NetworkParams& out) {
    out = NetworkParams();
    Buffer buffer;
    ULONG size = 0;
    DWORD rc = ::GetNetworkParams(nullptr, &size);
    for (int attempt = 0; attempt < kSizeAttempts && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        size = buffer.bytes();
        rc = ::GetNetworkParams(buffer.as<FIXED_INFO>(), &size);
    }
    if (rc != NO_ERROR) return rc;
    const FIXED_INFO* info = buffer.as<FIXED_INFO>();
    out.HostName = ansi_to_utf8(info->HostName);
    out.DomainName = ansi_to_utf8(info->DomainName);
    for (const IP_ADDR_STRING* dns = &info->DnsServerList; dns != nullptr; dns = dns->Next)
        if (dns->IpAddress.String[0] != 0) out.DnsServerList.push_back(dns->IpAddress.String);
    return 0;
}

NetInfoSource& system_net_info() {
    static WindowsNetInfo source;
    return source;
}

}  // namespace rdc::plat
