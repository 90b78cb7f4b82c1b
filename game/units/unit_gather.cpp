// Units that fill their own small resource store while they stand idle:
// from a deposit near them or from the water they stand by.
#include <algorithm>

#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace unit_gather {

// Ticks an idle unit waits after it last acted before it gathers again.
constexpr int32_t kAfterAction = 30;
// A unit this far (game distance) from its last search point searches again.
constexpr int32_t kSearchAgain = 255;

// Both flags are required, so a deposit taken off the grid is refused even while a reference keeps
// the object in memory.
CPassiveResource* AsLiveDeposit(CStoreable* o) {
  if (!o || !(o->m_nFlags & OBJ_ON_GRID) || !(o->m_nFlags & OBJ_SELECTED)) return nullptr;
  return IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE) ? dynamic_cast<CPassiveResource*>(o) : nullptr;
}

}  // namespace unit_gather

// Meant to be called once per tick, since the countdown drops by one per call. Returns 1 while a
// known source is being worked, including the waiting ticks, and 0 when the store is full, the
// unit is busy or there is nothing to gather.
int32_t CUnit::GatherResources() {
  const int32_t capacity = RecordInt(RV_UNIT_CARRY_CAPACITY);
  if (capacity <= 0 || m_nCarriedResources >= capacity) return 0;
  if (m_nUnitState != STATE_IDLE) {
    m_nFlags |= UNIT_ACTED;
    m_nResourceCountdown = unit_gather::kAfterAction;
    return 0;
  }
  const bool known = m_pResourceSource || m_ResourcePoint.x != 0;
  // The test uses the value before the decrement: a countdown of 30 waits 29 calls and goes on at
  // the 30th.
  if (m_nResourceCountdown-- >= 2) return known && !(m_nFlags & UNIT_ACTED) ? 1 : 0;
  m_nResourceCountdown = RecordInt(RV_UNIT_GATHER_TICKS);
  const int32_t kind = RecordInt(RV_UNIT_RESOURCE_KIND);
  if (kind < 0 || kind > 2) return 0;
  // A search runs only after the unit has acted, so one that finds nothing is not repeated at each
  // interval.
  if (m_nFlags & UNIT_ACTED) {
    m_nFlags &= ~UNIT_ACTED;
    if (!known || GameDistance(m_Pos.x - m_LastSearchPoint.x, m_Pos.y - m_LastSearchPoint.y) > unit_gather::kSearchAgain) {
      m_LastSearchPoint = m_Pos;
      if (m_pResourceSource) m_pResourceSource->Release();
      m_pResourceSource = nullptr;
      m_ResourcePoint = CPosition();
      const uint32_t mask = 1u << kind;
      m_pResourceSource = FindResourceObject(m_pWorld, m_Pos, RecordInt(RV_UNIT_RESOURCE_RANGE), GetOwnerVisionMask(), mask, kind, nullptr, 0);
      if (m_pResourceSource) {
        m_pResourceSource->AddRef();
      } else {
        int32_t cx = 0, cy = 0;
        if (m_pWorld && FindNearestResourceCell(m_pWorld, m_Pos, RecordInt(RV_UNIT_RESOURCE_RANGE), mask, kind, 0, &cx, &cy, nullptr, 0)) {
          // The centre of the cell: cell 3 gives 896. A centre is never below 128, which leaves x
          // = 0 free to mean that no point is known.
          m_ResourcePoint.x = static_cast<uint16_t>(cx * 256 + 128);
          m_ResourcePoint.y = static_cast<uint16_t>(cy * 256 + 128);
        }
      }
    }
  }
  int32_t gained = 0;
  if (m_pResourceSource) {
    CPassiveResource* d = unit_gather::AsLiveDeposit(m_pResourceSource);
    if (!d) {
      m_pResourceSource->Release();
      m_pResourceSource = nullptr;
      // Marking the unit as having acted makes the next round search for a new source.
      m_nFlags |= UNIT_ACTED;
      return 0;
    }
    gained = d->TakeResource(RecordInt(RV_UNIT_RESOURCE_STEP));
  } else if (m_ResourcePoint.x != 0) {
    CWorld* w = m_pWorld ? dynamic_cast<CWorld*>(m_pWorld) : nullptr;
    const int32_t cx = m_ResourcePoint.x >> 8, cy = m_ResourcePoint.y >> 8;
    if (!w || w->m_arrWaterSurfaces.empty() || !w->m_arrWater.Contains(cx, cy)) return 0;
    const uint16_t index = w->m_arrWater.At(cx, cy);
    if (index >= w->m_arrWaterSurfaces.size()) return 0;
    // The product is formed in 64 bits, then rounded to whole units with an exact half going down:
    // 250 gives 2 and 251 gives 3.
    const int64_t e = int64_t(w->m_arrWaterSurfaces[index].nTail1) * RecordInt(RV_UNIT_WATER_PERCENT);
    gained = static_cast<int32_t>(e / 100 + (e % 100 > 50 ? 1 : 0));
  } else {
    return 0;
  }
  gained = std::max(gained, 0);
  m_nCarriedResources = static_cast<int32_t>(std::min<int64_t>(int64_t(m_nCarriedResources) + gained, INT32_MAX));
  // The statistics receive the whole yield, before the store is cut to capacity: 95 plus 10 with a
  // capacity of 100 stores 100 and reports 10.
  if (auto* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->AddHarvestStatistics(kind, gained);
  if (m_nCarriedResources >= capacity) {
    m_nCarriedResources = capacity;
    m_nFlags |= UNIT_DISPLAY_CHANGED;
  }
  return 1;
}

// Fills the store at once without touching a source; a negative capacity counts as 0.
void CUnit::FillResources() {
  m_nCarriedResources = std::max(RecordInt(RV_UNIT_CARRY_CAPACITY), 0);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
}
