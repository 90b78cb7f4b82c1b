// Object visuals: the entity pool, models made and dropped for a game
// object, the kept model reference, and entities following their objects.
#include <gtest/gtest.h>

#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "game/objects/storeable.h"
#include "tests/support/test_support.h"
#include "view/model_data.h"
#include "view/model_file.h"
#include "view/object_visual.h"

namespace object_visual_test {

TEST(EntityPool, TakesSlotsInOrderAndReusesFreedOnes) {
  CEntityPool pool(64);
  auto* a = static_cast<unsigned char*>(pool.Allocate());
  auto* b = static_cast<unsigned char*>(pool.Allocate());
  auto* c = static_cast<unsigned char*>(pool.Allocate());
  EXPECT_EQ(b, a + 64);
  EXPECT_EQ(c, a + 128);
  pool.Free(b);
  EXPECT_EQ(pool.LiveCount(), 2);
  EXPECT_EQ(pool.Allocate(), b);
  std::vector<void*> more;
  for (int i = 3; i < CEntityPool::kBlockSlots + 1; ++i) more.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 2);
  int visited = 0;
  pool.ForEach([&](void*) { ++visited; });
  EXPECT_EQ(visited, CEntityPool::kBlockSlots + 1);
  for (void* p : more) pool.Free(p);
  pool.Trim();  // the second block is free again; the first still holds three
  EXPECT_EQ(pool.BlockCount(), 1);
  for (void* p : {a, b, c}) pool.Free(p);
  pool.Trim();
  EXPECT_EQ(pool.BlockCount(), 0);
}

// Every name resolves to the default model here (no file index): it is
// written into the working folder, where the model manager finds it.
class ObjectVisuals : public ::testing::Test {
 protected:
  void SetUp() override {
    StandardModelDesc d = MakeBoxModel(8, 8, 8);
    ASSERT_EQ(WriteStandardModel((ztest::TempDir() + "/" + kDefaultModelFile).c_str(), d), 1);
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
  }
  void TearDown() override {
    ReleaseKeptModels();
    FreeModelData();
    c_OBJECT_MANAGER::Shutdown();
  }
  static c_GEOM_OBJECT* ModelOf(const CObjectVisual& v) {
    auto* e = static_cast<CVisualMeshEntity*>(v.pEntity);
    auto* i = e ? dynamic_cast<c_GEOM_INSTANCE*>(e->GetModelInstance()) : nullptr;
    return i ? i->m_model : nullptr;
  }
  CViewVisualService service;
};

TEST_F(ObjectVisuals, CreatingAgainFreesTheFirstEntityAndKeepsTheVariant) {
  const int32_t live = MeshEntityPool().LiveCount();
  CObjectVisual v;
  service.CreateModel(&v, "Tree[2-4].std@3", 0, nullptr);
  ASSERT_NE(v.pEntity, nullptr);
  EXPECT_EQ(v.nVariant, 2);
  EXPECT_FLOAT_EQ(v.fScale, 3.0f);
  ASSERT_NE(v.pModel, nullptr);
  EXPECT_EQ(v.pModel, GetModelDescForFile(kDefaultModelFile));
  EXPECT_EQ(MeshEntityPool().LiveCount(), live + 1);
  v.nVariant = 4;
  service.CreateModel(&v, "Tree[2-4].std", 0, nullptr);
  EXPECT_EQ(MeshEntityPool().LiveCount(), live + 1);
  EXPECT_EQ(v.nVariant, 4);
  EXPECT_FALSE(service.HasRunOut(&v));
  EXPECT_FALSE(service.HasAnimation(&v));
  service.DestroyModel(&v);
  EXPECT_EQ(v.pEntity, nullptr);
  EXPECT_EQ(v.pModel, nullptr);
  EXPECT_EQ(MeshEntityPool().LiveCount(), live);
}

TEST_F(ObjectVisuals, AModelLoadedFirstGainsOneKeptReference) {
  CObjectVisual a, b;
  service.CreateModel(&a, "Crate.std", 0, nullptr);
  c_GEOM_OBJECT* model = ModelOf(a);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->m_refCount, 2);  // the instance and the kept reference
  service.CreateModel(&b, "Crate.std", 0, nullptr);
  EXPECT_EQ(ModelOf(b), model);
  EXPECT_EQ(model->m_refCount, 3);
  service.DestroyModel(&a);
  service.DestroyModel(&b);
  EXPECT_EQ(model->m_refCount, 1);  // loaded until the kept models are released
}

TEST_F(ObjectVisuals, EntitiesFollowTheirObjectsAndTakeSideColours) {
  CStoreable object;
  object.m_Pos = {2560 + 128, 512, 4096 + 256};
  object.m_Dir = {64, 0, 0};
  CObjectVisual v;
  service.CreateModel(&v, "Tank.std", 0, &object);
  auto* e = static_cast<CVisualMeshEntity*>(v.pEntity);
  ASSERT_NE(e, nullptr);
  service.SetSideColor(&v, 0xFF2868D8u);
  EXPECT_EQ(e->GetSideColour(), 0xFF2868D8u);
  UpdateObjectVisuals();
  c_VECTOR4 p;
  e->GetPosition(p);
  EXPECT_FLOAT_EQ(p.x, 10.5f * 24.0f);
  EXPECT_FLOAT_EQ(p.y, 48.0f);
  EXPECT_FLOAT_EQ(p.z, 24.0f);
  // A quarter turn takes the model's +y to the world's +x.
  const c_MATRIX& m = e->GetLocalMatrix();
  EXPECT_NEAR(m.m[1][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[1][1], 0.0f, 1e-6f);
  DetachAllVisualOwners();
  object.m_Pos.x = 0;
  UpdateObjectVisuals();
  e->GetPosition(p);
  EXPECT_FLOAT_EQ(p.x, 10.5f * 24.0f);  // detached: no longer follows
  service.DestroyModel(&v);
}

}  // namespace object_visual_test
