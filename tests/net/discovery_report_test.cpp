// The discovery's choices and its report, from adapter lists made up here.
#include <gtest/gtest.h>

#include "core/net/address.h"
#include "core/net/discovery.h"
#include "core/base/files.h"
#include "support/discovery_report.h"

namespace rdc::test {
namespace {

struct FakeNetInfo : plat::NetInfoSource {
    uint32_t adaptersResult = 0, routesResult = 0, infoResult = 0, paramsResult = 0;
    std::vector<plat::AdapterAddresses> adapters;
    std::vector<plat::ForwardRow> routes;
    std::vector<plat::AdapterInfo> info;
    plat::NetworkParams params;

    uint32_t GetAdaptersAddresses(std::vector<plat::AdapterAddresses>& out) override {
        out = adapters;
        return adaptersResult;
    }
    uint32_t GetIpForwardTable(std::vector<plat::ForwardRow>& out) override {
        out = routes;
        return routesResult;
    }
    uint32_t GetAdaptersInfo(std::vector<plat::AdapterInfo>& out) override {
        out = info;
        return infoResult;
    }
    uint32_t GetNetworkParams(plat::NetworkParams& out) override {
        out = params;
        return paramsResult;
    }
};

plat::AdapterAddresses adapter(const std::string& name, uint32_t index, uint32_t type = plat::IF_TYPE_ETHERNET_CSMACD,
                               uint32_t oper = plat::IF_OPER_STATUS_UP, uint32_t flags = 0) {
    plat::AdapterAddresses a;
    a.FriendlyName = name;
    a.Description = "Ethernet (e1000e)";
    a.AdapterName = "00:1b:21:0a:0b:" + std::to_string(10 + index);
    a.PhysicalAddress = {0x00, 0x1b, 0x21, 0x0a, 0x0b, uint8_t(index)};
    a.IfType = type;
    a.OperStatus = oper;
    a.IfIndex = index;
    a.Flags = flags;
    return a;
}

class DiscoveryReport : public ::testing::Test {
protected:
    void SetUp() override {
        files.set_error_log_dir(dir.path() + "errors/");
        files.set_clock([] { return CalendarTime{2026, 12, 31, 23, 59, 59}; });
        files.set_sleep([](int) {});
        net.params.HostName = "radiometer-pc";
        net.params.DomainName = "site.example";
        net.params.DnsServerList = {"192.168.0.250", "9.9.9.9"};
    }
    std::vector<std::string> run(bool writeLog = true) {
        Get_Current_IP_Settings(table, local, dir.path(), writeLog, DiscoveryEnv{&net, &files});
        return report_lines(dir);
    }

    TempDir dir;
    Files files;
    FakeNetInfo net;
    AdapterTable table;
    std::atomic<uint32_t> local{0};
};

TEST_F(DiscoveryReport, TwoActiveAdaptersInSystemOrder) {
    net.adapters = {adapter("lo", 1, plat::IF_TYPE_SOFTWARE_LOOPBACK),
                    adapter("eth0", 2, 6, 1, 0x4),
                    adapter("eth1", 3, 6, plat::IF_OPER_STATUS_DOWN),
                    adapter("wlan0", 4, 71)};
    net.adapters[3].Description = "Wireless (iwlwifi)";
    net.routes = {{String_To_IP("10.0.0.0"), String_To_IP("255.0.0.0"), 0, 4, 3, 2, 0, 600},
                  {0, 0, String_To_IP("192.168.0.254"), 4, 4, 16, 0, 600},
                  {0, 0, String_To_IP("192.168.0.253"), 2, 4, 3, 0, 100}};
    net.info = {
        {2, {{"192.168.0.10", "255.255.255.0", 7}, {"192.168.0.11", "255.255.255.0", 0xFFFFFFF0u}}, {"192.168.0.254"}},
        {3, {{"0.0.0.0", "0.0.0.0", 0}}, {}},
        {4, {{"10.1.2.3", "255.0.0.0", 9}}, {}}};

    EXPECT_EQ(run(),
              (std::vector<std::string>{
                  "GetAdaptersAddresses: SUCCESS",
                  "Active Adapter Found: Yes",
                  kRouting,
                  "NextHop: 192.168.0.254",
                  "Mask: 0.0.0.0",
                  "IfIndex: 4",
                  "Type: REMOTE ROUTE",
                  "Protocol: 16",
                  "Age: 0",
                  "Metric1: 600",
                  kUnderscores,
                  "GetAdaptersInfo: SUCCESS",
                  "Active Adapter Found: YES(1)",
                  "Adapter Name: eth0",
                  "Adapter Descript.: Ethernet (e1000e)",
                  "Adapter Signature: 00:1b:21:0a:0b:12",
                  "Adapter Index: 2",
                  "IP Address (1,1): 192.168.0.10",
                  "Subnet Mask (1,1): 255.255.255.0",
                  "IP Context (1,1): 7",
                  "IP Address (1,2): 192.168.0.11",
                  "Subnet Mask (1,2): 255.255.255.0",
                  "IP Context (1,2): -16",
                  "Std. Gateway (1,1): 192.168.0.254",
                  "Host Name: radiometer-pc",
                  "Domain Name: site.example",
                  "DNS Servers:",
                  "192.168.0.250",
                  "9.9.9.9",
                  kHyphens,
                  "Active Adapter Found: Yes",
                  "Active Adapter Found: YES(2)",
                  "Adapter Name: wlan0",
                  "Adapter Descript.: Wireless (iwlwifi)",
                  "Adapter Signature: 00:1b:21:0a:0b:14",
                  "Adapter Index: 4",
                  "IP Address (2,1): 10.1.2.3",
                  "Subnet Mask (2,1): 255.0.0.0",
                  "IP Context (2,1): 9",
                  "Host Name: radiometer-pc",
                  "Domain Name: site.example",
                  "DNS Servers:",
                  "192.168.0.250",
                  "9.9.9.9",
                  kHyphens,
              }));

    ASSERT_EQ(table.AdapterCount, 2u);
    EXPECT_EQ(IP_To_String(local), "192.168.0.10");
    EXPECT_EQ(Show_Local_IP(table, local), "192.168.0.10 (dyn.)");
    const AdapterRecord& eth = table.Adapters[0];
    EXPECT_EQ(eth.FriendlyName, "eth0");
    EXPECT_EQ(eth.IfType, 6);
    EXPECT_EQ(eth.PhysicalAddressLength, 6u);
    EXPECT_EQ(eth.PhysicalAddress[5], 2);
    EXPECT_EQ(eth.IPAddressCount, 2u);
    EXPECT_EQ(eth.SubnetMasks[1], String_To_IP("255.255.255.0"));
    EXPECT_EQ(eth.IPContexts[1], 0xFFFFFFF0u);
    EXPECT_EQ(eth.GatewayCount, 1u);
    EXPECT_EQ(eth.DNSServerCount, 2u);
    EXPECT_EQ(eth.DNSServers[0], String_To_IP("192.168.0.250"));
    const AdapterRecord& wlan = table.Adapters[1];
    EXPECT_EQ(wlan.IfType, 71);
    EXPECT_FALSE(wlan.DHCPEnabled);
    EXPECT_EQ(wlan.GatewayCount, 0u);
}

TEST_F(DiscoveryReport, LabelText) {
    EXPECT_EQ(Show_Local_IP(table, 0), "NO ACTIVE ADAPTER");
    table.AdapterCount = 1;
    EXPECT_EQ(Show_Local_IP(table, String_To_IP("10.0.0.7")), "10.0.0.7 (stat.)");
    table.Adapters[0].DHCPEnabled = true;
    EXPECT_EQ(Show_Local_IP(table, 0), "0.0.0.0 (dyn.)");
}

TEST_F(DiscoveryReport, OnlyUpWiredOrWirelessAdaptersCount) {
    net.adapters = {adapter("lo", 1, plat::IF_TYPE_SOFTWARE_LOOPBACK),
                    adapter("tun0", 2, 131),
                    adapter("ppp0", 3, 23),
                    adapter("eth0", 4, 6, plat::IF_OPER_STATUS_DOWN),
                    adapter("wlan0", 5, 71, 7 /* lower layer down */)};
    local = String_To_IP("10.9.9.9");
    EXPECT_EQ(run(), (std::vector<std::string>{"GetAdaptersAddresses: SUCCESS", "Active Adapter Found: NO"}));
    EXPECT_EQ(table.AdapterCount, 0u);
    EXPECT_EQ(IP_To_String(local), "10.9.9.9") << "the last known address is kept";
    EXPECT_EQ(Show_Local_IP(table, local), "NO ACTIVE ADAPTER");
}

TEST_F(DiscoveryReport, FailedQueries) {
    net.adapters = {adapter("eth0", 2)};
    net.routes = {{0, 0, String_To_IP("10.0.0.1"), 2, 4, 3, 0, 0}};
    net.info = {{2, {{"10.0.0.5", "255.255.255.0", 1}}, {"10.0.0.1"}}};

    // A first, successful run fills the table.
    run();
    ASSERT_EQ(table.Adapters[0].IPAddressCount, 1u);

    struct Case {
        const char* name;
        uint32_t FakeNetInfo::*result;
        std::vector<std::string> report;
    } cases[] = {
        {"adapters", &FakeNetInfo::adaptersResult, {"GetAdaptersAddresses: FAILED", "Active Adapter Found: NO"}},
        {"routes",
         &FakeNetInfo::routesResult,
         {"GetAdaptersAddresses: SUCCESS",
          "Active Adapter Found: Yes",
          kRouting,
          kUnderscores,
          "GetAdaptersInfo: SUCCESS",
          "Active Adapter Found: YES(1)",
          "Adapter Name: eth0",
          "Adapter Descript.: Ethernet (e1000e)",
          "Adapter Signature: 00:1b:21:0a:0b:12",
          "Adapter Index: 2",
          "IP Address (1,1): 10.0.0.5",
          "Subnet Mask (1,1): 255.255.255.0",
          "IP Context (1,1): 1",
          "Std. Gateway (1,1): 10.0.0.1",
          "Host Name: radiometer-pc",
          "Domain Name: site.example",
          "DNS Servers:",
          "192.168.0.250",
          "9.9.9.9",
          kHyphens}},
        {"details",
         &FakeNetInfo::infoResult,
         {"GetAdaptersAddresses: SUCCESS",
          "Active Adapter Found: Yes",
          kRouting,
          "NextHop: 10.0.0.1",
          "Mask: 0.0.0.0",
          "IfIndex: 2",
          "Type: REMOTE ROUTE",
          "Protocol: 3",
          "Age: 0",
          "Metric1: 0",
          kUnderscores,
          "GetAdaptersInfo: FAILED",
          "Active Adapter Found: YES(1)",
          "Adapter Name: eth0",
          "Adapter Descript.: Ethernet (e1000e)",
          "Adapter Signature: 00:1b:21:0a:0b:12",
          "Adapter Index: 2",
          kHyphens}},
        {"params",
         &FakeNetInfo::paramsResult,
         {"GetAdaptersAddresses: SUCCESS",
          "Active Adapter Found: Yes",
          kRouting,
          "NextHop: 10.0.0.1",
          "Mask: 0.0.0.0",
          "IfIndex: 2",
          "Type: REMOTE ROUTE",
          "Protocol: 3",
          "Age: 0",
          "Metric1: 0",
          kUnderscores,
          "GetAdaptersInfo: SUCCESS",
          "Active Adapter Found: YES(1)",
          "Adapter Name: eth0",
          "Adapter Descript.: Ethernet (e1000e)",
          "Adapter Signature: 00:1b:21:0a:0b:12",
          "Adapter Index: 2",
          "IP Address (1,1): 10.0.0.5",
          "Subnet Mask (1,1): 255.255.255.0",
          "IP Context (1,1): 1",
          "Std. Gateway (1,1): 10.0.0.1",
          "Call to GetNetworkParams failed",
          kHyphens}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.*c.result = 1;
        EXPECT_EQ(run(), c.report);
        net.*c.result = 0;
    }
    // Failed details leave the lists of the last good run; the address comes from there.
    run();
    net.infoResult = 1;
    net.info[0].IpAddressList[0].IpAddress = "10.0.0.6";
    run();
    EXPECT_EQ(table.Adapters[0].IPAddressCount, 1u);
    EXPECT_EQ(table.Adapters[0].DNSServerCount, 2u);
    EXPECT_EQ(IP_To_String(local), "10.0.0.5");
    net.infoResult = 0;
    net.paramsResult = 1;
    run();
    EXPECT_EQ(table.Adapters[0].DNSServerCount, 0u);
    EXPECT_EQ(IP_To_String(local), "10.0.0.6");
}

TEST_F(DiscoveryReport, RouteTypesAndTheFirstDefaultRoute) {
    net.adapters = {adapter("eth0", 2)};
    net.info = {{2, {{"10.0.0.5", "255.255.255.0", 1}}, {}}};
    const struct {
        uint32_t type;
        const char* line;
    } cases[] = {{4, "Type: REMOTE ROUTE"},
                 {3, "Type: LOCAL ROUTE"},
                 {2, "Type: INVALID ROUTE"},
                 {1, "Type: OTHER"},
                 {7, "Type: UNKNOWN ROUTE (7)"}};
    for (const auto& c : cases) {
        net.routes = {{String_To_IP("10.0.0.0"), String_To_IP("255.255.255.0"), 0, 2, 3, 2, 0, 0},
                      {0, 0, 0, 2, c.type, 3, 5, 20},
                      {0, 0, String_To_IP("10.0.0.2"), 2, 4, 3, 0, 30}};
        const auto lines = run();
        ASSERT_GE(lines.size(), 11u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 11),
                  (std::vector<std::string>{"NextHop: 0.0.0.0",
                                            "Mask: 0.0.0.0",
                                            "IfIndex: 2",
                                            c.line,
                                            "Protocol: 3",
                                            "Age: 5",
                                            "Metric1: 20",
                                            kUnderscores}));
    }
}

TEST_F(DiscoveryReport, NothingIsStoredBeyondTenAdaptersOrTenEntries) {
    for (uint32_t i = 0; i < 12; ++i) {
        net.adapters.push_back(adapter("eth" + std::to_string(i), 2 + i));
        net.info.push_back({2 + i, {{"10.0.0." + std::to_string(i + 1), "255.255.255.0", i}}, {}});
    }
    plat::AdapterInfo& big = net.info[0];
    for (int i = 0; i < 11; ++i) big.IpAddressList.push_back({"10.1.0." + std::to_string(i), "255.255.0.0", 0});
    for (int i = 0; i < 11; ++i) big.GatewayList.push_back("10.1.255." + std::to_string(i));
    for (int i = 0; i < 11; ++i) net.params.DnsServerList.push_back("10.2.0." + std::to_string(i));

    const auto lines = run();
    EXPECT_EQ(table.AdapterCount, 10u);
    const AdapterRecord& first = table.Adapters[0];
    EXPECT_EQ(first.IPAddressCount, 10u);
    EXPECT_EQ(first.IPAddresses[9], String_To_IP("10.1.0.8"));
    EXPECT_EQ(first.GatewayCount, 10u);
    EXPECT_EQ(first.DNSServerCount, 10u);
    EXPECT_EQ(IP_To_String(local), "10.0.0.1");

    EXPECT_TRUE(contains(lines, "IP Address (1,10): 10.1.0.8"));
    EXPECT_FALSE(contains(lines, "IP Address (1,11): 10.1.0.9"));
    EXPECT_TRUE(contains(lines, "IP Addresses Not Stored (1): 2"));
    EXPECT_TRUE(contains(lines, "Std. Gateway (1,10): 10.1.255.9"));
    EXPECT_TRUE(contains(lines, "Std. Gateways Not Stored (1): 1"));
    EXPECT_TRUE(contains(lines, "DNS Servers Not Stored: 3"));
    EXPECT_TRUE(contains(lines, "Active Adapter Found: YES(10)"));
    EXPECT_FALSE(contains(lines, "Active Adapter Found: YES(11)"));
    EXPECT_FALSE(contains(lines, "Adapter Name: eth10"));
    EXPECT_EQ(lines.back(), "Active Adapters Not Stored: 2");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Active Adapter Found: Yes"), 10);
}

TEST_F(DiscoveryReport, WithoutWriteLogNoFileIsTouched) {
    net.adapters = {adapter("eth0", 2)};
    net.info = {{2, {{"10.0.0.5", "255.255.255.0", 1}}, {}}};
    write_bytes(dir / "Get_IP.LOG", "earlier report\r\n");
    Get_Current_IP_Settings(table, local, dir.path(), false, DiscoveryEnv{&net, &files});
    EXPECT_EQ(read_bytes(dir / "Get_IP.LOG"), "earlier report\r\n");
    EXPECT_EQ(IP_To_String(local), "10.0.0.5");
    EXPECT_EQ(table.AdapterCount, 1u);
}

TEST_F(DiscoveryReport, ReportThatCannotBeCreatedStillDiscoversAndLogsEachLine) {
    net.adapters = {adapter("eth0", 2)};
    net.info = {{2, {{"10.0.0.5", "255.255.255.0", 1}}, {}}};
    net.params.DnsServerList.clear();
    const std::string logDir = dir / "no/such/";
    Get_Current_IP_Settings(table, local, logDir, true, DiscoveryEnv{&net, &files});
    EXPECT_EQ(IP_To_String(local), "10.0.0.5");

    const auto log = crlf_lines(read_bytes(files.error_log_path()));
    ASSERT_GE(log.size(), 14u);
    EXPECT_EQ(log[2], "File: " + logDir + "Get_IP.LOG");
    EXPECT_EQ(log[3], "CreateFile Error Message (Code=3): The system cannot find the path specified.");
    EXPECT_EQ(log[4], "Routine: Vaskel --> TVaskel::Get_Current_IP_Settings");
    EXPECT_EQ(log[7 + 2], "File: No file info");
    EXPECT_EQ(log[7 + 3], "WriteFile Error Message (Code=6): The handle is invalid.");
    // One entry for the open, one for each of the 17 report lines.
    EXPECT_EQ(log.size(), 7u * (1 + 17));
}

TEST_F(DiscoveryReport, CreatesTheLogDirectoryWhenMissing) {
    net.adapters = {adapter("eth0", 2)};
    net.info = {{2, {{"10.0.0.5", "255.255.255.0", 1}}, {}}};
    Get_Current_IP_Settings(table, local, dir / "LOG/", true, DiscoveryEnv{&net, &files});
    EXPECT_EQ(crlf_lines(read_bytes(dir / "LOG/Get_IP.LOG")).front(), "GetAdaptersAddresses: SUCCESS");
    EXPECT_FALSE(file_exists(files.error_log_path()));
}

}  // namespace
}  // namespace rdc::test
