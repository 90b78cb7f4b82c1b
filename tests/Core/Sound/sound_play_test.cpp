// Effect and loop sounds: list limits, eviction, the rules against piling
// up, and the per-update upkeep, pausing and the saved state.
#include <algorithm>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// Fills the effect and loop lists through the engine's play calls and checks what they hold
// afterwards. The fixture starts the engine with two loaded samples and fixed limits; a test then
// adds sounds with Effect or Loop, moves the tick or runs an update, and reads the lists back by
// index. A play call may return 1 for a sound it dropped, so the tests look at the counts as well.
// Indexes given to the removal callback gather in g_removed, which SetUp clears because it
// outlives a test.
std::vector<int> g_removed;

// Packs are only compared; distinct addresses stand for distinct packs.
const CWavePack* FakePack(int i) {
  // Valid for i from 0 to 63. Nothing may be read through the result, since no CWavePack lives at
  // these addresses.
  static char packs[64];
  return reinterpret_cast<const CWavePack*>(&packs[i]);
}

// Game objects of these tests are static: they outlive the test body, since
// the engine drops its references to them at tear-down.
class SoundPlayTest : public SoundEngineTest {
 protected:
  // The wave files must exist before the samples are fetched. The limits are set here because the
  // tests fill the lists to exactly 13 effects or 15 loops.
  void SetUp() override {
    SoundEngineTest::SetUp();
    WriteWave("fx.wav", 2000);
    WriteWave("other.wav", 2000);
    WriteWave("interface_click.wav", 2000);
    Start();
    g_SoundEffectLimit = 13;
    g_SoundLoopLimit = 15;
    g_removed.clear();
    SetSoundRemovedCallback([](int index) { g_removed.push_back(index); });
    fx = GetSoundSample("fx.wav", 0, 0);
    other = GetSoundSample("other.wav", 0, 0);
  }
  // The references taken in SetUp go back before the base class tears the engine down.
  void TearDown() override {
    fx->Release();
    other->Release();
    SoundEngineTest::TearDown();
  }
  // Fixes the arguments that these tests do not vary, so a different outcome comes from the owner,
  // sample, priority, volume, pack or flags.
  int Effect(CRefObject* owner, CSoundSample* s, uint32_t priority, int volume = 200, const CWavePack* pack = nullptr,
             uint32_t flags = 0) {
    return PlaySoundEffect(owner, s, pack, priority, 0, 0, flags, 0, 0, volume, 0, -1, 0);
  }
  // Passes the owner twice: as the owner of the sound and as the object whose events are matched
  // against mask. A test that runs updates must set the 0x100 bit in the owner's events, or the
  // loop starts to fade.
  int Loop(FakeObject* owner, CSoundSample* s, uint32_t mask = 0x100, uint32_t flags = 0,
           const CWavePack* pack = nullptr) {
    return PlayLoopedSound(owner, owner, mask, s, pack, 100, 0, 0, flags, 200, 100);
  }
  CSoundSample* fx = nullptr;
  CSoundSample* other = nullptr;
};

TEST_F(SoundPlayTest, MustPlaySoundsPassTheListCaps) {
  for (int i = 0; i < 70; ++i) ASSERT_EQ(Effect(nullptr, fx, 255), 1);
  EXPECT_EQ(GetEffectSoundCount(), 70) << "nothing below priority 255 to evict: added beyond the limit";
  EXPECT_EQ(Effect(nullptr, fx, 254), 1);
  EXPECT_EQ(GetEffectSoundCount(), 70) << "priority 254 is skipped above 64 sounds";
  EXPECT_EQ(Effect(nullptr, fx, 255), 1);
  EXPECT_EQ(GetEffectSoundCount(), 71);
}

// After the setup, index 0 has priority 10, indexes 1 to 3 have priority 5 with volumes 250, 40
// and 200, and indexes 4 to 12 have priority 50. The quiet sound lies between the two louder ones,
// so taking simply the first or the last of the lowest priority would fail the test.
TEST_F(SoundPlayTest, FullListEvictsLowestPriorityThenQuietest) {
  // Priorities 10, 5, 5 (loud), 5 (quiet) and nine more of 50.
  Effect(nullptr, fx, 10);
  Effect(nullptr, fx, 5, 250);
  Effect(nullptr, fx, 5, 40);
  Effect(nullptr, fx, 5, 200);
  for (int i = 0; i < 9; ++i) Effect(nullptr, fx, 50);
  ASSERT_EQ(GetEffectSoundCount(), 13);
  // Read before the eviction, while the sound still exists, and taken from the sound because its
  // stored volume need not be the 40 passed in.
  int32_t quietVolume = GetEffectSound(2)->volume;
  Effect(nullptr, other, 60);
  EXPECT_EQ(GetEffectSoundCount(), 13);
  EXPECT_EQ(g_removed, std::vector<int>({2}));
  int fives = 0;
  for (int i = 0; i < GetEffectSoundCount(); ++i) {
    if (GetEffectSound(i)->priority != 5) continue;
    ++fives;
    EXPECT_NE(GetEffectSound(i)->volume, quietVolume);
  }
  EXPECT_EQ(fives, 2);
  // Twelve sounds remain after the removal, so the new one is appended at index 12.
  EXPECT_EQ(GetEffectSound(12)->GetSample(), other);
  // The lowest priority left is 5, the same as the newcomer's. Eviction needs a strictly lower
  // one, so the list grows past its limit of 13.
  Effect(nullptr, other, 5);
  EXPECT_EQ(GetEffectSoundCount(), 14) << "nothing of lower priority: added all the same";
}

TEST_F(SoundPlayTest, RecentCopiesOfOnePackAreNotPiledUp) {
  WritePack("shot", PackImage(0, {PackEntry{100, 0, 0, 100, 0, 0, 0, 0, "fx.wav"}}, {}));
  CWavePack* pack = GetWavePack("shot");
  static FakeObject a, far1, far2, far3, far4, nearby;
  far1.x = 5000;
  far2.x = 10000;
  far3.x = 15000;
  far4.x = 20000;
  nearby.x = 500;
  // The first sound starts at tick 10 and the tick stands still until the jump to 14, so the calls
  // in between count as recent copies. At distance 500 the copy is dropped; at 5000, 10000 and
  // 15000 three more join the first, and the one at 20000 is refused.
  g_SoundCurrentTick = 10;
  EXPECT_EQ(Effect(&a, fx, 100, 200, pack), 1);
  EXPECT_EQ(Effect(&a, fx, 100, 200, pack), 1);
  EXPECT_EQ(GetEffectSoundCount(), 1) << "same owner and pack within three ticks";
  EXPECT_EQ(Effect(&nearby, fx, 100, 200, pack), 1);
  EXPECT_EQ(GetEffectSoundCount(), 1) << "another owner nearby";
  for (FakeObject* o : {&far1, &far2, &far3}) Effect(o, fx, 100, 200, pack);
  EXPECT_EQ(GetEffectSoundCount(), 4);
  Effect(&far4, fx, 100, 200, pack);
  EXPECT_EQ(GetEffectSoundCount(), 4) << "a fourth far copy";
  g_SoundCurrentTick = 14;
  EXPECT_EQ(Effect(&a, fx, 100, 200, pack), 1);
  EXPECT_EQ(GetEffectSoundCount(), 5) << "four ticks later it plays again";
  pack->Release();
}

TEST_F(SoundPlayTest, LoopSoundsRespectHearingRangeAndSharing) {
  static FakeObject edge, inside;
  // One hearing unit is 256 position units, so the range of 30 ends at 7680. A loop at 7680 is
  // refused and one at 7679 is accepted.
  edge.x = 30 * 256;
  inside.x = 30 * 256 - 1;
  EXPECT_EQ(Loop(&edge, fx), 0) << "exactly at the hearing range";
  EXPECT_EQ(Loop(&inside, fx), 1);
  EXPECT_EQ(Loop(&inside, fx), 1);
  EXPECT_EQ(GetLoopedSoundCount(), 1) << "same owner and event bit";
  EXPECT_EQ(Loop(nullptr, fx), 0);

  static FakeObject n1, n2, farther, nearest;
  n1.x = 1000;
  n2.x = 2000;
  farther.x = 3000;
  nearest.x = 100;
  // Empties the list so that the indexes checked below start at 0 with the shared loops.
  StopLoopedSounds();
  Loop(&n1, other, 0x100, SOUND_FLAG_SHARED_LOOP);
  Loop(&n2, other, 0x100, SOUND_FLAG_SHARED_LOOP);
  ASSERT_EQ(GetLoopedSoundCount(), 2);
  // Both places for this shared sample are taken at 1000 and 2000. An owner at 3000 is farther
  // than both, so the call reports success and changes nothing.
  EXPECT_EQ(Loop(&farther, other, 0x100, SOUND_FLAG_SHARED_LOOP), 1);
  EXPECT_EQ(GetLoopedSound(0)->GetOwner(), &n1);
  EXPECT_EQ(GetLoopedSound(1)->GetOwner(), &n2);
  EXPECT_EQ(Loop(&nearest, other, 0x100, SOUND_FLAG_SHARED_LOOP), 1);
  EXPECT_EQ(GetLoopedSoundCount(), 2);
  EXPECT_EQ(GetLoopedSound(0)->GetOwner(), &nearest) << "the nearer sound moves to the nearest owner";
  // Only the test's own reference to n1 is left: moving the sound to another owner gave back the
  // one it held.
  EXPECT_EQ(n1.GetRefCount(), 1);
}

TEST_F(SoundPlayTest, FullLoopListEvictsALowerPriorityLoop) {
  static std::vector<FakeObject> owners(16);
  for (int i = 0; i < 15; ++i) {
    // Positions 0 to 140 are well inside the hearing range. Each loop has its own pack, so none is
    // merged with another, and owner 3 alone gets priority 20.
    owners[i].x = i * 10;
    ASSERT_EQ(PlayLoopedSound(&owners[i], &owners[i], 1, fx, FakePack(i), i == 3 ? 20 : 100, 0, 0, 0, 200, 100), 1);
  }
  // Priority 50 beats the 20 of owner 3 but not the 100 of the others, so exactly one loop can
  // make room and the count stays at 15.
  EXPECT_EQ(PlayLoopedSound(&owners[15], &owners[15], 1, other, FakePack(15), 50, 0, 0, 0, 200, 100), 1);
  EXPECT_EQ(GetLoopedSoundCount(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_NE(GetLoopedSound(i)->GetOwner(), &owners[3]);
  EXPECT_TRUE(g_removed.empty()) << "no removal callback for loop sounds";
}

TEST_F(SoundPlayTest, InterfaceSoundsFollowTheGlobalSwitch) {
  // With sound switched off the call still returns 1, so callers cannot learn from the result that
  // nothing was played.
  SetSoundEnabled(0);
  EXPECT_EQ(PlayUISound(fx), 1);
  EXPECT_EQ(GetEffectSoundCount(), 0);
  SetSoundEnabled(1);
  EXPECT_EQ(PlayUISound(fx), 1);
  EXPECT_EQ(GetEffectSoundCount(), 1);
  EXPECT_EQ(GetEffectSound(0)->IsPlaying(), 1);
}

TEST_F(SoundPlayTest, PauseHoldsSoundsUntilTheSecondUpdateAfterIt) {
  CSoundSample* click = GetSoundSample("interface_click.wav", 0, 0);
  Effect(nullptr, fx, 100);
  Effect(nullptr, click, 100);
  static FakeObject o;
  // Keeps the loop's event bit set, so the updates below do not fade the loop while the pause is
  // being tested.
  o.events = 0x100;
  Loop(&o, other);
  PauseSounds(1);
  EXPECT_EQ(GetEffectSound(0)->IsPlaying(), 0);
  EXPECT_EQ(GetEffectSound(1)->IsPlaying(), 1) << "interface samples play on, whatever the case";
  EXPECT_EQ(GetLoopedSound(0)->IsPlaying(), 0);
  // An update looks for sounds that have ended. A held sound is not playing either, and would be
  // lost here if the upkeep did not tell the two apart.
  UpdateSounds();
  EXPECT_EQ(GetEffectSoundCount(), 2) << "held sounds are not taken as ended";
  PauseSounds(0);
  UpdateSounds();
  EXPECT_EQ(GetEffectSound(0)->IsPlaying(), 0) << "the first update resumes nothing";
  UpdateSounds();
  EXPECT_EQ(GetEffectSound(0)->IsPlaying(), 1);
  EXPECT_EQ(GetLoopedSound(0)->IsPlaying(), 1);
  click->Release();
}

TEST_F(SoundPlayTest, LoopWithoutItsEventFadesQuadraticallyAndIsDropped) {
  static FakeObject busy, quiet;
  // The bit matches the default mask of Loop, so busy counts as still making its sound; quiet
  // never gets the bit and starts to fade at the first update.
  busy.events = 0x100;
  Loop(&busy, fx);
  Loop(&quiet, other);
  // 178 x 100% falls by 6^2, 7^2, ... and drops below 5 at the ninth update.
  for (int update = 1; update <= 8; ++update) {
    UpdateSounds();
    ASSERT_EQ(GetLoopedSoundCount(), 2) << update;
  }
  UpdateSounds();
  ASSERT_EQ(GetLoopedSoundCount(), 1);
  EXPECT_EQ(GetLoopedSound(0)->GetOwner(), &busy);
  EXPECT_EQ(GetLoopedSound(0)->fading, 0);
  // Moves the owner to exactly 7680, the first distance out of range. The event bit is still set,
  // so distance alone ends this loop, and at once instead of by fading.
  busy.x = 30 * 256;
  UpdateSounds();
  EXPECT_EQ(GetLoopedSoundCount(), 0) << "owner walked out of hearing range";
  EXPECT_EQ(busy.GetRefCount(), 1);
  EXPECT_EQ(quiet.GetRefCount(), 1);
}

TEST_F(SoundPlayTest, StopWithOwnerFlagDropsTheSoundWithItsOwner) {
  static FakeObject a, b;
  b.x = 5000;
  Effect(&a, fx, 100, 200, nullptr, SOUND_FLAG_STOP_WITH_OWNER);
  Effect(&b, other, 100, 200, nullptr, 0);
  // Both owners fall silent, but only the sound of a carries the stop flag. Its removal at index 0
  // moves the sound of b down to that index.
  a.audible = 0;
  b.audible = 0;
  UpdateSounds();
  ASSERT_EQ(GetEffectSoundCount(), 1);
  EXPECT_EQ(GetEffectSound(0)->GetOwner(), &b);
  EXPECT_EQ(g_removed, std::vector<int>({0}));
}

// A removal callback may change the effect list (here: start a new sound and
// stop every sound of the sample, the one leaving included). The upkeep still removes each ended sound once, and
// each callback gets the index its sound has at that moment.
std::vector<CSound*> g_removedSounds;
bool g_callbackChanges = false;
CSoundSample* g_replay = nullptr;
CSoundSample* g_stopped = nullptr;

TEST_F(SoundPlayTest, RemovalCallbacksThatChangeTheListSkipAndRepeatNothing) {
  for (int i = 0; i < 5; ++i) Effect(nullptr, fx, 100);
  // Keeps the pointers for comparison only; after the update the sounds they point to are gone and
  // must not be read.
  std::vector<CSound*> old;
  for (int i = 0; i < 5; ++i) old.push_back(GetEffectSound(i));
  g_removedSounds.clear();
  g_callbackChanges = true;
  g_replay = other;
  g_stopped = fx;
  SetSoundRemovedCallback([](int index) {
    // The sound is still in the list while the callback runs, so the index can be turned into a
    // pointer here.
    g_removedSounds.push_back(GetEffectSound(index));
    if (!g_callbackChanges) return;
    // Cleared before the list is changed, so a removal callback raised by the stop below just
    // records its sound and does not start another round.
    g_callbackChanges = false;
    PlaySoundEffect(nullptr, g_replay, nullptr, 100, 0, 0, 0, 0, 0, 200, 0, -1, 0);
    StopSoundsOfSample(g_stopped);
  });
  ++g_SoundCurrentScene;  // every sound played so far ends
  UpdateEffectSounds();
  std::vector<CSound*> removed = g_removedSounds;
  // The order of removal is not part of the check. Sorting both lists makes them equal only if
  // each old sound was reported exactly once.
  std::sort(removed.begin(), removed.end());
  std::sort(old.begin(), old.end());
  EXPECT_EQ(removed, old);
  ASSERT_EQ(GetEffectSoundCount(), 1);
  EXPECT_EQ(GetEffectSound(0)->sample, other);
}

// Owners written into a saved game: their position is their saved data.
const uint32_t kSavedOwnerClass = 0x534E4F57;
std::vector<FakeObject*> g_loadedOwners;

struct SavedOwner : FakeObject {
  // Writes x alone, so Load must read the same four bytes back or the next value in the stream
  // would be misread.
  void Save(CStream* s) override { s->WriteU32(static_cast<uint32_t>(x)); }
  void Load(CStream* s) override { s->ReadI32(&x); }
  uint32_t GetClassID() const override { return kSavedOwnerClass; }
};

// The stream calls this for each owner it rebuilds. The list keeps the pointers because the test
// has to release these objects itself.
CSerializable* CreateSavedOwner() {
  SavedOwner* o = new SavedOwner;
  g_loadedOwners.push_back(o);
  return o;
}

TEST_F(SoundPlayTest, SavedSoundStateRoundTripsWithoutRestoringSounds) {
  RegisterObjectClass(kSavedOwnerClass, CreateSavedOwner);
  static std::vector<SavedOwner> owners(5);
  for (int i = 0; i < 5; ++i) {
    // The owners at 9000 and 12000 lie beyond the loop hearing range, yet their effects are
    // listed: that limit does not stop effect sounds. Separate packs keep the copies from being
    // dropped as repeats.
    owners[i].x = i * 3000;
    Effect(&owners[i], i % 2 ? fx : other, 100, 200, FakePack(i));
  }
  static SavedOwner looper;
  looper.x = 77;
  // Loop passes looper as owner and as event object, so the saved pair must come back as one
  // object, not two.
  ASSERT_EQ(Loop(&looper, fx), 1);
  ASSERT_EQ(GetEffectSoundCount(), 5);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 256));
    ASSERT_EQ(SaveSoundState(&out), 1);
    out.Close();
  }
  // The layout: count, then owner and event object per sound, for each list.
  {
    // The same block is read three times below, so it is freed only at the end of the test, after
    // the last stream is gone.
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    int32_t count = 0;
    ASSERT_TRUE(in.ReadI32(&count));
    EXPECT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
      FakeObject* owner = static_cast<FakeObject*>(in.ReadObjectRef());
      ASSERT_NE(owner, nullptr);
      EXPECT_EQ(owner->x, i * 3000);
      EXPECT_EQ(in.ReadObjectRef(), nullptr) << "effect sounds have no event object";
    }
    ASSERT_TRUE(in.ReadI32(&count));
    EXPECT_EQ(count, 1);
    CSerializable* loopOwner = in.ReadObjectRef();
    EXPECT_EQ(in.ReadObjectRef(), loopOwner) << "the same object by its identity";
    EXPECT_EQ(static_cast<FakeObject*>(loopOwner)->x, 77);
  }
  {
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    EXPECT_EQ(LoadSoundState(&in), 1);
    uint32_t extra = 0;
    EXPECT_FALSE(in.ReadU32(&extra)) << "everything was read";
  }
  // Loading reads the saved owners and discards them. The sounds that were already playing stay as
  // they were, and owners[0] still has two references: its own and that of its sound.
  EXPECT_EQ(GetEffectSoundCount(), 5);
  EXPECT_EQ(GetLoopedSoundCount(), 1);
  EXPECT_EQ(owners[0].GetRefCount(), 2);
  {
    uint32_t cut = size / 2;
    CObjectStream in(new CMemoryStream(&block, &cut, STREAM_READ, -1, 0));
    EXPECT_EQ(LoadSoundState(&in), 0) << "a truncated state is refused";
  }
  // Covers the objects made by all three reads, those of the refused, truncated one included.
  for (FakeObject* o : g_loadedOwners) o->Release();
  g_loadedOwners.clear();
  MemFree(block);
  // The registration is global and would otherwise stay in place for later tests.
  UnregisterObjectClass(kSavedOwnerClass);
}

}  // namespace

namespace {

std::vector<std::string> g_debugLines;

TEST_F(SoundPlayTest, DebugLinesCountBuffersWhileTheSwitchIsOn) {
  // Stores each line as "column,row text", so the check covers the place of a line as well as its
  // words, the two trailing spaces included.
  SetSoundDebugTextCallback([](int column, int row, const char* text) {
    g_debugLines.push_back(std::to_string(column) + "," + std::to_string(row) + " " + text);
  });
  Effect(nullptr, fx, 100);
  UpdateSounds();
  EXPECT_TRUE(g_debugLines.empty()) << "silent while the switch is off";
  g_SoundDebug = 1;
  UpdateSounds();
  // Switch and callback are reset before the check, so later tests do not write to g_debugLines.
  g_SoundDebug = 0;
  SetSoundDebugTextCallback(nullptr);
  EXPECT_EQ(g_debugLines, std::vector<std::string>({"20,20 CacheListSize:0  ", "20,21 PlayedBuffers:1  ",
                                                    "20,22 AllUsedBuffers:1  "}));
}

}  // namespace
