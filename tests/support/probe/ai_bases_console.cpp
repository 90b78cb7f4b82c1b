// A state line of the computer players' bases for program runs
// ("ai_bases"): per computer player of the active world, the template its
// base builder keeps for each building AI type, its settled buildings by
// record, and its plug-in buildings with the record of their host.
#include <climits>
#include <map>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_types.h"
#include "game/buildings/building.h"
#include "game/objects/order_types.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"

namespace ai_bases_console {

std::string RecordName(ParamID id) {
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  return r && r->GetName() ? r->GetName() : "?";
}

// "ai_bases: player N types T NAME, ...; buildings NAME COUNT, ...; plugged
// NAME on HOST, ...; queued TYPE xCOUNT, ..." (the queued build orders) for each computer player, joined by " | ".
int32_t BasesText() {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w) return 0;
  std::string text;
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* p = w->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                        : nullptr;
    CAIBaseBuilder* base = ai ? ai->m_pBase : nullptr;
    if (!base || !ai->IsStarted()) continue;
    std::string line = "player " + std::to_string(n) + " types";
    for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t)
      if (const CAIBuildPlace* place = base->GetPlace(t))
        line += " " + std::to_string(t) + " " + RecordName(place->m_nParamID) + ",";
    std::map<std::string, int32_t> standing;
    std::string plugged;
    for (CActive* o : p->m_arrBuildings) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      if (!b || !base->IsSettled(b)) continue;
      ++standing[RecordName(b->m_nParamID)];
      if (b->m_pHost)
        plugged += " " + RecordName(b->m_nParamID) + " on " + RecordName(b->m_pHost->m_nParamID) + ",";
    }
    line += "; buildings";
    for (const auto& [name, count] : standing) line += " " + name + " " + std::to_string(count) + ",";
    line += "; plugged" + plugged + "; queued";
    for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t)
      if (const int32_t q = ai->CountOrders(eCommandPlayerBuildBuilding, t, 0, INT32_MIN))
        line += " " + std::to_string(t) + " x" + std::to_string(q) + ",";
    text += (text.empty() ? "" : " | ") + line;
  }
  LogWarning("ai_bases: %s", text.c_str());
  return 1;
}

}  // namespace ai_bases_console

namespace {

struct Items {
  Items() {
    CConsoleItemDesc()
        .BuildCmdIntVoid("ai_bases", ai_bases_console::BasesText)
        .SetHelp("Logs the computer players' base templates, buildings and plug-in buildings.")
        .Register();
  }
} g_items;

}  // namespace
