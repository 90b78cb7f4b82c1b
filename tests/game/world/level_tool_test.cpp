// tools/level: a description built into a level file the game reads, dumped
// back; bad descriptions fail with a report on stderr.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/world/level_file.h"
#include "game/world/world.h"
#include "tests/support/test_support.h"

TEST(LevelTool, BuildsAndDumpsALevel) {
  const std::string tool = ztest::ToolPath("level");
  std::string out;
  ASSERT_EQ(ztest::RunCommand(tool + " --help", &out), 0);
  EXPECT_NE(out.find("level build"), std::string::npos);
  // A picture of 2 x 2 pixels, 0 on the left and 255 on the right in both rows. The heights made
  // from it rise along x, which the comparison of samples 0 and 150 relies on.
  ztest::WriteTextFile("lt/ramp.pgm", "P2\n2 2\n255\n0 255\n0 255\n");
  // The picture is named without its folder although it lies in lt, so the tool looks for it
  // beside the description. The seven config-name lines are deliberate: that count is read as the
  // old layout.
  ztest::WriteTextFile("lt/small.txt",
                       "# a small level\nname Small One\nsize 48 40\nheights-pgm ramp.pgm\n"
                       "water 4200 20 20 22 22\nwater 4300 30 30 31 31 lava water/lava1.dds water/lava2.dds\nlayer 3 terrains/rock.dds\ngrass 18 18 19 19 1 90\n"
                       "start 0 1 18 18\nstart 5 2 30 22\nheader 9 1 2\n"
                       "config-name a.dds\nconfig-name b.dds\nconfig-name c.dds\nconfig-name d.dds\n"
                       "config-name e.dds\nconfig-name f.dds\nconfig-name g.dds\nconfig-day 20 60 190\nclock 77\n"
                       "config-key 64 0.5 0.25\n");
  // The tool's output is attached to the check, so a failed build shows its report in the test
  // log.
  ASSERT_EQ(ztest::RunCommand(tool + " build lt/small.txt lt/small.lnd", &out), 0) << out;
  const std::string path = ztest::TempDir() + "/lt/small.lnd";
  CWorld world;
  ASSERT_EQ(world.LoadLevelFile(path.c_str()), 1);
  EXPECT_EQ(world.m_nWidth, 48);
  EXPECT_EQ(world.m_levelHeader.starts[5].x, 30);
  ASSERT_EQ(world.m_arrWaterSurfaces.size(), 2u);
  // Surfaces are numbered in the order of the water lines. Cell (21, 21) lies in the first
  // rectangle, 20 to 22, and holds 0.
  EXPECT_EQ(world.m_arrWater.At(21, 21), 0);
  // Cell (31, 30) lies on the far edge of the second rectangle, 30 to 31, so the upper bounds
  // belong to the area.
  EXPECT_EQ(world.m_arrWater.At(31, 30), 1);
  EXPECT_EQ(world.m_arrWaterSurfaces[1].values[3], 1u);  // lava
  EXPECT_EQ(world.m_arrWaterSurfaces[1].values[2], 1u);  // the texture names are handed on
  EXPECT_STREQ(world.m_arrWaterSurfaces[1].textureB.c_str(), "water/lava2.dds");
  EXPECT_STREQ(world.m_arrTexturesSet[3].c_str(), "terrains/rock.dds");
  // The grass line covers 18 to 19 on both axes, and y = 19 is its far edge. The last number of
  // the line, 90, ends up in the third byte.
  EXPECT_EQ(world.m_arrGrasses.At(18, 19).b[2], 90);
  EXPECT_EQ(world.m_Config.names.GetSize(), 9);  // seven names read as the old layout
  EXPECT_EQ(world.m_nLevelClock, 77);
  // A day-time key: its floats in the record's words, the rest 0; grass
  // cells are written as grass (first byte 0, the kind in the second).
  ASSERT_EQ(world.m_Config.records.size(), 1u);
  float key[3];
  // The record's words are integers, so the bits are copied to read them as floats; a plain
  // conversion would give other numbers.
  std::memcpy(key, world.m_Config.records[0].v, sizeof key);
  EXPECT_EQ(key[0], 64.0f);
  EXPECT_EQ(key[2], 0.25f);
  // Word 39 is the last of the 40 a key can fill, the time and up to 39 numbers. The line above
  // gives three.
  EXPECT_EQ(world.m_Config.records[0].v[39], 0);
  EXPECT_EQ(world.m_arrGrasses.At(18, 19).b[0], 0);
  EXPECT_EQ(world.m_arrGrasses.At(18, 19).b[1], 1);
  // With 4 samples a cell the 48 cells make 192 columns, so 0 and 150 lie well apart on the ramp.
  EXPECT_LT(world.SampleAt(0, 10), world.SampleAt(150, 10));  // the ramp rises along x
  ASSERT_EQ(ztest::RunCommand(tool + " dump lt/small.lnd", &out), 0) << out;
  EXPECT_NE(out.find("name Small One"), std::string::npos);
  EXPECT_NE(out.find("start 5 2 30 22"), std::string::npos);
  EXPECT_NE(out.find("header 9 1 2"), std::string::npos);
  EXPECT_NE(out.find("clock 77"), std::string::npos);
  // The dump goes on with the words the description left out, so a 0 follows the 0.25.
  EXPECT_NE(out.find("config-key 64 0.5 0.25 0"), std::string::npos);
}

TEST(LevelTool, BadDescriptionsFail) {
  const std::string tool = ztest::ToolPath("level");
  struct Case {
    const char* name;
    const char* text;
    const char* report;
  } cases[] = {
      {"no size", "name x\n", "no size line"},
      {"size too small", "size 2 2\n", "size out of range"},
      {"size beyond the game's largest map", "size 512 512\n", "size out of range (4..256)"},
      {"one column too many", "size 257 256\n", "size out of range"},
      {"unknown line", "size 16 16\nmountain 3\n", "unknown line"},
      {"start outside", "size 16 16\nstart 0 1 99 3\n", "start"},
      {"layer index", "size 16 16\nlayer 30 x.dds\n", "layer"},
      {"water kind", "size 16 16\nwater 4200 1 1 2 2 mud\n", "KIND"},
      {"one water texture", "size 16 16\nwater 4200 1 1 2 2 lava a.dds\n", "two texture names"},
      {"missing picture", "size 16 16\nheights-pgm none.pgm\n", "cannot read the picture"},
      {"object line that does not read", "size 16 16\nobject Storeable Tank 1\n", "object line does not read"},
      {"day-time key that does not read", "size 16 16\nconfig-key 10 0.5 x\n", "TIME and up to 39 numbers"},
      {"day-time key too long", "size 16 16\nconfig-key 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40\n", "TIME and up to 39 numbers"},
      {"object outside", "size 16 16\nobject Storeable Tank 1 100 9999 128 0 0 0 0 1.0 -1 0\n", "object outside the map"},
      {"field step", "size 16 16\nresource-field Ore 1 1 4 4 0\n", "X0 Y0 X1 Y1 STEP"},
      {"field turned round", "size 16 16\nresource-field Ore 4 4 1 1 1\n", "X0 Y0 X1 Y1 STEP"},
      {"passive heading", "size 16 16\npassive Rock 3 3 300\n", "RECORD X Y [HEADING]"},
      {"passive outside", "size 16 16\npassive Rock 40 3\n", "Rock outside the map"},
  };
  // A case passes when the build ends with 1 and its output contains the report text, which need
  // not be the whole message. The overlong key has a time and 40 numbers, just one above the
  // limit, and the width of 257 also misses by one.
  for (const Case& c : cases) {
    // The same file is written anew for each case, so the cases cannot affect each other through
    // it.
    ztest::WriteTextFile("lt/bad.txt", c.text);
    std::string out;
    EXPECT_EQ(ztest::RunCommand(tool + " build lt/bad.txt lt/bad.lnd", &out), 1) << c.name;
    EXPECT_NE(out.find(c.report), std::string::npos) << c.name << ": " << out;
  }
  std::string out;
  // lt/bad.txt still holds the text of the last case. Dumping it shows that the tool reports a
  // file of another kind instead of printing something from it.
  EXPECT_EQ(ztest::RunCommand(tool + " dump lt/bad.txt", &out), 1);
  EXPECT_NE(out.find("not a level file"), std::string::npos) << out;
}
