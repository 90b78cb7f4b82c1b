/*
 * Works out which chassis and parts a unit design can use and applies the player's picks to it.
 * FillChassisList and FillCandidateParts turn the player's type sets into item lists, and
 * DesignerLists::Build spreads the candidates over the lists for the design's chassis. The Choose
 * and Remove methods take positions in those lists and write the design's slots, where element 0
 * holds the part and element 1 its upgrade. They rely on the slot mapping left by Build, so it
 * must run again after the chassis changes.
 */
#include "ingame/research/designer_lists.h"

#include <algorithm>

#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/players/game_player.h"

namespace designer_lists_cpp {

int32_t V(ParamID id, int32_t index) { return GetParamInt(id, index); }

bool IsMountedPart(ParamID id) { return GetParamRecord(id) && IsClassOf(uint32_t(V(id, RV_CLASS_ID)), CLASS_MOUNTED_PART); }

// Appends the items of have, then inserts the later ones in ID order.
void FillList(const std::vector<uint32_t>& have, const std::vector<ParamID>& later, bool (*keep)(ParamID),
              DesignerItemList* list) {
  list->clear();
  for (uint32_t id : have)
    if (keep(id)) list->push_back(DesignerItem{id, 0, 0});
  // std::lower_bound needs the list sorted by ID, so the items from have must already ascend. With
  // 5 and 9 owned, a later 7 lands between them, marked not available by the 1.
  for (ParamID id : later) {
    if (!keep(id)) continue;
    auto at = std::lower_bound(list->begin(), list->end(), id,
                               [](const DesignerItem& a, ParamID b) { return a.id < b; });
    list->insert(at, DesignerItem{id, 1, 0});
  }
}

bool Designable(ParamID id) { return (V(id, RV_UNIT_FLAGS) & UNIT_FLAG_DESIGNABLE) != 0; }
bool AnyPart(ParamID id) { return GetParamRecord(id) != nullptr; }

}  // namespace designer_lists_cpp

using namespace designer_lists_cpp;

bool ChassisHasSlot(ParamID chassis, int32_t slot) {
  // The slot masks sit in consecutive columns, so the range test keeps a wrong slot from reading
  // an unrelated column. A zero mask means the chassis lacks that slot.
  return slot >= 0 && slot < CObjectTemplate::kSlots && V(chassis, RV_ACTIVE_SLOT_MASK0 + slot) != 0;
}

bool PartFitsSlot(ParamID chassis, ParamID part, int32_t slot) {
  // Both mask pairs need just one common bit: a slot mask of 6 takes a part with mask 2 (6 & 2 =
  // 2) but not one with mask 1 (6 & 1 = 0).
  return ChassisHasSlot(chassis, slot) && IsMountedPart(part) &&
         (V(chassis, RV_ACTIVE_PART_KINDS) & V(part, RV_PART_KINDS)) != 0 &&
         (V(chassis, RV_ACTIVE_SLOT_MASK0 + slot) & V(part, RV_PART_SLOT_MASK)) != 0;
}

bool UpgradeFitsWeapon(ParamID chassis, ParamID weapon, ParamID upgrade) {
  return weapon && upgrade && (V(chassis, RV_ACTIVE_PART_KINDS) & V(upgrade, RV_PART_KINDS)) != 0 &&
         (V(weapon, RV_PART_UPGRADE_MASK) & V(upgrade, RV_PART_SLOT_MASK)) != 0;
}

bool TakesUpgrade(ParamID weapon) { return weapon && V(weapon, RV_PART_UPGRADE_MASK) != 0; }

bool IsDesignComplete(const CObjectTemplate& design) {
  if (!design.m_Chassis) return false;
  // Slots from 6 up, which Build treats as equipment slots, may stay empty.
  for (int32_t s = 0; s <= 5; ++s)
    if (ChassisHasSlot(design.m_Chassis, s) && !design.m_Slots[s][0]) return false;
  return true;
}

void FillChassisList(const CGamePlayer* player, DesignerItemList* list) {
  list->clear();
  if (!player) return;
  std::vector<ParamID> later;
  player->ListMissingUnits(later);
  FillList(player->m_UnitTypes.Items(), later, Designable, list);
}

void FillCandidateParts(const CGamePlayer* player, DesignerItemList* list) {
  list->clear();
  if (!player) return;
  std::vector<ParamID> later;
  player->ListMissingUpgrades(later);
  FillList(player->m_PartTypes.Items(), later, AnyPart, list);
}

void DesignerLists::Clear() {
  for (int32_t i = 0; i < kLists; ++i) {
    partLists[i].clear();
    listSlot[i] = -1;
    listIsUpgrade[i] = 0;
  }
  for (int32_t& s : slotToList) s = -1;
  slot4List.clear();
  slot5List.clear();
  equipmentPool.clear();
  equipmentList.clear();
  equipmentSlots.clear();
  selectedEquipmentSlot = -1;
}

void DesignerLists::Build(const CObjectTemplate& design, const DesignerItemList& candidates) {
  Clear();
  const ParamID c = design.m_Chassis;
  if (!c) return;
  for (const DesignerItem& item : candidates) {
    for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s) {
      if (!PartFitsSlot(c, item.id, s)) continue;
      const int32_t kind = V(item.id, RV_PART_KIND);
      // Weapons go on through the slot loop instead of leaving it, so one that fits slots 0 and 2
      // appears in the lists of both.
      if (kind == PART_KIND_WEAPON) {
        if (s > 3) continue;
        // A slot gets its list when the first weapon fitting it turns up, so the list order
        // follows the candidates and not the slot numbers: if the first weapon fits only slot 2,
        // list 0 belongs to slot 2.
        if (slotToList[s] < 0) {
          int32_t free = -1;
          for (int32_t l = 0; l < kLists && free < 0; ++l)
            if (listSlot[l] < 0) free = l;
          if (free < 0) continue;
          slotToList[s] = free;
          listSlot[free] = s;
        }
        partLists[slotToList[s]].push_back(item);
        continue;
      }
      if (kind == PART_KIND_SLOT5) slot5List.push_back(item);
      else if (kind == PART_KIND_SLOT4) slot4List.push_back(item);
      else if (kind == PART_KIND_EQUIPMENT) equipmentPool.push_back(item);
      else continue;
      // One entry is enough for these kinds, however many slots fit; FillEquipmentList later
      // filters the pool by slot.
      break;
    }
  }
  // A weapon list with upgradable weapons takes the next list for its
  // upgrades; the lists after it move one place down (the last one drops).
  for (int32_t j = 0; j < kLists - 1; ++j) {
    if (listSlot[j] < 0 || listIsUpgrade[j]) continue;
    bool upgradable = false;
    for (const DesignerItem& item : partLists[j]) upgradable = upgradable || TakesUpgrade(item.id);
    if (!upgradable) continue;
    // The slot whose list drops off the end loses its mapping before the shift, otherwise it would
    // point at another slot's list.
    for (int32_t s = 0; s < 4; ++s)
      if (slotToList[s] == kLists - 1) slotToList[s] = -1;
    // Runs from the end down so that a list is copied before it is overwritten and a slot's
    // mapping moves just once. Two upgradable weapon lists at 0 and 1 end as weapons 0, upgrades
    // 1, weapons 2, upgrades 3.
    for (int32_t k = kLists - 2; k >= j + 1; --k) {
      partLists[k + 1] = partLists[k];
      listSlot[k + 1] = listSlot[k];
      listIsUpgrade[k + 1] = listIsUpgrade[k];
      for (int32_t s = 0; s < 4; ++s)
        if (slotToList[s] == k && !listIsUpgrade[k]) slotToList[s] = k + 1;
    }
    partLists[j + 1].clear();
    listSlot[j + 1] = listSlot[j];
    listIsUpgrade[j + 1] = 1;
    if (TakesUpgrade(design.m_Slots[listSlot[j]][0])) FillUpgradeList(j, design, candidates);
    ++j;
  }
  for (int32_t s = 6; s < CObjectTemplate::kSlots; ++s)
    if (ChassisHasSlot(c, s)) equipmentSlots.push_back(s);
  if (!equipmentSlots.empty()) FillEquipmentList(0, design);
  else equipmentList.clear();
}

void DesignerLists::FillUpgradeList(int32_t row, const CObjectTemplate& design, const DesignerItemList& candidates) {
  // List row + 1 must hold the upgrades of the same slot, as Build lays them out; row stops at 2
  // because list 3 has no successor.
  if (row < 0 || row > 2 || !listIsUpgrade[row + 1] || listSlot[row + 1] != listSlot[row]) return;
  DesignerItemList& list = partLists[row + 1];
  list.clear();
  const int32_t slot = listSlot[row];
  const ParamID weapon = slot >= 0 ? design.m_Slots[slot][0] : 0;
  // Upgrades carry the weapon part kind themselves and are picked out by the mounted weapon's
  // upgrade mask. Without a mounted weapon the list stays empty.
  for (const DesignerItem& item : candidates)
    if (V(item.id, RV_PART_KIND) == PART_KIND_WEAPON && UpgradeFitsWeapon(design.m_Chassis, weapon, item.id))
      list.push_back(item);
}

void DesignerLists::FillEquipmentList(int32_t index, const CObjectTemplate& design) {
  if (index < 0 || index >= int32_t(equipmentSlots.size())) return;
  // This is a position in equipmentSlots, not a mount slot number: with equipment slots 6 and 8,
  // index 1 means slot 8.
  selectedEquipmentSlot = index;
  equipmentList.clear();
  for (const DesignerItem& item : equipmentPool)
    if (PartFitsSlot(design.m_Chassis, item.id, equipmentSlots[size_t(index)])) equipmentList.push_back(item);
}

bool DesignerLists::ChooseListItem(int32_t row, int32_t index, CObjectTemplate* design,
                                   const DesignerItemList& candidates) {
  if (row < 0 || row >= kLists || index < 0 || index >= int32_t(partLists[row].size())) return false;
  const DesignerItem& item = partLists[row][size_t(index)];
  if (item.notAvailable) return false;
  const int32_t slot = listSlot[row];
  if (slot < 0) return false;
  if (!listIsUpgrade[row]) {
    design->m_Slots[slot][0] = item.id;
    const bool hasUpgradeList = row < kLists - 1 && listIsUpgrade[row + 1] && listSlot[row + 1] == slot;
    if (TakesUpgrade(item.id)) {
      // A mounted upgrade survives the weapon change if the new weapon takes it too.
      if (!UpgradeFitsWeapon(design->m_Chassis, item.id, design->m_Slots[slot][1])) design->m_Slots[slot][1] = 0;
      if (hasUpgradeList) FillUpgradeList(row, *design, candidates);
    } else {
      design->m_Slots[slot][1] = 0;
      if (hasUpgradeList) partLists[row + 1].clear();
    }
    return true;
  }
  if (row > 0 && listSlot[row - 1] == slot && !listIsUpgrade[row - 1]) {
    design->m_Slots[slot][1] = item.id;
    return true;
  }
  return false;
}

bool DesignerLists::ChooseSlotPart(int32_t slot, const DesignerItemList& list, int32_t index,
                                   CObjectTemplate* design) {
  if (index < 0 || index >= int32_t(list.size()) || list[size_t(index)].notAvailable) return false;
  design->m_Slots[slot][0] = list[size_t(index)].id;
  design->m_Slots[slot][1] = 0;
  return true;
}

bool DesignerLists::ChooseEquipment(int32_t index, CObjectTemplate* design) {
  if (selectedEquipmentSlot < 0 || selectedEquipmentSlot >= int32_t(equipmentSlots.size())) return false;
  if (index < 0 || index >= int32_t(equipmentList.size()) || equipmentList[size_t(index)].notAvailable) return false;
  const int32_t slot = equipmentSlots[size_t(selectedEquipmentSlot)];
  design->m_Slots[slot][0] = equipmentList[size_t(index)].id;
  design->m_Slots[slot][1] = 0;
  // The next equipment slot is selected when it is still empty.
  const int32_t next = selectedEquipmentSlot + 1;
  // The design is written before this call because the refill replaces equipmentList, which index
  // refers to. If the next slot is occupied, the selection stays where it is.
  if (next < int32_t(equipmentSlots.size()) && !design->m_Slots[equipmentSlots[size_t(next)]][0])
    FillEquipmentList(next, *design);
  return true;
}

bool DesignerLists::RemoveUpgrade(int32_t row, int32_t index, CObjectTemplate* design) {
  if (row <= 0 || row >= kLists || !listIsUpgrade[row] || index < 0 || index >= int32_t(partLists[row].size()))
    return false;
  const int32_t slot = listSlot[row];
  // The entry must be the upgrade mounted now; another one changes nothing. RemoveEquipment
  // applies the same test to the selected slot's part.
  if (slot < 0 || listSlot[row - 1] != slot || design->m_Slots[slot][1] != partLists[row][size_t(index)].id)
    return false;
  design->m_Slots[slot][1] = 0;
  return true;
}

bool DesignerLists::RemoveEquipment(int32_t index, CObjectTemplate* design) {
  if (selectedEquipmentSlot < 0 || selectedEquipmentSlot >= int32_t(equipmentSlots.size())) return false;
  if (index < 0 || index >= int32_t(equipmentList.size())) return false;
  const int32_t slot = equipmentSlots[size_t(selectedEquipmentSlot)];
  if (design->m_Slots[slot][0] != equipmentList[size_t(index)].id) return false;
  design->m_Slots[slot][0] = design->m_Slots[slot][1] = 0;
  return true;
}
