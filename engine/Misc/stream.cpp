/*
 * Moves bytes between callers and a device through one buffer, with optional zlib compression,
 * text conversion and a header in front of the data. A stream is opened in one direction, then the
 * read and write methods work on m_Buffer; when it runs out or fills up, Refill and FlushBuffer go
 * to the virtual ReadBlock and WriteBlock, which the disk and memory streams supply. These steps
 * share m_State: once it is no longer STREAM_OK, reads and writes do nothing, so a caller may
 * check after a whole series. Writers need Close, because the last buffer goes out there.
 */
#include "engine/Misc/stream.h"

#include <zlib.h>

#include "engine/Misc/error.h"
#include "engine/Misc/memory.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool g_fileIndexActive = false;

const uint32_t kDefaultBufferSize = 512;

int LevelOf(uint32_t mode) { return static_cast<int>((mode & STREAM_LEVEL_MASK) >> 12); }

}  // namespace

static void (*g_fileLog)(const char* line) = nullptr;

bool IsFileIndexActive() { return g_fileIndexActive; }
void SetFileIndexActive(bool active) { g_fileIndexActive = active; }

void SetFileLogFunction(void (*log)(const char* line)) { g_fileLog = log; }

void FileLogWarning(const char* format, ...) {
  static bool inside = false;  // the log itself may write through a stream
  // A warning raised while another is being logged is dropped; otherwise a log that writes through
  // a failing stream could call itself without end.
  if (inside) return;
  inside = true;
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_fileLog)
    g_fileLog(line);
  else
    LogWarning("%s", line);
  inside = false;
}

// ---------------------------------------------------------------------------
// Opening and closing

CStream::~CStream() { FreeBuffers(); }

int CStream::Open(uint32_t mode, uint32_t baseOffset, int32_t limit, uint32_t bufferSize) {
  // Exactly one direction must be given, and a stream in use must be closed first: trying to open
  // it again puts the running stream into STREAM_ERROR. Text reading excludes random access; the
  // disk reader drops carriage returns, so stream positions stop matching file offsets.
  bool reading = (mode & STREAM_READ) != 0;
  bool writing = (mode & STREAM_WRITE) != 0;
  bool refused = reading == writing || (reading && (mode & STREAM_TEXT) && (mode & STREAM_RANDOM)) ||
                 (writing && baseOffset != 0);
  if (refused || m_Mode != 0 || m_State != 0) {
    m_State = STREAM_ERROR;
    return 0;
  }
  if (bufferSize == 0) bufferSize = kDefaultBufferSize;
  m_Buffer = static_cast<uint8_t*>(malloc(bufferSize));
  if (!m_Buffer) {
    m_State = STREAM_ERROR;
    return 0;
  }
  m_BufferSize = bufferSize;
  // m_Fill is the number of valid bytes for a reader but the room in the buffer for a writer, so
  // m_Pos >= m_Fill means used up in one case and full in the other.
  m_Fill = reading ? 0 : bufferSize;
  m_Pos = 0;
  m_BufferStart = 0;
  m_BaseOffset = baseOffset;
  m_Limit = limit;
  m_FileValue = 0;
  m_RawConsumed = 0;
  m_RawStreamOffset = 0;
  m_BodyStart = 0;
  m_Reposition = false;
  m_bNoInflateCheck = false;
  m_Mode = mode;
  if ((mode & STREAM_LEVEL_MASK) && !InitZlib()) {
    FreeBuffers();
    m_Mode = 0;
    m_State = STREAM_ERROR;
    return 0;
  }
  return 1;
}

bool CStream::InitZlib() {
  // The buffer is kept when a later zlib stream starts; RestartCompression relies on that, since
  // unread raw bytes still lie in it. calloc clears the allocator and input pointers that zlib's
  // init functions look at.
  if (!m_ZBuffer) m_ZBuffer = static_cast<uint8_t*>(malloc(m_BufferSize));
  m_Zlib = static_cast<z_stream*>(calloc(1, sizeof(z_stream)));
  m_ZlibEnded = false;
  if (!m_ZBuffer || !m_Zlib) return false;
  int r;
  if (IsReading()) {
    r = inflateInit(m_Zlib);
    if (r == Z_OK && m_bNoInflateCheck) inflateValidate(m_Zlib, 0);
  } else {
    r = deflateInit(m_Zlib, LevelOf(m_Mode));
    m_Zlib->next_out = m_ZBuffer;
    m_Zlib->avail_out = m_BufferSize;
  }
  if (r != Z_OK) {
    free(m_Zlib);
    m_Zlib = nullptr;
    return false;
  }
  return true;
}

void CStream::EndZlib() {
  if (!m_Zlib) return;
  if (IsReading())
    inflateEnd(m_Zlib);
  else
    deflateEnd(m_Zlib);
  free(m_Zlib);
  m_Zlib = nullptr;
}

void CStream::FreeBuffers() {
  EndZlib();
  free(m_ZBuffer);
  m_ZBuffer = nullptr;
  free(m_Buffer);
  m_Buffer = nullptr;
  m_BufferSize = 0;
  m_Fill = m_Pos = m_BufferStart = 0;
}

// Finishes a writer's output, then takes the result before the buffers go: it is 1 only with
// STREAM_OK, so a reader that has met STREAM_END gets 0. The last flush calls the virtual
// WriteBlock, which is why the derived destructors close the stream themselves; ~CStream only
// frees memory.
int CStream::Close() {
  bool wasOpen = (m_Mode & (STREAM_READ | STREAM_WRITE)) != 0;
  if (wasOpen && IsWriting() && m_State == STREAM_OK) FlushBuffer(Z_FINISH);
  int result = wasOpen && m_State == STREAM_OK ? 1 : 0;
  FreeBuffers();
  CStreamRoot::Close();
  return result;
}

int CStream::ReadBlock(void*, uint32_t* length, int32_t) {
  *length = 0;
  return STREAM_BAD_CALL;
}

int CStream::WriteBlock(const void*, uint32_t* length, int32_t) {
  *length = 0;
  return STREAM_BAD_CALL;
}

int CStream::FlushDevice() { return STREAM_OK; }

// The major number sits in bits 16 to 23 and the minor above it, so the words cannot be compared
// as plain integers: 0x05020000 is 2.5 and satisfies 0x03020000 (2.3), but not 0x00030000 (3.0),
// although it is the larger number.
bool CStream::IsVersionAtLeast(uint32_t required) const {
  uint32_t major = (m_FileValue >> 16) & 0xFF, minor = m_FileValue >> 24;
  uint32_t needMajor = (required >> 16) & 0xFF, needMinor = required >> 24;
  return major > needMajor || (major == needMajor && minor >= needMinor);
}

// ---------------------------------------------------------------------------
// Reading

bool CStream::CanDoRead() {
  // A closed stream or one already stopped keeps its state, so the first cause stays visible; only
  // a call in the wrong direction on a good stream sets a new one.
  if ((m_Mode & (STREAM_READ | STREAM_WRITE)) == 0 || m_State != STREAM_OK) return false;
  if (!IsReading()) {
    m_State = STREAM_BAD_CALL;
    return false;
  }
  return true;
}

void CStream::Refill() {
  if (IsCompressed())
    RefillCompressed();
  else
    RefillPlain();
}

void CStream::RefillPlain() {
  // The used bytes move into m_BufferStart, which holds the stream position of m_Buffer[0]. With a
  // limit of 1100, 512 + 512 bytes read leave 76 to request; 0 left is the end of the stream
  // without asking the device.
  m_BufferStart += m_Pos;
  m_Pos = 0;
  m_Fill = 0;
  uint32_t request = m_BufferSize;
  if (m_Limit >= 0) {
    uint32_t left = static_cast<uint32_t>(m_Limit) > m_BufferStart ? static_cast<uint32_t>(m_Limit) - m_BufferStart : 0;
    request = std::min(request, left);
  }
  if (request == 0) {
    m_State = STREAM_END;
    return;
  }
  uint32_t at = m_BaseOffset + m_BufferStart;
  // -1 lets the device carry on where it stands. A real position goes out only for random access,
  // at offset 0 or after Seek; sequential disk readers with a base offset count on OpenDiskFile
  // having moved the file there.
  int32_t position = ((m_Mode & STREAM_RANDOM) || at == 0 || m_Reposition) ? static_cast<int32_t>(at) : -1;
  m_Reposition = false;
  uint32_t length = request;
  m_State = static_cast<uint32_t>(ReadBlock(m_Buffer, &length, position));
  m_Fill = std::min(length, request);
}

void CStream::RefillCompressed() {
  m_BufferStart += m_Pos;
  m_Pos = 0;
  m_Fill = InflateInto(m_Buffer, m_BufferSize);
}

// Decompresses into out until at least one byte arrives; 0 with the state
// set at the end of the data or on an error. Raw bytes that run out before
// the zlib stream's end are a truncated body: an error, not the end of data.
uint32_t CStream::InflateInto(uint8_t* out, uint32_t size) {
  z_stream* z = m_Zlib;
  if (m_ZlibEnded) {
    m_State = STREAM_END;
    return 0;
  }
  z->next_out = out;
  z->avail_out = size;
  for (;;) {
    // zlib may hold output for input it already took: it runs before any
    // further raw bytes are fetched.
    int r = inflate(z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      m_ZlibEnded = true;
      // Bytes that came along with the stream's end are delivered first; m_ZlibEnded makes the
      // next call report STREAM_END.
      if (z->avail_out == size) m_State = STREAM_END;
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      m_State = STREAM_ERROR;
      return 0;
    }
    if (z->avail_out != size) break;
    if (z->avail_in != 0) continue;
    uint32_t request = m_BufferSize;
    // For a compressed body the limit counts raw bytes, measured by m_RawConsumed, while
    // m_BufferStart counts decompressed ones.
    if (m_Limit >= 0) {
      uint32_t limit = static_cast<uint32_t>(m_Limit);
      request = std::min(request, limit > m_RawConsumed ? limit - m_RawConsumed : 0u);
    }
    uint32_t length = request;
    int result = STREAM_END;
    if (request != 0) {
      int32_t position = -1;
      if (m_Reposition || (m_RawConsumed == 0 && ((m_Mode & STREAM_RANDOM) || m_BaseOffset == 0)))
        position = static_cast<int32_t>(m_BaseOffset + m_RawConsumed);
      m_Reposition = false;
      result = ReadBlock(m_ZBuffer, &length, position);
      length = std::min(length, request);
    }
    if (request == 0 || result != STREAM_OK || length == 0) {
      m_State = STREAM_ERROR;
      return 0;
    }
    m_RawConsumed += length;
    z->next_in = m_ZBuffer;
    z->avail_in = length;
  }
  return size - z->avail_out;
}

void CStream::Read(void* dest, uint32_t size) {
  uint32_t count;
  ReadCount(dest, size, &count);
}

// Delivers what it can get and reports it in count; a short count goes with a state other than
// STREAM_OK.
void CStream::ReadCount(void* dest, uint32_t size, uint32_t* count) {
  uint32_t done = 0;
  if (CanDoRead()) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (done < size) {
      if (m_Pos >= m_Fill && IsCompressed() && size - done >= m_BufferSize) {
        // A large read of a compressed body decompresses straight into the
        // caller's memory: the same bytes, without the small-buffer detour.
        m_BufferStart += m_Pos;
        m_Pos = m_Fill = 0;
        uint32_t n = InflateInto(out + done, size - done);
        m_BufferStart += n;
        done += n;
        if (m_State != STREAM_OK) break;
        continue;
      }
      if (m_Pos >= m_Fill) {
        Refill();
        if (m_State != STREAM_OK) break;
        continue;
      }
      uint32_t n = std::min(size - done, m_Fill - m_Pos);
      memcpy(out + done, m_Buffer + m_Pos, n);
      m_Pos += n;
      done += n;
    }
  }
  if (count) *count = done;
}

// A negative stopByte skips size bytes. Otherwise the position ends just behind the first match:
// skipping up to 10 bytes of "ab;cd" with ';' leaves 'c' next.
void CStream::Skip(uint32_t size, int stopByte) {
  if (!CanDoRead()) return;
  uint32_t done = 0;
  while (done < size) {
    if (m_Pos >= m_Fill) {
      Refill();
      if (m_State != STREAM_OK) return;
      continue;
    }
    uint32_t n = std::min(size - done, m_Fill - m_Pos);
    if (stopByte >= 0) {
      const void* hit = memchr(m_Buffer + m_Pos, stopByte, n);
      if (hit) {
        m_Pos = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - m_Buffer) + 1;
        return;
      }
    }
    m_Pos += n;
    done += n;
  }
}

void CStream::ReadByte(uint8_t* out) {
  if (!CanDoRead()) return;
  if (m_Pos >= m_Fill) {
    Refill();
    if (m_State != STREAM_OK || m_Pos >= m_Fill) return;
  }
  *out = m_Buffer[m_Pos++];
}

// Refills if needed, so after a result of 0 or more m_Buffer[m_Pos] is valid and the caller may
// step over it with ++m_Pos. At the end of the data it returns -1 and leaves STREAM_END in
// m_State.
int CStream::PeekByte() {
  if (!CanDoRead()) return -1;
  while (m_Pos >= m_Fill) {
    Refill();
    if (m_State != STREAM_OK) return -1;
  }
  return m_Buffer[m_Pos];
}

int CStream::CanRead() { return PeekByte() >= 0 ? 1 : 0; }

bool CStream::ReadU8(uint8_t* out) {
  uint8_t b[1];
  uint32_t n = 0;
  ReadCount(b, 1, &n);
  if (n != 1) return false;
  *out = b[0];
  return true;
}

// Low byte first, whatever the machine's own order: 34 12 gives 0x1234. A value cut off by the end
// of the data leaves *out unchanged.
bool CStream::ReadU16(uint16_t* out) {
  uint8_t b[2];
  uint32_t n = 0;
  ReadCount(b, 2, &n);
  if (n != 2) return false;
  *out = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool CStream::ReadU32Refill(uint32_t* out) {
  uint8_t b[4];
  uint32_t n = 0;
  ReadCount(b, 4, &n);
  if (n != 4) return false;
  *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool CStream::ReadU64(uint64_t* out) {
  uint32_t lo, hi;
  if (!ReadU32(&lo) || !ReadU32(&hi)) return false;
  *out = static_cast<uint64_t>(hi) << 32 | lo;
  return true;
}

bool CStream::ReadGuid(GUID* out) {
  GUID g;
  if (!ReadU32(&g.Data1) || !ReadU16(&g.Data2) || !ReadU16(&g.Data3)) return false;
  uint32_t n = 0;
  ReadCount(g.Data4, 8, &n);
  if (n != 8) return false;
  *out = g;
  return true;
}

int CStream::ReadUntil(char* buffer, uint32_t size, char delimiter) {
  if (size == 0 || !CanDoRead()) return 0;
  // size limits the bytes consumed, delimiter included, while one place is kept for the
  // terminator: with size 4, "abc," is taken whole and stores "abc".
  uint32_t stored = 0, consumed = 0;
  while (consumed < size) {
    if (m_Pos >= m_Fill) {
      Refill();
      if (m_State != STREAM_OK) break;
      continue;
    }
    char c = static_cast<char>(m_Buffer[m_Pos++]);
    ++consumed;
    if (c == delimiter) break;
    if (stored < size - 1) buffer[stored++] = c;
  }
  buffer[stored] = 0;
  // Text that ends without a delimiter still counts as a good read; the next call meets the end
  // again and returns 0.
  if (m_State == STREAM_END && consumed > 0) m_State = STREAM_OK;
  return static_cast<int>(stored);
}

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// maximum is the buffer's size: at most maximum - 1 characters are stored,
// so the terminator always lands inside it.
int CStream::ReadTextLine(char* buffer, uint32_t maximum, uint32_t options, int* lineCounter) {
  // Works through one character at a time with PeekByte as lookahead. Option bits: 0x01 collapses
  // blanks, 0x02 respects quotes, 0x04 and 0x08 remove line and block comments. A line longer than
  // the buffer is still consumed up to its newline: a size of 4 turns "hello" into "hel" and the
  // next call starts on the next line.
  if (!buffer || maximum == 0) return 0;
  if (!CanDoRead()) {
    buffer[0] = 0;
    return 0;
  }
  maximum -= 1;
  const bool collapse = options & 0x01, quotes = options & 0x02;
  const bool lineComments = options & 0x04, blockComments = options & 0x08;
  uint32_t n = 0;
  bool pendingBlank = false, inQuote = false, inLineComment = false, inBlockComment = false;
  bool lineStart = true, sawComment = false;
  for (;;) {
    int c = PeekByte();
    if (c < 0) break;
    ++m_Pos;
    if (c == '\n') {
      if (lineCounter) ++*lineCounter;
      inLineComment = false;
      inQuote = false;
      // Line breaks inside a block comment are counted but end nothing, so text before and after
      // the comment joins into one line.
      if (inBlockComment) continue;
      if (n > 0) break;
      // An empty line comes back as a single newline of length 1, since 0 means the end of the
      // data. Lines that held just a comment are passed over, and so are empty ones when
      // collapsing.
      if (!collapse && !sawComment && maximum > 0) {
        buffer[n++] = '\n';
        break;
      }
      pendingBlank = false;
      lineStart = true;
      sawComment = false;
      continue;
    }
    if (inLineComment) continue;
    if (inBlockComment) {
      if (c == '*' && PeekByte() == '/') {
        ++m_Pos;
        inBlockComment = false;
      }
      continue;
    }
    if (quotes && c == '"') inQuote = !inQuote;
    if (!inQuote && c == '/') {
      int next = PeekByte();
      // Without block comments, // counts only at the start of a line, blanks aside, so text such
      // as a//b stays whole.
      if (next == '/' && lineComments && (blockComments || lineStart)) {
        ++m_Pos;
        inLineComment = true;
        if (lineStart) {
          sawComment = true;
          n = 0;  // blanks before a comment line are not a line
        }
        continue;
      }
      if (next == '*' && blockComments) {
        ++m_Pos;
        inBlockComment = true;
        if (lineStart) sawComment = true;
        continue;
      }
    }
    if (collapse && !inQuote && IsBlank(c)) {
      // A blank is remembered and written only when another character follows, which drops leading
      // and trailing ones: " a \t b " becomes "a b".
      if (n > 0) pendingBlank = true;
      continue;
    }
    if (!IsBlank(c)) lineStart = false;
    if (pendingBlank) {
      if (n < maximum) buffer[n++] = ' ';
      pendingBlank = false;
    }
    if (n < maximum) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  if (m_State == STREAM_END && n > 0) m_State = STREAM_OK;
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Writing

bool CStream::CanDoWrite() {
  if ((m_Mode & (STREAM_READ | STREAM_WRITE)) == 0 || m_State != STREAM_OK) return false;
  if (!IsWriting()) {
    m_State = STREAM_BAD_CALL;
    return false;
  }
  return true;
}

void CStream::Write(const void* src, uint32_t size) {
  if (!CanDoWrite()) return;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  while (size > 0) {
    if (m_Pos >= m_Fill) {
      FlushBuffer(Z_NO_FLUSH);
      if (m_State != STREAM_OK) return;
      // A flush that succeeds but makes no room would keep this loop going for ever, so it is
      // turned into an error.
      if (m_Pos >= m_Fill) {
        m_State = STREAM_ERROR;
        return;
      }
    }
    uint32_t n = std::min(size, m_Fill - m_Pos);
    memcpy(m_Buffer + m_Pos, in, n);
    m_Pos += n;
    in += n;
    size -= n;
  }
}

void CStream::WriteByte(uint8_t value) { Write(&value, 1); }

void CStream::WriteU16(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Write(b, 2);
}

void CStream::WriteU32(uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  Write(b, 4);
}

void CStream::WriteU64(uint64_t value) {
  WriteU32(static_cast<uint32_t>(value));
  WriteU32(static_cast<uint32_t>(value >> 32));
}

void CStream::WriteGuid(const GUID& guid) {
  WriteU32(guid.Data1);
  WriteU16(guid.Data2);
  WriteU16(guid.Data3);
  Write(guid.Data4, 8);
}

void CStream::Flush() {
  if (!CanDoWrite()) return;
  FlushBuffer(Z_FULL_FLUSH);
}

void CStream::FlushBuffer(int zlibFlush) {
  if (IsCompressed())
    FlushCompressed(zlibFlush);
  else
    FlushPlain(zlibFlush);
  // Z_NO_FLUSH means just make room; the other zlib values, used for plain streams as well, empty
  // the buffer and pass the flush on to the device.
  if (zlibFlush != Z_NO_FLUSH && m_State == STREAM_OK) {
    int r = FlushDevice();
    if (r != STREAM_OK) m_State = static_cast<uint32_t>(r);
  }
}

void CStream::FlushPlain(int zlibFlush) {
  while (m_Pos > 0) {
    // The device may take part of the block. If it takes 200 of 512 bytes, 312 move to the front
    // and m_BufferStart grows by 200.
    uint32_t length = m_Pos;
    int32_t position = (m_Mode & STREAM_RANDOM) ? static_cast<int32_t>(m_BaseOffset + m_BufferStart) : -1;
    int r = WriteBlock(m_Buffer, &length, position);
    length = std::min(length, m_Pos);
    memmove(m_Buffer, m_Buffer + length, m_Pos - length);
    m_Pos -= length;
    m_BufferStart += length;
    if (m_Limit < 0 || m_BufferStart > static_cast<uint32_t>(m_Limit)) m_Limit = static_cast<int32_t>(m_BufferStart);
    if (r != STREAM_OK) {
      m_State = static_cast<uint32_t>(r);
      return;
    }
    if (zlibFlush == Z_NO_FLUSH) return;
    if (length == 0) {
      m_State = STREAM_ERROR;
      return;
    }
  }
}

// Writes the compressed bytes deflate produced; the unwritten rest moves to
// the front.
bool CStream::WriteOutCompressed() {
  z_stream* z = m_Zlib;
  uint32_t produced = m_BufferSize - z->avail_out;
  if (produced == 0) return true;
  uint32_t length = produced;
  int r = WriteBlock(m_ZBuffer, &length, -1);
  length = std::min(length, produced);
  memmove(m_ZBuffer, m_ZBuffer + length, produced - length);
  // With a 512-byte buffer, 400 bytes produced and 300 taken, 100 stay in front and deflate gets
  // 412 bytes of room.
  z->next_out = m_ZBuffer + (produced - length);
  z->avail_out = m_BufferSize - (produced - length);
  return r == STREAM_OK && length > 0;
}

void CStream::FlushCompressed(int zlibFlush) {
  z_stream* z = m_Zlib;
  z->next_in = m_Buffer;
  z->avail_in = m_Pos;
  for (;;) {
    int r = deflate(z, zlibFlush);
    // Z_BUF_ERROR only says that nothing was left to do (for example two
    // flushes in a row); with input still waiting it is an error.
    if (r == Z_STREAM_ERROR || (r == Z_BUF_ERROR && z->avail_in != 0)) {
      m_State = STREAM_ERROR;
      break;
    }
    // A full output buffer means deflate may be holding more, so it is called again after the
    // buffer has been written out.
    bool full = z->avail_out == 0;
    if ((full || zlibFlush != Z_NO_FLUSH) && !WriteOutCompressed()) {
      m_State = STREAM_ERROR;
      break;
    }
    if (zlibFlush == Z_FINISH) {
      if (r == Z_STREAM_END) break;
      continue;
    }
    if (!full) break;
  }
  uint32_t consumed = m_Pos - z->avail_in;
  memmove(m_Buffer, m_Buffer + consumed, z->avail_in);
  m_Pos = z->avail_in;
  m_BufferStart += consumed;
  if (m_Limit < 0 || m_BufferStart > static_cast<uint32_t>(m_Limit)) m_Limit = static_cast<int32_t>(m_BufferStart);
}

// ---------------------------------------------------------------------------
// Positioning

void CStream::Seek(int32_t offset, int origin) {
  if ((m_Mode & (STREAM_READ | STREAM_WRITE)) == 0) return;
  int64_t current = static_cast<int64_t>(m_BufferStart) + m_Pos;
  int64_t limit = m_Limit;
  // Bytes still in the buffer belong to the length: with 512 written out and 100 pending, the end
  // is 612.
  if (IsWriting() && current > limit) limit = current;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = current + offset; break;
    case 2: target = limit + offset; break;
    default: target = 0; origin = 0; break;
  }
  bool allowed = IsReading() ? ((m_Mode & STREAM_RANDOM) || (origin == 0 && target == 0)) : (m_Mode & STREAM_RANDOM);
  // A compressed reader can only start its body again: position 0 is where
  // the body's zlib stream begins (behind a header's own stream).
  if (IsCompressed() && IsReading() && origin == 0 && target == 0) target = m_BodyStart;
  bool rewind = IsCompressed() && target != current;
  if (rewind && !(IsReading() && target == m_BodyStart)) allowed = false;
  if (!allowed || target < 0 || (limit >= 0 && !IsCompressed() && target > limit)) {
    m_State = STREAM_BAD_CALL;
    return;
  }
  if (m_State == STREAM_END) m_State = STREAM_OK;
  // If the first piece of the body is still in the buffer, the ordinary branch below just resets
  // m_Pos. Otherwise inflating starts anew and m_Reposition sends the next raw read back to
  // m_RawStreamOffset.
  if (rewind && m_BufferStart != m_BodyStart) {
    EndZlib();
    if (!InitZlib()) {
      m_State = STREAM_BAD_CALL;
      return;
    }
    m_RawConsumed = m_RawStreamOffset;
    m_BufferStart = m_BodyStart;
    m_Pos = m_Fill = 0;
    m_Reposition = true;
    return;
  }
  if (IsReading()) {
    // A target inside the buffer needs no device access; the end of the buffer counts too, since
    // the next read refills from there.
    if (target >= m_BufferStart && target <= static_cast<int64_t>(m_BufferStart) + m_Fill) {
      m_Pos = static_cast<uint32_t>(target - m_BufferStart);
    } else {
      m_BufferStart = static_cast<uint32_t>(target);
      m_Pos = m_Fill = 0;
      m_Reposition = true;
    }
  } else {
    if (target == current) return;
    // Pending bytes belong to the old position and must be written out before m_BufferStart
    // changes.
    if (m_State == STREAM_OK) FlushBuffer(Z_SYNC_FLUSH);
    m_BufferStart = static_cast<uint32_t>(target);
    m_Pos = 0;
  }
}

int32_t CStream::GetRemaining() const {
  // INT32_MAX stands for not known: the limit of a compressed stream counts raw bytes and says
  // nothing about the decompressed length.
  if (!IsReading() || IsCompressed() || m_Limit < 0) return INT32_MAX;
  int64_t left = static_cast<int64_t>(m_Limit) - m_BufferStart - m_Pos;
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

int32_t CStream::TellRead() const {
  if (!IsReading()) return -1;
  if (IsCompressed()) return 0;
  return static_cast<int32_t>(m_BufferStart + m_Pos);
}

// ---------------------------------------------------------------------------
// The written-file header

int CStream::WriteFileHeader(const GUID* guid, const char* name, uint32_t value, bool restart) {
  if ((m_Mode & (STREAM_READ | STREAM_WRITE)) == 0 || m_State != STREAM_OK || m_BufferStart != 0) {
    m_State = STREAM_ERROR;
    return 0;
  }
  if (!IsWriting()) {
    m_State = STREAM_BAD_CALL;
    return 0;
  }
  size_t nameLength = name ? strlen(name) : 0;
  if (!guid && nameLength == 0 && value == 0) return 0;
  if (nameLength > 255) nameLength = 255;
  uint32_t flags = 0;
  if (IsCompressed()) flags |= FILE_COMPRESSED;
  if (m_Mode & STREAM_TEXT) flags |= FILE_TEXT;
  if (nameLength) flags |= FILE_HAS_NAME;
  if (value) flags |= FILE_HAS_VALUE;
  if (guid) flags |= FILE_HAS_GUID;
  // The magic fills the low three bytes and the flags the top one. Name, value and GUID follow in
  // this order, which ReadFileHeader repeats; a value of 0 is left out and reads back as 0.
  WriteU32(FILE_HEADER_MAGIC | flags << 24);
  if (nameLength) {
    WriteByte(static_cast<uint8_t>(nameLength));
    Write(name, static_cast<uint32_t>(nameLength));
  }
  if (value) WriteU32(value);
  if (guid) WriteGuid(*guid);
  // ReadFileHeader expects a compressed header to be a zlib stream of its own, so the body must
  // begin a new one; on a plain stream this does nothing.
  if (restart) RestartCompression();
  m_FileValue = value;
  return 1;
}

// name must have room for 256 bytes, 255 characters and the terminator. The results are cleared
// first, so fields the header lacks come back as zero or empty.
int CStream::ReadFileHeader(GUID* guid, char* name, uint32_t* value) {
  if (guid) *guid = GUID{};
  if (name) name[0] = 0;
  if (value) *value = 0;
  uint32_t word = 0;
  if (!ReadU32(&word)) return 0;
  uint32_t flags = word >> 24;
  if ((word & 0xFFFFFF) != FILE_HEADER_MAGIC) return static_cast<int>(flags);
  if (flags & FILE_HAS_NAME) {
    uint8_t length = 0;
    ReadU8(&length);
    char text[256];
    Read(text, length);
    if (name && m_State == STREAM_OK) {
      memcpy(name, text, length);
      name[length] = 0;
    }
  }
  if (flags & FILE_HAS_VALUE) {
    uint32_t v = 0;
    if (ReadU32(&v) && value) *value = v;
  }
  if (flags & FILE_HAS_GUID) {
    GUID g;
    if (ReadGuid(&g) && guid) *guid = g;
  }
  if (m_State == STREAM_OK) RestartCompression();
  return static_cast<int>(flags);
}

int CStream::ReadFileHeader(GUID* guid, CString* name, uint32_t* value) {
  char text[256];
  int flags = ReadFileHeader(guid, text, value);
  if (name) *name = text;
  return flags;
}

// Reads the current zlib stream to its end (its data is not wanted).
bool CStream::FinishInflate() {
  z_stream* z = m_Zlib;
  uint8_t scratch[256];
  for (;;) {
    z->next_out = scratch;
    z->avail_out = sizeof scratch;
    int r = inflate(z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) return true;
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    if (z->avail_in == 0) {
      uint32_t length = m_BufferSize;
      if (m_Limit >= 0) {
        uint32_t limit = static_cast<uint32_t>(m_Limit);
        length = std::min(length, limit > m_RawConsumed ? limit - m_RawConsumed : 0u);
      }
      if (length == 0) return false;
      if (ReadBlock(m_ZBuffer, &length, -1) != STREAM_OK || length == 0) return false;
      m_RawConsumed += length;
      z->next_in = m_ZBuffer;
      z->avail_in = length;
    }
  }
}

void CStream::SkipInflateCheck() {
  if (!IsReading() || !IsCompressed()) return;
  // Kept as a flag too, so that streams begun later by InitZlib skip the check as well. Open
  // clears it, so the call belongs after Open.
  m_bNoInflateCheck = true;
  if (m_Zlib) inflateValidate(m_Zlib, 0);
}

int CStream::RestartCompression() {
  if (!IsCompressed() || !m_Zlib) return 0;
  if (IsWriting()) {
    if (m_State == STREAM_OK) FlushBuffer(Z_FINISH);
    EndZlib();
    if (m_State != STREAM_OK || !InitZlib()) {
      m_State = STREAM_BAD_CALL;
      return 0;
    }
    return 1;
  }
  // Reading: the raw bytes behind the finished stream start the next one.
  bool ended = m_State == STREAM_OK && FinishInflate();
  // The bytes lie in m_ZBuffer, which outlives EndZlib, but the z_stream that holds the pointer
  // and count does not, so both are saved first.
  const uint8_t* rest = m_Zlib->next_in;
  uint32_t restLength = m_Zlib->avail_in;
  EndZlib();
  if (!ended || !InitZlib()) {
    m_State = STREAM_BAD_CALL;
    return 0;
  }
  // If 512 raw bytes were fetched and 470 are still unread, the next stream starts at raw offset
  // 42. Seek returns here through this offset and m_BodyStart.
  m_RawStreamOffset = m_RawConsumed - restLength;
  memmove(m_ZBuffer, rest, restLength);
  m_Zlib->next_in = m_ZBuffer;
  m_Zlib->avail_in = restLength;
  m_BufferStart += m_Pos;
  m_Pos = m_Fill = 0;
  m_BodyStart = m_BufferStart;
  return 1;
}

// ---------------------------------------------------------------------------
// Disk streams

CDiskStream::~CDiskStream() { CDiskStream::Close(); }

int CDiskStream::FailOpen() {
  CDiskStream::Close();
  m_State = STREAM_ERROR;
  return 0;
}

int CDiskStream::OpenDiskFile(const char* name, uint32_t mode, uint32_t offset, int32_t length,
                              uint32_t bufferSize) {
  if (!Open(mode, offset, length, bufferSize)) return 0;
  m_Encoding = 0;
  if (IsWriting()) {
    MakePathFolders(name);
    m_Handle = sys::FileOpenWrite(name, (mode & STREAM_KEEP_EXISTING) != 0);
  } else {
    m_Handle = sys::FileOpenRead(name);
  }
  if (m_Handle == sys::kNoFile) return FailOpen();
  int64_t size = sys::FileSize(m_Handle);
  // Positions and limits are signed 32-bit values, so larger files are refused, as is an offset
  // behind the end.
  if (size < 0 || size > INT32_MAX || offset > size) return FailOpen();
  int64_t remaining = size - offset;
  // A negative or too large length is cut to the rest of the file: size 1000, offset 300 and
  // length 900 give 700.
  m_Limit = (length < 0 || length > remaining) ? static_cast<int32_t>(remaining) : length;
  if (IsReading() && offset != 0 && !sys::FileSeek(m_Handle, offset, 0, nullptr)) return FailOpen();

  if (IsReading() && !IsFileIndexActive() && !(mode & STREAM_NO_HEADER)) {
    // Header detection: the peek fills the buffer.
    PeekByte();
    ClearEndAfterProbe();
    // The bytes are looked at without being consumed, so that ReadFileHeader can read them again
    // from the start. Its value is what IsVersionAtLeast tests.
    if (m_Fill - m_Pos >= 3 && m_Buffer[m_Pos] == 0xFF && m_Buffer[m_Pos + 1] == 0xA1 && m_Buffer[m_Pos + 2] == 0xD0) {
      uint32_t value = 0;
      ReadFileHeader(nullptr, static_cast<char*>(nullptr), &value);
      m_FileValue = value;
    }
  }
  if (IsReading() && (mode & STREAM_TEXT)) {
    PeekByte();
    ClearEndAfterProbe();
    // FF FE is the little-endian UTF-16 byte order mark. It is consumed and recorded as 2; text
    // without it is 1, and binary streams keep 0.
    if (m_Fill - m_Pos >= 2 && m_Buffer[m_Pos] == 0xFF && m_Buffer[m_Pos + 1] == 0xFE) {
      m_Pos += 2;
      m_Encoding = 2;
    } else {
      m_Encoding = 1;
    }
  }
  return IsOk() ? 1 : 0;
}

int CDiskStream::Close() {
  // The last flush still writes through the handle, so the file is closed afterwards.
  int result = CStream::Close();
  if (m_Handle != sys::kNoFile) {
    if (!sys::FileClose(m_Handle)) result = 0;
    m_Handle = sys::kNoFile;
  }
  return result;
}

int64_t CDiskStream::GetFileSize() const { return m_Handle == sys::kNoFile ? -1 : sys::FileSize(m_Handle); }

int CDiskStream::ReadBlock(void* dest, uint32_t* length, int32_t position) {
  if (m_Handle == sys::kNoFile) {
    *length = 0;
    return STREAM_ERROR;
  }
  if (position >= 0 && !sys::FileSeek(m_Handle, position, 0, nullptr)) {
    *length = 0;
    return STREAM_ERROR;
  }
  uint32_t got = 0;
  if (!sys::FileRead(m_Handle, dest, *length, &got)) {
    *length = 0;
    return STREAM_ERROR;
  }
  if ((m_Mode & STREAM_TEXT) && got > 0) {
    uint8_t* p = static_cast<uint8_t*>(dest);
    // CR LF becomes LF in place; a lone CR stays. Since the last byte is kept, a block that is not
    // empty cannot convert to nothing, and got == 0 below does mean the end of the file.
    bool endsWithCR = p[got - 1] == '\r';
    uint32_t out = 0;
    for (uint32_t i = 0; i < got; ++i) {
      if (p[i] == '\r' && i + 1 < got && p[i + 1] == '\n') continue;
      p[out++] = p[i];
    }
    if (endsWithCR) {
      // A CR at the end of the block: look at the byte behind it.
      uint8_t next = 0;
      uint32_t one = 0;
      if (!sys::FileRead(m_Handle, &next, 1, &one)) {
        *length = 0;
        return STREAM_ERROR;
      }
      // With "b\r" in the block and "\n" behind it, the kept CR turns into the LF. Any other byte
      // is handed back by stepping one back in the file.
      if (one == 1 && next == '\n') {
        p[out - 1] = '\n';
      } else if (one == 1 && !sys::FileSeek(m_Handle, -1, 1, nullptr)) {
        *length = 0;
        return STREAM_ERROR;
      }
    }
    got = out;
  }
  *length = got;
  return got == 0 ? STREAM_END : STREAM_OK;
}

int CDiskStream::WriteBlock(const void* src, uint32_t* length, int32_t position) {
  if (m_Handle == sys::kNoFile || (position >= 0 && !sys::FileSeek(m_Handle, position, 0, nullptr))) {
    *length = 0;
    return STREAM_ERROR;
  }
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint32_t size = *length;
  bool ok;
  // Each LF goes out as CR LF. *length keeps counting source bytes, not converted ones, because
  // FlushPlain subtracts it from its own buffer.
  if (m_Mode & STREAM_TEXT) {
    std::vector<uint8_t> converted;
    converted.reserve(size + size / 8 + 16);
    for (uint32_t i = 0; i < size; ++i) {
      if (p[i] == '\n') converted.push_back('\r');
      converted.push_back(p[i]);
    }
    uint32_t done = 0;
    ok = sys::FileWrite(m_Handle, converted.data(), static_cast<uint32_t>(converted.size()), &done) &&
         done == converted.size();
  } else {
    uint32_t done = 0;
    ok = sys::FileWrite(m_Handle, p, size, &done) && done == size;
  }
  if (!ok || size == 0) {
    *length = 0;
    return STREAM_ERROR;
  }
  return STREAM_OK;
}

int CDiskStream::FlushDevice() { return sys::FileFlush(m_Handle) ? STREAM_OK : STREAM_ERROR; }

// ---------------------------------------------------------------------------
// Memory streams

CMemoryStream::~CMemoryStream() { CMemoryStream::Close(); }

int CMemoryStream::Open(uint8_t** block, uint32_t* size, uint32_t mode, int32_t capacity, uint32_t growthStep) {
  if (!block || !size) {
    m_State = STREAM_ERROR;
    return 0;
  }
  if (!*block) *size = 0;
  if (capacity < 0) capacity = static_cast<int32_t>(std::min<uint32_t>(*size, INT32_MAX));
  // Without a growth step, a stream over existing data stays at its capacity; an empty one gets
  // 2048 so that it can be written at all.
  if (growthStep == 0 && *size == 0) growthStep = 2048;
  if (!CStream::Open(mode, 0, capacity, kDefaultBufferSize)) return 0;
  // The stream works directly on the caller's block pointer and size, so both variables must stay
  // alive until Close.
  m_Block = block;
  m_Size = size;
  m_Capacity = static_cast<uint32_t>(capacity);
  m_Cursor = 0;
  m_GrowthStep = growthStep;
  return 1;
}

int CMemoryStream::Close() {
  // The last flush may still replace *m_Block, so the pointers are dropped afterwards. The block
  // itself stays with the caller.
  int result = CStream::Close();
  m_Block = nullptr;
  m_Size = nullptr;
  return result;
}

int CMemoryStream::ReadBlock(void* dest, uint32_t* length, int32_t position) {
  uint32_t at = position < 0 ? m_Cursor : static_cast<uint32_t>(position);
  uint32_t size = *m_Size;
  uint32_t n = at < size ? std::min(*length, size - at) : 0;
  if (n) memcpy(dest, *m_Block + at, n);
  m_Cursor = at + n;
  *length = n;
  return n == 0 ? STREAM_END : STREAM_OK;
}

int CMemoryStream::WriteBlock(const void* src, uint32_t* length, int32_t position) {
  uint64_t at = position < 0 ? *m_Size : static_cast<uint32_t>(position);
  uint64_t end = at + *length;
  if (end > INT32_MAX) {
    *length = 0;
    return STREAM_ERROR;
  }
  if (end > m_Capacity || !*m_Block) {
    if (m_GrowthStep == 0) {
      *length = 0;
      return STREAM_ERROR;
    }
    uint64_t capacity = m_Capacity;
    // Grows in whole steps: from 2048 with step 2048, an end of 2560 gives 4096. A null block
    // whose capacity is already enough is allocated at that capacity.
    if (end > capacity) capacity += (end - capacity + m_GrowthStep - 1) / m_GrowthStep * m_GrowthStep;
    if (capacity == 0) capacity = m_GrowthStep;
    uint8_t* grown = capacity > INT32_MAX ? nullptr : static_cast<uint8_t*>(MemAlloc(capacity));
    if (!grown) {
      *length = 0;
      return STREAM_ERROR;
    }
    if (*m_Block) memcpy(grown, *m_Block, std::min<uint64_t>(*m_Size, m_Capacity));
    // The caller's old block is freed here, so it must suit MemFree, and addresses into it are
    // stale after a write that grows it.
    MemFree(*m_Block);
    *m_Block = grown;
    m_Capacity = static_cast<uint32_t>(capacity);
  }
  memcpy(*m_Block + at, src, *length);
  if (end > *m_Size) *m_Size = static_cast<uint32_t>(end);
  return STREAM_OK;
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// Reads n units of unit bytes; a length the stream cannot hold is refused
// before anything is allocated for it, and text of unknown remaining size
// grows as it arrives.
bool ReadStringBytes(CStream* stream, int32_t n, uint32_t unit, std::vector<uint8_t>* bytes) {
  if (!stream->IsOk()) return false;
  if (n < 0 || static_cast<int64_t>(n) * unit > stream->GetRemaining()) {
    stream->m_State = STREAM_ERROR;
    return false;
  }
  uint64_t total = static_cast<uint64_t>(n) * unit;
  while (bytes->size() < total) {
    // A wrong length of 2,000,000,000 in a compressed stream, whose remaining size is unknown,
    // thus costs at most one 64 KiB piece beyond the data that is there before the short read ends
    // it.
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(total - bytes->size(), 65536));
    size_t at = bytes->size();
    bytes->resize(at + chunk);
    uint32_t got = 0;
    stream->ReadCount(bytes->data() + at, static_cast<uint32_t>(chunk), &got);
    if (got != chunk) {
      stream->m_State = STREAM_ERROR;
      return false;
    }
  }
  return true;
}

}  // namespace

// The text is stored as a 32-bit length and that many bytes without a terminator; on failure out
// is emptied.
int StreamReadString(CStream* stream, CString& out) {
  int32_t n = 0;
  std::vector<uint8_t> bytes;
  if (!stream->ReadI32(&n) || !ReadStringBytes(stream, n, 1, &bytes)) {
    out.Clear();
    return 0;
  }
  out.Assign(reinterpret_cast<const char*>(bytes.data()), n);
  return 1;
}

int StreamReadWString(CStream* stream, CWString& out) {
  int32_t n = 0;
  std::vector<uint8_t> bytes;
  if (!stream->ReadI32(&n) || !ReadStringBytes(stream, n, 2, &bytes)) {
    out.Clear();
    return 0;
  }
  std::vector<char16_t> text(static_cast<size_t>(n) + 1, 0);
  for (int32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  out.Assign(text.data(), n);
  return 1;
}

void StreamWriteString(CStream* stream, const CString& text) {
  // The count stops at the first zero character, so text behind an embedded one is not written.
  uint32_t n = static_cast<uint32_t>(strlen(text.c_str()));
  stream->WriteU32(n);
  stream->Write(text.c_str(), n);
}

void StreamWriteWString(CStream* stream, const CWString& text) {
  const char16_t* p = text.c_str();
  uint32_t n = 0;
  while (p[n]) ++n;
  stream->WriteU32(n);
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(p[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(p[i] >> 8);
  }
  stream->Write(bytes.data(), 2 * n);
}

void StreamRead(CStream* stream, void* dest, uint32_t size) { stream->Read(dest, size); }

void StreamRead3Words(CStream* stream, uint16_t values[3]) {
  // No result is returned: after a truncated read the remaining values are unchanged and the
  // stream's state tells of it.
  for (int i = 0; i < 3; ++i) stream->ReadU16(&values[i]);
}

void StreamWrite3Words(CStream* stream, const uint16_t values[3]) {
  for (int i = 0; i < 3; ++i) stream->WriteU16(values[i]);
}

void StreamRead3Bytes(CStream* stream, uint8_t values[3]) {
  for (int i = 0; i < 3; ++i) stream->ReadU8(&values[i]);
}

void StreamWrite3Bytes(CStream* stream, const uint8_t values[3]) { stream->Write(values, 3); }

void StreamRead4Dwords(CStream* stream, uint32_t values[4]) {
  for (int i = 0; i < 4; ++i) stream->ReadU32(&values[i]);
}

void StreamWrite4Dwords(CStream* stream, const uint32_t values[4]) {
  for (int i = 0; i < 4; ++i) stream->WriteU32(values[i]);
}

bool MakePathFolders(const char* path) { return sys::MakePathFolders(path); }
