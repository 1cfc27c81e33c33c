#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/net/address.h"

namespace rdc {
namespace {

TEST(AddressText, LeadingIntegerSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12x", 12},
        {"  +42", 42},
        {"-1", -1},
        {"\t7", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"- 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(text_to_int32(c.text), c.value) << c.text;
}

TEST(AddressText, DottedQuadRoundTrip) {
    const uint32_t a = String_To_IP("192.168.0.1");
    uint8_t bytes[4];
    std::memcpy(bytes, &a, 4);
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(bytes[1], 0xA8);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(IP_To_String(a), "192.168.0.1");
    EXPECT_EQ(IP_To_String(0), "0.0.0.0");
    EXPECT_EQ(IP_To_String(String_To_IP("10.0.0")), "10.0.0.0");
    EXPECT_EQ(IP_To_String(String_To_IP("300.1.2.3")), "44.1.2.3");  // low 8 bits of each piece
}

TEST(ServerAddress, OctetsAddAndCarry) {
    struct Case {
        const char *a, *b, *c, *d, *expected;
    } cases[] = {
        {"192", "168", "0", "1", "192.168.0.1"},
        {"192", "168", "256", "1", "192.168.0.2"},  // 256 carries into the last octet
        {"12x", "", "0", "1", "12.0.0.1"},          // empty counts 0, 12x counts 12
        {"1", "2", "3", "256", "1.2.3.0"},          // carry out of the last octet is lost
        {"-1", "0", "0", "0", "255.255.255.255"},   // a negative value borrows
        {"0", "-1", "0", "1", "0.255.255.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IP_To_String(server_ip_from_octets(c.a, c.b, c.c, c.d)), c.expected)
            << c.a << "." << c.b << "." << c.c << "." << c.d;
}

TEST(ServerAddress, PortIsLow16BitsInNetworkOrder) {
    struct Case {
        const char* text;
        uint16_t port;
    } cases[] = {{"7000", 7000}, {"70000", 4464}, {"-1", 65535}, {"", 0}, {"65536", 0}, {"99999999999", 65535}};
    for (const Case& c : cases) EXPECT_EQ(port_number(server_port_from_text(c.text)), c.port) << c.text;
    const uint16_t p = server_port_from_text("7000");
    uint8_t bytes[2];
    std::memcpy(bytes, &p, 2);
    EXPECT_EQ(bytes[0], 0x1B);
    EXPECT_EQ(bytes[1], 0x58);
}

TEST(ServerAddress, KeyRule) {
    // Windows virtual-key codes of keys an operator presses while editing.
    const int kArrow = 39, kHome = 36, kEnd = 35, kDelete = 46, kShift = 16, kTab = 9, kDigit = '5', kPad7 = 0x67;
    struct Case {
        int key, length, trigger;
        bool fires;
    } cases[] = {
        {kDigit, 3, 3, true},
        {kPad7, 3, 3, true},
        {'0', 3, 3, true},
        {'9', 4, 4, true},
        {kDigit, 2, 3, false},
        {kKeyEnter, 1, 3, true},
        {kKeyEnter, 0, 4, true},
        {kDigit, 4, 4, true},
        {kDigit, 3, 4, false},
        {kKeyBackspace, 4, 4, false},
        // Moving about inside a full octet stays put.
        {kArrow, 3, 3, false},
        {kHome, 3, 3, false},
        {kEnd, 3, 3, false},
        {kDelete, 3, 3, false},
        {kShift, 3, 3, false},
        {kTab, 3, 3, false},
        {kKeyBackspace, 3, 3, false},
        {0, 3, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(address_key_triggers(c.key, c.length, c.trigger), c.fires)
            << c.key << " " << c.length << "/" << c.trigger;
}

}  // namespace
}  // namespace rdc
