// Route data of a cell map and the searches over it: per-cell step costs,
// regions of about a hundred walkable cells with their graph and all-pairs
// distances (the estimate of the cell search), the areas (4-connected
// components of passable cells), the best-first cell search and the local
// search on a turned fine grid. The search tables are shared by every search
// and are not reentrant (game thread only).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/refobject.h"

class CCellMap;
class CStateHash;
namespace route_map {
class CellGrid;
}

struct CCellPoint {
  int32_t x = 0, y = 0;
  bool operator==(const CCellPoint&) const = default;
};

// A route returned by the searches: a point array owned by the caller.
// Saved as capacity, capacity points (x, y) and count.
class CCellRoute : public CSerializable {
 public:
  CCellRoute() = default;
  explicit CCellRoute(std::vector<CCellPoint> points) : m_Points(std::move(points)) {
    m_nCapacity = static_cast<int32_t>(m_Points.size());
    m_nCount = m_nCapacity;
  }
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  int32_t GetCount() const { return m_nCount; }
  const CCellPoint& At(int32_t i) const { return m_Points[static_cast<size_t>(i)]; }
  const CCellPoint& Last() const { return m_Points[static_cast<size_t>(m_nCount - 1)]; }
  std::vector<CCellPoint> Points() const { return {m_Points.begin(), m_Points.begin() + m_nCount}; }

 private:
  std::vector<CCellPoint> m_Points;  // capacity entries
  int32_t m_nCapacity = 0, m_nCount = 0;
};

// Binary min-heap on the nodes' keys; every node keeps its own position (-1
// outside). The root is position 0, the parent of i > 0 is i / 2, the
// children of i are 2i and 2i + 1.
template <class Node>
class CKeyHeap {
 public:
  void Clear() {
    for (Node* n : m_Nodes) n->heapPos = -1;
    m_Nodes.clear();
  }
  int32_t Count() const { return static_cast<int32_t>(m_Nodes.size()); }
  bool Empty() const { return m_Nodes.empty(); }
  void Push(Node* n) {
    n->heapPos = Count();
    m_Nodes.push_back(n);
    Up(n->heapPos);
  }
  Node* Pop() {
    Node* top = m_Nodes[0];
    Node* last = m_Nodes.back();
    m_Nodes.pop_back();
    if (top != last) {
      m_Nodes[0] = last;
      last->heapPos = 0;
      Down(0);
    }
    top->heapPos = -1;
    return top;
  }
  void Lower(Node* n, int32_t key) {
    n->key = key;
    Up(n->heapPos);
  }

 private:
  void Place(int32_t i, Node* n) {
    m_Nodes[static_cast<size_t>(i)] = n;
    n->heapPos = i;
  }
  void Up(int32_t i) {
    Node* n = m_Nodes[static_cast<size_t>(i)];
    while (i > 0 && m_Nodes[static_cast<size_t>(i / 2)]->key > n->key) {
      Place(i, m_Nodes[static_cast<size_t>(i / 2)]);
      i /= 2;
    }
    Place(i, n);
  }
  void Down(int32_t i) {
    const int32_t count = Count();
    for (;;) {
      int32_t m = i;
      if (2 * i < count && m_Nodes[static_cast<size_t>(2 * i)]->key < m_Nodes[static_cast<size_t>(m)]->key) m = 2 * i;
      if (2 * i + 1 < count && m_Nodes[static_cast<size_t>(2 * i + 1)]->key < m_Nodes[static_cast<size_t>(m)]->key)
        m = 2 * i + 1;
      if (m == i) return;
      Node* a = m_Nodes[static_cast<size_t>(i)];
      Place(i, m_Nodes[static_cast<size_t>(m)]);
      Place(m, a);
      i = m;
    }
  }
  std::vector<Node*> m_Nodes;
};

// A step cost held in 16 bits: -1 (no step) or 0..kMax. Reads and writes
// as an int32_t.
class CStepCost {
 public:
  static constexpr int32_t kMax = 0xFFFE;
  CStepCost& operator=(int32_t c) {
    m_v = c < 0 ? kNone : static_cast<uint16_t>(c < kMax ? c : kMax);
    return *this;
  }
  operator int32_t() const { return m_v == kNone ? -1 : m_v; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  uint16_t m_v = kNone;
};

// One per map cell (80 bytes: the step costs are 16-bit).
struct CRouteNode {
  int32_t key = 0, heapPos = -1;
  CStepCost longCost[24];
  CStepCost unitCost[8];
  int32_t x = 0, y = 0;
};
using CRouteNodeHeap = CKeyHeap<CRouteNode>;

struct CRouteLink {
  int32_t region = 0, cost = 0;
};

// Word arrays of the route data: storage a load fills whole is not cleared
// before its read.
using CRouteWords = std::vector<int32_t, CUnclearedAllocator<int32_t>>;

struct CRouteRegion {
  int32_t key = 0, heapPos = -1;
  int32_t cx = 0, cy = 0, index = 0;
  std::vector<CRouteLink> links;
  CRouteWords nextHop, distance;  // indexed by source region
};

constexpr int32_t eSingleRegion = -2;

// Unit steps (dx, dy) in search order and the long steps of about four cells.
extern const int8_t kUnitStep[8][2];
extern const int8_t kLongStep[24][2];

class CRouteMap {
 public:
  // The largest map the shared 256 x 256 tables serve, and the most regions
  // kept for the estimate (beyond that every region is dropped).
  static constexpr int32_t kMaxSide = 256;
  static constexpr int32_t kMaxRegions = 1024;

  // Builds regions, links, distances, step costs and areas; the area count.
  int32_t BuildRouteData(const CCellMap& map);
  int32_t BuildAreas(const CCellMap& map);
  void ComputeStepCosts(const CCellMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode);
  int32_t CheckPassableAround(const CCellMap& map, int32_t x, int32_t y);
  void UpdateRouteDataInRect(const CCellMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom);
  void UpdateAreasAtCell(const CCellMap& map, int32_t x, int32_t y);
  bool AreInSameArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

  CCellRoute* FindCellsRoute(const CCellMap& map, int32_t sx, int32_t sy, int32_t tx, int32_t ty, uint8_t includeStart);
  int32_t EstimateRouteCost(int32_t ax, int32_t ay, int32_t bx, int32_t by) const;
  bool IsStraightLineFree(const CCellMap& map, int32_t ax, int32_t ay, int32_t bx, int32_t by) const;

  void Clear();
  bool IsBuilt() const { return m_bStepCostsReady != 0; }
  int32_t GetAreaCount() const { return m_nAreaCount; }
  void SetAreaCount(int32_t count) { m_nAreaCount = count; }
  int32_t GetRegionCount() const { return static_cast<int32_t>(m_Regions.size()); }
  int32_t RegionAt(int32_t x, int32_t y) const;
  int32_t AreaAt(int32_t x, int32_t y) const;
  const CRouteNode* NodeAt(int32_t x, int32_t y) const;
  const CRouteRegion& Region(int32_t i) const { return m_Regions[static_cast<size_t>(i)]; }
  void Hash(CStateHash& hash) const;
  // The saved form inside a world's save: nodes, region grid, regions, the
  // counts, and (withAreas, format 2.1 on) the area grid and count; without
  // them the areas are rebuilt. Load checks every count, size, id and cost
  // against the map and answers 0 with the stream's error for damaged data
  // (the route data is then cleared).
  void Save(CStream* stream) const;
  int Load(CStream* stream, const CCellMap& map, bool withAreas);

 private:
  int LoadChecked(CStream* stream, const CCellMap& map, bool withAreas);
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + x; }
  int32_t Region(int32_t x, int32_t y) const { return Inside(x, y) ? m_Region[Index(x, y)] : -1; }
  // The build's passes read the map through a copy of its cells
  // (`route_map::CellGrid`), asked once through the map's interface.
  bool DiagonalAllowed(const route_map::CellGrid& map, int32_t x, int32_t y, int32_t u, int32_t mode) const;
  int32_t BuildAreasIn(const route_map::CellGrid& map);
  void StepCostsIn(const route_map::CellGrid& grid, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   int32_t mode);
  void BuildSeedRegions(const route_map::CellGrid& map);
  void FindRegionCentres(const route_map::CellGrid& map);
  void RegrowRegions(const route_map::CellGrid& map);
  void LinkRegions(const route_map::CellGrid& map);
  void DropSingleRegions();
  void MeasureRegionLinks(int32_t a);
  void RouteFromRegion(int32_t s);

  int32_t m_nWidth = 0, m_nHeight = 0;
  std::vector<CRouteNode, CUnclearedAllocator<CRouteNode>> m_Nodes;  // a load writes each node once
  CRouteWords m_Region;
  CRouteWords m_Area;
  std::vector<CRouteRegion> m_Regions;
  int32_t m_nAreaCount = 0;
  int32_t m_bStepCostsReady = 0;
};

// The shared search tables inside a saved game's world statics: the stamp
// grid (with the current stamp), cost, parent and direction grids and the
// local grid. Load refuses (0, stream error, tables untouched) a stamp past
// the current one, a parent off the 256 x 256 grid or a direction out of
// range, and a local node not at its own place.
void SaveRouteSearchTables(CStream* stream);
int LoadRouteSearchTables(CStream* stream);

// The frame of the local grid laid over the ground around a unit, turned
// with its heading; the grid and its passable bytes are shared.
class CLocalWorld {
 public:
  CLocalWorld(int32_t originX, int32_t originY, uint8_t heading, int32_t cellSize) {
    Reset(originX, originY, heading, cellSize);
  }
  void Reset(int32_t originX, int32_t originY, uint8_t heading, int32_t cellSize);
  void ToLocal(int32_t x, int32_t y, int32_t* lx, int32_t* ly) const;
  // Inline: the local detour's neighbour marking calls it for each cell
  // around each neighbour.
  void ToWorld(int32_t lx, int32_t ly, int32_t* x, int32_t* y) const {
    const int64_t u = int64_t(m_nCellSize) * (lx - 128), v = int64_t(m_nCellSize) * (ly - 128);
    *x = static_cast<int32_t>(m_nOriginX + (u * m_c[4] + v * m_c[5]) / 65536);
    *y = static_cast<int32_t>(m_nOriginY + (v * m_c[7] + u * m_c[6]) / 65536);
  }
  // ToWorld for the cells lx0..lx1 of row ly in turn, f(lx, x, y) each (the
  // same values), until f returns true: one product a cell fewer.
  template <class F>
  bool ForRowInWorld(int32_t lx0, int32_t lx1, int32_t ly, F f) const {
    const int64_t v = int64_t(m_nCellSize) * (ly - 128), u0 = int64_t(m_nCellSize) * (lx0 - 128);
    const int64_t stepX = int64_t(m_nCellSize) * m_c[4], stepY = int64_t(m_nCellSize) * m_c[6];
    int64_t sx = u0 * m_c[4] + v * m_c[5], sy = v * m_c[7] + u0 * m_c[6];
    for (int32_t lx = lx0; lx <= lx1; ++lx, sx += stepX, sy += stepY)
      if (f(lx, static_cast<int32_t>(m_nOriginX + sx / 65536), static_cast<int32_t>(m_nOriginY + sy / 65536)))
        return true;
    return false;
  }
  static void SetPassable(int32_t lx, int32_t ly, uint8_t flag);
  static void ResetGrid();
  // A cell marked kUnworked gets its passable byte (0 or 1) from the probe
  // when a search first reaches it; a search without a probe takes any
  // non-zero byte as passable. MarkUnworked marks the square lo..hi.
  static constexpr uint8_t kUnworked = 2;
  using PassableProbe = uint8_t (*)(void* context, int32_t lx, int32_t ly);
  static void MarkUnworked(int32_t lo, int32_t hi);
  static CCellRoute* FindLocalCellsRoute(int32_t sx, int32_t sy, int32_t tx, int32_t ty,
                                         PassableProbe probe = nullptr, void* context = nullptr);

  int32_t m_c[8] = {};
  int32_t m_nOriginX = 0, m_nOriginY = 0, m_nCellSize = 1;
};
