// File handling of the save layer: writers that replace a file only when
// complete, readers positioned behind the file header, whole-file checks.
//
// A file of save version 2.16 or later ends in a trailer behind its
// compressed streams: three little-endian words, the length of everything
// before the trailer, the CRC-32 of those bytes and SAVE_TRAILER_MARK.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

class CObjectStream;
class CDiskStream;

namespace save_io {

const uint32_t SAVE_TRAILER_VERSION = 0x10025653;  // 2.16: the first version with the trailer
const uint32_t SAVE_TRAILER_MARK = 0x4C52545Au;    // "ZTRL"
const uint32_t SAVE_TRAILER_SIZE = 12;
// A little-endian word of the save layer's own blocks (trailers).
inline uint32_t GetLE32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
// True when a file of this header value ends in the trailer (2.16 and later).
bool HasSaveTrailer(uint32_t value);
// The trailer of the bytes before it.
void MakeSaveTrailer(const uint8_t* bytes, uint32_t length, uint8_t out[SAVE_TRAILER_SIZE]);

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
  // Closes, then renames; 1 when the target now holds the complete file. A
  // file whose header names 2.16 or later gets its trailer as it closes.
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
// The whole-file check of a load (see CSaveBody::Read): true when it passes.
bool IsWholeFileIntact(const char* name);

// A save's body and its header's value, checked whole before the running
// game is touched. A file of 2.16 or later is checked by its trailer in one
// pass over the file (nothing inflated, nothing kept); the reader then
// inflates the file as it is read. An older file is inflated whole into
// memory (its compression is its only check) and read from there.
class CSaveBody {
 public:
  // False when the file is missing, has no accepted header, or is cut,
  // damaged or past 2 GiB.
  bool Read(const char* name);
  // Opens stream over the body (the header's value as its version); the body
  // outlives the stream's use. An inflated body is read once: the stream
  // gives the pages it has read back to the system and refuses to go far
  // back. Damage a trailer cannot see (a crafted file) shows as the stream
  // is read; a file read with its trailer does not check its zlib stream's
  // own checksum (the trailer's CRC covers the stream), and its bytes are
  // checked again once read (BodyMatchesCheck).
  int OpenReader(CObjectStream* stream);
  // True when the body is read compressed from the file (one with the trailer).
  bool IsCompressed() const { return m_bCompressed; }

  CSaveBody() = default;
  ~CSaveBody();
  CSaveBody(const CSaveBody&) = delete;
  CSaveBody& operator=(const CSaveBody&) = delete;

 private:
  void Free();
  bool ReadChecked(CDiskStream* disk, const char* name);
  bool Inflate(CDiskStream* disk);
  uint8_t* m_pData = nullptr;
  uint32_t m_nSize = 0;
  uint32_t m_nValue = 0;
  uint32_t m_nCrc = 0;  // the trailer's CRC of a compressed body's file
  bool m_bCompressed = false;
  CString m_Name;  // the checked file, read again as it is inflated
};
// For a stream OpenReader opened over a file with the trailer, once its body
// is read to the end: reads the rest of the file up to the trailer and
// returns true when every byte read was the byte checked (false for a file
// changed since). True for any other stream.
bool BodyMatchesCheck(CObjectStream* stream);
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
