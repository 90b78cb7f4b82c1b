// The soldiers' and heroes' natives: the infantry requests and questions
// (603..623), the hero's mine functions (637..651), and the unit natives of
// the hero's inventory and of experience (316..327, 464..467, 481..483).
// Every body first checks its receiver's class and otherwise changes
// nothing and answers 0, leaving its out arguments unwritten.
#include <string>

#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/objects/command.h"
#include "game/objects/model_desc.h"
#include "game/objects/param_database.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/weapons/cannon.h"

namespace infantry_natives {

// Gives scripts control of soldiers and heroes, including mines, inventory and experience.
// Receiver handles pass through S, H or Unit, which yield null for the wrong class and so end the
// call. Movement, attack and mine orders go through Post as requests, and the matching questions
// look at both the unit's state and its pending requests. Inventory natives that take an item name
// first turn it into a parameter record with ItemRecord, which reports bad names.
// BindInfantryNatives then places the bodies at their table indices.
CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

CStoreable* Object(uint32_t handle) {
  CRefObject* o = Resolve(handle);
  return o ? dynamic_cast<CStoreable*>(o) : nullptr;
}

// Accepts a unit of any class; S and H narrow the result further, and the inventory and experience
// natives bound at 316 to 327 that use it directly are open to other units too.
CUnit* Unit(uint32_t handle) {
  CRefObject* o = Resolve(handle);
  return o ? dynamic_cast<CUnit*>(o) : nullptr;
}

// The class ID and the C++ type must both agree before a soldier is returned.
CInfantry* S(uint32_t receiver) {
  CUnit* u = Unit(receiver);
  return u && IsClassOf(u->GetClassID(), CLASS_INFANTRY) ? dynamic_cast<CInfantry*>(u) : nullptr;
}

// The result can be handed to Post and InState, which take a CInfantry, because a hero is a kind
// of infantry.
CHero* H(uint32_t receiver) {
  CUnit* u = Unit(receiver);
  return u && IsClassOf(u->GetClassID(), CLASS_HERO) ? dynamic_cast<CHero*>(u) : nullptr;
}

// Accepts null and answers false, so a handle that resolved to nothing needs no test of its own.
bool IsLiveOnMap(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

// Posting takes a landed unit off the ground first, as every request does.
void Post(CInfantry* s, int32_t kind, int32_t x = 0, int32_t y = 0, int32_t value = 0, CStoreable* target = nullptr,
          int32_t block = 1) {
  // This must come before the request is posted, so that the request finds a unit already taking
  // off.
  s->TakeOffIfLanded(0);
  s->PostRequest(kind, x, y, value, 0, 0, 0, target, block);
}

// --- requests --------------------------------------------------------------------------------

void LieDown(uint32_t r) {
  if (CInfantry* s = S(r)) Post(s, REQUEST_LIE_DOWN);
}
void GetUp(uint32_t r, int32_t wait) {
  CInfantry* s = S(r);
  if (!s) return;
  // Waiting: the script sleeps while the soldier gets up (priority block).
  if (wait) {
    // The countdown holds the script while the request is carried out. This branch also passes the
    // wait value along and posts with block 2 in place of the default 1.
    s->m_nScriptCountdown = 100;
    Post(s, REQUEST_GET_UP, 0, 0, wait, nullptr, 2);
  } else {
    Post(s, REQUEST_GET_UP);
  }
}
void TakeOff(uint32_t r) {
  if (CInfantry* s = S(r)) Post(s, REQUEST_TAKE_OFF);
}
void GetUpAndTakeOff(uint32_t r) {
  if (CInfantry* s = S(r)) Post(s, REQUEST_GET_UP_TAKE_OFF);
}
void Land(uint32_t r) {
  if (CInfantry* s = S(r)) Post(s, REQUEST_INFANTRY_LAND);
}
void AttackObject(uint32_t r, uint32_t target, int32_t value) {
  CInfantry* s = S(r);
  CStoreable* t = Object(target);
  // Attack orders are dropped for a target that is gone, off the map, or the soldier itself.
  if (!s || !IsLiveOnMap(t) || t == s) return;
  CCannon* w = s->GetWeapon();
  // A script may repeat the same order over and over; while the weapon is already on this target,
  // nothing new is posted. Once the attack is in its end state the order goes through again.
  if (s->IsAttacking() && s->m_nUnitState != STATE_ATTACK_END && w && w->m_pTarget == t) return;
  Post(s, REQUEST_ATTACK_OBJECT, 0, 0, value, t);
}
void AttackPoint(uint32_t r, int32_t x, int32_t y, int32_t value) {
  CInfantry* s = S(r);
  if (!s) return;
  CCannon* w = s->GetWeapon();
  // The repeat test for points also requires that the weapon has no target object, since a weapon
  // following an object may hold the same coordinates. Both x and y must match, so a point one
  // unit away is a new order.
  if (s->IsAttacking() && s->m_nUnitState != STATE_ATTACK_END && w && !w->m_pTarget && w->m_TargetPoint.x == x &&
      w->m_TargetPoint.y == y)
    return;
  Post(s, REQUEST_ATTACK_POINT, x, y, value);
}
void StopAttack(uint32_t r) {
  if (CInfantry* s = S(r)) Post(s, REQUEST_STOP_ATTACK);
}
void EnterObject(uint32_t r, uint32_t target) {
  // The target is not checked here, so the request may carry a null object.
  if (CInfantry* s = S(r)) Post(s, REQUEST_ENTER_OBJECT, 0, 0, 0, Object(target));
}

// The middle of the building's first entrance side (its model's entrances
// for its heading); false when it has none.
bool BuildingEntryPoint(CBuilding* b, int32_t* x, int32_t* y) {
  // The entrance list is chosen by quarter turn: heading 130 >> 6 = 2 picks the third list. A
  // missing model or an empty list returns false before x and y are touched.
  const CModelDesc* model = b->m_Visual.pModel;
  if (!model || model->entrances[b->m_Dir.heading >> 6].empty()) return false;
  const CEntranceSegment& s = model->entrances[b->m_Dir.heading >> 6].front();
  // Converts the entrance cell to map units at 256 per cell. A building in column 10 with dx = 1
  // gives cx = 11 * 256 = 2816.
  const int32_t cx = (b->CellX() + s.dx) * 256, cy = (b->CellY() + s.dy) * 256;
  // Each side gives the middle of one edge of that cell. With cx = 2816 and cy = 512, side 1 gives
  // (3072, 640) and side 0 gives (2944, 768).
  switch (s.side) {
    case 0: *x = cx + 128, *y = cy + 256; break;
    case 1: *x = cx + 256, *y = cy + 128; break;
    case 2: *x = cx + 128, *y = cy; break;
    case 3: *x = cx, *y = cy + 128; break;
    default: return false;
  }
  return true;
}

// --- questions -------------------------------------------------------------------------------

int32_t InState(const CInfantry* s, int32_t lo, int32_t hi) { return s->m_nUnitState >= lo && s->m_nUnitState <= hi; }
// True from the moment the request is pending, not only once the state has changed, so a script
// that orders and then polls at once does not see a gap. The similar questions below work the same
// way.
int32_t IsLyingDown(uint32_t r) {
  CInfantry* s = S(r);
  return s && (InState(s, STATE_LYING_DOWN, STATE_LYING_DOWN) || s->IsRequestPending(REQUEST_LIE_DOWN));
}
int32_t IsGettingUp(uint32_t r) {
  CInfantry* s = S(r);
  return s && (InState(s, STATE_GETTING_UP, STATE_GETTING_UP) || s->IsRequestPending(REQUEST_GET_UP));
}
int32_t IsTakingOff(uint32_t r) {
  CInfantry* s = S(r);
  // The state test is a range, so it depends on the enum order between these two take-off states.
  return s && (InState(s, STATE_TAKING_OFF, STATE_GET_UP_TO_TAKE_OFF) || s->IsRequestPending(REQUEST_TAKE_OFF));
}
int32_t IsLanding(uint32_t r) {
  CInfantry* s = S(r);
  return s && (InState(s, STATE_INFANTRY_LANDING, STATE_INFANTRY_LANDING) || s->IsRequestPending(REQUEST_INFANTRY_LAND));
}
int32_t IsAttacking(uint32_t r) { return S(r) && S(r)->IsAttacking(); }
int32_t IsAimHeld(uint32_t r) { return S(r) && S(r)->IsAimHeld(); }
int32_t CanEnter(uint32_t r, uint32_t target) { return S(r) ? S(r)->CanEnter(Object(target)) : 0; }
// Finds where the soldier should stand to enter: the entrance edge for a building, or a free spot
// beside a unit. Anything else, or a failed search, returns 0 with x and y unwritten.
int32_t GetEnterPoint(uint32_t r, uint32_t target, ScriptIntRef x, ScriptIntRef y) {
  CInfantry* s = S(r);
  CStoreable* t = Object(target);
  if (!s || !t) return 0;
  int32_t px = 0, py = 0;
  if (auto* b = dynamic_cast<CBuilding*>(t)) {
    if (!BuildingEntryPoint(b, &px, &py)) return 0;
  } else if (auto* u = dynamic_cast<CUnit*>(t)) {
    CPosition p;
    // The soldier's own radius is used, so the free point has room for him and not for the
    // carrier.
    if (!u->FindFreePointAround(&p, nullptr, s->m_nRadius, nullptr)) return 0;
    px = p.x, py = p.y;
  } else {
    return 0;
  }
  x.Set(px), y.Set(py);
  return 1;
}
int32_t IsInEnterReach(uint32_t r, uint32_t target) { return S(r) ? S(r)->IsInEnterReach(Object(target)) : 0; }
// The receiver only has to be a soldier; the answer concerns the target unit. It is true in a
// special state or under one of two landing orders.
int32_t IsUnitLandingForCrew(uint32_t r, uint32_t target) {
  CUnit* u = S(r) ? Unit(target) : nullptr;
  if (!u) return 0;
  // A unit without a command counts as order 0, which keeps the comparisons below from following a
  // null pointer.
  const int32_t order = u->m_pCommand ? u->m_pCommand->m_nType : 0;
  return u->IsInSpecialState() || order == eCommandLandAndExitTransportedCrew ||
         order == eCommandMoveAndLandToEnterTransportedCrew;
}
// The flag is global, not the soldier's own; the receiver is only checked for its class.
int32_t IsOrderStartArgumentClear(uint32_t r) { return S(r) && !GetImmediateOrderFlag(); }

// --- hero mines ------------------------------------------------------------------------------

void PutMine(uint32_t r, int32_t x, int32_t y) {
  if (CHero* h = H(r)) Post(h, REQUEST_PUT_MINE, x, y);
}
void PickUpMine(uint32_t r, int32_t x, int32_t y) {
  if (CHero* h = H(r)) Post(h, REQUEST_PICK_UP_MINE, x, y);
}
int32_t IsPuttingMine(uint32_t r) {
  CHero* h = H(r);
  // Spans the consecutive states from bending down to standing up again, so the whole animation
  // counts as putting the mine.
  return h && (InState(h, STATE_MINE_BEND, STATE_MINE_STAND) || h->IsRequestPending(REQUEST_PUT_MINE));
}
int32_t IsPickingUpMine(uint32_t r) {
  CHero* h = H(r);
  return h && (InState(h, STATE_PICK_BEND, STATE_PICK_STAND) || h->IsRequestPending(REQUEST_PICK_UP_MINE));
}
int32_t IsInPutMineReach(uint32_t r, int32_t x, int32_t y) {
  CHero* h = H(r);
  // The map test comes first, so the reach test is never asked about a point outside the map.
  return h && h->IsPointInMap(x, y) && h->IsInPutMineReach(x, y);
}
int32_t IsInPickUpReach(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->IsInPickUpReach(x, y); }
// Shared by the put and pick-up point natives, with put choosing the hero method. The out
// references are written only when a point is found.
int32_t WorkPoint(uint32_t r, int32_t x, int32_t y, ScriptIntRef ox, ScriptIntRef oy, bool put) {
  CHero* h = H(r);
  int32_t px = 0, py = 0;
  if (!h || !(put ? h->GetPutMinePoint(x, y, &px, &py) : h->GetPickUpPoint(x, y, &px, &py))) return 0;
  ox.Set(px), oy.Set(py);
  return 1;
}
int32_t GetPutMinePoint(uint32_t r, int32_t x, int32_t y, ScriptIntRef ox, ScriptIntRef oy) {
  return WorkPoint(r, x, y, ox, oy, true);
}
int32_t GetPickUpPoint(uint32_t r, int32_t x, int32_t y, ScriptIntRef ox, ScriptIntRef oy) {
  return WorkPoint(r, x, y, ox, oy, false);
}
// Tests a mine type the hero need not have selected. A type that is not a mine record, or a point
// off the map, answers 0 before the hero is touched.
int32_t CanPutMineAt(uint32_t r, int32_t x, int32_t y, int32_t type) {
  CHero* h = H(r);
  if (!h || !h->IsPointInMap(x, y) || !CHero::IsMineRecord(static_cast<ParamID>(type))) return 0;
  // The radius of that type, as the current type keeps its own.
  const ParamID keptType = h->m_nMineType;
  const int32_t keptRadius = h->m_nMineRadius;
  // SetMineType is used for its effect on the radius. The hero's own type and radius were saved
  // above because this call overwrites them.
  h->SetMineType(static_cast<ParamID>(type));
  const int32_t radius = h->m_nMineRadius;
  // Both fields go back before the placement test, so a question from a script does not change
  // which mine the hero has selected.
  h->m_nMineType = keptType, h->m_nMineRadius = keptRadius;
  return h->CanPutMineAt(x, y, static_cast<ParamID>(type), radius);
}
int32_t CanPutCurrentMineAt(uint32_t r, int32_t x, int32_t y) {
  CHero* h = H(r);
  // Uses the selected type and its radius as they stand, so no temporary switch is needed here.
  return h && h->CanPutMineAt(x, y, h->m_nMineType, h->m_nMineRadius);
}
void SetMineType(uint32_t r, int32_t type) {
  CHero* h = H(r);
  // Type 0 is let through along with real mine records; any other value is ignored and the present
  // type stays.
  if (h && (!type || CHero::IsMineRecord(static_cast<ParamID>(type)))) h->SetMineType(static_cast<ParamID>(type));
}
int32_t CanPickUpMineAt(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->CanPickUpMineAt(x, y); }
int32_t IsOwnRemoteMineAt(uint32_t r, int32_t x, int32_t y) { return H(r) && H(r)->IsOwnRemoteMineAt(x, y); }
void ExplodeOwnRemoteMineAt(uint32_t r, int32_t x, int32_t y) {
  if (CHero* h = H(r)) h->ExplodeOwnRemoteMineAt(x, y);
}
void SetAutoSelectWeaponMode(uint32_t r, int32_t value) {
  if (CHero* h = H(r)) h->m_nAutoWeapon = value;
}

// --- unit natives: the inventory (passed to a hero crew) and experience ----------------------

void SelectWeapon(uint32_t r, int32_t a, int32_t b) {
  if (CUnit* u = Unit(r)) u->OnAttackPoint(a, b);
}
void SelectWeaponAgainst(uint32_t r, uint32_t target) {
  // The target may resolve to null and is passed on as it is.
  if (CUnit* u = Unit(r)) u->OnAttackObject(Object(target));
}
void DropEquipment(uint32_t r, int32_t part) {
  if (CUnit* u = Unit(r)) u->DropEquipment(static_cast<ParamID>(part));
}
void DropItem(uint32_t r, int32_t item) {
  if (CUnit* u = Unit(r)) u->DropObjectFromInventory(static_cast<ParamID>(item));
}
void MoveEquipment(uint32_t r, int32_t part) {
  if (CUnit* u = Unit(r)) u->MoveEquipmentToInventory(static_cast<ParamID>(part));
}
void UseItem(uint32_t r, int32_t item) {
  if (CUnit* u = Unit(r)) u->UseObjectFromInventory(static_cast<ParamID>(item));
}
void AutoShield(uint32_t r, int32_t on) {
  if (CUnit* u = Unit(r)) u->SetUseRegenerateShieldAutoMode(on);
}
void AutoUnitHP(uint32_t r, int32_t on) {
  if (CUnit* u = Unit(r)) u->SetUseRegenerateUnitHPAutoMode(on);
}
void AutoHPMind(uint32_t r, int32_t on) {
  if (CUnit* u = Unit(r)) u->SetUseRegenerateInfantryHPMindAutoMode(on);
}
void UseShield(uint32_t r) {
  if (CUnit* u = Unit(r)) u->UseRegenerateShield();
}
void UseUnitHP(uint32_t r) {
  if (CUnit* u = Unit(r)) u->UseRegenerateUnitHP();
}
void UseHPMind(uint32_t r) {
  if (CUnit* u = Unit(r)) u->UseRegenerateInfantryHPMind();
}

void AddExperience(uint32_t r, int32_t points) {
  // Experience needs a soldier, unlike the inventory calls above, so S is used and other units are
  // ignored.
  if (CInfantry* s = S(r)) s->AddExperiencePoints(points);
}
int32_t GetExperiencePoints(uint32_t r) { return S(r) ? S(r)->GetExperiencePoints() : 0; }
int32_t GetExperienceLevel(uint32_t r) { return S(r) ? S(r)->GetExperienceLevel() : 0; }
void SetExperienceLevel(uint32_t r, int32_t level) {
  if (CInfantry* s = S(r)) s->SetExperienceLevel(level);
}

// The item record of an inventory native; 0 after reporting the error.
ParamID ItemRecord(const char* function, ScriptText name) {
  // An invalid text and a name that is not found both give 0, and both are reported as an invalid
  // object ID.
  const ParamID id = name.IsValid() ? FindParamID(name.c_str()) : 0;
  std::string message(function);
  if (!id) {
    message += " - invalid objectID";
    ZCReportErrorS(message.c_str(), name.IsValid() ? name.c_str() : "");
    return 0;
  }
  // A known record still has to be an artefact or a mine; the name of a building, for example, is
  // reported as the wrong class and becomes 0.
  if (!CHero::IsArtefactRecord(id) && !CHero::IsMineRecord(id)) {
    message += " - invalid objectID class";
    ZCReportErrorS(message.c_str(), name.c_str());
    return 0;
  }
  return id;
}
int32_t CountInInventory(uint32_t r, ScriptText name, int32_t mounted) {
  CHero* h = H(r);
  // The hero is looked up first, so a wrong receiver returns 0 without an error report about the
  // item. A nonzero id therefore also means that h is not null, which the next line relies on.
  // Removing and adding follow the same pattern.
  const ParamID id = h ? ItemRecord("GetObjectCountInHeroInventory", name) : 0;
  return id ? h->CountInInventory(id, mounted) : 0;
}
int32_t RemoveFromInventory(uint32_t r, ScriptText name, int32_t mounted) {
  CHero* h = H(r);
  const ParamID id = h ? ItemRecord("RemoveObjectFromHeroInventory", name) : 0;
  return id ? h->RemoveFromInventory(id, mounted) : 0;
}
int32_t AddToInventory(uint32_t r, ScriptText name, int32_t force) {
  CHero* h = H(r);
  const ParamID id = h ? ItemRecord("AddObjectToHeroInventory", name) : 0;
  // The result of AddToInventory is returned as it is, while 0 also covers a wrong receiver or a
  // rejected name.
  return id ? h->AddToInventory(id, force) : 0;
}

}  // namespace infantry_natives

// Unlike the harvester table, each index is written out, so the order of these lines does not
// matter, but each number must match the script's native table.
void BindInfantryNatives(ScriptNativeBinder& b) {
  using namespace infantry_natives;
  b.Bind(603, ScriptNative<IsOrderStartArgumentClear>());
  b.Bind(604, ScriptNative<IsUnitLandingForCrew>());
  b.Bind(605, ScriptNative<CanEnter>());
  b.Bind(606, ScriptNative<GetEnterPoint>());
  b.Bind(607, ScriptNative<IsInEnterReach>());
  // Two native indices, 608 and 609, share this one body and so always give the same answer.
  b.Bind(608, ScriptNative<IsAimHeld>());
  b.Bind(609, ScriptNative<IsAimHeld>());
  b.Bind(610, ScriptNative<IsAttacking>());
  b.Bind(611, ScriptNative<IsLanding>());
  b.Bind(612, ScriptNative<IsTakingOff>());
  b.Bind(613, ScriptNative<IsGettingUp>());
  b.Bind(614, ScriptNative<IsLyingDown>());
  b.Bind(615, ScriptNative<EnterObject>());
  b.Bind(616, ScriptNative<StopAttack>());
  b.Bind(617, ScriptNative<AttackPoint>());
  b.Bind(618, ScriptNative<AttackObject>());
  b.Bind(619, ScriptNative<Land>());
  b.Bind(620, ScriptNative<GetUpAndTakeOff>());
  b.Bind(621, ScriptNative<TakeOff>());
  b.Bind(622, ScriptNative<GetUp>());
  b.Bind(623, ScriptNative<LieDown>());

  b.Bind(637, ScriptNative<ExplodeOwnRemoteMineAt>());
  b.Bind(638, ScriptNative<IsOwnRemoteMineAt>());
  b.Bind(639, ScriptNative<GetPickUpPoint>());
  b.Bind(640, ScriptNative<IsInPickUpReach>());
  b.Bind(641, ScriptNative<CanPickUpMineAt>());
  b.Bind(642, ScriptNative<SetMineType>());
  b.Bind(643, ScriptNative<GetPutMinePoint>());
  b.Bind(644, ScriptNative<IsInPutMineReach>());
  b.Bind(645, ScriptNative<CanPutCurrentMineAt>());
  b.Bind(646, ScriptNative<CanPutMineAt>());
  b.Bind(647, ScriptNative<SetAutoSelectWeaponMode>());
  b.Bind(648, ScriptNative<IsPickingUpMine>());
  b.Bind(649, ScriptNative<IsPuttingMine>());
  b.Bind(650, ScriptNative<PickUpMine>());
  b.Bind(651, ScriptNative<PutMine>());

  b.Bind(316, ScriptNative<SelectWeapon>());
  b.Bind(317, ScriptNative<SelectWeaponAgainst>());
  b.Bind(318, ScriptNative<DropEquipment>());
  b.Bind(319, ScriptNative<DropItem>());
  b.Bind(320, ScriptNative<MoveEquipment>());
  b.Bind(321, ScriptNative<UseItem>());
  b.Bind(322, ScriptNative<AutoShield>());
  b.Bind(323, ScriptNative<AutoUnitHP>());
  b.Bind(324, ScriptNative<AutoHPMind>());
  b.Bind(325, ScriptNative<UseShield>());
  b.Bind(326, ScriptNative<UseUnitHP>());
  b.Bind(327, ScriptNative<UseHPMind>());
  b.Bind(464, ScriptNative<AddExperience>());
  b.Bind(465, ScriptNative<GetExperiencePoints>());
  b.Bind(466, ScriptNative<GetExperienceLevel>());
  b.Bind(467, ScriptNative<SetExperienceLevel>());
  b.Bind(481, ScriptNative<CountInInventory>());
  b.Bind(482, ScriptNative<RemoveFromInventory>());
  b.Bind(483, ScriptNative<AddToInventory>());
}
