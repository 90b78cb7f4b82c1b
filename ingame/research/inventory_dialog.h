// The inventory dialog of one hero: its model and name, four equipment
// slots, a grid of the carried items grouped by type (three rows of four,
// scrolled by rows), the used and total size. Use, drop and the automatic
// use of regeneration artefacts are orders to the hero (33..39); the dialog
// follows the hero once per game tick.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/objects/param_database.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/windows/ingame_dialog.h"

class CHero;

constexpr int32_t kInventoryTemplate = 15589;
enum : int32_t {
  DIALOG_KIND_INVENTORY = 116,
  INV_HERO = 1020,
  INV_SLOT_FIRST = 2160,
  INV_CELL_FIRST = 2180,
  INV_CELL_COUNT = 12,
  INV_UNUSABLE_MODEL = 2192,
  INV_COUNT_MODEL = 2300,
  INV_SCROLL = 2630,
  INV_NAME = 1234,
  INV_SIZE = 1043,
  INV_CLOSE = 1417,
  INV_DROP = 1418,
  INV_USE = 1419,
};

struct InventoryGroup {
  ParamID type = 0;
  int32_t count = 0;
  int32_t usable = 0;
  bool operator==(const InventoryGroup&) const = default;
};
// The carried items grouped by type, sorted by type (unsigned); usable(type)
// tells whether the hero can use the type.
template <class Usable>
std::vector<InventoryGroup> GroupInventory(const std::vector<ParamID>& items, Usable usable);
// The grid's scroll range: -1 (no bar) below 13 groups, else (groups - 9) / 4.
int32_t InventoryScrollMax(int32_t groups);
// The first shown group for a wish: a whole row within the range.
int32_t InventoryFirstShown(int32_t wish, int32_t groups);
// The equipment slots' mount indexes: the first four mount points the
// hero's record enables (values 25..34), -1 for the rest.
std::vector<int32_t> EquipmentMountIndexes(const int32_t mountValues[10]);

class CInventoryDialog : public CIngameDialog {
 public:
  ~CInventoryDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_INVENTORY; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;

  void Fill();
  // Follows the hero once per game tick (the window's own Refresh builds
  // its layers and must stay the base's).
  void FollowHero();
  void ShowCells(int32_t first);
  void SelectGroup(int32_t group);
  void SelectSlot(int32_t slot);
  void Use();
  void Drop();
  void ToggleAutoMode(int32_t group);

  const std::vector<InventoryGroup>& GetGroups() const { return m_groups; }
  int32_t GetFirstShown() const { return m_first; }
  int32_t GetSelectedGroup() const { return m_selectedGroup; }
  int32_t GetSelectedSlot() const { return m_selectedSlot; }
  const std::pair<ParamID, int32_t>& GetSlot(int32_t i) const { return m_slots[size_t(i)]; }
  CWString ItemTooltip(int32_t group) const;

 private:
  void BuildGroups();
  void BuildEquipmentSlots();
  void ShowEquipmentSlots();
  void UpdateMarks();
  void ShowSizes();
  void ShowHeroModel();
  RECT GridArea();
  void IssueToHero(int32_t type, ParamID id, int32_t param);
  std::vector<std::pair<ParamID, int32_t>> MountedParts() const;
  CWString HeroDescription() const;

  int32_t m_lastTick = -1;
  std::vector<ParamID> m_inventory;
  int32_t m_autoFlags = 0;
  int32_t m_dropAllowed = 0;
  std::vector<InventoryGroup> m_groups;
  std::vector<std::pair<ParamID, int32_t>> m_mounted;
  std::pair<ParamID, int32_t> m_slots[4];
  int32_t m_used = -1, m_total = -1;
  CDialogPause m_pause;
  int32_t m_first = 0;
  CControlTooltips m_tooltips;
  CWString m_heroText;
  int32_t m_selectedGroup = -1, m_selectedSlot = -1;
  RowDragState m_drag;
  const CFrameStyle* m_usableStyle = nullptr;
  const CFrameStyle* m_unusableStyle = nullptr;
  const CFrameStyle* m_countStyle = nullptr;
};

// Opens the dialog for the hero (one at a time; the hero is held while it
// is open). Null when the template is missing or there is no hero.
CInventoryDialog* OpenInventoryDialog(CHero* hero);
CHero* GetInventoryHero();

template <class Usable>
std::vector<InventoryGroup> GroupInventory(const std::vector<ParamID>& items, Usable usable) {
  std::vector<InventoryGroup> groups;
  for (ParamID id : items) {
    auto it = groups.begin();
    while (it != groups.end() && it->type < id) ++it;
    if (it == groups.end() || it->type != id) it = groups.insert(it, InventoryGroup{id, 0, usable(id) ? 1 : 0});
    ++it->count;
  }
  return groups;
}
