#pragma once
// Local network discovery: finds the active wired and wireless adapters,
// keeps their names and addresses, chooses the local address every
// connection binds to, and writes the report "Get_IP.LOG".
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/netinfo.h"

namespace rdc {

class Files;

constexpr int kMaxAdapters = 10;
constexpr int kMaxAdapterEntries = 10;

struct AdapterRecord {
    std::string FriendlyName;  // "Adapter Name"
    std::string Description;   // "Adapter Descript."
    std::string AdapterName;   // "Adapter Signature"
    uint32_t PhysicalAddressLength = 0;
    uint8_t PhysicalAddress[8] = {};
    uint8_t IfType = 0;
    uint32_t IPAddressCount = 0;
    uint32_t GatewayCount = 0;
    uint32_t DNSServerCount = 0;
    uint32_t IPAddresses[kMaxAdapterEntries] = {};  // network byte order
    uint32_t SubnetMasks[kMaxAdapterEntries] = {};
    uint32_t Gateways[kMaxAdapterEntries] = {};
    uint32_t DNSServers[kMaxAdapterEntries] = {};
    uint32_t IPContexts[kMaxAdapterEntries] = {};
    uint32_t IfIndex = 0;
    bool DHCPEnabled = false;
};

// Kept for the program's lifetime and overwritten slot by slot by each run.
struct AdapterTable {
    uint32_t AdapterCount = 0;
    AdapterRecord Adapters[kMaxAdapters];
};

// Table and local address together, for callers that keep no address of their own.
struct DiscoveryState : AdapterTable {
    std::atomic<uint32_t> LocalIPAddress{0};  // network byte order
};

// What a run asks and writes through; empty members mean the system's
// adapters and the program's FileAccess.
struct DiscoveryEnv {
    plat::NetInfoSource* source = nullptr;
    Files* files = nullptr;
};

// One run of the discovery. logDir ends with "/"; with writeLog the report
// logDir + "Get_IP.LOG" is recreated. localIPAddress keeps its value when no
// adapter is active. Runs never overlap (start-up, then the worker only).
void Get_Current_IP_Settings(AdapterTable& table, std::atomic<uint32_t>& localIPAddress, const std::string& logDir,
                             bool writeLog, const DiscoveryEnv& env = DiscoveryEnv());
void Get_Current_IP_Settings(DiscoveryState& state, const std::string& logDir, bool writeLog,
                             const DiscoveryEnv& env = DiscoveryEnv());

// Caption of the local address label after a run.
std::string Show_Local_IP(const AdapterTable& table, uint32_t localIPAddress);

}  // namespace rdc
