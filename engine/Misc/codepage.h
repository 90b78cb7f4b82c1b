// The program's 8-bit code page: one fixed table compiled in (the common
// Western Windows layout), identical on every machine and independent of the
// host locale. Wide text is UTF-16.
#pragma once

#include <cstdint>

// UTF-16 code unit of an 8-bit character.
char16_t CodePageToWide(unsigned char c);
// 8-bit character of a UTF-16 code unit, or -1 when the code page lacks it.
int WideToCodePage(char16_t c);

// Lower-casing used by the case-insensitive comparisons and hashes. The
// 8-bit form changes only A-Z; the wide form also covers the Latin, Greek and
// Cyrillic letters.
constexpr int LowerAnsi(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
char16_t LowerWide(char16_t c);

// Converts srcLen characters (-1: up to and including the terminator) into dst.
// With dstCap 0 returns the size needed; otherwise returns the number of units
// written, or 0 when dst is too small (dst[0] is then 0).
int CodePageToUtf16(const char* src, int srcLen, char16_t* dst, int dstCap);
// The other direction; characters the code page lacks (a surrogate pair counts
// as one character) become defaultChar.
int Utf16ToCodePage(const char16_t* src, int srcLen, char* dst, int dstCap, char defaultChar);
