// Samples: WAVE and Ogg Vorbis files under "Waves\", the fallback sample,
// the cache and its trimming, damaged files.
#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// Writes small sound files into the test's data folder, or packs them into an archive, and loads
// them through GetSoundSample or ReadWaveImage. The checks look at the resulting sample's size in
// bytes, its load state and whether the fallback was used. A sample that is found is shared
// through the cache and counted by references, so a test releases what it fetched. The second
// argument of GetSoundSample allows the fallback; the third delays loading until GetData.
class SoundSampleTest : public SoundEngineTest {};

TEST_F(SoundSampleTest, WaveDataIsPaddedToEightBytesWithItsLastByte) {
  WriteData("Waves\\ten.wav", WaveImage({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  CSoundSample* s = GetSoundSample("ten.wav", 0, 0);
  ASSERT_NE(s, nullptr);
  // Ten bytes are rounded up to the next multiple of eight, 16, and the six added bytes repeat the
  // last value, 10. At two bytes per sample that makes a length of 8.
  EXPECT_EQ(s->size, 16u);
  EXPECT_EQ(s->length, 8);
  ASSERT_EQ(s->data.size(), 16u);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(s->data[i], 10) << i;
  EXPECT_EQ(s->keepAlive, 60);
  s->Release();
}

TEST_F(SoundSampleTest, ExtensionSubstitutionFindsTheOtherFormat) {
  std::vector<int16_t> pcm;
  WriteData("Waves\\special\\rain.ogg", ToneOgg(1, 22050, 5000, &pcm));
  WriteWave("plain.wav", 100);
  // The sizes are 16-bit mono data: 5000 Ogg samples give 10000 bytes and 100 WAVE samples give
  // 200.
  struct Case {
    const char* name;
    bool found;
    uint32_t size;
  } cases[] = {
      {"special\\rain.wav", true, 10000},   // only the Ogg file exists
      {"SPECIAL\\RAIN.OGG", true, 10000},   // the index ignores case
      {"plain.ogg", true, 200},             // only the WAVE file exists
      {"special\\rain", false, 0},          // no extension to replace
      {"missing.wav", false, 0},
      {"..\\outside.wav", false, 0},
  };
  for (const Case& c : cases) {
    CSoundSample* s = GetSoundSample(c.name, 0, 0);
    EXPECT_EQ(s != nullptr, c.found) << c.name;
    if (!s) continue;
    EXPECT_EQ(s->size, c.size) << c.name;
    // Taking the other format is not a fallback: the sample holds the sound that was asked for.
    EXPECT_EQ(s->fallbackUsed, 0) << c.name;
    s->Release();
  }
}

TEST_F(SoundSampleTest, SamplesAndPacksComeFromArchives) {
  std::vector<uint8_t> wave = WaveImage(ConstantPcm(6, 9));
  std::vector<uint8_t> ogg = ToneOgg(1, 22050, 3000);
  // The pack names a .wav file, but the archive holds only tone.ogg, so the pack's lookup has to
  // go through the extension substitution as well.
  std::vector<uint8_t> pack = PackImage(0, {PackEntry{100, 0, 0, 1, 0, 0, 0, 0, "packed\\tone.wav"}}, {});
  auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  zfix::WriteTestArchive("data/sounds.wd",
                         {zfix::Member("Waves\\packed\\plain.wav", text(wave)),
                          zfix::Member("Waves\\packed\\tone.ogg", text(ogg), FILE_COMPRESSED),
                          zfix::Member("sounds\\packed.wpk", text(pack))},
                         1700000000);
  CFileManager::AddPath(DataFolder().c_str(), "sounds.wd");
  CSoundSample* plain = GetSoundSample("packed\\plain.wav", 0, 0);
  ASSERT_NE(plain, nullptr);
  // Six samples are 12 bytes, padded to 16 just as for a loose file.
  EXPECT_EQ(plain->size, 16u);
  CWavePack* p = GetWavePack("packed");
  ASSERT_NE(p, nullptr);
  int32_t vol;
  CSoundSample* tone = p->PickEntry(&vol, 0);
  ASSERT_NE(tone, nullptr) << "the pack's sample decodes from the compressed Ogg member";
  // 3000 mono samples of two bytes each. The test does not release tone, which it got from the
  // pack; it releases the pack.
  EXPECT_EQ(tone->size, 6000u);
  EXPECT_EQ(tone->fallbackUsed, 0);
  p->Release();
  plain->Release();
}

TEST_F(SoundSampleTest, OggSampleDecodesToItsExactLengthAtOnceOrOnDemand) {
  WriteData("Waves\\tone.ogg", ToneOgg(2, 44100, 12345));
  CSoundSample* lazy = GetSoundSample("tone.ogg", 0, 1);
  ASSERT_NE(lazy, nullptr);
  EXPECT_EQ(lazy->loaded, 0);
  EXPECT_EQ(lazy->onDemand, 1);
  // The size is known before anything is decoded: 12345 stereo frames of four bytes are 49380
  // bytes. That is not a multiple of eight, so Ogg data is not padded as WAVE data is.
  EXPECT_EQ(lazy->size, 12345u * 4);
  EXPECT_EQ(lazy->stereo, 1);
  EXPECT_EQ(lazy->samplesPerSec, 44100);
  ASSERT_NE(lazy->GetData(0), nullptr);
  EXPECT_EQ(lazy->loaded, 1);
  EXPECT_EQ(lazy->data.size(), 12345u * 4);
  lazy->Release();
  // Giving back the last reference takes the sample out of the cache.
  EXPECT_EQ(GetSampleCacheCount(), 0);
}

TEST_F(SoundSampleTest, MissingFileFallsBackToTheDefaultSample) {
  CSoundSample* none = GetSoundSample("nothing.wav", 1, 0);
  EXPECT_EQ(none, nullptr) << "no default sample yet";
  WriteData("Waves\\Default\\Default.wav", WaveImage(ConstantPcm(4, 7)));
  CSoundSample* s = GetSoundSample("nothing.wav", 1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fallbackUsed, 1);
  EXPECT_EQ(s->size, 8u);
  EXPECT_EQ(s->name, "nothing.wav") << "cached under the asked name";
  // This call does not allow a fallback, yet it gets the default sound, because the cache is
  // searched first and ignores case. It shares the sample, so the reference count becomes 2.
  CSoundSample* again = GetSoundSample("NOTHING.WAV", 0, 0);
  EXPECT_EQ(again, s);
  EXPECT_EQ(s->refCount, 2);
  again->Release();
  s->Release();
  // With both references gone the cached entry has gone too, so the file is looked for again and
  // is not found.
  EXPECT_EQ(GetSoundSample("nothing.wav", 0, 0), nullptr) << "never cached without fallback";
}

TEST_F(SoundSampleTest, DamagedWaveFilesAreRefused) {
  std::vector<uint8_t> good = WaveImage(ConstantPcm(16, 5));
  // Returns a copy of the good image with some bytes overwritten from offset at. The total size
  // stays the same, so just the named field is wrong.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  std::vector<uint8_t> extraChunk = good;
  // A "LIST" chunk before "data" claiming more bytes than the file holds.
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 0xF0, 0xFF, 0xFF, 0x7F};
  // Offset 36 is where the "data" chunk starts. The inserted header claims 0x7FFFFFF0 bytes, so
  // skipping the chunk by its stated size would lead far beyond the buffer.
  extraChunk.insert(extraChunk.begin() + 36, list.begin(), list.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not RIFF", with(0, {'R', 'I', 'F', 'X'})},
      {"not WAVE", with(8, {'W', 'A', 'V', 'X'})},
      {"fmt chunk of 18 bytes", with(16, {18, 0, 0, 0})},
      {"not PCM", with(20, {2, 0})},
      {"data larger than the file", with(40, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"oversized chunk before data", extraChunk},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"cut before the data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"cut inside the data", std::vector<uint8_t>(good.begin(), good.end() - 3)},
  };
  for (const Case& c : cases) {
    CSoundSample probe;
    // Each image is tried with both values of the last argument, since damage has to be refused in
    // either mode.
    EXPECT_EQ(ReadWaveImage(&probe, c.bytes.data(), c.bytes.size(), 0), 0) << c.name;
    EXPECT_EQ(ReadWaveImage(&probe, c.bytes.data(), c.bytes.size(), 1), 0) << c.name;
  }
  CSoundSample ok;
  // Shows that the undamaged image is accepted, so the refusals above come from the changes made
  // to it.
  EXPECT_EQ(ReadWaveImage(&ok, good.data(), good.size(), 0), 1);
}

TEST_F(SoundSampleTest, BrokenOggFilesAreRefused) {
  std::vector<uint8_t> good = ToneOgg(1, 22050, 22050);
  std::vector<uint8_t> flipped = good;
  // Inverts every third byte of the first 200, which damages the start of the stream while the
  // file keeps its length.
  for (size_t i = 0; i < 200 && i < flipped.size(); i += 3) flipped[i] ^= 0xFF;
  WriteData("Waves\\cut.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 60));
  WriteData("Waves\\flipped.ogg", flipped);
  WriteData("Waves\\text.ogg", std::vector<uint8_t>(500, 'x'));
  for (const char* name : {"cut.ogg", "flipped.ogg", "text.ogg"}) {
    EXPECT_EQ(GetSoundSample(name, 0, 0), nullptr) << name;
    EXPECT_EQ(GetSoundSample(name, 0, 1), nullptr) << name;
  }
  // Cut after the headers: what decodes is kept, nothing more.
  WriteData("Waves\\half.ogg", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  CSoundSample* half = GetSoundSample("half.ogg", 0, 0);
  // Either outcome is accepted for a file cut in the middle: no sample, or one of at most 64100
  // bytes, which is the full 44100 plus a margin of 20000.
  if (half) {
    EXPECT_LE(half->size, 22050u * 2 + 20000u);
    half->Release();
  }
}

TEST_F(SoundSampleTest, TrimmingGivesBackUnusedOnDemandData) {
  WriteWave("lazy.wav", 64);
  WriteWave("eager.wav", 64);
  CSoundSample* lazy = GetSoundSample("lazy.wav", 0, 1);
  CSoundSample* eager = GetSoundSample("eager.wav", 0, 0);
  // Loads the on-demand data, so both samples now count with 64 x 2 = 128 bytes each.
  ASSERT_NE(lazy->GetData(0), nullptr);
  EXPECT_EQ(GetSampleCacheBytes(), 256);
  // Runs happen on every 31st call; 61 runs bring keep-alive 60 to an unload.
  int runs = 0;
  // The bound of 100 runs ends the loop if the data is never unloaded. The expected 61 runs are 61
  // x 31 = 1891 calls.
  while (lazy->loaded && runs < 100) {
    for (int i = 0; i < 31; ++i) TrimSampleCache();
    ++runs;
  }
  EXPECT_EQ(runs, 61);
  EXPECT_EQ(eager->loaded, 1) << "samples loaded at once keep their data";
  // Only the data of lazy was given back. The sample object stays valid, because the test still
  // holds its reference.
  EXPECT_EQ(GetSampleCacheBytes(), 128);
  lazy->Release();
  eager->Release();
}

TEST_F(SoundSampleTest, LoopPointsAreDoubledAtTheHighMixingRate) {
  // The bytes spell the table line "a.wav,1,2", giving the start and end of the loop for that
  // file.
  WriteData("loops.txt", std::vector<uint8_t>({'a', '.', 'w', 'a', 'v', ',', '1', ',', '2', '\n'}));
  WriteWave("a.wav", 100);
  ASSERT_EQ(LoadSoundLoopTable("loops.txt"), 1);
  for (int rate : {22050, 44100}) {
    // Each rate needs its own engine start and a freshly loaded sample, so the sample is released
    // and the engine shut down before the next round.
    Start(0, rate);
    CSoundSample* s = GetSoundSample("a.wav", 0, 0);
    ASSERT_NE(s, nullptr);
    int scale = rate == 22050 ? 1 : 2;
    // The end is exactly 2 x 22050 = 44100, while the start is 22048, slightly below 22050. At the
    // high rate both double, to 44096 and 88200.
    EXPECT_EQ(s->loopStart, 22048 * scale);
    EXPECT_EQ(s->loopEnd, 44100 * scale);
    s->Release();
    ShutdownSoundEngine();
  }
  ClearSoundLoopTable();
}

}  // namespace
