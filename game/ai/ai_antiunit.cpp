// Kill-time estimates and the research manager's anti-unit relation table:
// for each enemy object that matters, the chassis and weapon of ours that
// kill it fastest relative to how fast it kills them; the weapon choice for
// a standing object's slots and weapon research against weak answers.
#include <algorithm>
#include <climits>

#include "game/ai/ai_army_util.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_queries.h"

using namespace ai_army;

namespace ai_antiunit {

bool IsUnitRecord(ParamID id) { return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_UNIT); }
bool IsBuildingRecord(ParamID id) {
  return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING);
}
bool IsPlaneRecord(ParamID id) { return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), 0x1002025); }
bool IsWeaponRecord(ParamID id) { return IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_CANNON); }

// Weapon slots of a chassis: its record values 25..28 that are set.
int32_t SlotCount(ParamID chassis) {
  // Zero is a possible result. AnalyzeEnemyObject passes over such chassis before it divides a
  // kill estimate by this count.
  int32_t n = 0;
  for (int32_t i = 0; i < 4; ++i) n += GetParamInt(chassis, RV_ACTIVE_SLOT_MASK0 + i) != 0 ? 1 : 0;
  return n;
}

// Hits (already counted) to ticks: salvo, area effect and shot interval.
int32_t HitsToTicks(int64_t hits, const CParamRecord* weapon, const CParamRecord* missile) {
  // INT32_MAX hits means "never dies". It has to be caught before the divisions below, which would
  // turn it into an ordinary finite number.
  if (hits >= INT32_MAX) return kAINoKillTicks;
  const int32_t salvo = GetUnitHooks().weaponSalvoSize ? GetUnitHooks().weaponSalvoSize(weapon) : 1;
  // Rounds down but never below one hit: 10 hits with a salvo of 4 become 2.
  if (salvo > 1) hits = std::max<int64_t>(1, hits / salvo);
  int32_t radius = 0;
  // The largest of the six range values counts as the missile's area radius.
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5; ++i) radius = std::max(radius, missile->GetInt(i));
  // A radius above 1 takes off three tenths of the hits: 10 become 7, while a single hit stays 1
  // because of the floor.
  if (radius > 1) hits = std::max<int64_t>(1, hits * 7 / 10);
  // A reload of 0 counts as 1 tick, so an estimate is never free. The product is 64-bit and
  // anything that does not fit an int32_t becomes "no kill"; 7 hits at reload 20 give 140 ticks.
  const int64_t t = hits * std::max(1, weapon->GetInt(RV_CANNON_RELOAD));
  return t >= INT32_MAX ? kAINoKillTicks : static_cast<int32_t>(t);
}

// The weapon and its missile when the weapon can hit that layer at all.
bool UsableAgainst(ParamID weaponId, bool ground, const CParamRecord** weapon, const CParamRecord** missile) {
  *weapon = weaponId ? GetParamRecord(weaponId) : nullptr;
  // On this exit *missile is left untouched, so callers may read their pointers only after a true
  // result.
  if (!*weapon || !((*weapon)->GetInt(RV_CANNON_TARGETS) & (ground ? WEAPON_HITS_GROUND : WEAPON_HITS_AIR))) return false;
  *missile = GetParamRecord(static_cast<ParamID>((*weapon)->GetInt(RV_CANNON_MISSILE)));
  if (!*missile) return false;
  const int32_t kind = (*missile)->GetInt(RV_MISSILE_KIND);
  // Decoy and intercept launchers are no answer to an object; AntiMissileWeaponFor looks for
  // exactly these two kinds.
  return kind != WEAPON_DECOY && kind != WEAPON_INTERCEPT;
}

// The product is taken in 64 bits so large values cannot overflow, and the result is cut toward
// zero: 33 at 75 percent gives 24.
int32_t RoundedPercent(int32_t v, int32_t percent) { return static_cast<int32_t>(int64_t(v) * percent / 100); }

}  // namespace ai_antiunit

using namespace ai_antiunit;

// Estimates the ticks one weapon needs to destroy a standing object. It settles the target's
// layer, rejects weapons that cannot reach it or whose missiles it can lure away, then has the
// object count the hits and HitsToTicks turn them into time. kAINoKillTicks is the answer for
// every rejection, so callers compare against it before using the number.
int32_t AIKillTicks(CStoreable* o, ParamID weaponId) {
  if (!o || !weaponId) return kAINoKillTicks;
  CActive* a = dynamic_cast<CActive*>(o);
  const uint32_t record = static_cast<uint32_t>(GetParamInt(o->m_nParamID, RV_UNIT_ABILITY));
  // A unit drives by its record's bits and those its equipment adds; off
  // the map, its record's landing to fire makes it a ground target.
  const CUnit* u = dynamic_cast<const CUnit*>(o);
  const uint32_t move = u ? u->GetAbilityFlags() : record;
  const bool unit = IsUnitObject(o);
  // Something that is no CActive counts as ground. A unit needs both to be on the ground and to
  // have ABILITY_GROUND, so a flyer that has merely landed on the map is still an air target.
  const bool ground = ((!a || a->IsOnGround()) && (!unit || (move & ABILITY_GROUND))) ||
                      (unit && !(o->m_nFlags & OBJ_ON_GRID) && (record & ABILITY_LANDS_TO_FIRE));
  const CParamRecord *weapon = nullptr, *missile = nullptr;
  if (!UsableAgainst(weaponId, ground, &weapon, &missile)) return kAINoKillTicks;
  if (missile->GetInt(RV_MISSILE_FLAGS) & MREC_LURABLE) {
    // The target's decoy launcher (its first special weapon, a part's or a
    // part's sub-weapon) lures these missiles away.
    const CCannon* special = a ? dynamic_cast<const CCannon*>(GetFirstSpecialWeapon(a)) : nullptr;
    if (special && special->GetWeaponKind() == WEAPON_DECOY) return kAINoKillTicks;
  }
  const CWeaponValues values = CWeaponValues::FromRecord(missile);
  return HitsToTicks(o->HitsToDestroy(&values, weapon->GetInt(RV_CANNON_PERCENT), 0), weapon, missile);
}

namespace ai_antiunit {

// A chassis' hit points and armour (its parts' added, as a standing object's
// armour takes them) against the weapon's missile, as a hit on a standing
// object.
int32_t DesignKillTicks(const CParamRecord* c, const int32_t armour[3], ParamID weaponId) {
  // Does by arithmetic what AIKillTicks asks of a standing object, since a design has no object to
  // ask. The caller supplies the armour, already summed, as percentages; both AIDesignKillTicks
  // overloads end here.
  const int32_t move = c->GetInt(RV_UNIT_ABILITY);
  const bool ground = IsClassOf(static_cast<uint32_t>(c->GetInt(RV_CLASS_ID)), CLASS_BUILDING) ||
                      (move & (ABILITY_LANDS_TO_FIRE | ABILITY_GROUND));
  const CParamRecord *weapon = nullptr, *missile = nullptr;
  if (!UsableAgainst(weaponId, ground, &weapon, &missile)) return kAINoKillTicks;
  const CWeaponValues w = CWeaponValues::FromRecord(missile);
  // Such a missile does nothing to hit points, and those are all this estimate counts.
  if (w.nFlags & MREC_SHIELD_ONLY) return kAINoKillTicks;
  int32_t d[6];
  std::copy(w.d, w.d + 6, d);
  const int32_t strength = weapon->GetInt(RV_CANNON_PERCENT);
  if (strength < 100) {
    // Only half of what the weapon lacks to 100 percent is taken off the damage: strength 60 gives
    // 80 percent, strength 0 gives 50.
    const int32_t s = (strength + 100) / 2;
    for (int32_t& v : d) v = RoundedPercent(v, s);
  }
  // The damage and armour arrays are ordered differently: damage 2 meets armour 2, but damage 3
  // meets armour 1. Damage 0 is not reduced by armour at all. Keep the pairing when changing
  // either array.
  d[1] = RoundedPercent(d[1], 100 - armour[0]);
  d[2] = RoundedPercent(d[2], 100 - armour[2]);
  d[3] = RoundedPercent(d[3], 100 - armour[1]);
  const int64_t perHit = int64_t(d[0]) + d[1] + d[2] + d[3];
  // 100 hit points against 30 a hit give 3 + 1 = 4 hits. When armour swallows all the damage,
  // INT32_MAX makes HitsToTicks answer "no kill" and the division by zero is avoided.
  const int64_t hits = perHit > 0 ? c->GetInt(RV_STOREABLE_MAX_HP) / perHit + 1 : INT32_MAX;
  return HitsToTicks(hits, weapon, missile);
}

}  // namespace ai_antiunit

// Rates the bare chassis with its record's armour only; the overload below adds the parts of a
// design.
int32_t AIDesignKillTicks(ParamID chassis, ParamID weaponId) {
  const CParamRecord* c = chassis ? GetParamRecord(chassis) : nullptr;
  if (!c || !weaponId) return kAINoKillTicks;
  int32_t armour[3];
  for (int32_t a = 0; a < 3; ++a) armour[a] = c->GetInt(RV_ACTIVE_ARMOUR0 + a);
  return DesignKillTicks(c, armour, weaponId);
}

int32_t AIDesignKillTicks(const CObjectTemplate& design, ParamID weaponId) {
  const CParamRecord* c = design.m_Chassis ? GetParamRecord(design.m_Chassis) : nullptr;
  if (!c || !weaponId) return kAINoKillTicks;
  int32_t armour[3];
  for (int32_t a = 0; a < 3; ++a) armour[a] = c->GetInt(RV_ACTIVE_ARMOUR0 + a);
  // Each armour type is capped at 100 after every part, so 80 plus 35 counts as 100. Above that,
  // the 100 - armour factor in DesignKillTicks would go negative and armour would subtract from
  // the other damage.
  for (const auto& slot : design.m_Slots)
    for (ParamID part : slot)
      if (part && IsClassOf(static_cast<uint32_t>(GetParamInt(part, RV_CLASS_ID)), 0x49))
        for (int32_t a = 0; a < 3; ++a)
          armour[a] = std::min(armour[a] + GetParamInt(part, RV_EQUIPMENT_ARMOUR0 + a), 100);
  return DesignKillTicks(c, armour, weaponId);
}

// --- the relation table --------------------------------------------------------------------

CAIAntiUnitEntry::CAIAntiUnitEntry(const CAIAntiUnitEntry& o)
    : pEnemy(o.pEnemy), nKillTicks(o.nKillTicks), nKilledInTicks(o.nKilledInTicks), nWeaponTable(o.nWeaponTable),
      nOnGround(o.nOnGround), bSelected(o.bSelected), nChassis(o.nChassis), nWeapon(o.nWeapon), nDesign(o.nDesign) {
  // Each entry owns one reference to its enemy, so a copy has to take its own; the destructor
  // gives one back per entry.
  if (pEnemy) pEnemy->AddRef();
}

CAIAntiUnitEntry::CAIAntiUnitEntry(CAIAntiUnitEntry&& o) noexcept
    : pEnemy(o.pEnemy), nKillTicks(o.nKillTicks), nKilledInTicks(o.nKilledInTicks), nWeaponTable(o.nWeaponTable),
      nOnGround(o.nOnGround), bSelected(o.bSelected), nChassis(o.nChassis), nWeapon(o.nWeapon), nDesign(o.nDesign) {
  // The reference moves over without being counted again, and clearing the source keeps its
  // destructor from releasing it. Being noexcept, this is also what lets a growing vector move
  // entries instead of copying them.
  o.pEnemy = nullptr;
}

CAIAntiUnitEntry& CAIAntiUnitEntry::operator=(CAIAntiUnitEntry o) noexcept {
  // The parameter is by value, so it is already a copy or a moved entry. After the swap it holds
  // the old enemy and releases it when it goes out of scope, which also makes self-assignment
  // work.
  std::swap(pEnemy, o.pEnemy);
  nKillTicks = o.nKillTicks, nKilledInTicks = o.nKilledInTicks, nWeaponTable = o.nWeaponTable;
  nOnGround = o.nOnGround, bSelected = o.bSelected, nChassis = o.nChassis, nWeapon = o.nWeapon, nDesign = o.nDesign;
  return *this;
}

CAIAntiUnitEntry::~CAIAntiUnitEntry() {
  if (pEnemy) pEnemy->Release();
}

void CAIAntiUnitEntry::SetEnemy(CStoreable* enemy) { HoldCounted(&pEnemy, enemy); }

double CAIAntiUnitEntry::Relation() const {
  // Above 1 our chassis outlasts the time it needs for the kill: killed in 600 ticks and killing
  // in 200 gives 3. Zero kill ticks do occur, for an estimate smaller than the number of slots it
  // is divided by, and rank as 1000.
  return nKillTicks <= 0 ? 1000.0 : static_cast<double>(nKilledInTicks) / nKillTicks;
}

// Decides whether an entry made for one enemy object also answers another, so that look-alikes
// share the analysis. Both must be buildings or both not, with the same weapon type and the same
// layer.
bool CAIAntiUnitEntry::Matches(CStoreable* o) const {
  if (!pEnemy || !o) return false;
  if (IsBuildingObject(o) != IsBuildingObject(pEnemy)) return false;
  const ParamID w = AIWeaponTypeOf(o);
  if (w != nWeaponTable) return false;
  CActive* a = dynamic_cast<CActive*>(o);
  // Objects that are no CActive count as on the ground, the same default AnalyzeEnemyObject uses
  // when it fills nOnGround.
  if ((a ? a->IsOnGround() : 1) != nOnGround) return false;
  // Armed units must also be of the same record. Unarmed units of different records share an
  // entry, and so do buildings with the same weapon type.
  return !(IsUnitObject(o) && w != 0 && o->m_nParamID != pEnemy->m_nParamID);
}

CGamePlayer* CAIResearchManager::GamePlayer() const {
  return m_pOwner && m_pOwner->GetOwner() ? m_pOwner->GetOwner()->m_pGamePlayer : nullptr;
}

void CAIResearchManager::AvailableWeapons(std::vector<ParamID>& out) const {
  // Cleared before the player is looked up, so without a game player the caller gets an empty list
  // and no leftovers.
  out.clear();
  if (CGamePlayer* gp = GamePlayer())
    for (ParamID id : gp->m_PartTypes.Items())
      if (IsWeaponRecord(id)) out.push_back(id);
}

// Finds the player's first template of this chassis that has the weapon as the main part of some
// slot and returns its ID, or -1 when there is none.
int32_t CAIResearchManager::FindDesignWith(ParamID chassis, ParamID weapon) const {
  CGamePlayer* gp = GamePlayer();
  if (!gp) return -1;
  for (const CObjectTemplate& t : gp->m_arrTemplates) {
    if (t.m_Chassis != chassis) continue;
    for (const auto& slot : t.m_Slots)
      if (slot[0] == weapon) return t.m_nId;
  }
  return -1;
}

// Appends one entry to the table for each pair of our chassis and a weapon it can carry that is
// able to kill the enemy, marks the one with the best relation as selected and returns its index.
// Returns -1, with nothing added, when no pair can do it. Existing entries are not checked, so
// callers ask HasEntryFor first.
int32_t CAIResearchManager::AnalyzeEnemyObject(CStoreable* enemy, uint32_t flags,
                                               std::vector<CAIAntiUnitEntry>& table) {
  CGamePlayer* gp = GamePlayer();
  CActive* a = dynamic_cast<CActive*>(enemy);
  if (!gp || !enemy) return -1;
  const bool queenRace = (GetRaceValue(gp->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_QUEEN) != 0;
  const CParamSet& chassisList = (flags & kAIAnalyseEnabledTypes) ? gp->m_UnitTypes : gp->m_AvailableUnits;
  // An enemy with damaged electronics is rated as unarmed, as is one without a cannon.
  CGameObject* enemyCannon = a && !a->IsElectronicsDamaged() ? a->GetFirstCannon() : nullptr;
  const ParamID enemyWeapon = enemyCannon ? enemyCannon->m_nParamID : 0;
  const int32_t enemyRange = enemyWeapon ? GetParamInt(enemyWeapon, RV_CANNON_RANGE) : 0;
  const int32_t onGround = a ? a->IsOnGround() : 1;
  const bool enemyBuilding = IsBuildingObject(enemy);
  std::vector<ParamID> weapons;
  AvailableWeapons(weapons);
  int32_t best = -1;
  for (ParamID c : chassisList.Items()) {
    const uint32_t cls = static_cast<uint32_t>(GetParamInt(c, RV_CLASS_ID));
    if (IsClassOf(cls, CLASS_LASER_UNIT) || IsClassOf(cls, CLASS_BOMB_UNIT) || SlotCount(c) == 0) continue;
    const bool unit = IsClassOf(cls, CLASS_UNIT);
    const int32_t move = GetParamInt(c, RV_UNIT_ABILITY);
    if (queenRace && unit && (GetParamInt(c, RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN)) continue;
    int32_t t = GetParamInt(c, RV_STOREABLE_MAX_HP);
    if (unit && !(move & ABILITY_GROUND)) {
      t = static_cast<int32_t>(int64_t(t) * 11 / 10);
      if (move & ABILITY_LANDS_TO_FIRE) t /= 2;
    }
    // The pointer leads into m_arrDesigns, which a later GetDesign may extend, so it is used up at
    // once and not kept across chassis.
    const CObjectTemplate* built = enemyWeapon ? GetDesign(c) : nullptr;
    int32_t killedIn = built ? AIDesignKillTicks(*built, enemyWeapon) : kAINoKillTicks;
    // For this race, flyers sent against a ground enemy are rated as dying 80 times faster, which
    // all but rules them out: 1600 ticks become 20. The floor of 1 keeps the value positive.
    if (killedIn <= 30000 && queenRace && unit && !(move & ABILITY_GROUND) && onGround)
      killedIn = std::max(1, killedIn / 80);
    // An unarmed enemy, or one too slow to matter, gives no useful time. The hit point figure on
    // top of a fixed base then ranks the tougher chassis higher.
    if (!enemyWeapon || killedIn >= 30000) killedIn = t + (enemyBuilding ? 3000 : m_nAntiUnitMaxKillTicks);
    std::vector<std::pair<ParamID, int32_t>> choices;  // weapon, design
    // A unit that cannot be designed is rated only with the weapon from its own record. Buildings
    // and designable units try every available weapon that fits a slot.
    if (unit && !(GetParamInt(c, RV_UNIT_FLAGS) & UNIT_FLAG_DESIGNABLE)) {
      const ParamID own = static_cast<ParamID>(GetParamInt(c, RV_ACTIVE_WEAPON));
      if (!own) continue;
      choices.emplace_back(own, -1);
    } else {
      for (ParamID w : weapons) {
        int32_t slot = 0;
        if (!FindFittingSlot(GetParamRecord(c), w, &slot)) continue;
        // A defensive building cannot close in, so weapons the enemy outranges are left out.
        if (!unit && enemyWeapon && GetParamInt(w, RV_CANNON_RANGE) < enemyRange) continue;
        choices.emplace_back(w, FindDesignWith(c, w));
      }
    }
    for (const auto& [w, design] : choices) {
      const int32_t estimate = AIKillTicks(enemy, w);
      if (estimate == kAINoKillTicks) continue;
      CAIAntiUnitEntry e;
      e.SetEnemy(enemy);
      // Assumes every slot carries this weapon: an estimate of 900 ticks on a chassis with three
      // slots becomes 300.
      e.nKillTicks = estimate / SlotCount(c);
      e.nKilledInTicks = killedIn;
      // Outranging an armed building by more than one lets us fire unanswered, so it is rated like
      // an unarmed one. Against range 8, a weapon of range 10 qualifies and one of range 9 does
      // not.
      if (enemyBuilding && enemyWeapon && enemyRange < GetParamInt(w, RV_CANNON_RANGE) - 1) e.nKilledInTicks = t + 3000;
      e.nWeaponTable = AIWeaponTypeOf(enemy);
      e.nOnGround = onGround;
      e.nChassis = c;
      e.nWeapon = w;
      e.nDesign = design;
      table.push_back(std::move(e));
      const int32_t i = static_cast<int32_t>(table.size()) - 1;
      // The best is kept as an index because push_back may move the entries. On equal relations
      // the earlier pair stays.
      if (best < 0 || table[static_cast<size_t>(i)].Relation() > table[static_cast<size_t>(best)].Relation()) best = i;
    }
  }
  if (best >= 0) table[static_cast<size_t>(best)].bSelected = 1;
  return best;
}

// Tells whether some entry already answers an object like this one. With kAIAnalyseUnitChassis,
// building and plane chassis are ignored; with kAIAnalyseEnabledTypes only those count, so passing
// both flags finds nothing.
bool CAIResearchManager::HasEntryFor(const std::vector<CAIAntiUnitEntry>& table, CStoreable* o,
                                     uint32_t flags) const {
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    const bool special = IsBuildingRecord(it->nChassis) || IsPlaneRecord(it->nChassis);
    if ((flags & kAIAnalyseUnitChassis) && special) continue;
    if ((flags & kAIAnalyseEnabledTypes) && !special) continue;
    if (it->Matches(o)) return true;
  }
  return false;
}

void CAIResearchManager::BuildAntiUnitTable(std::vector<CAIAntiUnitEntry>& table) {
  // Emptied before the checks, so a player without the attack option, a commander or a main enemy
  // ends with an empty table and not a stale one.
  table.clear();
  if (!m_pOwner || !m_pOwner->HasOption(eAIControlAttack) || !m_pOwner->m_pCommander) return;
  CPlayer* enemy = m_pOwner->m_pCommander->MainEnemy();
  if (!enemy) return;
  int32_t cursor = -1;
  while (CStoreable* o = m_pOwner->m_pCommander->GetNextOwnObject(enemy, &cursor)) {
    const uint32_t cls = o->GetClassID();
    if (IsClassOf(cls, CLASS_LASER_UNIT) || IsClassOf(cls, CLASS_BOMB_UNIT)) continue;
    // Buildings still going up or transforming are passed over.
    if (IsBuildingObject(o) && (!IsFinishedObject(o) || (o->m_nFlags & BUILDING_TRANSFORMING))) continue;
    // One analysis serves all look-alikes: twenty enemy units of one record with the same weapon
    // and layer yield a single set of entries.
    if (HasEntryFor(table, o, kAIAnalyseUnitChassis)) continue;
    AnalyzeEnemyObject(o, kAIAnalyseUnitChassis, table);
  }
}

void CAIResearchManager::RebuildAntiUnitTable() {
  // The table is rebuilt only after something set m_bChanged; otherwise the old entries stay, and
  // their counted references keep the enemies they point to alive.
  if (!m_bChanged) {
    ++GetAIActivity().nAntiUnitTablesKept;
    return;
  }
  m_bChanged = 0;
  ++GetAIActivity().nAntiUnitTablesMade;
  BuildAntiUnitTable(m_arrAntiUnits);
}

// Finds the best producible answer to an object, analysing it on demand, and moves the selected
// mark to that entry. The pointer leads into m_arrAntiUnits and does not survive a later call that
// adds entries or rebuilds the table.
CAIAntiUnitEntry* CAIResearchManager::FindAntiUnitEntry(CStoreable* object, uint32_t flags) {
  for (int32_t pass = 0; pass < 2; ++pass) {
    CAIAntiUnitEntry* best = nullptr;
    for (CAIAntiUnitEntry& e : m_arrAntiUnits) {
      const bool special = IsBuildingRecord(e.nChassis) || IsPlaneRecord(e.nChassis);
      if (!(flags & kAIAnalyseEnabledTypes) && e.nChassis && special) continue;
      // Entries for chassis the player cannot produce stay in the table but are not offered here.
      if (!e.Matches(object) || !CanProduceChassis(e.nChassis)) continue;
      if (best && !(e.Relation() > best->Relation())) continue;
      if (best) best->bSelected = 0;
      best = &e;
    }
    if (best) {
      best->bSelected = 1;
      return best;
    }
    // If entries for the object exist and none was usable, analysing again would only add the same
    // rows, so the search ends. Otherwise the second pass looks through the new ones.
    if (pass > 0 || HasEntryFor(m_arrAntiUnits, object, flags)) return nullptr;
    AnalyzeEnemyObject(object, flags, m_arrAntiUnits);
  }
  return nullptr;
}

// Among the selected entries that pass the filters, returns the one with the longest kill time,
// meaning the enemy we answer worst. Null when nothing passes.
const CAIAntiUnitEntry* CAIResearchManager::SelectEntry(const std::vector<CAIAntiUnitEntry>& table, bool unitsOnly,
                                                        bool weaponTableOnly, uint32_t kinds) const {
  const CAIAntiUnitEntry* best = nullptr;
  for (const CAIAntiUnitEntry& e : table) {
    if (!e.bSelected || IsBuildingRecord(e.nChassis) || IsPlaneRecord(e.nChassis)) continue;
    CActive* a = dynamic_cast<CActive*>(e.pEnemy);
    const bool air = IsUnitObject(e.pEnemy) && a && !a->IsOnGround();
    // Kinds of 0 let everything through. Buildings count as land, since only units can be air
    // here.
    if (kinds && !(((kinds & eUnitAir) && air) || ((kinds & eUnitLand) && !air))) continue;
    if (unitsOnly && !IsUnitObject(e.pEnemy)) continue;
    if (weaponTableOnly && !e.nWeaponTable) continue;
    if (!best || e.nKillTicks > best->nKillTicks) best = &e;
  }
  return best;
}

bool CAIResearchManager::AnswersAreGood(const std::vector<CAIAntiUnitEntry>& table) const {
  // An empty table says nothing about the enemy, so it does not count as good.
  if (table.empty()) return false;
  for (const CAIAntiUnitEntry& e : table)
    if (e.bSelected && !IsBuildingRecord(e.nChassis) && !IsPlaneRecord(e.nChassis) &&
        e.Relation() <= m_fAntiUnitMinRelation)
      return false;
  return true;
}

bool CAIResearchManager::HasGoodAnswer(ParamID chassis) const {
  // Unlike AnswersAreGood, this looks at all entries of the chassis, selected or not; one above
  // the limit is enough.
  for (const CAIAntiUnitEntry& e : m_arrAntiUnits)
    if (e.nChassis == chassis && e.Relation() > m_fAntiUnitMinRelation) return true;
  return false;
}

namespace ai_antiunit {

// The holder's cannon slots (0..3) in part order: the weapon `choose` names
// for the first slot it names one for, with that slot.
template <class Choose>
ParamID ChooseForCannonSlots(CActive* holder, int32_t* slotOut, Choose choose) {
  const CParamRecord* rec = GetParamRecord(holder->m_nParamID);
  // Only slots that hold a cannon now are considered. *slotOut is written only on success, so it
  // must not be read after a result of 0.
  for (int32_t i = 0; rec && i < holder->m_Parts.GetSize(); ++i) {
    CGameObject* part = holder->m_Parts[i];
    if (!part || !IsClassOf(part->GetClassID(), CLASS_CANNON)) continue;
    const int32_t slot = part->GetMountIndex();
    if (slot < 0 || slot > 3) continue;
    if (const ParamID w = choose(rec, slot)) {
      if (slotOut) *slotOut = slot;
      return w;
    }
  }
  return 0;
}

}  // namespace ai_antiunit

ParamID CAIResearchManager::BestWeaponAgainst(CStoreable* enemy, CActive* holder, int32_t* slotOut) const {
  if (!enemy || !holder) return 0;
  std::vector<ParamID> weapons;
  AvailableWeapons(weapons);
  // The first cannon slot that can mount any available weapon decides; later slots are not
  // compared with it.
  return ChooseForCannonSlots(holder, slotOut, [&](const CParamRecord* rec, int32_t slot) {
    ParamID best = 0;
    int32_t bestTicks = 0;
    for (ParamID w : weapons) {
      if (!CanMountPart(rec, w, slot)) continue;
      const int32_t ticks = AIKillTicks(enemy, w);
      // The first mountable weapon is taken whatever its estimate, and a later one replaces it
      // only with strictly fewer ticks.
      if (!best || ticks < bestTicks) best = w, bestTicks = ticks;
    }
    return best;
  });
}

ParamID CAIResearchManager::AntiMissileWeaponFor(CActive* holder, int32_t* slotOut) const {
  if (!holder) return 0;
  std::vector<ParamID> weapons;
  AvailableWeapons(weapons);
  return ChooseForCannonSlots(holder, slotOut, [&](const CParamRecord* rec, int32_t slot) -> ParamID {
    // Takes the first match in the order of the player's parts, without ranking them.
    for (ParamID w : weapons) {
      const ParamID missile = static_cast<ParamID>(GetParamInt(w, RV_CANNON_MISSILE));
      const int32_t kind = missile ? GetParamInt(missile, RV_MISSILE_KIND) : 0;
      if ((kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT) && CanMountPart(rec, w, slot)) return w;
    }
    return 0;
  });
}

// Scores the weapons among the research items against one enemy and queues the research for the
// best. Returns its ID, also when it was already under way; 0 when no item helps; and -1 when the
// best is still too slow against a unit, in which case nothing is queued.
int32_t CAIResearchManager::ResearchAgainst(CStoreable* enemy, int32_t killTicks) {
  if (!enemy) return 0;
  const bool unit = IsUnitObject(enemy);
  CGamePlayer* gp = GamePlayer();
  int32_t bestScore = INT32_MIN, bestTicks = killTicks, bestDepth = 100;
  const CAIResearchItem* best = nullptr;
  for (const CAIResearchItem& item : m_arrItems) {
    if (!IsWeaponRecord(item.nObject)) continue;
    // Once the time against a unit is within the limit, items deeper in the research tree than the
    // current best are no longer considered. Until then depth does not matter.
    if (unit && bestTicks < m_nAntiUnitMaxKillTicks && item.nDepth > bestDepth) continue;
    const int32_t g = AIKillTicks(enemy, item.nObject);
    if (g > 30000) continue;
    // Scores are negative ticks, so higher is faster. The penalties weigh speed against use: 400
    // ticks on a weapon some available unit can carry (-400) beats 100 ticks on one that none can
    // (-600).
    int64_t score = -int64_t(g);
    if (unit && g > m_nAntiUnitMaxKillTicks) score -= 15000;
    bool carried = false;
    for (int32_t i = 0; gp && i < gp->m_AvailableUnits.Count() && !carried; ++i) {
      int32_t slot = 0;
      carried = FindFittingSlot(GetParamRecord(gp->m_AvailableUnits[i]), item.nObject, &slot) != 0;
    }
    if (!carried) score -= 500;
    if (score > bestScore) bestScore = static_cast<int32_t>(score), best = &item, bestTicks = g, bestDepth = item.nDepth;
  }
  if (!best) return 0;
  if (unit && bestTicks >= m_nAntiUnitMaxKillTicks) return -1;
  const ResearchID r = best->nResearch;
  if (!IsResearchUnderWay(r)) QueueResearch(r, kAIAntiUnitResearchKey, 0, false);
  return r;
}

int32_t CAIResearchManager::StepWeaponResearch() {
  // Works on the enemy that takes longest to kill, of any kind or layer, and passes on the result
  // of ResearchAgainst, including its -1.
  const CAIAntiUnitEntry* e = SelectEntry(m_arrAntiUnits, false, false, 0);
  return e ? ResearchAgainst(e->pEnemy, e->nKillTicks) : 0;
}

// Armour against the damage the chosen enemy's weapon deals: classic,
// then chemical, then laser, the first that gives a research.
int32_t CAIResearchManager::StepArmourResearch() {
  // Only entries with a weapon type are asked for, because the armour is chosen from what the
  // enemy's weapon deals.
  const CAIAntiUnitEntry* e = SelectEntry(m_arrAntiUnits, false, true, 0);
  CActive* a = e ? dynamic_cast<CActive*>(e->pEnemy) : nullptr;
  CGameObject* cannon = a ? a->GetFirstCannon() : nullptr;
  const ParamID missile = cannon ? static_cast<ParamID>(GetParamInt(cannon->m_nParamID, RV_CANNON_MISSILE)) : 0;
  if (!missile || !GetParamRecord(missile)) return 0;
  ResearchID r = -1;
  if (GetParamInt(missile, RV_MISSILE_CLASSIC_DAMAGE) > 0) r = ChooseResearch(eArmour, eAntiClassic, 0);
  // A result of 0 or less means no research was found for the previous damage type, so the next
  // one gets its turn.
  if (r <= 0 && GetParamInt(missile, RV_MISSILE_CHEMICAL_DAMAGE) > 0) r = ChooseResearch(eArmour, eAntiChemical, 0);
  if (r <= 0 && GetParamInt(missile, RV_MISSILE_LASER_DAMAGE) > 0) r = ChooseResearch(eArmour, eAntiLaser, 0);
  if (r <= 0) return 0;
  if (!IsResearchUnderWay(r)) QueueResearch(r, eArmour, 0, false);
  return r;
}

// --- designs -------------------------------------------------------------------------------

bool CAIResearchManager::CanProduceChassis(ParamID chassis) const {
  CGamePlayer* gp = GamePlayer();
  // The upper 16 bits of a record ID are its table number: 0x00030005 lies in table 3. The table's
  // race must be the player's. Whether the chassis is available yet is not checked here.
  const CParamTable* table = GetParamTable(static_cast<int32_t>(chassis >> 16));
  return gp && table && table->m_nRace == gp->m_nRace && IsUnitRecord(chassis) && !IsPlaneRecord(chassis);
}

bool CAIResearchManager::HasWeaponWith(ParamID chassis, uint32_t abilities,
                                       const std::vector<ParamID>& weapons) const {
  const CParamRecord* rec = GetParamRecord(chassis);
  for (ParamID w : weapons) {
    CAIObjectType t;
    t.Classify(w);
    int32_t slot = 0;
    // All requested bits must be present in one weapon. With abilities 0, any weapon that fits a
    // slot will do.
    if ((t.m_dwAbilities & abilities) == abilities && FindFittingSlot(rec, w, &slot)) return true;
  }
  return false;
}

int32_t CAIResearchManager::AvailableChassisScore(ParamID chassis, uint32_t kinds, uint32_t abilities,
                                                  const std::vector<ParamID>& weapons) const {
  const int32_t s = ChassisScore(chassis, kinds);
  if (s == kNoScore) return kNoScore;
  const bool fighting = (kinds & kAICombatKindMask) || (abilities & eAntiMissile);
  // Only designable chassis need a fitting weapon among the parts; the others come with the weapon
  // of their record.
  if (fighting && (GetParamInt(chassis, RV_UNIT_FLAGS) & UNIT_FLAG_DESIGNABLE) &&
      !HasWeaponWith(chassis, abilities & kAIWeaponWorkMask, weapons))
    return kNoScore;
  return s;
}

ParamID CAIResearchManager::SearchBestUnit(uint32_t kinds, uint32_t abilities, int32_t* design) const {
  if (design) *design = -1;
  CGamePlayer* gp = GamePlayer();
  if (!gp) return 0;
  std::vector<ParamID> weapons;
  AvailableWeapons(weapons);
  ParamID best = 0;
  int32_t bestScore = kNoScore;
  for (ParamID c : gp->m_AvailableUnits.Items()) {
    const int32_t s = AvailableChassisScore(c, kinds, abilities, weapons);
    // Testing best first lets any valid score win the first round; after that only a strictly
    // higher one replaces it, so ties keep the list's order.
    if (s != kNoScore && (!best || s > bestScore)) best = c, bestScore = s;
  }
  return best;
}

ParamID CAIResearchManager::BestPartForSlot(ParamID chassis, int32_t slot, uint32_t abilities) const {
  CGamePlayer* gp = GamePlayer();
  const CParamRecord* rec = GetParamRecord(chassis);
  if (!gp || !rec) return 0;
  ParamID best = 0;
  int32_t bestScore = kNoScore;
  for (ParamID id : gp->m_PartTypes.Items()) {
    if (!CanMountPart(rec, id, slot)) continue;
    const uint32_t cls = static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID));
    // Score needs to know what kind of part it rates, so the kind is derived from the class. A
    // part of none of these classes keeps 0 and is never chosen.
    uint32_t kind = 0;
    if (IsClassOf(cls, CLASS_CANNON))
      kind = eCannon;
    else if (IsClassOf(cls, CLASS_EQUIPMENT49))
      kind = GetParamInt(id, RV_EQUIPMENT_KIND) == 2   ? eArmour
             : GetParamInt(id, RV_EQUIPMENT_KIND) == 1 ? eEngine
                                                       : eShield;
    else if (IsClassOf(cls, CLASS_EQUIPMENT29))
      kind = eSpyEquipment;
    const int32_t s = kind ? Score(id, kind, abilities) : kNoScore;
    if (s != kNoScore && (!best || s > bestScore)) best = id, bestScore = s;
  }
  return best;
}

// Names the chassis to build against an enemy and, where designs are allowed, adds a template
// armed for it. Returns 0 when there is no answer, leaving the worst possible times in the out
// values. A design of -1 beside a valid chassis means no template was made.
ParamID CAIResearchManager::ChooseAntiUnitDesign(CStoreable* enemy, bool air, int32_t* design, int32_t* kill,
                                                 int32_t* killedIn) {
  *design = -1, *kill = 0x7FFFFFFF, *killedIn = 1;
  const CAIAntiUnitEntry* best = FindAntiUnitEntry(enemy, kAIAnalyseUnitChassis);
  const bool landChassis = best && (GetParamInt(best->nChassis, RV_UNIT_ABILITY) & ABILITY_GROUND);
  // When an air answer is wanted, a chassis able to move on the ground is refused.
  if (!best || (air && (!IsUnitRecord(best->nChassis) || landChassis))) return 0;
  *kill = best->nKillTicks, *killedIn = best->nKilledInTicks;
  CGamePlayer* gp = GamePlayer();
  int32_t weaponSlot = -1;
  // FindFittingSlot comes last because it also fills weaponSlot, which the loop below needs; every
  // earlier exit returns the chassis without a design.
  if (!m_pOwner->HasOption(eAIControlMakeDesigns) || !(GetParamInt(best->nChassis, RV_UNIT_FLAGS) & UNIT_FLAG_DESIGNABLE) ||
      !FindFittingSlot(GetParamRecord(best->nChassis), best->nWeapon, &weaponSlot))
    return best->nChassis;
  // Armour against what the enemy's weapon does most of.
  uint32_t want = 0;
  CActive* a = dynamic_cast<CActive*>(enemy);
  CGameObject* cannon = a ? a->GetFirstCannon() : nullptr;
  const ParamID missile = cannon ? static_cast<ParamID>(GetParamInt(cannon->m_nParamID, RV_CANNON_MISSILE)) : 0;
  // The damage types are tested in a fixed order, and the first one above zero decides which
  // armour is wanted.
  if (missile && GetParamInt(missile, RV_MISSILE_CLASSIC_DAMAGE) > 0)
    want = eAntiClassic;
  else if (missile && GetParamInt(missile, RV_MISSILE_CHEMICAL_DAMAGE) > 0)
    want = eAntiChemical;
  else if (missile && GetParamInt(missile, RV_MISSILE_LASER_DAMAGE) > 0)
    want = eAntiLaser;
  CObjectTemplate d;
  d.SetFromPlayer(best->nChassis, gp);
  d.m_nId = -1;
  // The fitting slot gets the weapon the answer was rated with and every other slot its best part.
  // A slot for which no part is found keeps what SetFromPlayer put there.
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s) {
    if (s == weaponSlot) {
      d.m_Slots[s][0] = best->nWeapon;
      d.m_Slots[s][1] = 0;
    } else if (const ParamID part = BestPartForSlot(best->nChassis, s, want)) {
      d.m_Slots[s][0] = part;
      d.m_Slots[s][1] = 0;
    }
  }
  *design = gp->AddTemplate(d, nullptr);
  return best->nChassis;
}

// Returns the assumed equipment of a chassis, worked out on the first request and then reused from
// m_arrDesigns. A chassis that is not designable gets an entry without parts. Use the pointer
// before the next call, which may append to the array and move its elements.
const CObjectTemplate* CAIResearchManager::GetDesign(ParamID chassis) {
  if (!chassis) return nullptr;
  for (const CObjectTemplate& d : m_arrDesigns)
    if (d.m_Chassis == chassis) return &d;
  CObjectTemplate d;
  d.m_Chassis = chassis;
  if (IsUnitRecord(chassis) && (GetParamInt(chassis, RV_UNIT_FLAGS) & UNIT_FLAG_DESIGNABLE))
    for (int32_t slot = 0; slot < CObjectTemplate::kSlots; ++slot)
      d.m_Slots[slot][0] = BestPartForSlot(chassis, slot, 0);
  m_arrDesigns.push_back(std::move(d));
  return &m_arrDesigns.back();
}
