// ".wd" archives: a written-file header with the value ARCHIVE_VALUE, the
// member bodies, and a directory at the end whose size (including the final
// size word itself) stands in the last four bytes.  With the header's flag
// 0x01 the directory is one zlib stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/guid.h"

class CStream;

struct ArchiveRecord {
  std::string name;  // relative name
  uint8_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  std::string headerName;  // with flag 0x08
  uint32_t value = 0;      // with flag 0x10
  GUID guid = {};          // with flag 0x20
  std::string aliasTarget;  // with flag 0x40: a relative name or ">" + GUID text
};

struct ArchiveDirectory {
  uint8_t headerFlags = 0;
  uint64_t time = 0;
  uint64_t fileSize = 0;  // of the archive
  std::vector<ArchiveRecord> records;
  // True when the member's bytes lie inside the archive.
  bool Holds(const ArchiveRecord& r) const { return static_cast<uint64_t>(r.offset) + r.size <= fileSize; }
};

// Reads a text of at most 255 bytes stored behind its one-byte length.
bool ReadShortText(CStream& s, std::string* out);

// Reads the directory of an archive.  False (with a log line) when the file
// is no archive or its directory disagrees with the file.  Member records
// are kept as stored, even when their bytes run past the end (see Holds).
bool ReadArchiveDirectory(const char* path, ArchiveDirectory* dir);

// A member to write: its data (stored as given, or deflated when flags has
// FILE_COMPRESSED) and its directory fields; offset and size are filled in.
struct ArchiveInput {
  ArchiveRecord record;
  std::vector<uint8_t> data;
};

bool WriteArchive(const char* path, std::vector<ArchiveInput>& members, uint64_t time, bool compressDirectory);
