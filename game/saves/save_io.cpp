#include "game/saves/save_io.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/saves/saves.h"
#include "game/world/world.h"
#include "platform/system/file_system.h"
#include "platform/system/sys_info.h"

namespace save_io {

int32_t g_loadedActiveWorld = -1;

namespace {

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void EncodeTrailer(uint32_t length, uint32_t crc, uint8_t out[SAVE_TRAILER_SIZE]) {
  PutU32(out, length);
  PutU32(out + 4, crc);
  PutU32(out + 8, SAVE_TRAILER_MARK);
}

// The temporary file of a writer: every byte written is counted and goes into
// the CRC, so that the file can close with its trailer. With a byte budget
// it fails once the budget is spent (a simulated full disk). Save writers
// write front to back only.
class CSaveFileStream : public CDiskStream {
 public:
  explicit CSaveFileStream(uint32_t budget) : m_bBudget(budget != 0), m_Budget(budget) {}
  ~CSaveFileStream() override { CSaveFileStream::Close(); }

  int WriteBlock(const void* src, uint32_t* length, int32_t position) override {
    const int result = WriteBudgeted(src, length, position);
    m_Crc = crc32(m_Crc, static_cast<const Bytef*>(src), *length);
    m_Written += *length;
    return result;
  }
  // The trailer is written as the file closes, behind everything else.
  void CloseWithTrailer() { m_bTrailer = true; }
  int Close() override {
    if (m_bTrailer && IsWriting() && m_State == STREAM_OK) {
      uint8_t trailer[SAVE_TRAILER_SIZE];
      EncodeTrailer(m_Written, m_Crc, trailer);
      uint32_t length = SAVE_TRAILER_SIZE;
      if (WriteBudgeted(trailer, &length, -1) != STREAM_OK || length != SAVE_TRAILER_SIZE) m_State = STREAM_ERROR;
    }
    m_bTrailer = false;
    return CDiskStream::Close();
  }

 private:
  int WriteBudgeted(const void* src, uint32_t* length, int32_t position) {
    if (!m_bBudget) return CDiskStream::WriteBlock(src, length, position);
    if (*length > m_Budget) {
      uint32_t part = m_Budget;
      CDiskStream::WriteBlock(src, &part, position);
      m_Budget = 0;
      *length = part;
      return STREAM_ERROR;
    }
    m_Budget -= *length;
    return CDiskStream::WriteBlock(src, length, position);
  }

  bool m_bBudget;
  uint32_t m_Budget;
  uint32_t m_Crc = 0;
  uint32_t m_Written = 0;
  bool m_bTrailer = false;
};

}  // namespace

bool HasSaveTrailer(uint32_t value) {
  return ((value >> 16) & 0xFF) == ((SAVE_TRAILER_VERSION >> 16) & 0xFF) && (value >> 24) >= (SAVE_TRAILER_VERSION >> 24);
}

void MakeSaveTrailer(const uint8_t* bytes, uint32_t length, uint8_t out[SAVE_TRAILER_SIZE]) {
  EncodeTrailer(length, static_cast<uint32_t>(crc32(0, bytes, length)), out);
}

void RegisterOutputFile(const char* name) {
  if (CFileManager::IsActive()) CFileManager::AddPath(CFileManager::GetOutputDir().c_str(), name);
}

CSaveWriter::CSaveWriter() {}
CSaveWriter::~CSaveWriter() { Abandon(); }

int CSaveWriter::Open(const char* name, uint32_t bufferSize) {
  Abandon();
  if (!name || !CFileManager::IsSafeOutputName(name)) return 0;
  m_Name = name;
  m_Host = SaveHostPath(name);
  m_TempHost = m_Host + ".tmp";
  MakePathFolders(m_TempHost.c_str());
  CDiskStream* disk = new CSaveFileStream(GetSaveHooks().nFailWriteAfter);
  if (!disk->OpenDiskFile(m_TempHost.c_str(), STREAM_WRITE | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1,
                          bufferSize)) {
    delete disk;
    sys::DeleteFile(m_TempHost.c_str());
    m_TempHost = "";
    return 0;
  }
  m_Stream = new CObjectStream(disk);
  if (!m_Stream->IsOk()) {
    Abandon();
    return 0;
  }
  return 1;
}

int CSaveWriter::Commit() {
  if (!m_Stream) return 0;
  // The object stream's own value is the one its file header was written with.
  if (HasSaveTrailer(static_cast<CStream*>(m_Stream)->GetFileValue()))
    if (auto* file = static_cast<CSaveFileStream*>(m_Stream->GetInner())) file->CloseWithTrailer();
  const bool written = m_Stream->IsOk() && m_Stream->Close() == 1;
  delete m_Stream;
  m_Stream = nullptr;
  if (!written || !sys::RenameFile(m_TempHost.c_str(), m_Host.c_str())) {
    LogWarning("Save %s not written; the previous file stays", m_Name.c_str());
    sys::DeleteFile(m_TempHost.c_str());
    m_TempHost = "";
    return 0;
  }
  m_TempHost = "";
  RegisterOutputFile(m_Name.c_str());
  return 1;
}

void CSaveWriter::Abandon() {
  if (m_Stream) {
    m_Stream->m_State = STREAM_ERROR;
    m_Stream->Close();
    delete m_Stream;
    m_Stream = nullptr;
  }
  if (!m_TempHost.IsEmpty()) sys::DeleteFile(m_TempHost.c_str());
  m_TempHost = "";
}

namespace {

// A checked file read again for its load: every byte its readers take goes
// into a CRC once more, so that a file changed since its check is refused
// when the load ends (the body's zlib checksum is not checked: OpenReader).
// The header's reader takes the file from its start, the body's reader from
// the body's start, behind bytes the first already took: the first reader's
// bytes are kept until the second starts, so each byte counts as the reader
// that used it saw it. Any other read out of order fails the check.
class CRecheckedFile : public CDiskStream {
 public:
  CRecheckedFile(uint32_t length, uint32_t crc) : m_nLength(length), m_nExpected(crc) {}

  int ReadBlock(void* dest, uint32_t* length, int32_t position) override {
    const uint32_t at = position < 0 ? m_nAt : static_cast<uint32_t>(position);
    const int result = CDiskStream::ReadBlock(dest, length, position);
    const auto* bytes = static_cast<const uint8_t*>(dest);
    m_nAt = at + *length;
    if (m_bHeaderRead && !m_bBodyStarted) {
      // The body's reader starts: the header's bytes before it count.
      if (at < m_nDone) {
        m_Crc = crc32(crc32(0, nullptr, 0), m_First.data(), at);
        m_nDone = at;
      }
      m_bBodyStarted = true;
      std::vector<uint8_t>().swap(m_First);
    }
    if (at != m_nDone) {
      m_bBroken = true;
    } else if (*length) {
      m_Crc = crc32(m_Crc, bytes, *length);
      m_nDone += *length;
      if (!m_bHeaderRead) m_First.insert(m_First.end(), bytes, bytes + *length);
    }
    return result;
  }
  // The file header is read: the next read is the body reader's.
  void EndHeader() { m_bHeaderRead = true; }
  // Reads what no reader took up to the trailer; true when the bytes read
  // are those the check passed.
  bool MatchesCheck() {
    uint8_t block[4096];
    while (!m_bBroken && m_nDone < m_nLength) {
      uint32_t n = std::min<uint32_t>(sizeof block, m_nLength - m_nDone);
      if (ReadBlock(block, &n, static_cast<int32_t>(m_nDone)) != STREAM_OK || n == 0) return false;
    }
    return !m_bBroken && m_nDone == m_nLength && static_cast<uint32_t>(m_Crc) == m_nExpected;
  }

 private:
  uint32_t m_nLength, m_nExpected;
  uLong m_Crc = crc32(0, nullptr, 0);
  uint32_t m_nAt = 0, m_nDone = 0;
  bool m_bHeaderRead = false, m_bBodyStarted = false, m_bBroken = false;
  std::vector<uint8_t> m_First;
};

// length: the bytes of the file read as its streams (-1: all); disk: the
// stream to open (a plain disk stream when null), freed on failure.
CDiskStream* OpenBody(const char* name, uint32_t bufferSize, uint32_t* value, GUID* guid, int32_t length = -1,
                      CDiskStream* disk = nullptr) {
  if (!disk) disk = new CDiskStream();
  if (!name || !CFileManager::IsSafeOutputName(name)) {
    delete disk;
    return nullptr;
  }
  CString host = SaveHostPath(name);
  if (!disk->OpenDiskFile(host.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, length, bufferSize)) {
    delete disk;
    return nullptr;
  }
  GUID g = {};
  const int flags = disk->ReadFileHeader(&g, static_cast<char*>(nullptr), value);
  const int wanted = FILE_COMPRESSED | FILE_HAS_VALUE | FILE_HAS_GUID;
  if (!disk->IsOk() || (flags & wanted) != wanted || !IsAcceptedSaveVersion(*value)) {
    delete disk;
    return nullptr;
  }
  if (guid) *guid = g;
  disk->SetFileValue(*value);
  return disk;
}

}  // namespace

int OpenSaveReader(const char* name, uint32_t bufferSize, CObjectStream* stream, GUID* guid) {
  uint32_t value = 0;
  CDiskStream* disk = OpenBody(name, bufferSize, &value, guid);
  if (!disk || !stream->Attach(disk)) return 0;
  stream->SetFileValue(value);
  return stream->IsOk() ? 1 : 0;
}

bool IsWholeFileIntact(const char* name) {
  CSaveBody body;
  return body.Read(name);
}

CSaveBody::~CSaveBody() { Free(); }

void CSaveBody::Free() {
  std::free(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_bCompressed = false;
  m_Name = "";
}

bool CSaveBody::Read(const char* name) {
  Free();
  CDiskStream* disk = OpenBody(name, 65536, &m_nValue, nullptr);
  if (!disk) return false;
  const bool ok = HasSaveTrailer(m_nValue) ? ReadChecked(disk, name) : Inflate(disk);
  delete disk;
  if (!ok) Free();
  return ok;
}

// The file checked by its trailer, read in blocks: its length must be the
// file's without it and its CRC that of those bytes. Nothing is inflated or
// kept; the load reads the file again through a streaming inflater.
bool CSaveBody::ReadChecked(CDiskStream* disk, const char* name) {
  const int64_t fileSize = disk->GetFileSize();
  if (fileSize < SAVE_TRAILER_SIZE || fileSize > INT32_MAX) return false;
  const uint32_t length = static_cast<uint32_t>(fileSize) - SAVE_TRAILER_SIZE;
  std::vector<uint8_t> block(65536);
  uLong crc = crc32(0, nullptr, 0);
  for (uint32_t done = 0; done < length;) {
    uint32_t n = std::min<uint32_t>(length - done, static_cast<uint32_t>(block.size()));
    if (disk->ReadBlock(block.data(), &n, done ? -1 : 0) != STREAM_OK || n == 0) return false;
    crc = crc32(crc, block.data(), n);
    done += n;
  }
  uint8_t trailer[SAVE_TRAILER_SIZE];
  uint32_t n = SAVE_TRAILER_SIZE;
  if (disk->ReadBlock(trailer, &n, static_cast<int32_t>(length)) != STREAM_OK || n != SAVE_TRAILER_SIZE) return false;
  if (GetLE32(trailer) != length || GetLE32(trailer + 4) != static_cast<uint32_t>(crc) ||
      GetLE32(trailer + 8) != SAVE_TRAILER_MARK)
    return false;
  m_nCrc = static_cast<uint32_t>(crc);
  m_Name = name;
  m_nSize = length;
  m_bCompressed = true;
  return true;
}

// An older file: its body is inflated straight into one block, first sized
// for a body some 20 times the file (saves compress to about a sixteenth),
// doubled when that is short; nothing is cleared that the inflater writes
// anyway.
bool CSaveBody::Inflate(CDiskStream* disk) {
  const int64_t fileSize = disk->GetFileSize();
  size_t first = size_t(4) << 20;
  if (fileSize > 0 && fileSize < INT32_MAX / 20) first = std::max(first, static_cast<size_t>(fileSize) * 20);
  size_t size = 0, capacity = 0;
  for (;;) {
    if (size == capacity) {
      const size_t grown = capacity ? capacity * 2 : first;
      if (grown > size_t(INT32_MAX)) return false;  // a body this large is no save of ours
      auto* block = static_cast<uint8_t*>(std::realloc(m_pData, grown));
      if (!block) return false;
      m_pData = block;
      capacity = grown;
    }
    uint32_t got = 0;
    const uint32_t want = static_cast<uint32_t>(capacity - size);
    disk->ReadCount(m_pData + size, want, &got);
    size += got;
    if (got < want || !disk->IsOk()) break;
  }
  if (disk->m_State != STREAM_END && disk->m_State != STREAM_OK) return false;
  m_nSize = static_cast<uint32_t>(size);
  return true;
}

namespace {

// Reads an inflated save body front to back from its block and gives the
// pages it has passed back to the system as it goes, so that the inflated
// body and the game being built from it are not both resident in full. Pages
// go in steps of kReleaseStep, the last kKeepBehind read staying: a read
// before what was given back fails rather than reading zeros.
class CBodyStream : public CStream {
 public:
  static constexpr uint32_t kKeepBehind = 256u << 10;
  static constexpr uint32_t kReleaseStep = 1u << 20;

  CBodyStream(uint8_t* data, uint32_t size) : m_pData(data), m_nSize(size) {
    Open(STREAM_READ, 0, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)), 16384);
  }
  int ReadBlock(void* dest, uint32_t* length, int32_t position) override {
    const uint32_t at = position < 0 ? m_nCursor : static_cast<uint32_t>(position);
    if (at < m_nReleased) {
      *length = 0;
      return STREAM_ERROR;
    }
    const uint32_t n = at < m_nSize ? std::min(*length, m_nSize - at) : 0;
    if (n) std::memcpy(dest, m_pData + at, n);
    m_nCursor = at + n;
    *length = n;
    if (m_nCursor >= m_nReleased + kKeepBehind + kReleaseStep) {
      const uint32_t upTo = m_nCursor - kKeepBehind;
      SysReleasePages(m_pData + m_nReleased, upTo - m_nReleased);
      m_nReleased = upTo;
    }
    return n == 0 ? STREAM_END : STREAM_OK;
  }
  int WriteBlock(const void*, uint32_t* length, int32_t) override {
    *length = 0;
    return STREAM_ERROR;
  }
  int FlushDevice() override { return 0; }

 private:
  uint8_t* m_pData;
  uint32_t m_nSize;
  uint32_t m_nCursor = 0;
  uint32_t m_nReleased = 0;
};

}  // namespace

int CSaveBody::OpenReader(CObjectStream* stream) {
  if (m_bCompressed) {
    // The checked file, read again up to its trailer and inflated as it is
    // read. Its bytes go into the CRC again (BodyMatchesCheck), which covers
    // the compressed stream whole: the inflater leaves out the stream's own
    // checksum over the 20-odd MB it gives.
    uint32_t value = 0;
    auto* file = new CRecheckedFile(m_nSize, m_nCrc);
    CDiskStream* disk = OpenBody(m_Name.c_str(), 65536, &value, nullptr, static_cast<int32_t>(m_nSize), file);
    if (!disk) return 0;
    file->EndHeader();
    if (value != m_nValue) {
      delete disk;
      return 0;
    }
    if (!stream->Attach(disk)) return 0;
    stream->SetFileValue(m_nValue);
    stream->SkipInflateCheck();
    return stream->IsOk() ? 1 : 0;
  }
  // Read once: the pages read are given back as the reader moves on.
  auto* memory = new CBodyStream(m_pData, m_nSize);
  if (!memory->IsOk()) {
    delete memory;
    return 0;
  }
  memory->SetFileValue(m_nValue);
  if (!stream->Attach(memory)) return 0;
  stream->SetFileValue(m_nValue);
  return stream->IsOk() ? 1 : 0;
}

bool BodyMatchesCheck(CObjectStream* stream) {
  auto* file = dynamic_cast<CRecheckedFile*>(stream->GetInner());
  return !file || file->MatchesCheck();
}

bool CopySaveFile(const char* source, const char* dest) {
  if (!CFileManager::IsSafeOutputName(source) || !CFileManager::IsSafeOutputName(dest)) return false;
  CString to = SaveHostPath(dest);
  MakePathFolders(to.c_str());
  if (!sys::CopyFile(SaveHostPath(source).c_str(), to.c_str(), true)) return false;
  RegisterOutputFile(dest);
  return true;
}

bool DeleteSaveFile(const char* name) {
  if (!CFileManager::IsSafeOutputName(name)) return false;
  const bool ok = sys::DeleteFile(SaveHostPath(name).c_str());
  if (ok && CFileManager::IsActive()) CFileManager::RemoveFile(name);
  return ok;
}

void SaveWorldStatics(CObjectStream* stream) { CWorld::SaveSharedStatics(stream); }
void LoadWorldStatics(CObjectStream* stream) {
  if (!CWorld::LoadSharedStatics(stream, stream->GetFileValue()) && stream->m_State == STREAM_OK)
    stream->m_State = STREAM_ERROR;
}

}  // namespace save_io

CString SaveHostPath(const char* name) {
  CString out = CFileManager::GetOutputDir();
  out += name ? name : "";
  return out;
}
