/*
 * Formats printf-style text for narrow and UTF-16 buffers, estimates the length of such text, and
 * checks a format against a list of argument kinds. One set of templates serves both character
 * widths, and the public overloads at the end only choose the character type. Printing walks the
 * format once, parses a conversion, takes its argument from the list and sends characters to a
 * sink that counts even what no longer fits. The estimate and the check walk the format on their
 * own but read size prefixes through the same parser as the printer. That agreement matters,
 * because an argument taken with another type would shift all arguments behind it.
 */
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
    // Clamping after each digit keeps n * 10 + 9 far inside 64 bits, however long the digit run
    // is.
    if (n > INT_MAX / 2) n = INT_MAX / 2;
    ++p;
  }
  return static_cast<int>(n);
}

// kSizeLong has no case of its own where arguments are taken: a single "l" reads an int, as no
// prefix does, and only "ll", "j", "q" or "I64" read 64 bits on every build.
enum FmtSize { kSizeDefault, kSizeChar, kSizeShort, kSizeLong, kSizeLongLong, kSizePointer };

// Which width of text a %s / %c conversion takes in a format of TChar.
enum FmtWidth { kWidthOwn, kWidthNarrow, kWidthWide };

// The defaults describe a bare conversion. Precision -1 means none was given, which differs from
// an explicit 0: "%.0s" prints no text, "%s" prints all of it.
struct FmtConversion {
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
void FmtParseSize(const TChar*& p, FmtConversion& conv) {
  for (;;) {
    TChar c = *p;
    if (c == 'h') {
      // A second "h" turns short into char; "l" works the same way below, giving long long when
      // doubled. Both letters also fix the text width, so "%hs" takes narrow and "%ls" wide text
      // in either kind of format.
      conv.size = conv.size == kSizeShort ? kSizeChar : kSizeShort;
      conv.textWidth = kWidthNarrow;
    } else if (c == 'l') {
      conv.size = conv.size == kSizeLong ? kSizeLongLong : kSizeLong;
      conv.textWidth = kWidthWide;
    } else if (c == 'w') {
      conv.textWidth = kWidthWide;
    } else if (c == 'j' || c == 'q') {
      conv.size = kSizeLongLong;
    } else if (c == 'z' || c == 't') {
      conv.size = kSizePointer;
    } else if (c == 'I') {
      // The tests run left to right and stop at the first mismatch, so a format that ends right
      // after "I" is not read past its terminator.
      if (p[1] == '6' && p[2] == '4') {
        conv.size = kSizeLongLong;
        // Skips two of the three characters of "I64"; the common step at the end of the loop takes
        // the third.
        p += 2;
      } else if (p[1] == '3' && p[2] == '2') {
        conv.size = kSizeDefault;
        p += 2;
      } else {
        conv.size = kSizePointer;
      }
    } else if (c == 'L' || c == 'F' || c == 'N') {
      // Far/near pointers and long double (a double here) change nothing.
    } else {
      break;
    }
    ++p;
  }
  conv.conversion = *p;
}

// Flags, width, precision and size prefix of one conversion; p is behind the
// "%" and is left on the conversion character.
template <class TChar>
void FmtParseConversion(const TChar*& p, FmtConversion& conv, va_list& args) {
  for (;; ++p) {
    if (*p == '-') conv.left = true;
    else if (*p == '+') conv.plus = true;
    else if (*p == ' ') conv.space = true;
    else if (*p == '#') conv.alt = true;
    else if (*p == '0') conv.zero = true;
    else break;
  }
  if (*p == '*') {
    int w = va_arg(args, int);
    // A negative "*" width means left-aligned with the magnitude: -8 acts like "%-8". INT_MIN has
    // no positive counterpart in an int, so it becomes INT_MAX.
    if (w < 0) {
      conv.left = true;
      w = w == INT_MIN ? INT_MAX : -w;
    }
    conv.width = w;
    ++p;
  } else {
    conv.width = FmtReadNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      int prec = va_arg(args, int);
      // A negative "*" precision counts as none given, as in C.
      conv.precision = prec < 0 ? -1 : prec;
      ++p;
    } else {
      conv.precision = FmtReadNumber(p);
    }
  }
  FmtParseSize(p, conv);
}

// Width of the text of %s/%S/%c/%C in a format of TChar (wide: true).
template <class TChar>
bool FmtTakesWide(const FmtConversion& conv) {
  constexpr bool kWideFormat = sizeof(TChar) == 2;
  if (conv.textWidth == kWidthNarrow) return false;
  if (conv.textWidth == kWidthWide) return true;
  bool upper = conv.conversion == 'S' || conv.conversion == 'C';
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
      // Each literal character adds the length of the whole remaining format, not 1, so literal
      // text is counted generously: "abc" gives 3 + 2 + 1 = 6.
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
      // Room for a prefix such as "0x".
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
    // Only the size prefix and conversion letter are filled in here; width and precision stay in
    // the locals above, where a missing precision is 0 rather than -1.
    FmtConversion conv;
    FmtParseSize(p, conv);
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
        // Six is the length of "(null)", which the printer shows for a null pointer.
        int64_t len = 6;
        if (FmtTakesWide<TChar>(conv)) {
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
        // At least 128 characters per floating-point value, or width plus precision if larger:
        // "%200.100f" adds 300.
        total += wp > 128 ? wp : 128;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // These types have the same sizes as those the printer takes, which keeps the arguments
        // that follow in step.
        if (conv.size == kSizeLongLong) (void)va_arg(args, long long);
        else if (conv.size == kSizePointer) (void)va_arg(args, size_t);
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
void FmtPutText(FmtSink<TChar>& out, const TSource* text, const FmtConversion& conv) {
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
        // A character the code page lacks becomes "-". A high surrogate followed by a low one is
        // consumed as a pair and gives a single "-"; looking at text[i] is fine here because c was
        // not the terminator.
        produced = '-';
        if (c >= 0xD800 && c <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF) ++i;
      }
    }
    return true;
  };
  int64_t limit = conv.precision < 0 ? INT64_MAX : conv.precision;
  int64_t length = 0;
  {
    int64_t i = 0;
    TChar c;
    while (length < limit && next(i, c)) ++length;
  }
  int64_t pad = conv.width > length ? conv.width - length : 0;
  // Left alignment overrides the zero flag: "%05s" with "ab" gives "000ab", "%-05s" gives "ab" and
  // three spaces.
  if (!conv.left) out.Repeat(conv.zero ? '0' : ' ', pad);
  int64_t i = 0;
  TChar c;
  for (int64_t n = 0; n < length && next(i, c); ++n) out.Put(c);
  if (conv.left) out.Repeat(' ', pad);
}

// One number printed by the C library into narrow characters, then copied.
template <class TChar, class TValue>
void FmtPutNumber(FmtSink<TChar>& out, const FmtConversion& conv, const char* lengthPrefix, TValue value) {
  // The longest result takes 13 characters: "%", five flags, "*.*", "ll", the letter and the
  // terminator.
  char format[40];
  char* f = format;
  *f++ = '%';
  if (conv.left) *f++ = '-';
  if (conv.plus) *f++ = '+';
  if (conv.space) *f++ = ' ';
  if (conv.alt) *f++ = '#';
  if (conv.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  for (const char* l = lengthPrefix; *l; ++l) *f++ = *l;
  *f++ = static_cast<char>(conv.conversion);
  *f = 0;

  char small[256];
  int n = std::snprintf(small, sizeof small, format, conv.width, conv.precision, value);
  if (n < 0) return;
  const char* digits = small;
  std::vector<char> large;
  // snprintf returns the full length even when it cuts the text, so a result of 256 or more is
  // printed again into a block of exactly that size plus the terminator.
  if (n >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<size_t>(n) + 1);
    std::snprintf(large.data(), large.size(), format, conv.width, conv.precision, value);
    digits = large.data();
  }
  for (int i = 0; i < n; ++i) out.Put(static_cast<TChar>(static_cast<unsigned char>(digits[i])));
}

template <class TChar>
void FmtPutInteger(FmtSink<TChar>& out, const FmtConversion& conv, va_list& args) {
  bool isSigned = conv.conversion == 'd' || conv.conversion == 'i';
  if (isSigned) {
    long long v;
    switch (conv.size) {
      case kSizeChar: v = static_cast<signed char>(va_arg(args, int)); break;
      case kSizeShort: v = static_cast<short>(va_arg(args, int)); break;
      case kSizeLongLong: v = va_arg(args, long long); break;
      case kSizePointer: v = va_arg(args, ptrdiff_t); break;
      default: v = va_arg(args, int); break;
    }
    FmtPutNumber(out, conv, "ll", v);
  } else {
    // Unsigned values go through an unsigned type of their own size before widening, so "%x" with
    // -1 prints ffffffff and not sixteen digits.
    unsigned long long v;
    switch (conv.size) {
      case kSizeChar: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
      case kSizeShort: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
      case kSizeLongLong: v = va_arg(args, unsigned long long); break;
      case kSizePointer: v = va_arg(args, size_t); break;
      default: v = va_arg(args, unsigned); break;
    }
    FmtPutNumber(out, conv, "ll", v);
  }
}

template <class TChar>
void FmtPutPointer(FmtSink<TChar>& out, const FmtConversion& conv, va_list& args) {
  const void* p = va_arg(args, const void*);
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  FmtConversion textConv = conv;
  // A precision would cut digits off, and the zero flag would make the number look longer than a
  // pointer, so both are dropped.
  textConv.precision = -1;
  textConv.zero = false;
  FmtPutText(out, digits, textConv);
}

template <class TChar>
void FmtPutChar(FmtSink<TChar>& out, const FmtConversion& conv, va_list& args) {
  int value = va_arg(args, int);
  TChar c;
  if (FmtTakesWide<TChar>(conv)) {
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
  int64_t pad = conv.width > 1 ? conv.width - 1 : 0;
  if (!conv.left) out.Repeat(conv.zero ? '0' : ' ', pad);
  // A zero character is put and counted like any other, so the text in the buffer can appear to
  // end before the returned length.
  out.Put(c);
  if (conv.left) out.Repeat(' ', pad);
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
      FmtConversion conv;
      FmtParseConversion(p, conv, args);
      // A format that ends inside a conversion ends the output there, without printing the
      // unfinished part.
      if (!*p) break;
      switch (conv.conversion) {
        case '%':
          out.Put('%');
          break;
        case 'c':
        case 'C':
          FmtPutChar(out, conv, args);
          break;
        case 's':
        case 'S':
          if (FmtTakesWide<TChar>(conv)) FmtPutText(out, va_arg(args, const char16_t*), conv);
          else FmtPutText(out, va_arg(args, const char*), conv);
          break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
          FmtPutInteger(out, conv, args);
          break;
        case 'p':
          FmtPutPointer(out, conv, args);
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
          FmtPutNumber(out, conv, "", va_arg(args, double));
          break;
        case 'n':
          // Writing through a pointer taken from the format is not done.
          (void)va_arg(args, void*);
          break;
        default:
          // An unknown letter prints itself and takes no argument: "%y" gives "y".
          out.Put(static_cast<TChar>(conv.conversion));
          break;
      }
    }
  }
  // The terminator goes behind the last character kept: "hello" with a bufferSize of 4 leaves
  // "hel" and returns 5.
  if (bufferSize > 0) buffer[out.count < out.capacity ? out.count : out.capacity] = 0;
  return out.count > INT_MAX ? -1 : static_cast<int>(out.count);
}

template <class TChar>
bool FmtFits(const TChar* format, const FormatArgKind* kinds, int count) {
  if (!format) return true;
  int next = 0;
  // Moves on to the next kind even on a mismatch, which is harmless because each caller then gives
  // up.
  auto take = [&](FormatArgKind kind) { return next < count && kinds[next++] == kind; };
  auto number = [](const TChar*& p) {
    int n = FmtReadNumber(p);
    // Width and precision written as digits are refused above the estimate's cap.
    return n <= kFormatEstimateCap;
  };
  for (const TChar* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (!*p) break;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    if (*p == '*') {
      if (!take(FormatArgKind::Int)) return false;
      ++p;
    } else if (!number(p)) {
      return false;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        if (!take(FormatArgKind::Int)) return false;
        ++p;
      } else if (!number(p)) {
        return false;
      }
    }
    FmtConversion conv;
    FmtParseSize(p, conv);
    if (!*p) break;
    bool ok = true;
    switch (conv.conversion) {
      case 'c': case 'C':
        ok = take(FormatArgKind::Int);
        break;
      case 's': case 'S':
        ok = take(FmtTakesWide<TChar>(conv) ? FormatArgKind::WideText : FormatArgKind::Text);
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        // The pointer-sized prefixes "z", "t" and "I" need a 64-bit argument only in a build with
        // 8-byte pointers.
        bool wide = conv.size == kSizeLongLong || (conv.size == kSizePointer && sizeof(void*) == 8);
        ok = take(wide ? FormatArgKind::Int64 : FormatArgKind::Int);
        break;
      }
      case 'p':
        ok = take(FormatArgKind::Pointer);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        ok = take(FormatArgKind::Double);
        break;
      case 'n':
        // Refused whatever the kinds are, although the printer itself just skips the argument.
        return false;
      default:
        break;  // "%%" and unknown conversions print a character, take nothing
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool FormatFitsArgs(const char* format, const FormatArgKind* kinds, int count) {
  return FmtFits(format, kinds, count);
}

bool FormatFitsArgs(const char16_t* format, const FormatArgKind* kinds, int count) {
  return FmtFits(format, kinds, count);
}

// Works on a copy, so the caller's list is not advanced and can serve for an estimate first and
// the printing after it. The copy is also needed because va_list may be an array type: a parameter
// of it decays to a pointer and could not bind to the va_list& of the templates.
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

// Leaves the caller's args usable, like FormatText. The result never exceeds kFormatEstimateCap,
// and a null format gives 0.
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
