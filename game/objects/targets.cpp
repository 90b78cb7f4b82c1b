/*
 * Finds targets around an active object by walking the world's blocks near it and collects them in
 * one global, sorted list. BuildRangeOffsetTable prepares block discs once, on first use by a
 * getter; FindTargets visits the disc of the searcher's radius, filters what stands there, gives
 * each hit a key of priority and sort value, then sorts. The list and the seen flag are shared, so
 * a new search discards the previous results, and entries keep a counted reference until the list
 * is cleared.
 */
#include "game/objects/targets.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/objects/owned.h"

namespace targets {

// master runs nearest first; threshold[k] is the length of its leading stretch within radius k,
// and radius[k] holds that same stretch in row order.
struct Table {
  bool built = false;
  std::vector<CRangeOffset> master;
  std::vector<CRangeOffset> radius[kMaxBlockRadius + 1];
  int32_t threshold[kMaxBlockRadius + 1] = {};
};

Table g_Table;
std::vector<CTargetEntry> g_Targets;
// Turns 1 when a search meets a live, targetable, visible object of the wanted players, even if
// the kind filter then drops it, so it can be 1 with an empty list.
int32_t g_SeenFlag = 0;
CannonEstimate g_Cannon = nullptr;
// A new number per search marks visited objects without clearing old marks.
uint32_t g_SearchStamp = 0;

// The sorted arrays' quicksort: middle pivot, indices move inwards, swap and
// step both until they cross, then each part. Equal elements end where this
// leaves them, which the nearest-first searches rely on.
template <class T, class Less>
void QuickSort(std::vector<T>& a, int32_t lo, int32_t hi, Less less) {
  if (hi <= lo) return;
  const int32_t startLo = lo, startHi = hi;
  // A copy, since the swaps can move the element it came from.
  const T pivot = a[static_cast<size_t>((lo + hi) / 2)];
  while (lo <= hi) {
    while (less(a[static_cast<size_t>(lo)], pivot)) ++lo;
    while (less(pivot, a[static_cast<size_t>(hi)])) --hi;
    if (hi < lo) break;
    std::swap(a[static_cast<size_t>(lo)], a[static_cast<size_t>(hi)]);
    ++lo;
    --hi;
  }
  if (startLo < hi) QuickSort(a, startLo, hi, less);
  if (lo < startHi) QuickSort(a, lo, startHi, less);
}

template <class T, class Less>
void Sort(std::vector<T>& a, Less less) {
  QuickSort(a, 0, static_cast<int32_t>(a.size()) - 1, less);
}

bool RowLess(const CRangeOffset& a, const CRangeOffset& b) { return a.dy != b.dy ? a.dy < b.dy : a.dx < b.dx; }

bool TargetLess(const CTargetEntry& a, const CTargetEntry& b) {
  return a.key != b.key ? a.key < b.key : a.distance < b.distance;
}

int32_t Nibble(uint32_t word, int n) { return static_cast<int32_t>((word >> (4 * n)) & 0xF); }

// The kind nibble of an object: 3 priority building, 2 building, 1 infantry,
// 0 anything else; -1 when the kind flags do not admit it.
int32_t KindNibble(CActive* t, uint32_t kinds) {
  uint32_t id = t->GetClassID();
  if (IsClassOf(id, CLASS_BUILDING)) return (kinds & 0x8) ? (t->IsPriorityBuilding() ? 3 : 2) : -1;
  if (IsClassOf(id, CLASS_INFANTRY)) return (kinds & 0x4) ? 1 : -1;
  if (IsClassOf(id, CLASS_PLANE)) return (kinds & 0x2) ? 0 : -1;
  return (kinds & 0x1) ? 0 : -1;
}

void ReleaseTargets() {
  for (CTargetEntry& e : g_Targets)
    if (e.object) e.object->Release();
  g_Targets.clear();
}

}  // namespace targets

void BuildRangeOffsetTable() {
  targets::Table& t = targets::g_Table;
  if (t.built) return;
  std::vector<CRangeOffset> master;
  for (int32_t dy = -kMaxBlockRadius; dy <= kMaxBlockRadius; ++dy)
    for (int32_t dx = -kMaxBlockRadius; dx <= kMaxBlockRadius; ++dx) {
      // Diagonal neighbours count as one full block, so radius 1 includes them.
      int32_t distance = (std::abs(dx) == 1 && std::abs(dy) == 1) ? 100 : Distance2D(100 * dx, 100 * dy);
      if (distance >= 2000) continue;
      master.push_back({static_cast<int16_t>(dx), static_cast<int16_t>(dy), static_cast<int16_t>(distance)});
    }
  targets::Sort(master, [](const CRangeOffset& a, const CRangeOffset& b) { return a.ring < b.ring; });
  int32_t limit = 0, k = 0;
  for (size_t i = 0; i < master.size() && k <= kMaxBlockRadius; ++i)
    if (master[i].ring > limit) {
      // The first index beyond limit equals the number of offsets within it: only the centre has
      // distance 0, so threshold[0] is 1.
      t.threshold[k++] = static_cast<int32_t>(i);
      limit += 100;
    }
  for (; k <= kMaxBlockRadius; ++k) t.threshold[k] = static_cast<int32_t>(master.size());
  // Only now cut to whole blocks, as the thresholds need the hundredths. A distance of 250 becomes
  // ring 2, though it counts as within radius 3 and not 2.
  for (CRangeOffset& o : master) o.ring = static_cast<int16_t>(o.ring / 100);
  t.master = master;
  for (int32_t r = 0; r <= kMaxBlockRadius; ++r) {
    t.radius[r].assign(master.begin(), master.begin() + t.threshold[r]);
    targets::Sort(t.radius[r], targets::RowLess);
  }
  t.built = true;
}

const std::vector<CRangeOffset>& GetRangeOffsets() {
  BuildRangeOffsetTable();
  return targets::g_Table.master;
}

const std::vector<CRangeOffset>& GetRangeOffsetsOfRadius(int32_t k) {
  BuildRangeOffsetTable();
  return targets::g_Table.radius[std::clamp(k, 0, kMaxBlockRadius)];
}

int32_t GetRangeThreshold(int32_t k) {
  BuildRangeOffsetTable();
  return targets::g_Table.threshold[std::clamp(k, 0, kMaxBlockRadius)];
}

int32_t GetTargetListCount() { return static_cast<int32_t>(targets::g_Targets.size()); }

const CTargetEntry* GetTargetListEntry(int32_t i) {
  if (i < 0 || i >= GetTargetListCount()) return nullptr;
  return &targets::g_Targets[static_cast<size_t>(i)];
}

const std::vector<CTargetEntry>& GetTargetList() { return targets::g_Targets; }
int32_t GetTargetSeenFlag() { return targets::g_SeenFlag; }
void ClearTargetList() { targets::ReleaseTargets(); }

void ResetTargetList() {
  targets::ReleaseTargets();
  targets::g_SeenFlag = 0;
}

void SetCannonEstimate(CannonEstimate estimate) { targets::g_Cannon = estimate; }

int32_t GetTargetPriority(CActive* object, uint32_t word) {
  if ((word & 0xFFFF) == 0 || !object) return 0;
  int32_t e = std::max(targets::KindNibble(object, 0xF), 0);
  // With word 0x543210, infantry on the ground scores 1 + 4 = 5, and off the ground 1 + 5 = 6.
  return targets::Nibble(word, e) + targets::Nibble(word, object->IsOnGround() ? 4 : 5);
}

int32_t GetMaxTargetPriority(uint32_t word) {
  int32_t best = 0;
  for (int n = 0; n < 4; ++n) best = std::max(best, targets::Nibble(word, n));
  // An upper bound: for 0x543210 it is 3 + 5 = 8.
  return best + std::max(targets::Nibble(word, 4), targets::Nibble(word, 5));
}

namespace targets {

// No enemy in sight: on the grid by its own state bit; a unit carried inside
// an owned object on the grid by its carrier's.
bool SeesNoEnemy(CActive* a) {
  if (a->m_nFlags & OBJ_ON_GRID) return !(a->m_nState & ACTIVE_ENEMY_IN_SIGHT);
  if (!(a->m_nFlags & OBJ_INSIDE_OBJECT)) return false;
  CStoreable* carrier = a->GetCarrier();
  return carrier && (carrier->m_nFlags & OBJ_ON_GRID) && IsClassOf(carrier->GetClassID(), CLASS_ACTIVE) &&
         !(static_cast<CActive*>(carrier)->m_nState & ACTIVE_ENEMY_IN_SIGHT);
}

}  // namespace targets

int32_t CActive::FindTargets(uint32_t kinds, uint16_t players, uint32_t priorities, int32_t sortBy, int32_t reverse) {
  int32_t r = BlockRadius();
  if (r == 0 || !m_pWorld) {
    ResetTargetList();
    return 0;
  }
  // The in-sight bit speaks only for enemies, so the shortcut applies only when exactly the enemy
  // mask is asked for.
  if (m_pPlayer && players == m_pPlayer->GetEnemyMask() && targets::SeesNoEnemy(this)) {
    ResetTargetList();
    return 0;
  }
  uint16_t alliance = m_pPlayer ? m_pPlayer->GetVisionAllyMask() : 0;
  // The effect widens the search to players 0 to 14, but not when the caller asked for allies.
  if (!(players & alliance) && HasEffect(EFFECT_ATTACKS_EVERYONE) && !HasEffect(EFFECT_TARGETING_PROTECTION))
    players = 0x7FFF;
  ResetTargetList();
  uint16_t ownBit = GetOwnerVisionMask();
  // With all four kinds admitted and no kind priorities, the kind test could neither reject nor
  // score anything.
  bool anyKind = (kinds & 0xF) == 0xF && (priorities & 0xFFFF) == 0;
  uint32_t stamp = ++targets::g_SearchStamp;
  m_nSearchStamp = stamp;  // never a candidate
  const int32_t bx0 = BlockX(), by0 = BlockY();
  const int32_t bw = m_pWorld->GetBlocksX(), bh = m_pWorld->GetBlocksY();
  for (const CRangeOffset& o : GetRangeOffsetsOfRadius(std::min(r, kMaxBlockRadius))) {
    int32_t bx = bx0 + o.dx, by = by0 + o.dy;
    if (bx < 0 || by < 0 || bx >= bw || by >= bh) continue;
    if (!(m_pWorld->GetBlockPresence(bx, by) & players)) continue;
    for (CStoreable* s = m_pWorld->GetBlockHead(bx, by); s; s = s->m_pNext) {
      // An object may be met through its cell parts, in several cells; the part's owner is then
      // the candidate, and the stamp lets it in once.
      CStoreable* top = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
      if (top->m_nSearchStamp == stamp) continue;
      top->m_nSearchStamp = stamp;
      if (!IsClassOf(top->GetClassID(), CLASS_ACTIVE)) continue;
      CActive* t = static_cast<CActive*>(top);
      int32_t iff = t->GetOwnerIFF();
      if (iff < 0 || !((players >> (iff & 15)) & 1) || !(t->m_nFlags & OBJ_LIVE) || !t->IsTargetable()) continue;
      if (!t->IsSeenBy(ownBit)) continue;
      targets::g_SeenFlag = 1;
      int32_t e = 0;
      if (!anyKind) {
        e = targets::KindNibble(t, kinds);
        if (e < 0) continue;
        e = targets::Nibble(priorities, e);
      }
      int32_t f;
      if (t->IsOnGround()) {
        if (!(kinds & 0x10)) continue;
        f = targets::Nibble(priorities, 4);
      } else {
        if (!(kinds & 0x20)) continue;
        f = targets::Nibble(priorities, 5);
      }
      int32_t values[6] = {};
      int32_t estimate = 0;
      bool hasCannon = targets::g_Cannon && targets::g_Cannon(this, t, values, &estimate);
      // Flag 0x100 wants only targets the first cannon can affect: at least one of the six values
      // must be non-zero.
      if (kinds & 0x100) {
        if (!hasCannon || std::all_of(values, values + 6, [](int32_t v) { return v == 0; })) continue;
      }
      int32_t d = ApproxDistance3(std::abs(int32_t(t->m_Pos.x) - m_Pos.x), std::abs(int32_t(t->m_Pos.y) - m_Pos.y),
                                  std::abs(int32_t(t->m_Pos.z) - m_Pos.z));
      int32_t value = 0;
      switch (sortBy) {
        case 0: value = d; break;
        case 1: value = t->m_nHP; break;
        case 2: {
          int32_t max = t->GetMaxHP();
          value = max > 0 ? static_cast<int32_t>(int64_t(t->m_nHP) * 100 / max) : 0;
          break;
        }
        case 3:
          if (!hasCannon) continue;
          value = estimate;
          break;
        default: break;
      }
      // Each nibble is at most 15, so the priority part runs from 30 down to 0 and higher
      // priorities sort first. Priorities 3 and 2 at distance 500 give 25 * 65536 + 500 = 1638900.
      // Sort values below 65536 cannot cross into the priority part.
      int32_t key = value + (30 - e - f) * 65536;
      // Turns the whole order round, so low priorities come first too; equal keys still put the
      // nearer one first.
      if (reverse) key = 0x7FFFFFFF - key;
      t->AddRef();
      targets::g_Targets.push_back({t, key, d});
    }
  }
  targets::Sort(targets::g_Targets, targets::TargetLess);
  return GetTargetListCount();
}

CActive* CActive::FindBestTarget(uint32_t kinds, uint32_t priorities) {
  // Without a player the mask is empty, and only EFFECT_ATTACKS_EVERYONE can then find anything.
  uint16_t enemies = m_pPlayer ? m_pPlayer->GetEnemyMask() : 0;
  CActive* best = nullptr;
  if (FindTargets(kinds, enemies, priorities, 0, 0) > 0) best = targets::g_Targets[0].object;
  ClearTargetList();  // the grid still holds a live target
  return best;
}
