/*
 * Keeps one player number's relations, alliance requests, agent reputations and type sets, and
 * carries them across the worlds it joins and leaves. Relations are bit masks with bit n for
 * player number n. The static diplomacy calls look up both sides by number, settle pending
 * requests, move the bits through MakeAllies, MakeNeutral or MakeEnemy, and then report the
 * outcome with a message. Each game player holds just its own view, so a change meant for both
 * sides has to be written to both objects. HashState feeds this state into a hash in a fixed
 * order, so code that adds state here has to consider it too.
 */
#include "game/players/game_player.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

// --- sorted sets ------------------------------------------------------------------------

template <class T>
int32_t CSortedSet<T>::Find(T v) const {
  // Binary search, so the items must be ascending. Set and the writable Items() can break that
  // order, and whoever uses them has to keep it.
  auto it = std::lower_bound(m_Items.begin(), m_Items.end(), v);
  return it != m_Items.end() && *it == v ? static_cast<int32_t>(it - m_Items.begin()) : -1;
}

// Returns the index whether or not v was already there, so the result alone does not tell if the
// set grew. With {2, 5, 9}, Insert(5) changes nothing and returns 1, while Insert(7) gives {2, 5,
// 7, 9} and returns 2.
template <class T>
int32_t CSortedSet<T>::Insert(T v) {
  auto it = std::lower_bound(m_Items.begin(), m_Items.end(), v);
  if (it == m_Items.end() || *it != v) it = m_Items.insert(it, v);
  return static_cast<int32_t>(it - m_Items.begin());
}

template <class T>
bool CSortedSet<T>::Remove(T v) {
  int32_t i = Find(v);
  if (i < 0) return false;
  RemoveAt(i);
  return true;
}

// The member templates are defined in this source file, so other sources link against these two
// instantiations. A set of another value type needs its own line here.
template class CSortedSet<uint32_t>;
template class CSortedSet<int32_t>;

namespace game_player {

// Number 0 (IFF 1) starts neutral to all the others. Any other number starts neutral to numbers 0
// and 15 only, bits 0x0001 and 0x8000.
uint32_t DefaultNeutral(uint32_t iff) { return iff == 1 ? 0xFFFFFFFEu : 0x8001u; }

// Hashes the raw values in their stored order, without a count. Sorted sets with equal contents
// therefore add equal bytes, while for a queue or an inventory the order itself counts.
void HashSet(CStateHash& hash, const std::vector<uint32_t>& items) {
  hash.AddBytes(items.data(), items.size() * 4);
}
void HashSet(CStateHash& hash, const std::vector<int32_t>& items) {
  hash.AddBytes(items.data(), items.size() * 4);
}

}  // namespace game_player

// --- life cycle -------------------------------------------------------------------------

CGamePlayer::CGamePlayer() = default;

CGamePlayer::~CGamePlayer() {
  for (CPlayer*& player : m_arrPlayers) {
    // A player that outlives this game player (one a refused load left)
    // names it no more; one that goes now still reads it in its destructor.
    if (player && player->GetRefCount() > 1 && player->m_pGamePlayer == this) player->m_pGamePlayer = nullptr;
    // Gives back the slot's own reference; the player is destroyed here only if nobody else holds
    // one.
    if (player) player->Release();
    player = nullptr;
  }
}

bool CGamePlayer::HasAnyPlayer() const {
  for (CPlayer* player : m_arrPlayers)
    if (player) return true;
  return false;
}

// Everyone who is neither this player nor neutral by default becomes an enemy. For number 3 the
// IFF is 0x8 and neutral is 0x8001, so enemies are ~0x8009 = 0xFFFF7FF6. For number 0 nothing is
// left over and enemies are 0. Only this side's masks change, and m_dwExtraAllies is left to the
// caller.
void CGamePlayer::ResetRelationMasks() {
  m_dwAllies = 0;
  m_dwAllyMask = m_dwIFF;
  m_dwNeutral = game_player::DefaultNeutral(m_dwIFF);
  m_dwNeutralPact = 0;
  m_dwEnemies = ~(m_dwIFF | m_dwNeutral);
}

void CGamePlayer::Setup(int32_t number, int32_t race, int32_t human, int32_t local, const CWString& name,
                        int32_t temporary, int32_t team) {
  // The slots are set to null without a Release, so call Setup only while they hold no player.
  for (CPlayer*& player : m_arrPlayers) player = nullptr;
  m_nRace = race;
  // Wraps the number into 0..15 (17 becomes 1), which keeps the shift below within the sixteen
  // player bits.
  m_nNumber = number & 15;
  m_dwIFF = 1u << m_nNumber;
  // Needs the IFF bit from the line above, since all the default masks are built from it.
  ResetRelationMasks();
  // A negative team means a team of its own, named by the player number.
  m_nTeam = team >= 0 ? team : m_nNumber;
  m_bHuman = human;
  m_bLocal = local;
  m_bTemporary = temporary;
  m_bObserver = 0;
  m_strName = name;
  // A human starts out willing to ally with all sixteen numbers, a computer player with none.
  // RequestAlliance and AcceptsAllianceFrom read this mask.
  m_dwAllowedAllies = human ? 0xFFFFu : 0;
  m_dwExtraAllies = 0;
  AddResearchedTypes(0);
  RefreshResearchable(0);
  BuildRaceTypeLists();
  RebuildResearchStates();
  m_dwSentRequests = m_dwAskedMarks = m_dwReceivedRequests = 0;
}

CPlayer* CGamePlayer::CreatePlayerInWorld(CWorld* world, int32_t worldSlot, const char* scriptName, int32_t noUserAI,
                                          int32_t reserved) {
  if (worldSlot < 0 || worldSlot > 3) return nullptr;
  // The slot owns one reference, so a player left from an earlier world is released before its
  // pointer is overwritten.
  if (m_arrPlayers[worldSlot]) m_arrPlayers[worldSlot]->Release();
  CPlayer* player = new CPlayer();
  // The slot is filled before Initialize runs, so code reached from there can already find the
  // player through GetPlayer.
  m_arrPlayers[worldSlot] = player;
  player->Initialize(this, world, worldSlot, scriptName, noUserAI, reserved);
  return player;
}

// Everything after the slot check runs even if the slot was empty, and it resets state shared by
// all four slots, not just that of the world being left.
void CGamePlayer::LeaveWorld(int32_t worldSlot) {
  if (worldSlot < 0 || worldSlot > 3) return;
  if (CPlayer* player = m_arrPlayers[worldSlot]) {
    // The slot is emptied and the world's entry cleared before the Release, so neither still
    // points at the player if this was the last reference. The world's entry is left alone if it
    // already names another player.
    m_arrPlayers[worldSlot] = nullptr;
    if (player->m_pWorld && player->m_pWorld->m_arrPlayers[m_nNumber] == player)
      player->m_pWorld->SetPlayer(m_nNumber, nullptr);
    player->Release();
  }
  // Walks a copy, so the loop stays valid when EnableBuilding changes the set. The units below are
  // handled the same way.
  std::vector<uint32_t> buildings = m_DisabledBuildings.Items();
  for (uint32_t id : buildings) EnableBuilding(id, 1);
  std::vector<uint32_t> units = m_DisabledUnits.Items();
  for (uint32_t id : units) EnableUnit(id, 1);
  ResetRelationMasks();
  m_dwAllowedAllies = m_bHuman ? 0xFFFFu : 0;
  m_dwSentRequests = m_dwAskedMarks = m_dwReceivedRequests = 0;
  m_arrRequestQueue.clear();
  m_dwExtraAllies = 0;
  for (CSavedUnitBuffer& buffer : m_arrSavedUnitBuffers)
    for (CSavedUnit& unit : buffer.arrUnits) {
      // Only the link to the live object goes. The design, experience and inventory stay for a
      // later mission.
      unit.unit.link.Set(nullptr);
      unit.crew.link.Set(nullptr);
    }
}

// Starts the player afresh with another race: templates, type and research sets, requests and
// saved units all go, while agent reputations stay. The sets are emptied before
// AddResearchedTypes(0) and the calls after it fill them again, so nothing of the old race is left
// among them.
void CGamePlayer::ResetForRace(int32_t race) {
  ResetDiplomacy(1);
  m_nRace = race;
  m_arrTemplates.clear();
  m_arrRetiredTemplates.clear();
  m_arrParkedTemplates.clear();
  m_arrPendingParts.clear();
  for (CParamSet* set : {&m_UnitTypes, &m_AvailableUnits, &m_PartTypes, &m_BuildingTypes, &m_AvailableBuildings,
                         &m_MissileTypes, &m_DisabledBuildings, &m_DisabledUnits})
    set->Clear();
  for (CResearchSet* set : {&m_Researched, &m_Researchable, &m_AvailableResearches, &m_DisabledResearches})
    set->Clear();
  m_dwSentRequests = m_dwAskedMarks = m_dwReceivedRequests = 0;
  // ResetDiplomacy visits numbers 1 to 8 only; this also drops requests from any other number.
  m_arrRequestQueue.clear();
  m_arrSavedUnitBuffers.clear();
  AddResearchedTypes(0);
  RefreshResearchable(0);
  BuildRaceTypeLists();
  RebuildResearchStates();
}

// --- relations of this player ------------------------------------------------------------

void CGamePlayer::AddAllies(uint32_t mask) {
  // A mask that contains this player's own bit makes the whole call do nothing, not just that bit.
  // The other relation changes follow the same rule.
  if (mask & m_dwIFF) return;
  m_dwAllies |= mask;
  // The ally mask is always the allies plus the player itself, so a test against it also accepts
  // the player's own bit. Rebuild it whenever m_dwAllies changes.
  m_dwAllyMask = m_dwAllies | m_dwIFF;
  m_dwNeutral &= ~mask;
  m_dwEnemies &= ~mask;
  // Bribes and hires of agents that now belong to allies end.
  for (CPlayer* player : m_arrPlayers)
    if (player) player->CancelAgentOffers();
  m_dwNeutralPact &= ~mask;
}

// Makes the alliance mutual: each existing player in the mask gets this one as an ally, then this
// one gets them all. Players named together in the mask do not become allies of each other.
void CGamePlayer::MakeAllies(uint32_t mask) {
  if (mask & m_dwIFF) return;
  for (int32_t i = 0; i < 16; ++i)
    if ((mask >> i) & 1)
      if (CGamePlayer* other = GetGamePlayer(i)) other->AddAllies(m_dwIFF);
  AddAllies(mask);
}

// The partner stops being this player's ally and turns hostile to it.
void CGamePlayer::DropPartner(CGamePlayer* partner) {
  if (partner->m_dwIFF & m_dwIFF) return;
  // Writes the partner's masks only. The caller updates its own side, which may end up neutral
  // while the partner is hostile.
  partner->m_dwAllies &= ~m_dwIFF;
  partner->m_dwAllyMask = partner->m_dwAllies | partner->m_dwIFF;
  partner->m_dwNeutral &= ~m_dwIFF;
  partner->m_dwNeutralPact &= ~m_dwIFF;
  partner->m_dwEnemies |= m_dwIFF;
}

// Leaving an alliance this way is lopsided. If players 1 and 2 are allied and 1 calls this with
// 0x4, player 1 is neutral to 2, but 2 gets bit 0x2 in its enemies. Numbers that were not allies
// keep their own view of this player. The neutral pact bits are not touched on this side.
void CGamePlayer::MakeNeutral(uint32_t mask) {
  if (mask & m_dwIFF) return;
  uint32_t former = mask & m_dwAllies;
  for (int32_t i = 0; i < 16; ++i)
    if ((former >> i) & 1)
      if (CGamePlayer* partner = GetGamePlayer(i)) DropPartner(partner);
  m_dwAllies &= ~mask;
  m_dwAllyMask = m_dwAllies | m_dwIFF;
  m_dwNeutral |= mask;
  m_dwEnemies &= ~mask;
}

void CGamePlayer::MakeEnemy(uint32_t mask) {
  if (mask & m_dwIFF) return;
  // Taken before m_dwAllies is cleared below; afterwards it would be empty and no partner would be
  // dropped.
  uint32_t former = mask & m_dwAllies;
  for (int32_t i = 0; i < 16; ++i)
    if ((former >> i) & 1)
      if (CGamePlayer* partner = GetGamePlayer(i)) DropPartner(partner);
  for (int32_t i = 0; i < 16; ++i) {
    if (!((mask >> i) & 1)) continue;
    CGamePlayer* q = GetGamePlayer(i);
    if (!q) continue;
    // Players in q's extra allies are masked out, so q does not turn hostile to one of those
    // through the pact.
    uint32_t open = ~q->m_dwExtraAllies;
    // A neutral player answers with hostility only if it holds both the pact bit and the neutral
    // bit for this one. One that is neutral without a pact, as by default, stays neutral. Former
    // allies do not come through here again, because DropPartner has already cleared both bits.
    if ((q->m_dwNeutralPact & open & m_dwIFF) && (q->m_dwNeutral & open & m_dwIFF)) DropPartner(q);
  }
  m_dwAllies &= ~mask;
  m_dwNeutral &= ~mask;
  m_dwEnemies |= mask;
  m_dwNeutralPact &= ~mask;
  m_dwAllyMask = m_dwAllies | m_dwIFF;
}

bool CGamePlayer::AcceptsAllianceFrom(int32_t n) const {
  CGamePlayer* other = GetGamePlayer(n);
  if (!other) return false;
  // A computer player is always accepted; the allowed mask is consulted for humans alone.
  if (!other->m_bHuman) return true;
  return ((m_dwAllowedAllies >> n) & 1) != 0;
}

// --- session diplomacy ------------------------------------------------------------------

void CGamePlayer::SetAllianceRequest(int32_t n, bool on) {
  // The mask and the queue must name the same numbers: the mask answers whether a request is
  // pending, the queue keeps the order of arrival for GetFirstAllianceRequest. A repeated request
  // keeps its old place and is not queued twice.
  if (n < 0 || n > 15) return;
  auto it = std::find(m_arrRequestQueue.begin(), m_arrRequestQueue.end(), n);
  if (on) {
    m_dwReceivedRequests |= 1u << n;
    if (it == m_arrRequestQueue.end()) m_arrRequestQueue.push_back(n);
  } else {
    m_dwReceivedRequests &= ~(1u << n);
    if (it != m_arrRequestQueue.end()) m_arrRequestQueue.erase(it);
  }
}

void CGamePlayer::DeclareEnemy(int32_t n, int32_t m) {
  CGamePlayer* a = GetGamePlayer(n);
  CGamePlayer* b = GetGamePlayer(m);
  if (!a || !b || a->m_bObserver || b->m_bObserver) return;
  // A request that a still had open with b is withdrawn on both sides, or b could accept it after
  // the hostilities began. A request from b to a is left pending.
  a->m_dwSentRequests &= ~b->m_dwIFF;
  if (b->m_dwReceivedRequests & a->m_dwIFF) b->SetAllianceRequest(n, false);
  a->MakeEnemy(b->m_dwIFF);
  ShowDiplomacyMessage(DIPLOMACY_ENEMY, n, m);
}

void CGamePlayer::DeclareNeutral(int32_t n, int32_t m) {
  CGamePlayer* a = GetGamePlayer(n);
  CGamePlayer* b = GetGamePlayer(m);
  if (!a || !b || a->m_bObserver || b->m_bObserver) return;
  a->m_dwSentRequests &= ~b->m_dwIFF;
  if (b->m_dwReceivedRequests & a->m_dwIFF) b->SetAllianceRequest(n, false);
  a->MakeNeutral(b->m_dwIFF);
  ShowDiplomacyMessage(DIPLOMACY_NEUTRAL, n, m);
}

void CGamePlayer::DeclareAlliance(int32_t n, int32_t m) {
  CGamePlayer* a = GetGamePlayer(n);
  CGamePlayer* b = GetGamePlayer(m);
  if (!a || !b) return;
  // The ally mask includes a's own bit, so this also ends the call when n and m are the same
  // player.
  if ((a->m_dwAllyMask | a->m_dwExtraAllies) & b->m_dwIFF) return;
  if (a->m_bObserver || b->m_bObserver) return;
  // Allies the two at once, without asking for consent or looking at the allowed masks.
  a->MakeAllies(b->m_dwIFF);
  a->m_dwAskedMarks &= ~b->m_dwIFF;
  b->m_dwAskedMarks &= ~a->m_dwIFF;
  ShowDiplomacyMessage(DIPLOMACY_ALLIED, n, m);
}

// Three outcomes, by who is asking whom. Between two humans the request is only stored and waits
// for AnswerAllianceRequest. A human asking a computer player is refused unless that player's
// allowed mask has the human's bit. A computer player that asks is allied at once.
void CGamePlayer::RequestAlliance(int32_t n, int32_t m) {
  CGamePlayer* a = GetGamePlayer(n);
  CGamePlayer* b = GetGamePlayer(m);
  if (!a || !b) return;
  if ((a->m_dwExtraAllies | a->m_dwAllyMask) & b->m_dwIFF) return;
  if (a->m_bObserver || b->m_bObserver) return;
  if (a->m_bHuman && b->m_bHuman) {
    // Both humans must allow each other; a single missing bit refuses the request and stores
    // nothing.
    if ((a->m_dwAllowedAllies & b->m_dwIFF) && (b->m_dwAllowedAllies & a->m_dwIFF)) {
      // The asked mark is held by the side that asked last, so setting it on a clears it on b. If
      // player 1 asks player 2, player 1 gets 0x4 in its asked and sent masks, and player 2 gets
      // 0x2 in its received mask and 1 in its queue.
      a->m_dwAskedMarks |= b->m_dwIFF;
      b->m_dwAskedMarks &= ~a->m_dwIFF;
      a->m_dwSentRequests |= b->m_dwIFF;
      b->SetAllianceRequest(n, true);
      ShowDiplomacyMessage(DIPLOMACY_ALLIANCE_REQUEST, n, m);
    } else {
      ShowDiplomacyMessage(DIPLOMACY_ALLIANCE_NOT_ALLOWED, n, m);
    }
    return;
  }
  if (a->m_bHuman && !b->AcceptsAllianceFrom(n)) {
    a->m_dwAskedMarks |= b->m_dwIFF;
    b->m_dwAskedMarks &= ~a->m_dwIFF;
    ShowDiplomacyMessage(DIPLOMACY_ALLIANCE_REJECTED, n, m);
    return;
  }
  a->MakeAllies(b->m_dwIFF);
  a->m_dwAskedMarks &= ~b->m_dwIFF;
  b->m_dwAskedMarks &= ~a->m_dwIFF;
  ShowDiplomacyMessage(DIPLOMACY_ALLIED, n, m);
}

// Here n is the player who asked and m the one who answers.
void CGamePlayer::AnswerAllianceRequest(int32_t n, int32_t m, int32_t accept) {
  CGamePlayer* a = GetGamePlayer(n);
  CGamePlayer* b = GetGamePlayer(m);
  if (!a || !b) return;
  // Accepting counts only while both sides still record the request. If it was withdrawn in the
  // meantime, the code below clears what remains and shows no message.
  if (accept && (a->m_dwSentRequests & b->m_dwIFF) && (b->m_dwReceivedRequests & a->m_dwIFF)) {
    a->m_dwAskedMarks &= ~b->m_dwIFF;
    b->m_dwAskedMarks &= ~a->m_dwIFF;
    a->m_dwSentRequests &= ~b->m_dwIFF;
    b->SetAllianceRequest(n, false);
    a->MakeAllies(b->m_dwIFF);
    ShowDiplomacyMessage(DIPLOMACY_ALLIED, n, m);
    return;
  }
  // A refusal clears the pending request but leaves the asked marks as they were.
  a->m_dwSentRequests &= ~b->m_dwIFF;
  if (b->m_dwReceivedRequests & a->m_dwIFF) b->SetAllianceRequest(n, false);
  if (!accept) ShowDiplomacyMessage(DIPLOMACY_ALLIANCE_REJECTED, n, m);
}

// Needs a player in world slot 0; without one nothing happens.
void CGamePlayer::BecomeObserver(int32_t n) {
  CGamePlayer* g = GetGamePlayer(n);
  if (!g || !g->m_arrPlayers[0]) return;
  CPlayer* player = g->m_arrPlayers[0];
  player->RemoveFromGame(1);
  g->m_bObserver = 1;
  for (int32_t i = 1; i <= 8; ++i) {
    CGamePlayer* other = GetGamePlayer(i);
    if (i == n || !other) continue;
    g->m_dwAskedMarks &= ~other->m_dwIFF;
    g->m_dwSentRequests &= ~other->m_dwIFF;
    other->m_dwAskedMarks &= ~g->m_dwIFF;
    other->m_dwSentRequests &= ~g->m_dwIFF;
    if (g->m_dwReceivedRequests & other->m_dwIFF) g->SetAllianceRequest(i, false);
    if (other->m_dwReceivedRequests & g->m_dwIFF) other->SetAllianceRequest(n, false);
    // Kept apart from m_dwAllies, so ResetDiplomacy can take it back without touching real
    // alliances. The observer's own masks are not changed here.
    other->m_dwExtraAllies |= g->m_dwIFF;
  }
  if (player->m_pWorld) player->m_pWorld->ClearVisibilityBits(static_cast<uint16_t>(g->m_dwIFF));
  CWorld* active = PlayerActiveWorld();
  if (active && active->m_arrPlayers[n]) PostPlayerEvent(active->m_arrPlayers[n], PLAYER_EVENT_OBSERVER, n, 0);
}

// With restore 0 only the observer state and the pending requests are cleared. Otherwise relations
// with numbers 1 to 8 are set anew on both sides, except with observers.
void CGamePlayer::ResetDiplomacy(int32_t restore) {
  m_bObserver = 0;
  for (int32_t i = 1; i <= 8; ++i) {
    CGamePlayer* other = GetGamePlayer(i);
    if (i == m_nNumber || !other) continue;
    m_dwAskedMarks &= ~other->m_dwIFF;
    m_dwSentRequests &= ~other->m_dwIFF;
    other->m_dwAskedMarks &= ~m_dwIFF;
    other->m_dwSentRequests &= ~m_dwIFF;
    if (m_dwReceivedRequests & other->m_dwIFF) SetAllianceRequest(i, false);
    if (other->m_dwReceivedRequests & m_dwIFF) other->SetAllianceRequest(m_nNumber, false);
    other->m_dwExtraAllies &= ~m_dwIFF;
    if (!restore || other->m_bObserver) continue;
    if (other->m_bHuman) {
      // If the two were allied, the first call turns the other side hostile and removes its ally
      // bit. The second call then finds no alliance to break and makes that side neutral too, so
      // both end up neutral.
      MakeNeutral(other->m_dwIFF);
      other->MakeNeutral(m_dwIFF);
      // Set after both MakeNeutral calls, because breaking an alliance in them clears the
      // partner's pact bit.
      m_dwNeutralPact |= other->m_dwIFF;
      other->m_dwNeutralPact |= m_dwIFF;
    } else {
      MakeEnemy(other->m_dwIFF);
      other->MakeEnemy(m_dwIFF);
    }
  }
}

// --- agents -----------------------------------------------------------------------------

int32_t CGamePlayer::GetAgentReputation(const CPlayer* player, ParamID agentId) const {
  // Zero stands for a player that does not use reputations as well as for an agent with no entry
  // yet.
  if (!player || !player->m_bUsesAgentReputation) return 0;
  for (const auto& pair : m_arrAgentReputations)
    if (pair.first == agentId) return pair.second;
  return 0;
}

void CGamePlayer::AddAgentReputation(const CPlayer* player, ParamID agentId, int32_t delta) {
  if (!player || !player->m_bUsesAgentReputation) return;
  auto it = std::find_if(m_arrAgentReputations.begin(), m_arrAgentReputations.end(),
                         [agentId](const auto& pair) { return pair.first == agentId; });
  if (it == m_arrAgentReputations.end()) {
    m_arrAgentReputations.emplace_back(agentId, 0);
    // emplace_back may move the storage, so the iterator is taken again.
    it = m_arrAgentReputations.end() - 1;
  }
  // Added in 64 bits so that a large delta cannot overflow before the clamp. 240 + 30 gives 270,
  // stored as 250.
  int64_t value = static_cast<int64_t>(it->second) + delta;
  it->second = static_cast<int32_t>(std::clamp<int64_t>(value, -250, 250));
  if (m_bLocal)
    if (GetPlayerServices().publishReputations) GetPlayerServices().publishReputations(this);
}

// --- queries ----------------------------------------------------------------------------

bool RecordIsClass(const CParamRecord* record, uint32_t test) {
  // Every bit of test must be present: a class value of 0x402025 fails test 0x102025, because the
  // AND leaves 0x2025. A null record is no class at all.
  return record && (static_cast<uint32_t>(record->GetInt(RV_CLASS_ID)) & test) == test;
}

ParamID CGamePlayer::GetFirstBuildRobotType() const {
  // The set is sorted, so the first match is the one with the lowest ID, whatever order the types
  // were added in.
  for (uint32_t id : m_AvailableUnits.Items()) {
    const CParamRecord* r = GetParamRecord(id);
    if (RecordIsClass(r, 0x102025) && (r->GetInt(RV_ROBOT_FLAGS) & 1)) return id;
  }
  return 0;
}

ParamID CGamePlayer::GetFirstHarvesterType() const {
  for (uint32_t id : m_AvailableUnits.Items())
    if (RecordIsClass(GetParamRecord(id), 0x402025)) return id;
  return 0;
}

void GetDefaultPlayerName(CWString& name, int32_t race) {
  if (!name.IsEmpty() || !GetRaceRecord(race)) return;
  CWString prefix, raceName = GetRaceName(race);
  Translate(prefix, "translatePlayerName");
  name = prefix + raceName;
}

namespace game_player {

CWString OwnOrDefaultName(const CGamePlayer* player) {
  // Works on a copy, so the default name is never stored and m_strName stays empty.
  CWString name = player->m_strName;
  if (name.IsEmpty()) GetDefaultPlayerName(name, player->m_nRace);
  return name;
}

}  // namespace game_player

CWString GetShownPlayerName(const CGamePlayer* player) {
  if (!player) return CWString();
  CWString name = game_player::OwnOrDefaultName(player);
  const int32_t local = PlayerLocalNumber();
  for (int32_t n = 0; n < 16; ++n) {
    const CGamePlayer* other = GetGamePlayer(n);
    // Numbers 0 and 14 do not count as a clash unless one of them is the local player.
    if (!other || other == player || ((n == 0 || n == 14) && n != local)) continue;
    // Compares names before any number is added, so both sides of a clash get one: numbers 2 and
    // 5, both "Player North", show as "Player North 2" and "Player North 5".
    if (game_player::OwnOrDefaultName(other) == name) {
      char number[16];
      const int length = std::snprintf(number, sizeof number, " %d", int(player->m_nNumber));
      name += std::u16string(number, number + std::max(0, length)).c_str();
      break;
    }
  }
  return name;
}

void CGamePlayer::ForEachPlayer(void (*fn)(CPlayer*, intptr_t), intptr_t arg) {
  for (CPlayer* player : m_arrPlayers)
    if (player) fn(player, arg);
}

// --- state hash -------------------------------------------------------------------------

void CGamePlayer::HashState(CStateHash& hash) const {
  using game_player::HashSet;
  // Adds only whether each slot is filled; a pointer's value would differ between machines.
  for (const CPlayer* player : m_arrPlayers) hash.AddU32(player ? 1 : 0);
  const int32_t head[] = {m_nRace,
                          m_nNumber,
                          static_cast<int32_t>(m_dwIFF),
                          static_cast<int32_t>(m_dwAllies),
                          static_cast<int32_t>(m_dwAllyMask),
                          static_cast<int32_t>(m_dwNeutral),
                          static_cast<int32_t>(m_dwNeutralPact),
                          static_cast<int32_t>(m_dwEnemies),
                          m_nTeam,
                          m_bHuman,
                          m_bTemporary,
                          m_bObserver};
  hash.AddBytes(head, sizeof(head));
  // Which player sits at this machine differs from peer to peer.
  if (hash.IsLocal()) hash.AddI32(m_bLocal);
  hash.AddBytes(m_strName.c_str(), static_cast<size_t>(m_strName.GetLength()) * 2);
  hash.AddU32(m_dwAllowedAllies);
  hash.AddI32(m_nNextTemplateId);
  for (const auto* list : {&m_arrTemplates, &m_arrRetiredTemplates, &m_arrParkedTemplates, &m_arrPendingParts}) {
    // The length goes in before the designs, so moving a design from the end of one list to the
    // start of the next changes the hash.
    hash.AddU32(static_cast<uint32_t>(list->size()));
    for (const CObjectTemplate& design : *list) design.HashState(hash);
  }
  for (const CParamSet* set : {&m_UnitTypes, &m_AvailableUnits, &m_PartTypes, &m_BuildingTypes,
                               &m_AvailableBuildings, &m_MissileTypes})
    HashSet(hash, set->Items());
  for (const CResearchSet* set : {&m_Researched, &m_Researchable, &m_AvailableResearches}) HashSet(hash, set->Items());
  HashSet(hash, m_DisabledBuildings.Items());
  HashSet(hash, m_DisabledUnits.Items());
  HashSet(hash, m_DisabledResearches.Items());
  hash.AddU32(m_dwSentRequests);
  hash.AddU32(m_dwAskedMarks);
  hash.AddU32(m_dwReceivedRequests);
  HashSet(hash, m_arrRequestQueue);
  hash.AddU32(static_cast<uint32_t>(m_arrAgentReputations.size()));
  for (const auto& pair : m_arrAgentReputations) {
    hash.AddU32(pair.first);
    hash.AddI32(pair.second);
  }
  hash.AddU32(static_cast<uint32_t>(m_arrSavedUnitBuffers.size()));
  for (const CSavedUnitBuffer& buffer : m_arrSavedUnitBuffers) {
    hash.AddI32(buffer.nId);
    hash.AddU32(static_cast<uint32_t>(buffer.arrUnits.size()));
    for (const CSavedUnit& unit : buffer.arrUnits) {
      hash.AddI32(unit.bReturn);
      for (const CSavedUnitRecord* r : {&unit.unit, &unit.crew}) {
        // As with the player slots, only the presence of the link is hashed, not the address.
        hash.AddU32(r->link.Get() ? 1u : 0u);
        r->design.HashState(hash);
        hash.AddI32(r->nExperience);
        HashSet(hash, r->arrInventory);
      }
    }
  }
  for (const CParamSet* set : {&m_RaceUnits, &m_RaceParts, &m_RaceBuildings, &m_RaceMissiles})
    HashSet(hash, set->Items());
  hash.AddU32(static_cast<uint32_t>(m_arrResearchStates.size()));
  for (const auto& pair : m_arrResearchStates) {
    hash.AddI32(pair.first);
    hash.AddI32(pair.second);
  }
  hash.AddU32(m_dwExtraAllies);
}
