// The level manager and the level on the null device: lists, the entity
// pass, picking, the view rectangle, fog range and sun, and the object
// picture.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/water_params.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/support/report_capture.h"

namespace level_test {

// Stands in for the level's atmosphere. Numeric settings keep their last value, while sky, texture
// and device calls go into one list, so a test can check their order as well as their arguments.
struct FakeAtmosphere : c_LEVEL_ATMOSPHERE {
  void FrameStep() override { ++steps; }
  void SetFogRange(float s, float e) override { fog = {s, e}; }
  void SetEnabled(int32_t e) override { enabled = e; }
  void SetSunDirection(const c_VECTOR4& d) override { sun = d; }
  c_VECTOR4 GetSunDirection() override { return sun; }
  c_VECTOR4 GetSunAmbient() override { return {}; }
  c_VECTOR4 GetSunDiffuse() override { return {}; }
  void SetSunAmbient(const c_VECTOR4&) override {}
  void SetSunDiffuse(const c_VECTOR4&) override {}
  void SetSkySuppressed(int32_t) override {}
  void OnLostDevice() override { calls.push_back("lost"); }
  void OnResetDevice() override { calls.push_back("reset"); }
  // One component of each vector is kept, and a different one from each, so swapped arguments
  // would show.
  void SetSkyVectors(const c_VECTOR4& a, const c_VECTOR4& b) override { sky = {a.x, b.y}; }
  void CreateSky(const char* name) override { calls.push_back(std::string("sky ") + (name ? name : "none")); }
  void CreateSky(const char* const* names, int32_t count) override {
    std::string line = "sky list";
    // With null names the loop doesn't run and the call is logged as "none", whatever the count.
    for (int32_t i = 0; names && i < count; ++i) line += std::string(" ") + names[i];
    calls.push_back(names ? line : "sky list none");
  }
  void SetSkyTextures(const char* a, const char* b) override { calls.push_back(std::string("pair1 ") + a + " " + b); }
  void SetSkyTextures2(const char* a, const char* b) override { calls.push_back(std::string("pair2 ") + a + " " + b); }
  void SetAtmosphereTexture(const char* name) override {
    calls.push_back(std::string("texture ") + (name ? name : "none"));
  }
  // The start value -1 is neither off nor on, so a test can tell that SetEnabled was called.
  int steps = 0, enabled = -1;
  std::vector<float> fog, sky;
  std::vector<std::string> calls;
  c_VECTOR4 sun{};
};

// Records the calls a level forwards to its terrain.
struct FakeTerrain : c_LEVEL_TERRAIN {
  // The heights are kept as the pointer given, which lets a test check that the caller's array
  // arrived uncopied. The log must outlive the terrain, because the destructor writes to it.
  FakeTerrain(int32_t w, int32_t h, const uint16_t* heights, std::vector<std::string>* log)
      : width(w), height(h), altitudes(heights), log(log) {}
  ~FakeTerrain() override { log->push_back("deleted " + std::to_string(width)); }
  void PrepareFrame() override {}
  c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX&) override { return out; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  void SetCellWater(int32_t x, int32_t y, uint16_t h, const char* t1, const char*, float, float, float, float,
                    int32_t, int32_t, const c_WATER_PARAMS*, int32_t lava, int32_t reflective) override {
    // Holds the last cell set and nothing else, and HasCellWater answers from it. RemoveCellWater
    // writes to the log without clearing it.
    water = {x, y, h, lava, reflective};
    log->push_back(std::string("water ") + (t1 ? t1 : "-"));
  }
  // Both coordinates are packed into one number: cell (1, 2) is logged as 1 + 10 * 2 = 21, and
  // swapped coordinates would give 12.
  void RemoveCellWater(int32_t x, int32_t y) override { log->push_back("remove " + std::to_string(x + 10 * y)); }
  void SetCellWaterHeight(int32_t, int32_t, uint16_t h) override { log->push_back("height " + std::to_string(h)); }
  int32_t HasCellWater(int32_t x, int32_t y) const override { return water.size() && water[0] == x && water[1] == y; }
  void SetCellWaterColours(int32_t, int32_t, float r, float, float, float, int32_t, int32_t, int32_t ripples) override {
    log->push_back("colours " + std::to_string((int)r) + " " + std::to_string(ripples));
  }
  void SetCellWaterKind(int32_t, int32_t, int32_t lava, int32_t, const char*, const char*) override {
    log->push_back("kind " + std::to_string(lava));
  }
  void SetCellWaterParameters(int32_t, int32_t, const c_WATER_PARAMS&) override { log->push_back("parameters"); }
  void MarkBorderLineDirty() override { log->push_back("border lines"); }
  int32_t width, height;
  const uint16_t* altitudes;
  std::vector<std::string>* log;
  std::vector<int32_t> water;
};

// Logs each pass it takes part in, and answers picking with a fixed distance.
class LoggingEntity : public c_ENTITY {
 public:
  // The log may be null for tests that only need an entity to list or pick; its passes are then
  // silent.
  LoggingEntity(std::string name, std::vector<std::string>* log, int32_t kind = ENTITY_KIND_PLAIN)
      : name_(std::move(name)), log_(log) {
    StoreKind(kind);
  }
  void Update() override {
    if (log_) log_->push_back(name_ + ".update");
  }
  void Animate() override {
    if (log_) log_->push_back(name_ + ".animate");
  }
  float IntersectRay(const c_RAY&) override { return hit; }
  int32_t IsPickable() override { return pickable; }
  // A negative distance means the ray misses, so by default the entity can't be picked.
  float hit = -1.0f;
  int32_t pickable = 1;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// The atmosphere made last by the hook in SetUp. The tests look at it but do not delete it, and
// each new level puts another one here.
FakeAtmosphere* g_atmosphere = nullptr;
int g_trailUpdates = 0;

class LevelTest : public d3dtest::EngineDeviceTest {
 protected:
  // The hooks must be set before the first level is made, since creating it already asks for an
  // atmosphere and runs the trails once.
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    g_trailUpdates = 0;
    g_LevelPartHooks.createAtmosphere = [](const char*) -> c_LEVEL_ATMOSPHERE* {
      return g_atmosphere = new FakeAtmosphere;
    };
    g_LevelPartHooks.updateTrails = [] { ++g_trailUpdates; };
    LevelManagerCreate();
    LevelManagerNewLevel("demo");
    level = LevelGetCurrent();
  }
  // The manager goes first, while the device still exists. The hooks are global and are set back
  // to their defaults, so that no later test gets these fakes.
  void TearDown() override {
    LevelManagerDestroy();
    g_LevelPartHooks = LevelPartHooks{};
    g_LevelRendererHooks = LevelRendererHooks{};
    EngineDeviceTest::TearDown();
  }
  // Points to the level made in SetUp. It is no longer valid once a test deletes the level, makes
  // another or recreates the manager.
  c_LEVEL* level = nullptr;
};

TEST_F(LevelTest, NewManagerStartsEmptyAndKeepsItsValuesAcrossLevels) {
  LevelManagerDestroy();
  LevelManagerCreate();
  c_LEVEL_MANAGER* m = LevelManagerGet();
  EXPECT_EQ(m->m_sunAngleA + m->m_sunAngleB, 0.0f);
  EXPECT_EQ(m->m_skyValue1 + m->m_skyValue2, 2.0f);
  EXPECT_EQ(m->m_level, nullptr);
  // The value belongs to the manager and not to a level, so it survives two level changes. A null
  // name is accepted and still gives a level.
  LevelSetSkyValue1(0.25f);
  LevelManagerNewLevel(nullptr);
  LevelManagerNewLevel(nullptr);
  EXPECT_EQ(m->m_skyValue1, 0.25f);
  EXPECT_NE(LevelGetCurrent(), nullptr);
}

TEST_F(LevelTest, RecreatingTheManagerUnregistersAndDetachesTheEntities) {
  LoggingEntity parent("p", nullptr), child("c", nullptr);
  child.AttachTo(&parent, -1);
  parent.AddToLevel();
  child.AddToLevel();
  EXPECT_EQ(level->GetEntities().size(), 2u);
  // Creating the manager again drops the old level with its list. The entities are locals that the
  // level does not own, so only their registration and their parent link are undone.
  LevelManagerCreate();
  EXPECT_EQ(child.IsRegistered() + parent.IsRegistered(), 0);
  EXPECT_EQ(child.GetParent(), nullptr);
  EXPECT_EQ(child.GetLocator(), 0);
}

// A device loss and reset reach the current level's parts through the
// device object's entries; without a level they do nothing.
TEST_F(LevelTest, DeviceLossAndResetReachTheCurrentLevel) {
  // The installation writes into a global table, so a copy is kept and put back at the end.
  const D3DEngineServices saved = g_D3DServices;
  LevelInstallDeviceServices();
  g_D3DServices.levelInvalidate();
  g_D3DServices.levelRestore();
  EXPECT_EQ(g_atmosphere->calls, (std::vector<std::string>{"lost", "reset"}));
  LevelManagerDestroy();
  // The same entries stay installed after the manager is gone and must simply return.
  g_D3DServices.levelInvalidate();
  g_D3DServices.levelRestore();
  g_D3DServices = saved;
}

// A plain test without the fixture, so that no manager exists.
TEST(LevelWithoutManager, CallsAreReportedAndIgnored) {
  ztest::ReportCapture reports;
  LoggingEntity e("e", nullptr);
  e.AddToLevel();
  LevelPrepareFrame(1);
  LevelSetFogRange(1, 2);
  LevelSetSunDirection(10, 10, 0);  // silent without a manager
  EXPECT_EQ(e.IsRegistered(), 0);
  // One report each from AddToLevel, LevelPrepareFrame and LevelSetFogRange. Picking comes after
  // this count, so it is checked for its result alone.
  EXPECT_EQ(reports.Count(), 3u);
  c_RAY ray{};
  EXPECT_EQ(LevelPickEntity(ray, nullptr), nullptr);
}

TEST_F(LevelTest, CreateTerrainReplacesTheTerrainThroughItsMaker) {
  std::vector<std::string> log;
  // The maker below is a lambda without captures, so it can't see the local log and reaches it
  // through this static pointer.
  static std::vector<std::string>* s_log;
  s_log = &log;
  const uint16_t heights[1] = {4096};
  TerrainTextureSet set;
  set.names = {"a.dds"};
  EXPECT_EQ(level->CreateTerrain(8, 8, set, TerrainMapArrays{heights}), nullptr);  // no maker: no terrain
  g_LevelPartHooks.createTerrain = [](c_LEVEL*, int32_t w, int32_t h, const TerrainTextureSet& names,
                                      const TerrainMapArrays& arrays) -> c_LEVEL_TERRAIN* {
    s_log->push_back("make " + std::to_string(w) + "x" + std::to_string(h) + " " + names.names[0]);
    return new FakeTerrain(w, h, arrays.altitudes, s_log);
  };
  auto* first = static_cast<FakeTerrain*>(level->CreateTerrain(8, 4, set, TerrainMapArrays{heights}));
  ASSERT_NE(first, nullptr);
  // The same address arrives, so the map is handed on without a copy.
  EXPECT_EQ(first->altitudes, heights);
  EXPECT_EQ(level->GetTerrain(), first);
  level->CreateTerrain(12, 12, set, TerrainMapArrays{});
  // Deleting the level here makes the second terrain write its last entry while the log still
  // exists. The expected order shows that an old terrain is deleted before its replacement is
  // made, so the two are not alive together.
  LevelManagerDeleteLevel();  // the level deletes its terrain
  EXPECT_EQ(log, (std::vector<std::string>{"make 8x4 a.dds", "deleted 8", "make 12x12 a.dds", "deleted 12"}));
}

TEST_F(LevelTest, WaterCallsReachTheTerrainAndAreIgnoredWithoutOne) {
  std::vector<std::string> log;
  EXPECT_EQ(LevelHasWater(1, 2), 0);  // level without terrain
  // Without a terrain the setters do nothing and the query answers 0; none of them may touch a
  // null pointer.
  LevelSetWater(1, 2, 5000, "w.dds", nullptr, 0, 0, 0, 1, 0, 0, nullptr, 1, 1);
  LevelRemoveWater(1, 2);
  auto* terrain = new FakeTerrain(4, 4, nullptr, &log);
  // From here on the level owns the terrain and deletes it, so the test must not.
  level->SetTerrain(terrain);
  LevelSetWater(1, 2, 5000, "w.dds", nullptr, 0, 0, 0, 1, 0, 0, nullptr, 1, 1);
  EXPECT_EQ(terrain->water, (std::vector<int32_t>{1, 2, 5000, 1, 1}));
  EXPECT_EQ(LevelHasWater(1, 2), 1);
  // The coordinates are swapped on purpose, to catch a mix-up of x and y on the way.
  EXPECT_EQ(LevelHasWater(2, 1), 0);
  LevelSetWaterColours(1, 2, 3, 0, 0, 1, 0, 0, 1);
  LevelSetWaterHeight(1, 2, 4100);
  LevelSetWaterKind(1, 2, 1, 0, nullptr, nullptr);
  LevelSetWaterParameters(1, 2, c_WATER_PARAMS{});
  LevelRemoveWater(1, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"water w.dds", "colours 3 1", "height 4100", "kind 1", "parameters",
                                           "remove 21"}));
  // The log is a local and is gone by the time TearDown runs. The level is deleted now, so that
  // the terrain's destructor can still write to it.
  LevelManagerDeleteLevel();
  EXPECT_EQ(LevelHasWater(1, 2), 0);
}

// The sky and atmosphere calls of the manager reach the level's atmosphere;
// the console commands read their argument; nothing happens without a level.
TEST_F(LevelTest, SkyCallsAndConsoleCommandsReachTheLevelsParts) {
  const char* names[] = {"a.dds", "b.dds", "c.dds", "d.dds"};
  LevelCreateSkyFromNames(names, 4);
  // A count of 0 reaches the atmosphere as a null list, the same as a null list object does below.
  LevelCreateSkyFromNames(names, 0);
  CStringList list;
  // Five names are given with a count of 4, so the fifth must be left out.
  for (const char* n : {"e.dds", "f.dds", "g.dds", "h.dds", "i.dds"}) list.Add(CString(n));
  LevelCreateSkyFromList(&list, 4);
  LevelCreateSkyFromList(nullptr, 4);
  LevelCreateSky("one.dds");
  LevelCreateSky(nullptr);
  LevelSetSkyTextures("sun.dds", "moon.dds");
  LevelSetSkyTextures2("sunA.dds", "moonA.dds");
  LevelSetAtmosphereTexture("snow.dds");
  LevelSetAtmosphereTexture(nullptr);
  EXPECT_EQ(g_atmosphere->calls,
            (std::vector<std::string>{"sky list a.dds b.dds c.dds d.dds", "sky list none",
                                      "sky list e.dds f.dds g.dds h.dds", "sky list none", "sky one.dds", "sky none",
                                      "pair1 sun.dds moon.dds", "pair2 sunA.dds moonA.dds", "texture snow.dds",
                                      "texture none"}));
  // The command returns 1 when it could read a number, and spaces around it are allowed. For other
  // text or null it returns 0 and leaves the setting as it was, which is why it still reads 1 at
  // the end.
  EXPECT_EQ(LevelAtmosphereEnabledCommand("0"), 1);
  EXPECT_EQ(g_atmosphere->enabled, 0);
  EXPECT_EQ(LevelAtmosphereEnabledCommand(" 1 "), 1);
  EXPECT_EQ(g_atmosphere->enabled, 1);
  EXPECT_EQ(LevelAtmosphereEnabledCommand("on"), 0);
  EXPECT_EQ(LevelAtmosphereEnabledCommand(nullptr), 0);
  EXPECT_EQ(g_atmosphere->enabled, 1);

  std::vector<std::string> log;
  LevelMarkTerrainDirty();  // no terrain yet: nothing
  level->SetTerrain(new FakeTerrain(4, 4, nullptr, &log));
  LevelMarkTerrainDirty();
  EXPECT_EQ(log, std::vector<std::string>{"border lines"});
  // From here the calls are made first without a level and then without a manager; both must be
  // harmless.
  LevelManagerDeleteLevel();
  LevelMarkTerrainDirty();
  LevelSetAtmosphereTexture("x.dds");
  LevelManagerDestroy();
  LevelMarkTerrainDirty();
  LevelSetAtmosphereTexture("x.dds");
}

TEST_F(LevelTest, SkyColoursGoToTheAtmosphere) {
  EXPECT_EQ(LevelSetSkyColours(Vec4(0.5f, 0, 0, 0), Vec4(0, 0.25f, 0, 0)), 1);
  EXPECT_EQ(g_atmosphere->sky, (std::vector<float>{0.5f, 0.25f}));
  LevelManagerDeleteLevel();
  // The result tells whether there was a level to take the colours.
  EXPECT_EQ(LevelSetSkyColours(Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0)), 0);
}

TEST_F(LevelTest, ListsKeepRegisteredOnceAndVisibleAsOftenAsAdded) {
  LoggingEntity a("a", nullptr), b("b", nullptr);
  // The registered list refuses a second entry for the same entity, while the visible list takes
  // it, so both have size 2 for different reasons.
  level->AddEntity(&a);
  level->AddEntity(&a);
  level->AddEntity(&b);
  level->AddVisible(&b);
  level->AddVisible(&b);
  EXPECT_EQ(level->GetEntities().size(), 2u);
  EXPECT_EQ(level->GetVisible().size(), 2u);
  // With 0 the list is only emptied. With 1, as in the frame below, it is filled from the
  // registered entities in their order and the atmosphere takes a step.
  level->PrepareVisibleList(0);
  EXPECT_TRUE(level->GetVisible().empty());
  EXPECT_EQ(g_atmosphere->steps, 0);

  c_ENTITY_CAMERA camera;
  LevelSetCamera(&camera);
  LevelPrepareFrame(1);
  EXPECT_EQ(level->GetVisible(), (LevelEntityList{&a, &b}));
  EXPECT_EQ(g_atmosphere->steps, 1);
  level->RemoveEntity(&a);
  // Removing an entity that is no longer listed does nothing.
  level->RemoveEntity(&a);
  EXPECT_EQ(level->GetEntities(), LevelEntityList{&b});
  // A removed entity leaves the frame's list too: it may be destroyed before
  // the next frame's update walks that list.
  EXPECT_EQ(level->GetVisible(), LevelEntityList{&b});
  level->RemoveEntity(&b);  // listed without its registered flag: taken off by hand
}

TEST_F(LevelTest, ViewRectangleCoversTheFarPlaneInCellsTruncatedTowardZero) {
  c_ENTITY_CAMERA camera;
  camera.SetPosition(Vec4(1000.7f, 500.9f, 80));
  camera.SetFarPlane(1200.0f);
  LevelSetCamera(&camera);
  LevelPrepareFrame(1);
  const int32_t* r = level->GetViewRectangle();
  // The far plane reaches 1200 / 24 = 50 cells each way. Along x, (1000.7 - 1200) / 24 = -8.3
  // gives -8 where rounding down would give -9, and 2200.7 / 24 = 91.7 gives 91. Along y, -29.1
  // and 70.9 give -29 and 70.
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{-8, -29, 91, 70}));
}

TEST_F(LevelTest, LightsUpdateAfterEveryOtherEntity) {
  std::vector<std::string> log;
  // The light is put first in the list, so that its update in last place can't be a matter of list
  // order.
  LoggingEntity light("light", &log, ENTITY_KIND_LIGHT), model("model", &log), holder("holder", &log);
  c_ENTITY_CAMERA camera;
  LevelSetCamera(&camera);
  // With 0 the frame starts with an empty list. The entities are not registered; marking them
  // visible is what puts them in.
  LevelPrepareFrame(0);
  for (c_ENTITY* e : {static_cast<c_ENTITY*>(&light), static_cast<c_ENTITY*>(&model),
                      static_cast<c_ENTITY*>(&holder)})
    e->MarkVisible(0);
  LevelUpdateFrame(0);
  // Animation runs over the whole list in its order before the first update, and the updates then
  // go through the list with the light held back.
  EXPECT_EQ(log, (std::vector<std::string>{"light.animate", "model.animate", "holder.animate", "model.update",
                                           "holder.update", "light.update"}));
  EXPECT_EQ(g_trailUpdates, 2);  // one with the new level, one with the frame
}

// The frame's update leaves out model families standing farther than the
// margin outside the view rectangle; a view with another camera gets the
// whole list back in its order.
TEST_F(LevelTest, ModelFamiliesFarOutsideTheViewAreLeftOutOfTheFrameOnly) {
  std::vector<std::string> log;
  struct Row {
    const char* name;
    float x;                // world x of the entity (its own, or its family's top)
    int32_t kind;
    const char* parent;     // an earlier row
    bool updated;
  };
  // The view rectangle is -50..50 cells; the margin takes it to 66 cells.
  const float near = 60 * 24.0f, far = 70 * 24.0f;
  // A family is judged as a whole by where its top entity stands. So farTurret is left out
  // although its own x is 0, and nearTurret stays although it lies far from its parent. A light
  // anywhere in the family keeps all of it, as with litTank.
  const Row rows[] = {
      {"near", near, ENTITY_KIND_OBJECT, nullptr, true},
      {"far", far, ENTITY_KIND_OBJECT, nullptr, false},
      {"farTurret", 0, ENTITY_KIND_OBJECT, "far", false},
      {"nearTurret", far, ENTITY_KIND_OBJECT, "near", true},  // placed by its parent
      {"litTank", -far, ENTITY_KIND_OBJECT, nullptr, true},
      {"lamp", 0, ENTITY_KIND_LIGHT, "litTank", true},          // a light reaches into the view
      {"smoke", -far, ENTITY_KIND_PLAIN, nullptr, true},        // only models are left out
  };
  // The level and the parent links hold plain pointers, so each entity is allocated separately and
  // keeps its address while the vector grows.
  std::vector<std::unique_ptr<LoggingEntity>> entities;
  // Entities are added in the order of the rows, so the same index serves both. An entity not made
  // yet is not found, which is why a parent must stand in an earlier row.
  auto find = [&](const char* name) -> LoggingEntity* {
    for (size_t i = 0; i < entities.size(); ++i)
      if (std::string(rows[i].name) == name) return entities[i].get();
    return nullptr;
  };
  for (const Row& r : rows) {
    entities.push_back(std::make_unique<LoggingEntity>(r.name, &log, r.kind));
    c_MATRIX m;
    m.SetIdentity();
    // The fourth row of the matrix holds the position.
    m.m[3][0] = r.x;
    entities.back()->SetLocalMatrix(m);
    if (r.parent) entities.back()->AttachTo(find(r.parent), -1);
    level->AddEntity(entities.back().get());
  }
  // Looking down: the frustum's ground lies inside the view rectangle.
  c_ENTITY_CAMERA camera;
  camera.Setup(Vec4(0, 0, 500), Vec4(0, 0, -1), Vec4(0, 1, 0), 1.0f, 45.0f, 1.0f, 1200.0f, 0);
  LevelSetCamera(&camera);
  LevelPrepareFrame(1);
  LevelUpdateFrame(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const bool animated = std::find(log.begin(), log.end(), std::string(r.name) + ".animate") != log.end();
    // A left-out entity is taken off the visible list too, so the list is checked as well as the
    // log.
    const bool inList = std::find(level->GetVisible().begin(), level->GetVisible().end(), find(r.name)) !=
                        level->GetVisible().end();
    EXPECT_EQ(animated, r.updated);
    EXPECT_EQ(inList, r.updated);
  }
  // Gone between the frame and the other view: not in the list it gets back.
  level->RemoveEntity(find("farTurret"));
  log.clear();
  // Updating directly with 0 is how another view asks, and the entities dropped for the frame are
  // back.
  level->Update(0);
  // The expected list is in order of registration, so putting the left-out entities back at the
  // end would fail.
  LevelEntityList whole;
  for (const auto& e : entities)
    if (e.get() != find("farTurret")) whole.push_back(e.get());
  EXPECT_EQ(level->GetVisible(), whole);
  EXPECT_NE(std::find(log.begin(), log.end(), "far.animate"), log.end());
  // The next frame sees the whole list again.
  LevelPrepareFrame(1);
  EXPECT_EQ(level->GetVisible(), whole);
  // Looking across the map's diagonal, the frustum's far corners reach
  // 71 cells along x: past the view rectangle, and what stands there is
  // updated.
  camera.Setup(Vec4(0, 0, 50), Vec4(1, 1, 0), Vec4(0, 0, 1), 1.0f, 90.0f, 1.0f, 1200.0f, 0);
  log.clear();
  LevelPrepareFrame(1);
  LevelUpdateFrame(1);
  // With a half angle of 45 degrees around the diagonal, one far corner lies straight along x at
  // 1200 * 1.414 = 1697 units, or 70.7 cells. The entity stands at 70 cells, past the 66 of the
  // margin but inside the frustum.
  EXPECT_NE(std::find(log.begin(), log.end(), "far.animate"), log.end());
  // The entities were added without their registered flag and are destroyed before TearDown, so
  // they are taken off here. Doing it again for farTurret is harmless.
  for (const auto& e : entities) level->RemoveEntity(e.get());
}

TEST(LevelWithoutLevel, FrameUpdateStillRunsTheTrails) {
  g_trailUpdates = 0;
  g_LevelPartHooks.updateTrails = [] { ++g_trailUpdates; };
  LevelUpdateFrame(0);
  EXPECT_EQ(g_trailUpdates, 1);
  // There is no fixture to reset the hooks, so the test does it.
  g_LevelPartHooks = LevelPartHooks{};
}

TEST_F(LevelTest, PickingTakesTheNearestFirstOnTiesAndZeroAtOnce) {
  LoggingEntity a("a", nullptr), b("b", nullptr), c("c", nullptr), hidden("t", nullptr);
  for (c_ENTITY* e : {static_cast<c_ENTITY*>(&hidden), static_cast<c_ENTITY*>(&a), static_cast<c_ENTITY*>(&b),
                      static_cast<c_ENTITY*>(&c)})
    e->AddToLevel();
  // This entity is first in the list and nearer than most hits below, so it would win often if the
  // pickable check were skipped.
  hidden.pickable = 0;
  hidden.hit = 0.5f;
  c_RAY ray{};
  float distance = 99.0f;
  // The other three still have their default of -1, so nothing is hit: the result is null and the
  // distance is set to -1.
  EXPECT_EQ(LevelPickEntity(ray, &distance), nullptr);
  EXPECT_EQ(distance, -1.0f);

  struct Case {
    const char* name;
    float a, b, c;
    c_ENTITY* expected;
    float distance;
  };
  // Only a strictly smaller distance replaces the best so far, so the first of two equal hits
  // stays. A distance of 0 can't be beaten and ends the search before the distance is written. Any
  // negative value counts as a miss, not just -1.
  const Case cases[] = {
      {"nearest", 5, 3, 4, &b, 3},
      {"tie keeps the first", 3, 3, -1, &a, 3},
      {"zero returns at once", 2, 0, 1, &b, 42},  // the out distance is left as it was
      {"misses skipped", -1, -0.5f, 8, &c, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    a.hit = k.a, b.hit = k.b, c.hit = k.c;
    // The value 42 is not a distance in the table's inputs, so it shows whether the call wrote to
    // it.
    distance = 42.0f;
    EXPECT_EQ(LevelPickEntity(ray, &distance), k.expected);
    EXPECT_EQ(distance, k.distance);
  }
}

TEST_F(LevelTest, FogRangeIsGivenInFiveHundredthsOfTheViewDistance) {
  struct Case {
    float start, end, levelStart, levelEnd;
  };
  // With a view distance of 1200 one step is 1200 / 500 = 2.4 units, so 100 and 300 become 240 and
  // 720. The end is capped at 1200, and a start beyond the end is pulled to 6 units before it: 300
  // and 100 give 234 and 240, and 600 and 800 give 1194 and 1200. A start of -1 is passed on
  // unscaled.
  const Case cases[] = {{100, 300, 240, 720}, {300, 100, 234, 240}, {600, 800, 1194, 1200}, {-1, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    LevelSetFogRange(c.start, c.end);
    // The list is empty until the atmosphere is called, so the size is checked before indexing.
    ASSERT_EQ(g_atmosphere->fog.size(), 2u);
    EXPECT_NEAR(g_atmosphere->fog[0], c.levelStart, 1e-3f);
    EXPECT_NEAR(g_atmosphere->fog[1], c.levelEnd, 1e-3f);
  }
}

TEST_F(LevelTest, SunAnglesFollowTheSunDirection) {
  LevelSetSunDirection(0, 0, 0);
  c_VECTOR4 d;
  level->GetSunDirection(d);
  EXPECT_NEAR(d.y, -1.0f, 1e-6f);
  // Angle A is stored with an offset: an input of 0 gives pi / 4, while B stays 0.
  EXPECT_NEAR(LevelManagerGet()->m_sunAngleA, 0.7853982f, 1e-6f);
  EXPECT_EQ(LevelManagerGet()->m_sunAngleB, 0.0f);
  // A full turn is 255 steps, so 63.75 is 90 degrees and the direction turns from minus y to plus
  // z.
  LevelSetSunDirection(0, 63.75f, 0);  // a quarter turn up
  level->GetSunDirection(d);
  EXPECT_NEAR(d.z, 1.0f, 1e-5f);
  EXPECT_NEAR(d.x, 0.0f, 1e-5f);
}

TEST_F(LevelTest, ShadowBoundsWithoutTerrainSpanTheInverseClipAxes) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[0][0] = 0.5f, m.m[1][1] = 0.25f, m.m[3][2] = 1.0f;  // x halved, y quartered, z moved
  c_AABB box;
  level->GetShadowBounds(box, m);
  // The box comes from taking the clip range back through the inverse matrix. Halving x turns 1
  // into 2, quartering y turns it into 4, and the shift along z turns -1 into -2. The w component
  // isn't part of that span and reads -1e8.
  EXPECT_EQ(box.min.x, -2.0f);
  EXPECT_EQ(box.max.y, 4.0f);
  EXPECT_EQ(box.min.z, -2.0f);
  EXPECT_EQ(box.max.w, -1e8f);
}

TEST_F(LevelTest, PictureOfTheWrongSizeStopsAndLeavesTheTargetAlone) {
  ztest::ReportCapture reports;
  // A lambda without captures can use a static but not a local. It keeps its value when the test
  // is repeated in one run, hence the reset on the next line.
  static int renders;
  renders = 0;
  g_LevelRendererHooks.renderFrame = [] { ++renders; };
  // The picture is made at 64 by 64 pixels, so 32 by 32 is the wrong size.
  D3DTexture* target = D3DInterface::CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  // A pattern that a render or a clear would hardly produce, so an untouched target can be
  // recognised.
  std::vector<uint32_t> before(32 * 32, 0x12345678u);
  target->CopyPixels(before.data(), nullptr);
  c_ENTITY_CAMERA camera;
  level->RenderToTexture(target, &camera, 0xFF0000, 1, 0xFFFFFFFFu);
  EXPECT_EQ(reports.Reports(), (std::vector<std::string>{"Size is unequal !", "Size is unequal !"}));
  // The size is checked before the renderer is called, so no frame is wasted.
  EXPECT_EQ(renders, 0);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(target->GetD3DTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[5], 0x12345678u);
  // The lock has to end before the texture is released.
  target->GetD3DTexture()->UnlockRect(0);
  D3DInterface::ReleaseTexture(target);
}

TEST(LevelPictureTest, OutlineMaskBlurAndTint) {
  std::vector<uint32_t> pixels(64 * 64, 0);
  // One opaque pixel well away from the border, so that its outline can be seen on its own.
  pixels[10 * 64 + 10] = 0xFFFFFFFFu;
  LevelProcessPicture(pixels.data(), 0xFF0000, 0, 0xFFFFFFFFu);
  EXPECT_EQ(pixels[10 * 64 + 11], 0xFFFF0000u);  // next to the opaque pixel
  // Outside the outline the pixel still gets the outline colour but with alpha 0, so filtering at
  // the edge doesn't mix in another colour.
  EXPECT_EQ(pixels[10 * 64 + 12], 0x00FF0000u);  // two away
  EXPECT_EQ(pixels[10 * 64 + 10], 0xFFFFFFFFu);  // no tint: kept

  std::fill(pixels.begin(), pixels.end(), 0);
  // The corner is used here to check the picture's borders together with the blur and the tint.
  pixels[0] = 0xFFFFFFFFu;
  LevelProcessPicture(pixels.data(), 0xFF0000, 1, 0x00808080u);
  // The tint scales each colour channel by 0x80 / 256: 255 * 128 / 256 = 127.5, cut to 0x7F. The
  // alpha of the original pixel stays full despite the blur.
  EXPECT_EQ(pixels[0], 0xFF7F7F7Fu);
  // The opposite corner stays clear, so nothing wraps around from the first pixel to the last.
  EXPECT_EQ(pixels[64 * 64 - 1] >> 24, 0u);
  // The blurred alpha is the mean of the pixel and its four direct neighbours: the outline pixel
  // itself and the opaque one to its left have 255, the others 0, which gives 102. The pixel above
  // lies outside the picture and counts as 0, and the one below touches the opaque pixel only
  // diagonally, so it has no outline.
  EXPECT_EQ(pixels[1] >> 24, (255u + 0 + 0 + 255 + 0) / 5);
}

}  // namespace level_test
