/*
 * Keeps a list of the player's wall towers and shows preview segments between them and a tower
 * being placed. A rebuild enters the built towers first with their actual links, then adds the
 * planned ones, each linked to the nearest towers with a free slot, and redraws the planned
 * segments. Moving the ghost runs the same search on that list and adjusts a small set of previews
 * in place. Links and previews name towers by list index, so entries must not be reordered or
 * removed singly.
 */
#include "view/tower_links.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "view/markers.h"
#include "view/placement_previews.h"

namespace tower_links_cpp {


struct GhostSegment {
  int32_t towerIndex = -1;
  MarkerHolder marker;
};

std::vector<TowerEntry> g_towerTowers;
std::vector<GhostSegment> g_towerGhostSegments;
MarkerArray g_towerPlannedSegments;

// A cheap distance in whole cells: the longer side plus half the shorter one, so 6 by 3 gives 6 +
// 1 = 7.
int32_t TowerCellDistance(int32_t dx, int32_t dy) {
  dx = std::abs(dx), dy = std::abs(dy);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

void HoldTower(TowerEntry* e, CStoreable* tower) { e->tower = tower; }

void ReleaseTowers() { g_towerTowers.clear(); }

// Goes from the tower's design to its segment design and on to that one's model. Null means there
// is nothing to show, and callers must test for it.
const char* SegmentModel(ParamID design) {
  const int32_t segment = design ? GetParamInt(design, BV_WALL_SEGMENT) : 0;
  if (segment <= 0) return nullptr;
  const char* model = GetParamString(static_cast<ParamID>(segment), RV_MODEL);
  return model && *model ? model : nullptr;
}

// A segment from cell a toward cell b: the segment design at a's centre,
// turned toward b.
void ShowSegment(const char* model, int32_t ax, int32_t ay, int32_t height, int32_t bx, int32_t by,
                 MarkerHolder* holder) {
  const uint8_t toward = CalcAngle256(ax * 256 + 128, ay * 256 + 128, bx * 256 + 128, by * 256 + 128);
  ShowModelMarkerAtCell(model, 0, ax, ay, height, toward, 1, holder);
}

void RebuildSegmentMarkers() {
  ClearMarkers(&g_towerPlannedSegments);
  for (size_t i = 0; i < g_towerTowers.size(); ++i) {
    const TowerEntry& t = g_towerTowers[i];
    // Two linked built towers get no preview; a planned tower linked to a built one does, because
    // built towers come first in the list and the planned entry is the later one.
    if (!t.planned) continue;
    const char* model = SegmentModel(t.design);
    if (!model) continue;
    for (int32_t link : {t.link1, t.link2}) {
      if (link < 0 || size_t(link) > i) continue;  // a pair is drawn once, from the later entry
      const TowerEntry& o = g_towerTowers[size_t(link)];
      g_towerPlannedSegments.emplace_back();
      ShowSegment(model, t.cellX, t.cellY, t.height, o.cellX, o.cellY, &g_towerPlannedSegments.back());
    }
  }
}

}  // namespace tower_links_cpp

using namespace tower_links_cpp;

// One pass keeps the two nearest candidates, then the angle between them is checked. The outputs
// are -1 where no tower qualifies, and second is never set without first.
void FindTowerLinks(const std::vector<TowerEntry>& towers, int32_t x, int32_t y, int32_t range, int32_t* first,
                    int32_t* second) {
  *first = *second = -1;
  int32_t best = INT_MAX, next = INT_MAX;
  for (size_t i = 0; i < towers.size(); ++i) {
    const TowerEntry& t = towers[i];
    if (t.link1 != -1 && t.link2 != -1) continue;
    const int32_t d = TowerCellDistance(t.cellX - x, t.cellY - y);
    if (d > range) continue;
    // A new nearest tower pushes the old one down to second. Distances 5, 3, 4 end with the 3
    // first and the 4 second. The strict comparisons let the earlier entry win a tie.
    if (d < best) {
      *second = *first, next = best;
      *first = int32_t(i), best = d;
    } else if (d < next) {
      *second = int32_t(i), next = d;
    }
  }
  if (*first < 0 || *second < 0) return;
  const TowerEntry &a = towers[size_t(*first)], &b = towers[size_t(*second)];
  const uint8_t toA = CalcAngle256(x, y, a.cellX, a.cellY), toB = CalcAngle256(x, y, b.cellX, b.cellY);
  // The signed byte gives the shorter way round the circle: 250 and 10 differ by 240, read as -16,
  // so the second tower is dropped. Without the cast they would seem far apart.
  if (std::abs(int32_t(int8_t(uint8_t(toA - toB)))) < 48) *second = -1;
}

void RebuildTowerList(CPlayer* player) {
  ReleaseTowers();
  if (!player) return;
  // Runs parallel to the tower list while it holds just built towers, so a position here is also
  // the index there.
  std::vector<CBuilding*> built;
  for (CActive* a : player->m_arrBuildings) {
    auto* b = dynamic_cast<CBuilding*>(a);
    if (!b || b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST) continue;
    TowerEntry e;
    HoldTower(&e, b);
    e.cellX = b->CellX(), e.cellY = b->CellY(), e.direction = b->m_Dir.heading, e.height = b->m_Pos.z;
    e.design = b->m_nParamID;
    g_towerTowers.push_back(e);
    built.push_back(b);
  }
  // Needs a second pass because a link may point to a building that comes later. A linked building
  // that isn't in the list becomes -1.
  for (size_t i = 0; i < built.size(); ++i) {
    int32_t* links[2] = {&g_towerTowers[i].link1, &g_towerTowers[i].link2};
    for (int32_t k = 0; k < 2 && k < built[i]->m_arrWallLinks.GetSize(); ++k) {
      auto it = std::find(built.begin(), built.end(), built[i]->m_arrWallLinks[k]);
      *links[k] = it == built.end() ? -1 : int32_t(it - built.begin());
    }
  }
  // Order matters: each planned tower sees the ones entered before it and takes up their free
  // slots, so a different order can give different links.
  for (const auto* list : {&player->m_arrReservedSlots, &player->m_arrRobotOrders})
    for (const PlannedPlace& p : *list) {
      if (!p.nType || GetParamInt(p.nType, BV_KIND) != BUILDING_KIND_LASER_WALL_POST) continue;
      TowerEntry e;
      e.planned = 1;
      HoldTower(&e, p.pPlaceholder);
      e.cellX = p.x, e.cellY = p.y, e.direction = p.nDirection, e.height = p.nHeight, e.design = p.nType;
      // Searched before the entry is added, so a tower can't find itself.
      FindTowerLinks(g_towerTowers, e.cellX, e.cellY, GetParamInt(p.nType, BV_WALL_REACH), &e.link1, &e.link2);
      const int32_t index = int32_t(g_towerTowers.size());
      // Writes the link back into the partner. The search returned just towers with a free slot,
      // so if link1 is taken, link2 is the free one and nothing is overwritten.
      for (int32_t link : {e.link1, e.link2})
        if (link >= 0) (g_towerTowers[size_t(link)].link1 == -1 ? g_towerTowers[size_t(link)].link1 : g_towerTowers[size_t(link)].link2) = index;
      g_towerTowers.push_back(e);
    }
  RebuildSegmentMarkers();
}

const std::vector<TowerEntry>& GetTowerList() { return g_towerTowers; }

// Previews to towers that stay linked are kept and moved; the others are released. An invalid
// place leaves both indices at -1, which removes every preview.
void UpdateSegmentPreviews(ParamID design, int32_t x, int32_t y, bool valid, int32_t height) {
  int32_t first = -1, second = -1;
  if (valid) FindTowerLinks(g_towerTowers, x, y, GetParamInt(design, BV_WALL_REACH), &first, &second);
  // Runs backwards so that erasing an element doesn't shift the ones still to be visited.
  for (size_t i = g_towerGhostSegments.size(); i-- > 0;)
    if (g_towerGhostSegments[i].towerIndex != first && g_towerGhostSegments[i].towerIndex != second) {
      g_towerGhostSegments[i].marker.Release();
      g_towerGhostSegments.erase(g_towerGhostSegments.begin() + std::ptrdiff_t(i));
    }
  const char* model = SegmentModel(design);
  for (int32_t tower : {first, second}) {
    if (tower < 0 || !model) continue;
    auto it = std::find_if(g_towerGhostSegments.begin(), g_towerGhostSegments.end(),
                           [tower](const GhostSegment& s) { return s.towerIndex == tower; });
    if (it == g_towerGhostSegments.end()) {
      g_towerGhostSegments.emplace_back();
      g_towerGhostSegments.back().towerIndex = tower;
      it = g_towerGhostSegments.end() - 1;
    }
    const TowerEntry& t = g_towerTowers[size_t(tower)];
    // A handle of -1 means no marker is shown yet, so one is created; otherwise the existing one
    // is just turned and moved.
    if (it->marker.handle == -1) {
      ShowSegment(model, x, y, height, t.cellX, t.cellY, &it->marker);
    } else {
      const uint8_t toward = CalcAngle256(x * 256 + 128, y * 256 + 128, t.cellX * 256 + 128, t.cellY * 256 + 128);
      // Positions are 16 bits wide, so values are clamped instead of wrapping: cell 255 gives
      // 65408, while cell 256 would give 65664 and is held at 65535.
      const CPosition at{uint16_t(std::clamp(x * 256 + 128, 0, 65535)), uint16_t(std::clamp(y * 256 + 128, 0, 65535)),
                         uint16_t(std::clamp(height, 0, 65535))};
      SetPreviewPlacement(it->marker.handle, at, CDirection{toward, 0, 0});
    }
  }
}

void ClearTowerLinks() {
  // Markers are released before their holders are dropped from the list.
  for (GhostSegment& s : g_towerGhostSegments) s.marker.Release();
  g_towerGhostSegments.clear();
  ClearMarkers(&g_towerPlannedSegments);
  ReleaseTowers();
}

std::vector<int32_t> GetSegmentPreviewTowers() {
  std::vector<int32_t> out;
  for (const GhostSegment& s : g_towerGhostSegments)
    if (s.marker.handle != -1) out.push_back(s.towerIndex);
  return out;
}

// Handles are passed on as they are, including -1, unlike in the query above, which leaves such
// entries out.
std::vector<int32_t> GetPlannedSegmentPreviews() {
  std::vector<int32_t> out;
  for (const MarkerHolder& m : g_towerPlannedSegments) out.push_back(m.handle);
  return out;
}
