// Saved forms of the route data and of the shared search tables.
#include <algorithm>
#include <bit>

#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "game/world/route_map.h"
#include "game/world/route_tables.h"
#include "game/world/world.h"

namespace route_saved {

// Bounds that keep sums of loaded costs far from overflow: real step costs
// stay below 200 per step at weight 32.
constexpr int32_t kMaxStepCost = CStepCost::kMax;  // the costs are held in 16 bits
constexpr int32_t kMaxDistance = 1 << 28;

int Fail(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return 0;
}

// A 32-bit count no larger than maxCount whose elements (at least minBytes
// each) fit in what the stream still holds; -1 otherwise.
int32_t ReadCount(CStream* s, uint32_t minBytes, int64_t maxCount) {
  int32_t n = 0;
  if (!s->ReadI32(&n) || n < 0 || n > maxCount) return -1;
  const int32_t remaining = s->GetRemaining();
  if (remaining >= 0 && int64_t(n) * minBytes > remaining) return -1;
  return n;
}

void WriteWords(CStream* s, const CRouteWords& words) {
  s->WriteU32(static_cast<uint32_t>(words.size()));
  for (int32_t v : words) s->WriteU32(static_cast<uint32_t>(v));
}

// A little-endian word of a block read in bulk.
inline int32_t WordAt(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Reads count records of size bytes (at most kBlock) in blocks and hands
// each to take(record, index), which stores it or returns false for a value
// out of range (the read stops there). Nothing is cleared first: each
// record is written once, where take puts it.
constexpr size_t kBlock = 128u << 10;
template <class F>
bool ReadRecords(CStream* s, size_t count, size_t size, F take) {
  const size_t perBlock = std::max<size_t>(1, std::min(kBlock / size, count));
  std::vector<uint8_t, CUnclearedAllocator<uint8_t>> block(perBlock * size);  // each read fills what is used
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(perBlock, count - done);
    const uint32_t bytes = static_cast<uint32_t>(n * size);
    uint32_t got = 0;
    s->ReadCount(block.data(), bytes, &got);
    if (got != bytes) return false;
    for (size_t i = 0; i < n; ++i)
      if (!take(block.data() + i * size, done + i)) return false;
    done += n;
  }
  return true;
}

// A word array whose values lie in [lo, hi]: read as one block into storage
// left unset (the stored words are the memory form on a little-endian host),
// then checked.
bool ReadWords(CStream* s, CRouteWords* out, int32_t count, int32_t lo, int32_t hi) {
  out->clear();
  out->resize(static_cast<size_t>(count));
  const uint32_t bytes = static_cast<uint32_t>(count) * 4u;
  uint32_t got = 0;
  s->ReadCount(out->data(), bytes, &got);
  if (got != bytes) return false;
  if constexpr (std::endian::native != std::endian::little)
    for (int32_t& v : *out) v = WordAt(reinterpret_cast<const uint8_t*>(&v));
  bool inRange = true;
  for (int32_t v : *out) inRange &= v >= lo && v <= hi;
  return inRange;
}

// A grid container of the route map: count, ids, height, width.
void WriteGrid(CStream* s, const CRouteWords& ids, int32_t w, int32_t h) {
  WriteWords(s, ids);
  s->WriteU32(static_cast<uint32_t>(h));
  s->WriteU32(static_cast<uint32_t>(w));
}

bool ReadGrid(CStream* s, CRouteWords* ids, size_t cells, int32_t w, int32_t h, int32_t lo, int32_t hi) {
  int32_t n = ReadCount(s, 4, int64_t(cells));
  if (n < 0 || size_t(n) != cells || !ReadWords(s, ids, n, lo, hi)) return false;
  int32_t height = 0, width = 0;
  return s->ReadI32(&height) && s->ReadI32(&width) && height == h && width == w;
}

}  // namespace route_saved

void CRouteMap::Save(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_Nodes.size()));
  for (const CRouteNode& n : m_Nodes) {
    s->WriteU32(static_cast<uint32_t>(n.key));
    s->WriteU32(static_cast<uint32_t>(n.heapPos));
    for (int32_t c : n.longCost) s->WriteU32(static_cast<uint32_t>(c));
    for (int32_t c : n.unitCost) s->WriteU32(static_cast<uint32_t>(c));
    s->WriteU32(static_cast<uint32_t>(n.x));
    s->WriteU32(static_cast<uint32_t>(n.y));
  }
  s->WriteU32(static_cast<uint32_t>(m_nHeight));
  s->WriteU32(static_cast<uint32_t>(m_nWidth));
  route_saved::WriteGrid(s, m_Region, m_nWidth, m_nHeight);
  s->WriteU32(static_cast<uint32_t>(m_Regions.size()));
  for (const CRouteRegion& r : m_Regions) {
    for (int32_t v : {r.key, r.heapPos, r.cx, r.cy, r.index}) s->WriteU32(static_cast<uint32_t>(v));
    s->WriteU32(static_cast<uint32_t>(r.links.size()));
    for (const CRouteLink& l : r.links) {
      s->WriteU32(static_cast<uint32_t>(l.region));
      s->WriteU32(static_cast<uint32_t>(l.cost));
    }
    route_saved::WriteWords(s, r.nextHop);
    route_saved::WriteWords(s, r.distance);
  }
  s->WriteU32(static_cast<uint32_t>(m_Regions.size()));
  s->WriteU32(static_cast<uint32_t>(m_bStepCostsReady));
  route_saved::WriteGrid(s, m_Area, m_nWidth, m_nHeight);
  s->WriteU32(static_cast<uint32_t>(m_nAreaCount));
}

int CRouteMap::Load(CStream* s, const CCellMap& map, bool withAreas) {
  Clear();
  if (LoadChecked(s, map, withAreas)) return 1;
  LogWarning("saved route data damaged");
  Clear();
  return route_saved::Fail(s);
}

int CRouteMap::LoadChecked(CStream* s, const CCellMap& map, bool withAreas) {
  using route_saved::ReadCount;
  const int32_t mw = map.GetCellWidth(), mh = map.GetCellHeight();
  const int64_t mapCells = (mw > 0 && mh > 0 && mw <= kMaxSide && mh <= kMaxSide) ? int64_t(mw) * mh : 0;
  // Route data is absent (never built, or a map too large) or covers the map.
  const int32_t nodes = ReadCount(s, 36 * 4, mapCells);
  if (nodes < 0 || (nodes != 0 && nodes != mapCells)) return 0;
  const int32_t w = nodes ? mw : 0, h = nodes ? mh : 0;
  // Each record: key, heap position, 24 long and 8 unit step costs, x, y.
  m_Nodes.reserve(static_cast<size_t>(nodes));
  const bool nodesRead = route_saved::ReadRecords(s, size_t(nodes), 36 * 4, [&](const uint8_t* r, size_t i) {
    using route_saved::WordAt;
    CRouteNode n;
    n.key = WordAt(r);
    n.heapPos = -1;  // no search runs across a save
    bool inRange = true;
    for (int32_t k = 0; k < 24; ++k) {
      const int32_t c = WordAt(r + 8 + 4 * k);
      inRange &= c >= -1 && c <= route_saved::kMaxStepCost;
      n.longCost[k] = c;
    }
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t c = WordAt(r + 104 + 4 * k);
      inRange &= c >= -1 && c <= route_saved::kMaxStepCost;
      n.unitCost[k] = c;
    }
    n.x = WordAt(r + 136);
    n.y = WordAt(r + 140);
    if (!inRange || n.x != int32_t(i % size_t(w)) || n.y != int32_t(i / size_t(w))) return false;
    m_Nodes.push_back(n);
    return true;
  });
  if (!nodesRead) return 0;
  int32_t height = 0, width = 0;
  if (!s->ReadI32(&height) || !s->ReadI32(&width) || height != h || width != w) return 0;
  m_nWidth = w;
  m_nHeight = h;
  const size_t cells = static_cast<size_t>(nodes);

  // The region grid may name regions up to the count read after the records;
  // check the ids once the count is known.
  if (!route_saved::ReadGrid(s, &m_Region, cells, w, h, eSingleRegion, kMaxRegions - 1)) return 0;
  const int32_t regions = ReadCount(s, 5 * 4 + 12, nodes ? kMaxRegions : 0);
  if (regions < 0) return 0;
  m_Regions.assign(static_cast<size_t>(regions), CRouteRegion());
  for (int32_t i = 0; i < regions; ++i) {
    CRouteRegion& r = m_Regions[static_cast<size_t>(i)];
    int32_t heapPos = 0;
    if (!s->ReadI32(&r.key) || !s->ReadI32(&heapPos) || !s->ReadI32(&r.cx) || !s->ReadI32(&r.cy) ||
        !s->ReadI32(&r.index))
      return 0;
    r.heapPos = -1;
    if (r.index != i || r.cx < 0 || r.cy < 0 || r.cx >= w || r.cy >= h) return 0;
    const int32_t links = ReadCount(s, 8, regions);
    if (links < 0) return 0;
    r.links.assign(static_cast<size_t>(links), CRouteLink());
    for (CRouteLink& l : r.links)
      if (!s->ReadI32(&l.region) || !s->ReadI32(&l.cost) || l.region < 0 || l.region >= regions || l.cost < 0 ||
          l.cost > route_saved::kMaxDistance)
        return 0;
    if (ReadCount(s, 4, regions) != regions || !route_saved::ReadWords(s, &r.nextHop, regions, -1, regions - 1))
      return 0;
    if (ReadCount(s, 4, regions) != regions ||
        !route_saved::ReadWords(s, &r.distance, regions, -1, route_saved::kMaxDistance))
      return 0;
  }
  for (int32_t id : m_Region)
    if (id >= regions) return 0;
  int32_t regionCount = 0;
  if (!s->ReadI32(&regionCount) || regionCount != regions || !s->ReadI32(&m_bStepCostsReady)) return 0;
  if (m_bStepCostsReady && !nodes) return 0;

  if (withAreas) {
    if (!route_saved::ReadGrid(s, &m_Area, cells, w, h, -1, nodes ? nodes - 1 : -1)) return 0;
    if (!s->ReadI32(&m_nAreaCount) || m_nAreaCount < 0 || m_nAreaCount > nodes) return 0;
    // With the areas built every id names one of them; a count of 0 asks for
    // a rebuild before the next search.
    if (m_nAreaCount > 0)
      for (int32_t id : m_Area)
        if (id >= m_nAreaCount) return 0;
  } else {
    m_Area.assign(cells, -1);
    m_nAreaCount = BuildAreas(map);
  }
  return s->IsOk() ? 1 : 0;
}

// --- the shared search tables ------------------------------------------------------

// The tables are large: they travel as one block each way.
namespace route_saved {

struct Bytes {
  std::vector<uint8_t> data;
  size_t at = 0;
  void Put(uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  uint32_t U32() {
    const uint8_t* p = &data[at];
    at += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
};

constexpr size_t kTableBytes = size_t(CRouteTables::kCells) * (4 + 4 + 8 + 4 + 17) + 4;

}  // namespace route_saved

void SaveRouteSearchTables(CStream* s) {
  const CRouteTables& t = GetRouteTables();
  route_saved::Bytes out;
  out.data.reserve(route_saved::kTableBytes);
  for (uint32_t v : t.stamp) out.Put(v);
  out.Put(t.current);
  for (int32_t v : t.cost) out.Put(static_cast<uint32_t>(v));
  for (const CCellPoint& p : t.parent) {
    out.Put(static_cast<uint32_t>(p.x));
    out.Put(static_cast<uint32_t>(p.y));
  }
  for (int8_t v : t.direction) out.Put(static_cast<uint32_t>(int32_t{v}));
  for (const CLocalNode& n : t.local) {
    for (int32_t v : {n.key, n.heapPos, int32_t{n.x}, int32_t{n.y}}) out.Put(static_cast<uint32_t>(v));
    // A cell the last local search never reached is written as blocked; the
    // next search lays its window anew.
    out.data.push_back(n.passable == CLocalWorld::kUnworked ? 0 : n.passable);
  }
  s->Write(out.data.data(), static_cast<uint32_t>(out.data.size()));
}

int LoadRouteSearchTables(CStream* s) {
  constexpr size_t kCells = CRouteTables::kCells;
  const int32_t remaining = s->GetRemaining();
  if (remaining >= 0 && route_saved::kTableBytes > size_t(remaining)) return route_saved::Fail(s);
  using route_saved::WordAt;
  // Read into tables of their own first, each value written once as it is
  // read: the live tables change only when all is sound.
  CRouteTables::Table<uint32_t> stamp;
  CRouteTables::Table<int32_t> cost;
  CRouteTables::Table<CCellPoint> parent;
  CRouteTables::Table<int8_t> direction;
  CRouteTables::Table<CLocalNode> local;
  stamp.reserve(kCells);
  cost.reserve(kCells);
  parent.reserve(kCells);
  direction.reserve(kCells);
  local.reserve(kCells);
  uint32_t current = 0;
  bool ok = route_saved::ReadRecords(s, kCells, 4, [&](const uint8_t* r, size_t) {
    stamp.push_back(static_cast<uint32_t>(WordAt(r)));
    return true;
  });
  ok = ok && s->ReadU32(&current);
  for (uint32_t v : stamp) ok &= v <= current;  // a later stamp would read as reached in a later search
  ok = ok && route_saved::ReadRecords(s, kCells, 4, [&](const uint8_t* r, size_t) {
    cost.push_back(WordAt(r));
    return true;
  });
  ok = ok && route_saved::ReadRecords(s, kCells, 8, [&](const uint8_t* r, size_t) {
    const CCellPoint p{WordAt(r), WordAt(r + 4)};
    parent.push_back(p);
    return p.x >= 0 && p.y >= 0 && p.x <= 255 && p.y <= 255;
  });
  ok = ok && route_saved::ReadRecords(s, kCells, 4, [&](const uint8_t* r, size_t) {
    const int32_t v = WordAt(r);
    direction.push_back(static_cast<int8_t>(v));
    return v >= -1 && v <= 23;
  });
  ok = ok && route_saved::ReadRecords(s, kCells, 17, [&](const uint8_t* r, size_t i) {
    // The heap position is dropped: no search runs across a save.
    const int32_t x = WordAt(r + 8), y = WordAt(r + 12);
    if (x != int32_t(i & 255) || y != int32_t(i >> 8)) return false;
    CLocalNode n;
    n.key = WordAt(r);
    n.heapPos = -1;
    n.x = static_cast<int16_t>(x);
    n.y = static_cast<int16_t>(y);
    n.passable = r[16];
    local.push_back(n);
    return true;
  });
  if (!ok || !s->IsOk()) return route_saved::Fail(s);
  CRouteTables& live = GetRouteTables();
  live.stamp.swap(stamp);
  live.current = current;
  live.cost.swap(cost);
  live.parent.swap(parent);
  live.direction.swap(direction);
  live.local.swap(local);
  return 1;
}
