// tools/model: descriptions to files and files back to text.
#include "tests/engine/3dCore/Model/model_support.h"

namespace model_tool_test {

TEST(ModelTool, BuildsListedMeshesAndShapesAndDumpsThemBack) {
  const std::string dir = ztest::TempDir() + "/tool/";
  ztest::WriteTextFile("tool/ramp.txt",
                       "name ramp\nmaterial stone flat rock.dds\nmesh stone 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"
                       "locator top 0 0 1\nstate idle 0 4 1\n");
  ztest::WriteTextFile("tool/pump.txt", "name pump\nshape rotor\nframes 8\n");
  ztest::WriteTextFile("tool/bad.txt", "name bad\nmaterial m\nmesh m 0\nv 0 0 0\nf 0 1 2\n");
  const std::string tool = ztest::ToolPath("model");
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "ramp.txt " + dir + " 2>/dev/null"), 0);
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "pump.txt " + dir + " 2>/dev/null"), 0);
  EXPECT_EQ(ztest::RunCommand(tool + " build " + dir + "bad.txt " + dir + " 2>/dev/null"), 1);
  std::string out;
  // Standard output only, fresh for each command.
  auto run = [&](const std::string& args) {
    out.clear();
    return ztest::RunCommand("(" + tool + " " + args + " 2>/dev/null)", &out);
  };
  EXPECT_EQ(run("dump " + dir + "ramp.std"), 0);
  EXPECT_EQ(out, "model type 1\nmesh lod 1 vertices 3 indices 3\nlocator top\n");
  // The material block carries the description the material system builds from.
  const std::vector<uint8_t> bytes = ztest::ReadFile(dir + "ramp.std");
  const std::string file(bytes.begin(), bytes.end());
  for (const char* text : {"EFXShaderName", "flat", "EFXTex0", "rock.dds"})
    EXPECT_NE(file.find(text), std::string::npos) << text;
  EXPECT_EQ(run("dump " + dir + "ramp.std.fstate"), 0);
  EXPECT_EQ(out, "state idle 0 4 1\n");
  EXPECT_EQ(run("dump " + dir + "pump.key"), 0);
  EXPECT_EQ(out, "bone base frames 1 keys 1\nbone hub frames 8 keys 8\n");
  EXPECT_EQ(run("dump " + dir + "bad.std"), 1);
}

TEST(ModelTool, BlocksAndMaterialColours) {
  const std::string dir = ztest::TempDir() + "/blocks/";
  ztest::WriteTextFile("blocks/hut.txt",
                       "name hut\nmaterial paint painted.efx\ncolour paint 0.5 0.25 0.125 0.75\nmesh paint 0\n"
                       "block -1 -1 0 1 1 2\nblock -2 -2 2 2 2 3\n");
  ztest::WriteTextFile("blocks/nocolour.txt", "name x\nmaterial paint\ncolour other 1 1 1\n");
  ztest::WriteTextFile("blocks/noblock.txt", "name y\nblock 0 0 0 1 1\n");
  const std::string tool = ztest::ToolPath("model");
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "hut.txt " + dir + " 2>/dev/null"), 0);
  EXPECT_EQ(ztest::RunCommand(tool + " build " + dir + "nocolour.txt " + dir + " 2>/dev/null"), 1);
  EXPECT_EQ(ztest::RunCommand(tool + " build " + dir + "noblock.txt " + dir + " 2>/dev/null"), 1);
  std::string out;
  EXPECT_EQ(ztest::RunCommand("(" + tool + " dump " + dir + "hut.std 2>/dev/null)", &out), 0);
  EXPECT_EQ(out, "model type 1\nmesh lod 0 vertices 48 indices 72\n");
  const std::vector<uint8_t> bytes = ztest::ReadFile(dir + "hut.std");
  const std::string file(bytes.begin(), bytes.end());
  for (const char* text : {"ConstColorTweak", "SidecolorAmountTweak"})
    EXPECT_NE(file.find(text), std::string::npos) << text;
}

}  // namespace model_tool_test
