// Set-up lines timed by the world's own ticks, for program runs that start
// their games by the pointer: "atworldtick GAME TICK[,EVERY,COUNT] LINE"
// runs LINE at the start of world tick TICK of the GAMEth game played since
// the program started (1 the first; a restart or a load starts the next
// one), again every EVERY ticks, COUNT times in all. The lines run in the
// game's step, before the worlds take the tick. A console line at a
// loop tick would land on whichever world tick the game had reached when a
// click started it; these run where the simulation is, so two games given
// the same lines agree tick for tick.
#include <cstdio>
#include <string>
#include <vector>

#include "Main/shell_services.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/session/game.h"
#include "game/world/world.h"

namespace world_tick_lines_cpp {

struct Line {
  int32_t game = 0, tick = 0, every = 0, count = 1;
  std::string text;
};

std::vector<Line> g_lines;
bool g_between = true;
int32_t g_game = 0, g_lastTick = -1;
void (*g_step)() = nullptr;

// Before each step of the worlds: counts the games (a playing world after
// the menus or one whose tick went back is a new game) and runs the lines
// due at the world's tick, in the order given.
void Poll() {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!CGame::m_bGameRunning || CGame::m_bMenuScene || !w) {
    g_between = true;
    return;
  }
  const int32_t tick = w->m_nTick;
  if (g_between || tick < g_lastTick) {
    ++g_game;
    LogWarning("atworldtick: game %d from world tick %d", g_game, tick);
  }
  g_between = false;
  g_lastTick = tick;
  std::vector<Line> due;
  for (size_t i = 0; i < g_lines.size();) {
    Line& l = g_lines[i];
    if (l.game > g_game || (l.game == g_game && l.tick > tick)) {
      ++i;
      continue;
    }
    if (l.game < g_game || l.tick < tick) {
      LogWarning("atworldtick: missed world tick %d of game %d (at %d): %s", l.tick, l.game, tick, l.text.c_str());
    } else {
      due.push_back(l);
      if (l.every > 0 && l.count != 1) {
        Line next = l;
        next.tick += l.every;
        if (next.count > 0) --next.count;
        g_lines.push_back(next);
      }
    }
    g_lines.erase(g_lines.begin() + long(i));
  }
  // A line run here may queue more lines: they wait for the next poll.
  for (const Line& l : due) g_Console.Execute(l.text.c_str(), false, true);
}

// The game's step with the lines of its tick first. A line that paused the
// game (the game menu opened) holds the tick, as a pause given before the
// loop's tick does.
void Step() {
  Poll();
  if (g_ShellServices.gameIsPausedWithoutStep && g_ShellServices.gameIsPausedWithoutStep()) return;
  g_step();
}

int32_t Queue(const char* text) {
  Line l;
  int used = 0;
  if (!text || std::sscanf(text, "%d %d%n", &l.game, &l.tick, &used) != 2) return 0;
  if (text[used] == ',') {
    int more = 0;
    if (std::sscanf(text + used, ",%d,%d%n", &l.every, &l.count, &more) != 2) return 0;
    used += more;
  }
  while (text[used] == ' ') ++used;
  l.text = text + used;
  if (l.game < 1 || l.tick < 0 || l.every < 0 || l.count < 0 || l.text.empty()) return 0;
  g_lines.push_back(l);
  // The step is taken over once the program's wiring has filled it.
  if (g_ShellServices.gameStep != Step) {
    g_step = g_ShellServices.gameStep;
    g_ShellServices.gameStep = Step;
  }
  return 1;
}

}  // namespace world_tick_lines_cpp

namespace {

struct Items {
  Items() {
    using namespace world_tick_lines_cpp;
    CConsoleItemDesc()
        .BuildCmdIntString("atworldtick", Queue)
        .SetHelp("atworldtick GAME TICK[,EVERY,COUNT] LINE: runs LINE at world tick TICK of game GAME.")
        .Register();
  }
} g_items;

}  // namespace
