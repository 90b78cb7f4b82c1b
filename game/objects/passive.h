// Passive map objects: objects that belong to no player (decoration,
// resource deposits, artefacts, mines). CPassive adds idle animation, lights
// that follow day and night, timed day and night sounds, an attached effect
// and a contact test; its subclasses react to being touched.
#pragma once

#include <cstdint>

#include "game/objects/class_id.h"
#include "game/objects/mount_points.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"

class CActive;
class CDynamic;

// Passive state bits.
enum : uint8_t {
  PASSIVE_LIGHTS_FOLLOW_DAY = 0x01,
  PASSIVE_LIGHTS_ON = 0x02,
  PASSIVE_IDLE_LOOP = 0x04,
  PASSIVE_NEEDS_STEP = 0x10,
  PASSIVE_CHEM_PENDING = 0x20,
};

// Passive flags (record value 16).
enum : uint32_t {
  PFLAG_MINIMAP_GROUP = 0xF0,
  PFLAG_NO_FOOTPRINT = 0x100,
  PFLAG_CONTACT = 0x200,
  PFLAG_WALL_JOIN = 0x400,
  PFLAG_STARTS_UNSEEN = 0x800,
  PFLAG_DAY_LIGHTS = 0x1000,
  PFLAG_DAY_SOUNDS = 0x2000,
  PFLAG_NOT_PICKABLE = 0x4000,
  PFLAG_NOT_TARGETABLE = 0x8000,
  PFLAG_ONLY_HIT_BY_SELF = 0x10000,
  PFLAG_DESTRUCTION_EVENT = 0x20000,
};

// Sound events of the day and night sounds.
constexpr uint32_t kPassiveDaySound = 0x100, kPassiveNightSound = 0x200;

class CPassive : public CStoreable {
 public:
  ~CPassive() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_PASSIVE; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  int32_t AdvanceAnimation() override;
  void ReleaseLinks() override;
  int32_t OnVisualEvent(int32_t value) override;
  int32_t RefreshVisual(int32_t value) override;
  void CreateVisual(int32_t on) override;
  void SetParentVisual(CGameObject* parent, int32_t now) override;
  void HashState(CStateHash& hash) const override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t permanently) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t GetMinimapMark(int32_t* column, int32_t* row) override;
  int32_t IsNetworked() override { return IsListedWhenDrawn(); }
  int32_t IsListedWhenDrawn() override { return (PassiveFlags() & (PFLAG_NO_FOOTPRINT | PFLAG_CONTACT)) ? 0 : 1; }
  int32_t IsPickable() override { return (PassiveFlags() & PFLAG_NOT_PICKABLE) ? 0 : 1; }
  void MarkSeenBy(uint16_t mask) override;
  int32_t GetPresencePlayer() override { return m_nSeenBy == 0xFFFF ? -1 : 15; }
  void HitChemDamage(int32_t total, int32_t steps, CStoreable* source) override;
  void OnDamaged() override;
  void SpawnDestructionEffect() override;

  // Nonzero keeps the object; 0: it has been removed.
  virtual int32_t OnTouchedBy(CActive* toucher);
  virtual int32_t IsTargetable() { return (PassiveFlags() & PFLAG_NOT_TARGETABLE) ? 0 : 1; }
  virtual int32_t CanBeHitBy(CStoreable* object) {
    if (PassiveFlags() & PFLAG_NOT_TARGETABLE) return 0;
    if (PassiveFlags() & PFLAG_ONLY_HIT_BY_SELF) return object == this;
    return 1;
  }
  uint32_t GetLastDamageTick() const { return m_nLastDamageTick; }

  // The first active object on the ground that touches this one.
  CActive* FindToucher();
  void SetRecordVariant(int32_t index);
  void SetYaw(uint8_t heading);
  uint32_t PassiveFlags() const { return static_cast<uint32_t>(RecordInt(RV_PASSIVE_FLAGS)); }
  CDynamic* GetEffect() const { return m_pEffect; }

  uint8_t m_nPassiveState = 0;
  int8_t m_nTouchCountdown = 0;
  int16_t m_nSoundTimer = 0;
  int16_t m_nSecondCountdown = 0;
  uint32_t m_nLastDamageTick = 0;
  CDynamic* m_pEffect = nullptr;  // counted
  int32_t m_nAnimationTarget = 0;

 protected:
  // The passive step; 0 when the object was removed.
  int32_t PassiveStep();
  void SwitchLights();
  void StepIdleAnimation();
  void StartSoundTimer();
  void StepSoundTimer();
  void ApplyStepRule();
  // The viewer bits of the local player (0x3FFE during replay playback).
  static uint16_t LocalViewerMask();
};

// Pick radius of a model description: its visual extent, 64 without model
// or extent.
int32_t GetModelPickRadius(const CModelDesc* model);
int32_t GetPickRadius(const CStoreable* object);

// A resource deposit.
class CPassiveResource : public CPassive {
 public:
  ~CPassiveResource() override;
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_PASSIVE_RESOURCE; }
  void SetTemplate(ParamID id) override;
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t permanently) override;
  int32_t GetMinimapMark(int32_t* column, int32_t* row) override;
  void MarkSeenBy(uint16_t mask) override;

  int32_t TakeResource(int32_t requested);
  // Negative: unlimited; else amount and capacity scaled to the per cent.
  void ScaleAmount(int32_t percent);
  int32_t GetResourceAmount() const { return m_nAmount; }
  int32_t GetResourceCapacity() const { return m_nCapacity; }
  int32_t GetResourceKind() const { return RecordInt(RV_DEPOSIT_KIND); }
  bool HasResources() const { return (m_nFlags & OBJ_SELECTED) != 0; }

  int32_t m_nAmount = 0;
  int32_t m_nCapacity = 1;
  int32_t m_bUnlimited = 0;
  CDynamic* m_pStageEffect = nullptr;  // counted

 private:
  void UpdateStage();
  CDynamic* MakeStageEffect(ParamID id);
};

// Harvesters the searches ask whether a deposit or cell is another one's
// target; the harvester layer installs them. Without them nothing is taken.
struct CResourceTakenTests {
  bool (*deposit)(CStoreable* harvester, CPassiveResource* deposit) = nullptr;
  bool (*cell)(CStoreable* harvester, int32_t cx, int32_t cy) = nullptr;
};
void SetResourceTakenTests(const CResourceTakenTests& tests);

CPassiveResource* FindResourceObject(CObjectWorld* world, const CPosition& point, int32_t radiusCells,
                                     uint16_t playerMask, uint32_t kindMask, int32_t preferredKind,
                                     CStoreable* harvester, int32_t firstFound);
CPassiveResource* FindResourceObjectAnywhere(CObjectWorld* world, const CPosition& point, uint16_t playerMask,
                                             uint32_t kindMask, int32_t preferredKind, CStoreable* harvester,
                                             int32_t firstFound);
bool FindNearestResourceCell(CObjectWorld* world, const CPosition& point, int32_t radiusCells, uint32_t kindMask,
                             int32_t preferredKind, int32_t shore, int32_t* outX, int32_t* outY,
                             CStoreable* harvester, int32_t firstFound);
bool FindResourceCellAnywhere(CObjectWorld* world, const CPosition& point, uint16_t playerMask, uint32_t kindMask,
                              int32_t preferredKind, int32_t* outX, int32_t* outY, CStoreable* harvester,
                              int32_t firstFound);
CPassiveResource* GetResourceObjectAtCell(CObjectWorld* world, int32_t cx, int32_t cy);
// Totals of the connected field of deposits at the cell (kind -1: any kind).
void SumResourceField(CObjectWorld* world, int32_t cx, int32_t cy, int32_t amounts[3], int32_t kind);

// Artefact record flags (record value 22).
enum : uint32_t {
  ARTEFACT_SCRIPT_EVENT = 0x1,
  ARTEFACT_REPAIR = 0x2,
  ARTEFACT_HEAL = 0x4,
  ARTEFACT_SHIELD = 0x8,
  ARTEFACT_AMMO = 0x10,
  ARTEFACT_AMMO2 = 0x20,
};

// Hooks of the higher layers an artefact and a mine reach: the world's
// artefact script event, a hero taking an artefact, the players' enemy and
// blocked-missile tests and owners' ally masks. Without them: no event
// (result 0), heroes apply the bonuses like anyone, an owner slot has no
// player (so touches by anyone count), nothing is blocked.
struct CPassiveHooks {
  int32_t (*artefactEvent)(CObjectWorld* world, int32_t scriptValue, CActive* object) = nullptr;
  int32_t (*heroTakesArtefact)(CActive* hero, CStoreable* artefact) = nullptr;
  // -1: no player in the slot; else 1 when the object is its enemy.
  int32_t (*isEnemyObject)(CObjectWorld* world, int32_t slot, CStoreable* object) = nullptr;
  bool (*isMissileBlocked)(CObjectWorld* world, int32_t slot, ParamID missile) = nullptr;
  uint16_t (*slotAllyMask)(CObjectWorld* world, int32_t slot) = nullptr;
};
void SetPassiveHooks(const CPassiveHooks& hooks);
const CPassiveHooks& GetPassiveHooks();

class CArtefact : public CPassive {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_ARTEFACT; }
  void HashState(CStateHash& hash) const override;
  void BeginVisibilityUpdate() override;
  void ClearSeenBy(uint16_t mask) override;
  uint16_t IsSeenBy(uint16_t mask) override { return static_cast<uint16_t>((m_nSeenBy | m_nPrevSeen) & mask); }
  uint16_t GetSeenMask() override { return static_cast<uint16_t>(m_nSeenBy | m_nPrevSeen); }
  void MarkSeenBy(uint16_t mask) override;
  int32_t OnTouchedBy(CActive* toucher) override;

  void SetScriptValue(int32_t value) { m_nScriptValue = value; }
  int32_t CanBeTakenBy(CActive* object);

  int32_t m_nScriptValue = -1;
  uint16_t m_nPrevSeen = 0;
};
// Nonzero when a bonus of the artefact record took effect.
int32_t ApplyArtefact(ParamID artefact, CActive* object);
CArtefact* FindArtefactAt(CObjectWorld* world, const CPosition& position, uint16_t players);

// An artefact that mounts a weapon on the hero who uses it; on the ground it
// lies as any artefact.
class CWeaponArtefact : public CArtefact {
 public:
  uint32_t GetClassID() const override { return CLASS_WEAPON_ARTEFACT; }
};

class CMine : public CPassive {
 public:
  ~CMine() override;
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_MINE; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  void BeginVisibilityUpdate() override;
  void ClearSeenBy(uint16_t mask) override;
  uint16_t IsSeenBy(uint16_t mask) override { return static_cast<uint16_t>((m_nSeenBy | m_nPrevSeen) & mask); }
  uint16_t GetSeenMask() override { return static_cast<uint16_t>(m_nSeenBy | m_nPrevSeen); }
  void MarkSeenBy(uint16_t mask) override;
  int32_t OnTouchedBy(CActive* toucher) override;

  void Arm(CActive* layer);
  void ArmForPlayer(int32_t slot, int32_t ticks);
  void Detonate();
  bool IsArmed() const { return (m_nFlags & OBJ_SELECTED) != 0; }
  // The players within the blast area of the explosion missile.
  uint16_t BlastAreaPlayers();
  // Sight of a hero (true) or of another unit: only heroes reveal mines.
  int32_t IsSeenByAllFor(bool heroObserver, uint16_t mask) const;

  CActive* m_pLayer = nullptr;  // counted
  int32_t m_nOwnerSlot = -1;
  int32_t m_nCountdown = -1;
  uint16_t m_nPrevSeen = 0;

 private:
  void Explode(CStoreable* toucher);
  uint16_t OwnerAllyMask();
};
CMine* FindVisibleMineAt(CObjectWorld* world, const CPosition& point, uint16_t players);

// Registers the passive classes with the object factory list.
void RegisterPassiveClasses();
