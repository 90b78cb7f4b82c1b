/*
 * Supplies the code behind the collection templates: raw storage, node blocks for the hash maps,
 * the GUID hash, string list splitting and sorting, and the stream helpers that arrays and maps
 * call to load and save. On loading, a container reads its count, checks it against what the
 * stream still holds, and then reads element by element. Failures come back as false, as a changed
 * stream state, or as both.
 */
#include "engine/Misc/containers.h"

#include <algorithm>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"

namespace containers_detail {

// Container storage comes from the global allocation operator (zero-filled).
void* AllocStorage(size_t bytes) { return ::operator new(bytes); }
void FreeStorage(void* p) { ::operator delete(p); }

void RefuseObjectRef(CStream* stream, CSerializable* object) {
  if (auto* objects = dynamic_cast<CObjectStream*>(stream))
    objects->RefuseRead(object);
  else
    MarkDamaged(stream);
}

}  // namespace containers_detail

// ---------------------------------------------------------------------------
// Node block pool

void* NodeBlockAlloc(void** head, int32_t count, size_t nodeSize) {
  size_t bytes = sizeof(void*) + static_cast<size_t>(count) * nodeSize;
  void** block = static_cast<void**>(containers_detail::AllocStorage(bytes));
  // Operator new leaves the bytes unset. A map clears a new node's key before setting it, so a
  // string key must start as zeros, not garbage.
  containers_detail::ZeroBytes(block, bytes);
  block[0] = *head;
  *head = block;
  return block;
}

void NodeBlockFreeAll(void* first) {
  while (first) {
    // The link lives inside the block, so it must be read before the block is freed.
    void* next = *static_cast<void**>(first);
    containers_detail::FreeStorage(first);
    first = next;
  }
}

// ---------------------------------------------------------------------------
// GUID hash

namespace containers_local {

uint32_t HashSixteenBytes(const void* p) {
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  uint32_t h = 0;
  for (int i = 0; i < 16; ++i) h = h * 33 + bytes[i];
  return h;
}

}  // namespace containers_local

uint32_t HashGuid(const GUID& guid) { return containers_local::HashSixteenBytes(&guid); }
uint32_t HashGuid(const GUID* guid) { return containers_local::HashSixteenBytes(guid); }

// ---------------------------------------------------------------------------
// String lists

namespace containers_local {

// Units compare as unsigned, so byte 0xE9 counts as 233 and sorts after 'z' (122) even where char
// is signed. A prefix sorts first because its terminator is the smaller unit.
template <class TChar>
int CompareUnits(const TChar* a, const TChar* b) {
  using Unit = std::make_unsigned_t<TChar>;
  for (;; ++a, ++b) {
    Unit ca = static_cast<Unit>(*a), cb = static_cast<Unit>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

template <class TString>
bool ListLessNoCase(const TString& a, const TString& b) {
  return CompareNoCase(a.c_str(), b.c_str()) < 0;
}

}  // namespace containers_local

using containers_local::CompareUnits;
using containers_local::ListLessNoCase;

template <class TString>
int32_t CStringListT<TString>::Split(const Char* text, Char separator) {
  if (text == nullptr || text[0] == 0) return 0;
  int32_t added = 0;
  const Char* start = text;
  for (const Char* p = text;; ++p) {
    if (*p == separator || *p == 0) {
      TString piece(start, static_cast<int>(p - start));
      // Pieces go in front of strings already in the list, in text order. With ',' the text "a,,b"
      // gives "a", "" and "b" and returns 3.
      this->InsertAt(added++, piece);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return added;
}

template <class TString>
void CStringListT<TString>::Copy(const CStringListT& other) {
  // Without this check, FreeAll would destroy the strings about to be copied.
  if (this == &other) return;
  this->FreeAll();
  for (const TString& s : other) {
    if (s.IsEmpty())
      this->Add(TString());
    else
      this->Add(TString(s.c_str(), s.GetLength()));  // a private block
  }
}

template <class TString>
void CStringListT<TString>::Sort(bool caseSensitive) {
  // Both branches are stable: ignoring case, "b", "A", "a" becomes "A", "a", "b". QuickSort does
  // not promise to keep the order of equals.
  if (caseSensitive)
    std::stable_sort(this->begin(), this->end(), [](const TString& a, const TString& b) {
      return CompareUnits(a.c_str(), b.c_str()) < 0;
    });
  else
    std::stable_sort(this->begin(), this->end(), ListLessNoCase<TString>);
}

// Partitions around the middle string, then sorts both sides. For "c", "a", "b" the pivot is "a";
// one exchange gives "a", "c", "b" with lo 1 and hi 0, so only slots 1 to 2 are sorted again.
template <class TString>
void QuickSortStrings(CArray<TString>& strings, int32_t lo, int32_t hi) {
  if (hi == -1) {
    hi = strings.GetSize() - 1;
    if (hi < 0) return;
  }
  TString* a = strings.GetData();
  const int32_t startLo = lo, startHi = hi;
  const TString pivot = a[(lo + hi) / 2];  // shares the block: swaps cannot change it
  while (lo < hi) {
    while (ListLessNoCase(a[lo], pivot)) ++lo;
    while (ListLessNoCase(pivot, a[hi])) --hi;
    if (hi < lo) break;
    // Exchange the two string pointers; the counts stay as they are.
    TString tmp(std::move(a[lo]));
    a[lo] = std::move(a[hi]);
    a[hi] = std::move(tmp);
    ++lo;
    --hi;
  }
  // If lo and hi met on one slot, it belongs to both ranges and the second call settles it, so the
  // calls must run one after the other.
  if (startLo < hi) QuickSortStrings(strings, startLo, hi);
  if (lo < startHi) QuickSortStrings(strings, lo, startHi);
}

template void QuickSortStrings(CArray<CString>&, int32_t, int32_t);
template void QuickSortStrings(CArray<CWString>&, int32_t, int32_t);

template <class TString>
void CStringListT<TString>::QuickSort(int32_t lo, int32_t hi) {
  QuickSortStrings<TString>(*this, lo, hi);
}

// The list bodies are in this source file, so a further string type needs its own instantiation
// here.
template class CStringListT<CString>;
template class CStringListT<CWString>;

// ---------------------------------------------------------------------------
// Stream forms

namespace containers_detail {

bool ReadCount(CStream* stream, int32_t* count) { return stream->ReadI32(count); }
void WriteCount(CStream* stream, int32_t count) { stream->WriteU32(static_cast<uint32_t>(count)); }

bool ReadCountAndGrowBy(CStream* stream, int32_t* size, int32_t* growBy) {
  int32_t n = 0, g = 0;
  // Both values go through locals, so a failed read leaves the caller's values unchanged.
  if (!stream->ReadI32(&n) || !stream->ReadI32(&g)) return false;
  *size = n;
  *growBy = g;
  return true;
}

void WriteCountAndGrowBy(CStream* stream, int32_t size, int32_t growBy) {
  stream->WriteU32(static_cast<uint32_t>(size));
  stream->WriteU32(static_cast<uint32_t>(growBy));
}

bool StreamCanHold(CStream* stream, int32_t count, uint32_t elementBytes) {
  if (count < 0) return false;
  // The product needs 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and pass.
  return static_cast<uint64_t>(count) * elementBytes <=
         static_cast<uint64_t>(stream->GetRemaining());
}

bool StreamIsOk(CStream* stream) { return stream->IsOk(); }

void MarkDamaged(CStream* stream) {
  // An earlier error state is kept, since a failed element read may have set one already.
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

void WriteObjectRef(CStream* stream, CSerializable* object) {
  if (auto* objects = dynamic_cast<CObjectStream*>(stream))
    objects->WriteRef(object);
  else
    stream->m_State |= STREAM_BAD_CALL;
}

bool ReadObjectRef(CStream* stream, CSerializable** object) {
  auto* objects = dynamic_cast<CObjectStream*>(stream);
  if (!objects) {
    stream->m_State |= STREAM_BAD_CALL;
    return false;
  }
  CSerializable* read = objects->ReadRef();
  // Null is a valid reference, so failure is judged by the stream state, not the pointer.
  if (!objects->IsOk()) return false;
  *object = read;
  return true;
}

}  // namespace containers_detail

void CArrayIntElement::Save(CStream* stream, const uint32_t& value) { stream->WriteU32(value); }
bool CArrayIntElement::Load(CStream* stream, uint32_t& value) { return stream->ReadU32(&value); }

void CArrayElement<CString>::Save(CStream* stream, const CString& value) {
  StreamWriteString(stream, value);
}
// A false result makes CArray::Load empty the whole array and mark the stream damaged.
bool CArrayElement<CString>::Load(CStream* stream, CString& value) {
  return StreamReadString(stream, value) != 0;
}
void CArrayElement<CWString>::Save(CStream* stream, const CWString& value) {
  StreamWriteWString(stream, value);
}
bool CArrayElement<CWString>::Load(CStream* stream, CWString& value) {
  return StreamReadWString(stream, value) != 0;
}
