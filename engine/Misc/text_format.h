// Printf-style formatting of narrow and wide text with the Windows
// conventions the game's formats are written for:
//   %s  text of the format's own width   %hs narrow text   %ls / %ws wide text
//   %S  text of the other width          %c, %hc, %lc, %C likewise for characters
//   %d %i %u %o %x %X take 32 bits ("l" too); "ll", "I64" and "j" take 64, "I", "z"
//   and "t" pointer-sized, "h" short, "hh" char; %p prints the address in
//   upper-case hex digits; %e %E %f %F %g %G %a %A take a double ("L" too);
//   %n takes its pointer and writes nothing.
// Flags "- + space # 0", widths and precisions (also as "*") work as in C. A
// null text prints as "(null)". Characters that the 8-bit code page lacks
// print as "-" in narrow output.
#pragma once

#include <cstdarg>
#include <cstdint>

// Writes at most bufferSize - 1 characters and a terminator (nothing when
// bufferSize is 0). Returns the length of the whole output, which may exceed
// the buffer, or -1 when it would not fit in an int.
int FormatText(char* buffer, int bufferSize, const char* format, va_list args);
int FormatText(char16_t* buffer, int bufferSize, const char16_t* format, va_list args);

// The length a string reserves before formatting: a generous one-pass
// estimate that counts literal text by the rest of the format at each
// character and each conversion by its kind. It can fall short (a text whose
// precision is below its width, very long numbers); the caller prints again
// then. Large results are capped at kFormatEstimateCap.
constexpr int kFormatEstimateCap = 1 << 24;
int EstimateFormatLength(const char* format, va_list args);
int EstimateFormatLength(const char16_t* format, va_list args);

// Kinds of the arguments a caller passes to a format that comes from outside
// data (a translation), so that the format can be checked before use.
enum class FormatArgKind : uint8_t { Int, Int64, Double, Text, WideText, Pointer };

// True when each conversion of format (and each "*" width or precision)
// takes the argument kind at its place in kinds, no more than count of them,
// "%n" is absent and no width or precision exceeds kFormatEstimateCap.
// Characters and integers of 32 bits or less are Int.
bool FormatFitsArgs(const char* format, const FormatArgKind* kinds, int count);
bool FormatFitsArgs(const char16_t* format, const FormatArgKind* kinds, int count);
