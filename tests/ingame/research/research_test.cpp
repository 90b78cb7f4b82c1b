// The research texts and states, the research tree's shape (left-out
// researches, cycles, the item cap), the unit designer's part lists and the
// two dialogs on the demo: orders 132..135 and 136 reach the local player
// through the game control and a design made in the constructor is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/building_kinds.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/world/world.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/script/script_instance.h"
#include "game/units/unit.h"
#include "game/session/game.h"
#include "game/session/session_control.h"
#include "ingame/build/build_panels.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/designer_lists.h"
#include "ingame/research/dialog_buttons.h"
#include "ingame/research/research_dialog.h"
#include "ingame/research/research_dialogs.h"
#include "ingame/research/research_status.h"
#include "ingame/research/unit_constructor.h"
#include "ingame/describe/type_description.h"
#include "ingame/research/upgrade_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ui/window_manager.h"
#include "ingame/research/game_dialogs.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/ingame/describe/describe_test_util.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "ui/anim_button.h"

namespace research_test {

using describetest::Id;
using describetest::Narrow;

void UseTexts() {
  describetest::UseTestLanguage();
  const std::pair<const char*, const char16_t*> texts[] = {
      {"translatePriceCrystal", u"%d C"},
      {"translatePriceMetal", u"%d M"},
      {"translatePriceWater", u"%d W"},
      {"translateTimeSec", u"%d s"},
      {"translateTimeMinSec", u"%d:%d"},
      {"translateResStateNotAvailableForResearch", u"Locked"},
      {"translateResStateAvailableForResearch", u"Open"},
      {"translateResStateResearching", u"Running"},
      {"translateResStateResearchingShort", u"Run"},
      {"translateResStateResearched", u"Done"},
      {"translateExtraPreviousResearches", u"Also:"},
      {"translateResearchNameOnlyFormat", u"[%s]"},
      {"translateResearchNameDescriptionFormat", u"%s: %s"},
      {"translateA", u"Alpha"},
      {"translateB", u"Beta"},
      {"translateC", u"Gamma"},
      {"translateD", u"Delta"},
      {"translateDescriptionD", u"Line1\nLine2"},
  };
  for (const auto& [key, text] : texts) describetest::SetTranslation(key, text);
}

// The upgrade price label: one empty line per missing resource above the
// total label, then the non-zero totals in crystal, metal, water order.
TEST(UpgradePrice, LabelLinesFollowTheNonZeroTotals) {
  UseTexts();
  describetest::SetTranslation("translateTotalPriceLabel", u"Total");
  const struct {
    int32_t totals[3];
    const char16_t* text;
  } cases[] = {{{0, 0, 0}, u""},
               {{0, 40, 0}, u"\n\nTotal\n40 M"},
               {{5, 0, 7}, u"\nTotal\n5 C\n7 W"},
               {{1, 2, 3}, u"Total\n1 C\n2 M\n3 W"}};
  for (const auto& c : cases) EXPECT_EQ(Narrow(FormatUpgradePrice(c.totals)), Narrow(CWString(c.text)));
}

// Researches A, B, C and D; D needs A, B and C.
void LoadResearches() {
  describetest::LoadParams({}, {{"A"}, {"B"}, {"C"}, {"D", {1, 2, 3}}});
}

CResearchRecord* R(ResearchID id) { return GetResearchRecord(id); }

TEST(ResearchTexts, StatusTextsFollowStatePriceAndTime) {
  UseTexts();
  LoadResearches();
  const int32_t none[3] = {0, 0, 0};
  struct Case {
    const char* what;
    int32_t state, progress, total, time;
    int32_t cost[3];
    int32_t remaining[3];
    const char* title;
  } cases[] = {
      {"free research: only time and state", 1, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, "[Alpha]\n0 s\nOpen"},
      {"59 seconds", 1, 0, 0, 1779, {0, 0, 0}, {0, 0, 0}, "[Alpha]\n59 s\nOpen"},
      {"60 seconds", 1, 0, 0, 1800, {0, 0, 0}, {0, 0, 0}, "[Alpha]\n1:0\nOpen"},
      {"prices in crystal, metal, water order, zeros left out", 0, 0, 0, 30, {5, 0, 7}, {0, 0, 0},
       "[Alpha]\n5 C\n7 W\n1 s\nLocked"},
      {"running: what is left to pay and to do", 4, 300, 900, 30, {5, 6, 7}, {1, 0, 2}, "[Alpha]\n1 C\n2 W\n20 s\nRunning"},
      {"researched: the state text alone", 6, 0, 0, 900, {5, 6, 7}, {0, 0, 0}, "[Alpha]\nDone"},
  };
  for (const Case& c : cases) {
    R(1)->m_nTime = c.time;
    for (int k = 0; k < 3; ++k) R(1)->m_nCost[k] = c.cost[k];
    CWString title, body;
    FormatResearchTexts(1, c.state, c.progress, c.total, c.remaining, &title, &body, 0, 0);
    EXPECT_EQ(Narrow(title), c.title) << c.what;
    EXPECT_EQ(Narrow(body), "") << c.what;
  }
  // The short state texts only with their flag.
  CWString title, body;
  const int32_t left[3] = {0, 0, 0};
  FormatResearchTexts(1, 4, 0, 30, left, &title, &body, 0, 1);
  EXPECT_EQ(Narrow(title), "[Alpha]\n1 s\nRun");
  (void)none;
}

TEST(ResearchTexts, ExtraPrerequisitesDescriptionsAndMarkup) {
  UseTexts();
  LoadResearches();
  const int32_t none[3] = {0, 0, 0};
  CWString title, body;
  // Not available: every prerequisite after the first is listed (the first
  // is the tree parent); with a description the body carries it.
  FormatResearchTexts(4, 0, 0, 0, none, &title, &body, 0, 0);
  EXPECT_EQ(Narrow(title), "Delta\n0 s\nLocked\nAlso:\nBeta\nGamma");
  EXPECT_EQ(Narrow(body), "Delta: Line1<br>Line2\n0 s\nLocked\nAlso:\nBeta\nGamma");
  // Available: no list; the no-description flag gives the name-only form.
  FormatResearchTexts(4, 1, 0, 0, none, &title, &body, 1, 0);
  EXPECT_EQ(Narrow(title), "[Delta]\n0 s\nOpen");
  EXPECT_EQ(Narrow(body), "");
  // A marked-up format takes "<br>" before the status and in it.
  describetest::SetTranslation("translateResearchNameDescriptionFormat", u"<p>%s</p><p>%s</p>");
  FormatResearchTexts(4, 1, 0, 0, none, &title, &body, 0, 0);
  EXPECT_EQ(Narrow(body), "<p>Delta</p><p>Line1<br>Line2</p><br>0 s<br>Open");
  describetest::SetTranslation("translateResearchNameDescriptionFormat", u"%s: %s");
  // An ID outside the table has no name.
  FormatResearchTexts(99, 1, 0, 0, none, &title, &body, 0, 0);
  EXPECT_EQ(Narrow(title), "[]\n0 s\nOpen");
}

TEST(ResearchTree, LeavesOutForeignBlockedSelfListedAndCyclicResearches) {
  UseTexts();
  // 1 root, 2 child of 1, 3 another race, 4 child of 3, 5 child of 4,
  // 6 lists itself, 7 and 8 a cycle, 9 child of 7, 10 a second root, 11
  // child of 10 listed before its parent's sibling 12 (child of 1).
  describetest::LoadParams({}, {{"R1"}, {"R2", {1}}, {"R3"}, {"R4", {3}}, {"R5", {4}}, {"R6", {6}}, {"R7", {8}},
                                {"R8", {7}}, {"R9", {7}}, {"R10"}, {"R11", {10}}, {"R12", {1}}});
  for (ResearchID j = 1; j < GetResearchCount(); ++j) R(j)->m_nRace = 1;
  R(3)->m_nRace = 2;
  CGamePlayer player;
  player.Setup(0, 1, 1, 1, CWString(u"P"), 0, 0);
  std::vector<int32_t> roots;
  const std::vector<ResearchTreeNode> nodes = BuildResearchTree(&player, &roots);
  std::vector<ResearchID> ids;
  for (const ResearchTreeNode& n : nodes) ids.push_back(n.research);
  EXPECT_EQ(ids, (std::vector<ResearchID>{1, 2, 10, 11, 12}));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(nodes[size_t(roots[0])].research, 1);
  EXPECT_EQ(nodes[size_t(roots[1])].research, 10);
  const ResearchTreeNode& r1 = nodes[size_t(roots[0])];
  ASSERT_EQ(r1.children.size(), 2u);
  EXPECT_EQ(nodes[size_t(r1.children[0])].research, 2);
  EXPECT_EQ(nodes[size_t(r1.children[1])].research, 12);

  // A disabled research takes its descendants out.
  player.EnableResearch(1, 0);
  BuildResearchTree(&player, &roots);
  EXPECT_EQ(BuildResearchTree(&player, &roots).size(), 2u);
}

TEST(ResearchTree, MakesAtMostAThousandItems) {
  UseTexts();
  std::vector<describetest::Research> many(1200, describetest::Research{"Many"});
  describetest::LoadParams({}, many);
  CGamePlayer player;
  player.Setup(0, 0, 1, 1, CWString(u"P"), 0, 0);
  std::vector<int32_t> roots;
  EXPECT_EQ(BuildResearchTree(&player, &roots).size(), size_t(kMaxResearchItems));
}

TEST(ResearchTree, LinesAreClippedAtTheFirstEdgeCrossed) {
  const RECT clip{10, 10, 110, 60};
  struct Case {
    float a[2], b[2];
    bool drawn;
    float outX, outY;
  } cases[] = {
      {{20, 20}, {50, 40}, true, 50, 40},      // inside: unchanged
      {{-5, 0}, {0, -5}, false, 0, 0},         // both outside
      {{50, 30}, {50, -30}, true, 50, 10},     // through the top edge
      {{50, 30}, {200, 30}, true, 109, 30},    // the right edge at right - 1
      {{50, 30}, {50, 100}, true, 50, 59},     // the bottom edge at bottom - 1
  };
  for (Case& c : cases) {
    float a[2] = {c.a[0], c.a[1]}, b[2] = {c.b[0], c.b[1]};
    EXPECT_EQ(ClipResearchLine(clip, a, b), c.drawn);
    if (c.drawn) {
      EXPECT_FLOAT_EQ(b[0], c.outX);
      EXPECT_FLOAT_EQ(b[1], c.outY);
    }
  }
}

// --- designer part lists ----------------------------------------------------------------

// Table 0: chassis (0 two weapon slots and slots 4, 6, 7; 1 four weapon
// slots); table 1: parts. Weapons W1 (takes upgrades), W2 (takes none), the
// upgrade U, a slot-4 part S4 and equipment E.
void LoadDesignerParams() {
  describetest::UseTestLanguage();
  const std::map<int32_t, int32_t> weapon = {{0, 0x19}, {6, 1}, {7, 1}, {9, PART_KIND_WEAPON}};
  std::map<int32_t, int32_t> w1 = weapon, upgrade = {{0, 0x19}, {6, 1}, {7, 0x100}, {9, PART_KIND_WEAPON}};
  w1[8] = 0x100;
  describetest::LoadParams(
      {{{{"Two", {{0, 0x2025}, {24, 1}, {25, 1}, {26, 1}, {29, 2}, {31, 4}, {32, 4}, {67, 1}}},
         {"Four", {{0, 0x2025}, {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {67, 1}}}}},
       {{{"W1", w1},
         {"W2", weapon},
         {"U", upgrade},
         {"S4", {{0, 0x9}, {6, 1}, {7, 2}, {9, PART_KIND_SLOT4}}},
         {"E", {{0, 0x29}, {6, 1}, {7, 4}, {9, PART_KIND_EQUIPMENT}}}}}});
}

DesignerItemList Candidates() {
  DesignerItemList list;
  for (int32_t r = 0; r < 5; ++r) list.push_back(DesignerItem{Id(1, r), 0, 0});
  return list;
}

TEST(DesignerLists, WeaponsUpgradesSlotPartsAndEquipmentSpreadOverTheLists) {
  LoadDesignerParams();
  const ParamID two = Id(0, 0), four = Id(0, 1), w1 = Id(1, 0), w2 = Id(1, 1), u = Id(1, 2), s4 = Id(1, 3),
                e = Id(1, 4);
  CObjectTemplate design;
  design.m_Chassis = two;
  DesignerLists lists;
  lists.Build(design, Candidates());
  // Weapons of slot 0, their upgrades, weapons of slot 1, their upgrades.
  EXPECT_EQ(lists.listSlot[0], 0);
  EXPECT_EQ(lists.listSlot[1], 0);
  EXPECT_EQ(lists.listIsUpgrade[1], 1);
  EXPECT_EQ(lists.listSlot[2], 1);
  EXPECT_EQ(lists.listSlot[3], 1);
  EXPECT_EQ(lists.listIsUpgrade[3], 1);
  ASSERT_EQ(lists.partLists[0].size(), 2u);
  EXPECT_EQ(lists.partLists[0][0].id, w1);
  EXPECT_EQ(lists.slotToList[1], 2);
  ASSERT_EQ(lists.slot4List.size(), 1u);
  EXPECT_EQ(lists.slot4List[0].id, s4);
  EXPECT_EQ(lists.equipmentSlots, (std::vector<int32_t>{6, 7}));
  EXPECT_EQ(lists.selectedEquipmentSlot, 0);
  ASSERT_EQ(lists.equipmentList.size(), 1u);

  // Choosing W1 fills its upgrade list; U goes on; W2 (no upgrades) clears
  // the upgrade and empties the list.
  ASSERT_TRUE(lists.ChooseListItem(0, 0, &design, Candidates()));
  ASSERT_EQ(lists.partLists[1].size(), 1u);
  EXPECT_EQ(lists.partLists[1][0].id, u);
  ASSERT_TRUE(lists.ChooseListItem(1, 0, &design, Candidates()));
  EXPECT_EQ(design.m_Slots[0][1], u);
  ASSERT_TRUE(lists.ChooseListItem(0, 1, &design, Candidates()));
  EXPECT_EQ(design.m_Slots[0][0], w2);
  EXPECT_EQ(design.m_Slots[0][1], 0u);
  EXPECT_TRUE(lists.partLists[1].empty());

  // Equipment for the first equipment slot selects the empty second one.
  ASSERT_TRUE(lists.ChooseEquipment(0, &design));
  EXPECT_EQ(design.m_Slots[6][0], e);
  EXPECT_EQ(lists.selectedEquipmentSlot, 1);
  // A right click on the selected slot's current part removes it.
  lists.FillEquipmentList(0, design);
  EXPECT_TRUE(lists.RemoveEquipment(0, &design));
  EXPECT_EQ(design.m_Slots[6][0], 0u);

  // Complete once slots 0, 1 and 4 hold parts; the equipment slots may stay empty.
  EXPECT_FALSE(IsDesignComplete(design));
  ASSERT_TRUE(lists.ChooseListItem(2, 1, &design, Candidates()));
  EXPECT_FALSE(IsDesignComplete(design));
  ASSERT_TRUE(lists.ChooseSlotPart(4, lists.slot4List, 0, &design));
  EXPECT_TRUE(IsDesignComplete(design));

  // Four weapon slots and upgradable weapons: the fourth slot gets no list.
  CObjectTemplate wide;
  wide.m_Chassis = four;
  lists.Build(wide, Candidates());
  EXPECT_EQ(lists.slotToList[0], 0);
  EXPECT_EQ(lists.listIsUpgrade[1], 1);
  EXPECT_EQ(lists.slotToList[1], 2);
  EXPECT_EQ(lists.slotToList[3], -1);
  // A not-available item cannot be chosen.
  DesignerItemList locked = Candidates();
  for (DesignerItem& i : locked) i.notAvailable = 1;
  lists.Build(wide, locked);
  EXPECT_FALSE(lists.ChooseListItem(0, 0, &wide, locked));
}

// --- the dialogs on the demo --------------------------------------------------------------

class ResearchDemoTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    StartDemo();
    for (int i = 0; i < 5; ++i) CGame::Step();
    ResetResearchDialogMemory();
  }
  void TearDown() override {
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  static std::vector<CCommand*> Pending() {
    std::vector<CCommand*> out;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i)
      if (local->GetPending(i).nKind == PENDING_ORDER && local->GetPending(i).pCommand)
        out.push_back(local->GetPending(i).pCommand);
    return out;
  }
  static int32_t State(ResearchID r) {
    ResearchStatus s;
    GetResearchStatus(r, &s);
    return s.state;
  }
};

TEST_F(ResearchDemoTest, TreeOrdersGoThroughTheGameControlAndStatesFollow) {
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  CResearchDialog* d = OpenResearchDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  const ResearchID armour = FindResearchID(local->GetGamePlayer()->m_nRace == 1 ? "ResArmourN" : "ResArmourS");
  const ResearchID cannon = armour + 2, heavy = armour + 4;
  ASSERT_GT(armour, 0);
  EXPECT_EQ(d->Nodes().size(), 8u);  // the player's race only
  EXPECT_EQ(State(armour), RES_AVAILABLE);
  EXPECT_EQ(State(cannon), RES_NOT_AVAILABLE);
  // The state table: a click on an available item orders 132 through the
  // game control's entry; the order reaches the player at its step.
  const int32_t item = d->ItemOfResearch(armour);
  d->HandleMessage(WMSG_COMMAND, uintptr_t(RES_ITEM_FIRST + item), 0);
  std::vector<CCommand*> orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 132);
  EXPECT_EQ(orders[0]->m_ResearchID, armour);
  CGame::Step();
  ResearchStatus s;
  GetResearchStatus(armour, &s);
  EXPECT_EQ(s.state, RES_ORDERED_WAITING);
  EXPECT_EQ(s.queuePosition, 0);
  d->HandleMessage(WMSG_TIMER, 0, 0);
  // The queue label of the first queued research reads position 1.
  CInterfaceControl* label = d->GetControl(RES_LABEL_FIRST + item);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(Narrow(label->GetText()), "1");
  // A click on a queued item does nothing; a right click cancels it (133).
  d->HandleMessage(WMSG_COMMAND, uintptr_t(RES_ITEM_FIRST + item), 0);
  EXPECT_TRUE(Pending().empty());
  d->CancelResearch(item);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Pending()[0]->m_nType, 133);
  CGame::Step();
  EXPECT_EQ(State(armour), RES_AVAILABLE);
  d->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(d->GetControl(RES_LABEL_FIRST + item), nullptr);
  // A right click on an available item does nothing.
  d->CancelResearch(item);
  EXPECT_TRUE(Pending().empty());
  // Ordering a locked research queues it with what it lacks: state 3.
  d->OrderResearch(d->ItemOfResearch(cannon));
  CGame::Step();
  GetResearchStatus(cannon, &s);
  EXPECT_EQ(s.state, RES_ORDERED_NOT_AVAILABLE_WAITING);
  EXPECT_GE(s.queuePosition, 1);
  // A researched research: state 6, its button disabled after the update.
  local->GetGamePlayer()->MarkResearchDone(armour);
  EXPECT_EQ(State(armour), RES_RESEARCHED);
  CGame::Step();
  d->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_TRUE(d->GetControl(RES_ITEM_FIRST + item)->GetState() & CSTATE_DISABLED);
  // The heavy armour lists its second prerequisite while it lacks it.
  CWString title, body;
  const int32_t none[3] = {0, 0, 0};
  FormatResearchTexts(heavy, RES_NOT_AVAILABLE, 0, 0, none, &title, &body, 0, 0);
  EXPECT_NE(Narrow(title).find("translateResEngines"), std::string::npos) << Narrow(title);
  d->Close();
}

CActive* g_researchingBuilding = nullptr;

// The research dialogs share their keys: pause and step ahead act outside
// network games, and the dialog shortcuts close one dialog for the other.
// Here a key word is the interface command its binding sends.
TEST_F(ResearchDemoTest, SharedDialogKeysPauseStepAndSwitchDialogs) {
  InstallResearchDialogs();
  const IngameServices saved = GetIngameServices();
  IngameServices s = saved;
  static int32_t dispatched = 0;
  s.isShortcutKey = [](int32_t command, uint32_t key) { return int32_t(uint32_t(command) == key); };
  s.dispatchShortcut = [](int32_t command, int32_t) { dispatched = command; };
  SetIngameServices(s);
  auto open = [](int32_t kind) -> CInterfaceWindow* {
    for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
      if (CInterfaceWindow* w = GetInterfaceWindow(i); w && w->GetWindowKind() == kind && w->IsOpen()) return w;
    return nullptr;
  };
  auto press = [](CInterfaceWindow* w, int32_t command) { return w->HandleMessage(256, 0, intptr_t(command)); };

  CInterfaceWindow* tree = OpenResearchDialog();
  ASSERT_NE(tree, nullptr);
  UiRef<CInterfaceWindow> keepTree(tree);
  const int32_t paused = CGame::IsPaused();
  EXPECT_EQ(press(tree, eShortcutPause), 1);
  EXPECT_NE(CGame::IsPaused(), paused);
  EXPECT_EQ(press(tree, eShortcutStepGameAhead), 1);
  EXPECT_EQ(dispatched, eShortcutStepGameAhead);
  EXPECT_EQ(press(tree, eShortcutConstructor), 1);
  EXPECT_FALSE(tree->IsOpen());
  CInterfaceWindow* constructor = open(DIALOG_KIND_UNIT_CONSTRUCTOR);
  ASSERT_NE(constructor, nullptr);
  UiRef<CInterfaceWindow> keepConstructor(constructor);

  // In the constructor its own shortcut closes it; the tree's opens the tree.
  EXPECT_EQ(press(constructor, eShortcutResearchTree), 1);
  EXPECT_FALSE(constructor->IsOpen());
  CInterfaceWindow* again = open(DIALOG_KIND_RESEARCH_TREE);
  ASSERT_NE(again, nullptr);
  UiRef<CInterfaceWindow> keepAgain(again);
  EXPECT_EQ(press(again, eShortcutResearchTree), 1);
  EXPECT_FALSE(again->IsOpen());
  CInterfaceWindow* designer = CreateUnitConstructorDialog();
  ASSERT_NE(designer, nullptr);
  UiRef<CInterfaceWindow> keepDesigner(designer);
  EXPECT_EQ(press(designer, eShortcutConstructor), 1);
  EXPECT_FALSE(designer->IsOpen());
  // Other keys and a network game's pause go on to the window's default.
  CInterfaceWindow* last = OpenResearchDialog();
  ASSERT_NE(last, nullptr);
  UiRef<CInterfaceWindow> keepLast(last);
  const int32_t before = CGame::IsPaused();
  const int32_t state = CGame::m_nGameState;
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  press(last, eShortcutPause);
  CGame::m_nGameState = state;
  EXPECT_EQ(CGame::IsPaused(), before);
  EXPECT_TRUE(last->IsOpen());
  CGame::SetPause(paused);
  SetIngameServices(saved);
}

TEST_F(ResearchDemoTest, AResearchUnderWayIsHeldResumedAndCancelled) {
  CPlayer* local = CGame::GetLocalPlayer();
  const ResearchID armour = FindResearchID(local->GetGamePlayer()->m_nRace == 1 ? "ResArmourN" : "ResArmourS");
  // The hall stands in for a research centre that works on the research.
  CBuilding* hall = nullptr;
  for (CActive* b : local->m_arrBuildings)
    if (b && b->RecordInt(BV_KIND) == BUILDING_KIND_PRODUCTION_HALL) hall = static_cast<CBuilding*>(b);
  ASSERT_NE(hall, nullptr);
  CResearchEntry entry;
  entry.m_Research = armour;
  entry.m_Cost.m_nDuration = 900;
  entry.m_Cost.m_nProgress = 300;
  entry.m_Cost.m_nRequired[0] = 200;
  entry.m_Cost.m_nPaid[0] = 50;
  hall->m_arrResearch.Add(entry);
  g_researchingBuilding = hall;
  const CPlayerServices saved = GetPlayerServices();
  CPlayerServices s = saved;
  s.findResearchBuilding = [](CPlayer*, ResearchID) { return g_researchingBuilding; };
  SetPlayerServices(s);
  ResearchStatus status;
  GetResearchStatus(armour, &status);
  EXPECT_EQ(status.state, RES_RESEARCHING);
  EXPECT_EQ(status.progress, 300);
  EXPECT_EQ(status.total, 900);
  EXPECT_EQ(status.remaining[0], 150);
  // Running: a click holds it (134) and its item has a progress bar.
  CResearchDialog* d = OpenResearchDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  const int32_t item = d->ItemOfResearch(armour);
  EXPECT_NE(d->GetControl(RES_BAR_FIRST + item), nullptr);
  d->OrderResearch(item);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Pending()[0]->m_nType, 134);
  d->Close();
  // On hold: a click resumes it (135); a right click cancels it (133).
  hall->m_arrResearch[hall->m_arrResearch.GetCount() - 1].m_nValue = 1;
  EXPECT_EQ(State(armour), RES_RESEARCHING_PAUSED);
  d = OpenResearchDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep2(d);
  d->OrderResearch(item);
  d->CancelResearch(item);
  ASSERT_EQ(Pending().size(), 3u);
  EXPECT_EQ(Pending()[1]->m_nType, 135);
  EXPECT_EQ(Pending()[2]->m_nType, 133);
  d->Close();
  SetPlayerServices(saved);
  hall->m_arrResearch.RemoveAt(hall->m_arrResearch.GetCount() - 1);
  g_researchingBuilding = nullptr;
}

TEST_F(ResearchDemoTest, TreeScrollsAndHidesWhatIsNotAvailable) {
  CResearchDialog* d = OpenResearchDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  const RECT area = d->TreeArea();
  ASSERT_GT(d->ContentWidth(), 0);
  // The demo tree fits the area: no scroll buttons.
  if (d->ContentWidth() <= area.right - area.left) {
    CInterfaceControl* left = d->GetControl(RES_SCROLL_LEFT);
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->GetState() & CSTATE_HIDDEN);
  }
  d->SetHideUnavailable(1);
  int32_t hidden = 0;
  for (const ResearchTreeNode& n : d->Nodes()) {
    if (n.status.state == RES_NOT_AVAILABLE) {
      EXPECT_TRUE(n.hiddenByFilter);
      EXPECT_FALSE(n.inView);
      ++hidden;
    }
  }
  EXPECT_GT(hidden, 0);
  d->Close();
  // The switch is remembered for the next opening.
  CResearchDialog* again = OpenResearchDialog();
  ASSERT_NE(again, nullptr);
  UiRef<CInterfaceWindow> keep2(again);
  EXPECT_TRUE(again->GetControl(RES_HIDE_ON)->GetState() & CSTATE_CHECKED);
  again->Close();
}

TEST_F(ResearchDemoTest, ConstructorStoresANewDesignThatThePlayerKeeps) {
  ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  CGamePlayer* g = CGame::GetLocalPlayer()->GetGamePlayer();
  const size_t before = g->m_arrTemplates.size();
  CUnitConstructorDialog* d = CreateUnitConstructorDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  ASSERT_FALSE(d->ChassisList().empty());
  // Every list has its own pair of scroll buttons.
  std::set<CInterfaceControl*> scrollButtons;
  for (const DesignerScrollIds& ids : kDesignerScrollIds)
    for (int32_t id : {ids.previous, ids.next}) {
      CInterfaceControl* c = d->GetControl(id);
      ASSERT_NE(c, nullptr) << id;
      scrollButtons.insert(c);
    }
  EXPECT_EQ(scrollButtons.size(), 16u);
  // Add of an incomplete design and Delete without a stored one do nothing.
  d->HandleMessage(WMSG_COMMAND, UC_ADD, 0);
  d->HandleMessage(WMSG_COMMAND, UC_DELETE, 0);
  EXPECT_TRUE(Pending().empty());
  CGame::Step();
  EXPECT_EQ(g->m_arrTemplates.size(), before);
  // The tank, the cannon in slot 0 and the kit in slot 1.
  d->HandleMessage(WMSG_COMMAND, UC_CHASSIS_FIRST, 0);
  ASSERT_NE(d->Design().m_Chassis, 0u);
  ASSERT_FALSE(d->Lists().partLists[0].empty());
  d->HandleMessage(WMSG_COMMAND, UC_LIST_FIRST, 0);
  EXPECT_FALSE(IsDesignComplete(d->Design()));
  const int32_t slot1 = d->Lists().slotToList[1];
  ASSERT_GE(slot1, 0);
  d->HandleMessage(WMSG_COMMAND, uintptr_t(UC_LIST_FIRST + 20 * slot1), 0);
  ASSERT_TRUE(IsDesignComplete(d->Design()));
  // The cannon makes the tank script's firing setting (order 19, three
  // choices) an option: a click steps it on the next timer message, and
  // the design keeps only a choice other than the script's own; a full
  // cycle leaves it empty.
  ASSERT_EQ(d->ScriptOptionCount(), 1);
  ASSERT_NE(d->GetControl(UC_OPTION_FIRST), nullptr);
  EXPECT_EQ(d->ScriptOptionValues()[0].command, 19);
  EXPECT_EQ(d->ScriptOptionValues()[0].value, 0);
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  const Pairs steps[] = {{{19, 1}}, {{19, 2}}, {}, {{19, 1}}};
  for (const Pairs& expected : steps) {
    const Pairs before = d->Design().m_arrCommands;
    d->HandleMessage(WMSG_COMMAND, UC_OPTION_FIRST, 0);
    EXPECT_EQ(d->Design().m_arrCommands, before) << "the click only marks the option";
    d->HandleMessage(WMSG_TIMER, 0, 0);
    EXPECT_EQ(d->Design().m_arrCommands, expected);
    EXPECT_NE(d->GetControl(UC_OPTION_FIRST), nullptr);
  }
  // A scripted click (console "dlg_command") steps the option at once: a
  // script's lines can run in ticks without a frame between them.
  InstallResearchDialogs();
  for (const Pairs& expected : {Pairs{{19, 2}}, Pairs{}, Pairs{{19, 1}}}) {
    g_Console.Execute("dlg_command 300 2460", false, false);
    EXPECT_EQ(d->Design().m_arrCommands, expected);
  }
  d->HandleMessage(WMSG_COMMAND, UC_ADD, 0);
  CGame::Step();
  ASSERT_EQ(g->m_arrTemplates.size(), before + 1);
  const CObjectTemplate stored = g->m_arrTemplates.back();
  EXPECT_FALSE(stored.m_strName.IsEmpty());
  // The timer shows it as the last tile and picks it: the chassis list is
  // disabled while a stored design is edited; New enables it again.
  d->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(d->Designs().size(), before + 1);
  EXPECT_EQ(d->Design().m_nId, g->m_arrTemplates.back().m_nId);
  EXPECT_EQ(d->ChassisListEnabled(), 0);
  d->Close();

  // The hall's units list offers the design first; a click has it made.
  InstallBuildPanels();
  CreateIngameInterface(0, 0);
  CBuildPanel* panel = GetOpenBuildPanel();
  ASSERT_NE(panel, nullptr);
  for (int32_t i = 0; i < panel->GetItemCount(); ++i)
    if (panel->GetItem(i).kind == 5 && panel->GetItem(i).enabled) panel->OnItemClick(i);
  auto* units = dynamic_cast<CUnitsList*>(GetFirstList());
  ASSERT_NE(units, nullptr);
  ASSERT_GT(units->GetItemCount(), 0);
  ASSERT_EQ(units->Items()[0].itemType, 3);
  EXPECT_EQ(units->Items()[0].designId, stored.m_nId);
  CPlayer* local = CGame::GetLocalPlayer();
  const size_t unitsBefore = local->m_arrUnits.size();
  const int32_t stock[3] = {1000, 1000, 1000};
  local->StoreResources(stock);
  units->OnItemClick(0);
  for (int i = 0; i < 600 && local->m_arrUnits.size() < unitsBefore + 1; ++i) CGame::Step();
  ASSERT_EQ(local->m_arrUnits.size(), unitsBefore + 1);
  // The hall makes the design: its chassis with the design's parts, and
  // the stored firing choice as the unit's first order.
  CUnit* made = dynamic_cast<CUnit*>(local->m_arrUnits.back());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, stored.m_Chassis);
  EXPECT_EQ(made->m_nDesignIndex, stored.m_nId);
  ASSERT_EQ(made->m_Parts.GetSize(), 2);
  EXPECT_EQ(made->m_Parts[0]->m_nParamID, stored.m_Slots[0][0]);
  EXPECT_EQ(made->m_Parts[1]->m_nParamID, stored.m_Slots[1][0]);
  for (int i = 0; i < 3; ++i) CGame::Step();
  ASSERT_NE(made->GetScript(), nullptr);
  EXPECT_EQ(made->GetScript()->GetChoiceIndex(19), 1);
  CloseIngameInterface(0);
  ResetIngameControlState(0);
  SetIngamePanelCreators(IngamePanelCreators{});

  d = CreateUnitConstructorDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep2(d);
  d->PickDesign(int32_t(before));
  ASSERT_EQ(d->Design().m_nId, stored.m_nId);
  // Delete issues order 136 with the design's id.
  d->HandleMessage(WMSG_COMMAND, UC_DELETE, 0);
  std::vector<CCommand*> orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 136);
  EXPECT_EQ(orders[0]->m_nParam, stored.m_nId);
  CGame::Step();
  d->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(d->Designs().size(), before);
  EXPECT_EQ(d->ChassisListEnabled(), 1);
  d->Close();
}

// Scrolled lists: the designer's reader names what each button shows, and
// a click takes the item the button shows (the list's item at the scroll
// position plus the button's place). The demo's lists fit their buttons, so
// the player gets copies of its first chassis and of that chassis's first
// weapon.
TEST_F(ResearchDemoTest, ScrolledDesignerListsNameAndTakeTheItemsTheirButtonsShow) {
  CGamePlayer* g = CGame::GetLocalPlayer()->GetGamePlayer();
  ParamID chassis = 0, weapon = 0;
  {
    CUnitConstructorDialog* d = CreateUnitConstructorDialog();
    ASSERT_NE(d, nullptr);
    UiRef<CInterfaceWindow> keep(d);
    ASSERT_FALSE(d->ChassisList().empty());
    chassis = d->ChassisList()[0].id;
    d->PickChassis(0);
    ASSERT_FALSE(d->Lists().partLists[0].empty());
    weapon = d->Lists().partLists[0][0].id;
    d->Close();
  }
  for (int32_t k = 0; k < 15; ++k)
    g->m_UnitTypes.Insert(AddParamRecordCopy(chassis, ("ScrollChassis" + std::to_string(k)).c_str()));
  for (int32_t k = 0; k < 10; ++k)
    g->m_PartTypes.Insert(AddParamRecordCopy(weapon, ("ScrollWeapon" + std::to_string(k)).c_str()));

  static std::vector<std::string> lines;
  lines.clear();
  void (*sink)(const char*) = WarningSink;
  const int32_t log = ErrorLogEnabled;
  ErrorLogEnabled = 0;
  WarningSink = [](const char* text) { lines.push_back(text); };
  InstallResearchDialogs();
  auto reader = [&] {
    lines.clear();
    g_Console.Execute("dlg_designer", false, false);
    for (const std::string& l : lines)
      if (l.rfind("dlg_designer: ", 0) == 0) return l;
    return std::string();
  };
  // The names a list's buttons show, in the reader's line: each "NAME@("
  // between `key` and `next`.
  auto shown = [](const std::string& line, const std::string& key, const std::string& next) {
    std::vector<std::string> out;
    const size_t from = line.find(key), to = line.find(next);
    if (from == std::string::npos || to == std::string::npos) return out;
    for (size_t at = line.find("@(", from); at != std::string::npos && at < to; at = line.find("@(", at + 2)) {
      const size_t start = line.rfind(' ', at) + 1;
      out.push_back(line.substr(start, at - start));
    }
    return out;
  };
  auto names = [](const DesignerItemList& items, int32_t top, int32_t visible) {
    std::vector<std::string> out;
    for (int32_t k = top; k < top + visible && k < int32_t(items.size()); ++k)
      out.push_back(GetParamRecord(items[size_t(k)].id)->GetName());
    return out;
  };

  CUnitConstructorDialog* d = CreateUnitConstructorDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  const int32_t chassisCount = int32_t(d->ChassisList().size());
  ASSERT_GT(chassisCount, kChassisButtons);
  // Forward as far as the list goes, and no further.
  for (int32_t k = 0; k < chassisCount; ++k) d->HandleMessage(WMSG_COMMAND, UC_CHASSIS_SCROLL_NEXT, 0);
  const int32_t chassisTop = d->ListTop(0);
  EXPECT_EQ(chassisTop, chassisCount - kChassisButtons);
  std::string line = reader();
  EXPECT_EQ(shown(line, "dlg_designer: chassis", ", list"), names(d->ChassisList(), chassisTop, kChassisButtons)) << line;
  d->HandleMessage(WMSG_COMMAND, UC_CHASSIS_FIRST + 2, 0);
  EXPECT_EQ(d->Design().m_Chassis, d->ChassisList()[size_t(chassisTop + 2)].id);
  line = reader();
  EXPECT_NE(line.find("design " + names(d->ChassisList(), chassisTop + 2, 1)[0] + ","), std::string::npos) << line;

  // The weapon list scrolled by five: its third button takes the eighth weapon.
  const DesignerItemList& weapons = d->Lists().partLists[0];
  ASSERT_GE(int32_t(weapons.size()), 5 + kListButtons[0]);
  for (int32_t k = 0; k < 5; ++k) d->HandleMessage(WMSG_COMMAND, UC_LIST1_SCROLL_NEXT, 0);
  ASSERT_EQ(d->ListTop(1), 5);
  line = reader();
  EXPECT_EQ(shown(line, ", list", ", design"), names(weapons, 5, kListButtons[0])) << line;
  d->HandleMessage(WMSG_COMMAND, UC_LIST_FIRST + 2, 0);
  EXPECT_EQ(d->Design().m_Slots[0][0], weapons[7].id);
  line = reader();
  EXPECT_NE(line.find(" slot 0 " + names(weapons, 7, 1)[0] + ","), std::string::npos) << line;
  // Back at the top the buttons name the list's first items again.
  for (int32_t k = 0; k < 6; ++k) d->HandleMessage(WMSG_COMMAND, UC_LIST1_SCROLL_PREV, 0);
  EXPECT_EQ(d->ListTop(1), 0);
  line = reader();
  EXPECT_EQ(shown(line, ", list", ", design"), names(weapons, 0, kListButtons[0])) << line;
  d->Close();
  WarningSink = sink;
  ErrorLogEnabled = log;
}

// Which script options a design offers: firing options need a weapon part
// (the kit is none), class options a chassis of that class, and entries
// outside the table never apply.
TEST_F(ResearchDemoTest, ScriptOptionsFollowTheDesignsWeaponsAndChassis) {
  const ParamID tank = FindParamID("TankN"), cannon = FindParamID("DesignCannonN"), kit = FindParamID("DesignKitN");
  ASSERT_TRUE(tank && cannon && kit);
  const struct {
    int32_t command;
    ParamID slot0, slot1;
    bool applies;
  } cases[] = {{19, 0, 0, false}, {19, 0, kit, false}, {19, cannon, 0, true}, {18, cannon, kit, true},
               {18, 0, kit, false}, {33, cannon, 0, false}, {51, cannon, 0, false}, {5, cannon, 0, false},
               {22, cannon, 0, false}};
  for (const auto& c : cases) {
    CObjectTemplate design;
    design.m_Chassis = tank;
    design.m_Slots[0][0] = c.slot0;
    design.m_Slots[1][0] = c.slot1;
    EXPECT_EQ(IsScriptOptionApplicable(c.command, design), c.applies) << c.command << " " << c.slot0 << " " << c.slot1;
  }
}

// Upgrade prices and orders: each selected building pays for the slots
// where it differs from the design (three buildings, three times), and
// Upgrade sends one order 425 per changed slot with only what changed.
TEST_F(ResearchDemoTest, UpgradeOrdersAndPricesCoverOnlyChangedSlots) {
  const ParamID cannon = FindParamID("DesignCannonN"), kit = FindParamID("DesignKitN");
  CObjectTemplate mounted, design;
  mounted.m_Chassis = design.m_Chassis = FindParamID("TankN");
  mounted.m_Slots[0][0] = FindParamID("DemoCannon");
  mounted.m_Slots[1][0] = design.m_Slots[1][0] = kit;
  design.m_Slots[0][0] = cannon;
  int32_t one[3] = {}, totals[3] = {};
  GetObjectTypeCost(cannon, 0, one);
  for (int i = 0; i < 3; ++i) AddUpgradePrice(mounted, design, totals);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(totals[k], 3 * one[k]) << k;
  int32_t none[3] = {};
  AddUpgradePrice(design, design, none);
  EXPECT_EQ(none[0] + none[1] + none[2], 0);

  CPlayer* local = CGame::GetLocalPlayer();
  CBuilding* hall = nullptr;
  for (CActive* b : local->m_arrBuildings)
    if (b->m_nParamID == FindParamID("HallN")) hall = dynamic_cast<CBuilding*>(b);
  ASSERT_NE(hall, nullptr);
  static std::vector<std::tuple<int32_t, int32_t, ParamID, ParamID, CActive*>> sent;
  sent.clear();
  SetObjectOrderSink([](CCommand* c, CActive* o) {
    sent.emplace_back(c->m_nType, c->m_nParam, c->m_ParamIDs[0], c->m_ParamIDs[1], o);
  });
  CObjectTemplate changed;
  changed.SetFromObject(hall);
  changed.m_Slots[2][1] = kit;  // only an upgrade in slot 2
  changed.m_Slots[4][0] = cannon;
  EXPECT_EQ(IssueUpgradeOrders(hall, changed), 2);
  SetObjectOrderSink(nullptr);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_tuple(425, 2, ParamID(0), kit, static_cast<CActive*>(hall)));
  EXPECT_EQ(sent[1], std::make_tuple(425, 4, cannon, ParamID(0), static_cast<CActive*>(hall)));
}

// A research completed while the upgrade dialog is open reaches it as game
// event 1: the current building's offers and their tooltips are built
// again from the parts the player then has, the chosen slot kept.
TEST_F(ResearchDemoTest, UpgradeOffersAndTooltipsFollowCompletedResearches) {
  GameControlViewHooks h;
  h.gameEvent = [](const GameControlEvent& e, int32_t first) {
    DispatchGameEvent(e.nType, e.pObject, e.nValue, e.nValue2, first);
  };
  SetGameControlViewHooks(h);
  // The players' events go to the game control's queue, as the program
  // wires them.
  const CPlayerServices services = GetPlayerServices();
  CPlayerServices posting = services;
  posting.postGameEvent = [](CPlayer* player, int32_t type, int32_t a, int32_t b) {
    GameControl::PostGameEvent(player, type, nullptr, a, b);
  };
  SetPlayerServices(posting);
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* g = local->GetGamePlayer();
  const bool north = g->m_nRace == 1;
  // A wall cannon (a gun in slot 0) beside the first building, with two
  // guns of the player's that fit its slot.
  const ParamID gunType = FindParamID("WallCannonN");
  ASSERT_NE(gunType, 0u);
  for (const char* part : {"DemoCannon", "DesignCannonN"}) g->m_PartTypes.Insert(FindParamID(part));
  CStoreable* made = CreateObjectForPlayer(gunType, local, -1, 0);
  ASSERT_NE(made, nullptr);
  const CPosition near = local->m_arrBuildings.at(0)->m_Pos;
  const uint16_t x = uint16_t(near.x + 6 * 256), y = near.y;
  made->m_nHP = made->GetMaxHP();
  made->CreatePosition(CGame::m_pActiveWorld,
                       CPosition{x, y, uint16_t(std::max(CGame::m_pActiveWorld->GetHeight(x, y), 0))}, CDirection{},
                       0, 0, 0);
  made->Release();
  CUpgradeDialog* d = OpenUpgradeDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  int32_t gun = -1;
  for (size_t i = 0; i < d->Buildings().size(); ++i)
    if (d->Buildings()[i].building->m_nParamID == gunType) gun = int32_t(i);
  ASSERT_GE(gun, 0) << "the wall cannon takes other guns";
  d->SelectBuilding(gun, false);
  // The last slot entry with parts on offer; the first part there.
  int32_t entry = -1;
  for (int32_t e = 0; e < int32_t(d->SlotEntries().size()); ++e) {
    d->SelectSlot(e);
    if (!d->Offered().empty()) entry = e;
  }
  ASSERT_GE(entry, 0);
  d->SelectSlot(entry);
  const ParamID part = d->Offered()[0];
  const size_t offered = d->Offered().size();
  ASSERT_NE(d->PartTooltip(0), nullptr);
  const std::string tip = Narrow(*d->PartTooltip(0));

  // The part is gone from the player's list: nothing changes until a
  // research completes.
  ASSERT_TRUE(g->m_PartTypes.Remove(part));
  EXPECT_EQ(d->Offered().size(), offered);
  const ResearchID armour = FindResearchID(north ? "ResArmourN" : "ResArmourS");
  const ResearchID engines = FindResearchID(north ? "ResEnginesN" : "ResEnginesS");
  g->MarkResearchDone(armour);
  GameControl::DispatchGameEvents();
  auto offers = [&] { return std::count(d->Offered().begin(), d->Offered().end(), part); };
  EXPECT_EQ(offers(), 0);
  EXPECT_EQ(d->Offered().size(), offered - 1);
  for (int32_t k = 0; k < int32_t(d->Offered().size()) && k < kUpgradePartButtons; ++k) {
    ASSERT_NE(d->PartTooltip(k), nullptr) << k;
    EXPECT_EQ(Narrow(*d->PartTooltip(k)), Narrow(GetTypeName(d->Offered()[size_t(k)]))) << k;
  }
  if (d->Offered().size() < size_t(kUpgradePartButtons)) {
    EXPECT_EQ(d->PartTooltip(int32_t(d->Offered().size())), nullptr) << "an empty button has no tooltip";
  }

  // The next research brings it back, first on the list again, with its
  // tooltip; the slot stays chosen.
  g->m_PartTypes.Insert(part);
  g->MarkResearchDone(engines);
  GameControl::DispatchGameEvents();
  EXPECT_EQ(offers(), 1);
  EXPECT_EQ(d->Offered().size(), offered);
  EXPECT_EQ(d->Offered()[0], part);
  ASSERT_NE(d->PartTooltip(0), nullptr);
  EXPECT_EQ(Narrow(*d->PartTooltip(0)), tip);
  d->Close();
  SetPlayerServices(services);
  SetGameControlViewHooks(GameControlViewHooks());
}

// Buildings placed and destroyed while the upgrade dialog is open reach it
// through the session's events, once each: a new upgradable building joins
// the list with the current one kept; losing the current building leaves
// none current and the other stays listed.
TEST_F(ResearchDemoTest, UpgradeListFollowsBuildingsPlacedAndDestroyed) {
  GameControlViewHooks h;
  h.gameEvent = [](const GameControlEvent& e, int32_t first) {
    DispatchGameEvent(e.nType, e.pObject, e.nValue, e.nValue2, first);
  };
  SetGameControlViewHooks(h);
  const CPlayerServices services = GetPlayerServices();
  const SessionControlHooks session = GetSessionControlHooks();
  GameControl::InstallGameControl();
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* g = local->GetGamePlayer();
  const ParamID gunType = FindParamID("WallCannonN");
  ASSERT_NE(gunType, 0u);
  for (const char* part : {"DemoCannon", "DesignCannonN"}) g->m_PartTypes.Insert(FindParamID(part));
  const CPosition near = local->m_arrBuildings.at(0)->m_Pos;
  auto place = [&](int32_t cells) -> CBuilding* {
    CStoreable* made = CreateObjectForPlayer(gunType, local, -1, 0);
    if (!made) return nullptr;
    const uint16_t x = uint16_t(near.x + cells * 256), y = near.y;
    made->m_nHP = made->GetMaxHP();
    made->CreatePosition(CGame::m_pActiveWorld,
                         CPosition{x, y, uint16_t(std::max(CGame::m_pActiveWorld->GetHeight(x, y), 0))},
                         CDirection{}, 0, 0, 0);
    made->Release();
    return dynamic_cast<CBuilding*>(made);
  };
  CBuilding* first = place(6);
  ASSERT_NE(first, nullptr);
  GameControl::DispatchGameEvents();
  CUpgradeDialog* d = OpenUpgradeDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  auto index = [&](const CBuilding* b) {
    for (size_t i = 0; i < d->Buildings().size(); ++i)
      if (d->Buildings()[i].building.get() == b) return int32_t(i);
    return -1;
  };
  auto current = [&]() -> const CBuilding* {
    return d->Current() < 0 ? nullptr : d->Buildings()[size_t(d->Current())].building.get();
  };
  ASSERT_GE(index(first), 0);
  d->SelectBuilding(index(first), false);
  const size_t listed = d->Buildings().size();

  // A second cannon is heard of at the next hand-over, not before.
  CBuilding* second = place(9);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(index(second), -1);
  GameControl::DispatchGameEvents();
  EXPECT_GE(index(second), 0);
  EXPECT_EQ(d->Buildings().size(), listed + 1);
  EXPECT_EQ(current(), first);

  // Destroying the current one: it leaves the list, nothing is current.
  first->AddRef();
  first->Kill(nullptr, nullptr, 0, 0);
  EXPECT_EQ(std::count(local->m_arrBuildings.begin(), local->m_arrBuildings.end(), first), 0);
  GameControl::DispatchGameEvents();
  EXPECT_EQ(index(first), -1);
  EXPECT_EQ(current(), nullptr);
  EXPECT_GE(index(second), 0);
  EXPECT_EQ(d->Buildings().size(), listed);
  first->Release();
  d->Close();
  SetPlayerServices(services);
  SetPlayerObjectEventSink(nullptr);
  SetSessionControlHooks(session);
  SetGameControlViewHooks(GameControlViewHooks());
}

TEST_F(ResearchDemoTest, ThirteenDesignsScrollByRowPairs) {
  CGamePlayer* g = CGame::GetLocalPlayer()->GetGamePlayer();
  g->m_arrTemplates.clear();
  for (int32_t i = 0; i < 13; ++i) {
    CObjectTemplate d;
    d.m_nId = 100 + i;
    d.m_Chassis = FindParamID("TankN");
    d.m_strName = CWString(u"D");
    g->m_arrTemplates.push_back(d);
  }
  CUnitConstructorDialog* d = CreateUnitConstructorDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  CInterfaceControl* next = d->GetControl(UC_TILES_NEXT);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->GetState() & (CSTATE_DISABLED | CSTATE_HIDDEN));
  d->HandleMessage(WMSG_COMMAND, UC_TILES_NEXT, 0);
  EXPECT_EQ(d->DesignTop(), 2);
  // Eleven tiles filled, the last one empty; no further step.
  EXPECT_FALSE(d->GetControl(UC_TILE_FIRST + 10)->GetState() & CSTATE_DISABLED);
  EXPECT_TRUE(d->GetControl(UC_TILE_FIRST + 11)->GetState() & CSTATE_DISABLED);
  EXPECT_TRUE(next->GetState() & CSTATE_DISABLED);
  d->HandleMessage(WMSG_COMMAND, UC_TILES_NEXT, 0);
  EXPECT_EQ(d->DesignTop(), 2);
  d->Close();
  g->m_arrTemplates.clear();
}

TEST_F(ResearchDemoTest, DialogButtonBuildersReplaceAndSizeInUnits) {
  CResearchDialog* d = OpenResearchDialog();
  ASSERT_NE(d, nullptr);
  UiRef<CInterfaceWindow> keep(d);
  const int32_t u = ScrollButtonUnit(0);
  // A span of 7 units with minimum 2 gives buttons of 3 units; a short span
  // still gives the minimum.
  for (auto [length, minimum, units] : {std::tuple{7, 2, 3}, std::tuple{1, 2, 2}}) {
    ScrollButtonPairArgs a;
    a.dialog = d;
    a.idA = 7001;
    a.idB = 7002;
    a.x = 100;
    a.y = 100;
    a.length = length * u;
    a.minimumUnits = minimum;
    CreateScrollButtonPair(a);
    CInterfaceControl* left = d->GetControl(7001);
    CInterfaceControl* right = d->GetControl(7002);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->GetRect().right - left->GetRect().left, units * u);
    EXPECT_EQ(left->GetRect().right, right->GetRect().left);
    EXPECT_TRUE(left->GetState() & CSTATE_HIDDEN);
    left->Destroy();
    right->Destroy();
  }
  // Ids without a control are skipped.
  RemoveControl(d, RES_SCROLL_RIGHT);
  EXPECT_EQ(ReplaceWithAnimButtons(d, RES_SCROLL_LEFT, 2, 0), 1);
  EXPECT_NE(dynamic_cast<CAnimButtonControl*>(d->GetControl(RES_SCROLL_LEFT)), nullptr);
  EXPECT_EQ(d->GetControl(RES_SCROLL_RIGHT), nullptr);
  d->Close();
}

}  // namespace research_test
