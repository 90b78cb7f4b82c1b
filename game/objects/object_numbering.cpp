/*
 * Hands out object numbers and finds objects by them. The map stores plain pointers, so an object
 * has to be unregistered before it goes away. RegisterObject only returns the number: the caller
 * has to store it in m_nNetNumber, which UnregisterObject and Load compare with the map.
 */
#include "game/objects/object_numbering.h"

#include "engine/Misc/object_stream.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"

CObjectNumbering& ObjectNumbering() {
  // Never destroyed: objects that outlive static destruction still leave it.
  static CObjectNumbering* numbering = new CObjectNumbering;
  return *numbering;
}

CObjectNumbering::~CObjectNumbering() { m_objects.clear(); }

int32_t CObjectNumbering::RegisterObject(CStoreable* object) {
  if (!object) return -1;
  // An object that already has a number keeps it, and neither the counter nor the map changes.
  if (object->m_nNetNumber >= 0) return object->m_nNetNumber;
  const int32_t number = m_counter++;
  m_objects[number] = object;
  return number;
}

void CObjectNumbering::UnregisterObject(CStoreable* object) {
  if (!object || object->m_nNetNumber < 0) return;
  auto it = m_objects.find(object->m_nNetNumber);
  // The entry must point to this very object, so one carrying an outdated number cannot remove
  // another's entry.
  if (it == m_objects.end() || it->second != object) return;
  m_objects.erase(it);
}

bool CObjectNumbering::Lists(const CStoreable* object) const {
  if (!object) return false;
  // Searches by address instead of by m_nNetNumber, so the pointer is not dereferenced and may
  // belong to an object already destroyed.
  for (const auto& [number, o] : m_objects)
    if (o == object) return true;
  return false;
}

CStoreable* CObjectNumbering::Find(int32_t number) const {
  auto it = m_objects.find(number);
  if (it == m_objects.end()) return nullptr;
  // The added reference belongs to the caller, who has to release it.
  it->second->AddRef();
  return it->second;
}

void CObjectNumbering::Clear() {
  m_objects.clear();
  m_counter = 1;
}

void CObjectNumbering::Hash(CStateHash& hash) const {
  hash.AddI32(m_counter);
  hash.AddU32(uint32_t(m_objects.size()));
  // The map iterates in number order, so peers with the same numbers hash the same sequence;
  // addresses, which differ between machines, stay out.
  for (const auto& entry : m_objects) hash.AddI32(entry.first);
}

void CObjectNumbering::Save(CObjectStream* stream) const {
  stream->WriteU32(uint32_t(m_counter));
  stream->WriteU32(uint32_t(m_objects.size()));
  for (const auto& [number, object] : m_objects) {
    stream->WriteU32(uint32_t(number));
    stream->WriteObjectRef(object);
  }
}

int32_t CObjectNumbering::Load(CObjectStream* stream) {
  Clear();
  uint32_t counter = 0, count = 0;
  if (!stream->ReadU32(&counter) || !stream->ReadU32(&count) || int32_t(counter) < 1 || count > 0x100000) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    if (!stream->ReadU32(&key)) return 0;
    CSerializable* object = stream->ReadObjectRef();
    if (!stream->IsOk()) return 0;
    // Numbered objects stand in a world, read before this block: one made
    // here would be held by nobody.
    if (object && (!dynamic_cast<CStoreable*>(object) || stream->MadeByLastRead(object))) {
      stream->RefuseRead(object);
      return 0;
    }
    // An entry is skipped, not treated as damage, when its object is null, its key lies outside 1
    // to counter - 1, or the object carries another number. With counter 5, keys 1 to 4 are
    // accepted. The objects must therefore have their numbers loaded before this runs.
    if (!object || int32_t(key) <= 0 || int32_t(key) >= int32_t(counter)) continue;
    auto* refObject = dynamic_cast<CStoreable*>(object);
    if (!refObject || refObject->m_nNetNumber != int32_t(key)) continue;
    m_objects[int32_t(key)] = refObject;
  }
  // Restored from the stream rather than from the highest key, so numbers given back before the
  // save are not handed out again.
  m_counter = int32_t(counter);
  return 1;
}
