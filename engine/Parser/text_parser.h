// Text form of TexParser: a "// TexParser generated script" header, blocks in
// braces whose first key "__TokenID__" holds the id, one key per line:
//   "name"   "TYPE"   <"value">
// Matrices are four VECTOR rows named "<name>_ROW0".."<name>_ROW3".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Parser/texparser.h"

class ReadTextParser : public TexParser {
 public:
  explicit ReadTextParser(const char* fileName);

  int GetBool(const char* name, int32_t* out, int required) override;
  int GetInt(const char* name, int32_t* out, int required) override;
  int GetFloat(const char* name, float* out, int required) override;
  int GetString(const char* name, char* buffer, int length, int required) override;
  int GetVector(const char* name, float* out4, int required) override;
  int GetMatrix(const char* name, float* out16, int required) override;
  int EnterBlock(int32_t id) override;
  int LeaveBlock() override;
  int HasBlock(int32_t id) override;
  using TexParser::GetBool;
  using TexParser::GetInt;
  using TexParser::GetFloat;
  using TexParser::GetString;
  using TexParser::GetVector;
  using TexParser::GetMatrix;

 private:
  struct Span {
    int64_t first;  // just after the block's "{"
    int64_t close;  // offset of its matching "}"
  };

  // What the searches of one block have met so far. A search goes from the
  // block's start to the first match; these scans remember how far such
  // searches got, the first line of every name (or child of every id) seen,
  // and the failed checks met on the way with their positions, so that a
  // query reports exactly what its own search from the start would meet.
  struct Damage {
    int64_t pos;
    int line;  // where the check failed
  };
  struct KeyScan {
    int64_t cursor = -1;  // next position to scan; -1 before the first scan
    int64_t limit = 0;    // end of the stretch of own lines being scanned
    bool done = false;
    std::unordered_map<std::string, int64_t> first;  // name -> its first line
    std::vector<Damage> damage;
  };
  struct ChildScan {
    int64_t cursor = -1;
    bool done = false;
    std::unordered_map<int32_t, std::pair<int64_t, Span>> first;  // id -> "{" and span
    std::vector<Damage> damage;
  };

  void IndexBraces();
  // Index into opens_ of the first block opening in [from, limit), or -1.
  int64_t NextBlock(int64_t from, int64_t limit) const;
  // The first key line of that name among the block's own lines (nested
  // blocks are passed over); -1 when there is none. The failed checks the
  // search meets go to *met.
  int64_t FindKey(const char* name, Span span, std::vector<int>* met);
  // The first nested block of the range with that id; the failed checks met
  // go to *met.
  bool FindChild(int32_t id, Span range, Span* child, std::vector<int>* met);
  // Reports a failed check, or collects it while sink_ is set.
  void CheckFailed(int line);
  void Replay(const std::vector<int>& met);
  // Reads the header and the value text at a key line; 0 on a format error
  // (reported). typeWord receives the key's type word.
  int ReadKeyAt(int64_t pos, const char* name, std::string* typeWord, std::string* value);
  // Finds and reads a key of the current block whose type word is wanted.
  int GetValue(const char* name, const char* wantedType, int required, std::string* value);
  int FindChildBlock(int32_t id, Span range, Span* child);
  int ParseVector(const std::string& text, float* out4);

  bool hasFile_ = false;
  std::vector<uint8_t> data_;
  std::vector<int64_t> opens_;    // offsets of every "{" outside comments and escapes
  std::vector<int64_t> closeOf_;  // matching "}" of each, -1 when unmatched
  std::vector<Span> blocks_;      // indexed by level
  std::unordered_map<int64_t, KeyScan> keys_;      // by Span::first
  std::unordered_map<int64_t, ChildScan> children_;  // by Span::first
  std::vector<int>* sink_ = nullptr;
};

class WriteTextParser : public TexParser {
 public:
  explicit WriteTextParser(const char* fileName);
  ~WriteTextParser() override;

  int PutBool(const char* name, const int32_t* value) override;
  int PutInt(const char* name, const int32_t* value) override;
  int PutFloat(const char* name, const float* value) override;
  int PutString(const char* name, const char* text) override;
  int PutVector(const char* name, const float* value4) override;
  int PutMatrix(const char* name, const float* value16) override;
  int EnterBlock(int32_t id) override;
  int LeaveBlock() override;
  int PutCustomKey(const char* text) override;
  using TexParser::PutBool;
  using TexParser::PutInt;
  using TexParser::PutFloat;
  using TexParser::PutString;
  using TexParser::PutVector;
  using TexParser::PutMatrix;

 private:
  void WriteTabs();
  int PutLine(const char* name, const char* typeWord, const char* value);

  FILE* file_ = nullptr;
};
