/*
 * Opens engine files straight from disk or, once a provider is installed, through the file index.
 * OpenEngineFile picks the route; on the provider's route the path first becomes an index name,
 * then the file is streamed, or unpacked into memory when its body is compressed. The fixed-width
 * reads are built on each class's own Read. The provider and the read-ahead buffer are plain
 * globals, so loads and provider changes must not overlap.
 */
#include "engine/Misc/engine_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"

namespace {

c_FILE_PROVIDER* g_provider = nullptr;
uint8_t* g_readAhead = nullptr;
uint32_t g_readAheadCapacity = 0;

const uint32_t kChunk = 0x10000;
const uint32_t kReadAheadStep = 0x80000;

// Keeps the old contents, so Load can grow the buffer in the middle of a file. The new size is the
// next 512 KB multiple strictly above the request: 0x100000 gives 0x180000, but 0x100000 - 1 gives
// 0x100000. On failure the old buffer stays valid.
bool GrowReadAhead(uint32_t needed) {
  if (g_readAheadCapacity >= needed) return true;
  uint64_t capacity = (static_cast<uint64_t>(needed) / kReadAheadStep + 1) * kReadAheadStep;
  // This limit also keeps the 32-bit running total in Load from wrapping.
  if (capacity > INT32_MAX) return false;
  uint8_t* grown = static_cast<uint8_t*>(malloc(capacity));
  if (!grown) return false;
  if (g_readAhead) memcpy(grown, g_readAhead, g_readAheadCapacity);
  free(g_readAhead);
  g_readAhead = grown;
  g_readAheadCapacity = static_cast<uint32_t>(capacity);
  return true;
}

bool IsSepChar(char c) { return c == '/' || c == '\\'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Success is read from the stream's state after the seek. Failure is 1 here but -1 for disk files,
// so callers should test for nonzero.
int SeekStream(CStream& s, int32_t offset, int origin) {
  s.Seek(offset, origin);
  return s.IsOk() ? 0 : 1;
}

}  // namespace

// --- shared fixed-width reads ------------------------------------------------

int c_ENGINE_FILE::ReadByte(uint8_t* out) {
  uint8_t v;
  if (Read(&v, 1) != 1) return 0;
  *out = v;
  return 1;
}

// Joins the bytes low first whatever the machine's byte order: 34 12 gives 0x1234. A short read
// still moves the file position.
int c_ENGINE_FILE::ReadShort(uint16_t* out) {
  uint8_t b[2];
  if (Read(b, 2) != 2) return 0;
  *out = static_cast<uint16_t>(b[0] | b[1] << 8);
  return 1;
}

int c_ENGINE_FILE::ReadInt(uint32_t* out) {
  uint8_t b[4];
  if (Read(b, 4) != 4) return 0;
  *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
  return 1;
}

int c_ENGINE_FILE::ReadFloat(float* out) {
  uint32_t bits;
  if (!ReadInt(&bits)) return 0;
  memcpy(out, &bits, 4);
  return 1;
}

int c_ENGINE_FILE::GetChar() {
  uint8_t v;
  return Read(&v, 1) == 1 ? v : -1;
}

// --- disk files ------------------------------------------------------------------

c_STDIO_FILE::~c_STDIO_FILE() {
  if (m_File != sys::kNoFile) sys::FileClose(m_File);
}

// A refused size leaves the handle open; the destructor closes it when the caller drops the
// object.
bool c_STDIO_FILE::Open(const char* path) {
  m_File = sys::FileOpenRead(path);
  if (m_File == sys::kNoFile) return false;
  int64_t size = sys::FileSize(m_File);
  // Sizes and positions are handed out as 32-bit values, so larger files are refused.
  if (size < 0 || size > INT32_MAX) return false;
  m_Size = static_cast<uint32_t>(size);
  return true;
}

uint32_t c_STDIO_FILE::Read(void* dest, uint32_t size) {
  uint32_t got = 0;
  sys::FileRead(m_File, dest, size, &got);
  return got;
}

// A seek of 0 from the current position moves nothing and reports where the file stands.
int32_t c_STDIO_FILE::Tell() {
  int64_t pos = -1;
  if (!sys::FileSeek(m_File, 0, 1, &pos)) return -1;
  return static_cast<int32_t>(pos);
}

int c_STDIO_FILE::Seek(int32_t offset, int origin) { return sys::FileSeek(m_File, offset, origin, nullptr) ? 0 : -1; }

// --- indexed files ---------------------------------------------------------------

uint32_t c_GAME_FILE::Read(void* dest, uint32_t size) {
  uint32_t got = 0;
  m_Stream.ReadCount(dest, size, &got);
  return got;
}

int c_GAME_FILE::Seek(int32_t offset, int origin) { return SeekStream(m_Stream, offset, origin); }

int c_GAME_FILE::GetChar() {
  uint8_t v = 0;
  uint32_t got = 0;
  m_Stream.ReadCount(&v, 1, &got);
  return got == 1 ? v : -1;
}

c_GAME_MEMORY_FILE::~c_GAME_MEMORY_FILE() {
  // The stream was opened over m_Copy, so it is closed before the block is freed.
  m_Stream.Close();
  free(m_Copy);
}

// Reads 64 KB pieces into the shared buffer, since the unpacked size is not known beforehand, then
// copies the exact total into a block of its own. The shared buffer is free for the next load
// afterwards.
bool c_GAME_MEMORY_FILE::Load(const char* name) {
  CFileStream in(name, STREAM_READ, 512);
  if (!in.IsOk()) return false;
  uint32_t total = 0;
  for (;;) {
    if (!GrowReadAhead(total + kChunk)) return false;
    uint32_t got = 0;
    in.ReadCount(g_readAhead + total, kChunk, &got);
    total += got;
    // A short piece marks the end. A file of exactly 128 KB therefore takes a third read that
    // returns 0 bytes.
    if (got < kChunk) break;
  }
  if (in.m_State != STREAM_END && in.m_State != STREAM_OK) return false;
  in.Close();
  // malloc(0) may return null, which would make an empty file look like a failed allocation.
  m_Copy = static_cast<uint8_t*>(malloc(total ? total : 1));
  if (!m_Copy) return false;
  memcpy(m_Copy, g_readAhead, total);
  m_Size = total;
  return m_Stream.Open(&m_Copy, &m_Size, STREAM_READ | STREAM_RANDOM, -1, 0) && m_Stream.IsOk();
}

uint32_t c_GAME_MEMORY_FILE::Read(void* dest, uint32_t size) {
  uint32_t got = 0;
  m_Stream.ReadCount(dest, size, &got);
  return got;
}

int c_GAME_MEMORY_FILE::Seek(int32_t offset, int origin) { return SeekStream(m_Stream, offset, origin); }

int c_GAME_MEMORY_FILE::GetChar() {
  uint8_t v = 0;
  uint32_t got = 0;
  m_Stream.ReadCount(&v, 1, &got);
  return got == 1 ? v : -1;
}

// --- the provider ------------------------------------------------------------------

CString EnginePathToIndexName(const char* path) {
  std::string p = path ? path : "";
  std::string data = CFileManager::GetDataPath().c_str();
  size_t n = data.size();
  if (n > 0 && IsSepChar(data[n - 1])) --n;
  // The character after the prefix must be a separator, otherwise "C:\Game2\a.txt" would count as
  // lying below "C:\Game".
  bool below = n > 0 && p.size() > n && IsSepChar(p[n]);
  for (size_t i = 0; below && i < n; ++i) {
    char a = p[i], b = data[i];
    if (!(Upper(a) == Upper(b) || (IsSepChar(a) && IsSepChar(b)))) below = false;
  }
  if (below) p = p.substr(n + 1);
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p.size() > 511) p.resize(511);
  return CString(p.c_str());
}

// One byte less than 1 MB is requested because GrowReadAhead rounds strictly upwards; asking for
// the full 1 MB would reserve 1.5 MB.
c_GAME_FILE_PROVIDER::c_GAME_FILE_PROVIDER() { GrowReadAhead(0x100000 - 1); }

c_GAME_FILE_PROVIDER::~c_GAME_FILE_PROVIDER() {
  free(g_readAhead);
  g_readAhead = nullptr;
  g_readAheadCapacity = 0;
}

int c_GAME_FILE_PROVIDER::Exists(const char* path) {
  CString name = EnginePathToIndexName(path);
  // The name goes in as an argument, so a percent sign in it is not taken as a format. A time of 0
  // means the file is absent.
  return CFileManager::GetFileTime("%s", name.c_str()) != 0 ? 1 : 0;
}

c_ENGINE_FILE* c_GAME_FILE_PROVIDER::Open(const char* path) {
  CString name = EnginePathToIndexName(path);
  if (CFileManager::GetFileTime("%s", name.c_str()) == 0) return nullptr;
  c_GAME_FILE* file = new c_GAME_FILE;
  file->m_Stream.Open(name.c_str(), STREAM_READ | STREAM_RANDOM, 512);
  if (file->m_Stream.IsOk() && !file->m_Stream.IsCompressed()) return file;
  // A compressed body cannot seek: it is decompressed once into memory.
  delete file;
  c_GAME_MEMORY_FILE* memory = new c_GAME_MEMORY_FILE;
  if (memory->Load(name.c_str())) return memory;
  delete memory;
  return nullptr;
}

c_ENGINE_FILE* OpenEngineFile(const char* path) {
  if (g_provider) return g_provider->Open(path);
  c_STDIO_FILE* file = new c_STDIO_FILE;
  if (file->Open(path)) return file;
  // Close deletes the object, and its destructor closes any handle that Open left behind.
  file->Close();
  return nullptr;
}

int EngineFileExists(const char* path) {
  if (g_provider) return g_provider->Exists(path);
  sys::FileHandle f = sys::FileOpenRead(path);
  if (f == sys::kNoFile) return 0;
  sys::FileClose(f);
  return 1;
}

void InstallGameFileProvider() {
  // The old provider goes first: its destructor frees the shared buffer, which would otherwise be
  // the one the new provider relies on.
  delete g_provider;
  g_provider = nullptr;
  g_provider = new c_GAME_FILE_PROVIDER;
}

void RemoveFileProvider() {
  delete g_provider;
  g_provider = nullptr;
}

c_FILE_PROVIDER* GetFileProvider() { return g_provider; }

uint32_t GetReadAheadCapacity() { return g_readAheadCapacity; }

// On a short read out keeps its full size although not all of it was filled, so use it only when
// the result is true.
bool ReadEngineFile(const char* path, std::vector<char>* out) {
  c_ENGINE_FILE* file = OpenEngineFile(path);
  if (!file) {
    ReportError("Cannot open [%s] !", path);
    return false;
  }
  const uint32_t size = file->GetSize();
  out->resize(size);
  // An empty file counts as complete without a read, as data() of an empty vector may be null.
  const bool complete = size == 0 || file->Read(out->data(), size) == size;
  file->Close();
  return complete;
}
