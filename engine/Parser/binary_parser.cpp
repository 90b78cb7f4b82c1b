/*
 * Reads and writes a binary tree of nested blocks that hold typed, named keys, with integers and
 * floats stored little-endian. The reader loads the whole file, enters the root block, and answers
 * each lookup from an index built the first time a block is queried, so keys can be fetched in any
 * order. The current level and its spans decide which block a lookup searches, and entering,
 * leaving, pushing or popping a context changes them. The writer streams elements straight to the
 * file, and leaving a block goes back to fill in its size. Sizes count from the size field itself
 * to the end of the element, without the tag byte before it.
 */
#include "engine/Parser/binary_parser.h"

#include <cstring>

#include "engine/Parser/parser_support.h"

namespace {

constexpr uint8_t kBinaryKeyTag = 1;
constexpr uint8_t kBinaryBlockTag = 2;
constexpr int64_t kBinaryKeyHeader = 9;    // size, type, name length
constexpr int64_t kBinaryBlockHeader = 8;  // size, id
// FindKey refuses to look up a name longer than this.
constexpr int kBinaryMaxName = 510;

// Going through unsigned bytes keeps the result independent of the host's byte order and avoids
// shifting into a sign bit. Bytes 78 56 34 12 (hex) give 0x12345678.
int32_t LoadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void StoreInt32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Floats travel as the little-endian bytes of their IEEE bit patterns.
void LoadFloats(const uint8_t* p, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t bits = LoadInt32(p + 4 * i);
    std::memcpy(&out[i], &bits, 4);
  }
}

// Copying the bits with memcpy avoids a cast that breaks aliasing rules. 1.0f has the pattern
// 0x3F800000 and is stored as 00 00 80 3F.
void StoreFloats(uint8_t* p, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    int32_t bits;
    std::memcpy(&bits, &values[i], 4);
    StoreInt32(p + 4 * i, bits);
  }
}

}  // namespace

// ---------------------------------------------------------------- reader

ReadBinaryParser::ReadBinaryParser(const char* fileName)
    : TexParser(fileName, "ReadBinaryParser"), blocks_(TEXPARSER_MAX_LEVELS + 1, Span{0, 0}) {
  if (!ParserFileExists(fileName_) || !ParserLoadFile(fileName_, &data_)) {
    PARSER_REPORT("Cannot open [%s] for parsing !", fileName_);
    return;
  }
  // Set as soon as the bytes are loaded. Lookups and block calls return 0 quietly while it is
  // unset, so a file that failed to open is reported once, here.
  hasFile_ = true;
  uint8_t uid[4] = {};
  Read(uid, 4);
  const uint32_t value = static_cast<uint32_t>(LoadInt32(uid));
  if (value != TEXPARSER_BINARY_UID) {
    // A wrong identifier is recorded and reported, but the root is still entered.
    badUid_ = 1;
    PARSER_REPORT("Bad UID [0x%X] != [0x%X]", TEXPARSER_BINARY_UID, value);
  }
  if (!EnterRoot()) PARSER_CHECK_FAILED();
}

// Starts again at the tag after the 4-byte identifier, wherever earlier reads left the position.
// EnterBlock also comes here from level 0, so a caller that left the root can enter it again.
int ReadBinaryParser::EnterRoot() {
  pos_ = 4;
  uint8_t tag = 0;
  int32_t size = 0, id = 0;
  if (!Read(&tag, 1)) return 0;
  if (tag != kBinaryBlockTag) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  if (!ReadInt32(&size) || !ReadInt32(&id)) return 0;
  if (id != -1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // The root's content must lie within the file.
  if (size < kBinaryBlockHeader || size - kBinaryBlockHeader > static_cast<int64_t>(data_.size()) - pos_) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  level_ = 1;
  // The root sits in slot 1, so level 0 means outside every block. With a size field of 24 the
  // content starts at offset 13 (4 + 1 + 8) and is 16 bytes long.
  blocks_[1] = Span{pos_, size - kBinaryBlockHeader};
  return 1;
}

// Copies from the current position and advances by what was copied. Near the end of the data it
// delivers the bytes that remain, reports the shortage and returns 0, so the destination may be
// partly filled on failure.
int ReadBinaryParser::Read(void* destination, int64_t n) {
  if (!destination) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  const int64_t available = static_cast<int64_t>(data_.size()) - pos_;
  const int64_t got = n < available ? n : (available > 0 ? available : 0);
  if (got > 0) std::memcpy(destination, data_.data() + pos_, static_cast<size_t>(got));
  pos_ += got;
  if (got != n) {
    PARSER_REPORT("Cannot read %i bytes (%i) !", static_cast<int>(n), static_cast<int>(got));
    return 0;
  }
  return 1;
}

int ReadBinaryParser::ReadInt32(int32_t* out) {
  uint8_t bytes[4];
  if (!Read(bytes, 4)) return 0;
  *out = LoadInt32(bytes);
  return 1;
}

// Walks the direct elements of a block once and caches the result under its content offset, which
// differs for every block because a header precedes each content. Nested blocks are recorded as
// spans and stepped over; they get their own index when queried. After damage, the elements found
// before it stay usable, and the cached index keeps later lookups from repeating the walk.
const ReadBinaryParser::BlockIndex& ReadBinaryParser::IndexOf(Span block) {
  const auto found = index_.find(block.start);
  if (found != index_.end()) return found->second;
  BlockIndex& index = index_[block.start];
  const int64_t end = block.start + block.length;
  int64_t p = block.start;
  while (p < end) {
    const uint8_t tag = data_[p];
    const int64_t headerSize = tag == kBinaryKeyTag ? kBinaryKeyHeader : kBinaryBlockHeader;
    // The header must fit before its fields are loaded. Since the root lies within the file and
    // each child within its parent, staying inside the block also keeps these reads inside the
    // data.
    if ((tag != kBinaryKeyTag && tag != kBinaryBlockTag) || end - (p + 1) < headerSize) {
      PARSER_CHECK_FAILED();
      break;
    }
    const uint8_t* header = data_.data() + p + 1;
    const int64_t size = LoadInt32(header);
    // Every element must fit in its block; a damaged size ends the block.
    if (size < headerSize || size > end - (p + 1)) {
      PARSER_CHECK_FAILED();
      break;
    }
    if (tag == kBinaryKeyTag) {
      const int64_t nameLength = LoadInt32(header + 5);
      if (nameLength < 0 || nameLength > size - kBinaryKeyHeader) {
        PARSER_CHECK_FAILED();
        break;
      }
      const int64_t nameStart = p + 1 + kBinaryKeyHeader;
      // The type byte leads the lookup key, so an integer and a float of the same name are
      // separate entries.
      std::string key(1, static_cast<char>(header[4]));
      key.append(reinterpret_cast<const char*>(data_.data()) + nameStart, static_cast<size_t>(nameLength));
      // For a 4-byte value named "ab" at offset 13, the size is 9 + 2 + 4 = 15: the name starts at
      // 23, the value at 25 with length 4, and the next element at 29.
      index.keys.emplace(std::move(key), Span{nameStart + nameLength, size - kBinaryKeyHeader - nameLength});
    } else {
      index.children.emplace(LoadInt32(header + 4), Span{p + 1 + kBinaryBlockHeader, size - kBinaryBlockHeader});
    }
    p += 1 + size;
  }
  return index;
}

// Searches only the current block, for an exact match of type and name. On success it also moves
// the read position to the value, which the getters rely on when they call Read next. A missing
// key is not reported here, because only the caller knows whether it was required.
int ReadBinaryParser::FindKey(const char* name, uint8_t typeTag, int64_t* dataStart, int64_t* dataLength) {
  if (!hasFile_) return 0;
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  const size_t nameLength = std::strlen(name);
  if (nameLength > static_cast<size_t>(kBinaryMaxName)) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  std::string key(1, static_cast<char>(typeTag));
  key.append(name, nameLength);
  const BlockIndex& index = IndexOf(blocks_[level_]);
  const auto found = index.keys.find(key);
  if (found == index.keys.end()) return 0;
  *dataStart = found->second.start;
  *dataLength = found->second.length;
  pos_ = *dataStart;
  return 1;
}

int ReadBinaryParser::FindChildBlock(int32_t id, Span* content) {
  const BlockIndex& index = IndexOf(blocks_[level_]);
  const auto found = index.children.find(id);
  if (found == index.children.end()) return 0;
  *content = found->second;
  return 1;
}

int ReadBinaryParser::GetFixed(const char* name, uint8_t typeTag, const char* typeWord, void* out, int64_t size,
                               int required) {
  int64_t start = 0, length = 0;
  if (!FindKey(name, typeTag, &start, &length)) {
    if (required) PARSER_REPORT("Required key not found ! [%s][%s]", typeWord, name);
    return 0;
  }
  // A value shorter than its type is damaged; never read the next element as its tail.
  if (length < size) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // FindKey has already placed the position at the value. Extra bytes in a longer value are
  // ignored.
  return Read(out, size);
}

int ReadBinaryParser::GetBool(const char* name, int32_t* out, int required) {
  int32_t value = 0;
  // The raw bytes can be read without byte-order conversion because only zero or non-zero matters.
  if (!GetFixed(name, TEXPARSER_TAG_BOOL, "BOOL", &value, 4, required)) return 0;
  *out = value != 0 ? 1 : 0;
  return 1;
}

int ReadBinaryParser::GetInt(const char* name, int32_t* out, int required) {
  uint8_t bytes[4];
  if (!GetFixed(name, TEXPARSER_TAG_INT, "INT", bytes, 4, required)) return 0;
  *out = LoadInt32(bytes);
  return 1;
}

int ReadBinaryParser::GetFloat(const char* name, float* out, int required) {
  uint8_t bytes[4];
  if (!GetFixed(name, TEXPARSER_TAG_FLOAT, "FLOAT", bytes, 4, required)) return 0;
  LoadFloats(bytes, out, 1);
  return 1;
}

int ReadBinaryParser::GetVector(const char* name, float* out4, int required) {
  uint8_t bytes[16];
  if (!GetFixed(name, TEXPARSER_TAG_VECTOR, "VECTOR", bytes, sizeof(bytes), required)) return 0;
  LoadFloats(bytes, out4, 4);
  return 1;
}

int ReadBinaryParser::GetMatrix(const char* name, float* out16, int required) {
  uint8_t bytes[64];
  if (!GetFixed(name, TEXPARSER_TAG_MATRIX, "MATRIX", bytes, sizeof(bytes), required)) return 0;
  LoadFloats(bytes, out16, 16);
  return 1;
}

int ReadBinaryParser::GetString(const char* name, char* buffer, int length, int required) {
  int64_t start = 0, dataLength = 0;
  if (!FindKey(name, TEXPARSER_TAG_STRING, &start, &dataLength)) {
    if (required) PARSER_REPORT("Required key not found ! [STRING][%s]", name);
    return 0;
  }
  // A length of 1 is reported but still yields an empty string; 0 or less yields nothing.
  if (length <= 1) PARSER_REPORT("Key: [%s] -- LenLimit [%i] !", name, length);
  if (length < 1) return 0;
  if (!buffer) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // Clearing the buffer supplies the terminator, since at most length - 1 characters are read.
  // With length 5, an 8-character text is cut to its first 4 and the call still returns 1.
  std::memset(buffer, 0, static_cast<size_t>(length));
  const int64_t n = dataLength < length - 1 ? dataLength : length - 1;
  return Read(buffer, n);
}

int ReadBinaryParser::GetData(const char* name, void* buffer, int size, int required) {
  int64_t start = 0, dataLength = 0;
  if (!FindKey(name, TEXPARSER_TAG_DATA, &start, &dataLength)) {
    if (required) PARSER_REPORT("Required key not found ! [DATA][%s]", name);
    return 0;
  }
  if (size < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // Short data is refused whole rather than padded with the following bytes.
  if (dataLength < size) {
    PARSER_REPORT("Lack of data ! [%i > %i]", size, static_cast<int>(dataLength));
    return 0;
  }
  return Read(buffer, size);
}

int ReadBinaryParser::EnterBlock(int32_t id) {
  if (!hasFile_) return 0;
  if (level_ < 0 || level_ >= TEXPARSER_MAX_LEVELS) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  // From level 0 the only block to enter is the root, so the id is not looked at.
  if (level_ == 0) return EnterRoot();
  Span content;
  if (!FindChildBlock(id, &content)) return 0;
  // The level check above keeps the incremented index at most TEXPARSER_MAX_LEVELS, the last slot
  // of blocks_.
  blocks_[++level_] = content;
  return 1;
}

int ReadBinaryParser::HasBlock(int32_t id) {
  if (!hasFile_) return 0;
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  Span content;
  return FindChildBlock(id, &content);
}

int ReadBinaryParser::LeaveBlock() {
  if (level_ < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  --level_;
  return 1;
}

// Saves the position in the tree and returns to the root, so the caller can look elsewhere and
// come back with PopContext. The spans are saved along with the level because entering other
// blocks meanwhile overwrites the deeper slots. At level 0 the level stays 0.
int ReadBinaryParser::PushContext() {
  contexts_.push_back(Context{level_, blocks_});
  if (level_ > 1) level_ = 1;
  return 1;
}

int ReadBinaryParser::PopContext() {
  if (contexts_.empty()) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  level_ = contexts_.back().level;
  blocks_ = std::move(contexts_.back().blocks);
  contexts_.pop_back();
  return 1;
}

// ---------------------------------------------------------------- writer

WriteBinaryParser::WriteBinaryParser(const char* fileName) : TexParser(fileName, "WriteBinaryParser") {
  file_ = std::fopen(fileName_, "wb");
  if (!file_) {
    PARSER_REPORT("Cannot open [%s] for parsing !", fileName_);
    return;
  }
  WriteInt32(static_cast<int32_t>(TEXPARSER_BINARY_UID));
  if (!BeginBlock(-1)) PARSER_CHECK_FAILED();
}

WriteBinaryParser::~WriteBinaryParser() {
  if (!file_) return;
  EndBlock();
  // Any level other than 0 means a block was entered and not left, so its size still holds the
  // placeholder -1, which the reader rejects as too small.
  if (level_ != 0) PARSER_CHECK_FAILED();
  std::fclose(file_);
}

void WriteBinaryParser::Write(const void* bytes, size_t n) {
  // Lets PutString pass a null text with size 0 without handing the null pointer to fwrite.
  if (n == 0) return;
  if (std::fwrite(bytes, 1, n, file_) != n) PARSER_CHECK_FAILED();
}

void WriteBinaryParser::WriteInt32(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  Write(bytes, 4);
}

// Remembers where the size field lies, then writes -1 there because the content length is not
// known yet. The slot used is the level before the increment, so LeaveBlock must decrement first
// to find it again.
int WriteBinaryParser::EnterBlock(int32_t id) {
  if (!file_) return 0;
  if (level_ < 0 || level_ >= TEXPARSER_MAX_LEVELS) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  Write(&kBinaryBlockTag, 1);
  blockId_[level_] = id;
  sizeOffset_[level_] = std::ftell(file_);
  ++level_;
  WriteInt32(-1);
  WriteInt32(id);
  return 1;
}

int WriteBinaryParser::LeaveBlock() {
  if (!file_) return 0;
  if (level_ <= 0) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  --level_;
  const long end = std::ftell(file_);
  std::fseek(file_, sizeOffset_[level_], SEEK_SET);
  // With the size field at offset 5 and the end at 29, the stored size is 24: the 8-byte header
  // plus 16 bytes of content.
  WriteInt32(static_cast<int32_t>(end - sizeOffset_[level_]));
  WriteInt32(blockId_[level_]);
  // Returns to the end so that the next element follows the block instead of overwriting its
  // content.
  std::fseek(file_, end, SEEK_SET);
  return 1;
}

// Writes one complete element in the order IndexOf expects: tag, size, type, name length, name,
// value. Its size is known up front, so nothing needs patching later.
int WriteBinaryParser::PutKey(const char* name, uint8_t typeTag, const void* data, size_t size) {
  if (!file_) return 0;
  const size_t nameLength = std::strlen(name);
  Write(&kBinaryKeyTag, 1);
  WriteInt32(static_cast<int32_t>(kBinaryKeyHeader + nameLength + size));
  Write(&typeTag, 1);
  WriteInt32(static_cast<int32_t>(nameLength));
  Write(name, nameLength);
  Write(data, size);
  return 1;
}

int WriteBinaryParser::PutBool(const char* name, const int32_t* value) {
  uint8_t bytes[4];
  StoreInt32(bytes, *value != 0 ? 1 : 0);
  return PutKey(name, TEXPARSER_TAG_BOOL, bytes, 4);
}

int WriteBinaryParser::PutInt(const char* name, const int32_t* value) {
  uint8_t bytes[4];
  StoreInt32(bytes, *value);
  return PutKey(name, TEXPARSER_TAG_INT, bytes, 4);
}

int WriteBinaryParser::PutFloat(const char* name, const float* value) {
  uint8_t bytes[4];
  StoreFloats(bytes, value, 1);
  return PutKey(name, TEXPARSER_TAG_FLOAT, bytes, sizeof(bytes));
}

int WriteBinaryParser::PutString(const char* name, const char* text) {
  // A null text is stored as an empty string, so the key still exists when read back.
  return PutKey(name, TEXPARSER_TAG_STRING, text, text ? std::strlen(text) : 0);
}

int WriteBinaryParser::PutVector(const char* name, const float* value4) {
  uint8_t bytes[16];
  StoreFloats(bytes, value4, 4);
  return PutKey(name, TEXPARSER_TAG_VECTOR, bytes, sizeof(bytes));
}

int WriteBinaryParser::PutMatrix(const char* name, const float* value16) {
  uint8_t bytes[64];
  StoreFloats(bytes, value16, 16);
  return PutKey(name, TEXPARSER_TAG_MATRIX, bytes, sizeof(bytes));
}

int WriteBinaryParser::PutData(const char* name, const void* data, int size) {
  // Empty data is refused, matching GetData, which accepts no request below one byte.
  if (size < 1) {
    PARSER_CHECK_FAILED();
    return 0;
  }
  return PutKey(name, TEXPARSER_TAG_DATA, data, static_cast<size_t>(size));
}
