// Mines (kind 6): harvest sources around the mine, one extraction a cycle
// in rotation; ammunition depots (kind 8): one carrier launched at a time
// to the units waiting for ammunition.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/ammo_carrier.h"
#include "game/world/world.h"

namespace building_mines {

// The owners have no harvest percentage of their own yet: full rate, as
// the harvesters take.
constexpr int32_t kHarvestPercent = 100;

CBuildingSupplyStatistics g_SupplyStatistics;

CPlayer* MineOwner(const CBuilding* b) { return dynamic_cast<CPlayer*>(b->m_pPlayer); }

// Per cent rounding: the quotient by 100, plus 1 when the rest is above 50.
int32_t RoundedPercent(int64_t product) {
  // A rest of exactly 50 rounds down: 250 gives 2, while 251 gives 3. The clamp keeps the 64-bit
  // result within 0 and INT32_MAX before it is narrowed.
  return static_cast<int32_t>(std::clamp<int64_t>(product / 100 + (product % 100 > 50 ? 1 : 0), 0, INT32_MAX));
}

// The resource value of the water surface of a cell; 0 without one.
int32_t CellResourceValue(CObjectWorld* objectWorld, int32_t cx, int32_t cy) {
  auto* world = dynamic_cast<CWorld*>(objectWorld);
  // Contains must come before At, which would otherwise be asked for a cell outside the water
  // array.
  if (!world || !world->m_arrWater.Contains(cx, cy)) return 0;
  const uint16_t index = world->m_arrWater.At(cx, cy);
  // An index beyond the surface table counts as no water, and a negative value is raised to 0.
  return index < world->m_arrWaterSurfaces.size() ? std::max(0, world->m_arrWaterSurfaces[index].nTail1) : 0;
}

// Mode 255 takes every kind; another mode takes only the kind of the same number.
bool ModeTakes(uint8_t mode, int32_t kind) { return mode == 255 || mode == kind; }

// Two links are the same source when both values, the object and the x and y agree. The height is
// not compared.
bool Listed(const CArray<CResourceSourceLink>& sources, const CResourceSourceLink& s) {
  for (const CResourceSourceLink& e : sources)
    if (e.m_nValues[0] == s.m_nValues[0] && e.m_nValues[1] == s.m_nValues[1] && e.m_Object.Get() == s.m_Object.Get() &&
        e.m_Position.x == s.m_Position.x && e.m_Position.y == s.m_Position.y)
      return true;
  return false;
}

// An object source still gives: its object lives on the map holding
// resources.
CPassiveResource* LiveDeposit(const CResourceSourceLink& s) {
  auto* d = dynamic_cast<CPassiveResource*>(s.m_Object.Get());
  if (!d || !(d->m_nFlags & OBJ_LIVE) || !(d->m_nFlags & OBJ_ON_GRID) || !d->HasResources()) return nullptr;
  return d;
}

}  // namespace building_mines

using namespace building_mines;

CBuildingSupplyStatistics& GetSupplyStatistics() { return g_SupplyStatistics; }

// --- mines -------------------------------------------------------------------------

bool CBuilding::HasHarvestSourceForMode() const {
  for (const CResourceSourceLink& s : m_arrHarvestSources)
    if (ModeTakes(m_nHarvestMode, s.m_nValues[1])) return true;
  return false;
}

// Adds at most one source for each resource kind: all three kinds are tried when kind is negative,
// otherwise just that one. A kind missing from the race's mask is skipped.
void CBuilding::CollectHarvestSources(int32_t kind) {
  ++g_SupplyStatistics.nSourceSearches;
  const int32_t race = OwnerRace();
  const uint32_t raceKinds = static_cast<uint32_t>(GetRaceValue(race, 4));
  // The record's range is raised by one, so a record of 0 or less still searches with range 1.
  const int32_t range = std::max(0, RecordInt(BV_MINE_RANGE)) + 1;
  for (int32_t k = 0; k < 3 && m_pWorld; ++k) {
    if (kind >= 0 && kind != k) continue;
    if (!((raceKinds >> k) & 1)) continue;
    CResourceSourceLink s;
    s.m_nValues[1] = k;
    // An object is looked for first; the cell search below runs only when none was found.
    CPassiveResource* d = (RecordInt(BV_MINE_OBJECT_KINDS) >> k) & 1
                              ? FindResourceObject(m_pWorld, m_Pos, range, GetOwnerVisionMask(), 1u << k, k, nullptr, 0)
                              : nullptr;
    int32_t cx = 0, cy = 0;
    if (d) {
      s.m_Object.Set(d);
    } else if (((RecordInt(BV_MINE_CELL_KINDS) >> k) & 1) &&
               FindNearestResourceCell(m_pWorld, m_Pos, range, 1u << k, k, 0, &cx, &cy, nullptr, 0)) {
      // Value 1 marks a cell source, and the position then holds cell numbers, not map units.
      // StepMine hands them to CellResourceValue as they are.
      s.m_nValues[0] = 1;
      s.m_Position.x = static_cast<uint16_t>(cx);
      s.m_Position.y = static_cast<uint16_t>(cy);
    } else {
      continue;
    }
    // A source already listed is not listed twice (the list is searched
    // again whenever a source runs dry).
    if (!Listed(m_arrHarvestSources, s)) m_arrHarvestSources.Add(s);
  }
  // The state follows from the whole list, not just from the kind searched, and overwrites what
  // was there. StepMine saves and restores its state around the call for that reason.
  m_nState = m_arrHarvestSources.IsEmpty() ? BSTATE_MINE_NO_SOURCES : (HasHarvestSourceForMode() ? BSTATE_MINE_EXTRACTING : BSTATE_MINE_WAITING);
}

void CBuilding::SetHarvestMode(uint8_t mode) {
  // Values 3 to 254 are ignored and leave the old mode in place.
  if (mode > 2 && mode != 255) return;
  m_nHarvestMode = mode;
  // Only a mine that has sources moves between extracting and waiting; the state without sources
  // is left for CollectHarvestSources to change.
  if (m_nState == BSTATE_MINE_EXTRACTING || m_nState == BSTATE_MINE_WAITING) m_nState = HasHarvestSourceForMode() ? BSTATE_MINE_EXTRACTING : BSTATE_MINE_WAITING;
}

int32_t CBuilding::StepMine() {
  if (m_nState == BSTATE_MINE_NO_SOURCES) {
    // Without sources the mine looks again once a cycle (sources come into
    // sight as the owner explores).
    SetPoweredEffect(0);
    if (--m_nCounter > 0) return 1;
    m_nCounter = RecordInt(BV_MINE_CYCLE_TICKS);
    CollectHarvestSources(-1);
    return 1;
  }
  SetPoweredEffect(m_nState == BSTATE_MINE_EXTRACTING);
  // The working animation loops: once StepAnimation returns 0 it starts over.
  if (m_nState == BSTATE_MINE_EXTRACTING && !StepAnimation()) RestartAnimation();
  if (--m_nCounter > 0) return 1;
  const int32_t n = m_arrHarvestSources.GetCount();
  if (n == 0) {
    m_nState = BSTATE_MINE_NO_SOURCES;
    return 1;
  }
  m_nCounter = RecordInt(BV_MINE_CYCLE_TICKS);
  int32_t start = -1;
  for (int32_t i = 0; i < n && start < 0; ++i) {
    // m_nTicks serves as the rotation index here. The double remainder keeps it in range even when
    // negative: with n = 3 and m_nTicks = -1 the walk tries 2, then 0, then 1.
    const int32_t at = ((m_nTicks % n + n) % n + i) % n;
    if (ModeTakes(m_nHarvestMode, m_arrHarvestSources[at].m_nValues[1])) start = at;
  }
  if (start < 0) {
    m_nState = BSTATE_MINE_WAITING;
    return 1;
  }
  // The next cycle starts one source further on, so the sources take turns: with n = 3 a start of
  // 2 is followed by 0.
  m_nTicks = (start + 1) % n;
  CPlayer* owner = MineOwner(this);
  // Only what the owner accepted is taken off. The rest stays in m_anAmounts and is offered again
  // on a later visit, and without an owner nothing leaves the mine.
  auto store = [&](int32_t g) {
    if (!owner || m_anAmounts[g] <= 0) return;
    const int32_t stored = owner->StoreResourceCounted(this, g, m_anAmounts[g]);
    m_anAmounts[g] -= stored;
    g_SupplyStatistics.nMined += stored;
  };
  ++g_SupplyStatistics.nMineCycles;
  bool extracted = false;
  // Every source once from the start; removing one moves the later ones
  // down, so the walk counts the visits rather than indexes.
  int32_t index = start;
  for (int32_t visit = 0; visit < n && !m_arrHarvestSources.IsEmpty(); ++visit) {
    const int32_t count = m_arrHarvestSources.GetCount();
    // The list may have become shorter since the last visit, so the index is wrapped against the
    // current count.
    if (index >= count) index = 0;
    CResourceSourceLink& s = m_arrHarvestSources[index];
    // The kind is copied because s refers into the list, which RemoveAt and CollectHarvestSources
    // change further down.
    const int32_t g = s.m_nValues[1];
    if (g < 0 || g > 2 || !ModeTakes(m_nHarvestMode, g)) {
      ++index;
      continue;
    }
    // Leftovers go out first. If more than 1 remains because the owner cannot take it, the test
    // below skips the extraction for this kind.
    if (m_anAmounts[g] > 1) store(g);
    bool exhausted = false;
    if (!extracted && m_anAmounts[g] <= 1) {
      // Set before the yield is known, so an empty attempt also uses up the cycle's one
      // extraction.
      extracted = true;
      if (s.m_nValues[0] == 1) {
        // With the rate at 100 the yield is value * factor / 100, rounded. A value of 30 and a
        // factor of 52 make 156000: the quotient is 15, the next two digits are 60, so 16 is
        // added.
        const int64_t product = int64_t(CellResourceValue(m_pWorld, s.m_Position.x, s.m_Position.y)) *
                                RecordInt(BV_MINE_CELL_FACTOR) * kHarvestPercent;
        m_anAmounts[g] += static_cast<int32_t>(std::clamp<int64_t>(
            product / 10000 + ((product / 100) % 100 > 50 ? 1 : 0), 0, INT32_MAX - m_anAmounts[g]));
      } else if (CPassiveResource* d = LiveDeposit(s)) {
        const int32_t taken = d->TakeResource(RoundedPercent(int64_t(kHarvestPercent) * RecordInt(BV_MINE_OBJECT_PERCENT)));
        // The upper bound is the room left below INT32_MAX, so the sum cannot overflow.
        m_anAmounts[g] += std::clamp(taken, 0, INT32_MAX - m_anAmounts[g]);
        exhausted = !d->HasResources();
      } else {
        exhausted = true;
      }
    }
    store(g);
    // An object source that died or ran empty is dropped even on a visit that extracted nothing.
    // Cell sources are not removed by this test.
    if (s.m_nValues[0] == 0 && !LiveDeposit(s)) exhausted = true;
    if (exhausted) {
      m_arrHarvestSources.RemoveAt(index);
      const int32_t state = m_nState;
      // Only a replacement of the same kind is searched for.
      CollectHarvestSources(g);
      m_nState = state;
      if (m_arrHarvestSources.IsEmpty()) break;
      // The index stays, because the next source has moved into this slot. The visit counter still
      // advances, so the walk ends after n visits.
      continue;
    }
    ++index;
  }
  if (m_arrHarvestSources.IsEmpty())
    m_nState = BSTATE_MINE_NO_SOURCES;
  else
    m_nState = extracted ? BSTATE_MINE_EXTRACTING : BSTATE_MINE_WAITING;
  // The list may be shorter than when the rotation index was set, so the index is brought back
  // into it.
  if (!m_arrHarvestSources.IsEmpty()) m_nTicks %= m_arrHarvestSources.GetCount();
  return 1;
}

// --- ammunition depots -----------------------------------------------------------------

void CBuilding::AddLaunched(CGameObject* object) {
  if (object) m_arrLaunched.Add(object);
}

int32_t CBuilding::StepAmmunitionDepot() {
  auto keeps = [](CGameObject* o) {
    // A request stays while its unit is live and still needs ammunition. A unit inside another
    // object also needs that object to be live.
    auto* a = dynamic_cast<CActive*>(o);
    if (!a || !(a->m_nFlags & OBJ_LIVE) || !a->NeedsAmmunition()) return false;
    if (a->m_nFlags & OBJ_INSIDE_OBJECT) {
      CStoreable* carrier = a->GetCarrier();
      return carrier && (carrier->m_nFlags & OBJ_LIVE);
    }
    return true;
  };
  for (int32_t i = 0; i < m_arrLaunched.GetSize();)
    if (keeps(m_arrLaunched[i]))
      ++i;
    else
      m_arrLaunched.RemoveAt(i);
  int32_t serve = -1;
  for (int32_t i = 0; i < m_arrLaunched.GetSize() && serve < 0; ++i) {
    // The static cast relies on the sweep above, which left only CActive objects in the list.
    auto* a = static_cast<CActive*>(m_arrLaunched[i]);
    // A unit inside another object is judged by its carrier's place. The first request on the map
    // is served; the others keep their position in the list.
    CStoreable* place = (a->m_nFlags & OBJ_INSIDE_OBJECT) ? a->GetCarrier() : a;
    if (place && (place->m_nFlags & OBJ_ON_GRID)) serve = i;
  }
  if (serve < 0) {
    SelectAnimationSegment(0);
    return 1;
  }
  // When both frames are equal, the counter paces the launches: a value of 3 is counted down over
  // three steps and the fourth step launches. Otherwise the launch waits until the animation
  // reaches its target.
  if (AnimFrame(0, 2) == AnimFrame(1, 2)) {
    SelectAnimationSegment(0);
    if (m_nCounter > 0) {
      --m_nCounter;
      return 1;
    }
    m_nCounter = RecordInt(BV_DEPOT_LAUNCH_TICKS);
  } else {
    SelectAnimationSegment(1);
    if (m_nAnimSegment != 2 || m_nAnimationValue != m_nAnimTarget2) return 1;
  }
  LaunchAmmoCarrier(static_cast<CActive*>(m_arrLaunched[serve]));
  // One carrier answers one request; the unit must come through AddLaunched again to get another.
  m_arrLaunched.RemoveAt(serve);
  return 1;
}

void CBuilding::LaunchAmmoCarrier(CActive* unit) {
  const ParamID record = static_cast<ParamID>(RecordInt(BV_DEPOT_CARRIER));
  if (!record || !unit || !m_pWorld) return;
  auto* carrier = dynamic_cast<CAmmoCarrier*>(CreateObjectForPlayer(record, m_pPlayer, -1, 0));
  if (!carrier) return;
  CPosition start = m_Pos;
  uint8_t direction = m_Dir.heading;
  if (!PlaceAtMount(MP_PRODUCT, &start, &direction)) {
    // Both values are set afresh because the failed call may have written to them. The carrier
    // then starts at the top of the model.
    start = m_Pos;
    start.z = static_cast<uint16_t>(std::clamp(m_Pos.z + ModelHeight(), 0, 65535));
    direction = m_Dir.heading;
  }
  // A unit inside another object has its carrier's position aimed at. The heading found above is
  // replaced by the one towards that position.
  CStoreable* at = (unit->m_nFlags & OBJ_INSIDE_OBJECT) && unit->GetCarrier() ? unit->GetCarrier() : unit;
  direction = CalcAngle256(start.x, start.y, at->m_Pos.x, at->m_Pos.y);
  carrier->SetSeenMask(GetSeenMask());
  carrier->CreatePosition(m_pWorld, start, CDirection{direction, 0, 0}, 0, 0, 0);
  // The carrier is placed on the map before it is launched. The Release after it gives up the
  // reference held here since creation.
  carrier->Launch(unit);
  carrier->Release();
  ++g_SupplyStatistics.nCarriers;
}
