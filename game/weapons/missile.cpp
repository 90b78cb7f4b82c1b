// The missile object: its pool, creation and initialisation, the per-tick
// dispatcher and the saved form.
#include "game/weapons/missile.h"

#include <algorithm>
#include <cstring>

#include "engine/Math/det_math.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/units/unit.h"
#include "game/weapons/weapon_links.h"
#include "game/world/world.h"

namespace missile {

// Creates missiles from the pool, turns a record into a ready shot, hands each tick to the routine
// of its flight kind, and saves, loads and hashes the state. AllocMissile applies the record
// through SetTemplate, Init then adds shooter, range and power, and SetTarget or SetTargetPoint
// comes last, because it prepares the flight from the position, direction and range set by then.
// Update chooses its routine by the same kind. Save and Load must keep one field order, and a
// field that steers the flight belongs in HashState as well.
CObjectFactoryRegistration<CMissile> g_MissileClass(CLASS_MISSILE);

// From this version on, headings are saved as 64-bit doubles and damages as integers; Load reads
// both as 32-bit floats from older saves.
const uint32_t kVersion23 = 0x03020000;
// From this version on, the save ends with the impact and reflection points.
const uint32_t kVersion24 = 0x04020000;
// Longest hit list Load accepts; a longer one marks the save as damaged.
constexpr int32_t kMaxHitList = 1024;
constexpr double kPi = 3.141592653589793;

using weapon_links::Hold;
using weapon_links::ReadPos;
using weapon_links::WritePos;

// Copies the raw bits, so a heading comes back from a save exactly and hashes the same; memcpy
// avoids the undefined behaviour of a pointer cast.
uint64_t DoubleBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

double BitsDouble(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

float BitsFloat(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// A damage value saved as a float before 2.3: truncated, plus one when the
// fraction exceeds one half (12.6 -> 13, 12.5 -> 12, -3.7 -> -3).
int32_t RoundSavedDamage(uint32_t bits) {
  const float f = BitsFloat(bits);
  // NaN fails f == f. The bounds are the largest floats inside the int32 range; converting
  // anything beyond them would be undefined, so such damage becomes 0.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;
  const int32_t whole = static_cast<int32_t>(f);
  return whole + ((f - static_cast<float>(whole)) > 0.5f ? 1 : 0);
}

// Packs x into the low half and y into the high half: x 0x1234 and y 0x0056 give 0x00561234. The
// height is left to the caller.
uint32_t PosWord(const CPosition& p) { return uint32_t(p.x) | uint32_t(p.y) << 16; }

}  // namespace missile

CObjectPool& CMissile::Pool() {
  // A local static is built on first use, so the pool exists even for a missile made during static
  // initialisation. Records have exactly the size of CMissile, so a larger derived class would not
  // fit.
  static CObjectPool pool(sizeof(CMissile), true);
  return pool;
}

void* CMissile::operator new(size_t) noexcept { return Pool().Alloc(); }
void CMissile::operator delete(void* record) noexcept { Pool().Free(record); }

// The other members take their defaults from the header; m_nMissileFlags starts as 0x0C, which is
// hit pending plus first tick.
CMissile::CMissile() { m_nFlags = 0; }

// Gives back the counted references still held. ReleaseLinks nulls what it drops, so a link
// released there is not released twice here.
CMissile::~CMissile() {
  CRefObject::Release(&m_pChainChild);
  m_HitList.RemoveAll();
  CRefObject::Release(&m_pReflector);
  CRefObject::Release(&m_pReflectEffect);
  CRefObject::Release(&m_pImpactEffect);
  CRefObject::Release(&m_pShooter);
  CRefObject::Release(&m_pTarget);
}

CMissile* AllocMissile(ParamID id) {
  // Tested before allocating, so a missing record costs no pool slot.
  if (!GetParamRecord(id)) return nullptr;
  CMissile* m = new CMissile();
  // operator new is noexcept, so a full pool yields null here, without an exception and without
  // the constructor having run.
  if (!m) return nullptr;
  m->SetTemplate(id);
  return m;
}

CMissileAlerts* GetMissileAlerts(CObjectWorld* world) {
  auto* w = dynamic_cast<CWorld*>(world);
  return w ? &w->m_MissileAlerts : nullptr;
}

int32_t RoundHundredth(int64_t x) {
  // Zero and negative values are only truncated towards zero: -199 gives -1. Above zero, 250 gives
  // 2 and 251 gives 3.
  if (x <= 0) return static_cast<int32_t>(x / 100);
  const int64_t q = x / 100, r = x % 100;
  return static_cast<int32_t>(q + (r > 50 ? 1 : 0));
}

// Pitches count 256 steps to a full turn. 20 becomes -20, 70 becomes 58 and -100 becomes 28, so
// the result lies between -63 and 63.
int8_t MirrorPitch(int8_t p) {
  int32_t r;
  if (p >= 64) r = 128 - p;
  else if (p > -64) r = -p;
  else r = p + 128;
  // Both 64 and -64 arrive here as 64, straight up, which has no horizontal part; 48 keeps some
  // forward motion.
  if (r == 64) r = 48;
  return static_cast<int8_t>(r);
}

// The base call comes first, since the lines after it read the record. The damages are copied into
// the missile so that Init can raise them for this shot alone; applying a record again discards
// those bonuses.
void CMissile::SetTemplate(ParamID id) {
  CStoreable::SetTemplate(id);
  SetFlightKind(RecordInt(RV_MISSILE_KIND));
  RaiseSoundEventNow(0x1);
  RaiseSoundEvent(0x100);
  for (int32_t i = 0; i < 6; ++i) m_Damage[i] = RecordInt(RV_MISSILE_DAMAGE0 + i);
}

void CMissile::SetFlightKind(int32_t kind) {
  // An unknown kind is ignored. A new missile then stays at -1, matches no case in Update and is
  // finished there.
  if (kind >= WEAPON_INSTANT && kind <= WEAPON_INTERCEPT) m_nFlightKind = kind;
}

int32_t CMissile::IsRepeatedBeamHit() {
  const int32_t k = m_nFlightKind;
  // A new missile starts with the pending flag set and SetTargetPoint sets it again, so a beam
  // reports a repeated hit only after that flag has been cleared.
  return (k == WEAPON_BEAM || k == WEAPON_BLAST || k == WEAPON_INTERCEPT) && !(m_nMissileFlags & MISSILE_HIT_PENDING) ? 1 : 0;
}

int32_t CMissile::GetMaxDamageRadius(const CParamRecord* record) {
  // Starting at 1 means a null record, or one with six zero ranges, still gives a radius of 1.
  int32_t r = 1;
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5 && record; ++i) r = std::max(r, record->GetInt(i));
  return r;
}

void CMissile::Init(int32_t range, CStoreable* shooter, int32_t power, int32_t targetFlags, int32_t applyExperience,
                    int32_t lowFlight) {
  // Qualified because the member function Hold() hides the helper of the same name inside the
  // class.
  missile::Hold(&m_pShooter, shooter);
  // Doubled in 64 bits and then clamped, so a range of 1500000000 ends at INT32_MAX instead of
  // wrapping negative.
  m_nRange = static_cast<int32_t>(std::clamp<int64_t>(int64_t(range) * 2, INT32_MIN, INT32_MAX));
  // Load rejects a power above 100, so the cap also keeps the missile loadable.
  m_nPower = std::min(power, 100);
  m_nTargetFlags = targetFlags;
  if (lowFlight) m_nMissileFlags |= MISSILE_LOW_FLIGHT;
  else m_nMissileFlags &= ~MISSILE_LOW_FLIGHT;
  // A soldier's level, or a vehicle's crew's, adds per cent to each kind.
  auto* unit = applyExperience ? dynamic_cast<CUnit*>(shooter) : nullptr;
  // Left unset on purpose: it is read only after GetShotDamageBonus has reported success.
  int32_t bonus[6];
  if (unit && unit->GetShotDamageBonus(bonus))
    for (int32_t i = 0; i < 6; ++i) {
      const int64_t v = m_Damage[i];
      // Damage 30 with a bonus of 15 gives 450, which rounds to 4 because a remainder of exactly
      // 50 is dropped, so the result is 34.
      m_Damage[i] = static_cast<int32_t>(std::clamp<int64_t>(v + RoundHundredth(v * bonus[i]), INT32_MIN, INT32_MAX));
    }
}

// The target is stored first because an instant shot may already run its hit inside
// SetTargetPoint. With a null object the earlier target point stays in use.
int32_t CMissile::SetTarget(CStoreable* object, int32_t status) {
  missile::Hold(&m_pTarget, object);
  CPosition point = m_TargetPoint;
  if (object) weapon_links::TopPosition(object, &point);
  return SetTargetPoint(point, status);
}

// Position, direction and range must be final before this call, as the preparations read them and
// some rescale the range. A nonzero status is returned unchanged and keeps an instant shot waiting
// for its next Update.
int32_t CMissile::SetTargetPoint(const CPosition& point, int32_t status) {
  m_nMissileFlags |= MISSILE_HIT_PENDING;
  m_LaunchPoint = m_Pos;
  m_TargetPoint = point;
  switch (m_nFlightKind) {
    // An instant shot needs this preparation only for its direction, which HitInstantly passes on.
    case WEAPON_INSTANT:
    case WEAPON_STRAIGHT: InitStraightFlight(); break;
    case WEAPON_ARC: InitArcFlight(); break;
    case WEAPON_GUIDED: InitGuidedFlight(); break;
    case WEAPON_BALLISTIC: InitBallisticFlight(); break;
    // For a falling bomb this counts ticks, and FallBomb multiplies it by the drop per tick;
    // starting at 1 makes the bomb move on its first tick.
    case WEAPON_FALLING: m_nTravelled = 1; break;
    case WEAPON_BEAM:
    case WEAPON_INTERCEPT: InitBeam(); break;
    case WEAPON_BLAST: InitBlast(); break;
    case WEAPON_DECOY: InitDecoyFlight(); break;
    default: break;
  }
  // Stamps the world with the current tick when a lurable or interceptable missile is aimed; a
  // world without alert ticks is skipped.
  if (CMissileAlerts* alerts = m_pWorld ? GetMissileAlerts(m_pWorld) : nullptr) {
    if (RecordInt(RV_MISSILE_FLAGS) & MREC_LURABLE) alerts->nDecoyTick = weapon_links::GameTick();
    if (RecordInt(RV_MISSILE_FLAGS) & MREC_INTERCEPTABLE) alerts->nBeamTick = weapon_links::GameTick();
  }
  if (status) return status;
  if (m_nFlightKind != WEAPON_INSTANT) return m_nFlightKind;
  // An instant shot flies and hits here, so it may already have left the world when this returns.
  return Update();
}

void CMissile::InitMissileFromExplosion() {
  CRefObject::Release(&m_pShooter);
  m_pShooter = nullptr;
  m_nMissileFlags &= ~MISSILE_LOW_FLIGHT;
  m_nRange = 512;
  m_nPower = 100;
  m_nTargetFlags = 3;
  // Status 1 stops an instant kind from exploding inside this call, before the flag below is set.
  SetTargetPoint(m_Pos, 1);
  m_nFlags |= MISSILE_EXPLODE_HERE;
  // While MISSILE_EXPLODE_HERE is set, Update uses this field to count the start delay. It is
  // cleared after SetTargetPoint because the flight preparations write a pitch or height into it.
  m_nPitchAngle = 0;
}

void CMissile::InitMissileFromBombUnit(CStoreable* bomb) {
  InitMissileFromExplosion();
  // Must follow the shared set-up, which drops the shooter.
  missile::Hold(&m_pShooter, bomb);
}

void CMissile::InitMissileFromMine(CStoreable* shooter, CStoreable* target) {
  InitMissileFromExplosion();
  missile::Hold(&m_pTarget, target);
  missile::Hold(&m_pShooter, shooter);
}

void CMissile::SetSeenMaskForShot(CObjectWorld* world, CStoreable* shooter, CStoreable* target,
                                  const CPosition& point) {
  if (!world || !shooter) return;
  (void)point;
  // The shot is seen by whoever sees the shooter or the target: masks 0x0003 and 0x0004 give
  // 0x0007. Without a world or shooter the old mask stays.
  uint16_t mask = shooter->GetSeenMask();
  if (target) mask = static_cast<uint16_t>(mask | target->GetSeenMask());
  SetSeenMask(mask);
}

void CMissile::LureTo(CStoreable* decoy) {
  if (m_nFlightKind != WEAPON_ARC && m_nFlightKind != WEAPON_GUIDED) return;
  // Update flies a lured arc missile with FlyGuided, which needs a turn rate and a turn total that
  // InitArcFlight never sets. A guided missile already has both and keeps them.
  if (m_nFlightKind == WEAPON_ARC) {
    m_nMissileFlags &= ~MISSILE_HOMING_OFF;
    const int32_t r = RecordInt(RV_MISSILE_TURN_RADIUS) ? RecordInt(RV_MISSILE_TURN_RADIUS) : 1;
    m_nTurnRate = std::max(1, static_cast<int32_t>(Speed() * 256.0 / (2 * missile::kPi) / r));
    m_nTurned = 0;
  }
  m_nMissileFlags |= MISSILE_LURED;
  missile::Hold(&m_pTarget, decoy);
}

// Update returns early while the flag is set, so the missile neither moves nor ages until
// LaunchVertically clears it.
void CMissile::Hold() {
  m_nFlags |= MISSILE_HELD;
  UpdateVisualTransform();
}

void CMissile::LaunchVertically() {
  m_nFlags = (m_nFlags & ~MISSILE_HELD) | MISSILE_CLIMBING;
  const int32_t s = Speed();
  const int32_t p = static_cast<int8_t>(m_Dir.pitch);
  const uint8_t d = m_Dir.heading;
  const int32_t h = static_cast<int32_t>(s * 256 * CosTable256(static_cast<uint8_t>(p)));
  m_Velocity[0] = static_cast<int32_t>(h * SinTable256(d));
  m_Velocity[1] = static_cast<int32_t>(h * CosTable256(d));
  m_Velocity[2] = static_cast<int32_t>(s * 256 * SinTable256(static_cast<uint8_t>(p)));
  // The pitch is kept in 16.16 form, so the upper half is the 256-step angle and slow turns can
  // build up in the lower half.
  m_nPitchAngle = p * 65536;
  if (p < 49) {
    m_nPitchRate = 0;
  } else {
    // Leans the missile towards pitch 32 over 512 units of travel. At pitch 64 and speed 16 the
    // rate is -65536, one step a tick, so 32 steps take 32 ticks. Launches below 49 keep their
    // pitch.
    const int64_t g = int64_t(p > 64 ? 32 : p - 32) * 65536 * s;
    m_nPitchRate = -static_cast<int32_t>(g / 512);
  }
  m_fHeadingX = SinTable256(d);
  m_fHeadingY = CosTable256(d);
}

// For a missile that lives on without its links: each pointer is nulled after its release, so
// neither a later tick nor the destructor meets a stale one.
void CMissile::ReleaseLinks() {
  CStoreable::ReleaseLinks();
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  CRefObject::Release(&m_pShooter);
  m_pShooter = nullptr;
  CRefObject::Release(&m_pImpactEffect);
  m_pImpactEffect = nullptr;
  CRefObject::Release(&m_pReflectEffect);
  m_pReflectEffect = nullptr;
  CRefObject::Release(&m_pReflector);
  m_pReflector = nullptr;
  m_HitList.RemoveAll();
  CRefObject::Release(&m_pChainChild);
  m_pChainChild = nullptr;
}

void CMissile::Finish() {
  // Whether the effect still plays is the view's own business (particle
  // state differs per machine): the missile leaves the simulation at once.
  Remove(1);
}

// Returns 1 while the missile stays in play and 0 once it is done. Fading, start delay and holding
// are settled in that order before any flight routine runs.
int32_t CMissile::Update() {
  CountdownDrawn();
  if (m_nFlags & MISSILE_FADING) {
    Remove(1);
    return 0;
  }
  // With a start delay of 3, three ticks only count up and the fourth reaches the flight routine.
  if ((m_nFlags & MISSILE_EXPLODE_HERE) && m_nPitchAngle < RecordInt(RV_MISSILE_START_DELAY)) {
    ++m_nPitchAngle;
    return 1;
  }
  if (m_nFlags & MISSILE_HELD) return 1;
  // The routine may remove the missile and drop its last outside reference; without this one it
  // would go on running on a freed record.
  AddRef();
  int32_t r = 0;
  switch (m_nFlightKind) {
    case WEAPON_INSTANT: r = HitInstantly(); break;
    case WEAPON_STRAIGHT: r = FlyStraight(); break;
    case WEAPON_ARC: r = (m_nMissileFlags & MISSILE_LURED) ? FlyGuided() : FlyArc(); break;
    case WEAPON_GUIDED: r = FlyGuided(); break;
    case WEAPON_BALLISTIC: r = FlyBallistic(); break;
    case WEAPON_FALLING: r = FallBomb(); break;
    case WEAPON_BEAM: r = UpdateBeam(); break;
    case WEAPON_BLAST: r = UpdateBlast(); break;
    case WEAPON_DECOY: r = FlyDecoy(); break;
    case WEAPON_INTERCEPT: r = UpdateInterceptBeam(); break;
    default: Finish(); break;
  }
  Release();
  return r;
}

// --- saved form ---------------------------------------------------------------

void CMissile::Save(CStream* stream) {
  CStoreable::Save(stream);
  WriteObjectReference(stream, m_pTarget);
  missile::WritePos(stream, m_TargetPoint);
  WriteObjectReference(stream, m_pShooter);
  for (int32_t v : {m_nRange, m_Velocity[0], m_Velocity[1], m_Velocity[2], m_nArcStep, m_Fixed[0], m_Fixed[1],
                    m_Fixed[2], m_nTravelled, m_nPitchAngle, m_nPitchRate})
    stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU64(missile::DoubleBits(m_fHeadingX));
  stream->WriteU64(missile::DoubleBits(m_fHeadingY));
  stream->WriteU32(static_cast<uint32_t>(m_nTurnRate));
  stream->WriteU32(static_cast<uint32_t>(m_nTurned));
  stream->WriteByte(m_nMissileFlags);
  stream->WriteU32(static_cast<uint32_t>(m_nPower));
  WriteObjectReference(stream, m_pImpactEffect);
  WriteObjectReference(stream, m_pReflectEffect);
  WriteObjectReference(stream, m_pReflector);
  missile::WritePos(stream, m_LaunchPoint);
  for (int32_t v : m_Damage) stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(static_cast<uint32_t>(m_nTargetFlags));
  stream->WriteU32(static_cast<uint32_t>(m_nChainCount));
  m_HitList.Save(stream);
  WriteObjectReference(stream, m_pChainChild);
  missile::WritePos(stream, m_ImpactPoint);
  missile::WritePos(stream, m_ReflectPoint);
}

void CMissile::Load(CStream* stream) {
  CStoreable::Load(stream);
  // After a failed base load nothing more is read, so the missile keeps its defaults.
  if (stream->m_State != STREAM_OK) return;
  ReadObjectReference(stream, &m_pTarget);
  missile::ReadPos(stream, &m_TargetPoint);
  ReadObjectReference(stream, &m_pShooter);
  for (int32_t* v : {&m_nRange, &m_Velocity[0], &m_Velocity[1], &m_Velocity[2], &m_nArcStep, &m_Fixed[0], &m_Fixed[1],
                     &m_Fixed[2], &m_nTravelled, &m_nPitchAngle, &m_nPitchRate})
    stream->ReadI32(v);
  // One test decides two formats, the headings here and the damages further down.
  const bool wide = stream->IsVersionAtLeast(missile::kVersion23);
  if (wide) {
    uint64_t a = 0, b = 0;
    stream->ReadU64(&a);
    stream->ReadU64(&b);
    m_fHeadingX = missile::BitsDouble(a);
    m_fHeadingY = missile::BitsDouble(b);
  } else {
    uint32_t a = 0, b = 0;
    stream->ReadU32(&a);
    stream->ReadU32(&b);
    m_fHeadingX = missile::BitsFloat(a);
    m_fHeadingY = missile::BitsFloat(b);
  }
  stream->ReadI32(&m_nTurnRate);
  stream->ReadI32(&m_nTurned);
  stream->ReadU8(&m_nMissileFlags);
  stream->ReadI32(&m_nPower);
  ReadObjectReference(stream, &m_pImpactEffect);
  ReadObjectReference(stream, &m_pReflectEffect);
  ReadObjectReference(stream, &m_pReflector);
  missile::ReadPos(stream, &m_LaunchPoint);
  for (int32_t& v : m_Damage) {
    if (wide) {
      stream->ReadI32(&v);
    } else {
      uint32_t bits = 0;
      stream->ReadU32(&bits);
      v = missile::RoundSavedDamage(bits);
    }
  }
  stream->ReadI32(&m_nTargetFlags);
  stream->ReadI32(&m_nChainCount);
  m_HitList.Load(stream);
  ReadObjectReference(stream, &m_pChainChild);
  if (stream->IsVersionAtLeast(missile::kVersion24)) {
    missile::ReadPos(stream, &m_ImpactPoint);
    missile::ReadPos(stream, &m_ReflectPoint);
  } else {
    // Older saves end before these two points.
    m_ImpactPoint = CPosition();
    m_ReflectPoint = CPosition();
  }
  if (stream->m_State != STREAM_OK) return;
  // A damaged save: floating values that are not numbers, counts and links
  // that cannot hold.
  const bool bad = !(m_fHeadingX == m_fHeadingX) || !(m_fHeadingY == m_fHeadingY) || m_nPower < 0 ||
                   m_nPower > 100 || m_nChainCount < 0 || m_HitList.GetSize() > missile::kMaxHitList ||
                   m_pChainChild == this || m_pTarget == this || m_pShooter == this;
  // NaN is unequal to itself, which is what the heading tests catch. A missile linked to itself
  // would hold its own reference count up and never be freed.
  if (bad) {
    stream->m_State = STREAM_ERROR;
    return;
  }
  // Only the kind is taken from the record. Calling SetTemplate instead would overwrite the loaded
  // damages, with their experience bonuses, by the plain record values.
  SetFlightKind(RecordInt(RV_MISSILE_KIND));
}

void CMissile::HashState(CStateHash& hash) const {
  CStoreable::HashState(hash);
  // Pointers enter the hash only as present or absent, since addresses differ between machines;
  // the headings enter bit for bit. Spare high bits carry those marks: flags 0x0C with an impact
  // effect give 0x10C.
  const uint64_t hx = missile::DoubleBits(m_fHeadingX), hy = missile::DoubleBits(m_fHeadingY);
  const uint32_t words[] = {
      m_pTarget ? 1u : 0u,
      missile::PosWord(m_TargetPoint),
      uint32_t(m_TargetPoint.z) | (m_pShooter ? 1u << 16 : 0u),
      uint32_t(m_nRange),
      uint32_t(m_Velocity[0]),
      uint32_t(m_Velocity[1]),
      uint32_t(m_Velocity[2]),
      uint32_t(m_nArcStep),
      uint32_t(m_Fixed[0]),
      uint32_t(m_Fixed[1]),
      uint32_t(m_Fixed[2]),
      uint32_t(m_nTravelled),
      uint32_t(m_nPitchAngle),
      uint32_t(m_nPitchRate),
      uint32_t(hx),
      uint32_t(hx >> 32),
      uint32_t(hy),
      uint32_t(hy >> 32),
      uint32_t(m_nTurnRate),
      uint32_t(m_nTurned),
      uint32_t(m_nMissileFlags) | (m_pImpactEffect ? 0x100u : 0u) | (m_pReflectEffect ? 0x200u : 0u) |
          (m_pReflector ? 0x400u : 0u) | (m_pChainChild ? 0x800u : 0u),
      uint32_t(m_nPower),
      missile::PosWord(m_LaunchPoint),
      uint32_t(m_LaunchPoint.z),
      uint32_t(m_Damage[0]),
      uint32_t(m_Damage[1]),
      uint32_t(m_Damage[2]),
      uint32_t(m_Damage[3]),
      uint32_t(m_Damage[4]),
      uint32_t(m_Damage[5]),
      uint32_t(m_nTargetFlags),
      uint32_t(m_nChainCount),
      uint32_t(m_HitList.GetSize()),
      missile::PosWord(m_ImpactPoint),
      uint32_t(m_ImpactPoint.z) | uint32_t(m_ReflectPoint.z) << 16,
      missile::PosWord(m_ReflectPoint),
  };
  // The array holds nothing but 32-bit words, so there are no padding bytes with random content to
  // upset the hash.
  hash.AddBytes(words, sizeof(words));
}
