// CAIPlatoonCommander: the army manager of one computer player. It owns the
// player's platoons, puts new units into them, keeps the standing service
// platoons, turns missing members into production orders, defends the base,
// launches attacks and sends scouts on patrol, then steps every platoon. It
// also carries the world searches the AI uses to find objects.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_types.h"

class CAIPlayer;
class CActive;
class CBuilding;
class CPlayer;
class CStateHash;
class CStoreable;
class CWorld;

// Purposes of GetBestPlatoonFor besides plain kinds.
constexpr uint32_t kAIFilterArmed = 0x40000;
constexpr uint32_t kAIWeaponAir = 0x10000;
constexpr uint32_t kAIWeaponGround = 0x20000;

// What the platoons did since the counters were last cleared (the demo's
// summary line); not game state.
struct CAIArmyActivity {
  int32_t nCreated = 0;
  int32_t nRemoved = 0;
  int32_t nUnitsJoined = 0;
  int32_t nProductionOrders = 0;
  int32_t nAttacks = 0;
  // Attacks whose target another computer player holds.
  int32_t nAttacksOnComputers = 0;
  int32_t nDefences = 0;
  int32_t nReturns = 0;
  int32_t nBasePatrols = 0;
  int32_t nWorldPatrols = 0;
  int32_t nCommands = 0;
  // Anti platoons founded to produce a design of the research manager.
  int32_t nDesignPlatoons = 0;
  // Harvesters sent away from an enemy that would destroy them.
  int32_t nEscapes = 0;
  // Members of queen races' platoons told to transform or to clone.
  int32_t nTransforms = 0;
  int32_t nClones = 0;
  // Repair orders given to robots and supply runs to suppliers.
  int32_t nRepairs = 0;
  int32_t nSupplyRuns = 0;
  // Special weapons handed to buildings to load, and loaded ones fired.
  int32_t nSpecialLoads = 0;
  int32_t nSpecialFired = 0;
  // Capture approaches planned, buildings taken and sold, units sent to
  // crew the player's buildings.
  int32_t nCaptureAttacks = 0;
  int32_t nCaptures = 0;
  int32_t nCrewsSent = 0;
  // Attack orders plane platoons gave themselves on another platoon's target.
  int32_t nAirCover = 0;
  // Transporter orders (home with passengers, or fetching a soldier) and
  // towers ordered at resource spots far from home.
  int32_t nTransports = 0;
  int32_t nTakeOvers = 0;
  int32_t nLaserAttacks = 0;
  // Units that joined a scout platoon, and those of them without a weapon.
  int32_t nScouts = 0;
  int32_t nUnarmedScouts = 0;
  // Hackers that joined a platoon.
  int32_t nHackers = 0;
  // Attacks launched by each player number.
  int32_t nAttacksBy[16] = {};
};
CAIArmyActivity& GetAIArmyActivity();

// The commands platoons were given, in the order given (not game state):
// each platoon's own commands as it relays them to its members, and the
// transformation and building orders handed to it. Two runs of one game give
// the same log.
struct CAIPlatoonCommandEntry {
  int32_t nTick = 0;
  int32_t nPlayer = 0;
  int32_t nPlatoon = 0;
  int32_t nCommand = 0;
  int32_t nX = 0, nY = 0;  // the command's point (map units)
  int32_t nParam = 0;
  uint32_t nTarget = 0;  // the target object's ID, 0 without one
};
struct CAIPlatoonCommandLog {
  std::vector<CAIPlatoonCommandEntry> entries;
  void Add(const CAIPlatoonCommandEntry& e) { entries.push_back(e); }
  void Clear() { entries.clear(); }
  // FNV-1a over every field of every entry.
  uint64_t Digest() const;
  // Entries whose command is one of these.
  int32_t Count(std::initializer_list<int32_t> commands) const;
};
CAIPlatoonCommandLog& GetAIPlatoonCommandLog();

class CAIPlatoonCommander : public CSerializable, public CAIObjectType {
 public:
  explicit CAIPlatoonCommander(CAIPlayer* owner = nullptr);
  ~CAIPlatoonCommander() override;
  CAIPlatoonCommander(const CAIPlatoonCommander&) = delete;
  CAIPlatoonCommander& operator=(const CAIPlatoonCommander&) = delete;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_PLATOON_COMMANDER; }
  void HashState(CStateHash& hash) const;

  void Reset();
  void SetOwner(CAIPlayer* owner) { m_pAIPlayer = owner; }
  CAIPlayer* GetAI() const { return m_pAIPlayer; }
  CPlayer* GetPlayer() const;
  CWorld* GetWorld() const;
  int32_t Now() const;

  void Step();
  void AddAvailableType(ParamID type);
  void NotifyAddUnit(CActive* unit, int32_t hint, int32_t flagA, int32_t flagB);
  bool NotifyRemoveUnit(CActive* unit);
  bool IsPlatoonKindControlled(uint32_t kinds) const;
  bool CanObtainPlatoonKind(uint32_t kinds, uint32_t abilities) const;

  // --- platoon list ---
  CAIPlatoon* FindPlatoonByID(int32_t id, int32_t* index = nullptr) const;
  CAIPlatoon* FindPlatoonInState(int32_t state) const;
  int32_t CountPlatoons(uint32_t kinds, uint32_t abilities, bool full, bool notFull) const;
  bool AreCombatPlatoonsReady() const;
  bool HasPendingOrdersForKinds(uint32_t kinds) const;
  void InsertSorted(CAIPlatoon* platoon);
  void RemovePlatoon(CAIPlatoon* platoon);
  void SortPlatoons();
  CAIPlatoon* GetBestPlatoonFor(uint32_t purpose, CStoreable* object, bool skipChecked);
  CAIPlatoon* FindPlatoonWithTarget(CStoreable* object, bool anyRecord, bool fullOnly, bool attacking,
                                    bool raceFilter, const CAITargetRecord** record = nullptr) const;

  // --- production ---
  CAIPlatoon* BuildPlatoon(uint32_t kinds, uint32_t abilities, bool withChecks);
  CAIPlatoon* GetAIPlatoonByType(uint32_t kinds, uint32_t abilities, ParamID defaultUnit, int32_t templNum,
                                 bool create, bool anyState);
  void StepStandingPlatoons();
  void EnsureFirstQueenPlatoon();
  void StepUnitProduction();
  // The same with given capacity tables (free ones are used up).
  void StepUnitProduction(int32_t freeCap[AI_BUILDING_TYPE_COUNT], const int32_t total[AI_BUILDING_TYPE_COUNT]);
  // The research manager's best available unit for these kinds (0 for none).
  ParamID SearchBestUnit(uint32_t kinds, uint32_t abilities) const;
  static int32_t FactoryTypeForUnit(uint32_t kinds);
  int32_t FactoryTypeOf(const CAIPlatoon* platoon) const;
  // Stand-ins until the base builder exists: factories are the player's
  // production halls; total capacity = finished halls, free = those minus
  // the orders waiting in them.
  void CapacityTables(int32_t freeCap[AI_BUILDING_TYPE_COUNT], int32_t total[AI_BUILDING_TYPE_COUNT]) const;
  bool HasFactoryTemplate(int32_t type) const;
  bool IsRaceFlag8() const;
  // Races that breed their units: transformation orders handed to the queen
  // platoons, and new platoons for what the queens can become (first pass:
  // queens of the next kind; second pass: armed types).
  void StepQueenProduction();
  void FillAvailableProductions(bool secondPass);
  // 1 for a queen type with its platoon, the transformations from the type's
  // queen when that queen's platoon has members; 0 for other races,
  // kAIFar otherwise.
  int32_t GetQueenDistance(ParamID type);

  // --- attack and defence ---
  void StepAntiUnitPlanning();
  bool PlanAgainstEnemyObject(CStoreable* object, bool airPass);
  CStoreable* FindBaseAttacker();
  void AddReserveTargets();
  void StepDefence();
  void StepAttack();
  CStoreable* ChooseAttackTarget();
  CStoreable* ChooseTargetNear(int32_t x, int32_t y, CAIPlatoon* platoon);
  void StepTargetSwitching();
  bool IsOutranged(CStoreable* enemy);
  void StepAttackSpecialWeapon();
  // The building the shooter (a special-weapon building or a laser unit)
  // should strike among the main enemy's clusters; null for none.
  CStoreable* ChooseSpecialWeaponTarget(CActive* shooter);

  // --- capture and crews ---
  // A building of the player with room inside that wants a soldier: research
  // centres first, else one more than 70 % full; none while a soldier is
  // already on his way in.
  CBuilding* FindCrewHome(bool firstFit) const;
  bool SendUnitAsCrew(CActive* unit);
  void StepCrewProduction(int32_t freeCap[AI_BUILDING_TYPE_COUNT]);
  // The capture platoon is wanted while the enemy has a building with room.
  void PlanCapturePlatoon(CPlayer* enemy, bool factoryStands);
  void StepAttackCaptureBuildings();
  CStoreable* ChooseCaptureTarget(CAIPlatoon* platoon);
  // The corner 5 cells diagonally from the object, nearer home than it, with
  // the fewest armed enemies; false when none is.
  bool FindCaptureStagingPoint(CStoreable* object, int32_t* x, int32_t* y);
  static int32_t GetTargetValue(CStoreable* object);

  // --- patrols ---
  void StepPatrolBase();
  void StepPatrolWorld();
  void PeriodicStep();

  // --- world searches ---
  CStoreable* GetNextOwnObject(CPlayer* player, int32_t* cursor) const;
  CStoreable* FindEnemyNear(uint16_t mask, int32_t x, int32_t y, int32_t radius, uint32_t filter,
                            uint32_t weaponFilter) const;
  // The shared result of GetObjectsAround (owner null: the enemies).
  std::vector<CStoreable*>& GetObjectsAround(CPlayer* owner, int32_t x, int32_t y, bool armedOnly);
  int32_t CountObjectsAround(CPlayer* owner, int32_t x, int32_t y, bool armedOnly);
  // Many "is an armed object of these players near" questions while
  // nothing moves: ReadNearTest reads the players' live objects on the grid
  // once; ArmedNear(x, y, r) then answers as FindEnemyNear(mask, x, y, r,
  // kAIFilterArmed, 0) would.
  void ReadNearTest(uint16_t mask);
  bool ArmedNear(int32_t x, int32_t y, int32_t radius);
  void CollectPointClusters(CPlayer* player, std::vector<std::pair<int32_t, int32_t>>& points, int32_t spacing) const;
  uint16_t EnemyMask() const;
  CPlayer* MainEnemy() const;

  // Usable weapon: the first mounted weapon; with the test none for an
  // unfinished object, damaged electronics or no ammunition.
  static CGameObject* GetUsableWeapon(CStoreable* object, bool withTest);
  // The same for an object known to be active (the players' lists): no cast.
  static CGameObject* GetUsableWeapon(CActive* object, bool withTest);
  static bool IsArmed(CStoreable* object) { return GetUsableWeapon(object, true) != nullptr; }
  static int32_t WeaponRange(CGameObject* weapon);

  CAIPlayer* m_pAIPlayer = nullptr;
  std::vector<CAIPlatoon*> m_arrPlatoons;  // counted
  int32_t m_nPlatoonsGrowBy = 0;
  int32_t m_nLastBasePatrolTime = 0;
  int32_t m_nLastWorldPatrolTime = 0;
  int32_t m_nLastAttackTime = 0;
  int32_t m_nLastAttackCheckTime = 0;
  int32_t m_nNextPlatoonID = 1;
  int32_t m_bBaseUnderAttack = 0;
  int32_t m_nAttackDelay = 60;
  int32_t m_nArtilleryPlatoonSize = 3;
  int32_t m_nTankPlatoonSize = 4;
  int32_t m_nCombatPlatoonSize = 6;
  int32_t m_nCapturePlatoonSize = 7;
  int32_t m_nQueenOrderThreshold = 5;
  int32_t m_nQueenPlatoonMaxSize = 20;

 private:
  // Visits every platoon standing when the walk starts and still there at
  // its turn, each held meanwhile.
  void ForEachHeldPlatoon(const std::function<void(CAIPlatoon*)>& visit);
  std::vector<CStoreable*> m_arrAround;  // shared search result, not counted
  struct NearTestEntry {
    int32_t x, y;
    CActive* object;  // not counted
    int8_t armed;     // -1 not asked yet
  };
  std::vector<NearTestEntry> m_arrNearTest;  // what ReadNearTest read
  // FindEnemyNear's scratch, rebuilt by each search: the live objects on the
  // grid near the point by address, and a bit filter of those addresses.
  struct NearCandidate {
    const CStoreable* object;  // not counted
    int32_t distance;
  };
  mutable std::vector<NearCandidate> m_arrNearCandidates;
  mutable uint64_t m_arrNearFilter[64] = {};
  // The search over every listed object, which FindEnemyNear takes when
  // the square round the point covers much of the map.
  CStoreable* FindEnemyInLists(uint16_t mask, int32_t x, int32_t y, int32_t radius, uint32_t filter,
                               uint32_t weaponFilter) const;
};

void RegisterAIPlatoonCommanderClass();
