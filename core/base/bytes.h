#pragma once
// Little-endian byte building for request frames and for replies written from
// the server's side (simulator, test fixtures).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rdc {

class ByteWriter {
public:
    std::vector<uint8_t> bytes;

    ByteWriter& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& i8(int8_t v) { return u8(uint8_t(v)); }
    ByteWriter& u16(uint16_t v) {
        u8(uint8_t(v));
        return u8(uint8_t(v >> 8));
    }
    ByteWriter& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteWriter& i32(int32_t v) { return u32(uint32_t(v)); }
    ByteWriter& f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    template <class It>
    ByteWriter& f32s(It first, It last) {
        for (; first != last; ++first) f32(float(*first));
        return *this;
    }
    ByteWriter& f32s(std::initializer_list<float> vs) { return f32s(vs.begin(), vs.end()); }
    // Length field (characters + 1), the bytes, a zero byte.
    ByteWriter& str(const std::string& cp1252) {
        u32(uint32_t(cp1252.size() + 1));
        for (char c : cp1252) u8(uint8_t(c));
        return u8(0);
    }
    ByteWriter& raw(const std::vector<uint8_t>& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
    size_t size() const { return bytes.size(); }
    // Overwrites a 32-bit field already written, e.g. a length known only later.
    void patch_i32(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(uint32_t(v) >> (8 * i));
    }
};

}  // namespace rdc
