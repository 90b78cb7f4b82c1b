// The building upgrade dialog: the local player's buildings that can take
// another part in some slot, the design of the current one (its chassis and
// part pairs), the parts that fit each slot, the price of the changes over
// the selected buildings, and Upgrade, which orders every selected building
// to change the slots where it differs from the design (order 425 per slot,
// through the game control's order entry).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/players/object_template.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/windows/ingame_dialog.h"

class CBuilding;
class CTextLabel;

constexpr int32_t kUpgradeDialogTemplate = 15575;
constexpr int32_t DIALOG_KIND_BUILDING_UPGRADE = 302;

enum : int32_t {
  UD_PREVIEW = 1020,
  UD_UPGRADE = 1033,
  UD_CLOSE = 1417,
  UD_BUILDINGS_NEXT = 2232,
  UD_BUILDINGS_PREV = 2233,
  UD_PARTS_NEXT = 2224,
  UD_PARTS_PREV = 2225,
  UD_SLOTS_NEXT = 2234,
  UD_SLOTS_PREV = 2235,
  UD_BUILDING_FIRST = 2250,
  UD_LABEL_FIRST = 2300,
  UD_SLOT_FIRST = 2400,
  UD_PART_FIRST = 2500,
  UD_PRICE = 2623,
};
constexpr int32_t kUpgradeBuildingButtons = 12, kUpgradePartButtons = 8, kUpgradeSlotButtons = 3;

// Whether a building can take another part: some usable slot fits more than
// one offered part type of the owned list, or its one fitting type differs
// from what the slot holds.
bool IsUpgradableBuilding(const CBuilding* building, const std::vector<ParamID>& owned);
// Adds the price of the changes from a mounted design to the dialog's
// design (per slot: the part when it differs, the upgrade when it differs).
void AddUpgradePrice(const CObjectTemplate& mounted, const CObjectTemplate& design, int32_t totals[3]);
// The price label: 3 - n empty lines, the total label and one line per
// non-zero resource (n of them); empty when every total is 0.
CWString FormatUpgradePrice(const int32_t totals[3]);
// Order 425 for every slot where the design differs from the building's
// mounted parts; the number of orders.
int32_t IssueUpgradeOrders(CBuilding* building, const CObjectTemplate& design);

class CUpgradeDialog : public CIngameDialog, public CGameEventListener {
 public:
  CUpgradeDialog();
  ~CUpgradeDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_BUILDING_UPGRADE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  struct Entry {
    UiRef<CBuilding> building;
    int32_t selected = 0;
    int32_t upgrading = 0;
  };
  const std::vector<Entry>& Buildings() const { return m_list; }
  int32_t Current() const { return m_current; }
  const CObjectTemplate& Design() const { return m_design; }
  const std::vector<int32_t>& SlotEntries() const { return m_slotEntries; }
  const std::vector<ParamID>& Offered() const { return m_offered; }
  int32_t BuildingStart() const { return m_buildingStart; }
  // The tooltip of part button k (null: none).
  const CWString* PartTooltip(int32_t k) const { return m_tooltips.Text(UD_PART_FIRST + k); }

  // ctrl: add to the selection when the design can be shared.
  void SelectBuilding(int32_t index, bool ctrl);
  void SelectSimilarBuildings(int32_t index);
  void SelectSlot(int32_t entry);
  void SelectPart(int32_t index);
  void IssueUpgrades();

 private:
  void OnOpen();
  void OnClosed();
  void FillBuildingList();
  bool InsertBuilding(CBuilding* b);
  bool Upgradable(const CBuilding* b);
  bool CanShareDesign(int32_t a, int32_t b) const;
  void ShowBuildings();
  void ShowBuilding(bool keep);
  void ResetDesign();
  void FillCandidates();
  void ShowParts();
  void CheckPartButtons();
  void ShowSlots();
  void CheckSlotButtons();
  void ShowDesignPreview();
  void UpdatePrice();
  void UpdateUpgradingStates();
  void OnBuildingAdded(CBuilding* b);
  void OnBuildingRemoved(CBuilding* b);
  std::vector<ParamID> OwnedParts() const;

  CDialogPause m_pause;
  std::vector<Entry> m_list;
  int32_t m_current = -1;
  CObjectTemplate m_design;
  std::vector<ParamID> m_candidates, m_offered;
  int32_t m_slotMask = 0;
  std::vector<int32_t> m_slotEntries;  // slot index, or -1 for the preceding slot's upgrade
  int32_t m_selectedSlot = -1;
  int32_t m_buildingStart = 0, m_partStart = 0, m_slotStart = 0;
  int32_t m_lastTick = -1;
  std::map<ParamID, bool> m_upgradableCache;
  CControlTooltips m_tooltips;
};

// Opens the dialog (modal); null when it could not be opened.
CUpgradeDialog* OpenUpgradeDialog();
