// Binary form of TexParser. Little-endian; the file is the 32-bit UID
// 0xF666999F followed by the root block (id -1). Elements start with a tag
// byte: 1 key {size, type, name length, name, data}, 2 block {size, id, content};
// sizes do not count the tag byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Parser/texparser.h"

constexpr uint32_t TEXPARSER_BINARY_UID = 0xF666999Fu;

// Type tags of binary keys.
enum {
  TEXPARSER_TAG_BOOL = 17,
  TEXPARSER_TAG_INT = 18,
  TEXPARSER_TAG_FLOAT = 19,
  TEXPARSER_TAG_VECTOR = 20,
  TEXPARSER_TAG_MATRIX = 21,
  TEXPARSER_TAG_STRING = 22,
  TEXPARSER_TAG_DATA = 23,
};

class ReadBinaryParser : public TexParser {
 public:
  explicit ReadBinaryParser(const char* fileName);

  int GetBool(const char* name, int32_t* out, int required) override;
  int GetInt(const char* name, int32_t* out, int required) override;
  int GetFloat(const char* name, float* out, int required) override;
  int GetString(const char* name, char* buffer, int length, int required) override;
  int GetVector(const char* name, float* out4, int required) override;
  int GetMatrix(const char* name, float* out16, int required) override;
  int GetData(const char* name, void* buffer, int size, int required) override;
  int EnterBlock(int32_t id) override;
  int LeaveBlock() override;
  int HasBlock(int32_t id) override;
  int PushContext() override;
  int PopContext() override;
  using TexParser::GetBool;
  using TexParser::GetInt;
  using TexParser::GetFloat;
  using TexParser::GetString;
  using TexParser::GetVector;
  using TexParser::GetMatrix;
  using TexParser::GetData;

 private:
  struct Span {
    int64_t start;   // file offset of the block's content
    int64_t length;  // content length
  };
  struct Context {
    int level;
    std::vector<Span> blocks;
  };
  // The keys and child blocks of one block, built on first use; the first key
  // of a name and type and the first child of an id win, as a search from the
  // block's start would find them. Elements after a damaged one are absent.
  struct BlockIndex {
    std::unordered_map<std::string, Span> keys;  // type tag + name -> data
    std::unordered_map<int32_t, Span> children;  // id -> content
  };
  const BlockIndex& IndexOf(Span block);

  int EnterRoot();
  // Reads exactly n bytes at the position; reports and returns 0 otherwise.
  int Read(void* destination, int64_t n);
  int ReadInt32(int32_t* out);
  // Finds a key of the current block; its data's offset and length.
  int FindKey(const char* name, uint8_t typeTag, int64_t* dataStart, int64_t* dataLength);
  int FindChildBlock(int32_t id, Span* content);
  // Reads a fixed-size value of a found key (INT, FLOAT, VECTOR, MATRIX, BOOL).
  int GetFixed(const char* name, uint8_t typeTag, const char* typeWord, void* out, int64_t size, int required);

  bool hasFile_ = false;
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
  std::vector<Span> blocks_;  // indexed by level
  std::vector<Context> contexts_;
  std::unordered_map<int64_t, BlockIndex> index_;  // by Span::start
};

class WriteBinaryParser : public TexParser {
 public:
  explicit WriteBinaryParser(const char* fileName);
  ~WriteBinaryParser() override;

  int PutBool(const char* name, const int32_t* value) override;
  int PutInt(const char* name, const int32_t* value) override;
  int PutFloat(const char* name, const float* value) override;
  int PutString(const char* name, const char* text) override;
  int PutVector(const char* name, const float* value4) override;
  int PutMatrix(const char* name, const float* value16) override;
  int PutData(const char* name, const void* data, int size) override;
  int EnterBlock(int32_t id) override;
  int LeaveBlock() override;
  using TexParser::PutBool;
  using TexParser::PutInt;
  using TexParser::PutFloat;
  using TexParser::PutString;
  using TexParser::PutVector;
  using TexParser::PutMatrix;
  using TexParser::PutData;

 private:
  void Write(const void* bytes, size_t n);
  void WriteInt32(int32_t value);
  int PutKey(const char* name, uint8_t typeTag, const void* data, size_t size);

  FILE* file_ = nullptr;
  int32_t blockId_[TEXPARSER_MAX_LEVELS + 1] = {};
  long sizeOffset_[TEXPARSER_MAX_LEVELS + 1] = {};
};
