/*
 * Runs a unit from creation to death: placing it on the map, stepping it each tick, handling owner
 * and damage, and saving, loading and hashing it. InitForPlayer brings in the crew and script,
 * CreatePosition makes the movement controller and registers the unit with its owner, and Update
 * then steps the base, script, state and flying controller in that order. Movement, registration
 * and script loading go through one global hook table that may have empty entries. Linked objects
 * are counted, and DropLinks gives them back from the destructor, ReleaseLinks and a failed Load.
 */
#include "game/units/unit.h"
#include "game/objects/record_columns.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/units/specialists.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_array.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/units/ammo_carrier.h"
#include "game/units/bomb_unit.h"
#include "game/units/track_marks.h"
#include "game/world/world_hash.h"
#include "platform/x86/guest_memory.h"

namespace unit {

// The minor number stands in the top byte with the major below it, as in the 2.13 constant
// 0x0D020000. Compare versions through IsVersionAtLeast, not as plain integers.
const uint32_t kVersion23 = 0x03020000;
const uint32_t kVersion24 = 0x04020000;

CUnitHooks g_Hooks;

// Keeps the first error: a stream that has already failed retains its state.
void Fail(CStream* stream) {
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

template <class T>
void Drop(T** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
}

uint32_t Tick() { return GetGameServices().session->GetGameTick(); }

void SaveRequestWords(CStream* s, const CUnitRequest& r) {
  // The order of these six words is part of the saved form, and Load reads them back in the same
  // order.
  for (int32_t v : {r.nKind, r.nX, r.nY, r.nA, r.nB, r.nValue}) s->WriteU32(static_cast<uint32_t>(v));
}

}  // namespace unit

CUnitHooks& GetUnitHooks() { return unit::g_Hooks; }

int32_t RoundSavedUnitFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // A NaN differs from itself, which the first test uses. The limits come before the cast because
  // converting a float outside the int32 range is undefined.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;  // damaged value
  int32_t whole = static_cast<int32_t>(f);
  // Rounds up above one half and otherwise cuts toward zero: 2.5 gives 2, 2.75 gives 3, and -2.75
  // gives -2.
  return whole + ((f - static_cast<float>(whole)) > 0.5f ? 1 : 0);
}

// The largest distance from the centre to a side, whatever its sign: sides of -40, 40, 60 and -55
// give 60. SetTemplate uses it as the unit's radius.
int32_t GetVisualExtent(const CModelDesc* model) {
  if (!model) return 0;
  return std::max({std::abs(model->nLeft), std::abs(model->nRight), std::abs(model->nFront), std::abs(model->nBack)});
}

int32_t GetAirPlacementHeight(CStoreable* object) {
  if (object && IsClassOf(object->GetClassID(), CLASS_INFANTRY)) return 256;
  if (object && IsClassOf(object->GetClassID(), CLASS_PLANE)) return 768;
  return 512;
}

const char* GetUnitScriptFile(uint32_t classId, int32_t* kind) {
  static const struct {
    uint32_t id;
    const char* file;
    int32_t kind;
  } table[] = {
      {CLASS_BUILD_ROBOT, "Scripts\\Units\\BuildRobot.zco", 1}, {CLASS_HARVESTER, "Scripts\\Units\\Harvester.zco", 3},
      {CLASS_SUPPLIER, "Scripts\\Units\\Supplier.zco", 4},      {CLASS_PLANE, "Scripts\\Units\\Plane.zco", 8},
      {CLASS_BOMB_UNIT, "Scripts\\Units\\Unit.zco", 0},         {CLASS_LASER_UNIT, "Scripts\\Units\\LaserUnit.zco", 9},
      {CLASS_TRANSPORTER, "Scripts\\Units\\Transporter.zco", 10}, {CLASS_HACKER, "Scripts\\Units\\Hacker.zco", 5},
      {CLASS_AGENT, "Scripts\\Units\\Agent.zco", 7},            {CLASS_HERO, "Scripts\\Units\\Hero.zco", 6},
      {CLASS_INFANTRY, "Scripts\\Units\\Infantry.zco", 2},      {CLASS_UNIT, "Scripts\\Units\\Unit.zco", 0},
  };
  // The first matching row wins, and IsClassOf also accepts derived classes. A row for a derived
  // class must therefore stand before its base; CLASS_UNIT ends the table because it would claim
  // the special units above it.
  for (const auto& row : table)
    if (IsClassOf(classId, row.id)) {
      if (kind) *kind = row.kind;
      return row.file;
    }
  if (kind) *kind = -1;
  return nullptr;
}

CScriptModule* LoadUnitScriptModule(const char* file, int32_t kind) {
  if (!file || kind < 0 || !IsValidScriptFile(file)) return nullptr;
  // The value stored for the file must equal the kind from the table, for example 4 for the
  // supplier's script; otherwise the script is not loaded.
  if (CFileManager::GetFileValue("%s", file) != static_cast<uint32_t>(kind)) return nullptr;
  return CScriptModule::AcquireByPath(file);
}

// --- construction and links ----------------------------------------------------

CUnit::CUnit() {}

uint32_t UnitScriptHandle(CRefObject* object) {
  return object ? ScriptArrays::GetUnitBinding().handleOf(object) : 0;
}

CUnit::~CUnit() {
  // The script ends first, while the links its closing entry may use are still there. The handle
  // is withdrawn after that.
  DestroyScript();
  ScriptHandles().Remove(static_cast<CRefObject*>(this));  // scripts' handles of it go stale
  delete m_pMovement;
  m_pMovement = nullptr;
  if (m_pTrackMarks) m_pTrackMarks->Release();
  m_pTrackMarks = nullptr;
  DropLinks();
}

// Every slot is left null, so this may run again, as when the destructor follows ReleaseLinks. The
// script, controller and track marks are not links in this sense and are freed separately.
void CUnit::DropLinks() {
  for (CUnitRequest& r : m_Request) unit::Drop(&r.pTarget);
  unit::Drop(&m_pEngineEffect);
  unit::Drop(&m_pCrew);
  unit::Drop(&m_pCarrier);
  unit::Drop(&m_pMountedOn);
  unit::Drop(&m_pEntered);
  unit::Drop(&m_pLastContact);
  unit::Drop(&m_pLaunchBuilding);
  unit::Drop(&m_pResourceSource);
  unit::Drop(&m_pTransformBuilding);
  unit::Drop(&m_pEffect);
  unit::Drop(&m_pScriptLink);
}

void CUnit::DropEntered() { unit::Drop(&m_pEntered); }

void CUnit::SetScriptLink(CStoreable* other) {
  if (other == this) return;
  // Counting the new object before dropping the old one makes it harmless to set the same link
  // twice. A link to the unit itself is ignored above, as it would be a reference cycle of one.
  if (other) other->AddRef();
  unit::Drop(&m_pScriptLink);
  m_pScriptLink = other;
}

void CUnit::ReleaseLinks() {
  // The outermost call alone clears the flag. A derived class that raised it before calling here,
  // as CTransporter does, keeps it up until its own work is done.
  const bool outer = !m_bReleasingLinks;
  m_bReleasingLinks = 1;
  CActive::ReleaseLinks();
  DestroyScript();
  if (m_pMovement) m_pMovement->ReleaseLinks();
  // The crew may hold its vehicle as carrier, so both can reach each other; the flag test stops
  // them from calling back and forth.
  if (m_pCrew && !m_pCrew->IsReleasingLinks()) m_pCrew->ReleaseLinks();
  DropLinks();
  if (m_pTrackMarks) m_pTrackMarks->RemoveTrails();
  if (outer) m_bReleasingLinks = 0;
}

void CUnit::SetTemplate(ParamID id) {
  CActive::SetTemplate(id);
  m_nRadius = GetVisualExtent(m_Visual.pModel);
  m_nMovingAnimation = static_cast<uint8_t>(ComputeMovingAnimation());
}

void CUnit::InitForPlayer(void* design, void* player) {
  CActive::InitForPlayer(design, player);
  if (design) m_nDesignIndex = static_cast<const CDesignParts*>(design)->id;
  // Built up from zero, so abilities of equipment that is no longer fitted do not linger.
  // UpdateParameters repeats the same collection later.
  m_nEquipmentAbilities = 0;
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_EQUIPMENT49))
      m_nEquipmentAbilities |= static_cast<uint32_t>(m_Parts[i]->RecordInt(RV_EQUIPMENT_ABILITY));
  m_nMovingAnimation = static_cast<uint8_t>(ComputeMovingAnimation());
  CreateEffects();
  // The crew the record names, then the unit script.
  if (ParamID crewType = static_cast<ParamID>(RecordInt(RV_UNIT_CREW))) {
    CSerializable* made = CreateObjectByClassID(static_cast<uint32_t>(GetParamInt(crewType, RV_CLASS_ID)));
    CUnit* crew = dynamic_cast<CUnit*>(made);
    if (crew) {
      crew->SetTemplate(crewType);
      crew->InitForPlayer(nullptr, m_pPlayer);
      PutCrewInside(crew);
      // Gives back the reference from creation; the crew intake has taken its own if it accepted
      // the soldier.
      crew->Release();
    } else if (made) {
      // An object that is no unit has no holder yet, so it is deleted directly.
      delete made;
    }
  }
  // Comes last, so the script's opening entry finds crew, equipment abilities and effects in
  // place.
  CreateScript();
}

// --- controller ------------------------------------------------------------------

void CUnit::SetMovement(CUnitMovement* controller) {
  // Without this test, setting the current controller again would delete it and then store the
  // dead pointer. The unit owns its controller alone.
  if (controller == m_pMovement) return;
  delete m_pMovement;
  m_pMovement = controller;
  if (controller) controller->AttachToUnit(this);
}

int32_t CUnit::IsMovingOnLand() { return m_nMovementKind == MOVEMENT_GROUND && IsControllerBusy(); }

int32_t CUnit::IsControllerLanded() const {
  if (!m_pMovement) return 0;
  // With a controller but no hook to ask, the unit counts as landed.
  return unit::g_Hooks.isLanded ? unit::g_Hooks.isLanded(m_pMovement) : 1;
}

// Hovering units are on the ground while landed; winged ones never are.
int32_t CUnit::IsOnGround() {
  if (m_nMovementKind == MOVEMENT_GROUND) return 1;
  if (m_nMovementKind == MOVEMENT_HOVER) return IsControllerLanded();
  return 0;
}

int32_t CUnit::IsLandAirSwitchable() const {
  uint32_t f = GetAbilityFlags();
  return ((f & 0x3) == 0x3) || ((f & (ABILITY_HOVER | ABILITY_MAY_LAND)) == (ABILITY_HOVER | ABILITY_MAY_LAND));
}

// The argument matters to units that can switch between land and air. The rest take the first
// ability found, ground before hover before winged, and a unit with none of them gets ground
// movement.
int32_t CUnit::ChooseMovementKind(int32_t onGround) {
  uint32_t f = GetAbilityFlags();
  if (IsLandAirSwitchable()) return onGround ? MOVEMENT_GROUND : MOVEMENT_HOVER;
  if (f & ABILITY_GROUND) return MOVEMENT_GROUND;
  if (f & ABILITY_HOVER) return MOVEMENT_HOVER;
  if (f & ABILITY_WINGED) return MOVEMENT_WINGED;
  return MOVEMENT_GROUND;
}

void CUnit::GetMovementValues(int32_t* ground, int32_t* air, int32_t* groundTurn, int32_t* airTurn,
                              int32_t* animSpeed, int32_t refresh) {
  int32_t v[4] = {RecordInt(RV_UNIT_GROUND_SPEED), RecordInt(RV_UNIT_AIR_SPEED), RecordInt(RV_UNIT_GROUND_TURN), RecordInt(RV_UNIT_AIR_TURN)};
  // Equipment adds its four consecutive record values to ground speed, air speed, ground turn and
  // air turn, so the order of v must match the record's.
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_EQUIPMENT49))
      for (int k = 0; k < 4; ++k) v[k] += m_Parts[i]->RecordInt(RV_EQUIPMENT_SPEED0 + k);
  // Read before the night reduction, so the animation speed keeps the full value.
  if (animSpeed) *animSpeed = v[0];
  const bool slowed = IsSlowedByLights();
  // Halves positive values but never to zero: 5 becomes 2, and 1 stays 1 because 0 is raised
  // again. Zero and negative values are left alone.
  if (slowed)
    for (int32_t& value : v)
      if (value > 0) value = std::max(static_cast<int32_t>(int64_t(value) * 50 / 100), 1);
  // With refresh 0 this is a pure query; otherwise the slowed flag and the engine effect follow
  // the values just worked out.
  if (refresh) {
    if (slowed)
      m_nFlags |= UNIT_SLOWED;
    else
      m_nFlags &= ~UNIT_SLOWED;
    if (m_pEngineEffect) m_pEngineEffect->SetHalfRate(slowed ? 1 : 0);
  }
  if (ground) *ground = v[0];
  if (air) *air = v[1];
  if (groundTurn) *groundTurn = v[2];
  if (airTurn) *airTurn = v[3];
}

int32_t CUnit::IsSlowedByLights() const {
  return GetAnimationMode() == 2 && (m_nState & ACTIVE_HAS_ANIMATION) && m_pWorld && m_pWorld->IsNight();
}

void CUnit::RefreshMovementValues() {
  int32_t ground = 0, air = 0, groundTurn = 0, airTurn = 0, anim = 0;
  // Called even without a controller, because the refresh also updates the slowed flag and the
  // engine effect.
  GetMovementValues(&ground, &air, &groundTurn, &airTurn, &anim, 1);
  if (!m_pMovement) return;
  if (m_nMovementKind == MOVEMENT_GROUND)
    m_pMovement->SetSpeed(ground, groundTurn);
  else
    m_pMovement->SetSpeed(air, airTurn);
}

int32_t CUnit::CreateMovementController(int32_t kind) {
  const bool had = m_pMovement != nullptr;
  // The old controller is deleted before the new one is made. If the factory hook is missing or
  // makes none, the unit keeps the new kind without a controller.
  SetMovement(nullptr);
  m_nMovementKind = kind;
  int32_t ground = 0, air = 0, groundTurn = 0, airTurn = 0, anim = 0;
  GetMovementValues(&ground, &air, &groundTurn, &airTurn, &anim, 1);
  m_nAnimationSpeed = anim;
  CUnitMovement* controller = nullptr;
  if (unit::g_Hooks.createController) {
    if (kind == MOVEMENT_HOVER || kind == MOVEMENT_WINGED)
      controller = unit::g_Hooks.createController(kind, m_nRadius, air, airTurn);
    else
      controller = unit::g_Hooks.createController(kind, m_nRadius, ground, groundTurn);
  }
  const uint32_t f = GetAbilityFlags();
  SetMovement(controller);
  if (controller && kind != MOVEMENT_GROUND && (f & ABILITY_HOVER_OPTION) && unit::g_Hooks.setOption)
    unit::g_Hooks.setOption(controller, ABILITY_HOVER_OPTION, 1);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  if (controller && (f & ABILITY_IMMOBILE) && kind == MOVEMENT_HOVER && unit::g_Hooks.setOption)
    unit::g_Hooks.setOption(controller, 0x600, 1);
  RaiseScriptEvent(3);
  // A mark shows ground and air units differently, so a change of controller redraws it. For a
  // first controller CreatePosition refreshes the mark itself.
  if ((m_nFlags & OBJ_ON_GRID) && had) RefreshMinimapMark();
  // Hit stuns ground units alone, so a leftover stun ends when the unit changes to flying.
  if (kind != MOVEMENT_GROUND) m_nStun = 0;
  return kind;
}

int32_t CUnit::GetMinimapMark(int32_t* column, int32_t* row) {
  *column = IsSelected() ? 4 : IsOnGround() ? 1 : 2;
  const CPlayer* owner = dynamic_cast<const CPlayer*>(m_pPlayer);
  *row = owner && owner->m_pGamePlayer ? owner->m_pGamePlayer->m_nTeam : 0;
  return 1;
}

void CUnit::SetSelected(int32_t on, int32_t withSound) {
  const bool was = IsSelected();
  CActive::SetSelected(on, withSound);
  // The mark's column depends on the selection, so a change marks the unit's own cell again.
  if (was != IsSelected() && (m_nFlags & OBJ_ON_GRID) && m_pWorld) MoveMinimapMark(CellX(), CellY());
}

// --- placing ---------------------------------------------------------------------

void CUnit::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                           int32_t c) {
  const uint32_t f = GetAbilityFlags();
  const int32_t surface = world ? world->GetHeight(pos.x, pos.y) : 0;
  const int32_t flight = unit::g_Hooks.modelFlightHeight ? unit::g_Hooks.modelFlightHeight(this) : 0;
  int32_t onGround = 0;
  // Units with both low ability bits count as on the ground up to 128 above the surface: at
  // surface 500, height 628 is ground and 629 is air.
  if ((f & 0x3) == 0x3) {
    onGround = pos.z <= surface + 128;
  } else if ((f & (ABILITY_HOVER | ABILITY_MAY_LAND)) == (ABILITY_HOVER | ABILITY_MAY_LAND) && world) {
    const uint8_t* occ = world->OccupancyAt(pos.x >> 8, pos.y >> 8);
    const uint8_t cell = world->GetCellByte(pos.x >> 8, pos.y >> 8);
    // Height alone is not enough for a hovering unit that may land. The occupancy and cell bytes
    // must pass as well, and a missing occupancy entry means it stays in the air.
    onGround = pos.z <= surface + flight + 128 && occ && !(*occ & 3) && !(cell & 0x10) && (cell & 0xF) <= 2;
  }
  CPosition p = pos;
  CDirection d = dir;
  // A unit with the ground but not the hover ability always has its height set here. Others keep
  // the height asked for unless it is too low: with surface 500 and flight height 0, 563 is
  // corrected and 564 is kept.
  if (!(!(f & ABILITY_GROUND) || (f & ABILITY_HOVER)) || pos.z < surface + flight + 64) {
    const bool flyingController = !m_pMovement || m_nMovementKind != MOVEMENT_GROUND;
    if ((((f & ABILITY_HOVER) && !(f & ABILITY_GROUND) && !onGround && flyingController) || (f & ABILITY_WINGED)) &&
        HasRequiredCrew()) {
      // Being lifted into the air needs the required crew; without it the unit is set on the
      // terrain below. An ordinary unit over surface 500 gets 500 + 512 + 128 = 1140, clamped
      // because z has 16 bits.
      p.z = static_cast<uint16_t>(std::clamp(surface + GetAirPlacementHeight(this) + 128, 0, 0xFFFF));
    } else if (world) {
      CStoreable::ComputeTerrainAlignment(world, m_Visual.pModel, &p, &d, GetAlignMode());
      if (f & (ABILITY_HOVER | ABILITY_WINGED)) p.z = static_cast<uint16_t>(std::clamp(p.z + flight, 0, 0xFFFF));
    }
  }
  CActive::CreatePosition(world, p, d, a, b, c);
  // Relocate places a unit that already has a controller, so one is made only when there is none,
  // and its kind follows from where the unit stands.
  if (!m_pMovement) {
    CreateMovementController(ChooseMovementKind(onGround));
    if (IsLandAirSwitchable() && (f & ABILITY_LANDING_ANIMATIONS) && m_nMovementKind == MOVEMENT_GROUND) {
      StartAnimation(16);
      // Jumps to the last frame, so a unit that starts on the ground appears landed instead of
      // playing the animation from its beginning.
      if (m_nLastFrame > 0) SetAnimationValue(m_nLastFrame);
      m_nAnimation = -1;
      if (unit::g_Hooks.weaponsLanded) unit::g_Hooks.weaponsLanded(this, 1);
    }
  }
  if (!m_pTrackMarks) CreateTrackMarks();
  ResetPose();
  SoundIdleStart();
  // Does nothing when the unit is already registered, as after Relocate or from PlaceNew.
  RegisterWithOwner(nullptr, a, c);
  if (m_pCrew) m_pCrew->m_pWorld = world;
  m_nFlags |= UNIT_ACTED;
  if (m_pPlayer) m_nSeenBy = m_pPlayer->GetVisionAllyMask();
  // A unit placed where the local player sees it is marked on the minimap
  // at once, not only once it moves or is selected.
  RefreshMinimapMark();
  // Picks the value from a table by cell and type instead of drawing a random number, so the same
  // placement gives the same start.
  const uint8_t t = g_RandomTable[static_cast<uint32_t>(CellX() + CellY() + static_cast<int32_t>(m_nParamID)) & 0xFF];
  // Spreads the first timer events of similar units over the period: period 100 with table value
  // 64 starts the countdown at 25.
  if (m_nScriptPeriod > 0) m_nScriptCountdown = static_cast<int16_t>(m_nScriptPeriod * t / 256);
  if (m_pScript) m_pScript->SetCountdown(t % 20);
}

void CUnit::PlaceNew(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                     int32_t c) {
  // Raising the flag beforehand makes the registration inside CreatePosition do nothing, so the
  // hook is called once, after the placing is complete.
  const bool setFlag = !(m_nFlags & UNIT_REGISTERED);
  if (setFlag) m_nFlags |= UNIT_REGISTERED;
  CreatePosition(world, pos, dir, 0, 0, 0);
  if (setFlag && unit::g_Hooks.registerUnit) unit::g_Hooks.registerUnit(this, 1);
  (void)a, (void)b, (void)c;
}

void CUnit::Relocate(const CPosition& pos, const CDirection& dir) {
  CPosition p = pos;
  CDirection d = dir;
  CObjectWorld* world = m_pWorld;
  if (!world) return;
  // Taking the unit off the map may give up the reference that kept it alive, so one is held until
  // it is placed again.
  AddRef();
  if (m_nMovementKind == MOVEMENT_HOVER || m_nMovementKind == MOVEMENT_WINGED) {
    CWorld* w = m_pMovement ? m_pMovement->GetWorld() : nullptr;
    (void)w;
    p.z = static_cast<uint16_t>(std::clamp(world->GetHeight(p.x, p.y) + GetAirPlacementHeight(this), 0, 0xFFFF));
    d.pitch = d.roll = 0;
  } else {
    CStoreable::ComputeTerrainAlignment(world, m_Visual.pModel, &p, &d, GetAlignMode());
  }
  // This is not a full removal: script, crew and registration with the owner stay.
  Remove(0);
  CreatePosition(world, p, d, 0, 0, 0);
  // The controller survives the move, so a route planned from the old place has to be planned
  // again from the new one.
  if (m_pMovement) m_pMovement->Replan();
  Release();
}

void CUnit::RegisterWithOwner(CStoreable*, int32_t, int32_t) {
  // The flag makes registering and unregistering a strict pair: repeated calls in one direction
  // reach the hook once.
  if (m_nFlags & UNIT_REGISTERED) return;
  m_nFlags |= UNIT_REGISTERED;
  if (unit::g_Hooks.registerUnit) unit::g_Hooks.registerUnit(this, 1);
  if (m_pCrew) m_pCrew->RegisterWithOwner(nullptr, 0, 0);
}

void CUnit::UnregisterFromOwner(int32_t, int32_t) {
  if (!(m_nFlags & UNIT_REGISTERED)) return;
  m_nFlags &= ~UNIT_REGISTERED;
  if (unit::g_Hooks.registerUnit) unit::g_Hooks.registerUnit(this, 0);
}

void CUnit::Remove(int32_t full) {
  AddRef();
  if (m_pTrackMarks) {
    // Marks that are still fading are handed to the world through the hook, so the trails can
    // outlast the unit on the terrain.
    if (!m_pTrackMarks->AllFaded() && unit::g_Hooks.keepTrackMarks && m_pWorld) {
      unit::g_Hooks.keepTrackMarks(m_pWorld, m_pTrackMarks);
    } else {
      delete m_pTrackMarks;
    }
    m_pTrackMarks = nullptr;
    m_bTrackMarksReset = 0;
  }
  if (full) {
    if (m_pCrew) m_pCrew->Discard(0, 2);
    unit::Drop(&m_pTransformBuilding);
  }
  m_nFlags |= UNIT_ACTED;
  // Noted before the base removal, after which the flag can no longer tell whether a minimap mark
  // has to go.
  const bool wasOnMap = (m_nFlags & OBJ_ON_GRID) != 0;
  // The script's closing entry runs before the base takes the unit off the map, while
  // unregistering follows afterwards.
  if (full) DestroyScript();
  CActive::Remove(full);
  if (full) UnregisterFromOwner(0, 2);
  if (wasOnMap) ShowOnMinimap(0);
  Release();
}

void CUnit::Discard(int32_t a, int32_t b) {
  if (m_pCrew) m_pCrew->Discard(0, 2);
  // Cleared first, so code reached from unregistering or releasing the links already sees a unit
  // that is no longer live.
  m_nFlags &= ~OBJ_LIVE;
  UnregisterFromOwner(a, b);
  ReleaseLinks();
}

void CUnit::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  // The crew may answer for the vehicle: a nonzero result ends the kill here, with the unit left
  // as it is.
  if (m_pCrew && m_pCrew->OnVehicleDestroyed(this)) return;
  const bool registered = (m_nFlags & UNIT_REGISTERED) != 0;
  AddRef();
  // Units inside buildings or vehicles are counted with their holder.
  if (registered && (m_nFlags & OBJ_ON_GRID) && unit::g_Hooks.unitKilled) unit::g_Hooks.unitKilled(this, killer);
  // With the flag down, any unregistering reached from the base Kill does nothing. It is raised
  // again below so that the call with 1 and 0 is the one that tells the owner.
  m_nFlags &= ~UNIT_REGISTERED;
  CActive::Kill(missile, killer, hitValue, chemical);
  if (registered) {
    m_nFlags |= UNIT_REGISTERED;
    UnregisterFromOwner(1, 0);
  }
  Release();
}

void CUnit::SetOwner(COwnerPlayer* player) {
  const bool registered = (m_nFlags & UNIT_REGISTERED) != 0;
  // Must come before the owner changes, so the unit leaves the books of the old player; it is
  // entered with the new one below.
  if (registered) UnregisterFromOwner(0, 3);
  CActive::SetOwner(player);
  if (m_nFlags & OBJ_ON_GRID) RefreshMinimapMark();
  if (registered) RegisterWithOwner(nullptr, 0, 0);
  // The crew changes sides with its vehicle, but an agent keeps its own player.
  if (m_pCrew && m_pCrew->m_pPlayer != player && !IsClassOf(m_pCrew->GetClassID(), CLASS_AGENT))
    m_pCrew->SetOwner(player);
}

// --- damage ------------------------------------------------------------------------

int32_t CUnit::EntrenchedArmour(int32_t a) const {
  if (!(m_nFlags & UNIT_ENTRENCHED)) return a;
  // Entrenching closes part of the gap to 100: armour 40 with a record value of 50 gives 40 + 60 *
  // 50 / 100 = 70. Armour thus cannot pass 100.
  return std::min(100, a + (100 - a) * RecordInt(RV_UNIT_ENTRENCH_ARMOUR) / 100);
}

int32_t CUnit::GetMaxHP() {
  int32_t base = RecordInt(RV_STOREABLE_MAX_HP);
  // The crew's bonus is a percentage of the record value: 200 with a bonus of 10 gives 220. The
  // product is formed in 64 bits so it cannot overflow.
  if (m_pCrew) base += static_cast<int32_t>(int64_t(base) * m_pCrew->GetCrewHPBonus() / 100);
  return base;
}

void CUnit::HitHP(int32_t amount, int32_t second) { CActive::HitHP(amount, second); }

int32_t CUnit::Hit(const CDamageRecord& record) {
  if (record.pMissile && record.pMissile->RecordInt(RV_MISSILE_STUN_TICKS) > 0 && m_nMovementKind == MOVEMENT_GROUND) {
    // A new stun replaces the remaining one, even a longer one, and is capped at what the 16-bit
    // counter holds.
    m_nStun = static_cast<int16_t>(std::min(record.pMissile->RecordInt(RV_MISSILE_STUN_TICKS), 0x7FFF));
    OnDamaged();
  }
  return CActive::Hit(record);
}

void CUnit::OnElectronicsDamaged() {
  if (unit::g_Hooks.resetWeapons) unit::g_Hooks.resetWeapons(this);
  if (m_pMovement) m_pMovement->Stop();
  ResetPose();
  SoundIdle();
  if (m_pEngineEffect) m_pEngineEffect->SetPaused(1);
}

void CUnit::UpdateParameters() {
  CActive::UpdateParameters();
  m_nEquipmentAbilities = 0;
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_EQUIPMENT49))
      m_nEquipmentAbilities |= static_cast<uint32_t>(m_Parts[i]->RecordInt(RV_EQUIPMENT_ABILITY));
  m_nMovingAnimation = static_cast<uint8_t>(ComputeMovingAnimation());
  RefreshMovementValues();
}

void CUnit::OnAttackedBy(CStoreable* attacker) {
  if (!(m_nFlags & OBJ_ON_GRID) || !m_pScript) return;
  // The script receives a handle and not a pointer; an attack without a known attacker is raised
  // with handle 0.
  m_pScript->RaiseEvent(0, UnitScriptHandle(attacker));
}

int32_t CUnit::Repair() {
  if (!IsClassOf(GetClassID(), CLASS_INFANTRY)) {
    const int32_t max = GetMaxHP();
    // Answers 0 when nothing was missing, so 1 means hit points were really restored.
    if (m_nHP >= max) return 0;
    SetHP(max);
    return 1;
  }
  // A carried soldier's repair goes to the object it is in.
  if ((m_nFlags & UNIT_CARRIED) && m_pCarrier && IsClassOf(m_pCarrier->GetClassID(), CLASS_ACTIVE))
    return static_cast<CActive*>(m_pCarrier)->Repair();
  return 0;
}

void CUnit::SetCamouflaged(int32_t on) {
  if (on)
    m_nFlags |= UNIT_CAMOUFLAGED;
  else
    m_nFlags &= ~UNIT_CAMOUFLAGED;
  SetVisualFlag(0);
}

int32_t CUnit::IsParkedOnGround() const {
  return !(GetAbilityFlags() & ABILITY_NEVER_PARKED) && m_nMovementKind == MOVEMENT_GROUND &&
         !(m_pMovement && m_pMovement->IsMoving());
}

int32_t CUnit::CanBeNudged() const {
  return m_nUnitState == STATE_IDLE && HasRequiredCrew() && const_cast<CUnit*>(this)->IsElectronicsWorking() &&
         !(m_nFlags & (UNIT_BUILDING_LAUNCH | UNIT_NUDGE_BLOCKED)) && !IsSpecialMode() && !IsEntrenched() &&
         !IsImmobile();
}

// --- unit script -------------------------------------------------------------------

void CUnit::CreateScript() {
  int32_t kind = 0;
  // The script follows from the class in the unit's record, not from the C++ class of the object.
  // A unit without a record gets none.
  const char* file = m_pRecord ? GetUnitScriptFile(static_cast<uint32_t>(RecordInt(RV_CLASS_ID)), &kind) : nullptr;
  CScriptModule* module = nullptr;
  if (file) module = unit::g_Hooks.loadScript ? unit::g_Hooks.loadScript(file, kind) : nullptr;
  SetScript(module);
  // Returns the reference that came from loading the module, whether or not an instance was made.
  if (module) CScriptModule::Release(module);
}

// The creation value of a unit's script instance: its loop budget.
constexpr int32_t kScriptLoopBudget = 0x4000;

void CUnit::SetScript(CScriptModule* module) {
  DestroyScript();
  m_nScriptPeriod = m_nScriptCountdown = 0;
  if (!module) return;
  m_pScript = CScriptInstance::Create(module, UnitScriptHandle(this), kScriptLoopBudget);
  // Entry 3 opens a script and entry 4, called in DestroyScript, closes it. The opening entry runs
  // after m_pScript is set, so events raised meanwhile reach the instance.
  if (m_pScript) m_pScript->CallEntry(3);
}

void CUnit::DestroyScript() {
  if (!m_pScript) return;
  CScriptInstance* script = m_pScript;
  // Cleared before the closing entry runs, so an event or a second DestroyScript coming from that
  // entry finds no script and returns.
  m_pScript = nullptr;
  script->CallEntry(4);
  CScriptInstance::Destroy(script);
}

void CUnit::RaiseScriptEvent(int32_t event, int32_t arg) {
  if (m_pScript) m_pScript->RaiseEvent(event, arg);
}

// --- per tick ----------------------------------------------------------------------

void CUnit::FetchForUpdate(int32_t stage) const {
  // These are cache hints for the coming Update and change nothing. They go in stages because the
  // pointers of one stage are read from memory the stage before asked for: first the unit, then
  // its script and controller, then the script's block.
  switch (stage) {
    case 0:
      FetchObjectBytes(this, sizeof(CUnit));
      break;
    case 1:
      CActive::FetchForUpdate(1);
      if (m_pScript) __builtin_prefetch(m_pScript);
      if (m_pMovement) FetchObjectBytes(m_pMovement, 128);
      break;
    default:
      CActive::FetchForUpdate(2);
      // The script's tick reads its countdown from the instance's block.
      if (m_pScript) {
        x86::GuestMemory& memory = x86::GuestMemory::Get();
        const uint32_t block = m_pScript->BlockAddress();
        __builtin_prefetch(memory.Base() + block);
        __builtin_prefetch(memory.StateTable() + (block >> x86::kPageShift));
      }
      break;
  }
}

int32_t CUnit::Update() {
  if (m_nStun > 0) --m_nStun;
  // A crashing unit does nothing but fall: script, orders and regeneration are skipped. When
  // fallStep answers 0, or there is no flying controller or hook, it is killed in this tick.
  if (m_nFlags & UNIT_CRASHING) {
    CountdownDrawn();
    if ((m_nMovementKind == MOVEMENT_HOVER || m_nMovementKind == MOVEMENT_WINGED) && m_pMovement &&
        unit::g_Hooks.fallStep) {
      const int32_t cx = CellX(), cy = CellY();
      const int32_t falling = unit::g_Hooks.fallStep(m_pMovement);
      if (cx != CellX() || cy != CellY()) MoveMinimapMark(CellX(), CellY());
      if (falling) return 1;
    }
    KillNow(nullptr);
    return 0;
  }
  // A unit without crew, with damaged electronics or in special mode skips CActive::Update. The
  // branch below calls the plain object's update and runs the parts and regeneration itself.
  const bool inactive = !HasRequiredCrew() || IsElectronicsDamaged() || IsSpecialMode();
  if (inactive) {
    if (!CStoreable::Update()) return 0;
    // Goes backwards and checks the size again, because a part's update may shorten the list.
    for (int32_t i = m_Parts.GetSize() - 1; i >= 0; --i)
      if (i < m_Parts.GetSize() && m_Parts[i]) m_Parts[i]->Update();
    if (m_nState & ACTIVE_UPKEEP) {
      StepHPRegeneration();
      StepShieldRegeneration();
      StepElectronicsRegeneration();
      StepReflectRegeneration();
      StepTimedEffect();
    }
    if (m_nRevealCountdown > 0) --m_nRevealCountdown;
    HideGathering();
    // A unit that became inactive while moving is stopped, and one state step lets the movement
    // state notice it.
    if (m_pMovement && m_pMovement->IsMoving()) {
      m_pMovement->Stop();
      StepState();
    }
    if (!CrewCheck()) return 0;
    // The order to leave the vehicle is the one that must still work here, so with it the tick
    // goes on to script and state.
    if (!(m_pCommand && m_pCommand->m_nType == eCommandExitCrew)) return 1;
  } else {
    if (!CActive::Update()) return 0;
  }
  // While a building launches the unit, its script, script timer and controller rest and just the
  // state is stepped.
  if (m_nFlags & UNIT_BUILDING_LAUNCH) {
    m_bMovedThisTick = 0;
    StepState();
  } else {
    if (m_pScript) m_pScript->Tick();
    // With a period of 30, event 1 is raised every 30 ticks; a period of 0 means no timer.
    if (m_nScriptPeriod > 0 && --m_nScriptCountdown <= 0) {
      m_nScriptCountdown = m_nScriptPeriod;
      RaiseScriptEvent(1);
    }
    m_bMovedThisTick = 0;
    StepState();
    // A flying unit needs its controller stepped even when its state did not move it. The flag,
    // cleared before StepState, keeps a controller that already moved from being stepped twice in
    // a tick.
    if ((m_nMovementKind == MOVEMENT_HOVER || m_nMovementKind == MOVEMENT_WINGED) && !m_bMovedThisTick &&
        m_pMovement) {
      const int32_t cx = CellX(), cy = CellY();
      m_pMovement->Update();
      if (cx != CellX() || cy != CellY()) MoveMinimapMark(CellX(), CellY());
    }
  }
  // The inactive branch has done this check already.
  if (!inactive && !CrewCheck()) return 0;
  // Night came or went, or the lights were switched: the speeds follow.
  if (IsSlowedByLights() != ((m_nFlags & UNIT_SLOWED) ? 1 : 0)) RefreshMovementValues();
  return 1;
}

// --- saved form --------------------------------------------------------------------

void CUnit::Save(CStream* stream) {
  CActive::Save(stream);
  CObjectStream* archive = dynamic_cast<CObjectStream*>(stream);
  if (archive) {
    // A script can be written to an object stream only. Another kind of stream is marked as
    // wrongly used, and an earlier error is left standing.
    CScriptInstance::Save(archive, m_pScript);
  } else if (stream->m_State == STREAM_OK) {
    stream->m_State = STREAM_BAD_CALL;
  }
  // From here on the order and width of the fields are the saved form. Load must read them in the
  // same order, and additions need a version test there.
  stream->WriteU16(static_cast<uint16_t>(m_nScriptPeriod));
  stream->WriteU16(static_cast<uint16_t>(m_nScriptCountdown));
  stream->WriteU32(static_cast<uint32_t>(m_nUnitState));
  for (const CUnitRequest& r : m_Request) {
    unit::SaveRequestWords(stream, r);
    WriteParamID(stream, r.nParamID);
    WriteObjectReference(stream, r.pTarget);
  }
  // Written as a reference to a separate object; Load takes it over through AdoptSavedController,
  // which also receives this unit.
  WriteObjectReference(stream, m_pMovement);
  for (int32_t v : {m_nMovementKind, m_nDesignIndex, m_nLastFrame, m_nAnimation, m_nRadius})
    stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(m_nEquipmentAbilities);
  WriteObjectReference(stream, m_pEngineEffect);
  stream->WriteU32(m_nEngineSound);
  WriteObjectReference(stream, m_pCrew);
  stream->WriteU32(static_cast<uint32_t>(m_bMovedThisTick));
  WriteObjectReference(stream, m_pCarrier);
  WriteObjectReference(stream, m_pTrackMarks);
  WriteObjectReference(stream, m_pMountedOn);
  stream->WriteByte(m_nMountIndex);
  stream->WriteByte(m_nMovingAnimation);
  stream->WriteU16(static_cast<uint16_t>(m_nStun));
  WriteObjectReference(stream, m_pEntered);
  WriteObjectReference(stream, m_pLastContact);
  stream->WriteU32(m_nLastContactTick);
  WriteObjectReference(stream, m_pLaunchBuilding);
  stream->WriteU32(static_cast<uint32_t>(m_nCarriedResources));
  WriteObjectReference(stream, m_pResourceSource);
  for (const CPosition* p : {&m_ResourcePoint, &m_LastSearchPoint}) {
    stream->WriteU16(p->x);
    stream->WriteU16(p->y);
    stream->WriteU16(p->z);
  }
  stream->WriteU32(static_cast<uint32_t>(m_nResourceCountdown));
  WriteParamID(stream, m_nTransformTarget);
  WriteObjectReference(stream, m_pTransformBuilding);
  WriteObjectReference(stream, m_pEffect);
  stream->WriteU32(static_cast<uint32_t>(m_nOwnerRace));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimationSpeed));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimationProgress));
  stream->WriteU32(static_cast<uint32_t>(m_nScriptTag));
  for (int16_t v : m_nScriptPair) stream->WriteU16(static_cast<uint16_t>(v));
  WriteObjectReference(stream, m_pScriptLink);
}

void CUnit::Load(CStream* stream) {
  CActive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // A refused record drops the links it read, so a cycle through it (its own
  // crew, say) cannot keep it alive once the stream lets it go.
  struct DropOnFailure {
    CUnit* unit;
    CStream* stream;
    ~DropOnFailure() {
      if (stream->m_State != STREAM_OK) unit->DropLinks();
    }
  } dropOnFailure{this, stream};
  CObjectStream* archive = dynamic_cast<CObjectStream*>(stream);
  if (!archive) return unit::Fail(stream);
  // The unit's present script is ended first, since its pointer is about to be replaced by the
  // loaded instance.
  DestroyScript();
  CScriptInstance* script = nullptr;
  if (!CScriptInstance::Load(archive, UnitScriptHandle(this), &script))
    return unit::Fail(stream);
  m_pScript = script;
  uint16_t w = 0;
  stream->ReadU16(&w);
  m_nScriptPeriod = static_cast<int16_t>(w);
  stream->ReadU16(&w);
  m_nScriptCountdown = static_cast<int16_t>(w);
  stream->ReadI32(&m_nUnitState);
  for (CUnitRequest& r : m_Request) {
    for (int32_t* v : {&r.nKind, &r.nX, &r.nY, &r.nA, &r.nB, &r.nValue}) stream->ReadI32(v);
    r.nParamID = ReadParamID(stream);
    ReadObjectReference(stream, &r.pTarget);
  }
  // The controller: owned by this unit alone, so it must name this unit.
  SetMovement(nullptr);
  m_pMovement = AdoptSavedController(stream, ReadObjectReference(stream), this);
  if (stream->m_State != STREAM_OK) return;
  for (int32_t* v : {&m_nMovementKind, &m_nDesignIndex, &m_nLastFrame, &m_nAnimation, &m_nRadius})
    stream->ReadI32(v);
  stream->ReadU32(&m_nEquipmentAbilities);
  ReadObjectReference(stream, &m_pEngineEffect);
  stream->ReadU32(&m_nEngineSound);
  ReadObjectReference(stream, &m_pCrew);
  stream->ReadI32(&m_bMovedThisTick);
  ReadObjectReference(stream, &m_pCarrier);
  if (m_pTrackMarks) m_pTrackMarks->Release();
  // Emptied before reading, so a refused reference leaves the unit without marks and not with a
  // released pointer.
  m_pTrackMarks = nullptr;
  m_bTrackMarksReset = 0;
  CSerializable* marks = ReadObjectReference(stream);
  if (marks) {
    CUnitTrackMarks* own = dynamic_cast<CUnitTrackMarks*>(marks);
    // Marks of another unit stay with it; orphaned ones go when the stream closes.
    if (!own || own->m_pUnit != this) {
      RefuseObjectReference(stream, marks);
      return unit::Fail(stream);
    }
    // The unit keeps its own counted reference to the marks, which the destructor or the next Load
    // releases.
    own->AddRef();
    m_pTrackMarks = own;
  }
  ReadObjectReference(stream, &m_pMountedOn);
  stream->ReadU8(&m_nMountIndex);
  stream->ReadU8(&m_nMovingAnimation);
  stream->ReadU16(&w);
  m_nStun = static_cast<int16_t>(w);
  ReadObjectReference(stream, &m_pEntered);
  ReadObjectReference(stream, &m_pLastContact);
  stream->ReadU32(&m_nLastContactTick);
  ReadObjectReference(stream, &m_pLaunchBuilding);
  uint32_t resources = 0;
  stream->ReadU32(&resources);
  // Before kVersion23 these four bytes held a float, so the same word is read either way and then
  // rounded to an integer.
  m_nCarriedResources =
      stream->IsVersionAtLeast(unit::kVersion23) ? static_cast<int32_t>(resources) : RoundSavedUnitFloat(resources);
  ReadObjectReference(stream, &m_pResourceSource);
  for (CPosition* p : {&m_ResourcePoint, &m_LastSearchPoint}) {
    stream->ReadU16(&p->x);
    stream->ReadU16(&p->y);
    stream->ReadU16(&p->z);
  }
  stream->ReadI32(&m_nResourceCountdown);
  m_nTransformTarget = ReadParamID(stream);
  ReadObjectReference(stream, &m_pTransformBuilding);
  ReadObjectReference(stream, &m_pEffect);
  stream->ReadI32(&m_nOwnerRace);
  if (stream->IsVersionAtLeast(unit::kVersion24)) {
    stream->ReadI32(&m_nAnimationSpeed);
    stream->ReadI32(&m_nAnimationProgress);
  } else {
    // Older streams lack this value. It is rebuilt as GetMovementValues does it, from the ground
    // speed plus the equipment's first speed value, using parts the base has loaded.
    m_nAnimationSpeed = RecordInt(RV_UNIT_GROUND_SPEED);
    for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
      if (m_Parts[i] && IsClassOf(m_Parts[i]->GetClassID(), CLASS_EQUIPMENT49)) m_nAnimationSpeed += m_Parts[i]->RecordInt(RV_EQUIPMENT_SPEED0);
    m_nAnimationProgress = 0;
  }
  // Reset before the version test, so an older stream leaves defaults and not the values the unit
  // had before loading.
  m_nScriptTag = 0;
  m_nScriptPair[0] = m_nScriptPair[1] = 0;
  unit::Drop(&m_pScriptLink);
  if (stream->IsVersionAtLeast(UNIT_SCRIPT_VALUES_SAVE_VERSION)) {
    stream->ReadI32(&m_nScriptTag);
    for (int16_t& v : m_nScriptPair) {
      stream->ReadU16(&w);
      v = static_cast<int16_t>(w);
    }
    ReadObjectReference(stream, &m_pScriptLink);
  }
  if (stream->m_State != STREAM_OK) return;
  // Values the unit indexes with or relies on: refuse a record that breaks them.
  bool bad = m_nMovementKind < MOVEMENT_GROUND || m_nMovementKind > MOVEMENT_WINGED || m_nRadius < 0 ||
             m_nRadius > 0x8000 || m_nDesignIndex < -1 || m_nAnimation < -1 || m_nAnimation > 255 ||
             m_nScriptPeriod < 0 || m_nAnimationSpeed < 0 || m_nCarriedResources < 0 || m_pCrew == this ||
             m_pCarrier == this || m_pMountedOn == this || m_pScriptLink == this || (m_pCrew && m_pCrew->m_pCrew == this);
  // Request kinds outside 0 to 64 count as damage. The failed state then makes the guard object
  // above drop the links that were read.
  for (const CUnitRequest& r : m_Request) bad = bad || r.nKind < 0 || r.nKind > 64;
  if (bad) unit::Fail(stream);
}

void CUnit::HashState(CStateHash& hash) const {
  CActive::HashState(hash);
  HashScriptInstance(m_pScript, hash);
  // Pointers enter as 1 or 0, because addresses differ from one process to the next. Small fields
  // are packed into shared words; changing the order or packing changes the hash, so compared
  // machines must agree on it.
  uint32_t words[] = {
      uint32_t(uint16_t(m_nScriptPeriod)) | uint32_t(uint16_t(m_nScriptCountdown)) << 16,
      static_cast<uint32_t>(m_nUnitState),
      static_cast<uint32_t>(m_nMovementKind),
      static_cast<uint32_t>(m_nDesignIndex),
      static_cast<uint32_t>(m_nLastFrame),
      static_cast<uint32_t>(m_nAnimation),
      static_cast<uint32_t>(m_nRadius),
      m_nEquipmentAbilities,
      m_pEngineEffect ? 1u : 0u,
      m_nEngineSound,
      m_pCrew ? 1u : 0u,
      static_cast<uint32_t>(m_bMovedThisTick),
      m_pCarrier ? 1u : 0u,
      m_pTrackMarks ? 1u : 0u,
      m_pMountedOn ? 1u : 0u,
      uint32_t(m_nMountIndex) | uint32_t(m_nMovingAnimation) << 8 | uint32_t(uint16_t(m_nStun)) << 16,
      m_pEntered ? 1u : 0u,
      m_pLastContact ? 1u : 0u,
      m_nLastContactTick,
      m_pLaunchBuilding ? 1u : 0u,
      static_cast<uint32_t>(m_nCarriedResources),
      m_pResourceSource ? 1u : 0u,
      uint32_t(m_ResourcePoint.x) | uint32_t(m_ResourcePoint.y) << 16,
      uint32_t(m_ResourcePoint.z) | uint32_t(m_LastSearchPoint.x) << 16,
      uint32_t(m_LastSearchPoint.y) | uint32_t(m_LastSearchPoint.z) << 16,
      static_cast<uint32_t>(m_nResourceCountdown),
      m_nTransformTarget,
      m_pTransformBuilding ? 1u : 0u,
      m_pEffect ? 1u : 0u,
      static_cast<uint32_t>(m_nOwnerRace),
      static_cast<uint32_t>(m_nAnimationSpeed),
      static_cast<uint32_t>(m_nAnimationProgress),
      static_cast<uint32_t>(m_nScriptTag),
      uint32_t(uint16_t(m_nScriptPair[0])) | uint32_t(uint16_t(m_nScriptPair[1])) << 16,
      m_pScriptLink ? 1u : 0u,
  };
  hash.AddBytes(words, sizeof(words));
  for (const CUnitRequest& r : m_Request) {
    const uint32_t rw[] = {uint32_t(r.nKind), uint32_t(r.nX),  uint32_t(r.nY),      uint32_t(r.nA),
                           uint32_t(r.nB),    uint32_t(r.nValue), r.nParamID, r.pTarget ? 1u : 0u};
    hash.AddBytes(rw, sizeof(rw));
  }
  hash.AddU32(m_pMovement ? 1u : 0u);
  // The controller adds its own state. The track marks below add theirs to a local hash only, as
  // they depend on what this machine shows.
  if (m_pMovement) m_pMovement->HashState(hash);
  if (m_pTrackMarks) m_pTrackMarks->HashState(hash);
}

namespace unit {
CObjectFactoryRegistration<CUnit> g_UnitClass(CLASS_UNIT);
}  // namespace unit

void RegisterUnitClasses() {
  (void)&unit::g_UnitClass;
  // A linker leaves out a library file that nothing refers to, and with it static registrations
  // such as the one for track marks. Calling into the file from here keeps it in the program.
  RegisterTrackMarksClass();
  RegisterBombUnitClass();
  RegisterDynamicClass();
  RegisterAmmoCarrierClass();
  RegisterHarvesterClass();
  RegisterBuildRobotClass();
  RegisterSpecialistClasses();
}
