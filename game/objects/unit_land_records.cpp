/*
 * Allocates unit-land requests, groups and formation slots from pools, registers their classes
 * with the object factory and moves them to and from streams, along with an insertion-ordered
 * object map and the registry that ties them together. Each Load reads in exactly the order its
 * Save wrote. CUnitLandRegistry::Load clears itself, then reads its groups, its two maps and its
 * list, stopping once the stream goes bad. Damaged data is reported only through the stream's
 * state, so callers must check that after loading.
 */
#include "game/objects/unit_land_records.h"

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"

namespace {

const uint32_t kUnitLandVersion = 0x04025653;  // 2.4

bool UnitLandStreamOk(CStream* stream) { return stream->IsOk(); }

void LandDamaged(CStream* stream) {
  // A state other than OK is kept, so the first failure is the one that stays.
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

}  // namespace

CObjectPool& GetUnitLandRequestPool() {
  // Built on first use, which makes allocation independent of the order of static initialisation.
  static CObjectPool pool(sizeof(CUnitLandRequest), true);
  return pool;
}
CObjectPool& GetUnitLandGroupPool() {
  static CObjectPool pool(sizeof(CUnitLandGroup), true);
  return pool;
}
CObjectPool& GetUnitLandFormationSlotPool() {
  static CObjectPool pool(sizeof(CUnitLandFormationSlot), true);
  return pool;
}

// The size is ignored because the pool's slots fit exactly this class; a larger derived class
// needs its own operators. Being noexcept, a null from the pool makes the new expression yield
// null without running the constructor.
void* CUnitLandRequest::operator new(size_t) noexcept { return GetUnitLandRequestPool().Alloc(); }
void CUnitLandRequest::operator delete(void* p) noexcept { GetUnitLandRequestPool().Free(p); }
void* CUnitLandGroup::operator new(size_t) noexcept { return GetUnitLandGroupPool().Alloc(); }
void CUnitLandGroup::operator delete(void* p) noexcept { GetUnitLandGroupPool().Free(p); }
void* CUnitLandFormationSlot::operator new(size_t) noexcept { return GetUnitLandFormationSlotPool().Alloc(); }
void CUnitLandFormationSlot::operator delete(void* p) noexcept { GetUnitLandFormationSlotPool().Free(p); }

void RegisterUnitLandClasses() {
  static CObjectFactoryRegistration<CUnitLandRequest> request(CLASS_UNIT_LAND_REQUEST);
  static CObjectFactoryRegistration<CUnitLandGroup> group(CLASS_UNIT_LAND_GROUP);
  static CObjectFactoryRegistration<CUnitLandFormationSlot> slot(CLASS_UNIT_LAND_FORMATION_SLOT);
}

void CUnitLandRequest::Save(CStream* stream) {
  CRefObject::Save(stream);
  for (CSerializable* object : m_pObjects) WriteObjectReference(stream, object);
  for (int32_t v : m_nValues) stream->WriteU32(static_cast<uint32_t>(v));
}

void CUnitLandRequest::Load(CStream* stream) {
  CRefObject::Load(stream);
  // Uncounted links to objects their owners hold: one first read here has none.
  for (CSerializable*& object : m_pObjects) object = ReadBorrowedObjectReference(stream);
  for (int32_t& v : m_nValues) stream->ReadI32(&v);
}

void CUnitLandGroup::Save(CStream* stream) {
  CRefObject::Save(stream);
  // The second lead value goes first and the first near the end; Load depends on this order.
  stream->WriteU32(static_cast<uint32_t>(m_nLead[1]));
  m_Members[0].Save(stream);
  m_Members[1].Save(stream);
  for (int32_t v : m_nValues) stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(static_cast<uint32_t>(m_nLead[0]));
  stream->WriteU32(static_cast<uint32_t>(m_nLast));
}

void CUnitLandGroup::Load(CStream* stream) {
  CRefObject::Load(stream);
  stream->ReadI32(&m_nLead[1]);
  m_Members[0].Load(stream);
  m_Members[1].Load(stream);
  for (int32_t& v : m_nValues) stream->ReadI32(&v);
  stream->ReadI32(&m_nLead[0]);
  stream->ReadI32(&m_nLast);
  // Members are requests, the second list slots: anything else (a group
  // listing groups could hold itself) is damaged data.
  for (int32_t i = 0; i < m_Members[0].GetSize(); ++i)
    if (!dynamic_cast<CUnitLandRequest*>(m_Members[0][i])) LandDamaged(stream);
  // A null is allowed here, while in the first list it counts as damage. Bad entries stay listed;
  // only the stream is marked.
  for (int32_t i = 0; i < m_Members[1].GetSize(); ++i)
    if (m_Members[1][i] && !dynamic_cast<CUnitLandFormationSlot*>(m_Members[1][i])) LandDamaged(stream);
}

void CUnitLandGroup::DropStreamLinks() {
  AddRef();  // a group listing itself stays until its lists are gone
  for (auto& list : m_Members) list.RemoveAll();
  // May destroy the group, so no member may be touched after it.
  Release();
}

void CUnitLandFormationSlot::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_nX));
  stream->WriteU32(static_cast<uint32_t>(m_nY));
}

void CUnitLandFormationSlot::Load(CStream* stream) {
  // Its saved form has no count; read from an object stream it is counted
  // like every other counted object (by its holders).
  if (auto* objects = dynamic_cast<CObjectStream*>(stream)) objects->HoldUntilClose(this);
  stream->ReadI32(&m_nX);
  stream->ReadI32(&m_nY);
}

// ---------------------------------------------------------------------------

int32_t CUnitLandObjectMap::Find(CSerializable* key) const {
  // m_Index gives the position in m_pEntries, and every change must keep the two in step.
  const auto it = m_Index.find(key);
  return it == m_Index.end() ? -1 : it->second;
}

void CUnitLandObjectMap::SetAt(CSerializable* key, CRefObject* value) {
  int32_t i = Find(key);
  if (i < 0) {
    if (m_nCount == m_nCapacity) {
      int32_t capacity = m_nCapacity < 8 ? 8 : m_nCapacity * 2;
      Entry* grown = static_cast<Entry*>(MemAlloc(sizeof(Entry) * capacity));
      // A plain copy: references move with the entries, so no counts change.
      for (int32_t k = 0; k < m_nCount; ++k) grown[k] = m_pEntries[k];
      MemFree(m_pEntries);
      m_pEntries = grown;
      m_nCapacity = capacity;
    }
    i = m_nCount++;
    m_pEntries[i] = {key, nullptr};
    m_Index[key] = i;
  }
  // Counted before the old value is released: setting the same value again could otherwise destroy
  // it. Keys are not counted.
  if (value) value->AddRef();
  if (m_pEntries[i].pValue) m_pEntries[i].pValue->Release();
  m_pEntries[i].pValue = value;
}

CRefObject* CUnitLandObjectMap::Lookup(CSerializable* key) const {
  int32_t i = Find(key);
  return i < 0 ? nullptr : m_pEntries[i].pValue;
}

int32_t CUnitLandObjectMap::RemoveKey(CSerializable* key) {
  int32_t i = Find(key);
  if (i < 0) return 0;
  CRefObject* value = m_pEntries[i].pValue;
  m_Index.erase(key);
  // Closes the gap by shifting, which keeps insertion order, the order Save writes. Removing entry
  // 1 of 4 moves 2 to 1 and 3 to 2, and their index follows.
  for (int32_t k = i; k + 1 < m_nCount; ++k) {
    m_pEntries[k] = m_pEntries[k + 1];
    m_Index[m_pEntries[k].pKey] = k;
  }
  --m_nCount;
  // Last, because destroying the value may reach back into the map, which is consistent by now.
  if (value) value->Release();
  return 1;
}

void CUnitLandObjectMap::RemoveAll() {
  // Values may hold the last references to other entries' objects: detach
  // the entries before releasing anything.
  Entry* entries = m_pEntries;
  int32_t count = m_nCount;
  m_pEntries = nullptr;
  m_nCount = m_nCapacity = 0;
  m_Index.clear();
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].pValue) entries[i].pValue->Release();
  MemFree(entries);
}

void CUnitLandObjectMap::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_nCount));
  for (int32_t i = 0; i < m_nCount; ++i) {
    WriteObjectReference(stream, m_pEntries[i].pKey);
    WriteObjectReference(stream, m_pEntries[i].pValue);
  }
}

// Adds to what the map already holds and replaces values of repeated keys; the registry empties it
// first.
void CUnitLandObjectMap::Load(CStream* stream) {
  uint32_t count = 0;
  if (!stream->ReadU32(&count)) return;
  // Each entry takes at least two references.
  if (static_cast<int64_t>(count) * 8 > stream->GetRemaining()) {
    // With 80 bytes left at most 10 entries pass, so a damaged count is refused before the loop.
    LandDamaged(stream);
    return;
  }
  for (uint32_t i = 0; i < count && UnitLandStreamOk(stream); ++i) {
    CSerializable* key = ReadObjectReference(stream);
    CSerializable* object = ReadObjectReference(stream);
    if (!UnitLandStreamOk(stream)) return;
    CRefObject* value = dynamic_cast<CRefObject*>(object);
    // A null object is accepted as a key without a value; one that is not a CRefObject cannot be
    // counted by the map.
    if (object && !value) {
      RefuseObjectReference(stream, object);
      LandDamaged(stream);
      return;
    }
    SetAt(key, value);
  }
}

// ---------------------------------------------------------------------------

void CUnitLandRegistry::RemoveAll() {
  m_Groups.RemoveAll();
  m_ByObject.RemoveAll();
  m_ByController.RemoveAll();
  m_List.RemoveAll();
}

void CUnitLandRegistry::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_Groups.GetCount()));
  // Bucket order, each chain from its head.
  MAP_POSITION pos = m_Groups.GetStartPosition();
  uint32_t key = 0;
  CSerializable* value = nullptr;
  while (pos && m_Groups.GetNextAssoc(pos, key, value)) {
    stream->WriteU32(key);
    WriteObjectReference(stream, value);
  }
  m_ByObject.Save(stream);
  m_ByController.Save(stream);
  m_List.Save(stream);
}

void CUnitLandRegistry::Load(CStream* stream) {
  // Comes before the version check, so loading an older stream leaves an empty registry.
  RemoveAll();
  if (!stream->IsVersionAtLeast(kUnitLandVersion)) return;
  uint32_t count = 0;
  if (!stream->ReadU32(&count)) return;
  if (static_cast<int64_t>(count) * 8 > stream->GetRemaining()) {
    LandDamaged(stream);
    return;
  }
  for (uint32_t i = 0; i < count && UnitLandStreamOk(stream); ++i) {
    uint32_t key = 0;
    stream->ReadU32(&key);
    CSerializable* value = ReadObjectReference(stream);
    if (!UnitLandStreamOk(stream)) return;
    m_Groups.SetAt(key, value);
  }
  m_ByObject.Load(stream);
  // The next section starts where this one ends, so reading on after damage would take its bytes
  // for something else.
  if (!UnitLandStreamOk(stream)) return;
  m_ByController.Load(stream);
  if (!UnitLandStreamOk(stream)) return;
  m_List.Load(stream);
}
