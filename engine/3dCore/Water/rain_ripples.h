// Integer rain-ripple simulation on a 256 x 256 toroidal grid: two height
// buffers used in turn, a damped eight-neighbour step at a fixed rate, random
// drops, and the heights turned into V8U8 perturbation and R5G6B5 normal texels.
#pragma once

#include <cstdint>
#include <vector>

struct RainRippleSettings {
  int32_t dampingShift = 4;
  int32_t dropRange = 1000;  // below 1 is taken as 1
  int32_t dropBase = 0;
  uint32_t stepsPerDrop = 1;
  int32_t stepsPerSecond = 16;  // below 1 is taken as 1
  float normalSlope = 33.0f;
  float perturbationScale = 1.0f;
};
extern RainRippleSettings g_RainRippleSettings;

class c_RAIN_RIPPLES {
 public:
  static constexpr int32_t kSize = 256;

  c_RAIN_RIPPLES();
  // Advances to the engine time `now` (milliseconds); rebuilds the texels
  // when it stepped and says whether it did.
  bool Update(uint32_t now);

  void Drop();
  void Step();
  void BuildTexels();

  const uint8_t* PerturbationTexels() const { return m_perturbation.data(); }
  const uint16_t* NormalTexels() const { return m_normal.data(); }
  int32_t* Heights(int32_t k) { return m_heights[k].data(); }
  int32_t Current() const { return m_current; }
  uint32_t LastStepTime() const { return m_lastStep; }

 private:
  std::vector<uint8_t> m_perturbation;  // (u, v) byte pairs
  std::vector<uint16_t> m_normal;
  std::vector<int32_t> m_heights[2];
  int32_t m_current = 0;
  uint32_t m_lastStep = 0;
  uint32_t m_sinceDrop = 0;
};
