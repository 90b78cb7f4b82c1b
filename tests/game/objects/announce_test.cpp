// Announcements, the attack alarm and talk packs of owned objects, heard
// through a recording sound service.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/objects/game_services.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/objects/owned_test_util.h"

namespace announce_test {

using ownedtest::CTestPlayer;

// Checks which announcer events, alarms and talk pack loads owned objects cause, using a sound
// service that logs its calls instead of playing anything. The fixture loads a small parameter
// table, installs the recorder as the global sound service and builds objects from named records.
// A test then kills an object, reports an attack on it or reloads its pack, and compares the
// recorder's lists with the expected numbers. The recorder is shared by a whole test and never
// empties itself, so tests clear its lists or compare counts taken before and after.
class CRecordingSound : public ISoundService {
 public:
  CSoundSetInfo* GetSoundSet(int32_t) override { return nullptr; }
  void ReleaseSoundSet(CSoundSetInfo*) override {}
  // The id is logged before the outcome is decided, so a failed load (id 99) still shows in
  // loaded. The address depends on the number of loads: the first gives &packs[1] and the third
  // &packs[3], so a reloaded pack differs from the one it replaces.
  void* LoadTalkPack(int32_t id) override {
    loaded.push_back(id);
    return id == 99 ? nullptr : &packs[loaded.size() % 4];
  }
  void ReleaseTalkPack(void* pack) override { released.push_back(pack); }
  void PlayAnnouncerEvent(int32_t event, int32_t x, int32_t, int32_t, CStoreable*) override {
    announced.push_back(event);
    lastX = x;
  }
  void RaiseAttackAlarm() override { ++alarms; }
  int packs[4] = {};
  std::vector<int32_t> loaded;
  std::vector<void*> released;
  std::vector<int32_t> announced;
  int32_t lastX = 0;
  int32_t alarms = 0;
};

// Reports the menu scene and gives fixed answers to everything else. It is installed just for the
// last check of the talk pack test.
class CMenuSession : public ISessionService {
 public:
  uint32_t GetGameTick() override { return 0; }
  int32_t GetTicksPerSecond() override { return 10; }
  int32_t GetSessionState() override { return 0; }
  bool IsReplayPlayback() override { return false; }
  int32_t GetLocalPlayer() override { return 0; }
  bool IsMenuScene() override { return true; }
};

// An owned object answering the class ID its record gives.
class CClassed : public CActive {
 public:
  // Reading the ID from the record lets one C++ class stand for buildings, bombs and plain active
  // objects, as the table row decides.
  uint32_t GetClassID() const override { return static_cast<uint32_t>(RecordInt(RV_CLASS_ID)); }
};

class CIgnoringPlayer : public CTestPlayer {
 public:
  using CTestPlayer::CTestPlayer;
  // The upper 16 bits of a parameter ID are compared as the type. The default 0xFFFF differs from
  // the types used here, so nothing is ignored until a test sets the field.
  bool IsAttackNotifyIgnored(ParamID id) const override { return (id >> 16) == ignoredType; }
  uint32_t ignoredType = 0xFFFF;
};

// One table per record: class ID, talk pack (value 16), kind (67) and the
// announcer variant (95).
objtest::TableSpec Record(const char* name, uint32_t cls, int32_t talk, int32_t kind, int32_t variant) {
  // The size of 96 makes 95 the last valid index, which the announcer variant needs. Columns not
  // set below stay 0.
  std::vector<int32_t> v(96, 0);
  v[0] = static_cast<int32_t>(cls), v[16] = talk, v[67] = kind, v[95] = variant;
  return {0, PARAM_CATEGORY_OBJECTS, {name}, v};
}

class AnnounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CParamFileData data;
    objtest::FillData(data,
                      {Record("Hut", CLASS_BUILDING, 0, 3, 0), Record("Wall", CLASS_BUILDING, 0, 11, 1),
                       Record("Gate", CLASS_BUILDING, 0, 14, -5), Record("Post", CLASS_BUILDING, 0, 12, 9),
                       Record("Trooper", CLASS_ACTIVE, 77, 0, 0), Record("Bomb", CLASS_BOMB_UNIT, 0, 0, 0),
                       Record("Mute", CLASS_ACTIVE, 99, 0, 0)},
                      {});
    // The table goes through the real file writer and loader, so FindParamID can find the records
    // by name. A failure here is fatal and keeps the test body from running.
    ASSERT_EQ(objtest::LoadFileBytes("announce.par", objtest::WriteData(data)), 1);
    CGameServices services;
    services.sound = &sound;
    SetGameServices(services);
  }
  // Objects go first, because releasing one hands its talk pack back through the sound service.
  // Only then are the services reset and the parameters cleared.
  void TearDown() override {
    for (CActive* a : made) a->Release();
    SetGameServices(CGameServices());
    ClearParameters();
  }
  // The template must be set before InitForPlayer, and this setup alone is enough to request a
  // talk pack for the user's objects. The x position of 1234 is a marker that the destruction test
  // looks for in the announcement. The object is noted in made, so TearDown drops the reference.
  CActive* Make(const char* record, COwnerPlayer* owner) {
    CActive* a = new CClassed();
    a->SetTemplate(FindParamID(record));
    a->InitForPlayer(nullptr, owner);
    a->m_Pos.x = 1234;
    made.push_back(a);
    return a;
  }
  CRecordingSound sound;
  CTestPlayer user{1, 1, true};
  CTestPlayer computer{2, 2, false};
  std::vector<CActive*> made;
};

}  // namespace announce_test

using namespace announce_test;

TEST_F(AnnounceTest, DestructionAnnouncedByKind) {
  struct Row {
    const char* record;
    bool user;
    std::vector<int32_t> expect;
  };
  // Buildings give 9 to 12 depending on their kind, and the Trooper, which is no building, gives
  // 13. The bomb is silent, and so is a Hut that belongs to the computer.
  const Row rows[] = {
      {"Hut", true, {9}},   {"Wall", true, {11}},   {"Gate", true, {10}},  {"Post", true, {12}},
      {"Trooper", true, {13}}, {"Bomb", true, {}}, {"Hut", false, {}},
  };
  for (const Row& row : rows) {
    sound.announced.clear();
    CActive* a = Make(row.record, row.user ? static_cast<COwnerPlayer*>(&user) : &computer);
    a->Kill(nullptr, nullptr, 0, 0);
    EXPECT_EQ(sound.announced, row.expect) << row.record << row.user;
    // lastX keeps its value from earlier rows, so it is compared only where an announcement is
    // expected.
    if (!row.expect.empty()) {
      EXPECT_EQ(sound.lastX, 1234) << row.record;
    }
  }
}

TEST_F(AnnounceTest, AttackNotificationAndAlarm) {
  // A lambda without captures can still use a static variable, and having no captures is what lets
  // it convert to a plain function pointer. Since the vector outlives the test, it is cleared
  // first in case the test runs again in the same process.
  static std::vector<int32_t> talked;
  talked.clear();
  CActive::SetTalkAtPlayer([](CActive*, int32_t event, int32_t, const CPosition&) { talked.push_back(event); });
  CIgnoringPlayer owner(1, 1, true);
  CActive* attacker = Make("Trooper", &computer);
  struct Row {
    const char* record;
    std::vector<int32_t> announced;
    std::vector<int32_t> talked;
  };
  // Buildings are reported by the announcer with 0 to 3, each 9 below the event for its
  // destruction. The Trooper has no announcer event and speaks for itself with talk event 7.
  const Row rows[] = {
      {"Hut", {0}, {}}, {"Wall", {2}, {}}, {"Gate", {1}, {}}, {"Post", {3}, {}}, {"Trooper", {}, {7}},
  };
  for (const Row& row : rows) {
    sound.announced.clear();
    talked.clear();
    // The alarm count runs on through all rows, so each row compares against its own starting
    // value and expects exactly one more.
    const int32_t alarms = sound.alarms;
    Make(row.record, &owner)->NotifyAttackedBy(attacker);
    EXPECT_EQ(sound.announced, row.announced) << row.record;
    EXPECT_EQ(talked, row.talked) << row.record;
    EXPECT_EQ(sound.alarms, alarms + 1) << row.record;
  }
  // Attacks of an ignored type, or on a player other than the user, are
  // neither announced nor alarmed.
  owner.ignoredType = attacker->m_nParamID >> 16;
  const int32_t alarms = sound.alarms;
  sound.announced.clear();
  Make("Hut", &owner)->NotifyAttackedBy(attacker);
  Make("Hut", &computer)->NotifyAttackedBy(attacker);
  EXPECT_TRUE(sound.announced.empty());
  EXPECT_EQ(sound.alarms, alarms);
  // The hook is static and shared by all CActive objects, so it is removed before other tests run.
  CActive::SetTalkAtPlayer(nullptr);
}

TEST_F(AnnounceTest, TargetOwnerWarned) {
  CIgnoringPlayer owner(1, 1, true);
  CActive* shooter = Make("Trooper", &computer);
  struct Row {
    const char* name;
    CActive* target;
    int32_t alarms;
  };
  const Row rows[] = {
      {"user's object", Make("Hut", &owner), 1},
      {"computer's object", Make("Hut", &computer), 0},
      {"no target", nullptr, 0},
  };
  for (const Row& row : rows) {
    const int32_t before = sound.alarms;
    // The null row shows that a shooter without a target may make this call, and that no alarm
    // follows.
    shooter->WarnTargetOwner(row.target);
    EXPECT_EQ(sound.alarms - before, row.alarms) << row.name;
  }
  // An ally's shot, and a type the owner ignores, raise nothing.
  CActive* friendly = Make("Trooper", &owner);
  int32_t before = sound.alarms;
  friendly->WarnTargetOwner(rows[0].target);
  // Both shooters use the Trooper record and so share a type. Ignoring that type before the
  // friendly shot would silence it for the wrong reason and leave the ally rule untested.
  owner.ignoredType = shooter->m_nParamID >> 16;
  shooter->WarnTargetOwner(rows[0].target);
  EXPECT_EQ(sound.alarms, before);
}

TEST_F(AnnounceTest, TalkPackLoadedForTheUserAndReleased) {
  CActive* mine = Make("Trooper", &user);
  EXPECT_EQ(sound.loaded, std::vector<int32_t>{77});
  void* pack = mine->m_pTalkPack;
  EXPECT_NE(pack, nullptr);
  Make("Trooper", &computer);  // not the user: none
  Make("Hut", &user);          // no talk pack in the record
  Make("Mute", &user);         // the pack cannot load: none held
  // The failed load of 99 is listed because the recorder logs requests, not successes. The
  // computer's Trooper and the Hut made no request at all.
  EXPECT_EQ(sound.loaded, (std::vector<int32_t>{77, 99}));
  // A second load replaces the held pack and gives the old one back.
  mine->LoadTalkPack(true);
  // Exactly one release is expected, which also shows that the failed load of the Mute object gave
  // nothing back.
  EXPECT_EQ(sound.released, std::vector<void*>{pack});
  pack = mine->m_pTalkPack;
  // Taken out of made before the release below, or TearDown would release the same object a second
  // time.
  made.erase(std::find(made.begin(), made.end(), mine));
  mine->Release();
  EXPECT_EQ(sound.released.back(), pack);
  // The menu scene loads none.
  CMenuSession menu;
  CGameServices services;
  services.sound = &sound;
  services.session = &menu;
  SetGameServices(services);
  Make("Trooper", &user);
  // The three loads are 77, the failed 99 and the reload of 77. The Trooper made in the menu scene
  // adds none.
  EXPECT_EQ(sound.loaded.size(), 3u);
}
