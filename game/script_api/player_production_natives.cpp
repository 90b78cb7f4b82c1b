// The player natives of research given at once, designs, attack notices,
// missile blocking, factories, reserved building places, the agents'
// reputation switch and the player's building orders. A missing handle or
// text is reported with the handle; a name of no record of the needed kind
// with the name.
#include <algorithm>
#include <vector>

#include "game/agents/agent.h"
#include "game/buildings/building.h"
#include "game/agents/agent_lists.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/world_natives.h"
#include "game/script_api/script_natives.h"
#include "game/units/unit_place.h"
#include "game/script/script_array.h"
#include "game/world/world.h"

namespace player_production_natives {

CPlayer* Player(const char* name, uint32_t h) {
  auto* p = dynamic_cast<CPlayer*>(ResolveScriptPlayer(h));
  if (!p || !p->GetGamePlayer()) {
    ZCReportErrorX(name, h);
    return nullptr;
  }
  return p;
}
// The player when the text is there too; else the handle is reported.
CPlayer* PlayerAndText(const char* name, uint32_t h, const ScriptText& text) {
  CPlayer* p = Player(name, h);
  if (p && !text.IsValid()) {
    ZCReportErrorX(name, h);
    return nullptr;
  }
  return p;
}
// A record of the class (0 accepts any record); else the name is reported.
ParamID Record(const char* bad, const ScriptText& text, uint32_t cls) {
  const ParamID id = FindParamID(text.c_str());
  if (!id || (cls && !IsClassOf(uint32_t(GetParamInt(id, RV_CLASS_ID)), cls))) {
    ZCReportErrorS(bad, text.c_str());
    return 0;
  }
  return id;
}

// The research and the prerequisites it still lacks, prerequisites first;
// false when one of them is disabled or the chain does not end.
bool Missing(const CGamePlayer* g, ResearchID r, std::vector<ResearchID>& list, int32_t depth) {
  if (g->IsResearchResearched(r)) return true;
  if (std::find(list.begin(), list.end(), r) != list.end() || !g->IsResearchEnabled(r)) return false;
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record || depth > GetResearchCount()) return false;
  list.insert(list.begin(), r);
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i)
    if (!Missing(g, record->GetPrerequisite(i), list, depth + 1)) return false;
  return true;
}

// A research and the prerequisites it lacks are marked researched, those
// first; a research the player has queued is cancelled before.
void AddResearch(uint32_t h, ScriptText name) {
  CPlayer* p = PlayerAndText("AddResearch", h, name);
  if (!p) return;
  const ResearchID r = FindResearchID(name.c_str());
  if (!r) {
    ZCReportErrorS("AddResearch - bad researchID", name.c_str());
    return;
  }
  CGamePlayer* g = p->GetGamePlayer();
  if (g->IsResearchResearched(r)) return;
  if (!g->IsResearchAvailable(r)) {
    // The missing prerequisites first, the research last.
    std::vector<ResearchID> chain;
    if (!Missing(g, r, chain, 0)) chain.clear();
    for (ResearchID step : chain) g->MarkResearchDone(step);
    return;
  }
  p->CancelResearch(r);
  g->MarkResearchDone(r);
}

void AddObjectTemplate(uint32_t h, ScriptText design) {
  CPlayer* p = PlayerAndText("AddObjectTemplate", h, design);
  if (p && !p->GetGamePlayer()->AddTemplateFromText(design.c_str())) ZCReportErrorS("AddObjectTemplate", design.c_str());
}

void AddIgnoreNotifyAttackUnit(uint32_t h, ScriptText unit, int32_t add) {
  CPlayer* p = PlayerAndText("AddIgnoreNotifyAttackUnit", h, unit);
  if (!p) return;
  if (ParamID id = Record("AddIgnoreNotifyAttackUnit", unit, 0)) p->SetIgnoreAttackWarning(id, add);
}
void AddBlockShootingMissile(uint32_t h, ScriptText missile, int32_t add) {
  CPlayer* p = PlayerAndText("AddBlockShootingMissile", h, missile);
  if (!p) return;
  if (ParamID id = Record("AddBlockShootingMissile", missile, 0)) p->SetMissileTypeBlocked(id, add);
}

void AddUnitToFactory(uint32_t h, ScriptText unit, ScriptText factory) {
  CPlayer* p = PlayerAndText("AddUnitToFactory", h, unit);
  if (!p) return;
  if (!factory.IsValid()) {
    ZCReportErrorX("AddUnitToFactory", h);
    return;
  }
  const ParamID u = Record("AddUnitToFactory - invalid unitID", unit, CLASS_UNIT);
  if (!u) return;
  const ParamID f = FindParamID(factory.c_str());
  if (!f || !IsClassOf(uint32_t(GetParamInt(f, RV_CLASS_ID)), CLASS_BUILDING) ||
      GetParamInt(f, BV_KIND) != BUILDING_KIND_PRODUCTION_HALL) {
    ZCReportErrorS("AddUnitToFactory - invalid factoryID", factory.c_str());
    return;
  }
  p->AssignUnitToFactory(f, u);
}
void ResetUnitFactories(uint32_t h) {
  if (CPlayer* p = Player("ResetUnitFactories", h)) p->ClearFactoryAssignments();
}

void AddBuildingFakeSlotLong(uint32_t h, ScriptText building, int32_t a, int32_t x, int32_t y, int32_t z, int32_t e,
                             int32_t f, int32_t g) {
  CPlayer* p = PlayerAndText("AddBuildingFakeSlot", h, building);
  if (!p) return;
  if (ParamID id = Record("AddBuildingFakeSlot - invalid buildingID", building, CLASS_BUILDING))
    p->AddBuildingFakeSlot(id, a, int16_t(x), int16_t(y), int16_t(z), e, f, g);
}
void AddBuildingFakeSlot(uint32_t h, ScriptText building, int32_t a, int32_t x, int32_t y, int32_t z, int32_t e) {
  AddBuildingFakeSlotLong(h, building, a, x, y, z, e, -128, 128);
}

void SetUseAgentsReputation(uint32_t h, int32_t on) {
  if (CPlayer* p = Player("SetUseAgentsReputation", h)) p->SetUseAgentsReputation(on ? 1 : 0);
}

// Order 137 handed straight to the player's building step; the builder
// argument is not used.
int32_t SetCommandBuildBuilding(uint32_t h, ScriptText building, int32_t x, int32_t y, int32_t direction, uint32_t) {
  CPlayer* p = PlayerAndText("SetCommandBuildBuilding", h, building);
  if (!p) return 0;
  const ParamID id = Record("SetCommandBuildBuilding - invalid buildingID", building, CLASS_BUILDING);
  if (!id) return 0;
  x = x < 256 ? x * 256 + 128 : x;
  y = y < 256 ? y * 256 + 128 : y;
  CWorld* w = p->GetWorld();
  if (!w || x < 0 || y < 0 || (x >> 8) >= w->m_nWidth || (y >> 8) >= w->m_nHeight) return 0;
  CCommand* order = new CCommand(eCommandPlayerBuildBuilding);
  if (!order) return 0;
  order->m_nValues[0] = uint16_t(x);
  order->m_nValues[1] = uint16_t(y);
  order->m_nValues[2] = uint16_t(direction);
  order->m_ParamIDs[0] = id;
  const int32_t result = p->BuildBuilding(order);
  order->Release();
  return result;
}

// A building of a paid-site type (placement flag 2) stands at once at the
// cell when its placement test passes there (x and y below 256 are cells);
// 1 when it was made.
int32_t CreateOrbitalBuildBuilding(uint32_t h, ScriptText building, int32_t x, int32_t y, int32_t direction) {
  CPlayer* p = PlayerAndText("CreateOrbitalBuildBuilding", h, building);
  if (!p) return 0;
  ParamID id = Record("CreateOrbitalBuildBuilding - invalid buildingID", building, CLASS_BUILDING);
  CWorld* w = p->GetWorld();
  if (!id || !w || !(GetParamInt(id, BV_ABILITY) & ABILITY_SITE_PAID)) return 0;
  x = x < 256 ? x * 256 + 128 : x;
  y = y < 256 ? y * 256 + 128 : y;
  const int32_t cx = x >> 8, cy = y >> 8;
  if (x < 0 || y < 0 || cx >= w->m_nWidth || cy >= w->m_nHeight) return 0;
  const CPlayerServices& s = GetPlayerServices();
  if (!s.prepareBuildingPlace || !s.createBuildingAt) return 0;
  uint8_t dir = uint8_t(direction);
  int32_t height = 0;
  CActive* placeholder = s.prepareBuildingPlace(p, &id, cx, cy, &dir, &height);
  if (!placeholder) return 0;
  const bool made = s.createBuildingAt(p, id, cx, cy, dir, height);
  placeholder->Release();
  return made ? 1 : 0;
}

// The agent record (null or empty vehicle: none) checked, or 0 after a report.
ParamID AgentRecord(const char* agentName, const char* vehicleName, ParamID* vehicleId) {
  const ParamID agentId = FindParamID(agentName);
  if (!agentId || !IsClassOf(uint32_t(GetParamInt(agentId, RV_CLASS_ID)), CLASS_AGENT)) {
    ZCReportErrorS("CreateAgent - invalid agentID", agentName);
    return 0;
  }
  *vehicleId = 0;
  if (vehicleName && *vehicleName) {
    *vehicleId = FindParamID(vehicleName);
    if (!*vehicleId || !IsClassOf(uint32_t(GetParamInt(*vehicleId, RV_CLASS_ID)), CLASS_UNIT)) {
      ZCReportErrorS("CreateAgent - invalid unit objectID", vehicleName);
      return 0;
    }
  }
  return agentId;
}

uint32_t CreateAgent(uint32_t h, ScriptText agentName, ScriptText vehicleName, int32_t x, int32_t y, int32_t z,
                     int32_t direction, int32_t contract) {
  auto* p = dynamic_cast<CPlayer*>(ResolveScriptPlayer(h));
  if (!p || !agentName.IsValid()) return 0;
  CAgent* agent = CreatePlayerAgent(p, agentName.c_str(), vehicleName.IsValid() ? vehicleName.c_str() : nullptr, x,
                                    y, z, direction, contract);
  return agent ? ScriptArrays::GetUnitBinding().handleOf(agent) : 0;
}

}  // namespace player_production_natives

// An agent of the player at the point (256 or less are cells), in a new
// vehicle of the record named when one is; registered in the world's agents
// with the contract (a negative one: the agent record's). No place: nothing
// is left and null comes back without a report.
CAgent* CreatePlayerAgent(CPlayer* p, const char* agentName, const char* vehicleName, int32_t x, int32_t y, int32_t z,
                          int32_t direction, int32_t contract) {
  using namespace player_production_natives;
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!w || !p->GetGamePlayer() || !agentName) return nullptr;
  ParamID vehicleId = 0;
  const ParamID agentId = AgentRecord(agentName, vehicleName, &vehicleId);
  if (!agentId) return nullptr;
  x = ScriptOrderCoordinate(x);
  y = ScriptOrderCoordinate(y);
  if (x < 0 || y < 0 || (x >> 8) >= w->m_nWidth || (y >> 8) >= w->m_nHeight) {
    ZCReportErrorS("CreateAgent - point outside world", agentName);
    return nullptr;
  }
  CAgentLists* lists = AgentLists(w);
  auto* agent = dynamic_cast<CAgent*>(CreateObjectForPlayer(agentId, p, -1, 0));
  CStoreable* made = vehicleId ? CreateObjectForPlayer(vehicleId, p, -1, 0) : nullptr;
  auto* vehicle = dynamic_cast<CUnit*>(made);
  CStoreable* placed = vehicle ? static_cast<CStoreable*>(vehicle) : agent;
  int32_t px = x, py = y;
  bool ok = lists && agent && (!vehicleId || vehicle);
  if (ok) {
    const CUnit* mover = vehicle ? vehicle : agent;
    ok = FindFreePlaceNear(w, 16, x, y, mover->GetRadius(), placed, mover->m_nMovementKind == MOVEMENT_GROUND, 0, &px,
                           &py, 0, 0) != 0;
  }
  if (!ok) {
    if (made) made->Release();
    if (agent) agent->Release();
    return nullptr;
  }
  if (vehicle) {
    vehicle->RemoveCrew();
    vehicle->PutCrewInside(agent);
  }
  placed->SetSeenMask(p->GetVisionAllyMask());
  CPosition pos;
  pos.x = uint16_t(px), pos.y = uint16_t(py);
  const int32_t ground = w->GetHeight(px, py);
  pos.z = uint16_t(std::clamp(z > ground ? z : ground, 0, 0xFFFF));
  CDirection dir;
  dir.heading = uint8_t(direction);
  placed->CreatePosition(w, pos, dir, 0, 0, 0);
  lists->CreateAgent(agent, vehicle, p->GetGamePlayer()->m_nNumber,
                     contract < 0 ? GetParamInt(agentId, RV_AGENT_CONTRACT_TICKS) : contract);
  agent->ArriveInWorld(1);
  if (made) made->Release();
  // The world's agent lists hold the agent now.
  agent->Release();
  return agent;
}


void BindPlayerProductionNatives(ScriptNativeBinder& b) {
  using namespace player_production_natives;
  b.Bind(75, ScriptNative<AddResearch>());
  b.Bind(95, ScriptNative<AddObjectTemplate>());
  b.Bind(87, ScriptNative<AddIgnoreNotifyAttackUnit>());
  b.Bind(86, ScriptNative<AddBlockShootingMissile>());
  b.Bind(858, ScriptNative<AddUnitToFactory>());
  b.Bind(857, ScriptNative<ResetUnitFactories>());
  b.Bind(859, ScriptNative<AddBuildingFakeSlotLong>());
  b.Bind(860, ScriptNative<AddBuildingFakeSlot>());
  b.Bind(835, ScriptNative<SetUseAgentsReputation>());
  b.Bind(64, ScriptNative<SetCommandBuildBuilding>());
  b.Bind(63, ScriptNative<CreateOrbitalBuildBuilding>());
  b.Bind(143, ScriptNative<CreateAgent>());
}
