// CInfantry: soldiers. A unit with mind points (mind hits convert or kill),
// experience levels from the owner's experience table, crawl and land/air
// postures, a directional death animation, wandering after a conversion,
// and the life inside a carrier: building firing slots with turning arcs,
// building interiors and vehicle crews. CHero adds an inventory of
// artefacts and mines.
//
// The soldiers live above the buildings: they reach building slots, weapons
// and units directly; the buildings reach them through `CBuildingUnitHooks`.
#pragma once

#include <cstdint>

#include "game/objects/record_columns.h"
#include "game/units/unit.h"

class CBuilding;
class CCannon;

// Object flags of soldiers.
enum : uint32_t {
  INFANTRY_FALLING = 0x40000,
  INFANTRY_CRAWLING = 0x200000,
  INFANTRY_DYING = 0x400000,
  INFANTRY_BODY_GONE = 0x800000,
  INFANTRY_CONSUMED = 0x1000000,
  INFANTRY_CRAWL_HELD = 0x2000000,  // was crawling when it was carried
  INFANTRY_WANDERING = 0x4000000,
};
// State flag of the active object: the mind regenerates.
constexpr uint32_t ACTIVE_REGEN_MIND = 0x8000;

// Ability flags of soldiers (record value 68).
enum : uint32_t {
  ABILITY_CRAWL = 0x400,
};

// What soldiers reach above their layer; every entry may be null.
struct CInfantryHooks {
  // The owner's experience table: its level-0 record and the number of
  // levels; 0 when the owner has none. Without it, or when it answers 0, the
  // record named "InfantryExperience" and the records after it serve.
  int32_t (*experienceTable)(COwnerPlayer* owner, ParamID* level0) = nullptr;
  // The three conversion chances (per cent) of a mind-hitting missile;
  // without it all are 0 (a broken mind kills).
  void (*mindChances)(CStoreable* missile, int32_t chances[3]) = nullptr;
};
CInfantryHooks& GetInfantryHooks();

// A slot of a building: position, slot direction (0..510) and arc limits
// (absolute, unwrapped; -128..128 unconstrained).
struct CSlotDescription {
  int32_t nSlot = -1;
  CPosition pos;
  int16_t nDirection = 0;
  int16_t nArcMin = -128, nArcMax = 128;
};
// The description of a slot (mount point index 39..46) of a building; the
// building's own position and direction with an open arc for a slot it
// does not have.
CSlotDescription DescribeSlot(CBuilding* building, int32_t slot);
// Whether a direction byte lies within an arc widened by a tolerance.
bool IsDirectionInArc(uint8_t direction, int32_t arcMin, int32_t arcMax, int32_t tolerance);

class CInfantry : public CUnit {
 public:
  CInfantry();
  ~CInfantry() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_INFANTRY; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  // The unit's placement, then the standing pose; a flying soldier shows
  // its flight effect.
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  // A flying soldier without a flight effect gets one when the new part
  // can carry it.
  CGameObject* CreateMountedPart(ParamID partID, int32_t slot) override;
  // A part that holds the flight effect loses the effect first.
  void DetachPart(CGameObject* part) override;
  int32_t UseDefaultModel() override { return (m_nFlags & OBJ_DEFERRED_MODEL) ? 1 : 0; }
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t GetAlignMode() override { return CUnit::GetAlignMode() | ((m_nFlags & INFANTRY_CRAWLING) ? 0x80 : 0); }
  int32_t GetMaxHP() override;
  int32_t GetArmour0() override { return CrawlArmour(CUnit::GetArmour0()); }
  int32_t GetArmour1() override { return CrawlArmour(CUnit::GetArmour1()); }
  int32_t GetArmour2() override { return CrawlArmour(CUnit::GetArmour2()); }
  int32_t GetMind() override { return m_nMind; }
  // Full hit points and mind; 1 when either was lower.
  int32_t Heal() override;
  int32_t GetMaxMind() override;
  int32_t HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) override;
  int32_t CrewHitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) override {
    return HitMind(missile, damage, a, b);
  }
  void OnKill(CStoreable* victim) override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  void SetOwner(COwnerPlayer* player) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  void GetMovementValues(int32_t* ground, int32_t* air, int32_t* groundTurn, int32_t* airTurn, int32_t* animSpeed,
                         int32_t refresh) override;
  void ResetPose() override;
  // A soldier walks in the driving step and when he leaves a building.
  void StepDriveAnimation() override { StepWalkAnimation(); }
  void StepFlyOffAnimation() override { StepWalkAnimation(); }
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t InterruptForRequest(CUnitRequest* block) override;
  int32_t UpdateInsideCarrier(CUnit* vehicle) override;
  void EnterCarrier(CUnit* vehicle) override { EnterCarrierAt(vehicle, -1, 1); }
  void ExitCarrier(const CPosition& pos, uint8_t dir) override;
  int32_t GetCrewHPBonus() override;
  int32_t GetLevelDamageBonus(int32_t set, int32_t percent[6]) override;
  // Order 43 for an object the soldier can enter, else the unit's answer.
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;

  // --- infantry operations ---
  virtual int32_t CanBeHitBy() { return (m_nFlags & INFANTRY_DYING) ? 0 : 1; }
  virtual int32_t IsBodyDone() { return (m_nFlags & INFANTRY_BODY_GONE) ? 1 : 0; }
  // Takes the soldier into a building slot (39..46), a building without a
  // slot or a vehicle (-1).
  virtual void EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack);
  // The soldier's mind hit with explicit conversion chances.
  int32_t MindHit(CStoreable* missile, int32_t damage, int32_t p0, int32_t p1, int32_t p2, int32_t hitFlag);
  void StepMindRegeneration();
  void UpdateMindFlag();
  void StepWandering();
  // One coordinate of a wander target around a point: at least 17 cells
  // from both ends of a map side of that many cells.
  static int32_t DrawWanderCoordinate(int32_t at, int32_t cells);
  int32_t StepDying();
  // The death animation a kill chooses (no side effects but the draw).
  int32_t ChooseDeathAnimation(CStoreable* missile, int32_t hitFlag, int32_t* airDeath);

  // Flight effect: record value 105 on the soldier's "ENGINE" point, else
  // value 14 of the first mounted part that has one, on the soldier's own
  // point (ability 0x80000) or on the part's. Kept among the parts.
  void CreateFlightEffect();
  void RemoveFlightEffect();
  // The flight effect as the soldier flies or walks, then the standing pose.
  void SetImmediateLandModeEffect();

  // Experience.
  int32_t GetExperiencePoints() const { return m_nExperiencePoints; }
  int32_t GetExperienceLevel() const { return m_nExperienceLevel; }
  int32_t GetMaxExperienceLevel();
  int32_t GetStatusPair(int32_t pair, int32_t* max) override;
  int32_t GetStatusKind() override { return m_nExperienceLevel; }
  const CParamRecord* GetLevelRecord(int32_t level);
  const CParamRecord* GetExperienceLevelInfo() { return GetLevelRecord(m_nExperienceLevel); }
  int32_t LevelValue(int32_t value);
  void SetExperienceLevel(int32_t level);
  void SetExperiencePoints(int32_t points);
  void AddExperiencePoints(int32_t points);
  void ApplyLevel(int32_t level);

  // Capture strength.
  int32_t GetCaptureStrength() const { return m_nCaptureStrength; }
  int32_t GetMaxCaptureStrength() const { return RecordInt(RV_INFANTRY_CAPTURE); }
  void ReduceCaptureStrength(int32_t points) { m_nCaptureStrength = std::max(m_nCaptureStrength - points, 0); }

  // Carriers (infantry_slots.cpp).
  CBuilding* GetCarrierBuilding() const;
  int32_t IsInSlot() const { return (m_nFlags & UNIT_CARRIED) && m_nCarrierSlot >= 0 && GetCarrierBuilding(); }
  void LeaveCarrier();
  void TakeSlot(int32_t slot);
  CStoreable* FindTargetFromSlot(CStoreable* current);
  void FaceSlotToward(CStoreable* target);
  bool IsTargetInArc(const CPosition& point);
  void AttackFromSlot(CStoreable* target);
  void AttackPointFromSlot(int32_t x, int32_t y);
  void StopAttackFromSlot();
  void UseAbsoluteDirection() { m_Dir.heading = static_cast<uint8_t>(m_nSlotBaseDirection); }
  void UseSlotDirection() { m_Dir.heading = static_cast<uint8_t>(m_nSlotBaseDirection - m_nSlotDirection); }
  void CreateDeferredVisual();
  // One turning step toward the weapon's target inside the arc; 1 when the
  // soldier faces it.
  int32_t TurnInsideArc(CCannon* weapon);
  void SetBaseDirection(int32_t direction);

  // Actions (infantry_actions.cpp).
  CCannon* GetWeapon() const;
  int32_t CanEnter(CStoreable* target);
  int32_t IsInEnterReach(CStoreable* target);
  int32_t IsEnteringBuilding() const override;
  int32_t IsAttacking() const;
  int32_t TurnTowardTarget(CCannon* weapon);
  int32_t ChooseFireAnimation(CCannon* weapon);
  void GiveUpAttack(CCannon* weapon);
  void StepIdleAnimation();
  // The walking animation of the posture (13 on the ground, 15 crawling, 17
  // flying): its first phase, then the second in a loop, by speed.
  int32_t WalkingAnimation() const;
  void StepWalkAnimation();
  int32_t HandleRequest(const CUnitRequest& r);
  int32_t StepInfantryState();
  int32_t StepAttack(CCannon* weapon);
  int32_t StepEnter();
  void StartAttackObject(CStoreable* target, int32_t value);
  void StartAttackPoint(int32_t x, int32_t y, int32_t value);
  int32_t AnimationEventFrame(int32_t n);
  int32_t AnimationFirstFrame(int32_t n);
  int32_t IsAimHeld() const;

  // Fields, in save order.
  int32_t m_nMind = 0;
  uint8_t m_nMindCountdown = 0;
  int8_t m_nIdleCountdown = -1;
  int8_t m_nAimPitch = 0;
  int8_t m_nCarrierSlot = -1;
  int16_t m_nSlotBaseDirection = 0;
  int16_t m_nSlotDirection = 0;
  int16_t m_nArcMin = -128, m_nArcMax = 128, m_nArcMiddle = 0;
  uint8_t m_nRetargetCountdown = 0;
  uint8_t m_nSearchCountdown = 0;
  int32_t m_nEventFrame = 0;
  int32_t m_nFallHeight = 0;
  CDynamic* m_pFlightEffect = nullptr;  // counted
  int32_t m_nCaptureStrength = 0;
  uint16_t m_nExperiencePoints = 0;
  uint16_t m_nExperienceLevel = 0;
  int16_t m_nWanderCountdown = 0;

 protected:
  int32_t CrawlArmour(int32_t a) const;
};

// Inventory switches of a hero.
enum : int32_t {
  HERO_AUTO_VEHICLE_HP = 2,
  HERO_AUTO_HP_MIND = 4,
  HERO_AUTO_SHIELD = 8,
};

class CHero : public CInfantry {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_HERO; }
  void HashState(CStateHash& hash) const override;
  int32_t HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) override;
  void HitHP(int32_t amount, int32_t second) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  int32_t UseRegenerateInfantryHPMind() override { return UseFirstWithEffect(4); }
  int32_t UseRegenerateUnitHP() override { return UseFirstWithEffect(2); }
  int32_t UseRegenerateShield() override { return UseFirstWithEffect(8); }
  int32_t SetUseRegenerateInfantryHPMindAutoMode(int32_t on) override { return SetAutoSwitch(HERO_AUTO_HP_MIND, on); }
  int32_t SetUseRegenerateUnitHPAutoMode(int32_t on) override { return SetAutoSwitch(HERO_AUTO_VEHICLE_HP, on); }
  int32_t SetUseRegenerateShieldAutoMode(int32_t on) override { return SetAutoSwitch(HERO_AUTO_SHIELD, on); }
  int32_t UseObjectFromInventory(ParamID item) override { return UseItem(item, 1); }
  int32_t MoveEquipmentToInventory(ParamID part) override;
  int32_t DropObjectFromInventory(ParamID item) override;
  int32_t DropEquipment(ParamID part) override;
  int32_t OnAttackObject(CStoreable* target) override;
  int32_t OnAttackPoint(int32_t x, int32_t y) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  int32_t ProcessRequest() override;
  int32_t StepState() override;
  int32_t InterruptForRequest(CUnitRequest* block) override;
  void EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) override;
  // While carried, the inventory orders 30..39 are carried out at once.
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t CanAttackGround() override { return CInfantry::CanAttackGround() || InventoryWeaponHits(1) ? 1 : 0; }
  int32_t CanAttackAir() override { return CInfantry::CanAttackAir() || InventoryWeaponHits(2) ? 1 : 0; }

  // Carries out an inventory order (30..39); its result, 0 for other orders.
  int32_t CarryOutInventoryOrder(const CCommand& order);
  // With the automatic weapon choice: an inventory weapon artefact whose
  // weapon hits the layer (weapon record value 17: 1 ground, 2 air).
  int32_t InventoryWeaponHits(int32_t layer);
  // The use effect of an artefact (its value 14) at the hero, or at its
  // vehicle on the map; made only while the hero is drawn.
  void CreateUseEffect(ParamID artefact);

  // Inventory.
  int32_t GetInventorySize();
  int32_t HasInventory() { return GetInventorySize() > 0; }
  int32_t GetUsedPlaces();
  int32_t HasRoomFor(int32_t places) { return GetInventorySize() >= GetUsedPlaces() + places; }
  static int32_t ItemPlaces(ParamID item);
  static int32_t IsArtefactRecord(ParamID item);
  static int32_t IsMineRecord(ParamID item);
  int32_t AddToInventory(ParamID item, int32_t force);
  int32_t RemoveFromInventory(ParamID item, int32_t includeMounted);
  int32_t CountInInventory(ParamID item, int32_t includeMounted);
  int32_t CanUseItem(ParamID item);
  // Touching an artefact on the ground: taken into the inventory, or
  // applied at once by a hero without one; 1 when taken or applied.
  int32_t TakeArtefact(CStoreable* artefact);
  int32_t UseItem(ParamID item, int32_t withEffect);
  int32_t UseFirstWithEffect(int32_t flag, int32_t withEffect = 1);
  int32_t SetAutoSwitch(int32_t bit, int32_t on);
  void AutoUse(int32_t withEffect);
  void SetInventory(const CArray<ParamID>& items);
  ParamID NextMineType(ParamID current, int32_t timed);
  void SetMineType(ParamID type);
  int32_t CanPutMineAt(int32_t x, int32_t y, ParamID type, int32_t radius);
  int32_t IsInPutMineReach(int32_t x, int32_t y);
  CStoreable* FindSeenMineAt(int32_t x, int32_t y);
  int32_t StepMineState();
  void CancelMineState();
  // Picking up and detonating (mine points inside the map only).
  int32_t IsInPickUpReach(int32_t x, int32_t y);
  int32_t CanPickUpMineAt(int32_t x, int32_t y);
  int32_t IsOwnRemoteMineAt(int32_t x, int32_t y);
  int32_t ExplodeOwnRemoteMineAt(int32_t x, int32_t y);
  // The first point of the ring around a mine point from which the hero
  // works (laying: the current type's radius; picking up: the seen mine's
  // picking radius); 1 and the point when found.
  int32_t GetPutMinePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
  int32_t GetPickUpPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
  int32_t IsPointInMap(int32_t x, int32_t y) const;

  // Dropping: the hero stands on the ground (on the map walking, or in a
  // vehicle on the map while its own movement is walking).
  int32_t IsOnGroundForDrop();
  // Places a new object of the type next to the hero (the drop rings);
  // the placed object (not counted for the caller) or null.
  CStoreable* PlaceDroppedItem(ParamID type);
  // A part may be taken off (or exchanged for `replacement`).
  int32_t IsPartExchangeable(CGameObject* part, ParamID replacement);
  CGameObject* FindMountedPartOfType(ParamID type);
  // Automatic weapon choice: the inventory's weapon artefact that kills the
  // target soonest when it beats the current weapon by its firing period.
  ParamID ChooseWeaponAgainst(CStoreable* target);

  // Fields, in save order.
  CArray<ParamID> m_arrInventory;
  int32_t m_nAutoUse = 0x7FFFFFFF;
  int32_t m_nAutoWeapon = 0;
  ParamID m_nMineType = 0;
  int32_t m_nMineRadius = 0;
  CPosition m_MinePoint;
};

// Registers the soldier classes and fills the buildings' unit hooks with
// the soldiers' side of being inside.
void InstallInfantry();
