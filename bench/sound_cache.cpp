// Sample-cache hits: looking up an already cached sample by name and
// releasing the reference again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"

namespace {

std::string g_root;

std::string DiskPathOf(const char* path) {
  std::string p = g_root + "/";
  for (const char* c = path; *c; ++c) p += (*c == '\\') ? '/' : *c;
  return p;
}

int BenchExists(const char* path) { return std::filesystem::is_regular_file(DiskPathOf(path)) ? 1 : 0; }

int BenchRead(const char* path, std::vector<uint8_t>* out) {
  std::ifstream f(DiskPathOf(path), std::ios::binary);
  if (!f) return 0;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return 1;
}

void WriteSample(const std::string& name) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                            0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::filesystem::create_directories(g_root + "/Waves/unit");
  std::ofstream(g_root + "/Waves/unit/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

void BM_SampleCacheHit(benchmark::State& state) {
  g_root = (std::filesystem::temp_directory_path() / ("z4410-bench-" + std::to_string(getpid()))).string();
  SoundFileServices files;
  files.exists = BenchExists;
  files.read = BenchRead;
  SetSoundFileServices(files);
  std::vector<CSoundSample*> held;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("unit\\voice_" + std::to_string(i) + ".wav");
    WriteSample("voice_" + std::to_string(i) + ".wav");
  }
  for (const std::string& n : names) held.push_back(GetSoundSample(n.c_str(), 0, 0));
  size_t i = 0;
  for (auto _ : state) {
    CSoundSample* s = GetSoundSample(names[i++ % names.size()].c_str(), 1, 0);
    benchmark::DoNotOptimize(s);
    s->Release();
  }
  state.SetItemsProcessed(state.iterations());
  for (CSoundSample* s : held)
    if (s) s->Release();
  std::filesystem::remove_all(g_root);
}
BENCHMARK(BM_SampleCacheHit);

}  // namespace

BENCHMARK_MAIN();
