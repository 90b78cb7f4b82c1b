// The campaign lists: races by ordinal, the campaigns of a race and of all
// races in their orders, the files left out, and the locks and difficulty
// levels the scripts declare.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Misc/language.h"
#include "frontend/campaign_screen.h"
#include "frontend/player_profile.h"
#include "game/objects/param_database.h"
#include "game/players/race_table.h"
#include "game/script_api/script_library.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_controls_support.h"
#include "frontend/main_menu.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "ui/combo_box.h"
#include "ui/list_box.h"

namespace campaign_choice_test {

// Races in slots 1 ("Alpha") and 3 ("Gamma"); slot 2 is empty.
void WriteRaces(const std::string& file) {
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  for (auto [race, name] : {std::pair<int32_t, const char*>{1, "Alpha"}, {3, "Gamma"}}) {
    CParamTable table;
    table.m_nRace = race;
    table.m_nCategory = PARAM_CATEGORY_RACE_INFO;
    table.SetRecordCount(1);
    CParamRecord& r = table.GetRecord(0);
    r.SetName(name);
    for (int32_t i = 0; i < 29; ++i) r.AddInt(i == 1 ? 1 : 0);
    data.m_Tables.Add(table);
  }
  ztest::WriteFile(file, objtest::WriteData(data));  // relative to the test folder
}

// Three levels (the third by default) and a required campaign.
const char* const kSequel =
    "int level; int required;\n"
    "entry 3 Prepare() { level = 2; return 0; }\n"
    "entry 5 Start(int v) [current level, choice 0 \"kEasy\", choice 1 \"kNormal\", choice 2 \"kHard\"] { return 0; }\n"
    "entry 6 Requires() [current required, choice 0 \"camp_a\"] { return 0; }\n"
    "state Run { return 30; }\n";
const char* const kFirst =
    "int level;\n"
    "entry 5 Start(int v) [current level, choice 0 \"kNormal\"] { return 0; }\n"
    "state Run { return 30; }\n";
const char* const kPlain = "state Run { return 30; }\n";

class CampaignChoice : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    RegisterScriptLibrary();
    const std::string game = Game();
    for (const char* dir : {"/Scripts/Campaigns/Alpha/Sub", "/Scripts/Campaigns/Gamma"})
      std::filesystem::create_directories(game + dir);
    const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
    auto compile = [&](const char* source, const std::string& out, int value, const char* name) {
      const std::string src = ztest::TempDir() + "/campaign.zs";
      std::ofstream(src) << source;
      std::string command = zsc + "'" + src + "' -o '" + game + "/Scripts/Campaigns/" + out + "' --value " +
                            std::to_string(value);
      if (name) command += std::string(" --name ") + name;
      ASSERT_EQ(ztest::RunCommand(command), 0) << out;
    };
    compile(kSequel, "Alpha/b_second.zco", 13, "camp_b");
    compile(kFirst, "Alpha/A_first.zco", 14, "camp_a");
    compile(kPlain, "Alpha/gametype.zco", 12, "camp_x");    // another kind of script
    compile(kPlain, "Alpha/Sub/deep.zco", 13, "camp_deep");  // below the race's folder
    compile(kPlain, "Gamma/a_middle.zco", 13, nullptr);     // no name in its header
    std::ofstream(game + "/Scripts/Campaigns/Alpha/broken.zco") << "not a script";
    WriteRaces("game/races.par");
    zfix::InitIndex(GameRoot() + "/>");
    ASSERT_EQ(LoadParametersFrom("races.par"), 1);
    BuildRaceTable();
    const std::vector<uint8_t> language = BuildLanguageFile(
        LANGUAGE_KIND_PLAIN,
        {{CString("camp_a"), u"First"},
         {CString("camp_b"), u"Second"},
         {CString("camp_bDisabledDescription"), u"Finish the first."},
         {CString("translateSelectCampaignDescriptionFormat"), u"About: %s"},
         {CString("kEasy"), u"Easy"},
         {CString("kNormal"), u"Normal"},
         {CString("kHard"), u"Hard"}},
        {});
    ASSERT_EQ(ReadLanguageFile(language.data(), language.size()), 1);
    SetTranslateCallback([](CWString& out, const char* key) { TranslateKey(out, key); });
    ResetCurrentProfile();
  }
  void TearDown() override {
    ResetCurrentProfile();
    ClearParameters();
    ClearRaceTable();
    zfix::FileIndexTest::TearDown();
  }
};

TEST_F(CampaignChoice, RaceOrdinalsSkipEmptySlots) {
  EXPECT_EQ(RaceIndexFromOrdinal(0), 1);
  EXPECT_EQ(RaceIndexFromOrdinal(1), 3);
  EXPECT_EQ(RaceIndexFromOrdinal(2), -1);
  EXPECT_EQ(RaceIndexFromOrdinal(-1), -1);
  EXPECT_EQ(RaceOrdinalFromIndex(1), 0);
  EXPECT_EQ(RaceOrdinalFromIndex(3), 1);
  EXPECT_EQ(RaceOrdinalFromIndex(2), -1);
  EXPECT_EQ(RaceOrdinalFromIndex(99), -1);
}

TEST_F(CampaignChoice, ListsOfOneRaceAndOfAllRaces) {
  std::vector<CString> paths;
  std::vector<int32_t> races;
  // A race's own list: its folder only, campaign scripts only, by path ignoring case.
  ListCampaigns(1, &paths, &races, 1);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_STREQ(paths[0].c_str(), "Scripts\\Campaigns\\Alpha\\A_first.zco");
  EXPECT_STREQ(paths[1].c_str(), "Scripts\\Campaigns\\Alpha\\b_second.zco");
  EXPECT_EQ(races, (std::vector<int32_t>{1, 1}));
  // All races: interleaved by file name, each with its race.
  ListCampaigns(-1, &paths, &races, 1);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_STREQ(paths[1].c_str(), "Scripts\\Campaigns\\Gamma\\a_middle.zco");
  EXPECT_EQ(races, (std::vector<int32_t>{1, 3, 1}));
  // Without clearing the list grows; an empty slot or a race out of range adds nothing.
  ListCampaigns(3, &paths, &races, 0);
  EXPECT_EQ(paths.size(), 4u);
  for (int32_t race : {2, 7, -5}) {
    ListCampaigns(race, &paths, &races, 1);
    EXPECT_TRUE(paths.empty()) << race;
  }
}

TEST_F(CampaignChoice, LocksFollowTheFinishedCampaignsOfTheProfile) {
  std::vector<CString> paths;
  std::vector<int32_t> races;
  ListCampaigns(-1, &paths, &races, 1);
  std::vector<CWString> names, descriptions, lockedDescriptions;
  std::vector<int32_t> locked;
  FillCampaignTexts(paths, &names, &descriptions, &lockedDescriptions, &locked);
  EXPECT_EQ(names[0], CWString(u"First"));
  EXPECT_TRUE(names[1].IsEmpty());  // no header name: no texts, never locked
  EXPECT_EQ(names[2], CWString(u"Second"));
  EXPECT_EQ(lockedDescriptions[2], CWString(u"Finish the first."));
  EXPECT_TRUE(descriptions[2].IsEmpty());
  EXPECT_EQ(locked, (std::vector<int32_t>{0, 0, 1}));
  int32_t hasDescriptions = -1;
  EXPECT_EQ(CampaignChoiceAvailable(-1, &hasDescriptions), 1);
  EXPECT_EQ(hasDescriptions, 1);  // the locked campaign's locked description
  EXPECT_EQ(CampaignChoiceAvailable(1, &hasDescriptions), 1);  // Gamma's campaign has no texts
  EXPECT_EQ(hasDescriptions, 0);
  EXPECT_EQ(CampaignChoiceAvailable(5, &hasDescriptions), 0);

  MarkCampaignFinished("CAMP_A");
  FillCampaignTexts(paths, &names, &descriptions, &lockedDescriptions, &locked);
  EXPECT_EQ(locked, (std::vector<int32_t>{0, 0, 0}));
  // Now the open campaign's (empty) description applies.
  EXPECT_EQ(CampaignChoiceAvailable(-1, &hasDescriptions), 1);
  EXPECT_EQ(hasDescriptions, 0);
  // A script that does not load counts as playable.
  EXPECT_EQ(IsCampaignPlayable("Scripts\\Campaigns\\Alpha\\broken.zco"), 1);
}

TEST_F(CampaignChoice, DifficultyLevelsAndTheirDefault) {
  const struct {
    const char* path;
    std::vector<std::string> names;
    int32_t defaultIndex;
  } cases[] = {
      {"Scripts\\Campaigns\\Alpha\\b_second.zco", {"Easy", "Normal", "Hard"}, 2},  // entry 3 set it
      {"Scripts\\Campaigns\\Alpha\\A_first.zco", {"Normal"}, 0},
      {"Scripts\\Campaigns\\Gamma\\a_middle.zco", {}, 0},
      {"Scripts\\Campaigns\\Alpha\\missing.zco", {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<CWString> texts{u"stale"};
    int32_t defaultIndex = -7;
    GetCampaignDifficulties(c.path, &texts, &defaultIndex);
    std::vector<std::string> names;
    for (const CWString& t : texts) names.push_back(t.ToNarrow().c_str());
    EXPECT_EQ(names, c.names) << c.path;
    EXPECT_EQ(defaultIndex, c.defaultIndex) << c.path;
  }
}

struct StartCall {
  std::string path;
  int32_t difficulty = -2, background = -1;
};
std::vector<StartCall> g_starts;

// The page with its list, description, difficulty and buttons: the combo
// follows the selection (disabled for a locked campaign or a single level),
// a locked campaign does not start, an open one starts at the chosen level.
TEST_F(CampaignChoice, ThePageFollowsTheSelection) {
  InitInterface(640, 480);
  ASSERT_TRUE(uitest::LoadScheme(uitest::DemoScheme()));
  RegisterFrontEndScreens();
  ResourcePackDesc pack;
  DialogDesc d;
  d.style = 0x10000000;
  d.cx = 189, d.cy = 317;
  const struct {
    int32_t id;
    uint16_t kind;  // button, edit, static, list, combo
    uint32_t style;
  } items[] = {{1426, 0x82, 0x10000000}, {1427, 0x83, 0x10000001}, {1428, 0x81, 0x10000904},
               {1016, 0x85, 0x10000003}, {1004, 0x80, 0x10000001}, {1469, 0x80, 0x10000000}};
  int16_t y = 5;
  for (const auto& i : items) {
    DialogItemDesc item;
    item.windowClass.ordinal = i.kind;
    item.id = i.id;
    item.x = 5, item.y = y, item.cx = 179, item.cy = i.kind == 0x85 ? 60 : 30;
    item.style = i.style;
    d.items.push_back(item);
    y = int16_t(y + 34);
  }
  EncodeDialogTemplate(d, &pack.dialogs[uint32_t(SCREEN_CAMPAIGN)]);
  Resources_SetProgramPack(pack);
  g_starts.clear();
  FrontEndHooks hooks;
  hooks.startCampaign = [](const char* path, int32_t difficulty, int32_t background) {
    g_starts.push_back({path, difficulty, background});
    return 1;
  };
  SetFrontEndHooks(hooks);

  auto* page = dynamic_cast<CCampaignScreen*>(OpenScreen(SCREEN_CAMPAIGN, -1, -1, -1));
  ASSERT_NE(page, nullptr);
  auto* list = dynamic_cast<CListBoxControl*>(page->GetControl(CAMPAIGN_LIST));
  auto* combo = dynamic_cast<CComboBoxControl*>(page->GetControl(CAMPAIGN_DIFFICULTY));
  ASSERT_TRUE(list && combo && combo->GetList());
  EXPECT_EQ(list->GetCount(), 3);
  const auto select = [&](int32_t row) {
    list->SetCurSel(row);
    page->HandleMessage(17, CAMPAIGN_LIST, 0);
  };
  const auto enabled = [&] { return !(combo->GetList()->GetState() & CSTATE_DISABLED); };
  // The locked campaign: its three levels shown, the combo disabled; no start.
  select(2);
  EXPECT_EQ(combo->GetList()->GetCount(), 3);
  EXPECT_EQ(combo->GetList()->GetSelectedIndex(), 2);
  EXPECT_FALSE(enabled());
  CWString description;
  page->GetControlText(CAMPAIGN_DESCRIPTION, &description);
  EXPECT_NE(std::string(description.ToNarrow().c_str()).find("Finish the first."), std::string::npos);
  page->HandleMessage(515, CAMPAIGN_LIST, 0);
  page->HandleMessage(WMSG_COMMAND, CAMPAIGN_START, 0);
  EXPECT_TRUE(g_starts.empty());
  // One level: shown, disabled. No level: the "none" row.
  select(0);
  EXPECT_EQ(combo->GetList()->GetCount(), 1);
  EXPECT_FALSE(enabled());
  select(1);
  EXPECT_EQ(combo->GetList()->GetCount(), 1);
  // Unlocked, the three levels can be chosen; the start goes through the hook
  // with the campaign's race background (424 + ordinal 0).
  MarkCampaignFinished("camp_a");
  CloseCurrentScreen(1);
  page = dynamic_cast<CCampaignScreen*>(OpenScreen(SCREEN_CAMPAIGN, -1, -1, -1));
  ASSERT_NE(page, nullptr);
  list = dynamic_cast<CListBoxControl*>(page->GetControl(CAMPAIGN_LIST));
  combo = dynamic_cast<CComboBoxControl*>(page->GetControl(CAMPAIGN_DIFFICULTY));
  select(2);
  EXPECT_TRUE(enabled());
  combo->SetCurSel(1);
  page->HandleMessage(WMSG_COMMAND, CAMPAIGN_START, 0);
  ASSERT_EQ(g_starts.size(), 1u);
  EXPECT_EQ(g_starts[0].path, "Scripts\\Campaigns\\Alpha\\b_second.zco");
  EXPECT_EQ(g_starts[0].difficulty, 1);
  EXPECT_EQ(g_starts[0].background, 424);
  EXPECT_EQ(GetCurrentScreen(), nullptr) << "the page closed before the start";

  SetFrontEndHooks(FrontEndHooks{});
  RemoveAllInterfaceWindows();
  Resources_CloseAll();
  UnloadInterfaceScheme();
}

}  // namespace campaign_choice_test
