/*
 * Keeps a plane's fuel and its counted link to an airport on top of the ordinary unit behaviour.
 * Each tick in which the plane moved burns fuel, while a tick at rest at a valid airport refuels
 * it and, once the tank is full, refills ammunition. Whatever depends on the airport building goes
 * through the hook table, whose entries are tested for null before each call. The landing point
 * supplied there decides whether the plane counts as being at its airport, which in turn governs
 * refuelling, readiness and the order offered for a target.
 */
#include "game/units/plane.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/object_factory.h"

namespace plane {

CPlaneHooks g_Hooks;
const uint32_t kVersion23 = 0x03020000;

// Moves and move-attacks with their way-point forms: the plane's script
// flies it, so these end at once.
bool IsPlainMove(int32_t type) {
  return type == eCommandMove || type == eCommandMoveDblClk || type == eCommandMoveXYZA ||
         type == eCommandEnterObject || type == eCommandMoveAttack || type == eCommandMoveAttackDblClk;
}

}  // namespace plane

CPlaneHooks& GetPlaneHooks() { return plane::g_Hooks; }

void RegisterPlaneClass() { static CObjectFactoryRegistration<CPlane> registration(CLASS_PLANE); }

CPlane::~CPlane() { CRefObject::Release(&m_pAirport); }

// The base call comes first so that the maximum is read from the new template; the plane then
// starts with a full tank.
void CPlane::SetTemplate(ParamID id) {
  CUnit::SetTemplate(id);
  m_nFuel = GetMaxFuel();
}

void CPlane::ReleaseLinks() {
  CUnit::ReleaseLinks();
  CRefObject::Release(&m_pAirport);
  m_pAirport = nullptr;
}

void CPlane::Save(CStream* stream) {
  CUnit::Save(stream);
  WriteObjectReference(stream, m_pAirport);
  stream->WriteU32(static_cast<uint32_t>(m_nFuel));
}

void CPlane::Load(CStream* stream) {
  CUnit::Load(stream);
  CSerializable* read = ReadObjectReference(stream);
  CActive* airport = dynamic_cast<CActive*>(read);
  // A null reference is valid and means no airport; an object that is not a building is refused
  // and the link stays empty.
  if (read && (!airport || !IsClassOf(airport->GetClassID(), CLASS_BUILDING))) {
    RefuseObjectReference(stream, read);
    airport = nullptr;
  }
  // Only the link: the movement's resting flag, which SetAirport sets at
  // the airport, was saved with the movement (cleared when the plane took
  // an order there), and setting it again made a loaded game differ.
  if (airport) airport->AddRef();
  CRefObject::Release(&m_pAirport);
  m_pAirport = airport;
  uint32_t fuel = 0;
  stream->ReadU32(&fuel);
  m_nFuel = stream->IsVersionAtLeast(plane::kVersion23) ? static_cast<int32_t>(fuel) : RoundSavedUnitFloat(fuel);
  // Negative fuel marks the stream as failed, but an error already recorded there is kept.
  if (m_nFuel < 0) {
    if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
    m_nFuel = 0;
  }
}

void CPlane::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  // Only the presence of an airport is hashed, since a pointer value would differ between
  // processes.
  hash.AddU32(m_pAirport ? 1u : 0u);
  hash.AddI32(m_nFuel);
}

// --- airport -----------------------------------------------------------------------

void CPlane::SetAirport(CActive* building) {
  // The new reference is taken before the old one is released, so setting the same building again
  // cannot drop its last count.
  if (building) building->AddRef();
  CRefObject::Release(&m_pAirport);
  m_pAirport = building;
  if (m_pMovement && building && IsAtAirport() && GetUnitHooks().setOption)
    GetUnitHooks().setOption(m_pMovement, 0x40000, 1);
}

// The result is borrowed: no reference is added for the caller.
CActive* CPlane::GetValidAirport() const {
  CActive* a = m_pAirport;
  if (!a || !(a->m_nFlags & OBJ_LIVE) || !(a->m_nFlags & OBJ_ON_GRID) || a->m_pPlayer != m_pPlayer) return nullptr;
  return a;
}

bool CPlane::IsAirportFor(CActive* b) const {
  return b && (b->m_nFlags & OBJ_LIVE) && IsClassOf(b->GetClassID(), CLASS_BUILDING) &&
         b->RecordInt(BV_KIND) == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_PLANES) &&
         b->m_pPlayer == m_pPlayer && b->GetRaceOfTemplate() == GetRaceOfTemplate();
}

// Without a room hook the landing is refused, whereas a missing take hook still reports success.
int32_t CPlane::LandAtAirport(CActive* building) {
  if (!IsAirportFor(building)) return 0;
  if (!plane::g_Hooks.hasRoomForPlane || !plane::g_Hooks.hasRoomForPlane(building, this)) return 0;
  if (plane::g_Hooks.takePlane) plane::g_Hooks.takePlane(building, this);
  return 1;
}

// Without a landing place the outputs receive the plane's own position, so callers must check the
// result: the distance to that point would be zero.
int32_t CPlane::GetLandingPoint(int32_t* x, int32_t* y, int32_t* z) const {
  CActive* a = GetValidAirport();
  CPosition p;
  uint8_t dir = 0;
  if (a && plane::g_Hooks.getLandingPlace &&
      plane::g_Hooks.getLandingPlace(a, const_cast<CPlane*>(this), &p, &dir)) {
    *x = p.x, *y = p.y, *z = p.z;
    return 1;
  }
  *x = m_Pos.x, *y = m_Pos.y, *z = m_Pos.z;
  return 0;
}

int32_t CPlane::IsAtAirport() const {
  int32_t x = 0, y = 0, z = 0;
  if (!GetLandingPoint(&x, &y, &z)) return 0;
  return ApproxDistance3(std::abs(x - m_Pos.x), std::abs(y - m_Pos.y), std::abs(z - m_Pos.z)) <= 64;
}

// At the airport the plane waits for a full tank; elsewhere any remaining fuel is enough.
int32_t CPlane::IsReady() const { return IsAtAirport() ? m_nFuel == GetMaxFuel() : m_nFuel > 0; }

int32_t CPlane::GetStatusPair(int32_t pair, int32_t* max) {
  if (pair != STATUS_PAIR_FUEL) return CUnit::GetStatusPair(pair, max);
  *max = GetMaxFuel();
  return m_nFuel;
}

// Returns 0 only when the tank was already empty: fuel 2 becomes 1 and returns 1, fuel 1 becomes 0
// and still returns 1.
int32_t CPlane::ConsumeFuel() {
  if (m_nFuel >= 2) return --m_nFuel;
  const int32_t old = m_nFuel;
  m_nFuel = 0;
  return old;
}

void CPlane::SetReturnFlag(int32_t on) {
  // The option is inverted: turning the flag on clears 0x2000.
  if (m_pMovement && GetUnitHooks().setOption) GetUnitHooks().setOption(m_pMovement, 0x2000, on ? 0 : 1);
}

int32_t CPlane::RefuelStep() const {
  // A record without a refuelling time refuels in one step.
  const int32_t ticks = RecordInt(RV_PLANE_REFUEL_TICKS);
  // With a maximum of 1000 and 300 ticks this gives 3 per tick, so an empty tank fills in 334
  // ticks, the last step being capped by Update.
  return ticks > 0 ? std::max(GetMaxFuel() / ticks, 1) : std::max(GetMaxFuel(), 1);
}

// --- tick and orders ---------------------------------------------------------------

int32_t CPlane::Update() {
  if (m_pMountedOn) return 1;
  const int32_t result = CUnit::Update();
  if (!result) return 0;
  const int32_t max = GetMaxFuel();
  if (m_bMovedThisTick) {
    m_nFuel = std::max(m_nFuel - 1, 0);
  } else if (m_nFuel < max) {
    CActive* a = GetValidAirport();
    const bool ready = a && (!plane::g_Hooks.isAirportReady || plane::g_Hooks.isAirportReady(a));
    if (ready && IsAtAirport()) {
      m_nFuel = std::min(m_nFuel + RefuelStep(), max);
      // Runs only on the tick that completes the tank, because a full plane no longer enters this
      // branch.
      if (m_nFuel == max) RefillAmmo2();
    }
  }
  return result;
}

int32_t CPlane::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (order && plane::IsPlainMove(order->m_nType)) {
    // The refused order is ended here and never reaches the base class.
    EndCommand(order);
    return 0;
  }
  return CUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CPlane::GetCommandForTarget(const CPosition&, CStoreable* target) {
  if (!target) return 0;
  const CUnitHooks& hooks = GetUnitHooks();
  const bool armed = hooks.hasUsableWeapon && hooks.hasUsableWeapon(this);
  const bool enemy = hooks.isEnemy && hooks.isEnemy(this, target);
  if (armed && (enemy || IsClassOf(target->GetClassID(), CLASS_ROLLING_PASSIVE))) return 14;
  CActive* b = IsClassOf(target->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(target) : nullptr;
  // The plane's current valid airport is accepted without asking for room; another one must have
  // some.
  if (b && IsAirportFor(b) && !IsAtAirport() &&
      (b == GetValidAirport() || (plane::g_Hooks.hasRoomForPlane && plane::g_Hooks.hasRoomForPlane(b, this))))
    return 57;
  return 0;
}

int32_t CPlane::IsCommandAvailable(int32_t type, int32_t* out) {
  if (type == eCommandSetAttackMode) {
    const CUnitHooks& hooks = GetUnitHooks();
    return hooks.hasUsableWeapon && hooks.hasUsableWeapon(this) ? 1 : 0;
  }
  return CUnit::IsCommandAvailable(type, out);
}
