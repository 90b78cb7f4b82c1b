// Sound samples: PCM data of one file under "Waves\", shared by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"

class CSoundSample {
 public:
  CSoundSample();
  virtual ~CSoundSample();
  CSoundSample(const CSoundSample&) = delete;
  CSoundSample& operator=(const CSoundSample&) = delete;

  // Loads the file (or only describes it when onDemand); with fallbackAllowed
  // a missing file loads "Default\Default.wav" instead.
  virtual int Load(int fallbackAllowed, int onDemand);
  virtual int GetLoopStart(uint32_t* out);
  // Loads the data when needed; the address of the 16-bit unit at index, or
  // null when the sample has no data there.
  virtual const uint8_t* GetData(int index);
  // Drops a reference; at 0 the sample leaves the cache and is deleted.
  virtual int Release();

  void AddRef() { ++refCount; }
  int GetValue(int index, int* out);
  void Unload();
  double GetLengthSeconds() const;
  void SetName(const char* name);

  int32_t refCount = 1;
  CString name;
  uint32_t size = 0;
  int32_t bitsPerSample = 0;
  int32_t samplesPerSec = 0;
  int32_t length = 0;
  int32_t loopStart = 0, loopEnd = 0;
  uint16_t stereo = 0;
  std::vector<uint8_t> data;
  int32_t loaded = 0;
  int32_t fallbackUsed = 0;
  int32_t onDemand = 0;
  int32_t useCount = 0;
  int32_t keepAlive = 0;
};

// A holder of one sample reference.
class CSoundSampleRef {
 public:
  CSoundSampleRef() = default;
  explicit CSoundSampleRef(CSoundSample* sample) : m_sample(sample) {}
  ~CSoundSampleRef() { Release(); }
  CSoundSampleRef(const CSoundSampleRef&) = delete;
  CSoundSampleRef& operator=(const CSoundSampleRef&) = delete;
  CSoundSample* Get() const { return m_sample; }
  // Takes over a reference the caller holds, dropping the one held before.
  void Reset(CSoundSample* sample) {
    Release();
    m_sample = sample;
  }
  void Release() {
    if (m_sample) m_sample->Release();
    m_sample = nullptr;
  }

 private:
  CSoundSample* m_sample = nullptr;
};

// The cached sample of that name with a reference added, or a new one; null
// when it cannot be loaded.
CSoundSample* GetSoundSample(const char* name, int fallbackAllowed, int onDemand);
// Reads "Waves\" + name as WAVE or Ogg Vorbis into the sample.
int LoadSampleFile(CSoundSample* sample, const char* name, int onDemand);

// Parses a RIFF WAVE image; the PCM data is copied only when !onDemand.
int ReadWaveImage(CSoundSample* sample, const uint8_t* bytes, size_t size, int onDemand);
// Decodes a whole Ogg Vorbis file (read through the file index) into a WAVE
// image; headerOnly writes only the 44-byte header with the exact data size.
int DecodeOggToWave(const char* path, std::vector<uint8_t>* image, int headerOnly);

void TrimSampleCache();
int GetSampleCacheBytes();
int GetSampleCacheCount();
void ReloadSoundSamples();
void ReleaseSoundSamples();
int LoadSoundLoopTable(const char* path);
void ClearSoundLoopTable();
