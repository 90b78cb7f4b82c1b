// Whether a building may stand at a cell: level ground, free cells, exits,
// plugs and sockets, stacks, walls, gates and the owner's other buildings.
#include <algorithm>
#include <cstdlib>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/buildings/planned_places.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace placement_rules {

// A one-cell building counts as a point and marks no occupancy: what stands
// on the cell is found through the cell's block.
bool PointBuildingOn(CObjectWorld* world, int32_t x, int32_t y, const CBuilding* self, const CBuilding* moving) {
  // A block covers 4 by 4 cells: cell 5 lies in block 1, together with 4 to 7. So the exact cell
  // is compared as well. Climbing the owner chain makes a mounted part count as the object that
  // carries it.
  for (CStoreable* o = world->GetBlockHead(x >> 2, y >> 2); o; o = o->m_pNext) {
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    if (top == self || top == moving || !top->IsPointObject() || top->CellX() != x || top->CellY() != y) continue;
    if (IsClassOf(top->GetClassID(), CLASS_BUILDING)) return true;
  }
  return false;
}

// A cell without an occupancy byte counts as taken. In the cell byte, bit 0x10 blocks outright and
// the low four bits are a class that must not exceed maxClass. The object itself and the one being
// moved are passed over only in the search for point buildings; occupancy marks count whoever made
// them.
bool FreeCell(CObjectWorld* world, int32_t x, int32_t y, int32_t maxClass, const CBuilding* self,
              const CBuilding* moving) {
  uint8_t* occupancy = world->OccupancyAt(x, y);
  if (!occupancy || (*occupancy & 0x3)) return false;
  const uint8_t cell = world->GetCellByte(x, y);
  return !(cell & 0x10) && (cell & 0x0F) <= maxClass && !PointBuildingOn(world, x, y, self, moving);
}

int32_t RaceFlags(CBuilding* b) { return GetRaceValue(b->OwnerRace(), RACE_VALUE_FLAGS); }

}  // namespace placement_rules

using namespace placement_rules;

bool CBuilding::GetUnitSlotBounds(int32_t x, int32_t y, uint8_t direction, CFootprintRect* out) const {
  bool any = false;
  int32_t l = 0, t = 0, r = 0, b = 0;
  for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8; ++m) {
    int32_t ox, oy, oz;
    if (!GetMountPointOffset(m, direction, &ox, &oy, &oz)) continue;
    // Offsets are added to the cell's centre in 1/256 cell, which is where the 128 comes from.
    const int32_t px = x * 256 + 128 + ox, py = y * 256 + 128 + oy;
    if (!any) l = r = px, t = b = py;
    l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
    any = true;
  }
  if (!any) {
    *out = CFootprintRect{x, y, x + 1, y + 1};
    return false;
  }
  *out = CFootprintRect{l >> 8, t >> 8, (r >> 8) + 1, (b >> 8) + 1};
  return true;
}

// A teleporter's area also takes in its unit slots, so the level-ground test in CanBePlacedAt
// covers them too. Without a footprint rectangle the single cell is used.
bool CBuilding::GetPlacementRect(int32_t x, int32_t y, uint8_t direction, CFootprintRect* out) const {
  if (!RectAt(x, y, direction, out)) *out = CFootprintRect{x, y, x + 1, y + 1};
  if (GetBuildingKind() == BUILDING_KIND_TELEPORTER) {
    CFootprintRect slots;
    if (GetUnitSlotBounds(x, y, direction, &slots)) {
      out->left = std::min(out->left, slots.left), out->top = std::min(out->top, slots.top);
      out->right = std::max(out->right, slots.right), out->bottom = std::max(out->bottom, slots.bottom);
    }
  }
  return true;
}

bool CBuilding::AreFootprintCellsFree(int32_t x, int32_t y, uint8_t direction, const CBuilding* moving) {
  auto free = [&](int32_t cx, int32_t cy, int32_t maxClass) {
    return FreeCell(m_pWorld, cx, cy, maxClass, this, moving);
  };
  const CFootprint* f = FootprintOf(direction);
  if (f)
    for (const CFootprintCell& c : f->cells)
      if (!free(x + c.dx, y + c.dy, 1)) return false;
  // A point building marks no occupancy and may have an empty footprint, so its own cell is tested
  // separately.
  if (!f || IsPointObject())
    if (!free(x, y, 1)) return false;
  int32_t ex, ey;
  // The exit cell may be of class 2, while the cells under the building must be 1 or less.
  if (GetExitCellAt(x, y, direction, &ex, &ey) && !free(ex, ey, 2)) return false;
  const int32_t race = GetRaceOfTemplate();
  // The slot cells are not tested when the building has a race of its own and its owner is of
  // another one.
  if (RecordKind() == BUILDING_KIND_TELEPORTER && !(Owner() && race != 0 && OwnerRace() != race)) {
    for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8; ++m) {
      int32_t ox, oy, oz;
      if (!GetMountPointOffset(m, direction, &ox, &oy, &oz)) continue;
      if (!free((x * 256 + 128 + ox) >> 8, (y * 256 + 128 + oy) >> 8, 1)) return false;
    }
  }
  return true;
}

// Counts the modules that stand and, if asked, those that are planned, and compares the sum with
// the record's limit. With a limit of 3 and one module attached, one pending module leaves room (2
// < 3) but two do not.
bool CBuilding::HasRoomForModule(CBuilding* moving, int32_t countPlanned) {
  const int32_t count = m_arrAttached.GetSize();
  if (count >= RecordInt(BV_MAX_MODULES)) return false;
  // The last module decides: once a closing one is on top, nothing more fits, even below the
  // limit.
  if (count > 0 && (m_arrAttached[count - 1]->RecordInt(BV_ABILITY) & ABILITY_CLOSES_STACK)) return false;
  CPlayer* owner = Owner();
  if (!owner || !countPlanned) return true;
  // Modules ordered for this host and not yet standing count as placed.
  int32_t pending = 0;
  for (const auto* list : {&owner->m_arrReservedSlots, &owner->m_arrRobotOrders})
    for (const PlannedPlace& p : *list) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(p.pPlaceholder);
      if (!b || b == moving || !(b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE)) continue;
      if (!FootprintContainsCell(CellX(), CellY(), m_Dir.heading, p.x, p.y)) continue;
      // For a module being moved, a single other plan on this host is enough to refuse it.
      if (moving) return false;
      if ((b->RecordInt(BV_ABILITY) & ABILITY_CLOSES_STACK) && !(b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST))
        return false;
      ++pending;
    }
  // Modules on their way to this host count too; one still flying blocks it.
  for (CActive* site : owner->m_arrBuildingSites) {
    planned_places::SiteTarget t;
    // The moving module's own site is skipped, whether it is the site object or the building
    // linked to it, so that it does not block itself.
    if (!planned_places::GetSiteTarget(site, &t) || t.inFlight || site == moving || (moving && t.linked == moving))
      continue;
    if (t.x != CellX() || t.y != CellY()) continue;
    // A site may have no building yet; its abilities are then read from the record of the planned
    // type.
    const int32_t flags = t.linked ? t.linked->RecordInt(BV_ABILITY) : (t.type ? GetParamInt(t.type, BV_ABILITY) : 0);
    if (!(flags & ABILITY_STACK_MODULE)) continue;
    if (moving || t.flyingPhase) return false;
    if ((flags & ABILITY_CLOSES_STACK) && !(flags & ABILITY_STACK_HOST)) return false;
    ++pending;
  }
  return count + pending < RecordInt(BV_MAX_MODULES);
}

// The result is measured from the host's base, so the caller adds the host's own z. Planned
// modules are included on request, in step with HasRoomForModule, so that a new module is set
// above those still to come.
int32_t CBuilding::GetStackTopHeight(int32_t countPlanned) {
  int32_t h = ModelHeight();
  for (CBuilding* m : m_arrAttached) h += m->ModelHeight();
  CPlayer* owner = Owner();
  if (countPlanned && owner)
    for (const auto* list : {&owner->m_arrReservedSlots, &owner->m_arrRobotOrders})
      for (const PlannedPlace& p : *list) {
        const CBuilding* b = dynamic_cast<const CBuilding*>(p.pPlaceholder);
        if (b && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) &&
            FootprintContainsCell(CellX(), CellY(), m_Dir.heading, p.x, p.y))
          h += b->ModelHeight();
      }
  if (countPlanned && owner)
    for (CActive* site : owner->m_arrBuildingSites) {
      planned_places::SiteTarget t;
      // A site counts here only with a linked building, because the height is asked of that
      // object.
      if (planned_places::GetSiteTarget(site, &t) && !t.inFlight && t.linked && t.x == CellX() && t.y == CellY() &&
          (t.linked->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE))
        h += t.linked->ModelHeight();
    }
  return h;
}

CBuilding* CBuilding::FindHostAt(int32_t x, int32_t y, CBuilding* moving, int32_t countPlanned) {
  CBuilding* host = FindBuildingOnCell(m_pWorld, x, y);
  // A host must be able to carry modules and share both the player and the template's race with
  // this building.
  if (!host || host == this || !(host->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) || host->m_pPlayer != m_pPlayer ||
      host->GetRaceOfTemplate() != GetRaceOfTemplate())
    return nullptr;
  return host->HasRoomForModule(moving, countPlanned) ? host : nullptr;
}

bool CBuilding::FindMatchingSocket(int32_t x, int32_t y, uint8_t direction, const CCellPair& pair,
                                   int32_t* socket) const {
  *socket = -1;
  if (RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS) return false;
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    CCellPair mine;
    if (!GetMountPointCellAt(s, x, y, direction, &mine)) continue;
    // Two connectors meet when the inner cell of one is the outer cell of the other, both ways
    // round: a plug from (4,5) to (5,5) fits a socket from (5,5) to (4,5).
    if (mine.inX == pair.outX && mine.inY == pair.outY && mine.outX == pair.inX && mine.outY == pair.inY) {
      *socket = s;
      return true;
    }
  }
  return false;
}

// Tries the pairings in a fixed order: own plug to a socket, own sockets to plugs, sockets to
// sockets, and last plug to plug. The later three require the same-connector ability on both
// sides. The first match is returned, so the order decides which of several neighbours becomes the
// partner.
CBuilding* CBuilding::FindPlugPartner(int32_t x, int32_t y, uint8_t direction) {
  if ((RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS) || !HasMountPoint(MP_PLUG)) return nullptr;
  CCellPair plug;
  if (!GetMountPointCellAt(MP_PLUG, x, y, direction, &plug)) return nullptr;
  auto mirrored = [](const CCellPair& a, const CCellPair& b) {
    return a.inX == b.outX && a.inY == b.outY && a.outX == b.inX && a.outY == b.inY;
  };
  int32_t socket;
  CBuilding* b = FindBuildingOnCell(m_pWorld, plug.outX, plug.outY);
  if (b && b != this && IsCompatibleNeighbour(b) && b->FindMatchingSocket(b->CellX(), b->CellY(), b->m_Dir.heading, plug, &socket))
    return b;
  if (!(RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR)) return nullptr;
  auto same = [&](CBuilding* o) {
    return o && o != this && (o->RecordInt(BV_ABILITY) & ABILITY_SAME_CONNECTOR) && IsCompatibleNeighbour(o);
  };
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    CCellPair mine, theirs;
    if (!GetMountPointCellAt(s, x, y, direction, &mine)) continue;
    CBuilding* o = FindBuildingOnCell(m_pWorld, mine.outX, mine.outY);
    if (same(o) && o->GetMountPointCell(MP_PLUG, &theirs) && mirrored(mine, theirs)) return o;
  }
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    CCellPair mine;
    if (!GetMountPointCellAt(s, x, y, direction, &mine)) continue;
    CBuilding* o = FindBuildingOnCell(m_pWorld, mine.outX, mine.outY);
    if (same(o) && o->FindMatchingSocket(o->CellX(), o->CellY(), o->m_Dir.heading, mine, &socket)) return o;
  }
  CCellPair theirs;
  // Uses the building found in front of the plug at the start, which had no matching socket.
  if (same(b) && b->GetMountPointCell(MP_PLUG, &theirs) && mirrored(plug, theirs)) return b;
  return nullptr;
}

bool CBuilding::IsNearOwnBuilding(int32_t x, int32_t y, uint8_t direction) {
  (void)direction;
  const int32_t spread = RecordInt(BV_SPREAD);
  // A spread of zero or less means the building may stand anywhere, even without an owner.
  if (spread <= 0) return true;
  CPlayer* owner = Owner();
  if (!owner) return false;
  const CPosition centre{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128), 0};
  for (CActive* a : owner->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(a);
    if (!b || b == this || b->GetRaceOfTemplate() != GetRaceOfTemplate() || b->GetBuildingKind() == BUILDING_KIND_FRAME)
      continue;
    // A spread of 1 asks for the cell to lie on the other building's border; larger values are a
    // distance in cells, so 3 allows up to 768 units.
    if (spread == 1) {
      if (b->CellIsOnFootprintBorder(centre, 1)) return true;
    } else if (static_cast<int64_t>(b->DistanceToCell(x, y)) <= int64_t(spread) * 256) {
      return true;
    }
  }
  return false;
}

bool CBuilding::CanWallStandAt(int32_t x, int32_t y, uint8_t direction) {
  if (RecordInt(BV_SPREAD) <= 0) return true;
  const CFootprint* f = FootprintOf(direction);
  if (f)
    for (const CCellOffset& c : f->border[1]) {
      CBuilding* b = FindBuildingOnCell(m_pWorld, x + c.dx, y + c.dy);
      if (!b || b->m_pPlayer != m_pPlayer || b->GetRaceOfTemplate() != GetRaceOfTemplate()) continue;
      if (b->GetBuildingKind() == BUILDING_KIND_WALL || b->StandsForKind(BUILDING_KIND_WALL)) return true;
      if ((b->GetBuildingKind() == BUILDING_KIND_WALL_GATE || b->StandsForKind(BUILDING_KIND_WALL_GATE)) && b->IsGateEndAt(x, y)) return true;
    }
  const int32_t spread = RecordInt(BV_SPREAD);
  CPlayer* owner = Owner();
  if (!owner) return false;
  const CPosition centre{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128), 0};
  for (CActive* a : owner->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(a);
    if (!b || b == this || b->GetRaceOfTemplate() != GetRaceOfTemplate()) continue;
    const int32_t k = b->GetBuildingKind();
    // Walls and gates are left out here because they count only as direct neighbours, in the loop
    // above. Otherwise a spread above 1 would let walls be strung along with gaps between them.
    if (k == BUILDING_KIND_WALL || k == BUILDING_KIND_WALL_GATE || k == BUILDING_KIND_FRAME) continue;
    if (spread == 1 ? b->CellIsOnFootprintBorder(centre, 1)
                    : static_cast<int64_t>(b->DistanceToCell(x, y)) <= int64_t(spread) * 256)
      return true;
  }
  return false;
}

bool CBuilding::CanGateStandAt(int32_t x, int32_t y, uint8_t direction) {
  CFootprintRect r;
  if (!RectAt(x, y, direction, &r)) r = CFootprintRect{x, y, x + 1, y + 1};
  // The top two bits give the quarter turn: headings 64 to 127 give 1 and 192 to 255 give 3.
  const int32_t q = direction >> 6;
  auto allows = [&](int32_t cx, int32_t cy) {
    CBuilding* b = FindBuildingOnCell(m_pWorld, cx, cy);
    if (!b || b == this || b->m_pPlayer != m_pPlayer || b->GetRaceOfTemplate() != GetRaceOfTemplate()) return false;
    if (b->GetBuildingKind() == BUILDING_KIND_WALL || b->StandsForKind(BUILDING_KIND_WALL)) return true;
    if (b->GetBuildingKind() == BUILDING_KIND_WALL_GATE || b->StandsForKind(BUILDING_KIND_WALL_GATE)) {
      // The 8-bit difference wraps, so headings 32 and 160 give 128 in either order. Gates can
      // follow each other when they face the same or the opposite way.
      const uint8_t diff = static_cast<uint8_t>(b->m_Dir.heading - direction);
      return diff == 0 || diff == 128;
    }
    return false;
  };
  // In quarters 1 and 3 the neighbours are sought in the rows above and below the gate, otherwise
  // in the columns to its left and right. The rectangle's right and bottom edges are exclusive, so
  // they already name the cells just outside.
  if (q == 1 || q == 3) {
    for (int32_t cx = r.left; cx < r.right; ++cx)
      if (allows(cx, r.top - 1) || allows(cx, r.bottom)) return true;
  } else {
    for (int32_t cy = r.top; cy < r.bottom; ++cy)
      if (allows(r.left - 1, cy) || allows(r.right, cy)) return true;
  }
  return false;
}

// The height is filled in on failure too: 0 outside the map, otherwise the surface, the area's
// average or the top of the host. Modules and wall cannons are judged by what carries them; other
// buildings need level, free ground first and then pass the rules on neighbours.
bool CBuilding::CanBePlacedAt(int32_t x, int32_t y, uint8_t direction, int32_t* height, CBuilding* moving,
                              int32_t needUnitRoom, int32_t needPlug, int32_t countPlanned, int32_t checkOrdered) {
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  *height = 0;
  if (!world || x < 0 || y < 0 || x >= world->GetWidthInCells() || y >= world->GetHeightInCells()) return false;
  const int32_t ability = RecordInt(BV_ABILITY);
  const int32_t kind = GetBuildingKind();
  const int32_t surface = world->GetSurfaceHeight(x * 256 + 128, y * 256 + 128);
  if (ability & ABILITY_STACK_MODULE) {
    CBuilding* host = FindHostAt(x, y, moving, countPlanned);
    if (!host) {
      // A platform the owner plans under the cell takes the module too.
      int32_t px = x, py = y, ph = 0;
      uint8_t pd = 0;
      if (!moving && Owner() &&
          planned_places::FindFlaggedBuildingSpot(Owner(), &px, &py, &ph, &pd, countPlanned != 0, -1)) {
        *height = ph;
        return true;
      }
      *height = surface;
      return false;
    }
    *height = host->m_Pos.z + host->GetStackTopHeight(countPlanned);
  } else if (kind == BUILDING_KIND_WALL_CANNON) {
    CBuilding* wall = FindWallForCannon(x, y);
    if (!wall) {
      *height = surface;
      return false;
    }
    *height = wall->m_Pos.z + wall->ModelHeight();
  } else {
    CFootprintRect r;
    GetPlacementRect(x, y, direction, &r);
    int32_t average = 0;
    const bool flat = world->GetAreaHeight(CRect32{r.left, r.top, r.right, r.bottom}, &average);
    *height = average;
    if (!flat) return false;
    if (!AreFootprintCellsFree(x, y, direction, moving)) return false;
    int32_t ex, ey;
    if (GetExitCellAt(x, y, direction, &ex, &ey)) {
      int32_t h[4];
      const int32_t corners[4][2] = {{ex, ey}, {ex + 1, ey}, {ex + 1, ey + 1}, {ex, ey + 1}};
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t cx = corners[i][0], cy = corners[i][1];
        // The edges count as inside because these are corner points, not cells. A corner shared
        // with the building takes the average height and the others are sampled, at four samples
        // per cell, so the exit has to be level with the building.
        const bool inside = cx >= r.left && cx <= r.right && cy >= r.top && cy <= r.bottom;
        h[i] = inside ? average : world->GetHeightSample(cx * 4, cy * 4);
      }
      if (!CWorld::IsCornerQuadFlat(h[0], h[1], h[2], h[3])) return false;
    } else {
      // Marks the missing exit for the overlap checks below, which take the exit cell as
      // arguments.
      ex = ey = -1;
    }
    if (needPlug && !(ability & ABILITY_NO_PLUGS) && HasMountPoint(MP_PLUG) && !FindPlugPartner(x, y, direction))
      return false;
    CPlayer* owner = Owner();
    const int32_t race = RaceFlags(this);
    if (owner && (race & RACE_FLAG_ORBITAL) &&
        planned_places::OverlapsPlannedBuilding(owner, this, x, y, direction, ex, ey, moving))
      return false;
    if (owner)
      for (CActive* a : owner->m_arrBuildings) {
        CBuilding* b = dynamic_cast<CBuilding*>(a);
        if (!b || b == moving || (b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) || !b->IsOnGround()) continue;
        int32_t bx, by;
        // The new footprint must not cover the exit of a building the owner already has, nor the
        // unit slots of a teleporter. Modules are skipped, as they stand on a host.
        if (b->GetExitCell(&bx, &by) && FootprintContainsCell(x, y, direction, bx, by)) return false;
        if (b->GetBuildingKind() == BUILDING_KIND_TELEPORTER)
          for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8; ++m) {
            int32_t ox, oy, oz;
            if (b->GetMountPointOffset(m, b->m_Dir.heading, &ox, &oy, &oz) &&
                FootprintContainsCell(x, y, direction, (b->m_Pos.x + ox) >> 8, (b->m_Pos.y + oy) >> 8))
              return false;
          }
      }
    if (owner && (race & RACE_FLAG_BUILD_ROBOTS) && checkOrdered &&
        planned_places::OverlapsRobotBuildingOrder(owner, this, x, y, direction, ex, ey, moving))
      return false;
    if (needUnitRoom && !(ability & (ABILITY_SITE_PAID | ABILITY_PLUG_TYPED_SLOT)) && (race & RACE_FLAG_BUILD_ROBOTS)) {
      int32_t fx, fy;
      const CPosition centre{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128), 0};
      if (!FindFreeCellNear(x, y, direction, centre, 1, 0, 0, &fx, &fy)) return false;
    }
  }
  if (kind == BUILDING_KIND_WALL) return CanWallStandAt(x, y, direction);
  if (kind == BUILDING_KIND_WALL_GATE) return CanGateStandAt(x, y, direction);
  // These two depend on their host or wall, found above, so the distance to other buildings does
  // not matter.
  if ((ability & ABILITY_STACK_MODULE) || kind == BUILDING_KIND_WALL_CANNON) return true;
  return IsNearOwnBuilding(x, y, direction);
}

void CBuilding::ListConnectionSpots(CBuilding* target, std::vector<CConnectionSpot>* spots) {
  if (!target || (RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS) || !HasMountPoint(MP_PLUG)) return;
  // Gives the direction from the inner to the outer cell as a heading: 0 for growing y, 64 for
  // growing x, 128 for falling y and 192 for falling x.
  auto facing = [](const CCellPair& p) {
    if (p.inX == p.outX) return p.outY < p.inY ? 128 : 0;
    return p.outX < p.inX ? 192 : 64;
  };
  CCellPair plug0;
  // The plug is measured at the trial cell 128, 128, well away from zero, so that its offsets
  // can't make the coordinates negative. The 128 is taken out again when the real cell is worked
  // out.
  if (!GetMountPointCellAt(MP_PLUG, 128, 128, 0, &plug0)) return;
  const int32_t plugFacing = facing(plug0);
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    CCellPair socket;
    if (!target->GetMountPointCell(s, &socket)) continue;
    const int32_t d = facing(socket);
    // Turns the building until its plug faces against the socket. If the plug faces 0 unturned and
    // the socket 64, the result is -64, stored as 192, which is opposite to 64.
    const uint8_t dir = static_cast<uint8_t>(d - plugFacing - 128);
    CCellPair plug;
    if (!GetMountPointCellAt(MP_PLUG, 128, 128, dir, &plug)) continue;
    // Shifts the building so that the plug's inner cell lands on the socket's outer cell. With
    // that cell at (40,31) and the plug's inner cell at (129,128), the building goes to (39,31).
    const int32_t ax = socket.outX - plug.inX + 128, ay = socket.outY - plug.inY + 128;
    if (ax < 0 || ay < 0 || !m_pWorld || ax >= m_pWorld->GetWidthInCells() || ay >= m_pWorld->GetHeightInCells())
      continue;
    int32_t h;
    // The full placement test runs for each candidate, with unit room, a plug partner and planned
    // modules considered but robot orders left out, so a listed spot has passed the neighbour
    // rules as well.
    if (CanBePlacedAt(ax, ay, dir, &h, nullptr, 1, 1, 1, 0))
      spots->push_back(CConnectionSpot{ax, ay, dir, socket.outX, socket.outY, d});
  }
}
