/*
 * Tracks which researches a computer player can start and what objects they yield, picks among
 * them by score and turns the pick into start orders for the player's AI queue. Enabling a
 * research runs CollectProducts and stores its products as items; finishing or disabling it
 * removes them and lowers the depth of researches that depended on it. ChooseResearch rates the
 * items through Score, and QueueResearch adds an order unless the research is already under way.
 * Counter-research feeds enemy products into the same choice, while variant research follows
 * prepared lists. Save and Load must keep the same field order.
 */
#include "game/ai/ai_research.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/stream.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_chains.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/weapons/missile.h"
#include "game/world/world.h"

namespace ai_research {

// Saves from 2.17 on hold the anti-unit table and the design cache.
constexpr uint32_t kVersion217 = 0x11025653;

// Saved lists hold no more than this many entries.
constexpr uint32_t kListLimit = 65536;

// Each round clears the lowest set bit, so the loop runs once per set bit: binary 1011 takes three
// rounds and gives 3.
int32_t CountBits(uint32_t v) {
  int32_t n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

bool Ok(CStream* s) { return s->m_State == STREAM_OK; }
// Changes the state only from OK, so an earlier state set by the stream itself is kept.
void Damage(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}
// Reads a list length and refuses one above the limit or one for which fewer than four bytes per
// entry remain. A count of 100 needs at least 400 bytes left, so a damaged count fails here
// instead of driving a long loop.
bool ReadCount(CStream* s, uint32_t* count) {
  if (!s->ReadU32(count)) return false;
  if (*count > kListLimit || static_cast<int64_t>(*count) * 4 > s->GetRemaining()) {
    Damage(s);
    return false;
  }
  return true;
}

// The bit pattern is copied, not converted to text or a scaled integer, so the value comes back
// exactly as it was.
void WriteDouble(CStream* s, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  s->WriteU64(bits);
}
// When the read fails, the target keeps the value it had.
void ReadDouble(CStream* s, double* v) {
  uint64_t bits = 0;
  if (s->ReadU64(&bits)) std::memcpy(v, &bits, 8);
}

// A relation is a percentage over 100 (SetAntiUnitsRelations): finite and
// within what a 32-bit percentage gives.
bool IsRelation(double v) { return std::isfinite(v) && std::fabs(v) <= 2147483648.0 / 100.0; }

// A relation in ten-thousandths for the hash, held to the 32-bit range (a
// script may set any percentage).
int32_t HashedRelation(double v) {
  // A relation of 1.5 becomes 15000. Converting a double outside the integer's range is undefined
  // in C++, hence the two bounds tested before the cast.
  const double scaled = v * 10000;
  if (!(scaled > -2147483648.0)) return scaled < 0 ? INT32_MIN : 0;  // NaN gives 0
  return scaled >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(scaled);
}

}  // namespace ai_research

CAIResearchManager::CAIResearchManager(CAIPlayer* owner) : m_pOwner(owner) { Reset(); }

void CAIResearchManager::Reset() {
  m_arrItems.clear();
  m_Obtainable.Clear();
  m_Available.Clear();
  // The clock counts units of 30 ticks and is set 30 units back, so the first counter-research
  // step need not wait. At tick 900 this stores 30 - 30 = 0, and the step's test 30 - 0 < 30
  // already fails.
  m_nLastCounterResearch = (m_pOwner ? static_cast<int32_t>(m_pOwner->GetTick() / 30) : 0) - 30;
  for (auto& list : m_arrVariantResearch) list.clear();
  m_arrAntiUnits.clear();
  m_bChanged = 1;
}

// The relations arrive as percentages and are kept as ratios: 150 is stored as 1.5. The kill times
// stay in ticks.
void CAIResearchManager::SetAntiUnitsRelations(int32_t minPercent, int32_t maxPercent, int32_t maxKillTicks,
                                               int32_t minKillTicks) {
  m_fAntiUnitMinRelation = minPercent / 100.0;
  m_fAntiUnitMaxRelation = maxPercent / 100.0;
  m_nAntiUnitMaxKillTicks = maxKillTicks;
  m_nAntiUnitMinKillTicks = minKillTicks;
}

// A null name, a name without a positive ID or a variant outside 0 to 2 is ignored without a
// report. The order of the calls matters, because StepVariantResearch takes the entries from the
// front.
void CAIResearchManager::AddVariantResearch(int32_t variant, const char* name) {
  const ResearchID r = name ? FindResearchID(name) : 0;
  if (r > 0 && variant >= 0 && variant < 3) m_arrVariantResearch[variant].push_back(r);
}

void CAIResearchManager::RegisterObject(ParamID id) {
  m_Available.Classify(id);
  // Designs for defence are made again with the new armour.
  if (!m_pOwner || !m_pOwner->HasOption(eAIControlDefence)) return;
  // m_Available is shared by all registered types, so a separate classification is needed to see
  // what this one object is.
  CAIObjectType type;
  type.Classify(id);
  if (type.m_dwKinds & eArmour) m_arrDesigns.clear();
}

// Gives the length of the longest prerequisite chain, held to 10. If A needs B and B needs C, C
// gives 0, B gives 1 and A gives 2. A bad ID or a missing record counts as 10, and the level limit
// ends the recursion even if the records form a circle. Whether a prerequisite is already
// researched plays no part here.
int32_t CAIResearchManager::PrerequisiteDepth(ResearchID r, int32_t level) {
  if (r < 1 || level > 10) return 10;
  const CResearchRecord* rec = GetResearchRecord(r);
  if (!rec) return 10;
  int32_t depth = 0;
  for (int32_t i = 0; i < rec->GetPrerequisiteCount(); ++i)
    depth = std::max(depth, 1 + PrerequisiteDepth(rec->GetPrerequisite(i), level + 1));
  return std::min(depth, 10);
}

// Walks the object tables and appends the first record in each that requires the research. This
// scans the whole parameter data, so it costs far more than a look at m_arrItems.
void CAIResearchManager::CollectProducts(ResearchID r, std::vector<CAIResearchItem>& out) const {
  const int32_t depth = PrerequisiteDepth(r);
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nCategory != PARAM_CATEGORY_OBJECTS) continue;
    for (int32_t i = 0; i < table->GetRecordCount(); ++i) {
      const CParamRecord& rec = table->GetRecord(i);
      bool needs = false;
      for (int32_t k = 0; k < rec.GetRequirementCount() && !needs; ++k) needs = rec.GetRequirement(k) == r;
      if (!needs) continue;
      CAIResearchItem item;
      // The table number fills the upper 16 bits and the record index the lower ones: table 3,
      // record 2 gives 0x30002.
      item.nObject = (static_cast<uint32_t>(t) << 16) | static_cast<uint32_t>(i);
      item.nResearch = r;
      // The level is the record's index in its table, held to what a byte can store.
      item.nLevel = static_cast<uint8_t>(std::min(i, 255));
      item.nDepth = static_cast<uint8_t>(depth);
      out.push_back(item);
      // Higher records of the same table that need this research too are not listed, so a table
      // gives at most one item per research.
      break;
    }
  }
}

// Adds the enabled but unfinished researches of the player's race. It removes nothing, and
// OnResearchEnabled skips known items, so calling it again makes no duplicates.
void CAIResearchManager::RefreshResearchList() {
  CGamePlayer* gp = m_pOwner && m_pOwner->GetOwner() ? m_pOwner->GetOwner()->m_pGamePlayer : nullptr;
  if (!gp) return;
  for (ResearchID r = 1; r < GetResearchCount(); ++r) {
    const CResearchRecord* rec = GetResearchRecord(r);
    if (rec && rec->m_nRace == gp->m_nRace && gp->IsResearchEnabled(r) && !gp->IsResearchResearched(r))
      OnResearchEnabled(r, 1);
  }
}

// Disabling takes the same path as finishing: in both cases the research can no longer be chosen,
// so its items go.
void CAIResearchManager::OnResearchEnabled(ResearchID r, int32_t enabled) {
  if (!enabled) {
    OnResearchDone(r);
    return;
  }
  std::vector<CAIResearchItem> products;
  CollectProducts(r, products);
  for (const CAIResearchItem& p : products) {
    // Products at record 1 or 2 are listed only while the matching queen option is on. The option
    // is read at this moment; switching it later does not change items already stored.
    if (p.nLevel == 2 && !(m_pOwner && m_pOwner->HasOption(eAIControlQueenType3))) continue;
    if (p.nLevel == 1 && !(m_pOwner && m_pOwner->HasOption(eAIControlQueenType2))) continue;
    // An item is identified by object and research together, so one object may be listed under two
    // researches.
    const bool known = std::any_of(m_arrItems.begin(), m_arrItems.end(), [&](const CAIResearchItem& i) {
      return i.nObject == p.nObject && i.nResearch == p.nResearch;
    });
    if (known) continue;
    m_arrItems.push_back(p);
    m_Obtainable.Classify(p.nObject);
  }
}

void CAIResearchManager::OnResearchDone(ResearchID r) {
  const size_t before = m_arrItems.size();
  m_arrItems.erase(std::remove_if(m_arrItems.begin(), m_arrItems.end(),
                                  [r](const CAIResearchItem& i) { return i.nResearch == r; }),
                   m_arrItems.end());
  // If no item was removed, the depths stay as they are. This keeps a second report of the same
  // research from lowering them twice.
  if (m_arrItems.size() == before || !m_pOwner || !m_pOwner->GetOwner()) return;
  // The remaining researches that depended on this one come a step nearer: depth 2 becomes 1.
  // Depth 0 is left alone, since the field is unsigned and would wrap to 255.
  for (CAIResearchItem& i : m_arrItems)
    if (i.nDepth > 0 && m_pOwner->GetOwner()->DependsOnResearch(i.nResearch, r)) --i.nDepth;
}

// Looks at each stage a start can be in: the AI's own order queue, the player's pending commands,
// the player's research queue and the research buildings. Leaving one out would let the same
// research be ordered twice while it passes through that stage.
bool CAIResearchManager::IsResearchUnderWay(ResearchID r) const {
  if (r <= 0 || !m_pOwner) return false;
  if (m_pOwner->HasResearchOrder(r)) return true;
  CPlayer* p = m_pOwner->GetOwner();
  if (!p) return false;
  for (int32_t i = 0; i < p->GetPendingCount(); ++i) {
    const PendingCommand& e = p->GetPending(i);
    if (e.nKind == PENDING_ORDER && e.pCommand && e.pCommand->m_nType == eCommandPlayerStartResearch &&
        e.pCommand->m_ResearchID == r)
      return true;
  }
  return p->HasResearchUnderWay(r) || p->FindResearchBuilding(r) != nullptr;
}

// Asks whether something of the wanted kind is already on its way. Queued AI orders are compared
// by their exact keys, because their research may not be chosen yet; running researches are judged
// by the products they yield.
bool CAIResearchManager::IsResearchPending(uint32_t kinds, uint32_t abilities) const {
  if (!m_pOwner) return false;
  for (int32_t i = 0; i < m_pOwner->GetQueue().Size(); ++i) {
    const CAIOrder* o = m_pOwner->GetQueue().At(i);
    if (o->m_nType == eCommandPlayerStartResearch && static_cast<uint32_t>(o->m_nKindKey) == kinds &&
        static_cast<uint32_t>(o->m_nWorkKey) == abilities)
      return true;
  }
  CPlayer* p = m_pOwner->GetOwner();
  if (!p) return false;
  auto yields = [&](ResearchID r) {
    std::vector<CAIResearchItem> products;
    CollectProducts(r, products);
    for (const CAIResearchItem& item : products) {
      // For buildings the second key is a building AI type, a plain number, so it is compared for
      // equality and not as a bit mask.
      if (kinds == eBuilding) {
        if (IsClassOf(static_cast<uint32_t>(GetParamInt(item.nObject, RV_CLASS_ID)), CLASS_BUILDING) &&
            GetBuildingAIType(item.nObject) == static_cast<int32_t>(abilities))
          return true;
        continue;
      }
      CAIObjectType t;
      t.Classify(item.nObject);
      // One single product must have all the wanted bits; two products that each cover half do not
      // count.
      if ((t.m_dwKinds & kinds) == kinds && (t.m_dwAbilities & abilities) == abilities) return true;
    }
    return false;
  };
  for (const ResearchQueueEntry& e : p->m_arrResearchQueue)
    if (yields(e.nResearch)) return true;
  for (CActive* object : p->m_arrBuildings)
    if (const auto* b = dynamic_cast<const CBuilding*>(object))
      for (const CResearchEntry& e : b->m_arrResearch)
        if (yields(e.m_Research)) return true;
  return false;
}

// Queues a start order, with priority 12 when urgent and 7 otherwise. Nothing happens if the
// research is under way. The two keys are stored so that IsResearchPending can recognise the order
// later.
void CAIResearchManager::QueueResearch(ResearchID r, uint32_t kinds, uint32_t works, bool urgent) {
  if (!m_pOwner || IsResearchUnderWay(r)) return;
  CAIOrder* order = CAIOrder::Create(eCommandPlayerStartResearch, urgent ? 12 : 7);
  if (!order) return;
  order->m_ResearchID = r;
  order->m_nKindKey = static_cast<int32_t>(kinds);
  order->m_nWorkKey = static_cast<int32_t>(works);
  m_pOwner->AddAIOrder(order);
  // Gives up the reference held here since Create; the order must not be touched after this.
  order->Release();
}

// Derives the order's keys from the research's products, all classified into one object, so that
// the order can be found by kind as well as by ID.
void CAIResearchManager::StartResearch(ResearchID r) {
  std::vector<CAIResearchItem> products;
  CollectProducts(r, products);
  CAIObjectType type;
  for (const CAIResearchItem& p : products) type.Classify(p.nObject);
  QueueResearch(r, type.m_dwKinds, type.m_dwAbilities, false);
}

// Rates how well an object serves the wanted kinds k and work key w; kNoScore means it does not
// fit. The branches are tried in order and the first kind bit found decides, so further bits in k
// are ignored. The scales differ from kind to kind, so scores compare only within one kind.
int32_t CAIResearchManager::Score(ParamID id, uint32_t k, uint32_t w) {
  const CParamRecord* r = GetParamRecord(id);
  if (!r) return kNoScore;
  const uint32_t cls = static_cast<uint32_t>(r->GetInt(RV_CLASS_ID));
  auto v = [r](int32_t i) { return r->GetInt(i); };
  if (k & eEngine) return IsClassOf(cls, CLASS_EQUIPMENT49) && v(RV_EQUIPMENT_KIND) == 1 ? v(RV_EQUIPMENT_SPEED0) + v(RV_EQUIPMENT_AIR_SPEED) : kNoScore;
  if (k & eCannon) {
    if (!IsClassOf(cls, CLASS_CANNON)) return kNoScore;
    CAIObjectType t;
    t.Classify(id);
    const uint32_t want = w & kAIWeaponWorkMask;
    if (want && !(t.m_dwAbilities & want)) return kNoScore;
    int32_t s = 150 + 20 * ai_research::CountBits(t.m_dwAbilities & want);
    // The tenth is fixed before the bonuses, so they add up without compounding. With two wanted
    // abilities met, s is 190 and the tenth 19; a stunning missile adds 57 for 247, and an aim
    // tolerance then raises that to 370.
    const int32_t tenth = s / 10;
    const CParamRecord* m = GetParamRecord(static_cast<ParamID>(v(RV_CANNON_MISSILE)));
    if (m && m->GetInt(RV_MISSILE_STUN_TICKS) > 0) s += 3 * tenth;
    if (m && (m->GetInt(RV_MISSILE_FLAGS) & MREC_IGNORES_REDUCTION)) s += tenth;
    for (uint32_t bit : {static_cast<uint32_t>(eAntiShield), static_cast<uint32_t>(eChemical),
                         static_cast<uint32_t>(eAntiMind)})
      if (t.m_dwAbilities & bit) s += tenth;
    if (v(RV_CANNON_AIM_TOLERANCE) != 0) s = s * 3 / 2;
    return s;
  }
  if (k & eMissile) {
    if (!IsClassOf(cls, CLASS_MISSILE)) return kNoScore;
    // Each requested property is a condition, not a bonus: a missile lacking one of them is
    // refused.
    if (((w & eChemical) && v(RV_MISSILE_CHEMICAL_DAMAGE) <= 0) || ((w & eAntiMind) && v(RV_MISSILE_MIND_DAMAGE) <= 0) || ((w & eBomb) && v(RV_MISSILE_KIND) != WEAPON_FALLING) ||
        ((w & eSpecialWeapon) && v(RV_MISSILE_KIND) != WEAPON_BALLISTIC))
      return kNoScore;
    int32_t s = 0;
    for (int32_t i = RV_MISSILE_DAMAGE0; i <= RV_MISSILE_DAMAGE0 + 5; ++i) s += v(i);
    // An intercepting missile gains 30 percent and a decoy 20, so 200 becomes 260 or 240. Other
    // kinds are refused when missile defence is wanted.
    if (w & eAntiMissile) {
      if (v(RV_MISSILE_KIND) == WEAPON_INTERCEPT)
        s = s * 13 / 10;
      else if (v(RV_MISSILE_KIND) == WEAPON_DECOY)
        s = s * 12 / 10;
      else
        return kNoScore;
    }
    if ((w & eEnergyDisperse) && (v(RV_MISSILE_FLAGS) & MREC_IGNORES_REDUCTION)) s = s * 14 / 10;
    return s;
  }
  if (k & eShield) return IsClassOf(cls, CLASS_EQUIPMENT49) ? v(RV_EQUIPMENT_SHIELD) : kNoScore;
  if (k & eArmour) {
    if (!IsClassOf(cls, CLASS_EQUIPMENT49) || v(RV_EQUIPMENT_KIND) != 2) return kNoScore;
    int32_t s = 150 + v(RV_EQUIPMENT_SHIELD);
    // Without a named protection all three armour columns count; otherwise only the named ones do.
    // The base of 150 and the shield are added either way.
    const bool any = w & (eAntiChemical | eAntiLaser | eAntiClassic);
    if (!any || (w & eAntiChemical)) s += v(RV_EQUIPMENT_ARMOUR0 + 2);
    if (!any || (w & eAntiLaser)) s += v(RV_EQUIPMENT_ARMOUR0 + 1);
    if (!any || (w & eAntiClassic)) s += v(RV_EQUIPMENT_ARMOUR0);
    return s;
  }
  if (k & eBuilding) {
    // The work key is the wanted building AI type.
    if (!IsClassOf(cls, CLASS_BUILDING)) return kNoScore;
    const int32_t a = GetBuildingAIType(id), want = static_cast<int32_t>(w);
    auto defence = [](int32_t t, bool planes) {
      return ai_base::IsDefensiveType(t) || (planes && t == AI_PLANES_FACTORY);
    };
    // An exact match gives 7, above the 5 to 1 that other defensive types get as substitutes. A
    // planes factory may be such a substitute, but a request for a planes factory itself does not
    // enter this branch.
    if (defence(want, false)) {
      if (a == want) return 7;
      if (!defence(a, true)) return kNoScore;
      return a == 1 ? 5 : a == 8 ? 4 : a == 10 ? 3 : a == 9 ? 2 : 1;
    }
    if (want == AI_SPECIAL_WEAPON && v(BV_KIND) == BUILDING_KIND_SPECIAL_WEAPON) return 5;
    return a == want ? 1 : kNoScore;
  }
  if (k & kAIUnitKindMask) return ChassisScore(id, k);
  if (k & eSpyEquipment) {
    if (!IsClassOf(cls, CLASS_EQUIPMENT29)) return kNoScore;
    CAIObjectType t;
    t.Classify(id);
    const uint32_t a = t.m_dwAbilities;
    // The two values share no bits, so the OR works as a sum: 8 and 7 together give 15.
    int32_t s = ((a & (eJammer | eAntiJammer)) ? 8 : 0) | ((a & (eAttackChaos | eAntiChaos)) ? 7 : 0);
    if (a & (eShadow | eAntiShadow)) s += 6;
    if (a & eHPRegeneration) s += 7;
    // If the work key names none of the masked abilities, the general value is scaled by 1000.
    // Otherwise each match is worth 5000 and s, at most 28 here, merely breaks ties: two matches
    // with s at 15 give 10015.
    if ((w & 0x700FC0) == 0) {
      if (a & eEnergyDisperse) s += 5;
      if (a & eInfrared) s += 5;
      if (a & eAntiMind) s += 4;
      return s * 1000;
    }
    return 5000 * ai_research::CountBits(a & w & 0x700FC0) + s;
  }
  return kNoScore;
}

// Rates a chassis by its protection and hit points, times its speed, times its slots. A sum of
// 1000, speed 50 and two slots give 1000 * 50 * 3 = 150000. An air speed raises that to 225000,
// and with the spy kind wanted as well it becomes 675000.
int32_t CAIResearchManager::ChassisScore(ParamID id, uint32_t k) {
  const CParamRecord* r = GetParamRecord(id);
  if (!r) return kNoScore;
  const uint32_t cls = static_cast<uint32_t>(r->GetInt(RV_CLASS_ID));
  auto v = [r](int32_t i) { return r->GetInt(i); };
  // The laser test works both ways: a laser unit fits only a request for one, and such a request
  // takes nothing else.
  if (!IsClassOf(cls, CLASS_UNIT) || IsClassOf(cls, CLASS_LASER_UNIT) != ((k & eLaserUnit) != 0)) return kNoScore;
  CAIObjectType t;
  t.Classify(id);
  if (k && !AIFitsPlatoonKinds(k, t.m_dwKinds)) return kNoScore;
  // Counting starts at 1, so a chassis without slots does not have its score multiplied to zero.
  int32_t slots = 1;
  for (int32_t i = RV_ACTIVE_SLOT_MASK0; i <= RV_ACTIVE_SLOT_MASK0 + 9; ++i) slots += v(i) != 0 ? 1 : 0;
  const int64_t h = std::max(v(RV_UNIT_GROUND_SPEED), v(RV_UNIT_AIR_SPEED));
  int64_t s = static_cast<int64_t>(v(RV_ACTIVE_SHIELD) + 10 * v(RV_ACTIVE_HP_REGEN) + v(RV_ACTIVE_ARMOUR0 + 2) +
                                   v(RV_ACTIVE_ARMOUR0 + 1) + v(RV_ACTIVE_ARMOUR0) + v(RV_STOREABLE_MAX_HP)) *
              h * slots;
  if (v(RV_UNIT_AIR_SPEED) > 0) s = (k & eUseSpyEnemy) ? s * 3 : s * 3 / 2;
  if (k & eUseSpyEnemy) s = s * 3 / 2;
  // The product is formed in 64 bits and then held to 32. The lower bound stays one above
  // INT32_MIN, the starting best in ChooseResearch, so a rated chassis can still beat it.
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN + 1, INT32_MAX));
}

// Returns the research whose product suits the request best, or -1 if the kind is unknown or
// nothing fits. It looks only at m_arrItems, so a research must have been enabled and listed
// first. A level of 0 means no preferred level.
ResearchID CAIResearchManager::ChooseResearch(uint32_t k, uint32_t w, int32_t level) const {
  const uint32_t known = eEngine | eCannon | eMissile | eShield | eArmour | eBuilding | kAIUnitKindMask | eSpyEquipment;
  if (!(k & known)) return -1;
  int32_t bestScore = INT32_MIN, bestLevel = 0, bestDepth = 100;
  ResearchID best = -1;
  for (const CAIResearchItem& item : m_arrItems) {
    if (item.nResearch == best) continue;
    // With a preferred level, items further from it than the present best are passed over; without
    // one, deeper items are. The starting depth of 100 lies above the maximum of 10, so it
    // excludes nothing.
    if (level != 0 ? std::abs(bestLevel - level) < std::abs(item.nLevel - level) : item.nDepth > bestDepth) continue;
    int32_t s = Score(item.nObject, k, w);
    if (s == kNoScore) continue;
    if (item.bMountable && IsClassOf(static_cast<uint32_t>(GetParamInt(item.nObject, RV_CLASS_ID)), 0x19)) s += 5;
    // Nearness comes before quality. With a best of 300 at depth 1, an item scoring 120 at depth 0
    // takes over, while one scoring 500 at depth 2 does not. At equal depth the higher score wins,
    // and a tie keeps the earlier item.
    if ((s > bestScore && item.nDepth <= bestDepth) || item.nDepth < bestDepth) {
      bestScore = s, best = item.nResearch, bestLevel = item.nLevel, bestDepth = item.nDepth;
    }
  }
  return best;
}

// Returns false while the order has to wait and true when it is settled. A settled order carries
// the research to start in m_ResearchID; a value of 0 or less means there is none.
bool CAIResearchManager::ExecuteResearchOrder(CAIOrder* order) {
  if (!m_pOwner || !m_pOwner->HasOption(eAIControlResearch)) return true;
  // With neither a research building nor an order to build one, waiting would be pointless, so the
  // order ends.
  if (m_pOwner->CountResearchBuildings(false) == 0 &&
      m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_RESEARCH_CENTER, 0, 3) == 0)
    return true;
  // Buildings exist or are ordered but none has a free place, so the order stays undecided. The
  // choice is made later, from the items known then.
  if (m_pOwner->CountResearchBuildings(true) <= 0) return false;
  if (order->m_ResearchID > 0) return true;
  const ResearchID r = ChooseResearch(static_cast<uint32_t>(order->m_nKindKey),
                                      static_cast<uint32_t>(order->m_nWorkKey), 0);
  if (r <= 0) return true;
  order->m_ResearchID = IsResearchUnderWay(r) ? 0 : r;
  return true;
}

// The owner test here also covers StepCounterResearch, which uses the owner without checking it.
void CAIResearchManager::Step() {
  if (!m_pOwner || !m_pOwner->HasOption(eAIControlResearch) || m_arrItems.empty() ||
      m_pOwner->CountResearchBuildings(false) <= 0)
    return;
  bool queued = false;
  StepCounterResearch(&queued);
}

void CAIResearchManager::StepCounterResearch(bool* queued) {
  if (!m_pOwner->HasOption(eAIControlCounterResearch)) return;
  const int32_t now = static_cast<int32_t>(m_pOwner->GetTick() / 30);
  if (now - m_nLastCounterResearch < 30) return;
  // The time is stored before the search, so a search that finds nothing also waits the full 30
  // units, or 900 ticks.
  m_nLastCounterResearch = now;
  CPlayer* self = m_pOwner->GetOwner();
  CWorld* w = m_pOwner->GetWorld();
  const CPlayerServices& s = GetPlayerServices();
  for (int32_t i = 0; w && i < 16; ++i) {
    CPlayer* other = w->m_arrPlayers[i];
    if (i == m_pOwner->GetPlayerNumber() || !m_pOwner->IsActiveSlot(i)) continue;
    if (!m_pOwner->HasOption(eAIControlAllEnemies) && !self->IsEnemyPlayer(other)) continue;
    // The enemy's researches under way past a fifth of their time.
    for (const ResearchQueueEntry& e : other->m_arrResearchQueue) {
      const CActive* building = other->FindResearchBuilding(e.nResearch);
      if (!building || !s.researchBuildingState) continue;
      // The duration test also prevents a division by zero. The percentage is a whole number: 10
      // of 50 gives 20 and passes, 9 of 50 gives 18 and does not.
      if (e.cost.m_nDuration <= 0 || e.cost.m_nProgress * 100 / e.cost.m_nDuration <= 19) continue;
      std::vector<CAIResearchItem> products;
      CollectProducts(e.nResearch, products);
      for (const CAIResearchItem& p : products) {
        bool urgent = false;
        const ResearchID answer = FindCounterResearch(p.nObject, &urgent);
        // Checked per product, so when two enemy products lead to the same answer, the order
        // queued for the first stops the second.
        if (answer > 0 && !IsResearchUnderWay(answer)) {
          // The keys can be 0 because the order already names its research, and
          // ExecuteResearchOrder then skips the choice.
          QueueResearch(answer, 0, 0, urgent);
          *queued = true;
        }
      }
    }
  }
}

// Finds an answer to an enemy product among the player's own listed researches. The tests run in
// order and the first hit decides: a product with both jammer and laser abilities is answered by
// an anti-jammer. Armour, engines and products without a match give -1.
ResearchID CAIResearchManager::FindCounterResearch(ParamID product, bool* urgent) const {
  CAIObjectType t;
  t.Classify(product);
  if (t.m_dwKinds & (eArmour | eEngine)) return -1;
  *urgent = false;
  if (IsClassOf(static_cast<uint32_t>(GetParamInt(product, RV_CLASS_ID)), CLASS_UNIT) && (t.m_dwKinds & eTank))
    return ChooseResearch(eTank, 0, 0);
  if (t.m_dwAbilities & eJammer) return ChooseResearch(eSpyEquipment, eAntiJammer, 0);
  if (t.m_dwAbilities & eShadow) return ChooseResearch(eSpyEquipment, eAntiShadow, 0);
  if (t.m_dwAbilities & eLaser) return ChooseResearch(eArmour, eAntiLaser, 0);
  if (t.m_dwAbilities & eChemical) return ChooseResearch(eArmour, eAntiChemical, 0);
  return -1;
}

// Takes the next entry of the variant's list and returns it, even if it was already under way and
// nothing new was queued. A result of -1 means the list is used up or the variant has none, as
// with the default variant 3.
int32_t CAIResearchManager::StepVariantResearch() {
  if (!m_pOwner || m_pOwner->m_nVariant < 0 || m_pOwner->m_nVariant > 2) return -1;
  std::vector<ResearchID>& list = m_arrVariantResearch[m_pOwner->m_nVariant];
  CGamePlayer* gp = m_pOwner->GetOwner() ? m_pOwner->GetOwner()->m_pGamePlayer : nullptr;
  // Entries that are disabled or finished when they reach the front are erased, not put off.
  // Without a game player the whole list is emptied.
  while (!list.empty() && (!gp || !gp->IsResearchEnabled(list.front()) || gp->IsResearchResearched(list.front())))
    list.erase(list.begin());
  if (list.empty()) return -1;
  const ResearchID r = list.front();
  list.erase(list.begin());
  if (!IsResearchUnderWay(r)) StartResearch(r);
  return r;
}

// Returns the chosen engine research even when QueueResearch declined it as already under way; -1
// means no engine can be researched.
int32_t CAIResearchManager::StepEngineResearch() {
  const ResearchID r = ChooseResearch(eEngine, 0, 0);
  if (r > 0) QueueResearch(r, eEngine, 0, false);
  return r;
}

// The sequence of writes is the save format, and Load reads it back field by field. A new field
// needs a matching read and a version test there, or older saves would be read out of step.
void CAIResearchManager::Save(CStream* s) {
  WriteObjectReference(s, m_pOwner);
  s->WriteU32(static_cast<uint32_t>(m_arrItems.size()));
  for (const CAIResearchItem& i : m_arrItems) {
    WriteParamID(s, i.nObject);
    WriteResearchID(s, i.nResearch);
    s->WriteByte(i.nLevel);
    s->WriteByte(i.nDepth);
    s->WriteU32(static_cast<uint32_t>(i.bMountable));
  }
  s->WriteU32(static_cast<uint32_t>(m_nLastCounterResearch));
  s->WriteU32(m_Available.m_dwKinds);
  s->WriteU32(m_Available.m_dwAbilities);
  s->WriteU32(m_Obtainable.m_dwKinds);
  s->WriteU32(m_Obtainable.m_dwAbilities);
  for (const auto& list : m_arrVariantResearch) {
    s->WriteU32(static_cast<uint32_t>(list.size()));
    for (ResearchID r : list) WriteResearchID(s, r);
  }
  ai_research::WriteDouble(s, m_fAntiUnitMinRelation);
  ai_research::WriteDouble(s, m_fAntiUnitMaxRelation);
  s->WriteU32(static_cast<uint32_t>(m_nAntiUnitMaxKillTicks));
  s->WriteU32(static_cast<uint32_t>(m_nAntiUnitMinKillTicks));
  SaveAntiUnits(s);
  s->WriteU32(static_cast<uint32_t>(m_bChanged));
  SaveDesigns(s);
}

void CAIResearchManager::SaveAntiUnits(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_arrAntiUnits.size()));
  s->WriteU32(static_cast<uint32_t>(m_nAntiUnitsGrowBy));
  for (const CAIAntiUnitEntry& e : m_arrAntiUnits) {
    WriteObjectReference(s, e.pEnemy);
    // LoadAntiUnits reads this word and drops it, so it must stay for the following fields to line
    // up.
    s->WriteU32(0);
    s->WriteU32(static_cast<uint32_t>(e.nKillTicks));
    s->WriteU32(static_cast<uint32_t>(e.nKilledInTicks));
    WriteParamID(s, e.nChassis);
    WriteParamID(s, e.nWeapon);
    s->WriteU32(static_cast<uint32_t>(e.bSelected));
    s->WriteU32(static_cast<uint32_t>(e.nDesign));
    WriteParamID(s, e.nWeaponTable);
    s->WriteU32(static_cast<uint32_t>(e.nOnGround));
  }
}

void CAIResearchManager::LoadAntiUnits(CStream* s) {
  m_arrAntiUnits.clear();
  uint32_t count = 0;
  int32_t growBy = 0;
  if (!ai_research::ReadCount(s, &count) || !s->ReadI32(&growBy)) return;
  // A stored -1 leaves the present growth step unchanged.
  if (growBy != -1) m_nAntiUnitsGrowBy = growBy;
  for (uint32_t n = 0; n < count && ai_research::Ok(s); ++n) {
    CAIAntiUnitEntry e;
    ReadObjectReference(s, &e.pEnemy);
    int32_t reserved = 0;
    s->ReadI32(&reserved);
    s->ReadI32(&e.nKillTicks);
    s->ReadI32(&e.nKilledInTicks);
    e.nChassis = ReadParamID(s);
    e.nWeapon = ReadParamID(s);
    s->ReadI32(&e.bSelected);
    s->ReadI32(&e.nDesign);
    e.nWeaponTable = ReadParamID(s);
    s->ReadI32(&e.nOnGround);
    // An entry is kept only if all its fields were read, so a stream that ends early leaves no
    // half-filled entry behind.
    if (ai_research::Ok(s)) m_arrAntiUnits.push_back(std::move(e));
  }
}

void CAIResearchManager::SaveDesigns(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_arrDesigns.size()));
  s->WriteU32(static_cast<uint32_t>(m_nDesignsGrowBy));
  for (const CObjectTemplate& d : m_arrDesigns) d.Write(s);
}

void CAIResearchManager::LoadDesigns(CStream* s) {
  m_arrDesigns.clear();
  uint32_t count = 0;
  int32_t growBy = 0;
  if (!ai_research::ReadCount(s, &count) || !s->ReadI32(&growBy)) return;
  if (growBy != -1) m_nDesignsGrowBy = growBy;
  for (uint32_t n = 0; n < count && ai_research::Ok(s); ++n) {
    CObjectTemplate d;
    // A design that cannot be read marks the whole stream as damaged; the designs read before it
    // remain in the list.
    if (!d.Read(s)) return ai_research::Damage(s);
    m_arrDesigns.push_back(std::move(d));
  }
}

void CAIResearchManager::Load(CStream* s) {
  // The computer player owns this; a fresh one read here would have no owner.
  m_pOwner = ReadBorrowedReference<CAIPlayer>(s);
  m_arrItems.clear();
  uint32_t count = 0;
  if (!ai_research::ReadCount(s, &count)) return;
  for (uint32_t n = 0; n < count && ai_research::Ok(s); ++n) {
    CAIResearchItem i;
    i.nObject = ReadParamID(s);
    i.nResearch = ReadResearchID(s);
    s->ReadU8(&i.nLevel);
    s->ReadU8(&i.nDepth);
    s->ReadI32(&i.bMountable);
    if (ai_research::Ok(s)) m_arrItems.push_back(i);
  }
  s->ReadI32(&m_nLastCounterResearch);
  s->ReadU32(&m_Available.m_dwKinds);
  s->ReadU32(&m_Available.m_dwAbilities);
  s->ReadU32(&m_Obtainable.m_dwKinds);
  s->ReadU32(&m_Obtainable.m_dwAbilities);
  for (auto& list : m_arrVariantResearch) {
    list.clear();
    if (!ai_research::ReadCount(s, &count)) return;
    for (uint32_t n = 0; n < count && ai_research::Ok(s); ++n) {
      const ResearchID r = ReadResearchID(s);
      if (ai_research::Ok(s)) list.push_back(r);
    }
  }
  ai_research::ReadDouble(s, &m_fAntiUnitMinRelation);
  ai_research::ReadDouble(s, &m_fAntiUnitMaxRelation);
  s->ReadI32(&m_nAntiUnitMaxKillTicks);
  s->ReadI32(&m_nAntiUnitMinKillTicks);
  // Older saves hold no table and no designs: the table is made again at
  // the next planning.
  const bool kept = s->IsVersionAtLeast(ai_research::kVersion217);
  if (kept)
    LoadAntiUnits(s);
  else
    m_arrAntiUnits.clear();
  s->ReadI32(&m_bChanged);
  // The changed flag lies between the table and the designs in the save, which is why the version
  // result is used twice.
  if (kept) {
    LoadDesigns(s);
  } else {
    m_arrDesigns.clear();
    // Overrides the flag just read, so this must come after that read.
    m_bChanged = 1;
  }
  if (ai_research::Ok(s) &&
      (!ai_research::IsRelation(m_fAntiUnitMinRelation) || !ai_research::IsRelation(m_fAntiUnitMaxRelation))) {
    // A relation that is not finite or is out of range makes the load fail, and both are zeroed so
    // that the bad value is not used further.
    s->m_State = STREAM_ERROR;
    m_fAntiUnitMinRelation = m_fAntiUnitMaxRelation = 0;
  }
}

// Feeds the state that must agree between equal games into the hash. List sizes go in before the
// entries, so an entry that moves from one variant list to the next changes the sequence.
void CAIResearchManager::HashState(CStateHash& hash) const {
  hash.AddI32(static_cast<int32_t>(m_arrItems.size()));
  for (const CAIResearchItem& i : m_arrItems) {
    hash.AddU32(i.nObject);
    hash.AddI32(i.nResearch);
    hash.AddU32(i.nLevel);
    hash.AddU32(i.nDepth);
    hash.AddI32(i.bMountable);
  }
  hash.AddI32(m_nLastCounterResearch);
  hash.AddU32(m_Available.m_dwKinds);
  hash.AddU32(m_Available.m_dwAbilities);
  hash.AddU32(m_Obtainable.m_dwKinds);
  hash.AddU32(m_Obtainable.m_dwAbilities);
  for (const auto& list : m_arrVariantResearch) {
    hash.AddI32(static_cast<int32_t>(list.size()));
    for (ResearchID r : list) hash.AddI32(r);
  }
  hash.AddI32(m_nAntiUnitMaxKillTicks);
  hash.AddI32(m_nAntiUnitMinKillTicks);
  hash.AddI32(ai_research::HashedRelation(m_fAntiUnitMinRelation));
  hash.AddI32(ai_research::HashedRelation(m_fAntiUnitMaxRelation));
  hash.AddI32(m_bChanged);
  hash.AddI32(static_cast<int32_t>(m_arrAntiUnits.size()));
  for (const CAIAntiUnitEntry& e : m_arrAntiUnits) {
    // The enemy enters by its type ID, with 0 for none, because a pointer's value differs from run
    // to run.
    hash.AddU32(e.pEnemy ? e.pEnemy->m_nParamID : 0);
    hash.AddI32(e.nKillTicks);
    hash.AddI32(e.nKilledInTicks);
    hash.AddU32(e.nChassis);
    hash.AddU32(e.nWeapon);
    hash.AddI32(e.bSelected);
    hash.AddI32(e.nDesign);
    hash.AddU32(e.nWeaponTable);
    hash.AddI32(e.nOnGround);
  }
  hash.AddI32(static_cast<int32_t>(m_arrDesigns.size()));
  for (const CObjectTemplate& d : m_arrDesigns) d.HashState(hash);
}
