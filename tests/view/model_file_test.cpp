// Visual names: variant ranges, particle names, the default model and scale
// ranges. No file exists here, so every name falls back to the default model
// and the looked-up path shows the resolution.
#include <gtest/gtest.h>

#include "view/model_file.h"

namespace model_file_test {

// Each row passes a name and a starting variant through ResolveModelFile and checks the returned
// file, the exists flag, the variant written back and the path. The path loses any "@" part and
// has its variant number filled in. When a name holds two ranges, the last one is replaced:
// "a[2-5]b[1-3]c.std" gives "a[2-5]b1c.std".
TEST(ModelFile, ResolvesVariantsAndFallsBackToTheDefault) {
  struct Case {
    const char* name;
    // The variant is passed in and written back: -1 takes the low end here, and a value outside
    // the range is clamped, so 7 in [1-4] becomes 4 and 0 becomes 1. Without a valid range it
    // stays as it was.
    int32_t variant, variantAfter;
    const char* path;
  } cases[] = {
      {"Tree[1-4].std@1-2", -1, 1, "Models\\Tree1.std"},
      {"Tree[1-4].std", 7, 4, "Models\\Tree4.std"},
      {"Tree[1-4].std", 2, 2, "Models\\Tree2.std"},
      {"Tree[1-4].std", 0, 1, "Models\\Tree1.std"},
      {"a[2-5]b[1-3]c.std", -1, 1, "Models\\a[2-5]b1c.std"},
      {"Box[x-3].std", -1, -1, "Models\\Box[x-3].std"},
      {"Box[1-3.std", -1, -1, "Models\\Box[1-3.std"},
      // A range whose high end is below its low end is no range.
      {"Tree[4-1].std", -1, -1, "Models\\Tree[4-1].std"},
      {"Tree[5-4].std", 3, 3, "Models\\Tree[5-4].std"},
      {"Smoke.PRT", -1, -1, "Particles\\Smoke.PRT"},
      {"Fire[2-2].prt@3", -1, 2, "Particles\\Fire2.prt"},
  };
  for (const Case& c : cases) {
    // Starting at 7 shows that the 0 checked below was really written by the call.
    int32_t variant = c.variant, exists = 7;
    std::string path;
    EXPECT_EQ(ResolveModelFile(c.name, &variant, &exists, &path), kDefaultModelFile) << c.name;
    EXPECT_EQ(exists, 0) << c.name;
    EXPECT_EQ(variant, c.variantAfter) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  int32_t variant = -1;
  EXPECT_EQ(ResolveModelFile(nullptr, &variant), kDefaultModelFile);
  EXPECT_TRUE(IsParticleName("a.Prt"));
  EXPECT_FALSE(IsParticleName("a.std"));
}

TEST(ModelFile, DrawsVariantsAndScalesFromTheGeneratorInAGame) {
  // The generator hook is global, so it is put back at the end for later tests.
  int32_t (*keep)() = g_VisualNameRandom;
  g_VisualNameRandom = [] { return 1001; };
  int32_t variant = -1;
  std::string path;
  ResolveModelFile("Tree[1-4].std", &variant, nullptr, &path);
  EXPECT_EQ(variant, 2);  // 1 + 1001 mod 4
  EXPECT_EQ(path, "Models\\Tree2.std");
  ResolveModelFile("Tree[1-4].std", &variant, nullptr, &path);
  EXPECT_EQ(variant, 2);  // kept once chosen
  float scale = 0.0f;
  EXPECT_TRUE(ScaleFromName("Rock.std@1-2", &scale));
  // The draw adds 1/999 of the range's width (2 - 1) to its low end.
  EXPECT_FLOAT_EQ(scale, 1.0f + 1.0f / 999.0f);
  g_VisualNameRandom = keep;
}

TEST(ModelFile, ScaleRanges) {
  struct Case {
    const char* name;
    float lo, hi;
    bool scaled;
    float scale, clampedFrom3;
  } cases[] = {
      {"Wall.std@2", 2, 2, true, 2, 2},       {"Wall.std@", 1, 1, false, 0, 1},
      {"Wall.std", 1, 1, false, 0, 1},        {"Tree[1-4].std@1-2", 1, 2, true, 1, 2},
      {"Rock.std@0.5-0.75", 0.5f, 0.75f, true, 0.5f, 0.75f},
  };
  for (const Case& c : cases) {
    float lo = 0, hi = 0, scale = 0;
    // A name without a number after "@" yields the range 1 to 1.
    ParseScaleRange(c.name, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, c.lo) << c.name;
    EXPECT_FLOAT_EQ(hi, c.hi) << c.name;
    EXPECT_EQ(ScaleFromName(c.name, &scale), c.scaled) << c.name;
    // Rows without a scale expect false, and their 0 is not compared.
    if (c.scaled) {
      EXPECT_FLOAT_EQ(scale, c.scale) << c.name;
    }
    // 3 lies above every range in the table, so each result is the high end, such as 0.75 for
    // "@0.5-0.75".
    EXPECT_FLOAT_EQ(ClampScaleToName(c.name, 3.0f), c.clampedFrom3) << c.name;
  }
}

}  // namespace model_file_test
