/*
 * Builds BMP and TGA files byte by byte, writes them to disk and checks what the readers return.
 * LoadImageFile and ReadBMPAs32 give four bytes per pixel, top row first, while ReadBMP gives the
 * file's own padded rows, bottom row first. Buffers allocated by a reader belong to the caller,
 * who frees them with MemFree. The damaged cases each start from a small file and must be refused
 * without handing out a buffer.
 */
#include "engine/Misc/image_bmp_tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/Misc/memory.h"
#include "tests/support/test_support.h"

namespace {

// Both helpers put the low byte first whatever the host's byte order: Le32(54) gives 54, 0, 0, 0.
std::vector<uint8_t> Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& part) {
  for (uint8_t b : part) out->push_back(b);
}

// A BMP built field by field; the body holds bodyBytes zero bytes.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t planes, uint16_t bits, uint32_t compression,
                             size_t bodyBytes) {
  // The headers take 54 bytes, 14 for the file header and 40 for the info header, so the pixels
  // start at offset 54.
  std::vector<uint8_t> f = {'B', 'M'};
  Append(&f, Le32(uint32_t(54 + bodyBytes)));
  Append(&f, Le32(0));
  Append(&f, Le32(54));
  Append(&f, Le32(40));
  Append(&f, Le32(uint32_t(w)));
  // The cast keeps the bit pattern, so a height of -1 is stored as 0xFFFFFFFF, the BMP mark for
  // top-down rows.
  Append(&f, Le32(uint32_t(h)));
  Append(&f, Le16(planes));
  Append(&f, Le16(bits));
  Append(&f, Le32(compression));
  for (int i = 0; i < 5; ++i) Append(&f, Le32(0));
  // The body size is independent of the width and height, which lets a case declare more pixels
  // than the file holds.
  f.resize(f.size() + bodyBytes, 0);
  return f;
}

std::vector<uint8_t> MakeTga(int w, int h, uint8_t type, uint8_t depth, uint8_t descriptor, uint8_t idLength,
                             const std::vector<uint8_t>& body) {
  // The header is 18 bytes. Fields not set below stay 0, among them byte 1, the colour map flag
  // that one damaged case turns on.
  std::vector<uint8_t> f(18, 0);
  f[0] = idLength;
  f[2] = type;
  f[12] = uint8_t(w);
  f[13] = uint8_t(w >> 8);
  f[14] = uint8_t(h);
  f[15] = uint8_t(h >> 8);
  f[16] = depth;
  f[17] = descriptor;
  // The id text lies between the header and the pixels, so a reader has to skip idLength bytes.
  for (int i = 0; i < idLength; ++i) f.push_back('x');
  if (!body.empty()) Append(&f, body);
  return f;
}

// Rows are padded to a multiple of 4 bytes: 1 pixel takes 3 bytes, padded to 4, and 54 + 4 = 58; 4
// pixels take 12 bytes with no padding, and 54 + 12 = 66.
TEST(ImageBmpTest, WrittenSizesFollowRowPadding) {
  uint8_t pixels[4 * 4] = {};
  WriteBMP("one.bmp", pixels, 1, 1);
  WriteBMP("four.bmp", pixels, 4, 1);
  EXPECT_EQ(58u, ztest::ReadFile("one.bmp").size());
  EXPECT_EQ(66u, ztest::ReadFile("four.bmp").size());
}

TEST(ImageBmpTest, RoundTripKeepsColoursAndOrderAndKeysMagenta) {
  // 3 x 2: the rows must come back top-down, alpha 255, the padding dropped.
  const uint8_t src[] = {1, 2, 3, 9, 4, 5, 6, 9, 255, 0, 255, 9,   // top row (magenta last)
                         7, 8, 9, 9, 10, 11, 12, 9, 13, 14, 15, 9};
  // The fourth byte of each source pixel is 9 and must not survive. The upper-case extension has
  // to be recognised too.
  WriteBMP("pic.BMP", src, 3, 2);
  uint8_t* out = nullptr;
  int32_t w = 0, h = 0;
  ASSERT_EQ(1, LoadImageFile("pic.BMP", &out, &w, &h, 0));
  ASSERT_EQ(3, w);
  ASSERT_EQ(2, h);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(0, memcmp(out + i * 4, src + i * 4, 3)) << "pixel " << i;
    EXPECT_EQ(255, out[i * 4 + 3]);
  }
  // With the key the magenta pixel turns transparent black; the caller's
  // buffer of the right size is filled in place.
  ASSERT_EQ(1, ReadBMPAs32("pic.BMP", &out, &w, &h, 1));
  const uint8_t zero[4] = {};
  EXPECT_EQ(0, memcmp(out + 2 * 4, zero, 4));
  // When a buffer is passed in, width and height are inputs that must match the file. Here only
  // the width is wrong, and the buffer stays with the caller, who frees it below.
  int32_t wrongW = 4;
  EXPECT_EQ(0, ReadBMPAs32("pic.BMP", &out, &wrongW, &h, 0));
  MemFree(out);

  BitmapInfoHeader header;
  uint8_t* rows = nullptr;
  ASSERT_EQ(1, ReadBMP("pic.BMP", &header, &rows));
  EXPECT_EQ(24, header.biBitCount);
  EXPECT_EQ(7, rows[0]);  // the file's bottom row comes first
  MemFree(rows);
}

TEST(ImageTgaTest, ReadsBottomUpPixelsTopDownKeepingAlpha) {
  const std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7, 8};  // bottom row, then top row
  // An id of 3 bytes puts the pixels at offset 21. Descriptor 0 means a bottom-left origin and
  // declares no alpha bits, yet the fourth byte of each pixel has to be kept.
  ztest::WriteFile("pic.tga", MakeTga(1, 2, 2, 32, 0, 3, body));
  uint8_t* out = nullptr;
  int32_t w = 0, h = 0;
  ASSERT_EQ(1, LoadImageFile("pic.tga", &out, &w, &h, 0));
  EXPECT_EQ(1, w);
  EXPECT_EQ(2, h);
  const uint8_t expected[] = {5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(0, memcmp(out, expected, 8));
  MemFree(out);
}

struct DamagedImage {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
};

TEST(ImageDamagedTest, DamagedImagesAreRefused) {
  const std::vector<uint8_t> fourPixels(16, 7);
  // Each case spoils one property. A 4 x 4 BMP needs 4 rows of 12 bytes, 48 in all, and gets 47; a
  // 2 x 2 TGA needs 16 and gets 15. The huge BMP has sizes whose product overflows 32 bits, so an
  // unchecked multiplication could make it look small enough. The 24-bit TGA has more bytes than
  // it needs, so its depth alone must cause the refusal.
  const DamagedImage cases[] = {
      {"bmp short header", "a.bmp", [] { auto f = MakeBmp(1, 1, 1, 24, 0, 4); f.resize(30); return f; }()},
      {"bmp short rows", "b.bmp", MakeBmp(4, 4, 1, 24, 0, 47)},
      {"bmp 8-bit", "c.bmp", MakeBmp(1, 1, 1, 8, 0, 4)},
      {"bmp two planes", "d.bmp", MakeBmp(1, 1, 2, 24, 0, 4)},
      {"bmp compressed", "e.bmp", MakeBmp(1, 1, 1, 24, 1, 4)},
      {"bmp top-down", "f.bmp", MakeBmp(1, -1, 1, 24, 0, 4)},
      {"bmp zero width", "g.bmp", MakeBmp(0, 1, 1, 24, 0, 4)},
      {"bmp huge", "h.bmp", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 1, 24, 0, 4)},
      {"tga short header", "a.tga", std::vector<uint8_t>(10, 0)},
      {"tga short pixels", "b.tga", MakeTga(2, 2, 2, 32, 0, 0, std::vector<uint8_t>(15, 1))},
      {"tga top origin", "c.tga", MakeTga(2, 2, 2, 32, 0x20, 0, fourPixels)},
      {"tga right origin", "d.tga", MakeTga(2, 2, 2, 32, 0x10, 0, fourPixels)},
      {"tga run-length", "e.tga", MakeTga(2, 2, 10, 32, 0, 0, fourPixels)},
      {"tga 24-bit", "f.tga", MakeTga(2, 2, 2, 24, 0, 0, fourPixels)},
      {"tga colour map", "g.tga", [&] { auto f = MakeTga(2, 2, 2, 32, 0, 0, fourPixels); f[1] = 1; return f; }()},
      {"tga zero height", "h.tga", MakeTga(2, 0, 2, 32, 0, 0, {})},
      {"tga id past end", "i.tga", MakeTga(2, 2, 2, 32, 0, 0, {})},
  };
  for (const DamagedImage& c : cases) {
    ztest::WriteFile(c.file, c.bytes);
    uint8_t* out = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(0, LoadImageFile(c.file, &out, &w, &h, 1)) << c.name;
    EXPECT_EQ(nullptr, out) << c.name;
    BitmapInfoHeader header;
    uint8_t* rows = nullptr;
    // The third character of the file name tells the formats apart: "a.bmp" has 'b' there and
    // "a.tga" has 't'. ReadBMP is tried on the BMP cases only.
    if (c.file[2] == 'b') {
      EXPECT_EQ(0, ReadBMP(c.file, &header, &rows)) << c.name;
    }
    EXPECT_EQ(nullptr, rows) << c.name;
  }
}

TEST(ImageDamagedTest, UnknownOrMissingExtensionsAreRefused) {
  uint8_t* out = nullptr;
  int32_t w = 0, h = 0;
  for (const char* path : {"picture", "picture.png", "missing.bmp", "missing.tga"})
    EXPECT_EQ(0, LoadImageFile(path, &out, &w, &h, 0)) << path;
  EXPECT_EQ(0, LoadImageFile(nullptr, &out, &w, &h, 0));
}

}  // namespace
