/*
 * Checks how EngineSettings builds file paths and turns key codes into table indices. The path
 * test walks one settings object through its whole life: no root yet, a root with forward slashes,
 * a root with backslashes, then no object at all. Each stage relies on the state the stage before
 * it left behind. The error list is cleared once at the start, so the later counts include the
 * earlier reports.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"

namespace {

using d3dtest::Errors;

TEST(EngineSettings, MakePathJoinsFolderSubFolderAndName) {
  Errors().clear();
  ErrorHandler = d3dtest::RecordError;
  EngineSettings::Create();
  char path[512];
  EngineSettings::MakePath("rock.dds", nullptr, 0, path);
  EXPECT_STREQ(path, "rock.dds");  // no root yet: the bare name
  EngineSettings::SetDataPath("data");
  struct Case {
    const char* name;
    const char* sub;
    int kind;
    const char* expected;
  } cases[] = {
      {"rock.dds", nullptr, EngineSettings::PATH_TEXTURES, "data/textures/rock.dds"},
      {"rock.dds", "terrain/", EngineSettings::PATH_TEXTURES, "data/textures/terrain/rock.dds"},
      {"a.lvl", nullptr, EngineSettings::PATH_LEVELS, "data/levels/a.lvl"},
      {"t.bin", nullptr, EngineSettings::PATH_TERRAINS, "data/editor/terrains/t.bin"},
      {"x.vsh", nullptr, EngineSettings::PATH_VS, "data/vs/x.vsh"},
      {"x.psh", nullptr, EngineSettings::PATH_PS, "data/ps/x.psh"},
  };
  for (const Case& c : cases) {
    EngineSettings::MakePath(c.name, c.sub, c.kind, path);
    EXPECT_STREQ(path, c.expected);
  }
  EXPECT_TRUE(Errors().empty());
  // An unknown kind writes an empty text; only the first such call is reported.
  strcpy(path, "garbage");
  EngineSettings::MakePath("rock.dds", nullptr, 9, path);
  EXPECT_STREQ(path, "");
  strcpy(path, "garbage");
  EngineSettings::MakePath("rock.dds", nullptr, -1, path);
  EXPECT_STREQ(path, "");
  // Kinds 9 and -1 add one report between them. The list is not cleared afterwards, so the missing
  // object below brings the total to 2, not to 1.
  EXPECT_EQ(Errors().size(), 1u);
  // A root with backslashes gives mixed separators, as given; an overlong path is cut, not overrun.
  EngineSettings::SetDataPath("C:\\games\\z");
  EngineSettings::MakePath("m.dds", nullptr, 6, path);
  EXPECT_STREQ(path, "C:\\games\\z/material/m.dds");
  std::string longName(700, 'n');
  EngineSettings::MakePath(longName.c_str(), nullptr, 0, path);
  // The buffer holds 512 characters: 511 of text and the closing zero. The 700-character name
  // alone is longer than that.
  EXPECT_EQ(strlen(path), 511u);
  EngineSettings::Destroy();
  // No object: an empty text as well, reported once.
  for (int k = 0; k < 3; ++k) {
    strcpy(path, "garbage");
    EngineSettings::MakePath("rock.dds", nullptr, 0, path);
    EXPECT_STREQ(path, "");
  }
  EXPECT_EQ(Errors().size(), 2u);
  ErrorHandler = nullptr;
}

TEST(EngineSettings, KeyIndicesFollowTheTable) {
  struct Case {
    int code, index;
  } cases[] = {{88, 0},   {203, 1},  {205, 2},  {200, 3},  {208, 4},  {57, 5},   {16, 6},   {25, 15},
               {30, 16},  {38, 24},  {44, 25},  {50, 31},  {11, 32},  {2, 33},   {10, 41},  {78, 42},
               {74, 43},  {55, 44},  {13, 45},  {12, 46},  {28, 47},  {156, 48}, {14, 49},  {201, 50},
               {209, 51}, {199, 52}, {207, 53}, {210, 54}, {211, 55}, {1, 56},   {59, 57},  {68, 66},
               {183, 67}, {87, 68},  {0, 68},   {212, 68}, {-5, 68},  {100, 68}};
  // Codes without an entry share index 68, whether zero, negative, between known codes (100) or
  // beyond them (212). The index therefore stays within 0 to 68 for every code tried here.
  for (const Case& c : cases) EXPECT_EQ(EngineSettings::GetKeyIndex(c.code), c.index) << "code " << c.code;
}

}  // namespace
