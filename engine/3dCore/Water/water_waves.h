// The statistical wave field: N x N wave amplitudes drawn once from a
// Gaussian, shaped by a wind spectrum, advanced by the deep-water dispersion
// relation and brought back to heights by an inverse 2-D FFT; the heights
// become a packed normal map and a perturbation map. The manager owns the
// one field, the rain ripples and their four dynamic textures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"

class D3DTexture;
class c_RAIN_RIPPLES;

class c_WATER_WAVES {
 public:
  c_WATER_WAVES(int32_t n, float patch);
  virtual ~c_WATER_WAVES() = default;

  // Rebuilds the start amplitudes and frequencies for the wind (wx, wy) at speed.
  void SetSpectrum(float windX, float windY, float speed, int32_t directional);
  // Advances the field to t seconds and rebuilds both texel arrays.
  void Update(float t);

  int32_t Size() const { return m_n; }
  const uint16_t* NormalTexels() const { return m_normal.data(); }
  const uint16_t* PerturbationTexels() const { return m_perturbation.data(); }
  // Start amplitude (re, im) of row i, column j.
  const float* StartAmplitude(int32_t i, int32_t j) const { return &m_h0[2 * (i * m_n + j)]; }
  const FftComplex* Field() const { return m_field.data(); }

 private:
  int32_t m_n;
  float m_patch;
  std::vector<float> m_frequency;
  std::vector<FftComplex> m_field;
  std::vector<uint16_t> m_perturbation;
  std::vector<uint16_t> m_normal;
  std::vector<float> m_gauss;  // (re, im) pairs
  std::vector<float> m_h0;     // (re, im) pairs
  c_FFT2D m_plan;
};

extern int32_t g_WaterWavesEnabled;  // 0 stops the wave and ripple uploads

class c_WATER_WAVES_MANAGER {
 public:
  static void Create();
  static void Destroy();
  static c_WATER_WAVES_MANAGER* Get();
  static void NewFrame();
  static void ReleaseTextures();
  static void RestoreTextures();
  static void UpdateWaves();
  static void UpdateRain();
  static D3DTexture* WaveNormalTexture();
  static D3DTexture* WavePerturbationTexture();
  static D3DTexture* RainNormalTexture();
  static D3DTexture* RainPerturbationTexture();

  // The update steps on explicit inputs (engine time in ms, wind angle and strength).
  void StepWaves(uint32_t now, float windDirection, float windStrength);
  void StepRain(uint32_t now);

  std::unique_ptr<c_WATER_WAVES> waves;
  std::unique_ptr<c_RAIN_RIPPLES> rain;
  float lastWind[4] = {0, 0, 0, 0};
  float lastWindStrength = -1.0f;
  D3DTexture* textures[4] = {nullptr, nullptr, nullptr, nullptr};  // wave normal, wave pert., rain normal, rain pert.
  int32_t wavesDone = 0;
  int32_t rainDone = 0;
  int32_t spectrumBuilds = 0;
  // The textures hold the field of wavesTime (the ripples of their last
  // step): a frame at the same engine time and wind uploads nothing.
  int32_t wavesHeld = 0, rainHeld = 0;
  uint32_t wavesTime = 0;
  int32_t fieldUpdates = 0, rippleUploads = 0;

  ~c_WATER_WAVES_MANAGER();
};
