// The saved world: round trips through the object stream, older saves
// without area grids, damaged saves, and the shared statics.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"
#include "game/world/route_map.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace world_save_test {

const uint32_t kVersion20 = 0x00025653;

void LoadRockParameters() {
  CParamFileData data;
  objtest::FillData(data, {{0, PARAM_CATEGORY_OBJECTS, {"Rock"}, {0x5, 0, 0, 0, 0, 0, 0, 500}}}, {});
  ASSERT_EQ(objtest::LoadFileBytes("rock.par", objtest::WriteData(data)), 1);
}

CStoreable* PlaceRock(CWorld* world, int32_t x, int32_t y, int32_t hp) {
  CStoreable* rock = new CStoreable();
  rock->SetTemplate(FindParamID("Rock"));
  rock->InitForPlayer(nullptr, nullptr);
  rock->m_nHP = hp;
  CPosition pos;
  pos.x = static_cast<uint16_t>(x);
  pos.y = static_cast<uint16_t>(y);
  pos.z = static_cast<uint16_t>(world->GetHeight(x, y));
  rock->CreatePosition(world, pos, CDirection{}, 1, 0, 0);
  rock->Release();
  return rock;
}

// A 16 x 16 world with something in every saved section: terrain, a wall
// with a gap (route regions and areas), rocks, markers, briefings, timers,
// game-state grids, weather and cut-scene values.
std::unique_ptr<CWorld> Sample() {
  auto world = worldtest::MakeWorld(16, 16);
  world->m_nSlot = 2;
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t i = 0; i < 64; ++i) world->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(4096 + (i * 5 + j) % 40);
  world->m_arrTerrainBits.Fill(0);
  for (int32_t y = 0; y < 16; ++y)
    if (y != 12) world->m_arrTerrainBits.At(8, y) = 0x10;  // blocked
  world->m_arrFogRecords.push_back({1, 2, 3, 0xFF102030u});
  world->BuildRouteData();
  PlaceRock(world.get(), 3 * 256 + 128, 2 * 256 + 128, 300);
  PlaceRock(world.get(), 3 * 256 + 64, 2 * 256 + 64, 200);
  PlaceRock(world.get(), 13 * 256, 14 * 256, 100);
  world->SetGameRect({1, 1, 15, 15});
  world->m_nTick = 77;
  world->m_nSeconds = 2;
  world->m_nSubSecond = 17;
  world->m_bStarted = 1;
  world->SetTimer(3, 5);
  world->m_arrTimerCountdowns[3] = 2;
  world->m_arrBlockVisibility.At(1, 2) = 0x00F0;
  world->m_arrOccupancy.At(5, 6) = 0x21;
  world->ChangePresence(4, 2, 3, 1);
  world->m_arrFlightHeights.At(7, 7) = 900;
  world->m_nWindStrength = 12;
  world->m_byWindDirection = 200;
  world->m_nWeatherB = 40;
  world->AddMapMarker(100, 200, 0, 50, MAP_MARKER_SCRIPT);
  world->AddMapMarker(300, 400, 1, -1, MAP_MARKER_SIGNAL);
  world->m_strCameraTrack = "intro";
  world->m_nCutSceneCountdown = 9;
  world->AddBriefing({CWString(u"first"), CWString(u"line")}, {CWString(u"second")});
  return world;
}

std::vector<uint8_t> SaveWorld(CWorld* world) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(world);
    EXPECT_TRUE(out->IsOk());
  }
  return block.Bytes();
}

// The world read back, or null; what the stream made is freed when it
// closes unless the world's grid holds it.
std::unique_ptr<CWorld> LoadWorld(const std::vector<uint8_t>& bytes, uint32_t version = objtest::kVersionCurrent) {
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, version);
  CSerializable* object = in->ReadRef();
  std::unique_ptr<CWorld> world(dynamic_cast<CWorld*>(object));
  if (!in->IsOk() || !world) return nullptr;
  return world;
}

size_t SizeOf(const std::function<void(CStream*)>& write) {
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    write(&out);
    out.Close();
  }
  return block.size;
}

// The statics are megabytes: grow the block by whole megabytes.
std::unique_ptr<CObjectStream> LargeWriter(objtest::Block& block) {
  return std::make_unique<CObjectStream>(new CMemoryStream(&block.data, &block.size, STREAM_WRITE, 0, 1 << 20));
}

// Each object's own hash, in the world's order: where two worlds' hashes
// part, the first differing entry names the object.
std::vector<std::pair<uint32_t, uint64_t>> ObjectHashes(CWorld* world) {
  std::vector<std::pair<uint32_t, uint64_t>> hashes;
  for (CStoreable* o : worldtest::PassOrder(world)) {
    CStateHash h;
    o->HashState(h);
    hashes.emplace_back(o->GetClassID(), h.Value());
  }
  return hashes;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

class WorldSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallObjectFactory();
    RegisterStoreableClasses();
    LoadRockParameters();
  }
  void TearDown() override { ClearParameters(); }
};

}  // namespace world_save_test

using world_save_test::WorldSaveTest;

TEST_F(WorldSaveTest, RoundTripKeepsTheStateHashAndTheBytes) {
  auto world = world_save_test::Sample();
  ASSERT_GT(world->m_RouteMap.GetRegionCount(), 1);
  ASSERT_GT(world->m_RouteMap.GetAreaCount(), 0);
  const uint64_t hash = world->ComputeStateHash();
  const std::vector<uint8_t> bytes = world_save_test::SaveWorld(world.get());
  auto loaded = world_save_test::LoadWorld(bytes);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ComputeStateHash(), hash);
  EXPECT_EQ(loaded->m_nSlot, 2);
  EXPECT_EQ(worldtest::CountObjects(loaded.get()), 3);
  EXPECT_EQ(loaded->m_arrBriefings.size(), 1u);
  EXPECT_STREQ(loaded->m_strCameraTrack.c_str(), "intro");
  EXPECT_EQ(loaded->m_RouteMap.NodeAt(3, 4)->unitCost[0], world->m_RouteMap.NodeAt(3, 4)->unitCost[0]);
  // Saving the loaded world again writes the same bytes, and both worlds
  // find the same route through the gap.
  EXPECT_TRUE(world_save_test::SaveWorld(loaded.get()) == bytes);
  std::unique_ptr<CCellRoute> a(world->FindCellsRoute(2, 2, 13, 2, 1)), b(loaded->FindCellsRoute(2, 2, 13, 2, 1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->Points(), b->Points());
  // Both go on alike from the same random streams (the session saves those).
  uint32_t streams[kRandomStreamCount];
  std::memcpy(streams, g_RandomStreams, sizeof(streams));
  for (int32_t i = 0; i < 30; ++i) world->Update();
  const uint64_t ran = world->ComputeStateHash();
  std::memcpy(g_RandomStreams, streams, sizeof(streams));
  for (int32_t i = 0; i < 30; ++i) loaded->Update();
  EXPECT_EQ(loaded->ComputeStateHash(), ran);
}

// The view's pending transform (the moved and turned flags) is not game
// state: a silo's hold sets a missile's transform and clears them, and the
// loaded game's view raises them again when it makes the visuals. The loaded
// world hashes as the saved one, object by object, and plays on alike.
TEST_F(WorldSaveTest, ALoadedWorldWhoseVisualsAreMadeAnewPlaysOnToTheSameHashes) {
  auto world = world_save_test::Sample();
  for (CStoreable* o : worldtest::PassOrder(world.get())) o->UpdateVisualTransform();
  ASSERT_FALSE(worldtest::PassOrder(world.get())[0]->m_nFlags & (OBJ_MOVED | OBJ_TURNED));
  const uint64_t hash = world->ComputeStateHash();
  auto loaded = world_save_test::LoadWorld(world_save_test::SaveWorld(world.get()));
  ASSERT_NE(loaded, nullptr);
  for (CStoreable* o : worldtest::PassOrder(loaded.get())) o->RefreshVisual(0);
  ASSERT_TRUE(worldtest::PassOrder(loaded.get())[0]->m_nFlags & OBJ_TURNED);
  EXPECT_EQ(world_save_test::ObjectHashes(loaded.get()), world_save_test::ObjectHashes(world.get()));
  EXPECT_EQ(loaded->ComputeStateHash(), hash);
  EXPECT_EQ(ComputeLocalWorldHash(loaded.get()), ComputeLocalWorldHash(world.get()));
  uint32_t streams[kRandomStreamCount];
  std::memcpy(streams, g_RandomStreams, sizeof(streams));
  std::vector<uint64_t> saving, loading;
  for (int32_t i = 0; i < 20; ++i) {
    world->Update();
    saving.push_back(world->ComputeStateHash());
  }
  std::memcpy(g_RandomStreams, streams, sizeof(streams));
  for (int32_t i = 0; i < 20; ++i) {
    loaded->Update();
    loading.push_back(loaded->ComputeStateHash());
  }
  EXPECT_EQ(loading, saving);
}

// The missile alerts are the world's: saved after the route data, in the
// peer hash, and absent from saves before 2.18 (a world that had none yet).
TEST_F(WorldSaveTest, MissileAlertsAreSavedHashedAndOlderSavesHaveNone) {
  auto world = world_save_test::Sample();
  world->m_MissileAlerts.nDecoyTick = 1234;
  world->m_MissileAlerts.nBeamTick = 0x01020304;
  const std::vector<uint8_t> bytes = world_save_test::SaveWorld(world.get());
  auto loaded = world_save_test::LoadWorld(bytes);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_MissileAlerts.nDecoyTick, 1234u);
  EXPECT_EQ(loaded->m_MissileAlerts.nBeamTick, 0x01020304u);
  EXPECT_EQ(ComputeWorldHash(loaded.get()), ComputeWorldHash(world.get()));
  for (uint32_t CMissileAlerts::*tick : {&CMissileAlerts::nDecoyTick, &CMissileAlerts::nBeamTick}) {
    auto changed = world_save_test::LoadWorld(bytes);
    ASSERT_NE(changed, nullptr);
    ++(changed->m_MissileAlerts.*tick);
    EXPECT_NE(ComputeWorldHash(changed.get()), ComputeWorldHash(world.get()));
  }
  // A 2.17 save ends with the route data.
  ASSERT_GE(bytes.size(), 8u);
  const std::vector<uint8_t> tail(bytes.end() - 8, bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0xD2, 0x04, 0, 0, 0x04, 0x03, 0x02, 0x01}));
  const std::vector<uint8_t> older(bytes.begin(), bytes.end() - 8);
  auto old = world_save_test::LoadWorld(older, 0x11025653);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->m_MissileAlerts.nDecoyTick, 0u);
  EXPECT_EQ(old->m_MissileAlerts.nBeamTick, 0u);
  world->m_MissileAlerts = CMissileAlerts();
  EXPECT_EQ(ComputeWorldHash(old.get()), ComputeWorldHash(world.get()));
  // Read as 2.18, the same bytes lack the alerts: refused.
  EXPECT_EQ(world_save_test::LoadWorld(older), nullptr);
}

TEST_F(WorldSaveTest, OlderSavesRebuildTheAreas) {
  auto world = world_save_test::Sample();
  world->m_nTick = 0;
  // Objects of 2.0 saves have another form; this world holds none.
  for (int32_t i = 0; i < world->m_nBucketCount; ++i) world->m_pBuckets[i].Clear();
  world->BuildRouteData();
  std::vector<uint8_t> bytes = world_save_test::SaveWorld(world.get());
  // A 2.0 save ends before the area grid and the area count (and the
  // missile alerts of 2.18).
  const size_t areaBytes = 4 + 16 * 16 * 4 + 8 + 4;
  bytes.resize(bytes.size() - 8 - areaBytes);
  auto loaded = world_save_test::LoadWorld(bytes, world_save_test::kVersion20);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_RouteMap.GetAreaCount(), world->m_RouteMap.GetAreaCount());
  EXPECT_EQ(loaded->ComputeStateHash(), world->ComputeStateHash());
  // The same bytes read as 2.7 lack the areas: refused.
  EXPECT_EQ(world_save_test::LoadWorld(bytes, objtest::kVersion27), nullptr);
}

TEST_F(WorldSaveTest, DamagedSavesAreRefused) {
  auto world = world_save_test::Sample();
  const std::vector<uint8_t> bytes = world_save_test::SaveWorld(world.get());
  ASSERT_NE(world_save_test::LoadWorld(bytes), nullptr);
  // Truncated anywhere: every section.
  for (size_t keep = 0; keep < bytes.size(); keep += 1 + bytes.size() / 150) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_EQ(world_save_test::LoadWorld(b), nullptr) << "truncated at " << keep;
  }
  EXPECT_EQ(world_save_test::LoadWorld({bytes.begin(), bytes.end() - 1}), nullptr);

  // Section offsets: identity and class ID, slot, level body, objects ...
  // and from the end: missile alerts, route data, reserved words, briefings,
  // day value, camera track, cut-scene words, markers, agent lists.
  CWorld* w = world.get();
  const size_t body = 12;
  const size_t objects = body + world_save_test::SizeOf([w](CStream* s) { w->WriteLevelData(s, nullptr, 0, 0, 0); });
  const size_t route = bytes.size() - 8 - world_save_test::SizeOf([w](CStream* s) { w->m_RouteMap.Save(s); });
  const size_t briefings = route - 8 - world_save_test::SizeOf([w](CStream* s) { w->WriteBriefings(s); });
  const size_t cut = briefings - 4 - (4 + 5) - 24;
  const size_t markers = cut - world_save_test::SizeOf([w](CStream* s) { w->WriteMapMarkers(s); });
  const size_t agents = markers - 16;
  const size_t node0 = route + 4;
  const size_t regionGrid = node0 + 256 * 36 * 4 + 8;
  const size_t regionRecords = regionGrid + 4 + 256 * 4 + 8;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"slot out of range", 8, 7},
      {"bad level tag", body, 0x4E4D},
      {"blocks disagree with the map", objects, 5},
      {"object count past the end", objects + 8, 0x10000000u},
      {"an object of no known class", objects + 16, 0x7777},
      {"agents on offer", agents, 1},
      {"markers past the end", markers, 0x01000000u},
      {"negative marker count", markers, 0xFFFFFFFFu},
      {"marker id beyond the next id", cut, 0},
      {"briefings past the end", briefings, 0x01000000u},
      {"route nodes short of the map", route, 5},
      {"route nodes past the end", route, 0x7FFFFFFFu},
      {"negative step cost", node0 + 8, 0xFFFFFFF0u},
      {"unit step cost past 16 bits", node0 + (2 + 24 + 7) * 4, 0xFFFFu},
      {"node at another cell", node0 + 35 * 4, 3},
      {"region id past the regions", regionGrid + 4, 1000},
      {"region records past the end", regionRecords, 0x00100000u},
      {"region centre off the map", regionRecords + 12, 16},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = bytes;
    world_save_test::Put32(b, c.at, c.value);
    EXPECT_EQ(world_save_test::LoadWorld(b), nullptr) << c.name;
  }
}

TEST_F(WorldSaveTest, SharedStaticsRoundTripAndRefuseDamage) {
  auto world = world_save_test::Sample();
  delete world->FindCellsRoute(2, 2, 13, 2, 1);
  static uint32_t s_seenVersion = 0;
  CWorldHooks saved = GetWorldHooks(), hooks = saved;
  hooks.saveMovementStatics = [](CStream* s) { s->WriteU32(0xABCD); };
  hooks.loadMovementStatics = [](CStream* s) {
    uint32_t v = 0;
    s_seenVersion = s->GetFileValue();
    return s->ReadU32(&v) && v == 0xABCD ? 1 : 0;
  };
  SetWorldHooks(hooks);
  objtest::Block block;
  {
    auto out = world_save_test::LargeWriter(block);
    ASSERT_EQ(CWorld::SaveSharedStatics(out.get()), 1);
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  auto load = [](const std::vector<uint8_t>& b) {
    objtest::Block in;
    in.Assign(b);
    auto reader = objtest::Reader(in);
    return CWorld::LoadSharedStatics(reader.get(), world_save_test::kVersion20);
  };
  // Another search moves the stamp on; loading puts the saved tables back.
  delete world->FindCellsRoute(13, 2, 2, 2, 1);
  EXPECT_EQ(load(bytes), 1);
  EXPECT_EQ(s_seenVersion, world_save_test::kVersion20);
  {
    objtest::Block again;
    auto out = world_save_test::LargeWriter(again);
    CWorld::SaveSharedStatics(out.get());
    out.reset();
    EXPECT_TRUE(again.Bytes() == bytes);
  }
  // Damage: truncation, a stamp past the current one, a parent off the
  // grid, a direction out of range, a local node out of place.
  const size_t cells = 65536, parents = 4 * cells + 4 + 4 * cells;
  const size_t directions = parents + 8 * cells, local = directions + 4 * cells;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {{"stamp past the current one", 40, 0xFFFFFFF0u},
               {"parent off the grid", parents, 256},
               {"direction out of range", directions + 4, 24},
               {"local node out of place", local + 8, 5},
               {"movement statics damaged", bytes.size() - 4, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> b = bytes;
    world_save_test::Put32(b, c.at, c.value);
    EXPECT_EQ(load(b), 0) << c.name;
  }
  for (size_t keep : {size_t(0), size_t(100), parents, local + 7, bytes.size() - 5})
    EXPECT_EQ(load({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)}), 0) << keep;
  // Refused loads left the live tables as the last sound one set them.
  {
    objtest::Block again;
    auto out = world_save_test::LargeWriter(again);
    CWorld::SaveSharedStatics(out.get());
    out.reset();
    EXPECT_TRUE(again.Bytes() == bytes);
  }
  SetWorldHooks(saved);
}
