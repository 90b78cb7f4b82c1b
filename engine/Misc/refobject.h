// Root classes of the object model: the serialisable interface and the
// reference-counted bases, with the small release helpers used everywhere.
// Counts are plain integers: counted objects live on the main thread.
#pragma once

#include <cstdint>

class CStream;

// Root of everything that is saved. The four virtual operations keep this
// order in every derived class: Load, Save, destructor, GetClassID.
class CSerializable {
 public:
  virtual void Load(CStream* stream);
  virtual void Save(CStream* stream);
  virtual ~CSerializable();
  virtual uint32_t GetClassID() const;
};

// Called from CSerializable's destructor with the object's address (the
// script layer retires the object's script handle there); null: nothing.
void SetSerializableDestroyHook(void (*hook)(const void* object));

// A saved, counted object: its saved form begins with the reference count,
// which loading does not restore (see Load).
class CRefObject : public CSerializable {
 public:
  CRefObject() = default;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  void AddRef() { ++m_nRefCount; }
  // Drops one reference; destroys the object at 0 and returns the new count.
  // A count already at 0 or below is not guarded against.
  int32_t Release();
  int32_t GetRefCount() const { return m_nRefCount; }

  // Releases the object in a pointer slot when it is not null. The slot keeps
  // its (possibly dangling) value.
  template <class T>
  static void Release(T* const* slot) {
    if (*slot) (*slot)->Release();
  }

 protected:
  CRefObject(const CRefObject&) = delete;
  CRefObject& operator=(const CRefObject&) = delete;

  int32_t m_nRefCount = 1;
};

// Counted like CRefObject but never saved: Load and Save do nothing.
class CRefObjectUnsaved : public CSerializable {
 public:
  CRefObjectUnsaved() = default;

  void AddRef() { ++m_nRefCount; }
  int32_t Release();
  int32_t GetRefCount() const { return m_nRefCount; }

  template <class T>
  static void Release(T* const* slot) {
    if (*slot) (*slot)->Release();
  }

 protected:
  CRefObjectUnsaved(const CRefObjectUnsaved&) = delete;
  CRefObjectUnsaved& operator=(const CRefObjectUnsaved&) = delete;

  int32_t m_nRefCount = 1;
};

// A plain counted object; its only virtual operation is the destructor.
class CRefCounted {
 public:
  CRefCounted() = default;
  virtual ~CRefCounted();

  void AddRef() { ++m_nRefCount; }
  // Same as ReleaseRef(this).
  int32_t Release();
  int32_t GetRefCount() const { return m_nRefCount; }

  template <class T>
  static void Release(T* const* slot) {
    if (*slot) (*slot)->Release();
  }

 protected:
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;

  int32_t m_nRefCount = 1;
};

// Drops one reference of a plain counted object; returns the new count
// (0 when it was destroyed).
int32_t ReleaseRef(CRefCounted* object);

// A two-word holder whose second word is a counted object.
struct CRefHolder {
  uintptr_t m_Tag = 0;
  CRefObject* m_pObject = nullptr;

  void Release() {
    if (m_pObject) m_pObject->Release();
  }
};

// Releases the interface in a pointer slot when it is not null.
template <class T>
inline void ComPtrRelease(T* const* slot) {
  if (*slot) (*slot)->Release();
}
