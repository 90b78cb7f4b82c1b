// The agents-for-hire natives of the world (208..216), the player's agent
// natives (79..85) and the agent unit's own (328, 329, 418). Agents are
// named by the record names of their parameter records.
#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/players/player.h"
#include "game/players/object_template.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/world_natives.h"
#include "game/world/world.h"

namespace agent_natives {

// Serves script calls about hireable agents by forwarding them to a world's agent registry, a
// player or a single agent unit. A native that names an agent in a world runs Lookup first, which
// yields the world and a nonzero agent ID, and then asks WorldAgents for the registry, whose
// absence gives a neutral answer without a report. Player natives start from PlayerOf and unit
// natives from AgentOf, and both rely on a cast that turns a wrong kind of object into null.
// BindAgentNatives ties the bodies to their script numbers.
uint32_t UnitHandle(CRefObject* object) { return object ? ScriptArrays::GetUnitBinding().handleOf(object) : 0; }

// Handle 0 and a binding with no resolve hook both give null, so callers can cast the result
// straight away: dynamic_cast of null is null.
CRefObject* UnitOf(uint32_t handle) {
  const ScriptArrays::UnitBinding& b = ScriptArrays::GetUnitBinding();
  return handle && b.resolve ? b.resolve(handle) : nullptr;
}

// The world and the agent ID of a native's arguments; reports and answers
// false when either is missing.
bool Lookup(const char* native, uint32_t h, const ScriptText& name, CWorld** world, ParamID* id) {
  *world = ScriptWorld(h);
  // One report covers both a missing world and an invalid name, and it carries only the name text.
  // The ID is not written on this path, so callers start it at 0.
  if (!*world || !name.IsValid()) {
    ZCReportErrorS(native, name.c_str());
    return false;
  }
  *id = FindParamID(name.c_str());
  // ID 0 means that no parameter record has this name. The native's name is joined to the reason,
  // giving for example "IsAgentInHire - invalid agentID".
  if (!*id) {
    CString message(native);
    message += " - invalid agentID";
    ZCReportErrorS(message.c_str(), name.c_str());
    return false;
  }
  // True promises a world and a nonzero ID, but not a registry, which is why each caller still
  // tests WorldAgents for null.
  return true;
}

// Failure answers -1 here, not the 0 of the other world natives, so a script must compare with -1.
int32_t GetAgentInWorldPlayerIFFNum(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("GetAgentInWorldPlayerIFFNum", h, name, &w, &id)) return -1;
  const CWorldAgents* a = WorldAgents(w);
  return a ? a->GetAgentPlayerIndex(id) : -1;
}

uint32_t GetAgentUnitInWorld(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("GetAgentUnitInWorld", h, name, &w, &id)) return 0;
  const CWorldAgents* a = WorldAgents(w);
  // A missing registry and a null unit both end as handle 0, the same answer a failed lookup
  // gives.
  return a ? UnitHandle(a->GetAgentUnitInWorld(id)) : 0;
}

uint32_t GetAgentInWorld(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("GetAgentInWorld", h, name, &w, &id)) return 0;
  const CWorldAgents* a = WorldAgents(w);
  return a ? UnitHandle(a->GetAgentInWorld(id)) : 0;
}

// Takes a unit handle instead of a record name, so it bypasses Lookup and makes its own checks.
// Its error report uses the same prefix as the name-based IsAgentInWorld but carries the unit
// handle.
int32_t IsUnitAgentInWorld(uint32_t h, uint32_t unit) {
  CWorld* w = ScriptWorld(h);
  CStoreable* o = dynamic_cast<CStoreable*>(UnitOf(unit));
  if (!w || !o) {
    ZCReportErrorX("IsAgentInWorld", unit);
    return 0;
  }
  const CWorldAgents* a = WorldAgents(w);
  return a ? a->IsRegisteredAgent(o) : 0;
}

int32_t IsAgentInWorld(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("IsAgentInWorld", h, name, &w, &id)) return 0;
  const CWorldAgents* a = WorldAgents(w);
  return a ? a->IsAgentInWorld(id) : 0;
}

int32_t IsAgentInHireBidded(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("IsAgentInHireBidded", h, name, &w, &id)) return 0;
  const CWorldAgents* a = WorldAgents(w);
  return a ? a->GetAgentHirePending(id) : 0;
}

int32_t IsAgentInHire(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("IsAgentInHire", h, name, &w, &id)) return 0;
  const CWorldAgents* a = WorldAgents(w);
  return a ? a->IsAgentForHire(id) : 0;
}

void RemoveAgentFromHire(uint32_t h, ScriptText name) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("RemoveAgentFromHire", h, name, &w, &id)) return;
  if (CWorldAgents* a = WorldAgents(w)) a->RemoveAgentFromHire(id);
}

void AddAgentToHire(uint32_t h, ScriptText name, ScriptText design) {
  CWorld* w = nullptr;
  ParamID id = 0;
  if (!Lookup("AddAgentToHire", h, name, &w, &id)) return;
  CWorldAgents* a = WorldAgents(w);
  if (!a) return;
  // An absent or empty design is not an error: the agent is offered with a null template.
  if (!design.IsValid() || !*design.c_str()) {
    a->AddAgentToHire(id, nullptr);
    return;
  }
  // The template lives on this stack frame, so the pointer handed to the registry is good only for
  // the duration of that call.
  CObjectTemplate t;
  t.ReadText(design.c_str(), nullptr);
  // The chassis is the only sign checked for a usable design. Returning here, before the registry
  // is called, keeps a bad design from changing the hire list.
  if (!t.m_Chassis) {
    ZCReportErrorS("AddAgentToHire - invalid unitID", design.c_str());
    return;
  }
  a->AddAgentToHire(id, &t);
}

// --- the player's agent natives ---

CPlayer* PlayerOf(uint32_t h) { return dynamic_cast<CPlayer*>(ResolveScriptPlayer(h)); }

int32_t GetForcedAgentAITypes(uint32_t h) {
  CPlayer* p = PlayerOf(h);
  return p ? p->m_nForcedAgentAITypes : 0;
}
// Writes through the player's method, while the matching getter reads the field directly. An
// unresolved player is ignored without a report.
void SetForceAgentAITypes(uint32_t h, int32_t v) {
  if (CPlayer* p = PlayerOf(h)) p->SetForceAgentAITypes(v);
}
int32_t GetAgentAITypes(uint32_t h) {
  CPlayer* p = PlayerOf(h);
  return p ? p->GetAgentAITypes() : 0;
}
void AddAgentsReputationOnVictory(uint32_t h) {
  if (CPlayer* p = PlayerOf(h)) p->ApplyVictoryReputation();
}
void AddReputationInAgent(uint32_t h, ScriptText name, int32_t delta) {
  CPlayer* p = PlayerOf(h);
  const ParamID id = name.IsValid() ? FindParamID(name.c_str()) : 0;
  // Bad player, invalid name and unknown name share this one report, and the reputation stays as
  // it was.
  if (!p || !id) return ZCReportErrorSI("AddReputationInAgent", name.c_str(), delta);
  p->AddAgentReputation(id, delta);
}
int32_t GetPlayerReputationInAgent(uint32_t h, ScriptText name) {
  CPlayer* p = PlayerOf(h);
  const ParamID id = name.IsValid() ? FindParamID(name.c_str()) : 0;
  // The comma operator reports first and then yields 0 as the return value.
  if (!p || !id) return ZCReportErrorS("GetPlayerReputationInAgent", name.c_str()), 0;
  return p->GetAgentReputation(id);
}
// The number is stored as passed, with no range check at this point.
void SetMaxAgentsInPlayerCount(uint32_t h, int32_t n) {
  if (CPlayer* p = PlayerOf(h)) p->m_nAgentLimitOverride = n;
}

// --- the agent unit's natives ---

CAgent* AgentOf(uint32_t unit) { return dynamic_cast<CAgent*>(UnitOf(unit)); }

int32_t SwitchAgentAI(uint32_t u) {
  CAgent* a = AgentOf(u);
  return a ? a->SwitchAI() : 0;
}
int32_t ReleaseAgentFromHire(uint32_t u) {
  CAgent* a = AgentOf(u);
  return a ? a->ReleaseFromHire() : 0;
}
// The cast itself is the test, so handle 0, an unresolved handle and a unit of another class all
// answer 0 without a report.
int32_t IsAgent(uint32_t u) { return AgentOf(u) ? 1 : 0; }

}  // namespace agent_natives

// 211 takes a unit handle and 212 a record name, so exchanging the two would change what scripts
// must pass.
void BindAgentNatives(ScriptNativeBinder& b) {
  using namespace agent_natives;
  b.Bind(79, ScriptNative<GetForcedAgentAITypes>());
  b.Bind(80, ScriptNative<SetForceAgentAITypes>());
  b.Bind(81, ScriptNative<GetAgentAITypes>());
  b.Bind(82, ScriptNative<AddAgentsReputationOnVictory>());
  b.Bind(83, ScriptNative<AddReputationInAgent>());
  b.Bind(84, ScriptNative<GetPlayerReputationInAgent>());
  b.Bind(85, ScriptNative<SetMaxAgentsInPlayerCount>());
  b.Bind(208, ScriptNative<GetAgentInWorldPlayerIFFNum>());
  b.Bind(209, ScriptNative<GetAgentUnitInWorld>());
  b.Bind(210, ScriptNative<GetAgentInWorld>());
  b.Bind(211, ScriptNative<IsUnitAgentInWorld>());
  b.Bind(212, ScriptNative<IsAgentInWorld>());
  b.Bind(213, ScriptNative<IsAgentInHireBidded>());
  b.Bind(214, ScriptNative<IsAgentInHire>());
  b.Bind(215, ScriptNative<RemoveAgentFromHire>());
  b.Bind(216, ScriptNative<AddAgentToHire>());
  b.Bind(328, ScriptNative<SwitchAgentAI>());
  b.Bind(329, ScriptNative<ReleaseAgentFromHire>());
  b.Bind(418, ScriptNative<IsAgent>());
}
