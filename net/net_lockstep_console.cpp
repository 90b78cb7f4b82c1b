// The lock step's console items: the synchronisation-check switch, the
// current turn length, B and C, and the adaptation's settings.
#include "engine/Misc/console.h"
#include "net/net_lockstep.h"

namespace net_lockstep_console {

// Every change to one turn value goes through SetTurnValues together with the other two as they
// stand on NetLockstep at that moment, because that call takes all three at once. The adaptation's
// settings take a more direct path: their console item carries the address of a g_NetTunables
// field, and SetSetting writes to it on this machine only.
void SetLength(uint32_t v) { NetLockstep.SetTurnValues(v, NetLockstep.m_holdB, NetLockstep.m_spreadC); }
void SetB(uint32_t v) { NetLockstep.SetTurnValues(NetLockstep.m_turnLength, v, NetLockstep.m_spreadC); }
void SetC(uint32_t v) { NetLockstep.SetTurnValues(NetLockstep.m_turnLength, NetLockstep.m_holdB, v); }

void SetSetting(uintptr_t field, int32_t v) { *reinterpret_cast<int32_t*>(field) = v; }

}  // namespace net_lockstep_console

void NetRegisterLockstepConsoleItems() {
  using namespace net_lockstep_console;
  // This first item decides for the rest: when its registration fails, the function returns and
  // none of the other fourteen is registered.
  if (!CConsoleItemDesc().BuildVarInt("net_sync_check", &g_NetTunables.syncCheck).Register()) return;
  CConsoleItemDesc().BuildCmdVoidDword("net_turn_length", SetLength).SetHelp("Loop ticks per turn (the host sends a change to every machine).").Register();
  CConsoleItemDesc().BuildCmdVoidDword("net_hold_turns", SetB).SetHelp("Host turns a player may stay unheard.").Register();
  CConsoleItemDesc().BuildCmdVoidDword("net_spread_turns", SetC).SetHelp("Largest spread of the players' turn counts.").Register();
  struct Item {
    const char* name;
    int32_t* field;
  };
  // The table exists only during this call. The items keep each field's address, which stays valid
  // because g_NetTunables is a global.
  const Item items[] = {
      {"net_adapt_turn_length", &g_NetTunables.adapt},       {"net_initial_turn_length", &g_NetTunables.initialTurnLength},
      {"net_min_turn_length", &g_NetTunables.minTurnLength}, {"net_max_turn_length", &g_NetTunables.maxTurnLength},
      {"net_lowering_threshold", &g_NetTunables.loweringThreshold}, {"net_initial_hold", &g_NetTunables.initialB},
      {"net_min_hold", &g_NetTunables.minB},                 {"net_max_hold", &g_NetTunables.maxB},
      {"net_initial_spread", &g_NetTunables.initialC},       {"net_min_spread", &g_NetTunables.minC},
      {"net_max_spread", &g_NetTunables.maxC},
  };
  for (const Item& item : items)
    CConsoleItemDesc().BuildCmdVoidIntData(item.name, SetSetting, reinterpret_cast<uintptr_t>(item.field)).Register();
}
