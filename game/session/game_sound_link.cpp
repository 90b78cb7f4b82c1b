#include "game/session/game_sound_link.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/talk_events.h"
#include "game/objects/game_services.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"

namespace game_sound_link {

CStoreable* Storeable(CRefObject* object) { return dynamic_cast<CStoreable*>(object); }

// A game object's view of a shared sound set: which of its first 16
// entries have a wave pack.
struct CSharedSoundSet : CSoundSetInfo {
  CSoundSet* set = nullptr;
};

class GameSoundService final : public ISoundService {
 public:
  CSoundSetInfo* GetSoundSet(int32_t id) override {
    CSoundSet* set = ::GetSoundSet(static_cast<uint32_t>(id));
    if (!set) return nullptr;
    auto* info = new CSharedSoundSet;
    info->set = set;
    info->nEntries = std::min(set->EntryCount(), 16);
    for (int32_t i = 0; i < info->nEntries; ++i) info->bEntryPresent[i] = set->Pack(i) != nullptr;
    return info;
  }
  void ReleaseSoundSet(CSoundSetInfo* info) override {
    auto* shared = static_cast<CSharedSoundSet*>(info);
    if (!shared) return;
    if (shared->set) shared->set->Release();
    delete shared;
  }
  void* LoadTalkPack(int32_t id) override { return id ? ::GetSoundSet(static_cast<uint32_t>(id)) : nullptr; }
  void ReleaseTalkPack(void* pack) override {
    if (pack) static_cast<CSoundSet*>(pack)->Release();
  }
  void PlayAnnouncerEvent(int32_t event, int32_t x, int32_t y, int32_t z, CStoreable* object) override {
    const int16_t position[3] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
    PlayTalkEventAt(event, position, object);
  }
  void RaiseAttackAlarm() override { ::RaiseAttackAlarm(); }
};
GameSoundService g_service;

// A unit's talk at a map position through its talk pack.
void TalkAtPlayer(CActive* object, int32_t event, int32_t badlyDamaged, const CPosition& pos) {
  const int16_t position[3] = {static_cast<int16_t>(pos.x), static_cast<int16_t>(pos.y), static_cast<int16_t>(pos.z)};
  PlayUnitTalkAt(object, static_cast<CSoundSet*>(object->m_pTalkPack), event, badlyDamaged ? 1 : 0, position);
}

// The string values of a parameter record, empty where a value holds none.
bool ParamStrings(uint32_t id, std::vector<std::string>* values) {
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return false;
  values->clear();
  for (int32_t i = 0; i < record->GetValueCount(); ++i) {
    const char* text = record->GetString(i);
    values->emplace_back(text ? text : "");
  }
  return true;
}

int GameTick() { return CGame::m_nTick; }
int BackgroundScene() { return IsBackgroundScene(); }
int HasActiveWorld() { return CGame::m_pActiveWorld != nullptr; }
int IsBuildingObject(CRefObject* object) {
  CStoreable* s = Storeable(object);
  return s && (s->GetClassID() & 0x1025) == 0x1025;
}
int IsAliveObject(CRefObject* object) {
  CStoreable* s = Storeable(object);
  return s && (s->m_nFlags & OBJ_LIVE) != 0;
}
void ObjectPosition(CRefObject* object, int16_t out[3]) {
  CStoreable* s = Storeable(object);
  out[0] = s ? static_cast<int16_t>(s->m_Pos.x) : 0;
  out[1] = s ? static_cast<int16_t>(s->m_Pos.y) : 0;
  out[2] = s ? static_cast<int16_t>(s->m_Pos.z) : 0;
}
int HitPoints(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? a->m_nHP : 0;
}
int MaxHitPoints(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? a->GetMaxHP() : 0;
}
CSoundSet* TalkPack(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? static_cast<CSoundSet*>(a->m_pTalkPack) : nullptr;
}
CSoundSet* ObjectSoundSet(CRefObject* object) {
  auto* g = dynamic_cast<CGameObject*>(object);
  auto* shared = g ? static_cast<CSharedSoundSet*>(g->m_pSoundSet) : nullptr;
  return shared ? shared->set : nullptr;
}
void ReleaseSet(CSoundSet* set) {
  if (set) set->Release();
}
int PlayResponse(CSoundSet* pack, int event, int group) { return PlayUnitResponse(nullptr, pack, event, group); }

}  // namespace game_sound_link

int32_t IsObjectAudible(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  if (!s || !(s->m_nFlags & OBJ_ON_GRID)) return 0;
  const int32_t local = CGame::m_nLocalPlayer;
  if (local >= 0 && local < 16 && s->IsSeenBy(static_cast<uint16_t>(1u << local))) return 1;
  return CGame::m_bReplayPlaying && s->IsSeenBy(0x3FFE) ? 1 : 0;
}

int32_t GetObjectSoundX(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.x : 0;
}
int32_t GetObjectSoundY(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.y : 0;
}
int32_t GetObjectSoundZ(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.z : 0;
}

int32_t IsDynamicObject(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s && (s->GetClassID() & 0x45) == 0x45 ? 1 : 0;
}

uint32_t TakeObjectSoundEvents(CRefObject* object) {
  auto* g = dynamic_cast<CGameObject*>(object);
  return g ? g->TakeSoundEvents() : 0;
}

CRefObject* GetSoundListenerObject() { return nullptr; }

int32_t IsBackgroundScene() { return CGame::m_bMenuScene != 0; }

void InstallGameSound(int (*viewFrameNumber)(), int (*elapsedTicks)()) {
  using namespace game_sound_link;
  SoundObjectServices objects;
  objects.isAudible = [](CRefObject* o) -> int { return IsObjectAudible(o); };
  objects.isDynamic = [](CRefObject* o) -> int { return IsDynamicObject(o); };
  objects.soundX = [](CRefObject* o) -> int { return GetObjectSoundX(o); };
  objects.soundY = [](CRefObject* o) -> int { return GetObjectSoundY(o); };
  objects.soundZ = [](CRefObject* o) -> int { return GetObjectSoundZ(o); };
  objects.takeSoundEvents = TakeObjectSoundEvents;
  objects.isBackgroundScene = BackgroundScene;
  objects.viewFrameNumber = viewFrameNumber;
  objects.elapsedTicks = elapsedTicks;
  SetSoundObjectServices(objects);

  SoundSetServices sets;
  sets.paramStrings = ParamStrings;
  sets.gameTick = GameTick;
  sets.hitPoints = HitPoints;
  sets.maxHitPoints = MaxHitPoints;
  sets.talkPack = TalkPack;
  sets.soundSet = ObjectSoundSet;
  SetSoundSetServices(sets);

  TalkServices talk;
  talk.gameTick = GameTick;
  talk.backgroundScene = BackgroundScene;
  talk.isBuilding = IsBuildingObject;
  talk.isAlive = IsAliveObject;
  talk.objectPosition = ObjectPosition;
  talk.hasActiveWorld = HasActiveWorld;
  talk.releaseSoundSet = ReleaseSet;
  talk.playUnitResponse = PlayResponse;
  talk.playPlayerTalkEntry = PlayPlayerTalkEntry;
  SetTalkServices(talk);

  CGameServices services = GetGameServices();
  services.sound = &g_service;
  SetGameServices(services);
  CActive::SetTalkAtPlayer(TalkAtPlayer);
}

void RemoveGameSound() {
  CGameServices services = GetGameServices();
  if (services.sound == &game_sound_link::g_service) {
    services.sound = nullptr;
    SetGameServices(services);
  }
  CActive::SetTalkAtPlayer(nullptr);
  ClearTalk();
  SetTalkServices(TalkServices());
  SetSoundSetServices(SoundSetServices());
  SetSoundObjectServices(SoundObjectServices());
}

void SelectLocalTalkSets(int32_t race) { SelectTalkSets(race, 0); }
