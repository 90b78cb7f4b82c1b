// The build panel and the lists that open above it: the grid base shared by
// all of them, the panel of the player's production sources, the buildings
// list (placement), the units list (production orders), the production
// queue, the package editor, the special weapon lists and the build group
// pop-up. See docs/build-panels.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_dialog.h"
#include "ui/icon_item.h"
#include "ui/text_element.h"

class CActive;
class CBuilding;
class CCommand;
class CPlayer;
class CStoreable;

// Window kinds and templates of this family.
enum : int32_t {
  BUILD_KIND_PANEL = 200,
  BUILD_KIND_BUILDINGS = 201,
  BUILD_KIND_UNITS = 202,
  BUILD_KIND_QUEUE = 203,
  BUILD_KIND_PACKAGES = 204,
  BUILD_KIND_WEAPONS = 205,
  BUILD_KIND_WEAPON_QUEUE = 206,
  BUILD_KIND_GROUP_DIALOG = 207,
  BUILD_TEMPLATE_PANEL = 15595,
  BUILD_TEMPLATE_LIST = 15596,
  BUILD_TEMPLATE_QUEUE = 15597,
  BUILD_TEMPLATE_PACKAGES = 15598,
  BUILD_TEMPLATE_GROUP = 15615,
  BUILD_CELL_FIRST = 2250,
  BUILD_GROUP_SEND_ON = 2260,   // the group dialog's flag buttons
  BUILD_GROUP_SEND_OFF = 2261,
  BUILD_LABEL1 = 2300,
  BUILD_LABEL2 = 2400,
  BUILD_LABEL3 = 2500,
  BUILD_SHORTCUT_LABEL = 2100,
  BUILD_PROGRESS = 2350,
  BUILD_INFO_LINE = 2631,
  BUILD_SCROLL_BACK = 2231,
  BUILD_SCROLL_FORWARD = 2230,
  BUILD_HIDE_BUTTON = 1417,
  BUILD_PACKAGE_NAME = 1234,
  BUILD_PACKAGE_OK = 1060,
  BUILD_PACKAGE_CANCEL = 1061,
};

// Build-list types: the kind of a build-panel item and the list
// `ShowBuildList` opens for it.
enum : int32_t {
  BUILD_LIST_NONE = 0,
  BUILD_LIST_ORBITAL = 1,    // buildings delivered from orbit, in a queue
  BUILD_LIST_UPGRADES = 2,   // building upgrades
  BUILD_LIST_ROBOT = 3,      // buildings a build robot places
  BUILD_LIST_BUILDINGS = 4,  // buildings a building produces
  BUILD_LIST_UNITS = 5,      // units a production building produces (and its queue)
  BUILD_LIST_WEAPONS = 6,    // special weapons a launcher builds (and its store)
};

// A units-list item's type; the list sorts its items by it.
enum : int32_t {
  UNITS_ITEM_BUILDING = 1,  // a building type (a producer of non-units)
  UNITS_ITEM_PACKAGE = 2,   // a build package
  UNITS_ITEM_DESIGN = 3,    // one of the player's designs
  UNITS_ITEM_UNIT = 4,      // a ready-made vehicle or plane type
  UNITS_ITEM_INFANTRY = 5,  // an infantry type
};

// Longest package name kept (characters).
constexpr int32_t kMaxPackageNameLength = 255;

// 1 when each of the three amounts covers the matching cost.
int32_t ResourcesCoverCost(const int32_t amounts[3], const int32_t costs[3]);
// The fold of the lists' state hashes: h = first; h = h ^ (h >> 25) ^ x ^ (h << 7).
uint32_t FoldStateHash(const std::vector<int32_t>& values);
// The modifier keys held now (GC_MOD_* bits of the game control).
int32_t BuildPanelModifiers();
// A digit key or a letter of the configured layout ("BuildShortcutsType").
int32_t IsBuildKey(int32_t key);

// --- the grid base ---
class CBuildListPanel : public CIngameDialog, public CGameEventListener {
 public:
  CBuildListPanel() = default;
  ~CBuildListPanel() override;

  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;

  virtual void UpdatePosition();
  using CIngameDialog::Refresh;
  virtual void Refresh(int32_t keysChanged, int32_t tooltipsSwitched);
  virtual int32_t ShowsEmptyCells() { return 1; }
  virtual int32_t ShowsScrollButtonsAlways() { return 1; }
  virtual void OnOpen() { BuildControls(); }
  virtual void BuildItems() {}
  void ScrollBack();
  void ScrollForward();
  virtual int32_t GetItemCount() { return 0; }
  virtual int32_t GetItemIcon(int32_t, CIconItemArray& icon) {
    icon.RemoveAll();
    return 0;
  }
  virtual int32_t IsItemChecked(int32_t) { return 0; }
  virtual int32_t IsItemGreyed(int32_t) { return 0; }
  virtual int32_t IsItemEnabled(int32_t) { return 1; }
  virtual void GetItemTexts(int32_t, CWString* tooltip, CWString* description) {
    *tooltip = CWString();
    *description = CWString();
  }
  virtual CWString GetItemLabel1(int32_t) { return CWString(); }
  virtual CWString GetItemLabel2(int32_t) { return CWString(); }
  virtual CWString GetItemLabel3(int32_t) { return CWString(); }
  CWString GetItemShortcutText(int32_t item);
  virtual void GetItemProgress(int32_t, int32_t* position, int32_t* maximum) { *position = *maximum = -1; }
  virtual int32_t HasTooltips() { return 1; }
  // -1 none, 0 digits, positive letters.
  virtual int32_t GetShortcutSet() { return -1; }
  virtual void OnItemClick(int32_t) {}
  virtual void OnItemDoubleClick(int32_t) {}
  virtual void OnItemRightClick(int32_t) {}
  // Brings the items' state that follows the game (affordable, an idle
  // launcher) up to the current tick; the timer calls it each frame, and a
  // click that may come between two frames calls it before the item is judged.
  virtual void CatchUpWithTick() {}

  void RefreshCells(int32_t first);
  void ScrollTo(int32_t index);
  // Rebuilds the items and shows them keeping the scroll (last-row rule).
  void RefreshKeepingScroll(int32_t rebuild = 1);
  void RefreshShortcutTexts();
  int32_t HandleShortcutKey(int32_t key);
  int32_t GetShortcutKey(int32_t item);
  void UpdateTooltipTexts();
  void SetItemLabel(int32_t base, int32_t item, const CWString& text);
  void CheckItem(int32_t item, int32_t checked, int32_t uncheckOthers);
  void EnableItem(int32_t item, int32_t enabled);
  void SetItemProgress(int32_t item, int32_t position, int32_t maximum);
  void AnchorBottomRight();
  void PlaceAbovePanel(CInterfaceWindow* panel);
  // The item index of the cell at a screen point that shows an item; -1 none.
  int32_t ItemAtPoint(int32_t x, int32_t y);

  int32_t GetFirstVisible() const { return m_first; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }
  const RECT& GetCreationRect() const { return m_creation; }

 protected:
  void BuildControls();
  void DestroyTooltips();
  int32_t CellCount() const { return m_columns * m_rows; }
  // The control base + cell of the cell showing the item; null when no
  // cell shows it.
  CInterfaceControl* ItemControl(int32_t base, int32_t item);
  // Whether the game's tick moved on since the last call that answered
  // true (the first call does); the per-tick work of a panel runs then.
  bool TickMoved();

  int32_t m_first = 0;
  int32_t m_lastTick = -1;
  // The icon-animation record of the last GetItemIcon's picture (none: the
  // default view).
  const CParamRecord* m_iconView = nullptr;
  std::vector<UiRef<CTextLabel>> m_tooltips;
  int32_t m_dragArmed = 0, m_dragging = 0, m_dragOffset = 0, m_anchorX = 0, m_anchorY = 0;
  int32_t m_columns = 1, m_rows = 0;
  RECT m_creation{0, 0, 0, 0};
  // Per-cell label templates: offset to the cell, style and text style.
  struct LabelTemplate {
    int32_t exists = 0;
    RECT offset{0, 0, 0, 0};
    uint32_t style = 0;
    const CFrameStyle* frameStyle = nullptr;
  };
  LabelTemplate m_labels[5];  // 2300, 2400, 2500, 2100, 2350
};

// Opens a list window from its template, ordered after another window; the
// window manager keeps it. Null when the template is missing.
CBuildListPanel* OpenListWindow(CBuildListPanel* window, int32_t templateId, CInterfaceWindow* after);

// --- the build panel ---
struct CBuildPanelItem {
  int32_t kind = 0;
  ParamID typeId = 0;
  std::vector<CActive*> objects;  // counted
  int32_t current = 0;
  int32_t enabled = 0;
};

class CBuildPanel : public CBuildListPanel {
 public:
  ~CBuildPanel() override;
  int32_t GetWindowKind() override { return BUILD_KIND_PANEL; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // The lists the panel opened show and hide with it.
  int32_t Show(int32_t show) override;
  void OnOpen() override;
  void BuildItems() override;
  int32_t GetItemCount() override;
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemChecked(int32_t item) override { return item == m_selected; }
  int32_t IsItemGreyed(int32_t item) override;
  int32_t IsItemEnabled(int32_t item) override;
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  CWString GetItemLabel1(int32_t item) override;
  int32_t GetShortcutSet() override { return 0; }
  void OnItemClick(int32_t item) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;
  void OnSelectionChanged(int32_t flag) override;

  virtual int32_t GetBuildListTypeOf(CStoreable* object);
  virtual void ShowObjectInPanel(CStoreable* object);
  void RestoreSelection();
  void SelectDefaultItem();
  void RefreshUnitLimitText();
  void UpdateUnitLimitTextIfChanged();
  void OpenBuildList(ParamID typeId, CActive* object, int32_t kind);
  void RememberSelection();
  void RebuildKeepingSelection();
  void BeginHide();
  int32_t GetSelected() const { return m_selected; }
  const CBuildPanelItem& GetItem(int32_t i) const;

 private:
  int32_t m_selected = -1;
  int32_t m_limitShown = -1, m_countShown = -1;
};

// Build-list type of an object (BUILD_LIST_NONE for none): robots' and
// buildings' own lists.
int32_t GetBuildListTypeOfObject(CStoreable* object);
int32_t GetBuildListTypeOfRecord(ParamID type);
// The unit-limit line's text for a count and limit (empty without a limit).
CWString UnitLimitText(int32_t count, int32_t limit);
CBuildPanel* CreateBuildPanel(CStoreable* source, int32_t slideIn);
CBuildPanel* GetOpenBuildPanel();
// The build panel the lists sit on: the controller's, or the one whose
// opening opens them (it reaches the controller's slot after its opening).
CInterfaceWindow* GetListsBuildPanel();

// --- the lists' globals and opener ---
CBuildListPanel* GetFirstList();
CBuildListPanel* GetSecondList();
CBuildListPanel* GetPackagesList();
// Opens or keeps the lists of a build-list type for a type and object.
void ShowBuildList(ParamID typeId, CActive* object, int32_t kind);
void CloseBuildLists();
void OpenBuildPackageWindow(int32_t packageNumber);
void CloseBuildPackageWindow();
// The remembered panel choice (type, kind, object) across reopenings.
void SetPlacementContext(ParamID typeId, int32_t kind, CActive* object);
void GetPlacementContext(ParamID* typeId, int32_t* kind, CActive** object);

// --- buildings list ---
struct CBuildingsListItem {
  ParamID typeId = 0;
  int32_t queued = 0;
  int32_t progressMax = -1, progressPos = -1;
  int32_t buildable = 1;
  int32_t pendingIndex = -1;
  int32_t researchMissing = 0;
  int32_t nextUpgradeMissing = 0;
  int32_t affordable = 1;
};

class CBuildingsList : public CBuildListPanel {
 public:
  CBuildingsList(int32_t listType, ParamID typeId) : m_listType(listType), m_typeId(typeId) {}
  int32_t GetWindowKind() override { return BUILD_KIND_BUILDINGS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void CatchUpWithTick() override;
  static void PendingOrbital(const CPlayer* player, ParamID type, CBuildingsListItem* item);
  void OnOpen() override;
  void BuildItems() override;
  int32_t GetItemCount() override { return int32_t(m_items.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemGreyed(int32_t item) override { return m_items[size_t(item)].researchMissing; }
  int32_t IsItemEnabled(int32_t item) override;
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  CWString GetItemLabel1(int32_t item) override;
  CWString GetItemLabel3(int32_t item) override;
  void GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) override;
  int32_t GetShortcutSet() override { return 1; }
  void OnItemClick(int32_t item) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  int32_t GetListType() const { return m_listType; }
  ParamID GetTypeId() const { return m_typeId; }
  CActive* GetSource() const;
  const std::vector<CBuildingsListItem>& Items() const { return m_items; }

 private:
  int32_t m_listType;
  ParamID m_typeId;
  std::vector<CBuildingsListItem> m_items;
  uint32_t m_lastMessageTime = 0;
  int32_t m_messageShown = 0;
  uint32_t m_hash = 0;
};
CBuildingsList* CreateBuildingsList(ParamID typeId, CActive* source, int32_t listType);

// --- units list ---
struct CUnitsListItem {
  int32_t itemType = 0;  // UNITS_ITEM_*
  int32_t designId = -1;
  int32_t designIndex = -1;
  ParamID typeId = 0;
  uint16_t packageNumber = 0;
  int32_t packageIndex = -1;
  int32_t group = -1;
  int32_t researchMissing = 0;
  int32_t nextUpgradeMissing = 0;
  int32_t enabled = 1;
};

class CUnitsList : public CBuildListPanel {
 public:
  explicit CUnitsList(ParamID producer) : m_producer(producer) {}
  int32_t GetWindowKind() override { return BUILD_KIND_UNITS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void CatchUpWithTick() override;
  void OnOpen() override;
  void BuildItems() override;
  int32_t GetItemCount() override { return int32_t(m_items.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemGreyed(int32_t item) override { return m_items[size_t(item)].researchMissing; }
  int32_t IsItemEnabled(int32_t item) override;
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  CWString GetItemLabel2(int32_t item) override;
  CWString GetItemLabel3(int32_t item) override;
  int32_t GetShortcutSet() override { return 1; }
  void OnItemClick(int32_t item) override;
  void OnItemDoubleClick(int32_t item) override { OnItemClick(item); }
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  ParamID GetProducer() const { return m_producer; }
  CBuilding* GetBuilding() const;
  int32_t GetItemUnderCursor(int32_t x, int32_t y, CUnitsListItem* out);
  const std::vector<CUnitsListItem>& Items() const { return m_items; }

 private:
  ParamID m_producer;
  std::vector<CUnitsListItem> m_items;
  int32_t m_listFlags = 0;
  uint32_t m_hash = 0;
};
CUnitsList* CreateUnitsList(ParamID producer, CBuilding* building);
// The orders one click on a units-list item gives (422 each; one per
// package entry). The caller owns the orders.
std::vector<CCommand*> MakeProductionOrders(const CUnitsListItem& item, int32_t highPriority);

// --- production queue ---
// A special-weapon queue item's kind (a production queue's items carry their
// job's PRODUCT_* kind instead).
enum : int32_t {
  WEAPON_ITEM_STORED = -1,  // a finished weapon kept in the launcher
  WEAPON_ITEM_BUILDING = 0,  // the weapon in production (or ready to launch)
};

struct CProductionQueueItem {
  int32_t kind = 0;
  int32_t designId = -1;
  int32_t designIndex = -1;
  ParamID typeId = 0;
  int32_t serial = 0;
  int32_t index = 0;
  int32_t progressPos = -1, progressMax = -1;
  int32_t looped = 0;
  int32_t highPriority = 0;
  CBuilding* producer = nullptr;  // not counted: checked against the live queue every tick
  int32_t group = -1;
};
// Inserts in the queue's order: items with a producing building first, then
// by index; a new item goes before equal ones.
void InsertQueueItem(std::vector<CProductionQueueItem>& items, const CProductionQueueItem& item);

class CProductionQueueList : public CBuildListPanel {
 public:
  explicit CProductionQueueList(ParamID producer) : m_producer(producer) {}
  int32_t GetWindowKind() override { return BUILD_KIND_QUEUE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t ShowsEmptyCells() override { return 0; }
  int32_t ShowsScrollButtonsAlways() override { return 0; }
  void OnOpen() override;
  void BuildItems() override { Collect(m_items); }
  int32_t GetItemCount() override { return int32_t(m_items.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  CWString GetItemLabel1(int32_t item) override;
  CWString GetItemLabel2(int32_t item) override;
  void GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) override;
  void OnItemClick(int32_t item) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  void Collect(std::vector<CProductionQueueItem>& out);
  void UpdateForTick();
  const std::vector<CProductionQueueItem>& Items() const { return m_items; }

 private:
  ParamID m_producer;
  int32_t m_kinds = 0;
  std::vector<CProductionQueueItem> m_items;
};
CProductionQueueList* CreateProductionQueueList(ParamID producer, CBuilding* building);
int32_t GetItemBuildGroup(int32_t designId, ParamID typeId, int32_t packageNumber);

// --- package editor ---
class CBuildPackagesList : public CBuildListPanel {
 public:
  explicit CBuildPackagesList(uint16_t number) : m_number(number) {}
  int32_t GetWindowKind() override { return BUILD_KIND_PACKAGES; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnOpen() override;
  void UpdatePosition() override;
  int32_t GetItemCount() override { return int32_t(m_entries.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemEnabled(int32_t) override { return 0; }
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  void AddEntry(const CUnitsListItem& item);
  int32_t SavePackage();
  uint16_t GetNumber() const { return m_number; }
  const std::vector<CUnitsListItem>& Entries() const { return m_entries; }

 private:
  void SetDefaultName();
  uint16_t m_number;
  std::vector<CUnitsListItem> m_entries;
};
CBuildPackagesList* CreateBuildPackagesList(uint16_t number);

// --- special weapon lists ---
struct CSecondaryBuildItem {
  ParamID typeId = 0;
  int32_t researchMissing = 0;
  int32_t nextUpgradeMissing = 0;
  int32_t affordable = 1;
};

class CSecondaryBuildList : public CBuildListPanel {
 public:
  explicit CSecondaryBuildList(ParamID producer) : m_producer(producer) {}
  int32_t GetWindowKind() override { return BUILD_KIND_WEAPONS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void CatchUpWithTick() override;
  void OnOpen() override;
  void BuildItems() override;
  int32_t GetItemCount() override { return int32_t(m_items.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemGreyed(int32_t item) override { return m_items[size_t(item)].researchMissing; }
  int32_t IsItemEnabled(int32_t item) override;
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  int32_t GetShortcutSet() override { return 1; }
  void OnItemClick(int32_t item) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;
  ParamID GetProducer() const { return m_producer; }
  int32_t HasIdleLauncher();

 private:
  ParamID m_producer;
  std::vector<CSecondaryBuildItem> m_items;
  int32_t m_idle = 0;
};

class CSecondaryQueueList : public CBuildListPanel {
 public:
  explicit CSecondaryQueueList(ParamID producer) : m_producer(producer) {}
  int32_t GetWindowKind() override { return BUILD_KIND_WEAPON_QUEUE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t ShowsEmptyCells() override { return 0; }
  int32_t ShowsScrollButtonsAlways() override { return 0; }
  void OnOpen() override;
  void BuildItems() override { m_items = Collect(); }
  int32_t GetItemCount() override { return int32_t(m_items.size()); }
  int32_t GetItemIcon(int32_t item, CIconItemArray& icon) override;
  int32_t IsItemEnabled(int32_t item) override { return m_items[size_t(item)].looped; }
  void GetItemTexts(int32_t item, CWString* tooltip, CWString* description) override;
  void GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) override;
  void OnItemClick(int32_t item) override;
  void OnItemRightClick(int32_t item) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;
  std::vector<CProductionQueueItem> Collect();
  const std::vector<CProductionQueueItem>& Items() const { return m_items; }

 private:
  ParamID m_producer;
  std::vector<CProductionQueueItem> m_items;
};

CSecondaryBuildList* CreateSecondaryBuildList(ParamID producer, CBuilding* launcher);
CSecondaryQueueList* CreateSecondaryQueueList(ParamID producer, CBuilding* launcher);
CBuilding* GetListLauncher();

// What a launcher holds, as the strip reads it (the launcher layer,
// ReadLauncherState, is the default reader).
struct LauncherState {
  std::vector<ParamID> stored;  // store order
  std::vector<CActive*> storedObjects;  // the stored weapon units (not counted), parallel to stored
  ParamID inProduction = 0;
  int32_t finished = 0;
  int32_t progressPos = 0, progressMax = 0;
  int32_t idle = 1;
};
struct LauncherHooks {
  int32_t (*read)(CBuilding* launcher, LauncherState* out) = nullptr;
};
void SetLauncherHooks(const LauncherHooks& hooks);
const LauncherHooks& GetLauncherHooks();
// A kind-10 building's weapon in production or ready, its stored weapon
// units (platforms) and whether it is idle; 0 for any other building.
int32_t ReadLauncherState(CBuilding* launcher, LauncherState* out);
// The strip's items of a launcher and its attached launchers, in display order.
std::vector<CProductionQueueItem> CollectLauncherItems(CBuilding* launcher);
// Items of one launcher's state (attached index -1 for the main launcher).
void AppendLauncherItems(std::vector<CProductionQueueItem>& items, CBuilding* launcher, int32_t attachedIndex,
                         const LauncherState& state, int32_t storesWeapons);

// --- build group dialog ---
class CBuildGroupDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return BUILD_KIND_GROUP_DIALOG; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void GetGroupKey(int32_t* type, int32_t* key) const;
  void RefreshGroupButtons();

  int32_t m_fromList = 0;
  CInterfaceWindow* m_list = nullptr;  // counted
  int32_t m_designId = -1;
  ParamID m_typeId = 0;
  uint16_t m_package = 0;
  int32_t m_commandType = 0;
  ~CBuildGroupDialog() override;
};
CBuildGroupDialog* OpenBuildGroupDialog(int32_t fromList, int32_t x, int32_t y, int32_t designId, ParamID typeId,
                                        uint16_t package, int32_t commandType);
// Left edge (or top) of a centred box clamped to the interface.
int32_t CentreClamped(int32_t centre, int32_t size, int32_t limit);

// Fills the in-game controller's build-panel creator and the console items
// of scripted panel clicks.
void InstallBuildPanels();
