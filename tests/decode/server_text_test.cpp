// Server texts are shown on their own line whatever bytes they hold: a line
// break or other control byte in a name shows as its control picture.
#include <gtest/gtest.h>

#include "support/decode.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

TEST(ServerText, ControlBytesInNamesStayOnTheirLine) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"A\nB", "A\u240AB"},
        {"A\r\nB", "A\u240D\u240AB"},
        {"\x1b[2J", "\u241B[2J"},
        {"tab\there", "tab\u2409here"},
        {"\x7f", "\u2421"},
        {"%s%n%d", "%s%n%d"},  // data, never a format
        {"caf\xE9 \x80", "café €"},
    };
    for (const Case& c : cases) {
        StatusRecord s;
        s.batchName = c.name;
        const VectorSink out = decode(status_reply(s));
        bool found = false;
        for (const std::string& line : out.lines) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            if (line == "Batch Filename: " + c.shown) found = true;
        }
        EXPECT_TRUE(found) << c.shown;
    }
}

}  // namespace
}  // namespace rdc::test
