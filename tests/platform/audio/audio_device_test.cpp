// The software mixer: gain and pan laws, resampling, looping, cursors, locks,
// 3D distance attenuation, and the SDL output on the dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/audio/audio_device.h"

using namespace audio;

namespace {

// Mixes into memory and compares samples, so most checks need no sound output. The fixture turns
// on pull mode before it creates the device, and a test then gets frames only when it asks through
// Pull. MakeBuffer supplies constant-valued sources, which leaves gain, pan, position and distance
// as the things that can shape a frame. Pull mode is a process-wide switch: the fixture clears it
// after releasing the device, and the plain tests at the end either set it themselves or count on
// it being off. A test releases its own buffers before the fixture drops the device.
class PullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPullMode(true);
    device = Device::Create(nullptr);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    if (device) device->Release();
    SetPullMode(false);
  }

  // A mono or stereo 16-bit buffer filled with one value per channel.
  Buffer* MakeBuffer(int channels, uint32_t rate, uint32_t frames, int16_t value, uint32_t flags) {
    BufferDesc d;
    d.flags = flags;
    d.format.channels = static_cast<uint16_t>(channels);
    d.format.samplesPerSec = rate;
    d.format.bitsPerSample = 16;
    d.format.blockAlign = static_cast<uint16_t>(2 * channels);
    d.format.avgBytesPerSec = rate * d.format.blockAlign;
    d.bytes = frames * d.format.blockAlign;
    Buffer* b = device->CreateBuffer(d);
    if (!b) return nullptr;
    void *p1, *p2;
    uint32_t n1, n2;
    // A whole-buffer lock from offset 0 comes back in one part, so filling p1 fills everything. n1
    // counts bytes, hence n1 / 2 samples.
    EXPECT_TRUE(b->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer));
    int16_t* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < n1 / 2; ++i) s[i] = value;
    b->Unlock(p1, n1, p2, n2);
    return b;
  }

  // The output is interleaved stereo whatever the source's channel count: frame i has its left
  // sample at out[2 * i] and its right at out[2 * i + 1].
  std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    device->Mix(out.data(), frames);
    return out;
  }

  Device* device = nullptr;
};

// The law is 10^(h / 2000) for h hundredths of a decibel: -2000 gives 0.1 and -602 about 0.50003.
// The bottom of the range must be exactly 0, not the 0.00001 the formula yields at -10000.
TEST(AudioGain, HundredthsOfDecibelLaw) {
  EXPECT_EQ(GainFromHundredthsDb(0), 1.0f);
  EXPECT_EQ(GainFromHundredthsDb(-10000), 0.0f);
  EXPECT_NEAR(GainFromHundredthsDb(-2000), 0.1f, 1e-6);
  EXPECT_NEAR(GainFromHundredthsDb(-602), 0.5f, 1e-3);
}

// Pan only attenuates the opposite side: +2000 takes 20 dB off the left, so 10000 becomes 1000,
// and leaves the right alone. The source plays at the mix rate, so no resampling touches the
// values compared in frame 5.
TEST_F(PullDevice, VolumeAndPanShapeEachChannel) {
  struct Case {
    const char* name;
    int32_t volume, pan;
    int16_t left, right;
  } cases[] = {
      {"full", 0, 0, 10000, 10000},
      {"minus 20 dB", -2000, 0, 1000, 1000},
      {"silent", -10000, 0, 0, 0},
      {"hard left", 0, -10000, 10000, 0},
      {"pan right 20 dB", 0, 2000, 1000, 10000},
  };
  for (const Case& c : cases) {
    Buffer* b = MakeBuffer(1, kMixRate, 4096, 10000, kBufferCtrlVolume | kBufferCtrlPan);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->SetVolume(c.volume));
    ASSERT_TRUE(b->SetPan(c.pan));
    b->Play(kPlayLooping);
    std::vector<int16_t> out = Pull(16);
    EXPECT_EQ(out[10], c.left) << c.name;
    EXPECT_EQ(out[11], c.right) << c.name;
    b->Release();
  }
}

TEST_F(PullDevice, ControlsOutsideTheirRangeAreRefused) {
  Buffer* b = MakeBuffer(1, 22050, 100, 0, kBufferCtrlVolume | kBufferCtrlPan);
  EXPECT_FALSE(b->SetVolume(1));
  EXPECT_FALSE(b->SetVolume(-10001));
  EXPECT_FALSE(b->SetPan(10001));
  EXPECT_FALSE(b->SetFrequency(999));
  EXPECT_FALSE(b->SetFrequency(99001));
  EXPECT_TRUE(b->SetFrequency(99000));
  // 100 mono frames of 2 bytes make 200 bytes, so 200 is the first position past the end.
  EXPECT_FALSE(b->SetCurrentPosition(200));
  EXPECT_FALSE(b->SetPosition(1, 2, 3)) << "no 3D control on a pan buffer";
  b->Release();
  BufferDesc stereo3d;
  stereo3d.flags = kBufferCtrl3D;
  stereo3d.format = WaveFormat{1, 2, 22050, 88200, 4, 16};
  stereo3d.bytes = 400;
  EXPECT_EQ(device->CreateBuffer(stereo3d), nullptr) << "3D needs a mono buffer";
  BufferDesc badAlign = stereo3d;
  // Without the 3D flag the stereo format is acceptable, which leaves the alignment as the one
  // reason to refuse: two 16-bit channels need 4 bytes a frame, not 3.
  badAlign.flags = 0;
  badAlign.format.blockAlign = 3;
  EXPECT_EQ(device->CreateBuffer(badAlign), nullptr);

  // A damaged sound's data: ten stereo frames and three bytes of an eleventh.
  BufferDesc partial;
  partial.format = WaveFormat{1, 2, kMixRate, kMixRate * 4, 4, 16};
  partial.bytes = 43;
  Buffer* p = device->CreateBuffer(partial);
  ASSERT_NE(p, nullptr);
  // Bytes 0 to 39 hold the ten whole frames. 40 to 42 exist in the buffer but belong to the broken
  // frame, so playback may not start there.
  for (uint32_t at : {40u, 41u, 42u}) EXPECT_FALSE(p->SetCurrentPosition(at)) << at;
  // 39 lies inside the tenth frame and is rounded down to that frame's start, byte 36.
  EXPECT_TRUE(p->SetCurrentPosition(39));
  uint32_t play = 0;
  p->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 36u);
  p->Play(0);
  Pull(4);  // reads the last whole frame only
  // Preset to a non-zero value, so the 0 expected below has to come from the call.
  uint32_t status = 1;
  p->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  p->Release();
}

TEST_F(PullDevice, OneShotStopsAtItsEndAndLoopWraps) {
  Buffer* once = MakeBuffer(1, kMixRate, 100, 1000, kBufferCtrlVolume);
  Buffer* loop = MakeBuffer(1, kMixRate, 100, 2000, kBufferCtrlVolume);
  once->Play(0);
  loop->Play(kPlayLooping);
  // Each output frame uses one source frame. Frames 0 to 99 sum to 1000 + 2000; from frame 100 on
  // the loop plays alone.
  std::vector<int16_t> out = Pull(250);
  EXPECT_EQ(out[2 * 99], 3000);
  EXPECT_EQ(out[2 * 100], 2000) << "the one-shot ended after 100 frames";
  EXPECT_EQ(out[2 * 249], 2000);
  uint32_t status = 0;
  once->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  loop->GetStatus(&status);
  EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
  uint32_t play = 0, write = 0;
  // Cursors are byte offsets: 250 mod 100 leaves frame 50, at 2 bytes a frame. While the buffer
  // plays, the write cursor has to differ from the play cursor.
  loop->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 50u * 2) << "250 frames into a 100-frame loop";
  EXPECT_NE(write, play);
  once->Release();
  loop->Release();
}

TEST_F(PullDevice, LinearResamplingAtHalfRate) {
  BufferDesc d;
  d.flags = kBufferCtrlVolume;
  d.format = WaveFormat{1, 1, 22050, 44100, 2, 16};
  d.bytes = 8;
  Buffer* b = device->CreateBuffer(d);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(b->Lock(0, 8, &p1, &n1, &p2, &n2, 0));
  const int16_t ramp[4] = {0, 1000, 2000, 3000};
  std::memcpy(p1, ramp, 8);
  b->Unlock(p1, n1, p2, n2);
  b->Play(0);
  // Each output frame advances the source by half a frame, so odd outputs fall between two
  // samples: output 3 is at 1.5 and gives (1000 + 2000) / 2 = 1500. Output 7, at 3.5, has no right
  // neighbour and holds the last sample instead of sliding towards 0.
  std::vector<int16_t> out = Pull(8);
  const int16_t want[8] = {0, 500, 1000, 1500, 2000, 2500, 3000, 3000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], want[i]) << "frame " << i;
  b->Release();
}

TEST_F(PullDevice, LocksSplitAtTheEndOfTheBuffer) {
  Buffer* b = MakeBuffer(2, 44100, 100, 0, kBufferCtrlVolume);
  void *p1, *p2;
  uint32_t n1, n2;
  // The buffer is 400 bytes long. From 360 only 40 bytes remain, so the other 60 of the 100 come
  // from the start as the second part.
  ASSERT_TRUE(b->Lock(360, 100, &p1, &n1, &p2, &n2, 0));
  EXPECT_EQ(n1, 40u);
  EXPECT_EQ(n2, 60u);
  ASSERT_TRUE(b->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer));
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(n2, 0u);
  // Refused in turn: an offset at the very end, a size larger than the buffer, and a size of 0
  // without the whole-buffer flag.
  EXPECT_FALSE(b->Lock(400, 4, &p1, &n1, &p2, &n2, 0));
  EXPECT_FALSE(b->Lock(0, 401, &p1, &n1, &p2, &n2, 0));
  EXPECT_FALSE(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0));
  b->Release();
}

TEST_F(PullDevice, DistanceAttenuationAndMuteBeyondMaximum) {
  BufferDesc primary;
  primary.flags = kBufferPrimary | kBufferCtrl3D;
  Buffer* p = device->CreateBuffer(primary);
  // The 3D primary buffer brings the listener into being, and releasing it at the end of the test
  // takes the listener away again.
  ASSERT_TRUE(device->HasListener());
  struct Case {
    const char* name;
    Vector3 at;
    int mode;
    int16_t left, right;
  } cases[] = {
      {"inside minimum distance", {0, 0, 1}, kMode3DHeadRelative, 8000, 8000},
      {"twice the minimum", {0, 0, 4}, kMode3DHeadRelative, 4000, 4000},
      {"beyond maximum is muted", {0, 0, 11}, kMode3DHeadRelative, 0, 0},
      {"far right", {2, 0, 0}, kMode3DHeadRelative, 4000, 8000},
      {"listener-relative in normal mode", {5, 0, 4}, kMode3DNormal, 4000, 4000},
  };
  // Head-relative cases ignore this position. In normal mode it counts: a source at (5, 0, 4) is 4
  // units away, so the last case must match "twice the minimum".
  device->SetListenerPosition(5, 0, 0);
  for (const Case& c : cases) {
    Buffer* b = MakeBuffer(1, kMixRate, 1000, 8000, kBufferCtrl3D | kBufferCtrlVolume | kBufferMute3DAtMaxDistance);
    ASSERT_NE(b, nullptr);
    // Past the minimum the level falls as minimum / distance: at 4 units 8000 * 2 / 4 = 4000,
    // while at 1 unit it stays 8000. At 11 units, beyond the maximum of 10, the mute flag silences
    // it.
    b->SetMinDistance(2);
    b->SetMaxDistance(10);
    b->SetMode(c.mode);
    b->SetPosition(c.at.x, c.at.y, c.at.z);
    b->Play(kPlayLooping);
    std::vector<int16_t> out = Pull(4);
    EXPECT_EQ(out[0], c.left) << c.name;
    EXPECT_EQ(out[1], c.right) << c.name;
    b->Release();
  }
  p->Release();
  EXPECT_FALSE(device->HasListener());
}

TEST(AudioDevices, EnumerationListsTheDefaultAndTestDevices) {
  SetPullMode(true);
  // The extra device goes to the end of the list, so back() finds it however many devices the
  // system itself reports.
  SetExtraDevicesForTest({"VIRTUAL CABLE 1 OUT"});
  std::vector<DeviceInfo> list;
  ASSERT_TRUE(EnumerateDevices(&list));
  ASSERT_GE(list.size(), 3u);
  EXPECT_FALSE(list[0].hasGuid);
  EXPECT_TRUE(list[1].hasGuid);
  EXPECT_EQ(list.back().description, "VIRTUAL CABLE 1 OUT");
  Device* d = Device::Create(&list.back().guid);
  ASSERT_NE(d, nullptr);
  Caps caps;
  ASSERT_TRUE(d->GetCaps(&caps));
  EXPECT_TRUE(caps.flags & kCapsPrimaryStereo);
  EXPECT_TRUE(caps.flags & kCapsPrimary16Bit);
  EXPECT_FALSE(caps.flags & kCapsEmulatedDriver);
  EXPECT_GE(caps.maxHwMixingAllBuffers, 24u);
  d->Release();
  // Both settings outlive this test, so they are put back for the tests that follow.
  SetExtraDevicesForTest({});
  SetPullMode(false);
}

TEST(AudioDevices, SdlDummyOutputPullsTheMixer) {
  Device* d = Device::Create(nullptr);
  ASSERT_NE(d, nullptr) << "the dummy driver opens";
  BufferDesc desc;
  desc.flags = kBufferCtrlVolume;
  desc.format = WaveFormat{1, 1, 44100, 88200, 2, 16};
  desc.bytes = 88200;
  Buffer* b = d->CreateBuffer(desc);
  ASSERT_NE(b, nullptr);
  b->Play(kPlayLooping);
  uint32_t play = 0;
  // Nothing here calls Mix, so a moving cursor shows that the output does. The loop allows up to
  // 200 * 10 ms = 2 s for the first block and ends as soon as the cursor leaves 0.
  for (int i = 0; i < 200 && play == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b->GetCurrentPosition(&play, nullptr);
  }
  EXPECT_GT(play, 0u);
  b->Release();
  d->Release();
}

// A device made without its output takes the same buffers (3D ones and the
// listener included) and starts no system output: nothing pulls its mixer.
TEST(AudioDevices, ADeviceWithoutOutputTakesBuffersAndOpensNothing) {
  // SDL's audio state belongs to the whole process, so this also requires that devices from
  // earlier tests have shut it down.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  Device* d = Device::Create(nullptr, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  BufferDesc primary;
  primary.flags = kBufferPrimary | kBufferCtrl3D;
  Buffer* p = d->CreateBuffer(primary);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(d->HasListener());
  BufferDesc desc;
  desc.flags = kBufferCtrl3D | kBufferCtrlVolume;
  desc.format = WaveFormat{1, 1, 22050, 44100, 2, 16};
  desc.bytes = 44100;
  Buffer* b = d->CreateBuffer(desc);
  ASSERT_NE(b, nullptr);
  b->Play(kPlayLooping);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Starts at 1, so the expected 0 must have been written by the call.
  uint32_t play = 1;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  b->Release();
  p->Release();
  d->Release();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
