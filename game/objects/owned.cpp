/*
 * Gives world objects an owning player, regenerating pools, mounted parts, orders, spoken
 * responses and a saved form. InitForPlayer fills the fields from the object's record; after that
 * UpdateOwned runs the base update, the parts, the regeneration steps and last the parked order.
 * The ACTIVE_UPKEEP bits in m_nState decide whether the steps run at all, so code that changes a
 * pool or countdown must refresh its bit. Save and Load must walk the fields in the same order,
 * and HashState digests nearly the same set, so a new field usually touches all three.
 */
#include "game/objects/owned.h"

#include "game/objects/building_kinds.h"
#include "game/objects/object_creation.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"

namespace owned {

// Both talk hooks may stay null; talk is then silent, but pending events are still recorded.
CActive::TalkPlayer g_TalkPlayer = nullptr;
CActive::TalkAtPlayer g_TalkAtPlayer = nullptr;

const uint32_t kVersion23 = 0x03020000;
const uint32_t kVersion24 = 0x04020000;
const uint32_t kVersion26 = 0x06020000;
const int32_t kMaxScriptIndex = 1023;

uint32_t GameTick() { return GetGameServices().session->GetGameTick(); }

// A pool value of a save before 2.3: a float, truncated, plus one when the
// fraction is above 0.5.
int32_t FromSavedFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // Rejects NaN, which is unequal to itself, and values whose cast to int32_t would be undefined.
  // 2147483520 is the largest float below 2^31.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;
  int32_t whole = static_cast<int32_t>(f);
  // 12.75 becomes 13, while 12.5 stays 12 because the test is strict. Negative values only lose
  // their fraction: -2.75 becomes -2.
  return whole + ((f - static_cast<float>(whole)) > 0.5f ? 1 : 0);
}

// Writes 12 bytes whose order LoadPool relies on: value, maximum, countdown, period, amount.
void SavePool(CStream* s, const CPool& p) {
  s->WriteU32(static_cast<uint32_t>(p.nValue));
  s->WriteU32(static_cast<uint32_t>(p.nMax));
  s->WriteByte(static_cast<uint8_t>(p.nCountdown));
  s->WriteByte(static_cast<uint8_t>(p.nPeriod));
  s->WriteU16(static_cast<uint16_t>(p.nAmount));
}

void LoadPool(CStream* s, CPool* p) {
  // Only the current value changed its form at this version; the maximum was an integer before as
  // well.
  if (s->IsVersionAtLeast(kVersion23)) {
    s->ReadI32(&p->nValue);
  } else {
    uint32_t bits = 0;
    s->ReadU32(&bits);
    p->nValue = FromSavedFloat(bits);
  }
  s->ReadI32(&p->nMax);
  uint8_t c = 0, per = 0;
  uint16_t amount = 0;
  s->ReadU8(&c);
  s->ReadU8(&per);
  s->ReadU16(&amount);
  p->nCountdown = static_cast<int8_t>(c);
  p->nPeriod = static_cast<int8_t>(per);
  p->nAmount = static_cast<int16_t>(amount);
}

// One regeneration countdown tick: true when the step fires (the old value
// was 1 or the new one is negative), and the countdown restarts.
bool CountDown(CPool* p) {
  // With period 3 and a fresh countdown of 0, the first tick gives -1 and fires. The countdown
  // then goes 3, 2, 1 and fires again on the third tick after that.
  int8_t old = p->nCountdown;
  p->nCountdown = static_cast<int8_t>(old - 1);
  if (old == 1 || p->nCountdown < 0) {
    p->nCountdown = p->nPeriod;
    return true;
  }
  return false;
}

// Keeps an earlier error state instead of overwriting it.
void Fail(CStream* stream) {
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

// Brightness of a timed effect for its first six ticks. kFall holds ten points that
// TimedEffectIntensity stretches over the rest of the duration.
const float kRise[6] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
const float kFall[10] = {1.0f, 0.7f, 0.35f, 0.22f, 0.14f, 0.08f, 0.04f, 0.025f, 0.01f, 0.0f};

}  // namespace owned

CActive::CActive() {}

// The talk pack goes back through the sound service, so that service must outlive objects that
// still hold a pack.
CActive::~CActive() {
  m_ScriptValues.RemoveAll();
  ReleaseTalkPack();
  m_Parts.RemoveAll();
  m_Commands.RemoveAll();
  CRefObject::Release(&m_pNextCommand);
  CRefObject::Release(&m_pCommand);
}

void CActive::SetTemplate(ParamID id) {
  CStoreable::SetTemplate(id);
  if (HasAnimation()) m_nState |= ACTIVE_HAS_ANIMATION;
}

// Sets the owner first, since the side values, the vision mask and the talk pack depend on it,
// then resets the pools, then mounts the parts. A null design mounts the default parts.
void CActive::InitForPlayer(void* design, void* player) {
  COwnerPlayer* owner = static_cast<COwnerPlayer*>(player);
  CStoreable::InitForPlayer(design, player);
  m_pPlayer = owner;
  if (owner) {
    // A negative m_nIFF means unset. Player number 0 leaves it unset, and a value given earlier is
    // kept.
    if (m_nIFF < 0 && owner->GetPlayerNumber() != 0) m_nIFF = static_cast<int8_t>(owner->GetPlayerNumber());
    m_nSeenBy = owner->GetVisionAllyMask();
    // Unlike m_nIFF, the colour of any player other than number 0 replaces one already set.
    if (m_nSideColor < 0 || owner->GetPlayerNumber() != 0) m_nSideColor = static_cast<int8_t>(owner->GetColorByte());
  }
  SetSideColor(m_nSideColor);
  // Clamped to what an int8_t can hold: a record value of 200 becomes 127. Load refuses a negative
  // sight.
  m_nSight = static_cast<int8_t>(std::clamp(RecordInt(RV_ACTIVE_SIGHT), 0, 127));
  // Only the countdown, period and amount of this pool are used; the hit points themselves live in
  // m_nHP.
  m_HPRegen = CPool();
  m_HPRegen.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_HP_REGEN_TICKS));
  m_HPRegen.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_HP_REGEN));
  for (int i = 0; i < 3; ++i) m_nArmour[i] = RecordInt(RV_ACTIVE_ARMOUR0 + i);
  m_Shield = CPool();
  m_Shield.nValue = m_Shield.nMax = RecordInt(RV_ACTIVE_SHIELD);
  m_Shield.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_SHIELD_TICKS));
  m_Shield.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_SHIELD_REGEN));
  m_Electronics = CPool();
  m_Electronics.nValue = m_Electronics.nMax = RecordInt(RV_ACTIVE_ELECTRONICS);
  m_Electronics.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_ELECTRONICS_TICKS));
  m_Electronics.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_ELECTRONICS_REGEN));
  // Starts empty with no maximum, and is reset before the parts are mounted so that nothing they
  // set is lost.
  m_Reflect = CPool();
  if (design)
    MountDesignParts(*static_cast<const CDesignParts*>(design));
  else
    MountDefaultParts();
  // Runs after the pools and parts are set up because it derives the bits from their values.
  UpdateRegenerationFlags();
  LoadTalkPack(true);
}

// Presence is taken off the grid under the old owner and put back under the new one, so m_pPlayer
// must change between the two calls. A null player keeps the side number and colour. Orders given
// under the former owner are ended.
void CActive::SetOwner(COwnerPlayer* player) {
  bool onGrid = (m_nFlags & OBJ_ON_GRID) != 0;
  if (onGrid) RemovePresence();
  m_pPlayer = player;
  if (player) {
    if (m_nIFF < 0 && player->GetPlayerNumber() != 0) m_nIFF = static_cast<int8_t>(player->GetPlayerNumber());
    if (m_nSideColor < 0 || player->GetPlayerNumber() != 0) m_nSideColor = static_cast<int8_t>(player->GetColorByte());
    SetSideColor(m_nSideColor);
  }
  if (onGrid) AddPresence();
  EndAllCommands();
}

// Ends and drops the running order and the list. The parked next order is not touched;
// ReleaseLinks drops it separately.
void CActive::EndAllCommands() {
  if (m_pCommand) {
    EndCommand(m_pCommand);
    CRefObject::Release(&m_pCommand);
    m_pCommand = nullptr;
  }
  for (int32_t i = 0; i < m_Commands.GetSize(); ++i) EndCommand(m_Commands[i]);
  m_Commands.RemoveAll();
}

void CActive::ReleaseLinks() {
  // Releasing a part or a base link can lead back to this object; the flag ends that recursion.
  if (m_bReleasingLinks) return;
  m_bReleasingLinks = true;
  CStoreable::ReleaseLinks();
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i]) m_Parts[i]->ReleaseLinks();
  m_bReleasingLinks = false;
  CRefObject::Release(&m_pNextCommand);
  m_pNextCommand = nullptr;
  EndAllCommands();
}

void CActive::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                             int32_t c) {
  CStoreable::CreatePosition(world, pos, dir, a, b, c);
  m_nState &= ~ACTIVE_ENEMY_IN_SIGHT;
}

void CActive::Remove(int32_t permanently) {
  m_nState &= ~ACTIVE_ENEMY_IN_SIGHT;
  // The hook runs before the base removal, so it sees the object as it was before
  // CStoreable::Remove changes it.
  if (GetActiveWeaponHooks().ownerRemoved) GetActiveWeaponHooks().ownerRemoved(this, permanently);
  CStoreable::Remove(permanently);
}

namespace owned {

// Walls, gates and laser posts (building kinds 11, 12, 14) have their own
// announcer events: base + record value 95, kept in base..base + 2.
bool IsWallKind(CActive* a) {
  if (!IsClassOf(a->GetClassID(), CLASS_BUILDING)) return false;
  const int32_t kind = a->RecordInt(BV_KIND);
  return kind == BUILDING_KIND_WALL || kind == BUILDING_KIND_WALL_LIKE || kind == BUILDING_KIND_LASER_WALL_POST;
}
// With base 10, a record value of 1 gives event 11, and a value of 5 is held at 12.
int32_t WallEvent(CActive* a, int32_t base) { return std::clamp(a->RecordInt(BV_ANNOUNCE_VARIANT) + base, base, base + 2); }

}  // namespace owned

// Picks the announcement from the object's class; bomb units that are not buildings get none. Talk
// event 8 is only stored by PlayTalk and waits for TakePendingTalkEvent. All this comes before the
// base Kill, while the object is still intact.
void CActive::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  const uint32_t id = GetClassID();
  if (owned::IsWallKind(this))
    PlayAnnouncement(owned::WallEvent(this, 10), m_Pos, this);
  else if (IsClassOf(id, CLASS_BUILDING))
    PlayAnnouncement(9, m_Pos, this);
  else if (!IsClassOf(id, CLASS_BOMB_UNIT))
    PlayAnnouncement(13, m_Pos, this);
  PlayTalk(8, nullptr, 0);
  CStoreable::Kill(missile, killer, hitValue, chemical);
}

// The side colour, running animation and timed effect are put on again after the base refresh. A
// nonzero value passes the refresh on to the parts.
int32_t CActive::RefreshVisual(int32_t value) {
  int32_t result = CStoreable::RefreshVisual(value);
  SetSideColor(m_nSideColor);
  if (m_nState & ACTIVE_ANIM_RUNNING) SetVisualAnimated(1);
  ApplyTimedEffect();
  if (value)
    for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
      if (m_Parts[i]) m_Parts[i]->RefreshVisual(value);
  return result;
}

int32_t CActive::Update() { return UpdateOwned(true); }

// Changes no state, only warms the cache. The stages build on each other: stage 0 fetches the
// object, stage 1 reads its part array's address, and later stages read the pointers in that
// array.
void CActive::FetchForUpdate(int32_t stage) const {
  switch (stage) {
    case 0:
      FetchObjectBytes(this, sizeof(CActive));
      break;
    case 1:
      if (m_Parts.GetSize() > 0) __builtin_prefetch(m_Parts.GetData());
      break;
    default:
      // A part's update reads its state machine's fields, near its start.
      for (const CGameObject* part : m_Parts) FetchObjectBytes(part, 256);
      break;
  }
}

// A base update that returns 0 ends the tick: no parts, no regeneration and no order start.
int32_t CActive::UpdateOwned(bool withParts) {
  if (!CStoreable::Update()) return 0;
  // Goes backwards and tests the index again on each pass, because a part's update may shrink the
  // list.
  if (withParts)
    for (int32_t i = m_Parts.GetSize() - 1; i >= 0; --i)
      if (i < m_Parts.GetSize() && m_Parts[i]) m_Parts[i]->Update();
  // One set bit is enough to run all five steps; each step tests for itself whether it has work.
  if (m_nState & ACTIVE_UPKEEP) {
    StepHPRegeneration();
    StepShieldRegeneration();
    StepElectronicsRegeneration();
    StepReflectRegeneration();
    StepTimedEffect();
  }
  // Raises the world's tick flag on every tick of the countdown, including the last.
  if (m_nRevealCountdown > 0) {
    if (m_pWorld) m_pWorld->SetTickFlag();
    --m_nRevealCountdown;
  }
  // Parked orders start only here, after parts and regeneration have run for the tick.
  StartNextCommand();
  return 1;
}

// --- pools ----------------------------------------------------------------------

void CActive::UpdateRegenerationFlags() {
  // Rebuilds all the upkeep bits from the pool values and leaves the other state bits as they are.
  uint32_t s = m_nState & ~(ACTIVE_UPKEEP);
  if (m_nHP < GetMaxHP() && m_HPRegen.nAmount > 0 && m_HPRegen.nPeriod > 0) s |= ACTIVE_REGEN_HP;
  if (m_Shield.Regenerates()) s |= ACTIVE_REGEN_SHIELD;
  // The loss and gain countdowns need the electronics step even when the pool is full or not
  // working, so they hold the bit too.
  if ((m_Electronics.Regenerates() && IsElectronicsWorking()) || m_nElectronicsLoss > 0 || m_nElectronicsGain > 0)
    s |= ACTIVE_REGEN_ELECTRONICS;
  if (m_Reflect.Regenerates()) s |= ACTIVE_REGEN_REFLECT;
  if (m_nTimedEffect != -1) s |= ACTIVE_TIMED_EFFECT;
  m_nState = s;
}

namespace owned {
void SetBit(uint32_t* state, uint32_t bit, bool on) { *state = on ? (*state | bit) : (*state & ~bit); }
}  // namespace owned

void CActive::SetHP(int32_t hp) {
  CStoreable::SetHP(hp);
  // Uses m_nHP as the base class stored it, not the hp argument.
  owned::SetBit(&m_nState, ACTIVE_REGEN_HP, m_nHP < GetMaxHP() && m_HPRegen.nAmount > 0 && m_HPRegen.nPeriod > 0);
}

// Returns 1 when positive damage met a shield that was not empty. A shield of 30 hit for 50 drops
// to 0 and returns 1; the remaining 20 is not reported. The first argument is unused.
int32_t CActive::HitShield(const int32_t*, int32_t damage) {
  int32_t result = damage > 0 && m_Shield.nValue > 0;
  m_Shield.nValue = damage < m_Shield.nValue ? m_Shield.nValue - damage : 0;
  owned::SetBit(&m_nState, ACTIVE_REGEN_SHIELD, m_Shield.Regenerates());
  return result;
}

void CActive::AddShield(int32_t n) {
  // The sum is made in 64 bits so that a large n cannot overflow before it is capped at the
  // maximum.
  m_Shield.nValue = static_cast<int32_t>(std::min<int64_t>(int64_t(m_Shield.nValue) + n, m_Shield.nMax));
  owned::SetBit(&m_nState, ACTIVE_REGEN_SHIELD, m_Shield.Regenerates());
  MarkShieldGained();
}

// Returns 1 only when something was refilled. A full shield needs no regeneration, so its bit is
// cleared directly.
int32_t CActive::RefillShield() {
  if (m_Shield.nMax <= 0 || m_Shield.nValue >= m_Shield.nMax) return 0;
  m_Shield.nValue = m_Shield.nMax;
  m_nState &= ~ACTIVE_REGEN_SHIELD;
  return 1;
}

// Damaged means at or below a quarter of the maximum: with 200, a value of 50 counts and 51 does
// not. An object without electronics is never damaged.
int32_t CActive::IsElectronicsDamaged() {
  return m_Electronics.nMax > 0 && int64_t(m_Electronics.nMax) * 25 / 100 >= m_Electronics.nValue;
}

namespace owned {
// Must run after any change to the pool or to either countdown, as all of them decide this bit.
void ElectronicsBit(CActive* a) {
  bool on = (a->m_Electronics.Regenerates() && a->IsElectronicsWorking()) || a->m_nElectronicsLoss > 0 ||
            a->m_nElectronicsGain > 0;
  SetBit(&a->m_nState, ACTIVE_REGEN_ELECTRONICS, on);
}

// Lowers the electronics; OnElectronicsDamaged on the damaged transition.
void LowerElectronics(CActive* a, int32_t damage) {
  // Comparing before and after makes the callback run once on crossing the threshold, not on each
  // later hit.
  bool wasDamaged = a->IsElectronicsDamaged() != 0;
  if (a->m_Electronics.nValue > 0)
    a->m_Electronics.nValue = damage < a->m_Electronics.nValue ? a->m_Electronics.nValue - damage : 0;
  ElectronicsBit(a);
  if (!wasDamaged && a->IsElectronicsDamaged()) a->OnElectronicsDamaged();
}

// Doubles the tick count and holds it within int16_t: 100 gives 200, and 20000 gives 32767.
int16_t Ticks2(int32_t ticks) { return static_cast<int16_t>(std::clamp(2 * ticks, 0, 32767)); }
}  // namespace owned

int32_t CActive::HitElectronics(int32_t damage) {
  if (m_Electronics.nMax <= 0) return 0;
  owned::LowerElectronics(this, damage);
  return 1;
}

// Starts the loss countdown even when the electronics are already at 0. The bit is refreshed again
// because LowerElectronics computed it with the old countdown.
void CActive::DrainElectronics(int32_t damage, int32_t ticks) {
  owned::LowerElectronics(this, damage);
  m_nElectronicsLoss = owned::Ticks2(ticks);
  owned::ElectronicsBit(this);
  OnDamaged();
}

void CActive::RestoreElectronics(int32_t amount, int32_t ticks) {
  // Electronics that have reached 0 are not raised here, though the gain countdown below still
  // starts.
  if (m_Electronics.nValue > 0) {
    bool wasDamaged = IsElectronicsDamaged() != 0;
    // Capped by GetMaxElectronics, not by the pool's own nMax.
    m_Electronics.nValue =
        static_cast<int32_t>(std::min<int64_t>(int64_t(m_Electronics.nValue) + amount, GetMaxElectronics()));
    owned::ElectronicsBit(this);
    if (!wasDamaged && IsElectronicsDamaged()) OnElectronicsDamaged();
  }
  m_nElectronicsGain = owned::Ticks2(ticks);
  owned::ElectronicsBit(this);
  OnDamaged();
}

int32_t CActive::RepairElectronics() {
  if (m_Electronics.nMax <= 0 || m_Electronics.nValue >= m_Electronics.nMax) return 0;
  m_Electronics.nValue = m_Electronics.nMax;
  // A full pool has nothing to regenerate, so only a running countdown can keep the bit set.
  owned::SetBit(&m_nState, ACTIVE_REGEN_ELECTRONICS, m_nElectronicsLoss > 0 || m_nElectronicsGain > 0);
  return 1;
}

// The countdowns are zeroed first so that RepairElectronics does not keep the bit for them. The
// bit is also refreshed here because RepairElectronics returns early on a full pool.
void CActive::ClearElectronicsCountdowns() {
  m_nElectronicsLoss = m_nElectronicsGain = 0;
  owned::ElectronicsBit(this);
  RepairElectronics();
}

// Same rule as HitShield: the result says whether anything was left to take the hit, not how much
// it took.
int32_t CActive::HitEnergyReflect(int32_t damage) {
  int32_t result = damage > 0 && m_Reflect.nValue > 0;
  m_Reflect.nValue = damage >= m_Reflect.nValue ? 0 : m_Reflect.nValue - damage;
  owned::SetBit(&m_nState, ACTIVE_REGEN_REFLECT, m_Reflect.Regenerates());
  return result;
}

int32_t CActive::RefillEnergyReflect() {
  if (m_Reflect.nMax <= 0 || m_Reflect.nValue >= m_Reflect.nMax) return 0;
  m_Reflect.nValue = m_Reflect.nMax;
  m_nState &= ~ACTIVE_REGEN_REFLECT;
  return 1;
}

int32_t CActive::RestoreHP() {
  int32_t max = GetMaxHP();
  if (m_nHP >= max) return 0;
  // Goes through SetHP so that the regeneration bit follows the new value.
  SetHP(max);
  return 1;
}

// Returns 0 when already full. With 90 of 100, adding 25 gives 100 and returns 1.
int32_t CActive::AddHP(int32_t n) {
  int32_t max = GetMaxHP();
  if (m_nHP >= max) return 0;
  SetHP(static_cast<int32_t>(std::min<int64_t>(int64_t(m_nHP) + n, max)));
  return 1;
}

// Steps only when the countdown fires. With 95 of 100, an amount of 2 and a multiplier of 3, the
// sum 101 is capped at 100. SetHP then clears the bit.
void CActive::StepHPRegeneration() {
  int32_t max = GetMaxHP();
  if (m_nHP >= max || m_HPRegen.nAmount < 1 || m_HPRegen.nPeriod <= 0) return;
  if (!owned::CountDown(&m_HPRegen)) return;
  int32_t m = HasEffect(EFFECT_HP_MULTIPLIER) ? GetHPRegenMultiplier() : 1;
  SetHP(static_cast<int32_t>(std::min<int64_t>(int64_t(m_nHP) + int64_t(m) * m_HPRegen.nAmount, max)));
}

void CActive::StepShieldRegeneration() {
  if (!m_Shield.Regenerates()) return;
  if (owned::CountDown(&m_Shield)) {
    // Without the effect the multiplier is 1, so the plain record amount applies.
    int32_t m = HasEffect(EFFECT_SHIELD_MULTIPLIER) ? GetShieldRegenMultiplier() : 1;
    m_Shield.nValue =
        static_cast<int32_t>(std::min<int64_t>(int64_t(m_Shield.nValue) + int64_t(m) * m_Shield.nAmount, m_Shield.nMax));
    owned::SetBit(&m_nState, ACTIVE_REGEN_SHIELD, m_Shield.nValue < m_Shield.nMax);
  }
}

// The pool regenerates only while the electronics work, but the two countdowns run regardless.
void CActive::StepElectronicsRegeneration() {
  if (m_Electronics.Regenerates() && IsElectronicsWorking() && owned::CountDown(&m_Electronics)) {
    m_Electronics.nValue = std::min(m_Electronics.nValue + m_Electronics.nAmount, m_Electronics.nMax);
    owned::ElectronicsBit(this);
  }
  // Refreshes the bit when a countdown reaches 0; otherwise it would stay set with no work left.
  if (m_nElectronicsLoss > 0 && --m_nElectronicsLoss == 0) owned::ElectronicsBit(this);
  if (m_nElectronicsGain > 0 && --m_nElectronicsGain == 0) owned::ElectronicsBit(this);
}

void CActive::StepReflectRegeneration() {
  if (m_Reflect.Regenerates() && owned::CountDown(&m_Reflect)) {
    m_Reflect.nValue = std::min(m_Reflect.nValue + m_Reflect.nAmount, m_Reflect.nMax);
    owned::SetBit(&m_nState, ACTIVE_REGEN_REFLECT, m_Reflect.nValue < m_Reflect.nMax);
  }
}

// Searches the equipment parts for one with a reflect value when which is nonzero, or a shield
// value when it is 0. The first match decides: if its duration is not positive, no effect starts
// and later parts are not tried.
void CActive::StartTimedEffect(int32_t which) {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i) {
    CGameObject* part = m_Parts[i];
    if (!part || !IsClassOf(part->GetClassID(), CLASS_EQUIPMENT49)) continue;
    if (which ? part->RecordInt(RV_EQUIPMENT_REFLECT) <= 0 : part->RecordInt(RV_EQUIPMENT_SHIELD) <= 0) continue;
    int32_t duration = part->RecordInt(RV_EQUIPMENT_EFFECT_TICKS);
    if (duration <= 0) return;
    int32_t effect = part->RecordInt(RV_EQUIPMENT_TIMED_EFFECT);
    // 255 in the record means no effect and is stored as -1, which leaves the upkeep bit clear.
    m_nTimedEffect = effect == 255 ? -1 : static_cast<int8_t>(effect);
    owned::SetBit(&m_nState, ACTIVE_TIMED_EFFECT, m_nTimedEffect != -1);
    m_nTimedElapsed = 0;
    m_nTimedDuration = static_cast<uint16_t>(std::min(duration, 65535));
    ApplyTimedEffect();
    return;
  }
}

// On the last tick the effect becomes -1 before ApplyTimedEffect runs, so that call switches the
// visual off.
void CActive::StepTimedEffect() {
  if (m_nTimedEffect == -1) return;
  ++m_nTimedElapsed;
  if (m_nTimedElapsed >= m_nTimedDuration) {
    m_nState &= ~ACTIVE_TIMED_EFFECT;
    m_nTimedEffect = -1;
    m_nTimedElapsed = m_nTimedDuration = 0;
  }
  ApplyTimedEffect();
}

float CActive::TimedEffectIntensity(int32_t elapsed, int32_t duration) {
  if (elapsed < 6) return owned::kRise[elapsed < 0 ? 0 : elapsed];
  // Maps the ticks after the rise onto positions 0 to 9 of kFall. With duration 24, tick 7 gives x
  // = 0.5, halfway between 1.0 and 0.7, so 0.85; tick 24 gives x = 9 and 0. The lower bound of 1
  // avoids dividing by zero for durations of 6 or less.
  double x = double(elapsed - 6) * 9.0 / double(std::max(duration - 6, 1));
  int32_t e = std::min(static_cast<int32_t>(x), 9);
  double f0 = owned::kFall[e], f1 = owned::kFall[std::min(e + 1, 9)];
  return static_cast<float>(f0 + (f1 - f0) * (x - e));
}

void CActive::ApplyTimedEffect() {
  if (m_nTimedEffect >= 0 && m_nTimedDuration > 0)
    SetVisualEffect(m_nTimedEffect, TimedEffectIntensity(m_nTimedElapsed, m_nTimedDuration));
  else
    SetVisualEffect(8, 0.0f);
}

// --- damage ---------------------------------------------------------------------

int32_t CActive::Hit(const CDamageRecord& record) {
  // Reports the attack only for a live shooter that is not an ally, and not for repeated hits of a
  // beam. The damage itself goes to the base class in every case.
  if (CStoreable* missile = record.pMissile) {
    CStoreable* shooter = missile->GetShooter();
    if (shooter && (shooter->m_nFlags & OBJ_LIVE) && !missile->IsRepeatedBeamHit()) {
      CActive* owned = IsClassOf(shooter->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(shooter) : nullptr;
      // If either side has no owner, the shooter does not count as an ally.
      bool ally = owned && m_pPlayer && owned->m_pPlayer && m_pPlayer->IsAllyOf(owned->m_pPlayer);
      if (!ally) {
        OnAttackedBy(shooter);
        NotifyAttackedBy(shooter);
      }
    }
  }
  return CStoreable::Hit(record);
}

void CActive::OnDamaged() { m_nLastDamageTick = owned::GameTick(); }
void CActive::MarkShieldGained() { m_nLastShieldGainTick = owned::GameTick(); }

int32_t CActive::GetDamageReduction() {
  if (!HasEffect(EFFECT_DAMAGE_REDUCTION)) return 0;
  // Takes the stronger of the current value in slot 6 and the one RotateEffects moved to slot 7.
  return std::max(m_Effects[6], m_Effects[7]);
}

// --- effect block ----------------------------------------------------------------

void CActive::SetHPRegenMultiplier(int32_t n) {
  // Even slots of the effect block collect the current values, with slot 0 for the effect bits;
  // the odd slot after each holds the previous one. A weaker multiplier never replaces a stronger
  // one.
  m_Effects[0] |= EFFECT_HP_MULTIPLIER;
  if (n > m_Effects[2]) m_Effects[2] = static_cast<uint8_t>(n);
}

void CActive::SetShieldRegenMultiplier(int32_t n) {
  m_Effects[0] |= EFFECT_SHIELD_MULTIPLIER;
  if (n > m_Effects[4]) m_Effects[4] = static_cast<uint8_t>(n);
}

void CActive::SetDamageReduction(int32_t n) {
  m_Effects[0] |= EFFECT_DAMAGE_REDUCTION;
  if (n > m_Effects[6]) m_Effects[6] = static_cast<uint8_t>(n);
}

void CActive::SetWeaponModifier(int32_t n) {
  m_Effects[0] |= EFFECT_WEAPON_MODIFIER;
  int8_t current = static_cast<int8_t>(m_Effects[8]);
  // Stored as a signed byte, where 0 means none. A negative value may replace none, but otherwise
  // only a higher value wins: -5, then -3, gives -3; a following 4 gives 4; a later -2 is ignored.
  if (n > current || (n < 0 && current == 0)) m_Effects[8] = static_cast<uint8_t>(static_cast<int8_t>(n));
}

int32_t CActive::GetWeaponModifier() const {
  int8_t cur = static_cast<int8_t>(m_Effects[8]), prev = static_cast<int8_t>(m_Effects[9]);
  // Zero means no modifier, so it must not win the comparison: a current 0 with a previous -3
  // gives -3.
  if (prev == 0) return cur;
  if (cur == 0) return prev;
  return std::max(cur, prev);
}

// Moves each current value to its previous slot, so an effect that is not renewed survives one
// rotation and is gone after the second. The two multipliers restart at 1, the neutral factor, and
// the others at 0.
void CActive::RotateEffects() {
  for (int i = 0; i < 10; i += 2) m_Effects[i + 1] = m_Effects[i];
  m_Effects[0] = 0;
  m_Effects[2] = 1;
  m_Effects[4] = 1;
  m_Effects[6] = 0;
  m_Effects[8] = 0;
}

// --- small operations ------------------------------------------------------------

void CActive::SetSelected(int32_t on, int32_t withSound) {
  if (on)
    m_nFlags |= OBJ_SELECTED;
  else
    m_nFlags &= ~OBJ_SELECTED;
  // The flag must be set by now, because PlayTalk drops event 0 for an object that is not
  // selected.
  if (on && withSound) PlayTalk(0, nullptr, 0);
}

void CActive::SetStateFlag10(int32_t on) { owned::SetBit(&m_nState, ACTIVE_SCRIPT_FLAG, on != 0); }

void CActive::RestoreAll() {
  Repair();
  Heal();
  SetHP(GetMaxHP());
  RefillShield();
  RepairElectronics();
  RefillEnergyReflect();
  RefillAmmo();
  RefillAmmo2();
}

void CActive::SetScriptValue(int32_t index, int32_t value) {
  // Indexes run from 0 to 1023; others are ignored. The same limit keeps the array within the 1024
  // entries Load accepts.
  if (index < 0 || index > owned::kMaxScriptIndex) return;
  int32_t old = m_ScriptValues.GetSize();
  if (index >= old) {
    m_ScriptValues.SetSize(index + 1, -1);
    // Clears the slots between the old end and the new index: writing index 5 in an array of 2
    // zeroes 2 to 5 before the value is stored.
    for (int32_t i = old; i <= index; ++i) m_ScriptValues[i] = 0;
  }
  m_ScriptValues[index] = value;
}

int32_t CActive::GetScriptValue(int32_t index) const {
  // A value that was never set reads as 0.
  if (index < 0 || index >= m_ScriptValues.GetSize()) return 0;
  return m_ScriptValues[index];
}

// --- talk ----------------------------------------------------------------------

void CActive::SetTalkPlayer(TalkPlayer player) { owned::g_TalkPlayer = player; }

void CActive::PlayTalk(int32_t event, CActive* object, int32_t flag) {
  // Only objects of the user's own player that hold a talk pack speak.
  if (!m_pPlayer || !m_pPlayer->IsUserPlayer() || !m_pTalkPack || event < 0 || event > 16) return;
  // Events 0 to 3 need a selected object; the passed object is tested in place of this one when
  // given.
  if (event <= 3) {
    bool selected = object ? object->IsSelected() : IsSelected();
    if (!selected) return;
  }
  // These two events are not played here but kept with their tick for TakePendingTalkEvent. A
  // later one overwrites an earlier one.
  if (event == 4 || event == 8) {
    m_nPendingTalk = static_cast<int8_t>(event);
    m_nPendingTalkTick = owned::GameTick();
    return;
  }
  int32_t max = GetMaxHP();
  // True at half the maximum or less: 50 of 100 counts, 51 does not. The 64-bit product avoids
  // overflow.
  int32_t badly = int64_t(m_nHP) * 2 <= max;
  if (owned::g_TalkPlayer) owned::g_TalkPlayer(this, event, badly, flag);
}

void CActive::SetTalkAtPlayer(TalkAtPlayer player) { owned::g_TalkAtPlayer = player; }

// Follows the same rules as PlayTalk but hands the position to its own hook. For the stored events
// 4 and 8 the position is not kept.
void CActive::PlayTalkAt(int32_t event, const CPosition& pos, CActive* object) {
  if (!m_pPlayer || !m_pPlayer->IsUserPlayer() || !m_pTalkPack || event < 0 || event > 16) return;
  if (event <= 3 && !(object ? object->IsSelected() : IsSelected())) return;
  if (event == 4 || event == 8) {
    m_nPendingTalk = static_cast<int8_t>(event);
    m_nPendingTalkTick = owned::GameTick();
    return;
  }
  const int32_t badly = int64_t(m_nHP) * 2 <= GetMaxHP();
  if (owned::g_TalkAtPlayer) owned::g_TalkAtPlayer(this, event, badly, pos);
}

void CActive::LoadTalkPack(bool sessionTests) {
  const int32_t id = RecordInt(RV_ACTIVE_TALK_PACK);
  if (!id) return;
  // With sessionTests the pack is loaded only for the user's own objects and not in the menu
  // scene.
  if (sessionTests && (!m_pPlayer || !m_pPlayer->IsUserPlayer() || GetGameServices().session->IsMenuScene())) return;
  void* pack = GetGameServices().sound->LoadTalkPack(id);
  if (!pack) return;
  // The old pack is released only once the new one is there, so a failed load leaves the old one
  // in use.
  ReleaseTalkPack();
  m_pTalkPack = pack;
}

void CActive::ReleaseTalkPack() {
  if (m_pTalkPack) GetGameServices().sound->ReleaseTalkPack(m_pTalkPack);
  m_pTalkPack = nullptr;
}

void CActive::PlayAnnouncement(int32_t event, const CPosition& pos, CActive* object) {
  if (!m_pPlayer || !m_pPlayer->IsUserPlayer()) return;
  GetGameServices().sound->PlayAnnouncerEvent(event, pos.x, pos.y, pos.z, object);
}

void CActive::NotifyAttackedBy(CStoreable* attacker) {
  if (!m_pPlayer || !m_pPlayer->IsUserPlayer()) return;
  // Attackers are ignored by their m_nParamID, so one entry covers every object that shares it.
  if (attacker && m_pPlayer->IsAttackNotifyIgnored(attacker->m_nParamID)) return;
  if (owned::IsWallKind(this))
    PlayAnnouncement(owned::WallEvent(this, 1), m_Pos, this);
  else if (IsClassOf(GetClassID(), CLASS_BUILDING))
    PlayAnnouncement(0, m_Pos, this);
  else
    PlayTalkAt(7, m_Pos, nullptr);
  // The alarm is raised for walls, buildings and other objects alike.
  GetGameServices().sound->RaiseAttackAlarm();
}

// Raises the alarm when the target belongs to the user's player and is not an ally of this object.
// An object without an owner counts as no ally.
void CActive::WarnTargetOwner(CStoreable* target) {
  if (!target || !IsClassOf(target->GetClassID(), CLASS_ACTIVE)) return;
  COwnerPlayer* owner = static_cast<CActive*>(target)->m_pPlayer;
  if (!owner || (m_pPlayer && m_pPlayer->IsAllyOf(owner))) return;
  if (!owner->IsUserPlayer() || owner->IsAttackNotifyIgnored(m_nParamID)) return;
  GetGameServices().sound->RaiseAttackAlarm();
}

int32_t CActive::TakePendingTalkEvent() {
  int32_t event = m_nPendingTalk;
  // The event is cleared even when it proves too old, so it is handed out at most once.
  m_nPendingTalk = -1;
  // The unsigned difference stays right when the tick counter wraps. An event stored at tick 100
  // is still returned at 130 but not at 131.
  if (event < 0 || owned::GameTick() - m_nPendingTalkTick > 30) return -1;
  return event;
}

// --- saved form ------------------------------------------------------------------

void CActive::Save(CStream* stream) {
  CStoreable::Save(stream);
  WriteObjectReference(stream, m_pPlayer);
  stream->WriteByte(static_cast<uint8_t>(m_nIFF));
  stream->WriteU32(m_nState);
  WriteObjectReference(stream, m_pCommand);
  stream->WriteU32(m_nListFlags);
  m_Commands.Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nListIndex));
  WriteObjectReference(stream, m_pNextCommand);
  stream->WriteByte(static_cast<uint8_t>(m_nSight));
  stream->WriteByte(static_cast<uint8_t>(m_HPRegen.nCountdown));
  stream->WriteByte(static_cast<uint8_t>(m_HPRegen.nPeriod));
  stream->WriteU16(static_cast<uint16_t>(m_HPRegen.nAmount));
  for (int32_t a : m_nArmour) stream->WriteU32(static_cast<uint32_t>(a));
  owned::SavePool(stream, m_Shield);
  owned::SavePool(stream, m_Electronics);
  owned::SavePool(stream, m_Reflect);
  m_Parts.Save(stream);
  stream->WriteByte(static_cast<uint8_t>(m_nSideColor));
  stream->WriteByte(static_cast<uint8_t>(m_nGroup));
  stream->WriteU32(m_nPlatoonValue);
  for (uint16_t m : {m_nPrevSeen, m_nCloak, m_nPrevCloak, m_nDetector, m_nPrevDetector}) stream->WriteU16(m);
  stream->Write(m_Effects, 10);
  stream->WriteByte(static_cast<uint8_t>(m_nPendingTalk));
  stream->WriteU32(m_nPendingTalkTick);
  stream->WriteU32(m_nLastDamageTick);
  stream->WriteU32(m_nLastShieldGainTick);
  stream->WriteByte(m_nRevealCountdown);
  stream->WriteByte(static_cast<uint8_t>(m_nTimedEffect));
  stream->WriteU16(m_nTimedElapsed);
  stream->WriteU16(m_nTimedDuration);
  // The loss countdown and script values exist only from kVersion24 on, and the gain countdown
  // from kVersion26. That is why the gain comes last, apart from the loss: older streams simply
  // end earlier.
  stream->WriteU16(static_cast<uint16_t>(m_nElectronicsLoss));
  m_ScriptValues.Save(stream);
  stream->WriteU16(static_cast<uint16_t>(m_nElectronicsGain));
}

void CActive::Load(CStream* stream) {
  CStoreable::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  CSerializable* player = ReadObjectReference(stream);
  m_pPlayer = dynamic_cast<COwnerPlayer*>(player);
  // A reference to an object that is not a player fails the cast and is refused, while a null
  // reference means no owner.
  if (player && !m_pPlayer) return RefuseObjectReference(stream, player);
  uint8_t b = 0;
  stream->ReadU8(&b);
  m_nIFF = static_cast<int8_t>(b);
  stream->ReadU32(&m_nState);
  ReadObjectReference(stream, &m_pCommand);
  stream->ReadU32(&m_nListFlags);
  m_Commands.Load(stream);
  stream->ReadI32(&m_nListIndex);
  ReadObjectReference(stream, &m_pNextCommand);
  uint8_t sight = 0, c = 0, per = 0;
  uint16_t amount = 0;
  stream->ReadU8(&sight);
  stream->ReadU8(&c);
  stream->ReadU8(&per);
  stream->ReadU16(&amount);
  m_nSight = static_cast<int8_t>(sight);
  m_HPRegen.nCountdown = static_cast<int8_t>(c);
  m_HPRegen.nPeriod = static_cast<int8_t>(per);
  m_HPRegen.nAmount = static_cast<int16_t>(amount);
  for (int32_t& a : m_nArmour) stream->ReadI32(&a);
  owned::LoadPool(stream, &m_Shield);
  owned::LoadPool(stream, &m_Electronics);
  owned::LoadPool(stream, &m_Reflect);
  m_Parts.Load(stream);
  stream->ReadU8(&b);
  m_nSideColor = static_cast<int8_t>(b);
  stream->ReadU8(&b);
  m_nGroup = static_cast<int8_t>(b);
  stream->ReadU32(&m_nPlatoonValue);
  for (uint16_t* m : {&m_nPrevSeen, &m_nCloak, &m_nPrevCloak, &m_nDetector, &m_nPrevDetector}) stream->ReadU16(m);
  stream->Read(m_Effects, 10);
  stream->ReadU8(&b);
  m_nPendingTalk = static_cast<int8_t>(b);
  stream->ReadU32(&m_nPendingTalkTick);
  stream->ReadU32(&m_nLastDamageTick);
  stream->ReadU32(&m_nLastShieldGainTick);
  stream->ReadU8(&m_nRevealCountdown);
  stream->ReadU8(&b);
  m_nTimedEffect = static_cast<int8_t>(b);
  stream->ReadU16(&m_nTimedElapsed);
  stream->ReadU16(&m_nTimedDuration);
  // Cleared first because older streams do not hold these values.
  m_nElectronicsLoss = m_nElectronicsGain = 0;
  m_ScriptValues.RemoveAll();
  uint16_t w = 0;
  if (stream->IsVersionAtLeast(owned::kVersion24)) {
    stream->ReadU16(&w);
    m_nElectronicsLoss = static_cast<int16_t>(w);
    m_ScriptValues.Load(stream);
  }
  if (stream->IsVersionAtLeast(owned::kVersion26)) {
    stream->ReadU16(&w);
    m_nElectronicsGain = static_cast<int16_t>(w);
  }
  if (stream->m_State != STREAM_OK) return;
  // Values the object relies on: refuse a record that breaks them.
  bool bad = m_nSight < 0 || m_nSideColor < -1 || m_nSideColor > 15 || m_nIFF < -1 || m_nIFF > 15 ||
             m_nListIndex < -2 || m_nListIndex > m_Commands.GetSize() || m_ScriptValues.GetSize() > 1024 ||
             m_nTimedEffect < -1 || m_nPendingTalk < -1 || m_nPendingTalk > 16 || m_nGroup < -1;
  // Armour must lie between 0 and 100. Together with the tests above, one bad value fails the
  // whole stream.
  for (int32_t a : m_nArmour) bad = bad || a < 0 || a > 100;
  if (bad) return owned::Fail(stream);
  // Older streams get their upkeep bits rebuilt from the loaded pools; newer ones keep those read
  // with m_nState.
  if (!stream->IsVersionAtLeast(owned::kVersion24)) UpdateRegenerationFlags();
  // Passing false skips the owner and menu scene tests, so any loaded object whose record names a
  // pack gets it. PlayTalk still checks the owner before speaking.
  LoadTalkPack(false);
}

namespace owned {
void HashCommand(CStateHash& hash, const CCommand* c) {
  if (!c) {
    // A marker for a null order, so that an empty slot also changes the hash.
    hash.AddU32(0xFFFFFFFFu);
    return;
  }
  // The target enters only as present or absent, because its address differs from one run to the
  // next.
  const uint32_t words[] = {uint32_t(c->m_nType) | uint32_t(c->m_nValues[0]) << 16,
                            uint32_t(c->m_nValues[1]) | uint32_t(c->m_nValues[2]) << 16,
                            uint32_t(c->m_nValues[3]) | uint32_t(c->m_nValues[4]) << 16,
                            static_cast<uint32_t>(c->m_nParam),
                            c->m_ParamIDs[0],
                            c->m_ParamIDs[1],
                            static_cast<uint32_t>(c->m_ResearchID),
                            c->m_pTarget ? 1u : 0u};
  hash.AddBytes(words, sizeof(words));
}
}  // namespace owned

void CActive::HashState(CStateHash& hash) const {
  CStoreable::HashState(hash);
  // Pointers are reduced to 1 or 0, as addresses are not comparable between machines. Signed
  // fields pass through an unsigned type of their own width before shifting: a countdown of -1
  // becomes 0xFF and does not spill into the bits of its neighbours.
  const uint32_t words[] = {
      m_pPlayer ? 1u : 0u,
      uint32_t(uint8_t(m_nIFF)),
      m_nState,
      m_pCommand ? 1u : 0u,
      m_nListFlags,
      static_cast<uint32_t>(m_Commands.GetSize()),
      static_cast<uint32_t>(m_nListIndex),
      m_pNextCommand ? 1u : 0u,
      uint32_t(uint8_t(m_nSight)) | uint32_t(uint8_t(m_HPRegen.nCountdown)) << 8 |
          uint32_t(uint8_t(m_HPRegen.nPeriod)) << 16,
      uint32_t(uint16_t(m_HPRegen.nAmount)),
      static_cast<uint32_t>(m_nArmour[0]),
      static_cast<uint32_t>(m_nArmour[1]),
      static_cast<uint32_t>(m_nArmour[2]),
      static_cast<uint32_t>(m_Shield.nValue),
      static_cast<uint32_t>(m_Shield.nMax),
      uint32_t(uint8_t(m_Shield.nCountdown)) | uint32_t(uint8_t(m_Shield.nPeriod)) << 8 |
          uint32_t(uint16_t(m_Shield.nAmount)) << 16,
      static_cast<uint32_t>(m_Electronics.nValue),
      static_cast<uint32_t>(m_Electronics.nMax),
      uint32_t(uint8_t(m_Electronics.nCountdown)) | uint32_t(uint8_t(m_Electronics.nPeriod)) << 8 |
          uint32_t(uint16_t(m_Electronics.nAmount)) << 16,
      static_cast<uint32_t>(m_Reflect.nValue),
      static_cast<uint32_t>(m_Reflect.nMax),
      uint32_t(uint8_t(m_Reflect.nCountdown)) | uint32_t(uint8_t(m_Reflect.nPeriod)) << 8 |
          uint32_t(uint16_t(m_Reflect.nAmount)) << 16,
      static_cast<uint32_t>(m_Parts.GetSize()),
      // The group number is the local player's control group: not hashed.
      uint32_t(uint8_t(m_nSideColor)),
      m_nPlatoonValue,
      uint32_t(m_nPrevSeen) | uint32_t(m_nCloak) << 16,
      uint32_t(m_nPrevCloak) | uint32_t(m_nDetector) << 16,
      uint32_t(m_nPrevDetector),
      m_nLastDamageTick,
      m_nLastShieldGainTick,
      uint32_t(m_nRevealCountdown) | uint32_t(uint8_t(m_nTimedEffect)) << 8,
      uint32_t(m_nTimedElapsed) | uint32_t(m_nTimedDuration) << 16,
      uint32_t(uint16_t(m_nElectronicsLoss)) | uint32_t(uint16_t(m_nElectronicsGain)) << 16,
  };
  // An array of uint32_t has no padding, so its bytes depend only on the values.
  hash.AddBytes(words, sizeof(words));
  hash.AddBytes(m_Effects, sizeof(m_Effects));
  // Talk waits for this machine's user (only the user player's objects talk).
  if (hash.IsLocal()) hash.AddU64(uint32_t(uint8_t(m_nPendingTalk)) | uint64_t(m_nPendingTalkTick) << 32);
  // Orders and parts hash their own saved fields: they are saved with this
  // object through the object stream.
  owned::HashCommand(hash, m_pCommand);
  // The length of the list was already hashed above, so the entries need no end marker.
  for (int32_t i = 0; i < m_Commands.GetSize(); ++i) owned::HashCommand(hash, m_Commands[i]);
  owned::HashCommand(hash, m_pNextCommand);
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i]) m_Parts[i]->HashState(hash);
  hash.AddBytes(m_ScriptValues.GetData(), sizeof(int32_t) * static_cast<size_t>(m_ScriptValues.GetSize()));
}

namespace owned {
CObjectFactoryRegistration<CActive> g_ActiveClass(CLASS_ACTIVE);
}  // namespace owned

// Registration happens when g_ActiveClass is constructed at program start. Calling this function
// makes the linker keep this object file when it comes from a static library.
void RegisterActiveClass() { (void)&owned::g_ActiveClass; }
