// The game's answers to the sound engine about objects and the sound service
// the objects reach the sound layer through.
#include <gtest/gtest.h>

#include "Core/Sound/game_sound.h"
#include "Core/Sound/talk_events.h"
#include "game/objects/game_services.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"

namespace game_sound_link_test {

// A map object of a chosen class ID.
class CSoundObject : public CStoreable {
 public:
  explicit CSoundObject(uint32_t id) : m_nClass(id) {}
  uint32_t GetClassID() const override { return m_nClass; }
  uint32_t m_nClass;
};

class GameSoundLink : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallGameSound(nullptr, nullptr);
    CGame::m_nLocalPlayer = 2;
    CGame::m_bReplayPlaying = 0;
  }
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
  for (const Case& c : cases) {
    auto* o = new CSoundObject(0x5);
    o->m_nFlags = c.flags;
    o->SetSeenMask(c.seenBy);
    CGame::m_bReplayPlaying = c.replay;
    EXPECT_EQ(IsObjectAudible(o), c.audible) << c.name;
    o->Release();
  }
  EXPECT_EQ(IsObjectAudible(nullptr), 0);
}

TEST_F(GameSoundLink, PositionAndDynamicClass) {
  auto* o = new CSoundObject(0x45);
  o->m_Pos = CPosition{0x1280, 0x0340, 0x0210};
  EXPECT_EQ(GetObjectSoundX(o), 0x1280);
  EXPECT_EQ(GetObjectSoundY(o), 0x0340);
  EXPECT_EQ(GetObjectSoundZ(o), 0x0210);
  EXPECT_EQ(IsDynamicObject(o), 1);
  o->m_nClass = 0x15;
  EXPECT_EQ(IsDynamicObject(o), 0);
  EXPECT_EQ(GetSoundListenerObject(), nullptr);
  o->Release();
}

TEST_F(GameSoundLink, ServiceSharesSoundSetsAndRaisesTheAttackAlarm) {
  ISoundService* sound = GetGameServices().sound;
  CSoundSetInfo* a = sound->GetSoundSet(0x00050001);
  CSoundSetInfo* b = sound->GetSoundSet(0x00050001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nEntries, 0);  // no parameter record: no packs
  EXPECT_EQ(GetSoundSetCacheCount(), 1);
  sound->ReleaseSoundSet(a);
  sound->ReleaseSoundSet(b);
  EXPECT_EQ(GetSoundSetCacheCount(), 0);
  EXPECT_EQ(sound->LoadTalkPack(0), nullptr);
  CGame::m_nTick = 77;
  g_AttackAlarm = AttackAlarm();
  sound->RaiseAttackAlarm();
  EXPECT_EQ(g_AttackAlarm.tick, 77);
  EXPECT_EQ(g_AttackAlarm.raised, 1);
  RemoveGameSound();
  EXPECT_NE(GetGameServices().sound, sound) << "the headless service answers again";
  InstallGameSound(nullptr, nullptr);
}

}  // namespace game_sound_link_test
