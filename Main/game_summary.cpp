/*
 * Turns the state of a game and its activity counters into lines of text, for the benchmark's
 * summary and for the log. The describing functions read the world and the global counters and
 * return strings. CaptureBenchmarkSummary stores those strings in the g_last variables while the
 * world exists, and PrintBenchmarkSummary writes them out later without needing it, so the capture
 * has to come first. LogComputerPlayers takes the other path: it logs straight from a live world.
 * DescribeAIActivity serves both, using the world when it gets one and the stored strings when it
 * gets null.
 */
#include "Main/game_summary.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/file_stream.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/ai/ai_walls.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/movement/unit_air.h"
#include "game/objects/ghost.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/game_statistics.h"
#include "game/saves/saves.h"
#include "game/saves/statistics_report.h"
#include "game/script_api/script_library.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"

namespace game_summary {

// Formats into a fixed buffer. vsnprintf keeps at most 2047 characters and a terminating zero, so
// longer text is cut there; the parts that grow with the number of players are mostly appended to
// strings instead.
std::string Format(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The players of the world whose result is decided.
std::string DescribeResult(const CWorld* w) {
  // Each number is appended with a space before it. With player 1 victorious and players 2 and 3
  // defeated the result reads "won by player 1, lost by player 2 3". The victory flag is tested
  // first, so a player carrying both flags is listed as a winner.
  std::string won, lost;
  for (int32_t n = 0; n < 16; ++n) {
    const CPlayer* p = w->m_arrPlayers[n];
    if (!p) continue;
    std::string* list = (p->m_dwFlags & PLAYER_VICTORY) ? &won : (p->m_dwFlags & PLAYER_DEFEAT) ? &lost : nullptr;
    if (list) list->append(" ").append(std::to_string(n));
  }
  // Without a winner the defeated players are not named: the game counts as undecided, whatever
  // the list of losers holds.
  if (won.empty()) return "game: no player has won (world tick " + std::to_string(w->m_nTick) + ")";
  return "game: ended, won by player" + won + ", lost by player" + (lost.empty() ? " none" : lost) + " (world tick " +
         std::to_string(w->m_nTick) + ")";
}

// What each computer player's base builder sees of its base (its templates,
// power balance, base rectangle and the place its search finds for a hall).
std::string DescribeAIBases(CWorld* world) {
  std::string text;
  // A null world ends the loop at once and gives an empty text.
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    // Becomes null unless the slot holds a player with a game player that is not human and whose
    // brain is a CAIPlayer. The same test picks the computer players in the functions below.
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    CAIBaseBuilder* base = ai ? ai->m_pBase : nullptr;
    if (!base || !ai->IsStarted()) continue;
    // The separator depends on whether anything has been written: the first player gets " player
    // ", later ones "; player ". This must stay ahead of the other appends for the player.
    text += text.empty() ? " player " : "; player ";
    text += std::to_string(n) + " types";
    // Starts at 1, so type 0 is not listed. A type appears when the builder has a place template
    // for it, whether or not such a building stands.
    for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t)
      if (base->GetPlace(t)) {
        text += ' ';
        text += std::to_string(t);
      }
    // INT32_MIN is the mark for having no balance and is printed as "none" instead of as a huge
    // negative number.
    const int32_t balance = base->GetPowerBalance(0, false);
    text += ", power balance " + (balance == INT32_MIN ? std::string("none") : std::to_string(balance));
    // The rectangle holds two corners: elements 0 and 2 bound the first axis and 1 and 3 the
    // second, hence the order 0, 2, 1, 3.
    text += ", base " + std::to_string(base->m_rcBase[0]) + ".." + std::to_string(base->m_rcBase[2]) + " x " +
            std::to_string(base->m_rcBase[1]) + ".." + std::to_string(base->m_rcBase[3]);
    // The plug-in buildings standing on their hosts.
    int32_t plugged = 0;
    // Holds each host once, while plugged counts buildings: three plug-ins on one host and one on
    // another give "4 plug-in buildings on 2 hosts".
    std::vector<const CBuilding*> hosts;
    for (CActive* o : p->m_arrBuildings) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      if (!b || b->RecordKind() == BUILDING_KIND_FRAME || !b->m_pHost || !(b->RecordInt(BV_ABILITY) & ABILITY_PLUG_TYPED_SLOT))
        continue;
      ++plugged;
      if (std::find(hosts.begin(), hosts.end(), b->m_pHost) == hosts.end()) hosts.push_back(b->m_pHost);
    }
    text += ", " + std::to_string(plugged) + " plug-in buildings on " + std::to_string(hosts.size()) + " hosts";
    // The slot buildings (value 68 0x4) standing plugged into a socket:
    // connectors and defences among them.
    int32_t slotted = 0, connectors = 0, defences = 0, onConnectors = 0;
    // Decides by the AI building type of the record, so single and multiple connectors both
    // qualify.
    auto isConnector = [](const CBuilding* b) {
      const int32_t type = GetBuildingAIType(b->m_nParamID);
      return type == AI_SINGLE_CONNECTOR || type == AI_MULTI_CONNECTOR;
    };
    for (CActive* o : p->m_arrBuildings) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      // Building frames and buildings without a host are passed over, as in the loop above; only
      // the ability bit differs, so a building with both bits enters both counts.
      if (!b || b->RecordKind() == BUILDING_KIND_FRAME || !b->m_pHost || !(b->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT))
        continue;
      ++slotted;
      connectors += isConnector(b) ? 1 : 0;
      defences += ai_base::IsDefensiveType(GetBuildingAIType(b->m_nParamID)) ? 1 : 0;
      // A group's host is its root: the socket a building plugs into is
      // the slot whose outer cell it stands on.
      bool onConnector = false;
      // Matches the building's cell against the outer cell of the slots the base builder has
      // recorded. A slot without a host cannot match, as pHost is tested before isConnector uses
      // it.
      for (const AIAttachSlot& slot : base->m_arrSlots)
        onConnector = onConnector || (slot.pHost && isConnector(slot.pHost) && slot.outerX == b->CellX() &&
                                      slot.outerY == b->CellY());
      // A connector plugged into another connector is left out here, since the figure is meant for
      // the buildings at the end of a chain. It still counts in slotted and connectors.
      onConnectors += !isConnector(b) && onConnector ? 1 : 0;
    }
    text += ", " + std::to_string(slotted) + " slot buildings plugged (" + std::to_string(connectors) +
            " connectors, " + std::to_string(defences) + " defences, " + std::to_string(onConnectors) +
            " buildings on connectors)";
    // Wall cannons standing on the player's walls.
    int32_t cannons = 0;
    for (CActive* o : p->m_arrBuildings) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      // The cannon must be stacked on something, and that must be a wall; a wall cannon standing
      // elsewhere adds nothing.
      cannons += b && b->RecordKind() == BUILDING_KIND_WALL_CANNON && b->m_pStacked &&
                         b->m_pStacked->RecordKind() == BUILDING_KIND_WALL
                     ? 1
                     : 0;
    }
    text += ", " + std::to_string(cannons) + " wall cannons on walls";
    AIPlaceCandidate c;
    // The search runs only if the base has a template for this type, and c is read only after the
    // search reports success.
    CAIBuildPlace* hall = base->GetPlace(AI_UNITS_FACTORY);
    if (hall && base->FindPlaceForBuilding(hall, &c))
      text += ", a hall fits at " + std::to_string(c.x) + "," + std::to_string(c.y);
  }
  return text;
}

std::string RecordName(ParamID id) {
  // Id 0, an id without a record and a record without a name all give "none", so callers can
  // append the result unchecked.
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  return r && r->GetName() ? r->GetName() : "none";
}
std::string DescribeAnswer(const CAIAntiUnitEntry* e) {
  // Null stands for no answer found. For an entry that exists, pEnemy is followed without a test,
  // so an entry passed here must have its enemy set.
  if (!e) return "none";
  return RecordName(e->nChassis) + " with " + RecordName(e->nWeapon) + " against " +
         RecordName(e->pEnemy->m_nParamID) + " (kill " + std::to_string(e->nKillTicks) + ", killed in " +
         std::to_string(e->nKilledInTicks) + " ticks)";
}

// How often the computer players made their anti-unit tables afresh and
// kept them, then each one's kept answers to its main enemy's objects
// (entries, enemies answered, cached designs, the slowest land and air
// answers and whether every answer is good enough).
std::string DescribeAIAntiUnits(CWorld* world) {
  const CAIActivity& a = GetAIActivity();
  // These counts cover all computer players together. The closing semicolon also serves as a
  // marker: while it is the last character, no player has been added yet.
  std::string text = Format(" tables made %d times (%d researches completed), kept %d times;", a.nAntiUnitTablesMade,
                            a.nResearchesCompleted, a.nAntiUnitTablesKept);
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    // A computer player without a research manager is left out, as the table, the designs and the
    // answers all belong to that manager.
    if (!ai || !ai->IsStarted() || !ai->m_pResearch) continue;
    const std::vector<CAIAntiUnitEntry>& table = ai->m_pResearch->m_arrAntiUnits;
    // Selects one land and one air entry from the same table. Either may be null, which
    // DescribeAnswer prints as "none".
    const CAIAntiUnitEntry* land = ai->m_pResearch->SelectEntry(table, true, true, eUnitLand);
    const CAIAntiUnitEntry* air = ai->m_pResearch->SelectEntry(table, true, true, eUnitAir);
    const bool good = ai->m_pResearch->AnswersAreGood(table);
    int32_t enemies = 0;
    // Adds up the selected marks, so with 12 entries of which 4 are marked the text says "12
    // answers to 4 enemy objects".
    for (const CAIAntiUnitEntry& e : table) enemies += e.bSelected;
    // Must look at the last character before anything else is appended for this player. The first
    // one follows the semicolon directly, later ones bring their own.
    text += text.back() == ';' ? " player " : "; player ";
    text += std::to_string(n) + " " + std::to_string(table.size()) + " answers to " + std::to_string(enemies) +
            " enemy objects, " + std::to_string(ai->m_pResearch->m_arrDesigns.size()) + " designs cached, land " +
            DescribeAnswer(land) + ", air " + DescribeAnswer(air) + (good ? ", answers good" : ", answers weak");
  }
  // The semicolon is still last only if the loop added no player.
  if (text.back() == ';') text += " no computer player";
  return text;
}

// What each computer player's harvest manager holds (harvesters,
// refineries, mines, known sources, wanted harvesters, harvesting capacity,
// free grants left).
std::string DescribeAIHarvest(CWorld* world) {
  std::string text;
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    const CAIHarvestManager* h = ai ? ai->m_pHarvest : nullptr;
    if (!h || !ai->IsStarted()) continue;
    // Harvesters ordered for the harvester platoons and not made yet.
    int32_t ordered = 0;
    // Only platoons that include harvesters are asked for their open orders, so units ordered for
    // fighting platoons do not raise the figure. Without a commander it stays 0.
    if (ai->m_pCommander)
      for (const CAIPlatoon* platoon : ai->m_pCommander->m_arrPlatoons)
        if (platoon && platoon->HasKinds(eHarvester)) ordered += ai->CountProductionOrders(platoon->GetID(), 0, true);
    text += text.empty() ? " player " : "; player ";
    text += std::to_string(n) + " " + std::to_string(h->m_arrHarvesters.size()) + " harvesters (" +
            std::to_string(ordered) + " ordered), " +
            std::to_string(h->m_arrRefineries.size()) + " refineries, " + std::to_string(h->m_arrMines.size()) +
            " mines, " + std::to_string(h->m_arrSources.size()) + " sources, wants " +
            std::to_string(h->GetWantedHarvesters()) + ", capacity " + std::to_string(h->GetHarvestingCapacity()) +
            ", " + std::to_string(h->m_nMaxCheatResources) + " free grants left" +
            (h->m_bSourcesRunningOut ? ", sources running out" : "");
  }
  return text;
}

// The computer players' walls: the plans their base builders made, and for
// a base that made none the plan the planner gives it now (a probe that
// changes nothing).
std::string DescribeAIWalls(CWorld* w) {
  // Unlike the describing functions above, this one does not test w, so the caller must pass a
  // world.
  const CAIWallActivity& wa = GetAIWallActivity();
  std::string text;
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* p = w->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    // A recorded plan is reported from the counters alone, so it still appears when the player or
    // its brain is gone. Only players without one reach the probe further down.
    if (wa.nPlans[n]) {
      // Wall pieces and gates the player holds now, and the pieces that took
      // another piece of their table than the lone one (joined to a neighbour).
      int32_t standing = 0, joined = 0;
      // The conditional yields a temporary list, a copy of the buildings or an empty one for a
      // missing player, which lives until the loop ends.
      for (const CActive* b : p ? p->m_arrBuildings : std::vector<CActive*>()) {
        const int32_t type = GetBuildingAIType(b->m_nParamID);
        standing += type == AI_WALL || type == AI_WALL_GATE || type == AI_LASER_WALL || type == AI_SINGLE_WALL ? 1 : 0;
        // The low 16 bits of the id give the piece within its table, and 0 is the lone piece:
        // 0x00120000 is not counted as joined, 0x00120003 is.
        joined += type == AI_WALL && (b->m_nParamID & 0xFFFF) != 0 ? 1 : 0;
      }
      const int32_t* r = wa.rcFirst[n];
      text += Format(" player %d planned %d segments, %d gates, %d pieces (first at tick %d enclosing %d..%d x %d..%d), "
                     "%d standing (%d pieces joined);",
                     n, wa.nSegments[n], wa.nGates[n], wa.nPieces[n], wa.nFirstTick[n], r[0], r[2], r[1], r[3],
                     standing, joined);
      continue;
    }
    if (!ai || !ai->m_pBase || !ai->IsStarted()) continue;
    std::vector<AIWallPoint> points;
    int32_t rect[4] = {}, segments = 0;
    // When the planner finds no plan the player is left out, and nothing is said of its walls.
    if (!AIPlanBaseWalls(ai->m_pBase, &points, rect, true, &segments)) continue;
    int32_t gates = 0;
    // points holds gates and wall pieces together, so the pieces are the rest: 40 points with 2
    // gates print as "2 gates, 38 pieces".
    for (const AIWallPoint& pt : points) gates += pt.nType == AI_WALL_GATE ? 1 : 0;
    text += Format(" player %d would plan %d segments, %d gates, %d pieces enclosing %d..%d x %d..%d;", n, segments,
                   gates, static_cast<int32_t>(points.size()) - gates, rect[0], rect[2], rect[1], rect[3]);
  }
  return text;
}

// The platoons' command log of the game: its length, the attacks,
// move-attacks and moves in it, and its digest.
std::string DescribePlatoonCommands() {
  const CAIPlatoonCommandLog& log = GetAIPlatoonCommandLog();
  return Format("ai platoon commands: %d given (%d attacks, %d move-attacks, %d moves), digest %016llx",
                static_cast<int32_t>(log.entries.size()), log.Count({eCommandAttack}), log.Count({eCommandMoveAttack}),
                log.Count({eCommandMove}),
                static_cast<unsigned long long>(log.Digest()));
}
// These five strings are the world-dependent parts of DescribeAIActivity, kept for when the world
// is gone. They are empty until CaptureBenchmarkSummary fills them.
std::string g_lastCommands;
std::string g_lastBases;
std::string g_lastWalls;
std::string g_lastHarvest;
std::string g_lastAntiUnits;

// The computer players' activity counters as five lines: manager phases,
// own-step choices and AI orders; platoons; base builders; walls; harvest managers
// (with what each player's base and economy look like in the world, or at
// the benchmark's end without one).
std::vector<std::string> DescribeAIActivity(CWorld* w) {
  std::vector<std::string> lines;
  const CAIActivity& a = GetAIActivity();
  // The total adds phases 0 to 7, while the brackets name only 0, 4 and 5. The three named figures
  // therefore need not add up to the total.
  lines.push_back(Format("ai: %d phases run (own %d, orders %d, research %d), own states research %d/%d/%d/%d idle %d, "
                         "%d orders queued, %d done, %d dropped, %d researches started, %d agent bids",
                         a.nPhases[0] + a.nPhases[1] + a.nPhases[2] + a.nPhases[3] + a.nPhases[4] + a.nPhases[5] +
                             a.nPhases[6] + a.nPhases[7],
                         a.nPhases[0], a.nPhases[4], a.nPhases[5], a.nOwnStates[4], a.nOwnStates[5], a.nOwnStates[6],
                         a.nOwnStates[7], a.nOwnStates[0], a.nOrdersQueued, a.nOrdersDone, a.nOrdersDropped,
                         a.nResearchStarted, a.nAgentBids));
  const CAIArmyActivity& m = GetAIArmyActivity();
  // The launch count comes from the building statistics, a 64-bit counter, so it is cast to match
  // its %d; the other figures are the army counters.
  lines.push_back(Format("ai platoons: %d created, %d removed, %d units joined, %d production orders, %d attacks "
                         "(%d on computer players), %d defences, %d returns, %d base patrols, %d world patrols, %d "
                         "orders to members, %d design platoons, %d harvester escapes, %d queen transforms, %d clones, %d "
                         "repair orders, %d supply runs, %d special weapons loaded, %d fired (%d launched), %d "
                         "capture approaches, %d buildings captured, %d crews sent, %d air cover orders, %d transport "
                         "orders, %d resource take-overs, %d laser runs, %d scouts (%d unarmed), %d hackers",
                         m.nCreated, m.nRemoved, m.nUnitsJoined, m.nProductionOrders, m.nAttacks,
                         m.nAttacksOnComputers, m.nDefences,
                         m.nReturns, m.nBasePatrols, m.nWorldPatrols, m.nCommands, m.nDesignPlatoons, m.nEscapes,
                         m.nTransforms, m.nClones, m.nRepairs, m.nSupplyRuns, m.nSpecialLoads, m.nSpecialFired,
                         static_cast<int32_t>(GetBuildingStatistics().nSpecialLaunches), m.nCaptureAttacks,
                         m.nCaptures, m.nCrewsSent, m.nAirCover, m.nTransports, m.nTakeOvers, m.nLaserAttacks,
                         m.nScouts, m.nUnarmedScouts, m.nHackers));
  std::string by;
  // Builds pieces such as " player 1 4, player 3 2," for players with attacks; the last comma is
  // cut off below.
  for (int32_t n = 0; n < 16; ++n)
    if (m.nAttacksBy[n]) by += Format(" player %d %d,", n, m.nAttacksBy[n]);
  // Extends the platoon line just pushed, so this has to stay ahead of the next push_back.
  if (!by.empty()) lines.back() += "; attacks by" + by.substr(0, by.size() - 1);
  // The command log can be read without a world, but with null the captured text is used, so that
  // the line matches the moment of the capture like the others.
  lines.push_back(w ? DescribePlatoonCommands() : g_lastCommands);
  const CAIBaseActivity& b = GetAIBaseActivity();
  // The same choice returns for walls, harvest and anti-units: describe the live world, or repeat
  // what the capture stored.
  const std::string bases = w ? DescribeAIBases(w) : g_lastBases;
  lines.push_back(Format("ai base: %d steps, %d building orders queued, %d issued, %d dropped, %d place searches (%d "
                         "found), %d buildings noted, %d rebuilds, %d sales, %d cannon upgrades, %d transforms, %d building "
                         "flights;%s",
                         b.nSteps, b.nOrdersQueued, b.nOrdersIssued, b.nOrdersDropped, b.nPlaceSearches,
                         b.nPlacesFound, b.nBuildingsNoted, b.nRebuilds, b.nSales, b.nCannonUpgrades, b.nTransforms,
                         b.nFlights, bases.c_str()));
  lines.push_back(Format("ai base places: %d wall cannons, %d laser-wall posts, %d modules; %d laser walls disconnected",
                         b.nWallCannonsPlaced, b.nLaserWallsPlaced, b.nModulesPlaced, b.nLaserWallsDisconnected));
  const std::string walls = w ? DescribeAIWalls(w) : g_lastWalls;
  // An empty text means that no computer player had a plan, or that nothing was captured.
  lines.push_back("ai walls:" + (walls.empty() ? std::string(" none planned") : walls));
  const CAIHarvestActivity& h = GetAIHarvestActivity();
  const std::string harvest = w ? DescribeAIHarvest(w) : g_lastHarvest;
  lines.push_back(Format("ai harvest: %d steps, %d sources found, %d harvesters sent to sources, %d refinery orders, "
                         "%d free grants, %d landing zones ordered, %d mine moves;%s",
                         h.nSteps, h.nSourcesFound, h.nHarvestersSent, h.nRefineryOrders, h.nFreeGrants,
                         h.nLandingZones, h.nMineMoves, harvest.c_str()));
  const std::string anti = w ? DescribeAIAntiUnits(w) : g_lastAntiUnits;
  // The live description starts with its table counts and so is not empty; the fallback is for a
  // null world with nothing captured.
  lines.push_back("ai anti-unit:" + (anti.empty() ? std::string(" no computer player") : anti));
  return lines;
}

// The players' supply service and reserved slots: passes, refills, sent
// suppliers, objects queued at depots and still waiting; slots reserved,
// built and refunded.
std::string DescribeSupply(const CWorld* w) {
  const CPlayerSupplyStatistics& s = GetPlayerSupplyStatistics();
  int32_t waiting = 0;
  // Adds up the queues as they stand at the time of the call, whereas the other supply figures are
  // running counters.
  for (const CPlayer* p : w->m_arrPlayers)
    if (p) waiting += static_cast<int32_t>(p->m_arrSupplyWaiting.size());
  return Format("supply: %lld passes, %lld objects refilled by suppliers, %lld suppliers sent, %lld objects queued at "
                "ammunition depots, %d waiting at the end; reserved slots: %lld reserved, %lld built, %lld refunded",
                static_cast<long long>(s.nPasses), static_cast<long long>(s.nRefilled),
                static_cast<long long>(s.nSent), static_cast<long long>(s.nQueuedAtDepots), waiting,
                static_cast<long long>(s.nSlotsReserved), static_cast<long long>(s.nSlotsBuilt),
                static_cast<long long>(s.nSlotsRefunded));
}

const char* const kTemplate = "Statistics\\Report.txt";
const char* const kTrailerFile = "BenchmarkStatistics.sta";
// A template is a page of text; anything larger is refused.
constexpr uint32_t kMaxTemplate = 64 * 1024;

// Returns false for a file that cannot be opened, is empty or is larger than 65536 bytes, and out
// is then left untouched.
bool ReadTemplate(std::string* out) {
  CFileStream stream(kTemplate, STREAM_READ, 512);
  if (!stream.IsOk() || stream.GetDataSize() == 0 || stream.GetDataSize() > kMaxTemplate) return false;
  // The string gets its full size first, because Read writes straight into its buffer.
  out->assign(stream.GetDataSize(), '\0');
  stream.Read(out->data(), static_cast<uint32_t>(out->size()));
  // The stream is asked again, since an error in the read itself would not show in the test above.
  return stream.IsOk();
}

// Drops empty lines, so the blank lines that space out a template do not reach the summary or the
// line count. A last line without a newline is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}


// Makes the report from the world, then writes the record to the trailer file, reads it back and
// expands the template again. If both texts agree, saving loses nothing that the report uses. A
// missing template or a failed expansion gives one explaining line; a failed comparison adds a
// line to the finished report.
std::vector<std::string> MakeStatisticsReport(CWorld* world) {
  std::string tmpl;
  if (!ReadTemplate(&tmpl)) return {std::string("report: the template \"") + kTemplate + "\" is missing or damaged"};
  CGameStatistics record;
  record.CollectWorld(world);
  std::string text;
  if (!ExpandStatisticsTemplateText(record, tmpl, &text)) return {"report: the record has no local player"};
  std::vector<std::string> lines = Lines(text);
  CGameStatistics read;
  std::string again;
  // The order matters: || stops at the first failure, so the file is read only after the record
  // was written, and the texts are compared only after both succeeded.
  if (!record.AppendToFile(kTrailerFile, 0) || !read.ReadFromFile(kTrailerFile))
    lines.push_back(std::string("report: the trailer block of \"") + kTrailerFile + "\" was not written or read");
  else if (!ExpandStatisticsTemplateText(read, tmpl, &again) || again != text)
    lines.push_back(std::string("report: the record read back from \"") + kTrailerFile + "\" gives another report");
  else
    lines.push_back("report: the same " + std::to_string(Lines(again).size()) + " lines from the trailer block of \"" +
                    kTrailerFile + "\"");
  return lines;
}


// Each player's resources (kinds 0/1/2) and the units its buildings
// produced, then all units produced.
std::string DescribeEconomy(const CWorld* w) {
  const CBuildingProductionStatistics& produced = GetProductionStatistics();
  std::string text = "economy:";
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* p = w->m_arrPlayers[n];
    // Leaves out players who hold neither buildings nor units, even if they still have resources.
    // The total at the end covers all units produced, theirs included.
    if (!p || !p->m_pGamePlayer || (p->m_arrBuildings.empty() && p->m_arrUnits.empty())) continue;
    int32_t r[3] = {};
    p->GetResourceAmounts(r, 0, 1, nullptr);
    text += Format(" player %d resources %d/%d/%d, %d units produced;", n, r[0], r[1], r[2], produced.nUnitsOf[n]);
  }
  return text + Format(" %d units produced", produced.nUnits);
}

// The players' own statistics counters: created, lost, destroyed of any
// player, harvested.
std::string DescribeStatistics(const CWorld* w) {
  std::string text = "statistics:";
  for (int32_t n = 0; n < 16; ++n) {
    const CPlayer* p = w->m_arrPlayers[n];
    if (!p || !p->m_pGamePlayer) continue;
    const int32_t* c = p->m_arrStatistics;
    int32_t destroyed[3] = {};
    // Each kind of destroyed object has 16 counters in a row, one for each victim. With 3 units of
    // player 2 and 4 of player 5, the units sum is 7. The player's own number is part of the sum.
    for (int32_t other = 0; other < 16; ++other) {
      destroyed[0] += c[PLAYER_STAT_DESTROYED_BUILDINGS + other];
      destroyed[1] += c[PLAYER_STAT_DESTROYED_UNITS + other];
      destroyed[2] += c[PLAYER_STAT_DESTROYED_INFANTRY + other];
    }
    // The harvest counter takes three consecutive places, which are added into one figure.
    const int32_t harvested = c[PLAYER_STAT_HARVESTED] + c[PLAYER_STAT_HARVESTED + 1] + c[PLAYER_STAT_HARVESTED + 2];
    // A player that never held anything and counted nothing is left out.
    const int32_t counted[] = {c[PLAYER_STAT_CREATED_BUILDINGS], c[PLAYER_STAT_CREATED_UNITS],
                               c[PLAYER_STAT_CREATED_INFANTRY], c[PLAYER_STAT_LOST_BUILDINGS],
                               c[PLAYER_STAT_LOST_UNITS], c[PLAYER_STAT_LOST_INFANTRY], destroyed[0],
                               destroyed[1], destroyed[2], harvested};
    // Both conditions are needed: a player who lost everything holds nothing now but has counters,
    // and is still worth a line.
    if (p->m_arrBuildings.empty() && p->m_arrUnits.empty() &&
        std::all_of(std::begin(counted), std::end(counted), [](int32_t v) { return v == 0; }))
      continue;
    text += Format(" player %d built %d buildings %d units %d infantry, lost %d/%d/%d, destroyed %d/%d/%d, harvested %d;",
                   n, c[PLAYER_STAT_CREATED_BUILDINGS], c[PLAYER_STAT_CREATED_UNITS], c[PLAYER_STAT_CREATED_INFANTRY],
                   c[PLAYER_STAT_LOST_BUILDINGS], c[PLAYER_STAT_LOST_UNITS], c[PLAYER_STAT_LOST_INFANTRY], destroyed[0],
                   destroyed[1], destroyed[2], harvested);
  }
  return text;
}

// What the last captured game left.
int32_t g_lastHashTick = -1;
// Has meaning only once g_lastHashTick is 0 or more; its starting value of -1 keeps the hash line
// from being printed.
uint64_t g_lastHash = 0;
// Printed as it stands when no game was captured.
std::string g_lastResult = "game: no game ran";
std::vector<std::string> g_lastGame;

}  // namespace game_summary

using namespace game_summary;

// A game with computer players that is not the benchmark: what each player
// did, how near the computers came to the others' starts and how many
// objects of the human players were hit, and the computer players' activity
// counters (logged when the game ends).
void LogComputerPlayers(CWorld* w) {
  bool computers = false;
  for (const CPlayer* p : w->m_arrPlayers)
    if (p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman && dynamic_cast<const CAIPlayer*>(p->GetBrain()))
      computers = true;
  // Games without a computer player log nothing from here, neither the player lines nor the
  // activity counters.
  if (!computers) return;
  for (int32_t n = 0; n < 16; ++n) {
    const CPlayer* p = w->m_arrPlayers[n];
    if (!p || !p->m_pGamePlayer) continue;
    const int32_t* c = p->m_arrStatistics;
    // Objects destroyed, and how many of them other computer players held.
    int32_t destroyed = 0, ofComputers = 0;
    for (int32_t other = 0; other < 16; ++other) {
      // Everything destroyed of this victim goes into destroyed, but only another computer
      // player's share into ofComputers. With 5 objects of a computer player and 3 of a human the
      // text is "destroyed 8 (5 of computer players)".
      const int32_t d = c[PLAYER_STAT_DESTROYED_BUILDINGS + other] + c[PLAYER_STAT_DESTROYED_UNITS + other] +
                        c[PLAYER_STAT_DESTROYED_INFANTRY + other];
      const CPlayer* q = w->m_arrPlayers[other];
      destroyed += d;
      if (other != n && q && q->m_pGamePlayer && !q->m_pGamePlayer->m_bHuman &&
          dynamic_cast<const CAIPlayer*>(q->GetBrain()))
        ofComputers += d;
    }
    // Null for humans and also for sides whose brain is not a CAIPlayer. The label below uses this
    // to tell computer, human and world apart.
    const CAIPlayer* ai = p->m_pGamePlayer->m_bHuman ? nullptr : dynamic_cast<const CAIPlayer*>(p->GetBrain());
    // Players 0 and 14 are the world's own (neutral) sides: nobody plays them.
    const char* who = ai ? " (computer)" : p->m_pGamePlayer->m_bHuman ? " (human)" : " (world)";
    std::string line = "skirmish: player " + std::to_string(n) + who + " built " +
                       std::to_string(c[PLAYER_STAT_CREATED_BUILDINGS]) + " buildings and " +
                       std::to_string(c[PLAYER_STAT_CREATED_UNITS] + c[PLAYER_STAT_CREATED_INFANTRY]) +
                       " units, harvested " +
                       std::to_string(c[PLAYER_STAT_HARVESTED] + c[PLAYER_STAT_HARVESTED + 1] +
                                      c[PLAYER_STAT_HARVESTED + 2]) +
                       ", lost " + std::to_string(c[PLAYER_STAT_LOST_BUILDINGS] + c[PLAYER_STAT_LOST_UNITS] +
                                                  c[PLAYER_STAT_LOST_INFANTRY]) +
                       ", destroyed " + std::to_string(destroyed) + " (" + std::to_string(ofComputers) +
                       " of computer players), holds " +
                       std::to_string(p->m_arrBuildings.size()) + " buildings and " +
                       std::to_string(p->m_arrUnits.size()) + " units";
    if (ai && ai->m_pCommander) line += ", " + std::to_string(ai->m_pCommander->m_arrPlatoons.size()) + " platoons";
    if (p->m_dwFlags & PLAYER_DEFEAT) line += ", defeated";
    if (p->m_dwFlags & PLAYER_VICTORY) line += ", victorious";
    if (p->m_pGamePlayer->m_bHuman) {
      // Counts only objects still held whose last damage tick is not 0. Objects already lost are
      // in the lost figure instead.
      int32_t hit = 0;
      for (const auto* list : {&p->m_arrBuildings, &p->m_arrUnits})
        for (const CActive* o : *list)
          if (o->GetLastDamageTick()) ++hit;
      line += ", " + std::to_string(hit) + " of them hit";
    }
    // The nearest unit of another player to this player's start.
    int32_t sx = 0, sy = 0, nearest = -1, by = -1;
    ParamID nearestType = 0;
    // Without a starting point nearest stays -1 and the phrase is left out.
    if (w->GetStartingPoint(n, &sx, &sy))
      for (int32_t m = 0; m < 16; ++m) {
        const CPlayer* q = w->m_arrPlayers[m];
        if (!q || m == n) continue;
        for (const CActive* u : q->m_arrUnits) {
          // The distance is the larger of the two axis differences, so a diagonal step counts as
          // one cell: 3 cells across and 7 down give 7.
          const int32_t d = std::max(std::abs(u->CellX() - sx), std::abs(u->CellY() - sy));
          // The comparison is strict, so among equally near units the first one found stays, which
          // favours the lower player number. Type and owner change together with the distance.
          if (nearest < 0 || d < nearest) nearest = d, by = m, nearestType = u->m_nParamID;
        }
      }
    if (nearest >= 0)
      line += ", nearest unit of another player " + std::to_string(nearest) + " cells from its start (player " +
              std::to_string(by) + ", " + RecordName(nearestType) + ")";
    // Computer players' units within 25 cells of this player's start.
    int32_t close = 0;
    // The starting point is part of the loop condition, so a player without one ends the loop at
    // once and close stays 0.
    for (int32_t m = 0; m < 16 && w->GetStartingPoint(n, &sx, &sy); ++m) {
      const CPlayer* q = w->m_arrPlayers[m];
      if (!q || m == n || !q->m_pGamePlayer || q->m_pGamePlayer->m_bHuman || !dynamic_cast<const CAIPlayer*>(q->GetBrain()))
        continue;
      for (const CActive* u : q->m_arrUnits)
        if (std::max(std::abs(u->CellX() - sx), std::abs(u->CellY() - sy)) <= 25) ++close;
    }
    if (close) line += ", " + std::to_string(close) + " computer units within 25 cells of it";
    // The line goes in as an argument, not as the format, so a percent sign in a record's name is
    // printed and not interpreted.
    LogWarning("%s", line.c_str());
  }
  // Passing the world makes the activity lines describe the game as it is now instead of repeating
  // captured strings.
  for (const std::string& line : DescribeAIActivity(w)) LogWarning("skirmish: %s", line.c_str());
}

// Has to be called while the world still exists, since it reads players, bases and buildings. A
// second call replaces all that the first one stored.
void CaptureBenchmarkSummary(CWorld* w, int32_t tick) {
  g_lastHashTick = tick;
  // Taken before the describing calls, several of which get the world without const, so the hash
  // stands for the world as it was handed over.
  g_lastHash = ComputeWorldHash(w);
  g_lastResult = DescribeResult(w);
  g_lastBases = DescribeAIBases(w);
  g_lastWalls = DescribeAIWalls(w);
  g_lastHarvest = DescribeAIHarvest(w);
  g_lastAntiUnits = DescribeAIAntiUnits(w);
  g_lastCommands = DescribePlatoonCommands();
  // The game's figures as the game left them.
  const CBuildingSupplyStatistics& supply = GetSupplyStatistics();
  // The assignment discards the lines of an earlier game. What follows is appended in the order in
  // which it will be printed.
  g_lastGame = {DescribeEconomy(w)};
  g_lastGame.push_back(Format("mines: %d extraction cycles, %lld stored; ammunition depots: %d carriers launched",
                              supply.nMineCycles, static_cast<long long>(supply.nMined), supply.nCarriers));
  g_lastGame.push_back(DescribeStatistics(w));
  // The report contributes several lines, or a single one when it could not be made; they keep
  // their place between the statistics and the supply line.
  for (const std::string& line : MakeStatisticsReport(w)) g_lastGame.push_back(line);
  g_lastGame.push_back(DescribeSupply(w));
  g_lastGame.push_back(DescribeSavedUnits(8));
}

// Needs no world. The figures from fight to robots are read from the global statistics at the time
// of printing, while the hash, the result and the game's lines come from the capture. If the
// counters went on or were reset in between, the two groups would describe different moments.
void PrintBenchmarkSummary() {
  // Tick 0 is a valid capture, hence the comparison with 0; only the starting value -1 holds the
  // line back.
  if (g_lastHashTick >= 0)
    std::printf("world-state hash at tick %d: %016" PRIx64 "\n", g_lastHashTick, g_lastHash);
  // These counters are 64 bits wide, and the PRId64 macro supplies the right length for the
  // platform. Changing a counter's type means changing its format as well.
  std::printf("fight: %" PRId64 " shots fired, %" PRId64 " objects destroyed by missiles\n",
              GetWeaponStatistics().nShots, GetWeaponStatistics().nKills);
  std::printf("buildings: %" PRId64 " construction sites placed, %" PRId64 " buildings built, %" PRId64
              " destroyed, gates closed %" PRId64 " times and opened %" PRId64 " times\n",
              GetBuildingStatistics().nSitesPlaced, GetBuildingStatistics().nBuilt, GetBuildingStatistics().nDestroyed,
              GetBuildingStatistics().nGatesClosed, GetBuildingStatistics().nGatesOpened);
  const CBuildingStatistics& special = GetBuildingStatistics();
  std::printf("special buildings: %" PRId64 " beams raised, %" PRId64 " dropped, %" PRId64 " wall-cannon moves, %" PRId64
               " special-weapon launches, %" PRId64 " teleports, %" PRId64 " transformations\n",
              special.nBeamsRaised, special.nBeamsDropped, special.nWallCannonMoves, special.nSpecialLaunches,
              special.nTeleports, special.nTransformations);
  std::printf("carrying: %" PRId64 " deliveries started, %" PRId64 " landed; %" PRId64 " flights started, %" PRId64
              " landed, %" PRId64 " hovering\n",
              special.nDeliveriesStarted, special.nDeliveriesLanded, special.nFlightsStarted, special.nFlightsLanded,
              special.nFlightsHovering);
  std::printf("passive world: %" PRId64 " rolling objects set rolling, %" PRId64 " fog ghosts made, %" PRId64
              " forgotten\n",
              GetPassiveWorldStatistics().nRollsStarted, GetPassiveWorldStatistics().nGhostsMade,
              GetPassiveWorldStatistics().nGhostsForgotten);
  const CFlightStatistics& flight = GetFlightStatistics();
  std::printf("flight: %" PRId64 " flight steps, %" PRId64 " take-offs, %" PRId64 " landings, %" PRId64
              " pushes between flyers\n",
              flight.nFlightSteps, flight.nTakeOffs, flight.nLandings, flight.nFlyerPushes);
  // The harvest and robot counters are printed with plain %d, unlike the 64-bit ones above.
  std::printf("harvest: %d load steps, %d unload steps, %d resources unloaded at refineries\n",
              GetHarvestStatistics().loadSteps, GetHarvestStatistics().unloadSteps, GetHarvestStatistics().unloaded);
  const CBuildRobotStatistics& robots = GetBuildRobotStatistics();
  std::printf("robots: %d sites put up, %d repair steps, %d hit points restored, %d repairs finished\n",
              robots.sitesPlaced, robots.repairSteps, robots.hitPointsRestored, robots.repairsFinished);
  std::printf("%s\n", g_lastResult.c_str());
  for (const std::string& line : g_lastGame) std::printf("%s\n", line.c_str());
  // Null selects the stored descriptions of bases, walls, harvest, anti-units and commands. The
  // activity counters in the same lines are still read now.
  for (const std::string& line : DescribeAIActivity(nullptr)) std::printf("%s\n", line.c_str());
}
