// Key numbers from the window system's scan codes (USB usage numbers).
#include <gtest/gtest.h>

#include "platform/input/dik.h"

TEST(Dik, MapsScancodesBothWays) {
  struct Case {
    int scancode;
    uint8_t dik;
  } cases[] = {{4, DIK_A}, {29, DIK_Z}, {30, DIK_1}, {39, DIK_0}, {40, DIK_RETURN}, {41, DIK_ESCAPE},
               {53, DIK_GRAVE}, {58, DIK_F1}, {69, DIK_F12}, {82, DIK_UP}, {88, DIK_NUMPADENTER},
               {224, DIK_LCONTROL}, {228, DIK_RCONTROL}, {230, DIK_RMENU}};
  for (const Case& c : cases) {
    EXPECT_EQ(Input_DikFromScancode(c.scancode), c.dik) << c.scancode;
    EXPECT_EQ(Input_ScancodeFromDik(c.dik), c.scancode) << (int)c.dik;
  }
  // Every mapped number maps back to itself; unknown ones give 0.
  int mapped = 0;
  for (int dik = 1; dik < 256; ++dik) {
    int sc = Input_ScancodeFromDik((uint8_t)dik);
    if (!sc) continue;
    ++mapped;
    EXPECT_EQ(Input_DikFromScancode(sc), dik);
  }
  EXPECT_GT(mapped, 100);
  EXPECT_EQ(Input_DikFromScancode(0), 0);
  EXPECT_EQ(Input_DikFromScancode(-5), 0);
  EXPECT_EQ(Input_DikFromScancode(100000), 0);
  EXPECT_EQ(Input_ScancodeFromDik(0), 0);
}
