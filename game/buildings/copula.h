// CTransformationCopula (class 0x10025): the map object inside which a unit
// or a building is transformed into another type. It stands where the
// object stood, swallows it (phase 0), waits at least its duration while
// looping its working animation (phase 1), lets the object make its
// results and releases them (phase 2), then removes itself.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/owned.h"

// Copula object flags (the game object's flag word).
enum : uint32_t {
  COPULA_COUNTED = 0x400,  // in its owner's object list
};

class CTransformationCopula : public CActive {
 public:
  CTransformationCopula() {}
  ~CTransformationCopula() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return 0x10025; }
  int32_t Update() override;
  void ReleaseLinks() override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t forGood) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t IsOnGround() override { return m_bOnGround; }
  void SetOwner(COwnerPlayer* player) override;
  void HashState(CStateHash& hash) const override;
  // A copula takes no orders: every order ends at once.
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;

  void StartTransform(CActive* object, int32_t duration);
  void StartAnimationSegment(int32_t s);
  // 1 while frames of the running segment remain.
  int32_t StepAnimation();
  int32_t GetTransformProgress() const { return m_nProgress; }
  int32_t GetTransformDuration() const { return m_nDuration; }
  // Whether the held building's footprint is marked by the copula (phase 1
  // on the ground).
  bool HoldsFootprint() const;
  // A unit's copula marks its footprint before it is placed, and unmarks it
  // when the unit gives up (the flag stays set).
  void ReserveFootprint();
  void ReleaseFootprint();

  // Fields, in save order.
  CActive* m_pObject = nullptr;  // counted
  uint8_t m_nPhase = 0;
  int32_t m_nProgress = 0;
  int32_t m_nDuration = 0;
  CRefObjectArray<CActive> m_arrResults;
  int32_t m_bOnGround = 1;
  int32_t m_nAnimEnd = 0;
  int32_t m_bFootprintReserved = 0;

 private:
  void MarkHeldFootprint(int32_t on);
  int32_t Vanish();
};

// Registers class 0x10025 with the object factory (idempotent) and gives
// the units the copula's placement tests, reservation and intake.
void RegisterCopulaClass();

struct CModelDesc;
class CObjectWorld;
// No copula or building in the air within the model's extent of the point.
bool IsAirSpaceFreeForCopula(const CModelDesc* model, CObjectWorld* world, const CPosition& p);
// The first quarter turn from the direction on which every footprint cell
// of the model around the cell is open; false when none fits.
bool FindCopulaDirection(const CModelDesc* model, CObjectWorld* world, int32_t cx, int32_t cy, uint8_t direction,
                         uint8_t* out);
