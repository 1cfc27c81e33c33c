#pragma once
// Address texts: dotted quads, octet and port edits. Addresses are kept in
// network byte order (first octet in the lowest-addressed byte).
#include <cstdint>
#include <string>

namespace rdc {

// Leading decimal integer of a text as atol reads it: blanks skipped, an
// optional sign, digits up to the first other character, 0 without digits;
// values beyond the signed 32-bit range saturate to its limits.
int32_t text_to_int32(const std::string& text);

// Dotted quad (at most 15 characters are looked at) to an address; each piece
// is read as above and reduced to its low 8 bits.
uint32_t String_To_IP(const std::string& text);
std::string IP_To_String(uint32_t addressNetworkOrder);

// The four octet edits to an address: values are added, not masked, so an
// octet above 255 carries into the octet to its right.
uint32_t server_ip_from_octets(const std::string& o1, const std::string& o2, const std::string& o3,
                               const std::string& o4);
// Port edit to a port in network byte order (low 16 bits of the value).
uint16_t server_port_from_text(const std::string& text);
// Port in network byte order to its number.
uint16_t port_number(uint16_t portNetworkOrder);

// Whether a key released in an address edit triggers its action: Enter, or a
// digit (main or numeric keypad) that leaves exactly triggerLength characters.
constexpr int kKeyEnter = 13;
constexpr int kKeyBackspace = 8;
constexpr int kKeyNumpad0 = 0x60;
constexpr int kKeyNumpad9 = 0x69;
bool address_key_triggers(int virtualKey, int textLength, int triggerLength);

}  // namespace rdc
