// CAIPlayer: the brain of one computer-controlled player. It keeps the AI
// order queue, the control options scripts switch, the variant and the
// bookkeeping of its own step, and runs one manager phase on the ticks the
// rotating schedule shared by the world's players gives it.
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_research.h"
#include "game/ai/ai_commander.h"

class CAIBaseBuilder;
class CAIHarvestManager;
#include "game/players/player_services.h"

class CPlayer;
class CStateHash;
class CWorld;


// Control options (AIControlOptions).
enum : uint32_t {
  eAIControlOn = 0x1,
  eAIControlChooseEnemy = 0x2,
  eAIControlPeaceWithAI = 0x4,
  eAIControlVariant = 0x8,
  eAIControlSpy = 0x20,
  eAIControlHarvest = 0x40,
  eAIControlPower = 0x80,
  eAIControlBuildBase = 0x100,
  eAIControlResearch = 0x200,
  eAIControlCounterResearch = 0x400,
  eAIControlMakeDesigns = 0x800,
  eAIControlAttack = 0x1000,
  eAIControlDefence = 0x2000,
  eAIControlSupply = 0x4000,
  eAIControlTransport = 0x8000,
  eAIControlRepair = 0x10000,
  eAIControlUpgrade = 0x20000,
  eAIControlCapture = 0x40000,
  eAIControlMoveMines = 0x80000,
  eAIControlTakeScriptUnits = 0x100000,
  eAIControlQueenType2 = 0x200000,
  eAIControlQueenType3 = 0x400000,
  eAIControlWalls = 0x800000,
  eAIControlRebuild = 0x2000000,
  eAIControlAllEnemies = 0x4000000,
  eAIControlSwitchTargets = 0x10000000,
  eAIControlAgents = 0x40000000,
  eAIControlAntiMissile = 0x80000000,
};
constexpr uint32_t kAIDefaultOptions = 0xF0FFFFFF;
constexpr uint32_t kAICampaignOptions = 0xB0EFFFFF;
constexpr int32_t kAIStateRetired = 0x7FFFFFFF;
constexpr int32_t kAIOrderMaxAttempts = 150;
// Positions of the queue one step looks at.
constexpr int32_t kAIOrderStepPositions = 11;

// What the computer players did, summed over all of them since the counters
// were last cleared (the demo's summary line); not game state.
struct CAIActivity {
  int32_t nPhases[8] = {};
  int32_t nOwnStates[8] = {};
  int32_t nOrdersQueued = 0;
  int32_t nOrdersDone = 0;
  int32_t nOrdersDropped = 0;
  int32_t nResearchStarted = 0;
  int32_t nAgentBids = 0;
  // Researches completed for computer players; anti-unit tables made afresh
  // and plannings that kept the table they had.
  int32_t nResearchesCompleted = 0;
  int32_t nAntiUnitTablesMade = 0;
  int32_t nAntiUnitTablesKept = 0;
};
CAIActivity& GetAIActivity();

// The computer players' own generator (random stream 7).
int32_t AIRandom();

class CAIPlayer : public CSerializable, public CPlayerBrain {
 public:
  CAIPlayer();
  ~CAIPlayer() override;
  CAIPlayer(const CAIPlayer&) = delete;
  CAIPlayer& operator=(const CAIPlayer&) = delete;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_PLAYER; }

  // --- CPlayerBrain: the enabled bit is eAIControlOn ---
  void Step() override;
  void UpdateSchedule() override { ComputeSchedule(); }
  void OnNewType(ParamID id) override;
  void OnUnitAdded(CActive* unit, int32_t group, int32_t a, int32_t b) override;
  void OnUnitRemoved(CActive* unit) override;
  void OnBuildingAdded(CActive* building) override;
  void OnBuildingRemoved(CActive* building) override;
  void OnTypeEnabled(ParamID type, int32_t on) override;
  void OnResearchChanged(ResearchID r, int32_t on) override;
  void OnPaymentRequested(const CCostProgress& record) override;
  bool IsEnabled() const override { return (m_dwOptions & eAIControlOn) != 0; }
  void SetEnabled(bool on) override;
  void HashState(CStateHash& hash) const override;

  void Reset();
  void CreateManagers(CPlayer* owner);
  void Start();
  // The harvest manager learns the player's objects and the sources.
  void StartHarvest();
  void LearnAvailableTypes();
  bool IsStarted() const { return m_bStarted != 0; }

  // --- schedule ---
  int32_t GetHighestActivePlayerNumber() const;
  void ComputeSchedule();
  int32_t GetSchedulePhase(uint32_t tick);

  // --- orders ---
  int32_t AddAIOrder(CAIOrder* order);
  void IssueOrder(CAIOrder* order, CActive* target);
  void StepAIOrders();
  // Hands a production order to a production hall; false while none takes it.
  bool QueueProduction(CAIOrder* order);
  // Done or not done; an unknown type is reported and counts as done.
  bool ExecuteAIOrder(CAIOrder* order, bool* buildingHandedOver, int32_t position);
  int32_t CountOrders(int32_t type, int32_t kindKey, int32_t workKey, int32_t minPriority) const;
  bool HasOrderOfType(int32_t type) const;
  bool HasResearchOrder(ResearchID r) const;
  CAIOrder* FindOrder(int32_t type, int32_t skip, int32_t minPriority) const;
  int32_t CountProductionOrders(int32_t platoon, int32_t factoryType, bool pending) const;
  bool IsPendingOrderFor(const CActive* object, int32_t type) const;
  void RemoveOrders(int32_t type, int32_t platoon);
  void RemovePlatoonProductionOrders(int32_t platoon);
  // Offence platoons stop growing and the whole queue is dropped.
  void OnWorldResourcesFinished();
  CAIOrderQueue& GetQueue() { return m_Queue; }

  // --- own decisions ---
  // Sets (set) or clears the option bits. Clearing the peace among computer
  // players after the start ends that peace (`EndPeaceWithAI`).
  void SetControlOptions(uint32_t mask, bool set);
  void DeclareNeutrals();
  // The other computer players this one treats as neutral become enemies
  // again; the platoons then take the nearest enemy as their main enemy.
  void EndPeaceWithAI();
  int32_t ChooseMainEnemy();
  void ChooseVariant();
  int32_t ChooseOwnState();
  void StepOwn();
  // Bids (order 146) for the offered agents that suit the options and that
  // the economy affords at 110 % of the price.
  void StepAgentBids();
  void SetAIVariantStatePercent(int32_t variant, int32_t state, int32_t percent);

  // --- the player and its world ---
  CPlayer* GetOwner() const { return m_pOwner; }
  int32_t GetPlayerNumber() const;
  bool IsActiveSlot(int32_t n) const;
  void GetBasePosition(int32_t* x, int32_t* y) const;
  int32_t GetDistanceToPlayerStart(int32_t n, int32_t x, int32_t y) const;
  // The distance to the nearest start of another active player allied to
  // this one (kAIFar without one).
  int32_t GetMinDistanceToFriends(int32_t x, int32_t y) const;
  // The owner's neutral players less its extra allies.
  uint16_t NeutralMask() const;
  int32_t GetDistanceFromBase(int32_t n) const;
  bool HasOption(uint32_t bits) const { return (m_dwOptions & eAIControlOn) && (m_dwOptions & bits) == bits; }
  // Stand-in until the base builder answers: the player's research
  // buildings (all, or those with a free place).
  int32_t CountResearchBuildings(bool freePlaceOnly) const;
  // The harvest manager's answer: every used kind holds the amount.
  bool HasStockOf(int32_t amount) const;
  // Players of the world present in the game.
  int32_t CountActivePlayers() const;
  CWorld* GetWorld() const;
  uint32_t GetTick() const;

  CPlayer* m_pOwner = nullptr;
  CAIResearchManager* m_pResearch = nullptr;
  CAIPlatoonCommander* m_pCommander = nullptr;
  CAIBaseBuilder* m_pBase = nullptr;
  CAIHarvestManager* m_pHarvest = nullptr;
  uint32_t m_dwOptions = kAIDefaultOptions;
  int32_t m_nSlotLength = 0;
  int32_t m_nCycleLength = 0;
  int32_t m_nPhaseLength = 0;
  CAIOrderQueue m_Queue;
  int32_t m_nOwnState = 0;
  int32_t m_nVariant = 3;
  int32_t m_arrStateCounters[8] = {};
  int32_t m_arrStatePercents[3][8] = {};
  int32_t m_bStarted = 0;
  // A harvest manager made for an older save learns its lists at the next
  // step (not saved: the save written then holds them).
  int32_t m_bHarvestNeedsStart = 0;
};

// Registers the AI's saved classes and makes it the players' brain.
void InstallAIPlayers();
