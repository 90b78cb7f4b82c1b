/*
 * Turns move orders that share a group id into one point per unit around the destination, then
 * starts each unit towards its point. An order waits as a request in its group until Flush runs
 * Layout, which works out offsets, matches them to members and calls MoveTo. Lifetime rests on
 * references: the id map owns one per group without counting it itself, the controller map and the
 * queue hold counted ones, and PruneGroups frees a group once only the first is left. Requests
 * link to group, slot and controller by plain pointers, which must be cleared before their target
 * goes. Loaded records must pass Validate before these unchecked casts are used on them.
 */
#include "game/movement/unit_land_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/Misc/error.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/movement/land_stream.h"
#include "game/movement/unit_land.h"
#include "game/objects/state_hash.h"
#include "game/world/world.h"

using namespace land_request;
using namespace land_group;

namespace unit_land_manager {

// The cast is unchecked. The result is null once the controller was withdrawn or has moved on to a
// request in another group, so callers test it.
CUnitLand* ControllerOf(CUnitLandRequest* r) { return static_cast<CUnitLand*>(r->m_pObjects[kController]); }
CUnitLandFormationSlot* SlotOf(CUnitLandRequest* r) {
  return static_cast<CUnitLandFormationSlot*>(r->m_pObjects[kSlot]);
}
CUnitLandRequest* Member(CUnitLandGroup* g, int32_t i) { return static_cast<CUnitLandRequest*>(g->m_Members[0][i]); }
CUnitLandFormationSlot* Slot(CUnitLandGroup* g, int32_t i) {
  return static_cast<CUnitLandFormationSlot*>(g->m_Members[1][i]);
}
int32_t Members(const CUnitLandGroup* g) { return g->m_Members[0].GetSize(); }


// Records come from a pool, so new can answer null. The value -1 marks a field as not yet worked
// out; Layout tests for it on the mean and the direction. A formation of -1 leaves all offsets at
// zero.
CUnitLandGroup* NewGroup(int32_t groupId, int32_t dir) {
  CUnitLandGroup* g = new CUnitLandGroup;
  if (!g) return nullptr;
  g->m_nLead[0] = groupId;
  g->m_nLead[1] = -1;
  for (int32_t& v : g->m_nValues) v = -1;
  g->m_nValues[kDirection] = dir;
  return g;
}

// The caller owns the creation reference and must release it once a group's member array holds the
// request.
CUnitLandRequest* NewRequest(CUnitLand* controller, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
  CUnitLandRequest* r = new CUnitLandRequest;
  if (!r) return nullptr;
  r->m_pObjects[kController] = controller;
  r->m_nValues[kFromX] = fromX;
  r->m_nValues[kFromY] = fromY;
  r->m_nValues[kToX] = toX;
  r->m_nValues[kToY] = toY;
  return r;
}

// Layout offsets of a formation, +y ahead and +x to the right.
void FormationOffset(int32_t formation, int32_t n, int32_t s, int32_t i, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  // A ring: a full turn is 256 angle steps, and acc spreads the remainder of 256 / n over the
  // members so that the last one lands exactly on 256. With n = 6 the step is 42 remainder 4,
  // giving the angles 42, 85, 128, 170, 213 and 256.
  if (formation == 2) {
    const int32_t radius = n * s / 6;
    int32_t angle = 0, acc = 0;
    for (int32_t k = 0; k <= i; ++k) {
      angle += 256 / n;
      acc += 256 % n;
      if (acc >= n) {
        acc -= n;
        ++angle;
      }
    }
    *dx = static_cast<int32_t>(int64_t(LandSin(angle)) * radius / 65536);
    *dy = static_cast<int32_t>(int64_t(LandCos(angle)) * radius / 65536);
  } else if (formation == 3) {
    *dx = -((n - 1) * s / 2) + i * s;
  } else if (formation == 4) {
    // A block of c columns and r rows. For n = 5, sqrt(4) + 1 gives 3 columns and 4 / 3 + 1 gives
    // 2 rows. n must be at least 1, which Layout ensures by returning early for an empty group.
    const int32_t c = static_cast<int32_t>(std::sqrt(static_cast<double>(n - 1)) + 1);
    const int32_t r = (n - 1) / c + 1;
    const int32_t row = i / c, col = i % c;
    *dy = -((r - 1) * s / 2) + row * s;
    // The last row may be short and is centred by its own count. With n = 5 and s = 144 it holds 2
    // units, at dx -72 and 72, while the full row stands at -144, 0 and 144.
    const int32_t inRow = row == r - 1 ? n - (r - 1) * c : c;
    *dx = -((inRow - 1) * s / 2) + col * s;
  }
}

}  // namespace unit_land_manager

using namespace unit_land_manager;
using namespace land_stream;

CUnitLandManager& GetUnitLandManager() {
  static CUnitLandManager manager;
  return manager;
}

CUnitLandRequest* CUnitLandManager::AddRequest(CUnitLandGroup* group, CUnitLandRequest* request) {
  // Counted even when the request only updates an existing member, because that member needs
  // another layout as well.
  ++group->m_nLast;
  // The first member's destination serves as the group's target, which Layout uses to derive a
  // direction when none was given. Each member still keeps its own destination.
  if (Members(group) == 0) {
    group->m_nValues[kTargetX] = request->m_nValues[kToX];
    group->m_nValues[kTargetY] = request->m_nValues[kToY];
  }
  // A unit ordered again within its group keeps its old request, start point and slot. Only the
  // destination changes, and clearing the dispatched mark makes the next Layout send it again. The
  // new request is then not stored, so the caller's Release is its last.
  for (int32_t i = 0; i < Members(group); ++i) {
    CUnitLandRequest* m = Member(group, i);
    if (ControllerOf(m) && ControllerOf(m) == ControllerOf(request)) {
      m->m_nValues[kToX] = request->m_nValues[kToX];
      m->m_nValues[kToY] = request->m_nValues[kToY];
      m->m_nValues[kDispatched] = 0;
      return m;
    }
  }
  group->m_Members[0].Add(request);
  request->m_pObjects[kGroup] = group;
  return request;
}

int32_t CUnitLandManager::RequestMoveToPoint(CUnitLand* controller, int32_t fromX, int32_t fromY, int32_t toX,
                                             int32_t toY, int32_t dir, int32_t groupId, int32_t formation) {
  CSerializable* found = nullptr;
  CUnitLandGroup* group = m_Registry.m_Groups.Lookup(static_cast<uint32_t>(groupId), found)
                              ? static_cast<CUnitLandGroup*>(found)
                              : nullptr;
  if (!group) {
    group = NewGroup(groupId, -1);
    // The probe only tests that a request record can be had before the group enters the id map, so
    // a new group is not registered when its first request cannot be made. It is released at once
    // to give its record back for the real request below.
    CUnitLandRequest* probe = group ? NewRequest(controller, fromX, fromY, toX, toY) : nullptr;
    if (!probe) {
      // The pools are exhausted: the unit goes by itself.
      if (group) group->Release();
      LogWarning("land movement: no records left for group %d\n", groupId);
      controller->MoveToPoint(toX, toY, dir, -1, -1, 0);
      return 1;
    }
    probe->Release();
    m_Registry.m_Groups.SetAt(static_cast<uint32_t>(groupId), group);  // keeps the creation reference
  }
  // Replaces the controller's counted reference to its former group. That group may now be held by
  // the id map alone, which is why PruneGroups runs at the end.
  m_Registry.m_ByObject.SetAt(controller, group);
  // The highest formation number asked for wins, whatever the order: 2, 4, 3 gives 4. The
  // direction below is instead taken from the latest order.
  if (formation > group->m_nLead[1]) group->m_nLead[1] = formation;
  group->m_nValues[kDirection] = dir;
  CUnitLandRequest* request = NewRequest(controller, fromX, fromY, toX, toY);
  if (!request) {
    LogWarning("land movement: no request records left\n");
    controller->MoveToPoint(toX, toY, dir, -1, -1, 0);
    return 1;
  }
  CUnitLandRequest* answered = AddRequest(group, request);
  request->Release();  // the group holds it when it was appended
  // The count is 1 only for the first request since the last layout, so a group is queued once
  // however many units join before Flush.
  if (group->m_nLast == 1) m_Registry.m_List.Add(group);
  CUnitLandRequest* current = static_cast<CUnitLandRequest*>(m_Registry.m_ByController.Lookup(controller));
  // The controller had a request in another group. Taking the controller out of it keeps that
  // group's layout from sending the unit to the old destination.
  if (current && current != answered) current->m_pObjects[kController] = nullptr;
  m_Registry.m_ByController.SetAt(controller, answered);
  PruneGroups();
  return 1;
}

// A controller with no entry gets an empty one and counts as dispatched, as does one whose entry
// is empty. The hint passed to Find lets a repeated query start from the place found before.
int32_t CUnitLandManager::IsRequestDispatched(CUnitLand* controller) {
  const int32_t i = m_Registry.m_ByController.Find(controller, &controller->m_nRequestHint);
  if (i < 0) {
    m_Registry.m_ByController.SetAt(controller, nullptr);
    return 1;
  }
  CUnitLandRequest* r = static_cast<CUnitLandRequest*>(m_Registry.m_ByController.GetValueAt(i));
  return !r || r->m_nValues[kDispatched];
}

// Without a slot the request is left as it is, and Layout falls back to the plain destination.
// Otherwise the slot's offset is added in 64 bits and each axis is held 16 cells inside the map,
// at 256 units per cell: for a width of 128 cells x stays within 4096 to 28672.
void CUnitLandManager::ComputeUnitPoint(CUnitLandRequest* r) {
  CUnitLandFormationSlot* slot = SlotOf(r);
  if (!slot) return;
  int32_t maxX = 1 << 30, maxY = 1 << 30;
  if (CUnitLand* c = ControllerOf(r))
    if (CWorld* world = c->GetWorld()) {
      maxX = (world->m_nWidth - 16) * 256;
      maxY = (world->m_nHeight - 16) * 256;
    }
  auto clamp = [](int64_t v, int32_t hi) {
    // The upper bound is applied first so that the lower one wins where they cross: a map 20 cells
    // wide has the upper bound 1024, and the result is 4096.
    if (v > hi) v = hi;
    if (v < 4096) v = 4096;
    return static_cast<int32_t>(v);
  };
  r->m_nValues[kUnitX] = clamp(int64_t(r->m_nValues[kToX]) + slot->m_nX, maxX);
  r->m_nValues[kUnitY] = clamp(int64_t(r->m_nValues[kToY]) + slot->m_nY, maxY);
  r->m_nValues[kUseUnitPoint] = 1;
}

// The steps build on each other: group values first, then unturned offsets, their turn to the
// direction, the matching to members, and last the dispatch. A preview runs all of them but
// neither moves a unit nor marks a request. A group with nothing new since its last layout is
// skipped.
void CUnitLandManager::Layout(CUnitLandGroup* g, int32_t previewOnly) {
  const int32_t n = Members(g);
  if (n == 0 || g->m_nLast == 0) return;
  int32_t* v = g->m_nValues;
  int32_t minSpeed = INT32_MAX, minTurn = INT32_MAX, largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (CUnitLand* c = ControllerOf(Member(g, i))) {
      if (c->m_nMaxSpeed < minSpeed) minSpeed = c->m_nMaxSpeed;
      if (c->m_nTurnRate < minTurn) minTurn = c->m_nTurnRate;
      if (c->m_nRadius > largest) largest = c->m_nRadius;
    }
  }
  // Without a single controller among the members both minima are still INT32_MAX, and the stored
  // values are kept.
  if (minSpeed != INT32_MAX) {
    v[kMinSpeed] = minSpeed;
    v[kMinTurnRate] = minTurn;
  }
  // Mean and spacing are worked out at the group's first layout and then kept, so units that join
  // later are measured against the same centre.
  if (v[kMeanX] == -1) {
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
      sx += Member(g, i)->m_nValues[kFromX];
      sy += Member(g, i)->m_nValues[kFromY];
    }
    v[kMeanX] = static_cast<int32_t>(sx / n);
    v[kMeanY] = static_cast<int32_t>(sy / n);
    // Three times the largest radius, held between 48 and 128: radius 20 gives 144, 60 gives 180
    // and 200 gives 384.
    v[kSpacing] = 3 * (largest < 48 ? 48 : (largest > 128 ? 128 : largest));
  }
  if (v[kDirection] == -1) v[kDirection] = CalcAngle256(v[kMeanX], v[kMeanY], v[kTargetX], v[kTargetY]);
  // One slot per member; a slot the pool cannot give stays empty.
  CRefObjectArray<CRefObject>& slots = g->m_Members[1];
  while (slots.GetSize() > n) slots.RemoveAt(slots.GetSize() - 1);
  // Add takes its own reference, so dropping the creation reference leaves the array as the owner.
  // A null is added too: it keeps slot i beside member i and lets the loop end when the pool is
  // empty.
  while (slots.GetSize() < n) {
    CUnitLandFormationSlot* s = new CUnitLandFormationSlot;
    slots.Add(s);
    if (s) s->Release();
  }
  const int32_t formation = g->m_nLead[1], s = v[kSpacing];
  // Formation 1 keeps the units' present arrangement: each offset is the member's start point
  // relative to the mean.
  if (formation == 1) {
    std::vector<char> placed(static_cast<size_t>(n), 0);
    int32_t count = n;
    for (bool again = true; again;) {
      again = false;
      for (int32_t i = 0; i < n; ++i) {
        CUnitLandRequest* m = Member(g, i);
        if (SlotOf(m) || placed[i] || !Slot(g, i)) continue;
        const int32_t dx = m->m_nValues[kFromX] - v[kMeanX], dy = m->m_nValues[kFromY] - v[kMeanY];
        // A member more than 3072 units (12 cells) from the mean is a straggler. It gets a zero
        // offset, so it heads for the destination itself, and the slot it now holds keeps it out
        // of the next passes.
        if (GameDistance(dx, dy) > 3072) {
          Slot(g, i)->m_nX = Slot(g, i)->m_nY = 0;
          m->m_pObjects[kSlot] = Slot(g, i);
          // Takes the straggler out of the mean. Starts at x = 1000, 1200 and 8000 have the mean
          // 3400; the third is 4600 away, so the mean becomes (3400 * 3 - 8000) / 2 = 1100 and the
          // other two get -100 and 100. The test on count prevents a division by zero.
          if (count > 1) {
            v[kMeanX] = static_cast<int32_t>((int64_t(v[kMeanX]) * count - m->m_nValues[kFromX]) / (count - 1));
            v[kMeanY] = static_cast<int32_t>((int64_t(v[kMeanY]) * count - m->m_nValues[kFromY]) / (count - 1));
            --count;
          }
          // Offsets placed so far were measured from the old mean, so all remaining members are
          // done again. The loop ends because each restart takes one more member out.
          for (char& p : placed) p = 0;
          again = true;
          break;
        }
        Slot(g, i)->m_nX = dx;
        Slot(g, i)->m_nY = dy;
        placed[i] = 1;
      }
    }
    for (int32_t i = 0; i < n; ++i) Member(g, i)->m_pObjects[kSlot] = Slot(g, i);
  } else {
    // Ring, row and block offsets depend on the member count, so every slot is worked out afresh
    // when the group has grown.
    for (int32_t i = 0; i < n; ++i)
      if (Slot(g, i)) FormationOffset(formation, n, s, i, &Slot(g, i)->m_nX, &Slot(g, i)->m_nY);
  }
  // Turns the offsets from "+y ahead" to the group's direction; direction 0 leaves them unchanged.
  // Sine and cosine are scaled by 65536, so the products need 64 bits.
  const int32_t d = v[kDirection];
  for (int32_t i = 0; i < n; ++i) {
    CUnitLandFormationSlot* slot = Slot(g, i);
    if (!slot) continue;
    const int64_t dx = slot->m_nX, dy = slot->m_nY;
    slot->m_nX = static_cast<int32_t>((LandCos(d) * dx + LandSin(d) * dy) / 65536);
    slot->m_nY = static_cast<int32_t>((LandCos(d) * dy - LandSin(d) * dx) / 65536);
  }
  // Greedy matching in slot order: the formation is imagined around the mean of the start points,
  // and each slot goes to the nearest member still without one. On equal distance the earlier
  // member wins. Members that already hold a slot, as after formation 1, are passed over.
  for (int32_t k = 0; k < n; ++k) {
    CUnitLandFormationSlot* slot = Slot(g, k);
    if (!slot) continue;
    CUnitLandRequest* best = nullptr;
    int32_t bestDist = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
      CUnitLandRequest* m = Member(g, i);
      if (SlotOf(m)) continue;
      const int32_t dist = GameDistance(m->m_nValues[kFromX] - v[kMeanX] - slot->m_nX,
                                        m->m_nValues[kFromY] - v[kMeanY] - slot->m_nY);
      if (dist < bestDist) {
        best = m;
        bestDist = dist;
      }
    }
    if (best) best->m_pObjects[kSlot] = slot;
  }
  for (int32_t i = 0; i < n; ++i) {
    CUnitLandRequest* m = Member(g, i);
    if (m->m_nValues[kDispatched]) continue;
    ComputeUnitPoint(m);
    if (previewOnly) continue;
    if (CUnitLand* c = ControllerOf(m)) {
      // Every member gets the slowest member's speed, so the group keeps together.
      c->m_nSpeed = v[kMinSpeed];
      const bool own = m->m_nValues[kUseUnitPoint] != 0;
      c->MoveTo(own ? m->m_nValues[kUnitX] : m->m_nValues[kToX], own ? m->m_nValues[kUnitY] : m->m_nValues[kToY],
                -1, -1, 0);
    }
    // Set for members without a controller too, so they are not considered again.
    m->m_nValues[kDispatched] = 1;
  }
  // Back to zero, so that the next request queues the group again.
  g->m_nLast = 0;
}

void CUnitLandManager::Flush() {
  // Layout may run MoveTo, which never adds requests (group -1).
  for (int32_t i = 0; i < m_Registry.m_List.GetSize(); ++i)
    Layout(static_cast<CUnitLandGroup*>(m_Registry.m_List[i]), 0);
  // Drops the queue's references, after which groups that no controller belongs to any more can be
  // pruned.
  m_Registry.m_List.RemoveAll();
  PruneGroups();
}

void CUnitLandManager::PruneGroups() {
  // Keys are gathered first because removing entries during the walk would disturb the iteration.
  std::vector<uint32_t> dead;
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value))
    if (static_cast<CUnitLandGroup*>(value)->GetRefCount() <= 1) dead.push_back(key);
  for (uint32_t id : dead) {
    CSerializable* found = nullptr;
    m_Registry.m_Groups.Lookup(id, found);
    m_Registry.m_Groups.RemoveKey(id);
    CUnitLandGroup* g = static_cast<CUnitLandGroup*>(found);
    // A request can outlive its group through the controller map. Its plain pointers to the group
    // and slot are cleared before Release may free both.
    for (int32_t i = 0; i < Members(g); ++i) {
      Member(g, i)->m_pObjects[kGroup] = nullptr;
      Member(g, i)->m_pObjects[kSlot] = nullptr;
    }
    g->Release();
  }
}

void CUnitLandManager::Clear() {
  // The id map does not release its groups when emptied, so they are collected first. The
  // reference it stood for is given back below, after the counted containers have let go and the
  // members' links are cut.
  std::vector<CUnitLandGroup*> held;
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value))
    if (value) held.push_back(static_cast<CUnitLandGroup*>(value));
  m_Registry.RemoveAll();
  for (CUnitLandGroup* g : held) {
    for (int32_t i = 0; i < Members(g); ++i)
      if (Member(g, i)) Member(g, i)->m_pObjects[kGroup] = Member(g, i)->m_pObjects[kSlot] = nullptr;
    g->Release();
  }
}

// Requests point to controllers without holding them, so this must run before the controller is
// freed; otherwise a later Layout would call into a dead object. While a load is running the
// containers are not touched and only the flag is set, which makes Load refuse the data.
void CUnitLandManager::Withdraw(CUnitLand* controller) {
  if (m_bReading) {
    m_bWithdrawnWhileReading = true;
    return;
  }
  if (CUnitLandRequest* r = static_cast<CUnitLandRequest*>(m_Registry.m_ByController.Lookup(controller)))
    r->m_pObjects[kController] = nullptr;
  // Older requests of the controller already lost it; a loaded one may not.
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value)) {
    CUnitLandGroup* g = static_cast<CUnitLandGroup*>(value);
    for (int32_t i = 0; i < Members(g); ++i)
      if (ControllerOf(Member(g, i)) == controller) Member(g, i)->m_pObjects[kController] = nullptr;
  }
  m_Registry.m_ByController.RemoveKey(controller);
  m_Registry.m_ByObject.RemoveKey(controller);
  PruneGroups();
}

// Runs the real Layout on a throwaway group that is never registered, so the points shown follow
// the same rules as the move. The index of a list is its formation number. If no group record can
// be had, the output is left untouched.
void CUnitLandManager::PreviewFormation(int32_t x, int32_t y, int32_t dir, const std::vector<CStoreable*> lists[5],
                                        std::vector<CPosition> out[5]) {
  CUnitLandGroup* g = NewGroup(-1, dir);
  if (!g) return;
  std::vector<CUnitLandRequest*> made[5];
  for (int32_t k = 0; k < 5; ++k) {
    for (CStoreable* unit : lists[k]) {
      CUnitLandRequest* r = NewRequest(CUnitLand::Of(unit), unit->m_Pos.x, unit->m_Pos.y, x, y);
      if (r) {
        g->m_Members[0].Add(r);
        r->m_pObjects[kGroup] = g;
        r->Release();
        ++g->m_nLast;
        if (Members(g) == 1) {
          g->m_nValues[kTargetX] = x;
          g->m_nValues[kTargetY] = y;
        }
      }
      // A failed request is stored as null to keep made[k] in step with lists[k]. The pointers
      // stay valid because the group holds the requests until its Release at the end.
      made[k].push_back(r);
      // Lists are walked in ascending order, so the highest list with a unit decides the formation
      // for all.
      if (r) g->m_nLead[1] = k;
    }
  }
  Layout(g, 1);
  for (int32_t k = 0; k < 5; ++k) {
    out[k].resize(lists[k].size());
    for (size_t i = 0; i < lists[k].size(); ++i) {
      CUnitLandRequest* r = made[k][i];
      // A unit without a point of its own is shown at the destination.
      const bool own = r && r->m_nValues[kUseUnitPoint];
      const int32_t px = own ? r->m_nValues[kUnitX] : x, py = own ? r->m_nValues[kUnitY] : y;
      CObjectWorld* world = lists[k][i]->m_pWorld;
      out[k][i] = CPosition{static_cast<uint16_t>(px), static_cast<uint16_t>(py),
                            static_cast<uint16_t>(world ? world->GetSurfaceHeight(px, py) : 0)};
    }
  }
  g->Release();
}

void CUnitLandManager::Save(CStream* stream) { m_Registry.Save(stream); }

// Checks by real class everything the unchecked casts rely on. Links inside a request may be null,
// and so may slots and the values of the controller map, where IsRequestDispatched stores empty
// entries. A null group or member is refused.
bool CUnitLandManager::Validate() const {
  auto isGroup = [](CSerializable* o) { return dynamic_cast<CUnitLandGroup*>(o) != nullptr; };
  auto isController = [](CSerializable* o) { return o && o->GetClassID() == 0x202; };
  auto groupOk = [&](CSerializable* o) {
    CUnitLandGroup* g = dynamic_cast<CUnitLandGroup*>(o);
    if (!g || g->GetRefCount() < 1) return false;
    // Layout keeps at most one slot per member, so more slots than members cannot come from play.
    if (g->m_Members[1].GetSize() > Members(g)) return false;
    for (int32_t i = 0; i < Members(g); ++i) {
      CUnitLandRequest* r = dynamic_cast<CUnitLandRequest*>(g->m_Members[0][i]);
      if (!r) return false;
      if (r->m_pObjects[kGroup] && !isGroup(r->m_pObjects[kGroup])) return false;
      if (r->m_pObjects[kController] && !isController(r->m_pObjects[kController])) return false;
      if (r->m_pObjects[kSlot] && !dynamic_cast<CUnitLandFormationSlot*>(r->m_pObjects[kSlot])) return false;
    }
    for (int32_t i = 0; i < g->m_Members[1].GetSize(); ++i)
      if (g->m_Members[1][i] && !dynamic_cast<CUnitLandFormationSlot*>(g->m_Members[1][i])) return false;
    return true;
  };
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value))
    if (!groupOk(value)) return false;
  for (int32_t i = 0; i < m_Registry.m_ByObject.GetCount(); ++i)
    if (!isController(m_Registry.m_ByObject.GetKeyAt(i)) || !groupOk(m_Registry.m_ByObject.GetValueAt(i)))
      return false;
  for (int32_t i = 0; i < m_Registry.m_ByController.GetCount(); ++i) {
    CRefObject* r = m_Registry.m_ByController.GetValueAt(i);
    if (!isController(m_Registry.m_ByController.GetKeyAt(i)) || (r && !dynamic_cast<CUnitLandRequest*>(r)))
      return false;
  }
  for (int32_t i = 0; i < m_Registry.m_List.GetSize(); ++i)
    if (!groupOk(m_Registry.m_List[i])) return false;
  return true;
}

int CUnitLandManager::Load(CStream* stream) {
  Clear();
  m_bReading = true;
  m_bWithdrawnWhileReading = false;
  m_Registry.Load(stream);
  m_bReading = false;
  // The order of the tests matters: a controller freed during reading may still be named in the
  // containers, and Validate would then call into it.
  if (!stream->IsOk() || m_bWithdrawnWhileReading || !Validate()) {
    // The counted containers drop their references; the records themselves
    // belong to the stream until it closes.
    Damaged(stream);
    // Not Clear, which would release a reference per group that the id map has not been given yet.
    m_Registry.RemoveAll();
    return 0;
  }
  // The id map keeps a reference to each group, as one built in play does.
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value)) static_cast<CUnitLandGroup*>(value)->AddRef();
  return 1;
}

void CUnitLandManager::DropLoadedRecords() {
  // The stream that created the records holds each until it closes: break
  // the links between them and let the containers release theirs.
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  std::vector<CUnitLandGroup*> groups;
  // The data may have failed Validate, so an entry can be of any class. The cast drops everything
  // but groups, and the search keeps each group once.
  auto add = [&](CSerializable* o) {
    auto* g = dynamic_cast<CUnitLandGroup*>(o);
    if (g && std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  };
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value)) add(value);
  for (CUnitLandObjectMap* map : {&m_Registry.m_ByObject, &m_Registry.m_ByController})
    for (int32_t i = 0; i < map->GetCount(); ++i) add(map->GetValueAt(i));
  for (int32_t i = 0; i < m_Registry.m_List.GetSize(); ++i) add(m_Registry.m_List[i]);
  // Groups a damaged save lists as members of other groups as well.
  for (size_t k = 0; k < groups.size(); ++k)
    for (auto& list : groups[k]->m_Members)
      for (int32_t i = 0; i < list.GetSize(); ++i) add(list[i]);
  // Holds every group while the member lists are emptied, since one group's list may carry the
  // last reference to another that is still to be visited. Emptying the lists also breaks rings of
  // groups that list each other, which counting alone would never free.
  for (CUnitLandGroup* g : groups) g->AddRef();
  for (CUnitLandGroup* g : groups)
    for (auto& list : g->m_Members) list.RemoveAll();
  m_Registry.RemoveAll();
  for (CUnitLandGroup* g : groups) g->Release();
}

// Works in three steps: find every reachable record, detach all containers and lists without
// freeing anything, then delete each record once. Counts cannot be relied on here, so delete is
// used instead of Release.
void CUnitLandManager::DiscardRecords() {
  std::vector<CRefObject*> found;
  auto visit = [&](auto&& self, CSerializable* o) -> void {
    CRefObject* r = dynamic_cast<CUnitLandGroup*>(o);
    if (!r) r = dynamic_cast<CUnitLandRequest*>(o);
    if (!r) r = dynamic_cast<CUnitLandFormationSlot*>(o);
    // Stops at records already found, which ends the recursion on the ring from group to request
    // and back. A request's controller is not followed, as it is not one of these records.
    if (!r || std::find(found.begin(), found.end(), r) != found.end()) return;
    found.push_back(r);
    if (CUnitLandGroup* g = dynamic_cast<CUnitLandGroup*>(o)) {
      for (auto& list : g->m_Members)
        for (int32_t i = 0; i < list.GetSize(); ++i) self(self, list[i]);
    } else if (CUnitLandRequest* q = dynamic_cast<CUnitLandRequest*>(o)) {
      self(self, q->m_pObjects[kGroup]);
      self(self, q->m_pObjects[kSlot]);
    }
  };
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value)) visit(visit, value);
  // The counted containers release once per entry: balance that first.
  for (CUnitLandObjectMap* map : {&m_Registry.m_ByObject, &m_Registry.m_ByController})
    for (int32_t i = 0; i < map->GetCount(); ++i) {
      visit(visit, map->GetKeyAt(i));
      CRefObject* v = map->GetValueAt(i);
      if (v) {
        visit(visit, v);
        // Matches the release RemoveAll makes for this entry, so no record is freed before the
        // deletes below. Objects of other classes end with the count they had.
        v->AddRef();
      }
    }
  for (int32_t i = 0; i < m_Registry.m_List.GetSize(); ++i)
    if (CRefObject* v = m_Registry.m_List[i]) {
      visit(visit, v);
      v->AddRef();
    }
  m_Registry.RemoveAll();
  for (CRefObject* r : found)
    if (CUnitLandGroup* g = dynamic_cast<CUnitLandGroup*>(r))
      for (auto& list : g->m_Members) {
        // Overwriting the entries leaves RemoveAll nothing to release. It is done for all groups
        // before the first delete, so no list still names a deleted record.
        for (int32_t i = 0; i < list.GetSize(); ++i) list[i] = nullptr;
        list.RemoveAll();
      }
  for (CRefObject* r : found) delete r;
}

// Links are hashed as set or not, because addresses differ between runs. The order of the walk
// enters the hash, so equal states must also be stored in equal order. Empty controller entries
// count too, including those added by IsRequestDispatched.
void CUnitLandManager::HashState(CStateHash& hash) const {
  auto hashGroup = [&](const CUnitLandGroup* g) {
    hash.AddI32(g->m_nLead[0]);
    hash.AddI32(g->m_nLead[1]);
    for (int32_t v : g->m_nValues) hash.AddI32(v);
    hash.AddI32(g->m_nLast);
    hash.AddI32(Members(g));
    for (int32_t i = 0; i < Members(g); ++i) {
      CUnitLandRequest* r = static_cast<CUnitLandRequest*>(g->m_Members[0][i]);
      for (CSerializable* o : r->m_pObjects) hash.AddI32(o ? 1 : 0);
      for (int32_t v : r->m_nValues) hash.AddI32(v);
    }
    hash.AddI32(g->m_Members[1].GetSize());
    for (int32_t i = 0; i < g->m_Members[1].GetSize(); ++i) {
      const CUnitLandFormationSlot* s = static_cast<const CUnitLandFormationSlot*>(g->m_Members[1][i]);
      hash.AddI32(s ? s->m_nX : 0);
      hash.AddI32(s ? s->m_nY : 0);
    }
  };
  hash.AddI32(m_Registry.m_Groups.GetCount());
  MAP_POSITION pos = m_Registry.m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Registry.m_Groups.GetNextAssoc(pos, key, value)) {
    hash.AddU32(key);
    hashGroup(static_cast<const CUnitLandGroup*>(value));
  }
  hash.AddI32(m_Registry.m_ByObject.GetCount());
  hash.AddI32(m_Registry.m_ByController.GetCount());
  for (int32_t i = 0; i < m_Registry.m_ByController.GetCount(); ++i)
    hash.AddI32(m_Registry.m_ByController.GetValueAt(i) ? 1 : 0);
  hash.AddI32(m_Registry.m_List.GetSize());
}
