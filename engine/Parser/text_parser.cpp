/*
 * Reads and writes key lines of the form "name" "TYPE" <"value"> inside nested braces. The reader
 * loads the file, pairs the braces once and enters the root block; from then on blocks_[level_] is
 * the byte range that lookups work in. A typical getter goes from GetValue through FindKey to
 * ReadKeyAt and then converts the text. Scans are kept per block and resumed, and the damage they
 * met is reported again when a later lookup passes it. The writer streams straight to its file,
 * with level_ as indent; its constructor opens the root and its destructor closes it, so other
 * blocks must be closed before.
 */
#include "engine/Parser/text_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/Parser/parser_support.h"

namespace {

constexpr int kTextMaxName = 511;
constexpr int kTextMaxValue = 511;
// An ordinary INT key inside the block holds the block's id; the writer puts it first, and the
// reader finds it by name.
constexpr const char* kTokenIdKey = "__TokenID__";

bool IsLineBreak(uint8_t c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---------------------------------------------------------------- reader

ReadTextParser::ReadTextParser(const char* fileName)
    : TexParser(fileName, "ReadTextParser"), blocks_(TEXPARSER_MAX_LEVELS + 1, Span{0, 0}) {
  if (!ParserFileExists(fileName_) || !ParserLoadFile(fileName_, &data_)) {
    PARSER_REPORT("Cannot open [%s] for parsing !", fileName_);
    return;
  }
  hasFile_ = true;
  // The braces must be paired first, as EnterBlock finds the root through opens_ and closeOf_. If
  // there is no root, level_ stays 0 and the getters fail their level check.
  IndexBraces();
  if (!EnterBlock(-1)) PARSER_CHECK_FAILED();
}

// One pass pairs every brace: comments run from "//" to the end of the line
// and a backslash makes the next character ordinary.
void ReadTextParser::IndexBraces() {
  // A stack of indices into opens_, not file offsets. For "{a{b}c}" opens_ becomes 0, 2 and
  // closeOf_ 6, 4; a brace that is not closed keeps -1. opens_ is ascending, which NextBlock
  // needs.
  std::vector<size_t> open;
  const int64_t size = static_cast<int64_t>(data_.size());
  for (int64_t i = 0; i < size; ++i) {
    const uint8_t c = data_[i];
    if (c == '/' && i + 1 < size && data_[i + 1] == '/') {
      while (i + 1 < size && !IsLineBreak(data_[i + 1])) ++i;
    } else if (c == '\\') {
      ++i;
    } else if (c == '{') {
      open.push_back(opens_.size());
      opens_.push_back(i);
      closeOf_.push_back(-1);
    } else if (c == '}' && !open.empty()) {
      closeOf_[open.back()] = i;
      open.pop_back();
    }
  }
}

// Returns an index into opens_ and closeOf_, not a file offset, for the first opening brace in
// [from, limit).
int64_t ReadTextParser::NextBlock(int64_t from, int64_t limit) const {
  const auto it = std::lower_bound(opens_.begin(), opens_.end(), from);
  if (it == opens_.end() || *it >= limit) return -1;
  return it - opens_.begin();
}

// While sink_ is set, failed checks are collected there instead of reported; FindChild uses this
// to store them with its scan.
void ReadTextParser::CheckFailed(int line) {
  if (sink_)
    sink_->push_back(line);
  else
    PARSER_REPORT_AT(line, nullptr);
}

void ReadTextParser::Replay(const std::vector<int>& met) {
  for (int line : met) CheckFailed(line);
}

// A key line is named by its first double-quoted text; the rest of the line
// is skipped, and so are comments and nested blocks. The scan goes only as
// far as the first line of the name asked for.
int64_t ReadTextParser::FindKey(const char* name, Span span, std::vector<int>* met) {
  // One scan state per block, keyed by the content's start. Names met so far are answered from
  // scan.first, and another name resumes at the cursor.
  KeyScan& scan = keys_[span.first];
  if (scan.cursor < 0) {
    scan.cursor = span.first;
    const int64_t child = NextBlock(span.first, span.close);
    // limit ends the current stretch of the block's own text. With content from 1 to 50 and a
    // child at 20 to 30, the stretches are 1 to 20 and 31 to 50.
    scan.limit = child >= 0 ? opens_[child] : span.close;
  }
  int64_t found = -1;
  const auto known = scan.first.find(name);
  if (known != scan.first.end()) found = known->second;
  while (found < 0 && !scan.done) {
    int64_t p = scan.cursor;
    const int64_t limit = scan.limit;
    if (p >= limit) {
      if (limit >= span.close) {
        scan.done = true;
        break;
      }
      const int64_t child = NextBlock(limit, span.close);  // opens at limit
      const int64_t close = closeOf_[child];
      if (close < 0 || close > span.close) {
        scan.damage.push_back({limit, __LINE__});  // "}" missing
        scan.done = true;
        break;
      }
      scan.cursor = close + 1;
      const int64_t next = NextBlock(scan.cursor, span.close);
      scan.limit = next >= 0 ? opens_[next] : span.close;
      continue;
    }
    const uint8_t c = data_[p];
    if (c == '"') {
      int64_t q = p + 1;
      while (q < limit && data_[q] != '"' && !IsLineBreak(data_[q])) ++q;
      if (q < limit && data_[q] == '"') {
        if (q == p + 1) {
          scan.damage.push_back({p, __LINE__});  // empty key name
        } else {
          std::string key(reinterpret_cast<const char*>(data_.data()) + p + 1, static_cast<size_t>(q - p - 1));
          const bool isFirst = scan.first.emplace(key, p).second;
          if (isFirst && key == name) found = p;
        }
      }
      // The skip below drops the rest of the line; otherwise the quoted type and value would be
      // taken for key names.
      p = q;
    } else if (!(c == '/' && p + 1 < limit && data_[p + 1] == '/')) {
      scan.cursor = p + 1;
      continue;
    }
    while (p < limit && !IsLineBreak(data_[p])) ++p;  // the rest of the line
    scan.cursor = p;
  }
  // The scan may have run further for another name, so damage counts only when it lies before the
  // key: for a key at 40, damage at 25 is passed on and damage at 60 is not.
  for (const Damage& d : scan.damage)
    if (found < 0 || d.pos < found) met->push_back(d.line);
  return found;
}

// The nested blocks of the range in order, each named by its own
// "__TokenID__"; the first block of an id wins.
bool ReadTextParser::FindChild(int32_t id, Span range, Span* child, std::vector<int>* met) {
  ChildScan& scan = children_[range.first];
  if (scan.cursor < 0) scan.cursor = range.first;
  int64_t foundAt = -1;
  Span result{0, 0};
  const auto known = scan.first.find(id);
  if (known != scan.first.end()) {
    foundAt = known->second.first;
    result = known->second.second;
  }
  while (foundAt < 0 && !scan.done) {
    const int64_t next = NextBlock(scan.cursor, range.close);
    if (next < 0) {
      scan.done = true;
      break;
    }
    const int64_t open = opens_[next], close = closeOf_[next];
    if (close < 0 || close > range.close) {
      scan.damage.push_back({open, __LINE__});  // "}" missing
      scan.done = true;
      break;
    }
    // Moving past the child before reading it keeps its own nested blocks from being taken for
    // siblings, and a child without an id is not tried again.
    scan.cursor = close + 1;
    const Span span{open + 1, close};
    std::vector<int> inner;
    const int64_t idKey = FindKey(kTokenIdKey, span, &inner);
    std::string typeWord, value;
    int32_t blockId = 0;
    bool ok = idKey >= 0;
    if (ok) {
      // ReadKeyAt reports through CheckFailed; redirecting sink_ gathers those lines in inner. The
      // earlier sink must be put back, or later checks would land in a dead local.
      std::vector<int>* const outer = sink_;
      sink_ = &inner;
      ok = ReadKeyAt(idKey, kTokenIdKey, &typeWord, &value) && ScanInt(value.c_str(), &blockId);
      sink_ = outer;
    }
    if (!ok) inner.push_back(__LINE__);  // no readable id
    for (int line : inner) scan.damage.push_back({open, line});
    if (ok && scan.first.emplace(blockId, std::make_pair(open, span)).second && blockId == id) {
      foundAt = open;
      result = span;
    }
  }
  // The checks at the found block itself are those of its own id search.
  for (const Damage& d : scan.damage)
    if (foundAt < 0 || d.pos <= foundAt) met->push_back(d.line);
  *child = result;
  return foundAt >= 0;
}

int ReadTextParser::ReadKeyAt(int64_t pos, const char* name, std::string* typeWord, std::string* value) {
  // The key's line ends before a line break or a "/" that starts a comment or a line end.
  const int64_t size = static_cast<int64_t>(data_.size());
  // A value containing a bare "//" ends here; the backslash that PutString puts before each "/"
  // prevents that.
  int64_t lineEnd = pos;
  while (lineEnd < size && !IsLineBreak(data_[lineEnd]) &&
         !(data_[lineEnd] == '/' && lineEnd + 1 < size &&
           (IsLineBreak(data_[lineEnd + 1]) || data_[lineEnd + 1] == '/')))
    ++lineEnd;

  int64_t p = pos;
  bool ok = true;
  // Stops at lineEnd, so a key cannot run into the following line. Once ok is false it stays
  // false, so a later expect or quoted fails as well.
  const auto next = [&](char* c) {
    if (p >= lineEnd) {
      ok = false;
      return false;
    }
    *c = static_cast<char>(data_[p++]);
    return true;
  };
  const auto skipBlanks = [&]() {
    while (p < lineEnd && IsBlank(static_cast<char>(data_[p]))) ++p;
  };
  const auto expect = [&](char wanted) {
    char c;
    if (!next(&c) || c != wanted) ok = false;
    return ok;
  };
  const auto quoted = [&](std::string* out) {
    char c;
    out->clear();
    while (next(&c) && c != '"') {
      if (out->size() >= static_cast<size_t>(kTextMaxName)) {
        ok = false;
        break;
      }
      out->push_back(c);
    }
    return ok;
  };

  std::string keyName;
  skipBlanks();
  if (!expect('"') || !quoted(&keyName) || keyName != name) {
    CheckFailed(__LINE__);
    return 0;
  }
  skipBlanks();
  if (!expect('"') || !quoted(typeWord)) {
    CheckFailed(__LINE__);
    return 0;
  }
  skipBlanks();
  if (!expect('<') || !expect('"')) {
    CheckFailed(__LINE__);
    return 0;
  }
  value->clear();
  char c;
  while (next(&c)) {
    if (c == '"') {
      char after;
      if (!next(&after) || after != '>') break;
      return 1;
    }
    if (c == '\\') {
      if (!next(&c)) break;
      // After a backslash, n, r and t become control characters and another character stands for
      // itself, so an escaped quote does not end the value.
      c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    if (value->size() >= static_cast<size_t>(kTextMaxValue)) break;
    value->push_back(c);
  }
  CheckFailed(__LINE__);
  return 0;
}

// required affects only the reporting; the result is 0 either way. value may hold partial text
// after a failure, so the getters pass a local string and write their output only on success.
int ReadTextParser::GetValue(const char* name, const char* wantedType, int required, std::string* value) {
  if (!hasFile_) return 0;
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  std::vector<int> met;
  const int64_t key = FindKey(name, blocks_[level_], &met);
  Replay(met);
  std::string typeWord;
  if (key < 0 || !ReadKeyAt(key, name, &typeWord, value)) {
    if (required) PARSER_REPORT("Required key not found ! [%s][%s]", wantedType, name);
    return 0;
  }
  if (typeWord != wantedType) {
    PARSER_WARNING("Incorect key type [%s] != [%s] !", typeWord.c_str(), wantedType);
    if (required) PARSER_REPORT("Required key not found ! [%s][%s]", wantedType, name);
    return 0;
  }
  return 1;
}

int ReadTextParser::GetBool(const char* name, int32_t* out, int required) {
  std::string value;
  int32_t number = 0;
  if (!GetValue(name, "BOOL", required, &value)) return 0;
  if (!ScanInt(value.c_str(), &number)) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  *out = number != 0 ? 1 : 0;
  return 1;
}

int ReadTextParser::GetInt(const char* name, int32_t* out, int required) {
  std::string value;
  int32_t number = 0;
  if (!GetValue(name, "INT", required, &value)) return 0;
  // "0xFF" goes to ScanHex as "FF" and gives 255. A signed "-0x10" does not match and goes to
  // ScanInt, which reads the prefix itself and gives -16.
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  if (!(hex ? ScanHex(value.c_str() + 2, &number) : ScanInt(value.c_str(), &number))) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  *out = number;
  return 1;
}

int ReadTextParser::GetFloat(const char* name, float* out, int required) {
  std::string value;
  float number = 0;
  if (!GetValue(name, "FLOAT", required, &value)) return 0;
  if (!ScanFloat(value.c_str(), &number)) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  *out = number;
  return 1;
}

int ReadTextParser::GetString(const char* name, char* buffer, int length, int required) {
  std::string value;
  if (!GetValue(name, "STRING", required, &value)) return 0;
  if (length <= 1) PARSER_REPORT("Key: [%s] -- LenLimit [%i] !", name, length);
  if (length < 1) return 0;
  if (!buffer) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  std::memset(buffer, 0, static_cast<size_t>(length));
  const size_t n = std::min(value.size(), static_cast<size_t>(length - 1));
  std::memcpy(buffer, value.data(), n);
  return 1;
}

// Four numbers: the first three each end at a blank or tab, the last one at
// the end of the value.
int ReadTextParser::ParseVector(const std::string& text, float* out4) {
  // Filled first and copied at the end, so out4 is unchanged when a number is missing: "1 2 3"
  // leaves the fourth text empty and ScanFloat fails.
  float values[4];
  size_t p = 0;
  for (int i = 0; i < 4; ++i) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    size_t end = p;
    if (i < 3)
      while (end < text.size() && !IsBlank(text[end])) ++end;
    else
      end = text.size();
    if (!ScanFloat(text.substr(p, end - p).c_str(), &values[i])) {
      PARSER_CHECK_FAILED();
      return 0;
    }
    p = end;
  }
  std::memcpy(out4, values, sizeof(values));
  return 1;
}

int ReadTextParser::GetVector(const char* name, float* out4, int required) {
  std::string value;
  if (!GetValue(name, "VECTOR", required, &value)) return 0;
  return ParseVector(value, out4);
}

// Rows are written typed VECTOR; rows typed MATRIX are accepted as well.
int ReadTextParser::GetMatrix(const char* name, float* out16, int required) {
  if (!hasFile_) return 0;
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // A matrix M is four keys, M_ROW0 to M_ROW3. They are gathered here and copied only when all are
  // read, so a missing row leaves out16 unchanged.
  float rows[16];
  for (int i = 0; i < 4; ++i) {
    char rowName[TEXPARSER_NAME_LENGTH + 16];
    std::snprintf(rowName, sizeof(rowName), "%s_ROW%i", name, i);
    std::vector<int> met;
    const int64_t key = FindKey(rowName, blocks_[level_], &met);
    Replay(met);
    std::string typeWord, value;
    if (key < 0 || !ReadKeyAt(key, rowName, &typeWord, &value) ||
        (typeWord != "VECTOR" && typeWord != "MATRIX") || !ParseVector(value, rows + 4 * i)) {
      if (required) PARSER_REPORT("Required key not found ! [MATRIX][%s]", name);
      return 0;
    }
  }
  std::memcpy(out16, rows, sizeof(rows));
  return 1;
}

int ReadTextParser::FindChildBlock(int32_t id, Span range, Span* child) {
  std::vector<int> met;
  const bool found = FindChild(id, range, child, &met);
  Replay(met);
  return found ? 1 : 0;
}

int ReadTextParser::EnterBlock(int32_t id) {
  if (!hasFile_) return 0;
  // Entry at level 510 is the last allowed: it fills blocks_[511], the final element.
  if (level_ < 0 || level_ >= TEXPARSER_MAX_LEVELS) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  const Span range = level_ == 0 ? Span{0, static_cast<int64_t>(data_.size())} : blocks_[level_];
  Span child;
  if (!FindChildBlock(id, range, &child)) {
    if (level_ == 0) PARSER_CHECK_FAILED();
    return 0;
  }
  blocks_[++level_] = child;
  return 1;
}

int ReadTextParser::HasBlock(int32_t id) {
  if (!hasFile_) return 0;
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  Span child;
  // The scan is kept, so an EnterBlock for the same id right after finds the child without
  // searching again.
  return FindChildBlock(id, blocks_[level_], &child);
}

int ReadTextParser::LeaveBlock() {
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  --level_;
  return 1;
}

// ---------------------------------------------------------------- writer

WriteTextParser::WriteTextParser(const char* fileName) : TexParser(fileName, "WriteTextParser") {
  file_ = std::fopen(fileName_, "wb");
  if (!file_) {
    PARSER_REPORT("Cannot open [%s] for parsing !", fileName_);
    return;
  }
  std::fputs("// TexParser generated script\n\n", file_);
  BeginBlock(-1);
}

WriteTextParser::~WriteTextParser() {
  if (!file_) return;
  // Closes just one block. If a child was left open, level_ goes from 2 to 1 and the check below
  // reports it.
  EndBlock();
  std::fclose(file_);
  if (level_ != 0) PARSER_CHECK_FAILED();
}

void WriteTextParser::WriteTabs() {
  for (int i = 0; i < level_; ++i) std::fputc('\t', file_);
}

int WriteTextParser::EnterBlock(int32_t id) {
  if (!file_) return 0;
  std::fputs("\n\n", file_);
  WriteTabs();
  std::fputc('{', file_);
  // Raised between the brace and the id, so the brace stands at the parent's indent and the id one
  // tab deeper; LeaveBlock lowers it before its brace to match.
  ++level_;
  return PutInt(kTokenIdKey, &id);
}

int WriteTextParser::LeaveBlock() {
  if (!file_) return 0;
  std::fputs("\n\n", file_);
  --level_;
  WriteTabs();
  std::fputc('}', file_);
  return 1;
}

int WriteTextParser::PutLine(const char* name, const char* typeWord, const char* value) {
  if (!file_) return 0;
  std::fputc('\n', file_);
  WriteTabs();
  // name and value go out as they stand, so a name must hold no quote or line break and a value
  // must already be escaped.
  FilePrintf(file_, "  \"%s\"   \"%s\"   <\"%s\">", name, typeWord, value);
  return 1;
}

int WriteTextParser::PutBool(const char* name, const int32_t* value) {
  return PutLine(name, "BOOL", *value != 0 ? "1" : "0");
}

int WriteTextParser::PutInt(const char* name, const int32_t* value) {
  char text[16];
  FormatText(text, sizeof(text), "%i", static_cast<int>(*value));
  return PutLine(name, "INT", text);
}

int WriteTextParser::PutFloat(const char* name, const float* value) {
  // Room for the longest finite %f text, 47 characters for the lowest float. The decimal point
  // follows the locale, and ScanFloat takes either kind.
  char text[64];
  FormatText(text, sizeof(text), "%f", static_cast<double>(*value));
  return PutLine(name, "FLOAT", text);
}

// Line breaks are written as \n and \r so that the value stays on its line;
// quotes, braces, "/" and backslashes get a backslash.
int WriteTextParser::PutString(const char* name, const char* text) {
  std::string escaped;
  for (const char* c = text ? text : ""; *c; ++c) {
    switch (*c) {
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      // IndexBraces skips the character after a backslash, so braces in a string do not disturb
      // the pairing, and an escaped slash cannot start a comment: a{/b becomes a\{\/b.
      case '"': case '/': case '\\': case '{': case '}':
        escaped += '\\';
        escaped += *c;
        break;
      default: escaped += *c;
    }
  }
  return PutLine(name, "STRING", escaped.c_str());
}

int WriteTextParser::PutVector(const char* name, const float* value4) {
  char text[256];
  FormatText(text, sizeof(text), "%f %f %f %f", static_cast<double>(value4[0]), static_cast<double>(value4[1]),
             static_cast<double>(value4[2]), static_cast<double>(value4[3]));
  return PutLine(name, "VECTOR", text);
}

int WriteTextParser::PutMatrix(const char* name, const float* value16) {
  if (!file_) return 0;
  for (int i = 0; i < 4; ++i) {
    char rowName[TEXPARSER_NAME_LENGTH + 16];
    std::snprintf(rowName, sizeof(rowName), "%s_ROW%i", name, i);
    PutVector(rowName, value16 + 4 * i);
  }
  return 1;
}

int WriteTextParser::PutCustomKey(const char* text) {
  if (!file_) return 0;
  std::fputc('\n', file_);
  WriteTabs();
  // text is written unescaped, so it must be a complete key line of its own; the trailing comment
  // lies after the value, where ReadKeyAt has already stopped.
  FilePrintf(file_, "  %s \t// NOTE::Custom key", text);
  return 1;
}
