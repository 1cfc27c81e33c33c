#pragma once
// A day of the native files read back as decoded replies: each row of each
// file of the day (every product and part) becomes a reply of the blocks
// the row holds, with the fields the table names, so that whoever takes
// decoded replies (the quicklooks) takes the files the same way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/decode/model.h"

namespace rdc::rec::native {

struct DayReadReport {
    bool ok = false;
    std::string error;               // why a file was not read; the others still were
    std::vector<std::string> files;  // read
    int64_t rows = 0;
};

// Reads the files of the UTC day holding sampleTime in ncDir, handing each
// row's reply to `sink` in file order. Fails when the day has no file or a
// file cannot be read (the others are still read).
DayReadReport read_day(const std::string& ncDir, int32_t sampleTime,
                       const std::function<void(const DecodedReply&)>& sink);

}  // namespace rdc::rec::native
