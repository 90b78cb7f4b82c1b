// The world's map markers and briefing history.
#include <algorithm>

#include "engine/Misc/stream.h"
#include "engine/Misc/refobject.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace world_markers {

// Count and grow-by of a saved array whose records take at least minBytes;
// -1 when the count is negative or cannot fit in the stream.
int32_t ReadCount(CStream* s, uint32_t minBytes) {
  int32_t count = 0;
  uint32_t growBy = 0;
  if (!s->ReadI32(&count) || !s->ReadU32(&growBy) || count < 0) return -1;
  int32_t remaining = s->GetRemaining();
  // The product is taken in 64 bits so a huge count cannot wrap past the test. With 24-byte
  // records a count of 10 needs 240 bytes, so 239 left gives -1 before the caller allocates
  // anything. A negative remaining skips the test.
  if (remaining >= 0 && int64_t(count) * minBytes > remaining) return -1;
  return count;
}

// Keeps an error the stream already has, and returns 0 so a reader can fail in one statement.
int Fail(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return 0;
}

void WriteLines(CStream* s, const std::vector<CWString>& lines) {
  s->WriteU32(static_cast<uint32_t>(lines.size()));
  s->WriteU32(0);
  for (const CWString& line : lines) StreamWriteWString(s, line);
}

bool ReadLines(CStream* s, std::vector<CWString>* lines) {
  // Even an empty line is counted as 4 bytes, which bounds the allocation below by the data left.
  int32_t n = ReadCount(s, 4);
  if (n < 0) return false;
  lines->assign(static_cast<size_t>(n), CWString());
  for (CWString& line : *lines)
    if (!StreamReadWString(s, line)) return false;
  return true;
}

}  // namespace world_markers

// Returns the new marker's id. The object marker counter sticks at INT32_MAX, so from there on
// sound-event markers share that id instead of overflowing.
int32_t CWorld::AddMapMarker(int32_t x, int32_t y, int32_t z, int32_t lifetime, int32_t kind) {
  CMapMarker m;
  m.x = x;
  m.y = y;
  m.z = z;
  m.lifetime = lifetime;
  // Sound-event markers come from this machine's talk of its local player:
  // like object markers they take ids from the objects' counter.
  if (kind == MAP_MARKER_SOUND_EVENT)
    m.id = m_nNextObjectMarkerId < INT32_MAX ? m_nNextObjectMarkerId++ : INT32_MAX;
  else
    m.id = m_nNextMarkerId++;
  m.kind = kind;
  m_arrMapMarkers.push_back(m);
  return m.id;
}

// Removes the first match only and ignores z; a second script marker on the same spot needs
// another call.
void CWorld::RemoveScriptMapMarkerAt(int32_t x, int32_t y) {
  for (auto it = m_arrMapMarkers.begin(); it != m_arrMapMarkers.end(); ++it)
    if (it->kind == MAP_MARKER_SCRIPT && it->x == x && it->y == y) {
      m_arrMapMarkers.erase(it);
      return;
    }
}

void CWorld::UpdateMapMarkers() {
  for (size_t i = 0; i < m_arrMapMarkers.size();) {
    CMapMarker& m = m_arrMapMarkers[i];
    // A negative lifetime is never counted down, so that marker stays. A lifetime of 3 goes on the
    // third call; 0 and 1 both go on the first.
    if (m.lifetime < 0 || --m.lifetime > 0) {
      ++i;
      continue;
    }
    // The index stays put, because the next marker has moved into this slot.
    m_arrMapMarkers.erase(m_arrMapMarkers.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Takes over the caller's reference: none is added here, and the world releases it when the mark
// leaves the list. Both arrays must change together, since they are matched by index.
void CWorld::AddTrackMark(CRefObject* marks) {
  if (!marks) return;
  m_arrTrackMarks.push_back(marks);
  m_arrTrackMarkLifetimes.push_back(kTrackMarkLifetime);
}

void CWorld::UpdateTrackMarks() {
  auto finished = GetWorldHooks().isTrackMarkFinished;
  for (size_t i = 0; i < m_arrTrackMarks.size();) {
    CRefObject* marks = m_arrTrackMarks[i];
    // The lifetime is tested before it is lowered, so a mark with 2 left survives two calls and
    // goes on the third, unlike a map marker. The hook can end it sooner.
    if (m_arrTrackMarkLifetimes[i] != 0 && !(finished && finished(marks))) {
      --m_arrTrackMarkLifetimes[i];
      ++i;
      continue;
    }
    m_arrTrackMarks.erase(m_arrTrackMarks.begin() + static_cast<std::ptrdiff_t>(i));
    m_arrTrackMarkLifetimes.erase(m_arrTrackMarkLifetimes.begin() + static_cast<std::ptrdiff_t>(i));
    // Released last, once neither array refers to the mark any more.
    marks->Release();
  }
}

// The list is emptied before the first release, so it never holds a pointer already given up.
void CWorld::ReleaseTrackMarks() {
  std::vector<CRefObject*> marks;
  marks.swap(m_arrTrackMarks);
  m_arrTrackMarkLifetimes.clear();
  for (CRefObject* m : marks) m->Release();
}

void CWorld::AddBriefing(const std::vector<CWString>& first, const std::vector<CWString>& second) {
  m_arrBriefings.push_back({m_nTick, m_nSeconds, first, second});
}

void CWorld::WriteMapMarkers(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_arrMapMarkers.size()));
  s->WriteU32(0);
  for (const CMapMarker& m : m_arrMapMarkers)
    for (int32_t v : {m.x, m.y, m.z, m.lifetime, m.id, m.kind}) s->WriteU32(static_cast<uint32_t>(v));
}

int CWorld::ReadMapMarkers(CStream* s) {
  // Six 4-byte fields make 24 bytes a marker. They are read into a local list, so a failed read
  // leaves the world's markers as they were.
  int32_t n = world_markers::ReadCount(s, 24);
  if (n < 0) return world_markers::Fail(s);
  std::vector<CMapMarker> markers(static_cast<size_t>(n));
  for (CMapMarker& m : markers)
    for (int32_t* v : {&m.x, &m.y, &m.z, &m.lifetime, &m.id, &m.kind})
      if (!s->ReadI32(v)) return world_markers::Fail(s);
  m_arrMapMarkers = std::move(markers);
  return 1;
}

void CWorld::WriteBriefings(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_arrBriefings.size()));
  s->WriteU32(0);
  for (const CBriefing& b : m_arrBriefings) {
    s->WriteU32(static_cast<uint32_t>(b.nTick));
    s->WriteU32(static_cast<uint32_t>(b.nSecond));
    world_markers::WriteLines(s, b.first);
    world_markers::WriteLines(s, b.second);
  }
}

int CWorld::ReadBriefings(CStream* s) {
  // The smallest briefing is 24 bytes: tick and second take 8, and two empty line lists take 8
  // each for count and grow-by.
  int32_t n = world_markers::ReadCount(s, 24);
  if (n < 0) return world_markers::Fail(s);
  std::vector<CBriefing> list(static_cast<size_t>(n));
  for (CBriefing& b : list)
    if (!s->ReadI32(&b.nTick) || !s->ReadI32(&b.nSecond) || !world_markers::ReadLines(s, &b.first) ||
        !world_markers::ReadLines(s, &b.second))
      return world_markers::Fail(s);
  m_arrBriefings = std::move(list);
  return 1;
}
