// A unit's command buttons come from its script's order entries; the script
// table by class; a checked script exchange refuses other kinds' files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/control/game_control.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/script/script_instance.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace unit_buttons_test {

class UnitButtonsTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  }
  // The first tank of the local player in the started demo.
  CUnit* Tank() {
    StartDemo();
    CPlayer* local = CGame::GetLocalPlayer();
    if (HasFatalFailure() || !local) return nullptr;
    for (CActive* u : local->m_arrUnits)
      if (IsClassOf(u->GetClassID(), CLASS_UNIT) && !IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT) &&
          !IsClassOf(u->GetClassID(), CLASS_HARVESTER))
        return static_cast<CUnit*>(u);
    return nullptr;
  }
  // Compiles a unit script into the tree under Scripts\Units with a kind.
  void Compile(const std::string& name, const std::string& source, int kind) {
    const std::string file = ztest::TempDir() + "/" + name + ".zs";
    std::ofstream(file) << source;
    std::string command = "'";
    command.append(ztest::ToolPath("zsc")).append("' '").append(file).append("' -o '").append(Game());
    command.append("/Scripts/Units/").append(name).append(".zco' --value ").append(std::to_string(kind));
    ASSERT_EQ(ztest::RunCommand(command), 0);
    CFileManager::Shutdown();
    zfix::InitIndex(GameRoot() + "/>");
  }
};

}  // namespace unit_buttons_test

using namespace unit_buttons_test;

TEST(UnitScriptFileTest, TheFirstFullMaskMatchDecides) {
  const struct {
    uint32_t classId;
    const char* file;
    int32_t kind;
  } cases[] = {
      {CLASS_AGENT, "Scripts\\Units\\Agent.zco", 7},  {CLASS_HERO, "Scripts\\Units\\Hero.zco", 6},
      {CLASS_BOMB_UNIT, "Scripts\\Units\\Unit.zco", 0}, {CLASS_INFANTRY, "Scripts\\Units\\Infantry.zco", 2},
      {CLASS_BUILD_ROBOT, "Scripts\\Units\\BuildRobot.zco", 1}, {CLASS_UNIT, "Scripts\\Units\\Unit.zco", 0},
      {CLASS_BUILDING, nullptr, 0},
  };
  for (const auto& c : cases) {
    int32_t kind = 99;
    const char* file = GetUnitScriptFile(c.classId, &kind);
    EXPECT_STREQ(file, c.file) << std::hex << c.classId;
    if (c.file) {
      EXPECT_EQ(kind, c.kind) << std::hex << c.classId;
    }
  }
}

// The selected demo tank shows exactly the buttons its script declares:
// order type, icon (the title's value), panel position (the entry value) and
// the translated title; the firing setting is the one button with choices
// (its current choice's picture and text, its title second).
TEST_F(UnitButtonsTest, TheDemoTanksButtonsAreItsScriptsDeclaredButtons) {
  CUnit* tank = Tank();
  ASSERT_NE(tank, nullptr);
  ASSERT_NE(tank->GetScript(), nullptr);
  GameControl::SetSelection({tank});
  const CCommandButtonList& list = GameControl::State().CommandButtons;
  struct Declared {
    int32_t type, icon, position;
    const char* key;
    const char* choiceKey = nullptr;
  };
  std::vector<Declared> declared = {{5, 60, 0, "translateCommandStop"}, {6, 61, 1, "translateCommandMove"}};
  int32_t off = 0;
  if (tank->IsCommandAvailable(14, &off)) declared.push_back({14, 62, 2, "translateCommandAttack"});
  if (tank->IsCommandAvailable(19, &off)) declared.push_back({19, 65, 5, "translateFireMode", "translateFireAtWill"});
  declared.push_back({94, 63, 3, "translateCommandGuard"});
  declared.push_back({104, 64, 4, "translateCommandPatrol"});
  // The first-person steering entries (10..12) are hidden records.
  std::vector<CCommandButton> shown;
  for (int32_t i = 0; i < list.GetSize(); ++i) {
    if (list[i].nType >= 10 && list[i].nType <= 12) {
      EXPECT_EQ(list[i].nState, 1) << list[i].nType;
    }
    if (!list[i].nState) shown.push_back(list[i]);
  }
  ASSERT_EQ(shown.size(), declared.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const CCommandButton& b = shown[i];
    SCOPED_TRACE(declared[i].type);
    EXPECT_EQ(b.nType, declared[i].type);
    EXPECT_EQ(b.nIcon, declared[i].icon);
    EXPECT_EQ(b.nExtra[0], declared[i].icon);
    EXPECT_EQ(ButtonSlot(b), declared[i].position);
    CWString title, choice;
    Translate(title, declared[i].key);
    Translate(choice, declared[i].choiceKey ? declared[i].choiceKey : declared[i].key);
    EXPECT_TRUE(b.texts[0] == choice);
    EXPECT_TRUE(b.texts[1] == title);
    EXPECT_EQ(b.nAvailable, declared[i].choiceKey ? 1 : 0);
    EXPECT_EQ(b.nFlag, 0);
  }
  // Two tanks of one script merge into the same buttons.
  std::vector<CActive*> both;
  for (CActive* u : CGame::GetLocalPlayer()->m_arrUnits)
    if (IsClassOf(u->GetClassID(), CLASS_UNIT) && !IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT) &&
        !IsClassOf(u->GetClassID(), CLASS_HARVESTER))
      both.push_back(u);
  GameControl::SetSelection(both);
  EXPECT_EQ(list.GetSize(), static_cast<int32_t>(declared.size()) + 3);
  for (int32_t i = 0; i < list.GetSize(); ++i) EXPECT_EQ(list[i].nMixed, 0);
}

// A checked exchange takes only an indexed file of the unit's own kind: an
// infantry script, a missing file and a host path leave the tank's script
// as it was; a file of its kind replaces it, and a two-state entry's title
// follows the choice held in the script, also through the toggle query.
TEST_F(UnitButtonsTest, ACheckedScriptExchangeRefusesOtherKindsAndTwoStateTitlesFollowTheScript) {
  ASSERT_NO_FATAL_FAILURE(Compile("Lights",
                                  "int lights;\n"
                                  "entry 0 Create() { lights = 1; }\n"
                                  "entry 20 Lights(int order, int on)\n"
                                  "    [current lights, choice 10 \"translateLightsOff\", choice 11 "
                                  "\"translateLightsOn\", title 12 \"translateLights\", value 7, flags 2] {\n"
                                  "  lights = on != 0;\n  return 0;\n}\n"
                                  "state Idle { return 30; }\n",
                                  0));
  CUnit* tank = Tank();
  ASSERT_NE(tank, nullptr);
  CScriptInstance* before = tank->GetScript();
  ASSERT_NE(before, nullptr);
  const std::string hostPath = Game() + "/Scripts/Units/Lights.zco";
  for (const char* path : {"Scripts\\Units\\Infantry.zco", "Scripts\\Units\\Missing.zco", hostPath.c_str(),
                           "Scripts\\Units\\..\\Units\\Infantry.zco"}) {
    EXPECT_EQ(tank->ChangeScriptChecked(path), 0) << path;
    EXPECT_EQ(tank->GetScript(), before) << path;
  }
  EXPECT_EQ(tank->ChangeScriptChecked(nullptr), 0);
  EXPECT_EQ(tank->GetScript(), before);

  ASSERT_EQ(tank->ChangeScriptChecked("Scripts\\Units\\Lights.zco"), 1);
  ASSERT_NE(tank->GetScript(), nullptr);
  // The lights switch is offered only to a unit with lights.
  CCommandButtonList list;
  tank->m_nState &= ~uint32_t(ACTIVE_HAS_ANIMATION);
  tank->FillCommandButtons(list);
  EXPECT_EQ(list.GetSize(), 0);
  tank->m_nState |= ACTIVE_HAS_ANIMATION;
  tank->FillCommandButtons(list);
  ASSERT_EQ(list.GetSize(), 1);
  CWString on, off, title;
  Translate(on, "translateLightsOn");
  Translate(off, "translateLightsOff");
  Translate(title, "translateLights");
  EXPECT_EQ(list[0].nType, 20);
  EXPECT_EQ(list[0].nAvailable, 1);  // choice 1 exists
  EXPECT_EQ(list[0].nState, 1);      // flag 2: hidden
  EXPECT_TRUE(list[0].texts[0] == on);
  EXPECT_TRUE(list[0].texts[1] == title);
  EXPECT_EQ(list[0].nIcon, 11);
  EXPECT_EQ(list[0].nExtra[0], 12);
  EXPECT_EQ(ButtonSlot(list[0]), 7);

  CCommand* order = new CCommand(20);
  order->m_nValues[0] = 0;
  tank->SetCommand(order, 0, 0, 0);
  order->Release();
  CWString text;
  int32_t icon = 0, disabled = 1;
  ASSERT_EQ(tank->GetToggleButtonText(20, text, &icon, &disabled), 1);
  EXPECT_TRUE(text == off);
  EXPECT_EQ(icon, 10);
  EXPECT_EQ(disabled, 0);
  EXPECT_EQ(tank->GetToggleButtonText(6, text, &icon, &disabled), 0);  // not in this script
  EXPECT_EQ(icon, -1);
}

// Stop halts a drive already under way.
TEST_F(UnitButtonsTest, StopHaltsADriveUnderWay) {
  CUnit* tank = Tank();
  ASSERT_NE(tank, nullptr);
  // The benchmark's mission sends this tank east at tick 45; the drive
  // here starts after that order.
  while (CGame::m_nTick <= 45) CGame::Step();
  for (int i = 0; i < 10; ++i) CGame::Step();
  CCommand* move = new CCommand(eCommandMove);
  move->m_nValues[0] = static_cast<uint16_t>(tank->m_Pos.x + 12 * 256);
  move->m_nValues[1] = tank->m_Pos.y;
  tank->SetCommand(move, 0, 0, 0);
  move->Release();
  for (int i = 0; i < 20; ++i) CGame::Step();
  ASSERT_NE(tank->GetMovement(), nullptr);
  ASSERT_TRUE(tank->GetMovement()->IsMoving());
  CCommand* stop = new CCommand(eCommandStop);
  tank->SetCommand(stop, 0, 0, 0);
  stop->Release();
  for (int i = 0; i < 30; ++i) CGame::Step();
  const CPosition halted = tank->m_Pos;
  for (int i = 0; i < 30; ++i) CGame::Step();
  EXPECT_EQ(tank->m_Pos, halted);
  EXPECT_FALSE(tank->GetMovement()->IsMoving());
}
