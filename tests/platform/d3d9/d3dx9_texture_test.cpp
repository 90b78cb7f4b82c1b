// Image files in memory on the null backend: DDS round trips in every layout,
// DXT error bounds, plain picture decoding, generated mip levels, cube face
// order, damaged files, level-of-detail and partial locks.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

namespace {

using namespace d3d9test;
using d3dximg::Image;

// A picture with smooth colour, some detail and varying alpha.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, bool alpha = true) {
  // Four bytes per pixel in the order blue, green, red, alpha, which the BGRA helpers used below
  // expect.
  std::vector<uint8_t> p((size_t)w * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[((size_t)y * w + x) * 4];
      // A ramp from 0 to 255 across the row. The max keeps the divisor at 1 for the one-pixel-wide
      // levels that Dds asks for.
      q[0] = (uint8_t)(x * 255 / std::max(1u, w - 1));
      q[1] = (uint8_t)(y * 255 / std::max(1u, h - 1));
      // The sine keeps this between 28 and 228, so the cast never wraps.
      q[2] = (uint8_t)(128 + 100 * std::sin((x + y) * 0.2));
      // Alpha falls by 2 per column: 64 columns end at 129. Past 128 columns the value would drop
      // below 0 and wrap in the cast.
      q[3] = alpha ? (uint8_t)(255 - x * 2) : 255;
    }
  return p;
}

// Builds a DDS file in memory with its own picture for each face and level. The level data is
// appended face by face, all levels of one face before the next, and six faces make the image a
// cube map.
std::vector<uint8_t> Dds(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces = 1) {
  Image img;
  img.format = format;
  img.width = w;
  img.height = h;
  img.levels = levels;
  img.faces = faces;
  img.type = faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      uint32_t lw = d3dximg::MipSize(w, l), lh = d3dximg::MipSize(h, l);
      std::vector<uint8_t> bgra = Pattern(lw, lh), bytes;
      // Offset 2 is red. Face 1 level 2, for example, flips the bits of 42, so a level stored in
      // the wrong place shows up as different bytes.
      for (size_t i = 0; i < bgra.size(); i += 4) bgra[i + 2] ^= (uint8_t)(f * 40 + l);  // faces and levels differ
      d3dximg::LevelFromBGRA(format, bgra.data(), lw, lh, false, &bytes);
      img.data.push_back(bytes);
    }
  std::vector<uint8_t> out;
  d3dximg::WriteDDS(img, &out);
  return out;
}

// Copies a surface out row by row without the pitch padding, so the result can be compared
// directly with the tightly packed level data of an Image.
std::vector<uint8_t> LockedBytes(IDirect3DSurface9* s) {
  D3DLOCKED_RECT lr;
  EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t row = d3dximg::RowBytes(s->m_format, s->m_width);
  // A compressed row covers four lines of pixels: height 8 gives 2 rows of blocks, and heights 2
  // and 1 still give one.
  uint32_t rows = D3D9_IsCompressedFormat(s->m_format) ? std::max(1u, (s->m_height + 3) / 4) : s->m_height;
  std::vector<uint8_t> out((size_t)row * rows);
  for (uint32_t y = 0; y < rows; ++y) memcpy(&out[(size_t)y * row], (uint8_t*)lr.pBits + (size_t)y * lr.Pitch, row);
  s->UnlockRect();
  return out;
}

// Peak signal-to-noise ratio in decibels over two byte arrays; b must be at least as long as a.
// Without alpha every fourth byte is skipped, so the input must be BGRA; with it all bytes count,
// which also suits a single-channel array.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!withAlpha && i % 4 == 3) continue;
    double d = (double)a[i] - b[i];
    sum += d * d;
    ++n;
  }
  // Equal input has no error to divide by and reports 99. An error of 1 in every byte gives about
  // 48 dB.
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// gtest builds a new fixture for each test, so no texture or device state carries over. The device
// outlives the test body, which releases what it made.
class D3DXTexture : public ::testing::Test {
 protected:
  TestDevice dev{D3D9_BACKEND_NULL};
};

TEST_F(D3DXTexture, DdsRoundTripKeepsEveryLevelInEveryFormat) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
                               D3DFMT_L8,       D3DFMT_V8U8,     D3DFMT_DXT1,   D3DFMT_DXT3,     D3DFMT_DXT5};
  for (D3DFORMAT f : formats) {
    // The full chain of a 16 x 8 picture: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The last levels
    // are smaller than a DXT block and still take a whole one.
    std::vector<uint8_t> file = Dds(f, 16, 8, 5);
    Image img;
    ASSERT_EQ(d3dximg::Decode(file.data(), file.size(), &img), D3D_OK) << f;
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    // Level count and format are both taken from the file, so nothing needs converting and the
    // texture must hold the file's bytes exactly, even for the lossy DXT formats.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev.device, file.data(), (UINT)file.size(), 0, 0, D3DX_FROM_FILE, 0,
                                                  D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &t),
              D3D_OK)
        << f;
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Height, 8u);
    EXPECT_EQ(info.MipLevels, 5u);
    EXPECT_EQ(info.Format, f);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    ASSERT_EQ(t->GetLevelCount(), 5u);
    for (UINT l = 0; l < 5; ++l) {
      D3DSURFACE_DESC desc;
      ASSERT_EQ(t->GetLevelDesc(l, &desc), D3D_OK);
      EXPECT_EQ(desc.Format, f);
      EXPECT_EQ(desc.Width, std::max(1u, 16u >> l));
      IDirect3DSurface9* s = nullptr;
      t->GetSurfaceLevel(l, &s);
      // The expected bytes come from decoding the same file, so this compares the texture path
      // with the plain decoder.
      EXPECT_EQ(LockedBytes(s), img.data[l]) << "format " << f << " level " << l;
      s->Release();
    }
    t->Release();
  }
}

TEST_F(D3DXTexture, VolumeFilesLoadTheirFirstSliceAsATexture) {
  Image volume;
  volume.format = D3DFMT_L8;
  volume.type = D3DRTYPE_VOLUMETEXTURE;
  volume.width = volume.height = 4;
  volume.depth = 3;
  volume.levels = 2;
  // Level 0 has three slices of 4 x 4. Level 1 halves every dimension, and depth 3 halves to 1, so
  // it is a single 2 x 2 slice.
  std::vector<uint8_t> top(4 * 4 * 3), next(2 * 2 * 1);
  for (size_t i = 0; i < top.size(); ++i) top[i] = (uint8_t)(i / 16 * 50 + 1);  // slice s holds 50 s + 1
  volume.data = {top, next};
  std::vector<uint8_t> file;
  ASSERT_TRUE(d3dximg::WriteDDS(volume, &file));
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3D_OK);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_VOLUMETEXTURE);
  EXPECT_EQ(info.Depth, 3u);
  IDirect3DTexture9* t = nullptr;
  // Asks for one level only. The volume is accepted by the flat texture loader, which must not
  // read past the first slice.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev.device, file.data(), (UINT)file.size(), 0, 0, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &t),
            D3D_OK);
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  // Sixteen ones are slice 0; the next slices would read 51 or 101.
  EXPECT_EQ(LockedBytes(s), std::vector<uint8_t>(16, 1));
  s->Release();
  t->Release();
  // One byte less than the slices claim is refused.
  file.pop_back();
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3DXERR_INVALIDDATA);
}

TEST_F(D3DXTexture, DxtRoundTripStaysWithinItsErrorBound) {
  // Range-fit blocks of a smooth picture: colour within 32 dB, and the
  // channels stay in place (a red/blue swap would fall far below).
  struct Case {
    D3DFORMAT format;
    double colourBound, alphaBound;
  } cases[] = {{D3DFMT_DXT1, 32, 0}, {D3DFMT_DXT3, 32, 30}, {D3DFMT_DXT5, 32, 35}};
  std::vector<uint8_t> source = Pattern(64, 64);
  for (const Case& c : cases) {
    std::vector<uint8_t> blocks, back;
    ASSERT_TRUE(d3dximg::LevelFromBGRA(c.format, source.data(), 64, 64, false, &blocks));
    // 64 x 64 pixels are 256 blocks: 2048 bytes at 8 per DXT1 block, 4096 at 16 per DXT3 or DXT5
    // block.
    EXPECT_EQ(blocks.size(), d3dximg::LevelBytes(c.format, 64, 64));
    ASSERT_TRUE(d3dximg::LevelToBGRA(c.format, blocks.data(), 64, 64, &back));
    double colour = Psnr(source, back, false);
    std::vector<uint8_t> a1(source.size() / 4), a2(a1.size());
    // Alpha is split out and measured alone, so that good colour cannot hide a poor alpha channel
    // or the reverse.
    for (size_t i = 0; i < a1.size(); ++i) a1[i] = source[i * 4 + 3], a2[i] = back[i * 4 + 3];
    double alpha = Psnr(a1, a2, true);
    printf("DXT%c round trip PSNR: colour %.1f dB, alpha %.1f dB\n",
           c.format == D3DFMT_DXT1 ? '1' : c.format == D3DFMT_DXT3 ? '3' : '5', colour, alpha);
    // The top byte of a DXT format code is its last character, so the property names end in 1, 3
    // and 5.
    RecordProperty(std::string("psnr_dxt") + (char)(c.format >> 24), std::to_string(colour));
    EXPECT_GE(colour, c.colourBound);
    // A bound of 0 skips the check: DXT1 has at most one bit of alpha and cannot follow a smooth
    // ramp.
    if (c.alphaBound > 0) {
      EXPECT_GE(alpha, c.alphaBound);
    }
  }
}

TEST_F(D3DXTexture, PlainPicturesDecodeToTheirPixels) {
  // Neither 13 nor 7 is a multiple of 4, so row padding is exercised: a 24-bit BMP row of 39
  // bytes, for instance, is stored as 40.
  std::vector<uint8_t> withAlpha = Pattern(13, 7), opaque = Pattern(13, 7, false);
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each has the 13 x 7
    // size written in and must change along with the pictures above.
    bool (*encode)(const std::vector<uint8_t>&, std::vector<uint8_t>*);
    D3DXIMAGE_FILEFORMAT fileFormat;
    // Largest difference allowed in any compared byte. The lossless formats must match exactly;
    // JPEG loses some even at quality 100.
    int tolerance;
  } cases[] = {
      {"tga", [](const std::vector<uint8_t>& p, std::vector<uint8_t>* o) { d3dximg::EncodeTGA(p.data(), 13, 7, o); return true; }, D3DXIFF_TGA, 0},
      {"bmp", [](const std::vector<uint8_t>& p, std::vector<uint8_t>* o) { d3dximg::EncodeBMP(p.data(), 13, 7, o); return true; }, D3DXIFF_BMP, 0},
      {"png", [](const std::vector<uint8_t>& p, std::vector<uint8_t>* o) { return d3dximg::EncodePNG(p.data(), 13, 7, o); }, D3DXIFF_PNG, 0},
      {"jpeg", [](const std::vector<uint8_t>& p, std::vector<uint8_t>* o) { return d3dximg::EncodeJPEG(p.data(), 13, 7, 100, o); }, D3DXIFF_JPG, 24},
  };
  for (const Case& c : cases)
    for (bool alpha : {true, false}) {
      const std::vector<uint8_t>& source = alpha ? withAlpha : opaque;
      std::vector<uint8_t> file;
      ASSERT_TRUE(c.encode(source, &file)) << c.name;
      Image img;
      ASSERT_EQ(d3dximg::Decode(file.data(), file.size(), &img), D3D_OK) << c.name;
      EXPECT_EQ(img.fileFormat, c.fileFormat);
      ASSERT_EQ(img.width, 13u);
      ASSERT_EQ(img.height, 7u);
      // JPEG has no alpha; a PNG written with an alpha channel keeps it; TGA
      // and BMP load as A8R8G8B8 only when some alpha is below 255.
      bool keepsAlpha = alpha && c.fileFormat != D3DXIFF_JPG;
      // The condition groups as (keepsAlpha or PNG), so an opaque PNG is expected with an alpha
      // channel too.
      D3DFORMAT expected = keepsAlpha || c.fileFormat == D3DXIFF_PNG ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
      EXPECT_EQ(img.format, expected) << c.name;
      int worst = 0;
      for (size_t i = 0; i < source.size(); ++i) {
        // Alpha bytes are compared only where the file was able to keep a varying alpha.
        if (i % 4 == 3 && !keepsAlpha) continue;
        worst = std::max(worst, std::abs((int)source[i] - (int)img.data[0][i]));
      }
      EXPECT_LE(worst, c.tolerance) << c.name << (alpha ? " with alpha" : "");
    }
}

TEST_F(D3DXTexture, MissingLevelsAreMadeWithTheMipFilter) {
  // A 4 x 1 row 0, 100, 200, 40: box halves pairwise, point keeps the first texel.
  uint8_t row[16] = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 40, 40, 40, 255};
  std::vector<uint8_t> tga;
  d3dximg::EncodeTGA(row, 4, 1, &tga);
  struct Case {
    DWORD filter;
    // Expected blue of the two texels in level 1. Box gives (0 + 100) / 2 = 50 and (200 + 40) / 2
    // = 120; linear agrees at an exact halving, and point takes texels 0 and 2.
    uint8_t level1[2];
  } cases[] = {{D3DX_FILTER_BOX, {50, 120}}, {D3DX_FILTER_POINT, {0, 200}}, {D3DX_FILTER_LINEAR, {50, 120}}};
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 asks for the full chain, here widths 4, 2 and 1. The first filter is for
    // resizing, which does not happen, and the second makes the levels.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev.device, tga.data(), (UINT)tga.size(), 0, 0, 0, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, c.filter, 0,
                                                  nullptr, nullptr, &t),
              D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(1, &s);
    std::vector<uint8_t> level1 = LockedBytes(s);
    EXPECT_EQ(level1[0], c.level1[0]) << c.filter;
    // Byte 4 is the blue of the second texel.
    EXPECT_EQ(level1[4], c.level1[1]) << c.filter;
    s->Release();
    t->Release();
  }
}

TEST_F(D3DXTexture, DxtFilesLoadAs32BitColourWithMadeLevels) {
  std::vector<uint8_t> file = Dds(D3DFMT_DXT5, 16, 16, 1);
  std::vector<uint8_t> top, half;
  // The 4-byte magic and the 124-byte header take 128 bytes. The file has one level, so everything
  // after them is level 0.
  d3dximg::LevelToBGRA(D3DFMT_DXT5, file.data() + 128, 16, 16, &top);
  // The expected level 1 is halved from the decoded picture, so the loader has to filter the
  // decompressed pixels with the same box filter to match byte for byte.
  d3dximg::HalveBGRA(top.data(), 16, 16, D3DX_FILTER_BOX, &half);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev.device, file.data(), (UINT)file.size(), 0, 0, 0, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_BOX, 0,
                                                nullptr, nullptr, &t),
            D3D_OK);
  ASSERT_EQ(t->GetLevelCount(), 5u);
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  EXPECT_EQ(LockedBytes(s), top);
  s->Release();
  t->GetSurfaceLevel(1, &s);
  EXPECT_EQ(LockedBytes(s), half);
  s->Release();
  t->Release();
}

TEST_F(D3DXTexture, CubeFacesKeepTheirOrder) {
  // Six faces filled with their own index in blue: +X, -X, +Y, -Y, +Z, -Z.
  Image img;
  img.format = D3DFMT_X8R8G8B8;
  img.type = D3DRTYPE_CUBETEXTURE;
  img.width = img.height = 8;
  img.faces = 6;
  for (uint32_t f = 0; f < 6; ++f) {
    std::vector<uint8_t> face(8 * 8 * 4, 0);
    // Starting at 10 keeps face 0 distinct from zeroed memory. Each face is one flat colour, so
    // filtering leaves the value alone and all four levels, 8 down to 1, can be checked against
    // it.
    for (size_t i = 0; i < face.size(); i += 4) face[i] = (uint8_t)(10 + f), face[i + 3] = 255;
    img.data.push_back(face);
  }
  std::vector<uint8_t> file;
  d3dximg::WriteDDS(img, &file);
  IDirect3DCubeTexture9* cube = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev.device, file.data(), (UINT)file.size(), 0, 0, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                    D3DX_FILTER_LINEAR, 0, &info, nullptr, &cube),
            D3D_OK);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
  EXPECT_EQ(cube->GetLevelCount(), 4u);
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < 4; ++l) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)f, l, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      EXPECT_EQ(((uint8_t*)lr.pBits)[0], 10 + f) << "face " << f << " level " << l;
      cube->UnlockRect((D3DCUBEMAP_FACES)f, l);
    }
  cube->Release();
  // A flat picture is no cube map.
  std::vector<uint8_t> flat = Dds(D3DFMT_DXT1, 8, 8, 1);
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev.device, flat.data(), (UINT)flat.size(), 0, 0, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                    D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &cube),
            D3DXERR_INVALIDDATA);
}

// Writes v at byte offset at, lowest byte first: 257 becomes 1, 1, 0, 0. The four bytes must
// already exist, since the vector is not grown.
void Set32(std::vector<uint8_t>* f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*f)[at + i] = (uint8_t)(v >> (8 * i));
}

TEST_F(D3DXTexture, DamagedFilesAreRefused) {
  std::vector<uint8_t> pixels = Pattern(16, 16);
  std::vector<uint8_t> tga, bmp, png, jpeg, palettedBmp, rleTga;
  d3dximg::EncodeTGA(pixels.data(), 16, 16, &tga);
  d3dximg::EncodeBMP(pixels.data(), 16, 16, &bmp);
  d3dximg::EncodePNG(pixels.data(), 16, 16, &png);
  d3dximg::EncodeJPEG(pixels.data(), 16, 16, 90, &jpeg);
  // An 8-bit BMP with a 2-entry palette, and an RLE TGA of one 16-pixel run per row.
  palettedBmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0};
  // The 14-byte file header, the 40-byte info header and two 4-byte palette entries end at 62, the
  // data offset written at byte 10.
  palettedBmp.resize(62, 0);
  // Offset 46 holds the number of palette entries used.
  Set32(&palettedBmp, 46, 2);
  palettedBmp[54] = 255;  // palette entry 0 blue
  // Two rows of four one-byte indices; a width of 4 needs no row padding.
  palettedBmp.insert(palettedBmp.end(), {0, 1, 0, 1, 1, 0, 1, 0});
  // An 18-byte header: type 10 is run-length coded true colour, followed by a size of 16 x 2, 32
  // bits per pixel and 8 alpha bits.
  rleTga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 2, 0, 32, 8};
  // In 0x8F the high bit marks a run and the low seven bits hold its length less one, 15 for 16
  // pixels. One BGRA value follows, so each row takes 5 bytes.
  for (int r = 0; r < 2; ++r) rleTga.insert(rleTga.end(), {0x8F, 1, 2, 3, 4});
  struct Sample {
    const char* name;
    std::vector<uint8_t> file;
    size_t headerBytes;  // truncation at every byte below this, and at points in the data
  } samples[] = {{"dds", Dds(D3DFMT_DXT1, 16, 16, 5), 128},    {"dds cube", Dds(D3DFMT_DXT5, 8, 8, 4, 6), 128},
                 {"dds argb", Dds(D3DFMT_A8R8G8B8, 8, 4, 1), 128}, {"tga", tga, 18},
                 {"tga rle", rleTga, 18},                          {"bmp", bmp, 70},
                 {"bmp paletted", palettedBmp, 62},                {"png", png, 33},
                 {"jpeg", jpeg, 20}};
  // True only when the loader reports invalid data and also leaves the texture pointer null. A
  // texture made against expectation is released, so a failing case does not leak.
  auto refused = [&](const std::vector<uint8_t>& f) {
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(dev.device, f.data(), (UINT)f.size(), 0, 0, 0, 0,
                                                     D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                     nullptr, nullptr, &t);
    if (t) t->Release();
    return hr == D3DXERR_INVALIDDATA && !t;
  };
  for (const Sample& s : samples) {
    // The undamaged sample has to decode first, otherwise the refusals below would prove nothing
    // about the cut.
    Image whole;
    ASSERT_EQ(d3dximg::Decode(s.file.data(), s.file.size(), &whole), D3D_OK) << s.name;
    // Starts with an empty file and steps one byte at a time through the header, then by a seventh
    // of the size. The 28-byte RLE TGA is cut at 0 to 18, then at 22 and 26.
    for (size_t cut = 0; cut < s.file.size(); cut += cut < s.headerBytes ? 1 : std::max<size_t>(1, s.file.size() / 7))
      EXPECT_TRUE(refused(std::vector<uint8_t>(s.file.begin(), s.file.begin() + cut))) << s.name << " cut at " << cut;
    // A PNG's pixels are whole before its end chunk, so only the others must
    // miss their last byte.
    if (std::string(s.name) != "png") {
      EXPECT_TRUE(refused(std::vector<uint8_t>(s.file.begin(), s.file.end() - 1))) << s.name << " one byte short";
    }
  }
  // Fields that claim more than the file holds, and wrong magic.
  std::vector<uint8_t> dds = Dds(D3DFMT_DXT1, 16, 16, 1);
  // Overwrites the lowest bytes of value at offset at in a copy of base. The unknown fourcc, for
  // example, is DXT1 with its second byte raised by one, and the PNG width patch hits the high
  // byte of a big-endian field.
  struct Patch {
    const char* name;
    std::vector<uint8_t> base;
    size_t at;
    uint32_t value;
    int bytes;
  } patches[] = {
      {"dds mip count past the data", dds, 28, 5, 4},     {"dds mip count past the chain", Dds(D3DFMT_DXT1, 16, 16, 5), 28, 6, 4},
      {"dds width past the data", dds, 16, 32, 4},        {"dds huge height", dds, 12, 0x40000000, 4},
      {"dds zero width", dds, 16, 0, 4},                  {"dds header size", dds, 4, 100, 4},
      {"dds magic", dds, 0, 0x21534444, 4},               {"dds unknown fourcc", dds, 84, 0x31545844 + 0x100, 4},
      {"dds volume depth past the data", dds, 112, 0x200000, 4},
      {"tga width past the data", tga, 12, 17, 2},        {"tga type", tga, 2, 1, 1},
      {"tga id length past the data", tga, 0, 255, 1},    {"tga bits", tga, 16, 7, 1},
      {"tga rle run past the image", rleTga, 18, 0xFF, 1},
      {"bmp data offset past the end", bmp, 10, 0x7FFFFFF0, 4}, {"bmp height past the data", bmp, 22, 17, 4},
      {"bmp info size", bmp, 14, 200, 4},                 {"bmp magic", bmp, 0, 'X', 1},
      {"bmp palette past 256", palettedBmp, 46, 257, 4},   {"bmp huge width", bmp, 18, 0x7FFFFFFF, 4},
      {"png width", png, 16, 0x7F, 1},                    {"png magic", png, 1, 'Q', 1},
      {"jpeg marker", jpeg, 3, 0x00, 1},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> f = p.base;
    for (int i = 0; i < p.bytes; ++i) f[p.at + i] = (uint8_t)(p.value >> (8 * i));
    // The flags start at offset 8, so byte 10 holds bits 16 to 23 and 0x02 there is the mip count
    // bit, 0x20000. It is set so that the patched count is one the header declares as present.
    if (std::string(p.name).find("mip count") != std::string::npos) f[10] |= 0x02;  // the count's flag
    if (std::string(p.name) == "dds volume depth past the data") {
      Set32(&f, 24, 4);  // four slices, the flag that says so
      f[10] |= 0x80;
    }
    EXPECT_TRUE(refused(f)) << p.name;
  }
}

TEST_F(D3DXTexture, LevelOfDetailPartialLocksAndConversions) {
  IDirect3DTexture9* managed = nullptr;
  IDirect3DTexture9* dynamic = nullptr;
  // The default level count gives the whole chain, 16 down to 1, which the level-of-detail checks
  // rely on.
  ASSERT_EQ(D3DXCreateTexture(dev.device, 16, 16, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  ASSERT_EQ(D3DXCreateTexture(dev.device, 16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &dynamic), D3D_OK);
  EXPECT_EQ(managed->GetLevelCount(), 5u);
  // SetLOD returns the previous value: 0 here, then 2 from the next call, whose 9 is clamped to 4.
  EXPECT_EQ(managed->SetLOD(2), 0u);
  EXPECT_EQ(managed->SetLOD(9), 2u);
  EXPECT_EQ(managed->GetLOD(), 4u);  // the smallest level
  EXPECT_EQ(dynamic->SetLOD(1), 0u);
  EXPECT_EQ(dynamic->GetLOD(), 0u);  // only managed textures take one
  // A partial lock hands out the rectangle's first pixel with the level's pitch.
  D3DLOCKED_RECT whole, part;
  ASSERT_EQ(managed->LockRect(0, &whole, nullptr, 0), D3D_OK);
  managed->UnlockRect(0);
  RECT r{3, 2, 7, 5};
  ASSERT_EQ(managed->LockRect(0, &part, &r, 0), D3D_OK);
  // Two rows of 64 bytes plus three 4-byte pixels put the pointer 140 bytes in. Only the addresses
  // are compared after the first unlock, so the level's memory must stay in place between locks.
  EXPECT_EQ((uint8_t*)part.pBits, (uint8_t*)whole.pBits + 2 * whole.Pitch + 3 * 4);
  EXPECT_EQ(part.Pitch, 64);
  ((uint32_t*)part.pBits)[0] = 0xFFFF8000;
  managed->UnlockRect(0);
  // 32-bit colour into R5G6B5, one texel, through a surface copy.
  IDirect3DSurface9* from = nullptr;
  IDirect3DSurface9* to = nullptr;
  managed->GetSurfaceLevel(0, &from);
  dynamic->GetSurfaceLevel(0, &to);
  // Covers just the pixel at column 3, row 2, the one written through the partial lock; right and
  // bottom are exclusive.
  RECT one{3, 2, 4, 3};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, &one, from, nullptr, &one, D3DX_FILTER_NONE, 0), D3D_OK);
  D3DLOCKED_RECT lr;
  to->LockRect(&lr, &one, D3DLOCK_READONLY);
  // Red 255 becomes 31 << 11 = 0xF800 and green 128 becomes 32 << 5 = 0x0400, which add up to
  // 0xFC00.
  EXPECT_EQ(*(uint16_t*)lr.pBits, 0xFC00);  // red 31, green 32 of 63, blue 0
  to->UnlockRect();
  // The right edge of 17 is one past the 16-pixel surface, and the copy must be refused.
  RECT outside{0, 0, 17, 1};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, &outside, from, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  from->Release();
  to->Release();
  managed->Release();
  dynamic->Release();
}

}  // namespace
