// Saving and loading the demo skirmish at tick 3,000 against writing and
// reading the same body bytes through a plain compressed disk stream: the
// ratios show what the save layer adds to the compression and the disk.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"

namespace {

// main sets the two paths before CFileManager::Init, as ReadSetting answers from them, and fills
// the body after the first save, before the benchmarks that use it.
std::string g_data, g_output;
// Relative to the output directory: main finds the same file as Bench/000001.sav under it.
const char* const kSave = "Bench\\000001.sav";
std::vector<uint8_t> g_body;

int ReadSetting(const char* name, CString* value) {
  if (std::string(name) == "DataPath") {
    std::string root = g_data;
    // Only the local copy gets backslashes; g_data keeps its own form.
    for (char& c : root)
      if (c == '/') c = '\\';
    *value = (root + "/>").c_str();
    return 1;
  }
  if (std::string(name) == "OutputDir") {
    *value = g_output.c_str();
    return 1;
  }
  return 0;
}

// Returns an empty vector when the save cannot be opened.
std::vector<uint8_t> ReadBody(const char* name) {
  CObjectStream s;
  std::vector<uint8_t> out;
  if (!save_io::OpenSaveReader(name, 16384, &s, nullptr)) return out;
  uint8_t block[16384];
  uint32_t got = 0;
  // A short block ends the loop: 40,000 bytes come as 16,384, 16,384 and 7,232. A body of exactly
  // 32,768 takes a third read that yields 0 bytes, and only the bytes received are appended.
  do {
    s.ReadCount(block, sizeof block, &got);
    out.insert(out.end(), block, block + got);
  } while (got == sizeof block);
  return out;
}

// Repeats main's save call under the same name, with no game step between passes.
void SaveDemo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CGameSaves::SaveGame(kSave, u"Bench", 0, 0, nullptr, 0, 1));
}

// Leaves plain.bin behind for PlainRead, which therefore has to be registered later.
void PlainWrite(benchmark::State& state) {
  const std::string path = g_output + "/plain.bin";
  for (auto _ : state) {
    CDiskStream out(path.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 16384);
    out.Write(g_body.data(), static_cast<uint32_t>(g_body.size()));
    // Closing inside the loop puts the work of finishing the file into the measured time.
    benchmark::DoNotOptimize(out.Close());
  }
}

void LoadDemo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CGameSaves::LoadGame(kSave, -1, 0, 0, 0));
}

void PlainRead(benchmark::State& state) {
  const std::string path = g_output + "/plain.bin";
  // Sized once outside the loop, so allocation is not timed; the stream is opened anew in each
  // pass to start from the beginning.
  std::vector<uint8_t> buffer(g_body.size());
  for (auto _ : state) {
    CDiskStream in(path.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 16384);
    in.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
}

BENCHMARK(SaveDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string exe = argv[0];
  size_t slash = exe.find_last_of('/');
  // The demo directory is found from the executable, not the working directory: /build/bench/saves
  // gives /build/demo. A name without a slash falls back to the current directory.
  g_data = std::filesystem::absolute((slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/../demo")
               .lexically_normal()
               .string();
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char dir[] = "/tmp/zsaves-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_output = dir;
  CFileManager::SetSettingsReader(ReadSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr,
                     "wd;lnd;zco;par;sav;rpl;usr");
  CGame::Init();
  InstallSaveHooks();
  // Changing a copy of the installed hooks and setting it back replaces gameEnding alone.
  SessionHooks session = GetSessionHooks();
  session.gameEnding = SavesGameEnding;
  SetSessionHooks(session);
  // A started campaign is not enough: the first world must exist too, or there is nothing to step
  // and save.
  if (!CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Demo.zco", 0, 0, 436) || !CGame::m_arrWorlds[0]) {
    std::fprintf(stderr, "the demo data is missing: build the demodata target\n");
    return 1;
  }
  for (int32_t i = 0; i < 3000; ++i) CGame::Step();
  // This save comes before the benchmarks because the body and the file size are both taken from
  // it.
  if (!CGameSaves::SaveGame(kSave, u"Bench", 0, 0, nullptr, 0, 1)) return 1;
  g_body = ReadBody(kSave);
  const uintmax_t fileSize = std::filesystem::file_size(std::string(dir) + "/Bench/000001.sav");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double save = reporter.Time("SaveDemo"), write = reporter.Time("PlainWrite");
  const double load = reporter.Time("LoadDemo"), read = reporter.Time("PlainRead");
  // A file of 250,000 bytes for a body of 1,000,000 prints as 25.0%.
  std::printf("\ndemo skirmish at tick 3,000: file %ju bytes, body %zu bytes (compressed to %.1f%%)\n", fileSize,
              g_body.size(), 100.0 * static_cast<double>(fileSize) / static_cast<double>(g_body.size()));
  std::printf("ratios:\n");
  if (save > 0 && write > 0) std::printf("  save / plain compressed write of the body: %8.2f\n", save / write);
  if (load > 0 && read > 0) std::printf("  load / plain compressed read of the body:  %8.2f\n", load / read);
  // The game ends while the file manager is still up, and the directory is removed after both.
  CGame::EndGame(0);
  CFileManager::Shutdown();
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
