// Orders through the players' pending lists (queued, owner-checked, field-
// checked, executed in the step) against the same orders handed straight to
// the objects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

namespace {

// Does almost nothing with an order, so the timings show the cost of delivering it rather than of
// carrying it out.
class CCountingUnit : public CActive {
 public:
  uint32_t GetClassID() const override { return 0x2025; }
  int32_t SetCommand(CCommand* order, int32_t, int32_t, int32_t) override {
    // Summing the types gives each call a visible effect and makes it read the order.
    taken += order->m_nType;
    return 1;
  }
  int64_t taken = 0;
};

constexpr int kPlayers = 8, kUnits = 12, kOrders = 40;

// Each benchmark builds its own fixture, so the global player slots are filled and emptied once
// per run.
struct Fixture {
  CGamePlayer slots[kPlayers];
  std::vector<CPlayer*> players;
  std::vector<std::vector<CActive*>> units;
  std::vector<CCommand*> orders;
  Fixture() {
    InstallPlayerLayer();
    for (int n = 0; n < kPlayers; ++n) {
      // Player numbers start at 1 while the array starts at 0, hence n + 1 here and in the slot
      // calls.
      slots[n].Setup(n + 1, 1, 0, 0, CWString(), 0, -1);
      SetGamePlayerSlot(n + 1, &slots[n]);
      CPlayer* p = slots[n].CreatePlayerInWorld(nullptr, 0, "", 1, 0);
      players.push_back(p);
      std::vector<CActive*> list;
      for (int u = 0; u < kUnits; ++u) {
        auto* unit = new CCountingUnit();
        // The queued path checks the owner, so each unit must belong to the player that will order
        // it.
        unit->SetOwner(p);
        list.push_back(unit);
      }
      units.push_back(list);
    }
    // With 40 orders the types run from 5 to 44, and the remainder by 100 never wraps.
    for (int i = 0; i < kOrders; ++i) orders.push_back(new CCommand(static_cast<uint16_t>(5 + i % 100)));
  }
  ~Fixture() {
    for (CCommand* c : orders) c->Release();
    for (auto& list : units)
      for (CActive* u : list) u->Release();
    // The slots array dies with the fixture, so the global table must let go of its addresses
    // first.
    for (int n = 0; n < kPlayers; ++n) SetGamePlayerSlot(n + 1, nullptr);
  }
};

void QueuedOrdersTick(benchmark::State& state) {
  Fixture f;
  for (auto _ : state)
    for (int n = 0; n < kPlayers; ++n) {
      // The same order objects are queued again for every player and every iteration, while the
      // fixture keeps its own reference to them.
      for (CCommand* c : f.orders) f.players[n]->SetCommand(c, f.units[n]);
      // Stepping inside the loop carries out what was just queued, so its cost is timed and the
      // lists do not grow from one iteration to the next.
      f.players[n]->Step();
    }
}

// One iteration makes 8 * 40 * 12 = 3,840 direct calls, without any list or check.
void DirectOrdersTick(benchmark::State& state) {
  Fixture f;
  for (auto _ : state)
    for (int n = 0; n < kPlayers; ++n)
      for (CCommand* c : f.orders)
        for (CActive* u : f.units[n]) u->SetCommand(c, 1, 0, 0);
}

BENCHMARK(QueuedOrdersTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectOrdersTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double queued = reporter.Time("QueuedOrdersTick"), direct = reporter.Time("DirectOrdersTick");
  if (queued > 0 && direct > 0) std::printf("\nratio queued / direct orders per tick: %.2f\n", queued / direct);
  benchmark::Shutdown();
  return 0;
}
