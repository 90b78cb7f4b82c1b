#include "game/saves/save_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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

// A disk writer that fails once a byte budget is spent (simulated full disk).
class CBudgetDiskStream : public CDiskStream {
 public:
  explicit CBudgetDiskStream(uint32_t budget) : m_Budget(budget) {}
  int WriteBlock(const void* src, uint32_t* length, int32_t position) override {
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

 private:
  uint32_t m_Budget;
};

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
  const uint32_t budget = GetSaveHooks().nFailWriteAfter;
  CDiskStream* disk = budget ? new CBudgetDiskStream(budget) : new CDiskStream();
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

CDiskStream* OpenBody(const char* name, uint32_t bufferSize, uint32_t* value, GUID* guid) {
  if (!name || !CFileManager::IsSafeOutputName(name)) return nullptr;
  CString host = SaveHostPath(name);
  CDiskStream* disk = new CDiskStream();
  if (!disk->OpenDiskFile(host.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, bufferSize)) {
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
  uint32_t value = 0;
  CDiskStream* disk = OpenBody(name, 16384, &value, nullptr);
  if (!disk) return false;
  uint8_t block[16384];
  uint32_t got = 0;
  do {
    disk->ReadCount(block, sizeof block, &got);
  } while (got == sizeof block && disk->IsOk());
  const bool ok = disk->m_State == STREAM_END || disk->m_State == STREAM_OK;
  delete disk;
  return ok;
}

CSaveBody::~CSaveBody() { Free(); }

void CSaveBody::Free() {
  std::free(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
}

bool CSaveBody::Read(const char* name) {
  Free();
  CDiskStream* disk = OpenBody(name, 65536, &m_nValue, nullptr);
  if (!disk) return false;
  // Inflated straight into one block, first sized for a body some 20 times
  // the file (saves compress to about a sixteenth), doubled when that is
  // short; nothing is cleared that the inflater writes anyway.
  const int64_t fileSize = disk->GetFileSize();
  size_t first = size_t(4) << 20;
  if (fileSize > 0 && fileSize < INT32_MAX / 20) first = std::max(first, static_cast<size_t>(fileSize) * 20);
  size_t size = 0, capacity = 0;
  bool ok = true;
  for (;;) {
    if (size == capacity) {
      const size_t grown = capacity ? capacity * 2 : first;
      if (grown > size_t(INT32_MAX)) {
        ok = false;  // a body this large is no save of ours
        break;
      }
      auto* block = static_cast<uint8_t*>(std::realloc(m_pData, grown));
      if (!block) {
        ok = false;
        break;
      }
      m_pData = block;
      capacity = grown;
    }
    uint32_t got = 0;
    const uint32_t want = static_cast<uint32_t>(capacity - size);
    disk->ReadCount(m_pData + size, want, &got);
    size += got;
    if (got < want || !disk->IsOk()) break;
  }
  ok = ok && (disk->m_State == STREAM_END || disk->m_State == STREAM_OK);
  delete disk;
  if (!ok) {
    Free();
    return false;
  }
  m_nSize = static_cast<uint32_t>(size);
  return true;
}

namespace {

// Reads a save body front to back from its block and gives the pages it has
// passed back to the system as it goes, so that the inflated body and the
// game being built from it are not both resident in full. Pages go in steps
// of kReleaseStep, the last kKeepBehind read staying: a read before what was
// given back fails rather than reading zeros.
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
