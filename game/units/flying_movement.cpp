/*
 * Carries the flight state shared by flying controllers to and from a save, and into the state
 * hash. Words lists the 39 integer fields once, and Save, Load and HashState all walk that list,
 * so the three agree on the order. Load reads the base part, seven bytes and the words, converts
 * the float fields of older saves by their index, and ends by clamping the result into range.
 */
#include "game/units/flying_movement.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/Misc/stream.h"
#include "game/units/unit.h"

namespace flying_movement {

const uint32_t kVersion23 = 0x03020000;

// The 39 words in save order.
template <class Self>
auto Words(Self* m) {
  // Every entry must be an int32_t, as the array takes its element type from the first one. Load
  // finds its float fields by position here, so moving or inserting an entry shifts those indices
  // and breaks old saves.
  return std::array<decltype(&m->m_nReserved), 39>{
      &m->m_nReserved,           &m->m_nFinalDir,           &m->m_ptPos.x,        &m->m_ptPos.y,
      &m->m_ptPos.z,             &m->m_ptTarget.x,          &m->m_ptTarget.y,     &m->m_ptTarget.z,
      &m->m_ptWaypoint.x,        &m->m_ptWaypoint.y,        &m->m_ptWaypoint.z,   &m->m_vVelocity.x,
      &m->m_vVelocity.y,         &m->m_vVelocity.z,         &m->m_ptLegStart.x,   &m->m_ptLegStart.y,
      &m->m_ptLegStart.z,        &m->m_nAgility,            &m->m_nMaxSpeed,      &m->m_ptPredicted.x,
      &m->m_ptPredicted.y,       &m->m_ptPredicted.z,       &m->m_ptPredictedWaypoint.x, &m->m_ptPredictedWaypoint.y,
      &m->m_ptPredictedWaypoint.z, &m->m_vSteer.x,          &m->m_vSteer.y,       &m->m_vSteer.z,
      &m->m_nLandX,              &m->m_nLandY,              &m->m_nRadius,        &m->m_nFlags,
      &m->m_nScanAge,            &m->m_nScanInterval,       &m->m_nStallTicks,    &m->m_bHold,
      &m->m_bSteering,           &m->m_nNeighbourCount,     &m->m_nCloseCount};
}

}  // namespace flying_movement

int32_t TruncateSavedFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // The limit is the largest float below 2^31; converting anything beyond the int32_t range, or a
  // NaN, is undefined. Otherwise the fraction is cut off, so 0xBFC00000 (-1.5) gives -1.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;  // damaged value
  return static_cast<int32_t>(f);
}

CUnitFlyingMovement::CUnitFlyingMovement(int32_t radius) : m_nRadius(std::max(radius, 64)) {}

void CUnitFlyingMovement::Save(CStream* stream) {
  CUnitMovement::Save(stream);
  const uint8_t bytes[7] = {m_nState, m_nYaw, m_nPitch, m_nRoll, m_nTargetYaw, m_nTargetPitch, m_nTargetRoll};
  stream->Write(bytes, 7);
  for (int32_t* w : flying_movement::Words(this)) stream->WriteU32(static_cast<uint32_t>(*w));
}

void CUnitFlyingMovement::Load(CStream* stream) {
  CUnitMovement::Load(stream);
  uint8_t bytes[7] = {};
  stream->Read(bytes, 7);
  m_nState = bytes[0], m_nYaw = bytes[1], m_nPitch = bytes[2], m_nRoll = bytes[3];
  m_nTargetYaw = bytes[4], m_nTargetPitch = bytes[5], m_nTargetRoll = bytes[6];
  const bool floats = !stream->IsVersionAtLeast(flying_movement::kVersion23);
  // Words 17 and 18: agility and maximum speed; 19 to 27: the predicted
  // point, the predicted waypoint and the steering vector.
  int i = 0;
  for (int32_t* w : flying_movement::Words(this)) {
    uint32_t v = 0;
    stream->ReadU32(&v);
    // The index picks the conversion: 17 and 18 are rounded, 19 to 27 truncated, and the remaining
    // words are integers in both formats.
    if (floats && (i == 17 || i == 18))
      *w = RoundSavedUnitFloat(v);
    else if (floats && i >= 19 && i <= 27)
      *w = TruncateSavedFloat(v);
    else
      *w = static_cast<int32_t>(v);
    ++i;
  }
  // Must come last, as it clamps the values after their conversion from float.
  KeepLoadedInRange();
}

void CUnitFlyingMovement::KeepLoadedInRange() {
  // What the controller never makes itself is brought back into its range,
  // so a damaged save steps without overflow: points within 16 maps of the
  // origin, vectors and speeds within a map, counters below 2^30.
  constexpr int32_t kPoint = 1 << 20, kVector = 1 << 16, kCount = 1 << 30;
  for (CFlightPoint* p : {&m_ptPos, &m_ptTarget, &m_ptWaypoint, &m_ptLegStart, &m_ptPredicted, &m_ptPredictedWaypoint})
    for (int32_t* c : {&p->x, &p->y, &p->z}) *c = std::clamp(*c, -kPoint, kPoint);
  for (CFlightPoint* p : {&m_vVelocity, &m_vSteer})
    for (int32_t* c : {&p->x, &p->y, &p->z}) *c = std::clamp(*c, -kVector, kVector);
  // The lower bound -1 is the value these fields start with, so it has to survive the clamp; the
  // same goes for the landing point below.
  m_nFinalDir = std::clamp(m_nFinalDir, -1, 255);
  m_nAgility = std::clamp(m_nAgility, 0, kVector);
  m_nMaxSpeed = std::clamp(m_nMaxSpeed, 0, kVector);
  m_nLandX = std::clamp(m_nLandX, -1, kPoint);
  m_nLandY = std::clamp(m_nLandY, -1, kPoint);
  m_nRadius = std::clamp(m_nRadius, 64, kVector);
  for (int32_t* c : {&m_nScanAge, &m_nScanInterval, &m_nStallTicks, &m_nNeighbourCount, &m_nCloseCount})
    *c = std::clamp(*c, 0, kCount);
}

void CUnitFlyingMovement::HashState(CStateHash& hash) const {
  CUnitMovement::HashState(hash);
  hash.AddU32(uint32_t(m_nState) | uint32_t(m_nYaw) << 8 | uint32_t(m_nPitch) << 16 | uint32_t(m_nRoll) << 24);
  hash.AddU32(uint32_t(m_nTargetYaw) | uint32_t(m_nTargetPitch) << 8 | uint32_t(m_nTargetRoll) << 16);
  int32_t words[39];
  int i = 0;
  // Words yields non-const pointers, hence the cast; the fields are only read, and copied into one
  // block for hashing.
  for (int32_t* w : flying_movement::Words(const_cast<CUnitFlyingMovement*>(this))) words[i++] = *w;
  hash.AddBytes(words, sizeof(words));
}
