// Integer helpers of the game logic: exact square root, direction and pitch
// bytes, integer distances; the eight numbered random streams; the x87
// precision bracket around game-logic work.
#pragma once

#include <array>
#include <cstdint>

class CStream;

int32_t AbsOfInt(const int32_t* value);
int32_t MaxOfInts(const int32_t* a, const int32_t* b);
int32_t MinOfInts(const int32_t* a, const int32_t* b);
int32_t Clamp(const int32_t* value, const int32_t* low, const int32_t* high);
// a < b ? b + a / 2 : a + b / 2 over two non-negative deltas.
int32_t ApproxDistance(const int32_t* a, const int32_t* b);

// floor(sqrt(x)) from a 256-entry table and at most two Newton steps.
uint32_t ISqrt(uint32_t x);

// Exact integer length while the squared length fits 32 bits; beyond that the
// ApproxDistance of the horizontal components (dz ignored).
int32_t Distance2D(int32_t dx, int32_t dy);
int32_t Distance3D(int32_t dx, int32_t dy, int32_t dz);

// Direction byte: 256 steps a turn, 0 along +y, 64 along +x, 128 along -y,
// 192 along -x.
uint8_t CalcAngle256(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
uint8_t CalcAngle256Delta(int32_t dy, int32_t dx);
// Elevation angle for horizontal distance h >= 0 and height difference dz:
// -64..64, 64 straight up.
int8_t CalcPitch256(int32_t h, int32_t dz);
// atan2(dy, dx) * 128 / pi, truncated.
int64_t AngleFromAtan2(double dy, double dx);

// Crossing of a segment with the line y (resp. x) inside [min, max]; 1 and the
// point, else 0 with the outputs untouched.
int32_t SegmentCrossesHorizontal(float x1, float y1, float x2, float y2, float y, float xmin,
                                 float xmax, float* outX, float* outY);
int32_t SegmentCrossesVertical(float x1, float y1, float x2, float y2, float x, float ymin,
                               float ymax, float* outX, float* outY);

// Arctangent table: entry k = round(atan(k / 256) * 128 / pi), 0..32.
extern const int32_t g_AtanTable[257];
// Square-root table: entry i = floor(16 * sqrt(i)) = floor(sqrt(256 * i)).
constexpr std::array<uint8_t, 256> BuildSqrtTable() {
  std::array<uint8_t, 256> t{};
  uint32_t r = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    while ((r + 1) * (r + 1) <= 256 * i) ++r;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> g_SqrtTable = BuildSqrtTable();

// ---------------------------------------------------------------------------
// Random streams
//
// Eight 32-bit states numbered 1..8 (g_RandomStreams[k - 1]); each draw is
// state = state * 214013 + 2531011 and yields (state >> 16) & 0x7FFF.
// Stream 1 general game logic, 2 passive map objects, 3 missiles, 7 computer
// players; 4..6 and 8 are seeded and saved but not drawn from (particle
// effects draw from a state of their own, see particle_instance.h).

constexpr int32_t kRandomStreamCount = 8;
extern uint32_t g_RandomStreams[kRandomStreamCount];

constexpr int32_t RandomNext(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

// Inline draw from stream k (1..8), without the trace hook.
inline int32_t RandomStream(int32_t k) { return RandomNext(g_RandomStreams[k - 1]); }

// Out-of-line draws: stream k, then the trace hook with (k, tag, value).
int32_t RandomStreamTraced(int32_t k, int32_t tag);
int32_t Random1(int32_t tag);
int32_t Random2(int32_t tag);
int32_t Random3(int32_t tag);
int32_t Random4(int32_t tag);
int32_t Random5(int32_t tag);
int32_t Random6(int32_t tag);
int32_t Random7(int32_t tag);
int32_t Random8(int32_t tag);

using RandomTraceHook = void (*)(int32_t stream, int32_t tag, int32_t value);
// A null hook restores the default one, which does nothing.
void SetRandomTraceHook(RandomTraceHook hook);

// The shared C-library-style generator (same rule as the streams). Seeding the
// streams draws from it; drawing, sound and interface effects continue from it.
void CrtSrand(uint32_t seed);
int32_t CrtRand();
uint32_t CrtRandState();

// Seeds the C-library generator with the seed and gives stream i its i-th draw.
void SeedRandomStreams(uint32_t seed);
// All eight states back to 1.
void ResetRandomStreams();
// Eight 4-byte states, stream 1 first. Load leaves the states unchanged when
// the stream does not hold all eight.
void SaveRandomStreams(CStream* stream);
void LoadRandomStreams(CStream* stream);

// 256 fixed pseudo-random bytes: the C-library generator seeded with 17,
// value * 255 / 32767. Built at compile time, identical on every machine.
constexpr std::array<uint8_t, 256> BuildRandomTable() {
  std::array<uint8_t, 256> t{};
  uint32_t g = 17;
  for (auto& entry : t) entry = static_cast<uint8_t>(RandomNext(g) * 255 / 32767);
  return t;
}
inline constexpr std::array<uint8_t, 256> g_RandomTable = BuildRandomTable();

// ---------------------------------------------------------------------------
// x87 precision bracket. Game math is SSE2 on x86-64 and unaffected; the
// bracket keeps the x87 unit (used by nothing of ours but possibly by the
// script CPU's host calls) in the state the game logic expects.

// 1 when it switched the x87 unit to 64-bit precision, 0 when already on.
int32_t FpuSetHighPrecision();
// Back to 53-bit precision; clears the flag.
void FpuRestorePrecision();
bool FpuIsHighPrecision();
// The x87 control word (0 where there is no x87 unit).
uint16_t FpuGetControlWord();

constexpr uint16_t kFpuControlHigh = 0x037F;    // all masked, nearest, projective, 64-bit
constexpr uint16_t kFpuControlNormal = 0x027F;  // all masked, nearest, 53-bit
