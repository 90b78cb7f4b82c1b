// Research on the player side: the queue of researches waiting for a
// research building, starting with missing prerequisites, cancelling with
// dependants, handing to and moving between research buildings, granting.
#include <algorithm>

#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_research {

// Scratch lists kept between calls (emptied before and after each use).
std::vector<ResearchID>& StartList() {
  // One static list serves all players and keeps its memory between calls, so a caller works on a
  // shared list and must not count on its contents after the call.
  static std::vector<ResearchID> list;
  return list;
}
std::vector<ResearchID>& GrantList() {
  static std::vector<ResearchID> list;
  return list;
}
std::vector<CActive*>& IdleList() {
  static std::vector<CActive*> list;
  return list;
}
std::vector<CActive*>& BlockedList() {
  static std::vector<CActive*> list;
  return list;
}

// Without the hook or a building the state is 0, so each bit test in the callers fails and the
// object is passed over as no research building.
int32_t BuildingState(CActive* building) {
  const CPlayerServices& s = GetPlayerServices();
  return s.researchBuildingState && building ? s.researchBuildingState(building) : 0;
}

void FillCost(CPlayer* player, ResearchID r, CCostProgress* record) {
  const CPlayerServices& s = GetPlayerServices();
  if (s.researchCost) s.researchCost(r, player, record);
}

bool Contains(const std::vector<ResearchID>& list, ResearchID r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

// Walks the prerequisites depth first and compares them, not r itself, with k. If C needs B and B
// needs A, DependsAt(C, A, 0) looks at B, goes one level down and meets A there. The depth limit
// ends the recursion on prerequisites that form a circle, since a chain without repeats cannot be
// longer than the number of researches.
bool DependsAt(ResearchID r, ResearchID k, int32_t depth) {
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record || depth > GetResearchCount()) return false;
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i) {
    const ResearchID p = record->GetPrerequisite(i);
    if (p == k || DependsAt(p, k, depth + 1)) return true;
  }
  return false;
}

}  // namespace player_research

using namespace player_research;

bool CPlayer::IsResearchWaiting(ResearchID r) const { return HasResearchUnderWay(r); }

bool CPlayer::DependsOnResearch(ResearchID r, ResearchID k) const { return DependsAt(r, k, 0); }

// Puts r at the front before looking at its prerequisites, so in a chain the deepest one ends up
// first: C needing B needing A grows as C, then B C, then A B C. StartResearch queues and
// GrantResearch marks in list order.
bool CPlayer::CollectMissingPrerequisites(ResearchID r, std::vector<ResearchID>& list) const {
  list.insert(list.begin(), r);
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record || !m_pGamePlayer) return true;
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i) {
    const ResearchID p = record->GetPrerequisite(i);
    if (Contains(list, p)) return false;
    if (m_pGamePlayer->IsResearchResearched(p) || IsResearchWaiting(p)) continue;
    // A prerequisite already in a building needs no queue entry. The cast is there because this
    // method is const and FindResearchBuilding is not.
    if (const_cast<CPlayer*>(this)->FindResearchBuilding(p)) continue;
    CollectMissingPrerequisites(p, list);
  }
  return true;
}

void CPlayer::StartResearch(ResearchID r) {
  if (!m_pGamePlayer || !GetResearchRecord(r)) return;
  if (IsResearchWaiting(r) || !m_pGamePlayer->IsResearchEnabled(r)) return;
  if (m_pGamePlayer->IsResearchAvailable(r)) {
    if (FindResearchBuilding(r)) return;
    ResearchQueueEntry entry;
    // Payment comes before the push, so a refused payment leaves the queue as it was.
    if (m_bInstantPayment) {
      FillCost(this, r, &entry.cost);
      if (!PayCostAtOnce(&entry.cost)) return;
    }
    entry.nResearch = r;
    m_arrResearchQueue.push_back(entry);
    m_pGamePlayer->UpdateResearchState(r, true);
    return;
  }
  if (m_pGamePlayer->IsResearchResearched(r)) return;
  std::vector<ResearchID>& list = StartList();
  list.clear();
  const bool ok = CollectMissingPrerequisites(r, list);
  if (ok) {
    // Counts the leading entries that are enabled. With A B C and B disabled, usable is 1: A is
    // queued, while B and the C behind it are not.
    size_t usable = 0;
    while (usable < list.size() && m_pGamePlayer->IsResearchEnabled(list[usable])) ++usable;
    bool paid = true;
    if (m_bInstantPayment) {
      // The costs are added up per resource and paid as one sum. If that is refused, paid turns
      // false and the loop below queues nothing.
      CCostProgress sum;
      for (size_t i = 0; i < usable; ++i) {
        CCostProgress one;
        FillCost(this, list[i], &one);
        for (int32_t k = 0; k < 3; ++k) sum.m_nRequired[k] += one.m_nRequired[k];
      }
      paid = PayCostAtOnce(&sum);
    }
    for (size_t i = 0; paid && i < usable; ++i) {
      ResearchQueueEntry entry;
      entry.nResearch = list[i];
      if (m_bInstantPayment) {
        FillCost(this, list[i], &entry.cost);
        // The sum was paid, not this record, so the entry is marked as fully paid here;
        // RemoveWaitingResearch refunds from m_nPaid.
        for (int32_t k = 0; k < 3; ++k) entry.cost.m_nPaid[k] = entry.cost.m_nRequired[k];
      }
      m_arrResearchQueue.push_back(entry);
      m_pGamePlayer->UpdateResearchState(list[i], true);
    }
  }
  list.clear();
}

void CPlayer::RemoveWaitingResearch(size_t index, bool refund) {
  // Copied first, because the erase destroys the element while its cost and ID are still needed.
  // The index must be below the queue size.
  const ResearchQueueEntry entry = m_arrResearchQueue[index];
  m_arrResearchQueue.erase(m_arrResearchQueue.begin() + static_cast<std::ptrdiff_t>(index));
  if (refund && m_bInstantPayment) StoreResources(entry.cost.m_nPaid);
  if (m_pGamePlayer) m_pGamePlayer->UpdateResearchState(entry.nResearch, true);
}

// Looks in the queue first and turns to a building when the research is not there. The dependants
// are cancelled in either case.
void CPlayer::CancelResearch(ResearchID r) {
  bool found = false;
  for (size_t i = 0; i < m_arrResearchQueue.size(); ++i)
    if (m_arrResearchQueue[i].nResearch == r) {
      RemoveWaitingResearch(i, true);
      found = true;
      break;
    }
  if (!found)
    if (CActive* building = FindResearchBuilding(r)) {
      const CPlayerServices& s = GetPlayerServices();
      if (s.cancelBuildingResearch) s.cancelBuildingResearch(building, r);
    }
  CancelDependentResearches(nullptr, r);
}

void CPlayer::CancelDependentResearches(CActive* object, ResearchID r) {
  (void)object;
  if (!m_pGamePlayer) return;
  // A removal moves the next entry to index i, so i advances only past entries that stay. One pass
  // is enough, as DependsOnResearch also sees indirect dependants. An entry that is already
  // available does not wait for r and is kept.
  for (size_t i = 0; i < m_arrResearchQueue.size();) {
    const ResearchID w = m_arrResearchQueue[i].nResearch;
    if (!m_pGamePlayer->IsResearchAvailable(w) && DependsOnResearch(w, r))
      RemoveWaitingResearch(i, true);
    else
      ++i;
  }
}

void CPlayer::HoldResearch(ResearchID r, int32_t hold) {
  CActive* building = FindResearchBuilding(r);
  const CPlayerServices& s = GetPlayerServices();
  if (!building || !s.holdBuildingResearch) return;
  s.holdBuildingResearch(building, r, hold);
  if (m_pGamePlayer) m_pGamePlayer->UpdateResearchState(r, true);
}

void CPlayer::AssignWaitingResearches() {
  const CPlayerServices& s = GetPlayerServices();
  if (m_arrResearchQueue.empty() || !m_pGamePlayer || !s.assignResearch) return;
  // The cursor never goes back within a call. The building's state is read anew for each available
  // entry, so one that still has room after an assignment gets the next research too.
  size_t cursor = 0;
  constexpr int32_t kTakes = RESEARCH_BUILDING | RESEARCH_BUILDING_READY | RESEARCH_BUILDING_ROOM;
  for (size_t i = 0; i < m_arrResearchQueue.size();) {
    const ResearchID r = m_arrResearchQueue[i].nResearch;
    if (!m_pGamePlayer->IsResearchAvailable(r)) {
      ++i;
      continue;
    }
    while (cursor < m_arrBuildings.size() && (BuildingState(m_arrBuildings[cursor]) & kTakes) != kTakes) ++cursor;
    if (cursor >= m_arrBuildings.size()) return;
    // The hook gets the address of this local copy, which ends with the loop round, or null when
    // payment is not instant. The entry is then removed without a refund, because the research
    // goes on in the building.
    const ResearchQueueEntry entry = m_arrResearchQueue[i];
    s.assignResearch(m_arrBuildings[cursor], r, m_bInstantPayment ? &entry.cost : nullptr);
    RemoveWaitingResearch(i, false);
  }
}

void CPlayer::MoveResearchesToReadyBuildings() {
  const CPlayerServices& s = GetPlayerServices();
  if (!s.moveResearches || !s.researchBuildingState) return;
  std::vector<CActive*>& idle = IdleList();
  std::vector<CActive*>& blocked = BlockedList();
  idle.clear();
  blocked.clear();
  for (CActive* b : m_arrBuildings) {
    const int32_t state = BuildingState(b);
    if (!(state & RESEARCH_BUILDING)) continue;
    // Ready with room is tested first, so such a building is a target even if it is framed or
    // holds researches, and no building is put in both lists by one visit.
    if ((state & RESEARCH_BUILDING_READY) && (state & RESEARCH_BUILDING_ROOM))
      idle.push_back(b);
    else if ((state & RESEARCH_BUILDING_HOLDS) && (!(state & RESEARCH_BUILDING_READY) || (state & RESEARCH_BUILDING_FRAMED)))
      blocked.push_back(b);
  }
  size_t i = 0, j = 0;
  // Each round advances i or j or breaks, so the loop ends. If the target has room but the source
  // still holds researches, repeating the move could go on forever, hence the break. Suppose a
  // source holds three and targets take two each: the first takes two and i moves on, the second
  // takes one, and the emptied source moves j on.
  while (i < idle.size() && j < blocked.size()) {
    s.moveResearches(blocked[j], idle[i]);
    const int32_t to = BuildingState(idle[i]), from = BuildingState(blocked[j]);
    if (!(to & RESEARCH_BUILDING_ROOM))
      ++i;
    else if (from & RESEARCH_BUILDING_HOLDS)
      break;
    if (!(from & RESEARCH_BUILDING_HOLDS)) ++j;
  }
  idle.clear();
  blocked.clear();
}

void CPlayer::CompleteResearch(ResearchID r, CActive* building) {
  (void)building;
  if (m_pGamePlayer) m_pGamePlayer->MarkResearchDone(r);
}

void CPlayer::GrantResearch(ResearchID r) {
  if (!m_pGamePlayer || !GetResearchRecord(r) || m_pGamePlayer->IsResearchResearched(r)) return;
  if (!m_pGamePlayer->IsResearchAvailable(r)) {
    std::vector<ResearchID>& list = GrantList();
    list.clear();
    if (CollectMissingPrerequisites(r, list))
      for (ResearchID id : list) m_pGamePlayer->MarkResearchDone(id);
    list.clear();
    return;
  }
  // Cancelled before it is marked, so a queue entry is removed, or the building is told to give
  // the research up, while it still counts as unfinished.
  if (IsResearchWaiting(r) || FindResearchBuilding(r)) CancelResearch(r);
  m_pGamePlayer->MarkResearchDone(r);
}
