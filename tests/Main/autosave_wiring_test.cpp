// The program's fast-forward reaches the autosave: the ticks it ran move
// the autosave clock, so that a fast-forward brings no autosave by itself.
#include <gtest/gtest.h>

#include "Main/control_wiring.h"
#include "Main/shell_services.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "tests/game/saves/saves_test_util.h"

namespace autosave_wiring_test {

class AutosaveWiringTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    StartDemo();
    shell_ = g_ShellServices;
  }
  void TearDown() override {
    g_ShellServices = shell_;
    SetIngameSaveHooks(IngameSaveHooks{});
    ResetInterfaceSaves(0);
    DemoSavesTest::TearDown();
  }
  ShellServices shell_;
};

// 1800 ticks at 30 a second are 60 seconds of the clock, at most up to the
// world's time; before the clock started nothing moves.
TEST_F(AutosaveWiringTest, AFastForwardMovesTheAutosaveClock) {
  InstallGameControlShellServices();
  IngameSaveHooks hooks = GetIngameSaveHooks();
  hooks.autoSaveOn = [] { return int32_t(1); };
  hooks.autoSaveMinutes = [] { return int32_t(5); };
  SetIngameSaveHooks(hooks);
  CGame::m_nTicksPerSecond = 30;
  CWorld* w = CGame::m_pActiveWorld;
  ASSERT_NE(w, nullptr);
  ResetInterfaceSaves(0);
  g_ShellServices.creditFastForwardTime(1800);
  EXPECT_EQ(GetAutosaveClock(), 0) << "the clock had not started";
  w->m_nSeconds = 100;
  UpdateAutosave();
  ASSERT_EQ(GetAutosaveClock(), 100);
  w->m_nSeconds = 1000;
  g_ShellServices.creditFastForwardTime(1800);
  EXPECT_EQ(GetAutosaveClock(), 160);
  g_ShellServices.creditFastForwardTime(30 * 10000);
  EXPECT_EQ(GetAutosaveClock(), 1000);
  // The clock moved with the skipped time: no autosave is due.
  UpdateAutosave();
  EXPECT_EQ(IsAutosavePending(), 0);
}

}  // namespace autosave_wiring_test
