// CMountedPart: a part on a mount point of another object's model (weapons,
// area equipment, passive parts). It has no position of its own: its owner
// keeps it in its mounted-part list and drives it; the part carries items of
// its own (effects and, for a weapon, a sub-weapon first).
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/owned.h"

class CWorld;

class CMountedPart : public CGameObject {
 public:
  CMountedPart() = default;
  ~CMountedPart() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_MOUNTED_PART; }
  int32_t Update() override;
  void ReleaseLinks() override;
  // A damaged read may leave parts holding each other (or themselves).
  void DropStreamLinks() override {
    CGameObject::DropStreamLinks();
    m_Items.SetSize(0);
  }
  int32_t OnVisualEvent(int32_t value) override;
  int32_t RefreshVisual(int32_t flag) override;
  void CreateVisual(int32_t on) override;
  int32_t GetMountIndex() override { return m_nMountIndex; }
  void SetSideColor(int32_t index) override;
  void SetVisualAnimated(int32_t on) override;
  void SetVisualFlag(int32_t on) override;
  void SetParentVisual(CGameObject* parent, int32_t now) override;
  void SetVisualDamage(float amount, int32_t twice) override;
  void SetVisualEffect(int32_t kind, float amount) override;
  void SetVisible(int32_t on) override;
  void HashState(CStateHash& hash) const override;

  virtual void MountOn(CActive* owner, CGameObject* carrier, int32_t mountIndex);
  virtual void SetCarrier(CGameObject* carrier);
  void AddItem(CGameObject* item, int32_t atFront);
  void RemoveItem(CGameObject* item);
  virtual void OnDetach() {}
  virtual void RefreshMount(int32_t value);
  virtual void OnOwnerRemoved(int32_t final);
  virtual int32_t Upgrade(ParamID upgradeId);

  CActive* GetOwner() const { return m_pOwner; }
  CGameObject* GetCarrier() const { return m_pCarrier; }
  COwnerPlayer* GetOwnerPlayer() const { return m_pOwner ? m_pOwner->m_pPlayer : nullptr; }
  CObjectWorld* GetOwnerWorld() const { return m_pOwner ? m_pOwner->m_pWorld : nullptr; }
  void SetDirection(uint8_t b);
  void SetElevation(int8_t b);
  void UpdateEffects();
  // The sub-weapon: the first item when it is a mounted part.
  CMountedPart* GetSubPart() const;

  CRefObjectArray<CGameObject> m_Items;
  bool m_bReleasingLinks = false;  // not saved: guards ReleaseLinks against item rings
  int32_t m_nMountIndex = -1;
  CActive* m_pOwner = nullptr;       // not counted: the owner's list holds the part
  CGameObject* m_pCarrier = nullptr;  // not counted
  uint8_t m_nDirection = 0;
  int8_t m_nElevation = 0;
  uint8_t m_nMountDirection = 0;

 protected:
  // Attaches the visual at the carrier's mount point; 1 when the carrier's
  // model has it.
  int32_t AttachToCarrier();
  // The visual takes the part's turn (relative to its mount point) and
  // elevation.
  void ApplyTurnToVisual();
};

// Area equipment (0x29): spreads effects around its owner in the owner's
// equipment step. Passive parts (0x49) only lend their record values.
class CAreaEquipment : public CMountedPart {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_EQUIPMENT29; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void HashState(CStateHash& hash) const override;
  void ApplyEffects();

  int32_t m_nActive = 1;
  int32_t m_nAnimEnd = 0;
};

class CPassivePart : public CMountedPart {
 public:
  uint32_t GetClassID() const override { return CLASS_EQUIPMENT49; }
};

// The highest of two levels given in one tick (two equipment parts giving
// regeneration 3 and 5 leave 5).
inline int32_t CombineEquipmentLevel(int32_t held, int32_t given) { return given > held ? given : held; }
