// The picks behind the pointer: units near the cursor point (across block
// edges, within the local player's sight), a resource deposit on the cursor
// cell, and the selected teleporter's link test.
#include <gtest/gtest.h>

#include <memory>

#include "game/control/game_control.h"
#include "game/objects/class_id.h"
#include "game/objects/game_object.h"
#include "game/objects/model_desc.h"
#include "game/objects/passive.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "view/camera.h"
#include "view/picking.h"

namespace cursor_picks_test {

class CursorPickTest : public ::testing::Test {
 public:
  std::unique_ptr<CWorld> m_World;
  std::vector<CStoreable*> m_Placed;
  int32_t m_State = 0, m_Local = 0;

  void SetUp() override {
    m_World = std::make_unique<CWorld>();
    m_World->Create("picks", 64, 64, 0xFFFFFFFFu);
    CGame::m_pActiveWorld = m_World.get();
    m_State = CGame::m_nGameState, m_Local = CGame::m_nLocalPlayer;
    CGame::m_nGameState = 1;
    CGame::m_nLocalPlayer = 1;
  }
  void TearDown() override {
    for (CStoreable* o : m_Placed) o->Remove(1), o->Release();
    CGame::m_pActiveWorld = nullptr;
    CGame::m_nGameState = m_State, CGame::m_nLocalPlayer = m_Local;
    SetWorldRevealAll(0);
    m_World.reset();
  }
  template <class T>
  T* Put(int32_t x, int32_t y, uint16_t seenBy = 0xFFFF) {
    T* o = new T();
    o->CreatePosition(m_World.get(), CPosition{uint16_t(x), uint16_t(y), 0}, CDirection{}, 1, 0, 0);
    o->m_nSeenBy = seenBy;
    m_Placed.push_back(o);
    return o;
  }
};

TEST_F(CursorPickTest, AUnitNearTheCursorPointIsPickedAcrossBlockEdgesWhenTheLocalPlayerSeesIt) {
  CUnit* tank = Put<CUnit>(1010, 3000);  // block 0, 14 units left of block 1
  CUnit* hidden = Put<CUnit>(3000, 3000, 0x0001);  // seen by player 0 only
  ASSERT_TRUE(tank->m_nFlags & OBJ_ON_GRID);
  const struct {
    const char* what;
    int32_t x, y;
    CStoreable* picked;
  } cases[] = {
      {"on the tank", 1010, 3000, tank},
      {"within its radius, in the next block", 1100, 3000, tank},
      {"beyond its radius", 1200, 3000, nullptr},
      {"a unit the local player does not see", 3000, 3000, nullptr},
      {"an empty place", 6000, 6000, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PickObjectNearCursor(CPosition{uint16_t(c.x), uint16_t(c.y), 0}), c.picked) << c.what;
  SetWorldRevealAll(1);
  EXPECT_EQ(PickObjectNearCursor(CPosition{3000, 3000, 0}), hidden) << "the world revealed";
  SetWorldRevealAll(0);
  // Without a world nothing is picked; the cursor's object comes first.
  CGame::m_pActiveWorld = nullptr;
  EXPECT_EQ(PickObjectNearCursor(CPosition{1010, 3000, 0}), nullptr);
  CGame::m_pActiveWorld = m_World.get();
}

// A tall unit is also picked at its top: 1.5 radii ahead along its
// direction (+y for heading 0), and as far again along the camera's (the
// blocks looked at are the cursor point's: all in one block here).
TEST_F(CursorPickTest, ATallUnitIsPickedAtItsTopAlongItsDirectionAndTheCamerasToo) {
  static CModelDesc tall;
  tall.nHeight = 300;
  CUnit* tower = Put<CUnit>(3000, 5200);
  tower->m_Visual.pModel = &tall;
  const CGameCamera* camera = GetMainCamera();
  const uint8_t d = camera ? uint8_t(camera->m_nDirectionByte) : 0;
  const int32_t cameraX = 3000 + int32_t(SinTable256(d) * 192), cameraY = 5392 + int32_t(CosTable256(d) * 192);
  const struct {
    const char* what;
    int32_t x, y;
    CStoreable* picked;
  } cases[] = {
      {"at its foot", 3000, 5200, tower},
      {"at its top along its direction", 3000, 5392, tower},
      {"at its top along the camera's", cameraX, cameraY, tower},
      {"beside its top", 3400, 5392, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PickObjectNearCursor(CPosition{uint16_t(c.x), uint16_t(c.y), 0}), c.picked) << c.what;
  tall.nHeight = 100;  // no longer taller than its radius
  EXPECT_EQ(PickObjectNearCursor(CPosition{3000, 5392, 0}), nullptr);
  tower->m_Visual.pModel = nullptr;
}

// The hover label's pick: the object under the pointer, else a mine the
// local player sees within its radius (69 at least).
TEST_F(CursorPickTest, TheHoverPickFallsBackToAVisibleMine) {
  CUnit* tank = Put<CUnit>(1010, 3000);
  CMine* mine = Put<CMine>(5000, 5000);
  Put<CMine>(8000, 5000, 0x0001);  // seen by player 0 only
  const struct {
    const char* what;
    CStoreable* under;
    int32_t x, y;
    CStoreable* picked;
  } cases[] = {
      {"an object under the pointer", tank, 5000, 5000, tank},
      {"a mine within its radius", nullptr, 5060, 5000, mine},
      {"beyond it", nullptr, 5100, 5000, nullptr},
      {"a mine the local player does not see", nullptr, 8000, 5000, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetObjectOrMineUnderCursor(c.under, CPosition{uint16_t(c.x), uint16_t(c.y), 0}), c.picked) << c.what;
}

// A selected object other than a teleporter, or none, links nothing.
TEST_F(CursorPickTest, OnlyASelectedTeleporterHasLinkTargets) {
  CUnit* tank = Put<CUnit>(1010, 3000);
  EXPECT_EQ(IsLinkTargetOfSelectedBuilding(tank), 0);
  tank->AddRef();
  GameControl::State().Selection.push_back(tank);
  EXPECT_EQ(IsLinkTargetOfSelectedBuilding(tank), 0);
  GameControl::State().Selection.clear();
  tank->Release();
}

}  // namespace cursor_picks_test
