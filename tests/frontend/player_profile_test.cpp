// The profile store: folder names, the profile file's bytes and round trip,
// older and damaged files, listing, the last player, deletion, and the
// options record's reset on a copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/Misc/console.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/registry.h"
#include "frontend/options_record.h"
#include "frontend/player_profile.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "platform/system/file_system.h"
#include "tests/engine/Misc/file_index_fixture.h"

namespace player_profile_test {

namespace fs = std::filesystem;

// Space check installed by SetUp. It ignores its argument and answers 1, so creating and saving a
// profile here does not depend on how full the real disk is.
int32_t Plenty(uint32_t) { return 1; }

// Default binding of a row. The three rows are {453, 2, 0}, {454, 3, 29} and {455, 4, 0}: all
// different, so a test can tell which row it got, and row 1 has a third field that is not zero.
CKeyBinding TableRow(int32_t row) { return CKeyBinding{453 + row, 2 + row, row == 1 ? 29 : 0}; }
int32_t TableCount() { return 3; }

// Gives each test its own game and output folders and a three-row key table. The space check, the
// key table and the current profile are program-wide state, so SetUp installs them and TearDown
// puts them back; a test that changes other globals must restore those itself.
class ProfileTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    fs::create_directories(ztest::TempDir() + "/game");
    fs::create_directories(Out());
    zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/>", "wd;usr;con");
    SetProfileSpaceCheck(Plenty);
    KeyBindingTableHooks table;
    table.count = TableCount;
    table.defaultBinding = TableRow;
    // The table goes in before ResetCurrentProfile, so any default bindings that the reset asks
    // for come from these three rows.
    SetKeyBindingTable(table);
    RegisterOptionsConsole();
    ResetCurrentProfile();
  }
  void TearDown() override {
    // The profile is reset while the table is still installed; only then are the hooks emptied.
    ResetCurrentProfile();
    SetKeyBindingTable(KeyBindingTableHooks());
    SetProfileSpaceCheck(nullptr);
    std::error_code ec;
    // The error_code overload does not throw, so a folder that is missing or cannot be removed
    // does not stop the base class's TearDown.
    fs::remove_all(Out(), ec);
    zfix::FileIndexTest::TearDown();
  }
  static std::string Out() { return ztest::TempDir() + "/out"; }
  // Turns a profile-relative name such as Players\Good\UserInfo.usr into the host path, for tests
  // that read the file's bytes without going through the profile store.
  static std::string Host(const char* name) { return sys::HostPath(SaveHostPath(name).c_str()).c_str(); }

  // A profile file written with the project's stream and header writers;
  // body() writes the fields after the header.
  template <class Body>
  static void WriteProfileFile(const char* name, const char* headerName, uint32_t value, Body body) {
    // An ASSERT that fails in this helper returns from the helper, not from the test that called
    // it. ASSERT also requires the helper to return void.
    save_io::CSaveWriter w;
    ASSERT_TRUE(w.Open(name, 512));
    GUID g = zfix::MakeGuid(7);
    // The header carries the value that LoadProfile checks, so a caller can write a file with a
    // well-formed header but the wrong value.
    w.Stream()->WriteFileHeader(&g, headerName, value, true);
    body(w.Stream());
    ASSERT_TRUE(w.Commit());
    // Reached only when the commit succeeded. Registering the name lets the following LoadProfile
    // find a file that was not written by the store's own save.
    save_io::RegisterOutputFile(name);
  }
};

TEST_F(ProfileTest, FolderNamesAreSafeAndNumbered) {
  // Each unsafe character becomes one underscore, so the six characters after z give six
  // underscores. Names made only of dots are replaced dot by dot (".." gives "__"), an empty name
  // gives "_", and a dot inside a name stays.
  const struct {
    const char16_t* name;
    const char* folder;
  } cases[] = {
      {u"a:b", "a_b"}, {u"", "_"}, {u"..", "__"}, {u".", "_"}, {u"x/y\\z*?\"<>|", "x_y_z______"},
      {u"Bob", "Bob"}, {u"a.b", "a.b"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.folder, ProfileFolderName(CWString(c.name)).c_str()) << c.folder;

  ASSERT_TRUE(CreateProfile(CWString(u"Bob")));
  EXPECT_STREQ("Players\\Bob\\UserInfo.usr", GetCurrentProfile().path.c_str());
  // The player name may repeat but the folder may not: Bob is taken, so the second profile gets
  // the first free number, Bob1.
  ASSERT_TRUE(CreateProfile(CWString(u"Bob")));
  EXPECT_STREQ("Players\\Bob1\\UserInfo.usr", GetCurrentProfile().path.c_str());
  EXPECT_STREQ("Players\\Bob1", GetProfileFolder().c_str());
  ASSERT_TRUE(CreateProfile(CWString(u"..")));
  EXPECT_STREQ("Players\\__\\UserInfo.usr", GetCurrentProfile().path.c_str());
  EXPECT_TRUE(fs::exists(Out() + "/Players/__/UserInfo.usr"));
  // Used unchanged, ".." would put the file beside the Players folder and "." would put it
  // directly inside. Neither place may hold one.
  EXPECT_FALSE(fs::exists(Out() + "/UserInfo.usr"));
  EXPECT_FALSE(fs::exists(Out() + "/Players/UserInfo.usr"));
}

TEST_F(ProfileTest, HundredthProfileOfOneFolderFails) {
  // k = 0 makes Ann and k = 1 to 99 make Ann1 to Ann99, so all hundred candidate folders are
  // taken. The content "x" is no profile; that a file exists is enough to occupy the folder.
  for (int k = 0; k < 100; ++k) {
    const std::string folder = Out() + "/Players/Ann" + (k ? std::to_string(k) : "");
    fs::create_directories(folder);
    std::ofstream(folder + "/UserInfo.usr") << "x";
  }
  EXPECT_EQ(0, CreateProfile(CWString(u"Ann")));
  // SetUp left no current profile, and the failed creation must not leave a half-made one behind.
  EXPECT_TRUE(GetCurrentProfile().path.IsEmpty());
}

TEST_F(ProfileTest, FileBytesAndRoundTrip) {
  // The last letter is outside ASCII. It must come back as the 16-bit unit 0xEB in the body and as
  // the single byte 0xEB in the header name and the last player's name.
  ASSERT_TRUE(CreateProfile(CWString(u"Zoë")));
  PlayerProfile& p = CurrentProfile();
  p.nickname = CWString(u"zz");
  p.onlinePassword = CWString(u"pw");
  p.finishedCampaigns = {CString("Alpha"), CString("Beta")};
  p.skirmishReputations.Add(0, -40);
  p.networkReputations.Add(0, 250);
  p.options.SetFloat(OPT_MOUSE_SCROLL, 2.25f);
  p.options.SetInt(OPT_MUSIC_VOLUME, 77);
  p.options.SetInt(OPT_NO_TOOLTIPS, 1);
  // Reserved data has to survive the round trip as well, so one byte of it gets a value that is
  // not zero.
  p.options.reserved[253] = 9;
  p.options.keyBindings[1].key = 44;
  p.options.SetInt(OPT_DETAILS_LEVEL, 1);
  ApplyDetailPreset(1, &p.options);
  ASSERT_TRUE(SaveCurrentProfile());
  // A copy, because p refers to the current profile, which is reset and loaded again below.
  const PlayerProfile written = p;

  {
    // The header (its own compressed block), then the body's first fields.
    CDiskStream d;
    // Opened with STREAM_NO_HEADER so that the test reads the header itself with ReadFileHeader
    // and can check its fields.
    ASSERT_TRUE(d.OpenDiskFile(SaveHostPath(written.path.c_str()).c_str(),
                               STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512));
    CString headerName;
    uint32_t value = 0;
    GUID guid{};
    EXPECT_EQ(0x39, d.ReadFileHeader(&guid, &headerName, &value));
    EXPECT_STREQ("Zo\xEB", headerName.c_str());
    EXPECT_EQ(0x5255u, value);
    EXPECT_FALSE(IsNullGuid(guid));
    uint32_t words[5] = {};
    uint16_t units[3] = {};
    // A string is stored as a count of 16-bit units followed by the units, with no terminator: 3,
    // then Z, o, 0xEB.
    d.ReadU32(&words[0]);
    for (uint16_t& u : units) d.ReadU16(&u);
    EXPECT_EQ(3u, words[0]);
    EXPECT_EQ(std::vector<uint16_t>({'Z', 'o', 0xEB}), std::vector<uint16_t>(units, units + 3));
    d.ReadU32(&words[1]);  // nickname "zz"
    // Skips the text of "zz": two units of two bytes each. The password below has the same size.
    d.Skip(4);
    d.ReadU32(&words[2]);  // password "pw"
    d.Skip(4);
    d.ReadU32(&words[3]);  // two campaigns
    d.ReadU32(&words[4]);
    // In order: name length 3, nickname length 2, password length 2, campaign count 2, and the
    // word 0 that follows the count.
    EXPECT_EQ(std::vector<uint32_t>({3, 2, 2, 2, 0}), std::vector<uint32_t>(words, words + 5));
  }

  // The graphics part lives in the settings store: another profile's load
  // takes it from there.
  ResetCurrentProfile();
  ASSERT_TRUE(LoadProfile(written.path.c_str()));
  const PlayerProfile& r = GetCurrentProfile();
  EXPECT_TRUE(r.playerName == written.playerName);
  EXPECT_TRUE(r.nickname == written.nickname);
  EXPECT_TRUE(r.onlinePassword == written.onlinePassword);
  EXPECT_EQ(written.finishedCampaigns, r.finishedCampaigns);
  EXPECT_TRUE(r.skirmishReputations == written.skirmishReputations);
  EXPECT_TRUE(r.networkReputations == written.networkReputations);
  // Nothing was added to this list, so it has to come back empty and not pick up entries from the
  // lists stored next to it.
  EXPECT_EQ(0, r.campaignReputations.GetSize());
  EXPECT_TRUE(r.options == written.options);
  EXPECT_STREQ("Zo\xEB", GetLastPlayerName().c_str());
}

TEST_F(ProfileTest, OldFileWithoutMarkersAndOtherOptionsTagIsRewritten) {
  const char* name = "Players\\Old\\UserInfo.usr";
  WriteProfileFile(name, "Old", PROFILE_FILE_VALUE, [](CStream* s) {
    StreamWriteWString(s, CWString(u"Old"));
    StreamWriteWString(s, CWString(u"nick"));
    StreamWriteWString(s, CWString());
    s->WriteU32(1);
    // The current form writes 0 after the campaign count; this file has -1 there, and the loader
    // has to accept it and still read the name that follows.
    s->WriteU32(uint32_t(-1));
    StreamWriteString(s, CString("Gamma"));
    // Three blocks without the marker words: one word each, then nothing.
    s->WriteU32(0);
    // A block whose first word is not the marker counts as an empty list and uses up just that
    // word. If the loader read further, it would miss the options tag below.
    s->WriteU32(0);
    s->WriteU32(0);
    s->WriteU32(1000);  // options of another version
    // Filler in place of option values. The tag does not match, so none of it may reach the
    // record.
    for (int i = 0; i < 8; ++i) s->WriteU32(0x77777777u);
  });
  ASSERT_TRUE(LoadProfile(name));
  const PlayerProfile& p = GetCurrentProfile();
  EXPECT_TRUE(p.nickname == CWString(u"nick"));
  EXPECT_EQ(std::vector<CString>{CString("Gamma")}, p.finishedCampaigns);
  EXPECT_EQ(0, p.skirmishReputations.GetSize());
  // The default volume, not 0x77777777: options under another tag are dropped as a whole, while
  // the names and campaigns before them are kept.
  EXPECT_EQ(100, p.options.Int(OPT_MUSIC_VOLUME));
  EXPECT_EQ(3u, p.options.keyBindings.size());
  // Copied before the reset, so that the second load can be compared with what the first one
  // produced.
  const COptions defaults = p.options;
  // Rewritten at once in the current form.
  ResetCurrentProfile();
  ASSERT_TRUE(LoadProfile(name));
  EXPECT_TRUE(GetCurrentProfile().options == defaults);
  EXPECT_TRUE(GetCurrentProfile().nickname == CWString(u"nick"));
}

TEST_F(ProfileTest, DamagedFilesAreRefusedAndLeaveTheCurrentProfile) {
  ASSERT_TRUE(CreateProfile(CWString(u"Good")));
  const std::string good = Host("Players\\Good\\UserInfo.usr");
  // The sound file's bytes are taken now; the cuts further down are made from them.
  const std::vector<uint8_t> full = ztest::ReadFile(good);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the bodies capture nothing. Each one writes valid
    // fields up to the damaged one, so the load gets as far as the check being tested.
    void (*body)(CStream*);
    uint32_t value;
  };
  const Case cases[] = {
      {"not a profile value", [](CStream* s) { StreamWriteWString(s, CWString(u"x")); }, 0x1234},
      {"name length past the end", [](CStream* s) { s->WriteU32(0x7FFFFFFF); }, PROFILE_FILE_VALUE},
      {"campaign count huge",
       [](CStream* s) {
         for (int i = 0; i < 3; ++i) s->WriteU32(0);
         // The three zeros before are empty strings for name, nickname and password. The count
         // then promises far more campaigns than the one word left in the file could hold.
         s->WriteU32(0xFFFFFFFFu);
         s->WriteU32(0);
       },
       PROFILE_FILE_VALUE},
      {"reputation count huge",
       [](CStream* s) {
         // Three empty strings, a campaign count of 0 and the word after it: the shortest valid
         // start of a body.
         for (int i = 0; i < 5; ++i) s->WriteU32(0);
         // A current block starts with the marker twice, then the entry count. Here the count is
         // 0x10000000 with a single word behind it.
         s->WriteU32(AGENT_REPUTATION_MARKER);
         s->WriteU32(AGENT_REPUTATION_MARKER);
         s->WriteU32(0x10000000u);
         s->WriteU32(0);
       },
       PROFILE_FILE_VALUE},
      {"key binding count huge",
       [](CStream* s) {
         for (int i = 0; i < 5; ++i) s->WriteU32(0);
         // Three reputation blocks in the old form without markers, one word each, which lead
         // straight to the options tag.
         for (int i = 0; i < 3; ++i) s->WriteU32(0);
         s->WriteU32(PROFILE_OPTIONS_TAG);
         // Eighteen words of options stand between the tag and the number of key bindings. If the
         // options layout changes, this number has to change too, or the huge count lands in
         // another field.
         for (int i = 0; i < 18; ++i) s->WriteU32(0);
         s->WriteU32(0x20000000u);
         s->WriteU32(0);
       },
       PROFILE_FILE_VALUE},
      {"options cut short",
       [](CStream* s) {
         for (int i = 0; i < 5; ++i) s->WriteU32(0);
         for (int i = 0; i < 3; ++i) s->WriteU32(0);
         s->WriteU32(PROFILE_OPTIONS_TAG);
         // The tag is right but one word follows where the options need many more, so the load has
         // to notice the end of the data.
         s->WriteU32(0);
       },
       PROFILE_FILE_VALUE},
  };
  for (const Case& c : cases) {
    // The same name is written again for each case, so each load sees the newest file.
    WriteProfileFile("Players\\Bad\\UserInfo.usr", "Bad", c.value, c.body);
    EXPECT_EQ(0, LoadProfile("Players\\Bad\\UserInfo.usr")) << c.what;
    // A refused load may not touch the current profile, not even its path; Good stays current
    // through all the cases.
    EXPECT_STREQ("Players\\Good\\UserInfo.usr", GetCurrentProfile().path.c_str()) << c.what;
  }
  // Every cut of a sound file that loses some of its data is refused, none
  // crashes. The file is deflated with a random identifier in its header, so
  // its last bytes (the stream's end and check) may hold no data: a cut that
  // keeps every data byte may load.
  const auto decoded = [](const std::string& file) {
    CDiskStream d;
    // Counts the bytes that can be decompressed before a read fails or the stream goes bad. A file
    // that cannot be opened counts as 0, which is less than the sound file's count.
    size_t count = 0;
    uint8_t byte = 0;
    if (d.OpenDiskFile(file.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512))
      while (d.ReadU8(&byte) && d.IsOk()) ++count;
    return count;
  };
  const size_t all = decoded(good);
  // With a count of 0, no cut could decode to less and the loop below would check nothing.
  ASSERT_GT(all, 0u);
  // Tries lengths 0, 7, 14 and so on, each at least two bytes short of the whole file. Writing n +
  // 1 < size avoids the unsigned wrap that size - 1 would have on an empty file.
  for (size_t n = 0; n + 1 < full.size(); n += 7) {
    const std::string cut =
        ztest::WriteFile("out/Players/Cut/UserInfo.usr", std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    // This file is written directly, not through the save writer, so its path has to be added to
    // the index by hand.
    CFileManager::AddPath(zfix::RootForm(Out()).c_str(), "Players\\Cut\\UserInfo.usr");
    // Loads each cut, even one that may succeed, because not crashing is part of the test.
    const int32_t loaded = LoadProfile("Players\\Cut\\UserInfo.usr");
    if (decoded(cut) < all) {
      EXPECT_EQ(0, loaded) << n;
    }
  }
}

TEST_F(ProfileTest, ListSelectLastAndDelete) {
  ASSERT_TRUE(CreateProfile(CWString(u"carol")));
  ASSERT_TRUE(CreateProfile(CWString(u"Bob")));
  ASSERT_TRUE(CreateProfile(CWString(u"Bob")));  // a second Bob in Bob1
  ASSERT_TRUE(CreateProfile(CWString(u"alice")));
  std::vector<ProfileEntry> list;
  ListProfiles(&list);
  ASSERT_EQ(4u, list.size());
  // Sorted without regard to case: by character codes Bob would come before alice.
  EXPECT_TRUE(list[0].playerName == CWString(u"alice"));
  EXPECT_TRUE(list[1].playerName == CWString(u"Bob"));
  EXPECT_TRUE(list[2].playerName == CWString(u"Bob"));
  EXPECT_TRUE(list[3].playerName == CWString(u"carol"));

  // The last player Bob: the first Bob of the sorted list.
  CRegistryKeyPair("Interface").WriteString("LastPlayer", "Bob");
  ResetCurrentProfile();
  ASSERT_TRUE(SelectLastProfile());
  // The two Bobs have equal names, so the test compares with the list's first one and does not
  // assume which folder that is.
  EXPECT_STREQ(list[1].path.c_str(), GetCurrentProfile().path.c_str());
  CRegistryKeyPair("Interface").WriteString("LastPlayer", "bob");
  ResetCurrentProfile();
  EXPECT_EQ(0, SelectLastProfile()) << "names compare with case";

  // These paths lack a player folder, have an empty one, climb with "..", or start in another
  // root. A deletion takes the player's whole folder, so accepting "Players\UserInfo.usr" would
  // put all the profiles at risk.
  for (const char* refused : {"UserInfo.usr", "Players\\UserInfo.usr", "Players\\..\\UserInfo.usr",
                              "..\\Players\\Bob\\UserInfo.usr", "Saves\\Bob\\UserInfo.usr", "Players\\\\UserInfo.usr"})
    EXPECT_EQ(0, DeleteProfile(refused)) << refused;
  EXPECT_TRUE(fs::exists(Out() + "/Players/Bob/UserInfo.usr"));
  EXPECT_TRUE(DeleteProfile("Players\\Bob\\UserInfo.usr"));
  EXPECT_FALSE(fs::exists(Out() + "/Players/Bob"));
  EXPECT_TRUE(fs::exists(Out() + "/Players/Bob1/UserInfo.usr"));
  // The vector still holds the four earlier entries. Getting 3 and not 7 shows that ListProfiles
  // replaces the content.
  ListProfiles(&list);
  EXPECT_EQ(3u, list.size());
}

TEST_F(ProfileTest, CampaignsAndNoSaveWithoutProfile) {
  MarkCampaignFinished("First");  // no profile: memory only
  EXPECT_FALSE(fs::exists(Out() + "/Players"));
  ASSERT_TRUE(CreateProfile(CWString(u"Dee")));
  MarkCampaignFinished("First");
  // Campaign names compare without case, so FIRST is a duplicate of First and the count is 2.
  MarkCampaignFinished("FIRST");
  MarkCampaignFinished("Second");
  EXPECT_EQ(2u, GetCurrentProfile().finishedCampaigns.size());
  MarkCampaignUnfinished("fIrSt");
  EXPECT_FALSE(IsCampaignFinished("first"));
  ResetCurrentProfile();
  // The test makes no save call of its own: marking and unmarking write the profile themselves,
  // and the reload proves it.
  ASSERT_TRUE(LoadProfile("Players\\Dee\\UserInfo.usr"));
  EXPECT_EQ(std::vector<CString>{CString("Second")}, GetCurrentProfile().finishedCampaigns);
  ResetCurrentProfile();
  EXPECT_STREQ("Players", GetProfileFolder().c_str());
}

// A user player's reputations land in the list of the running game's kind
// and are saved with the profile; without a game, or for the online list
// (no lobby connected here: the local network one), as the table says.
TEST_F(ProfileTest, AgentReputationsGoToTheListOfTheGamesKind) {
  ASSERT_TRUE(CreateProfile(CWString(u"Rep")));
  struct Case {
    int32_t state;
    CAgentReputationList PlayerProfile::*list;
  } const cases[] = {{GAME_STATE_CAMPAIGN, &PlayerProfile::campaignReputations},
                     {GAME_STATE_SKIRMISH, &PlayerProfile::skirmishReputations},
                     {GAME_STATE_NETWORK_GAME, &PlayerProfile::networkReputations},
                     {GAME_STATE_NONE, nullptr}};
  const int32_t before = CGame::m_nGameState;
  for (const Case& c : cases) {
    CAgentReputationList list;
    // The value 10 + state differs for each case, so it shows which call filled a list.
    list.Add(0, 10 + c.state);
    CGame::m_nGameState = c.state;
    StoreAgentReputations(list, 1);
    // Reset and loaded again so that the checks read the saved file, not what is left in memory.
    // The loaded profile is also the current one for the next case.
    ResetCurrentProfile();
    ASSERT_TRUE(LoadProfile("Players\\Rep\\UserInfo.usr"));
    const PlayerProfile& p = GetCurrentProfile();
    // Each list must hold this case's value exactly when it is the expected one. Lists filled by
    // earlier cases keep their old values, so the size alone would not do. With no game the
    // expected member is null, and no list may hold the value.
    for (auto member : {&PlayerProfile::campaignReputations, &PlayerProfile::skirmishReputations,
                        &PlayerProfile::networkReputations})
      EXPECT_EQ((p.*member).GetSize() > 0 && (p.*member)[0].nReputation == 10 + c.state, member == c.list) << c.state;
    EXPECT_EQ(p.onlineReputations.GetSize(), 0);
  }
  // The game state is a global that other tests can see.
  CGame::m_nGameState = before;
}

TEST_F(ProfileTest, ResetOnACopyTakesTheScriptIntoTheCopyAndOnlyItsGroups) {
  // SetUp built the index before this script existed, so the index is built again after writing
  // it. The reset then runs the script's commands on the profile.
  ztest::WriteTextFile("game/Players/player_init.con",
                       "profile_option MouseScroll 2.5\nprofile_option MusicVolume 40\nprofile_option KeyBinding 2 30 0\n");
  zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/>", "wd;usr;con");
  ResetProfileData();
  COptions& live = GetCurrentOptions();
  EXPECT_FLOAT_EQ(2.5f, live.Float(OPT_MOUSE_SCROLL));
  EXPECT_EQ(40, live.Int(OPT_MUSIC_VOLUME));
  EXPECT_EQ(30, live.keyBindings[2].key);

  // Moves both live values away from the script's, so that a value taken from the script (40)
  // differs from one left alone (99).
  live.SetFloat(OPT_MOUSE_SCROLL, 1.0f);
  live.SetInt(OPT_MUSIC_VOLUME, 99);
  COptions copy = live;
  ResetOptions(&copy, 1, OPTIONS_SOUND);
  EXPECT_EQ(40, copy.Int(OPT_MUSIC_VOLUME)) << "the script's value reaches the copy";
  EXPECT_FLOAT_EQ(1.0f, copy.Float(OPT_MOUSE_SCROLL)) << "a group not being reset is refused";
  EXPECT_EQ(99, live.Int(OPT_MUSIC_VOLUME)) << "the live profile is untouched";
  EXPECT_FLOAT_EQ(1.0f, live.Float(OPT_MOUSE_SCROLL));

  // Outside a reset the command sets the current record, with checks.
  const struct {
    // Option names ignore case, so the second line overwrites 9 with 8. The table has three rows,
    // which makes row 3 invalid, and a key must lie in 0 to 255: -1 and 256 are refused, 255 is
    // accepted.
    const char* line;
    int32_t result;
  } lines[] = {{"AutoSaveMin 9", 1},         {"autosavemin 8", 1},        {"Nothing 1", 0},
               {"AutoSaveMin", 0},           {"KeyBinding 3 1 0", 0},     {"KeyBinding 0 256 0", 0},
               {"KeyBinding 0 -1 0", 0},     {"KeyBinding 0 255 255", 1}};
  for (const auto& l : lines) EXPECT_EQ(l.result, SetOptionFromText(l.line)) << l.line;
  EXPECT_EQ(8, live.Int(OPT_AUTO_SAVE_MIN));
  // The command names the row, the key and the third field; the first field, 453, stays as the
  // table gave it.
  EXPECT_EQ((CKeyBinding{453, 255, 255}), live.keyBindings[0]);
}

TEST_F(ProfileTest, ApplyReplacesBindingsOfAnotherTableAndSavesTheProfile) {
  ASSERT_TRUE(CreateProfile(CWString(u"Eve")));
  // The game's key handling gets changed bindings.
  static std::vector<CKeyBinding> active;
  // Extends the fixture's hooks, so the row count and defaults remain. The receiving vector is
  // static because the lambda captures nothing.
  KeyBindingTableHooks table = GetKeyBindingTable();
  table.setActive = [](const std::vector<CKeyBinding>& b) { active = b; };
  SetKeyBindingTable(table);
  COptions copy = GetCurrentOptions();
  copy.keyBindings[1].key = 77;
  ApplyOptions(copy, 1);
  ASSERT_EQ(3u, active.size());
  EXPECT_EQ(77, active[1].key);
  // A record of another table takes the defaults.
  copy.keyBindings.pop_back();
  // Set along with the broken bindings to show that only the bindings are replaced and the other
  // options are still taken over.
  copy.SetInt(OPT_REPLAY_SKIRMISH, 1);
  ApplyOptions(copy, 1);
  EXPECT_EQ(3u, GetCurrentOptions().keyBindings.size());
  EXPECT_EQ(GetCurrentOptions().keyBindings, active);
  // Two bindings do not fit a table of three, so the whole set is replaced: row 1 is back at {454,
  // 3, 29} and the earlier 77 is gone.
  EXPECT_EQ(TableRow(1), active[1]);
  EXPECT_EQ(1, GetCurrentOptions().Int(OPT_REPLAY_SKIRMISH));
  InstallProfileHooks();
  EXPECT_EQ(1, GetSaveHooks().autoStartReplay(0));
  EXPECT_EQ(0, GetSaveHooks().autoStartReplay(1));
  EXPECT_STREQ("Players\\Eve", GetSaveHooks().profileFolder());
  // The hooks are global; clearing them keeps later tests from calling into the profile store.
  SetSaveHooks(SaveHooks());
  ResetCurrentProfile();
  // ApplyOptions has to have saved the profile, since this test never saves it directly.
  ASSERT_TRUE(LoadProfile("Players\\Eve\\UserInfo.usr"));
  EXPECT_EQ(1, GetCurrentOptions().Int(OPT_REPLAY_SKIRMISH));
}

TEST(OptionsRecord, DetailConversionsAndPresets) {
  // The engine value runs against the index, 2 - index, and an index above 2 stays at 0.
  const int32_t mip[][2] = {{0, 2}, {1, 1}, {2, 0}, {7, 0}};
  for (const auto& m : mip) EXPECT_EQ(m[1], DetailIndexToEngine(m[0], false)) << m[0];
  // 512 shifted left by the index. An index outside the range, such as -1, takes the largest size.
  const int32_t buffer[][2] = {{0, 512}, {1, 1024}, {2, 2048}, {-1, 2048}};
  for (const auto& b : buffer) EXPECT_EQ(b[1], DetailIndexToEngine(b[0], true)) << b[0];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i, EngineToDetailIndex(DetailIndexToEngine(i, false), false));
    EXPECT_EQ(i, EngineToDetailIndex(DetailIndexToEngine(i, true), true));
  }
  // 300 is none of the three sizes and falls back to index 0.
  EXPECT_EQ(0, EngineToDetailIndex(300, true));
  COptions r;
  ApplyDetailPreset(0, &r);
  EXPECT_EQ(1, r.Int(OPT_LOW_QUALITY));
  EXPECT_EQ(1, r.Int(OPT_TERRAIN_DETAIL));
  // Applied over preset 0 on the same record: the low quality flag must be cleared again, so a
  // preset has to write the options it turns off too.
  ApplyDetailPreset(2, &r);
  EXPECT_EQ(2, r.Int(OPT_MULTISAMPLE));
  EXPECT_EQ(0, r.Int(OPT_LOW_QUALITY));
  const COptions before = r;
  // There is no preset 3, and the record must stay exactly as it was.
  ApplyDetailPreset(3, &r);
  EXPECT_TRUE(r == before);
}

}  // namespace player_profile_test
