// Small queries and single-field changes the owner, the computer player and
// scripts make directly: stored resources, units inside, frames and some
// geometry.
#include <algorithm>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/players/player.h"

namespace building_services {

// Without an owner the weights are equal. That array is static, so the returned pointer stays
// valid after the call.
const int32_t* OwnerWeights(CBuilding* b) {
  static const int32_t even[3] = {100, 100, 100};
  const CPlayer* owner = b->Owner();
  return owner ? owner->m_arrShareWeights : even;
}

// Guards the indexing by kind: the three capacities are read as BV_STORE0 + kind.
bool ValidKind(int32_t kind) { return kind >= 0 && kind < 3; }

}  // namespace building_services

bool CBuilding::CanStoreResources() {
  if (GetBuildingKind() == BUILDING_KIND_FOREIGN) return false;
  return RecordInt(BV_STORE0) > 0 || RecordInt(BV_STORE0 + 1) > 0 || RecordInt(BV_STORE0 + 2) > 0;
}

int32_t CBuilding::GetResourceCapacity(int32_t kind) {
  if (GetBuildingKind() == BUILDING_KIND_FOREIGN || !building_services::ValidKind(kind)) return 0;
  return RecordInt(BV_STORE0 + kind);
}

int32_t CBuilding::GetResource(int32_t kind) {
  if (GetBuildingKind() == BUILDING_KIND_FOREIGN || !building_services::ValidKind(kind)) return 0;
  return ResourceKindTotal(m_resStored, kind);
}

// With add set, the amounts are summed onto the caller's, so one array can collect several
// buildings. A foreign building then changes nothing; without add it writes zeros.
void CBuilding::GetResources(int32_t amounts[3], bool add) {
  const bool foreign = GetBuildingKind() == BUILDING_KIND_FOREIGN;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t v = foreign ? 0 : ResourceKindTotal(m_resStored, k);
    amounts[k] = add ? amounts[k] + v : v;
  }
}

// Works as GetResources does, but keeps the three shares of each kind apart.
void CBuilding::GetResourceMatrix(CResourceMatrix* out, bool add) {
  const bool foreign = GetBuildingKind() == BUILDING_KIND_FOREIGN;
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t s = 0; s < 3; ++s) {
      const int32_t v = foreign ? 0 : m_resStored.m_nAmounts[k][s];
      out->m_nAmounts[k][s] = add ? out->m_nAmounts[k][s] + v : v;
    }
}

// The amount is split by the owner's share weights and is not compared with GetResourceCapacity
// here.
void CBuilding::AddResource(int32_t kind, int32_t amount) {
  if (GetBuildingKind() == BUILDING_KIND_FOREIGN || !building_services::ValidKind(kind)) return;
  DistributeResource(m_resStored, kind, amount, building_services::OwnerWeights(this));
  UpdateResourceAnimation();
}

int32_t CBuilding::TakeResourceShare(int32_t kind, int32_t share, int32_t amount) {
  if (!building_services::ValidKind(kind) || share < 0 || share >= 3) return 0;
  const int32_t taken = TakeFromShare(m_resStored, kind, share, amount);
  UpdateResourceAnimation();
  return taken;
}

void CBuilding::RedistributeResourceKind(int32_t kind) {
  if (kind >= 3) return;
  RedistributeResource(m_resStored, kind, building_services::OwnerWeights(this));
}

// Empties the building from the back. Each pass shortens the list by at least one, even if the
// entry has no unit or no hook is installed, so the loop ends.
void CBuilding::RemoveCrew() {
  const auto destroy = GetBuildingUnitHooks().destroyWithContainer;
  while (!m_arrInside.IsEmpty()) {
    const int32_t last = m_arrInside.GetSize() - 1;
    if (CActive* unit = InsideAt(last); unit && destroy) destroy(unit, nullptr, 2);
    // The hook may have taken the entry off already.
    if (m_arrInside.GetSize() > last) RemoveInsideAt(last);
  }
}

// Held entries count too, as does a finished one until StepResearchCentre takes it off.
bool CBuilding::HasResearch(ResearchID r) const {
  for (int32_t i = 0; i < m_arrResearch.GetSize(); ++i)
    if (m_arrResearch[i].m_Research == r) return true;
  return false;
}

// The range test relies on the order of the BSTATE_FRAME values: states between opening and
// progress count as well.
bool CBuilding::IsFrameBeingBuilt() {
  return GetBuildingKind() == BUILDING_KIND_FRAME && m_idStateTarget && m_nState >= BSTATE_FRAME_OPENING && m_nState <= BSTATE_FRAME_PROGRESS;
}

// A frame answers with the kind of the building it is to become, or with its own if that target
// has no record.
int32_t CBuilding::GetEffectiveKind() {
  if (GetBuildingKind() == BUILDING_KIND_FRAME && m_idStateTarget && GetParamRecord(m_idStateTarget))
    return GetParamInt(m_idStateTarget, BV_KIND);
  return GetBuildingKind();
}

// Lists the cells just outside two opposite sides of the footprint, chosen by the heading.
void CBuilding::GetPassageCells(std::vector<CPosition>* out, bool asCells) {
  out->clear();
  CFootprintRect r;
  RectAt(CellX(), CellY(), m_Dir.heading, &r);
  auto put = [&](int32_t x, int32_t y) {
    // For map points the last cell is 255, whose centre 255 * 256 + 128 = 65408 still fits 16
    // bits; cell 256 would wrap round.
    const int32_t limit = asCells ? 0xFFFF : 0xFF;  // map points stay 16-bit
    if (x < 0 || y < 0 || x > limit || y > limit) return;
    out->push_back(asCells ? CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}
                           : CPosition{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128), 0});
  };
  // A quadrant spans 64 heading steps, so 64 to 127 gives 1 and 192 to 255 gives 3.
  const int32_t quadrant = m_Dir.heading >> 6;
  if (quadrant == 1 || quadrant == 3) {
    // Right and bottom are exclusive, so r.bottom is already the row outside, while the top needs
    // - 1. Columns 4 to 6 with rows 10 to 12 give x 4 and 5 at y 9 and 12.
    for (int32_t x = r.left; x < r.right; ++x) put(x, r.top - 1), put(x, r.bottom);
  } else {
    for (int32_t y = r.top; y < r.bottom; ++y) put(r.left - 1, y), put(r.right, y);
  }
}

// Gives up to two positions per slot mount point, one on each side; slots without a mount point
// are skipped.
void CBuilding::GetSlotSideCells(std::vector<CPosition>* out, bool asCells) {
  out->clear();
  const int32_t quadrant = m_Dir.heading >> 6;
  const bool acrossX = quadrant == 1 || quadrant == 3;
  for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8; ++m) {
    int32_t ox = 0, oy = 0, oz = 0;
    if (!GetMountPointOffset(m, m_Dir.heading, &ox, &oy, &oz)) continue;
    int32_t x = m_Pos.x + ox, y = m_Pos.y + oy, z = m_Pos.z + oz;
    // One cell is 256 map units, so the step to the side is a cell's width in either form.
    const int32_t d = asCells ? 1 : 256;
    if (asCells) x >>= 8, y >>= 8, z = 0;
    for (int32_t sign : {1, -1}) {
      const int32_t px = acrossX ? x + sign * d : x, py = acrossX ? y : y + sign * d;
      if (px < 0 || py < 0 || px > 0xFFFF || py > 0xFFFF) continue;
      out->push_back(CPosition{static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                               static_cast<uint16_t>(std::clamp(z, 0, 0xFFFF))});
    }
  }
}

// Returns 0 towards larger y, 64 towards larger x, 128 and 192 for their opposites. Any difference
// in x decides: from 0,0 to 5,-9 gives 64. Equal points give 0.
uint8_t AxisDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2) return y2 < y1 ? 128 : 0;
  return x2 >= x1 ? 64 : 192;
}
