// The computer players' nearest-enemy search (FindEnemyNear) in a crowd: 8
// players with 1,250 units each in blocks of 50 columns on a 256 x 256 world
// (as the crowd benchmark places them), asked from points in and between
// the blocks at the radii the players ask (8 to 30 cells), against the walk
// over every listed object the search used to be (the same answers). The
// OwnCrowd pair asks from points inside the asking player's own block, as
// the crowd game's searches mostly are: the near objects are its own.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/world/world.h"
#include "tests/game/ai/listed_nearest.h"

namespace {

// 1250 units in rows of 50 make each block 25 rows deep.
constexpr int kPlayers = 8, kUnits = 1250, kQueries = 512;

class BenchUnit : public CActive {
 public:
  BenchUnit() {
    m_nFlags |= OBJ_LIVE;
    m_nHP = 100;
  }
  uint32_t GetClassID() const override { return CLASS_UNIT; }
  int32_t SetCommand(CCommand*, int32_t, int32_t, int32_t) override { return 1; }
};

// One search: the mask has a bit per player slot to look for, and the position and radius are in
// cells.
struct Query {
  uint16_t mask;
  int32_t x, y, radius;
};

struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<std::unique_ptr<CGamePlayer>> slots;
  CAIPlatoonCommander* commander = nullptr;
  std::vector<Query> queries, ownCrowd;
  Fixture() {
    // Both layers are installed before any player is created, because the loop below expects the
    // players' brains to be CAIPlayer objects.
    InstallPlayerLayer();
    InstallAIPlayers();
    world = std::make_unique<CWorld>();
    world->Create("bench", 256, 256, 0);
    for (int n = 0; n < kPlayers; ++n) {
      auto slot = std::make_unique<CGamePlayer>();
      slot->Setup(n + 1, 1, 0, 0, CWString(), 0, -1);
      // Slots count from 1, which is why the masks below use bits 1 to 8. The raw pointer stays
      // valid when the unique_ptr is later moved into slots, as the object itself does not move.
      SetGamePlayerSlot(n + 1, slot.get());
      CPlayer* p = slot->CreatePlayerInWorld(world.get(), 0, "", 1, 0);
      if (auto* brain = dynamic_cast<CAIPlayer*>(p->GetBrain())) {
        brain->SetEnabled(false);
        // The first computer player's commander answers all the queries; only the mask changes
        // from one asking player to another.
        if (!commander) commander = brain->m_pCommander;
      }
      // Four blocks to a row, 62 cells apart, with the two rows 90 apart. Player n = 5 starts at
      // column 72, row 165. Neighbouring blocks have 12 empty columns between them, and the last
      // block ends at column 245, inside the world.
      const int left = 10 + (n % 4) * 62, top = 75 + (n / 4) * 90;
      for (int u = 0; u < kUnits; ++u) {
        BenchUnit* unit = new BenchUnit();
        unit->SetOwner(p);
        CPosition pos;
        // A cell is 256 position units and 128 puts the unit at its centre. For n = 0 and u = 73
        // the column is 10 + 23 = 33, giving x = 8576. The largest x, 62848, still fits 16 bits.
        pos.x = static_cast<uint16_t>((left + u % 50) * 256 + 128);
        pos.y = static_cast<uint16_t>((top + u / 50) * 256 + 128);
        unit->CreatePosition(world.get(), pos, CDirection(), 0, 0, 0);
        p->AddObject(unit);
        unit->Release();
      }
      slots.push_back(std::move(slot));
    }
    // The fixed seed gives the same queries on each run, so times and hit counts can be compared.
    std::mt19937 rng(7);
    const int32_t radii[] = {8, 15, 20, 30};
    for (int q = 0; q < kQueries; ++q) {
      const int32_t n = static_cast<int32_t>(rng() % kPlayers);
      // 0x1FE sets bits 1 to 8 and the shift clears the asking player's own: n = 2 clears 8 and
      // leaves 0x1F6. Values in braces are evaluated left to right, so the order of the random
      // draws is fixed too.
      queries.push_back({static_cast<uint16_t>(0x1FE & ~(2u << n)), static_cast<int32_t>(rng() % 256),
                         static_cast<int32_t>(rng() % 256), radii[rng() % 4]});
    }
    for (int q = 0; q < kQueries; ++q) {
      const int32_t n = static_cast<int32_t>(rng() % kPlayers);
      const int32_t left = 10 + (n % 4) * 62, top = 75 + (n / 4) * 90;
      // Points fall within the 50 by 25 block, and only radii 8 and 15 are used. The next block is
      // at least 13 columns away, so radius 8 finds nobody and 15 reaches an enemy only from the
      // columns near a facing edge.
      ownCrowd.push_back({static_cast<uint16_t>(0x1FE & ~(2u << n)), left + static_cast<int32_t>(rng() % 50),
                          top + static_cast<int32_t>(rng() % 25), radii[rng() % 2]});
    }
  }
  ~Fixture() {
    // Runs while the world and the slots still exist; the members are destroyed after this body,
    // slots before world.
    for (size_t n = 0; n < slots.size(); ++n) {
      slots[n]->LeaveWorld(0);
      SetGamePlayerSlot(static_cast<int32_t>(n) + 1, nullptr);
    }
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void Search(benchmark::State& state, const std::vector<Query>& queries) {
  Fixture& f = Shared();
  if (!f.commander) {
    state.SkipWithError("no computer player");
    return;
  }
  int64_t found = 0;
  for (auto _ : state)
    for (const Query& q : queries) found += f.commander->FindEnemyNear(q.mask, q.x, q.y, q.radius, 0, 0) != nullptr;
  // Hits for one pass over the query set. Search and Walk should show the same figure for the same
  // set.
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void Walk(benchmark::State& state, const std::vector<Query>& queries) {
  Fixture& f = Shared();
  int64_t found = 0;
  for (auto _ : state)
    for (const Query& q : queries) found += ListedNearest(f.world.get(), q.mask, q.x, q.y, q.radius) != nullptr;
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_FindEnemyNear(benchmark::State& state) { Search(state, Shared().queries); }
void BM_ListWalk(benchmark::State& state) { Walk(state, Shared().queries); }
void BM_FindEnemyNearOwnCrowd(benchmark::State& state) { Search(state, Shared().ownCrowd); }
void BM_ListWalkOwnCrowd(benchmark::State& state) { Walk(state, Shared().ownCrowd); }

BENCHMARK(BM_FindEnemyNear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindEnemyNearOwnCrowd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListWalkOwnCrowd)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The answers agree before anything is timed.
  Fixture& f = Shared();
  // Compares the objects themselves, not just whether one was found, so both searches must also
  // settle equal distances alike. This also builds the shared fixture before any timing starts.
  for (const auto* set : {&f.queries, &f.ownCrowd})
    for (const Query& q : *set)
      if (f.commander->FindEnemyNear(q.mask, q.x, q.y, q.radius, 0, 0) !=
          ListedNearest(f.world.get(), q.mask, q.x, q.y, q.radius)) {
        std::fprintf(stderr, "the searches disagree at %d,%d within %d\n", q.x, q.y, q.radius);
        return 1;
      }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double grid = reporter.Time("BM_FindEnemyNear"), lists = reporter.Time("BM_ListWalk");
  // Both times must be above zero, which also guards the division.
  if (grid > 0 && lists > 0)
    std::printf("FindEnemyNear / the list walk, %d searches: %.2fx (%.1f / %.1f us)\n", kQueries, grid / lists,
                grid * 1e-3, lists * 1e-3);
  const double own = reporter.Time("BM_FindEnemyNearOwnCrowd"), ownLists = reporter.Time("BM_ListWalkOwnCrowd");
  if (own > 0 && ownLists > 0)
    std::printf("FindEnemyNear / the list walk, %d searches in the own crowd: %.2fx (%.1f / %.1f us)\n", kQueries,
                own / ownLists, own * 1e-3, ownLists * 1e-3);
  benchmark::Shutdown();
  return 0;
}
