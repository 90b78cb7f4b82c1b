// Parameters file of 20,000 records: load time against a baseline reading
// the same file in one go and putting the 20,000 names into a standard hash
// map, peak memory after loading, and name -> ParamID look-ups per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>

#include "bench/ratio_reporter.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/objects/param_database.h"

namespace {

// Builds a parameters file of 2,000 tables with 10 records each and times three things on it: the
// full load, a raw read plus a name map, and look-ups by name. Each benchmark calls WriteBenchFile
// first, so any of them can run alone under a filter. RecordName is the single source of names,
// which keeps the file, the baseline map and the look-ups in step. The loaded parameters are
// global and stay in place from one benchmark to the next.
const int kTables = 2000;
const int kRecordsPerTable = 10;

std::string BenchParPath() {
  static std::string path = (std::filesystem::temp_directory_path() / "bench_par_20000.par").string();
  return path;
}

// Table 3, record 4 gives Object_3_Level4.
std::string RecordName(int t, int r) { return "Object_" + std::to_string(t) + "_Level" + std::to_string(r); }

// Unit records of 99 values (value 1 the model, a few more texts).
void WriteBenchFile() {
  static bool written = false;
  if (written) return;
  written = true;
  CParamFileData data;
  // An empty table takes index 0, so the real ones run from 1 to 2,000, as the loops over t
  // expect.
  data.m_Tables.Add(CParamTable());
  for (int t = 1; t <= kTables; ++t) {
    CParamTable table;
    table.m_nRace = 1 + t % 3;
    table.SetRecordCount(kRecordsPerTable);
    for (int r = 0; r < kRecordsPerTable; ++r) {
      CParamRecord& record = table.GetRecord(r);
      record.SetName(RecordName(t, r).c_str());
      record.AddRequirement(1 + r);
      record.AddInt(0x2025);
      record.AddString((RecordName(t, r) + ".msh").c_str());
      // The integer and the model name above are values 0 and 1, so 97 more make 99. Values 20,
      // 40, 60 and 80 are texts.
      for (int v = 2; v < 99; ++v) {
        if (v % 20 == 0)
          record.AddString("effect_name.fx");
        else
          record.AddInt(v * t);
      }
    }
    data.m_Tables.Add(table);
  }
  data.m_Research.Add(CResearchRecord());
  for (int i = 1; i < 300; ++i) {
    CResearchRecord research;
    research.SetName(("Research_" + std::to_string(i)).c_str());
    // The entries form a chain, each naming the one before; entry 1 points at the empty entry 0.
    research.AddPrerequisite(i - 1);
    data.m_Research.Add(research);
  }
  CDiskStream out(BenchParPath().c_str(), STREAM_WRITE, 0, -1, 0x10000);
  data.Write(&out);
  out.Close();
}

// Finds the kernel's high-water mark of resident memory, or gives -1 without such a line. The
// number parser skips the blanks after the label and stops before the unit. The mark covers the
// whole process and does not fall, so writing the file and earlier benchmarks count in it too.
int64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

void BM_LoadParameters20000(benchmark::State& state) {
  WriteBenchFile();
  for (auto _ : state) {
    if (LoadParametersFrom(BenchParPath().c_str()) != 1) state.SkipWithError("load failed");
  }
  state.counters["records"] = kTables * kRecordsPerTable;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(BenchParPath())) / (1 << 20);
  state.counters["peak_RSS_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024;
}
BENCHMARK(BM_LoadParameters20000)->Unit(benchmark::kMillisecond);

void BM_PlainReadAndNameMap(benchmark::State& state) {
  WriteBenchFile();
  std::vector<std::string> names;
  // The names are made ahead of the timing, so the loop pays for reading and hashing but not for
  // building them.
  for (int t = 1; t <= kTables; ++t)
    for (int r = 0; r < kRecordsPerTable; ++r) names.push_back(RecordName(t, r));
  for (auto _ : state) {
    std::vector<char> bytes(std::filesystem::file_size(BenchParPath()));
    std::FILE* f = std::fopen(BenchParPath().c_str(), "rb");
    // A short read counts as a failure too.
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("read failed");
    if (f) std::fclose(f);
    std::unordered_map<std::string, uint32_t> map;
    uint32_t id = 0;
    for (const std::string& n : names) map.emplace(n, ++id);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_PlainReadAndNameMap)->Unit(benchmark::kMillisecond);

void BM_FindParamID(benchmark::State& state) {
  WriteBenchFile();
  // Loads only when no earlier benchmark has left its parameters behind.
  if (GetParamTableCount() == 0) LoadParametersFrom(BenchParPath().c_str());
  std::vector<std::string> names;
  // The multiplier scatters the look-ups over the tables: i = 1 gives 7919 % 2000 = 1919, so
  // Object_1920_Level1.
  for (int i = 0; i < 4096; ++i) names.push_back(RecordName(1 + (i * 7919) % kTables, i % kRecordsPerTable));
  size_t i = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    // The mask wraps the index at 4,096, which works because that is a power of two. The sum gives
    // the results a use, so the calls cannot be dropped.
    sum += FindParamID(names[i++ & 4095].c_str());
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindParamID);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double load = reporter.Time("BM_LoadParameters20000"), plain = reporter.Time("BM_PlainReadAndNameMap");
  if (load > 0 && plain > 0)
    std::printf("\nratio: load of 20,000 records / plain read and name map: %8.2f  (%.1f ms)\n", load / plain,
                load / 1e6);
  benchmark::Shutdown();
  return 0;
}
