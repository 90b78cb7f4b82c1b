// Save folders, names and numbers, the index, deleting, and the special
// saves: quick and auto rings, end of mission, numbered saves, companions,
// restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "game/saves/saves.h"
#include "game/session/game.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"

namespace save_folders_test {

using savetest::SavesTest;

// Checks which numbered file each kind of save writes and which files it removes. The tests lay
// out a folder with Touch, call CGameSaves, and then look at what exists and what it holds. The
// numbers carry the meaning: 20000 and 20001 are the quick ring, 90000 to 90003 the autosave ring,
// 40000 plus a value an end of mission, 100000 plus n the companion of save n, and 999999 the
// restart save. The last test repeats several of these with writes made to fail and expects the
// old files to stay.
const std::string kFolder = "Profiles\\Tester\\Skirmish\\";

// The number is padded to six digits, so 12 gives 000012.sav. kFolder already ends in a backslash,
// so the parts are simply joined.
std::string Numbered(int32_t n, const char* ext = "sav") {
  char text[32];
  snprintf(text, sizeof text, "%06d.%s", n, ext);
  return kFolder + text;
}

// A file that cannot be opened also gives an empty string, so a test that expects empty text has
// to check separately that the file exists.
std::string ReadText(const std::string& name) {
  std::ifstream in(sys::HostPath(savetest::Host(name).c_str()));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace save_folders_test

using namespace save_folders_test;

TEST(SaveNames, NumbersAndNames) {
  const struct {
    const char* name;
    int32_t number;
  } numbers[] = {{"000012.sav", 12},     {"a\\b\\100012.sav", 100012}, {"_files_.txt", -1},
                 {"x\\12abc.sav", 12},    {"noext", -1},                {"x.y\\000007", 7}};
  // The number is the run of digits that starts the last path part: 12abc gives 12, and the dot in
  // the folder x.y does not disturb 000007. A name without leading digits gives -1.
  for (const auto& c : numbers) EXPECT_EQ(CGameSaves::ParseSaveFileNumber(c.name), c.number) << c.name;
  CString name = "old";
  CGameSaves::MakeSaveFileName("P\\Skirmish\\x.sav", name, 7, 0);
  EXPECT_EQ(name, CString("P\\Skirmish\\000007.sav"));
  CGameSaves::MakeSaveFileName("P\\Skirmish\\x.sav", name, 7, 1);
  EXPECT_EQ(name, CString("P\\Skirmish\\000007.rpl"));
  // Six digits are a minimum width, so a seven-digit number is written whole and not cut.
  CGameSaves::MakeSaveFileName("P\\Skirmish\\x.sav", name, 1234567, 0);
  EXPECT_EQ(name, CString("P\\Skirmish\\1234567.sav"));
  // A fresh value shows that a path without a backslash leaves the output as it was, rather than
  // clearing it.
  name = "kept";
  CGameSaves::MakeSaveFileName("nobackslash", name, 7, 0);
  EXPECT_EQ(name, CString("kept"));
  // The extension is matched without regard to case.
  EXPECT_TRUE(CGameSaves::IsReplayName("a\\000001.RPL"));
  EXPECT_FALSE(CGameSaves::IsReplayName("a\\000001.sav"));
}

TEST_F(SavesTest, FoldersByGameKind) {
  CString folder;
  CGameSaves::GetSaveFolder(-1, folder, 1);
  EXPECT_EQ(folder, CString("Profiles\\Tester\\Replays\\Network"));
  CGameSaves::GetSaveFolder(0, folder, 0);
  EXPECT_EQ(folder, CString("Profiles\\Tester\\Skirmish"));
  // The string still holds the Skirmish folder from the call before, so the empty result shows
  // that it is cleared, not just left unset.
  CGameSaves::GetSaveFolder(99, folder, 0);  // no such race
  EXPECT_TRUE(folder.IsEmpty());
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  CGameSaves::GetCurrentSaveFolder(folder, 0);
  EXPECT_EQ(folder, CString("Profiles\\Tester\\Network"));
  CGame::m_nGameState = GAME_STATE_NONE;
}

// Rings: which files exist before, which file the save writes, which one goes.
TEST_F(SavesTest, QuickAndAutoRings) {
  savetest::MakeSmallSession();
  // The first free slot is written, and the slot after it, wrapping at the ring's end, is removed
  // to leave the gap for the next save. With 90000, 90001 and 90003 present, 90002 is written and
  // 90003 goes. When the ring is full there is no gap, so the base slot is written and nothing is
  // removed.
  const struct {
    int32_t base;
    int32_t size;
    std::vector<int32_t> present;
    int32_t written;
    int32_t deleted;  // -1 none
  } cases[] = {
      {20000, 2, {}, 20000, -1},
      {20000, 2, {20000}, 20001, 20000},
      {20000, 2, {20001}, 20000, 20001},
      {20000, 2, {20000, 20001}, 20000, -1},
      {90000, 4, {90000, 90001}, 90002, -1},
      {90000, 4, {90000, 90001, 90003}, 90002, 90003},
      {90000, 4, {90001, 90002, 90003}, 90000, 90001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Each case starts from an empty ring, or files left by the case before would move the gap.
    for (int32_t i = 0; i < c.size; ++i) sys::DeleteFile(sys::HostPath(savetest::Host(Numbered(c.base + i)).c_str()).c_str());
    for (int32_t n : c.present) savetest::Touch(Numbered(n));
    const CWString text = u"Ring";
    ASSERT_EQ(c.base == 20000 ? CGameSaves::QuickSave(&text, nullptr) : CGameSaves::AutoSave(&text, nullptr), 1);
    // 0 means the file is accepted. A touched file is not a save, so this shows the slot was
    // really written, even in the full ring where a file of that name was there before.
    EXPECT_EQ(CGameSaves::IsValidSaveFile(Numbered(c.written).c_str()), 0);
    for (int32_t i = 0; i < c.size; ++i) {
      const int32_t n = c.base + i;
      // A slot should exist if it was just written, or if it was there before and is not the one
      // to be dropped.
      const bool expected = n == c.written || (n != c.deleted && std::find(c.present.begin(), c.present.end(), n) != c.present.end());
      EXPECT_EQ(savetest::Exists(Numbered(n)), expected) << n;
    }
  }
}

TEST_F(SavesTest, EndOfMissionAndRestartNumbers) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveEndMission(2, u"End"), 1);
  EXPECT_EQ(CGameSaves::IsValidSaveFile(Numbered(40002).c_str()), 0);
  // Values outside the range (up to the autosave ring) write nothing.
  for (int32_t value : {-1, 50000, INT32_MAX, INT32_MIN}) EXPECT_EQ(CGameSaves::SaveEndMission(value, u"End"), 0) << value;
  // The value is added to 40000, so 50000 would land on 90000, the first autosave slot. The
  // largest accepted value, 49999, gives 89999.
  EXPECT_FALSE(savetest::Exists(Numbered(90000))) << "the autosave ring stays free";
  ASSERT_EQ(CGameSaves::SaveEndMission(49999, u"End"), 1);
  ASSERT_EQ(CGameSaves::SaveRestart(CWString()), 1);
  CWString description;
  EXPECT_EQ(CGameSaves::ReadSaveFileInfo(Numbered(999999).c_str(), nullptr, &description), 0);
  EXPECT_FALSE(description.IsEmpty());  // the restart prefix
}

TEST_F(SavesTest, FiftyOrdinarySavesAtMost) {
  savetest::MakeSmallSession();
  // Number 17 is made 100 seconds older than number 0, so the file that goes is the oldest by time
  // and not the lowest by number.
  for (int32_t n = 0; n < 50; ++n) savetest::Touch(Numbered(n), 1600000000 + (n == 17 ? -100 : n));
  // These two are older than every ordinary save, so they would be the first to go if the limit
  // looked at them.
  savetest::Touch(Numbered(20000), 1500000000);  // quick saves neither count nor raise the number
  savetest::Touch(Numbered(40001), 1500000000);
  ASSERT_EQ(CGameSaves::SaveNewGame(u"Fifty-first", nullptr), 1);
  EXPECT_TRUE(savetest::Exists(Numbered(50)));
  EXPECT_FALSE(savetest::Exists(Numbered(17)));  // the oldest
  EXPECT_TRUE(savetest::Exists(Numbered(20000)));
  EXPECT_TRUE(savetest::Exists(Numbered(40001)));
  // 49 ordinary saves now plus the new one: nothing goes.
  sys::DeleteFile(sys::HostPath(savetest::Host(Numbered(0)).c_str()).c_str());
  sys::DeleteFile(sys::HostPath(savetest::Host(Numbered(1)).c_str()).c_str());
  ASSERT_EQ(CGameSaves::SaveNewGame(u"Next", nullptr), 1);
  // The number is one past the highest ordinary save, 50, although lower numbers are free by now.
  EXPECT_TRUE(savetest::Exists(Numbered(51)));
  for (int32_t n : {2, 3, 18, 50}) EXPECT_TRUE(savetest::Exists(Numbered(n))) << n;
}

TEST_F(SavesTest, AnUnnumberedSaveCountsButDoesNotRaiseTheNumber) {
  savetest::MakeSmallSession();
  for (int32_t n = 0; n < 49; ++n) savetest::Touch(Numbered(n), 1600000000 + n);
  // With the 49 numbered files this makes 50, and its time is the oldest, so it is the one
  // dropped. The new save gets 49, one past the highest number.
  savetest::Touch(kFolder + "named.sav", 1500000000);
  ASSERT_EQ(CGameSaves::SaveNewGame(u"x", nullptr), 1);
  EXPECT_TRUE(savetest::Exists(Numbered(49)));
  EXPECT_FALSE(savetest::Exists(kFolder + "named.sav"));
}

TEST_F(SavesTest, IndexListsAcceptedSavesInNameOrder) {
  savetest::MakeSmallSession();
  // Number 2 is saved before number 0, so the order of the index lines cannot come from the order
  // of saving.
  ASSERT_EQ(CGameSaves::SaveGame(Numbered(2).c_str(), u"Second", 0, 0, nullptr, 0, 1), 1);
  savetest::Touch(Numbered(1));  // not a save: no line
  ASSERT_EQ(CGameSaves::SaveGame(Numbered(0).c_str(), u"First", 0, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(ReadText(kFolder + "_files_.txt"), "000000.sav\t->\tFirst\n000002.sav\t->\tSecond\n");
  CGameSaves::WriteSaveIndex("Profiles\\Tester\\Empty");
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Empty\\_files_.txt"));
  EXPECT_EQ(ReadText("Profiles\\Tester\\Empty\\_files_.txt"), "");
}

TEST_F(SavesTest, CompanionsFollowTheRestartSave) {
  savetest::MakeSmallSession();
  // With no restart save to copy, the save itself still succeeds and just gets no companion.
  ASSERT_EQ(CGameSaves::SaveGame(Numbered(12).c_str(), u"No restart yet", 1, 0, nullptr, 0, 1), 1);
  EXPECT_FALSE(savetest::Exists(Numbered(100012)));
  ASSERT_EQ(CGameSaves::SaveRestart(u"Restart A"), 1);
  ASSERT_EQ(CGameSaves::SaveGame(Numbered(12).c_str(), u"Twelve", 1, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(savetest::FileBytes(Numbered(100012)), savetest::FileBytes(Numbered(999999)));
  // Now 999999 holds B while 100012 still holds A. Finding A in the restart save after the load
  // therefore proves that the companion was copied back.
  ASSERT_EQ(CGameSaves::SaveRestart(u"Restart B"), 1);
  // Loading 12 brings its companion back as the restart save.
  ASSERT_EQ(CGameSaves::LoadGame(Numbered(12).c_str(), -1, 1, 0, 0), 1);
  CWString description;
  CGameSaves::ReadSaveFileInfo(Numbered(999999).c_str(), nullptr, &description);
  EXPECT_EQ(description, CWString(u"Restart A"));
  // Deleting 12 takes its companion and pictures along.
  savetest::Touch(kFolder + "000012.512x384.jpg");
  // The picture of a neighbouring number checks that deleting matches the save's own number only.
  savetest::Touch(kFolder + "000013.512x384.jpg");
  ASSERT_EQ(CGameSaves::DeleteSave(Numbered(12).c_str()), 1);
  EXPECT_FALSE(savetest::Exists(Numbered(100012)));
  EXPECT_FALSE(savetest::Exists(kFolder + "000012.512x384.jpg"));
  EXPECT_TRUE(savetest::Exists(kFolder + "000013.512x384.jpg"));
  EXPECT_EQ(CGameSaves::DeleteSave(Numbered(12).c_str()), 0);
}

TEST_F(SavesTest, RestartMissionWithoutARestartSaveKeepsTheGame) {
  savetest::MakeSmallSession();
  EXPECT_EQ(CGameSaves::RestartMission(), 0);
  EXPECT_EQ(CGame::m_nTick, 1234);
  ASSERT_EQ(CGameSaves::SaveRestart(CWString()), 1);
  // The tick and the pause flag are moved away from the saved state, so a restart that loaded
  // nothing would show.
  CGame::m_nTick = 2000;
  CGame::m_bPaused = 1;
  EXPECT_EQ(CGameSaves::RestartMission(), 1);
  EXPECT_EQ(CGame::m_nTick, 1234);
  EXPECT_EQ(CGame::m_bPaused, 0);
}

namespace save_folders_test {

// Every save write fails after a few bytes while the guard lives.
struct FailingWrites {
  FailingWrites() {
    // The current hooks are fetched and only one field is changed, so the other hooks in place
    // keep working while writes fail.
    SaveHooks hooks = GetSaveHooks();
    hooks.nFailWriteAfter = 40;
    SetSaveHooks(hooks);
  }
  ~FailingWrites() {
    SaveHooks hooks = GetSaveHooks();
    hooks.nFailWriteAfter = 0;
    SetSaveHooks(hooks);
  }
};

}  // namespace save_folders_test

// A failed save changes nothing beside the file it failed to replace: the
// companion, the picture and the older saves of the rings stay.
TEST_F(SavesTest, AFailedSaveKeepsCompanionPictureAndOlderSaves) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveRestart(u"Restart A"), 1);
  ASSERT_EQ(CGameSaves::SaveGame(Numbered(12).c_str(), u"Twelve", 1, 1, nullptr, 0, 1), 1);
  const std::vector<uint8_t> twelve = savetest::FileBytes(Numbered(12));
  const std::vector<uint8_t> companion = savetest::FileBytes(Numbered(100012));
  savetest::Touch(kFolder + "000012.512x384.jpg");
  // The restart save now differs from the companion of 12. If a failed save refreshed the
  // companion anyway, the comparison with the old bytes would catch it.
  ASSERT_EQ(CGameSaves::SaveRestart(u"Restart B"), 1);
  for (int32_t n : {20000, 90000, 90001, 90002, 90003}) savetest::Touch(Numbered(n));
  // Together with the real save 12 these make 50 ordinary saves, so a new one would have to drop
  // the oldest, number 0.
  for (int32_t n = 0; n < 50; ++n)
    if (n != 12) savetest::Touch(Numbered(n), 1600000000 + n);
  {
    FailingWrites failing;
    EXPECT_EQ(CGameSaves::SaveGame(Numbered(12).c_str(), u"Newer", 1, 1, nullptr, 0, 1), 0);
    const CWString text = u"Ring";
    EXPECT_EQ(CGameSaves::QuickSave(&text, nullptr), 0);  // would write 20001 and drop 20000
    savetest::Touch(Numbered(20001));
    // Swapping which quick slot is present tests the ring from its other side, where the slot to
    // be dropped lies after the free one.
    sys::DeleteFile(sys::HostPath(savetest::Host(Numbered(20000)).c_str()).c_str());
    EXPECT_EQ(CGameSaves::QuickSave(&text, nullptr), 0);  // would write 20000 and drop 20001
    // The autosave ring was full, and a full ring drops nothing. This gap makes 90002 the slot at
    // risk.
    sys::DeleteFile(sys::HostPath(savetest::Host(Numbered(90001)).c_str()).c_str());
    EXPECT_EQ(CGameSaves::AutoSave(&text, nullptr), 0);  // would write 90001 and drop 90002
    EXPECT_EQ(CGameSaves::SaveNewGame(u"Fifty-first", nullptr), 0);  // would drop 000000
  }
  EXPECT_EQ(savetest::FileBytes(Numbered(12)), twelve);
  EXPECT_EQ(savetest::FileBytes(Numbered(100012)), companion);
  EXPECT_TRUE(savetest::Exists(kFolder + "000012.512x384.jpg"));
  // 20000 and 90001 are left out because the test itself deleted them above.
  for (int32_t n : {20001, 90000, 90002, 90003, 0}) EXPECT_TRUE(savetest::Exists(Numbered(n))) << n;
  EXPECT_FALSE(savetest::Exists(Numbered(50)));
}
