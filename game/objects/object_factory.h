// The object factory list: one record {class ID, size, creator} per saved or
// parameter-built class, and the walkers through which object streams and
// parameter records create objects.
#pragma once

#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "engine/Misc/stream.h"


struct CObjectFactoryRecord {
  CObjectFactoryRecord* pNext;
  uint32_t nClassID;
  uint32_t nSize;  // recorded for the class, not consulted by the walkers
  // A new object with reference count 1, or null when no memory could be had.
  CSerializable* (*pCreate)();
};

// Newest registration first; records are static and never removed.
extern CObjectFactoryRecord* ObjectFactoryList;

// Pushes a record at the head of the list (a record already listed, or one
// whose class ID is taken, is refused with 0) and routes the object stream's
// class lookups through this list.
int RegisterObjectFactory(CObjectFactoryRecord* record);
// Routes the object stream through the list; registration does it as well.
void InstallObjectFactory();
// Registers the classes of the object model's own files (orders and the
// land-movement records); the walkers make sure it has run.
void RegisterObjectModelClasses();

// Null for a class ID no record has (0 included) or a creator that failed.
// Classes the engine registered with the object stream directly are found
// after the list's own records.
CSerializable* CreateObjectByClassID(uint32_t classId);
// Writes the object's class ID (4 bytes); 1 when its class is registered and
// the stream is still good, else 0 (nothing written for an unknown class).
int WriteObjectClassID(CStream* stream, CSerializable* object);
// Reads a class ID and creates the object; null when the read failed.
CSerializable* ReadObjectClassID(CStream* stream);

// Static registration of a class: a default-constructed T made with new
// (a pooled class's own operator new may give null).
template <class T>
class CObjectFactoryRegistration {
 public:
  explicit CObjectFactoryRegistration(uint32_t classId) {
    m_Record = {nullptr, classId, static_cast<uint32_t>(sizeof(T)), &Create};
    RegisterObjectFactory(&m_Record);
  }
  static CSerializable* Create() { return new T(); }

 private:
  CObjectFactoryRecord m_Record;
};

// Object references through the object stream (identity, and class ID and
// data at the first occurrence). A stream that is not an object stream gets
// the bad-call state and reads null. The object read is borrowed: a holder
// that keeps it adds a reference before the object stream closes.
void WriteObjectReference(CStream* stream, CSerializable* object);
CSerializable* ReadObjectReference(CStream* stream);
// A reference read into a plain field refused for its type: the stream's
// error state, and the stream frees the object when that read made it
// (CObjectStream::RefuseRead). Call it right after the read.
void RefuseObjectReference(CStream* stream, CSerializable* object);
// Reads for uncounted fields (CObjectStream::ReadOwnedRef, ReadBorrowedRef):
// an owning field takes only an object its read created, a borrowing one
// only an object someone already owns. Another type than T is refused. A
// stream that is not an object stream gets the bad-call state.
CSerializable* ReadOwnedObjectReference(CStream* stream);
CSerializable* ReadBorrowedObjectReference(CStream* stream);
template <class T>
T* ReadOwnedReference(CStream* stream) {
  CSerializable* object = ReadOwnedObjectReference(stream);
  T* typed = dynamic_cast<T*>(object);
  if (object && !typed) RefuseObjectReference(stream, object);
  return typed;
}
template <class T>
T* ReadBorrowedReference(CStream* stream) {
  CSerializable* object = ReadBorrowedObjectReference(stream);
  T* typed = dynamic_cast<T*>(object);
  if (object && !typed) RefuseObjectReference(stream, object);
  return typed;
}
// The form for counted fields: releases what the slot holds and reads a
// reference into it, adding one for the slot. An object of another type is
// refused (CObjectStream::RefuseRead: the stream frees one it made for this
// read) and puts the stream in its error state.
template <class T>
void ReadObjectReference(CStream* stream, T** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
  CSerializable* object = ReadObjectReference(stream);
  *slot = dynamic_cast<T*>(object);
  if (*slot) (*slot)->AddRef();
  if (object && !*slot) RefuseObjectReference(stream, object);
}
