// Replays in a session without worlds: name and reputation records, command
// records and their object lists, cut files, naming the automatic recording.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/saves/replay.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "tests/game/saves/saves_test_util.h"

namespace replay_test {

using savetest::SavesTest;

// A replay is a save with records behind it, so the tests play this file back through
// CGameSaves::LoadGame.
const char* const kReplay = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";

// Looks the slot up on each call, so it gives the current record after a load too. It returns null
// for an empty slot or another record type, and the tests use the result unchecked: slot 1 must be
// filled.
CGamePlayer* Record(int32_t slot) {
  return CGame::m_arrGamePlayers[slot] ? dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[slot]->GetSavedRecord())
                                       : nullptr;
}

// Counts the calls, so a test can tell a single end from a repeated one. It outlives a test and
// has to be zeroed before playback.
int g_ended = 0;
void OnReplayEnded() { ++g_ended; }

// Records a replay: at tick 1236 player 1 is renamed, at tick 1238 its
// reputations are replaced; recording stops at tick 1240.
void RecordNamesAndReputations() {
  CGameReplay::BeginReplayFile(kReplay, u"Replay", 0);
  ASSERT_EQ(CGame::m_bReplayRecording, 1);
  while (CGame::m_nTick < 1240) {
    CGame::Step();
    // The change is made after the step, so its record belongs to tick 1236 and playback applies
    // it in the step from 1236 to 1237.
    if (CGame::m_nTick == 1236) CGameReplay::SetGamePlayerName(1, u"Cora");
    if (CGame::m_nTick == 1238) CGameReplay::SetAgentReputationsRecorded(1, {{0, 7}, {0, -3}});
  }
  CGameReplay::StopReplayRecording();
}

// The records of a replay: its body behind a save of the same length.
std::vector<uint8_t> RecordsOf(const char* replay, size_t saveLength) {
  // The given length must not exceed the body's, or the range below is invalid.
  std::vector<uint8_t> body = savetest::ReadBody(replay);
  return std::vector<uint8_t>(body.begin() + static_cast<long>(saveLength), body.end());
}

}  // namespace replay_test

using namespace replay_test;

TEST_F(SavesTest, ReplayPlaysNamesAndReputationsBackAtTheirTicks) {
  savetest::MakeSmallSession();
  RecordNamesAndReputations();
  EXPECT_EQ(Record(1)->m_strName, CWString(u"Cora"));
  // Changing a copy of the current hooks keeps the others in place.
  SaveHooks hooks = GetSaveHooks();
  hooks.replayEnded = OnReplayEnded;
  SetSaveHooks(hooks);
  g_ended = 0;
  ASSERT_EQ(CGameSaves::LoadGame(kReplay, -1, 0, 0, 0), 1);
  EXPECT_EQ(CGame::m_bReplayPlaying, 1);
  EXPECT_EQ(CGame::m_nTick, 1234);
  // The save part was taken when recording began, so loading undoes the rename that the session
  // already showed.
  EXPECT_EQ(Record(1)->m_strName, CWString(u"Brin"));
  while (CGame::m_nTick < 1236) CGame::Step();
  EXPECT_EQ(Record(1)->m_strName, CWString(u"Brin"));  // records of a tick run at the start of the next
  CGame::Step();
  EXPECT_EQ(Record(1)->m_strName, CWString(u"Cora"));
  // The reputations belong to tick 1238 and must not arrive together with the name.
  EXPECT_TRUE(Record(1)->m_arrAgentReputations.empty());
  while (CGame::m_nTick < 1239) CGame::Step();
  EXPECT_EQ(Record(1)->m_arrAgentReputations.size(), 2u);
  EXPECT_EQ(g_ended, 0);
  while (CGame::m_nTick < 1242) CGame::Step();
  // Recording stopped at tick 1240, so the end is reached in the step to 1241; the further step
  // shows that the hook is not called again.
  EXPECT_EQ(g_ended, 1);
  EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
}

TEST_F(SavesTest, CutReplaysPlayUpToTheLastCompleteRecord) {
  savetest::MakeSmallSession();
  RecordNamesAndReputations();
  // The cut copies get the original's value and id back, so they differ from it only in the body's
  // length.
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody(kReplay, &value, &guid);
  // The records: name (6 + 4 + 8 bytes), reputations (6 + 16 + 2 pairs), end (6).
  const size_t end = body.size() - 6;
  // The offsets are counted back from the end, since the save part's length is not known here. The
  // records take 18 + 38 + 6 = 62 bytes.
  const size_t reputations = end - (6 + 16 + 2 * 8);
  // The rename is the first record, so this offset is also the length of the save part.
  const size_t name = reputations - (6 + 4 + 8);
  // The cuts fall in the name record's 6-byte head, in its text (which starts at 10), in the
  // reputations, one byte before their end and inside the end record; the last case is the whole
  // file. A record counts only when all its bytes are there.
  const struct {
    size_t cut;
    const char16_t* expectedName;
    size_t expectedPairs;
  } cases[] = {{name + 3, u"Brin", 0}, {name + 12, u"Brin", 0}, {reputations + 10, u"Cora", 0},
               {end - 1, u"Cora", 0},  {end + 2, u"Cora", 2},   {body.size(), u"Cora", 2}};
  const char* cut = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    savetest::WriteBody(cut, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(c.cut)), value, guid);
    ASSERT_EQ(CGameSaves::LoadGame(cut, -1, 0, 0, 0), 1);
    // Playback from tick 1234 to the end takes 7 steps; the limit of 12 keeps the loop finite if
    // playing does not stop.
    for (int32_t i = 0; i < 12 && CGame::m_bReplayPlaying; ++i) CGame::Step();
    EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
    EXPECT_EQ(Record(1)->m_strName, CWString(c.expectedName));
    EXPECT_EQ(Record(1)->m_arrAgentReputations.size(), c.expectedPairs);
  }
  // A cut inside the save part is refused.
  savetest::WriteBody(cut, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(name / 2)), value, guid);
  EXPECT_EQ(CGameSaves::LoadGame(cut, -1, 0, 0, 0), 0);
}

TEST_F(SavesTest, CommandRecordsReuseTheLastObjectList) {
  RegisterCommandClass();
  savetest::MakeSmallSession();
  const char* plain = "Profiles\\Tester\\Replays\\Skirmish\\000003.sav";
  // A plain save of the same state with the same description has the length of the replay's save
  // part, which tells where the records begin.
  ASSERT_EQ(CGameSaves::SaveGame(plain, u"Replay", 0, 0, nullptr, 0, 1), 1);
  const size_t saveLength = savetest::ReadBody(plain).size();
  CGameReplay::BeginReplayFile(kReplay, u"Replay", 0);
  CCommand order(6);
  order.m_nValues[0] = 512;
  order.m_nValues[1] = 768;
  order.m_nParam = 9;
  // Both commands have the same, empty object list, so the second record can refer to the first
  // one's.
  CGameReplay::RecordReplayCommand(0, order, {});
  CGameReplay::RecordReplayCommand(1, order, {});
  CGameReplay::StopReplayRecording();
  const std::vector<uint8_t> records = RecordsOf(kReplay, saveLength);
  // Two command records then the end record.
  uint8_t* data = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(records.size())));
  memcpy(data, records.data(), records.size());
  uint32_t size = static_cast<uint32_t>(records.size());
  CMemoryStream s(&data, &size, STREAM_READ, -1, 0);
  // The bare records carry no file header, and the layout that Read expects depends on this value,
  // as the 2.3 test below shows.
  s.SetFileValue(SAVE_VERSION_TAG);
  for (int32_t i = 0; i < 2; ++i) {
    uint8_t type = 0, player = 0;
    int32_t tick = 0;
    // Type, tick and player form the 6-byte head of a record; ReplayCommandRecord::Read starts
    // behind it.
    s.ReadU8(&type);
    s.ReadI32(&tick);
    s.ReadU8(&player);
    EXPECT_EQ(type, REPLAY_COMMAND);
    EXPECT_EQ(player, i);
    ReplayCommandRecord r;
    ASSERT_EQ(r.Read(&s), 1);
    EXPECT_EQ(r.nType, 6);
    // The command's values sit one place higher in the record: its value 0 is read back as value
    // 1.
    EXPECT_EQ(r.nValues[1], 512);  // x
    EXPECT_EQ(r.nValues[2], 768);  // y
    EXPECT_EQ(r.nParam, 9);
    EXPECT_EQ(r.nTarget, -1);
    // 0 for the first command, which brings its own list, and 1 for the second, which reuses it.
    EXPECT_EQ(r.bSameObjects, i);
  }
  uint8_t type = 0;
  s.ReadU8(&type);
  EXPECT_EQ(type, REPLAY_END);
  // The stream works on this buffer, so it is closed before the memory is freed.
  s.Close();
  MemFree(data);
}

TEST(ReplayCommandRecord, VersionTwoThreeHasNoSecondField) {
  ReplayCommandRecord r;
  r.nType = 7;
  // The values 10 to 14 all differ, so a field read from the wrong place shows.
  for (uint16_t i = 0; i < 5; ++i) r.nValues[i] = static_cast<uint16_t>(10 + i);
  r.arrObjects = {4, 5};
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    // The inner scope ends the writing stream before its buffer is edited and read again.
    CMemoryStream w(&data, &size, STREAM_WRITE, -1, 64);
    r.Write(&w);
  }
  // A 2.3 record: drop the second 16-bit field.
  memmove(data + 2, data + 4, size - 4);
  size -= 2;
  CMemoryStream s(&data, &size, STREAM_READ, -1, 0);
  s.SetFileValue(0x03025653);
  ReplayCommandRecord back;
  ASSERT_EQ(back.Read(&s), 1);
  // The field that the old layout lacks reads as 0, and the others keep their places instead of
  // moving down.
  EXPECT_EQ(back.nValues[0], 0);
  EXPECT_EQ(back.nValues[1], 11);
  EXPECT_EQ(back.nValues[4], 14);
  // The list comes after the dropped field, so its equality shows that the reader stayed aligned.
  EXPECT_EQ(back.arrObjects, r.arrObjects);
  s.Close();
  MemFree(data);
}

TEST_F(SavesTest, NetworkReplayPlaysAsASkirmishWithNetworkRules) {
  savetest::MakeSmallSession();
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  CGame::m_Description.m_bNetworkGame = 1;
  CGameReplay::BeginReplayFile(kReplay, u"Net", 0);
  CGameReplay::StopReplayRecording();
  // Only the session is set back; the file keeps what was recorded as a network game.
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  ASSERT_EQ(CGameSaves::LoadGame(kReplay, -1, 0, 0, 0), 1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_SKIRMISH);
  // This flag alone still tells that the game was a network one; state and description both say
  // skirmish.
  EXPECT_EQ(CGame::m_bNetworkRules, 1);
  EXPECT_EQ(CGame::m_Description.m_bNetworkGame, 0);
}

TEST_F(SavesTest, TheAutomaticRecordingTakesOneFinalName) {
  savetest::MakeSmallSession();
  CGameReplay::StartReplayRecording();
  EXPECT_EQ(CGameReplay::GetRecordingName(), CString("Profiles\\Tester\\Replays\\Skirmish\\999998.rpl"));
  const char* first = "Profiles\\Tester\\Replays\\Skirmish\\000010.rpl";
  const char* second = "Profiles\\Tester\\Replays\\Skirmish\\000011.rpl";
  // While the automatic recording runs, this call only sets its final name: the file being written
  // stays the same, as the next check shows.
  CGameReplay::BeginReplayFile(first, u"Named", 0);
  EXPECT_EQ(CGameReplay::GetRecordingName(), CString("Profiles\\Tester\\Replays\\Skirmish\\999998.rpl"));
  CGameReplay::BeginReplayFile(second, u"Second", 0);  // a new recording: the first ends under its name
  CWString description;
  // Here 0 means success, unlike the 1 that LoadGame and SaveGame return.
  EXPECT_EQ(CGameSaves::ReadSaveFileInfo(first, nullptr, &description), 0);
  EXPECT_EQ(description, CWString(u"Named"));
  EXPECT_TRUE(savetest::Exists("Profiles\\Tester\\Replays\\Skirmish\\999998.rpl"));
  // No automatic recording is running any more, so the new one is written under its own name from
  // the start.
  EXPECT_EQ(CGameReplay::GetRecordingName(), CString(second));
  CGameReplay::StopReplayRecording();
  EXPECT_EQ(CGameSaves::ReadSaveFileInfo(second, nullptr, &description), 0);
  EXPECT_EQ(description, CWString(u"Second"));
  // A name outside the output folder is not taken.
  CGameReplay::BeginReplayFile("..\\x.rpl", u"Bad", 0);
  EXPECT_EQ(CGame::m_bReplayRecording, 0);
}
