// Airfields: kind-7 halls with value 72 bit 0x4. Planes park on their unit
// slots ("USLOT1".."USLOT8"), land there, refuel while the airfield is
// operational and keep their slot while they fly. Planes made here wait on
// a free slot through the launch (states 30 and 31) and then stand on it.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/object_template.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/plane.h"
#include "game/units/unit_movement.h"

using namespace building_links;

namespace building_airfield {

// Carried entry values: design, group, extra, unit slot.
enum { ENTRY_DESIGN = 0, ENTRY_GROUP = 1, ENTRY_EXTRA = 2, ENTRY_SLOT = 3 };
// Airfield states: a new plane waits for the launch animation, then for
// its end.

// The chassis record of a category-4 job (a design the owner lacks: none).
ParamID JobChassis(const CBuilding* b, const CSecondaryProductionEntry& job) {
  if (job.m_nDesign < 0) return job.m_Product;
  const CPlayer* owner = dynamic_cast<const CPlayer*>(b->m_pPlayer);
  const CObjectTemplate* d =
      owner && owner->m_pGamePlayer ? owner->m_pGamePlayer->FindUnitTemplate(job.m_nDesign) : nullptr;
  return d ? d->m_Chassis : 0;
}

CBuilding* AirfieldOf(CActive* object) {
  CBuilding* b = dynamic_cast<CBuilding*>(object);
  return b && b->IsAirfield() ? b : nullptr;
}

bool IsPlane(const CStoreable* object) { return object && IsClassOf(object->GetClassID(), CLASS_PLANE); }

int32_t IsAirportReady(CActive* airport) {
  CBuilding* b = AirfieldOf(airport);
  return b && b->IsOperational() ? 1 : 0;
}

int32_t HasRoomForPlane(CActive* airport, CActive* plane) {
  CBuilding* b = AirfieldOf(airport);
  if (!b) return 0;
  return b->FindCarried(plane) >= 0 || b->IsPlaneAccepted(plane) ? 1 : 0;
}

void TakePlane(CActive* airport, CActive* plane) {
  if (CBuilding* b = AirfieldOf(airport)) b->DockPlane(plane);
}

int32_t GetLandingPlace(CActive* airport, CActive* plane, CPosition* pos, uint8_t* direction) {
  CBuilding* b = AirfieldOf(airport);
  return b && b->GetPlacementOfCarried(plane, pos, direction) ? 1 : 0;
}

// A plane on its pad stands at its slot when within 64 of it; other carried
// objects (platform units) count as standing at their place.
bool AtCarrierPlace(CActive* object, CBuilding* building) {
  CPlane* plane = dynamic_cast<CPlane*>(object);
  if (!plane || building != plane->GetAirport()) return true;
  return plane->IsAtAirport() != 0;
}

// Back to plane flight (the return flag clear).
void ResumeFlight(CActive* object) {
  if (CPlane* plane = dynamic_cast<CPlane*>(object)) plane->SetReturnFlag(0);
}

void LeaveCarrier(CActive* object, CBuilding* building) {
  CPlane* plane = dynamic_cast<CPlane*>(object);
  if (plane && plane->GetAirport() == building) plane->SetAirport(nullptr);
}

}  // namespace building_airfield

using namespace building_airfield;

bool CBuilding::IsAirfield() const {
  return RecordKind() == BUILDING_KIND_PRODUCTION_HALL && (RecordInt(BV_FLAGS) & BFLAG_PLANES);
}

int32_t CBuilding::FindCarried(const CStoreable* object) const {
  if (!object) return -1;
  for (int32_t i = 0; i < m_arrCarried.GetSize(); ++i)
    if (m_arrCarried[i].m_Object.Get() == object) return i;
  return -1;
}

int32_t CBuilding::FindFreeUnitSlot() const {
  for (int32_t slot = MP_USLOT1; slot < MP_USLOT1 + 8; ++slot) {
    if (!HasMountPoint(slot)) continue;
    bool used = false;
    for (const CObjectEntry& e : m_arrCarried) used = used || e.m_nValues[ENTRY_SLOT] == slot;
    if (!used) return slot;
  }
  return -1;
}

bool CBuilding::GetCarriedPlacement(int32_t slot, CPosition* pos, uint8_t* direction) const {
  if (slot >= MP_USLOT1 && slot < MP_USLOT1 + 8 && HasMountPoint(slot)) return PlaceAtMount(slot, pos, direction);
  PlaceAtMount(-1, pos, direction);
  return false;
}

int32_t CBuilding::HasParkingRoom(ParamID record) const {
  if (FindFreeUnitSlot() < 0) return 0;
  int64_t used = 0;
  for (const CObjectEntry& e : m_arrCarried)
    if (auto* o = dynamic_cast<CStoreable*>(e.m_Object.Get()); IsPlane(o) && ((o->m_nFlags & OBJ_LIVE) || &e == Launching()))
      used += std::max(GetParamInt(o->m_nParamID, RV_PLANE_SIZE), 0);
  for (const CSecondaryProductionEntry& job : m_arrInProduction) {
    if (!(job.m_nProductKind & PRODUCT_PLANE)) continue;
    if (const ParamID chassis = JobChassis(this, job)) used += std::max(GetParamInt(chassis, RV_PLANE_SIZE), 0);
  }
  const int64_t room = RecordInt(BV_AIRFIELD_ROOM);
  return used < room && used + std::max(GetParamInt(record, RV_PLANE_SIZE), 0) <= room ? 1 : 0;
}

int32_t CBuilding::HasParkingRoomForDesign(int32_t design) const {
  const CPlayer* owner = dynamic_cast<const CPlayer*>(m_pPlayer);
  const CObjectTemplate* d =
      owner && owner->m_pGamePlayer && design >= 0 ? owner->m_pGamePlayer->FindUnitTemplate(design) : nullptr;
  return d ? HasParkingRoom(d->m_Chassis) : 0;
}

bool CBuilding::IsPlaneAccepted(const CStoreable* object) const {
  return IsPlane(object) && HasParkingRoom(object->m_nParamID);
}

int32_t CBuilding::DockPlane(CActive* plane) {
  CPlane* p = dynamic_cast<CPlane*>(plane);
  if (!p) return 0;
  if (FindCarried(p) < 0) {
    if (!IsPlaneAccepted(p)) return 0;
    // A plane belongs to one airfield: it gives up its slot at the last.
    if (CBuilding* before = AirfieldOf(p->GetAirport()); before && before != this) before->RemoveCarried(p);
    const int32_t slot = FindFreeUnitSlot();
    CObjectEntry e;
    e.m_Object.Set(p);
    e.m_nValues[0] = e.m_nValues[1] = e.m_nValues[2] = -1;
    e.m_nValues[ENTRY_SLOT] = slot < 0 ? MP_USLOT1 : slot;
    m_arrCarried.Add(e);
  }
  p->SetAirport(this);
  return 1;
}

void CBuilding::RemoveCarried(const CStoreable* object) {
  const int32_t i = FindCarried(object);
  if (i >= 0) m_arrCarried.RemoveAt(i);
}

bool CBuilding::GetPlacementOfCarried(const CStoreable* object, CPosition* pos, uint8_t* direction) const {
  const int32_t i = FindCarried(object);
  if (i < 0) return false;
  GetCarriedPlacement(m_arrCarried[i].m_nValues[ENTRY_SLOT], pos, direction);
  return true;
}

const CObjectEntry* CBuilding::Launching() const {
  if ((m_nState != BSTATE_AIRFIELD_PARKED && m_nState != BSTATE_AIRFIELD_LAUNCHING) || m_arrCarried.IsEmpty()) return nullptr;
  return &m_arrCarried[m_arrCarried.GetSize() - 1];
}

int32_t CBuilding::ParkNewPlane(ParamID record, const CSecondaryProductionEntry& job) {
  // One launch at a time: a second plane finished in the same step waits
  // with its job, else the first would never leave its slot.
  if (Launching()) return 0;
  CStoreable* made = CreateJobProduct(this, record, job.m_nDesign);
  CPlane* plane = dynamic_cast<CPlane*>(made);
  if (!plane) {
    if (made) made->Release();
    return 0;
  }
  plane->SetSeenMask(m_nSeenBy);
  const int32_t slot = FindFreeUnitSlot();
  CObjectEntry e;
  e.m_Object.Set(plane);
  e.m_nValues[ENTRY_DESIGN] = job.m_nDesign;
  e.m_nValues[ENTRY_GROUP] = job.m_nWord1;
  e.m_nValues[ENTRY_EXTRA] = job.m_nWord2;
  e.m_nValues[ENTRY_SLOT] = slot < 0 ? MP_USLOT1 : slot;
  m_arrCarried.Add(e);
  if (CPlayer* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->CountNewUnit(plane, 0);
  plane->Release();
  m_nState = BSTATE_AIRFIELD_PARKED;
  m_nFlags |= BUILDING_REFRESH;
  return 1;
}

void CBuilding::LaunchNewPlane() {
  const CObjectEntry* e = Launching();
  CPlane* plane = e ? dynamic_cast<CPlane*>(e->m_Object.Get()) : nullptr;
  CObjectWorld* world = m_pWorld;
  if (!plane || !world || (plane->m_nFlags & OBJ_ON_GRID)) return;
  CPosition at;
  uint8_t heading = 0;
  GetCarriedPlacement(e->m_nValues[ENTRY_SLOT], &at, &heading);
  plane->SetSeenMask(m_nSeenBy);
  // Placing puts a winged unit at its flight height; it stands on its slot
  // and its controller starts from there.
  const CDirection facing{heading, 0, 0};
  plane->CreatePosition(world, at, facing, 0, 0, 0);
  plane->SetPosition(at, facing);
  if (CUnitMovement* m = plane->GetMovement()) m->AttachToUnit(plane);
  plane->SetAirport(this);
  RunDesignOrders(this, plane, e->m_nValues[ENTRY_DESIGN]);
}

int32_t CBuilding::StepAirfield() {
  switch (m_nState) {
    case BSTATE_AIRFIELD_PARKED:
      // The working animation runs out, then the launch animation plays.
      SetPoweredEffect(0);
      if ((m_nAnimSegment == 1 || m_nAnimSegment == 2) && StepAnimation()) break;
      m_nAnimSegment = 0;
      PlayAnimationSegment(0);
      m_nState = BSTATE_AIRFIELD_LAUNCHING;
      break;
    case BSTATE_AIRFIELD_LAUNCHING:
      SetPoweredEffect(0);
      if (StepAnimation()) break;
      RestartAnimation();
      LaunchNewPlane();
      m_nState = BSTATE_IDLE;
      m_nFlags |= BUILDING_REFRESH;
      break;
    default: {
      const int32_t working = m_arrInProduction.IsEmpty() ? 0 : 1;
      SelectAnimationSegment(working);
      SetPoweredEffect(working);
      StepProductionJobs();
    }
  }
  // Slots of planes that are gone are free again (a plane waiting for its
  // launch is not on the map yet).
  const CObjectEntry* launching = Launching();
  const CRefObject* waiting = launching ? launching->m_Object.Get() : nullptr;
  for (int32_t i = 0; i < m_arrCarried.GetSize();) {
    auto* o = dynamic_cast<CStoreable*>(m_arrCarried[i].m_Object.Get());
    if (!(o && o == waiting) && (!o || !(o->m_nFlags & OBJ_LIVE)))
      m_arrCarried.RemoveAt(i);
    else
      ++i;
  }
  return 1;
}

void InstallAirfields() {
  CPlaneHooks& planes = GetPlaneHooks();
  planes.isAirportReady = IsAirportReady;
  planes.hasRoomForPlane = HasRoomForPlane;
  planes.takePlane = TakePlane;
  planes.getLandingPlace = GetLandingPlace;
  CBuildingUnitHooks& units = GetBuildingUnitHooks();
  units.atCarrierPlace = AtCarrierPlace;
  units.resumeFlight = ResumeFlight;
  units.leaveCarrier = LeaveCarrier;
}
