/*
 * Reads and writes archives whose directory lies behind the member bodies. Reading checks the
 * header first, takes the directory's size from the last four bytes, and then opens a further
 * stream at that distance from the end for the time and the records. Writing builds the whole file
 * in memory, notes each body's offset as it is appended, and stores everything in one go.
 * ReadRecord and WriteArchive must keep the same field order.
 */
#include "engine/Misc/archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"

// The length byte cannot exceed 255, so the text always fits the buffer. No terminator is stored,
// and out is left alone when the read fails.
bool ReadShortText(CStream& s, std::string* out) {
  uint8_t length = 0;
  if (!s.ReadU8(&length)) return false;
  char text[256];
  s.Read(text, length);
  if (!s.IsOk()) return false;
  out->assign(text, length);
  return true;
}

namespace {

// Longer texts are cut to 255 bytes, the most that the length byte read by ReadShortText can tell.
void WriteText8(CStream& s, const std::string& text) {
  size_t n = std::min<size_t>(text.size(), 255);
  s.WriteByte(static_cast<uint8_t>(n));
  s.Write(text.data(), static_cast<uint32_t>(n));
}

// A record whose bytes run past the end is kept as stored: only opening that
// member fails.
bool ReadRecord(CStream& s, ArchiveRecord* r) {
  uint32_t reserved = 0;
  if (!ReadShortText(s, &r->name) || r->name.empty()) return false;
  if (!s.ReadU8(&r->flags) || !s.ReadU32(&r->offset) || !s.ReadU32(&r->size) || !s.ReadU32(&reserved)) return false;
  // Optional fields take up no bytes unless their flag is set, so these tests must stand in the
  // order in which WriteArchive writes the fields.
  if ((r->flags & FILE_HAS_NAME) && !ReadShortText(s, &r->headerName)) return false;
  if ((r->flags & FILE_HAS_VALUE) && !s.ReadU32(&r->value)) return false;
  if ((r->flags & FILE_HAS_GUID) && !s.ReadGuid(&r->guid)) return false;
  if ((r->flags & FILE_ALIAS) && (!ReadShortText(s, &r->aliasTarget) || r->aliasTarget.empty())) return false;
  return true;
}

bool Refuse(const char* path, const char* why) {
  FileLogWarning("Archive %s refused: %s", path, why);
  return false;
}

// Deflates data into one zlib stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, const GUID* guid, const char* name, uint32_t value) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream m(&block, &size, STREAM_WRITE | STREAM_COMPRESSED, 0, 65536);
    if (guid || name || value) m.WriteFileHeader(guid, name, value, false);
    m.Write(data.data(), static_cast<uint32_t>(data.size()));
    // The stream must be closed before block and size are used; the block is then copied and
    // released with MemFree.
    m.Close();
  }
  std::vector<uint8_t> out(block, block + size);
  MemFree(block);
  return out;
}

}  // namespace

bool ReadArchiveDirectory(const char* path, ArchiveDirectory* dir) {
  *dir = ArchiveDirectory();
  uint32_t value = 0;
  {
    // The header: plain, or its own zlib stream.
    CDiskStream probe(path, STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512);
    int flags = probe.IsOk() ? probe.ReadFileHeader(nullptr, static_cast<char*>(nullptr), &value) : 0;
    // A header that is not deflated, or lacks the compressed flag, is read again as plain bytes; a
    // plain header must then not claim compression.
    if (!(probe.IsOk() && (flags & FILE_COMPRESSED))) {
      probe.Close();
      probe.OpenDiskFile(path, STREAM_READ | STREAM_NO_HEADER, 0, -1, 512);
      flags = probe.IsOk() ? probe.ReadFileHeader(nullptr, static_cast<char*>(nullptr), &value) : 0;
      if (!probe.IsOk() || (flags & FILE_COMPRESSED)) return Refuse(path, "bad header");
    }
    if (value != ARCHIVE_VALUE) return Refuse(path, "not an archive");
    dir->headerFlags = static_cast<uint8_t>(flags);
  }
  CDiskStream f(path, STREAM_READ | STREAM_RANDOM | STREAM_NO_HEADER, 0, -1, 512);
  int64_t size = f.GetFileSize();
  uint32_t dirSize = 0;
  if (!f.IsOk() || size < 4) return Refuse(path, "too short");
  f.SeekTo(static_cast<int32_t>(size - 4));
  // The smallest directory is 14 bytes: 8 for the time, 2 for the count and 4 for the size word.
  // The upper limit keeps size - dirSize from going below zero.
  if (!f.ReadU32(&dirSize) || dirSize < 4 + 8 + 2 || dirSize > size) return Refuse(path, "directory size");
  f.Close();
  uint32_t mode = STREAM_READ | STREAM_NO_HEADER | ((dir->headerFlags & FILE_COMPRESSED) ? STREAM_COMPRESSED : 0u);
  // With a file of 1000 bytes and a directory size of 100, reading starts at byte 900.
  CDiskStream s(path, mode, static_cast<uint32_t>(size - dirSize), static_cast<int32_t>(dirSize), 512);
  uint16_t count = 0;
  if (!s.ReadU64(&dir->time) || !s.ReadU16(&count)) return Refuse(path, "directory");
  dir->records.resize(count);
  for (ArchiveRecord& r : dir->records)
    if (!ReadRecord(s, &r)) return Refuse(path, "member record");
  dir->fileSize = static_cast<uint64_t>(size);
  return true;
}

bool WriteArchive(const char* path, std::vector<ArchiveInput>& members, uint64_t time, bool compressDirectory) {
  if (members.size() > 0xFFFF) return false;
  std::vector<uint8_t> file;
  std::vector<uint8_t> none;
  if (compressDirectory) {
    file = Deflate(none, nullptr, nullptr, ARCHIVE_VALUE);
  } else {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    {
      CMemoryStream m(&block, &size, STREAM_WRITE, 0, 0);
      m.WriteFileHeader(nullptr, nullptr, ARCHIVE_VALUE, false);
      m.Close();
    }
    file.assign(block, block + size);
    MemFree(block);
  }
  for (ArchiveInput& in : members) {
    // Deflation comes before offset and size are noted, since the record must tell the stored
    // length.
    std::vector<uint8_t> body = (in.record.flags & FILE_COMPRESSED) ? Deflate(in.data, nullptr, nullptr, 0) : in.data;
    in.record.offset = static_cast<uint32_t>(file.size());
    in.record.size = static_cast<uint32_t>(body.size());
    file.insert(file.end(), body.begin(), body.end());
  }
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream d(&block, &size, STREAM_WRITE | (compressDirectory ? STREAM_COMPRESSED : 0u), 0, 65536);
    d.WriteU64(time);
    d.WriteU16(static_cast<uint16_t>(members.size()));
    for (const ArchiveInput& in : members) {
      const ArchiveRecord& r = in.record;
      WriteText8(d, r.name);
      d.WriteByte(r.flags);
      d.WriteU32(r.offset);
      d.WriteU32(r.size);
      d.WriteU32(0);
      if (r.flags & FILE_HAS_NAME) WriteText8(d, r.headerName);
      if (r.flags & FILE_HAS_VALUE) d.WriteU32(r.value);
      if (r.flags & FILE_HAS_GUID) d.WriteGuid(r.guid);
      if (r.flags & FILE_ALIAS) WriteText8(d, r.aliasTarget);
    }
    d.Close();
  }
  file.insert(file.end(), block, block + size);
  MemFree(block);
  // The size word counts itself and is written low byte first: a block of 270 bytes gives 274,
  // stored as 12 01 00 00.
  uint32_t dirSize = size + 4;
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(dirSize >> (8 * i)));
  CDiskStream out(path, STREAM_WRITE, 0, -1, 65536);
  out.Write(file.data(), static_cast<uint32_t>(file.size()));
  return out.Close() == 1;
}
