// lan: writes a language file (".lan") from UTF-8 text.
//
//   lan [--kind 3|257|514] <in.txt> <out.lan>
//
// Input lines: "key=text" adds an entry, "@key=target" an alias, lines
// starting with "#" and empty lines are skipped. In texts, a backslash
// followed by n, t or r stands for a line feed, a tab or a carriage return,
// and followed by any other character for that character.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/language.h"
#include "tools/tool_cli.h"

namespace {

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  // The loop header has no increment because the index moves by whole sequences, 1 + extra bytes,
  // at the bottom.
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    int extra;
    // The lead byte gives the number of bytes that follow, and the mask keeps its payload bits. A
    // stray continuation byte such as 0x80, or a byte from 0xF8 up, matches no pattern and fails
    // the whole text.
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else return false;
    // A sequence cut off by the end of the text is refused here, before the loop below could read
    // past it.
    if (i + static_cast<size_t>(extra) >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(in[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    i += 1 + extra;
    // Values above 0xFFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper bits
    // 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is copied as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      // The increment consumes the escaped character, so two backslashes and an n give one
      // backslash and the letter n, not a line feed.
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string TrimSpaces(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  // Blank text has no first character to start from, and substr would throw on npos.
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Keys are 8-bit text in the program's code page.
bool KeyFromUtf8(const std::string& text, CString* out) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) return false;
  *out = CWString(wide.c_str(), static_cast<int>(wide.size())).ToNarrow();
  return true;
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: lan [--kind 3|257|514] <in.txt> <out.lan>\n"
               "  kind 3 is plain (default); 257 and 514 are scrambled.\n"
               "  Lines: key=text, @key=target (alias), # comment. Escapes in texts: \\n \\t \\\\\n"
               "Reports go to stderr; --log also keeps the debug log (<computer>.debug.log)\n"
               "in the current folder.\n");
  // Help that was asked for is a success, while the same text on stderr reports misuse with exit
  // code 2.
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("lan", &argc, argv);
  int arg = 1;
  uint32_t kind = LANGUAGE_KIND_PLAIN;
  if (arg < argc && (!std::strcmp(argv[arg], "--help") || !std::strcmp(argv[arg], "-h"))) return Usage(stdout);
  if (arg + 1 < argc && !std::strcmp(argv[arg], "--kind")) {
    // A word that is not a number reads as 0, which the test below turns away like any other
    // unknown kind.
    kind = static_cast<uint32_t>(std::strtoul(argv[arg + 1], nullptr, 10));
    if (kind != LANGUAGE_KIND_PLAIN && kind != LANGUAGE_KIND_SCRAMBLED && kind != LANGUAGE_KIND_SCRAMBLED_2)
      return Usage(stderr);
    arg += 2;
  }
  if (argc - arg != 2) return Usage(stderr);

  if (!toolcli::CheckInput(argv[arg], toolcli::kInputMayBeEmpty)) return 1;
  FILE* in = std::fopen(argv[arg], "rb");
  if (!in) {
    std::fprintf(stderr, "lan: cannot open %s\n", argv[arg]);
    return 1;
  }
  std::vector<LanguageEntry> entries;
  std::vector<LanguageAlias> aliases;
  char buffer[65536];
  int lineNumber = 0;
  bool ok = true;
  while (std::fgets(buffer, sizeof(buffer), in)) {
    ++lineNumber;
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A byte order mark can stand only at the start of the file. Left in place it would become
    // part of the first key or hide the hash mark of a comment.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (TrimSpaces(line).empty() || TrimSpaces(line)[0] == '#') continue;
    // The first equals sign splits the line, so a text may hold more of them: "a=b=c" is key "a"
    // with text "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "lan: %s:%d: expected key=text\n", argv[arg], lineNumber);
      // Reading goes on after a bad line so that one run reports the later ones too; the flag
      // stops the program before any output.
      ok = false;
      continue;
    }
    // Blanks around the key are dropped but those of the text are kept: "a = b" gives key "a" and
    // text " b".
    const std::string key = TrimSpaces(line.substr(0, eq));
    const std::string value = line.substr(eq + 1);
    const bool alias = !key.empty() && key[0] == '@';
    CString narrowKey, target;
    std::u16string wide;
    // Both sides of an alias are keys, so both are trimmed and go through the key conversion;
    // escapes are resolved in texts alone.
    if (!KeyFromUtf8(alias ? TrimSpaces(key.substr(1)) : key, &narrowKey) ||
        (alias ? !KeyFromUtf8(TrimSpaces(value), &target) : !Utf8ToUtf16(Unescape(value), &wide))) {
      std::fprintf(stderr, "lan: %s:%d: text is not UTF-8\n", argv[arg], lineNumber);
      ok = false;
      continue;
    }
    if (alias) aliases.push_back({narrowKey, target});
    else entries.push_back({narrowKey, CWString(wide.c_str(), static_cast<int>(wide.size()))});
  }
  std::fclose(in);
  // The output is opened after this point, so bad input leaves an existing file untouched.
  if (!ok) return 1;

  const std::vector<uint8_t> bytes = BuildLanguageFile(kind, entries, aliases);
  FILE* out = std::fopen(argv[arg + 1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::fprintf(stderr, "lan: cannot write %s\n", argv[arg + 1]);
    if (out) std::fclose(out);
    return 1;
  }
  // Closing flushes what is still buffered, so a failure here counts as a failed write.
  return std::fclose(out) == 0 ? 0 : 1;
}
