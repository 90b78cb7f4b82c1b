// tools/model: descriptions to files and files back to text.
#include <cmath>

#include "tests/engine/3dCore/Model/model_support.h"

namespace model_tool_test {

TEST(ModelTool, BuildsListedMeshesAndShapesAndDumpsThemBack) {
  const std::string dir = ztest::TempDir() + "/tool/";
  ztest::WriteTextFile("tool/ramp.txt",
                       "name ramp\nmaterial stone flat rock.dds\nmesh stone 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"
                       "locator top 0 0 1\nstate idle 0 4 1\n");
  ztest::WriteTextFile("tool/pump.txt", "name pump\nshape rotor\nframes 8\n");
  // An arm with a material and a box: skinned on the processor with the
  // shader, its box the whole arm.
  ztest::WriteTextFile("tool/crane.txt",
                       "name crane\nshape arm\nframes 6\nmaterial arm paint.efx\nbox -0.5 -0.5 0 0.5 0.5 4\n");
  ztest::WriteTextFile("tool/bad.txt", "name bad\nmaterial m\nmesh m 0\nv 0 0 0\nf 0 1 2\n");
  const std::string tool = ztest::ToolPath("model");
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "ramp.txt " + dir + " 2>/dev/null"), 0);
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "pump.txt " + dir + " 2>/dev/null"), 0);
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "crane.txt " + dir + " 2>/dev/null"), 0);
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
  EXPECT_EQ(run("dump " + dir + "crane.skn"), 0);
  EXPECT_EQ(out, "model type 2\nskinned mesh lod 0 vertices 48 indices 72 bones 2 cpu\nlocator hand\nbox -0.5 -0.5 0 0.5 0.5 4\n");
  const std::vector<uint8_t> skin = ztest::ReadFile(dir + "crane.skn");
  EXPECT_NE(std::string(skin.begin(), skin.end()).find("paint.efx"), std::string::npos);
  EXPECT_EQ(run("dump " + dir + "crane.skn.fstate"), 0);
  EXPECT_EQ(out, "state rest 0 0 0\nstate bend 0 5 1\n");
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

// Bones make a key-framed model; a locator on a barrel bone turns with it.
TEST(ModelTool, BonesAndBarrels) {
  const std::string dir = ztest::TempDir() + "/bones/";
  const std::string good =
      "name gun\nmaterial m\nbone body - 0 0 0\nbone barrel body 0 3 2 barrel\nmesh m 0 body\n"
      "block -1 -1 0 1 1 1\nmesh m 0 barrel\nblock -1 3 1 1 19 3\nlocator BULLET1 0 19 2 barrel\n"
      "locator HIT 0 0 4\n";
  ztest::WriteTextFile("bones/gun.txt", good);
  const std::string tool = ztest::ToolPath("model");
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "gun.txt " + dir + " 2>/dev/null"), 0);
  std::string out;
  EXPECT_EQ(ztest::RunCommand("(" + tool + " dump " + dir + "gun.key 2>/dev/null)", &out), 0);
  EXPECT_EQ(out, "bone body frames 1 keys 1\n  bone barrel frames 1 keys 1\n    bone BULLET1 frames 1 keys 1\n");

  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  {
    c_ENTITY_OBJECT entity((dir + "gun.kfr").c_str(), 0);
    auto* instance = dynamic_cast<c_GEOM_INSTANCE*>(entity.GetModelInstance());
    ASSERT_NE(instance, nullptr);
    const int32_t bullet = instance->m_model->FindLocator(instance, "BULLET1");
    const int32_t hit = instance->m_model->FindLocator(instance, "HIT");
    struct Case {
      float angle, y, z;
    } cases[] = {{0.0f, 19, 2}, {1.5707964f, 3, 18}, {-1.5707964f, 3, -14}};
    for (const Case& c : cases) {
      entity.SetBarrelAngle(c.angle);
      entity.Animate();
      EXPECT_NEAR(instance->GetLocatorMatrix(bullet).m[3][1], c.y, 1e-4) << c.angle;
      EXPECT_NEAR(instance->GetLocatorMatrix(bullet).m[3][2], c.z, 1e-4) << c.angle;
      EXPECT_NEAR(instance->GetLocatorMatrix(hit).m[3][2], 4.0f, 1e-6) << c.angle;  // the body stays
    }
  }
  c_OBJECT_MANAGER::Shutdown();

  const char* const bad[] = {
      "bone a nowhere 0 0 0\n",                                          // unknown parent
      "bone a - 0 0 0\nbone a - 0 0 0\n",                               // the same name twice
      "bone a - 0 0 0 wobble\n",                                          // unknown flag
      "bone a - 0 0 0\nmaterial m\nmesh m 0 b\nblock 0 0 0 1 1 1\n",  // mesh on an unknown bone
      "bone a - 0 0 0\nlocator HIT 0 0 0 b\nmaterial m\nmesh m 0\nblock 0 0 0 1 1 1\n",
      "bone a - 0 0 0 barrel\nlocator a 0 0 0 a\nmaterial m\nmesh m 0\nblock 0 0 0 1 1 1\n",  // rider named as a bone
  };
  for (const char* text : bad) {
    ztest::WriteTextFile("bones/bad.txt", std::string("name bad\n") + text);
    EXPECT_EQ(ztest::RunCommand(tool + " build " + dir + "bad.txt " + dir + " 2>/dev/null"), 1) << text;
  }
}

// Poses give a bone a place and turn from a frame on: what rides it (a mesh
// or a locator) keeps its offset from the bone's point and turns about it;
// every bone of the model gets the same frame count.
TEST(ModelTool, PosedBones) {
  const std::string dir = ztest::TempDir() + "/poses/";
  ztest::WriteTextFile("poses/man.txt",
                       "name man\nmaterial m\nbone hips - 0 0 3\nbone leg hips 0 0 3\nmesh m 0 hips\n"
                       "block -1 -1 3 1 1 6\nmesh m 0 leg\nblock -0.5 -0.5 0 0.5 0.5 3\n"
                       "locator HIT 0 0 6 hips\nlocator FOOT 0 0 0 leg\n"
                       "pose hips 1 0 0 3\npose leg 1 0 0 3\n"
                       "pose hips 2 0 0 1.5\npose leg 2 0 0 1.5 90\n");
  const std::string tool = ztest::ToolPath("model");
  ASSERT_EQ(ztest::RunCommand(tool + " build " + dir + "man.txt " + dir + " 2>/dev/null"), 0);
  std::string out;
  EXPECT_EQ(ztest::RunCommand("(" + tool + " dump " + dir + "man.key 2>/dev/null)", &out), 0);
  EXPECT_EQ(out, "bone hips frames 3 keys 3\n  bone leg frames 3 keys 3\n");

  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  {
    c_ENTITY_OBJECT entity((dir + "man.kfr").c_str(), 0);
    auto* instance = dynamic_cast<c_GEOM_INSTANCE*>(entity.GetModelInstance());
    ASSERT_NE(instance, nullptr);
    const int32_t hit = instance->m_model->FindLocator(instance, "HIT");
    const int32_t foot = instance->m_model->FindLocator(instance, "FOOT");
    // Frame 2 lowers the hips by 1.5 and swings the leg a quarter turn about
    // x at the hip: the foot ends level with it, off to one side.
    struct Case {
      float frame, hitZ, footY, footZ;
    } cases[] = {{0, 6, 0, 0}, {1, 6, 0, 0}, {2, 4.5f, 3, 1.5f}, {3, 6, 0, 0}};
    for (const Case& c : cases) {
      entity.SetAnimationTime(c.frame);
      entity.Animate();
      EXPECT_NEAR(instance->GetLocatorMatrix(hit).m[3][2], c.hitZ, 1e-4) << c.frame;
      EXPECT_NEAR(std::fabs(instance->GetLocatorMatrix(foot).m[3][1]), c.footY, 1e-4) << c.frame;
      EXPECT_NEAR(instance->GetLocatorMatrix(foot).m[3][2], c.footZ, 1e-4) << c.frame;
    }
  }
  c_OBJECT_MANAGER::Shutdown();

  const char* const bad[] = {
      "pose a 1 0 0 0\nbone a - 0 0 0\n",                  // before its bone
      "bone a - 0 0 0\npose a 0 0 0 0\n",                  // frame 0 is the bone line's
      "bone a - 0 0 0\npose a 2 0 0 0\npose a 2 0 0 1\n",  // frames must rise
      "bone a - 0 0 0 barrel\npose a 1 0 0 0\n",           // a barrel turns by its angle only
      "bone a - 0 0 0\npose a 1 0 0\n",                    // no height
      "bone a - 0 0 0\npose a 1 0 0 0 90 x\n",             // a turn that is no number
      "bone a - 0 0 0\npose a 1 0 0 0 1 2 3 4\n",          // four turns
  };
  for (const char* text : bad) {
    ztest::WriteTextFile("poses/bad.txt", std::string("name bad\nmaterial m\nmesh m 0\nblock 0 0 0 1 1 1\n") + text);
    EXPECT_EQ(ztest::RunCommand(tool + " build " + dir + "bad.txt " + dir + " 2>/dev/null"), 1) << text;
  }
}

}  // namespace model_tool_test
