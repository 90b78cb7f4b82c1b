/*
 * Draws into small bitmaps and windows through the GDI calls and compares the result with exact
 * pixel words, handle states and return values. Most pixel tests build Canvas objects, which own a
 * context and its bitmap, make one call, and read the outcome from the section's own bits or
 * through PixelsOf. DibInfo and EncodeRows produce headers and stored rows; BmpFile wraps such
 * rows as a file, so memory and file loading are checked against the same picture. PixelsOf itself
 * depends on BitBlt with SRCCOPY, so a change to plain copying can fail tests that are about
 * something else.
 */
#include "platform/window/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/test_support.h"

namespace {

// Pixel words as GDI stores them: 0x00rrggbb.
const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// BITMAPINFO declares a single colour entry. This keeps the same layout but reserves the 256
// entries an 8-bit bitmap can use, directly behind the header.
struct BitmapInfo256 {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// The zeroed start leaves compression and image size at 0, and an empty table leaves biClrUsed at
// 0. A negative height asks for top-down rows. The table may hold at most 256 entries, the room in
// colors.
BitmapInfo256 DibInfo(int width, int height, int bitCount, const std::vector<uint32_t>& table = {}) {
  BitmapInfo256 info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = (WORD)bitCount;
  info.header.biClrUsed = (DWORD)table.size();
  // RGBQUAD stores blue first, so the low byte of the word goes first: kRed, 0xFF0000, becomes {0,
  // 0, 255, 0}.
  for (size_t i = 0; i < table.size(); ++i)
    info.colors[i] = RGBQUAD{(BYTE)table[i], (BYTE)(table[i] >> 8), (BYTE)(table[i] >> 16), 0};
  return info;
}

// The result points into the argument, so the BitmapInfo256 must outlive the call that uses it.
const BITMAPINFO* AsInfo(const BitmapInfo256& info) { return reinterpret_cast<const BITMAPINFO*>(&info); }

// A memory context over a new bitmap; frees both.
struct Canvas {
  // Null marks a canvas that was moved from and owns nothing any more.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // The bitmap the context held at first. It has to go back in before the canvas can delete its
  // own, since a selected bitmap cannot be deleted.
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;  // 32-bit top-down DIB sections only

  // Takes ownership of b, which must not be selected into another context at the time. The context
  // is created before the body selects into it because dc is declared first.
  explicit Canvas(HBITMAP b) : dc(CreateCompatibleDC(nullptr)), bitmap(b) { old = SelectObject(dc, b); }
  // A 32-bit top-down DIB section of the given words.
  static Canvas Colour(int width, int height, const std::vector<uint32_t>& words) {
    // With the height negated the top row is stored first, and 32-bit rows need no padding, so
    // pixel (x, y) is simply bits[y * width + x].
    BitmapInfo256 info = DibInfo(width, -height, 32);
    void* bits = nullptr;
    Canvas c(CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0));
    c.bits = static_cast<uint32_t*>(bits);
    // The copy is bounded by words alone, so words must not exceed width * height entries.
    std::copy(words.begin(), words.end(), c.bits);
    return c;
  }
  // A monochrome bitmap, one word (0 or 1) a pixel.
  static Canvas Mono(int width, int height, const std::vector<int>& set) {
    // CreateBitmap expects rows padded to 16 bits, unlike the 32 bits of a DIB: a width of 1 takes
    // 2 bytes a row, a width of 17 takes 4.
    std::vector<uint8_t> rows((size_t)(width + 15) / 16 * 2 * height, 0);
    // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80 in byte 0, x = 9 sets
    // 0x40 in byte 1.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (set[(size_t)y * width + x]) rows[(size_t)y * ((width + 15) / 16 * 2) + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    return Canvas(CreateBitmap(width, height, 1, 1, rows.data()));
  }
  // Clearing the source's dc turns its destructor into a no-op, so the handles are freed once. The
  // bits pointer stays valid because the pixel memory belongs to the bitmap, not to the Canvas.
  Canvas(Canvas&& o) noexcept : dc(o.dc), bitmap(o.bitmap), old(o.old), bits(o.bits) { o.dc = nullptr; }
  ~Canvas() {
    if (!dc) return;
    // The order matters: the bitmap must leave the context before DeleteObject will accept it.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// The pixels of any context, read through a 32-bit DIB section (a
// monochrome source reads as black and white).
std::vector<uint32_t> PixelsOf(HDC dc, int width, int height) {
  // The filler is a colour the tests do not expect, so a pixel the blit failed to write stands out
  // instead of passing as black.
  Canvas out = Canvas::Colour(width, height, std::vector<uint32_t>((size_t)width * height, 0x123456));
  EXPECT_EQ(1, BitBlt(out.dc, 0, 0, width, height, dc, 0, 0, SRCCOPY));
  // Copies the pixels out while the section still exists; its memory goes with the canvas at the
  // end of the function.
  return std::vector<uint32_t>(out.bits, out.bits + (size_t)width * height);
}

// Each case blits one pixel, so the expected word follows directly from the operation: 0x0F0F0F
// xor 0x3C3C3C is 0x333333, and 0xF0F0F0 and 0x3C3C3C is 0x303030. The mask cases first turn the
// mono pixel into a colour: white becomes 0xFFFFFF, which keeps 0x405060 under SRCAND, while black
// becomes 0, which clears it.
TEST(GdiTest, RasterOperationsConvertBetweenColourAndMonochrome) {
  struct Case {
    const char* name;
    bool sourceMono, destMono;
    uint32_t source, dest;  // mono: 0 or 1
    // COLORREF holds red in the low byte, the reverse of the pixel words, so RGB(0, 0, 255) has to
    // arrive in the bitmap as kBlue, 0x0000FF.
    COLORREF sourceBackground, destBackground, destText;
    DWORD rop;
    uint32_t expected;  // colour word, or 0/1 for a mono target
  } cases[] = {
      {"copy", false, false, 0x102030, 0x405060, 0, 0xFFFFFF, 0, SRCCOPY, 0x102030},
      {"invert", false, false, 0x0F0F0F, 0x3C3C3C, 0, 0xFFFFFF, 0, SRCINVERT, 0x333333},
      {"and", false, false, 0xF0F0F0, 0x3C3C3C, 0, 0xFFFFFF, 0, SRCAND, 0x303030},
      // Into monochrome: the source context's background colour is white.
      {"colour key to white", false, true, kRed, 0, RGB(255, 0, 0), 0xFFFFFF, 0, SRCCOPY, 1},
      {"other colour to black", false, true, kGreen, 1, RGB(255, 0, 0), 0xFFFFFF, 0, SRCCOPY, 0},
      // Out of monochrome: white takes the target's background, black its text colour.
      {"white to background", true, false, 1, 0, 0, RGB(0, 0, 255), RGB(0, 255, 0), SRCCOPY, kBlue},
      {"black to text", true, false, 0, 0, 0, RGB(0, 0, 255), RGB(0, 255, 0), SRCCOPY, kGreen},
      {"white mask keeps", true, false, 1, 0x405060, 0, RGB(255, 255, 255), 0, SRCAND, 0x405060},
      {"black mask clears", true, false, 0, 0x405060, 0, RGB(255, 255, 255), 0, SRCAND, 0},
      {"mono invert", true, true, 1, 1, 0, 0xFFFFFF, 0, SRCINVERT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas source = c.sourceMono ? Canvas::Mono(1, 1, {(int)c.source}) : Canvas::Colour(1, 1, {c.source});
    Canvas dest = c.destMono ? Canvas::Mono(1, 1, {(int)c.dest}) : Canvas::Colour(1, 1, {c.dest});
    // The colours must be set before the blit, which reads them from the contexts: the source's
    // background when going to monochrome, the target's pair when coming from it.
    SetBkColor(source.dc, c.sourceBackground);
    SetBkColor(dest.dc, c.destBackground);
    SetTextColor(dest.dc, c.destText);
    ASSERT_EQ(1, BitBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, c.rop));
    SetBkColor(dest.dc, RGB(255, 255, 255));
    SetTextColor(dest.dc, RGB(0, 0, 0));
    uint32_t got = PixelsOf(dest.dc, 1, 1)[0];
    // PixelsOf returns colour words even for a mono target, so an expected 1 is compared as white
    // and 0 as black.
    EXPECT_EQ(c.destMono ? (c.expected ? kWhite : kBlack) : c.expected, got);
  }
}

// The 2 x 2 source is blitted onto a black 3 x 3 target. Clipping on the left or top must shift
// the other side too: at x = -1 the source's first column is lost and its second, 2 and 4, lands
// in column 0. A source origin of (-1, -1) moves the picture to (1, 1) instead. The INT32 extremes
// have edges beyond 32 bits, and a negative width draws nothing here.
TEST(GdiTest, BlitsClipToBothBitmapsAndHandleOverlap) {
  Canvas source = Canvas::Colour(2, 2, {1, 2, 3, 4});
  struct Case {
    int x, y, sourceX, sourceY, width, height;
    std::vector<uint32_t> expected;
  } cases[] = {
      {1, 1, 0, 0, 5, 5, {0, 0, 0, 0, 1, 2, 0, 3, 4}},
      {-1, 0, 0, 0, 2, 2, {2, 0, 0, 4, 0, 0, 0, 0, 0}},
      {0, 0, -1, -1, 3, 3, {0, 0, 0, 0, 1, 2, 0, 3, 4}},
      {0, 0, 1, 1, 3, 3, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 0, 0, 0, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MAX, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 0, 0, 0, -2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Canvas dest = Canvas::Colour(3, 3, std::vector<uint32_t>(9, 0));
    // A blit that is clipped away completely still counts as a success.
    EXPECT_EQ(1, BitBlt(dest.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX, c.sourceY, SRCCOPY));
    EXPECT_EQ(c.expected, std::vector<uint32_t>(dest.bits, dest.bits + 9)) << c.x << "," << c.y;
  }
  // Within one bitmap, moving down copies the rows before they are overwritten.
  Canvas self = Canvas::Colour(1, 3, {1, 2, 3});
  // Rows 0 and 1 go to rows 1 and 2. Copying from the top would write 1 into row 1 and then read
  // it back, giving 1, 1, 1.
  BitBlt(self.dc, 0, 1, 1, 2, self.dc, 0, 0, SRCCOPY);
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 2}), std::vector<uint32_t>(self.bits, self.bits + 3));
}

TEST(GdiTest, StretchBltScalesByNearestPixelAndMirrors) {
  Canvas source = Canvas::Colour(2, 1, {1, 2});
  Canvas dest = Canvas::Colour(4, 2, std::vector<uint32_t>(8, 0));
  // Four target columns share two source pixels, so columns 0 and 1 take the first and 2 and 3 the
  // second; both target rows repeat the single source row.
  ASSERT_EQ(1, StretchBlt(dest.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2}), std::vector<uint32_t>(dest.bits, dest.bits + 8));
  // A negative target width runs leftwards from x: the picture comes out mirrored.
  ASSERT_EQ(1, StretchBlt(dest.dc, 4, 0, -4, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 1, 1}), std::vector<uint32_t>(dest.bits, dest.bits + 4));
  // Halving picks pixels, and what falls outside is left alone.
  Canvas wide = Canvas::Colour(4, 1, {5, 6, 7, 8});
  // Target column 4 lies outside the bitmap, so one pixel is written. Column 3 gets 6, not 5: the
  // centre of the first target pixel, (0 + 0.5) * 4 / 2 = 1, falls on source index 1. The three
  // pixels before it keep the first stretch's values.
  ASSERT_EQ(1, StretchBlt(dest.dc, 3, 1, 2, 1, wide.dc, 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 2, 6}), std::vector<uint32_t>(dest.bits + 4, dest.bits + 8));
}

// The 3 x 2 picture {red, green, blue / white, black, red} in every source
// layout: rows padded to 4 bytes, bottom-up unless the height is negative.
std::vector<uint8_t> EncodeRows(int bitCount, bool topDown) {
  const std::vector<uint32_t> table = {kRed, kGreen, kBlue, kWhite, kBlack};
  const int picture[2][3] = {{0, 1, 2}, {3, 4, 0}};
  // Rounds the row up to whole 32-bit units: at 4 and 8 bits a row takes 4 bytes, at 24 bits its 9
  // bytes become 12, and at 32 bits it is 12 already.
  int stride = ((3 * bitCount + 31) / 32) * 4;
  std::vector<uint8_t> bits((size_t)stride * 2, 0xEE);  // padding must be ignored
  for (int row = 0; row < 2; ++row) {
    // In a bottom-up layout picture row 0 is stored second.
    int y = topDown ? row : 1 - row;
    uint8_t* out = bits.data() + (size_t)y * stride;
    for (int x = 0; x < 3; ++x) {
      int index = picture[row][x];
      uint32_t p = table[index];
      if (bitCount == 24) {
        out[x * 3] = (uint8_t)p, out[x * 3 + 1] = (uint8_t)(p >> 8), out[x * 3 + 2] = (uint8_t)(p >> 16);
      } else if (bitCount == 32) {
        memcpy(out + x * 4, &p, 4);
      } else {
        // Places the index from the high end of the byte. At 4 bits, x = 0 shifts by 4, x = 1 by
        // 0, and x = 2 starts the next byte with 4 again; at 8 bits the shift is 0.
        int shift = 8 - bitCount - (x * bitCount) % 8;
        uint8_t& byte = out[x * bitCount / 8];
        // The first pixel of a byte wipes the 0xEE filler, otherwise the OR below would mix filler
        // bits into the index.
        if (x * bitCount % 8 == 0) byte = 0;
        byte = (uint8_t)(byte | (index << shift));
      }
    }
  }
  return bits;
}

TEST(GdiTest, CreateDIBitmapReadsEverySourceLayout) {
  const std::vector<uint32_t> expected = {kRed, kGreen, kBlue, kWhite, kBlack, kRed};
  struct Case {
    int bitCount;
    bool topDown;
  } cases[] = {{4, false}, {8, false}, {8, true}, {24, false}, {24, true}, {32, true}};
  HDC screen = GetDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitCount) + (c.topDown ? " top-down" : " bottom-up"));
    BitmapInfo256 info = DibInfo(3, c.topDown ? -2 : 2, c.bitCount);
    // Layouts of up to 8 bits store indices and need the table; its order must match the one in
    // EncodeRows.
    if (c.bitCount <= 8) info = DibInfo(3, c.topDown ? -2 : 2, c.bitCount, {kRed, kGreen, kBlue, kWhite, kBlack});
    std::vector<uint8_t> bits = EncodeRows(c.bitCount, c.topDown);
    // CBM_INIT makes the call fill the new bitmap from the rows. The result is 32 bits deep
    // whatever the source depth, as the checks below require.
    HBITMAP b = CreateDIBitmap(screen, &info.header, CBM_INIT, bits.data(), AsInfo(info), DIB_RGB_COLORS);
    ASSERT_NE(nullptr, b);
    BITMAP bm{};
    ASSERT_EQ((int)sizeof bm, GetObjectA(b, sizeof bm, &bm));
    EXPECT_EQ(3, bm.bmWidth);
    // The height is reported as positive even where the source header had -2 for top-down rows.
    EXPECT_EQ(2, bm.bmHeight);
    EXPECT_EQ(32, bm.bmBitsPixel);
    Canvas canvas(b);
    EXPECT_EQ(expected, PixelsOf(canvas.dc, 3, 2));
  }
  // Monochrome sources map through their two-entry colour table.
  BitmapInfo256 mono = DibInfo(3, 1, 1, {kBlue, kWhite});
  // 0xA0 is 1010 0000 in binary, so the first three pixels are 1, 0, 1: white, blue, white. The
  // DIB row is padded to 4 bytes.
  const uint8_t monoBits[4] = {0xA0, 0, 0, 0};  // 1 0 1
  HBITMAP b = CreateDIBitmap(screen, &mono.header, CBM_INIT, monoBits, AsInfo(mono), DIB_RGB_COLORS);
  Canvas canvas(b);
  EXPECT_EQ((std::vector<uint32_t>{kWhite, kBlue, kWhite}), PixelsOf(canvas.dc, 3, 1));
  ReleaseDC(nullptr, screen);
}

// Starts from a valid 2 x 2 header and damages it one way at a time, so a refusal can be tied to
// that damage. Its 8-bit rows need 4 bytes each, 8 in total, which is why an image size of 3 is
// too small. The most negative height has no positive 32-bit counterpart, and 100000 x 100000
// pixels do not fit in 32 bits.
TEST(GdiTest, BadBitmapHeadersAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(BITMAPINFOHEADER*);
  } cases[] = {
      {"16 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 16; }},
      {"compressed", [](BITMAPINFOHEADER* h) { h->biCompression = 1; }},
      {"two planes", [](BITMAPINFOHEADER* h) { h->biPlanes = 2; }},
      {"short header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
      {"too many colours", [](BITMAPINFOHEADER* h) { h->biClrUsed = 257; }},
      {"image size too small", [](BITMAPINFOHEADER* h) { h->biSizeImage = 3; }},
      {"zero width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER* h) { h->biWidth = -4; }},
      {"most negative height", [](BITMAPINFOHEADER* h) { h->biHeight = INT32_MIN; }},
      {"oversized", [](BITMAPINFOHEADER* h) { h->biWidth = h->biHeight = 100000; }},
  };
  std::vector<uint8_t> bits(64, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapInfo256 info = DibInfo(2, 2, 8, {kRed, kGreen});
    c.damage(&info.header);
    EXPECT_EQ(nullptr, CreateDIBitmap(nullptr, &info.header, CBM_INIT, bits.data(), AsInfo(info), DIB_RGB_COLORS));
    // Starts as a non-null pointer so that the last check proves the failed call reset it.
    void* sectionBits = &bits;
    EXPECT_EQ(nullptr, CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &sectionBits, nullptr, 0));
    EXPECT_EQ(nullptr, sectionBits);
  }
}

TEST(GdiTest, DibSectionsKeepTheirLayoutAndColourTable) {
  BitmapInfo256 info = DibInfo(5, 2, 8, {kRed, kGreen, kBlue});
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, b);
  DIBSECTION ds{};
  ASSERT_EQ((int)sizeof ds, GetObjectA(b, sizeof ds, &ds));
  EXPECT_EQ(8, ds.dsBm.bmBitsPixel);
  EXPECT_EQ(8, ds.dsBm.bmWidthBytes);  // 5 bytes padded to 8
  EXPECT_EQ(bits, ds.dsBm.bmBits);
  EXPECT_EQ(3u, ds.dsBmih.biClrUsed);
  // Offset 8 is one row of 8 bytes further on, and index 2 is blue, so the top left pixel must
  // read back as blue.
  static_cast<uint8_t*>(bits)[8] = 2;  // bottom-up: the second stored row is the top one
  Canvas canvas(b);
  RGBQUAD table[4] = {};
  // Asks for four entries from index 1, but the table has three, so two come back: green and blue.
  EXPECT_EQ(2u, GetDIBColorTable(canvas.dc, 1, 4, table));
  EXPECT_EQ(255, table[0].rgbGreen);
  EXPECT_EQ(255, table[1].rgbBlue);
  EXPECT_EQ(kBlue, PixelsOf(canvas.dc, 5, 2)[0]);
  // Drawing into it picks the nearest table colour.
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 20));
  RECT all{0, 0, 5, 2};
  EXPECT_EQ(1, FillRect(canvas.dc, &all, brush));
  // By squared distance RGB(10, 200, 20) is 3525 from green, 95325 from blue and 100425 from red,
  // so the fill stores index 1.
  EXPECT_EQ(1, static_cast<uint8_t*>(bits)[0]);
  DeleteObject(brush);
}

// Walks one bitmap and two contexts through their lifetimes. A bitmap can be in one context at a
// time and cannot be deleted while selected; once deleted, its handle must be rejected by later
// calls instead of reaching freed data. The same goes for a deleted context.
TEST(GdiTest, HandlesAreCheckedBeforeUse) {
  HBITMAP b = CreateCompatibleBitmap(nullptr, 2, 2);
  HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(first, b);
  ASSERT_NE(nullptr, old);
  EXPECT_EQ(nullptr, SelectObject(second, b));  // held by the first context
  EXPECT_EQ(0, DeleteObject(b));                // still selected
  // Putting the old bitmap back releases b, which is what lets the next deletion succeed.
  SelectObject(first, old);
  EXPECT_EQ(1, DeleteObject(b));
  EXPECT_EQ(0, DeleteObject(b));
  EXPECT_EQ(nullptr, SelectObject(first, b));  // stale
  EXPECT_EQ(1, DeleteDC(first));
  EXPECT_EQ(0, BitBlt(first, 0, 0, 1, 1, second, 0, 0, SRCCOPY));
  EXPECT_EQ(CLR_INVALID, SetBkColor(first, 0));
  EXPECT_EQ(1, DeleteDC(second));
  // A memory context holds a monochrome bitmap until a colour one is selected.
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(memory, 1, 1);
  BITMAP bm{};
  GetObjectA(mono, sizeof bm, &bm);
  EXPECT_EQ(1, bm.bmBitsPixel);
  DeleteObject(mono);
  DeleteDC(memory);
}

TEST(GdiTest, TrueColourDisplayAndPalettes) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(0, GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(32, GetDeviceCaps(screen, BITSPIXEL));
  HPALETTE halftone = CreateHalftonePalette(screen);
  // With a count of 0 and no buffer the call returns the size of the palette.
  EXPECT_EQ(256u, GetPaletteEntries(halftone, 0, 0, nullptr));
  // LOGPALETTE declares one entry, so the second is placed right behind it in more, and
  // CreatePalette reads both through head. The initialiser gives the version, the count of 2 and
  // then the entries.
  struct {
    LOGPALETTE head;
    PALETTEENTRY more[1];
  } logical = {{0x300, 2, {{1, 2, 3, 0}}}, {{4, 5, 6, 0}}};
  HPALETTE palette = CreatePalette(&logical.head);
  PALETTEENTRY entries[2] = {};
  ASSERT_EQ(2u, GetPaletteEntries(palette, 0, 2, entries));
  EXPECT_EQ(4, entries[1].peRed);
  HPALETTE previous = SelectPalette(screen, palette, 0);
  // No entries are remapped, as the display is true colour.
  EXPECT_EQ(0u, RealizePalette(screen));
  EXPECT_EQ(0, DeleteObject(palette));  // selected
  SelectPalette(screen, previous, 0);
  EXPECT_EQ(1, DeleteObject(palette));
  // Nothing but the version differs from the palette accepted above.
  logical.head.palVersion = 0x200;
  EXPECT_EQ(nullptr, CreatePalette(&logical.head));
  DeleteObject(halftone);
  ReleaseDC(nullptr, screen);
}

// A BMP file: headers, colour table and rows as given.
std::vector<uint8_t> BmpFile(int width, int height, int bitCount, const std::vector<uint32_t>& table,
                             const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> f;
  // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
  auto u16 = [&f](uint32_t v) { f.push_back((uint8_t)v), f.push_back((uint8_t)(v >> 8)); };
  auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // The two headers take 14 + 40 = 54 bytes and each colour 4 more, so five colours put the pixels
  // at 74.
  uint32_t offset = 54 + (uint32_t)table.size() * 4;
  f.push_back('B'), f.push_back('M');
  u32(offset + (uint32_t)rows.size()), u32(0), u32(offset);
  // A negative height would pass through the cast with its bits unchanged. The two zeros at the
  // end are compression and image size.
  u32(40), u32((uint32_t)width), u32((uint32_t)height), u16(1), u16((uint32_t)bitCount), u32(0), u32(0);
  u32(0), u32(0), u32((uint32_t)table.size()), u32(0);
  for (uint32_t c : table) u32(c);
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

TEST(GdiTest, LoadImageReadsBmpFilesAsDibSectionsOrColourBitmaps) {
  ztest::WriteFile("eight.bmp", BmpFile(3, 2, 8, {kRed, kGreen, kBlue, kWhite, kBlack}, EncodeRows(8, false)));
  // The name differs in case from the file just written, so the loader has to find it regardless
  // of case. A wanted size of 0 x 0 keeps the file's own.
  HBITMAP section =
      (HBITMAP)LoadImageA(nullptr, "Eight.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  ASSERT_NE(nullptr, section);
  DIBSECTION ds{};
  ASSERT_EQ((int)sizeof ds, GetObjectA(section, sizeof ds, &ds));
  EXPECT_EQ(8, ds.dsBm.bmBitsPixel);
  EXPECT_EQ(5u, ds.dsBmih.biClrUsed);
  Canvas canvas(section);
  EXPECT_EQ((std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite, kBlack, kRed}), PixelsOf(canvas.dc, 3, 2));

  ztest::WriteFile("rgb.bmp", BmpFile(3, 2, 24, {}, EncodeRows(24, false)));
  // Without LR_CREATEDIBSECTION the result is an ordinary bitmap, here also stretched from 3 to 6
  // columns.
  HBITMAP plain = (HBITMAP)LoadImageA(nullptr, "rgb.bmp", IMAGE_BITMAP, 6, 2, LR_LOADFROMFILE);
  ASSERT_NE(nullptr, plain);
  BITMAP bm{};
  EXPECT_EQ((int)sizeof bm, GetObjectA(plain, sizeof ds, &ds));  // not a DIB section
  GetObjectA(plain, sizeof bm, &bm);
  EXPECT_EQ(6, bm.bmWidth);
  Canvas scaled(plain);
  // Column 5 of 6 comes from source column 2, the blue pixel of the top row.
  EXPECT_EQ(kBlue, PixelsOf(scaled.dc, 6, 2)[5]);

  EXPECT_EQ(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(101), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  EXPECT_EQ(nullptr, LoadImageA(nullptr, "absent.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  // The file exists, but without LR_LOADFROMFILE the name means a resource.
  EXPECT_EQ(nullptr, LoadImageA(nullptr, "rgb.bmp", IMAGE_BITMAP, 0, 0, 0));
}

TEST(GdiTest, DamagedBmpFilesAreRefused) {
  // Two colours put the pixels at 62, and two rows of 4 bytes end the file at 70; the bad values
  // below are chosen against these sizes.
  const std::vector<uint8_t> good = BmpFile(3, 2, 8, {kRed, kGreen}, EncodeRows(8, false));
  auto load = [](const std::vector<uint8_t>& bytes) {
    ztest::WriteFile("damaged.bmp", bytes);
    return LoadImageA(nullptr, "damaged.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  };
  HGDIOBJ whole = (HGDIOBJ)load(good);
  ASSERT_NE(nullptr, whole);
  DeleteObject(whole);
  // Tries each shorter length from 0 to 69, so the cut falls in both headers, the table and the
  // pixels.
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_EQ(nullptr, load(std::vector<uint8_t>(good.begin(), good.begin() + size))) << "cut at " << size;
  struct Case {
    const char* name;
    // Byte offset from the start of the file. A pixel offset of 64 would need 72 bytes, and 200
    // colours would need 800 bytes of table, both more than the file has. 0x4D42 is "BM" read low
    // byte first, so adding 1 spoils the B.
    size_t at;
    uint32_t value;
  } cases[] = {
      {"signature", 0, 0x4D42 + 1},
      {"pixels past the end", 10, 64},
      {"pixels inside the header", 10, 20},
      {"header size huge", 14, 1u << 30},
      {"header size small", 14, 12},
      {"width huge", 18, 1u << 20},
      {"height huge", 22, 0x80000000u},
      {"bit count", 28, 16},
      {"compression", 30, 1},
      {"colour count", 46, 1000},
      {"colour table past the end", 46, 200},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // The signature and the bit count are two-byte fields, the others patched here take four.
    size_t width = c.at == 28 ? 2 : (c.at == 0 ? 2 : 4);
    for (size_t i = 0; i < width; ++i) bad[c.at + i] = (uint8_t)(c.value >> (8 * i));
    EXPECT_EQ(nullptr, load(bad)) << c.name;
  }
}

LRESULT GdiTestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(GdiTest, WindowContextsDrawIntoTheWindowAndPaintValidates) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = GdiTestWindowProc;
  cls.lpszClassName = "gdi test window";
  RegisterClassA(&cls);
  HWND window = CreateWindowExA(0, "gdi test window", "", WS_POPUP | WS_VISIBLE, 0, 0, 4, 3, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, window);
  PAINTSTRUCT paint{};
  // The new visible window is wholly in need of paint, so the paint rectangle spans its width of
  // 4. BeginPaint also validates it, which the empty update region confirms.
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(4, paint.rcPaint.right);
  EXPECT_EQ(0, GetUpdateRect(window, nullptr, 0));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // Right and bottom are exclusive: the fill covers pixels (1, 1) and (2, 1).
  RECT r{1, 1, 3, 2};
  FillRect(dc, &r, brush);
  EndPaint(window, &paint);
  uint32_t* pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  ASSERT_TRUE(Window_LockPixels(window, &pixels, &w, &h, &pitch));
  // The pitch is in bytes, hence the division by 4 to step in words. The red component 1 ends up
  // in the high colour byte, giving 0x010203.
  EXPECT_EQ(0x010203u, pixels[1 * (pitch / 4) + 1]);
  EXPECT_EQ(0u, pixels[0]);
  Window_UnlockPixels(window);
  DeleteObject(brush);
  DestroyWindow(window);
  UnregisterClassA("gdi test window", nullptr);
}

}  // namespace
