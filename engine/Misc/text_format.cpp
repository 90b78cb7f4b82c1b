#include "engine/Misc/text_format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/Misc/codepage.h"

namespace {

template <class TChar>
int64_t FmtRestLength(const TChar* p) {
  int64_t n = 0;
  while (p[n]) ++n;
  return n;
}

template <class TChar>
bool FmtIsDigit(TChar c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number, saturating instead of overflowing.
template <class TChar>
int FmtReadNumber(const TChar*& p) {
  int64_t n = 0;
  while (FmtIsDigit(*p)) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX / 2) n = INT_MAX / 2;
    ++p;
  }
  return static_cast<int>(n);
}

enum FmtSize { kSizeDefault, kSizeChar, kSizeShort, kSizeLong, kSizeLongLong, kSizePointer };

// Which width of text a %s / %c conversion takes in a format of TChar.
enum FmtWidth { kWidthOwn, kWidthNarrow, kWidthWide };

struct FmtSpec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  FmtSize size = kSizeDefault;
  FmtWidth textWidth = kWidthOwn;
  int conversion = 0;
};

// Size prefix of a conversion; p is left on the conversion character. The
// estimate and the printer both read prefixes here, so they take the same
// arguments for any format.
template <class TChar>
void FmtParseSize(const TChar*& p, FmtSpec& spec) {
  for (;;) {
    TChar c = *p;
    if (c == 'h') {
      spec.size = spec.size == kSizeShort ? kSizeChar : kSizeShort;
      spec.textWidth = kWidthNarrow;
    } else if (c == 'l') {
      spec.size = spec.size == kSizeLong ? kSizeLongLong : kSizeLong;
      spec.textWidth = kWidthWide;
    } else if (c == 'w') {
      spec.textWidth = kWidthWide;
    } else if (c == 'j' || c == 'q') {
      spec.size = kSizeLongLong;
    } else if (c == 'z' || c == 't') {
      spec.size = kSizePointer;
    } else if (c == 'I') {
      if (p[1] == '6' && p[2] == '4') {
        spec.size = kSizeLongLong;
        p += 2;
      } else if (p[1] == '3' && p[2] == '2') {
        spec.size = kSizeDefault;
        p += 2;
      } else {
        spec.size = kSizePointer;
      }
    } else if (c == 'L' || c == 'F' || c == 'N') {
      // Far/near pointers and long double (a double here) change nothing.
    } else {
      break;
    }
    ++p;
  }
  spec.conversion = *p;
}

// Flags, width, precision and size prefix of one conversion; p is behind the
// "%" and is left on the conversion character.
template <class TChar>
void FmtParseSpec(const TChar*& p, FmtSpec& spec, va_list& args) {
  for (;; ++p) {
    if (*p == '-') spec.left = true;
    else if (*p == '+') spec.plus = true;
    else if (*p == ' ') spec.space = true;
    else if (*p == '#') spec.alt = true;
    else if (*p == '0') spec.zero = true;
    else break;
  }
  if (*p == '*') {
    int w = va_arg(args, int);
    if (w < 0) {
      spec.left = true;
      w = w == INT_MIN ? INT_MAX : -w;
    }
    spec.width = w;
    ++p;
  } else {
    spec.width = FmtReadNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      int prec = va_arg(args, int);
      spec.precision = prec < 0 ? -1 : prec;
      ++p;
    } else {
      spec.precision = FmtReadNumber(p);
    }
  }
  FmtParseSize(p, spec);
}

// Width of the text of %s/%S/%c/%C in a format of TChar (wide: true).
template <class TChar>
bool FmtTakesWide(const FmtSpec& spec) {
  constexpr bool kWideFormat = sizeof(TChar) == 2;
  if (spec.textWidth == kWidthNarrow) return false;
  if (spec.textWidth == kWidthWide) return true;
  bool upper = spec.conversion == 'S' || spec.conversion == 'C';
  return upper ? !kWideFormat : kWideFormat;
}

// --- estimate ----------------------------------------------------------------------

template <class TChar>
int FmtEstimate(const TChar* format, va_list& args) {
  if (!format) return 0;
  int64_t total = 0;
  for (const TChar* p = format; *p; ++p) {
    if (total > kFormatEstimateCap) return kFormatEstimateCap;
    if (*p != '%') {
      total += FmtRestLength(p);
      continue;
    }
    ++p;
    if (!*p) break;
    if (*p == '%') {
      total += FmtRestLength(p);
      continue;
    }
    for (; *p == ' ' || *p == '+' || *p == '-' || *p == '0' || *p == '#'; ++p) {
      if (*p == '#') total += 2;
    }
    int width = 0, precision = 0;
    if (*p == '*') {
      width = va_arg(args, int);
      ++p;
    } else {
      width = FmtReadNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = FmtReadNumber(p);
      }
    }
    FmtSpec spec;
    FmtParseSize(p, spec);
    if (!*p) break;
    int64_t wp = static_cast<int64_t>(width) + precision;
    switch (*p) {
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        total += 2;
        break;
      case 's':
      case 'S': {
        int64_t len = 6;
        if (FmtTakesWide<TChar>(spec)) {
          const char16_t* text = va_arg(args, const char16_t*);
          if (text) len = FmtRestLength(text);
        } else {
          const char* text = va_arg(args, const char*);
          if (text) len = FmtRestLength(text);
        }
        if (len < 1) len = 1;
        if (width > len) len = width;
        if (precision > 0 && precision <= len) len = precision;
        total += len;
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        (void)va_arg(args, double);
        total += wp > 128 ? wp : 128;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (spec.size == kSizeLongLong) (void)va_arg(args, long long);
        else if (spec.size == kSizePointer) (void)va_arg(args, size_t);
        else (void)va_arg(args, int);
        total += wp > 32 ? wp : 32;
        break;
      case 'p':
        (void)va_arg(args, void*);
        total += wp > 32 ? wp : 32;
        break;
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        break;
    }
  }
  return total > kFormatEstimateCap ? kFormatEstimateCap : static_cast<int>(total);
}

// --- printer -------------------------------------------------------------------------

template <class TChar>
struct FmtSink {
  TChar* buffer;
  int64_t capacity;  // characters that may be written before the terminator
  int64_t count = 0;

  void Put(TChar c) {
    if (count < capacity) buffer[count] = c;
    ++count;
  }
  void Repeat(TChar c, int64_t n) {
    for (int64_t i = 0; i < n; ++i) Put(c);
  }
};

// Text of either width into a sink of TChar, with width and precision
// (precision counts the characters taken from the text).
template <class TChar, class TSource>
void FmtPutText(FmtSink<TChar>& out, const TSource* text, const FmtSpec& spec) {
  static const TSource kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (!text) text = kNull;
  // Characters produced from the text; a surrogate pair narrows to one.
  auto next = [&](int64_t& i, TChar& produced) -> bool {
    if (!text[i]) return false;
    if constexpr (sizeof(TChar) == sizeof(TSource)) {
      produced = static_cast<TChar>(text[i]);
      ++i;
    } else if constexpr (sizeof(TChar) == 2) {
      produced = CodePageToWide(static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      char16_t c = text[i];
      int m = WideToCodePage(c);
      ++i;
      if (m >= 0) {
        produced = static_cast<TChar>(m);
      } else {
        produced = '-';
        if (c >= 0xD800 && c <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF) ++i;
      }
    }
    return true;
  };
  int64_t limit = spec.precision < 0 ? INT64_MAX : spec.precision;
  int64_t length = 0;
  {
    int64_t i = 0;
    TChar c;
    while (length < limit && next(i, c)) ++length;
  }
  int64_t pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) out.Repeat(spec.zero ? '0' : ' ', pad);
  int64_t i = 0;
  TChar c;
  for (int64_t n = 0; n < length && next(i, c); ++n) out.Put(c);
  if (spec.left) out.Repeat(' ', pad);
}

// One number printed by the C library into narrow characters, then copied.
template <class TChar, class TValue>
void FmtPutNumber(FmtSink<TChar>& out, const FmtSpec& spec, const char* lengthPrefix, TValue value) {
  char format[40];
  char* f = format;
  *f++ = '%';
  if (spec.left) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.alt) *f++ = '#';
  if (spec.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  for (const char* l = lengthPrefix; *l; ++l) *f++ = *l;
  *f++ = static_cast<char>(spec.conversion);
  *f = 0;

  char small[256];
  int n = std::snprintf(small, sizeof small, format, spec.width, spec.precision, value);
  if (n < 0) return;
  const char* digits = small;
  std::vector<char> large;
  if (n >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<size_t>(n) + 1);
    std::snprintf(large.data(), large.size(), format, spec.width, spec.precision, value);
    digits = large.data();
  }
  for (int i = 0; i < n; ++i) out.Put(static_cast<TChar>(static_cast<unsigned char>(digits[i])));
}

template <class TChar>
void FmtPutInteger(FmtSink<TChar>& out, const FmtSpec& spec, va_list& args) {
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  if (isSigned) {
    long long v;
    switch (spec.size) {
      case kSizeChar: v = static_cast<signed char>(va_arg(args, int)); break;
      case kSizeShort: v = static_cast<short>(va_arg(args, int)); break;
      case kSizeLongLong: v = va_arg(args, long long); break;
      case kSizePointer: v = va_arg(args, ptrdiff_t); break;
      default: v = va_arg(args, int); break;
    }
    FmtPutNumber(out, spec, "ll", v);
  } else {
    unsigned long long v;
    switch (spec.size) {
      case kSizeChar: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
      case kSizeShort: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
      case kSizeLongLong: v = va_arg(args, unsigned long long); break;
      case kSizePointer: v = va_arg(args, size_t); break;
      default: v = va_arg(args, unsigned); break;
    }
    FmtPutNumber(out, spec, "ll", v);
  }
}

template <class TChar>
void FmtPutPointer(FmtSink<TChar>& out, const FmtSpec& spec, va_list& args) {
  const void* p = va_arg(args, const void*);
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  FmtSpec textSpec = spec;
  textSpec.precision = -1;
  textSpec.zero = false;
  FmtPutText(out, digits, textSpec);
}

template <class TChar>
void FmtPutChar(FmtSink<TChar>& out, const FmtSpec& spec, va_list& args) {
  int value = va_arg(args, int);
  TChar c;
  if (FmtTakesWide<TChar>(spec)) {
    char16_t wide = static_cast<char16_t>(value);
    if constexpr (sizeof(TChar) == 2) {
      c = wide;
    } else {
      int m = WideToCodePage(wide);
      c = m >= 0 ? static_cast<TChar>(m) : '-';
    }
  } else {
    unsigned char narrow = static_cast<unsigned char>(value);
    if constexpr (sizeof(TChar) == 2) c = CodePageToWide(narrow);
    else c = static_cast<TChar>(narrow);
  }
  int64_t pad = spec.width > 1 ? spec.width - 1 : 0;
  if (!spec.left) out.Repeat(spec.zero ? '0' : ' ', pad);
  out.Put(c);
  if (spec.left) out.Repeat(' ', pad);
}

template <class TChar>
int FmtPrint(TChar* buffer, int bufferSize, const TChar* format, va_list& args) {
  FmtSink<TChar> out{buffer, bufferSize > 0 ? bufferSize - 1 : 0};
  if (format) {
    for (const TChar* p = format; *p; ++p) {
      if (*p != '%') {
        out.Put(*p);
        continue;
      }
      ++p;
      if (!*p) break;
      FmtSpec spec;
      FmtParseSpec(p, spec, args);
      if (!*p) break;
      switch (spec.conversion) {
        case '%':
          out.Put('%');
          break;
        case 'c':
        case 'C':
          FmtPutChar(out, spec, args);
          break;
        case 's':
        case 'S':
          if (FmtTakesWide<TChar>(spec)) FmtPutText(out, va_arg(args, const char16_t*), spec);
          else FmtPutText(out, va_arg(args, const char*), spec);
          break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
          FmtPutInteger(out, spec, args);
          break;
        case 'p':
          FmtPutPointer(out, spec, args);
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
          FmtPutNumber(out, spec, "", va_arg(args, double));
          break;
        case 'n':
          // Writing through a pointer taken from the format is not done.
          (void)va_arg(args, void*);
          break;
        default:
          out.Put(static_cast<TChar>(spec.conversion));
          break;
      }
    }
  }
  if (bufferSize > 0) buffer[out.count < out.capacity ? out.count : out.capacity] = 0;
  return out.count > INT_MAX ? -1 : static_cast<int>(out.count);
}

}  // namespace

int FormatText(char* buffer, int bufferSize, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = FmtPrint(buffer, bufferSize, format, copy);
  va_end(copy);
  return n;
}

int FormatText(char16_t* buffer, int bufferSize, const char16_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = FmtPrint(buffer, bufferSize, format, copy);
  va_end(copy);
  return n;
}

int EstimateFormatLength(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = FmtEstimate(format, copy);
  va_end(copy);
  return n;
}

int EstimateFormatLength(const char16_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = FmtEstimate(format, copy);
  va_end(copy);
  return n;
}
