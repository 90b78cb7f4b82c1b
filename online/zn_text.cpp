/*
 * Builds the arguments of outgoing commands and takes received lines apart. Outgoing text is
 * narrowed, then quoted by ZNAppendArg; NextToken cuts arguments off the front of a received line,
 * shortening the caller's string, and the number readers interpret them. The wide functions and
 * the narrow lobby ones share the same templates, so a change to the token or escape rules affects
 * both.
 */
#include "online/zn_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Misc/file_manager.h"

namespace zn_text_cpp {

const int kBoundedBytes = 255;

template <class TChar>
int HexValue(TChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class TString>
TString Encode(const TString& text) {
  using TChar = typename TString::Char;
  static const TChar percent[] = {'%', 0}, percentCode[] = {'%', '2', '5', 0};
  static const TChar quote[] = {'"', 0}, quoteCode[] = {'%', '2', '2', 0};
  // Percent signs must go first, or the one in each new %22 would be encoded again. 5%" becomes
  // 5%25%22.
  return text.Replace(percent, percentCode).Replace(quote, quoteCode);
}

template <class TString>
TString Decode(const typename TString::Char* text) {
  using TChar = typename TString::Char;
  TString out;
  if (!text) return out;
  int n = int(std::char_traits<TChar>::length(text));
  // A single pass, so decoded characters are not decoded again: "%2541" gives "%41", not "A".
  // "%41%zz%" gives "Azz%".
  for (int i = 0; i < n; ++i) {
    TChar c = text[i];
    if (c != '%' || i + 1 == n) {
      out.Append(c);
    } else if (text[i + 1] == '%') {
      out.Append(c);
      ++i;
    } else if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.Append(TChar(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    }
    // Otherwise the percent sign is dropped and the next character read as usual.
  }
  return out;
}

template <class TChar>
bool IsWordEnd(TChar c) {
  return c == '\t' || c == '\n' || c == ' ';
}

// Shared token rules; trimming uses each string's own set of white space.
template <class TString>
TString NextToken(TString& line, int restOfLine) {
  using TChar = typename TString::Char;
  line.TrimLeft();
  if (line.IsEmpty()) return TString();
  if (line[0] == '"') {
    TString rest = line.MidFrom(1);
    // The closing quote is sought before decoding, so %22 inside the argument does not end it:
    // "a%22b" c yields a"b and leaves c. Without a closing quote the argument is the whole rest of
    // the line.
    int close = rest.Find(TChar('"'));
    TString arg = close < 0 ? rest : rest.Left(close);
    line = close < 0 ? TString() : rest.MidFrom(close + 1);
    line.TrimLeft();
    return Decode<TString>(arg.c_str());
  }
  // Unquoted text is returned as it stands, without decoding percent escapes.
  if (restOfLine) {
    line.TrimRight();
    TString arg = line;
    line = TString();
    return arg;
  }
  int n = 0;
  while (n < line.GetLength() && !IsWordEnd(line[n])) ++n;
  TString arg = line.Left(n);
  line = line.MidFrom(n);
  line.TrimLeft();
  return arg;
}

}  // namespace zn_text_cpp

using namespace zn_text_cpp;

CString ZNNarrowFull(const CWString& text) { return text.ToNarrow(); }
CString ZNNarrowFull(const char16_t* text) { return CWString(text ? text : u"").ToNarrow(); }

CString ZNNarrowBounded(const CWString& text) {
  CString s = text.ToNarrow();
  return s.GetLength() > kBoundedBytes ? s.Left(kBoundedBytes) : s;
}
CString ZNNarrowBounded(const char16_t* text) { return ZNNarrowBounded(CWString(text ? text : u"")); }

CString ZNNarrowFormat(const char16_t* text) {
  CString out;
  if (!text) return out;
  for (; *text && *text <= 0xFF; ++text) out.Append(char(uint8_t(*text)));
  return out;
}
CString ZNNarrowFormat(const CWString& text) { return ZNNarrowFormat(text.c_str()); }

CString ZNPlayerDataName(const CWString& userName) { return ZNNarrowFull(userName); }

void ZNAppendArg(CString& line, const char* arg) {
  line.Append(" \"");
  // Percent signs pass unchanged, so text whose percent signs must survive decoding goes through
  // ZNEscapeText first.
  for (const char* p = arg ? arg : ""; *p; ++p) {
    if (*p == '"')
      line.Append("%22");
    else
      line.Append(*p);
  }
  line.Append('"');
}
void ZNAppendArg(CString& line, const CString& arg) { ZNAppendArg(line, arg.c_str()); }

CWString ZNEscapeText(const char16_t* text, int decode) {
  if (decode) return Decode<CWString>(text);
  return Encode(CWString(text ? text : u""));
}

CWString ZNNextToken(CWString& line, int restOfLine) { return NextToken(line, restOfLine); }

int HexDigitValue(char16_t c, int* value) {
  char16_t lower = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
  int v = HexValue(lower);
  if (v < 0) return 0;
  if (value) *value = v;
  return 1;
}

CString GuidToText(const GUID& guid) { return GuidToString(guid); }
GUID GuidFromText(const char* text) { return StringToGuid(text ? text : ""); }

int32_t ZNReadInt(const CWString& token) {
  const char16_t* p = token.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint32_t v = 0;
  // Unsigned arithmetic makes a long number wrap: 4294967295 is returned as -1.
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + uint32_t(*p - '0');
  return int32_t(negative ? 0u - v : v);
}

uint32_t ZNReadUnsigned(const CWString& token) {
  CString narrow = token.ToNarrow();
  const char* p = narrow.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int base = 10;
  // The prefix counts only when a hexadecimal digit follows. A bare "0x" falls to the octal branch
  // and reads as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading zero is itself read as a digit, so "0" works, "010" gives 8 and "08" stops at
    // the 8 and gives 0.
    base = 8;
  }
  uint64_t v = 0;
  bool overflow = false;
  for (;; ++p) {
    int d = HexValue(*p);
    if (d < 0 || d >= base) break;
    v = v * uint64_t(base) + uint64_t(d);
    // Capping at each step keeps v small enough that the next multiplication cannot overflow 64
    // bits. An overflowing number returns the maximum whatever its sign, while "-1" gives
    // 0xFFFFFFFF by negation.
    if (v > 0xFFFFFFFFull) {
      overflow = true;
      v = 0xFFFFFFFFull;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  return negative ? 0u - uint32_t(v) : uint32_t(v);
}

int ZNScanNumber(const char16_t* text, int* pos, uint32_t* value) {
  int i = *pos;
  while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) ++i;
  bool negative = false;
  int start = i;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  // On failure *pos stands after the white space but before any sign, and *value is untouched, so
  // callers can preset a default.
  if (!(text[i] >= '0' && text[i] <= '9')) {
    *pos = start;
    return 0;
  }
  uint32_t v = 0;
  for (; text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + uint32_t(text[i] - '0');
  *pos = i;
  *value = negative ? 0u - v : v;
  return 1;
}

int ZNScanDouble(const CWString& token, double* value) {
  CString narrow = token.ToNarrow();
  const char* p = narrow.c_str();
  // Only the characters a decimal number may hold, so that no locale,
  // "inf", "nan" or hexadecimal form is read.
  std::string digits;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '-' || *p == '+') digits += *p++;
  bool any = false;
  while (*p >= '0' && *p <= '9') digits += *p++, any = true;
  if (*p == '.') {
    digits += *p++;
    while (*p >= '0' && *p <= '9') digits += *p++, any = true;
  }
  if (!any) return 0;
  // An exponent is taken only when a digit follows it, so "1.5e" reads as 1.5.
  if ((*p == 'e' || *p == 'E') && ((p[1] >= '0' && p[1] <= '9') ||
                                   ((p[1] == '-' || p[1] == '+') && p[2] >= '0' && p[2] <= '9'))) {
    digits += *p++;
    if (*p == '-' || *p == '+') digits += *p++;
    while (*p >= '0' && *p <= '9') digits += *p++;
  }
  *value = strtod(digits.c_str(), nullptr);
  return 1;
}

CString EscapeLobbyText(const char* text, int mode) {
  // Any mode other than 4 and 5 returns the text unchanged, and null as empty text.
  if (mode == 5) return Decode<CString>(text);
  if (mode == 4) return Encode(CString(text ? text : ""));
  return CString(text ? text : "");
}

CString NextLobbyToken(CString& line, int restOfLine) { return NextToken(line, restOfLine); }
