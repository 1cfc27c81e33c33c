#include "core/net/address.h"

#include <fmt/format.h>

namespace rdc {

int32_t text_to_int32(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > limit) v = limit;  // saturate, keep consuming digits
    }
    return int32_t(negative ? -v : v);
}

uint32_t String_To_IP(const std::string& text) {
    const std::string s = text.substr(0, 15);
    uint32_t result = 0;
    size_t start = 0;
    for (int piece = 0; piece < 4; ++piece) {
        std::string part;
        if (start <= s.size()) {
            const size_t dot = s.find('.', start);
            part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            start = dot == std::string::npos ? s.size() + 1 : dot + 1;
        }
        result |= uint32_t(uint8_t(text_to_int32(part))) << (8 * piece);
    }
    return result;
}

std::string IP_To_String(uint32_t a) {
    return fmt::format("{}.{}.{}.{}", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF, (a >> 24) & 0xFF);
}

uint32_t server_ip_from_octets(const std::string& o1, const std::string& o2, const std::string& o3,
                               const std::string& o4) {
    return uint32_t(text_to_int32(o1)) + (uint32_t(text_to_int32(o2)) << 8) + (uint32_t(text_to_int32(o3)) << 16) +
           (uint32_t(text_to_int32(o4)) << 24);
}

uint16_t server_port_from_text(const std::string& text) {
    const uint16_t host = uint16_t(uint32_t(text_to_int32(text)) & 0xFFFF);
    return uint16_t((host >> 8) | (host << 8));
}

uint16_t port_number(uint16_t n) { return uint16_t((n >> 8) | (n << 8)); }

bool address_key_triggers(int virtualKey, int textLength, int triggerLength) {
    if (virtualKey == kKeyEnter) return true;
    // Only a typed digit that fills the edit moves on: arrows, Home, End,
    // Delete or Shift must leave the cursor where the operator put it.
    const bool digit =
        (virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= kKeyNumpad0 && virtualKey <= kKeyNumpad9);
    return digit && textLength == triggerLength;
}

}  // namespace rdc
