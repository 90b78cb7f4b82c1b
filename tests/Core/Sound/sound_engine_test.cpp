// Engine start-up, the volume tables, device choice, buffers from samples
// and the released-buffer cache.
#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SoundEngineStartTest : public SoundEngineTest {};

TEST(SoundVolumeTable, AttenuationsAndReverseLookup) {
  BuildVolumeTable();
  struct Case {
    int index;
    int32_t value;
  } cases[] = {{0, -8000}, {1, -4939}, {49, -2011}, {50, -2000}, {100, -1500}, {250, 0}, {255, 0}};
  for (const Case& c : cases) EXPECT_EQ(g_VolumeTable[c.index], c.value) << c.index;
  // Indexes 250 to 255 include several entries of 0, and the reverse table is filled upwards, so
  // the highest index stays.
  EXPECT_EQ(g_VolumeReverse[0], 255) << "the last of the 0 dB entries wins";
  EXPECT_EQ(g_VolumeReverse[2011], 49);
  EXPECT_EQ(g_VolumeReverse[8000], 0);
  EXPECT_EQ(g_VolumeReverse[1500], 100);
  // The reverse lookup therefore means something just for values that occur in g_VolumeTable; 1505
  // lies between entries and is indistinguishable from index 0.
  EXPECT_EQ(g_VolumeReverse[1505], 0) << "positions no entry wrote read 0";
}

TEST_F(SoundEngineStartTest, RefusesOtherRatesAndStartsOnce) {
  EXPECT_EQ(ProbeSoundDevice(nullptr, 2, 48000), 0);
  EXPECT_EQ(StartSoundEngine(nullptr, 2, 48000, 1), 0);
  EXPECT_EQ(IsSoundRunning(), 0);
  // With no engine running a play request still reports 1, so game code need not treat a silent
  // game as an error.
  EXPECT_EQ(PlaySoundEffect(nullptr, nullptr, nullptr, 0xFF, 0, 0, 0, 0, 0, 0, 0, -1, 0), 1);
  Start();
  // Returns 1 although 44100 differs from the running rate; a caller cannot tell from the result
  // that its rate was not taken.
  EXPECT_EQ(StartSoundEngine(nullptr, 2, 44100, 1), 1);
  EXPECT_EQ(g_SoundMixingRate, 22050) << "a second start changes nothing";
  EXPECT_GE(GetSoundDeviceCount(), 1);
  EXPECT_NE(std::string(GetSoundDeviceName(0)), "");
}

TEST_F(SoundEngineStartTest, CablePreferenceFindsTheCableDeviceInAnyCase) {
  // The name is in capitals to test the case-blind search. The cable device offers no 3D and the
  // first device does, so g_Sound3DPossible shows which one was probed.
  audio::SetExtraDevicesForTest({"Line VIRTUAL CABLE 1 OUT"});
  g_SoundCablePreference = 1;
  EXPECT_EQ(ProbeSoundDevice(nullptr, 2, 22050), 1);
  EXPECT_EQ(g_Sound3DPossible, 0);
  g_SoundCablePreference = 0;
  EXPECT_EQ(ProbeSoundDevice(nullptr, 2, 22050), 1) << "the first device can do 3D";
  EXPECT_EQ(g_Sound3DPossible, 1);
  // The extra devices are kept outside the fixture and would show up in later tests.
  audio::SetExtraDevicesForTest({});
}

TEST_F(SoundEngineStartTest, ThreeDimensionalSoundNeedsTheProbeAndMonoSamples) {
  WriteWave("mono.wav", 100, 1000, 1);
  WriteWave("stereo.wav", 100, 1000, 2);
  // Both rounds ask for 3D; the difference is whether a probe has found it possible.
  for (int probe : {0, 1}) {
    if (probe) ProbeSoundDevice(nullptr, 2, 22050);
    else g_Sound3DPossible = 0;
    ASSERT_EQ(StartSoundEngine(nullptr, 2, 22050, 1), 1);
    EXPECT_EQ((g_SoundFlags & SOUND_3D) != 0, probe == 1);
    EXPECT_EQ(IsListenerInUse(), probe);
    CSoundSample* mono = GetSoundSample("mono.wav", 0, 0);
    CSoundSample* stereo = GetSoundSample("stereo.wav", 0, 0);
    ASSERT_EQ(CreateEffectSound(nullptr, mono, 0, 0, 0), 1);
    ASSERT_EQ(CreateEffectSound(nullptr, stereo, 0, 0, 0), 1);
    // Effect sounds are numbered in the order they were created: 0 is mono, 1 is stereo.
    EXPECT_EQ(GetEffectSound(0)->buffer3D != nullptr, probe == 1);
    EXPECT_EQ(GetEffectSound(1)->buffer3D, nullptr) << "stereo never gets a 3D buffer";
    EXPECT_TRUE(GetEffectSound(1)->buffer->Flags() & audio::kBufferCtrlPan);
    mono->Release();
    stereo->Release();
    // Needed inside the loop, because starting a running engine changes nothing and the second
    // round would keep the flags of the first.
    ShutdownSoundEngine();
  }
}

TEST_F(SoundEngineStartTest, AmbientLoopsComeFromTheirSamples) {
  // Written before Start, since the ambient loops are made during start-up.
  WriteWave("special\\rain.wav", 500);
  Start(1);
  ASSERT_NE(g_RainLoop, nullptr);
  EXPECT_EQ(g_WindLoop, nullptr) << "no wind sample, no default sample";
  EXPECT_EQ(g_RainLoop->GetSample(), nullptr) << "the buffer keeps its own copy";
  audio::Vector3 at;
  ASSERT_TRUE(g_RainLoop->buffer->GetPosition(&at));
  EXPECT_EQ(at.y, 2.0f);
  EXPECT_EQ(at.z, -3.0f);
  EXPECT_EQ(GetSampleCacheCount(), 0) << "start-up released its sample references";
}

TEST_F(SoundEngineStartTest, BufferFromSampleCopiesDataAndVolumeIndexClamps) {
  // Four 16-bit samples, 1 to 4, in 8 bytes. Two copies make the 16-byte buffer, so byte 8 is the
  // 1 again and byte 14 is the last 4.
  WriteData("Waves\\ramp.wav", WaveImage({1, 0, 2, 0, 3, 0, 4, 0}));
  Start();
  CSoundSample* s = GetSoundSample("ramp.wav", 0, 0);
  CSound* half = CSound::Create();
  ASSERT_EQ(half->SetHalfBufferFromSample(s), 1);
  EXPECT_EQ(half->bufferSize, 16u);
  EXPECT_EQ(half->loopEnd, 16u);
  EXPECT_EQ(s->useCount, 1);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(half->buffer->Lock(0, 0, &p1, &n1, &p2, &n2, audio::kLockEntireBuffer));
  const uint8_t* b = static_cast<const uint8_t*>(p1);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[8], 1) << "the second half holds the second copy";
  EXPECT_EQ(b[14], 4);
  // Indexes are clamped to 0..255: 300 becomes 255 with volume 0, and -5 becomes 0 with volume
  // -8000.
  half->SetVolumeIndex(300);
  EXPECT_EQ(half->volume, 0);
  EXPECT_EQ(half->GetVolumeIndex(), 255);
  half->SetVolumeIndex(-5);
  EXPECT_EQ(half->volume, -8000);
  // Below the lower limit, so it is raised to 1000.
  half->SetFrequency(500);
  EXPECT_EQ(half->GetFrequency(), 1000);
  half->Release();
  // useCount counts the sounds built on the sample and not references: it is back to 0 while the
  // test still holds s.
  EXPECT_EQ(s->useCount, 0);
  s->Release();
}

TEST_F(SoundEngineStartTest, ReleasedBuffersAreCachedUpToSixtyFourAndTrimmedByAge) {
  WriteWave("x.wav", 100);
  Start();
  CSoundSample* s = GetSoundSample("x.wav", 0, 0);
  std::vector<CSound*> sounds;
  // All 66 sounds are alive at once, so none can take over a buffer another has released.
  for (int i = 0; i < 66; ++i) {
    sounds.push_back(CSound::Create());
    ASSERT_EQ(sounds.back()->SetBufferFromSample(s), 1);
  }
  int before = GetBufferCacheCount();
  for (CSound* snd : sounds) snd->Release();
  EXPECT_EQ(GetBufferCacheCount(), before + 64) << "beyond 64 records the buffer is released";
  CSound* reuse = CSound::Create();
  ASSERT_EQ(reuse->SetBufferFromSample(s), 1);
  EXPECT_EQ(GetBufferCacheCount(), before + 63) << "a sound of the same format takes a cached buffer";
  reuse->Release();
  // Emptied so that the age checks below can compare plain counts.
  FlushBufferCache();
  for (int tick : {0, 10}) {
    g_SoundCurrentTick = tick;
    CSound* t = CSound::Create();
    t->SetBufferFromSample(s);
    t->Release();
  }
  g_SoundCurrentTick = 522;
  TrimBufferCache();
  EXPECT_EQ(GetBufferCacheCount(), 1) << "512 ticks old survives, 522 does not";
  // The buffer released at tick 10 is now 513 ticks old, one past the limit.
  g_SoundCurrentTick = 523;
  TrimBufferCache();
  EXPECT_EQ(GetBufferCacheCount(), 0);
  s->Release();
}

}  // namespace

namespace {

struct Placed : CRefObject {
  int x = 0, y = 0;
};

TEST_F(SoundEngineStartTest, ThreeDimensionalPlacementIsRelativeToTheListenerAndMirrors) {
  SoundObjectServices objects;
  objects.isAudible = [](CRefObject*) { return 1; };
  objects.soundX = [](CRefObject* o) { return static_cast<Placed*>(o)->x; };
  objects.soundY = [](CRefObject* o) { return static_cast<Placed*>(o)->y; };
  // Replaces the fixture's services, whose callbacks cast to FakeObject and would misread a
  // Placed. The next SetUp installs the usual ones again.
  SetSoundObjectServices(objects);
  WriteWave("m.wav", 100);
  Start(1);
  g_ListenerX = 1000;
  g_ListenerY = 1000;
  // Static because the engine keeps sounds tied to these objects until TearDown, after the test
  // body has returned.
  static Placed right, ahead;
  right.x = 1512;
  right.y = 1000;
  ahead.x = 1000;
  ahead.y = 488;  // smaller y lies ahead of a listener facing direction 0
  CSoundSample* s = GetSoundSample("m.wav", 0, 0);
  ASSERT_EQ(CreateEffectSound(&right, s, 0, 0, 0), 1);
  ASSERT_EQ(CreateEffectSound(&ahead, s, 0, 0, 0), 1);
  // 256 map units make one unit of sound space: 1512 - 1000 = 512 gives x = 2. Distance ahead is
  // doubled, so 488 - 1000 = -512 gives z = -4. Mirroring flips the sign of x and leaves z alone.
  struct Case {
    const char* name;
    int mirror, index;
    audio::Vector3 want;
  } cases[] = {
      {"to the side", 0, 0, {2.0f, 0.0f, 0.0f}},
      {"mirrored", 1, 0, {-2.0f, 0.0f, 0.0f}},
      {"ahead counts double", 0, 1, {0.0f, 0.0f, -4.0f}},
      {"ahead is not mirrored", 1, 1, {0.0f, 0.0f, -4.0f}},
  };
  for (const Case& c : cases) {
    g_SoundMirror = c.mirror;
    // Placement reads g_SoundMirror at the time of the call, so the same two sounds can be placed
    // again for each case.
    SetSound3DPosition(GetEffectSound(c.index));
    audio::Vector3 at;
    ASSERT_TRUE(GetEffectSound(c.index)->buffer->GetPosition(&at));
    EXPECT_NEAR(at.x, c.want.x, 1e-4) << c.name;
    EXPECT_NEAR(at.y, c.want.y, 1e-4) << c.name;
    EXPECT_NEAR(at.z, c.want.z, 1e-4) << c.name;
  }
  g_SoundMirror = 0;
  s->Release();
}

}  // namespace
