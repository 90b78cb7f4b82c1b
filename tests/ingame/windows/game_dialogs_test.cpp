// The money, inventory, mission choice and agents dialogs: the orders they
// send (money shares in bytes, inventory use and drop, the bid), the
// inventory grid's rows and scroll range, the mission list's selection and
// choice, the agents' groups (harvesters free or fully loaded) and tooltip
// texts.
#include "tests/ingame/windows/ingame_windows_support.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "game/soldiers/infantry.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/session_player_wiring.h"
#include "game/session/session_players.h"
#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/agents_panel.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/research/inventory_dialog.h"
#include "ingame/research/mission_dialog.h"
#include "ingame/research/money_dialog.h"
#include "tests/ingame/describe/describe_test_util.h"
#include "ui/anim_button.h"
#include "ui/list_box.h"
#include "ui/window_manager.h"
#include "ui/scroll_bar.h"

namespace game_dialogs_test {

struct Sent {
  int32_t type, x, param;
  ParamID id;
  CActive* object;
};
std::vector<Sent>& SentOrders() {
  static std::vector<Sent> orders;
  return orders;
}
std::vector<int32_t>& Chosen() {
  static std::vector<int32_t> chosen;
  return chosen;
}

class GameDialogs : public ingametest::IngameWindowsTest {
 protected:
  void SetUp() override {
    IngameWindowsTest::SetUp();
    SentOrders().clear();
    Chosen().clear();
    IngameServices s = GetIngameServices();
    s.issueCommand = [](CCommand* c) {
      SentOrders().push_back(Sent{c->m_nType, c->m_nValues[0], c->m_nParam, c->m_ParamIDs[0], nullptr});
    };
    SetIngameServices(s);
    SetObjectOrderSink([](CCommand* c, CActive* object) {
      SentOrders().push_back(Sent{c->m_nType, c->m_nValues[0], c->m_nParam, c->m_ParamIDs[0], object});
    });
    SetMissionChosenSink([](int32_t index) { Chosen().push_back(index); });
  }
  void TearDown() override {
    IngameWindowsTest::TearDown();
    SetObjectOrderSink(nullptr);
    SetMissionChosenSink(nullptr);
  }
  static void Press(CInterfaceWindow* w, int32_t id) {
    CInterfaceControl* c = w->GetControl(id);
    ASSERT_NE(c, nullptr) << id;
    uitest::ControlTest::Click(uitest::ControlTest::CX(c->GetRect()), uitest::ControlTest::CY(c->GetRect()));
  }
};

TEST_F(GameDialogs, MoneySharesTravelInTheOrdersLowThreeBytes) {
  const struct {
    int32_t b, u, r, param;
  } cases[] = {{100, 100, 100, 0x646464}, {100, 50, 0, 0x003264}, {0, 0, 0, 0}, {-5, 150, 30, 0x1E6400}};
  for (const auto& c : cases) EXPECT_EQ(MoneyDistributionParam(c.b, c.u, c.r), c.param) << c.b << " " << c.u;

  // Without a harvester type the sliders-only page opens; OK and Enter send
  // the sliders' positions, Escape and Cancel send nothing.
  UiRef<CMoneyConfigDialog> d(OpenMoneyConfigDialog());
  ASSERT_NE(d.get(), nullptr);
  EXPECT_EQ(d->GetControl(MONEY_ICON_FIRST), nullptr);
  const int32_t positions[3] = {30, 100, 70};
  for (int32_t k = 0; k < 3; ++k) {
    auto* slider = dynamic_cast<CSliderControl*>(d->GetControl(MONEY_SLIDER_FIRST + k));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetPos(), 0);  // no local player: the created position
    slider->SetPos(positions[k]);
  }
  Press(d.get(), 1);
  ASSERT_EQ(SentOrders().size(), 1u);
  EXPECT_EQ(SentOrders()[0].type, 145);
  EXPECT_EQ(SentOrders()[0].param, 0x46641E);
  EXPECT_FALSE(d->IsOpen());

  UiRef<CMoneyConfigDialog> e(OpenMoneyConfigDialog());
  ASSERT_NE(e.get(), nullptr);
  KeyUp(0x1C, 13);
  EXPECT_EQ(SentOrders().size(), 2u);
  EXPECT_FALSE(e->IsOpen());
  UiRef<CMoneyConfigDialog> f(OpenMoneyConfigDialog());
  KeyUp(0x01, 27);
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(SentOrders().size(), 2u);
  // A kind icon sends one more harvester there and the page stays.
  UiRef<CMoneyConfigDialog> g(OpenMoneyConfigDialog());
  g->SendHarvester(2);
  ASSERT_EQ(SentOrders().size(), 3u);
  EXPECT_EQ(SentOrders()[2].type, 152);
  EXPECT_EQ(SentOrders()[2].x, 2);
  EXPECT_TRUE(g->IsOpen());
}

TEST_F(GameDialogs, InventoryRowsScrollRangeAndMountSlots) {
  const struct {
    int32_t groups, max;
  } ranges[] = {{0, -1}, {12, -1}, {13, 1}, {16, 1}, {17, 2}, {25, 4}};
  for (const auto& r : ranges) EXPECT_EQ(InventoryScrollMax(r.groups), r.max) << r.groups;
  // The first shown group is always a whole row inside the range.
  const struct {
    int32_t wish, groups, first;
  } firsts[] = {{8, 13, 4}, {5, 13, 4}, {4, 12, 0}, {-4, 20, 0}, {100, 17, 8}};
  for (const auto& f : firsts) EXPECT_EQ(InventoryFirstShown(f.wish, f.groups), f.first) << f.wish << " " << f.groups;

  // Three of one type and one of another give two cells; types sort unsigned.
  const std::vector<InventoryGroup> groups =
      GroupInventory({7, 0x80000001u, 7, 3, 7}, [](ParamID id) { return id != 3; });
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (InventoryGroup{3, 1, 0}));
  EXPECT_EQ(groups[1], (InventoryGroup{7, 3, 1}));
  EXPECT_EQ(groups[2], (InventoryGroup{0x80000001u, 1, 1}));

  const int32_t mounts[10] = {0, 5, 0, 1, 1, 0, 0, 2, 0, 9};
  EXPECT_EQ(EquipmentMountIndexes(mounts), (std::vector<int32_t>{1, 3, 4, 7}));
  const int32_t few[10] = {0, 0, 4};
  EXPECT_EQ(EquipmentMountIndexes(few), (std::vector<int32_t>{2, -1, -1, -1}));
}

TEST_F(GameDialogs, InventoryDialogShowsThirteenGroupsOnTwoRowsAndOrdersTheHero) {
  auto* hero = new CHero;
  hero->m_nFlags |= OBJ_LIVE;
  // Thirteen types, the first twice.
  CArray<ParamID> items;
  items.Add(0x10001);
  for (ParamID t = 0x10001; t <= 0x1000D; ++t) items.Add(t);
  hero->SetInventory(items);
  UiRef<CInventoryDialog> d(OpenInventoryDialog(hero));
  ASSERT_NE(d.get(), nullptr);
  // The opened dialog has its frame built: it is drawn.
  EXPECT_GT(d->GetLayerCount(), 0);
  ASSERT_EQ(d->GetGroups().size(), 13u);
  auto* bar = dynamic_cast<CScrollBarControl*>(d->GetControl(INV_SCROLL));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetMin(), 0);
  EXPECT_EQ(bar->GetMax(), 1);
  // The count label shows from two up.
  EXPECT_TRUE(d->GetControl(INV_CELL_FIRST + 120)->IsVisible());
  EXPECT_FALSE(d->GetControl(INV_CELL_FIRST + 121)->IsVisible());
  // Row 1 shows groups 4..12: nine cells filled, three disabled.
  d->ShowCells(4);
  EXPECT_EQ(d->GetFirstShown(), 4);
  EXPECT_FALSE(d->GetControl(INV_CELL_FIRST + 8)->GetState() & CSTATE_DISABLED);
  EXPECT_TRUE(d->GetControl(INV_CELL_FIRST + 9)->GetState() & CSTATE_DISABLED);

  // Use and drop without a selection send nothing; a cell selects its
  // group, then use and drop are orders 36 and 38 to the hero.
  d->Use();
  EXPECT_TRUE(SentOrders().empty());
  Press(d.get(), INV_CELL_FIRST + 1);
  EXPECT_EQ(d->GetSelectedGroup(), 5);
  EXPECT_TRUE(d->GetControl(INV_CELL_FIRST + 1)->GetState() & CSTATE_CHECKED);
  Press(d.get(), INV_USE);
  Press(d.get(), INV_DROP);
  ASSERT_EQ(SentOrders().size(), 2u);
  EXPECT_EQ(SentOrders()[0].type, 36);
  EXPECT_EQ(SentOrders()[0].id, 0x10006u);
  EXPECT_EQ(SentOrders()[0].object, hero);
  EXPECT_EQ(SentOrders()[1].type, 38);

  // The hero drops group 12's only item: the rows shrink to one page, the
  // grid goes back to row 0 and the selection follows its type.
  CArray<ParamID> fewer;
  for (int32_t i = 0; i < items.GetSize() - 1; ++i) fewer.Add(items[i]);
  hero->SetInventory(fewer);
  CGame::m_nTick += 1;
  d->FollowHero();
  EXPECT_EQ(d->GetGroups().size(), 12u);
  EXPECT_EQ(d->GetFirstShown(), 0);
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_EQ(d->GetSelectedGroup(), 5);
  // The hero's death closes the page and lets the hero go.
  hero->m_nFlags &= ~uint32_t(OBJ_LIVE);
  CGame::m_nTick += 1;
  d->FollowHero();
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(GetInventoryHero(), nullptr);
  hero->Release();
}

// A loaded game's inventory hero opens the inventory again while he lives
// and is the local player's; any other object opens nothing.
TEST_F(GameDialogs, ALoadedInventoryHeroOpensTheInventoryAgainWhileHeLives) {
  const IngamePanelCreators saved = GetIngamePanelCreators();
  InstallGameDialogs();
  const auto restore = GetIngamePanelCreators().restoreSharedPanelObject;
  ASSERT_NE(restore, nullptr);
  CPlayer other;
  auto* building = new CActive;
  building->m_nFlags |= OBJ_LIVE;
  const struct {
    const char* what;
    bool hero, live, foreign;
    int32_t opens;
  } cases[] = {
      {"a live hero of the local player", true, true, false, 1},
      {"a dead hero", true, false, false, 0},
      {"another player's hero", true, true, true, 0},
      {"no hero", false, true, false, 0},
  };
  for (const auto& c : cases) {
    CActive* object = building;
    if (c.hero) {
      auto* hero = new CHero;
      if (c.live) hero->m_nFlags |= OBJ_LIVE;
      if (c.foreign) hero->m_pPlayer = &other;
      object = hero;
    }
    EXPECT_EQ(restore(object), c.opens) << c.what;
    EXPECT_EQ(GetInventoryHero(), c.opens ? object : nullptr) << c.what;
    for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i)
      if (auto* d = dynamic_cast<CInventoryDialog*>(GetInterfaceWindow(i))) d->Close();
    EXPECT_EQ(GetInventoryHero(), nullptr) << c.what;
    if (object != building) {
      object->m_pPlayer = nullptr;
      object->Release();
    }
  }
  building->Release();
  SetIngamePanelCreators(saved);
}

// An item whose icon is a particle effect shows the effect stopped in its
// cell; a model's icon has no effect to stop.
TEST_F(GameDialogs, InventoryCellsStopTheirIconsParticleEffects) {
  static std::vector<std::string> made;
  static std::vector<uintptr_t> stopped;
  made.clear(), stopped.clear();
  CIconModelServices models;
  models.createVisual = [](const char* name, int32_t) -> void* {
    made.push_back(name);
    return reinterpret_cast<void*>(uintptr_t(made.size()));
  };
  models.destroyVisual = [](void*) {};
  // Visuals of effect names have an instance (the visual's number + 100).
  models.particleInstance = [](void* visual) -> void* {
    const uintptr_t n = reinterpret_cast<uintptr_t>(visual);
    return made[n - 1].find(".prt") != std::string::npos ? reinterpret_cast<void*>(n + 100) : nullptr;
  };
  models.stopParticle = [](void* instance) { stopped.push_back(reinterpret_cast<uintptr_t>(instance)); };
  SetIconModelServices(models);
  using describetest::Id;
  using describetest::Rec;
  describetest::LoadParams({describetest::Table{{Rec{"Glow", {}, {}, {{1, "glow.prt"}}}, Rec{"Box", {}, {}, {{1, "box.msh"}}}}}});
  auto* hero = new CHero;
  hero->m_nFlags |= OBJ_LIVE;
  CArray<ParamID> items;
  items.Add(Id(0, 1));
  items.Add(Id(0, 0));
  hero->SetInventory(items);
  {
    UiRef<CInventoryDialog> d(OpenInventoryDialog(hero));
    ASSERT_NE(d.get(), nullptr);
    ASSERT_EQ(d->GetGroups().size(), 2u);
    std::vector<uintptr_t> effects;
    for (int32_t c = 0; c < 2; ++c) {
      auto* b = dynamic_cast<CAnimButtonControl*>(d->GetControl(INV_CELL_FIRST + c));
      ASSERT_NE(b, nullptr);
      ASSERT_FALSE(b->GetItems().empty());
      if (b->GetItems()[0].pParticleInstance) effects.push_back(reinterpret_cast<uintptr_t>(b->GetItems()[0].pParticleInstance));
    }
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(stopped, effects);
    // Shown again (the grid refreshed), the new visual's effect is stopped too.
    d->ShowCells(0);
    EXPECT_EQ(stopped.size(), 2u);
    d->Close();
  }
  hero->Release();
  SetIconModelServices(CIconModelServices());
}

TEST_F(GameDialogs, MissionChoiceSelectsTheFirstAndReportsTheChoice) {
  ReplaceMissionChoice();
  auto* first = Find<CChooseMissionDialog>();
  ASSERT_NE(first, nullptr);
  UiRef<CChooseMissionDialog> keep(first);
  EXPECT_EQ(first->GetShownMission(), -1);
  // Nothing to choose yet.
  first->Choose();
  EXPECT_TRUE(first->IsOpen());
  AddMissionChoice("translateMenuEnd", "translateInventoryLabel", "", 0);
  AddMissionChoice("translateInventoryUse", "translateInventoryDrop", "", 0);
  EXPECT_EQ(first->GetMissionCount(), 2);
  EXPECT_EQ(first->GetShownMission(), 0);
  CWString text;
  first->GetControlText(MISSION_TEXT, &text);
  EXPECT_EQ(describetest::Narrow(text), "Inventory");
  // A second request replaces the page.
  ReplaceMissionChoice();
  EXPECT_FALSE(first->IsOpen());
  auto* second = Find<CChooseMissionDialog>();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  UiRef<CChooseMissionDialog> keepSecond(second);
  AddMissionChoice("translateMenuEnd", "", "", 0);
  AddMissionChoice("translateInventoryUse", "", "", 0);
  auto* list = dynamic_cast<CListBoxControl*>(second->GetControl(MISSION_LIST));
  ASSERT_NE(list, nullptr);
  list->SetCurSel(1);
  second->ShowSelected();
  EXPECT_EQ(second->GetShownMission(), 1);
  Press(second, 1);
  EXPECT_FALSE(second->IsOpen());
  EXPECT_EQ(Chosen(), (std::vector<int32_t>{1}));
}

TEST_F(GameDialogs, AgentTooltipsShowSkillsAndGroupSlotsGrowIntoFreeAuctionSpace) {
  // Agent record: hire time 3600 ticks, harvest skill 120, a per-cent skill
  // stored as 1, a zero skill, the accuracy skill and the never-shown range.
  describetest::LoadParams({describetest::Table{{describetest::Rec{
      "Spy", {{113, 3600}, {125, 120}, {130, 1}, {131, 0}, {143, 5}, {144, 9}}}}}});
  CGame::m_nTicksPerSecond = 30;
  const CWString hired = DescribeAgent(describetest::Id(0, 0), 1, nullptr);
  EXPECT_EQ(describetest::Narrow(hired),
            "translateSpy\nHired for 2:00\nHarvesting +20%\nUnit time -100%\nAccuracy +5");

  std::vector<RECT> ten;
  for (int32_t column = 0; column < 2; ++column)
    for (int32_t k = 0; k < 5; ++k) ten.push_back(RECT{column * 41, 307 - 40 * k, column * 41 + 38, 345 - 40 * k});
  EXPECT_EQ(GrowGroupSlots(ten, 6).size(), 10u);
  const std::vector<RECT> grown = GrowGroupSlots(ten, 2);
  ASSERT_EQ(grown.size(), 14u);
  EXPECT_EQ(grown[5].top, 107);  // continues the first column upwards
  EXPECT_EQ(grown[6].top, 67);
  EXPECT_EQ(grown[7].left, 41);  // then the second column
  EXPECT_EQ(grown[13].top, 67);
}

// An agent's portrait is the record its value 150 names, with the icon
// view's portrait set; no portrait (or one without a picture) shows the
// type's own icon.
TEST_F(GameDialogs, AgentPortraitsComeFromTheirHeadRecordsPortraitSet) {
  std::vector<std::string> made;
  static std::vector<std::string>* g_made = nullptr;
  g_made = &made;
  CIconModelServices models;
  models.createVisual = [](const char* name, int32_t) -> void* {
    g_made->push_back(name);
    return reinterpret_cast<void*>(uintptr_t(g_made->size()));
  };
  models.destroyVisual = [](void*) {};
  SetIconModelServices(models);
  using describetest::Id;
  using describetest::Rec;
  describetest::LoadParams(
      {describetest::Table{{Rec{"Spy", {{0, int32_t(CLASS_AGENT)}, {3, 0}, {150, int32_t(Id(1, 0))}}, {}, {{1, "spy.msh"}}},
                            Rec{"Mute", {{0, int32_t(CLASS_AGENT)}, {150, int32_t(Id(1, 1))}}, {}, {{1, "mute.msh"}}},
                            Rec{"Plain", {{0, int32_t(CLASS_AGENT)}}, {}, {{1, "plain.msh"}}}}},
       describetest::Table{{Rec{"SpyHead", {{1, 0x20}, {2, 0}}, {}, {{0, "face.msh"}}}, Rec{"NoFace", {}, {}, {{0, ""}}}}},
       describetest::Table{{Rec{"IconViewObject", {{4, 2}, {5, 30}, {6, 20}, {11, 3}, {12, 10}, {13, 5}}}}}});
  SetIconAnimationTable(3);
  EXPECT_EQ(PortraitRecord(Id(0, 0)), GetParamRecord(Id(1, 0)));
  EXPECT_EQ(PortraitRecord(Id(0, 1)), nullptr);
  EXPECT_EQ(PortraitRecord(Id(0, 2)), nullptr);

  struct Case {
    int32_t record;
    const char* model;
    int32_t set, flag;
  };
  for (const Case& c : {Case{0, "face.msh", 1, 0x20}, Case{1, "mute.msh", 0, 0}, Case{2, "plain.msh", 0, 0}}) {
    CIconItemArray items;
    int32_t set = -1;
    const CParamRecord* view = BuildPortraitIcon(Id(0, c.record), items, &set);
    ASSERT_EQ(items.GetSize(), 1) << c.model;
    EXPECT_STREQ(items[0].strName.c_str(), c.model);
    EXPECT_EQ(items[0].nVariantFlag, c.flag);
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(view, GetParamRecord(Id(2, 0))) << c.model;
    // The portrait set: distance 3, yaw 10, pitch 5; the object set 2, 30, 20.
    const IconPreviewValues v = GetIconPreviewValues(view, set);
    EXPECT_EQ(v.cameraDistance, c.set ? 3.0f : 2.0f);
    EXPECT_EQ(v.cameraYaw, c.set ? 10 : 30);
  }
  SetIconAnimationTable(-1);
  SetIconModelServices(CIconModelServices());
}

// A face animation plays one of the record's non-empty frame ranges (picked
// at random) frame by frame and answers 0 at its end; a record without
// ranges keeps a still face.
TEST_F(GameDialogs, PortraitAnimationsPlayANonEmptyRangeToItsEnd) {
  using describetest::Id;
  using describetest::Rec;
  describetest::LoadParams(
      {describetest::Table{{Rec{"Spy", {{0, int32_t(CLASS_AGENT)}, {150, int32_t(Id(1, 0))}}, {}, {{1, "spy.msh"}}},
                            Rec{"Hero", {{0, int32_t(CLASS_HERO)}, {110, int32_t(Id(1, 1))}}, {}, {{1, "hero.msh"}}},
                            Rec{"Tank", {{0, int32_t(CLASS_UNIT)}, {110, int32_t(Id(1, 0))}}, {}, {{1, "tank.msh"}}}}},
       describetest::Table{{Rec{"Moving", {{3, 5}, {4, 7}, {5, 2}, {6, 2}, {7, 9}, {8, 8}, {9, 0}, {10, 0}}, {}, {{0, "face.msh"}}},
                            Rec{"Still", {{3, 4}, {4, 4}}, {}, {{0, "face.msh"}}}}}});
  const CParamRecord* moving = AuctionPortraitAnimation(Id(0, 0));
  ASSERT_EQ(moving, GetParamRecord(Id(1, 0)));
  EXPECT_EQ(GroupPortraitAnimation(Id(0, 1)), GetParamRecord(Id(1, 1)));
  EXPECT_EQ(GroupPortraitAnimation(Id(0, 2)), nullptr);  // not a hero
  EXPECT_EQ(CountPortraitRanges(moving), 2);
  EXPECT_EQ(CountPortraitRanges(GetParamRecord(Id(1, 1))), 0);

  std::srand(7);
  bool seen[2] = {false, false};
  for (int run = 0; run < 40; ++run) {
    PortraitAnimation a;
    a.record = moving;
    StartPortraitAnimation(a, nullptr);
    ASSERT_TRUE((a.index == 0 && a.frame == 5 && a.end == 7) || (a.index == 2 && a.frame == 9 && a.end == 8))
        << a.index << " " << a.frame;
    seen[a.index == 2] = true;
    std::vector<int32_t> frames;
    while (StepPortraitAnimation(a, nullptr)) frames.push_back(a.frame);
    const std::vector<int32_t> expected = a.end == 7 ? std::vector<int32_t>{6, 7} : std::vector<int32_t>{8};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(a.index, -1);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  PortraitAnimation still;
  still.record = GetParamRecord(Id(1, 1));
  StartPortraitAnimation(still, nullptr);
  EXPECT_EQ(still.end, -1);
  EXPECT_EQ(StepPortraitAnimation(still, nullptr), 0);
}

// Quick-select group icons: a hero or agent type's value 110 names its
// portrait record (the portrait set); a record without a picture shows
// nothing; any other type (a hacker's value 110 is a number) its own icon.
TEST_F(GameDialogs, GroupIconsOfHeroesComeFromTheirValue110) {
  static std::vector<std::string>* g_made = nullptr;
  std::vector<std::string> made;
  g_made = &made;
  CIconModelServices models;
  models.createVisual = [](const char* name, int32_t) -> void* {
    g_made->push_back(name);
    return reinterpret_cast<void*>(uintptr_t(g_made->size()));
  };
  models.destroyVisual = [](void*) {};
  SetIconModelServices(models);
  using describetest::Id;
  using describetest::Rec;
  describetest::LoadParams(
      {describetest::Table{{Rec{"Hero", {{0, int32_t(CLASS_HERO)}, {110, int32_t(Id(1, 0))}}, {}, {{1, "hero.msh"}}},
                            Rec{"Blank", {{0, int32_t(CLASS_AGENT)}, {110, int32_t(Id(1, 1))}}, {}, {{1, "blank.msh"}}},
                            Rec{"Hacker", {{0, int32_t(CLASS_HACKER)}, {110, int32_t(Id(1, 0))}}, {}, {{1, "hack.msh"}}},
                            Rec{"Tank", {{0, int32_t(CLASS_UNIT)}}, {}, {{1, "tank.msh"}}}}},
       describetest::Table{{Rec{"HeroHead", {{1, 0x20}, {2, 0}}, {}, {{0, "face.msh"}}}, Rec{"NoFace", {}, {}, {{0, ""}}}}},
       describetest::Table{{Rec{"IconViewObject", {{4, 2}, {11, 3}}}}}});
  SetIconAnimationTable(3);
  struct Case {
    int32_t record;
    const char* model;  // null: no item
    int32_t set;
  };
  for (const Case& c : {Case{0, "face.msh", 1}, Case{1, nullptr, 1}, Case{2, "hack.msh", 0}, Case{3, "tank.msh", 0}}) {
    CIconItemArray items;
    int32_t set = -1;
    const CParamRecord* view = BuildGroupIcon(Id(0, c.record), items, &set);
    EXPECT_EQ(set, c.set) << c.record;
    if (!c.model) {
      EXPECT_EQ(items.GetSize(), 0);
      EXPECT_EQ(view, nullptr);
      continue;
    }
    ASSERT_EQ(items.GetSize(), 1) << c.model;
    EXPECT_STREQ(items[0].strName.c_str(), c.model);
    EXPECT_EQ(view, GetParamRecord(Id(2, 0))) << c.model;
  }
  SetIconAnimationTable(-1);
  SetIconModelServices(CIconModelServices());
}

// Harvesters of the own race: a free one (nothing to go to, or a deposit
// but, with a hold, no refinery yet) joins the harvesters whatever it
// carries; a busy one is a full carrier of its type once its load reaches
// the hold, else in no group. A foreign design is in neither.
TEST_F(GameDialogs, HarvestersGroupWhenFreeOrAsFullCarriersByType) {
  using describetest::Id;
  using describetest::Rec;
  const int32_t harvester = int32_t(CLASS_HARVESTER);
  describetest::LoadParams({describetest::Table{{Rec{"Hauler", {{0, harvester}, {99, 1}, {110, 40}}},
                                                 Rec{"Skimmer", {{0, harvester}, {110, 30}}}}}});
  CGamePlayer gp;
  gp.m_nRace = 0;
  CPlayer player;
  player.m_pGamePlayer = &gp;
  auto* refinery = new CActive;
  enum Target { NONE, DEPOSIT_CELL, WITH_REFINERY };
  struct Case {
    const char* what;
    int32_t record;  // 0 Hauler, 1 Skimmer (both of race 0)
    int32_t carried;
    Target target;
    int32_t kind;  // 0: no group
  } cases[] = {
      {"empty, free", 0, 0, NONE, GROUP_HARVESTERS},
      {"partly loaded, free", 0, 25, NONE, GROUP_HARVESTERS},
      {"full, free", 0, 40, NONE, GROUP_HARVESTERS},
      {"with a hold, at a deposit, no refinery yet", 0, 40, DEPOSIT_CELL, GROUP_HARVESTERS},
      {"busy, full", 0, 40, WITH_REFINERY, GROUP_FULL_CARRIERS},
      {"busy, above the hold", 0, 55, WITH_REFINERY, GROUP_FULL_CARRIERS},
      {"busy, partly loaded", 0, 39, WITH_REFINERY, 0},
      {"busy, empty", 0, 0, WITH_REFINERY, 0},
      {"without a hold, busy, full", 1, 30, DEPOSIT_CELL, GROUP_FULL_CARRIERS},
      {"without a hold, busy, partly loaded", 1, 10, DEPOSIT_CELL, 0},
  };
  const auto make = [&](const Case& c) {
    auto* h = new CHarvester;
    h->SetTemplate(Id(0, c.record));
    h->m_pPlayer = &player;
    h->m_nCarried[0] = c.carried;
    if (c.target != NONE) h->SetResourceCell(12, 34);
    if (c.target == WITH_REFINERY) h->SetTargetRefinery(refinery);
    return h;
  };
  const auto release = [&](CHarvester* h) {
    h->SetTargetRefinery(nullptr);
    h->m_pPlayer = nullptr;
    h->Release();
  };
  for (const Case& c : cases) {
    CHarvester* h = make(c);
    player.m_arrUnits.push_back(h);
    const std::vector<AgentsGroup> groups = CollectAgentGroups(&player);
    if (!c.kind) {
      EXPECT_TRUE(groups.empty()) << c.what;
    } else {
      ASSERT_EQ(groups.size(), 1u) << c.what;
      EXPECT_EQ(groups[0].kind, c.kind) << c.what;
      EXPECT_EQ(groups[0].type, h->m_nParamID) << c.what;
      EXPECT_TRUE(IsGroupMember(groups[0], h)) << c.what;
    }
    player.m_arrUnits.clear();
    release(h);
  }

  // An owner of another race has neither a free harvester nor a full one.
  gp.m_nRace = 1;
  for (int32_t i : {0, 4}) {
    CHarvester* h = make(cases[i]);
    player.m_arrUnits.push_back(h);
    EXPECT_TRUE(CollectAgentGroups(&player).empty()) << cases[i].what;
    player.m_arrUnits.clear();
    release(h);
  }
  gp.m_nRace = 0;

  // Together: full carriers one record per type, sorted by type and before
  // the one record of all free harvesters.
  std::vector<CHarvester*> all;
  for (int32_t i : {8, 4, 0, 1, 4}) all.push_back(make(cases[i]));
  for (CHarvester* h : all) player.m_arrUnits.push_back(h);
  const std::vector<AgentsGroup> groups = CollectAgentGroups(&player);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].kind, GROUP_FULL_CARRIERS);
  EXPECT_EQ(groups[0].type, Id(0, 0));
  EXPECT_EQ(groups[0].count, 2);
  EXPECT_EQ(groups[1].kind, GROUP_FULL_CARRIERS);
  EXPECT_EQ(groups[1].type, Id(0, 1));
  EXPECT_EQ(groups[1].count, 1);
  EXPECT_EQ(groups[2].kind, GROUP_HARVESTERS);
  EXPECT_EQ(groups[2].count, 2);
  // A full carrier that unloads leaves its group.
  EXPECT_TRUE(IsGroupMember(groups[0], all[1]));
  all[1]->m_nCarried[0] = 0;
  EXPECT_FALSE(IsGroupMember(groups[0], all[1]));
  player.m_arrUnits.clear();
  for (CHarvester* h : all) release(h);
  refinery->Release();
  player.m_pGamePlayer = nullptr;
}

}  // namespace game_dialogs_test

namespace game_dialogs_test {

// Build robots share one record whose type is of the player's race once an
// own-race robot is among them (the first such after foreign ones); a
// foreign robot joins only with robot flag 2. Agents each get a record; with
// the registered-agents flag only the world's registered agent of a type.
TEST_F(GameDialogs, BuildRobotAndAgentGroupsFollowRaceAndRegistration) {
  using describetest::Id;
  using describetest::Rec;
  const int32_t robot = int32_t(CLASS_BUILD_ROBOT), agent = int32_t(CLASS_AGENT);
  describetest::LoadParams({describetest::Table{{Rec{"OwnRobot", {{0, robot}}}, Rec{"OwnRobotB", {{0, robot}}},
                                                 Rec{"Spy", {{0, agent}}}, Rec{"Courier", {{0, agent}}}}},
                            describetest::Table{{Rec{"ForeignRobot", {{0, robot}}},
                                                 Rec{"ServiceRobot", {{0, robot}, {RV_ROBOT_FLAGS, 2}}}}}});
  GetParamTable(int32_t(ParamTableIndex(Id(1, 0))))->m_nRace = 1;
  const ParamID own = Id(0, 0), ownB = Id(0, 1), spy = Id(0, 2), courier = Id(0, 3), foreign = Id(1, 0),
                service = Id(1, 1);
  CGamePlayer gp;
  gp.m_nRace = 0;
  CPlayer player;
  player.m_pGamePlayer = &gp;
  auto world = std::make_unique<CWorld>();
  auto* lists = new CAgentLists(world.get());
  world->m_pAgents = lists;
  std::vector<CUnit*> made;
  const auto make = [&](CUnit* u, ParamID type) {
    u->SetTemplate(type);
    u->m_pPlayer = &player;
    u->m_pWorld = world.get();
    player.m_arrUnits.push_back(u);
    made.push_back(u);
    return u;
  };
  const auto clear = [&] {
    player.m_arrUnits.clear();
    for (CUnit* u : made) {
      u->m_pPlayer = nullptr;
      u->m_pWorld = nullptr;
      u->Release();
    }
    made.clear();
  };

  const struct RobotCase {
    std::vector<ParamID> robots;
    int32_t count;  // 0: no group
    ParamID type;
  } robotCases[] = {
      {{own}, 1, own},
      {{foreign}, 0, 0},
      {{service}, 1, service},
      {{service, own}, 2, own},
      {{own, service}, 2, own},
      {{service, foreign, ownB, own}, 3, ownB},
  };
  for (const RobotCase& c : robotCases) {
    for (ParamID t : c.robots) make(new CBuildRobot, t);
    const std::vector<AgentsGroup> groups = CollectAgentGroups(&player);
    const std::string what = ::testing::PrintToString(c.robots);
    if (!c.count) {
      EXPECT_TRUE(groups.empty()) << what;
    } else {
      ASSERT_EQ(groups.size(), 1u) << what;
      EXPECT_EQ(groups[0].kind, GROUP_BUILD_ROBOTS) << what;
      EXPECT_EQ(groups[0].count, c.count) << what;
      EXPECT_EQ(groups[0].type, c.type) << what;
    }
    clear();
  }

  // The registered spy, a second spy the world does not know and a courier
  // without a record.
  auto* registered = static_cast<CAgent*>(make(new CAgent, spy));
  make(new CAgent, spy);
  make(new CAgent, courier);
  CAgentRecord record;
  record.m_nAgentId = spy;
  record.SetAgent(registered);
  lists->m_arrAgentsInWorld.records.push_back(record);
  record.SetAgent(nullptr);
  const int32_t saved = CGame::m_nInterfaceLockMask;
  for (const auto& [mask, expected] : {std::pair<int32_t, size_t>{0, 3}, {REGISTERED_AGENTS_ONLY, 1}}) {
    CGame::m_nInterfaceLockMask = mask;
    const std::vector<AgentsGroup> groups = CollectAgentGroups(&player);
    ASSERT_EQ(groups.size(), expected) << mask;
    for (const AgentsGroup& g : groups) EXPECT_EQ(g.kind, GROUP_AGENT) << mask;
    EXPECT_TRUE(IsGroupMember(groups[0], registered)) << mask;
    if (mask) EXPECT_FALSE(IsGroupMember(groups[0], made[1]));
  }
  CGame::m_nInterfaceLockMask = saved;
  lists->m_arrAgentsInWorld.records.clear();
  clear();
  player.m_pGamePlayer = nullptr;
}

}  // namespace game_dialogs_test
