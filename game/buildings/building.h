// CBuilding: the map object of every building (class 0x1025): its state and
// work queues, the units held inside, its group of stacked or plugged-in
// buildings, its links to laser-wall posts and walls, and its stored
// resources. What a building does each tick is chosen by its kind (record
// value 67; 18 for a captured building of a foreign race).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/containers.h"
#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/building_states.h"
#include "game/objects/cost_progress.h"
#include "game/objects/mount_points.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/resource_matrix.h"

class CPlayer;
class CUnitMovement;

// Building object flags (the game object's flag word).
enum : uint32_t {
  BUILDING_REFRESH_MODE = 0x100,
  BUILDING_REFRESH = 0x200,
  BUILDING_COUNTED = 0x400,
  BUILDING_DESTROYED_COUNTED = 0x800,
  BUILDING_SETTLING = 0x1000,
  BUILDING_FALLING = 0x2000,
  BUILDING_PLACED_AGAIN = 0x4000,
  BUILDING_RESERVED_CELLS = 0x8000,
  BUILDING_TRANSFORMING = 0x10000,
  BUILDING_POWERED_EFFECT = 0x20000,
  UNIT_STAYS_WHEN_DEAD = 0x400000,
};

struct CCellPair {
  int32_t inX = 0, inY = 0, outX = 0, outY = 0;
  bool operator==(const CCellPair&) const = default;
};

// Positions in arrays: three 16-bit words in a stream.
struct CPositionElement {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 6;
  static void Construct(CPosition* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) slots[i] = CPosition();
  }
  static void Destroy(CPosition*, int32_t) {}
  static void Assign(CPosition& dst, const CPosition& src) { dst = src; }
  static void Save(CStream* stream, const CPosition& p);
  static bool Load(CStream* stream, CPosition& p);
};

// A passage cell of a wall gate.
struct CGateCell {
  int32_t x = 0, y = 0;
  bool operator==(const CGateCell&) const = default;
};

// A placement a plug-in building type could take beside a target.
struct CConnectionSpot {
  int32_t x = 0, y = 0, direction = 0, targetX = 0, targetY = 0, facing = 0;
};

class CBuilding : public CActive {
 public:
  CBuilding();
  ~CBuilding() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_BUILDING; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void DropStreamLinks() override;
  int32_t OnVisualEvent(int32_t value) override;
  int32_t RefreshVisual(int32_t value) override;
  void CreateVisual(int32_t on) override;
  void SetVisible(int32_t on) override;
  void SetParentVisual(CGameObject* parent, int32_t now) override;
  void SetVisualDamage(float amount, int32_t twice) override;
  void InitForPlayer(void* design, void* player) override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t fromLevel,
                      int32_t listed, int32_t scripted) override;
  void Remove(int32_t forGood) override;
  void Kill(CStoreable* weapon, CStoreable* killer, int32_t flag, int32_t record) override;
  int32_t GetMinimapMark(int32_t* kind, int32_t* team) override;
  int32_t GetTopHeight() override { return m_Pos.z + ModelHeight(); }
  void BeginVisibilityUpdate() override;
  void ClearSeenBy(uint16_t mask) override;
  void UpdateSight() override;
  void SetSeenMask(uint16_t mask) override;
  void MarkSeenBy(uint16_t mask) override;
  void HitHP(int32_t points, int32_t flag) override;
  int32_t GetShield() override { return GetGroupShield(); }
  int32_t GetMaxShield() override { return GetGroupMaxShield(); }
  int32_t GetShieldForHit() override { return GetGroupShield(); }
  int32_t GetMaxShieldForHit() override { return GetGroupMaxShield(); }
  int32_t HitShield(const int32_t* values, int32_t points) override;
  int32_t GetEnergyReflectForHit() override { return GetGroupEnergyReflect(); }
  int32_t GetMaxEnergyReflectForHit() override { return GetGroupMaxEnergyReflect(); }
  int32_t HitEnergyReflect(int32_t points) override;
  int32_t Hit(const CDamageRecord& record) override;
  int32_t IsOnGround() override { return !IsInAir(); }
  bool ContainsPoint(const CPosition& point, int32_t withHeight) override;
  int32_t IsVisibleToLocalPlayer(CStoreable** forcing) override;
  void ShowDefenceHit(CStoreable* missile, int32_t which) override;
  void SetOwner(COwnerPlayer* player) override;
  void HashState(CStateHash& hash) const override;
  // Production and weapon-upgrade orders 422..428 act at once
  // (building_production.cpp);
  // other orders keep the owned object's handling.
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  // Walls, gates, unarmed laser posts and the frames of such buildings are
  // what weapons rate as priority buildings.
  int32_t IsPriorityBuilding() override { return IsPassiveStructure() ? 1 : 0; }
  bool IsPassiveStructure();
  // Upgrades reach the building (a template upgrade only with flag
  // 0x10000 of value 72), what it carries, the units inside and its linked
  // building when that is not in the owner's list itself.
  int32_t UpgradeCannons(ParamID missile) override;
  int32_t ApplyTemplateUpgrade(ParamID id) override;
  int32_t ApplyUpgrade(ParamID id) override;
  // The announcer's event when the building is finished (walls, gates and
  // laser posts have their own by level).
  int32_t CompletionEvent() const;

  // The building's own part of its saved form, after the owned object's;
  // the version of the stream picks the forms of older saves.
  void SaveOwnFields(CStream* stream);
  void LoadOwnFields(CStream* stream);

  // --- the object (building.cpp) ---
  int32_t GetBuildingKind() const;
  int32_t RecordKind() const { return RecordInt(BV_KIND); }
  static int32_t KindOf(ParamID id) { return GetParamInt(id, BV_KIND); }
  bool IsPowerRelevant() const;
  bool HasGroundFootprint() const;
  // Clears the occupancy marks of the footprint at a place, except on cells
  // another standing building's footprint holds (a construction site's
  // model may reach over a neighbour).
  void ClearFootprintCells(const CPosition& pos, const CDirection& dir);
  void UpdateCrewSlotMask();
  void SelectAnimationSegment(int32_t preferSecond);
  void RestartAnimation();
  void UpdateResourceAnimation();
  void NotifyPowerChange();
  void RefreshWorkEffects();
  void ShowWorkEffect();
  void HideWorkEffect();
  void SetPoweredEffect(int32_t on);
  bool IsWorking();
  int32_t AnimFrame(int32_t record, int32_t segment) const;
  CPlayer* Owner() const;
  // The owner's power balance (the economy installs it; null: nothing).
  static void (*s_PowerBalance)(CPlayer* owner, CBuilding* building);
  int32_t OwnerRace() const;

  // --- groups, units inside, damage (building_groups.cpp) ---
  CBuilding* Root();
  bool IsSameGroup(const CBuilding* other) const;
  bool CanConnect() const;
  bool IsCompatibleNeighbour(CBuilding* other);
  void AttachToStack(CBuilding* module);
  void DetachFromStack(CBuilding* module);
  void ConnectNeighbours(int32_t mergeQueues);
  static void JoinGroups(CBuilding* a, CBuilding* b);
  void RebuildConnections(CRefObjectArray<CBuilding>* list);
  void MergeQueueIntoHost();
  void InsertOrder(const CProductionEntry& e);
  ParamID OrderProduct(const CProductionEntry& e) const;
  // The group rooted here produces the order (with this root's own
  // categories when useOwnCategories).
  bool CanProduceOrder(const CProductionEntry& e, bool useOwnCategories);
  void DropUnproducibleOrders();
  // Orders the group lost the producer of move to the first former member's
  // group that can make them.
  void HandOverQueue(CRefObjectArray<CBuilding>& former);
  int32_t GetGroupInsideCount();
  bool CanTakeUnit(CActive* unit, int32_t force);
  // A unit docks at the door: the first call in state 0 starts opening it
  // (false); true once the door is open for this unit.
  bool StartService(CGameObject* object);
  CBuilding* PickGroupMemberForUnit();
  // Moves a unit inside to crew slot "CSLOT1".."CSLOT8" (a free one the
  // model has) or to no slot (-1).
  int32_t SetCrewSlot(CActive* unit, int32_t slot);
  void PutInside(CActive* unit, int32_t flag);
  void PutInsideGroup(CActive* unit);
  void RemoveInsideAt(int32_t index);
  void RemoveInside(CActive* unit);
  void RemoveAllInside();
  bool ExitAllInside();
  bool ExitOneCrew();
  bool FightForCapture(CActive* attacker);
  void CaptureGroup(COwnerPlayer* player);
  void EvacuateUnits();
  int32_t HitCrew(const CDamageRecord& record);
  int32_t GetGroupShield();
  int32_t GetGroupMaxShield();
  int32_t GetGroupEnergyReflect();
  int32_t GetGroupMaxEnergyReflect();
  void RevertToNeutralIfEmpty();
  bool HasTenthHP();
  int32_t InsideCount() const { return m_arrInside.GetSize(); }
  CActive* InsideAt(int32_t i) const;

  // --- geometry and accessors (building_geometry.cpp) ---
  // The footprint rectangle at a placement, right and bottom exclusive; a
  // model without footprint gives the anchor cell and false.
  bool RectAt(int32_t cellX, int32_t cellY, uint8_t direction, CFootprintRect* out) const;
  // The model's mount point, or the owner's fake slot for the building type
  // when the model lacks it.
  bool FindMountPoint(int32_t mount, CModelMountPoint* out) const;
  bool HasMountPoint(int32_t mount) const;
  // How many of the sockets (MP_SOCKET1..+7) the model has.
  int32_t SocketCount() const;
  bool GetMountPointOffset(int32_t mount, uint8_t direction, int32_t* x, int32_t* y, int32_t* z) const;
  int32_t GetMountPointDirection(int32_t mount) const;
  bool GetMountPointCellAt(int32_t mount, int32_t cellX, int32_t cellY, uint8_t direction, CCellPair* out) const;
  bool GetMountPointCell(int32_t mount, CCellPair* out) const {
    return GetMountPointCellAt(mount, CellX(), CellY(), m_Dir.heading, out);
  }
  bool GetExitCellAt(int32_t cellX, int32_t cellY, uint8_t direction, int32_t* x, int32_t* y) const;
  bool GetExitCell(int32_t* x, int32_t* y) const { return GetExitCellAt(CellX(), CellY(), m_Dir.heading, x, y); }
  bool GetProductCell(int32_t* x, int32_t* y) const;
  bool GetExitCellAndDirection(int32_t* x, int32_t* y, uint8_t* direction) const;
  bool GetCrewSlotPlacement(int32_t slot, CPosition* pos, uint8_t* direction);
  bool IsKind15SpecialState() const;
  bool IsFlyingPhase() const;
  bool IsAirborne() const;
  bool IsInTransformation() const;
  bool StandsForKind(int32_t kind) const;
  bool IsInAir() const;
  int32_t GetCharge();
  int32_t GetMaxCharge();
  int32_t GetStatusPair(int32_t pair, int32_t* max) override;
  int32_t GetWallSides() const;
  // Walls: neighbour mask of a cell and the shape it gives.
  int32_t GetWallNeighbourMask() const;
  void ShapeWall();
  void ShapeWallAndNeighbours();
  void ShapeWallsAtGate();
  void ConnectWallPosts();
  void LinkWallPost(CBuilding* other);
  void DisconnectAllWallLinks();
  bool IsWallLineBlocked(CBuilding* other) const;
  static const int8_t kWallShapes[16][2];

  // --- placement, removal, destruction, owner (building_place.cpp) ---
  void FlattenGround();
  void PushUnitsOff(CActive* except);
  void CreateInitialCrew();
  // A first refinery or delivery station with the free-harvester ability
  // gets a harvester of the owner's first harvester design.
  void CreateFreeHarvester();
  void PlaceUnitsExit();
  void KillUnitsInside(int32_t forGood);
  void ThrowOffAttached(uint8_t direction, CStoreable* killer);
  // Planes on a pad and units on a platform take off to 512 above their
  // place; for good they leave the building (objects off the map stay
  // listed on a pad and die with it).
  void ReleaseCarried(int32_t forGood);
  void ReleasePlatformUnits(int32_t forGood);
  void StartFall(const CPosition& target, uint8_t direction, CStoreable* killer);
  void ChangeOwner(COwnerPlayer* player, int32_t regroup);
  CBuilding* FindWallForCannon(int32_t cellX, int32_t cellY) const;
  void RecordLoss(CStoreable* killer);

  // --- per-tick work (building_update.cpp) ---
  using KindHandler = int32_t (CBuilding::*)();
  static const KindHandler kKindHandlers[19];
  bool IsOperational();
  int32_t StepIdle();
  int32_t StepFrame();
  // A cost task's step: true once done; otherwise asks the owner to pay
  // this tick (building_economy.cpp). The frame's task and the special
  // weapon's take it.
  bool PayCostStep(CCostProgress& c);
  bool PayFrameStep();
  // Creates the building the frame stands for at its place.
  void HatchFromFrame();
  // Sale value: stored resources of a storage, what a frame was paid, else
  // half the costs (values 61..63) at full health, kinds the owner's race
  // lacks left out.
  static void GetSaleValue(CBuilding* building, int32_t out[3]);
  // Order 441: 1 when the sale started.
  int32_t Sell();
  int32_t StepSaleFrame();
  // Frames that fly (building_carrying.cpp). Order 439: 1 when the flight
  // started or a hovering frame took the new target.
  int32_t FlyToNewLocation(int32_t x, int32_t y, uint8_t direction);
  void StartCarrying(CBuilding* building, int32_t cx, int32_t cy, int32_t height, uint8_t direction, bool hovering);
  // A frame above its site brings a new building of the record down.
  void StartDelivery(ParamID type, int32_t height);
  void Hover();
  int32_t StepFlight();
  int32_t StepCarrierFlight();
  int32_t StepCarrierDescent(bool module);
  int32_t StepHovering();
  int32_t StepDelivery();
  int32_t GetDescentStep(int32_t h) const;
  int32_t GetDescentTicks(int32_t h) const;
  ParamID CarriedRecord() const;
  void UpdateLandingHeight();
  // Height and direction of the next module on this stack host.
  void GetStackPlacement(int32_t* height, uint8_t* direction);
  void ReserveOwnCells(bool on);
  void ReserveTargetCells(bool on);
  void ReleaseFrameCells();
  void PushUnitsFromArea(bool land, bool air, bool above);
  int32_t FlightRadius() const;
  CUnitMovement* FlightController();
  void OrderFlightHeight(int32_t z, int32_t direction);
  void OrderFlightTo(int32_t x, int32_t y, int32_t z);
  bool CarriedSiteFree();
  void LandingEffectOnce();
  bool TouchDownDue(bool idle);
  int32_t SetCarriedDown(bool delivery);
  CUnitMovement* LoadFlightController(CStream* s);
  // The cost record kept under a payment request key; null when none.
  CCostProgress* FindCostRecord(int32_t key);
  // A ready storage of the owner's race: its stock and capacity.
  CResourceMatrix* GetResourceStore(int32_t includeUnready, int32_t capacity[3]);

  // --- production (building_production.cpp), units exits
  // (building_units_exit.cpp), research centres (building_research.cpp) ---
  // A PRODUCT_* kind.
  int32_t GetProductCategory(ParamID product, int32_t design) const;
  // Queues an order (design -1: by record) at the end of its band; the
  // serial, or 0 when refused (unknown product or design, queue at its cap,
  // Order 443 keeps a rally point for one production job; other orders
  // go to the active object.
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  // instant payment not possible).
  int32_t AddToProduction(ParamID product, int32_t design, int32_t front, int32_t repeat, uint16_t group,
                          uint16_t extra);
  bool CancelProduction(int32_t serial);
  // A design was edited: its jobs take the new cost and time; what was
  // collected beyond the new cost goes back to the owner.
  void UpdateJobCostsForDesign(int32_t design);
  // Jobs and orders of a deleted design, or of a type disabled for the
  // owner (and of designs it no longer has), are dropped with refunds.
  void RemoveDesignFromProduction(int32_t design);
  void RemoveTypeFromProduction(ParamID type);
  // Orders 425, 427 and 428: a paid weapon change at slot 0..3 (one job a
  // slot; records checked first), cancelled with its paid amounts refunded.
  int32_t StartWeaponUpgrade(int32_t slot, ParamID upgrade, ParamID second);
  // Detaches the visual of upgrade job `job` and lets go of it.
  void DropUpgradeVisual(int32_t job);
  void CancelWeaponUpgrade(int32_t slot, ParamID upgrade);
  void CancelAllWeaponUpgrades();
  void SetRepeatFlag(int32_t serial, int32_t value);
  int32_t CountQueuedJobs() const;
  int32_t CanTakeProductionOrder(ParamID product, int32_t design, int32_t* notify);
  void EnqueueProductionJob(const CProductionEntry& order);
  void DispatchProductionOrders();
  void StepProductionJobs();
  // 1 when the job's product was made; 0 keeps the job (and its paid cost)
  // waiting for the next tick.
  int32_t FinishProductionJob(CSecondaryProductionEntry& job);
  CBuilding* FindExitBuilding(CStoreable* near);
  int32_t ReleaseUnit(CActive* unit, const CPosition& destination);
  int32_t StepUnitsExit();
  // Kind-4 exits and halls with a door of their own.
  bool HasUnitDoor() const;
  // Moves the units-exit point off building marks and unwalkable cells.
  void FixUnitsExitPoint();
  int32_t StepProductionHall();
  bool HallWorking();
  // --- airfields (building_airfield.cpp): kind 7 with value 72 bit 0x4 ---
  bool IsAirfield() const;
  // The carried entry of the object, -1 when none.
  int32_t FindCarried(const CStoreable* object) const;
  // The first "USLOT1".."USLOT8" of the model no carried entry holds; -1.
  int32_t FindFreeUnitSlot() const;
  // The slot's place and direction; without the slot the building's top
  // and false.
  bool GetCarriedPlacement(int32_t slot, CPosition* pos, uint8_t* direction) const;
  // A free slot, and the sizes (value 73) of the parked planes, of the
  // planes in production and of the record within the room (value 97).
  int32_t HasParkingRoom(ParamID record) const;
  // HasParkingRoom of the design's chassis; 0 for a design the owner lacks.
  int32_t HasParkingRoomForDesign(int32_t design) const;
  // A finished plane job: the plane waits on a free slot (off the map) for
  // the launch (states 30 and 31); 0 when no plane could be made.
  int32_t ParkNewPlane(ParamID record, const CSecondaryProductionEntry& job);
  bool IsPlaneAccepted(const CStoreable* object) const;
  // A landing plane gets a slot (kept while it flies) and this airport;
  // 0 when it is no plane or finds no room.
  int32_t DockPlane(CActive* plane);
  void RemoveCarried(const CStoreable* object);
  bool GetPlacementOfCarried(const CStoreable* object, CPosition* pos, uint8_t* direction) const;
  int32_t StepAirfield();
  // The carried entry of the plane waiting for its launch, or null.
  const CObjectEntry* Launching() const;
  void LaunchNewPlane();
  int32_t StepRefinery();
  // --- mines and ammunition depots (building_mines.cpp) ---
  // Appends the nearest resource object (else resource cell) of each kind
  // asked for (-1: all) within value 111 + 1 cells that the mine's record
  // and its owner's race take; the state becomes 20 (no source), 18 or 19
  // (none for the harvest mode).
  void CollectHarvestSources(int32_t kind);
  bool HasHarvestSourceForMode() const;
  // Mode 0..2 a resource kind, 255 all; a working mine tests 18 and 19 anew.
  void SetHarvestMode(uint8_t mode);
  int32_t StepMine();
  // A unit the depot serves with an ammunition carrier.
  void AddLaunched(CGameObject* object);
  int32_t StepAmmunitionDepot();
  void LaunchAmmoCarrier(CActive* unit);
  bool CanQueueMoreResearch() const;
  void AddResearch(ResearchID r, const CCostProgress* prepaid);
  void CancelResearchEntry(ResearchID r);
  void MoveResearchTo(CBuilding* other);
  int32_t StepResearchCentre();
  // A research centre destroyed or captured: its owner forgets the queued
  // researches (the last first), refunded as a cancel is.
  void CancelResearchQueue();
  // Most orders one building queues.
  static constexpr int32_t kMaxProductionOrders = 256;
  void StepUnitsInside();
  void StepUpgradeJobs();
  int32_t PlayAnimationSegment(int32_t s);
  void PlayAnimationSegmentReversed(int32_t s);
  int32_t StepAnimation();
  int32_t OpenDoor();
  int32_t CloseDoor();

  // --- gates, doors, unit places, entrances (building_gate.cpp) ---
  // The cells of "USLOT1".."USLOT8" at the gate's place.
  void CollectGateCells(std::vector<CGateCell>* cells) const;
  static bool IsPassageCell(int32_t x, int32_t y, const std::vector<CGateCell>& cells);
  // Closed: the passage cells carry the building mark (routes go round).
  void SetGatePassage(int32_t closed);
  int32_t GetGateTraffic();
  int32_t GateTrafficTick();
  bool IsGatePassageBusy();
  void ClearGatePassage();
  int32_t StepGate();
  void AutoGate();
  // Platform doors: 1 while a door movement runs; SetDoor 1 when the door
  // is where the mode (0 closed, 2 open, 3 working) wants it.
  int32_t StepDoor();
  int32_t SetDoor(int32_t mode);
  bool IsDeliveryStation() const;
  // A delivery station that shows work after deliveries (both delivery bits).
  bool ShowsWorkAfterDeliveries() const;
  int32_t UnitPlaceMount(int32_t index) const;
  bool PlaceAtMount(int32_t mount, CPosition* pos, uint8_t* direction) const;
  bool GetUnitPlace(int32_t index, CPosition* pos, uint8_t* direction) const;
  int32_t GetUnitPlaceCount() const;
  bool GetHarvesterPlace(CPosition* pos, uint8_t* direction) const;
  bool IsUnitAtOwnEntrance(CActive* unit, int32_t radius) const;
  bool IsUnitAtEntrance(CActive* unit);
  // --- services for the owner, the computer player and scripts
  // (building_services.cpp); a captured building of a foreign race (kind
  // 18) stores nothing.
  bool CanStoreResources();
  int32_t GetResourceCapacity(int32_t kind);
  int32_t GetResource(int32_t kind);
  void GetResources(int32_t amounts[3], bool add);
  void GetResourceMatrix(CResourceMatrix* out, bool add);
  void AddResource(int32_t kind, int32_t amount);
  int32_t TakeResourceShare(int32_t kind, int32_t share, int32_t amount);
  void RedistributeResourceKind(int32_t kind);  // every kind when negative
  int32_t GetInsideCapacity() { return RecordInt(BV_CAPACITY); }
  int32_t GetInsideCount() const { return m_arrInside.GetSize(); }
  void RemoveCrew();
  bool HasResearch(ResearchID r) const;
  bool HasAnyResearch() const { return m_arrResearch.GetSize() > 0; }
  bool HasWeaponUpgradeJobs() const { return m_arrUpgradeJobs.GetSize() > 0; }
  void SetConstructionValue(ParamID id) { m_idStateTarget = id; }
  void SetCarriedBuilding(ParamID id) {
    m_idStateTarget = id;
    m_nState = BSTATE_FRAME_DELIVERY;
  }
  bool IsFrameBeingBuilt();
  bool IsInFlight() { return GetBuildingKind() == BUILDING_KIND_FRAME && m_nState == BSTATE_FRAME_HOVERING; }
  int32_t GetEffectiveKind();
  CBuilding* GetLinkedBuilding() const { return m_pLinked; }
  bool HasRequiredHost() { return RecordInt(BV_HOST_TABLE) == 0 || m_pHost != nullptr; }
  bool GetOwnMountPointCell(int32_t mount, CCellPair* out) const { return GetMountPointCell(mount, out); }
  // Points just outside the footprint on the two sides across the
  // building's direction; cells, or map points at their centres.
  void GetPassageCells(std::vector<CPosition>* out, bool asCells);
  // Two points beside every unit slot, across the building's direction.
  void GetSlotSideCells(std::vector<CPosition>* out, bool asCells);
  // Exit places (building_exits.cpp): a free spot of an object of the
  // radius just outside an entrance segment of the group and the direction
  // facing away; `excluded` is a member not to search, `preferred` a point
  // to come out nearest to (may be null).
  bool FindExitPlace(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit, CBuilding* excluded,
                     const CPosition* preferred);
  bool FindNearestGroupExit(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit);
  bool FindExitAtSides(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit, bool nearest,
                       const CPosition* preferred);
  // The outside cell is open and not a closed pocket of five cells or fewer
  // (unless the unit stands in it).
  bool IsExitCellOpen(int32_t cx, int32_t cy, CActive* unit);
  // The players that detected the owner's objects this tick or the last
  // (the players' layer; null: nobody), for buildings in the air.
  static uint16_t (*s_OwnerDetection)(COwnerPlayer* owner);
  int32_t StepSettle();
  int32_t StepTopple();
  int32_t CrushAlongFootprint();
  int32_t CrushAtPoint(int32_t x, int32_t y, int32_t z);
  void Collapse(uint8_t direction);
  static bool TouchesFootprint(int32_t x, int32_t y, int32_t z, CStoreable* object);
  void LeaveEffect(ParamID record, const CPosition& pos, uint8_t direction);
  // The topple angle in direction steps (0..64) after t ticks of falling.
  static int32_t ToppleTilt(int32_t t);

  // --- command buttons (building_buttons.cpp) ---
  // The order a click on an object or a place proposes (0: none).
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  bool CanLinkLaserPost(CBuilding* other);
  bool IsLinkedLaserPost(CBuilding* other);
  void FillCommandButtons(CCommandButtonList& list) override;
  int32_t GetToggleButtonText(int32_t type, CWString& text, int32_t* icon, int32_t* second) override;
  bool CanFlyToNewLocation();
  bool CanLeavePlace();
  bool CanSellNow();
  // The first attached module that lets units out; null when none.
  CBuilding* FindExitModule();
  // Order-41 buttons for the buildable types transformed from this table,
  // positions 10 upward.
  void AddTransformButtons(CCommandButtonList& list);
  // Weapon-choice rows (425, 426, 442) for slots with two or more options.
  void AddWeaponButtons(CCommandButtonList& list);
  void ListMountableWeapons(int32_t slot, std::vector<ParamID>* ids);
  void ListMissingWeapons(int32_t slot, std::vector<ParamID>* ids);
  // What the interface's panels read of a building.
  ParamID GetTransformTarget() const { return m_idTransformTarget; }
  ParamID GetSpecialWeapon() const { return m_idSpecialWeapon; }
  bool IsState24() const { return m_nState == BSTATE_WEAPON_READY; }
  const CCostProgress& GetSpecialWeaponCost() const { return m_costSpecialWeapon; }
  const CArray<CObjectEntry>& GetCarried() const { return m_arrCarried; }
  int32_t GetUpgradeJobCount() const { return m_arrUpgradeJobs.GetSize(); }
  // Progress, steps and the three amounts still to collect of the research
  // entry; false with zeros when the building holds none for it.
  bool GetResearchProgress(ResearchID research, int32_t* progress, int32_t* steps, int32_t left[3]) const;
  // Demand and power of the network of the first switched-on power
  // building up the host chain, else among the root's modules.
  bool GetPowerFigures(int32_t* demand, int32_t* power);
  bool IsMineIdle();
  bool IsUnitToTeleport(CActive* unit);

  // --- placement rules (placement_rules.cpp) ---
  bool CanBePlacedAt(int32_t x, int32_t y, uint8_t direction, int32_t* height, CBuilding* moving, int32_t needUnitRoom,
                     int32_t needPlug, int32_t countPlanned, int32_t checkOrdered);
  bool CanBePlacedAtDefault(int32_t x, int32_t y, uint8_t direction) {
    int32_t h = 0;
    return CanBePlacedAt(x, y, direction, &h, nullptr, 1, 1, 1, 0);
  }
  CBuilding* FindHostAt(int32_t x, int32_t y, CBuilding* moving, int32_t countPlanned);
  bool HasRoomForModule(CBuilding* moving, int32_t countPlanned);
  int32_t GetStackTopHeight(int32_t countPlanned);
  CBuilding* FindPlugPartner(int32_t x, int32_t y, uint8_t direction);
  bool FindMatchingSocket(int32_t x, int32_t y, uint8_t direction, const CCellPair& pair, int32_t* socket) const;
  void ListConnectionSpots(CBuilding* target, std::vector<CConnectionSpot>* spots);
  bool GetPlacementRect(int32_t x, int32_t y, uint8_t direction, CFootprintRect* out) const;
  bool GetUnitSlotBounds(int32_t x, int32_t y, uint8_t direction, CFootprintRect* out) const;
  bool IsNearOwnBuilding(int32_t x, int32_t y, uint8_t direction);
  bool CanWallStandAt(int32_t x, int32_t y, uint8_t direction);
  bool CanGateStandAt(int32_t x, int32_t y, uint8_t direction);
  // The footprint, its exit and unit slot cells free of ground objects and of
  // one-cell buildings other than this one and the one being moved.
  bool AreFootprintCellsFree(int32_t x, int32_t y, uint8_t direction, const CBuilding* moving = nullptr);
  bool IsGateEndAt(int32_t x, int32_t y) const;
  bool IsFreeWallForCannon(CBuilding* wall) const;

  // --- orders (building_orders.cpp) ---
  // A building carries out every order at once. Unforced orders to a jammed
  // building are refused (0); a building off the map refuses too; every
  // other order is consumed (1), also when its handler finds nothing to do.
  // Record IDs and points of an order are checked before use.
  int32_t SetBuildingOrder(CCommand* order, int32_t respond, int32_t force);
  int32_t StartBuildingOrder(CCommand* order, int32_t force);
  bool IsJammed() const;
  void AttackTarget(CStoreable* target);
  bool HasFiringCrew();
  void CrewStop(int32_t force);
  void CrewAttack(CStoreable* target, int32_t force);
  void SendHeroesOut(int32_t x, int32_t y);
  void SelfExitOneCrew(CStoreable* target);
  void SetEnergyDisperseMode(int32_t value);
  void SetTurnMode(int32_t value);
  void SetSwitchedOn(int32_t value);
  void SetPowerOn(int32_t value);
  void SetHarvestMode(int32_t value);
  void SetGateMode(int32_t value);
  void SetUnitsExitPoint(int32_t x, int32_t y);
  bool IsValidUnitsExitPoint(int32_t x, int32_t y);
  bool IsUnitsExitPointInRange(int32_t x, int32_t y);
  // Whether a point lies on the map of the building's world.
  bool IsPointOnMap(int32_t x, int32_t y) const;

  // --- laser-wall posts and wall cannons (building_walls.cpp) ---
  bool ConnectLaserWall(CStoreable* post);
  bool DisconnectLaserWall(CStoreable* post);
  void AddWallLink(CBuilding* post, int32_t reverse);
  void RemoveWallLink(CBuilding* post, int32_t reverse);
  int32_t FindWallLink(const CBuilding* post) const;
  bool HasBeamTo(CBuilding* post, int32_t reverse);
  void RaiseBeam(CBuilding* post);
  void DropBeam(CBuilding* post);
  void CreateBeamEffects(CBuilding* post);
  void ShowPostEffect();
  void HidePostEffectIfUnlinked();
  void CollectLineCells(const CBuilding* other, std::vector<CGateCell>* cells) const;
  void SetBeamCells(CBuilding* post, int32_t raise);
  void MarkBeamCells(CBuilding* post);
  void RemarkBeams();
  void RemarkNearbyBeams();
  void PushUnitsOffBeam(CBuilding* post);
  int32_t StepLaserWallPost();
  bool AreWallBeamsBlocked();
  bool IsCellLineBlocked(const CPosition& from, const CPosition& to, const std::vector<CGateCell>& cells);
  // An armed post's missile: the first hostile flyer in range it can hurt
  // (grid blocks row by row), the damage test, and the launch at it.
  CActive* FindMissileTarget();
  bool CanMissileDamage(CStoreable* target);
  void LaunchMissileAt(CStoreable* target);
  // Wall cannons: the route along the owner's walls (cell centres).
  bool FindRouteAlongWalls(CBuilding* target, std::vector<CPosition>* route);
  void MarkWallGrid();
  void MoveCannonToWall(CStoreable* wall);
  void EnterWallMove();
  void StopWallMove();
  void FinishWallMove();
  bool IsMovingOnWall() const { return m_nState >= BSTATE_WALL_CANNON_FOLDING && m_nState <= BSTATE_WALL_CANNON_TURNING; }
  bool IsSameOwnerWall(const CBuilding* wall) const;
  int32_t CheckNextWallCell();
  bool NextRouteCell(int32_t* x, int32_t* y) const;
  bool IsHeadingForCell(int32_t x, int32_t y) const;
  uint8_t GetRouteTurnDirection() const;
  void MoveAlongWall();
  void TurnOnWall();
  void SetStacked(CBuilding* building);
  int32_t StepWallCannon();

  // --- special weapons (building_special_weapons.cpp), teleporters (building_teleporter.cpp) ---
  bool IsIdle() const;
  // The owner's current versions of the weapons a building type offers
  // (values 121..124), for the computer player.
  static void GetSpecialWeaponChoices(ParamID record, CPlayer* owner, std::vector<ParamID>* out);
  int32_t BuildSpecialWeapon(ParamID type, ParamID weapon, uint16_t tag);
  int32_t StartSpecialWeapon(ParamID weapon, uint16_t tag);
  int32_t CancelSpecialWeapon();
  void LaunchSpecialWeapon(const CPosition& target);
  // The player slots warned (bit per slot).
  uint16_t WarnOfStrike(CActive* unit, const CPosition& p, ParamID explosion);
  bool PaySpecialWeaponStep();
  int32_t StepSpecialWeaponBuilding();
  // A laser unit of the record made on a platform: it stands on the
  // "USLOT1" place, is carried by the platform and takes it as its base.
  void CreatePlatformUnit(ParamID record, int32_t param);
  // A platform in state 0 carrying nothing takes the laser unit.
  int32_t TakeOnPlatform(CActive* unit);
  CGameObject* MountProductPreview(ParamID record);
  CGameObject* FindProductPreview(ParamID record) const;
  void RemoveProductPreview(ParamID record);
  void SetTeleportTarget(int32_t x, int32_t y);
  bool CanTeleportTo(int32_t x, int32_t y);
  int32_t StepTeleporter();
  void Teleport(int32_t x, int32_t y);
  void CollectUnitsToTeleport(std::vector<CActive*>* out);
  void TeleportUnit(CActive* unit, int32_t x, int32_t y, const std::vector<CActive*>& excluded);
  // The player slots told (bit per slot).
  uint16_t AlertPlayersNear(const CPosition& p);
  // The announcer of a player's alerts (event 15 strike, 16 teleport near);
  // null: nobody hears them.
  static void (*s_PlayerAlert)(CPlayer* player, int32_t event);
  // Order 41: the building turns into the target type inside a copula
  // (copula.cpp).
  void TransformBuilding(ParamID target);
  // Off the map for good, still alive inside its copula.
  void RemoveForTransform();
  // The building of the transformation target at the copula's place (null
  // without target); this building is no longer alive.
  CBuilding* CreateTransformResult(CActive* copula);

  // Fields, in save order.
  int32_t m_nAnimTarget = 0;
  int32_t m_nAnimTarget2 = 0;
  int32_t m_nSerial = 0;
  CBuilding* m_pHost = nullptr;  // counted
  CRefObjectArray<CBuilding> m_arrAttached;
  CRefObjectArray<CBuilding> m_arrWallLinks;
  CRefObjectArray<CGameObject> m_arrWallBeams;
  CArray<int32_t> m_arrWallBeamLink;
  CGameObject* m_pStateEffect = nullptr;  // counted
  int32_t m_nPendingFlag = 0;
  int32_t m_nState = BSTATE_IDLE;
  ParamID m_idStateTarget = 0;
  CCostProgress m_costTask;
  int32_t m_nCounter = 0;
  int32_t m_nCounter2 = 0;
  CArray<CResearchEntry> m_arrResearch;
  CArray<CProductionEntry> m_arrProductionQueue;
  CArray<CSecondaryProductionEntry> m_arrInProduction;
  CArray<CObjectEntry> m_arrCarried;
  CArray<CPaidPartEntry> m_arrUpgradeJobs;
  int32_t m_bEnabled = 1;
  int32_t m_bPowerOn = 1;
  uint8_t m_nAnimSegment = 0;
  CResourceMatrix m_resStored;
  CArray<CResourceSourceLink> m_arrHarvestSources;
  int32_t m_nTicks = 0;
  int32_t m_anAmounts[3] = {0, 0, 0};
  uint8_t m_nHarvestMode = 255;
  CRefObjectArray<CGameObject> m_arrLaunched;
  CUnitMovement* m_pFlight = nullptr;  // owned
  CPosition m_ptMoveTarget;
  uint8_t m_nMoveTargetDir = 0;
  uint8_t m_nMoveTicks = 0;
  uint16_t m_nFallSpeed = 0;
  CPosition m_ptMoveStart;
  ParamID m_idSpecialWeapon = 0;
  CCostProgress m_costSpecialWeapon;
  CGameObject* m_pSpecialMissile = nullptr;  // counted
  CGameObject* m_pServiced = nullptr;        // counted
  CPosition m_ptUnitsExit;
  uint8_t m_nGateState = 0;
  uint8_t m_nGateMode = 0;
  CBuilding* m_pStacked = nullptr;  // counted
  CArray<CPosition, CPositionElement> m_arrWallRoute;
  uint8_t m_bWallReserved = 0;
  CPosition m_ptWallCell;
  CPosition m_ptPrevWallCell;
  CArray<CTaskOwnerEntry> m_arrInside;
  CArray<CTaskOwnerEntry> m_arrInsideDead;
  int32_t m_nSlotMask = 0;
  int32_t m_nSlotsUsed = 0;
  CPosition m_ptWeaponTarget;
  CBuilding* m_pLinked = nullptr;  // counted
  int32_t m_bEnergyDisperseMode = 1;
  ParamID m_idTransformTarget = 0;
  CBuilding* m_pLastShieldHit = nullptr;  // counted
  uint16_t m_nSpecialWeaponParam = 0;
  int32_t m_nWorkTicks = 0;

 private:
  void ReleaseFields();
  void UpdateCrewFlag();
};

void ComputeProductionCost(ParamID product, int32_t design, CPlayer* owner, CCostProgress* cost);
// The price of a special weapon (the owner's current version of it).
void ComputeSpecialWeaponCost(ParamID weapon, CPlayer* owner, CCostProgress* cost);
void ComputeResearchCost(ResearchID r, CPlayer* owner, CCostProgress* cost);
// Values 11..13 of both records summed (0: nothing).
void GetObjectTypeCost(ParamID first, ParamID second, int32_t out[3]);
void ComputeUpgradeCost(int32_t slot, ParamID upgrade, ParamID second, CPlayer* owner, CCostProgress* cost);

// Products made in this process (not game state).
struct CBuildingProductionStatistics {
  int32_t nUnits = 0;
  int32_t nBuildings = 0;
  int32_t nUnitsOf[16] = {};  // units by their owner's player number
};
CBuildingProductionStatistics& GetProductionStatistics();
// Mines' cycles, extracted amounts and source searches, depots' launched
// carriers, in this process (not game state).
struct CBuildingSupplyStatistics {
  int32_t nMineCycles = 0;
  int64_t nMined = 0;
  int32_t nCarriers = 0;
  int32_t nSourceSearches = 0;
};
CBuildingSupplyStatistics& GetSupplyStatistics();
// The unit-limit price of a building's production jobs, crews included.
int32_t QueuedUnitPrice(CActive* building, CPlayer* player);

// Registers class 0x1025 with the object factory (idempotent).
void RegisterBuildingClass();
