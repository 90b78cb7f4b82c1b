// The stream of every named file: reading resolves the name through the file
// index (a disk file, an archive member, an alias); writing creates the file
// in the output folder and indexes it when the stream closes without error,
// deleting it otherwise.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "engine/Misc/stream.h"

class CFileStream : public CDiskStream {
 public:
  CFileStream() {}
  CFileStream(const char* name, uint32_t mode, uint32_t bufferSize) { Open(name, mode, bufferSize); }
  CFileStream(const GUID& guid, uint32_t mode, uint32_t bufferSize);
  ~CFileStream() override;

  using CStream::Open;
  int Open(const char* name, uint32_t mode, uint32_t bufferSize);
  int Close() override;

  // The entry's body size, or the stream's limit for a whole file.
  uint32_t GetDataSize() const { return m_DataSize; }
  const CString& GetName() const { return m_Name; }

 private:
  CString m_Name;
  uint32_t m_DataSize = 0;
};
