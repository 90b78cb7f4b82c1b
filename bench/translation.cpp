// Translation look-ups per second over a table of 20,000 keys loaded from a
// language file: straight through TranslateKey and through the callback.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"

namespace {

// Times look-ups of present and missing keys in a loaded translation table, and formatting through
// a translated format with and without the argument check. The first look-up benchmark to run
// writes a language file to the temporary directory, points the file manager at it through a
// settings callback and loads it; once that has worked, later calls return at once. The formatting
// benchmarks need no table: they install a translate callback of their own and put the former one
// back.
constexpr int kKeys = 20000;

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < kKeys; ++i) k.push_back("translateBenchKey" + std::to_string(i) + "Format");
    return k;
  }();
  return keys;
}

// Globals, because the settings reader is a plain function that gets nothing but a name and a
// place for the value.
std::string g_benchDataPath, g_benchOutput;

// Returns 1 for the two names it knows and 0 for others, whose value it leaves untouched.
int BenchSettings(const char* name, CString* value) {
  if (std::string(name) == "DataPath") *value = g_benchDataPath.c_str();
  else if (std::string(name) == "OutputDir") *value = g_benchOutput.c_str();
  else return 0;
  return 1;
}

void LoadBenchLanguage() {
  static bool loaded = false;
  if (loaded) return;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "z4410_bench_translation";
  std::filesystem::create_directories(dir / "Language");
  std::vector<LanguageEntry> entries;
  for (int i = 0; i < kKeys; ++i)
    entries.push_back({CString(Keys()[i].c_str()), CString(("Text number " + std::to_string(i)).c_str()).ToWide()});
  const std::vector<uint8_t> bytes = BuildLanguageFile(LANGUAGE_KIND_SCRAMBLED, entries, {});
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LoadLanguage reads the file.
  std::ofstream(dir / "Language" / "Bench.lan", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file index runs over the folder: "\\tmp\\...\\z4410_bench_translation/>".
  std::string root = dir.string();
  for (char& c : root)
    if (c == '/') c = '\\';
  // Appended after the loop above, so this slash stays a forward one.
  g_benchDataPath = root + "/>";
  g_benchOutput = (dir / "out").string();
  // Installed before Init, so that the folders can already be answered when the file manager asks
  // for them.
  CFileManager::SetSettingsReader(BenchSettings);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr,
                     "wd");
  LoadLanguage();
  // The last key stands for the whole table. If it is absent, the flag stays false and the next
  // benchmark tries the load again.
  loaded = HasTranslation(Keys()[kKeys - 1].c_str());
}

void BM_TranslateKey(benchmark::State& state) {
  LoadBenchLanguage();
  const std::vector<std::string>& keys = Keys();
  CWString out;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TranslateKey(out, keys[i].c_str()));
    // 7919 shares no factor with 20000, so the walk reaches all keys before it repeats, in
    // scattered order: 0, 7919, 15838, 3757.
    i = (i + 7919) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TranslateThroughCallback(benchmark::State& state) {
  LoadBenchLanguage();
  const std::vector<std::string>& keys = Keys();
  CWString out;
  size_t i = 0;
  for (auto _ : state) {
    Translate(out, keys[i].c_str());
    benchmark::DoNotOptimize(out.c_str());
    i = (i + 7919) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TranslateMissingKey(benchmark::State& state) {
  LoadBenchLanguage();
  CWString out;
  for (auto _ : state) benchmark::DoNotOptimize(TranslateKey(out, "translateNotInTheTable"));
  state.SetItemsProcessed(state.iterations());
}

// A translated format checked against its arguments, against the same
// translation and formatting without the check.
void TranslateUnitsFormat(CWString& out, const char*) { out = CWString(u"%d units of %s, %d left"); }

void BM_FormatTranslatedChecked(benchmark::State& state) {
  TranslateCallback before = GetTranslateCallback();
  // The callback ignores its key and returns a fixed format whose placeholders fit the number,
  // string and number passed below.
  SetTranslateCallback(TranslateUnitsFormat);
  for (auto _ : state) {
    CWString out = FormatTranslated("translateUnits", 12, u"ore", 3);
    benchmark::DoNotOptimize(out.c_str());
  }
  SetTranslateCallback(before);
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatTranslatedUncheckedBaseline(benchmark::State& state) {
  TranslateCallback before = GetTranslateCallback();
  SetTranslateCallback(TranslateUnitsFormat);
  for (auto _ : state) {
    CWString format;
    Translate(format, "translateUnits");
    // Nothing compares format and arguments here, so they must be kept matching by hand. The
    // result is "12 units of ore, 3 left", as in the checked run.
    CWString out = FormatWide(format.c_str(), 12, u"ore", 3);
    benchmark::DoNotOptimize(out.c_str());
  }
  SetTranslateCallback(before);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TranslateKey);
BENCHMARK(BM_FormatTranslatedChecked);
BENCHMARK(BM_FormatTranslatedUncheckedBaseline);
// Runs after the formatting benchmarks and so relies on their restoring the callback; with theirs
// still in place it would time the fixed format.
BENCHMARK(BM_TranslateThroughCallback);
BENCHMARK(BM_TranslateMissingKey);

}  // namespace

BENCHMARK_MAIN();
