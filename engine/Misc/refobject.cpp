#include "engine/Misc/refobject.h"

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"

void CSerializable::Load(CStream*) {}
void CSerializable::Save(CStream*) {}
namespace refobject {
void (*g_destroyHook)(const void* object) = nullptr;
}  // namespace refobject

void SetSerializableDestroyHook(void (*hook)(const void* object)) { refobject::g_destroyHook = hook; }

CSerializable::~CSerializable() {
  if (refobject::g_destroyHook) refobject::g_destroyHook(this);
}
uint32_t CSerializable::GetClassID() const { return 0; }

// The saved form of every counted object begins with its count (4 bytes). The
// stored count is not trusted (a damaged or cyclic save would release objects
// still held): an object an object stream creates keeps the reference it was
// created with for that stream until it closes, and each counted holder that
// reads a reference to it adds its own. An object loaded in place keeps its
// count.
void CRefObject::Load(CStream* stream) {
  int32_t stored = 0;
  stream->ReadI32(&stored);
  if (auto* objects = dynamic_cast<CObjectStream*>(stream)) objects->HoldUntilClose(this);
}
void CRefObject::Save(CStream* stream) { stream->WriteU32(static_cast<uint32_t>(m_nRefCount)); }

int32_t CRefObject::Release() {
  int32_t count = --m_nRefCount;
  if (count == 0) {
    delete this;
    return 0;
  }
  return count;
}

int32_t CRefObjectUnsaved::Release() {
  int32_t count = --m_nRefCount;
  if (count == 0) {
    delete this;
    return 0;
  }
  return count;
}

CRefCounted::~CRefCounted() = default;

int32_t CRefCounted::Release() {
  int32_t count = --m_nRefCount;
  if (count == 0) {
    delete this;
    return 0;
  }
  return count;
}

int32_t ReleaseRef(CRefCounted* object) { return object->Release(); }
