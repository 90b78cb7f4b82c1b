// Building command buttons: switches by kind, the panel's slot precedence
// for mixed selections, a foreign building's short list, the two-state
// refresh; and the shared button texts (type names with the base record's
// fallback, descriptions, the "<p/>" line rule).
#include <gtest/gtest.h>

#include "engine/Misc/language.h"
#include "game/objects/command_buttons.h"
#include "game/weapons/mounted_part.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

void Translations(const std::vector<LanguageEntry>& entries) {
  const std::vector<uint8_t> file = BuildLanguageFile(LANGUAGE_KIND_PLAIN, entries, {});
  ReadLanguageFile(file.data(), file.size());
}

CWString Text(const char* key) {
  CWString out;
  Translate(out, key);
  return out;
}

std::vector<int32_t> Types(const CCommandButtonList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.GetSize(); ++i) out.push_back(list[i].nType);
  return out;
}

// The order type shown in each of the first six slots (0: empty).
std::vector<int32_t> Panel(const std::vector<CBuilding*>& selection) {
  CCommandButtonList list;
  for (CBuilding* b : selection) b->FillCommandButtons(list);
  std::vector<int32_t> out;
  for (int32_t at : ResolveButtonSlots(list, 6)) out.push_back(at < 0 ? 0 : list[at].nType);
  return out;
}

}  // namespace

// Mine (kind 6) with an exit building (kind 4): slot 5 shows the harvest
// mode (precedence 1), the exit point is dropped. Gate (kind 13) with a
// building that can fly and be sold: slot 2 shows the gate mode.
TEST_F(BuildingsTest, MixedSelectionsShowTheHigherPrecedenceInASlot) {
  LoadBuildingParameters({{"Plain", {{67, 6}}},
                          {"Exit", {{67, 4}}},
                          {"Post", {{67, 13}}},
                          {"Spread1", {{72, 0x8000 | 0x40000 | 0x10}, {69, 1}}}});
  CPlayer* p = AddPlayer(1);
  CBuilding* mine = Make("Plain", p);
  CBuilding* exit = Make("Exit", p);
  CBuilding* gate = Make("Post", p);
  CBuilding* flyer = Make("Spread1", p);
  EXPECT_EQ(Types([&] {
              CCommandButtonList l;
              flyer->FillCommandButtons(l);
              return l;
            }()),
            (std::vector<int32_t>{429, 439, 441}));
  EXPECT_EQ(Panel({mine}), (std::vector<int32_t>{0, 0, 0, 0, 0, 430}));
  EXPECT_EQ(Panel({exit}), (std::vector<int32_t>{0, 0, 0, 0, 0, 440}));
  EXPECT_EQ(Panel({exit, mine}), (std::vector<int32_t>{0, 0, 0, 0, 0, 430}));
  EXPECT_EQ(Panel({flyer}), (std::vector<int32_t>{429, 441, 439, 0, 0, 0}));
  EXPECT_EQ(Panel({flyer, gate}), (std::vector<int32_t>{429, 441, 436, 0, 0, 0}));
}

// Harvest modes (255 counts as all) and gate modes give the text and icon
// of the button and of the refresh query; the on/off switch follows the
// enabled mark; other types answer false.
TEST_F(BuildingsTest, TwoStateButtonsFollowTheBuildingsModes) {
  LoadBuildingParameters({{"Plain", {{67, 6}, {72, 0x10}}}, {"Post", {{67, 13}}}});
  CPlayer* p = AddPlayer(1);
  CBuilding* mine = Make("Plain", p);
  CBuilding* gate = Make("Post", p);
  const struct {
    CBuilding* building;
    int32_t type, mode;
    const char* key;
    int32_t icon;
  } cases[] = {
      {mine, 430, 255, "translateCommandHarvestModeAll", 136},   {mine, 430, 0, "translateCommandHarvestModeCrystal", 133},
      {mine, 430, 2, "translateCommandHarvestModeWater", 135},   {mine, 430, 7, "translateCommandHarvestModeAll", 136},
      {gate, 436, 0, "translateCommandWallGateModeAuto", 137},   {gate, 436, 1, "translateCommandWallGateModeOpen", 138},
      {mine, 429, 1, "translateCommandTurnModeOn", 131},         {mine, 429, 0, "translateCommandTurnModeOff", 132},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.type == 429) c.building->m_bEnabled = c.mode;
    else if (c.type == 430) c.building->m_nHarvestMode = static_cast<uint8_t>(c.mode);
    else c.building->m_nGateMode = static_cast<uint8_t>(c.mode);
    CCommandButtonList list;
    c.building->FillCommandButtons(list);
    const int32_t at = list.Find(c.type);
    ASSERT_GE(at, 0);
    EXPECT_EQ(list[at].nAvailable, 1);
    EXPECT_EQ(list[at].nIcon, c.icon);
    EXPECT_TRUE(list[at].texts[0] == Text(c.key));
    CWString text;
    int32_t icon = 0, second = 5;
    ASSERT_EQ(c.building->GetToggleButtonText(c.type, text, &icon, &second), 1);
    EXPECT_TRUE(text == Text(c.key));
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(second, 0);
  }
  CWString text;
  int32_t icon = 0, second = 0;
  EXPECT_EQ(gate->GetToggleButtonText(430, text, &icon, &second), 0);
  EXPECT_EQ(gate->GetToggleButtonText(429, text, &icon, &second), 0);
  EXPECT_EQ(icon, -1);
}

// An area equipment part that spreads energy disperse gives the two-state
// button 26 at slot 4; the mode order flips the building's mode and the
// part's mode word with it.
TEST_F(BuildingsTest, EnergyDisperseButtonFollowsTheModeAndReachesTheEquipment) {
  LoadBuildingParameters({{"Defence", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {17, 0x200}}}});
  CPlayer* p = AddPlayer(1);
  CBuilding* b = Make("Plain", p);
  CCommandButtonList before;
  b->FillCommandButtons(before);
  EXPECT_LT(before.Find(26), 0);
  CWString text;
  int32_t icon = 0, second = 0;
  EXPECT_EQ(b->GetToggleButtonText(26, text, &icon, &second), 0);

  auto* part = new CAreaEquipment();
  part->SetTemplate(Id("Defence"));
  b->m_Parts.Add(part);
  part->Release();
  ASSERT_EQ(b->FindActiveEquipment(), 0);
  const struct {
    int32_t order;  // the mode order's value (-1 flips)
    int32_t mode;
    const char* key;
    int32_t icon;
  } steps[] = {{1, 1, "translateEnergyDisperseModeOn", 140},
               {-1, 0, "translateEnergyDisperseModeOff", 141},
               {-1, 1, "translateEnergyDisperseModeOn", 140},
               {0, 0, "translateEnergyDisperseModeOff", 141}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    b->SetEnergyDisperseMode(s.order);
    EXPECT_EQ(b->m_bEnergyDisperseMode, s.mode);
    EXPECT_EQ(part->m_nActive, s.mode);
    CCommandButtonList list;
    b->FillCommandButtons(list);
    const int32_t at = list.Find(26);
    ASSERT_GE(at, 0);
    EXPECT_EQ(list[at].nAvailable, 1);
    EXPECT_EQ(list[at].nIcon, s.icon);
    EXPECT_EQ(list[at].nExtra[1], 4);
    EXPECT_TRUE(list[at].texts[0] == Text(s.key));
    ASSERT_EQ(b->GetToggleButtonText(26, text, &icon, &second), 1);
    EXPECT_TRUE(text == Text(s.key));
    EXPECT_EQ(icon, s.icon);
  }
}

// A building of another race than its owner's (kind 18) keeps at most the
// sell button: no switch, no flight.
TEST_F(BuildingsTest, AForeignBuildingShowsNoSwitchOrFlight) {
  LoadBuildingParameters({{"Spread1", {{72, 0x8000 | 0x40000 | 0x10}, {69, 1}}}});
  CPlayer* other = AddPlayer(2, 2);
  CBuilding* captured = Make("Spread1", other);
  ASSERT_EQ(captured->GetBuildingKind(), 18);
  CCommandButtonList list;
  captured->FillCommandButtons(list);
  EXPECT_EQ(Types(list), (std::vector<int32_t>{441}));
}

// Clicks on objects: an own post within reach links (434), a linked one
// disconnects (435), a post out of reach or of another owner proposes
// nothing; the building itself with units inside proposes 61.
TEST_F(BuildingsTest, ClickedObjectsProposeLinksAndUnloading) {
  LoadBuildingParameters();
  CPlayer* p = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  // Posts made, not placed (placing links them at once), at their cells.
  auto post = [&](CPlayer* owner, int32_t cx, int32_t cy) {
    CBuilding* b = Make("Post", owner);
    b->m_Pos.x = static_cast<uint16_t>(cx * 256 + 128);
    b->m_Pos.y = static_cast<uint16_t>(cy * 256 + 128);
    return b;
  };
  CBuilding* a = post(p, 20, 20);
  CBuilding* near = post(p, 26, 24);  // 6 + 4 / 2 = 8 cells
  CBuilding* far = post(p, 31, 20);   // 11 cells
  CBuilding* foreign = post(other, 22, 20);
  CBuilding* bunker = Place("Bunker", p, 40, 40);
  const CPosition none;
  EXPECT_EQ(a->GetCommandForTarget(none, near), 434);
  EXPECT_EQ(a->GetCommandForTarget(none, far), 0);
  EXPECT_EQ(a->GetCommandForTarget(none, foreign), 0);
  EXPECT_EQ(a->GetCommandForTarget(none, a), 0);
  a->LinkWallPost(near);
  ASSERT_TRUE(a->IsLinkedLaserPost(near));
  EXPECT_EQ(a->GetCommandForTarget(none, near), 435);
  EXPECT_EQ(bunker->GetCommandForTarget(none, bunker), 0);
  bunker->PutInside(Trooper(p), 0);
  EXPECT_EQ(bunker->GetCommandForTarget(none, bunker), 61);
}

TEST_F(BuildingsTest, TypeNamesFallBackToTheBaseRecordAndLinesFollowTheParagraphRule) {
  LoadBuildingParameters();
  SetTranslateCallback([](CWString& out, const char* key) { TranslateKey(out, key); });
  Translations({{"translateWall0", u"Wall"},
                {"translateWall2", u"Corner"},
                {"translateDescriptionWall0", u"Stops units"},
                {"translatePlain", u"Plain"}});
  EXPECT_TRUE(GetTemplateTranslatedName(Id("Wall3")) == CWString(u"Wall"));
  EXPECT_TRUE(GetTemplateTranslatedName(Id("Wall2")) == CWString(u"Corner"));
  EXPECT_TRUE(GetTemplateTranslatedName(Id("Exit")) == CWString(u"translateExit"));  // the key stands in
  CWString description;
  EXPECT_TRUE(GetTemplateDescription(Id("Wall4"), &description));
  EXPECT_TRUE(description == CWString(u"Stops units"));
  EXPECT_FALSE(GetTemplateDescription(Id("Plain"), &description));
  EXPECT_TRUE(GetTemplateTranslatedName(Id("Wall0") + 40).IsEmpty());  // outside the table

  const struct {
    const char16_t* text;
    const char16_t* lines;
    const char16_t* result;
  } cases[] = {
      {u"", u"a\nb", u"\na\nb"},
      {u"Name", u"a\nb", u"Name\na\nb"},
      {u"Name<p/>Text", u"a\nb", u"Name<p/>Text<br>a<br>b"},
      {u"Name<p/>Text", u"", u"Name<p/>Text"},
  };
  for (const auto& c : cases) {
    CWString text(c.text);
    AppendDescriptionLines(text, CWString(c.lines));
    EXPECT_TRUE(text == CWString(c.result)) << CWString(c.result).ToNarrow().c_str();
  }
  SetTranslateCallback(nullptr);
}

}  // namespace buildtest
