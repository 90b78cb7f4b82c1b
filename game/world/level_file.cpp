/*
 * Writes and reads a level's body: header, optional preview, map rectangle, sizes, terrain grids,
 * texture names, configuration, water and fog records and, in the level form, the objects as text
 * lines. The body has no section marks, so WriteLevelData and ReadLevelData must keep exactly the
 * same order and widths. SaveLevel puts the body in a compressed file behind a container header
 * with a fresh GUID. Loading goes either by path, where OpenLevel checks that container header, or
 * by GUID through the file index; both ways end in ReadLevelData and then PrepareAfterLoad. Header
 * and preview can also be read alone, without a world.
 */
#include "game/world/level_file.h"

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "game/world/world_services.h"

namespace level_file {

// While this is null, WriteLevelData writes no object lines, only the end of the list, so it has
// to be set before a level with objects is saved.
LevelObjectLineFormatter g_Formatter = nullptr;

// Record arrays carry a grow-by word; it is written as 0 and ignored when read.
void WriteArrayHead(CStream* s, size_t count) {
  s->WriteU32(static_cast<uint32_t>(count));
  s->WriteU32(0);
}

// The count of a record array whose records take at least minBytes each; -1
// when it is negative or cannot fit in what the stream still holds.
int32_t ReadArrayHead(CStream* s, uint32_t minBytes, int32_t maxCount) {
  // Both words are consumed before the tests. The product is taken in 64 bits so that a large
  // count cannot wrap: 100 records of 6 bytes need 600 bytes left. When the stream reports a
  // negative remainder, maxCount is the only upper bound.
  int32_t count = 0;
  uint32_t growBy = 0;
  if (!s->ReadI32(&count) || !s->ReadU32(&growBy)) return -1;
  int32_t remaining = s->GetRemaining();
  if (count < 0 || count > maxCount) return -1;
  if (remaining >= 0 && int64_t(count) * minBytes > remaining) return -1;
  return count;
}

void WriteHeader(CStream* s, const CLevelHeader& h) {
  s->WriteU32(h.nTag);
  StreamWriteWString(s, h.name);
  s->WriteU32(static_cast<uint32_t>(h.nWidth));
  s->WriteU32(static_cast<uint32_t>(h.nHeight));
  s->WriteU32(h.nGameTypeMask);
  for (const CLevelHeader::Start& p : h.starts) {
    s->WriteU32(static_cast<uint32_t>(p.present));
    s->WriteU32(static_cast<uint32_t>(p.race));
    s->WriteU32(static_cast<uint32_t>(p.x));
    s->WriteU32(static_cast<uint32_t>(p.y));
  }
}

// Fills a local header and copies it out at the end, so the caller's header is untouched on
// failure. It does not mark the stream as failed over a bad value; ReadLevelData does that itself.
int ReadHeader(CStream* s, CLevelHeader* h) {
  CLevelHeader r;
  if (!s->ReadU32(&r.nTag) || r.nTag != LEVEL_FILE_VALUE) return 0;
  if (!StreamReadWString(s, r.name)) return 0;
  if (!s->ReadI32(&r.nWidth) || !s->ReadI32(&r.nHeight) || !s->ReadU32(&r.nGameTypeMask)) return 0;
  // A side below 4 would give no block at all, since the block counts are the sides divided by 4.
  if (r.nWidth < 4 || r.nHeight < 4 || r.nWidth > LEVEL_MAX_SIDE || r.nHeight > LEVEL_MAX_SIDE) return 0;
  for (CLevelHeader::Start& p : r.starts)
    if (!s->ReadI32(&p.present) || !s->ReadI32(&p.race) || !s->ReadI32(&p.x) || !s->ReadI32(&p.y)) return 0;
  *h = r;
  return 1;
}

void WriteWaterSurface(CStream* s, const CWaterSurface& w) {
  // Floats travel as their bit patterns, so a value comes back exactly as it was saved.
  for (float c : w.colour) {
    uint32_t bits = 0;
    std::memcpy(&bits, &c, 4);
    s->WriteU32(bits);
  }
  s->WriteU32(w.nColourValue);
  s->WriteU16(w.nLevel);
  for (uint32_t v : w.values) s->WriteU32(v);
  for (int32_t i = 0; i < 44; ++i) s->WriteU32(w.params[i]);
  StreamWriteString(s, w.StoredTextureA());
  StreamWriteString(s, w.StoredTextureB());
  s->WriteU32(static_cast<uint32_t>(w.nTail0));
  s->WriteU32(static_cast<uint32_t>(w.nTail1));
}

// The mirror of WriteWaterSurface, field by field. As with the header, the result is copied out
// only once the whole record has been read.
int ReadWaterSurface(CStream* s, CWaterSurface* out) {
  CWaterSurface w;
  for (float& c : w.colour) {
    uint32_t bits = 0;
    if (!s->ReadU32(&bits)) return 0;
    std::memcpy(&c, &bits, 4);
  }
  if (!s->ReadU32(&w.nColourValue) || !s->ReadU16(&w.nLevel)) return 0;
  for (uint32_t& v : w.values)
    if (!s->ReadU32(&v)) return 0;
  for (int32_t i = 0; i < 44; ++i)
    if (!s->ReadU32(&w.params[i])) return 0;
  if (!StreamReadString(s, w.textureA) || !StreamReadString(s, w.textureB)) return 0;
  if (!s->ReadI32(&w.nTail0) || !s->ReadI32(&w.nTail1)) return 0;
  *out = w;
  return 1;
}

// Stored size of a water surface record without its two names.
constexpr uint32_t kWaterSurfaceBytes = 16 + 2 + 48 * 4 + 4 + 4 + 8;

}  // namespace level_file

void SetLevelObjectLineFormatter(LevelObjectLineFormatter formatter) { level_file::g_Formatter = formatter; }

// The smallest of 64, 128 and 256 that holds the longer side, with 256 as the ceiling: 100 x 60
// gives 128, while 300 x 200 gives 256 and ReadLevelPreviewByName crops the map.
int32_t PreviewTextureSide(int32_t width, int32_t height) {
  int32_t m = std::max(width, height);
  return m <= 64 ? 64 : (m <= 128 ? 128 : 256);
}

GUID MakeLevelGuid() {
  std::random_device rd;
  GUID g{};
  do {
    g.Data1 = rd();
    uint32_t a = rd(), b = rd(), c = rd();
    g.Data2 = static_cast<uint16_t>(a);
    // Sets the marks of a random (version 4) GUID: the top four bits of Data3 are 4 and, below,
    // the top two bits of Data4[0] are binary 10. With a = 0x12345678, Data2 is 0x5678 and Data3
    // is 0x4234.
    g.Data3 = static_cast<uint16_t>(((a >> 16) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 4; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    for (int i = 0; i < 4; ++i) g.Data4[4 + i] = static_cast<uint8_t>(c >> (8 * i));
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  } while (IsNullGuid(g));
  return g;
}

// A picture of the map, one pixel a cell: the terrain's colours the view
// draws, else (no view or no terrain, as in the level tool) the heights
// (grey) and water (blue); the outermost rows and columns black.
void CWorld::RenderPreview(std::vector<uint32_t>* pixels) const {
  // Starts all black and opaque; the height picture below skips the outermost rows and columns and
  // relies on this fill for them.
  pixels->assign(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight), 0xFF000000u);
  if (m_nWidth > 0 && m_nHeight > 0 && GetWorldServices().level->SampleTerrainColours(pixels->data(), m_nWidth, m_nHeight)) {
    for (int32_t y = 0; y < m_nHeight; ++y)
      for (int32_t x = 0; x < m_nWidth; ++x) {
        uint32_t& p = (*pixels)[static_cast<size_t>(y) * m_nWidth + x];
        p = x == 0 || y == 0 || x == m_nWidth - 1 || y == m_nHeight - 1 ? 0xFF000000u : p | 0xFF000000u;
      }
    return;
  }
  for (int32_t y = 1; y < m_nHeight - 1; ++y)
    for (int32_t x = 1; x < m_nWidth - 1; ++x) {
      // Takes the sample at the cell's first corner. A height of 8000 gives grey 125; from 16320
      // up the result is 255.
      uint32_t grey = std::min<uint32_t>(255, SampleAt(4 * x, 4 * y) >> 6);
      uint32_t c = 0xFF000000u | grey << 16 | grey << 8 | grey;
      // 0xFFFF marks a cell without water. Otherwise red is 0, green half the grey and blue 0x80,
      // so the depth still shows faintly: grey 125 gives green 62.
      if (m_arrWater.At(x, y) != 0xFFFF) c = 0xFF000000u | (grey / 2) << 8 | 0x80;
      (*pixels)[static_cast<size_t>(y) * m_nWidth + x] = c;
    }
}

int CWorld::WriteLevelData(CStream* s, const char*, int32_t levelForm, int32_t preview, int32_t) {
  // The header's width and height must equal m_nWidth and m_nHeight, and the block counts must be
  // a quarter of them. The reader takes the number of preview pixels from the header and refuses a
  // level whose sizes disagree.
  level_file::WriteHeader(s, m_levelHeader);
  s->WriteU32(preview ? 1u : 0u);
  if (preview) {
    std::vector<uint32_t> pixels;
    RenderPreview(&pixels);
    for (uint32_t p : pixels) s->WriteU32(p);
  }
  s->WriteU32(static_cast<uint32_t>(m_rcMap.left));
  s->WriteU32(static_cast<uint32_t>(m_rcMap.top));
  s->WriteU32(static_cast<uint32_t>(m_rcMap.right));
  s->WriteU32(static_cast<uint32_t>(m_rcMap.bottom));
  for (int32_t v : {m_nWidth, m_nHeight, m_nBlocksX, m_nBlocksY}) s->WriteU32(static_cast<uint32_t>(v));
  level_file::WriteArrayHead(s, m_arrHeaderEntries.size());
  for (const CHeaderEntry& e : m_arrHeaderEntries) {
    s->WriteU16(e.first);
    s->WriteU16(e.second);
    s->WriteU16(e.key);
  }
  m_arrAltitudesEx.Save(s);
  m_arrWater.Save(s);
  m_arrTerrainFog.Save(s);
  m_arrColorsEx.Save(s);
  m_arrTerrainBits.Save(s);
  m_arrTextures.Save(s);
  s->WriteByte(m_byTexturesOption);
  m_arrTexturesAlpha.Save(s);
  level_file::WriteArrayHead(s, static_cast<size_t>(m_arrTexturesSet.GetSize()));
  // Writes the stored names, not those in m_arrTexturesSet, which went through
  // CheckTerrainTextureNames on loading.
  for (int32_t i = 0; i < m_arrTexturesSet.GetSize(); ++i) StreamWriteString(s, GetStoredTextureName(i));
  m_arrGrasses.Save(s);
  s->WriteU32(static_cast<uint32_t>(m_nLevelClock));
  WriteWorldConfig(s);
  level_file::WriteArrayHead(s, m_arrWaterSurfaces.size());
  for (const CWaterSurface& w : m_arrWaterSurfaces) level_file::WriteWaterSurface(s, w);
  level_file::WriteArrayHead(s, m_arrFogRecords.size());
  for (const CFogRecord& f : m_arrFogRecords) {
    s->WriteU16(f.first);
    s->WriteU16(f.second);
    s->WriteU32(f.third);
    s->WriteU32(f.colour);
  }
  if (levelForm) {
    // Block rows from the top, blocks from the left, objects in list order,
    // cell parts left out; an empty line ends the list.
    for (int32_t i = 0; i < m_nBucketCount; ++i)
      for (CStoreable* o = m_pBuckets[i].m_pHead; o; o = o->m_pNext) {
        CString line;
        if (o->GetClassID() == 0x15 || !level_file::g_Formatter || !level_file::g_Formatter(o, &line)) continue;
        // An empty line in the middle would end the list for the reader and drop the objects after
        // it, so it is left out.
        if (line.IsEmpty()) continue;
        StreamWriteString(s, line);
      }
    s->WriteU32(0);
  }
  // Single writes are not checked; an error on the way shows only here, in the stream's state.
  return s->IsOk() ? 1 : 0;
}

// The header, rectangle and sizes are read into locals and checked first, so a failure there
// leaves the world as it was. From the assignment of m_levelHeader on, members are replaced as
// they are read, and a result of 0 means a partly loaded world. levelForm must match the value
// used for writing.
int CWorld::ReadLevelData(CStream* s, int32_t levelForm, int32_t objectsArg) {
  ILevelService* level = GetWorldServices().level;
  auto fail = [s](const char* section) {
    LogWarning("level data damaged in %s", section);
    // An error the stream already carries is kept; only a stream still in order is marked, for
    // data that could be read but is not valid.
    if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
    return 0;
  };
  CLevelHeader header;
  if (!level_file::ReadHeader(s, &header)) return fail("the header");
  const int32_t w = header.nWidth, h = header.nHeight;
  uint32_t previewFlag = 0;
  if (!s->ReadU32(&previewFlag)) return fail("the preview flag");
  if (previewFlag) {
    int32_t remaining = s->GetRemaining();
    const int64_t bytes = int64_t(w) * h * 4;
    if (remaining >= 0 && bytes > remaining) return fail("the preview");
    // The pixels are not kept, but have to be read to reach the rectangle behind them.
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      uint32_t p = 0;
      if (!s->ReadU32(&p)) return fail("the preview");
    }
  }
  CRect32 rc;
  int32_t sizes[4] = {};
  if (!s->ReadI32(&rc.left) || !s->ReadI32(&rc.top) || !s->ReadI32(&rc.right) || !s->ReadI32(&rc.bottom))
    return fail("the map rectangle");
  for (int32_t& v : sizes)
    if (!s->ReadI32(&v)) return fail("the sizes");
  // The sizes are stored a second time and must agree with the header. Blocks are 4 cells a side,
  // rounded down: a width of 130 gives 32.
  if (sizes[0] != w || sizes[1] != h || sizes[2] != w / 4 || sizes[3] != h / 4) return fail("the sizes");
  if (rc.left < 0 || rc.top < 0 || rc.right > w || rc.bottom > h || rc.left > rc.right || rc.top > rc.bottom)
    return fail("the map rectangle");

  m_levelHeader = header;
  m_rcMap = rc;
  m_nWidth = w;
  m_nHeight = h;
  m_nBlocksX = w / 4;
  m_nBlocksY = h / 4;
  {
    int32_t n = level_file::ReadArrayHead(s, 6, 1 << 20);
    if (n < 0) return fail("m_levelHeader");
    m_arrHeaderEntries.assign(static_cast<size_t>(n), CHeaderEntry());
    for (CHeaderEntry& e : m_arrHeaderEntries)
      if (!s->ReadU16(&e.first) || !s->ReadU16(&e.second) || !s->ReadU16(&e.key)) return fail("m_levelHeader");
    // Sorts by key; entries with equal keys keep their order from the file.
    std::stable_sort(m_arrHeaderEntries.begin(), m_arrHeaderEntries.end(),
                     [](const CHeaderEntry& a, const CHeaderEntry& b) { return a.key < b.key; });
    level->ReportStage("m_levelHeader");
  }
  // The expected sizes make Load refuse a grid that does not fit the header, so later code can
  // index all grids from the same width and height. Heights and colours have 4 samples a cell
  // along each side.
  if (!m_arrAltitudesEx.Load(s, 4 * w, 4 * h)) return fail("m_arrAltitudesEx");
  level->ReportStage("m_arrAltitudesEx");
  if (!m_arrWater.Load(s, w, h)) return fail("m_arrWater");
  level->ReportStage("m_arrWater");
  if (!m_arrTerrainFog.Load(s, w, h)) return fail("m_arrTerrainFog");
  level->ReportStage("m_arrTerrainFog");
  if (!m_arrColorsEx.Load(s, 4 * w, 4 * h)) return fail("m_arrColorsEx");
  level->ReportStage("m_arrColorsEx");
  if (!m_arrTerrainBits.Load(s, w, h)) return fail("m_arrTerrainBits");
  level->ReportStage("m_arrTerrainBits");
  if (!m_arrTextures.Load(s, m_nBlocksX, m_nBlocksY)) return fail("m_arrTextures");
  level->ReportStage("m_arrTextures");
  if (!s->ReadU8(&m_byTexturesOption)) return fail("m_byTexturesOption");
  // Five values a block along each side: a map 128 wide has 32 blocks and 160 values a row.
  if (!m_arrTexturesAlpha.Load(s, 5 * m_nBlocksX, 5 * m_nBlocksY)) return fail("m_arrTexturesAlpha");
  level->ReportStage("m_arrTexturesAlpha");
  {
    int32_t n = level_file::ReadArrayHead(s, 4, 4096);
    if (n < 0) return fail("m_arrTexturesSet");
    m_arrTexturesSet.RemoveAll();
    for (int32_t i = 0; i < n; ++i) {
      CString name;
      if (!StreamReadString(s, name)) return fail("m_arrTexturesSet");
      m_arrTexturesSet.Add(name);
    }
    // The copy must be taken before the check, so that it holds the names as the file had them.
    m_arrTexturesSetStored = m_arrTexturesSet;
    CheckTerrainTextureNames(m_arrTexturesSet);
    level->ReportStage("m_arrTexturesSet");
  }
  if (!m_arrGrasses.Load(s, w, h)) return fail("m_arrGrasses");
  level->ReportStage("m_arrGrasses");
  if (!s->ReadI32(&m_nLevelClock)) return fail("m_nLevelClock");
  if (!ReadWorldConfig(s)) return fail("the world configuration");
  // Here the copy is what gets checked, and names stays as it was read.
  m_Config.drawnNames = m_Config.names;
  CheckTerrainTextureNames(m_Config.drawnNames);
  {
    // Each record takes at least 226 bytes (16 + 2 + 192 + 4 + 4 + 8), so a count of 10 is refused
    // when fewer than 2260 remain.
    int32_t n = level_file::ReadArrayHead(s, level_file::kWaterSurfaceBytes, 65535);
    if (n < 0) return fail("the water surfaces");
    m_arrWaterSurfaces.assign(static_cast<size_t>(n), CWaterSurface());
    for (CWaterSurface& ws : m_arrWaterSurfaces) {
      if (!level_file::ReadWaterSurface(s, &ws)) return fail("the water surfaces");
      ws.storedTextureA = ws.textureA;
      ws.storedTextureB = ws.textureB;
      CheckTerrainTextureName(ws.textureA);
      CheckTerrainTextureName(ws.textureB);
    }
  }
  {
    int32_t n = level_file::ReadArrayHead(s, 12, 65535);
    if (n < 0) return fail("the fog records");
    m_arrFogRecords.assign(static_cast<size_t>(n), CFogRecord());
    for (CFogRecord& f : m_arrFogRecords)
      if (!s->ReadU16(&f.first) || !s->ReadU16(&f.second) || !s->ReadU32(&f.third) || !s->ReadU32(&f.colour))
        return fail("the fog records");
  }
  if (!s->IsOk()) return fail("the level body");

  // The game-state grids and an empty object grid of the new size.
  CreateGameStateGrids();
  // One bucket for each block of the new size. Pointers into the old array are invalid from here
  // on, and the array has to exist before the object lines are turned into objects.
  delete[] m_pBuckets;
  m_nBucketCount = m_nBlocksX * m_nBlocksY;
  m_pBuckets = new CObjectBucket[static_cast<size_t>(m_nBucketCount)];
  m_RouteMap.Clear();
  HandLevelToEngine();

  if (levelForm) {
    for (;;) {
      CString line;
      // A list cut off before its empty line fails here, with the objects of the lines before it
      // already created.
      if (!StreamReadString(s, line)) return fail("m_arrObjectsLists");
      if (line.IsEmpty()) break;
      // The result is not looked at, so a line that yields no object does not stop the load.
      CreateStoreableFromText(line.c_str(), this, objectsArg);
    }
    level->ReportStage("m_arrObjectsLists");
  }
  return s->IsOk() ? 1 : fail("the level body");
}

int CWorld::SaveLevel(const char* fileName, int32_t preview, int32_t exportFlag) {
  if (!fileName || !*fileName) return 0;
  MakePathFolders(fileName);
  CDiskStream stream(fileName, STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 16384);
  if (!stream.IsOk()) return 0;
  // Each save makes a new GUID, so one remembered from an earlier save of the same file no longer
  // names it.
  const GUID guid = MakeLevelGuid();
  CString name = m_levelHeader.name.ToNarrow();
  if (!stream.WriteFileHeader(&guid, name.c_str(), LEVEL_FILE_VALUE, true)) return 0;
  int result = WriteLevelData(&stream, fileName, 1, preview, exportFlag);
  // Closing counts as part of the save: if it fails, the result is 0 even though WriteLevelData
  // succeeded.
  if (stream.Close() != 1) result = 0;
  return result;
}

namespace level_file {

// Opens a level file past its container header; 0 unless the header names
// a level file and carries a GUID that is not zero, as the GUID path needs.
int OpenLevel(CDiskStream* stream, const char* path, GUID* guid) {
  if (!path || !stream->OpenDiskFile(path, STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 16384)) return 0;
  uint32_t value = 0;
  GUID g{};
  const int flags = stream->ReadFileHeader(&g, static_cast<char*>(nullptr), &value);
  // Compares only the low two bytes, 'L' then 'N'. The full LEVEL_FILE_VALUE is required later, of
  // the tag ReadHeader finds in the body.
  if (!stream->IsOk() || (value & 0xFF) != 'L' || ((value >> 8) & 0xFF) != 'N') return 0;
  if (!(flags & FILE_HAS_GUID) || g == GUID{}) return 0;
  if (guid) *guid = g;
  return 1;
}

}  // namespace level_file

// The GUID is handed out before the level header is read, so it may be set although the result is
// 0.
int ReadLevelFileHeaderByName(const char* path, CLevelHeader* header, GUID* guid) {
  CDiskStream stream;
  if (!level_file::OpenLevel(&stream, path, guid)) return 0;
  return level_file::ReadHeader(&stream, header);
}

// Answers 0 also for a valid level saved without a preview; the header is filled by then, but side
// is set only on success.
int ReadLevelPreviewByName(const char* path, CLevelHeader* header, std::vector<uint32_t>* texture, int32_t* side) {
  CDiskStream stream;
  if (!level_file::OpenLevel(&stream, path, nullptr) || !level_file::ReadHeader(&stream, header)) return 0;
  uint32_t flag = 0;
  if (!stream.ReadU32(&flag) || flag == 0) return 0;
  const int32_t n = PreviewTextureSide(header->nWidth, header->nHeight);
  texture->assign(static_cast<size_t>(n) * n, 0);
  for (int32_t y = 0; y < header->nHeight; ++y)
    for (int32_t x = 0; x < header->nWidth; ++x) {
      uint32_t p = 0;
      if (!stream.ReadU32(&p)) {
        texture->clear();
        return 0;
      }
      // Rows in the texture are n wide, not the map's width: with n = 128, pixel (5, 2) goes to
      // index 261. Texels beyond a smaller map stay 0.
      if (x < n && y < n) (*texture)[static_cast<size_t>(y) * n + x] = p;  // larger maps are cropped
    }
  *side = n;
  return 1;
}

namespace level_file {

// The indexed name of the level file a GUID names (a disk file or an archive
// member); empty for a zero GUID, one no indexed file has, a missing file or
// one that is no level.
CString LevelNameOfGuid(const GUID& guid) {
  if (guid == GUID{}) return CString();
  const CString name = CFileManager::FindFileByGuid(guid);
  // The name goes in as an argument of "%s", so a percent sign in it is not taken as a format.
  if (name.IsEmpty() || CFileManager::GetFileTime("%s", name.c_str()) == 0) return CString();
  const uint32_t value = CFileManager::GetFileValue("%s", name.c_str());
  if ((value & 0xFF) != 'L' || ((value >> 8) & 0xFF) != 'N') return CString();
  return name;
}

// Opens an indexed level file at its body: the index knows where the body of
// a disk file or an archive member starts and whether it is deflated.
int OpenIndexedLevel(CFileStream* stream, const CString& name, uint32_t bufferSize) {
  // An empty name gives 0, which lets callers pass on the result of LevelNameOfGuid unchecked.
  return !name.IsEmpty() && stream->Open(name.c_str(), STREAM_READ, bufferSize) && stream->IsOk() ? 1 : 0;
}

}  // namespace level_file

int ReadLevelFileHeader(const GUID& guid, CLevelHeader* header) {
  CFileStream stream;
  if (!level_file::OpenIndexedLevel(&stream, level_file::LevelNameOfGuid(guid), 512)) return 0;
  return level_file::ReadHeader(&stream, header);
}

int CWorld::LoadLevel(const GUID& guid) {
  const CString name = level_file::LevelNameOfGuid(guid);
  CLevelHeader header;
  // Checks the header through a stream of its own, so a missing or damaged one fails before the
  // world is touched. The file is then opened again, because ReadLevelData expects to start at the
  // header.
  if (!ReadLevelFileHeader(guid, &header)) return 0;
  CFileStream stream;
  if (!level_file::OpenIndexedLevel(&stream, name, 16384)) return 0;
  if (!ReadLevelData(&stream, 1, 0)) return 0;
  PrepareAfterLoad(1);
  return 1;
}

// Loads straight from a disk path without asking the index, so the file need not be indexed.
// PrepareAfterLoad runs only after a complete read.
int CWorld::LoadLevelFile(const char* path) {
  CDiskStream stream;
  if (!level_file::OpenLevel(&stream, path, nullptr)) return 0;
  if (!ReadLevelData(&stream, 1, 0)) return 0;
  PrepareAfterLoad(1);
  return 1;
}
