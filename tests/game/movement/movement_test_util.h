// Fixtures of the land-movement tests: a stand-in land unit that owns a
// land controller and steps it in its update, headless worlds with walls,
// and a fixture that installs the land-movement steps for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/movement/unit_land.h"
#include "game/world/world.h"

namespace movetest {

// The centre of a cell in map units.
inline int32_t Centre(int32_t cell) { return cell * 256 + 128; }

// Saved in a form of its own (count, id, pose, order, controller) and hashed
// as saved; a class ID of its own under CLASS_UNIT so the unit layer's
// registration stays free.
class CLandTestUnit : public CUnit {
 public:
  static constexpr uint32_t kClassID = 0x80002025;
  CLandTestUnit() = default;
  uint32_t GetClassID() const override { return kClassID; }
  int32_t StartCommand(CCommand* order, int32_t, int32_t) override;
  int32_t Update() override;
  void Save(CStream* stream) override;
  void Load(CStream* stream) override;
  void HashState(CStateHash& hash) const override;
  void ReleaseLinks() override;

  CUnitLand* Move() const { return static_cast<CUnitLand*>(m_pMovement); }

  // Orders through here: the unit may make way only once it reached the
  // ordered point (or never had one).
  void Order(int32_t x, int32_t y, int32_t groupId = -1, int32_t formation = -1);
  bool CanMakeWay() const;

  int32_t m_nId = 0;
  int32_t m_bOrdered = 0;
  int32_t m_nOrderX = 0, m_nOrderY = 0;
  int32_t m_bIgnored = 0;
  int32_t m_nLastResult = 0;
  int32_t m_nAsideCount = 0;
};

// A world of open ground with route data; '#' cells of the rows (row 0 at
// y = 0) are walls.
std::unique_ptr<CWorld> MakeWorld(int32_t width, int32_t height, const std::vector<std::string>& rows = {});
void SetWall(CWorld* world, int32_t cx, int32_t cy);
// A unit at (x, y) with a land controller of the radius, speed and turn
// rate; the world's grid holds it.
CLandTestUnit* AddUnit(CWorld* world, int32_t x, int32_t y, int32_t radius = 60, int32_t speed = 40,
                       int32_t turnRate = 16, uint8_t heading = 0, int32_t id = 0);
std::vector<CLandTestUnit*> Units(CWorld* world);
// Steps the world until every unit is idle or the tick limit is reached;
// the number of ticks run.
int32_t RunUntilIdle(CWorld* world, int32_t limit);
bool IsIdle(CWorld* world);
// The smallest gap between two ground units of the world with land
// controllers: their distance less the sum of their radii (negative when
// they overlap); a large value for fewer than two units.
int32_t SmallestClearance(CWorld* world);

// The game save of the save/load tests: the world's counters, gusts, day
// flags and random streams (what a headless world changes as it runs), every unit in
// the world's order, then the shared land-movement state.
std::vector<uint8_t> SaveGame(CWorld* world);
bool LoadGame(CWorld* world, const std::vector<uint8_t>& bytes, uint32_t version);

// The program's controllers (CreateMovementController) for the movement
// kinds in `kinds` (bit 1 << kind), over the controller entry the test set
// before, which keeps making the other kinds. Drop puts that entry back.
constexpr uint32_t kGroundKind = 1u << MOVEMENT_GROUND;
constexpr uint32_t kFlyingKinds = (1u << MOVEMENT_HOVER) | (1u << MOVEMENT_WINGED);
void UseMovementControllers(uint32_t kinds);
void DropMovementControllers();

class LandMovementTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace movetest
