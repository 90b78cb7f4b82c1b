// The buildings' side of the economy: storage stock, cost records found by
// payment request key, and the construction frame's payment and hatching.
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"

bool CBuilding::PayFrameStep() {
  CCostProgress& c = m_costTask;
  if (c.m_nDone) return true;
  CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer);
  const bool costless = c.m_nRequired[0] <= c.m_nPaid[0] && c.m_nRequired[1] <= c.m_nPaid[1] &&
                        c.m_nRequired[2] <= c.m_nPaid[2];
  // Nothing left to pay (or nobody to pay it): the build time runs one a
  // tick, so a frame without costs finishes too.
  if (!owner || costless) {
    if (c.m_nProgress < c.m_nDuration) {
      ++c.m_nProgress;
      return false;
    }
    c.m_nDone = 1;
    return true;
  }
  owner->RequestPayment(this, &c);
  return false;
}

void CBuilding::HatchFromFrame() {
  m_costTask.m_nDone = 1;
  CStoreable* made = CreateObjectForPlayer(m_idStateTarget, m_pPlayer, -1, 0);
  if (CBuilding* b = dynamic_cast<CBuilding*>(made)) {
    b->SetSeenMask(m_nSeenBy);
    const int32_t maxOld = GetMaxHP(), maxNew = b->GetMaxHP();
    if (maxOld > 0 && maxNew > 0) b->m_nHP = static_cast<int32_t>(static_cast<int64_t>(maxNew) * m_nHP / maxOld);
    b->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
    GetBuildingStatistics().nBuilt++;
  }
  if (made) made->Release();
}

CCostProgress* CBuilding::FindCostRecord(int32_t key) {
  if (key < 0) return nullptr;
  if (m_costTask.m_nTask == key) return &m_costTask;
  if (m_costSpecialWeapon.m_nTask == key) return &m_costSpecialWeapon;
  for (CResearchEntry& e : m_arrResearch)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  for (CSecondaryProductionEntry& e : m_arrInProduction)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  for (CPaidPartEntry& e : m_arrUpgradeJobs)
    if (e.m_Cost.m_nTask == key) return &e.m_Cost;
  return nullptr;
}

CResourceMatrix* CBuilding::GetResourceStore(int32_t includeUnready, int32_t capacity[3]) {
  if (GetBuildingKind() == 18 || RecordKind() == 15) return nullptr;
  bool any = false;
  for (int32_t k = 0; k < 3; ++k) {
    capacity[k] = RecordInt(BV_STORE0 + k);
    any = any || capacity[k] > 0;
  }
  if (!any) return nullptr;
  if (!includeUnready && (!(m_nFlags & OBJ_LIVE) || !m_bEnabled || !IsOperational())) return nullptr;
  return &m_resStored;
}
