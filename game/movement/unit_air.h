// CUnitAir: the flying controller of hovering units, flying buildings and
// ammunition carriers; CUnitAirPlane: the same controller with the plane
// flag, for winged units that keep their speed and never halt in the air.
//
// A state machine over the flight state of CUnitFlyingMovement: take off,
// fly to a point (the flight step in unit_air_steer.cpp: height band,
// pushes between flyers and tall objects, banked or direct steering, start
// ramp and braking), hover with a slight wobble, land on a free spot, move
// on the ground and fall. Integer arithmetic throughout.
#pragma once

#include <cstdint>

#include "game/units/flying_movement.h"

class CStoreable;

// Flight states (m_nState).
enum : uint8_t {
  AIR_LANDED = 1,
  AIR_TAKING_OFF = 4,
  AIR_LANDING = 5,
  AIR_HOVERING = 6,
  AIR_FLYING = 8,
  AIR_SLIDING = 11,
  AIR_DRIVING = 12,
};

// Flag bits of m_nFlags.
enum : int32_t {
  AIR_BUILDING_OWNER = 0x8,
  AIR_LANDING_REQUESTED = 0x40,
  AIR_LANDING_APPROACH = 0x80,
  AIR_NO_WOBBLE = 0x100,
  AIR_NO_WOBBLE2 = 0x200,
  AIR_OUTSIDE_CONTROL = 0x400,
  AIR_TO_POINT_2D = 0x800,
  AIR_TO_POINT_3D = 0x1000,
  AIR_PLANE = 0x2000,
  AIR_KEEP_HEIGHT = 0x4000,
  AIR_HIGH_FLIGHT = 0x8000,
  AIR_VERTICAL_ONLY = 0x10000,
  AIR_IGNORE_OBJECTS = 0x20000,
  AIR_RESTING = 0x40000,
  AIR_EXPLICIT_HEIGHT = AIR_TO_POINT_3D | AIR_KEEP_HEIGHT | AIR_RESTING,
};

// The controller's tables, shared with the tests and the benchmark.
namespace air_tables {
// Yaw step (profile, |error| 0..128), roll step (|error| 0..127), bank by
// heading error (profile, 0..29, larger errors read 29), dive pitch
// (profile, speed 0..99, clamped).
int32_t YawStep(int32_t profile, int32_t error);
int32_t RollStep(int32_t error);
int32_t Bank(int32_t profile, int32_t error);
int32_t DivePitch(int32_t profile, int32_t speed);
extern const int8_t kMaxBank[2];
extern const int8_t kTakeOffPitch[2];
extern const uint8_t kStartRamp[30];
extern const uint8_t kBraking[20];
// Scan interval by neighbour count; counts past the table read 0 (a scan
// every tick), negative counts read entry 0.
int32_t ScanInterval(int32_t neighbours);
// Ticks to arrival for q = 0..399: the integer square root.
int32_t TicksToArrival(int32_t q);
// Side and size of a direction error e = (a - b) mod 256: +1 for 1..128,
// -1 for 129..255; the size is e or 256 - e.
inline int32_t Side(int32_t e) { return (e & 255) >= 129 ? -1 : 1; }
inline int32_t AbsErr(int32_t e) { return (e & 255) >= 129 ? 256 - (e & 255) : (e & 255); }
}  // namespace air_tables

class CUnitAir : public CUnitFlyingMovement {
 public:
  CUnitAir();  // for loading
  CUnitAir(int32_t radius, int32_t maxSpeed, int32_t turnRate);

  // After the flying base: m_nLandingPitch (a byte), then twelve words in
  // field order; before format 2.3 the speed percentage and the speed were
  // floats (rounded, above .5 up).
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override;
  void HashState(CStateHash& hash) const override;

  void AttachToUnit(CActive* owner) override;
  void SetSpeed(int32_t maxSpeed, int32_t turnRate) override;
  int32_t Update() override;
  void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) override;
  void TurnTo(int32_t dir) override;
  void DriveStraightTo(int32_t x, int32_t y) override;
  void SlideTo(int32_t x, int32_t y) override;
  void Stop() override;
  int32_t IsBusy() override { return m_nState != AIR_LANDED && m_nState != AIR_HOVERING; }
  int32_t IsMoving() override { return IsBusy() && !IsTurning(); }
  int32_t IsTurning() override;
  void GetPosition(int32_t* x, int32_t* y, int32_t* dir) override;
  void GetDestination(int32_t* x, int32_t* y, int32_t* dir) override;
  int32_t GetCourse() override { return GetUnitDirection().heading; }
  int32_t GetTurnSide() override;
  void Replan() override;
  int32_t GetSpeed() override { return m_nSpeed; }
  void LandAt(int32_t x, int32_t y) override;
  virtual void Land();

  // Orders of the flying controller.
  void SetPoseFromUnit(const CPosition& pos, const CDirection& dir);
  void FlyTo(int32_t x, int32_t y);
  void FlyTo3D(int32_t x, int32_t y, int32_t z);
  void SetTarget(int32_t x, int32_t y, int32_t z, int32_t dir);
  void TakeOffHere(int32_t dir);
  void SetFlightHeight(int32_t z, int32_t dir);
  void LandFacing(int32_t dir);
  void KickDown();
  // One tick of a fall; 0 once the ground is reached (hitObject: whether an
  // object was under the flyer).
  int32_t FallStep(int32_t* hitObject);
  int32_t IsLanded() const { return m_nState == AIR_LANDED; }
  int32_t IsLandingSpotFree(int32_t x, int32_t y);

  // Heights: the flying base of a cell, the owner's flight height, the cell
  // floor, the landing height offset of an object's model.
  int32_t FlightBaseAt(int32_t cx, int32_t cy) const;
  int32_t FlightHeight() const;
  int32_t CellFloor(int32_t cx, int32_t cy) const;
  static int32_t GetLandingHeightOffset(CStoreable* object);
  int32_t VerticalSpeed(int32_t h) const;
  // Class rank for the pushes: carrier 0, infantry 1, unit 2, laser unit 3,
  // building 4, anything else 5.
  static int32_t ClassRank(CStoreable* object);
  // The flying controller of an object, or null.
  static CUnitAir* Of(CStoreable* object);
  bool IsPlaneController() const { return (GetClassID() & 0xc02) == 0xc02; }

  uint8_t m_nLandingPitch = 0;
  int32_t m_nStartTicks = -1;
  int32_t m_bClimbOut = 0;
  int32_t m_nBrakeTicks = -1;
  int32_t m_nBankSteps = 0;
  int32_t m_nSpeedPercent = 100;
  int32_t m_nLastDistance = 0;
  int32_t m_nSpeed = 0;
  int32_t m_nReserved2 = 0;
  int32_t m_nHoverTicks = 0;
  int32_t m_nBankProfile = 0, m_nPitchProfile = 0, m_nTurnProfile = 0;

  // --- steps of the tick (public for the tests) ---
  void SetFlightTarget(int32_t x, int32_t y, int32_t z);
  void SetWaypoint(int32_t x, int32_t y, int32_t z);
  void AttitudeStep();
  void VerticalStep(bool takingOff);
  // The flight step (unit_air_steer.cpp).
  void FlightStep();
  // Step 1 of the flight step: the vertical force that keeps the flyer in
  // its height band (0 inside it); a nonzero force wakes the steering.
  int32_t HeightForce();
  // Collects the pushes of the objects around into f; counts neighbours.
  void ScanPushes(int64_t f[3]);
  int32_t ComputePush(CStoreable* object, int64_t f[3]);
  void ApplyPoseToUnit();

 protected:
  void CancelLanding();
  void EndMoveFlags();
  void StopInPlace();
  void BeginDescent();
  void StartLandingApproach();
  void HeightCheck();
  void HoverWobble();
  bool CanWobble();
  int32_t GroundStep();
  void WakeNeighbours();
  int32_t FaceTarget(int32_t* dir);
  bool HasFinalDirReached() const;
  int32_t ObjectPush(CStoreable* object, int32_t radius, int64_t f[3]);
  int32_t FlyerPush(CUnitAir* other, int64_t f[3]);
};

class CUnitAirPlane : public CUnitAir {
 public:
  CUnitAirPlane() { m_nFlags |= AIR_PLANE; }
  CUnitAirPlane(int32_t radius, int32_t maxSpeed, int32_t turnRate) : CUnitAir(radius, maxSpeed, turnRate) {
    m_nFlags |= AIR_PLANE;
  }
  uint32_t GetClassID() const override;
};

// What the flying controllers did since the program started (the headless
// demo prints it): flight steps run, take-offs and landings ended, pushes
// between flyers. Not game state: never saved or hashed.
struct CFlightStatistics {
  int64_t nFlightSteps = 0, nTakeOffs = 0, nLandings = 0, nFlyerPushes = 0;
};
CFlightStatistics& GetFlightStatistics();

// Registers both controllers with the object factory and fills the
// hovering operations of the unit and ammunition carrier hooks (the
// controllers themselves come from CreateMovementController,
// movement_wiring.h). Uninstall takes them out again.
void InstallFlyingMovement();
void UninstallFlyingMovement();
