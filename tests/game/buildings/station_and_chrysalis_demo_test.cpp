// The delivery station and the chrysalis on the demo level. The North's
// station makes a tank that waits inside until an exit bay stands in the
// station's socket, then leaves through the bay; a North harvester unloads
// at the station, which shows work after it. The South's chrysalis turns
// into a spire through its copula; a save taken while the copula works,
// loaded in a fresh process, has the saved world's hash and makes the spire
// at the same tick as the run that was not saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/command.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/mount_points.h"
#include "game/objects/object_creation.h"
#include "game/objects/order_types.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/units/harvester.h"
#include "game/units/unit_states.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace station_and_chrysalis_demo_test {

// The models as the data tree's model files give them (24 model units a
// cell): the station on 3 x 3 cells with its socket on its east edge, the
// exit bay on one cell with its plug east and its door west (units appear
// at its middle and go on beyond the door), the chrysalis, the spire and
// the copula on one cell each.
constexpr int32_t kUnit = 256 / 24;

void SetPoint(CModelDesc* m, int32_t index, int32_t x, int32_t y, int32_t z) {
  m->mountMask |= uint64_t(1) << index;
  m->mountPoints[index].frame = 0;
  m->mountPoints[index].x = static_cast<int16_t>(x * kUnit);
  m->mountPoints[index].y = static_cast<int16_t>(y * kUnit);
  m->mountPoints[index].z = static_cast<int16_t>(z * kUnit);
}

// A square model of `half` cells each way from its middle cell.
CModelDesc SquareModel(int32_t half, int32_t height) {
  CModelDesc m;
  m.bNoFootprint = false;
  const int32_t extent = half * 256 + 117;
  m.nLeft = -extent, m.nRight = extent, m.nFront = extent, m.nBack = -extent;
  m.nHeight = height * kUnit;
  for (int32_t y = -half - 1; y <= half + 1; ++y)
    for (int32_t x = -half - 1; x <= half + 1; ++x) {
      const auto dx = static_cast<int8_t>(x), dy = static_cast<int8_t>(y);
      if (std::max(std::abs(x), std::abs(y)) <= half) {
        m.footprints[0].cells.push_back({dx, dy, m.nHeight});
      } else {
        m.footprints[0].border[0].push_back({dx, dy});
        m.footprints[0].border[1].push_back({dx, dy});
      }
    }
  return m;
}

void Finish(CModelDesc* m) {
  RotateFootprintQuadrants(m);
  BuildModelPatterns(m);
}

void AddModels() {
  static CModelDesc station = SquareModel(1, 26), bay = SquareModel(0, 17), chrysalis = SquareModel(0, 23),
                    spire = SquareModel(0, 34), copula = SquareModel(0, 18);
  static bool done = false;
  if (!done) {
    SetPoint(&station, MP_SOCKET1, 35, 0, 6);
    SetPoint(&bay, MP_PLUG, 11, 0, 5);
    SetPoint(&bay, MP_PRODUCT, 0, 0, 0);
    SetPoint(&bay, MP_MOVETO, -30, 0, 0);
    SetPoint(&copula, MP_USLOT1, 0, -16, 0);
    SetPoint(&copula, MP_USLOT1 + 1, 0, 16, 0);
    for (CModelDesc* m : {&station, &bay, &chrysalis, &spire, &copula}) Finish(m);
    done = true;
  }
  HeadlessServices::AddModel("station.std", &station);
  HeadlessServices::AddModel("exitbay.std", &bay);
  HeadlessServices::AddModel("chrysalis.std", &chrysalis);
  HeadlessServices::AddModel("spire.std", &spire);
  HeadlessServices::AddModel("copula.std", &copula);
}

// The demo's races (their record tables) and the first player of a race
// with buildings on the level.
constexpr int32_t kNorth = 1, kSouth = 2;
CPlayer* PlayerOfRace(CWorld* world, int32_t race) {
  for (CPlayer* p : world->m_arrPlayers)
    if (p && p->GetGamePlayer() && p->GetGamePlayer()->m_nRace == race && !p->m_arrBuildings.empty()) return p;
  return nullptr;
}

// The player's first building of the record on the map.
CBuilding* FirstOf(CPlayer* player, const char* record) {
  const ParamID id = FindParamID(record);
  for (CActive* a : player->m_arrBuildings)
    if (auto* b = dynamic_cast<CBuilding*>(a); b && b->m_nParamID == id && (b->m_nFlags & OBJ_ON_GRID)) return b;
  return nullptr;
}

int32_t UnitsOf(CPlayer* player, const char* record) {
  const ParamID id = FindParamID(record);
  int32_t n = 0;
  for (CActive* a : player->m_arrUnits) n += a && a->m_nParamID == id && (a->m_nFlags & OBJ_ON_GRID) ? 1 : 0;
  return n;
}

CPosition Ground(CWorld* world, int32_t cx, int32_t cy) {
  const int32_t x = cx * 256 + 128, y = cy * 256 + 128;
  return CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                   static_cast<uint16_t>(std::max(world->GetHeight(x, y), 0))};
}

// A building of the record standing at once on the cell (as the level's own
// objects do), turned to `heading`; null when its footprint is not free.
CBuilding* Stand(CWorld* world, CPlayer* player, const char* record, int32_t cx, int32_t cy, uint8_t heading = 0) {
  CStoreable* made = CreateObjectForPlayer(FindParamID(record), player, -1, 0);
  auto* b = dynamic_cast<CBuilding*>(made);
  if (!b) {
    if (made) made->Release();
    return nullptr;
  }
  b->m_pWorld = world;
  const bool fits = b->AreFootprintCellsFree(cx, cy, heading);
  b->m_pWorld = nullptr;
  if (fits) {
    b->m_nHP = b->GetMaxHP();
    CDirection dir;
    dir.heading = heading;
    b->CreatePosition(world, Ground(world, cx, cy), dir, 0, 0, 0);
  }
  b->Release();
  return fits ? b : nullptr;
}

// The first cell in rings around (x, y) where a square of `half` cells each
// way is free (nothing on it, no building beside it).
bool FreeSquareNear(CWorld* world, int32_t x, int32_t y, int32_t half, int32_t* outX, int32_t* outY) {
  for (int32_t ring = 0; ring <= 20; ++ring)
    for (int32_t dy = -ring; dy <= ring; ++dy)
      for (int32_t dx = -ring; dx <= ring; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
        bool free = true;
        for (int32_t j = -half; j <= half && free; ++j)
          for (int32_t i = -half; i <= half && free; ++i) {
            const uint8_t* cell = world->OccupancyAt(x + dx + i, y + dy + j);
            free = cell && !(*cell & 0x03) && !FindBuildingOnCell(world, x + dx + i, y + dy + j);
          }
        if (free) {
          *outX = x + dx, *outY = y + dy;
          return true;
        }
      }
  return false;
}

void Order(CActive* to, uint16_t type, ParamID first, int32_t param) {
  CCommand* order = new CCommand(type);
  order->m_ParamIDs[0] = first;
  order->m_nParam = param;
  to->SetCommand(order, 0, 1, 0);
  order->Release();
}

class StationAndChrysalisDemo : public savetest::DemoSavesTest {};

// The North's station: its tank waits for an exit, then leaves through the
// exit bay plugged into the station's socket; a harvester sent there
// unloads and the station shows work for a while after it.
TEST_F(StationAndChrysalisDemo, TheNorthsStationsTankWaitsForItsBayAndLeavesThroughItAndAHarvesterUnloadsThere) {
  AddModels();
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  CPlayer* north = PlayerOfRace(world, kNorth);
  ASSERT_NE(north, nullptr);
  for (int32_t k = 0; k < 3; ++k) north->StoreResourceWithReserve(k, 5000);
  // A free place for the station (3 x 3), its bay east of it and the
  // bay's door beyond, near the North's first building.
  const CBuilding* base = dynamic_cast<CBuilding*>(north->m_arrBuildings.front());
  ASSERT_NE(base, nullptr);
  int32_t sx = 0, sy = 0;
  ASSERT_TRUE(FreeSquareNear(world, base->CellX() + 8, base->CellY(), 3, &sx, &sy));
  CBuilding* station = Stand(world, north, "StationN", sx, sy);
  ASSERT_NE(station, nullptr);
  ASSERT_TRUE(station->IsDeliveryStation());
  ASSERT_TRUE(station->ShowsWorkAfterDeliveries());
  const int32_t tanks = UnitsOf(north, "TankN");
  Order(station, eCommandAddObjectToProduction, FindParamID("TankN"), -1);
  // Six hundred ticks on the tank has not come: no exit lets it out.
  for (int32_t t = 0; t < 600; ++t) CGame::Step();
  EXPECT_EQ(UnitsOf(north, "TankN"), tanks);
  EXPECT_EQ(station->m_arrProductionQueue.GetCount() + station->m_arrInProduction.GetSize(), 1);
  // The bay, turned to face its plug west, goes into the station's socket.
  CBuilding* bay = Stand(world, north, "ExitBayN", sx + 2, sy, 128);
  ASSERT_NE(bay, nullptr);
  EXPECT_EQ(bay->m_pHost, station);
  int32_t tick = 0;
  for (; tick < 600 && UnitsOf(north, "TankN") == tanks; ++tick) CGame::Step();
  ASSERT_EQ(UnitsOf(north, "TankN"), tanks + 1) << "no tank in " << tick << " ticks";
  // The tank came out at the bay's side of the station, east of it.
  const CActive* tank = nullptr;
  for (CActive* a : north->m_arrUnits)
    if (a && a->m_nParamID == FindParamID("TankN")) tank = a;
  ASSERT_NE(tank, nullptr);
  EXPECT_GE(tank->CellX(), sx + 2) << tank->CellX() << "," << tank->CellY();
  EXPECT_LE(std::abs(tank->CellY() - sy), 3) << tank->CellX() << "," << tank->CellY();

  // A North harvester with a load at the station's unload point unloads
  // there, and the station shows work after the delivery (its work
  // countdown; only a delivery sets it).
  CStoreable* made = CreateObjectForPlayer(FindParamID("HarvesterN"), north, -1, 0);
  auto* h = dynamic_cast<CHarvester*>(made);
  ASSERT_NE(h, nullptr);
  h->m_nHP = h->GetMaxHP();
  h->CreatePosition(world, Ground(world, sx, sy + 3), CDirection{}, 0, 0, 0);
  int32_t x = 0, y = 0, z = 0, d = 0;
  h->ChooseUnloadPoint(station, &x, &y, &z, &d);
  h->Remove(1);
  h->CreatePosition(world, CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)},
                    CDirection{}, 0, 0, 0);
  h->m_nCarried[0] = 40;
  ASSERT_TRUE(h->IsAtUnloadPoint(station));
  EXPECT_EQ(station->m_nWorkTicks, 0);
  h->PostRequest(REQUEST_UNLOAD, 0, 0, 0, 0, 0, 0, station);
  int32_t shown = 0, ticks = 0;
  for (; ticks < 300 && (h->GetTotalCarried() > 0 || shown == 0); ++ticks) {
    CGame::Step();
    shown = std::max(shown, station->m_nWorkTicks);
  }
  EXPECT_EQ(h->GetTotalCarried(), 0) << ticks << " ticks";
  EXPECT_GT(shown, 0);
  made->Release();
}

// The chrysalis's order and the save: order 41 at kOrderTick, the save at
// kSaveTick while its copula works (the transformation takes 100 ticks).
const int32_t kOrderTick = 20, kSaveTick = 70, kTicks = 260;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000004.sav";

int RunChild(const std::string& env) { return ztest::RunSelf(env, "StationAndChrysalisDemo.Child"); }

// Runs only as the child of the test below. Mode "save": the demo from its
// start, the South's chrysalis placed and ordered to become a spire, saved
// at kSaveTick (copied to Z4410_CHRYSALIS_SAVE); mode "load": that save
// loaded, its hash written first, then on to kTicks. Each tick writes
// "tick hash chrysalis C copulas K spire S" (the South's counts).
TEST_F(StationAndChrysalisDemo, Child) {
  const char* mode = std::getenv("Z4410_CHRYSALIS_MODE");
  const char* out = std::getenv("Z4410_CHRYSALIS_OUT");
  const char* shared = std::getenv("Z4410_CHRYSALIS_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the chrysalis' save test";
  AddModels();
  std::ofstream file(out);
  const bool load = std::string(mode) == "load";
  if (load) {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
    file << "loaded " << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(CGame::m_arrWorlds[0]) << std::dec
         << '\n';
  } else {
    StartDemo();
  }
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  CPlayer* south = PlayerOfRace(world, kSouth);
  ASSERT_NE(south, nullptr);
  while (CGame::m_nTick < kTicks) {
    if (!load && CGame::m_nTick == kOrderTick) {
      const CBuilding* base = dynamic_cast<CBuilding*>(south->m_arrBuildings.front());
      int32_t cx = 0, cy = 0;
      ASSERT_TRUE(base && FreeSquareNear(world, base->CellX() + 6, base->CellY(), 1, &cx, &cy));
      CBuilding* pod = Stand(world, south, "ChrysalisS", cx, cy);
      ASSERT_NE(pod, nullptr);
      Order(pod, 41, FindParamID("SpireS"), 0);
    }
    CGame::Step();
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(world) << std::dec << " chrysalis "
         << (FirstOf(south, "ChrysalisS") ? 1 : 0) << " copulas " << south->m_arrCopulas.size() << " spire "
         << (FirstOf(south, "SpireS") ? 1 : 0) << '\n';
    if (!load && CGame::m_nTick == kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Chrysalis", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

// The tick of the first line showing the spire (-1: none).
int32_t SpireTick(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    int32_t tick = 0, chrysalis = 0, copulas = 0, spire = 0;
    char hash[32] = {};
    if (std::sscanf(line.c_str(), "%d %31s chrysalis %d copulas %d spire %d", &tick, hash, &chrysalis, &copulas,
                    &spire) == 5 &&
        spire)
      return tick;
  }
  return -1;
}

TEST_F(StationAndChrysalisDemo, ASaveWhileTheChrysalisTurnsIntoASpireLoadsWithItsHashAndMakesTheSpireOnTime) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/chrysalis.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_CHRYSALIS_MODE=") + mode + " Z4410_CHRYSALIS_OUT='" + out + "' Z4410_CHRYSALIS_SAVE='" +
           save + "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/b.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt");
  ASSERT_EQ(a.size(), size_t(kTicks));
  // The chrysalis stands until its copula takes it; the copula is at work
  // when the game is saved; the spire stands in the end and the copula is
  // gone.
  char hashAtSave[32] = {};
  int32_t tick = 0, chrysalis = 0, copulas = 0, spire = 0;
  ASSERT_EQ(std::sscanf(a[size_t(kSaveTick - 1)].c_str(), "%d %31s chrysalis %d copulas %d spire %d", &tick,
                        hashAtSave, &chrysalis, &copulas, &spire),
            5);
  EXPECT_EQ(tick, kSaveTick);
  EXPECT_EQ(copulas, 1) << a[size_t(kSaveTick - 1)];
  EXPECT_EQ(spire, 0);
  EXPECT_NE(a.back().find("chrysalis 0 copulas 0 spire 1"), std::string::npos) << a.back();
  const int32_t made = SpireTick(a);
  EXPECT_GT(made, kSaveTick);
  // The loaded world has the saved one's hash, goes on alike tick by tick
  // and makes the spire at the same tick.
  ASSERT_EQ(b.size(), size_t(kTicks - kSaveTick + 1));
  EXPECT_EQ(b[0], "loaded " + std::to_string(kSaveTick) + " " + hashAtSave);
  const std::vector<std::string> after(b.begin() + 1, b.end());
  EXPECT_EQ(SpireTick(after), made);
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(after[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
}

}  // namespace station_and_chrysalis_demo_test
