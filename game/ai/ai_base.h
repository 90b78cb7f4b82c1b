// CAIBaseBuilder: the computer player's manager of its base. It classifies
// the building templates the player may build, decides what the base needs
// (power, production, storage, defence), finds places for it, queues the
// building orders and carries them out when the order queue reaches them,
// keeps the base rectangle, attachment slots and reserved cells, rebuilds
// lost buildings and sells what a base without resources no longer needs.
// CAIBuildPlace is the model building of one template that the searches
// ask the placement rules about.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/ai/ai_types.h"
#include "game/buildings/building.h"
#include "game/objects/param_database.h"

class CAIOrder;
class CAIPlayer;
class CPlayer;
class CStateHash;
class CStream;
class CWorld;

constexpr int32_t kAIRectUnset = 0x7FFFFFFF;
// A cell rectangle: left, top, right, bottom (right and bottom past its cells).
using AIRect = std::array<int32_t, 4>;

// A cell, direction and host proposed for a build place.
struct AIPlaceCandidate {
  int32_t x = 0, y = 0;
  uint8_t nDirection = 0;
  int32_t nType = 0;
  int32_t nIndex = -1;
  int32_t nAccess = 0;
  CBuilding* pHost = nullptr;  // not counted: lives only during one search
};

struct AIAttachSlot;

// The model building of one template (never placed for good).
class CAIBuildPlace : public CBuilding {
 public:
  CAIBuildPlace() = default;
  uint32_t GetClassID() const override { return CLASS_AI_BUILD_PLACE; }
  void SetTemplate(ParamID id) override;

  // Target: cell, radius (below 4 kept as 3), direction (255 any).
  void SetTarget(int32_t x, int32_t y, int32_t radius, int32_t direction);
  void ClearTarget() { m_nTargetX = m_nTargetY = m_nTargetRadius = 0, m_nTargetDirection = 0; }
  bool HasTarget() const { return m_nTargetX != 0 && m_nTargetY != 0; }
  // Manhattan distance to the target; 0 without one; INT32_MAX beyond its radius.
  int32_t DistanceToTarget(int32_t x, int32_t y) const;
  bool FitsAt(int32_t x, int32_t y, uint8_t direction);
  // The cell and direction at which the plug meets the slot's outer cell
  // facing its host; false when the model has no plug or the place does
  // not fit there.
  bool FitsOnSlot(const AIAttachSlot& slot, int32_t* x, int32_t* y, uint8_t* direction);
  // The cell the plug reaches for the place at the cell and direction.
  void PlugOuterCell(int32_t x, int32_t y, uint8_t direction, int32_t* outX, int32_t* outY) const;
  bool HasPlug() const { return m_bHasPlug; }

  int32_t m_arrPlug[4][4] = {};  // per direction 0, 64, 128, 192: inner x, y, outer x, y
  uint8_t m_nPlugAngle = 0;
  int32_t m_nTargetX = 0, m_nTargetY = 0, m_nTargetRadius = 0;
  uint8_t m_nTargetDirection = 0;
  int32_t m_nSlotCount = 0;
  int32_t m_nAIType = 0;
  bool m_bHasPlug = false;  // from the template, not saved
  // Set while the place is tried on a connector put there for a moment:
  // its plug's partner is not in the world (not saved).
  bool m_bPlugOnPlace = false;
};

// The direction from cell a to cell b (0, 64, 128, 192).
uint8_t AICellDirection(int32_t ax, int32_t ay, int32_t bx, int32_t by);
// The game distance between cells: larger + smaller / 2.
int32_t AICellDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by);

struct AIAttachSlot {
  int32_t innerX = 0, innerY = 0, outerX = 0, outerY = 0;
  uint8_t nAngle = 0;
  CBuilding* pHost = nullptr;  // counted
};

struct AIReservedCell {
  int32_t x = 0, y = 0, nType = 0;
  CBuilding* pSource = nullptr;  // counted
};

// What the base builder asks of the harvest manager. The harvest manager
// fills these when it is installed; until then the stand-ins answer from
// the player's stock (sources never run out, storage always has room).
struct CAIHarvestQueries {
  bool (*sourcesRunningOut)(CAIPlayer* ai) = nullptr;
  bool (*resourcesFinished)(CAIPlayer* ai) = nullptr;
  bool (*hasStockOf)(CAIPlayer* ai, int32_t amount) = nullptr;
  bool (*hasStorageRoom)(CAIPlayer* ai, int32_t amount) = nullptr;
  bool (*canAffordObjectType)(CAIPlayer* ai, ParamID type, bool relaxed) = nullptr;
  bool (*isResourceShort)(CAIPlayer* ai) = nullptr;
  int32_t (*wantedHarvesters)(CAIPlayer* ai) = nullptr;
  int32_t (*harvesterQuota)(CAIPlayer* ai) = nullptr;
  int32_t (*resourceValueAround)(CAIPlayer* ai, int32_t x, int32_t y, int32_t radius) = nullptr;
  int32_t (*harvestingCapacity)(CAIPlayer* ai) = nullptr;
  bool (*economyStuck)(CAIPlayer* ai) = nullptr;
};
const CAIHarvestQueries& GetAIHarvestQueries();
void SetAIHarvestQueries(const CAIHarvestQueries& queries);

// The affordability rule: with a working economy (capacity 2 or more and
// sources left) each kind must cover its cost (unless relaxed) and hold at
// least 350 (10 relaxed) when the cost is above 0.
bool AICanAfford(const int32_t have[3], const int32_t cost[3], bool relaxed, int32_t harvestingCapacity,
                 bool sourcesRunningOut);

// The AI building type of a template (0..35).
int32_t GetBuildingAIType(ParamID id);
// Plants needed: (demand - supply) / unit, truncated toward zero.
int32_t AIPowerPlantsNeeded(int32_t demand, int32_t supply, int32_t unit);

// What the base builders did, summed over all computer players (the demo's
// summary line); not game state.
struct CAIBaseActivity {
  int32_t nSteps = 0;
  int32_t nOrdersQueued = 0;
  int32_t nOrdersIssued = 0;
  int32_t nOrdersDropped = 0;
  int32_t nPlaceSearches = 0;
  int32_t nPlacesFound = 0;
  int32_t nBuildingsNoted = 0;
  int32_t nRebuilds = 0;
  int32_t nSales = 0;
  int32_t nCannonUpgrades = 0;
  int32_t nTransforms = 0;
  int32_t nFlights = 0;
  // Building orders issued at their place, by what they raise.
  int32_t nWallCannonsPlaced = 0;
  int32_t nLaserWallsPlaced = 0;
  int32_t nModulesPlaced = 0;
  int32_t nLaserWallsDisconnected = 0;
};
CAIBaseActivity& GetAIBaseActivity();

class CAIBaseBuilder : public CSerializable {
 public:
  explicit CAIBaseBuilder(CAIPlayer* owner = nullptr);
  ~CAIBaseBuilder() override;
  CAIBaseBuilder(const CAIBaseBuilder&) = delete;
  CAIBaseBuilder& operator=(const CAIBaseBuilder&) = delete;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_BASE_BUILDER; }
  void HashState(CStateHash& hash) const;

  void Reset();
  void SetOwner(CAIPlayer* owner) { m_pOwner = owner; }
  // Loaded places get their player and world.
  void AttachPlaces();
  void SetBuildingTemplate(ParamID id, int32_t value);
  // Every building template the player may build gets its place object.
  void RefreshTemplates();
  CAIBuildPlace* GetPlace(int32_t type) const {
    return type > 0 && type < AI_BUILDING_TYPE_COUNT ? m_arrPlaces[type] : nullptr;
  }

  // --- notices ---
  void NotifyAddBuilding(CBuilding* building);
  void NotifyRemoveBuilding(CBuilding* building);

  // --- step and orders ---
  void Step();
  bool ExecuteBuildOrder(CAIOrder* order, CAIOrder* next);
  void BuildType(int32_t type, bool urgent);
  void BuildTypeNear(int32_t type, int32_t x, int32_t y, int32_t spacing);
  void BuildTypeAt(int32_t type, int32_t x, int32_t y, uint8_t direction, CBuilding* host);
  void Rebuild(int32_t type, const AIPlaceCandidate& place);

  // --- classification and counts ---
  static int32_t GetAIType(const CBuilding* building);
  static bool IsOfAIType(const CBuilding* building, int32_t type);
  bool IsTypeAllowed(int32_t type) const;
  bool CanBuildType(int32_t type) const;
  int32_t GetObjectsCount() const;
  CActive* NextBuildingOfType(int32_t type, int32_t* counter) const;
  int32_t CountOfType(int32_t type, bool finished, bool underWay) const;
  int32_t CountNear(int32_t type, int32_t x, int32_t y, int32_t radius) const;
  int32_t DistanceToType(int32_t type, int32_t x, int32_t y, int32_t mode) const;
  int32_t FreeExitDistance(int32_t x, int32_t y) const;
  bool AnyBuildingNear(int32_t x, int32_t y, int32_t radius) const;
  bool IsSettled(const CActive* building) const;
  int32_t NearestDefenceDistance(int32_t x, int32_t y, bool finishedOnly) const;
  static int32_t GetFactoryTypeForUnit(uint32_t kinds);
  static int32_t GetFactoryTypeForTemplate(ParamID id);
  int32_t GetWallType(bool laserAllowed) const;
  // The nearest finished, operational defensive building: its distance
  // (100 without one) and cell.
  int32_t NearestDefence(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;
  bool AnyBuildingInRect(const int32_t rect[4], bool all) const;
  bool AnyBuildingInState3() const;
  bool HasFlyingOfType(int32_t type) const;
  // The first standing units factory (kind 7) of the player whose factory
  // flags take the template's kind (planes: 0x4, infantry 0x2, else 0x1) and
  // that no pending production order names.
  CBuilding* FindFactoryFor(ParamID id) const;
  // The first idle special-weapon building (kind 10) of the template that no
  // pending order 431 names.
  CBuilding* FindSpecialWeaponBuilding(ParamID id) const;
  // Entries 24, 23, 25, 35 of a table by AI type, entry 0 their sum.
  bool CapacityTable(int32_t table[AI_BUILDING_TYPE_COUNT], bool freeOnly) const;

  // --- needs, power and production ---
  int32_t GetPowerBalance(ParamID extra, bool withQueued) const;
  CBuilding* FindUnpoweredBuilding() const;
  bool IsWorthRebuilding(const CBuilding* building) const;
  int32_t GetNeededBuilding(const CAIBuildPlace* place) const;
  // The AI type of the host a plug-in template (flag 0x40) needs: the type
  // of the template its value 71 names.
  static int32_t HostTypeOf(const CAIBuildPlace* place);
  // The parameter table (high half of a record ID) of the hosts it takes.
  static uint32_t HostTableOf(const CAIBuildPlace* place);
  int32_t BestUnitLimitType() const;
  int32_t Capacity(int32_t type, bool freeOnly) const;
  // The distance to the nearest building or site of the player carrying a
  // special weapon (an anti-missile or missile weapon); 1000 without one.
  int32_t NearestSpecialWeaponDistance(int32_t x, int32_t y) const;
  void SetCommandIncProduction(int32_t type, int32_t wanted);
  void ChooseBuildings();
  void PlanProduction();

  // --- places ---
  bool FindPlaceForBuilding(CAIBuildPlace* place, AIPlaceCandidate* out);
  bool CheckSpecialPlace(CAIBuildPlace* place, const AIPlaceCandidate& c) const;
  // The next candidate for the place: slot and plug-in templates walk the
  // attachment slots down from the candidate's index (of the given host
  // only, when one is given); others take the scored search once.
  bool NextPlace(CAIBuildPlace* place, AIPlaceCandidate* c, const CBuilding* host = nullptr);
  // The next attachment slot below the candidate's index that the place
  // plugs into (const: it only asks the placement rules).
  bool NextSlotPlace(const CAIBuildPlace* place, AIPlaceCandidate* c, const CBuilding* host) const;
  // The best slot of every candidate NextPlace gives (score of a layout of
  // the place alone); false when there is none.
  // The best slot layout of the place alone and, with connectors, of a
  // single or multi connector in front of it (best.nType names the one
  // to build first).
  bool SearchSlotLayout(CAIBuildPlace* place, AIPlaceCandidate* best, bool withConnectors = false);
  // The score of one element of a layout at its candidate (its access flag
  // set): `taken` holds the footprints of the layout's other elements. The
  // smallest 32-bit value refuses the layout (a units exit whose units would
  // not reach open ground).
  int32_t ScoreSlotLayout(const CAIBuildPlace* place, const AIPlaceCandidate& c,
                          const std::vector<AIRect>& taken = {}) const;
  // Whether a slot building at the candidate leaves a way in: fewer than
  // three breaks (a free cell beside one that is not) in the ring round its
  // footprint. Other buildings always have one.
  bool SlotAccess(const CAIBuildPlace* place, const AIPlaceCandidate& c, const std::vector<AIRect>& taken) const;
  // The layout's measures over its plug-in elements: blocked room (exits
  // onto socket cells, hemmed-in free cells round the footprints), growth
  // of the base rectangle and how closely the ring round them is filled.
  // `hosts`: the tower bases with room for a module (-1: counted here).
  int32_t LayoutMeasures(const std::vector<std::pair<CAIBuildPlace*, AIPlaceCandidate>>& layout,
                         int32_t hosts = -1) const;
  int32_t CountModuleHosts() const;
  bool PlaceDefence(int32_t type, int32_t spacing, bool outer);
  // A plug-in defence of the type (flag 0x4) that no free socket takes:
  // one connector toward a point to guard, as below; false without one.
  bool ExtendForDefence(int32_t type, int32_t spacing);
  // A socket in a pocket (its outer cell free, the four cells around it
  // not) of a main building or a slot building takes a tower (beside a
  // units exit, or where towers stand sparse), else a plug-in power plant
  // while power is not in surplus, else a single connector; the first
  // order ends it. Nothing while a tower, plant or single connector is
  // queued or the sources run out.
  bool BuildAtEnclosedPlaces();
  // With a wall-cannon template and no wall-cannon order queued: the first
  // cannon cell of a gate of the player where a cannon fits, turned as the
  // gate, gets one; true when it was queued.
  bool PlaceWallCannons();
  // The cells beside a gate's footprint (where the walls it joins stand), west
  // and east sides first.
  std::vector<std::pair<int32_t, int32_t>> GateCannonCells(const CBuilding* gate) const;
  // The points to guard a defence of the type at (x, y, enemy-start
  // average): 4 cells around a settled ordinary building (connectors left
  // out with skipConnectors), no building of the type within the spacing,
  // room around them.
  std::vector<std::array<int32_t, 3>> DefencePoints(const std::vector<std::pair<int32_t, int32_t>>& towers,
                                                    int32_t spacing, bool skipConnectors) const;
  // A plug-in defence with no free socket in reach: a connector on a free
  // socket of a settled host whose own socket comes nearer a point to
  // guard is queued (the defence follows once it stands); false when none
  // is, or while a connector is on its way.
  bool ExtendForDefence(CAIBuildPlace* place, const std::vector<std::pair<int32_t, int32_t>>& towers,
                        int32_t spacing);
  bool IsFreeCell(int32_t x, int32_t y) const;
  // Free and outside every rectangle a planned layout takes.
  bool IsFreeCellOutside(int32_t x, int32_t y, const std::vector<AIRect>& taken) const;
  void MarkReservedCells(bool on);

  // --- upkeep and selling ---
  void UpdateBaseRect(const CBuilding* building);
  void RecomputeBaseRect();
  void AddAttachSlots(CBuilding* building, int32_t x, int32_t y, uint8_t direction);
  void RemoveAttachSlots(CBuilding* building);
  bool SellBuildings();
  // Queues one weapon change (order 425) for an armed building whose weapon
  // does not suit the enemies; true when one was queued.
  bool UpgradeCannons();
  // The flood fill from the building's exit cell (none: every reserved exit
  // cell) reaches open ground: it lasts 34 passes over free cells. A
  // building without an exit passes.
  bool IsExitOpen(const CBuilding* building) const;
  // The flood of that test from the seed cells, the cells of `taken` counted
  // as not free.
  bool ExitReachesOpenGround(const std::vector<std::pair<int32_t, int32_t>>& seeds,
                             const std::vector<AIRect>& taken) const;
  void BuildWall();
  // Flies a building to the cell (or the place the search finds near it
  // when it may not stand there): order 439, issued at once.
  bool MoveBuildingTo(CBuilding* building, int32_t x, int32_t y, uint8_t direction);
  // Queen races: one transformable building becomes the type its
  // neighbourhood lacks (order 41 given to it); true when one was ordered.
  bool TransformBuildings();
  // Hovering frames fly to the first cell near them where they may land (a
  // module to the first host slot); true when an order went out.
  bool MoveFlyingBuildings();
  // A movable module flies to the tower base carrying the most modules
  // (more than its own host's count + 1); true when one was sent.
  bool RegroupModules();
  // A laser wall whose beams are blocked: along its chain of posts, the
  // first partner blocked too is disconnected (order 435, at once).
  bool DisconnectBlockedLaserWalls();

  CAIPlayer* m_pOwner = nullptr;
  CAIBuildPlace* m_arrPlaces[AI_BUILDING_TYPE_COUNT] = {};  // counted
  std::vector<AIAttachSlot> m_arrSlots;
  std::vector<AIReservedCell> m_arrReserved;
  int32_t m_rcWall[4] = {};
  int32_t m_rcBase[4] = {};
  int32_t m_nTowerSpacing = 8;
  int32_t m_bWallPlanned = 0;

 private:
  CPlayer* Player() const;
  CWorld* World() const;
  bool Option(uint32_t bits) const;
  void Queue(CAIOrder* order);
  void ClearArrays();
  CActive* FindFreeBuildRobot() const;
  bool RectOf(const CBuilding* building, int32_t x, int32_t y, uint8_t direction, int32_t rect[4]) const;
  int32_t ScorePlace(CAIBuildPlace* place, int32_t x, int32_t y, uint8_t direction, bool defensive,
                     bool hasTarget) const;
};

void RegisterAIBaseBuilderClass();
