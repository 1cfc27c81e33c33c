// Discovery against the real Linux queries. Every test builds its own
// network namespace (and host name) with veth pairs and addresses, so
// nothing here sees or touches the machine's own interfaces.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include "core/net/address.h"
#include "core/net/discovery.h"
#include "core/base/files.h"
#include "support/discovery_report.h"
#include "support/netns_guard.h"
#include "support/netns_peer.h"

#ifndef RDC_EXPECTED_DIR
#error RDC_EXPECTED_DIR must name the directory of the expected reports
#endif

namespace rdc::test {
namespace {

class DiscoveryNetns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { require_private_network_namespace(); }

    void SetUp() override {
        ASSERT_EQ(::unshare(CLONE_NEWNET | CLONE_NEWUTS), 0) << "needs root";
        ASSERT_EQ(::sethostname("radiometer-pc", 13), 0);
        ASSERT_EQ(shell("ip link set lo up"), 0);
        files.set_error_log_dir(dir.path() + "errors/");
        files.set_sleep([](int) {});
        write_bytes(resolv,
                    "# written by the test\nsearch site.example\nnameserver 192.168.0.250\n"
                    "nameserver fe80::1\nnameserver 9.9.9.9\n");
    }
    void TearDown() override {
        EXPECT_FALSE(file_exists(files.error_log_path())) << read_bytes(files.error_log_path());
    }

    // veth0 (MAC 02:00:00:00:00:01) here, its peer veth1 up in the peer namespace.
    void one_adapter() {
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(shell("ip link add veth0 address 02:00:00:00:00:01 type veth peer name veth1 netns " + peer.pid()),
                  0);
        ASSERT_EQ(peer.run("ip link set veth1 up"), 0);
    }
    void up(const std::string& name) {
        ASSERT_EQ(shell("ip link set " + name + " up"), 0);
        // The kernel reports the new state a moment later.
        ASSERT_TRUE(wait_link_up(name)) << name << " did not come up";
    }
    std::vector<std::string> run() {
        Get_Current_IP_Settings(state, dir.path(), true, DiscoveryEnv{&source, &files});
        return report_lines(dir);
    }
    std::string local() const { return IP_To_String(state.LocalIPAddress); }
    std::string label() const { return Show_Local_IP(state, state.LocalIPAddress); }

    TempDir dir;
    std::string resolv = dir / "resolv.conf";
    plat::LinuxNetInfo source{resolv};
    Files files;
    DiscoveryState state;
    PeerNamespace peer;
};

TEST_F(DiscoveryNetns, NoActiveAdapter) {
    // Loopback, a card without carrier, a bridge in state "unknown", a tunnel.
    ASSERT_EQ(shell("ip link add veth0 type veth peer name veth1"), 0);
    ASSERT_EQ(shell("ip link set veth0 up"), 0);
    ASSERT_EQ(shell("ip addr add 10.1.0.5/24 dev veth0"), 0);
    ASSERT_EQ(shell("ip link add br0 type bridge && ip link set br0 up"), 0);
    shell("ip tuntap add dev tun0 mode tun && ip link set tun0 up");

    EXPECT_EQ(run(), (std::vector<std::string>{"GetAdaptersAddresses: SUCCESS", "Active Adapter Found: NO"}));
    EXPECT_EQ(state.AdapterCount, 0u);
    EXPECT_EQ(label(), "NO ACTIVE ADAPTER");
    EXPECT_EQ(local(), "0.0.0.0");
}

TEST_F(DiscoveryNetns, OneAdapterWithTwoAddresses) {
    const struct {
        const char* lifetime;
        const char* label;
    } cases[] = {{"", "10.1.0.5 (stat.)"}, {" valid_lft 300 preferred_lft 300", "10.1.0.5 (dyn.)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shell("ip link del veth0");
        one_adapter();
        ASSERT_EQ(shell(std::string("ip addr add 10.1.0.5/24 dev veth0") + c.lifetime), 0);
        ASSERT_EQ(shell("ip addr add 10.1.0.6/16 dev veth0"), 0);
        up("veth0");

        const auto lines = run();
        EXPECT_TRUE(contains(lines, "IP Address (1,1): 10.1.0.5"));
        EXPECT_TRUE(contains(lines, "Subnet Mask (1,1): 255.255.255.0"));
        EXPECT_TRUE(contains(lines, "IP Address (1,2): 10.1.0.6"));
        EXPECT_TRUE(contains(lines, "Subnet Mask (1,2): 255.255.0.0"));
        EXPECT_FALSE(contains(lines, "Active Adapter Found: YES(2)"));
        EXPECT_EQ(state.AdapterCount, 1u);
        EXPECT_EQ(state.Adapters[0].IPAddressCount, 2u);
        EXPECT_EQ(local(), "10.1.0.5");
        EXPECT_EQ(label(), c.label);
    }
}

TEST_F(DiscoveryNetns, AdapterWithoutAddressGivesTheAnyAddress) {
    one_adapter();
    up("veth0");
    state.LocalIPAddress = String_To_IP("10.7.7.7");
    const auto lines = run();
    EXPECT_TRUE(contains(lines, "IP Address (1,1): 0.0.0.0"));
    EXPECT_EQ(local(), "0.0.0.0") << "a stale address from an earlier run must not be bound";
}

TEST_F(DiscoveryNetns, TwoActiveAdapters) {
    // Both ends of one pair here: the peer is created first and so listed first.
    ASSERT_EQ(shell("ip link add veth0 type veth peer name veth1"), 0);
    ASSERT_EQ(shell("ip addr add 10.2.0.1/24 dev veth0 && ip addr add 10.3.0.1/24 dev veth1"), 0);
    ASSERT_EQ(shell("ip link set veth1 up"), 0);  // veth0 has carrier only once its peer is up
    up("veth0");
    up("veth1");
    ASSERT_LT(if_nametoindex("veth1"), if_nametoindex("veth0"));

    const auto lines = run();
    const auto second = std::find(lines.begin(), lines.end(), "Active Adapter Found: YES(2)");
    ASSERT_NE(second, lines.end());
    EXPECT_EQ(*(second - 1), "Active Adapter Found: Yes");
    EXPECT_EQ(*(second - 2), kHyphens);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kRouting), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GetAdaptersInfo: SUCCESS"), 1);
    EXPECT_EQ(*(second + 1), "Adapter Name: veth0");
    EXPECT_TRUE(contains(lines, "IP Address (2,1): 10.2.0.1"));
    EXPECT_TRUE(contains(lines, "IP Address (1,1): 10.3.0.1"));
    EXPECT_EQ(state.AdapterCount, 2u);
    EXPECT_EQ(local(), "10.3.0.1");
}

TEST_F(DiscoveryNetns, DefaultRoute) {
    one_adapter();
    ASSERT_EQ(shell("ip addr add 10.1.0.5/24 dev veth0"), 0);
    up("veth0");
    const std::string ifIndex = std::to_string(if_nametoindex("veth0"));
    const struct {
        const char* name;
        const char* route;
        std::vector<std::string> lines;  // between the routing header and the underscore line
        const char* gatewayLine;
    } cases[] = {
        {"absent", nullptr, {}, nullptr},
        {"via a gateway",
         "default via 10.1.0.254 dev veth0",
         {"NextHop: 10.1.0.254",
          "Mask: 0.0.0.0",
          "IfIndex: " + ifIndex,
          "Type: REMOTE ROUTE",
          "Protocol: 3",
          "Age: 0",
          "Metric1: 0"},
         "Std. Gateway (1,1): 10.1.0.254"},
        {"on the link",
         "default dev veth0 metric 50 proto static",
         {"NextHop: 0.0.0.0",
          "Mask: 0.0.0.0",
          "IfIndex: " + ifIndex,
          "Type: LOCAL ROUTE",
          "Protocol: 4",
          "Age: 0",
          "Metric1: 50"},
         nullptr},
        {"dropping",
         "blackhole default",
         {"NextHop: 0.0.0.0",
          "Mask: 0.0.0.0",
          "IfIndex: 0",
          "Type: INVALID ROUTE",
          "Protocol: 3",
          "Age: 0",
          "Metric1: 0"},
         nullptr},
    };
    ASSERT_EQ(shell("ip route add 10.9.0.0/16 via 10.1.0.254"), 0);  // not a default route
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell("ip route flush exact 0.0.0.0/0");
        if (c.route) {
            ASSERT_EQ(shell(std::string("ip route add ") + c.route), 0);
        }
        const auto lines = run();
        const auto header = std::find(lines.begin(), lines.end(), kRouting);
        const auto end = std::find(header, lines.end(), kUnderscores);
        ASSERT_NE(end, lines.end());
        EXPECT_EQ(std::vector<std::string>(header + 1, end), c.lines);
        EXPECT_EQ(contains(lines, "Std. Gateway (1,1): 10.1.0.254"), c.gatewayLine != nullptr);
        EXPECT_EQ(state.Adapters[0].GatewayCount, c.gatewayLine ? 1u : 0u);
    }
}

TEST_F(DiscoveryNetns, EachRunReplacesTheReport) {
    one_adapter();
    ASSERT_EQ(shell("ip addr add 10.1.0.5/24 dev veth0"), 0);
    up("veth0");
    EXPECT_GT(run().size(), 10u);
    EXPECT_EQ(label(), "10.1.0.5 (stat.)");

    ASSERT_EQ(shell("ip link set veth0 down"), 0);
    run();
    EXPECT_EQ(read_bytes(dir / "Get_IP.LOG"), "GetAdaptersAddresses: SUCCESS\r\nActive Adapter Found: NO\r\n");
    EXPECT_EQ(state.AdapterCount, 0u);
    EXPECT_EQ(local(), "10.1.0.5") << "the last address is kept while no adapter is active";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(DiscoveryNetns, WholeReportMatchesTheExpectedFile) {
    one_adapter();
    ASSERT_EQ(shell("ip addr add 10.1.0.5/24 dev veth0 && ip addr add 10.1.0.6/24 dev veth0"), 0);
    up("veth0");
    ASSERT_EQ(shell("ip route add default via 10.1.0.254"), 0);
    const uint32_t index = if_nametoindex("veth0");

    std::string expected = read_bytes(std::string(RDC_EXPECTED_DIR) + "/get_ip_one_adapter.log");
    ASSERT_FALSE(expected.empty());
    expected = replace_all(expected, "@IFINDEX@", std::to_string(index));
    expected = replace_all(
        expected, "@CONTEXT1@", std::to_string(int32_t(plat::address_context(index, String_To_IP("10.1.0.5"), 24))));
    expected = replace_all(
        expected, "@CONTEXT2@", std::to_string(int32_t(plat::address_context(index, String_To_IP("10.1.0.6"), 24))));
    expected = replace_all(expected, "\n", "\r\n");

    run();
    const std::string report = read_bytes(dir / "Get_IP.LOG");
    EXPECT_EQ(crlf_lines(report), crlf_lines(expected));
    EXPECT_EQ(report, expected);
}

}  // namespace
}  // namespace rdc::test
