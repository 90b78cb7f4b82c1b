/*
 * Simulates a passive object that rolls over the terrain once it is pushed. Push, Nudge and
 * StartRolling set a velocity; while the object rolls, Update runs MotionStep, CollisionPass and
 * UpdateCells in that order, each working from the position the one before it left. The fractional
 * m_fPosX and m_fPosY hold the point on the ground and drive the motion, while m_Pos is the centre
 * lifted off the ground along the slope. Bit 0 of the map's occupancy bytes is shared with other
 * objects, so m_arrCells records which marks belong to this one.
 */
#include "game/objects/rolling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/building_flags.h"
#include "game/objects/dynamic.h"
#include "game/objects/ghost.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/objects/weapon_kinds.h"

namespace rolling {

// Releases the object in a slot and clears the slot.
template <class T>
void Drop(T** slot) {
  // The slot is cleared before the release, so code run by the release no longer finds the
  // pointer.
  if (T* o = *slot) {
    *slot = nullptr;
    o->Release();
  }
}

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kVersion23 = 0x03020000;
constexpr uint32_t kRollSounds = 0xFF00;

CRollingHooks g_Hooks;
CObjectFactoryRegistration<CRollingPassive> g_Class(CLASS_ROLLING_PASSIVE);

// A full turn is 256 steps and the cast wraps: pi/2 gives 64, and -pi/2 gives -64, which becomes
// 192.
uint8_t AngleByte(double radians) {
  return static_cast<uint8_t>(static_cast<int32_t>(radians * 256.0 / (2.0 * kPi)));
}

void WriteDouble(CStream* s, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  s->WriteU64(bits);
}

// A double, or before 2.3 a float; NaN and infinities are damaged data.
double ReadDouble(CStream* s) {
  double v = 0;
  if (s->IsVersionAtLeast(kVersion23)) {
    uint64_t bits = 0;
    s->ReadU64(&bits);
    std::memcpy(&v, &bits, 8);
  } else {
    uint32_t bits = 0;
    float f;
    s->ReadU32(&bits);
    std::memcpy(&f, &bits, 4);
    v = f;
  }
  if (!std::isfinite(v)) s->m_State = STREAM_ERROR;
  return v;
}

}  // namespace rolling

void SetRollingHooks(const CRollingHooks& hooks) { rolling::g_Hooks = hooks; }
const CRollingHooks& GetRollingHooks() { return rolling::g_Hooks; }

// Does no work itself: a call to it makes the linker keep this object file, and with it the static
// registration.
void RegisterRollingClass() { (void)&rolling::g_Class; }

void CRollingCellElement::Save(CStream* stream, const CRollingCell& c) {
  stream->WriteU16(c.x);
  stream->WriteU16(c.y);
  stream->WriteU16(c.zero);
}

bool CRollingCellElement::Load(CStream* stream, CRollingCell& c) {
  stream->ReadU16(&c.x);
  stream->ReadU16(&c.y);
  stream->ReadU16(&c.zero);
  return stream->m_State == STREAM_OK;
}

CRollingPassive::~CRollingPassive() { CRefObject::Release(&m_pRollEffect); }

int32_t CRollingPassive::Radius() const {
  const CModelDesc* m = m_Visual.pModel;
  if (!m) return 0;
  // The largest horizontal extent of the model from its origin; without a model the radius is 0,
  // which callers must allow for.
  return std::max({std::abs(m->nLeft), std::abs(m->nRight), std::abs(m->nFront), std::abs(m->nBack)});
}

// Averages the slope on both sides of the ground point, s units away. An angle is positive where
// the ground falls toward the positive axis, so its sine gives the downhill pull directly. Heights
// 100, 84 and 68 at x - 16, x and x + 16 give pi/4 for sx.
void CRollingPassive::SlopeAngles(int32_t s, double* sx, double* sy) const {
  const int32_t x = static_cast<int32_t>(m_fPosX), y = static_cast<int32_t>(m_fPosY);
  auto h = [&](int32_t px, int32_t py) { return static_cast<double>(m_pWorld ? m_pWorld->GetHeight(px, py) : 0); };
  const double c = h(x, y);
  *sx = (DetMath::Atan2(c - h(x + s, y), s) + DetMath::Atan2(h(x - s, y) - c, s)) / 2;
  *sy = (DetMath::Atan2(c - h(x, y + s), s) + DetMath::Atan2(h(x, y - s) - c, s)) / 2;
}

// The centre R - 8 above the ground along the slope's normal at (x, y).
CPosition CRollingPassive::Lifted(int32_t x, int32_t y, int32_t* ground, double* sx, double* sy) const {
  *ground = m_pWorld ? m_pWorld->GetHeight(x, y) : 0;
  const double px = m_fPosX, py = m_fPosY;
  auto* self = const_cast<CRollingPassive*>(this);
  // SlopeAngles reads the position from the members, so they hold the requested point for the call
  // and are put back afterwards.
  self->m_fPosX = x, self->m_fPosY = y;
  SlopeAngles(32, sx, sy);
  self->m_fPosX = px, self->m_fPosY = py;
  // The result lands in the shared g_RotationMatrix, so it must be read before anything else
  // builds a rotation.
  MakeRotationRadians(0, -*sy, *sx);
  const double lift = Radius() - 8;
  const double(&m)[3][3] = g_RotationMatrix;
  const int32_t rx = static_cast<int32_t>(lift * m[2][0]);
  const int32_t ry = static_cast<int32_t>(lift * m[2][1]);
  const int32_t rz = static_cast<int32_t>(lift * m[2][2]);
  CPosition p;
  // The clamps keep a point near the map's edge, or a negative lift from a radius below 8, from
  // wrapping in the 16-bit coordinates.
  p.x = static_cast<uint16_t>(std::clamp(x + rx, 0, 0xFFFF));
  p.y = static_cast<uint16_t>(std::clamp(y + ry, 0, 0xFFFF));
  p.z = static_cast<uint16_t>(std::clamp(*ground + rz, 0, 0xFFFF));
  return p;
}

// Sets the position and faces the object along the slope, but leaves m_fPosX and m_fPosY alone;
// callers keep those in step. The roll effect goes to the ground point, not to the lifted centre.
void CRollingPassive::PlaceAtPoint(int32_t x, int32_t y) {
  int32_t ground = 0;
  double sx = 0, sy = 0;
  const CPosition p = Lifted(x, y, &ground, &sx, &sy);
  m_nRollSign = 1;
  m_fYaw = DetMath::Atan2(DetMath::Sin(sx), DetMath::Sin(sy));
  SetPosition(p, CDirection{rolling::AngleByte(m_fYaw), 0, 0});
  if (m_pRollEffect)
    m_pRollEffect->SetPosition(
        {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(std::clamp(ground, 0, 0xFFFF))},
        CDirection{m_Dir.heading, 0, 0});
}

void CRollingPassive::PlaceAt(int32_t x, int32_t y) {
  // The motion continues from these two fields, not from m_Pos, so a move that left them out would
  // be undone by the next step.
  m_fPosX = x, m_fPosY = y;
  m_fYaw = m_fRoll = m_fYawOffset = 0;
  PlaceAtPoint(x, y);
}

// Lifts the object again at its present ground point, which also resets the roll sign and turns
// the heading to the slope.
void CRollingPassive::AlignToTerrain(int32_t) {
  PlaceAtPoint(static_cast<int32_t>(m_fPosX), static_cast<int32_t>(m_fPosY));
}

void CRollingPassive::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a,
                                     int32_t b, int32_t c) {
  CPassive::CreatePosition(world, pos, dir, a, b, c);
  // A rolling object keeps its own cell marks, not a footprint's.
  if (!(PassiveFlags() & (PFLAG_NO_FOOTPRINT | PFLAG_CONTACT)) && (m_nFlags & OBJ_ON_GRID))
    MarkFootprintCells(0, m_Pos, m_Dir, 0);
  // An effect held in m_pEffect is not kept; CreateRollEffect makes one from the record when
  // rolling starts.
  if (m_pEffect) {
    CDynamic* e = m_pEffect;
    m_pEffect = nullptr;
    e->ReleaseLinks();
    e->Release();
  }
  // The own cell, marked only when no one else holds it (so a removal never
  // clears another object's mark).
  if (uint8_t* occ = m_pWorld ? m_pWorld->OccupancyAt(CellX(), CellY()) : nullptr) {
    if (!(*occ & 1) && m_arrCells.GetSize() == 0) {
      *occ |= 1;
      // Recording the cell is what lets UpdateCells clear this mark later.
      CRollingCell cell;
      cell.x = static_cast<uint16_t>(CellX());
      cell.y = static_cast<uint16_t>(CellY());
      m_arrCells.Add(cell);
    }
  }
  m_fPosX = pos.x, m_fPosY = pos.y;
  m_fYaw = m_fRoll = m_fYawOffset = 0;
  // With a set and b zero the object keeps the position given by the base creation instead of
  // being lifted off the ground.
  if (!(a != 0 && b == 0)) PlaceAtPoint(pos.x, pos.y);
}

void CRollingPassive::Remove(int32_t permanently) {
  // Holds the object until the end of the method, as the steps below may drop the last other
  // reference.
  AddRef();
  ShowOnMinimap(0);
  // Must come before the base removal, because it needs m_pWorld to clear the occupancy marks and
  // refresh the routes.
  UpdateCells(true);
  if (m_pRollEffect) {
    CDynamic* e = m_pRollEffect;
    m_pRollEffect = nullptr;
    if (e->m_nFlags & OBJ_ON_GRID) e->Remove(1);
    e->Release();
  }
  CStoreable::Remove(permanently);
  Release();
}

void CRollingPassive::ReleaseLinks() {
  CPassive::ReleaseLinks();
  rolling::Drop(&m_pRollEffect);
}

void CRollingPassive::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  // A missile or chemical hit only pushes the object. A chemical hit without a missile passes a
  // null hitter: a resting object then starts down the slope and a rolling one is unaffected.
  if (missile || chemical) {
    Push(missile, hitValue);
    return;
  }
  CPassive::Kill(missile, killer, hitValue, chemical);
}

void CRollingPassive::ClearSeenBy(uint16_t mask) {
  CPassive::ClearSeenBy(mask);
  // The effect is an object with its own mask, so it must be told of each change or it would be
  // visible to the wrong players.
  if (m_pRollEffect) m_pRollEffect->SetSeenMask(GetSeenMask());
}

void CRollingPassive::MarkSeenBy(uint16_t mask) {
  CPassive::MarkSeenBy(mask);
  if (m_pRollEffect) m_pRollEffect->SetSeenMask(GetSeenMask());
}

// --- the roll ------------------------------------------------------------------------

void CRollingPassive::StopRollEffect() {
  if (m_pRollEffect) {
    m_pRollEffect->StopEffect();
    rolling::Drop(&m_pRollEffect);
  }
  // A pending roll sound is replaced by event 0x1, so that no roll level stays pending after the
  // stop.
  if (m_nPendingSoundEvents & rolling::kRollSounds) {
    m_nPendingSoundEvents &= ~rolling::kRollSounds;
    RaiseSoundEventNow(0x1);
  }
}

void CRollingPassive::StopRolling() {
  // The velocity stays as it was: Collide takes a resting object's velocity as zero, and every new
  // start overwrites it.
  m_bRolling = 0;
  StopRollEffect();
}

void CRollingPassive::CreateRollEffect() {
  // Drops an earlier effect first, so the object holds at most one. A record without an effect, or
  // an object without a world, simply rolls without one.
  StopRollEffect();
  const ParamID id = static_cast<ParamID>(RecordInt(RV_PASSIVE_EFFECT));
  if (!id || !m_pWorld) return;
  CDynamic* d = new CDynamic();
  if (!d) return;
  d->SetTemplate(id);
  d->SetSeenMask(GetSeenMask());
  d->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
  m_pRollEffect = d;  // the creation reference
}

void CRollingPassive::SoundAndEffect() {
  // The division by 30 turns the velocity into units per step, as in MotionStep.
  const int32_t s = static_cast<int32_t>(DetMath::Sqrt(m_fVelX * m_fVelX + m_fVelY * m_fVelY) / 30);
  // The effect's level (0 at walking pace, else 10..100) belongs to the
  // particle instance of the view; the simulation does not keep it.
  static const int32_t kThresholds[] = {4, 12, 20, 32};
  int32_t i = 0;
  while (i < 4 && s >= kThresholds[i]) ++i;
  // The number of thresholds reached picks one bit from 0x100 to 0x800. At 15 units per step two
  // are reached, giving 0x200. A level already pending is not raised again, and a new level
  // replaces the old one.
  if (i > 0) {
    const uint32_t bit = 0x100u << (i - 1);
    if (!(m_nPendingSoundEvents & bit)) {
      m_nPendingSoundEvents &= ~rolling::kRollSounds;
      RaiseSoundEvent(bit);
    }
  } else if (m_nPendingSoundEvents & rolling::kRollSounds) {
    m_nPendingSoundEvents &= ~rolling::kRollSounds;
    RaiseSoundEventNow(0x1);
  }
}

void CRollingPassive::Push(CStoreable* hitter, int32_t useHitterDirection) {
  uint8_t a = 0;
  int32_t kind = -1;
  if (hitter) {
    kind = hitter->RecordInt(RV_MISSILE_KIND);
    const uint8_t toward = CalcAngle256(hitter->m_Pos.x, hitter->m_Pos.y, m_Pos.x, m_Pos.y);
    // The weapon kind decides the push direction: along the hitter's heading, or from the hitter's
    // position toward this object. For the kinds in this first range the caller chooses between
    // the two.
    if (kind >= WEAPON_STRAIGHT && kind <= WEAPON_BALLISTIC)
      a = useHitterDirection ? hitter->m_Dir.heading : toward;
    else if (kind == WEAPON_DECOY || kind > WEAPON_INTERCEPT)
      a = hitter->m_Dir.heading;
    else
      a = toward;
  }
  const double t = 2 * rolling::kPi * a / 256;
  if (m_bRolling) {
    if (!hitter) return;
    // On an object already rolling, these three kinds add speed only when the hook reports state
    // bit 0x4; with no hook set they add none.
    if ((kind == WEAPON_BEAM || kind == WEAPON_BLAST || kind == WEAPON_INTERCEPT) && !((rolling::g_Hooks.missileState ? rolling::g_Hooks.missileState(hitter) : 0) & 0x4))
      return;
    // Heading 0 points along +y. The nested sine is not a plain unit vector: heading 64 gives
    // about 0.91 kPush along x, and heading 32 about 0.99 kPush on both axes.
    m_fVelX += kPush * DetMath::Sin(2 * DetMath::Sin(t));
    m_fVelY += kPush * DetMath::Sin(2 * DetMath::Cos(t));
    return;
  }
  m_bRolling = 1;
  m_nStill = 0;
  GetPassiveWorldStatistics().nRollsStarted++;
  if (hitter) {
    m_fVelX = kPush * DetMath::Sin(2 * DetMath::Sin(t));
    m_fVelY = kPush * DetMath::Sin(2 * DetMath::Cos(t));
  } else {
    double sx = 0, sy = 0;
    // Without a hitter the slope gives the direction. On level ground the velocity is zero, and
    // MotionStep ends the roll after a few still steps.
    SlopeAngles(16, &sx, &sy);
    m_fVelX = kPush * DetMath::Sin(sx);
    m_fVelY = kPush * DetMath::Sin(sy);
    const double speed = DetMath::Sqrt(m_fVelX * m_fVelX + m_fVelY * m_fVelY);
    // Caps the speed at 16 and keeps the direction: (24, 32) has speed 40 and becomes (9.6, 12.8).
    if (speed > 16) {
      m_fVelX = m_fVelX * 16 / speed;
      m_fVelY = m_fVelY * 16 / speed;
    }
  }
  CreateRollEffect();
  SoundAndEffect();
}

void CRollingPassive::StartRolling(double vx, double vy) {
  if (m_bRolling) return;
  m_bRolling = 1;
  GetPassiveWorldStatistics().nRollsStarted++;
  m_fVelX = vx, m_fVelY = vy;
  m_nStill = 0;
  CreateRollEffect();
  SoundAndEffect();
}

void CRollingPassive::Nudge(CStoreable*, double vx, double vy) {
  if (m_bRolling) {
    // A rolling object takes the new velocity outright. A resting one starts only above 30 on one
    // axis, which is more than one unit per step.
    m_fVelX = vx, m_fVelY = vy;
    SoundAndEffect();
  } else if (std::fabs(vx) > 30 || std::fabs(vy) > 30) {
    StartRolling(vx, vy);
  }
}

namespace rolling {

// Slope gravity, the steep-slope stop and friction on one axis.
double AxisStep(double v, double slope) {
  double n = v + CRollingPassive::kGravity * DetMath::Sin(slope);
  // Applies only to motion up a slope steeper than 45 degrees. The extra pull grows quickly with
  // the angle: at 50 degrees k is tan(10 degrees) * 10, about 1.76 times gravity.
  if (std::fabs(slope) > kPi / 4 && n != 0 && ((n < 0) != (slope < 0))) {
    const double k = DetMath::Tan((std::fabs(slope) - kPi / 4) * 2) * 10;
    n += CRollingPassive::kGravity * k * DetMath::Sin(slope);
    // The extra pull may stop the climb but not reverse it within the same step.
    if (n == 0 || ((n < 0) == (slope < 0))) n = 0;
  }
  // Friction weakens with the cosine of the slope, and the limits at 0 keep it from pushing the
  // object backwards.
  const double f = CRollingPassive::kFriction * DetMath::Cos(slope);
  return n >= 0 ? std::max(0.0, n - f) : std::min(0.0, n + f);
}

// True when the speed on an axis is below 1 in both steps, has not grown and has kept its sign;
// zero counts as positive.
bool Settling(double now, double before) {
  return std::fabs(now) < 1 && std::fabs(before) < 1 && std::fabs(now) <= std::fabs(before) &&
         ((now < 0) == (before < 0));
}

}  // namespace rolling

void CRollingPassive::MotionStep() {
  double sx = 0, sy = 0;
  SlopeAngles(16, &sx, &sy);
  // Kept in locals because the settling test below still needs the old velocity.
  const double vx = rolling::AxisStep(m_fVelX, sx), vy = rolling::AxisStep(m_fVelY, sy);
  const double dx = vx / 30, dy = vy / 30;
  const double nx = m_fPosX + dx, ny = m_fPosY + dy;
  const int32_t ix = static_cast<int32_t>(nx), iy = static_cast<int32_t>(ny);
  const int32_t w = m_pWorld ? m_pWorld->GetWidthInCells() : 0, h = m_pWorld ? m_pWorld->GetHeightInCells() : 0;
  // Keeps the object one cell of 256 units away from the edges: on a map 64 cells wide, x must lie
  // in 256 to 16127. The roll stops before the new position is stored, so the object rests at its
  // last valid point. Without a world the width is 0 and the roll also ends here.
  if (ix < 256 || ix >= w * 256 - 256 || iy < 256 || iy >= h * 256 - 256) {
    StopRolling();
    return;
  }
  m_fPosX = nx, m_fPosY = ny;
  if (rolling::Settling(vx, m_fVelX) && rolling::Settling(vy, m_fVelY)) {
    // Four still steps in a row end the roll, so a brief pause at a turning point does not.
    if (++m_nStill > 3) StopRolling();
  } else {
    m_nStill = 0;
  }
  m_fVelX = vx, m_fVelY = vy;
  Orient(CPosition{static_cast<uint16_t>(ix), static_cast<uint16_t>(iy), 0}, dx, dy);
  SoundAndEffect();
}

void CRollingPassive::Orient(const CPosition& p, double dx, double dy) {
  int32_t ground = 0;
  double sx = 0, sy = 0;
  const CPosition lifted = Lifted(p.x, p.y, &ground, &sx, &sy);
  // For steps of one unit or less on both axes the old heading stays, as so short a step gives no
  // steady direction.
  if (std::fabs(dx) > 1 || std::fabs(dy) > 1) {
    const double h = DetMath::Atan2(dx, dy);
    // On a reversal of more than 135 degrees the model keeps facing the same way and rolls
    // backwards. With yaw 0 and a new direction of pi, the offset becomes pi and the yaw 2 pi,
    // which is heading byte 0 again.
    if (std::fabs(h - (m_fYaw - m_fYawOffset)) > 3 * rolling::kPi / 4) {
      m_nRollSign = -m_nRollSign;
      m_fYawOffset += rolling::kPi;
    }
    m_fYaw = h + m_fYawOffset;
  }
  // The angle is the distance divided by the radius: 32 units at radius 32 turn the object by one
  // radian. The minimum of 16 prevents a division by zero when there is no model.
  m_fRoll -= DetMath::Sqrt(dx * dx + dy * dy) * m_nRollSign / std::max(Radius(), 16);
  SetPosition(lifted, CDirection{rolling::AngleByte(m_fYaw), rolling::AngleByte(m_fRoll), 0});
  if (m_pRollEffect)
    m_pRollEffect->SetPosition({p.x, p.y, static_cast<uint16_t>(std::clamp(ground, 0, 0xFFFF))},
                               CDirection{m_Dir.heading, 0, 0});
}

void CRollingPassive::Collide(CRollingPassive* o) {
  const double ux = m_fVelX, uy = m_fVelY;
  const double wx = o->m_bRolling ? o->m_fVelX : 0, wy = o->m_bRolling ? o->m_fVelY : 0;
  const double rel = DetMath::Sqrt((ux - wx) * (ux - wx) + (uy - wy) * (uy - wy));
  const double dx = static_cast<double>(m_Pos.x) - o->m_Pos.x, dy = static_cast<double>(m_Pos.y) - o->m_Pos.y;
  const double dist = DetMath::Sqrt(dx * dx + dy * dy);
  // Coinciding centres give no direction to bounce in and would divide by zero.
  if (dist == 0) return;
  const double c = DetMath::Cos(DetMath::Atan2(ux, uy) - DetMath::Atan2(dx, dy));
  // Example: moving at (60, 0) into a resting object straight ahead, rel is 60, dx / dist is -1
  // and c is -1, so this object's velocity becomes 0.
  m_fVelX = ux - rel * (dx / dist) * c;
  m_fVelY = uy - rel * (dy / dist) * c;
  // Hands over the velocity from before the bounce; in the example above the other object gets
  // (60, 0), enough to start it rolling.
  o->Nudge(this, ux, uy);
  SoundAndEffect();
}

void CRollingPassive::CollisionPass() {
  if (!m_pWorld) return;
  const int32_t a = Radius() * 3 / 4;
  const int32_t x = m_Pos.x, y = m_Pos.y;
  // A block is 1024 units wide; the range covers three quarters of the radius on each side, cut to
  // the map.
  const int32_t bx0 = std::max(0, (x - a) >> 10), by0 = std::max(0, (y - a) >> 10);
  const int32_t bx1 = std::min(m_pWorld->GetBlocksX() - 1, (x + a) >> 10);
  const int32_t by1 = std::min(m_pWorld->GetBlocksY() - 1, (y + a) >> 10);
  // Targets are only collected during the walk and acted on afterwards, because a kill or a bounce
  // can change the block lists being walked.
  std::vector<CStoreable*> seen;
  std::vector<CStoreable*> crushed;
  std::vector<CRollingPassive*> bumped;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // Climbs to the outermost owner, so a carried part counts as its carrier; the seen list
        // then handles each carrier once.
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        if (top == this || !(top->m_nFlags & OBJ_LIVE) || std::find(seen.begin(), seen.end(), top) != seen.end())
          continue;
        seen.push_back(top);
        const uint32_t id = top->GetClassID();
        if (id == CLASS_ROLLING_PASSIVE) {
          auto* r = static_cast<CRollingPassive*>(top);
          if (ApproxDistance3(std::abs(x - r->m_Pos.x), std::abs(y - r->m_Pos.y), std::abs(m_Pos.z - r->m_Pos.z)) <=
              r->Radius() + Radius())
            bumped.push_back(r);
          continue;
        }
        bool qualifies = false;
        if (IsClassOf(id, CLASS_PASSIVE)) {
          qualifies = static_cast<CPassive*>(top)->IsTargetable() || id == CLASS_PASSIVE_RESOURCE;
        } else if (IsClassOf(id, CLASS_ACTIVE)) {
          qualifies = static_cast<CActive*>(top)->IsTargetable() != 0;
          // A building with this ability is crushed only when the hook reports its crew empty;
          // with no hook set it qualifies like the rest.
          if (qualifies && IsClassOf(id, CLASS_BUILDING) && (top->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE))
            qualifies = !rolling::g_Hooks.crewEmpty || rolling::g_Hooks.crewEmpty(top);
        }
        if (!qualifies) continue;
        // Allowance for the target's size: 96, or three quarters of the radius for a unit. With a
        // radius of 128 here, a is 96, so a non-unit target is crushed within 192.
        int32_t t = 96;
        if (IsClassOf(id, CLASS_UNIT)) t = (rolling::g_Hooks.unitRadius ? rolling::g_Hooks.unitRadius(top) : GetPickRadius(top)) * 3 / 4;
        int32_t d = 0;
        if (top->IsWithinRange3D(m_Pos, a + t, &d) && d <= a + t) crushed.push_back(top);
      }
  // All targets are referenced before the first is touched, since one collision may lead to the
  // release of another in the list.
  for (CRollingPassive* r : bumped) r->AddRef();
  for (CRollingPassive* r : bumped) {
    if (r->m_nFlags & OBJ_LIVE) Collide(r);
    r->Release();
  }
  for (CStoreable* o : crushed) o->AddRef();
  for (CStoreable* o : crushed) {
    // The live test before this kill skips targets that an earlier kill in the loop already took
    // down.
    if (o->m_nFlags & OBJ_LIVE) o->KillNow(nullptr);
    o->Release();
  }
}

// Moves this object's occupancy marks to the cells it now covers and refreshes the routes around
// the old and new ones. When removing, next stays empty, so the marks are only cleared.
void CRollingPassive::UpdateCells(bool removing) {
  if (!m_pWorld) return;
  const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
  std::vector<CRollingCell> next;
  if (!removing) {
    const int32_t reach = Radius() * 3 / 4 + 128;
    const int32_t cx = CellX(), cy = CellY();
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        // The object's own cell is taken whatever the reach; a neighbour counts when its middle is
        // near enough. Radius 64 gives a reach of 48 + 128 = 176.
        if ((dx || dy) && GameDistance(std::abs(x * 256 + 128 - m_Pos.x), std::abs(y * 256 + 128 - m_Pos.y)) > reach)
          continue;
        CRollingCell c;
        c.x = static_cast<uint16_t>(x), c.y = static_cast<uint16_t>(y);
        next.push_back(c);
      }
    auto held = [&](const CRollingCell& c) {
      for (const CRollingCell& o : m_arrCells)
        if (o == c) return true;
      return false;
    };
    bool changed = false;
    for (const CRollingCell& c : next) {
      const uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
      // A newly reached cell counts as a change only when it is free. One held by another object
      // could not be taken, and would otherwise cause a route refresh at each step.
      if (!held(c) && occ && !(*occ & 1)) changed = true;
    }
    for (const CRollingCell& c : m_arrCells)
      if (std::find(next.begin(), next.end(), c) == next.end()) changed = true;
    if (!changed) return;
  }
  int32_t l = CellX(), t = CellY(), r = CellX(), b = CellY();
  auto grow = [&](const CRollingCell& c, bool first) {
    if (first) {
      l = r = c.x, t = b = c.y;
      return;
    }
    l = std::min<int32_t>(l, c.x), r = std::max<int32_t>(r, c.x);
    t = std::min<int32_t>(t, c.y), b = std::max<int32_t>(b, c.y);
  };
  for (int32_t i = 0; i < m_arrCells.GetSize(); ++i) {
    const CRollingCell& c = m_arrCells[i];
    // Old marks are cleared before new ones are set, or the object's own cells would look occupied
    // by someone else below.
    if (uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y)) *occ &= static_cast<uint8_t>(~1u);
    grow(c, i == 0);
  }
  int32_t ul = l, ut = t, ur = r, ub = b;
  m_arrCells.RemoveAll();
  // A fixed order matters because the cells are saved and hashed in the order they are stored.
  std::sort(next.begin(), next.end(), [](const CRollingCell& p, const CRollingCell& q) { return p.Key() < q.Key(); });
  for (const CRollingCell& c : next) {
    uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    // A cell marked by another object is skipped and not recorded, so a later clearing cannot
    // remove that object's mark.
    if (!occ || (*occ & 1)) continue;
    *occ |= 1;
    m_arrCells.Add(c);
  }
  if (m_arrCells.GetSize() == 0) {
    ul = std::min(ul, CellX()), ur = std::max(ur, CellX());
    ut = std::min(ut, CellY()), ub = std::max(ub, CellY());
  }
  // The rectangle covers old and new cells together, so routes are refreshed where marks went away
  // as well as where they appeared.
  for (const CRollingCell& c : m_arrCells) {
    ul = std::min<int32_t>(ul, c.x), ur = std::max<int32_t>(ur, c.x);
    ut = std::min<int32_t>(ut, c.y), ub = std::max<int32_t>(ub, c.y);
  }
  // Route data inside the band 16 cells in from the edges.
  const int32_t bl = std::max(ul, 16), bt = std::max(ut, 16);
  // On a map 64 cells wide, the columns refreshed lie between 16 and 47.
  const int32_t br = std::min(ur, w - 17), bb = std::min(ub, h - 17);
  for (int32_t y = bt; y <= bb; ++y)
    for (int32_t x = bl; x <= br; ++x) m_pWorld->RefreshRoutesAround(x, y);
}

int32_t CRollingPassive::Update() {
  if (!CPassive::Update()) return 0;
  if (m_bRolling) {
    // The steps below may lead to this object's removal, so a reference keeps it in memory until
    // its flags have been read.
    AddRef();
    MotionStep();
    if (m_nFlags & OBJ_LIVE) CollisionPass();
    // Read before the release, after which the object may no longer exist; when it is not live,
    // the method returns without touching a member.
    const bool live = (m_nFlags & OBJ_LIVE) && m_pWorld;
    if (live) UpdateCells(false);
    Release();
    if (!live) return 0;
  }
  return 1;
}

// --- saved form --------------------------------------------------------------------

void CRollingPassive::Save(CStream* stream) {
  CPassive::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_bRolling));
  // The order of these values is the stored format, and Load reads them back in the same order.
  for (double v : {m_fVelX, m_fVelY, m_fPosX, m_fPosY, m_fYaw, m_fRoll, m_fYawOffset}) rolling::WriteDouble(stream, v);
  stream->WriteU32(static_cast<uint32_t>(m_nRollSign));
  stream->WriteU32(static_cast<uint32_t>(m_nStill));
  m_arrCells.Save(stream);
  WriteObjectReference(stream, m_pRollEffect);
}

void CRollingPassive::Load(CStream* stream) {
  CPassive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_bRolling);
  double* fields[] = {&m_fVelX, &m_fVelY, &m_fPosX, &m_fPosY, &m_fYaw, &m_fRoll, &m_fYawOffset};
  for (double* f : fields) *f = rolling::ReadDouble(stream);
  stream->ReadI32(&m_nRollSign);
  stream->ReadI32(&m_nStill);
  m_arrCells.Load(stream);
  ReadObjectReference(stream, &m_pRollEffect);
  if (stream->m_State != STREAM_OK) return;
  // Positions outside the map's coordinates, a roll sign other than +-1, a
  // cell outside the 16-bit map or speeds no push can give are damaged.
  const auto inMap = [](double v) { return v >= 0 && v < 65536.0; };
  const auto speed = [](double v) { return std::fabs(v) < 1.0e6; };
  // Nine is the limit for cells because UpdateCells looks only at the 3 by 3 square around the
  // object's own cell.
  bool bad = (m_bRolling != 0 && m_bRolling != 1) || (m_nRollSign != 1 && m_nRollSign != -1) || m_nStill < 0 ||
             !inMap(m_fPosX) || !inMap(m_fPosY) || !speed(m_fVelX) || !speed(m_fVelY) || m_arrCells.GetSize() > 9;
  for (const CRollingCell& c : m_arrCells)
    if (c.x > 255 || c.y > 255 || c.zero != 0) bad = true;
  if (bad) stream->m_State = STREAM_ERROR;
}

void CRollingPassive::HashState(CStateHash& hash) const {
  CPassive::HashState(hash);
  // The effect enters the hash only as present or absent, since a pointer's value differs between
  // runs of the same game.
  const uint32_t head[] = {static_cast<uint32_t>(m_bRolling), static_cast<uint32_t>(m_nRollSign),
                           static_cast<uint32_t>(m_nStill), static_cast<uint32_t>(m_arrCells.GetSize()),
                           m_pRollEffect ? 1u : 0u};
  hash.AddBytes(head, sizeof(head));
  const double floats[] = {m_fVelX, m_fVelY, m_fPosX, m_fPosY, m_fYaw, m_fRoll, m_fYawOffset};
  // The doubles are hashed bit by bit, so the smallest difference in motion between two
  // simulations changes the hash.
  hash.AddBytes(floats, sizeof(floats));
  for (const CRollingCell& c : m_arrCells) {
    const uint32_t w = c.Key();
    hash.AddBytes(&w, sizeof(w));
  }
}
