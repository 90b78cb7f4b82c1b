// The game's sound calls: shared sound sets, 2D volume classes, unit
// responses, object events, and the timed script-sound queue with its saved
// form.
#include <cstdlib>

#include "Core/Sound/game_sound.h"
#include "Core/Sound/sound_internal.h"
#include "engine/Misc/object_stream.h"
#include "tests/Core/Sound/sound_fixture.h"

namespace game_sound_test {

using soundtest::FakeObject;

// Fake game clock, read through the gameTick service. Time moves only when a test assigns this.
int g_tick = 0;
// Returned by the soundSet service for whatever object is asked about. The test that fills it
// holds the reference, so it must release the set and null this again, because the global outlives
// the test.
CSoundSet* g_objectSet = nullptr;

class GameSoundTest : public soundtest::SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    soundtest::WriteWave("gs_a.wav", 2205);
    soundtest::WriteWave("gs_b.wav", 2205);
    soundtest::WriteWave("gs_c.wav", 2205);
    // One entry serves both packs. Only the sample name changes before the second write, so GsHum
    // also gets volume 50 and priority 255.
    soundtest::PackEntry e;
    e.sample = "gs_a.wav";
    e.volume = 50;
    e.priority = 255;
    soundtest::WritePack("GsBoom", soundtest::PackImage(0, {e}, {}));
    e.sample = "gs_b.wav";
    soundtest::WritePack("GsHum", soundtest::PackImage(0, {e}, {}));
    SoundSetServices s;
    // Id 7 is the one id that resolves. It yields 16 entries, with 1 naming GsBoom and 9 naming
    // GsHum; the tests use the unfilled entries and the end of the list as edge cases.
    s.paramStrings = [](uint32_t id, std::vector<std::string>* v) {
      if (id != 7) return false;
      *v = std::vector<std::string>(16);
      (*v)[1] = "GsBoom";
      (*v)[9] = "GsHum";
      return true;
    };
    s.gameTick = [] { return g_tick; };
    s.soundSet = [](CRefObject*) { return g_objectSet; };
    SetSoundSetServices(s);
    // Base for the due ticks in the queue tests: a delay of 5 queued now is due at 105.
    g_tick = 100;
    Start();
    g_SoundResponseCounter = 0;
  }
  void TearDown() override {
    // The script queue is global, so it is emptied here, before the services and the engine go
    // away, to keep entries from reaching the next test.
    ClearGameSoundLists(0);
    SetSoundSetServices(SoundSetServices());
    SoundEngineTest::TearDown();
  }
};

TEST_F(GameSoundTest, SetsAreSharedByIdWhileReferenced) {
  CSoundSet* a = GetSoundSet(7);
  CSoundSet* b = GetSoundSet(7);
  // The second request for id 7 returns the same object and raises its count to 2, so each
  // GetSoundSet needs its own Release.
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->EntryCount(), 16);
  EXPECT_NE(a->Pack(1), nullptr);
  // Entry 0 exists but names no pack, and 16 is one past the last entry; both give null.
  EXPECT_EQ(a->Pack(0), nullptr);
  EXPECT_EQ(a->Pack(16), nullptr);
  // The first release leaves one reference, so the set stays cached. The second drops the last one
  // and the cache empties.
  a->Release();
  EXPECT_EQ(GetSoundSetCacheCount(), 1);
  b->Release();
  EXPECT_EQ(GetSoundSetCacheCount(), 0);
}

TEST_F(GameSoundTest, ObjectEventsPlayOneShotsAndLoopsOfTheirEntries) {
  g_objectSet = GetSoundSet(7);
  FakeObject* o = new FakeObject();
  // Four event bits are raised but two sounds result: bit 1 starts GsBoom as a one-shot and bit 9
  // starts GsHum as a loop. Bit 3 hits an unfilled entry and bit 20 lies beyond the 16 entries, so
  // both are passed over.
  PlayObjectSoundEvents(o, o, (1u << 1) | (1u << 9) | (1u << 3) | (1u << 20), 200, 200);
  EXPECT_EQ(GetEffectSoundCount(), 1);
  EXPECT_EQ(GetLoopedSoundCount(), 1);
  EXPECT_EQ(GetLoopedSound(0)->GetEventMask(), 1u << 9);
  StopAllSounds();
  g_objectSet->Release();
  g_objectSet = nullptr;
  o->Release();
}

TEST_F(GameSoundTest, UnitResponseNeeds60StepsAndStopsThePreviousOne) {
  CSoundSet* set = GetSoundSet(7);
  // One step short of the threshold. The call still returns 1, so the return value does not tell
  // whether a response was heard; the effect count does.
  g_SoundResponseCounter = 59;
  EXPECT_EQ(PlayUnitResponse(nullptr, set, 1, 0), 1);
  EXPECT_EQ(GetEffectSoundCount(), 0) << "dropped at 59";
  g_SoundResponseCounter = 60;
  PlayUnitResponse(nullptr, set, 1, 0);
  ASSERT_EQ(GetEffectSoundCount(), 1);
  CSound* first = GetEffectSound(0);
  EXPECT_EQ(first->GetUserValue(), 1);
  EXPECT_EQ(g_SoundResponseCounter, 0);
  // Playing a response reset the counter to 0, so it has to be raised to 60 again or the next call
  // would be dropped.
  g_SoundResponseCounter = 60;
  PlayUnitResponse(nullptr, set, 9, 0);
  ASSERT_EQ(GetEffectSoundCount(), 1) << "the previous response stopped";
  // Entry 9 leads to gs_b.wav, which shows that the one remaining sound is the new response and
  // not the old one.
  EXPECT_EQ(GetEffectSound(0)->GetSample()->name, CString("gs_b.wav"));
  StopAllSounds();
  set->Release();
}

CSoundSample* g_briefing = nullptr;

TEST_F(GameSoundTest, SoundsWithoutOwnerStopButTheBriefingsOwn) {
  // A fresh struct with just briefingSample set takes the place of the fixture's services. The
  // samples below are fetched by file name, so no sound set lookup is needed.
  SoundSetServices s;
  s.briefingSample = [] { return g_briefing; };
  SetSoundSetServices(s);
  CSoundSample* a = GetSoundSample("gs_a.wav", 0, 0);
  CSoundSample* b = GetSoundSample("gs_b.wav", 0, 0);
  ASSERT_TRUE(a && b);
  g_briefing = b;
  FakeObject* o = new FakeObject();
  PlaySound2D(a, 2);
  PlaySound2D(b, 2);
  // The third sound shares sample a with the first but has an owner, so the test separates the two
  // reasons to survive: having an owner, or using the briefing sample.
  PlaySoundEffect(o, a, nullptr, 0xFFFF, 0, 0, 0, 100, 100, 100, 0, 0, 0);
  ASSERT_EQ(GetEffectSoundCount(), 3);
  StopSoundsWithoutOwner();
  ASSERT_EQ(GetEffectSoundCount(), 2);
  // The ownerless sound of a is gone, and the survivors move down in their old order: b at index
  // 0, the owned sound at 1.
  EXPECT_EQ(GetEffectSound(0)->GetSample(), b);
  EXPECT_EQ(GetEffectSound(1)->GetOwner(), o);
  StopAllSounds();
  g_briefing = nullptr;
  a->Release();
  b->Release();
  o->Release();
}

TEST_F(GameSoundTest, ScriptSoundsPlayNowOrWhenDue) {
  PlayScriptSound("gs_c.wav", 2, 0);
  EXPECT_EQ(GetEffectSoundCount(), 1) << "delay 0 plays at once";
  EXPECT_TRUE(g_ScriptSoundQueue.empty());
  PlayScriptSound("gs_a.wav", 7, 5);
  // A name with no file behind it is still queued; it just has no sample to keep, hence two
  // entries but a kept count of 1.
  PlayScriptSound("missing.wav", 0, 5);
  ASSERT_EQ(g_ScriptSoundQueue.size(), 2u);
  EXPECT_EQ(g_ScriptSoundQueue[0].tick, 105);
  EXPECT_EQ(GetKeptSampleCount(), 1) << "the found sample is kept loaded";
  g_tick = 104;
  UpdateScriptSounds();
  EXPECT_EQ(g_ScriptSoundQueue.size(), 2u);
  // Jumps past the due tick 105 without landing on it, so an entry must fire when its tick is
  // reached or passed, not on an exact match.
  g_tick = 106;
  UpdateScriptSounds();
  EXPECT_TRUE(g_ScriptSoundQueue.empty());
  EXPECT_EQ(GetKeptSampleCount(), 0);
  // gs_c.wav from the start plus gs_a.wav now. The missing file leaves the queue without adding a
  // sound.
  EXPECT_EQ(GetEffectSoundCount(), 2);
  EXPECT_EQ(GetEffectSound(1)->volume, g_VolumeTable[SoundClampIndex(FXVolume * GenericVolume / 256)])
      << "class 7 plays at the effects level";
}

// Writes the current queue to memory and returns the bytes. The inner scope destroys the stream
// before block and size are read; the block is then copied and released with free().
std::vector<uint8_t> Save() {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 256));
    EXPECT_EQ(SaveScriptSoundQueue(&out), 1);
  }
  std::vector<uint8_t> bytes(block, block + size);
  free(block);
  return bytes;
}

// Feeds the bytes to LoadScriptSoundQueue and returns its result, 1 for a queue that was accepted
// and 0 for one refused.
int Load(const std::vector<uint8_t>& bytes) {
  // The extra byte keeps the allocation non-zero for empty input, and the copy below is skipped in
  // that case.
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int r;
  {
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    r = LoadScriptSoundQueue(&in);
  }
  free(block);
  return r;
}

TEST_F(GameSoundTest, QueueRoundTripsInOrderAndDamagedQueuesAreRefused) {
  PlayScriptSound("gs_a.wav", 1, 10);
  PlayScriptSound("gs_b.wav", 2, 20);
  PlayScriptSound("", 3, 30);
  std::vector<uint8_t> bytes = Save();
  // The total is 60 bytes: an 8-byte head, 12 fixed bytes for each of three records, and 8
  // characters for each of the first two names.
  ASSERT_EQ(bytes.size(), 8u + 3 * 12 + 8 + 8);
  // Emptied first, so that the three entries checked next can only have come from the bytes.
  ClearGameSoundLists(0);
  ASSERT_EQ(Load(bytes), 1);
  ASSERT_EQ(g_ScriptSoundQueue.size(), 3u);
  EXPECT_EQ(g_ScriptSoundQueue[0].tick, 110);
  EXPECT_EQ(g_ScriptSoundQueue[1].name, "gs_b.wav");
  EXPECT_EQ(g_ScriptSoundQueue[2].volumeClass, 3);
  EXPECT_EQ(GetKeptSampleCount(), 0) << "samples load when due";
  EXPECT_EQ(Save(), bytes);
  // Returns a copy of the good bytes with v written over four of them at offset at, low byte
  // first; with(0, 4) makes the count read 4. Offset 0 holds the record count and offset 12 the
  // first name's length.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = bytes;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"count only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)},
      {"huge count", with(0, 0xFFFFFFFFu)},
      {"more records than bytes", with(0, 4)},
      {"huge name length", with(12, 0x7FFFFFFFu)},
      {"name past the end", with(12, 200)},
      {"cut in the last class", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
  };
  // The queue still holds the three loaded entries, so a refused load must leave it alone instead
  // of clearing it or keeping a partial result.
  for (auto& c : cases) {
    EXPECT_EQ(Load(c.bytes), 0) << c.what;
    EXPECT_EQ(g_ScriptSoundQueue.size(), 3u) << c.what << ": queue unchanged";
  }
}

}  // namespace game_sound_test
