/*
 * Rewrites plain text so that it can sit inside marked-up text. One path doubles '<' into the
 * markup's literal form. The other walks the text once, swapping in table replacements as they
 * stand and, on request, escaping the remaining '<'. The table is parsed from a translated text
 * and kept in a function static.
 */
#include "ui/rich_text_escape.h"

#include "engine/Misc/language.h"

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

SmileyTable ParseSmileyTable(const std::u16string& text) {
  SmileyTable table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t lt = line.find(u'<');
    // An empty smiley would match everywhere: such lines are left out.
    if (lt == std::u16string::npos || lt == 0) continue;
    // The replacement keeps its '<': ":)<x>" splits into ":)" and "<x>".
    std::u16string replacement = line.substr(lt);
    while (!replacement.empty() && replacement.back() == u'\r') replacement.pop_back();
    table.smileys.push_back(line.substr(0, lt));
    table.replacements.push_back(replacement);
  }
  return table;
}

std::u16string ReplaceSmileys(const SmileyTable& table, const std::u16string& text, bool escape) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (size_t k = 0; k < table.smileys.size(); ++k) {
      const std::u16string& s = table.smileys[k];
      // compare() clips at the text's end, so a smiley longer than the rest does not match.
      if (text.compare(i, s.size(), s) == 0) {
        out += table.replacements[k];
        i += s.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (escape && text[i] == u'<') out += u"<<>";
    else out.push_back(text[i]);
    ++i;
  }
  return out;
}

const SmileyTable& ChatSmileys() {
  static SmileyTable table;
  static bool read = false;
  // While the translation is missing, read stays false and the next call tries again.
  if (!read && HasTranslation("translateChatSmiles")) {
    CWString text;
    Translate(text, "translateChatSmiles");
    table = ParseSmileyTable(std::u16string(text.c_str()));
    read = true;
  }
  return table;
}
