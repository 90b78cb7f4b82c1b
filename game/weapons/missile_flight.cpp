// Missile flight: the preparations of the travelling kinds, the collision
// test all kinds share, straight, arc, guided, ballistic and decoy flight,
// the silo climb and the falling bomb.
#include <algorithm>
#include <cstdlib>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"

namespace missile_flight {

// Prepares the travelling missiles and moves them tick by tick. A preparation copies the position
// into m_Fixed, in 1/256 of a map unit, and works out a velocity, a pitch rate or a height curve;
// the routine of the same kind advances m_Fixed, converts it to a map position and tests the path
// for collisions. A hit goes through HitSequence, otherwise MoveOn places the missile and checks
// its range. Several fields change meaning with the kind: ballistic and decoy flight keep curve
// factors in the heading fields, the start height in m_nPitchAngle and the distance covered in
// m_Velocity[2].
constexpr double kPi = 3.141592653589793;

// Wraps an angle difference to the shorter way round a 256-step turn: 250 becomes -6.
int32_t Signed8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
// Heights beyond 16 bits stop at the limit instead of wrapping from below ground to the sky.
uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }
double TanTable256(uint8_t k) {
  const double c = CosTable256(k);
  // Straight up or down has no tangent, so a very large value of the right sign stands in for the
  // division by zero.
  return c == 0 ? (SinTable256(k) > 0 ? 1e9 : -1e9) : SinTable256(k) / c;
}

// Whether a missile collides with the object.
bool CanBeHitByMissiles(CStoreable* o, CStoreable* target) {
  const uint32_t id = o->GetClassID();
  if (IsClassOf(id, CLASS_MISSILE) || IsClassOf(id, CLASS_DYNAMIC)) return false;
  if (IsClassOf(id, CLASS_ACTIVE)) {
    // Infantry inside another object cannot be hit; a shot has to meet the object around it.
    if (IsClassOf(id, CLASS_INFANTRY) && (o->m_nFlags & OBJ_INSIDE_OBJECT)) return false;
    return (o->m_nFlags & OBJ_LIVE) != 0;
  }
  if (IsClassOf(id, CLASS_PASSIVE)) {
    const int32_t f = o->RecordInt(RV_PASSIVE_FLAGS);
    // Flag 0x100 lets every missile pass; flag 0x200 stops only a missile aimed at this very
    // object.
    if (f & 0x100) return false;
    if (f & 0x200) return o == target;
    return true;
  }
  return false;
}

// How far from its position a target can still hold a missile.
int32_t HitReach(CStoreable* o) {
  const CModelDesc* m = o->m_Visual.pModel;
  // A generous radius for the first, cheap distance test: a largest side of 300 gives 556, and no
  // model gives 512.
  const int32_t e = m ? std::max({m->nLeft, m->nRight, m->nFront, m->nBack}) : 0;
  return std::max(e, 256) + 256;
}

}  // namespace missile_flight

int32_t MissileSurfaceHeight(CObjectWorld* world, int32_t x, int32_t y) {
  if (!world) return 0;
  const int32_t w = world->GetWidthInCells(), h = world->GetHeightInCells();
  if (x < 0 || y < 0 || (x >> 8) >= w || (y >> 8) >= h) {
    // Off the map, the first sample of the nearest edge cell serves as ground, and water is not
    // considered.
    const int32_t cx = std::clamp(x >> 8, 0, std::max(w - 1, 0)), cy = std::clamp(y >> 8, 0, std::max(h - 1, 0));
    return world->GetHeightSample(cx * 4, cy * 4) & 0x7FFF;
  }
  // Samples lie 64 units apart and cells 256, so x 600 reads sample 9 in cell 2. The top bit of a
  // sample is not part of the height.
  int32_t s = world->GetHeightSample(x >> 6, y >> 6) & 0x7FFF;
  const int32_t water = world->GetCellWaterLevel(x >> 8, y >> 8);
  return std::max(s, water);
}

// Returns 1 with an object in out, 1 with null for ground or water, and 0 for a free point.
// Objects are tried before the surface, so something standing on the ground takes the hit.
int32_t MissileTestPoint(CObjectWorld* world, const CPosition& point, const CPosition& previous, CStoreable* target,
                         int32_t lowFlight, int32_t iff, CStoreable** out) {
  *out = nullptr;
  int32_t surface = MissileSurfaceHeight(world, point.x, point.y);
  // A low-flying missile may dip up to 128 units below the surface before that counts as a hit.
  if (lowFlight) surface -= 128;
  CPosition test = point;
  // A point already in the ground would miss what stands on it, so objects are tested halfway back
  // to the previous point: heights 90 and 130 give 110.
  if (point.z <= surface) {
    test.x = static_cast<uint16_t>((int32_t(point.x) + previous.x) / 2);
    test.y = static_cast<uint16_t>((int32_t(point.y) + previous.y) / 2);
    test.z = static_cast<uint16_t>((int32_t(point.z) + previous.z) / 2);
  }
  // The intended target is tried first and apart from the block list, since it may be listed in a
  // neighbouring block yet reach into this one.
  if (target && weapon_links::IsOnMap(target) &&
      GameDistance(int32_t(target->m_Pos.x) - point.x, int32_t(target->m_Pos.y) - point.y) <=
          missile_flight::HitReach(target) &&
      missile_flight::CanBeHitByMissiles(target, target) && weapon_links::HoldsPoint(target, test)) {
    *out = target;
    return 1;
  }
  const int32_t bx = point.x >> 10, by = point.y >> 10;
  if (bx < world->GetBlocksX() && by < world->GetBlocksY()) {
    for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
      // A large object is listed through its cell parts; the hit must name the owner, not the
      // part.
      CStoreable* o = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
      if (!missile_flight::CanBeHitByMissiles(o, target) || !weapon_links::HoldsPoint(o, test)) continue;
      // Units of the shooter's own side let the shot through unless one of them is the target. A
      // negative iff turns this off.
      if (iff >= 0 && IsClassOf(o->GetClassID(), CLASS_UNIT) && o != target &&
          static_cast<CActive*>(o)->GetOwnerIFF() == iff)
        continue;
      *out = o;
      return 1;
    }
  }
  return point.z <= surface ? 1 : 0;
}

int32_t MissileTestSegment(CObjectWorld* world, CPosition* to, const CPosition& from, CStoreable* target,
                           int32_t lowFlight, int32_t iff, CStoreable** out) {
  *out = nullptr;
  if (!world) return 0;
  // Infantry is small, so shots at it are tested at half the usual spacing.
  const int32_t step = target && IsClassOf(target->GetClassID(), CLASS_INFANTRY) ? 32 : 64;
  const int32_t dx = int32_t(to->x) - from.x, dy = int32_t(to->y) - from.y, dz = int32_t(to->z) - from.z;
  const int32_t L = ApproxDistance3(dx, dy, dz);
  if (L >= 80 && L / step > 1) {
    // A move of 200 units is tested at 64, at 128 and then at its end. Without the steps between,
    // a fast missile would jump over thin objects.
    const int32_t n = L / step;
    CPosition prev = from;
    for (int32_t i = 1; i < n; ++i) {
      CPosition s{static_cast<uint16_t>(from.x + int64_t(dx) * i * step / L),
                  static_cast<uint16_t>(from.y + int64_t(dy) * i * step / L),
                  missile_flight::Clamp16(from.z + int64_t(dz) * i * step / L)};
      if (MissileTestPoint(world, s, prev, target, lowFlight, iff, out)) {
        *to = s;
        return 1;
      }
      prev = s;
    }
  }
  return MissileTestPoint(world, *to, from, target, lowFlight, iff, out);
}

int32_t CMissile::TestMove(CPosition* to, const CPosition& from, CStoreable** out) {
  // Without an active shooter there is no side to spare, so any unit can be hit.
  const int32_t iff = weapon_links::IsActive(m_pShooter) ? static_cast<CActive*>(m_pShooter)->GetOwnerIFF() : -1;
  return MissileTestSegment(m_pWorld, to, from, m_pTarget, (m_nMissileFlags & MISSILE_LOW_FLIGHT) ? 1 : 0, iff, out);
}

void CMissile::SetDirectionAndPitch(uint8_t heading, int8_t pitch) {
  m_Dir.heading = heading;
  m_Dir.pitch = static_cast<uint8_t>(pitch);
  m_nFlags |= OBJ_TURNED;
}

int32_t CMissile::FixedToPosition(CPosition* out) const {
  // Negative values are refused before the shifts and casts below, which would wrap them to the
  // far side of the map. On failure out is not written.
  if (m_Fixed[0] < 0 || m_Fixed[1] < 0 || !m_pWorld) return 0;
  if ((m_Fixed[0] >> 16) >= m_pWorld->GetWidthInCells() || (m_Fixed[1] >> 16) >= m_pWorld->GetHeightInCells())
    return 0;
  // Dropping 8 bits gives map units, dropping 16 gives the cell: 153600 is position 600 in cell 2.
  out->x = static_cast<uint16_t>(m_Fixed[0] >> 8);
  out->y = static_cast<uint16_t>(m_Fixed[1] >> 8);
  out->z = missile_flight::Clamp16(m_Fixed[2] >> 8);
  return 1;
}

void CMissile::InitStraightFlight() {
  m_Fixed[0] = int32_t(m_Pos.x) * 256, m_Fixed[1] = int32_t(m_Pos.y) * 256, m_Fixed[2] = int32_t(m_Pos.z) * 256;
  const int32_t dx = int32_t(m_TargetPoint.x) - m_Pos.x, dy = int32_t(m_TargetPoint.y) - m_Pos.y,
                dz = int32_t(m_TargetPoint.z) - m_Pos.z;
  const int32_t h = Distance2D(dx, dy);
  SetDirectionAndPitch(CalcAngle256(m_Pos.x, m_Pos.y, m_TargetPoint.x, m_TargetPoint.y), CalcPitch256(h, dz));
  // At least 1, so a shot at its own position gets zero velocity instead of a division by zero.
  const int64_t d = std::max(Distance3D(dx, dy, dz), 1);
  const int64_t s = int64_t(Speed()) * 256;
  // Scales the way to the target to one tick's travel. An offset of 300 and 400 at speed 50 gives
  // 7680 and 10240, that is 30 and 40 units. The 64-bit product cannot overflow for 16-bit
  // positions.
  m_Velocity[0] = static_cast<int32_t>(dx * s / d);
  m_Velocity[1] = static_cast<int32_t>(dy * s / d);
  m_Velocity[2] = static_cast<int32_t>(dz * s / d);
  m_nTravelled = 0;
}

void CMissile::InitArcFlight() {
  m_Fixed[0] = int32_t(m_Pos.x) * 256, m_Fixed[1] = int32_t(m_Pos.y) * 256, m_Fixed[2] = int32_t(m_Pos.z) * 256;
  const int32_t dx = int32_t(m_TargetPoint.x) - m_Pos.x, dy = int32_t(m_TargetPoint.y) - m_Pos.y,
                dz = int32_t(m_TargetPoint.z) - m_Pos.z;
  const int32_t h = Distance2D(dx, dy);
  const int32_t d = std::max(Distance3D(dx, dy, dz), 1);
  const int32_t g = CalcPitch256(h, dz);
  const int32_t pitch = static_cast<int8_t>(m_Dir.pitch);
  const uint8_t heading = CalcAngle256(m_Pos.x, m_Pos.y, m_TargetPoint.x, m_TargetPoint.y);
  // Within 3 pitch steps of the direct line the missile simply flies straight; otherwise it
  // follows a curve from its launch pitch to the target.
  if (std::abs(missile_flight::Signed8(g - pitch)) <= 3) {
    m_nMissileFlags |= MISSILE_ALIGNED;
    SetDirectionAndPitch(heading, static_cast<int8_t>(g));
    const int64_t s = int64_t(Speed()) * 256;
    m_Velocity[0] = static_cast<int32_t>(dx * s / d);
    m_Velocity[1] = static_cast<int32_t>(dy * s / d);
    m_Velocity[2] = static_cast<int32_t>(dz * s / d);
  } else {
    m_nMissileFlags &= ~MISSILE_ALIGNED;
    SetDirectionAndPitch(heading, static_cast<int8_t>(pitch));
    // Angle in radians between the launch pitch and the line to the target, one step being pi/128.
    const double w = DetMath::Atan2(double(dz), double(std::max(h, 1))) - pitch * missile_flight::kPi / 128.0;
    const double sw = DetMath::Sin(w);
    // On a circle, a chord d that leaves the tangent at angle w spans an arc of w * d / sin w;
    // divided by the speed this is the flight time in ticks. For sin w of 0 the chord itself is
    // used.
    const double t = (sw == 0 ? d : w * d / sw) / std::max(Speed(), 1);
    m_nPitchAngle = pitch * 65536;
    // Over the whole arc the pitch turns by twice the angle to the chord, hence 131072 and not
    // 65536. From pitch 32 to a level target in 64 ticks, the rate is -65536, one step a tick,
    // arriving at -32.
    m_nPitchRate = static_cast<int32_t>((missile_flight::Signed8(g - pitch) * 131072.0) / std::max(t, 1.0));
    m_fHeadingX = double(dx) / std::max(h, 1);
    m_fHeadingY = double(dy) / std::max(h, 1);
  }
  m_nTravelled = 0;
  // A curved path is longer than the straight one, so it gets half as much range again. Each call
  // stretches m_nRange anew.
  m_nRange = static_cast<int32_t>(m_nRange * 1.5);
}

void CMissile::InitGuidedFlight() {
  m_nMissileFlags &= ~MISSILE_HOMING_OFF;
  const int32_t r = RecordInt(RV_MISSILE_TURN_RADIUS) ? RecordInt(RV_MISSILE_TURN_RADIUS) : 1;
  // Steps of heading per tick on a circle of radius r: speed 100 and radius 512 give 7. At least
  // 1, or a slow missile could never turn.
  m_nTurnRate = std::max(1, static_cast<int32_t>(Speed() * 256.0 / (2 * missile_flight::kPi) / r));
  m_nTurned = 0;
  m_Fixed[0] = int32_t(m_Pos.x) * 256, m_Fixed[1] = int32_t(m_Pos.y) * 256, m_Fixed[2] = int32_t(m_Pos.z) * 256;
  UpdateGuidedPitch(m_Dir.heading, 0);
  m_nTravelled = 0;
  m_nRange = static_cast<int32_t>(m_nRange * 1.5);
}

// Plans the climb or dive afresh from the present place, with the arc formula of InitArcFlight,
// and sets the horizontal direction for the next move.
void CMissile::UpdateGuidedPitch(uint8_t heading, int32_t remainingTurn) {
  const int32_t dx = int32_t(m_TargetPoint.x) - m_Pos.x, dy = int32_t(m_TargetPoint.y) - m_Pos.y,
                dz = int32_t(m_TargetPoint.z) - m_Pos.z;
  const int32_t h = Distance2D(dx, dy), D = Distance3D(dx, dy, dz);
  const int32_t e = CalcPitch256(h, dz);
  const int32_t c = static_cast<int8_t>(m_Dir.pitch);
  const double w = DetMath::Atan2(double(dz), double(std::max(h, 1))) - c * missile_flight::kPi / 128.0;
  // Close to zero, w / sin w tends to 1, so the plain distance is used and 0 / 0 avoided.
  const double l = (w >= 0.001 || w <= -0.001) ? D * w / DetMath::Sin(w) : D;
  m_nPitchAngle = c * 65536;
  const int32_t delta = missile_flight::Signed8(e - c);
  // While more than two ticks of turning remain, a level or sinking missile does not dive further;
  // it would reach the ground before it faces a target below it.
  if (2 * m_nTurnRate < std::abs(remainingTurn) && delta < 0 && c <= 0) {
    m_nPitchRate = 0;
  } else {
    m_nPitchRate = static_cast<int32_t>(delta * 131072.0 / std::max(l / std::max(Speed(), 1), 1.0));
  }
  m_fHeadingX = SinTable256(heading);
  m_fHeadingY = CosTable256(heading);
}

void CMissile::InitBallisticFlight() {
  const uint8_t heading = CalcAngle256(m_Pos.x, m_Pos.y, m_TargetPoint.x, m_TargetPoint.y);
  SetDirectionAndPitch(heading, static_cast<int8_t>(m_Dir.pitch));
  m_Fixed[0] = int32_t(m_Pos.x) * 256, m_Fixed[1] = int32_t(m_Pos.y) * 256, m_Fixed[2] = int32_t(m_Pos.z) * 256;
  // Start height of the curve, not a pitch; FlyBallistic adds it to each computed height.
  m_nPitchAngle = int32_t(m_Pos.z) * 256;
  const int32_t dx = int32_t(m_TargetPoint.x) - m_Pos.x, dy = int32_t(m_TargetPoint.y) - m_Pos.y,
                dz = int32_t(m_TargetPoint.z) - m_Pos.z;
  const int32_t h = Distance2D(dx, dy);
  const uint8_t p = m_Dir.pitch;
  if (p != 0) {
    const double tp = missile_flight::TanTable256(p);
    const double t = h * 256.0;
    // The height over covered distance m is m * tp - m * m * tp / A, and A is chosen so that the
    // curve passes through the target. With tp 1, distance 1000 and rise 500, A is 512000, and at
    // m 256000 the height is 128000, which is 500 units. If the target lies above the launch line,
    // v is not positive, and the curve comes back to launch height at the target's distance
    // instead.
    const double v = t - (dz * 256.0) / tp;
    const double A = v > 0 ? t * t / v : t;
    m_fHeadingX = tp;
    m_fHeadingY = tp / std::max(A, 1.0);
    m_nArcStep = static_cast<int32_t>(Speed() * 256 * CosTable256(p));
    m_Velocity[0] = static_cast<int32_t>(int64_t(dx) * m_nArcStep / std::max(h, 1));
    m_Velocity[1] = static_cast<int32_t>(int64_t(dy) * m_nArcStep / std::max(h, 1));
    m_Velocity[2] = 0;
  } else {
    // Pitch 0 has no curve: the missile flies straight at the target, and m_fHeadingX of 0 tells
    // FlyBallistic so.
    const int64_t d = std::max(Distance3D(dx, dy, dz), 1);
    const int64_t s = int64_t(Speed()) * 256;
    m_Velocity[0] = static_cast<int32_t>(dx * s / d);
    m_Velocity[1] = static_cast<int32_t>(dy * s / d);
    m_Velocity[2] = static_cast<int32_t>(dz * s / d);
    m_nArcStep = 0;
    m_fHeadingX = m_fHeadingY = 0;
    SetDirectionAndPitch(heading, CalcPitch256(h, dz));
  }
  m_nTravelled = 0;
  const double c = CosTable256(m_Dir.pitch);
  // MoveOn charges the full speed each tick although only the cosine part goes forward. At pitch
  // 32 a range of 1000 becomes 1414, which keeps the ground distance.
  if (c != 0) m_nRange = static_cast<int32_t>(m_nRange / c);
}

void CMissile::InitDecoyFlight() {
  int32_t p = static_cast<int8_t>(m_Dir.pitch);
  // Launch pitches that point down, straight up or backwards are replaced by a steep forward one.
  if (p < 0 || p > 63) p = 53;
  SetDirectionAndPitch(m_Dir.heading, static_cast<int8_t>(p));
  m_Fixed[0] = int32_t(m_Pos.x) * 256, m_Fixed[1] = int32_t(m_Pos.y) * 256, m_Fixed[2] = int32_t(m_Pos.z) * 256;
  m_nPitchAngle = int32_t(m_Pos.z) * 256;
  const double c = CosTable256(static_cast<uint8_t>(p));
  const double s = Speed();
  m_fHeadingX = missile_flight::TanTable256(static_cast<uint8_t>(p));
  // Speed and pitch cancel out in this factor: after n ticks the decoy is 0.6 * n * n units below
  // its launch line, 60 units after 10 ticks. Without speed f is 0, and 1.0 avoids the division.
  const double f = c * (s * s * 327680.0 * c);
  m_fHeadingY = f > 0 ? 768.0 / f : 1.0;
  m_nArcStep = static_cast<int32_t>(s * 256 * c);
  m_Velocity[0] = static_cast<int32_t>(m_nArcStep * SinTable256(m_Dir.heading));
  m_Velocity[1] = static_cast<int32_t>(m_nArcStep * CosTable256(m_Dir.heading));
  m_Velocity[2] = 0;
}

int32_t CMissile::ExplodeHere() {
  EndFlight(nullptr, m_Pos, 1, 1, 1);
  return 0;
}

int32_t CMissile::MoveOn(const CPosition& to, const CDirection& dir) {
  // The missile is moved before the range test, so it ends at its new place. With range 100 and
  // speed 40 it finishes on the third tick, at 120.
  SetPosition(to, dir);
  m_nTravelled += Speed();
  if (m_nTravelled > m_nRange) {
    Finish();
    return 0;
  }
  return 1;
}

// The order matters: a reflection or a chain jump keeps the missile in play, so both are tried
// before the flight is ended for good. The position is set first so that the missile ends at the
// point of contact.
int32_t CMissile::HitSequence(CStoreable* x, const CPosition& to, const CDirection& dir) {
  if (!CanHit(x, 1)) return -1;
  if (TryReflect(x, to, dir)) return 1;
  if (JumpToNextTarget(x, to, dir)) return 1;
  SetPosition(to, dir);
  EndFlight(x, to, 1, 1, 1);
  return 0;
}

int32_t CMissile::HitInstantly() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  // A reflected instant shot ends at its launch point on this later tick, visible to all who see
  // the shooter, target or reflector.
  if (m_nFlags & MISSILE_REFLECTED) {
    uint16_t mask = m_nSeenBy;
    if (m_pShooter) mask = static_cast<uint16_t>(mask | m_pShooter->GetSeenMask());
    if (m_pTarget) mask = static_cast<uint16_t>(mask | m_pTarget->GetSeenMask());
    if (m_pReflector) mask = static_cast<uint16_t>(mask | m_pReflector->GetSeenMask());
    SetSeenMask(mask);
    EndFlight(m_pTarget, m_LaunchPoint, 1, 1, 1);
    return 0;
  }
  CPosition at = m_TargetPoint;
  CStoreable* x = nullptr;
  // Start and end are the same, so only the target point itself is tested, not the way to it.
  if (TestMove(&at, m_TargetPoint, &x) && CanHit(x, 1)) {
    if (TryReflect(x, m_TargetPoint, m_Dir)) return 0;
    SetPosition(m_TargetPoint, m_Dir);
    EndFlight(x, m_TargetPoint, 1, 1, 1);
    return 0;
  }
  Finish();
  return 0;
}

int32_t CMissile::FlyStraight() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  // The sum is kept in m_Fixed because map positions drop the fraction; adding to m_Pos would bend
  // slow shots off course.
  for (int i = 0; i < 3; ++i) m_Fixed[i] += m_Velocity[i];
  CPosition to;
  if (!FixedToPosition(&to)) {
    Finish();
    return 0;
  }
  CStoreable* x = nullptr;
  // A copy, since the test pulls its point back to the contact. If the hit is refused, the missile
  // must still go on to the full step.
  CPosition hitAt = to;
  if (TestMove(&hitAt, m_Pos, &x)) {
    int32_t r = HitSequence(x, hitAt, m_Dir);
    if (r >= 0) return r;
  }
  return MoveOn(to, m_Dir);
}

int32_t CMissile::FlyArc() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  const int32_t s = Speed();
  if (m_nFlags & MISSILE_CLIMBING) {
    const uint8_t p = static_cast<uint8_t>(m_nPitchAngle >> 16);
    // Below the surface the missile keeps its launch velocity, so it leaves straight; only above
    // it does it begin to lean over. No collision is tested during the climb.
    if (m_Pos.z > MissileSurfaceHeight(m_pWorld, m_Pos.x, m_Pos.y)) {
      const int32_t h = static_cast<int32_t>(CosTable256(p) * s * 256);
      m_Fixed[0] += static_cast<int32_t>(h * m_fHeadingX);
      m_Fixed[1] += static_cast<int32_t>(h * m_fHeadingY);
      m_Fixed[2] += static_cast<int32_t>(SinTable256(p) * s * 256);
      m_nPitchAngle += m_nPitchRate;
    } else {
      for (int i = 0; i < 3; ++i) m_Fixed[i] += m_Velocity[i];
    }
    CPosition to;
    if (!FixedToPosition(&to)) {
      Finish();
      return 0;
    }
    CDirection dir{m_Dir.heading, p, m_Dir.roll};
    // From 512 units above the surface the missile starts an ordinary arc. SetPosition has to come
    // first, since InitArcFlight plans from the present position and pitch; it also resets the
    // distance travelled, so the climb costs no range.
    if (to.z > MissileSurfaceHeight(m_pWorld, to.x, to.y) + 512) {
      m_nFlags &= ~MISSILE_CLIMBING;
      SetPosition(to, dir);
      InitArcFlight();
      return 1;
    }
    return MoveOn(to, dir);
  }
  CDirection dir = m_Dir;
  if (m_nMissileFlags & MISSILE_ALIGNED) {
    for (int i = 0; i < 3; ++i) m_Fixed[i] += m_Velocity[i];
  } else {
    const uint8_t p = static_cast<uint8_t>(m_nPitchAngle >> 16);
    const int32_t h = static_cast<int32_t>(CosTable256(p) * s * 256);
    m_Fixed[0] += static_cast<int32_t>(h * m_fHeadingX);
    m_Fixed[1] += static_cast<int32_t>(h * m_fHeadingY);
    m_Fixed[2] += static_cast<int32_t>(SinTable256(p) * s * 256);
    m_nPitchAngle += m_nPitchRate;
    const int32_t byte = static_cast<int8_t>(m_Dir.pitch), np = m_nPitchAngle >> 16;
    // Stops the turn once the pitch reaches straight down, from either side, so the missile falls
    // on instead of looping under itself.
    if ((byte >= -63 && np <= -64 && m_nPitchRate < 0) || (byte < -64 && np >= -64 && m_nPitchRate > 0))
      m_nPitchRate = 0;
    dir.pitch = p;
  }
  CPosition to;
  if (!FixedToPosition(&to)) {
    Finish();
    return 0;
  }
  CStoreable* x = nullptr;
  CPosition hitAt = to;
  if (TestMove(&hitAt, m_Pos, &x)) {
    int32_t r = HitSequence(x, hitAt, dir);
    if (r >= 0) return r;
  }
  return MoveOn(to, dir);
}

int32_t CMissile::FlyGuided() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  bool moved = false;
  if (m_pTarget && weapon_links::IsOnMap(m_pTarget) && weapon_links::IsLive(m_pTarget)) {
    CPosition top;
    weapon_links::TopPosition(m_pTarget, &top);
    if (!(top == m_TargetPoint)) {
      m_TargetPoint = top;
      moved = true;
    }
  } else if (m_pTarget) {
    // A dead or vanished target ends the homing for good, and the missile flies on with the
    // heading and pitch it has.
    m_nMissileFlags |= MISSILE_HOMING_OFF;
    CRefObject::Release(&m_pTarget);
    m_pTarget = nullptr;
    m_nPitchRate = 0;
  }
  int32_t a = m_Dir.heading;
  const int32_t d = CalcAngle256(m_Pos.x, m_Pos.y, m_TargetPoint.x, m_TargetPoint.y);
  if (m_nMissileFlags & MISSILE_HOMING_OFF) {
    // Without homing the heading stays, but the pitch still follows a moving target.
    if (moved) UpdateGuidedPitch(static_cast<uint8_t>(a), 0);
  } else if (a == d) {
    m_nTurned = 0;
    // Facing a bare point is enough; if homing went on, the missile would turn back and circle the
    // point after passing it.
    if (!m_pTarget) m_nMissileFlags |= MISSILE_HOMING_OFF;
    if (moved) UpdateGuidedPitch(static_cast<uint8_t>(a), 0);
  } else {
    // Turns the shorter way: heading 250 and bearing 4 give -10, so the missile turns upwards
    // through 256 and the cast wraps it.
    const int32_t delta = missile_flight::Signed8(a - d);
    if (std::abs(delta) <= m_nTurnRate) {
      a = d;
    } else if (delta > 0) {
      a -= m_nTurnRate;
      m_nTurned -= m_nTurnRate;
    } else {
      a += m_nTurnRate;
      m_nTurned += m_nTurnRate;
    }
    if (m_nTurned > 384) m_nMissileFlags |= MISSILE_HOMING_OFF;
    m_Dir.heading = static_cast<uint8_t>(a);
    UpdateGuidedPitch(static_cast<uint8_t>(a), missile_flight::Signed8(a - d));
  }
  const int32_t s = Speed();
  const uint8_t p = static_cast<uint8_t>(m_nPitchAngle >> 16);
  const int32_t h = static_cast<int32_t>(CosTable256(p) * s * 256);
  m_Fixed[0] += static_cast<int32_t>(h * m_fHeadingX);
  m_Fixed[1] += static_cast<int32_t>(h * m_fHeadingY);
  m_Fixed[2] += static_cast<int32_t>(SinTable256(p) * s * 256);
  m_nPitchAngle += m_nPitchRate;
  CPosition to;
  if (!FixedToPosition(&to)) {
    Finish();
    return 0;
  }
  const CDirection dir{static_cast<uint8_t>(a), static_cast<uint8_t>(m_nPitchAngle >> 16), m_Dir.roll};
  CStoreable* x = nullptr;
  CPosition hitAt = to;
  if (TestMove(&hitAt, m_Pos, &x)) {
    int32_t r = HitSequence(x, hitAt, dir);
    if (r >= 0) return r;
  }
  // The collision test passes over missiles, so a decoy that is one would never be hit. Coming
  // within one and a half ticks of travel counts instead: 60 units at speed 40.
  if ((m_nMissileFlags & MISSILE_LURED) &&
      ApproxDistance3(int32_t(to.x) - m_TargetPoint.x, int32_t(to.y) - m_TargetPoint.y,
                      int32_t(to.z) - m_TargetPoint.z) <= s * 3 / 2) {
    SetPosition(to, dir);
    CreateImpactEffect(to, 1, &m_pImpactEffect, &m_ImpactPoint);
    int32_t shield = 0;
    HitTarget(nullptr, to, 100, &shield);
    if (m_pTarget && weapon_links::IsActive(m_pShooter) && weapon_links::IsLive(m_pShooter))
      static_cast<CActive*>(m_pShooter)->NotifyMissileMissed(this);
    Finish();
    return 0;
  }
  return MoveOn(to, dir);
}

int32_t CMissile::FlyBallistic() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  const int32_t oldZ = m_Fixed[2];
  m_Fixed[0] += m_Velocity[0];
  m_Fixed[1] += m_Velocity[1];
  CDirection dir = m_Dir;
  if (m_fHeadingX == 0) {
    m_Fixed[2] += m_Velocity[2];
  } else {
    // Adds one tick's horizontal step to the distance covered; the height is then computed afresh
    // from the curve, so no error builds up.
    m_Velocity[2] += m_nArcStep;
    const double m = m_Velocity[2];
    m_Fixed[2] = static_cast<int32_t>(m * m_fHeadingX - m * (m * m_fHeadingY) + m_nPitchAngle);
    // The curve gives only heights, so the nose follows the climb or fall of this one tick.
    dir.pitch = static_cast<uint8_t>(CalcPitch256(GameDistance(m_Velocity[0], m_Velocity[1]), m_Fixed[2] - oldZ));
  }
  CPosition to;
  if (!FixedToPosition(&to)) {
    Finish();
    return 0;
  }
  CStoreable* x = nullptr;
  CPosition hitAt = to;
  if (TestMove(&hitAt, m_Pos, &x)) {
    int32_t r = HitSequence(x, hitAt, dir);
    if (r >= 0) return r;
  }
  return MoveOn(to, dir);
}

int32_t CMissile::FallBomb() {
  if (m_nFlags & MISSILE_EXPLODE_HERE) return ExplodeHere();
  const int32_t n = m_nTravelled;
  m_nTravelled = n + 1;
  CPosition to = m_Pos;
  // The fall gains 7 units each tick: 7, 14, 21, so 42 in all after three ticks. The height stops
  // at 0 before it is cast to 16 bits.
  to.z = static_cast<uint16_t>(std::max(0, int32_t(m_Pos.z) - 7 * n));
  const int32_t iff = weapon_links::IsActive(m_pShooter) ? static_cast<CActive*>(m_pShooter)->GetOwnerIFF() : -1;
  CStoreable* x = nullptr;
  // If the object met may not be hit, the bomb moves to the contact point and goes on falling from
  // there next tick.
  if (!MissileTestSegment(m_pWorld, &to, m_Pos, m_pTarget, (m_nMissileFlags & MISSILE_LOW_FLIGHT) ? 1 : 0, iff, &x) ||
      !CanHit(x, 1)) {
    SetPosition(to, m_Dir);
    return 1;
  }
  SetPosition(to, m_Dir);
  EndFlight(x, to, 1, 1, 1);
  return 0;
}

int32_t CMissile::FlyDecoy() {
  const int32_t oldZ = m_Fixed[2];
  m_Fixed[0] += m_Velocity[0];
  m_Fixed[1] += m_Velocity[1];
  m_Velocity[2] += m_nArcStep;
  const double m = m_Velocity[2];
  m_Fixed[2] = static_cast<int32_t>(m * m_fHeadingX - m * (m * m_fHeadingY) + m_nPitchAngle);
  CDirection dir = m_Dir;
  dir.pitch = static_cast<uint8_t>(CalcPitch256(GameDistance(m_Velocity[0], m_Velocity[1]), m_Fixed[2] - oldZ));
  CPosition to;
  if (!FixedToPosition(&to)) {
    Finish();
    return 0;
  }
  const int32_t iff = weapon_links::IsActive(m_pShooter) ? static_cast<CActive*>(m_pShooter)->GetOwnerIFF() : -1;
  CStoreable* x = nullptr;
  // The decoy starts at its shooter, so touching the shooter or its carrier does not end it. There
  // is no range test either: anything else it meets, the ground or the map's edge finishes it.
  if (!MissileTestSegment(m_pWorld, &to, m_Pos, m_pTarget, (m_nMissileFlags & MISSILE_LOW_FLIGHT) ? 1 : 0, iff, &x) ||
      (x && IsShooterOrCarrier(x))) {
    SetPosition(to, dir);
    return 1;
  }
  SetPosition(to, dir);
  // The 0 means no damage: a decoy only shows its impact effect.
  EndFlight(x, to, 1, 0, 1);
  return 0;
}
