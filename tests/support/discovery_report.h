#pragma once
// Reading the discovery's report (Get_IP.LOG) back in tests.
#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rdc::test {

// The lines that frame the routing part and end each adapter.
inline const std::string kRouting = "_________________Determine Routing Settings________________";
inline const std::string kUnderscores(59, '_');
inline const std::string kHyphens(59, '-');

// The report the last run wrote into dir.
inline std::vector<std::string> report_lines(const TempDir& dir) { return crlf_lines(read_bytes(dir / "Get_IP.LOG")); }

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace rdc::test
