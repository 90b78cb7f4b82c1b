// Unit natives that act on an object at once: its owner, the local
// player's selection and control groups, the resources it holds, its crew,
// mines and artefacts, moving it to a point, and the script events a unit
// raises in its own script or in its world's mission script.
#include <algorithm>
#include <cstdint>

#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/game_player.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/script_api/script_presentation.h"
#include "game/script_api/world_natives.h"
#include "game/units/harvester.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace unit_action_natives {

using namespace script_handles;

template <class T>
T* Of(uint32_t h, uint32_t cls) {
  auto* o = dynamic_cast<T*>(Resolve(h));
  return Has(o, cls) ? o : nullptr;
}

// --- owner ------------------------------------------------------------------------------------

void SetPlayer(uint32_t h, uint32_t player) {
  auto* owner = dynamic_cast<COwnerPlayer*>(ResolveScriptPlayer(player));
  auto* a = dynamic_cast<CActive*>(Outermost(Object(h)));
  if (!owner || !Has(a, CLASS_ACTIVE)) {
    ZCReportErrorX("SetPlayer", player);
    return;
  }
  if (a->m_pPlayer != owner) a->SetOwner(owner);
}

// --- selection and control groups of the local player ---------------------------------------

// An owned object of the local player, else reported with the receiver.
CActive* LocalObject(const char* name, uint32_t h, CStoreable* o) {
  auto* a = dynamic_cast<CActive*>(o);
  auto* owner = Has(a, CLASS_ACTIVE) ? dynamic_cast<CPlayer*>(a->m_pPlayer) : nullptr;
  if (!owner || !owner->GetGamePlayer() || !owner->GetGamePlayer()->m_bLocal) {
    ZCReportErrorX(name, h);
    return nullptr;
  }
  return a;
}
bool NetworkGame() {
  const ScriptViewHooks& v = GetScriptViewHooks();
  return v.isNetworkGame && v.isNetworkGame();
}
int32_t IsSelected(uint32_t h) {
  CActive* a = LocalObject("IsSelected", h, Object(h));
  return a && !NetworkGame() && a->IsSelected() ? 1 : 0;
}
void SetSelected(uint32_t h, int32_t select) {
  CActive* a = LocalObject("SetSelected", h, Outermost(Object(h)));
  if (a && GetScriptViewHooks().selectObject) GetScriptViewHooks().selectObject(a, select);
}
int32_t GetGroupNum(uint32_t h) {
  CActive* a = LocalObject("GetGroupNum", h, Object(h));
  return a && !NetworkGame() ? a->m_nGroup : -1;
}
// Groups 0..9 are joined, a negative one is left; larger numbers do nothing.
void SetGroupNum(uint32_t h, int32_t group) {
  CActive* a = LocalObject("SetGroupNum", h, Object(h));
  const ScriptViewHooks& v = GetScriptViewHooks();
  if (a && group <= 9 && v.setControlGroup) v.setControlGroup(a, group < 0 ? -1 : group);
}

// --- crew ---------------------------------------------------------------------------------------

// A new crew member of the record for the unit's owner; the present crew
// leaves first.
uint32_t CreateCrew(uint32_t h, ScriptText name) {
  CUnit* u = Unit(h);
  if (!u || !u->NeedsCrew() || !name.IsValid()) {
    ZCReportErrorX("CreateCrew", h);
    return 0;
  }
  const ParamID id = FindParamID(name.c_str());
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  if (!r || !RecordIsClass(r, CLASS_INFANTRY) || !(r->GetInt(RV_SOLDIER_FLAGS) & 0x1)) {
    ZCReportErrorS("CreateCrew - invalid objectID", name.c_str());
    return 0;
  }
  u->RemoveCrew();
  auto* crew = dynamic_cast<CUnit*>(CreateObjectForPlayer(id, u->m_pPlayer, -1, 0));
  if (!crew) return 0;
  u->PutCrewInside(crew);
  const uint32_t handle = UnitScriptHandle(crew);
  crew->Release();  // the vehicle holds it now
  return handle;
}
void RemoveCrew(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) {
    ZCReportErrorX("RemoveCrew", h);
    return;
  }
  u->RemoveCrew();
}

// --- resources held ----------------------------------------------------------------------------

// A building with storage, or a harvester that can carry resources: the
// three amounts it holds; false (after a report) for any other receiver.
bool HeldResources(const char* name, uint32_t h, int32_t out[3]) {
  CStoreable* o = Object(h);
  if (auto* b = dynamic_cast<CBuilding*>(o); Has(b, CLASS_BUILDING)) {
    if (b->RecordInt(BV_STORE0) > 0 || b->RecordInt(BV_STORE0 + 1) > 0 || b->RecordInt(BV_STORE0 + 2) > 0) {
      for (int32_t k = 0; k < 3; ++k) out[k] = ResourceKindTotal(b->m_resStored, k);
      return true;
    }
  } else if (auto* harvester = dynamic_cast<CHarvester*>(o); Has(harvester, CLASS_UNIT)) {
    if (harvester->CanCarryResources()) {
      for (int32_t k = 0; k < 3; ++k) out[k] = harvester->GetCarried(k);
      return true;
    }
  }
  ZCReportErrorX(name, h);
  return false;
}
int32_t GetResource(uint32_t h, int32_t kind) {
  int32_t held[3] = {};
  if (!HeldResources("GetResource", h, held)) return 0;
  return kind >= 0 && kind < 3 ? held[kind] : 0;
}
int32_t GetResource3(uint32_t h, ScriptIntRef r0, ScriptIntRef r1, ScriptIntRef r2) {
  int32_t held[3] = {};
  if (!HeldResources("GetResource", h, held)) return 0;
  if (r0.IsValid()) r0.Set(held[0]);
  if (r1.IsValid()) r1.Set(held[1]);
  if (r2.IsValid()) r2.Set(held[2]);
  return 0;
}

// --- mines and artefacts ------------------------------------------------------------------------

// Armed for a player slot: a positive time replaces the record's timer (a
// record without a timer keeps none).
void ArmMineWithTimer(uint32_t h, int32_t slot, int32_t ticks) {
  if (auto* mine = Of<CMine>(h, CLASS_MINE)) mine->ArmForPlayer(slot, ticks);
}
void ArmMine(uint32_t h, int32_t slot) { ArmMineWithTimer(h, slot, 0); }
void ExplodeMine(uint32_t h) {
  auto* mine = Of<CMine>(h, CLASS_MINE);
  if (mine && (mine->m_nFlags & OBJ_ON_GRID)) mine->Detonate();
}
void SetArtefactEventNum(uint32_t h, int32_t event) {
  if (auto* artefact = Of<CArtefact>(h, CLASS_ARTEFACT)) artefact->SetScriptValue(event);
}

// --- placing ------------------------------------------------------------------------------------

void PlaceObjectAtPoint(uint32_t h, int32_t x, int32_t y, int32_t z, int32_t direction, int32_t search) {
  PlaceObjectNear(Object(h), x, y, z, direction, search);
}

// --- script events ------------------------------------------------------------------------------

// Event 5 of the unit's own script with the nine words in order.
int32_t RaiseUnitScriptEvent(uint32_t h, uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2, uint32_t u3,
                             uint32_t s1, uint32_t s2, uint32_t s3) {
  CUnit* u = Unit(h);
  CScriptInstance* s = u ? u->GetScript() : nullptr;
  return s ? int32_t(s->RaiseEventResult(5, a, b, c, u1, u2, u3, s1, s2, s3)) : 0;
}
// Event 40 of the mission script of the object's world.
int32_t RaiseWorldScriptEvent(uint32_t h, uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2, uint32_t u3,
                              uint32_t s1, uint32_t s2, uint32_t s3) {
  CStoreable* o = Object(h);
  auto* w = o ? dynamic_cast<CWorld*>(o->m_pWorld) : nullptr;
  if (!w) return 0;
  const int32_t v[9] = {int32_t(a),  int32_t(b),  int32_t(c),  int32_t(u1), int32_t(u2),
                        int32_t(u3), int32_t(s1), int32_t(s2), int32_t(s3)};
  return w->RaiseObjectApiEvent(v);
}

}  // namespace unit_action_natives

// An object on the map, or a soldier inside a carrier, moves to the point's
// cell (values of 256 or less are cells) or, with search set, to the
// nearest cell within 16 rings where it may stand; nothing happens (false)
// when there is none. A building leaves the map for the test, so its own
// footprint does not block it, and comes back where it was when no place
// fits.
bool PlaceObjectNear(CStoreable* o, int32_t x, int32_t y, int32_t z, int32_t direction, int32_t search) {
  using namespace unit_action_natives;
  auto* soldier = dynamic_cast<CInfantry*>(o);
  const bool carried = Has(soldier, CLASS_INFANTRY) && (soldier->m_nFlags & UNIT_CARRIED) && soldier->m_pCarrier;
  CObjectWorld* from = !o ? nullptr : carried ? soldier->m_pCarrier->m_pWorld : o->m_pWorld;
  auto* w = dynamic_cast<CWorld*>(from);
  if (!w || (!carried && !(o->m_nFlags & OBJ_ON_GRID))) return false;
  auto* building = dynamic_cast<CBuilding*>(o);
  if (!building && !dynamic_cast<CUnit*>(o)) return false;
  CPosition at;
  at.x = uint16_t(ScriptOrderCoordinate(x));
  at.y = uint16_t(ScriptOrderCoordinate(y));
  at.z = uint16_t(std::clamp(z, 0, 0xFFFF));
  if ((at.x >> 8) >= w->m_nWidth || (at.y >> 8) >= w->m_nHeight) return false;
  CDirection dir = o->m_Dir;
  dir.heading = uint8_t(direction);
  dir.pitch = dir.roll = 0;
  o->AddRef();
  const CPosition old = o->m_Pos;
  const CDirection oldDir = o->m_Dir;
  if (building) o->Remove(0);
  CPosition place;
  if (!FindScriptObjectPlace(w, o, at, dir.heading, search ? 16 : 1, &place)) {
    if (building) o->CreatePosition(w, old, oldDir, 0, 0, 0);
    o->Release();
    return false;
  }
  if ((place.x != at.x || place.y != at.y) && z > 0 && z < w->GetSurfaceHeight(place.x, place.y)) at.z = 0;
  at.x = place.x, at.y = place.y;
  if (building) {
    at.z = place.z;
  } else if (at.z == 0) {
    at.z = uint16_t(std::clamp(w->GetHeight(at.x, at.y), 0, 0xFFFF));
  }
  if (carried) soldier->LeaveCarrier();
  else if (!building) o->Remove(0);
  o->CreatePosition(w, at, dir, 0, 0, 0);
  if (building && z == 0) o->AlignToTerrainNow();
  o->Release();
  return true;
}


void BindUnitActionNatives(ScriptNativeBinder& b) {
  using namespace unit_action_natives;
  b.Bind(484, ScriptNative<SetPlayer>());
  b.Bind(471, ScriptNative<IsSelected>());
  b.Bind(470, ScriptNative<SetSelected>());
  b.Bind(469, ScriptNative<GetGroupNum>());
  b.Bind(468, ScriptNative<SetGroupNum>());
  b.Bind(477, ScriptNative<GetResource>());
  b.Bind(476, ScriptNative<GetResource3>());
  b.Bind(473, ScriptNative<CreateCrew>());
  b.Bind(474, ScriptNative<RemoveCrew>());
  b.Bind(480, ScriptNative<ArmMine>());
  b.Bind(479, ScriptNative<ArmMineWithTimer>());
  b.Bind(478, ScriptNative<ExplodeMine>());
  b.Bind(485, ScriptNative<SetArtefactEventNum>());
  b.Bind(489, ScriptNative<PlaceObjectAtPoint>());
  b.Bind(862, ScriptNative<RaiseUnitScriptEvent>());
  b.Bind(861, ScriptNative<RaiseWorldScriptEvent>());
}
