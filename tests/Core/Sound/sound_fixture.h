// Shared fixture of the sound engine tests: a data folder in the file index,
// fake game objects, and writers for WAVE, Ogg Vorbis and ".wpk" files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_settings.h"
#include "platform/audio/audio_device.h"
#include "engine/Misc/file_manager.h"
#include "platform/audio/ogg_vorbis.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/test_support.h"

namespace soundtest {

inline std::string DataFolder() { return ztest::TempDir() + "/data"; }

// Starts the file index over the data folder.
inline void InitDataIndex() { zfix::InitIndex(zfix::RootForm(DataFolder()) + "/>"); }

// Low byte first whatever the machine's own byte order: 36 becomes 24 00 00 00 in hex.
inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies exactly four characters and no terminator, so a shorter tag needs padding, as in "fmt ".
inline void PutTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// A PCM WAVE image holding the given data bytes.
inline std::vector<uint8_t> WaveImage(const std::vector<uint8_t>& data, int channels = 1, int rate = 22050,
                                      int bits = 16) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  // The RIFF size leaves out its own 8 bytes: a 44-byte header less 8 is 36, so 8 data bytes give
  // 44.
  PutLe32(b, static_cast<uint32_t>(36 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  PutLe32(b, 16);
  PutLe16(b, 1);
  PutLe16(b, static_cast<uint16_t>(channels));
  PutLe32(b, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: the defaults give 22050 * 1 * 16 / 8 = 44100 and 2.
  PutLe32(b, static_cast<uint32_t>(rate * channels * bits / 8));
  PutLe16(b, static_cast<uint16_t>(channels * bits / 8));
  PutLe16(b, static_cast<uint16_t>(bits));
  PutTag(b, "data");
  PutLe32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// n 16-bit frames of one constant value.
inline std::vector<uint8_t> ConstantPcm(size_t frames, int16_t value, int channels = 1) {
  std::vector<uint8_t> d;
  for (size_t i = 0; i < frames * channels; ++i) PutLe16(d, static_cast<uint16_t>(value));
  return d;
}

// Writes a file below the data folder and adds it to the index.
inline void WriteData(const char* path, const std::vector<uint8_t>& bytes) {
  // The disk gets forward slashes, while the index below is given the path as the caller wrote it,
  // with the game's backslashes.
  std::string rel = "data/";
  for (const char* c = path; *c; ++c) rel += (*c == '\\') ? '/' : *c;
  ztest::WriteFile(rel, bytes);
  // A file written before the index is running just lands on the disk.
  if (CFileManager::IsActive()) CFileManager::AddPath(DataFolder().c_str(), path);
}

inline void WriteWave(const char* wavesName, size_t frames, int16_t value = 1000, int channels = 1,
                      int rate = 22050) {
  WriteData((std::string("Waves\\") + wavesName).c_str(), WaveImage(ConstantPcm(frames, value, channels), channels, rate));
}

// A tone of the given length as Ogg Vorbis; the PCM it was made from in pcmOut.
inline std::vector<uint8_t> ToneOgg(int channels, int rate, size_t frames, std::vector<int16_t>* pcmOut = nullptr) {
  // Each channel has its own pitch, 300 Hz and 340 Hz, so swapped channels would show, and the
  // slow 0.7 Hz wave makes otherwise equal cycles differ, so a repeated or skipped piece does too.
  // The peak of 6000 + 3000 stays within 16 bits.
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[i * channels + c] = static_cast<int16_t>(6000 * std::cos(2 * M_PI * (300.0 + 40.0 * c) * i / rate) +
                                                   3000 * std::sin(2 * M_PI * 0.7 * i / rate));
  // This is the input of the encoder. Vorbis is lossy, so decoded samples will not equal it.
  if (pcmOut) *pcmOut = pcm;
  return audio::EncodeOggVorbis(pcm.data(), frames, channels, rate, 0.2f);
}

struct PackEntry {
  int32_t volume = 100, minDistance = 0, maxDistance = 0;
  uint8_t priority = 100, secondary = 0;
  uint32_t flags = 0, options = 0, extra = 0;
  std::string sample;
};

inline std::vector<uint8_t> PackImage(uint32_t version, const std::vector<PackEntry>& group0,
                                      const std::vector<PackEntry>& group1) {
  // The entries are built first because the header needs their total size. The groups follow each
  // other without a separator; the two counts in the header tell them apart.
  std::vector<uint8_t> block;
  for (const auto* group : {&group0, &group1})
    for (const PackEntry& e : *group) {
      PutLe32(block, static_cast<uint32_t>(e.volume));
      PutLe32(block, static_cast<uint32_t>(e.minDistance));
      PutLe32(block, static_cast<uint32_t>(e.maxDistance));
      block.push_back(e.priority);
      block.push_back(e.secondary);
      PutLe32(block, e.flags);
      // Version 1 entries carry 8 more bytes. With the one-letter sample name "a" an entry takes
      // 28 bytes in version 1 and 20 otherwise, the name's closing zero included.
      if (version == 1) {
        PutLe32(block, e.options);
        PutLe32(block, e.extra);
      }
      block.insert(block.end(), e.sample.begin(), e.sample.end());
      block.push_back(0);
    }
  std::vector<uint8_t> b = {'W', 'P', 'K', 0};
  PutLe32(b, version);
  PutLe32(b, static_cast<uint32_t>(group0.size()));
  PutLe32(b, static_cast<uint32_t>(group1.size()));
  PutLe32(b, static_cast<uint32_t>(block.size()));
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

inline void WritePack(const char* name, const std::vector<uint8_t>& image) {
  WriteData((std::string("sounds\\") + name + ".wpk").c_str(), image);
}

// A game object as the engine sees it.
struct FakeObject : CRefObject {
  int x = 0, y = 0, z = 0;
  int audible = 1;
  int dynamic = 0;
  uint32_t events = 0;
};

// An unchecked cast: it holds as long as the objects handed to the engine are FakeObjects. A test
// with another object type must install its own services.
inline FakeObject* AsObject(CRefObject* p) { return static_cast<FakeObject*>(p); }
// Being inline, this is one variable for all files that include the header; the elapsedTicks
// service reads it at each call.
inline int g_tick = 0;
inline int g_background = 0;

inline void InstallServices() {
  SoundObjectServices objects;
  objects.isAudible = [](CRefObject* o) { return AsObject(o)->audible; };
  objects.isDynamic = [](CRefObject* o) { return AsObject(o)->dynamic; };
  objects.soundX = [](CRefObject* o) { return AsObject(o)->x; };
  objects.soundY = [](CRefObject* o) { return AsObject(o)->y; };
  objects.soundZ = [](CRefObject* o) { return AsObject(o)->z; };
  // Returns the events without clearing them, so they stay set until the test changes them.
  objects.takeSoundEvents = [](CRefObject* o) { return AsObject(o)->events; };
  objects.isBackgroundScene = []() { return g_background; };
  objects.elapsedTicks = []() { return g_tick; };
  SetSoundObjectServices(objects);
}

// Runs the engine on a pulled (device-less) mixer.
class SoundEngineTest : public ::testing::Test {
 protected:
  // Does not start the engine, which leaves a test free to write files or set options that
  // start-up reads. Pull mode is on before a device is opened, and the index runs before files are
  // added.
  void SetUp() override {
    audio::SetPullMode(true);
    InitDataIndex();
    InstallServices();
    g_tick = 0;
    g_background = 0;
  }
  void TearDown() override {
    // The engine goes first, while its packs and the file index still exist. Tests that did not
    // start it, or shut it down themselves, also pass through here.
    ShutdownSoundIfRunning();
    ReleaseWavePacks();
    CFileManager::Shutdown();
    audio::SetPullMode(false);
  }
  void Start(int want3D = 0, int rate = 22050) {
    // 3D needs an earlier probe to have found it possible; asking StartSoundEngine for it is not
    // enough.
    if (want3D) ProbeSoundDevice(nullptr, audio::kLevelPriority, rate);
    // A failed ASSERT leaves just this helper, so the calling test runs on without an engine.
    ASSERT_EQ(StartSoundEngine(nullptr, audio::kLevelPriority, rate, want3D), 1);
    EnableHardwareBuffers();
  }
};

}  // namespace soundtest
