// A world tick with some 500 missiles in flight and 200 firing tanks, against
// a plain loop doing the same arithmetic (straight flight steps with a surface
// sample each, turret turns and range tests) without the objects. Prints the
// ratio and the missiles in flight.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/param_database.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"

namespace {

// Times the world tick of a fight between two sides of a hundred tanks and compares it with bare
// arithmetic of similar extent. Tank, gun and shell records are built in memory, written to a
// temporary parameter file and loaded once; a Fight then makes a flat world, places the tanks and
// runs 200 ticks before it is measured. WeaponTick leaves its number of live missiles in a global,
// from which PlainArithmetic, registered after it, takes its number of shots. main prints that
// number, the shots fired and the ratio.
class Side : public COwnerPlayer {
 public:
  explicit Side(int32_t n) : m_n(n) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_n; }
  // Sets the player's own bit alone, so the two sides share no vision: player 2 gives 4. The
  // 16-bit mask has room for numbers 0 to 15.
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_n); }
  int32_t GetColorByte() const override { return m_n; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_n;
};

// Turns a sparse list of column and value pairs into a table of one record with count columns;
// columns not listed become 0.
void Record(CParamTable& table, const char* name, std::vector<std::pair<int32_t, int32_t>> values, int32_t count) {
  table.SetRecordCount(1);
  CParamRecord& r = table.GetRecord(0);
  r.SetName(name);
  std::vector<int32_t> row(static_cast<size_t>(count), 0);
  // The column must be below count, since this index is not checked.
  for (auto [k, v] : values) row[static_cast<size_t>(k)] = v;
  for (int32_t i = 0; i < count; ++i) {
    // Column 1 holds text, so it is added as a string; a number listed for it would be dropped.
    // Columns are added strictly in order, as their position is their index.
    if (i == 1) r.AddString("");
    else r.AddInt(row[static_cast<size_t>(i)]);
  }
}

// Tables: 1 Tank, 2 Gun, 3 Shell. Shells do 1 damage to tanks of a billion
// hit points, so the fight never ends.
bool LoadRecords() {
  CParamFileData data;
  // An empty table takes index 0, which is what moves Tank, Gun and Shell to 1, 2 and 3.
  data.m_Tables.Add(CParamTable());
  CParamTable tank, gun, shell;
  Record(tank, "Tank", {{0, CLASS_UNIT}, {2, 1}, {7, 1000000000}, {17, 12}, {24, 1}, {25, 1}, {35, -128}, {37, 128},
                        {47, 2 << 16}, {68, 1}, {79, 40}, {81, 8}},
         101);
  Record(gun, "Gun", {{0, CLASS_CANNON}, {2, 1}, {6, 1}, {7, 1}, {10, -1}, {17, 1}, {19, 3 << 16}, {20, 100},
                      {21, 1}, {22, 100}, {23, 100}, {24, 3}, {25, 3}, {26, 2}, {29, 10}, {30, -20}, {31, 40},
                      {32, 4}, {33, 4}, {34, 8}, {35, 8}},
         45);
  Record(shell, "Shell", {{0, CLASS_MISSILE}, {2, 1}, {16, 1}, {18, 1}, {31, 100}, {32, 100}, {40, 32}, {41, 128}},
         56);
  data.m_Tables.Add(tank);
  data.m_Tables.Add(gun);
  data.m_Tables.Add(shell);
  data.m_Research.Add(CResearchRecord());
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  {
    // The stream fills bytes and size through these pointers, so both are read after it has been
    // closed and destroyed.
    CMemoryStream out(&bytes, &size, STREAM_WRITE, 0, 0);
    data.Write(&out);
    out.Close();
  }
  const std::string path = (std::filesystem::temp_directory_path() / "bench_weapons.par").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  // If the file cannot be opened or the write falls short, ok is false and the load below is
  // skipped; the buffer and the file are still cleaned up.
  bool ok = f && std::fwrite(bytes, 1, size, f) == size;
  if (f) std::fclose(f);
  MemFree(bytes);
  ok = ok && LoadParametersFrom(path.c_str()) == 1;
  std::filesystem::remove(path);
  return ok;
}

struct Fight {
  std::unique_ptr<CWorld> world;
  Side a{1}, b{2};
  std::vector<CUnit*> tanks;

  Fight() {
    // A function-local static, so the records load once although the benchmark library may call
    // WeaponTick, and so build a Fight, several times. It comes first because the templates are
    // looked up by name below.
    static const bool loaded = LoadRecords();
    (void)loaded;
    InstallWeapons();
    world = std::make_unique<CWorld>();
    world->Create("bench", 128, 128, 0);
    world->SetGameRect(CRect32{0, 0, 128, 128});
    // Four height samples to a cell in both directions, all at 1000, the same height the tanks are
    // placed at.
    for (int32_t sy = 0; sy < 128 * 4; ++sy)
      for (int32_t sx = 0; sx < 128 * 4; ++sx) world->m_arrAltitudesEx.At(sx, sy) = 1000;
    // Twenty rows of five tanks a side, the sides six to fourteen cells apart.
    for (int32_t side = 0; side < 2; ++side)
      for (int32_t i = 0; i < 100; ++i) {
        CUnit* u = dynamic_cast<CUnit*>(CreateObjectByClassID(CLASS_UNIT));
        u->SetTemplate(FindParamID("Tank"));
        u->InitForPlayer(nullptr, side ? &b : &a);
        // 256 units make a cell and 128 is its middle. Tank 7 of side 1 stands in column 40 + 2 +
        // 10 = 52 and row 20 + 2 = 22, so at x = 13440, y = 5760. The headings 64 and 192 are half
        // a turn apart.
        CPosition p{static_cast<uint16_t>((40 + i % 5 + side * 10) * 256 + 128),
                    static_cast<uint16_t>((20 + (i / 5) * 2) * 256 + 128), 1000};
        u->CreatePosition(world.get(), p, CDirection{static_cast<uint8_t>(side ? 192 : 64), 0, 0}, 0, 0, 0);
        tanks.push_back(u);  // keeps the creation reference
      }
    for (int32_t t = 0; t < 200; ++t) Tick();  // into the fight
  }
  ~Fight() {
    for (CUnit* u : tanks) {
      u->Remove(1);
      u->Release();
    }
    // Reset by hand while both sides still exist: members are destroyed in reverse order, so a and
    // b would otherwise go before the world whose units they own.
    world.reset();
  }
  void Tick() {
    // Set before Update, so that whatever asks for the game tick during the update gets the number
    // one past the world's count.
    HeadlessServices::SetGameTick(static_cast<uint32_t>(world->m_nTick + 1));
    world->Update();
  }
  // The pool belongs to the class, not to this world, so the count takes in missiles of any world
  // alive at the time.
  int32_t Missiles() const { return CMissile::Pool().GetLiveCount(); }
};

int32_t g_Missiles = 0;

void WeaponTick(benchmark::State& state) {
  Fight f;
  for (auto _ : state) f.Tick();
  // Read while the Fight still exists; when the library repeats the benchmark, the last run's
  // count stays.
  g_Missiles = f.Missiles();
}

// The same arithmetic without objects: each missile's fixed-point step, its
// surface sample and target test; each tank's turret turn and range test.
void PlainArithmetic(benchmark::State& state) {
  struct Shot {
    int32_t fixed[3], velocity[3];
  };
  std::unique_ptr<CWorld> world = std::make_unique<CWorld>();
  world->Create("bench", 128, 128, 0);
  // The fallback of 500 serves when WeaponTick was filtered out or left no missiles.
  const int32_t missiles = g_Missiles > 0 ? g_Missiles : 500;
  std::vector<Shot> shots(static_cast<size_t>(missiles));
  uint32_t g = 4410;
  for (Shot& s : shots) {
    // Positions carry 8 fraction bits below the 256 units of a cell, so a cell is 65536 here.
    for (int32_t i = 0; i < 2; ++i) s.fixed[i] = (40 * 256 + RandomNext(g) % (20 * 256)) * 256;
    s.fixed[2] = 1064 * 256;
    // 32 units a step, one cell in eight steps.
    s.velocity[0] = 32 * 256, s.velocity[1] = 0, s.velocity[2] = 0;
  }
  std::vector<int32_t> yaw(200, 0);
  for (auto _ : state) {
    int32_t hits = 0;
    for (Shot& s : shots) {
      for (int32_t i = 0; i < 3; ++i) s.fixed[i] += s.velocity[i];
      // Sends a shot past cell 100 back to cell 40, which keeps it on the 128-cell map however
      // long the loop runs. From cell 40 to cell 100 it takes 480 steps.
      if (s.fixed[0] > 100 * 256 * 256) s.fixed[0] = 40 * 256 * 256;
      const int32_t x = s.fixed[0] >> 8, y = s.fixed[1] >> 8, z = s.fixed[2] >> 8;
      hits += z <= MissileSurfaceHeight(world.get(), x, y);
      hits += ApproxDistance3(x - 50 * 256, y - 40 * 256, z - 1064) < 128;
    }
    for (size_t i = 0; i < yaw.size(); ++i) {
      // The cast to a signed byte gives the shorter way round a circle of 256. With yaw 0 and
      // target 200 the difference is -200, which becomes 56, so the next line turns down to -8,
      // the same heading as 248.
      const int32_t diff = static_cast<int8_t>(static_cast<uint8_t>(yaw[i] - static_cast<int32_t>(i)));
      // Turns by at most 8; a smaller difference is taken in full, so the yaw settles on its
      // target.
      yaw[i] += diff > 8 ? -8 : diff < -8 ? 8 : -diff;
      hits += GameDistance(static_cast<int32_t>(i) * 256, 1536) <= 10 * 256;
    }
    benchmark::DoNotOptimize(hits);
  }
}

// Must stay registered before PlainArithmetic, which reads the missile count this one leaves.
BENCHMARK(WeaponTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainArithmetic)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tick = reporter.Time("WeaponTick"), plain = reporter.Time("PlainArithmetic");
  std::printf("\nmissiles in flight: %d, firing tanks: 200, shots %lld\n", g_Missiles,
              static_cast<long long>(GetWeaponStatistics().nShots));
  if (tick > 0 && plain > 0) std::printf("ratio: weapon tick / plain arithmetic: %.2f\n", tick / plain);
  benchmark::Shutdown();
  return 0;
}
