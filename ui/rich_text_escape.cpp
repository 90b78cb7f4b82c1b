#include "ui/rich_text_escape.h"

CWString EscapeRichText(const CWString& text) {
  CWString out;
  const char16_t* s = text.c_str();
  const int32_t n = text.GetLength();
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] != u'<') continue;
    out.Append(s + start, i - start);
    out.Append(u"<<>", 3);
    start = i + 1;
  }
  out.Append(s + start, n - start);
  return out;
}
