/*
 * Turns game events, unit talk and script requests into engine sounds. An object's sound set
 * supplies a wave pack by event or talk index, an entry is picked from the pack, its percentage
 * scales the user volume, and the result goes to PlaySoundEffect or PlayLoopedSound. Sets are
 * shared through a cache keyed by parameter id and live by reference count. Delayed script sounds
 * wait in a queue until UpdateScriptSounds finds them due, with their samples held in a keep list
 * meanwhile. Questions about game objects go through installed services, which are tested for null
 * before use.
 */
#include "Core/Sound/game_sound.h"

#include <map>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_sample.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/stream.h"

int g_SoundResponseCounter = 0;
std::vector<ScriptSoundRecord> g_ScriptSoundQueue;

namespace game_sound {

SoundSetServices g_services;
// The pointers here are not counted: a set takes itself out of the map at its last Release.
std::map<uint32_t, CSoundSet*> g_sets;
// Holds one reference for each entry, and a sample appears at most once.
std::vector<CSoundSample*> g_kept;

int ClassLevel(int volumeClass) {
  switch (volumeClass) {
    case 0: return UnitsVolume;
    case 1: return MessagesVolume;
    case 2: return FXVolume;
    case 3: return MusicVolume;
    case 4: return ScriptMusicVolume;
    default: return FXVolume;
  }
}

struct Entry {
  CSoundSample* sample = nullptr;
  int32_t percent = 0, minDistance = 0, maxDistance = 0;
  uint8_t priority = 255, secondary = 255;
  uint32_t flags = 0;
  // Priority in the low byte, secondary priority in the next. The defaults of 255 give 0xFFFF, the
  // word PlaySound2D passes.
  uint32_t PriorityWord() const { return priority | (static_cast<uint32_t>(secondary) << 8); }
};

bool Pick(CWavePack* pack, int group, Entry* e) {
  if (!pack) return false;
  e->sample = pack->PickEntry(&e->percent, &e->minDistance, &e->maxDistance, &e->priority, &e->secondary, &e->flags,
                              group);
  return e->sample != nullptr;
}

// The sample of a script sound: loaded now, no fallback.
CSoundSample* LoadScriptSample(const std::string& name) {
  return name.empty() ? nullptr : GetSoundSample(name.c_str(), 0, 0);
}

}  // namespace game_sound

void SetSoundSetServices(const SoundSetServices& services) { game_sound::g_services = services; }
const SoundSetServices& GetSoundSetServices() { return game_sound::g_services; }

CSoundSet::~CSoundSet() {
  for (CWavePack* p : packs)
    if (p) p->Release();
}

// Can also refresh a set that already has packs. With five packs and three new values, slots 3 and
// 4 are released before the resize drops them.
int CSoundSet::LoadFromParam(uint32_t id) {
  std::vector<std::string> values;
  if (game_sound::g_services.paramStrings) game_sound::g_services.paramStrings(id, &values);
  for (size_t i = values.size(); i < packs.size(); ++i)
    if (packs[i]) packs[i]->Release();
  packs.resize(values.size(), nullptr);
  for (size_t i = 0; i < values.size(); ++i) {
    // An empty value leaves its slot as it was, which is null in a new set.
    if (values[i].empty()) continue;
    // The new pack is fetched before the old one is released, so a pack that stays the same does
    // not lose its last reference in between.
    CWavePack* pack = GetWavePack(values[i].c_str());
    if (packs[i]) packs[i]->Release();
    packs[i] = pack;
  }
  return 1;
}

void CSoundSet::Release() {
  if (--refCount > 0) return;
  game_sound::g_sets.erase(paramId);
  delete this;
}

CSoundSet* GetSoundSet(uint32_t id) {
  auto it = game_sound::g_sets.find(id);
  if (it != game_sound::g_sets.end()) {
    // Each call hands out a reference that the caller gives back with Release.
    it->second->AddRef();
    return it->second;
  }
  CSoundSet* set = new CSoundSet();
  set->paramId = id;
  set->LoadFromParam(id);
  game_sound::g_sets[id] = set;
  return set;
}

int GetSoundSetCacheCount() { return static_cast<int>(game_sound::g_sets.size()); }

int PlaySound2D(CSoundSample* sample, int volumeClass) {
  // Disabled sound is reported as success, so callers do not take it for a failed play.
  if (!IsSoundEnabled()) return 1;
  int level = game_sound::ClassLevel(volumeClass);
  return PlaySoundEffect(nullptr, sample, nullptr, 0xFFFF, 0, 0, 0, level, level, level, 0, 0, 0);
}

void PlayObjectSoundEvents(CRefObject* object, CRefObject* owner, uint32_t mask, int left, int right) {
  using namespace game_sound;
  if (!IsSoundEnabled() || !g_services.soundSet) return;
  CSoundSet* set = g_services.soundSet(object);
  if (!set) return;
  // Bits 0 to 7 play once and bits 8 to 15 are loops; higher bits are ignored. A loop also gets
  // the object and its own bit as event mask, which ties it to the event that started it. With
  // FXVolume 200 and an entry at 50 percent, both kinds play at volume 100.
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1u << i))) continue;
    CWavePack* pack = set->Pack(i);
    Entry e;
    if (!Pick(pack, 0, &e)) continue;
    if (i < 8)
      PlaySoundEffect(owner, e.sample, pack, e.PriorityWord(), e.minDistance, e.maxDistance, e.flags, left, right,
                      FXVolume * e.percent / 100, 0, 0, 0);
    else
      PlayLoopedSound(owner, object, 1u << i, e.sample, pack, e.PriorityWord(), e.minDistance, e.maxDistance, e.flags,
                      e.percent * FXVolume / 100, e.percent);
  }
}

void PlayObjectTalkAt(CRefObject* object, CRefObject* owner, int talkIndex, int left, int right) {
  using namespace game_sound;
  if (!IsSoundEnabled() || UnitsVolume == 0 || !g_services.talkPack) return;
  CSoundSet* talk = g_services.talkPack(object);
  if (!talk) return;
  int hp = g_services.hitPoints ? g_services.hitPoints(object) : 0;
  int maxHp = g_services.maxHitPoints ? g_services.maxHitPoints(object) : 0;
  CWavePack* pack = talk->Pack(talkIndex);
  Entry e;
  // Group 1 is used at half health or below, with integer halving: for a maximum of 101, 50 points
  // pick group 1 and 51 pick group 0. If the health services are not installed, 0 >= 0 also picks
  // group 1.
  if (!Pick(pack, maxHp / 2 >= hp ? 1 : 0, &e)) return;
  PlaySoundEffect(owner, e.sample, pack, e.PriorityWord(), e.minDistance, e.maxDistance, e.flags, left, right,
                  UnitsVolume * e.percent / 100, 0, 0, 0);
}

int PlayUnitResponse(CRefObject* owner, CSoundSet* set, int talkIndex, int group) {
  using namespace game_sound;
  if (!IsSoundEnabled()) return 1;
  // Limits how often units answer: the counter must have reached 60 since the last response. A
  // request that comes too early is dropped and returns 1.
  if (UnitsVolume == 0 || g_SoundResponseCounter < 60) return 1;
  // Reset before an entry is picked, so a request that finds no sample still starts a new wait.
  g_SoundResponseCounter = 0;
  StopUnitResponses(owner);
  CWavePack* pack = set ? set->Pack(talkIndex) : nullptr;
  Entry e;
  if (!Pick(pack, group, &e)) return 0;
  int level = UnitsVolume * e.percent / 100;
  return PlaySoundEffect(nullptr, e.sample, pack, e.PriorityWord(), e.minDistance, e.maxDistance, e.flags, level,
                         level, level, 1, 0, 0);
}

int PlayPlayerTalkEntry(CSoundSet* set, int talkIndex) {
  using namespace game_sound;
  if (!IsSoundEnabled() || MessagesVolume == 0) return 1;
  CWavePack* pack = set ? set->Pack(talkIndex) : nullptr;
  Entry e;
  if (!Pick(pack, 0, &e)) return 0;
  int level = MessagesVolume * e.percent / 100;
  return PlaySoundEffect(nullptr, e.sample, pack, e.PriorityWord(), e.minDistance, e.maxDistance, e.flags, level,
                         level, level, 0, 0, 0);
}

void StopUnitResponses(CRefObject* owner) {
  // Runs from the end so that removing an entry does not shift those still to be visited. User
  // value 1 is the mark PlayUnitResponse gives its sounds.
  for (int i = GetEffectSoundCount() - 1; i >= 0; --i) {
    CSound* s = GetEffectSound(i);
    if (s && s->owner == owner && s->userValue == 1) DropEffectSound(i);
  }
}

void StopSoundsWithoutOwner() {
  if (!IsSoundRunning()) return;
  CSoundSample* briefing = game_sound::g_services.briefingSample ? game_sound::g_services.briefingSample() : nullptr;
  for (int i = GetEffectSoundCount() - 1; i >= 0; --i) {
    CSound* s = GetEffectSound(i);
    // The briefing sample is spared although it has no owner.
    if (s && !s->owner && !(briefing && s->sample == briefing)) DropEffectSound(i);
  }
}

// A sample already in the list gets no second reference, and its existing index is returned.
// Indexes hold only until DropKeptSample removes an earlier entry.
int KeepSample(CSoundSample* sample) {
  if (!sample) return -1;
  auto& kept = game_sound::g_kept;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i] == sample) return static_cast<int>(i);
  sample->AddRef();
  kept.push_back(sample);
  return static_cast<int>(kept.size()) - 1;
}

void DropKeptSample(CSoundSample* sample) {
  auto& kept = game_sound::g_kept;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i] == sample) {
      kept.erase(kept.begin() + static_cast<long>(i));
      sample->Release();
      return;
    }
}

int GetKeptSampleCount() { return static_cast<int>(game_sound::g_kept.size()); }

void PreloadScriptSample(const char* name) {
  if (!name) return;
  CSoundSampleRef s(game_sound::LoadScriptSample(name));
  if (s.Get()) KeepSample(s.Get());
}

int PlayScriptSound(const char* name, int volumeClass, int delayTicks) {
  if (!name) return 1;
  if (delayTicks < 1) {
    CSoundSampleRef s(game_sound::LoadScriptSample(name));
    if (s.Get()) {
      PlaySound2D(s.Get(), volumeClass);
      DropKeptSample(s.Get());
    }
    return 1;
  }
  PreloadScriptSample(name);
  int now = game_sound::g_services.gameTick ? game_sound::g_services.gameTick() : 0;
  // The queue holds absolute ticks: a delay of 30 at tick 1000 is stored as 1030. The limit
  // matches the one LoadScriptSoundQueue enforces, so a saved queue can be read back.
  if (g_ScriptSoundQueue.size() < kMaxScriptSounds)
    g_ScriptSoundQueue.push_back({now + delayTicks, name, volumeClass});
  return 1;
}

void UpdateScriptSounds() {
  int now = game_sound::g_services.gameTick ? game_sound::g_services.gameTick() : 0;
  for (size_t i = 0; i < g_ScriptSoundQueue.size();) {
    ScriptSoundRecord& r = g_ScriptSoundQueue[i];
    if (r.tick > now) {
      ++i;
      continue;
    }
    // Fetched again by name, so a record still plays when its sample is no longer in the keep
    // list, as after loading a saved queue.
    CSoundSampleRef s(game_sound::LoadScriptSample(r.name));
    if (s.Get()) {
      PlaySound2D(s.Get(), r.volumeClass);
      DropKeptSample(s.Get());
    }
    // r refers into the queue, so the erase comes after its last use. The next record moves into
    // slot i, so i is not advanced.
    g_ScriptSoundQueue.erase(g_ScriptSoundQueue.begin() + static_cast<long>(i));
  }
}

void ClearScriptSounds() { g_ScriptSoundQueue.clear(); }

// With keepQueue set, pending records survive and load their samples when they fall due.
void ClearGameSoundLists(int keepQueue) {
  for (CSoundSample* s : game_sound::g_kept) s->Release();
  game_sound::g_kept.clear();
  if (!keepQueue) g_ScriptSoundQueue.clear();
}

int SaveScriptSoundQueue(CStream* st) {
  st->WriteU32(static_cast<uint32_t>(g_ScriptSoundQueue.size()));
  st->WriteU32(0xFFFFFFFFu);  // grow-by: the list's own step
  for (const ScriptSoundRecord& r : g_ScriptSoundQueue) {
    st->WriteU32(static_cast<uint32_t>(r.tick));
    // Cut to the longest name the loader accepts, since a longer one would make the whole queue
    // unreadable. The bytes are written without a terminator.
    std::string name = r.name.substr(0, kMaxScriptSoundName);
    st->WriteU32(static_cast<uint32_t>(name.size()));
    if (!name.empty()) st->Write(name.data(), static_cast<uint32_t>(name.size()));
    st->WriteU32(static_cast<uint32_t>(r.volumeClass));
  }
  return st->IsOk() ? 1 : 0;
}

// Reads into a local list and replaces the live queue only when every record was read, so a failed
// load leaves the queue unchanged. Count and name length are checked before they are used for
// sizes.
int LoadScriptSoundQueue(CStream* st) {
  uint32_t count = 0, growBy = 0;
  if (!st->ReadU32(&count) || !st->ReadU32(&growBy) || count > kMaxScriptSounds) return 0;
  std::vector<ScriptSoundRecord> queue;
  for (uint32_t i = 0; i < count; ++i) {
    ScriptSoundRecord r;
    uint32_t length = 0;
    if (!st->ReadI32(&r.tick) || !st->ReadU32(&length) || length > kMaxScriptSoundName) return 0;
    r.name.resize(length);
    if (length) {
      uint32_t got = 0;
      st->ReadCount(r.name.data(), length, &got);
      if (got != length) return 0;
    }
    if (!st->ReadI32(&r.volumeClass)) return 0;
    queue.push_back(std::move(r));
  }
  g_ScriptSoundQueue = std::move(queue);
  return 1;
}
