// CLaserUnit: a flying unit that charges at a base building (a platform of
// its owner and race) and then makes a laser run: it flies at its run speed
// to a point and destroys what it passes over (request 31, state 44). Move
// orders are refused: it moves only on runs and through its unit script.
#pragma once

#include <algorithm>

#include "game/units/unit.h"

class CBuilding;

class CLaserUnit : public CUnit {
 public:
  CLaserUnit();
  ~CLaserUnit() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_LASER_UNIT; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t Update() override;
  void InitForPlayer(void* design, void* player) override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t full) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t InterruptForRequest(CUnitRequest* block) override {
    (void)block;
    return 0;
  }

  // The owner's charge percentage (100: the players keep no other) of
  // record value 100.
  int32_t GetMaxCharge() const;
  int32_t GetCharge() const { return std::min(m_nCharge, GetMaxCharge()); }
  bool IsCharged() const { return m_nCharge >= GetMaxCharge(); }
  bool IsAttacking() const { return m_nUnitState == STATE_LASER_RUN || IsRequestPending(REQUEST_LASER_RUN); }
  // A hovering unit on the ground takes off first; then request 31.
  void LaserAttack(int32_t x, int32_t y);
  // Fully charged, both points on the map and at most value 99 cells apart.
  bool CanRun(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

  // --- base ---
  // A live platform (kind 10, value 72 flag 0x4000) of the owner and the
  // unit's race in its normal state that no other laser unit docks at.
  bool CanBeBase(CStoreable* building) const;
  bool CanBeLaserBase(CStoreable* building) const { return CanBeBase(building) && !GetValidBase(); }
  CBuilding* GetValidBase() const;
  // The base's "USLOT1" point and direction, else its top; 0 (the unit's
  // own place) without a valid base.
  int32_t GetDockPoint(CPosition* pos, uint8_t* direction) const;
  bool IsAtDock() const;
  // Takes the building as base; 1 when the unit is at its dock point.
  int32_t SetBase(CStoreable* building);
  // Destroys what lies below the unit in its own object-grid block: units
  // within their radius plus half the path's width, other targets whose
  // footprint holds the unit's point (a module's host for a module).
  void Sweep();

  // Fields after the unit's, in save order.
  CStoreable* m_pBase = nullptr;  // counted
  int32_t m_nCharge = 0;
  CStoreable* m_pRunEffect = nullptr;  // counted

 private:
  void StartRun(int32_t x, int32_t y);
  void EndRun();
  void DropRunEffect();
  void NormalSpeeds();
};

// Registers the class with the object factory (idempotent).
void RegisterLaserUnitClass();
