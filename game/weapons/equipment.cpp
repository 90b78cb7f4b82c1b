// Area equipment: effects spread over the objects around the owner (or onto
// the owner alone) in the owner's equipment step, and a looping animation.
#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/movement_kinds.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/weapons/cannon.h"
#include "game/weapons/mounted_part.h"
#include "game/weapons/weapon_links.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"

namespace equipment {

// EQ_ALLY_INSIDE is EQ_ALLY_UNITS without EQ_SHADOW, so units held by a building are not cloaked
// through it.
enum : int32_t {
  EQ_SHADOW = 0x1,
  EQ_ANTI_SHADOW = 0x2,
  EQ_JAMMER = 0x8,
  EQ_CHAOS = 0x10,
  EQ_ANTI_JAMMER = 0x20,
  EQ_ANTI_CHAOS = 0x40,
  EQ_REGENERATION = 0x80,
  EQ_SHIELD = 0x100,
  EQ_DISPERSE = 0x200,
  EQ_PLAYER_MASK1 = 0x1000,
  EQ_PLAYER_MASK2 = 0x2000,
  EQ_ALLY_UNITS = EQ_SHADOW | EQ_ANTI_JAMMER | EQ_ANTI_CHAOS | EQ_REGENERATION | EQ_SHIELD,
  EQ_ALLY_INSIDE = EQ_ANTI_JAMMER | EQ_ANTI_CHAOS | EQ_REGENERATION | EQ_SHIELD,
};

constexpr uint16_t kAllPlayers = 0x7FFF;
constexpr int32_t kMaxInside = 64;

// While this is null, buildings count as empty and no effect reaches units inside them. The lookup
// must accept a null out with max 0, because HasUnitsInside calls it that way just to get a count.
int32_t (*g_UnitsInside)(CActive* holder, CActive** out, int32_t max) = nullptr;

// The effects a receiver gets, by side (shadow and anti-shadow aside).
void Give(CActive* r, int32_t bits, bool enemy, bool ally, const CAreaEquipment* e) {
  if (enemy && (bits & EQ_JAMMER)) r->SetEffectFlag1();
  if (enemy && (bits & EQ_CHAOS)) r->SetEffectFlag2();
  if (ally && (bits & EQ_ANTI_JAMMER)) r->SetCommandProtection();
  if (ally && (bits & EQ_ANTI_CHAOS)) r->SetTargetingProtection();
  if (ally && (bits & EQ_REGENERATION)) r->SetHPRegenMultiplier(e->RecordInt(RV_AREA_REGEN_LEVEL));
  if (ally && (bits & EQ_SHIELD)) r->SetShieldRegenMultiplier(e->RecordInt(RV_AREA_SHIELD_LEVEL));
  // Unlike the lines above, this one tests no side: friend and foe alike get the reduction.
  if (bits & EQ_DISPERSE) r->SetDamageReduction(e->RecordInt(RV_AREA_DISPERSE_LEVEL));
}

// The same for every unit a building holds.
void GiveInside(CActive* building, int32_t bits, bool enemy, bool ally, const CAreaEquipment* e) {
  if (!g_UnitsInside) return;
  CActive* inside[kMaxInside];
  // The clamp keeps the loop within the array even if the lookup returns a total above max, such
  // as 80 for 64 slots. A result of zero or less runs no pass.
  const int32_t n = std::min(g_UnitsInside(building, inside, kMaxInside), kMaxInside);
  for (int32_t i = 0; i < n; ++i) Give(inside[i], bits, enemy, ally, e);
}

bool HasUnitsInside(CActive* building) { return g_UnitsInside && g_UnitsInside(building, nullptr, 0) > 0; }

bool IsLandUnit(CActive* a) { return IsClassOf(a->GetClassID(), CLASS_UNIT) && a->GetMovementKind() == MOVEMENT_GROUND; }

void StepEquipment(CActive* owner) {
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CGameObject* p = owner->m_Parts[i];
    // The class test must come before the static_cast, since m_Parts can hold other kinds of part
    // and empty slots.
    if (p && IsClassOf(p->GetClassID(), CLASS_EQUIPMENT29)) static_cast<CAreaEquipment*>(p)->ApplyEffects();
  }
}

}  // namespace equipment

void SetEquipmentUnitsInside(int32_t (*lookup)(CActive* holder, CActive** out, int32_t max)) {
  equipment::g_UnitsInside = lookup;
}

// The animation range comes from two neighbouring records, the linked one and the one after it.
// With no linked record both ends stay 0, and equal ends leave flag 0x10 unset, so Update does not
// animate.
void CAreaEquipment::SetTemplate(ParamID id) {
  CMountedPart::SetTemplate(id);
  int32_t start = 0, end = 0;
  if (ParamID anim = static_cast<ParamID>(RecordInt(RV_LINKED_RECORD))) {
    start = GetParamInt(anim, RV_CLASS_ID);
    end = GetParamInt(anim + 1, RV_CLASS_ID);
  }
  if (start != end) {
    m_nFlags |= 0x10;
    SetAnimationValue(start);
    m_nAnimEnd = end;
  }
}

int32_t CAreaEquipment::Update() {
  CMountedPart::Update();
  if (m_nFlags & 0x10) {
    const int32_t start = GetParamInt(static_cast<ParamID>(RecordInt(RV_LINKED_RECORD)), RV_ANIMATION_START);
    // The end value is itself shown before the wrap: with m_nAnimEnd 12, 11 steps to 12 and the
    // next update goes back to start.
    SetAnimationValue(m_nAnimationValue >= m_nAnimEnd ? start : m_nAnimationValue + 1);
  }
  return 1;
}

void CAreaEquipment::ApplyEffects() {
  using namespace equipment;
  CActive* owner = m_pOwner;
  if (!m_nActive || !owner) return;
  const int32_t bits = RecordInt(RV_EQUIPMENT_FLAGS);
  const int32_t radius = RecordInt(RV_EQUIPMENT_RADIUS);
  // An owner without a player gets empty masks, so nobody counts as its ally or enemy.
  const uint16_t allies = owner->m_pPlayer ? owner->m_pPlayer->GetVisionAllyMask() : 0;
  const uint16_t enemies = owner->m_pPlayer ? owner->m_pPlayer->GetEnemyMask() : 0;
  // Anti-shadow reaches further than jammer and chaos: with a game player, neutrals count too,
  // less the extra allies. Without one it falls back to plain enemies.
  uint16_t nonAllies = enemies;
  if (const CGamePlayer* g = weapon_links::GamePlayerOf(owner))
    nonAllies = static_cast<uint16_t>((g->m_dwNeutral | g->m_dwEnemies) & ~g->m_dwExtraAllies & kAllPlayers);
  // The complement within 15 player bits: allies 0x0003 gives 0x7FFC.
  const uint16_t hiddenFrom = static_cast<uint16_t>(~allies & kAllPlayers);
  // The signal masks go to every player in the world whatever the radius, so this must stay ahead
  // of the early returns below.
  if (bits & (EQ_PLAYER_MASK1 | EQ_PLAYER_MASK2))
    if (auto* world = dynamic_cast<CWorld*>(owner->m_pWorld))
      for (CPlayer* p : world->m_arrPlayers) {
        if (!p) continue;
        if (bits & EQ_PLAYER_MASK1) p->OrSignalMaskA(allies);
        if (bits & EQ_PLAYER_MASK2) p->OrSignalMaskB(allies);
      }
  auto isAlly = [&](CActive* a) { return (a->GetOwnerVisionMask() & allies) != 0; };
  auto isEnemy = [&](CActive* a) { return (a->GetOwnerVisionMask() & enemies) != 0; };
  // No radius means a single receiver: the owner if it is on the map, otherwise the object
  // carrying it.
  if (radius <= 0) {
    CStoreable* target = owner;
    if (!weapon_links::IsOnMap(owner)) target = (owner->m_nFlags & OBJ_INSIDE_OBJECT) ? owner->GetCarrier() : nullptr;
    if (!weapon_links::IsActive(target) || !weapon_links::IsOnMap(target)) return;
    CActive* a = static_cast<CActive*>(target);
    if (IsClassOf(a->GetClassID(), CLASS_BUILDING)) {
      if (bits & EQ_DISPERSE) a->SetDamageReduction(RecordInt(RV_AREA_DISPERSE_LEVEL));
      // Units sharing the building are treated as allies with no look at their own side.
      if (HasUnitsInside(a)) GiveInside(a, bits & (EQ_ALLY_INSIDE | EQ_DISPERSE), false, true, this);
      return;
    }
    if ((bits & EQ_SHADOW) && IsLandUnit(a)) a->m_nCloak |= hiddenFrom;
    Give(a, bits & ~(EQ_JAMMER | EQ_CHAOS), false, true, this);
    return;
  }
  // Union of the sides that some effect could concern. It serves as a quick filter for blocks and
  // then units; the exact side of each effect is settled later in Give.
  uint16_t unitMask = 0;
  if (bits & EQ_ALLY_UNITS) unitMask |= allies;
  if (bits & EQ_ANTI_SHADOW) unitMask |= nonAllies;
  if (bits & (EQ_JAMMER | EQ_CHAOS)) unitMask |= enemies;
  if (bits & EQ_DISPERSE) unitMask |= kAllPlayers;
  uint16_t buildingMask = 0;
  // An item with the shadow bit adds no allies here, even if it also carries shield or
  // regeneration.
  if ((bits & EQ_ALLY_UNITS) && !(bits & EQ_SHADOW)) buildingMask |= allies;
  if (bits & (EQ_JAMMER | EQ_CHAOS)) buildingMask |= enemies;
  if (bits & EQ_DISPERSE) buildingMask |= kAllPlayers;
  CObjectWorld* world = owner->m_pWorld;
  if (!world) return;
  // Positions have 256 steps per unit of radius, so radius 5 reaches 1280.
  const int32_t reach = radius * 256;
  // Rounds up to whole blocks, four radius units each: radius 4 gives 1, radius 5 gives 2. The
  // clamp also caps how far the walk goes for a very large radius.
  const int32_t k = std::clamp((radius + 3) / 4, 0, kMaxBlockRadius);
  const std::vector<CRangeOffset>& offsets = GetRangeOffsets();
  const int32_t count = GetRangeThreshold(k);
  CRefObjectArray<CStoreable> seen;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(offsets.size()); ++i) {
    const int32_t bx = owner->BlockX() + offsets[i].dx, by = owner->BlockY() + offsets[i].dy;
    // Offsets around an owner near the map edge can fall outside the grid, so they are dropped
    // before any block is read.
    if (bx < 0 || by < 0 || bx >= world->GetBlocksX() || by >= world->GetBlocksY()) continue;
    if (!(world->GetBlockPresence(bx, by) & unitMask)) continue;
    for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
      // A cell part stands for the object it belongs to, so one large object can turn up several
      // times, in one block or in several. The seen list lets each be handled once.
      CStoreable* o = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
      if (!weapon_links::IsActive(o)) continue;
      bool listed = false;
      for (int32_t j = 0; j < seen.GetSize() && !listed; ++j) listed = seen[j] == o;
      if (listed) continue;
      seen.Add(o);
      CActive* a = static_cast<CActive*>(o);
      const uint16_t player = a->GetOwnerVisionMask();
      // Blocks cover more than the circle, so the distance is measured from the object's own
      // position, not from the cell part that led to it.
      const bool near =
          GameDistance(int32_t(a->m_Pos.x) - owner->m_Pos.x, int32_t(a->m_Pos.y) - owner->m_Pos.y) <= reach;
      if (IsClassOf(a->GetClassID(), CLASS_BUILDING)) {
        if (bits & EQ_DISPERSE) a->SetDamageReduction(RecordInt(RV_AREA_DISPERSE_LEVEL));
        // The side is that of the building's owner, and it is applied to all units inside.
        if (HasUnitsInside(a) && (player & buildingMask) && near) GiveInside(a, bits, isEnemy(a), isAlly(a), this);
        continue;
      }
      if (!(player & unitMask) || !near) continue;
      if (IsLandUnit(a)) {
        // Both masks are OR-ed in, so several items add up: m_nCloak collects the players a unit
        // is hidden from, m_nDetector those who gain detection of it.
        if ((bits & EQ_SHADOW) && isAlly(a)) a->m_nCloak |= hiddenFrom;
        if ((bits & EQ_ANTI_SHADOW) && (player & nonAllies)) a->m_nDetector |= allies;
      }
      Give(a, bits, isEnemy(a), isAlly(a), this);
    }
  }
}

// Load must read these fields in this same order after the base part. The unsigned cast keeps all
// 32 bits, so negative values survive the round trip.
void CAreaEquipment::Save(CStream* stream) {
  CMountedPart::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nActive));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimEnd));
}

void CAreaEquipment::Load(CStream* stream) {
  CMountedPart::Load(stream);
  // If the base part failed to load, both fields keep their current values.
  if (stream->m_State != STREAM_OK) return;
  stream->ReadI32(&m_nActive);
  stream->ReadI32(&m_nAnimEnd);
}

// Covers the same two fields that Save writes; a new field that affects play belongs in all three
// methods.
void CAreaEquipment::HashState(CStateHash& hash) const {
  CMountedPart::HashState(hash);
  hash.AddI32(m_nActive);
  hash.AddI32(m_nAnimEnd);
}

// Until this has run, nothing here puts StepEquipment into the weapon hooks, which is how
// ApplyEffects gets called for an owner's parts.
void InstallEquipmentStep() { GetActiveWeaponHooks().stepEquipment = equipment::StepEquipment; }
