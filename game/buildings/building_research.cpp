// Research centres (kind 9): the queue of researches, cancelling with
// refunds, moving the queue to another centre and the paid step.
#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/buildings/building_kinds.h"
#include "game/objects/game_services.h"
#include "game/players/player.h"

namespace building_research {

// Announcer event of the local owner.
constexpr int32_t kAnnounceResearchDone = 14;

}  // namespace building_research

using namespace building_research;
using building_kinds::OwnerOf;

// The test is strict: with a limit of 3 in the building's record, two queued researches give true
// and three give false.
bool CBuilding::CanQueueMoreResearch() const { return m_arrResearch.GetCount() < RecordInt(BV_RESEARCH_LIMIT); }

// Appends without testing the limit or looking for duplicates, so callers ask CanQueueMoreResearch
// and HasResearch first. A prepaid cost is copied whole, so payments and progress already made
// carry on.
void CBuilding::AddResearch(ResearchID r, const CCostProgress* prepaid) {
  CResearchEntry e;
  if (prepaid) {
    e.m_Cost = *prepaid;
  } else {
    CPlayer* owner = OwnerOf(this);
    ComputeResearchCost(r, owner, &e.m_Cost);
  }
  e.m_Research = r;
  m_arrResearch.Add(e);
}

// Drops the first entry with this ID; an ID that is not queued changes nothing.
void CBuilding::CancelResearchEntry(ResearchID r) {
  CPlayer* owner = OwnerOf(this);
  for (int32_t i = 0; i < m_arrResearch.GetCount(); ++i) {
    if (m_arrResearch[i].m_Research != r) continue;
    // Copied because RemoveAt ends the entry's life, while the refund below still needs its
    // numbers.
    const CCostProgress c = m_arrResearch[i].m_Cost;
    m_arrResearch.RemoveAt(i);
    // The refund is the required amount less the used-up part of what was paid: 200 required and
    // paid, at progress 25 of 100, returns 200 - 50 = 150. The duration test prevents a division
    // by zero, and the 64-bit product cannot overflow.
    if (owner && owner->m_bInstantPayment && c.m_nDuration > 0)
      for (int32_t k = 0; k < 3; ++k)
        owner->StoreResource(nullptr, k,
                             c.m_nRequired[k] - static_cast<int32_t>(static_cast<int64_t>(c.m_nPaid[k]) *
                                                                     c.m_nProgress / c.m_nDuration),
                             0);
    if (owner && owner->m_pGamePlayer) owner->m_pGamePlayer->UpdateResearchState(r, true);
    return;
  }
}

void CBuilding::CancelResearchQueue() {
  if (m_arrResearch.IsEmpty()) return;
  CPlayer* owner = OwnerOf(this);
  int32_t before[3] = {}, after[3] = {};
  // Totals taken before and after the loop give the amounts for the log line.
  if (owner) owner->GetResourceAmounts(before, 1, 1, nullptr);
  const int32_t count = m_arrResearch.GetCount();
  while (!m_arrResearch.IsEmpty()) CancelResearchEntry(m_arrResearch[m_arrResearch.GetCount() - 1].m_Research);
  if (!owner) return;
  owner->GetResourceAmounts(after, 1, 1, nullptr);
  LogWarning("building: %s %d of player %d dropped %d researches, %d/%d/%d back",
             m_pRecord && m_pRecord->GetName() ? m_pRecord->GetName() : "?", m_nSerial, owner->GetPlayerNumber(),
             count, after[0] - before[0], after[1] - before[1], after[2] - before[2]);
}

// Takes entries from the back until this queue is empty or the other is full, so their order turns
// round: A, B, C with two free places leaves A here and adds C, then B. Costs travel along,
// keeping payments and progress. The other centre must be a different building, or the loop would
// not end.
void CBuilding::MoveResearchTo(CBuilding* other) {
  CPlayer* owner = OwnerOf(this);
  while (!m_arrResearch.IsEmpty() && other->m_arrResearch.GetCount() < other->RecordInt(BV_RESEARCH_LIMIT)) {
    const int32_t last = m_arrResearch.GetCount() - 1;
    const CResearchEntry e = m_arrResearch[last];
    other->m_arrResearch.Add(e);
    m_arrResearch.RemoveAt(last);
    if (owner && owner->m_pGamePlayer) owner->m_pGamePlayer->UpdateResearchState(e.m_Research, true);
  }
}

// A research centre pays its first research that is not held; done, the
// research is the owner's.
int32_t CBuilding::StepResearchCentre() {
  CPlayer* owner = OwnerOf(this);
  SelectAnimationSegment(!m_arrResearch.IsEmpty());
  for (int32_t i = 0; i < m_arrResearch.GetCount(); ++i) {
    CResearchEntry& e = m_arrResearch[i];
    // A held entry is passed over, so a later research can advance in its place.
    if (e.m_nValue) continue;
    if (e.m_Cost.m_nDone) {
      // The ID is saved first, since the reference e is no longer valid after RemoveAt.
      const ResearchID r = e.m_Research;
      m_arrResearch.RemoveAt(i);
      if (owner) {
        owner->CompleteResearch(r, this);
        if (owner->IsUserPlayer()) GetGameServices().sound->PlayAnnouncerMessage(kAnnounceResearchDone);
      }
      return 1;
    }
    const CCostProgress& c = e.m_Cost;
    // Progress starts once all three resources are fully paid. With a duration of 2, two calls
    // raise the progress, a third sets the done flag and a fourth completes the research.
    if (c.m_nPaid[0] >= c.m_nRequired[0] && c.m_nPaid[1] >= c.m_nRequired[1] && c.m_nPaid[2] >= c.m_nRequired[2]) {
      if (e.m_Cost.m_nProgress < e.m_Cost.m_nDuration)
        ++e.m_Cost.m_nProgress;
      else
        e.m_Cost.m_nDone = 1;
    } else if (owner) {
      owner->RequestPayment(this, &e.m_Cost);
    }
    return 1;
  }
  return 1;
}

// An unknown research leaves the cost untouched; without an owner both percentages are 100.
void ComputeResearchCost(ResearchID r, CPlayer* owner, CCostProgress* cost) {
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record) return;
  const int32_t costs[3] = {record->m_nCost[0], record->m_nCost[1], record->m_nCost[2]};
  cost->Setup(CCostProgress::KIND_RESEARCH, record->m_nTime, costs, owner ? owner->m_nResearchTimePercent : 100,
              owner ? owner->m_nResearchCostPercent : 100);
}
