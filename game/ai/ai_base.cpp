// The base builder's life, saved form, notices, counts and the decisions of
// what to build (needs, power, production).
#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/Misc/stream.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_types.h"
#include "game/buildings/buildings.h"
#include "game/objects/building_kinds.h"
#include "game/objects/building_states.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace ai_base {

// CanBuildType and ChooseBuildings pass this value to CountProductionOrders. While the count is
// above zero, a race with RACE_FLAG_QUEEN is refused new buildings that carry ABILITY_TRANSFORMED.
constexpr int32_t kTransformPlatoon = 30001;
constexpr uint32_t kVersion29 = 0x09025653;
// Upper bounds of the saved arrays, far beyond a real base.
constexpr uint32_t kMaxSavedSlots = 65536;

// One set of counters is shared by the builders of every computer player. Save and HashState leave
// it out, so decisions that must replay identically should not depend on it.
CAIBaseActivity g_baseActivity;
CAIHarvestQueries g_harvestQueries;

// k indexes a three-element array, so it has to be 0 to 2. Without a player or an owner the zeroed
// array answers 0, which callers read as an empty store.
int32_t Stock(CAIPlayer* ai, int32_t k) {
  int32_t have[3] = {};
  if (ai && ai->GetOwner()) ai->GetOwner()->GetResourceAmounts(have, 0, 1, nullptr);
  return have[k];
}

// Stand-ins until the harvest manager answers.
bool StandInHasStock(CAIPlayer* ai, int32_t amount) {
  // The amount has to be met by each of the three resources, and equality is enough. For 350,
  // stocks of 350, 400 and 350 pass, while 350, 400 and 349 fail.
  for (int32_t k = 0; k < 3; ++k)
    if (Stock(ai, k) < amount) return false;
  return true;
}
bool StandInStorageRoom(CAIPlayer* ai, int32_t amount) {
  if (!ai || !ai->GetOwner()) return false;
  int32_t cap[3] = {}, have[3] = {};
  ai->GetOwner()->GetResourceCapacities(cap, 1, 0, nullptr);
  ai->GetOwner()->GetResourceAmounts(have, 1, 0, nullptr);
  // One resource with room is enough. A capacity above 8000 counts as room whatever is stored.
  // Otherwise the gap must exceed the amount: capacity 5000 with 4000 stored leaves 1000, which is
  // not room for 1000.
  for (int32_t k = 0; k < 3; ++k)
    if (cap[k] > 8000 || cap[k] - have[k] > amount) return true;
  return false;
}
bool StandInCanAffordType(CAIPlayer* ai, ParamID type, bool relaxed) {
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(type, RV_CLASS_ID));
  // The cost columns are read just for CLASS_ACTIVE records. Other types count as affordable
  // without looking at the stock.
  if (!IsClassOf(cls, CLASS_ACTIVE)) return true;
  int32_t cost[3];
  for (int32_t k = 0; k < 3; ++k) cost[k] = GetParamInt(type, RV_ACTIVE_COST0 + k);
  int32_t have[3] = {Stock(ai, 0), Stock(ai, 1), Stock(ai, 2)};
  const CAIHarvestQueries& q = GetAIHarvestQueries();
  return AICanAfford(have, cost, relaxed, q.harvestingCapacity(ai), q.sourcesRunningOut(ai));
}

// The initialisers are positional and must follow the member order of CAIHarvestQueries. These
// defaults steer decisions: a wanted count of 2 stops mines at two, a harvester quota of 0 means
// no landing zone is ordered, and a harvesting capacity of 0 makes AICanAfford answer yes.
const CAIHarvestQueries kStandIns = {
    [](CAIPlayer*) { return false; },
    [](CAIPlayer*) { return false; },
    StandInHasStock,
    StandInStorageRoom,
    StandInCanAffordType,
    [](CAIPlayer*) { return false; },
    [](CAIPlayer*) { return 2; },
    [](CAIPlayer*) { return 0; },
    [](CAIPlayer*, int32_t, int32_t, int32_t) { return 0; },
    [](CAIPlayer*) { return 0; },
    [](CAIPlayer*) { return false; },
};

// A building site answers with the record it will become, so counts, power sums and type tests
// treat it as the future building. A site without a target falls back to its own record, which
// GetBuildingAIType maps to 0. Null gives 0.
ParamID TemplateOf(const CActive* b) {
  const CBuilding* building = dynamic_cast<const CBuilding*>(b);
  if (building && building->RecordKind() == BUILDING_KIND_FRAME && building->m_idStateTarget)
    return building->m_idStateTarget;
  return b ? b->m_nParamID : 0;
}

// A missing player or game player yields no flags, so the race restrictions simply do not apply.
int32_t RaceFlags(const CPlayer* p) {
  return p && p->m_pGamePlayer ? GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) : 0;
}

void Hold(CBuilding* b) {
  if (b) b->AddRef();
}
// Takes the pointer by reference and clears it after releasing, so a second Drop on the same slot
// does nothing and the count is lowered once.
void Drop(CBuilding*& b) {
  if (b) b->Release();
  b = nullptr;
}

}  // namespace ai_base

using namespace ai_base;

CAIBaseActivity& GetAIBaseActivity() { return g_baseActivity; }

// Fills the table on first use, so callers may ask before the harvest manager has installed
// anything. SetAIHarvestQueries also leaves hasStockOf set, so installed answers are not
// overwritten here.
const CAIHarvestQueries& GetAIHarvestQueries() {
  if (!g_harvestQueries.hasStockOf) g_harvestQueries = kStandIns;
  return g_harvestQueries;
}

void SetAIHarvestQueries(const CAIHarvestQueries& queries) {
  g_harvestQueries = kStandIns;
  // Each question keeps its stand-in until the harvest manager answers it.
  auto take = [](auto& to, auto from) {
    // Generic because the questions have different signatures. A field added to CAIHarvestQueries
    // needs its own take line below, or its installed answer is ignored.
    if (from) to = from;
  };
  take(g_harvestQueries.sourcesRunningOut, queries.sourcesRunningOut);
  take(g_harvestQueries.resourcesFinished, queries.resourcesFinished);
  take(g_harvestQueries.hasStockOf, queries.hasStockOf);
  take(g_harvestQueries.hasStorageRoom, queries.hasStorageRoom);
  take(g_harvestQueries.canAffordObjectType, queries.canAffordObjectType);
  take(g_harvestQueries.isResourceShort, queries.isResourceShort);
  take(g_harvestQueries.wantedHarvesters, queries.wantedHarvesters);
  take(g_harvestQueries.harvesterQuota, queries.harvesterQuota);
  take(g_harvestQueries.resourceValueAround, queries.resourceValueAround);
  take(g_harvestQueries.harvestingCapacity, queries.harvestingCapacity);
  take(g_harvestQueries.economyStuck, queries.economyStuck);
}

// Strict mode wants the price covered and at least 350 in stock of each resource the price uses.
// Cost 300 with 400 stored passes, but with 340 stored it fails on the reserve. Relaxed mode drops
// the price test and asks for 10 of each resource used, so the price may exceed the stock.
bool AICanAfford(const int32_t have[3], const int32_t cost[3], bool relaxed, int32_t harvestingCapacity,
                 bool sourcesRunningOut) {
  // Comes before the stock tests, so a base with little or no harvesting, or with sources giving
  // out, is not held back by a reserve it may be unable to build up.
  if (sourcesRunningOut || harvestingCapacity < 2) return true;
  const int32_t least = relaxed ? 10 : 350;
  for (int32_t k = 0; k < 3; ++k) {
    if (!relaxed && cost[k] > have[k]) return false;
    if (cost[k] > 0 && have[k] < least) return false;
  }
  return true;
}

// Counts whole plants missing, rounding toward zero. Demand 250 against supply 100 with unit 100
// gives 150 / 100 = 1. Zero therefore covers a shortage or a surplus smaller than one unit, and a
// larger surplus is negative. The difference is taken in 64 bits so that extreme inputs cannot
// overflow it.
int32_t AIPowerPlantsNeeded(int32_t demand, int32_t supply, int32_t unit) {
  if (unit == 0) unit = 100;
  return static_cast<int32_t>((static_cast<int64_t>(demand) - supply) / unit);
}

// Maps a record to its slot in m_arrPlaces. The result is 0 for anything without a type, otherwise
// below AI_BUILDING_TYPE_COUNT. The tests go from strongest to weakest: the two base abilities,
// then the type the record names, then a guess from its kind.
int32_t GetBuildingAIType(ParamID id) {
  if (!id) return 0;
  // The record's own values (an upgrade's may differ from its base's).
  const ParamID first = id;
  // The record must exist and be a building before the building columns are read, because ids of
  // other classes reach this function too.
  if (!GetParamRecord(first) || !IsClassOf(static_cast<uint32_t>(GetParamInt(first, RV_CLASS_ID)), CLASS_BUILDING))
    return 0;
  const int32_t kind = GetParamInt(first, BV_KIND), flags = GetParamInt(first, BV_ABILITY);
  if (kind == BUILDING_KIND_FRAME) return 0;
  // The ability tests precede BV_AI_TYPE, so a record that builds buildings is a main base even if
  // it names another type.
  if (flags & ABILITY_BUILDS_BUILDINGS) return AI_MAIN_BASE_BUILDING;
  if (flags & ABILITY_STACK_HOST) return AI_TOWER_BASE_BUILDING;
  const int32_t explicitType = GetParamInt(first, BV_AI_TYPE);
  // A named type outside the table gives 0 and does not fall through to the kind, which keeps
  // callers from indexing past their arrays.
  if (explicitType > 0) return explicitType < AI_BUILDING_TYPE_COUNT ? explicitType : 0;
  const bool armed = GetParamInt(first, RV_ACTIVE_WEAPON) != 0;
  const int32_t factory = GetParamInt(first, BV_FLAGS);
  switch (kind) {
    case BUILDING_KIND_PLAIN: return armed ? AI_DEFENCE_TOWER : 0;
    case BUILDING_KIND_POWER_PLANT: return (flags & ABILITY_PLUG_TYPED_SLOT) ? AI_POWER_ACCELERATOR : AI_POWER_PLANT;
    case BUILDING_KIND_POWER_BOOSTER: return AI_POWER_CORDINATE_CENTER;
    case BUILDING_KIND_POWER_SOURCE: return AI_POWER_TRANSMITTER;
    case BUILDING_KIND_UNITS_EXIT: return AI_UNITS_EXIT;
    case BUILDING_KIND_REFINERY: return (flags & ABILITY_PLUG_TYPED_SLOT) ? AI_REFINERY_LANDING_ZONE : AI_RESOURCE_REFINERY;
    case BUILDING_KIND_MINE: return AI_RESOURCE_MINE;
    case BUILDING_KIND_PRODUCTION_HALL:
      // The first matching flag decides. A hall flagged for both infantry and vehicles is filed as
      // an infantry factory, and one flagged for planes as a planes factory whatever else it
      // makes.
      return (factory & BFLAG_PLANES)      ? AI_PLANES_FACTORY
             : (factory & BFLAG_INFANTRY) ? AI_INFANTRY_FACTORY
             : (factory & BFLAG_VEHICLES) ? AI_UNITS_FACTORY
                                          : 0;
    case BUILDING_KIND_AMMUNITION_DEPOT: return AI_AMMO_FACTORY;
    case BUILDING_KIND_RESEARCH_CENTRE: return AI_RESEARCH_CENTER;
    case BUILDING_KIND_SPECIAL_WEAPON: return AI_SPECIAL_WEAPON;
    case BUILDING_KIND_WALL: return AI_WALL;
    case BUILDING_KIND_WALL_LIKE: return AI_SINGLE_WALL;
    case BUILDING_KIND_WALL_GATE: return AI_WALL_GATE;
    case BUILDING_KIND_LASER_WALL_POST: return armed ? AI_ARMED_LASER_WALL : AI_LASER_WALL;
    case BUILDING_KIND_WALL_CANNON: return AI_WALL_CANNON;
    case BUILDING_KIND_TELEPORTER: return AI_TELEPORT;
    default: return 0;
  }
}

// --- the build place -----------------------------------------------------------------------

uint8_t AICellDirection(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  // Headings use 256 steps to the turn: 0 points to growing y, 64 to growing x, 128 to falling y
  // and 192 to falling x. From (5,5) to (6,5) gives 64. Once x differs, y is ignored, so the
  // result suits cells that lie on one row or column. Equal cells give 0.
  if (ax == bx) return by >= ay ? 0 : 128;
  return bx < ax ? 192 : 64;
}

// Approximates straight-line distance in whole cells as the longer side plus half the shorter.
// Offsets 6 and 4 give 6 + 2 = 8, and a single diagonal step gives 1. Radii compared with it use
// this measure, so (2,2) lies within 3 but (3,2), at 4, does not.
int32_t AICellDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const int32_t dx = std::abs(ax - bx), dy = std::abs(ay - by);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// Prepares the plug geometry once per template, so FitsOnSlot and PlugOuterCell can work from a
// table. The old data is cleared first because the exits and failed headings below leave fields
// unwritten. A template with ABILITY_NO_PLUGS also keeps a slot count of 0.
void CAIBuildPlace::SetTemplate(ParamID id) {
  CBuilding::SetTemplate(id);
  for (auto& p : m_arrPlug)
    for (int32_t& v : p) v = 0;
  m_nPlugAngle = 0;
  m_nSlotCount = 0;
  m_bHasPlug = false;
  if (RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS) return;
  if (HasMountPoint(MP_PLUG)) {
    m_bHasPlug = true;
    for (int32_t d = 0; d < 4; ++d) {
      CCellPair pair;
      // Cells are worked out as if the building stood at (128,128), for the headings 0, 64, 128
      // and 192. Users of the table subtract 128 again. A heading without a mount cell keeps a
      // zero row, whose step of (0,0) matches no slot with distinct inner and outer cells.
      if (!GetMountPointCellAt(MP_PLUG, 128, 128, static_cast<uint8_t>(d * 64), &pair)) continue;
      m_arrPlug[d][0] = pair.inX, m_arrPlug[d][1] = pair.inY, m_arrPlug[d][2] = pair.outX, m_arrPlug[d][3] = pair.outY;
    }
    // The angle of the plug at heading 0. FitsOnSlot subtracts it from a slot's angle to guess the
    // building's heading.
    m_nPlugAngle = AICellDirection(m_arrPlug[0][0], m_arrPlug[0][1], m_arrPlug[0][2], m_arrPlug[0][3]);
  }
  m_nSlotCount = SocketCount();
}

void CAIBuildPlace::SetTarget(int32_t x, int32_t y, int32_t radius, int32_t direction) {
  m_nTargetX = x, m_nTargetY = y;
  // Radii below 4 become 3, so a request for 0 still leaves a small area to search, while 4 and
  // above are kept.
  m_nTargetRadius = radius < 4 ? 3 : radius;
  m_nTargetDirection = static_cast<uint8_t>(direction);
}

// Sums the x and y offsets, unlike AICellDistance, and answers INT32_MAX outside the radius so
// that such a cell loses to a nearer one. With target (10,10) and radius 5, (12,13) gives 5 and
// (13,13), at 6, is out. No target gives 0 everywhere, making distance irrelevant.
int32_t CAIBuildPlace::DistanceToTarget(int32_t x, int32_t y) const {
  if (!HasTarget()) return 0;
  const int64_t d = std::llabs(static_cast<int64_t>(x) - m_nTargetX) + std::llabs(static_cast<int64_t>(y) - m_nTargetY);
  return d > m_nTargetRadius ? INT32_MAX : static_cast<int32_t>(d);
}

bool CAIBuildPlace::FitsAt(int32_t x, int32_t y, uint8_t direction) {
  int32_t height = 0;
  return CanBePlacedAt(x, y, direction, &height, nullptr, 1, m_bPlugOnPlace ? 0 : 1, 1, 0);
}

// The outputs are written before the placement test, so they may have changed even when the answer
// is false. Read them after a true result.
bool CAIBuildPlace::FitsOnSlot(const AIAttachSlot& slot, int32_t* x, int32_t* y, uint8_t* direction) {
  if (!m_bHasPlug) return false;
  // The plug's inner cell lies on the slot's outer cell and its outer cell
  // on the slot's inner one: the direction whose plug steps as the slot
  // steps toward its host (slot angle - plug angle where the two agree on
  // how directions turn).
  const int32_t sx = slot.innerX - slot.outerX, sy = slot.innerY - slot.outerY;
  // The byte cast wraps the difference around the circle: slot angle 64 minus plug angle 192
  // becomes 128, so heading index 2 is tried first.
  const int32_t first = static_cast<uint8_t>(slot.nAngle - m_nPlugAngle) / 64;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t d = (first + k) % 4;
    const int32_t* plug = m_arrPlug[d];
    // The comparison of steps decides, and the angle merely sets the starting point. A slot with
    // inner cell (11,20) and outer cell (10,20) steps by (1,0). A plug row of (128,128) and
    // (129,128) does too, so the building goes to (10,20) and its plug reaches (11,20).
    if (plug[2] - plug[0] != sx || plug[3] - plug[1] != sy) continue;
    *direction = static_cast<uint8_t>(d * 64);
    *x = slot.outerX - plug[0] + 128;
    *y = slot.outerY - plug[1] + 128;
    // The first heading with a matching step settles the answer. If the ground refuses it, the
    // remaining headings are not tried.
    return FitsAt(*x, *y, *direction);
  }
  return false;
}

// Gives the map cell that the plug reaches into, where the host is expected. NotifyRemoveBuilding
// looks there for the host of a lost plug-in. Headings between quarter turns are rounded down, so
// 130 uses the row for 128.
void CAIBuildPlace::PlugOuterCell(int32_t x, int32_t y, uint8_t direction, int32_t* outX, int32_t* outY) const {
  const int32_t* plug = m_arrPlug[(direction / 64) & 3];
  *outX = x + plug[2] - 128;
  *outY = y + plug[3] - 128;
}

// --- life ----------------------------------------------------------------------------------

CAIBaseBuilder::CAIBaseBuilder(CAIPlayer* owner) {
  // Reset leaves m_pOwner alone, so the owner has to be set separately here and in Load.
  Reset();
  m_pOwner = owner;
}

CAIBaseBuilder::~CAIBaseBuilder() {
  ClearArrays();
  for (CAIBuildPlace*& p : m_arrPlaces)
    if (p) {
      // The links are let go while this builder still holds its reference. After Release the place
      // may be gone, so the two calls must stay in this order.
      p->ReleaseLinks();
      p->Release();
      p = nullptr;
    }
}

// The slot and reservation entries hold counted references to buildings as plain pointers.
// Clearing the vectors alone would drop the pointers without releasing them, so this must run
// before the arrays are emptied or refilled.
void CAIBaseBuilder::ClearArrays() {
  for (AIAttachSlot& s : m_arrSlots) Drop(s.pHost);
  for (AIReservedCell& r : m_arrReserved) Drop(r.pSource);
  m_arrSlots.clear();
  m_arrReserved.clear();
}

void CAIBaseBuilder::Reset() {
  ClearArrays();
  for (CAIBuildPlace*& p : m_arrPlaces)
    if (p) {
      p->ReleaseLinks();
      p->Release();
      p = nullptr;
    }
  // A wall rectangle of zero width is how ChooseBuildings and PlanProduction recognise that no
  // wall stands yet.
  for (int32_t i = 0; i < 4; ++i) m_rcWall[i] = m_rcBase[i] = 0;
  m_bWallPlanned = 0;
  m_nTowerSpacing = 8;
}

// This accessor and the two below accept a missing owner and answer null or false, so callers have
// to test the result before using it.
CPlayer* CAIBaseBuilder::Player() const { return m_pOwner ? m_pOwner->GetOwner() : nullptr; }
CWorld* CAIBaseBuilder::World() const { return m_pOwner ? m_pOwner->GetWorld() : nullptr; }
bool CAIBaseBuilder::Option(uint32_t bits) const { return m_pOwner && m_pOwner->HasOption(bits); }

// The id selects the type slot. A nonzero value installs that template, and zero empties the slot
// whichever template of that type it holds. Ids without a type are ignored. The slot owns one
// reference to its place.
void CAIBaseBuilder::SetBuildingTemplate(ParamID id, int32_t value) {
  const int32_t t = GetBuildingAIType(id);
  if (t <= 0 || t >= AI_BUILDING_TYPE_COUNT) return;
  CAIBuildPlace*& slot = m_arrPlaces[t];
  if (!value) {
    if (slot) {
      slot->ReleaseLinks();
      slot->Release();
      slot = nullptr;
    }
    return;
  }
  // Installing the same template again keeps the existing place and with it the target, so
  // RefreshTemplates can run repeatedly without disturbing a search.
  if (slot && slot->m_nParamID == id) return;
  CAIBuildPlace* place = new CAIBuildPlace();
  place->SetTemplate(id);
  place->InitForPlayer(nullptr, Player());
  place->m_pWorld = World();
  place->m_nAIType = t;
  if (slot) {
    slot->ReleaseLinks();
    slot->Release();
  }
  // Stored after the old place has been released. The old target is not carried over to a changed
  // template.
  slot = place;
}

// Rebuilds the set of places from the player's available buildings. One winner per type is chosen
// first and installed afterwards, so a slot is not replaced several times while the list is
// walked.
void CAIBaseBuilder::RefreshTemplates() {
  CPlayer* p = Player();
  if (!p || !p->m_pGamePlayer) return;
  const CGamePlayer* g = p->m_pGamePlayer;
  const std::vector<ParamID> ids = g->m_AvailableBuildings.Items();
  // A template that names its type (value 73) is the one built for it; a
  // later template that only its kind puts there does not displace it.
  // Among templates of equal standing the last in the player's list wins.
  ParamID chosen[AI_BUILDING_TYPE_COUNT] = {};
  bool named[AI_BUILDING_TYPE_COUNT] = {};
  for (const ParamID id : ids) {
    const int32_t t = GetBuildingAIType(id);
    if (t <= 0 || t >= AI_BUILDING_TYPE_COUNT) continue;
    const bool names = GetParamInt(id, BV_AI_TYPE) == t;
    // For a list of A, B and C of one type, where A and C name it and B has it by kind alone, A is
    // taken, B is skipped and C replaces A.
    if (named[t] && !names) continue;
    chosen[t] = id;
    named[t] = names;
  }
  for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t)
    if (chosen[t]) SetBuildingTemplate(chosen[t], 1);
  // Types with no template left lose their place. Passing the place's own id leads
  // SetBuildingTemplate back to the same slot.
  for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t)
    if (!chosen[t] && m_arrPlaces[t]) SetBuildingTemplate(m_arrPlaces[t]->m_nParamID, 0);
}

// --- saved form ----------------------------------------------------------------------------

void CAIBaseBuilder::Save(CStream* s) {
  WriteObjectReference(s, m_pOwner);
  // Each place as its template and target; the place object is made anew
  // from them on load.
  for (int32_t t = 0; t < AI_BUILDING_TYPE_COUNT; ++t) {
    const CAIBuildPlace* p = m_arrPlaces[t];
    // A zero id marks an empty slot and is followed by no target fields. Load skips them on the
    // same sign, which keeps the two in step.
    s->WriteU32(p ? p->m_nParamID : 0);
    if (!p) continue;
    s->WriteU32(static_cast<uint32_t>(p->m_nTargetX));
    s->WriteU32(static_cast<uint32_t>(p->m_nTargetY));
    s->WriteByte(p->m_nTargetDirection);
    s->WriteU32(static_cast<uint32_t>(p->m_nTargetRadius));
  }
  s->WriteU32(static_cast<uint32_t>(m_arrSlots.size()));
  for (const AIAttachSlot& a : m_arrSlots) {
    s->WriteU32(static_cast<uint32_t>(a.innerX));
    s->WriteU32(static_cast<uint32_t>(a.innerY));
    s->WriteU32(static_cast<uint32_t>(a.outerX));
    s->WriteU32(static_cast<uint32_t>(a.outerY));
    s->WriteByte(a.nAngle);
    WriteObjectReference(s, a.pHost);
  }
  s->WriteU32(static_cast<uint32_t>(m_arrReserved.size()));
  for (const AIReservedCell& r : m_arrReserved) {
    s->WriteU32(static_cast<uint32_t>(r.x));
    s->WriteU32(static_cast<uint32_t>(r.y));
    s->WriteU32(static_cast<uint32_t>(r.nType));
    WriteObjectReference(s, r.pSource);
  }
  for (int32_t v : m_rcWall) s->WriteU32(static_cast<uint32_t>(v));
  for (int32_t v : m_rcBase) s->WriteU32(static_cast<uint32_t>(v));
  s->WriteU32(static_cast<uint32_t>(m_nTowerSpacing));
  s->WriteU32(static_cast<uint32_t>(m_bWallPlanned));
}

namespace ai_base {

bool BaseStreamOk(CStream* s) { return s->m_State == STREAM_OK; }
// Marks the stream as failed but keeps an earlier state that is not OK, so the first cause
// survives.
void DamageBaseStream(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

// Returns a building with one reference added for the caller to own, or null. A null reference in
// the stream is accepted, while an object of another class is refused and not stored.
CBuilding* ReadBuilding(CStream* s) {
  CSerializable* o = ReadObjectReference(s);
  CBuilding* b = dynamic_cast<CBuilding*>(o);
  if (o && !b) RefuseObjectReference(s, o);
  if (b) b->AddRef();
  return b;
}

}  // namespace ai_base

// Reads the whole record into the arrays and local tables first and creates places at the end if
// the stream held out. After a failure the builder has no places. Buildings already read stay
// counted in the arrays and are released by the next ClearArrays.
void CAIBaseBuilder::Load(CStream* s) {
  Reset();
  // The computer player owns this; a fresh one read here would have no owner.
  m_pOwner = ReadBorrowedReference<CAIPlayer>(s);
  ParamID ids[AI_BUILDING_TYPE_COUNT] = {};
  int32_t targets[AI_BUILDING_TYPE_COUNT][4] = {};
  for (int32_t t = 0; t < AI_BUILDING_TYPE_COUNT && BaseStreamOk(s); ++t) {
    // The loop runs by type number, so the saved layout depends on the numbering and on
    // AI_BUILDING_TYPE_COUNT. The loop condition stops at the first damaged entry.
    s->ReadU32(&ids[t]);
    if (!ids[t]) continue;
    uint8_t dir = 0;
    s->ReadI32(&targets[t][0]);
    s->ReadI32(&targets[t][1]);
    s->ReadU8(&dir);
    s->ReadI32(&targets[t][3]);
    // Column 2 holds the direction and column 3 the radius, while the stream carries them in that
    // order after x and y. The creation loop below relies on the same columns.
    targets[t][2] = dir;
    // A place stands only under its own type, for a building record.
    if (t == 0 || GetBuildingAIType(ids[t]) != t) DamageBaseStream(s);
  }
  uint32_t n = 0;
  s->ReadU32(&n);
  // Checked before the resize, so a damaged count cannot cause a huge allocation. An entry needs
  // at least 21 bytes, 17 of them the four coordinates and the angle. The limit on n also keeps
  // the product small: 65536 * 21 is 1376256, well inside 32 bits.
  if (!BaseStreamOk(s) || n > kMaxSavedSlots || n * 21u > static_cast<uint32_t>(s->GetRemaining())) return DamageBaseStream(s);
  m_arrSlots.resize(n);
  for (AIAttachSlot& a : m_arrSlots) {
    s->ReadI32(&a.innerX);
    s->ReadI32(&a.innerY);
    s->ReadI32(&a.outerX);
    s->ReadI32(&a.outerY);
    s->ReadU8(&a.nAngle);
    a.pHost = ReadBuilding(s);
  }
  s->ReadU32(&n);
  // The same test with 16 bytes for an entry, 12 of them the two coordinates and the type.
  if (!BaseStreamOk(s) || n > kMaxSavedSlots || n * 16u > static_cast<uint32_t>(s->GetRemaining())) return DamageBaseStream(s);
  m_arrReserved.resize(n);
  for (AIReservedCell& r : m_arrReserved) {
    s->ReadI32(&r.x);
    s->ReadI32(&r.y);
    s->ReadI32(&r.nType);
    r.pSource = ReadBuilding(s);
  }
  for (int32_t& v : m_rcWall) s->ReadI32(&v);
  for (int32_t& v : m_rcBase) s->ReadI32(&v);
  s->ReadI32(&m_nTowerSpacing);
  s->ReadI32(&m_bWallPlanned);
  if (!BaseStreamOk(s)) return;
  // The places' owner and world are known once the player is loaded; they
  // are made with their targets and get their owner in SetOwner's caller.
  for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t) {
    if (!ids[t]) continue;
    CAIBuildPlace* place = new CAIBuildPlace();
    place->SetTemplate(ids[t]);
    place->m_nAIType = t;
    // Written directly and not through SetTarget, which would raise a small saved radius to 3. The
    // loaded state then matches the saved one and hashes the same.
    place->m_nTargetX = targets[t][0];
    place->m_nTargetY = targets[t][1];
    place->m_nTargetDirection = static_cast<uint8_t>(targets[t][2]);
    place->m_nTargetRadius = targets[t][3];
    m_arrPlaces[t] = place;
  }
}

// Gives places made by Load their player and world. The comparison makes it cheap to call at the
// start of each Step, since places already attached are passed over.
void CAIBaseBuilder::AttachPlaces() {
  for (CAIBuildPlace* p : m_arrPlaces)
    if (p && p->m_pPlayer != Player()) {
      p->InitForPlayer(nullptr, Player());
      p->m_pWorld = World();
    }
}

// Adds the decision state in a fixed order so that two runs can be compared. Empty places still
// add a 0 and the array sizes are included, so different layouts do not run together into the same
// sequence.
void CAIBaseBuilder::HashState(CStateHash& hash) const {
  for (const CAIBuildPlace* p : m_arrPlaces) {
    hash.AddU32(p ? p->m_nParamID : 0);
    if (!p) continue;
    hash.AddI32(p->m_nTargetX);
    hash.AddI32(p->m_nTargetY);
    hash.AddI32(p->m_nTargetRadius);
    hash.AddU32(p->m_nTargetDirection);
  }
  hash.AddI32(static_cast<int32_t>(m_arrSlots.size()));
  for (const AIAttachSlot& a : m_arrSlots) {
    hash.AddI32(a.innerX);
    hash.AddI32(a.innerY);
    hash.AddI32(a.outerX);
    hash.AddI32(a.outerY);
    hash.AddU32(a.nAngle);
    // The serial is hashed because a pointer value differs from run to run. A slot without a host
    // adds -1.
    hash.AddI32(a.pHost ? a.pHost->m_nSerial : -1);
  }
  hash.AddI32(static_cast<int32_t>(m_arrReserved.size()));
  for (const AIReservedCell& r : m_arrReserved) {
    hash.AddI32(r.x);
    hash.AddI32(r.y);
    hash.AddI32(r.nType);
  }
  for (int32_t v : m_rcWall) hash.AddI32(v);
  for (int32_t v : m_rcBase) hash.AddI32(v);
  hash.AddI32(m_nTowerSpacing);
  hash.AddI32(m_bWallPlanned);
}

// --- classification and counts -------------------------------------------------------------

int32_t CAIBaseBuilder::GetAIType(const CBuilding* building) {
  return building ? GetBuildingAIType(TemplateOf(building)) : 0;
}

bool CAIBaseBuilder::IsOfAIType(const CBuilding* building, int32_t type) {
  // Type 0 stands for any type, as it does in NextBuildingOfType and CountNear.
  return type == 0 || GetAIType(building) == type;
}

// Ties each type to the player's control options, with eAIControlOn needed for all of them. Either
// base building is allowed as soon as harvesting, power or base building is on, because those
// tasks can all need one. Types not named here, 0 included, fall under eAIControlBuildBase.
bool CAIBaseBuilder::IsTypeAllowed(int32_t type) const {
  if (!Option(eAIControlOn)) return false;
  if (type == AI_MAIN_BASE_BUILDING || type == AI_TOWER_BASE_BUILDING)
    return Option(eAIControlHarvest) || Option(eAIControlPower) || Option(eAIControlBuildBase);
  // This test and the next are ranges over the type numbers. A type inserted between their ends
  // takes on the range's option without further notice.
  if (type >= AI_POWER_PLANT && type <= AI_POWER_ACCELERATOR) return Option(eAIControlPower);
  if (type >= AI_RESOURCE_REFINERY && type <= AI_RESOURCE_MINE) return Option(eAIControlHarvest);
  if (type == AI_SPECIAL_WEAPON) return Option(eAIControlAttack);
  if (type == AI_PLANES_FACTORY) return Option(eAIControlDefence);
  if (type == AI_TELEPORT) return Option(eAIControlTransport);
  return Option(eAIControlBuildBase);
}

// Tells whether a new order of this type makes sense now. It checks template, options, orders
// already queued, the race rule and the state of the sources, but not the price.
bool CAIBaseBuilder::CanBuildType(int32_t type) const {
  if (type != 0 && !GetPlace(type)) return false;
  if (!IsTypeAllowed(type)) return false;
  // One queued order blocks another of its type, so repeated steps do not pile up duplicates.
  // Power plants are exempt, and GetPowerBalance counts their queued orders instead.
  if (type != AI_POWER_PLANT && m_pOwner->CountOrders(eCommandPlayerBuildBuilding, type, 0, INT32_MIN) > 0) return false;
  if ((RaceFlags(Player()) & RACE_FLAG_QUEEN) && GetPlace(type) &&
      (GetPlace(type)->RecordInt(BV_ABILITY) & ABILITY_TRANSFORMED) &&
      m_pOwner->CountProductionOrders(kTransformPlatoon, 0, true) > 0)
    return false;
  // Another range over the type numbers, from refinery to research centre. It is wider than the
  // harvest range in IsTypeAllowed and stops these types while the sources are giving out.
  if (type >= AI_RESOURCE_REFINERY && type <= AI_RESEARCH_CENTER && GetAIHarvestQueries().sourcesRunningOut(m_pOwner)) return false;
  return true;
}

// Adds up four lists, including m_arrBuildingSites, which NextBuildingOfType does not walk. The
// total can therefore be larger than the number of objects that walk returns.
int32_t CAIBaseBuilder::GetObjectsCount() const {
  const CPlayer* p = Player();
  if (!p) return 0;
  return static_cast<int32_t>(p->m_arrBuildings.size() + p->m_arrBuildingSites.size() +
                              p->m_arrReservedSlots.size() + p->m_arrRobotOrders.size());
}

// Walks buildings, then reserved slots, then robot orders as one numbered sequence. Start with a
// counter of -1 and pass it back unchanged. The lists must not change during the walk, since the
// counter is a plain index into them. After the end the counter is past the last entry and further
// calls return null.
CActive* CAIBaseBuilder::NextBuildingOfType(int32_t type, int32_t* counter) const {
  const CPlayer* p = Player();
  if (!p || (type != 0 && !GetPlace(type))) return nullptr;
  const int32_t nb = static_cast<int32_t>(p->m_arrBuildings.size());
  const int32_t ns = static_cast<int32_t>(p->m_arrReservedSlots.size());
  const int32_t nr = static_cast<int32_t>(p->m_arrRobotOrders.size());
  for (int32_t i = std::max(*counter + 1, 0); i < nb + ns + nr; ++i) {
    CActive* o = nullptr;
    int32_t t = 0;
    if (i < nb) {
      o = p->m_arrBuildings[static_cast<size_t>(i)];
      t = GetAIType(dynamic_cast<CBuilding*>(o));
    } else {
      // With 3 buildings, 2 reserved slots and 1 robot order, counter 4 is reserved slot 1 and
      // counter 5 is robot order 0.
      const PlannedPlace& e = i < nb + ns ? p->m_arrReservedSlots[static_cast<size_t>(i - nb)]
                                          : p->m_arrRobotOrders[static_cast<size_t>(i - nb - ns)];
      o = e.pPlaceholder;
      t = GetBuildingAIType(e.nType);
    }
    // Planned entries without a placeholder are passed over, because callers need an object with a
    // cell.
    if (!o || (type != 0 && t != type)) continue;
    *counter = i;
    return o;
  }
  *counter = nb + ns + nr;
  return nullptr;
}

// Counts standing buildings, those under way, or both. Without a template for the type the answer
// is 0 even if such buildings stand, so callers use it together with GetPlace.
int32_t CAIBaseBuilder::CountOfType(int32_t type, bool finished, bool underWay) const {
  const CPlayer* p = Player();
  if (!p || !GetPlace(type)) return 0;
  int32_t n = 0;
  for (CActive* o : p->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    if (!b || GetAIType(b) != type) continue;
    if (b->RecordKind() == BUILDING_KIND_FRAME) n += underWay ? 1 : 0;
    else n += finished ? 1 : 0;
  }
  if (underWay) {
    for (const auto* list : {&p->m_arrReservedSlots, &p->m_arrRobotOrders})
      for (const PlannedPlace& e : *list) n += GetBuildingAIType(e.nType) == type ? 1 : 0;
    // Work under way also covers planned places and queued orders, so a caller that sees 0 knows
    // that nothing of the type is coming at the priorities counted here.
    n += m_pOwner->CountOrders(eCommandPlayerBuildBuilding, type, 0, 1);
  }
  return n;
}

int32_t CAIBaseBuilder::CountNear(int32_t type, int32_t x, int32_t y, int32_t radius) const {
  int32_t n = 0, counter = -1;
  while (CActive* o = NextBuildingOfType(type, &counter))
    if (AICellDistance(o->CellX(), o->CellY(), x, y) <= radius) ++n;
  for (int32_t i = 0; i < m_pOwner->GetQueue().Size(); ++i) {
    const CAIOrder* o = m_pOwner->GetQueue().At(i);
    if (o->m_nType != eCommandPlayerBuildBuilding || (type != 0 && o->m_nKindKey != type)) continue;
    // Keeps just the orders made by BuildTypeNear, which carry a cell in values 2 and 3.
    // BuildTypeAt and Rebuild put a position with low byte 128 in value 0, so it is not zero
    // there, and use value 2 for the heading. A wanted cell with a zero coordinate is not counted.
    if (o->m_nValues[0] || !o->m_nValues[2] || !o->m_nValues[3]) continue;
    if (AICellDistance(o->m_nValues[2], o->m_nValues[3], x, y) <= radius) ++n;
  }
  return n;
}

// Mode 0 gives the nearest distance, mode 1 the farthest and mode 2 the average rounded down.
// Distances 4, 9 and 10 give 4, 10 and 7. With nothing found the answers are 100, 0 and 0, so a
// caller cannot tell an empty result from a real one by value alone.
int32_t CAIBaseBuilder::DistanceToType(int32_t type, int32_t x, int32_t y, int32_t mode) const {
  int32_t counter = -1, n = 0;
  int64_t sum = 0;
  int32_t best = mode == 0 ? 100 : 0;
  bool any = false;
  while (CActive* o = NextBuildingOfType(type, &counter)) {
    const int32_t d = AICellDistance(o->CellX(), o->CellY(), x, y);
    // The flag lets the first real distance replace the starting 100, so a nearest building 130
    // cells away is reported as 130.
    if (mode == 0) best = any ? std::min(best, d) : d;
    if (mode == 1) best = std::max(best, d);
    sum += d, ++n, any = true;
  }
  if (mode == 2) return n ? static_cast<int32_t>(sum / n) : 0;
  return best;
}

int32_t CAIBaseBuilder::FreeExitDistance(int32_t x, int32_t y) const {
  // The result is capped at 100, which also stands for no reserved exit cell.
  int32_t best = 100;
  for (const AIReservedCell& r : m_arrReserved)
    if (r.nType == AI_UNITS_EXIT) best = std::min(best, AICellDistance(r.x, r.y, x, y));
  return best;
}

bool CAIBaseBuilder::AnyBuildingNear(int32_t x, int32_t y, int32_t radius) const {
  const CPlayer* p = Player();
  if (!p) return false;
  for (CActive* o : p->m_arrBuildings)
    if (AICellDistance(o->CellX(), o->CellY(), x, y) <= radius) return true;
  return false;
}

// A settled building is finished, on the ground, not transforming, and not the placeholder of a
// reserved slot. Null and objects that are not buildings are not settled.
bool CAIBaseBuilder::IsSettled(const CActive* object) const {
  const CBuilding* b = dynamic_cast<const CBuilding*>(object);
  if (!b || b->RecordKind() == BUILDING_KIND_FRAME || b->IsFlyingPhase() || b->IsInTransformation()) return false;
  // A building inside its transformation copula is changing too.
  if (b->m_nFlags & BUILDING_TRANSFORMING) return false;
  if (const CPlayer* p = Player())
    for (const PlannedPlace& e : p->m_arrReservedSlots)
      if (e.pPlaceholder == object) return false;
  return true;
}

int32_t CAIBaseBuilder::NearestDefenceDistance(int32_t x, int32_t y, bool finishedOnly) const {
  int32_t best = 100, counter = -1;
  const CPlayer* p = Player();
  const int32_t nb = p ? static_cast<int32_t>(p->m_arrBuildings.size()) : 0;
  while (CActive* o = NextBuildingOfType(0, &counter)) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    // The walk numbers standing buildings below nb, so a counter of nb or more means a planned
    // place, which is not finished.
    if (finishedOnly && (counter >= nb || (b && b->RecordKind() == BUILDING_KIND_FRAME))) continue;
    // A planned place is typed by its own record, while a standing building goes through GetAIType
    // so that a site counts as what it will become.
    const int32_t t = counter < nb ? GetAIType(b) : GetBuildingAIType(o->m_nParamID);
    if (IsDefensiveType(t)) best = std::min(best, AICellDistance(o->CellX(), o->CellY(), x, y));
  }
  return best;
}

// Picks one factory for a mask that may hold several kinds, so the order of tests is the priority:
// special weapon, planes, units, infantry. An empty mask gives 0, and a mask matching none of the
// tests goes to the units factory.
int32_t CAIBaseBuilder::GetFactoryTypeForUnit(uint32_t kinds) {
  if (kinds == 0) return 0;
  if ((kinds & eSpecialWeapon) || kinds > 0x3FFFFFFF) return AI_SPECIAL_WEAPON;
  if (kinds & ePlane) return AI_PLANES_FACTORY;
  if (kinds & 0xC0003FC1u) return AI_UNITS_FACTORY;
  if (kinds & 0x1E) return AI_INFANTRY_FACTORY;
  return AI_UNITS_FACTORY;
}

// The narrower classes are tested before CLASS_UNIT, which would otherwise claim those that derive
// from it.
int32_t CAIBaseBuilder::GetFactoryTypeForTemplate(ParamID id) {
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID));
  if (IsClassOf(cls, CLASS_INFANTRY)) return AI_INFANTRY_FACTORY;
  if (IsClassOf(cls, CLASS_PLANE)) return AI_PLANES_FACTORY;
  if (IsClassOf(cls, CLASS_BOMB_UNIT) || IsClassOf(cls, CLASS_LASER_UNIT)) return AI_SPECIAL_WEAPON;
  if (IsClassOf(cls, CLASS_UNIT)) return AI_UNITS_FACTORY;
  return 0;
}

// Returns the first wall type with a template, in order of preference, or 0. Plain laser walls are
// considered just when the caller allows them.
int32_t CAIBaseBuilder::GetWallType(bool laserAllowed) const {
  if (GetPlace(AI_WALL)) return AI_WALL;
  if (laserAllowed && GetPlace(AI_LASER_WALL)) return AI_LASER_WALL;
  if (GetPlace(AI_ARMED_LASER_WALL)) return AI_ARMED_LASER_WALL;
  if (GetPlace(AI_SINGLE_WALL)) return AI_SINGLE_WALL;
  return 0;
}

// Looks at finished, operating defences and returns the distance to the nearest one. The outputs
// are written only when one lies closer than 100, so test the result for less than 100 before
// using them.
int32_t CAIBaseBuilder::NearestDefence(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const {
  const CPlayer* p = Player();
  int32_t best = 100;
  if (!p) return best;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || b->RecordKind() == BUILDING_KIND_FRAME || !IsDefensiveType(GetAIType(b)) || !b->IsOperational()) continue;
    const int32_t d = AICellDistance(b->CellX(), b->CellY(), x, y);
    if (d < best) best = d, *outX = b->CellX(), *outY = b->CellY();
  }
  return best;
}

// The rectangle is given as left, top, right, bottom and includes its edges, so {10,10,20,20}
// covers cell (20,20). Mines do not count in either mode. Walls and airborne buildings count when
// all is set.
bool CAIBaseBuilder::AnyBuildingInRect(const int32_t rect[4], bool all) const {
  const CPlayer* p = Player();
  if (!p) return false;
  for (CActive* o : p->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    if (!b || b->RecordKind() == BUILDING_KIND_MINE) continue;
    if (!all && (IsWallKind(b->RecordKind()) || b->IsAirborne())) continue;
    if (b->CellX() >= rect[0] && b->CellX() <= rect[2] && b->CellY() >= rect[1] && b->CellY() <= rect[3]) return true;
  }
  return false;
}

bool CAIBaseBuilder::AnyBuildingInState3() const {
  const CPlayer* p = Player();
  if (!p) return false;
  for (CActive* o : p->m_arrBuildings)
    if (const CBuilding* b = dynamic_cast<const CBuilding*>(o); b && b->m_nState == BSTATE_FRAME_CLOSING) return true;
  return false;
}

bool CAIBaseBuilder::HasFlyingOfType(int32_t type) const {
  const CPlayer* p = Player();
  if (!p) return false;
  if (type == 0) return !p->m_arrBuildingSites.empty();
  for (CActive* o : p->m_arrBuildingSites)
    if (GetAIType(dynamic_cast<const CBuilding*>(o)) == type) return true;
  return false;
}

// Chooses the first production hall in list order whose flags include the wanted bit and that has
// no pending production order. The pending test keeps a second request from landing on a hall that
// was just given one.
CBuilding* CAIBaseBuilder::FindFactoryFor(ParamID id) const {
  const CPlayer* p = Player();
  if (!p || !id) return nullptr;
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID));
  const int32_t need = IsClassOf(cls, CLASS_PLANE) ? 0x4 : IsClassOf(cls, CLASS_INFANTRY) ? 0x2 : 0x1;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || b->RecordKind() != BUILDING_KIND_PRODUCTION_HALL || !(b->RecordInt(BV_FLAGS) & need)) continue;
    if (!m_pOwner->IsPendingOrderFor(b, eCommandAddObjectToProduction)) return b;
  }
  return nullptr;
}

CBuilding* CAIBaseBuilder::FindSpecialWeaponBuilding(ParamID id) const {
  const CPlayer* p = Player();
  if (!p || !id) return nullptr;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (b && b->m_nParamID == id && b->RecordKind() == BUILDING_KIND_SPECIAL_WEAPON && b->IsIdle() &&
        !m_pOwner->IsPendingOrderFor(b, eCommandBuildSpecialWeapon))
      return b;
  }
  return nullptr;
}

// Fills the four factory types and puts their sum in entry 0. The other entries are left as the
// caller passed them, so clear the table first. The result tells whether the sum is above zero.
bool CAIBaseBuilder::CapacityTable(int32_t table[AI_BUILDING_TYPE_COUNT], bool freeOnly) const {
  table[0] = 0;
  for (int32_t t : {int32_t{AI_INFANTRY_FACTORY}, int32_t{AI_UNITS_FACTORY}, int32_t{AI_PLANES_FACTORY},
                    int32_t{AI_SPECIAL_WEAPON}}) {
    table[t] = Capacity(t, freeOnly);
    table[0] += table[t];
  }
  return table[0] > 0;
}

// --- orders --------------------------------------------------------------------------------

void CAIBaseBuilder::Queue(CAIOrder* order) {
  if (!order) return;
  m_pOwner->AddAIOrder(order);
  ++g_baseActivity.nOrdersQueued;
  order->Release();
}

// Leaves the position open, so the order carries just the type and, if there is one, the template.
// Urgent orders get priority 14 and others 8.
void CAIBaseBuilder::BuildType(int32_t type, bool urgent) {
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, urgent ? 14 : 8);
  if (!o) return;
  o->m_nKindKey = type;
  if (const CAIBuildPlace* p = GetPlace(type)) o->m_ParamIDs[0] = p->m_nParamID;
  Queue(o);
}

void CAIBaseBuilder::BuildTypeNear(int32_t type, int32_t x, int32_t y, int32_t spacing) {
  const CAIBuildPlace* p = GetPlace(type);
  if (!p) return;
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 14);
  if (!o) return;
  o->m_nKindKey = type;
  o->m_ParamIDs[0] = p->m_nParamID;
  // The wanted cell goes into values 2 and 3, clamped to 16 bits, while value 0 is not set.
  // CountNear recognises these orders by that, so both must change together.
  o->m_nValues[2] = static_cast<uint16_t>(std::clamp(x, 0, 0xFFFF));
  o->m_nValues[3] = static_cast<uint16_t>(std::clamp(y, 0, 0xFFFF));
  o->m_nParam = std::max(spacing, 3);
  Queue(o);
}

void CAIBaseBuilder::BuildTypeAt(int32_t type, int32_t x, int32_t y, uint8_t direction, CBuilding* host) {
  const CAIBuildPlace* p = GetPlace(type);
  if (!p) return;
  const bool wall = type == AI_WALL || type == AI_WALL_GATE || type == AI_LASER_WALL || type == AI_ARMED_LASER_WALL ||
                    type == AI_SINGLE_WALL;
  // Walls drop from priority 11 to 4 once the wall rectangle has a width.
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, wall && m_rcWall[2] - m_rcWall[0] >= 1 ? 4 : 11);
  if (!o) return;
  o->m_nKindKey = type;
  o->m_ParamIDs[0] = p->m_nParamID;
  // Converts a cell to the position of its centre at 256 units a cell: cell 10 becomes 10 * 256 +
  // 128 = 2688. Cells up to 255 fit the 16 bits, since 255 gives 65408.
  o->m_nValues[0] = static_cast<uint16_t>(x * 256 + 128);
  o->m_nValues[1] = static_cast<uint16_t>(y * 256 + 128);
  o->m_nValues[2] = direction;
  if (host) o->SetTarget(host);
  Queue(o);
}

// Queues the lost building at its exact cell and heading with priority 10, and with its host as
// target if it was plugged in. IsWorthRebuilding uses the same 10 when it counts gate orders.
void CAIBaseBuilder::Rebuild(int32_t type, const AIPlaceCandidate& place) {
  const CAIBuildPlace* p = GetPlace(type);
  if (!p) return;
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 10);
  if (!o) return;
  o->m_nKindKey = type;
  o->m_ParamIDs[0] = p->m_nParamID;
  o->m_nValues[0] = static_cast<uint16_t>(place.x * 256 + 128);
  o->m_nValues[1] = static_cast<uint16_t>(place.y * 256 + 128);
  o->m_nValues[2] = place.nDirection;
  if (place.pHost) o->SetTarget(place.pHost);
  ++g_baseActivity.nRebuilds;
  Queue(o);
}

// --- needs, power and production -----------------------------------------------------------

int32_t CAIBaseBuilder::GetPowerBalance(ParamID extra, bool withQueued) const {
  const CAIBuildPlace* plant = GetPlace(AI_POWER_PLANT);
  const CPlayer* p = Player();
  if (!plant || !p) return INT32_MIN;
  int32_t unit = plant->RecordInt(BV_POWER_OUTPUT);
  if (unit == 0) unit = 100;
  const int32_t range = plant->RecordInt(BV_RANGE);
  int64_t supply = 0, demand = 0;
  auto add = [&](ParamID id) {
    if (id < 0x10000) return;
    supply += static_cast<int64_t>(GetParamInt(id, BV_POWER_OUTPUT)) + GetParamInt(id, BV_BOOST);
    demand += GetParamInt(id, BV_POWER_USE);
  };
  // The extra template is counted as if it stood in the base, whatever its distance, so a caller
  // can ask about a building before ordering it.
  if (extra) add(extra);
  // With a plant range above 128 the whole base shares one sum. Otherwise just buildings within 25
  // cells of the player's start count, because outlying ones need a plant of their own.
  for (CActive* o : p->m_arrBuildings)
    if (range > 128 || m_pOwner->GetDistanceToPlayerStart(m_pOwner->GetPlayerNumber(), o->CellX(), o->CellY()) <= 25)
      add(TemplateOf(o));
  for (const auto* list : {&p->m_arrReservedSlots, &p->m_arrRobotOrders})
    for (const PlannedPlace& e : *list)
      if (range > 128 || m_pOwner->GetDistanceToPlayerStart(m_pOwner->GetPlayerNumber(), e.x, e.y) <= 25)
        add(e.nType);
  // Queued plants are credited with their output in advance. Without this, each step would see the
  // same shortage and order again.
  if (withQueued) {
    supply +=
        static_cast<int64_t>(m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_POWER_PLANT, 0, INT32_MIN)) * unit;
    if (const CAIBuildPlace* boost = GetPlace(AI_POWER_ACCELERATOR))
      supply += static_cast<int64_t>(m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_POWER_ACCELERATOR, 0, INT32_MIN)) *
                boost->RecordInt(BV_POWER_OUTPUT);
  }
  const int64_t need = (demand - supply) / unit;
  // The lower bound stays one above INT32_MIN, which is reserved for a missing plant template or
  // player.
  return static_cast<int32_t>(std::clamp<int64_t>(need, INT32_MIN + 1, INT32_MAX));
}

CBuilding* CAIBaseBuilder::FindUnpoweredBuilding() const {
  const CPlayer* p = Player();
  if (!p) return nullptr;
  for (CActive* o : p->m_arrBuildings)
    if (CBuilding* b = dynamic_cast<CBuilding*>(o))
      if (!b->m_bPowerOn) return b;
  return nullptr;
}

// Decides whether a destroyed building gets a new order. With the rebuild option any typed
// building does. Without it, hosts with attachments and walls still do, since other parts depend
// on them.
bool CAIBaseBuilder::IsWorthRebuilding(const CBuilding* building) const {
  const int32_t t = GetAIType(building);
  if (t != 0 && Option(eAIControlRebuild)) return true;
  if (building && building->m_arrAttached.GetSize() > 0) return true;
  if (t == AI_WALL || t == AI_LASER_WALL || t == AI_ARMED_LASER_WALL || t == AI_SINGLE_WALL) return true;
  // A gate is replaced just while wall orders are waiting and fewer than three gate orders are
  // queued from priority 10 up, the level Rebuild uses.
  if (t == AI_WALL_GATE)
    return m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_WALL, 0, INT32_MIN) > 0 &&
           m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_WALL_GATE, 0, 10) < 3;
  return false;
}

// Names the type that has to exist before this place can be used, or 0 when nothing is missing.
// The plug and stack rules are settled first, and the distance rule applies to freestanding
// buildings.
int32_t CAIBaseBuilder::GetNeededBuilding(const CAIBuildPlace* place) const {
  if (!place || place->RecordKind() == BUILDING_KIND_WALL_CANNON) return 0;
  const int32_t flags = place->RecordInt(BV_ABILITY);
  if (flags & ABILITY_PLUG_ANY_SLOT) {
    if (!GetPlace(AI_MAIN_BASE_BUILDING) || CountOfType(AI_MAIN_BASE_BUILDING, true, false) == 0)
      return AI_MAIN_BASE_BUILDING;
    return 0;
  }
  if (flags & ABILITY_PLUG_TYPED_SLOT) {
    AIPlaceCandidate c;
    // A typed plug needs a host of its own table. If no slot takes it, the host type is what has
    // to be built first.
    return NextSlotPlace(place, &c, nullptr) ? 0 : HostTypeOf(place);
  }
  // A module needs a tower base with room for one: without it the order
  // found no place and was dropped, and no stack was ever raised.
  if (flags & ABILITY_STACK_MODULE)
    return GetPlace(AI_TOWER_BASE_BUILDING) && CountModuleHosts() == 0 ? int32_t{AI_TOWER_BASE_BUILDING} : 0;
  const int32_t spread = place->RecordInt(BV_SPREAD);
  if (GetPlace(AI_TOWER_BASE_BUILDING) && spread >= 1 && spread <= 127) {
    if (GetObjectsCount() == 0) return AI_TOWER_BASE_BUILDING;
    // With target radius 8 and spread 12, a nearest building at 20 cells is close enough, while at
    // 21 a tower base has to come first to carry the base outward.
    if (place->HasTarget() &&
        DistanceToType(0, place->m_nTargetX, place->m_nTargetY, 0) > place->m_nTargetRadius + spread)
      return AI_TOWER_BASE_BUILDING;
  }
  return 0;
}

int32_t CAIBaseBuilder::HostTypeOf(const CAIBuildPlace* place) {
  return place ? GetBuildingAIType(static_cast<ParamID>(place->RecordInt(BV_HOST_TABLE))) : 0;
}

// Keeps the upper 16 bits of the host id, so that 0x00450012 becomes 0x00450000 and compares equal
// for any record of that table. The place must not be null, unlike in HostTypeOf.
uint32_t CAIBaseBuilder::HostTableOf(const CAIBuildPlace* place) {
  return static_cast<uint32_t>(place->RecordInt(BV_HOST_TABLE)) & 0xFFFF0000u;
}

// Chooses what to build for more unit limit. A units factory that raises the limit is returned at
// once while fewer than two exist or are coming. Otherwise the highest value wins, a tie goes to
// the lower type number, and 0 means no template helps.
int32_t CAIBaseBuilder::BestUnitLimitType() const {
  int32_t best = 0, bestValue = 0;
  for (int32_t t = 1; t < AI_BUILDING_TYPE_COUNT; ++t) {
    const CAIBuildPlace* p = GetPlace(t);
    const int32_t v = p ? p->RecordInt(BV_UNIT_LIMIT) : 0;
    if (v <= 0) continue;
    if (t == AI_UNITS_FACTORY && CountOfType(t, true, true) < 2) return t;
    if (v > bestValue) bestValue = v, best = t;
  }
  return best;
}

// With freeOnly unset this is the total job capacity, planned and queued buildings included. With
// it set, just the places open now in settled, operating buildings count. Planning uses the total,
// so an order already given is not given again.
int32_t CAIBaseBuilder::Capacity(int32_t type, bool freeOnly) const {
  const CAIBuildPlace* place = GetPlace(type);
  if (type == 0 || !place) return 0;
  int32_t per = (type == AI_RESEARCH_CENTER || type == AI_SPECIAL_WEAPON) ? 1 : place->RecordInt(BV_MAX_JOBS);
  if (!freeOnly) {
    // A research toward this building type counts one more place each.
    if (m_pOwner->m_pResearch && m_pOwner->m_pResearch->IsResearchPending(eBuilding, static_cast<uint32_t>(type))) ++per;
    int32_t n = 0, counter = -1;
    while (NextBuildingOfType(type, &counter)) ++n;
    n += m_pOwner->CountOrders(eCommandPlayerBuildBuilding, type, 0, 3);
    return per * n;
  }
  const CPlayer* p = Player();
  if (!p) return 0;
  int32_t free = 0;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || GetAIType(b) != type) continue;
    if (!IsSettled(b)) break;
    if (!b->IsOperational() || m_pOwner->IsPendingOrderFor(b, eCommandAddObjectToProduction)) continue;
    // A hall with 4 places, 2 jobs queued and 1 in production has 1 left. Halls with a pending
    // production order are skipped above because their lists do not show that job yet.
    free += per - b->m_arrProductionQueue.GetCount() - b->m_arrInProduction.GetCount() - b->m_arrResearch.GetCount();
  }
  // Production orders not yet given to a building are taken off the sum, so the result can drop
  // below zero.
  if (type != AI_RESEARCH_CENTER && type != AI_SPECIAL_WEAPON) free -= m_pOwner->CountProductionOrders(-1, type, false);
  return free;
}

// Raises the capacity of a type toward the wanted figure by one measure a call, either a new
// building or a research that adds places. It does nothing once the total capacity, work under way
// included, is enough.
void CAIBaseBuilder::SetCommandIncProduction(int32_t type, int32_t wanted) {
  if (!Option(eAIControlBuildBase) || !GetPlace(type)) return;
  const int32_t c = Capacity(type, false);
  if (c >= wanted) return;
  ResearchID r = -1;
  // Research is considered from a capacity of 3. If the chosen one is already running, the call
  // waits for it instead of building.
  if (c > 2 && m_pOwner->m_pResearch) {
    r = m_pOwner->m_pResearch->ChooseResearch(eBuilding, static_cast<uint32_t>(type), 0);
    if (r > 0 && m_pOwner->m_pResearch->IsResearchUnderWay(r)) return;
  }
  // Without a research manager r stays -1 and this branch returns, so the queueing below is not
  // reached with a null manager.
  if (CountOfType(type, true, true) < 3 || r < 0) {
    BuildType(type, false);
    return;
  }
  m_pOwner->m_pResearch->QueueResearch(r, eBuilding, static_cast<uint32_t>(type), false);
}

// Grows production in stages: a first units factory, a first research centre, an infantry factory
// once research capacity exceeds 1, then factories and labs by turns up to 4. A stage that lacks
// resources returns, which also skips the wall step at the end.
void CAIBaseBuilder::PlanProduction() {
  if (!GetPlace(AI_UNITS_FACTORY) && !GetPlace(AI_RESEARCH_CENTER)) return;
  const CAIHarvestQueries& q = GetAIHarvestQueries();
  const int32_t infantry = Capacity(AI_INFANTRY_FACTORY, false), units = Capacity(AI_UNITS_FACTORY, false),
                research = Capacity(AI_RESEARCH_CENTER, false);
  bool walls = true;
  if (units == 0 && GetPlace(AI_UNITS_FACTORY)) {
    SetCommandIncProduction(AI_UNITS_FACTORY, 1);
  } else {
    if (q.isResourceShort(m_pOwner)) return;
    if (research == 0 && GetPlace(AI_RESEARCH_CENTER)) {
      SetCommandIncProduction(AI_RESEARCH_CENTER, 1);
    } else {
      if (!q.hasStockOf(m_pOwner, 350)) return;
      if (research > 1 && infantry == 0 && GetPlace(AI_INFANTRY_FACTORY)) {
        SetCommandIncProduction(AI_INFANTRY_FACTORY, 1);
      } else if (research < 4 || units < 4) {
        // Short of a capacity of three an idle lab counts as free only while a
        // research the research states choose is left: a building's research
        // (a lab upgrade) comes through SetCommandIncProduction with three
        // labs, so labs idle before it would keep the base at two (and
        // unwalled) once nothing runs.
        const CAIResearchManager* rm = m_pOwner->m_pResearch;
        const bool researchLeft =
            rm && std::any_of(rm->m_arrItems.begin(), rm->m_arrItems.end(), [](const CAIResearchItem& i) {
              return !IsClassOf(static_cast<uint32_t>(GetParamInt(i.nObject, RV_CLASS_ID)), CLASS_BUILDING);
            });
        // A lab counts as free when it has an open place that some research can use, or when a new
        // one is already being built.
        const bool labFree = (Capacity(AI_RESEARCH_CENTER, true) > 0 && (researchLeft || research > 2)) ||
                             CountOfType(AI_RESEARCH_CENTER, false, true) > 0;
        // True when a factory still has an open place or one is under way, so no further factory
        // is wanted yet.
        const bool unitsBusy = Capacity(AI_UNITS_FACTORY, true) > 0 || CountOfType(AI_UNITS_FACTORY, false, true) > 0;
        const bool u = !unitsBusy && units < 4;
        const bool items = m_pOwner->m_pResearch && !m_pOwner->m_pResearch->m_arrItems.empty();
        if (!labFree && research < 4 && items) {
          // When labs are full, the factory goes first if it lags behind: units 1 and research 2
          // order a factory, while units 2 and research 2 order a third lab.
          if (u && units < research) SetCommandIncProduction(AI_UNITS_FACTORY, units + 1);
          else SetCommandIncProduction(AI_RESEARCH_CENTER, research + 1);
        } else if (u) {
          SetCommandIncProduction(AI_UNITS_FACTORY, units + 1);
        }
      }
    }
  }
  (void)walls;
  // The wall waits for research capacity 3 and units capacity 2, and is not begun while the base
  // is under attack or when a wall rectangle already exists.
  if (Option(eAIControlWalls) && research > 2 && units > 1 && m_rcWall[2] - m_rcWall[0] <= 0 && GetWallType(true) &&
      !(m_pOwner->m_pCommander && m_pOwner->m_pCommander->m_bBaseUnderAttack))
    BuildWall();
}

// Runs down a list of needs in order of importance. Most stages return after ordering, so that
// later ones do not compete for the same resources in that step. The exit stage and the one-off
// buildings go on to the next test.
void CAIBaseBuilder::ChooseBuildings() {
  const CAIHarvestQueries& q = GetAIHarvestQueries();
  // A player that may rebuild but not build the base gets nothing new here. Lost buildings come
  // back through NotifyRemoveBuilding.
  if ((!Option(eAIControlBuildBase) && Option(eAIControlRebuild)) || q.resourcesFinished(m_pOwner)) return;
  const bool queen = (RaceFlags(Player()) & RACE_FLAG_QUEEN) != 0;
  auto raceTest = [&](int32_t type) {
    const CAIBuildPlace* p = GetPlace(type);
    return !queen || !p || !(p->RecordInt(BV_ABILITY) & ABILITY_TRANSFORMED) ||
           m_pOwner->CountProductionOrders(kTransformPlatoon, 0, true) == 0;
  };
  auto queued = [&](int32_t type, int32_t minPriority) {
    return m_pOwner->CountOrders(eCommandPlayerBuildBuilding, type, 0, minPriority);
  };
  auto underWay = [&](int32_t type) { return CountOfType(type, false, true); };
  const bool running = q.sourcesRunningOut(m_pOwner);
  // Units exit beside a factory. An exit that plugs into one host table
  // (value 71) is wanted by a building of that table: its units leave
  // through the exit.
  if (const CAIBuildPlace* exit = GetPlace(AI_UNITS_EXIT);
      exit && Option(eAIControlBuildBase) && !queued(AI_UNITS_EXIT, INT32_MIN) && raceTest(AI_UNITS_EXIT) &&
      (exit->RecordInt(BV_ABILITY) & (ABILITY_PLUG_ANY_SLOT | ABILITY_PLUG_TYPED_SLOT))) {
    const bool typed = !(exit->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT);
    bool factory = false;
    for (CActive* o : Player()->m_arrBuildings)
      factory = factory || (typed ? (TemplateOf(o) & 0xFFFF0000u) == HostTableOf(exit)
                                  : GetParamInt(TemplateOf(o), BV_KIND) == BUILDING_KIND_PRODUCTION_HALL);
    const int32_t n = CountOfType(AI_UNITS_EXIT, true, true);
    // One exit is enough for a small base. A second is ordered once the base has more than 25
    // objects.
    if (factory && (n == 0 || (GetObjectsCount() > 25 && n <= 1))) BuildType(AI_UNITS_EXIT, true);
  }
  // Mines while the sources last.
  if (GetPlace(AI_RESOURCE_MINE) && Option(eAIControlHarvest) && !queued(AI_RESOURCE_MINE, INT32_MIN) &&
      raceTest(AI_RESOURCE_MINE) && !running && CountOfType(AI_RESOURCE_MINE, true, true) < q.wantedHarvesters(m_pOwner) &&
      underWay(AI_RESOURCE_MINE) <= 1) {
    BuildType(AI_RESOURCE_MINE, true);
    return;
  }
  // Storage when the stores are full.
  if (GetPlace(AI_RESOURCE_STORAGE) && Option(eAIControlBuildBase) && !queued(AI_RESOURCE_STORAGE, INT32_MIN) &&
      raceTest(AI_RESOURCE_STORAGE) && underWay(AI_RESOURCE_STORAGE) == 0 && !q.hasStorageRoom(m_pOwner, 1000)) {
    BuildType(AI_RESOURCE_STORAGE, true);
    return;
  }
  // Landing zones for the harvesters.
  if (GetPlace(AI_REFINERY_LANDING_ZONE) && Option(eAIControlHarvest) && !queued(AI_REFINERY_LANDING_ZONE, INT32_MIN) &&
      raceTest(AI_REFINERY_LANDING_ZONE) && !running &&
      CountOfType(AI_RESOURCE_REFINERY, true, true) + CountOfType(AI_REFINERY_LANDING_ZONE, true, true) <
          q.harvesterQuota(m_pOwner)) {
    BuildType(AI_REFINERY_LANDING_ZONE, false);
    return;
  }
  // Power.
  const CAIBuildPlace* plant = GetPlace(AI_POWER_PLANT);
  const int32_t plantType = GetPlace(AI_POWER_ACCELERATOR) ? int32_t{AI_POWER_ACCELERATOR} : int32_t{AI_POWER_PLANT};
  // With a limited plant range, an unpowered building is dealt with before the general balance,
  // since a plant elsewhere may not reach it.
  if (!plant || plant->RecordInt(BV_RANGE) <= 100) {
    if (CBuilding* b = FindUnpoweredBuilding()) {
      if (CanBuildType(AI_POWER_PLANT) && underWay(AI_POWER_PLANT) == 0 && underWay(AI_POWER_TRANSMITTER) == 0 &&
          underWay(AI_POWER_ACCELERATOR) == 0) {
        const int32_t x = b->CellX(), y = b->CellY();
        // The search radius around the unpowered building follows the plant's range but is at
        // least 8 cells.
        const int32_t r = std::max(8, plant ? plant->RecordInt(BV_RANGE) : 0);
        BuildTypeNear(plantType, x, y, r);
        return;
      }
      // Near the start an unpowered building holds back everything after it until its power
      // arrives. A remote one does not stop the rest of the base.
      if (m_pOwner->GetDistanceToPlayerStart(m_pOwner->GetPlayerNumber(), b->CellX(), b->CellY()) <= 25) return;
    } else if (plant && Option(eAIControlPower) && raceTest(AI_POWER_PLANT) && GetPowerBalance(0, true) >= 0) {
      BuildType(plantType, true);
      return;
    }
  }
  // Unit limit.
  if (Player() && !Player()->HasUnitLimitRoom(10)) {
    const int32_t t = BestUnitLimitType();
    if (t && GetPlace(t) && CanBuildType(t) && underWay(t) == 0) {
      BuildType(t, true);
      return;
    }
  }
  // Waiting refinery or mine orders come first, so the later and less pressing stages are put off
  // until those are placed.
  if (queued(AI_RESOURCE_REFINERY, INT32_MIN) || queued(AI_RESOURCE_MINE, INT32_MIN)) return;
  // Orders a type when none stands, is under way or is queued. CanBuildType brings in the options
  // and the race rule.
  auto once = [&](int32_t type) {
    if (CanBuildType(type) && CountOfType(type, true, true) == 0 && queued(type, 3) == 0) BuildType(type, false);
  };
  once(AI_PLANES_FACTORY);
  // The planes factory is tried before this exit, the remaining buildings and defences after it,
  // so they stop when the sources give out.
  if (running) return;
  once(AI_TELEPORT);
  once(AI_SHIELD_GENERATOR);
  once(AI_RADAR);
  // Defence, first success wins.
  if (PlaceDefence(AI_DEFENCE_TOWER, m_nTowerSpacing, false)) return;
  if (PlaceDefence(AI_DEFENCE_AA_TOWER, m_nTowerSpacing, false)) return;
  if (PlaceDefence(AI_BATTLE_TOWER_MODULE, 15, false)) return;
  // A module template and no tower base: the stack begins with one.
  // Nothing else raised a tower base, so no module was ever placed.
  if (const CAIBuildPlace* module = GetPlace(AI_BATTLE_TOWER_MODULE);
      module && (module->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) && CanBuildType(AI_BATTLE_TOWER_MODULE) &&
      CanBuildType(AI_TOWER_BASE_BUILDING) && CountOfType(AI_TOWER_BASE_BUILDING, true, true) == 0) {
    BuildType(AI_TOWER_BASE_BUILDING, false);
    return;
  }
  // Before a wall exists the turn goes to armed laser posts, and afterwards to cannons on the
  // wall. The wall rectangle's width decides which.
  if (m_rcWall[2] - m_rcWall[0] <= 0 ? PlaceDefence(AI_ARMED_LASER_WALL, 8, false)
                                     : PlaceDefence(AI_WALL_CANNON, 4, false))
    return;
  if (PlaceDefence(AI_DEFENCE_BUNKER, 30, true)) return;
  if (PlaceDefence(AI_HIGH_DEFENCE_TOWER, 4, true)) return;
  if (PlaceDefence(AI_DEFENCE_STATION, 3, true)) return;
  // Only when no defence went anywhere do connectors grow toward where a
  // plug-in tower is wanted: each takes a build robot, and a chain tried
  // first ended the step before the laser-wall posts and wall cannons
  // behind the towers were ever placed.
  if (!ExtendForDefence(AI_DEFENCE_TOWER, m_nTowerSpacing)) ExtendForDefence(AI_DEFENCE_AA_TOWER, m_nTowerSpacing);
}

// One round of decisions. The places must be attached first because the later calls test ground
// and player through them. Selling, when it happens, ends the round, so nothing is built on a
// layout that is just changing.
void CAIBaseBuilder::Step() {
  ++g_baseActivity.nSteps;
  AttachPlaces();
  // A builder from an older save learns the templates at its first step.
  if (std::none_of(std::begin(m_arrPlaces), std::end(m_arrPlaces), [](const CAIBuildPlace* p) { return p; }))
    RefreshTemplates();
  if (Option(eAIControlBuildBase) && SellBuildings()) return;
  TransformBuildings();
  MoveFlyingBuildings();
  DisconnectBlockedLaserWalls();
  if (Option(eAIControlUpgrade)) UpgradeCannons();
  // Moving, transforming and upgrading above go on even when the resources are finished. From here
  // on new buildings are chosen, which needs them.
  if (GetAIHarvestQueries().resourcesFinished(m_pOwner)) return;
  ChooseBuildings();
  PlanProduction();
  if (!Option(eAIControlBuildBase)) return;
  // Modules are regrouped just in a round where no enclosed place was used.
  if (!BuildAtEnclosedPlaces()) RegroupModules();
  PlaceWallCannons();
}

// --- notices -------------------------------------------------------------------------------

void CAIBaseBuilder::NotifyAddBuilding(CBuilding* b) {
  if (!b || b->IsFlyingPhase() || b->IsInTransformation()) return;
  ++g_baseActivity.nBuildingsNoted;
  UpdateBaseRect(b);
  AddAttachSlots(b, b->CellX(), b->CellY(), b->m_Dir.heading);
  // Towers beside a new units exit.
  const CAIBuildPlace* exit = GetPlace(AI_UNITS_EXIT);
  if (GetParamInt(TemplateOf(b), BV_KIND) == BUILDING_KIND_UNITS_EXIT && exit && (exit->RecordInt(BV_ABILITY) & (ABILITY_BUILDS_BUILDINGS | ABILITY_PLUG_ANY_SLOT))) {
    const int32_t tower = GetPlace(AI_DEFENCE_TOWER) ? AI_DEFENCE_TOWER : AI_DEFENCE_AA_TOWER;
    if (!GetPlace(tower)) return;
    bool free = false;
    // Looks for one free cell within distance 3 of the exit. If the surroundings are full, no
    // tower orders are made that could not be placed.
    for (int32_t dy = -3; dy <= 3 && !free; ++dy)
      for (int32_t dx = -3; dx <= 3 && !free; ++dx)
        free = AICellDistance(0, 0, dx, dy) <= 3 && IsFreeCell(b->CellX() + dx, b->CellY() + dy);
    if (!free) return;
    // Standing, planned and queued towers near the exit all count, so the loop fills up to two:
    // with 1 already there it orders 1 more, with 2 none.
    const int32_t d = CountNear(tower, b->CellX(), b->CellY(), 3);
    for (int32_t i = d; i < 2; ++i) BuildTypeNear(tower, b->CellX(), b->CellY(), 3);
  }
}

// Undoes what NotifyAddBuilding recorded and queues a replacement if the building was destroyed.
// The building must still have its cell and heading, since the new order copies them.
void CAIBaseBuilder::NotifyRemoveBuilding(CBuilding* b) {
  if (!b || b->IsFlyingPhase() || b->IsInTransformation()) return;
  const int32_t t = GetAIType(b);
  // The loss of a defence or a wall does not trigger a new base rectangle.
  if (!IsDefensiveType(t) && !IsWallKind(GetParamInt(TemplateOf(b), BV_KIND))) RecomputeBaseRect();
  // Hit points at or below zero tell a destroyed building from one removed in another way, which
  // is not replaced.
  if (b->m_nHP <= 0 && t != 0 && GetPlace(t) && IsWorthRebuilding(b)) {
    AIPlaceCandidate c;
    c.x = b->CellX(), c.y = b->CellY(), c.nDirection = b->m_Dir.heading, c.nType = t;
    // A plug-in building is rebuilt on the host its plug reaches.
    if (const CAIBuildPlace* place = GetPlace(t); place && (place->RecordInt(BV_ABILITY) & ABILITY_PLUG_TYPED_SLOT)) {
      int32_t ox = 0, oy = 0;
      place->PlugOuterCell(c.x, c.y, c.nDirection, &ox, &oy);
      c.pHost = FindBuildingOnCell(World(), ox, oy);
    }
    Rebuild(t, c);
  }
  // Runs whether or not a replacement was queued, since the slots offered by this building have to
  // go with it.
  RemoveAttachSlots(b);
}

// The registrations are function-local statics, so they are made on the first call and repeated
// calls add nothing. Call it before objects of these classes are created by class id.
void RegisterAIBaseBuilderClass() {
  static CObjectFactoryRegistration<CAIBaseBuilder> builder(CLASS_AI_BASE_BUILDER);
  static CObjectFactoryRegistration<CAIBuildPlace> place(CLASS_AI_BUILD_PLACE);
}
