// CDynamic: a short-lived map object that shows an effect or exists for a
// number of ticks; it stands alone, follows a carrier at a fixed distance
// and angle, or hangs on a mount point, and takes itself away when done.
#pragma once

#include <cstdint>

#include "game/objects/mount_points.h"
#include "game/objects/storeable.h"

// Object flags of effects.
enum : uint32_t {
  DYN_FOLLOW_TURNING = 0x80,
  DYN_PAUSED = 0x100,
  DYN_STOPPED = 0x200,
  DYN_OFFSET_SET = 0x400,
  DYN_ATTACHED = 0x800,
  DYN_HALF_RATE = 0x1000,
  DYN_INSTANCE_SWITCH = 0x2000,
  DYN_FREEZE_WHEN_DONE = 0x4000,
  DYN_FROZEN = 0x8000,
};

class CDynamic : public CStoreable {
 public:
  CDynamic() { m_nFlags = 0; }
  ~CDynamic() override;

  // Records come from the effects' pool; null when it is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_DYNAMIC_ID; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  int32_t GetMountIndex() override { return m_nMountIndex == 255 ? -1 : m_nMountIndex; }
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void HashState(CStateHash& hash) const override;

  // Null detaches.
  void AttachTo(CGameObject* object, int32_t mountIndex);
  void FollowObject(CStoreable* object, int32_t rotate);
  void SetOffset(const CPosition& position);
  void SetSubject(CGameObject* weapon, int32_t muzzle, int32_t variant);
  CGameObject* GetAttachedTo() const { return m_pAttachedTo; }
  void StopEffect() { m_nLifetime = 0; }
  void SetPaused(int32_t on);
  void SetStoppedFlag(int32_t on);
  void SetHalfRate(int32_t on) { SetFlag(DYN_HALF_RATE, on); }
  void SetInstanceSwitch(int32_t on) { SetFlag(DYN_INSTANCE_SWITCH, on); }
  void SetFreezeWhenDone(int32_t on) { SetFlag(DYN_FREEZE_WHEN_DONE, on); }

  static constexpr uint32_t CLASS_DYNAMIC_ID = 0x45;

  int32_t m_nLifetime = 0;
  CStoreable* m_pCarrier = nullptr;      // counted
  CGameObject* m_pAttachedTo = nullptr;  // counted
  CPosition m_StoredPos;
  CDirection m_StoredDir;
  uint16_t m_nFollowDistance = 0;
  uint8_t m_nFollowAngle = 0;
  uint8_t m_nMountIndex = 255;
  CGameObject* m_pSubject = nullptr;  // counted
  uint8_t m_nMuzzle = 0, m_nMuzzleVariant = 0;

 private:
  void SetFlag(uint32_t flag, int32_t on) { m_nFlags = on ? (m_nFlags | flag) : (m_nFlags & ~flag); }
  // Leaves the holder and drops the links; 0.
  int32_t EndAttached();
};

// Places the effect named by the ID at the object, or for a missile record
// the blast the weapons' layer makes there (SetEffectMissileMaker; without
// one nothing). Nothing for ID 0.
void SpawnEffectOrMissile(CStoreable* object, ParamID id);
using EffectMissileMaker = void (*)(CStoreable* object, ParamID missile);
void SetEffectMissileMaker(EffectMissileMaker maker);
// Whether the chain of successors (record value 17) reaches a missile, a
// missing record, or runs past 10 links.
int32_t HasMissileChain(ParamID id);
// An effect object whose chain makes no missile: a picture only, made where
// the view drew its object lately, so it differs between machines.
bool IsViewOnlyEffect(const CStoreable* object);
void RegisterDynamicClass();
