// Wave packs "sounds\%s.wpk": the variants of one game sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"

class CSoundSample;

// Values of one variant, as read from the file. Copying an entry copies the sample pointer without
// adding a reference.
struct CWavePackEntry {
  CSoundSample* sample = nullptr;  // one reference
  int32_t volumePercent = 0;
  int32_t minDistance = 0;
  int32_t maxDistance = 0;
  uint8_t priority = 0;
  uint8_t secondaryPriority = 0;
  uint32_t flags = 0;
  // Bit 0 is handed to GetSoundSample on loading. Version 0 files store neither this nor extra, so
  // both stay 0.
  uint32_t options = 0;
  uint32_t extra = 0;
};

// A counted pack whose entries hold group 0 first and group 1 after it. Holders share it through
// AddRef and Release, and the last Release deletes it.
class CWavePack {
 public:
  CWavePack() = default;
  ~CWavePack();
  CWavePack(const CWavePack&) = delete;
  CWavePack& operator=(const CWavePack&) = delete;

  int Load(const char* name);
  void AddRef() { ++refCount; }
  int Release();

  CSoundSample* PickEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, uint8_t* priority,
                          uint8_t* secondaryPriority, uint32_t* flags, int group);
  CSoundSample* PickEntry(int32_t* volumePercent, int group);
  CSoundSample* PickEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, int group);
  CSoundSample* GetEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, uint8_t* priority,
                         uint8_t* secondaryPriority, uint32_t* flags, int index, int group);
  CSoundSample* GetEntry(int32_t* volumePercent, int index, int group);
  CSoundSample* GetEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, int index, int group);

  int32_t refCount = 1;
  CString name;
  // Group 0 fills indices 0 to count0 - 1, and group 1 the count1 places after them.
  std::vector<CWavePackEntry> entries;
  int32_t count0 = 0;
  int32_t count1 = 0;
  // Index into entries, not into a group, of the latest successful PickEntry.
  int32_t lastIndex = 0;
  int32_t keepAlive = 0;
  // 1 when at least one entry has SOUND_FLAG_FORCED, which sends PickEntry looking for it.
  int32_t forced = 0;

 private:
  void ResizeEntries(size_t n);
};

// Returns a reference that the caller must Release.
CWavePack* GetWavePack(const char* name);
int GetWavePackEntryName(const char* packName, int index, std::string* outName, int group);
void TrimWavePacks();
void ReleaseWavePacks();
void ReloadWavePacks();
int GetWavePackCacheCount();
int GetWavePackLiveCount();

// Parses a ".wpk" image: header, then the entry records. Fills the group
// counts and one parsed record per entry (sample name in names). 0 when
// damaged.
struct WavePackRecord {
  CWavePackEntry fields;
  std::string sampleName;
};
int ParseWavePack(const uint8_t* bytes, size_t size, int32_t* count0, int32_t* count1,
                  std::vector<WavePackRecord>* records);
