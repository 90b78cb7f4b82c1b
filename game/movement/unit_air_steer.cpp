// The flight step of the flying controller: height band, pushes between
// flyers and from tall objects, banked or direct steering, start ramp and
// braking, arrival, stalling and the landing approach.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_air.h"
#include "game/movement/unit_land_path.h"
#include "game/objects/owned.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace unit_air_steer {

// The callers form their products in 64 bits and store them in 32-bit fields; clamping here makes
// a huge value stick at the limit instead of wrapping to the other sign.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t Len3(const CFlightPoint& p) { return Distance3D(p.x, p.y, p.z); }
// Shortens a vector to the limit and keeps its direction; one that is already short enough stays
// as it is. If Len3 gives 500 for (300, 400, 0), a limit of 250 leaves (150, 200, 0).
void CutTo(CFlightPoint* p, int32_t limit) {
  const int32_t l = Len3(*p);
  if (l > limit && l > 0) {
    p->x = Sat(int64_t(p->x) * limit / l);
    p->y = Sat(int64_t(p->y) * limit / l);
    p->z = Sat(int64_t(p->z) * limit / l);
  }
}
// Unlike CutTo this also lengthens. A zero vector has no direction to scale, so it stays zero.
void StretchTo(CFlightPoint* p, int32_t length) {
  const int32_t l = Len3(*p);
  if (l > 0) {
    p->x = Sat(int64_t(p->x) * length / l);
    p->y = Sat(int64_t(p->y) * length / l);
    p->z = Sat(int64_t(p->z) * length / l);
  }
}
// Headings are bytes, 256 to the full turn. A zero vector yields 0, which callers can't tell from
// a real heading of 0.
uint8_t Heading(int32_t x, int32_t y) { return (x || y) ? CalcAngle256(0, 0, x, y) : 0; }
// (d - R)^2 x k / d^3, without the division for d <= 1.
int64_t Falloff(int64_t d, int64_t r, int64_t k) {
  // The push grows with the square of the depth inside the range. With d 200, r 300 and k 2048000
  // (agility 64 in ObjectPush), q is 20480000000 and the result is 2560.
  const int64_t q = (d - r) * (d - r) * k;
  return d <= 1 ? q : q / (d * d * d);
}
// The objects a scan visits, each once; reused between scans.
std::vector<CStoreable*>& Visited() {
  // The static vector keeps its storage between scans and is shared by the flyers, so one scan
  // must end before the next one clears it.
  static std::vector<CStoreable*> v;
  return v;
}

}  // namespace unit_air_steer

using air_tables::AbsErr;
using unit_air_steer::Sat;
using air_tables::Side;

// Answers 0 and leaves dir untouched. FlightStep reads the heading only after a nonzero answer,
// and such an answer also rules out its banked turn.
int32_t CUnitAir::FaceTarget(int32_t* dir) {
  (void)dir;
  return 0;
}

// A negative final heading means none is asked for and counts as reached, so arrival does not wait
// for a turn.
bool CUnitAir::HasFinalDirReached() const { return m_nFinalDir < 0 || (m_nFinalDir & 255) == m_nYaw; }

void CUnitAir::StopInPlace() {
  m_bHold = 1;
  // Must be tested before the flags are cleared below: only a flight to a 3D point goes on to keep
  // its height.
  if (m_nFlags & AIR_TO_POINT_3D) m_nFlags |= AIR_KEEP_HEIGHT;
  m_nState = AIR_HOVERING;
  // With steering off, FlightStep returns early until a height correction, a strong push from a
  // neighbour or a new leg turns it on again.
  m_bSteering = 0;
  m_nFlags &= ~(AIR_TO_POINT_2D | AIR_TO_POINT_3D | AIR_VERTICAL_ONLY | AIR_RESTING);
  m_vSteer = m_vVelocity = {};
  m_nTargetRoll = 0;
}

// Aims the flyer at the ground of its landing spot. FlightStep calls this right after StopInPlace,
// and the order matters: the hold and hovering state set there are replaced here by a landing leg.
void CUnitAir::BeginDescent() {
  m_ptLegStart = m_ptPos;
  m_bSteering = 1;
  m_nFlags &= ~AIR_RESTING;
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  CPosition spot;
  // The position has 16-bit fields, so the landing point is clamped first; a plain cast would wrap
  // it to another place on the map.
  spot.x = static_cast<uint16_t>(std::clamp(m_nLandX, 0, 0xFFFF));
  spot.y = static_cast<uint16_t>(std::clamp(m_nLandY, 0, 0xFFFF));
  spot.z = static_cast<uint16_t>(std::clamp(world ? world->GetSurfaceHeight(spot.x, spot.y) : 0, 0, 0xFFFF));
  CDirection dir = m_pUnit ? m_pUnit->m_Dir : CDirection{};
  if (world && m_pUnit)
    CStoreable::ComputeTerrainAlignment(world, m_pUnit->m_Visual.pModel, &spot, &dir, m_pUnit->GetAlignMode());
  const int32_t z = spot.z + GetLandingHeightOffset(m_pUnit);
  // Only the pitch of the terrain alignment is kept; the alignment may also change spot.z, which
  // is why the target height is taken after it.
  m_nLandingPitch = dir.pitch;
  m_ptTarget = {m_nLandX, m_nLandY, z};
  // A coordinate of 0 counts as unset for the waypoint, here and in the other places that set one.
  if (m_nLandX && m_nLandY) SetWaypoint(m_nLandX, m_nLandY, z);
  m_bHold = 0;
  m_nState = AIR_LANDING;
}

// --- pushes ------------------------------------------------------------------------

int32_t CUnitAir::ObjectPush(CStoreable* object, int32_t radius, int64_t f[3]) {
  // Adds a flat push away from the object and leaves f[2] alone. The difference runs from the
  // object to the flyer, so a positive factor drives them apart.
  const int64_t dx = m_ptPredicted.x - object->m_Pos.x, dy = m_ptPredicted.y - object->m_Pos.y;
  const int64_t r = int64_t(radius) + m_nRadius + 128;
  const int64_t d = Distance3D(Sat(dx), Sat(dy), 0);
  if (d >= r) return 0;
  // With d 200, r 300 and agility 64 this is 2560; for dx 200 and dy 0, straight away adds 200 *
  // 2560 / 100 = 5120 to f[0], of which FlightStep uses a sixteenth.
  const int64_t s = unit_air_steer::Falloff(d, r, int64_t(m_nAgility) * m_nAgility * 500);
  const int32_t hv = unit_air_steer::Heading(m_vVelocity.x, m_vVelocity.y), ho = unit_air_steer::Heading(Sat(dx), Sat(dy));
  // Within 16 heading steps (22.5 degrees) of the course the push goes straight away from the
  // object. Otherwise it points 16 steps off the course, so the flyer bends around the object
  // instead of being thrown back.
  if (AbsErr(ho - hv) <= 16) {
    f[0] += dx * s / 100, f[1] += dy * s / 100;
  } else {
    const int32_t h = hv + 16 * Side(ho - hv);
    f[0] += LandSin(h) * (s / 100) / 65536, f[1] += LandCos(h) * (s / 100) / 65536;
  }
  // Counts what is nearer than three cells; FlightStep then points the nose at the waypoint
  // without banking.
  if (d < 768) ++m_nCloseCount;
  return 1;
}

int32_t CUnitAir::FlyerPush(CUnitAir* o, int64_t f[3]) {
  const bool explicitHeight = ((m_nFlags | o->m_nFlags) & AIR_EXPLICIT_HEIGHT) != 0;
  // If either flyer has an explicit height, 20 / 100000 replaces 100 / 1000, which makes the push
  // 500 times weaker, so flyers sent to set heights can pass close to each other.
  const int64_t k = explicitHeight ? 20 : 100, e = explicitHeight ? 100000 : 1000;
  const int64_t r = int64_t(m_nRadius) + o->m_nRadius;
  // Against a plane controller the push is flat and follows the same course rule as ObjectPush;
  // height plays no part and the other flyer is not woken.
  if (o->IsPlaneController()) {
    const int64_t dx = m_ptPredicted.x - o->m_ptPos.x, dy = m_ptPredicted.y - o->m_ptPos.y;
    const int64_t d = Distance3D(Sat(dx), Sat(dy), 0);
    if (d >= r) return 0;
    const int64_t s = unit_air_steer::Falloff(d, r, k * m_nAgility * m_nAgility);
    const int32_t hv = unit_air_steer::Heading(m_vVelocity.x, m_vVelocity.y),
                  ho = unit_air_steer::Heading(Sat(dx), Sat(dy));
    if (AbsErr(ho - hv) <= 16) {
      f[0] += dx * s / e, f[1] += dy * s / e;
    } else {
      const int32_t h = hv + 16 * Side(ho - hv);
      f[0] += LandSin(h) * s / e / 65536, f[1] += LandCos(h) * s / e / 65536;
    }
    if (d < 768) ++m_nCloseCount;
    return 1;
  }
  const int64_t dx = m_ptPredicted.x - o->m_ptPos.x, dy = m_ptPredicted.y - o->m_ptPos.y,
                dz = m_ptPredicted.z - o->m_ptPos.z;
  const int64_t d = Distance3D(Sat(dx), Sat(dy), Sat(dz));
  if (d >= r) return 0;
  // Between other flyers the push has all three axes. With d 200, r 300, both agilities 64 and k
  // 100, s is 81920000 / 40000 = 2048, and dx 200 adds 409 to f[0].
  int64_t s = k * std::abs(d - r) * 2 * m_nAgility * o->m_nAgility;
  if (d > 1) s /= d * d;
  f[0] += dx * s / e, f[1] += dy * s / e, f[2] += dz * s / e;
  // A strong push also wakes the other flyer, so a resting one makes room. The figures above give
  // 4096 and wake it; the same distance with an explicit height gives 8 and does not.
  if (d * s * 10 / e > 23) {
    o->m_bSteering = 1;
    o->m_nFlags &= ~AIR_RESTING;
  }
  // The count sets the interval to the next scan in FlightStep.
  ++m_nNeighbourCount;
  ++GetFlightStatistics().nFlyerPushes;
  return 1;
}

int32_t CUnitAir::ComputePush(CStoreable* object, int64_t f[3]) {
  // The flyer is found in its own blocks too, so it has to be left out here.
  if (object == m_pUnit || (m_nFlags & AIR_IGNORE_OBJECTS)) return 0;
  const uint32_t id = object->GetClassID();
  // Winged units go straight to FlyerPush, before the tall object test and before AvoidsObject is
  // asked.
  if (IsClassOf(id, CLASS_UNIT) && static_cast<CUnit*>(object)->GetMovementKind() == MOVEMENT_WINGED) {
    CUnitAir* o = Of(object);
    return o ? FlyerPush(o, f) : 0;
  }
  const bool active = IsClassOf(id, CLASS_ACTIVE);
  const bool tallKind = IsClassOf(id, CLASS_BUILDING) || IsClassOf(id, CLASS_PASSIVE);
  const bool onGround = tallKind && (!active || static_cast<CActive*>(object)->IsOnGround());
  // Close to an explicit-height goal tall objects on the ground do not push by this rule;
  // otherwise a goal beside or above one could not be reached.
  const bool nearTarget = (m_nFlags & AIR_EXPLICIT_HEIGHT) &&
                          GameDistance(m_ptPos.x - m_ptTarget.x, m_ptPos.y - m_ptTarget.y) <= 128;
  const int32_t radius = IsClassOf(id, CLASS_UNIT) ? static_cast<CUnit*>(object)->GetRadius()
                                                     : GetVisualExtent(object->m_Visual.pModel);
  if (onGround && !nearTarget) {
    const int32_t top = object->GetTopHeight() - 64 + ((m_nFlags & AIR_HIGH_FLIGHT) ? 256 : 0);
    // An object matters only if it rises above the lower edge of the height band and the flyer is
    // still below its top.
    if (top <= FlightBaseAt(m_ptPos.x >> 8, m_ptPos.y >> 8) + 192 || m_ptPos.z >= top) return 0;
    if (!(m_nFlags & AIR_HIGH_FLIGHT)) return ObjectPush(object, radius, f);
    const int32_t d = Distance3D(m_ptPredicted.x - object->m_Pos.x, m_ptPredicted.y - object->m_Pos.y, 0);
    if (d >= radius + m_nRadius + 128) return 0;
    // In high flight the flyer is lifted over the object instead of pushed aside: with top 1500
    // and a predicted height of 1200, f[2] gains 300.
    f[2] += std::max(0, top - m_ptPredicted.z);
    return 1;
  }
  // A unit may ignore an object (a build robot what it repairs).
  if (m_pUnit && IsClassOf(m_pUnit->GetClassID(), CLASS_UNIT) && !static_cast<CUnit*>(m_pUnit)->AvoidsObject(object))
    return 0;
  if (CUnitAir* o = Of(object)) {
    // A flyer of lower rank is ignored, so it alone has to give way, unless it is under outside
    // control.
    if (ClassRank(object) < ClassRank(m_pUnit) && !(o->m_nFlags & AIR_OUTSIDE_CONTROL)) return 0;
    return FlyerPush(o, f);
  }
  if (active && static_cast<CActive*>(object)->IsFlying()) return ObjectPush(object, radius, f);
  return 0;
}

// Sums the pushes of the objects in the blocks the flyer's range touches. Blocks are 1024 units
// wide: at x 5000 with r 300, blocks 4 and 5 are read.
void CUnitAir::ScanPushes(int64_t f[3]) {
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  if (!world) return;
  const int32_t r = m_nRadius + 128;
  const int32_t bx0 = std::max(0, (m_ptPos.x - r) >> 10), bx1 = std::min(world->GetBlocksX() - 1, (m_ptPos.x + r) >> 10);
  const int32_t by0 = std::max(0, (m_ptPos.y - r) >> 10), by1 = std::min(world->GetBlocksY() - 1, (m_ptPos.y + r) >> 10);
  std::vector<CStoreable*>& seen = unit_air_steer::Visited();
  seen.clear();
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        CStoreable* owner = o->IsCellPart() ? o->m_pOwner : o;
        // An object with parts in several cells turns up several times; without this test its push
        // would be added once for each part.
        if (!owner || std::find(seen.begin(), seen.end(), owner) != seen.end()) continue;
        seen.push_back(owner);
        ComputePush(owner, f);
      }
}

// --- the flight step ---------------------------------------------------------------

int32_t CUnitAir::HeightForce() {
  // Returns the vertical force that brings the flyer back into its band, 0 inside it. With base
  // 1000, height 1100 gives 2 * (1192 - 1100) = 184 up, and height 3100 gives 3048 - 3100 = -52 in
  // normal flight.
  const int32_t cx = m_ptPos.x >> 8, cy = m_ptPos.y >> 8;
  const int32_t base = FlightBaseAt(cx, cy);
  const int32_t ceiling = base + ((m_nFlags & AIR_HIGH_FLIGHT) ? 8192 : 2048);
  int32_t fz = 0;
  // Near a low explicit goal the cell floor replaces the band, or the flyer would be lifted off
  // the point it was sent to.
  if ((m_nFlags & AIR_EXPLICIT_HEIGHT) && GameDistance(m_ptPos.x - m_ptTarget.x, m_ptPos.y - m_ptTarget.y) <= 128 &&
      m_ptTarget.z <= base + 192) {
    const int32_t floor = CellFloor(cx, cy) - 16;
    if (m_ptPos.z < floor) fz = 2 * (floor - m_ptPos.z);
  } else if (m_ptPos.z < base + 192) {
    fz = 2 * (base + 192 - m_ptPos.z);
  } else if (m_ptPos.z > ceiling) {
    fz = ceiling - m_ptPos.z;
  }
  // A flyer outside its band is woken here, before FlightStep tests m_bSteering.
  if (fz) {
    m_bSteering = 1;
    m_nFlags &= ~AIR_RESTING;
  }
  return fz;
}

// Steering is worked out only on scan steps. On the steps between, the flyer moves on with its
// stored velocity, and just the border, attitude, arrival and landing parts run.
void CUnitAir::FlightStep() {
  int64_t f[3] = {0, 0, 0};
  // 1. Height keeping.
  if (!(m_nFlags & AIR_OUTSIDE_CONTROL)) f[2] = HeightForce();
  // 2. Nothing to steer: only the landing approach.
  if (!m_bSteering) {
    // A hovering flyer must still be able to start its landing, which turns steering back on.
    StartLandingApproach();
    return;
  }
  ++GetFlightStatistics().nFlightSteps;
  // Cleared on every step but filled only by a scan, so the close-neighbour rule for the nose
  // applies on scan steps alone.
  m_nNeighbourCount = m_nCloseCount = 0;
  const bool plane = (m_nFlags & AIR_PLANE) != 0;
  if (m_nScanAge > m_nScanInterval) {
    // 3, 4. Neighbour scan.
    m_ptPredicted = m_ptPos;
    m_ptPredictedWaypoint = m_ptWaypoint;
    ScanPushes(f);
    m_nScanInterval = air_tables::ScanInterval(m_nNeighbourCount);
    m_nScanAge = 0;
    const CFlightPoint fp{Sat(f[0]), Sat(f[1]), Sat(f[2])};
    // 5. Toward the waypoint.
    CFlightPoint d{m_ptPredictedWaypoint.x - m_ptPredicted.x, m_ptPredictedWaypoint.y - m_ptPredicted.y,
                   m_ptPredictedWaypoint.z - m_ptPredicted.z};
    int32_t l = unit_air_steer::Len3(d);
    // A plane can't hover: a waypoint nearer than one full step is treated as a full step away,
    // and on the very point it flies on along its nose.
    if (plane && l < m_nMaxSpeed) {
      if (l < 1)
        d = {LandSin(m_nYaw) * m_nMaxSpeed / 65536, LandCos(m_nYaw) * m_nMaxSpeed / 65536, 0};
      else
        unit_air_steer::StretchTo(&d, m_nMaxSpeed);
      l = unit_air_steer::Len3(d);
    }
    int32_t limit = m_nMaxSpeed;
    bool slow = false, keepMemory = false;
    const int32_t fl = unit_air_steer::Len3(fp);
    if (!(m_nFlags & AIR_OUTSIDE_CONTROL) && m_bHold && fl > 0) {
      // 6. Hold drift: the push moves the station.
      CFlightPoint c = fp;
      // The station drifts by at most 16 units a scan, however strong the push is.
      unit_air_steer::CutTo(&c, 16);
      m_ptPredictedWaypoint.x += c.x, m_ptPredictedWaypoint.y += c.y, m_ptPredictedWaypoint.z += c.z;
      if (m_ptPredictedWaypoint.x && m_ptPredictedWaypoint.y) {
        m_ptWaypoint = m_ptPredictedWaypoint;
        if (m_nState == AIR_HOVERING) m_bClimbOut = 1, m_nStartTicks = -1;
        if (m_nState == AIR_FLYING) m_nBrakeTicks = -1;
        m_nState = AIR_FLYING;
      }
      d = {m_ptPredictedWaypoint.x - m_ptPredicted.x, m_ptPredictedWaypoint.y - m_ptPredicted.y,
           m_ptPredictedWaypoint.z - m_ptPredicted.z};
      l = unit_air_steer::Len3(d);
      unit_air_steer::CutTo(&d, limit);
    } else {
      // 7. Heading.
      const int32_t h = unit_air_steer::Heading(Sat(int64_t(10) * d.x), Sat(int64_t(10) * d.y));
      const int32_t e = h - m_nYaw;
      int32_t faced = 0;
      // Other flyers than planes only continue a banked turn here, since m_nBankSteps must already
      // be nonzero; the direct branch sets it back to 0.
      if (AbsErr(e) > 8 && !FaceTarget(&faced) && (plane || (l > 512 && m_nBankSteps))) {
        if (m_nRoll != m_nTargetRoll && (m_vSteer.x || m_vSteer.y)) {
          // While the roll has not reached its target the old direction is kept: the steering is
          // enlarged a thousandfold and cut to step length later, and its memory does not fade.
          d = {Sat(int64_t(1000) * m_vSteer.x), Sat(int64_t(1000) * m_vSteer.y), Sat(int64_t(1000) * m_vSteer.z)};
          keepMemory = true;
        } else {
          const int32_t r = (AbsErr(e) / 3) * Side(e);
          if ((r < 0) != (static_cast<int8_t>(m_nTargetRoll) < 0)) {
            const int32_t mb = air_tables::kMaxBank[m_nBankProfile];
            m_nTargetRoll = static_cast<uint8_t>(std::clamp(r, -mb, mb));
          }
          // The turn tightens by one heading step per scan up to 15, and never turns past the
          // remaining error.
          m_nBankSteps = std::min(m_nBankSteps + 1, 15);
          const int32_t dir = m_nYaw + Side(e) * std::min(m_nBankSteps, AbsErr(e));
          d.x = Sat(int64_t(LandSin(dir)) * l / 65536);
          d.y = Sat(int64_t(LandCos(dir)) * l / 65536);
          if (l > limit) unit_air_steer::CutTo(&d, limit);
        }
      } else {
        // 8. Direct approach.
        m_nBankSteps = 0;
        if (m_nFlags & AIR_VERTICAL_ONLY) {
          // Going down the speed depends on the drop still left, going up on the height climbed
          // since the leg began.
          const int32_t hv = d.z < 0 ? -d.z : std::abs(m_ptPos.z - m_ptLegStart.z);
          limit = VerticalSpeed(hv);
          slow = limit < m_nMaxSpeed;
        }
        unit_air_steer::CutTo(&d, limit);
      }
    }
    // 9. Agility.
    const int32_t j = std::min(l < 2 ? l : l / 2, limit);
    // The pushes of this scan are already summed, so the new agility acts from the next scan on.
    m_nAgility = std::clamp(j, 64, 128);
    // 10. Steering memory.
    if (!((m_nFlags & AIR_OUTSIDE_CONTROL) && m_bHold)) d.x += fp.x / 16, d.y += fp.y / 16, d.z += fp.z / 16;
    if (!keepMemory) {
      m_vSteer.x = Sat(int64_t(m_vSteer.x) * 85 / 100);
      m_vSteer.y = Sat(int64_t(m_vSteer.y) * 85 / 100);
      m_vSteer.z = Sat(int64_t(m_vSteer.z) * 85 / 100);
    }
    m_vSteer.x = Sat(int64_t(m_vSteer.x) + d.x);
    m_vSteer.y = Sat(int64_t(m_vSteer.y) + d.y);
    m_vSteer.z = Sat(int64_t(m_vSteer.z) + d.z);
    // 11. Start ramp, braking, recovery.
    auto scale = [this](int32_t percent) {
      m_vSteer.x = m_vSteer.x * percent / 100;
      m_vSteer.y = m_vSteer.y * percent / 100;
      m_vSteer.z = m_vSteer.z * percent / 100;
    };
    if (!slow) {
      // The ramp value is also stored as the speed percentage, so the recovery below goes on from
      // it without a jump.
      if (m_nStartTicks >= 0 && m_nStartTicks <= 29) {
        scale(air_tables::kStartRamp[m_nStartTicks]);
        m_nSpeedPercent = air_tables::kStartRamp[m_nStartTicks];
      }
      if (!plane && m_nBrakeTicks > 0) {
        scale(air_tables::kBraking[std::min(m_nBrakeTicks, 19)]);
        --m_nBrakeTicks;
        m_nSpeedPercent = air_tables::kBraking[std::min(m_nBrakeTicks, 19)];
      } else if ((plane || m_nBrakeTicks < 0) && m_nStartTicks < 0) {
        // Recovery adds five points a scan after scaling; from 40 percent, full speed takes twelve
        // scans.
        scale(m_nSpeedPercent);
        m_nSpeedPercent = std::min(m_nSpeedPercent + 5, 100);
      }
    }
    // 12. Step length and change of speed.
    unit_air_steer::CutTo(&m_vSteer, j);
    const int32_t u = unit_air_steer::Len3(m_vSteer);
    // Speed rises by at most 2 a scan: from 10, a wanted step of 40 is cut to 12. Falling is
    // limited the same way only while no braking is set.
    if (u > m_nSpeed + 2) {
      unit_air_steer::CutTo(&m_vSteer, m_nSpeed + 2);
      m_nSpeed += 2;
    } else if (m_nBrakeTicks < 0 && m_nSpeed > 2 && u > 0 && u < m_nSpeed - 2) {
      unit_air_steer::StretchTo(&m_vSteer, m_nSpeed - 2);
      m_nSpeed -= 2;
    } else {
      m_nSpeed = u;
    }
    m_vVelocity = m_vSteer;
    // 13. A station pushed too far returns to the target.
    if (Distance3D(m_ptTarget.x - m_ptWaypoint.x, m_ptTarget.y - m_ptWaypoint.y, m_ptTarget.z - m_ptWaypoint.z) > 768) {
      if (m_ptTarget.x && m_ptTarget.y) SetWaypoint(m_ptTarget.x, m_ptTarget.y, m_ptTarget.z);
      m_bHold = 0;
      m_bSteering = 1;
      m_nFlags &= ~AIR_RESTING;
    }
  }
  // 14. Map border, then the move.
  if (CWorld* world = GetWorld()) {
    CRect32 map;
    world->GetMapRect(&map, 0, 0);
    const int32_t nx = m_ptPos.x + m_vVelocity.x, ny = m_ptPos.y + m_vVelocity.y;
    // Each axis is stopped by itself four cells from the edge, so the flyer slides along the
    // border. Clearing the steering too keeps its memory from pressing outward.
    if (nx <= (map.left + 4) * 256 || nx >= (map.right - 4) * 256) m_vVelocity.x = m_vSteer.x = 0;
    if (ny <= (map.top + 4) * 256 || ny >= (map.bottom - 4) * 256) m_vVelocity.y = m_vSteer.y = 0;
  }
  m_ptPos.x += m_vVelocity.x, m_ptPos.y += m_vVelocity.y, m_ptPos.z += m_vVelocity.z;
  m_ptPredicted.x += m_vSteer.x, m_ptPredicted.y += m_vSteer.y, m_ptPredicted.z += m_vSteer.z;
  // 15. Attitude targets.
  const int32_t u = unit_air_steer::Len3(m_vSteer);
  const bool hasFinal = m_nFinalDir >= 0;
  // The start ramp has to be over, or a flyer taking its first tiny steps would be stopped again.
  if (u <= 1 && m_nStartTicks < 0 && HasFinalDirReached()) {
    StopInPlace();
  } else if (u <= 2 || (u <= m_nMaxSpeed * 7 / 10 && m_nStartTicks < 0)) {
    if (hasFinal) {
      m_nTargetYaw = static_cast<uint8_t>(m_nFinalDir);
      const int32_t e = m_nFinalDir - m_nYaw;
      m_nTargetRoll = static_cast<uint8_t>(Side(e) * air_tables::Bank(m_nBankProfile, std::min(AbsErr(e), 29)));
    } else {
      m_nTargetYaw = m_nYaw;
      if (u <= 2) m_nTargetRoll = 0;
    }
  } else {
    if (m_nCloseCount && m_nStartTicks < 0) {
      m_nTargetYaw = CalcAngle256(m_ptPos.x, m_ptPos.y, m_ptWaypoint.x, m_ptWaypoint.y);
      m_nTargetRoll = 0;
    } else {
      int32_t h = m_nYaw;
      if (m_vVelocity.x || m_vVelocity.y)
        h = CalcAngle256(0, 0, m_vVelocity.x, m_vVelocity.y);
      else if (hasFinal)
        h = m_nFinalDir & 255;
      const int32_t e = h - m_nYaw;
      if (!m_nBankSteps) m_nTargetRoll = static_cast<uint8_t>(Side(e) * air_tables::Bank(m_nBankProfile, std::min(AbsErr(e), 29)));
      if (AbsErr(e) > 2) {
        if (m_nStartTicks >= 0 && m_nStartTicks <= 30)
          m_nTargetYaw = static_cast<uint8_t>(m_nTargetYaw + static_cast<int8_t>(h - m_nTargetYaw) / 4);
        else
          m_nTargetYaw = static_cast<uint8_t>(h);
      }
    }
    int32_t faced = 0;
    if (FaceTarget(&faced)) m_nTargetYaw = static_cast<uint8_t>(faced);
  }
  // 16. Arrival and stalling.
  const int32_t dist = (m_nFlags & AIR_TO_POINT_3D)
                           ? Distance3D(m_ptWaypoint.x - m_ptPos.x, m_ptWaypoint.y - m_ptPos.y, m_ptWaypoint.z - m_ptPos.z)
                           : Distance2D(m_ptWaypoint.x - m_ptPos.x, m_ptWaypoint.y - m_ptPos.y);
  if (!plane && m_bSteering) {
    const bool approach = (m_nFlags & AIR_LANDING_APPROACH) != 0;
    // A landing approach does not wait for the final heading.
    const bool facing = HasFinalDirReached() || approach;
    if (m_nState == AIR_FLYING && dist < 16 && facing) {
      StopInPlace();
      m_nBrakeTicks = -1;
      m_nHoverTicks = 0;
      if (approach) BeginDescent();
    } else if (!m_bHold && dist < 2048 && facing) {
      const int64_t ms = std::max(m_nMaxSpeed, 1);
      // This is the squared number of full-speed steps left: 600 units at speed 40 give 225, or 15
      // steps. Braking is set below 400, that is under 20 steps.
      const int64_t q = int64_t(dist) * dist / (ms * ms);
      if (q < 400 && !m_nBankSteps) m_nBrakeTicks = air_tables::TicksToArrival(static_cast<int32_t>(q));
      // A level flyer that fails to gain half a full step on the last distance counts as stalled;
      // past 40 such steps it takes its present place as the goal.
      if (m_vVelocity.z == 0 && dist >= m_nLastDistance - m_nMaxSpeed / 2 && ++m_nStallTicks > 40) {
        m_ptWaypoint = m_ptTarget = m_ptPos;
        StopInPlace();
        m_nBrakeTicks = -1;
        m_nHoverTicks = 0;
        if (approach) BeginDescent();
      }
    }
  }
  // Stored after the stall test, which needs the distance of the step before.
  m_nLastDistance = dist;
  // 17. Landing approach.
  StartLandingApproach();
}

// Retried each step until the spot is free; the approach flag then keeps it from starting twice.
// The leg leads to a point above the spot, and arriving there makes FlightStep call BeginDescent.
void CUnitAir::StartLandingApproach() {
  if (!(m_nFlags & AIR_LANDING_REQUESTED) || (m_nFlags & AIR_LANDING_APPROACH) || !IsLandingSpotFree(m_nLandX, m_nLandY))
    return;
  m_ptTarget = {m_nLandX, m_nLandY, FlightBaseAt(m_nLandX >> 8, m_nLandY >> 8) + FlightHeight() / 2};
  if (m_nLandX && m_nLandY) SetWaypoint(m_ptTarget.x, m_ptTarget.y, m_ptTarget.z);
  m_nFlags &= ~(AIR_KEEP_HEIGHT | AIR_RESTING);
  m_nFlags |= AIR_LANDING_REQUESTED | AIR_LANDING_APPROACH;
  m_bHold = 0;
  m_bSteering = 1;
}
