/*
 * Runs a computer player's platoon: a counted group of units with kinds, target records and its
 * own list of transformation and building orders. The size and priority queries turn kinds, flags
 * and targets into how many members are wanted and how urgently. SetCommand files transformation
 * and building orders in that list, from which ExecutePlatoonCommands serves suitable members;
 * other commands go through CActive, and StartCommand passes them on to the members. Members,
 * orders and targets are held by reference, so code that drops one must release it. Save and Load
 * depend on the same field order.
 */
#include "game/ai/ai_platoon.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/ai/ai_army_util.h"
#include "game/ai/ai_chains.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/objects/unit_flags.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace ai_platoon {

constexpr uint32_t kPlatoonV22 = 0x02020000, kPlatoonV23 = 0x03020000, kPlatoonV24 = 0x04020000;
// Saved counts beyond this are damage: no platoon holds more.
constexpr uint32_t kMaxSavedCount = 4096;

}  // namespace ai_platoon

using namespace ai_army;
using namespace ai_platoon;

// Approximates the straight distance without a square root: the longer side plus half the shorter.
// Offsets of 6 and 4 give 6 + 2 = 8, where the exact value is about 7.2.
int32_t AIDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t dx = std::abs(x0 - x1), dy = std::abs(y0 - y1);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

ParamID AIWeaponTypeOf(CStoreable* object) {
  CActive* a = dynamic_cast<CActive*>(object);
  if (!a || a->IsElectronicsDamaged()) return 0;
  CGameObject* w = CAIPlatoonCommander::GetUsableWeapon(a, false);
  // The low 16 bits are masked off, so weapons that differ just there count as one type. Zero
  // means no usable weapon, which is also the answer for damaged electronics.
  return w ? (w->m_nParamID & 0xFFFF0000u) : 0;
}

CAIPlatoon::CAIPlatoon() { Reset(); }

CAIPlatoon::CAIPlatoon(CPlayer* owner, uint32_t kinds, uint32_t abilities, int32_t id) {
  Reset();
  SetOwner(owner);
  m_nPlatoonValue = static_cast<uint32_t>(id);
  m_dwKinds |= kinds;
  m_dwAbilities |= abilities;
}

CAIPlatoon::~CAIPlatoon() { ReleaseAll(); }

void CAIPlatoon::ReleaseAll() {
  RemoveAllUnits();
  for (CAIOrder* o : m_arrPlatoonCommands) o->Release();
  m_arrPlatoonCommands.clear();
  ClearTargets();
  if (m_pAttackTarget) m_pAttackTarget->Release();
  m_pAttackTarget = nullptr;
}

void CAIPlatoon::Reset() {
  // Members, orders and targets are let go before the plain fields change, so a platoon in use can
  // be reset without leaking references.
  ReleaseAll();
  m_nState = eStateFree;
  m_dwFlags = 0;
  m_DefaultUnit = 0;
  m_nTemplNum = -1;
  m_nStateTime = 0;
  m_nFortifyTime = Now();
}

// --- owner ---------------------------------------------------------------------------------

CPlayer* CAIPlatoon::GetPlayer() const { return dynamic_cast<CPlayer*>(m_pPlayer); }
CAIPlayer* CAIPlatoon::GetAI() const {
  CPlayer* p = GetPlayer();
  return p ? dynamic_cast<CAIPlayer*>(p->GetBrain()) : nullptr;
}
CAIPlatoonCommander* CAIPlatoon::GetCommander() const {
  CAIPlayer* ai = GetAI();
  return ai ? ai->m_pCommander : nullptr;
}
int32_t CAIPlatoon::Now() const {
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  // Platoon times are whole steps of 30 world ticks: tick 95 gives 3. State and fortify times are
  // stored in this unit, while damage times stay in raw ticks, so the two must not be compared.
  return w ? w->m_nTick / 30 : 0;
}

void CAIPlatoon::SetState(int32_t state) {
  m_nState = state;
  // The clock restarts even when the platoon is already in this state.
  m_nStateTime = Now();
}

// --- membership ----------------------------------------------------------------------------

void CAIPlatoon::AddUnit(CActive* unit, const CAIObjectType& type) {
  if (!unit) return;
  unit->m_nPlatoonValue = m_nPlatoonValue;
  // The latest queen to join sets the type that counts as the platoon's own. WantsUnit,
  // PickMemberFor and the breeding code compare members with it.
  if (type.m_dwKinds & eQueen) m_DefaultUnit = unit->m_nParamID;
  unit->AddRef();
  m_arrMembers.push_back(unit);
  // A queen platoon takes no kinds or abilities from other units, otherwise the units it breeds
  // would change what it is looked on as.
  if ((m_dwKinds & eQueen) && !(type.m_dwKinds & eQueen)) return;
  // Bit 24 is masked out, so a member cannot pass that kind on to its platoon. The other bits add
  // up and stay when the member leaves.
  m_dwKinds |= type.m_dwKinds & 0xFEFFFFFFu;
  m_dwAbilities |= type.m_dwAbilities;
}

bool CAIPlatoon::RemoveUnit(CActive* unit) {
  auto it = std::find(m_arrMembers.begin(), m_arrMembers.end(), unit);
  if (it == m_arrMembers.end()) return false;
  unit->m_nPlatoonValue = 0;
  // Read before Release, which may destroy the unit.
  const bool dead = unit->m_nHP <= 0;
  m_arrMembers.erase(it);
  if (dead) {
    CPlayer* p = GetPlayer();
    CWorld* w = p ? p->GetWorld() : nullptr;
    // A member's death counts as damage to the platoon. The dead unit can no longer report its own
    // damage tick, so RecentlyAttacked looks at this one too.
    m_nLastDamageTick = w ? static_cast<uint32_t>(w->m_nTick) : 0;
  }
  unit->Release();
  return true;
}

void CAIPlatoon::RemoveAllUnits() {
  for (auto it = m_arrMembers.rbegin(); it != m_arrMembers.rend(); ++it) {
    (*it)->m_nPlatoonValue = 0;
    (*it)->Release();
  }
  m_arrMembers.clear();
  m_arrMembers.shrink_to_fit();
}

// Walks a copy of the member list, because a command given to one member can change the real list.
// The references on the platoon and the copied members keep them alive until the walk ends.
CAIMemberWalk::CAIMemberWalk(CAIPlatoon* platoon) : m_pPlatoon(platoon), m_arrMembers(platoon->m_arrMembers) {
  m_pPlatoon->AddRef();
  for (CActive* m : m_arrMembers) m->AddRef();
}

CAIMemberWalk::~CAIMemberWalk() {
  for (CActive* m : m_arrMembers) m->Release();
  m_pPlatoon->Release();
}

CActive* CAIMemberWalk::Next() {
  const std::vector<CActive*>& now = m_pPlatoon->m_arrMembers;
  while (m_nAt < m_arrMembers.size()) {
    CActive* m = m_arrMembers[m_nAt++];
    // Looks the member up in the present list, so one that left during the walk is passed over.
    // Units that joined after the copy was made are not visited.
    if (std::find(now.begin(), now.end(), m) != now.end()) return m;
  }
  return nullptr;
}

// The platoon stands where its leader stands. An empty one reports cell 0, 0, which cannot be told
// apart from a real corner position.
void CAIPlatoon::GetCell(int32_t* x, int32_t* y) const {
  const CActive* l = Leader();
  *x = l ? l->CellX() : 0;
  *y = l ? l->CellY() : 0;
}

int32_t CAIPlatoon::CountedMembers() const {
  // In a queen platoon a unit that is cloning or about to clone counts twice, which reserves the
  // place of its offspring: three members with one cloning count as 4.
  int32_t n = MemberCount();
  if (m_dwKinds & eQueen)
    for (CActive* m : m_arrMembers)
      if (CUnit* u = dynamic_cast<CUnit*>(m); u && (u->GetState() == STATE_ENTERING_CLONING || u->GetState() == STATE_CLONING)) ++n;
  return n;
}

// --- size and priority ---------------------------------------------------------------------

int32_t CAIPlatoon::WantedHarvesters() const {
  const CAIPlatoonCommander* c = GetCommander();
  const CAIPlayer* ai = c ? c->GetAI() : nullptr;
  return ai && ai->m_pHarvest ? ai->m_pHarvest->GetWantedHarvesters() : 2;
}

// The first matching kind decides, so the order of the tests matters: a platoon with both
// eLaserUnit and eTank gets 1, not the tank size. The fixed numbers after the colons apply while
// there is no commander.
int32_t CAIPlatoon::DefaultSize() const {
  const CAIPlatoonCommander* c = GetCommander();
  const uint32_t k = m_dwKinds;
  if (k & eRangeEfectUnit) return 1;
  if (k & eHarvester) return WantedHarvesters();
  if (k & (ePlaneBomber | ePlane | eBuildRobot)) return 2;
  if (k & eArtilery) return c ? c->m_nArtilleryPlatoonSize : 3;
  if (k & (eLaserUnit | eBombUnit)) return 1;
  if (k & eTank) return c ? c->m_nTankPlatoonSize : 4;
  if (k & kAICombatKindMask) return c ? c->m_nCombatPlatoonSize : 6;
  if (k & eSupplier) return 2;
  if (k & eTransporter) return 1;
  return 2;
}

int32_t CAIPlatoon::WantedSize() const {
  const CAIPlatoonCommander* c = GetCommander();
  if (m_dwKinds & eHarvester) return WantedHarvesters();
  // Wanting just what it has makes a finished platoon full at its present size.
  if (m_dwFlags & eIsBuildFinished) return CountedMembers();
  // Two places for the platoon itself, plus one for each unit it has promised to other platoons.
  if (m_dwKinds & eQueen) return PromisedUnits(GetID(), true, 0) + 2;
  if (m_dwKinds & eUseSpyEnemy) return 3;
  if (m_dwKinds & eCapturer) return c ? c->m_nCapturePlatoonSize : 7;
  if (m_dwFlags & eHasDefaultTargets) {
    const CAIPlayer* ai = GetAI();
    const double f = ai && ai->m_pResearch ? ai->m_pResearch->m_fAntiUnitMinRelation : 0.7;
    const int32_t d = DefaultSize();
    const int32_t need = static_cast<int32_t>(f * NeededUnits());
    // The need from the targets is held between the default size and two and a half times that.
    // With default size 4 and factor 0.7, 12 needed units give 8, while 30 give 21 and are cut to
    // 10.
    return std::min(d * 5 / 2, std::max(d, need));
  }
  // A platoon of low priority asks for no growth, but an empty one still wants a single unit.
  if (m_dwFlags & eIsLowBuildPriority) return std::max(1, CountedMembers());
  return DefaultSize();
}

bool CAIPlatoon::IsFull() const { return (m_dwFlags & eIsBuildFinished) || CountedMembers() >= WantedSize(); }
// One member short of half is enough: for a wanted size of 6 the half is 3, so two members pass.
bool CAIPlatoon::IsHalfFull() const {
  return (m_dwFlags & eIsBuildFinished) || CountedMembers() + 1 >= WantedSize() / 2;
}

// Counts units this platoon is to supply, from its waiting orders and from commands its members
// already carry out. With others set, the platoon argument plays no part and the orders counted
// are those meant for a platoon other than this one. A kindKey of 0 takes orders of every kind.
int32_t CAIPlatoon::PromisedUnits(int32_t platoon, bool others, int32_t kindKey) const {
  int32_t n = 0;
  for (const CAIOrder* o : m_arrPlatoonCommands) {
    const bool forIt = others ? o->m_nValues[3] != GetID() : o->m_nValues[3] == platoon;
    if (!forIt || (kindKey && o->m_nKindKey != kindKey)) continue;
    // A transformation order keeps its remaining number of units in value 0; other orders stand
    // for one.
    n += o->m_nType == eCommandTransformUnit ? o->m_nValues[0] : 1;
  }
  for (CActive* m : m_arrMembers) {
    if (others && !(m_dwKinds & eQueen) && !(m_dwFlags & eIsBuildFinished) && m_DefaultUnit &&
        m->m_nParamID != m_DefaultUnit) {
      // A member not yet of the platoon's own type counts as one promise. The continue keeps its
      // transformation command from being counted a second time.
      ++n;
      continue;
    }
    const CCommand* c = m->m_pCommand;
    if (c && c->m_nType == eCommandTransformUnit && (others || c->m_nValues[3] == platoon)) ++n;
  }
  return n;
}

bool CAIPlatoon::WantsUnit(CActive* unit) const {
  if (!unit) return false;
  if (m_dwKinds & eQueen) return unit->m_nParamID == m_DefaultUnit;
  // Takes units up to one and a half times the wanted size: with 4 wanted, the sixth still gets in
  // and a seventh does not. Units of the class tested here are exempt.
  if (!IsClassOf(unit->GetClassID(), 0x402025) && CountedMembers() * 2 >= WantedSize() * 3) return false;
  uint32_t kinds = static_cast<uint32_t>(GetParamInt(unit->m_nParamID, RV_UNIT_AI_KINDS));
  const int32_t move = GetParamInt(unit->m_nParamID, RV_UNIT_ABILITY);
  if (move & (ABILITY_HOVER | ABILITY_WINGED)) kinds |= eUnitAir;
  if (move & ABILITY_GROUND) kinds |= eUnitLand;
  if (move & ABILITY_WINGED) kinds |= ePlane;
  // The record's kinds, with what the unit's classification adds (records
  // that leave word 69 empty still name their harvesters and robots).
  CAIObjectType t;
  t.ClassifyObject(unit);
  kinds |= t.m_dwKinds;
  return AIFitsPlatoonKinds(m_dwKinds, kinds);
}

int32_t CAIPlatoon::FillPriority() const {
  // Full, finished or low-priority platoons start far below zero. The 10000 for queens just
  // cancels that, so a full queen platoon still ranks with ordinary ones that have room.
  int32_t p = (IsFull() || (m_dwFlags & (eIsLowBuildPriority | eIsBuildFinished))) ? -10000 : 0;
  if (m_dwKinds & eQueen) p += 10000;
  if (m_dwKinds & eHarvester) p += 4000;
  if (m_dwFlags & eHasDefaultTargets) {
    int32_t d = 0, e = 0;
    for (const CAITargetRecord& r : m_arrTargets) {
      if (!r.bActive || !IsUnitObject(r.pExample)) continue;
      if ((GetParamInt(r.pExample->m_nParamID, RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS) || r.nWeaponType) {
        CActive* a = dynamic_cast<CActive*>(r.pExample);
        d = std::max(d, a && a->IsFlying() ? 150 : 100);
        e = std::max(e, r.pExample->GetMaxHP());
      }
    }
    // The strongest target counts, not the sum, and each member already present lowers the
    // urgency. A flying target, a best hit point value of 800 and 3 members give 8 + 150 - 30 =
    // 128.
    p += e / 100 + d - 10 * CountedMembers();
    if (const CAIPlatoonCommander* c = GetCommander(); c && c->m_bBaseUnderAttack) p += 4000;
  }
  return p;
}

// --- target records ------------------------------------------------------------------------

void CAIPlatoon::ClearTargets() {
  for (CAITargetRecord& r : m_arrTargets)
    if (r.pExample) r.pExample->Release();
  m_arrTargets.clear();
}

// A new target reopens the question whether attacking is useless, so that flag goes first. Reserve
// records are stored inactive: they are skipped by FillPriority and, unless asked for, by
// FindTarget.
void CAIPlatoon::AddTarget(CStoreable* object, int32_t kill, int32_t killBy, int32_t onGround, bool reserve) {
  m_dwFlags &= ~eIsAttackUseless;
  CAITargetRecord r;
  r.nCount = 1;
  r.nKillTarget = kill;
  r.nKillByTarget = killBy;
  HoldCounted(&r.pExample, object);
  r.nWeaponType = AIWeaponTypeOf(object);
  r.nOnGround = onGround;
  r.bActive = reserve ? 0 : 1;
  // The record is copied with its pointer, and the reference held on the example belongs to the
  // array from here until ClearTargets releases it.
  m_arrTargets.push_back(r);
}

namespace ai_platoon {
bool Matches(const CAITargetRecord& r, const CAIPlatoon::TargetQuery& q) {
  if (!r.pExample || !q.object) return false;
  if (q.building != IsBuildingObject(r.pExample) || q.weapon != r.nWeaponType) return false;
  if (q.onGround != r.nOnGround) return false;
  // Armed units have to be of the very same type. For unarmed units and buildings it is enough
  // that weapon type and ground state agree, so one record can stand for several types.
  return !(q.unit && q.weapon != 0 && q.object->m_nParamID != r.pExample->m_nParamID);
}
}  // namespace ai_platoon

const CAITargetRecord* CAIPlatoon::FindTarget(CStoreable* object, bool includeReserve) const {
  return FindTarget(MakeTargetQuery(object), includeReserve);
}

CAIPlatoon::TargetQuery CAIPlatoon::MakeTargetQuery(CStoreable* object) {
  return MakeTargetQuery(object, AIWeaponTypeOf(object));
}

CAIPlatoon::TargetQuery CAIPlatoon::MakeTargetQuery(CStoreable* object, ParamID weapon) {
  TargetQuery q;
  q.object = object;
  q.weapon = weapon;
  // A query without an object matches no record, as Matches turns it down first.
  if (!object) return q;
  q.building = IsBuildingObject(object);
  q.unit = IsUnitObject(object);
  CActive* a = dynamic_cast<CActive*>(object);
  // Objects that are not CActive count as standing on the ground.
  q.onGround = a ? a->IsOnGround() : 1;
  return q;
}

// The result points into the target array, so it holds only until records are added or cleared.
const CAITargetRecord* CAIPlatoon::FindTarget(const TargetQuery& query, bool includeReserve) const {
  for (const CAITargetRecord& r : m_arrTargets)
    if ((r.bActive || includeReserve) && Matches(r, query)) return &r;
  return nullptr;
}

// Unlike FindTarget with its default filter, this also accepts reserve records, and the caller
// supplies the weapon type.
bool CAIPlatoon::HasTarget(CStoreable* object, ParamID weaponType) const {
  const TargetQuery query = MakeTargetQuery(object, weaponType);
  for (const CAITargetRecord& r : m_arrTargets)
    if (Matches(r, query)) return true;
  return false;
}

int32_t CAIPlatoon::NeededUnits(const CAITargetRecord& r) const {
  const CAIPlayer* ai = GetAI();
  const int32_t m = ai && ai->m_pResearch ? ai->m_pResearch->m_nAntiUnitMaxKillTicks : 1000;
  // Buildings and unarmed targets cannot press the platoon for time, so the research limit alone
  // sets the divisor and the target counts once.
  int32_t b = std::max(m, 1), k = 1;
  if (!IsBuildingObject(r.pExample) && r.nWeaponType && r.nKillByTarget != 0) {
    b = std::max(1, std::min(b, r.nKillByTarget));
    k = r.nCount;
  }
  // For targets that shoot back the need grows with the root of the squared count. Kill value 900,
  // kill-by value 400 and count 2 give 900 * 4 / 400 = 9, root 3, so 4 units; the plain quotient
  // would give 3. The product is formed in 64 bits and clamped before the 32-bit root.
  const int64_t q = static_cast<int64_t>(r.nKillTarget) * k * k / b;
  const int32_t root = static_cast<int32_t>(ISqrt(static_cast<uint32_t>(std::clamp<int64_t>(q, 0, INT32_MAX))));
  return std::max({root + 1, r.nKillTarget / b + 1, 1});
}

// Targets that do not shoot can be dealt with one after another, so the largest need among them is
// enough. Active armed ones are added up, as they may fight together: a building needing 3 and
// armed targets needing 2 and 4 give 6.
int32_t CAIPlatoon::NeededUnits() const {
  int32_t largest = 1, sum = 0;
  for (const CAITargetRecord& r : m_arrTargets) {
    if (IsBuildingObject(r.pExample) || !r.nWeaponType)
      largest = std::max(largest, NeededUnits(r));
    else if (r.bActive)
      sum += NeededUnits(r);
  }
  return std::max(largest, sum);
}

bool CAIPlatoon::EnoughUnitsForTargets() const {
  for (const CAITargetRecord& r : m_arrTargets)
    if (!IsUnitObject(r.pExample) && NeededUnits(r) > CountedMembers()) return false;
  return true;
}

// --- member queries ------------------------------------------------------------------------

bool CAIPlatoon::IsBusy() const {
  // A waiting next command makes the platoon busy even if its members are idle. Members that
  // merely carry out eCommandMoveFPPInDirection count as idle.
  if (m_arrMembers.empty()) return false;
  if (m_pNextCommand) return true;
  for (CActive* m : m_arrMembers)
    if (m->m_pCommand && m->m_pCommand->m_nType != eCommandMoveFPPInDirection) return true;
  return false;
}

bool CAIPlatoon::AnyMemberMoving() const {
  for (CActive* m : m_arrMembers)
    if (IsMemberMoving(m)) return true;
  return false;
}

bool CAIPlatoon::AnyMemberHasScriptTarget() const {
  for (CActive* m : m_arrMembers)
    if (const CUnit* u = dynamic_cast<const CUnit*>(m); u && u->GetScriptLink()) return true;
  return false;
}

bool CAIPlatoon::HalfOutOfAmmo() const {
  if (!IsCombat()) return false;
  int32_t out = 0;
  for (CActive* m : m_arrMembers) {
    int32_t cap = 0;
    const int32_t ammo = m->GetFirstCannon() ? m->GetAmmo(&cap) : 0;
    if (m->GetFirstCannon() && cap > 0 && ammo <= 0) ++out;
  }
  // More than half must be out: with four members two are not enough, three are. Members without a
  // cannon or ammunition store are never counted as out, but they still enlarge the total.
  return CountedMembers() < 2 * out;
}

int32_t CAIPlatoon::IsElectronicsDamaged() {
  int32_t damaged = 0;
  for (CActive* m : m_arrMembers)
    if (m->IsElectronicsDamaged()) ++damaged;
  return CountedMembers() < 2 * damaged ? 1 : 0;
}

bool CAIPlatoon::RecentlyAttacked() const {
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  const CAIPlayer* ai = GetAI();
  if (!w || !ai) return false;
  // The window is one AI cycle less three ticks. At tick 1000 with a cycle of 30 the limit is 973,
  // so damage from tick 974 on counts. A damage tick of 0 means none was recorded.
  const uint32_t since = static_cast<uint32_t>(w->m_nTick) - static_cast<uint32_t>(ai->m_nCycleLength) + 3u;
  if (m_nLastDamageTick && m_nLastDamageTick > since) return true;
  for (CActive* m : m_arrMembers)
    if (m->GetLastDamageTick() && m->GetLastDamageTick() > since) return true;
  return false;
}

int32_t CAIPlatoon::DistanceTo(CStoreable* object) const {
  int32_t x = 0, y = 0;
  GetCell(&x, &y);
  return object ? AIDistance(x, y, object->CellX(), object->CellY()) : kAIFar;
}

// Measured from the leader to the farthest member, so two members on opposite sides may be up to
// twice as far apart.
int32_t CAIPlatoon::Spread() const {
  const CActive* l = Leader();
  int32_t s = 0;
  for (size_t i = 1; l && i < m_arrMembers.size(); ++i)
    s = std::max(s, AIDistance(l->CellX(), l->CellY(), m_arrMembers[i]->CellX(), m_arrMembers[i]->CellY()));
  return s;
}

void CAIPlatoon::GetOrderPlace(int32_t* x, int32_t* y) const {
  // Move commands hold positions with 256 steps per cell, hence the shift by 8. Without one, the
  // platoon's own place is its order place.
  const CCommand* c = m_pCommand;
  if (c && (c->m_nType == eCommandMove || c->m_nType == eCommandMoveAttack)) {
    *x = c->m_nValues[0] >> 8;
    *y = c->m_nValues[1] >> 8;
    return;
  }
  GetCell(x, y);
}

bool CAIPlatoon::AnyMemberCanAttack(CStoreable* object) {
  for (CActive* m : m_arrMembers)
    if (m->GetFirstCannon() && m->CanAttack(object)) return true;
  return false;
}

bool CAIPlatoon::HasLandMember() const {
  for (CActive* m : m_arrMembers)
    if (m->GetMovementKind() == MOVEMENT_GROUND) return true;
  return false;
}

// --- commands ------------------------------------------------------------------------------

void CAIPlatoon::LogCommand(const CCommand* order) const {
  CAIPlatoonCommandEntry e;
  const CAIPlayer* ai = GetAI();
  e.nTick = ai ? static_cast<int32_t>(ai->GetTick()) : 0;
  e.nPlayer = ai ? ai->GetPlayerNumber() : -1;
  e.nPlatoon = GetID();
  e.nCommand = order->m_nType;
  e.nX = order->m_nValues[0], e.nY = order->m_nValues[1];
  e.nParam = order->m_nParam;
  const auto* target = dynamic_cast<const CStoreable*>(order->m_pTarget);
  e.nTarget = target ? static_cast<uint32_t>(target->m_nNetNumber) : 0;
  GetAIPlatoonCommandLog().Add(e);
}

int32_t CAIPlatoon::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (!order) return 0;
  if (order->m_nType == eCommandTransformUnit || order->m_nType == eCommandPlayerBuildBuilding) {
    CAIOrder* o = dynamic_cast<CAIOrder*>(order);
    // The list holds AI orders, because it sorts by their priority. A plain command of these two
    // types is refused with 0.
    if (!o) return 0;
    LogCommand(o);
    // Descending priority; a new order goes behind equal ones.
    auto at = std::upper_bound(m_arrPlatoonCommands.begin(), m_arrPlatoonCommands.end(), o->m_nPriority,
                               [](int32_t p, const CAIOrder* e) { return e->m_nPriority - p < 0; });
    // The list takes its own reference, so the caller still releases the one it holds.
    o->AddRef();
    m_arrPlatoonCommands.insert(at, o);
    return 1;
  }
  return CActive::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CAIPlatoon::StartCommand(CCommand* order, int32_t immediate, int32_t extra) {
  if (!order) return 0;
  if (order->m_nType == eCommandAttack) HoldCounted(&m_pAttackTarget, dynamic_cast<CStoreable*>(order->m_pTarget));
  // An air platoon that has a member moving on the ground is told to change its mode before it
  // moves. The nested call ends at once, since that command is not a move.
  if ((order->m_nType == eCommandMove || order->m_nType == eCommandMoveAttack) && HasLandMember() &&
      !(m_dwKinds & eUnitLand) && (m_dwKinds & eUnitAir)) {
    CCommand* up = new CCommand(eCommandSetLandAirMode);
    up->m_nParam = 0;
    StartCommand(up, 0, 0);
    up->Release();
  }
  ++GetAIArmyActivity().nCommands;
  LogCommand(order);
  // The members get the order before the platoon records it as its own. The walk guards against a
  // member leaving the list while it is being commanded.
  CAIMemberWalk walk(this);
  while (CActive* m = walk.Next()) m->SetCommand(order, 0, 0, 0);
  return CActive::StartCommand(order, immediate, extra);
}

void CAIPlatoon::OrderSelf(uint16_t command, int32_t param, int32_t cx, int32_t cy, CStoreable* target) {
  CCommand* c = new CCommand(command);
  // Turns a cell into the position of its middle: cell 10 becomes 10 * 256 + 128 = 2688. The clamp
  // to 255 keeps the result at 65408 or less, which fits the 16-bit value.
  c->m_nValues[0] = static_cast<uint16_t>(std::clamp(cx, 0, 255) * 256 + 128);
  c->m_nValues[1] = static_cast<uint16_t>(std::clamp(cy, 0, 255) * 256 + 128);
  c->m_nParam = param;
  if (target) c->SetTarget(target);
  SetCommand(c, 0, 0, 0);
  c->Release();
}

void CAIPlatoon::RunRecordedList() {
  if (m_Commands.GetSize() > 0) OrderSelf(eCommandExecuteRecord, 0, 0, 0, nullptr);
}

void CAIPlatoon::StopAll() {
  // The list and the next command go first. IsBusy reports true for a waiting next command, so the
  // stop is then sent only if a member still has something to do.
  EndListedCommands();
  m_Commands.RemoveAll();
  m_nListIndex = -1;
  m_nListFlags = 0;
  if (m_pNextCommand) m_pNextCommand->Release();
  m_pNextCommand = nullptr;
  if (!m_arrMembers.empty() && IsBusy()) {
    CCommand* stop = new CCommand(eCommandStop);
    StartCommand(stop, 0, 0);
    stop->Release();
  }
}

void CAIPlatoon::FinishCommandWhenDone() {
  const CCommand* c = m_pCommand;
  if (!c) return;
  // Normally the command ends when no member moves. A move may end sooner, once the leader is
  // within 5 cells of the goal and the rest within 5 of the leader, so a few units still shuffling
  // for a place do not hold up the platoon.
  bool moving = AnyMemberMoving();
  bool finish = !moving;
  if (moving && (c->m_nType == eCommandMove || c->m_nType == eCommandMoveAttack)) {
    int32_t x = 0, y = 0;
    GetCell(&x, &y);
    finish = AIDistance(x, y, c->m_nValues[0] >> 8, c->m_nValues[1] >> 8) <= 5 && Spread() <= 5;
  }
  if (finish) CommandFinished(1);
}

// --- transformations and clones (races that breed their units from queens) --------------

namespace ai_platoon {

bool IsQueenType(ParamID t) {
  return t && IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_UNIT) &&
         (GetParamInt(t, RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN);
}

// The transformation store a unit has gathered, and what its record asks.
int32_t Progress(const CActive* m) {
  const CUnit* u = dynamic_cast<const CUnit*>(m);
  return u ? u->m_nCarriedResources : 0;
}
int32_t Requirement(const CActive* m) { return dynamic_cast<const CUnit*>(m) ? m->RecordInt(RV_UNIT_CARRY_CAPACITY) : 0; }
// Objects other than units are never ready. A unit whose record asks for nothing is ready without
// gathering.
bool Ready(const CActive* m) { return dynamic_cast<const CUnit*>(m) && Progress(m) >= Requirement(m); }
bool InSpecialMode(const CActive* m) {
  const CUnit* u = dynamic_cast<const CUnit*>(m);
  return u && u->IsSpecialMode();
}

}  // namespace ai_platoon

// Looks at the current command and then at the recorded list. A platoon of -1 accepts any;
// otherwise the number must stand in the low 16 bits of the parameter or, for transformations, in
// value 3.
bool AIHasCommand(const CActive* object, int32_t command, int32_t platoon) {
  if (!object) return false;
  auto matches = [&](const CCommand* c) {
    return c && c->m_nType == command && (platoon == -1 || (c->m_nParam & 0xFFFF) == platoon ||
                                          (c->m_nType == eCommandTransformUnit && c->m_nValues[3] == platoon));
  };
  if (matches(object->m_pCommand)) return true;
  // Outside recording and execution the list may hold old entries, so it is not searched.
  if (!(object->m_nListFlags & (LIST_RECORDING | LIST_EXECUTING))) return false;
  for (int32_t i = 0; i < object->m_Commands.GetSize(); ++i) {
    const CCommand* c = object->m_Commands[i];
    if (!matches(c)) continue;
    // A listed attack counts only while its target lives and the object is carrying out some
    // command.
    if (c->m_nType != eCommandAttack) return true;
    const auto* t = dynamic_cast<const CStoreable*>(c->m_pTarget);
    if (t && t->m_nHP > 0 && object->m_pCommand) return true;
  }
  return false;
}

// A cloning unit adds 2, and a queen of the default type that is not about to transform adds 1, so
// such a queen in the middle of cloning adds 3.
int32_t CAIPlatoon::BreedingStrength() const {
  int32_t s = 0;
  for (CActive* m : m_arrMembers) {
    const CUnit* u = dynamic_cast<const CUnit*>(m);
    if (u && (u->GetState() == STATE_ENTERING_CLONING || u->GetState() == STATE_CLONING)) s += 2;
    if (m->m_nParamID == m_DefaultUnit && IsQueenType(m_DefaultUnit) &&
        !AIHasCommand(m, eCommandTransformUnit, -1))
      ++s;
  }
  return s;
}

CActive* CAIPlatoon::PickMemberFor(ParamID type) const {
  CActive* best = nullptr;
  int32_t bestScore = INT_MIN;
  for (CActive* m : m_arrMembers) {
    if (!(m->RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS) || InSpecialMode(m) || !Ready(m)) continue;
    if (AIHasCommand(m, eCommandTransformUnit, -1) || AIHasCommand(m, eCommandCloneUnit, -1)) continue;
    const int32_t steps = AITransformationSteps(m->m_nParamID, type);
    if (steps > 3) continue;
    // Fewer steps win over a fuller store: 200 gathered at one step scores -9800, 900 at two steps
    // -19100. The store decides between equal step counts, and on a tie the earlier member stays.
    const int32_t score = Progress(m) - 10000 * steps;
    if (score > bestScore) bestScore = score, best = m;
  }
  // A queen platoon keeps its last breeder.
  if (best && best->m_nParamID == m_DefaultUnit && (m_dwKinds & eQueen) && BreedingStrength() <= 1) return nullptr;
  return best;
}

bool CAIPlatoon::TransformMember(CActive* member, ParamID type, int32_t x, int32_t y, int32_t platoon) {
  if (!Ready(member)) return false;
  // Already there counts as success although nothing is sent, so the caller can tick off the
  // order.
  if (member->m_nParamID == type) return true;
  const ParamID next = AINextTypeToward(member->m_nParamID, type);
  // No way toward the type: nothing is sent.
  if (!next) return false;
  // When the type takes more than one step, the unit in between stays booked to this platoon,
  // unless research counts it as a good answer by itself. On the way to a queen it stays here in
  // any case.
  if (next != type) {
    const CAIPlayer* ai = GetAI();
    if (IsQueenType(type) || !ai || !ai->m_pResearch || !ai->m_pResearch->HasGoodAnswer(next)) platoon = GetID();
  }
  auto give = [&](uint16_t command, auto fill) {
    CCommand* c = new CCommand(command);
    fill(c);
    member->SetCommand(c, 0, 0, 0);
    c->Release();
  };
  // The commands are recorded as a list and then executed, so a unit that turns into a building
  // first walks to its place. The order of these calls must stay as it is.
  give(eCommandBeginRecord, [](CCommand*) {});
  if (IsClassOf(static_cast<uint32_t>(GetParamInt(next, RV_CLASS_ID)), CLASS_BUILDING))
    give(eCommandMove, [&](CCommand* c) {
      c->m_nValues[0] = static_cast<uint16_t>(x), c->m_nValues[1] = static_cast<uint16_t>(y);
    });
  give(eCommandTransformUnit, [&](CCommand* c) {
    c->m_ParamIDs[0] = next;
    // The platoon number is stored twice because readers differ: PromisedUnits looks at value 3,
    // AIHasCommand at either place.
    c->m_nParam = platoon;
    c->m_nValues[3] = static_cast<uint16_t>(platoon);
  });
  give(eCommandEndRecord, [](CCommand*) {});
  give(eCommandExecuteRecord, [](CCommand*) {});
  ++GetAIArmyActivity().nTransforms;
  return true;
}

// Works in passes over one member walk: send gatherers, serve the waiting orders, convert members
// of a foreign type, clone queens, then clear deposits. Each pass changes what members are doing,
// and the later ones test for those commands before giving new ones.
void CAIPlatoon::ExecutePlatoonCommands() {
  CAIPlatoonCommander* c = GetCommander();
  CAIPlayer* ai = GetAI();
  // Orders that cannot be served here are dropped, so they do not wait in the list and count as
  // promised units.
  if (!c || !ai || !c->IsRaceFlag8() || m_arrMembers.empty()) {
    RemovePlatoonCommands(-1);
    return;
  }
  // A fighting platoon keeps its orders for a later call; queen platoons serve theirs even then.
  if (!(m_dwKinds & eQueen) && m_nState == eStateAttackEnemy) return;
  // The harvesting state is taken back and set again below if some member still has to gather.
  if (m_nState == eStateHarvesting) SetState(eStateFree);
  CAIMemberWalk walk(this);
  // Members that still gather their transformation store.
  if (m_DefaultUnit)
    while (CActive* m = walk.Next()) {
      auto* u = dynamic_cast<CUnit*>(m);
      if (!u || !(m->RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS) || Ready(m) || u->IsSpecialMode()) continue;
      if (m->m_nParamID == m_DefaultUnit && !IsQueenType(m_DefaultUnit)) continue;
      if (!ai->m_pHarvest || !ai->m_pHarvest->SendUnitToHarvestPlace(u)) {
        // With no place to gather, the platoon is closed at its present size and the remaining
        // members are not tried.
        m_dwFlags |= eIsBuildFinished;
        SetState(eStateHarvesting);
        break;
      }
      SetState(eStateHarvesting);
    }
  int32_t free = (m_dwKinds & eQueen) ? WantedSize() - CountedMembers() : 0;
  const int32_t strength = BreedingStrength();
  for (size_t i = 0; i < m_arrPlatoonCommands.size(); ++i) {
    CAIOrder* o = m_arrPlatoonCommands[i];
    // While a queen platoon has room, less urgent orders wait so that breeders are not used up.
    // With the base under attack, an order of priority 10 waits until the strength is 5; one of
    // priority 14 waits only for the threshold. From 16 on nothing waits.
    if (!(m_dwKinds & eUnitAir) && free > 0) {
      const int32_t most = c->m_bBaseUnderAttack ? 5 : c->m_nQueenPlatoonMaxSize;
      if (o->m_nPriority < 13 && strength < most) continue;
      if (o->m_nPriority < 16 && strength < c->m_nQueenOrderThreshold) continue;
    }
    CActive* m = PickMemberFor(o->m_ParamIDs[0]);
    if (!m || !TransformMember(m, o->m_ParamIDs[0], o->m_nValues[0], o->m_nValues[1], o->m_nValues[3])) continue;
    // For transformations value 0 is the number of units left, so an order for 3 stays in the list
    // after the first success. For buildings value 0 is a position and must not be counted down;
    // one success completes the order.
    if (o->m_nType != eCommandPlayerBuildBuilding && --o->m_nValues[0] > 0) continue;
    // Stepping the index back makes the loop visit the entry that moved into this place. At index
    // 0 the unsigned value wraps and the loop's increment brings it back to 0.
    m_arrPlatoonCommands.erase(m_arrPlatoonCommands.begin() + static_cast<std::ptrdiff_t>(i--));
    o->Release();
  }
  // Members of another type become the platoon's own once they can.
  walk.Rewind();
  if (m_DefaultUnit && !IsQueenType(m_DefaultUnit))
    while (CActive* m = walk.Next())
      if (m->m_nParamID != m_DefaultUnit && !AIHasCommand(m, eCommandTransformUnit, -1) && Ready(m))
        TransformMember(m, m_DefaultUnit, 0, 0, GetID());
  // Queens clone themselves while the platoon has room.
  walk.Rewind();
  while (CActive* m = walk.Next()) {
    if (!(m->RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN) || InSpecialMode(m) || AIHasCommand(m, eCommandTransformUnit, -1))
      continue;
    // Without room, cloning goes on only while orders are waiting or the platoon counts at most 5.
    if (free <= 0 && m_arrPlatoonCommands.empty() && CountedMembers() > 5) continue;
    if (!Ready(m) || !dynamic_cast<CUnit*>(m)) continue;
    CCommand* clone = new CCommand(eCommandCloneUnit);
    clone->m_nParam = GetID();
    m->SetCommand(clone, 0, 0, 0);
    clone->Release();
    ++GetAIArmyActivity().nClones;
    // Each clone uses up a place, so later queens in this pass see less room.
    --free;
  }
  // Land platoons make room at deposits: members standing at one walk
  // toward the leader.
  CActive* leader = Leader();
  if (!(m_dwKinds & eUnitLand) || !ai->m_pHarvest || !leader) return;
  walk.Rewind();
  while (CActive* m = walk.Next()) {
    if (m_nState == eStateHarvesting && !Ready(m)) continue;
    if (IsMemberMoving(m) || (m->m_nListFlags & (LIST_EXECUTING | LIST_REPEATING))) continue;
    if (!ai->m_pHarvest->IsDepositNear(m->CellX(), m->CellY(), 7)) continue;
    // The minimum of 1 prevents a division by zero for the leader itself. The step is about ten
    // cells: a leader 20 cells away on both axes gives a distance of 30 and a move of 10 * 20 / 30
    // = 6 cells on each.
    const int32_t d = std::max(AIDistance(m->CellX(), m->CellY(), leader->CellX(), leader->CellY()), 1);
    int32_t x = m->CellX() + 10 * (leader->CellX() - m->CellX()) / d;
    int32_t y = m->CellY() + 10 * (leader->CellY() - m->CellY()) / d;
    if (!FreeCellNear(&x, &y)) continue;
    CCommand* move = new CCommand(eCommandMove);
    move->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 255) * 256 + 128);
    move->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 255) * 256 + 128);
    m->SetCommand(move, 0, 0, 0);
    move->Release();
  }
}

void CAIPlatoon::RemovePlatoonCommands(int32_t platoon) {
  // Runs backward, so erasing an entry does not shift those still to be checked. Platoon -1
  // removes every order.
  for (size_t i = m_arrPlatoonCommands.size(); i-- > 0;)
    if (platoon == -1 || m_arrPlatoonCommands[i]->m_nValues[3] == platoon) {
      m_arrPlatoonCommands[i]->Release();
      m_arrPlatoonCommands.erase(m_arrPlatoonCommands.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// --- names ---------------------------------------------------------------------------------

const char* CAIPlatoon::StateName(int32_t state) {
  static const char* const names[] = {"eStateFree",       "eStateAttackEnemy", "eStateAttackCover",
                                      "eStateAttackCapture", "eStateHarvesting", "eStatePatrolWorld",
                                      "eStatePatrolBase", "eStateTransportUnits", "eStateDefence"};
  // The names stand in the order of the state values 0 to 8, the same range that Load accepts;
  // other values give null.
  return state >= 0 && state <= 8 ? names[state] : nullptr;
}

const char* CAIPlatoon::FlagText(uint32_t flags) {
  // The text lives in one shared buffer, so the next call overwrites it.
  static char text[500];
  static const char* const names[] = {"eIsLowBuildPriority ", "eIsBuildFinished ", "eIsAttackUseless ",
                                      "eIsAntiPlatoon ",      "eIsChecked ",       "eHasDefaultTargets ",
                                      "eIsUpgraded "};
  text[0] = 0;
  size_t used = 0;
  for (int32_t i = 0; i < 7; ++i) {
    // The names belong to consecutive bits from 0x100000 upward: index 5 tests 0x2000000.
    if (!(flags & (0x100000u << i))) continue;
    const int n = std::snprintf(text + used, sizeof(text) - used, "%s", names[i]);
    // snprintf returns the full length even when it cuts the text, so the sum is limited to keep
    // the next write inside the buffer.
    if (n > 0) used = std::min(sizeof(text) - 1, used + static_cast<size_t>(n));
  }
  return text;
}

// --- saved form ----------------------------------------------------------------------------

namespace ai_platoon {

// Count, growth step and references, in the order in which LoadRefs takes them back.
void SaveRefs(CStream* s, const std::vector<CActive*>& v, int32_t growBy) {
  s->WriteU32(static_cast<uint32_t>(v.size()));
  s->WriteU32(static_cast<uint32_t>(growBy));
  for (CActive* o : v) WriteObjectReference(s, o);
}

// Reads a counted array; null or refused elements damage the stream.
template <class T>
void LoadRefs(CStream* s, std::vector<T*>& v, int32_t* growBy) {
  for (T* o : v) o->Release();
  v.clear();
  uint32_t n = 0;
  s->ReadU32(&n);
  s->ReadI32(growBy);
  // The count is checked against the limit and the bytes left, at 4 or more per reference, before
  // anything is read. The limit comes first and keeps the multiplication from overflowing.
  if (!StreamOk(s) || n > kMaxSavedCount || n * 4u > static_cast<uint32_t>(s->GetRemaining())) return DamageStream(s);
  for (uint32_t i = 0; i < n && StreamOk(s); ++i) {
    T* o = nullptr;
    ReadObjectReference(s, &o);
    if (!o) {
      DamageStream(s);
      break;
    }
    // The array keeps the reference that came with the read, so there is no AddRef here.
    v.push_back(o);
  }
}

}  // namespace ai_platoon

void CAIPlatoon::Save(CStream* s) {
  CActive::Save(s);
  s->WriteU32(m_dwKinds);
  s->WriteU32(m_dwAbilities);
  s->WriteU32(m_dwFlags);
  s->WriteU32(static_cast<uint32_t>(m_nState));
  SaveRefs(s, m_arrMembers, m_nMembersGrowBy);
  s->WriteU32(static_cast<uint32_t>(m_arrPlatoonCommands.size()));
  s->WriteU32(static_cast<uint32_t>(m_nCommandsGrowBy));
  for (CAIOrder* o : m_arrPlatoonCommands) WriteObjectReference(s, o);
  // Written even when there is no target, as Load reads a reference at this place in every case.
  WriteObjectReference(s, m_pAttackTarget);
  s->WriteU32(static_cast<uint32_t>(m_nStateTime));
  s->WriteU32(static_cast<uint32_t>(m_arrTargets.size()));
  s->WriteU32(static_cast<uint32_t>(m_nTargetsGrowBy));
  for (const CAITargetRecord& r : m_arrTargets) {
    WriteObjectReference(s, r.pExample);
    s->WriteU32(static_cast<uint32_t>(r.nCount));
    s->WriteU32(static_cast<uint32_t>(r.nKillTarget));
    s->WriteU32(static_cast<uint32_t>(r.nKillByTarget));
    WriteParamID(s, r.nUnitType);
    WriteParamID(s, r.nWeapon);
    s->WriteU32(static_cast<uint32_t>(r.bActive));
    s->WriteU32(static_cast<uint32_t>(r.nFurther));
    WriteParamID(s, r.nWeaponType);
    s->WriteU32(static_cast<uint32_t>(r.nOnGround));
  }
  WriteParamID(s, m_DefaultUnit);
  s->WriteU32(static_cast<uint32_t>(m_nTemplNum));
  s->WriteU32(static_cast<uint32_t>(m_nFortifyTime));
}

void CAIPlatoon::Load(CStream* s) {
  // Everything held so far is released before the stream overwrites the pointers.
  ReleaseAll();
  CActive::Load(s);
  s->ReadU32(&m_dwKinds);
  s->ReadU32(&m_dwAbilities);
  s->ReadU32(&m_dwFlags);
  s->ReadI32(&m_nState);
  LoadRefs(s, m_arrMembers, &m_nMembersGrowBy);
  LoadRefs(s, m_arrPlatoonCommands, &m_nCommandsGrowBy);
  CStoreable* target = nullptr;
  ReadObjectReference(s, &target);
  m_pAttackTarget = target;
  s->ReadI32(&m_nStateTime);
  uint32_t n = 0;
  int32_t growBy = 0;
  s->ReadU32(&n);
  s->ReadI32(&growBy);
  // A stored step of -1 leaves the present one unchanged.
  if (growBy != -1) m_nTargetsGrowBy = growBy;
  // The oldest record form takes at least 16 bytes: a reference and three numbers of 4 bytes each.
  if (!StreamOk(s) || n > kMaxSavedCount || n * 16u > static_cast<uint32_t>(s->GetRemaining())) return DamageStream(s);
  for (uint32_t i = 0; i < n && StreamOk(s); ++i) {
    CAITargetRecord r;
    ReadObjectReference(s, &r.pExample);
    s->ReadI32(&r.nCount);
    s->ReadI32(&r.nKillTarget);
    s->ReadI32(&r.nKillByTarget);
    if (s->IsVersionAtLeast(kPlatoonV22)) {
      r.nUnitType = ReadParamID(s);
      r.nWeapon = ReadParamID(s);
      s->ReadI32(&r.bActive);
      s->ReadI32(&r.nFurther);
    }
    if (s->IsVersionAtLeast(kPlatoonV24)) {
      r.nWeaponType = ReadParamID(s);
      s->ReadI32(&r.nOnGround);
    } else {
      // Older streams lack these two fields, so they are worked out from the example as AddTarget
      // and MakeTargetQuery do.
      r.nWeaponType = AIWeaponTypeOf(r.pExample);
      CActive* a = dynamic_cast<CActive*>(r.pExample);
      r.nOnGround = a ? a->IsOnGround() : 1;
    }
    // Stored even if the stream failed within the record, so that ClearTargets can release the
    // example it may already hold.
    m_arrTargets.push_back(r);
  }
  m_DefaultUnit = ReadParamID(s);
  s->ReadI32(&m_nTemplNum);
  if (s->IsVersionAtLeast(kPlatoonV23))
    s->ReadI32(&m_nFortifyTime);
  else
    m_nFortifyTime = Now();
  // A state outside the known range marks the whole stream as damaged.
  if (StreamOk(s) && (m_nState < 0 || m_nState > 8)) DamageStream(s);
}

// Feeds the platoon's state into the hash in a fixed order, with each list's length ahead of its
// entries, so that two runs can be compared. Members and targets enter by type, position or
// numbers and not by address, which would differ between runs.
void CAIPlatoon::HashState(CStateHash& hash) const {
  hash.AddI32(GetID());
  hash.AddU32(m_dwKinds);
  hash.AddU32(m_dwAbilities);
  hash.AddU32(m_dwFlags);
  hash.AddI32(m_nState);
  hash.AddI32(m_nStateTime);
  hash.AddI32(MemberCount());
  for (const CActive* m : m_arrMembers) hash.AddU32(m->m_nParamID), hash.AddI32(m->m_Pos.x), hash.AddI32(m->m_Pos.y);
  hash.AddI32(static_cast<int32_t>(m_arrPlatoonCommands.size()));
  for (const CAIOrder* o : m_arrPlatoonCommands) hash.AddU32(o->m_nType), hash.AddI32(o->m_nPriority);
  // The flag separates having no target from having one at position 0, 0.
  hash.AddI32(m_pAttackTarget ? 1 : 0);
  if (m_pAttackTarget) hash.AddI32(m_pAttackTarget->m_Pos.x), hash.AddI32(m_pAttackTarget->m_Pos.y);
  hash.AddI32(static_cast<int32_t>(m_arrTargets.size()));
  for (const CAITargetRecord& r : m_arrTargets) {
    hash.AddI32(r.nCount);
    hash.AddI32(r.nKillTarget);
    hash.AddI32(r.nKillByTarget);
    hash.AddU32(r.nWeaponType);
    hash.AddI32(r.nOnGround);
    hash.AddI32(r.bActive);
  }
  hash.AddU32(m_DefaultUnit);
  hash.AddI32(m_nTemplNum);
  hash.AddI32(m_nFortifyTime);
  hash.AddU32(m_pCommand ? m_pCommand->m_nType : 0);
  hash.AddI32(m_Commands.GetSize());
  hash.AddI32(m_nListIndex);
  hash.AddU32(m_nListFlags);
  hash.AddU32(m_nLastDamageTick);
}

// The function's static object registers the class on the first call; further calls change
// nothing.
void RegisterAIPlatoonClass() { static CObjectFactoryRegistration<CAIPlatoon> platoon(CLASS_AI_PLATOON); }
