#pragma once
// Runs a reply through the same dispatch the client and the decode tool use.
#include <cstdint>
#include <string>
#include <vector>

#include "decode/blocks.h"
#include "decode/decoders.h"
#include "std/sink.h"

namespace rdc::test {

inline VectorSink decode(const std::vector<uint8_t>& reply, const DecodeContext& ctx = {}) {
    VectorSink out;
    decode_reply(reply.at(0), reply.data(), int32_t(reply.size()), ctx, out);
    return out;
}

// Title, total block length line and separator, then the record's lines.
inline std::vector<std::string> with_header(const char* title, int32_t total, std::vector<std::string> body) {
    std::vector<std::string> lines = {title, "Total Block Length: " + std::to_string(total), kSeparator};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

} // namespace rdc::test
