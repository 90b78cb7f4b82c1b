// CUnit: the base of every mobile object. It adds to the owned object a
// movement controller chosen by movement kind, the unit script and the
// state machine the script drives (a state number and two pending-request
// blocks), and the bookkeeping of a vehicle: crew, carrier, effects, track
// marks, carried resources.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/order_types.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/units/unit_movement.h"
#include "game/units/unit_states.h"

class CScriptInstance;
class CScriptModule;
class CUnitTrackMarks;
class CDynamic;

// Save format 2.14: units save their script tag, pair and link.
constexpr uint32_t UNIT_SCRIPT_VALUES_SAVE_VERSION = 0x0E020000;

// Ability flags (record value 68 OR the equipment's value 12).
enum : uint32_t {
  ABILITY_GROUND = 0x1,
  ABILITY_HOVER = 0x2,
  ABILITY_WINGED = 0x4,
  ABILITY_CLIMB = 0x20,
  ABILITY_MAY_LAND = 0x40,
  ABILITY_LANDED_STILL = 0x80,
  ABILITY_CAMOUFLAGE = 0x100,
  ABILITY_ENTRENCH = 0x200,
  ABILITY_IMMOBILE = 0x1000,
  ABILITY_NOT_SELECTABLE = 0x2000,
  ABILITY_NEVER_PARKED = 0x4000,
  ABILITY_LANDS_TO_FIRE = 0x8000,   // a flier fires only landed
  ABILITY_RISES_TO_FIRE = 0x10000,  // a lander fires only in the air
  ABILITY_LANDING_ANIMATIONS = 0x20000,
  ABILITY_FIXED_WEAPONS = 0x40000,
  ABILITY_OWN_ENGINE_POINT = 0x80000,
  ABILITY_NEEDS_CREW = 0x100000,
  ABILITY_ENGINE_FOLLOWS_ANIMATION = 0x200000,
  ABILITY_HOVER_OPTION = 0x400000,
};

// Object flags of units.
enum : uint32_t {
  UNIT_REFRESH_BUTTONS = 0x100,
  UNIT_DISPLAY_CHANGED = 0x200,
  UNIT_ENTRENCHED = 0x400,
  UNIT_REGISTERED = 0x800,
  UNIT_CARRIED = 0x1000,
  UNIT_BUILDING_LAUNCH = 0x2000,
  UNIT_CAMOUFLAGED = 0x4000,
  UNIT_SLOWED = 0x8000,
  UNIT_ACTED = 0x10000,
  UNIT_ALTERNATE_FIRE = 0x20000,
  UNIT_CRASHING = 0x40000,
  UNIT_NUDGE_BLOCKED = 0x80000,
  UNIT_MOVE_FLAG = 0x100000,
};

// A pending request: kind, x, y, values a and b, value, parameter ID and a
// counted target.
struct CUnitRequest {
  int32_t nKind = 0;
  int32_t nX = 0, nY = 0;
  int32_t nA = 0, nB = 0;
  int32_t nValue = 0;
  ParamID nParamID = 0;
  CStoreable* pTarget = nullptr;  // counted
};

// What units reach above their layer; every entry may be null (the
// described default applies). Filled by the movement, weapons, players,
// terrain and session layers.
struct CUnitHooks {
  // The controller for a movement kind (radius, speed, turning); null: none.
  CUnitMovement* (*createController)(int32_t kind, int32_t radius, int32_t speed, int32_t turning) = nullptr;
  // Hovering controllers: landed, start falling, fall step (nonzero while
  // falling), land facing a direction, climb to a height, rise to cruise,
  // fly to a point, set option bits. Without them a hovering controller
  // counts as landed and falls at once.
  int32_t (*isLanded)(CUnitMovement* controller) = nullptr;
  void (*startFalling)(CUnitMovement* controller) = nullptr;
  int32_t (*fallStep)(CUnitMovement* controller) = nullptr;
  void (*land)(CUnitMovement* controller, int32_t dir) = nullptr;
  void (*changeHeight)(CUnitMovement* controller, int32_t height, int32_t dir) = nullptr;
  void (*riseToCruise)(CUnitMovement* controller, int32_t dir) = nullptr;
  void (*flyTo)(CUnitMovement* controller, int32_t x, int32_t y, int32_t z, int32_t dir) = nullptr;
  void (*setOption)(CUnitMovement* controller, uint32_t bits, int32_t on) = nullptr;
  // The flight height of a model (0: none); the obstacle height at a point.
  int32_t (*modelFlightHeight)(CStoreable* object) = nullptr;
  int32_t (*obstacleHeight)(CObjectWorld* world, int32_t x, int32_t y) = nullptr;
  // Weapons: a usable weapon, the first weapon ready, reset, tell landed.
  int32_t (*hasUsableWeapon)(CActive* unit) = nullptr;
  int32_t (*isFirstWeaponReady)(CActive* unit) = nullptr;
  void (*resetWeapons)(CActive* unit) = nullptr;
  void (*weaponsLanded)(CActive* unit, int32_t landed) = nullptr;
  // Players: the player in a world's slot; whether the owner regards an
  // object as an enemy; owner registration and loss.
  COwnerPlayer* (*worldPlayer)(CObjectWorld* world, int32_t slot) = nullptr;
  int32_t (*isEnemy)(CActive* unit, CStoreable* other) = nullptr;
  void (*registerUnit)(CActive* unit, int32_t registered) = nullptr;
  // A unit standing on the map is destroyed (its owner's statistics).
  void (*unitKilled)(CActive* unit, CStoreable* killer) = nullptr;
  // Unit scripts: the module of a script file for a unit kind (the file's
  // header value); null leaves the unit without a script.
  CScriptModule* (*loadScript)(const char* file, int32_t kind) = nullptr;  // a reference the caller releases
  // Track marks: whether trails are drawn, make a trail, add a point, start
  // a new segment, finished, give back.
  void* (*makeTrail)(int32_t type, int32_t width) = nullptr;
  void (*addTrailPoint)(void* trail, int32_t x, int32_t y, int32_t z, uint32_t time) = nullptr;
  void (*restartTrail)(void* trail) = nullptr;
  int32_t (*isTrailFinished)(void* trail) = nullptr;
  void (*freeTrail)(void* trail) = nullptr;
  // The transformation building's placement test at a point (the ground
  // form may turn the direction); without it every point is refused.
  int32_t (*buildingPlaceTest)(CStoreable* building, CObjectWorld* world, int32_t x, int32_t y, uint8_t* dir,
                               int32_t air) = nullptr;
  // Hands track marks that have not faded to the world (it takes them).
  void (*keepTrackMarks)(CObjectWorld* world, CUnitTrackMarks* marks) = nullptr;
  // The salvo a weapon of the record fires (1 without).
  int32_t (*weaponSalvoSize)(const CParamRecord* weapon) = nullptr;
  // Aims the unit's weapons (not the special weapon) at a target for a
  // number of salvos (0: until told otherwise); null stops their attack.
  void (*setWeaponsTarget)(CActive* unit, CStoreable* target, int32_t salvos) = nullptr;
  // The transformation building's side (installed by the buildings): marks
  // its footprint before it stands on the map, unmarks it when the unit
  // gives up, and takes the unit in for a number of ticks (the building is
  // put on the map at its position, its reservation freed).
  void (*reserveTransformBuilding)(CStoreable* building) = nullptr;
  void (*releaseTransformBuilding)(CStoreable* building) = nullptr;
  void (*transformBuildingTakeIn)(CStoreable* building, CActive* unit, int32_t ticks) = nullptr;
};
CUnitHooks& GetUnitHooks();

// Rounds a float saved before format 2.3: integer part, plus one when the
// fraction is above 0.5.
int32_t RoundSavedUnitFloat(uint32_t bits);
// The largest of a model's four horizontal extents; 0 without a model.
int32_t GetVisualExtent(const CModelDesc* model);
// 256 for infantry, 768 for planes, 512 otherwise and for none.
int32_t GetAirPlacementHeight(CStoreable* object);
// The unit-script file and unit-kind number of a class ID; null for an
// object that is not a unit.
const char* GetUnitScriptFile(uint32_t classId, int32_t* kind);
// The script handle of an object (the unit arrays' binding: every script
// native resolves objects through it); 0 for null.
uint32_t UnitScriptHandle(CRefObject* object);
// The program's unit-script loader (what InstallUnitWorldConnections puts
// into CUnitHooks::loadScript): the module of an indexed, valid script file
// whose header value is the unit kind, through the module registry; null
// for a missing, damaged or other-kind file.
CScriptModule* LoadUnitScriptModule(const char* file, int32_t kind);
// Nonzero exactly while a unit script entry runs for an order started
// beside the current one (StartCommand with keepCurrent set).
int32_t GetImmediateOrderFlag();

class CUnit : public CActive {
 public:
  CUnit();
  ~CUnit() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_UNIT; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void FetchForUpdate(int32_t stage) const override;
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  void InitForPlayer(void* design, void* player) override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t full) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t GetMountIndex() override { return m_nMountIndex == 255 ? -1 : m_nMountIndex; }
  int32_t GetMaxHP() override;
  void HitHP(int32_t amount, int32_t second) override;
  int32_t Hit(const CDamageRecord& record) override;
  int32_t GetArmour0() override { return EntrenchedArmour(CActive::GetArmour0()); }
  int32_t GetArmour1() override { return EntrenchedArmour(CActive::GetArmour1()); }
  int32_t GetArmour2() override { return EntrenchedArmour(CActive::GetArmour2()); }
  int32_t HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) override;
  int32_t IsCamouflaged() override { return (m_nFlags & UNIT_CAMOUFLAGED) ? 1 : 0; }
  int32_t IsOnGround() override;
  int32_t IsFlying() override { return IsOnGround() ? 0 : 1; }
  // Column 4 when selected, else 2 in the air and 1 on the ground; the row is
  // the owner's team.
  int32_t GetMinimapMark(int32_t* column, int32_t* row) override;
  // The map mark follows the selection.
  void SetSelected(int32_t on, int32_t withSound) override;
  int32_t GetMovementKind() override { return m_nMovementKind; }
  int32_t IsMovingOnLand() override;
  CStoreable* GetCarrier() override { return (m_nFlags & UNIT_CARRIED) ? m_pCarrier : nullptr; }
  int32_t IsSelectable() override { return (GetAbilityFlags() & ABILITY_NOT_SELECTABLE) ? 0 : 1; }
  int32_t IsElectronicsWorking() override { return m_pCrew ? 1 : CActive::IsElectronicsWorking(); }
  void OnElectronicsDamaged() override;
  void UpdateParameters() override;
  void OnAttackedBy(CStoreable* attacker) override;
  int32_t Repair() override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  void CommandFinished(int32_t keep) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  void SetOwner(COwnerPlayer* player) override;

  // --- added operations ---
  virtual int32_t IsCommandAvailable(int32_t type, int32_t* out);
  // Whether the unit may choose the object as a target (1; a build robot
  // spares the object it claimed).
  virtual int32_t MayTarget(CStoreable* object) {
    (void)object;
    return 1;
  }
  // Whether the unit's flying controller is pushed by the object (1; a
  // build robot is not pushed by what it repairs).
  virtual int32_t AvoidsObject(CStoreable* object) {
    (void)object;
    return 1;
  }
  virtual int32_t SetStateAndContinue(int32_t n);
  virtual void SetState(int32_t n) { m_nUnitState = n; }
  virtual void Relocate(const CPosition& pos, const CDirection& dir);
  virtual void RegisterWithOwner(CStoreable* source, int32_t a, int32_t b);
  virtual void UnregisterFromOwner(int32_t a, int32_t b);
  virtual void ShowGathering();
  virtual void HideGathering();
  virtual int32_t IsGatheringShown() const { return m_nAnimation == 20; }
  virtual int32_t CanTakeCrew(CUnit* candidate);
  virtual void PutCrewInside(CUnit* crew);
  virtual int32_t ReleaseCrew(CUnit* soldier);
  virtual void Discard(int32_t a, int32_t b);
  virtual void ClearCrew() { SetCrewLink(nullptr); }
  virtual void OnCrewLost();
  virtual void GetMovementValues(int32_t* ground, int32_t* air, int32_t* groundTurn, int32_t* airTurn,
                                 int32_t* animSpeed, int32_t refresh);
  virtual void ResetPose();
  virtual int32_t StepState();
  virtual int32_t ProcessRequest();
  virtual int32_t InterruptForRequest(CUnitRequest* block) {
    (void)block;
    return 0;
  }
  virtual int32_t StepDrive();
  // The animations of the driving step while the controller moves the unit,
  // and of the flying-away step (infantry walks in both).
  virtual void StepDriveAnimation();
  virtual void StepFlyOffAnimation() { AdvanceAnimationBySpeed(); }
  virtual int32_t StepMoving();
  virtual int32_t StepTurning();
  virtual int32_t StepLanding();
  virtual int32_t StepLandedAnimation();
  virtual int32_t StepTakeOff();
  virtual int32_t StepHeight();
  virtual int32_t StepFlyOff();
  virtual int32_t StepEntering() { return 0; }
  // A soldier's side of a vehicle: whether it accepts its place this tick
  // (infantry decides; 1 here), and whether it cancels the vehicle's
  // destruction (0 here).
  virtual int32_t UpdateInsideCarrier(CUnit* vehicle) {
    (void)vehicle;
    return (m_nFlags & OBJ_LIVE) ? 1 : 0;
  }
  virtual int32_t OnVehicleDestroyed(CUnit* vehicle) {
    (void)vehicle;
    return 0;
  }
  // The soldier's mind hit inside a vehicle; the active object's by default.
  virtual int32_t CrewHitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
    return CActive::HitMind(missile, damage, a, b);
  }
  virtual void EnterCarrier(CUnit* vehicle);
  virtual void ExitCarrier(const CPosition& pos, uint8_t dir);
  // Experience hit-point bonus per cent a crew lends its vehicle.
  virtual int32_t GetCrewHPBonus() { return 0; }
  // Inventory operations: a vehicle passes them to a hero crew (the first
  // two only to an agent); a hero answers them itself. 0 otherwise.
  virtual int32_t UseRegenerateInfantryHPMind();
  virtual int32_t UseRegenerateUnitHP();
  virtual int32_t UseRegenerateShield();
  virtual int32_t SetUseRegenerateInfantryHPMindAutoMode(int32_t on);
  virtual int32_t SetUseRegenerateUnitHPAutoMode(int32_t on);
  virtual int32_t SetUseRegenerateShieldAutoMode(int32_t on);
  virtual int32_t UseObjectFromInventory(ParamID item);
  virtual int32_t MoveEquipmentToInventory(ParamID part);
  virtual int32_t DropObjectFromInventory(ParamID item);
  virtual int32_t DropEquipment(ParamID part);
  virtual int32_t OnAttackPoint(int32_t x, int32_t y);
  virtual int32_t OnAttackObject(CStoreable* target);
  // Whether the current weapon hits ground (air) targets (weapon record
  // value 17 bit 1, bit 2); a hero choosing its weapons also asks its
  // inventory.
  virtual int32_t CanAttackGround();
  virtual int32_t CanAttackAir();
  // Ticks a weapon of the record needs to destroy the target; INT32_MAX when
  // it cannot hit the target's layer or fires no usable missile.
  int32_t EstimateTicksToKill(CStoreable* target, const CParamRecord* weapon);
  // Experience damage bonuses (per cent per damage kind) of a soldier's
  // level: set 0 its own shots, set 1 a vehicle it crews; 1 when given.
  virtual int32_t GetLevelDamageBonus(int32_t set, int32_t percent[6]) {
    (void)set, (void)percent;
    return 0;
  }
  // The bonuses of the unit's shots: a soldier's own set, else its crew's
  // vehicle set; 0 (and all zero) without any.
  int32_t GetShotDamageBonus(int32_t percent[6]);
  // Lights on (light mode 2, the unit has lights) at night: speeds halved.
  int32_t IsSlowedByLights() const;
  // Idle units with a store (record value 83) fill it from a deposit of the
  // kind (value 84) within value 85 cells, or from water; 1 while gathering.
  int32_t GatherResources();
  // The store filled to its capacity.
  void FillResources();
  // Re-reads the movement values (with the night slow-down) and hands the
  // speeds of the movement kind to the controller.
  void RefreshMovementValues();

  // --- requests and states ---
  // Fills a block (2: the priority block) and notifies the unit.
  int32_t PostRequest(int32_t kind, int32_t x = 0, int32_t y = 0, int32_t value = 0, int32_t a = 0, int32_t b = 0,
                      ParamID id = 0, CStoreable* target = nullptr, int32_t block = 1);
  int32_t NotifyRequest();
  int32_t TakeRequest();
  // Copies out the pending request (block 2 first) and clears its block;
  // the copy holds the target's reference. With none pending `out` is left
  // as it was.
  void TakePendingRequest(CUnitRequest* out);
  int32_t GetPendingRequestKind() const { return m_Request[1].nKind ? m_Request[1].nKind : m_Request[0].nKind; }
  int32_t IsRequestPending(int32_t k) const { return m_Request[0].nKind == k || m_Request[1].nKind == k; }
  int32_t IsRequestInRange(int32_t a, int32_t b) const;
  int32_t HasPendingRequest() const { return m_Request[0].nKind || m_Request[1].nKind; }
  int32_t GetState() const { return m_nUnitState; }
  void HandleMoveRequest(int32_t x, int32_t y, int32_t dir);
  int32_t MoveStep(int32_t stunCheck);
  int32_t TakeOffIfLanded(int32_t immediate);
  // Lands (land nonzero) or takes off at once, at the nearest free place
  // within 8 half-cell rings: 1 done, 0 nothing to do (not a flyer that may
  // land, off the map, already there), -1 no free place.
  int32_t SwitchLandAirNow(int32_t land);
  void FlyOffFromBuilding(int32_t x, int32_t y, CStoreable* building);
  int32_t IsInSpecialState() const { return m_nUnitState == STATE_LANDING || IsRequestPending(REQUEST_LAND); }
  int32_t IsSpecialMode() const {
    return m_nUnitState == STATE_CLONING || m_nUnitState == STATE_CLONING_DONE || m_nUnitState == STATE_TRANSFORMING || m_nUnitState == STATE_TRANSFORMATION_DONE;
  }

  // --- order intake ---
  // Carried (0x1000) or manoeuvring through a building (0x2000).
  int32_t IsHeld() const { return (m_nFlags & (UNIT_CARRIED | UNIT_BUILDING_LAUNCH)) ? 1 : 0; }
  // Not held, not in a special mode and operational: orders go to the list.
  int32_t IsAble() { return !IsHeld() && !IsSpecialMode() && IsOperational(); }
  // A hovering unit that stays put while standing on the ground controller.
  int32_t IsGroundLockedFlyer() const {
    return (GetAbilityFlags() & (ABILITY_GROUND | ABILITY_HOVER | ABILITY_LANDED_STILL)) ==
               (ABILITY_HOVER | ABILITY_LANDED_STILL) &&
           m_nMovementKind == MOVEMENT_GROUND;
  }
  // A mounted weapon other than a decoy launcher or anti-missile weapon.
  int32_t HasWorkingWeapon();
  // The crew leaves at once when the vehicle stands on land (or has landed);
  // without crew left the no-crew handling runs.
  void LetCrewOut();
  // Owner's objects of this record not running order 41, this one included.
  int32_t CountTransformPartners();

  // --- cloning and transformation (unit_transform.cpp) ---
  // Record value 67 bit 0x10, a full store (value 83) and unit-limit room
  // for one more of this unit with its crew.
  int32_t CanStartCloning();
  // Whether the type is a transformation target of this unit: a valid ID,
  // a full store, an active unit type whose value 89 or a building type
  // whose value 128 names a record of this unit's table; a unit type also
  // needs unit-limit room when checkLimit is set.
  int32_t CanTransformInto(ParamID target, int32_t checkLimit);
  // The type part of that test: a valid ID of an active unit or building
  // type whose source record lies in this unit's table.
  int32_t IsTransformTarget(ParamID target) const;
  // The owner has unit-limit room for this unit's price with its crew.
  int32_t HasLimitRoomForCopy();
  int32_t IsBeingCloned() const { return m_nUnitState == STATE_ENTERING_CLONING || m_nUnitState == STATE_CLONING; }
  int32_t IsBeingTransformed() const { return m_nUnitState == STATE_ENTERING_TRANSFORMATION || m_nUnitState == STATE_TRANSFORMING; }
  // Called by the transformation building when its count ends: makes the
  // results (the clone, the objects of the target type, or the unit itself
  // unchanged) and appends each, with one reference, to the list.
  void FinishTransformation(CActive* building, std::vector<CActive*>* results);
  // Called by the building for every result that is a unit: it unfolds
  // (animation 19) and leaves (state 13 after cloning, 17 otherwise).
  void LeaveTransformationBuilding(CActive* building);
  // Gives up the held transformation building (its reservation freed).
  void DropTransformBuilding();

  // --- controller ---
  CUnitMovement* GetMovement() const { return m_pMovement; }
  // Deletes the current controller and takes (owns) the new one, binding it
  // to this unit; null leaves the unit without one.
  void SetMovement(CUnitMovement* controller);
  int32_t CreateMovementController(int32_t kind);
  int32_t ChooseMovementKind(int32_t onGround);
  int32_t IsControllerBusy() const { return m_pMovement && m_pMovement->IsBusy(); }
  int32_t IsControllerLanded() const;
  int32_t GetRadius() const { return m_nRadius; }
  uint32_t GetAbilityFlags() const { return static_cast<uint32_t>(RecordInt(RV_UNIT_ABILITY)) | m_nEquipmentAbilities; }
  int32_t IsLandAirSwitchable() const;
  int32_t IsPureHover() const { return (GetAbilityFlags() & (ABILITY_GROUND | ABILITY_HOVER)) == ABILITY_HOVER; }
  int32_t IsImmobile() const { return (GetAbilityFlags() & ABILITY_IMMOBILE) ? 1 : 0; }
  int32_t IsEntrenched() const { return (m_nFlags & UNIT_ENTRENCHED) ? 1 : 0; }
  int32_t IsParkedOnGround() const;
  int32_t CanBeNudged() const;
  void PlaceNew(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b, int32_t c);

  // --- crew, carriers, contacts, mounting ---
  CUnit* GetCrew() const { return m_pCrew; }
  bool IsReleasingLinks() const { return m_bReleasingLinks != 0; }
  int32_t GetStatusPair(int32_t pair, int32_t* max) override;
  // What a collecting unit has loaded and its type's load capacity (0: the
  // type collects nothing).
  virtual int32_t GetLoad() { return 0; }
  virtual int32_t GetLoadCapacity() { return 0; }
  int32_t GetStatusKind() override { return m_pCrew ? m_pCrew->GetStatusKind() : 0; }
  int32_t HasCrew() const { return m_pCrew != nullptr; }
  int32_t NeedsCrew() const { return RecordInt(RV_UNIT_CREW) != 0 || (GetAbilityFlags() & ABILITY_NEEDS_CREW); }
  int32_t HasRequiredCrew() const { return !NeedsCrew() || m_pCrew; }
  int32_t IsOperational();
  int32_t CanSee() { return IsOperational() && !IsCamouflaged(); }
  void SetCrewLink(CUnit* crew);
  void RemoveCrew();
  int32_t CrewCheck();
  void StartCrash();
  void StepCrewLeaving();
  CStoreable* GetTransporter() const { return m_pCarrier; }
  void SetLastContact(CStoreable* object);
  void ClearLastContact();
  void ForgetContactIfOld(CStoreable* object);
  CStoreable* GetLastContact() const { return m_pLastContact; }
  uint32_t GetLastContactTick() const { return m_nLastContactTick; }
  void MountOn(CActive* object, int32_t index);
  void Dismount();
  CActive* GetMountedOn() const { return m_pMountedOn; }
  // Values scripts keep on the unit: a tag word, a pair of 16-bit values
  // written together, and a counted link to another object (never itself).
  int32_t GetScriptTag() const { return m_nScriptTag; }
  void SetScriptTag(int32_t value) { m_nScriptTag = value; }
  void SetScriptPair(int32_t value) { m_nScriptPair[0] = m_nScriptPair[1] = static_cast<int16_t>(value); }
  int32_t GetScriptPair(int32_t i) const { return m_nScriptPair[i & 1]; }
  CStoreable* GetScriptLink() const { return m_pScriptLink; }
  void SetScriptLink(CStoreable* other);
  void HoldForBuildingLaunch(const CPosition& pos);
  void EndBuildingLaunch();
  // Drives straight to (x, y) out of a building's door.
  void DriveOutOfBuilding(int32_t x, int32_t y, CStoreable* building);
  // No building mark on the cells the unit covers and its own place walkable.
  int32_t IsStandingFree();
  // Driving into a building's dock (infantry decides; 0 here).
  virtual int32_t IsEnteringBuilding() const { return 0; }
  void InheritEffects(CActive* source);

  // --- placement (unit_place.cpp) ---
  int32_t IsPlaceFree(CObjectWorld* world, int32_t x, int32_t y, CStoreable* const* exceptions, int32_t count);
  int32_t IsOwnPlaceFree();
  int32_t IsAirPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t z);
  int32_t MoveToFreePlaceNear();
  void SnapToFreeCell(int32_t* x, int32_t* y);
  int32_t FindFreePointAround(CPosition* out, uint8_t* outDir, int32_t r, CStoreable* toward);
  // A place near the unit where the building-like object fits; 1 and the
  // position (the unit's height kept) when found.
  int32_t FindBuildingPlaceAround(CStoreable* object, CPosition* out, int32_t firstOnly);
  // Units leaving a transformation building near this one step aside.
  void PushAsideLeavingUnits();
  int32_t IsNearCell(int32_t cx, int32_t cy) const;
  int32_t IsTouching(CUnit* other);
  int32_t IsClimbing() const {
    return (GetAbilityFlags() & (ABILITY_GROUND | ABILITY_CLIMB)) == (ABILITY_GROUND | ABILITY_CLIMB);
  }

  // --- animations, sounds, effects (unit_anim.cpp) ---
  void StartAnimation(int32_t n);
  int32_t AdvanceAnimation() override;
  int32_t AdvanceAnimationBySpeed();
  void ChooseTurnAnimation();
  int32_t GetDrivingAnimation(int32_t phase) const { return m_nMovingAnimation + phase; }
  int32_t IsDrivingAnimation(int32_t n) const { return n == m_nMovingAnimation || n == m_nMovingAnimation + 3; }
  void StopDriving();
  void SoundEngineStart();
  void SoundDriving();
  void SoundIdle();
  void SoundIdleStart();
  CGameObject* GetSoundPart() const;
  int32_t ComputeMovingAnimation() const;
  void CreateTrackMarks();
  // The engine effect (record value 75, on "FXENGINE", paused) and the
  // effect (value 97, on "FXEFFECT") when the model has those points.
  void CreateEffects();

  // --- prices (unit_price.cpp) ---
  int32_t GetPrice(int32_t withCrew);

  // --- stun, camouflage ---
  void SetStunCountdown(int32_t n) { m_nStun = static_cast<int16_t>(n); }
  int32_t IsStunned() const { return m_nStun > 0; }
  void MarkActed() { m_nFlags |= UNIT_ACTED; }
  void SetCamouflaged(int32_t on);

  // --- unit script and command buttons (unit_buttons.cpp) ---
  // Exchanges the script for the module of an indexed file. With checkKind
  // the file must be indexed and hold the unit kind of the unit's type, else
  // nothing changes (0). A module that does not load leaves the unit without
  // a script.
  int32_t ChangeScript(const char* path, int32_t checkKind);
  // ChangeScript(path, 1); null changes nothing.
  int32_t ChangeScriptChecked(const char* path) { return path ? ChangeScript(path, 1) : 0; }
  // The script of the unit's kind.
  void StartDefaultScript();
  // The buttons of the script's order entries 5..114.
  void FillCommandButtons(CCommandButtonList& list) override;
  int32_t GetToggleButtonText(int32_t type, CWString& text, int32_t* icon, int32_t* disabled) override;
  // One order-41 button per transformation target, positions counted on
  // from `position` across unit and building targets.
  virtual void AddTransformButtons(CCommandButtonList& list, int32_t defaultIcon, int32_t position);
  // The agent's own buttons for orders 28 and 27 (none here).
  virtual void AddAgentOrderButtons(CCommandButtonList& list, int32_t type, const CWString& title, int32_t icon,
                                    int32_t position) {
    (void)list, (void)type, (void)title, (void)icon, (void)position;
  }
  void CreateScript();
  void SetScript(CScriptModule* module);
  void DestroyScript();
  CScriptInstance* GetScript() const { return m_pScript; }
  void RaiseScriptEvent(int32_t event, int32_t arg = 0);

  // Fields, in save order.
  CScriptInstance* m_pScript = nullptr;  // owned
  int16_t m_nScriptPeriod = 0;
  int16_t m_nScriptCountdown = 0;
  int32_t m_nUnitState = STATE_IDLE;  // the unit's state number
  CUnitRequest m_Request[2];
  CUnitMovement* m_pMovement = nullptr;  // owned
  int32_t m_nMovementKind = MOVEMENT_GROUND;
  int32_t m_nDesignIndex = -1;
  int32_t m_nLastFrame = 0;
  int32_t m_nAnimation = -1;
  int32_t m_nRadius = 0;
  uint32_t m_nEquipmentAbilities = 0;
  CDynamic* m_pEngineEffect = nullptr;  // counted
  uint32_t m_nEngineSound = 0;
  CUnit* m_pCrew = nullptr;  // counted
  int32_t m_bMovedThisTick = 0;
  // m_pTrackMarks is known to be reset (CUnitTrackMarks::IsReset) since its
  // last update; cleared whenever the marks change hands. Not saved.
  uint8_t m_bTrackMarksReset = 0;
  // Set while this unit's links are being released: a damaged save can hold
  // a cycle of crews and passengers. Not saved.
  uint8_t m_bReleasingLinks = 0;
  CStoreable* m_pCarrier = nullptr;  // counted
  CUnitTrackMarks* m_pTrackMarks = nullptr;  // owned
  CActive* m_pMountedOn = nullptr;  // counted
  uint8_t m_nMountIndex = 255;
  uint8_t m_nMovingAnimation = 0;
  int16_t m_nStun = 0;
  CStoreable* m_pEntered = nullptr;  // counted
  CStoreable* m_pLastContact = nullptr;  // counted
  uint32_t m_nLastContactTick = 0;
  CStoreable* m_pLaunchBuilding = nullptr;  // counted
  int32_t m_nCarriedResources = 0;
  CStoreable* m_pResourceSource = nullptr;  // counted
  CPosition m_ResourcePoint;
  CPosition m_LastSearchPoint;
  int32_t m_nResourceCountdown = 0;
  ParamID m_nTransformTarget = 0;
  CStoreable* m_pTransformBuilding = nullptr;  // counted
  CDynamic* m_pEffect = nullptr;  // counted
  int32_t m_nOwnerRace = -1;
  int32_t m_nAnimationSpeed = 0;
  int32_t m_nAnimationProgress = 0;
  int32_t m_nScriptTag = 0;
  int16_t m_nScriptPair[2] = {0, 0};
  CStoreable* m_pScriptLink = nullptr;  // counted

 protected:
  int32_t EntrenchedArmour(int32_t a) const;
  void DropLinks();
  // Releases the entered-object link and clears it.
  void DropEntered();
  // Requests 12 and 13, states 10 and 14 (entering), 13 and 17 (leaving).
  void StartCloning();
  void StartTransforming(ParamID target);
  bool PlaceTransformBuilding(CStoreable* building, ParamID target);
  void StepEnteringTransformation();
  void StepLeavingTransformation();
};

void RegisterUnitClasses();
