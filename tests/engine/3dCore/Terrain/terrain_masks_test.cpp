// Border-line stamps, lines and blur; the grass-mask source reader against
// its writer and damaged files; the 256 mask frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/Terrain/terrain_masks.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"

namespace terrain_masks_test {

// Feeds small hand-made byte images to the terrain mask functions and compares the texels they
// leave behind. Most border-line tests wrap a vector in a BorderLineMap that points at the
// vector's memory, so drawing and blurring show up directly in it; the shore test draws through a
// terrain built from map arrays instead. The grass source tests send Atlas() through
// WriteGrassMaskSource and back through ParseGrassMaskSource, then damage such files one property
// at a time. The frame test starts from a decoded source image and needs no file.
TEST(BorderLine, NextPowerOfTwo) {
  // Results stay within 2..2048: 0 is raised to 2 and 5000 is cut to 2048. An exact power is kept
  // (256), while one more goes to the next (257 gives 512).
  const int32_t cases[][2] = {{0, 2}, {2, 2}, {3, 4}, {192, 256}, {256, 256}, {257, 512}, {1200, 2048}, {5000, 2048}};
  for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(BorderLine, StampsAddUpAndFoldAtTheEdge) {
  std::vector<uint8_t> texels(16 * 16, 0);
  BorderLineMap map{texels.data(), 16, 16, 16};
  StampBorderPoint(map, 5, 5);
  EXPECT_EQ(texels[5 + 16 * 5], 255);
  EXPECT_EQ(texels[6 + 16 * 5], 63);
  EXPECT_EQ(texels[6 + 16 * 6], 31);
  // A second stamp on the same point adds to the first and saturates instead of wrapping: the
  // centre stays 255, the side goes 63 + 63 = 126 and the corner 31 + 31 = 62.
  StampBorderPoint(map, 5, 5);
  EXPECT_EQ(texels[5 + 16 * 5], 255);
  EXPECT_EQ(texels[6 + 16 * 5], 126);
  EXPECT_EQ(texels[6 + 16 * 6], 62);

  std::fill(texels.begin(), texels.end(), 0);
  // At the corner, the parts of the stamp that fall outside land on the nearest edge texel. Texel
  // (1, 0) gets its own 63 plus the 31 meant for (1, -1), so 94; (1, 1) receives only its 31.
  StampBorderPoint(map, 0, 0);
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[1], 94);
  EXPECT_EQ(texels[16], 94);
  EXPECT_EQ(texels[17], 31);

  std::fill(texels.begin(), texels.end(), 0);
  DrawBorderLine(map, 10, 2, 2, 6);  // swapped ends, both included
  EXPECT_EQ(texels[2 + 16 * 6], 255);
  EXPECT_EQ(texels[10 + 16 * 2], 255);
  std::fill(texels.begin(), texels.end(), 0);
  DrawBorderLine(map, -5, 3, 20, 3);  // points outside are skipped
  EXPECT_EQ(texels[0 + 16 * 3], 255);
  EXPECT_EQ(texels[15 + 16 * 3], 255);
}

TEST(BorderLine, BlurWorksInPlace) {
  std::vector<uint8_t> texels(4 * 4, 0);
  texels[0] = 90;
  BorderLineMap map{texels.data(), 4, 4, 4};
  BlurBorderLineMap(map);
  EXPECT_EQ(texels[0], 40);  // four clamped copies of 90 / 9
  EXPECT_EQ(texels[1], (40 + 40) / 9);  // the blurred texel 0 feeds texel 1
}

// The blur against its plain form (every neighbour clamped, in place) on
// maps with a wider pitch, one or two rows or columns, and random texels.
TEST(BorderLine, BlurMatchesTheClampedFormOnEveryShape) {
  // Width, height, pitch. The narrow shapes make both clamped neighbours of a texel fall on the
  // same column or row, and a pitch above the width leaves padding bytes at the end of each row.
  const int32_t shapes[][3] = {{1, 1, 1}, {2, 1, 2}, {1, 5, 3}, {2, 2, 2}, {3, 3, 5}, {17, 9, 20}, {64, 64, 64}};
  uint32_t seed = 4410;
  for (const auto& s : shapes) {
    const int32_t w = s[0], h = s[1], pitch = s[2];
    std::vector<uint8_t> texels(static_cast<size_t>(pitch) * h);
    // The padding gets random bytes too, so comparing the whole vectors later also shows that the
    // blur left the padding alone.
    for (uint8_t& t : texels) t = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> expected = texels;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t sum = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            sum += expected[std::clamp(x + dx, 0, w - 1) + static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * pitch];
        // Stored back at once, because texels to the right and below must read this blurred value.
        // Summing from an untouched copy would give different results.
        expected[x + static_cast<size_t>(y) * pitch] = static_cast<uint8_t>(sum / 9);
      }
    BorderLineMap map{texels.data(), w, h, pitch};
    BlurBorderLineMap(map);
    EXPECT_EQ(texels, expected) << w << " x " << h << ", pitch " << pitch;
  }
}

TEST(BorderLine, ShoreIsDrawnWhereTheWaterPlaneCrossesTheCell) {
  terraintest::MapArrays map(4, 4);
  // Height depends on x alone, 32 per sample, so a level water plane meets the ground along one
  // column. With 16 samples across the map and 16 texels, a texel stands for one sample.
  map.SetHeights([](int32_t x, int32_t) { return static_cast<uint16_t>(4096 + 32 * x); });
  auto t = map.Make();
  std::vector<uint8_t> texels(16 * 16);
  t->DrawBorderLines(texels.data(), 16, 16);
  EXPECT_EQ(*std::max_element(texels.begin(), texels.end()), 0);
  // Cell (1, 1) spans sample columns 4..8: the plane between columns 6 and 7 draws column 6.
  t->SetCellWater(1, 1, 4096 + 6 * 32 + 16, nullptr, nullptr, 0, 0, 0, 1, 1, 0, nullptr, 0, 0);
  t->DrawBorderLines(texels.data(), 16, 16);
  EXPECT_GT(texels[6 + 16 * 6], 100);
  EXPECT_LT(texels[14 + 16 * 6], 10);
  // Water above the cell's highest point draws nothing.
  t->SetCellWater(1, 1, 4096 + 9 * 32, nullptr, nullptr, 0, 0, 0, 1, 1, 0, nullptr, 0, 0);
  // The buffer still holds the shore of the previous call, so a maximum of 0 also requires the
  // draw to clear it first. The plane at 4384 lies above the cell's highest sample, 4096 + 8 * 32
  // = 4352.
  t->DrawBorderLines(texels.data(), 16, 16);
  EXPECT_EQ(*std::max_element(texels.begin(), texels.end()), 0);
}

// The pattern exposes misplaced texels: values within a row are all different, and rows y and 63 -
// y differ by an odd amount at every x, so an image read upside down cannot match.
std::vector<uint8_t> Atlas() {
  std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
  for (int y = 0; y < GRASS_SOURCE_HEIGHT; ++y)
    for (int x = 0; x < GRASS_SOURCE_WIDTH; ++x) grey[y * GRASS_SOURCE_WIDTH + x] = static_cast<uint8_t>((x * 2 + y * 3) & 0xFF);
  return grey;
}

TEST(GrassMaskSource, WrittenFormsReadBackTopRowFirst) {
  const auto grey = Atlas();
  for (int bits : {8, 24})
    for (bool topDown : {false, true}) {
      const auto file = WriteGrassMaskSource(grey.data(), bits, topDown);
      std::vector<uint8_t> out(grey.size(), 0);
      std::string error;
      ASSERT_EQ(ParseGrassMaskSource(file.data(), file.size(), out.data(), &error), 1) << bits << error;
      EXPECT_EQ(out, grey) << bits << " " << topDown;
    }
  // A 24-bit pixel (blue 10, green 20, red 31) gives grey 20.
  auto file = WriteGrassMaskSource(grey.data(), 24, true);
  // Pixels follow the 14-byte file header and the 40-byte info header directly, as a 24-bit bitmap
  // has no palette here. The file is top-down, so this is the pixel that ends up in out[0].
  const size_t first = 54;
  file[first] = 10, file[first + 1] = 20, file[first + 2] = 31;
  std::vector<uint8_t> out(grey.size());
  ASSERT_EQ(ParseGrassMaskSource(file.data(), file.size(), out.data(), nullptr), 1);
  EXPECT_EQ(out[0], 20);
}

TEST(GrassMaskSource, DamagedFilesAreRefusedWithoutFillingTheDestination) {
  const auto grey = Atlas();
  const auto good8 = WriteGrassMaskSource(grey.data(), 8, false);
  const auto good24 = WriteGrassMaskSource(grey.data(), 24, false);
  // Writes a little-endian header field. Offsets used below: 10 pixel offset, 14 info header size,
  // 18 width, 22 height, 30 compression, 46 colour count. The huge offset and size values would
  // wrap if added in 32 bits.
  auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::vector<uint8_t> f, const char* message) { cases.push_back({name, std::move(f), message}); };
  add("empty", {}, "");
  add("short header", std::vector<uint8_t>(good8.begin(), good8.begin() + 30), "");
  { auto f = good8; f[0] = 'X'; add("magic", f, ""); }
  { auto f = good8; f[28] = 16; add("16 bits", f, "Must be 24 or 8 bit bitmap !"); }
  { auto f = good8; put32(f, 30, 1); add("compressed", f, "Compression not supported !"); }
  { auto f = good8; put32(f, 18, 127); add("width", f, "Must be 128x64 bitmap !"); }
  { auto f = good8; put32(f, 22, 65); add("height", f, "Must be 128x64 bitmap !"); }
  add("truncated pixels 8", std::vector<uint8_t>(good8.begin(), good8.end() - 1), "Bitmap data truncated !");
  add("truncated pixels 24", std::vector<uint8_t>(good24.begin(), good24.end() - 5), "Bitmap data truncated !");
  { auto f = good8; put32(f, 46, 300); add("too many colours", f, "Palette too large !"); }
  { auto f = good8; put32(f, 46, 16); add("index beyond palette", f, "Palette index out of range !"); }
  { auto f = good8; put32(f, 14, 0x7FFFFFF0); add("info size", f, "Bitmap palette truncated !"); }
  { auto f = good8; put32(f, 10, 0xFFFFFFF0); add("pixel offset", f, "Bitmap data truncated !"); }
  { auto f = std::vector<uint8_t>(good8.begin(), good8.begin() + 54 + 100); add("palette cut", f, "Bitmap palette truncated !"); }
  for (const Case& c : cases) {
    // The 0xEE fill makes even a partial write visible: a refused file must leave the caller's
    // buffer exactly as it was.
    std::vector<uint8_t> out(grey.size(), 0xEE);
    std::string error;
    EXPECT_EQ(ParseGrassMaskSource(c.file.data(), c.file.size(), out.data(), &error), 0) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(grey.size(), 0xEE)) << c.name;
  }
}

TEST(GrassMask, FramesCombineTheTilesOfMissingNeighbours) {
  // Tile of bit b holds the value 10 + b everywhere.
  std::vector<uint8_t> source(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
  for (int bit = 0; bit < 8; ++bit) {
    // Tiles lie in pairs down each column, the even bit in the lower row: bit 0 is column 0, row
    // 1, and bit 7 is column 3, row 0.
    const int column = bit / 2, row = 1 - (bit & 1);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) source[(row * 32 + y) * GRASS_SOURCE_WIDTH + column * 32 + x] = static_cast<uint8_t>(10 + bit);
  }
  std::vector<uint8_t> frames;
  BuildGrassMaskFrames(source.data(), &frames);
  ASSERT_EQ(frames.size(), 256u * 1024u);
  // A frame number is a mask of present neighbours. Each clear bit brings in its tile and the
  // darkest value wins, so frame 255 stays white and frame 0 takes 10, the smallest of 10..17.
  auto at = [&](int frame, int texel) { return frames[frame * 1024 + texel]; };
  EXPECT_EQ(at(255, 0), 255);
  EXPECT_EQ(at(0, 500), 10);
  EXPECT_EQ(at(1, 0), 11);          // bit 0 present: tiles 1..7
  EXPECT_EQ(at(0xFF & ~0x80, 7), 17);  // only the left neighbour missing
  EXPECT_EQ(at(0xFF & ~0x02, 7), 11);  // only the top neighbour missing
  uint8_t buffer[1024];
  std::memset(buffer, 200, sizeof buffer);
  uint8_t tile[1024];
  std::memset(tile, 100, sizeof tile);
  tile[3] = 250;
  // Keeps the smaller value per texel in the first argument: 200 against 100 becomes 100, while
  // 200 against 250 stays 200.
  MinMaskTile(buffer, tile);
  EXPECT_EQ(buffer[0], 100);
  EXPECT_EQ(buffer[3], 200);
}

}  // namespace terrain_masks_test
