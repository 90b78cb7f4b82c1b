#include "engine/Misc/refobject.h"

void CSerializable::Load(CStream*) {}
void CSerializable::Save(CStream*) {}
CSerializable::~CSerializable() = default;
uint32_t CSerializable::GetClassID() const { return 0; }

// The saved count is read and written with the stream once it exists; until
// then these behave like the root's.
void CRefObject::Load(CStream*) {}
void CRefObject::Save(CStream*) {}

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
