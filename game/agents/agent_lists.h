// The world's two agent lists: the agents offered for hire and the agents
// present in the world for a player; hiring and taking a hire over,
// contracts and what is owed on them, auctions for another player's agent,
// placing arriving agents and taking them out. One object per world, made
// through SetWorldAgentsMaker (InstallAgents).
#pragma once

#include <cstdint>
#include <vector>

#include "game/players/object_template.h"
#include "game/world/world_agents.h"

class CAgent;
class CPlayer;
class CUnit;

// Saved data from this version on holds integer debts and bids (floats
// before).
constexpr uint32_t kAgentIntegerVersion = 0x03025653u;
// A hired agent arrives this many ticks after the hire.
constexpr int32_t kAgentArrivalTicks = 240;
// An auction's bid is paid over this many ticks; the contract warning comes
// this many ticks before its end.
constexpr int32_t kAgentAuctionTicks = 1800;
constexpr int32_t kAgentContractWarning = 1800;

struct CAgentRecord {
  CAgentRecord() = default;
  CAgentRecord(const CAgentRecord& other) { *this = other; }
  CAgentRecord& operator=(const CAgentRecord& other);
  ~CAgentRecord();

  ParamID m_nAgentId = 0;
  CObjectTemplate m_design;
  CAgent* m_pAgent = nullptr;  // counted
  CUnit* m_pUnit = nullptr;    // counted
  int32_t m_nPlayer = -1;
  int32_t m_nPrice = 0;
  int32_t m_nContractTicks = 0;
  int32_t m_nOwed = 0;
  int32_t m_nOwedResource = 0;
  int32_t m_bDismiss = 0;
  int32_t m_bAuction = 0;
  int32_t m_nBidPlayer = 0;
  int32_t m_nBidRemaining = 0;
  int32_t m_nBidPerTick = 0;
  int32_t m_nBidResource = 0;
  int32_t m_nBidChance = 0;
  int32_t m_bHirePending = 0;
  int32_t m_nHirePlayer = -1;
  int32_t m_nHirePrice = 0;
  int32_t m_nArrivalTicks = 0;
  int32_t m_nHirePaid = 0;

  void SetAgent(CAgent* agent);
  void SetUnit(CUnit* unit);
};

struct CAgentRecordArray {
  std::vector<CAgentRecord> records;
  int32_t nGrowBy = 0;
  // The first record of the ID; null when none.
  CAgentRecord* Find(ParamID id);
  const CAgentRecord* Find(ParamID id) const;
};

// The running figures the benchmark's log line shows.
struct CAgentCounters {
  int32_t offers = 0, hired = 0, arrived = 0, placed = 0, auctions = 0, left = 0;
};

class CAgentLists : public CWorldAgents {
 public:
  explicit CAgentLists(CWorld* world) : m_pWorld(world) {}

  void Save(CObjectStream* stream) const override;
  int Load(CObjectStream* stream) override;
  void HashState(CStateHash& hash) const override;
  void ReleaseLinks() override;
  void UpdateForHire() override;
  void UpdateInWorld() override;

  int32_t IsAgentForHire(ParamID agent) const override { return m_arrAgentsForHire.Find(agent) ? 1 : 0; }
  int32_t GetAgentHirePending(ParamID agent) const override;
  int32_t IsAgentInWorld(ParamID agent) const override { return m_arrAgentsInWorld.Find(agent) ? 1 : 0; }
  CStoreable* GetAgentInWorld(ParamID agent) const override;
  CStoreable* GetAgentUnitInWorld(ParamID agent) const override;
  int32_t GetAgentPlayerIndex(ParamID agent) const override;
  int32_t CountPlayerAgents(int32_t slot, int32_t offers, int32_t inWorld) const override;
  int32_t GetAgentHirePrice(ParamID agent, int32_t* price, int32_t* player, int32_t* paid) const override;
  void HireAgent(ParamID agent, int32_t slot, int32_t paid) override;
  int32_t GetAgentPrice(ParamID agent, int32_t* price) const override;
  void ExtendContract(ParamID agent, int32_t amount, int32_t resource) override;
  void DismissAgent(ParamID agent) override;
  void StartAuction(ParamID agent, int32_t bidder, int32_t amount, int32_t resource, int32_t chance) override;
  void StopAuction(ParamID agent) override;
  void PlaceAgent(ParamID agent, int32_t x, int32_t y) override;
  int32_t IsRegisteredAgent(const CStoreable* object) const override;
  std::vector<ParamID> GetAgentsInWorldIds() const override;
  std::vector<ParamID> GetAgentsForHireIds() const override;
  int32_t GetAgentAuction(ParamID agent, int32_t* bidder) const override;
  int32_t GetAgentHirer(ParamID agent) const override;
  void AddAgentToHire(ParamID agent, const CObjectTemplate* design) override;
  void RemoveAgentFromHire(ParamID agent) override;

  void AddAgentToWorld(ParamID agent, const CObjectTemplate& design, int32_t slot, int32_t price, int32_t paid);
  // Registers an existing agent (and the unit it sits in, or null) for a
  // player; 0 when the object is no agent or the slot is empty.
  int32_t CreateAgent(CAgent* agent, CUnit* unit, int32_t slot, int32_t contractTicks);
  // The number of agent records in the parameters (tables after the first
  // whose class is the agent's).
  static int32_t CountAgentRecords();

  CAgentRecordArray m_arrAgentsForHire;
  CAgentRecordArray m_arrAgentsInWorld;
  CAgentCounters m_Counters;  // not saved: the run's own figures

 private:
  CPlayer* SlotPlayer(int32_t slot) const;
  void RecheckAuctions();
  // Shows the departure effect and takes the agent and its unit out.
  void TakeOut(CAgentRecord& record);
  static void TakeOutObject(CStoreable* object);
  void RemoveInWorldAt(size_t index);

  CWorld* m_pWorld;
};

CAgentLists* AgentLists(CWorld* world);
