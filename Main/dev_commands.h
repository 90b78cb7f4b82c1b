// Developer console commands (enabled by "devcommands", refused in network
// games and without a running game) and the shell's own console items: the
// second render pass, the error handler's switches and the cells of the
// graphics detail preset table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CActive;
class CPlayer;

// Set by the enabling command; nothing clears it.
extern int32_t g_DevCommandsEnabled;

// The guard of the developer commands: the commands are enabled, a game runs
// and it is not a network game.
bool DevCommandsAllowed();

// Graphics detail presets: 14 integer settings and 3 distances, one cell per
// detail level 0, 1, 2, each a console variable; the options code applies
// them.
extern int32_t g_DetailPresetInts[14][3];
extern float g_DetailPresetFloats[3][3];

// Registers every developer command on its own (a taken name leaves only
// that command out).
void RegisterDevCommands();
// The shell's two groups: the loop and error items, then the preset
// variables; within a group a refused registration ends the group.
void RegisterShellDevItems();
namespace dev_commands {
// One developer command of a registration table: its name, its handler
// (no argument, an integer or the rest of the line) and its help line.
struct CommandRow {
  CommandRow(const char* n, int32_t (*f)(), const char* h = nullptr) : name(n), none(f), help(h) {}
  CommandRow(const char* n, int32_t (*f)(int32_t), const char* h = nullptr) : name(n), integer(f), help(h) {}
  CommandRow(const char* n, int32_t (*f)(const char*), const char* h = nullptr) : name(n), text(f), help(h) {}
  const char* name;
  int32_t (*none)() = nullptr;
  int32_t (*integer)(int32_t) = nullptr;
  int32_t (*text)(const char*) = nullptr;
  const char* help = nullptr;
};
// Registers each row on its own.
void RegisterCommandRows(const CommandRow* rows, size_t count);

// The cells of an object creation line and its design: forms tried in order
// (relative ranges, a relative cell, absolute ranges, an absolute cell, the
// cursor cell), each with an optional player slot before the design
// (player -1: the local player).
struct CreationLine {
  bool relative = false, atCursor = false;
  int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, player = -1;
  char design[256] = {};
};
bool ParseCreationLine(const char* text, CreationLine* out);

// The local player (any game, guard or not), the selected active objects,
// a player's first hero (null for none).
CPlayer* LocalPlayer();
std::vector<CActive*> Selected();
CActive* FirstHero(CPlayer* p);
}  // namespace dev_commands
