// The demo records the player's input after a save and reload: in a real
// window on an X server (Xvfb), the player's clicks are real pointer events.
// A second run replays the capture from that save and reaches the capture's
// last tick in the same world state; the same capture without its messages
// ends elsewhere, so the recorded input is what made the outcome. Replays
// that record a video or the game's sound end in that state too and leave
// files that play.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/video_probe.h"
#include "tests/support/window_run.h"

namespace input_capture_run_test {

using video_probe::Difference;
using video_probe::kSmallH;
using video_probe::kSmallW;

constexpr const char* kQuitTick = "220";

// The program's own commands are on from loop tick 10 (the game runs), so
// lines can fast-forward.
std::string MakeTree(const std::string& name, const std::string& lines) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick " + kQuitTick));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "10:devcommands\n" << lines;
  return root;
}

// A line that runs loop ticks [from, until) back to back, without frames:
// for stretches of a headless replay where nothing is recorded or kept (its
// countdown, whose ticks only count down, and the ticks after the last check
// up to the quit). A replay's first tick and the ones after it keep their
// frames. The window runs keep their own pace throughout: the player's
// clicks follow what the program logs.
std::string FastForward(int from, int until) {
  return std::to_string(from) + ":fastforward " + std::to_string(until - from) + "\n";
}
// A capture or a replay started at loop tick 20 counts down to tick 80: the
// ticks from 22 to 78 only count down (the two before its first recorded or
// replayed tick are drawn). The capture and a plain replay end at tick 170;
// the program quits at 220.
const std::string kCountdownForward = FastForward(22, 78);
const std::string kTailForward = FastForward(172, 218);

// The log line that starts with the text, from its "number" on ("" when
// missing): the capture's number, tick and world-state hash.
std::string StateLine(const std::string& log, const std::string& start) {
  const size_t at = log.find(start);
  if (at == std::string::npos) return "";
  const std::string line = log.substr(at, log.find('\n', at) - at);
  return line.substr(line.find("number"));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void CopyCapture(const std::string& from, const std::string& to, const std::string& text) {
  std::filesystem::create_directories(to + "/output");
  std::filesystem::copy_file(from + "/output/CaptureInput_000.sav", to + "/output/CaptureInput_000.sav");
  std::ofstream(to + "/output/CaptureInput_000.txt", std::ios::binary) << text;
}

// The benchmark demo in a window on the data tree `root`, with the pointer
// and keyboard on it: the program quits by itself at the tree's quit tick.
std::vector<std::string> WindowArgs() {
  return {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript", "Scripts\\Campaigns\\Benchmark\\Demo.zco"};
}

// The exit status of a window run's program (-1 when it did not end by
// itself).
int ExitStatus(int wait) { return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1; }

// The clicks captured between loop ticks 20 and 170, at the window's own
// pace (nothing fast-forwards). One run records them for every test of the
// suite that runs in its process: the root of that run, its exit status and
// output, its debug log, its "capture ends" line from "number" on and the
// capture's text; `why` says why no window could be had ("" when one was).
struct Recording {
  std::string root, out, log, recorded, text, why;
  int status = -1;
};

// The player's clicks, each once the program shows it is time for it: one
// while the capture counts down (the capture's start is logged; the
// countdown swallows it), then, once the recording starts, the command
// panel's stop button (the benchmark's script selected the first tank at
// world tick 45 and sent it east) and two clicks on the ground.
void GiveClicks(window_run::WindowRun& run, xsession::Session& s) {
  run.Step("the window", [&] { return s.FindWindow(); }, 180);
  run.Step("the capture's countdown", [&] { return run.Logged("input capture: Starting capture number 0"); }, 240);
  if (!run.Ok()) return;
  s.Click(150, 300);
  if (run.Logged("input capture: recording starts, ")) run.Fail("the click inside the countdown");
  run.Step("the recording", [&] { return run.Logged("input capture: recording starts, "); }, 120);
  if (!run.Ok()) return;
  s.Click(14, 438);
  s.Click(150, 300);
  s.Click(480, 330);
  if (run.Logged("input capture: capture ends, ")) run.Fail("the clicks inside the recording");
}

const Recording& Recorded() {
  static const Recording recording = [] {
    Recording r;
    window_run::WindowRun run;
    r.why = run.Unavailable();
    if (!r.why.empty()) return r;
    r.root = MakeTree("capture_record", "20:input_capture_start\n170:input_capture_stop\n");
    xsession::Session& s = run.Start(r.root, WindowArgs());
    run.onFailure = [&] { window_run::Save(s.Grab(), "capture_record_missed.png"); };
    GiveClicks(run, s);
    run.Step("the program's end", [&] { return !run.Alive(); }, 240);
    r.status = ExitStatus(run.Stop());
    r.log = program_run::ReadDebugLog(r.root);
    if (!run.Ok()) r.out = run.Failed() + " not reached\n" + r.log.substr(r.log.size() > 6000 ? r.log.size() - 6000 : 0);
    r.recorded = StateLine(r.log, "input capture: capture ends, ");
    r.text = ReadText(r.root + "/output/CaptureInput_000.txt");
    return r;
  }();
  return recording;
}

TEST(InputCaptureRun, ACapturedStretchReplaysToTheSameWorldState) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  // The benchmark's script selects the first tank at tick 45 and sends it
  // east; the command panel's stop button stops it, and clicks on the ground
  // follow. The first click falls in the capture's countdown and is
  // swallowed.
  const Recording& recording = Recorded();
  if (!recording.why.empty()) GTEST_SKIP() << recording.why;
  ASSERT_EQ(0, recording.status) << recording.out;
  const std::string& record = recording.root;
  const std::string& recordLog = recording.log;
  const std::string& recorded = recording.recorded;
  ASSERT_NE(recorded, "") << recordLog;
  EXPECT_NE(recordLog.find("input capture: Capture number 0 finished"), std::string::npos);
  const std::string& text = recording.text;
  std::string out;

  // Every recorded tick carries its lines; messages come only after the
  // countdown, the first of them the stop button's.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("^(\\d+): mouse = "))) << text.substr(0, 400);
  const int first = std::stoi(m[1].str());
  for (const char* form : {": cam = ", ": wmouse = ", ": mobj = ", ": selscr = ", ": mouse2 = "})
    EXPECT_NE(text.find(std::to_string(first) + form), std::string::npos) << form;
  // The clicks come at the player's pace: the countdown's click (at the
  // same place as the first click on the ground) would stand before the
  // stop button's.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\n(\\d+): msg = (\\d+ \\d+ \\d+ \\d+)\n"))) << text;
  EXPECT_EQ(m[2].str(), "513 14 438 1") << "the countdown's click is not recorded";
  const int stop = std::stoi(m[1].str());
  EXPECT_GT(stop, first);
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\n(\\d+): msg = 513 150 300 1\n"))) << "the click is recorded";
  EXPECT_GT(std::stoi(m[1].str()), stop);
  size_t messages = 0;
  for (size_t at = text.find(": msg = "); at != std::string::npos; at = text.find(": msg = ", at + 1)) ++messages;
  EXPECT_GE(messages, 6u);

  // The replay, in a window too, ignores the user's own clicks: one every
  // few tenths of a second from the replay's start to its end.
  const std::string replay = MakeTree("capture_replay", "20:input_replay 0\n");
  CopyCapture(record, replay, text);
  {
    window_run::WindowRun run;
    ASSERT_EQ(run.Unavailable(), "");
    xsession::Session& s = run.Start(replay, WindowArgs());
    run.onFailure = [&] { window_run::Save(s.Grab(), "capture_replay_missed.png"); };
    run.Step("the window", [&] { return s.FindWindow(); }, 180);
    run.Step("the replay", [&] { return run.Logged("input capture: replaying capture number 0"); }, 240);
    int clicks = 0;
    run.Step("the replay's end", [&] {
      if (run.Logged("input capture: replay ends, ")) return true;
      s.Click(480, 100);
      ++clicks;
      return false;
    }, 240);
    run.Step("the program's end", [&] { return !run.Alive(); }, 240);
    const int status = ExitStatus(run.Stop());
    ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << program_run::ReadDebugLog(replay);
    EXPECT_EQ(status, 0);
    EXPECT_GE(clicks, 3);
  }
  const std::string replayLog = program_run::ReadDebugLog(replay);
  EXPECT_NE(replayLog.find("input capture: Replaying capture number 0 finished"), std::string::npos) << replayLog;
  EXPECT_EQ(StateLine(replayLog, "input capture: replay ends, "), recorded) << replayLog;

  // Without its messages the same capture leads elsewhere.
  std::string stripped;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(": msg = ") == std::string::npos) stripped += line + "\n";
  const std::string bare = MakeTree("capture_bare", "20:input_replay 0\n" + kCountdownForward + kTailForward);
  CopyCapture(record, bare, stripped);
  ASSERT_EQ(0, program_run::RunProgram(bare, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string bareEnd = StateLine(program_run::ReadDebugLog(bare), "input capture: replay ends, ");
  ASSERT_NE(bareEnd, "");
  EXPECT_EQ(bareEnd.substr(0, bareEnd.find(',')), recorded.substr(0, recorded.find(','))) << "the same last tick";
  EXPECT_NE(bareEnd, recorded) << "the recorded clicks changed nothing";
}

// The capture brings the interface to its normal state first; an open
// briefing refuses that, and nothing is recorded.
TEST(InputCaptureRun, AnOpenBriefingKeepsTheCaptureFromStarting) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = MakeTree(
      "capture_briefing",
      "12:briefing DemoHeadScout translateNoSuchKey Scout 0 0\n20:input_capture_start\n" + FastForward(22, 218));
  std::string out;
  ASSERT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_NE(log.find("input capture: the interface cannot be reset (a briefing is open), nothing recorded"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("input capture: Starting capture"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(root + "/output/CaptureInput_000.txt"));
}

// --- replays that record ----------------------------------------------------

// A replay with sound starts its capture a second (30 ticks) before its
// countdown ends and runs on after the replay: only the countdown's first
// ticks and those after a run-on of 500 ms (15 ticks) fast-forward.
const std::string kSoundCountdownForward = FastForward(22, 46);
const std::string kSoundTailForward = FastForward(188, 218);

// The shared recording's root and its "capture ends" line from "number" on.
std::string RecordClicks(std::string* recorded) {
  const Recording& recording = Recorded();
  if (!recording.why.empty()) return "";
  EXPECT_EQ(0, recording.status) << recording.out;
  *recorded = recording.recorded;
  return recording.root;
}

// The game tick a log line that starts with the text names after "at tick "
// (-1 when missing).
int TickOf(const std::string& log, const std::string& start) {
  const size_t at = log.find(start);
  if (at == std::string::npos) return -1;
  const size_t tick = log.find("at tick ", at);
  return tick == std::string::npos ? -1 : std::stoi(log.substr(tick + 8));
}

// A replay with video records one frame per game tick from the end of its
// countdown to its last line: a file the FFmpeg libraries open as 640 x 480
// Motion-JPEG at 30 frames a second, whose pictures are what the program
// drew (a screenshot of the replay is the frame of its tick), and the replay still
// ends in the capture's state. An older file of the name is replaced with a
// log line.
TEST(InputCaptureRun, AReplayWithVideoRecordsWhatItDrawsAndEndsInTheCapturesState) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string recorded;
  const std::string record = RecordClicks(&recorded);
  if (!Recorded().why.empty()) GTEST_SKIP() << Recorded().why;
  ASSERT_NE(recorded, "");
  const std::string recordLog = program_run::ReadDebugLog(record);
  const int first = TickOf(recordLog, "input capture: recording starts, ");
  const int last = TickOf(recordLog, "input capture: capture ends, ");
  ASSERT_GT(last, first) << recordLog;

  const std::string replay =
      MakeTree("video_replay", "20:input_replay_video 0\n" + kCountdownForward + "150:screenshot\n" + kTailForward);
  CopyCapture(record, replay, ReadText(record + "/output/CaptureInput_000.txt"));
  std::ofstream(replay + "/output/CaptureInput_000.avi") << "an older replay's video";
  std::string out;
  // Encoding a frame a tick takes minutes under the sanitizers on a loaded
  // machine.
  ASSERT_EQ(0, program_run::RunProgram(replay, program_run::DemoArgs(640, 480), &out, 360)) << out;
  const std::string log = program_run::ReadDebugLog(replay);
  EXPECT_EQ(StateLine(log, "input capture: replay ends, "), recorded) << log;
  EXPECT_NE(log.find("video capture: replacing "), std::string::npos) << "the older file is not replaced silently";

  const video_probe::Probed video = video_probe::Probe(replay + "/output/CaptureInput_000.avi");
  ASSERT_EQ(video.codec, AV_CODEC_ID_MJPEG) << "no readable video stream";
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 480);
  EXPECT_EQ(video.rate.num, 30 * video.rate.den);
  const int frames = int(video.frames.size());
  EXPECT_NEAR(frames, last - first + 1, 1) << "one frame per replayed tick";

  // The screenshot is one of the frames: not flipped, not colour-swapped.
  program_run::Frame shot;
  for (const auto& entry : std::filesystem::directory_iterator(replay + "/output"))
    if (entry.path().filename().string().rfind("SCREEN_", 0) == 0) shot = program_run::ReadScreenshot(entry.path());
  ASSERT_EQ(shot.width, 640u) << "no screenshot";
  const std::vector<uint32_t> small = program_run::BoxDownscale(shot.bgra, shot.width, shot.height, kSmallW, kSmallH);
  double best = 1e9;
  int at = -1;
  for (int i = 0; i < frames; ++i)
    if (const double d = Difference(small, video.frames[size_t(i)]); d < best) best = d, at = i;
  EXPECT_LT(best, 4.0) << "frame " << at;
  EXPECT_NEAR(at, 150 - first, 1) << "the frame of the screenshot's tick";
  std::vector<uint32_t> flipped(small.size());
  for (int y = 0; y < kSmallH; ++y)
    for (int x = 0; x < kSmallW; ++x) flipped[size_t(y * kSmallW + x)] = small[size_t((kSmallH - 1 - y) * kSmallW + x)];
  EXPECT_GT(Difference(flipped, video.frames[size_t(at)]), 4 * best + 4) << "the picture has a top and a bottom";
}

// A replay with sound records the game's mix into "CaptureInput_000.wav":
// with an offset of -1000 ms it starts when 29 countdown ticks remain, runs
// on 500 ms (15 ticks) after the replay, and holds the very samples the
// sound device played; the replay still ends in the capture's state.
TEST(InputCaptureRun, AReplayWithSoundRecordsTheMixFromItsOffsetToItsRunOn) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string recorded;
  const std::string record = RecordClicks(&recorded);
  if (!Recorded().why.empty()) GTEST_SKIP() << Recorded().why;
  ASSERT_NE(recorded, "");

  // The capture takes the mixer's own rate, so its samples are the device's.
  const std::string replay = MakeTree(
      "sound_replay",
      "snd_capture 1\nsnd_capture_rate 44100\ninput_capture_sound_offset -1000\ninput_capture_sound_runon 500\n"
      "20:input_replay_sound 0\n" + kSoundCountdownForward + kSoundTailForward);
  CopyCapture(record, replay, ReadText(record + "/output/CaptureInput_000.txt"));
  std::string out;
  ASSERT_EQ(0, program_run::RunProgram(replay, program_run::DemoArgs(640, 480), &out, 120,
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + replay + "/mix.raw"))
      << out;
  const std::string log = program_run::ReadDebugLog(replay);
  EXPECT_EQ(StateLine(log, "input capture: replay ends, "), recorded) << log;
  EXPECT_NE(log.find("input capture: sound capture of number 0 starts at tick "), std::string::npos) << log;
  EXPECT_NE(log.find(", 29 countdown ticks left"), std::string::npos) << log;
  const int end = TickOf(log, "input capture: replay ends, ");
  const int stop = TickOf(log, "input capture: sound capture ends");
  EXPECT_EQ(stop - end, 15) << log;
  EXPECT_NE(log.find("sound capture ends at tick " + std::to_string(stop) + ", 15 ticks after the replay"),
            std::string::npos)
      << log;

  // A complete wave: RIFF sizes that match the file, 44100 Hz stereo 16-bit.
  const std::vector<uint8_t> wave = ztest::ReadFile(replay + "/output/CaptureInput_000.wav");
  ASSERT_GT(wave.size(), 44u) << "no sound file";
  auto half = [&](size_t at) { return uint32_t(wave[at] | wave[at + 1] << 8); };
  auto word = [&](size_t at) { return half(at) | half(at + 2) << 16; };
  ASSERT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
  ASSERT_EQ(std::memcmp(wave.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(word(4), wave.size() - 8);
  EXPECT_EQ(half(20), 1u);
  EXPECT_EQ(half(22), 2u);
  EXPECT_EQ(word(24), 44100u);
  EXPECT_EQ(half(34), 16u);
  const size_t data = 20 + word(16);
  ASSERT_EQ(std::memcmp(wave.data() + data, "data", 4), 0);
  const uint32_t bytes = word(data + 4);
  EXPECT_EQ(size_t(bytes), wave.size() - data - 8);
  EXPECT_GT(bytes, 44100u * 4 / 2) << "at least half a second of sound";

  // A second from the middle of the file, with sound in it, is found in what
  // the device played.
  const std::vector<uint8_t> mix = ztest::ReadFile(replay + "/mix.raw");
  const size_t piece = 44100 * 4 / 10;  // a tenth of a second
  ASSERT_GT(bytes, 4 * piece);
  const uint8_t* middle = wave.data() + data + 8 + (bytes / 2) / 4 * 4;
  double energy = 0;
  for (size_t i = 0; i + 1 < piece; i += 2) {
    const int16_t v = int16_t(middle[i] | middle[i + 1] << 8);
    energy += double(v) * v;
  }
  EXPECT_GT(std::sqrt(energy / double(piece / 2)), 100.0) << "the middle of the capture is silent";
  const auto found = std::search(mix.begin(), mix.end(), middle, middle + piece);
  EXPECT_NE(found, mix.end()) << "the captured samples are not the device's";
  EXPECT_EQ((found - mix.begin()) % 4, 0) << "frames stay aligned";
}

// With the sound capture off its start is refused once, no file is made and
// the replay goes on to the same end. With it on, a replay that follows at
// once ends the earlier replay's run-on (else that file would record on to
// the program's end).
TEST(InputCaptureRun, ARefusedSoundCaptureAndARunOnCutByTheNextReplay) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  std::string recorded;
  const std::string record = RecordClicks(&recorded);
  if (!Recorded().why.empty()) GTEST_SKIP() << Recorded().why;
  ASSERT_NE(recorded, "");
  const std::string text = ReadText(record + "/output/CaptureInput_000.txt");
  std::string out;

  const std::string refused =
      MakeTree("sound_refused", "20:input_replay_sound 0\n" + kSoundCountdownForward + kSoundTailForward);
  CopyCapture(record, refused, text);
  ASSERT_EQ(0, program_run::RunProgram(refused, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string refusedLog = program_run::ReadDebugLog(refused);
  EXPECT_EQ(StateLine(refusedLog, "input capture: replay ends, "), recorded) << refusedLog;
  const std::string refusalLine = "input capture: sound capture of number 0 refused at tick ";
  const size_t refusal = refusedLog.find(refusalLine);
  EXPECT_NE(refusal, std::string::npos) << refusedLog;
  EXPECT_EQ(refusedLog.find(refusalLine, refusal + 1), std::string::npos) << "reported once";
  EXPECT_EQ(refusedLog.find("input capture: sound capture ends"), std::string::npos) << "nothing ran";
  EXPECT_FALSE(std::filesystem::exists(refused + "/output/CaptureInput_000.wav"));

  // A run-on of 5 s; the plain replay waits in its queue and starts the tick
  // after the first ends, and counts down until the program quits.
  const std::string cut = MakeTree("sound_cut", "snd_capture 1\ninput_capture_sound_runon 5000\n20:input_replay_sound 0\n" +
                                                    kSoundCountdownForward + "25:input_replay 0\n" +
                                                    FastForward(174, 218));
  CopyCapture(record, cut, text);
  ASSERT_EQ(0, program_run::RunProgram(cut, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string cutLog = program_run::ReadDebugLog(cut);
  EXPECT_EQ(StateLine(cutLog, "input capture: replay ends, "), recorded) << cutLog;
  const size_t ends = cutLog.find("input capture: sound capture ends at tick ");
  ASSERT_NE(ends, std::string::npos) << cutLog;
  const int stop = TickOf(cutLog, "input capture: sound capture ends at tick ");
  EXPECT_LE(stop - TickOf(cutLog, "input capture: replay ends, "), 1) << cutLog;
  EXPECT_LT(ends, cutLog.find("input capture: replaying capture number 0", cutLog.find("replay ends, ")))
      << "before the second replay loads";
  const std::vector<uint8_t> wave = ztest::ReadFile(cut + "/output/CaptureInput_000.wav");
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(uint32_t(wave[4] | wave[5] << 8 | wave[6] << 16 | uint32_t(wave[7]) << 24), wave.size() - 8)
      << "the file was completed when the capture ended";
}

}  // namespace input_capture_run_test
