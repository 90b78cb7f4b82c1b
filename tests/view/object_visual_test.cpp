// Object visuals: the entity pool, models made and dropped for a game
// object, the kept model reference, and entities following their objects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <string>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/file_stream.h"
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
// written into the working folder, where the model manager finds it. It
// carries "CANNON1" 2 ahead and 7 up, turned 32 steps.
class ObjectVisuals : public ::testing::Test {
 protected:
  void SetUp() override {
    StandardModelDesc d = MakeBoxModel(8, 8, 8);
    LocatorDesc l;
    l.name = "CANNON1";
    l.matrix = ModelTranslation(0, 2, 7);
    l.pivot.SetIdentity();
    l.alpha = c_VECTOR4{0, -0.78539816f, 0, 0};
    d.locators.push_back(l);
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

// A part hangs on the frame of its carrier's mount point and moves with it;
// a mount point the carrier lacks takes it off again.
TEST_F(ObjectVisuals, PartsHangOnTheirCarriersMountPointFrames) {
  CStoreable object;
  object.m_Pos = {2560, 2560, 4096};
  object.m_Dir = {64, 0, 0};
  CObjectVisual hull, turret;
  service.CreateModel(&hull, "Tank.std", 0, &object);
  service.CreateModel(&turret, "Turret.std", 0, nullptr);
  const CModelData* data = ModelDataOfDesc(hull.pModel);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->mountPoints.IsPresent(0));
  EXPECT_EQ(data->mountPoints.entries[0].direction, 32);
  EXPECT_EQ(hull.pModel->mountPoints[0].direction, 32);  // the game's copy
  EXPECT_EQ(hull.pModel->mountPoints[0].z, 74);           // 7 world units: trunc(7 x 256) / 24
  service.AttachToMountPoint(&turret, &hull, 0);
  auto* h = static_cast<CVisualMeshEntity*>(hull.pEntity);
  auto* t = static_cast<CVisualMeshEntity*>(turret.pEntity);
  EXPECT_TRUE(service.HasParent(&turret));
  EXPECT_EQ(t->GetLocator(), data->mountPoints.entries[0].frame);
  UpdateObjectVisuals();  // the hull takes the object's place; the turret follows no object
  h->Animate();
  h->Update();
  t->UpdateParentTransform();
  const c_MATRIX& m = t->GetParentTransform();
  // The quarter turn takes the point's +y to +x: (0, 2, 7) lands at (2, 0, 7).
  EXPECT_NEAR(m.m[3][0], 240.0f + 2.0f, 1e-3f);
  EXPECT_NEAR(m.m[3][1], 240.0f, 1e-3f);
  EXPECT_NEAR(m.m[3][2], 7.0f, 1e-3f);
  service.AttachToMountPoint(&turret, &hull, 1);  // "CANNON2": absent
  EXPECT_FALSE(service.HasParent(&turret));
  service.AttachToMountPoint(&turret, &hull, 0);
  service.DestroyModel(&hull);  // the carrier goes first: the part is let go
  EXPECT_EQ(t->GetParent(), nullptr);
  service.DestroyModel(&turret);
}

// The damage look is the entity's destruction factor, kept within 0..1.
TEST_F(ObjectVisuals, TheDamageLookIsTheEntitysDestructionFactor) {
  CObjectVisual v;
  service.CreateModel(&v, "Tank.std", 0, nullptr);
  auto* e = static_cast<CVisualMeshEntity*>(v.pEntity);
  for (auto [amount, shown] : {std::pair{0.25f, 0.25f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {std::nanf(""), 0.0f}}) {
    service.SetDamageLook(&v, amount, 0);
    EXPECT_EQ(e->GetDestructionFactor(), shown) << amount;
  }
  service.DestroyModel(&v);
}

// The trail effect written by the prt tool from its readable description.
class ParticleVisuals : public ObjectVisuals {
 protected:
  void SetUp() override {
    ObjectVisuals::SetUp();
    for (const char* name : {"trail", "flash"}) {
      const std::string out = ztest::TempDir() + "/" + name + ".prt";
      const std::string source = std::string(Z_SOURCE_DIR) + "/data/particles/" + name + ".txt";
      ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("prt") + " write " + source + " " + out), 0);
      auto effect = std::make_unique<c_PARTICLE_EFFECT>();
      CDiskStream s(out.c_str(), STREAM_READ, 0, -1, 4096);
      ASSERT_TRUE(s.IsOk() && effect->Read(&s, 1)) << name;
      effect->RefCount = 1000;  // held here, not by the cache
      effects.push_back(std::move(effect));
    }
    HeadlessServices::SetGameTick(0);
    UpdateObjectVisuals();
  }
  void TearDown() override {
    // Effects the view still plays hold the effects about to go.
    for (int32_t i = 0; i < 600 && FreeEffectCount() > 0; ++i) Ticks(1);
    EXPECT_EQ(FreeEffectCount(), 0);
    ObjectVisuals::TearDown();
  }
  // A particle visual showing an instance of effect i.
  CVisualParticleEntity* MakeParticleVisual(CObjectVisual* v, size_t i) {
    c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
    instance->Start(effects[i].get());
    auto* e = new CVisualParticleEntity(instance);
    v->pEntity = static_cast<c_ENTITY*>(e);
    v->bParticle = true;
    return e;
  }
  void Ticks(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      HeadlessServices::SetGameTick(++tick);
      UpdateObjectVisuals();
    }
  }
  std::vector<std::unique_ptr<c_PARTICLE_EFFECT>> effects;
  uint32_t tick = 0;
};

// The copy becomes the instance the entity shows and dies with it; the
// instance shown before is deleted at once; the source stays its owner's.
TEST_F(ParticleVisuals, ACopiedInstanceIsTheVisualsOwn) {
  CObjectVisual v;
  CVisualParticleEntity* e = MakeParticleVisual(&v, 0);
  c_PARTICLE_EFFECT* trail = effects[0].get();
  c_PARTICLE_EFFECT* flash = effects[1].get();
  const int32_t trailRefs = trail->RefCount, flashRefs = flash->RefCount;
  c_PARTICLE_INSTANCE* source = ParticleInstanceAlloc();
  source->Start(flash);
  for (int i = 0; i < 3; ++i) source->Update(nullptr, nullptr);
  c_PARTICLE_INSTANCE* shown = e->Instance;
  EXPECT_TRUE(CopyParticleInstance(&v, shown));  // itself: nothing changes
  EXPECT_EQ(e->Instance, shown);
  ASSERT_TRUE(CopyParticleInstance(&v, source));
  EXPECT_NE(e->Instance, source);
  EXPECT_EQ(e->Instance->Effect, flash);
  EXPECT_EQ(e->Instance->Frame, source->Frame);
  EXPECT_EQ(trail->RefCount, trailRefs - 1);  // the old instance is gone
  EXPECT_EQ(flash->RefCount, flashRefs + 2);  // the source's and the copy's
  EXPECT_NE(source->Update(nullptr, nullptr), 0);  // the source still plays
  delete source;
  service.DestroyModel(&v);  // the copy's particles play out, then it goes
  for (int32_t i = 0; i < 600 && FreeEffectCount() > 0; ++i) Ticks(1);
  EXPECT_EQ(flash->RefCount, flashRefs);
  EXPECT_EQ(trail->RefCount, trailRefs - 1);
  CObjectVisual mesh;
  service.CreateModel(&mesh, "Tank.std", 0, nullptr);
  c_PARTICLE_INSTANCE* other = ParticleInstanceAlloc();
  EXPECT_FALSE(CopyParticleInstance(&mesh, other));
  delete other;
  service.DestroyModel(&mesh);
}

// A particle visual that goes while its particles live (a shot's trail)
// plays out as the view's own effect: it emits no more, steps with the game
// ticks and is deleted when its last particle is gone. Owners are detached
// from particle entities as from models.
TEST_F(ParticleVisuals, ATrailPlaysOutAfterItsVisualGoes) {
  const int32_t live = ParticleEntityPool().LiveCount(), free = FreeEffectCount();
  CStoreable object;
  object.m_Pos = {2560, 2560, 4096 + 256};
  CObjectVisual v;
  CVisualParticleEntity* e = MakeParticleVisual(&v, 0);
  e->m_owner = &object;
  e->m_object = &object;
  Ticks(10);
  EXPECT_EQ(e->Instance->Position[0], 2560);  // the instance follows its object
  EXPECT_EQ(e->Instance->Position[2], 4096 + 256);
  ASSERT_TRUE(e->Instance->HasParticles());
  service.DestroyModel(&v);
  EXPECT_EQ(v.pEntity, nullptr);
  EXPECT_EQ(FreeEffectCount(), free + 1);
  EXPECT_EQ(e->m_object, nullptr);
  int32_t ticks = 0;
  while (FreeEffectCount() > free && ticks < 300) Ticks(1), ++ticks;
  EXPECT_EQ(FreeEffectCount(), free);
  EXPECT_EQ(ParticleEntityPool().LiveCount(), live);

  CObjectVisual quiet, trail, late;
  MakeParticleVisual(&trail, 0);
  MakeParticleVisual(&late, 0)->m_owner = &object;
  Ticks(10);
  service.DestroyModel(&trail);
  e = MakeParticleVisual(&quiet, 0);  // no step yet: nothing emitted
  e->m_owner = &object;
  EXPECT_EQ(FreeEffectCount(), free + 1);
  // A game ends: owners are forgotten, the view's own effects go. Shots the
  // teardown removes after that leave no trail behind (nothing would step
  // or delete it).
  DetachAllVisualOwners();
  EXPECT_EQ(e->m_owner, nullptr);
  EXPECT_EQ(FreeEffectCount(), free);
  service.DestroyModel(&quiet);
  service.DestroyModel(&late);
  EXPECT_EQ(FreeEffectCount(), free);
  EXPECT_EQ(ParticleEntityPool().LiveCount(), live);
}

}  // namespace object_visual_test
