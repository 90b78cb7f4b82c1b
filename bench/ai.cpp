// Per-tick cost of the computer players: 2 and 8 players stepping with their
// CAIPlayer brains (schedule, own step, order queue, research manager)
// against the same players and world ticks with idle brains; and 2 players
// with armies of 24 units each (platoons, planning, attacks) against the
// same armies with idle brains, and 8 such players (game ticks per second
// unpaced). The ratios are of processor time, which a loaded machine
// disturbs less than the wall clock; the wall-clock ratios follow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace {

// One schedule cycle of a 16-slot world is 336 ticks; a run covers it.
constexpr int kTicks = 336;

// A unit the platoons can hold: live, standing at a cell.
class BenchUnit : public CActive {
 public:
  BenchUnit(int cx, int cy) {
    m_nFlags |= OBJ_LIVE | OBJ_ON_GRID;
    m_nHP = 100;
    m_nSight = 8;
    m_Pos.x = static_cast<uint16_t>(cx * 256 + 128);
    m_Pos.y = static_cast<uint16_t>(cy * 256 + 128);
  }
  uint32_t GetClassID() const override { return CLASS_UNIT; }
  int32_t SetCommand(CCommand*, int32_t, int32_t, int32_t) override { return 1; }
};

struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<std::unique_ptr<CGamePlayer>> slots;
  std::vector<CPlayer*> players;
  Fixture(int count, bool ai, int units = 0) {
    InstallPlayerLayer();
    InstallAIPlayers();
    world = std::make_unique<CWorld>();
    world->Create("bench", 256, 256, 0);
    for (int n = 0; n < count; ++n) {
      auto slot = std::make_unique<CGamePlayer>();
      slot->Setup(n + 1, 1, 0, 0, CWString(), 0, -1);
      SetGamePlayerSlot(n + 1, slot.get());
      CPlayer* p = slot->CreatePlayerInWorld(world.get(), 0, "", 1, 0);
      p->m_Reserve.m_nAmounts[0][0] = 5000;
      if (auto* brain = dynamic_cast<CAIPlayer*>(p->GetBrain())) {
        brain->SetEnabled(ai);
        // A research centre on order makes the research states possible.
        if (CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 13)) {
          o->m_nKindKey = AI_RESEARCH_CENTER;
          brain->AddAIOrder(o);
          o->Release();
        }
      }
      // Armies at opposite corners, in rows of six.
      for (int u = 0; u < units; ++u) {
        BenchUnit* unit = new BenchUnit(n % 2 ? 200 - u % 6 : 40 + u % 6, n % 2 ? 200 - u / 6 : 40 + u / 6);
        unit->SetOwner(p);
        p->AddObject(unit);
        unit->Release();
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
  void Run() {
    for (int t = 0; t < kTicks; ++t) {
      ++world->m_nTick;
      for (CPlayer* p : players) p->Step();
    }
  }
};

void PlayersTicks(benchmark::State& state, int count, bool ai, int units = 0) {
  Fixture f(count, ai, units);
  for (auto _ : state) f.Run();
}

void AI2(benchmark::State& s) { PlayersTicks(s, 2, true); }
void Idle2(benchmark::State& s) { PlayersTicks(s, 2, false); }
void AI8(benchmark::State& s) { PlayersTicks(s, 8, true); }
void Idle8(benchmark::State& s) { PlayersTicks(s, 8, false); }
void AIArmy2(benchmark::State& s) { PlayersTicks(s, 2, true, 24); }
void IdleArmy2(benchmark::State& s) { PlayersTicks(s, 2, false, 24); }
void AIArmy8(benchmark::State& s) { PlayersTicks(s, 8, true, 24); }
void IdleArmy8(benchmark::State& s) { PlayersTicks(s, 8, false, 24); }

BENCHMARK(AI2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Idle2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AI8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Idle8)->Unit(benchmark::kMicrosecond);
BENCHMARK(AIArmy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleArmy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AIArmy8)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleArmy8)->Unit(benchmark::kMicrosecond);

// The ratio reporter's wall-clock times, and the processor time of each
// benchmark beside them (nanoseconds per iteration).
class ProcessorTimeReporter : public RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        m_Cpu[r.benchmark_name()] = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
  }
  double Cpu(const std::string& name) const {
    auto it = m_Cpu.find(name);
    return it == m_Cpu.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_Cpu;
};

void PrintRatios(const char* clock, double (*time)(const ProcessorTimeReporter&, const std::string&),
                 const ProcessorTimeReporter& r) {
  for (const char* n : {"2", "8"}) {
    const double ai = time(r, std::string("AI") + n), idle = time(r, std::string("Idle") + n);
    if (ai > 0 && idle > 0)
      std::printf("%s: %s computer players: ratio AI / idle brains per tick %.2f (%.3f us AI per tick)\n", clock, n,
                  ai / idle, (ai - idle) / kTicks / 1000.0);
  }
  for (const char* n : {"2", "8"}) {
    const double army = time(r, std::string("AIArmy") + n), idleArmy = time(r, std::string("IdleArmy") + n);
    if (army > 0 && idleArmy > 0)
      std::printf("%s: %s computer players with 24 units each on 256 x 256: ratio AI / idle brains per tick %.2f "
                  "(%.3f us AI per tick), %.0f ticks per second unpaced (50x real time at 30 ticks a second: 1500)\n",
                  clock, n, army / idleArmy, (army - idleArmy) / kTicks / 1000.0, kTicks * 1e9 / army);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ProcessorTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios("processor time", [](const ProcessorTimeReporter& r, const std::string& n) { return r.Cpu(n); },
              reporter);
  PrintRatios("wall clock", [](const ProcessorTimeReporter& r, const std::string& n) { return r.Time(n); }, reporter);
  benchmark::Shutdown();
  return 0;
}
