// Sample-cache hits: looking up an already cached sample by name and
// releasing the reference again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "engine/Misc/file_manager.h"

namespace {

// Must be set before Init and before the first WriteSample call, since BenchSetting and
// WriteSample both build their paths from it.
std::string g_root;

// Answers two names and returns 1; for others it returns 0 and leaves value untouched.
int BenchSetting(const char* name, CString* value) {
  std::string text;
  if (std::string(name) == "DataPath") {
    // The root in settings form ("\" separators), then "/" and the pattern.
    text = g_root;
    // A root of /tmp/x ends up as \tmp\x/> once the pattern is appended.
    for (char& c : text)
      if (c == '/') c = '\\';
    text += "/>";
  } else if (std::string(name) == "OutputDir") {
    text = g_root + "/out";
  } else {
    return 0;
  }
  *value = text.c_str();
  return 1;
}

void WriteSample(const std::string& name) {
  // The file is 52 bytes: a 44-byte header and 8 data bytes, which make four 16-bit mono samples.
  // The RIFF size field is 44 because it leaves out its own first 8 bytes (52 - 8).
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                            0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::filesystem::create_directories(g_root + "/Waves/unit");
  std::ofstream(g_root + "/Waves/unit/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

void BM_SampleCacheHit(benchmark::State& state) {
  g_root = (std::filesystem::temp_directory_path() / ("z4410-bench-" + std::to_string(getpid()))).string();
  std::vector<CSoundSample*> held;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("unit\\voice_" + std::to_string(i) + ".wav");
    WriteSample("voice_" + std::to_string(i) + ".wav");
  }
  CFileManager::SetSettingsReader(BenchSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr,
                     "wd");
  // One reference per sample is kept across the timed loop, so the Release in there is not the one
  // that gives up the last reference.
  for (const std::string& n : names) held.push_back(GetSoundSample(n.c_str(), 0, 0));
  size_t i = 0;
  for (auto _ : state) {
    // The names are taken in turn: lookup 200 starts again at name 0.
    CSoundSample* s = GetSoundSample(names[i++ % names.size()].c_str(), 1, 0);
    benchmark::DoNotOptimize(s);
    s->Release();
  }
  state.SetItemsProcessed(state.iterations());
  for (CSoundSample* s : held)
    if (s) s->Release();
  CFileManager::Shutdown();
  std::filesystem::remove_all(g_root);
}
BENCHMARK(BM_SampleCacheHit);

}  // namespace

BENCHMARK_MAIN();
