// The harvest manager's field work: the resource sources it knows, the
// resource kind each harvester gathers, refineries, mine places and
// harvesting outside the base.
#include "game/ai/ai_harvest.h"

#include <algorithm>
#include <climits>

#include "game/ai/ai_army_util.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/players/player.h"
#include "game/units/harvester.h"
#include "game/world/world.h"

namespace ai_harvest_sources {

// Serves both as the half-width of the square scanned for water cells and as the farthest distance
// from the start at which a water cell is accepted.
constexpr int32_t kPlaceRadius = 120;
// MoveMine picks an entry with a random number masked by 3, so the table must keep exactly four
// headings unless that mask changes too.
constexpr uint8_t kMineDirections[4] = {64, 192, 0, 128};

// A null deposit counts as empty, so a link whose deposit can no longer be resolved is dropped
// like an exhausted one. An unlimited deposit passes whatever amount it reports, as long as it is
// live.
bool HasAmountLeft(const CPassiveResource* d) {
  return d && (d->m_nFlags & OBJ_LIVE) && (d->m_bUnlimited || d->GetResourceAmount() > 0);
}

// The deposit an object of the grid belongs to.
CPassiveResource* DepositOf(CStoreable* o) {
  while (o && o->m_pOwner) o = o->m_pOwner;
  // The class is tested on the topmost owner, so a part of a deposit yields the deposit itself.
  // Null input, or a root of another class, yields null.
  return o && IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE) ? static_cast<CPassiveResource*>(o) : nullptr;
}

// Positions are in world units, 256 to a cell. The command stores them in 16 bits, so they are
// clamped first: a caller's "three cells back" from cell 2 gives -128, which becomes 0 instead of
// wrapping to the far side of the map.
void Order(CActive* unit, uint16_t type, int32_t x, int32_t y, CStoreable* target, int32_t param) {
  CCommand* c = new CCommand(type);
  if (!c) return;
  c->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 0xFFFF));
  c->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 0xFFFF));
  c->m_nParam = param;
  if (target) c->SetTarget(target);
  unit->SetCommand(c, 0, 0, 0);
  // Gives up this function's own reference once the command has been handed to the unit; c must
  // not be used after this.
  c->Release();
}

// A harvester of its owner's race with a hold that is unloading or full.
bool IsDeliveringOrFull(CHarvester* h) { return h->HasHold() && (h->IsUnloading() || h->IsFull()); }

}  // namespace ai_harvest_sources

using namespace ai_harvest_sources;

// Later entries shift down by one, so pointers and references to the removed entry or any after it
// become invalid. Callers that loop by index must look at the same index again instead of
// advancing.
void CAIHarvestManager::RemoveSourceAt(size_t i) {
  m_arrSources.erase(m_arrSources.begin() + static_cast<std::ptrdiff_t>(i));
}

// The largest score comes first, so the list begins with the source farthest from the start. Equal
// scores keep the order in which they were found. FindSource keeps the first of equally valued
// sources, so this order decides its ties.
void CAIHarvestManager::SortSources() {
  std::stable_sort(m_arrSources.begin(), m_arrSources.end(),
                   [](const CResourceSourceLink& a, const CResourceSourceLink& b) { return a.m_nScore > b.m_nScore; });
}

// Throws the old list away, collects water places and then deposits, and sorts them by score. Any
// pointer obtained earlier from FindSource is invalid afterwards. Returns false when there is no
// world or nothing usable was found; the list is then empty.
bool CAIHarvestManager::RebuildSources() {
  m_arrSources.clear();
  CWorld* w = m_pAIPlayer ? m_pAIPlayer->GetWorld() : nullptr;
  if (!w) return false;
  const uint32_t used = UsedKinds();
  const int32_t me = m_pAIPlayer->GetPlayerNumber();
  int32_t sx = 0, sy = 0;
  w->GetStartingPoint(me, &sx, &sy);
  // Water cells: cells of one kind within 5 cells of a known place join it,
  // which moves to the cell nearest the start.
  const int32_t x0 = std::max(0, sx - kPlaceRadius), x1 = std::min(w->GetWidthInCells() - 1, sx + kPlaceRadius);
  const int32_t y0 = std::max(0, sy - kPlaceRadius), y1 = std::min(w->GetHeightInCells() - 1, sy + kPlaceRadius);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      // Only cells whose low four bits equal 4 are asked for a water kind; kinds the player's race
      // does not use are then skipped.
      if ((w->GetCellByte(x, y) & 0x0F) != 4) continue;
      const int32_t kind = w->GetWaterResourceKind(x, y);
      if (kind < 0 || kind > 2 || !(used >> kind & 1)) continue;
      const int32_t d = AICellDistance(sx, sy, x, y);
      if (d > kPlaceRadius) continue;
      CResourceSourceLink* near = nullptr;
      int32_t nearest = INT_MAX;
      // Only places of the same kind are compared, so two kinds lying side by side stay separate
      // sources.
      for (CResourceSourceLink& s : m_arrSources) {
        const int32_t e = AICellDistance(x, y, AISourceCellX(s), AISourceCellY(s));
        if (s.m_nValues[1] == kind && e < nearest) nearest = e, near = &s;
      }
      if (near && nearest < 5) {
        // A place with score 30 moves to a joining cell at distance 27 and takes score 27; a
        // joining cell at distance 33 changes nothing. Later cells are measured against the moved
        // position, so a place can creep along the water toward the start.
        if (d < near->m_nScore) {
          near->m_Position.x = static_cast<uint16_t>(x * 256), near->m_Position.y = static_cast<uint16_t>(y * 256);
          near->m_nScore = d;
        }
        continue;
      }
      CResourceSourceLink s;
      s.m_nValues[0] = 1, s.m_nValues[1] = kind, s.m_nScore = d;
      s.m_Position.x = static_cast<uint16_t>(x * 256), s.m_Position.y = static_cast<uint16_t>(y * 256);
      m_arrSources.push_back(s);
    }
  // Deposits, each once.
  std::vector<CPassiveResource*> seen;
  // Deposits are collected from every block of the map, without the radius that limits water
  // cells.
  for (int32_t by = 0; by < w->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < w->GetBlocksX(); ++bx)
      for (CStoreable* o = w->GetBlockHead(bx, by); o; o = o->m_pNext) {
        CPassiveResource* d = DepositOf(o);
        // One deposit can be reached through several grid objects, so those already handled are
        // remembered. Without this, it would be listed and its amount summed more than once.
        if (!d || !d->HasResources() || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
        seen.push_back(d);
        const int32_t kind = d->GetResourceKind();
        if (kind < 0 || kind > 2 || !(used >> kind & 1)) continue;
        CResourceSourceLink s;
        s.m_nValues[0] = 0, s.m_nValues[1] = kind;
        s.m_Object.Set(d);
        s.m_nScore = AICellDistance(sx, sy, d->CellX(), d->CellY());
        m_arrSources.push_back(s);
      }
  SortSources();
  GetAIHarvestActivity().nSourcesFound += static_cast<int32_t>(m_arrSources.size());
  // The flag is only raised here; finding sources again does not clear it in this method.
  if (m_arrSources.empty()) m_bSourcesRunningOut = 1;
  return !m_arrSources.empty();
}

// Sums per kind what can still be gathered away from armed enemies, and removes exhausted deposits
// from the list on the way. Water makes its kind unlimited without any enemy test. Kinds without a
// usable source stay 0.
void CAIHarvestManager::GetSafeSourceAmounts(int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  bool read = false;  // the enemies' objects, read at the first source that asks
  for (size_t i = 0; i < m_arrSources.size();) {
    const CResourceSourceLink& s = m_arrSources[i];
    const int32_t k = s.m_nValues[1];
    if (s.m_nValues[0] == 0 && !HasAmountLeft(AISourceDeposit(s))) {
      RemoveSourceAt(i);
      continue;
    }
    // The index advances before the filters below, since each of them leaves the pass with
    // continue. Only the removal above keeps the index, because the next source has moved into
    // that slot.
    ++i;
    if (k < 0 || k > 2) continue;
    if (s.m_nValues[0] == 1) {
      out[k] = kAIUnlimitedSource;
      continue;
    }
    if (out[k] == kAIUnlimitedSource) continue;
    // ArmedNear relies on what ReadNearTest collected, so the read has to come first. It is done
    // once per call, and not at all if no deposit gets this far.
    if (c && !read) c->ReadNearTest(c->EnemyMask()), read = true;
    if (c && c->ArmedNear(AISourceCellX(s), AISourceCellY(s), 12)) continue;
    const CPassiveResource* d = AISourceDeposit(s);
    const int32_t amount = d->m_bUnlimited ? kAIUnlimitedSource : d->GetResourceAmount();
    // Added in 64 bits and capped: 300 plus an unlimited deposit would exceed the 32-bit range,
    // and becomes kAIUnlimitedSource instead.
    out[k] = static_cast<int32_t>(std::min<int64_t>(int64_t(out[k]) + amount, kAIUnlimitedSource));
  }
}

// Returns the source with the lowest value, which is its distance adjusted by where it lies
// relative to the base; a negative kind accepts every kind. The pointer leads into m_arrSources
// and holds only until the list changes, which a further call can cause by removing exhausted
// deposits. Null means no source passed.
const CResourceSourceLink* CAIHarvestManager::FindSource(int32_t kind, int32_t x, int32_t y, bool preferOutside) {
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  const CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  const bool fromOutside = !IsInsideBase(x, y);
  const CResourceSourceLink* best = nullptr;
  int32_t bestValue = INT_MAX;
  for (size_t i = 0; i < m_arrSources.size();) {
    const CResourceSourceLink& s = m_arrSources[i];
    if (s.m_nValues[0] == 0 && !HasAmountLeft(AISourceDeposit(s))) {
      RemoveSourceAt(i);
      // The best so far may have moved.
      best = nullptr, bestValue = INT_MAX, i = 0;
      continue;
    }
    ++i;
    if (kind >= 0 && s.m_nValues[1] != kind) continue;
    const int32_t sx = AISourceCellX(s), sy = AISourceCellY(s);
    int32_t value = AICellDistance(x, y, sx, sy);
    if (!IsInsideBase(sx, sy)) {
      // Sources outside the base are ruled out when an armed enemy is within 20 cells; sources
      // inside are not tested.
      if (c && c->FindEnemyNear(c->EnemyMask(), sx, sy, 20, kAIFilterArmed, 0)) continue;
      // Outweighs most distances: an outside source 40 cells away gets -80 and beats an inside one
      // at 5. It remains a weight, so the result can still lie inside the base.
      if (preferOutside) value -= 120;
    }
    // For a searcher outside, an inside source 10 cells away costs 25 and loses to an outside one
    // at 22. A player's building within 8 cells of the source lowers its value by another 30.
    if (fromOutside) {
      if (IsInsideBase(sx, sy)) value += 15;
      if (base && base->AnyBuildingNear(sx, sy, 8)) value -= 30;
    }
    if (value < bestValue) bestValue = value, best = &s;
  }
  return best;
}

void CAIHarvestManager::CountSourcesAround(int32_t x, int32_t y, int32_t range, int32_t counts[3]) const {
  counts[0] = counts[1] = counts[2] = 0;
  for (const CResourceSourceLink& s : m_arrSources) {
    if (s.m_nValues[1] < 0 || s.m_nValues[1] > 2) continue;
    // A water place stands for cells merged from up to 4 cells away, so it counts as 5 cells
    // nearer. With range 10, water at distance 14 counts (9 < 10), while a deposit at distance 10
    // does not.
    const int32_t d = AICellDistance(x, y, AISourceCellX(s), AISourceCellY(s)) - (s.m_nValues[0] == 1 ? 5 : 0);
    if (d < range) ++counts[s.m_nValues[1]];
  }
}

// Unlike CountSourcesAround, this gives water no 5-cell allowance and accepts any resource kind.
bool CAIHarvestManager::IsSourceWithin(int32_t x, int32_t y, int32_t range) const {
  return std::any_of(m_arrSources.begin(), m_arrSources.end(), [&](const CResourceSourceLink& s) {
    return AICellDistance(x, y, AISourceCellX(s), AISourceCellY(s)) < range;
  });
}

int32_t CAIHarvestManager::CountRefineriesAround(int32_t x, int32_t y, int32_t range) const {
  return static_cast<int32_t>(std::count_if(m_arrRefineries.begin(), m_arrRefineries.end(), [&](const CBuilding* r) {
    return AICellDistance(x, y, r->CellX(), r->CellY()) <= range;
  }));
}

// Measures the plain distance to the source FindSource picks, so base and enemy weights influence
// which source that is. 256 stands for no source. The call may remove exhausted deposits from the
// list.
int32_t CAIHarvestManager::GetDistanceToNearestSource(int32_t x, int32_t y) {
  const CResourceSourceLink* s = FindSource(-1, x, y, false);
  return s ? AICellDistance(x, y, AISourceCellX(*s), AISourceCellY(*s)) : 256;
}

// For a given kind, the value is the number of its sources in range. Otherwise all sources count,
// tripled when two or more kinds are present and doubled when the single kind is the one in
// shortest supply. Counts of 2, 1 and 0 give 9; counts of 3, 0 and 0 give 6 if kind 0 is the short
// one, else 3.
int32_t CAIHarvestManager::GetMinePlaceValue(int32_t x, int32_t y, int32_t range, int32_t kind) const {
  int32_t counts[3];
  CountSourcesAround(x, y, range, counts);
  if (kind >= 0 && kind < 3) return counts[kind];
  int32_t g = 0, kinds = 0;
  for (int32_t c : counts)
    if (c > 0) g += c, ++kinds;
  if (kinds > 1) return 3 * g;
  int32_t per[3];
  CountHarvestersPerKind(per);
  const int32_t balanced = ChooseResourceKind(per, -1, 0);
  return balanced >= 0 && balanced < 3 && counts[balanced] > 0 ? 2 * g : g;
}

int32_t CAIHarvestManager::GetHarvestedKind(const CHarvester* h) {
  if (!h) return -1;
  // The deposit target is used only while it is live and on the grid; otherwise the harvester's
  // liquid cell decides. A harvester with neither gives -1, which callers treat as having no kind.
  if (const CPassiveResource* d = DepositOf(h->GetTargetResource()); d && IsLiveObject(d) && IsOnGrid(d))
    return d->GetResourceKind();
  int32_t x = 0, y = 0;
  if (h->GetResourceCell(&x, &y)) return h->LiquidKindAt(x, y);
  return -1;
}

void CAIHarvestManager::CountHarvestersPerKind(int32_t out[3]) const {
  out[0] = out[1] = out[2] = 0;
  for (const CHarvester* h : m_arrHarvesters) {
    const int32_t k = GetHarvestedKind(h);
    if (k >= 0 && k < 3) ++out[k];
  }
  // GetMineKinds adds to the array without clearing it, so mines are counted on top of the
  // harvesters, and a mine can raise several kinds.
  for (const CBuilding* m : m_arrMines) GetMineKinds(m, out);
}

// Adds to counts and returns how much it added. A mine with recorded sources adds one per source,
// so two sources of kind 0 add 2 and return 2. Without recorded sources, the surroundings within
// the mine's range are used, and each kind present adds just 1.
int32_t CAIHarvestManager::GetMineKinds(const CBuilding* mine, int32_t counts[3]) const {
  int32_t n = 0;
  if (mine->m_arrHarvestSources.GetSize() > 0) {
    for (const CResourceSourceLink& t : mine->m_arrHarvestSources) {
      const int32_t k = t.m_nValues[1];
      if (k < 0 || k > 2) continue;
      ++counts[k], ++n;
    }
    return n;
  }
  int32_t around[3];
  CountSourcesAround(mine->CellX(), mine->CellY(), mine->RecordInt(BV_MINE_RANGE), around);
  for (int32_t k = 0; k < 3; ++k)
    if (around[k] > 0) ++counts[k], ++n;
  return n;
}

// Weighs each used kind as 1000 per gatherer plus its stock and picks the lowest. A current kind
// is left only if its stock is above 1000, the candidate's is below 1000 and the spread exceeds
// the tolerance. With counts 2, 1, 0 and stocks 1500, 400, 200 the weights are 3500, 1400, 200:
// current kind 0 changes to 2 at tolerance 1000, but stays if its stock is 900.
int32_t CAIHarvestManager::ChooseResourceKind(const int32_t counts[3], int32_t current, int32_t tolerance) const {
  const uint32_t used = UsedKinds();
  int32_t candidate = -1;
  int64_t smallest = INT64_MAX, largest = 0;
  int64_t v[3] = {};
  for (int32_t k = 0; k < 3; ++k) {
    if (!(used >> k & 1)) continue;
    v[k] = int64_t(counts[k]) * 1000 + m_arrStoredResources[k];
    // The strict comparison gives ties to the lower kind number.
    if (v[k] < smallest) smallest = v[k], candidate = k;
    largest = std::max(largest, v[k]);
  }
  if (candidate < 0) return 0;
  const int64_t spread = largest - smallest;
  if (current >= 0 && current < 3 && current != candidate &&
      !(m_arrStoredResources[current] > 1000 && m_arrStoredResources[candidate] < 1000 && spread > tolerance))
    return current;
  return candidate;
}

// Trades queue length against distance: each harvester unloading or full at a refinery costs as
// much as 20 cells of travel. For refineries the harvester is not yet bound to, one with two
// waiting at 5 cells scores -45 and loses to an empty one at 30 cells with -30. Null means no
// refinery is operational.
CBuilding* CAIHarvestManager::ChooseRefinery(const CHarvester* h) const {
  CBuilding* best = nullptr;
  int64_t bestScore = INT64_MIN;
  const CPlayer* p = Player();
  for (CBuilding* r : m_arrRefineries) {
    if (!r->IsOperational()) continue;
    int32_t load = 0;
    if (p)
      for (CActive* u : p->m_arrUnits) {
        CHarvester* other = dynamic_cast<CHarvester*>(u);
        if (other && other->HasHold() && other->GetTargetRefinery() == r && IsDeliveringOrFull(other)) ++load;
      }
    int64_t score = -20LL * load - int64_t{r->DistanceToCell(h->CellX(), h->CellY()) / 256};
    if (h->GetTargetRefinery() == r) score += 10;
    if (score > bestScore) bestScore = score, best = r;
  }
  return best;
}

// Null arguments are accepted and give false, so a FindSource result can be passed in directly.
bool CAIHarvestManager::SendHarvesterToSource(CHarvester* h, const CResourceSourceLink* s) {
  if (!h || !s) return false;
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  // A harvester whose controller is busy gets no new order while an enemy with an air weapon is
  // within 14 cells.
  if (h->IsControllerBusy() && c && c->FindEnemyNear(c->EnemyMask(), h->CellX(), h->CellY(), 14, kAIFilterArmed,
                                                    kAIWeaponAir))
    return false;
  if (s->m_nValues[0] == 0)
    Order(h, eCommandHarvestPassiveResource, 0, 0, AISourceDeposit(*s), 0);
  else
    Order(h, eCommandHarvestLiquidResource, s->m_Position.x, s->m_Position.y, nullptr, 0);
  ++GetAIHarvestActivity().nHarvestersSent;
  return true;
}

// Runs the harvester platoon's state first, then each harvester, then at most one mine. The wanted
// array says per kind whether a load of it should still be delivered.
void CAIHarvestManager::AssignHarvesters(const bool wanted[3]) {
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  if (CAIPlatoon* platoon = c ? c->GetAIPlatoonByType(eHarvester, 0, 0, 0, false, true) : nullptr) {
    if (!m_bSourcesRunningOut && platoon->m_nState != eStateHarvesting)
      platoon->SetState(eStateHarvesting);
    else if (m_bSourcesRunningOut && platoon->m_nState == eStateHarvesting)
      platoon->SetState(eStateFree);
  }
  int32_t counts[3];
  CountHarvestersPerKind(counts);
  // A copy is walked, so a change to m_arrHarvesters during an order cannot invalidate the loop.
  // The copy holds plain pointers and takes no references.
  const std::vector<CHarvester*> harvesters = m_arrHarvesters;
  for (CHarvester* h : harvesters) {
    const int32_t current = GetHarvestedKind(h);
    // 1000 is the weight of one gatherer in ChooseResourceKind, so a harvester still filling up
    // needs a spread of more than one gatherer to change kind. One that is delivering, full or
    // without a kind needs only the other conditions there.
    const int32_t tolerance = IsDeliveringOrFull(h) ? 0 : current >= 0 ? 1000 : 0;
    const int32_t chosen = ChooseResourceKind(counts, current, tolerance);
    if (chosen >= 0 && chosen != current) {
      // The counts are updated at each change, so the next harvester is judged on the new split.
      // With stale counts, every harvester could rush to the same short kind.
      if (current >= 0 && current < 3) --counts[current];
      ++counts[chosen];
      SendHarvesterToSource(h, FindSource(chosen, h->CellX(), h->CellY(), false));
    }
    // Running out of sources sends even a partly filled harvester to a refinery, because it may
    // not be able to fill up any more.
    if (h->HasHold() && !h->IsUnloading() && (h->IsFull() || m_bSourcesRunningOut)) {
      CBuilding* r = ChooseRefinery(h);
      CStoreable* present = h->GetTargetRefinery();
      if (r && r != present) {
        Order(h, eCommandSetResourceRefinery, 0, 0, r, 0);
        ++GetAIHarvestActivity().nRefineryOrders;
      } else if (!r && present) {
        // No refinery left: wait beside the lost one instead of at it.
        Order(h, eCommandMove, (present->CellX() - 3) * 256 + 128, (present->CellY() - 3) * 256 + 128, nullptr, 0);
      }
      continue;
    }
    if (h->IsUnloading())
      for (int32_t k = 0; k < 3; ++k) {
        // Only the lowest-numbered kind being carried is judged, since the loop ends at the first
        // one found. If that kind is not wanted, the harvester is ordered three cells away from
        // where it is unloading.
        if (h->GetCarried(k) <= 0) continue;
        if (!wanted[k]) Order(h, eCommandMove, (h->CellX() - 3) * 256 + 128, (h->CellY() - 3) * 256 + 128, nullptr, 0);
        break;
      }
  }
  // Mines gathering one kind move toward the kind the balance asks for.
  CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  // Mines wait while one of them is already flying or the base is under attack, which keeps these
  // moves to one at a time.
  if (!base || base->HasFlyingOfType(AI_RESOURCE_MINE) || (c && c->m_bBaseUnderAttack)) return;
  for (CBuilding* m : std::vector<CBuilding*>(m_arrMines)) {
    int32_t own[3] = {};
    if (!base->IsSettled(m) || GetMineKinds(m, own) >= 2) continue;
    int32_t j = -1;
    for (int32_t k = 0; k < 3 && j < 0; ++k)
      if (own[k] > 0) j = k;
    // A mine with a kind needs a spread above 2000, the weight of two gatherers, before it moves.
    // A mine with none passes -1 and simply gets the lowest kind.
    const int32_t candidate = ChooseResourceKind(counts, j, j >= 0 ? 2000 : 0);
    if (candidate < 0 || candidate == j) continue;
    int32_t x = 0, y = 0;
    if (FindMinePlace(m, candidate, &x, &y)) MoveMine(m, x, y);
    // Ends after the first mine that should change kind, even if no place was found for it, so the
    // remaining mines wait for a later call.
    return;
  }
}

void CAIHarvestManager::MoveMine(CBuilding* mine, int32_t x, int32_t y) {
  CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  // The random number is drawn before the base is tested, so it is used up even when no move
  // follows.
  const uint8_t direction = kMineDirections[AIRandom() & 3];
  if (base && base->MoveBuildingTo(mine, x, y, direction)) ++GetAIHarvestActivity().nMineMoves;
}

// Tries the places around the best source of the kind and keeps the one with the highest value.
// The kind only picks the centre; the places are rated for all kinds together. outX and outY are
// written only when the result is true.
bool CAIHarvestManager::FindMinePlace(CBuilding* mine, int32_t kind, int32_t* outX, int32_t* outY) {
  CWorld* w = m_pAIPlayer ? m_pAIPlayer->GetWorld() : nullptr;
  const CResourceSourceLink* s = FindSource(kind, mine->CellX(), mine->CellY(), !IsInsideBase(mine->CellX(), mine->CellY()));
  if (!w || !s) return false;
  const int32_t cx = AISourceCellX(*s), cy = AISourceCellY(*s), range = mine->RecordInt(BV_MINE_RANGE);
  // The offset table has to be built before it is read on the next line.
  BuildRangeOffsetTable();
  const std::vector<CRangeOffset>& offsets = GetRangeOffsets();
  const int32_t n = std::min<int32_t>(GetRangeThreshold(8), static_cast<int32_t>(offsets.size()));
  int64_t best = INT64_MIN;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = cx + offsets[static_cast<size_t>(i)].dx, y = cy + offsets[static_cast<size_t>(i)].dy;
    if (x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) continue;
    if (!mine->CanBePlacedAtDefault(x, y, mine->m_Dir.heading)) continue;
    // One point of place value is worth 30 cells of flight: value 4 at 50 cells gives 70 and beats
    // value 2 at 5 cells with 55.
    const int64_t value = int64_t(GetMinePlaceValue(x, y, range, -1)) * 30 -
                          AICellDistance(x, y, mine->CellX(), mine->CellY());
    if (value > best) best = value, *outX = x, *outY = y;
  }
  return best != INT64_MIN;
}

// A unit under a move order is counted by its destination, so one just sent out already counts and
// one on its way home no longer does. Mines are counted by the cell they stand on.
int32_t CAIHarvestManager::CountHarvestingObjectsOutside() const {
  auto outside = [&](const CActive* o) {
    int32_t x = o->CellX(), y = o->CellY();
    if (const CCommand* c = o->m_pCommand; c && (c->m_nType == eCommandMove || c->m_nType == eCommandMoveAttack))
      x = c->m_nValues[0] >> 8, y = c->m_nValues[1] >> 8;
    return !IsInsideBase(x, y);
  };
  int32_t n = 0;
  for (const CHarvester* h : m_arrHarvesters) n += outside(h) ? 1 : 0;
  for (const CBuilding* m : m_arrMines) n += IsInsideBase(m->CellX(), m->CellY()) ? 0 : 1;
  if (IsQueenRace())
    if (const CPlayer* p = Player())
      for (const CActive* u : p->m_arrUnits)
        if ((GetParamInt(u->m_nParamID, RV_UNIT_AI_KINDS) & 0x10) && outside(u)) ++n;
  return n;
}

// Sends at most one mine and one harvester per call to a source outside the base. It needs more
// than four harvesters and mines together, fewer than two gatherers outside already, and a base
// that is not under attack.
void CAIHarvestManager::StepOutsideHarvesting() {
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  if (!m_pAIPlayer || !m_pAIPlayer->HasOption(eAIControlOn | eAIControlMoveMines) ||
      m_arrHarvesters.size() + m_arrMines.size() <= 4 || (c && c->m_bBaseUnderAttack) ||
      (base && base->HasFlyingOfType(AI_RESOURCE_MINE)) || CountHarvestingObjectsOutside() >= 2 || !HasStockOf(10))
    return;
  int32_t counts[3];
  CountHarvestersPerKind(counts);
  const int32_t kind = ChooseResourceKind(counts, -1, 0);
  int32_t bx = 0, by = 0;
  m_pAIPlayer->GetBasePosition(&bx, &by);
  const CResourceSourceLink* s = FindSource(kind, bx, by, true);
  if (!s || IsInsideBase(AISourceCellX(*s), AISourceCellY(*s))) return;
  // The cell is copied out now because the FindSource call at the end may remove list entries and
  // leave s dangling.
  const int32_t sx = AISourceCellX(*s), sy = AISourceCellY(*s);
  if (m_arrMines.size() >= 5) {
    CBuilding* m = m_arrMines.back();
    // This return also skips the harvester below, so with five or more mines nothing is sent while
    // the last mine is outside the base or has air-capable enemies within 20 cells.
    if (!IsInsideBase(m->CellX(), m->CellY()) ||
        (c && c->FindEnemyNear(c->EnemyMask(), m->CellX(), m->CellY(), 20, kAIFilterArmed, kAIWeaponAir)))
      return;
    MoveMine(m, sx, sy);
  }
  if (m_arrHarvesters.size() < 5) return;
  CHarvester* h = m_arrHarvesters.back();
  const int32_t k = GetHarvestedKind(h);
  if (!IsInsideBase(h->CellX(), h->CellY()) || k < 0) return;
  // The harvester keeps the kind it gathers now; the outside source only sets where the search for
  // that kind is centred.
  SendHarvesterToSource(h, FindSource(k, sx, sy, false));
}

// Reads the world grid instead of m_arrSources, so the answer does not depend on an earlier
// RebuildSources. A radius of 40 searches 11 blocks each way but accepts deposits only up to 10
// cells off.
bool CAIHarvestManager::IsDepositNear(int32_t x, int32_t y, int32_t radius) const {
  CWorld* w = m_pAIPlayer ? m_pAIPlayer->GetWorld() : nullptr;
  if (!w) return false;
  const uint32_t used = UsedKinds();
  // The radius sets the blocks searched; a deposit counts within radius / 4.
  const int32_t blocks = std::max(0, radius) / 4 + 1, bx0 = x / 4, by0 = y / 4;
  for (int32_t by = std::max(0, by0 - blocks); by <= std::min(w->GetBlocksY() - 1, by0 + blocks); ++by)
    for (int32_t bx = std::max(0, bx0 - blocks); bx <= std::min(w->GetBlocksX() - 1, bx0 + blocks); ++bx)
      for (CStoreable* o = w->GetBlockHead(bx, by); o; o = o->m_pNext) {
        const CPassiveResource* d = DepositOf(o);
        if (!d || !d->HasResources()) continue;
        const int32_t kind = d->GetResourceKind();
        if (kind < 0 || kind > 2 || !(used >> kind & 1)) continue;
        if (AICellDistance(x, y, d->CellX(), d->CellY()) <= radius / 4) return true;
      }
  return false;
}

bool CAIHarvestManager::GathersWithTarget(const CUnit* unit) {
  // Either a resource object or a resource point makes a target, and a point whose x is 0 reads as
  // unset. The unit must also not carry UNIT_ACTED.
  return unit && (unit->m_pResourceSource || unit->m_ResourcePoint.x != 0) && !(unit->m_nFlags & UNIT_ACTED);
}

// Without the outpost rule (the outside preference for armed gatherers).
bool CAIHarvestManager::SendUnitToHarvestPlace(CUnit* unit) {
  if (!unit) return false;
  if (GathersWithTarget(unit)) return true;
  const int32_t kind = unit->RecordInt(RV_UNIT_RESOURCE_KIND), range = unit->RecordInt(RV_UNIT_RESOURCE_RANGE);
  // A record kind outside 0 to 2 marks a unit that cannot be sent to gather.
  if (kind < 0 || kind > 2) return false;
  const CResourceSourceLink* source = FindSource(kind, unit->CellX(), unit->CellY(), false);
  if (!source) return false;
  const int32_t sx = AISourceCellX(*source), sy = AISourceCellY(*source);
  // Already close enough, so no order is given. With range 6, a unit at distance 4 stays, while
  // one at distance 5 gets a move order carrying 5 as its parameter.
  if (AIDistance(unit->CellX(), unit->CellY(), sx, sy) < range - 1) return true;
  CCommand* move = new CCommand(unit->GetFirstCannon() ? eCommandMoveAttack : eCommandMove);
  // Aims at the middle of the cell. The clamp to 255 keeps the largest result at 65408, which
  // still fits in 16 bits.
  move->m_nValues[0] = static_cast<uint16_t>(std::clamp(sx, 0, 255) * 256 + 128);
  move->m_nValues[1] = static_cast<uint16_t>(std::clamp(sy, 0, 255) * 256 + 128);
  move->m_nParam = range - 1;
  unit->SetCommand(move, 0, 0, 0);
  move->Release();
  return true;
}
