// The movement controller base and what a land controller asks of the unit
// that owns it. Stand-in form: the unit layer's own base replaces this file
// when it lands (same operations, same slot order).
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/objects/storeable.h"

class CWorld;

class CUnitMovement : public CSerializable {
 public:
  CUnitMovement() = default;
  CUnitMovement(const CUnitMovement&) = delete;
  CUnitMovement& operator=(const CUnitMovement&) = delete;

  void Load(CStream* stream) override;  // the owner as an object reference
  void Save(CStream* stream) override;
  ~CUnitMovement() override = default;
  uint32_t GetClassID() const override { return 0; }
  virtual void AttachToUnit(CStoreable* owner) { m_pUnit = owner; }
  virtual void SetSpeed(int32_t maxSpeed, int32_t turnRate) = 0;
  virtual void ClearAvoidance() = 0;
  virtual int32_t Update() = 0;
  virtual void MoveToPoint(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t formation, int32_t force) {
    (void)formation;
    MoveTo(x, y, dir, groupId, force);
  }
  virtual void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) = 0;
  virtual void TurnTo(int32_t dir) = 0;
  virtual void DriveStraightTo(int32_t x, int32_t y) = 0;
  virtual void SlideTo(int32_t x, int32_t y) = 0;
  virtual void Stop() = 0;
  virtual int32_t IsBusy() = 0;
  virtual int32_t IsMoving() = 0;
  virtual int32_t IsTurning() = 0;
  virtual void GetPosition(int32_t* x, int32_t* y, int32_t* dir) = 0;
  virtual void GetDestination(int32_t* x, int32_t* y, int32_t* dir) = 0;
  virtual int32_t GetCourse() = 0;
  virtual int32_t GetTurnSide() = 0;
  virtual void Replan() = 0;

  // Pose operations: controllers read and write their owner only here.
  CStoreable* GetUnit() const { return m_pUnit; }
  CWorld* GetWorld() const;
  const CPosition& GetUnitPosition() const { return m_pUnit->m_Pos; }
  const CDirection& GetUnitDirection() const { return m_pUnit->m_Dir; }
  int32_t GetUnitCellX() const { return m_pUnit->m_Pos.x >> 8; }
  int32_t GetUnitCellY() const { return m_pUnit->m_Pos.y >> 8; }
  void SetUnitPose(const CPosition& pos, const CDirection& dir) { m_pUnit->SetPosition(pos, dir); }
  void AlignUnitToTerrain() { m_pUnit->AlignToTerrainNow(); }

 protected:
  CStoreable* m_pUnit = nullptr;
};

// What the land traffic rules ask of units. The unit layer installs its
// answers; without them a unit is found by CLASS_UNIT, its controller is
// the one attached to it through CUnitLand::AttachToUnit, every unit may
// make way and none is ignored, and a place is free when its cell is
// passable.
struct CLandUnitServices {
  CUnitMovement* (*getController)(CStoreable* unit) = nullptr;
  int32_t (*canMakeWay)(CStoreable* unit) = nullptr;
  void (*moveAside)(CStoreable* unit, int32_t x, int32_t y) = nullptr;
  int32_t (*isIgnoredByTraffic)(CStoreable* unit) = nullptr;
  // IsPlaceFreeForObject: whether an object of the radius fits at (x, y).
  int32_t (*isPlaceFree)(CWorld* world, int32_t x, int32_t y, int32_t radius, CStoreable* ignore) = nullptr;
};
const CLandUnitServices& GetLandUnitServices();
void SetLandUnitServices(const CLandUnitServices& services);
