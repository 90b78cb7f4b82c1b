// TexParser: the engine's key/value file parser. Typed keys live in nested
// blocks with 32-bit ids; the root block has id -1. Four forms share this
// interface: binary and text, reader and writer. Keys are addressed by name
// or by the id of a row in the fixed token table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Value type codes of the token table.
enum {
  TEXPARSER_BOOL = 1,
  TEXPARSER_INT = 2,
  TEXPARSER_FLOAT = 3,
  TEXPARSER_STRING = 4,
  TEXPARSER_VECTOR = 5,
  TEXPARSER_MATRIX = 6,
  TEXPARSER_DATA = 7,
};

constexpr int TEXPARSER_MAX_LEVELS = 511;
constexpr int TEXPARSER_NAME_LENGTH = 512;
constexpr int TEXPARSER_TOKEN_COUNT = 162;  // ids 0..161; row 162 ends the table

struct TexParserToken {
  int32_t id;
  int32_t type;
  const char* name;
};

extern const TexParserToken TexParserTokenTable[TEXPARSER_TOKEN_COUNT + 1];

class TexParser {
 public:
  static TexParser* OpenReadBinary(const char* fileName);
  static TexParser* OpenReadText(const char* fileName);
  static TexParser* OpenWriteBinary(const char* fileName);
  static TexParser* OpenWriteText(const char* fileName);

  // Row of the token with that id, or null ("Token not found !" reported).
  static const TexParserToken* FindToken(int token);

  // Deleting a writer finishes its root block and closes the file.
  virtual ~TexParser();

  // Getters return 1 when the value was read and leave the output unchanged
  // otherwise; a non-zero `required` reports a missing key.
  virtual int GetBool(const char* name, int32_t* out, int required);
  virtual int GetInt(const char* name, int32_t* out, int required);
  virtual int GetFloat(const char* name, float* out, int required);
  virtual int GetString(const char* name, char* buffer, int length, int required);
  virtual int GetVector(const char* name, float* out4, int required);
  virtual int GetMatrix(const char* name, float* out16, int required);
  virtual int GetData(const char* name, void* buffer, int size, int required);

  virtual int PutBool(const char* name, const int32_t* value);
  virtual int PutInt(const char* name, const int32_t* value);
  virtual int PutFloat(const char* name, const float* value);
  virtual int PutString(const char* name, const char* text);
  virtual int PutVector(const char* name, const float* value4);
  virtual int PutMatrix(const char* name, const float* value16);
  virtual int PutData(const char* name, const void* data, int size);

  // Readers enter and leave child blocks; writers open and close them.
  virtual int EnterBlock(int32_t id);
  virtual int LeaveBlock();
  virtual int HasBlock(int32_t id);
  virtual int PutCustomKey(const char* text);
  virtual int PushContext();
  virtual int PopContext();

  int BeginBlock(int32_t id) { return EnterBlock(id); }
  int EndBlock() { return LeaveBlock(); }

  // By token id: the token's name and value type are checked, then the
  // by-name operation runs.
  int GetBool(int token, int32_t* out, int required);
  int GetInt(int token, int32_t* out, int required);  // INT or BOOL tokens
  int GetFloat(int token, float* out, int required);
  int GetString(int token, char* buffer, int length, int required);
  int GetVector(int token, float* out4, int required);
  int GetMatrix(int token, float* out16, int required);
  int GetData(int token, void* buffer, int size, int required);
  int GetEnum(int token, void* out4, int required);
  int PutBool(int token, int32_t value);
  int PutInt(int token, int32_t value);  // INT or BOOL tokens
  int PutFloat(int token, float value);
  int PutString(int token, const char* text);
  int PutVector(int token, const float* value4);
  int PutMatrix(int token, const float* value16);
  int PutData(int token, const void* data, int size);
  int PutEnum(int token, int32_t value);

  const char* GetFileName() const { return fileName_; }
  int GetLevel() const { return level_; }
  // 1 when a binary file's identifier was not the parser's ("Bad UID"
  // reported); the file is read all the same, callers decide whether to trust it.
  int HasBadUid() const { return badUid_; }

 protected:
  TexParser(const char* fileName, const char* unit);
  // Operation this form does not have: a failed check, result 0.
  int Unsupported(int line);

  char fileName_[TEXPARSER_NAME_LENGTH];
  const char* unit_;  // source unit named in reports
  int level_ = 0;
  int badUid_ = 0;

 private:
  const TexParserToken* TokenOfType(int token, int type, int line);
};

// Number helpers of the text form; each returns the number of values read.
int ScanInt(const char* text, int32_t* out);
int ScanHex(const char* text, int32_t* out);
// Accepts "," or "." as decimal point; magnitudes below 0.005 read as 0.
int ScanFloat(const char* text, float* out);
// printf into a buffer of `size` bytes (always terminated; cut when longer).
int FormatText(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FilePrintf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
