#include "Main/demo_flights.h"

#include <map>

#include "Main/demo_places.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/movement/unit_air.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/plane.h"
#include "game/world/world.h"

namespace demo_flights {

// The world tick the airfield and its planes appear and the cell it is
// looked for around (beside the first base, away from its robot's building
// rings).
constexpr int32_t kPlaceTick = 1, kFieldCellX = 27, kFieldCellY = 27, kFarthest = 6;

CDemoFlights g_Flights;

ParamID FirstRecord(int32_t race, uint32_t cls, bool airfield) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) != static_cast<int32_t>(cls)) continue;
      if (!airfield || (GetParamInt(id, BV_KIND) == 7 && (GetParamInt(id, BV_FLAGS) & BFLAG_PLANES))) return id;
    }
  }
  return 0;
}

CBuilding* PlaceAirfield(CWorld* world, CPlayer* player, ParamID type) {
  int32_t cx = 0, cy = 0;
  if (!FindBuildingPlace(world, player, type, kFieldCellX, kFieldCellY, 0, kFarthest, &cx, &cy)) return nullptr;
  CBuilding* field = PlaceConstructionSite(world, player, type, cx, cy, 0, 1);
  if (field) g_Flights.fieldX = cx, g_Flights.fieldY = cy;
  return field && field->IsAirfield() ? field : nullptr;
}

// A plane of the record docked on each free slot of the airfield.
void PlacePlanes(CWorld* world, CPlayer* player, CBuilding* field, ParamID type) {
  while (field->FindFreeUnitSlot() >= 0) {
    CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
    CPlane* plane = dynamic_cast<CPlane*>(made);
    if (!plane || !plane->LandAtAirport(field)) {
      if (made) made->Release();
      return;
    }
    CPosition at;
    uint8_t heading = 0;
    field->GetPlacementOfCarried(plane, &at, &heading);
    plane->SetSeenMask(field->m_nSeenBy);
    // Placing puts a winged unit at its flight height; it stands on its
    // slot instead (its controller landed there).
    const CDirection facing{heading, 0, 0};
    plane->CreatePosition(world, at, facing, 0, 0, 0);
    plane->SetPosition(at, facing);
    if (CUnitAir* air = dynamic_cast<CUnitAir*>(plane->GetMovement())) air->SetPoseFromUnit(at, facing);
    plane->SetAirport(field);  // at its slot now: parked
    plane->Release();
    ++g_Flights.planes;
  }
}

// What each plane did at the last look (by its net number): the figures
// count the changes. Process figures only, never game state.
enum Phase { PARKED, FLYING, RETURNING };
std::map<int32_t, Phase> g_Phases;

// The plane's script flies it; the demo only watches: parked is standing
// still at its slot, returning is flying with the return flag on.
void WatchPlane(CPlane* plane) {
  CUnitAir* air = dynamic_cast<CUnitAir*>(plane->GetMovement());
  if (!air || !(plane->m_nFlags & OBJ_LIVE)) return;
  const Phase now = plane->IsAtAirport() && !air->IsBusy() ? PARKED
                    : (air->m_nFlags & AIR_PLANE)          ? FLYING
                                                           : RETURNING;
  auto [at, fresh] = g_Phases.emplace(plane->m_nNetNumber, now);
  const Phase before = fresh ? PARKED : at->second;
  at->second = now;
  if (before == now) return;
  if (before == PARKED) ++g_Flights.takeOffs;
  if (now == RETURNING) ++g_Flights.returns;
  if (now == PARKED) ++g_Flights.landings;
}

}  // namespace demo_flights

const CDemoFlights& GetDemoFlights() { return demo_flights::g_Flights; }

void StepDemoFlights(CWorld* world, CPlayer* player) {
  using namespace demo_flights;
  if (!world || !player || !player->m_pGamePlayer) return;
  const int32_t race = player->m_pGamePlayer->m_nRace;
  if (world->m_nTick == kPlaceTick) {
    const ParamID fieldType = FirstRecord(race, CLASS_BUILDING, true);
    const ParamID planeType = FirstRecord(race, CLASS_PLANE, false);
    if (!fieldType || !planeType) return;
    if (CBuilding* field = PlaceAirfield(world, player, fieldType)) PlacePlanes(world, player, field, planeType);
    return;
  }
  for (CActive* unit : player->m_arrUnits)
    if (CPlane* plane = dynamic_cast<CPlane*>(unit)) WatchPlane(plane);
}
