// The rules by which the unit constructor offers chassis and parts: which
// chassis may be designed, which parts fit which mount slot, how the parts
// spread over the dialog's lists (weapons of up to four slots, their
// upgrades, the slot-4 and slot-5 parts, equipment), how a choice changes
// the design and when a design is complete. Pure logic over parameter
// records and the player's type sets.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"
#include "game/players/object_template.h"

class CGamePlayer;

struct DesignerItem {
  ParamID id = 0;
  int32_t notAvailable = 0;
  int32_t newerVariantBlocked = 0;
  bool operator==(const DesignerItem& o) const { return id == o.id && notAvailable == o.notAvailable; }
};
using DesignerItemList = std::vector<DesignerItem>;

// Part kinds (record value RV_PART_KIND).
enum : int32_t { PART_KIND_WEAPON = 0, PART_KIND_SLOT5 = 1, PART_KIND_SLOT4 = 2, PART_KIND_EQUIPMENT = 3 };

bool ChassisHasSlot(ParamID chassis, int32_t slot);
bool PartFitsSlot(ParamID chassis, ParamID part, int32_t slot);
bool UpgradeFitsWeapon(ParamID chassis, ParamID weapon, ParamID upgrade);
bool TakesUpgrade(ParamID weapon);
// A chassis, and a part for every slot 0..5 the chassis has.
bool IsDesignComplete(const CObjectTemplate& design);

// Designable chassis (value 67 bit 0) the player builds, then those it may
// get later, in ID order and marked not available.
void FillChassisList(const CGamePlayer* player, DesignerItemList* list);
// Parts the player builds, then those it may get later (not available).
void FillCandidateParts(const CGamePlayer* player, DesignerItemList* list);

struct DesignerLists {
  static constexpr int32_t kLists = 4;
  DesignerItemList partLists[kLists];
  int32_t listSlot[kLists] = {-1, -1, -1, -1};
  int32_t listIsUpgrade[kLists] = {};
  int32_t slotToList[4] = {-1, -1, -1, -1};
  DesignerItemList slot4List, slot5List, equipmentPool, equipmentList;
  std::vector<int32_t> equipmentSlots;
  int32_t selectedEquipmentSlot = -1;

  void Clear();
  // Spreads the candidates for the design's chassis over the lists.
  void Build(const CObjectTemplate& design, const DesignerItemList& candidates);
  // Refills the upgrade list after weapon list row (row <= 2).
  void FillUpgradeList(int32_t row, const CObjectTemplate& design, const DesignerItemList& candidates);
  void FillEquipmentList(int32_t index, const CObjectTemplate& design);

  // Choices; false when nothing changed.
  bool ChooseListItem(int32_t row, int32_t index, CObjectTemplate* design, const DesignerItemList& candidates);
  bool ChooseSlotPart(int32_t slot, const DesignerItemList& list, int32_t index, CObjectTemplate* design);
  bool ChooseEquipment(int32_t index, CObjectTemplate* design);
  // Right clicks that remove: the slot's upgrade, the selected slot's equipment.
  bool RemoveUpgrade(int32_t row, int32_t index, CObjectTemplate* design);
  bool RemoveEquipment(int32_t index, CObjectTemplate* design);
};
