// Soldiers: fields, saved form, experience, mind, armour, death and wandering.
#include "game/soldiers/infantry.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/buildings/building.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/weapons/cannon.h"

namespace infantry {

// The one set of callbacks for soldiers, handed out by reference through GetInfantryHooks. The two
// used here, experienceTable and mindChances, are optional: each is tested before its call and has
// a fallback.
CInfantryHooks g_Hooks;
CObjectFactoryRegistration<CInfantry> g_InfantryClass(CLASS_INFANTRY);
CObjectFactoryRegistration<CHero> g_HeroClass(CLASS_HERO);

// Streams from this version on hold the mind as an integer; in older ones the same four bytes are
// a float, which Load passes through RoundMind.
constexpr uint32_t kVersion23 = 0x03020000;
constexpr int32_t kRandomTag = 0x202;

// Keeps the first error: a state other than STREAM_OK is left as it is.
void Fail(CStream* stream) {
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

// Rounds a mind saved as a float: to the nearest, a half rounds down.
int32_t RoundMind(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // NaN fails f == f. The bounds are the largest floats that still fit in 32 bits, so the cast
  // below stays defined; infinities are caught here too.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;
  const int32_t whole = static_cast<int32_t>(f);
  const float frac = f - static_cast<float>(whole);
  // The cast truncates towards zero and an exact half keeps that value: 2.6 gives 3, 2.5 gives 2
  // and -2.5 gives -2.
  if (frac > 0.5f) return whole + 1;
  if (frac < -0.5f) return whole - 1;
  return whole;
}

}  // namespace infantry

CInfantryHooks& GetInfantryHooks() { return infantry::g_Hooks; }

CInfantry::CInfantry() = default;

CInfantry::~CInfantry() { CRefObject::Release(&m_pFlightEffect); }

// The base call has to come first, because the maximum mind and the capture strength are then read
// from the new template's record. The soldier starts with a full mind.
void CInfantry::SetTemplate(ParamID id) {
  CUnit::SetTemplate(id);
  if (m_nFlags & OBJ_DEFERRED_MODEL) m_nRadius = 32;
  m_nMind = GetMaxMind();
  m_nCaptureStrength = RecordInt(RV_INFANTRY_CAPTURE);
}

void CInfantry::ReleaseLinks() {
  RemoveFlightEffect();
  CUnit::ReleaseLinks();
  m_nCarrierSlot = -1;
}

// --- saved form ----------------------------------------------------------------------------

void CInfantry::Save(CStream* stream) {
  // Order and widths here must match Load field for field; a change on one side shifts everything
  // read after it.
  CUnit::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nMind));
  // Signed values travel as raw bytes and Load casts them back through int8_t, so a carrier slot
  // of -1 is stored as 255 and returns as -1.
  for (uint8_t b : {m_nMindCountdown, uint8_t(m_nIdleCountdown), uint8_t(m_nAimPitch), uint8_t(m_nCarrierSlot)})
    stream->WriteByte(b);
  for (int16_t w : {m_nSlotBaseDirection, m_nSlotDirection, m_nArcMin, m_nArcMax, m_nArcMiddle})
    stream->WriteU16(static_cast<uint16_t>(w));
  stream->WriteByte(m_nRetargetCountdown);
  stream->WriteByte(m_nSearchCountdown);
  stream->WriteU32(static_cast<uint32_t>(m_nEventFrame));
  stream->WriteU32(static_cast<uint32_t>(m_nFallHeight));
  WriteObjectReference(stream, m_pFlightEffect);
  stream->WriteU32(static_cast<uint32_t>(m_nCaptureStrength));
  stream->WriteU16(m_nExperiencePoints);
  stream->WriteU16(m_nExperienceLevel);
  stream->WriteU16(static_cast<uint16_t>(m_nWanderCountdown));
}

void CInfantry::Load(CStream* stream) {
  CUnit::Load(stream);
  // If the base part failed, stop before any soldier field is overwritten.
  if (stream->m_State != STREAM_OK) return;
  uint32_t mind = 0;
  stream->ReadU32(&mind);
  m_nMind = stream->IsVersionAtLeast(infantry::kVersion23) ? static_cast<int32_t>(mind) : infantry::RoundMind(mind);
  uint8_t b[4] = {};
  for (uint8_t& v : b) stream->ReadU8(&v);
  m_nMindCountdown = b[0], m_nIdleCountdown = int8_t(b[1]), m_nAimPitch = int8_t(b[2]), m_nCarrierSlot = int8_t(b[3]);
  uint16_t w[5] = {};
  for (uint16_t& v : w) stream->ReadU16(&v);
  m_nSlotBaseDirection = int16_t(w[0]), m_nSlotDirection = int16_t(w[1]);
  m_nArcMin = int16_t(w[2]), m_nArcMax = int16_t(w[3]), m_nArcMiddle = int16_t(w[4]);
  stream->ReadU8(&m_nRetargetCountdown);
  stream->ReadU8(&m_nSearchCountdown);
  stream->ReadI32(&m_nEventFrame);
  stream->ReadI32(&m_nFallHeight);
  // Drop the reference already held before the read puts another one in the same pointer.
  CRefObject::Release(&m_pFlightEffect);
  ReadObjectReference(stream, &m_pFlightEffect);
  stream->ReadI32(&m_nCaptureStrength);
  stream->ReadU16(&m_nExperiencePoints);
  stream->ReadU16(&m_nExperienceLevel);
  uint16_t wander = 0;
  stream->ReadU16(&wander);
  m_nWanderCountdown = int16_t(wander);
  if (stream->m_State != STREAM_OK) return;
  // A slot index names a building mount point (39..46) or none; the arc
  // must be ordered.
  const bool badSlot = m_nCarrierSlot != -1 && (m_nCarrierSlot < MP_CSLOT1 || m_nCarrierSlot >= MP_CSLOT1 + 8);
  // The whole record has been read by now, so this checks values, not stream errors. A rejected
  // soldier gives up the effect it has just loaded and marks the stream as failed.
  if (badSlot || m_nArcMin > m_nArcMax || m_nMind < 0 || m_nFallHeight < 0) {
    CRefObject::Release(&m_pFlightEffect);
    infantry::Fail(stream);
  }
}

void CInfantry::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  // Each field is widened to 32 bits, so no padding bytes reach the hash. The flight effect counts
  // only as present or absent, since its address differs from run to run. New simulation fields
  // belong here as well as in Save and Load.
  const int32_t words[] = {m_nMind,           m_nMindCountdown,     m_nIdleCountdown,     m_nAimPitch,
                           m_nCarrierSlot,    m_nSlotBaseDirection, m_nSlotDirection,     m_nArcMin,
                           m_nArcMax,         m_nArcMiddle,         m_nRetargetCountdown, m_nSearchCountdown,
                           m_nEventFrame,     m_nFallHeight,        m_pFlightEffect ? 1 : 0,
                           m_nCaptureStrength, m_nExperiencePoints, m_nExperienceLevel,   m_nWanderCountdown};
  hash.AddBytes(words, sizeof(words));
}

// --- experience ------------------------------------------------------------------------------

namespace infantry {

// The owner's experience table: level 0 and the level count.
int32_t ExperienceTable(COwnerPlayer* owner, ParamID* level0) {
  *level0 = 0;
  // Without an owner there is no table, so callers see zero levels.
  if (!owner) return 0;
  // The hook's answer is used only when it reports at least one level; otherwise level0 is cleared
  // again and the shared InfantryExperience table is tried.
  if (g_Hooks.experienceTable) {
    const int32_t count = g_Hooks.experienceTable(owner, level0);
    if (count > 0) return count;
    *level0 = 0;
  }
  const ParamID first = FindParamID("InfantryExperience");
  CParamTable* table = first ? GetParamTable(static_cast<int32_t>(ParamTableIndex(first))) : nullptr;
  if (!table) return 0;
  *level0 = first;
  // Levels run from the named record to the end of its table: 12 records with the named one at
  // index 2 give 10 levels.
  return std::max(table->GetRecordCount() - static_cast<int32_t>(ParamRecordIndex(first)), 0);
}

// v plus p per cent of it (integer division), saturated: record values
// come from data files.
int32_t AddPercent(int32_t v, int32_t p) {
  // The product is formed in 64 bits, so large record values can't overflow before the clamp. For
  // v = 150 and p = 25 it is 150 + 3750 / 100 = 187.
  const int64_t r = int64_t(v) + int64_t(v) * p / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

}  // namespace infantry

int32_t CInfantry::GetMaxExperienceLevel() {
  ParamID level0 = 0;
  return std::max(infantry::ExperienceTable(m_pPlayer, &level0) - 1, 0);
}

const CParamRecord* CInfantry::GetLevelRecord(int32_t level) {
  ParamID level0 = 0;
  const int32_t count = infantry::ExperienceTable(m_pPlayer, &level0);
  if (count <= 0) return nullptr;
  // An index outside the table yields level 0, not null. Callers that ask for level + 1 must
  // therefore check against GetMaxExperienceLevel first, or the top level would appear to be
  // followed by the lowest.
  if (level < 0 || level >= count) level = 0;
  return GetParamRecord(level0 + static_cast<ParamID>(level));
}

// Gives 0 when there is no owner or no level record, so the bonuses built on it simply vanish.
int32_t CInfantry::LevelValue(int32_t value) {
  const CParamRecord* r = m_pPlayer ? GetExperienceLevelInfo() : nullptr;
  return r ? r->GetInt(value) : 0;
}

// The maximum depends on both owner and level, so code that changes either must take the old
// maximum beforehand if it wants to compare.
int32_t CInfantry::GetMaxHP() {
  const int32_t m = CUnit::GetMaxHP();
  return m_pPlayer ? infantry::AddPercent(m, LevelValue(RV_LEVEL_HP_BONUS)) : m;
}

// Experience: the points gained since the current level's threshold
// against the step to the next; none at the top level.
int32_t CInfantry::GetStatusPair(int32_t pair, int32_t* max) {
  if (pair != STATUS_PAIR_EXPERIENCE) return CUnit::GetStatusPair(pair, max);
  *max = 0;
  // The top level has no next step, and GetLevelRecord would answer level 0 for the index beyond
  // it.
  if (m_nExperienceLevel >= GetMaxExperienceLevel()) return 0;
  const CParamRecord* here = GetLevelRecord(m_nExperienceLevel);
  const CParamRecord* next = GetLevelRecord(m_nExperienceLevel + 1);
  if (!next) return 0;
  const int32_t from = here ? here->GetInt(RV_LEVEL_POINTS) : 0;
  *max = std::max(0, next->GetInt(RV_LEVEL_POINTS) - from);
  // With thresholds 100 and 250 and 180 points the pair is 80 of 150. Points below the current
  // threshold show as 0, which can happen because AddExperiencePoints keeps the level when points
  // are lost.
  return *max > 0 ? std::clamp(int32_t(m_nExperiencePoints) - from, 0, *max) : 0;
}

int32_t CInfantry::GetMaxMind() {
  const int32_t v = RecordInt(RV_INFANTRY_MIND);
  return m_pPlayer ? infantry::AddPercent(v, LevelValue(RV_LEVEL_MIND_BONUS)) : v;
}

int32_t CInfantry::GetCrewHPBonus() { return m_pPlayer ? LevelValue(RV_LEVEL_HP_BONUS) : 0; }

int32_t CInfantry::GetLevelDamageBonus(int32_t set, int32_t percent[6]) {
  const CParamRecord* r = m_pPlayer ? GetExperienceLevelInfo() : nullptr;
  if (!r || set < 0 || set > 1) return 0;
  // The record holds two runs of six percentages, and set 1 starts six values after set 0. When 0
  // is returned the caller's array is untouched.
  for (int32_t i = 0; i < 6; ++i) percent[i] = r->GetInt(RV_LEVEL_DAMAGE_BONUS0 + 6 * set + i);
  return 1;
}

int32_t CInfantry::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  if (target && CanEnter(target)) return eCommandMoveCrewInsideObject;
  return CUnit::GetCommandForTarget(place, target);
}

void CInfantry::ApplyLevel(int32_t level) {
  // The maxima are taken before the level changes, to tell a full soldier from a wounded one. At
  // 100 of 100 with a new maximum of 120 he goes to 120; at 80 of 100 he stays at 80.
  const int32_t hp0 = GetMaxHP(), mind0 = GetMaxMind();
  CUnit* vehicle = (m_nFlags & UNIT_CARRIED) ? dynamic_cast<CUnit*>(m_pCarrier) : nullptr;
  // Only the vehicle whose crew is this soldier follows his level; a mere passenger has no effect
  // on it.
  if (vehicle && vehicle->GetCrew() != this) vehicle = nullptr;
  const int32_t vehicle0 = vehicle ? vehicle->GetMaxHP() : 0;
  m_nExperienceLevel = static_cast<uint16_t>(std::clamp(level, 0, 0xFFFF));
  if (m_nHP == hp0) m_nHP = GetMaxHP();
  if (m_nMind == mind0) {
    m_nMind = GetMaxMind();
    UpdateMindFlag();
  }
  // The vehicle follows the same rule: only one at full hit points is lifted, so 400 of 400 with a
  // new maximum of 440 becomes 440 * 400 / 400 = 440.
  if (vehicle && vehicle0 > 0 && vehicle->m_nHP == vehicle0) {
    const int64_t scaled = int64_t(vehicle->GetMaxHP()) * vehicle->m_nHP / vehicle0;
    vehicle->m_nHP = static_cast<int32_t>(scaled);
  }
  // A new maximum can leave someone below full who wasn't before, or the reverse, so the
  // regeneration flags are worked out again.
  UpdateRegenerationFlags();
  UpdateMindFlag();
  if (vehicle) vehicle->UpdateRegenerationFlags();
}

void CInfantry::SetExperienceLevel(int32_t level) {
  level = std::clamp(level, 0, GetMaxExperienceLevel());
  const CParamRecord* r = GetLevelRecord(level);
  // Points are set to the level's own threshold, so progress towards the next level starts at
  // zero.
  m_nExperiencePoints = r ? static_cast<uint16_t>(r->GetInt(RV_LEVEL_POINTS)) : 0;
  ApplyLevel(level);
}

void CInfantry::SetExperiencePoints(int32_t points) {
  // Points beyond the 16-bit field are clamped, not wrapped.
  m_nExperiencePoints = static_cast<uint16_t>(std::clamp(points, 0, 0xFFFF));
  const int32_t top = GetMaxExperienceLevel();
  int32_t level = 0;
  // The level is rebuilt from 0, so unlike AddExperiencePoints this can also lower it. The walk
  // stops at the first threshold not reached, which relies on ascending thresholds: with 100, 250
  // and 500, 300 points give level 2.
  for (int32_t n = 1; n <= top; ++n) {
    const CParamRecord* r = GetLevelRecord(n);
    if (!r || m_nExperiencePoints < static_cast<uint16_t>(r->GetInt(RV_LEVEL_POINTS))) break;
    level = n;
  }
  ApplyLevel(level);
}

void CInfantry::AddExperiencePoints(int32_t points) {
  // Summed in 64 bits and clamped, so a negative award stops at 0 and a large one at 65535.
  const int64_t sum = int64_t(m_nExperiencePoints) + points;
  m_nExperiencePoints = static_cast<uint16_t>(std::clamp<int64_t>(sum, 0, 0xFFFF));
  // Only upward: lost points never lower the level.
  const int32_t top = GetMaxExperienceLevel();
  int32_t level = m_nExperienceLevel;
  while (level < top) {
    const CParamRecord* r = GetLevelRecord(level + 1);
    if (!r || m_nExperiencePoints < static_cast<uint16_t>(r->GetInt(RV_LEVEL_POINTS))) break;
    ++level;
  }
  // ApplyLevel runs once for the final level, even if one award spans several.
  if (level != m_nExperienceLevel) ApplyLevel(level);
}

void CInfantry::OnKill(CStoreable* victim) {
  if (!victim || !IsClassOf(victim->GetClassID(), CLASS_ACTIVE) || !m_pPlayer) return;
  const CActive* a = static_cast<CActive*>(victim);
  // The enemy mask has one bit per player number: a victim of player 3 is tested with 1 << 3 = 8.
  // Kills of ownerless objects or of players outside the mask earn nothing.
  if (!a->m_pPlayer || !(m_pPlayer->GetEnemyMask() & (1u << (a->m_pPlayer->GetPlayerNumber() & 15)))) return;
  const int32_t points = victim->RecordInt(RV_ACTIVE_KILL_POINTS);
  if (points > 0) AddExperiencePoints(points);
}

// --- armour and movement ------------------------------------------------------------------------

int32_t CInfantry::CrawlArmour(int32_t a) const {
  if (!(m_nFlags & INFANTRY_CRAWLING)) return a;
  // The crawl percentage closes part of the gap to 100 instead of being added outright: armour 40
  // with a crawl value of 50 gives 40 + 60 * 50 / 100 = 70.
  return static_cast<int32_t>(std::min<int64_t>(100, a + int64_t(100 - a) * RecordInt(RV_INFANTRY_CRAWL_ARMOUR) / 100));
}

void CInfantry::GetMovementValues(int32_t* ground, int32_t* air, int32_t* groundTurn, int32_t* airTurn,
                                  int32_t* animSpeed, int32_t refresh) {
  // The base fills in the record's values plus equipment. For a record speed of 40, equipment
  // worth 5 and a crawl speed of 12, the sum below is 45 + 12 - 40 = 17.
  CUnit::GetMovementValues(ground, air, groundTurn, airTurn, animSpeed, refresh);
  if (!(m_nFlags & INFANTRY_CRAWLING)) return;
  // The crawl values replace the ground speed and turning; the equipment's
  // additions stay on top of them.
  *ground += RecordInt(RV_INFANTRY_CRAWL_SPEED) - RecordInt(RV_UNIT_GROUND_SPEED);
  *groundTurn += RecordInt(RV_INFANTRY_CRAWL_TURN) - RecordInt(RV_UNIT_GROUND_TURN);
  // Halving stops at 1, so a slow crawler doesn't come to a standstill.
  if (IsSlowedByLights()) *ground = std::max(*ground / 2, 1);
}

// --- mind ------------------------------------------------------------------------------

void CInfantry::UpdateMindFlag() {
  // Update regenerates the mind only while this flag is set, so whatever changes the mind or its
  // maximum must call this afterwards. Both the gain and the period must be positive.
  if (m_nMind < GetMaxMind() && RecordInt(RV_INFANTRY_MIND_REGEN) > 0 && RecordInt(RV_INFANTRY_MIND_TICKS) > 0)
    m_nState |= ACTIVE_REGEN_MIND;
  else
    m_nState &= ~ACTIVE_REGEN_MIND;
}

int32_t CInfantry::HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
  (void)a;
  int32_t chances[3] = {0, 0, 0};
  // Without the hook the three chances stay 0, and an emptied mind then leads to the last branch
  // of MindHit.
  if (infantry::g_Hooks.mindChances) infantry::g_Hooks.mindChances(missile, chances);
  return MindHit(missile, damage, chances[0], chances[1], chances[2], b);
}

int32_t CInfantry::MindHit(CStoreable* missile, int32_t damage, int32_t p0, int32_t p1, int32_t p2, int32_t hitFlag) {
  // A maximum of 0 marks a soldier without a mind to attack; the result 0 reports that nothing was
  // done.
  if (GetMaxMind() == 0) return 0;
  // Damage equal to the remaining mind already empties it, so the draw below also happens on an
  // exact match.
  if (damage < m_nMind) {
    m_nMind -= damage;
    UpdateMindFlag();
    return 1;
  }
  m_nMind = 0;
  UpdateMindFlag();
  const int32_t r = Random1(infantry::kRandomTag) % 100;
  // Running sums split 0..99 into bands. Chances 20, 30 and 10 give: 0..19 to the owner in slot
  // 14, 20..49 to the shooter's owner, 50..59 to wandering under slot 0, and 60..99 to death.
  const int64_t s0 = p0, s1 = s0 + p1, s2 = s1 + p2;
  COwnerPlayer* to = nullptr;
  if (r < s0) {
    to = m_pWorld ? m_pWorld->GetSlotOwner(14) : nullptr;
  } else if (r < s1) {
    CStoreable* shooter = missile ? missile->GetShooter() : nullptr;
    CActive* s = shooter && IsClassOf(shooter->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(shooter) : nullptr;
    // If the shooter has no owner or shares the soldier's, nobody takes him over and he stays with
    // his mind at 0.
    if (s && s->m_pPlayer && s->m_pPlayer != m_pPlayer) to = s->m_pPlayer;
  } else if (r < s2) {
    to = m_pWorld ? m_pWorld->GetSlotOwner(0) : nullptr;
    if (to) {
      // SetOwner clears the wandering flag, so the flag must be set after it. The mind is refilled
      // last because its maximum depends on the new owner.
      SetOwner(to);
      m_nFlags |= INFANTRY_WANDERING;
      m_nWanderCountdown = 150;
      m_nMind = GetMaxMind();
      UpdateMindFlag();
    }
    return 1;
  } else {
    if (m_nFlags & UNIT_CARRIED) {
      m_nHP = 0;
      CStoreable* killer = missile ? missile->GetShooter() : nullptr;
      // The qualified call goes straight to the base and skips the death animation of this class,
      // which a carried soldier doesn't play here.
      CUnit::Kill(missile, killer, hitFlag, 0);
    } else {
      m_nHP = 0;
    }
    return 1;
  }
  if (to) {
    SetOwner(to);
    m_nMind = GetMaxMind();
    UpdateMindFlag();
  }
  return 1;
}

int32_t CInfantry::Heal() {
  const int32_t hp = GetMaxHP(), mind = GetMaxMind();
  if (m_nHP >= hp && m_nMind >= mind) return 0;
  m_nHP = hp;
  m_nMind = mind;
  UpdateRegenerationFlags();
  UpdateMindFlag();
  return 1;
}

void CInfantry::StepMindRegeneration() {
  const int32_t period = RecordInt(RV_INFANTRY_MIND_TICKS), gain = RecordInt(RV_INFANTRY_MIND_REGEN), top = GetMaxMind();
  if (m_nMind < top && period > 0 && gain > 0) {
    // The countdown restarts at the period on each gain, so a period of 10 adds the gain on every
    // tenth call. A countdown at 0 pays out on the next call.
    const int32_t left = int32_t(m_nMindCountdown) - 1;
    if (left <= 0) {
      m_nMindCountdown = static_cast<uint8_t>(period);
      m_nMind = std::min(top, m_nMind + gain);
    } else {
      m_nMindCountdown = static_cast<uint8_t>(left);
    }
  }
  UpdateMindFlag();
}

// --- wandering ------------------------------------------------------------------------------

int32_t CInfantry::DrawWanderCoordinate(int32_t at, int32_t cells) {
  // The draw gives an offset of -2048..2047, then pushes it 1024 further out, so the result lies
  // at -3072..-1025 or 1024..3071 from the start and is never a tiny step.
  int32_t v = (Random1(infantry::kRandomTag) & 4095) + at - 2048;
  v = v < at ? v - 1024 : v + 1024;
  // Keeps 17 cells of 256 units clear of both edges: on a map 100 cells wide the range is
  // 4352..21248. At 34 cells or fewer it shrinks to the single value 4352, which keeps the clamp
  // bounds in order.
  return std::clamp(v, 4352, std::max((cells - 17) * 256, 4352));
}

void CInfantry::StepWandering() {
  if (!(m_nFlags & INFANTRY_WANDERING)) return;
  if (--m_nWanderCountdown > 0) return;
  // Restarted before the checks below, so a soldier who can't move now waits a full 300 calls for
  // the next try. The first wait, set by MindHit, is 150.
  m_nWanderCountdown = 300;
  CUnit* mover = nullptr;
  if (!(m_nFlags & UNIT_CARRIED) && (m_nFlags & OBJ_ON_GRID)) {
    // A soldier on the grid walks himself; one who is the crew of a vehicle on the grid drives
    // that vehicle instead.
    mover = this;
  } else if (CUnit* v = dynamic_cast<CUnit*>(GetCarrier()); v && (v->m_nFlags & OBJ_ON_GRID) && v->GetCrew() == this) {
    mover = v;
  }
  if (!mover || mover->IsControllerBusy() || !m_pWorld) return;
  const int32_t x = DrawWanderCoordinate(mover->m_Pos.x, m_pWorld->GetWidthInCells());
  const int32_t y = DrawWanderCoordinate(mover->m_Pos.y, m_pWorld->GetHeightInCells());
  // The draw happens only if the mover can attack ground, and then one order in three is an
  // attack. Adding, dropping or reordering draws changes the random sequence that follows.
  const bool attack = mover->CanAttackGround() && Random1(infantry::kRandomTag) % 3 == 0;
  if (CCommand* order = new CCommand(attack ? eCommandAttackPoint : eCommandMove)) {
    order->m_nValues[0] = static_cast<uint16_t>(x);
    order->m_nValues[1] = static_cast<uint16_t>(y);
    mover->StartCommand(order, 0, 0);
    // Gives up the reference held here since the order was created; the order must not be used
    // after this.
    order->Release();
  }
}

// --- death ------------------------------------------------------------------------------

int32_t CInfantry::ChooseDeathAnimation(CStoreable* missile, int32_t hitFlag, int32_t* airDeath) {
  *airDeath = 0;
  const bool crawling = (m_nFlags & INFANTRY_CRAWLING) != 0;
  const bool flying = m_nMovementKind != MOVEMENT_GROUND;
  // These deaths have one fixed animation per stance and use no random draw.
  if (!missile || (missile->RecordInt(RV_MISSILE_FLAGS) & 0x10)) return crawling ? 42 : flying ? 47 : 33;
  const bool blast = (missile->RecordInt(RV_MISSILE_FLAGS) & 0x20) != 0;
  const int32_t b = Random1(infantry::kRandomTag) % 2;
  if (crawling) return (blast ? 43 : 45) + b;
  const int32_t kind = missile->RecordInt(RV_MISSILE_KIND);
  uint8_t hitDir;
  // For these kinds the hit direction is the missile's own heading; for the others it is the
  // bearing from the missile's position to the soldier.
  if ((kind >= WEAPON_STRAIGHT && kind <= WEAPON_BALLISTIC && hitFlag) || kind == WEAPON_DECOY || kind > WEAPON_INTERCEPT)
    hitDir = missile->m_Dir.heading;
  else
    hitDir = CalcAngle256(missile->m_Pos.x, missile->m_Pos.y, m_Pos.x, m_Pos.y);
  // The cast to a signed byte wraps the difference on the 256-step circle: heading 250 against hit
  // direction 10 gives 240, read as -16. Up to 64 steps, a quarter turn, either way selects the
  // second pair of animations.
  const int32_t diff = static_cast<int8_t>(uint8_t(m_Dir.heading - hitDir));
  const int32_t front = std::abs(diff) <= 64 ? 2 : 0;
  if (flying && !(m_nFlags & UNIT_CARRIED) && m_pWorld) {
    const int32_t ground = m_pWorld->GetSurfaceHeight(m_Pos.x, m_Pos.y);
    // Only a soldier more than 128 units above the surface gets the falling set; a lower flyer
    // uses the ground set, and Kill puts him on the surface.
    if (m_Pos.z - ground > 128) {
      *airDeath = 1;
      return (blast ? 48 : 52) + front + b;
    }
  }
  // Each set has four entries: a blast with front 2 and b 1 plays 34 + 2 + 1 = 37, and other hits
  // use 38..41.
  return (blast ? 34 : 38) + front + b;
}

void CInfantry::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  // A soldier already playing his death ignores further kills, so his killer isn't credited twice.
  if (m_nFlags & INFANTRY_DYING) return;
  int32_t air = 0;
  const int32_t anim = ChooseDeathAnimation(missile, hitValue, &air);
  const bool present = (m_nFlags & OBJ_ON_GRID) || IsInSlot();
  int32_t first = 0, last = 0;
  // An animation counts only if it exists and its event frame differs from its first frame;
  // StepDying needs that span to time the fall and the hiding of the body.
  const bool animated = AnimationFirstFrame(anim) >= 0 && (first = AnimationFirstFrame(anim), last = AnimationEventFrame(anim), last != first);
  if (!present || !animated) {
    CUnit::Kill(missile, killer, hitValue, chemical);
    return;
  }
  if (air) {
    // Remembers the starting height, from which StepDying lowers the body.
    m_nFallHeight = m_Pos.z;
  } else if (m_nMovementKind != MOVEMENT_GROUND && m_pWorld && (m_nFlags & OBJ_ON_GRID)) {
    CPosition p = m_Pos;
    p.z = static_cast<uint16_t>(m_pWorld->GetSurfaceHeight(m_Pos.x, m_Pos.y));
    SetPosition(p, m_Dir);
  }
  if ((m_nFlags & UNIT_REGISTERED) && (m_nFlags & OBJ_ON_GRID) && GetUnitHooks().unitKilled)
    GetUnitHooks().unitKilled(this, killer);
  m_nFlags &= ~OBJ_LIVE;
  // OnKill reads the victim's owner to decide on points, so it runs before the soldier is
  // unregistered from that owner.
  if (killer && killer != this && (killer->m_nFlags & OBJ_LIVE)) killer->OnKill(this);
  if (m_nFlags & UNIT_REGISTERED) UnregisterFromOwner(1, 0);
  SpawnDestructionEffect();
  StartAnimation(anim);
  m_nEventFrame = last;
  // From here on Update runs StepDying instead of the normal tick, and new orders are refused.
  m_nFlags |= INFANTRY_DYING;
  if (air && m_nMovementKind != MOVEMENT_GROUND) {
    m_nFlags |= INFANTRY_FALLING;
    if (m_pMovement && GetUnitHooks().startFalling) GetUnitHooks().startFalling(m_pMovement);
  }
}

int32_t CInfantry::StepDying() {
  CountdownDrawn();
  // Runs from the end, so that removing a part doesn't shift those still to be visited.
  for (int32_t i = m_Parts.GetSize() - 1; i >= 0; --i) DetachPart(m_Parts[i]);
  if ((m_nFlags & INFANTRY_FALLING) && m_pMovement && GetUnitHooks().fallStep) {
    if (!GetUnitHooks().fallStep(m_pMovement)) {
      m_nFlags &= ~INFANTRY_FALLING;
      AlignToTerrainNow();
    }
  } else if (m_nFlags & INFANTRY_FALLING) {
    m_nFlags &= ~INFANTRY_FALLING;
  }
  if (m_nFallHeight > 0 && m_pWorld && (m_nFlags & OBJ_ON_GRID)) {
    const int32_t ground = m_pWorld->GetSurfaceHeight(m_Pos.x, m_Pos.y);
    int32_t z = ground;
    // The height falls in a straight line and meets the ground at the event frame. From 1000 over
    // ground at 200, with frames 10 to 30, frame 20 gives 200 + 10 * 800 / 20 = 600.
    const int32_t span = m_nEventFrame - AnimationFirstFrame(m_nAnimation);
    if (m_nAnimationValue < m_nEventFrame && span > 0)
      z = ground + int32_t(int64_t(m_nEventFrame - m_nAnimationValue) * (m_nFallHeight - ground) / span);
    CPosition p = m_Pos;
    p.z = static_cast<uint16_t>(std::clamp(z, 0, 0xFFFF));
    SetPosition(p, m_Dir);
  }
  // Runs once: the body is hidden at the event frame while the animation plays on, and clearing
  // the fall height ends the lowering above.
  if (m_nAnimationValue >= m_nEventFrame && !(m_nFlags & INFANTRY_BODY_GONE)) {
    m_nFlags |= INFANTRY_BODY_GONE;
    m_nFallHeight = 0;
    SetVisible(0);
  }
  // The object is removed only when the animation has finished; the 0 then passes through Update
  // to its caller.
  if (CUnit::AdvanceAnimation()) return 1;
  Remove(1);
  return 0;
}

// --- per tick ------------------------------------------------------------------------------

int32_t CInfantry::Update() {
  if (m_nFlags & INFANTRY_DYING) return StepDying();
  // A 0 from the base ends the tick at once, before any further member is touched.
  if (!CUnit::Update()) return 0;
  if (m_nFlags & INFANTRY_CONSUMED) {
    CStoreable* killer = m_pEntered && IsClassOf(m_pEntered->GetClassID(), CLASS_ACTIVE) ? m_pEntered : nullptr;
    // Holds the entered object through the kill, which could otherwise drop the last reference to
    // it while it is still in use as the killer.
    if (killer) killer->AddRef();
    m_nHP = 0;
    CUnit::Kill(nullptr, killer, 0, 0);
    if (killer) killer->Release();
    return 0;
  }
  if (m_nState & ACTIVE_REGEN_MIND) StepMindRegeneration();
  StepWandering();
  return 1;
}

// --- orders ------------------------------------------------------------------------------

int32_t CInfantry::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (m_nFlags & (uint32_t(INFANTRY_DYING) | UNIT_CARRIED)) {
    // A refused order is ended here, whereas StartCommand refuses without touching the order and
    // leaves it to the caller.
    if (order) EndCommand(order);
    return 1;
  }
  return CUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CInfantry::StartCommand(CCommand* order, int32_t immediate, int32_t extra) {
  if (m_nFlags & (uint32_t(INFANTRY_DYING) | UNIT_CARRIED)) return 1;
  return CUnit::StartCommand(order, immediate, extra);
}

void CInfantry::SetOwner(COwnerPlayer* player) {
  // Any change of owner ends wandering, and the walk or drive begun by it is stopped so the new
  // owner doesn't inherit it.
  CUnit::SetOwner(player);
  if (!(m_nFlags & INFANTRY_WANDERING)) return;
  m_nFlags &= ~INFANTRY_WANDERING;
  if (m_pMovement && m_pMovement->IsMoving()) m_pMovement->Stop();
  if (CUnit* v = dynamic_cast<CUnit*>(GetCarrier()); v && v->GetCrew() == this && v->GetMovement())
    v->GetMovement()->Stop();
}

int32_t CInfantry::IsCommandAvailable(int32_t type, int32_t* out) {
  const uint32_t f = GetAbilityFlags();
  switch (type) {
    // Switching makes sense only with both abilities, so both bits must be set, not just one.
    case eCommandSetLandAirMode: return (f & (ABILITY_GROUND | ABILITY_HOVER)) == (ABILITY_GROUND | ABILITY_HOVER);
    case eCommandSetCrawlMode:
      // Reports through out whether the soldier is currently off ground movement; the result
      // itself depends only on the ability.
      if (out) *out = m_nMovementKind != MOVEMENT_GROUND;
      return (f & ABILITY_CRAWL) ? 1 : 0;
    case eCommandMoveCrewInsideObject: return 1;
    default: return CUnit::IsCommandAvailable(type, out);
  }
}

void CInfantry::ResetPose() {
  m_nAnimation = -1;
  const int32_t n = (m_nFlags & INFANTRY_CRAWLING) ? 6 : m_nMovementKind != MOVEMENT_GROUND ? 3 : 0;
  const int32_t first = AnimationFirstFrame(n);
  // A missing animation has a negative first frame, which is replaced by 0.
  SetAnimationValue(first > 0 ? first : 0);
}

// Calling this from elsewhere makes the linker keep this object file when it sits in a static
// library, and with it the two static registrations.
void RegisterInfantryClasses() {
  (void)&infantry::g_InfantryClass;
  (void)&infantry::g_HeroClass;
}
