// The game's answers to the sound engine about objects and the sound service
// the objects reach the sound layer through.
#include <gtest/gtest.h>

#include "Core/Sound/game_sound.h"
#include "Core/Sound/music_select.h"
#include "Core/Sound/talk_events.h"
#include "game/objects/game_services.h"
#include "game/objects/param_database.h"
#include "game/players/race_table.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/objects/owned_test_util.h"

namespace game_sound_link_test {

// A map object of a chosen class ID.
class CSoundObject : public CStoreable {
 public:
  explicit CSoundObject(uint32_t id) : m_nClass(id) {}
  // Answers from a plain member, so a test can change the class of a living object.
  uint32_t GetClassID() const override { return m_nClass; }
  uint32_t m_nClass;
};

class GameSoundLink : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallGameSound(nullptr, nullptr);
    // Local player 2 corresponds to bit 1 << 2 of an object's seen mask, which the audibility
    // cases rely on.
    CGame::m_nLocalPlayer = 2;
    CGame::m_bReplayPlaying = 0;
  }
  // The player index, replay flag and tick are static and would carry over into other tests, so
  // they go back to their idle values.
  void TearDown() override {
    RemoveGameSound();
    CGame::m_nLocalPlayer = -1;
    CGame::m_bReplayPlaying = 0;
    CGame::m_nTick = 0;
  }
};

TEST_F(GameSoundLink, AudibleWhenOnTheGridAndSeenByTheLocalPlayer) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint16_t seenBy;
    int32_t replay;
    int32_t audible;
  } cases[] = {
      {"seen by the local player", OBJ_ON_GRID, 1 << 2, 0, 1},
      {"seen by another player", OBJ_ON_GRID, 1 << 3, 0, 0},
      {"off the grid", 0, 1 << 2, 0, 0},
      {"replay: seen by player 3", OBJ_ON_GRID, 1 << 3, 1, 1},
      {"replay: seen by player 0 only", OBJ_ON_GRID, 1 << 0, 1, 0},
  };
  // Outside a replay both the grid flag and the local player's bit are required. In a replay the
  // local player's bit no longer decides: being seen by player 3 is enough, being seen by player 0
  // alone is not.
  for (const Case& c : cases) {
    auto* o = new CSoundObject(0x5);
    o->m_nFlags = c.flags;
    o->SetSeenMask(c.seenBy);
    CGame::m_bReplayPlaying = c.replay;
    EXPECT_EQ(IsObjectAudible(o), c.audible) << c.name;
    // Objects are reference counted, so the test gives up its reference instead of deleting.
    o->Release();
  }
  EXPECT_EQ(IsObjectAudible(nullptr), 0);
}

TEST_F(GameSoundLink, PositionAndDynamicClass) {
  auto* o = new CSoundObject(0x45);
  o->m_Pos = CPosition{0x1280, 0x0340, 0x0210};
  // Coordinates reach the sound engine as stored, without scaling or an offset.
  EXPECT_EQ(GetObjectSoundX(o), 0x1280);
  EXPECT_EQ(GetObjectSoundY(o), 0x0340);
  EXPECT_EQ(GetObjectSoundZ(o), 0x0210);
  EXPECT_EQ(IsDynamicObject(o), 1);
  // The class is asked for on every call, so the same object changes from dynamic to not dynamic.
  o->m_nClass = 0x15;
  EXPECT_EQ(IsDynamicObject(o), 0);
  EXPECT_EQ(GetSoundListenerObject(), nullptr);
  o->Release();
}

TEST_F(GameSoundLink, ServiceSharesSoundSetsAndRaisesTheAttackAlarm) {
  ISoundService* sound = GetGameServices().sound;
  CSoundSetInfo* a = sound->GetSoundSet(0x00050001);
  // A second request for the same ID adds no cache entry, but it does need its own release: two
  // gets are paired with two releases before the cache is empty.
  CSoundSetInfo* b = sound->GetSoundSet(0x00050001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nEntries, 0);  // no parameter record: no packs
  EXPECT_EQ(GetSoundSetCacheCount(), 1);
  sound->ReleaseSoundSet(a);
  sound->ReleaseSoundSet(b);
  EXPECT_EQ(GetSoundSetCacheCount(), 0);
  EXPECT_EQ(sound->LoadTalkPack(0), nullptr);
  CGame::m_nTick = 77;
  // Starts from a blank record, so the tick and flag checked below can only come from this alarm.
  g_AttackAlarm = AttackAlarm();
  sound->RaiseAttackAlarm();
  EXPECT_EQ(g_AttackAlarm.tick, 77);
  EXPECT_EQ(g_AttackAlarm.raised, 1);
  EXPECT_EQ(g_MusicSelect.battleFlag, 1) << "an attack asks the music for battle";
  EXPECT_EQ(g_MusicSelect.battleTick, 77);
  g_MusicSelect = MusicSelectState();
  RemoveGameSound();
  // The old pointer is compared by address only; after the removal it must not be called.
  EXPECT_NE(GetGameServices().sound, sound) << "the headless service answers again";
  // Installed again so that TearDown has something to remove.
  InstallGameSound(nullptr, nullptr);
}

}  // namespace game_sound_link_test

namespace game_sound_link_test {

// Race 1 names its unit and player talk intervals, its announcer set and
// its music pack (table 2); the building intervals it names are missing.
std::vector<uint8_t> RaceSoundParameters() {
  CParamFileData data;
  // An empty table takes index 0, which makes the race table 1 and the sounds table 2, the index
  // used in the links below.
  data.m_Tables.Add(CParamTable());
  CParamTable race;
  race.m_nRace = 1;
  race.m_nCategory = PARAM_CATEGORY_RACE_INFO;
  race.SetRecordCount(1);
  race.GetRecord(0).SetName("Race1");
  // A link holds the table in its high half and the record in its low half: 0x20003 is table 2,
  // record 3, the music. 0x20009 asks for record 9 of a table with four and so finds nothing.
  const int32_t links[5] = {0x20000, 0x20009, 0x20001, 0x20002, 0x20003};  // 14..18
  for (int32_t i = 0; i < 29; ++i) race.GetRecord(0).AddInt(i >= 14 && i <= 18 ? links[i - 14] : 0);
  data.m_Tables.Add(race);
  CParamTable sounds;
  sounds.m_nCategory = 1;
  sounds.SetRecordCount(4);
  CParamRecord& unit = sounds.GetRecord(0);
  unit.SetName("UnitDelays");
  // Each row is three numbers: seconds, marker and lifetime. Row 5 reads 5, 2, 7, which the test
  // looks up again after loading.
  for (int32_t i = 0; i < 17; ++i) unit.AddInt(i), unit.AddInt(i == 5 ? 2 : -1), unit.AddInt(7);
  CParamRecord& announcer = sounds.GetRecord(1);
  announcer.SetName("Announcer");
  for (int32_t i = 0; i < 18; ++i) announcer.AddString("");
  CParamRecord& player = sounds.GetRecord(2);
  player.SetName("PlayerDelays");
  // Starting at 20 keeps these rows apart from the unit rows; the last one holds 20 + 17 = 37
  // seconds.
  for (int32_t i = 0; i < 18; ++i) player.AddInt(20 + i), player.AddInt(-1), player.AddInt(0);
  CParamRecord& music = sounds.GetRecord(3);
  music.SetName("Music");
  for (int32_t i = 0; i < 35; ++i) music.AddString(i == 5 ? "day*" : "");
  data.m_Tables.Add(sounds);
  return objtest::WriteData(data);
}

TEST_F(GameSoundLink, TheLocalRaceGivesTalkTablesAnnouncerAndMusicPack) {
  ASSERT_EQ(objtest::LoadFileBytes("sounds.par", RaceSoundParameters()), 1);
  // The race table is built from the loaded parameters, so it has to follow the load and come
  // before the sound is prepared for a race.
  BuildRaceTable();
  PrepareGameSoundForRace(1, 0);
  EXPECT_TRUE(g_Talk.tables.hasUnit);
  EXPECT_FALSE(g_Talk.tables.hasBuilding) << "a link to no record leaves the table out";
  EXPECT_TRUE(g_Talk.tables.hasPlayer);
  EXPECT_EQ(g_Talk.tables.unit[5].seconds, 5);
  EXPECT_EQ(g_Talk.tables.unit[5].marker, 2);
  EXPECT_EQ(g_Talk.tables.unit[5].lifetime, 7);
  EXPECT_EQ(g_Talk.tables.player[17].seconds, 37);
  ASSERT_NE(g_Talk.playerTalkSet, nullptr);
  EXPECT_EQ(g_Talk.playerTalkSet->EntryCount(), 18);
  EXPECT_EQ(GetRaceMusicPack(1), 0x20003u);
  EXPECT_EQ(g_MusicSelect.race, 1);
  // A race without a record keeps the announcer set and has no tables.
  PrepareGameSoundForRace(4, 1);
  EXPECT_FALSE(g_Talk.tables.hasUnit);
  EXPECT_NE(g_Talk.playerTalkSet, nullptr);
  // Only the end of the game lets go of the announcer set, and with it the last cache entry.
  GameSoundGameEnded();
  EXPECT_EQ(g_Talk.playerTalkSet, nullptr);
  EXPECT_EQ(GetSoundSetCacheCount(), 0);
  ClearRaceTable();
  ClearParameters();
}

}  // namespace game_sound_link_test

namespace game_sound_link_test {

// Event and group of each response played, kept at namespace scope because the hook is a lambda
// without captures.
std::vector<std::pair<int, int>> g_responses;

// An object's talk without a position reaches the talk layer's response:
// its event and the badly-damaged group; the first-person check holds it
// back while the camera is in first-person mode.
TEST_F(GameSoundLink, AnObjectsTalkPlaysItsPacksResponse) {
  ownedtest::LoadTankParameters();
  ownedtest::CTestPlayer user(1, 1, true);
  CActive* tank = ownedtest::MakeTank(&user);
  // The replaced response hook ignores the set it is given, so the address of an int is enough as
  // a pack.
  int pack = 0;
  tank->SetTalkPack(&pack);
  // Kept so that the services SetUp installed can be put back at the end.
  const TalkServices installed = GetTalkServices();
  TalkServices talk = installed;
  // Static, so that the lambda without captures can read it while the test switches it between
  // calls.
  static int firstPerson = 0;
  talk.firstPersonCamera = [] { return firstPerson; };
  talk.backgroundScene = [] { return 0; };
  talk.playUnitResponse = [](CSoundSet*, int event, int group) {
    g_responses.emplace_back(event, group);
    return 1;
  };
  SetTalkServices(talk);
  g_Talk.tables.hasUnit = true;  // a race's unit talk without intervals
  g_responses.clear();
  tank->PlayTalk(7, nullptr, 0);
  // Half health moves the tank into the badly damaged group, so the group goes from 0 for event 7
  // to 1 for event 9.
  tank->m_nHP = tank->GetMaxHP() / 2;
  tank->PlayTalk(9, nullptr, 1);
  firstPerson = 1;
  // The last argument asks for the first-person check: event 10 passes 1 and is held back, event
  // 11 passes 0 and plays, still in group 1.
  tank->PlayTalk(10, nullptr, 1);
  tank->PlayTalk(11, nullptr, 0);
  EXPECT_EQ(g_responses, (std::vector<std::pair<int, int>>{{7, 0}, {9, 1}, {11, 1}}));
  SetTalkServices(installed);
  g_Talk.tables = TalkTables();
  firstPerson = 0;
  // The pack is a local variable, so the tank must forget its address before the release.
  tank->SetTalkPack(nullptr);
  tank->Release();
}

}  // namespace game_sound_link_test
