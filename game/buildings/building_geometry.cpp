// Mount points, cells, state tests, wall shapes and laser-wall post links.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"

namespace building_geometry {

// Turns model mount points and footprints into world positions and cells, answers questions about
// building states, and fits walls and laser-wall posts to their surroundings. Mount point queries
// go through FindMountPoint and are turned to the heading by GetMountPointOffset. Cell lookups
// feed a four-bit neighbour mask, which kWallShapes maps to a wall piece and a direction. A wall
// that changes passes the update to its neighbours, and this ends when a wall already has its
// shape. Cells are 256 units wide, blocks are four cells wide, and a full turn is 256.
bool InMap(CObjectWorld* world, int32_t x, int32_t y) {
  return world && x >= 0 && y >= 0 && x < world->GetWidthInCells() && y < world->GetHeightInCells();
}

}  // namespace building_geometry

using namespace building_geometry;

// Walks the list of the one block holding the cell and climbs from each entry to its topmost
// owner, so a part listed there can stand for the whole object.
CStoreable* FindObjectAtCell(CObjectWorld* world, int32_t x, int32_t y) {
  if (!InMap(world, x, y)) return nullptr;
  CStoreable* found = nullptr;
  for (CStoreable* o = world->GetBlockHead(x >> 2, y >> 2); o; o = o->m_pNext) {
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    if (!top->OccupiesCell(x, y) && !(top->IsPointObject() && top->CellX() == x && top->CellY() == y)) continue;
    // What stands on the ground comes before modules stacked on it.
    CBuilding* b = dynamic_cast<CBuilding*>(top);
    // Anything that is no building, or a building with a ground footprint, is the answer at once.
    // Other buildings are remembered and returned only if nothing better follows in the list.
    if (!b || b->HasGroundFootprint()) return top;
    if (!found) found = top;
  }
  return found;
}

CBuilding* FindBuildingOnCell(CObjectWorld* world, int32_t x, int32_t y) {
  return dynamic_cast<CBuilding*>(FindObjectAtCell(world, x, y));
}

bool CBuilding::RectAt(int32_t cellX, int32_t cellY, uint8_t direction, CFootprintRect* out) const {
  // The footprint's right and bottom are inclusive, the result's are exclusive. Left -1 and right
  // 1 at cell 10 give 9 and 12, covering cells 9, 10 and 11. Without a footprint the result is
  // false, but the rectangle still holds the building's one cell.
  const CFootprint* f = FootprintOf(direction);
  if (!f || f->cells.empty()) {
    *out = CFootprintRect{cellX, cellY, cellX + 1, cellY + 1};
    return false;
  }
  *out = CFootprintRect{cellX + f->rect.left, cellY + f->rect.top, cellX + f->rect.right + 1, cellY + f->rect.bottom + 1};
  return true;
}

bool CBuilding::FindMountPoint(int32_t mount, CModelMountPoint* out) const {
  // The range test comes first because the number is used as a shift count and an array index.
  // When false is returned, the output has not been written.
  if (mount < 0 || mount >= kModelMountPoints) return false;
  const CModelDesc* m = m_Visual.pModel;
  if (m && ((m->mountMask >> mount) & 1)) {
    *out = m->mountPoints[mount];
    return true;
  }
  // A model without the point: the owner's fake slot for the building type.
  const CPlayer* owner = dynamic_cast<const CPlayer*>(m_pPlayer);
  BuildingFakeSlot slot;
  // The fake slot is used only when the model lacks the point, so a model's own point wins. It
  // needs an owner that is a CPlayer and a nonzero building type.
  if (!owner || !m_nParamID || !owner->GetBuildingFakeSlot(m_nParamID, mount, &slot)) return false;
  *out = CModelMountPoint{};
  out->x = slot.x, out->y = slot.y, out->z = slot.z;
  out->direction = slot.values[0];
  out->minTurn = slot.values[1], out->maxTurn = slot.values[2];
  return true;
}

bool CBuilding::HasMountPoint(int32_t mount) const {
  CModelMountPoint point;
  return FindMountPoint(mount, &point);
}

int32_t CBuilding::SocketCount() const {
  int32_t n = 0;
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) n += HasMountPoint(s) ? 1 : 0;
  return n;
}

// Quarter turns are done by swapping and negating, which is exact; other angles go through
// RotateOffset. The offset (100, 20) becomes (20, -100) at 64, (-100, -20) at 128 and (-20, 100)
// at 192. Height does not change with the heading, and all three outputs are zero when the point
// is missing.
bool CBuilding::GetMountPointOffset(int32_t mount, uint8_t direction, int32_t* x, int32_t* y, int32_t* z) const {
  *x = *y = *z = 0;
  CModelMountPoint o;
  if (!FindMountPoint(mount, &o)) return false;
  const int32_t ox = o.x, oy = o.y;
  *z = o.z;
  switch (direction) {
    case 0: *x = ox, *y = oy; break;
    case 64: *x = oy, *y = -ox; break;
    case 128: *x = -ox, *y = -oy; break;
    case 192: *x = -oy, *y = ox; break;
    default: RotateOffset(ox, oy, direction, x, y);
  }
  return true;
}

// A missing point gives 0, the same as a point facing 0, so use HasMountPoint where the difference
// matters.
int32_t CBuilding::GetMountPointDirection(int32_t mount) const {
  CModelMountPoint o;
  return FindMountPoint(mount, &o) ? static_cast<uint8_t>(o.direction) : 0;
}

bool CBuilding::GetMountPointCellAt(int32_t mount, int32_t cellX, int32_t cellY, uint8_t direction,
                                    CCellPair* out) const {
  // The range test relies on the plug and the eight sockets having neighbouring mount numbers.
  if (mount >= MP_PLUG && mount <= MP_SOCKET1 + 7 && (RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS)) return false;
  int32_t ox, oy, oz;
  if (!GetMountPointOffset(mount, direction, &ox, &oy, &oz)) return false;
  // Positions wrap at 65536 units, so the cells computed from them stay within 0 to 255.
  const int32_t px = (cellX * 256 + 128 + ox) & 0xFFFF, py = (cellY * 256 + 128 + oy) & 0xFFFF;
  const int32_t x = px >> 8, y = py >> 8, fx = px & 255, fy = py & 255;
  int32_t nx = x, ny = y;
  // The pair consists of the point's cell and the cell across its nearest edge; a tie goes to the
  // y direction. From cell (10, 10), the offset (120, 0) gives x 2808, cell 10 with remainder 248,
  // so the neighbour is 11.
  if (std::min(fx, 255 - fx) < std::min(fy, 255 - fy))
    nx = fx < 255 - fx ? x - 1 : x + 1;
  else
    ny = fy < 255 - fy ? y - 1 : y + 1;
  // The footprint cell goes first, whichever side of the edge the point lies on. With the offset
  // (136, 0) the point falls into cell 11 and its neighbour is 10, yet the pair is again (10, 10)
  // and (11, 10).
  if (FootprintContainsCell(cellX, cellY, direction, x, y))
    *out = CCellPair{x, y, nx, ny};
  else
    *out = CCellPair{nx, ny, x, y};
  return true;
}

// The exit cell is not wrapped at the map's edge: a cell outside the map
// is never free, so such a placement is refused.
bool CBuilding::GetExitCellAt(int32_t cellX, int32_t cellY, uint8_t direction, int32_t* x, int32_t* y) const {
  // The shift rounds down, so a point just left of the map gives -1 and not 0. On failure the
  // outputs hold the given cell.
  int32_t ox, oy, oz;
  *x = cellX, *y = cellY;
  if (!GetMountPointOffset(MP_MOVETO, direction, &ox, &oy, &oz)) return false;
  *x = (cellX * 256 + 128 + ox) >> 8;
  *y = (cellY * 256 + 128 + oy) >> 8;
  return true;
}

// Returns the building's own cell together with false when there is no product point, so the
// outputs are set in both cases.
bool CBuilding::GetProductCell(int32_t* x, int32_t* y) const {
  int32_t ox, oy, oz;
  *x = CellX(), *y = CellY();
  if (!GetMountPointOffset(MP_PRODUCT, m_Dir.heading, &ox, &oy, &oz)) return false;
  *x = (CellX() * 256 + 128 + ox) >> 8;
  *y = (CellY() * 256 + 128 + oy) >> 8;
  return true;
}

bool CBuilding::GetExitCellAndDirection(int32_t* x, int32_t* y, uint8_t* direction) const {
  if (!GetExitCell(x, y)) return false;
  int32_t px, py;
  if (!GetProductCell(&px, &py)) {
    *direction = m_Dir.heading;
    return true;
  }
  // The bearing runs from the centre of the product cell to the centre of the exit cell and is
  // then rounded to the nearest sixteenth of a turn. 0x47 becomes 0x40, 0x48 becomes 0x50, and
  // 0xF8 wraps round to 0. Without a product point the building's heading is used.
  const uint8_t bearing = CalcAngle256(px * 256 + 128, py * 256 + 128, *x * 256 + 128, *y * 256 + 128);
  *direction = static_cast<uint8_t>((bearing & 0xF0) + ((bearing & 0x8) ? 16 : 0));
  return true;
}

bool CBuilding::GetCrewSlotPlacement(int32_t slot, CPosition* pos, uint8_t* direction) {
  int32_t ox, oy, oz;
  *pos = m_Pos;
  *direction = m_Dir.heading;
  // The outputs already hold the building's own position and heading, so a missing slot still
  // leaves usable values behind the false result.
  if (!GetMountPointOffset(slot, m_Dir.heading, &ox, &oy, &oz)) return false;
  pos->x = static_cast<uint16_t>(m_Pos.x + ox);
  pos->y = static_cast<uint16_t>(m_Pos.y + oy);
  pos->z = static_cast<uint16_t>(m_Pos.z + oz);
  *direction = static_cast<uint8_t>(m_Dir.heading + GetMountPointDirection(slot));
  return true;
}

// --- state tests ------------------------------------------------------------------

bool CBuilding::IsKind15SpecialState() const {
  // This test and the phase tests after it compare ranges, so they depend on the order of the
  // BSTATE_FRAME values. A state inserted between the bounds becomes part of the range.
  return RecordKind() == BUILDING_KIND_FRAME && m_nState >= BSTATE_FRAME_LIFT_OFF && m_nState <= BSTATE_FRAME_FOLDING_AT_ONCE;
}
bool CBuilding::IsFlyingPhase() const { return GetBuildingKind() == BUILDING_KIND_FRAME && m_nState >= BSTATE_FRAME_TAKE_OFF && m_nState <= BSTATE_FRAME_HOVERING; }
bool CBuilding::IsInTransformation() const { return GetBuildingKind() == BUILDING_KIND_FRAME && m_nState >= BSTATE_FRAME_TAKE_OFF && m_nState <= BSTATE_FRAME_FOLDING_AT_ONCE; }

bool CBuilding::IsAirborne() const {
  if (GetBuildingKind() != BUILDING_KIND_FRAME) return false;
  if (m_nState == BSTATE_FRAME_FLYING || m_nState == BSTATE_FRAME_ARRIVING || m_nState == BSTATE_FRAME_HOVERING) return true;
  // While coming down, the building counts as airborne until it is within 32 units of the target
  // height, an eighth of a cell.
  return (m_nState == BSTATE_FRAME_DESCENDING || m_nState == BSTATE_FRAME_TOUCH_DOWN) && std::abs(m_Pos.z - m_ptMoveTarget.z) > 32;
}

bool CBuilding::StandsForKind(int32_t kind) const {
  // A frame stands for the kind it is becoming. For wall cannons the transform target counts as
  // well, even when the state target is of another kind.
  return GetBuildingKind() == BUILDING_KIND_FRAME && (KindOf(m_idStateTarget) == kind || (kind == BUILDING_KIND_WALL_CANNON && KindOf(m_idTransformTarget) == BUILDING_KIND_WALL_CANNON));
}

bool CBuilding::IsInAir() const {
  if (GetBuildingKind() != BUILDING_KIND_FRAME) return false;
  // Wider than IsAirborne: the delivery and rising states count here whatever the height.
  return m_nState == BSTATE_FRAME_DELIVERY || m_nState == BSTATE_FRAME_DELIVERY_TOUCH || m_nState == BSTATE_FRAME_RISING || IsAirborne();
}

int32_t CBuilding::GetCharge() {
  if (GetBuildingKind() != BUILDING_KIND_TELEPORTER) return 0;
  const int32_t max = GetMaxCharge();
  // A teleporter keeps its charge in m_nCounter, the same field that gates use as their traffic
  // countdown. The counter may run past the maximum, so it is capped on reading.
  return std::min(m_nCounter, max);
}

// The two factors of 100 cancel out, so a record value of 150 gives a maximum of 150.
int32_t CBuilding::GetMaxCharge() { return GetBuildingKind() == BUILDING_KIND_TELEPORTER ? 100 * RecordInt(BV_CHARGE_PERCENT) / 100 : 0; }

// A maximum of 0 tells the caller that the building has no such pair at the moment.
int32_t CBuilding::GetStatusPair(int32_t pair, int32_t* max) {
  *max = 0;
  if (pair == STATUS_PAIR_CHARGE && GetBuildingKind() == BUILDING_KIND_TELEPORTER) {
    *max = GetMaxCharge();
    return GetCharge();
  }
  // A construction frame while it is paid and built.
  if (pair == STATUS_PAIR_BUILDING && RecordKind() == BUILDING_KIND_FRAME && m_idStateTarget && m_nState >= BSTATE_FRAME_OPENING && m_nState <= BSTATE_FRAME_PROGRESS) {
    *max = std::max(0, m_costTask.m_nDuration);
    // std::clamp needs an upper bound that is not below the lower one, which is why a negative
    // duration was raised to 0 first.
    return std::clamp(m_costTask.m_nProgress, 0, *max);
  }
  return 0;
}

// Each bit is one quarter direction. Pieces 0 to 2 have two opposite sides: heading 0 gives bits 1
// and 3, which is 10, and heading 64 gives bits 0 and 2, which is 5. Pieces 3 to 5 count on all
// four sides.
int32_t CBuilding::GetWallSides() const {
  const int32_t piece = static_cast<int32_t>(m_nParamID & 0xFFFF);
  const int32_t q = m_Dir.heading >> 6;
  if (piece <= 2) return (1 << ((q + 1) & 3)) | (1 << ((q + 3) & 3));
  if (piece <= 5) return 0xF;
  return 0;
}

// --- walls --------------------------------------------------------------------------

const int8_t CBuilding::kWallShapes[16][2] = {{0, 0}, {1, 2}, {1, 3}, {3, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 3},
                                              {1, 1}, {3, 2}, {2, 1}, {4, 2}, {3, 1}, {4, 1}, {4, 0}, {5, 0}};

namespace building_geometry {

// Walls of a table standing on a cell (buildings and passive wall pieces).
CStoreable* WallOfTableAt(CObjectWorld* world, int32_t x, int32_t y, uint32_t table) {
  if (!InMap(world, x, y)) return nullptr;
  for (CStoreable* o = world->GetBlockHead(x >> 2, y >> 2); o; o = o->m_pNext) {
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    // The table is compared after climbing to the top owner, so all pieces of one wall type match
    // whatever their record index.
    if (ParamTableIndex(top->m_nParamID) != table || !top->m_pRecord) continue;
    if (top->CellX() == x && top->CellY() == y) return top;
  }
  return nullptr;
}

bool IsWallRecord(ParamID id) { return GetParamRecord(id) && CBuilding::KindOf(id) == BUILDING_KIND_WALL; }

// A gate of the race whose end touches the cell.
bool GateEndAt(CObjectWorld* world, int32_t x, int32_t y, int32_t race, const CBuilding* self) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      // Skips the centre and the diagonals, leaving the four direct neighbours.
      if ((dx != 0) == (dy != 0)) continue;
      CBuilding* b = FindBuildingOnCell(world, x + dx, y + dy);
      if (!b || b == self || b->GetRaceOfTemplate() != race) continue;
      if ((b->GetBuildingKind() == BUILDING_KIND_WALL_GATE || b->StandsForKind(BUILDING_KIND_WALL_GATE)) && b->IsGateEndAt(x, y)) return true;
    }
  return false;
}

}  // namespace building_geometry

bool FindWallConnection(CObjectWorld* world, ParamID wall, int32_t x, int32_t y, int32_t* piece,
                        uint8_t* direction) {
  using namespace building_geometry;
  *piece = 0;
  *direction = 0;
  const CParamTable* table = GetParamTable(int32_t(ParamTableIndex(wall)));
  // The table must hold exactly six records because kWallShapes yields pieces 0 to 5. On refusal
  // the outputs are both 0.
  if (!world || !table || table->GetRecordCount() != 6 || !IsWallRecord(wall)) return false;
  // The third number is the mask bit: up 1, left 2, down 4, right 8. Up and down give 5, which
  // kWallShapes maps to piece 2 at heading 0; left and right give 10, the same piece at heading
  // 64. Piece 1 has one neighbour, 3 is a corner, 4 has three neighbours and 5 has four.
  static const int32_t kSteps[4][3] = {{0, -1, 1}, {-1, 0, 2}, {0, 1, 4}, {1, 0, 8}};
  int32_t mask = 0, gateStep = -1;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t nx = x + kSteps[i][0], ny = y + kSteps[i][1];
    if (WallOfTableAt(world, nx, ny, ParamTableIndex(wall))) {
      mask |= kSteps[i][2];
      continue;
    }
    CBuilding* g = FindBuildingOnCell(world, nx, ny);
    if (gateStep < 0 && g && g->GetRaceOfTemplate() == table->m_nRace &&
        (g->GetBuildingKind() == BUILDING_KIND_WALL_GATE || g->StandsForKind(BUILDING_KIND_WALL_GATE)) && g->IsGateEndAt(x, y))
      gateStep = i;
  }
  // A gate decides the direction only when no wall is adjacent. Piece 0 is kept, and steps 0 to 3
  // give 64, 128, 192 and, wrapped from 256, 0.
  if (mask == 0 && gateStep >= 0) {
    *direction = static_cast<uint8_t>(gateStep * 64 + 64);
    return true;
  }
  *piece = CBuilding::kWallShapes[mask][0];
  *direction = static_cast<uint8_t>(CBuilding::kWallShapes[mask][1] * 64);
  return true;
}

bool CBuilding::IsGateEndAt(int32_t x, int32_t y) const {
  CFootprintRect r;
  if (!RectAt(CellX(), CellY(), m_Dir.heading, &r)) return false;
  const int32_t q = m_Dir.heading >> 6;
  // End cells lie just outside the footprint along its axis. As right and bottom are exclusive,
  // they already name the first cell beyond. With left 10, right 13, top 20 and bottom 21 at
  // heading 0, the ends are (9, 20) and (13, 20).
  if (q == 1 || q == 3) return x >= r.left && x < r.right && (y == r.top - 1 || y == r.bottom);
  return y >= r.top && y < r.bottom && (x == r.left - 1 || x == r.right);
}

// Uses the same bits as FindWallConnection, since both index kWallShapes. Here a touching gate end
// sets its bit even when walls are adjacent too.
int32_t CBuilding::GetWallNeighbourMask() const {
  static const int32_t kSteps[4][3] = {{0, -1, 1}, {-1, 0, 2}, {0, 1, 4}, {1, 0, 8}};
  const uint32_t table = ParamTableIndex(m_nParamID);
  int32_t mask = 0;
  for (const auto& s : kSteps) {
    const int32_t x = CellX() + s[0], y = CellY() + s[1];
    CStoreable* w = WallOfTableAt(m_pWorld, x, y, table);
    if (w && w != this)
      mask |= s[2];
    else if (GateEndAt(m_pWorld, CellX(), CellY(), GetRaceOfTemplate(), this)) {
      CBuilding* g = FindBuildingOnCell(m_pWorld, x, y);
      if (g && (g->GetBuildingKind() == BUILDING_KIND_WALL_GATE || g->StandsForKind(BUILDING_KIND_WALL_GATE)) && g->IsGateEndAt(CellX(), CellY()))
        mask |= s[2];
    }
  }
  return mask;
}

void CBuilding::ShapeWall() {
  if (!m_pWorld || !(GetBuildingKind() == BUILDING_KIND_WALL || StandsForKind(BUILDING_KIND_WALL))) return;
  const int32_t mask = GetWallNeighbourMask();
  // A wall standing alone keeps its current piece and direction.
  if (mask == 0) return;
  const int32_t piece = kWallShapes[mask][0];
  const uint8_t dir = static_cast<uint8_t>(kWallShapes[mask][1] * 64);
  bool changed = false;
  if (dir != m_Dir.heading) {
    CDirection d = m_Dir;
    d.heading = dir;
    if (m_nFlags & OBJ_ON_GRID) {
      // The cells must be cleared with the old direction and marked with the new one. Turning
      // first would clear the wrong footprint and could leave old marks behind.
      MarkFootprintCells(0, m_Pos, m_Dir, 0);
      SetPosition(m_Pos, d);
      MarkFootprintCells(1, m_Pos, m_Dir, 0);
    } else {
      m_Dir = d;
      m_nFlags |= OBJ_TURNED;
    }
    changed = true;
  }
  // The piece is the record of that index in the wall's table; a table
  // without that wall record keeps the piece's record (only turned).
  const ParamID pieceId = (m_nParamID & 0xFFFF0000u) | static_cast<uint32_t>(piece);
  // The upper half of the id is the table and the lower half the record, so 0x00050001 with piece
  // 4 becomes 0x00050004. The table stays the same, and neighbours still recognise the wall.
  if (GetBuildingKind() == BUILDING_KIND_WALL && static_cast<int32_t>(m_nParamID & 0xFFFF) != piece && IsWallRecord(pieceId)) {
    ChangeTemplate(pieceId);
    changed = true;
  } else if (StandsForKind(BUILDING_KIND_WALL) && static_cast<int32_t>(m_idStateTarget & 0xFFFF) != piece &&
             IsWallRecord((m_idStateTarget & 0xFFFF0000u) | static_cast<uint32_t>(piece))) {
    // A frame has not become the wall yet, so its target is exchanged and its own record is left
    // alone.
    m_idStateTarget = (m_idStateTarget & 0xFFFF0000u) | static_cast<uint32_t>(piece);
    changed = true;
  }
  // Neighbours are visited only after a real change. The mask depends on which walls and gates
  // stand nearby and not on their shapes, so a second visit finds nothing to change and the
  // recursion stops.
  if (changed) ShapeWallAndNeighbours();
}

// Reshapes the four neighbours of the same table; this wall itself is not touched here.
void CBuilding::ShapeWallAndNeighbours() {
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(m_nParamID)));
  if (!table || table->GetRecordCount() != 6 || !m_pWorld) return;
  static const int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
  for (const auto& s : kSteps) {
    CBuilding* w = dynamic_cast<CBuilding*>(
        WallOfTableAt(m_pWorld, CellX() + s[0], CellY() + s[1], ParamTableIndex(m_nParamID)));
    if (w && w != this) w->ShapeWall();
  }
}

void CBuilding::ShapeWallsAtGate() {
  CFootprintRect r;
  if (!RectAt(CellX(), CellY(), m_Dir.heading, &r)) return;
  const int32_t q = m_Dir.heading >> 6;
  // The walls at both ends are collected before any is shaped, because ShapeWall can change
  // footprints and records that the lookups read. A wall collected twice does no harm, as its
  // second pass changes nothing.
  std::vector<CBuilding*> walls;
  auto visit = [&](int32_t x, int32_t y) {
    CBuilding* w = FindBuildingOnCell(m_pWorld, x, y);
    if (w && (w->GetBuildingKind() == BUILDING_KIND_WALL || w->StandsForKind(BUILDING_KIND_WALL))) walls.push_back(w);
  };
  if (q == 1 || q == 3) {
    for (int32_t x = r.left; x < r.right; ++x) visit(x, r.top - 1), visit(x, r.bottom);
  } else {
    for (int32_t y = r.top; y < r.bottom; ++y) visit(r.left - 1, y), visit(r.right, y);
  }
  for (CBuilding* w : walls) w->ShapeWall();
}

// --- laser-wall posts -------------------------------------------------------------

bool CBuilding::IsWallLineBlocked(CBuilding* other) const {
  // Steps along a Bresenham line and leaves out both end cells. From (0, 0) to (4, 2) it tests (1,
  // 1), (2, 1) and (3, 2).
  int32_t x0 = CellX(), y0 = CellY();
  const int32_t x1 = other->CellX(), y1 = other->CellY();
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    const int32_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
    if (x0 == x1 && y0 == y1) break;
    CBuilding* b = FindBuildingOnCell(m_pWorld, x0, y0);
    // Other laser posts do not block the line, nor do frames in the special states. Objects that
    // are not buildings are ignored, since the lookup gives null for them.
    if (b && b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST && !(b->RecordKind() == BUILDING_KIND_FRAME && b->IsKind15SpecialState())) return true;
  }
  return false;
}

void CBuilding::LinkWallPost(CBuilding* other) {
  // A post has at most two links, and both ends need a free one. Repeated requests for an existing
  // link are ignored.
  if (!other || other == this || m_arrWallLinks.GetSize() >= 2 || other->m_arrWallLinks.GetSize() >= 2) return;
  for (CBuilding* b : m_arrWallLinks)
    if (b == other) return;
  AddWallLink(other, 0);
}

void CBuilding::ConnectWallPosts() {
  CPlayer* owner = Owner();
  if (!owner) return;
  CBuilding* best[2] = {nullptr, nullptr};
  uint32_t dist[2] = {UINT32_MAX, UINT32_MAX};
  const int32_t reach = RecordInt(BV_WALL_REACH);
  for (CActive* a : owner->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(a);
    if (!b || b == this || b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST || b->GetRaceOfTemplate() != GetRaceOfTemplate() ||
        b->m_arrWallLinks.GetSize() >= 2 || !(b->m_nFlags & OBJ_ON_GRID))
      continue;
    // Distance and reach are counted in cells here, not in position units.
    const uint32_t d = static_cast<uint32_t>(GameDistance(b->CellX() - CellX(), b->CellY() - CellY()));
    if (static_cast<int64_t>(d) > reach) continue;
    // Keeps the two nearest posts in order, so a new nearest one pushes the old one to second
    // place. At equal distance the post listed earlier stays ahead.
    if (d < dist[0]) {
      best[1] = best[0], dist[1] = dist[0];
      best[0] = b, dist[0] = d;
    } else if (d < dist[1]) {
      best[1] = b, dist[1] = d;
    }
  }
  if (best[0] && best[1]) {
    const uint8_t a0 = CalcAngle256(m_Pos.x, m_Pos.y, best[0]->m_Pos.x, best[0]->m_Pos.y);
    const uint8_t a1 = CalcAngle256(m_Pos.x, m_Pos.y, best[1]->m_Pos.x, best[1]->m_Pos.y);
    // Drops the farther post when both lie in nearly the same direction, less than 48 of 256
    // apart, or 67.5 degrees. The signed byte handles the wrap: bearings 250 and 10 differ by 16,
    // not 240.
    if (std::abs(static_cast<int8_t>(a1 - a0)) < 48) best[1] = nullptr;
  }
  for (CBuilding* b : best)
    if (b && !IsWallLineBlocked(b)) LinkWallPost(b);
}

// The loop relies on RemoveWallLink taking the entry out of m_arrWallLinks; otherwise it would not
// end. The beam lists are emptied afterwards, once no link is left.
void CBuilding::DisconnectAllWallLinks() {
  while (m_arrWallLinks.GetSize() > 0) RemoveWallLink(m_arrWallLinks[m_arrWallLinks.GetSize() - 1], 0);
  m_arrWallBeams.RemoveAll();
  m_arrWallBeamLink.RemoveAll();
}

bool CBuilding::IsPassiveStructure() {
  const int32_t kind = RecordKind();
  if (kind == BUILDING_KIND_WALL || kind == BUILDING_KIND_WALL_LIKE) return true;
  if (kind == BUILDING_KIND_LASER_WALL_POST) return GetFirstCannon() == nullptr;
  // The target's record must exist before its kind and weapon are read, so a frame without a valid
  // target does not count as passive.
  if (kind != BUILDING_KIND_FRAME || !m_idStateTarget || !GetParamRecord(m_idStateTarget)) return false;
  const int32_t target = KindOf(m_idStateTarget);
  // A frame of a laser post counts when the post carries no weapon (value 47).
  return target == 11 || target == 12 || (target == 14 && GetParamInt(m_idStateTarget, RV_ACTIVE_WEAPON) == 0);
}
