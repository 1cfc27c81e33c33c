#pragma once
#include <cstdint>
#include <string>

namespace rdc {

constexpr int32_t kMasterCode = int32_t(0x8E5D3C2Bu);
constexpr const char* kMasterPhrase = "HOCHDRUCKZONEN";
constexpr const char* kDefaultPassword = "WcvFloz";
// Characters of the password that count towards its code.
constexpr size_t kPasswordMaxChars = 19;

// Code sent in place of the password (UTF-8 text as typed): Windows-1252,
// upper-cased, the master code for the master phrase, else sum of i*i*byte.
int32_t Calc_Password_Code(const std::string& utf8Password);

}  // namespace rdc
