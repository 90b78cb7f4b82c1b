// CPlayer: one player number inside one world. Its objects, pending and
// player-level orders, player script and timers, limits, type lists, goals,
// signal masks and status flags; stepped by the world before and after its
// objects.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/command.h"
#include "game/objects/cost_progress.h"
#include "game/objects/resource_matrix.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"

class CActive;
class CPlayerBrain;
class CScriptInstance;
class CStateHash;
class CWorld;

// Status flags.
enum : uint32_t {
  PLAYER_IN_GAME = 0x1,
  PLAYER_EXCLUDED = 0x2,
  PLAYER_VICTORY = 0x4,
  PLAYER_DEFEAT = 0x8,
  PLAYER_SEND_RESULTS = 0x10,
  PLAYER_TAKES_PART = 0x40,
  PLAYER_FINISHED = 0x80,
  PLAYER_LEFT = 0x100,
};

const char* const USER_PLAYER_SCRIPT = "Scripts\\AIPlayers\\User\\User.zco";

// A pending entry's kind (saved with the player's pending orders).
enum : int32_t {
  PENDING_FREE = 0,
  PENDING_ORDER = 1,   // an order with its objects
  PENDING_DESIGN = 2,  // a design to register
};

// One entry of the pending orders.
struct PendingCommand {
  int32_t nKind = PENDING_FREE;
  CCommand* pCommand = nullptr;  // counted
  std::vector<CActive*> arrObjects;  // counted
  CObjectTemplate design;
};

struct PlayerGoal {
  int32_t nKey = 0;
  CWString strText;
  int32_t nStatus = 0;
  int32_t nActive = 0;
  int32_t nEverActive = 0;
};

struct BuildingFakeSlot {
  int16_t x = 0, y = 0, z = 0;
  int32_t nSlot = 0;
  int32_t values[3] = {};
};
struct BuildingFakeSlotEntry {
  ParamID nType = 0;
  std::vector<BuildingFakeSlot> arrSlots;  // by slot number
};

struct ResearchQueueEntry {
  CCostProgress cost;
  ResearchID nResearch = 0;
  int32_t nValue = 0;
};

// A building ordered at a place and not yet placed (reserved slot or robot
// building order).
struct PlannedPlace {
  CCostProgress cost;
  ParamID nType = 0;
  int32_t x = 0, y = 0;
  uint8_t nDirection = 0;
  int32_t nHeight = 0;
  CActive* pPlaceholder = nullptr;  // counted
};

struct PowerNetwork {
  std::vector<CActive*> arrSources;  // counted
  int32_t nTotalPower = 0, nSupplied = 0, nDemand = 0;
  std::vector<CActive*> arrMembers, arrConsumers;  // counted
};

struct PaymentRequest {
  CActive* pPayer = nullptr;  // counted; none for a reserved building slot
  int32_t nKey = -1;
};

// Whole cells between two points given in 1/256 cell: the exact integer
// distance of x and y, divided by 256.
int32_t CellDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t ObjectCellDistance(const CStoreable* a, const CStoreable* b);

// A place where the player's sensors show units and buildings that lie
// beyond its sight: centre and radius in 1/256 cell.
struct RevealingPoint {
  uint16_t x = 0, y = 0, radius = 0;
  bool operator==(const RevealingPoint&) const = default;
};

// The first point whose game distance to (x, y) (1/256 cell) is less than
// its radius; -1 when none holds it.
int32_t FindRevealingPoint(const std::vector<RevealingPoint>& points, int32_t x, int32_t y);

class CPlayer : public COwnerPlayer {
 public:
  CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;
  ~CPlayer() override;

  uint32_t GetClassID() const override { return 0x42; }
  // Fields in save order with the conversions of older streams; a damaged
  // stream is left in its error state.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  // --- COwnerPlayer ---
  int32_t GetPlayerNumber() const override { return m_pGamePlayer ? m_pGamePlayer->m_nNumber : 0; }
  uint16_t GetVisionAllyMask() const override;
  int32_t GetColorByte() const override { return GetPlayerNumber(); }
  bool IsUserPlayer() const override { return m_pGamePlayer && m_pGamePlayer->m_bHuman; }
  bool IsAllyOf(const COwnerPlayer* other) const override;
  uint16_t GetEnemyMask() const override;
  ParamID GetCurrentTypeVersion(ParamID id) const override;

  // --- life cycle (player.cpp) ---
  void Initialize(CGamePlayer* gamePlayer, CWorld* world, int32_t worldSlot, const char* scriptPath, int32_t noUserAI,
                  int32_t reserved);
  void Step();
  void PostStep();
  void Reset();
  int32_t GetBuildingFakeSlot(ParamID type, int32_t slot, BuildingFakeSlot* out) const;
  void AddBuildingFakeSlot(ParamID type, int32_t slot, int16_t x, int16_t y, int16_t z, int32_t a, int32_t b,
                           int32_t c);
  // Whether the player is controlled (gets the user script or an AI) by the
  // number rule.
  bool IsControlledByNumber() const;
  CGamePlayer* GetGamePlayer() const { return m_pGamePlayer; }
  CWorld* GetWorld() const { return m_pWorld; }
  CPlayerBrain* GetBrain() const { return m_pAI; }
  CScriptInstance* GetScript() const { return m_pScript; }
  bool IsLocal() const { return m_pGamePlayer && m_pGamePlayer->m_bLocal; }
  // The object lists: counted references (the objects' layers add and remove).
  // value: the registration value the mission script's event 6 or 7 gets
  // (0 new, 3 taken over from another owner).
  void AddObject(CActive* object, int32_t value = 0);
  // code: 1 destroyed (by destroyer), 2 removed, 3 passed to another owner;
  // the script's event 8 or 9 gets it.
  void RemoveObject(CActive* object, CActive* destroyer = nullptr, int32_t code = 2);
  // The revealing points of the player's units, then its buildings, in list
  // order (the revealingPoint service decides each object's); out is
  // emptied first. Reads only.
  void GetRevealingPoints(std::vector<RevealingPoint>* out) const;

  // --- pending orders (player_orders.cpp) ---
  void SetCommand(CCommand* command, const std::vector<CActive*>& objects);
  void QueueTemplate(const CObjectTemplate& design);
  void ExecutePendingCommands();
  void ExecuteJoinCommands();
  void ExecutePlayerCommand(CCommand* command, const std::vector<CActive*>& objects);
  int32_t GetPendingCount() const { return static_cast<int32_t>(m_arrPending.size()); }
  const PendingCommand& GetPending(int32_t i) const { return m_arrPending[static_cast<size_t>(i)]; }

  // --- relations, limits, type lists (player_relations.cpp) ---
  bool IsEnemyObject(const CActive* object) const;
  bool IsAllyObject(const CActive* object) const;
  bool IsNeutralObject(const CActive* object) const;
  bool IsEnemyPlayer(const CPlayer* player) const;
  bool IsAllyPlayer(const CPlayer* player) const;
  bool IsNeutralPlayer(const CPlayer* player) const;
  void RecomputeUnitLimit();
  // Recounts the units against the limit: the listed units' shares (the
  // running sum starts again from them) and the units in production.
  void CountUnitsAgainstLimit(CActive* object);
  // The listed units' shares summed over the whole list, as a recount does.
  int32_t SumUnitShares() const;
  // A hall refused an order the player may not produce: the local player
  // hears announcer message 17 (once per order).
  void NotifyProductionBlocked(CActive* building);
  bool HasUnitLimitRoom(int32_t n) const { return !m_nUseUnitLimit || m_nUnitsCounted + n <= m_nUnitLimit; }
  bool FitsUnitLimitDesign(const CObjectTemplate& design, int32_t withCrew);
  bool FitsUnitLimitForUnit(CActive* unit, int32_t withCrew);
  bool FitsUnitLimitForTemplate(int32_t templateId, int32_t withCrew);
  // The type as a design with this player's current versions of the chassis
  // and parts.
  bool FitsUnitLimitForType(ParamID type, int32_t withCrew);
  void SetBaseUnitLimit(int32_t n);
  void SetUseUnitLimit(int32_t flag);
  void ForceUseUnitLimit(int32_t flag);
  void SetLimitFromBuildings(int32_t flag);
  int32_t GetUnitLimit() const { return m_nUnitLimit; }
  int32_t GetUnitsCounted() const { return m_nUnitsCounted; }
  // This player's bit in the objects' m_nListedBy, unique among the players
  // that exist (0 when all 16 are taken): an object in this player's unit or
  // building list has it set.
  uint16_t GetListBit() const { return m_nListBit; }
  bool IsBelowRaceLimit() const;
  bool IsBelowBuildingKindLimit() const;
  // The build robot of this player with the least estimated travel to the
  // point (1/256 cell); null when none may build for this player.
  CActive* PickBuildRobot(int32_t x, int32_t y) const;
  // A build robot whose type is of this player's race and builds for it.
  bool MayBuildFor(const CActive* robot) const;
  // Order 137: 1 when the order was taken up.
  int32_t BuildBuilding(CCommand* command);
  void AddRobotBuildingSite(ParamID type, int32_t cx, int32_t cy, uint8_t direction, int32_t height,
                            CActive* placeholder, const CCostProgress& record);
  // Removes the first robot building order of the type (table and record),
  // cell and direction; with refund in instant-payment mode what it paid is
  // stored back. 1 when one was removed.
  int32_t RemoveRobotBuildingOrder(ParamID type, int32_t cx, int32_t cy, uint8_t direction, int32_t refund);
  // --- reserved building slots (player_slots.cpp) ---
  // Reserves the place of a building paid before it is created (placement
  // flag 2); with instant payment the whole cost is paid now or nothing is
  // reserved. 1 when reserved.
  int32_t AddPaidBuildingSite(ParamID type, int32_t cx, int32_t cy, uint8_t direction, CActive* placeholder,
                              int32_t height);
  // Order 138: the newest slot of the type goes and its collected amounts
  // are stored back; the type, or 0 when nothing was removed.
  ParamID RemoveReservedSlotForOrder(ParamID type);
  // Every step: paid slots become their buildings (or refund when the place
  // is taken), unpaid ones ask for payment.
  void ProcessReservedSlots();
  // --- supply (player_supply.cpp) ---
  // Every eleventh call: waiting objects near a ready supplier are
  // refilled, idle suppliers are sent out, the rest is queued at the
  // cheapest ammunition depots.
  void ServeSupplyRequests();
  // The nearest waiting object that no other supplier is heading for.
  CActive* PickSupplyTarget(CActive* supplier);
  CActive* FindNearestBuilding(int32_t x, int32_t y, int32_t kind, int32_t readyOnly, int32_t preferReady) const;
  int32_t CountUnitsWithChassis(ParamID id, int32_t exact) const;
  int32_t SetIgnoreAttackWarning(ParamID id, int32_t add);
  bool IsAttackWarningIgnored(ParamID id) const;
  int32_t SetMissileTypeBlocked(ParamID id, int32_t add);
  bool IsMissileTypeBlocked(ParamID id) const;
  void AssignUnitToFactory(ParamID factory, ParamID unit);
  ParamID GetFactoryUnit(ParamID factory) const;
  bool IsUnitAssignedToFactory(ParamID factory, ParamID unit) const;
  // The same with the chassis of the game player's design; false without it.
  bool IsUnitAssignedToFactoryTemplate(int32_t templateId, ParamID unit) const;
  int32_t GetFactoryAssignmentCount() const { return static_cast<int32_t>(m_arrFactoryUnits.size()); }
  void ClearFactoryAssignments() { m_arrFactoryUnits.clear(); }

  // --- goals, script and state (player_state.cpp) ---
  int32_t FindOrAddGoal(int32_t key);
  void SetGoalText(int32_t key, const CWString& text);
  void SetGoalActive(int32_t key, int32_t value, int32_t notify);
  bool SetGoalStatus(int32_t key, int32_t status, int32_t notify);
  int32_t CountActiveGoals() const;
  int32_t GetGoalCount() const { return static_cast<int32_t>(m_arrGoals.size()); }
  const PlayerGoal& GetGoal(int32_t index) const { return m_arrGoals[static_cast<size_t>(index)]; }
  int32_t FindGoal(int32_t key) const;
  int32_t GetGoalStatus(int32_t key) const;
  int32_t IsGoalActive(int32_t key) const;
  int32_t GetLastActivatedGoal() const { return m_nLastGoal; }
  bool LoadScript(const char* fileName);
  void StartScript();
  void TickScript();
  int SetTimer(int32_t index, int32_t period);
  int SetTimerDelay(int32_t index, int32_t delay);
  void UpdateAISchedule();
  // Makes (on) or drops (0) the visuals of every object of the player's lists,
  // those inside buildings and vehicles included.
  void SetActive(int32_t on);
  void SetSendZNResults(int32_t flag);
  void SetVictory(int32_t applyReputation, int32_t value);
  void TakeOver(int32_t race);
  void ShiftSignalMasks();
  void OrSignalMaskA(uint16_t bits) { m_nSignalA |= bits; }
  void OrSignalMaskB(uint16_t bits) { m_nSignalB |= bits; }
  void SetSignalD(uint16_t on) { m_nSignalD = on; }

  // --- joining, leaving, defeat (player_state.cpp) ---
  void InitDynamicConnection(int32_t race);
  void JoinPlayer(int32_t n, int32_t race);
  void Defeat(int32_t value);
  void RemoveFromGame(int32_t keep);

  // --- research on the player side (other layers fill the queue) ---
  bool HasResearchUnderWay(ResearchID r) const;
  CActive* FindResearchBuilding(ResearchID r);
  // Notices of the game player.
  void OnResearchDone(ResearchID r);
  void OnNewType(ParamID id);
  void OnTypeEnabled(ParamID type, int32_t on);
  void OnResearchEnabled(ResearchID r, int32_t on);
  // A design was edited: the halls re-price its jobs. A design was deleted:
  // its jobs and orders are dropped with their refunds.
  void OnDesignChanged(int32_t id) { RepriceTemplateProduction(id); }
  void OnDesignRetired(int32_t id) { DropTemplateProduction(id); }

  // --- broadcasts over the player's objects (player_broadcasts.cpp) ---
  // Every unit, then every building, takes the upgrade.
  void BroadcastUpgradeCannons(ParamID missile);
  void BroadcastTemplateUpgrade(ParamID type);
  void BroadcastUpgrade(ParamID part);
  void RepriceTemplateProduction(int32_t design);
  void DropTemplateProduction(int32_t design);
  // Unless keep, every building drops the jobs of the type and those of
  // designs that no longer exist; the interface hears of it.
  void DropTypeProduction(ParamID type, int32_t keep);
  void SendHarvesterFor(int32_t kind);

  // --- resources (player_resources.cpp) ---
  // Stores up to amount of kind: into the given store first, then the
  // player's stores in a rotating order, then (useReserve or reserve
  // counted) the reserve; returns what was stored.
  int32_t StoreResource(CActive* object, int32_t kind, int32_t amount, int32_t useReserve);
  int32_t StoreResourceCounted(CActive* object, int32_t kind, int32_t amount);
  void StoreResources(const int32_t amounts[3]);
  int32_t StoreResourceWithReserve(int32_t kind, int32_t amount) { return StoreResource(nullptr, kind, amount, 1); }
  // Takes up to amount of kind, the reserve first; returns what was taken.
  int32_t TakeResource(int32_t kind, int32_t amount, int32_t includeUnready = 0);
  int32_t TakeResourceShare(int32_t kind, int32_t share, int32_t amount, int32_t includeUnready);
  void GetResourceAmounts(int32_t out[3], int32_t includeUnready, int32_t includeReserve, const CActive* except) const;
  void GetResourceMatrix(CResourceMatrix* out, int32_t includeUnready, int32_t includeReserve,
                         const CActive* except) const;
  void GetResourceCapacities(int32_t out[3], int32_t includeUnready, int32_t includeReserve,
                             const CActive* except) const;
  bool HasStorageRoom(const int32_t requested[3]) const;
  void RedistributeAllResources();
  void SetShareWeights(int32_t param);
  void GiveResources(int32_t playerNumber, int32_t kind, int32_t amount);
  int32_t GetReserveTotal(int32_t kind) const;

  // --- payment of tasks (player_payment.cpp) ---
  void UpdateCostProgress(CCostProgress* record) const;
  // Instant payment: the whole missing cost or nothing; true when paid (always
  // true outside instant payment).
  bool PayCostAtOnce(CCostProgress* record);
  void PayRequestsAtOnce();
  void ClearPaymentRequests();
  // A task asks to be paid in this tick; payer: the building whose record it
  // is, none for a reserved building slot.
  void RequestPayment(CActive* payer, CCostProgress* record);
  void DistributeResources();

  // --- research (player_research.cpp) ---
  void StartResearch(ResearchID r);
  void CancelResearch(ResearchID r);
  void CancelDependentResearches(CActive* object, ResearchID r);
  void PauseResearch(ResearchID r) { HoldResearch(r, 1); }
  void ResumeResearch(ResearchID r) { HoldResearch(r, 0); }
  void AssignWaitingResearches();
  void MoveResearchesToReadyBuildings();
  void CompleteResearch(ResearchID r, CActive* building);
  void GrantResearch(ResearchID r);
  // The research and its prerequisites still to be researched, each in
  // front of the research that needs it; false when a prerequisite of r is
  // met that the list holds already.
  bool CollectMissingPrerequisites(ResearchID r, std::vector<ResearchID>& list) const;
  bool DependsOnResearch(ResearchID r, ResearchID k) const;

  // --- power networks (player_power.cpp) ---
  // Rebuilds the networks when building (none: always) can change them, then
  // assigns every consumer in building-list order to the first reaching
  // network with power to spare.
  void UpdatePower(CActive* building);
  void RebuildPowerNetworks();
  // Index of the first network that reaches the building and can power it;
  // -1 when none, nearest then the reaching network of least distance.
  int32_t FindPowerNetworkFor(CActive* building, int32_t* nearest) const;
  // Demand and power of the building's network, or its own need and 0.
  bool GetPowerNetworkValues(CActive* building, int32_t* demand, int32_t* power) const;

  // --- agents (player_agents.cpp) ---
  int32_t GetAgentReputation(ParamID agent) const;
  void AddAgentReputation(ParamID agent, int32_t delta);
  void SetUseAgentsReputation(int32_t on) { m_bUsesAgentReputation = on; }
  int32_t UsesAgentsReputation() const { return m_bUsesAgentReputation; }
  // modifier: 0 for reputation 0, else -reputation / 10 within -99..100.
  void GetAgentPriceModifier(ParamID agent, int32_t* reputation, int32_t* modifier) const;
  // price: base + modifier x base / 100, at least 0; kind: the race's agent
  // resource kind.
  void GetAgentPrice(ParamID agent, int32_t base, int32_t* price, int32_t* kind) const;
  // The world's current price for the offer through GetAgentPrice, raised by
  // the agent's surcharge on what the player lacks; zeros when not offered.
  void GetAgentHireOffer(ParamID agent, int32_t* price, int32_t* kind, int32_t* affordable) const;
  void GetAgentServiceValues(ParamID agent, int32_t* first, int32_t* second) const;
  int32_t GetMaxAgents() const;
  int32_t GetAgentResourceKind() const;
  // What the player has of a kind: ready stores and reserve.
  int32_t GetAgentFunds(int32_t kind) const;
  // Order 146: hires the offer (or takes a pending hire over).
  void BidForAgent(ParamID agent);
  bool CanBidForAgent(ParamID agent, int32_t* limitReached, int32_t* tooPoor) const;
  void RefundAgentBid(ParamID agent, int32_t amount);
  // Notices of the world's agent lists.
  void OnAgentOffered(ParamID agent);
  void OnAgentHired(ParamID agent, int32_t amount);
  void OnAgentSentAway(ParamID agent);
  void OnAgentDismissed(ParamID agent);
  void OnAgentContractEnding(ParamID agent);
  void OnAgentContractEnded(ParamID agent);
  void OnAgentAuctionResult(ParamID agent, int32_t won);
  // Order 147: the hired agent goes to the point (map units).
  void PlaceHiredAgent(ParamID agent, int32_t x, int32_t y);
  // Order 148: answer 0 refuses to prolong, else the contract is prolonged.
  void ProlongAgent(ParamID agent, int32_t answer);
  void ApplyVictoryReputation();
  void UseAgentSpecialAction(ParamID target);
  void AnnounceAgentSpecialAction(ParamID target);
  // What bribing another player's agent costs this player: the agent
  // owner's service values for its type (price, chance in per cent) and this
  // player's agent resource kind; zeros without an agent.
  void GetAgentOffer(const CActive* agent, int32_t* price, int32_t* kind, int32_t* chance) const;
  // Order 149: bribes a placed agent of another, not allied player (the
  // world runs it as an auction) unless it is hired away, a bribe runs for
  // it or this player already runs one.
  void MakeAgentOffer(ParamID agent);
  // Stops this player's bribes and hires of agents that are now its allies'.
  void CancelAgentOffers();
  void RecomputeAgentEffects();
  int32_t GetAgentAITypes() const;
  void RefreshAgentAITypes();
  void SetForceAgentAITypes(int32_t value);
  // Queues an agent request for the interface (local player only).
  void PostAgentRequest(ParamID agent, int32_t kind, int32_t value) const;

  // --- statistics (player_statistics.cpp); nothing counts once finished ---
  void AddStatisticsObject(CActive* building, int32_t unitsInside);
  void CountNewUnit(CActive* unit, int32_t hasCrew);
  void AddHarvestStatistics(int32_t kind, int32_t amount);
  void CountUnitLoss(CActive* unit, CActive* killer);
  void CountBuildingLoss(CActive* building, CActive* killer);
  bool StatisticsOn() const { return !(m_dwFlags & PLAYER_FINISHED); }

  // Adds the saved fields in save order.
  void HashState(CStateHash& hash) const;
  // After a whole game was loaded (game kind known): a player whose save
  // carried no brain gets the placeholder brain its creation gave it, on or
  // off by the same rule.
  void RestoreBrainAfterLoad();

  // Fields (in the design's order; those of later layers kept as they save).
  CGamePlayer* m_pGamePlayer = nullptr;
  CWorld* m_pWorld = nullptr;
  int32_t m_nWorldSlot = 0;
  CPlayerBrain* m_pAI = nullptr;
  CString m_strScriptPath;
  CScriptInstance* m_pScript = nullptr;
  int32_t m_bScriptStarted = 0;
  uint32_t m_dwFlags = 0x51;
  int32_t m_arrTimerPeriods[8] = {};
  int32_t m_arrTimerCountdowns[8] = {};
  std::vector<PendingCommand> m_arrPending;
  std::vector<CActive*> m_arrBuildings, m_arrBuildingSites, m_arrCopulas, m_arrUnits;  // counted
  int32_t m_nSupplierCount = 0;
  int32_t m_nSpareCounter = 0;
  std::vector<PlannedPlace> m_arrReservedSlots, m_arrRobotOrders;
  int32_t m_nBuildingCostPercent = 100;
  int32_t m_nBuildingTimePercent = 100;
  std::vector<ResearchQueueEntry> m_arrResearchQueue;
  int32_t m_nResearchCostPercent = 100;
  int32_t m_nResearchTimePercent = 100;
  int32_t m_nSpareValue = 0;
  std::vector<PowerNetwork> m_arrPowerNetworks;
  std::vector<PlayerGoal> m_arrGoals;
  int32_t m_nLastGoal = -1;
  int32_t m_nStoreStart = 0;
  int32_t m_arrReserveCapacity[3] = {};
  int32_t m_nReserveCounted = 1;
  CResourceMatrix m_Reserve;
  int32_t m_nBaseUnitLimit = 0;
  int32_t m_nUseUnitLimit = 1;
  int32_t m_nLimitFromBuildings = 1;
  int32_t m_nUnitLimit = 0;
  int32_t m_nUnitsCounted = 0;
  uint16_t m_nListBit = 0;  // derived: neither saved nor hashed
  // The running sum of the listed units' shares: what SumUnitShares gives
  // while the share generation and the unit list's length are those it was
  // kept at (a length of SIZE_MAX: not kept). Derived: neither saved nor
  // hashed; m_nUnitsCounted stays the recount's snapshot.
  int32_t m_nUnitShareSum = 0;
  uint32_t m_nUnitShareGeneration = 0;
  size_t m_nUnitShareListSize = SIZE_MAX;
  // The count after AddObject (sign 1) or RemoveObject (-1) changed the unit
  // list by this unit: the running sum where it holds, else a recount.
  void CountUnitsAfterListChange(CActive* unit, int32_t sign);
  // Sets or clears (when neither list holds it any more) this player's
  // bit in the object.
  void MarkListed(CActive* object);
  void UnmarkListed(CActive* object);
  int32_t m_arrShareWeights[3] = {100, 100, 100};
  std::vector<PaymentRequest> m_arrPaymentRequests;
  int32_t m_nRequestKey = 0;
  int32_t m_nTakeStart = 0;
  int32_t m_arrShareRotation[3] = {};
  int32_t m_arrKindRotation[3] = {};
  std::vector<CActive*> m_arrSupplyWaiting;  // counted
  int32_t m_nSupplyCountdown = 0;
  int32_t m_nAgentSpending = 0;
  int32_t m_arrAgentEffects[20] = {};
  int32_t m_nAgentLimitOverride = -1;
  std::vector<std::pair<uint32_t, int32_t>> m_arrDismissedAgents;
  int32_t m_nForcedAgentAITypes = 0;
  int32_t m_nPublishedAgentAITypes = 0;
  int32_t m_bUsesAgentReputation = 1;
  std::vector<uint32_t> m_arrIgnoredWarnings;  // sorted type keys
  std::vector<uint32_t> m_arrBlockedMissiles;  // sorted type keys
  uint16_t m_nSignalA = 0, m_nSignalPrevA = 0, m_nSignalB = 0, m_nSignalPrevB = 0;
  int32_t m_nSignalC = 0;
  uint16_t m_nSignalPrevC = 0, m_nSignalD = 0, m_nSignalPrevD = 0;
  int32_t m_arrStatistics[57] = {};
  int32_t m_nSpareTotal = 0;
  int32_t m_nUnitCostPercent = 100;
  int32_t m_nUnitTimePercent = 100;
  int32_t m_bInstantPayment = 0;
  std::vector<std::pair<uint32_t, uint32_t>> m_arrFactoryUnits;  // sorted by factory key
  std::vector<BuildingFakeSlotEntry> m_arrFakeSlots;            // sorted by type

 private:
  void StartScriptFrom(const char* path);
  void DestroyScript(bool callEnd);
  void FreePending(PendingCommand& entry);
  void ClearTaskLists();
  int32_t TakeFreeEntry();
  bool CheckOrderFields(const CCommand* command) const;
  bool IsSlotCellTaken(size_t index) const;
  void RaiseWorldEvent(int32_t event, int32_t a, int32_t b, int32_t c, int32_t d);
  int32_t RaiseWorldEventResult(int32_t event, int32_t a, int32_t b, int32_t c, int32_t d);
  uint32_t ScriptHandle();
  void HoldResearch(ResearchID r, int32_t hold);
  bool IsResearchWaiting(ResearchID r) const;
  void RemoveWaitingResearch(size_t index, bool refund);
};

// Process-wide counts of the supply service and the reserved slots (the
// demo prints them); not game state.
struct CPlayerSupplyStatistics {
  int64_t nPasses = 0, nRefilled = 0, nSent = 0, nQueuedAtDepots = 0;
  int64_t nSlotsReserved = 0, nSlotsBuilt = 0, nSlotsRefunded = 0;
};
CPlayerSupplyStatistics& GetPlayerSupplyStatistics();

// Statistics counters in saved order: created buildings, units, infantry,
// lost buildings, units, infantry, destroyed buildings, units, infantry by
// player slot (16 each), harvested by resource kind.
enum : int32_t {
  PLAYER_STAT_CREATED_BUILDINGS = 0,
  PLAYER_STAT_CREATED_UNITS = 1,
  PLAYER_STAT_CREATED_INFANTRY = 2,
  PLAYER_STAT_LOST_BUILDINGS = 3,
  PLAYER_STAT_LOST_UNITS = 4,
  PLAYER_STAT_LOST_INFANTRY = 5,
  PLAYER_STAT_DESTROYED_BUILDINGS = 6,
  PLAYER_STAT_DESTROYED_UNITS = 22,
  PLAYER_STAT_DESTROYED_INFANTRY = 38,
  PLAYER_STAT_HARVESTED = 54,
};

// Resource amounts of a store split over three shares.
int32_t ResourceKindTotal(const CResourceMatrix& m, int32_t kind);
// Adds amount to kind, split over the shares by the weights.
void DistributeResource(CResourceMatrix& m, int32_t kind, int32_t amount, const int32_t weights[3]);
// Takes each chosen kind (negative: all) out and distributes it again.
void RedistributeResource(CResourceMatrix& m, int32_t kind, const int32_t weights[3]);
// Takes up to amount from one share; returns what was taken.
int32_t TakeFromShare(CResourceMatrix& m, int32_t kind, int32_t share, int32_t amount);

// Registers classes 0x42 and 0x82 with the object factory.
void RegisterPlayerClasses();
