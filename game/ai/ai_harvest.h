// CAIHarvestManager: the computer player's economy. It keeps the player's
// refineries, mines and harvesters and the resource sources it knows,
// watches whether the world's resources run out, weighs what the player
// spends against what it harvests, decides how many harvesters it wants,
// answers whether a cost is affordable now, sends harvesters to sources and
// refineries so that the resource kinds stay balanced, and gives a stuck
// economy free resources a limited number of times.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/objects/class_id.h"
#include "game/objects/cost_progress.h"
#include "game/objects/param_database.h"

class CActive;
class CAIOrder;
class CAIPlayer;
class CBuilding;
class CHarvester;
class CUnit;
class CPassiveResource;
class CPlayer;
class CStateHash;
class CStream;

// A known resource source is a CResourceSourceLink: value 0 the source
// kind (0 a deposit, 1 a water cell whose surface yields a resource), value
// 1 the resource kind, the deposit (kind 0), the place (kind 1: cell x 256,
// cell y 256, 0) and the score (distance from the start; not saved).
int32_t AISourceCellX(const CResourceSourceLink& source);
int32_t AISourceCellY(const CResourceSourceLink& source);
CPassiveResource* AISourceDeposit(const CResourceSourceLink& source);

// What the harvest managers did, summed over all computer players (the
// demo's summary line); not game state.
struct CAIHarvestActivity {
  int32_t nSteps = 0;
  int32_t nSourcesFound = 0;
  int32_t nHarvestersSent = 0;
  int32_t nRefineryOrders = 0;
  int32_t nFreeGrants = 0;
  int32_t nLandingZones = 0;
  int32_t nMineMoves = 0;
};
CAIHarvestActivity& GetAIHarvestActivity();

constexpr int32_t kAIDefaultCheatResources = 4;
constexpr int32_t kAIFreeResourceAmount = 1500;
constexpr int32_t kAIUnlimitedSource = 0x7FFFFFFF;

class CAIHarvestManager : public CSerializable {
 public:
  explicit CAIHarvestManager(CAIPlayer* owner = nullptr);
  ~CAIHarvestManager() override;
  CAIHarvestManager(const CAIHarvestManager&) = delete;
  CAIHarvestManager& operator=(const CAIHarvestManager&) = delete;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_HARVEST_MANAGER; }
  void HashState(CStateHash& hash) const;

  void Reset();
  void SetOwner(CAIPlayer* owner) { m_pAIPlayer = owner; }

  // --- notices ---
  void ClearTickCounters();
  void NotifyPaymentRegistered(const CCostProgress& record);
  void NotifyAddBuilding(CBuilding* building);
  void NotifyRemoveBuilding(CBuilding* building);
  void NotifyAddUnit(CActive* unit);
  void NotifyRemoveUnit(CActive* unit);

  // --- step and answers ---
  void Step();
  bool CanAfford(const int32_t cost[3], bool relaxed) const;
  bool CanAffordObjectType(ParamID type, bool relaxed) const;
  bool CanAffordAIOrder(const CAIOrder* order, bool relaxed) const;
  int32_t GetWantedHarvesters() const;
  int32_t GetHarvesterPlatoonQuota() const;
  bool HasStorageRoom(int32_t amount) const;
  bool HasStockOf(int32_t amount) const;
  void GetHarvestRates(int32_t out[3]) const;
  int32_t GetHarvestingObjectCount() const;
  int32_t GetHarvestingCapacity() const;
  bool IsEconomyStuck() const;
  bool IsResourceShort() const;
  void GiveFreeResources();
  void StepLandingZones();

  // --- sources and field work ---
  bool RebuildSources();
  void GetSafeSourceAmounts(int32_t out[3]);
  const CResourceSourceLink* FindSource(int32_t kind, int32_t x, int32_t y, bool preferOutside);
  void CountSourcesAround(int32_t x, int32_t y, int32_t range, int32_t counts[3]) const;
  bool IsSourceWithin(int32_t x, int32_t y, int32_t range) const;
  int32_t CountRefineriesAround(int32_t x, int32_t y, int32_t range) const;
  int32_t GetDistanceToNearestSource(int32_t x, int32_t y);
  int32_t GetMinePlaceValue(int32_t x, int32_t y, int32_t range, int32_t kind) const;
  static int32_t GetHarvestedKind(const CHarvester* harvester);
  void CountHarvestersPerKind(int32_t out[3]) const;
  int32_t GetMineKinds(const CBuilding* mine, int32_t counts[3]) const;
  int32_t ChooseResourceKind(const int32_t counts[3], int32_t current, int32_t tolerance) const;
  void AssignHarvesters(const bool wanted[3]);
  CBuilding* ChooseRefinery(const CHarvester* harvester) const;
  bool SendHarvesterToSource(CHarvester* harvester, const CResourceSourceLink* source);
  bool FindMinePlace(CBuilding* mine, int32_t kind, int32_t* outX, int32_t* outY);
  void StepOutsideHarvesting();
  int32_t CountHarvestingObjectsOutside() const;
  bool IsDepositNear(int32_t x, int32_t y, int32_t radius) const;
  // A unit that gathers by itself (record value 84 its kind, 85 its range)
  // goes to the nearest source of its kind unless it gathers already; false
  // when there is none.
  bool SendUnitToHarvestPlace(CUnit* unit);
  static bool GathersWithTarget(const CUnit* unit);

  // Used resource kinds (bit per kind) of the player's race; race flag 8.
  uint32_t UsedKinds() const;
  bool IsQueenRace() const;
  bool IsInsideBase(int32_t x, int32_t y) const;

  CAIPlayer* m_pAIPlayer = nullptr;
  std::vector<CResourceSourceLink> m_arrSources;
  std::vector<CBuilding*> m_arrRefineries;   // counted
  std::vector<CBuilding*> m_arrMines;        // counted
  std::vector<CHarvester*> m_arrHarvesters;  // counted
  int32_t m_nSourcesGrowBy = 0;
  int32_t m_nRefineriesGrowBy = 0;
  int32_t m_nMinesGrowBy = 0;
  int32_t m_nHarvestersGrowBy = 0;
  int32_t m_arrStoredResources[3] = {};
  int32_t m_arrResourcesCommittedThisTick[3] = {};
  int32_t m_arrResourcesToSpendIn1000Ticks[3] = {};
  int32_t m_bSourcesRunningOut = 0;
  int32_t m_bWorldResourcesFinished = 0;
  int32_t m_nMaxHarvestingObjects = 0;
  int32_t m_nMaxCheatResources = kAIDefaultCheatResources;

 private:
  CPlayer* Player() const;
  void ClearArrays();
  void RemoveSourceAt(size_t i);
  void SortSources();
  void MoveMine(CBuilding* mine, int32_t x, int32_t y);
};

// A harvester's template refinery test: kind 5, or kind 7 with value 72 flag
// 0x400000.
bool IsAIRefineryTemplate(ParamID id);
// Fills the base builder's harvest questions with the managers' answers.
void InstallAIHarvestQueries();
void RegisterAIHarvestManagerClass();
