// Per-tick cost of the computer players: 2 and 8 players stepping with their
// CAIPlayer brains (schedule, own step, order queue, research manager)
// against the same players and world ticks with idle brains.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "game/ai/ai_player.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace {

// One schedule cycle of a 16-slot world is 336 ticks; a run covers it.
constexpr int kTicks = 336;

struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<std::unique_ptr<CGamePlayer>> slots;
  std::vector<CPlayer*> players;
  Fixture(int count, bool ai) {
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
        if (CAIOrder* o = CAIOrder::Create(AI_ORDER_BUILD_BUILDING, 13)) {
          o->m_nKindKey = AI_RESEARCH_CENTER;
          brain->AddAIOrder(o);
          o->Release();
        }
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

void PlayersTicks(benchmark::State& state, int count, bool ai) {
  Fixture f(count, ai);
  for (auto _ : state) f.Run();
}

void AI2(benchmark::State& s) { PlayersTicks(s, 2, true); }
void Idle2(benchmark::State& s) { PlayersTicks(s, 2, false); }
void AI8(benchmark::State& s) { PlayersTicks(s, 8, true); }
void Idle8(benchmark::State& s) { PlayersTicks(s, 8, false); }

BENCHMARK(AI2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Idle2)->Unit(benchmark::kMicrosecond);
BENCHMARK(AI8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Idle8)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"2", "8"}) {
    const double ai = reporter.Time(std::string("AI") + n), idle = reporter.Time(std::string("Idle") + n);
    if (ai > 0 && idle > 0)
      std::printf("%s computer players: ratio AI / idle brains per tick %.2f (%.3f us AI per tick)\n", n, ai / idle,
                  (ai - idle) / kTicks / 1000.0);
  }
  benchmark::Shutdown();
  return 0;
}
