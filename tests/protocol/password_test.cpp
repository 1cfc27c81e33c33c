#include <gtest/gtest.h>

#include "core/protocol/password.h"

namespace rdc {
namespace {

TEST(PasswordCode, Table) {
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {
        {"", 0},
        {"WcvFloz", 11403},  // the default password
        {"wcvfloz", 11403},  // letter case does not count
        {"HOCHDRUCKZONEN", kMasterCode},
        {"hochdruckzonen", kMasterCode},
        {"HochDruckZonen", kMasterCode},
        {"HOCHDRUCKZONEN1", 0x15c00},  // not the phrase: summed like any text
        {"AB", 65 + 4 * 66},
        {"BA", 66 + 4 * 65},                       // position counts
        {"AAAAAAAAAAAAAAAAAAA", 65 * 2470},        // 19 characters, all counted
        {"AAAAAAAAAAAAAAAAAAAAAAAAA", 65 * 2470},  // beyond 19: not counted
        {"é", 0xC9},                               // upper-cased by Windows-1252 rules
        {"ÿ", 0x9F},
        {"š", 0x8A},
        {"ß", 0xDF},  // no upper case in the code page
        {"µ", 0xB5},
        {"€", 0x80},
        {"中", '?'},  // not in the code page
        {"aé", 65 + 4 * 0xC9},
    };
    for (const Case& c : cases) EXPECT_EQ(Calc_Password_Code(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace rdc
