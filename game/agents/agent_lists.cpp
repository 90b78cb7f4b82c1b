/*
 * Keeps the world's two agent lists, offers and agents in play, and carries an agent from one to
 * the other. AddAgentToHire makes the offer, HireAgent names a hirer, UpdateForHire counts down to
 * the arrival, AddAgentToWorld opens the in-world record and PlaceAgent creates the objects.
 * UpdateInWorld then runs debt, contract and auction, and takes the agent out on death, dismissal
 * or expiry. Records hold counted references to the agent and its vehicle. Save, Load and
 * HashState go through the lists and fields in the same order, so they must change together.
 */
#include "game/agents/agent_lists.h"

#include <cmath>
#include <cstring>

#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "game/agents/agent.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/player.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace world_agents {

// Seventeen 32-bit fields, the name's length word and the design's ID and
// chassis name: no saved record is shorter.
constexpr int32_t kMinRecordBytes = 17 * 4 + 4 + 8;

// Floats of older data: truncated towards zero, plus one (away from zero)
// when the fraction left is above one half; saturated to 32 bits.
int32_t RoundOldAmount(float v) {
  // NaN is the one value unequal to itself; it becomes 0.
  if (!(v == v)) return 0;
  const double magnitude = std::fabs(double(v));
  // Works on the magnitude so both signs round alike: 2.5 gives 2, 2.6 gives 3 and -2.6 gives -3.
  double whole = std::floor(magnitude);
  if (magnitude - whole > 0.5) whole += 1;
  // Clamped before the cast, because converting a double outside the int32 range is undefined.
  if (whole > 2147483647.0) whole = 2147483647.0;
  const int32_t n = static_cast<int32_t>(whole);
  return v < 0 ? -n : n;
}

// Takes four bytes in either format, so the fields that follow stay aligned; the flag decides
// whether the bits are an integer or a float.
int32_t ReadAmount(CObjectStream* s, bool floats) {
  uint32_t raw = 0;
  s->ReadU32(&raw);
  if (!floats) return static_cast<int32_t>(raw);
  float f = 0;
  std::memcpy(&f, &raw, sizeof f);
  return RoundOldAmount(f);
}

// The leading 1 or 0 separates a missing object from a present one. It hashes IDs, position and
// flags but no address, since addresses differ between runs.
void HashObject(CStateHash& h, const CStoreable* o) {
  h.AddU32(o ? 1 : 0);
  if (!o) return;
  h.AddU32(o->GetClassID());
  h.AddU32(o->m_nParamID);
  h.AddI32(o->m_Pos.x), h.AddI32(o->m_Pos.y), h.AddI32(o->m_Pos.z);
  h.AddU32(o->HashedFlags());
}

// Adds in 64 bits and clamps, so a countdown already at INT32_MIN stays there on another -1
// instead of wrapping to a huge positive time.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t v = int64_t(a) + b;
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// -1 stands for nobody, and SlotPlayer answers it with null.
bool ValidSlot(int32_t v) { return v >= -1 && v <= 15; }

template <class T>
void Assign(T** field, T* object) {
  // The new object is held before the old one is released; in the other order, assigning the same
  // object again could destroy it in between.
  if (object) object->AddRef();
  if (*field) (*field)->Release();
  *field = object;
}

}  // namespace world_agents

// --- records ------------------------------------------------------------------------------------

CAgentRecord& CAgentRecord::operator=(const CAgentRecord& other) {
  // Copies by hand, with the two objects going through their setters so that the reference counts
  // follow. A field added to the record needs a line here as well.
  if (this == &other) return *this;
  m_nAgentId = other.m_nAgentId;
  m_design = other.m_design;
  SetAgent(other.m_pAgent);
  SetUnit(other.m_pUnit);
  m_nPlayer = other.m_nPlayer, m_nPrice = other.m_nPrice, m_nContractTicks = other.m_nContractTicks;
  m_nOwed = other.m_nOwed, m_nOwedResource = other.m_nOwedResource, m_bDismiss = other.m_bDismiss;
  m_bAuction = other.m_bAuction, m_nBidPlayer = other.m_nBidPlayer, m_nBidRemaining = other.m_nBidRemaining;
  m_nBidPerTick = other.m_nBidPerTick, m_nBidResource = other.m_nBidResource, m_nBidChance = other.m_nBidChance;
  m_bHirePending = other.m_bHirePending, m_nHirePlayer = other.m_nHirePlayer, m_nHirePrice = other.m_nHirePrice;
  m_nArrivalTicks = other.m_nArrivalTicks, m_nHirePaid = other.m_nHirePaid;
  return *this;
}

CAgentRecord::~CAgentRecord() {
  SetAgent(nullptr);
  SetUnit(nullptr);
}

void CAgentRecord::SetAgent(CAgent* agent) { world_agents::Assign(&m_pAgent, agent); }
void CAgentRecord::SetUnit(CUnit* unit) { world_agents::Assign(&m_pUnit, unit); }

// The result points into the vector, so adding or erasing a record makes it invalid. With equal
// IDs the first record wins.
CAgentRecord* CAgentRecordArray::Find(ParamID id) {
  for (CAgentRecord& r : records)
    if (r.m_nAgentId == id) return &r;
  return nullptr;
}

const CAgentRecord* CAgentRecordArray::Find(ParamID id) const {
  for (const CAgentRecord& r : records)
    if (r.m_nAgentId == id) return &r;
  return nullptr;
}

CAgentLists* AgentLists(CWorld* world) { return dynamic_cast<CAgentLists*>(WorldAgents(world)); }

// --- saved form ---------------------------------------------------------------------------------

void CAgentLists::Save(CObjectStream* s) const {
  for (const CAgentRecordArray* list : {&m_arrAgentsForHire, &m_arrAgentsInWorld}) {
    s->WriteU32(static_cast<uint32_t>(list->records.size()));
    s->WriteU32(static_cast<uint32_t>(list->nGrowBy));
    for (const CAgentRecord& r : list->records) {
      WriteParamID(s, r.m_nAgentId);
      r.m_design.Write(s);
      s->WriteRef(r.m_pAgent);
      s->WriteRef(r.m_pUnit);
      // This order is the saved layout, which Load reads back field by field; the count of 17 also
      // stands in kMinRecordBytes.
      const int32_t fields[17] = {r.m_nPlayer,      r.m_nPrice,       r.m_nContractTicks, r.m_nOwed,
                                  r.m_nOwedResource, r.m_bDismiss,    r.m_bAuction,       r.m_nBidPlayer,
                                  r.m_nBidRemaining, r.m_nBidPerTick, r.m_nBidResource,   r.m_nBidChance,
                                  r.m_bHirePending,  r.m_nHirePlayer, r.m_nHirePrice,     r.m_nArrivalTicks,
                                  r.m_nHirePaid};
      for (int32_t v : fields) s->WriteU32(static_cast<uint32_t>(v));
    }
  }
}

int CAgentLists::Load(CObjectStream* s) {
  using namespace world_agents;
  ReleaseLinks();
  // Older saves hold the debt, the bid's remainder and its share per tick as floats; the other
  // fields are integers in both formats.
  const bool floats = !s->IsVersionAtLeast(kAgentIntegerVersion);
  for (CAgentRecordArray* list : {&m_arrAgentsForHire, &m_arrAgentsInWorld}) {
    uint32_t count = 0;
    int32_t growBy = 0;
    if (!s->ReadU32(&count) || !s->ReadI32(&growBy)) break;
    const int32_t remaining = s->GetRemaining();
    // Checks the count before any record is read. A record takes at least 17 * 4 + 4 + 8 = 80
    // bytes, so a count of 100 with 5000 bytes left is refused. A negative remainder skips that
    // test and leaves the fixed limit.
    if (count > 0x10000u || (remaining >= 0 && int64_t(count) * kMinRecordBytes > remaining)) {
      if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
      break;
    }
    list->nGrowBy = growBy;
    for (uint32_t i = 0; i < count && s->IsOk(); ++i) {
      CAgentRecord r;
      r.m_nAgentId = ReadParamID(s);
      if (!s->IsOk() || !r.m_design.Read(s)) break;
      CAgent* agent = s->ReadRefAs<CAgent>();
      if (!s->IsOk()) break;
      // From here the local record holds the reference, so breaking out of the loop releases it.
      r.SetAgent(agent);
      CUnit* unit = s->ReadRefAs<CUnit>();
      if (!s->IsOk()) break;
      r.SetUnit(unit);
      s->ReadI32(&r.m_nPlayer), s->ReadI32(&r.m_nPrice), s->ReadI32(&r.m_nContractTicks);
      r.m_nOwed = ReadAmount(s, floats);
      s->ReadI32(&r.m_nOwedResource), s->ReadI32(&r.m_bDismiss), s->ReadI32(&r.m_bAuction);
      s->ReadI32(&r.m_nBidPlayer);
      r.m_nBidRemaining = ReadAmount(s, floats);
      r.m_nBidPerTick = ReadAmount(s, floats);
      s->ReadI32(&r.m_nBidResource), s->ReadI32(&r.m_nBidChance), s->ReadI32(&r.m_bHirePending);
      s->ReadI32(&r.m_nHirePlayer), s->ReadI32(&r.m_nHirePrice), s->ReadI32(&r.m_nArrivalTicks);
      s->ReadI32(&r.m_nHirePaid);
      if (!s->IsOk()) break;
      // These numbers are later used as player slots, so one outside -1 to 15 fails the load.
      if (!ValidSlot(r.m_nPlayer) || !ValidSlot(r.m_nHirePlayer) || !ValidSlot(r.m_nBidPlayer)) {
        s->m_State = STREAM_ERROR;
        break;
      }
      list->records.push_back(r);
    }
    if (!s->IsOk()) break;
  }
  // All or nothing: a failure in either list also drops the records already read, so no
  // half-loaded state remains.
  if (!s->IsOk()) {
    ReleaseLinks();
    return 0;
  }
  return 1;
}

void CAgentLists::HashState(CStateHash& h) const {
  // With both lists empty nothing is added, not even the sizes or nGrowBy, so the hash equals that
  // of a state without agents.
  if (m_arrAgentsForHire.records.empty() && m_arrAgentsInWorld.records.empty()) return;
  for (const CAgentRecordArray* list : {&m_arrAgentsForHire, &m_arrAgentsInWorld}) {
    h.AddU32(static_cast<uint32_t>(list->records.size()));
    h.AddI32(list->nGrowBy);
    for (const CAgentRecord& r : list->records) {
      h.AddU32(r.m_nAgentId);
      r.m_design.HashState(h);
      world_agents::HashObject(h, r.m_pAgent);
      // Adds the agent's own two fields, which HashObject does not cover.
      if (r.m_pAgent) h.AddI32(r.m_pAgent->m_bAIDutyOn), h.AddI32(r.m_pAgent->m_nHiringPlayer);
      world_agents::HashObject(h, r.m_pUnit);
      const int32_t fields[17] = {r.m_nPlayer,      r.m_nPrice,       r.m_nContractTicks, r.m_nOwed,
                                  r.m_nOwedResource, r.m_bDismiss,    r.m_bAuction,       r.m_nBidPlayer,
                                  r.m_nBidRemaining, r.m_nBidPerTick, r.m_nBidResource,   r.m_nBidChance,
                                  r.m_bHirePending,  r.m_nHirePlayer, r.m_nHirePrice,     r.m_nArrivalTicks,
                                  r.m_nHirePaid};
      h.AddBytes(fields, sizeof fields);
    }
  }
}

// Clearing destroys the records, and their destructors release the agents and units.
void CAgentLists::ReleaseLinks() {
  m_arrAgentsForHire.records.clear();
  m_arrAgentsInWorld.records.clear();
}

// --- lookups ------------------------------------------------------------------------------------

int32_t CAgentLists::GetAgentHirePending(ParamID agent) const {
  const CAgentRecord* r = m_arrAgentsForHire.Find(agent);
  return r ? r->m_bHirePending : 0;
}

CStoreable* CAgentLists::GetAgentInWorld(ParamID agent) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  return r ? r->m_pAgent : nullptr;
}

CStoreable* CAgentLists::GetAgentUnitInWorld(ParamID agent) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  return r ? r->m_pUnit : nullptr;
}

int32_t CAgentLists::GetAgentPlayerIndex(ParamID agent) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  return r ? r->m_nPlayer : -1;
}

// The two switches choose which lists count. An offer counts for the player whose hire is pending
// on it, an agent in play for the slot in its record.
int32_t CAgentLists::CountPlayerAgents(int32_t slot, int32_t offers, int32_t inWorld) const {
  int32_t n = 0;
  if (offers)
    for (const CAgentRecord& r : m_arrAgentsForHire.records) n += r.m_bHirePending && r.m_nHirePlayer == slot;
  if (inWorld)
    for (const CAgentRecord& r : m_arrAgentsInWorld.records) n += r.m_nPlayer == slot;
  return n;
}

// Gives the price the next hirer has to meet. The outputs are set first, so an unknown agent
// leaves price 0, player -1 and paid 0.
int32_t CAgentLists::GetAgentHirePrice(ParamID agent, int32_t* price, int32_t* player, int32_t* paid) const {
  *price = 0, *player = -1, *paid = 0;
  const CAgentRecord* r = m_arrAgentsForHire.Find(agent);
  if (!r) return 0;
  if (!r->m_bHirePending) {
    *price = r->m_nHirePrice;
    return 1;
  }
  // A pending hire must be topped by 10 percent, rounded up to a multiple of ten: 1234 becomes
  // 1234 + 123 = 1357 and then 1360. The 64-bit sum keeps large prices from overflowing before the
  // clamp.
  int64_t p = int64_t(r->m_nHirePrice) + int64_t(r->m_nHirePrice) * 10 / 100;
  if (p % 10) p += 10 - ((p % 10 + 10) % 10);
  *price = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
  *player = r->m_nHirePlayer;
  *paid = r->m_nHirePaid;
  return 1;
}

int32_t CAgentLists::GetAgentPrice(ParamID agent, int32_t* price) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  *price = r ? r->m_nPrice : 0;
  return r ? 1 : 0;
}

int32_t CAgentLists::IsRegisteredAgent(const CStoreable* object) const {
  if (!object || !IsClassOf(object->GetClassID(), CLASS_AGENT)) return 0;
  const CAgentRecord* r = m_arrAgentsInWorld.Find(object->m_nParamID);
  // Compares the object itself, so a second object of the same agent type does not pass for the
  // registered one, and a record not yet placed matches nothing.
  return r && r->m_pAgent == object ? 1 : 0;
}

int32_t CAgentLists::CountAgentRecords() {
  int32_t n = 0;
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    // Empty tables are skipped because the class is read from record 0, which then speaks for the
    // whole table.
    if (!table || table->GetRecordCount() == 0) continue;
    if (IsClassOf(static_cast<uint32_t>(table->GetRecord(0).GetInt(RV_CLASS_ID)), CLASS_AGENT)) n += table->GetRecordCount();
  }
  return n;
}

// Null covers a missing world, a slot outside 0 to 15 and an empty slot, so callers need just one
// test.
CPlayer* CAgentLists::SlotPlayer(int32_t slot) const {
  return m_pWorld && slot >= 0 && slot < 16 ? m_pWorld->m_arrPlayers[slot] : nullptr;
}

// --- offers -------------------------------------------------------------------------------------

void CAgentLists::AddAgentToHire(ParamID agent, const CObjectTemplate* design) {
  CAgentRecord r;
  r.m_nAgentId = agent;
  if (design) r.m_design = *design;
  r.m_nHirePrice = GetParamInt(agent, RV_AGENT_HIRE_PRICE);
  // The time is set now but does not run until a hire is pending.
  r.m_nArrivalTicks = kAgentArrivalTicks;
  m_arrAgentsForHire.records.push_back(r);
  ++m_Counters.offers;
  // The offer is already in the list when the players hear of it, so they can look it up from the
  // call.
  for (CPlayer* p : m_pWorld->m_arrPlayers)
    if (p) p->OnAgentOffered(agent);
}

void CAgentLists::RemoveAgentFromHire(ParamID agent) {
  auto& list = m_arrAgentsForHire.records;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].m_nAgentId != agent) continue;
    // A hirer still waiting gets back what was paid before the offer disappears.
    if (list[i].m_bHirePending)
      if (CPlayer* p = SlotPlayer(list[i].m_nHirePlayer)) p->RefundAgentBid(agent, list[i].m_nHirePaid);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void CAgentLists::HireAgent(ParamID agent, int32_t slot, int32_t paid) {
  CAgentRecord* r = m_arrAgentsForHire.Find(agent);
  if (!r) return;
  int32_t price = 0, hirer = -1, before = 0;
  // Read before the record changes, because the price depends on whether a hire is pending. A
  // start price of 1000 stays 1000 for the first hirer, then becomes 1100 and 1210.
  GetAgentHirePrice(agent, &price, &hirer, &before);
  // The hirer being outbid is refunded, but a player who raises an own bid is not refunded here.
  // This method takes no money itself; paid is just recorded.
  if (r->m_bHirePending && r->m_nHirePlayer >= 0 && r->m_nHirePlayer != slot)
    if (CPlayer* p = SlotPlayer(r->m_nHirePlayer)) p->RefundAgentBid(agent, r->m_nHirePaid);
  r->m_bHirePending = 1;
  r->m_nHirePlayer = slot;
  r->m_nHirePrice = price;
  // A new bid restarts the countdown, so the arrival waits for a full period without a higher one.
  r->m_nArrivalTicks = kAgentArrivalTicks;
  r->m_nHirePaid = paid;
  ++m_Counters.hired;
}

void CAgentLists::UpdateForHire() {
  auto& list = m_arrAgentsForHire.records;
  // The index moves on only when the record stays; after an erase the next record has slid into
  // its place.
  for (size_t i = 0; i < list.size();) {
    CAgentRecord& r = list[i];
    if (r.m_bHirePending) r.m_nArrivalTicks = world_agents::SaturatingAdd(r.m_nArrivalTicks, -1);
    if (!r.m_bHirePending || r.m_nArrivalTicks >= 1) {
      ++i;
      continue;
    }
    // A copy is needed because the erase below overwrites or ends what r refers to.
    const CAgentRecord taken = r;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    CPlayer* p = SlotPlayer(taken.m_nHirePlayer);
    // If the hirer is no longer in the game, the offer is gone and no agent arrives.
    if (p && (p->m_dwFlags & PLAYER_IN_GAME))
      AddAgentToWorld(taken.m_nAgentId, taken.m_design, taken.m_nHirePlayer, taken.m_nHirePrice, taken.m_nHirePaid);
  }
}

// --- agents in the world ------------------------------------------------------------------------

void CAgentLists::AddAgentToWorld(ParamID agent, const CObjectTemplate& design, int32_t slot, int32_t price,
                                  int32_t paid) {
  CPlayer* p = SlotPlayer(slot);
  if (!agent || !p) return;
  CAgentRecord r;
  r.m_nAgentId = agent;
  r.m_design = design;
  r.m_nPlayer = slot;
  r.m_nPrice = price;
  r.m_nContractTicks = GetParamInt(agent, RV_AGENT_CONTRACT_TICKS);
  // The record has no agent or unit until PlaceAgent makes them, yet its contract already runs
  // down in UpdateInWorld. It is stored before the player is told, so the player can find it from
  // the call.
  m_arrAgentsInWorld.records.push_back(r);
  ++m_Counters.arrived;
  p->OnAgentHired(agent, paid);
}

// Registers an agent that already exists as an object, with or without a vehicle. Unlike
// AddAgentToWorld it takes the contract time from the caller and sends the player no message.
int32_t CAgentLists::CreateAgent(CAgent* agent, CUnit* unit, int32_t slot, int32_t contractTicks) {
  if (!agent || !SlotPlayer(slot)) return 0;
  CAgentRecord r;
  r.m_nAgentId = agent->m_nParamID;
  if (unit) r.m_design.SetFromObject(unit);
  r.SetAgent(agent);
  r.SetUnit(unit);
  r.m_nPlayer = slot;
  r.m_nPrice = GetParamInt(agent->m_nParamID, RV_AGENT_HIRE_PRICE);
  r.m_nContractTicks = contractTicks;
  m_arrAgentsInWorld.records.push_back(r);
  return 1;
}

void CAgentLists::ExtendContract(ParamID agent, int32_t amount, int32_t resource) {
  CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  if (!r || !r->m_pAgent) return;
  r->m_nContractTicks = world_agents::SaturatingAdd(r->m_nContractTicks, GetParamInt(agent, RV_AGENT_CONTRACT_TICKS));
  // The fee becomes debt that UpdateInWorld collects over time. The resource replaces the former
  // one, so older debt is then collected in the new resource too.
  r->m_nOwed = world_agents::SaturatingAdd(r->m_nOwed, amount);
  r->m_nOwedResource = resource;
  // Extending the contract also ends a rival's hold on the agent.
  if (r->m_pAgent->IsHired()) r->m_pAgent->SetHiredBy(0, -1);
}

void CAgentLists::DismissAgent(ParamID agent) {
  if (CAgentRecord* r = m_arrAgentsInWorld.Find(agent)) r->m_bDismiss = 1;
}

void CAgentLists::StartAuction(ParamID agent, int32_t bidder, int32_t amount, int32_t resource, int32_t chance) {
  CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  // One auction at a time, and none for an agent that is not placed or is already hired away.
  if (!r || !r->m_pAgent || r->m_pAgent->IsHired() || r->m_bAuction || bidder < 0 || bidder > 15) return;
  r->m_bAuction = 1;
  r->m_nBidPlayer = bidder;
  r->m_nBidRemaining = amount;
  // Rounded up so that full payments finish within kAgentAuctionTicks: if that were 100, an amount
  // of 250 would cost (250 + 99) / 100 = 3 a tick and be paid after 84. An amount of 0 or less
  // costs nothing per tick.
  r->m_nBidPerTick = amount > 0 ? static_cast<int32_t>((int64_t(amount) + kAgentAuctionTicks - 1) / kAgentAuctionTicks) : 0;
  r->m_nBidResource = resource;
  r->m_nBidChance = chance;
  ++m_Counters.auctions;
}

std::vector<ParamID> CAgentLists::GetAgentsInWorldIds() const {
  std::vector<ParamID> ids;
  for (const CAgentRecord& r : m_arrAgentsInWorld.records) ids.push_back(r.m_nAgentId);
  return ids;
}

std::vector<ParamID> CAgentLists::GetAgentsForHireIds() const {
  std::vector<ParamID> ids;
  for (const CAgentRecord& r : m_arrAgentsForHire.records) ids.push_back(r.m_nAgentId);
  return ids;
}

int32_t CAgentLists::GetAgentAuction(ParamID agent, int32_t* bidder) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  const bool running = r && r->m_bAuction;
  *bidder = running ? r->m_nBidPlayer : -1;
  return running ? 1 : 0;
}

int32_t CAgentLists::GetAgentHirer(ParamID agent) const {
  const CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  return r && r->m_pAgent ? r->m_pAgent->GetHiringPlayer() : -1;
}

// Two cases: an agent already hired away goes back to its owner, otherwise the running auction is
// dropped. What the bidder has paid so far is not returned here.
void CAgentLists::StopAuction(ParamID agent) {
  CAgentRecord* r = m_arrAgentsInWorld.Find(agent);
  if (!r || !r->m_pAgent) return;
  if (r->m_pAgent->IsHired())
    r->m_pAgent->SetHiredBy(0, -1);
  else
    r->m_bAuction = 0;
}

// A bid stands as long as the bidder has an agent with the corruption duty among its units.
// UpdateInWorld and PlaceAgent call this after dropping a record, since the agent that left may
// have been the last such one.
void CAgentLists::RecheckAuctions() {
  for (CAgentRecord& r : m_arrAgentsInWorld.records) {
    if (!r.m_bAuction) continue;
    CPlayer* bidder = SlotPlayer(r.m_nBidPlayer);
    if (!bidder) continue;
    bool corrupter = false;
    for (CActive* unit : bidder->m_arrUnits)
      if (unit && IsClassOf(unit->GetClassID(), CLASS_AGENT) && (unit->RecordInt(RV_AGENT_DUTY) & AGENT_DUTY_CORRUPTION))
        corrupter = true;
    if (!corrupter) r.m_bAuction = 0;
  }
}

// Picks the way out by where the object is: removed from the map, discarded from its carrier, or,
// when it is in neither, marked dead and struck from its owner.
void CAgentLists::TakeOutObject(CStoreable* object) {
  if (object->m_nFlags & OBJ_ON_GRID) {
    object->Remove(1);
  } else if (CUnit* unit = dynamic_cast<CUnit*>(object); unit && (object->m_nFlags & OBJ_INSIDE_OBJECT)) {
    unit->Discard(0, 2);
  } else {
    object->m_nFlags &= ~OBJ_LIVE;
    if (CUnit* u = dynamic_cast<CUnit*>(object)) u->UnregisterFromOwner(0, 2);
  }
}

void CAgentLists::TakeOut(CAgentRecord& r) {
  CAgent* agent = r.m_pAgent;
  CUnit* unit = r.m_pUnit;
  // Both are held to the end, because taking one out may release the other or drop references that
  // the code below still needs.
  if (agent) agent->AddRef();
  if (unit) unit->AddRef();
  if (agent) {
    // The effect comes first, while the agent's place and carrier can still be read.
    agent->ShowTravelEffect(0);
    TakeOutObject(agent);
  }
  if (unit) {
    // When the agent rides in this vehicle, its own travel effect has already been shown there; a
    // second one is for a vehicle left standing without it.
    if ((unit->m_nFlags & OBJ_ON_GRID) && !(agent && agent->GetCarrier() == unit)) {
      const ParamID effect = static_cast<ParamID>(GetParamInt(r.m_nAgentId, RV_AGENT_EFFECT_VEHICLE));
      if (effect) {
        const ParamID next = effect + 1;
        // Prefers the record right after the effect's if there is one: for effect 500 it shows 501
        // when that exists, else 500.
        const ParamID type = GetParamRecord(next) ? next : effect;
        if (CDynamic* d = new CDynamic()) {
          d->SetTemplate(type);
          d->SetSeenMask(unit->GetSeenMask());
          d->CreatePosition(unit->m_pWorld, unit->m_Pos, unit->m_Dir, 0, 0, 0);
          d->Release();
        }
      }
    }
    TakeOutObject(unit);
  }
  if (unit) unit->Release();
  if (agent) agent->Release();
  ++m_Counters.left;
}

void CAgentLists::RemoveInWorldAt(size_t index) {
  auto& list = m_arrAgentsInWorld.records;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// One tick for the agents in play, tested in this order: death, dismissal, change of owner, debt,
// contract, auction. A record that ends is erased and the loop goes on at the same index.
void CAgentLists::UpdateInWorld() {
  auto& list = m_arrAgentsInWorld.records;
  for (size_t i = 0; i < list.size();) {
    CAgentRecord& r = list[i];
    // Copied because the messages to the player go out after the record is erased.
    const ParamID id = r.m_nAgentId;
    // Losing the vehicle does not end the contract; the record just lets go of it.
    if (r.m_pUnit && !(r.m_pUnit->m_nFlags & OBJ_LIVE)) r.SetUnit(nullptr);
    if (r.m_pAgent && !(r.m_pAgent->m_nFlags & OBJ_LIVE)) {
      CPlayer* owner = dynamic_cast<CPlayer*>(r.m_pAgent->m_pPlayer);
      // Holds the owner while the agent's reference is given up and the messages run.
      if (owner) owner->AddRef();
      // Cleared before TakeOut, so that only a remaining vehicle is taken out and the dead agent
      // is not removed again.
      r.SetAgent(nullptr);
      TakeOut(r);
      RemoveInWorldAt(i);
      if (owner) {
        owner->OnAgentSentAway(id);
        owner->RecomputeAgentEffects();
        owner->Release();
      }
      RecheckAuctions();
      continue;
    }
    if (r.m_bDismiss) {
      CPlayer* owner = r.m_pAgent ? dynamic_cast<CPlayer*>(r.m_pAgent->m_pPlayer) : nullptr;
      if (owner) owner->AddRef();
      TakeOut(r);
      RemoveInWorldAt(i);
      if (owner) {
        owner->OnAgentDismissed(id);
        owner->RecomputeAgentEffects();
        owner->Release();
      }
      RecheckAuctions();
      continue;
    }
    // When the agent has changed sides the record follows it, and the new owner does not inherit
    // the debt.
    if (r.m_pAgent && r.m_pAgent->m_pPlayer && r.m_pAgent->m_pPlayer->GetPlayerNumber() != r.m_nPlayer) {
      r.m_nPlayer = r.m_pAgent->m_pPlayer->GetPlayerNumber();
      r.m_nOwed = 0;
      r.m_nOwedResource = 0;
    }
    CPlayer* player = SlotPlayer(r.m_nPlayer);
    // What the player cannot pay now stays owed and is tried again next tick.
    if (r.m_nOwed > 0 && player) r.m_nOwed -= player->TakeResource(r.m_nOwedResource, r.m_nOwed, 0);
    r.m_nContractTicks = world_agents::SaturatingAdd(r.m_nContractTicks, -1);
    // Testing for the exact tick gives one warning per countdown; an extension that lifts the time
    // above the mark can bring another. With debt still open there is no warning.
    if (r.m_nContractTicks == kAgentContractWarning && r.m_nOwed < 1 && player) player->OnAgentContractEnding(id);
    if (r.m_nContractTicks < 1) {
      TakeOut(r);
      RemoveInWorldAt(i);
      if (player) {
        player->OnAgentContractEnded(id);
        player->RecomputeAgentEffects();
      }
      RecheckAuctions();
      continue;
    }
    if (r.m_bAuction) {
      if (CPlayer* bidder = SlotPlayer(r.m_nBidPlayer)) {
        r.m_nBidRemaining =
            world_agents::SaturatingAdd(r.m_nBidRemaining, -bidder->TakeResource(r.m_nBidResource, r.m_nBidPerTick, 0));
        // The chance is rolled once the whole bid is paid; a bidder short of the resource just
        // takes longer.
        if (r.m_nBidRemaining < 1) {
          r.m_bAuction = 0;
          uint32_t& x = g_RandomStreams[0];
          // Steps the shared random stream once per finished bid. An extra or missing step would
          // change the later draws from that stream.
          x = x * 214013u + 2531011u;
          // The roll is 0 to 99, so a chance of 30 wins on 0 to 29, 0 cannot win and 100 cannot
          // lose.
          const int32_t roll = static_cast<int32_t>((x >> 16) & 0x7FFF) % 100;
          const int32_t won = roll < r.m_nBidChance ? 1 : 0;
          if (won && r.m_pAgent) r.m_pAgent->SetHiredBy(1, r.m_nBidPlayer);
          bidder->OnAgentAuctionResult(id, won);
        }
      }
    }
    ++i;
  }
}

// Creates the agent and, if the design names a chassis, its vehicle, and sets them down near the
// wanted place. The pointer r is used to the end, so nothing called in between may add or erase
// in-world records.
void CAgentLists::PlaceAgent(ParamID agentId, int32_t x, int32_t y) {
  CAgentRecord* r = m_arrAgentsInWorld.Find(agentId);
  // An agent already alive in the world is not created a second time.
  if (!r || (r->m_pAgent && (r->m_pAgent->m_nFlags & OBJ_LIVE))) return;
  CPlayer* player = SlotPlayer(r->m_nPlayer);
  if (!player) return;
  CAgent* agent = dynamic_cast<CAgent*>(CreateObjectForPlayer(agentId, player, -1, 0));
  CUnit* unit = nullptr;
  bool ok = agent != nullptr;
  if (ok && r->m_design.m_Chassis) {
    CStoreable* made = CreateObjectFromDesign(r->m_design.m_Chassis, r->m_design.Parts(), player, -1);
    unit = dynamic_cast<CUnit*>(made);
    // An object that is not a unit is no use as the vehicle, so it is released here, where its
    // last pointer would be lost.
    if (!unit && made) made->Release();
    ok = unit != nullptr;
  }
  // What stands on the map is the vehicle with the agent inside, or the agent alone.
  CStoreable* placed = unit ? static_cast<CStoreable*>(unit) : agent;
  int32_t px = x, py = y;
  if (ok) {
    const int32_t radius = unit ? unit->GetRadius() : agent->GetRadius();
    const CUnit* mover = unit ? unit : agent;
    ok = FindFreePlaceNear(m_pWorld, 16, x, y, radius, placed, mover->m_nMovementKind == MOVEMENT_GROUND, 0, &px, &py, 0,
                           0) != 0;
  }
  // Without objects or a free place the record is dropped too, so the agent cannot be placed
  // later.
  if (!ok) {
    if (unit) unit->Release();
    if (agent) agent->Release();
    // The pointer's distance from the first record is its index; r is dead after this call.
    RemoveInWorldAt(static_cast<size_t>(r - m_arrAgentsInWorld.records.data()));
    RecheckAuctions();
    return;
  }
  if (unit) {
    // Empties the vehicle first, so that the agent does not join a crew already in it.
    unit->RemoveCrew();
    unit->PutCrewInside(agent);
  }
  placed->SetSeenMask(player->GetVisionAllyMask());
  CPosition pos;
  pos.x = static_cast<uint16_t>(px), pos.y = static_cast<uint16_t>(py);
  pos.z = static_cast<uint16_t>(m_pWorld->GetHeight(px, py));
  placed->CreatePosition(m_pWorld, pos, CDirection{}, 0, 0, 0);
  // The record takes its own references here, which is why the ones from creation can be released
  // at the end.
  r->SetAgent(agent);
  r->SetUnit(unit);
  // Comes after crew and position, because the arrival effect reads the carrier and whether it is
  // on the map.
  agent->ArriveInWorld(1);
  ++m_Counters.placed;
  if (unit) unit->Release();
  agent->Release();
}
