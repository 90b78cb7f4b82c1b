// Building the file index over 20,000 files in folders plus three archives
// of 5,000 members each against a plain walk of the same tree that asks each
// entry's status once and reads the archives' directories: wall time per
// build, the ratio, and peak memory of the index. Both run under the
// program's heap settings.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/Misc/archive.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/stream.h"
#include "platform/system/sys_info.h"

namespace {

std::string g_root;

int ReadBenchSetting(const char* name, CString* value) {
  if (std::string(name) != "DataPath") return 0;
  std::string root = g_root;
  for (char& c : root)
    if (c == '/') c = '\\';
  *value = (root + "/>").c_str();
  return 1;
}

long ReadStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, strlen(key), key) == 0) return std::stol(line.substr(strlen(key) + 1));
  return -1;
}

void BuildTree() {
  namespace fs = std::filesystem;
  g_root = (fs::temp_directory_path() / ("z4410-bench-index-" + std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string()) % 100000))).string();
  fs::remove_all(g_root);
  for (int i = 0; i < 20000; ++i) {
    std::string rel = "Folder" + std::to_string(i % 100) + "/Sub" + std::to_string(i % 7) + "/file" + std::to_string(i) +
                      (i % 5 == 0 ? ".par" : ".dds");
    fs::path p = fs::path(g_root) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "data of " << rel;
  }
  for (int a = 0; a < 3; ++a) {
    std::vector<ArchiveInput> members;
    for (int m = 0; m < 5000; ++m) {
      ArchiveInput in;
      in.record.name = "Archive" + std::to_string(a) + "\\Member" + std::to_string(m) + ".dat";
      if (m % 2) in.record.flags = FILE_COMPRESSED;
      if (m % 10 == 0) {
        in.record.flags |= FILE_HAS_GUID;
        in.record.guid = GUID{static_cast<uint32_t>(a), static_cast<uint16_t>(m), 7, {1, 2, 3, 4, 5, 6, 7, 8}};
      }
      std::string body = "member body " + std::to_string(m);
      in.data.assign(body.begin(), body.end());
      members.push_back(std::move(in));
    }
    std::string path = g_root + "/WDFiles/Pack" + std::to_string(a) + ".wd";
    fs::create_directories(fs::path(path).parent_path());
    WriteArchive(path.c_str(), members, 130000000000000000ull + a, true);
  }
}

void BM_BuildFileIndex(benchmark::State& state) {
  CFileManager::SetSettingsReader(ReadBenchSetting);
  double heapMiB = 0;
  for (auto _ : state) {
    CFileManager::Shutdown();
    // The heap is read outside the timed part: a reading walks all of it.
    state.PauseTiming();
    size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, "wd;lnd;zco;par;sav;rpl;usr");
    state.PauseTiming();
    heapMiB = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / (1024.0 * 1024.0);
    state.ResumeTiming();
  }
  CString name;
  int found = 0;
  int h = CFileManager::FindFirst(">", name);
  if (h >= 0) {
    do ++found;
    while (CFileManager::FindNext(h, name) == 0);
    CFileManager::FindClose(h);
  }
  state.counters["indexed_names"] = found;
  state.counters["index_heap_MiB"] = heapMiB;
  state.counters["process_peak_rss_MiB"] = ReadStatusKb("VmHWM:") / 1024.0;
  CFileManager::Shutdown();
}

// The same tree walked with one status query per entry, the archives'
// directories read.
void BM_PlainWalk(benchmark::State& state) {
  namespace fs = std::filesystem;
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    uint64_t sum = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(g_root)) {
      std::error_code ec;
      sum += static_cast<uint64_t>(e.last_write_time(ec).time_since_epoch().count());  // one stat
      const std::string path = e.path().string();
      if (path.size() > 3 && path.compare(path.size() - 3, 3, ".wd") == 0) {
        ArchiveDirectory dir;
        if (ReadArchiveDirectory(path.c_str(), &dir)) entries += dir.records.size();
      }
      ++entries;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

int main(int argc, char** argv) {
  // The heap kept as the program keeps it from its start, before it builds
  // its index: freed blocks stay for the next build.
  SysKeepFreedMemory();
  BuildTree();
  benchmark::RegisterBenchmark("BuildFileIndex/20000files+3x5000members", BM_BuildFileIndex)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("PlainWalk/20000files+3x5000members", BM_PlainWalk)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double index = reporter.Time("BuildFileIndex/20000files+3x5000members/iterations:5");
  const double walk = reporter.Time("PlainWalk/20000files+3x5000members/iterations:5");
  if (index > 0 && walk > 0) std::printf("\nratio: file index / plain walk with status: %8.2f\n", index / walk);
  benchmark::Shutdown();
  std::filesystem::remove_all(g_root);
  return 0;
}
