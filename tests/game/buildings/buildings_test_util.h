// Fixtures of the building tests: building records and models with
// footprints and mount points, a flat world, players of one race, units to
// put inside, and placing helpers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <memory>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"

class CUnit;

namespace buildtest {

using Values = std::map<int32_t, int32_t>;

// Records (race 1): "Plain" (1 x 1, kind 0), "Spread1", "Spread3" (value 82
// 1 and 3), "Socketed" (2 x 2, socket on its east edge), "Plugged" (1 x 1,
// plug on its west edge), "Host" (2 x 2 stack host of 2 modules), "Module",
// "Closer" (a module that closes the stack), "Bunker" (1 x 1, two crew
// slots, room for 4, neutral when empty), "Post" (laser-wall post, reach 10),
// "Frame" (kind 15), "ArmedPost" (a post with a launch point, range 8
// cells) and its missile "AirRocket", "Exit" (2 x 2 with an exit cell south of it), and the
// wall table "Wall0".."Wall5" (kind 11). Power: "Plant" (kind 1, output 100,
// range 5), "Plant0" (output 50, range 0), "PlantAddon" (add-on, output 30),
// "Relay" (kind 3, range 5), "Booster20", "Booster50" (kind 2 add-ons), "Consumer" (need
// 40); "Depot" (room for 4, delivered by a carrier type); "Gate" (kind 13,
// passage south of its anchor), "Station" (delivery station) and "Hall"
// (kind 7), both with unit places and an entrance, "Pad" (a module serving
// planes), "Platform" (a module platform), "Airfield" (kind 7 serving planes,
// 2 x 2, three unit slots, room for sizes 10) and the planes "Jet" (size 4)
// and "Glider" (size 1). Special buildings: "Cannon" (kind 16), "Teleporter"
// (kind 17, two unit slots), "Silo" and "Launcher" (kind 10) with their
// weapons "Rocket" (a missile) and "Bomb" (a bomb unit whose value 100 the
// test sets to "Blast"). Units: "Trooper" (class
// 0x202025), "Tank" (a land unit), "Twin" (a unit a tank may turn into) and
// "SlotCopula" (a transformation building with two unit slots). Parts: "Defence" (0x49, shield effect 3
// for 20 ticks); area equipment "Aura", "Field" and "Kit". Build robots: "Robot" (builds and repairs), "Builder".
// "Connector" (1 x 1, plug-in, value 73 3: plug west, socket east).
// Agents: "Spy" (price 105, aura 5 within 4 cells, reconnaissance duty),
// "Fixer" (price 200, corrupting duty), "Courier" (price 100, contract
// 2000). Race 1 pays agents in kind 0 and holds at most two.
void LoadBuildingParameters(const std::map<std::string, Values>& changes = {});
ParamID Id(const char* name);
// A unit of the record at the middle of a cell, at full hit points, added to
// its owner (unit limit not counted); null when it cannot be made.
CUnit* PlaceFullUnit(CWorld* world, CPlayer* owner, ParamID type, int32_t cx, int32_t cy);

// A unit that counts as infantry and keeps its own capture strength.
class CTestTrooper : public CActive {
 public:
  CTestTrooper() { m_nFlags |= OBJ_LIVE; }
  uint32_t GetClassID() const override { return CLASS_INFANTRY; }
  int32_t m_nStrength = 0;
};

class BuildingsTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // Player n of race 1 in world slot n.
  CPlayer* AddPlayer(int32_t n, int32_t race = 1);
  // A building of the record made for the player, not placed (its world
  // set for the placement rules unless told otherwise).
  CBuilding* Make(const char* record, CPlayer* owner, bool inWorld = true);
  // The same placed with its anchor at a cell (the test keeps a reference).
  CBuilding* Place(const char* record, CPlayer* owner, int32_t cx, int32_t cy, uint8_t dir = 0);
  CTestTrooper* Trooper(CPlayer* owner, int32_t strength = 0);
  void Tick(int32_t ticks = 1);

  std::unique_ptr<CWorld> m_World;
  CGamePlayer* m_Slots[16] = {};
  std::vector<CRefObject*> m_Held;  // one reference each
};

std::vector<uint8_t> SaveObject(CSerializable* object);
// Null when the stream refused it; the caller holds one reference.
CSerializable* LoadObject(const std::vector<uint8_t>& bytes, uint32_t version);
uint64_t HashOf(const CGameObject* o);

}  // namespace buildtest
