// Cloning (request 12, states 10..13) and transformation into other types
// (request 13, states 14..17): the unit's side of the transformation
// building, which takes the unit in, counts, and asks it for its results.
#include <algorithm>
#include <limits>

#include "game/objects/command.h"
#include "game/objects/model_desc.h"
#include "game/objects/mount_points.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/specialists.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace unit_transform {

// Animation numbers: the first starts on the way into the building, the second on the way out. The
// steps compare m_nAnimation with them to tell whether their own animation is still running.
constexpr int32_t kFold = 18, kUnfold = 19;
// Slot indexes 0 to 7 are added to the first slot, so results from the ninth on are placed by
// other means.
constexpr int32_t kFirstSlot = MP_USLOT1, kSlots = 8;
constexpr int32_t kAnnounceUnit = 8, kAnnounceBuilding = 4;
constexpr uint32_t kTransformingBuilding = 0x10000;
// More results than this are not made: a damaged record cannot flood the map.
constexpr int32_t kMaxResults = 64;

// Table index 0 is refused like one past the end, so a record column that was left at zero does
// not pass as a type.
bool ValidId(ParamID id) {
  const int32_t table = static_cast<int32_t>(ParamTableIndex(id));
  if (table <= 0 || table >= GetParamTableCount()) return false;
  const CParamTable* t = GetParamTable(table);
  return t && static_cast<int32_t>(ParamRecordIndex(id)) < t->GetRecordCount();
}

// Compares the upper 16 bits and ignores the record: 0x00030001 and 0x00030007 match, 0x00040001
// does not.
bool SameTable(ParamID a, ParamID b) { return (a >> 16) == (b >> 16); }

bool IsUnitType(ParamID id) { return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_UNIT); }
bool IsBuildingType(ParamID id) {
  return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING);
}

// x and y stop at the map range 0..65535 instead of wrapping: x 20 moved by -64 gives 0, where a
// plain cast would give 65492 at the far edge. z is cast without a clamp.
CPosition Offset(const CPosition& p, int32_t dx, int32_t dy, int32_t z) {
  return CPosition{static_cast<uint16_t>(std::clamp(p.x + dx, 0, 0xFFFF)),
                   static_cast<uint16_t>(std::clamp(p.y + dy, 0, 0xFFFF)), static_cast<uint16_t>(z)};
}

// (dx, dy) turned by a direction with the 256-step tables.
void Turn(int32_t dx, int32_t dy, uint8_t d, int32_t* ox, int32_t* oy) {
  // With sine 1 and cosine 0, (256, 0) becomes (0, -256). The casts cut the fraction towards zero.
  const double s = SinTable256(d), c = CosTable256(d);
  *ox = static_cast<int32_t>(dx * c + dy * s);
  *oy = static_cast<int32_t>(dy * c - dx * s);
}

const CModelDesc* ModelOf(const CStoreable* o) { return o ? o->m_Visual.pModel : nullptr; }

// A mount point of the building's model turned by its direction.
bool SlotPlace(const CActive* building, int32_t slot, CPosition* out) {
  const CModelDesc* m = ModelOf(building);
  int32_t o[3];
  // On failure the output stays untouched, so a caller may preload it with a fallback place. On
  // success the height is the building's; the mount's own third offset is not used.
  if (!m || !m->GetMountOffset(kFirstSlot + slot, building->m_Dir.heading, o)) return false;
  *out = Offset(building->m_Pos, o[0], o[1], building->m_Pos.z);
  return true;
}

// The building's hit-point ratio applied to an object's own maximum.
void TakeRatio(CActive* object, CActive* building) {
  const int32_t max = building->GetMaxHP();
  const int32_t own = object->GetMaxHP();
  // A building at 300 of 400 gives an object with maximum 200 the value 150. The product is taken
  // in 64 bits so large maxima cannot overflow, negative hit points count as 0, and a building
  // without a maximum gives full health.
  object->m_nHP = max > 0 ? static_cast<int32_t>(static_cast<int64_t>(own) * std::max(building->m_nHP, 0) / max) : own;
  object->SetSeenMask(building->GetSeenMask());
}

}  // namespace unit_transform

int32_t CUnit::HasLimitRoomForCopy() {
  // An owner that is not a CPlayer has no limit to ask, and the answer is then no.
  auto* owner = dynamic_cast<CPlayer*>(m_pPlayer);
  return owner && owner->FitsUnitLimitForUnit(this, 1) ? 1 : 0;
}

int32_t CUnit::CanStartCloning() {
  using namespace unit_transform;
  // Three conditions together: the queen flag, a full load and room for one more unit. The load is
  // compared with the capacity, so a capacity of 0 passes with an empty load.
  return (RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN) && m_nCarriedResources >= RecordInt(RV_UNIT_CARRY_CAPACITY) && HasLimitRoomForCopy();
}

int32_t CUnit::IsTransformTarget(ParamID target) const {
  using namespace unit_transform;
  if (!ValidId(target) || !IsClassOf(static_cast<uint32_t>(GetParamInt(target, RV_CLASS_ID)), CLASS_ACTIVE)) return 0;
  // The target's record names its source type, in a different column for units and buildings. Any
  // other active class gets column 0 and is refused. The source's table alone is compared with
  // this unit's, so its record number does not matter.
  const int32_t value = IsUnitType(target) ? RV_UNIT_TRANSFORM_SOURCE : IsBuildingType(target) ? BV_TRANSFORM_TABLE : 0;
  const ParamID source = value ? static_cast<ParamID>(GetParamInt(target, value)) : 0;
  return source && SameTable(source, m_nParamID) ? 1 : 0;
}

int32_t CUnit::CanTransformInto(ParamID target, int32_t checkLimit) {
  using namespace unit_transform;
  if (m_nCarriedResources < RecordInt(RV_UNIT_CARRY_CAPACITY) || !IsTransformTarget(target)) return 0;
  if (IsUnitType(target)) {
    // StartTransforming asks with the limit check, FinishTransformation without it. Building
    // targets skip the limit in both cases.
    if (!checkLimit) return 1;
    // The unit goes and n units of the target come: room for n - 1 more
    // units of this unit's price with its crew (the price the owner's limit
    // counts).
    auto* owner = dynamic_cast<CPlayer*>(m_pPlayer);
    if (!owner) return 0;
    const int64_t n = std::clamp(GetParamInt(target, RV_UNIT_TRANSFORM_COUNT), 1, kMaxResults);
    const CPlayerServices& services = GetPlayerServices();
    const int64_t price = services.unitPrice ? services.unitPrice(this, 1) : 1;
    // For 3 results at price 2 the owner needs room for 4 more, as this unit's own share is freed.
    // The sum stays in 64 bits and is capped before the narrowing cast, so a huge price cannot
    // turn negative and pass.
    const int64_t amount = std::max<int64_t>(price, 0) * (n - 1);
    return owner->HasUnitLimitRoom(static_cast<int32_t>(std::min<int64_t>(amount, std::numeric_limits<int32_t>::max())))
               ? 1
               : 0;
  }
  return 1;
}

void CUnit::DropTransformBuilding() {
  if (!m_pTransformBuilding) return;
  CStoreable* b = m_pTransformBuilding;
  // The member is cleared before the hook and the release, so a nested call finds null and cannot
  // release the same reference twice.
  m_pTransformBuilding = nullptr;
  if (!(b->m_nFlags & OBJ_ON_GRID) && GetUnitHooks().releaseTransformBuilding)
    GetUnitHooks().releaseTransformBuilding(b);
  b->Release();
}

// The building's place: the unit's own point in the air; on the ground its
// cell centre and its direction rounded down to a quarter turn (a larger
// building target tries the four quarter turns for itself).
bool CUnit::PlaceTransformBuilding(CStoreable* building, ParamID target) {
  // Returns false with the building's position and direction unchanged when there is no world, no
  // test hook or no free place. On success the place is written into the building, and on the
  // ground it is also reserved.
  const CUnitHooks& hooks = GetUnitHooks();
  if (!m_pWorld || !hooks.buildingPlaceTest) return false;
  const bool air = m_nMovementKind != MOVEMENT_GROUND;
  CPosition at = m_Pos;
  uint8_t dir = m_Dir.heading;
  if (!air) {
    // Cell 5 gives 5 * 256 + 128 = 1408. The mask below keeps the top two bits of the direction,
    // so 100 becomes 64.
    at.x = static_cast<uint16_t>(CellX() * 256 + 128), at.y = static_cast<uint16_t>(CellY() * 256 + 128);
    dir = static_cast<uint8_t>(dir & 0xC0);
  }
  bool placed = false;
  CStoreable* temp = nullptr;
  if (!air && target && unit_transform::IsBuildingType(target)) {
    // A throwaway object of the target type stands in for the place test, so the room is checked
    // for what will finally stand there. A target with no model, no footprint or a single cell is
    // dropped again, and the transformation building itself is tested.
    temp = CreateObjectForPlayer(target, m_pPlayer, -1, 0);
    const CModelDesc* m = unit_transform::ModelOf(temp);
    if (!m || m->bNoFootprint || m->footprints[0].cells.size() <= 1) {
      if (temp) temp->Release();
      temp = nullptr;
    }
  }
  if (temp) {
    // The object borrows the world for the test and gives it up before its release, as it was not
    // placed there.
    temp->m_pWorld = m_pWorld;
    for (int32_t i = 0; i < 4 && !placed; ++i) {
      // The 8-bit cast wraps the turn: from 192 the next try is 0. The hook gets the address of d,
      // and whatever it leaves there becomes the final direction.
      uint8_t d = static_cast<uint8_t>(dir + 64 * i);
      if (hooks.buildingPlaceTest(temp, m_pWorld, at.x, at.y, &d, 0)) placed = true, dir = d;
    }
    temp->m_pWorld = nullptr;
    temp->Release();
  } else {
    placed = hooks.buildingPlaceTest(building, m_pWorld, at.x, at.y, &dir, air ? 1 : 0) != 0;
  }
  if (!placed) return false;
  building->m_Pos = at;
  building->m_Dir = CDirection{dir, 0, 0};
  if (!air && hooks.reserveTransformBuilding) hooks.reserveTransformBuilding(building);
  return true;
}

void CUnit::StartCloning() {
  using namespace unit_transform;
  const ParamID type = static_cast<ParamID>(RecordInt(RV_UNIT_CLONE_BUILDING));
  if (!CanStartCloning() || !type) return SetState(STATE_IDLE);
  // A building left from an earlier attempt is given up first; otherwise the assignment below
  // would lose its reference.
  DropTransformBuilding();
  CStoreable* made = CreateObjectForPlayer(type, m_pPlayer, -1, 0);
  if (!made) return SetState(STATE_IDLE);
  made->m_pWorld = m_pWorld;
  // The creation's reference passes to the member, so a failure from here on must go through
  // DropTransformBuilding.
  m_pTransformBuilding = made;
  if (!PlaceTransformBuilding(made, 0)) {
    DropTransformBuilding();
    return SetState(STATE_IDLE);
  }
  StartAnimation(kFold);
  SetState(STATE_ENTERING_CLONING);
}

void CUnit::StartTransforming(ParamID target) {
  using namespace unit_transform;
  if (!CanTransformInto(target, 1)) return SetState(STATE_IDLE);
  // Unit and building targets name their transformation building in different columns of the
  // target's record, not of this unit's.
  const int32_t column = IsUnitType(target) ? int32_t(RV_UNIT_TRANSFORM_BUILDING) : int32_t(BV_COPULA);
  const ParamID type = static_cast<ParamID>(GetParamInt(target, column));
  if (!type) return SetState(STATE_IDLE);
  DropTransformBuilding();
  CStoreable* made = CreateObjectForPlayer(type, m_pPlayer, -1, 0);
  if (!made) return SetState(STATE_IDLE);
  made->m_pWorld = m_pWorld;
  m_pTransformBuilding = made;
  if (!PlaceTransformBuilding(made, target)) {
    DropTransformBuilding();
    return SetState(STATE_IDLE);
  }
  // Stored after placing has succeeded, since StepEnteringTransformation and FinishTransformation
  // read the target from here.
  m_nTransformTarget = target;
  StartAnimation(kFold);
  SetState(STATE_ENTERING_TRANSFORMATION);
}

void CUnit::StepEnteringTransformation() {
  using namespace unit_transform;
  // Serves both entering states. It returns on each call while the folding runs, and goes on once
  // that has ended or another animation has replaced it.
  if (m_nAnimation == kFold && AdvanceAnimation()) return;
  const bool cloning = m_nUnitState == STATE_ENTERING_CLONING;
  auto* building = dynamic_cast<CActive*>(m_pTransformBuilding);
  // Without a building, or without a target when transforming, the unit unfolds and leaves by the
  // state matching how it came in.
  if (!building || (!cloning && !m_nTransformTarget)) {
    DropTransformBuilding();
    StartAnimation(kUnfold);
    SetState(cloning ? STATE_LEAVING_CLONING : STATE_LEAVING_TRANSFORMATION);
    return;
  }
  // This extra reference keeps the building alive through the hook and the release of the unit's
  // own reference below.
  building->AddRef();
  const CPosition at = building->m_Pos;
  m_nCarriedResources = 0;
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  // A ground unit moves to the building's cell centre but keeps its height and direction. A flying
  // one needs no move, as the building was placed at its own point.
  if (m_nMovementKind == MOVEMENT_GROUND) Relocate(CPosition{at.x, at.y, m_Pos.z}, m_Dir);
  ResetWeapons();
  building->SetSeenMask(GetSeenMask());
  int32_t ticks = RecordInt(RV_UNIT_CLONE_TIME);
  const int32_t timeColumn = IsUnitType(m_nTransformTarget) ? int32_t(RV_UNIT_TRANSFORM_TIME) : int32_t(BV_TRANSFORM_TIME);
  if (!cloning) ticks = GetParamInt(m_nTransformTarget, timeColumn);
  if (GetUnitHooks().transformBuildingTakeIn) GetUnitHooks().transformBuildingTakeIn(building, this, ticks);
  CStoreable* held = m_pTransformBuilding;
  // The unit gives up its hold without the release hook of DropTransformBuilding, because the
  // building is now in use.
  m_pTransformBuilding = nullptr;
  held->Release();
  building->Release();
  SetState(cloning ? STATE_CLONING : STATE_TRANSFORMING);
  // Holds the last frame, then clears the animation number so that no animation counts as running
  // while the unit is inside.
  if (m_nLastFrame > 0) SetAnimationValue(m_nLastFrame);
  m_nAnimation = -1;
}

// Ends in one of three ways: the unit comes back with a clone, it is replaced by the target
// objects, or it comes back alone. Each entry put into the results carries one reference, which
// the receiver takes over.
void CUnit::FinishTransformation(CActive* building, std::vector<CActive*>* results) {
  using namespace unit_transform;
  if (!building || !results) return;
  CObjectWorld* world = building->m_pWorld ? building->m_pWorld : m_pWorld;
  const bool air = m_nMovementKind != MOVEMENT_GROUND;
  // The state is set both before and after placing, so the unit ends in it even if placing or
  // stopping changes it. The AddRef supplies the reference for the results entry, which new
  // objects already bring from their creation.
  auto putBack = [&](int32_t state) {
    TakeRatio(this, building);
    SetState(state);
    CreatePosition(world, m_Pos, m_Dir, 0, 0, 0);
    if (air) {
      SetPosition(m_Pos, m_Dir);
      if (m_pMovement) m_pMovement->Stop();
    }
    SetState(state);
    StartAnimation(kUnfold);
    AddRef();
    results->push_back(this);
  };
  // The range tests rely on the cloning states 10..13 and the transformation states 14..17 being
  // consecutive.
  if (m_nUnitState >= STATE_ENTERING_CLONING && m_nUnitState <= STATE_LEAVING_CLONING) {
    putBack(12);
    // The clone's place: the building's first unit slot, else its first
    // footprint cell off the anchor, else 64 up and left of the unit.
    CPosition place = Offset(m_Pos, -64, -64, m_Pos.z);
    const CModelDesc* m = ModelOf(building);
    if (SlotPlace(building, 0, &place)) {
      // SlotPlace wrote the building's height; the clone takes the height of the unit it copies,
      // which matters in the air.
      place.z = m_Pos.z;
    } else if (m && !m->bNoFootprint) {
      for (const CFootprintCell& c : m->footprints[0].cells) {
        // The anchor cell is skipped because the clone would stand on the building's centre, where
        // the original is.
        if (c.dx == 0 && c.dy == 0) continue;
        int32_t ox = 0, oy = 0;
        Turn(256 * c.dx, 256 * c.dy, building->m_Dir.heading, &ox, &oy);
        place = Offset(building->m_Pos, ox, oy, m_Pos.z);
        break;
      }
    }
    CUnit* clone = dynamic_cast<CUnit*>(CreateObjectForPlayer(m_nParamID, m_pPlayer, -1, 0));
    // If no clone can be made, the original is already back in the results, so the unit is not
    // lost.
    if (!clone) return;
    // The low 16 bits of the running command's parameter, so 0x00050007 gives 7; -1 when the unit
    // is under a different command or none.
    const int32_t order = m_pCommand && m_pCommand->m_nType == eCommandCloneUnit ? (m_pCommand->m_nParam & 0xFFFF) : -1;
    TakeRatio(clone, building);
    clone->SetState(STATE_CLONING_DONE);
    clone->PlaceNew(world, place, m_Dir, m_nDesignIndex, -1, order);
    if (clone->m_nMovementKind != MOVEMENT_GROUND) {
      clone->SetPosition(place, m_Dir);
      if (clone->m_pMovement) clone->m_pMovement->Stop();
    }
    clone->SetState(STATE_CLONING_DONE);
    clone->StartAnimation(kUnfold);
    PlayAnnouncement(kAnnounceUnit, place, nullptr);
    ++GetSpecialistStatistics().clones;
    results->push_back(clone);  // the creation's reference
    return;
  }
  if (m_nUnitState >= STATE_ENTERING_TRANSFORMATION && m_nUnitState <= STATE_LEAVING_TRANSFORMATION && CanTransformInto(m_nTransformTarget, 0)) {
    const ParamID target = m_nTransformTarget;
    const bool unitTarget = IsUnitType(target);
    SetState(STATE_TRANSFORMATION_DONE);
    // A record count of 0 or less still gives one unit, and a building target gives exactly one
    // object.
    const int32_t n = unitTarget ? std::clamp(GetParamInt(target, RV_UNIT_TRANSFORM_COUNT), 1, kMaxResults) : 1;
    const CModelDesc* m = ModelOf(building);
    const std::vector<CFootprintCell>* cells = m && !m->bNoFootprint ? &m->footprints[0].cells : nullptr;
    const uint8_t d = building->m_Dir.heading;
    const int32_t order =
        m_pCommand && m_pCommand->m_nType == eCommandTransformUnit ? (m_pCommand->m_nParam & 0xFFFF) : -1;
    bool announced = false;
    for (int32_t i = 0; i < n; ++i) {
      CStoreable* made = CreateObjectForPlayer(target, m_pPlayer, -1, 0);
      auto* object = dynamic_cast<CActive*>(made);
      if (!object) {
        if (made) made->Release();
        // A result that cannot be created is skipped, so the list may hold fewer than n objects.
        continue;
      }
      TakeRatio(object, building);
      CPosition place = m_Pos;
      // Places are tried in this order: a unit slot, the unit's own point for a single result, two
      // rows when the footprint has fewer cells than results, else the footprint cell with the
      // result's index.
      const bool slot = i < kSlots && SlotPlace(building, i, &place);
      if (!slot && n < 2) {
        place = m_Pos;
        // A building target is set on the ground surface, with a negative height counting as 0.
        if (!unitTarget && world) place.z = static_cast<uint16_t>(std::max(world->GetSurfaceHeight(place.x, place.y), 0));
      } else if (!slot && (!cells || static_cast<int32_t>(cells->size()) < n)) {
        // Two rows across the building.
        const int32_t q = std::max(n / 2, 1);
        // For n = 4, q is 2 and dx is 256 / 3 - 128 = -43, then 512 / 3 - 128 = 42. The four
        // results stand at (-43, -43), (42, -43), (-43, 42) and (42, 42) before the turn.
        const int32_t dx = ((i % q) * 256 + 256) / (q + 1) - 128, dy = i < q ? -43 : 42;
        int32_t ox = 0, oy = 0;
        Turn(dx, dy, d, &ox, &oy);
        place = Offset(building->m_Pos, ox, oy, m_Pos.z);
      } else if (!slot) {
        int32_t ox = 0, oy = 0;
        Turn(256 * (*cells)[static_cast<size_t>(i)].dx, 256 * (*cells)[static_cast<size_t>(i)].dy, d, &ox, &oy);
        place = Offset(building->m_Pos, ox, oy, m_Pos.z);
      }
      if (!unitTarget) {
        // A building is placed and then handed to its owner here, while a unit goes through
        // PlaceNew with the order number.
        object->CreatePosition(world, place, building->m_Dir, 0, 0, 0);
        if (auto* owner = dynamic_cast<CPlayer*>(m_pPlayer)) owner->AddObject(object, 0);
        object->m_nFlags |= kTransformingBuilding;
        // The flag limits the announcement to one for the whole group.
        if (!announced) PlayAnnouncement(kAnnounceBuilding, m_Pos, nullptr), announced = true;
      } else if (auto* u = dynamic_cast<CUnit*>(object)) {
        u->SetState(STATE_TRANSFORMATION_DONE);
        u->PlaceNew(world, place, building->m_Dir, -1, -1, order);
        if (u->m_nMovementKind != MOVEMENT_GROUND) {
          u->SetPosition(place, building->m_Dir);
          if (u->m_pMovement) u->m_pMovement->Stop();
        }
        u->SetState(STATE_TRANSFORMATION_DONE);
        u->StartAnimation(kUnfold);
        if (!announced) PlayAnnouncement(kAnnounceUnit, m_Pos, nullptr), announced = true;
      }
      results->push_back(object);  // the creation's reference
    }
    ++GetSpecialistStatistics().unitTransformations;
    // Remove may drop the last outside reference, so the unit holds itself until it returns. After
    // the Release the object may be gone, and no member may be touched.
    AddRef();
    Remove(1);
    Release();
    return;
  }
  // Covers a transformation that can no longer be completed and any state outside both ranges: the
  // unit comes out unchanged apart from its hit points and seen mask.
  putBack(m_nUnitState >= STATE_ENTERING_TRANSFORMATION && m_nUnitState <= STATE_LEAVING_TRANSFORMATION ? STATE_TRANSFORMATION_DONE : STATE_CLONING_DONE);
}

void CUnit::LeaveTransformationBuilding(CActive* building) {
  SetLastContact(building);
  // Read before SetState overwrites it; it decides between the two leaving states.
  const bool cloned = m_nUnitState == STATE_CLONING || m_nUnitState == STATE_CLONING_DONE;
  StartAnimation(unit_transform::kUnfold);
  SetState(cloned ? STATE_LEAVING_CLONING : STATE_LEAVING_TRANSFORMATION);
}

void CUnit::StepLeavingTransformation() {
  using namespace unit_transform;
  if (m_nAnimation == kUnfold && AdvanceAnimation()) return;
  // Idle is set before the requests below are posted, and the later test of the state notices if
  // something else has already begun.
  SetStateAndContinue(STATE_IDLE);
  const bool flying = m_nMovementKind != MOVEMENT_GROUND;
  if (flying && m_pWorld) {
    CWorld* w = dynamic_cast<CWorld*>(m_pWorld);
    const int32_t cx = CellX(), cy = CellY();
    // A cell outside the height map counts as height 0, so no rise is requested there.
    const int32_t flight = w && w->m_arrFlightHeights.Contains(cx, cy) ? w->m_arrFlightHeights.At(cx, cy) : 0;
    if (m_Pos.z < flight) PostRequest(REQUEST_RISE);
  }
  if (IsOnGround()) {
    PushAsideLeavingUnits();
  } else if (m_nUnitState == STATE_IDLE) {
    // A flyer is asked to move by a single position unit, in place of the pushing aside done on
    // the ground.
    PostRequest(REQUEST_MOVE, m_Pos.x, m_Pos.y + 1, -1);
  }
  // With commands still waiting, a fresh execute command is set to get them going again; the local
  // reference is given back afterwards.
  if (m_Commands.GetSize() > 0) {
    CCommand* order = new CCommand(eCommandExecuteRecord);
    if (order) {
      SetCommand(order, 0, 0, 0);
      order->Release();
    }
  }
}
