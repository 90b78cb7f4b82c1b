// The demo scene through the whole program at each detail level: processor
// time a frame of the headless demo benchmark (1024 x 768, SDL offscreen on
// the machine's OpenGL driver). Each level runs the program twice on a fresh
// data tree, to game tick 90 and to tick 300; the difference of the two
// runs' processor time over the difference of their frames leaves the
// start-up and the first ticks out. The ticks between are the same at every
// level, so their share only makes the ratios larger.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShortRun = 90, kLongRun = 300;
const char* const kLevelNames[3] = {"low", "medium", "high"};

fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string Quoted(const fs::path& p) {
  std::string s(1, '"');
  s += p.string();
  s += '"';
  return s;
}

struct RunFigures {
  bool ok = false;
  double cpuSeconds = 0;  // the whole process, user and system
  int frames = 0;         // the benchmark's frame statistics (from tick 30)
};

RunFigures RunDemo(int level, int quitTick) {
  RunFigures r;
  const fs::path build = BuildFolder();
  const fs::path root = fs::temp_directory_path() / ("bench_detail_frame_" + std::to_string(getpid()));
  fs::remove_all(root);
  std::string tree = Quoted(build / "bin/datatree");
  tree += ' ';
  tree += Quoted(root);
  tree += " --demo ";
  tree += Quoted(build / "demo");
  tree += " --quit-tick " + std::to_string(quitTick) + " >/dev/null";
  if (std::system(tree.c_str()) != 0) return r;
  const std::string out = (root / "out.txt").string();
  const std::string mode = "1024 768 0 " + std::to_string(level) + " 0";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(root.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("Z4410_USER_SETTINGS", (root / "settings/user.ini").c_str(), 1);
    setenv("Z4410_MACHINE_SETTINGS", (root / "settings/machine.ini").c_str(), 1);
    const std::string program = build.string() + "/bin/zendar4410";
    execl(program.c_str(), program.c_str(), "-benchmarkmode", mode.c_str(), "-renderer", "1024,768,0",
          "-benchmarkscript", "Scripts\\Campaigns\\Benchmark\\Demo.zco", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove_all(root);
    return r;
  }
  r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (std::sscanf(line.c_str(), "frames %d in", &r.frames) == 1) r.ok = r.frames > 0;
  fs::remove_all(root);
  return r;
}

// Manual time: processor seconds a frame between the two runs.
void BM_DemoFrame(benchmark::State& state) {
  const int level = int(state.range(0));
  state.SetLabel(kLevelNames[level]);
  for (auto _ : state) {
    const RunFigures a = RunDemo(level, kShortRun), b = RunDemo(level, kLongRun);
    if (!a.ok || !b.ok || b.frames <= a.frames) {
      state.SkipWithError("the demo did not run (demo data and the program built?)");
      return;
    }
    state.SetIterationTime((b.cpuSeconds - a.cpuSeconds) / double(b.frames - a.frames));
    state.counters["frames"] = double(b.frames - a.frames);
  }
}
BENCHMARK(BM_DemoFrame)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double high = reporter.Time("BM_DemoFrame/2/iterations:1/manual_time");
  for (int level = 0; level < 2; ++level) {
    const double t = reporter.Time("BM_DemoFrame/" + std::to_string(level) + "/iterations:1/manual_time");
    if (t > 0 && high > 0) printf("%s / high detail, processor time a frame: %.2fx\n", kLevelNames[level], t / high);
  }
  benchmark::Shutdown();
  return 0;
}
