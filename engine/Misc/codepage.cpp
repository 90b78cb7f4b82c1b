/*
 * Converts between the fixed 8-bit code page and UTF-16, and lower-cases wide letters. Outside
 * 0x80..0x9F a byte and its code unit have the same number, so one table of 32 entries serves both
 * directions, read by index one way and searched the other. Both string conversions reject bad
 * arguments with 0 and only measure when dstCap is 0.
 */
#include "engine/Misc/codepage.h"

#include <cstddef>

// 0x80..0x9F; the five holes of the layout map to the C1 controls of the same
// number, both ways.
static const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t CodePageToWide(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHighControls[c - 0x80];
  return c;
}

int WideToCodePage(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  // A control such as 0x81 finds itself in the table, while 0x80 is not among the entries and
  // gives -1.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == c) return 0x80 + i;
  }
  return -1;
}

char16_t LowerWide(char16_t c) {
  if (c < 0x80) return static_cast<char16_t>(LowerAnsi(c));
  // Latin-1 capitals (the multiplication sign sits among them).
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Latin Extended-A: capital and small alternate, with the odd stretches.
  if (c == 0x130) return u'i';
  // Here capitals are even, so 0x100 becomes 0x101; from 0x139 to 0x148 they are odd, so 0x139
  // becomes 0x13A.
  if (c >= 0x100 && c <= 0x137) return (c & 1) ? c : c + 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c : c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  // Greek.
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  // Cyrillic.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
    // Capitals are odd in this stretch, against the even ones around it.
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    return (c & 1) ? c : c + 1;
  }
  return c;
}

static int MeasureNarrow(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

static int MeasureWide(const char16_t* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

int CodePageToUtf16(const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (!src || srcLen < -1 || dstCap < 0) return 0;
  // With -1 the terminator counts too: "ab" needs 3 units.
  int count = srcLen < 0 ? MeasureNarrow(src) + 1 : srcLen;
  if (dstCap == 0) return count;
  if (!dst) return 0;
  if (count > dstCap) {
    dst[0] = 0;
    return 0;
  }
  for (int i = 0; i < count; ++i) dst[i] = CodePageToWide(static_cast<unsigned char>(src[i]));
  return count;
}

int Utf16ToCodePage(const char16_t* src, int srcLen, char* dst, int dstCap, char defaultChar) {
  if (!src || srcLen < -1 || dstCap < 0) return 0;
  int len = srcLen < 0 ? MeasureWide(src) + 1 : srcLen;
  if (dstCap > 0 && !dst) return 0;
  int out = 0;
  // Measuring and writing share this loop, because a surrogate pair gives one character and the
  // output can be shorter than len.
  for (int i = 0; i < len; ++i) {
    char16_t c = src[i];
    char mapped;
    int m = WideToCodePage(c);
    if (m >= 0) {
      mapped = static_cast<char>(m);
    } else {
      mapped = defaultChar;
      // Skips the second half of a pair; a lone surrogate takes one defaultChar of its own.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) ++i;
    }
    if (dstCap > 0) {
      if (out >= dstCap) {
        dst[0] = 0;
        return 0;
      }
      dst[out] = mapped;
    }
    ++out;
  }
  return out;
}
