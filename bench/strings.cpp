// CString against std::string on the same work: appending pieces, formatting a
// line, hashing a key and copying. Prints each pair's time ratio at the end
// (CString time / std::string time; below 1 means CString is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Misc/cstring.h"

namespace {

// With the five characters of kPiece, each append benchmark builds a string of 5000 characters,
// the same figure the reserved variants ask for.
constexpr int kPieces = 1000;
const char kPiece[] = "unit_";

// The string is created inside the loop, so each iteration pays for all the growth from empty to
// 5000 characters.
void BM_Append_CString(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    for (int i = 0; i < kPieces; ++i) s += kPiece;
    benchmark::DoNotOptimize(s.c_str());
  }
}

void BM_Append_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kPieces; ++i) s += kPiece;
    benchmark::DoNotOptimize(s.data());
  }
}

// Reserved once, as the operations that build long results do.
void BM_AppendReserved_CString(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    s.Realloc(kPieces * 5);
    for (int i = 0; i < kPieces; ++i) s += kPiece;
    benchmark::DoNotOptimize(s.c_str());
  }
}

void BM_AppendReserved_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    s.reserve(kPieces * 5);
    for (int i = 0; i < kPieces; ++i) s += kPiece;
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_Format_CString(benchmark::State& state) {
  // The counter changes the numbers in each line, and both format benchmarks start it at 0, so
  // they produce the same sequence of texts.
  int i = 0;
  for (auto _ : state) {
    CString s;
    s.Format("Unit %d at (%d, %d) named %s, health %.1f", i, i * 3, -i, "Harvester", i * 0.5);
    benchmark::DoNotOptimize(s.c_str());
    ++i;
  }
}

void BM_Format_StdString(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const char* format = "Unit %d at (%d, %d) named %s, health %.1f";
    // The first call only measures: it returns the length without the terminator. The second gets
    // size() + 1, since with size() alone snprintf would cut off the last character to fit its
    // terminator.
    int n = std::snprintf(nullptr, 0, format, i, i * 3, -i, "Harvester", i * 0.5);
    std::string s(static_cast<size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, format, i, i * 3, -i, "Harvester", i * 0.5);
    benchmark::DoNotOptimize(s.data());
    ++i;
  }
}

const char kKey[] = "Graphics\\TextureDetail\\MipLevels";

void BM_Hash_CString(benchmark::State& state) {
  // Built outside the loop, so the timing covers the hash call alone; the std::string version does
  // the same.
  CString key(kKey);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HashStringNoCase(key));
  }
}

void BM_Hash_StdString(benchmark::State& state) {
  std::string key(kKey);
  std::hash<std::string> hasher;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hasher(key));
  }
}

void BM_Copy_CString(benchmark::State& state) {
  // 51 characters. Only the copy and its destruction are timed, as the source string lives outside
  // the loop.
  CString text("a text long enough to leave the small-string buffer");
  for (auto _ : state) {
    CString copy(text);
    benchmark::DoNotOptimize(copy.c_str());
  }
}

void BM_Copy_StdString(benchmark::State& state) {
  std::string text("a text long enough to leave the small-string buffer");
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
}

// Pairs are matched by name: PrintRatios compares a benchmark ending in _CString with the one that
// has the same beginning and ends in _StdString. A new pair must keep to this.
BENCHMARK(BM_Append_CString);
BENCHMARK(BM_Append_StdString);
BENCHMARK(BM_AppendReserved_CString);
BENCHMARK(BM_AppendReserved_StdString);
BENCHMARK(BM_Format_CString);
BENCHMARK(BM_Format_StdString);
BENCHMARK(BM_Hash_CString);
BENCHMARK(BM_Hash_StdString);
BENCHMARK(BM_Copy_CString);
BENCHMARK(BM_Copy_StdString);

// Keeps each run's time per iteration so the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Takes in plain iteration runs only, so aggregates such as the mean and failed runs stay out.
  // With repetitions the last run of a name wins. The base class still gets all runs and prints
  // the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Call it after the benchmarks have run, since ReportRuns fills the map. The lines come out in
  // the map's name order, not in the order of registration.
  void PrintRatios() const {
    std::printf("\nCString / std::string time ratios:\n");
    for (const auto& [name, time] : times_) {
      const std::string suffix = "_CString";
      // The length test comes first because the subtraction would wrap around for a name shorter
      // than the suffix.
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
        continue;
      std::string work = name.substr(0, name.size() - suffix.size());
      // BM_Append_CString is cut to BM_Append and looked up as BM_Append_StdString. With 40 ns
      // against 50 ns the line reads Append 0.80, the BM_ prefix being dropped.
      auto other = times_.find(work + "_StdString");
      // A filter on the command line can leave out one half of a pair; such a pair is skipped, as
      // is a zero time that would be divided by.
      if (other == times_.end() || other->second <= 0) continue;
      std::printf("  %-22s %6.2f\n", work.substr(3).c_str(), time / other->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
