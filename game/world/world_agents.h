// The world's agents (offers for hire and agents present in the world) as
// the world and the players reach them. The lists and their rules belong to
// the agents' library (game/agents/agent_lists.h), which installs the
// maker through SetWorldAgentsMaker; a world without one keeps no agents
// and saves two empty lists.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"

class CWorld;
class CObjectStream;
class CStateHash;
class CStoreable;
class CObjectTemplate;

class CWorldAgents {
 public:
  virtual ~CWorldAgents() = default;

  // Saved form: the two lists (count, grow-by, records). Load answers 0 for
  // damaged data and leaves both lists empty.
  virtual void Save(CObjectStream* stream) const = 0;
  virtual int Load(CObjectStream* stream) = 0;
  virtual void HashState(CStateHash& hash) const = 0;
  // Drops the references to agents and units (the world is going away).
  virtual void ReleaseLinks() = 0;
  virtual void UpdateForHire() = 0;
  virtual void UpdateInWorld() = 0;

  // Lookups by agent ID (its parameter record); the first match counts.
  virtual int32_t IsAgentForHire(ParamID agent) const = 0;
  virtual int32_t GetAgentHirePending(ParamID agent) const = 0;
  virtual int32_t IsAgentInWorld(ParamID agent) const = 0;
  virtual CStoreable* GetAgentInWorld(ParamID agent) const = 0;
  virtual CStoreable* GetAgentUnitInWorld(ParamID agent) const = 0;
  virtual int32_t GetAgentPlayerIndex(ParamID agent) const = 0;
  virtual int32_t CountPlayerAgents(int32_t slot, int32_t offers, int32_t inWorld) const = 0;
  // 1 with the price to hire (or take a pending hire over), the hiring slot
  // and its amount paid; 0, 0, -1, 0 when the agent is not on offer.
  virtual int32_t GetAgentHirePrice(ParamID agent, int32_t* price, int32_t* player, int32_t* paid) const = 0;
  virtual void HireAgent(ParamID agent, int32_t slot, int32_t paid) = 0;
  virtual int32_t GetAgentPrice(ParamID agent, int32_t* price) const = 0;
  virtual void ExtendContract(ParamID agent, int32_t amount, int32_t resource) = 0;
  virtual void DismissAgent(ParamID agent) = 0;
  virtual void StartAuction(ParamID agent, int32_t bidder, int32_t amount, int32_t resource, int32_t chance) = 0;
  virtual void StopAuction(ParamID agent) = 0;
  virtual void PlaceAgent(ParamID agent, int32_t x, int32_t y) = 0;
  virtual int32_t IsRegisteredAgent(const CStoreable* object) const = 0;
  // The agent IDs of the in-world records, in list order.
  virtual std::vector<ParamID> GetAgentsInWorldIds() const = 0;
  // The agent IDs of the offers for hire, in list order.
  virtual std::vector<ParamID> GetAgentsForHireIds() const = 0;
  // Whether a bribe (auction) runs for the in-world agent, and its bidder
  // (-1 when none runs).
  virtual int32_t GetAgentAuction(ParamID agent, int32_t* bidder) const = 0;
  // The slot that hired the placed agent away from its owner; -1 when it
  // is not hired away or not placed.
  virtual int32_t GetAgentHirer(ParamID agent) const = 0;
  virtual void AddAgentToHire(ParamID agent, const CObjectTemplate* design) = 0;
  virtual void RemoveAgentFromHire(ParamID agent) = 0;
};

using WorldAgentsMaker = CWorldAgents* (*)(CWorld* world);
void SetWorldAgentsMaker(WorldAgentsMaker maker);
// The world's agents, made on first use; null without a maker.
CWorldAgents* WorldAgents(CWorld* world);
const CWorldAgents* WorldAgents(const CWorld* world);
