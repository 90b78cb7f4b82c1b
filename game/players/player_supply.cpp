// Supply of a player's objects: the waiting list served every eleventh
// tick by the player's ready suppliers and ammunition depots, and the
// choice of a supplier's next target.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/objects/class_id.h"
#include "game/objects/game_object.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_supply {

// Ticks skipped between two passes.
constexpr int32_t kPassPause = 10;
// A depot with more queued objects than this takes no more in a pass.
constexpr int32_t kDepotQueueLimit = 8;
// What each object already queued at a depot adds to its distance.
constexpr int32_t kQueuedCost = 768;

struct Circle {
  int32_t x, y, range;
};

// Work lists of a pass, kept between passes so that a pass allocates
// nothing after warm-up.
struct SupplyWork {
  std::vector<CPosition> positions;
  std::vector<Circle> circles;
  std::vector<CActive*> idle;
  std::vector<CActive*> depots;
  std::vector<int32_t> depotQueues;
  std::vector<Circle> busy;
};
CPlayerSupplyStatistics g_Statistics;

SupplyWork& Work() {
  static SupplyWork work;
  return work;
}

bool Live(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }

// Where a waiting object is measured: a unit inside a holder at its holder.
CStoreable* MeasuredAt(CActive* object) {
  if (IsClassOf(object->GetClassID(), CLASS_UNIT) && (object->m_nFlags & OBJ_INSIDE_OBJECT))
    if (CStoreable* holder = object->GetCarrier()) return holder;
  return object;
}

int32_t Approx(const CPosition& a, const CPosition& b) {
  const int32_t dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
  return dx >= dy ? dx + dy / 2 : dy + dx / 2;
}

void Refill(CActive* object) {
  const CPlayerServices& s = GetPlayerServices();
  if (s.supplyRefill)
    s.supplyRefill(object);
  else
    object->RefillAmmo2();
}

template <class T>
void EraseAt(std::vector<T>& list, size_t i) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace player_supply


CPlayerSupplyStatistics& GetPlayerSupplyStatistics() { return player_supply::g_Statistics; }

CActive* CPlayer::PickSupplyTarget(CActive* supplier) {
  if (m_arrSupplyWaiting.empty() || !supplier) return nullptr;
  const CPlayerServices& s = GetPlayerServices();
  std::vector<player_supply::Circle>& busy = player_supply::Work().busy;
  busy.clear();
  // The targets other suppliers head for keep half a supply range around
  // them free of new work, when there are several suppliers.
  if (m_nSupplierCount > 1 && s.supplierInfo) {
    CSupplierInfo info;
    for (CActive* unit : m_arrUnits) {
      if (!s.supplierInfo(unit, &info) || !info.target) continue;
      busy.push_back({info.target->m_Pos.x, info.target->m_Pos.y, static_cast<uint16_t>(info.range) / 2});
    }
  }
  CActive* best = nullptr;
  int32_t bestDistance = 0;
  for (CActive* object : m_arrSupplyWaiting) {
    if (!player_supply::Live(object)) continue;
    const CPosition& p = player_supply::MeasuredAt(object)->m_Pos;
    const int32_t d = player_supply::Approx(p, supplier->m_Pos);
    if (best && d >= bestDistance) continue;
    bool inside = false;
    for (const player_supply::Circle& c : busy) inside = inside || Distance2D(c.x - p.x, c.y - p.y) < c.range;
    if (inside) continue;
    best = object;
    bestDistance = d;
  }
  busy.clear();
  return best;
}

void CPlayer::ServeSupplyRequests() {
  if (m_nSupplyCountdown > 0) {
    --m_nSupplyCountdown;
    return;
  }
  m_nSupplyCountdown = player_supply::kPassPause;
  ++player_supply::g_Statistics.nPasses;
  const CPlayerServices& s = GetPlayerServices();
  player_supply::SupplyWork& w = player_supply::Work();
  w.positions.clear();
  w.circles.clear();
  w.idle.clear();
  w.depots.clear();
  w.depotQueues.clear();
  std::vector<CActive*>& waiting = m_arrSupplyWaiting;
  // Positions; gone objects, objects of another owner now and objects whose
  // holder is gone leave the list.
  for (size_t i = 0; i < waiting.size();) {
    CActive* object = waiting[i];
    if (!player_supply::Live(object)) {
      if (object) object->Release();
      player_supply::EraseAt(waiting, i);
      continue;
    }
    if (object->m_pPlayer != this) {
      player_supply::EraseAt(waiting, i);
      if (dynamic_cast<CPlayer*>(object->m_pPlayer) && s.checkSupplierInRange) s.checkSupplierInRange(object);
      object->Release();
      continue;
    }
    CStoreable* at = player_supply::MeasuredAt(object);
    if (!player_supply::Live(at)) {
      object->Release();
      player_supply::EraseAt(waiting, i);
      continue;
    }
    w.positions.push_back(at->m_Pos);
    ++i;
  }
  if (m_nSupplierCount > 0 && !waiting.empty() && s.supplierInfo) {
    CSupplierInfo info;
    for (CActive* unit : m_arrUnits) {
      if (!s.supplierInfo(unit, &info)) continue;
      w.circles.push_back({unit->m_Pos.x, unit->m_Pos.y, static_cast<uint16_t>(info.range)});
      if (info.idle) w.idle.push_back(unit);
    }
    // Refilled where a supplier stands close enough.
    for (size_t i = 0; i < waiting.size();) {
      const CPosition& p = w.positions[i];
      bool near = false;
      for (const player_supply::Circle& c : w.circles) near = near || Distance2D(c.x - p.x, c.y - p.y) <= c.range;
      if (!near) {
        ++i;
        continue;
      }
      CActive* object = waiting[i];
      player_supply::EraseAt(waiting, i);
      player_supply::EraseAt(w.positions, i);
      player_supply::Refill(object);
      ++player_supply::g_Statistics.nRefilled;
      object->Release();
    }
    // Idle suppliers are sent out; their targets stay on the list.
    for (CActive* supplier : w.idle) {
      if (waiting.empty()) break;
      CActive* target = PickSupplyTarget(supplier);
      if (!target) break;
      if (s.sendSupplier) s.sendSupplier(supplier, target);
      ++player_supply::g_Statistics.nSent;
    }
  }
  // The rest goes to the cheapest depot: its distance plus its queue.
  if (s.supplyDepotQueue && s.addSupplyRequest)
    for (CActive* building : m_arrBuildings) {
      const int32_t queued = s.supplyDepotQueue(building);
      if (queued < 0 || queued > player_supply::kDepotQueueLimit) continue;
      w.depots.push_back(building);
      w.depotQueues.push_back(queued);
    }
  while (!waiting.empty() && !w.depots.empty()) {
    const CPosition& p = w.positions.front();
    size_t chosen = 0;
    int64_t bestCost = 0;
    for (size_t d = 0; d < w.depots.size(); ++d) {
      const int64_t cost = player_supply::Approx(p, w.depots[d]->m_Pos) + int64_t{player_supply::kQueuedCost} * w.depotQueues[d];
      if (d == 0 || cost < bestCost) chosen = d, bestCost = cost;
    }
    CActive* object = waiting.front();
    s.addSupplyRequest(w.depots[chosen], object);
    ++w.depotQueues[chosen];
    ++player_supply::g_Statistics.nQueuedAtDepots;
    player_supply::EraseAt(waiting, 0);
    player_supply::EraseAt(w.positions, 0);
    object->Release();
  }
  w.positions.clear();
  w.circles.clear();
  w.idle.clear();
  w.depots.clear();
  w.depotQueues.clear();
}
