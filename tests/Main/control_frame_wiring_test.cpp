// The game control's frame entry of the program's wiring: every frame of a
// running game hands the queued game events to the interface, also between
// ticks (a paused game runs no tick), and the per-tick part runs once per
// game tick however many frames are drawn.
#include <gtest/gtest.h>

#include <vector>

#include "Main/control_wiring.h"
#include "Main/shell_services.h"
#include "game/control/game_control.h"
#include "game/control/game_control_ops.h"
#include "game/session/game.h"

namespace control_frame_wiring_test {

std::vector<int32_t> g_events;

TEST(ControlFrameWiring, EveryFrameHandsTheGameEventsToTheInterface) {
  InstallGameControlShellServices();
  const GameControlViewHooks saved = GetGameControlViewHooks();
  GameControlViewHooks hooks = saved;
  hooks.gameEvent = [](const GameControlEvent& event, int32_t) { g_events.push_back(event.nType); };
  SetGameControlViewHooks(hooks);
  auto& state = GameControl::State();
  state.GameControlEventQueue.clear();
  CGame::m_nTick = 40;
  state.GameControlTickStamp = 40;

  GameControlEvent e;
  e.nType = 3;
  state.GameControlEventQueue.push_back(e);
  e.nType = 5;
  state.GameControlEventQueue.push_back(e);
  g_ShellServices.gameControlFrameUpdate();
  EXPECT_EQ(g_events, (std::vector<int32_t>{3, 5}));
  EXPECT_TRUE(state.GameControlEventQueue.empty());
  EXPECT_EQ(state.GameControlTickStamp, 40);

  // A new tick: the first frame takes the tick's stamp, the next leaves it.
  CGame::m_nTick = 41;
  g_ShellServices.gameControlFrameUpdate();
  EXPECT_EQ(state.GameControlTickStamp, 41);
  g_ShellServices.gameControlFrameUpdate();
  EXPECT_EQ(state.GameControlTickStamp, 41);
  EXPECT_EQ(g_events.size(), 2u);

  SetGameControlViewHooks(saved);
  CGame::m_nTick = 0;
  state.GameControlTickStamp = 0;
  g_events.clear();
  ResetShellServices();
}

}  // namespace control_frame_wiring_test
