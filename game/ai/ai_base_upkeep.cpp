// The base builder's work on standing buildings that moves them: buildings
// that transform into the type their place lacks (queen races), hovering
// frames that look for a landing place, and movable modules that regroup on
// the host carrying the most modules.
#include <algorithm>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace ai_base_upkeep {

using namespace ai_base;

// Gives standing or hovering buildings their next orders: to transform, to land, to regroup on a
// fuller host, or to let go of a laser wall whose beam is blocked. The four builder methods work
// independently, reading the player's building lists and returning whether an order went out.
// Transforming, disconnecting and regrouping stop after one order, while the flight pass goes
// through the whole site list. Orders given are counted through GetAIBaseActivity.
constexpr int32_t kTransformPlatoonId = 30001;
// Cells pass when their squared distance is under 64, so (7, 3) with 58 belongs to the ring and
// (7, 4) with 65 does not.
constexpr int32_t kLandingRadius = 7;
// Links a blocked laser wall's chain is followed for a blocked partner.
constexpr int32_t kLaserChainLinks = 11;

// A post's beams are blocked when two or more of their cells are occupied,
// unwalkable or blocked.
bool BeamBlocked(CBuilding* post) {
  CWorld* w = dynamic_cast<CWorld*>(post->m_pWorld);
  if (!w) return false;
  std::vector<CGateCell> cells, all;
  for (int32_t i = 0; i < post->m_arrWallLinks.GetSize(); ++i) {
    if (!post->m_arrWallLinks[i]) continue;
    // Lines from one post can share cells, so they are merged without duplicates; one obstacle on
    // two lines would otherwise reach the limit of two alone.
    post->CollectLineCells(post->m_arrWallLinks[i], &cells);
    for (const CGateCell& c : cells)
      if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
  }
  int32_t blocked = 0;
  for (const CGateCell& c : all) {
    if (c.x < 0 || c.y < 0 || c.x >= w->GetWidthInCells() || c.y >= w->GetHeightInCells()) continue;
    const uint8_t cell = w->GetCellByte(c.x, c.y);
    const uint8_t* occupied = w->OccupancyAt(c.x, c.y);
    // A low nibble above 2, bit 0x10 or the lowest occupancy bit is enough: 0x02 on an unoccupied
    // cell is free, 0x03 and 0x12 are not. A null occupancy entry counts as unoccupied.
    if ((cell & 0x0F) > 2 || (cell & 0x10) || (occupied && (*occupied & 1))) ++blocked;
  }
  return blocked >= 2;
}

int32_t RaceOf(const CPlayer* p) {
  return p && p->m_pGamePlayer ? GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) : 0;
}

// The template a frame carries, else the building's own.
ParamID CarriedTemplate(const CBuilding* b) {
  if (!b) return 0;
  if (const CBuilding* l = b->GetLinkedBuilding()) return l->m_nParamID;
  if (b->RecordKind() == BUILDING_KIND_FRAME && b->m_idStateTarget) return b->m_idStateTarget;
  return b->m_nParamID;
}

// Cells within the radius by growing distance, then row and column.
const std::vector<std::pair<int32_t, int32_t>>& LandingRing() {
  static const std::vector<std::pair<int32_t, int32_t>> ring = [] {
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t dy = -kLandingRadius; dy <= kLandingRadius; ++dy)
      for (int32_t dx = -kLandingRadius; dx <= kLandingRadius; ++dx)
        if (dx * dx + dy * dy < (kLandingRadius + 1) * (kLandingRadius + 1)) cells.emplace_back(dx, dy);
    // Stable, so cells at equal distance keep the row and column order they were added in: after
    // (0, 0) come (0, -1), (-1, 0), (1, 0) and (0, 1).
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
      return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
    });
    return cells;
  }();
  return ring;
}

}  // namespace ai_base_upkeep

using namespace ai_base_upkeep;

// Orders one transformation, for the first building that has a usable target type. A base under
// attack, a building that is not settled or an outstanding order under kTransformPlatoonId holds
// the whole step back, so that changes do not overlap.
bool CAIBaseBuilder::TransformBuildings() {
  CPlayer* p = Player();
  if (!p || !p->m_pGamePlayer || !Option(eAIControlQueenType2) || !(RaceOf(p) & RACE_FLAG_QUEEN)) return false;
  if (m_pOwner->m_pCommander && m_pOwner->m_pCommander->m_bBaseUnderAttack) return false;
  if (p->m_arrBuildings.size() <= 1) return false;
  for (CActive* o : p->m_arrBuildings)
    if (!IsSettled(o)) return false;
  if (m_pOwner->CountProductionOrders(kTransformPlatoonId, 0, true) > 0) return false;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !(GetParamInt(b->m_nParamID, BV_ABILITY) & ABILITY_TRANSFORMS)) continue;
    if (CountNear(0, b->CellX(), b->CellY(), 8) == 1) continue;
    ParamID best = 0;
    int32_t bestScore = INT32_MIN;
    for (ParamID g : p->m_pGamePlayer->m_AvailableBuildings.Items()) {
      // The link is read backwards: the candidate's BV_TRANSFORM_TABLE names the type it grows out
      // of, which must be this building's type.
      if (static_cast<ParamID>(GetParamInt(g, BV_TRANSFORM_TABLE)) != b->m_nParamID) continue;
      const int32_t type = GetBuildingAIType(g);
      // Doubling the count keeps the tower bonus a tie-break: at a count of 0 a tower scores 1 and
      // another type 0, but a tower already counted once scores -1 and loses to an absent type.
      // Equal scores keep the earlier candidate.
      const int32_t score = -2 * CountNear(type, b->CellX(), b->CellY(), 8) + (type == AI_DEFENCE_TOWER ? 1 : 0);
      if (score > bestScore) bestScore = score, best = g;
    }
    if (!best) continue;
    CCommand* c = new CCommand(eCommandTransformUnit);
    c->m_ParamIDs[0] = best;
    b->SetCommand(c, 0, 0, 0);
    c->Release();
    ++GetAIBaseActivity().nTransforms;
    return true;
  }
  return false;
}

bool CAIBaseBuilder::MoveFlyingBuildings() {
  CPlayer* p = Player();
  if (!p) return false;
  bool issued = false;
  // A copy, so that a move order that alters the player's site list cannot invalidate the loop.
  const std::vector<CActive*> sites = p->m_arrBuildingSites;
  for (CActive* o : sites) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !b->IsInFlight()) continue;
    const ParamID type = CarriedTemplate(b);
    if (GetParamInt(type, BV_ABILITY) & ABILITY_STACK_MODULE) {
      // A module lands on the first host that offers it a slot.
      CAIBuildPlace* place = GetPlace(GetBuildingAIType(type));
      AIPlaceCandidate c;
      if (place && NextPlace(place, &c) && MoveBuildingTo(b, c.x, c.y, 0)) {
        ++GetAIBaseActivity().nFlights;
        issued = true;
      }
      continue;
    }
    // The carried building's own landing test, as the frame makes it.
    CBuilding* carried = b->GetLinkedBuilding();
    if (!carried) continue;
    for (const auto& [dx, dy] : LandingRing()) {
      const int32_t x = b->CellX() + dx, y = b->CellY() + dy;
      int32_t height = 0;
      if (!carried->CanBePlacedAt(x, y, 0, &height, b, 0, 1, 1, 0)) continue;
      if (MoveBuildingTo(b, x, y, 0)) {
        ++GetAIBaseActivity().nFlights;
        issued = true;
      }
      // The nearest cell that passes ends the search even if the move is refused; farther cells
      // are not tried in this call.
      break;
    }
  }
  return issued;
}

bool CAIBaseBuilder::DisconnectBlockedLaserWalls() {
  CPlayer* p = Player();
  if (!p || !GetPlace(AI_LASER_WALL)) return false;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST || !BeamBlocked(b)) continue;
    // Along the chain to the first partner whose beam is blocked too: the
    // wall before it lets it go.
    CBuilding* from = nullptr;
    CBuilding* current = b;
    for (int32_t link = 0; link < kLaserChainLinks; ++link) {
      CBuilding* next = nullptr;
      // Takes the first link that does not lead back to the post just left. Visited posts are not
      // marked otherwise, so in a loop of clear posts the link limit is what ends the walk.
      for (int32_t i = 0; i < current->m_arrWallLinks.GetSize() && !next; ++i)
        if (current->m_arrWallLinks[i] && current->m_arrWallLinks[i] != from) next = current->m_arrWallLinks[i];
      if (!next) break;
      if (!BeamBlocked(next)) {
        from = current, current = next;
        continue;
      }
      CAIOrder* order = CAIOrder::Create(eCommandDisconnectLaserWall, 3);
      if (!order) return false;
      order->SetTarget(next);
      // With A blocked, B clear and C blocked, the walk stops at B: B receives the order and C is
      // its target.
      m_pOwner->IssueOrder(order, current);
      order->Release();
      ++GetAIBaseActivity().nLaserWallsDisconnected;
      return true;
    }
  }
  return false;
}

// Works on attached modules that close a stack and can fly or are already in flight, and orders at
// most one move in a call.
bool CAIBaseBuilder::RegroupModules() {
  CPlayer* p = Player();
  if (!p || !GetPlace(AI_TOWER_BASE_BUILDING)) return false;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !b->m_pHost) continue;
    const bool canFly = (b->RecordInt(BV_ABILITY) & ABILITY_FLIES) && b->RecordInt(BV_FRAME) != 0;
    if (!(canFly || b->IsInFlight()) || !(b->RecordInt(BV_ABILITY) & ABILITY_CLOSES_STACK)) continue;
    if (canFly && !b->CanFlyToNewLocation()) continue;
    CBuilding* best = nullptr;
    // Together with the strict comparison below, this asks for a host with at least two modules
    // more than the present one: from a host with 3, the other needs 5.
    int32_t most = b->m_pHost->m_arrAttached.GetSize() + 1;
    for (CActive* h : p->m_arrBuildings) {
      CBuilding* host = dynamic_cast<CBuilding*>(h);
      if (!host || host == b->m_pHost || !(host->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST)) continue;
      if (!host->HasRoomForModule(b, 0) || host->m_arrAttached.GetSize() <= most) continue;
      best = host, most = host->m_arrAttached.GetSize();
    }
    if (!best) return false;
    if (MoveBuildingTo(b, best->CellX(), best->CellY(), best->m_Dir.heading)) {
      ++GetAIBaseActivity().nFlights;
      return true;
    }
    return false;
  }
  return false;
}
