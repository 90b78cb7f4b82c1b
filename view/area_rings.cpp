/*
 * Turns a player's supply circles into the outline of their union and shows it, along with circles
 * tied to the cursor, as marker previews. ShowAreaRings collects circles from the buildings,
 * ComputeAreaOutline splits them into lone circles and boundary arcs, and AddRing and AddArcs
 * create the previews. The live markers sit in g_rings and g_range. g_race has to be set before a
 * model is looked up, which both Show functions do before they add a marker. MoveCursorCircles
 * then shifts the cursor markers without a rebuild.
 */
#include "view/area_rings.h"

#include <algorithm>
#include <cmath>

#include "engine/3dCore/particles/particle_instance.h"
#include "game/buildings/building.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "view/markers.h"
#include "view/placement_previews.h"

namespace area_rings_cpp {

constexpr float kTwoPi = 6.28318530717958647692f;
enum : int32_t {
  MARKER_OUTLINE = 14,
  MARKER_OWN_AREA = 15,
  MARKER_RANGE = 19,
};

// Works in 64 bits because a map distance of 65535 squares to about 4.29 billion, past the signed
// 32-bit range.
int64_t Square(int64_t v) { return v * v; }

// A point straight toward +x gives pi/2. ComputeAreaOutline relies on this order of arguments when
// it turns an angle back into a point with sin for x and cos for y.
float AngleOf(int32_t cx, int32_t cy, int32_t px, int32_t py) {
  float a = std::atan2(float(px - cx), float(py - cy));
  if (a < 0) a += kTwoPi;
  return a;
}

// Inside or on the circle.
bool Covers(const AreaCircleShape& c, int32_t x, int32_t y) {
  return Square(c.radius) >= Square(x - c.x) + Square(y - c.y);
}

// The test is strict, so circles that just touch stay in separate groups, in line with
// IntersectCircles, which finds no crossing for them.
bool Overlap(const AreaCircleShape& a, const AreaCircleShape& b) {
  return Square(a.x - b.x) + Square(a.y - b.y) < Square(int64_t(a.radius) + b.radius);
}

// m holds o entirely.
bool Inside(const AreaCircleShape& o, const AreaCircleShape& m) {
  const double d = std::sqrt(double(Square(o.x - m.x) + Square(o.y - m.y)));
  return m.radius >= o.radius && double(m.radius) >= d + o.radius;
}

// maxRadius is in cells. Callers multiply an accepted range by 256, and the largest limit passed,
// 0x7FFFFFFF / 256 = 8388607, keeps that product within a signed 32-bit radius.
bool SupplyingDesign(ParamID id, int32_t maxRadius) {
  if (!id) return false;
  const int32_t kind = GetParamInt(id, BV_KIND), radius = GetParamInt(id, BV_RANGE);
  return (kind == BUILDING_KIND_POWER_PLANT || kind == BUILDING_KIND_POWER_SOURCE) && !(GetParamInt(id, BV_ABILITY) & ABILITY_PLUG_TYPED_SLOT) && radius >= 1 &&
         radius <= maxRadius;
}

int32_t RaceOf(const CPlayer* p) { return p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : 0; }

// The race whose marker record names the rings' models.
int32_t g_race = 0;

// The model of a marker kind: a text value of the race's marker record
// (race value RACE_VALUE_MARKERS); null when there is none.
const char* MarkerModel(int32_t kind) { return RaceMarkerModel(g_race, kind); }

int32_t Height(int32_t x, int32_t y) { return SurfaceHeightAt(x, y); }

// CPosition takes 16-bit values, so a coordinate off the map is clamped rather than wrapped: -5
// becomes 0 and not 65531.
CPosition Point(int32_t x, int32_t y) {
  return CPosition{uint16_t(std::clamp(x, 0, 65535)), uint16_t(std::clamp(y, 0, 65535)),
                   uint16_t(std::clamp(Height(x, y), 0, 65535))};
}

struct Ring {
  MarkerHolder marker;
  int32_t cursor = 0;  // follows the cursor
};
std::vector<Ring> g_rings;
Ring g_range;

// The entry is added even when the race has no model for the kind, so AddArcs can read
// g_rings.back() right after the call and find its own ring.
void AddRing(int32_t markerKind, int32_t radius, int32_t x, int32_t y, int32_t cursor) {
  Ring ring;
  ring.cursor = cursor;
  if (const char* model = MarkerModel(markerKind)) ring.marker.handle = CreatePreviewFromModel(model, radius, Point(x, y));
  g_rings.push_back(ring);
}

// The arcs of every group live in one outline effect started without a
// ring, at the first arc's centre; each arc is laid relative to it.
void AddArcs(const std::vector<BoundaryArc>& arcs) {
  if (arcs.empty()) return;
  const BoundaryArc& first = arcs.front();
  AddRing(MARKER_OUTLINE, 0, first.centreX, first.centreY, 0);
  const int32_t handle = g_rings.back().marker.handle;
  c_PARTICLE_INSTANCE* effect = GetPreviewEffect(handle);
  // Without a usable ring effect the arcs are left out, but the entry stays in g_rings and is
  // released with the others.
  if (!effect || !effect->Effect || !effect->IsRing() || effect->Finished) return;
  auto* ring = static_cast<c_PARTICLE_RING_INSTANCE*>(effect);
  for (const BoundaryArc& arc : arcs)
    ring->AddRingArc(arc.centreX - first.centreX, arc.centreY - first.centreY, arc.radius, arc.startAngle,
                     arc.endAngle);
  SetPreviewPosition(handle, Point(first.centreX, first.centreY));
}

}  // namespace area_rings_cpp

bool IntersectCircles(int32_t x1, int32_t y1, int32_t r1, int32_t x2, int32_t y2, int32_t r2, int32_t p[2],
                      int32_t q[2]) {
  const int32_t dx = x2 - x1, dy = y2 - y1;
  const float d2 = float(dx) * float(dx) + float(dy) * float(dy);
  const float fr1 = float(r1), fr2 = float(r2);
  if (d2 == 0) return false;
  if (d2 >= (fr1 + fr2) * (fr1 + fr2) || d2 <= (fr1 - fr2) * (fr1 - fr2)) return false;
  // l is the share of the way from the first centre to the chord through both crossings, h half
  // that chord as a share of the centre distance. Radii of 500 at (0, 0) and (800, 0) give l = 0.5
  // and h = sqrt(0.390625 - 0.25) = 0.375, so the points are (400, 300) and (400, -300).
  const float l = ((fr1 * fr1 - fr2 * fr2) / d2 + 1.0f) / 2.0f;
  const float mx = float(int32_t(float(x1) + l * float(dx))), my = float(int32_t(float(y1) + l * float(dy)));
  // Rounding can push the difference just under zero when the circles barely cross; the lower
  // bound keeps the root from giving NaN.
  const float h = std::sqrt(std::max(0.0f, fr1 * fr1 / d2 - l * l));
  p[0] = int32_t(mx - h * float(dy)), p[1] = int32_t(my + h * float(dx));
  q[0] = int32_t(mx + h * float(dy)), q[1] = int32_t(my - h * float(dx));
  return true;
}

void ComputeAreaOutline(std::vector<AreaCircleShape> areas, std::vector<AreaCircleShape>* whole,
                        std::vector<BoundaryArc>* arcs) {
  using namespace area_rings_cpp;
  whole->clear();
  arcs->clear();
  while (!areas.empty()) {
    std::vector<AreaCircleShape> cluster{areas.front()};
    areas.erase(areas.begin());
    // Groups grow through chains: if A meets B and B meets C, all three end up together even when
    // A and C are apart. The search restarts after an addition, and the break has to follow at
    // once because push_back can invalidate the loop over cluster.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t i = 0; i < areas.size() && !grew; ++i)
        for (const AreaCircleShape& c : cluster)
          if (Overlap(areas[i], c)) {
            cluster.push_back(areas[i]);
            areas.erase(areas.begin() + std::ptrdiff_t(i));
            grew = true;
            break;
          }
    }
    // One circle is dropped per pass. Two equal circles lie inside each other, so removing one and
    // searching again leaves a single copy, where removing all held circles together would lose
    // both.
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (size_t o = 0; o < cluster.size() && !dropped; ++o)
        for (size_t m = 0; m < cluster.size(); ++m)
          if (m != o && Inside(cluster[o], cluster[m])) {
            cluster.erase(cluster.begin() + std::ptrdiff_t(o));
            dropped = true;
            break;
          }
    }
    if (cluster.size() == 1) {
      whole->push_back(cluster[0]);
      continue;
    }
    for (size_t o = 0; o < cluster.size(); ++o) {
      const AreaCircleShape& c = cluster[o];
      struct Mark {
        int32_t x, y;
        float angle;
      };
      std::vector<Mark> marks;
      for (size_t j = 0; j < cluster.size(); ++j) {
        if (j == o) continue;
        int32_t pq[2][2];
        if (!IntersectCircles(c.x, c.y, c.radius, cluster[j].x, cluster[j].y, cluster[j].radius, pq[0], pq[1]))
          continue;
        for (const auto& pt : pq) {
          bool covered = false;
          // The point lies on circles o and j by construction and Covers counts the rim, so both
          // are left out of the test. A point covered by a third circle is inside the union, not
          // on its boundary.
          for (size_t k = 0; k < cluster.size() && !covered; ++k)
            covered = k != o && k != j && Covers(cluster[k], pt[0], pt[1]);
          if (covered) continue;
          const Mark mark{pt[0], pt[1], AngleOf(c.x, c.y, pt[0], pt[1])};
          marks.insert(std::upper_bound(marks.begin(), marks.end(), mark,
                                        [](const Mark& a, const Mark& b) { return a.angle < b.angle; }),
                       mark);
        }
      }
      // An arc needs two end points. A circle buried under several others, with all its crossings
      // covered, drops out here.
      if (marks.size() < 2) continue;
      // Neighbouring points in angle order, then the pair that closes the
      // circle (last, first).
      for (size_t k = 1; k <= marks.size(); ++k) {
        const Mark& a = marks[k - 1];
        const Mark& b = marks[k % marks.size()];
        // The middle of a candidate arc decides whether it is on the boundary. With radii of 500
        // at (0, 0) and (800, 0), the first circle has points at 0.927 and 2.214; their middle,
        // 1.571, lies in the second circle, so that arc is dropped. The closing pair has the same
        // mean on the wrong side, so half a turn is added: 4.712, near (-500, 0), and that arc is
        // kept.
        float middle = (a.angle + b.angle) / 2;
        if (b.angle < a.angle) middle += kTwoPi / 2;
        const int32_t tx = c.x + int32_t(float(c.radius) * std::sin(middle));
        const int32_t ty = c.y + int32_t(float(c.radius) * std::cos(middle));
        bool covered = false;
        for (size_t m = 0; m < cluster.size() && !covered; ++m) covered = m != o && Covers(cluster[m], tx, ty);
        if (!covered) arcs->push_back({c.x, c.y, c.radius, a.x, a.y, a.angle, b.x, b.y, b.angle});
      }
    }
  }
}

bool UsesSupplyAreas(const CPlayer* player, ParamID designID) {
  using namespace area_rings_cpp;
  if (!designID || !player) return false;
  // The race comes from the design's parameter table, picked by the upper 16 bits of the id. The
  // player is tested for null and nothing more.
  const CParamTable* table = GetParamTable(static_cast<int32_t>(designID >> 16));
  if (!table || !table->m_nRace || !(GetRaceValue(table->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_SUPPLY_AREAS))
    return false;
  if (GetParamInt(designID, BV_ABILITY) & ABILITY_PLUG_TYPED_SLOT) return false;
  const int32_t kind = GetParamInt(designID, BV_KIND);
  // A plant with a range of 256 cells or more is no area design, matching the limit of 255 that
  // CollectSupplyAreas applies.
  if (kind == BUILDING_KIND_POWER_PLANT && GetParamInt(designID, BV_RANGE) >= 256) return false;
  return GetParamInt(designID, BV_POWER_USE) != 0 || kind == BUILDING_KIND_POWER_PLANT || kind == BUILDING_KIND_POWER_SOURCE;
}

bool HasRangeCircle(ParamID designID) {
  using namespace area_rings_cpp;
  return designID && GetParamInt(designID, BV_KIND) == BUILDING_KIND_MINE && GetParamInt(designID, BV_MINE_RANGE) > 0;
}

void CollectSupplyAreas(const CPlayer* player, std::vector<AreaCircleShape>* out) {
  using namespace area_rings_cpp;
  out->clear();
  if (!player || !(GetRaceValue(RaceOf(player), RACE_VALUE_FLAGS) & RACE_FLAG_SUPPLY_AREAS)) return;
  for (CActive* object : player->m_arrBuildings) {
    auto* b = dynamic_cast<CBuilding*>(object);
    if (!b || !(b->m_nFlags & OBJ_ON_GRID)) continue;
    ParamID design = b->m_nParamID;
    // A building site counts as the design it will become, so its area shows before it is
    // finished. Sites still in delivery or in a flying phase add nothing.
    if (b->RecordKind() == BUILDING_KIND_FRAME) {
      if (b->m_nState == BSTATE_FRAME_DELIVERY || b->m_nState == BSTATE_FRAME_DELIVERY_TOUCH || b->IsFlyingPhase()) continue;
      design = b->m_idStateTarget;
    }
    if (!SupplyingDesign(design, 255)) continue;
    out->push_back({b->m_Pos.x, b->m_Pos.y, GetParamInt(design, BV_RANGE) * 256});
  }
}

void ClearAreaRings() {
  using namespace area_rings_cpp;
  for (Ring& ring : g_rings) ring.marker.Release();
  g_rings.clear();
  g_range.marker.Release();
}

void ShowAreaRings(const CPlayer* player, ParamID designID, int32_t cursorX, int32_t cursorY) {
  using namespace area_rings_cpp;
  // The old rings go first, so a call with design 0 simply removes them. The range circle in
  // g_range is left alone.
  for (Ring& ring : g_rings) ring.marker.Release();
  g_rings.clear();
  g_race = RaceOf(player);
  if (UsesSupplyAreas(player, designID)) {
    std::vector<AreaCircleShape> areas, whole;
    std::vector<BoundaryArc> arcs;
    CollectSupplyAreas(player, &areas);
    ComputeAreaOutline(areas, &whole, &arcs);
    for (const AreaCircleShape& c : whole) AddRing(MARKER_OUTLINE, c.radius, c.x, c.y, 0);
    AddArcs(arcs);
  }
  // The own area follows the cursor whether the race uses areas or not.
  if (player && SupplyingDesign(designID, 0x7FFFFFFF / 256))
    AddRing(MARKER_OWN_AREA, GetParamInt(designID, BV_RANGE) * 256, cursorX, cursorY, 1);
}

void ShowRangeCircle(const CPlayer* player, ParamID designID, int32_t cursorX, int32_t cursorY) {
  using namespace area_rings_cpp;
  // Released before the tests, so a call without a player or with a design that has no range takes
  // the old circle away.
  g_range.marker.Release();
  if (!player || !HasRangeCircle(designID)) return;
  g_race = RaceOf(player);
  const int32_t range = std::min(GetParamInt(designID, BV_MINE_RANGE), 0x7FFFFFFF / 256);
  g_range.cursor = 1;
  if (const char* model = MarkerModel(MARKER_RANGE))
    g_range.marker.handle = CreatePreviewFromModel(model, range * 256, Point(cursorX, cursorY));
}

void MoveCursorCircles(int32_t cellX, int32_t cellY) {
  using namespace area_rings_cpp;
  // Adding 128 gives the middle of the cell: cell 10 becomes 10 * 256 + 128 = 2688.
  const CPosition at = Point(cellX * 256 + 128, cellY * 256 + 128);
  for (Ring& ring : g_rings)
    if (ring.cursor) SetPreviewPosition(ring.marker.handle, at);
  SetPreviewPosition(g_range.marker.handle, at);
}

std::vector<int32_t> GetAreaRingPreviews(bool cursor) {
  using namespace area_rings_cpp;
  std::vector<int32_t> out;
  for (const Ring& ring : g_rings)
    if (bool(ring.cursor) == cursor && PreviewExists(ring.marker.handle)) out.push_back(ring.marker.handle);
  // The range circle is kept outside g_rings, so it is added separately, and to the cursor set
  // alone.
  if (cursor && PreviewExists(g_range.marker.handle)) out.push_back(g_range.marker.handle);
  return out;
}
