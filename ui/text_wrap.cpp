/*
 * Breaks a text into lines that fit a width, using measuring callbacks installed beforehand. The
 * text is split at spaces, and each word goes to a helper that adds it to the current line or
 * starts a new one while tracking width and line count. The result replaces the request's text,
 * and the line count is returned. Until the callbacks are set, every width measures 0.
 */
#include "ui/text_wrap.h"

#include <vector>

namespace text_wrap_cpp {

TextWrapMeasure g_measure;

CWString Slice(const char16_t* s, int32_t from, int32_t to) {
  CWString out;
  if (to > from) out.Append(s + from, to - from);
  return out;
}

struct Wrapper {
  Wrapper(const WrapTextRequest& r, uint32_t f) : request(r), flags(f) {}
  // Held by reference, so the request must outlive the wrapper.
  const WrapTextRequest& request;
  uint32_t flags;
  int32_t space = 0;
  CWString out;
  int32_t lineWidth = 0, lines = 1;

  int32_t Measure(const CWString& text) const {
    return g_measure.measure ? g_measure.measure(text, request.font, flags) : 0;
  }
  // A negative maxLines means no limit. Once the limit is reached, Place keeps adding words to the
  // last line, past the width if need be.
  bool LineFull() const { return request.maxLines >= 0 && lines >= request.maxLines; }

  // Puts a piece on the current line after a space, or on a new line.
  void Place(const CWString& word) {
    const int32_t w = Measure(word);
    const bool lineEmpty = lineWidth == 0;
    // With width 100, 60 already used and a space of 5, a word of 35 just fits and one of 40
    // starts a new line.
    if (request.width >= lineWidth + w + (lineEmpty ? 0 : space) || LineFull()) {
      if (!lineEmpty) {
        out.Append(u" ", 1);
        lineWidth += space;
      }
      out.Append(word.c_str(), word.GetLength());
      lineWidth += w;
    } else {
      // No break goes before the very first word, even if it is too wide; words are not split.
      if (!out.IsEmpty()) {
        ++lines;
        out.Append(u"\n", 1);
      }
      out.Append(word.c_str(), word.GetLength());
      lineWidth = w;
    }
  }
};

}  // namespace text_wrap_cpp

using namespace text_wrap_cpp;

void SetTextWrapMeasure(const TextWrapMeasure& measure) { g_measure = measure; }

int32_t WrapTextToWidth(const WrapTextRequest& request) {
  if (!request.text) return 0;
  Wrapper wrap(request, request.useLayoutFlag ? kWrapLayoutFlag : 0u);
  if (wrap.Measure(*request.text) <= request.width) return 1;

  CWString rest = *request.text;
  rest.TrimLeft();
  rest.TrimRight();
  std::vector<CWString> words;
  while (!rest.IsEmpty()) {
    const char16_t* s = rest.c_str();
    int32_t n = rest.GetLength(), space = 0;
    while (space < n && s[space] != u' ') ++space;
    if (space >= n) {
      words.push_back(rest);
      break;
    }
    words.push_back(Slice(s, 0, space));
    CWString after = Slice(s, space + 1, n);
    // Dropping the leading spaces turns a run of them into a single separator: "a   b" gives "a"
    // and "b".
    after.TrimLeft();
    rest = after;
  }

  wrap.space = g_measure.spaceWidth ? g_measure.spaceWidth(request.font) : 0;
  for (const CWString& word : words) {
    const char16_t* s = word.c_str();
    int32_t n = word.GetLength(), brk = 0;
    while (brk < n && s[brk] != u'\n') ++brk;
    if (brk >= n) {
      wrap.Place(word);
      continue;
    }
    // Only the first break of a word starts a counted line.
    wrap.Place(Slice(s, 0, brk));
    CWString tail = Slice(s, brk + 1, n);
    ++wrap.lines;
    wrap.out.Append(u"\n", 1);
    wrap.out.Append(tail.c_str(), tail.GetLength());
    // Restarts the width from the text after the break, so the next word is fitted behind it.
    wrap.lineWidth = wrap.Measure(tail);
  }
  *request.text = wrap.out;
  return wrap.lines;
}
