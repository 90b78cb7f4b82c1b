// CGameObject: the root of every object built from a parameter record. It
// binds the record, owns the visual, keeps the flag word, the animation value
// and the sound events, and holds the 16 side colours of the game.
#pragma once

#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/param_database.h"
#include "game/objects/state_hash.h"

// Object flags.
enum : uint32_t {
  OBJ_INSIDE = 0x1,
  OBJ_HIDDEN = 0x2,
  OBJ_VISUAL_SWITCH = 0x4,
  OBJ_ON_GRID = 0x8,
  OBJ_MOVED = 0x10,
  OBJ_TURNED = 0x20,
  OBJ_LIVE = 0x40,
  OBJ_SELECTED = 0x80,
  OBJ_INSIDE_OBJECT = 0x1000,  // units: inside a building or vehicle
  OBJ_DEFERRED_MODEL = 0x8000000,
};

const char* const DEFAULT_MODEL_FILE = "XXDefault.std";
const char* const SIDE_COLORS_FILE = "Interface\\SideColors.txt";

class CGameObject : public CRefObject, public IDrawCallback, public IStreamLinks {
 public:
  CGameObject();
  ~CGameObject() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return 0x1; }

  virtual void SetTemplate(ParamID id);
  virtual int32_t Update() { return 1; }
  virtual int32_t AdvanceAnimation() { return 0; }
  virtual void ReleaseLinks() {}
  void DropStreamLinks() override { ReleaseLinks(); }
  virtual int32_t OnVisualEvent(int32_t value);
  virtual int32_t RefreshVisual(int32_t value);
  virtual void CreateVisual(int32_t on);
  virtual int32_t UseDefaultModel() { return 0; }
  virtual int32_t ChangeTemplate(ParamID id);
  virtual int32_t GetMountIndex() { return -1; }
  virtual void SetSideColor(int32_t index);
  virtual void SetVisualAnimated(int32_t on);
  virtual void SetVisualFlag(int32_t on);
  virtual void SetParentVisual(CGameObject* parent, int32_t now);
  virtual void SetVisualDamage(float amount, int32_t twice);
  virtual void SetVisualEffect(int32_t kind, float amount);
  virtual void SetVisible(int32_t on);

  // Adds the object's saved fields to the state hash, in save order. Every
  // class that saves fields of its own extends it (base part first).
  virtual void HashState(CStateHash& hash) const;

  int32_t OnDrawn(int32_t) override { return 1; }

  void SetAnimationValue(int32_t value);
  bool HasAnimation() const;
  bool HasMountPointFor(CGameObject* part);
  int32_t GetParam(int32_t i) const;
  int32_t GetParam2(int32_t i) const;
  int32_t GetParam3(int32_t i) const;
  static int32_t GetLinkedParam(ParamID id, int32_t i);
  static int32_t GetLinkedParam2(ParamID id, int32_t i);
  static int32_t GetLinkedParam3(ParamID id, int32_t i);
  int32_t GetRaceOfTemplate() const;

  void RaiseSoundEvent(uint32_t bits);
  void RaiseSoundEventNow(uint32_t bits);
  void ClearSoundEvent(uint32_t bits);
  uint32_t TakeSoundEvents();

  // Reads "Interface\SideColors.txt"; entries the file does not reach keep
  // their values. 0 when the file does not open.
  static int LoadSideColors();
  static int LoadSideColorsFrom(CStream* stream);
  static uint32_t GetSideColor(int32_t index);
  static void ResetSideColors();
  static int32_t GetLiveCount();

  uint32_t m_nFlags = 0;
  ParamID m_nParamID = 0;
  CParamRecord* m_pRecord = nullptr;  // the bound record's values
  CObjectVisual m_Visual;
  int32_t m_nAnimationValue = 0;
  CSoundSetInfo* m_pSoundSet = nullptr;
  uint32_t m_nSoundEventMask = 0;
  uint32_t m_nPendingSoundEvents = 0;
  uint32_t m_nLastSoundTick = 0;

  int32_t RecordInt(int32_t i) const { return m_pRecord ? m_pRecord->GetInt(i) : 0; }

 protected:
  bool HasEntity() const { return m_Visual.pEntity != nullptr; }
  void CreateModelFromRecord();
  void BindSoundSet();
};
