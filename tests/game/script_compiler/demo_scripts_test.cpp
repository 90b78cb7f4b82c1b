// The demo unit scripts compile and answer the unit's order entries with
// the states they name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/script/script_handles.h"
#include "tests/game/script_compiler/zsc_test_util.h"

namespace demo_scripts_test {

std::string Source() {
  std::string all;
  for (const char* name : {"unit_orders.zs", "unit_idle.zs", "unit_states.zs"}) {
    std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/scripts/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

enum { IDLE, MOVING, ATTACKING, GUARDING, PATROLLING };
enum { D_ORDER = 8, D_TARGET_X = 12, D_TARGET_Y = 16, D_PATROL_X = 20, D_LEGS = 36, D_FIRE_MODE = 52 };

}  // namespace demo_scripts_test

TEST(DemoUnitScripts, OrderEntriesSwitchTheirStates) {
  using namespace demo_scripts_test;
  zsctest::Program p(Source());
  ASSERT_TRUE(p.Ok());
  CScriptInstance* unit = p.Instance();
  EXPECT_EQ(unit->CallEntry(3), 1u);
  EXPECT_EQ(unit->State(), IDLE);

  const uint32_t x = 10 * 256 + 128, y = 20 * 256 + 128;
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(6, 6, x, y), 1u);  // the move goes on
  // The drive starts on the owner (handle 0 here).
  EXPECT_EQ(zsctest::UnitCalls(), (std::vector<std::vector<int32_t>>{{1, 0, int32_t(x), int32_t(y)}}));
  EXPECT_EQ(unit->State(), MOVING);
  EXPECT_EQ(p.Word(D_TARGET_X), int32_t(x));
  EXPECT_EQ(p.Word(D_TARGET_Y), int32_t(y));
  unit->Tick();
  EXPECT_EQ(unit->Countdown(), 1800);  // waits for the drive
  unit->SetCountdown(0);               // the unit wakes it when the drive ends
  unit->Tick();
  EXPECT_EQ(unit->State(), IDLE);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{2, 0, 0}));  // the order is over
  EXPECT_EQ(unit->CallEntry(6, 6, uint32_t(-1), y), 0u);  // off the map: done at once

  EXPECT_EQ(unit->CallEntry(5, 5), 0u);  // stop ends at once
  EXPECT_EQ(unit->State(), IDLE);
  EXPECT_EQ(p.Word(D_ORDER), 0);

  // Patrol drives to the far end, and each ended drive starts the next leg
  // back toward where the patrol started (the owner's place).
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(104, 104, 30 * 256, 40 * 256), 1u);
  EXPECT_EQ(unit->State(), PATROLLING);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, 30 * 256, 40 * 256}));
  unit->Tick();
  EXPECT_EQ(unit->Countdown(), 1800);
  unit->SetCountdown(0);
  unit->Tick();
  EXPECT_EQ(p.Word(D_LEGS), 1);
  EXPECT_EQ(p.Word(D_TARGET_X), 0);
  EXPECT_EQ(p.Word(D_PATROL_X), 30 * 256);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, 0, 0}));
  EXPECT_EQ(unit->Countdown(), 1800);

  // Attack and guard refuse a target that is gone; attack aims the weapons
  // and closes in on a far target; guard follows its unit.
  // (The unit array keeps objects by their script handles.)
  CRefObject* enemy = new CRefObject();
  CRefObject* friendly = new CRefObject();
  const uint32_t enemyHandle = ScriptHandles().HandleOf(enemy);
  const uint32_t friendHandle = ScriptHandles().HandleOf(friendly);
  zsctest::UnitCells()[enemyHandle] = 70;
  zsctest::UnitCells()[friendHandle] = 20;
  EXPECT_EQ(unit->CallEntry(14, 14, 0), 0u);
  EXPECT_EQ(unit->CallEntry(94, 94, 0), 0u);
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(14, 14, enemyHandle), 1u);
  EXPECT_EQ(unit->State(), ATTACKING);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{3, 0, int32_t(enemyHandle), 0, 0}));
  unit->SetCountdown(0);
  unit->Tick();
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, 70 * 256, 0}));
  EXPECT_EQ(unit->Countdown(), 10);
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(94, 94, friendHandle), 1u);
  EXPECT_EQ(unit->State(), GUARDING);
  unit->SetCountdown(0);
  unit->Tick();
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, 20 * 256, 0}));
  EXPECT_EQ(unit->CallEntry(4), 1u);
  unit->SetCountdown(0);
  unit->Tick();  // the guard is over: back to Idle
  EXPECT_EQ(unit->State(), IDLE);
  enemy->Release();
  friendly->Release();
  // Every order entry is a command button with a title.
  for (int32_t entry : {5, 6, 14, 94, 104}) EXPECT_GT(unit->GetEntryTitleValue(entry), 0) << entry;
  EXPECT_EQ(unit->GetEntryValue(6), 1);
}

// A soldier's attack: he walks toward a target beyond his weapon's reach
// and, once within it, aims and fires himself without a limit of salvos
// (request 19) on every look until the target is gone; a stop ends his own
// attack (request 21).
TEST(DemoUnitScripts, ASoldierClosesInAndThenAimsAndFiresHimself) {
  using namespace demo_scripts_test;
  zsctest::OwnerIsInfantry() = true;
  zsctest::Program p(Source());
  ASSERT_TRUE(p.Ok());
  CScriptInstance* unit = p.Instance();
  EXPECT_EQ(unit->CallEntry(3), 1u);
  CRefObject* enemy = new CRefObject();
  const uint32_t enemyHandle = ScriptHandles().HandleOf(enemy);
  zsctest::UnitCells()[0] = 10;
  zsctest::UnitCells()[enemyHandle] = 20;
  EXPECT_EQ(unit->CallEntry(14, 14, enemyHandle), 1u);
  EXPECT_EQ(unit->State(), ATTACKING);
  zsctest::UnitCalls().clear();
  unit->SetCountdown(0);
  unit->Tick();  // ten cells off: he walks there
  EXPECT_EQ(zsctest::UnitCalls(), (std::vector<std::vector<int32_t>>{{1, 0, 20 * 256, 0}}));
  EXPECT_EQ(unit->Countdown(), 10);
  zsctest::UnitCells()[0] = 15;
  for (int look = 0; look < 2; ++look) {
    zsctest::UnitCalls().clear();
    unit->SetCountdown(0);
    unit->Tick();  // within six cells: he aims and fires on
    EXPECT_EQ(zsctest::UnitCalls(), (std::vector<std::vector<int32_t>>{{5, 0, int32_t(enemyHandle), -1}})) << look;
  }
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(5, 5), 0u);
  EXPECT_EQ(zsctest::UnitCalls(), (std::vector<std::vector<int32_t>>{{6, 0}}));
  EXPECT_EQ(unit->State(), IDLE);
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(5, 5), 0u);  // an idle soldier has no attack to end
  EXPECT_TRUE(zsctest::UnitCalls().empty());
  enemy->Release();
  zsctest::UnitCells().clear();
  zsctest::OwnerIsInfantry() = false;
}

// The first-person steering entries: order 10 drives six cells towards the
// nearest eighth of its direction (0 is +y, 64 +x), a new direction takes a
// new goal, order 12 ends the steering; none of them has a button title.
TEST(DemoUnitScripts, SteeringEntriesDriveTowardsTheirDirection) {
  using namespace demo_scripts_test;
  zsctest::Program p(Source());
  ASSERT_TRUE(p.Ok());
  CScriptInstance* unit = p.Instance();
  EXPECT_EQ(unit->CallEntry(3), 1u);
  const int32_t x = 40 * 256, y = 50 * 256;
  zsctest::UnitCalls().clear();
  EXPECT_EQ(unit->CallEntry(10, 10, uint32_t(x), uint32_t(y), 32u), 1u);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, x + 6 * 256, y + 6 * 256}));
  EXPECT_EQ(p.Word(D_ORDER), 10);
  EXPECT_EQ(unit->CallEntry(10, 10, uint32_t(x), uint32_t(y), 200u), 1u);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, x - 6 * 256, y}));
  EXPECT_EQ(unit->CallEntry(10, 10, uint32_t(x), uint32_t(y), 128u), 1u);
  EXPECT_EQ(zsctest::UnitCalls().back(), (std::vector<int32_t>{1, 0, x, y - 6 * 256}));
  EXPECT_EQ(unit->CallEntry(12, 12), 0u);
  EXPECT_EQ(p.Word(D_ORDER), 0);
  EXPECT_EQ(unit->State(), IDLE);
  for (int32_t entry : {10, 11, 12}) EXPECT_EQ(unit->GetEntryTitleValue(entry), 0) << entry;
}

// The firing setting: an explicit value is taken, the button's negative
// value steps to the next setting and wraps after hold fire. The panel's
// two-state button shows the setting the script keeps ("current").
TEST(DemoUnitScripts, TheFiringSettingButtonStepsThroughItsChoices) {
  using namespace demo_scripts_test;
  zsctest::Program p(Source());
  ASSERT_TRUE(p.Ok());
  CScriptInstance* unit = p.Instance();
  EXPECT_EQ(unit->CallEntry(3), 1u);
  const struct {
    uint32_t value;
    int32_t setting;
  } steps[] = {{1u, 1}, {uint32_t(-1), 2}, {uint32_t(-1), 0}, {uint32_t(-1), 1}, {0u, 0}, {7u, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(unit->CallEntry(19, 19, s.value), 0u);
    EXPECT_EQ(p.Word(D_FIRE_MODE), s.setting) << int32_t(s.value);
  }
}
