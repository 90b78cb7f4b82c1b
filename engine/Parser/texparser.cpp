/*
 * Holds what the parser forms have in common: creation, default operations that fail, access by
 * token id, and number conversion. A by-token call finds its row in TexParserTokenTable, compares
 * the row's type with its own and then makes the virtual by-name call, which runs in the concrete
 * form. An operation that a form does not override ends in Unsupported, which reports a failed
 * check and returns 0. The factories return an object from new, which the caller must delete.
 */
#include "engine/Parser/texparser.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/Parser/binary_parser.h"
#include "engine/Parser/parser_support.h"
#include "engine/Parser/text_parser.h"

TexParser* TexParser::OpenReadBinary(const char* fileName) { return new ReadBinaryParser(fileName); }
TexParser* TexParser::OpenReadText(const char* fileName) { return new ReadTextParser(fileName); }
TexParser* TexParser::OpenWriteBinary(const char* fileName) { return new WriteBinaryParser(fileName); }
TexParser* TexParser::OpenWriteText(const char* fileName) { return new WriteTextParser(fileName); }

// unit is kept as a pointer, so it must outlive the parser; a string literal does. It is set
// before the body because PARSER_WARNING reads unit_. Names longer than 511 characters are cut.
TexParser::TexParser(const char* fileName, const char* unit) : unit_(unit) {
  std::snprintf(fileName_, sizeof(fileName_), "%s", fileName ? fileName : "");
  PARSER_WARNING("Processing file: [%s]", fileName_);
}

TexParser::~TexParser() = default;

int TexParser::Unsupported(int line) {
  PARSER_REPORT_AT(line, nullptr);
  return 0;
}

// Each default passes its own line number, so the report tells which operation was called on a
// form that lacks it.
int TexParser::GetBool(const char*, int32_t*, int) { return Unsupported(__LINE__); }
int TexParser::GetInt(const char*, int32_t*, int) { return Unsupported(__LINE__); }
int TexParser::GetFloat(const char*, float*, int) { return Unsupported(__LINE__); }
int TexParser::GetString(const char*, char*, int, int) { return Unsupported(__LINE__); }
int TexParser::GetVector(const char*, float*, int) { return Unsupported(__LINE__); }
int TexParser::GetMatrix(const char*, float*, int) { return Unsupported(__LINE__); }
int TexParser::GetData(const char*, void*, int, int) { return Unsupported(__LINE__); }
int TexParser::PutBool(const char*, const int32_t*) { return Unsupported(__LINE__); }
int TexParser::PutInt(const char*, const int32_t*) { return Unsupported(__LINE__); }
int TexParser::PutFloat(const char*, const float*) { return Unsupported(__LINE__); }
int TexParser::PutString(const char*, const char*) { return Unsupported(__LINE__); }
int TexParser::PutVector(const char*, const float*) { return Unsupported(__LINE__); }
int TexParser::PutMatrix(const char*, const float*) { return Unsupported(__LINE__); }
int TexParser::PutData(const char*, const void*, int) { return Unsupported(__LINE__); }
int TexParser::EnterBlock(int32_t) { return Unsupported(__LINE__); }
int TexParser::LeaveBlock() { return Unsupported(__LINE__); }
int TexParser::HasBlock(int32_t) { return Unsupported(__LINE__); }
int TexParser::PutCustomKey(const char*) { return Unsupported(__LINE__); }

int TexParser::PushContext() {
  PARSER_REPORT("Unsupported !");
  return 0;
}

int TexParser::PopContext() {
  PARSER_REPORT("Unsupported !");
  return 0;
}

const TexParserToken* TexParser::FindToken(int token) {
  // The walk ends at the row whose id is TEXPARSER_TOKEN_COUNT, so the table must keep that row
  // last; asking for 162 itself counts as not found.
  for (const TexParserToken* row = TexParserTokenTable; row->id != TEXPARSER_TOKEN_COUNT; ++row)
    if (row->id == token) return row;
  // A static method has no member unit_ to read, so this local supplies the name that
  // PARSER_REPORT expects.
  const char* unit_ = "texparser";
  PARSER_REPORT("Token not found !");
  return nullptr;
}

// The token's row; a token of another type is reported but still returned,
// so that the by-name operation runs with its name.
const TexParserToken* TexParser::TokenOfType(int token, int type, int line) {
  const TexParserToken* row = FindToken(token);
  if (row && row->type != type) PARSER_REPORT_AT(line, "[%s][%i]", row->name, static_cast<int>(row->type));
  return row;
}

// Chooses the by-name getter from the row's type. Unlike in the callers of TokenOfType, a row of
// another type stops here with 0 instead of being read under its name.
int TexParser::GetInt(int token, int32_t* out, int required) {
  const TexParserToken* row = FindToken(token);
  if (!row) return 0;
  if (row->type == TEXPARSER_INT) return GetInt(row->name, out, required);
  if (row->type == TEXPARSER_BOOL) return GetBool(row->name, out, required);
  PARSER_REPORT("[%s][%i]", row->name, static_cast<int>(row->type));
  return 0;
}

int TexParser::PutInt(int token, int32_t value) {
  const TexParserToken* row = FindToken(token);
  if (!row) return 0;
  if (row->type == TEXPARSER_INT) return PutInt(row->name, &value);
  if (row->type == TEXPARSER_BOOL) return PutBool(row->name, &value);
  PARSER_REPORT("[%s][%i]", row->name, static_cast<int>(row->type));
  return 0;
}

// Pattern of the wrappers below: an unknown token has already been reported by FindToken and gives
// 0, while a type mismatch is reported and the virtual by-name call still decides the result.
int TexParser::GetBool(int token, int32_t* out, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_BOOL, __LINE__);
  return row ? GetBool(row->name, out, required) : 0;
}

int TexParser::GetFloat(int token, float* out, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_FLOAT, __LINE__);
  return row ? GetFloat(row->name, out, required) : 0;
}

int TexParser::GetString(int token, char* buffer, int length, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_STRING, __LINE__);
  return row ? GetString(row->name, buffer, length, required) : 0;
}

int TexParser::GetVector(int token, float* out4, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_VECTOR, __LINE__);
  return row ? GetVector(row->name, out4, required) : 0;
}

int TexParser::GetMatrix(int token, float* out16, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_MATRIX, __LINE__);
  return row ? GetMatrix(row->name, out16, required) : 0;
}

int TexParser::GetData(int token, void* buffer, int size, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_DATA, __LINE__);
  return row ? GetData(row->name, buffer, size, required) : 0;
}

int TexParser::GetEnum(int token, void* out4, int required) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_INT, __LINE__);
  if (!row) return 0;
  // The value goes through a local int32_t and memcpy, so out4 can point to a four-byte enum
  // without an aliasing problem, and it stays untouched when the read fails.
  int32_t value = 0;
  const int result = GetInt(row->name, &value, required);
  if (result) std::memcpy(out4, &value, sizeof(value));
  return result;
}

int TexParser::PutBool(int token, int32_t value) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_BOOL, __LINE__);
  return row ? PutBool(row->name, &value) : 0;
}

int TexParser::PutFloat(int token, float value) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_FLOAT, __LINE__);
  return row ? PutFloat(row->name, &value) : 0;
}

int TexParser::PutString(int token, const char* text) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_STRING, __LINE__);
  return row ? PutString(row->name, text) : 0;
}

int TexParser::PutVector(int token, const float* value4) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_VECTOR, __LINE__);
  return row ? PutVector(row->name, value4) : 0;
}

int TexParser::PutMatrix(int token, const float* value16) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_MATRIX, __LINE__);
  return row ? PutMatrix(row->name, value16) : 0;
}

int TexParser::PutData(int token, const void* data, int size) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_DATA, __LINE__);
  return row ? PutData(row->name, data, size) : 0;
}

int TexParser::PutEnum(int token, int32_t value) {
  const TexParserToken* row = TokenOfType(token, TEXPARSER_INT, __LINE__);
  return row ? PutInt(row->name, &value) : 0;
}

int ScanInt(const char* text, int32_t* out) {
  if (!text) return 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x1F" gives 31, "010" gives 8. Text after the number
  // is ignored. The low 32 bits are kept, so "4294967295" gives -1.
  const long long value = std::strtoll(text, &end, 0);
  if (end == text) return 0;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return 1;
}

int ScanHex(const char* text, int32_t* out) {
  if (!text) return 0;
  char* end = nullptr;
  // The 0x prefix is optional here, and parsing is unsigned so that "FFFFFFFF" fills all 32 bits
  // and comes out as -1.
  const unsigned long long value = std::strtoull(text, &end, 16);
  if (end == text) return 0;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return 1;
}

int ScanFloat(const char* text, float* out) {
  if (!text || !*text) return 0;
  char copy[257];
  std::snprintf(copy, sizeof(copy), "%s", text);
  // strtof follows the C locale, so both separators become the one it expects: "1,5" and "1.5"
  // both give 1.5. The work is done on a copy, cut at 256 characters, as text is const.
  const char point = *std::localeconv()->decimal_point;
  for (char* c = copy; *c; ++c)
    if (*c == ',' || *c == '.') *c = point;
  char* end = nullptr;
  float value = std::strtof(copy, &end);
  if (end == copy) return 0;
  if (std::fabs(value) < 0.005f) value = 0.0f;
  *out = value;
  return 1;
}

// Returns what vsnprintf does: the length the full text needs, which is size or more when the text
// was cut, or a negative number on an error.
int FormatText(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int FilePrintf(FILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(file, format, args);
  va_end(args);
  return n;
}
