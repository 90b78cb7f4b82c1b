// The game view on OpenGL with the demo's test level: picking (a unit's
// projected position picks it, the ground point under a pixel lies on the
// terrain), the frame's passes (paused by a window, view ticks caught up,
// band selection, ghosts inside the local player's revealing points) and the
// day cycle at two times of day against kept images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "Main/shell_services.h"
#include "Main/view_wiring.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Model/model_render.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/Misc/file_manager.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "engine/3dCore/Water/shader_water.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tests/support/kept_image.h"
#include "ui/anim_button.h"
#include "ui/icon_item.h"
#include "ui/window_manager.h"
#include "view/day_time.h"
#include "view/game_view.h"
#include "view/icon_preview.h"
#include "view/object_visual.h"
#include "view/picking.h"
#include "view/previews.h"

namespace game_view_test {

constexpr int kSize = 64;

std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

class GameViewGL : public rendertest::RenderTest {
 protected:
  GameViewGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    if (!std::filesystem::exists(DemoFolder() / "Levels" / "test64.lnd")) GTEST_SKIP() << "demo data not built";
    EngineSettings::SetDataPath(DemoFolder().string().c_str());
    AtmosphereInstallHooks();
    InstallGameView();
    ASSERT_EQ(world.LoadLevelFile((DemoFolder() / "Levels" / "test64.lnd").string().c_str()), 1);
    CGame::m_pActiveWorld = &world;
    CGame::m_bGameRunning = 1;
    GameViewShowWorld(&world);
    r->SetViewport(0, 0, kSize, kSize);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      SetPickedObject(nullptr);
      ClearDrawnObjects();
      ClearObjectsInRect();
      GameViewShowWorld(nullptr);
      LevelManagerDestroy();
    }
    CGame::m_pActiveWorld = nullptr;
    CGame::m_bGameRunning = 0;
    SetInterfaceGamePause(0);
    SetViewClock(nullptr);
    g_RendererTerrainHooks = RendererTerrainHooks{};
    g_TerrainView = TerrainViewState{};  // the renderer's targets go with it
    g_TerrainLightmapView = TerrainLightmapView{};
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_RendererEffectHooks = RendererEffectHooks{};
    g_WaterMaterialHooks = WaterMaterialHooks{};
    g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{};
    g_LevelPartHooks = LevelPartHooks{};
    g_EngineConsoleHooks = EngineConsoleHooks{};
    g_WaterShaderHooks = WaterShaderHooks{};
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { m->Draw(); };
    RenderTest::TearDown();
  }
  std::vector<uint32_t> Frame() {
    RenderGameFrame(0);
    std::vector<uint32_t> pixels(kSize * kSize);
    EXPECT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, pixels.data()), 1);
    return pixels;
  }
  CWorld world;
};

TEST_F(GameViewGL, AUnitsScreenPositionPicksItAndTheGroundLiesOnTheTerrain) {
  // The ground under the centre pixel: on the terrain's surface, and it
  // projects back onto that pixel.
  float ground[3];
  ASSERT_TRUE(GroundPointAtPixel(32.0f, 32.0f, ground));
  EXPECT_NEAR(ground[2], GroundHeightAt(ground[0], ground[1]), 0.05f);
  float x = 0, y = 0;
  ASSERT_TRUE(ProjectToScreen(ground, &x, &y));
  EXPECT_NEAR(x, 32.0f, 0.05f);
  EXPECT_NEAR(y, 32.0f, 0.05f);
  c_RAY ray;
  ASSERT_TRUE(ViewPickRay(32.0f, 32.0f, &ray));
  auto* terrain = dynamic_cast<c_TERRAIN*>(LevelGetCurrent()->GetTerrain());
  ASSERT_NE(terrain, nullptr);
  int32_t cx = -1, cy = -1;
  const float distance = terrain->Pick(ray, &cx, &cy, 1);
  const float dx = ground[0] - ray.origin.x, dy = ground[1] - ray.origin.y, dz = ground[2] - ray.origin.z;
  EXPECT_NEAR(distance, std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f);  // the terrain's own pick agrees

  // A unit standing on that ground point is picked at its projected position.
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  {
    CStoreable unit;
    unit.m_Pos = {uint16_t(ground[0] * 64 / 6), uint16_t(ground[1] * 64 / 6), uint16_t(ground[2] / 0.09375f + 4096)};
    CObjectVisual visual;
    CViewVisualService service;
    service.CreateModel(&visual, "crate.std", 0, &unit);  // a demo model
    EXPECT_NE(visual.pEntity, nullptr);
    Frame();  // the entity's frame state (box and matrix) is that of a drawn frame
    AddDrawnObject(&unit);
    const float centre[3] = {ground[0], ground[1], ground[2] + 2.0f};
    EXPECT_TRUE(ProjectToScreen(centre, &x, &y));
    EXPECT_EQ(PickObjectAtPixel(x, y), &unit);
    EXPECT_EQ(PickObjectAtPixel(1.0f, 1.0f), nullptr);
    EXPECT_EQ(PickObjectAtPixel(x, y), &unit);  // asked again in the same frame and view
    // A band over the unit's pixel collects it, drawn either way round.
    for (bool reversed : {false, true}) {
      const RECT r{int32_t(x) - 4, int32_t(y) - 4, int32_t(x) + 5, int32_t(y) + 5};
      SetSelectionRect(reversed ? RECT{r.right, r.bottom, r.left, r.top} : r, 0, 0);
      RequestObjectsInRect();
      CollectObjectsInRect();
      EXPECT_TRUE(GetObjectsInRect().empty());  // a plain map object is not an active one
    }
    // The kept answer is not given once the unit's entity is gone.
    service.DestroyModel(&visual);
    EXPECT_EQ(PickObjectAtPixel(x, y), nullptr);
    ClearDrawnObjects();
    SetPickedObject(nullptr);
  }
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// A map object the main view lists when it draws it, as units are.
class ListedObject final : public CStoreable {
 public:
  int32_t IsListedWhenDrawn() override { return 1; }
};

// Every pickable object ray-tested in list order (its first entity in the
// pool): the pick the indexed one must give at every pixel. Counts the
// pixels where they differ and those where an object is picked.
struct PickComparison {
  int32_t differing = 0, hits = 0;
  std::set<const CStoreable*> picked;
};
PickComparison ComparePicksOverTheView() {
  const std::vector<CStoreable*> objects = GetPickableObjects();
  std::unordered_map<const CStoreable*, CVisualMeshEntity*> entities;
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (e->m_object && !entities.count(e->m_object)) entities[e->m_object] = e;
  });
  PickComparison out;
  // The middle 24 x 24 pixels (where the units stand) in steps of 3/8.
  for (int32_t py = 0; py < 64; ++py)
    for (int32_t px = 0; px < 64; ++px) {
      const float x = 20.0f + 0.375f * float(px), y = 20.0f + 0.375f * float(py);
      c_RAY ray;
      if (!ViewPickRay(x, y, &ray)) continue;
      CStoreable* best = nullptr;
      float bestDistance = -1.0f;
      for (CStoreable* o : objects) {
        CVisualMeshEntity* e = entities.count(o) ? entities[o] : nullptr;
        if (!e || !e->IsPickable()) continue;
        const float distance = e->IntersectRay(ray);
        if (distance == 0.0f) {
          best = o;
          break;
        }
        if (distance > 0.0f && (bestDistance < 0.0f || distance < bestDistance)) best = o, bestDistance = distance;
      }
      const CStoreable* picked = PickObjectAtPixel(x, y);
      out.differing += picked != best ? 1 : 0;
      out.hits += best ? 1 : 0;
      if (best) out.picked.insert(best);
    }
  return out;
}

TEST_F(GameViewGL, TheIndexedPickPicksWhatTestingEveryObjectPicksAmongManyUnits) {
  float ground[3];
  ASSERT_TRUE(GroundPointAtPixel(32.0f, 32.0f, ground));
  SetViewClock([]() -> uint32_t { return 1000; });
  SetWorldRevealAll(1);
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  {
    // 40 x 40 crates around the ground under the centre: every fifth one
    // flying, every ninth with a twin on the same spot (equal distances: the
    // first listed wins).
    constexpr int32_t kSide = 40;
    std::vector<std::unique_ptr<ListedObject>> units;
    const int32_t cx = int32_t(ground[0] * 64 / 6), cy = int32_t(ground[1] * 64 / 6);
    for (int32_t i = 0; i < kSide * kSide; ++i) {
      const int32_t px = cx + 24 * (i % kSide - kSide / 2), py = cy + 24 * (i / kSide - kSide / 2);
      const float h = GroundHeightAt(px * 6 / 64.0f, py * 6 / 64.0f) + (i % 5 == 0 ? 6.0f : 0.0f);
      for (int32_t copy = 0; copy < (i % 9 == 0 ? 2 : 1); ++copy) {
        units.push_back(std::make_unique<ListedObject>());
        units.back()->m_nFlags |= OBJ_ON_GRID;
        units.back()->m_Pos = {uint16_t(px), uint16_t(py), uint16_t(h / 0.09375f + 4096)};
      }
    }
    std::vector<CObjectVisual> visuals(units.size());
    CViewVisualService service;
    for (size_t i = 0; i < units.size(); ++i) service.CreateModel(&visuals[i], "crate.std", 0, units[i].get());
    Frame();
    Frame();  // the entities' frame state is that of a drawn frame
    ASSERT_GT(GetLastDrawnObjects().size(), units.size() / 2) << "the frame lists the units it drew";

    struct Case {
      const char* what;
      std::function<void()> change;
    } cases[] = {
        {"between frames: the last frame's list", [] {}},
        {"in a frame: the drawn list backwards, some twice",
         [&] {
           for (size_t i = units.size(); i-- > 0;) AddDrawnObject(units[i].get());
           for (size_t i = 0; i < units.size(); i += 3) AddDrawnObject(units[i].get());
         }},
        {"between frames, some units gone and some off the map",
         [&] {
           ClearDrawnObjects();
           for (size_t i = 0; i < units.size(); i += 7) service.DestroyModel(&visuals[i]);
           for (size_t i = 3; i < units.size(); i += 11) units[i]->m_nFlags &= ~OBJ_ON_GRID;
         }},
        {"after frames that moved units: the same list filed with the new boxes",
         [&] {
           for (int32_t step = 0; step < 2; ++step) {
             for (size_t i = 0; i < units.size(); i += 4) units[i]->m_Pos.x = uint16_t(units[i]->m_Pos.x + 30);
             Frame();
           }
         }},
    };
    for (const Case& c : cases) {
      c.change();
      const PickComparison r = ComparePicksOverTheView();
      EXPECT_EQ(r.differing, 0) << c.what;
      EXPECT_GT(r.hits, 100) << c.what;
      EXPECT_GT(r.picked.size(), 20u) << c.what;
      EXPECT_LT(r.hits, 64 * 64) << c.what << ": some pixels show only the ground";
    }
    for (CObjectVisual& v : visuals) service.DestroyModel(&v);
    ClearDrawnObjects();
    SetPickedObject(nullptr);
  }
  SetWorldRevealAll(0);
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// The object a pass's camera rides on (the first-person unit in the main
// view) is not drawn in that pass, and is drawn again in the next.
CStoreable* g_ridden = nullptr;
TEST_F(GameViewGL, TheObjectTheCameraRidesOnIsLeftOutOfItsPass) {
  float ground[3];
  ASSERT_TRUE(GroundPointAtPixel(32.0f, 32.0f, ground));
  SetViewClock([]() -> uint32_t { return 1000; });  // still frames
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  Frame();
  const std::vector<uint32_t> empty = Frame();
  auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
  };
  {
    CStoreable unit;
    unit.m_Pos = {uint16_t(ground[0] * 64 / 6), uint16_t(ground[1] * 64 / 6), uint16_t(ground[2] / 0.09375f + 4096)};
    CObjectVisual visual;
    CViewVisualService service;
    service.CreateModel(&visual, "crate.std", 0, &unit);
    ASSERT_NE(visual.pEntity, nullptr);
    Frame();
    const std::vector<uint32_t> shown = Frame();
    EXPECT_GT(differing(shown, empty), 4) << "the crate is drawn";
    g_ridden = &unit;
    SetMainViewHiddenObjectSource([] { return g_ridden; });
    EXPECT_EQ(differing(Frame(), empty), 0) << "the ridden crate is left out";
    EXPECT_EQ(static_cast<c_ENTITY*>(visual.pEntity)->IsVisible(), 1);
    SetMainViewHiddenObjectSource(nullptr);
    g_ridden = nullptr;
    EXPECT_EQ(differing(Frame(), shown), 0);
    service.DestroyModel(&visual);
  }
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// A unit on the map that answers to the unit class test.
class MapUnit final : public CStoreable {
 public:
  uint32_t GetClassID() const override { return CLASS_UNIT; }
  int32_t IsListedWhenDrawn() override { return 1; }
};

// Game player 3 of world slot 0, played on this machine.
class LocalGamePlayer final : public CSessionGamePlayer {
 public:
  explicit LocalGamePlayer(CPlayer* player) : m_player(player) {}
  int32_t GetNumber() const override { return 3; }
  int32_t GetRace() const override { return 1; }
  int32_t IsTemporary() const override { return 0; }
  void SetLocal(int32_t) override {}
  void SetAgentReputations(const CAgentReputationList&) override {}
  CPlayer* GetPlayerInWorld(int32_t slot) const override { return slot == 0 ? m_player : nullptr; }
  int32_t IsInWorld(int32_t slot) const override { return slot == 0; }
  void CreatePlayerInWorld(CWorld*, int32_t, const char*, int32_t, int32_t) override {}
  void LeaveWorld(int32_t) override {}
  void HashState(CStateHash&) const override {}

 private:
  CPlayer* m_player;
};

// The sensor stands in for the buildings layer's answer: one point of
// radius 3 cells at the ground under the view's centre.
CActive* g_sensor = nullptr;
RevealingPoint g_sensorPoint;
bool SensorPoint(CActive* object, RevealingPoint* out) {
  if (object != g_sensor) return false;
  *out = g_sensorPoint;
  return true;
}

// Units the local player does not see are drawn as ghosts inside its
// revealing points (their drawn countdown starts, nothing lists them);
// outside the points, or without a local player, they are not drawn.
TEST_F(GameViewGL, UnseenUnitsInsideTheLocalPlayersRevealingPointsAreDrawnAsGhosts) {
  float ground[3];
  ASSERT_TRUE(GroundPointAtPixel(32.0f, 32.0f, ground));
  SetViewClock([]() -> uint32_t { return 1000; });
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  const uint16_t cx = uint16_t(ground[0] * 64 / 6), cy = uint16_t(ground[1] * 64 / 6);
  const uint16_t z = uint16_t(ground[2] / 0.09375f + 4096);
  CActive sensor;
  CPlayer player;
  player.m_arrUnits.push_back(&sensor);  // taken out again before the player goes
  g_sensor = &sensor;
  g_sensorPoint = RevealingPoint{cx, cy, 3 * 256};
  CPlayerServices services = GetPlayerServices();
  const CPlayerServices kept = services;
  services.revealingPoint = SensorPoint;
  SetPlayerServices(services);
  LocalGamePlayer local(&player);
  const int32_t keptLocal = CGame::m_nLocalPlayer;
  CGame::m_arrWorlds[0] = &world;
  CGame::SetGamePlayer(&local, 3);
  CGame::m_nLocalPlayer = 3;
  {
    // Inside (2 cells away), on the radius (3 cells along x), seen inside,
    // a plain map object inside.
    MapUnit inside, onRadius, seen;
    ListedObject plain;
    inside.m_Pos = {uint16_t(cx + 512), cy, z};
    onRadius.m_Pos = {uint16_t(cx - 768), cy, z};
    seen.m_Pos = {cx, uint16_t(cy + 256), z};
    plain.m_Pos = {cx, uint16_t(cy - 256), z};
    CStoreable* objects[] = {&inside, &onRadius, &seen, &plain};
    for (CStoreable* o : objects) o->m_nSeenBy = o == &seen ? 1u << 3 : 1u << 4;  // the local player is 3
    std::vector<CObjectVisual> visuals(4);
    CViewVisualService service;
    for (size_t i = 0; i < 4; ++i) {
      objects[i]->m_nFlags |= OBJ_ON_GRID;
      service.CreateModel(&visuals[i], "crate.std", 0, objects[i]);
      ASSERT_NE(visuals[i].pEntity, nullptr);
    }
    Frame();
    EXPECT_EQ(GetWorldPassRevealingPoints(), (std::vector<RevealingPoint>{g_sensorPoint}));
    auto listed = [](const CStoreable* o) {
      const auto& l = GetLastDrawnObjects();
      return std::find(l.begin(), l.end(), o) != l.end();
    };
    EXPECT_TRUE(inside.WasDrawnRecently()) << "drawn as a ghost";
    EXPECT_FALSE(listed(&inside)) << "a ghost is not listed";
    EXPECT_FALSE(onRadius.WasDrawnRecently()) << "on the radius is outside";
    EXPECT_FALSE(plain.WasDrawnRecently()) << "only units and buildings become ghosts";
    EXPECT_TRUE(seen.WasDrawnRecently());
    EXPECT_TRUE(listed(&seen));
    EXPECT_TRUE(IsDrawnAsGhost(inside, GetWorldPassRevealingPoints()));
    inside.m_nFlags |= OBJ_INSIDE;
    EXPECT_FALSE(IsDrawnAsGhost(inside, GetWorldPassRevealingPoints())) << "what sits inside another object";
    inside.m_nFlags &= ~OBJ_INSIDE;
    // Without a local player there are no points and no ghosts.
    CGame::m_nLocalPlayer = -1;
    for (int32_t i = 0; i < 40 && inside.WasDrawnRecently(); ++i) inside.CountdownDrawn();
    Frame();
    EXPECT_TRUE(GetWorldPassRevealingPoints().empty());
    EXPECT_FALSE(inside.WasDrawnRecently());
    for (CObjectVisual& v : visuals) service.DestroyModel(&v);
    ClearDrawnObjects();
    SetPickedObject(nullptr);
  }
  CGame::m_nLocalPlayer = keptLocal;
  CGame::SetGamePlayer(nullptr, 3);
  CGame::m_arrWorlds[0] = nullptr;
  SetPlayerServices(kept);
  player.m_arrUnits.clear();
  g_sensor = nullptr;
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// One crate at the view's centre in each state of the local player's sight
// (player 3): drawn when seen, left out when not, a ghost inside a
// revealing point or as a fog ghost the player remembers (its hidden entity
// shown for the pass only, where the crate stood); with the world revealed
// the crate is drawn and the ghost left out; in a replay a seen object is
// left to the ghost remembered at its place. Every entity is as the game
// left it after the frame. (This device draws models plain white: the
// ghost look shows in the window runs.)
TEST_F(GameViewGL, WhatTheLocalPlayerDoesNotSeeIsNotDrawnAndWhatHeRemembersIsAGhost) {
  float ground[3];
  ASSERT_TRUE(GroundPointAtPixel(32.0f, 32.0f, ground));
  SetViewClock([]() -> uint32_t { return 1000; });
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  const CPosition at{uint16_t(ground[0] * 64 / 6), uint16_t(ground[1] * 64 / 6), uint16_t(ground[2] / 0.09375f + 4096)};
  CActive sensor;
  CPlayer player;
  player.m_arrUnits.push_back(&sensor);
  g_sensor = &sensor;
  CPlayerServices services = GetPlayerServices();
  const CPlayerServices kept = services;
  services.revealingPoint = SensorPoint;
  SetPlayerServices(services);
  LocalGamePlayer local(&player);
  const int32_t keptLocal = CGame::m_nLocalPlayer;
  CGame::m_arrWorlds[0] = &world;
  CGame::SetGamePlayer(&local, 3);
  CGame::m_nLocalPlayer = 3;
  auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
  };
  // Far off: no revealing point reaches the crate.
  g_sensorPoint = RevealingPoint{uint16_t(at.x + 4096), at.y, 256};
  Frame();
  const std::vector<uint32_t> empty = Frame();
  {
    CViewVisualService service;
    MapUnit unit;
    unit.m_Pos = at;
    unit.m_nFlags |= OBJ_ON_GRID;
    CObjectVisual visual;
    service.CreateModel(&visual, "crate.std", 0, &unit);
    ASSERT_NE(visual.pEntity, nullptr);
    auto* entity = static_cast<c_ENTITY*>(visual.pEntity);
    unit.m_nSeenBy = 1u << 3;
    Frame();
    const std::vector<uint32_t> shown = Frame();
    ASSERT_GT(differing(shown, empty), 4) << "the seen crate is drawn";
    unit.m_nSeenBy = 1u << 4;
    EXPECT_EQ(differing(Frame(), empty), 0) << "an unseen crate is left out";
    EXPECT_EQ(entity->IsVisible(), 1) << "and shown again after the pass";
    g_sensorPoint = RevealingPoint{at.x, at.y, 3 * 256};
    const std::vector<uint32_t> revealed = Frame();
    EXPECT_GT(differing(revealed, empty), 4) << "inside a revealing point it is a ghost";
    EXPECT_EQ(entity->GetColourOverride(), 0);
    SetWorldRevealAll(1);
    EXPECT_EQ(differing(Frame(), shown), 0) << "the revealed world shows it as it is";
    SetWorldRevealAll(0);
    g_sensorPoint = RevealingPoint{uint16_t(at.x + 4096), at.y, 256};
    // The ghost of the crate, remembered by player 3, where the crate was.
    service.DestroyModel(&visual);
    CFogGhost* ghost = new CFogGhost();
    ASSERT_NE(ghost, nullptr);
    ghost->m_Pos = at;
    ghost->m_nFlags |= OBJ_ON_GRID;
    ghost->m_nSeenBy = 1u << 3;
    CObjectVisual remembered;
    service.CreateModel(&remembered, "crate.std", 0, ghost);
    auto* ghostEntity = static_cast<c_ENTITY*>(remembered.pEntity);
    ASSERT_NE(ghostEntity, nullptr);
    ghostEntity->SetVisible(0);  // a ghost's visual is hidden on the map
    EXPECT_EQ(differing(Frame(), revealed), 0) << "the remembered crate looks as a ghost does";
    EXPECT_EQ(ghostEntity->IsVisible(), 0);
    EXPECT_EQ(ghostEntity->GetColourOverride(), 0);
    EXPECT_TRUE(GetLastDrawnObjects().empty()) << "a ghost is not listed";
    SetWorldRevealAll(1);
    EXPECT_EQ(differing(Frame(), empty), 0) << "the revealed world has no ghosts";
    SetWorldRevealAll(0);
    ghost->m_nSeenBy = 1u << 4;
    EXPECT_EQ(differing(Frame(), empty), 0) << "another player's ghost";
    // In a replay every player's sight counts, and a seen object whose
    // ghost someone remembers at its place is left to the ghost.
    MapUnit source;
    source.m_nParamID = 7;
    ghost->m_nParamID = 7 | 0x80000000u;
    ghost->m_nFlags &= ~OBJ_ON_GRID;
    source.CreatePosition(&world, at, CDirection{}, 0, 0, 0);
    ghost->CreatePosition(&world, at, CDirection{}, 0, 0, 0);
    ASSERT_EQ(CFogGhost::FindGhostOf(&source, 0x3FFE), ghost);
    PassSight replay;
    replay.mask = 0x3FFE;
    replay.replay = true;
    source.m_nSeenBy = 1u << 2;
    EXPECT_EQ(LookInPass(source, replay), ObjectLook::Hidden);
    EXPECT_EQ(LookInPass(*ghost, replay), ObjectLook::Ghost);
    replay.replay = false;
    EXPECT_EQ(LookInPass(source, replay), ObjectLook::Drawn);
    ghost->m_nSeenBy = 0;
    replay.replay = true;
    EXPECT_EQ(LookInPass(source, replay), ObjectLook::Drawn) << "a ghost nobody remembers";
    ghost->RemoveFromGrid();
    source.RemoveFromGrid();
    service.DestroyModel(&remembered);
    ghost->Release();
    ClearDrawnObjects();
  }
  CGame::m_nLocalPlayer = keptLocal;
  CGame::SetGamePlayer(nullptr, 3);
  CGame::m_arrWorlds[0] = nullptr;
  SetPlayerServices(kept);
  player.m_arrUnits.clear();
  g_sensor = nullptr;
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

void AddDayKeys(CWorld* w);

// The frame a pause begins with draws the world once more (it stays under the
// pausing window, without the labels and cursor of the frame before); the
// frames after it leave only the cleared screen.
TEST_F(GameViewGL, AWindowThatPausesTheGameKeepsOneFrameOfTheWorldThenOnlyTheClearedScreen) {
  AddDayKeys(&world);  // lit ground: the game camera looks down on it
  auto lit = [](const std::vector<uint32_t>& frame) {
    int n = 0;
    for (uint32_t p : frame) n += (p & 0xFFFFFF) != 0;
    return n;
  };
  EXPECT_GT(lit(Frame()), kSize * kSize / 8);
  SetInterfaceGamePause(1);
  const int32_t frames = GameViewFramesDrawn();
  EXPECT_GT(lit(Frame()), kSize * kSize / 8) << "the frame the pause begins with";
  EXPECT_EQ(lit(Frame()), 0) << "a later paused frame";
  EXPECT_EQ(GameViewFramesDrawn(), frames + 2);
}

uint32_t g_now = 0;

TEST_F(GameViewGL, ViewTicksCatchUpAtMostThreeAFrame) {
  g_now = 1000;
  SetViewClock([] { return g_now; });
  RenderGameFrame(0);
  const int32_t start = GetViewTicksRun();
  g_now += 34;  // one tick of 1/30 s
  RenderGameFrame(0);
  EXPECT_EQ(GetViewTicksRun(), start + 1);
  g_now += 334;  // ten ticks
  RenderGameFrame(0);
  EXPECT_EQ(GetViewTicksRun(), start + 4);
  RenderGameFrame(0);
  EXPECT_EQ(GetViewTicksRun(), start + 4);
}

TEST_F(GameViewGL, SelectionBandsStayOnTheScreen) {
  SetSelectionRect(RECT{700, 500, 100, 50}, 0, 1);
  RECT bands[4];
  uint32_t colour = 0;
  SelectionRectBands(800, 600, bands, &colour);
  EXPECT_EQ(colour, 0x60FFFFFFu);
  const RECT top{100, 50, 700, 52}, right{700, 50, 702, 502};
  EXPECT_EQ(memcmp(&bands[0], &top, sizeof top), 0);
  EXPECT_EQ(memcmp(&bands[3], &right, sizeof right), 0);
  SetSelectionRect(RECT{10, 10, 800, 600}, 1, 1);
  SelectionRectBands(800, 600, bands, &colour);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  EXPECT_EQ(bands[3].right, 800);  // the right edge moved in by the thickness
  EXPECT_EQ(bands[1].bottom, 600);
  ClearSelectionRect();
}

TEST_F(GameViewGL, APreviewTargetIsDrawnAgainAfterADeviceReset) {
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  CreatePreviewCamera(kSize, kSize);
  {
    CStoreable crate;
    crate.m_Pos = {uint16_t(32 * 256), uint16_t(32 * 256), uint16_t(4096 + 1024)};
    CObjectVisual visual;
    CViewVisualService service;
    service.CreateModel(&visual, "crate.std", 0, &crate);
    Frame();
    CObjectPreviewTarget target;
    target.Set(static_cast<CVisualMeshEntity*>(visual.pEntity), 0.5f, 0.8f, 3.0f);
    ASSERT_TRUE(target.Render());
    ASSERT_NE(target.Texture(), nullptr);
    auto count = [&] {
      int drawn = 0;
      D3DLOCKED_RECT lr;
      IDirect3DTexture9* t = target.Texture()->GetD3DTexture();
      if (SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < 64; ++y)
          for (int x = 0; x < 64; ++x) drawn += (static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFF) != 0;
        t->UnlockRect(0);
      }
      return drawn;
    };
    const int first = count();
    EXPECT_GT(first, 64 * 64 / 4);  // the crate and the ground around it
    // After a device reset the view draws every target again.
    std::vector<uint32_t> black(64 * 64, 0);
    target.Texture()->CopyPixels(black.data(), nullptr);
    EXPECT_EQ(count(), 0);
    CObjectPreviewTarget::RenderAll();
    EXPECT_EQ(count(), first);
    service.DestroyModel(&visual);
  }
  DestroyPreviewCamera();
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// A display-mode change through the program's view wiring: the object's
// entity gives back its model instance and takes it again, the entity
// itself staying.
TEST_F(GameViewGL, ADisplayChangeReleasesAndRestoresTheObjectsModels) {
  c_OBJECT_MANAGER::Init();
  c_OBJECT_MANAGER::InstallEntityFactory();
  ModelInstallRendererHooks();
  InstallGameViewShellServices();
  {
    CStoreable crate;
    crate.m_Pos = {uint16_t(32 * 256), uint16_t(32 * 256), uint16_t(4096 + 1024)};
    CObjectVisual visual;
    CViewVisualService service;
    service.CreateModel(&visual, "crate.std", 0, &crate);
    auto* mesh = static_cast<CVisualMeshEntity*>(visual.pEntity);
    ASSERT_NE(mesh, nullptr);
    Frame();
    ASSERT_NE(mesh->GetModelInstance(), nullptr);
    g_ShellServices.setObjectVisualsActive(0);
    EXPECT_EQ(mesh->GetModelInstance(), nullptr);
    g_ShellServices.setObjectVisualsActive(1);
    EXPECT_EQ(visual.pEntity, mesh);
    EXPECT_NE(mesh->GetModelInstance(), nullptr);
    Frame();
    service.DestroyModel(&visual);
  }
  ResetShellServices();
  ReleaseKeptModels();
  c_OBJECT_MANAGER::Shutdown();
}

// The file index over the demo data: effect names resolve to their files.
int ReadDemoDataPath(const char* name, CString* value) {
  if (std::string(name) != "DataPath") return 0;
  std::string path = DemoFolder().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  *value = (path + "/>").c_str();
  return 1;
}

// The demo data's file index and the object manager with the model
// renderer's hooks, for as long as it lives; the settings reader before it
// comes back after.
struct DemoModels {
  DemoModels() : saved(CFileManager::GetSettingsReader()) {
    CFileManager::SetSettingsReader(ReadDemoDataPath);
    CFileManager::Shutdown();
    CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
    ModelInstallRendererHooks();
  }
  ~DemoModels() {
    ReleaseKeptModels();
    c_OBJECT_MANAGER::Shutdown();
    CFileManager::Shutdown();
    CFileManager::SetSettingsReader(saved);
  }
  DemoModels(const DemoModels&) = delete;
  DemoModels& operator=(const DemoModels&) = delete;
  const FileSettingsReader saved;
};

// An icon item named by an effect gets a particle visual (its instance, no
// mount points) that has run a while: its face shows the effect's
// particles; drawn again 100 ms later the effect has moved on.
TEST_F(GameViewGL, AnEffectsIconFaceShowsItsParticles) {
  DemoModels models;
  ParticleRendererInstallServices();
  ParticleRendererInit(65535);
  CIconItem item;
  item.SetModel("smoke.prt", 0, false);
  ASSERT_NE(item.pVisual, nullptr);
  EXPECT_NE(item.pParticleInstance, nullptr);
  EXPECT_EQ(item.pMountPoints, nullptr) << "an effect has no mount points";
  D3DTexture* face = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  ASSERT_NE(face, nullptr);
  AnimButtonScene scene;
  scene.items = &item;
  scene.itemCount = 1;
  scene.cameraPitch = 30;
  auto draw = [&] {
    std::vector<uint32_t> clear(64 * 64, 0);
    face->CopyPixels(clear.data(), nullptr);
    EXPECT_EQ(RenderIconPreview(scene, face, RECT{0, 0, 64, 64}), 1);
    std::vector<uint32_t> pixels(64 * 64, 0);
    D3DLOCKED_RECT lr;
    IDirect3DTexture9* t = face->GetD3DTexture();
    if (SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pixels[size_t(y * 64 + x)] = static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x];
      t->UnlockRect(0);
    }
    return pixels;
  };
  SetInterfaceClock(1000);
  const std::vector<uint32_t> first = draw();
  int32_t shown = 0;
  for (uint32_t p : first) shown += (p & 0xFFFFFF) != 0;
  EXPECT_GT(shown, 0) << "the smoke's particles are on the face";
  SetInterfaceClock(1100);
  EXPECT_NE(draw(), first) << "three steps later the smoke has moved";
  D3DInterface::ReleaseTexture(face);
  item.ReleaseVisual();
  ShutdownIconPreviews();
  ParticleEffectReleaseAll();
  ParticleRendererShutdown();
}

// An icon's model stands at its item's frame (a soldier in his stance, a
// weapon at its first frame), each time it is drawn: the demo's trooper at
// the ready, on one knee (his head lower on the face) and at rest; the
// demo's skinned arm upright and bent at the elbow (the forearm leaves the
// top of the face).
TEST_F(GameViewGL, AnIconShowsItsModelAtTheItemsFrame) {
  DemoModels models;
  CIconItem item;
  D3DTexture* face = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  ASSERT_NE(face, nullptr);
  AnimButtonScene scene;
  scene.items = &item;
  scene.itemCount = 1;
  scene.cameraPitch = 20;
  // The drawn pixels and the topmost row that holds one (64 for none).
  auto draw = [&](int32_t frame, int* top) {
    item.nFrame = frame;
    std::vector<uint32_t> clear(64 * 64, 0);
    face->CopyPixels(clear.data(), nullptr);
    EXPECT_EQ(RenderIconPreview(scene, face, RECT{0, 0, 64, 64}), 1);
    EXPECT_EQ(static_cast<c_ENTITY*>(item.pVisual)->GetAnimationTime(), float(frame)) << frame;
    int drawn = 0;
    *top = 64;
    D3DLOCKED_RECT lr;
    IDirect3DTexture9* t = face->GetD3DTexture();
    if (SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          if ((static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFF) != 0) {
            ++drawn;
            *top = std::min(*top, y);
          }
      t->UnlockRect(0);
    }
    return drawn;
  };
  item.SetModel("trooper.kfr", 0, false);
  ASSERT_NE(item.pVisual, nullptr);
  int ready = 0, kneeling = 0, rest = 0;
  EXPECT_GT(draw(1, &ready), 64) << "the trooper at the ready is on the face";
  EXPECT_GT(draw(4, &kneeling), 64) << "the kneeling trooper is on the face";
  EXPECT_GT(draw(0, &rest), 64);
  EXPECT_GT(kneeling, ready + 2) << "on one knee his head is lower";
  EXPECT_EQ(rest, ready) << "at rest and at the ready he stands as tall";
  item.ReleaseVisual();
  item.SetModel("arm.skn", 0, false);
  ASSERT_NE(item.pVisual, nullptr);
  scene.cameraYaw = 90;  // the elbow bends across the view
  int upright = 0, bent = 0;
  const int uprightDrawn = draw(0, &upright);
  EXPECT_GT(uprightDrawn, 64) << "the upright arm is on the face";
  EXPECT_GT(draw(25, &bent), 64) << "the bent arm is on the face";
  EXPECT_GT(bent, upright + 2) << "bent at the elbow its top is lower";
  D3DInterface::ReleaseTexture(face);
  item.ReleaseVisual();
  ShutdownIconPreviews();
}

// A scene drawn without a target goes straight into its rectangle of the
// screen: the screen outside it keeps its colour, also for a rectangle
// past the screen's edges (clipped), and the renderer and the device both
// draw the whole screen again afterwards; an empty rectangle draws nothing.
TEST_F(GameViewGL, AFaceWithoutATargetIsDrawnOnlyInsideItsRectangle) {
  DemoModels models;
  CIconItem item;
  item.SetModel("trooper.kfr", 0, false);
  ASSERT_NE(item.pVisual, nullptr);
  AnimButtonScene scene;
  scene.items = &item;
  scene.itemCount = 1;
  scene.cameraPitch = 20;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  constexpr uint32_t kFill = 0xFF3060A0u;
  struct Case {
    RECT rect;
    int32_t drawn;
  };
  const Case cases[] = {
      {RECT{16, 8, 48, 56}, 1},
      {RECT{40, 24, 120, 90}, 1},   // past the right and bottom edges
      {RECT{-20, -10, 30, 40}, 1},  // before the left and top edges
      {RECT{30, 20, 30, 50}, 0},    // no width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
    r->SetViewport(0, 0, kSize, kSize);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFill, 1.0f, 0);
    d->BeginScene();
    EXPECT_EQ(RenderIconPreview(scene, nullptr, c.rect), c.drawn);
    d->EndScene();
    std::vector<uint32_t> pixels(kSize * kSize);
    ASSERT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, pixels.data()), 1);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
        const bool changed = (pixels[size_t(y * kSize + x)] & 0xFFFFFF) != (kFill & 0xFFFFFF);
        (in ? inside : outside) += changed;
      }
    EXPECT_EQ(outside, 0) << "pixels changed outside the rectangle";
    if (c.drawn) EXPECT_GT(inside, 32) << "the trooper is in the rectangle";
    else EXPECT_EQ(inside, 0);
    D3DVIEWPORT9 v{};
    d->GetViewport(&v);
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, 0u);
    EXPECT_EQ(v.Width, DWORD(kSize));
    EXPECT_EQ(v.Height, DWORD(kSize));
    EXPECT_EQ(r->m_viewport.X, 0u);
    EXPECT_EQ(r->m_viewport.Width, DWORD(kSize));
    EXPECT_EQ(r->m_viewport.Height, DWORD(kSize));
  }
  item.ReleaseVisual();
  ShutdownIconPreviews();
}

// Keys of a day like the demo skirmish's: night, noon and night again.
void AddDayKeys(CWorld* w) {
  const float night[40] = {0,   0.10f, 0.10f, 0.18f, 0.12f, 0.12f, 0.25f, 0.2f, 0.2f, 0.3f, 0.1f, 0.1f, 0.2f, 112.9f,
                           21.5f, 0, 0.08f, 0.10f, 0.18f, 250, 500, 0.55f, 0.6f, 0.8f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const float noon[40] = {128, 0.35f, 0.35f, 0.40f, 1.0f, 0.95f, 0.85f, 1, 1, 1, 0.8f, 0.85f, 0.9f, 112.9f,
                          21.5f, 0, 0.75f, 0.82f, 0.90f, 400, 500, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (const float* k : {night, noon, night}) {
    CWorldConfigRecord r;
    std::memcpy(r.v, k, sizeof r.v);
    w->m_Config.records.push_back(r);
  }
  float end = 256;
  std::memcpy(&w->m_Config.records.back().v[0], &end, 4);
}

TEST_F(GameViewGL, TheDayCycleLightsTheLevelByTheWorldsTimeOfDay) {
  AddDayKeys(&world);
  world.m_Config.nDayLength = 30;
  world.SetDayPhaseOverride(128);
  Frame();
  const std::vector<uint32_t> noon = Frame();
  world.SetDayPhaseOverride(16);
  Frame();
  const std::vector<uint32_t> night = Frame();
  auto brightness = [](const std::vector<uint32_t>& p) {
    uint64_t sum = 0;
    for (uint32_t c : p) sum += (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF);
    return sum;
  };
  EXPECT_GT(brightness(noon), 2 * brightness(night));
  // The world's weather and the key's fog reach the atmosphere.
  world.m_nWeatherA = 60;
  Frame();
  auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(LevelGetCurrent()->GetAtmosphere());
  ASSERT_NE(atmosphere, nullptr);
  EXPECT_FLOAT_EQ(atmosphere->rainIntensity, 0.6f);
  EXPECT_GT(atmosphere->fogStart, 0.0f);
  EXPECT_LT(atmosphere->fogStart, atmosphere->fogEnd);
  world.m_nWeatherA = 0;
  kept_image::ExpectMatches(noon, kSize, "day_noon.png", "tests/Main/golden/day_noon.png", 3.0, 50, true);
  kept_image::ExpectMatches(night, kSize, "day_night.png", "tests/Main/golden/day_night.png", 3.0, 50, true);
}

}  // namespace game_view_test
