// The tag language, measuring and the line splitter.
#include <algorithm>
#include <cstring>

#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"

namespace rich_text_markup_cpp {

// C "%i": spaces, sign, 0x hexadecimal, leading-0 octal or decimal. Returns
// the characters used (0: no number).
int32_t ScanInt(const std::string& s, size_t pos, int64_t* out) {
  size_t i = pos;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  // The prefix counts as hexadecimal only with a hex digit behind it. For "0xg" the octal branch
  // reads the "0" alone and the scan stops at the x, giving value 0 and one character used.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
      isxdigit(static_cast<unsigned char>(s[i + 2]))) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    base = 8;
  }
  const size_t digits = i;
  int64_t v = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A character that is no digit gets 99, which is above each base, so the test below ends the
    // number. In "08" the base is 8, so the 8 ends it after one character.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) break;
    // The value stops growing once it reaches 2^40, but digits are still consumed. Overlong
    // numbers therefore cannot overflow, and the caller still resumes behind the last digit.
    if (v < (int64_t(1) << 40)) v = v * base + d;
    ++i;
  }
  // A lone sign or blanks without a digit are no number, and *out keeps its old value.
  if (i == digits) return 0;
  *out = neg ? -v : v;
  // The count includes leading blanks, the sign and the prefix, so a caller can simply add it to
  // its index.
  return int32_t(i - pos);
}

// Stricter than ScanInt: no blanks, sign or base prefix, so "010" is 10 here but 8 there. Returns
// the digits used, or 0 with *out untouched.
int32_t ScanDecimal(const std::string& s, size_t pos, int64_t* out) {
  size_t i = pos;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < (int64_t(1) << 40)) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == pos) return 0;
  *out = v;
  return int32_t(i - pos);
}

// Folds ASCII letters only, so the result does not depend on the locale.
char TagLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Reads an optional size, a letter, a number with one character behind it, a comma, optionally
// four numbers each followed by a comma, then a quoted name. "ico32 A 1X,0,0,16,16,'face'" gives
// size 32, letter A, that rectangle and the name face. On false, *t may be partly filled; the
// caller then leaves kind alone.
bool ParsePicture(const std::string& b, RichTagInfo* t) {
  // b is the text after "<", starting "ico".
  if (b.size() < 3 || TagLower(b[1]) != 'c' || TagLower(b[2]) != 'o') return false;
  size_t i = 3;
  int64_t v = 0;
  int32_t n = ScanDecimal(b, i, &v);
  if (n) {
    t->size = int32_t(v);
    i += size_t(n);
  }
  while (i < b.size() && b[i] == ' ') ++i;
  if (i >= b.size()) return false;
  t->letter = b[i++];
  while (i < b.size() && b[i] == ' ') ++i;
  // This number has to be present, but its value is dropped; v is only a scratch variable here.
  n = ScanDecimal(b, i, &v);
  if (!n) return false;
  i += size_t(n);
  while (i < b.size() && b[i] == ' ') ++i;
  if (i >= b.size()) return false;
  // Whatever character stands here is accepted; only its presence and the comma behind it are
  // checked.
  ++i;  // X
  if (i >= b.size() || b[i] != ',') return false;
  ++i;
  // Anything but a quote here must start the rectangle. With the text used up, the quote test
  // further down rejects the tag.
  if (i < b.size() && b[i] != '\'') {
    for (int k = 0; k < 4; ++k) {
      n = ScanDecimal(b, i, &v);
      if (!n) return false;
      t->rect[k] = int32_t(v);
      i += size_t(n);
      if (i >= b.size() || b[i] != ',') return false;
      ++i;
    }
    t->hasRect = 1;
  }
  if (i >= b.size() || b[i] != '\'') return false;
  ++i;
  std::string name;
  while (i < b.size() && b[i] != '\'' && b[i] != ' ' && b[i] != '\t' && name.size() < 255) name += b[i++];
  // The name may end at a quote, a blank, the end of the body or 255 characters, so the closing
  // quote is optional; an empty name fails.
  if (name.empty()) return false;
  t->name = name;
  return true;
}

}  // namespace rich_text_markup_cpp

using namespace rich_text_markup_cpp;

// pos must be at the '<'. Returns the index behind the closing '>', or -1 if there is none. An
// unknown or malformed tag still returns that index but gets no kind, so callers step over it
// instead of showing it. Some fields may already be filled in that case, so test kind first.
int32_t ParseRichTag(const char16_t* text, int32_t length, int32_t pos, RichTagInfo* t) {
  *t = RichTagInfo{};
  int32_t end = pos + 1;
  while (end < length && text[end] != u'>') ++end;
  if (end >= length) return -1;
  // The body between '<' and '>' as bytes (non-ASCII characters never match).
  std::string b;
  // One byte per character keeps positions in b in step with positions in the text.
  for (int32_t i = pos + 1; i < end; ++i) b += text[i] < 128 ? char(text[i]) : '\x7F';
  const int32_t next = end + 1;
  if (b.empty()) return next;
  if (b == "<") return t->kind = RichTag::Less, next;
  if (b == "*") return t->kind = RichTag::ResetColour, next;
  // Two prefix characters and exactly eight hex digits make ten, which fits 32 bits. Other
  // ten-character bodies starting with 0x are skipped as unknown.
  if (b.size() == 10 && b[0] == '0' && b[1] == 'x') {
    bool hex = true;
    for (size_t i = 2; i < 10; ++i) hex = hex && isxdigit(static_cast<unsigned char>(b[i]));
    if (hex) {
      t->kind = RichTag::Colour;
      t->a = int64_t(strtoul(b.c_str() + 2, nullptr, 16));
    }
    return next;
  }
  const char letter = TagLower(b[0]);
  int64_t v = 0;
  switch (letter) {
    case 'r':
    case 'g':
    case 'b':
      // Must come before the number scan, because the letter b also starts the blue component.
      if (letter == 'b' && b.size() == 2 && TagLower(b[1]) == 'r') return t->kind = RichTag::Break, next;
      // Text behind the number is ignored here, and ScanInt's bases apply: "r0x80" is red 128,
      // "r010" is red 8. Values outside 0 to 255 leave the tag without a kind.
      if (ScanInt(b, 1, &v) && v >= 0 && v <= 255) {
        t->kind = letter == 'r' ? RichTag::Red : letter == 'g' ? RichTag::Green : RichTag::Blue;
        t->a = v;
      }
      return next;
    case 'f':
      // Tested before the number, so "f-5" is a reset and not font -5.
      if (b.size() >= 2 && b[1] == '-') return t->kind = RichTag::FontReset, next;
      // The number must reach the end of the body: n counts its characters and the 1 stands for
      // the letter f.
      if (int32_t n = ScanInt(b, 1, &v); n && size_t(n) + 1 == b.size()) {
        t->kind = RichTag::Font;
        t->a = v;
      }
      return next;
    case 'a': {
      // The second letter is matched in lower case only; other bodies go on to the character code
      // below.
      if (b.size() >= 2 && (b[1] == 'c' || b[1] == 'w')) {
        int32_t n = ScanInt(b, 2, &v);
        if (!n) return next;
        size_t i = 2 + size_t(n);
        t->letter = b[1];
        // Keeps the low 16 bits, so -1 becomes 65535.
        t->a = v & 0xFFFF;
        if (i == b.size()) return t->kind = RichTag::Reveal, next;
        if (b[i] != ',' || i + 1 >= b.size() || b[i + 1] != '\'') return next;
        // Unlike the picture name, this one needs its closing quote. It may be empty and may hold
        // blanks, and text behind the quote is ignored.
        const size_t close = b.find('\'', i + 2);
        if (close == std::string::npos || close - (i + 2) > 255) return next;
        t->name = b.substr(i + 2, close - (i + 2));
        return t->kind = RichTag::Reveal, next;
      }
      if (int32_t n = ScanInt(b, 1, &v); n && size_t(n) + 1 == b.size() && v >= 1 && v <= 65535) {
        t->kind = RichTag::Char;
        t->a = v;
      }
      return next;
    }
    case 'l': {
      if (b.size() == 1) return t->kind = RichTag::BlinkOff, next;
      int64_t p = 0, q = 0, r = 0;
      int32_t n = ScanInt(b, 1, &p);
      if (!n || p < 1 || p > 65535) return next;
      size_t i = 1 + size_t(n);
      t->kind = RichTag::Blink;
      // a is the period, b defaults to half of it and c to 0: "l10" gives 10, 5 and 0.
      t->a = p;
      t->b = p / 2;
      t->c = 0;
      if (i < b.size() && b[i] == ',') {
        n = ScanInt(b, i + 1, &q);
        if (!n || q < 0 || q > p) return t->kind = RichTag::None, next;
        // The remainder turns a second number equal to the period into 0; larger or negative ones
        // were refused just above.
        t->b = q % p;
        i += 1 + size_t(n);
        if (i < b.size() && b[i] == ',') {
          n = ScanInt(b, i + 1, &r);
          if (!n) return t->kind = RichTag::None, next;
          // The third number is doubled and brought into the range 0 to 2p-1. For "l10,4,-3" the
          // remainder of -6 by 20 is -6, and adding 20 gives 14.
          t->c = (2 * r) % (2 * p);
          if (t->c < 0) t->c += 2 * p;
        }
      }
      return next;
    }
    case 'i':
      if (ParsePicture(b, t)) t->kind = RichTag::Picture;
      return next;
    case 't': {
      // The bare signs must be caught before ScanInt, which finds no number in them and would drop
      // the tag.
      if (b.size() == 2 && b[1] == '+') return t->kind = RichTag::TabNext, next;
      if (b.size() == 2 && b[1] == '-') return t->kind = RichTag::TabPrev, next;
      int32_t n = ScanInt(b, 1, &v);
      if (!n) return next;
      size_t i = 1 + size_t(n);
      t->a = v;
      if (i == b.size()) return t->kind = RichTag::TabGo, next;
      if (b[i] == '\'') return next;
      int64_t p = 0;
      // Scanning starts one character further on, so whatever separates the two numbers is skipped
      // without a check. "t1,200%r" gives a 1, b 200, percent set, letter r and c 1.
      n = ScanInt(b, i + 1, &p);
      if (!n) return next;
      i += 1 + size_t(n);
      t->b = p;
      if (i < b.size() && b[i] == '%') {
        t->percent = 1;
        ++i;
        while (i < b.size() && b[i] == '%') ++i;  // "%%" of printf-built texts
      }
      t->letter = 'l';
      if (i < b.size()) {
        // An unknown letter falls back to l, yet c still becomes 1; c stays 0 only when nothing
        // follows the number or percent sign.
        t->letter = (b[i] == 'l' || b[i] == 'r' || b[i] == 'c') ? b[i] : 'l';
        t->c = 1;  // a letter was given
      }
      t->kind = RichTag::TabDefine;
      return next;
    }
    case 'p': {
      if (b == "p/" || b == "P/") return t->kind = RichTag::ParagraphClose, next;
      // Guarantees that i = 2 is at most the body's length; std::string::compare throws when its
      // start lies beyond the end.
      if (b.size() < 2) return next;
      const char a = b[1];
      if (a != 'l' && a != 'r' && a != 'c' && a != 'a' && a != 'e') return next;
      int64_t f = 0, r = 0, in = 0;
      size_t i = 2;
      // Matches key at i, reads the number behind it and moves i past both. Key and number must
      // adjoin i, so the three fields have a fixed order: "pl,f=0,r=10,i=5" gives a 0, b 10 and c
      // 5.
      auto field = [&](const char* key, int64_t* out) {
        if (b.compare(i, strlen(key), key) != 0) return false;
        i += strlen(key);
        int32_t n = ScanInt(b, i, out);
        if (!n) return false;
        i += size_t(n);
        return true;
      };
      if (!field(",f=", &f) || !field(",r=", &r) || !field(",i=", &in)) return next;
      t->kind = RichTag::ParagraphOpen;
      t->letter = a;
      t->a = f;
      t->b = r;
      t->c = in;
      return next;
    }
    case 'e':
      if (b.size() == 2 && TagLower(b[1]) == 'l') t->kind = RichTag::EmptyLine;
      return next;
    case 's':
      if (b == "sh" || b == "Sh") t->kind = RichTag::ParagraphIndent;
      return next;
    default:
      return next;
  }
}

// Measures one line and returns its width with side padding. *fontIo is the starting font on entry
// and the font in force at the end on return; without a font, all results are 0. In caret mode
// tags, tabs and '&' count as ordinary characters, so indexes match the raw text.
int32_t MeasureRichTextLine(const char16_t* s, int32_t n, int32_t flags, CInterfaceFont** fontIo, int32_t* height,
                            int32_t* ascent, CaretQuery* caret) {
  CInterfaceFont* font = fontIo ? *fontIo : nullptr;
  if (!font) {
    if (height) *height = 0;
    if (ascent) *ascent = 0;
    return 0;
  }
  const bool caretMode = (flags & TEXT_CARET) != 0;
  const bool markup = (flags & TEXT_MARKUP) && !caretMode;
  const int32_t space = font->Advance(32);
  // Half a space of padding goes in front. Height and ascent start from the first font and only
  // grow, so a switch to a smaller font does not shrink the line.
  int32_t w = space / 2, h = font->LineHeight(), a = std::min(255, font->Ascent());
  for (int32_t i = 0; i < n; ++i) {
    if (caret && i == caret->index) caret->left = w;
    char16_t c = s[i];
    int32_t adv = 0;
    if (markup && c == u'<') {
      RichTagInfo t;
      const int32_t next = ParseRichTag(s, n, i, &t);
      // A '<' without a closing '>' ends the measuring; the rest of the line adds no width.
      if (next < 0) break;
      i = next - 1;
      if (t.kind == RichTag::Less) {
        adv = font->Advance(u'<');
      } else if (t.kind == RichTag::Char && t.a <= 255) {
        adv = font->Advance(uint32_t(t.a));
      } else if ((t.kind == RichTag::Font && t.a >= 0 && t.a <= 9) || t.kind == RichTag::FontReset) {
        // *fontIo is not written until the end of the function, so here it still holds the
        // starting font, which is what a reset returns to.
        CInterfaceFont* f = t.kind == RichTag::Font ? GetInterfaceFont(int32_t(t.a)) : (fontIo ? *fontIo : nullptr);
        if (f) {
          font = f;
          h = std::max(h, f->LineHeight());
          a = std::max(a, std::min(255, f->Ascent()));
        }
      }
    } else if (!caretMode && c == u'\t') {
      adv = 8 * font->Advance(32);
    } else if (!caretMode && c == 12) {
      const int32_t step = 8 * font->Advance(32);
      // Character 12 advances to the next multiple of eight spaces. With a step of 40, w = 41 gets
      // 39 more, while w = 40 is already on a stop and gets 0.
      if (step > 0) adv = step * ((w - 1) / step + 1) - w;
    } else if (!caretMode && c == u'&' && !(flags & TEXT_NO_MNEMONIC)) {
      if (i + 1 >= n) break;
      ++i;
      // The '&' itself has no width. The character behind it gets at least the width of an
      // underscore; "&&" measures as one '&', and a trailing '&' ends the loop.
      adv = std::max(font->Advance(s[i]), font->Advance(u'_'));
    } else {
      adv = font->Advance(c);
    }
    w += adv;
    if (caret && i == caret->index) caret->right = w + font->Advance(32);
  }
  // space comes from the starting font, even if tags changed the font since. A space 5 wide pads 2
  // + 2 normally and 2 + 5 in caret mode.
  w += caretMode ? space : space / 2;
  if (fontIo) *fontIo = font;
  if (height) *height = h;
  if (ascent) *ascent = a;
  return w;
}

// Appends the lines to *lines and returns the widest width. A line's count includes the newline,
// the blank it was broken at or, for the last line, one position past the end; a paragraph block
// counts just its own characters.
int32_t SplitRichTextLines(const char16_t* text, int32_t length, int32_t flags, CInterfaceFont* font,
                           int32_t maxWidth, std::vector<TextLine>* lines, int32_t* totalHeight) {
  int32_t widest = 0, total = 0;
  const bool markup = (flags & TEXT_MARKUP) && !(flags & TEXT_CARET);
  // f is a fresh copy for each call, so every line is measured from the base font and a font tag
  // does not carry into the next line.
  auto measure = [&](int32_t start, int32_t count, int32_t* h) {
    CInterfaceFont* f = font;
    return MeasureRichTextLine(text + start, count, flags, &f, h, nullptr, nullptr);
  };
  int32_t s = 0;
  // L runs up to length itself, so that the last line is closed by the same code. Text ending in a
  // newline therefore gets one more, empty line.
  for (int32_t L = 0; L <= length; ++L) {
    if (markup && L < length - 1 && text[L] == u'<' && (text[L + 1] == u'p' || text[L + 1] == u'P')) {
      RichTagInfo t;
      if (ParseRichTag(text, length, L, &t) >= 0 && t.kind == RichTag::ParagraphOpen) {
        int32_t close = -1;
        for (int32_t i = L; i < length - 3; ++i)
          if (text[i] == u'<' && (text[i + 1] == u'p' || text[i + 1] == u'P') && text[i + 2] == u'/' &&
              text[i + 3] == u'>') {
            close = i;
            break;
          }
        if (close >= 0) {
          int32_t h = 0;
          const int32_t w = measure(s, close + 4 - s, &h);
          // Everything from the line's start to the closing tag becomes one unwrapped entry,
          // newlines included. The 4 is the length of the closing tag. An opening tag without a
          // closing one is handled as ordinary text.
          lines->push_back(TextLine{w, s, close + 4 - s});
          total += h;
          widest = std::max(widest, w);
          s = close + 4;
          L = s - 1;
          continue;
        }
      }
    }
    const bool atEnd = L == length;
    if (!atEnd && (text[L] != u'\n' || (flags & TEXT_NO_LINEFEEDS))) continue;
    int32_t candidate = L - s;
    int32_t h = 0;
    int32_t w = measure(s, candidate, &h);
    int32_t b = candidate;
    if (w > maxWidth && (flags & TEXT_WORDWRAP)) {
      // lastFit is the last blank before which the text still fits, first the first blank at all.
      // If even the first word is too wide, the line breaks behind it and overflows; without a
      // blank it stays whole.
      int32_t lastFit = -1, first = -1;
      for (int32_t i = 0; i < candidate; ++i) {
        if (text[s + i] != u' ') continue;
        if (first < 0) first = i;
        // A leading blank is taken as the break at once, giving an empty line that uses up just
        // that blank.
        if (i == 0) {
          lastFit = 0;
          break;
        }
        int32_t ph = 0;
        if (measure(s, i, &ph) <= maxWidth) lastFit = i;
        else break;
      }
      if (lastFit >= 0) b = lastFit;
      else if (first >= 0) b = first;
      if (b != candidate) {
        w = measure(s, b, &h);
        lines->push_back(TextLine{w, s, b + 1});
        total += h;
        widest = std::max(widest, w);
        // Skips the blank and goes back to scan the remainder as a new line. At least one
        // character is used each time, so the loop ends. If "aa bb" fits but "aa bb cc" does not,
        // the entries are start 0, count 6 and start 6, count 3.
        s += b + 1;
        L = s - 1;
        continue;
      }
    }
    lines->push_back(TextLine{w, s, candidate + 1});
    total += h;
    widest = std::max(widest, w);
    s = L + 1;
    if (atEnd) break;
  }
  if (lines->empty()) lines->push_back(TextLine{0, 0, 1});
  // The shadow is added once to the whole block, not per line, and its sign does not matter.
  const int32_t sx = font ? std::abs(font->ShadowX()) : 0, sy = font ? std::abs(font->ShadowY()) : 0;
  if (totalHeight) *totalHeight = total + sy;
  return widest + sx;
}

int32_t MeasureRichText(const CWString& text, int32_t flags, CInterfaceFont* font, int32_t maxWidth,
                        int32_t* height, CaretQuery* caret) {
  if (maxWidth <= 0) flags &= ~TEXT_WORDWRAP;
  static std::vector<TextLine> lines;
  lines.clear();
  const int32_t w = SplitRichTextLines(text.c_str(), text.GetLength(), flags, font, maxWidth, &lines, height);
  if (caret && (flags & TEXT_CARET)) {
    int32_t found = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (caret->index >= lines[i].start && caret->index < lines[i].start + lines[i].count) found = int32_t(i);
    const TextLine& l = lines[size_t(found)];
    CaretQuery q{caret->index - l.start, 0, 0, 0};
    CInterfaceFont* f = font;
    // Takes the terminator off again and keeps the count inside the text.
    const int32_t count = std::min(l.count - 1, text.GetLength() - l.start);
    MeasureRichTextLine(text.c_str() + l.start, std::max(count, 0), flags, &f, nullptr, nullptr, &q);
    caret->left = q.left;
    caret->right = q.right;
    caret->line = found;
  }
  lines.clear();
  return w;
}

// Replaces *out with lines that can each be shown alone, colour tags repeated. A backslash
// followed by n in the text forces a break. Returns 1 on each path.
int32_t WrapRichTextToLines(const CWString& text, int32_t width, CInterfaceFont* font, int32_t hangingIndent,
                            std::vector<CWString>* out) {
  out->clear();
  const char16_t* s = text.c_str();
  const int32_t n = text.GetLength();
  // Halved before doubling, because the line measure halves with integers: a space of 5 is padded
  // by 4, not 5.
  const int32_t pad = font ? 2 * (font->Advance(32) / 2) : 0;
  // Width of the glyphs alone (the line measure adds half a space on each side).
  auto measure = [&](const std::u16string& t) {
    CInterfaceFont* f = font;
    return MeasureRichTextLine(t.data(), int32_t(t.size()), TEXT_MARKUP | TEXT_NO_LINEFEEDS, &f, nullptr, nullptr,
                               nullptr) -
           pad;
  };
  const std::u16string all(s, size_t(n));
  if (measure(all) <= width && all.find(u"\\n") == std::u16string::npos) {
    out->push_back(text);
    return 1;
  }
  const int32_t space = font ? std::max(1, font->Advance(32)) : 1;
  std::u16string indent, label;
  if (hangingIndent) {
    const size_t colon = all.find(u':');
    if (colon != std::u16string::npos && colon + 1 < all.size()) {
      label = all.substr(0, colon + 1 + (all[colon + 1] == u' ' ? 1 : 0));
      // The label reaches through the first colon and one blank behind it. A label 60 wide with a
      // space of 5 indents later lines by 12 blanks; an indent above 40% of the width is dropped.
      indent.assign(size_t(measure(label) / space), u' ');
      if (measure(indent) > int32_t(0.4 * width)) indent.clear();
    }
  }
  std::u16string line, lastColour;
  int32_t lineWidth = 0, lastSpace = -1;
  auto emit = [&](const std::u16string& l) {
    out->emplace_back(CWString(l.c_str(), int(l.size())));
  };
  auto startLine = [&]() {
    line = indent + lastColour;
    lineWidth = measure(line);
    // Blanks of the indent must not count as break points, or a long word would be split off
    // behind them again and again.
    lastSpace = -1;
  };
  auto colourOf = [&](const std::u16string& l) {
    CWString tag;
    if (FindLastColourTag(CWString(l.c_str(), int(l.size())), &tag)) return std::u16string(tag.c_str());
    return std::u16string();
  };
  lineWidth = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c == u'\\' && i + 1 < n && s[i + 1] == u'n') {
      // Two backslashes before the n mean a literal backslash and n: the one already in line
      // stays, the second is skipped and no break is made.
      if (!line.empty() && line.back() == u'\\') {
        line.back() = u'\\';
        line += u'n';
        ++i;
        continue;
      }
      lastColour = colourOf(line);
      emit(line);
      startLine();
      ++i;
      continue;
    }
    if (c == u'<') {
      if (i + 1 < n && s[i + 1] == u'<') {
        line += u"<<";
        lineWidth += font ? font->Advance(u'<') : 0;
        ++i;
        continue;
      }
      RichTagInfo t;
      const int32_t next = ParseRichTag(s, n, i, &t);
      // An unclosed tag takes the whole rest of the text with it. Tags are appended in one piece,
      // so blanks inside them never become break points.
      const int32_t end = next < 0 ? n : next;
      std::u16string tag(s + i, size_t(end - i));
      line += tag;
      CInterfaceFont* f = font;
      lineWidth += MeasureRichTextLine(tag.data(), int32_t(tag.size()), TEXT_MARKUP, &f, nullptr, nullptr, nullptr) - pad;
      i = end - 1;
      continue;
    }
    if (c == u' ') lastSpace = int32_t(line.size());
    line += c;
    lineWidth += font ? font->Advance(c) : 0;
    if (lineWidth > width && lastSpace >= 0) {
      std::u16string rest = line.substr(size_t(lastSpace) + 1);
      std::u16string head = line.substr(0, size_t(lastSpace));
      // head already starts with the colour tag carried over from the line before, so a colour
      // lasts over several lines without being set again.
      lastColour = colourOf(head);
      emit(head);
      startLine();
      // The part behind the blank moves to the new line; the blank itself is dropped.
      line += rest;
      lineWidth += measure(rest);
    }
  }
  if (!line.empty()) emit(line);
  return 1;
}
