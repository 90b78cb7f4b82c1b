// A skinned, animated model drawn on the OpenGL device at two key times:
// the arm stands upright at the first key and is bent flat at the third.
#include "tests/engine/3dCore/Model/model_support.h"

namespace skinned_render_test {

using namespace modeltest;

class SkinnedRender : public d3dtest::EngineDeviceTest {
 protected:
  void TearDown() override {
    c_OBJECT_MANAGER::Shutdown();
    g_EntityObjectFactory = EntityObjectFactory{};
    d3dtest::EngineDeviceTest::TearDown();
  }
};

// Covered pixels of a 64 x 64 side view (y across, z up, z = 2 in the middle).
std::vector<uint32_t> DrawArmAt(c_ENTITY_OBJECT& arm, float time) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  arm.SetAnimationTime(time);
  arm.Animate();
  arm.Update();
  auto* instance = static_cast<c_GEOM_INSTANCE*>(arm.GetModelInstance());
  c_MATRIX identity = Identity();
  instance->PrepareDraw(identity);
  c_MATRIX view, projection;
  view.SetLookAt(5, 0, 2, 0, 0, 2, 0, 0, 1);
  // Depths 4.5..5.5 land inside both the -1..1 and the 0..1 clip ranges.
  projection.SetOrtho(-4, 4, -4, 4, 0.5f, 8);
  device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
  device->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&view));
  device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  D3DInterface::BeginFrame(static_cast<int32_t>(time) + 1);
  D3DInterface::BeginScene(1);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  c_MATRIX world, normal;
  c_AABB box;
  float alpha = 1.0f;
  c_MESH* mesh = instance->GetMesh(0, &box, &world, &normal, &alpha);
  EXPECT_TRUE(mesh);
  if (mesh) {
    EXPECT_EQ(mesh->Draw(static_cast<c_RAWMESH*>(mesh)->GetFVF(), 4), 24);
  }
  D3DInterface::EndScene(1);
  std::vector<uint32_t> pixels(64 * 64);
  EXPECT_EQ(D3DInterface::GetPixels(0, 0, 63, 63, pixels.data()), 1);
  return pixels;
}

bool Covered(const std::vector<uint32_t>& px, int column, int row) { return (px[row * 64 + column] & 0xFFFFFF) != 0; }

TEST_F(SkinnedRender, TheArmsSilhouetteFollowsItsKeys) {
  if (Create(D3D9_BACKEND_OPENGL, 64, 64) != 1) GTEST_SKIP() << "no OpenGL device";
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  const std::string dir = ztest::TempDir() + "/";
  ASSERT_EQ(WriteKeyFile((dir + "render.key").c_str(), MakeArmKeys(30)), 1);
  SkinModelDesc desc = MakeArmSkin("render.key", false);
  desc.materials[0].normal = 0;
  desc.materials[0].texSizes[0] = 0;  // position and colour: drawn by the fixed pipeline
  ASSERT_EQ(WriteSkinModel((dir + "render.skn").c_str(), desc), 1);
  c_ENTITY_OBJECT arm((dir + "render.skn").c_str(), 0);
  ASSERT_TRUE(arm.GetModelInstance());

  // Rows: z = 3.5 is row 20, z = 2 row 32, z = 0.5 row 44; columns: y = 0 is
  // column 32, y = +-1.5 columns 20 and 44.
  const std::vector<uint32_t> upright = DrawArmAt(arm, 0);
  EXPECT_TRUE(Covered(upright, 32, 20));
  EXPECT_TRUE(Covered(upright, 32, 44));
  EXPECT_FALSE(Covered(upright, 20, 32));
  EXPECT_FALSE(Covered(upright, 44, 32));

  const std::vector<uint32_t> bent = DrawArmAt(arm, 25);
  EXPECT_FALSE(Covered(bent, 32, 20));  // the forearm left the top
  EXPECT_TRUE(Covered(bent, 32, 44));   // the upper arm stays
  EXPECT_NE(Covered(bent, 20, 32), Covered(bent, 44, 32));  // laid flat to one side
}

}  // namespace skinned_render_test
