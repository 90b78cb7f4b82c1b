#include "engine/Misc/refobject.h"

#include "engine/Misc/stream.h"

void CSerializable::Load(CStream*) {}
void CSerializable::Save(CStream*) {}
CSerializable::~CSerializable() = default;
uint32_t CSerializable::GetClassID() const { return 0; }

// The saved form of every counted object begins with its count (4 bytes). A
// failed read leaves the count as it was; the caller tests the stream.
void CRefObject::Load(CStream* stream) { stream->ReadI32(&m_nRefCount); }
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
