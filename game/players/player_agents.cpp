// A player's agents: reputation and the prices it gives, hiring offers,
// contracts, the notices of the world's agent lists, the agent effects and
// the assistant duties told to the player script.
#include <algorithm>

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"

namespace player_agents {

// Bounds both the loops over m_arrAgentEffects and the run of record columns that starts at
// RV_AGENT_EFFECT0, so effect j is read from column RV_AGENT_EFFECT0 + j.
constexpr int32_t kEffects = 20;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Effects 2, 4 and 15..19 are flag sets or maxima; the others percentages.
bool IsPercentEffect(int32_t j) { return j != 2 && j != 4 && j < 15; }

// Saturating sum. The second operand is 64-bit so that callers can pass a negated int32_t amount
// without overflow, even for INT32_MIN.
int32_t Add(int32_t a, int64_t b) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }

// Reads a column of the agent's record; agent 0 means no agent and gives 0, so callers need no
// check of their own.
int32_t Value(ParamID agent, int32_t i) { return agent ? GetParamInt(agent, i) : 0; }

}  // namespace player_agents

// The reputation is kept by the game player, per player and agent; without a game player it reads
// as 0, which leaves prices unmodified.
int32_t CPlayer::GetAgentReputation(ParamID agent) const {
  return m_pGamePlayer ? m_pGamePlayer->GetAgentReputation(this, agent) : 0;
}

void CPlayer::AddAgentReputation(ParamID agent, int32_t delta) {
  if (m_pGamePlayer && agent && delta) m_pGamePlayer->AddAgentReputation(this, agent, delta);
}

// Turns reputation into a percentage on the price: ten points are worth one percent, in the
// opposite direction. 250 gives -25, a quarter off; -2000 would give 200 but is held at 100, a
// doubled price. The lower bound of -99 keeps a positive price from being discounted away
// completely before rounding.
void CPlayer::GetAgentPriceModifier(ParamID agent, int32_t* reputation, int32_t* modifier) const {
  const int32_t r = GetAgentReputation(agent);
  *reputation = r;
  *modifier = r == 0 ? 0 : player_agents::Clamp(-(r / 10), -99, 100);
}

void CPlayer::GetAgentPrice(ParamID agent, int32_t base, int32_t* price, int32_t* kind) const {
  int32_t reputation = 0, modifier = 0;
  GetAgentPriceModifier(agent, &reputation, &modifier);
  *kind = GetAgentResourceKind();
  // Worked in 64 bits because modifier times base can exceed 32 bits. The division truncates
  // toward zero: base 150 with modifier -25 gives -3750 / 100 = -37, so the price is 113.
  const int64_t p = int64_t(base) + int64_t(modifier) * base / 100;
  *price = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
}

int32_t CPlayer::GetAgentResourceKind() const {
  return m_pGamePlayer ? GetRaceValue(m_pGamePlayer->m_nRace, RACE_VALUE_AGENT_KIND) : 0;
}

// Picks one of the three resource amounts. The range check comes first because the kind indexes
// the local array; a kind outside 0..2 counts as no funds.
int32_t CPlayer::GetAgentFunds(int32_t kind) const {
  if (kind < 0 || kind > 2) return 0;
  int32_t amounts[3] = {};
  GetResourceAmounts(amounts, 0, 1, nullptr);
  return amounts[kind];
}

// Gives the price to show for an agent. The outputs are zeroed first, so an agent without a hire
// price yields zeros. Unlike CanBidForAgent, it takes no account of what was already paid for the
// agent.
void CPlayer::GetAgentHireOffer(ParamID agent, int32_t* price, int32_t* kind, int32_t* affordable) const {
  *price = 0, *kind = 0, *affordable = 0;
  const CWorldAgents* agents = WorldAgents(m_pWorld);
  int32_t base = 0, hirer = -1, paid = 0;
  if (!agents || !agents->GetAgentHirePrice(agent, &base, &hirer, &paid)) return;
  GetAgentPrice(agent, base, price, kind);
  const int32_t funds = GetAgentFunds(*kind);
  *affordable = funds >= *price ? 1 : 0;
  if (!*affordable) {
    const int64_t surcharge = player_agents::Value(agent, RV_AGENT_SURCHARGE);
    // When funds fall short, the shown price rises by the agent's surcharge percentage of the
    // missing part only. Price 1000, funds 400 and surcharge 50 give 1000 + 600 * 50 / 100 = 1300.
    // The affordable flag was settled before this and stays 0.
    const int64_t raised = int64_t(*price) + int64_t(*price - funds) * surcharge / 100;
    *price = static_cast<int32_t>(std::clamp<int64_t>(raised, 0, INT32_MAX));
  }
}

// Weighs the agent's two service values by this player's reputation, in opposite directions. With
// reputation 200, a first value of 1000 becomes 1200 and a second value of 50 becomes 40. The
// first is only kept from going negative, while the second is held to 0..100.
void CPlayer::GetAgentServiceValues(ParamID agent, int32_t* first, int32_t* second) const {
  *first = 0, *second = 0;
  if (!agent) return;
  const int32_t r = GetAgentReputation(agent);
  const int32_t w1 = player_agents::Value(agent, RV_AGENT_SERVICE1), w2 = player_agents::Value(agent, RV_AGENT_SERVICE2);
  const int32_t up = player_agents::Clamp(r / 10, -99, 100), down = player_agents::Clamp(-r / 10, -99, 100);
  const int64_t a = int64_t(w1) + int64_t(up) * w1 / 100;
  const int64_t b = int64_t(w2) + int64_t(down) * w2 / 100;
  *first = a > 0 ? static_cast<int32_t>(std::min<int64_t>(a, INT32_MAX)) : 0;
  *second = static_cast<int32_t>(std::clamp<int64_t>(b, 0, 100));
}

int32_t CPlayer::GetMaxAgents() const {
  // An override of 0 is a real limit that forbids agents; only a negative value falls back to the
  // limit of the race.
  if (m_nAgentLimitOverride >= 0) return m_nAgentLimitOverride;
  return m_pGamePlayer ? GetRaceValue(m_pGamePlayer->m_nRace, RACE_VALUE_AGENT_LIMIT) : 0;
}

// Tells whether a bid is possible and, through the two flags, why not. Both flags can stay 0 with
// a false result: when the agent has no hire price, or when this player is already its hirer.
bool CPlayer::CanBidForAgent(ParamID agent, int32_t* limitReached, int32_t* tooPoor) const {
  *limitReached = 0, *tooPoor = 0;
  const CWorldAgents* agents = WorldAgents(m_pWorld);
  int32_t base = 0, hirer = -1, paid = 0;
  if (!agents || !agents->GetAgentHirePrice(agent, &base, &hirer, &paid)) return false;
  const int32_t self = GetPlayerNumber();
  // The current hirer skips the limit test, since the bid would add no further agent.
  if (hirer != self && agents->CountPlayerAgents(self, 1, 1) >= GetMaxAgents()) {
    *limitReached = 1;
    return false;
  }
  int32_t price = 0, kind = 0;
  GetAgentPrice(agent, base, &price, &kind);
  // For its own hire the player is measured only against the difference: a price of 900 with 700
  // already paid needs funds of 200.
  if (hirer == self) price -= paid;
  if (GetAgentFunds(kind) < price) {
    *tooPoor = 1;
    return false;
  }
  return hirer != self;
}

// Tests everything again instead of relying on an earlier CanBidForAgent, because funds, hirer and
// agent count may have changed since. Payment comes before HireAgent, so a failed payment leaves
// the hire untouched.
void CPlayer::BidForAgent(ParamID agent) {
  CWorldAgents* agents = WorldAgents(m_pWorld);
  int32_t base = 0, hirer = -1, paid = 0;
  if (!agents || !agents->GetAgentHirePrice(agent, &base, &hirer, &paid)) return;
  if (hirer == GetPlayerNumber()) return;
  if (agents->CountPlayerAgents(GetPlayerNumber(), 1, 1) >= GetMaxAgents()) return;
  int32_t price = 0, kind = 0;
  GetAgentPrice(agent, base, &price, &kind);
  if (GetAgentFunds(kind) < price) return;
  const int32_t taken = price > 0 ? TakeResource(kind, price, 0) : 0;
  // A partial payment is put back and the bid dropped. This must happen before m_nAgentSpending is
  // raised, or the total would count money the player still has.
  if (taken < price) {
    if (taken > 0) StoreResourceWithReserve(kind, taken);
    return;
  }
  // Counts the payment as spent on a pending bid; OnAgentHired or RefundAgentBid later takes its
  // amount off again.
  m_nAgentSpending = player_agents::Add(m_nAgentSpending, taken);
  // The world refunds the player whose hire this one takes over.
  agents->HireAgent(agent, GetPlayerNumber(), taken);
}

// Undoes the payment side of BidForAgent: the amount leaves the spending total and returns to the
// resource kind of the player's race. Zero or negative amounts change nothing.
void CPlayer::RefundAgentBid(ParamID agent, int32_t amount) {
  (void)agent;
  if (amount <= 0) return;
  m_nAgentSpending = player_agents::Add(m_nAgentSpending, -int64_t(amount));
  StoreResourceWithReserve(GetAgentResourceKind(), amount);
}

// Requests concern the interface of the local player only, so the notices below may call this for
// any player without testing first.
void CPlayer::PostAgentRequest(ParamID agent, int32_t kind, int32_t value) const {
  if (!IsLocal()) return;
  const CPlayerServices& s = GetPlayerServices();
  if (s.addAgentRequest) s.addAgentRequest(agent, kind, value);
}

void CPlayer::OnAgentOffered(ParamID agent) {
  // Offers made in the first ticks of the world are not announced.
  if (m_pWorld && m_pWorld->m_nTick > 1) PostAgentRequest(agent, AGENT_REQUEST_OFFERED, 0);
}

// Settles a bid that became a hire: the amount leaves the pending total, the reputation changes,
// and any dismissal entry is erased so that the agent no longer counts as a former one in
// ApplyVictoryReputation.
void CPlayer::OnAgentHired(ParamID agent, int32_t amount) {
  m_nAgentSpending = player_agents::Add(m_nAgentSpending, -int64_t(amount));
  AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_HIRED));
  m_arrDismissedAgents.erase(std::remove_if(m_arrDismissedAgents.begin(), m_arrDismissedAgents.end(),
                                            [agent](const auto& p) { return p.first == agent; }),
                             m_arrDismissedAgents.end());
  if (!IsUserPlayer()) {
    // A computer player has its agent placed at once at its start.
    int32_t x = -1, y = -1;
    if (m_pWorld) {
      if (m_pWorld->GetStartingPoint(GetPlayerNumber(), &x, &y)) {
        // Cell to map units: 256 per cell, plus 128 for its middle, so cell 10 becomes 2688.
        x = x * 256 + 128, y = y * 256 + 128;
      } else {
        // Without a starting point the agent goes to the middle of the map; 128 per cell is half
        // of the full extent of 256 per cell.
        x = m_pWorld->m_nWidth * 128, y = m_pWorld->m_nHeight * 128;
      }
      if (CWorldAgents* agents = WorldAgents(m_pWorld)) agents->PlaceAgent(agent, x, y);
    }
    return;
  }
  PostAgentRequest(agent, AGENT_REQUEST_HIRED, 0);
  PostAgentRequest(agent, AGENT_REQUEST_PLACE, 0);
  PostPlayerEvent(this, PLAYER_EVENT_AGENTS, static_cast<int32_t>(agent), 1);
}

void CPlayer::OnAgentSentAway(ParamID agent) {
  AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_SENT_AWAY));
  PostAgentRequest(agent, AGENT_REQUEST_KILLED, 0);
  PostPlayerEvent(this, PLAYER_EVENT_AGENTS, static_cast<int32_t>(agent), 0);
}

// Unlike the other ways an agent leaves, a dismissal is remembered with its tick, for the share in
// a later victory.
void CPlayer::OnAgentDismissed(ParamID agent) {
  AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_DISMISSED));
  const int32_t tick = m_pWorld ? m_pWorld->m_nTick : 0;
  // The list is sorted by agent ID and holds one entry per agent. The search finds either the
  // entry to update or the place where an insertion keeps the order, which the next search depends
  // on.
  auto it = std::lower_bound(m_arrDismissedAgents.begin(), m_arrDismissedAgents.end(), agent,
                             [](const auto& p, uint32_t key) { return p.first < key; });
  if (it != m_arrDismissedAgents.end() && it->first == agent)
    it->second = tick;
  else
    m_arrDismissedAgents.insert(it, {agent, tick});
  PostAgentRequest(agent, AGENT_REQUEST_RELEASED, 0);
  PostPlayerEvent(this, PLAYER_EVENT_AGENTS, static_cast<int32_t>(agent), 0);
}

// Two requests are needed: the first is the notice that time runs out, the second the question
// that ProlongAgent answers.
void CPlayer::OnAgentContractEnding(ParamID agent) {
  PostAgentRequest(agent, AGENT_REQUEST_ENDING, 0);
  PostAgentRequest(agent, AGENT_REQUEST_PROLONG, 0);
}

void CPlayer::OnAgentContractEnded(ParamID agent) {
  PostAgentRequest(agent, AGENT_REQUEST_ENDED, 0);
  PostPlayerEvent(this, PLAYER_EVENT_AGENTS, static_cast<int32_t>(agent), 0);
}

void CPlayer::OnAgentAuctionResult(ParamID agent, int32_t won) {
  if (won) AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_SPECIAL));
  PostAgentRequest(agent, won ? AGENT_REQUEST_CORRUPTED : AGENT_REQUEST_NOT_CORRUPTED, 0);
}

// The agent may have changed hands since the placement was asked for, so ownership is tested now.
void CPlayer::PlaceHiredAgent(ParamID agent, int32_t x, int32_t y) {
  CWorldAgents* agents = WorldAgents(m_pWorld);
  if (agents && agents->GetAgentPlayerIndex(agent) == GetPlayerNumber()) agents->PlaceAgent(agent, x, y);
}

// Applies the answer to the prolongation question. A refusal costs or earns reputation but does
// not end the contract here.
void CPlayer::ProlongAgent(ParamID agent, int32_t answer) {
  CWorldAgents* agents = WorldAgents(m_pWorld);
  if (!agents || !agents->IsAgentInWorld(agent) || agents->GetAgentPlayerIndex(agent) != GetPlayerNumber()) return;
  if (!answer) {
    AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_REFUSED));
    return;
  }
  // The reputation changes before the price is worked out, so it already counts: going from 95 to
  // 105 moves the modifier from -9 to -10.
  AddAgentReputation(agent, player_agents::Value(agent, RV_AGENT_REP_PROLONGED));
  int32_t base = 0, price = 0, kind = 0;
  agents->GetAgentPrice(agent, &base);
  GetAgentPrice(agent, base, &price, &kind);
  const int32_t taken = price > 0 ? TakeResource(kind, price, 0) : 0;
  // A payment that falls short does not stop the extension; the unpaid rest is handed over with
  // its kind. Price 500 with 300 taken passes 200.
  agents->ExtendContract(agent, price - taken, kind);
}

void CPlayer::ApplyVictoryReputation() {
  const CWorldAgents* agents = WorldAgents(m_pWorld);
  if (agents) {
    for (CActive* unit : m_arrUnits) {
      if (!unit || !IsClassOf(unit->GetClassID(), CLASS_AGENT)) continue;
      const ParamID type = unit->m_nParamID;
      // The unit must be the very object the world lists for this agent type, so another unit of
      // the same type earns nothing.
      if (agents->GetAgentPlayerIndex(type) == GetPlayerNumber() && agents->GetAgentInWorld(type) == unit)
        AddAgentReputation(type, player_agents::Value(type, RV_AGENT_REP_VICTORY));
    }
  }
  const int32_t tick = m_pWorld ? m_pWorld->m_nTick : 0;
  for (const auto& [type, left] : m_arrDismissedAgents)
    if (int64_t(tick) - left < player_agents::Value(type, RV_AGENT_MEMORY))
      AddAgentReputation(type, player_agents::Value(type, RV_AGENT_REP_VICTORY_FORMER));
}

// Lets the first unit that counts as an agent and has duty bit 0x100 act, then stops, so one call
// changes reputation and posts a request at most once.
void CPlayer::UseAgentSpecialAction(ParamID target) {
  const CPlayerServices& s = GetPlayerServices();
  for (CActive* unit : m_arrUnits) {
    if (!unit || !s.agentState) continue;
    int32_t hired = 0, duties = 0;
    if (!s.agentState(unit, &hired, &duties) || !(unit->RecordInt(RV_AGENT_DUTY) & 0x100)) continue;
    if (target) AddAgentReputation(target, player_agents::Value(target, RV_AGENT_REP_SPECIAL));
    PostAgentRequest(unit->m_nParamID, AGENT_REQUEST_CORRUPTED, static_cast<int32_t>(target));
    return;
  }
}

void CPlayer::GetAgentOffer(const CActive* agent, int32_t* price, int32_t* kind, int32_t* chance) const {
  *price = 0, *kind = 0, *chance = 0;
  if (!agent) return;
  // Price and chance come from the reputation of the agent's present owner, since that decides how
  // firmly the agent is held; the kind is the one this player pays in.
  if (const CPlayer* owner = dynamic_cast<const CPlayer*>(agent->m_pPlayer))
    owner->GetAgentServiceValues(agent->m_nParamID, price, chance);
  *kind = GetAgentResourceKind();
}

// Starts an auction for an agent in the world. It must be live, not an ally's, without a hirer and
// not already under auction.
void CPlayer::MakeAgentOffer(ParamID agent) {
  CWorldAgents* agents = WorldAgents(m_pWorld);
  if (!agents) return;
  const CActive* object = dynamic_cast<const CActive*>(agents->GetAgentInWorld(agent));
  if (!object || !(object->m_nFlags & OBJ_LIVE) || IsAllyObject(object)) return;
  if (agents->GetAgentHirer(agent) >= 0) return;
  const int32_t self = GetPlayerNumber();
  int32_t bidder = -1;
  if (agents->GetAgentAuction(agent, &bidder)) return;
  // A player runs one auction at a time, so any other agent for which this player is the bidder
  // blocks a new one.
  for (ParamID other : agents->GetAgentsInWorldIds())
    if (agents->GetAgentAuction(other, &bidder) && bidder == self) return;
  int32_t price = 0, kind = 0, chance = 0;
  GetAgentOffer(object, &price, &kind, &chance);
  agents->StartAuction(agent, self, price, kind, chance);
}

// Withdraws this player's auctions and hires on agents that now belong to an ally. MakeAgentOffer
// refuses allied objects at the start, so this covers those whose side changed afterwards.
void CPlayer::CancelAgentOffers() {
  CWorldAgents* agents = WorldAgents(m_pWorld);
  if (!agents) return;
  const int32_t self = GetPlayerNumber();
  for (ParamID id : agents->GetAgentsInWorldIds()) {
    const CActive* object = dynamic_cast<const CActive*>(agents->GetAgentInWorld(id));
    if (!object || !IsAllyObject(object)) continue;
    int32_t bidder = -1;
    const bool bribing = agents->GetAgentAuction(id, &bidder) && bidder == self;
    if (bribing || agents->GetAgentHirer(id) == self) agents->StopAuction(id);
  }
}

void CPlayer::AnnounceAgentSpecialAction(ParamID target) {
  const CPlayerServices& s = GetPlayerServices();
  for (CActive* unit : m_arrUnits) {
    int32_t hired = 0, duties = 0;
    if (!unit || !s.agentState || !s.agentState(unit, &hired, &duties) || !(unit->RecordInt(RV_AGENT_DUTY) & 0x100)) continue;
    PostAgentRequest(unit->m_nParamID, AGENT_REQUEST_NOT_CORRUPTED, static_cast<int32_t>(target));
    return;
  }
}

// Rebuilds all effects from their neutral values, 100 for percentages and 0 for the rest, instead
// of adjusting the old ones. Repeated calls therefore do not pile up.
void CPlayer::RecomputeAgentEffects() {
  using player_agents::IsPercentEffect;
  for (int32_t j = 0; j < player_agents::kEffects; ++j) m_arrAgentEffects[j] = IsPercentEffect(j) ? 100 : 0;
  const CPlayerServices& s = GetPlayerServices();
  if (!s.agentState) return;
  for (CActive* unit : m_arrUnits) {
    int32_t hired = 0, duties = 0;
    if (!unit || !s.agentState(unit, &hired, &duties)) continue;
    for (int32_t j = 0; j < player_agents::kEffects; ++j) {
      const int32_t r = unit->RecordInt(RV_AGENT_EFFECT0 + j);
      // An empty column means no effect. Taken as a percentage, 0 would move the value by a full
      // 100.
      if (!r) continue;
      int32_t& e = m_arrAgentEffects[j];
      if (IsPercentEffect(j)) {
        // Percentages add up as distances from 100, and the hired flag reverses the direction: a
        // column of 120 takes 100 to 120 without it and to 80 with it. The floor of 1 keeps
        // several reductions from reaching zero.
        const int64_t v = hired ? int64_t(e) - r + 100 : int64_t(e) + r - 100;
        e = static_cast<int32_t>(std::clamp<int64_t>(v, 1, INT32_MAX));
      } else if (j == 2 || j == 4) {
        e |= r;
      } else if (j <= 17) {
        // Effects 15..17 count only from agents without the hired flag; 18 and 19 below take the
        // maximum from either sort.
        if (!hired) e = std::max(e, r);
      } else {
        e = std::max(e, r);
      }
    }
  }
}

// Joins the forced duty bits with those of every agent unit, so a forced bit stays set whatever
// agents the player has.
int32_t CPlayer::GetAgentAITypes() const {
  int32_t v = m_nForcedAgentAITypes;
  const CPlayerServices& s = GetPlayerServices();
  if (!s.agentState) return v;
  for (CActive* unit : m_arrUnits) {
    int32_t hired = 0, duties = 0;
    if (unit && s.agentState(unit, &hired, &duties)) v |= duties;
  }
  return v;
}

void CPlayer::RefreshAgentAITypes() {
  // Without a script nothing is marked as published, so the change is still reported at the first
  // refresh after a script exists.
  if (!m_pScript) return;
  const int32_t v = GetAgentAITypes();
  if (v == m_nPublishedAgentAITypes) return;
  const int32_t old = m_nPublishedAgentAITypes;
  // Stored before the event is raised, so that a refresh started from the script's handler
  // compares with the new value and does not raise the same change again.
  m_nPublishedAgentAITypes = v;
  m_pScript->RaiseEvent(1, old, v);
}

void CPlayer::SetForceAgentAITypes(int32_t value) {
  m_nForcedAgentAITypes = value;
  RefreshAgentAITypes();
}
