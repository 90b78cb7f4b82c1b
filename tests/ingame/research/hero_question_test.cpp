// Order 29's question before it is given: the inventory of the ordered
// hero, else of the first selected one, opens only for the local player's
// hero, and the order is answered (kept back) either way.
#include <gtest/gtest.h>

#include "game/control/game_control_ops.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/soldiers/infantry.h"
#include "game/world/world.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/research/inventory_dialog.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "ui/window_manager.h"

namespace hero_question_test {

// Needs a running demo game and the interface windows together. It derives from the demo fixture
// and borrows the window setup through the static Prepare and Finish.
class HeroQuestion : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    StartDemo();
    CGame::Step();
  }
  // The inventory closes before the game ends, and the windows are finished before the demo
  // fixture is taken down.
  void TearDown() override {
    CloseInventory();
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  // Searches from the last window down and gives null when no inventory is open, which the test
  // uses as proof that none appeared.
  static CInterfaceWindow* OpenInventory() {
    for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i)
      if (CInterfaceWindow* w = GetInterfaceWindow(i); w && w->GetWindowKind() == DIALOG_KIND_INVENTORY && w->IsOpen())
        return w;
    return nullptr;
  }
  // Ends only because Close makes IsOpen false; a window that stayed open would be found again
  // forever.
  static void CloseInventory() {
    while (CInterfaceWindow* w = OpenInventory()) w->Close();
  }
};

TEST_F(HeroQuestion, OnlyTheLocalPlayersHeroShowsItsInventory) {
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  CPlayer* other = nullptr;
  // Takes the first player that is not the local one, skipping empty entries.
  for (CPlayer* p : CGame::m_pActiveWorld->m_arrPlayers)
    if (p && p != local && !other) other = p;
  ASSERT_NE(other, nullptr);
  auto* own = dynamic_cast<CHero*>(CreateObjectForPlayer(FindParamID("HeroS"), static_cast<COwnerPlayer*>(local), -1, 0));
  auto* foreign = dynamic_cast<CHero*>(CreateObjectForPlayer(FindParamID("HeroN"), static_cast<COwnerPlayer*>(other), -1, 0));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(foreign, nullptr);

  // The answer 1 is the same in all three calls, so the window search is what tells them apart.
  EXPECT_EQ(AskHeroInventory(foreign), 1);
  EXPECT_EQ(OpenInventory(), nullptr) << "another player's hero";
  EXPECT_EQ(AskHeroInventory(nullptr), 1);
  EXPECT_EQ(OpenInventory(), nullptr) << "no hero ordered or selected";
  EXPECT_EQ(AskHeroInventory(own), 1);
  EXPECT_NE(OpenInventory(), nullptr) << "the local player's hero";
  // Closes the window before the hero it shows is released.
  CloseInventory();
  own->Release();
  foreign->Release();
}

}  // namespace hero_question_test
