// CUnitFlyingMovement: the abstract base of the flying controllers. It holds
// the flight state every flier shares (attitude, position, target, waypoint,
// velocity, steering and avoidance values) and its saved form; the flying
// controllers add their steering on top.
#pragma once

#include <cstdint>

#include "game/units/unit_movement.h"

struct CFlightPoint {
  int32_t x = 0, y = 0, z = 0;
};

class CUnitFlyingMovement : public CUnitMovement {
 public:
  CUnitFlyingMovement() = default;
  // The owner's radius, kept at least 64.
  explicit CUnitFlyingMovement(int32_t radius);

  // After the owner reference: seven bytes (state and the two attitudes),
  // then 39 words in field order. Before format 2.3 the agility and the
  // maximum speed were floats (rounded, above .5 up) and the predicted
  // point, predicted waypoint and steering vector floats (truncated).
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  void ClearAvoidance() override {}
  void HashState(CStateHash& hash) const override;
  // Brings loaded fields into the ranges the controller keeps (part of Load).
  void KeepLoadedInRange();
  // Land on a free spot near (x, y); nothing in this base.
  virtual void LandAt(int32_t x, int32_t y) { (void)x, (void)y; }

  uint8_t m_nState = 8;
  uint8_t m_nYaw = 0, m_nPitch = 0, m_nRoll = 0;
  uint8_t m_nTargetYaw = 0, m_nTargetPitch = 0, m_nTargetRoll = 0;
  int32_t m_nReserved = 0;
  int32_t m_nFinalDir = -1;
  CFlightPoint m_ptPos, m_ptTarget, m_ptWaypoint, m_vVelocity, m_ptLegStart;
  int32_t m_nAgility = 64;
  int32_t m_nMaxSpeed = 64;
  CFlightPoint m_ptPredicted, m_ptPredictedWaypoint, m_vSteer;
  int32_t m_nLandX = -1, m_nLandY = -1;
  int32_t m_nRadius = 64;
  int32_t m_nFlags = 2;
  int32_t m_nScanAge = 0;
  int32_t m_nScanInterval = 0;
  int32_t m_nStallTicks = 0;
  int32_t m_bHold = 0;
  int32_t m_bSteering = 0;
  int32_t m_nNeighbourCount = 0;
  int32_t m_nCloseCount = 0;
};

// A float of a save before format 2.3 truncated toward zero.
int32_t TruncateSavedFloat(uint32_t bits);
