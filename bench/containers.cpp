// CArray and CMap against std::vector and std::unordered_map on the same work;
// after the runs, each pair is printed as a time ratio (ours / standard).
// Blocks of 128 KiB and more come from fresh mapped pages by default, whose
// page faults can dominate the standard containers' figures; run with
// MALLOC_MMAP_THRESHOLD_=1000000000 MALLOC_TRIM_THRESHOLD_=1000000000 to
// compare the containers alone.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Misc/containers.h"

namespace {

constexpr int kArrayCount = 100000;
constexpr int kMapCount = 20000;
// Slightly more buckets than keys, about one key per bucket (20000 / 20011).
constexpr int kMapBuckets = 20011;

// A linear congruential generator wrapping at 32 bits; from 4410 the first key is 946328341. Its
// multiplier is one more than a multiple of 4 and its increment is odd, so it runs through all
// 32-bit values before repeating and the keys are distinct.
std::vector<uint32_t> MakeKeys(int n) {
  std::vector<uint32_t> keys;
  uint32_t g = 4410;
  for (int i = 0; i < n; ++i) {
    g = g * 214013u + 2531011u;
    keys.push_back(g);
  }
  return keys;
}
const std::vector<uint32_t>& Keys() {
  static const std::vector<uint32_t> keys = MakeKeys(kMapCount);
  return keys;
}

// The array is made and destroyed inside the loop, so the time covers growth from empty and the
// final release as well as the adds. The vector version does the same, without a reserve.
void ArrayAdd_CArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CArray<int32_t> a;
    for (int i = 0; i < n; ++i) a.Add(i);
    benchmark::DoNotOptimize(a.GetData());
  }
}
void ArrayAdd_Vector(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
}

// Adds 10,000 copies of one string, so the cost of copying an element, also when the array grows,
// counts along with the allocations.
void StringArrayAdd_CArray(benchmark::State& state) {
  CString s("shared text");
  for (auto _ : state) {
    CArray<CString> a;
    for (int i = 0; i < kArrayCount / 10; ++i) a.Add(s);
    benchmark::DoNotOptimize(a.GetData());
  }
}
void StringArrayAdd_Vector(benchmark::State& state) {
  std::string s("shared text");
  for (auto _ : state) {
    std::vector<std::string> v;
    for (int i = 0; i < kArrayCount / 10; ++i) v.push_back(s);
    benchmark::DoNotOptimize(v.data());
  }
}

void MapInsert_CMap(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    CMap m;
    // Table set-up is part of the timed work here, as is the reserve in the standard version.
    m.InitHashTable(kMapBuckets);
    for (uint32_t k : keys) m.SetAt(k, k);
    benchmark::DoNotOptimize(m.GetCount());
  }
}
void MapInsert_Unordered(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    std::unordered_map<uint32_t, uint32_t> m;
    // At the default maximum load factor of 1 this gives at least 20011 buckets, so no rehash
    // happens during the inserts.
    m.reserve(kMapBuckets);
    for (uint32_t k : keys) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
}

// The map is filled before the timed loop, leaving lookups alone in the figure: one pass over
// stored keys, then one over each key plus one.
void MapFind_CMap(benchmark::State& state) {
  const auto& keys = Keys();
  CMap m;
  m.InitHashTable(kMapBuckets);
  for (uint32_t k : keys) m.SetAt(k, k);
  for (auto _ : state) {
    uint32_t sum = 0, v = 0;
    // Summing the results and handing the sum to DoNotOptimize keeps the compiler from dropping
    // the lookups.
    for (uint32_t k : keys) sum += m.Lookup(k, v) ? v : 0;
    for (uint32_t k : keys) sum += m.Lookup(k + 1, v);  // misses
    benchmark::DoNotOptimize(sum);
  }
}
void MapFind_Unordered(benchmark::State& state) {
  const auto& keys = Keys();
  std::unordered_map<uint32_t, uint32_t> m;
  m.reserve(kMapBuckets);
  for (uint32_t k : keys) m[k] = k;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t k : keys) {
      auto it = m.find(k);
      sum += it != m.end() ? it->second : 0;
    }
    for (uint32_t k : keys) sum += m.count(k + 1) != 0;
    benchmark::DoNotOptimize(sum);
  }
}

// The growth step is capped at 1024 elements, so long arrays reallocate often.
BENCHMARK(ArrayAdd_CArray)->Arg(1000)->Arg(kArrayCount);
// The arguments must match those of the CArray benchmark, since the ratios pair runs of equal
// length.
BENCHMARK(ArrayAdd_Vector)->Arg(1000)->Arg(kArrayCount);
BENCHMARK(StringArrayAdd_CArray);
BENCHMARK(StringArrayAdd_Vector);
BENCHMARK(MapInsert_CMap);
BENCHMARK(MapInsert_Unordered);
BENCHMARK(MapFind_CMap);
BENCHMARK(MapFind_Unordered);

// Keeps the time per iteration of every run for the ratio lines.
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The second and third entries are the names the library gives the runs: the function, then a
  // slash and the argument if it has one. A renamed benchmark or a changed kArrayCount needs the
  // same change here.
  const char* pairs[][3] = {
      {"CArray<int32_t>::Add x1000 vs std::vector::push_back", "ArrayAdd_CArray/1000",
       "ArrayAdd_Vector/1000"},
      {"CArray<int32_t>::Add x100000 vs std::vector::push_back", "ArrayAdd_CArray/100000",
       "ArrayAdd_Vector/100000"},
      {"CArray<CString>::Add vs std::vector<std::string>", "StringArrayAdd_CArray",
       "StringArrayAdd_Vector"},
      {"CMap::SetAt vs std::unordered_map insert", "MapInsert_CMap", "MapInsert_Unordered"},
      {"CMap::Lookup vs std::unordered_map::find", "MapFind_CMap", "MapFind_Unordered"},
  };
  std::printf("\nratio (ours / standard, below 1 is faster):\n");
  for (const auto& p : pairs) {
    double ours = reporter.Time(p[1]), theirs = reporter.Time(p[2]);
    // A pair is printed just when both times are positive, which also keeps the division from a
    // zero divisor.
    if (ours > 0 && theirs > 0) std::printf("  %-56s %6.2f\n", p[0], ours / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
