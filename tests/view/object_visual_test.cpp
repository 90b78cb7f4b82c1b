// Object visuals: the entity pool, models made and dropped for a game
// object, the kept model reference, and entities following their objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/memory.h"
#include "game/objects/model_desc.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/world/world.h"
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

// A visit that makes entities (a shot's first placing starts its muzzle
// flash) grows the pool by whole blocks, and one that deletes an entity
// frees a slot the walk has not reached: the walk goes on over the blocks it
// started with and skips the freed slot.
TEST(EntityPool, AVisitMayAllocateAndFreeSlots) {
  CEntityPool pool(64);
  std::vector<unsigned char*> first;
  for (int i = 0; i < CEntityPool::kBlockSlots; ++i) first.push_back(static_cast<unsigned char*>(pool.Allocate()));
  ASSERT_EQ(pool.BlockCount(), 1);
  std::vector<void*> made, visited;
  pool.ForEach([&](void* slot) {
    if (visited.empty()) {
      for (int i = 0; i < 8 * CEntityPool::kBlockSlots; ++i) made.push_back(pool.Allocate());
      pool.Free(first[5]);
    }
    visited.push_back(slot);
  });
  EXPECT_EQ(pool.BlockCount(), 9);
  ASSERT_EQ(visited.size(), size_t(CEntityPool::kBlockSlots - 1));
  EXPECT_EQ(std::find(visited.begin(), visited.end(), first[5]), visited.end());
  for (void* slot : visited) EXPECT_NE(std::find(first.begin(), first.end(), slot), first.end());
  // A later walk sees the new slots.
  int live = 0;
  pool.ForEach([&](void*) { ++live; });
  EXPECT_EQ(live, 9 * CEntityPool::kBlockSlots - 1);
  for (void* p : made) pool.Free(p);
  for (unsigned char* p : first)
    if (p != first[5]) pool.Free(p);
  EXPECT_EQ(pool.LiveCount(), 0);
  pool.Trim();
  EXPECT_EQ(pool.BlockCount(), 0);
}

// Particles that test the ground die below the active world's surface or off
// its map, not only at height 0.
TEST(ParticleGround, FollowsTheActiveWorldsSurface) {
  CWorld world;
  world.Create("ground", 16, 16, 0);
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t i = 0; i < 64; ++i) world.m_arrAltitudesEx.At(i, j) = uint16_t(i < 32 ? 4096 : 4096 + 2048);
  InstallParticleGround();
  CGame::m_pActiveWorld = &world;
  const int32_t low = world.GetSurfaceHeight(2 * 256 + 128, 5 * 256 + 128);
  const int32_t high = world.GetSurfaceHeight(12 * 256 + 128, 5 * 256 + 128);
  ASSERT_GT(high, low);
  ASSERT_GT(low, 0);
  const struct {
    int32_t x, y, z, alive;
  } cases[] = {{2, 5, low + 1, 1}, {2, 5, low, 0}, {12, 5, low + 1, 0}, {12, 5, high + 1, 1},
               {-1, 5, high + 1, 0}, {16, 5, high + 1, 0}, {2, 16, high + 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ParticleGroundTest(c.x, c.y, c.z), c.alive) << c.x << "," << c.y << "," << c.z;
  uint16_t point[3] = {12 * 256 + 128, 5 * 256 + 128, 0};
  ParticleGroundHeight(point, 0);
  EXPECT_EQ(point[2], high);
  CGame::m_pActiveWorld = nullptr;
  EXPECT_EQ(ParticleGroundTest(2, 5, 1), 1);
  ParticleSetGroundTest(nullptr);
  ParticleSetGroundHeight(nullptr);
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

// A weapon whose model data has barrel points lifts its barrels and keeps
// its body level; any other model pitches whole.
TEST_F(ObjectVisuals, PosedBarrelsLiftInsteadOfThePart) {
  CObjectVisual gun;
  service.CreateModel(&gun, "Gun.std", 0, nullptr);
  auto* e = static_cast<CVisualMeshEntity*>(gun.pEntity);
  ASSERT_NE(e, nullptr);
  service.SetRotation(&gun, 0.25f, -0.5f, 0);
  c_VECTOR4 r;
  EXPECT_NE(e->GetRotation(r).y, 0.0f);
  EXPECT_EQ(e->GetBarrelAngle(), 0.0f);
  CModelDesc barrels = *gun.pModel;
  barrels.barrelPoints[0].resize(129);
  gun.pModel = &barrels;
  service.SetRotation(&gun, 0.25f, -0.5f, 0);
  EXPECT_EQ(e->GetRotation(r).y, 0.0f);
  EXPECT_FLOAT_EQ(e->GetBarrelAngle(), 0.5f);
  service.DestroyModel(&gun);
}

// The trail effect written by the prt tool from its readable description.
class ParticleVisuals : public ObjectVisuals {
 protected:
  void SetUp() override {
    ObjectVisuals::SetUp();
    for (const char* name : {"trail", "flash", "explosion"}) {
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


// An effect on a carrier's mount point plays where the point is, turned
// with the carrier, and is let go when the carrier goes.
TEST_F(ParticleVisuals, AnEffectOnAMountPointPlaysWhereThePointIs) {
  CStoreable object;
  object.m_Pos = {2560, 2560, 4096};
  object.m_Dir = {64, 0, 0};
  CObjectVisual hull, smoke;
  service.CreateModel(&hull, "Tank.std", 0, &object);
  CVisualParticleEntity* e = MakeParticleVisual(&smoke, 0);
  service.AttachToMountPoint(&smoke, &hull, 0);
  ASSERT_NE(e->GetParent(), nullptr);
  Ticks(1);
  // (0, 2, 7) world units turned a quarter: 2 world units (21 map units)
  // along +x, 7 up (75).
  EXPECT_EQ(e->Instance->Position[0], 2560 + 21);
  EXPECT_EQ(e->Instance->Position[1], 2560);
  EXPECT_EQ(e->Instance->Position[2], 4096 + 75);
  EXPECT_EQ(e->Instance->Rotation[0], 64);
  object.m_Pos.x += 256;
  Ticks(1);
  EXPECT_EQ(e->Instance->Position[0], 2560 + 256 + 21);
  service.AttachToMountPoint(&smoke, &hull, 1);  // absent: taken off
  EXPECT_EQ(e->GetParent(), nullptr);
  service.AttachToMountPoint(&smoke, &hull, 0);
  service.DestroyModel(&hull);
  EXPECT_EQ(e->GetParent(), nullptr);
  service.DestroyModel(&smoke);
}

// The trail and the default model in a file index (<temp>/game), so that
// "trail.prt" resolves to the effect as in the program.
class IndexedParticleVisuals : public ParticleVisuals {
 protected:
  void SetUp() override {
    ParticleVisuals::SetUp();
    namespace fs = std::filesystem;
    const std::string game = ztest::TempDir() + "/game";
    fs::create_directories(game + "/Particles");
    fs::create_directories(game + "/Models");
    for (const char* name : {"trail.prt", "explosion.prt"})
      fs::copy_file(ztest::TempDir() + "/" + name, game + "/Particles/" + name, fs::copy_options::overwrite_existing);
    fs::copy_file(ztest::TempDir() + "/" + kDefaultModelFile, game + "/Models/" + kDefaultModelFile,
                  fs::copy_options::overwrite_existing);
    saved = CFileManager::GetSettingsReader();
    CFileManager::SetSettingsReader(ReadSetting);
    CFileManager::Shutdown();
    CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    ParticleVisuals::TearDown();
    ParticleEffectReleaseAll();
    CFileManager::Shutdown();
    CFileManager::SetSettingsReader(saved);
  }
  static int ReadSetting(const char* name, CString* value) {
    if (std::string(name) != "DataPath") return 0;
    std::string path = ztest::TempDir() + "/game";
    for (char& c : path)
      if (c == '/') c = '\\';
    *value = (path + "/>").c_str();
    return 1;
  }
  // The bytes a visual's state is saved as.
  std::vector<uint8_t> Saved(IVisualService& visuals, const CObjectVisual& v) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    {
      CMemoryStream m(&block, &size, STREAM_WRITE | STREAM_NO_HEADER, 0, 0);
      visuals.SaveState(&m, &v);
      m.Close();
    }
    std::vector<uint8_t> bytes(block, block + size);
    MemFree(block);
    return bytes;
  }
  static void Load(IVisualService& visuals, std::vector<uint8_t> bytes, CObjectVisual* v) {
    uint8_t* block = bytes.data();
    uint32_t size = static_cast<uint32_t>(bytes.size());
    CMemoryStream m(&block, &size, STREAM_READ | STREAM_NO_HEADER, -1, 0);
    visuals.LoadState(&m, v);
    m.Close();
  }
  FileSettingsReader saved = nullptr;
};

// A saved effect goes on where it was: its particle state is written before
// scale and variant, and the model made after the load takes it. The
// headless reader skips the state; a model visual saves none.
TEST_F(IndexedParticleVisuals, ASavedEffectGoesOnWhereItWas) {
  CStoreable object;
  object.m_Pos = {2560, 2560, 4096};
  CObjectVisual v;
  v.fScale = 1.5f;
  v.nVariant = 3;
  service.CreateModel(&v, "explosion.prt", 0, &object);
  ASSERT_TRUE(v.bParticle);
  Ticks(3);
  const c_PARTICLE_INSTANCE* shown = static_cast<CVisualParticleEntity*>(v.pEntity)->Instance;
  ASSERT_TRUE(shown && shown->HasParticles());
  const std::vector<uint8_t> bytes = Saved(service, v);
  ASSERT_GT(bytes.size(), 12u);

  CObjectVisual w;
  Load(service, bytes, &w);
  EXPECT_EQ(PendingSavedInstanceCount(), 1);
  EXPECT_EQ(w.fScale, 1.5f);
  EXPECT_EQ(w.nVariant, 3);
  service.CreateModel(&w, "explosion.prt", 0, &object);
  EXPECT_EQ(PendingSavedInstanceCount(), 0);
  const c_PARTICLE_INSTANCE* loaded = static_cast<CVisualParticleEntity*>(w.pEntity)->Instance;
  EXPECT_EQ(loaded->Effect, shown->Effect);
  EXPECT_EQ(loaded->Frame, shown->Frame);
  EXPECT_EQ(loaded->Emitters.size(), shown->Emitters.size());
  EXPECT_EQ(loaded->SumCountedLive(), shown->SumCountedLive());
  EXPECT_EQ(Saved(service, w), bytes);
  // The shell's trail emits without end: it starts afresh instead.
  CObjectVisual trail;
  service.CreateModel(&trail, "trail.prt", 0, nullptr);
  Ticks(1);
  EXPECT_EQ(Saved(service, trail).size(), 12u);

  CGameServices services = GetGameServices(), headless = services;
  headless.visual = nullptr;
  SetGameServices(headless);
  IVisualService& plain = *GetGameServices().visual;
  SetGameServices(services);
  CObjectVisual h;
  Load(plain, bytes, &h);
  EXPECT_EQ(h.fScale, 1.5f);
  EXPECT_EQ(h.nVariant, 3);
  EXPECT_EQ(Saved(plain, h).size(), 12u);  // no particle state, scale, variant

  // A state loaded for a name that is no effect any more is dropped; so is
  // one no model took when the game ends.
  CObjectVisual m, n;
  Load(service, bytes, &m);
  service.CreateModel(&m, "Tank.std", 0, nullptr);
  EXPECT_EQ(PendingSavedInstanceCount(), 0);
  EXPECT_EQ(Saved(service, m).size(), 12u);
  Load(service, bytes, &n);
  DetachAllVisualOwners();
  EXPECT_EQ(PendingSavedInstanceCount(), 0);
  for (CObjectVisual* x : {&v, &w, &m, &trail}) service.DestroyModel(x);
}

// Damaged particle states: the state is dropped, and the stream stays in
// step wherever its count can be trusted.
TEST_F(IndexedParticleVisuals, DamagedSavedStatesAreDropped) {
  CObjectVisual v;
  service.CreateModel(&v, "explosion.prt", 0, nullptr);
  Ticks(2);
  v.nVariant = 2;
  const std::vector<uint8_t> good = Saved(service, v);
  service.DestroyModel(&v);
  auto withCount = [](std::vector<uint8_t> b, uint32_t n) {
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return b;
  };
  std::vector<uint8_t> garbage = good;
  for (size_t i = 4; i + 8 < garbage.size(); ++i) garbage[i] = 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool inStep;  // scale and variant still read
  } cases[] = {
      {"record cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
      {"count past the end", withCount(good, 0x7FFFFFF0u), false},
      {"record of garbage", garbage, true},
      {"count too small", withCount(good, 20), false},
  };
  for (const Case& c : cases) {
    CObjectVisual w;
    Load(service, c.bytes, &w);
    EXPECT_EQ(PendingSavedInstanceCount(), 0) << c.name;
    if (c.inStep) {
      EXPECT_EQ(w.nVariant, 2) << c.name;
    }
  }
}

// A device change: owned entities give back their model instances and
// effect templates and get them again; the entities themselves, their
// particle state and the ownerless ones are untouched.
TEST_F(IndexedParticleVisuals, DeviceResourcesAreReleasedAndRestored) {
  CStoreable object;
  CObjectVisual owned, ownerless, effect;
  service.CreateModel(&owned, "Tank.std", 0, &object);
  service.CreateModel(&ownerless, "Tank.std", 0, nullptr);
  service.CreateModel(&effect, "trail.prt", 0, &object);
  Ticks(6);
  auto* mesh = static_cast<CVisualMeshEntity*>(owned.pEntity);
  auto* particles = static_cast<CVisualParticleEntity*>(effect.pEntity);
  c_PARTICLE_EFFECT* trail = particles->Instance->Effect;
  const int32_t refs = trail->RefCount, frame = particles->Instance->Frame;
  mesh->SetSideColour(0xFF00FF00u);

  EXPECT_EQ(ReleaseAllVisualResources(0), 2);
  EXPECT_EQ(mesh->GetModelInstance(), nullptr);
  EXPECT_NE(static_cast<CVisualMeshEntity*>(ownerless.pEntity)->GetModelInstance(), nullptr);
  EXPECT_EQ(particles->Instance->Effect, nullptr);
  EXPECT_EQ(trail->RefCount, refs - 1);
  EXPECT_TRUE(service.HasRunOut(&owned));
  EXPECT_EQ(ReleaseAllVisualResources(0), 0);

  EXPECT_EQ(ReleaseAllVisualResources(1), 2);
  EXPECT_EQ(owned.pEntity, mesh);
  EXPECT_NE(mesh->GetModelInstance(), nullptr);
  EXPECT_EQ(mesh->GetSideColour(), 0xFF00FF00u);
  EXPECT_EQ(particles->Instance->Effect, trail);
  EXPECT_EQ(particles->Instance->Frame, frame);
  EXPECT_EQ(trail->RefCount, refs);
  EXPECT_FALSE(service.HasRunOut(&owned));
  EXPECT_EQ(ReleaseAllVisualResources(1), 0);
  Ticks(2);
  EXPECT_GT(particles->Instance->Frame, frame);
  for (CObjectVisual* x : {&owned, &ownerless, &effect}) service.DestroyModel(x);
}

// Effect holders: the placement ring's description as a chain ("range.prt")
// and as it is ("marker.prt", horizontal quads) in the file index.
class EffectHolders : public IndexedParticleVisuals {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const std::string folder = ztest::TempDir() + "/game/Particles";
    fs::create_directories(folder);
    std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/particles/placement_ring.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string chain = text.str();
    chain.replace(chain.find("kind 3"), 6, "kind 5");
    for (auto [name, body] : {std::pair{"range", chain}, {"marker", text.str()}}) {
      const std::string source = ztest::TempDir() + "/" + name + ".txt";
      std::ofstream(source) << body;
      ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("prt") + " write " + source + " " + folder + "/" + name + ".prt"), 0);
    }
    IndexedParticleVisuals::SetUp();
  }
};

TEST_F(EffectHolders, AChainEffectLiesAlongItsRadiusAndMovesWithItsPlace) {
  CStoreable owner;
  CObjectVisual ring;
  CreateWithEffectHolder(&ring, "range.prt", 2560, &owner);  // ten cells
  auto* e = static_cast<CVisualParticleEntity*>(ring.pEntity);
  ASSERT_TRUE(ring.bParticle && e && e->Instance);
  ASSERT_TRUE(e->Instance->IsRing());
  EXPECT_EQ(e->m_owner, &owner);
  ASSERT_NE(ring.pModel, nullptr);
  EXPECT_TRUE(ring.pModel->bNoFootprint);
  ASSERT_EQ(e->Instance->Emitters.size(), 1u);
  const c_PARTICLE* first = e->Instance->Emitters[0].First;
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->Position[1], 2560.0f, 1.0f);  // angle 0 lies along +y
  // Placing the holder carries its particles along.
  e->PlaceAt(CPosition{1000, 2000, 4096}, CDirection{});
  EXPECT_NEAR(first->Position[0], 1000.0f, 1.0f);
  EXPECT_NEAR(first->Position[1], 4560.0f, 1.0f);
  Ticks(2);  // it steps as the others do
  service.DestroyModel(&ring);

  // Any other effect, and a model name, make ordinary visuals.
  CObjectVisual marker, model;
  CreateWithEffectHolder(&marker, "marker.prt", 2560, nullptr);
  ASSERT_TRUE(marker.bParticle);
  EXPECT_FALSE(static_cast<CVisualParticleEntity*>(marker.pEntity)->Instance->IsRing());
  CreateWithEffectHolder(&model, "Crate.std", 2560, nullptr);
  EXPECT_FALSE(model.bParticle);
  EXPECT_NE(dynamic_cast<CVisualMeshEntity*>(static_cast<c_ENTITY*>(model.pEntity)), nullptr);
  for (CObjectVisual* x : {&marker, &model}) service.DestroyModel(x);
}

}  // namespace object_visual_test
