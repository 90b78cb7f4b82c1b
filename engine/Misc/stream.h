// Buffered byte streams over a raw block device (a disk file or a memory
// block), with optional zlib bodies, byte ranges, random access, a text mode,
// line readers and the written-file header.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "platform/system/file_system.h"

// Mode word.
enum : uint32_t {
  STREAM_READ = 0x0001,
  STREAM_WRITE = 0x0002,
  STREAM_RANDOM = 0x0004,
  STREAM_KEEP_EXISTING = 0x0008,
  STREAM_SCRIPT = 0x0010,  // accepted, no effect
  STREAM_TEXT = 0x0040,
  STREAM_NO_HEADER = 0x0100,
  STREAM_RAW = 0x0400,
  STREAM_LEVEL_MASK = 0xF000,
  STREAM_COMPRESSED = 0x6000,  // the level every writer of the program uses
};

// State word.
enum : uint32_t {
  STREAM_OK = 0,
  STREAM_END = 1,
  STREAM_BAD_CALL = 2,
  STREAM_ERROR = 4,
};

// Flag byte of the written-file header (0x02 and 0x40 only in the file index
// and archive directories).
enum : uint8_t {
  FILE_COMPRESSED = 0x01,
  FILE_COPY_COMPRESSED = 0x02,
  FILE_TEXT = 0x04,
  FILE_HAS_NAME = 0x08,
  FILE_HAS_VALUE = 0x10,
  FILE_HAS_GUID = 0x20,
  FILE_ALIAS = 0x40,
};

const uint32_t FILE_HEADER_MAGIC = 0x00D0A1FF;  // FF A1 D0 as a little-endian word

struct z_stream_s;

// The root: mode and state with a Close that clears both.
class CStreamRoot {
 public:
  virtual ~CStreamRoot() {}
  virtual int Close() {
    m_Mode = 0;
    m_State = 0;
    return 1;
  }

  uint32_t m_Mode = 0;
  uint32_t m_State = 0;
};

class CStream : public CStreamRoot {
 public:
  CStream() {}
  ~CStream() override;
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  int Close() override;
  // Raw device transfers: position -1 continues where the last one ended.
  // The length is in/out; the result is a state code.
  virtual int ReadBlock(void* dest, uint32_t* length, int32_t position);
  virtual int WriteBlock(const void* src, uint32_t* length, int32_t position);
  virtual int FlushDevice();

  int Open(uint32_t mode, uint32_t baseOffset, int32_t limit, uint32_t bufferSize);

  bool IsOk() const { return (m_Mode & (STREAM_READ | STREAM_WRITE)) != 0 && m_State == 0; }
  bool IsReading() const { return (m_Mode & STREAM_READ) != 0; }
  bool IsWriting() const { return (m_Mode & STREAM_WRITE) != 0; }
  bool IsCompressed() const { return (m_Mode & STREAM_LEVEL_MASK) != 0; }
  // Major version in byte 2, minor in byte 3; the low 16 bits take no part.
  bool IsVersionAtLeast(uint32_t required) const;
  uint32_t GetFileValue() const { return m_FileValue; }
  void SetFileValue(uint32_t value) { m_FileValue = value; }
  int32_t GetLimit() const { return m_Limit; }
  uint32_t GetBaseOffset() const { return m_BaseOffset; }
  uint32_t GetBufferSize() const { return m_BufferSize; }
  // Bytes a writer holds that have not reached its device yet.
  uint32_t GetBufferedCount() const { return IsWriting() ? m_Pos : 0; }

  // Reading.
  void Read(void* dest, uint32_t size);
  void ReadCount(void* dest, uint32_t size, uint32_t* count);
  void Skip(uint32_t size, int stopByte = -1);
  void ReadByte(uint8_t* out);
  int PeekByte();
  int CanRead();
  int ReadUntil(char* buffer, uint32_t size, char delimiter);
  // maximum is the buffer's size in bytes, terminator included.
  int ReadTextLine(char* buffer, uint32_t maximum, uint32_t options, int* lineCounter);
  // Little-endian fields; the output stays untouched when the read fails.
  bool ReadU8(uint8_t* out);
  bool ReadU16(uint16_t* out);
  bool ReadU32(uint32_t* out) {
    // Four bytes already in the buffer of a sound reader: taken in place.
    if (m_State == STREAM_OK && (m_Mode & STREAM_READ) && m_Pos <= m_Fill && m_Fill - m_Pos >= 4) {
      const uint8_t* b = m_Buffer + m_Pos;
      m_Pos += 4;
      *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
             static_cast<uint32_t>(b[3]) << 24;
      return true;
    }
    return ReadU32Refill(out);
  }
  bool ReadI32(int32_t* out) {
    uint32_t v;
    if (!ReadU32(&v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  bool ReadU64(uint64_t* out);
  bool ReadGuid(GUID* out);

  // Writing.
  void Write(const void* src, uint32_t size);
  void WriteByte(uint8_t value);
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteU64(uint64_t value);
  void WriteGuid(const GUID& guid);
  void Flush();

  // Positioning: origin 0 start, 1 current, 2 the length limit, else 0.
  void Seek(int32_t offset, int origin);
  void SeekTo(int32_t position) { Seek(position, 0); }
  int32_t TellRead() const;
  // Bytes a reader can still deliver when that is known (an uncompressed
  // stream with a limit), else INT32_MAX.
  int32_t GetRemaining() const;

  // The written-file header.
  int WriteFileHeader(const GUID* guid, const char* name, uint32_t value, bool restart);
  // name: 256 bytes, zero-terminated; any output may be null.
  int ReadFileHeader(GUID* guid, char* name, uint32_t* value);
  int ReadFileHeader(GUID* guid, CString* name, uint32_t* value);
  int RestartCompression();
  // A compressed reader whose raw bytes are checked otherwise (a file's own
  // CRC) leaves its zlib streams' own checksum unchecked from here on: the
  // inflated bytes are the same, the stream's structure is still checked.
  void SkipInflateCheck();
  // Raw bytes of a compressed reader before its current zlib stream (after a
  // header, where the body stream starts).
  uint32_t GetRawStreamOffset() const { return m_RawStreamOffset; }

 protected:
  void Refill();
  void FlushBuffer(int zlibFlush);
  bool CanDoRead();
  bool CanDoWrite();
  void FreeBuffers();
  void ClearEndAfterProbe() {
    if (m_State == STREAM_END) m_State = STREAM_OK;
  }

  uint8_t* m_Buffer = nullptr;
  uint32_t m_BufferSize = 0;
  uint32_t m_Fill = 0;
  uint32_t m_Pos = 0;
  uint32_t m_BufferStart = 0;
  int32_t m_Limit = -1;
  uint32_t m_BaseOffset = 0;
  uint32_t m_FileValue = 0;
  z_stream_s* m_Zlib = nullptr;
  uint8_t* m_ZBuffer = nullptr;
  uint32_t m_RawConsumed = 0;   // raw bytes a compressed reader took
  bool m_Reposition = false;    // next refill names its position
  uint32_t m_RawStreamOffset = 0;
  uint32_t m_BodyStart = 0;     // read position where the current zlib stream starts
  bool m_ZlibEnded = false;     // the current zlib stream reached its end
  bool m_bNoInflateCheck = false;  // SkipInflateCheck: no zlib checksum

 private:
  bool ReadU32Refill(uint32_t* out);
  bool InitZlib();
  void EndZlib();
  void RefillPlain();
  void RefillCompressed();
  uint32_t InflateInto(uint8_t* out, uint32_t size);
  void FlushPlain(int zlibFlush);
  void FlushCompressed(int zlibFlush);
  bool WriteOutCompressed();
  bool FinishInflate();
};

// A disk file through a host file handle.
class CDiskStream : public CStream {
 public:
  CDiskStream() {}
  CDiskStream(const char* name, uint32_t mode, uint32_t offset, int32_t length, uint32_t bufferSize) {
    OpenDiskFile(name, mode, offset, length, bufferSize);
  }
  ~CDiskStream() override;

  int Close() override;
  int ReadBlock(void* dest, uint32_t* length, int32_t position) override;
  int WriteBlock(const void* src, uint32_t* length, int32_t position) override;
  int FlushDevice() override;

  int OpenDiskFile(const char* name, uint32_t mode, uint32_t offset, int32_t length, uint32_t bufferSize);
  int64_t GetFileSize() const;
  int GetEncoding() const { return m_Encoding; }

 protected:
  int FailOpen();

  sys::FileHandle m_Handle = sys::kNoFile;
  int m_Encoding = 0;  // 0 none, 1 8-bit text, 2 UTF-16 text
};

// A growable block that belongs to the caller, who keeps its pointer and size.
// The stream may replace the block when it grows it, so the block comes from
// the program allocator (MemAlloc/MemFree).
class CMemoryStream : public CStream {
 public:
  CMemoryStream() {}
  CMemoryStream(uint8_t** block, uint32_t* size, uint32_t mode, int32_t capacity, uint32_t growthStep) {
    Open(block, size, mode, capacity, growthStep);
  }
  ~CMemoryStream() override;

  using CStream::Open;
  int Open(uint8_t** block, uint32_t* size, uint32_t mode, int32_t capacity, uint32_t growthStep);
  int Close() override;
  int ReadBlock(void* dest, uint32_t* length, int32_t position) override;
  int WriteBlock(const void* src, uint32_t* length, int32_t position) override;
  int FlushDevice() override { return 0; }

 private:
  uint8_t** m_Block = nullptr;
  uint32_t* m_Size = nullptr;
  uint32_t m_Capacity = 0;
  uint32_t m_Cursor = 0;
  uint32_t m_GrowthStep = 0;
};

// Stream form of strings: a signed 32-bit length n (characters up to the
// first zero), then n characters without terminator (wide: 2n bytes).  A
// negative length or one beyond the remaining data is refused (state 4, the
// string left empty, result 0).
int StreamReadString(CStream* stream, CString& out);
int StreamReadWString(CStream* stream, CWString& out);
void StreamWriteString(CStream* stream, const CString& text);
void StreamWriteWString(CStream* stream, const CWString& text);

// Out-of-line read for callers that take its address.
void StreamRead(CStream* stream, void* dest, uint32_t size);

// Fixed records, each value in order, little-endian, no padding.
void StreamRead3Words(CStream* stream, uint16_t values[3]);
void StreamWrite3Words(CStream* stream, const uint16_t values[3]);
void StreamRead3Bytes(CStream* stream, uint8_t values[3]);
void StreamWrite3Bytes(CStream* stream, const uint8_t values[3]);
void StreamRead4Dwords(CStream* stream, uint32_t values[4]);
void StreamWrite4Dwords(CStream* stream, const uint32_t values[4]);

// Creates every missing folder along a path.
bool MakePathFolders(const char* path);

// True while the file index is active: disk streams then leave header
// detection to the index.
bool IsFileIndexActive();
void SetFileIndexActive(bool active);

// The one place where the stream and file layers report survivable problems
// (damaged archives, unresolvable names): LogWarning unless a function is set.
void FileLogWarning(const char* format, ...);
void SetFileLogFunction(void (*log)(const char* line));
