// Eight computer players with 10,000 tanks on the demo's 256 x 256 map (the
// crowd benchmark campaign) through the whole program, headless at the lowest
// detail (1024 x 768, SDL offscreen on the machine's OpenGL driver), against
// the same nine players on the same map without the crowd (ManyUnitsBase.zco):
// the same program, map, players, detail and ticks.
// Paced: the loop on the wall clock, drawing as its schedule leaves room for.
// Unpaced: the same game fast-forwarded from its second tick on (ticks back
// to back), the program held to one processor. The mission's goal changes
// end a fast-forward, as they do for a player; the count is asked for again
// every tick, so each such stop costs a tick on the schedule and its frames.
// Paced at a minimum draw rate of 20 (the loop's console variable): the
// crowd with the fewest frames a second the loop draws while it is behind
// raised from 1 to 20.
// Each game runs twice on a fresh data tree, to two game ticks (kShortRun and
// kLongRun paced, kShortFastRun and kLongFastRun unpaced); the differences of
// the two runs leave the start-up and the set-up of the crowd out. The
// unpaced pair starts after the mission's last goal change, so both runs
// draw the same frames; the frames drawn between them are reported.
// Processor time is the whole process's, user and system, all threads
// (wait4); wall time is the program's frame statistics' time (from tick 30
// to the end), the parent's clock around the child where they are missing.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

// Long enough that the loop's catching up after the set-up (up to a second
// of ticks) is a small share.
constexpr int kShortRun = 150, kLongRun = 450;
// The demo mission's goals change up to about tick 360 (each change ends a
// fast-forward and draws a frame or two): the unpaced pair starts past it.
// Without the crowd a fast-forwarded tick costs well under a tenth of a
// millisecond: its longer run goes on until the difference stands above the
// noise of the start-up.
constexpr int kShortFastRun = 450, kLongFastRun = 1800, kLongFastRunNoCrowd = 6450;
// Developer commands from the first console tick, the fast-forward from the
// second: the set-up (world tick 1) runs before it, and no paced ticks with
// their frames (a noisy share on one processor) come before it.
constexpr int kDevCommandsAt = 1, kFastForwardFrom = 2;
constexpr int kMinDrawRate = 20;

enum Mode { kPaced, kUnpaced, kPacedAtMinDrawRate };

fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string Quoted(const fs::path& p) {
  std::string s(1, '"');
  s += p.string();
  s += '"';
  return s;
}

struct RunFigures {
  bool ok = false;
  double cpuSeconds = 0, wallSeconds = 0;
  int frames = 0;          // the benchmark's frame statistics (from tick 30)
  double spanSeconds = 0;  // their time: tick 30 to the end
};

// One processor of those this process may use.
void PinToOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) {
      CPU_ZERO(&set);
      CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
      return;
    }
}

RunFigures RunGame(bool crowd, Mode mode, int quitTick) {
  const bool unpaced = mode == kUnpaced;
  RunFigures r;
  const fs::path build = BuildFolder();
  const fs::path root = fs::temp_directory_path() / ("bench_crowd_game_" + std::to_string(getpid()));
  fs::remove_all(root);
  const std::string tree = Quoted(build / "bin/datatree") + " " + Quoted(root) + " --demo " + Quoted(build / "demo") +
                           " --quit-tick " + std::to_string(quitTick) + " >/dev/null";
  if (std::system(tree.c_str()) != 0) return r;
  if (mode == kPacedAtMinDrawRate)
    std::ofstream(root / "data/autoexec.con", std::ios::app) << "minDrawRate " << kMinDrawRate << "\n";
  if (unpaced) {
    // A player's defeat or a goal change ends a fast-forward: it is asked
    // for again every tick (a new count replaces a running one). Each count
    // ends at the quit tick: a fast-forward runs its ticks to the end, past a
    // quit asked for inside it.
    std::ofstream con(root / "data/autoexec.con", std::ios::app);
    con << kDevCommandsAt << ":devcommands\n";
    for (int t = kFastForwardFrom; t < quitTick; ++t) con << t << ":fastforward " << quitTick - t << "\n";
  }
  const std::string out = (root / "out.txt").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(root.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    if (unpaced) PinToOneProcessor();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("Z4410_USER_SETTINGS", (root / "settings/user.ini").c_str(), 1);
    setenv("Z4410_MACHINE_SETTINGS", (root / "settings/machine.ini").c_str(), 1);
    const std::string program = build.string() + "/bin/zendar4410";
    const char* script =
        crowd ? "Scripts\\Campaigns\\Benchmark\\ManyUnits.zco" : "Scripts\\Campaigns\\Benchmark\\ManyUnitsBase.zco";
    execl(program.c_str(), program.c_str(), "-benchmarkmode", "1024 768 0 0 0", "-renderer", "1024,768,0",
          "-benchmarkscript", script, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool ended = child > 0 && wait4(child, &status, 0, &usage) == child;
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove_all(root);
    return r;
  }
  r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int frames = 0, ms = 0;
    if (std::sscanf(line.c_str(), "frames %d in %d ms", &frames, &ms) == 2) r.frames = frames, r.spanSeconds = 1e-3 * ms;
  }
  r.ok = true;
  fs::remove_all(root);
  return r;
}

struct Pair {
  bool ran = false, ok = false;
  double cpuPerTick = 0, ticksPerWallSecond = 0, framesPerWallSecond = 0, cpuPerFrame = 0;
  int framesBetween = 0;
};

Pair RunPair(bool crowd, Mode mode) {
  Pair p;
  const bool unpaced = mode == kUnpaced;
  const int shortRun = unpaced ? kShortFastRun : kShortRun;
  const int longRun = !unpaced ? kLongRun : crowd ? kLongFastRun : kLongFastRunNoCrowd;
  const RunFigures a = RunGame(crowd, mode, shortRun), b = RunGame(crowd, mode, longRun);
  p.ran = a.ok && b.ok;
  // Wall time from the program's own statistics where both runs give them:
  // the start-up's wall time (10,000 units made) moves by seconds with the
  // machine's load and is left out there.
  const double wall =
      a.spanSeconds > 0 && b.spanSeconds > 0 ? b.spanSeconds - a.spanSeconds : b.wallSeconds - a.wallSeconds;
  if (!p.ran || wall <= 0 || b.cpuSeconds <= a.cpuSeconds) return p;
  const double ticks = longRun - shortRun;
  p.ok = true;
  p.framesBetween = b.frames - a.frames;
  p.cpuPerTick = (b.cpuSeconds - a.cpuSeconds) / ticks;
  p.ticksPerWallSecond = ticks / wall;
  p.framesPerWallSecond = double(b.frames - a.frames) / wall;
  if (b.frames > a.frames) p.cpuPerFrame = (b.cpuSeconds - a.cpuSeconds) / double(b.frames - a.frames);
  return p;
}

// Manual time: processor seconds a game tick between the two runs.
void BM_Game(benchmark::State& state) {
  const bool crowd = state.range(0) != 0;
  const Mode mode = Mode(state.range(1));
  const char* const modes[3] = {", paced", ", unpaced, one core", ", paced, minimum draw rate 20"};
  state.SetLabel(std::string(crowd ? "8 computers, 10,000 tanks" : "8 computers, no crowd") + modes[mode]);
  const bool unpaced = mode == kUnpaced;
  for (auto _ : state) {
    const Pair p = RunPair(crowd, mode);
    if (!p.ok) {
      state.SkipWithError(p.ran ? "the longer run took no more time than the shorter (the difference is below the noise)"
                                : "the game did not run (demo data and the program built?)");
      return;
    }
    state.SetIterationTime(p.cpuPerTick);
    state.counters["ticks_per_s"] = p.ticksPerWallSecond;
    if (!unpaced) state.counters["frames_per_s"] = p.framesPerWallSecond;
    // Unpaced, the frames the longer run drew more than the shorter (0 when
    // the pair measures ticks alone).
    if (unpaced) state.counters["frames_between"] = p.framesBetween;
    if (!unpaced && p.cpuPerFrame > 0) state.counters["cpu_ms_per_frame"] = 1e3 * p.cpuPerFrame;
  }
}
BENCHMARK(BM_Game)
    ->ArgsProduct({{1, 0}, {kPaced, kUnpaced}})
    ->Args({1, kPacedAtMinDrawRate})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* mode : {"0", "1"}) {
    const std::string suffix = std::string("/") + mode + "/iterations:1/manual_time";
    const double crowd = reporter.Time("BM_Game/1" + suffix), base = reporter.Time("BM_Game/0" + suffix);
    if (crowd > 0 && base > 0)
      std::printf("%s: 10,000 tanks / no crowd, processor time a tick: %.2fx (%.2f / %.2f ms; %.0f ticks a second of "
                  "processor time)\n",
                  *mode == '0' ? "paced" : "unpaced, one core", crowd / base, crowd * 1e-6, base * 1e-6, 1e9 / crowd);
  }
  benchmark::Shutdown();
  return 0;
}
