// The owner's planned buildings for the placement rules (see
// planned_places.h). Slots and robot orders hold a placeholder building
// for their footprint, exit and model; sites are frames whose target and
// carried building say where and what they bring.
#include "game/buildings/planned_places.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace planned_places {

namespace {


// No type and a type without a record both give 0, so callers can test ability bits without
// checking first.
int32_t Flags(ParamID type) { return type && GetParamRecord(type) ? GetParamInt(type, BV_ABILITY) : 0; }
int32_t TypeOf(const CActive* a) { return a ? static_cast<int32_t>(a->m_nParamID) : 0; }
const CBuilding* AsBuilding(const CActive* a) { return dynamic_cast<const CBuilding*>(a); }

// The first n slots (all when n < 0).
size_t SlotLimit(const CPlayer* p, int32_t n) {
  // An n past the end is cut to the list: with 5 slots, -1 gives 5, 2 gives 2 and 9 gives 5.
  const size_t all = p->m_arrReservedSlots.size();
  return n < 0 ? all : std::min(all, static_cast<size_t>(n));
}

// One planned building: where it goes and the building that shows its
// footprint and exit.
struct Plan {
  const CBuilding* shape;
  int32_t x, y;
  uint8_t direction;
};

// Whether the plan takes one of the footprint cells of `building` at
// (x, y, direction), has its exit on one, or takes the given exit cell.
bool Conflicts(const Plan& plan, const CBuilding* building, int32_t x, int32_t y, uint8_t direction, int32_t exitX,
               int32_t exitY) {
  const CBuilding* other = plan.shape;
  // A stack module shares its cells with the platform under it, so its plan blocks nothing, and a
  // building never conflicts with the plan it is itself the placeholder of.
  if (!other || other == building || (other->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE)) return false;
  if (exitX >= 0 && other->FootprintContainsCell(plan.x, plan.y, plan.direction, exitX, exitY)) return true;
  const CFootprint* f = building->FootprintOf(direction);
  // Without a footprint for this direction the building counts as the single cell (x, y), and the
  // plan's own exit is not tested.
  if (!f) return other->FootprintContainsCell(plan.x, plan.y, plan.direction, x, y);
  int32_t ox = -1, oy = -1;
  const bool otherExit = other->GetExitCellAt(plan.x, plan.y, plan.direction, &ox, &oy);
  for (const CFootprintCell& c : f->cells) {
    // Footprint cells are offsets from the anchor: anchor (10, 12) with offset (1, -1) gives cell
    // (11, 11).
    const int32_t cx = x + c.dx, cy = y + c.dy;
    if (other->FootprintContainsCell(plan.x, plan.y, plan.direction, cx, cy)) return true;
    if (otherExit && cx == ox && cy == oy) return true;
  }
  return false;
}

bool PlansConflict(const std::vector<PlannedPlace>& plans, const CBuilding* building, int32_t x, int32_t y,
                   uint8_t direction, int32_t exitX, int32_t exitY, const CBuilding* except) {
  for (const PlannedPlace& p : plans) {
    const CBuilding* shape = AsBuilding(p.pPlaceholder);
    // Entries whose placeholder is missing or is not a building have no footprint to test and are
    // skipped.
    if (shape && shape != except && Conflicts(Plan{shape, p.x, p.y, p.nDirection}, building, x, y, direction, exitX, exitY))
      return true;
  }
  return false;
}

// The building that shows a site's footprint at its target.
const CBuilding* SiteShape(CActive* site, const SiteTarget& t) {
  return t.linked ? t.linked : AsBuilding(site);
}

// A site's type words: its linked building's type, else its target type.
int32_t SiteFlags(const SiteTarget& t) { return t.linked ? t.linked->RecordInt(BV_ABILITY) : Flags(t.type); }
int32_t SiteStackLimit(const SiteTarget& t) {
  // A limit of 0 for an unknown type makes CanStackAt refuse at once, since a count of 0 already
  // reaches it.
  return t.linked ? t.linked->RecordInt(BV_MAX_MODULES) : (t.type && GetParamRecord(t.type) ? GetParamInt(t.type, BV_MAX_MODULES) : 0);
}

bool SuppliesArea(ParamID type) {
  if (!type || !GetParamRecord(type)) return false;
  const int32_t kind = GetParamInt(type, BV_KIND);
  return (kind == BUILDING_KIND_POWER_PLANT || kind == BUILDING_KIND_POWER_SOURCE) &&
         !(GetParamInt(type, BV_ABILITY) & ABILITY_PLUG_TYPED_SLOT) && GetParamInt(type, BV_RANGE) > 0;
}

bool Reaches(ParamID type, int32_t px, int32_t py, int32_t x, int32_t y) {
  // The source position is in world units and the tested place in cells, so the cell is turned
  // into its centre at 256 units a cell: cell 3 becomes 3 * 256 + 128 = 896.
  return GetParamInt(type, BV_RANGE) >= CellDistance(px, py, x * 256 + 128, y * 256 + 128);
}

}  // namespace

bool GetSiteTarget(CActive* site, SiteTarget* out) {
  auto* b = dynamic_cast<CBuilding*>(site);
  // On failure `out` is left untouched, so callers must test the result before they read it.
  if (!b || b->RecordKind() != BUILDING_KIND_FRAME) return false;
  *out = SiteTarget();
  // The shift turns world units into a cell, 2688 >> 8 = 10, while the height below stays in its
  // own units.
  out->x = b->m_ptMoveTarget.x >> 8;
  out->y = b->m_ptMoveTarget.y >> 8;
  out->height = b->m_ptMoveTarget.z;
  out->direction = b->m_nMoveTargetDir;
  out->linked = b->GetLinkedBuilding();
  // Filled in even when there is a linked building; SiteFlags and SiteStackLimit are what give the
  // linked one precedence.
  out->type = static_cast<int32_t>(b->CarriedRecord());
  out->inFlight = b->m_nState == BSTATE_FRAME_HOVERING;
  // The range test relies on the order of the frame states in their enum. It takes in hovering
  // too, so callers that must tell the two apart test inFlight first.
  out->flyingPhase = b->m_nState >= BSTATE_FRAME_TAKE_OFF && b->m_nState <= BSTATE_FRAME_HOVERING;
  out->delivering = b->m_nState == BSTATE_FRAME_DELIVERY || b->m_nState == BSTATE_FRAME_DELIVERY_TOUCH;
  return true;
}

bool OverlapsPlannedBuilding(CPlayer* player, const CBuilding* building, int32_t x, int32_t y, uint8_t direction,
                             int32_t exitX, int32_t exitY, const CBuilding* except) {
  if (!player || !building) return false;
  if (PlansConflict(player->m_arrReservedSlots, building, x, y, direction, exitX, exitY, except)) return true;
  for (CActive* site : player->m_arrBuildingSites) {
    SiteTarget t;
    // `except` may be the site or the building it carries. The null test matters: without it a
    // null `except` would equal the null link of every site that has no linked building, and those
    // sites would all be skipped.
    if (!GetSiteTarget(site, &t) || t.inFlight || site == except || (except && t.linked == except)) continue;
    if (Conflicts(Plan{SiteShape(site, t), t.x, t.y, t.direction}, building, x, y, direction, exitX, exitY)) return true;
  }
  return false;
}

bool OverlapsRobotBuildingOrder(CPlayer* player, const CBuilding* building, int32_t x, int32_t y, uint8_t direction,
                                int32_t exitX, int32_t exitY, const CBuilding* except) {
  return player && building &&
         PlansConflict(player->m_arrRobotOrders, building, x, y, direction, exitX, exitY, except);
}

bool IsPlaceTaken(CPlayer* player, const CActive* object, bool slots, bool sites, const CActive* except) {
  if (!player || !object) return false;
  // Only anchor cells are compared, not footprints: a slot anchored at (5, 5) that also covers (6,
  // 5) does not take the place (6, 5).
  const int32_t x = object->CellX(), y = object->CellY();
  if (slots)
    for (const PlannedPlace& p : player->m_arrReservedSlots)
      if (p.x == x && p.y == y) return true;
  if (sites)
    for (CActive* site : player->m_arrBuildingSites) {
      SiteTarget t;
      if (site != except && GetSiteTarget(site, &t) && !t.inFlight && t.x == x && t.y == y) return true;
    }
  return false;
}

bool CanStackAt(CPlayer* player, int32_t x, int32_t y, int32_t count, int32_t limit) {
  // `count` is what the caller has already found there. With count 1 and limit 3, one planned
  // module brings it to 2 and still leaves room, while a second reaches 3 and the answer is no.
  if (count >= limit) return false;
  if (!player) return true;
  for (const PlannedPlace& p : player->m_arrReservedSlots) {
    if (p.x != x || p.y != y) continue;
    const int32_t flags = Flags(static_cast<ParamID>(TypeOf(p.pPlaceholder)));
    // The platform itself is the base of the stack and uses up no level.
    if (flags & ABILITY_STACK_HOST) continue;
    if (flags & ABILITY_CLOSES_STACK) return false;
    if (++count >= limit) return false;
  }
  for (CActive* site : player->m_arrBuildingSites) {
    SiteTarget t;
    if (!GetSiteTarget(site, &t) || t.inFlight || t.x != x || t.y != y) continue;
    // Hovering frames were passed over above, so this is a frame in an earlier flying state that
    // targets the place, and it blocks stacking whatever it carries.
    if (t.flyingPhase) return false;
    // With neither a linked building nor a carried type, the effect on the stack cannot be told,
    // so the answer is no.
    if (!t.linked && !t.type) return false;
    const int32_t flags = SiteFlags(t);
    if (flags & ABILITY_STACK_HOST) continue;
    if (flags & ABILITY_CLOSES_STACK) return false;
    if (++count >= limit) return false;
  }
  return true;
}

int32_t GetStackHeightAt(CPlayer* player, int32_t x, int32_t y, int32_t n) {
  if (!player) return 0;
  int64_t h = 0;
  for (CActive* site : player->m_arrBuildingSites) {
    SiteTarget t;
    // GetSiteTarget succeeds only for a CBuilding, so SiteShape can fall back on the frame and is
    // not null here. Sites count in full whatever n is.
    if (GetSiteTarget(site, &t) && !t.inFlight && t.x == x && t.y == y) h += SiteShape(site, t)->ModelHeight();
  }
  const size_t limit = SlotLimit(player, n);
  for (size_t i = 0; i < limit; ++i) {
    const PlannedPlace& p = player->m_arrReservedSlots[i];
    if (p.x == x && p.y == y && p.pPlaceholder) h += p.pPlaceholder->ModelHeight();
  }
  // The sum runs in 64 bits and is then held to 16-bit range, so 70000 comes back as 65535.
  return static_cast<int32_t>(std::clamp<int64_t>(h, 0, 0xFFFF));
}

// The last match wins, and slots are read after sites, so a matching slot overrides any site.
// `direction` keeps its old value when nothing matches.
bool GetPlannedDirectionAt(CPlayer* player, int32_t x, int32_t y, int32_t n, uint8_t* direction) {
  if (!player) return false;
  bool found = false;
  for (CActive* site : player->m_arrBuildingSites) {
    SiteTarget t;
    if (GetSiteTarget(site, &t) && !t.inFlight && t.x == x && t.y == y) {
      *direction = t.direction;
      found = true;
    }
  }
  const size_t limit = SlotLimit(player, n);
  for (size_t i = 0; i < limit; ++i) {
    const PlannedPlace& p = player->m_arrReservedSlots[i];
    if (p.x == x && p.y == y) {
      *direction = p.nDirection;
      found = true;
    }
  }
  return found;
}

// x and y go in as the cell asked about and come out as the platform's anchor, which may be
// another cell of its footprint. They change only on success, whereas height and direction are
// zeroed at the start.
bool FindFlaggedBuildingSpot(CPlayer* player, int32_t* x, int32_t* y, int32_t* height, uint8_t* direction,
                             bool testStacking, int32_t n) {
  *height = 0;
  *direction = 0;
  if (!player) return false;
  bool found = false;
  const size_t limit = SlotLimit(player, n);
  for (size_t i = 0; i < limit && !found; ++i) {
    const PlannedPlace& p = player->m_arrReservedSlots[i];
    const CActive* shape = p.pPlaceholder;
    if (!shape || !(Flags(static_cast<ParamID>(TypeOf(shape))) & ABILITY_STACK_HOST) ||
        !shape->FootprintContainsCell(p.x, p.y, p.nDirection, *x, *y))
      continue;
    // A full platform ends the whole search instead of moving on to the next one. The limit comes
    // from the platform's own record.
    if (testStacking && !CanStackAt(player, p.x, p.y, 0, GetParamInt(static_cast<ParamID>(TypeOf(shape)), BV_MAX_MODULES)))
      return false;
    *x = p.x;
    *y = p.y;
    *height = GetStackHeightAt(player, p.x, p.y, n) + p.nHeight;
    found = true;
  }
  for (size_t i = 0; i < player->m_arrBuildingSites.size() && !found; ++i) {
    CActive* site = player->m_arrBuildingSites[i];
    SiteTarget t;
    if (!GetSiteTarget(site, &t) || t.inFlight) continue;
    if (!SiteShape(site, t)->FootprintContainsCell(t.x, t.y, t.direction, *x, *y)) continue;
    // A platform still being flown in cannot be built on yet, and neither can any other flying
    // site that covers the cell.
    if (t.flyingPhase) return false;
    if ((!t.linked && !t.type) || !(SiteFlags(t) & ABILITY_STACK_HOST)) continue;
    if (testStacking && !CanStackAt(player, t.x, t.y, 0, SiteStackLimit(t))) return false;
    *x = t.x;
    *y = t.y;
    *height = GetStackHeightAt(player, t.x, t.y, n) + t.height;
    found = true;
  }
  if (!found) return false;
  uint8_t d = 0;
  // Directions have 256 steps and 64 is a quarter; the cast wraps, so 224 + 64 = 288 becomes 32.
  if (GetPlannedDirectionAt(player, *x, *y, n, &d)) *direction = static_cast<uint8_t>(d + 64);
  return true;
}

void UpdateReservedSlots(CPlayer* player) {
  if (!player) return;
  // The order of the list is the order of stacking: slot i is placed on top of slots 0 to i - 1,
  // which this same pass has already moved. Reordering the slots would change their heights and
  // turns.
  for (size_t i = 0; i < player->m_arrReservedSlots.size(); ++i) {
    PlannedPlace& slot = player->m_arrReservedSlots[i];
    auto* shape = dynamic_cast<CBuilding*>(slot.pPlaceholder);
    if (!shape || !(shape->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE)) continue;
    int32_t x = slot.x, y = slot.y, height = slot.nHeight;
    uint8_t direction = slot.nDirection;
    // A standing platform of the same player and race is tried before any planned one.
    CBuilding* host = player->GetWorld() ? FindBuildingOnCell(player->GetWorld(), slot.x, slot.y) : nullptr;
    if (host && host->m_pPlayer == player && (host->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) &&
        host->GetRaceOfTemplate() == shape->GetRaceOfTemplate()) {
      host->GetStackPlacement(&height, &direction);
      x = host->CellX();
      y = host->CellY();
      // Passing i as the limit keeps the slot itself and the later ones out of the sum; for i = 0
      // no slot counts, only sites.
      height += GetStackHeightAt(player, x, y, static_cast<int32_t>(i));
      uint8_t d = 0;
      if (GetPlannedDirectionAt(player, x, y, static_cast<int32_t>(i), &d)) direction = static_cast<uint8_t>(d + 64);
    } else {
      int32_t h = 0;
      uint8_t d = 0;
      // Room is not tested here, so a slot stays on its platform even when that is full. Without a
      // platform the slot is left as it was, which is why the new values are gathered in locals
      // first.
      if (!FindFlaggedBuildingSpot(player, &x, &y, &h, &d, false, static_cast<int32_t>(i))) continue;
      height = h;
      direction = d;
    }
    slot.x = x;
    slot.y = y;
    slot.nHeight = height;
    slot.nDirection = direction;
  }
}

bool IsCellInBuildArea(CPlayer* player, int32_t x, int32_t y, bool withPlanned) {
  if (!player) return false;
  for (CActive* a : player->m_arrBuildings) {
    auto* b = dynamic_cast<CBuilding*>(a);
    if (!b || !(b->m_nFlags & OBJ_ON_GRID) || !b->m_bPowerOn) continue;
    ParamID type = b->m_nParamID;
    if (b->RecordKind() == BUILDING_KIND_FRAME) {
      SiteTarget t;
      // A resting frame counts by what it carries, from where it stands. Delivering ones are left
      // to the last loop, which measures from their target, and flying ones supply nothing here.
      if (!withPlanned || !GetSiteTarget(b, &t) || !t.type || t.delivering || t.flyingPhase) continue;
      type = static_cast<ParamID>(t.type);
    }
    if (SuppliesArea(type) && Reaches(type, b->m_Pos.x, b->m_Pos.y, x, y)) return true;
  }
  if (!withPlanned) return false;
  for (const auto* list : {&player->m_arrReservedSlots, &player->m_arrRobotOrders})
    for (const PlannedPlace& p : *list) {
      // The placeholder's type comes first; the stored type serves entries that have no
      // placeholder.
      const ParamID type = static_cast<ParamID>(TypeOf(p.pPlaceholder) ? TypeOf(p.pPlaceholder) : static_cast<int32_t>(p.nType));
      if (SuppliesArea(type) && Reaches(type, p.x * 256 + 128, p.y * 256 + 128, x, y)) return true;
    }
  for (CActive* site : player->m_arrBuildingSites) {
    SiteTarget t;
    if (!GetSiteTarget(site, &t) || !t.delivering) continue;
    const ParamID type = static_cast<ParamID>(t.type);
    if (SuppliesArea(type) && Reaches(type, t.x * 256 + 128, t.y * 256 + 128, x, y)) return true;
  }
  return false;
}

CBuilding* MarkBuildingsAtCell(CPlayer* player, int32_t x, int32_t y) {
  if (!player || !player->GetWorld()) return nullptr;
  CBuilding* b = FindBuildingOnCell(player->GetWorld(), x, y);
  if (!b) return nullptr;
  // Marking starts from the host, so a hit on any module refreshes the whole stack, yet the
  // building returned is the one found on the cell.
  CBuilding* root = b->m_pHost ? b->m_pHost : b;
  root->m_nFlags |= BUILDING_REFRESH;
  for (CBuilding* m : root->m_arrAttached) m->m_nFlags |= BUILDING_REFRESH;
  return b;
}

void AddBuildingInTransit(CPlayer* player, CBuilding* frame) {
  // Duplicates are turned away, so each entry added here holds exactly one reference of its own.
  if (!player || !frame || IsBuildingInTransit(player, frame)) return;
  frame->AddRef();
  player->m_arrBuildingSites.push_back(frame);
  SiteTarget t;
  // The buildings at the target cell are marked because the new site may change what is planned on
  // top of them.
  if (GetSiteTarget(frame, &t)) MarkBuildingsAtCell(player, t.x, t.y);
}

bool IsBuildingInTransit(CPlayer* player, const CBuilding* frame) {
  return player && std::find(player->m_arrBuildingSites.begin(), player->m_arrBuildingSites.end(), frame) !=
                       player->m_arrBuildingSites.end();
}

}  // namespace planned_places
