/*
 * Draws small hand-made bitmaps through CGdiBitmap into a memory context and compares the raw
 * pixel words, so no window is needed. MakeSection builds the source bitmaps and also the surface
 * inside Target, both top-down, so index 0 is the top-left pixel of either one. A source goes to
 * the class through Attach or a load from file, and the tests leave its deletion to the class from
 * then on. The last test checks the BMP helper functions against the same kind of target.
 */
#include "engine/Misc/gdi_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/memory.h"
#include "platform/window/window.h"
#include "tests/support/test_support.h"

namespace {

// BITMAPINFO declares room for one colour only. This struct has the same leading layout with 256
// colours, the most an 8-bit bitmap can index, so its address can be passed as a BITMAPINFO
// pointer.
struct BitmapInfo256 {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// A DIB section of width x height (top-down) with the given bit count and
// colour table (0x00rrggbb words); *bits receives its pixels.
HBITMAP MakeSection(int width, int height, int bitCount, const std::vector<uint32_t>& table, void** bits) {
  BitmapInfo256 info{};
  // The negative height makes the rows top-down. The table size goes into the colours-used field,
  // so a table of 3 gives a 3-colour bitmap; 0 is right for 24 and 32 bits, which have no table.
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, (WORD)bitCount, BI_RGB, 0, 0, 0,
                                 (DWORD)table.size(),      0};
  // RGBQUAD stores blue first: 0xFF0000 becomes {0, 0, 0xFF, 0}. The table must not exceed 256
  // entries, because the array is not checked here.
  for (size_t i = 0; i < table.size(); ++i)
    info.colors[i] = RGBQUAD{(BYTE)table[i], (BYTE)(table[i] >> 8), (BYTE)(table[i] >> 16), 0};
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

// A memory context over a 32-bit DIB section of width x height zeros.
struct Target {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* pixels = nullptr;
  Target(int width, int height) {
    void* bits = nullptr;
    bitmap = MakeSection(width, height, 32, {}, &bits);
    pixels = static_cast<uint32_t*>(bits);
    // The context's original bitmap is kept because the destructor has to put it back.
    old = SelectObject(dc, bitmap);
  }
  ~Target() {
    // The order matters: a bitmap cannot be deleted while it is selected into a context, so the
    // old one is selected first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// The source pixels are 1 2 over 3 4, so the expected words show which of them landed where. At
// (2, 2) only pixel 1 fits, at index 8 of the 3 x 3 target; at (-1, -1) only pixel 4 remains, at
// index 0. The INT32_MAX position is one where adding the width would overflow 32 bits, and
// nothing may be drawn.
TEST(GdiBitmapTest, DrawPlacesTheBitmapAtItsPositionClipped) {
  struct Case {
    int32_t x, y;
    std::vector<uint32_t> expected;
  } cases[] = {
      {0, 0, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
      {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {-1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MAX, INT32_MIN, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    void* bits = nullptr;
    HBITMAP source = MakeSection(2, 2, 32, {}, &bits);
    for (uint32_t i = 0; i < 4; ++i) static_cast<uint32_t*>(bits)[i] = i + 1;
    CGdiBitmap bitmap;
    ASSERT_EQ(1, bitmap.Attach(source, 0, c.x, c.y));
    Target target(3, 3);
    bitmap.Draw(target.dc);
    EXPECT_EQ(c.expected, std::vector<uint32_t>(target.pixels, target.pixels + 9)) << c.x << "," << c.y;
  }
  // Stretched: the source's second column doubled at (x + 1, y).
  void* bits = nullptr;
  HBITMAP source = MakeSection(2, 1, 32, {}, &bits);
  static_cast<uint32_t*>(bits)[1] = 7;
  CGdiBitmap bitmap;
  ASSERT_EQ(1, bitmap.Attach(source, 0, 0, 1));
  Target target(3, 2);
  // The target offset (1, 0) is added to the attached position (0, 1), so the 2 x 1 area starts at
  // column 1 of row 1. In a target 3 wide these are indices 4 and 5.
  bitmap.DrawStretched(target.dc, 1, 0, 2, 1, 1, 0, 1, 1);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 7, 7}), std::vector<uint32_t>(target.pixels, target.pixels + 6));
}

TEST(GdiBitmapTest, PaletteFollowsTheColourCount) {
  const std::vector<uint32_t> table = {0xFF0000, 0x00FF00, 0x0000FF};
  struct Case {
    const char* name;
    int bitCount;
    int32_t usePalette;
    uint32_t expectedEntries;  // 0: no palette
  } cases[] = {
      {"8 bits: the colour table", 8, 1, 3},
      {"24 bits: halftone", 24, 1, 256},
      {"32 bits: halftone", 32, 1, 256},
      {"no palette asked", 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* bits = nullptr;
    HBITMAP source = MakeSection(2, 1, c.bitCount, c.bitCount <= 8 ? table : std::vector<uint32_t>{}, &bits);
    // The second pixel gets index 2, the blue entry, which the drawing check below expects as
    // 0x0000FF.
    if (c.bitCount == 8) static_cast<uint8_t*>(bits)[1] = 2;
    CGdiBitmap bitmap;
    ASSERT_EQ(1, bitmap.Attach(source, c.usePalette, 0, 0));
    EXPECT_EQ(2, bitmap.GetWidth());
    HPALETTE palette = bitmap.GetPalette();
    // With a null buffer GetPaletteEntries returns the number of entries in the palette.
    EXPECT_EQ(c.expectedEntries, palette ? GetPaletteEntries(palette, 0, 0, nullptr) : 0u);
    if (c.expectedEntries == 3) {
      PALETTEENTRY entries[3] = {};
      GetPaletteEntries(palette, 0, 3, entries);
      EXPECT_EQ(255, entries[0].peRed);
      EXPECT_EQ(255, entries[2].peBlue);
      EXPECT_EQ(0, entries[2].peFlags);
    }
    // The display is true colour: drawing ignores the palette and keeps the colours.
    Target target(2, 1);
    bitmap.Draw(target.dc);
    // This holds for both 8-bit cases, so the colour must come out the same with and without a
    // palette.
    if (c.bitCount == 8) {
      EXPECT_EQ(0x0000FFu, target.pixels[1]);
    }
  }
}

TEST(GdiBitmapTest, LoadingAndAttachingFailuresLeaveNothing) {
  CGdiBitmap bitmap;
  EXPECT_EQ(0, bitmap.Attach(nullptr, 0, 0, 0));
  EXPECT_EQ(0, bitmap.LoadFromFile(nullptr, nullptr, 0, 0, 0));
  EXPECT_EQ(0, bitmap.LoadFromFile(nullptr, "absent.bmp", 0, 0, 0));
  EXPECT_EQ(0, bitmap.LoadFromResource(GetModuleHandleA(nullptr), 101, 0, 0, 0));
  // The signature is right but the file ends long before the header does.
  ztest::WriteFile("broken.bmp", {'B', 'M', 0, 0});
  EXPECT_EQ(0, bitmap.LoadFromFile(nullptr, "broken.bmp", 1, 0, 0));
  EXPECT_EQ(nullptr, bitmap.GetHandle());

  const uint32_t picture[2] = {0xFF102030, 0xFF405060};
  WriteBMP("pair.bmp", picture, 2, 1);
  ASSERT_EQ(1, bitmap.LoadFromFile(nullptr, "pair.bmp", 0, 5, 7));
  RECT r{};
  bitmap.GetRect(&r);
  // The position (5, 7) plus the 2 x 1 size gives right 7 and bottom 8; both edges are exclusive.
  EXPECT_EQ((std::vector<LONG>{5, 7, 7, 8}), (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
  HBITMAP first = bitmap.GetHandle();
  // A new load deletes the bitmap it replaces.
  ASSERT_EQ(1, bitmap.LoadFromFile(nullptr, "pair.bmp", 0, 0, 0));
  BITMAP bm{};
  // GetObjectA returns 0 for a deleted handle. The system may give the new bitmap the same handle
  // value, and then the query would describe the new one, so that case counts as passed.
  EXPECT_EQ(0, first != bitmap.GetHandle() ? GetObjectA(first, sizeof bm, &bm) : 0);
  bitmap.Release();
  EXPECT_EQ(nullptr, bitmap.GetHandle());
}

TEST(GdiBitmapTest, BmpHelpersUseThePaddedTopRow) {
  // 3 x 2, rows padded to 12 bytes: the top-left pixel is at byte 12.
  const uint32_t picture[6] = {0xFF0A0B0C, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005};
  WriteBMP("three.bmp", picture, 3, 2);
  BitmapInfoHeader header{};
  uint8_t* rows = nullptr;
  ASSERT_EQ(1, ReadBMP("three.bmp", &header, &rows));
  EXPECT_EQ(RGB(0x0A, 0x0B, 0x0C), BmpTopLeftColor(header, rows));
  HBITMAP b = CreateBitmapFromBMP(nullptr, header, rows);
  ASSERT_NE(nullptr, b);
  Target target(3, 2);
  CGdiBitmap bitmap;
  bitmap.Attach(b, 0, 0, 0);
  bitmap.Draw(target.dc);
  // The top byte of each source word is masked off because 24-bit rows carry no alpha.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(picture[i] & 0xFFFFFF, target.pixels[i]) << i;
  // Only the header changes. The helpers must go by its bit count and refuse 8-bit data, with
  // black as the colour and null as the bitmap.
  header.biBitCount = 8;
  EXPECT_EQ(RGB(0, 0, 0), BmpTopLeftColor(header, rows));
  EXPECT_EQ(nullptr, CreateBitmapFromBMP(nullptr, header, rows));
  MemFree(rows);
}

}  // namespace
