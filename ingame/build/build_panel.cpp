// The build panel: one cell per kind of production source the player has,
// the lists it opens, the unit-limit line, and the program's wiring.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/object_stream.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/saves/save_blocks.h"
#include "game/session/game.h"
#include "ingame/build/build_panels.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/describe/type_description.h"
#include "ui/control.h"

namespace build_panel_cpp {

// Keeps the player's production sources as cells, ordered by kind and then type, with at most one
// cell per pair. BuildItems refills them from the local player's units and buildings; a click or a
// selected object then picks a cell, and OpenBuildList passes its type, object and kind to
// ShowBuildList, which swaps the open lists. The choice is stored as the placement context, so a
// panel opened later can return to it. This state is file-wide, so it outlives a panel window, and
// the pointers marked as counted must change through Hold or CloseHeld to keep their references
// balanced.
std::vector<CBuildPanelItem> g_items;
CStoreable* g_source = nullptr;  // counted
CBuildListPanel* g_firstList = nullptr;  // counted
CBuildListPanel* g_secondList = nullptr;  // counted
CBuildListPanel* g_packagesList = nullptr;  // counted
// Type and kind of the last remembered cell; 0 and -1 mean that nothing is remembered.
ParamID g_contextType = 0;
int32_t g_contextKind = -1;
CActive* g_contextObject = nullptr;  // counted

// Adds the new reference before dropping the old one, so storing the value a slot already holds
// cannot destroy it in between. Passing null just empties the slot.
template <class T>
void Hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Empties the slot before closing, so code that runs during Close already sees no list there. The
// local pointer still owns the slot's reference until the Release at the end.
void CloseHeld(CBuildListPanel*& slot) {
  CBuildListPanel* w = slot;
  slot = nullptr;
  if (!w) return;
  if (w->IsOpen()) w->Close();
  w->Release();
}

// Each pointer in an item's objects carries one reference from AddObject, so these must be
// released before the vector forgets them.
void ClearItems() {
  for (CBuildPanelItem& item : g_items)
    for (CActive* o : item.objects) o->Release();
  g_items.clear();
}

int32_t FindItem(int32_t kind, ParamID type) {
  for (size_t i = 0; i < g_items.size(); ++i)
    if (g_items[i].kind == kind && g_items[i].typeId == type) return int32_t(i);
  return -1;
}

// Finds or creates (kind, type) in the sorted order.
CBuildPanelItem& ItemFor(int32_t kind, ParamID type, int32_t enabled) {
  const int32_t at = FindItem(kind, type);
  if (at >= 0) return g_items[size_t(at)];
  // The new cell goes before the first one with a higher kind, or with the same kind and a higher
  // type, which keeps the order without sorting again.
  auto it = std::find_if(g_items.begin(), g_items.end(), [&](const CBuildPanelItem& i) {
    return i.kind > kind || (i.kind == kind && i.typeId > type);
  });
  CBuildPanelItem item;
  item.kind = kind;
  item.typeId = type;
  item.enabled = enabled;
  return *g_items.insert(it, item);
}

// Duplicates are skipped before the AddRef, so an object reached twice, such as a host shared by
// two buildings, is listed and counted once.
void AddObject(CBuildPanelItem& item, CActive* o) {
  if (std::find(item.objects.begin(), item.objects.end(), o) != item.objects.end()) return;
  o->AddRef();
  item.objects.push_back(o);
}

// Clears the low 16 bits so that ids differing only there share a cell: 0x00120003 and 0x00120001
// both give 0x00120000.
ParamID BaseType(ParamID id) { return id & 0xFFFF0000u; }

// Gives the host of a building that has one, and otherwise the object itself, including null or an
// object that is not a building.
CActive* MainBuilding(CActive* o) {
  auto* b = dynamic_cast<CBuilding*>(o);
  return b && b->m_pHost ? b->m_pHost : o;
}

// Both flags are required: an object that is live but not on the grid gets no cell.
bool IsLive(CActive* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

}  // namespace build_panel_cpp

using namespace build_panel_cpp;

// --- build-list types ---

int32_t GetBuildListTypeOfRecord(ParamID type) {
  // The ability bit is tested first, so a type that can build buildings gets the buildings list
  // whatever its kind is.
  if (GetParamInt(type, BV_ABILITY) & ABILITY_BUILDS_BUILDINGS) return BUILD_LIST_BUILDINGS;
  const int32_t kind = GetParamInt(type, BV_KIND);
  return kind == BUILDING_KIND_PRODUCTION_HALL   ? BUILD_LIST_UNITS
         : kind == BUILDING_KIND_SPECIAL_WEAPON ? BUILD_LIST_WEAPONS
                                                : BUILD_LIST_NONE;
}

int32_t GetBuildListTypeOfObject(CStoreable* object) {
  auto* active = dynamic_cast<CActive*>(object);
  if (!active) return BUILD_LIST_NONE;
  const uint32_t cls = active->GetClassID();
  if (IsClassOf(cls, CLASS_BUILDING)) {
    auto* b = static_cast<CBuilding*>(active);
    // A foreign building offers no list even if its type record would give one.
    return b->GetBuildingKind() == BUILDING_KIND_FOREIGN ? BUILD_LIST_NONE : GetBuildListTypeOfRecord(active->m_nParamID);
  }
  // A build robot counts only when the local player's race uses them; the race is the local one,
  // not that of the robot's owner.
  if (IsClassOf(cls, CLASS_BUILD_ROBOT) && (GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS) & RACE_FLAG_BUILD_ROBOTS))
    return BUILD_LIST_ROBOT;
  return BUILD_LIST_NONE;
}

CWString UnitLimitText(int32_t count, int32_t limit) {
  // Reaching the limit is not exceeding it: 50 of 50 uses the normal format, 51 of 50 the exceeded
  // one.
  return FormatTranslated(count > limit ? "translateUnitLimitDisplayFormatExceeded" : "translateUnitLimitDisplayFormat",
                          count, limit);
}

// --- the lists' globals ---

CBuildListPanel* GetFirstList() { return g_firstList && g_firstList->IsOpen() ? g_firstList : nullptr; }
// Like its two neighbours, returns null for a list that is still held but no longer open, so
// callers need not test IsOpen themselves.
CBuildListPanel* GetSecondList() { return g_secondList && g_secondList->IsOpen() ? g_secondList : nullptr; }
CBuildListPanel* GetPackagesList() { return g_packagesList && g_packagesList->IsOpen() ? g_packagesList : nullptr; }
namespace build_panel_cpp {
// Set only while CreateBuildPanel is opening its window, and borrowed, not counted.
CBuildPanel* g_opening = nullptr;
}

// Lists opened from within the panel's own opening need their panel before GetBuildPanel reports
// it, hence the fallback.
CInterfaceWindow* GetListsBuildPanel() {
  if (CInterfaceWindow* panel = GetBuildPanel()) return panel;
  return build_panel_cpp::g_opening;
}

CBuildPanel* GetOpenBuildPanel() {
  auto* p = dynamic_cast<CBuildPanel*>(GetBuildPanel());
  return p && p->IsOpen() ? p : nullptr;
}

void CloseBuildLists() {
  CloseHeld(g_packagesList);
  CloseHeld(g_secondList);
  CloseHeld(g_firstList);
}

void OpenBuildPackageWindow(int32_t number) {
  // The packages window goes with a units list, so the request is dropped when the first list is
  // closed or of another sort.
  if (!dynamic_cast<CUnitsList*>(GetFirstList())) return;
  // An earlier packages window is closed first, so at most one is held.
  CloseHeld(g_packagesList);
  Hold(g_packagesList, static_cast<CBuildListPanel*>(CreateBuildPackagesList(uint16_t(number))));
}

void CloseBuildPackageWindow() { CloseHeld(g_packagesList); }

void SetPlacementContext(ParamID typeId, int32_t kind, CActive* object) {
  g_contextType = typeId;
  g_contextKind = kind;
  Hold(g_contextObject, object);
}

// The object is handed out without an added reference; a caller that keeps it must take its own.
void GetPlacementContext(ParamID* typeId, int32_t* kind, CActive** object) {
  *typeId = g_contextType;
  *kind = g_contextKind;
  *object = g_contextObject;
}

void ShowBuildList(ParamID typeId, CActive* object, int32_t kind) {
  CBuildListPanel* first = GetFirstList();
  // Relies on the list kinds from orbital to buildings being consecutive values.
  if (kind >= BUILD_LIST_ORBITAL && kind <= BUILD_LIST_BUILDINGS) {
    auto* list = dynamic_cast<CBuildingsList*>(first);
    // Asking again for the list already shown changes nothing, which spares the player a reopened
    // window. Type, source and kind must all match.
    if (list && list->GetListType() == kind && list->GetTypeId() == typeId && list->GetSource() == object) return;
    CloseBuildLists();
    Hold(g_firstList, static_cast<CBuildListPanel*>(CreateBuildingsList(typeId, object, kind)));
  } else if (kind == BUILD_LIST_UNITS) {
    auto* b = dynamic_cast<CBuilding*>(object);
    auto* list = dynamic_cast<CUnitsList*>(first);
    // Units and weapons come as a pair of list and queue, so the shortcut also needs the second
    // list open; otherwise both are rebuilt.
    if (list && list->GetProducer() == typeId && list->GetBuilding() == b && GetSecondList()) return;
    CloseBuildLists();
    Hold(g_firstList, static_cast<CBuildListPanel*>(CreateUnitsList(typeId, b)));
    Hold(g_secondList, static_cast<CBuildListPanel*>(CreateProductionQueueList(typeId, b)));
  } else if (kind == BUILD_LIST_WEAPONS) {
    auto* b = dynamic_cast<CBuilding*>(object);
    auto* list = dynamic_cast<CSecondaryBuildList*>(first);
    if (list && list->GetProducer() == typeId && GetListLauncher() == b && GetSecondList()) return;
    CloseBuildLists();
    Hold(g_firstList, static_cast<CBuildListPanel*>(CreateSecondaryBuildList(typeId, b)));
    Hold(g_secondList, static_cast<CBuildListPanel*>(CreateSecondaryQueueList(typeId, b)));
  } else {
    // A kind with no list, such as BUILD_LIST_NONE, just closes what is open.
    CloseBuildLists();
  }
  // The unit-limit line sits on the first list, so a newly created one has to be filled in here.
  if (CBuildPanel* panel = GetOpenBuildPanel()) panel->RefreshUnitLimitText();
}

// --- the panel ---

CBuildPanel* CreateBuildPanel(CStoreable* source, int32_t slideIn) {
  // Stored before the window opens, because RestoreSelection reads it during opening.
  Hold(g_source, source);
  auto* panel = new CBuildPanel;
  panel->AddRef();  // the controller's slot takes this reference
  // Opening restores the selection, which may open its lists on this panel.
  build_panel_cpp::g_opening = panel;
  const bool opened = OpenListWindow(panel, BUILD_TEMPLATE_PANEL, nullptr) != nullptr;
  build_panel_cpp::g_opening = nullptr;
  // A window that failed to open is given up here by releasing the reference taken above.
  if (!opened) {
    panel->Release();
    return nullptr;
  }
  // Sliding in: from one panel width further right to its place.
  if (slideIn) {
    const RECT r = panel->GetRect();
    // With a rectangle from 600 to 800, the left edge starts at 800 and moves to 600.
    panel->SetPlacement(1, r.right, r.top, r.left, r.top, 0);
  }
  return panel;
}

CBuildPanel::~CBuildPanel() = default;

int32_t CBuildPanel::Show(int32_t show) {
  const int32_t result = CBuildListPanel::Show(show);
  // The lists are separate windows, so they have to be shown or hidden along with the panel.
  for (CBuildListPanel* list : {GetFirstList(), GetSecondList(), GetPackagesList()})
    if (list) list->Show(show);
  return result;
}

// The index is not checked here or in the item getters below; it must lie between 0 and
// GetItemCount() - 1.
const CBuildPanelItem& CBuildPanel::GetItem(int32_t i) const { return g_items[size_t(i)]; }
int32_t CBuildPanel::GetItemCount() { return int32_t(g_items.size()); }
int32_t CBuildPanel::IsItemGreyed(int32_t item) { return !g_items[size_t(item)].enabled; }
int32_t CBuildPanel::IsItemEnabled(int32_t item) { return g_items[size_t(item)].enabled; }

int32_t CBuildPanel::GetItemIcon(int32_t item, CIconItemArray& icon) {
  icon.RemoveAll();
  const ParamID type = g_items[size_t(item)].typeId;
  // Race-wide cells have type 0 and no icon; for them the array stays empty and the result is 0.
  if (type) m_iconView = BuildObjectIcon(type, icon, true, true);
  return icon.IsEmpty() ? 0 : 1;
}

void CBuildPanel::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  const CBuildPanelItem& i = g_items[size_t(item)];
  *description = CWString();
  // Cells without a type have no type name, so their tooltip is a fixed translated text chosen by
  // kind.
  if (i.typeId) *tooltip = GetTypeName(i.typeId);
  else Translate(*tooltip, i.kind == BUILD_LIST_ORBITAL ? "translateOrbitalContructionCenter" : "translateBuildingUpgrades");
}

CWString CBuildPanel::GetItemLabel1(int32_t item) {
  const CBuildPanelItem& i = g_items[size_t(item)];
  if (i.objects.size() < 2 || i.kind == BUILD_LIST_ROBOT) return CWString();
  // The current index counts from 0 but is shown from 1: index 1 of three objects gives the
  // numbers 2 and 3.
  return FormatTranslated("translateBuildNumFormat", i.current + 1, int32_t(i.objects.size()));
}

void CBuildPanel::BuildItems() {
  CPlayer* local = CGame::GetLocalPlayer();
  // The old index means nothing once the cells are rebuilt. A caller that wants the selection back
  // must save it first, as RebuildKeepingSelection does.
  m_selected = -1;
  ClearItems();
  if (!local) return;
  const int32_t flags = GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS);
  if (flags & RACE_FLAG_ORBITAL) ItemFor(BUILD_LIST_ORBITAL, 0, 1);
  if (flags & RACE_FLAG_PLUG_INS) ItemFor(BUILD_LIST_UPGRADES, 0, 1);
  if (flags & RACE_FLAG_BUILD_ROBOTS) {
    bool any = false;
    for (CActive* u : local->m_arrUnits)
      if (u && IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT) && IsLive(u)) {
        AddObject(ItemFor(BUILD_LIST_ROBOT, BaseType(u->m_nParamID), 1), u);
        any = true;
      }
    // With no live robot the cell still appears, enabled but without objects, under the first
    // robot type the player has.
    if (!any && local->m_pGamePlayer)
      if (ParamID robot = local->m_pGamePlayer->GetFirstBuildRobotType()) ItemFor(BUILD_LIST_ROBOT, BaseType(robot), 1);
  }
  for (CActive* b : local->m_arrBuildings) {
    if (!b || !IsLive(b)) continue;
    const int32_t kind = GetBuildListTypeOfObject(b);
    if (kind == BUILD_LIST_NONE) continue;
    CBuildPanelItem& item = ItemFor(kind, BaseType(b->m_nParamID), 1);
    item.enabled = 1;
    // The host stands in for a building attached to it, so several parts of one complex count as
    // one object.
    AddObject(item, MainBuilding(b));
  }
  // Runs after the owned buildings so that only types still without a cell are added, disabled and
  // with no objects.
  if (local->m_pGamePlayer)
    for (uint32_t type : local->m_pGamePlayer->m_AvailableBuildings.Items()) {
      const int32_t kind = GetBuildListTypeOfRecord(type);
      if (kind != BUILD_LIST_NONE && FindItem(kind, BaseType(type)) < 0) ItemFor(kind, BaseType(type), 0);
    }
}

// The order matters: cells need the controls and the items, and restoring the selection checks a
// cell and may open lists, so it comes last.
void CBuildPanel::OnOpen() {
  BuildControls();
  BuildItems();
  RefreshCells(0);
  RefreshUnitLimitText();
  RestoreSelection();
}

void CBuildPanel::RestoreSelection() {
  // An object the panel was opened for takes precedence over the remembered cell; if no cell holds
  // it, nothing is selected.
  if (g_source) {
    ShowObjectInPanel(g_source);
    return;
  }
  if (g_items.empty()) {
    SelectDefaultItem();
    return;
  }
  for (size_t i = 0; i < g_items.size(); ++i) {
    const CBuildPanelItem& item = g_items[i];
    // The remembered cell counts only while it is enabled; otherwise the default is chosen below.
    if (!item.enabled || item.kind != g_contextKind || item.typeId != g_contextType) continue;
    OnItemClick(int32_t(i));
    if (g_contextObject && GetBuildListTypeOfObject(g_contextObject) != BUILD_LIST_NONE) ShowObjectInPanel(g_contextObject);
    return;
  }
  SelectDefaultItem();
}

// Prefers a robot cell that has an actual robot, and otherwise tries the first cell, which
// OnItemClick ignores if it is disabled.
void CBuildPanel::SelectDefaultItem() {
  for (size_t i = 0; i < g_items.size(); ++i)
    if (g_items[i].kind == BUILD_LIST_ROBOT && !g_items[i].objects.empty()) {
      OnItemClick(int32_t(i));
      return;
    }
  if (!g_items.empty()) OnItemClick(0);
}

void CBuildPanel::OnItemClick(int32_t index) {
  if (index < 0 || index >= int32_t(g_items.size())) return;
  CBuildPanelItem& item = g_items[size_t(index)];
  if (!item.enabled) return;
  CheckItem(index, 1, 1);
  // Clicking the selected cell again steps through its objects: with three, the index goes 0, 1, 2
  // and back to 0. The first click on another cell keeps that cell's current object.
  if (m_selected == index && item.objects.size() > 1) {
    item.current = (item.current + 1) % int32_t(item.objects.size());
    SetItemLabel(BUILD_LABEL1, index, GetItemLabel1(index));
  }
  m_selected = index;
  // A click replaces the object the panel was opened for, so that object is let go.
  Hold(g_source, static_cast<CStoreable*>(nullptr));
  // Null for cells that stand for no object, such as the orbital one; the list is then opened by
  // type alone.
  CActive* object = item.objects.empty() ? nullptr : item.objects[size_t(item.current)];
  OpenBuildList(item.typeId, object, item.kind);
  RememberSelection();
}

void CBuildPanel::OnItemRightClick(int32_t index) {
  const CBuildPanelItem& item = g_items[size_t(index)];
  if (!item.enabled || item.objects.empty()) return;
  GameControl::CenterCameraOnObject(item.objects[size_t(item.current)]);
}

// Selects the cell holding this object and makes it the current one, without the stepping of
// OnItemClick. An object found in no cell leaves the panel as it was.
void CBuildPanel::ShowObjectInPanel(CStoreable* object) {
  auto* active = dynamic_cast<CActive*>(object);
  if (!active) return;
  active = MainBuilding(active);
  for (size_t i = 0; i < g_items.size(); ++i) {
    CBuildPanelItem& item = g_items[i];
    auto at = std::find(item.objects.begin(), item.objects.end(), active);
    if (item.typeId != BaseType(active->m_nParamID) || at == item.objects.end()) continue;
    const int32_t index = int32_t(at - item.objects.begin());
    // Already the shown object, so the lists are not opened again.
    if (m_selected == int32_t(i) && item.current == index) return;
    CheckItem(int32_t(i), 1, 1);
    m_selected = int32_t(i);
    item.current = index;
    SetItemLabel(BUILD_LABEL1, int32_t(i), GetItemLabel1(int32_t(i)));
    OpenBuildList(item.typeId, active, item.kind);
    RememberSelection();
    return;
  }
}

void CBuildPanel::OpenBuildList(ParamID typeId, CActive* object, int32_t kind) {
  CBuildListPanel* first = GetFirstList();
  CBuildListPanel* second = GetSecondList();
  // Scroll positions are read before ShowBuildList, which may close and release these lists. They
  // carry over when the new list is of the same sort, as when stepping from one production hall to
  // the next; -1 means nothing to restore.
  int32_t firstPos = -1, secondPos = -1;
  if ((kind == BUILD_LIST_BUILDINGS && dynamic_cast<CBuildingsList*>(first)) ||
      (kind == BUILD_LIST_UNITS && dynamic_cast<CUnitsList*>(first)) ||
      (kind == BUILD_LIST_WEAPONS && dynamic_cast<CSecondaryBuildList*>(first))) {
    firstPos = first->GetFirstVisible();
    if (second) secondPos = second->GetFirstVisible();
  }
  ShowBuildList(typeId, object, kind);
  // The list is fetched again because the pointer taken above may refer to a closed one.
  if (firstPos > 0 && GetFirstList()) GetFirstList()->ScrollTo(firstPos);
  if (secondPos > 0 && GetSecondList()) GetSecondList()->ScrollTo(secondPos);
}

// Stores the selected cell as the placement context, or clears the context when no valid cell is
// selected.
void CBuildPanel::RememberSelection() {
  if (m_selected < 0 || m_selected >= int32_t(g_items.size())) {
    SetPlacementContext(0, -1, nullptr);
    return;
  }
  const CBuildPanelItem& item = g_items[size_t(m_selected)];
  SetPlacementContext(item.typeId, item.kind, item.objects.empty() ? nullptr : item.objects[size_t(item.current)]);
}

// Rebuilds the cells after a change in the game and finds the selection again by kind, type and
// object, since indexes may have shifted.
void CBuildPanel::RebuildKeepingSelection() {
  const int32_t first = m_first;
  int32_t kind = -1;
  ParamID type = 0;
  CActive* object = nullptr;
  if (m_selected >= 0 && m_selected < int32_t(g_items.size()) && g_items[size_t(m_selected)].enabled) {
    const CBuildPanelItem& s = g_items[size_t(m_selected)];
    kind = s.kind, type = s.typeId;
    // Needs its own reference: BuildItems releases those of the old cells, and the pointer is
    // still compared afterwards.
    if (!s.objects.empty()) Hold(object, s.objects[size_t(s.current)]);
  }
  BuildItems();
  m_first = first;
  RefreshKeepingScroll(0);
  const int32_t at = kind >= 0 ? FindItem(kind, type) : -1;
  if (at >= 0 && g_items[size_t(at)].enabled) {
    CBuildPanelItem& item = g_items[size_t(at)];
    auto it = object ? std::find(item.objects.begin(), item.objects.end(), object) : item.objects.end();
    // The same object is still there, so its cell is marked again and the open lists stay
    // untouched.
    if (it != item.objects.end()) {
      m_selected = at;
      item.current = int32_t(it - item.objects.begin());
      CheckItem(at, 1, 1);
      SetItemLabel(BUILD_LABEL1, at, GetItemLabel1(at));
    } else {
      // With the selection cleared, OnItemClick treats this as a first click and does not step
      // past the cell's current object.
      m_selected = -1;
      OnItemClick(at);
    }
  } else if (kind >= 0 && object) {
    CloseBuildLists();
    SelectDefaultItem();
  }
  if (object) object->Release();
  RememberSelection();
}

void CBuildPanel::RefreshUnitLimitText() {
  CPlayer* local = CGame::GetLocalPlayer();
  CBuildListPanel* first = GetFirstList();
  if (!local || !first) {
    // The value -1 records that no limit is on display; UpdateUnitLimitTextIfChanged compares
    // against these two fields.
    m_limitShown = m_countShown = -1;
    return;
  }
  CInterfaceControl* line = first->GetControl(BUILD_INFO_LINE);
  if (local->m_nUseUnitLimit) {
    m_limitShown = local->GetUnitLimit();
    m_countShown = local->GetUnitsCounted();
    if (line) line->SetText(UnitLimitText(m_countShown, m_limitShown));
  } else {
    m_limitShown = m_countShown = -1;
    if (line) line->SetText(CWString());
  }
}

void CBuildPanel::UpdateUnitLimitTextIfChanged() {
  CPlayer* local = CGame::GetLocalPlayer();
  if (!local || !GetFirstList()) return;
  if (local->m_nUseUnitLimit) {
    if (local->GetUnitLimit() != m_limitShown || local->GetUnitsCounted() != m_countShown) RefreshUnitLimitText();
  } else if (m_limitShown != -1) {
    RefreshUnitLimitText();
  }
}

void CBuildPanel::BeginHide() {
  // A panel already sliding is left to finish; starting again would put it back at its starting
  // place.
  if (HasPlacement()) return;
  SetPlacement(0, m_rect.left, m_rect.top, m_rect.right, m_rect.top, 0);
}

int32_t CBuildPanel::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Handling a message may close the panel and drop other references, so this one keeps it alive
  // until the method returns.
  UiRef<CInterfaceWindow> keep(this);
  if (message == WMSG_COMMAND && int32_t(wParam) == BUILD_HIDE_BUTTON) {
    ShowBuildPanel(0, 1, nullptr);
    return 1;
  }
  // The end of the slide out: the controller closes the panel.
  if (message == WMSG_PLACEMENT_ENDED && lParam == 0) {
    ShowBuildPanel(0, 0, nullptr);
    return 1;
  }
  // Drops the object references and the lists, then goes on to the base class, which still has to
  // see the message.
  if (message == WMSG_CLOSED) {
    Hold(g_source, static_cast<CStoreable*>(nullptr));
    // The remembered kind and type outlive the panel; the object does not.
    Hold(g_contextObject, static_cast<CActive*>(nullptr));
    ClearItems();
    CloseBuildLists();
  }
  // The limit text is polled from the timer, and written again only when its numbers differ.
  if (message == WMSG_TIMER && TickMoved()) {
    UpdateUnitLimitTextIfChanged();
  }
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CBuildPanel::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first || !IsOpen()) return;
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_BUILDING_TYPES || type == PLAYER_EVENT_OTHER_TYPES ||
      (type >= PLAYER_EVENT_BUILDING_ADDED && type <= PLAYER_EVENT_UNIT_REMOVED))
    RebuildKeepingSelection();
}

void CBuildPanel::OnSelectionChanged(int32_t flag) {
  if (flag) {
    // An object without a build list leaves the panel's present choice alone.
    if (CActive* one = GameControl::GetSingleSelectedObject(); one && GetBuildListTypeOfObject(one) != BUILD_LIST_NONE) {
      ShowObjectInPanel(one);
      return;
    }
  }
}

int32_t CBuildPanel::GetBuildListTypeOf(CStoreable* object) { return GetBuildListTypeOfObject(object); }

// --- wiring ---

namespace build_panel_cpp {

CInterfaceWindow* PanelCreator(CStoreable* source, int32_t slideIn) { return CreateBuildPanel(source, slideIn); }

// The build panel's share of a saved game's panel block: its items with
// the objects each one stands for; the lists keep no references of their own.
void SaveBuildPanelState(CObjectStream* s) {
  auto* panel = dynamic_cast<CBuildPanel*>(GetBuildPanel());
  if (!panel) {
    WriteEmptyBuildPanelState(s);
    return;
  }
  s->WriteRef(nullptr);
  const int32_t n = panel->GetItemCount();
  s->WriteU32(uint32_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const CBuildPanelItem& item = panel->GetItem(i);
    s->WriteU32(uint32_t(item.objects.size()));
    for (CActive* o : item.objects) s->WriteRef(o);
  }
  for (int32_t i = 0; i < 3; ++i) s->WriteRef(nullptr);
  s->WriteU32(0);
  for (int32_t i = 0; i < 2; ++i) s->WriteRef(nullptr);
  s->WriteU32(0);
}

}  // namespace build_panel_cpp

void InstallBuildPanels() {
  // Starts from the creators already installed and replaces only its own entries, so those set by
  // others survive.
  IngamePanelCreators creators = GetIngamePanelCreators();
  creators.buildPanel = PanelCreator;
  creators.slideOutBuildPanel = [](CInterfaceWindow* panel) {
    if (auto* p = dynamic_cast<CBuildPanel*>(panel)) p->BeginHide();
  };
  creators.hasBuildList = [](CStoreable* object) { return GetBuildListTypeOfObject(object) != BUILD_LIST_NONE ? 1 : 0; };
  creators.placementContextObject = []() -> CStoreable* { return g_contextObject; };
  creators.saveBuildPanelState = SaveBuildPanelState;
  creators.toggleBuildPackageWindow = [] {
    if (GetPackagesList()) CloseBuildPackageWindow();
    else OpenBuildPackageWindow(0);
  };
  creators.buildShortcutKey = [](int32_t key, int32_t down) -> int32_t {
    if (!IsBuildKey(key)) return 0;
    // The release of a build key is reported as handled but triggers nothing.
    if (!down) return 1;
    auto* panel = dynamic_cast<CBuildListPanel*>(GetBuildPanel());
    // The panel's own cells get the key first, and the first list only if the panel did not use
    // it. The key counts as handled even when neither did.
    if (panel && panel->HandleShortcutKey(key)) return 1;
    if (CBuildListPanel* list = GetFirstList()) list->HandleShortcutKey(key);
    return 1;
  };
  SetIngamePanelCreators(creators);
}
