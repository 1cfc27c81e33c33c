#pragma once
// Windows-1252, the code page of every 8-bit text the server sees or sends.
#include <cstdint>
#include <string>

namespace rdc {

// UTF-8 text to Windows-1252 bytes; a character the code page lacks (or a
// malformed UTF-8 sequence) becomes '?', so the byte count equals the
// character count.
std::string utf8_to_cp1252(const std::string& utf8);

// Server text (Windows-1252) to UTF-8 for display on one line. Control
// characters become their Unicode control pictures (LF shows as U+240A), so
// a text from the server can never break or hide a line.
std::string cp1252_char_to_utf8(uint8_t byte);
std::string cp1252_to_utf8(const std::string& bytes);

// Upper case by the code page's own rules (a-z, accented letters, š, œ, ž, ÿ;
// ß and µ have no upper-case form in the code page and stay).
uint8_t cp1252_upper(uint8_t byte);

}  // namespace rdc
