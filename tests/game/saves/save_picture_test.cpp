// Pictures of a save: size rule, resampling, the blank-screen test, names
// with the size part, and pictures that go with their save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/saves/replay.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "tests/game/saves/saves_test_util.h"

namespace save_picture_test {

using savetest::SavesTest;

const std::string kFolder = "Profiles\\Tester\\Skirmish\\";

// The screen the hooks hand out, and what the writer was given.
std::vector<uint32_t> g_screen;
int32_t g_width = 0, g_height = 0;
std::vector<uint32_t> g_written;
int32_t g_writes = 0;

int32_t ReadFrame(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  if (g_screen.empty()) return 0;
  *pixels = g_screen;
  *width = g_width;
  *height = g_height;
  return 1;
}

int32_t WriteJpeg(const char* hostPath, const uint32_t* pixels) {
  ++g_writes;
  g_written.assign(pixels, pixels + SAVE_PICTURE_SIZE * SAVE_PICTURE_SIZE);
  FILE* f = fopen(hostPath, "wb");
  if (!f) return 0;
  fputs("JPEG", f);
  return fclose(f) == 0 ? 1 : 0;
}

// A screen whose pixel (x, y) is x + 256 * y in blue and green.
void GradientScreen(int32_t width, int32_t height) {
  g_width = width;
  g_height = height;
  g_screen.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) g_screen[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(x + 256 * y);
}

class SavePictureTest : public SavesTest {
 protected:
  void SetUp() override {
    SavesTest::SetUp();
    SavePictureHooks hooks;
    hooks.readFrame = ReadFrame;
    hooks.writeJpeg = WriteJpeg;
    SetSavePictureHooks(hooks);
    g_screen.clear();
    g_written.clear();
    g_writes = 0;
  }
};


TEST(SavePicture, SizeKeepsTheLongerSideAt512) {
  const struct {
    int32_t o, u, w, h;
  } cases[] = {{1024, 768, 512, 384}, {600, 800, 384, 512}, {512, 512, 512, 512}, {100, 3, 512, 15}, {7, 7, 512, 512}};
  for (const auto& c : cases) {
    int32_t w = 0, h = 0;
    SavePictureSize(c.o, c.u, &w, &h);
    EXPECT_EQ(w, c.w) << c.o << "x" << c.u;
    EXPECT_EQ(h, c.h) << c.o << "x" << c.u;
  }
}

TEST(SavePicture, ResampleAveragesThe3x3BlockInsideTheSource) {
  // 4 x 2 source, one channel per test: red holds 10 * column + 100 * row.
  std::vector<uint32_t> source(8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) source[y * 4 + x] = static_cast<uint32_t>(10 * x + 100 * y) << 16 | 0x000007u;
  std::vector<uint32_t> out;
  ResampleSavePicture(source.data(), 4, 2, 512, 256, &out);
  ASSERT_EQ(out.size(), 512u * 512u);
  auto red = [&](int32_t row, int32_t column) { return (out[row * 512 + column] >> 16) & 0xFF; };
  // (0, 0): centre 0 x 5, neighbours 10, 100, 110 -> 220 / 8.
  EXPECT_EQ(red(0, 0), 220u / 8);
  // Column 200 -> source column 1, row 0: centre 10 x 5 + 0 + 20 + 100 + 110 + 120 -> 400 / 10.
  EXPECT_EQ(red(0, 200), 400u / 10);
  // Last row and column -> source (3, 1): centre 130 x 5 + 120 + 30 + 20 -> 820 / 8.
  EXPECT_EQ(red(255, 511), 820u / 8);
  // A channel equal everywhere stays, and every pixel is opaque.
  EXPECT_EQ(out[100 * 512 + 300] & 0xFF, 7u);
  EXPECT_EQ(out[100 * 512 + 300] >> 24, 0xFFu);
  // Below the picture: opaque black.
  EXPECT_EQ(out[256 * 512 + 0], 0xFF000000u);
  EXPECT_EQ(out[511 * 512 + 511], 0xFF000000u);
}

TEST_F(SavePictureTest, ASaveGetsItsPictureWithTheSizePartAndLosesItWhenDeleted) {
  savetest::MakeSmallSession();
  GradientScreen(64, 48);
  const std::string name = kFolder + "000001.sav";
  ASSERT_EQ(CGameSaves::SaveGame(name.c_str(), u"Pic", 0, 1, nullptr, 0, 1), 1);
  EXPECT_EQ(g_writes, 1);
  EXPECT_TRUE(savetest::Exists(kFolder + "000001.512x384.jpg"));
  ASSERT_EQ(g_written.size(), 512u * 512u);
  EXPECT_EQ(g_written[384 * 512], 0xFF000000u);  // first row below the picture
  EXPECT_NE(g_written[0], g_written[383 * 512 + 511]);
  CString found;
  ASSERT_EQ(CGameSaves::FindSaveThumbnail(name.c_str(), found), 1);
  EXPECT_EQ(std::string(found.c_str()), kFolder + "000001.512x384.jpg");
  // No temporary file stays behind.
  EXPECT_FALSE(savetest::Exists(kFolder + "000001.512x384.jpg.tmp"));
  // A new picture replaces the old one whatever its size.
  GradientScreen(30, 60);
  ASSERT_EQ(CGameSaves::WriteSaveThumbnail((kFolder + "000001.jpg").c_str(), 0, 0, 100, 100, 1), 1);
  EXPECT_FALSE(savetest::Exists(kFolder + "000001.512x384.jpg"));
  EXPECT_TRUE(savetest::Exists(kFolder + "000001.256x512.jpg"));
  ASSERT_EQ(CGameSaves::DeleteSave(name.c_str()), 1);
  EXPECT_FALSE(savetest::Exists(kFolder + "000001.256x512.jpg"));
  // A save name without a dot: the three letters are appended directly.
  ASSERT_EQ(CGameSaves::SaveGame((kFolder + "nodot").c_str(), u"Pic", 0, 1, nullptr, 0, 1), 1);
  EXPECT_TRUE(savetest::Exists(kFolder + "nodotjpg"));
}

TEST_F(SavePictureTest, RefusedPicturesLeaveNoFileAndTheSaveStillSucceeds) {
  savetest::MakeSmallSession();
  const std::string picture = kFolder + "000002.jpg";
  const std::string old = kFolder + "000002.512x512.jpg";
  // Headless: no frame.
  savetest::Touch(old);
  ASSERT_EQ(CGameSaves::SaveGame((kFolder + "000002.sav").c_str(), u"NoFrame", 0, 1, nullptr, 0, 1), 1);
  EXPECT_FALSE(savetest::Exists(old));  // old pictures go first
  EXPECT_EQ(g_writes, 0);
  // One colour.
  g_width = 40, g_height = 30;
  g_screen.assign(40 * 30, 0x00336699u);
  EXPECT_EQ(CGameSaves::WriteSaveThumbnail(picture.c_str(), 0, 0, 100, 100, 1), 0);
  // Rectangles: outside 0..100, empty, or a single pixel.
  GradientScreen(40, 30);
  const int32_t rects[][4] = {{-1, 0, 100, 100}, {0, 0, 101, 100}, {50, 0, 50, 100}, {0, 60, 100, 40}, {0, 0, 3, 4}};
  for (const auto& r : rects)
    EXPECT_EQ(CGameSaves::WriteSaveThumbnail(picture.c_str(), r[0], r[1], r[2], r[3], 1), 0) << r[0] << r[2];
  // Names that leave the output folder.
  for (const char* bad : {"..\\x.jpg", "/tmp/x.jpg", "c:\\x.jpg"})
    EXPECT_EQ(CGameSaves::WriteSaveThumbnail(bad, 0, 0, 100, 100, 1), 0) << bad;
  EXPECT_EQ(g_writes, 0);
  // Without the size part, and a name without a dot.
  ASSERT_EQ(CGameSaves::WriteSaveThumbnail(picture.c_str(), 0, 0, 100, 100, 0), 1);
  EXPECT_TRUE(savetest::Exists(picture));
  ASSERT_EQ(CGameSaves::WriteSaveThumbnail((kFolder + "plain").c_str(), 0, 0, 100, 100, 1), 1);
  EXPECT_TRUE(savetest::Exists(kFolder + "plain"));
}

TEST_F(SavePictureTest, ThePictureCoversTheGivenRectangleOfTheScreen) {
  GradientScreen(200, 100);
  // Right half: columns 100..199, so the first picture pixel averages around (100, 0).
  ASSERT_EQ(CGameSaves::WriteSaveThumbnail((kFolder + "r.jpg").c_str(), 50, 0, 100, 100, 1), 1);
  EXPECT_TRUE(savetest::Exists(kFolder + "r.512x512.jpg"));
  // The rectangle is the source: column 99 lies outside it. Centre (100, 0)
  // x 5 with (101, 0), (100, 1), (101, 1): blue 802 / 8, green 2 / 8.
  EXPECT_EQ(g_written[0] & 0xFFFFFFu, 100u);
}

TEST_F(SavePictureTest, TheAutomaticRecordingTakesItsPictureAtTheNextFrame) {
  savetest::MakeSmallSession();
  GradientScreen(64, 32);
  const std::string named = "Profiles\\Tester\\Replays\\Skirmish\\000003.rpl";
  CGameReplay::BeginReplayFile(named.c_str(), u"Now", 0);
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Replays\\Skirmish\\000003.512x256.jpg"));
  CGameReplay::StopReplayRecording();
  EXPECT_EQ(g_writes, 1);
  CGameReplay::StartReplayRecording();
  EXPECT_EQ(g_writes, 1);  // deferred
  CGameSaves::FlushPendingThumbnail();
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Replays\\Skirmish\\999998.512x256.jpg"));
  CGameSaves::FlushPendingThumbnail();
  EXPECT_EQ(g_writes, 2);  // once
  CGameReplay::StopReplayRecording();
}

// The replay's own picture is taken from the screen at once, beside the
// requested final name when there is one, else beside the recording; a
// deferred picture is then not taken as well.
TEST_F(SavePictureTest, TheReplayPictureGoesBesideTheNameItWillKeep) {
  savetest::MakeSmallSession();
  GradientScreen(64, 32);
  CGameReplay::SaveReplayPicture();  // not recording: nothing
  EXPECT_EQ(g_writes, 0);
  CGameReplay::StartReplayRecording();
  CGameReplay::SaveReplayPicture();
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Replays\\Skirmish\\999998.512x256.jpg"));
  CGameSaves::FlushPendingThumbnail();
  EXPECT_EQ(g_writes, 1);
  CGameReplay::BeginReplayFile("Profiles\\Tester\\Replays\\Skirmish\\000004.rpl", u"Kept", 0);
  CGameReplay::SaveReplayPicture();
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Replays\\Skirmish\\000004.512x256.jpg"));
  EXPECT_EQ(g_writes, 2);
  CGameReplay::StopReplayRecording();
}

// A picture of the automatic recording taken before its final name is known
// moves beside that name when it comes; taken after, it is already there.
TEST_F(SavePictureTest, TheAutomaticRecordingsPictureFollowsItsFinalName) {
  savetest::MakeSmallSession();
  GradientScreen(64, 32);
  const std::string folder = "Profiles\\Tester\\Replays\\Skirmish\\";
  CGameReplay::StartReplayRecording();
  CGameReplay::SaveReplayPicture();
  EXPECT_TRUE(savetest::Exists(folder + "999998.512x256.jpg"));
  CGameReplay::BeginReplayFile((folder + "000007.rpl").c_str(), u"Final", 0);
  EXPECT_TRUE(savetest::Exists(folder + "000007.512x256.jpg"));
  EXPECT_FALSE(savetest::Exists(folder + "999998.512x256.jpg"));
  // Named now: the next picture is taken beside the final name, nothing moves.
  CGameReplay::SaveReplayPicture();
  EXPECT_EQ(g_writes, 2);
  EXPECT_TRUE(savetest::Exists(folder + "000007.512x256.jpg"));
  EXPECT_FALSE(savetest::Exists(folder + "999998.512x256.jpg"));
  CGameReplay::StopReplayRecording();
}

}  // namespace save_picture_test
