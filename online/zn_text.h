// Protocol text of the online service: the three wide-to-narrow conversions
// of command arguments, quoting, percent escapes, GUID text, argument reading
// from received lines and the number readings of the replies; and the narrow
// token reader and escapes the lobby uses for its own texts.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

// Full conversion: the code page, unmapped characters as "-", no limit.
CString ZNNarrowFull(const CWString& text);
CString ZNNarrowFull(const char16_t* text);
// Bounded conversion: as full, cut to its first 255 bytes.
CString ZNNarrowBounded(const CWString& text);
CString ZNNarrowBounded(const char16_t* text);
// Format conversion: each character up to U+00FF as the byte of that value;
// the text ends before its first character above U+00FF.
CString ZNNarrowFormat(const CWString& text);
CString ZNNarrowFormat(const char16_t* text);
// The one conversion under which player data is stored and requested.
CString ZNPlayerDataName(const CWString& userName);

// Appends ' "arg"' to a command line. A double quote inside the argument is
// sent as %22, so that an argument can never end early and start another.
void ZNAppendArg(CString& line, const CString& arg);
void ZNAppendArg(CString& line, const char* arg);

// Percent escapes of wide text: decode 0 encodes ("%" -> %25, then '"' ->
// %22); decode 1 decodes (%% -> %, %hh -> that character, a lone "%" before
// anything else dropped, a trailing "%" kept).
CWString ZNEscapeText(const char16_t* text, int decode);
// Takes the next argument off the front of the line (see the reply format).
CWString ZNNextToken(CWString& line, int restOfLine);

// 1 and the value for a hexadecimal digit, else 0.
int HexDigitValue(char16_t c, int* value);
// GUID text "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x".
CString GuidToText(const GUID& guid);
GUID GuidFromText(const char* text);

// Readings of a reply argument.
// Decimal: white space, optional sign, digits; wraps to 32 bits; 0 without digits.
int32_t ZNReadInt(const CWString& token);
// Unsigned in base 0 (0x hexadecimal, leading 0 octal), saturating at
// 0xFFFFFFFF as the 32-bit reading does; 0 without digits.
uint32_t ZNReadUnsigned(const CWString& token);
// One scanned decimal number ("%d"/"%u") at *pos: skips white space, reads a
// sign and digits; 1 and the value (wrapped to 32 bits) when digits were
// found, else 0. *pos moves past what was read.
int ZNScanNumber(const char16_t* text, int* pos, uint32_t* value);
// Scans a number with "%lf": 1 and the value when one was read.
int ZNScanDouble(const CWString& token, double* value);

// Narrow counterparts for the lobby: mode 4 encodes, mode 5 decodes.
CString EscapeLobbyText(const char* text, int mode);
CString NextLobbyToken(CString& line, int restOfLine);
