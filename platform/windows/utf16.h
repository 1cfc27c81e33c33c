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
    if (length < 0) s.pop_back();  // the converted terminator
    return s;
}

// The system's text for an error code, in UTF-8, without the trailing
// period and line end.
inline std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr,
                       code,
                       0,
                       reinterpret_cast<wchar_t*>(&text),
                       0,
                       nullptr);
    std::string s;
    if (n > 0 && text != nullptr) {
        s = to_utf8(text, int(n));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    }
    LocalFree(text);
    if (s.empty()) s = "error " + std::to_string(code);
    return s;
}

}  // namespace rdc::plat::win
