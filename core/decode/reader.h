#pragma once
// Bounds-checked walk over one reply. Every field read either lies wholly
// within the bytes received or ends the walk with ReplyTruncated, so a
// decoder can never show bytes that did not come from this reply.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/decode/f32_view.h"

namespace rdc {

struct ReplyTruncated {};

class ReplyReader {
public:
    // Byte 0 is the reply code; the walk starts just past it.
    ReplyReader(const uint8_t* reply, int32_t count) : data_(reply), count_(count < 0 ? 0 : count) {}

    int32_t position() const { return pos_; }
    int32_t received() const { return count_; }

    uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    int8_t i8() { return int8_t(u8()); }
    uint16_t u16() {
        need(2);
        const uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        const uint32_t v = le::u32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        need(4);
        const float f = le::f32(data_ + pos_);
        pos_ += 4;
        return f;
    }
    // Payload string: 4-byte length (not trusted), characters up to the zero
    // byte, which is consumed. Returns the raw Windows-1252 bytes.
    std::string zstring() {
        need(4);
        pos_ += 4;
        const void* end = std::memchr(data_ + pos_, 0, size_t(count_ - pos_));
        if (!end) throw ReplyTruncated{};
        const int32_t len = int32_t(static_cast<const uint8_t*>(end) - (data_ + pos_));
        std::string s(reinterpret_cast<const char*>(data_ + pos_), size_t(len));
        pos_ += len + 1;
        return s;
    }
    // Throws unless n more bytes remain.
    void need(int32_t n) const {
        if (n < 0 || n > count_ - pos_) throw ReplyTruncated{};
    }
    // The next n floats, all of which must have been received; the position
    // moves past them. The count is 64-bit and weighed against the bytes
    // left divided by four, so no count field can wrap around on the way.
    F32View take_f32s(int64_t n) {
        if (n < 0 || n > int64_t(count_ - pos_) / 4) throw ReplyTruncated{};
        const F32View v(data_ + pos_, int32_t(n));
        pos_ += int32_t(n) * 4;
        return v;
    }

private:
    const uint8_t* data_;
    int32_t count_;
    int32_t pos_ = 1;
};

}  // namespace rdc
