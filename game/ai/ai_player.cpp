/*
 * Runs one computer player: it decides in which ticks the player may think, and shares that
 * thinking among its research, platoon, base and harvest managers. Step is the entry point. It
 * starts the player once, then gives each manager its own phase of a repeating cycle in which
 * players take turns by number. Plans enter a shared order queue through AddAIOrder, and phase 4
 * works that queue off, turning orders into player commands, hall production or manager calls. The
 * On... notices pass world changes to the managers, and Save, Load and HashState cover the
 * persistent state.
 */
#include "game/ai/ai_player.h"

#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_errors.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"

namespace ai_player {

// Options of saves older than 2.3 lack the top four bits.
constexpr uint32_t kVersion23 = 0x03020000;
// Saves from 2.8 on hold the platoon commander.
constexpr uint32_t kVersion28 = 0x08025653;
// Saves from 2.9 on hold the base builder.
constexpr uint32_t kVersion29 = 0x09025653;
// Saves from 2.11 on hold the harvest manager.
constexpr uint32_t kVersion211 = 0x0B025653;
// Indexed by own state. The first four are zero, and ChooseOwnState only scores states 4 to 7, so
// the shares 15, 12, 5 and 3 are the ones that count.
constexpr int32_t kDefaultPercents[8] = {0, 0, 0, 0, 15, 12, 5, 3};

// One set of counters for all computer players together. Neither Save nor HashState touches it.
CAIActivity g_activity;

bool Ok(CStream* s) { return s->m_State == STREAM_OK; }
void Damage(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

// A player slot's computer player, when it has one that is not a user's.
CAIPlayer* ComputerOf(CPlayer* p) {
  // A slot without a game player counts as no computer player here, even if it has a brain,
  // although IsActiveSlot would accept it.
  if (!p || !p->m_pGamePlayer || p->m_pGamePlayer->m_bHuman) return nullptr;
  // The cast gives null for an empty brain and for a brain of another class.
  return dynamic_cast<CAIPlayer*>(p->GetBrain());
}

}  // namespace ai_player

CAIActivity& GetAIActivity() { return ai_player::g_activity; }

// The draws come from stream 7, while ChooseVariant uses stream 1, so the two do not shift each
// other's sequence.
int32_t AIRandom() { return RandomStream(7); }

CAIPlayer::CAIPlayer() { Reset(); }

// The player owns its four managers, so no other object may delete them.
CAIPlayer::~CAIPlayer() {
  m_Queue.Clear();
  delete m_pResearch;
  delete m_pCommander;
  delete m_pBase;
  delete m_pHarvest;
}

// Restores options, schedule, counters, shares and queue, but leaves the owner and the managers as
// they are.
void CAIPlayer::Reset() {
  const CPlayerServices& s = GetPlayerServices();
  m_dwOptions = (s.gameKind && s.gameKind() == GAME_KIND_CAMPAIGN) ? kAICampaignOptions : kAIDefaultOptions;
  // Zero lengths mean "not computed yet": GetSchedulePhase computes the schedule when it finds
  // one.
  m_nSlotLength = m_nCycleLength = m_nPhaseLength = 0;
  m_nOwnState = 0;
  // 3 lies outside the valid variants 0 to 2 and means none is chosen, so ChooseVariant does not
  // count this player among the users of a variant.
  m_nVariant = 3;
  for (int32_t& c : m_arrStateCounters) c = 0;
  for (auto& row : m_arrStatePercents) std::copy(std::begin(ai_player::kDefaultPercents),
                                                 std::end(ai_player::kDefaultPercents), row);
  m_Queue.Clear();
  m_bStarted = 0;
}

// The managers need the owner, which the constructor does not have, so they are made in this
// second step. Calling it again replaces the existing managers.
void CAIPlayer::CreateManagers(CPlayer* owner) {
  m_pOwner = owner;
  delete m_pResearch;
  m_pResearch = new CAIResearchManager(this);
  delete m_pCommander;
  m_pCommander = new CAIPlatoonCommander(this);
  delete m_pBase;
  m_pBase = new CAIBaseBuilder(this);
  delete m_pHarvest;
  m_pHarvest = new CAIHarvestManager(this);
}

// Changes only the on bit and skips the peace check of SetControlOptions, so it declares no war by
// itself.
void CAIPlayer::SetEnabled(bool on) {
  m_dwOptions = on ? (m_dwOptions | eAIControlOn) : (m_dwOptions & ~static_cast<uint32_t>(eAIControlOn));
}

CWorld* CAIPlayer::GetWorld() const { return m_pOwner ? m_pOwner->GetWorld() : nullptr; }
// Without an owner or a world the tick is 0.
uint32_t CAIPlayer::GetTick() const {
  CWorld* w = GetWorld();
  return w ? static_cast<uint32_t>(w->m_nTick) : 0;
}
int32_t CAIPlayer::GetPlayerNumber() const { return m_pOwner ? m_pOwner->GetPlayerNumber() : 0; }

// A slot is in use when someone plays it: a human or a brain. The world's own
// players (the level's unplayed slots, the neutral 0 and 14) hold objects but
// take no part in the schedule, the enemy choice or the distances.
bool CAIPlayer::IsActiveSlot(int32_t n) const {
  // A missing world makes every slot inactive. Callers rely on this: they index the world's player
  // array without a null test once this has returned true.
  CWorld* w = GetWorld();
  const CPlayer* p = w && n >= 0 && n < 16 ? w->m_arrPlayers[n] : nullptr;
  return p && (p->m_dwFlags & PLAYER_IN_GAME) && ((p->m_pGamePlayer && p->m_pGamePlayer->m_bHuman) || p->GetBrain());
}

// --- schedule ------------------------------------------------------------------------------

int32_t CAIPlayer::GetHighestActivePlayerNumber() const {
  // The result is a number, not a count: with only slots 1 and 9 in use it is 9. It is 0 both for
  // slot 0 alone and for no active slot.
  for (int32_t n = 15; n > 0; --n)
    if (IsActiveSlot(n)) return n;
  return 0;
}

// Splits a cycle of at least 150 ticks into 7 phases, each with a turn for the numbers 0 to n.
// With n = 15, 150 / 112 gives 1, raised to 3 ticks a turn, so the cycle is 336 ticks and a phase
// 48. With n = 1 a turn is 10 ticks, the cycle 150 and a phase 21.
void CAIPlayer::ComputeSchedule() {
  const int32_t n = GetHighestActivePlayerNumber();
  m_nSlotLength = std::max(150 / (7 * (n + 1)), 3);
  m_nCycleLength = std::max(7 * (n + 1) * m_nSlotLength, 150);
  m_nPhaseLength = std::max(m_nCycleLength / 7, 1);
}

// Returns the phase this player may run in the given tick, or -1 when it is not its turn. With
// turns of 3, phases of 48 and a cycle of 336, player 2 gets phase 0 at tick 6 and phase 1 at tick
// 54, as 54 % 48 / 3 is 2.
int32_t CAIPlayer::GetSchedulePhase(uint32_t tick) {
  if (m_nSlotLength <= 0 || m_nCycleLength <= 0 || m_nPhaseLength <= 0) ComputeSchedule();
  const uint32_t p = static_cast<uint32_t>(m_nSlotLength);
  // Only the first tick of a turn counts, otherwise a phase would run again in each tick of the
  // turn.
  if (tick % p != 0) return -1;
  const uint32_t m = tick % static_cast<uint32_t>(m_nCycleLength);
  const uint32_t l = static_cast<uint32_t>(m_nPhaseLength);
  const int32_t phase = static_cast<int32_t>(m / l);
  const int32_t slot = static_cast<int32_t>((m % l) / p);
  return slot == GetPlayerNumber() ? phase : -1;
}

// Called with the world's tick as its clock. Starting happens before the phase is worked out,
// because Start computes the schedule.
void CAIPlayer::Step() {
  // Payments of this tick count only until the step ends.
  struct ClearCounters {
    // Being a destructor, the clearing also happens on the early returns below, so a disabled
    // player does not pile up payments either.
    CAIHarvestManager* h;
    ~ClearCounters() {
      if (h) h->ClearTickCounters();
    }
  } clear{m_pHarvest};
  if (!IsEnabled() || !m_pOwner || !(m_pOwner->m_dwFlags & PLAYER_IN_GAME)) return;
  if (!m_bStarted) Start();
  if (m_bHarvestNeedsStart) StartHarvest();
  // Every 10 ticks, offset by the player number, the platoons' periodic step.
  if (m_pCommander && (static_cast<uint32_t>(GetPlayerNumber()) + GetTick()) % 10 == 0) m_pCommander->PeriodicStep();
  const int32_t phase = GetSchedulePhase(GetTick());
  if (phase < 0) return;
  // The cycle need not divide evenly by 7 phases, so a phase 7 can occur: with turns of 7, a cycle
  // of 150 and phases of 21, tick 147 gives 147 / 21 = 7. The mask keeps the index within eight
  // entries, and the switch does nothing for phases 6 and 7.
  ++ai_player::g_activity.nPhases[phase & 7];
  switch (phase) {
    case 0: StepOwn(); break;
    case 1:
      // The harvest manager steps first, so the bids are checked against its updated view of what
      // can be afforded.
      if (m_pHarvest) m_pHarvest->Step();
      StepAgentBids();
      break;
    case 2:
      if (m_pBase) m_pBase->Step();
      break;
    case 3:
      if (m_pCommander) m_pCommander->Step();
      break;
    case 4: StepAIOrders(); break;
    case 5:
      if (m_pResearch) m_pResearch->Step();
      break;
    default: break;
  }
}

// --- start ---------------------------------------------------------------------------------

void CAIPlayer::Start() {
  m_bStarted = 1;
  // Neutrality is asked for before the enemy is chosen. With the peace option set, ChooseMainEnemy
  // skips computer players, so the two commands do not contradict each other.
  DeclareNeutrals();
  ChooseMainEnemy();
  ComputeSchedule();
  if (m_pResearch) m_pResearch->RefreshResearchList();
  // The types must be known before the base builder refreshes its templates below, as no notice
  // will come for them.
  LearnAvailableTypes();
  ChooseVariant();
  if (m_pBase) {
    m_pBase->RefreshTemplates();
    m_pBase->RecomputeBaseRect();
  }
  StartHarvest();
}

// Types the game player had before its brain listened (a level's start
// set) never came as new-type notices: the commander and the research
// manager learn them here, as they would have one by one.
void CAIPlayer::LearnAvailableTypes() {
  CGamePlayer* gp = m_pOwner ? m_pOwner->m_pGamePlayer : nullptr;
  if (!gp) return;
  for (const CParamSet* set : {&gp->m_AvailableUnits, &gp->m_AvailableBuildings, &gp->m_PartTypes})
    for (ParamID id : set->Items()) {
      if (m_pResearch) m_pResearch->RegisterObject(id);
      // Buildings go to the research manager only, the same split that OnNewType makes.
      if (m_pCommander && !IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING))
        m_pCommander->AddAvailableType(id);
    }
}

// Reached from Start, and from Step after loading a save without a harvest manager. Clearing the
// flag first makes it a single run in both cases.
void CAIPlayer::StartHarvest() {
  m_bHarvestNeedsStart = 0;
  if (!m_pHarvest || !m_pOwner) return;
  // Objects the player held before its brain listened are taken in.
  for (CActive* b : m_pOwner->m_arrBuildings) m_pHarvest->NotifyAddBuilding(dynamic_cast<CBuilding*>(b));
  for (CActive* u : m_pOwner->m_arrUnits) m_pHarvest->NotifyAddUnit(u);
  // The sources are rebuilt last, when the manager already knows the buildings and units.
  m_pHarvest->RebuildSources();
}

// Sends one neutral command for each other active computer player. Humans are left out, whatever
// the options say.
void CAIPlayer::DeclareNeutrals() {
  if (!HasOption(eAIControlPeaceWithAI)) return;
  CWorld* w = GetWorld();
  for (int32_t i = 0; i < 16; ++i) {
    if (i == GetPlayerNumber() || !IsActiveSlot(i) || !ai_player::ComputerOf(w->m_arrPlayers[i])) continue;
    CAIOrder* order = CAIOrder::Create(eCommandPlayerMakeNeutralIFF, 3);
    if (!order) return;
    // Value 0 is the player who declares, value 1 the player it is declared to. The two other
    // places that declare a stance use the same layout.
    order->m_nValues[0] = static_cast<uint16_t>(GetPlayerNumber());
    order->m_nValues[1] = static_cast<uint16_t>(i);
    m_pOwner->SetCommand(order, {});
    // The reference from Create is given back here, after the command has been handed to the
    // player.
    order->Release();
  }
}

void CAIPlayer::SetControlOptions(uint32_t mask, bool set) {
  // The old value must be read before the mask is applied, as only the change from peace to no
  // peace starts the war.
  const bool peaceBefore = HasOption(eAIControlPeaceWithAI);
  m_dwOptions = set ? (m_dwOptions | mask) : (m_dwOptions & ~mask);
  // A brain that started in peace (a script clears the option a few ticks
  // in) goes to war with the other computer players at once.
  if (m_bStarted && peaceBefore && !HasOption(eAIControlPeaceWithAI) && HasOption(eAIControlOn)) EndPeaceWithAI();
}

// Only neutrals change: allies stay allies and enemies are not declared
// again (which would tell a human of nothing new).
void CAIPlayer::EndPeaceWithAI() {
  CWorld* w = GetWorld();
  if (!w || !m_pOwner) return;
  for (int32_t i = 0; i < 16; ++i) {
    if (i == GetPlayerNumber() || !IsActiveSlot(i)) continue;
    CPlayer* other = w->m_arrPlayers[i];
    if (!ai_player::ComputerOf(other) || !m_pOwner->IsNeutralPlayer(other)) continue;
    CAIOrder* order = CAIOrder::Create(eCommandPlayerMakeEnemyIFF, 3);
    if (!order) return;
    order->m_nValues[0] = static_cast<uint16_t>(GetPlayerNumber());
    order->m_nValues[1] = static_cast<uint16_t>(i);
    m_pOwner->SetCommand(order, {});
    order->Release();
  }
}

// Scores each active opponent, declares war on the best one and returns its number, or -1 if there
// is none or the option is off. A human with two enemies at distance 120 scores 10000 - 200 - 120
// = 9680 and beats a computer player with one enemy at distance 40, which gets 10000 - 100 - 250 -
// 40 = 9610.
int32_t CAIPlayer::ChooseMainEnemy() {
  if (!HasOption(eAIControlChooseEnemy)) return -1;
  CWorld* w = GetWorld();
  const bool peace = HasOption(eAIControlPeaceWithAI), all = HasOption(eAIControlAllEnemies);
  int32_t best = -1, bestScore = INT32_MIN;
  for (int32_t i = 0; i < 16; ++i) {
    if (i == GetPlayerNumber() || !IsActiveSlot(i)) continue;
    CPlayer* other = w->m_arrPlayers[i];
    const bool computer = ai_player::ComputerOf(other) != nullptr;
    if (peace && computer) continue;
    int32_t score = 10000;
    for (int32_t j = 0; j < 16; ++j)
      if (j != i && IsActiveSlot(j) && (all || other->IsEnemyPlayer(w->m_arrPlayers[j]))) score -= 100;
    if (computer) score -= 250;
    score -= GetDistanceFromBase(i);
    // The strict comparison leaves a tie with the lower player number.
    if (score > bestScore) bestScore = score, best = i;
  }
  if (best < 0) return -1;
  if (CAIOrder* order = CAIOrder::Create(eCommandPlayerMakeEnemyIFF, 3)) {
    order->m_nValues[0] = static_cast<uint16_t>(GetPlayerNumber());
    order->m_nValues[1] = static_cast<uint16_t>(best);
    m_pOwner->SetCommand(order, {});
    order->Release();
  }
  return best;
}

// Picks one of three variants, preferring one that no computer player uses yet.
void CAIPlayer::ChooseVariant() {
  if (!HasOption(eAIControlVariant)) {
    // Without the option a variant of 1 or 2 that was set before is kept, and anything else, such
    // as the 3 from Reset, becomes 0. No random number is drawn on this path.
    if (m_nVariant != 1 && m_nVariant != 2) m_nVariant = 0;
    return;
  }
  int32_t users[3] = {};
  CWorld* w = GetWorld();
  for (int32_t i = 0; w && i < 16; ++i) {
    if (!IsActiveSlot(i)) continue;
    CAIPlayer* ai = ai_player::ComputerOf(w->m_arrPlayers[i]);
    if (ai && ai->m_nVariant >= 0 && ai->m_nVariant < 3) ++users[ai->m_nVariant];
  }
  const int32_t v = RandomStream(1) % 3;
  m_nVariant = v;
  // Searches from the random variant onwards and wraps around. With v = 2 and only variant 1
  // unused, it tries 2, then 0, then takes 1. If all three are in use, the random one stands.
  for (int32_t k = 0; k < 3; ++k)
    if (users[(v + k) % 3] == 0) {
      m_nVariant = (v + k) % 3;
      break;
    }
}

// --- places --------------------------------------------------------------------------------

void CAIPlayer::GetBasePosition(int32_t* x, int32_t* y) const {
  CWorld* w = GetWorld();
  *x = *y = 0;
  if (!w) return;
  const int32_t width = w->GetWidthInCells(), height = w->GetHeightInCells();
  int32_t sx = -1, sy = -1;
  w->GetStartingPoint(GetPlayerNumber(), &sx, &sy);
  if (sx < 0 || sy < 0 || sx >= width || sy >= height) sx = width / 2, sy = height / 2;
  *x = sx, *y = sy;
}

int32_t CAIPlayer::GetDistanceToPlayerStart(int32_t n, int32_t x, int32_t y) const {
  CWorld* w = GetWorld();
  int32_t sx = 0, sy = 0;
  if (w) w->GetStartingPoint(n, &sx, &sy);
  const int32_t dx = std::abs(sx - x), dy = std::abs(sy - y);
  // Approximates the straight distance without roots or floating point: 30 cells across and 20
  // down give 30 + 10 = 40.
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// Returns 0x7FFFFFFF when there is no active ally, so callers must not add to the result
// unchecked.
int32_t CAIPlayer::GetMinDistanceToFriends(int32_t x, int32_t y) const {
  CWorld* w = GetWorld();
  int32_t best = 0x7FFFFFFF;
  for (int32_t i = 0; w && m_pOwner && i < 16; ++i)
    if (i != GetPlayerNumber() && IsActiveSlot(i) && m_pOwner->IsAllyPlayer(w->m_arrPlayers[i]))
      best = std::min(best, GetDistanceToPlayerStart(i, x, y));
  return best;
}

// Bit i stands for player i. Unlike the enemy choice this looks at all filled slots, so the
// world's own unplayed players can appear in the mask.
uint16_t CAIPlayer::NeutralMask() const {
  CWorld* w = GetWorld();
  uint16_t mask = 0;
  for (int32_t i = 0; w && m_pOwner && i < 16; ++i)
    if (w->m_arrPlayers[i] && w->m_arrPlayers[i] != m_pOwner && m_pOwner->IsNeutralPlayer(w->m_arrPlayers[i]))
      mask = static_cast<uint16_t>(mask | (1u << i));
  return mask;
}

int32_t CAIPlayer::GetDistanceFromBase(int32_t n) const {
  int32_t x = 0, y = 0;
  GetBasePosition(&x, &y);
  return GetDistanceToPlayerStart(n, x, y);
}

// A building counts only if it is both a research building and ready. With freePlaceOnly it must
// also have room. Without the service that reports these states the count is 0.
int32_t CAIPlayer::CountResearchBuildings(bool freePlaceOnly) const {
  const CPlayerServices& s = GetPlayerServices();
  if (!m_pOwner || !s.researchBuildingState) return 0;
  int32_t n = 0;
  for (CActive* b : m_pOwner->m_arrBuildings) {
    const int32_t state = s.researchBuildingState(b);
    if (!(state & RESEARCH_BUILDING) || !(state & RESEARCH_BUILDING_READY)) continue;
    if (!freePlaceOnly || (state & RESEARCH_BUILDING_ROOM)) ++n;
  }
  return n;
}

bool CAIPlayer::HasStockOf(int32_t amount) const { return m_pHarvest && m_pHarvest->HasStockOf(amount); }

int32_t CAIPlayer::CountActivePlayers() const {
  int32_t n = 0;
  for (int32_t i = 0; i < 16; ++i) n += IsActiveSlot(i) ? 1 : 0;
  return n;
}

// --- orders --------------------------------------------------------------------------------

int32_t CAIPlayer::AddAIOrder(CAIOrder* order) {
  if (!order) return -1;
  ++ai_player::g_activity.nOrdersQueued;
  return m_Queue.Add(order);
}

// Sends the order to the player as a command, bypassing the queue. A null target gives an empty
// object list, as for orders that concern the player itself.
void CAIPlayer::IssueOrder(CAIOrder* order, CActive* target) {
  if (!order || !m_pOwner) return;
  std::vector<CActive*> objects;
  if (target) objects.push_back(target);
  m_pOwner->SetCommand(order, objects);
}

// Bids for agents that fit the player's enabled activities and whose price it can meet. The bids
// go straight to the player and do not wait in the order queue.
void CAIPlayer::StepAgentBids() {
  if (!HasOption(eAIControlAgents) || !m_pOwner || !m_pHarvest) return;
  CWorldAgents* agents = WorldAgents(GetWorld());
  if (!agents) return;
  const int32_t self = GetPlayerNumber();
  for (ParamID agent : agents->GetAgentsForHireIds()) {
    int32_t base = 0, hirer = -1, paid = 0;
    // An agent this player has already hired, or is leading for, is identified by its hirer number
    // and left alone.
    if (!agents->GetAgentHirePrice(agent, &base, &hirer, &paid) || hirer == self) continue;
    // Leaves out about a third of the candidates. The draw comes before the usefulness test, so
    // moving it would change how many numbers are taken from the stream.
    if (AIRandom() % 3 == 0) continue;
    auto set = [agent](int32_t i) { return GetParamInt(agent, i) != 0; };
    const bool useful = (HasOption(eAIControlHarvest) && set(RV_AGENT_EFFECT0)) ||
                        (HasOption(eAIControlResearch) && (set(RV_AGENT_EFFECT0 + 10) || set(RV_AGENT_EFFECT0 + 9))) ||
                        (HasOption(eAIControlAttack) && set(RV_AGENT_EFFECT0 + 5)) ||
                        (HasOption(eAIControlUpgrade) && set(RV_AGENT_EFFECT0 + 11));
    if (!useful) continue;
    int32_t price = 0, kind = -1;
    m_pOwner->GetAgentPrice(agent, base, &price, &kind);
    // The kind is used as an index into the three costs below, so anything outside 0 to 2 must be
    // skipped.
    if (kind < 0 || kind > 2) continue;
    int32_t cost[3] = {};
    // Affordability is tested with a tenth on top: a price of 1000 needs 1100. The product is
    // formed in 64 bits, so a large price cannot overflow before the division.
    cost[kind] = static_cast<int32_t>(int64_t(price) * 11 / 10);
    if (!m_pHarvest->CanAfford(cost, false)) continue;
    CAIOrder* o = CAIOrder::Create(eCommandPlayerBidAgentAuction, 3);
    if (!o) return;
    o->m_ParamIDs[0] = agent;
    IssueOrder(o, nullptr);
    o->Release();
    ++ai_player::g_activity.nAgentBids;
  }
}

// Returns true when the order is finished with and may leave the queue, false when StepAIOrders
// should try it again later. True therefore does not always mean that something was sent.
bool CAIPlayer::ExecuteAIOrder(CAIOrder* order, bool* buildingHandedOver, int32_t position) {
  switch (order->m_nType) {
    case eCommandPlayerStartResearch: {
      const bool done = m_pResearch && m_pResearch->ExecuteResearchOrder(order);
      // The manager can settle an order without a research to start. It then leaves the queue but
      // no command goes out.
      if (done && order->m_ResearchID > 0) {
        m_pOwner->SetCommand(order, {});
        ++ai_player::g_activity.nResearchStarted;
      }
      return done;
    }
    case eCommandPlayerBuildBuilding: {
      // From now on a building order counts as handed over in this step.
      *buildingHandedOver = true;
      // The builder also gets the first other building order of priority 1 or more, if there is
      // one. The order's own position is skipped, so that it does not find itself.
      return !m_pBase || m_pBase->ExecuteBuildOrder(order, FindOrder(eCommandPlayerBuildBuilding, position, 1));
    }
    case eCommandAddObjectToProduction: {
      const uint32_t cls = static_cast<uint32_t>(GetParamInt(order->m_ParamIDs[0], RV_CLASS_ID));
      // Products of these two classes are not queued in a hall; the order is simply taken off the
      // queue as done.
      if (IsClassOf(cls, CLASS_LASER_UNIT) || IsClassOf(cls, CLASS_BOMB_UNIT)) return true;
      return QueueProduction(order);
    }
    case eCommandUpgradeCannon:
      IssueOrder(order, dynamic_cast<CActive*>(order->m_pTarget));
      return true;
    case eCommandBuildSpecialWeapon: {
      CBuilding* b = m_pBase ? m_pBase->FindSpecialWeaponBuilding(order->m_ParamIDs[0]) : nullptr;
      // Without a fitting building the order stays queued and is tried again, until its attempts
      // run out.
      if (!b) return false;
      IssueOrder(order, b);
      ++GetAIArmyActivity().nSpecialLoads;
      return true;
    }
    case eCommandTransformUnit:
      // Not carried out here, so such an order stays queued until it is removed elsewhere or its
      // attempts are used up.
      return false;
    default:
      ZCReportErrorI("AddAIOrder - invalid command ID", order->m_nType);
      // An unknown type counts as done, otherwise it would hold a queue position and report the
      // error on each try.
      return true;
  }
}

bool CAIPlayer::QueueProduction(CAIOrder* order) {
  // The least busy of the player's standing production halls that make
  // such products takes it (planes an airfield, other units a hall that is
  // none; soldiers a hall for infantry, vehicles one for units): a hall
  // queues what it cannot make and never starts it. The order waits while
  // there is none.
  const bool plane = IsClassOf(static_cast<uint32_t>(GetParamInt(order->m_ParamIDs[0], RV_CLASS_ID)), 0x1002025);
  // A design number from 0 to 0xFFFE names the product. Otherwise the design is -1 and the first
  // parameter ID is used, so exactly one of the two reaches the hall.
  const int32_t design = order->m_nParam >= 0 && order->m_nParam < 0xFFFF ? order->m_nParam : -1;
  const ParamID product = design >= 0 ? 0 : order->m_ParamIDs[0];
  CBuilding* best = nullptr;
  int32_t bestLoad = INT32_MAX;
  for (CActive* o : m_pOwner->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !(b->m_nFlags & OBJ_LIVE) || b->RecordKind() != BUILDING_KIND_PRODUCTION_HALL || b->IsAirfield() != plane) continue;
    // The hall's flags and the product's category are bit sets, and one common bit is enough for
    // the hall to qualify.
    if (!(b->RecordInt(BV_FLAGS) & b->GetProductCategory(product, design))) continue;
    // Waiting and running products count alike: a hall with 2 waiting and 1 running has load 3 and
    // loses to one with 1 and 1. On equal load the earlier building wins.
    const int32_t load = b->m_arrProductionQueue.GetCount() + b->m_arrInProduction.GetCount();
    if (load < bestLoad) bestLoad = load, best = b;
  }
  if (!best) return false;
  // Value 3 is the platoon number. It travels with the product, and CountProductionOrders finds it
  // again in the hall's entries.
  return best->AddToProduction(product, design, 0, 0, order->m_nValues[3], 0) != 0;
}

// Works through the first positions of the queue until an order cannot be paid, a limited kind of
// order leaves the queue or the positions run out. Executing an order may change the queue, so
// positions are looked up again after each one.
void CAIPlayer::StepAIOrders() {
  bool buildingHandedOver = false;
  int32_t i = 0;
  while (i < kAIOrderStepPositions && i < m_Queue.Size()) {
    CAIOrder* order = m_Queue.At(i);
    // Our own reference keeps the order alive after RemoveAt, since it is still read afterwards.
    // Each way out of the loop body must release it.
    order->AddRef();
    // After one building order has been handled, a further one with kind key 0 ends the step and
    // waits for the next.
    if (order->m_nType == eCommandPlayerBuildBuilding && order->m_nKindKey == 0 && buildingHandedOver) {
      order->Release();
      break;
    }
    // The harvest manager decides what is affordable; with the sources
    // running out an order that is not is dropped.
    if (m_pHarvest && !m_pHarvest->CanAffordAIOrder(order, true)) {
      if (m_pHarvest->m_bSourcesRunningOut) {
        m_Queue.RemoveAt(i);
        ++ai_player::g_activity.nOrdersDropped;
      }
      order->Release();
      break;
    }
    ++order->m_nAttempts;
    const bool done = ExecuteAIOrder(order, &buildingHandedOver, i);
    // The order may have moved, for instance from position 0 to 1 when another was put in front of
    // it, so the old index can no longer be used for removing it.
    const int32_t p = m_Queue.Find(order);
    // The type and the harvester test are read now, because the order may be gone after the
    // release below.
    const uint16_t type = order->m_nType;
    const bool harvest = order->IsProductionOrder() && (static_cast<uint32_t>(order->m_nKindKey) & eHarvester);
    const bool remove = done || order->m_nAttempts >= kAIOrderMaxAttempts;
    if (remove) {
      ++(done ? ai_player::g_activity.nOrdersDone : ai_player::g_activity.nOrdersDropped);
      m_Queue.RemoveAt(p);
    }
    order->Release();
    // At most one building, research or harvester order leaves the queue per step by this path.
    // The affordability of the next one is then judged afresh in a later step.
    if (remove && (type == eCommandPlayerBuildBuilding || type == eCommandPlayerStartResearch || harvest)) break;
    // An order dropped after its last attempt moves the step on like one
    // that is not done.
    if (p > i)
      i = 0;
    else if (!done)
      ++i;
  }
}

// A zero type, kind key or work key matches everything, and the lowest accepted priority is
// inclusive. This covers the queue only, not commands already sent.
int32_t CAIPlayer::CountOrders(int32_t type, int32_t kindKey, int32_t workKey, int32_t minPriority) const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_Queue.Size(); ++i) {
    const CAIOrder* o = m_Queue.At(i);
    if ((type == 0 || o->m_nType == type) && (kindKey == 0 || o->m_nKindKey == kindKey) &&
        (workKey == 0 || o->m_nWorkKey == workKey) && o->m_nPriority >= minPriority)
      ++n;
  }
  return n;
}

bool CAIPlayer::HasOrderOfType(int32_t type) const { return CountOrders(type, 0, 0, INT32_MIN) > 0; }

bool CAIPlayer::HasResearchOrder(ResearchID r) const {
  for (int32_t i = 0; i < m_Queue.Size(); ++i)
    if (m_Queue.At(i)->m_nType == eCommandPlayerStartResearch && m_Queue.At(i)->m_ResearchID == r) return true;
  return false;
}

// Returns the first match from the front of the queue, or null. The queue keeps its reference, so
// the caller must not release the result. A skip of -1 leaves out no position.
CAIOrder* CAIPlayer::FindOrder(int32_t type, int32_t skip, int32_t minPriority) const {
  for (int32_t i = 0; i < m_Queue.Size(); ++i) {
    CAIOrder* o = m_Queue.At(i);
    if (i != skip && (type == 0 || o->m_nType == type) && o->m_nPriority >= minPriority) return o;
  }
  return nullptr;
}

// Counts units ordered for a platoon, where -1 means all platoons and a factory type of 0 or less
// means all types. With pending set it also follows orders that have left the queue: 1 queued, 1
// among the player's pending commands and 2 in a hall make 4.
int32_t CAIPlayer::CountProductionOrders(int32_t platoon, int32_t factoryType, bool pending) const {
  auto matches = [&](const CCommand* c) {
    const bool production = c->m_nType == eCommandTransformUnit || c->m_nType == eCommandAddObjectToProduction ||
                            c->m_nType == eCommandBuildSpecialWeapon;
    return production && (platoon == -1 || c->m_nValues[3] == platoon) &&
           (factoryType <= 0 || c->m_nValues[2] == factoryType);
  };
  int32_t n = 0;
  for (int32_t i = 0; i < m_Queue.Size(); ++i) n += matches(m_Queue.At(i)) ? 1 : 0;
  if (pending && m_pOwner)
    for (int32_t i = 0; i < m_pOwner->GetPendingCount(); ++i) {
      const PendingCommand& e = m_pOwner->GetPending(i);
      if (e.nKind == PENDING_ORDER && e.pCommand && matches(e.pCommand)) ++n;
    }
  // Transformations the queen platoons still owe the platoon.
  if (pending && platoon != -1 && m_pCommander && m_pCommander->IsRaceFlag8())
    for (const CAIPlatoon* p : m_pCommander->m_arrPlatoons) n += p->PromisedUnits(platoon, false, 0);
  // Factory entries: hall orders carry the platoon in their group word.
  if (pending && m_pOwner && factoryType <= 0)
    for (CActive* o : m_pOwner->m_arrBuildings) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      if (!b || b->RecordKind() != BUILDING_KIND_PRODUCTION_HALL) continue;
      for (int32_t i = 0; i < b->m_arrProductionQueue.GetCount(); ++i)
        n += platoon == -1 || b->m_arrProductionQueue[i].m_nWord1 == platoon ? 1 : 0;
      for (int32_t i = 0; i < b->m_arrInProduction.GetCount(); ++i)
        n += platoon == -1 || b->m_arrInProduction[i].m_nWord1 == platoon ? 1 : 0;
    }
  return n;
}

// Tells whether a command of this type, naming the object, still waits among the player's pending
// commands. Orders in the AI queue are not looked at.
bool CAIPlayer::IsPendingOrderFor(const CActive* object, int32_t type) const {
  if (!m_pOwner) return false;
  for (int32_t i = 0; i < m_pOwner->GetPendingCount(); ++i) {
    const PendingCommand& e = m_pOwner->GetPending(i);
    if (e.nKind != PENDING_ORDER || !e.pCommand || e.pCommand->m_nType != type) continue;
    if (std::find(e.arrObjects.begin(), e.arrObjects.end(), object) != e.arrObjects.end()) return true;
  }
  return false;
}

void CAIPlayer::RemoveOrders(int32_t type, int32_t platoon) {
  // Going backwards keeps the positions still to be visited valid when an order is removed. The
  // next method does the same.
  for (int32_t i = m_Queue.Size() - 1; i >= 0; --i) {
    const CAIOrder* o = m_Queue.At(i);
    if (o->m_nType == type && (platoon == -1 || o->m_nValues[3] == platoon)) m_Queue.RemoveAt(i);
  }
}

// Unlike RemoveOrders, -1 is no wildcard here: only orders whose value 3 equals the platoon number
// are removed.
void CAIPlayer::RemovePlatoonProductionOrders(int32_t platoon) {
  for (int32_t i = m_Queue.Size() - 1; i >= 0; --i) {
    const CAIOrder* o = m_Queue.At(i);
    if (o->IsProductionOrder() && o->m_nValues[3] == platoon) m_Queue.RemoveAt(i);
  }
}

// --- own step ------------------------------------------------------------------------------

void CAIPlayer::SetAIVariantStatePercent(int32_t variant, int32_t state, int32_t percent) {
  if (variant >= 0 && variant < 3 && state >= 0 && state < 8) m_arrStatePercents[variant][state] = percent;
}

// Picks the kind of research to do next, or 0 for none. It needs stock, fewer than two queued
// research orders, and a ready research building or a queued research centre of priority 3 or
// more.
int32_t CAIPlayer::ChooseOwnState() {
  if (!HasStockOf(10)) return 0;
  if (m_nVariant < 0 || m_nVariant > 2) ChooseVariant();
  if (m_nVariant < 0 || m_nVariant > 2) return 0;
  const bool research = HasOption(eAIControlResearch) && CountOrders(eCommandPlayerStartResearch, 0, 0, 0) < 2 &&
                        (CountResearchBuildings(false) > 0 ||
                         CountOrders(eCommandPlayerBuildBuilding, AI_RESEARCH_CENTER, 0, 3) > 0);
  int32_t best = 0, bestScore = INT32_MIN;
  for (int32_t s = 4; s < 8 && research; ++s) {
    const int32_t w = m_arrStatePercents[m_nVariant][s];
    if (w == 0 || m_arrStateCounters[s] == kAIStateRetired) continue;
    // Each use lowers a state's score, and less so the larger its share. With 15, 12, 5 and 3 and
    // all counters at 0, state 4 wins; it then scores 15 - 6 = 9, so 5 is next with 12. The first
    // six choices are 4, 5, 4, 6, 5, 7. The zero test above also guards this division.
    const int32_t score = w - static_cast<int32_t>(static_cast<int64_t>(m_arrStateCounters[s]) * 100 / w);
    if (score > bestScore) bestScore = score, best = s;
  }
  return best;
}

// Phase 0: carries out the chosen state and counts it, even if the research manager then finds
// nothing to do.
void CAIPlayer::StepOwn() {
  const int32_t s = ChooseOwnState();
  m_nOwnState = s;
  ++ai_player::g_activity.nOwnStates[s];
  if (s <= 0 || s > 7) return;
  ++m_arrStateCounters[s];
  if (!m_pResearch) return;
  switch (s) {
    case 4:
      // The retired mark replaces the counter just raised, and ChooseOwnState then skips the state
      // for good. States 5 and 6 are not retired this way.
      if (m_pResearch->StepVariantResearch() < 0) m_arrStateCounters[4] = kAIStateRetired;
      break;
    case 5: m_pResearch->StepWeaponResearch(); break;
    case 6: m_pResearch->StepArmourResearch(); break;
    case 7:
      if (m_pResearch->StepEngineResearch() <= 0) m_arrStateCounters[7] = kAIStateRetired;
      break;
    default: break;
  }
}

// --- notices -------------------------------------------------------------------------------

void CAIPlayer::OnNewType(ParamID id) {
  if (m_pResearch) m_pResearch->RegisterObject(id);
  // Before the start the templates can wait, as Start refreshes them anyway.
  if (m_pBase && m_bStarted && IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING))
    m_pBase->RefreshTemplates();
  if (m_pCommander && !IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING))
    m_pCommander->AddAvailableType(id);
}

// The harvest manager hears of the unit before the commander does, on adding and on removing
// alike.
void CAIPlayer::OnUnitAdded(CActive* unit, int32_t group, int32_t a, int32_t b) {
  if (m_pHarvest) m_pHarvest->NotifyAddUnit(unit);
  if (m_pCommander) m_pCommander->NotifyAddUnit(unit, group, a, b);
}

void CAIPlayer::OnUnitRemoved(CActive* unit) {
  if (m_pHarvest) m_pHarvest->NotifyRemoveUnit(unit);
  if (m_pCommander) m_pCommander->NotifyRemoveUnit(unit);
}

void CAIPlayer::OnBuildingAdded(CActive* building) {
  if (m_pHarvest) m_pHarvest->NotifyAddBuilding(dynamic_cast<CBuilding*>(building));
  if (m_pBase) m_pBase->NotifyAddBuilding(dynamic_cast<CBuilding*>(building));
}

void CAIPlayer::OnBuildingRemoved(CActive* building) {
  if (m_pHarvest) m_pHarvest->NotifyRemoveBuilding(dynamic_cast<CBuilding*>(building));
  if (m_pBase) m_pBase->NotifyRemoveBuilding(dynamic_cast<CBuilding*>(building));
}

void CAIPlayer::OnPaymentRequested(const CCostProgress& record) {
  if (m_pHarvest) m_pHarvest->NotifyPaymentRegistered(record);
}

// Platoons with the offence ability are marked as fully built, and all queued orders are dropped,
// since there is nothing left to pay for them with.
void CAIPlayer::OnWorldResourcesFinished() {
  if (m_pCommander)
    for (CAIPlatoon* p : m_pCommander->m_arrPlatoons)
      if (p->m_dwAbilities & eUseOffense) p->m_dwFlags |= eIsBuildFinished;
  m_Queue.Clear();
}

void CAIPlayer::OnTypeEnabled(ParamID type, int32_t on) {
  if (m_pBase && IsClassOf(static_cast<uint32_t>(GetParamInt(type, RV_CLASS_ID)), CLASS_BUILDING) && m_bStarted)
    m_pBase->RefreshTemplates();
  (void)on;
}

void CAIPlayer::OnResearchChanged(ResearchID r, int32_t on) {
  if (!m_pResearch) return;
  // A completed research and a disabled one both leave the item list.
  const bool researched = m_pOwner && m_pOwner->m_pGamePlayer && m_pOwner->m_pGamePlayer->IsResearchResearched(r);
  if (researched) {
    ++ai_player::g_activity.nResearchesCompleted;
    m_pResearch->m_bChanged = 1;
    m_pResearch->OnResearchDone(r);
  } else {
    m_pResearch->OnResearchEnabled(r, on);
  }
}

// --- saved form ----------------------------------------------------------------------------

void CAIPlayer::Save(CStream* s) {
  WriteObjectReference(s, m_pOwner);
  WriteObjectReference(s, m_pResearch);
  m_Queue.Save(s);
  s->WriteU32(m_dwOptions);
  s->WriteU32(static_cast<uint32_t>(m_nSlotLength));
  s->WriteU32(static_cast<uint32_t>(m_nCycleLength));
  s->WriteU32(static_cast<uint32_t>(m_nPhaseLength));
  // The table is stored by state: one counter, then the shares of the three variants, which makes
  // 32 words for the eight states.
  for (int32_t k = 0; k < 8; ++k) {
    s->WriteU32(static_cast<uint32_t>(m_arrStateCounters[k]));
    for (int32_t v = 0; v < 3; ++v) s->WriteU32(static_cast<uint32_t>(m_arrStatePercents[v][k]));
  }
  s->WriteU32(static_cast<uint32_t>(m_nOwnState));
  s->WriteU32(static_cast<uint32_t>(m_nVariant));
  s->WriteU32(static_cast<uint32_t>(m_bStarted));
  WriteObjectReference(s, m_pCommander);
  WriteObjectReference(s, m_pBase);
  WriteObjectReference(s, m_pHarvest);
}

void CAIPlayer::Load(CStream* s) {
  CSerializable* owner = ReadObjectReference(s);
  m_pOwner = dynamic_cast<CPlayer*>(owner);
  // An owner that is not a player is refused, and m_pOwner stays null from the cast.
  if (owner && !m_pOwner) RefuseObjectReference(s, owner);
  // The managers are this player's own: only ones their reads made are taken
  // (a shared or back reference would be deleted twice).
  delete m_pResearch;
  m_pResearch = ReadOwnedReference<CAIResearchManager>(s);
  m_Queue.Load(s);
  s->ReadU32(&m_dwOptions);
  // Older saves could not switch these four options off, so all of them are turned on.
  if (!s->IsVersionAtLeast(ai_player::kVersion23)) m_dwOptions |= 0xF0000000u;
  s->ReadI32(&m_nSlotLength);
  s->ReadI32(&m_nCycleLength);
  s->ReadI32(&m_nPhaseLength);
  for (int32_t k = 0; k < 8; ++k) {
    s->ReadI32(&m_arrStateCounters[k]);
    for (int32_t v = 0; v < 3; ++v) s->ReadI32(&m_arrStatePercents[v][k]);
  }
  s->ReadI32(&m_nOwnState);
  s->ReadI32(&m_nVariant);
  s->ReadI32(&m_bStarted);
  delete m_pCommander;
  // Must be null before the version test. Otherwise an older save would leave a pointer to the
  // deleted commander.
  m_pCommander = nullptr;
  if (s->IsVersionAtLeast(ai_player::kVersion28)) {
    m_pCommander = ReadOwnedReference<CAIPlatoonCommander>(s);
  }
  // Older saves had no platoons: a fresh commander.
  if (!m_pCommander && ai_player::Ok(s)) m_pCommander = new CAIPlatoonCommander(this);
  if (m_pCommander) m_pCommander->SetOwner(this);
  delete m_pBase;
  m_pBase = nullptr;
  if (s->IsVersionAtLeast(ai_player::kVersion29)) {
    m_pBase = ReadOwnedReference<CAIBaseBuilder>(s);
  }
  // Older saves had no base builder: a fresh one (its templates come at the
  // next start check).
  if (!m_pBase && ai_player::Ok(s)) m_pBase = new CAIBaseBuilder(this);
  if (m_pBase) m_pBase->SetOwner(this);
  delete m_pHarvest;
  m_pHarvest = nullptr;
  if (s->IsVersionAtLeast(ai_player::kVersion211)) {
    m_pHarvest = ReadOwnedReference<CAIHarvestManager>(s);
  }
  // Older saves had no harvest manager: a fresh one, which learns the
  // player's objects and the sources now and runs from the next phase 1.
  if (!m_pHarvest && ai_player::Ok(s)) {
    m_pHarvest = new CAIHarvestManager(this);
    // The work is put off to the next Step, when the owner's objects can be walked. The flag
    // itself is not saved.
    m_bHarvestNeedsStart = 1;
  }
  if (m_pHarvest) m_pHarvest->SetOwner(this);
  // Research has no replacement like the other managers, so a save without it is damaged. So is an
  // own state outside 0 to 7. A bad variant is tolerated, because ChooseOwnState chooses again.
  if (ai_player::Ok(s) && (!m_pResearch || m_nOwnState < 0 || m_nOwnState > 7)) ai_player::Damage(s);
  if (m_pResearch) m_pResearch->SetOwner(this);
}

// Feeds the decision state into the hash in a fixed order, so any reordering changes the result. A
// field that influences decisions should be added here as well as to Save and Load.
void CAIPlayer::HashState(CStateHash& hash) const {
  hash.AddU32(m_dwOptions);
  hash.AddI32(m_nSlotLength);
  hash.AddI32(m_nCycleLength);
  hash.AddI32(m_nPhaseLength);
  hash.AddI32(m_Queue.Size());
  for (int32_t i = 0; i < m_Queue.Size(); ++i) {
    const CAIOrder* o = m_Queue.At(i);
    hash.AddU32(o->m_nType);
    for (uint16_t v : o->m_nValues) hash.AddU32(v);
    hash.AddI32(o->m_nParam);
    hash.AddU32(o->m_ParamIDs[0]);
    hash.AddU32(o->m_ParamIDs[1]);
    hash.AddI32(o->m_ResearchID);
    hash.AddI32(o->m_nPriority);
    // Attempts are included because they decide when an order is dropped.
    hash.AddI32(o->m_nAttempts);
    hash.AddI32(o->m_nKindKey);
    hash.AddI32(o->m_nWorkKey);
  }
  hash.AddI32(m_nOwnState);
  hash.AddI32(m_nVariant);
  for (int32_t c : m_arrStateCounters) hash.AddI32(c);
  for (const auto& row : m_arrStatePercents)
    for (int32_t p : row) hash.AddI32(p);
  hash.AddI32(m_bStarted);
  if (m_pResearch) m_pResearch->HashState(hash);
  if (m_pCommander) m_pCommander->HashState(hash);
  if (m_pBase) m_pBase->HashState(hash);
  if (m_pHarvest) m_pHarvest->HashState(hash);
}

// --- installation --------------------------------------------------------------------------

namespace ai_player {

// Used for new players only. Objects made by the factory for loading have no managers until Load
// supplies them.
CPlayerBrain* CreateBrain(CPlayer* player) {
  CAIPlayer* ai = new CAIPlayer();
  ai->CreateManagers(player);
  return ai;
}

}  // namespace ai_player

// Must run before players are created or saves are read, since both depend on what is registered
// here.
void InstallAIPlayers() {
  // Function-local statics are built on the first call only, so calling this again does not
  // register the two classes twice.
  static CObjectFactoryRegistration<CAIPlayer> player(CLASS_AI_PLAYER);
  static CObjectFactoryRegistration<CAIResearchManager> research(CLASS_AI_RESEARCH_MANAGER);
  RegisterAIOrderClass();
  RegisterAIPlatoonCommanderClass();
  RegisterAIBaseBuilderClass();
  RegisterAIHarvestManagerClass();
  InstallAIHarvestQueries();
  // The table is copied, changed in one entry and put back, which keeps the services that others
  // have installed.
  CPlayerServices services = GetPlayerServices();
  services.createBrain = ai_player::CreateBrain;
  SetPlayerServices(services);
}
