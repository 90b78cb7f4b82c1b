/*
 * Compiles the text form into a ResourcePackDesc, one line at a time. SplitWords cuts a line into
 * words, and Parser passes them to the handler for the block it is in. Strings enter the pack at
 * once, while a dialog gathers in one DialogDesc and is encoded into the pack at its "end". The
 * first error stops the parse with its line number, and whatever earlier lines added to the pack
 * stays there.
 */
#include "platform/resources/resource_text.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/resources/dialog_template.h"

namespace resource_text_cpp {

struct NamedBits {
  const char* name;
  uint32_t value;
};

// Values repeat because the low bits mean different things to different window classes: BS_ICON,
// ES_AUTOVSCROLL and DS_SETFONT are all 0x40. Nothing checks that a name suits the item it is used
// on.
const NamedBits kStyles[] = {
    {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
    {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
    {"WS_HSCROLL", 0x00100000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"DS_ABSALIGN", 0x1},
    {"DS_SETFONT", 0x40}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800}, {"SS_LEFT", 0}, {"SS_CENTER", 1},
    {"SS_RIGHT", 2}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_CENTERIMAGE", 0x200}, {"BS_PUSHBUTTON", 0},
    {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3}, {"BS_RADIOBUTTON", 4}, {"BS_GROUPBOX", 7},
    {"BS_AUTORADIOBUTTON", 9}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40}, {"BS_PUSHLIKE", 0x1000},
    {"BS_NOTIFY", 0x4000}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_NOHIDESEL", 0x100},
    {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_NUMBER", 0x2000}, {"SBS_HORZ", 0}, {"SBS_VERT", 1},
    {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_NOINTEGRALHEIGHT", 0x400},
    {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"WS_EX_TRANSPARENT", 0x20},
};

const NamedBits kAtoms[] = {{"Button", 0x80},    {"Edit", 0x81},      {"Static", 0x82},
                            {"ListBox", 0x83},   {"ScrollBar", 0x84}, {"ComboBox", 0x85}};

// Splits a line into words; quoted words keep their quotes so that the
// caller can tell a name from a number. '#' outside quotes ends the line
// unless it starts a word followed by a digit (an ordinal).
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // getline removes only the line feed, so '\r' counts as space to keep CR LF files from leaving
    // it on the last word.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' && !(i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9')) break;
    std::string w;
    if (c == '"') {
      // Only the opening quote is stored, as the mark IsQuoted looks for; callers get the text
      // itself with substr(1). An empty quoted text therefore still counts as a word.
      w.push_back('"');
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character with it, so an escaped quote joins the text without
        // closing it, and a doubled backslash gives one.
        if (d == '\\' && i < line.size()) {
          const char e = line[i++];
          if (e == 'n') d = '\n';
          else if (e == 't') d = '\t';
          else d = e;
        }
        w.push_back(d);
      }
      if (!closed) return *error = "a quoted text without its closing quote", false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.push_back(line[i++]);
    }
    words->push_back(w);
  }
  return true;
}

bool IsQuoted(const std::string& w) { return !w.empty() && w[0] == '"'; }

// UTF-8 to UTF-16; an invalid sequence fails.
bool ToUtf16(const std::string& s, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) cp = b, extra = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, extra = 1;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, extra = 2;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, extra = 3;
    else return false;
    // After a lead byte the last continuation byte must still lie inside the string; for a
    // single-byte character this test is never true.
    if (i + size_t(extra) >= s.size() + (extra ? 0 : 1)) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t t = uint8_t(s[i + size_t(k)]);
      if ((t & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
      cp = cp << 6 | (t & 0x3F);
    }
    i += size_t(extra) + 1;
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, whose upper
      // part 0x3D and lower ten bits 0x200 give D83D DE00.
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
  }
  return true;
}

// Base 0 accepts hexadecimal and octal as well, so "0x10" is 16 and "010" is 8. Leftover
// characters fail through *end, and a number too big for strtoll is clamped to a limit outside the
// ranges used here. The empty word is refused first, because strtoll would otherwise yield 0 with
// nothing left over.
bool ParseNumber(const std::string& w, int64_t lo, int64_t hi, int64_t* v) {
  if (w.empty()) return false;
  char* end = nullptr;
  const long long n = std::strtoll(w.c_str(), &end, 0);
  if (*end || n < lo || n > hi) return false;
  *v = n;
  return true;
}

bool ParseInt16(const std::string& w, int16_t* v) {
  int64_t n;
  if (!ParseNumber(w, -32768, 32767, &n)) return false;
  *v = int16_t(n);
  return true;
}

// "#N" is an ordinal, a quoted word a name.
bool ParseNameOrId(const std::string& w, ResNameOrId* v) {
  int64_t n;
  if (w.size() > 1 && w[0] == '#' && ParseNumber(w.substr(1), 0, 0xFFFF, &n)) {
    v->ordinal = int32_t(n);
    v->name.clear();
    return true;
  }
  // An ordinal out of range, such as "#70000", also lands here and fails because it is not quoted.
  // An empty quoted text succeeds and leaves the field absent.
  v->ordinal = -1;
  return IsQuoted(w) && ToUtf16(w.substr(1), &v->name);
}

// An unquoted word that matches kAtoms exactly, case included, becomes an atom: Edit gives 0x81.
// The same word in quotes stays a name, and so does an unquoted word that is not in the table.
bool ParseClass(const std::string& w, ResNameOrId* v) {
  if (!IsQuoted(w))
    for (const NamedBits& a : kAtoms)
      if (w == a.name) {
        v->ordinal = int32_t(a.value);
        v->name.clear();
        return true;
      }
  if (!IsQuoted(w) && (w.empty() || w[0] != '#')) return ToUtf16(w, &v->name), v->ordinal = -1, true;
  return ParseNameOrId(w, v);
}

// Carries the state from line to line: block selects the handler, and dialogId and dialog matter
// only inside a dialog block. pack and error must be set before the first call.
struct Parser {
  ResourcePackDesc* pack = nullptr;
  std::string* error = nullptr;
  int line = 0;
  enum { kNone, kStrings, kDialog } block = kNone;
  uint32_t dialogId = 0;
  DialogDesc dialog;

  // why may refer to *error itself, as it does when SplitWords fails; the whole message is built
  // before it is assigned.
  bool Fail(const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  bool Word(const std::vector<std::string>& w) {
    if (block == kNone) return Outside(w);
    if (w[0] == "end") {
      // Nothing of the dialog reaches the pack before this point, so a dialog with a bad line is
      // never encoded.
      if (block == kDialog) EncodeDialogTemplate(dialog, &pack->dialogs[dialogId]);
      block = kNone;
      return true;
    }
    return block == kStrings ? StringLine(w) : DialogLine(w);
  }

  bool Outside(const std::vector<std::string>& w) {
    if (w[0] == "strings" && w.size() == 1) {
      block = kStrings;
      return true;
    }
    int64_t id;
    if (w[0] == "dialog" && (w.size() == 2 || (w.size() == 3 && w[2] == "extended")) &&
        ParseNumber(w[1], 0, 0xFFFF, &id)) {
      block = kDialog;
      dialogId = uint32_t(id);
      // Without this reset the fields and items of the previous dialog would carry over into the
      // new one.
      dialog = DialogDesc();
      dialog.extended = w.size() == 3;
      return true;
    }
    return Fail("expected \"strings\" or \"dialog ID [extended]\"");
  }

  bool StringLine(const std::vector<std::string>& w) {
    int64_t id;
    std::u16string text;
    if (w.size() != 2 || !ParseNumber(w[0], 0, 0xFFFFFFFF, &id) || !IsQuoted(w[1]) || !ToUtf16(w[1].substr(1), &text))
      return Fail("expected ID \"text\"");
    if (text.size() > kMaxResourceString) return Fail("string longer than 65535 units");
    pack->strings[uint32_t(id)] = text;
    return true;
  }

  bool DialogLine(const std::vector<std::string>& w) {
    const std::string& k = w[0];
    // Fail returns false, so "parse || Fail(...)" sets the message and passes the failure on in
    // one expression.
    if (k == "style" && w.size() == 2) return ParseResourceStyle(w[1], &dialog.style) || Fail("bad style");
    if (k == "exstyle" && w.size() == 2) return ParseResourceStyle(w[1], &dialog.exStyle) || Fail("bad exstyle");
    if (k == "helpid" && w.size() == 2) return ParseResourceStyle(w[1], &dialog.helpId) || Fail("bad help id");
    if (k == "rect" && w.size() == 5)
      return (ParseInt16(w[1], &dialog.x) && ParseInt16(w[2], &dialog.y) && ParseInt16(w[3], &dialog.cx) &&
              ParseInt16(w[4], &dialog.cy)) ||
             Fail("expected rect X Y CX CY");
    if (k == "title" && w.size() == 2 && IsQuoted(w[1]))
      return ToUtf16(w[1].substr(1), &dialog.title) || Fail("bad title");
    if (k == "menu" && w.size() == 2) return ParseNameOrId(w[1], &dialog.menu) || Fail("bad menu");
    if (k == "class" && w.size() == 2) return ParseNameOrId(w[1], &dialog.windowClass) || Fail("bad class");
    if (k == "font" && (w.size() == 3 || w.size() == 6)) {
      int64_t size, weight = 0, italic = 0, charset = 0;
      if (!ParseNumber(w[1], 0, 0xFFFF, &size) || !IsQuoted(w[2]) || !ToUtf16(w[2].substr(1), &dialog.face))
        return Fail("expected font SIZE \"face\" [WEIGHT ITALIC CHARSET]");
      if (w.size() == 6 && (!ParseNumber(w[3], 0, 0xFFFF, &weight) || !ParseNumber(w[4], 0, 255, &italic) ||
                            !ParseNumber(w[5], 0, 255, &charset)))
        return Fail("expected font SIZE \"face\" [WEIGHT ITALIC CHARSET]");
      dialog.style |= kDialogSetFont;
      dialog.pointSize = uint16_t(size);
      dialog.weight = uint16_t(weight);
      dialog.italic = uint8_t(italic);
      dialog.charset = uint8_t(charset);
      return true;
    }
    if (k == "item") return ItemLine(w);
    return Fail("unknown dialog line \"" + k + "\"");
  }

  // item CLASS ID TITLE X Y CX CY [style S] [exstyle S] [helpid N] [data HEX...]
  bool ItemLine(const std::vector<std::string>& w) {
    DialogItemDesc it;
    int64_t id;
    if (w.size() < 8 || !ParseClass(w[1], &it.windowClass) || !ParseNumber(w[2], -1, 0xFFFFFFFF, &id) ||
        !ParseNameOrId(w[3], &it.title) || !ParseInt16(w[4], &it.x) || !ParseInt16(w[5], &it.y) ||
        !ParseInt16(w[6], &it.cx) || !ParseInt16(w[7], &it.cy))
      return Fail("expected item CLASS ID TITLE X Y CX CY [style S] [exstyle S] [helpid N] [data HEX...]");
    // An id of -1 becomes 0xFFFFFFFF here, and the mask for the standard form then leaves 0xFFFF.
    it.id = uint32_t(id);
    if (!dialog.extended) it.id &= 0xFFFF;
    for (size_t i = 8; i < w.size(); i += 2) {
      // This applies to "data" as well, which therefore needs at least one byte after it.
      if (i + 1 >= w.size()) return Fail("\"" + w[i] + "\" without its value");
      if (w[i] == "style") {
        if (!ParseResourceStyle(w[i + 1], &it.style)) return Fail("bad item style");
      } else if (w[i] == "exstyle") {
        if (!ParseResourceStyle(w[i + 1], &it.exStyle)) return Fail("bad item exstyle");
      } else if (w[i] == "helpid") {
        if (!ParseResourceStyle(w[i + 1], &it.helpId)) return Fail("bad item help id");
      } else if (w[i] == "data") {
        // Takes all the remaining words, so "data" must be the last option. Bytes are hexadecimal
        // without a prefix: "1F" is 31, while "0x1F" would become "0x0x1F" and fail.
        for (++i; i < w.size(); ++i) {
          int64_t b;
          if (!ParseNumber("0x" + w[i], 0, 255, &b)) return Fail("bad data byte");
          it.creationData.push_back(uint8_t(b));
        }
        if (it.creationData.size() > 0xFFFF) return Fail("creation data longer than 65535 bytes");
        break;
      } else {
        return Fail("unknown item field \"" + w[i] + "\"");
      }
    }
    dialog.items.push_back(std::move(it));
    if (dialog.items.size() > 0xFFFF) return Fail("more than 65535 items");
    return true;
  }
};

}  // namespace resource_text_cpp

using namespace resource_text_cpp;

// Ors the parts together: "WS_CHILD|WS_VISIBLE|0x3" gives 0x50000003. An empty part, as between
// two bars, fails in ParseNumber, and *value is written only on success.
bool ParseResourceStyle(const std::string& text, uint32_t* value) {
  uint32_t v = 0;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    int64_t n;
    // A separate flag is needed because names such as SS_LEFT have the value 0 and leave v
    // unchanged.
    bool found = false;
    for (const NamedBits& s : kStyles)
      if (part == s.name) v |= s.value, found = true;
    if (!found) {
      if (!ParseNumber(part, 0, 0xFFFFFFFF, &n)) return false;
      v |= uint32_t(n);
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  *value = v;
  return true;
}

bool ParseResourceText(const std::string& text, ResourcePackDesc* pack, std::string* error) {
  Parser p;
  p.pack = pack;
  p.error = error;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    ++p.line;
    if (!SplitWords(line, &words, error)) return p.Fail(*error);
    // Blank and comment-only lines give no words and must be skipped here, since Word reads w[0]
    // unchecked.
    if (!words.empty() && !p.Word(words)) return false;
  }
  if (p.block != Parser::kNone) return p.Fail("block without \"end\"");
  return true;
}
