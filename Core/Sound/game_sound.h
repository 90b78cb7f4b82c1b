// The game's sound calls: shared sound sets built from parameter records,
// 2D sounds by volume class, object sound events, unit and announcer voices,
// and the timed queue of mission-script sounds that saved games carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRefObject;
class CStream;
class CSoundSample;
class CWavePack;

// A set of wave packs, one per string value of a parameter record; shared
// by parameter id while referenced.
class CSoundSet {
 public:
  int LoadFromParam(uint32_t id);
  void AddRef() { ++refCount; }
  void Release();
  int EntryCount() const { return static_cast<int>(packs.size()); }
  CWavePack* Pack(int index) const {
    return index >= 0 && index < static_cast<int>(packs.size()) ? packs[index] : nullptr;
  }

  std::vector<CWavePack*> packs;
  int32_t refCount = 1;
  uint32_t paramId = 0;

 private:
  friend CSoundSet* GetSoundSet(uint32_t id);
  CSoundSet() = default;
  ~CSoundSet();
};

// The string values of a parameter record (empty strings for values that
// hold none); false when the record does not exist.
struct SoundSetServices {
  bool (*paramStrings)(uint32_t id, std::vector<std::string>* values) = nullptr;
  int (*gameTick)() = nullptr;
  int (*hitPoints)(CRefObject* object) = nullptr;
  int (*maxHitPoints)(CRefObject* object) = nullptr;
  CSoundSet* (*talkPack)(CRefObject* object) = nullptr;  // the object's talk pack, none without
  CSoundSet* (*soundSet)(CRefObject* object) = nullptr;  // the object's sound set
  CSoundSample* (*briefingSample)() = nullptr;           // sample of the briefing window shown, none
};
void SetSoundSetServices(const SoundSetServices& services);
const SoundSetServices& GetSoundSetServices();

CSoundSet* GetSoundSet(uint32_t id);
int GetSoundSetCacheCount();

int PlaySound2D(CSoundSample* sample, int volumeClass);
void PlayObjectSoundEvents(CRefObject* object, CRefObject* owner, uint32_t mask, int left, int right);
void PlayObjectTalkAt(CRefObject* object, CRefObject* owner, int talkIndex, int left, int right);
int PlayUnitResponse(CRefObject* owner, CSoundSet* pack, int talkIndex, int group);
int PlayPlayerTalkEntry(CSoundSet* set, int talkIndex);
void StopUnitResponses(CRefObject* owner);
// Drops every effect sound without owner but the shown briefing's.
void StopSoundsWithoutOwner();
// Counts calls of the game's sound step; a unit response needs 60 or more.
extern int g_SoundResponseCounter;

// Mission-script sounds.
struct ScriptSoundRecord {
  int32_t tick = 0;
  std::string name;
  int32_t volumeClass = 0;
};
extern std::vector<ScriptSoundRecord> g_ScriptSoundQueue;
constexpr uint32_t kMaxScriptSounds = 4096;
constexpr uint32_t kMaxScriptSoundName = 1024;

int PlayScriptSound(const char* name, int volumeClass, int delayTicks);
void PreloadScriptSample(const char* name);
int KeepSample(CSoundSample* sample);
void DropKeptSample(CSoundSample* sample);
int GetKeptSampleCount();
void UpdateScriptSounds();
void ClearScriptSounds();
void ClearGameSoundLists(int keepQueue);
int SaveScriptSoundQueue(CStream* stream);
// A damaged record returns 0 and leaves the queue as it was.
int LoadScriptSoundQueue(CStream* stream);
