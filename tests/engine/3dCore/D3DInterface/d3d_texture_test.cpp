// Textures, cube maps, animated textures, bitmaps for DXT, screen bitmaps,
// lines and noise on the null backend, with files written by the codecs.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/3dCore/D3DInterface/BitBitmap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DBitmap.h"
#include "engine/3dCore/D3DInterface/D3DLine.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/D3DInterface/Noise.h"
#include "engine/Parser/texparser.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace d3d_texture_test {

using namespace d3dtest;

// Builds small image files in memory, writes them to a temporary folder, loads them through the
// engine on a recording device without real output, and checks sizes, formats, reference counts,
// logged messages and recorded draw calls. Flat-coloured pixels go through the codecs to become
// files, and the fixture installs a default texture and cube whose sizes let a test recognise a
// fallback. Error and warning lists are shared and accumulate, so tests clear them before
// counting. Some tests need no files at all and check frame arithmetic, line batches, noise tables
// and memory copies directly.
std::vector<uint8_t> Pixels(uint32_t w, uint32_t h, uint32_t argb) {
  std::vector<uint8_t> p((size_t)w * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) memcpy(&p[i], &argb, 4);
  return p;
}

// A DDS with every level of a flat colour; faces 6 make a cube whose faces
// hold their index in blue.
std::vector<uint8_t> Dds(D3DFORMAT f, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces = 1) {
  d3dximg::Image img;
  img.format = f;
  img.width = w;
  img.height = h;
  img.levels = levels;
  img.faces = faces;
  img.type = faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  // Image data is one flat list, face by face, with the levels of a face from large to small.
  // Swapping the two loops would hand a cube's levels to the wrong faces.
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t l = 0; l < levels; ++l) {
      uint32_t lw = d3dximg::MipSize(w, l), lh = d3dximg::MipSize(h, l);
      // Red is 0x20 and green 0x40 throughout; blue is 10 for a plain texture and 10 to 15 for the
      // faces of a cube.
      std::vector<uint8_t> bgra = Pixels(lw, lh, 0xFF204000u | (10 + face)), bytes;
      d3dximg::LevelFromBGRA(f, bgra.data(), lw, lh, false, &bytes);
      img.data.push_back(bytes);
    }
  std::vector<uint8_t> out;
  d3dximg::WriteDDS(img, &out);
  return out;
}

class D3DTextures : public EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    D3DStateManager::Create();
    EngineSettings::Create();
    EngineSettings::SetDataPath(ztest::TempDir().c_str());
    // The default texture is 64 pixels wide with a full chain of 7 levels (64 down to 1), the
    // default cube 4 pixels wide. Tests tell a fallback by these widths, so a test file that is
    // expected to fail should have another size.
    ztest::WriteFile("textures/system/defaulttexture.dds", Dds(D3DFMT_DXT1, 64, 64, 7));
    ztest::WriteFile("textures/system/defaultcube.dds", Dds(D3DFMT_X8R8G8B8, 4, 4, 1, 6));
    // These two levels are globals that outlive a test, so they are set to 0 before and after each
    // one; a value left behind would shrink the textures of the next test.
    g_FirstLoadableMipLevel = g_FirstLoadableMipLevelTerrain = 0;
    // Cleared last, so that messages from the setup itself do not count in a test.
    Errors().clear();
    Warnings().clear();
  }
  void TearDown() override {
    g_FirstLoadableMipLevel = g_FirstLoadableMipLevelTerrain = 0;
    D3DStateManager::Destroy();
    EngineDeviceTest::TearDown();
    EngineSettings::Destroy();
  }
  static std::string Path(const std::string& rel) { return ztest::TempDir() + "/" + rel; }
  static std::string Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    return ztest::WriteFile(rel, bytes);
  }
};

TEST_F(D3DTextures, ReducibleLoadsStartAtTheFirstLoadableMipLevel) {
  // The first case shifts 256 x 128 right by 2 to get 64 x 32; its 5 levels are fewer than the 7
  // of a full chain, so the count is not simply 9 - 2. In the second, 4 >> 2 is 1, which still
  // fits. In the third, 2 >> 2 would be a height of 0, so the file keeps its full size. The last
  // has one level in the file but gets the full chain of 5, from 16 down to 1.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t skip;
    D3DFORMAT requested;
    int32_t width, height;
    DWORD levels;
  } cases[] = {
      {"wide.dds", Dds(D3DFMT_DXT1, 256, 128, 9), 2, D3DFMT_UNKNOWN, 64, 32, 5},
      {"tiny.dds", Dds(D3DFMT_DXT1, 4, 4, 3), 2, D3DFMT_UNKNOWN, 1, 1, 1},
      {"flat.dds", Dds(D3DFMT_DXT1, 8, 2, 4), 2, D3DFMT_UNKNOWN, 8, 2, 1},
      {"plain.dds", Dds(D3DFMT_A8R8G8B8, 16, 16, 1), 1, D3DFMT_R5G6B5, 16, 16, 5},  // not a reducible format
  };
  for (const Case& c : cases) {
    std::string path = Write(std::string("skip/") + c.name, c.file);
    g_FirstLoadableMipLevel = c.skip;
    D3DTexture* t = D3DInterface::LoadTexture(path.c_str(), 1, 0, c.requested, 0, 1, 0);
    ASSERT_NE(t->GetD3DTexture(), nullptr) << c.name;
    EXPECT_EQ(t->width, c.width) << c.name;
    EXPECT_EQ(t->height, c.height) << c.name;
    EXPECT_EQ(t->surfaceWidth, c.width) << c.name;
    EXPECT_EQ(t->GetD3DTexture()->GetLevelCount(), c.levels) << c.name;
    t->Release();
  }
  EXPECT_TRUE(Contains(Warnings(), "New texture resolution [64][32][D3DFMT_DXT1][5]"));
  // The terrain level applies to terrain textures only; a missing file is the
  // default texture at full size.
  g_FirstLoadableMipLevel = 0;
  g_FirstLoadableMipLevelTerrain = 2;
  D3DTexture* terrain = D3DInterface::LoadTexture(Path("skip/wide.dds").c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 1, 1);
  EXPECT_EQ(terrain->width, 64);
  // The terrain texture from the same path is still held here, so the widths 64 and 256 also show
  // that the two loads do not share one texture.
  D3DTexture* general = D3DInterface::LoadTexture(Path("skip/wide.dds").c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 1, 0);
  EXPECT_EQ(general->width, 256);
  D3DTexture* missing = D3DInterface::LoadTexture(Path("skip/none.dds").c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 1, 1);
  // Applying the terrain level to the default texture would give 64 >> 2 = 16 instead.
  EXPECT_EQ(missing->width, 64);
  EXPECT_EQ(missing->GetD3DTexture()->GetLevelCount(), 7u);
  EXPECT_TRUE(Contains(Errors(), "Cannot open texture file [" + Path("skip/none.dds") + "] !"));
}

TEST_F(D3DTextures, TwoLoadsOfOnePathInAnyCaseOrSeparatorShareOneTexture) {
  Write("Textures/Rock.dds", Dds(D3DFMT_DXT5, 8, 8, 4));
  // Differs from the first path in letter case, in the kind of separator and in one doubled
  // separator.
  std::string other = ztest::TempDir() + "\\TEXTURES\\\\rock.DDS";
  D3DTexture* a = D3DInterface::LoadTexture(Path("Textures/Rock.dds").c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  D3DTexture* b = D3DInterface::LoadTexture(other.c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->referenceCount, 2);
  EXPECT_EQ(a->GetFormat(), D3DFMT_DXT5);
  EXPECT_EQ(a->GetD3DTexture()->GetLevelCount(), 4u);
  EXPECT_TRUE(Errors().empty());
  // Each load holds one reference, so the texture leaves the list only with the second release.
  a->Release();
  b->Release();
  EXPECT_TRUE(D3DInterface::GetTextureList().empty());
}

TEST_F(D3DTextures, ReloadReadsTheFilesAgainInPlace) {
  std::string path = Write("re/wall.dds", Dds(D3DFMT_DXT1, 16, 16, 5));
  std::string sky = Write("re/sky.dds", Dds(D3DFMT_DXT1, 8, 8, 1, 6));
  D3DTexture* t = D3DInterface::LoadTexture(path.c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  D3DCubemap* c = D3DInterface::LoadCubemap(sky.c_str(), 0, 0, D3DFMT_UNKNOWN, 0);
  // Set before the reload so that the later check for 0 shows the reload resets the level of
  // detail.
  t->SetLOD(2);
  EXPECT_EQ(t->lod, 2);
  EXPECT_EQ(t->GetD3DTexture()->GetLOD(), 2u);
  // Format, size and level count all change, so the checks after the reload cannot pass on old
  // data. 32 x 8 has 6 levels: 32, 16, 8, 4, 2, 1.
  Write("re/wall.dds", Dds(D3DFMT_DXT5, 32, 8, 6));
  Write("re/sky.dds", {'b', 'a', 'd'});
  D3DInterface::ReloadTextures();
  // The object keeps its address, so pointers held elsewhere stay valid and see the new content.
  EXPECT_EQ(D3DInterface::GetTextureList().front(), t);
  EXPECT_EQ(t->width, 32);
  EXPECT_EQ(t->GetFormat(), D3DFMT_DXT5);
  EXPECT_EQ(t->lod, 0);
  // A cube map that no longer loads is reported and left without a texture.
  EXPECT_EQ(c->GetD3DCubemap(), nullptr);
  EXPECT_TRUE(Contains(Errors(), "Failed to load [" + sky + "]"));
  t->Release();
  D3DInterface::ReleaseCubemap(c);
}

TEST_F(D3DTextures, DamagedFilesLoadTheDefaultTexture) {
  std::vector<uint8_t> px = Pixels(16, 16, 0x80FF0000), tga, bmp, png, jpeg;
  d3dximg::EncodeTGA(px.data(), 16, 16, &tga);
  d3dximg::EncodeBMP(px.data(), 16, 16, &bmp);
  d3dximg::EncodePNG(px.data(), 16, 16, &png);
  d3dximg::EncodeJPEG(px.data(), 16, 16, 90, &jpeg);
  std::vector<uint8_t> dds = Dds(D3DFMT_DXT1, 32, 32, 6);
  // The DDS is cut after its 128-byte header and 72 bytes of blocks, while level 0 of 32 x 32 DXT1
  // needs 512. The last case is the other way round: all data is there, but the first byte of the
  // signature is wrong.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t compressed;
  } cases[] = {
      {"cut.dds", std::vector<uint8_t>(dds.begin(), dds.begin() + 200), 0},
      {"cut.tga", std::vector<uint8_t>(tga.begin(), tga.begin() + 100), 0},
      {"cut.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 60), 0},
      {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), 0},
      {"cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), 0},
      {"cutc.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), 1},  // compressed on the way in
      {"magic.dds", [&] { auto f = dds; f[0] = 'X'; return f; }(), 0},
  };
  for (const Case& c : cases) {
    std::string path = Write(std::string("bad/") + c.name, c.file);
    // Emptied for each file, so a message found below belongs to this load and not to an earlier
    // one.
    Errors().clear();
    D3DTexture* t = D3DInterface::LoadTexture(path.c_str(), 1, c.compressed, D3DFMT_UNKNOWN, 0, 0, 0);
    ASSERT_NE(t->GetD3DTexture(), nullptr) << c.name;
    EXPECT_EQ(t->width, 64) << c.name;  // the default texture
    EXPECT_TRUE(Contains(Errors(), "Failed to load [" + path + "] -- File is corrupted !")) << c.name;
    EXPECT_TRUE(Contains(Errors(), "Failed to load [" + path + "]")) << c.name;
    t->Release();
  }
}

TEST_F(D3DTextures, PicturesLoadAsTheyAreOrCompressedToDxt) {
  std::vector<uint8_t> px = Pixels(32, 16, 0x80FF8000), png;
  d3dximg::EncodePNG(px.data(), 32, 16, &png);
  std::string path = Write("pic/sign.png", png);
  // The requested format counts without compression, with A8R8G8B8 when it is unknown. With
  // compression DXT3 and DXT5 are kept, while DXT2 and A8R8G8B8 end as DXT1. A full chain for 32 x
  // 16 has 6 levels, 32 down to 1.
  struct Case {
    int32_t compressed, mipmapped;
    D3DFORMAT requested, loaded;
    DWORD levels;
  } cases[] = {{0, 0, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, 1},  {0, 1, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 6},
               {1, 1, D3DFMT_DXT5, D3DFMT_DXT5, 6},         {1, 0, D3DFMT_DXT3, D3DFMT_DXT3, 1},
               {1, 1, D3DFMT_DXT2, D3DFMT_DXT1, 6},         {1, 1, D3DFMT_A8R8G8B8, D3DFMT_DXT1, 6}};
  for (const Case& c : cases) {
    D3DTexture* t = D3DInterface::LoadTexture(path.c_str(), c.mipmapped, c.compressed, c.requested, 1, 0, 0);
    ASSERT_NE(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetFormat(), c.loaded) << GetFormatName(c.requested);
    EXPECT_EQ(t->GetD3DTexture()->GetLevelCount(), c.levels) << GetFormatName(c.requested);
    EXPECT_EQ(t->width, 32);
    t->Release();
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(D3DTextures, LargeDxt5ImagesAreWrittenWhole) {
  // A 2048 x 2048 picture's DXT5 blocks alone take 4 MiB: the output is sized
  // from the image, so nothing is cut off.
  std::vector<uint32_t> px((size_t)2048 * 2048, 0xFF336699u);
  BitBitmap big(2048, 2048, px.data(), 2048 * 4);
  DXTBuffer dds = big.CompressToDXT(0, D3DFMT_DXT5);
  // DXT5 takes 16 bytes for each 4 x 4 block, one byte per pixel, so the file is 128 header bytes
  // plus 4194304 with no further mip levels.
  EXPECT_EQ(dds.size, 128u + 2048u * 2048u);
  EXPECT_FALSE(Contains(Errors(), "DXT buffer overload !"));
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data, dds.size, &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_DXT5);
  // Freeing also sets the pointer to null, so the buffer does not keep a dangling address.
  FreeDXTBuffer(&dds);
  EXPECT_EQ(dds.data, nullptr);

  // Mip levels of a loaded bitmap, pasting and the TGA image.
  std::vector<uint8_t> tga;
  // Reads just the first 64 x 64 pixels of the large array, which works because every pixel has
  // the same colour.
  d3dximg::EncodeTGA((const uint8_t*)px.data(), 64, 64, &tga);
  BitBitmap loaded(Write("bit/tile.tga", tga).c_str(), 1);
  ASSERT_NE(loaded.texture, nullptr);
  BitBitmap* level = loaded.GetMipLevel(20);  // no such level: level 0
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->width, 64);
  EXPECT_EQ(level->pixels[0], 0xFF336699u);
  BitBitmap* level2 = loaded.GetMipLevel(2);
  EXPECT_EQ(level2->width, 16);
  Errors().clear();
  // The pasted image is 16 wide and the target 64. Starting at -1 leaves it on the left and 50 +
  // 16 = 66 on the right, so each is an error; 48 + 16 = 64 fits exactly and adds none.
  level->Blit(-1, 0, level2);
  level->Blit(50, 0, level2);
  EXPECT_EQ(Errors().size(), 2u);
  level->Blit(48, 0, level2);
  EXPECT_EQ(Errors().size(), 2u);
  DXTBuffer image = level2->SaveToTGAMemory();
  // 16 x 16 pixels of 4 bytes plus the 18-byte TGA header make 1042. The last header byte, at
  // index 17, holds 8 for the number of alpha bits, with the bits for the origin clear.
  EXPECT_EQ(image.size, 16u * 16u * 4u + 18u);
  EXPECT_EQ(image.data[17], 0x08);
  FreeDXTBuffer(&image);
  // GetMipLevel hands out a new bitmap that the caller must delete, even when it falls back to
  // level 0.
  delete level;
  delete level2;
}

TEST_F(D3DTextures, AtlasHoldsTheTilesMipLevelsBesideTheBase) {
  // A 64 x 64 base and 16 tiles of 16 x 16: level k of the tiles fills a
  // (64 >> k)-wide image at x = 64, 96, 112, 120, each tile in its grid cell.
  std::vector<uint32_t> base(64 * 64, 0xFF000000u);
  BitBitmap atlasBase(64, 64, base.data(), 64 * 4);
  BitBitmap* tiles[16];
  for (int t = 0; t < 16; ++t) {
    // Red rises by 16 per tile and blue falls by 16, so red alone names the tile: tile 4 has 64,
    // tile 15 has 240.
    std::vector<uint8_t> tga, px = Pixels(16, 16, 0xFF000000u | (uint32_t)(t * 16) << 16 | (uint32_t)(255 - t * 16));
    d3dximg::EncodeTGA(px.data(), 16, 16, &tga);
    tiles[t] = new BitBitmap(Write("atlas/t" + std::to_string(t) + ".tga", tga).c_str(), 1);
  }
  DXTBuffer dds = atlasBase.BuildAtlasDXT(tiles);
  d3dximg::Image img;
  ASSERT_EQ(d3dximg::Decode(dds.data, dds.size, &img), D3D_OK);
  EXPECT_EQ(img.format, D3DFMT_DXT1);
  ASSERT_EQ(img.width, 128u);
  ASSERT_EQ(img.height, 64u);
  std::vector<uint8_t> bgra;
  d3dximg::LevelToBGRA(D3DFMT_DXT1, img.data[0].data(), 128, 64, &bgra);
  // Pixels are in the order blue, green, red, alpha, so red is at offset 2. The tolerance of 8 in
  // the checks below matches about one step of DXT1's 5-bit red.
  auto red = [&](int x, int y) { return (int)bgra[((size_t)y * 128 + x) * 4 + 2]; };
  EXPECT_EQ(red(10, 10), 0);           // the base
  EXPECT_NEAR(red(64 + 9, 1), 16, 8);  // level 1: tile 1 in column 1 (8 pixels wide)
  EXPECT_NEAR(red(64 + 1, 9), 64, 8);  // tile 4 in row 1
  // Tiles are 4 pixels wide at level 2, so 13 / 4 = 3 gives column 3 and row 3, which is tile 3 *
  // 4 + 3 = 15.
  EXPECT_NEAR(red(96 + 13, 13), 15 * 16, 8);  // level 2: tile 15, 4 pixels wide
  EXPECT_NEAR(red(120, 0), 0, 8);      // level 4: tile 0, one pixel
  FreeDXTBuffer(&dds);
  // The atlas base does not take over the tiles; they are still the caller's to delete.
  for (BitBitmap* t : tiles) delete t;
  EXPECT_TRUE(Errors().empty());
}

TEST_F(D3DTextures, AnimationFramesFollowTheTimeAcrossTheWrap) {
  // The step is time / frameTime, wrapped by the count: 250 / 100 = 2, and 300 / 100 = 3 wraps to
  // 0. Ping-pong with 3 frames runs 0 1 2 2 1 0, so step 3 gives 2, step 4 gives 1 and step 6
  // starts again at 0. A frame time of 0 gives frame 0 rather than a division by zero, and no
  // frames give -1.
  struct Case {
    uint32_t time;
    int32_t frameTime, pingPong, count, frame;
  } cases[] = {
      {250, 100, 0, 3, 2}, {300, 100, 0, 3, 0}, {299, 100, 0, 3, 2},   // wrap back to the first
      {300, 100, 1, 3, 2}, {400, 100, 1, 3, 1}, {600, 100, 1, 3, 0},   // ping-pong shows each end twice
      {0, 200, 1, 2, 0},   {200, 200, 1, 2, 1}, {400, 200, 1, 2, 1}, {600, 200, 1, 2, 0}, {800, 200, 1, 2, 0},
      {4294967295u, 100, 0, 3, 1},  // the largest time: 42949672 mod 3
      {1234, 0, 0, 3, 0}, {1234, 100, 0, 1, 0}, {1234, 100, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnimationFrameIndex(c.time, c.frameTime, c.pingPong, c.count), c.frame)
        << c.time << " ms, " << c.frameTime << " ms frames, ping-pong " << c.pingPong;
  // A negative index wraps by its magnitude, not by counting back from the end: -4 becomes 4 mod 3
  // = 1, where counting back would give 2. The magnitude of INT32_MIN, 2147483648, does not fit in
  // int32_t, and its remainder is 2.
  EXPECT_EQ(AnimationWrapIndex(-4, 3), 1);
  EXPECT_EQ(AnimationWrapIndex(7, 3), 1);
  EXPECT_EQ(AnimationWrapIndex(INT32_MIN, 3), 2);

  // A script with frame keys 0, 1 and 3 has two frames, beside the script.
  for (const char* frame : {"anim/w0.dds", "anim/w1.dds", "anim/w3.dds"}) Write(frame, Dds(D3DFMT_DXT1, 8, 8, 1));
  std::string script = Path("anim/water.mxani");
  TexParser* writer = TexParser::OpenWriteText(script.c_str());
  int32_t frequency = 100, sine = 0;
  writer->PutInt("Frequency", &frequency);
  writer->PutBool("SineAnim", &sine);
  writer->PutString("Frame_0", "w0.dds");
  writer->PutString("Frame_1", "w1.dds");
  // Key 2 is missing, and reading stops at the first gap, so this frame is left out although its
  // file exists.
  writer->PutString("Frame_3", "w3.dds");
  delete writer;
  D3DAnimatedTexture water(script.c_str(), 0, 0, D3DFMT_UNKNOWN, 0, 0);
  ASSERT_EQ(water.GetFrameCount(), 2);
  EXPECT_EQ(water.frameTime, 100);
  EXPECT_EQ(std::string(water.GetFrame(1)->GetName()), Path("anim/w1.dds"));
  // 300 / 100 is step 3, and 3 mod 2 gives frame 1. Ping-pong over two frames would give frame 0
  // here.
  D3DInterface::BeginFrame(9);  // 300 ms
  EXPECT_EQ(water.GetCurrentFrame(), water.GetFrame(1));
  D3DInterface::EndScene(0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(D3DTextures, FramelessAnimationsAndCopiesOfUniqueFramesAreSafe) {
  std::string script = Path("anim/empty.mxani");
  TexParser* writer = TexParser::OpenWriteText(script.c_str());
  int32_t frequency = 100;
  writer->PutInt("Frequency", &frequency);
  delete writer;
  {
    D3DAnimatedTexture empty(script.c_str(), 0, 0, D3DFMT_UNKNOWN, 0, 0);
    EXPECT_TRUE(Contains(Errors(), "No animation frames in texture script [" + script + "]"));
    EXPECT_EQ(empty.GetFrame(0), nullptr);
    EXPECT_EQ(empty.GetCurrentFrame(), nullptr);
    D3DAnimatedTexture copy(empty);
    EXPECT_EQ(copy.GetFrame(-1), nullptr);
    Errors().clear();
    D3DAnimatedTexture dat("level.dat", 0, 0, D3DFMT_UNKNOWN, 0, 0);
    // Compares the whole list, so any further message would fail the test too. A name ending in
    // .dat is reported once and yields an animation without frames.
    EXPECT_EQ(Errors(), std::vector<std::string>{"<assertion>"});
    EXPECT_EQ(dat.GetFrameCount(), 0);
  }
  // A copy of a unique frame holds its own reference: the frame outlives the
  // first owner and goes with the second, each release finding it listed.
  Errors().clear();
  D3DTexture* made = D3DInterface::CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  // The first animation takes over the reference from CreateTexture instead of adding one; only
  // the copy adds its own, which makes the count 2.
  auto* first = new D3DAnimatedTexture(made, 0);
  auto* second = new D3DAnimatedTexture(*first);
  EXPECT_EQ(Errors(), std::vector<std::string>{"!::TODO::!"});
  EXPECT_EQ(made->referenceCount, 2);
  delete first;
  EXPECT_EQ(D3DInterface::GetTextureList().size(), 1u);
  EXPECT_EQ(second->GetFrame(0), made);
  delete second;
  EXPECT_TRUE(D3DInterface::GetTextureList().empty());
  // Still the one message from before the deletes, so neither of them reported anything.
  EXPECT_EQ(Errors().size(), 1u);  // no release of a texture that was gone
}

TEST_F(D3DTextures, CubemapsLoadTheirFacesInOrderAndFallBack) {
  std::string path = Write("sky/day.dds", Dds(D3DFMT_DXT1, 8, 8, 4, 6));
  D3DCubemap* a = D3DInterface::LoadCubemap(path.c_str(), 1, 1, D3DFMT_DXT1, 0);
  D3DCubemap* b = D3DInterface::LoadCubemap(path.c_str(), 1, 1, D3DFMT_DXT1, 0);
  EXPECT_EQ(a, b);
  ASSERT_NE(a->GetD3DCubemap(), nullptr);
  EXPECT_EQ(a->width, 8);
  EXPECT_EQ(a->GetD3DCubemap()->GetLevelCount(), 4u);
  for (UINT face = 0; face < 6; ++face) {
    // GetCubeMapSurface adds a reference to the surface, so each pass must release it, after
    // unlocking.
    IDirect3DSurface9* s = nullptr;
    a->GetD3DCubemap()->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &s);
    std::vector<uint8_t> bgra;
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // The pixels are converted into a separate vector before UnlockRect, because pBits is valid
    // only while the surface is locked.
    d3dximg::LevelToBGRA(D3DFMT_DXT1, (const uint8_t*)lr.pBits, 8, 8, &bgra);
    s->UnlockRect();
    s->Release();
    EXPECT_NEAR(bgra[0], 10 + face, 4) << "face " << face;  // blue holds the face index
  }
  // A flat picture is no cube map; a missing file reads the default cube.
  std::string flat = Write("sky/flat.dds", Dds(D3DFMT_DXT1, 8, 8, 1));
  D3DCubemap* wrong = D3DInterface::LoadCubemap(flat.c_str(), 0, 0, D3DFMT_UNKNOWN, 0);
  EXPECT_TRUE(Contains(Errors(), "Failed to load [" + flat + "]"));
  // Width 4 is that of the default cube; the rejected file is 8 wide.
  EXPECT_EQ(wrong->width, 4);
  D3DCubemap* missing = D3DInterface::LoadCubemap(Path("sky/none.dds").c_str(), 0, 0, D3DFMT_UNKNOWN, 0);
  EXPECT_TRUE(Contains(Errors(), "Cannot open cubemap file [" + Path("sky/none.dds") + "] !"));
  EXPECT_NE(missing->GetD3DCubemap(), nullptr);
  // A created cube is made again after a device reset, render target or not.
  D3DCubemap* made = D3DInterface::CreateCubemap(16, 0, 0, D3DFMT_A8R8G8B8, 0);
  EXPECT_EQ(made->GetD3DCubemap()->GetPool(), D3DPOOL_MANAGED);
  // The cube is in the managed pool, yet these two calls drop and rebuild it as they would for a
  // render target.
  made->ReleaseDefaultPool();
  EXPECT_EQ(made->GetD3DCubemap(), nullptr);
  made->RestoreDefaultPool();
  EXPECT_NE(made->GetD3DCubemap(), nullptr);
  // An animated cubemap from names takes them from the textures folder.
  Write("textures/sky/n0.dds", Dds(D3DFMT_DXT1, 8, 8, 1, 6));
  // The same file three times: all three frames share one cubemap, which therefore has a reference
  // count of 3.
  const char* names[] = {"sky/n0.dds", "sky/n0.dds", "sky/n0.dds"};
  D3DAnimatedCubemap frames(names, 3, 0, 0, D3DFMT_UNKNOWN, 0);
  EXPECT_EQ(frames.GetFrameCount(), 3);
  EXPECT_EQ(frames.GetFrame(7), frames.GetFrame(1));
  EXPECT_EQ(frames.GetFrame(0)->referenceCount, 3);
  // a and b are the same pointer but stand for two loads, so it has to be released twice.
  for (D3DCubemap* c : {a, b, wrong, missing, made}) D3DInterface::ReleaseCubemap(c);
}

// A target asked to be stored packed is so again after a device reset;
// others are not.
TEST_F(D3DTextures, PackedTargetsKeepTheirStorageThroughAReset) {
  D3DTexture* packed = D3DInterface::CreateTextureWithFallback(8, 8, 0, 0, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 1, 0, 1);
  D3DTexture* plain = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_R5G6B5, 1, 0);
  // Returns 0 when there is no Direct3D texture, so a failed creation or restore shows up as a
  // wrong usage instead of a crash.
  auto usage = [](D3DTexture* t) {
    D3DSURFACE_DESC desc{};
    if (t->GetD3DTexture()) t->GetD3DTexture()->GetLevelDesc(0, &desc);
    return desc.Usage;
  };
  EXPECT_EQ(usage(packed), (DWORD)(D3DUSAGE_RENDERTARGET | D3DUSAGE_PACKEDSTORAGE));
  EXPECT_EQ(usage(plain), (DWORD)D3DUSAGE_RENDERTARGET);
  // Stands in for a device reset: the texture is dropped and made again, and the packed flag must
  // have been remembered in between.
  packed->ReleaseDefaultPool();
  packed->RestoreDefaultPool();
  EXPECT_EQ(usage(packed), (DWORD)(D3DUSAGE_RENDERTARGET | D3DUSAGE_PACKEDSTORAGE));
  D3DInterface::ReleaseTexture(packed);
  D3DInterface::ReleaseTexture(plain);
}

// Must match the vertex layout of the recorded draw byte for byte, 24 bytes each, because the
// vertices are copied out with memcpy. It has no colour; the bitmap's colour is checked through
// the texture factor state.
struct BitmapVertex {
  float x, y, z, rhw, u, v;
};

TEST_F(D3DTextures, ScreenBitmapsDrawOneQuadWithTheirBlendMode) {
  std::string path = Write("ui/icon.dds", Dds(D3DFMT_A8R8G8B8, 64, 64, 1));
  D3DBitmap bitmap(path.c_str(), 0, 0, D3DBitmap::BLEND_ADD, 0x80FFFFFF);
  EXPECT_EQ(bitmap.width, 64);
  struct Mode {
    int32_t mode;
    DWORD source, destination;
  } modes[] = {{1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCCOLOR},
               {2, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
               {3, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};
  for (const Mode& m : modes) {
    bitmap.blendMode = m.mode;
    bitmap.Draw(10, 20, -1, nullptr, 0, 0);
    const D3D9Event* draw = LastDraw();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw->primitiveCount, 2u);
    EXPECT_EQ(draw->state->renderStates[D3DRS_SRCBLEND], m.source) << m.mode;
    EXPECT_EQ(draw->state->renderStates[D3DRS_DESTBLEND], m.destination) << m.mode;
    EXPECT_EQ(draw->state->renderStates[D3DRS_TEXTUREFACTOR], 0x80FFFFFFu);
    BitmapVertex v[6];
    ASSERT_EQ(draw->vertices.size(), sizeof(v));
    memcpy(v, draw->vertices.data(), sizeof(v));
    // The far edge samples half a texel beyond the image: 64.5 / 64 = 1.0078125. The corner at
    // (10, 20) plus 64 gives (74, 84).
    float U = (float)(64.5 / 64);
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[2].x, 74);
    EXPECT_EQ(v[2].y, 84);
    EXPECT_EQ(v[2].u, U);
    EXPECT_EQ(v[4].v, 0);
  }
  // Clipping a 100-pixel-wide bitmap at x = 0 to 50 .. 200.
  D3DBitmap wide(path.c_str(), 100, 64, D3DBitmap::BLEND_BLEND, 0xFFFFFFFF);
  // The bitmap spans x from 0 to 100, so the clip cuts its left half and leaves the right edge at
  // 100. U at the left is 0.5 * 100.5 / 64, about 0.785, while the right edge would be about 1.57
  // and is clamped to 1.
  RECT clip{50, 0, 200, 300};
  wide.Draw(0, 0, 0, &clip, 0, 1);
  BitmapVertex v[6];
  memcpy(v, LastDraw()->vertices.data(), sizeof(v));
  double U = 100.5 / 64;
  EXPECT_EQ(v[0].x, 50);
  EXPECT_EQ(v[2].x, 100);
  EXPECT_FLOAT_EQ(v[0].u, (float)std::min(1.0, 0.5 * U));
  EXPECT_FLOAT_EQ(v[2].u, 1.0f);  // U above 1 is clamped
  size_t draws = Record().events.size();
  // Left equals right, so no area remains and nothing at all may be recorded.
  RECT empty{50, 0, 50, 300};
  wide.Draw(0, 0, 0, &empty, 0, 0);
  EXPECT_EQ(Record().events.size(), draws);
  // An unknown mode is reported and leaves the blend state as it was.
  Errors().clear();
  wide.blendMode = 0;
  wide.Draw(0, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{"<assertion>"});
  struct Name {
    const char* text;
    // Names are matched with their case, so "add" is unknown; it is reported and falls back to 3,
    // plain blending.
    int32_t mode;
  } names[] = {{"Add", 1}, {"Mull", 2}, {"Blend", 3}, {"add", 3}};
  for (const Name& n : names) EXPECT_EQ(D3DBitmap::BlendModeFromName(n.text), n.mode) << n.text;
  EXPECT_TRUE(Contains(Errors(), "Unknown blend mode [add] !"));
}

TEST_F(D3DTextures, LinesDrawStripsAndSegments) {
  c_MATRIX identity;
  identity.SetIdentity();
  D3DLine::SetupStates(identity);
  // Drops what SetupStates recorded, so the list compared below holds only what the lines do.
  D3D9_ClearRecording(D3DInterface::GetDevice());
  D3DLine strip(1);
  for (int i = 0; i < 5; ++i) strip.AddPoint(0.1f * i, 0, 0.5f);
  strip.Draw();
  // Without a strip, points are taken in pairs: 5 points make 2 lines, and the odd one is left
  // over and reported. The strip above turns its 5 points into 4 lines.
  D3DLine segments(0);
  for (int i = 0; i < 5; ++i) segments.AddPoint(0.1f * i, 0.1f, 0.5f);
  segments.Draw();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Wrong vertex count !"});
  c_VECTOR4 four[3] = {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}};
  D3DLine caller(four, 3, 1);
  caller.Draw();
  D3DLine behind(1);  // outside the clip volume: z below 0
  behind.AddPoint(0, 0, -5);
  behind.AddPoint(0.1f, 0, -6);
  behind.Draw();
  std::vector<std::pair<D3DPRIMITIVETYPE, UINT>> draws;
  for (const D3D9Event& e : Record().events)
    if (e.kind == D3D9_EVENT_DRAW) draws.emplace_back(e.primitiveType, e.primitiveCount);
  std::vector<std::pair<D3DPRIMITIVETYPE, UINT>> expected = {
      {D3DPT_LINESTRIP, 4}, {D3DPT_LINELIST, 2}, {D3DPT_LINELIST, 1}, {D3DPT_LINELIST, 1}};
  EXPECT_EQ(draws, expected);
  EXPECT_EQ(strip.GetOwnPointCount(), 5);
  // -1 marks points that belong to the caller, as distinct from an own list that is empty.
  EXPECT_EQ(caller.GetOwnPointCount(), -1);
  caller.AddPoint(0, 0, 0);  // caller-owned points are not the line's to change
  // Valid indices are 0 to 4, so 5 is one past the end. With the odd vertex count and the refused
  // AddPoint this makes three errors.
  strip.RemovePoint(5);
  EXPECT_EQ(Errors().size(), 3u);
  strip.RemovePoint(0);
  // Removing the first point moves the others down, so the former second point is now at index 0.
  EXPECT_EQ(strip.GetPoint(0).x, 0.1f);
}

TEST_F(D3DTextures, NoiseTablesFollowTheFixedSeed) {
  const NoiseTables& t = GetNoiseTables();
  // The flag reads 0 although the tables are already filled, so 0 does not mean that they still
  // have to be built.
  EXPECT_EQ(t.initialised, 0);
  const int32_t head[8] = {98, 189, 225, 233, 172, 65, 208, 154};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.permutation[i], head[i]) << i;
  const float g0[3] = {0.833982f, -0.367611f, -0.411504f}, g255[3] = {0.176876f, -0.687205f, -0.704602f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(t.gradients[0][c], g0[c], 1e-5);
    EXPECT_NEAR(t.gradients[255][c], g255[c], 1e-5);
    // Entries repeat after 256, so an index that runs past 255 finds the same value without being
    // wrapped first.
    EXPECT_EQ(t.gradients[256 + 1][c], t.gradients[1][c]);
  }
  EXPECT_EQ(t.permutation[513], t.permutation[257]);
  EXPECT_EQ(Noise3(3, -7, 12), 0.0f);  // lattice points
  // The noise repeats every 256 units, in step with the tables. At whole coordinates, as above, it
  // is 0.
  EXPECT_EQ(Noise3(1.25f + 256, 2.5f, -3.75f), Noise3(1.25f, 2.5f, -3.75f));
  EXPECT_NE(Noise3(1.25f, 2.5f, -3.75f), 0.0f);
  // With no octaves the sum is empty and the result 0. The short form below equals 5 octaves with
  // 1.7 and 2.
  EXPECT_EQ(NoiseFractalN(0, 1, 2, 3, 1.7f, 2), 0.0f);
  EXPECT_FLOAT_EQ(NoiseFractal(0.3f, 0.6f, 0.9f), NoiseFractalN(5, 0.3f, 0.6f, 0.9f, 1.7f, 2));
  EXPECT_EQ(WaveSpectrum(0.0000775f, 0, 0, 10, 1, 0, 0), 0.0f);
  // With the last argument 1, changing the fifth and sixth from 1, 0 to 0, 1 leaves the result
  // unchanged.
  EXPECT_EQ(WaveSpectrum(0.0000775f, 0.3f, 0.1f, 10, 1, 0, 1), WaveSpectrum(0.0000775f, 0.3f, 0.1f, 10, 0, 1, 1));
  EXPECT_GT(WaveSpectrum(0.0000775f, 0.3f, 0.1f, 10, 1, 0, 0), 0.0f);

  // The 16-byte alignment makes the splits below predictable: target + 4 needs 12 bytes to reach
  // the next boundary. That leaves 88 of 100 bytes, which are two blocks of 32 and a tail of 24. A
  // copy of 31 bytes is shorter than one block and is all tail.
  alignas(16) uint8_t source[128], target[144];
  for (int i = 0; i < 128; ++i) source[i] = (uint8_t)i;
  StreamCopy(target, source, 31);
  EXPECT_EQ(LastStreamCopySplit().tail, 31u);
  EXPECT_EQ(LastStreamCopySplit().blocks, 0u);
  StreamCopy(target + 4, source, 100);
  // Describes the latest copy only, so it has to be read before the next StreamCopy.
  StreamCopySplit split = LastStreamCopySplit();
  EXPECT_EQ(split.head, 12u);
  EXPECT_EQ(split.blocks, 2u);
  EXPECT_EQ(split.tail, 24u);
  EXPECT_EQ(memcmp(target + 4, source, 100), 0);
  uint8_t rect[4 * 40] = {};
  // Three rows of 32 bytes go to rows 40 bytes apart: row 2 starts at 80 in the target and 64 in
  // the source. Byte 39 lies in the gap after row 0 and must stay 0.
  StreamCopyRect(rect, source, 3, 32, 40, 32);
  EXPECT_EQ(memcmp(rect + 80, source + 64, 32), 0);
  EXPECT_EQ(rect[39], 0);
}

}  // namespace d3d_texture_test
