#pragma once
// A decoded reply as tables and records for scripts and spreadsheets. Both
// take their values from the decoded model, never from the listing.
//
// CSV (RFC 4180, CR LF, "." as decimal point): one table per block, tables
// apart by an empty line. Each table starts with a header row: "command",
// "block", "sample_time", then one column per field, named "name [unit]"
// (or "name" for counts, flags and texts). A row holds one element of the
// block's lists, the block's single values repeated on every row; a block
// without lists has one row. A matrix (the boundary layer scan) is given
// one row per element, with the values of its row and column axes (the
// block's first and second list) beside it.
//
// JSON: one object per line and block: {"command", "block", "sample_time"
// (ISO 8601 UTC or null), "complete" (false when the reply ended early),
// "fields": {name: {"unit", and "value" | "time" | "values" | "rows"}}}.
// Values that are not finite numbers are null.
#include <string>

#include "core/decode/model.h"

namespace rdc {

std::string to_csv(const DecodedReply& reply);
std::string to_json_lines(const DecodedReply& reply);

}  // namespace rdc
