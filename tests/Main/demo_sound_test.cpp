// The running demo plays sound: SDL's disk audio driver keeps what the mixer
// put out, and the game music (the race's day or night track), the tanks'
// engine loops and the briefing text's reveal sound are found in it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace demo_sound_test {

std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

constexpr int kRate = 44100;  // the mixer's output: 44100 Hz, stereo, 16-bit

// Amplitude of one frequency in a window of the left and right mix (Goertzel).
double Amplitude(const std::vector<int16_t>& stereo, size_t first, size_t frames, double hz) {
  const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double x = 0.5 * (stereo[2 * (first + i)] + stereo[2 * (first + i) + 1]);
    const double s = x + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(frames);
}

// Tenths of a second in which any of the frequencies stands above the level.
int WindowsWith(const std::vector<int16_t>& stereo, std::initializer_list<double> hz, double level) {
  const size_t window = kRate / 10;
  int count = 0;
  for (size_t first = 0; first + window <= stereo.size() / 2; first += window)
    for (double f : hz)
      if (Amplitude(stereo, first, window, f) > level) {
        ++count;
        break;
      }
  return count;
}

TEST(DemoSound, TheRunningDemoMixesMusicAndUnitSounds) {
  const std::filesystem::path demo = DemoFolder();
  if (!std::filesystem::exists(demo / "Music" / "demo_day.ogg")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/demo_sound";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 180"));
  std::string out;
  const int status = ztest::RunCommand(
      "cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
          "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + root +
          "/mix.raw; timeout 120 " + ztest::ToolPath("zendar4410") +
          " -renderer 160,120,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco' 2>&1",
      &out);
  ASSERT_EQ(0, status) << out;
  const std::vector<uint8_t> raw = ztest::ReadFile(root + "/mix.raw");
  ASSERT_GT(raw.size(), size_t(kRate) * 4) << "the mixer put out less than a second\n" << out;
  std::vector<int16_t> stereo(raw.size() / 4 * 2);
  for (size_t i = 0; i < stereo.size(); ++i)
    stereo[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  // Day or night music: a root of 220 or 196 Hz with its fifth.
  EXPECT_GE(WindowsWith(stereo, {220.0, 196.0}, 60.0), 5) << out;
  // The tanks' idle (770 Hz) or driving (880 Hz) loop.
  EXPECT_GE(WindowsWith(stereo, {770.0, 880.0}, 60.0), 5) << out;
  // The mission's briefing line shows word by word, each word with its
  // reveal tick (2349 Hz).
  EXPECT_GE(WindowsWith(stereo, {2349.0}, 60.0), 1) << out;
  // Silence at the other end of the scale: the check is not fooled by noise.
  EXPECT_EQ(WindowsWith(stereo, {3100.0}, 60.0), 0);
}

}  // namespace demo_sound_test
