// Level files: the round trip through SaveLevel and LoadLevelFile, the old
// configuration layout, previews and damaged bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/console.h"
#include "engine/Misc/stream.h"
#include "game/world/level_file.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "engine/Misc/file_manager.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/test_support.h"

namespace level_file_test {

// A world with something in every section.
std::unique_ptr<CWorld> Sample(int32_t w, int32_t h, int32_t configNames) {
  // At(5, 5) below is the farthest cell touched, so w and h must be at least 6. The calls in these
  // tests use 8 x 8 and up.
  auto world = worldtest::MakeWorld(w, h);
  // The third number of a start is its x: slot 3 below has 200, which the round trip reads back as
  // starts[3].x.
  world->m_levelHeader.starts[0] = {1, 2, 30, 40};
  world->m_levelHeader.starts[3] = {1, 1, 200, 100};
  world->SetHeaderEntry(7, 1, 2);
  world->SetHeaderEntry(3, 4, 5);
  // The height grid has 4 samples a cell along each axis, hence 4 * w by 4 * h. The heights run
  // from 4096 to 4595 and differ between neighbours, so a shifted or swapped row changes the
  // result.
  for (int32_t j = 0; j < 4 * h; ++j)
    for (int32_t i = 0; i < 4 * w; ++i) world->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(4096 + (i * 7 + j * 3) % 500);
  // The water cells hold indices into this list. The surface has to exist before cell (2, 3) is
  // pointed at number 0.
  world->m_arrWaterSurfaces.resize(1);
  world->m_arrWaterSurfaces[0].nLevel = 4300;
  world->m_arrWaterSurfaces[0].colour[1] = 0.5f;
  world->m_arrWaterSurfaces[0].params[43] = 99;
  world->m_arrWater.At(2, 3) = 0;
  world->m_arrFogRecords.push_back({1, 2, 3, 0xFF102030u});
  world->m_arrTerrainFog.At(1, 1) = 0;
  world->m_arrTerrainBits.At(5, 5) = 0x13;
  world->m_arrGrasses.At(4, 4).b[0] = 1;
  world->m_arrGrasses.At(4, 4).params[1] = 77;
  world->m_nLevelClock = 1234;
  // The list is emptied first so that it holds exactly configNames names. The count matters: 7
  // names are read as the old layout and converted, while 9 stay as they are.
  world->m_Config.names.RemoveAll();
  for (int32_t i = 0; i < configNames; ++i) world->m_Config.names.Add(CString(("sky/" + std::to_string(i) + ".dds").c_str()));
  world->m_Config.records.resize(1);
  world->m_Config.records[0].v[8] = 42;
  world->m_Config.nDayLength = 30;
  return world;
}

// Gives the level body alone, without the file header in front, so offset 0 of the result is the
// body's tag. The stream is closed and gone before the block's bytes are taken.
std::vector<uint8_t> Body(CWorld* world, int32_t preview) {
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    world->WriteLevelData(&out, "x.lnd", 1, preview, 0);
    out.Close();
  }
  return block.Bytes();
}

// Returns what ReadLevelData returns: 1 for a body that was accepted, 0 for one that was refused.
int ReadBody(const std::vector<uint8_t>& bytes, CWorld* into) {
  objtest::Block block;
  block.Assign(bytes);
  CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
  return into->ReadLevelData(&in, 1, 0);
}

std::vector<uint8_t> BodyOfFile(const std::string& path) {
  // The stream is opened with STREAM_NO_HEADER and the header is read by hand on the next line.
  // The position is then at the first body byte, and the loop reads on until ReadU8 fails at the
  // end.
  CDiskStream s(path.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 4096);
  // The cast picks the char* overload of ReadFileHeader. There is also one taking a CString*, as
  // MemberOfLevel uses it, so a bare nullptr would be ambiguous.
  s.ReadFileHeader(nullptr, static_cast<char*>(nullptr), nullptr);
  std::vector<uint8_t> out;
  uint8_t byte = 0;
  while (s.ReadU8(&byte)) out.push_back(byte);
  return out;
}

// Writes v with its lowest byte first: 5000 (0x1388) becomes 88 13 00 00. The caller must see to
// it that at + 4 does not pass the end of b, since nothing is checked here.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace level_file_test

using level_file_test::Sample;
using ztest::TempDir;
using ztest::WriteFile;

TEST(LevelFileTest, SaveLoadSaveGivesTheSameBytesApartFromTheGuid) {
  auto world = Sample(64, 48, 9);
  const std::string a = TempDir() + "/levels/a.lnd", b = TempDir() + "/levels/b.lnd";
  ASSERT_EQ(world->SaveLevel(a.c_str(), 1, 0), 1);
  CWorld loaded;
  ASSERT_EQ(loaded.LoadLevelFile(a.c_str()), 1);
  // The second file is written from the loaded world and not from the first one, so whatever the
  // reading drops or alters shows up as a difference between the two bodies.
  ASSERT_EQ(loaded.SaveLevel(b.c_str(), 1, 0), 1);
  GUID ga{}, gb{};
  CLevelHeader ha, hb;
  ASSERT_EQ(ReadLevelFileHeaderByName(a.c_str(), &ha, &ga), 1);
  ASSERT_EQ(ReadLevelFileHeaderByName(b.c_str(), &hb, &gb), 1);
  // Each save gives the file a GUID of its own. It sits in the file header, which is why the
  // comparison below is limited to the bodies.
  EXPECT_NE(ga, gb);
  EXPECT_EQ(hb.starts[3].x, 200);
  EXPECT_EQ(hb.nWidth, 64);
  // The bodies after the container headers are equal byte for byte.
  std::vector<uint8_t> ba = level_file_test::BodyOfFile(a), bb = level_file_test::BodyOfFile(b);
  // The heights alone take 64 * 48 cells * 16 samples * 2 bytes = 98304 bytes. A body no larger
  // than that would make the equality below meaningless, as two empty ones are equal too.
  EXPECT_GT(ba.size(), 64u * 48u * 16u * 2u);
  EXPECT_TRUE(ba == bb);
  // The worlds agree on everything a save holds (loading builds the route
  // data and the flight heights).
  world->BuildRouteData();
  // Both grids must be built on the first world before hashing. The loaded world already has them,
  // and the hashes are compared as a whole.
  world->BuildFlightHeightGrid();
  EXPECT_EQ(world->ComputeStateHash(), loaded.ComputeStateHash());
  EXPECT_EQ(loaded.m_arrWaterSurfaces[0].params[43], 99u);
  EXPECT_EQ(loaded.m_arrHeaderEntries.size(), 2u);
  EXPECT_EQ(loaded.m_Config.records[0].v[8], 42);
  EXPECT_GT(loaded.m_RouteMap.GetAreaCount(), 0);  // route data built on loading
}

TEST(LevelFileTest, OldSevenNameConfigurationIsConverted) {
  // Static because the console callback is a lambda without captures, which can reach static
  // variables but not locals of the test.
  static std::u16string printed;
  auto world = Sample(16, 16, 7);
  const std::string a = TempDir() + "/levels/old.lnd", b = TempDir() + "/levels/old2.lnd";
  ASSERT_EQ(world->SaveLevel(a.c_str(), 0, 0), 1);
  g_Console.SetCallbacks([](const char16_t* text) { printed += text; }, nullptr);
  // Cleared after the save, so that the text searched below comes from the loading.
  printed.clear();
  CWorld loaded;
  ASSERT_EQ(loaded.LoadLevelFile(a.c_str()), 1);
  g_Console.SetCallbacks(nullptr, nullptr);
  // The text is narrowed unit by unit, which is enough for the plain ASCII message looked for.
  EXPECT_NE(std::string(printed.begin(), printed.end()).find("Old WorldConfig file converted !"), std::string::npos);
  ASSERT_EQ(loaded.m_Config.names.GetSize(), 9);
  EXPECT_STREQ(loaded.m_Config.names[8].c_str(), "sun_moon/checker.dds");
  // Saved again, it holds nine names.
  ASSERT_EQ(loaded.SaveLevel(b.c_str(), 0, 0), 1);
  CWorld again;
  ASSERT_EQ(again.LoadLevelFile(b.c_str()), 1);
  EXPECT_EQ(again.m_Config.names.GetSize(), 9);
}

TEST(LevelFileTest, PreviewTextures) {
  // The side is the larger of the two sizes raised to a power of two: 64 is one already and stays,
  // 100 gives 128, and 129 just misses 128 and gives 256.
  EXPECT_EQ(PreviewTextureSide(64, 20), 64);
  EXPECT_EQ(PreviewTextureSide(100, 60), 128);
  EXPECT_EQ(PreviewTextureSide(129, 4), 256);
  auto world = Sample(100, 60, 9);
  const std::string path = TempDir() + "/levels/p.lnd", none = TempDir() + "/levels/np.lnd";
  ASSERT_EQ(world->SaveLevel(path.c_str(), 1, 0), 1);
  CLevelHeader header;
  std::vector<uint32_t> tex;
  int32_t side = 0;
  ASSERT_EQ(ReadLevelPreviewByName(path.c_str(), &header, &tex, &side), 1);
  EXPECT_EQ(side, 128);
  // The 100 x 60 image lies in the top left corner of a 128 x 128 texture. Pixel (x, y) is
  // therefore at y * 128 + x, with the texture's side as the stride and not the map's width.
  ASSERT_EQ(tex.size(), 128u * 128u);
  EXPECT_EQ(tex[0], 0xFF000000u);                 // the border
  EXPECT_EQ(tex[59 * 128 + 99], 0xFF000000u);     // the last pixel of the image
  EXPECT_NE(tex[10 * 128 + 10], 0xFF000000u);     // inside: the ground
  EXPECT_EQ(tex[10 * 128 + 100], 0u);             // right of the image
  EXPECT_EQ(tex[60 * 128 + 5], 0u);               // below it
  // A level without a preview has none.
  ASSERT_EQ(world->SaveLevel(none.c_str(), 0, 0), 1);
  EXPECT_EQ(ReadLevelPreviewByName(none.c_str(), &header, &tex, &side), 0);
}

// A level service that draws the terrain as x | y << 8 (no alpha), or
// draws nothing.
class ColourLevel final : public ILevelService {
 public:
  // One flag steers both HasLevel and SampleTerrainColours, so the fake either has a level and
  // draws it or does neither.
  explicit ColourLevel(bool draws) : m_draws(draws) {}
  bool HasLevel() override { return m_draws; }
  void BuildTerrain(CWorld*) override {}
  void SetCellLayer(int32_t, int32_t, const CLayerRequest*) override {}
  void SetCellFog(int32_t, int32_t, uint32_t, float, uint32_t, float) override {}
  void RefreshTerrainRect(int32_t, int32_t, int32_t, int32_t) override {}
  bool WaterHasCell(int32_t, int32_t) override { return false; }
  void WaterSetCell(int32_t, int32_t, const CWaterSurface&) override {}
  void WaterSetLevel(int32_t, int32_t, uint16_t) override {}
  void WaterRemoveCell(int32_t, int32_t) override {}
  void ReportStage(const char*) override {}
  bool SampleTerrainColours(uint32_t* out, int32_t columns, int32_t rows) override {
    // Noted before the flag is looked at, so the test can check the size asked for even when the
    // fake then declines to draw.
    asked = {columns, rows};
    if (!m_draws) return false;
    // Rows follow each other without padding, columns pixels apart. The top byte stays 0, so an
    // opaque pixel in the preview shows that the saving code added the alpha.
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns; ++x) out[size_t(y) * columns + x] = uint32_t(x) | uint32_t(y) << 8;
    return true;
  }
  std::pair<int32_t, int32_t> asked{0, 0};

 private:
  bool m_draws;
};

// The preview takes the terrain colours the view draws, one a cell, opaque,
// with the black border; without them, the heights picture.
TEST(LevelFileTest, ThePreviewIsTheTerrainsColoursWhenTheViewDrawsThem) {
  auto world = Sample(100, 60, 9);
  const CWorldServices before = GetWorldServices();
  for (bool draws : {true, false}) {
    ColourLevel level(draws);
    // A copy of the present services with the level service alone replaced, so the rest keeps
    // working during the save.
    CWorldServices services = before;
    services.level = &level;
    SetWorldServices(services);
    const std::string path = TempDir() + "/levels/colours.lnd";
    ASSERT_EQ(world->SaveLevel(path.c_str(), 1, 0), 1);
    // The services are put back before the checks and before level goes out of scope at the end of
    // this pass, because the installed record points to it.
    SetWorldServices(before);
    // One colour is asked for per cell: 100 columns and 60 rows, not the 128 x 128 of the finished
    // texture. The request is made whether or not the fake draws.
    EXPECT_EQ(level.asked, std::make_pair(100, 60));
    CLevelHeader header;
    std::vector<uint32_t> tex;
    int32_t side = 0;
    ASSERT_EQ(ReadLevelPreviewByName(path.c_str(), &header, &tex, &side), 1);
    ASSERT_EQ(side, 128);
    EXPECT_EQ(tex[0], 0xFF000000u) << draws;
    EXPECT_EQ(tex[59 * 128 + 50], 0xFF000000u) << draws;
    EXPECT_EQ(tex[30 * 128 + 99], 0xFF000000u) << draws;
    if (draws) {
      // The fake's colour at x = 20, y = 10 is 20 | 10 << 8 = 0x0A14, and with the alpha added it
      // reads 0xFF000A14. Swapped axes would give 0xFF00140A.
      EXPECT_EQ(tex[10 * 128 + 20], 0xFF000000u | 20u | 10u << 8);
      // Column 98 and row 58 are the last ones inside the border, which shows that the border is
      // one pixel wide.
      EXPECT_EQ(tex[58 * 128 + 98], 0xFF000000u | 98u | 58u << 8);
    } else {
      // Flat ground in grey.
      const uint32_t p = tex[10 * 128 + 20];
      // Equal colour bytes mean grey. The fake's colours would be 20, 10 and 0 at this pixel, so
      // the check also tells the two pictures apart.
      EXPECT_EQ(p >> 24, 0xFFu);
      EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
  }
}

TEST(LevelFileTest, DamagedBodiesAreRefused) {
  // A small map keeps the body short, as it is read again for each cut below. The offsets further
  // down count on these 8 x 8 cells, on the preview being written and on what Sample puts in.
  auto world = Sample(8, 8, 9);
  const std::vector<uint8_t> body = level_file_test::Body(world.get(), 1);
  {
    // The intact body must be accepted first. Otherwise the refusals below would prove nothing
    // about the damage.
    CWorld ok;
    ASSERT_EQ(level_file_test::ReadBody(body, &ok), 1);
  }
  // Truncated anywhere, in every section.
  for (size_t keep = 0; keep + 1 < body.size(); keep += 13) {
    std::vector<uint8_t> b(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(keep));
    CWorld w;
    EXPECT_EQ(level_file_test::ReadBody(b, &w), 0) << "truncated at " << keep;
  }
  {
    std::vector<uint8_t> b(body.begin(), body.end() - 1);  // the closing empty line cut short
    CWorld w;
    EXPECT_EQ(level_file_test::ReadBody(b, &w), 0);
  }
  // Offsets of the fixed header: tag 0, name length 4 (then 2 bytes a unit).
  const size_t nameUnits = world->m_levelHeader.name.GetLength();
  // The tag and the name length take 4 bytes each and the name 2 bytes a unit. A name of 5 units
  // would put the width at 18 and the height at 22.
  const size_t width = 8 + 2 * nameUnits, height = width + 4;
  const size_t previewFlag = width + 12 + 256;
  // Behind the 4-byte flag lies the picture, 8 * 8 pixels of 4 bytes = 256 bytes. The rectangle
  // thus starts 268 + 260 = 528 bytes after the width.
  const size_t rect = previewFlag + 4 + 8 * 8 * 4;
  const size_t sizes = rect + 16;
  const size_t entries = sizes + 16;
  // Eight bytes come before the two entries set by Sample, which take 6 bytes each, so the heights
  // begin 20 bytes further on. Another SetHeaderEntry call in Sample would shift this offset.
  const size_t altitudes = entries + 8 + 2 * 6;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"bad tag", 0, 0x4E4D},
      {"name past the end", 4, 0x7FFFFFF0u},
      {"negative name length", 4, 0xFFFFFFFFu},
      {"width zero", width, 0},
      {"width too large", width, 5000},
      {"width past 256 cells", width, 260},
      {"height past 256 cells", height, 257},
      {"height negative", height, 0xFFFFFFF8u},
      {"preview of another size", width, 12},
      {"map rectangle outside", rect + 8, 9},
      {"sizes disagree with the header", sizes, 12},
      {"blocks disagree", sizes + 8, 3},
      {"header entries past the end", entries, 0x10000000u},
      {"negative header entries", entries, 0x80000000u},
      {"height grid of another size", altitudes, 33},
      {"height grid past the end", altitudes + 4, 0x00FFFFFFu},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy in one field, so a refusal can be put down to that field.
    std::vector<uint8_t> b = body;
    // Negative values are given by their bits: 0xFFFFFFF8 is -8 and 0x80000000 the least 32-bit
    // number. Others miss by little, such as a height grid 33 wide where 8 cells need 4 * 8 = 32.
    level_file_test::Put32(b, c.at, c.value);
    CWorld w;
    EXPECT_EQ(level_file_test::ReadBody(b, &w), 0) << c.name;
  }
  // Counts past the end in the later sections: the texture names, the water
  // surfaces and the fog records, found by their values in the body.
  auto find32 = [&body](uint32_t count, uint32_t next, size_t from) {
    // Tries each byte offset, as the fields behind the name and the 6-byte entries need not be
    // aligned. The bound keeps both 4-byte reads inside the body.
    for (size_t i = from; i + 8 <= body.size(); ++i) {
      uint32_t a = 0, n = 0;
      // Copied out because the position may be unaligned. The values compare in the machine's own
      // byte order, so the search expects a little-endian one, as the file is.
      std::memcpy(&a, &body[i], 4);
      std::memcpy(&n, &body[i + 4], 4);
      if (a == count && n == next) return i;
    }
    // The body's size stands for not found; the ASSERT_LT below stops the test before such an
    // offset is written to.
    return body.size();
  };
  // The texture names are recognised by their count of 24 followed by a 0. The search starts at
  // the height grid so that equal numbers in the header cannot match.
  const size_t textures = find32(24, 0, altitudes);
  ASSERT_LT(textures, body.size());
  // Counted back from the end, which works because the fog records are the last section and Sample
  // adds just one of them.
  size_t fog = body.size() - 4 - 20;  // count, grow-by, one record, then the end line
  for (auto [name, at] : {std::pair<const char*, size_t>{"texture names", textures}, {"fog records", fog}}) {
    std::vector<uint8_t> b = body;
    // The count becomes 16777216, far more elements than the body has bytes.
    level_file_test::Put32(b, at, 0x01000000u);
    CWorld w;
    EXPECT_EQ(level_file_test::ReadBody(b, &w), 0) << name;
  }
}

TEST(LevelFileTest, FilesThatAreNotLevelsAreRefused) {
  const std::string path = TempDir() + "/levels/not.lnd";
  {
    CDiskStream s(path.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    GUID g = MakeLevelGuid();
    // The header is complete, with a GUID and a name. Its value is what tells this file from a
    // level, which carries LEVEL_FILE_VALUE.
    s.WriteFileHeader(&g, "x", 0x00004D4Cu, true);  // another kind of file
    s.WriteU32(0x4E4C);
    s.Close();
  }
  CWorld w;
  CLevelHeader h;
  EXPECT_EQ(w.LoadLevelFile(path.c_str()), 0);
  EXPECT_EQ(ReadLevelFileHeaderByName(path.c_str(), &h, nullptr), 0);
  EXPECT_EQ(w.LoadLevelFile((TempDir() + "/levels/missing.lnd").c_str()), 0);
  // WriteFile takes a path relative to TempDir, while the loader needs the full one. These 100
  // equal bytes do not even begin with a file header.
  WriteFile("levels/garbage.lnd", std::vector<uint8_t>(100, 0xAB));
  EXPECT_EQ(w.LoadLevelFile((TempDir() + "/levels/garbage.lnd").c_str()), 0);
}

TEST(LevelFileTest, HeadersWithoutAGuidOrWithAZeroGuidAreRefused) {
  auto world = Sample(16, 16, 9);
  const GUID zero{}, real = MakeLevelGuid();
  struct Case {
    const char* name;
    const GUID* guid;
    int expected;
  } cases[] = {{"no GUID", nullptr, 0}, {"zero GUID", &zero, 0}, {"a GUID", &real, 1}};
  for (const Case& c : cases) {
    const std::string path = TempDir() + "/levels/guid.lnd";
    {
      // The file is put together by hand here because the GUID has to be chosen for each case. The
      // third case goes the same way with a real GUID and is accepted, so the two refusals come
      // from the GUID alone.
      CDiskStream s(path.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 16384);
      ASSERT_EQ(s.WriteFileHeader(c.guid, "g", LEVEL_FILE_VALUE, true), 1) << c.name;
      ASSERT_EQ(world->WriteLevelData(&s, path.c_str(), 1, 1, 0), 1) << c.name;
      // The file must be closed before it is opened for reading below, or part of it might still
      // be in the stream's buffer.
      ASSERT_EQ(s.Close(), 1) << c.name;
    }
    CLevelHeader h;
    std::vector<uint32_t> tex;
    int32_t side = 0;
    CWorld w;
    // Header, preview and full loading are three ways into the same file and have to agree on
    // whether it is acceptable.
    EXPECT_EQ(ReadLevelFileHeaderByName(path.c_str(), &h, nullptr), c.expected) << c.name;
    EXPECT_EQ(ReadLevelPreviewByName(path.c_str(), &h, &tex, &side), c.expected) << c.name;
    EXPECT_EQ(w.LoadLevelFile(path.c_str()), c.expected) << c.name;
  }
}

TEST(LevelFileTest, MapsPast256CellsAreNotCreated) {
  CWorld w;
  // Create reports success although the size was not taken: a width of 260 comes out as 4. The
  // return value alone does not tell a caller that the map has the size asked for.
  ASSERT_EQ(w.Create("big", 260, 64, 0), 1);
  EXPECT_EQ(w.m_nWidth, 4);
  ASSERT_EQ(w.Create("edge", 256, 256, 0), 1);
  EXPECT_EQ(w.m_nWidth, 256);
}

TEST(LevelFileTest, UnknownTextureNamesOfTheWorldConfigurationBecomeTheDefault) {
  const std::string root = TempDir() + "/texgame";
  // The names are looked up in the index, so four zero bytes will do as a texture. Of the nine sky
  // names just 1 and 4 exist.
  ztest::WriteFile("texgame/Textures/sky/1.dds", std::vector<uint8_t>(4, 0));
  ztest::WriteFile("texgame/Textures/sky/4.dds", std::vector<uint8_t>(4, 0));
  auto world = Sample(16, 16, 9);
  world->m_arrTexturesSet.RemoveAll();
  world->m_arrTexturesSet.Add(CString("sky/4.dds"));
  world->m_arrTexturesSet.Add(CString("gone.dds"));
  const std::string path = root + "/Levels/t.lnd";
  ASSERT_EQ(world->SaveLevel(path.c_str(), 0, 0), 1);
  // The index is shared by the whole program. It is set up after the level and the textures are
  // written, and has to be in place while the level loads, since that is when the names are
  // checked.
  zfix::InitIndex(zfix::RootForm(root) + "/>");
  CWorld loaded;
  ASSERT_EQ(loaded.LoadLevelFile(path.c_str()), 1);
  CFileManager::Shutdown();
  ASSERT_EQ(loaded.m_Config.names.GetSize(), 9);
  ASSERT_EQ(loaded.m_Config.DrawnNames().GetSize(), 9);
  // Two lists are compared: DrawnNames has the default in place of the seven missing textures,
  // while names still holds what the level file said.
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_STREQ(loaded.m_Config.DrawnNames()[i].c_str(),
                 i == 1 || i == 4 ? ("sky/" + std::to_string(i) + ".dds").c_str() : "terrains/default.dds")
        << i;
    EXPECT_STREQ(loaded.m_Config.names[i].c_str(), world->m_Config.names[i].c_str()) << i;
  }
  EXPECT_STREQ(loaded.m_arrTexturesSet[0].c_str(), "sky/4.dds");
  // In the terrain's texture set the unknown name itself is replaced, unlike in the configuration,
  // where the saved name is kept beside the drawn one.
  EXPECT_STREQ(loaded.m_arrTexturesSet[1].c_str(), "terrains/default.dds");
}

TEST(LevelFileTest, LevelsAreLoadedByGuidThroughTheFileIndex) {
  const std::string root = TempDir() + "/guidgame";
  auto world = Sample(64, 48, 9);
  ASSERT_EQ(world->SaveLevel((root + "/Levels/g.lnd").c_str(), 0, 0), 1);
  {
    CDiskStream s((root + "/Levels/other.lnd").c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    GUID g = MakeLevelGuid();
    s.WriteFileHeader(&g, "x", 0x00004D4Cu, true);  // not a level
    s.Close();
  }
  GUID guid{}, other{};
  CLevelHeader h;
  // Saving does not hand out the GUID it gave the file, so it is read back from the header.
  ASSERT_EQ(ReadLevelFileHeaderByName((root + "/Levels/g.lnd").c_str(), &h, &guid), 1);
  {
    CDiskStream s((root + "/Levels/other.lnd").c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512);
    uint32_t value = 0;
    s.ReadFileHeader(&other, static_cast<char*>(nullptr), &value);
  }
  zfix::InitIndex(zfix::RootForm(root) + "/>");
  CLevelHeader byGuid;
  EXPECT_EQ(ReadLevelFileHeader(guid, &byGuid), 1);
  EXPECT_EQ(byGuid.nWidth, 64);
  CWorld loaded, byPath;
  ASSERT_EQ(loaded.LoadLevel(guid), 1);
  ASSERT_EQ(byPath.LoadLevelFile((root + "/Levels/g.lnd").c_str()), 1);
  // Both worlds are loaded under the same index, so their texture names are resolved alike and the
  // hashes can be compared.
  EXPECT_EQ(loaded.ComputeStateHash(), byPath.ComputeStateHash());
  EXPECT_EQ(loaded.m_nWidth, 64);
  // A zero GUID, an unknown one and one of another kind of file are refused
  // and leave the world as it was.
  GUID unknown = guid;
  // One flipped bit gives a GUID that differs from the level's and belongs to neither file.
  unknown.Data1 ^= 1;
  // One world takes all three refused loads. Its width stays 0, the value before anything is
  // loaded.
  CWorld untouched;
  for (const GUID& g : {GUID{}, unknown, other}) {
    EXPECT_EQ(ReadLevelFileHeader(g, &byGuid), 0);
    EXPECT_EQ(untouched.LoadLevel(g), 0);
    EXPECT_EQ(untouched.m_nWidth, 0);
  }
  CFileManager::Shutdown();
}

namespace level_file_test {

// The archive member of a saved level file: the header's fields go into the
// directory record, the body is stored deflated (or as it is).
ArchiveInput MemberOfLevel(const std::string& path, const std::string& name, bool compressed) {
  ArchiveInput in;
  CDiskStream s(path.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 4096);
  CString headerName;
  // GUID, name and value move from the file header into the directory record, so the member's data
  // must be the body without that header.
  s.ReadFileHeader(&in.record.guid, &headerName, &in.record.value);
  in.record.name = name;
  in.record.headerName = headerName.c_str();
  in.record.flags = FILE_HAS_NAME | FILE_HAS_VALUE | FILE_HAS_GUID | (compressed ? FILE_COMPRESSED : 0);
  in.data = BodyOfFile(path);
  return in;
}

// Sets the stored size of the named member in an archive with a plain
// directory.
void SetMemberSize(const std::string& archive, const std::string& member, uint32_t size) {
  std::vector<uint8_t> bytes = ztest::ReadFile(archive);
  std::string text(bytes.begin(), bytes.end());
  // The directory holds a name as a length byte followed by its characters. For Levels\past.lnd
  // that is 15 and then 15 characters, which makes a key of 16 bytes.
  const std::string key = std::string(1, static_cast<char>(member.size())) + member;
  size_t at = text.rfind(key);
  ASSERT_NE(at, std::string::npos);
  // The stored size begins 5 bytes after the name, here 16 + 5 = 21 bytes from where the key was
  // found.
  Put32(bytes, at + key.size() + 1 + 4, size);
  // WriteFile wants a path below TempDir, so that prefix and the slash after it are cut off.
  ztest::WriteFile(archive.substr(TempDir().size() + 1), bytes);
}

}  // namespace level_file_test

TEST(LevelFileTest, LevelsInsideArchivesAreLoadedByGuid) {
  using level_file_test::MemberOfLevel;
  const std::string loose = TempDir() + "/packed/loose.lnd";
  auto world = Sample(64, 48, 9);
  ASSERT_EQ(world->SaveLevel(loose.c_str(), 1, 0), 1);

  // One intact member deflated, one stored, and damaged ones: a cut body,
  // bytes past the archive's end, a member that is not a level.
  std::vector<ArchiveInput> members;
  members.push_back(MemberOfLevel(loose, "Levels\\a.lnd", true));
  members.push_back(MemberOfLevel(loose, "Levels\\stored.lnd", false));
  members.push_back(MemberOfLevel(loose, "Levels\\cut.lnd", true));
  // Halved before the archive is written, so the archive itself is consistent and the damage
  // appears when the level body is read.
  members.back().data.resize(members.back().data.size() / 2);
  members.push_back(MemberOfLevel(loose, "Levels\\past.lnd", true));
  members.push_back(MemberOfLevel(loose, "Levels\\other.lnd", true));
  members.back().record.value = 0x00004D4Cu;
  // Member 0 keeps the GUID of the loose file. The others were copied from the same file and need
  // their own, or a lookup by GUID could not tell them apart.
  for (size_t i = 1; i < members.size(); ++i) members[i].record.guid = MakeLevelGuid();
  const std::string root = TempDir() + "/archgame";
  const std::string archive = root + "/Data.wd";
  std::filesystem::create_directories(root);
  // The last argument asks for a plain directory, which SetMemberSize needs to find the member's
  // name in the bytes.
  ASSERT_TRUE(WriteArchive(archive.c_str(), members, zfix::Time(1700000000), false));
  // The size becomes 16777216 bytes, past the end of the archive. This is done before the index is
  // set up, so that the index sees the altered directory.
  level_file_test::SetMemberSize(archive, "Levels\\past.lnd", 1u << 24);
  zfix::InitIndex(zfix::RootForm(root) + "/>");
  ASSERT_FALSE(CFileManager::FindFileByGuid(members[0].record.guid).IsEmpty());
  CWorld byPath;  // texture names are checked against the same index
  ASSERT_EQ(byPath.LoadLevelFile(loose.c_str()), 1);

  for (int i : {0, 1}) {
    SCOPED_TRACE(members[static_cast<size_t>(i)].record.name);
    CLevelHeader header;
    EXPECT_EQ(ReadLevelFileHeader(members[static_cast<size_t>(i)].record.guid, &header), 1);
    EXPECT_EQ(header.nWidth, 64);
    CWorld loaded;
    ASSERT_EQ(loaded.LoadLevel(members[static_cast<size_t>(i)].record.guid), 1);
    EXPECT_EQ(loaded.ComputeStateHash(), byPath.ComputeStateHash());
  }
  // The members from 2 on are the damaged ones. Each is loaded into a new world, so no refusal
  // depends on an earlier one.
  for (size_t i = 2; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].record.name);
    CWorld refused;
    EXPECT_EQ(refused.LoadLevel(members[i].record.guid), 0);
  }
  CFileManager::Shutdown();
}
