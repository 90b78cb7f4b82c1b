/*
 * Supplies integer distances and angle bytes, segment crossings, random streams and x87 precision
 * control. Distances go through ISqrt and the angle bytes through g_AtanTable, so these results
 * need no floating point. The random functions advance global states, which makes each value
 * depend on the number and order of earlier draws. The precision switch is a single flag rather
 * than a counter, so nested users must heed the result of FpuSetHighPrecision.
 */
#include "engine/Misc/int_math.h"

#include "engine/Misc/stream.h"

// The same portable scalar arctangent as the engine math, so the result is
// identical on every machine.
#include <sleef.h>

namespace int_math_local {

// Wrapping difference without signed overflow.
int32_t WrapSub(int32_t a, int32_t b) {
  // Unsigned subtraction wraps by definition: INT32_MIN minus 1 gives INT32_MAX.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Larger side plus half the smaller: 30 and 40 give 55, where the true length is 50.
int32_t ApproxDistance64(int64_t a, int64_t b) {
  return static_cast<int32_t>(a < b ? b + a / 2 : a + b / 2);
}

int32_t IntLength(int32_t dx, int32_t dy, int32_t dz) {
  int64_t ax = Abs64(dx), ay = Abs64(dy), az = Abs64(dz);
  uint64_t sum = static_cast<uint64_t>(ax * ax) + static_cast<uint64_t>(ay * ay) +
                 static_cast<uint64_t>(az * az);
  // Each square is at most 2^62, so the sum of three fits 64 bits. (60000, 60000, 0) sums to
  // 7200000000, too large for ISqrt, and gets the approximation 90000 instead of about 84853.
  if (sum < 0xFFFFFFFFull) return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(sum)));
  return ApproxDistance64(ax, ay);
}

// Direction byte of (dx, dy) by octant; see CalcAngle256.
uint8_t AngleOfDelta(int32_t dx32, int32_t dy32) {
  // Settling the axes first leaves both deltas nonzero for the divisions below. Two equal points
  // end here too and give 64.
  if (dy32 == 0) return dx32 >= 0 ? 64 : 192;
  if (dx32 == 0) return dy32 > 0 ? 0 : 128;
  int64_t dx = dx32, dy = dy32;
  if (Abs64(dx) >= 0x7FFFFF || Abs64(dy) >= 0x7FFFFF) {
    dx /= 256;
    dy /= 256;
  }
  // After scaling one of the two may be 0; the branches below never divide by
  // a zero (the larger magnitude is always at least 0x7FFF then).
  const int32_t* t = g_AtanTable;
  // Each branch divides the smaller magnitude by the larger, keeping the index within 0..256, and
  // adds or subtracts the result from the nearest axis. For dx = 100, dy = 50 the index is 128,
  // the entry 19 and the angle 64 - 19 = 45.
  int32_t a;
  if (dx >= 0 && dy >= 0)
    a = dx > dy ? 64 - t[dy * 256 / dx] : t[dx * 256 / dy];
  else if (dx >= 0)
    a = dx > -dy ? 64 + t[-dy * 256 / dx] : 128 - t[dx * 256 / -dy];
  else if (dy >= 0)
    a = -dx > dy ? 192 + t[dy * 256 / -dx] : 256 - t[-dx * 256 / dy];
  else
    a = -dx > -dy ? 192 - t[dy * 256 / dx] : 128 + t[dx * 256 / dy];
  // The cast closes the circle: dx = -1, dy = 1000 gives 256 - 0, which wraps to 0, the +y
  // direction.
  return static_cast<uint8_t>(a);
}

void NoRandomTrace(int32_t, int32_t, int32_t) {}

// Never null, because SetRandomTraceHook replaces null with NoRandomTrace; RandomStreamTraced
// therefore calls it without a test.
RandomTraceHook s_randomTraceHook = NoRandomTrace;
uint32_t s_crtRandState = 1;
bool s_fpuHighPrecision = false;

void FpuLoadControlWord(uint16_t cw) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#else
  (void)cw;
#endif
}

}  // namespace int_math_local

using namespace int_math_local;

// The 257th entry serves equal deltas, whose ratio index is exactly 256: 32 steps, or 45 degrees.
const int32_t g_AtanTable[257] = {
    0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5,
    5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 10, 10,
    10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13,
    13, 13, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 17,
    17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 20, 20,
    20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 23,
    23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25,
    25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 28, 28,
    28, 28, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 30, 30, 30, 30,
    30, 30, 30, 30, 30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 32, 32, 32, 32, 32,
    32, 32
};

int32_t AbsOfInt(const int32_t* value) {
  // Wraps for INT32_MIN as the 32-bit negation does.
  return *value < 0 ? WrapSub(0, *value) : *value;
}

int32_t MaxOfInts(const int32_t* a, const int32_t* b) { return *a > *b ? *a : *b; }
int32_t MinOfInts(const int32_t* a, const int32_t* b) { return *a < *b ? *a : *b; }

int32_t Clamp(const int32_t* value, const int32_t* low, const int32_t* high) {
  if (*value < *low) return *low;
  if (*value > *high) return *high;
  return *value;
}

int32_t ApproxDistance(const int32_t* a, const int32_t* b) { return ApproxDistance64(*a, *b); }

uint32_t ISqrt(uint32_t x) {
  const auto& t = g_SqrtTable;
  // Entries hold 16 times the root, so a shift by 4 gives the answer directly for an index below
  // 256.
  if (x < 256) return t[x] >> 4;
  uint32_t r;
  // The top bits of x pick an entry, which is scaled to the range and raised by 1 so that it is
  // not too low; the final square test takes back any excess. For x = 1000, entry 250 is 252, 252
  // >> 3 is 31, plus 1 is 32, and since 1024 > 1000 the result is 31.
  if (x < (1u << 16)) {
    if (x < (1u << 10))
      r = (t[x >> 2] >> 3) + 1;
    else if (x < (1u << 12))
      r = (t[x >> 4] >> 2) + 1;
    else if (x < (1u << 14))
      r = (t[x >> 6] >> 1) + 1;
    else
      r = t[x >> 8] + 1;
  } else if (x < (1u << 24)) {
    uint32_t c;
    if (x < (1u << 18))
      c = t[x >> 10] << 1;
    else if (x < (1u << 20))
      c = t[x >> 12] << 2;
    else if (x < (1u << 22))
      c = t[x >> 14] << 3;
    else
      c = t[x >> 16] << 4;
    // One Newton step refines the scaled entry. For x = 100000, entry 97 is 157, c is 314, x / c
    // is 318 and r is 633 / 2 = 316, whose square 99856 passes the final test.
    r = (x / c + c + 1) / 2;
  } else {
    // 0xFFFE0000 is one less than 65535 squared, so each x above it has the root 65535.
    if (x > 0xFFFE0000u) return 65535;
    uint32_t c;
    if (x < (1u << 26))
      c = t[x >> 18] << 5;
    else if (x < (1u << 28))
      c = t[x >> 20] << 6;
    else if (x < (1u << 30))
      c = t[x >> 22] << 7;
    else
      c = t[x >> 24] << 8;
    // From 2^24 up the estimate is scaled by 32 or more and is coarser, so a second step follows.
    c = (x / c + c + 1) / 2;
    r = (x / c + c + 1) / 2;
  }
  // 64-bit square: r can reach 65536 near the top of the range.
  return static_cast<uint64_t>(r) * r > x ? r - 1 : r;
}

int32_t Distance2D(int32_t dx, int32_t dy) { return IntLength(dx, dy, 0); }
int32_t Distance3D(int32_t dx, int32_t dy, int32_t dz) { return IntLength(dx, dy, dz); }

uint8_t CalcAngle256(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Coordinates more than 2^31 - 1 apart wrap instead of overflowing, and the direction then
  // follows the wrapped delta.
  return AngleOfDelta(WrapSub(x2, x1), WrapSub(y2, y1));
}

// The parameters come dy first, the reverse of AngleOfDelta, so the swap here is needed.
uint8_t CalcAngle256Delta(int32_t dy, int32_t dx) { return AngleOfDelta(dx, dy); }

int8_t CalcPitch256(int32_t h32, int32_t dz32) {
  // Level wins over vertical: when both distances are zero the pitch is 0.
  if (dz32 == 0) return 0;
  if (h32 == 0) return dz32 >= 0 ? 64 : -64;
  // h is a distance; its magnitude keeps a negative argument inside the table.
  int64_t h = Abs64(h32), dz = dz32;
  if (Abs64(dz) >= 0x7FFFFF || h >= 0x7FFFFF) {
    dz /= 256;
    h /= 256;
  }
  const int32_t* t = g_AtanTable;
  int32_t a;
  // Up to 45 degrees the table is read directly, beyond that as the complement to 64. h = 100, dz
  // = 50 gives 19; h = 50, dz = 100 gives 64 - 19 = 45; a negative dz mirrors the sign.
  if (dz >= 0)
    a = h > dz ? t[dz * 256 / h] : 64 - t[h * 256 / dz];
  else
    a = h > -dz ? -t[-dz * 256 / h] : t[h * 256 / -dz] - 64;
  return static_cast<int8_t>(a);
}

// Signed result from -128 to 128 with 0 along +x, unlike CalcAngle256, which has 0 along +y.
int64_t AngleFromAtan2(double dy, double dx) {
  return static_cast<int64_t>(Sleef_atan2d1_u10purec(dy, dx) * 128.0 / 3.14159265358979323846);
}

int32_t SegmentCrossesHorizontal(float x1, float y1, float x2, float y2, float y, float xmin,
                                 float xmax, float* outX, float* outY) {
  // A segment parallel to the line never counts as crossing, even when it lies on it; this also
  // keeps the slope below from being zero.
  if (y1 == y2) return 0;
  if (y < (y1 < y2 ? y1 : y2) || y > (y1 < y2 ? y2 : y1)) return 0;
  float x;
  if (x1 != x2) {
    // Solves y = m * x + b for x. From (2, 0) to (12, 20), m is 2 and b is -4, so y = 10 gives x =
    // 14 / 2 = 7.
    x = (y - (y1 * x2 - x1 * y2) / (x2 - x1)) / ((y2 - y1) / (x2 - x1));
    // Rounding can put x just outside the segment; that counts as no crossing.
    if (x < (x1 < x2 ? x1 : x2) || x > (x1 < x2 ? x2 : x1)) return 0;
  } else {
    // A vertical segment has no finite slope, but its x is known.
    x = x1;
  }
  if (x < xmin || x > xmax) return 0;
  *outX = x;
  *outY = y;
  return 1;
}

int32_t SegmentCrossesVertical(float x1, float y1, float x2, float y2, float x, float ymin,
                               float ymax, float* outX, float* outY) {
  if (x1 == x2) return 0;
  if (x < (x1 < x2 ? x1 : x2) || x > (x1 < x2 ? x2 : x1)) return 0;
  float y;
  if (y1 != y2) {
    // Here the line equation is evaluated at x directly; x1 and x2 differ, as equal ones returned
    // 0 above.
    y = (y2 - y1) / (x2 - x1) * x + (y1 * x2 - x1 * y2) / (x2 - x1);
    if (y < (y1 < y2 ? y1 : y2) || y > (y1 < y2 ? y2 : y1)) return 0;
  } else {
    y = y1;
  }
  if (y < ymin || y > ymax) return 0;
  *outX = x;
  *outY = y;
  return 1;
}

// ---------------------------------------------------------------------------
// Random streams

uint32_t g_RandomStreams[kRandomStreamCount] = {1, 1, 1, 1, 1, 1, 1, 1};

// Draws first and reports afterwards, so the hook sees the value the caller gets. k must be 1..8,
// as it indexes the states unchecked.
int32_t RandomStreamTraced(int32_t k, int32_t tag) {
  int32_t value = RandomStream(k);
  s_randomTraceHook(k, tag, value);
  return value;
}

int32_t Random1(int32_t tag) { return RandomStreamTraced(1, tag); }
int32_t Random2(int32_t tag) { return RandomStreamTraced(2, tag); }
int32_t Random3(int32_t tag) { return RandomStreamTraced(3, tag); }
int32_t Random4(int32_t tag) { return RandomStreamTraced(4, tag); }
int32_t Random5(int32_t tag) { return RandomStreamTraced(5, tag); }
int32_t Random6(int32_t tag) { return RandomStreamTraced(6, tag); }
int32_t Random7(int32_t tag) { return RandomStreamTraced(7, tag); }
int32_t Random8(int32_t tag) { return RandomStreamTraced(8, tag); }

void SetRandomTraceHook(RandomTraceHook hook) { s_randomTraceHook = hook ? hook : NoRandomTrace; }

void CrtSrand(uint32_t seed) { s_crtRandState = seed; }
int32_t CrtRand() { return RandomNext(s_crtRandState); }
uint32_t CrtRandState() { return s_crtRandState; }

// The C generator ends eight draws past the seed, and each stream starts from a 15-bit value. Seed
// 1 makes the first state 2745024 >> 16 = 41.
void SeedRandomStreams(uint32_t seed) {
  CrtSrand(seed);
  for (auto& state : g_RandomStreams) state = static_cast<uint32_t>(CrtRand());
}

// The C generator's state is left alone.
void ResetRandomStreams() {
  for (auto& state : g_RandomStreams) state = 1;
}

void SaveRandomStreams(CStream* stream) {
  for (uint32_t state : g_RandomStreams) stream->WriteU32(state);
}

void LoadRandomStreams(CStream* stream) {
  // Collected locally first, because a read failing midway would otherwise leave a mix of old and
  // new states.
  uint32_t states[kRandomStreamCount];
  for (auto& state : states)
    if (!stream->ReadU32(&state)) return;
  for (int32_t k = 0; k < kRandomStreamCount; ++k) g_RandomStreams[k] = states[k];
}

// ---------------------------------------------------------------------------
// x87 precision

int32_t FpuSetHighPrecision() {
  // A nested caller gets 0 and should then leave the restore to the outer one, since a single
  // restore ends high precision for both.
  if (s_fpuHighPrecision) return 0;
  s_fpuHighPrecision = true;
  // 53-bit word first, then the precision field alone to 64 bits.
  FpuLoadControlWord(kFpuControlNormal);
  FpuLoadControlWord(kFpuControlHigh);
  return 1;
}

// Loads the fixed normal word, not whatever was active before FpuSetHighPrecision.
void FpuRestorePrecision() {
  FpuLoadControlWord(kFpuControlNormal);
  s_fpuHighPrecision = false;
}

bool FpuIsHighPrecision() { return s_fpuHighPrecision; }

// Asks the unit itself, whereas FpuIsHighPrecision reports only the flag; the flag also changes on
// processors where no control word is loaded.
uint16_t FpuGetControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}
