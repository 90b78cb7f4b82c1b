// Recording the game's mix into a WAVE file: buffer sizes, the recording of a
// tone played through the mixer, restarting, and the file names accepted.
#include <cmath>

#include "Core/Sound/sound_capture.h"
#include "Core/Sound/sound_internal.h"
#include "platform/audio/wave_writer.h"
#include "platform/system/file_system.h"
#include "tests/Core/Sound/sound_fixture.h"

namespace sound_capture_test {

using soundtest::SoundEngineTest;

struct WaveFile {
  uint16_t channels = 0, bits = 0, align = 0;
  uint32_t rate = 0, riffSize = 0, dataSize = 0;
  std::vector<int16_t> samples;
};

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would not fit an int. There is no bounds check: the caller must have at + 3 inside the
// vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Accepts just the plain 44-byte header, with the data chunk at byte 36 directly after a 16-byte
// format chunk. The size test comes first, so the comparisons and field reads stay inside the
// buffer.
bool ReadWave(const std::string& path, WaveFile* w) {
  std::vector<uint8_t> b = ztest::ReadFile(path);
  if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVEfmt ", 8) ||
      memcmp(b.data() + 36, "data", 4))
    return false;
  w->riffSize = Le32(b, 4);
  w->channels = Le16(b, 22);
  w->rate = Le32(b, 24);
  w->align = Le16(b, 32);
  w->bits = Le16(b, 34);
  w->dataSize = Le32(b, 40);
  // The RIFF size must match the file exactly, so leftover bytes or a header that was not
  // completed fail here. The sum is done in size_t because a huge dataSize would wrap in 32 bits
  // and pass.
  if (w->riffSize != b.size() - 8 || 44 + static_cast<size_t>(w->dataSize) > b.size()) return false;
  // Reads 16-bit samples whatever the bits field says and drops an odd last byte: 5 data bytes
  // give two samples.
  for (size_t i = 44; i + 1 < 44 + w->dataSize; i += 2) w->samples.push_back(static_cast<int16_t>(Le16(b, i)));
  return true;
}

// Interleaved channels are averaged together. Zero samples give 0.0 and not a division by zero.
double Rms(const int16_t* s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

class SoundCaptureTest : public SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    g_SoundCaptureEnabled = 1;
    g_SoundCaptureRate = 22050;
    g_SoundCaptureBits = 16;
    g_SoundCaptureChannels = 2;
  }
  void TearDown() override {
    // Capture is shut down before the base class takes the engine away, also when a failed
    // assertion left a recording running.
    ShutdownSoundCapture();
    g_SoundCaptureEnabled = 0;
    SoundEngineTest::TearDown();
  }
  std::string OutputPath(const char* name) {
    std::string dir = CFileManager::GetOutputDir().c_str();
    // An empty folder gets no slash, which would turn the name into a path from the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
  }
};

TEST_F(SoundCaptureTest, NotifyStepAndBufferSizeFollowTheFormat) {
  ASSERT_EQ(InitSoundCapture(), 1);
  // The expected steps are an eighth of a second of data, at least 1024 bytes, rounded down to
  // whole frames. 22050 Hz with 4-byte frames is 88200 bytes a second, an eighth is 11025, and
  // that rounds to 11024; 8000 Hz mono at 8 bits gives 1000 and is raised to 1024.
  struct Case {
    int rate, bits, channels;
    uint32_t step;
  } cases[] = {{22050, 16, 2, 11024}, {8000, 8, 1, 1024}, {44100, 16, 1, 11024}, {11025, 8, 2, 2756}};
  for (const Case& c : cases) {
    g_SoundCaptureRate = c.rate;
    g_SoundCaptureBits = c.bits;
    g_SoundCaptureChannels = c.channels;
    ASSERT_EQ(CreateCaptureBuffer(), 1) << c.rate;
    EXPECT_EQ(GetCaptureNotifyStep(), c.step) << c.rate;
    EXPECT_EQ(GetCaptureBufferSize(), 16 * c.step) << c.rate;
  }
  g_SoundCaptureBits = 12;
  EXPECT_EQ(CreateCaptureBuffer(), 0);
  // A refused format must not leave the size of the previous buffer behind.
  EXPECT_EQ(GetCaptureBufferSize(), 0u);
}

TEST_F(SoundCaptureTest, NothingWithoutTheSwitchOrADevice) {
  g_SoundCaptureEnabled = 0;
  EXPECT_EQ(InitSoundCapture(), 0);
  EXPECT_EQ(StartSoundCapture("off.wav"), 0);
  EXPECT_EQ(StopSoundCapture(), 0);
}

TEST_F(SoundCaptureTest, RecordsTheMixOfAToneIntoAValidWave) {
  Start();
  ASSERT_EQ(InitSoundCapture(), 1);
  // A looping 441 Hz stereo tone straight on the device at full volume.
  const int frames = 44100;
  std::vector<uint8_t> pcm;
  for (int i = 0; i < frames; ++i) {
    // At 44100 Hz a 441 Hz wave takes exactly 100 frames, so the buffer holds 441 whole cycles and
    // loops without a click.
    int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441.0 * i / 44100));
    soundtest::PutLe16(pcm, static_cast<uint16_t>(v));
    soundtest::PutLe16(pcm, static_cast<uint16_t>(v));
  }
  audio::BufferDesc desc;
  desc.bytes = static_cast<uint32_t>(pcm.size());
  desc.format.channels = 2;
  desc.format.samplesPerSec = 44100;
  desc.format.bitsPerSample = 16;
  desc.format.blockAlign = 4;
  desc.format.avgBytesPerSec = 44100 * 4;
  audio::Buffer* tone = g_SoundEngine.device->CreateBuffer(desc);
  ASSERT_NE(tone, nullptr);
  void *p1, *p2;
  uint32_t b1, b2;
  ASSERT_TRUE(tone->Lock(0, desc.bytes, &p1, &b1, &p2, &b2, 0));
  // The lock starts at 0 and covers the whole buffer, so it does not wrap and the first part takes
  // all the data.
  memcpy(p1, pcm.data(), b1);
  tone->Unlock(p1, b1, p2, b2);
  tone->SetVolume(0);
  tone->Play(audio::kPlayLooping);

  ASSERT_EQ(StartSoundCapture("tone.wav"), 1);
  std::vector<int16_t> mixed;
  std::vector<int16_t> block(2 * 1024);
  // 60 * 1024 frames at 44100 Hz become 30720 frames at 22050 Hz, or 122880 bytes: 11 blocks of
  // 11024 and a remainder that is not written.
  for (int i = 0; i < 60; ++i) {  // about 1.4 s: the thread writes while the mixer runs
    ASSERT_TRUE(audio::AudioPullMix(block.data(), 1024));
    mixed.insert(mixed.end(), block.begin(), block.end());
  }
  ASSERT_EQ(StopSoundCapture(), 1);
  tone->Release();

  WaveFile w;
  ASSERT_TRUE(ReadWave(OutputPath("tone.wav"), &w));
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.align, 4);
  // Whole notify blocks only: 1.39 s of stereo at 22050 Hz holds 11 of them.
  EXPECT_EQ(w.dataSize, 11u * 11024u);
  double mixRms = Rms(mixed.data(), mixed.size());
  double fileRms = Rms(w.samples.data(), w.samples.size());
  // A sine of amplitude 8000 has an RMS near 5657. Without this floor, a silent mix and a silent
  // file would agree in the next check.
  EXPECT_GT(mixRms, 2000.0);
  // RMS levels can be compared although the file has half the rate and lacks the last partial
  // block.
  EXPECT_NEAR(fileRms, mixRms, mixRms * 0.05);
}

TEST_F(SoundCaptureTest, StartingAgainClosesTheRunningFileAndReplacesAnOldOne) {
  Start();
  ASSERT_EQ(InitSoundCapture(), 1);
  std::string old = OutputPath("again.wav");
  {
    // The old file is written before any capture has run, so its folder may not exist yet.
    sys::MakePathFolders(old.c_str());
    // Destroyed at the end of this block, before the capture opens the same path.
    audio::WaveFileWriter junk;
    audio::WaveFormat f;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.bitsPerSample = 8;
    ASSERT_TRUE(junk.Open(old.c_str(), f));
    std::vector<uint8_t> bytes(5000, 7);
    ASSERT_TRUE(junk.Write(bytes.data(), 5000));
  }
  ASSERT_EQ(StartSoundCapture("first.wav"), 1);
  ASSERT_EQ(StartSoundCapture("again.wav"), 1);
  WaveFile first;
  EXPECT_TRUE(ReadWave(OutputPath("first.wav"), &first)) << "completed when the second one started";
  ASSERT_EQ(StopSoundCapture(), 1);
  WaveFile again;
  ASSERT_TRUE(ReadWave(old, &again));
  EXPECT_EQ(again.channels, 2);
  // Nothing pulled the mixer between start and stop, so the file is a bare header. ReadWave ties
  // the RIFF size to the file length, so a remnant of the 5000 old bytes would have failed above.
  EXPECT_EQ(again.dataSize, 0u);
}

TEST_F(SoundCaptureTest, FileNamesStayInTheOutputFolder) {
  Start();
  ASSERT_EQ(InitSoundCapture(), 1);
  // Separators of both kinds, a drive prefix and two dots in a row are refused, even in "x..wav",
  // which names no parent folder.
  const char* refused[] = {"", "../up.wav", "..", "a/b.wav", "a\\b.wav", "/tmp/abs.wav", "c:x.wav", "x..wav"};
  for (const char* name : refused) {
    EXPECT_FALSE(IsCaptureFileNameAllowed(name)) << name;
    EXPECT_EQ(StartSoundCapture(name), 0) << name;
  }
  EXPECT_EQ(StartSoundCapture(nullptr), 0);
  EXPECT_TRUE(IsCaptureFileNameAllowed("take 1.wav"));
  EXPECT_EQ(StartSoundCapture("take 1.wav"), 1);
  EXPECT_EQ(StopSoundCapture(), 1);
}

}  // namespace sound_capture_test
