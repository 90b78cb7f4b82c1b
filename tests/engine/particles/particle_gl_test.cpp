// The demo effects drawn by the renderer on OpenGL (headless) over the
// viewer's ground, each at two times, compared with kept images within a
// tolerance. Z4410_RENDER_OUT names a folder to keep the frames in (to renew
// the kept images).
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tests/engine/particles/particle_draw_support.h"
#include "tools/viewer/viewer_particles.h"

namespace particle_gl_test {

constexpr int kSize = 64;

class ParticleGL : public rendertest::RenderTest {
 protected:
  ParticleGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(viewer_scene::Scene::WriteEffects(root));
    WriteEffect("Particles.efx", particle_draw_support::ReadSource("data/particles/Particles.efx"));
    scene.Build();
    shown.Start();
  }
  void TearDown() override {
    shown.Stop();
    ParticlesResetThrottle();
    scene.Destroy();
    RenderTest::TearDown();
  }

  // The effect written by the prt tool from its readable description.
  std::string WriteDemo(const std::string& name) {
    const std::string out = ztest::TempDir() + "/" + name + ".prt";
    std::string log;
    const std::string source = std::string(Z_SOURCE_DIR) + "/data/particles/" + name + ".txt";
    if (ztest::RunCommand(ztest::ToolPath("prt") + " write " + source + " " + out + " 2>&1", &log) != 0) return "";
    return out;
  }

  void Compare(const std::string& name, const std::vector<uint32_t>& frame) {
    kept_image::ExpectMatches(frame, kSize, name, "tests/engine/particles/golden/" + name);
  }

  viewer_scene::Scene scene;
  viewer_particles::Effect shown;
};

TEST_F(ParticleGL, DemoEffectsMatchTheKeptImagesAtTwoTimes) {
  // The rings play as ring instances: the placement ring's sprites and the
  // range ring's chain of marks.
  for (const char* name : {"smoke", "fire", "sparks", "dust", "placement_ring", "range_ring"}) {
    const std::string path = WriteDemo(name);
    ASSERT_FALSE(path.empty()) << name;
    // Particles draw from their own stream: the same seed gives the same frames.
    SetParticleRandomState(12345);
    ASSERT_TRUE(shown.Load(path.c_str(), std::string(name).ends_with("_ring"))) << name;
    int frame = 0;
    for (int at : {8, 16}) {
      shown.Advance(at - frame);
      frame = at;
      Compare(std::string(name) + "_" + std::to_string(at) + ".png", shown.Render(scene, kSize));
    }
  }
}

TEST_F(ParticleGL, GroundMarkEffectsCompile) {
  for (const char* name : {"common.fxh", "simple_with_light_and_alpha_addittive.efx", "terrain_mapped_bump.efx"})
    WriteEffect(name, particle_draw_support::ReadSource(std::string(name) == "common.fxh"
                                                           ? std::string("data/effects/") + name
                                                           : std::string("data/particles/") + name));
  // The manager reads its built-in effects when it is made: make it again.
  shown.Stop();
  scene.Destroy();
  c_MATERIAL_MANAGER::Destroy();
  c_MATERIAL_MANAGER::Create();
  scene.Build();
  shown.Start();
  d3dtest::Errors().clear();
  {
    c_TERRAIN_MARK_MESH additive(nullptr, 1, 1);
    for (const std::string& e : d3dtest::Errors()) ADD_FAILURE() << "additive: " << e;
    d3dtest::Errors().clear();
    D3DTexture* t = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    D3DAnimatedTexture first(t, 1), second(t, 1);
    c_TERRAIN_MARK_MESH bump(&first, &second);
    D3DInterface::ReleaseTexture(t);
    for (const std::string& e : d3dtest::Errors()) ADD_FAILURE() << "bump: " << e;
    EXPECT_EQ(additive.GetMaterialMesh()->GetMaterial()->GetFVF(), 594u);
    EXPECT_EQ(bump.GetMaterialMesh()->GetMaterial()->GetFVF(), 262994u);
  }
}

}  // namespace particle_gl_test
