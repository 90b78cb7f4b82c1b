// Console lines that turn the race-symbols option over the way the options
// screen's Accept does ("ic_racesymbols 1|0": the current record with that
// value, applied where it differs), answering with the view's side markers,
// the marker kinds the view gives the first selected object and how many
// units of the world show a side marker (kinds 27..62 but 29 that have an
// effect).
#include <cstdlib>
#include <string>

#include "Main/dev_commands.h"
#include "game/objects/owned.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "frontend/options_record.h"
#include "view/marker_effects.h"

namespace {

int32_t ConsoleRaceSymbols(const char* text) {
  if (!text || !*text) return 0;
  const int32_t on = std::atoi(text) != 0 ? 1 : 0;
  // A demo started without a profile keeps the view's own start value: the
  // current record is taken to hold the other value, so the new one is a
  // change the options screen would apply.
  GetCurrentOptions().SetInt(OPT_RACE_SYMBOLS, 1 - on);
  COptions record = GetCurrentOptions();
  record.SetInt(OPT_RACE_SYMBOLS, on);
  ApplyOptions(record, 1);
  std::string kinds;
  const std::vector<CActive*> selected = dev_commands::Selected();
  if (!selected.empty()) {
    int32_t k[8];
    uint32_t colours[8];
    const int32_t n = CollectMarkerKinds(selected.front(), k, colours, 8);
    for (int32_t i = 0; i < n; ++i) kinds += (kinds.empty() ? "" : " ") + std::to_string(k[i]);
  }
  int32_t marked = 0;
  if (CWorld* world = CGame::m_pActiveWorld)
    for (CPlayer* player : world->m_arrPlayers)
      for (CActive* unit : player ? player->m_arrUnits : std::vector<CActive*>()) {
        int32_t k[8];
        uint32_t colours[8];
        const int32_t n = CollectMarkerKinds(unit, k, colours, 8);
        bool side = false;
        for (int32_t i = 0; i < n; ++i) side = side || (k[i] >= 27 && k[i] < 63 && k[i] != 29 && HasMarkerEffect(k[i]));
        marked += side;
      }
  LogWarning("ic_racesymbols: option %d, side markers %d, selected kinds [%s], side-marked units %d",
             GetCurrentOptions().Int(OPT_RACE_SYMBOLS), GetSideMarkers(), kinds.c_str(), marked);
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc()
        .BuildCmdIntString("ic_racesymbols", ConsoleRaceSymbols)
        .SetHelp("ic_racesymbols 1|0: the race-symbols option, applied as the options screen does.")
        .Register();
  }
} g_items;

}  // namespace
