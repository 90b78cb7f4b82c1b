// Day time and the view environment: key search and interpolation, the sky
// morph around the switch times, weather precedence and the noise fade;
// with them the overlay's memory sizes and the interface's rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/world/world.h"
#include "ui/interface_settings.h"
#include "view/day_time.h"
#include "view/stats_overlay.h"

namespace day_time_test {

CDayTimeKey Key(float time, float value) {
  CDayTimeKey k;
  k.v[0] = time;
  for (int i = 1; i < 40; ++i) k.v[i] = value + float(i);
  return k;
}

TEST(DayTimeKeys, AreFoundInterpolatedAndClampedToTheEnds) {
  const std::vector<CDayTimeKey> keys{Key(0, 0), Key(64, 100), Key(64, 500), Key(128, 200)};
  CDayTimeKey k;
  // Exactly on a key's time: the first enclosing pair in list order.
  ASSERT_EQ(GetDayTimeKey(keys, 64, &k), 0);
  EXPECT_FLOAT_EQ(k.v[1], 101.0f);
  ASSERT_EQ(GetDayTimeKey(keys, 32, &k), 0);
  EXPECT_FLOAT_EQ(k.v[1], 51.0f);
  EXPECT_FLOAT_EQ(k.v[39], 89.0f);
  ASSERT_EQ(GetDayTimeKey(keys, 96, &k), 0);
  EXPECT_FLOAT_EQ(k.v[5], 355.0f);  // between the key at 64 (500) and 128 (200)
  EXPECT_EQ(GetDayTimeKey(keys, 200, &k), -1);
  EXPECT_FLOAT_EQ(k.v[1], 201.0f);  // the last key
  EXPECT_EQ(GetDayTimeKey({Key(10, 7), Key(20, 9)}, 5, &k), -1);
  EXPECT_FLOAT_EQ(k.v[1], 8.0f);  // the first key
  CDayTimeKey untouched = Key(1, 1);
  EXPECT_EQ(GetDayTimeKey({}, 5, &untouched), -1);
  EXPECT_FLOAT_EQ(untouched.v[1], 2.0f);
  CDayTimeKey before, after;
  EXPECT_EQ(FindDayTimeKeys({Key(0, 0)}, 0, &before, &after), -1);
}

TEST(DayTimeKeys, SkyMorphRisesAndFallsAroundTheSwitchTimes) {
  const struct {
    float t, f;
  } cases[] = {{60, 0}, {61, 0}, {64, 0.5f}, {67, 1}, {100, 1}, {189, 1}, {192, 0.5f}, {195, 0}, {196, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SkyMorphFactor(c.t, 64, 192, 6.0f), c.f) << c.t;
}

TEST(ViewEnvironment, TakesTheWorldsClockKeysWindAndWeather) {
  CWorld world;
  world.m_Config.nDayLength = 1;  // 1800 ticks
  world.m_Config.nDayStart = 64;
  world.m_Config.nDayEnd = 192;
  for (const CDayTimeKey& k : {Key(0, 0), Key(256, 256)}) {
    CWorldConfigRecord r;
    std::memcpy(r.v, k.v, sizeof r.v);
    world.m_Config.records.push_back(r);
  }
  world.m_nLevelClock = 1800 + 450;  // a quarter into the second day
  world.m_nWeatherA = 30;
  world.m_nWeatherB = 50;
  world.m_nWindStrength = 10;
  world.m_byWindDirection = 0;
  ViewEnvironment e = ComputeViewEnvironment(world, 0);
  EXPECT_FLOAT_EQ(e.key.v[1], 65.0f);
  EXPECT_FLOAT_EQ(e.skyMorph, 0.5f);
  EXPECT_FLOAT_EQ(e.rain, 0.3f);  // rain wins over snow
  EXPECT_FLOAT_EQ(e.snow, 0.0f);
  EXPECT_NEAR(e.windAngle, -M_PI / 2, 1e-6);
  EXPECT_FLOAT_EQ(e.windSpeed, 2.0f);
  world.m_nWeatherA = 0;
  world.m_nWindStrength = 0;
  world.SetDayPhaseOverride(128);  // a fixed time of day
  e = ComputeViewEnvironment(world, 4);
  EXPECT_FLOAT_EQ(e.key.v[1], 129.0f);
  EXPECT_FLOAT_EQ(e.snow, 0.5f);
  EXPECT_FLOAT_EQ(e.windSpeed, 0.0f);
  EXPECT_FALSE(e.wind);  // the playback state leaves the wind alone
}

// The console's fog, colour and sky commands: their texts, the clamps, and
// what each leaves held until the view's reset (no level here: only what is
// held is seen).
TEST(ViewEnvironmentCommands, ParseClampAndHoldTheirValuesUntilTheReset) {
  ResetViewEnvironmentOverrides();
  const ViewEnvironmentOverrides& o = GetViewEnvironmentOverrides();
  EXPECT_EQ(SetViewFogCommand("5"), 0);
  EXPECT_EQ(SetViewFogCommand(nullptr), 0);
  EXPECT_FALSE(o.fog);
  const struct {
    const char* text;
    float start, end;
  } fogs[] = {{"10 80", 10, 80}, {"-3 100", -1, 0}, {"-1 40", -1, 0}, {"20 900", 20, 500}, {"600 -4", 500, 0}};
  for (const auto& f : fogs) {
    EXPECT_EQ(SetViewFogCommand(f.text), 1) << f.text;
    EXPECT_TRUE(o.fog) << f.text;
    EXPECT_EQ(o.fogStart, f.start) << f.text;
    EXPECT_EQ(o.fogEnd, f.end) << f.text;
  }
  EXPECT_EQ(SetViewAtmosphereColourCommand("1 2"), 0);
  EXPECT_FALSE(o.colour);
  EXPECT_EQ(SetViewAtmosphereColourCommand("300 -5 51"), 1);
  EXPECT_TRUE(o.colour);
  EXPECT_FLOAT_EQ(o.rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(o.rgb[1], 0.0f);
  EXPECT_FLOAT_EQ(o.rgb[2], 0.2f);
  // One number: above 1 the morph from sky MODE - 1 wholly; three numbers
  // with a mode above 0: toward sky SECOND - 1 by FACTOR / 255.
  EXPECT_EQ(SetViewSkyCommand("1 2"), 0);
  EXPECT_EQ(SetViewSkyCommand("1"), 1);
  EXPECT_FALSE(o.sky);
  EXPECT_EQ(SetViewSkyCommand("0 2 100"), 1);
  EXPECT_FALSE(o.sky);
  EXPECT_EQ(SetViewSkyCommand("3"), 1);
  EXPECT_TRUE(o.sky);
  EXPECT_EQ(o.skyFrom, 2);
  EXPECT_EQ(o.skyTo, 0);
  EXPECT_FLOAT_EQ(o.skyFactor, 1.0f);
  EXPECT_EQ(SetViewSkyCommand("9 7 51"), 1);
  EXPECT_EQ(o.skyFrom, 3);
  EXPECT_EQ(o.skyTo, 3);
  EXPECT_FLOAT_EQ(o.skyFactor, 0.2f);
  ResetViewEnvironmentOverrides();
  EXPECT_FALSE(o.fog || o.colour || o.sky);
}

TEST(ViewNoise, RisesOverTwoSecondsFallsOverOneAndJumpsAfterAReset) {
  ResetViewNoise();
  StepViewNoise(0, false, 10.0);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 0.0f);
  StepViewNoise(0, true, 11.0);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 0.5f);
  StepViewNoise(0, true, 12.0);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 1.0f);
  StepViewNoise(0, true, 20.0);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 1.0f);  // at most the maximum
  StepViewNoise(0, false, 20.5);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 0.5f);
  StepViewNoise(0, false, 21.0);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 0.0f);
  EXPECT_FLOAT_EQ(GetViewNoise(1), 0.0f);  // the other view is apart
  ResetViewNoiseTime(0);
  StepViewNoise(0, true, 21.1);
  EXPECT_FLOAT_EQ(GetViewNoise(0), 1.0f);
  ResetViewNoise();
}

TEST(StatisticsOverlay, MemorySizesKeepTheirKilobyteLabel) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0B"}, {1024, "1024B"}, {1025, "1kB"}, {1024000, "1000kB"}, {1024001, "1.000kB"},
               {52428800, "51.200kB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatMemorySize(c.bytes), c.text) << c.bytes;
  ProcessMemoryFigures m;
  ASSERT_TRUE(ReadProcessMemory(&m));
  EXPECT_GT(m.workingSet, 0u);
  EXPECT_GE(m.peakWorkingSet, m.workingSet);
  EXPECT_GE(m.peakPagefile, m.pagefile);
}

TEST(StatisticsOverlay, WritesTheCursorCellAndProcessLinesIntoTheGrid) {
  static std::vector<std::tuple<int, int, std::string>> lines;
  lines.clear();
  SetScreenTextPrinter([](int32_t c, int32_t r, const char* t) { lines.emplace_back(c, r, t); });
  GetStatisticsOverlaySettings().processStatistics = 1;
  DrawStatisticsOverlay();
  GetStatisticsOverlaySettings().processStatistics = 0;
  SetScreenTextPrinter(nullptr);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], std::make_tuple(0, 1, std::string("X,Y=0, 0     ")));
  EXPECT_EQ(std::get<2>(lines[1]).rfind("CGeneric count =", 0), 0u);
  EXPECT_EQ(lines[2], std::make_tuple(30, 6, std::string("GetProcessMemoryInfo:")));
  EXPECT_EQ(std::get<2>(lines[3]).rfind("WorkingSetSize=              ", 0), 0u);
  EXPECT_NE(std::get<2>(lines[3]).find("kB"), std::string::npos);
}

TEST(InterfaceScale, RoundsHalvesAwayFromZero) {
  const float saved[2] = {GetInterfaceScaleX(), GetInterfaceScaleY()};
  SetInterfaceScale(1.5f, 1.6f);
  const struct {
    int32_t in, x, y;
  } cases[] = {{1, 2, 2}, {3, 5, 5}, {-1, -2, -2}, {0, 0, 0}, {5, 8, 8}, {-3, -5, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleInterfaceX(c.in), c.x) << c.in;
    EXPECT_EQ(ScaleInterfaceY(c.in), c.y) << c.in;
  }
  SetInterfaceScale(saved[0], saved[1]);
}

}  // namespace day_time_test
