#pragma once
// A run of little-endian 32-bit floats inside a reply, carrying its own
// length. Only ReplyReader makes one, after checking that every byte of it
// was received, so an index below size() never reads past the reply.
#include <cassert>
#include <cstdint>
#include <cstring>

namespace rdc {

namespace le {

inline uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline float f32(const uint8_t* p) {
    const uint32_t u = u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace le

class F32View {
public:
    F32View() = default;

    int32_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    // The index is asserted rather than checked: lists of tens of thousands
    // of values are read in tight loops, and the loops run to size().
    float operator[](int32_t i) const {
        assert(i >= 0 && i < n_);
        return le::f32(p_ + 4 * size_t(i));
    }

private:
    friend class ReplyReader;
    F32View(const uint8_t* p, int32_t n) : p_(p), n_(n) {}

    const uint8_t* p_ = nullptr;
    int32_t n_ = 0;
};

}  // namespace rdc
