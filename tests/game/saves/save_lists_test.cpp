// What the lists of saves and the network layer read: files of another
// version listed as unreadable, the network saves' identities, the game
// identity record and a save's picture as a texture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "tests/game/saves/saves_test_util.h"

namespace save_lists_test {

using savetest::DemoSavesTest;
using savetest::SavesTest;

const char* const kListsSave = "Profiles\\Tester\\Skirmish\\000003.sav";

// Builds a GUID from 16 raw bytes: 4 for Data1, 2 each for Data2 and Data3, 8 for Data4. Copying
// with memcpy allows offsets such as 26 in the identity record, where a GUID is not aligned.
GUID GuidAt(const uint8_t* at) {
  GUID g{};
  std::memcpy(&g.Data1, at, 4);
  std::memcpy(&g.Data2, at + 4, 2);
  std::memcpy(&g.Data3, at + 6, 2);
  std::memcpy(g.Data4, at + 8, 8);
  return g;
}

}  // namespace save_lists_test

using namespace save_lists_test;

// A file of a version this program does not read: the header readers refuse
// it but still give its description, replay flag and time; the load screen
// lists it as unreadable.
TEST_F(SavesTest, FilesOfAnotherVersionAreListedAsUnreadable) {
  savetest::MakeSmallSession();
  const GUID given = zfix::MakeGuid(4);
  ASSERT_EQ(CGameSaves::SaveGame(kListsSave, u"Old", 0, 0, &given, 0, 1), 1);
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody(kListsSave, &value, &guid);
  std::vector<uint8_t> newerTag = body;
  const uint32_t newer = SAVE_VERSION_TAG + 0x01000000u;
  std::memcpy(newerTag.data(), &newer, 4);
  // The version stands in two places, the header value and the first four bytes of the body; each
  // refused case changes one of them, so either mismatch is enough. The refused column doubles as
  // the expected result of ReadSaveFileInfo, IsValidSaveFile and the two summary readers, which
  // give 0 for a save they accept and 1 for one they refuse.
  const struct {
    const char* what;
    const std::vector<uint8_t>* body;
    uint32_t value;
    int32_t refused;
  } cases[] = {
      {"readable", &body, value, 0},
      {"newer file version", &body, newer, 1},
      {"file version 3.0", &body, 0x00035653, 1},
      {"newer save tag", &newerTag, value, 1},
  };
  const char* name = "Profiles\\Tester\\Skirmish\\000009.sav";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    savetest::WriteBody(name, *c.body, c.value, guid);
    uint32_t time = 0;
    CWString description;
    GUID stamp{};
    int32_t replay = -1;
    CSaveSummary summary;
    // A marker value: the check for 0 below then proves that ReadSaveInfo overwrites the summary
    // even when the version is refused.
    summary.bNetwork = 7;
    ASSERT_EQ(CGameSaves::ReadSaveInfo(name, &time, &description, &stamp, &replay, &summary), 1);
    EXPECT_EQ(description, CWString(u"Old"));
    EXPECT_EQ(replay, 0);
    EXPECT_EQ(time, 1700000000u);
    EXPECT_EQ(summary.guid, c.refused ? GUID{} : given);  // the default summary when refused
    EXPECT_EQ(summary.bNetwork, 0);
    description = CWString();
    EXPECT_EQ(CGameSaves::ReadSaveFileInfo(name, &time, &description), c.refused);
    EXPECT_EQ(description, CWString(u"Old"));
    EXPECT_EQ(CGameSaves::IsValidSaveFile(name), c.refused);
    CString read;
    EXPECT_EQ(CGameSaves::ReadSaveSummaryOf(name, &read, &summary, nullptr), c.refused);
    EXPECT_EQ(CGameSaves::ReadSaveSummaryQuiet(name, &read, &summary), c.refused);
    if (c.refused) {
      EXPECT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 0);
    }
  }
  // Files that cannot be opened as saves at all.
  savetest::WriteRaw(name, std::vector<uint8_t>(64, 0xAB));
  CSaveSummary summary;
  // ReadSaveInfo returned 1 even for the refused versions above, because their headers could be
  // read. It gives 0 for content that is no save and for a missing file, so a 1 does not mean that
  // the save can be loaded.
  EXPECT_EQ(CGameSaves::ReadSaveInfo(name, nullptr, nullptr, nullptr, nullptr, &summary), 0);
  EXPECT_EQ(CGameSaves::ReadSaveInfo("Profiles\\Tester\\Skirmish\\missing.sav", nullptr, nullptr, nullptr, nullptr,
                                     &summary),
            0);
  CString read;
  EXPECT_EQ(CGameSaves::ReadSaveSummaryQuiet("Profiles\\Tester\\Skirmish\\missing.sav", &read, &summary), 1);
  EXPECT_EQ(read, CString("Profiles\\Tester\\Skirmish\\missing.sav"));
}

TEST_F(SavesTest, ReplaysOfAnotherVersionKeepTheirReplayFlag) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kListsSave, u"R", 0, 0, nullptr, 0, 1), 1);
  uint32_t value = 0;
  GUID guid{};
  std::vector<uint8_t> body = savetest::ReadBody(kListsSave, &value, &guid);
  const uint32_t replay = 1;
  // The tag takes bytes 0 to 3 and the description u"R" six more, two of them for its single
  // character, so the flag starts at byte 10. A longer description in the SaveGame call above
  // would move the flag, and this write would then miss it.
  std::memcpy(&body[4 + 4 + 2], &replay, 4);  // behind the tag and the one-unit description
  const char* name = "Profiles\\Tester\\Skirmish\\000010.rpl";
  savetest::WriteBody(name, body, SAVE_VERSION_TAG + 0x01000000u, guid);
  int32_t flag = 0;
  CSaveSummary summary;
  ASSERT_EQ(CGameSaves::ReadSaveInfo(name, nullptr, nullptr, nullptr, &flag, &summary), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 0);
}

TEST_F(SavesTest, NetworkSavesAreListedByGuidAndLocalPlayer) {
  savetest::MakeSmallSession();
  // Starts with three entries so that the empty result shows ListNetworkSaves discarding what the
  // vector held, even when the folder does not exist.
  std::vector<CNetworkSaveIdentity> list(3);
  CGameSaves::ListNetworkSaves(list);
  EXPECT_TRUE(list.empty());  // no folder yet
  const GUID a = zfix::MakeGuid(1), b = zfix::MakeGuid(2);
  ASSERT_EQ(CGameSaves::SaveGame("Profiles\\Tester\\Network\\000001.sav", u"A", 0, 0, &a, 0, 1), 1);
  // MakeSmallSession left the local player at 0. Changing it between the two saves shows that
  // nLocalPlayer comes from each file: the session stays at 1 while the first save must still
  // report 0.
  CGame::SetLocalPlayerIndex(1);
  ASSERT_EQ(CGameSaves::SaveGame("Profiles\\Tester\\Network\\000002.sav", u"B", 0, 0, &b, 0, 1), 1);
  // Not listed: a save of another version, a replay, a save of another folder.
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody("Profiles\\Tester\\Network\\000001.sav", &value, &guid);
  savetest::WriteBody("Profiles\\Tester\\Network\\000003.sav", body, SAVE_VERSION_TAG + 0x01000000u, guid);
  ASSERT_EQ(CGameSaves::SaveGame("Profiles\\Tester\\Network\\000004.rpl", u"C", 0, 0, &a, 0, 1), 1);
  ASSERT_EQ(CGameSaves::SaveGame(kListsSave, u"D", 0, 0, &a, 0, 1), 1);
  CGameSaves::ListNetworkSaves(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].guid, a);
  EXPECT_EQ(list[0].nLocalPlayer, 0);
  EXPECT_EQ(list[1].guid, b);
  EXPECT_EQ(list[1].nLocalPlayer, 1);
}

TEST_F(DemoSavesTest, TheGameIdentityRecordNamesScriptLevelPlayersAndOptions) {
  StartDemo();
  CGameDescription& d = CGame::m_Description;
  d.m_strGameScript = "Scripts\\Campaigns\\Benchmark\\Demo.zco";
  // The first option, 0x101, does not fit in a byte and is expected as its low byte, 1. The
  // seventh has no place in the record: options take the six bytes 20 to 25, and the level GUID
  // begins at 26.
  d.m_arrOptions = {0x101, 2, 3, 4, 5, 6, 7};
  d.m_bRandomPositions = 0x201;
  d.m_nChoiceAnswer = 3;
  d.m_LevelId = GUID{};
  const GUID* script = CFileManager::GetFileGuid("%s", d.m_strGameScript.c_str());
  ASSERT_NE(script, nullptr);
  uint8_t record[GAME_IDENTITY_RECORD_SIZE];
  // Filled with a value other than zero, so the bytes expected to be 0 prove that
  // FillGameIdentityRecord writes them itself and does not rely on a cleared buffer.
  std::memset(record, 0xEE, sizeof record);
  CGameSaves::FillGameIdentityRecord(record);
  EXPECT_EQ(GuidAt(record + 4), *script);
  const std::vector<uint8_t> options(record + 20, record + 26);
  EXPECT_EQ(options, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  const GUID* level = CFileManager::GetFileGuid("%s", d.m_strLevelFile.c_str());
  EXPECT_EQ(GuidAt(record + 26), level ? *level : GUID{});
  EXPECT_EQ(record[372], 1);
  EXPECT_EQ(record[373], 3);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[42], 0);
  int32_t humans = 0, computers = 0;
  for (int32_t n = 1; n <= 8; ++n) {
    CSessionGamePlayer* gp = CGame::m_arrGamePlayers[n];
    // A game player without a player in world 0 is expected to be recorded like an empty slot.
    CPlayer* player = gp ? gp->GetPlayerInWorld(0) : nullptr;
    if (!player) {
      EXPECT_EQ(record[42 + n], 0) << n;
      EXPECT_EQ(record[57 + n], 0) << n;
      continue;
    }
    const bool human = player->m_pGamePlayer->m_bHuman != 0;
    (human ? humans : computers)++;
    // With n from 1 to 8, bytes 43 to 50 hold the kind of player (0 none, 1 human, 2 computer) and
    // bytes 58 to 65 the race.
    EXPECT_EQ(record[42 + n], human ? 1 : 2) << n;
    EXPECT_EQ(record[57 + n], gp->GetRace()) << n;
    const GUID* ps = CFileManager::GetFileGuid("%s", d.m_Players[n].strPlayerScript.c_str());
    // Script GUIDs lie in 16-byte steps from byte 148: slot 1 has 148 to 163, slot 8 has 260 to
    // 275. A human's place is zero even if the description names a script for that slot.
    EXPECT_EQ(GuidAt(record + 148 + 16 * (n - 1)), !human && ps ? *ps : GUID{}) << n;
  }
  EXPECT_GT(humans + computers, 0);
  // A level identifier of the description wins over the level file's.
  d.m_LevelId = zfix::MakeGuid(5);
  // The record is not refilled with 0xEE, so byte 20 still holds 1 from the first fill; finding 0
  // afterwards shows that absent options are written as zero.
  d.m_arrOptions.clear();
  CGameSaves::FillGameIdentityRecord(record);
  EXPECT_EQ(GuidAt(record + 26), zfix::MakeGuid(5));
  EXPECT_EQ(record[20], 0);
}

namespace save_lists_test {

int32_t g_loads = 0;
// Takes the place of the texture loader: a path containing "broken" fails and leaves the outputs
// alone, others report a 512 x 512 texture. The token is static so that the pointer handed out
// stays valid after the return.
int32_t FakeTexture(const char* hostPath, void** texture, int32_t* width, int32_t* height) {
  ++g_loads;
  static int32_t token;
  if (std::string(hostPath).find("broken") != std::string::npos) return 0;
  *texture = &token;
  *width = 512;
  *height = 512;
  return 1;
}

}  // namespace save_lists_test

TEST_F(SavesTest, ASavesPictureLoadsWithTheSizeNamedInItsName) {
  SavePictureHooks hooks;
  hooks.loadTexture = FakeTexture;
  SetSavePictureHooks(hooks);
  const struct {
    const char* picture;  // beside "Skirmish\\0000NN.sav"
    int32_t loaded, width, height;
  } cases[] = {
      {"000001.512x384.jpg", 1, 512, 384},
      {"000002.384x512.jpg", 1, 384, 512},
      {"000003.bad.jpg", 1, 512, 512},        // no size: the texture's
      {"000004.600x384.jpg", 1, 512, 512},    // larger than the texture
      {"000005.-3x20.jpg", 1, 512, 512},      // not a size
      {"000006.jpg", 0, 0, 0},                // no size part: not a picture of the save
      {"000007.broken.jpg", 0, 0, 0},         // cannot be loaded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string folder = "Profiles\\Tester\\Skirmish\\";
    savetest::Touch(folder + c.picture);
    // The first six characters are the number that save and picture share, so "000001.512x384.jpg"
    // leads to "000001.sav". That save is never created, as the lookup needs just its name.
    const std::string save = folder + std::string(c.picture, 6) + ".sav";
    void* texture = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_EQ(CGameSaves::LoadSaveThumbnail(save.c_str(), &texture, &w, &h), c.loaded);
    if (c.loaded) {
      EXPECT_NE(texture, nullptr);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
  SetSavePictureHooks(SavePictureHooks());
  void* texture = nullptr;
  // The picture of 000001 still exists and loaded above, so the 0 comes from FakeTexture no longer
  // being installed.
  EXPECT_EQ(CGameSaves::LoadSaveThumbnail("Profiles\\Tester\\Skirmish\\000001.sav", &texture, nullptr, nullptr), 0);
}
