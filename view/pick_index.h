// The pick index: the drawn objects' model entities filed by where their
// ray boxes lie on the ground plane, made once per drawn list. A pick
// ray-tests only the entries filed on the cells its path crosses between
// the highest and the lowest box, in the list's order, so it picks what a
// test of every object in the list would.
#pragma once

#include <cstdint>
#include <vector>

class CStoreable;
class CVisualMeshEntity;
struct c_RAY;

class CPickIndex {
 public:
  struct Entry {
    CStoreable* object;
    CVisualMeshEntity* entity;  // the first in the mesh-entity pool showing it; null for none
  };

  // Files the objects (an object listed twice once, at its first place) with
  // their entities' boxes as they are now.
  void Build(const std::vector<CStoreable*>& objects);
  // Files the same entries again with their boxes as they are now (the
  // entities unchanged since Build).
  void Refile();
  void Clear();
  // The entries a ray may hit, in list order.
  void Candidates(const c_RAY& ray, std::vector<uint32_t>* out);
  const Entry& At(uint32_t i) const { return m_entries[i]; }
  uint32_t Size() const { return static_cast<uint32_t>(m_entries.size()); }
  // The list it was made from.
  const std::vector<CStoreable*>& Source() const { return m_source; }

 private:
  void FileBoxes();
  void VisitCell(int32_t column, int32_t row, std::vector<uint32_t>* out);

  std::vector<CStoreable*> m_source;
  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_unbounded;  // boxes no cell holds: tested for every ray
  // The filed boxes' union, and the cells over it.
  float m_lo[3] = {}, m_hi[3] = {};
  float m_x0 = 0, m_y0 = 0, m_cell = 1;
  int32_t m_columns = 0, m_rows = 0;
  // Cell c's entries are m_items[m_start[c] .. m_start[c + 1]).
  std::vector<uint32_t> m_start, m_items;
  std::vector<uint32_t> m_seen;  // an entry's last query stamp
  uint32_t m_stamp = 0;
};
