#include "engine/Misc/containers.h"

#include <algorithm>

namespace containers_detail {

// Container storage comes from the global allocation operator (zero-filled).
void* AllocStorage(size_t bytes) { return ::operator new(bytes); }
void FreeStorage(void* p) { ::operator delete(p); }

}  // namespace containers_detail

// ---------------------------------------------------------------------------
// Node block pool

void* NodeBlockAlloc(void** head, int32_t count, size_t nodeSize) {
  size_t bytes = sizeof(void*) + static_cast<size_t>(count) * nodeSize;
  void** block = static_cast<void**>(containers_detail::AllocStorage(bytes));
  containers_detail::ZeroBytes(block, bytes);
  block[0] = *head;
  *head = block;
  return block;
}

void NodeBlockFreeAll(void* first) {
  while (first) {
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
      this->InsertAt(added++, piece);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return added;
}

template <class TString>
void CStringListT<TString>::Copy(const CStringListT& other) {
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
  if (caseSensitive)
    std::stable_sort(this->begin(), this->end(), [](const TString& a, const TString& b) {
      return CompareUnits(a.c_str(), b.c_str()) < 0;
    });
  else
    std::stable_sort(this->begin(), this->end(), ListLessNoCase<TString>);
}

template <class TString>
void CStringListT<TString>::QuickSort(int32_t lo, int32_t hi) {
  if (hi == -1) {
    hi = this->m_nSize - 1;
    if (hi < 0) return;
  }
  TString* a = this->m_pData;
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
  if (startLo < hi) QuickSort(startLo, hi);
  if (lo < startHi) QuickSort(lo, startHi);
}

template class CStringListT<CString>;
template class CStringListT<CWString>;

// ---------------------------------------------------------------------------
// Stream forms

namespace containers_detail {

bool ReadCountAndGrowBy(CStream* stream, int32_t* size, int32_t* growBy) { return false; }
void WriteCountAndGrowBy(CStream* stream, int32_t size, int32_t growBy) {}
bool StreamCanHold(CStream* stream, int32_t count, uint32_t elementBytes) { return false; }
bool StreamIsOk(CStream* stream) { return false; }

}  // namespace containers_detail

void CArrayIntElement::Save(CStream* stream, const uint32_t& value) {}
bool CArrayIntElement::Load(CStream* stream, uint32_t& value) { return false; }

template <class TString>
void CArrayStringElement<TString>::Save(CStream* stream, const TString& value) {}
template <class TString>
bool CArrayStringElement<TString>::Load(CStream* stream, TString& value) {
  return false;
}
template struct CArrayStringElement<CString>;
template struct CArrayStringElement<CWString>;
