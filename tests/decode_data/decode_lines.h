#pragma once
// Expected text of Level 1 and Level 2 replies, built from the builders'
// defaults so that a test states only what differs.
#include <string>
#include <vector>

#include "decode/blocks.h"
#include "decode/decoders.h"
#include "std/sink.h"

namespace rdc::test {

using Lines = std::vector<std::string>;

inline VectorSink decode(const std::vector<uint8_t>& reply, const DecodeContext& ctx = {}) {
    VectorSink out;
    decode_reply(reply.at(0), reply.data(), int32_t(reply.size()), ctx, out);
    return out;
}

inline Lines header(const char* title, int32_t total) {
    return {title, "Total Block Length: " + std::to_string(total), kSeparator};
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Label, length, the default sample time (29.02.2004 / 12:34:56), rain flag.
inline Lines block_lines(const char* label, int32_t length, const char* rain = "0") {
    Lines l = {label, "Block Length: " + std::to_string(length) + " Bytes", "Sample Date / Time: 29.02.2004 / 12:34:56"};
    if (rain) l.push_back(std::string("Rain Flag: ") + rain);
    return l;
}

} // namespace rdc::test
