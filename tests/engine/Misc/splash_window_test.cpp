/*
 * Shows a small bitmap in a splash window and checks placement, pixels, messages and closing. The
 * fixture clears both settings trees and writes a 3 x 2 picture; a test may then change the
 * ShowSplash setting, show the window and compare the pixels it reads back with kPicture. Settings
 * are shared by the process, so they are reloaded after files change and again when a test ends.
 */
#include "engine/Misc/splash_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/registry.h"
#include "platform/resources/resource_pack.h"
#include "platform/settings/settings.h"
#include "tests/support/test_support.h"

namespace {

// 3 x 2 (rows padded in the file), top-down words blue, green, red, alpha.
// The top-left colour is the transparent key and appears once more.
const uint32_t kPicture[6] = {0xFF112233, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFF112233, 0xFF010203};

void ReopenSplashSettings() {
  SettingsReload();
  GetRootKeyPair().OpenRoot();
}

// ShowSplash as the user tree holds it; false when it is not there.
bool UserShowSplash(uint32_t* value) {
  // Reloads first, so the answer reflects what was really stored. This replaces the trees in
  // memory for the whole process.
  SettingsReload();
  SettingsKey* key = nullptr;
  if (SettingsOpenKey(SettingsUserRoot(), "Software\\Tallow Mill\\Zendar4410\\Interface", false, &key) != SETTINGS_OK)
    return false;
  uint32_t size = 4;
  bool found = SettingsQueryValue(key, "ShowSplash", nullptr, value, &size) == SETTINGS_OK;
  SettingsCloseKey(key);
  return found;
}

// Copies the window row by row. The pitch is in bytes and may exceed w * 4, so each row starts
// pitch / 4 words after the last and only w of them are taken. A window that cannot be locked
// gives an empty list, which fails any comparison with a picture.
std::vector<uint32_t> WindowPixels(HWND window) {
  uint32_t* pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  if (!Window_LockPixels(window, &pixels, &w, &h, &pitch)) return {};
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    out.insert(out.end(), pixels + (size_t)y * (pitch / 4), pixels + (size_t)y * (pitch / 4) + w);
  return out;
}

// Paints the full 3 x 2 client area in one colour, so that later tests can tell painted pixels
// from untouched ones.
void FillWindow(HWND window, COLORREF color) {
  HDC dc = GetDC(window);
  HBRUSH brush = CreateSolidBrush(color);
  RECT all{0, 0, 3, 2};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

class SplashWindowTest : public ::testing::Test {
 protected:
  // Each test starts from empty settings trees.
  void SetUp() override {
    // The files must go before the reopen, or values from an earlier test would be loaded again.
    std::remove(SettingsUserFilePath().c_str());
    std::remove(SettingsMachineFilePath().c_str());
    ReopenSplashSettings();
    WriteBMP("splash.bmp", kPicture, 3, 2);
  }
  void TearDown() override { ReopenSplashSettings(); }
};

TEST_F(SplashWindowTest, MissingSettingIsWrittenAndThePictureShows) {
  ReopenSplashSettings();
  CSplashWindow splash;
  ASSERT_EQ(1, splash.ShowFromFile("splash.bmp", GetModuleHandleA(nullptr), 0));
  HWND window = splash.GetWindow();
  ASSERT_NE(nullptr, window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_NE(0, GetWindowLongA(window, GWL_EXSTYLE) & (LONG)WS_EX_TOPMOST);
  RECT client{}, placed{};
  GetClientRect(window, &client);
  EXPECT_EQ(3, client.right);
  EXPECT_EQ(2, client.bottom);
  // Centred by integer halves.
  GetWindowRect(window, &placed);
  // Half of width 3 is 1 in integers, and half of height 2 is 1 as well, so both edges lie 1
  // before the screen's middle.
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN) / 2 - 1, placed.left);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN) / 2 - 1, placed.top);
  std::vector<uint32_t> expected;
  // The alpha byte is masked off; only the three colour bytes are compared.
  for (uint32_t p : kPicture) expected.push_back(p & 0xFFFFFF);
  EXPECT_EQ(expected, WindowPixels(window));
  // Nothing is left to repaint, so the picture was drawn before the call returned and needs no
  // message loop.
  EXPECT_EQ(0, GetUpdateRect(window, nullptr, 0));
  uint32_t value = 0;
  // The missing setting counted as on and was stored as 1.
  ASSERT_TRUE(UserShowSplash(&value));
  EXPECT_EQ(1u, value);

  splash.Close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, splash.GetWindow());
}

TEST_F(SplashWindowTest, SwitchedOffInTheMachineKeyShowsNothingAndWritesNothing) {
  ztest::WriteTextFile("machine/settings.ini",
                       "[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowSplash\"=dword:00000000\n");
  ReopenSplashSettings();
  CSplashWindow splash("splash.bmp", GetModuleHandleA(nullptr), 0);
  EXPECT_EQ(nullptr, splash.GetWindow());
  uint32_t value = 0;
  // A value found in the machine key is used without being copied to the user's.
  EXPECT_FALSE(UserShowSplash(&value));
}

TEST_F(SplashWindowTest, UnreadablePicturesGiveNoWindow) {
  ReopenSplashSettings();
  std::vector<uint8_t> good = ztest::ReadFile("splash.bmp");
  std::vector<uint8_t> eightBits = good;
  // Byte 28 of a BMP file holds the bits per pixel.
  eightBits[28] = 8;
  std::vector<uint8_t> huge = good;
  // The width sits in bytes 18 to 21, lowest first, so this makes it 0x7F000003. Sizes computed
  // from it must not overflow or lead to a giant allocation.
  huge[21] = 0x7F;  // width above two thousand million
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"cut in the rows", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"8 bits", eightBits},
      {"huge width", huge},
  };
  for (const Case& c : cases) {
    ztest::WriteFile("damaged.bmp", c.bytes);
    CSplashWindow splash;
    EXPECT_EQ(0, splash.ShowFromFile("damaged.bmp", nullptr, 0)) << c.name;
    EXPECT_EQ(nullptr, splash.GetWindow()) << c.name;
  }
  CSplashWindow splash;
  EXPECT_EQ(0, splash.ShowFromFile("absent.bmp", nullptr, 0));
  // A null path and a 300-character name must fail like a missing file, with no window.
  EXPECT_EQ(0, splash.ShowFromFile(nullptr, nullptr, 0));
  EXPECT_EQ(0, splash.ShowFromFile(std::string(300, 'a').c_str(), nullptr, 0));
  EXPECT_EQ(nullptr, splash.GetWindow());
}

TEST_F(SplashWindowTest, TransparentPaintShowsWhatLayBeneathThroughTheKeyColour) {
  ReopenSplashSettings();
  // The last argument, 1, selects painting with the key colour left out.
  CSplashWindow splash("splash.bmp", nullptr, 1);
  HWND window = splash.GetWindow();
  ASSERT_NE(nullptr, window);
  // RGB(9, 8, 7) reads back as 0x090807, because the window's words hold red in the highest colour
  // byte.
  FillWindow(window, RGB(9, 8, 7));
  // A palette change by the window itself repaints nothing.
  EXPECT_EQ(1, SendMessageA(window, WM_PALETTECHANGED, (WPARAM)window, 0));
  EXPECT_EQ(std::vector<uint32_t>(6, 0x090807), WindowPixels(window));
  // Any other palette news repaints at once.
  EXPECT_EQ(1, SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0));
  // The key is the top-left colour, 0x112233. It occurs at positions 0 and 4, where the fill
  // 0x090807 stays visible; the other four pixels are drawn.
  const std::vector<uint32_t> expected = {0x090807, 0x405060, 0x708090, 0xA0B0C0, 0x090807, 0x010203};
  EXPECT_EQ(expected, WindowPixels(window));
  // Answering 1 reports the background as handled, so the system does not erase it.
  EXPECT_EQ(1, SendMessageA(window, WM_ERASEBKGND, 0, 0));
}

TEST_F(SplashWindowTest, ShowingAgainReplacesTheWindowAndDestructionClosesIt) {
  ReopenSplashSettings();
  HWND first = nullptr, second = nullptr;
  {
    CSplashWindow splash("splash.bmp", nullptr, 0);
    first = splash.GetWindow();
    ASSERT_EQ(1, splash.ShowFromFile("splash.bmp", nullptr, 0));
    second = splash.GetWindow();
    // The second window may get the handle value of the first, so a live first handle is wrong
    // only if it differs from the second.
    EXPECT_FALSE(IsWindow(first) && first != second);
    EXPECT_TRUE(IsWindow(second));
  }
  // No Close was called; the destructor must do it.
  EXPECT_FALSE(IsWindow(second));
}

}  // namespace

namespace {

// The picture's path comes from the program's string table; no string, or a
// string naming no picture, gives no window.
TEST_F(SplashWindowTest, ShowFromStringReadsThePathFromTheProgramsStrings) {
  ResourcePackDesc pack;
  // String 1 names the fixture's picture and 2 a file that does not exist. Number 3 is left out,
  // so the lookup itself fails.
  pack.strings[1] = u"splash.bmp";
  pack.strings[2] = u"absent.bmp";
  Resources_SetProgramPack(pack);
  CSplashWindow splash;
  EXPECT_EQ(1, splash.ShowFromString(1, nullptr, 0));
  EXPECT_NE(nullptr, splash.GetWindow());
  EXPECT_EQ(0, splash.ShowFromString(2, nullptr, 0));
  EXPECT_EQ(0, splash.ShowFromString(3, nullptr, 0));
  Resources_CloseAll();
  // With the strings closed, the number that worked before finds nothing.
  EXPECT_EQ(0, splash.ShowFromString(1, nullptr, 0));
}

}  // namespace
