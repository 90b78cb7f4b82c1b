// tools/tex: patterns and pictures to DDS, cube maps from six faces, the
// header report, usage and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/test_support.h"

namespace tex_tool_test {

// Runs the tex command-line tool as a separate process and judges it by exit code, printed text
// and the files it leaves. Tests write small text patterns, have the tool turn them into DDS
// files, then decode those here and check format, size, levels and pixels. The commands use
// relative paths while Decoded looks under the temporary directory, so the tool has to run with
// that directory as its working one. Each test keeps to its own subdirectory, which lets the last
// one inspect everything in its folder.
d3dximg::Image Decoded(const std::string& path) {
  std::vector<uint8_t> bytes = ztest::ReadFile(ztest::TempDir() + "/" + path);
  d3dximg::Image img;
  EXPECT_EQ(d3dximg::Decode(bytes.data(), bytes.size(), &img), D3D_OK) << path;
  return img;
}

TEST(TexTool, PatternsBecomeDdsFilesWithMipsAndCubeFacesInOrder) {
  const std::string tool = ztest::ToolPath("tex");
  std::string out;
  ASSERT_EQ(ztest::RunCommand(tool + " --help", &out), 0);
  EXPECT_NE(out.find("usage: tex convert"), std::string::npos);

  ztest::WriteTextFile("p/sign.tpat",
                       "# a sign\nsize 16 8\nfill ff0000ff\nrect 0 0 8 8 80ff0000  # left half red, half clear\n");
  ASSERT_EQ(ztest::RunCommand(tool + " convert p/sign.tpat p/sign.dds --format argb", &out), 0) << out;
  d3dximg::Image argb = Decoded("p/sign.dds");
  EXPECT_EQ(argb.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(argb.width, 16u);
  EXPECT_EQ(argb.levels, 5u);
  uint32_t left, right;
  memcpy(&left, argb.data[0].data(), 4);
  // Texel 12 of the first row lies in the right half, columns 8 to 15, which the rectangle leaves
  // alone. The left value must be exactly the rectangle's colour, alpha included, so the rectangle
  // replaces the fill and is not blended with it.
  memcpy(&right, argb.data[0].data() + 12 * 4, 4);
  EXPECT_EQ(left, 0x80FF0000u);
  EXPECT_EQ(right, 0xFF0000FFu);
  ASSERT_EQ(ztest::RunCommand(tool + " convert p/sign.tpat p/sign5.dds --format dxt5 --no-mips", &out), 0) << out;
  d3dximg::Image dxt = Decoded("p/sign5.dds");
  EXPECT_EQ(dxt.format, D3DFMT_DXT5);
  EXPECT_EQ(dxt.levels, 1u);

  // Six faces, each a flat colour holding its position in blue.
  std::string faces;
  for (int f = 0; f < 6; ++f) {
    char text[64];
    // The last two hex digits are blue: face 0 gets 0a for 10 and face 5 gets 6e for 110.
    snprintf(text, sizeof(text), "size 8 8\nfill ff0000%02x\n", 10 + f * 20);
    ztest::WriteTextFile("p/face" + std::to_string(f) + ".tpat", text);
    faces += " p/face" + std::to_string(f) + ".tpat";
  }
  // The order of the six names on the command line is the face order that is checked below.
  ASSERT_EQ(ztest::RunCommand(tool + " cube p/cube.dds" + faces + " --format xrgb", &out), 0) << out;
  d3dximg::Image cube = Decoded("p/cube.dds");
  ASSERT_EQ(cube.type, D3DRTYPE_CUBETEXTURE);
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(cube.Level(f, 0)[0], 10 + f * 20) << "face " << f;
  ASSERT_EQ(ztest::RunCommand(tool + " info p/cube.dds", &out), 0);
  EXPECT_NE(out.find("type: cube"), std::string::npos) << out;
  EXPECT_NE(out.find("levels: 4"), std::string::npos) << out;
}

TEST(TexTool, Noise3DWritesATilingVolume) {
  const std::string tool = ztest::ToolPath("tex");
  std::string out;
  // The noise3d command reads no pattern file, so the test makes the output directory itself.
  std::filesystem::create_directories(ztest::TempDir() + "/v");
  ASSERT_EQ(ztest::RunCommand(tool + " noise3d v/noise.dds 16", &out), 0) << out;
  d3dximg::Image img = Decoded("v/noise.dds");
  EXPECT_EQ(img.type, D3DRTYPE_VOLUMETEXTURE);
  EXPECT_EQ(img.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(img.depth, 16u);
  ASSERT_EQ(img.Level(0, 0).size(), 16u * 16 * 16 * 4);
  // Smooth (neighbours close), varied, and wrapping: the last slice leads into the first.
  const std::vector<uint8_t>& t = img.Level(0, 0);
  // Reads one channel of a texel with x varying fastest, then y, then z. Texel (1, 3, 2) is number
  // (2 * 16 + 3) * 16 + 1 = 561, at byte 2244.
  auto at = [&](uint32_t x, uint32_t y, uint32_t z, int ch) { return (int)t[((z * 16 + y) * 16 + x) * 4 + ch]; };
  int lo = 255, hi = 0, step = 0;
  for (uint32_t z = 0; z < 16; ++z)
    for (uint32_t x = 0; x < 16; ++x) {
      lo = std::min(lo, at(x, 3, z, 0));
      hi = std::max(hi, at(x, 3, z, 0));
      // The modulo compares column 15 with column 0, so a seam at the edge counts as a step like
      // any other. The next line does the same across slices.
      step = std::max(step, std::abs(at(x, 3, z, 0) - at((x + 1) % 16, 3, z, 0)));
      step = std::max(step, std::abs(at(x, 3, z, 0) - at(x, 3, (z + 1) % 16, 0)));
    }
  EXPECT_GT(hi - lo, 64);
  EXPECT_LT(step, 100);  // a 4-texel cell rises at most 1.5 x its range / 4 per texel
  // Two sizes that are not powers of two, one of 256 and one that is no number.
  for (const char* bad : {"3", "12", "256", "x"})
    EXPECT_NE(ztest::RunCommand(tool + " noise3d v/bad.dds " + bad, &out), 0) << bad;
  EXPECT_FALSE(std::filesystem::exists(ztest::TempDir() + "/v/bad.dds"));
}

// Value noise: the lattice points every CELL pixels, smooth between them,
// varied, the same for the same seed; a cell outside 1..256 is refused.
TEST(TexTool, NoisePatternsAreSmoothVariedAndFollowTheirSeed) {
  const std::string tool = ztest::ToolPath("tex");
  std::string out;
  // The two patterns differ only in the second number, the seed, so different pixels can come from
  // nothing else.
  ztest::WriteTextFile("n/a.tpat", "size 32 32\nnoise 8 7 ff000000 ffffffff\n");
  ztest::WriteTextFile("n/b.tpat", "size 32 32\nnoise 8 8 ff000000 ffffffff\n");
  ASSERT_EQ(ztest::RunCommand(tool + " convert n/a.tpat n/a.dds --format argb --no-mips", &out), 0) << out;
  // Converts the same pattern a second time to show that the output repeats from run to run.
  ASSERT_EQ(ztest::RunCommand(tool + " convert n/a.tpat n/a2.dds --format argb --no-mips", &out), 0) << out;
  ASSERT_EQ(ztest::RunCommand(tool + " convert n/b.tpat n/b.dds --format argb --no-mips", &out), 0) << out;
  const d3dximg::Image a = Decoded("n/a.dds"), a2 = Decoded("n/a2.dds"), b = Decoded("n/b.dds");
  EXPECT_EQ(a.Level(0, 0), a2.Level(0, 0));
  EXPECT_NE(a.Level(0, 0), b.Level(0, 0));
  const std::vector<uint8_t>& t = a.Level(0, 0);
  int lo = 255, hi = 0, step = 0;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const uint8_t* p = &t[(y * 32 + x) * 4];
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x << " " << y;  // grey, opaque
      lo = std::min(lo, int(p[0]));
      hi = std::max(hi, int(p[0]));
      // Unlike the volume test, the last column is not compared with the first, so this pattern is
      // not required to tile.
      if (x + 1 < 32) step = std::max(step, std::abs(int(p[0]) - int(t[(y * 32 + x + 1) * 4])));
    }
  EXPECT_GT(hi - lo, 64);
  EXPECT_LE(step, 32);  // a lattice step of at most 255 spread over 8 pixels
  // The cell sizes just below and just above the range, and a line that lacks its second colour.
  for (const char* bad : {"noise 0 1 ff000000 ffffffff", "noise 257 1 ff000000 ffffffff", "noise 8 1 ff000000"}) {
    ztest::WriteTextFile("n/bad.tpat", std::string("size 8 8\n") + bad + "\n");
    EXPECT_NE(ztest::RunCommand(tool + " convert n/bad.tpat n/bad.dds", &out), 0) << bad;
  }
}

TEST(TexTool, BadInputsAreReportedAndWriteNothing) {
  const std::string tool = ztest::ToolPath("tex");
  std::string out;
  ztest::WriteTextFile("q/bad.tpat", "size 8 8\nsplash 3\n");
  EXPECT_NE(ztest::RunCommand(tool + " convert q/bad.tpat q/bad.dds", &out), 0);
  // The unknown word stands on the second line, and the message must give file and line.
  EXPECT_NE(out.find("q/bad.tpat:2"), std::string::npos) << out;
  // Starts with the DDS magic but ends there, so the info command must fail for want of a header.
  ztest::WriteTextFile("q/cut.tpat", "DDS |");
  EXPECT_NE(ztest::RunCommand(tool + " info q/cut.tpat", &out), 0);
  // A valid picture, but 8 x 4 is not square and cannot be a cube face.
  ztest::WriteTextFile("q/wide.tpat", "size 8 4\nfill ff000000\n");
  std::string faces;
  for (int f = 0; f < 6; ++f) faces += " q/wide.tpat";
  EXPECT_NE(ztest::RunCommand(tool + " cube q/cube.dds" + faces, &out), 0);
  EXPECT_NE(ztest::RunCommand(tool + " convert q/wide.tpat q/x.dds --format dxt9", &out), 0);
  EXPECT_NE(ztest::RunCommand(tool, &out), 0);
  // Every input here is a .tpat file, so any other extension is output left behind by a failed
  // run.
  for (const auto& entry : std::filesystem::directory_iterator(ztest::TempDir() + "/q"))
    EXPECT_EQ(entry.path().extension(), ".tpat") << entry.path();  // nothing written, no log files either
}

}  // namespace tex_tool_test
