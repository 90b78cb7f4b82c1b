// Wall gates (kind 13): passage cells, the traffic test and the gate's
// step; doors of platforms (kind 10); unit places, the entrance test and the
// defence-hit effect of a group.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"

using namespace building_links;

// Runs wall gates and platform doors, finds the places and entrances units use at a building, and
// handles defence-hit effects and sight of airborne buildings. A gate's passage is the set of
// cells under its MP_USLOT mount points, collected anew whenever it is needed. StepGate turns the
// traffic result into state changes, and SetGatePassage carries them into the world's occupancy
// and routes. The passage is blocked when closing starts and freed when opening ends, so both
// transitions must stay in step. Doors keep a separate state in m_nGateState, advanced from within
// SetDoor. This pointer may be null and is tested before its call.
uint16_t (*CBuilding::s_OwnerDetection)(COwnerPlayer* owner) = nullptr;

// --- gate passage ----------------------------------------------------------------------

void CBuilding::CollectGateCells(std::vector<CGateCell>* cells) const {
  // Old contents are dropped first, so callers may reuse a vector. Missing mount points are
  // skipped, and a model with none of the eight leaves the list empty.
  cells->clear();
  for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8; ++m) {
    int32_t x = 0, y = 0, z = 0;
    if (!GetMountPointOffset(m, m_Dir.heading, &x, &y, &z)) continue;
    const int32_t px = m_Pos.x + x, py = m_Pos.y + y;
    // A negative position would shift to a negative cell, so it is dropped here. The far map edges
    // are not tested, which is why the callers check the occupancy pointer or the block range
    // themselves.
    if (px < 0 || py < 0) continue;
    const CGateCell c{px >> 8, py >> 8};
    // Several mount points can fall into one cell, for example x offsets giving 2600 and 2700 both
    // lie in cell 10. Listing it once keeps later loops from handling the same cell twice.
    if (std::find(cells->begin(), cells->end(), c) == cells->end()) cells->push_back(c);
  }
}

bool CBuilding::IsPassageCell(int32_t x, int32_t y, const std::vector<CGateCell>& cells) {
  return std::find(cells.begin(), cells.end(), CGateCell{x, y}) != cells.end();
}

void CBuilding::SetGatePassage(int32_t closed) {
  if (!m_pWorld) return;
  (closed ? GetBuildingStatistics().nGatesClosed : GetBuildingStatistics().nGatesOpened)++;
  std::vector<CGateCell> cells;
  CollectGateCells(&cells);
  const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
  for (const CGateCell& c : cells) {
    uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    // Bit 0 of the occupancy byte is the blocking bit set and cleared here, and the other bits are
    // kept as they were. A cell without an occupancy byte is passed over.
    if (!occ) continue;
    *occ = static_cast<uint8_t>(closed ? (*occ | 1) : (*occ & ~1));
    // Routes are refreshed after the byte is written, so the refresh can work from the new state.
    // Cells within 16 of the map border get the occupancy change without a refresh.
    if (c.x >= 16 && c.y >= 16 && c.x < w - 16 && c.y < h - 16) m_pWorld->RefreshRoutesAround(c.x, c.y);
  }
}

// 34: an enemy is near (close), 32: only allies are near (open), -1: nobody.
int32_t CBuilding::GetGateTraffic() {
  // No world, no owner or no passage cells all count as nobody being near. The result values equal
  // the gate states, so callers can compare them directly with BSTATE_GATE_OPEN and
  // BSTATE_GATE_CLOSED.
  if (!m_pWorld || !m_pPlayer) return -1;
  std::vector<CGateCell> cells;
  CollectGateCells(&cells);
  if (cells.empty()) return -1;
  int32_t l = 0x7FFFFFFF, t = 0x7FFFFFFF, r = -1, b = -1;
  for (const CGateCell& c : cells) {
    l = std::min(l, c.x * 256 + 128), r = std::max(r, c.x * 256 + 128);
    t = std::min(t, c.y * 256 + 128), b = std::max(b, c.y * 256 + 128);
  }
  // The box round the cell centres is widened by 1280, which is five cells of 256, and cut into
  // blocks of 1024, which is four cells. A single passage cell at x 10 has its centre at 2688, so
  // blocks 1 to 3 are searched in that direction.
  const int32_t bx0 = std::max(0, (l - 1280) >> 10), by0 = std::max(0, (t - 1280) >> 10);
  const int32_t bx1 = std::min(m_pWorld->GetBlocksX() - 1, (r + 1280) >> 10);
  const int32_t by1 = std::min(m_pWorld->GetBlocksY() - 1, (b + 1280) >> 10);
  const uint16_t allies = m_pPlayer->GetVisionAllyMask();
  // Blocks holding no presence of an ally or enemy are skipped without walking their object lists.
  // Bit 0 is masked out, so presence of player number 0 alone does not make a block worth
  // searching.
  const uint16_t relevant = static_cast<uint16_t>((allies | m_pPlayer->GetEnemyMask()) & ~1u);
  const uint16_t ownBit = static_cast<uint16_t>(1u << (m_pPlayer->GetPlayerNumber() & 15));
  int32_t result = -1;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      if (!(m_pWorld->GetBlockPresence(bx, by) & relevant)) continue;
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        if (o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT) || !(o->m_nFlags & OBJ_LIVE)) continue;
        auto* u = static_cast<CActive*>(o);
        // Only ground units that the gate's own player can see count, so an unseen unit neither
        // opens nor closes the gate.
        if (u->GetMovementKind() != MOVEMENT_GROUND || !u->IsSeenBy(ownBit)) continue;
        const bool ally = u->m_pPlayer && ((allies >> (u->m_pPlayer->GetPlayerNumber() & 15)) & 1);
        for (const CGateCell& c : cells) {
          const int32_t d = GameDistance(std::abs(c.x * 256 + 128 - u->m_Pos.x), std::abs(c.y * 256 + 128 - u->m_Pos.y));
          // Any unit that is not an ally counts here, including one without a player, and it ends
          // the search at once. An ally only records its result and the search goes on, so a
          // hostile unit found later still wins. The limits are 1408 for closing, five and a half
          // cells, and 1280 for opening, five cells.
          if (!ally && d <= 1408) return BSTATE_GATE_CLOSED;
          if (ally && d <= 1280) result = BSTATE_GATE_OPEN;
        }
      }
    }
  return result;
}

bool CBuilding::IsGatePassageBusy() {
  if (!m_pWorld) return false;
  std::vector<CGateCell> cells;
  CollectGateCells(&cells);
  for (const CGateCell& c : cells) {
    const uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    // The blocking bit alone makes the passage busy, and SetGatePassage sets that same bit. The
    // answer is therefore useful for a gate that is still open; a closed gate reports itself as
    // busy.
    if (occ && (*occ & 1)) return true;
    const int32_t bx = c.x >> 2, by = c.y >> 2;
    if (bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
      if (o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT)) continue;
      auto* u = static_cast<CUnit*>(o);
      if (u->GetMovementKind() == MOVEMENT_GROUND && u->IsNearCell(c.x, c.y)) return true;
    }
  }
  return false;
}

// Units standing in the passage are sent to the first free cell within five
// cells (up, right, down, left at each distance) that is no passage cell.
void CBuilding::ClearGatePassage() {
  if (!m_pWorld) return;
  std::vector<CGateCell> cells;
  CollectGateCells(&cells);
  for (const CGateCell& c : cells) {
    const int32_t bx = c.x >> 2, by = c.y >> 2;
    if (bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    // Units are gathered before any command is started, so the block's linked list is not being
    // walked while units react to their orders. Units with a busy controller are left alone.
    std::vector<CUnit*> standing;
    for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
      if (o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT)) continue;
      auto* u = static_cast<CUnit*>(o);
      if (u->GetMovementKind() == MOVEMENT_GROUND && u->IsNearCell(c.x, c.y) && !u->IsControllerBusy()) standing.push_back(u);
    }
    for (CUnit* u : standing) {
      bool sent = false;
      for (int32_t j = 1; j <= 5 && !sent; ++j) {
        // For passage cell (10, 10) and distance 1 the order is (10, 9), (11, 10), (10, 11), (9,
        // 10), and then the same pattern at distance 2. A unit with no free cell up to distance 5
        // gets no command.
        const CGateCell tries[4] = {{c.x, c.y - j}, {c.x + j, c.y}, {c.x, c.y + j}, {c.x - j, c.y}};
        for (const CGateCell& d : tries) {
          if (d.x < 0 || d.y < 0 || d.x >= m_pWorld->GetWidthInCells() || d.y >= m_pWorld->GetHeightInCells()) continue;
          if (IsPassageCell(d.x, d.y, cells)) continue;
          if (!u->IsPlaceFree(m_pWorld, d.x * 256 + 128, d.y * 256 + 128, nullptr, 0)) continue;
          if (CCommand* move = new CCommand(eCommandMove)) {
            move->m_nValues[0] = d.x * 256 + 128;
            move->m_nValues[1] = d.y * 256 + 128;
            move->m_nValues[2] = u->m_Pos.z;
            u->StartCommand(move, 0, 0);
            // Gives up the reference held here once the command has been handed to the unit.
            move->Release();
          }
          sent = true;
          break;
        }
      }
    }
  }
}

// The traffic test runs every 11th tick; -2 in the ticks between.
int32_t CBuilding::GateTrafficTick() {
  // The old value decides, so after a test the values 10 down to 1 give ten ticks of -2 and the
  // value 0 runs the next test. The value -2 equals no gate state, so the comparisons in StepGate
  // simply fail in between.
  const int32_t before = m_nCounter--;
  if (before > 0) return -2;
  m_nCounter = 10;
  return GetGateTraffic();
}

// States: 32 open, 33 closing, 34 closed, 35 opening; mode 1 holds it open.
int32_t CBuilding::StepGate() {
  switch (m_nState) {
    case BSTATE_GATE_OPEN: {
      // Held open, the gate returns before the traffic test, so the countdown stands still in this
      // mode.
      if (m_nGateMode == 1) return 1;
      if (GateTrafficTick() != BSTATE_GATE_CLOSED) return 1;
      // The gate must not close on a standing unit. It stays open, sends the units away and tries
      // again at the next traffic test, 11 ticks later.
      if (IsGatePassageBusy()) {
        ClearGatePassage();
        return 1;
      }
      m_nState = BSTATE_GATE_CLOSING;
      // Blocked before the animation starts, so the passage counts as closed during the whole
      // closing movement. Turning back to opening leaves the bit set until the gate stands fully
      // open.
      SetGatePassage(1);
      return 1;
    }
    case BSTATE_GATE_CLOSING: {
      if (m_nGateMode == 1 || GateTrafficTick() == BSTATE_GATE_OPEN) {
        m_nState = BSTATE_GATE_OPENING;
        return 1;
      }
      if (m_nAnimationValue == m_nAnimTarget2) RaiseSoundEventNow(2);
      // Closing counts up from the open frame m_nAnimTarget2 to m_nAnimTarget and then jumps to
      // the closed frame AnimFrame(0, 0). If these were 10, 20 and 0, closing would show 10 to 20
      // and then 0, while opening from closed would count 0 to 10.
      if (m_nAnimationValue < m_nAnimTarget) {
        SetAnimationValue(m_nAnimationValue + 1);
      } else {
        SetAnimationValue(AnimFrame(0, 0));
        m_nState = BSTATE_GATE_CLOSED;
      }
      return 1;
    }
    case BSTATE_GATE_CLOSED:
      if (m_nGateMode == 1 || GateTrafficTick() == BSTATE_GATE_OPEN) m_nState = BSTATE_GATE_OPENING;
      return 1;
    case BSTATE_GATE_OPENING: {
      if (m_nGateMode == 0 && GateTrafficTick() == BSTATE_GATE_CLOSED) {
        m_nState = BSTATE_GATE_CLOSING;
        return 1;
      }
      if (m_nAnimationValue == AnimFrame(0, 0)) RaiseSoundEventNow(1);
      // The step works in both directions: upward from the closed frame, and downward when a
      // closing gate is turned back beyond the open frame.
      if (m_nAnimationValue != m_nAnimTarget2)
        SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimTarget2 ? 1 : -1));
      if (m_nAnimationValue == m_nAnimTarget2) {
        m_nState = BSTATE_GATE_OPEN;
        SetGatePassage(0);
      }
      return 1;
    }
    default:
      return 1;
  }
}

// The quick form on a visual event: open at once for allies or an empty
// road, close at once against an enemy when nothing stands in the passage.
void CBuilding::AutoGate() {
  // Skips the animation by setting the end frame, the state and the passage together. Only the two
  // resting states are handled, so a gate already moving is left to StepGate. Unlike StepGate, an
  // empty road also opens the gate here.
  if (m_nGateMode != 0) return;
  const int32_t traffic = GetGateTraffic();
  if (m_nState == BSTATE_GATE_CLOSED && (traffic == BSTATE_GATE_OPEN || traffic == -1)) {
    SetAnimationValue(m_nAnimTarget2);
    m_nState = BSTATE_GATE_OPEN;
    SetGatePassage(0);
  } else if (m_nState == BSTATE_GATE_OPEN && traffic == BSTATE_GATE_CLOSED && !IsGatePassageBusy()) {
    SetAnimationValue(AnimFrame(0, 0));
    m_nState = BSTATE_GATE_CLOSED;
    SetGatePassage(1);
  }
}

bool CBuilding::ContainsPoint(const CPosition& point, int32_t withHeight) {
  if (CActive::ContainsPoint(point, withHeight)) return true;
  // A gate that is not open also fills its passage, so each passage cell is tested as a full
  // square, edges included, and up to the model's height when that is asked for.
  if (RecordKind() != BUILDING_KIND_WALL_GATE || m_nState == BSTATE_GATE_OPEN) return false;
  std::vector<CGateCell> cells;
  CollectGateCells(&cells);
  for (const CGateCell& c : cells) {
    const int32_t x = point.x, y = point.y;
    if (x < c.x * 256 || x > c.x * 256 + 256 || y < c.y * 256 || y > c.y * 256 + 256) continue;
    if (!withHeight || (point.z >= m_Pos.z && point.z <= m_Pos.z + ModelHeight())) return true;
  }
  return false;
}

// --- doors of platforms --------------------------------------------------------------

int32_t CBuilding::StepDoor() {
  // Moves one frame towards the target from either side. StepDoor returns 1 after such a step and
  // 0 when the door rests or a segment has just ended.
  const auto step = [&] { SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimTarget ? 1 : -1)); };
  switch (m_nGateState) {
    case 1:
      if (m_nAnimationValue == m_nAnimTarget) {
        m_nGateState = 2;
        return 0;
      }
      step();
      return 1;
    case 3:
      // State 3 repeats segment 1. The call that restarts it returns 0, and that is the moment
      // SetDoor can act on a request.
      if (m_nAnimationValue == m_nAnimTarget) {
        PlayAnimationSegment(1);
        return 0;
      }
      step();
      return 1;
    case 4:
      if (m_nAnimationValue == m_nAnimTarget) {
        SetAnimationValue(AnimFrame(0, 0));
        m_nGateState = 0;
        return 0;
      }
      step();
      return 1;
    default:
      return 0;
  }
}

int32_t CBuilding::SetDoor(int32_t mode) {
  // Each call first advances the running animation, so the caller has to repeat the request until
  // it gets 1. From closed, mode 3 passes through states 1 and 2 before it reaches 3.
  if (StepDoor()) return 0;
  const auto open = [&] {
    PlayAnimationSegment(0);
    m_nGateState = 1;
    return 0;
  };
  switch (mode) {
    case 0:
      if (m_nGateState == 0) return 1;
      if (m_nGateState == 2 || m_nGateState == 3) {
        PlayAnimationSegment(2);
        m_nGateState = 4;
      }
      return 0;
    case 2:
      if (m_nGateState == 2) return 1;
      // Reached only at the end of a segment, because StepDoor returned 1 before that. The frame
      // is set back to the start of segment 1, and state 2 holds it there.
      if (m_nGateState == 3) {
        SetAnimationValue(AnimFrame(1, 0));
        m_nGateState = 2;
        return 1;
      }
      return m_nGateState == 0 ? open() : 0;
    case 3:
      if (m_nGateState == 3) return 1;
      if (m_nGateState == 2) {
        PlayAnimationSegment(1);
        m_nGateState = 3;
        return 1;
      }
      return m_nGateState == 0 ? open() : 0;
    default:
      return 0;
  }
}

// --- unit places and the entrance ------------------------------------------------------

bool CBuilding::IsDeliveryStation() const {
  return RecordKind() == BUILDING_KIND_PRODUCTION_HALL && (RecordInt(BV_FLAGS) & BFLAG_DELIVERY);
}

bool CBuilding::ShowsWorkAfterDeliveries() const {
  return IsDeliveryStation() && (RecordInt(BV_FLAGS) & BFLAG_DELIVERY_WORK);
}

int32_t CBuilding::UnitPlaceMount(int32_t index) const {
  // With MP_PRODUCT in use, index 0 is that point and index 1 is MP_BULLET1. Otherwise index 0 is
  // already MP_BULLET1.
  if ((IsDeliveryStation() && HasMountPoint(MP_BULLET1)) || !HasMountPoint(MP_PRODUCT)) return MP_BULLET1 + index;
  return index == 0 ? MP_PRODUCT : MP_BULLET1 - 1 + index;
}

bool CBuilding::PlaceAtMount(int32_t mount, CPosition* pos, uint8_t* direction) const {
  int32_t x = 0, y = 0, z = 0;
  // The outputs are filled even on failure, with the top of the model and the building's own
  // heading. A delivery station accepts that fallback as a valid place, other buildings return
  // false.
  if (mount >= 0 && GetMountPointOffset(mount, m_Dir.heading, &x, &y, &z)) {
    pos->x = static_cast<uint16_t>(m_Pos.x + x);
    pos->y = static_cast<uint16_t>(m_Pos.y + y);
    pos->z = static_cast<uint16_t>(m_Pos.z + z);
    *direction = static_cast<uint8_t>(m_Dir.heading + GetMountPointDirection(mount));
    return true;
  }
  *pos = m_Pos;
  pos->z = static_cast<uint16_t>(m_Pos.z + ModelHeight());
  *direction = m_Dir.heading;
  return IsDeliveryStation();
}

bool CBuilding::GetUnitPlace(int32_t index, CPosition* pos, uint8_t* direction) const {
  if (index < 0 || index > 7) return PlaceAtMount(-1, pos, direction);
  return PlaceAtMount(UnitPlaceMount(index), pos, direction);
}

int32_t CBuilding::GetUnitPlaceCount() const {
  int32_t n = UnitPlaceMount(0) == MP_PRODUCT ? 1 : 0;
  // Counting stops at the first gap, so places must be numbered without holes. The result is at
  // least 1, even for a model without any of these points.
  for (int32_t i = 0; i < 8 && HasMountPoint(MP_BULLET1 + i); ++i) ++n;
  return std::max(n, 1);
}

bool CBuilding::GetHarvesterPlace(CPosition* pos, uint8_t* direction) const {
  return PlaceAtMount(IsDeliveryStation() && HasMountPoint(MP_BULLET1) ? MP_BULLET1 : MP_PRODUCT, pos, direction);
}

bool CBuilding::IsUnitAtOwnEntrance(CActive* unit, int32_t radius) const {
  const CModelDesc* model = m_Visual.pModel;
  if (!model) return false;
  if (std::abs(int32_t(unit->m_Pos.z) - m_Pos.z) > 128) return false;
  const int32_t m = radius + 64;
  // Entrances are stored per quarter turn, and heading >> 6 picks the set. Each segment is one
  // cell edge widened by the radius plus 64. For cell (10, 20), side 0 and radius 64 the edge lies
  // at y 5376, so x 2432 to 2944 and y 5248 to 5504 match. An unknown side ends the whole search.
  for (const CEntranceSegment& s : model->entrances[m_Dir.heading >> 6]) {
    const int32_t cx = (CellX() + s.dx) * 256, cy = (CellY() + s.dy) * 256;
    int32_t x0, y0, x1, y1;
    switch (s.side) {
      case 0: x0 = cx, x1 = cx + 256, y0 = y1 = cy + 256; break;
      case 1: x0 = x1 = cx + 256, y0 = cy, y1 = cy + 256; break;
      case 2: x0 = cx, x1 = cx + 256, y0 = y1 = cy; break;
      case 3: x0 = x1 = cx, y0 = cy, y1 = cy + 256; break;
      default: return false;
    }
    const int32_t ux = unit->m_Pos.x, uy = unit->m_Pos.y;
    if (ux >= x0 - m && ux <= x1 + m && uy >= y0 - m && uy <= y1 + m) return true;
  }
  return false;
}

bool CBuilding::IsUnitAtEntrance(CActive* unit) {
  if (!unit) return false;
  const CUnit* u = dynamic_cast<const CUnit*>(unit);
  const int32_t radius = u ? u->GetRadius() : 0;
  // A stacked module has its host answer for it, before its own entrances are looked at.
  if ((RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) && m_pHost) return m_pHost->IsUnitAtEntrance(unit);
  if (IsUnitAtOwnEntrance(unit, radius)) return true;
  CBuilding* from = this;
  CBuilding* root = this;
  for (CBuilding* h = m_pHost; h; h = h->m_pHost) {
    if (h->IsUnitAtOwnEntrance(unit, radius)) return true;
    // When the loop ends, root is the topmost host and from is the member directly below it on the
    // way up. Both were tested already, so the search through root's attached members skips from.
    from = root;
    root = h;
  }
  if (root->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) return false;
  for (CBuilding* member : root->m_arrAttached)
    if (member && member != from && member != this && member->IsUnitAtOwnEntrance(unit, radius)) return true;
  return false;
}

// --- defence hits and sight ------------------------------------------------------------

// A hit on the group's shield (which 0) or energy reflect (1): the member
// that took it shows the timed effect of its first defence part that has
// one.
void CBuilding::ShowDefenceHit(CStoreable* missile, int32_t which) {
  (void)missile;
  // The parts are read from the member that was hit, but the effect fields are set on this
  // building.
  CBuilding* member = m_pLastShieldHit ? m_pLastShieldHit : (m_pHost ? m_pHost->m_pLastShieldHit : nullptr);
  if (!member || !OnMap(member)) return;
  for (CGameObject* part : member->m_Parts) {
    if (!part || part->GetClassID() != CLASS_EQUIPMENT49) continue;
    if ((which ? part->RecordInt(RV_EQUIPMENT_REFLECT) : part->RecordInt(RV_EQUIPMENT_SHIELD)) <= 0) continue;
    const int32_t duration = part->RecordInt(RV_EQUIPMENT_EFFECT_TICKS);
    // The first part with a positive shield or reflect value decides. If it has no duration, no
    // later part is tried.
    if (duration <= 0) return;
    const int32_t effect = part->RecordInt(RV_EQUIPMENT_TIMED_EFFECT);
    m_nTimedEffect = effect == 255 ? -1 : static_cast<int8_t>(effect);
    if (m_nTimedEffect != -1)
      CActive::m_nState |= ACTIVE_TIMED_EFFECT;
    else
      CActive::m_nState &= ~ACTIVE_TIMED_EFFECT;
    m_nTimedElapsed = 0;
    // Capped because the field has 16 bits: 70000 would otherwise wrap to 4464 ticks.
    m_nTimedDuration = static_cast<uint16_t>(std::min(duration, 65535));
    ApplyTimedEffect();
    return;
  }
}

int32_t CBuilding::IsVisibleToLocalPlayer(CStoreable** forcing) {
  if (CActive::IsVisibleToLocalPlayer(forcing)) return 1;
  // The base test covers the usual cases. Beyond it, a building in the air is visible when the
  // detection mask of its owner includes the local player; in replay playback bits 1 to 13 are all
  // accepted.
  if (!IsInAir() || !s_OwnerDetection || !m_pPlayer) return 0;
  ISessionService* session = GetGameServices().session;
  const uint16_t local =
      session->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (session->GetLocalPlayer() & 15));
  return (s_OwnerDetection(m_pPlayer) & local) ? 1 : 0;
}
