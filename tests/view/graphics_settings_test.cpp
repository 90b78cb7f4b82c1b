// Graphics settings: the mode list from the window layer's modes, usable
// windowed modes against the desktop, multisample choice, the start mode
// from the command line and the settings, and the value mappings.
#include <gtest/gtest.h>

#include "engine/Misc/registry.h"
#include "game/session/game.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"
#include "view/graphics_settings.h"

namespace graphics_settings_test {

std::vector<WindowDisplayMode> g_listed;
int g_desktop[2] = {1280, 1024};
uint32_t g_counts = 0;

const DisplayModeSource kFake{[](std::vector<WindowDisplayMode>* m) {
                                *m = g_listed;
                                return true;
                              },
                              [](int* w, int* h) {
                                *w = g_desktop[0], *h = g_desktop[1];
                                return true;
                              },
                              [] { return g_counts; }};

class GraphicsSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_listed = {{1280, 1024, 60}, {1280, 960, 60}, {1280, 768, 60}, {800, 600, 75},
                {800, 600, 60},   {640, 480, 60},  {640, 400, 60}};
    g_desktop[0] = 1280, g_desktop[1] = 1024;
    g_counts = (1u << 2) | (1u << 4);
    SetDisplayModeSource(&kFake);
    SetGraphicsOverrides(-1, -1, -1, -1, -1, -1, -1);
    Set("Only4x3Modes", 1);
    Set("EnableMultisampleInWindowedMode", 0);
  }
  void TearDown() override {
    SetDisplayModeSource(nullptr);
    SetGraphicsOverrides(-1, -1, -1, -1, -1, -1, -1);
  }
  static void Set(const char* name, int32_t value) { CRegistryKeyPair("Graphics").WriteDword(name, uint32_t(value)); }
  static int32_t Get(const char* name) { return int32_t(CRegistryKeyPair("Graphics").ReadDword(name, 0xDEAD)); }
  static std::vector<std::pair<int, int>> Modes() {
    std::vector<std::pair<int, int>> out;
    for (const DisplayModeSize& m : GetDisplayModes()) out.emplace_back(m.width, m.height);
    return out;
  }
};

TEST_F(GraphicsSettingsTest, ModeListKeepsFourByThreeAnd1280x1024OnceEach) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  const std::vector<std::pair<int, int>> only4x3{{1280, 1024}, {1280, 960}, {800, 600}, {640, 480}};
  EXPECT_EQ(Modes(), only4x3);
  Set("Only4x3Modes", 0);
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  const std::vector<std::pair<int, int>> all{{1280, 1024}, {1280, 960}, {1280, 768}, {800, 600}, {640, 480}};
  EXPECT_EQ(Modes(), all);  // 640 x 400 is never kept
  g_listed = {{640, 400, 60}};
  EXPECT_EQ(EnumerateDisplayModes(), 0);
  // A driver that lists no sizes offers its desktop mode.
  g_listed = {{0, 0, 0}};
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  EXPECT_EQ(Modes(), (std::vector<std::pair<int, int>>{{1280, 1024}}));
}

TEST_F(GraphicsSettingsTest, WindowedModesMustBeSmallerThanTheDesktop) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  EXPECT_EQ(IsDisplayModeUsable(1280, 1024, 0), -1);  // the desktop's own size
  EXPECT_EQ(IsDisplayModeUsable(1279, 1023, 0), 0);
  EXPECT_EQ(IsDisplayModeUsable(1279, 1024, 0), -1);
  EXPECT_EQ(IsDisplayModeUsable(1280, 1024, 1), 0);  // full screen: its index
  EXPECT_EQ(IsDisplayModeUsable(800, 600, 1), 2);
  EXPECT_EQ(IsDisplayModeUsable(1024, 768, 1), -1);
}

TEST_F(GraphicsSettingsTest, MultisampleTypeIsTheLargestOfferedNotAboveTheRequest) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  EXPECT_EQ(GetMultisampleTypes(1), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(GetMultisampleTypes(0), (std::vector<int32_t>{0}));
  Set("MultisampleType", 6);
  EXPECT_EQ(ChooseMultisampleType(1), 4);
  EXPECT_EQ(ChooseMultisampleType(0), 0);  // windowed multisampling is off
  Set("MultisampleType", 3);
  EXPECT_EQ(GetFullscreenMultisampleType(), 2);
  SetGraphicsOverrides(1, -1, -1, -1, -1, -1, -1);
  EXPECT_EQ(ChooseMultisampleType(1), 0);
  Set("EnableMultisampleInWindowedMode", 1);
  SetGraphicsOverrides(-1, -1, -1, -1, -1, -1, -1);
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  EXPECT_EQ(ChooseMultisampleType(0), 2);
}

TEST_F(GraphicsSettingsTest, SettingsAreClampedAndMappedWhenReadAndWritten) {
  const struct {
    int32_t stored, shadow;
  } shadows[] = {{0, 512}, {512, 512}, {513, 1024}, {700, 1024}, {1024, 1024}, {1025, 2048}, {5000, 2048}};
  for (const auto& c : shadows) {
    Set("ShadowbufferRendertargetSize", c.stored);
    EXPECT_EQ(LoadGraphicsSettings(1).shadowSize, c.shadow) << c.stored;
  }
  Set("FirstLoadableTextureMipLevel", 7);
  Set("FirstLoadableTextureMipLevelTerrain", uint32_t(-3));
  GraphicsSettings s = LoadGraphicsSettings(1);
  EXPECT_EQ(s.mipLevel, 2);
  EXPECT_EQ(s.terrainMipLevel, 0);
  SetGraphicsOverrides(-1, 1, -1, 700, 0, -1, -1);
  s = LoadGraphicsSettings(1);
  EXPECT_EQ(s.mipLevel, 1);
  EXPECT_EQ(s.shadowSize, 1024);  // an override is mapped too
  EXPECT_EQ(s.perObjectShadows, 0);
  SaveGraphicsSettings(GraphicsSettings{4, 9, -1, 600, 5, 0, 2});
  EXPECT_EQ(Get("MultisampleType"), 4);
  EXPECT_EQ(Get("FirstLoadableTextureMipLevel"), 2);
  EXPECT_EQ(Get("FirstLoadableTextureMipLevelTerrain"), 0);
  EXPECT_EQ(Get("ShadowbufferRendertargetSize"), 1024);
  EXPECT_EQ(Get("PerObjectShadows"), 1);
  EXPECT_EQ(Get("LowShaderVersion"), 1);
}

TEST_F(GraphicsSettingsTest, StartModeFromTheCommandLineOrTheSettings) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  int32_t w = 0, h = 0, f = -1;
  ASSERT_EQ(ReadStartDisplayMode(&w, &h, &f, "-benchmark -RENDERER 800,600,0 -x"), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(800, 600, 0));
  ASSERT_EQ(ChooseStartDisplayMode(&w, &h, &f, "-renderer 800,600,0", 1, 1024, 768), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(800, 600, 0));
  EXPECT_EQ(ReadStartDisplayMode(&w, &h, &f, "-renderer 800x600"), 0);

  // A malformed switch falls back to the default, or the first mode when the
  // default is not listed; either is written to the settings.
  ASSERT_EQ(ChooseStartDisplayMode(&w, &h, &f, "-renderer 800x600", 1, 1024, 768), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(1280, 1024, 1));
  EXPECT_EQ(std::make_tuple(Get("Width"), Get("Height"), Get("FullScreen")), std::make_tuple(1280, 1024, 1));
  EXPECT_EQ(ChooseStartDisplayMode(&w, &h, &f, "-renderer 800x600", 0, 1024, 768), 0);
  // Now the settings hold a mode: it is read back when no switch is given.
  SaveDisplayMode(800, 600, 0);
  ASSERT_EQ(ReadStartDisplayMode(&w, &h, &f, ""), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(800, 600, 0));
  // A windowed size the desktop cannot hold is not used.
  g_desktop[0] = 800;
  ASSERT_EQ(ChooseStartDisplayMode(&w, &h, &f, "", 1, 800, 600), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(800, 600, 1));
}

TEST_F(GraphicsSettingsTest, SafeModeTakes640x480WindowedWithLowSettings) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  int32_t w = 0, h = 0, f = -1;
  ASSERT_EQ(ReadStartDisplayMode(&w, &h, &f, "-safemodeDefShader"), 1);
  EXPECT_EQ(std::make_tuple(w, h, f), std::make_tuple(640, 480, 0));
  const GraphicsSettings o = GetGraphicsOverrides();
  EXPECT_EQ(std::make_tuple(o.multisample, o.mipLevel, o.terrainMipLevel, o.shadowSize, o.perObjectShadows,
                            o.lowQualityRenderer, o.lowShaderVersion),
            std::make_tuple(0, 2, 1, 512, 0, 1, 0));
  EXPECT_EQ(CGame::m_bSafeMode, 1);
  ASSERT_EQ(ReadStartDisplayMode(&w, &h, &f, "-SafeMode"), 1);
  EXPECT_EQ(GetGraphicsOverrides().lowShaderVersion, 1);
  g_listed = {{1024, 768, 60}};
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  ASSERT_EQ(ReadStartDisplayMode(&w, &h, &f, "-safemode"), 1);
  EXPECT_EQ(std::make_tuple(w, h), std::make_tuple(1024, 768));  // the first mode without 640 x 480
}

TEST_F(GraphicsSettingsTest, OfferedModesBelowASize) {
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  // Windowed: the listed modes and the common sizes below the desktop,
  // smallest first, each once.
  ASSERT_EQ(BuildOfferedModes(0, 1280, 1024), 4);
  const std::pair<int32_t, int32_t> want[] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}};
  int32_t w = 0, h = 0;
  for (int32_t i = 0; i < 4; ++i) {
    GetOfferedModeSize(i, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), want[i]) << i;
  }
  GetOfferedModeSize(4, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1024, 768));
  // A display listing only its desktop mode still offers smaller windows.
  EXPECT_EQ(BuildOfferedModes(0, 1024, 768), 2);
  EXPECT_EQ(BuildOfferedModes(1, 0, 0), 4);
}

}  // namespace graphics_settings_test

namespace graphics_settings_test {

// The window layer's own source: SDL's display (the offscreen driver lists
// no sizes and gives its desktop mode) and the OpenGL driver's sample counts
// (llvmpipe offers 4 samples).
TEST(GraphicsSettingsOnThisMachine, ModesAndSampleCountsComeFromTheDisplayAndTheDriver) {
  SetDisplayModeSource(nullptr);
  ASSERT_EQ(EnumerateDisplayModes(), 1);
  int w = 0, h = 0;
  ASSERT_TRUE(Window_DesktopSize(&w, &h));
  EXPECT_GE(IsDisplayModeUsable(w, h, 1), 0);
  EXPECT_EQ(IsDisplayModeUsable(w, h, 0), -1);
  std::vector<int32_t> expected{0};
  for (int n = 1; n <= 16; ++n)
    if (Window_GLSampleCounts() >> n & 1) expected.push_back(n);
  EXPECT_EQ(GetMultisampleTypes(1), expected);
  EXPECT_GT(expected.size(), 1u) << "the OpenGL driver offers no multisampling";
  D3D9_UseDriverSampleCounts(false);
}

}  // namespace graphics_settings_test
