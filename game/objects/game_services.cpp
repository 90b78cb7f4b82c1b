/*
 * Provides the service table through which object code reaches visuals, sound, minimap, object
 * numbering and session data. Code reads it with GetGameServices, and SetGameServices fills each
 * slot with either the given service or the headless one, so a slot is not left null. The headless
 * services answer from shared globals: a model table, a tick, a tick rate and a local player,
 * which the HeadlessServices functions set.
 */
#include "game/objects/game_services.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/Misc/stream.h"
#include "game/objects/object_numbering.h"

namespace game_services {

// Folds only the letters A to Z, so "XXDefault.std" becomes "xxdefault.std" and other bytes stay
// as they are. A null text gives an empty key instead of a crash.
std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// The table is built on the first call, so it is ready even when a static initialiser elsewhere
// registers a model. Its keys must go through Lower, as AddModel and FindModel both do.
std::unordered_map<std::string, const CModelDesc*>& Models() {
  static std::unordered_map<std::string, const CModelDesc*> models;
  return models;
}

int32_t g_VisualCalls = 0;
uint32_t g_GameTick = 0;
int32_t g_TicksPerSecond = 30;
int32_t g_LocalPlayer = 1;

// An entity token: headless visuals have an entity exactly when their model
// file is in the table, so logic that depends on an entity can be tested.
char g_EntityToken;

class CHeadlessVisual final : public IVisualService {
 public:
  // A file missing from the table leaves both pointers null, and CGameObject::HasEntity then
  // answers false. All visuals with a model share one token, so pEntity can be tested for null but
  // does not tell objects apart.
  void CreateModel(CObjectVisual* v, const char* file, int32_t, IDrawCallback*) override {
    const CModelDesc* model = FindModel(file);
    v->pModel = model;
    v->pEntity = model ? &g_EntityToken : nullptr;
  }
  void DestroyModel(CObjectVisual* v) override {
    v->pEntity = nullptr;
    v->pModel = nullptr;
  }
  bool HasRunOut(const CObjectVisual*) override { return false; }
  // Scene changes only raise one shared counter here; neither the visual nor the arguments are
  // looked at.
  void RemoveFromScene(CObjectVisual*) override { ++g_VisualCalls; }
  void SetModelVisible(CObjectVisual*, bool) override { ++g_VisualCalls; }
  void SetEntityVisible(CObjectVisual*, bool) override { ++g_VisualCalls; }
  void SetRecordSwitch(CObjectVisual*, bool) override { ++g_VisualCalls; }
  void SetAnimationValue(CObjectVisual*, float) override { ++g_VisualCalls; }
  void SetModelAnimated(CObjectVisual*, bool) override { ++g_VisualCalls; }
  void SetEntitySwitch(CObjectVisual*, bool) override { ++g_VisualCalls; }
  void SetSideColor(CObjectVisual*, uint32_t) override { ++g_VisualCalls; }
  void SetDamageLook(CObjectVisual*, float, int32_t) override { ++g_VisualCalls; }
  void SetEffect(CObjectVisual*, int32_t, float) override { ++g_VisualCalls; }
  bool HasParent(const CObjectVisual*) override { return false; }
  void SetLocalPosition(CObjectVisual*, float, float, float, float) override { ++g_VisualCalls; }
  void SetRotation(CObjectVisual*, float, float, float) override { ++g_VisualCalls; }
  void PlaceInsideNow(CObjectVisual*) override { ++g_VisualCalls; }
  bool HasAnimation(const CObjectVisual*) override { return false; }
  // No particle state here (count 0); a saved one is skipped by its count.
  void SaveState(CStream* stream, const CObjectVisual* v) override {
    stream->WriteU32(0);
    uint32_t bits;
    static_assert(sizeof(bits) == sizeof(v->fScale));
    // Copying the bits rather than converting the number brings the scale back exactly; 1.0f
    // travels as 0x3F800000.
    std::memcpy(&bits, &v->fScale, 4);
    stream->WriteU32(bits);
    stream->WriteU32(static_cast<uint32_t>(v->nVariant));
  }
  void LoadState(CStream* stream, CObjectVisual* v) override {
    uint32_t particleBytes = 0;
    // Skipping the counted bytes puts the stream at the scale, which must be read before the
    // variant, in the order SaveState writes them.
    if (stream->ReadU32(&particleBytes) && particleBytes > 0) stream->Skip(particleBytes);
    uint32_t bits = 0;
    if (stream->ReadU32(&bits)) std::memcpy(&v->fScale, &bits, 4);
    stream->ReadI32(&v->nVariant);
  }
  const CModelDesc* FindModel(const char* file) override {
    auto it = Models().find(Lower(file));
    return it == Models().end() ? nullptr : it->second;
  }
};

class CHeadlessSound final : public ISoundService {
 public:
  CSoundSetInfo* GetSoundSet(int32_t) override { return nullptr; }
  void ReleaseSoundSet(CSoundSetInfo*) override {}
};

class CHeadlessMinimap final : public IMinimapService {
 public:
  void PaintCell(int32_t, int32_t, int32_t, int32_t, bool) override {}
  void DrawInsideMarker(CStoreable*) override {}
  void CollectDrawn(CStoreable*) override {}
};

class CHeadlessSession final : public ISessionService {
 public:
  uint32_t GetGameTick() override { return g_GameTick; }
  int32_t GetTicksPerSecond() override { return g_TicksPerSecond; }
  int32_t GetSessionState() override { return 0; }
  bool IsReplayPlayback() override { return false; }
  int32_t GetLocalPlayer() override { return g_LocalPlayer; }
};

CHeadlessVisual g_Visual;
CHeadlessSound g_Sound;
CHeadlessMinimap g_Minimap;
CHeadlessSession g_Session;

// The entries follow the field order of CGameServices, so a change of order there needs the same
// change here.
CGameServices g_Services = {&g_Visual, &g_Sound, &g_Minimap, &ObjectNumbering(), &g_Session};

}  // namespace game_services

const CGameServices& GetGameServices() { return game_services::g_Services; }

// Replaces the whole table rather than merging: a call with only visual set puts the other four
// slots back to their defaults. The pointers are kept without taking ownership, so a registered
// service must outlive its use.
void SetGameServices(const CGameServices& s) {
  using namespace game_services;
  g_Services.visual = s.visual ? s.visual : &g_Visual;
  g_Services.sound = s.sound ? s.sound : &g_Sound;
  g_Services.minimap = s.minimap ? s.minimap : &g_Minimap;
  g_Services.net = s.net ? s.net : &ObjectNumbering();
  g_Services.session = s.session ? s.session : &g_Session;
}

namespace HeadlessServices {
void AddModel(const char* modelFile, const CModelDesc* model) {
  // Registering a name again replaces its entry, whatever the case of its letters. Visuals that
  // already took the old description keep that pointer.
  game_services::Models()[game_services::Lower(modelFile)] = model;
}
void ClearModels() { game_services::Models().clear(); }
void SetGameTick(uint32_t tick) { game_services::g_GameTick = tick; }
void SetTicksPerSecond(int32_t ticks) { game_services::g_TicksPerSecond = ticks; }
void SetLocalPlayer(int32_t player) { game_services::g_LocalPlayer = player; }
// The count only grows, so a caller should compare its values before and after the step of
// interest.
int32_t GetVisualCallCount() { return game_services::g_VisualCalls; }
}  // namespace HeadlessServices
