// CUnitMovement: the abstract movement controller a unit owns. It holds the
// unit's whole motion state; the unit, its orders and scripts move it only
// through these operations, and the controller writes the resulting pose
// back into its owner through the pose operations below.
//
// The virtual operations keep this slot order in every controller (later
// additions go after the last one). A controller is not counted: its owner
// creates it with new, deletes it when it replaces it or dies, and saves it
// as an object of the object stream (class ID, then its Save data).
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/objects/movement_kinds.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"

class CActive;
class CUnit;
class CWorld;

class CUnitMovement : public CSerializable {
 public:
  CUnitMovement() = default;
  CUnitMovement(const CUnitMovement&) = delete;
  CUnitMovement& operator=(const CUnitMovement&) = delete;
  ~CUnitMovement() override;

  // 1, 2: the base part is the owner, as an object reference.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  // 4: 0 in the base; the controllers answer their class IDs.
  uint32_t GetClassID() const override { return 0; }

  // 5: binds the controller to its owner (a unit, or for the hovering
  // controller also a building or an ammunition carrier).
  virtual void AttachToUnit(CActive* owner);
  // 6: map units per tick and direction steps per tick.
  virtual void SetSpeed(int32_t maxSpeed, int32_t turnRate) = 0;
  // 7
  virtual void ClearAvoidance() = 0;
  // 8: one tick of motion; nonzero while the controller is still busy.
  virtual int32_t Update() = 0;
  // 9: the base drops the formation value and calls MoveTo.
  virtual void MoveToPoint(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t formation, int32_t force);
  // 10: go to (x, y) and face dir there (-1: any direction).
  virtual void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) = 0;
  // 11
  virtual void TurnTo(int32_t dir) = 0;
  // 12: turn toward the point, then go straight, pushing idle units aside.
  virtual void DriveStraightTo(int32_t x, int32_t y) = 0;
  // 13: go straight without turning.
  virtual void SlideTo(int32_t x, int32_t y) = 0;
  // 14 .. 17
  virtual void Stop() = 0;
  virtual int32_t IsBusy() = 0;
  virtual int32_t IsMoving() = 0;
  virtual int32_t IsTurning() = 0;
  // 18: the unit's position and direction.
  virtual void GetPosition(int32_t* x, int32_t* y, int32_t* dir) = 0;
  // 19: the target while busy, else the unit's own position.
  virtual void GetDestination(int32_t* x, int32_t* y, int32_t* dir) = 0;
  // 20: the direction byte being steered to.
  virtual int32_t GetCourse() = 0;
  // 21: +1 or -1, the side of the pending turn.
  virtual int32_t GetTurnSide() = 0;
  // 22: the owner was placed from outside; re-base the motion on it.
  virtual void Replan() = 0;

  // Adds the saved fields to the world-state hash in save order (the owner
  // unit hashes its controller). Controllers extend it, base part first.
  virtual void HashState(CStateHash& hash) const;
  // Drops what the controller holds of other objects before its owner
  // releases its own links; nothing in the base.
  virtual void ReleaseLinks() {}
  // The current speed in map units per tick; 0 in the base.
  virtual int32_t GetSpeed() { return 0; }

  // --- pose operations: the controller reads and writes its owner only here ---
  CActive* GetOwner() const { return m_pUnit; }
  // The owner when it is a unit, else null.
  CUnit* GetUnit() const;
  // The owner's world when it is a CWorld, else null.
  CWorld* GetWorld() const;
  const CPosition& GetUnitPosition() const;
  const CDirection& GetUnitDirection() const;
  int32_t GetUnitCellX() const;
  int32_t GetUnitCellY() const;
  // The owner's SetPosition: moves it on the world's object grid.
  void SetUnitPose(const CPosition& pos, const CDirection& dir);
  // On the object grid through SetUnitPose with the position unchanged;
  // otherwise the bytes are written directly, the turned flag is set and
  // the visual's direction follows.
  void SetUnitDirection(uint8_t yaw, uint8_t pitch, uint8_t roll);
  void SetUnitYaw(uint8_t yaw);
  void AlignUnitToTerrain();
  // Orders idle land units standing ahead of the owner within their radius
  // + range + 32 to move aside; 1 when the way is clear (no such unit met).
  int32_t PushUnitsAhead(int32_t range);

 protected:
  CActive* m_pUnit = nullptr;  // not counted: the owner outlives its controller
};

// Takes the controller an owner read from a save: it must be a controller
// naming that owner. Anything else fails the stream and gives null; a
// refused controller that no other owner holds is deleted.
CUnitMovement* AdoptSavedController(CStream* stream, CSerializable* read, CActive* owner);
