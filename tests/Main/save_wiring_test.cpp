// The running program's save picture (back buffer read back, resampled and
// written as a JPEG through the device) and its sound blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Main/save_wiring.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/saves/save_blocks.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace save_wiring_test {

// Two checks of saving: a two-coloured back buffer is read back, resampled and written as a JPEG,
// then decoded to see that colours and layout survive; and the save blocks are written to memory
// and read back twice, with and without their handlers. The picture check needs the null device
// from the fixture, while the block check runs without a device.
class SaveWiringTest : public d3dtest::EngineDeviceTest {};

// Compares one colour channel; the casts to int come first because an unsigned difference would
// wrap when a is below b.
int Near(uint32_t a, uint32_t b) { return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= 12; }

TEST_F(SaveWiringTest, TheBackBufferBecomesA512JpegWithTheScreenTopLeft) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL, 64, 48), 1);
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  ASSERT_NE(d, nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040A0u, 1.0f, 0);
  // The rectangle covers columns 32 to 63, so the second clear leaves the left half in the first
  // colour.
  const D3DRECT right{32, 0, 64, 48};
  d->Clear(1, &right, D3DCLEAR_TARGET, 0xFFE0C020u, 1.0f, 0);
  std::vector<uint32_t> screen;
  int32_t w = 0, h = 0;
  ASSERT_EQ(ReadBackBufferPixels(d, &screen, &w, &h), 1);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  // Indexes 5 and 40 both lie in row 0, one in each half; the mask drops the top byte, so alpha is
  // not compared.
  EXPECT_EQ(screen[5] & 0xFFFFFFu, 0x2040A0u);
  EXPECT_EQ(screen[40] & 0xFFFFFFu, 0xE0C020u);

  int32_t pw = 0, ph = 0;
  SavePictureSize(w, h, &pw, &ph);
  std::vector<uint32_t> picture;
  ResampleSavePicture(screen.data(), w, h, pw, ph, &picture);
  const std::string path = ztest::TempDir() + "/picture.jpg";
  ASSERT_EQ(WritePictureJpeg(d, path.c_str(), picture.data()), 1);
  const std::vector<uint8_t> jpeg = ztest::ReadFile(path);
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodeJPEG(jpeg.data(), jpeg.size(), &image), S_OK);
  ASSERT_EQ(image.width, 512u);
  ASSERT_EQ(image.height, 512u);
  const std::vector<uint8_t>& bgra = image.Level(0, 0);
  ASSERT_EQ(bgra.size(), 512u * 512u * 4u);
  // Channels run blue, green, red: 0x2040A0 is expected as 0xA0, 0x40, 0x20.
  auto at = [&](int x, int y, int channel) { return static_cast<uint32_t>(bgra[(y * 512 + x) * 4 + channel]); };
  // Left half blue-ish, right half yellow-ish, below row 384 black (JPEG within a tolerance).
  EXPECT_TRUE(Near(at(40, 100, 0), 0xA0) && Near(at(40, 100, 1), 0x40) && Near(at(40, 100, 2), 0x20));
  EXPECT_TRUE(Near(at(400, 100, 0), 0x20) && Near(at(400, 100, 1), 0xC0) && Near(at(400, 100, 2), 0xE0));
  EXPECT_TRUE(Near(at(200, 450, 0), 0) && Near(at(200, 450, 1), 0) && Near(at(200, 450, 2), 0));
  EXPECT_EQ(WritePictureJpeg(nullptr, path.c_str(), picture.data()), 0);
}

TEST(SaveWiring, TheSoundLayersBlocksReadBackWhole) {
  InstallSaveWiring();
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream* inner = new CMemoryStream(&data, &size, STREAM_WRITE, -1, 256);
    inner->SetFileValue(SAVE_VERSION_TAG);
    CObjectStream s(inner);
    WriteSaveBlocks(&s);
    ASSERT_EQ(s.Close(), 1);
  }
  // The pass with handlers must come first, as clearing them lasts; the second shows that blocks
  // without a handler still read successfully.
  for (bool withLayers : {true, false}) {
    if (!withLayers) ClearSaveBlockHandlers();
    CMemoryStream* inner = new CMemoryStream(&data, &size, STREAM_READ, -1, 0);
    inner->SetFileValue(SAVE_VERSION_TAG);
    CObjectStream s(inner);
    EXPECT_EQ(ReadSaveBlocks(&s), 1) << withLayers;
    uint8_t extra = 0;
    // No byte may be left over, so a block read short fails here.
    EXPECT_FALSE(s.ReadU8(&extra));
    s.Close();
  }
  // Both passes read this buffer, so it is freed only after the loop.
  MemFree(data);
  SetSavePictureHooks(SavePictureHooks());
}

}  // namespace save_wiring_test
