// Reserved building slots: buildings ordered at a place and paid before
// they are created. A slot asks for payment every tick; once paid it turns
// into its building in the next step, or refunds what it collected when
// the place is no longer free.
#include "game/objects/building_flags.h"
#include "game/objects/cost_progress.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_slots {

void MarkCell(CPlayer* player, int32_t cx, int32_t cy) {
  if (const auto mark = GetPlayerServices().markBuildingsAtCell) mark(player, cx, cy);
}

void DropSlot(std::vector<PlannedPlace>& slots, size_t i) {
  if (slots[i].pPlaceholder) slots[i].pPlaceholder->Release();
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace player_slots


int32_t CPlayer::AddPaidBuildingSite(ParamID type, int32_t cx, int32_t cy, uint8_t direction, CActive* placeholder,
                                     int32_t height) {
  PlannedPlace place;
  const CPlayerServices& s = GetPlayerServices();
  if (s.initConstructionRecord) s.initConstructionRecord(type, this, &place.cost);
  if (m_bInstantPayment && !PayCostAtOnce(&place.cost)) return 0;
  place.nType = type;
  place.x = cx;
  place.y = cy;
  place.nDirection = direction;
  place.nHeight = height;
  place.pPlaceholder = placeholder;
  if (placeholder) placeholder->AddRef();
  m_arrReservedSlots.push_back(place);
  player_slots::MarkCell(this, cx, cy);
  ++GetPlayerSupplyStatistics().nSlotsReserved;
  if (m_pAI && placeholder) m_pAI->OnBuildingAdded(placeholder);
  PostPlayerEvent(this, PLAYER_EVENT_SLOT_ADDED, 0, 0);
  return 1;
}

ParamID CPlayer::RemoveReservedSlotForOrder(ParamID type) {
  if (!(GetParamInt(type, BV_ABILITY) & ABILITY_SITE_PAID)) return 0;
  const CPlayerServices& s = GetPlayerServices();
  for (size_t i = m_arrReservedSlots.size(); i-- > 0;) {
    PlannedPlace& place = m_arrReservedSlots[i];
    if (place.nType != type) continue;
    player_slots::MarkCell(this, place.x, place.y);
    StoreResources(place.cost.m_nPaid);
    if (m_pAI && place.pPlaceholder) m_pAI->OnBuildingRemoved(place.pPlaceholder);
    player_slots::DropSlot(m_arrReservedSlots, i);
    // Slots planned on top of the one that went settle on what is left.
    if (s.updateReservedSlots) s.updateReservedSlots(this);
    PostPlayerEvent(this, PLAYER_EVENT_SLOTS_CHANGED, 0, 0);
    return type;
  }
  return 0;
}

bool CPlayer::IsSlotCellTaken(size_t index) const {
  const PlannedPlace& slot = m_arrReservedSlots[index];
  for (size_t i = 0; i < index; ++i)
    if (m_arrReservedSlots[i].x == slot.x && m_arrReservedSlots[i].y == slot.y) return true;
  const CPlayerServices& s = GetPlayerServices();
  if (!s.siteTargetsCell) return false;
  for (CActive* site : m_arrBuildingSites)
    if (s.siteTargetsCell(site, slot.x, slot.y)) return true;
  return false;
}

void CPlayer::ProcessReservedSlots() {
  const CPlayerServices& s = GetPlayerServices();
  for (size_t i = 0; i < m_arrReservedSlots.size();) {
    PlannedPlace& slot = m_arrReservedSlots[i];
    if (slot.cost.m_nDone) {
      if (IsSlotCellTaken(i)) {
        ++i;
        continue;
      }
      // Out of the list before the building is made: a building's arrival
      // may look at the slots.
      PlannedPlace paid = slot;
      m_arrReservedSlots.erase(m_arrReservedSlots.begin() + static_cast<std::ptrdiff_t>(i));
      if (m_pAI && paid.pPlaceholder) m_pAI->OnBuildingRemoved(paid.pPlaceholder);
      int32_t height = paid.nHeight;
      const bool free = paid.pPlaceholder && s.testSlotPlace &&
                        s.testSlotPlace(paid.pPlaceholder, paid.x, paid.y, paid.nDirection, &height);
      if (free && s.createBuildingAt && s.createBuildingAt(this, paid.nType, paid.x, paid.y, paid.nDirection, height)) {
        ++GetPlayerSupplyStatistics().nSlotsBuilt;
      } else {
        for (int32_t k = 0; k < 3; ++k) StoreResource(nullptr, k, paid.cost.m_nPaid[k], 0);
        ++GetPlayerSupplyStatistics().nSlotsRefunded;
      }
      player_slots::MarkCell(this, paid.x, paid.y);
      PostPlayerEvent(this, PLAYER_EVENT_SLOTS_CHANGED, 0, 0);
      if (paid.pPlaceholder) paid.pPlaceholder->Release();
      continue;
    }
    // A slot that must stand on a platform goes when its platform went.
    if ((GetParamInt(slot.nType, BV_ABILITY) & ABILITY_STACK_MODULE) && s.slotHasPlatform &&
        !s.slotHasPlatform(this, static_cast<int32_t>(i))) {
      StoreResources(slot.cost.m_nPaid);
      if (m_pAI && slot.pPlaceholder) m_pAI->OnBuildingRemoved(slot.pPlaceholder);
      player_slots::DropSlot(m_arrReservedSlots, i);
      PostPlayerEvent(this, PLAYER_EVENT_SLOTS_CHANGED, 0, 0);
      continue;
    }
    RequestPayment(nullptr, &slot.cost);
    ++i;
  }
}
