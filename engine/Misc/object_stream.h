// Object graphs over a stream: each object is written in full at its first
// reference (identity, class ID, its Save data) and by its identity after
// that; reading creates each object once and maps later references to it, so
// shared objects and cycles survive.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/refobject.h"
#include "engine/Misc/stream.h"

// The factory list: class ID -> creator.  The game's object factory replaces
// it through SetObjectFactory.
typedef CSerializable* (*ObjectCreateFunction)();
// 0 when the class ID is taken or the creator is null.
int RegisterObjectClass(uint32_t classId, ObjectCreateFunction create);
void UnregisterObjectClass(uint32_t classId);
// The creator registered above for a class ID, or null.
ObjectCreateFunction FindObjectClass(uint32_t classId);

struct ObjectFactory {
  // Writes the class ID of an object; 0 when its class is not registered.
  int (*writeClassId)(CStream* stream, CSerializable* object);
  // Reads a class ID and creates the object; null when that fails.
  CSerializable* (*readAndCreate)(CStream* stream);
};
// Null restores the factory list above.
void SetObjectFactory(const ObjectFactory* factory);

// Counted objects that hold counted references to others implement it, so
// that objects a refused read created, which may hold each other in cycles,
// can be unlinked and freed.
class IStreamLinks {
 public:
  // Drops every counted reference the object holds to other objects.
  virtual void DropStreamLinks() = 0;

 protected:
  ~IStreamLinks() = default;
};

class CObjectStream : public CStream {
 public:
  CObjectStream() {}
  // Takes ownership of an opened stream; stays closed when it is unusable.
  explicit CObjectStream(CStream* inner) { Attach(inner); }
  ~CObjectStream() override;

  int Attach(CStream* inner);
  int Close() override;
  int ReadBlock(void* dest, uint32_t* length, int32_t position) override;
  int WriteBlock(const void* src, uint32_t* length, int32_t position) override;
  int FlushDevice() override;

  // What callers use.
  virtual void WriteRef(CSerializable* object) { WriteObjectRef(object); }
  virtual void WriteObjectRef(CSerializable* object);
  virtual CSerializable* ReadRef() { return ReadObjectRef(); }
  virtual CSerializable* ReadObjectRef();
  virtual CSerializable* CreateObject(uint32_t identity);
  virtual int WriteObject(CSerializable* object);

  // A counted object this stream creates keeps its creation reference for
  // the stream, released when the stream closes: objects no holder took go
  // then. What ReadRef hands out is borrowed; a holder that keeps it adds a
  // reference. CRefObject::Load calls this; other objects are not held.
  void HoldUntilClose(CRefObject* object);
  // Unlinks every counted object this stream created and still holds
  // (IStreamLinks). Closing a reader in an error state does it; a reader
  // that keeps nothing of what it read calls it before closing.
  void DropCreatedLinks();

  // A typed read refused the object the last reference read handed out.
  // When that read created it and the stream does not hold it, nothing else
  // can own it: the stream frees it when it closes, after the objects it
  // holds (a counted one is released). Sets the error state.
  void RefuseRead(CSerializable* object);

  // Reads a reference for a field that owns an uncounted object (its holder
  // deletes it): only an object this read created is handed out. One read
  // before (shared, or a back-reference to one whose Load still runs) would
  // be deleted twice: it reads null and sets the error state.
  CSerializable* ReadOwnedRef();
  // Reads a reference for a field that borrows an object someone else owns
  // (an owner link): an uncounted object this read created has no owner; it
  // is refused (see RefuseRead) and reads null.
  CSerializable* ReadBorrowedRef();
  // Whether the last reference read created the object (and its Load passed).
  bool MadeByLastRead(const CSerializable* object) const { return object && object == m_pLastCreated; }

  // Reads a reference of type T; another type is refused (see RefuseRead).
  template <class T>
  T* ReadRefAs() {
    CSerializable* object = ReadRef();
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed) RefuseRead(object);
    return typed;
  }

  uint32_t GetFileValue() const { return m_Inner ? m_Inner->GetFileValue() : 0; }
  CStream* GetInner() const { return m_Inner; }

 private:
  void ReleaseHeld();
  void FreeRefused();
  bool IsHeld(const CSerializable* object) const;

  CStream* m_Inner = nullptr;
  std::vector<std::pair<const CSerializable*, uint32_t>> m_Written;  // by address: identities, never written order
  std::vector<std::pair<uint32_t, CSerializable*>> m_Read;          // by identity
  std::vector<CRefObject*> m_Held;                                  // in creation order
  CSerializable* m_pCreating = nullptr;                             // whose Load runs
  CSerializable* m_pLastCreated = nullptr;                          // made by the last ReadObjectRef
  std::vector<CSerializable*> m_Refused;                            // created, refused, owned here
  uint32_t m_NextIdentity = 1;
};
