// The command panel's button rules and window, and the group panel: which
// record a slot shows, which template a list needs, clicks that reach the
// order builder, and the group buttons driven by modifier keys.
#include <gtest/gtest.h>

#include "game/control/game_control_ops.h"
#include "game/session/command_types.h"
#include "game/objects/class_id.h"
#include "game/objects/object_predicates.h"
#include "game/units/unit.h"
#include "ingame/panels/command_panel.h"
#include "ingame/panels/group_panel.h"
#include "ingame/panels/ingame_panels.h"
#include "ingame/windows/ingame_services.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "ui/game_controls.h"
#include "ui/interface_settings.h"
#include "ui/text_element.h"

namespace panels_test {

// type, slot, precedence; options: hidden, disabled, pressed, parameter.
CCommandButton Rec(int32_t type, int32_t slot, int32_t precedence = 0, int32_t param = 0) {
  // The slot goes in the low byte of nExtra[1] and the precedence in the bits from 8 up: slot 3
  // with precedence 1 is stored as 3 + 256 = 259. A slot above 255 would spill into the
  // precedence.
  CCommandButton b;
  b.nType = type;
  b.nKey2 = param;
  b.nExtra[1] = slot | (precedence << 8);
  b.texts[0] = CString(("Order " + std::to_string(type)).c_str()).ToWide();
  b.texts[2] = CString("What it does").ToWide();
  b.nIcon = 3;
  return b;
}

CCommandButtonList List(std::initializer_list<CCommandButton> records) {
  CCommandButtonList l;
  for (const CCommandButton& r : records) l.Add(r);
  return l;
}

// slot -> order type shown (0: empty).
std::vector<int32_t> Shown(const CCommandButtonList& list, const std::vector<int32_t>& map) {
  // Each map entry is an index into the list, and a negative one marks an empty slot. The result
  // has one number per slot, so a single comparison checks both which record won and where it is
  // shown.
  std::vector<int32_t> out;
  for (int32_t i : map) out.push_back(i < 0 ? 0 : list[i].nType);
  return out;
}

// The local player flag must be set, because BuildCommandButtons leaves its outputs alone without
// it.
CommandSelectionFacts Facts(int32_t mixed = 0) {
  CommandSelectionFacts f;
  f.hasLocalPlayer = 1;
  f.mixed = mixed;
  return f;
}

TEST(CommandButtonRules, OneRecordPerSlotByTheListsRules) {
  CCommandButton hidden = Rec(9, 4);
  hidden.nState = 1;
  CCommandButton moveVariant = Rec(6, 1);
  // The differing nKey2 keeps this from being a duplicate of Rec(6, 1); both ask for slot 1, and
  // order 6 must still be shown, unlike differing records of 27 or 28, which cancel each other.
  moveVariant.nKey2 = 7;  // a second, unmerged record of order 6
  CommandSelectionFacts singleUnit = Facts();
  singleUnit.singleUnit = 1;
  CommandSelectionFacts camouflage = Facts();
  camouflage.has0x100 = 1;
  struct Case {
    const char* name;
    CCommandButtonList global;
    CommandSelectionFacts facts;
    int32_t slots;
    std::vector<int32_t> shown;
  };
  // Position in an expected list is the slot, the number there the order type. In the first case
  // orders 5 and 6 both want slot 3 with precedence 1 and 2, so 6 stands at index 3. The two clone
  // cases with 15 slots use the same records and differ in the mixed fact alone: mixed keeps order
  // 9 in slot 11, unmixed keeps order 40 in slot 10.
  const std::vector<Case> cases = {
      {"the higher precedence wins a slot", List({Rec(5, 3, 1), Rec(6, 3, 2), Rec(14, 0)}), Facts(), 10,
       {14, 0, 0, 6, 0, 0, 0, 0, 0, 0}},
      {"among equals the later record wins", List({Rec(5, 2, 1), Rec(6, 2, 1)}), Facts(), 10,
       {0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"hidden records and slots past the panel are dropped", List({hidden, Rec(5, 12), Rec(6, 0)}), Facts(), 10,
       {6, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"two different records of 27 or 28 show neither", List({Rec(27, 0), Rec(27, 1, 0, 5), Rec(28, 2), Rec(5, 3)}),
       Facts(), 10, {0, 0, 28, 5, 0, 0, 0, 0, 0, 0}},
      {"two different records of 28 show neither, a single 27 stays",
       List({Rec(28, 0), Rec(28, 1, 0, 5), Rec(27, 2)}), Facts(), 10, {0, 0, 27, 0, 0, 0, 0, 0, 0, 0}},
      {"two equal records of 27 merge into one shown", List({Rec(27, 4), Rec(27, 4)}), Facts(), 10,
       {0, 0, 0, 0, 27, 0, 0, 0, 0, 0}},
      {"clones of a mixed selection are dropped, high slots stay",
       List({Rec(5, 0), Rec(40, 10, 0, 0x10001), Rec(9, 11)}), Facts(1), 15,
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}},
      {"clones of one kind displace the other high slots", List({Rec(5, 0), Rec(40, 10, 0, 0x10001), Rec(9, 11)}),
       Facts(), 15, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0}},
      {"camouflage only: entrench gives way", List({Rec(22, 6), Rec(23, 6, 1)}), camouflage, 10,
       {0, 0, 0, 0, 0, 0, 22, 0, 0, 0}},
      {"neither ability decided: precedence decides", List({Rec(22, 6), Rec(23, 6, 1)}), Facts(), 10,
       {0, 0, 0, 0, 0, 0, 23, 0, 0, 0}},
      {"one unit: 18 gives way to 51 in its slot", List({Rec(18, 4, 2), Rec(51, 4, 1)}), singleUnit, 10,
       {0, 0, 0, 0, 51, 0, 0, 0, 0, 0}},
      {"one unit: 18 gives way to 26 in its slot", List({Rec(18, 4, 2), Rec(26, 4, 1)}), singleUnit, 10,
       {0, 0, 0, 0, 26, 0, 0, 0, 0, 0}},
      {"more than one unit: 18 keeps its precedence", List({Rec(18, 4, 2), Rec(51, 4, 1)}), Facts(), 10,
       {0, 0, 0, 0, 18, 0, 0, 0, 0, 0}},
      {"transforms of one kind displace the other high slots too",
       List({Rec(41, 12, 0, 0x10001), Rec(9, 10), Rec(8, 14)}), Facts(), 15,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0}},
      {"clones past a ten-slot panel go with the slots", List({Rec(5, 0), Rec(40, 10, 0, 0x10001)}), Facts(), 10,
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"two records of order 6 that differ both count", List({Rec(6, 1), moveVariant}), Facts(), 10,
       {0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Fresh outputs for each case, so nothing from the previous one can fill a slot.
    CCommandButtonList list;
    std::vector<int32_t> map;
    BuildCommandButtons(c.slots, c.global, c.facts, &list, &map);
    EXPECT_EQ(Shown(list, map), c.shown) << c.name;
  }
  // Without a local player nothing changes.
  CCommandButtonList list = List({Rec(5, 0)});
  // The 7 is a marker that no build of this one-record list would produce; finding it afterwards
  // shows the map was not rewritten.
  std::vector<int32_t> map{7};
  BuildCommandButtons(10, List({Rec(6, 0)}), CommandSelectionFacts{}, &list, &map);
  EXPECT_EQ(list[0].nType, 5);
  EXPECT_EQ(map, std::vector<int32_t>{7});
}

TEST(CommandButtonRules, TheTemplateFollowsTheHighestSlot) {
  CommandSelectionFacts large = Facts();
  large.largeRace = 1;
  CCommandButton hidden = Rec(9, 16);
  // Slot 16 would ask for the 20-slot template if this record counted, so the hidden case fails
  // when the state is ignored.
  hidden.nState = 1;
  struct Case {
    const char* name;
    CCommandButtonList list;
    CommandSelectionFacts facts;
    int32_t templateId;
  };
  // Slots 9, 14 and 15 sit at the edges: 9 still fits ten slots, 14 needs 15 and 15 needs 20. A
  // clone in slot 3 needs the 15-slot template although its own slot would fit in ten.
  const std::vector<Case> cases = {
      {"ten slots", List({Rec(5, 0), Rec(6, 9)}), Facts(), COMMAND_TEMPLATE_10},
      {"a record in slot 15 needs 20 slots", List({Rec(5, 0), Rec(6, 15)}), Facts(), COMMAND_TEMPLATE_20},
      {"slot 15 wins over everything else", List({Rec(40, 10, 0, 0x10001), Rec(6, 19)}), Facts(1), COMMAND_TEMPLATE_20},
      {"slots 10..14 need 15", List({Rec(6, 14)}), Facts(), COMMAND_TEMPLATE_15},
      {"clones of one kind need 15", List({Rec(40, 3, 0, 0x10001)}), Facts(), COMMAND_TEMPLATE_15},
      {"clones of a mixed selection do not", List({Rec(40, 3, 0, 0x10001)}), Facts(1), COMMAND_TEMPLATE_10},
      {"a hidden record does not count", List({hidden}), Facts(), COMMAND_TEMPLATE_10},
      {"race flag 8 always needs 15", List({Rec(5, 0)}), large, COMMAND_TEMPLATE_15},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseCommandPanelTemplate(c.list, c.facts), c.templateId) << c.name;
}

TEST(GroupPanelRules, FormationsCycleThroughFive) {
  // Each pair is the current formation and the expected next one. Values outside 0..4, such as 7
  // and -1, restart at 0 going forward and at 4 going backward.
  const int32_t forward[][2] = {{0, 1}, {3, 4}, {4, 0}, {7, 0}, {-1, 0}};
  const int32_t backward[][2] = {{4, 3}, {1, 0}, {0, 4}, {7, 4}, {-1, 4}};
  for (auto& c : forward) EXPECT_EQ(NextFormation(c[0], 1), c[1]) << c[0];
  for (auto& c : backward) EXPECT_EQ(NextFormation(c[0], 0), c[1]) << c[0];
}

// The modifiers hook set in SetUp returns this value, so a test presses or releases keys by
// assigning to it; the panel notices at its next timer message or click.
int32_t g_modifiers = 0;

class PanelsTest : public ingametest::IngameWindowsTest {
 protected:
  // The facts source and the modifier hook are in place before the panels are installed, so a
  // panel opened by a test already reads the test's values. Clearing g_modifiers keeps keys left
  // held by an earlier test from leaking in.
  void SetUp() override {
    IngameWindowsTest::SetUp();
    InitCommandTypeTable();
    SetCommandSelectionFactsSource([] { return Facts(); });
    GameControlViewHooks h;
    h.modifiers = [] { return g_modifiers; };
    SetGameControlViewHooks(h);
    g_modifiers = 0;
    InstallIngamePanels();
  }
  // The interface closes first, while the control state and the hooks its panels use still exist;
  // the base fixture goes last, mirroring SetUp.
  void TearDown() override {
    CloseIngameInterface(0);
    GameControl::Reset();
    SetGameControlViewHooks(GameControlViewHooks{});
    SetCommandSelectionFactsSource(nullptr);
    SetIngamePanelCreators(IngamePanelCreators{});
    IngameWindowsTest::TearDown();
  }
  // Gives null both when no panel is open and when the open one is of another type. Tests call it
  // again after anything that may replace or close the panel, since an older pointer may then be
  // stale.
  static CCommandPanel* Panel() { return dynamic_cast<CCommandPanel*>(GetCommandPanel()); }
};

// A tank's orders: Stop, Move and Attack buttons in their slots; a click on
// Move starts choosing its target, a disabled button gives nothing; a
// record in slot 16 makes the controller swap in the 20-slot panel.
TEST_F(PanelsTest, TheTanksButtonsGiveOrdersAndTheTemplateFollowsTheList) {
  CCommandButton stop = Rec(5, 2);
  CCommandButton guard = Rec(9, 3);
  // Makes the record disabled: it still gets a button in slot 3, but a click on it must not start
  // an order.
  guard.nFlag = 1;
  CCommandButton attack = Rec(14, 1);
  attack.nValue = 1;
  GameControl::State().CommandButtons = List({Rec(6, 0), attack, stop, guard});
  ShowCommandPanel(1, 0);
  CCommandPanel* p = Panel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetTemplateId(), COMMAND_TEMPLATE_10);
  EXPECT_EQ(Shown(p->GetButtons(), p->GetSlotMap()), (std::vector<int32_t>{6, 14, 5, 9, 0, 0, 0, 0, 0, 0}));
  // Controls exist for the four filled slots and for no empty one, so the control for slot 4 must
  // be null.
  for (int32_t slot = 0; slot < 4; ++slot) ASSERT_NE(p->GetControl(COMMAND_SLOT_FIRST_ID + slot), nullptr) << slot;
  EXPECT_EQ(p->GetControl(COMMAND_SLOT_FIRST_ID + 4), nullptr);
  EXPECT_TRUE(p->GetControl(COMMAND_SLOT_FIRST_ID + 3)->GetState() & CSTATE_DISABLED);
  EXPECT_EQ(dynamic_cast<CValueButton*>(p->GetControl(COMMAND_SLOT_FIRST_ID + 1))->GetValue(), 1);
  // The slot keeps the placeholder's place.
  const RECT r = p->GetControl(COMMAND_SLOT_FIRST_ID + 1)->GetRect();
  EXPECT_EQ(r.left, p->GetSlotRect(1).left);
  EXPECT_EQ(r.top, p->GetSlotRect(1).top);
  // The tooltip: title, then the description.
  ASSERT_NE(p->GetTooltip(0), nullptr);
  CWString title, body;
  // The slot map turns slot 0 into its record's index, as the texts are looked up by record and
  // not by slot.
  p->GetTooltipTexts(p->GetSlotMap()[0], &title, &body);
  EXPECT_EQ(body.ToNarrow(), CString("What it does"));
  // Seven characters are exactly "Order 6"; whatever the title adds after the name is left
  // unchecked.
  EXPECT_EQ(title.Left(7).ToNarrow(), CString("Order 6"));

  // The message goes straight to the panel, past the button, so the panel itself has to refuse the
  // disabled record.
  p->HandleMessage(WMSG_COMMAND, COMMAND_SLOT_FIRST_ID + 3, 0);
  EXPECT_EQ(GameControl::State().nTargetingOrderType, 0) << "a disabled button gives no order";
  p->HandleMessage(WMSG_COMMAND, COMMAND_SLOT_FIRST_ID + 0, 0);
  // The expected value follows the command table: order 6 waits for a target if its entry has a
  // target mode, otherwise nothing is being targeted.
  EXPECT_EQ(GameControl::State().nTargetingOrderType, CommandTypeTable[6].nTargetMode ? 6 : 0);

  // Adding to the list changes nothing on screen by itself; the notification below makes the
  // controller look at it again, and slot 16 no longer fits the ten-slot template.
  GameControl::State().CommandButtons.Add(Rec(10, 16));
  NotifySelectionChanged(0);
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Panel()->GetTemplateId(), COMMAND_TEMPLATE_20);
  EXPECT_EQ(Panel()->GetSlotCount(), 20);
  // One panel of this kind means the ten-slot panel was closed and not left beneath the new one.
  EXPECT_EQ(CountKind(PANEL_KIND_COMMAND), 1);
}

TEST_F(PanelsTest, TheHideButtonSlidesThePanelOutAndTheControllerClosesIt) {
  GameControl::State().CommandButtons = List({Rec(5, 0)});
  ShowCommandPanel(1, 0);
  CCommandPanel* p = Panel();
  ASSERT_NE(p, nullptr);
  const int32_t top = p->GetRect().top;
  // The click merely starts the slide. The test then drives it by hand: one step must move the
  // panel down, and ending the placement must close it.
  p->HandleMessage(WMSG_COMMAND, COMMAND_HIDE_BUTTON, 0);
  ASSERT_TRUE(p->HasPlacement());
  p->StepPlacement(1);
  EXPECT_GT(p->GetRect().top, top);
  p->EndPlacement(1, 0, 1);
  EXPECT_EQ(GetCommandPanel(), nullptr);
}

// The mouse source installed by the test returns this value, so assigning to it moves the pointer.
ControllerMouseState g_mouse;

// A click on a selected unit pops the panel up centred on the pointer (kept
// on screen); it stays while the pointer is near and the unit selected, and
// a panel made for the pop-up closes at its end while one that was open
// goes back to its place.
TEST_F(PanelsTest, ThePopUpFollowsTheClickAndEndsWithTheSelection) {
  SetControllerMouseSource([] { return g_mouse; });
  GameControl::State().CommandButtons = List({Rec(5, 0)});
  // The test holds this reference until the Release at the end, since the same unit serves all
  // three parts.
  auto* unit = new CUnit();
  unit->m_nFlags |= OBJ_SELECTED;
  g_mouse = ControllerMouseState{400, 300, 0, 0};
  PopUpCommandPanel(unit);
  CCommandPanel* p = Panel();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->IsPopUpOnly());
  const RECT r = p->GetRect();
  EXPECT_EQ((r.left + r.right) / 2, 400);
  EXPECT_EQ((r.top + r.bottom) / 2, 300);
  p->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(Panel(), p) << "the pointer is on it and the unit selected";
  // The pointer has not moved, so losing the selection is the one reason left for the next timer
  // message to close the panel.
  unit->m_nFlags &= ~OBJ_SELECTED;
  p->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(GetCommandPanel(), nullptr);

  // An open panel pops up at a corner (kept on screen) and goes home.
  unit->m_nFlags |= OBJ_SELECTED;
  ShowCommandPanel(1, 0);
  p = Panel();
  ASSERT_NE(p, nullptr);
  const RECT home = p->GetRect();
  // The pointer lies far below the screen; centring there would push the panel out at the left and
  // bottom, so it must stop at both edges.
  g_mouse = ControllerMouseState{0, 10000, 0, 0};
  PopUpCommandPanel(unit);
  EXPECT_TRUE(p->IsPopUp() && !p->IsPopUpOnly());
  EXPECT_EQ(p->GetRect().left, 0);
  EXPECT_EQ(p->GetRect().bottom, GetInterfaceHeight());
  // The unit is still selected here, so distance alone ends the pop-up. This panel was open
  // beforehand and returns to its home position instead of closing.
  g_mouse = ControllerMouseState{GetInterfaceWidth() - 1, 0, 0, 0};  // far off
  p->HandleMessage(WMSG_TIMER, 0, 0);
  ASSERT_EQ(Panel(), p);
  EXPECT_FALSE(p->IsPopUp());
  EXPECT_EQ(p->GetRect().left, home.left);
  EXPECT_EQ(p->GetRect().top, home.top);
  // Replays get no panel, so nothing pops up.
  ShowCommandPanel(0, 0);
  CGame::m_bReplayPlaying = 1;
  PopUpCommandPanel(unit);
  EXPECT_EQ(GetCommandPanel(), nullptr);
  // The flag is static and would otherwise make later tests run as replays.
  CGame::m_bReplayPlaying = 0;
  SetControllerMouseSource(nullptr);
  unit->Release();
}

class GroupPanelTest : public PanelsTest {
 protected:
  // The ten groups are made after the base setup and start empty; Put indexes straight into this
  // array, so a group number must be 0 to 9.
  void SetUp() override {
    PanelsTest::SetUp();
    GameControl::State().ControlGroupArray.resize(10);
  }
  // Drops the test's own references; those taken by Put belong to the group entries and are not
  // released here.
  void TearDown() override {
    for (CUnit* u : m_units) u->Release();
    PanelsTest::TearDown();
  }
  // The unit is kept in m_units, which releases it in TearDown, so callers must not release it
  // themselves.
  CUnit* Unit(uint32_t flags) {
    CUnit* u = new CUnit();
    u->m_nFlags |= flags;
    m_units.push_back(u);
    return u;
  }
  void Put(int32_t group, CUnit* u) {
    // The group entry needs a reference of its own, besides the one m_units holds.
    u->AddRef();
    GameControl::State().ControlGroupArray[size_t(group)].arrMembers.push_back(u);
  }
  CGroupPanel* Open() {
    CreateIngameInterface(0, 0);
    return dynamic_cast<CGroupPanel*>(GetGroupPanel());
  }
  std::vector<CUnit*> m_units;
};

TEST_F(GroupPanelTest, ButtonsFollowTheGroupsAndTheModifierKeys) {
  CGroupPanel* p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->IsVisible()) << "no group has members";
  // Ctrl alone shows nothing while no group has members.
  g_modifiers = GC_MOD_CTRL;
  // A key change sends no message in these tests; the timer message makes the panel read the
  // modifiers again.
  p->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_FALSE(p->IsVisible());

  // One selected and one unselected member: the group button is checked once both are selected,
  // not while one is.
  CUnit* a = Unit(OBJ_SELECTED | OBJ_ON_GRID);
  CUnit* b = Unit(OBJ_ON_GRID);
  Put(2, a);
  Put(2, b);
  g_modifiers = 0;
  p->HandleMessage(WMSG_TIMER, 0, 0);
  NotifyGroupsChanged();
  EXPECT_TRUE(p->IsVisible());
  EXPECT_TRUE(p->IsSlotShown(2));
  EXPECT_FALSE(p->IsSlotShown(3));
  CWString count;
  p->GetControlText(GROUP_LABEL_FIRST_ID + 2, &count);
  EXPECT_EQ(count.ToNarrow(), CString("2"));
  EXPECT_FALSE(p->GetControl(GROUP_BUTTON_FIRST_ID + 2)->IsChecked()) << "one member is not selected";
  b->m_nFlags |= OBJ_SELECTED;
  // Setting the flag directly tells the panel nothing, so it has to be refreshed by hand.
  p->Refresh(0);
  EXPECT_TRUE(p->GetControl(GROUP_BUTTON_FIRST_ID + 2)->IsChecked());

  // Holding Ctrl shows the empty groups disabled; a click on one makes it
  // from the selection; releasing Ctrl hides the others again.
  GameControl::Select(a);
  g_modifiers = GC_MOD_CTRL;
  p->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_TRUE(p->IsSlotShown(5));
  EXPECT_TRUE(p->GetControl(GROUP_BUTTON_FIRST_ID + 5)->GetState() & CSTATE_DISABLED);
  // The button is disabled, yet with Ctrl held the click must still form the group. It gets one
  // member because only a went through GameControl::Select; b merely had its flag set.
  p->HandleMessage(528, GROUP_BUTTON_FIRST_ID + 5, 0);
  EXPECT_EQ(GroupMemberCount(5), 1);
  g_modifiers = 0;
  p->HandleMessage(WMSG_TIMER, 0, 0);
  // Group 7 is still empty and hides with the key, while group 5 now has a member and stays.
  EXPECT_FALSE(p->IsSlotShown(7));
  EXPECT_TRUE(p->IsSlotShown(5));

  // A double click with Alt disbands.
  g_modifiers = GC_MOD_ALT;
  // With Alt down and Ctrl up, the emptied group also loses its button.
  p->HandleMessage(515, GROUP_BUTTON_FIRST_ID + 2, 0);
  EXPECT_EQ(GroupMemberCount(2), 0);
  EXPECT_FALSE(p->IsSlotShown(2));
}

// Reports the infantry class, which a plain CUnit would not be sure to do, so the carried-infantry
// rules apply to it.
struct Trooper : CUnit {
  uint32_t GetClassID() const override { return CLASS_INFANTRY; }
};

TEST_F(GroupPanelTest, CarriedInfantryCountsAndOnlyLandGroupsHaveFormations) {
  CUnit* transport = Unit(OBJ_SELECTED | OBJ_ON_GRID);
  CUnit* trooper = new Trooper;
  // Made without Unit() because of its type, so it is added by hand for TearDown to release.
  m_units.push_back(trooper);
  trooper->m_nFlags |= UNIT_CARRIED;
  trooper->m_pCarrier = transport;
  CUnit* plane = Unit(OBJ_ON_GRID);
  plane->m_nMovementKind = MOVEMENT_WINGED;
  Put(1, trooper);
  Put(4, plane);
  // The trooper's own flags lack OBJ_SELECTED; the answer comes from its carrier, and it turns to
  // 0 below when the carrier alone is deselected.
  EXPECT_EQ(IsGroupSelected(1), 1) << "its transport is selected";
  EXPECT_EQ(GroupHasLandUnit(1), 1) << "its transport drives";
  transport->m_nFlags &= ~uint32_t(OBJ_SELECTED);
  EXPECT_EQ(IsGroupSelected(1), 0);
  EXPECT_EQ(GroupHasLandUnit(4), 0) << "aircraft only";
  EXPECT_EQ(IsGroupSelected(9), 0) << "no members";
  // TearDown releases the transport before the trooper, so the link is cut first.
  trooper->m_pCarrier = nullptr;
}

// The height the message window keeps free at the bottom is the group
// panel's: measured from its template before the interface exists, read from
// the open panel once it does.
TEST_F(GroupPanelTest, TheServicesGiveTheGroupPanelsHeight) {
  // Must be read before Open(), or it would come from the panel and not from the template; the
  // last check then compares both ways of getting the height.
  const int32_t measured = GetIngameServices().groupPanelHeight();
  EXPECT_GT(measured, 0);
  CGroupPanel* p = Open();
  ASSERT_TRUE(p);
  EXPECT_EQ(GetIngameServices().groupPanelHeight(), p->GetRect().bottom - p->GetRect().top);
  EXPECT_EQ(GetIngameServices().groupPanelHeight(), measured);
}

}  // namespace panels_test
