/*
 * Flies hovering units and plane-like bodies as a state machine: landed, taking off, flying,
 * hovering, landing, and sliding or driving on the ground. Orders only set a target, a waypoint,
 * flags and a state; Update then turns the angles, moves the controller's own position and copies
 * the pose to the unit. Ground steps and Replan work the other way round, taking the unit's pose
 * into the controller. Setting a waypoint also switches the state to flying, so orders that need
 * another state set it afterwards. The installer at the end connects all this to the unit and ammo
 * carrier hooks.
 */
#include "game/movement/unit_air.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/movement/unit_land_path.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/units/ammo_carrier.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

// --- tables ------------------------------------------------------------------------

namespace air_tables {

namespace {
// A step table as (first index, value) pairs, each value holding up to the
// next pair's first index.
struct Step {
  int32_t from, value;
};
// The last pair whose first index is not above i wins, so pairs must stay in ascending order. In
// kYaw0 an index of 10 passes 0, 1, 3 and 7 and gives 3.
template <size_t N>
int32_t Lookup(const Step (&steps)[N], int32_t i) {
  int32_t v = 0;
  for (const Step& s : steps)
    if (i >= s.from) v = s.value;
  return v;
}
const Step kYaw0[] = {{0, 0}, {1, 1}, {3, 2}, {7, 3}, {12, 4}, {18, 5}, {25, 6}};
const Step kYaw1[] = {{0, 0}, {1, 1}, {3, 2}, {7, 3}};
const Step kRoll[] = {{0, 0}, {1, 1}, {4, 2}, {8, 3}, {12, 4}, {17, 5}, {24, 6}};
const Step kDive0[] = {{0, 0}, {6, 1}, {9, 2}, {13, 3}, {15, 4}, {17, 5}, {20, 6}, {22, 7}, {24, 8}, {40, 9}, {45, 10}};
const Step kDive1[] = {{0, 0}, {6, 1}, {9, 2}, {13, 3}, {15, 4}};
const uint8_t kBankTable[2][30] = {
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 38, 38, 38, 38, 38},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}};
const int8_t kScan[20] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 1};
}  // namespace

// Yaw change for one tick from the size of the heading error. An error of 30 turns by 6 in profile
// 0 but only by 3 in profile 1, so larger errors are worked off faster.
int32_t YawStep(int32_t profile, int32_t error) {
  return profile ? Lookup(kYaw1, std::clamp(error, 0, 128)) : Lookup(kYaw0, std::clamp(error, 0, 128));
}
int32_t RollStep(int32_t error) { return Lookup(kRoll, std::clamp(error, 0, 127)); }
// The error is capped at 29 because each row has 30 entries; any nonzero profile uses the second
// row.
int32_t Bank(int32_t profile, int32_t error) { return kBankTable[profile ? 1 : 0][std::clamp(error, 0, 29)]; }
int32_t DivePitch(int32_t profile, int32_t speed) {
  return profile ? Lookup(kDive1, std::clamp(speed, 0, 99)) : Lookup(kDive0, std::clamp(speed, 0, 99));
}

const int8_t kMaxBank[2] = {38, 10};
const int8_t kTakeOffPitch[2] = {-16, -6};
const uint8_t kStartRamp[30] = {5,  5,  5,  5,  5,  5,  5,  5,  10, 15, 20, 25,  30,  35,  40,
                                45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 100, 100, 100};
const uint8_t kBraking[20] = {16, 20, 24, 30, 36, 40, 44, 48, 52, 56, 60, 65, 70, 76, 80, 84, 88, 92, 96, 100};

// A negative count is treated as 0, and a count of 20 or more, past the end of the table, gives 0.
int32_t ScanInterval(int32_t neighbours) {
  if (neighbours < 0) neighbours = 0;
  return neighbours < 20 ? kScan[neighbours] : 0;
}

// Integer square root, so 100 gives 10. Zero and negative input return early, since the cast to
// unsigned would turn a negative number into a huge one.
int32_t TicksToArrival(int32_t q) { return q <= 0 ? 0 : static_cast<int32_t>(ISqrt(static_cast<uint32_t>(q))); }

}  // namespace air_tables

// --- helpers -----------------------------------------------------------------------

namespace unit_air {

const uint32_t kVersion23 = 0x03020000;

// Saturates instead of wrapping, so an oversized intermediate result keeps its sign.
int32_t ClampI32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t Len3(const CFlightPoint& p) { return Distance3D(p.x, p.y, p.z); }
// Scales a vector to length `to` from length `from` (from > 0).
void Scale(CFlightPoint* p, int64_t to, int64_t from) {
  // The 64-bit factor widens the product before the division, which drops fractions. Scaling (300,
  // 400, 0) from length 500 to 100 gives (60, 80, 0).
  p->x = ClampI32(p->x * to / from);
  p->y = ClampI32(p->y * to / from);
  p->z = ClampI32(p->z * to / from);
}
// Shorter vectors stay as they are; the test for a positive length keeps Scale from dividing by
// zero.
void CutTo(CFlightPoint* p, int32_t limit) {
  const int32_t l = Len3(*p);
  if (l > limit && l > 0) Scale(p, limit, l);
}
int32_t GameDist2(const CFlightPoint& a, const CFlightPoint& b) { return GameDistance(a.x - b.x, a.y - b.y); }

// The twelve words of CUnitAir in save order.
template <class Self>
auto Words(Self* m) {
  // Save, Load and HashState all walk this list, so its order is the stream format. Moving an
  // entry would also break Load, which picks out words 4 and 6 by index.
  return std::array<decltype(&m->m_nStartTicks), 12>{
      &m->m_nStartTicks, &m->m_bClimbOut, &m->m_nBrakeTicks,  &m->m_nBankSteps,   &m->m_nSpeedPercent,
      &m->m_nLastDistance, &m->m_nSpeed,  &m->m_nReserved2,   &m->m_nHoverTicks,  &m->m_nBankProfile,
      &m->m_nPitchProfile, &m->m_nTurnProfile};
}

CFlightStatistics g_Statistics;

}  // namespace unit_air

using air_tables::AbsErr;
using air_tables::Side;

CFlightStatistics& GetFlightStatistics() { return unit_air::g_Statistics; }

// --- construction and saved form -----------------------------------------------------

CUnitAir::CUnitAir() = default;

// A turn rate of 10 or less selects profile 1, whose yaw steps end at 3 a tick instead of 6.
CUnitAir::CUnitAir(int32_t radius, int32_t maxSpeed, int32_t turnRate) : CUnitFlyingMovement(radius) {
  m_nMaxSpeed = maxSpeed;
  m_nTurnProfile = turnRate <= 10 ? 1 : 0;
}

uint32_t CUnitAir::GetClassID() const { return CLASS_UNIT_AIR; }
uint32_t CUnitAirPlane::GetClassID() const { return CLASS_UNIT_AIR_PLANE; }

void CUnitAir::Save(CStream* stream) {
  CUnitFlyingMovement::Save(stream);
  stream->Write(&m_nLandingPitch, 1);
  for (int32_t* w : unit_air::Words(this)) stream->WriteU32(static_cast<uint32_t>(*w));
}

void CUnitAir::Load(CStream* stream) {
  CUnitFlyingMovement::Load(stream);
  stream->Read(&m_nLandingPitch, 1);
  // Streams below this version hold words 4 and 6 as float bits, which must be converted; the
  // other ten words are read as integers in either case.
  const bool floats = !stream->IsVersionAtLeast(unit_air::kVersion23);
  int i = 0;
  for (int32_t* w : unit_air::Words(this)) {
    uint32_t v = 0;
    stream->ReadU32(&v);
    // Words 4 and 6: the speed percentage and the speed.
    *w = floats && (i == 4 || i == 6) ? RoundSavedUnitFloat(v) : static_cast<int32_t>(v);
    ++i;
  }
  // Profiles index two-row tables.
  m_nBankProfile = m_nBankProfile ? 1 : 0;
  // Any nonzero value becomes 1, as with the bank profile, because it is used directly as an index
  // into kTakeOffPitch.
  m_nPitchProfile = m_nPitchProfile ? 1 : 0;
  m_nTurnProfile = m_nTurnProfile ? 1 : 0;
  // The ranges the tick keeps: the start counter -1..30, a percentage, a
  // speed within a map, counters below 2^30 (the last distance may be the
  // largest integer: none yet).
  m_nStartTicks = std::clamp(m_nStartTicks, -1, 30);
  m_nBrakeTicks = std::clamp(m_nBrakeTicks, -1, 1 << 16);
  m_nBankSteps = std::clamp(m_nBankSteps, 0, 15);
  m_nSpeedPercent = std::clamp(m_nSpeedPercent, 0, 100);
  m_nSpeed = std::clamp(m_nSpeed, 0, 1 << 16);
  m_nHoverTicks = std::clamp(m_nHoverTicks, 0, 1 << 30);
  m_nLastDistance = std::max(m_nLastDistance, 0);
}

void CUnitAir::HashState(CStateHash& hash) const {
  CUnitFlyingMovement::HashState(hash);
  hash.AddU32(m_nLandingPitch);
  for (int32_t* w : unit_air::Words(const_cast<CUnitAir*>(this))) hash.AddI32(*w);
}

// --- binding -----------------------------------------------------------------------

void CUnitAir::AttachToUnit(CActive* owner) {
  // The base class gets the owner first, even a null one; the rest needs an owner and is skipped
  // without it.
  CUnitMovement::AttachToUnit(owner);
  if (!owner) return;
  const uint32_t id = owner->GetClassID();
  const bool building = IsClassOf(id, CLASS_BUILDING);
  if (building) {
    m_nFlags |= AIR_BUILDING_OWNER;
    m_nBankProfile = m_nPitchProfile = m_nTurnProfile = 1;
  }
  // Ammo carriers take the quick profiles whatever turn rate the constructor was given.
  if (IsClassOf(id, CLASS_AMMO_CARRIER)) m_nBankProfile = m_nPitchProfile = m_nTurnProfile = 0;
  // The pose is taken over only from an owner that is on the grid of a world; otherwise the
  // controller keeps its own.
  if ((owner->m_nFlags & OBJ_ON_GRID) && owner->m_pWorld) SetPoseFromUnit(owner->m_Pos, owner->m_Dir);
  CUnit* unit = GetUnit();
  if (IsClassOf(id, CLASS_INFANTRY) || building || (unit && (unit->GetAbilityFlags() & 0x800)))
    m_nFlags |= AIR_NO_WOBBLE;
}

void CUnitAir::SetPoseFromUnit(const CPosition& pos, const CDirection& dir) {
  // Target, waypoint and predicted points all collapse onto the given position, and the target
  // angles onto the current ones, so no goal from an earlier place survives.
  m_ptPos = {pos.x, pos.y, pos.z};
  m_ptTarget = m_ptWaypoint = m_ptPredicted = m_ptPredictedWaypoint = m_ptPos;
  m_nYaw = m_nTargetYaw = dir.heading;
  m_nPitch = m_nTargetPitch = dir.pitch;
  m_nRoll = m_nTargetRoll = dir.roll;
  m_bHold = 1;
  int32_t ground = m_pUnit && m_pUnit->m_pWorld ? m_pUnit->m_pWorld->GetHeight(pos.x, pos.y) : 0;
  ground += GetLandingHeightOffset(m_pUnit);
  // Less than 64 above the ground, raised by the landing offset, counts as landed. With ground at
  // 500 and no offset, a height of 563 is landed and 564 is hovering.
  m_nState = pos.z < ground + 64 ? AIR_LANDED : AIR_HOVERING;
  EndMoveFlags();
}

void CUnitAir::SetSpeed(int32_t maxSpeed, int32_t turnRate) {
  m_nMaxSpeed = maxSpeed;
  m_nTurnProfile = turnRate <= 10 ? 1 : 0;
}

// --- heights -----------------------------------------------------------------------

int32_t CUnitAir::FlightBaseAt(int32_t cx, int32_t cy) const {
  CWorld* world = GetWorld();
  // Without a world the flight base falls back to 128.
  return world ? world->GetFlightBase(cx, cy) : 128;
}

int32_t CUnitAir::FlightHeight() const { return GetAirPlacementHeight(m_pUnit); }

int32_t CUnitAir::CellFloor(int32_t cx, int32_t cy) const {
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  if (!world) return 0;
  // The higher of water and terrain, so a flyer over a lake is measured from the water. Height
  // samples lie four to a cell, hence the factor 4.
  return std::max(world->GetCellWaterLevel(cx, cy), world->GetHeightSample(4 * cx, 4 * cy));
}

int32_t CUnitAir::GetLandingHeightOffset(CStoreable* object) {
  if (!object || !IsClassOf(object->GetClassID(), CLASS_UNIT)) return 0;
  const uint32_t f = static_cast<CUnit*>(object)->GetAbilityFlags();
  // Both abilities are required; a unit with only one of them gets no offset, as does any unit
  // when the model hook is not filled.
  if ((f & (ABILITY_HOVER | ABILITY_MAY_LAND)) != (ABILITY_HOVER | ABILITY_MAY_LAND)) return 0;
  const CUnitHooks& hooks = GetUnitHooks();
  return hooks.modelFlightHeight ? hooks.modelFlightHeight(object) : 0;
}

int32_t CUnitAir::VerticalSpeed(int32_t h) const {
  // Climb and sink speed grow linearly from a quarter of the maximum at height 0 to all of it at
  // r, which is larger for buildings. With maximum 40 and r 384, a height of 192 gives 60 / 4 + 10
  // = 25. The lower bound of 1 keeps a slow flyer moving.
  const int32_t s = m_nMaxSpeed, r = (m_nFlags & AIR_BUILDING_OWNER) ? 512 : 384;
  const int32_t v = h >= r ? s : static_cast<int32_t>((int64_t(3) * h * s / r) / 4 + s / 4);
  return std::max(v, 1);
}

// --- orders ------------------------------------------------------------------------

void CUnitAir::EndMoveFlags() {
  // Must come before the flags are cleared: only a move to a 3D point leaves the keep-height flag
  // behind.
  if (m_nFlags & AIR_TO_POINT_3D) m_nFlags |= AIR_KEEP_HEIGHT;
  m_nFlags &= ~(AIR_TO_POINT_2D | AIR_TO_POINT_3D | AIR_VERTICAL_ONLY | AIR_RESTING);
}

void CUnitAir::CancelLanding() {
  // A place of (-1, -1) means that no landing place is chosen; IsLandingSpotFree refuses it as off
  // the map.
  m_nLandX = m_nLandY = -1;
  m_nFlags &= ~(AIR_LANDING_REQUESTED | AIR_LANDING_APPROACH | AIR_KEEP_HEIGHT | AIR_RESTING);
}

// The hold mark is cleared last because SetWaypoint reads it to decide on banking. An x or y of 0
// changes the target only and leaves waypoint and state alone.
void CUnitAir::SetFlightTarget(int32_t x, int32_t y, int32_t z) {
  m_ptTarget = {x, y, z};
  if (x && y) SetWaypoint(x, y, z);
  m_bHold = 0;
}

void CUnitAir::SetWaypoint(int32_t x, int32_t y, int32_t z) {
  m_nBankSteps = 0;
  m_ptWaypoint = {x, y, z};
  // Leaving a hover starts the climb-out: the counter runs from 0 and AttitudeStep pitches for
  // take-off while it is at 14 or below.
  if (m_nState == AIR_HOVERING) {
    m_bClimbOut = 1;
    m_nStartTicks = 0;
  }
  if (m_nState == AIR_FLYING) {
    m_nBrakeTicks = -1;
    if (!m_bHold) {
      // A waypoint straight above or below has no direction, so heading 0 stands in for the angle.
      const int32_t h = (m_ptPos.x == x && m_ptPos.y == y) ? 0 : CalcAngle256(m_ptPos.x, m_ptPos.y, x, y);
      const int32_t e = m_nYaw - h;
      // Small corrections under 8 do not bank. Above that the roll is a third of the error,
      // against its side: an error of 60 asks for 20, which profile 1 cuts to 10.
      if (AbsErr(e) >= 8) {
        m_nBankSteps = 1;
        const int32_t limit = air_tables::kMaxBank[m_nBankProfile];
        m_nTargetRoll = static_cast<uint8_t>(std::clamp(-(AbsErr(e) / 3) * Side(e), -limit, limit));
      }
    }
  }
  // Set whatever the state was before, so callers that want to take off or hover assign their
  // state after this call.
  m_nState = AIR_FLYING;
}

void CUnitAir::FlyTo(int32_t x, int32_t y) {
  const int32_t z = FlightBaseAt(x >> 8, y >> 8) + FlightHeight();
  // From the ground the flyer first rises on the spot to 32 above the flight base. Waypoint and
  // state are written after SetFlightTarget, which would otherwise overwrite both; the real target
  // waits in m_ptTarget until the take-off ends.
  if (m_nState == AIR_LANDED) {
    SetFlightTarget(x, y, z);
    m_ptWaypoint = {m_ptPos.x, m_ptPos.y, FlightBaseAt(m_ptPos.x >> 8, m_ptPos.y >> 8) + 32};
    m_nState = AIR_TAKING_OFF;
  } else {
    CancelLanding();
    SetFlightTarget(x, y, z);
  }
  m_ptLegStart = m_ptPos;
  m_bSteering = 1;
  m_nFlags &= ~(AIR_TO_POINT_3D | AIR_KEEP_HEIGHT | AIR_VERTICAL_ONLY | AIR_RESTING);
  m_nFlags |= AIR_TO_POINT_2D;
  m_nStallTicks = 0;
  m_nLastDistance = INT32_MAX;
}

void CUnitAir::FlyTo3D(int32_t x, int32_t y, int32_t z) {
  // Read before the order changes state and flags, because the vertical-only test at the end asks
  // whether the flyer was idle beforehand.
  const bool wasBusy = IsBusy() != 0;
  const CPosition& o = GetUnitPosition();
  if (m_nState == AIR_LANDED) {
    SetFlightTarget(x, y, z);
    // A goal straight overhead is its own waypoint, so the rise ends at the ordered height rather
    // than at 32 above the flight base.
    if (x == m_ptPos.x && y == m_ptPos.y)
      m_ptWaypoint = {x, y, z};
    else
      m_ptWaypoint = {m_ptPos.x, m_ptPos.y, FlightBaseAt(m_ptPos.x >> 8, m_ptPos.y >> 8) + 32};
    m_nState = AIR_TAKING_OFF;
  } else {
    CancelLanding();
    SetFlightTarget(x, y, z);
  }
  m_ptLegStart = m_ptPos;
  m_bSteering = 1;
  m_nFlags &= ~(AIR_TO_POINT_2D | AIR_KEEP_HEIGHT | AIR_VERTICAL_ONLY | AIR_RESTING);
  m_nFlags |= AIR_TO_POINT_3D;
  // Only an idle flyer sent to another height over its own position is limited to vertical
  // movement; a busy one may still have sideways speed.
  if (x == o.x && y == o.y && !wasBusy) m_nFlags |= AIR_VERTICAL_ONLY;
  m_nStallTicks = 0;
  m_nLastDistance = INT32_MAX;
}

void CUnitAir::MoveTo(int32_t x, int32_t y, int32_t dir, int32_t, int32_t) {
  // Repeating the current order does nothing, so an order given every tick does not restart the
  // leg. The final direction is part of the comparison.
  if (IsBusy() && m_ptTarget.x == x && m_ptTarget.y == y && m_nFinalDir == dir) return;
  FlyTo(x, y);
  m_nFinalDir = dir;
}

void CUnitAir::SetTarget(int32_t x, int32_t y, int32_t z, int32_t dir) {
  if (IsBusy() && m_ptTarget.x == x && m_ptTarget.y == y && m_ptTarget.z == z && m_nFinalDir == dir) return;
  FlyTo3D(x, y, z);
  m_nFinalDir = dir;
}

void CUnitAir::TakeOffHere(int32_t dir) {
  const CPosition& o = GetUnitPosition();
  const int32_t z = FlightBaseAt(o.x >> 8, o.y >> 8) + FlightHeight();
  // The same order is recognised with up to 16 units of sideways drift between target and unit;
  // height and final direction must match exactly.
  if (IsBusy() && GameDistance(m_ptTarget.x - o.x, m_ptTarget.y - o.y) <= 16 && m_ptTarget.z == z && m_nFinalDir == dir)
    return;
  FlyTo3D(o.x, o.y, z);
  m_nFinalDir = dir;
}

void CUnitAir::SetFlightHeight(int32_t z, int32_t dir) {
  const CPosition& o = GetUnitPosition();
  // Unlike TakeOffHere, the height comes from the caller and is used as given, without the flight
  // base being added.
  if (IsBusy() && GameDistance(m_ptTarget.x - o.x, m_ptTarget.y - o.y) <= 16 && m_ptTarget.z == z && m_nFinalDir == dir)
    return;
  FlyTo3D(o.x, o.y, z);
  m_nFinalDir = dir;
}

// Turning has no state of its own: it is a flight to the present position with a final direction,
// which IsTurning recognises by the short remaining distance.
void CUnitAir::TurnTo(int32_t dir) {
  if (IsTurning() && m_nFinalDir == dir) return;
  const CPosition& o = GetUnitPosition();
  FlyTo3D(o.x, o.y, o.z);
  m_nFinalDir = dir;
}

void CUnitAir::DriveStraightTo(int32_t x, int32_t y) {
  m_ptTarget = {x, y, GetUnitPosition().z};
  if (x && y) m_ptWaypoint = m_ptTarget;
  // In this state GroundStep first turns the unit towards the target and moves only once it faces
  // it.
  m_nState = AIR_DRIVING;
}

void CUnitAir::SlideTo(int32_t x, int32_t y) {
  m_ptTarget = {x, y, GetUnitPosition().z};
  if (x && y) m_ptWaypoint = m_ptTarget;
  // In this state GroundStep moves the unit without changing its heading.
  m_nState = AIR_SLIDING;
}

void CUnitAir::Stop() {
  if (m_nState == AIR_LANDED) return;
  CancelLanding();
  m_nTargetYaw = m_nYaw;
  // The present position becomes the target. This call clears the hold mark and sets the flying
  // state, so hold and hovering have to be restored below it.
  SetFlightTarget(m_ptPos.x, m_ptPos.y, m_ptPos.z);
  m_bHold = 1;
  EndMoveFlags();
  m_nState = AIR_HOVERING;
  m_nHoverTicks = 0;
}

void CUnitAir::LandAt(int32_t x, int32_t y) {
  if (m_nState == AIR_LANDED) return;
  // Any earlier landing is dropped before the search, so when there is no world or no free place
  // the flyer carries on without a landing request.
  CancelLanding();
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  if (!world) return;
  CUnit* unit = GetUnit();
  const uint32_t f = unit ? unit->GetAbilityFlags() : 0;
  const int32_t climbing = (f & (ABILITY_GROUND | ABILITY_CLIMB)) == (ABILITY_GROUND | ABILITY_CLIMB);
  int32_t ox = 0, oy = 0;
  if (!FindFreePlaceNear(world, 8, x, y, GetVisualExtent(m_pUnit->m_Visual.pModel), m_pUnit, 1, climbing, &ox, &oy, 0,
                         0))
    return;
  m_nLandX = ox;
  m_nLandY = oy;
  m_ptLegStart = m_ptPos;
  m_bSteering = 1;
  m_nFlags &= ~(AIR_KEEP_HEIGHT | AIR_RESTING);
  m_nFlags |= AIR_LANDING_REQUESTED;
  // Restarting the counter delays the approach, since Update makes no flight step while it is
  // between 0 and 4.
  m_nStartTicks = 0;
  m_nState = AIR_FLYING;
  m_nLastDistance = INT32_MAX;
}

void CUnitAir::Land() {
  // Stopping first ends the current leg, so the search for a place starts from where the flyer is
  // now. Both calls do nothing on a landed flyer.
  Stop();
  LandAt(m_ptPos.x, m_ptPos.y);
}

void CUnitAir::LandFacing(int32_t dir) {
  // A landing already under way with the same direction goes on; another direction stops the flyer
  // and searches for a place again.
  if (!(IsBusy() && (m_nFlags & AIR_LANDING_REQUESTED) && m_nFinalDir == dir)) Land();
  m_nFinalDir = dir;
}

void CUnitAir::KickDown() {
  // The steering vector gets the same push as the velocity, so the two stay in step when FallStep
  // continues from them.
  m_vVelocity.z -= 16;
  m_vSteer.z -= 16;
}

// --- questions ---------------------------------------------------------------------

int32_t CUnitAir::IsTurning() {
  // Counts as turning only with a final direction and at most 16 units of distance left; a
  // negative direction means that none was asked for.
  if (!IsBusy() || m_nFinalDir < 0) return 0;
  const CPosition& o = GetUnitPosition();
  return ApproxDistance3(std::abs(m_ptTarget.x - o.x), std::abs(m_ptTarget.y - o.y), std::abs(m_ptTarget.z - o.z)) <= 16;
}

void CUnitAir::GetPosition(int32_t* x, int32_t* y, int32_t* dir) {
  const CPosition& o = GetUnitPosition();
  *x = o.x, *y = o.y, *dir = GetUnitDirection().heading;
}

void CUnitAir::GetDestination(int32_t* x, int32_t* y, int32_t* dir) {
  // An idle flyer reports its own pose as the destination. The mask returns a direction in 0..255,
  // so -1 comes back as 255.
  if (!IsBusy()) return GetPosition(x, y, dir);
  *x = m_ptTarget.x, *y = m_ptTarget.y, *dir = m_nFinalDir & 0xFF;
}

int32_t CUnitAir::GetTurnSide() {
  const int32_t yaw = GetUnitDirection().heading;
  // The byte difference picks the shorter way. From yaw 250 to 10 it is 16, giving 1; from 10 to
  // 250 it is 240, giving -1. An exact half turn of 128 gives 1.
  if (m_nFinalDir < 0 || (m_nFinalDir & 255) == yaw || ((m_nFinalDir - yaw) & 255) <= 128) return 1;
  return -1;
}

int32_t CUnitAir::IsLandingSpotFree(int32_t x, int32_t y) {
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  // Negative coordinates are refused before the shifts, which also covers a landing place that was
  // cancelled.
  if (!world || x < 0 || y < 0 || (x >> 8) >= world->GetWidthInCells() || (y >> 8) >= world->GetHeightInCells())
    return 0;
  // Units apply their own placement test; other owners are tested by the extent of their model.
  if (CUnit* unit = GetUnit()) return unit->IsPlaceFree(world, x, y, nullptr, 0);
  return IsPlaceFreeForObject(world, x, y, GetVisualExtent(m_pUnit->m_Visual.pModel), m_pUnit, 0, 0, 0, nullptr, 0);
}

void CUnitAir::Replan() {
  const CPosition& o = GetUnitPosition();
  // Kept for the comparison below, because the next line overwrites the controller's position with
  // the unit's.
  const CFlightPoint old = m_ptPos;
  m_ptPos = m_ptPredicted = {o.x, o.y, o.z};
  // A flyer whose target was its own place takes the new place as target, or it would fly back
  // after being moved. A real destination is kept.
  if (m_ptTarget.x == old.x && m_ptTarget.y == old.y && m_ptTarget.z == old.z)
    m_ptTarget = m_ptPredictedWaypoint = m_ptPos;
  const CDirection& d = GetUnitDirection();
  m_nYaw = m_nTargetYaw = d.heading;
  m_nPitch = d.pitch;
  m_nRoll = d.roll;
}

int32_t CUnitAir::ClassRank(CStoreable* object) {
  const uint32_t id = object ? object->GetClassID() : 0;
  // The order of tests matters: an id that passes both a special class and the general unit class
  // must get the special rank. WakeNeighbours lets an object disturb only those of equal or lower
  // rank.
  if (IsClassOf(id, CLASS_AMMO_CARRIER)) return 0;
  if (IsClassOf(id, CLASS_INFANTRY)) return 1;
  if (IsClassOf(id, CLASS_LASER_UNIT)) return 3;
  if (IsClassOf(id, CLASS_UNIT)) return 2;
  if (IsClassOf(id, CLASS_BUILDING)) return 4;
  return 5;
}

CUnitAir* CUnitAir::Of(CStoreable* object) {
  if (!object) return nullptr;
  const uint32_t id = object->GetClassID();
  // The cast yields null for a unit whose controller is not a flying one of this class, or that
  // has none, so land units drop out here.
  if (IsClassOf(id, CLASS_UNIT)) return dynamic_cast<CUnitAir*>(static_cast<CUnit*>(object)->GetMovement());
  if (IsClassOf(id, CLASS_AMMO_CARRIER)) return dynamic_cast<CUnitAir*>(static_cast<CAmmoCarrier*>(object)->GetMovement());
  return nullptr;
}

// --- the tick ----------------------------------------------------------------------

void CUnitAir::ApplyPoseToUnit() {
  if (!m_pUnit) return;
  CPosition p;
  // The controller works in 32 bits and may run past the map edge or below zero; the unit's
  // position has 16 bits, so values are clamped rather than wrapped.
  p.x = static_cast<uint16_t>(std::clamp(m_ptPos.x, 0, 0xFFFF));
  p.y = static_cast<uint16_t>(std::clamp(m_ptPos.y, 0, 0xFFFF));
  p.z = static_cast<uint16_t>(std::clamp(m_ptPos.z, 0, 0xFFFF));
  CDirection d{m_nYaw, m_nPitch, m_nRoll};
  // Buildings are shown tilted by at most 8 either way. Only the unit's copy is limited; the
  // controller keeps its full angles.
  if (m_nFlags & AIR_BUILDING_OWNER) {
    d.pitch = static_cast<uint8_t>(std::clamp<int32_t>(static_cast<int8_t>(d.pitch), -8, 8));
    d.roll = static_cast<uint8_t>(std::clamp<int32_t>(static_cast<int8_t>(d.roll), -8, 8));
  }
  // An unchanged pose causes no call, and a pure turn changes only the direction.
  if (!(p == m_pUnit->m_Pos))
    SetUnitPose(p, d);
  else if (!(d == m_pUnit->m_Dir))
    SetUnitDirection(d.heading, d.pitch, d.roll);
}

void CUnitAir::AttitudeStep() {
  // Heading is frozen during the vertical phases by making the target follow the current yaw.
  if (m_nState == AIR_TAKING_OFF || m_nState == AIR_LANDING) {
    m_nTargetYaw = m_nYaw;
  } else {
    const int32_t e = m_nTargetYaw - m_nYaw;
    // Only the low byte of the difference counts, so the turn crosses 0 correctly: from 250 to 10
    // the error is 16, which moves the yaw by 4 in profile 0 and by 3 in profile 1.
    if (e & 255) m_nYaw = static_cast<uint8_t>(m_nYaw + Side(e) * air_tables::YawStep(m_nTurnProfile, AbsErr(e)));
  }
  auto advanceStart = [this] {
    // The counter runs up to 30 and then rests at -1, which means that no start is under way.
    if (++m_nStartTicks > 30) m_nStartTicks = -1;
  };
  if (m_bClimbOut && m_nStartTicks >= 0 && m_nStartTicks <= 14) {
    if (m_nState != AIR_LANDING) m_nTargetPitch = static_cast<uint8_t>(air_tables::kTakeOffPitch[m_nPitchProfile]);
    const int32_t e = static_cast<int8_t>(m_nTargetPitch - m_nPitch);
    // During the climb-out the pitch moves by 2 a tick while the error is above 2 and by 1 after
    // that, where the ordinary case below always moves by 1.
    if (e) m_nPitch = static_cast<uint8_t>(m_nPitch + (e > 0 ? 1 : -1) * (std::abs(e) > 2 ? 2 : 1));
    advanceStart();
  } else {
    // Ends the climb-out once the counter has reached 15, or when it was never running.
    m_bClimbOut = 0;
    if (m_nStartTicks >= 0) advanceStart();
    if (m_nState != AIR_TAKING_OFF && m_nState != AIR_LANDING && m_nState != AIR_HOVERING) {
      const int32_t speed = std::abs(m_vSteer.x) + std::abs(m_vSteer.y) + std::abs(m_vSteer.z);
      // Forward speed sets the pitch: a steering sum of 30 gives a target of -8 in profile 0 and
      // -4 in profile 1. Hover, take-off and landing are left out because they choose their own
      // target.
      m_nTargetPitch = static_cast<uint8_t>(-air_tables::DivePitch(m_nPitchProfile, std::clamp(speed, 0, 99)));
    }
    const int32_t e = static_cast<int8_t>(m_nTargetPitch - m_nPitch);
    if (e) m_nPitch = static_cast<uint8_t>(m_nPitch + (e > 0 ? 1 : -1));
  }
  const int32_t e = m_nTargetRoll - m_nRoll;
  // A bank begun for a turn rolls by the table, faster for large errors; otherwise the roll moves
  // by 1 a tick.
  if (e & 255) m_nRoll = static_cast<uint8_t>(m_nRoll + Side(e) * (m_nBankSteps ? air_tables::RollStep(AbsErr(e)) : 1));
}

void CUnitAir::WakeNeighbours() {
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  if (!world) return;
  const int32_t r = m_nRadius + 128, rank = ClassRank(m_pUnit);
  // Blocks are 1024 units wide, and the range is cut to the map so that a flyer near the edge
  // reads no block outside it.
  const int32_t bx0 = std::max(0, (m_ptPos.x - r) >> 10), bx1 = std::min(world->GetBlocksX() - 1, (m_ptPos.x + r) >> 10);
  const int32_t by0 = std::max(0, (m_ptPos.y - r) >> 10), by1 = std::min(world->GetBlocksY() - 1, (m_ptPos.y + r) >> 10);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        if (o->IsCellPart()) continue;  // multi-cell objects are met through their owner entry
        CUnitAir* n = Of(o);
        // Skips objects without a flying controller, higher ranks, and flyers under outside
        // control.
        if (!n || n == this || ClassRank(o) > rank || (n->m_nFlags & AIR_OUTSIDE_CONTROL)) continue;
        // Only flyers at the same height or lower are woken; one above the predicted position is
        // left alone.
        if (m_ptPredicted.z < n->m_ptPos.z) continue;
        const int32_t d = Distance3D(m_ptPredicted.x - n->m_ptPos.x, m_ptPredicted.y - n->m_ptPos.y,
                                     m_ptPredicted.z - n->m_ptPos.z);
        if (d < m_nRadius + n->m_nRadius + 128) {
          // A hovering neighbour with this mark set takes a flight step in its next Update instead
          // of merely checking its height.
          n->m_bSteering = 1;
          n->m_nFlags &= ~AIR_RESTING;
        }
      }
}

// Sets the velocity for a straight rise or descent; the caller adds it to the position. Take-off
// speed depends on the height already gained, landing speed on the distance still to go, so both
// are slow near the ground.
void CUnitAir::VerticalStep(bool takingOff) {
  WakeNeighbours();
  m_nTargetRoll = 0;
  m_ptPredicted = m_ptPos;
  m_ptPredictedWaypoint = m_ptWaypoint;
  CFlightPoint d{m_ptPredictedWaypoint.x - m_ptPredicted.x, m_ptPredictedWaypoint.y - m_ptPredicted.y,
                 m_ptPredictedWaypoint.z - m_ptPredicted.z};
  const int32_t l = unit_air::Len3(d);
  if (takingOff) {
    CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
    const int32_t h = m_ptPos.z - (world ? world->GetSurfaceHeight(m_ptPos.x, m_ptPos.y) : 0);
    // The flyer levels out over the last 200 units of the rise, pitches up once more than 200
    // above the surface, and in between keeps the target it had.
    if (std::abs(d.z) < 200)
      m_nTargetPitch = 0;
    else if (h > 200)
      m_nTargetPitch = static_cast<uint8_t>(air_tables::kTakeOffPitch[m_nPitchProfile]);
    const int32_t v = VerticalSpeed(h);
    // The whole vector is shortened when its vertical part is too fast: 100 left at a speed of 25
    // gives a step of 25. A smaller remainder is taken whole, which reaches the waypoint exactly.
    if (std::abs(d.z) > v && l > 0) unit_air::Scale(&d, v, l);
  } else {
    // Far above the ground the take-off pitch is used; for the last 200 units the pitch saved for
    // landing takes over.
    m_nTargetPitch = d.z < -200 ? static_cast<uint8_t>(air_tables::kTakeOffPitch[m_nPitchProfile]) : m_nLandingPitch;
    const int32_t v = VerticalSpeed(std::abs(d.z));
    if (std::abs(d.z) > v && l > 0) unit_air::Scale(&d, v, l);
  }
  m_vVelocity = m_vSteer = d;
  m_nAgility = 128;
}

bool CUnitAir::CanWobble() {
  if (m_nFlags & AIR_NO_WOBBLE2) return false;
  CActive* owner = m_pUnit;
  const CUnitHooks& hooks = GetUnitHooks();
  // A weapon aiming or firing holds the flyer level.
  if (owner && owner->GetFirstCannon() && hooks.isFirstWeaponReady && !hooks.isFirstWeaponReady(owner)) return false;
  return true;
}

void CUnitAir::HoverWobble() {
  // A flyer that must hold steady is brought back to level, not left at the tilt it had reached.
  if (!CanWobble()) {
    m_nTargetPitch = m_nTargetRoll = 0;
    return;
  }
  // The target flips once it is reached, so the pitch swings between -2 and 2 and, on the next
  // line, the roll between -7 and 7.
  if (m_nTargetPitch == m_nPitch) m_nTargetPitch = static_cast<uint8_t>(static_cast<int8_t>(m_nTargetPitch) >= 0 ? -2 : 2);
  if (m_nTargetRoll == m_nRoll) m_nTargetRoll = static_cast<uint8_t>(static_cast<int8_t>(m_nTargetRoll) >= 0 ? -7 : 7);
}

void CUnitAir::HeightCheck() {
  const int32_t base = FlightBaseAt(m_ptPos.x >> 8, m_ptPos.y >> 8);
  bool steer;
  // A low height that was explicitly ordered is left alone near its target unless the flyer sinks
  // more than 16 below the cell floor. Under the ordinary rule it would be corrected again and
  // again.
  if ((m_nFlags & AIR_EXPLICIT_HEIGHT) && unit_air::GameDist2(m_ptPos, m_ptTarget) <= 128 && m_ptTarget.z <= base + 192)
    steer = m_ptPos.z < CellFloor(m_ptPos.x >> 8, m_ptPos.y >> 8) - 16;
  else
    steer = m_ptPos.z < base + 192 || m_ptPos.z > base + ((m_nFlags & AIR_HIGH_FLIGHT) ? 8192 : 2048);
  if (steer) {
    m_bSteering = 1;
    m_nFlags &= ~AIR_RESTING;
  }
}

int32_t CUnitAir::Update() {
  ++m_nScanAge;
  // The pose is written before the step as well as after it, so a landed flyer, which returns at
  // once, still matches its controller.
  ApplyPoseToUnit();
  switch (m_nState) {
    case AIR_LANDED:
      m_nSpeed = 0;
      return 0;
    case AIR_TAKING_OFF:
      m_nSpeed = 0;
      AttitudeStep();
      VerticalStep(true);
      m_ptPos.x += m_vVelocity.x, m_ptPos.y += m_vVelocity.y, m_ptPos.z += m_vVelocity.z;
      if (std::abs(m_ptWaypoint.z - m_ptPos.z) < 3) {
        EndMoveFlags();
        // Hovering comes first so that FlyTo takes its in-air branch and SetWaypoint begins a
        // climb-out. The counter is then moved from 0 to 8, past the range in which Update holds
        // back flight steps.
        m_nState = AIR_HOVERING;
        FlyTo(m_ptTarget.x, m_ptTarget.y);
        m_nStartTicks = 8;
        ++unit_air::g_Statistics.nTakeOffs;
        m_nLandX = m_nLandY = -1;
      }
      break;
    case AIR_LANDING:
      m_nSpeed = 0;
      AttitudeStep();
      // Tested every tick, because something may move onto the place during the descent. Land then
      // stops the flyer and looks for another place near its present position.
      if (!IsLandingSpotFree(m_nLandX, m_nLandY)) {
        Land();
        break;
      }
      VerticalStep(false);
      m_ptPos.x += m_vVelocity.x, m_ptPos.y += m_vVelocity.y, m_ptPos.z += m_vVelocity.z;
      if (std::abs(m_ptTarget.z - m_ptPos.z) < 6) {
        m_bHold = 1;
        m_nFlags &= ~(AIR_LANDING_REQUESTED | AIR_LANDING_APPROACH | AIR_TO_POINT_2D | AIR_TO_POINT_3D |
                      AIR_KEEP_HEIGHT | AIR_VERTICAL_ONLY | AIR_RESTING);
        m_nState = AIR_LANDED;
        ++unit_air::g_Statistics.nLandings;
      }
      break;
    case AIR_HOVERING:
      m_nSpeed = 0;
      ++m_nHoverTicks;
      // An idle hover turns its angles only every other tick, which halves the speed of the
      // wobble.
      if (m_bSteering || (m_nHoverTicks & 1)) AttitudeStep();
      if (!(m_nFlags & AIR_NO_WOBBLE) && m_nHoverTicks % 5 == 0) HoverWobble();
      // A steering hover flies; an idle one only checks its height, which may switch steering on
      // for the next tick.
      if (m_bSteering)
        FlightStep();
      else if (!(m_nFlags & AIR_OUTSIDE_CONTROL))
        HeightCheck();
      break;
    case AIR_FLYING:
      AttitudeStep();
      // After a start from 0 the angles move alone for four ticks: AttitudeStep raises the counter
      // to 1, 2, 3 and 4, and the first flight step comes at 5.
      if (!(m_nStartTicks >= 0 && m_nStartTicks <= 4)) FlightStep();
      break;
    case AIR_SLIDING:
    case AIR_DRIVING:
      // Returns directly because GroundStep sets the unit's pose itself and copies it back through
      // Replan.
      return GroundStep();
    default:
      break;
  }
  ApplyPoseToUnit();
  return IsBusy();
}

int32_t CUnitAir::GroundStep() {
  if (!m_pUnit) return 0;
  if (m_nState == AIR_DRIVING) {
    const CPosition& o = GetUnitPosition();
    const int32_t h = CalcAngle256(o.x, o.y, m_ptTarget.x, m_ptTarget.y);
    const int32_t e = static_cast<int8_t>(h - GetUnitDirection().heading);
    // The unit turns on the spot by 3 a tick: an error of 20 takes six ticks to fall to 2, and the
    // next tick sets the exact heading and starts moving.
    if (std::abs(e) > 3) {
      SetUnitYaw(static_cast<uint8_t>(GetUnitDirection().heading + (e > 0 ? 3 : -3)));
      Replan();
      return 1;
    }
    SetUnitYaw(static_cast<uint8_t>(h));
    Replan();
  }
  // With the way blocked the step ends but still reports busy, so it is tried again on the next
  // tick.
  if (!PushUnitsAhead(128)) return 1;
  const CPosition o = GetUnitPosition();
  const int32_t d = GameDistance(m_ptTarget.x - o.x, m_ptTarget.y - o.y);
  if (d < m_nMaxSpeed) {
    CPosition p = o;
    p.x = static_cast<uint16_t>(std::clamp(m_ptTarget.x, 0, 0xFFFF));
    p.y = static_cast<uint16_t>(std::clamp(m_ptTarget.y, 0, 0xFFFF));
    SetUnitPose(p, GetUnitDirection());
    Replan();
    // The landed state must be set before the call below, so that FlyTo3D begins a proper take-off
    // from the point just reached.
    m_nState = AIR_LANDED;
    TakeOffHere(GetUnitDirection().heading);
    return 0;
  }
  CPosition p = o;
  // Covers the share speed / distance of the remaining way, computed in 64 bits and clamped to the
  // 16-bit range of a position.
  p.x = static_cast<uint16_t>(std::clamp<int64_t>(o.x + int64_t(m_ptTarget.x - o.x) * m_nMaxSpeed / d, 0, 0xFFFF));
  p.y = static_cast<uint16_t>(std::clamp<int64_t>(o.y + int64_t(m_ptTarget.y - o.y) * m_nMaxSpeed / d, 0, 0xFFFF));
  SetUnitPose(p, GetUnitDirection());
  Replan();
  return 1;
}

int32_t CUnitAir::FallStep(int32_t* hitObject) {
  if (hitObject) *hitObject = 0;
  // Each tick adds 2 to the downward speed: from rest the first ten ticks fall 2 + 4 + ... + 20 =
  // 110 units. The result is 1 while falling, and 0 on impact or without a world.
  m_vVelocity.z -= 2;
  m_vSteer.z -= 2;
  m_ptPos.x += m_vVelocity.x, m_ptPos.y += m_vVelocity.y, m_ptPos.z += m_vVelocity.z;
  m_ptPredicted.x += m_vSteer.x, m_ptPredicted.y += m_vSteer.y, m_ptPredicted.z += m_vSteer.z;
  ApplyPoseToUnit();
  CObjectWorld* world = m_pUnit ? m_pUnit->m_pWorld : nullptr;
  if (!world) return 0;
  const int32_t cx = m_ptPos.x >> 8, cy = m_ptPos.y >> 8;
  int32_t ground = CellFloor(cx, cy);
  bool object = false;
  // Cells outside the map have no block to search, so there only CellFloor decides.
  if (cx >= 0 && cy >= 0 && cx < world->GetWidthInCells() && cy < world->GetHeightInCells()) {
    for (CStoreable* o = world->GetBlockHead(cx >> 2, cy >> 2); o; o = o->m_pNext) {
      // A cell part stands for its owner. The falling unit itself, point objects and objects that
      // do not occupy this cell are passed over, and the first one left supplies its top as the
      // ground.
      CStoreable* owner = o->IsCellPart() ? o->m_pOwner : o;
      if (!owner || owner == m_pUnit || owner->IsPointObject() || !owner->OccupiesCell(cx, cy)) continue;
      ground = owner->GetTopHeight();
      object = true;
      break;
    }
  }
  if (m_ptPos.z < ground + 8) {
    if (hitObject) *hitObject = object ? 1 : 0;
    return 0;
  }
  return 1;
}

// --- installation ------------------------------------------------------------------

namespace unit_air {

// Gives null for a controller of another kind, which is why every hook below checks the result
// before using it.
CUnitAir* Air(CUnitMovement* m) { return dynamic_cast<CUnitAir*>(m); }

void RiseToCruise(CUnitMovement* m, int32_t dir) {
  if (CUnitAir* a = Air(m)) a->TakeOffHere(dir);
}

}  // namespace unit_air

void InstallFlyingMovement() {
  // Function statics, so repeated installs register each class with the factory once while the
  // hooks are simply assigned again.
  static CObjectFactoryRegistration<CUnitAir> air(CLASS_UNIT_AIR);
  static CObjectFactoryRegistration<CUnitAirPlane> plane(CLASS_UNIT_AIR_PLANE);
  CUnitHooks& h = GetUnitHooks();
  h.isLanded = [](CUnitMovement* m) -> int32_t {
    CUnitAir* a = unit_air::Air(m);
    // A controller that does not fly counts as landed.
    return a ? a->IsLanded() : 1;
  };
  h.startFalling = [](CUnitMovement* m) {
    // With steering off, a hovering flyer no longer takes flight steps.
    if (CUnitAir* a = unit_air::Air(m)) a->m_bSteering = 0;
  };
  h.fallStep = [](CUnitMovement* m) -> int32_t {
    CUnitAir* a = unit_air::Air(m);
    int32_t hit = 0;
    // The hit flag is not passed on; callers learn only whether the fall continues, and 0 for a
    // controller that does not fly ends it.
    return a ? a->FallStep(&hit) : 0;
  };
  h.land = [](CUnitMovement* m, int32_t dir) {
    if (CUnitAir* a = unit_air::Air(m)) a->LandFacing(dir);
  };
  h.changeHeight = [](CUnitMovement* m, int32_t z, int32_t dir) {
    if (CUnitAir* a = unit_air::Air(m)) a->SetFlightHeight(z, dir);
  };
  h.riseToCruise = unit_air::RiseToCruise;
  h.flyTo = [](CUnitMovement* m, int32_t x, int32_t y, int32_t z, int32_t dir) {
    if (CUnitAir* a = unit_air::Air(m)) a->SetTarget(x, y, z, dir);
  };
  h.setOption = [](CUnitMovement* m, uint32_t bits, int32_t on) {
    CUnitAir* a = unit_air::Air(m);
    if (!a) return;
    // This option switches the three profiles together and touches no flag. All other bits go into
    // m_nFlags unchanged, so they must be numbered like the AIR_ flags.
    if (bits == ABILITY_HOVER_OPTION) {
      a->m_nBankProfile = a->m_nPitchProfile = a->m_nTurnProfile = on ? 1 : 0;
      return;
    }
    if (on)
      a->m_nFlags |= static_cast<int32_t>(bits);
    else
      a->m_nFlags &= ~static_cast<int32_t>(bits);
  };
  GetAmmoCarrierHooks().setTarget = [](CUnitMovement* m, int32_t x, int32_t y, int32_t z, int32_t dir) {
    if (CUnitAir* a = unit_air::Air(m)) a->SetTarget(x, y, z, dir);
  };
}

// Empties every hook that the installer fills, whoever set it last; the factory registrations are
// static and stay.
void UninstallFlyingMovement() {
  CUnitHooks& h = GetUnitHooks();
  h.isLanded = nullptr;
  h.startFalling = nullptr;
  h.fallStep = nullptr;
  h.land = nullptr;
  h.changeHeight = nullptr;
  h.riseToCruise = nullptr;
  h.flyTo = nullptr;
  h.setOption = nullptr;
  GetAmmoCarrierHooks().setTarget = nullptr;
}
