#include "engine/Misc/timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// A processor described by its identification leaves.
std::map<uint32_t, std::array<uint32_t, 4>> g_fakeLeaves;

bool FakeCpuId(uint32_t leaf, uint32_t, uint32_t regs[4]) {
  auto it = g_fakeLeaves.find(leaf);
  if (it == g_fakeLeaves.end()) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
  }
  memcpy(regs, it->second.data(), 16);
  return true;
}

std::array<uint32_t, 4> VendorLeaf(const char* vendor) {
  std::array<uint32_t, 4> r{1, 0, 0, 0};
  memcpy(&r[1], vendor, 4);
  memcpy(&r[3], vendor + 4, 4);
  memcpy(&r[2], vendor + 8, 4);
  return r;
}

class TimerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DetectCpuFeatures();
    g_TimeUnitsPerMs = 0;
  }
};

TEST_F(TimerTest, DefaultSourceFollowsTheProcessor) {
  constexpr uint32_t kTsc = 1u << 4, kSse = 1u << 25, kSse2 = 1u << 26;
  struct Case {
    const char* name;
    const char* vendor;
    uint32_t family;
    uint32_t ecx;
    bool invariant;
    bool timeStamp;
  };
  const Case cases[] = {
      {"AMD family 15", "AuthenticAMD", 15, 0, true, false},
      {"AMD family 6", "AuthenticAMD", 6, 0, true, true},
      {"Intel with clock control", "GenuineIntel", 6, 1u << 7, true, false},
      {"Intel without clock control", "GenuineIntel", 6, 0, true, true},
      {"counter not invariant", "GenuineIntel", 6, 0, false, false},
  };
  for (const Case& c : cases) {
    g_fakeLeaves = {{0, VendorLeaf(c.vendor)},
                    {1, {c.family << 8, 0, c.ecx, kTsc | kSse | kSse2 | (1u << 10) | (1u << 20) | (1u << 30)}},
                    {0x80000000u, {0x80000007u, 0, 0, 0}},
                    {0x80000001u, {0, 0, 0, 1u << 31}},
                    {0x80000007u, {0, 0, 0, c.invariant ? 1u << 8 : 0}}};
    DetectCpuFeaturesWith(FakeCpuId);
    EXPECT_STREQ(c.vendor, g_CpuFeatures.vendor) << c.name;
    EXPECT_EQ(c.timeStamp, g_TimeUseTimeStampCounter == 1) << c.name;
    EXPECT_EQ(!c.timeStamp, g_TimeUsePerformanceCounter == 1) << c.name;
    EXPECT_EQ(kTsc | kSse | kSse2, g_CpuFeatures.featureWord) << c.name;
    EXPECT_EQ(1, g_CpuFeatures.sse2Usable) << c.name;
    EXPECT_EQ(strcmp(c.vendor, "AuthenticAMD") == 0, g_CpuFeatures.amd3DNowUsable == 1) << c.name;
  }
  // Without identification every feature is 0 and the vendor empty.
  g_fakeLeaves.clear();
  DetectCpuFeaturesWith(FakeCpuId);
  EXPECT_STREQ("", g_CpuFeatures.vendor);
  EXPECT_EQ(0, g_CpuFeatures.sseUsable);
  EXPECT_EQ(1, g_TimeUsePerformanceCounter);
}

TEST_F(TimerTest, TimeStampSamplesRoundHalfUpAndSnapToThePerformanceCounter) {
  EXPECT_EQ(2999u, TimeStampUnitsPerMs(2999450, 1, 1));
  EXPECT_EQ(3000u, TimeStampUnitsPerMs(2999550, 1, 1));
  EXPECT_EQ(3000000u, TimeStampUnitsPerMs(30000, 1000000000, 10000));  // 3 GHz
  EXPECT_EQ(0u, TimeStampUnitsPerMs(30000, 1000000000, 0));

  // The ten smallest are 100..109 (plus large outliers); the mean of the five
  // largest of those is 107.
  uint32_t samples[20];
  for (int i = 0; i < 20; ++i) samples[i] = i < 10 ? 109 - i : 5000 + i;
  EXPECT_EQ(107u, CombineTimeStampSamples(samples, 20, 1000000000));
  // Within 5 % of the performance counter's rate the latter wins.
  EXPECT_EQ(110u, CombineTimeStampSamples(samples, 20, 110000));
  EXPECT_EQ(107u, CombineTimeStampSamples(samples, 20, 120000));
  // Fewer than ten samples leave 0xFFFFFFFF entries, as measured.
  uint32_t few[1] = {7};
  EXPECT_EQ(0xFFFFFFFFu, CombineTimeStampSamples(few, 1, 1000000000));
}

TEST_F(TimerTest, SwitchesChooseTheSourceAndALaterOneWins) {
  const char* argv[] = {"game", "-cpu_UseTickCount", "-cpu_UsePerformanceCounter"};
  ApplyTimerSwitches(3, argv);
  EXPECT_EQ(1, g_TimeUseTickCount);
  EXPECT_EQ(0, g_TimeUsePerformanceCounter);
  EXPECT_EQ(1u, g_TimeUnitsPerMs);

  const char* perf[] = {"game", "-cpu_UsePerformanceCounter"};
  ApplyTimerSwitches(2, perf);
  EXPECT_EQ(1000000u, g_TimeUnitsPerMs);
  uint64_t a = GetTimeCounter();
  EXPECT_GE(GetTimeCounter(), a);

  // The time-stamp counter is used where it is a clock, else the monotonic one.
  UseTimeStampCounter();
  EXPECT_NE(0u, g_TimeUnitsPerMs);
  EXPECT_EQ(g_CpuFeatures.hasTimeStampCounter && g_CpuFeatures.invariantTimeStampCounter,
            g_TimeUseTimeStampCounter == 1);
}

// A machine whose serialising time-stamp read takes 0.5-3 microseconds of
// varying length (as under a hypervisor) and whose counter runs at 2.6 GHz:
// the measured rate must be within well under 1/300 of it, or 300 ticks at
// 30 a second drift by a tick.
uint64_t g_fakeNs = 0;
uint32_t g_fakeJitter = 1;
uint64_t FakePerformanceCounter() { return g_fakeNs += 25; }
uint64_t FakePerformanceFrequency() { return 1000000000u; }
uint64_t FakeTimeStampCounter() {
  g_fakeJitter = g_fakeJitter * 1103515245u + 12345u;
  g_fakeNs += 500 + (g_fakeJitter >> 16) % 2500;
  return g_fakeNs * 26 / 10;
}

TEST_F(TimerTest, TimeStampRateIsMeasuredPastTheJitterOfItsReads) {
  TimerClockReads saved = g_TimerClockReads;
  CpuFeatures savedFeatures = g_CpuFeatures;
  g_TimerClockReads = {FakePerformanceCounter, FakePerformanceFrequency, FakeTimeStampCounter};
  g_CpuFeatures.hasTimeStampCounter = 1;
  g_TimeUsePerformanceCounter = 0;
  g_TimeUseTickCount = 0;
  g_TimeUseTimeStampCounter = 1;
  g_TimeOneProcessor = 1;  // no affinity changes
  CalibrateTimer();
  g_TimerClockReads = saved;
  g_CpuFeatures = savedFeatures;
  g_TimeOneProcessor = 0;
  EXPECT_NEAR(double(g_TimeUnitsPerMs), 2600000.0, 2600000.0 * 0.001);
}

}  // namespace
