/*
 * Opens streams by indexed name and keeps the file index in step with what is written. Reads
 * resolve through CFileManager::FindEntry to a byte range of a disk file or archive; writes go
 * below the output folder and enter the index only when Close succeeds. With the index inactive,
 * names are plain disk paths.
 */
#include "engine/Misc/file_stream.h"

#include <string>

#include "engine/Misc/file_manager.h"
#include "platform/system/file_system.h"

CFileStream::CFileStream(const GUID& guid, uint32_t mode, uint32_t bufferSize) {
  CString name = CFileManager::FindFileByGuid(guid);
  if (!name.IsEmpty()) Open(name.c_str(), mode, bufferSize);
}

CFileStream::~CFileStream() { CFileStream::Close(); }

int CFileStream::Open(const char* name, uint32_t mode, uint32_t bufferSize) {
  m_DataSize = 0;
  if (!name) return 0;
  if (!CFileManager::IsActive()) {
    int ok = OpenDiskFile(name, mode, 0, -1, bufferSize);
    if (ok) m_DataSize = static_cast<uint32_t>(m_Limit);
    return ok;
  }
  if (!(mode & STREAM_WRITE)) {
    CString path;
    const FileIndexEntry* e = CFileManager::FindEntry(name, &path);
    if (!e) return 0;
    // Offset 0, size -1 and no flags mean a whole plain file, which keeps the caller's mode.
    // Otherwise the mode is rebuilt without STREAM_TEXT, so the byte-order mark is handled below.
    bool ranged = e->offset != 0 || e->size != -1 || e->flags != 0;
    uint32_t diskMode = mode;
    if (ranged) {
      bool random = (mode & STREAM_RANDOM) && !(e->flags & FILE_COMPRESSED);
      diskMode = random ? (STREAM_READ | STREAM_RANDOM) : STREAM_READ;
    }
    if ((e->flags & FILE_COMPRESSED) && !(mode & STREAM_RAW)) diskMode |= STREAM_COMPRESSED;
    uint32_t offset = e->offset;
    int32_t size = e->size;
    if (!OpenDiskFile(path.c_str(), diskMode, offset, size, bufferSize)) return 0;
    if (size >= 0 && m_Limit < size) {
      // An archive member whose bytes run past the archive's end.
      FileLogWarning("Damaged member %s of %s", name, path.c_str());
      CDiskStream::Close();
      m_State = STREAM_ERROR;
      return 0;
    }
    m_FileValue = CFileManager::GetFileValue("%s", name);
    m_DataSize = static_cast<uint32_t>(size == -1 ? m_Limit : size);
    if (ranged && (mode & STREAM_TEXT)) {
      // Bytes are delivered as stored; only a byte-order mark is taken off.
      int first = PeekByte();
      ClearEndAfterProbe();
      // Stored bytes FF FE 41 00 give m_DataSize 2, with reading starting at 41. The fill check
      // keeps the second byte within the buffer.
      if (first == 0xFF && m_Fill - m_Pos >= 2 && m_Buffer[m_Pos + 1] == 0xFE) {
        m_Pos += 2;
        m_Encoding = 2;
        if (m_DataSize >= 2) m_DataSize -= 2;
      } else {
        m_Encoding = 1;
      }
    }
    return IsOk() ? 1 : 0;
  }
  // Writing: only below the output folder.
  if (!CFileManager::IsSafeOutputName(name)) {
    FileLogWarning("Refused output name: %s", name);
    m_State = STREAM_ERROR;
    return 0;
  }
  // The name leaves the index before writing starts; only a successful Close adds it again.
  CFileManager::RemoveFile(name);
  m_Name = name;
  std::string path = std::string(CFileManager::GetOutputDir().c_str()) + name;
  return OpenDiskFile(path.c_str(), mode, 0, -1, bufferSize);
}

int CFileStream::Close() {
  if (!(CFileManager::IsActive() && IsWriting())) return CDiskStream::Close();
  // Read before closing, so an earlier write error still discards the output even if the close
  // itself succeeds.
  bool hadError = m_State != STREAM_OK;
  int result = CDiskStream::Close();
  std::string output = CFileManager::GetOutputDir().c_str();
  if (!hadError && result) {
    CFileManager::AddPath(output.c_str(), m_Name.c_str());
  } else {
    sys::DeleteFile((output + m_Name.c_str()).c_str());
    result = 0;
  }
  m_Name = "";
  return result;
}
