#include "view/pick_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Math/matrix.h"
#include "view/object_visual.h"

namespace pick_index_cpp {

// Cells are terrain cells unless the boxes spread over more than this many
// a side.
constexpr int32_t kMaxCellsASide = 1024;
// A box wider than this many cells is tested for every ray instead.
constexpr float kMaxBoxCells = 64.0f;
// Boxes are filed, and paths walked, this share of a cell wider, so a box
// the path touches at a cell's edge is met whatever the rounding.
constexpr float kEdge = 1e-3f;

// Object pointers to their first place in the list: open addressing.
class PlaceTable {
 public:
  explicit PlaceTable(size_t count) {
    while ((size_t{1} << m_bits) < count * 2 + 16) ++m_bits;
    m_keys.assign(size_t{1} << m_bits, nullptr);
    m_values.resize(m_keys.size());
  }
  // The object's place, or the one given when it has none yet.
  uint32_t Find(const void* key, uint32_t place) {
    size_t i = Slot(key);
    while (m_keys[i] && m_keys[i] != key) i = (i + 1) & (m_keys.size() - 1);
    if (!m_keys[i]) m_keys[i] = key, m_values[i] = place;
    return m_values[i];
  }
  // The object's place; false when it has none.
  bool Lookup(const void* key, uint32_t* place) const {
    for (size_t i = Slot(key); m_keys[i]; i = (i + 1) & (m_keys.size() - 1))
      if (m_keys[i] == key) return *place = m_values[i], true;
    return false;
  }

 private:
  size_t Slot(const void* key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - m_bits));
  }
  uint32_t m_bits = 4;
  std::vector<const void*> m_keys;
  std::vector<uint32_t> m_values;
};

// A box a cell grid can hold: finite, not inside out, not wider than the cap.
bool Fileable(const c_AABB& b) {
  const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(lo[a]) || !std::isfinite(hi[a]) || lo[a] > hi[a]) return false;
  const float wide = kMaxBoxCells * TERRAIN_CELL_SIZE;
  return hi[0] - lo[0] <= wide && hi[1] - lo[1] <= wide;
}

}  // namespace pick_index_cpp

using namespace pick_index_cpp;

void CPickIndex::Clear() {
  m_source.clear();
  m_entries.clear();
  m_unbounded.clear();
  m_start.clear();
  m_items.clear();
  m_columns = m_rows = 0;
}

void CPickIndex::Build(const std::vector<CStoreable*>& objects) {
  Clear();
  m_source = objects;
  PlaceTable places(objects.size());
  for (CStoreable* o : objects)
    if (o && places.Find(o, Size()) == Size()) m_entries.push_back(Entry{o, nullptr});
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    uint32_t i = 0;
    if (e->m_object && places.Lookup(e->m_object, &i) && !m_entries[i].entity) m_entries[i].entity = e;
  });
  FileBoxes();
}

void CPickIndex::Refile() {
  m_unbounded.clear();
  m_start.clear();
  m_items.clear();
  m_columns = m_rows = 0;
  FileBoxes();
}

void CPickIndex::FileBoxes() {
  // The boxes; an entry without an entity is never hit.
  struct Filed {
    uint32_t entry;
    c_AABB box;
  };
  std::vector<Filed> filed;
  filed.reserve(m_entries.size());
  for (uint32_t i = 0; i < Size(); ++i) {
    CVisualMeshEntity* e = m_entries[i].entity;
    if (!e) continue;
    c_AABB box;
    if (e->GetRayBox(&box) && Fileable(box)) filed.push_back(Filed{i, box});
    else m_unbounded.push_back(i);
  }
  m_seen.assign(m_entries.size(), 0);
  m_stamp = 0;
  if (filed.empty()) return;
  const c_AABB& first = filed.front().box;
  m_lo[0] = first.min.x, m_lo[1] = first.min.y, m_lo[2] = first.min.z;
  m_hi[0] = first.max.x, m_hi[1] = first.max.y, m_hi[2] = first.max.z;
  for (const Filed& f : filed) {
    m_lo[0] = std::min(m_lo[0], f.box.min.x), m_hi[0] = std::max(m_hi[0], f.box.max.x);
    m_lo[1] = std::min(m_lo[1], f.box.min.y), m_hi[1] = std::max(m_hi[1], f.box.max.y);
    m_lo[2] = std::min(m_lo[2], f.box.min.z), m_hi[2] = std::max(m_hi[2], f.box.max.z);
  }
  const float spread = std::max(m_hi[0] - m_lo[0], m_hi[1] - m_lo[1]);
  m_cell = std::max(TERRAIN_CELL_SIZE, spread / static_cast<float>(kMaxCellsASide - 2));
  m_x0 = m_lo[0] - m_cell, m_y0 = m_lo[1] - m_cell;
  m_columns = static_cast<int32_t>((m_hi[0] - m_x0) / m_cell) + 2;
  m_rows = static_cast<int32_t>((m_hi[1] - m_y0) / m_cell) + 2;

  // Each box on every cell it covers, counted first, then laid out.
  const float edge = kEdge * m_cell, x0 = m_x0, y0 = m_y0, cell = m_cell;
  const int32_t columns = m_columns, rows = m_rows;
  struct Span {
    int32_t c0, c1, r0, r1;
  };
  std::vector<Span> spans(filed.size());
  std::vector<uint32_t> start(static_cast<size_t>(columns) * static_cast<size_t>(rows) + 1, 0);
  for (size_t k = 0; k < filed.size(); ++k) {
    const c_AABB& b = filed[k].box;
    Span& r = spans[k];
    r.c0 = std::clamp(static_cast<int32_t>((b.min.x - edge - x0) / cell), 0, columns - 1);
    r.c1 = std::clamp(static_cast<int32_t>((b.max.x + edge - x0) / cell), 0, columns - 1);
    r.r0 = std::clamp(static_cast<int32_t>((b.min.y - edge - y0) / cell), 0, rows - 1);
    r.r1 = std::clamp(static_cast<int32_t>((b.max.y + edge - y0) / cell), 0, rows - 1);
    for (int32_t row = r.r0; row <= r.r1; ++row)
      for (int32_t column = r.c0; column <= r.c1; ++column) ++start[static_cast<size_t>(row) * columns + column + 1];
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  m_items.resize(start.back());
  std::vector<uint32_t> at(start.begin(), start.end() - 1);
  for (size_t k = 0; k < filed.size(); ++k) {
    const Span& r = spans[k];
    for (int32_t row = r.r0; row <= r.r1; ++row)
      for (int32_t column = r.c0; column <= r.c1; ++column)
        m_items[at[static_cast<size_t>(row) * columns + column]++] = filed[k].entry;
  }
  m_start = std::move(start);
  // The union grown by the edge, for the path's clip.
  for (int a = 0; a < 3; ++a) m_lo[a] -= edge, m_hi[a] += edge;
}

void CPickIndex::VisitCell(int32_t column, int32_t row, std::vector<uint32_t>* out) {
  const size_t c = static_cast<size_t>(row) * m_columns + column;
  for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
    const uint32_t i = m_items[k];
    if (m_seen[i] == m_stamp) continue;
    m_seen[i] = m_stamp;
    out->push_back(i);
  }
}

void CPickIndex::Candidates(const c_RAY& ray, std::vector<uint32_t>* out) {
  out->clear();
  if (++m_stamp == 0) {
    std::fill(m_seen.begin(), m_seen.end(), 0u);
    m_stamp = 1;
  }
  out->insert(out->end(), m_unbounded.begin(), m_unbounded.end());
  if (m_columns > 0) {
    // The part of the ray (from its origin on, as a hit must be) inside the
    // filed boxes' union.
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    double tLo = 0.0, tHi = 1e300;
    bool meets = true;
    for (int a = 0; a < 3 && meets; ++a) {
      if (std::fabs(d[a]) < 1e-12) {
        meets = o[a] >= m_lo[a] && o[a] <= m_hi[a];
        continue;
      }
      double t0 = (m_lo[a] - o[a]) / d[a], t1 = (m_hi[a] - o[a]) / d[a];
      if (t0 > t1) std::swap(t0, t1);
      tLo = std::max(tLo, t0), tHi = std::min(tHi, t1);
      meets = tLo <= tHi;
    }
    if (meets) {
      // Its path over the ground in cell units, walked column by column:
      // in each column the rows between where it enters and leaves.
      const double u0 = (o[0] + d[0] * tLo - m_x0) / m_cell, v0 = (o[1] + d[1] * tLo - m_y0) / m_cell;
      const double u1 = (o[0] + d[0] * tHi - m_x0) / m_cell, v1 = (o[1] + d[1] * tHi - m_y0) / m_cell;
      const double ua = std::min(u0, u1), ub = std::max(u0, u1), du = u1 - u0, dv = v1 - v0;
      const auto cellOf = [](double u, int32_t count) {
        return static_cast<int32_t>(std::clamp(std::floor(u), 0.0, static_cast<double>(count - 1)));
      };
      const int32_t firstColumn = cellOf(ua - kEdge, m_columns), lastColumn = cellOf(ub + kEdge, m_columns);
      for (int32_t column = firstColumn; column <= lastColumn; ++column) {
        double va = std::min(v0, v1), vb = std::max(v0, v1);
        if (std::fabs(du) > 1e-12) {
          const double a = std::clamp(static_cast<double>(column) - kEdge, ua, ub);
          const double b = std::clamp(static_cast<double>(column + 1) + kEdge, ua, ub);
          const double va2 = v0 + dv * (a - u0) / du, vb2 = v0 + dv * (b - u0) / du;
          va = std::min(va2, vb2), vb = std::max(va2, vb2);
        }
        const int32_t firstRow = cellOf(va - kEdge, m_rows), lastRow = cellOf(vb + kEdge, m_rows);
        for (int32_t row = firstRow; row <= lastRow; ++row) VisitCell(column, row, out);
      }
    }
  }
  std::sort(out->begin(), out->end());
}
