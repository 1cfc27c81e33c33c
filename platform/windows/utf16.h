#pragma once
// Text inside the program is UTF-8; the wide Win32 calls take and give UTF-16.
#include <windows.h>

#include <string>

namespace rdc::plat::win {

// False when the text is not valid UTF-8: such a name reaches no file.
inline bool to_wide(const std::string& utf8, std::wstring* wide) {
    wide->clear();
    if (utf8.empty()) return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    wide->resize(size_t(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), &(*wide)[0], n) == n;
}

// length < 0: up to the terminating zero.
inline std::string to_utf8(const wchar_t* wide, int length = -1) {
    if (wide == nullptr || length == 0 || (length < 0 && *wide == 0)) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &s[0], n, nullptr, nullptr);
    if (length < 0) s.pop_back(); // the converted terminator
    return s;
}

} // namespace rdc::plat::win
