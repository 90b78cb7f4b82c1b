// File handling of the save layer: writers that replace a file only when
// complete, readers positioned behind the file header, whole-file checks.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

class CObjectStream;
class CDiskStream;

namespace save_io {

// Writes "<name>.tmp" beside the target; Commit renames it over the target
// only when every byte reached the disk. Dropped uncommitted, the temporary
// file is deleted and the target is untouched.
class CSaveWriter {
 public:
  CSaveWriter();
  ~CSaveWriter();
  CSaveWriter(const CSaveWriter&) = delete;
  CSaveWriter& operator=(const CSaveWriter&) = delete;
  // 0 when the name is not below the output folder or the file cannot be made.
  int Open(const char* name, uint32_t bufferSize);
  CObjectStream* Stream() { return m_Stream; }
  // Closes, then renames; 1 when the target now holds the complete file.
  int Commit();
  // Closes the stream but keeps the temporary file open for nothing else;
  // used by replay recording, which commits when it stops.
  const CString& Name() const { return m_Name; }

 private:
  void Abandon();
  CObjectStream* m_Stream = nullptr;
  CString m_Name;
  CString m_TempHost;
  CString m_Host;
};

// Opens a save or replay for reading behind its file header (compressed,
// the header's value as the stream's version, the GUID out when asked). 0
// when the file is missing, has no such header or an unaccepted version.
int OpenSaveReader(const char* name, uint32_t bufferSize, CObjectStream* stream, GUID* guid);
// Reads the whole compressed body: true when it ends cleanly.
bool IsWholeFileIntact(const char* name);

// The inflated body of a save or replay and its header's value, held in
// memory so that a load inflates the file once: checked whole, then read.
class CSaveBody {
 public:
  // False when the file is missing, has no accepted header, or its body is
  // cut, damaged or past 2 GiB.
  bool Read(const char* name);
  // Opens stream over the body (the header's value as its version); the body
  // outlives the stream's use. The body is read once: the stream gives the
  // pages it has read back to the system and refuses to go far back.
  int OpenReader(CObjectStream* stream);

  CSaveBody() = default;
  ~CSaveBody();
  CSaveBody(const CSaveBody&) = delete;
  CSaveBody& operator=(const CSaveBody&) = delete;

 private:
  void Free();
  uint8_t* m_pData = nullptr;
  uint32_t m_nSize = 0;
  uint32_t m_nValue = 0;
};
// Copies a file below the output folder; false when it could not.
bool CopySaveFile(const char* source, const char* dest);
bool DeleteSaveFile(const char* name);
// Enters a written file below the output folder into the file index.
void RegisterOutputFile(const char* name);

// The world layer's shared state in a save.
void SaveWorldStatics(CObjectStream* stream);
void LoadWorldStatics(CObjectStream* stream);

// The active world slot read from the body, made active after the whole load.
extern int32_t g_loadedActiveWorld;

}  // namespace save_io
