/*
 * Simulates ripples in two integer height buffers and turns the heights into two texel arrays.
 * Update compares the given time with the last step time, runs the steps that are due, with Drop
 * placing a height just before a Step, and ends with BuildTexels. All of them work through
 * m_current, which each Step flips, so the order of calls decides which buffer is touched.
 */
#include "engine/3dCore/Water/rain_ripples.h"

#include <cmath>

#include "engine/3dCore/Water/water_random.h"

RainRippleSettings g_RainRippleSettings;

namespace rain_ripples_cpp {
constexpr int32_t N = c_RAIN_RIPPLES::kSize;
// The masks wrap both coordinates, so -1 becomes 255 and 256 becomes 0. They need N to be a power
// of two, and the shift by 8 fits only 256.
inline int32_t At(int32_t y, int32_t x) { return ((y & (N - 1)) << 8) | (x & (N - 1)); }
}  // namespace rain_ripples_cpp

c_RAIN_RIPPLES::c_RAIN_RIPPLES()
    : m_perturbation(2u * kSize * kSize), m_normal(kSize * kSize), m_heights{std::vector<int32_t>(kSize * kSize),
                                                                             std::vector<int32_t>(kSize * kSize)} {
  Drop();
  for (int32_t k = 0; k < 4; ++k) Step();
  BuildTexels();
}

void c_RAIN_RIPPLES::Drop() {
  const int32_t x = WaterRandom() % 254 + 1;
  const int32_t y = WaterRandom() % 254 + 1;
  // A range below 1 would divide by zero: it gives the base strength.
  const int32_t range = g_RainRippleSettings.dropRange < 1 ? 1 : g_RainRippleSettings.dropRange;
  m_heights[m_current][y * kSize + x] = WaterRandom() % range + g_RainRippleSettings.dropBase;
}

void c_RAIN_RIPPLES::Step() {
  int32_t* r = m_heights[m_current].data();
  const int32_t* s = m_heights[1 - m_current].data();
  int32_t shift = g_RainRippleSettings.dampingShift;
  // Shifting by a negative count or by 32 and more is undefined, hence the clamp. A shift of 0
  // gives n - n, so each cell becomes zero.
  shift = shift < 0 ? 0 : (shift > 31 ? 31 : shift);
  for (int32_t y = 0; y < kSize; ++y) {
    const int32_t* up = s + ((y - 1) & (kSize - 1)) * kSize;
    const int32_t* mid = s + y * kSize;
    const int32_t* down = s + ((y + 1) & (kSize - 1)) * kSize;
    int32_t* row = r + y * kSize;
    const auto cell = [&](int32_t x, int32_t l, int32_t rr) {
      const int32_t sum = mid[l] + mid[rr] + up[l] + up[x] + up[rr] + down[l] + down[x] + down[rr];
      // On a flat grid a drop of 160 gives 0 - 160 = -160, then with shift 4 -160 + 10 = -150.
      const int32_t n = (sum >> 2) - row[x];
      row[x] = n - (n >> shift);
    };
    cell(0, kSize - 1, 1);
    for (int32_t x = 1; x < kSize - 1; ++x) cell(x, x - 1, x + 1);
    cell(kSize - 1, kSize - 2, 0);
  }
  m_current = 1 - m_current;
}

void c_RAIN_RIPPLES::BuildTexels() {
  using rain_ripples_cpp::At;
  const int32_t* h = m_heights[m_current].data();
  const float a = g_RainRippleSettings.normalSlope, scale = g_RainRippleSettings.perturbationScale;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      const int32_t c = h[At(y, x)];
      const int32_t ex = c - h[At(y, x + 1)], ey = c - h[At(y + 1, x)];
      const size_t k = static_cast<size_t>(At(y, x));
      // The byte keeps the low eight bits, so -1 is stored as 0xFF.
      m_perturbation[2 * k] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(ex) * scale));
      m_perturbation[2 * k + 1] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(ey) * scale));
      const float nx = -a * static_cast<float>(ex), ny = -a * static_cast<float>(ey), nz = a * a;
      const float q = nx * nx + ny * ny + nz * nz;
      if (q > 0.005f) {
        const float l = std::sqrt(q);
        m_normal[k] = WaterPackNormal(nx / l, ny / l, nz / l);
      } else {
        m_normal[k] = 0x001F;
      }
    }
}

bool c_RAIN_RIPPLES::Update(uint32_t now) {
  if (m_lastStep == 0) {
    m_sinceDrop = 0;
    Drop();
    Step();
    BuildTexels();
    m_lastStep = now;
    return true;
  }
  const int32_t rate = g_RainRippleSettings.stepsPerSecond < 1 ? 1 : g_RainRippleSettings.stepsPerSecond;
  const float interval = 1000.0f / static_cast<float>(rate);
  const float k = static_cast<float>(now - m_lastStep) / interval;
  if (k < 1.0f) return false;
  // After more than 64 intervals (4 seconds at 16 steps per second) a single step replaces the
  // catch-up and the clock jumps to now.
  if (k > 64.0f) {
    m_sinceDrop = 0;
    Drop();
    Step();
    BuildTexels();
    m_lastStep = now;
    return true;
  }
  // At 16 steps per second the interval is 62.5 ms, so 150 ms gives k = 2.4: two steps run and the
  // remainder waits for a later call.
  for (int32_t i = 0, n = static_cast<int32_t>(k); i < n; ++i) {
    ++m_sinceDrop;
    // Summed in double: a float clock would stall after about 4.6 hours.
    m_lastStep = static_cast<uint32_t>(static_cast<double>(m_lastStep) + static_cast<double>(interval));
    if (m_sinceDrop >= g_RainRippleSettings.stepsPerDrop) {
      m_sinceDrop = 0;
      Drop();
    }
    Step();
  }
  BuildTexels();
  return true;
}
