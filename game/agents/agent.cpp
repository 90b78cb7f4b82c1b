/*
 * Gives a hireable hero its behaviour: saving, the aura, leaving the map in place of dying, two
 * order buttons and the travel effects. The state it adds to the hero is the duty switch and the
 * hiring player, -1 while nobody has hired it away; the aura's sign and the reported duties follow
 * from them. It does not hold its own contract: it asks the world's agent lists whether it is
 * registered and which vehicle is its own, and they call back to bring it in or out. InstallAgents
 * plugs all this into the world and player hooks.
 */
#include "game/agents/agent.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/agents/agent_lists.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/command_buttons.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace agent {

CObjectFactoryRegistration<CAgent> g_AgentClass(CLASS_AGENT);

constexpr uint32_t kMarker = 0x01014741;

// The row is the duty's bit number and the column its switch state, so a new duty bit needs a row
// here and a wider bound in AgentDutyText. The last row, the corruption bit 0x100, repeats its
// key; SwitchAI refuses to toggle that duty alone.
const char* const kDutyTexts[9][2] = {
    {"translateCommandAgentAIReconOff", "translateCommandAgentAIReconOn"},
    {"translateCommandAgentAIHarvestOff", "translateCommandAgentAIHarvestOn"},
    {"translateCommandAgentAIUnitsConstructorOff", "translateCommandAgentAIUnitsConstructorOn"},
    {"translateCommandAgentAIPowerOff", "translateCommandAgentAIPowerOn"},
    {"translateCommandAgentAIAttackEnemyOff", "translateCommandAgentAIAttackEnemyOn"},
    {"translateCommandAgentAIResearchesOff", "translateCommandAgentAIResearchesOn"},
    {"translateCommandAgentAIBuildBaseOff", "translateCommandAgentAIBuildBaseOn"},
    {"translateCommandAgentAICannonsUpgradeOff", "translateCommandAgentAICannonsUpgradeOn"},
    {"translateCommandAgentAIEnemyAgentsCorruption", "translateCommandAgentAIEnemyAgentsCorruption"},
};

CPlayer* OwnerOf(const CActive* object) { return object ? dynamic_cast<CPlayer*>(object->m_pPlayer) : nullptr; }

bool IsComputerOwned(const CActive* object) {
  const CPlayer* p = OwnerOf(object);
  return p && !p->IsUserPlayer();
}

// A new effect of the type at a place, seeing what `seen` sees.
void PlaceEffect(CObjectWorld* world, ParamID type, const CPosition& pos, const CDirection& dir, uint16_t seen) {
  // Type 0 or a type without a record shows nothing, so callers can pass an agent's effect values
  // unchecked.
  if (!type || !world || !GetParamRecord(type)) return;
  CDynamic* d = new CDynamic();
  if (!d) return;
  d->SetTemplate(type);
  d->SetSeenMask(seen);
  d->CreatePosition(world, pos, dir, 0, 0, 0);
  d->Release();
}

// Whether the object is an agent; its hired state and active duties.
bool AgentState(const CActive* object, int32_t* hired, int32_t* duties) {
  // On false both outputs stay unwritten.
  const CAgent* a = dynamic_cast<const CAgent*>(object);
  if (!a) return false;
  *hired = a->IsHired();
  *duties = a->GetActiveDuties();
  return true;
}

}  // namespace agent

// Stays near the true distance without a square root: dx 300 and dy 100 give 350, where the
// straight line is about 316.
int32_t GetApproxDistance(const CPosition& a, const CPosition& b) {
  const int32_t dx = std::abs(int32_t(a.x) - int32_t(b.x)), dy = std::abs(int32_t(a.y) - int32_t(b.y));
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

const char* AgentDutyText(int32_t row, int32_t on) {
  return row >= 0 && row < 9 ? agent::kDutyTexts[row][on ? 1 : 0] : nullptr;
}

// --- saved form --------------------------------------------------------------------------------

void CAgent::Save(CStream* stream) {
  // The hero's part goes first, then the two fields in the order Load reads them; a new field
  // belongs in Save, Load and HashState alike.
  CHero::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_bAIDutyOn));
  stream->WriteU32(static_cast<uint32_t>(m_nHiringPlayer));
}

void CAgent::Load(CStream* stream) {
  CHero::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_bAIDutyOn);
  stream->ReadI32(&m_nHiringPlayer);
  // Slots are 0 to 15 and -1 means not hired, so any other number fails the load instead of posing
  // as a player.
  if (stream->m_State == STREAM_OK && (m_nHiringPlayer < -1 || m_nHiringPlayer > 15)) stream->m_State = STREAM_ERROR;
}

void CAgent::HashState(CStateHash& hash) const {
  CHero::HashState(hash);
  hash.AddI32(m_bAIDutyOn);
  hash.AddI32(m_nHiringPlayer);
}

// --- the tick -----------------------------------------------------------------------------------

int32_t CAgent::Update() {
  const int32_t r = CHero::Update();
  // The live flag is tested after the hero's tick, so an agent that dies during it lends nothing.
  if ((m_nFlags & OBJ_LIVE) && RecordInt(RV_AGENT_AURA) > 0) StepAura();
  return r;
}

// Searches the map blocks around the agent, or around its outermost carrier, and sets the modifier
// on allied units and slotted soldiers within the radius.
void CAgent::StepAura() {
  CObjectWorld* world = m_pWorld;
  const int32_t value = RecordInt(RV_AGENT_AURA);
  if (!world || value <= 0 || !m_pPlayer) return;
  // A carried agent lends from where its carrier stands.
  CStoreable* at = this;
  for (int32_t depth = 0; depth < 8; ++depth) {
    CUnit* u = dynamic_cast<CUnit*>(at);
    CStoreable* carrier = u ? u->GetCarrier() : nullptr;
    if (!carrier) break;
    at = carrier;
  }
  // Hired away, the agent lends the same amount negated: 20 becomes -20. The mask below still
  // comes from its owner, so it is the owner's side that gets the minus.
  const int32_t modifier = m_nHiringPlayer < 0 ? value : -value;
  const uint16_t mask = m_pPlayer->GetVisionAllyMask();
  const int32_t radius = RecordInt(RV_AGENT_AURA_RADIUS);
  // Four radius units make a block, rounded up: radius 10 searches 2 + 1 = 3 blocks to each side,
  // with 19 as the limit.
  const int32_t blocks = std::min(radius / 4 + ((radius % 4) ? 1 : 0), 19);
  // Positions have 256 steps to a radius unit, so radius 10 reaches 2560.
  const int64_t reach = int64_t(radius) * 256;
  const int32_t bx0 = std::max(0, at->BlockX() - blocks), bx1 = std::min(world->GetBlocksX() - 1, at->BlockX() + blocks);
  const int32_t by0 = std::max(0, at->BlockY() - blocks), by1 = std::min(world->GetBlocksY() - 1, at->BlockY() + blocks);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        CActive* a = dynamic_cast<CActive*>(o);
        if (!a || !a->m_pPlayer || !((mask >> (a->m_pPlayer->GetPlayerNumber() & 15)) & 1)) continue;
        // The square of blocks is the coarse search; this trims it to the radius.
        if (GetApproxDistance(at->m_Pos, a->m_Pos) > reach) continue;
        // A building gets nothing itself: the soldiers in its slots do, and those inside without a
        // slot are passed over.
        if (IsClassOf(a->GetClassID(), CLASS_BUILDING)) {
          CBuilding* b = static_cast<CBuilding*>(a);
          for (int32_t i = 0; i < b->InsideCount(); ++i) {
            CInfantry* s = dynamic_cast<CInfantry*>(b->InsideAt(i));
            if (s && s->IsInSlot()) s->SetWeaponModifier(modifier);
          }
        } else if (IsClassOf(a->GetClassID(), CLASS_UNIT)) {
          a->SetWeaponModifier(modifier);
        }
      }
}

// --- leaving instead of dying -------------------------------------------------------------------

void CAgent::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  // On the map or in a slot the agent leaves; carried in any other way, it dies as plain infantry
  // does.
  const bool onMap = (m_nFlags & OBJ_ON_GRID) != 0;
  if (!onMap && !IsInSlot()) {
    CInfantry::Kill(missile, killer, hitValue, chemical);
    return;
  }
  // Holds the agent, since the removal may drop the last other reference while this method still
  // runs.
  AddRef();
  if (CPlayer* owner = agent::OwnerOf(this)) owner->CountUnitLoss(this, dynamic_cast<CActive*>(killer));
  // Must come before the removal, because it reads the grid flag, the slot and the carrier to
  // choose the place.
  ShowTravelEffect(0);
  if (onMap)
    Remove(1);
  else
    Discard(0, 2);
  Release();
}

int32_t CAgent::OnVehicleDestroyed(CUnit* vehicle) {
  if (!vehicle || !(vehicle->m_nFlags & OBJ_ON_GRID)) return 0;
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  const CWorldAgents* agents = WorldAgents(world);
  // The vehicle in the agent's own record leaves with it; for another one, 0 tells the caller that
  // nothing was done here.
  if (!agents || agents->GetAgentUnitInWorld(m_nParamID) != vehicle) return 0;
  AddRef();
  vehicle->AddRef();
  if (CPlayer* owner = agent::OwnerOf(vehicle)) {
    owner->CountUnitLoss(this, nullptr);
    owner->CountUnitLoss(vehicle, nullptr);
  }
  ShowTravelEffect(0);
  vehicle->Remove(1);
  vehicle->Release();
  Release();
  return 1;
}

// A hit that would use up the remaining mind is passed on as 0: with mind 30, damage 20 goes
// through and damage 30 does not.
int32_t CAgent::HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
  (void)a;
  // No conversion: a mind hit only kills, and only an agent whose mind is
  // already gone.
  return MindHit(missile, damage < m_nMind ? damage : 0, 0, 0, 0, b);
}

// --- orders and buttons -------------------------------------------------------------------------

int32_t CAgent::IsCommandAvailable(int32_t type, int32_t* out) {
  if (type == eCommandReleaseAgentFromHire) {
    CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
    const CWorldAgents* agents = WorldAgents(world);
    return agents && agents->IsRegisteredAgent(this) ? 1 : 0;
  }
  if (type == eCommandSwitchAgentAI) {
    const int32_t duty = RecordInt(RV_AGENT_DUTY);
    // Must agree with the test in AddSwitchAIButton, or a button could stand for an order that is
    // not available.
    return duty && ((duty & AGENT_DUTY_CORRUPTION) || agent::IsComputerOwned(this)) ? 1 : 0;
  }
  return CHero::IsCommandAvailable(type, out);
}

void CAgent::AddAgentOrderButtons(CCommandButtonList& list, int32_t type, const CWString& title, int32_t icon,
                                  int32_t position) {
  if (type == eCommandSwitchAgentAI)
    AddSwitchAIButton(list, icon, position);
  else if (type == eCommandReleaseAgentFromHire)
    AddReleaseButton(list, title, icon, position);
}

int32_t CAgent::AddSwitchAIButton(CCommandButtonList& list, int32_t defaultIcon, int32_t extra) {
  const int32_t duty = RecordInt(RV_AGENT_DUTY);
  if (!duty || (!(duty & AGENT_DUTY_CORRUPTION) && !agent::IsComputerOwned(this))) return 0;
  // The lowest set bit picks the text: duty 0x10 gives row 4, duty 0x11 gives row 0. A duty with
  // no bit below 9 finds no text and gets no button.
  int32_t row = 0;
  while (row < 31 && !((duty >> row) & 1)) ++row;
  const char* key = AgentDutyText(row, m_bAIDutyOn);
  if (!key) return 0;
  CCommandButton b;
  b.nType = eCommandSwitchAgentAI;
  b.nKey2 = duty;
  b.nKey3 = 0;
  Translate(b.texts[0], key);
  const int32_t picture = RecordInt(m_bAIDutyOn ? RV_AGENT_DUTY_ICON_ON : RV_AGENT_DUTY_ICON_OFF);
  b.nIcon = picture > 0 ? picture : defaultIcon;
  b.nExtra[0] = -1;
  b.nExtra[1] = extra;
  list.Add(b);
  return 1;
}

int32_t CAgent::AddReleaseButton(CCommandButtonList& list, const CWString& text, int32_t value, int32_t extra) {
  const CWorldAgents* agents = WorldAgents(dynamic_cast<CWorld*>(m_pWorld));
  if (!agents || !agents->IsRegisteredAgent(this)) return 0;
  CCommandButton b;
  b.nType = eCommandReleaseAgentFromHire;
  b.nKey2 = static_cast<int32_t>(m_nParamID);
  b.texts[0] = text;
  b.nIcon = value;
  b.nExtra[0] = value;
  b.nExtra[1] = extra;
  list.Add(b);
  return 1;
}

// The agent stays in play until the lists' UpdateInWorld reaches the marked record, so no list
// changes under the caller.
int32_t CAgent::ReleaseFromHire() {
  CWorldAgents* agents = WorldAgents(dynamic_cast<CWorld*>(m_pWorld));
  if (!agents || !agents->IsRegisteredAgent(this)) return 0;
  agents->DismissAgent(m_nParamID);
  return 1;
}

int32_t CAgent::SwitchAI() {
  const int32_t duty = RecordInt(RV_AGENT_DUTY);
  // Corruption combined with another duty can still be toggled: 0x101 passes, 0x100 does not.
  if (duty == 0 || duty == AGENT_DUTY_CORRUPTION) return 0;
  m_bAIDutyOn = !m_bAIDutyOn;
  m_nFlags |= 0x200;
  if (CPlayer* owner = agent::OwnerOf(this)) owner->RefreshAgentAITypes();
  return 1;
}

// Ownership stays where it is; just the hiring slot changes. It is written before the owner
// recomputes, so that the new value counts.
void CAgent::SetHiredBy(int32_t flag, int32_t slot) {
  m_nHiringPlayer = flag ? slot : -1;
  if (CPlayer* owner = agent::OwnerOf(this)) {
    owner->RecomputeAgentEffects();
    owner->RefreshAgentAITypes();
  }
}

void CAgent::ArriveInWorld(int32_t showEffect) {
  // The flag keeps an agent that is already registered from being entered with its owner twice.
  if (!(m_nFlags & UNIT_REGISTERED)) RegisterWithOwner(nullptr, 0, 0);
  if (CPlayer* owner = agent::OwnerOf(this)) {
    owner->RecomputeAgentEffects();
    owner->RefreshAgentAITypes();
  }
  if (showEffect) ShowTravelEffect(1);
}

void CAgent::ShowTravelEffect(int32_t arriving) {
  CStoreable* carrier = GetCarrier();
  const uint16_t seen = (carrier ? carrier : this)->GetSeenMask();
  const ParamID foot = static_cast<ParamID>(RecordInt(RV_AGENT_EFFECT_FOOT));
  const ParamID vehicle = static_cast<ParamID>(RecordInt(RV_AGENT_EFFECT_VEHICLE));
  if (m_nFlags & OBJ_ON_GRID) {
    agent::PlaceEffect(m_pWorld, foot, m_Pos, m_Dir, seen);
    return;
  }
  if (!carrier) return;
  // Slotted agents show a departure but no arrival, turned to the slot's direction.
  if (IsInSlot()) {
    if (arriving) return;
    CDirection d = m_Dir;
    d.heading = static_cast<uint8_t>(m_nSlotBaseDirection);
    agent::PlaceEffect(carrier->m_pWorld, foot, m_Pos, d, seen);
    return;
  }
  if (!(carrier->m_nFlags & OBJ_ON_GRID)) return;
  if (arriving) {
    agent::PlaceEffect(carrier->m_pWorld, vehicle, carrier->m_Pos, carrier->m_Dir, seen);
    return;
  }
  const CWorldAgents* agents = WorldAgents(dynamic_cast<CWorld*>(carrier->m_pWorld));
  // Leaving in its own recorded vehicle shows the vehicle effect; leaving from somebody else's
  // shows the foot effect.
  const bool own = agents && agents->GetAgentUnitInWorld(m_nParamID) == carrier;
  agent::PlaceEffect(carrier->m_pWorld, own ? vehicle : foot, carrier->m_Pos, carrier->m_Dir, seen);
}

// --- installation -------------------------------------------------------------------------------

namespace agent {

CWorldAgents* MakeLists(CWorld* world) { return new CAgentLists(world); }

// Player orders 146..149 (the agent's record in the first parameter ID); the
// rest are the buildings'.
void ExecuteAgentOrder(CPlayer* player, CCommand* command) {
  const ParamID agent = command->m_ParamIDs[0];
  switch (command->m_nType) {
    case eCommandPlayerBidAgentAuction:
      player->BidForAgent(agent);
      return;
    case eCommandPlayerPlaceAgent:
      player->PlaceHiredAgent(agent, command->m_nValues[0], command->m_nValues[1]);
      return;
    case eCommandPlayerProlongAgent:
      player->ProlongAgent(agent, command->m_nValues[0]);
      return;
    case eCommandPlayerAgentOffer:
      player->MakeAgentOffer(agent);
      return;
    default:
      // InstallAgents puts this function in the hook's single place, so building orders must be
      // handed on or they would be lost.
      ExecuteBuildingDeferredOrder(player, command);
  }
}

}  // namespace agent

void InstallAgents() {
  (void)&agent::g_AgentClass;
  SetWorldAgentsMaker(agent::MakeLists);
  // Changes two entries in a copy of the current services and stores it back, so the other entries
  // survive.
  CPlayerServices services = GetPlayerServices();
  services.executeDeferredOrder = agent::ExecuteAgentOrder;
  services.agentState = agent::AgentState;
  SetPlayerServices(services);
}
