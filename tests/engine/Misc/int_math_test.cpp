/*
 * Checks the integer maths against floating-point results or values worked out by hand: square
 * roots, angles, distances, segment crossings, random streams and the FPU precision switch. A full
 * turn is 256 steps, with 0 along +y and 64 along +x. The random streams, their trace hook and the
 * FPU control word are shared by the whole process, so the tests that draw numbers seed or reset
 * the streams first, and the hook and control word are put back at the end.
 */
#include "engine/Misc/int_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The cases sit on both sides of a step in the root. 65535 squared is 0xFFFE0001, so 0xFFFE0000
// must still give 65534.
TEST(IntMath, ISqrtTableCases) {
  struct Case {
    uint32_t x, root;
  } cases[] = {
      {0, 0},        {1, 1},          {255, 15},          {256, 16},
      {65535, 255},  {65536, 256},    {0xFFFE0000u, 65534}, {0xFFFFFFFFu, 65535},
      {1023, 31},    {1024, 32},      {(1u << 24) - 1, 4095}, {1u << 24, 4096},
  };
  for (const auto& c : cases) EXPECT_EQ(ISqrt(c.x), c.root) << c.x;
}

// Every range of the table lookup, at each perfect square and its neighbours.
TEST(IntMath, ISqrtIsFloorAroundEverySquare) {
  // The counter is 64-bit so that the products are formed without overflow. The largest value
  // tested, 65535 * 65536 = 4294901760, still fits in 32 bits.
  for (uint64_t r = 1; r <= 65535; ++r) {
    uint32_t sq = static_cast<uint32_t>(r * r);
    ASSERT_EQ(ISqrt(sq), r) << sq;
    ASSERT_EQ(ISqrt(sq - 1), r - 1) << sq - 1;
    if (r < 65535) {
      ASSERT_EQ(ISqrt(sq + 1), r) << sq + 1;
    }
    uint32_t mid = static_cast<uint32_t>(r * r + r);  // just below (r + 1)^2 - r
    ASSERT_EQ(ISqrt(mid), r) << mid;
  }
}

// An entry is 16 times the root, rounded down, and just fits a byte: for 255 the product is
// 255.49, stored as 255.
TEST(IntMath, SqrtTableEntries) {
  for (uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(g_SqrtTable[i], static_cast<uint8_t>(std::floor(16.0 * std::sqrt(double(i))))) << i;
}

TEST(IntMath, AtanTableRisesToAnEighthTurn) {
  EXPECT_EQ(g_AtanTable[0], 0);
  EXPECT_EQ(g_AtanTable[256], 32);
  for (int k = 0; k <= 256; ++k)
    EXPECT_EQ(g_AtanTable[k], std::lround(std::atan(k / 256.0) * 128 / M_PI)) << k;
}

// Two equal points give 64, not 0. The last rows use deltas near the 32-bit limits, including
// INT32_MIN, whose magnitude does not fit in an int32_t.
TEST(IntMath, CalcAngle256Directions) {
  struct Case {
    int32_t x, y;
    int angle;
  } cases[] = {
      {10, 0, 64},     {-10, 0, 192},   {0, 10, 0},     {0, -10, 128}, {10, 10, 32},
      {10, -10, 96},   {-10, -10, 160}, {-10, 10, 224}, {0, 0, 64},    {100, 1, 64},
      {1, 100, 0},     {-1, 100, 0},    {-100, 1, 192},
      // Large deltas are scaled by 256 before the table is used.
      {0x7FFFFFFF, 100, 64}, {0x7FFFFFFF, 0x7FFFFFFF, 32}, {-0x7FFFFFFF, -100, 192},
      {100, INT32_MIN, 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalcAngle256(0, 0, c.x, c.y), c.angle) << c.x << "," << c.y;
    // The delta form takes y before x, the reverse of the point form above.
    EXPECT_EQ(CalcAngle256Delta(c.y, c.x), c.angle) << c.x << "," << c.y;
  }
  EXPECT_EQ(CalcAngle256(5, 5, 15, 15), 32);
}

TEST(IntMath, CalcAngle256AgreesWithAtan2) {
  // Away from the axes the octant formulas track the true angle to one step.
  for (int32_t y = -300; y <= 300; y += 7)
    for (int32_t x = -300; x <= 300; x += 11) {
      if (x == 0 || y == 0) continue;
      double turns = std::atan2(double(x), double(y)) / (2 * M_PI);  // from +y towards +x
      // The mask brings negative angles into 0..255: a quarter turn towards -x is -64 and becomes
      // 192.
      int expected = static_cast<int>(std::lround(turns * 256)) & 255;
      int got = CalcAngle256(0, 0, x, y);
      // The difference wraps as well, so 255 means one step below the expected angle. Got 255
      // against expected 0 is such a case.
      int diff = ((got - expected) & 255);
      EXPECT_TRUE(diff <= 1 || diff == 255) << x << "," << y << " got " << got;
    }
}

TEST(IntMath, CalcPitch256Cases) {
  struct Case {
    int32_t h, dz;
    int pitch;
  } cases[] = {
      {100, 0, 0},   {0, 5, 64},      {0, -5, -64},  {100, 100, 32}, {100, -100, -32},
      {100, 300, 51}, {100, -300, -51}, {300, 100, 13}, {10, 1000, 64}, {1000, 10, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 32},
      {0x7FFFFFFF, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CalcPitch256(c.h, c.dz), c.pitch) << c.h << "," << c.dz;
}

// Sides up to 65535 use the exact root, rounded down: (2, 3) gives 3 for the root of 13. From
// 65536 on the square no longer fits 32 bits, and the result is the longer side plus half the
// shorter, 65536 + 5. INT32_MIN has no positive counterpart and comes back unchanged.
TEST(IntMath, Distances) {
  struct Case {
    int32_t dx, dy, dz, d2, d3;
  } cases[] = {
      {3, -4, 0, 5, 5},
      {65535, 0, 0, 65535, 65535},
      {65536, 0, 0, 65536, 65536},
      {65536, 10, 0, 65536 + 5, 65536 + 5},
      {10, 65536, 0, 65536 + 5, 65536 + 5},
      {2, 3, 6, 3, 7},
      {50000, 0, 50000, 50000, 50000},  // 3D sum past 32 bits: dz is ignored
      {INT32_MIN, 0, 0, INT32_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Distance2D(c.dx, c.dy), c.d2) << c.dx << "," << c.dy;
    EXPECT_EQ(Distance3D(c.dx, c.dy, c.dz), c.d3) << c.dx << "," << c.dy << "," << c.dz;
  }
}

TEST(IntMath, SmallHelpers) {
  int32_t a = -7, b = 3, c = 12, lo = 0, hi = 10, m = INT32_MIN;
  EXPECT_EQ(AbsOfInt(&a), 7);
  EXPECT_EQ(AbsOfInt(&m), INT32_MIN);
  EXPECT_EQ(MaxOfInts(&a, &b), 3);
  EXPECT_EQ(MinOfInts(&a, &b), -7);
  EXPECT_EQ(Clamp(&a, &lo, &hi), 0);
  EXPECT_EQ(Clamp(&c, &lo, &hi), 10);
  EXPECT_EQ(Clamp(&b, &lo, &hi), 3);
  int32_t x = 4, y = 10;
  // The estimate is the longer side plus half the shorter, 10 + 4 / 2 = 12, in either argument
  // order.
  EXPECT_EQ(ApproxDistance(&x, &y), 12);
  EXPECT_EQ(ApproxDistance(&y, &x), 12);
}

// The result is signed and truncated, unlike CalcAngle256: (-1, 1) gives -32 here, where the other
// function gives 224.
TEST(IntMath, AngleFromAtan2) {
  EXPECT_EQ(AngleFromAtan2(1, 1), 32);
  EXPECT_EQ(AngleFromAtan2(0, -1), 128);
  EXPECT_EQ(AngleFromAtan2(-1, 1), -32);
  EXPECT_EQ(AngleFromAtan2(1, 0), 64);
  EXPECT_EQ(AngleFromAtan2(1, 2), 18);  // 18.89 truncated
}

TEST(IntMath, SegmentCrossings) {
  float x = -1, y = -1;
  EXPECT_EQ(SegmentCrossesHorizontal(0, 0, 10, 10, 5, 0, 10, &x, &y), 1);
  EXPECT_FLOAT_EQ(x, 5);
  EXPECT_FLOAT_EQ(y, 5);
  // The segment ends exactly on the line y = 10, and an end point counts as a crossing.
  EXPECT_EQ(SegmentCrossesHorizontal(2, 0, 2, 10, 10, 0, 10, &x, &y), 1);  // vertical segment
  EXPECT_FLOAT_EQ(x, 2);
  EXPECT_FLOAT_EQ(y, 10);
  // The outputs are set to -1 again so that the check after the three misses can show that x was
  // not written.
  x = y = -1;
  // This segment lies on the line itself and is still reported as no crossing.
  EXPECT_EQ(SegmentCrossesHorizontal(0, 0, 10, 0, 0, 0, 10, &x, &y), 0);   // parallel
  EXPECT_EQ(SegmentCrossesHorizontal(0, 0, 10, 10, 11, 0, 10, &x, &y), 0);  // beyond the end
  EXPECT_EQ(SegmentCrossesHorizontal(0, 0, 10, 10, 5, 6, 10, &x, &y), 0);   // outside the range
  EXPECT_FLOAT_EQ(x, -1);

  EXPECT_EQ(SegmentCrossesVertical(0, 0, 10, 20, 5, 0, 20, &x, &y), 1);
  EXPECT_FLOAT_EQ(x, 5);
  EXPECT_FLOAT_EQ(y, 10);
  EXPECT_EQ(SegmentCrossesVertical(0, 3, 10, 3, 4, 0, 5, &x, &y), 1);  // horizontal segment
  EXPECT_FLOAT_EQ(y, 3);
  EXPECT_EQ(SegmentCrossesVertical(0, 3, 0, 9, 0, 0, 10, &x, &y), 0);  // parallel
  // The crossing is at y = 10, outside the allowed range 11..20.
  EXPECT_EQ(SegmentCrossesVertical(0, 0, 10, 20, 5, 11, 20, &x, &y), 0);
}

// ---------------------------------------------------------------------------

std::vector<uint32_t> CrtStates(uint32_t seed, int n) {
  std::vector<uint32_t> out;
  uint32_t g = seed;
  for (int i = 0; i < n; ++i) {
    // This repeats the rand() of the Microsoft C runtime, independent of the code under test. From
    // seed 1 the state becomes 2745024, and its bits 16 to 30 give 41.
    g = g * 214013u + 2531011u;
    out.push_back((g >> 16) & 0x7FFF);
  }
  return out;
}

TEST(RandomStreams, SeedGivesTheFirstEightCrtDraws) {
  for (uint32_t seed : {0u, 1u, 17u, 12345u, 0xFFFFFFFFu}) {
    SeedRandomStreams(seed);
    // Eight draws fill the streams; the ninth is what CrtRand must return next.
    auto expected = CrtStates(seed, 9);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g_RandomStreams[k], expected[k]) << seed << " " << k;
    // The C-library generator goes on from where the seeding left it.
    EXPECT_EQ(CrtRand(), static_cast<int32_t>(expected[8]));
  }
  SeedRandomStreams(17);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g_RandomStreams[k] * 255 / 32767, g_RandomTable[k]);
}

TEST(RandomStreams, KnownSequence) {
  // Seeding with 1: the states are 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358.
  SeedRandomStreams(1);
  const uint32_t states[8] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g_RandomStreams[k], states[k]);
  // Stream numbers start at 1, so RandomStream(1) advances g_RandomStreams[0]. Its state is the
  // 15-bit draw 41 itself, not the generator's full 32-bit state, and the next value is 172.
  uint32_t s = 41;
  int32_t first = static_cast<int32_t>(((s * 214013u + 2531011u) >> 16) & 0x7FFF);
  EXPECT_EQ(RandomStream(1), first);
  EXPECT_EQ(g_RandomStreams[1], 18467u);  // other streams untouched
}

TEST(RandomStreams, ResetAndTraceHook) {
  ResetRandomStreams();
  for (uint32_t s : g_RandomStreams) EXPECT_EQ(s, 1u);
  EXPECT_EQ(RandomStream(2), 41);  // rand() seeded with 1 starts at 41

  // Static storage lets the hook below use the vector without a capture.
  static std::vector<int32_t> seen;
  seen.clear();
  SetRandomTraceHook([](int32_t stream, int32_t tag, int32_t value) {
    seen.insert(seen.end(), {stream, tag, value});
  });
  ResetRandomStreams();
  int32_t v = Random7(99);
  int32_t w = Random3(-4);
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 99, v, 3, -4, w}));
  // With the hook removed, the draw below must leave the six recorded numbers as they are.
  SetRandomTraceHook(nullptr);
  Random1(5);
  EXPECT_EQ(seen.size(), 6u);
  ResetRandomStreams();
}

TEST(RandomStreams, RandomTableIsFixed) {
  auto values = CrtStates(17, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(g_RandomTable[i], values[i] * 255 / 32767) << i;
  EXPECT_EQ(g_RandomTable[0], 0);  // 17 gives 94 first
}

// The first call reports 1 for the change and the nested call 0. Restoring is not counted: a
// single restore ends high precision even after two calls to set it.
TEST(Fpu, PrecisionBracketNests) {
  ASSERT_FALSE(FpuIsHighPrecision());
  EXPECT_EQ(FpuSetHighPrecision(), 1);
  EXPECT_TRUE(FpuIsHighPrecision());
#if defined(__x86_64__) || defined(__i386__)
  // The mask keeps the exception, precision and rounding bits and leaves out reserved bits that
  // may read as 1. In 0x033F the precision field selects a 64-bit mantissa, in 0x023F further down
  // a 53-bit one.
  EXPECT_EQ(FpuGetControlWord() & 0x1F3F, 0x033F);
#endif
  EXPECT_EQ(FpuSetHighPrecision(), 0);
  FpuRestorePrecision();
  EXPECT_FALSE(FpuIsHighPrecision());
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(FpuGetControlWord() & 0x1F3F, 0x023F);
#endif
  FpuRestorePrecision();  // back to the process default so later tests see it
#if defined(__x86_64__) || defined(__i386__)
  // 0x037F is the value the x87 unit has after initialisation.
  uint16_t cw = 0x037F;
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
}

}  // namespace
