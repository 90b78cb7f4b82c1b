// Goals, the player script and its timers, victory, signal masks, and the
// joining, leaving and defeat of a player.
#include <algorithm>

#include "game/objects/building_flags.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/script/script_instance.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"

namespace player_state {

void StopFastForward() {
  const CPlayerServices& s = GetPlayerServices();
  if (s.stopFastForward) s.stopFastForward();
}

void LobbyResult(int32_t result) {
  const CPlayerServices& s = GetPlayerServices();
  if (s.lobbySetGameResult) s.lobbySetGameResult(result);
}

// Sets the player bits in the seen mask of every block of the world.
void MarkAllBlocksSeen(CWorld* world, uint16_t bits) {
  // The bits are or-ed in, so what other players have seen stays. Contains skips blocks the buffer
  // does not hold.
  CCellBuffer<uint16_t>& seen = world->m_arrBlockVisibility;
  for (int32_t by = 0; by < world->m_nBlocksY; ++by)
    for (int32_t bx = 0; bx < world->m_nBlocksX; ++bx)
      if (seen.Contains(bx, by)) seen.At(bx, by) |= bits;
}

// RemoveFromGame leaves these buildings standing instead of calling Remove on them.
bool IsKeptOnRemoval(const CActive* object) {
  return IsClassOf(object->GetClassID(), CLASS_BUILDING) && (object->RecordInt(BV_FLAGS) & BFLAG_NEUTRAL_WHEN_EMPTY);
}

}  // namespace player_state

using namespace player_state;

// --- goals -------------------------------------------------------------------------------

int32_t CPlayer::FindGoal(int32_t key) const {
  for (size_t i = 0; i < m_arrGoals.size(); ++i)
    if (m_arrGoals[i].nKey == key) return static_cast<int32_t>(i);
  return -1;
}

// Adding a goal may move the vector's storage, so callers index m_arrGoals only after this returns
// and hold no goal reference across the call.
int32_t CPlayer::FindOrAddGoal(int32_t key) {
  int32_t i = FindGoal(key);
  if (i >= 0) return i;
  PlayerGoal goal;
  goal.nKey = key;
  m_arrGoals.push_back(goal);
  return static_cast<int32_t>(m_arrGoals.size()) - 1;
}

void CPlayer::SetGoalText(int32_t key, const CWString& text) {
  PlayerGoal& goal = m_arrGoals[static_cast<size_t>(FindOrAddGoal(key))];
  if (!(goal.strText == text)) goal.strText = text;
}

// Goals that were ever active stay at the front of the list, in the order of their first
// activation. With keys 5 and 7 ever active and 9 and 4 not, activating 4 takes it out of index 3
// and inserts it at index 2, giving 5, 7, 4, 9.
void CPlayer::SetGoalActive(int32_t key, int32_t value, int32_t notify) {
  size_t i = static_cast<size_t>(FindOrAddGoal(key));
  if (value && !m_arrGoals[i].nEverActive) {
    PlayerGoal goal = m_arrGoals[i];
    m_arrGoals.erase(m_arrGoals.begin() + static_cast<ptrdiff_t>(i));
    size_t at = 0;
    while (at < m_arrGoals.size() && m_arrGoals[at].nEverActive) ++at;
    m_arrGoals.insert(m_arrGoals.begin() + static_cast<ptrdiff_t>(at), goal);
    i = at;
  }
  PlayerGoal& goal = m_arrGoals[i];
  int32_t old = goal.nActive;
  goal.nActive = value;
  // Or-ing keeps the mark after a deactivation, so switching the goal off and on again does not
  // move it in the list.
  goal.nEverActive |= value;
  if (value) m_nLastGoal = key;
  // Only a change from 0 to nonzero posts the event; activating an already active goal just makes
  // it the last goal.
  if (notify && old == 0 && value != 0) PostPlayerEvent(this, PLAYER_EVENT_GOAL, key, 0);
}

bool CPlayer::SetGoalStatus(int32_t key, int32_t status, int32_t notify) {
  // Checked before FindOrAddGoal, so a bad status creates no goal.
  if (status < 0 || status > 2) return false;
  PlayerGoal& goal = m_arrGoals[static_cast<size_t>(FindOrAddGoal(key))];
  goal.nStatus = status;
  // An inactive goal stores its status silently: it does not become the last goal and posts no
  // event.
  if (goal.nActive) {
    m_nLastGoal = key;
    if (notify) PostPlayerEvent(this, PLAYER_EVENT_GOAL, key, 0);
  }
  return true;
}

int32_t CPlayer::CountActiveGoals() const {
  return static_cast<int32_t>(std::count_if(m_arrGoals.begin(), m_arrGoals.end(), [](const PlayerGoal& g) { return g.nActive != 0; }));
}

// An unknown key gives 0, the same as a goal whose status is 0, and is not added.
int32_t CPlayer::GetGoalStatus(int32_t key) const {
  int32_t i = FindGoal(key);
  return i >= 0 ? m_arrGoals[static_cast<size_t>(i)].nStatus : 0;
}

int32_t CPlayer::IsGoalActive(int32_t key) const {
  int32_t i = FindGoal(key);
  return i >= 0 ? m_arrGoals[static_cast<size_t>(i)].nActive : 0;
}

// --- player script -----------------------------------------------------------------------

bool CPlayer::LoadScript(const char* fileName) {
  if (!fileName || !*fileName || !IsValidScriptFile(fileName)) return false;
  // The new module is acquired before the old script is destroyed, so a path that fails leaves the
  // running script alone.
  CScriptModule* module = CScriptModule::AcquireByPath(fileName);
  if (!module) return false;
  DestroyScript(true);
  m_pScript = CScriptInstance::Create(module, ScriptHandle(), SCRIPT_LOOP_BUDGET_OBJECT);
  CScriptModule::Release(module);
  if (m_pScript) m_pScript->CallEntry(3);
  return true;
}

void CPlayer::StartScript() {
  if (m_pScript) m_pScript->Tick();
  m_bScriptStarted = 1;
}

// The script ticks before the timers count. Timer i raises event 2 + i, so the eight timers use
// events 2 to 9. A period of 3 counts down 3, 2, 1, 0, fires on the third tick and reloads to 3.
void CPlayer::TickScript() {
  if (m_pScript) m_pScript->Tick();
  for (int32_t i = 0; i < 8; ++i) {
    if (m_arrTimerPeriods[i] <= 0) continue;
    if (--m_arrTimerCountdowns[i] <= 0) {
      m_arrTimerCountdowns[i] = m_arrTimerPeriods[i];
      if (m_pScript) m_pScript->RaiseEvent(2 + i);
    }
  }
}

// A period of 0 or less stops the timer, since TickScript skips it.
int CPlayer::SetTimer(int32_t index, int32_t period) {
  if (index < 0 || index > 7) return 0;
  m_arrTimerPeriods[index] = period;
  m_arrTimerCountdowns[index] = period;
  return 1;
}

int CPlayer::SetTimerDelay(int32_t index, int32_t delay) {
  if (index < 0 || index > 7) return 0;
  // Changes only the current wait; the full period returns after the next firing. With period 20,
  // a delay of 50 becomes 20, while 0 or a negative delay fires on the next tick. It has to follow
  // SetTimer, which overwrites the countdown.
  m_arrTimerCountdowns[index] = delay < 0 ? 0 : std::min(m_arrTimerPeriods[index], delay);
  return 1;
}

void CPlayer::UpdateAISchedule() {
  if (m_pAI) m_pAI->UpdateSchedule();
}

void CPlayer::SetSendZNResults(int32_t flag) {
  if (flag)
    m_dwFlags |= PLAYER_SEND_RESULTS;
  else
    m_dwFlags &= ~PLAYER_SEND_RESULTS;
  // The flag is kept for each player, but the lobby is told only about the local one. SetVictory
  // and Defeat read it to choose the result they report.
  if (IsLocal() && GetPlayerServices().lobbySetSendResults) GetPlayerServices().lobbySetSendResults(flag ? 1 : 0);
}

void CPlayer::SetVictory(int32_t applyReputation, int32_t value) {
  (void)applyReputation;  // agent reputations at victory belong to the agents' layer
  // Victory and defeat exclude each other: the first one set stands, and a repeated call does
  // nothing.
  if (!(m_dwFlags & PLAYER_IN_GAME) || (m_dwFlags & (PLAYER_VICTORY | PLAYER_DEFEAT))) return;
  StopFastForward();
  m_dwFlags = (m_dwFlags & ~PLAYER_DEFEAT) | PLAYER_VICTORY | PLAYER_FINISHED;
  if (IsLocal()) LobbyResult((m_dwFlags & PLAYER_SEND_RESULTS) ? 1 : 2);
  PostPlayerEvent(this, PLAYER_EVENT_VICTORY, GetPlayerNumber(), value);
}

void CPlayer::TakeOver(int32_t race) {
  if (m_pGamePlayer) m_pGamePlayer->m_nRace = race;
  // Masking with 15 keeps the shifted bit inside the 16-bit seen mask.
  if (m_pWorld) MarkAllBlocksSeen(m_pWorld, static_cast<uint16_t>(1u << (GetPlayerNumber() & 15)));
}

void CPlayer::SetActive(int32_t on) {
  for (auto* list : {&m_arrUnits, &m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas})
    for (CActive* object : *list) object->CreateVisual(on);
}

// The masks gathered since the last call become the previous ones, and gathering starts again from
// zero.
void CPlayer::ShiftSignalMasks() {
  // Read before m_nSignalPrevD is overwritten. If the mask was nonzero at the last shift and is 0
  // now, the local minimap is redrawn once; further shifts at 0 redraw nothing.
  bool dWas = m_nSignalPrevD != 0;
  m_nSignalPrevA = m_nSignalA, m_nSignalA = 0;
  m_nSignalPrevB = m_nSignalB, m_nSignalB = 0;
  m_nSignalPrevC = static_cast<uint16_t>(m_nSignalC), m_nSignalC = 0;
  m_nSignalPrevD = m_nSignalD, m_nSignalD = 0;
  if (IsLocal() && dWas && !m_nSignalPrevD)
    if (GetPlayerServices().redrawMinimap) GetPlayerServices().redrawMinimap();
}

// --- joining, leaving, defeat ------------------------------------------------------------

void CPlayer::InitDynamicConnection(int32_t race) {
  m_dwFlags = (m_dwFlags & ~(PLAYER_EXCLUDED | PLAYER_VICTORY | PLAYER_DEFEAT | PLAYER_FINISHED | PLAYER_LEFT)) |
              PLAYER_IN_GAME | PLAYER_TAKES_PART;
  Reset();
  m_arrGoals.clear();
  std::fill(std::begin(m_arrStatistics), std::end(m_arrStatistics), 0);
  if (m_pGamePlayer) m_pGamePlayer->ResetForRace(race);
  for (int32_t k = 0; k < 3; ++k) m_arrReserveCapacity[k] = GetRaceValue(race, RACE_VALUE_CAPACITY + k);
  m_nReserveCounted = 1;
  m_nBaseUnitLimit = GetRaceValue(race, RACE_VALUE_BASE_UNIT_LIMIT);
  m_nUseUnitLimit = (GetRaceValue(race, RACE_VALUE_FLAGS) & RACE_FLAG_NO_UNIT_LIMIT) ? 0 : 1;
  m_nLimitFromBuildings = 1;
  RecomputeUnitLimit();
  CountUnitsAgainstLimit(nullptr);
  delete m_pAI;
  // Cleared so that the tests below find no brain when the player turns out not to be controlled.
  m_pAI = nullptr;
  DestroyScript(true);
  bool user = m_pGamePlayer && m_pGamePlayer->m_bHuman;
  // A human player counts as controlled only when world event 1 returns 0; other players ask
  // IsControlledByNumber.
  bool controlled = user ? RaiseWorldEventResult(1, 0, 0, 0, 0) == 0 : IsControlledByNumber();
  if (controlled) {
    if (user && m_strScriptPath.IsEmpty()) m_strScriptPath = USER_PLAYER_SCRIPT;
    if (!m_strScriptPath.IsEmpty()) StartScriptFrom(m_strScriptPath.c_str());
    // A human gets a brain only if a script is really there. A computer player gets one
    // regardless, but it is disabled below when there is no script path.
    if (!user || m_pScript) {
      const CPlayerServices& s = GetPlayerServices();
      m_pAI = s.createBrain ? s.createBrain(this) : nullptr;
      if (!m_pAI) m_pAI = new CPlayerBrain();
    }
  }
  if (m_pAI && ((!user && m_strScriptPath.IsEmpty()) || (user && !m_pScript))) m_pAI->SetEnabled(false);
  if (m_pAI) {
    // The brain is new and missed earlier additions, so it is told of the units and buildings
    // already in the lists.
    for (CActive* unit : m_arrUnits) m_pAI->OnUnitAdded(unit, -1, 1, 0);
    for (CActive* building : m_arrBuildings) m_pAI->OnBuildingAdded(building);
  }
}

// Acts on player n in the same world slot, which need not be this object. This player supplies the
// slot and the world whose seen masks and markers are reset.
void CPlayer::JoinPlayer(int32_t n, int32_t race) {
  if (n < 0 || n > 15) return;
  CGamePlayer* g = ::GetGamePlayer(n);
  CPlayer* p = g ? g->GetPlayer(m_nWorldSlot) : nullptr;
  if (p) {
    p->InitDynamicConnection(race);
    if (p->m_pScript) p->m_pScript->Tick();
    p->m_bScriptStarted = 1;
  }
  if (m_pWorld) {
    uint16_t bit = static_cast<uint16_t>(1u << n);
    // Objects lose player n's seen bit, while all blocks gain it. Since n is at most 15, the bit
    // fits the 16-bit masks.
    CObjectAreaIterator walk(m_pWorld, false, true);
    while (CStoreable* object = walk.NextObject()) object->ClearSeenBy(bit);
    MarkAllBlocksSeen(m_pWorld, bit);
    // Only the joined machine's own markers go: script markers and the
    // briefings are the game's state, alike on every machine.
    if (n == PlayerLocalNumber()) {
      std::vector<CMapMarker>& markers = m_pWorld->m_arrMapMarkers;
      markers.erase(std::remove_if(markers.begin(), markers.end(), [](const CMapMarker& m) { return IsLocalMapMarker(m.kind); }),
                    markers.end());
    }
  }
  if (GetPlayerServices().redrawMinimap) GetPlayerServices().redrawMinimap();
  // Raised after the setup, so handlers find the joined player's script, brain and seen masks in
  // place.
  if (p) RaiseWorldEvent(16, n, 0, 0, 0);
  if (p && p->m_pAI) p->m_pAI->UpdateSchedule();
  if (GetPlayerServices().localPlayerJoined) GetPlayerServices().localPlayerJoined(this, n);
}

void CPlayer::Defeat(int32_t value) {
  if (!(m_dwFlags & PLAYER_IN_GAME) || (m_dwFlags & (PLAYER_VICTORY | PLAYER_DEFEAT))) return;
  StopFastForward();
  // Clearing PLAYER_IN_GAME makes later SetVictory and Defeat calls return at once, until
  // InitDynamicConnection sets it again. SetVictory itself leaves that flag set.
  m_dwFlags = (m_dwFlags & ~(PLAYER_IN_GAME | PLAYER_VICTORY)) | PLAYER_DEFEAT | PLAYER_FINISHED;
  Reset();
  if (IsLocal()) LobbyResult((m_dwFlags & PLAYER_SEND_RESULTS) ? 0 : 2);
  PostPlayerEvent(this, PLAYER_EVENT_DEFEAT, GetPlayerNumber(), value);
}

void CPlayer::RemoveFromGame(int32_t keep) {
  AddRef();  // the world's script may drop the player while it runs
  // Set before the objects go, so a SetVictory or Defeat call during the removals changes nothing.
  m_dwFlags = (m_dwFlags & ~PLAYER_IN_GAME) | PLAYER_FINISHED | (keep ? 0u : static_cast<uint32_t>(PLAYER_LEFT));
  if (m_pGamePlayer) m_pGamePlayer->ClearDiplomacy();
  if (m_pWorld) {
    // The first pass finds objects by their owner, whether or not they are in this player's lists.
    CObjectAreaIterator walk(m_pWorld, false, true);
    while (CStoreable* object = walk.NextObject()) {
      if (!IsClassOf(object->GetClassID(), CLASS_ACTIVE)) continue;
      CActive* active = static_cast<CActive*>(object);
      if (active->m_pPlayer == this && !IsKeptOnRemoval(active)) active->Remove(1);
    }
  }
  for (auto* list : {&m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas}) {
    // Remove may change the list being walked, so the loop uses a copy, and the extra references
    // keep each object valid until its turn is over.
    std::vector<CActive*> copy = *list;
    for (CActive* object : copy) object->AddRef();
    for (CActive* object : copy) {
      if (object->m_nFlags & OBJ_ON_GRID) {
        if (!IsKeptOnRemoval(object)) object->Remove(1);
      } else {
        // An object off the grid is only marked as no longer live; the supply list and the loss
        // counters pass over it by that flag.
        object->m_nFlags &= ~OBJ_LIVE;
      }
      object->Release();
    }
  }
  std::vector<CActive*> units = m_arrUnits;
  for (CActive* unit : units) unit->AddRef();
  for (CActive* unit : units) {
    if (unit->m_nFlags & OBJ_ON_GRID)
      unit->Remove(1);
    else if (GetPlayerServices().takeOutOfPlay)
      GetPlayerServices().takeOutOfPlay(unit);
    unit->Release();
  }
  Reset();
  RaiseWorldEvent(37, GetPlayerNumber(), 0, 0, 0);
  // This may free the player, so nothing may touch its members afterwards.
  Release();
}
