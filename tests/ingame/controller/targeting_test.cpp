// Orders 53 and 54 through the placement mode: the first selected hero whose
// inventory carries a mine of the order's kind places it, and repeating the
// order moves on to that hero's next mine design.
#include <gtest/gtest.h>

#include <map>

#include "game/soldiers/infantry.h"
#include "game/control/game_control.h"
#include "game/objects/param_database.h"
#include "ingame/controller/targeting.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"
#include "view/placement.h"

namespace {

class MineTargetingTest : public ::testing::Test {
 public:
  std::vector<CRefObject*> m_Held;

  void SetUp() override {
    CParamFileData data;
    data.m_Tables.Add(CParamTable());
    auto add = [&](const char* name, const std::map<int32_t, int32_t>& values) {
      objtest::AddObjectTable(data, name, values, "");
    };
    add("THero", {{0, 0x20202025}, {7, 100}, {108, 1}, {109, 8}});
    add("TMineA", {{0, 0x8105}, {23, 1}});
    add("TMineB", {{0, 0x8105}, {23, 1}});
    add("TTimeMine", {{0, 0x8105}, {23, 1}, {25, 30}});
    data.m_Research.Add(CResearchRecord());
    ASSERT_EQ(LoadParametersFrom(ztest::WriteFile("mines.par", objtest::WriteData(data)).c_str()), 1);
    ResetPlacementMode();
  }
  void TearDown() override {
    ResetPlacementMode();
    std::vector<CRefObject*>& selection = GameControl::State().Selection;
    for (CRefObject* o : selection) o->Release();
    selection.clear();
    for (CRefObject* o : m_Held) o->Release();
    ClearParameters();
  }
  CHero* Hero(std::initializer_list<const char*> mines) {
    auto* hero = new CHero();
    hero->SetTemplate(FindParamID("THero"));
    m_Held.push_back(hero);
    for (const char* m : mines) hero->AddToInventory(FindParamID(m), 1);
    return hero;
  }
};

TEST_F(MineTargetingTest, TheFirstSelectedHeroWithAMineOfTheKindPlacesItAndARepeatMovesOn) {
  CHero* empty = Hero({});
  CHero* layer = Hero({"TMineA", "TTimeMine", "TMineB"});
  // Nobody selected, then a hero without mines: nothing starts.
  EXPECT_EQ(StartPlacementForOrder(53, nullptr, nullptr), 0);
  GameControl::Select(empty);
  EXPECT_EQ(StartPlacementForOrder(53, nullptr, nullptr), 0);
  EXPECT_TRUE(IsPlacementModeOff());

  GameControl::Select(layer);
  const struct {
    int32_t order;
    const char* mine;
    bool timed;
  } steps[] = {
      {53, "TMineA", false},
      {53, "TMineB", false},    // the same order again: the next design
      {53, "TMineA", false},    // and round
      {54, "TTimeMine", true},  // the other kind starts from its first
      {53, "TMineA", false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(StartPlacementForOrder(s.order, nullptr, nullptr), 1) << s.mine;
    EXPECT_TRUE(IsMinePlacementActive()) << s.mine;
    EXPECT_EQ(GetMinePlacementID(), FindParamID(s.mine)) << s.mine;
    EXPECT_EQ(IsSecondMineKindActive(), s.timed) << s.mine;
    EXPECT_EQ(GetPlacementModeView().mineLayer, layer) << s.mine;
  }
}

}  // namespace
