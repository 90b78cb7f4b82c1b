// Per-tick cost of the computer players' base builders: 2 players with a
// power plant, a hall and a wall template, whose builders decide, queue and
// search places every schedule cycle (the orders find no robot to take them,
// so the search runs again each cycle), against the same players with idle
// brains. Prints the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace {

constexpr int kTicks = 336;
// Ticks run before the timing starts: by then the builders have placed what
// they can and repeat their decide, queue and search cycle.
constexpr int kSettleTicks = 3360;

void Record(CParamTable& table, const char* name, std::vector<std::pair<int32_t, int32_t>> values) {
  table.SetRecordCount(1);
  CParamRecord& r = table.GetRecord(0);
  r.SetName(name);
  std::vector<int32_t> row(111, 0);
  for (auto [k, v] : values) row[static_cast<size_t>(k)] = v;
  for (int32_t i = 0; i < 111; ++i) {
    if (i == 1) r.AddString("");
    else r.AddInt(row[static_cast<size_t>(i)]);
  }
}

// Tables 1..3: a plant, a hall and a wall.
bool LoadRecords() {
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  CParamTable plant, hall, wall;
  Record(plant, "Plant", {{0, CLASS_BUILDING}, {67, 1}, {102, 100}, {103, 30}});
  Record(hall, "Hall", {{0, CLASS_BUILDING}, {67, 7}, {72, 0x1}, {96, 3}, {106, 50}});
  Record(wall, "Wall", {{0, CLASS_BUILDING}, {67, 11}});
  data.m_Tables.Add(plant);
  data.m_Tables.Add(hall);
  data.m_Tables.Add(wall);
  data.m_Research.Add(CResearchRecord());
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream out(&bytes, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  const std::string path = (std::filesystem::temp_directory_path() / "bench_ai_base.par").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes, 1, size, f) == size;
  if (f) std::fclose(f);
  MemFree(bytes);
  ok = ok && LoadParametersFrom(path.c_str()) == 1;
  std::filesystem::remove(path);
  return ok;
}

struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<std::unique_ptr<CGamePlayer>> slots;
  std::vector<CPlayer*> players;
  explicit Fixture(bool ai) {
    static const bool loaded = LoadRecords();
    (void)loaded;
    InstallPlayerLayer();
    InstallAIPlayers();
    world = std::make_unique<CWorld>();
    world->Create("bench", 256, 256, 0);
    for (int n = 0; n < 2; ++n) {
      auto slot = std::make_unique<CGamePlayer>();
      slot->Setup(n + 1, 1, 0, 0, CWString(), 0, -1);
      SetGamePlayerSlot(n + 1, slot.get());
      for (const char* name : {"Plant", "Hall", "Wall"}) slot->m_AvailableBuildings.Insert(FindParamID(name));
      CPlayer* p = slot->CreatePlayerInWorld(world.get(), 0, "", 1, 0);
      p->m_Reserve.m_nAmounts[0][0] = 5000;
      if (auto* brain = dynamic_cast<CAIPlayer*>(p->GetBrain())) {
        brain->SetEnabled(ai);
      }
      players.push_back(p);
      slots.push_back(std::move(slot));
    }
  }
  ~Fixture() {
    for (size_t n = 0; n < slots.size(); ++n) {
      slots[n]->LeaveWorld(0);
      SetGamePlayerSlot(static_cast<int32_t>(n) + 1, nullptr);
    }
  }
  void Run(int ticks) {
    for (int t = 0; t < ticks; ++t) {
      ++world->m_nTick;
      for (CPlayer* p : players) p->Step();
    }
  }
};

// Every iteration times the same ticks from the same start: a fresh world
// and players run to the same tick outside the timing (made and dropped
// there too), since the builders' bases grow over the ticks and a world run
// on from one iteration to the next would change the work.
void PlayersTicks(benchmark::State& state, bool ai) {
  int64_t searches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>(ai);
    f->Run(kSettleTicks);
    const int64_t before = GetAIBaseActivity().nPlaceSearches;
    state.ResumeTiming();
    f->Run(kTicks);
    state.PauseTiming();
    searches += GetAIBaseActivity().nPlaceSearches - before;
    f.reset();
    state.ResumeTiming();
  }
  state.counters["searches"] = double(searches) / double(std::max<int64_t>(state.iterations(), 1));
}

void Base2(benchmark::State& s) { PlayersTicks(s, true); }
void Idle2(benchmark::State& s) { PlayersTicks(s, false); }

// A fixed count: each iteration's world costs far more than its timed ticks.
BENCHMARK(Base2)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(Idle2)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.Time("Base2/iterations:200"), idle = reporter.Time("Idle2/iterations:200");
  if (base > 0 && idle > 0)
    std::printf("2 computer players building bases: ratio base builders / idle brains per tick %.2f (%.3f us per "
                "tick)\n",
                base / idle, (base - idle) / kTicks / 1000.0);
  benchmark::Shutdown();
  return 0;
}
