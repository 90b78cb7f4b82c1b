// The tables the route searches share: stamps, costs, parents and directions
// per cell of a 256 x 256 grid, the open heap and the local grid.
#pragma once

#include <cstdint>
#include <vector>

#include "game/world/route_map.h"

struct CLocalNode {
  int32_t key = 0, heapPos = -1;
  int16_t x = 0, y = 0;
  uint8_t passable = 0;
};

struct CRouteTables {
  static constexpr int32_t kCells = 256 * 256;
  static size_t Cell(int32_t x, int32_t y) { return (static_cast<size_t>(y) << 8) + static_cast<size_t>(x); }

  CRouteTables();
  // A new search: cells stamped with the current value count as reached.
  void NewStamp();

  // The saved tables are not cleared before a load reads them.
  template <class T>
  using Table = std::vector<T, CUnclearedAllocator<T>>;

  Table<uint32_t> stamp;
  uint32_t current = 0;
  Table<int32_t> cost;
  Table<CCellPoint> parent;
  // Held in bytes (the saved form keeps 32-bit words).
  Table<int8_t> direction;              // 24-step scale, -1 for the start
  std::vector<uint8_t> localDirection;  // unit step that reached a local cell
  std::vector<int32_t> localHeuristic;  // a local cell's distance to the target, once a search
  CRouteNodeHeap heap;
  Table<CLocalNode> local;
  CKeyHeap<CLocalNode> localHeap;
};

CRouteTables& GetRouteTables();
