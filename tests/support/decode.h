#pragma once
// Runs a reply through the same dispatch the client and the decode tool use,
// and builds the expected text of a reply from the builders' defaults so that
// a test states only what differs.
#include <cstdint>
#include <string>
#include <vector>

#include "core/decode/blocks.h"
#include "core/decode/decoders.h"
#include "core/base/sink.h"

namespace rdc::test {

using Lines = std::vector<std::string>;

inline VectorSink decode(const std::vector<uint8_t>& reply, const DecodeContext& ctx = {}) {
    VectorSink out;
    decode_reply(reply.at(0), reply.data(), int32_t(reply.size()), ctx, out);
    return out;
}

// Title, total block length line and separator.
inline Lines header(const char* title, int32_t total) {
    return {title, "Total Block Length: " + std::to_string(total), kSeparator};
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The header, then a record's lines.
inline Lines with_header(const char* title, int32_t total, const Lines& body) { return header(title, total) + body; }

// Label, length, the default sample time (29.02.2004 / 12:34:56), rain flag.
inline Lines block_lines(const char* label, int32_t length, const char* rain = "0") {
    Lines l = {
        label, "Block Length: " + std::to_string(length) + " Bytes", "Sample Date / Time: 29.02.2004 / 12:34:56"};
    if (rain) l.push_back(std::string("Rain Flag: ") + rain);
    return l;
}

}  // namespace rdc::test
