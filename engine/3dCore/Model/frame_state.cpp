/*
 * Reads named frame ranges from a text file, shares them between instances through a counted
 * cache, and keeps each instance's world, normal and mesh matrices. Acquire finds or loads the
 * master for a name and returns an instance whose States points at the master's records; Release
 * drops the instance and, with the last one, the master. The cache exists only between Init and
 * Shutdown, and Acquire and Release report an error outside that span.
 */
#include "engine/3dCore/Model/frame_state.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

namespace frame_state {

// One cached master, which the entry owns. refCount counts the instances handed out and starts at
// 1 because an entry is created for its first instance.
struct Entry {
  std::unique_ptr<c_FRAME_STATE> master;
  char name[512] = {};
  int32_t noName = 0;
  int32_t refCount = 1;
};

// Null while the cache is not initialised; Exists tests just that.
std::vector<std::unique_ptr<Entry>>* g_entries = nullptr;

}  // namespace frame_state

// A new state looks at its own records, as a master should; CreateInstance redirects States for
// instances.
c_FRAME_STATE::c_FRAME_STATE() {
  World.SetIdentity();
  Normal.SetIdentity();
  States = &Records;
}

// Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of 2 along
// x becomes 0.5 along x.
c_MATRIX NormalMatrixOf(const c_MATRIX& m) {
  c_MATRIX inverse = m;
  inverse.Invert();
  c_MATRIX result;
  inverse.Transpose(result);
  return result;
}

namespace frame_state {

// The flags are BOOL keys; files written as INT keys read as well.
void ReadFlag(TexParser* parser, int token, const char* name, int32_t* out) {
  // The numeric token is tried first, the key name only if that fails.
  if (!parser->GetInt(token, out, 0)) parser->GetInt(name, out, 0);
}

}  // namespace frame_state

// Never returns null: a missing or unreadable file gives a state without records, which the caller
// owns.
c_FRAME_STATE* c_FRAME_STATE::Load(const char* fileName) {
  auto* state = new c_FRAME_STATE();
  if (!fileName || !EngineFileExists(fileName)) return state;
  std::unique_ptr<TexParser> parser(TexParser::OpenReadText(fileName));
  if (parser->GetLevel() < 1) return state;
  int32_t count = 0;
  parser->GetInt("NumFramestates", &count, 0);
  for (int32_t i = 0; i < count; ++i) {
    c_FRAME_STATE_RECORD record;
    if (!parser->EnterBlock(i)) {
      // Blocks are read until the first missing one; nothing is reserved
      // from the count.
      ReportError(nullptr);
      break;
    }
    parser->GetFloat("FramestateFrom", &record.From, 1);
    parser->GetFloat("FramestateTo", &record.To, 1);
    frame_state::ReadFlag(parser.get(), 64, "FramestateMorphable", &record.Morphable);
    frame_state::ReadFlag(parser.get(), 65, "FramestateLoopable", &record.Loopable);
    parser->GetString("FramestateName", record.Name, sizeof(record.Name), 0);
    parser->LeaveBlock();
    // A repeated name is reported but still stored. The lookups stop at the first match, so the
    // earlier record is the one found.
    for (const c_FRAME_STATE_RECORD& earlier : state->Records)
      if (std::strcmp(earlier.Name, record.Name) == 0)
        ReportError("Duplicate state [%s] found in [%s] !", record.Name, fileName);
    state->Records.push_back(record);
  }
  return state;
}

// States points into the master's vector without copying it, so the master must outlive the
// instance. Without a master the instance uses its own empty list.
c_FRAME_STATE* c_FRAME_STATE::CreateInstance(c_FRAME_STATE* master) {
  auto* state = new c_FRAME_STATE();
  state->Master = master;
  state->States = master ? &master->Records : &state->Records;
  return state;
}

// A state from frame 10 to frame 35 has length 25.
float c_FRAME_STATE::GetStateLength(const char* name) const {
  if (States && name)
    for (const c_FRAME_STATE_RECORD& r : *States)
      if (std::strcmp(r.Name, name) == 0) return r.To - r.From;
  return -1.0f;
}

// Searches in the same order as GetStateLength, so with duplicate names both describe the same
// record.
float c_FRAME_STATE::GetStateStart(const char* name) const {
  if (States && name)
    for (const c_FRAME_STATE_RECORD& r : *States)
      if (std::strcmp(r.Name, name) == 0) return r.From;
  return -1.0f;
}

void c_FRAME_STATE::SetWorldMatrix(const c_MATRIX& m) {
  // An unchanged matrix skips the inverse. The flag is needed because before the first call Normal
  // has not been derived from World.
  if (m_normalOfWorld && std::memcmp(&World, &m, sizeof(c_MATRIX)) == 0) return;
  World = m;
  Normal = NormalMatrixOf(m);
  m_normalOfWorld = true;
}

void c_FRAME_STATE::SetMeshMatrix(const c_MATRIX& m, int32_t i) { SetMeshMatrix(m, NormalMatrixOf(m), i); }

// MeshWorld and MeshNormal always grow together, so one index serves both. New meshes must come in
// order: with two stored, index 2 appends and index 3 is refused.
void c_FRAME_STATE::SetMeshMatrix(const c_MATRIX& m, const c_MATRIX& normal, int32_t i) {
  const auto size = static_cast<int32_t>(MeshWorld.size());
  if (i < 0 || i > size) {
    ReportError(nullptr);
    return;
  }
  if (i == size) {
    MeshWorld.push_back(m);
    MeshNormal.push_back(normal);
  } else {
    MeshWorld[static_cast<size_t>(i)] = m;
    MeshNormal[static_cast<size_t>(i)] = normal;
  }
}

namespace c_FRAME_STATE_MANAGER {

using frame_state::Entry;
using frame_state::g_entries;

void Init() {
  // A repeated Init first frees the old cache and so starts empty.
  Shutdown();
  g_entries = new std::vector<std::unique_ptr<Entry>>();
}

// Destroys the masters whatever their counts, so instances must be released first: their States
// point into those masters.
void Shutdown() {
  delete g_entries;
  g_entries = nullptr;
}

bool Exists() { return g_entries != nullptr; }

c_FRAME_STATE* Acquire(const char* name) {
  if (!g_entries) {
    ReportError(nullptr);
    return nullptr;
  }
  if (name) {
    for (auto& e : *g_entries) {
      // Entries made without a name, or with an empty one, are not shared; such a request gets its
      // own entry each time.
      if (e->noName || !e->name[0]) continue;
      if (ComparePaths(e->name, name) == 0) {
        ++e->refCount;
        return c_FRAME_STATE::CreateInstance(e->master.get());
      }
    }
  }
  auto entry = std::make_unique<Entry>();
  if (name) {
    std::snprintf(entry->name, sizeof(entry->name), "%s", name);
    // A name whose file is missing is cached too, with an empty master, so later requests for it
    // do not try to load again.
    entry->master.reset(c_FRAME_STATE::Load(name));
  } else {
    entry->noName = 1;
    entry->master.reset(c_FRAME_STATE::Load(nullptr));
  }
  // This first instance is already covered by the entry's initial count of 1.
  c_FRAME_STATE* copy = c_FRAME_STATE::CreateInstance(entry->master.get());
  g_entries->push_back(std::move(entry));
  return copy;
}

void Release(c_FRAME_STATE* state) {
  if (!g_entries) {
    ReportError(nullptr);
    return;
  }
  if (!state) return;
  // Master is read before the delete, since it is the key for finding the entry afterwards.
  c_FRAME_STATE* master = state->Master;
  delete state;
  for (size_t i = 0; i < g_entries->size(); ++i) {
    if ((*g_entries)[i]->master.get() != master) continue;
    // Erasing the entry deletes the master with it.
    if (--(*g_entries)[i]->refCount == 0) g_entries->erase(g_entries->begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

int32_t EntryCount() { return g_entries ? static_cast<int32_t>(g_entries->size()) : 0; }

int32_t EntryRefCount(const c_FRAME_STATE* master) {
  if (g_entries)
    for (auto& e : *g_entries)
      if (e->master.get() == master) return e->refCount;
  return 0;
}

}  // namespace c_FRAME_STATE_MANAGER

// Blocks are numbered from 0 as Load expects, and the flags use tokens 64 and 65, the ones
// ReadFlag tries first. Returns 0 if the file cannot be opened.
int32_t WriteFrameStateFile(const char* fileName, const std::vector<c_FRAME_STATE_RECORD>& records) {
  std::unique_ptr<TexParser> writer(TexParser::OpenWriteText(fileName));
  if (!writer) return 0;
  const auto count = static_cast<int32_t>(records.size());
  writer->PutInt("NumFramestates", &count);
  for (int32_t i = 0; i < count; ++i) {
    const c_FRAME_STATE_RECORD& r = records[static_cast<size_t>(i)];
    writer->BeginBlock(i);
    writer->PutString("FramestateName", r.Name);
    writer->PutFloat("FramestateFrom", &r.From);
    writer->PutFloat("FramestateTo", &r.To);
    writer->PutInt(64, r.Morphable);  // FramestateMorphable, BOOL
    writer->PutInt(65, r.Loopable);   // FramestateLoopable, BOOL
    writer->EndBlock();
  }
  return 1;
}
