// The build panel and its lists: on the demo skirmish a click on the hall
// orders tanks (422, Ctrl for the front), the queue strip loops and cancels
// them (424, 423) and the hall makes them; the grid's scrolling rule, the
// unit-limit line, package orders and names, the launcher strip's order
// and the pop-up's placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "ingame/build/build_panels.h"
#include "ingame/controller/ingame_control.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "view/placement.h"
#include "tests/game/saves/saves_test_util.h"

namespace build_panels_test {

void ClearPackages() {
  GameControl::State().ProductionPackageArray.clear();
  GameControl::State().NextPackageNumber = 1;
  GameControl::State().DefaultPackageNameCounter = 1;
}

int32_t g_mods = 0;

class BuildPanelDemoTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    GameControlViewHooks h;
    h.modifiers = [] { return g_mods; };
    SetGameControlViewHooks(h);
    g_mods = 0;
    InstallBuildPanels();
    StartDemo();
    for (int i = 0; i < 10; ++i) CGame::Step();
    CreateIngameInterface(0, 0);
  }
  void TearDown() override {
    CloseIngameInterface(0);
    ResetIngameControlState(0);
    SetIngamePanelCreators(IngamePanelCreators{});
    SetGameControlViewHooks(GameControlViewHooks());
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  static std::vector<CCommand*> Pending() {
    std::vector<CCommand*> out;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i)
      if (local->GetPending(i).nKind == 1 && local->GetPending(i).pCommand) out.push_back(local->GetPending(i).pCommand);
    return out;
  }
  static CBuilding* Hall() {
    for (CActive* b : CGame::GetLocalPlayer()->m_arrBuildings)
      if (b && b->RecordInt(BV_KIND) == BUILDING_KIND_PRODUCTION_HALL) return static_cast<CBuilding*>(b);
    return nullptr;
  }
  static void Timer(CInterfaceWindow* w) { w->HandleMessage(WMSG_TIMER, 0, 0); }
  // Clicks the panel's enabled hall item (kind 5): the units list opens.
  static CUnitsList* OpenHallList() {
    CBuildPanel* panel = GetOpenBuildPanel();
    if (!panel) return nullptr;
    for (int32_t i = 0; i < panel->GetItemCount(); ++i)
      if (panel->GetItem(i).kind == BUILD_LIST_UNITS && panel->GetItem(i).enabled) panel->OnItemClick(i);
    return dynamic_cast<CUnitsList*>(GetFirstList());
  }
};

TEST_F(BuildPanelDemoTest, TheHallsUnitsListOrdersTanksAndTheQueueLoopsAndCancelsThem) {
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  CBuilding* hall = Hall();
  ASSERT_NE(hall, nullptr);
  // The panel opens on the hall's item (kind 5, its only enabled source).
  int32_t hallItem = -1;
  for (int32_t i = 0; i < panel->GetItemCount(); ++i)
    if (panel->GetItem(i).kind == BUILD_LIST_UNITS && panel->GetItem(i).enabled) hallItem = i;
  ASSERT_GE(hallItem, 0);
  // The demo's races pay for what they build: enough for the tanks below.
  for (int32_t k = 0; k < 3; ++k) CGame::GetLocalPlayer()->m_Reserve.m_nAmounts[k][0] += 10000;
  panel->OnItemClick(hallItem);
  auto* units = dynamic_cast<CUnitsList*>(GetFirstList());
  auto* queue = dynamic_cast<CProductionQueueList*>(GetSecondList());
  ASSERT_NE(units, nullptr);
  ASSERT_NE(queue, nullptr);
  int32_t tank = -1;
  for (int32_t i = 0; i < units->GetItemCount(); ++i)
    if (units->Items()[size_t(i)].itemType == UNITS_ITEM_UNIT) tank = i;
  ASSERT_GE(tank, 0);

  // A plain click (the mouse on the cell) queues at the back, Ctrl at the
  // front; both reach the hall as 422 and only after the game steps.
  const RECT cell = units->GetControl(BUILD_CELL_FIRST + tank - units->GetFirstVisible())->GetRect();
  const int32_t cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
  InterfaceEvent e{cx, cy, 0, 0, 0};
  InterfaceHookMessage(512, e, 0);
  InterfaceHookMessage(513, e, 1);
  InterfaceHookMessage(514, e, 0);
  g_mods = GC_MOD_CTRL;
  units->OnItemClick(tank);
  g_mods = 0;
  std::vector<CCommand*> orders = Pending();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]->m_nType, 422);
  EXPECT_EQ(orders[0]->m_nValues[0], 0);
  EXPECT_EQ(orders[1]->m_nValues[0], 1);
  EXPECT_EQ(orders[1]->m_ParamIDs[0], units->Items()[size_t(tank)].typeId);
  const int32_t before = hall->m_arrProductionQueue.GetCount() + hall->m_arrInProduction.GetCount();
  CGame::Step();
  EXPECT_EQ(hall->m_arrProductionQueue.GetCount() + hall->m_arrInProduction.GetCount(), before + 2);

  // The strip shows the jobs, the one in production first with its bar.
  Timer(queue);
  ASSERT_EQ(queue->GetItemCount(), 2);
  EXPECT_NE(queue->Items()[0].producer, nullptr);
  EXPECT_GT(queue->Items()[0].progressMax, 0);
  EXPECT_GE(queue->Items()[0].progressPos, 0);
  const int32_t serial = queue->Items()[1].serial;
  queue->OnItemClick(1);
  orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 424);
  EXPECT_EQ(orders[0]->m_nParam, serial);
  EXPECT_EQ(orders[0]->m_nValues[0], 1);  // not looped yet: switch it on
  CGame::Step();
  Timer(queue);
  EXPECT_EQ(queue->Items()[1].looped, 1);
  queue->OnItemClick(1);
  EXPECT_EQ(Pending().at(0)->m_nValues[0], 0);
  CGame::Step();

  queue->OnItemRightClick(1);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Pending()[0]->m_nType, 423);
  CGame::Step();
  Timer(queue);
  EXPECT_EQ(queue->GetItemCount(), 1);
}

TEST_F(BuildPanelDemoTest, ThreeTanksOrderedThroughThePanelAreMade) {
  CUnitsList* units = OpenHallList();
  ASSERT_NE(units, nullptr);
  // The hall pays its jobs from the player's stock.
  const int32_t stock[3] = {1000, 1000, 1000};
  CGame::GetLocalPlayer()->StoreResources(stock);
  const size_t tanksBefore = CGame::GetLocalPlayer()->m_arrUnits.size();
  for (int k = 0; k < 3; ++k) units->OnItemClick(0);
  // Three tank jobs at once (the hall takes three), 60 ticks each.
  for (int i = 0; i < 400 && CGame::GetLocalPlayer()->m_arrUnits.size() < tanksBefore + 3; ++i) CGame::Step();
  EXPECT_EQ(CGame::GetLocalPlayer()->m_arrUnits.size(), tanksBefore + 3);
}

// The build robot's item opens the race's buildings (each table's type,
// no construction site, nothing of the other race); a click on the power
// plant starts its placement for the robot. (SkirmishBuildRun places it
// and sees it built.)
TEST_F(BuildPanelDemoTest, TheRobotListsTheRacesBuildingsAndPlacesOneForItself) {
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  int32_t robotItem = -1;
  for (int32_t i = 0; i < panel->GetItemCount(); ++i)
    if (panel->GetItem(i).kind == BUILD_LIST_ROBOT && panel->GetItem(i).enabled) robotItem = i;
  ASSERT_GE(robotItem, 0);
  CActive* robot = panel->GetItem(robotItem).objects.at(0);
  panel->OnItemClick(robotItem);
  auto* list = dynamic_cast<CBuildingsList*>(GetFirstList());
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  int32_t plant = -1;
  for (const CBuildingsListItem& item : list->Items()) {
    names.push_back(GetParamRecord(item.typeId)->GetName());
    if (names.back() == "PowerPlantN") plant = int32_t(names.size()) - 1;
  }
  for (const char* name : {"HallN", "PowerPlantN", "WallN", "MineN", "RefineryN"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  for (const char* name : {"SiteN", "SiteS", "HallS", "TankN"})
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  ASSERT_GE(plant, 0);
  const ParamID plantType = list->Items()[size_t(plant)].typeId;
  EXPECT_EQ(plantType, FindParamID("PowerPlantN"));

  list->OnItemClick(plant);
  const PlacementModeView mode = GetPlacementModeView();
  EXPECT_NE(mode.state, 0);
  EXPECT_EQ(mode.designID, plantType);
  EXPECT_EQ(mode.requester, robot);
  CancelPlacement();
}

// The orbital list (type 1) shows the player's queued constructions of a
// type: the count from two on, the first one's progress, and both follow
// the queue each tick; a right click cancels the latest one (order 138).
TEST_F(BuildPanelDemoTest, TheOrbitalListFollowsTheQueuedConstructions) {
  CPlayer* local = CGame::GetLocalPlayer();
  // The silo is the North's orbital type; a hall's site queued first.
  const ParamID silo = FindParamID("SiloN"), hall = FindParamID("HallN");
  ASSERT_NE(silo, 0u);
  local->m_bInstantPayment = 0;
  local->AddPaidBuildingSite(hall, 40, 40, 0, nullptr, 0);
  ASSERT_TRUE(local->AddPaidBuildingSite(silo, 30, 30, 0, nullptr, 0));
  ASSERT_TRUE(local->AddPaidBuildingSite(silo, 34, 30, 0, nullptr, 0));
  local->m_arrReservedSlots[1].cost.m_nProgress = 7;
  local->m_arrReservedSlots[1].cost.m_nDuration = 70;
  auto* list = CreateBuildingsList(0, nullptr, BUILD_LIST_ORBITAL);
  ASSERT_NE(list, nullptr);
  int32_t at = -1;
  for (size_t i = 0; i < list->Items().size(); ++i)
    if (list->Items()[i].typeId == silo) at = int32_t(i);
  ASSERT_GE(at, 0);
  const CBuildingsListItem& item = list->Items()[size_t(at)];
  EXPECT_EQ(item.queued, 2);
  EXPECT_EQ(item.pendingIndex, 1);
  int32_t position = 0, maximum = 0;
  list->GetItemProgress(at, &position, &maximum);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(maximum, 70);
  EXPECT_EQ(std::u16string(list->GetItemLabel1(at).c_str()),
            std::u16string(FormatTranslated("translateBuildCountFormat", 2).c_str()));

  local->m_arrReservedSlots[1].cost.m_nProgress = 21;
  local->RemoveReservedSlotForOrder(silo);
  CGame::Step();
  list->CatchUpWithTick();
  EXPECT_EQ(list->Items()[size_t(at)].queued, 1);
  EXPECT_TRUE(list->GetItemLabel1(at).IsEmpty());
  list->GetItemProgress(at, &position, &maximum);
  EXPECT_GE(position, 21);
  EXPECT_EQ(position, local->m_arrReservedSlots[1].cost.m_nProgress);
  EXPECT_EQ(maximum, local->m_arrReservedSlots[1].cost.m_nDuration);
  CloseBuildLists();
}

// The race's plug-in buildings (race flag 0x40) are the panel's first item,
// ahead of the robot's: its list holds the power cell, which the robot's
// does not, and offers it only while a hub has a free socket (the start kit
// has no hub); the exit bay likewise waits for a delivery station.
TEST_F(BuildPanelDemoTest, ThePlugInItemListsTheCellWhichWaitsForAHubsFreeSocket) {
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_GE(panel->GetItemCount(), 2);
  EXPECT_EQ(panel->GetItem(0).kind, BUILD_LIST_UPGRADES);
  EXPECT_EQ(panel->GetItem(1).kind, BUILD_LIST_ROBOT);
  panel->OnItemClick(1);
  auto* robotList = dynamic_cast<CBuildingsList*>(GetFirstList());
  ASSERT_NE(robotList, nullptr);
  for (const CBuildingsListItem& item : robotList->Items())
    EXPECT_NE(item.typeId, FindParamID("PowerCellN")) << "the robot's list";
  panel->OnItemClick(0);
  auto* list = dynamic_cast<CBuildingsList*>(GetFirstList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetListType(), 2);
  // The hub's plug-ins, the power cell and the booster, then the delivery
  // station's exit bay; none has a host with a free socket yet.
  ASSERT_EQ(list->Items().size(), 3u);
  EXPECT_EQ(list->Items()[0].typeId, FindParamID("PowerCellN"));
  EXPECT_EQ(list->Items()[1].typeId, FindParamID("BoosterN"));
  EXPECT_EQ(list->Items()[2].typeId, FindParamID("ExitBayN"));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list->IsItemEnabled(i), 0) << i;
  list->OnItemClick(0);
  EXPECT_EQ(GetPlacementModeView().state, 0);
}

// In build-shortcut mode (549) a digit takes the panel's item of that
// place and a letter the open list's; the key's release and keys of no
// item end there too, and with the mode off the digits are group keys.
TEST_F(BuildPanelDemoTest, BuildKeysReachThePanelAndItsListInShortcutMode) {
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  int32_t hallItem = -1;
  for (int32_t i = 0; i < panel->GetItemCount() && i < 10; ++i)
    if (panel->GetItem(i).kind == BUILD_LIST_UNITS && panel->GetItem(i).enabled) hallItem = i;
  ASSERT_GE(hallItem, 0);
  for (int32_t k = 0; k < 3; ++k) CGame::GetLocalPlayer()->m_Reserve.m_nAmounts[k][0] += 10000;
  const int32_t digit = panel->GetShortcutKey(hallItem);
  CloseBuildLists();  // the panel opened on its first source's list
  ASSERT_EQ(GetFirstList(), nullptr);
  ASSERT_EQ(IsBuildShortcutMode(), 0);
  OnGameKey(digit, 1);
  OnGameKey(digit, 0);
  EXPECT_EQ(GetFirstList(), nullptr) << "mode off: the digit is a group key";

  DispatchShortcut(549, 1);
  ASSERT_EQ(IsBuildShortcutMode(), 1);
  OnGameKey(digit, 0);
  EXPECT_EQ(GetFirstList(), nullptr) << "a release does nothing";
  OnGameKey(digit, 1);
  auto* units = dynamic_cast<CUnitsList*>(GetFirstList());
  ASSERT_NE(units, nullptr);
  int32_t tank = -1;
  for (int32_t i = 0; i < units->GetItemCount(); ++i)
    if (units->Items()[size_t(i)].itemType == UNITS_ITEM_UNIT) tank = i;
  ASSERT_GE(tank, 0);
  OnGameKey(units->GetShortcutKey(tank), 1);
  std::vector<CCommand*> orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 422);
  EXPECT_EQ(orders[0]->m_ParamIDs[0], units->Items()[size_t(tank)].typeId);
  OnGameKey(units->GetShortcutKey(26), 1);  // a letter past the items
  EXPECT_EQ(Pending().size(), 1u);
  DispatchShortcut(549, 1);
  EXPECT_EQ(IsBuildShortcutMode(), 0);
}

// A producer lists only what it can make: the airfield (planes) no tanks,
// the hall (vehicles) its tank.
TEST_F(BuildPanelDemoTest, AnAirfieldListsNoVehicles) {
  const ParamID tank = FindParamID("TankN");
  auto lists = [&](const char* producer) {
    ShowBuildList(FindParamID(producer), nullptr, BUILD_LIST_UNITS);
    auto* units = dynamic_cast<CUnitsList*>(GetFirstList());
    EXPECT_NE(units, nullptr) << producer;
    if (!units) return false;
    for (const CUnitsListItem& item : units->Items())
      if (item.typeId == tank) return true;
    return false;
  };
  EXPECT_FALSE(lists("AirfieldN"));
  EXPECT_TRUE(lists("HallN"));
}

// The hide button slides the panel out to the right and the controller
// closes it at the slide's end; shown again for the selected hall it slides
// in from one panel width to the right.
TEST_F(BuildPanelDemoTest, ThePanelSlidesOutAndInForTheSelection) {
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  const RECT home = panel->GetRect();
  panel->HandleMessage(WMSG_COMMAND, BUILD_HIDE_BUTTON, 0);
  ASSERT_TRUE(panel->HasPlacement());
  ASSERT_EQ(GetBuildPanel(), panel) << "it stays while it slides";
  panel->StepPlacement(1);
  EXPECT_GT(panel->GetRect().left, home.left);
  panel->EndPlacement(1, 0, 1);
  EXPECT_EQ(GetBuildPanel(), nullptr);

  EXPECT_EQ(ShowBuildPanelForSelection(), nullptr) << "nothing selected";
  CBuilding* hall = Hall();
  ASSERT_NE(hall, nullptr);
  GameControl::AddToSelection(hall, 0, 0);
  ASSERT_EQ(GameControl::GetSingleSelectedObject(), hall);
  auto* shown = dynamic_cast<CBuildPanel*>(ShowBuildPanelForSelection());
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->HasPlacement());
  EXPECT_EQ(shown->GetRect().left, home.right) << "the slide starts one width to the right";
  shown->EndPlacement(1, 0, 1);
  EXPECT_EQ(shown->GetRect().left, home.left);
  EXPECT_EQ(GetBuildPanel(), shown);
  EXPECT_EQ(ShowBuildPanelForSelection(), shown);
}

// A list of a given length on the list template: the scroll rules only.
class CountList : public CBuildListPanel {
 public:
  explicit CountList(int32_t n) : m_n(n) {}
  int32_t GetItemCount() override { return m_n; }
  void OnOpen() override {
    BuildControls();
    RefreshCells(0);
  }
  int32_t m_n;
};

class BuildListGridTest : public ingametest::IngameWindowsTest {};

TEST_F(BuildListGridTest, ScrollToAlignsToRowsAndKeepsTheLastRowFilled) {
  struct Case {
    int32_t items, to, first;
  } cases[] = {
      {20, 0, 0}, {20, 4, 3}, {20, 7, 6}, {20, 19, 6}, {20, 100, 6}, {0, 5, 0}, {15, 9, 0}, {40, 40, 27},
  };
  for (const Case& c : cases) {
    auto* list = new CountList(c.items);
    list->AddRef();
    ASSERT_EQ(OpenListWindow(list, BUILD_TEMPLATE_LIST, nullptr), list);
    EXPECT_EQ(list->GetColumns(), 3);
    EXPECT_EQ(list->GetRows(), 5);
    list->ScrollTo(c.to);
    EXPECT_EQ(list->GetFirstVisible(), c.first) << c.items << " items, ScrollTo " << c.to;
    list->Close();
    list->Release();
  }
  // 20 items: forward goes one row at a time and stops at 6 (6 + 15 >= 20);
  // with 15 items it is refused at once, and the scroll buttons hide only
  // where the list says so.
  auto* list = new CountList(20);
  list->AddRef();
  OpenListWindow(list, BUILD_TEMPLATE_LIST, nullptr);
  list->ScrollForward();
  EXPECT_EQ(list->GetFirstVisible(), 3);
  list->ScrollForward();
  list->ScrollForward();
  EXPECT_EQ(list->GetFirstVisible(), 6);
  list->m_n = 15;
  list->RefreshCells(0);
  list->ScrollForward();
  EXPECT_EQ(list->GetFirstVisible(), 0);
  EXPECT_TRUE(list->GetControl(BUILD_SCROLL_FORWARD)->IsVisible());
  EXPECT_TRUE(list->GetControl(BUILD_SCROLL_FORWARD)->GetState() & CSTATE_DISABLED);
  // A click on a cell past the count does nothing (no item to click).
  EXPECT_EQ(list->HandleShortcutKey(999), 0);
  list->Close();
  list->Release();
}

TEST(BuildPanelTexts, UnitLimitLineAndStateHash) {
  SetTranslateCallback(ingametest::TranslateForTests);
  EXPECT_EQ(std::u16string(UnitLimitText(100, 100).c_str()), u"Units 100/100");
  EXPECT_EQ(std::u16string(UnitLimitText(101, 100).c_str()), u"Units 101/100 (over the limit)");
  SetTranslateCallback(nullptr);
  EXPECT_EQ(FoldStateHash({}), 0u);
  EXPECT_EQ(FoldStateHash({5}), 5u);
  const uint32_t h = 100;
  EXPECT_EQ(FoldStateHash({100, 7}), h ^ (h >> 25) ^ 7u ^ (h << 7));
  const int32_t amounts[3] = {10, 5, 0}, fits[3] = {10, 5, 0}, short_[3] = {10, 6, 0};
  EXPECT_EQ(ResourcesCoverCost(amounts, fits), 1);
  EXPECT_EQ(ResourcesCoverCost(amounts, short_), 0);
}

TEST(BuildPanelOrders, APackageGivesOneOrderPerEntryWithItsNumber) {
  ClearPackages();
  ProductionPackage p;
  p.nNumber = 0;
  p.strName = CWString(u"Three");
  for (int32_t k : {PACKAGE_ENTRY_DESIGN, PACKAGE_ENTRY_UNIT, PACKAGE_ENTRY_UNIT}) {
    ProductionPackageItem e;
    e.nKind = k;
    e.nKey = k == PACKAGE_ENTRY_DESIGN ? 7 : -1;
    e.nProduced = 0x00010000u;
    p.arrItems.push_back(e);
  }
  p.nFlags = (1u << 2) | (1u << 3);
  GameControl::StorePackage(p);
  ASSERT_EQ(GameControl::State().ProductionPackageArray.size(), 1u);
  CUnitsListItem item;
  item.itemType = UNITS_ITEM_PACKAGE;
  item.packageIndex = 0;
  item.packageNumber = GameControl::State().ProductionPackageArray[0].nNumber;
  std::vector<CCommand*> orders = MakeProductionOrders(item, 1);
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0]->m_nParam, 7);
  EXPECT_EQ(orders[1]->m_nParam, -1);
  for (CCommand* o : orders) {
    EXPECT_EQ(o->m_nType, 422);
    EXPECT_EQ(o->m_nValues[0], 1);
    EXPECT_EQ(o->m_nValues[2], item.packageNumber);
    o->Release();
  }
  // A package index that no longer exists gives nothing.
  item.packageIndex = 5;
  EXPECT_TRUE(MakeProductionOrders(item, 0).empty());
  ClearPackages();
}

TEST_F(BuildListGridTest, ThePackageEditorStoresOnlyWithEntriesAndANameOfAtMost255) {
  ClearPackages();
  auto* editor = new CBuildPackagesList(0);
  editor->AddRef();
  ASSERT_EQ(OpenListWindow(editor, BUILD_TEMPLATE_PACKAGES, nullptr), editor);
  EXPECT_EQ(editor->SavePackage(), 0);  // no entries
  CUnitsListItem tank;
  tank.itemType = UNITS_ITEM_UNIT;
  tank.typeId = 0x00010000u;
  editor->AddEntry(tank);
  editor->SetControlText(BUILD_PACKAGE_NAME, CWString());
  EXPECT_EQ(editor->SavePackage(), 0);  // empty name: the default comes back
  CWString name;
  editor->GetControlText(BUILD_PACKAGE_NAME, &name);
  EXPECT_FALSE(name.IsEmpty());
  editor->SetControlText(BUILD_PACKAGE_NAME, CWString(std::u16string(300, u'x').c_str()));
  EXPECT_EQ(editor->SavePackage(), 1);
  ASSERT_EQ(GameControl::State().ProductionPackageArray.size(), 1u);
  const ProductionPackage& stored = GameControl::State().ProductionPackageArray[0];
  EXPECT_LE(stored.strName.GetLength(), kMaxPackageNameLength);
  EXPECT_EQ(stored.nFlags, 1u << PACKAGE_ENTRY_UNIT);
  ASSERT_EQ(stored.arrItems.size(), 1u);
  EXPECT_EQ(stored.arrItems[0].nKind, PACKAGE_ENTRY_UNIT);
  editor->Close();
  editor->Release();
  ClearPackages();
}

TEST(BuildPanelLauncher, EachLauncherShowsItsWeaponInProductionThenItsStoreFromTheLast) {
  auto* main = reinterpret_cast<CBuilding*>(0x1000);
  auto* attached = reinterpret_cast<CBuilding*>(0x2000);
  LauncherState a;
  a.stored = {11, 12};
  a.inProduction = 13;
  a.progressPos = 4, a.progressMax = 10;
  LauncherState b;
  b.stored = {21};
  std::vector<CProductionQueueItem> items;
  AppendLauncherItems(items, attached, 0, b, 1);
  AppendLauncherItems(items, main, -1, a, 1);
  std::vector<ParamID> order;
  for (const auto& i : items) order.push_back(i.typeId);
  EXPECT_EQ(order, (std::vector<ParamID>{13, 12, 11, 21}));
  EXPECT_EQ(items[0].looped, 0);  // in production: not ready, with its bar
  EXPECT_EQ(items[0].progressMax, 10);
  EXPECT_EQ(items[1].looped, 1);
  EXPECT_EQ(items[1].designIndex, 1);  // store position
  // Without the store flag only the weapon in production shows.
  items.clear();
  AppendLauncherItems(items, main, -1, a, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, WEAPON_ITEM_BUILDING);
}

TEST_F(BuildListGridTest, TheGroupPopUpTogglesItsKeysGroupAndReplacesAnOpenOne) {
  GameControl::State().BuildGroupAssignmentTable.clear();
  // An item with a design uses the design key even with an object type.
  CBuildGroupDialog* first = OpenBuildGroupDialog(0, 1024, 0, 5, 0x00010000u, 0, 0);
  ASSERT_NE(first, nullptr);
  int32_t type = -1, key = -1;
  first->GetGroupKey(&type, &key);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(key, 5);
  // Flush with the right edge, top at 0.
  EXPECT_EQ(first->GetRect().right, 1024);
  EXPECT_EQ(first->GetRect().top, 0);
  first->AddRef();
  CBuildGroupDialog* dialog = OpenBuildGroupDialog(0, 0, 300, 5, 0, 0, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(first->IsOpen());
  first->Release();
  EXPECT_EQ(dialog->GetRect().left, 0);
  dialog->HandleMessage(WMSG_COMMAND, BUILD_CELL_FIRST + 2, 0);
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_DESIGN, 5), 2);
  EXPECT_TRUE(dialog->GetControl(BUILD_CELL_FIRST + 2)->IsChecked());
  dialog->HandleMessage(WMSG_COMMAND, BUILD_CELL_FIRST + 4, 0);  // moves the key
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_DESIGN, 5), 4);
  EXPECT_FALSE(dialog->GetControl(BUILD_CELL_FIRST + 2)->IsChecked());
  dialog->HandleMessage(WMSG_COMMAND, BUILD_CELL_FIRST + 4, 0);  // the same group again removes it
  EXPECT_LT(GameControl::GetBuildGroup(GROUP_KEY_DESIGN, 5), 0);
  dialog->Close();
  GameControl::State().BuildGroupAssignmentTable.clear();
}

TEST(BuildGroupDialogPlacement, CentredAtTheMouseAndKeptOnScreen) {
  struct Case {
    int32_t centre, size, limit, left;
  } cases[] = {{0, 100, 1024, 0}, {500, 100, 1024, 450}, {1020, 100, 1024, 924}, {974, 100, 1024, 924},
               {973, 100, 1024, 923}};
  for (const Case& c : cases) EXPECT_EQ(CentreClamped(c.centre, c.size, c.limit), c.left) << c.centre;
}

}  // namespace build_panels_test
