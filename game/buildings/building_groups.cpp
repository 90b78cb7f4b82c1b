// Groups of stacked and plugged-in buildings, units inside, capture,
// evacuation, damage, shields and the visibility overrides.
#include <algorithm>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/game_services.h"
#include "game/objects/ghost.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/units/unit.h"

namespace building_groups {


// Returns the root first and then its modules in list order. The result is a copy, so callers can
// loop over it while m_arrAttached changes under them. The pointers carry no reference of their
// own.
std::vector<CBuilding*> GroupOf(CBuilding* root) {
  std::vector<CBuilding*> g{root};
  for (CBuilding* m : root->m_arrAttached) g.push_back(m);
  return g;
}

}  // namespace building_groups

using namespace building_links;
using namespace building_groups;

// Climbs the m_pHost links to the building without a host. The guard ends the climb after 64
// steps, so a loop in the links cannot hang the game.
CBuilding* CBuilding::Root() {
  CBuilding* b = this;
  for (int32_t guard = 0; b->m_pHost && guard < 64; ++guard) b = b->m_pHost;
  return b;
}

// Looks one level deep: host and member in either direction, or two members of one host. A root
// compared with itself gives false, so callers that scan neighbours also test for this.
bool CBuilding::IsSameGroup(const CBuilding* other) const {
  if (!other) return false;
  return other->m_pHost == this || m_pHost == other || (m_pHost && m_pHost == other->m_pHost);
}

bool CBuilding::CanConnect() const {
  if (!HasGroundFootprint()) return false;
  // A frame being delivered or folding takes no part in connections. The test relies on those
  // states lying next to each other in the enum.
  return !(GetBuildingKind() == BUILDING_KIND_FRAME && m_nState >= BSTATE_FRAME_DELIVERY && m_nState <= BSTATE_FRAME_FOLDING_AT_ONCE);
}

// Same owner and same race come first, then the host rule of each side. CanConnect is asked of the
// neighbour alone, not of this building.
bool CBuilding::IsCompatibleNeighbour(CBuilding* other) {
  if (!other || other->m_pPlayer != m_pPlayer || other->GetRaceOfTemplate() != GetRaceOfTemplate()) return false;
  auto fits = [](const CBuilding* a, const CBuilding* b) {
    // Zero means any partner will do. Otherwise the upper 16 bits of both ids must agree, so a
    // need of 0x00120000 accepts 0x00120005 but not 0x00130005. The low half is ignored.
    const int32_t need = a->RecordInt(BV_HOST_TABLE);
    return need == 0 || (static_cast<uint32_t>(need) >> 16) == (b->m_nParamID >> 16);
  };
  return fits(this, other) && fits(other, this) && other->CanConnect();
}

// --- stacks ---------------------------------------------------------------------

void CBuilding::AttachToStack(CBuilding* module) {
  // The height is summed before the new module joins the list, so its own height does not count. A
  // host 200 high with two modules of 100 puts the next one at the host's z plus 400.
  int32_t height = ModelHeight();
  for (CBuilding* m : m_arrAttached) height += m->ModelHeight();
  uint8_t dir = m_Dir.heading;
  if (m_arrAttached.GetSize() > 0) {
    // A module that is still settling has not reached its final heading, so the next one is turned
    // relative to the heading it is moving to.
    CBuilding* last = m_arrAttached[m_arrAttached.GetSize() - 1];
    dir = (last->m_nFlags & BUILDING_SETTLING) ? last->m_nMoveTargetDir : last->m_Dir.heading;
  }
  // Each level is turned 64 steps further than the one below, and the byte wraps, so 192 becomes 0
  // and every fourth level repeats. The first module is turned relative to the host.
  dir = static_cast<uint8_t>(dir + 64);
  m_arrAttached.Add(module);
  Hold(&module->m_pHost, this);
  module->RefreshWorkEffects();
  CPosition p;
  // A cell is 256 units wide, so adding 128 gives its centre: cell 3 becomes 896.
  p.x = static_cast<uint16_t>(CellX() * 256 + 128);
  p.y = static_cast<uint16_t>(CellY() * 256 + 128);
  p.z = static_cast<uint16_t>(m_Pos.z + height);
  module->SetPosition(p, CDirection{dir, 0, 0});
}

void CBuilding::DetachFromStack(CBuilding* module) {
  int32_t index = -1;
  for (int32_t i = 0; i < m_arrAttached.GetSize(); ++i)
    if (m_arrAttached[i] == module) index = i;
  if (index < 0) return;
  const bool settling = (module->m_nFlags & BUILDING_SETTLING) != 0;
  // The place that falls free is where the module was heading if it was still settling, otherwise
  // where it stands. The module above it will take that place.
  CPosition target = settling ? module->m_ptMoveTarget : module->m_Pos;
  uint8_t dir = settling ? module->m_nMoveTargetDir : module->m_Dir.heading;
  // Removing the module from the list may give up its last reference, so one is held until the
  // rest of the stack has been dealt with.
  module->AddRef();
  m_arrAttached.RemoveAt(index);
  // Every module above the gap gets the place below it. With the gap at z 300 and two modules 100
  // and 80 high above it, the first goes to 300 and the second to 400, each turned 64 further.
  // Positions stay as they are here; just the targets are set.
  for (int32_t i = index; i < m_arrAttached.GetSize(); ++i) {
    CBuilding* m = m_arrAttached[i];
    const bool mSettling = (m->m_nFlags & BUILDING_SETTLING) != 0;
    const CPosition next = mSettling ? m->m_ptMoveTarget : m->m_Pos;
    const uint8_t nextDir = mSettling ? m->m_nMoveTargetDir : m->m_Dir.heading;
    m->m_nFlags |= BUILDING_SETTLING;
    m->m_ptMoveTarget = target;
    m->m_nMoveTargetDir = dir;
    // The counters restart even for a module that was already settling, because its target has
    // just changed.
    m->m_nMoveTicks = 0;
    m->m_nFallSpeed = 0;
    target.z = static_cast<uint16_t>(target.z + m->ModelHeight());
    dir = static_cast<uint8_t>(dir + 64);
    (void)next, (void)nextDir;
  }
  module->Release();
  // On a host without a host of its own nothing moves up, but the call drops the orders that the
  // remaining modules can no longer produce.
  MergeQueueIntoHost();
}

// --- plug-in connections --------------------------------------------------------------

void CBuilding::ConnectNeighbours(int32_t mergeQueues) {
  // Tries the building's own plug first and then its eight sockets. A plug match puts this
  // building under the neighbour's root, while a socket match brings the neighbour under this
  // building's root.
  CCellPair pair;
  const bool same = (RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR) != 0;
  if (GetMountPointCell(MP_PLUG, &pair)) {
    CBuilding* b = FindBuildingOnCell(m_pWorld, pair.outX, pair.outY);
    int32_t socket;
    if (b && b != this && IsCompatibleNeighbour(b) && !IsSameGroup(b) &&
        b->FindMatchingSocket(b->CellX(), b->CellY(), b->m_Dir.heading, pair, &socket))
      JoinGroups(b, this);
    else if (b && b != this && same && (b->RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR) && IsCompatibleNeighbour(b) &&
             !IsSameGroup(b)) {
      // Two buildings with the same-connector ability may also meet plug to plug. The cell pairs
      // must mirror each other: if one plug runs from (5,5) to (6,5), the other must run from
      // (6,5) to (5,5).
      CCellPair other;
      if (b->GetMountPointCell(MP_PLUG, &other) && other.inX == pair.outX && other.inY == pair.outY &&
          other.outX == pair.inX && other.outY == pair.inY)
        JoinGroups(b, this);
    }
  }
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    if (!GetMountPointCell(s, &pair)) continue;
    CBuilding* f = FindBuildingOnCell(m_pWorld, pair.outX, pair.outY);
    // Neighbours already in the group are skipped. The check is made anew for each socket, because
    // an earlier join may have changed the hosts.
    if (!f || f == this || !IsCompatibleNeighbour(f) || f == m_pHost || f->m_pHost == this ||
        (m_pHost && f->m_pHost == m_pHost))
      continue;
    CCellPair plug;
    // The neighbour's plug must point back into this socket from the cell the socket faces.
    // Standing next to it is not enough.
    if (f->GetMountPointCell(MP_PLUG, &plug) && plug.inX == pair.outX && plug.inY == pair.outY &&
        plug.outX == pair.inX && plug.outY == pair.inY) {
      JoinGroups(this, f);
      continue;
    }
    // For two same-connector buildings, socket to socket counts as a connection as well.
    if (same && (f->RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR)) {
      int32_t socket;
      if (f->FindMatchingSocket(f->CellX(), f->CellY(), f->m_Dir.heading, pair, &socket)) JoinGroups(this, f);
    }
  }
  // Queues are merged after all joins are done, so that orders are judged against the complete
  // group. Members go first and this building last. RebuildConnections passes 0 because it must
  // hand orders over before any are dropped.
  if (mergeQueues) {
    for (CBuilding* m : m_arrAttached)
      if (OnMap(m)) m->MergeQueueIntoHost();
    MergeQueueIntoHost();
  }
}

// Puts the whole group of b under the root of a and keeps groups flat, one host with one list. If
// the root has two members and b has three, the root ends up with six.
void CBuilding::JoinGroups(CBuilding* a, CBuilding* b) {
  CBuilding* r = a->Root();
  // A member stands in for its whole group, so the merge starts from its host. If that is already
  // the root of a, there is nothing to join.
  if (b->m_pHost) b = b->m_pHost;
  if (b == r) return;
  // Guards b while it changes hands between lists and links.
  b->AddRef();
  r->m_arrAttached.Add(b);
  for (CBuilding* m : b->m_arrAttached) {
    if (m == r) continue;
    r->m_arrAttached.Add(m);
    Hold(&m->m_pHost, r);
    m->RefreshWorkEffects();
  }
  // The old list is cleared after each member has been added to the new root, so no member is
  // without an owner in between.
  b->m_arrAttached.RemoveAll();
  Hold(&b->m_pHost, r);
  b->RefreshWorkEffects();
  b->Release();
}

// Breaks up the given list, or this building's own members when it is null, and lets the pieces
// find each other again. Queues are sorted out last, once the new groups stand.
void CBuilding::RebuildConnections(CRefObjectArray<CBuilding>* list) {
  CRefObjectArray<CBuilding> former;
  // Works on a copy, since both the passed list and m_arrAttached are emptied below while the
  // former members are still needed.
  former.Copy(list ? *list : m_arrAttached);
  for (CBuilding* m : former) {
    Drop(&m->m_pHost);
    m->RefreshWorkEffects();
  }
  if (list) list->RemoveAll();
  m_arrAttached.RemoveAll();
  if (OnMap(this)) ConnectNeighbours(0);
  // A former member that already found a host or gained members is left alone. Same-connector
  // buildings try again regardless, as they can link further groups together.
  for (CBuilding* m : former)
    if (OnMap(m) && ((m->RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR) || (!m->m_pHost && m->m_arrAttached.IsEmpty())))
      m->ConnectNeighbours(0);
  // This must come before the merging. MergeQueueIntoHost drops what the root cannot produce, so
  // orders that a split-off group could still build have to move there first.
  HandOverQueue(former);
  for (CBuilding* m : former) m->MergeQueueIntoHost();
  if (OnMap(this)) {
    for (CBuilding* m : m_arrAttached) m->MergeQueueIntoHost();
    MergeQueueIntoHost();
  }
}

// Production orders gather at the root, front-of-queue orders first, each
// class by serial.
void CBuilding::MergeQueueIntoHost() {
  CBuilding* b = this;
  // Moves orders up one host at a time, and stops at a member whose queue is empty. The guard
  // limits the climb as in Root.
  for (int32_t guard = 0; b->m_pHost && !b->m_arrProductionQueue.IsEmpty() && guard < 64; ++guard) {
    CBuilding* host = b->m_pHost;
    for (const CProductionEntry& e : b->m_arrProductionQueue) host->InsertOrder(e);
    b->m_arrProductionQueue.RemoveAll();
    b = host;
  }
  // Orders are checked at the root alone, because CanProduceOrder counts a building and its own
  // members. A member would judge by itself and drop too much.
  if (!b->m_pHost) b->DropUnproducibleOrders();
}

void CBuilding::InsertOrder(const CProductionEntry& e) {
  int32_t at = m_arrProductionQueue.GetSize();
  for (int32_t i = 0; i < m_arrProductionQueue.GetSize(); ++i) {
    const CProductionEntry& h = m_arrProductionQueue[i];
    const int32_t hf = h.m_nState & 1, ef = e.m_nState & 1;
    // Bit 0 of the state marks a front order. With front 5, normal 3 and normal 8 queued, a normal
    // 6 goes before the 8 and a front 2 goes to the very start. Equal serials keep their order of
    // arrival.
    if (ef > hf || (ef == hf && e.m_nQueueNumber < h.m_nQueueNumber)) {
      at = i;
      break;
    }
  }
  m_arrProductionQueue.InsertAt(at, e);
}

// The order's product for the owner's factory map: its design's chassis, or
// its record; 0 for a design the game player no longer lists.
ParamID CBuilding::OrderProduct(const CProductionEntry& e) const {
  if (e.m_nDesign < 0) return e.m_Product;
  const CPlayer* owner = Owner();
  const CObjectTemplate* d =
      owner && owner->m_pGamePlayer ? owner->m_pGamePlayer->FindUnitTemplate(e.m_nDesign) : nullptr;
  return d ? d->m_Chassis : 0;
}

bool CBuilding::CanProduceOrder(const CProductionEntry& e, bool useOwnCategories) {
  const CPlayer* owner = Owner();
  // Once the owner has any factory assignments they alone decide. The category flags and
  // useOwnCategories then have no effect.
  if (owner && owner->GetFactoryAssignmentCount() > 0) {
    const ParamID product = OrderProduct(e);
    // An order whose product cannot be found counts as producible, so it stays in the queue
    // instead of being dropped.
    if (!product) return true;
    for (CBuilding* b : GroupOf(this))
      if (b->GetBuildingKind() == BUILDING_KIND_PRODUCTION_HALL &&
          owner->IsUnitAssignedToFactory(b->m_nParamID, product))
        return true;
    return false;
  }
  // The categories of the group are combined bit by bit, and one shared bit is enough: own flags 1
  // and a module's 4 make 5, which accepts an order of kind 4.
  int32_t categories = useOwnCategories ? RecordInt(BV_FLAGS) : 0;
  for (CBuilding* m : m_arrAttached) categories |= m->RecordInt(BV_FLAGS);
  return (categories & e.m_nProductKind) != 0;
}

// At the root, orders nobody in the group can produce any more go, their
// collected amounts back to the owner when it pays up front.
void CBuilding::DropUnproducibleOrders() {
  CPlayer* owner = Owner();
  for (int32_t i = 0; i < m_arrProductionQueue.GetSize();) {
    // Copied rather than referenced, because the entry is still needed for the refund after it has
    // left the array. The index stays put after a removal, since the next order moves into its
    // place.
    const CProductionEntry e = m_arrProductionQueue[i];
    if (CanProduceOrder(e, true)) {
      ++i;
      continue;
    }
    m_arrProductionQueue.RemoveAt(i);
    if (owner && owner->m_bInstantPayment) owner->StoreResources(e.m_Cost.m_nPaid);
  }
}

void CBuilding::HandOverQueue(CRefObjectArray<CBuilding>& former) {
  for (int32_t i = 0; i < m_arrProductionQueue.GetSize();) {
    const CProductionEntry e = m_arrProductionQueue[i];
    // A building that is off the map does not count its own categories, so orders that depended on
    // it look for another group.
    if (CanProduceOrder(e, OnMap(this))) {
      ++i;
      continue;
    }
    CBuilding* to = nullptr;
    for (CBuilding* m : former)
      if (OnMap(m) && m->Root()->CanProduceOrder(e, true) && m->Root() != this) {
        to = m->Root();
        break;
      }
    // Without a taker the order stays here, and a later merge decides whether it is dropped.
    if (!to) {
      ++i;
      continue;
    }
    m_arrProductionQueue.RemoveAt(i);
    to->InsertOrder(e);
  }
}

// --- units inside -----------------------------------------------------------------------

CActive* CBuilding::InsideAt(int32_t i) const {
  return i >= 0 && i < m_arrInside.GetSize() ? dynamic_cast<CActive*>(m_arrInside[i].m_Object.Get()) : nullptr;
}

// Integer division rounds the limit down: with 105 maximum points the limit is 10, and a building
// with exactly 10 still passes.
bool CBuilding::HasTenthHP() { return m_nHP >= GetMaxHP() * 10 / 100; }

int32_t CBuilding::GetGroupInsideCount() {
  int32_t n = 0;
  for (CBuilding* b : GroupOf(Root())) n += b->InsideCount();
  return n;
}

// Checks first whether the unit may enter at all, then whether the group has room. A non-zero
// force skips the unit checks and the capacity test on the first building, but a free place is
// still needed.
bool CBuilding::CanTakeUnit(CActive* unit, int32_t force) {
  CBuilding* b = this;
  if (!force) {
    if (!unit) return false;
    // A foreign unit facing an occupied group must be an enemy, be allowed to fight its way in and
    // find a building that permits it. Own units, and foreign ones at an empty group, need flag 2
    // instead.
    if (unit->m_pPlayer != m_pPlayer && GetGroupInsideCount() > 0) {
      CPlayer* theirs = dynamic_cast<CPlayer*>(unit->m_pPlayer);
      if (!theirs || !theirs->IsEnemyObject(this) || (RecordInt(BV_FLAGS) & BFLAG_NO_FIGHTING_IN) ||
          !(unit->RecordInt(RV_SOLDIER_FLAGS) & 4))
        return false;
    } else if (!(unit->RecordInt(RV_SOLDIER_FLAGS) & 2)) {
      return false;
    }
  }
  // The building entered must have capacity itself, but from the second step on force is set, so a
  // host without places does not end the search before its other members are asked.
  for (int32_t guard = 0; guard < 64; ++guard, force = 1) {
    if (b->RecordInt(BV_CAPACITY) <= 0 && !force) return false;
    const int32_t ability = b->RecordInt(BV_ABILITY);
    if ((ability & ABILITY_STACK_HOST) && !b->HasTenthHP()) return false;
    if ((ability & ABILITY_STACK_MODULE) && b->m_pHost && !b->m_pHost->HasTenthHP()) return false;
    if (b->InsideCount() < b->RecordInt(BV_CAPACITY) && b->HasTenthHP()) return true;
    if (!b->m_pHost) {
      for (CBuilding* m : b->m_arrAttached)
        if (m->InsideCount() < m->RecordInt(BV_CAPACITY) && m->HasTenthHP()) return true;
      return false;
    }
    b = b->m_pHost;
  }
  return false;
}

// Picks the member with the fewest units among those with room and at least a tenth of their HP.
// Ties go to the earlier one, root first: with 2, 1 and 1 inside, the second is chosen. Returns
// null when none qualifies.
CBuilding* CBuilding::PickGroupMemberForUnit() {
  CBuilding* best = nullptr;
  for (CBuilding* b : GroupOf(Root())) {
    const int32_t cap = b->RecordInt(BV_CAPACITY);
    if (cap <= 0 || b->InsideCount() >= cap || !b->HasTenthHP()) continue;
    if (!best || b->InsideCount() < best->InsideCount()) best = b;
  }
  return best;
}

void CBuilding::PutInsideGroup(CActive* unit) {
  CBuilding* target = PickGroupMemberForUnit();
  // When no member is fit, HP no longer matters and the last one with room is taken. If all are
  // full the root takes the unit beyond its capacity.
  if (!target) {
    for (CBuilding* b : GroupOf(Root()))
      if (b->InsideCount() < b->RecordInt(BV_CAPACITY)) target = b;
  }
  if (!target) target = Root();
  target->PutInside(unit, 0);
}

// Adds the unit without checking capacity, which is left to the callers. A unit that finds no free
// crew slot is still inside, with task -1.
void CBuilding::PutInside(CActive* unit, int32_t flag) {
  if (!unit) return;
  CTaskOwnerEntry e;
  e.m_nTask = -1;
  // Takes the lowest slot that exists and is free. With a slot mask of binary 1011 and slot 0 in
  // use, the unit gets slot 1.
  for (int32_t i = 0; i < 8; ++i)
    if ((m_nSlotMask >> i & 1) && !(m_nSlotsUsed >> i & 1)) {
      m_nSlotsUsed |= 1 << i;
      e.m_nTask = MP_CSLOT1 + i;
      break;
    }
  e.m_Object.Set(unit);
  m_arrInside.Add(e);
  if (GetBuildingUnitHooks().entered) GetBuildingUnitHooks().entered(unit, this, e.m_nTask, flag);
  UpdateCrewFlag();
  m_nFlags |= BUILDING_REFRESH;
}

// Moves a unit already inside to another crew slot, or out of the slots with -1. Returns 1 on
// success and 0 when nothing changed.
int32_t CBuilding::SetCrewSlot(CActive* unit, int32_t slot) {
  const bool crew = slot >= MP_CSLOT1 && slot < MP_CSLOT1 + 8;
  if (!unit || (slot != -1 && !crew)) return 0;
  // The slot must exist and be free. Asking for the slot the unit already holds fails too, since
  // its bit is set.
  if (crew && (!(m_nSlotMask >> (slot - MP_CSLOT1) & 1) || (m_nSlotsUsed >> (slot - MP_CSLOT1) & 1))) return 0;
  for (CTaskOwnerEntry& e : m_arrInside) {
    if (e.m_Object.Get() != unit) continue;
    if (e.m_nTask >= MP_CSLOT1 && e.m_nTask < MP_CSLOT1 + 8) m_nSlotsUsed &= ~(1 << (e.m_nTask - MP_CSLOT1));
    if (crew) m_nSlotsUsed |= 1 << (slot - MP_CSLOT1);
    e.m_nTask = slot;
    UpdateCrewFlag();
    m_nFlags |= BUILDING_REFRESH;
    return 1;
  }
  return 0;
}

void CBuilding::RemoveInsideAt(int32_t index) {
  if (index < 0 || index >= m_arrInside.GetSize()) return;
  // The slot is read before the entry is removed, so that its bit can be freed for the next unit.
  // Ownership is not touched here; callers that want an empty building to turn neutral ask for it
  // themselves.
  const int32_t slot = m_arrInside[index].m_nTask;
  if (slot >= MP_CSLOT1 && slot < MP_CSLOT1 + 8) m_nSlotsUsed &= ~(1 << (slot - MP_CSLOT1));
  m_arrInside.RemoveAt(index);
  UpdateCrewFlag();
  m_nFlags |= BUILDING_REFRESH;
}

void CBuilding::RevertToNeutralIfEmpty() {
  if (!m_arrInside.IsEmpty() || !(RecordInt(BV_FLAGS) & BFLAG_NEUTRAL_WHEN_EMPTY) || !m_pWorld) return;
  COwnerPlayer* neutral = m_pWorld->GetSlotOwner(0);
  // Slot 0 of the world holds the neutral owner. Nothing happens if the building already belongs
  // to it.
  if (neutral && neutral != m_pPlayer) SetOwner(neutral);
}

void CBuilding::RemoveInside(CActive* unit) {
  for (int32_t i = 0; i < m_arrInside.GetSize(); ++i)
    if (m_arrInside[i].m_Object.Get() == unit) {
      RemoveInsideAt(i);
      RevertToNeutralIfEmpty();
      return;
    }
}

void CBuilding::RemoveAllInside() {
  while (!m_arrInside.IsEmpty()) RemoveInsideAt(m_arrInside.GetSize() - 1);
}

bool CBuilding::ExitOneCrew() {
  if (m_arrInside.IsEmpty()) return false;
  // Takes the unit added last. If the exit hook refuses, the unit stays inside and false is
  // returned, which also ends ExitAllInside.
  CActive* unit = InsideAt(m_arrInside.GetSize() - 1);
  const auto exit = GetBuildingUnitHooks().exit;
  if (unit && exit && !exit(unit, this)) return false;
  RemoveInsideAt(m_arrInside.GetSize() - 1);
  return true;
}

bool CBuilding::ExitAllInside() {
  while (!m_arrInside.IsEmpty())
    if (!ExitOneCrew()) return false;
  return true;
}

// --- capture and evacuation -----------------------------------------------------------------

bool CBuilding::FightForCapture(CActive* attacker) {
  // The attacker fights the defenders one at a time, carrying its remaining strength from one to
  // the next. True means that its player holds the group afterwards.
  CBuilding* root = Root();
  if (!attacker) return false;
  if (attacker->m_pPlayer == m_pPlayer) return true;
  const CBuildingUnitHooks& h = GetBuildingUnitHooks();
  int32_t strength = h.captureStrength ? h.captureStrength(attacker) : 0;
  while (strength > 0) {
    CBuilding* holder = nullptr;
    // The next defender is the last unit in the fullest building of the group, so the buildings
    // empty evenly.
    for (CBuilding* b : GroupOf(root))
      if (b->InsideCount() > 0 && (!holder || b->InsideCount() > holder->InsideCount())) holder = b;
    // With no defender left the loop ends and the group passes to the attacker's player.
    if (!holder) break;
    const int32_t last = holder->InsideCount() - 1;
    CActive* d = holder->InsideAt(last);
    const int32_t ds = d && h.captureStrength ? h.captureStrength(d) : 0;
    // Strengths are subtracted. An attacker with 10 beats a defender with 4 and keeps 6; against a
    // following 7 it drops to 0, the defender keeps 1 and the capture fails.
    if (ds < strength) {
      strength -= ds;
      if (h.setCaptureStrength) h.setCaptureStrength(attacker, strength), h.setCaptureStrength(d, 0);
      // The unit is still needed for the destroy hook after the building has let go of it.
      d->AddRef();
      holder->RemoveInsideAt(last);
      if (h.destroyWithContainer) h.destroyWithContainer(d, attacker, 1);
      d->Release();
      continue;
    }
    if (ds > strength) {
      if (h.setCaptureStrength) h.setCaptureStrength(d, ds - strength), h.setCaptureStrength(attacker, 0);
      return false;
    }
    // Equal strengths cancel out: the defender is destroyed and the attacker is left with 0, so
    // the group is not captured, though the emptied building may turn neutral.
    if (h.setCaptureStrength) h.setCaptureStrength(d, 0), h.setCaptureStrength(attacker, 0);
    d->AddRef();
    holder->RemoveInsideAt(last);
    if (h.destroyWithContainer) h.destroyWithContainer(d, attacker, 1);
    d->Release();
    holder->RevertToNeutralIfEmpty();
    return false;
  }
  root->CaptureGroup(attacker->m_pPlayer);
  return true;
}

void CBuilding::CaptureGroup(COwnerPlayer* player) {
  CBuilding* root = Root();
  root->AddRef();
  for (CBuilding* b : GroupOf(root)) b->ChangeOwner(player, 0);
  const int32_t ability = root->RecordInt(BV_ABILITY);
  // Plug-in connections depend on the owner, so they are searched again after the change. Stacks
  // and wall cannons keep their links as they are.
  if (!(ability & (ABILITY_STACK_HOST | ABILITY_STACK_MODULE)) && root->GetBuildingKind() != BUILDING_KIND_WALL_CANNON &&
      !root->StandsForKind(BUILDING_KIND_WALL_CANNON) && root->CanConnect()) {
    CBuilding* at = root->m_pHost ? root->m_pHost : root;
    at->RebuildConnections(nullptr);
    root->NotifyPowerChange();
  }
  root->Release();
}

void CBuilding::EvacuateUnits() {
  // A stack host empties the whole stack into the open, as its modules cannot serve as shelter
  // once it is failing. The group is copied and the host held, because exiting units may affect
  // both.
  if (RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) {
    AddRef();
    std::vector<CBuilding*> group = GroupOf(this);
    for (CBuilding* b : group) b->ExitAllInside();
    Release();
    return;
  }
  while (!m_arrInside.IsEmpty()) {
    CBuilding* to = PickGroupMemberForUnit();
    // Other buildings move their units to fitter members of the group, and when none is left the
    // rest go outside. It returns even if a unit's exit is refused, which keeps the loop from
    // running forever.
    if (!to || to == this) {
      ExitAllInside();
      return;
    }
    CActive* unit = InsideAt(m_arrInside.GetSize() - 1);
    // Between leaving one building and entering the next no list holds the unit, so a reference is
    // kept here.
    unit->AddRef();
    RemoveInsideAt(m_arrInside.GetSize() - 1);
    to->PutInside(unit, 1);
    unit->Release();
  }
}

// --- damage ------------------------------------------------------------------------------

void CBuilding::HitHP(int32_t points, int32_t flag) {
  CActive::HitHP(points, flag);
  // Below a tenth the building fails HasTenthHP, so the evacuation cannot pick it as its own
  // shelter. With 200 maximum points, 19 triggers it and 20 does not. At zero HP this step is
  // skipped.
  if (m_nHP > 0 && m_nHP < GetMaxHP() * 10 / 100) EvacuateUnits();
}

// A member passes the question to its host, so any building of the group gives the same sum. The
// three totals below work the same way.
int32_t CBuilding::GetGroupShield() {
  if (m_pHost) return m_pHost->GetGroupShield();
  int32_t s = m_Shield.nValue;
  for (CBuilding* m : m_arrAttached) s += m->m_Shield.nValue;
  return s;
}
int32_t CBuilding::GetGroupMaxShield() {
  if (m_pHost) return m_pHost->GetGroupMaxShield();
  int32_t s = m_Shield.nMax;
  for (CBuilding* m : m_arrAttached) s += m->m_Shield.nMax;
  return s;
}
int32_t CBuilding::GetGroupEnergyReflect() {
  if (m_pHost) return m_pHost->GetGroupEnergyReflect();
  int32_t s = m_Reflect.nValue;
  for (CBuilding* m : m_arrAttached) s += m->m_Reflect.nValue;
  return s;
}
int32_t CBuilding::GetGroupMaxEnergyReflect() {
  if (m_pHost) return m_pHost->GetGroupMaxEnergyReflect();
  int32_t s = m_Reflect.nMax;
  for (CBuilding* m : m_arrAttached) s += m->m_Reflect.nMax;
  return s;
}

namespace building_groups {

// Shares points over the group's buildings that still have some: up to 100
// passes, each an equal share (at least 1) to the host first.
int32_t SharePoints(CBuilding* host, int32_t points, bool reflect, const int32_t* values) {
  Drop(&host->m_pLastShieldHit);
  if (host->m_arrAttached.IsEmpty()) {
    Hold(&host->m_pLastShieldHit, host);
    return reflect ? host->CActive::HitEnergyReflect(points) : host->CActive::HitShield(values, points);
  }
  if (points <= 0) return 1;
  for (int32_t pass = 0; pass < 100; ++pass) {
    std::vector<CBuilding*> with;
    for (CBuilding* b : GroupOf(host))
      if ((reflect ? b->m_Reflect.nValue : b->m_Shield.nValue) > 0) with.push_back(b);
    // Returns 0 when no building had anything to give from the start. If the points run out of
    // targets in a later pass, the result is still 1.
    if (with.empty()) return pass == 0 ? 0 : 1;
    // 100 points over shields of 10, 50 and 60 make a share of 33. The first pass takes 10, 33 and
    // 33, leaving 24, and the second takes 12 from each of the two that remain.
    const int32_t share = points == 1 ? 1 : std::max(1, points / static_cast<int32_t>(with.size()));
    for (CBuilding* b : with) {
      const int32_t have = reflect ? b->m_Reflect.nValue : b->m_Shield.nValue;
      const int32_t take = std::min(share, have);
      // The base class versions are called by name. The overrides in CBuilding would lead back to
      // the host and into this function again.
      if (reflect)
        b->CActive::HitEnergyReflect(take);
      else
        b->CActive::HitShield(values, take);
      // Remembers the first building that took part of this hit.
      if (!host->m_pLastShieldHit) Hold(&host->m_pLastShieldHit, b);
      // Each building is told of the damage once, however many passes the sharing needs.
      if (pass == 0) b->OnDamaged();
      points -= take;
      if (points <= 0) return 1;
    }
  }
  return 1;
}

}  // namespace building_groups

int32_t CBuilding::HitShield(const int32_t* values, int32_t points) {
  // The member's own mark is cleared even when the hit goes on to the host, which records the
  // result for the group.
  Drop(&m_pLastShieldHit);
  if (m_pHost) return m_pHost->HitShield(values, points);
  return SharePoints(this, points, false, values);
}

int32_t CBuilding::HitEnergyReflect(int32_t points) {
  Drop(&m_pLastShieldHit);
  if (m_pHost) return m_pHost->HitEnergyReflect(points);
  return SharePoints(this, points, true, nullptr);
}

int32_t CBuilding::Hit(const CDamageRecord& record) {
  CStoreable* missile = record.pMissile;
  // Hits may reach the crew when a crew slot is in use and the missile lacks flag 2. With a
  // percentage of 30, remainders 0 to 29 strike the crew and the rest strike the building.
  if (RecordInt(BV_CREW_HIT_PERCENT) > 0 && record.pValues && m_nSlotsUsed && missile && !(missile->RecordInt(RV_MISSILE_FLAGS) & 2)) {
    const int32_t r = Random1(0x42);
    if (r % 100 < RecordInt(BV_CREW_HIT_PERCENT)) return HitCrew(record);
  }
  return CActive::Hit(record);
}

int32_t CBuilding::HitCrew(const CDamageRecord& record) {
  int32_t* d = record.pValues;
  CStoreable* missile = record.pMissile;
  int32_t shield = GetGroupShield();
  const int32_t before = shield;
  // The absorption is worked out on a local sum of the group's shields. The difference is then
  // charged to the real ones: if 80 falls to 50, 30 points are shared out.
  ShieldAbsorb(d, missile ? missile->RecordInt(RV_MISSILE_SHIELD_PERCENT) : 0, &shield);
  if (before > shield) {
    HitShield(d, before - shield);
    if (record.pShieldTaken) *record.pShieldTaken = before - shield;
    OnDamaged();
  }
  CStoreable* shooter = missile ? missile->GetShooter() : nullptr;
  // The unit gets its own record, with the shield result cleared so that it cannot overwrite the
  // figure reported for the building. A kill is credited if the shooter is still live.
  auto hitUnit = [&](CActive* unit, int32_t* values) {
    CDamageRecord copy = record;
    copy.pValues = values;
    copy.pShieldTaken = nullptr;
    const int32_t killed = unit->Hit(copy);
    if (killed && IsLive(shooter)) shooter->OnKill(unit);
    return killed;
  };
  bool area = false;
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5; ++i) area = area || (missile && missile->RecordInt(i) > 1);
  area = area || (missile && missile->RecordInt(RV_MISSILE_AREA_RADIUS) > 1);
  if (area) {
    // An area hit gives every unit in a crew slot the full damage from a fresh copy. It runs
    // backwards so that an entry removed during a hit does not shift those still to come.
    for (int32_t i = m_arrInside.GetSize() - 1; i >= 0; --i) {
      if (m_arrInside[i].m_nTask < 0) continue;
      int32_t copy[6];
      std::copy(d, d + 6, copy);
      if (CActive* u = InsideAt(i)) hitUnit(u, copy);
    }
  } else {
    // A single hit starts at a random unit and goes round the list, passing what is left on to the
    // next as long as each unit dies.
    const int32_t r = Random1(0x43);
    const int32_t count = m_arrInside.GetSize();
    const int32_t s0 = d[0], s1 = d[1], s3 = d[3];
    const int32_t sum = s0 + s1 + s3;
    bool passed = true;
    for (int32_t i = 0; i < count && i < m_arrInside.GetSize(); ++i) {
      const int32_t at = (i + r) % m_arrInside.GetSize();
      if (m_arrInside[at].m_nTask < 0) continue;
      CActive* u = InsideAt(at);
      if (!u) continue;
      const int32_t hp = u->m_nHP, mind = u->GetMind(), el = u->GetElectronics();
      // The first survivor stops the hit, and the building behind it takes nothing.
      if (!hitUnit(u, d)) {
        passed = false;
        break;
      }
      d[2] = 0;
      d[5] = std::max(0, d[5] - (mind - u->GetMind()));
      d[4] = std::max(0, d[4] - (el - u->GetElectronics()));
      // The HP the unit lost are taken off and the rest is split in the starting proportions. With
      // 100 in d[0] and 80 lost, 20 remain, and starting values of 60, 30 and 10 give 12, 6 and 2.
      // The 64-bit product avoids overflow.
      const int32_t b = std::max(0, d[0] - (hp - u->m_nHP));
      if (sum > 0) {
        d[0] = static_cast<int32_t>(int64_t(b) * s0 / sum);
        d[1] = static_cast<int32_t>(int64_t(b) * s1 / sum);
        d[3] = static_cast<int32_t>(int64_t(b) * s3 / sum);
      }
    }
    // If no unit stopped the hit, the reduced values go on to the building itself, since the
    // record points at the same array.
    if (passed && CActive::Hit(record)) return 1;
  }
  // Clears out the units that are no longer live. Those flagged to stay are entered in the list of
  // the dead with their slot before the slot is freed.
  for (int32_t i = m_arrInside.GetSize() - 1; i >= 0; --i) {
    CActive* u = InsideAt(i);
    if (!u || (u->m_nFlags & OBJ_LIVE)) continue;
    const int32_t slot = m_arrInside[i].m_nTask;
    if (u->m_nFlags & UNIT_STAYS_WHEN_DEAD) {
      CTaskOwnerEntry e;
      e.m_Object.Set(u);
      e.m_nTask = slot;
      m_arrInsideDead.Add(e);
    }
    RemoveInsideAt(i);
  }
  RevertToNeutralIfEmpty();
  return 0;
}

// --- visibility and visuals ----------------------------------------------------------------

int32_t CBuilding::GetMinimapMark(int32_t* kind, int32_t* team) {
  // Modules have no mark of their own; the outputs are then left unset.
  if (RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) return 0;
  *kind = 0;
  CPlayer* p = Owner();
  *team = p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nTeam : 0;
  return 1;
}

void CBuilding::SetSeenMask(uint16_t mask) {
  CActive::SetSeenMask((RecordInt(BV_FLAGS) & BFLAG_ALL_SEE) ? 0xFFFF : mask);
}

void CBuilding::BeginVisibilityUpdate() {
  uint16_t lost = 0;
  if (RecordInt(BV_FLAGS) & BFLAG_ALLIES_SEE) {
    // Allied vision is added to the mask and the base step is skipped, so no player counts as
    // having lost sight and no ghost is made.
    m_nSeenBy |= m_pPlayer ? m_pPlayer->GetVisionAllyMask() : 0;
  } else {
    // Saved first, because the base call replaces it. With 0110 before and 0010 after in binary,
    // the player of bit 0100 has lost sight.
    const uint16_t before = m_nPrevSeen;
    CActive::BeginVisibilityUpdate();
    lost = static_cast<uint16_t>(before & ~m_nPrevSeen);
  }
  // Units in crew slots are seen by whoever sees the building. Those without a slot do not get its
  // mask.
  for (const CTaskOwnerEntry& e : m_arrInside)
    if (e.m_nTask >= 0)
      if (auto* u = dynamic_cast<CStoreable*>(e.m_Object.Get())) {
        u->BeginVisibilityUpdate();
        u->SetSeenMask(GetSeenMask());
      }
  // Players who saw the building in the pass before and no longer do keep a
  // fog ghost of it (one per player: those already remembering one are left
  // out).
  if (lost && !(RecordInt(BV_FLAGS) & BFLAG_NO_GHOSTS) && (m_nFlags & OBJ_LIVE) && (m_nFlags & OBJ_ON_GRID)) {
    if (CFogGhost* g = CFogGhost::FindGhostOf(this, lost)) lost &= static_cast<uint16_t>(~g->GetSeenMask());
    if (lost) CFogGhost::Create(this, lost);
  }
}

void CBuilding::MarkSeenBy(uint16_t mask) {
  CActive::MarkSeenBy(mask);
  for (const CTaskOwnerEntry& e : m_arrInside)
    if (e.m_nTask >= 0)
      if (auto* u = dynamic_cast<CStoreable*>(e.m_Object.Get())) u->SetSeenMask(GetSeenMask());
}

void CBuilding::ClearSeenBy(uint16_t mask) {
  // Buildings shown to allies do not lose the bits; the mask is added instead.
  if (RecordInt(BV_FLAGS) & BFLAG_ALLIES_SEE)
    MarkSeenBy(mask);
  else
    CActive::ClearSeenBy(mask);
}

void CBuilding::UpdateSight() {
  CActive::UpdateSight();
  // Here every unit inside is updated, whether or not it has a crew slot.
  for (const CTaskOwnerEntry& e : m_arrInside)
    if (auto* u = dynamic_cast<CStoreable*>(e.m_Object.Get())) u->UpdateSight();
}

int32_t CBuilding::OnVisualEvent(int32_t value) {
  const int32_t r = CActive::OnVisualEvent(value);
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (const CTaskOwnerEntry& e : *list)
      if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->OnVisualEvent(value);
  if (value && GetBuildingKind() == BUILDING_KIND_WALL_GATE && OnMap(this)) AutoGate();
  return r;
}

int32_t CBuilding::RefreshVisual(int32_t value) {
  const int32_t r = CActive::RefreshVisual(value);
  // The slot mask is renewed after the building's own refresh and before the units inside are
  // refreshed.
  UpdateCrewSlotMask();
  if (value)
    for (auto* list : {&m_arrInside, &m_arrInsideDead})
      for (const CTaskOwnerEntry& e : *list)
        if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->RefreshVisual(value);
  return r;
}

void CBuilding::CreateVisual(int32_t on) {
  CActive::CreateVisual(on);
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (const CTaskOwnerEntry& e : *list)
      if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->CreateVisual(on);
  if (m_pSpecialMissile) m_pSpecialMissile->CreateVisual(on);
  // The test against this keeps a building linked to itself from calling itself without end.
  if (m_pLinked && m_pLinked != this) m_pLinked->CreateVisual(on);
}

void CBuilding::SetParentVisual(CGameObject* parent, int32_t now) {
  if (parent) {
    // A stack module rides its host's visual; a remembered ghost stands for
    // the building while the local player does not see it.
    if (RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) return;
    ISessionService* session = GetGameServices().session;
    // One bit per player: player 3 gives 8. The mask of 15 keeps the bit within the 16-bit value.
    const uint16_t local = static_cast<uint16_t>(1u << (session->GetLocalPlayer() & 15));
    if (CFogGhost::FindGhostOf(this, local)) return;
  }
  CActive::SetParentVisual(parent, now);
  for (CGameObject* part : m_Parts)
    if (part) part->SetParentVisual(parent, now);
  // Attaching stops here. Detaching also takes the units inside, living and dead, off the parent.
  if (parent) return;
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (const CTaskOwnerEntry& e : *list)
      if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->SetParentVisual(nullptr, now);
}

void CBuilding::SetVisualDamage(float amount, int32_t twice) {
  CActive::SetVisualDamage(amount, twice);
  // Parts that are units are left out, so the building's damage look does not spread to them.
  for (CGameObject* part : m_Parts)
    if (part && !dynamic_cast<CUnit*>(part)) part->SetVisualDamage(amount, twice);
}

void CBuilding::SetVisible(int32_t on) {
  CActive::SetVisible(on);
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (const CTaskOwnerEntry& e : *list)
      if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->SetVisible(on);
}


