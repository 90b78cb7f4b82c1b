/*
 * Maps class IDs to creators and carries object references through streams. Lookups first make
 * sure the object model's own classes are registered, then walk the list, and fall back to the
 * classes known to the object stream. The stream in turn reaches this list through the two
 * adapters in kGameObjectFactory. The reference helpers work only on a CObjectStream and mark
 * another kind of stream as failed.
 */
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/unit_land_records.h"

// Constant-initialized, so registrations run by static constructors in other source files find a
// valid list whatever their order.
CObjectFactoryRecord* ObjectFactoryList = nullptr;

namespace {

CObjectFactoryRecord* FindFactoryRecord(uint32_t classId) {
  RegisterObjectModelClasses();
  for (CObjectFactoryRecord* r = ObjectFactoryList; r; r = r->pNext)
    if (r->nClassID == classId) return r;
  return nullptr;
}

int FactoryWriteClassId(CStream* stream, CSerializable* object) { return WriteObjectClassID(stream, object); }
CSerializable* FactoryReadAndCreate(CStream* stream) { return ReadObjectClassID(stream); }

const ObjectFactory kGameObjectFactory = {FactoryWriteClassId, FactoryReadAndCreate};

}  // namespace

void InstallObjectFactory() {
  SetObjectFactory(&kGameObjectFactory);
  RegisterObjectModelClasses();
}

void RegisterObjectModelClasses() {
  static bool registered = false;
  if (registered) return;
  // Set before the calls below: RegisterObjectFactory comes back here through
  // InstallObjectFactory, and the nested call must return at once instead of starting over.
  registered = true;
  RegisterCommandClass();
  RegisterUnitLandClasses();
  RegisterPassiveClasses();
}

namespace {
// Linked in with anything of the factory: the object stream uses it from
// the start.
[[maybe_unused]] const bool g_factoryInstalled = (InstallObjectFactory(), true);
}  // namespace

int RegisterObjectFactory(CObjectFactoryRecord* record) {
  if (!record || !record->pCreate || record->nClassID == 0) return 0;
  // The whole list is checked before linking. Pushing a listed record again would overwrite its
  // pNext and could close the list into a loop; for a repeated class ID the first registration
  // stays.
  for (CObjectFactoryRecord* r = ObjectFactoryList; r; r = r->pNext)
    if (r == record || r->nClassID == record->nClassID) return 0;
  record->pNext = ObjectFactoryList;
  ObjectFactoryList = record;
  InstallObjectFactory();
  return 1;
}

CSerializable* CreateObjectByClassID(uint32_t classId) {
  // A listed record decides the outcome: if its creator returns null, the engine's classes are not
  // tried.
  if (CObjectFactoryRecord* r = FindFactoryRecord(classId)) return r->pCreate();
  ObjectCreateFunction create = classId ? FindObjectClass(classId) : nullptr;
  return create ? create() : nullptr;
}

int WriteObjectClassID(CStream* stream, CSerializable* object) {
  if (!object) return 0;
  uint32_t id = object->GetClassID();
  // The ID is checked before anything is written, so a refused object leaves the stream's position
  // and state as they were.
  if (id == 0 || (!FindFactoryRecord(id) && !FindObjectClass(id))) return 0;
  stream->WriteU32(id);
  return stream->IsOk() ? 1 : 0;
}

CSerializable* ReadObjectClassID(CStream* stream) {
  uint32_t id = 0;
  if (!stream->ReadU32(&id) || !stream->IsOk()) return nullptr;
  // Null here can also mean an unknown class ID, in which case the stream itself may still be in
  // its good state.
  return CreateObjectByClassID(id);
}

void WriteObjectReference(CStream* stream, CSerializable* object) {
  if (CObjectStream* os = dynamic_cast<CObjectStream*>(stream)) {
    os->WriteRef(object);
    return;
  }
  // Only a good stream is marked, so an earlier error is kept; the readers below do the same.
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_BAD_CALL;
}

void RefuseObjectReference(CStream* stream, CSerializable* object) {
  if (CObjectStream* os = dynamic_cast<CObjectStream*>(stream))
    os->RefuseRead(object);
  else if (stream->m_State == STREAM_OK)
    stream->m_State = STREAM_ERROR;
}

CSerializable* ReadOwnedObjectReference(CStream* stream) {
  if (CObjectStream* os = dynamic_cast<CObjectStream*>(stream)) return os->ReadOwnedRef();
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_BAD_CALL;
  return nullptr;
}

CSerializable* ReadBorrowedObjectReference(CStream* stream) {
  if (CObjectStream* os = dynamic_cast<CObjectStream*>(stream)) return os->ReadBorrowedRef();
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_BAD_CALL;
  return nullptr;
}

CSerializable* ReadObjectReference(CStream* stream) {
  if (CObjectStream* os = dynamic_cast<CObjectStream*>(stream)) return os->ReadRef();
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_BAD_CALL;
  return nullptr;
}
