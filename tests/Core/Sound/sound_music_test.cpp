// Streamed music: a track plays through the ring buffer exactly once,
// checked on the mixer's output; fades and damaged tracks.
#include <chrono>
#include <thread>

#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

class SoundMusicTest : public SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    Start();
    // Both volumes are globals shared with other tests, so TearDown puts the saved values back.
    savedMusic = MusicVolume;
    savedGeneric = GenericVolume;
    MusicVolume = 255;
    GenericVolume = 256;  // full level: the mixer passes the decoded samples unchanged
  }
  void TearDown() override {
    MusicVolume = savedMusic;
    GenericVolume = savedGeneric;
    SoundEngineTest::TearDown();
  }
  // Pulls the mixer in 50 ms steps faster than real time, letting the music
  // thread finish a whole pass after each so a busy machine cannot starve it.
  std::vector<int16_t> PullSeconds(double seconds) {
    std::vector<int16_t> out;
    // 2205 frames are 50 ms at 44100 Hz; the chunk holds twice as many values for the two
    // channels.
    const int step = 2205;
    std::vector<int16_t> chunk(step * 2);
    for (double t = 0; t < seconds; t += 0.05) {
      audio::AudioPullMix(chunk.data(), step);
      out.insert(out.end(), chunk.begin(), chunk.end());
      const uint32_t passes = MusicThreadPasses();
      // Waits for two passes, since the first may have been half done when the counter was read
      // and could have missed this pull. The unsigned difference survives a wrap of the counter,
      // and the cap of 1000 * 2 ms keeps a stopped thread from hanging the test.
      for (int i = 0; i < 1000 && MusicThreadPasses() - passes < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
  }
  // Polls for up to 400 * 5 ms = 2 s, because the music thread changes these states on its own
  // schedule.
  static bool WaitFor(int (*query)(), int value) {
    for (int i = 0; i < 400; ++i) {
      if (query() == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int savedMusic = 0, savedGeneric = 0;
};

// Gives the exact samples the engine should output, using the decoder and not the PCM the tone was
// made from. A file that cannot be opened gives an empty result.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& file) {
  audio::OggDecoder dec;
  std::vector<int16_t> pcm;
  if (!dec.Open(file.data(), file.size())) return pcm;
  std::vector<int16_t> buf(2048);
  for (;;) {
    long n = dec.Read(buf.data(), static_cast<int>(buf.size() * 2));
    // Ends at the end of the track and on a decoding error alike, so callers check the length.
    // Read counts bytes, hence n / 2 samples below.
    if (n <= 0) break;
    pcm.insert(pcm.end(), buf.begin(), buf.begin() + n / 2);
  }
  return pcm;
}

// Long tracks refill the ring many times; a track shorter than the first fill
// is decoded whole at load and only plays out.
TEST_F(SoundMusicTest, TracksStreamWithoutGapOrRepeat) {
  // The pull covers up to a second before the start, the track and a second after it: 1 + 10 + 1 =
  // 12 s fits in 13.5, and 1 + 0.68 + 1 = 2.68 s fits in 3.
  struct Case {
    const char* name;
    size_t frames;
    double pullSeconds;
  } cases[] = {{"ten seconds", 441000, 13.5}, {"under a second", 30000, 3.0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = ToneOgg(2, 44100, c.frames);
    WriteData("Music\\track.ogg", file);
    std::vector<int16_t> reference = DecodeAll(file);
    ASSERT_EQ(reference.size(), c.frames * 2) << c.name;
    ASSERT_EQ(PlayMusicFile("Music\\track.ogg", nullptr, 2), 1);
    std::vector<int16_t> out = PullSeconds(c.pullSeconds);
    size_t start = 0;
    while (start < out.size() && out[start] == 0) ++start;
    ASSERT_LT(start, 44100u * 2) << c.name << ": the track starts within a second";
    // Also keeps out[start + i] in the comparison below inside the vector.
    ASSERT_GE(out.size() - start, reference.size() + 44100) << c.name << ": a second after the end was pulled";
    // The full length means that no difference was found.
    size_t firstDiff = reference.size();
    for (size_t i = 0; i < reference.size(); ++i)
      if (out[start + i] != reference[i]) {
        firstDiff = i;
        break;
      }
    EXPECT_EQ(firstDiff, reference.size()) << c.name << ": output departs from the track at sample " << firstDiff;
    size_t loudAfter = 0;
    for (size_t i = start + reference.size(); i < out.size(); ++i)
      if (out[i] != 0) ++loudAfter;
    EXPECT_EQ(loudAfter, 0u) << c.name << ": nothing plays after the last sample";
    EXPECT_TRUE(WaitFor(IsMusicPlaying, 0)) << c.name << ": the track ends by itself";
  }
}

TEST_F(SoundMusicTest, MissingAndDamagedTracksLeaveTheMusicSilent) {
  EXPECT_EQ(PlayMusicFile("Music\\none.ogg", nullptr, 2), 0);
  WriteData("Music\\bad.ogg", std::vector<uint8_t>(4000, 'z'));
  int repeat = 1;
  // The result 1 says the file was found and the request taken. The content fails later, which
  // shows as silence and not as an error code.
  ASSERT_EQ(PlayMusicFile("Music\\bad.ogg", &repeat, 2), 1);
  std::vector<int16_t> out = PullSeconds(0.5);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(IsMusicPlaying(), 0);
}

TEST_F(SoundMusicTest, NewTrackFadesTheOldOneOutAndStopFades) {
  EXPECT_EQ(StopMusic(0), 1);
  EXPECT_EQ(IsMusicFading(), 1) << "stopping while nothing plays only sets the flag";
  // Four seconds long, so the track is still playing when the second request arrives.
  WriteData("Music\\a.ogg", ToneOgg(2, 44100, 44100 * 4));
  int repeat = 1;
  ASSERT_EQ(PlayMusicFile("Music\\a.ogg", &repeat, 2), 1);
  ASSERT_TRUE(WaitFor(IsMusicPlaying, 1));
  EXPECT_EQ(IsMusicFading(), 0) << "loading the track cleared the flag";
  // The token is compared by address, so it tells which caller's track is playing.
  EXPECT_EQ(GetMusicRepeatToken(), &repeat);
  ASSERT_EQ(PlayMusicFile("Music\\a.ogg", nullptr, 2), 1);
  EXPECT_EQ(IsMusicFading(), 1) << "the playing track fades out first";
  // The fade moves on with the mixer, which runs only when pulled here.
  PullSeconds(0.3);
  EXPECT_TRUE(WaitFor(IsMusicFading, 0));
  EXPECT_TRUE(WaitFor(IsMusicPlaying, 1)) << "then the new track starts";
  // Unlike StopMusic(0), this stops at once: the next line expects silence without a pull or a
  // wait.
  EXPECT_EQ(StopMusic(1), 1);
  EXPECT_EQ(IsMusicPlaying(), 0);
}

}  // namespace
