// Aiming: the muzzle reference, the aim test with its cache, the line of
// fire along a straight line, a circular arc or a parabola, and the turning
// and elevating steps towards a target and back to rest.
#include <algorithm>
#include <cstdlib>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "game/objects/mount_points.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"

namespace cannon_aim {

constexpr double kPi = 3.141592653589793;

// Wraps any angle in 256-step units to -128..127, so a difference of two direction bytes gives the
// shorter way round: 2 - 250 = -248 becomes 8.
int32_t Signed8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

// The deltas come in as 64-bit because positions are 16-bit: one squared difference can reach
// about 4.29 billion, too much for 32 bits. The root is truncated to whole units.
int32_t Distance3(int64_t dx, int64_t dy, int64_t dz) {
  return static_cast<int32_t>(DetMath::Sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
}

// The horizontal part alone, for the arcs that treat height separately.
int32_t Distance2(int64_t dx, int64_t dy) {
  return static_cast<int32_t>(DetMath::Sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Lets a shot that strikes one building of an owner count for another building of the same owner.
// Two buildings without an owner don't match, since a null owner gives false.
bool SameGroup(CStoreable* hit, CStoreable* target) {
  if (!IsClassOf(hit->GetClassID(), CLASS_BUILDING) || !IsClassOf(target->GetClassID(), CLASS_BUILDING)) return false;
  return hit->m_pOwner && hit->m_pOwner == target->m_pOwner;
}

// Saturates where a plain cast would wrap: a height of -5 becomes 0, not 65531.
uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }

// x, y turned by a direction byte, each result truncated toward zero (the
// mount points' rule).
void Turn(int32_t p[3], uint8_t d) {
  // Direction 0 leaves the point alone and 64, a quarter circle, takes (0, 100) to (100, 0). Both
  // results are worked out from the old x and y before either is stored; z is not touched.
  const double s = SinTable256(d), c = CosTable256(d);
  const int32_t x = static_cast<int32_t>(p[1] * s + p[0] * c), y = static_cast<int32_t>(p[1] * c - p[0] * s);
  p[0] = x, p[1] = y;
}

const CModelDesc* ModelOf(const CGameObject* o) { return o ? o->m_Visual.pModel : nullptr; }

}  // namespace cannon_aim

// Says whether the weapon aims itself by yaw. On infantry the owner's direction stands in for it,
// and Aim checks that case in a branch of its own.
int32_t CCannon::Turns() const {
  if (IsOnInfantry()) return 0;
  const int32_t k = GetWeaponKind();
  if (k == WEAPON_FALLING || k == WEAPON_DECOY) return 0;
  if (k == WEAPON_BLAST && MissileInt(RV_MISSILE_BLAST_ANGLE) == 128) return 0;
  return 1;
}

// Yaw and elevation go together: a weapon that can't turn skips both steps in TurnTowards and
// ReturnToRest.
int32_t CCannon::Elevates() const { return Turns(); }

// Gives the mount in the owner's own frame, before the owner's heading is applied; both callers
// turn it afterwards. False means no owner, no owner model or no such mount point, and callers
// must then fall back.
bool CCannon::GetMountOnOwner(int32_t out[3]) const {
  out[0] = out[1] = out[2] = 0;
  const CModelDesc* owner = cannon_aim::ModelOf(m_pOwner);
  if (!m_pOwner || !owner) return false;
  // A weapon mounted straight on its owner has no CMountedPart as carrier, so the cast gives null
  // and one lookup is enough.
  const auto* carrier = dynamic_cast<const CMountedPart*>(m_pCarrier);
  if (!carrier) return owner->GetMountOffset(m_nMountIndex, 0, out);
  // A sub-weapon: its mount on the carrier weapon's model, turned with the
  // carrier, on top of the carrier's mount on the owner.
  int32_t sub[3];
  if (!owner->GetMountOffset(carrier->m_nMountIndex, 0, out)) return false;
  // A carrier model without the sub-mount is not a failure: the weapon then sits at the carrier's
  // own mount.
  if (const CModelDesc* m = cannon_aim::ModelOf(carrier); m && m->GetMountOffset(m_nMountIndex, carrier->m_nDirection, sub))
    for (int k = 0; k < 3; ++k) out[k] += sub[k];
  return true;
}

// Gives a reference point that does not depend on this weapon's own yaw or elevation. Aim compares
// it with its cached copy, so a barrel that is merely turning does not spoil the cache.
void CCannon::GetMuzzleReference(CPosition* out) {
  *out = CPosition();
  // Without an owner the caller gets a default position.
  if (!m_pOwner) return;
  *out = m_pOwner->m_Pos;
  int32_t p[3];
  if (!GetMountOnOwner(p)) {
    // A model without the mount point: the mount stands at the owner's
    // position, the barrels at the top of its model.
    out->z = cannon_aim::Clamp16(int32_t(m_pOwner->m_Pos.z) + weapon_links::HitHeight(m_pOwner));
    return;
  }
  // The mount is in the owner's frame, so it has to be turned by the heading before it is added to
  // the world position.
  cannon_aim::Turn(p, m_pOwner->m_Dir.heading);
  // Just the height of the first barrel point is taken. Its x and y would swing with the weapon's
  // yaw and make the reference move.
  if (const CModelDesc* m = cannon_aim::ModelOf(this); m && m->HasMountPoint(MP_BULLET1)) p[2] += m->mountPoints[MP_BULLET1].z;
  out->x = static_cast<uint16_t>(m_pOwner->m_Pos.x + p[0]);
  out->y = static_cast<uint16_t>(m_pOwner->m_Pos.y + p[1]);
  out->z = cannon_aim::Clamp16(int32_t(m_pOwner->m_Pos.z) + p[2]);
}

// Gives the point where a shot really starts, with yaw and elevation applied, unlike
// GetMuzzleReference. FireMissile places missiles here, and the holding state moves lasting shots
// here.
void CCannon::GetLaunchPoint(int32_t barrel, CPosition* out) {
  int32_t mount[3];
  const CModelDesc* model = cannon_aim::ModelOf(this);
  // Barrel numbers outside 0..7 are pulled to the nearest end, so barrel 9 uses point 19, the last
  // one.
  const int32_t point = 12 + std::clamp(barrel, 0, 7);  // "BULLET1" + barrel
  // GetMountOnOwner also fills the mount used below, so it has to succeed before the barrel point
  // is of use.
  if (!m_pOwner || !GetMountOnOwner(mount) || !model || !model->HasMountPoint(point)) {
    GetMuzzleReference(out);
    return;
  }
  // The barrel point at the current elevation: posed on the model when it
  // has barrel frames; a weapon model without them pitches whole about its
  // origin, so the point turns with it.
  int32_t p[3];
  if (!model->GetBarrelPoint(point, m_nElevation, p)) {
    const CModelMountPoint& b = model->mountPoints[point];
    const uint8_t e = static_cast<uint8_t>(m_nElevation);
    const double s = SinTable256(e), c = CosTable256(e);
    // Pitches the point about the x axis, with y forward and z up: at elevation 64 a point (0, 10,
    // 0) becomes (0, 0, 10).
    p[0] = b.x, p[1] = static_cast<int32_t>(b.y * c - b.z * s), p[2] = static_cast<int32_t>(b.y * s + b.z * c);
  }
  // The order matters: first the weapon's own yaw about its origin, then the shift to the mount,
  // then the owner's heading for both. Adding the mount earlier would swing it round with the
  // weapon's yaw.
  cannon_aim::Turn(p, m_nDirection);
  for (int k = 0; k < 3; ++k) p[k] += mount[k];
  cannon_aim::Turn(p, m_pOwner->m_Dir.heading);
  out->x = static_cast<uint16_t>(m_pOwner->m_Pos.x + p[0]);
  out->y = static_cast<uint16_t>(m_pOwner->m_Pos.y + p[1]);
  out->z = cannon_aim::Clamp16(int32_t(m_pOwner->m_Pos.z) + p[2]);
}

// Judges whether the weapon could hit from where it stands, without moving it. The tests run from
// cheap to costly, range before the walked line, and the first failure is the answer. The line
// type written out is 0 for none, 1 for straight and 2 for curved.
int32_t CCannon::Aim(CStoreable* target, const CPosition& point, int32_t lineOfFireFlag, int32_t* lineOfFire) {
  CPosition muzzle;
  GetMuzzleReference(&muzzle);
  const uint8_t dir = GetBaseDirection();
  // The last clause rejects a match with no target and a default point, which is also how an
  // unfilled cache looks.
  if (target == m_pAimCacheTarget && point == m_AimCacheTargetPoint && muzzle == m_AimCacheMuzzle &&
      dir == m_nAimCacheDirection && (target || !(m_AimCacheTargetPoint == CPosition()))) {
    *lineOfFire = m_nAimCacheLineOfFire;
    return m_nAimCacheResult;
  }
  // The new reference is taken before the old one is dropped. If both are the same object, the
  // other order could free it in between.
  if (target) target->AddRef();
  CRefObject::Release(&m_pAimCacheTarget);
  m_pAimCacheTarget = target;
  m_AimCacheTargetPoint = point;
  m_AimCacheMuzzle = muzzle;
  m_nAimCacheDirection = dir;
  // Every exit from here on goes through this helper. The cache key is already the new one, so a
  // plain return would leave the previous answer stored under it.
  auto result = [&](int32_t line, int32_t r) {
    m_nAimCacheLineOfFire = line;
    m_nAimCacheResult = r;
    *lineOfFire = line;
    return r;
  };
  if (target && !weapon_links::IsOnMap(target)) return result(0, AIM_OUT_OF_RANGE);
  const int32_t dx = int32_t(point.x) - muzzle.x, dy = int32_t(point.y) - muzzle.y;
  const int32_t d = GameDistance(dx, dy);
  const int32_t kind = GetWeaponKind();
  // Ranges are in cells of 256 units. With a range of 5 the limit is 1280 units, and 1152 for a
  // blast weapon, which must be half a cell closer.
  if (d > RecordInt(RV_CANNON_RANGE) * 256 - (kind == WEAPON_BLAST ? 128 : 0)) return result(0, AIM_OUT_OF_RANGE);
  if (d < RecordInt(RV_CANNON_MIN_RANGE) * 256) return result(0, AIM_TOO_CLOSE);
  // Flag and target decide in LineStep which hits count as success.
  const int32_t line = LineOfFire(target, point, muzzle, lineOfFireFlag);
  if (line == 0) return result(0, AIM_NO_LINE);
  const int32_t dz = int32_t(point.z) - muzzle.z;
  const int32_t e = weapon_links::Pitch(d, dz);
  // Kinds that leave along the barrel need the pitch inside their elevation limits. Arcing kinds
  // are left out because they launch at their maximum elevation, whatever the pitch to the target.
  if (Elevates() && (kind == WEAPON_INSTANT || kind == WEAPON_STRAIGHT || kind == WEAPON_BEAM ||
                     kind == WEAPON_BLAST || kind == WEAPON_INTERCEPT)) {
    // The tolerance widens both ends: a minimum of -10 with a tolerance of 3 accepts a pitch down
    // to -13. The line found is still reported with the failure.
    if (e < RecordInt(RV_CANNON_MIN_ELEVATION) - RecordInt(RV_CANNON_ELEVATION_TOLERANCE) || e > RecordInt(RV_CANNON_MAX_ELEVATION) + RecordInt(RV_CANNON_ELEVATION_TOLERANCE)) return result(line, AIM_ELEVATION);
  } else if (IsOnInfantry()) {
    // Elevates gives 0 on infantry, so infantry reach this branch with any weapon kind. They may
    // not fire further down than the tolerance, except hovering ones with this flag clear.
    const bool flyingFree = m_pOwner && m_pOwner->GetMovementKind() == MOVEMENT_HOVER && !(m_pOwner->m_nFlags & 0x200000);
    if (!flyingFree && e < -RecordInt(RV_CANNON_ELEVATION_TOLERANCE)) return result(line, AIM_ELEVATION);
  }
  const uint8_t wanted = CalcAngle256(muzzle.x, muzzle.y, point.x, point.y);
  // The wanted direction is taken relative to the base direction and brought into the weapon's
  // arc, because the yaw limits are counted from the base too.
  if (Turns() && !(m_nCannonFlags & CANNON_FULL_CIRCLE)) {
    const int32_t a = BringIntoArc(static_cast<uint8_t>(wanted - dir));
    if (a < m_nMinYaw - RecordInt(RV_CANNON_TURN_TOLERANCE) || a > m_nMaxYaw + RecordInt(RV_CANNON_TURN_TOLERANCE)) return result(line, AIM_TURN);
  } else if (IsOnInfantry() && m_pOwner) {
    // Infantry have no turning weapon, so the angle runs from the owner's position and is compared
    // with the direction it faces.
    const uint8_t w = CalcAngle256(m_pOwner->m_Pos.x, m_pOwner->m_Pos.y, point.x, point.y);
    if (std::abs(cannon_aim::Signed8(w - dir)) > RecordInt(RV_CANNON_TURN_TOLERANCE)) return result(line, AIM_TURN);
  }
  return result(line, AIM_READY);
}

// Picks the equivalent of the angle that suits an arc reaching past half a circle. With a minimum
// yaw of -160, 100 becomes -156, which lies inside; plain wrapping would leave 100. With a maximum
// of 160, 150 stays 150 instead of becoming -106.
int32_t CCannon::BringIntoArc(int32_t a) const {
  const int32_t b = a & 0xFF;
  if (m_nMinYaw < -128 && b <= 127 && b > (m_nMinYaw & 0xFF)) return b - 256;
  if (m_nMaxYaw > 128 && b >= 128 && b < m_nMaxYaw) return b;
  return cannon_aim::Signed8(b);
}

// Picks the path by weapon kind and returns the line type: 0 none, 1 straight, 2 curved.
// TurnElevation later reads the stored type to choose between pointing at the target and raising
// to the maximum.
int32_t CCannon::LineOfFire(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t flag) {
  switch (GetWeaponKind()) {
    case WEAPON_FALLING:
    case WEAPON_INTERCEPT:
      // No path is walked here for these kinds. For an intercepting weapon, AntiMissileSearch has
      // tested the way with InterceptLineClear before it picks a missile.
      return 1;
    case WEAPON_DECOY:
      return 0;
    case WEAPON_ARC:
    case WEAPON_GUIDED: {
      const int32_t e = IsOnInfantry() ? 36 : RecordInt(RV_CANNON_MAX_ELEVATION);
      // A weapon with some elevation range tries the direct shot first. With equal limits it can't
      // point at the target, so it goes straight to the arc.
      if (RecordInt(RV_CANNON_MIN_ELEVATION) != RecordInt(RV_CANNON_MAX_ELEVATION)) {
        if (StraightLine(target, point, muzzle, flag)) return 1;
      }
      return ArcLine(target, point, muzzle, e, flag) ? 2 : 0;
    }
    case WEAPON_BALLISTIC:
      return FlatArcLine(target, point, muzzle, IsOnInfantry() ? 36 : RecordInt(RV_CANNON_MAX_ELEVATION), flag) ? 2 : 0;
    default:
      return StraightLine(target, point, muzzle, flag);
  }
}

// Tests one segment of a path. It returns -1 to go on, 1 when the shot counts as arriving and 0
// when it is stopped, so the walking callers end on any result from 0 up.
int32_t CCannon::LineStep(CStoreable* target, const CPosition& point, CPosition* to, const CPosition& from,
                          int32_t flag) {
  CObjectWorld* world = GetOwnerWorld();
  if (!world) return 0;
  // The high byte of a coordinate is its cell, so this stops a path that leaves the map.
  if (to->x >> 8 >= world->GetWidthInCells() || to->y >> 8 >= world->GetHeightInCells()) return 0;
  CStoreable* hit = nullptr;
  if (!MissileTestSegment(world, to, from, target, 0, -1, &hit)) return -1;
  // The shooter's own body doesn't block its shot.
  if (hit && hit == m_pOwner) return -1;
  // An instant weapon passes infantry that are not its target instead of being stopped by them.
  if (hit && GetWeaponKind() == WEAPON_INSTANT && IsClassOf(hit->GetClassID(), CLASS_INFANTRY) && hit != target)
    return -1;
  if (target) {
    if (hit == target) return 1;
    if (hit && cannon_aim::SameGroup(hit, target)) return 1;
    // With the flag set, striking another enemy on the way also counts, provided the target is an
    // enemy too.
    if (hit && flag && weapon_links::IsEnemyObject(m_pOwner, hit) && weapon_links::IsEnemyObject(m_pOwner, target))
      return 1;
    return 0;
  }
  // Without a target the path must end close to the point: the position the segment test left in
  // "to" may be at most 255 units away, just under a cell.
  return ApproxDistance3(int32_t(to->x) - point.x, int32_t(to->y) - point.y, int32_t(to->z) - point.z) <= 255 ? 1 : 0;
}

// Walks the line in steps of the missile's speed, so segments are as long as a missile's flight
// per step. It fails when no segment ends the walk.
int32_t CCannon::StraightLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t flag) {
  // At least 1, since the step divides below and a step of 0 would not advance.
  const int32_t step = std::max(MissileInt(RV_MISSILE_SPEED), 1);
  const int64_t dx = int32_t(point.x) - muzzle.x, dy = int32_t(point.y) - muzzle.y, dz = int32_t(point.z) - muzzle.z;
  const int32_t dist = std::max(cannon_aim::Distance3(dx, dy, dz), 1);
  // Steps carry 8 fractional bits: for dx 1000, distance 1000 and speed 100, sx is 25600, which is
  // 100 units. Without them the rounding would add up over a long line.
  const int64_t sx = dx * step * 256 / dist, sy = dy * step * 256 / dist, sz = dz * step * 256 / dist;
  int64_t fx = int64_t(muzzle.x) * 256, fy = int64_t(muzzle.y) * 256, fz = int64_t(muzzle.z) * 256;
  CPosition prev = muzzle;
  // Four steps beyond the distance cover what the divisions cut off: 1000 units at speed 100 give
  // 14 steps.
  const int32_t steps = dist / step + 4;
  for (int32_t i = 0; i < steps; ++i) {
    fx += sx, fy += sy, fz += sz;
    // This must come before Clamp16, which would pin a negative coordinate to 0 and keep the path
    // on the map's edge.
    if (fx < 0 || fy < 0) return 0;
    CPosition to{cannon_aim::Clamp16(fx >> 8), cannon_aim::Clamp16(fy >> 8), cannon_aim::Clamp16(fz >> 8)};
    int32_t r = LineStep(target, point, &to, prev, flag);
    if (r >= 0) return r;
    prev = to;
  }
  return 0;
}

// Walks a circular arc that leaves at the given elevation and passes through the point. It turns
// the pitch by an equal amount per step, and counts as failed when the steps run out.
int32_t CCannon::ArcLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t elevation,
                         int32_t flag) {
  const int64_t dx = int32_t(point.x) - muzzle.x, dy = int32_t(point.y) - muzzle.y, dz = int32_t(point.z) - muzzle.z;
  const int32_t h = cannon_aim::Distance2(dx, dy);
  const int32_t a = weapon_links::Pitch(GameDistance(int32_t(dx), int32_t(dy)), int32_t(dz));
  // When the pitch to the target is within 3 steps of the launch elevation, arc and chord nearly
  // coincide, so the straight walk serves.
  if (std::abs(cannon_aim::Signed8(a - elevation)) <= 3) return StraightLine(target, point, muzzle, flag) ? 1 : 0;
  const int32_t step = std::max(MissileInt(RV_MISSILE_SPEED), 1);
  const double phi = DetMath::Atan2(static_cast<double>(dz), static_cast<double>(std::max(h, 1)));
  // L is the angle between chord and launch direction, which is half the angle the arc sweeps.
  const double L = phi - elevation * cannon_aim::kPi / 128.0;
  const double S = std::max(cannon_aim::Distance3(dx, dy, dz), 1);
  const double sinL = DetMath::Sin(L);
  // Arc length is chord times L / sin L. For a level target at elevation 32, L is -45 degrees and
  // the arc is about 1.11 times the chord. Near L = 0 the quotient breaks down and the chord
  // itself is used.
  const double length = (L > -1e-9 && L < 1e-9) || sinL == 0 ? S : S * L / sinL;
  const int32_t n = std::max(static_cast<int32_t>(length / step), 1);
  // The angle in 1/65536 of an 8-bit step.
  int64_t angle = int64_t(elevation) * 65536;
  // The pitch changes by twice the difference over the whole flight. From 32 to a level target
  // that is -64, ending at -32; over 16 steps it is -4 each.
  const int64_t turn = int64_t(cannon_aim::Signed8(a - elevation)) * 2 * 65536 / n;
  const uint8_t heading = CalcAngle256(muzzle.x, muzzle.y, point.x, point.y);
  const double hs = SinTable256(heading), hc = CosTable256(heading);
  int64_t fx = int64_t(muzzle.x) * 256, fy = int64_t(muzzle.y) * 256, fz = int64_t(muzzle.z) * 256;
  CPosition prev = muzzle;
  for (int32_t i = 0; i < n + 4; ++i) {
    const uint8_t k = static_cast<uint8_t>(angle >> 16);
    const double horizontal = step * 256.0 * CosTable256(k);
    // Heading 0 points along +y, so the sine goes to x and the cosine to y.
    fx += static_cast<int64_t>(horizontal * hs);
    fy += static_cast<int64_t>(horizontal * hc);
    fz += static_cast<int64_t>(step * 256.0 * SinTable256(k));
    // Turned after the move, so the first step leaves at the launch elevation.
    angle += turn;
    if (fx < 0 || fy < 0) return 0;
    CPosition to{cannon_aim::Clamp16(fx >> 8), cannon_aim::Clamp16(fy >> 8), cannon_aim::Clamp16(fz >> 8)};
    int32_t r = LineStep(target, point, &to, prev, flag);
    if (r >= 0) return r;
    prev = to;
  }
  return 0;
}

// Walks a parabola that leaves at the given elevation and is shaped to pass through the point.
int32_t CCannon::FlatArcLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t elevation,
                             int32_t flag) {
  // At elevation 0 the tangent is 0 and the division by t below would fail; such a shot flies
  // straight.
  if (elevation == 0) return StraightLine(target, point, muzzle, flag) ? 1 : 0;
  const int64_t dx = int32_t(point.x) - muzzle.x, dy = int32_t(point.y) - muzzle.y, dz = int32_t(point.z) - muzzle.z;
  const double E = elevation * cannon_aim::kPi / 128.0;
  const double t = DetMath::Tan(E), c = DetMath::Cos(E);
  const double D = cannon_aim::Distance2(dx, dy) * 256.0;
  const double v = D - (dz * 256.0) / t;
  // P is the distance at which the curve is back at muzzle height. With tangent 1, distance 1000
  // and a target 200 higher, v is 800 and P is 1250, so the height at 1000 is 1000 - 800 = 200. If
  // v is not positive the target lies on or above the launch line and P falls back to D.
  const double P = v > 0 ? D * D / v : D;
  const int32_t step = std::max(MissileInt(RV_MISSILE_SPEED), 1);
  const double advance = std::max(c * step * 256.0, 1.0);
  const uint8_t heading = CalcAngle256(muzzle.x, muzzle.y, point.x, point.y);
  const double hs = SinTable256(heading), hc = CosTable256(heading);
  const double z0 = muzzle.z * 256.0;
  CPosition prev = muzzle;
  const int32_t steps = static_cast<int32_t>(D / advance) + 4;
  for (int32_t i = 1; i <= steps; ++i) {
    // The distance is computed from i rather than summed, so rounding does not build up.
    const double s = advance * i;
    const double fx = muzzle.x * 256.0 + s * hs, fy = muzzle.y * 256.0 + s * hc;
    const double fz = z0 + t * s - (t / std::max(P, 1.0)) * s * s;
    if (fx < 0 || fy < 0) return 0;
    CPosition to{cannon_aim::Clamp16(static_cast<int64_t>(fx) >> 8), cannon_aim::Clamp16(static_cast<int64_t>(fy) >> 8),
                 cannon_aim::Clamp16(static_cast<int64_t>(fz) >> 8)};
    int32_t r = LineStep(target, point, &to, prev, flag);
    if (r >= 0) return r;
    prev = to;
  }
  return 0;
}

// Turns by at most one tick's speed towards the wanted direction and returns 1 once the weapon
// points well enough to fire. Both angles are world directions, while the yaw set here is relative
// to the base.
int32_t CCannon::TurnYaw(uint8_t current, uint8_t wanted) {
  const int32_t diff = cannon_aim::Signed8(current - wanted);
  const int32_t speed = RecordInt(RV_CANNON_TURN_SPEED);
  if (m_nCannonFlags & CANNON_FULL_CIRCLE) {
    if (std::abs(diff) <= speed) {
      // The rest is within one step, so it is taken exactly; a full step would overshoot and swing
      // to and fro.
      SetYaw(m_nYaw - diff);
      return 1;
    }
    SetYaw(m_nYaw + (diff > 0 ? -speed : speed));
    return 0;
  }
  if (std::abs(diff) <= speed) {
    SetYaw(std::clamp<int32_t>(m_nYaw - diff, m_nMinYaw, m_nMaxYaw));
    return 1;
  }
  if (speed > 0) {
    int32_t s = diff > 0 ? -speed : speed;
    const int32_t o = cannon_aim::Signed8(m_nDirection - (m_nCentreYaw & 0xFF));
    const int32_t o2 = o - diff;
    if (o >= 0 && o2 < 0) s = -speed;
    if (o < 0 && o2 >= 0) s = speed;
    const int32_t next = m_nYaw + s;
    if (next >= m_nMinYaw && next <= m_nMaxYaw) {
      SetYaw(next);
      return 0;
    }
    // The step would leave the arc, so the weapon stops at the limit. It still counts as pointed
    // if the full step would have come within the tolerance: from 40 with speed 4 it reaches 44,
    // which is 2 short of 46.
    const int32_t limit = next < m_nMinYaw ? m_nMinYaw : m_nMaxYaw;
    SetYaw(limit);
    const int32_t reached = static_cast<uint8_t>(current + s);
    return std::abs(cannon_aim::Signed8(reached - wanted)) <= RecordInt(RV_CANNON_TURN_TOLERANCE) ? 1 : 0;
  }
  // A weapon without turning speed can't correct its aim. It counts as pointed when the wanted
  // direction lies in its arc, by the same test as in Aim.
  const int32_t a = BringIntoArc(static_cast<uint8_t>(wanted - GetBaseDirection()));
  return a >= m_nMinYaw - RecordInt(RV_CANNON_TURN_TOLERANCE) && a <= m_nMaxYaw + RecordInt(RV_CANNON_TURN_TOLERANCE) ? 1 : 0;
}

// Moves the elevation by at most one tick's speed and returns 1 when it is good enough to fire.
int32_t CCannon::TurnElevation(const CPosition& muzzle, const CPosition& point) {
  const int32_t kind = GetWeaponKind();
  if (kind == WEAPON_FALLING || kind == WEAPON_DECOY) return 1;
  const int32_t e = weapon_links::Pitch(GameDistance(int32_t(point.x) - muzzle.x, int32_t(point.y) - muzzle.y),
                                        int32_t(point.z) - muzzle.z);
  const int32_t c = m_nElevation;
  const int32_t speed = RecordInt(RV_CANNON_ELEVATION_SPEED), lo = RecordInt(RV_CANNON_MIN_ELEVATION), hi = RecordInt(RV_CANNON_MAX_ELEVATION);
  // These shots leave at the maximum elevation, the one LineOfFire tested for a weapon not on
  // infantry, so the barrel is raised to it rather than pointed at the target.
  const bool arcing = ((kind == WEAPON_ARC || kind == WEAPON_GUIDED) && m_nLineOfFire != 1) || kind == WEAPON_BALLISTIC;
  if (arcing) {
    if (c >= hi) return 1;
    SetElevation(static_cast<int8_t>(std::min(c + std::max(speed, 0), hi)));
    return m_nElevation >= hi ? 1 : 0;
  }
  if (std::abs(e - c) <= speed) {
    SetElevation(static_cast<int8_t>(std::clamp(e, lo, hi)));
    return 1;
  }
  // Without elevation speed the barrel stays put, and the answer is whether the pitch lies within
  // the widened limits.
  if (speed <= 0) return e >= lo - RecordInt(RV_CANNON_ELEVATION_TOLERANCE) && e <= hi + RecordInt(RV_CANNON_ELEVATION_TOLERANCE) ? 1 : 0;
  const int32_t next = c + (e > c ? speed : -speed);
  if (next >= lo && next <= hi) {
    SetElevation(static_cast<int8_t>(next));
    return 0;
  }
  const int32_t limit = next < lo ? lo : hi;
  SetElevation(static_cast<int8_t>(limit));
  if (kind == WEAPON_ARC || kind == WEAPON_GUIDED) return 1;
  // The overshoot past the limit is what gets compared: from -9 with speed 4 and a minimum of -10,
  // the step reaches -13, 3 past the limit.
  return std::abs(next - limit) <= RecordInt(RV_CANNON_ELEVATION_TOLERANCE) ? 1 : 0;
}

// Makes one tick's move on both axes and returns 1 when both are ready. The state machine calls it
// each tick while attacking.
int32_t CCannon::TurnTowards(const CPosition& point) {
  if (!Turns() && !Elevates()) return 1;
  CPosition muzzle;
  GetMuzzleReference(&muzzle);
  const uint8_t current = static_cast<uint8_t>(GetBaseDirection() + m_nDirection);
  const uint8_t wanted = CalcAngle256(muzzle.x, muzzle.y, point.x, point.y);
  const int32_t turned = Turns() ? TurnYaw(current, wanted) : 1;
  // Both results are stored before they are combined, so the barrel rises while the yaw is still
  // turning; calling both inside the && would hold it back.
  const int32_t elevated = Elevates() ? TurnElevation(muzzle, point) : 1;
  return turned && elevated;
}

// Like TurnTowards but towards the rest pose and without the aiming tolerances: it returns 1 only
// once yaw and elevation are exactly at rest.
int32_t CCannon::ReturnToRest() {
  int32_t turned = 1, elevated = 1;
  if (Turns()) {
    const int32_t diff = cannon_aim::Signed8(m_nYaw - m_nRestYaw);
    const int32_t speed = RecordInt(RV_CANNON_TURN_SPEED);
    if (std::abs(diff) <= speed) {
      SetYaw(m_nRestYaw);
    } else {
      SetYaw(diff > 0 ? m_nYaw - speed : m_nYaw + speed);
      turned = 0;
    }
  }
  if (Elevates()) {
    // A plain difference, since elevation does not wrap round as the yaw does.
    const int32_t diff = m_nElevation - m_nRestElevation;
    const int32_t speed = RecordInt(RV_CANNON_ELEVATION_SPEED);
    if (std::abs(diff) <= speed) {
      SetElevation(m_nRestElevation);
    } else {
      SetElevation(static_cast<int8_t>(diff > 0 ? m_nElevation - speed : m_nElevation + speed));
      elevated = 0;
    }
  }
  return turned && elevated;
}
