// State lines for program runs: the local player's rules and the active
// world's counts ("devstate: ..."), the selected objects ("devselection:
// ...") and the screen-text grid's rows ("screenrows: N [...]"), each
// written to the debug log.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Main/dev_commands.h"
#include "engine/3dCore/Terrain/terrain_debug.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/control/game_control.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/objects/passive.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/soldiers/infantry.h"
#include "game/units/harvester.h"
#include "game/units/plane.h"
#include "game/units/unit.h"
#include "game/session/game.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "view/picking.h"
#include "view/screen_text.h"

namespace {

using dev_commands::FirstHero;
using dev_commands::LocalPlayer;
using dev_commands::Selected;

// Logs the local player's rules, its halls and harvesters and the active
// world's counts in one line ("devstate: ..."); answers 1.
int32_t LogDevState() {
  CPlayer* p = LocalPlayer();
  CWorld* w = CGame::m_pActiveWorld;
  // Without a local player, an active world or the player's game record there is no line at all
  // and the answer is 0; everything below dereferences p, w and g on the strength of this test.
  if (!p || !w || !p->GetGamePlayer()) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  std::string goals;
  for (int32_t i = 0; i < p->GetGoalCount(); ++i) {
    const PlayerGoal& goal = p->GetGoal(i);
    char one[64];
    // Each goal becomes key:status with + for active and - for inactive. Keys 1 and 2 with status
    // 0 and 3, only the first active, give "1:0+,2:3-"; the comma depends on goals still being
    // empty, so the append must come after the format.
    std::snprintf(one, sizeof one, "%s%d:%d%s", goals.empty() ? "" : ",", goal.nKey, goal.nStatus,
                  goal.nActive ? "+" : "-");
    goals += one;
  }
  int32_t deposits = 0, endless = 0, rolling = 0, owned[4] = {}, ownUnits = 0, ownBuildings = 0;
  int64_t amount = 0;
  std::vector<CStoreable*> seen;
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject()) {
    // An object the walk hands out a second time is skipped, so every tally below counts a pointer
    // once. The search is linear, so the cost grows with the square of the number of objects.
    if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
    seen.push_back(o);
    // The class tests are independent rather than an else chain, so one object can add to several
    // tallies.
    if (IsClassOf(o->GetClassID(), CLASS_ROLLING_PASSIVE)) ++rolling;
    if (IsClassOf(o->GetClassID(), CLASS_ACTIVE)) {
      const int32_t owner = static_cast<CActive*>(o)->GetOwnerIFF();
      // The array holds players 0 to 3 only, and the range test keeps other owner numbers from
      // indexing past it. The comparison with the local player stands outside it, so a local
      // player 5 still gets his own unit and building counts.
      if (owner >= 0 && owner < 4) ++owned[owner];
      if (owner == p->GetPlayerNumber()) {
        ownUnits += IsClassOf(o->GetClassID(), CLASS_UNIT) ? 1 : 0;
        ownBuildings += IsClassOf(o->GetClassID(), CLASS_BUILDING) ? 1 : 0;
      }
    }
    // From here on only resource deposits matter; a tally for other classes has to stand above
    // this line.
    if (!IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE)) continue;
    auto* r = static_cast<CPassiveResource*>(o);
    ++deposits;
    // An unlimited deposit counts as endless and as a deposit, and its amount still goes into the
    // sum.
    endless += r->m_bUnlimited ? 1 : 0;
    amount += r->GetResourceAmount();
  }
  int32_t areas = 0;
  for (const CWaterSurface& s : w->m_arrWaterSurfaces) areas += s.nTail0 >= 0 ? 1 : 0;
  // Bit i stands for player slot i: enabled brains in slots 1 and 3 give 0xa.
  uint32_t aiOn = 0;
  for (int32_t i = 0; i < 16; ++i)
    if (CPlayer* q = w->m_arrPlayers[i]; q && q->GetBrain() && q->GetBrain()->IsEnabled()) aiOn |= 1u << i;
  // The hero's cell stays -1,-1 when the local player has no hero.
  int32_t agentUnits = 0, heroX = -1, heroY = -1;
  for (CActive* a : p->m_arrUnits) agentUnits += a && IsClassOf(a->GetClassID(), CLASS_AGENT) ? 1 : 0;
  if (CActive* hero = FirstHero(p)) heroX = hero->CellX(), heroY = hero->CellY();
  // Agent effects in force: set and away from 100 for the percentages.
  int32_t agentEffects = 0;
  for (int32_t i = 0; i < 20; ++i) {
    const int32_t v = p->m_arrAgentEffects[i];
    // These indices hold percentages, where 100 means no change. A 100 at index 0 is therefore not
    // counted, a 100 at index 2 is, an 80 at index 5 is, and a 0 counts nowhere.
    const bool percent = i == 0 || i == 1 || i == 3 || (i >= 5 && i <= 14);
    agentEffects += v != 0 && !(percent && v == 100) ? 1 : 0;
  }
  // The player's standing production halls: cell, jobs and waiting orders.
  std::string halls;
  for (CActive* a : p->m_arrBuildings) {
    const auto* b = dynamic_cast<const CBuilding*>(a);
    // The cast gives null for an empty slot as well as for an object that is no building, so this
    // one test covers both before the flags are read.
    if (!b || !(b->m_nFlags & OBJ_LIVE) || !(b->m_nFlags & OBJ_ON_GRID) ||
        b->RecordKind() != BUILDING_KIND_PRODUCTION_HALL || b->IsAirfield())
      continue;
    char one[96];
    std::snprintf(one, sizeof one, "%s(%d, %d) jobs %d orders %d", halls.empty() ? "" : ", ", b->CellX(), b->CellY(),
                  b->m_arrInProduction.GetCount(), b->m_arrProductionQueue.GetCount());
    halls += one;
  }
  // The player's harvesters: cell, target deposit's cell, load.
  std::string harvesters;
  for (CActive* a : p->m_arrUnits) {
    // Harvesters that are off the grid are left out, so the list can be shorter than the number
    // the player owns.
    if (!a || !IsClassOf(a->GetClassID(), CLASS_HARVESTER) || !(a->m_nFlags & OBJ_ON_GRID)) continue;
    auto* h = static_cast<CHarvester*>(a);
    const CStoreable* t = h->GetTargetResource();
    char one[96];
    // A harvester without a target shows its deposit as (-1, -1), and " loading" follows only
    // while it harvests.
    std::snprintf(one, sizeof one, "%s(%d, %d) deposit (%d, %d) carried %d%s", harvesters.empty() ? "" : ", ",
                  h->CellX(), h->CellY(), t ? t->CellX() : -1, t ? t->CellY() : -1, h->GetTotalCarried(),
                  h->IsHarvesting() ? " loading" : "");
    harvesters += one;
  }
  // The player's build robots: cell, unit state and current order.
  std::string robots;
  for (CActive* a : p->m_arrUnits) {
    if (!a || !IsClassOf(a->GetClassID(), CLASS_BUILD_ROBOT) || !(a->m_nFlags & OBJ_ON_GRID)) continue;
    char one[96];
    // Order 0 means that the robot has no current command. The cast to CUnit rests on the class
    // test above.
    std::snprintf(one, sizeof one, "%s(%d, %d) state %d order %d", robots.empty() ? "" : ", ", a->CellX(), a->CellY(),
                  static_cast<CUnit*>(a)->GetState(), a->m_pCommand ? a->m_pCommand->m_nType : 0);
    robots += one;
  }
  uint32_t inGame = 0;
  for (int32_t i = 0; i < 16; ++i)
    if (CPlayer* q = w->m_arrPlayers[i]; q && (q->m_dwFlags & PLAYER_IN_GAME)) inGame |= 1u << i;
  int32_t stock[3] = {};
  p->GetResourceAmounts(stock, 0, 0, nullptr);
  const CRect32& map = w->m_rcMap;
  // The arguments follow the format strictly by position, so a new field needs its place in both
  // lists. Sizes are cast to int32_t for %d and the amount to long long for %lld, because a
  // variadic call does not convert them to what the format expects.
  LogWarning("devstate: goals [%s], research %d/%d, buildings %d/%d, units %d/%d, unit limit %d use %d, "
             "agents %d, reserve %d/%d/%d counted %d, instant %d, allies 0x%x neutral 0x%x enemies 0x%x, ai 0x%x, "
             "deposits %d endless %d amount %lld, areas %d, markers %d, rolling %d, marked %d,%d,%d,%d, "
             "owned %d/%d/%d/%d, wind %d/%d, weather %d/%d, lock 0x%x, reveal %d, mode %d overlay %d cells %d, "
             "hero %d,%d, agentunits %d effects %d, halls [%s], player %d has units %d buildings %d, "
             "researched %d queued %d, resources %d/%d/%d, in game 0x%x, harvesters [%s], robots [%s]",
             goals.c_str(), p->m_nResearchTimePercent, p->m_nResearchCostPercent, p->m_nBuildingTimePercent,
             p->m_nBuildingCostPercent, p->m_nUnitTimePercent, p->m_nUnitCostPercent, p->m_nBaseUnitLimit,
             p->m_nUseUnitLimit, p->m_nAgentLimitOverride, p->m_arrReserveCapacity[0], p->m_arrReserveCapacity[1],
             p->m_arrReserveCapacity[2], p->m_nReserveCounted, p->m_bInstantPayment, g->m_dwAllyMask,
             g->m_dwNeutral, g->m_dwEnemies, aiOn, deposits, endless, static_cast<long long>(amount), areas,
             int32_t(w->m_arrMapMarkers.size()), rolling, w->m_rcMarked.left, w->m_rcMarked.top,
             w->m_rcMarked.right, w->m_rcMarked.bottom, owned[0], owned[1], owned[2], owned[3],
             w->m_nWindStrengthTarget, int32_t(w->m_byWindDirection), w->m_nWeatherATarget, w->m_nWeatherBTarget,
             CGame::m_nInterfaceLockMask, GetWorldRevealAll(), TerrainRendererGetMode(), TerrainRendererGetOverlay(),
             TerrainRendererCountOverlayCells(map.left, map.top, map.right, map.bottom), heroX, heroY, agentUnits, agentEffects,
             halls.c_str(), p->GetPlayerNumber(), ownUnits, ownBuildings, g->m_Researched.Count(),
             int32_t(p->m_arrResearchQueue.size()), stock[0], stock[1], stock[2], inGame, harvesters.c_str(),
             robots.c_str());
  return 1;
}
// Logs each selected object: class, hit points, animation value, for a
// unit its movement kind (0 ground, 1 hovering, 2 winged), camouflage,
// entrenchment and alternate fire strength, for
// infantry experience level and points, for a hero its inventory's size
// and automatic weapon choice ("devselection: ...").
int32_t LogDevSelection() {
  // An empty selection still logs the bare "devselection: " prefix and answers 1.
  std::string line;
  for (CActive* a : Selected()) {
    // One buffer serves every piece of the text, so each piece is appended to line or parts before
    // the next is written. Longer pieces are cut at 127 characters.
    char one[128];
    std::snprintf(one, sizeof one, "%s0x%x hp %d anim %d", line.empty() ? "" : "; ", a->GetClassID(), a->m_nHP,
                  a->m_nAnimationValue);
    line += one;
    // The groups from here on are tested separately, so an object collects each one that fits it,
    // in this fixed order.
    if (IsClassOf(a->GetClassID(), CLASS_INFANTRY)) {
      auto* i = static_cast<CInfantry*>(a);
      std::snprintf(one, sizeof one, " level %d points %d", i->GetExperienceLevel(), i->GetExperiencePoints());
      line += one;
    }
    if (IsClassOf(a->GetClassID(), CLASS_UNIT)) {
      auto* u = static_cast<CUnit*>(a);
      std::snprintf(one, sizeof one, " movement %d camouflaged %d entrenched %d alternate fire %d",
                    u->m_nMovementKind, u->IsCamouflaged(), u->IsEntrenched(), (u->m_nFlags & UNIT_ALTERNATE_FIRE) ? 1 : 0);
      line += one;
    }
    if (auto* hero = dynamic_cast<CHero*>(a)) {
      std::snprintf(one, sizeof one, " inventory %d auto weapon %d", hero->m_arrInventory.GetSize(), hero->m_nAutoWeapon);
      line += one;
    }
    if (auto* plane = dynamic_cast<CPlane*>(a)) {
      std::snprintf(one, sizeof one, " fuel %d of %d, at its airfield %d", plane->GetFuel(), plane->GetMaxFuel(),
                    plane->IsAtAirport());
      line += one;
    }
    std::string parts;
    for (int32_t i = 0; i < a->m_Parts.GetSize(); ++i) {
      CGameObject* part = a->m_Parts[i];
      // Empty slots and parts of other classes are passed over. The rest appear as mount index and
      // record name, with "?" where there is no record or no name, as in "0:?,2:?".
      if (!part || !IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART)) continue;
      const char* name = part->m_pRecord && part->m_pRecord->GetName() ? part->m_pRecord->GetName() : "?";
      std::snprintf(one, sizeof one, "%s%d:%s", parts.empty() ? "" : ",", part->GetMountIndex(), name);
      parts += one;
    }
    // The brackets are written even without parts, so each object's entry ends the same way.
    line += " parts [" + parts + "]";
  }
  LogWarning("devselection: %s", line.c_str());
  return 1;
}

// Logs each row of the screen-text grid that holds more than blanks, with
// its number (empty cells as blanks, trailing ones cut); answers how many.
int32_t ScreenRows() {
  int32_t columns = 0, rows = 0, logged = 0;
  ScreenTextGetSize(&columns, &rows);
  for (int32_t r = 0; r < rows; ++r) {
    const char* cells = ScreenTextRow(r);
    std::string text;
    // A null row leaves text empty and is skipped below like a blank one. Zero cells become blanks
    // so that text after them keeps its column and the string is not cut short when logged as a C
    // string.
    for (int32_t c = 0; cells && c < columns; ++c) text += cells[c] ? cells[c] : ' ';
    // For "AB  " the last non-blank is at 1 and the erase starts at 2. In a row of blanks the
    // search gives npos, which wraps to 0 when 1 is added, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    // The number is the row's zero-based place in the grid, so skipped rows show as gaps.
    LogWarning("screenrows: %d [%s]", r, text.c_str());
    ++logged;
  }
  // Here 0 means that no row held text, whereas the two state commands answer 1 whenever they log.
  return logged;
}

// Constructing g_items during static initialization registers the three commands, so no other code
// has to call them by name. Whatever the registration relies on must already work at that point.
struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntVoid("devstate", LogDevState).SetHelp("Logs the player's rules and the world's counts.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("devselection", LogDevSelection).SetHelp("Logs the selected objects.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("screenrows", ScreenRows).SetHelp("Logs the screen-text grid's rows that hold text.").Register();
  }
} g_items;

}  // namespace
