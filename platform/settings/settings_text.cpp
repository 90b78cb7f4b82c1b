/*
 * Turns a settings tree into text and back, and holds the name, path and node operations that both
 * directions use. Reading cuts the text into lines, makes each key heading into a chain of nodes
 * below the root, and puts the values that follow into the last node of that chain. Writing walks
 * the tree depth first and picks for each value a form that reads back to the same type and bytes.
 * Names compare without regard to ASCII case, so adding a child under a different case finds the
 * existing one.
 */
#include "platform/settings/settings_text.h"

#include <cstdio>

#include "platform/settings/settings.h"

namespace {

// Folds only A to Z, whatever the locale; bytes above 0x7f have to match exactly.
char SettingsLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int SettingsHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A raw newline must not reach the file, because the parser cuts lines before it undoes escapes.
// Byte 0x0a therefore goes out as \x0a, although the reader also accepts \n.
void SettingsAppendEscaped(std::string* out, const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  out->push_back('"');
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b == '\\' || b == '"') {
      out->push_back('\\');
      out->push_back(char(b));
    } else if (b < 0x20 || b > 0x7e) {
      out->append("\\x");
      out->push_back(digits[b >> 4]);
      out->push_back(digits[b & 15]);
    } else {
      out->push_back(char(b));
    }
  }
  out->push_back('"');
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote. False for an unterminated text or an unknown escape.
bool SettingsReadQuoted(const std::string& line, size_t* pos, std::string* out) {
  size_t i = *pos + 1;
  out->clear();
  while (i < line.size()) {
    char c = line[i++];
    if (c == '"') {
      *pos = i;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (i >= line.size()) return false;
    char e = line[i++];
    switch (e) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'x': {
        // Exactly two digits are taken, so \x412 gives the byte 0x41 followed by the character 2.
        if (i + 2 > line.size()) return false;
        int hi = SettingsHexDigit(line[i]), lo = SettingsHexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(char(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// "01,02,ff" (possibly empty) into bytes.
bool SettingsReadHexList(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.empty()) return true;
  size_t i = 0;
  for (;;) {
    // Each turn needs a full pair. "01," fails here on the second turn, since nothing follows the
    // comma.
    if (i + 2 > text.size()) return false;
    int hi = SettingsHexDigit(text[i]), lo = SettingsHexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(uint8_t(hi * 16 + lo));
    i += 2;
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// Parses the data part of a value line ("..." / dword:... / hex:... / hex(N):...).
const char* SettingsReadData(const std::string& text, SettingsValue* value) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string s;
    if (!SettingsReadQuoted(text, &pos, &s)) return "unterminated or badly escaped text";
    // A closing quote in the middle means an inner quote was not escaped or something trails the
    // text; the value is refused rather than cut short.
    if (pos != text.size()) return "characters after the text";
    value->type = SETTINGS_TYPE_SZ;
    value->data.assign(s.begin(), s.end());
    // The file leaves out the final zero, so "ab" becomes the three bytes 61 62 00.
    value->data.push_back(0);
    return nullptr;
  }
  if (text.compare(0, 6, "dword:") == 0) {
    // The prefix takes 6 characters and the digits 8, so shorter numbers must be padded with
    // zeros.
    if (text.size() != 14) return "a dword needs 8 hex digits";
    uint32_t v = 0;
    for (size_t i = 6; i < 14; ++i) {
      int d = SettingsHexDigit(text[i]);
      if (d < 0) return "bad hex digit in dword";
      v = v * 16 + uint32_t(d);
    }
    value->type = SETTINGS_TYPE_DWORD;
    // Stored lowest byte first on any host: dword:00000032 becomes 32 00 00 00. The writer puts
    // the number together in the same order.
    value->data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return nullptr;
  }
  size_t listStart;
  uint32_t type = SETTINGS_TYPE_BINARY;
  if (text.compare(0, 4, "hex:") == 0) {
    listStart = 4;
  } else if (text.compare(0, 4, "hex(") == 0) {
    size_t close = text.find("):", 4);
    // The digits start at index 4, so a closing position of at most 12 leaves room for 1 to 8 of
    // them, which always fit the 32-bit type.
    if (close == std::string::npos || close == 4 || close > 12) return "bad hex type";
    type = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = SettingsHexDigit(text[i]);
      if (d < 0) return "bad hex type";
      type = type * 16 + uint32_t(d);
    }
    listStart = close + 2;
  } else {
    return "unknown value form";
  }
  // An empty list is valid and gives a value with no bytes, which is also how the writer puts out
  // such a value.
  if (!SettingsReadHexList(text.substr(listStart), &value->data)) return "bad byte list";
  value->type = type;
  return nullptr;
}

// The root is passed with an empty path and gets no heading. A key without values still gets its
// heading, so it survives the next read.
void SettingsFormatNode(const SettingsNode& node, const std::string& path, std::string* out) {
  if (!path.empty()) {
    out->append("[").append(path).append("]\n");
    for (const SettingsValue& v : node.values) {
      SettingsAppendEscaped(out, reinterpret_cast<const uint8_t*>(v.name.data()), v.name.size());
      out->push_back('=');
      // Only data that ends in a zero can use the quoted form, because the reader puts that zero
      // back. Otherwise the value falls through to hex(N), which keeps its bytes exactly; a dword
      // that is not 4 bytes long does the same.
      if (v.type == SETTINGS_TYPE_SZ && !v.data.empty() && v.data.back() == 0) {
        SettingsAppendEscaped(out, v.data.data(), v.data.size() - 1);
      } else if (v.type == SETTINGS_TYPE_DWORD && v.data.size() == 4) {
        char buf[16];
        // The top byte is widened before the shift, since shifting 0x80 or more by 24 would
        // overflow a signed int.
        uint32_t w = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
        snprintf(buf, sizeof buf, "dword:%08x", w);
        out->append(buf);
      } else {
        char buf[24];
        if (v.type == SETTINGS_TYPE_BINARY)
          out->append("hex:");
        else {
          snprintf(buf, sizeof buf, "hex(%x):", v.type);
          out->append(buf);
        }
        for (size_t i = 0; i < v.data.size(); ++i) {
          snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
          out->append(buf);
        }
      }
      out->push_back('\n');
    }
    out->push_back('\n');
  }
  for (const auto& child : node.children)
    SettingsFormatNode(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

}  // namespace

bool SettingsNamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (SettingsLower(a[i]) != SettingsLower(b[i])) return false;
  return true;
}

SettingsNode* SettingsNode::FindChild(const std::string& childName) const {
  for (const auto& c : children)
    if (SettingsNamesEqual(c->name, childName)) return c.get();
  return nullptr;
}

SettingsNode* SettingsNode::AddChild(const std::string& childName) {
  // An existing child is returned with its first spelling kept, so repeated headings in a file
  // merge into one node. Children are held by pointer, so a node's address stays valid while its
  // siblings are added.
  if (SettingsNode* found = FindChild(childName)) return found;
  children.push_back(std::make_unique<SettingsNode>());
  children.back()->name = childName;
  return children.back().get();
}

// The pointer leads into the values vector and is good only until a value is added or removed.
SettingsValue* SettingsNode::FindValue(const std::string& valueName) {
  for (SettingsValue& v : values)
    if (SettingsNamesEqual(v.name, valueName)) return &v;
  return nullptr;
}

bool SettingsPathFits(const std::vector<std::string>& pieces) {
  if (pieces.size() > kSettingsMaxDepth) return false;
  // Counts the separators between names: "ab" and "c" join to 4 bytes. The empty path is handled
  // apart because size() - 1 would wrap.
  size_t length = pieces.empty() ? 0 : pieces.size() - 1;
  for (const std::string& piece : pieces) length += piece.size();
  return length <= kSettingsMaxPathLength;
}

// A null path gives no pieces and succeeds, which names the starting key itself. After a failure
// the pieces found so far stay in the vector, and the parser looks at their number to choose its
// message.
bool SettingsSplitPath(const char* path, std::vector<std::string>* pieces) {
  pieces->clear();
  if (!path) return true;
  std::string piece;
  size_t length = 0;
  for (const char* p = path;; ++p) {
    // Separators count too, even those around empty pieces that are dropped later.
    if (*p && ++length > kSettingsMaxPathLength) return false;
    if (*p == '\\' || *p == 0) {
      if (!piece.empty()) {
        if (pieces->size() >= kSettingsMaxDepth) return false;
        pieces->push_back(piece);
      }
      piece.clear();
      if (*p == 0) return true;
    } else {
      // The cast keeps bytes above 0x7f from turning negative and passing for control characters.
      // Brackets are refused because they delimit the heading in the file.
      if (uint8_t(*p) < 0x20 || *p == '[' || *p == ']') return false;
      piece.push_back(*p);
    }
  }
}

// Adds to what root already holds, so a caller that wants only the file's content passes an empty
// node.
int SettingsParseText(const std::string& text, SettingsNode* root, const std::string& fileName,
                      void (*report)(const char* line)) {
  int damaged = 0;
  SettingsNode* section = nullptr;
  size_t start = 0;
  int lineNumber = 0;
  auto complain = [&](const char* reason) {
    ++damaged;
    char buf[600];
    // The file name is cut at 400 characters to leave room for the line number and reason.
    snprintf(buf, sizeof buf, "%.400s:%d: %s\n", fileName.c_str(), lineNumber, reason);
    if (report) report(buf);
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Cleared before the heading is checked, so values below a damaged heading are reported as
      // well instead of landing in the key before it.
      section = nullptr;
      std::vector<std::string> pieces;
      if (line.back() != ']' || line.size() < 3) {
        complain("unterminated key name");
      } else if (line.find(']') != line.size() - 1) {
        complain("bad key name");
      } else if (!SettingsSplitPath(line.substr(1, line.size() - 2).c_str(), &pieces)) {
        complain(pieces.size() >= kSettingsMaxDepth || line.size() > kSettingsMaxPathLength
                     ? "key path too deep or too long"
                     : "bad key name");
      } else if (pieces.empty()) {
        complain("bad key name");
      } else {
        section = root;
        for (const std::string& piece : pieces) section = section->AddChild(piece);
      }
      continue;
    }
    if (line[0] != '"') {
      complain("not a key or a value");
      continue;
    }
    if (!section) {
      complain("value outside a valid key");
      continue;
    }
    SettingsValue value;
    size_t pos = 0;
    if (!SettingsReadQuoted(line, &pos, &value.name)) {
      complain("unterminated or badly escaped name");
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') {
      complain("missing '=' after the name");
      continue;
    }
    if (const char* why = SettingsReadData(line.substr(pos + 1), &value)) {
      complain(why);
      continue;
    }
    // When a name occurs twice in a key, the later data wins but the first place and spelling
    // stay.
    if (SettingsValue* old = section->FindValue(value.name)) {
      old->type = value.type;
      old->data = std::move(value.data);
    } else {
      section->values.push_back(std::move(value));
    }
  }
  return damaged;
}

std::string SettingsFormatText(const SettingsNode& root) {
  // Starts with a semicolon, so the parser skips it as a comment.
  std::string out = "; Zendar4410 settings\n";
  SettingsFormatNode(root, std::string(), &out);
  return out;
}
