#pragma once
// The few POSIX calls the shared code uses that mingw-w64 lacks, in terms of
// the C runtime's own. Every C++ file of the Windows build includes this
// first (platform/CMakeLists.txt), so the shared code needs no #ifdefs.

// printf and friends from mingw-w64's C99 implementation rather than the
// system msvcrt's: %zu and %lld work, and numbers come out as glibc prints
// them (exact decimal expansion, "-nan"), so outputs match the Linux build.
#ifndef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 1
#endif

// gmtime_r and localtime_r, which mingw's <time.h> has only on request.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif
#include <locale.h>
#include <stdlib.h>
#include <time.h>

// Per-call locales (newlocale, strtod_l) for locale-free number parsing.
typedef _locale_t locale_t;
#ifndef LC_ALL_MASK
#define LC_ALL_MASK LC_ALL
#endif
inline locale_t newlocale(int, const char* name, locale_t) { return _create_locale(LC_ALL, name); }
inline double strtod_l(const char* text, char** end, locale_t locale) { return _strtod_l(text, end, locale); }
