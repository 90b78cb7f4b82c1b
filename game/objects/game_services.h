// Services the object model reaches in higher layers (scene, models, sound,
// minimap, network, the session's clock). The game layer owns the interfaces;
// the view, sound and session layers fill them in at start-up with
// SetGameServices. Until then a headless façade answers: no scene entities,
// model descriptions from a table the caller fills, silence, and a game
// clock the caller advances.
#pragma once

#include <cstdint>

class CStream;
class CGameObject;
class CStoreable;
struct CModelDesc;

// The draw callback every game object embeds; the visual calls it each time
// it draws the object's model.
class IDrawCallback {
 public:
  virtual int32_t OnDrawn(int32_t value) = 0;

 protected:
  ~IDrawCallback() = default;
};

// An object's visual: the scene entity (an opaque handle of the view layer,
// null before a model exists), the model description shared by every object
// of that model, the particle state copied from the object, scale and model
// variant.
struct CObjectVisual {
  void* pEntity = nullptr;
  const CModelDesc* pModel = nullptr;
  bool bParticle = false;  // the model file is a particle effect
  uint16_t particlePos[3] = {};
  uint8_t particleDir[3] = {};
  float fScale = 1.0f;
  int32_t nVariant = -1;
};

// Scene and models.
class IVisualService {
 public:
  virtual ~IVisualService() = default;
  // Creates (or re-creates) the model of a visual from a model file; a
  // missing file falls back to "XXDefault.std". Sets pEntity and pModel.
  virtual void CreateModel(CObjectVisual* visual, const char* modelFile, int32_t flag20,
                           IDrawCallback* callback) = 0;
  virtual void DestroyModel(CObjectVisual* visual) = 0;
  // Whether a particle effect of the visual has run out.
  virtual bool HasRunOut(const CObjectVisual* visual) = 0;
  virtual void RemoveFromScene(CObjectVisual* visual) = 0;
  virtual void SetModelVisible(CObjectVisual* visual, bool on) = 0;
  virtual void SetEntityVisible(CObjectVisual* visual, bool on) = 0;
  virtual void SetRecordSwitch(CObjectVisual* visual, bool on) = 0;
  virtual void SetAnimationValue(CObjectVisual* visual, float value) = 0;
  virtual void SetModelAnimated(CObjectVisual* visual, bool on) = 0;
  virtual void SetEntitySwitch(CObjectVisual* visual, bool on) = 0;
  virtual void SetSideColor(CObjectVisual* visual, uint32_t color) = 0;
  virtual void SetDamageLook(CObjectVisual* visual, float amount, int32_t twice) = 0;
  virtual void SetEffect(CObjectVisual* visual, int32_t kind, float amount) = 0;
  virtual bool HasParent(const CObjectVisual* visual) = 0;
  virtual void SetLocalPosition(CObjectVisual* visual, float x, float y, float z, float w) = 0;
  virtual void SetRotation(CObjectVisual* visual, float heading, float pitch, float roll) = 0;
  // Hangs the visual's entity on the frame of a mount point of the carrier's
  // model, so that it moves with that frame; a null carrier takes it off.
  virtual void AttachToMountPoint(CObjectVisual* visual, CObjectVisual* carrier, int32_t mountIndex) {
    (void)visual, (void)carrier, (void)mountIndex;
  }
  // Hides the model, animates once and brings the transforms up to date.
  virtual void PlaceInsideNow(CObjectVisual* visual) = 0;
  virtual bool HasAnimation(const CObjectVisual* visual) = 0;
  // The visual's own saved state; the two must agree.
  virtual void SaveState(CStream* stream, const CObjectVisual* visual) = 0;
  virtual void LoadState(CStream* stream, CObjectVisual* visual) = 0;
  // The model description of a model file, shared; null when unknown.
  virtual const CModelDesc* FindModel(const char* modelFile) = 0;
};

// A counted sound set shared by record ID: entryCount entries, each present
// or not.
struct CSoundSetInfo {
  int32_t nEntries = 0;
  bool bEntryPresent[16] = {};
};

class ISoundService {
 public:
  virtual ~ISoundService() = default;
  // Null when the record has no valid set; the caller owns one reference.
  virtual CSoundSetInfo* GetSoundSet(int32_t soundSetId) = 0;
  virtual void ReleaseSoundSet(CSoundSetInfo* set) = 0;
  // Talk packs by identifier: a counted reference, null when none loads.
  virtual void* LoadTalkPack(int32_t id) {
    (void)id;
    return nullptr;
  }
  virtual void ReleaseTalkPack(void* pack) { (void)pack; }
  // An announcer message for the local player at a map position.
  virtual void PlayAnnouncerEvent(int32_t event, int32_t x, int32_t y, int32_t z, CStoreable* object) {
    (void)event, (void)x, (void)y, (void)z, (void)object;
  }
  // An announcer message for the local player without a place (research
  // done, alerts of strikes and teleports).
  virtual void PlayAnnouncerMessage(int32_t event) { (void)event; }
  // Records the game tick of the last attack on the local player.
  virtual void RaiseAttackAlarm() {}
};

// The game view's minimap and object collection.
class IMinimapService {
 public:
  virtual ~IMinimapService() = default;
  virtual void PaintCell(int32_t cellX, int32_t cellY, int32_t column, int32_t row, bool on) = 0;
  virtual void DrawInsideMarker(CStoreable* object) = 0;
  virtual void CollectDrawn(CStoreable* object) = 0;
  // The minimap block whose exploration changed.
  virtual void RedrawBlock(int32_t blockX, int32_t blockY) { (void)blockX, (void)blockY; }
};

// The network layer's object registry.
class INetService {
 public:
  virtual ~INetService() = default;
  // Returns the net number given to the object.
  virtual int32_t RegisterObject(CStoreable* object) = 0;
  virtual void UnregisterObject(CStoreable* object) = 0;
};

// The session's clock and state.
class ISessionService {
 public:
  virtual ~ISessionService() = default;
  virtual uint32_t GetGameTick() = 0;
  virtual int32_t GetTicksPerSecond() = 0;
  virtual int32_t GetSessionState() = 0;
  virtual bool IsReplayPlayback() = 0;
  virtual int32_t GetLocalPlayer() = 0;
  // The menu's background scene runs (no talk is loaded for it).
  virtual bool IsMenuScene() { return false; }
};

struct CGameServices {
  IVisualService* visual = nullptr;
  ISoundService* sound = nullptr;
  IMinimapService* minimap = nullptr;
  INetService* net = nullptr;
  ISessionService* session = nullptr;
};

// The services in use: every slot is filled (with the headless façade's
// service where nothing else was registered).
const CGameServices& GetGameServices();
// Registers services; null slots fall back to the headless façade.
void SetGameServices(const CGameServices& services);

// The headless façade (no scene, no sound): its model table and its clock
// are what logic tests and the headless driver set.
namespace HeadlessServices {
// Registers a model description under a file name (kept by pointer; the
// caller keeps it alive). Files not in the table get no model description.
void AddModel(const char* modelFile, const CModelDesc* model);
void ClearModels();
// The game tick the session answers.
void SetGameTick(uint32_t tick);
void SetTicksPerSecond(int32_t ticks);
void SetLocalPlayer(int32_t player);
// Counts of visual calls that reached an entity (for tests).
int32_t GetVisualCallCount();
}  // namespace HeadlessServices
