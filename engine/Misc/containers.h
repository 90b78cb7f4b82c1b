// The engine's collections: the growable array CArray with per-type element
// rules, sorted arrays, string lists, the chained hash maps with pooled nodes
// and their node block pool, and the GUID hash.
//
// Elements and map nodes move between storages as raw bytes: every element
// type must be trivially relocatable (plain data, pointers, CString/CWString,
// small objects whose only self-reference is their table of operations).
// Indices are not checked: debug builds assert, release builds trust callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/Misc/cstring.h"
#include "engine/Misc/debug_assert.h"
#include "engine/Misc/refobject.h"

class CStream;
struct GUID;

// ---------------------------------------------------------------------------
// Element rules. CArrayElement<T> is the one place that says how a slot of T
// is constructed, destroyed, assigned and written; specialise it for a record
// type to give that record its stream form.

namespace containers_detail {
inline void ZeroBytes(void* p, size_t bytes) {
  if (bytes) std::memset(p, 0, bytes);
}
void* AllocStorage(size_t bytes);
void FreeStorage(void* p);
// Stream helpers shared by the container instances.
bool ReadCount(CStream* stream, int32_t* count);
void WriteCount(CStream* stream, int32_t count);
bool ReadCountAndGrowBy(CStream* stream, int32_t* size, int32_t* growBy);
void WriteCountAndGrowBy(CStream* stream, int32_t size, int32_t growBy);
// False when the stream cannot hold count elements of at least elementBytes.
bool StreamCanHold(CStream* stream, int32_t count, uint32_t elementBytes);
bool StreamIsOk(CStream* stream);
// Sets the input/output error state of a stream that is still good.
void MarkDamaged(CStream* stream);
// Object references through the object stream; a stream that is not an
// object stream gets the bad-call state. ReadObjectRef gives false when the
// stream failed, otherwise the object (null for a null reference).
void WriteObjectRef(CStream* stream, CSerializable* object);
bool ReadObjectRef(CStream* stream, CSerializable** object);
// An object read of the wrong class: damaged data, and the object stream
// frees the object when that read made it.
void RefuseObjectRef(CStream* stream, CSerializable* object);
}  // namespace containers_detail

// Construction of n pointer or integer slots: zero-fill.
inline void ZeroPointerSlots(void* slots, int32_t n) {
  containers_detail::ZeroBytes(slots, static_cast<size_t>(n) * sizeof(void*));
}

// Plain data: zero-filled slots, nothing to destroy, no stream form.
template <class T, class Enable = void>
struct CArrayElement {
  static_assert(std::is_trivially_copyable_v<T>,
                "element type needs its own CArrayElement rules");
  static constexpr bool kHasStreamForm = false;
  static void Construct(T* slots, int32_t n) {
    containers_detail::ZeroBytes(slots, static_cast<size_t>(n) * sizeof(T));
  }
  static void Destroy(T*, int32_t) {}
  static void Assign(T& dst, const T& src) { dst = src; }
  static void Save(CStream*, const T&) {}
  static bool Load(CStream*, T&) { return false; }
};

// 32-bit integers: zero-filled, 4 bytes each in a stream.
struct CArrayIntElement {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 4;
  template <class T>
  static void Construct(T* slots, int32_t n) {
    containers_detail::ZeroBytes(slots, static_cast<size_t>(n) * sizeof(T));
  }
  template <class T>
  static void Destroy(T*, int32_t) {}
  template <class T>
  static void Assign(T& dst, const T& src) { dst = src; }
  static void Save(CStream* stream, const uint32_t& value);
  static bool Load(CStream* stream, uint32_t& value);
  static void Save(CStream* stream, const int32_t& value) {
    Save(stream, static_cast<uint32_t>(value));
  }
  static bool Load(CStream* stream, int32_t& value) {
    uint32_t v;
    if (!Load(stream, v)) return false;
    value = static_cast<int32_t>(v);
    return true;
  }
};
template <>
struct CArrayElement<int32_t> : CArrayIntElement {};
template <>
struct CArrayElement<uint32_t> : CArrayIntElement {};

// Strings: slots share the empty string; dropping releases; a stream holds a
// 4-byte length and the characters.
template <class TString>
struct CArrayStringElement {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 4;
  static void Construct(TString* slots, int32_t n) { TString::ConstructArray(slots, n); }
  static void Destroy(TString* slots, int32_t n) { TString::DestructArray(slots, n); }
  static void Assign(TString& dst, const TString& src) { dst = src; }
};
template <>
struct CArrayElement<CString> : CArrayStringElement<CString> {
  static void Save(CStream* stream, const CString& value);
  static bool Load(CStream* stream, CString& value);
};
template <>
struct CArrayElement<CWString> : CArrayStringElement<CWString> {
  static void Save(CStream* stream, const CWString& value);
  static bool Load(CStream* stream, CWString& value);
};

// Small serialisable values (a table of operations and a few words): their own
// constructor, destructor, Load and Save.
template <class T>
struct CArrayElement<T, std::enable_if_t<std::is_base_of_v<CSerializable, T>>> {
  static constexpr bool kHasStreamForm = true;
  // Counted as at least one byte each, so a damaged count cannot make a load
  // append elements without reading anything.
  static constexpr uint32_t kStreamBytes = 1;
  static void Construct(T* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) new (slots + i) T();
  }
  static void Destroy(T* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) slots[i].~T();
  }
  static void Assign(T& dst, const T& src) { dst = src; }
  static void Save(CStream* stream, const T& value) { const_cast<T&>(value).Save(stream); }
  static bool Load(CStream* stream, T& value) {
    value.Load(stream);
    return containers_detail::StreamIsOk(stream);
  }
};

// Counted pointers to a CRefObject: null slots, a dropped slot releases its
// object, assignment moves a reference. In a stream: an object reference
// through the object stream.
template <class T>
struct CRefObjectElement {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 4;
  static void Construct(T** slots, int32_t n) { ZeroPointerSlots(slots, n); }
  static void Destroy(T** slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) CRefObject::Release(&slots[i]);
  }
  static void Assign(T*& dst, T* const& src) {
    if (dst == src) return;
    if (src) src->AddRef();
    if (dst) dst->Release();
    dst = src;
  }
  static void Save(CStream* stream, T* const& value) {
    containers_detail::WriteObjectRef(stream, value);
  }
  // Each slot read takes a reference of its own.
  static bool Load(CStream* stream, T*& value) {
    CSerializable* object = nullptr;
    if (!containers_detail::ReadObjectRef(stream, &object)) return false;
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed) {  // an object of another class: damaged data
      containers_detail::RefuseObjectRef(stream, object);
      return false;
    }
    if (typed) typed->AddRef();
    value = typed;
    return true;
  }
};

// Counted pointers to a CRefCounted: as above, without a stream form.
template <class T>
struct CRefCountedElement {
  static constexpr bool kHasStreamForm = false;
  static void Construct(T** slots, int32_t n) { ZeroPointerSlots(slots, n); }
  static void Destroy(T** slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) CRefCounted::Release(&slots[i]);
  }
  static void Assign(T*& dst, T* const& src) {
    if (dst == src) return;
    if (src) src->AddRef();
    if (dst) dst->Release();
    dst = src;
  }
  static void Save(CStream*, T* const&) {}
  static bool Load(CStream*, T*&) { return false; }
};

// ---------------------------------------------------------------------------
// CArray: {table of operations, data, size, capacity, grow-by}.

template <class T, class Traits = CArrayElement<T>>
class CArray : public CSerializable {
 public:
  using Element = T;
  using ElementTraits = Traits;

  CArray() = default;
  CArray(const CArray& other) : CSerializable() { Copy(other); }
  CArray& operator=(const CArray& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  ~CArray() override { FreeAll(); }

  // Size, grow-by, then the elements in index order. Load replaces the grow-by
  // unless the saved one is -1 and appends element by element, so the
  // capacity follows the growth rule.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  int32_t GetSize() const { return m_nSize; }
  int32_t GetCount() const { return m_nSize; }
  bool IsEmpty() const { return m_nSize == 0; }
  int32_t GetCapacity() const { return m_nMaxSize; }
  int32_t GetGrowBy() const { return m_nGrowBy; }
  T* GetData() { return m_pData; }
  const T* GetData() const { return m_pData; }

  T& operator[](int32_t index) {
    Z_DEBUG_ASSERT(index >= 0 && index < m_nSize);
    return m_pData[index];
  }
  const T& operator[](int32_t index) const {
    Z_DEBUG_ASSERT(index >= 0 && index < m_nSize);
    return m_pData[index];
  }
  T& ElementAt(int32_t index) { return (*this)[index]; }
  const T& GetAt(int32_t index) const { return (*this)[index]; }
  void SetAt(int32_t index, const T& value) { Traits::Assign((*this)[index], value); }

  T* begin() { return m_pData; }
  T* end() { return m_pData + m_nSize; }
  const T* begin() const { return m_pData; }
  const T* end() const { return m_pData + m_nSize; }

  // New size n; growBy -1 keeps the current step; with freeStorage clear a
  // size of 0 keeps the storage.
  void SetSize(int32_t n, int32_t growBy = -1, bool freeStorage = true);

  // Appends a copy of value; returns its index. value may be an element of
  // this array.
  int32_t Add(const T& value) {
    int32_t index = m_nSize;
    if (index < m_nMaxSize) {  // room left: nothing moves, value stays valid
      Traits::Construct(m_pData + index, 1);
      Traits::Assign(m_pData[index], value);
      m_nSize = index + 1;
    } else {
      InsertAt(index, value);
    }
    return index;
  }
  void InsertAt(int32_t index, const T& value);
  void RemoveAt(int32_t index);
  void RemoveAll() { SetSize(0, -1, true); }
  // Size of other under the growth rule, then element-wise assignment.
  void Copy(const CArray& other);

 protected:
  void FreeAll() {
    if (m_pData) {
      Traits::Destroy(m_pData, m_nSize);
      containers_detail::FreeStorage(m_pData);
    }
    m_pData = nullptr;
    m_nSize = 0;
    m_nMaxSize = 0;
  }
  static T* Allocate(int32_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned element");
    return static_cast<T*>(containers_detail::AllocStorage(static_cast<size_t>(n) * sizeof(T)));
  }
  static void MoveBytes(T* dst, const T* src, int32_t n) {
    std::memmove(static_cast<void*>(dst), static_cast<const void*>(src),
                 static_cast<size_t>(n) * sizeof(T));
  }

  T* m_pData = nullptr;
  int32_t m_nSize = 0;
  int32_t m_nMaxSize = 0;
  int32_t m_nGrowBy = 0;
};

template <class T, class Traits>
void CArray<T, Traits>::SetSize(int32_t n, int32_t growBy, bool freeStorage) {
  Z_DEBUG_ASSERT(n >= 0);
  if (growBy != -1) m_nGrowBy = growBy;
  if (n == 0 && freeStorage) {
    FreeAll();
    return;
  }
  if (m_pData == nullptr) {
    if (n < 1) return;
    m_pData = Allocate(n);
    Traits::Construct(m_pData, n);
    m_nSize = m_nMaxSize = n;
    return;
  }
  if (n <= m_nMaxSize) {
    if (n > m_nSize)
      Traits::Construct(m_pData + m_nSize, n - m_nSize);
    else if (n < m_nSize)
      Traits::Destroy(m_pData + n, m_nSize - n);
    m_nSize = n;
    return;
  }
  int64_t step = m_nGrowBy;
  if (step == 0) step = m_nSize / 8 < 4 ? 4 : (m_nSize / 8 > 1024 ? 1024 : m_nSize / 8);
  // A grow-by read from a file or a save may be anything: a step never adds
  // more than the automatic maximum or the capacity already held.
  const int64_t maxStep = m_nMaxSize > 1024 ? m_nMaxSize : 1024;
  if (step > maxStep) step = maxStep;
  int64_t capacity = static_cast<int64_t>(m_nMaxSize) + step;
  if (capacity < n) capacity = n;
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  T* data = Allocate(static_cast<int32_t>(capacity));
  if (m_nSize != 0) MoveBytes(data, m_pData, m_nSize);  // elements move bit for bit
  containers_detail::FreeStorage(m_pData);
  m_pData = data;
  Traits::Construct(m_pData + m_nSize, n - m_nSize);
  m_nSize = n;
  m_nMaxSize = static_cast<int32_t>(capacity);
}

template <class T, class Traits>
void CArray<T, Traits>::InsertAt(int32_t index, const T& value) {
  Z_DEBUG_ASSERT(index >= 0);
  // value may live in this array's storage, which the growth can free.
  alignas(T) unsigned char copyBytes[sizeof(T)];
  T* copy = reinterpret_cast<T*>(copyBytes);
  Traits::Construct(copy, 1);
  Traits::Assign(*copy, value);
  if (index < m_nSize) {
    int32_t oldSize = m_nSize;
    SetSize(oldSize + 1, -1);
    // The new last slot is overwritten by the move: drop what it holds first.
    Traits::Destroy(m_pData + oldSize, 1);
    MoveBytes(m_pData + index + 1, m_pData + index, oldSize - index);
  } else {
    SetSize(index + 1, -1);
    Traits::Destroy(m_pData + index, 1);
  }
  MoveBytes(m_pData + index, copy, 1);
}

template <class T, class Traits>
void CArray<T, Traits>::RemoveAt(int32_t index) {
  Z_DEBUG_ASSERT(index >= 0 && index < m_nSize);
  Traits::Destroy(m_pData + index, 1);
  MoveBytes(m_pData + index, m_pData + index + 1, m_nSize - index - 1);
  --m_nSize;
}

template <class T, class Traits>
void CArray<T, Traits>::Copy(const CArray& other) {
  if (this == &other) return;
  SetSize(other.m_nSize, -1);
  for (int32_t i = 0; i < other.m_nSize; ++i) Traits::Assign(m_pData[i], other.m_pData[i]);
}

template <class T, class Traits>
void CArray<T, Traits>::Save(CStream* stream) {
  if constexpr (Traits::kHasStreamForm) {
    containers_detail::WriteCountAndGrowBy(stream, m_nSize, m_nGrowBy);
    for (int32_t i = 0; i < m_nSize; ++i) Traits::Save(stream, m_pData[i]);
  }
}

template <class T, class Traits>
void CArray<T, Traits>::Load(CStream* stream) {
  if constexpr (Traits::kHasStreamForm) {
    int32_t size = 0, growBy = 0;
    if (!containers_detail::ReadCountAndGrowBy(stream, &size, &growBy)) return;
    if (growBy != -1) m_nGrowBy = growBy;
    FreeAll();
    // A count the stream cannot hold is damaged data: nothing is read.
    if (!containers_detail::StreamCanHold(stream, size, Traits::kStreamBytes)) {
      containers_detail::MarkDamaged(stream);
      return;
    }
    for (int32_t i = 0; i < size; ++i) {
      SetSize(m_nSize + 1, -1);
      if (!Traits::Load(stream, m_pData[m_nSize - 1])) {
        // Truncated or damaged: the array is left empty.
        FreeAll();
        containers_detail::MarkDamaged(stream);
        return;
      }
    }
  }
}

// Arrays of counted objects.
template <class T>
using CRefObjectArray = CArray<T*, CRefObjectElement<T>>;
template <class T>
using CRefCountedArray = CArray<T*, CRefCountedElement<T>>;

// ---------------------------------------------------------------------------
// Sorted arrays: the CArray fields followed by a less-than function that says
// whether an element sorts before a value.

template <class T>
struct CSortedDefaultLess {
  static constexpr int (*kLess)(const T&, const T&) = nullptr;
};

inline int LessUnsigned(const uint32_t& element, const uint32_t& value) { return element < value; }
template <>
struct CSortedDefaultLess<uint32_t> {
  static constexpr int (*kLess)(const uint32_t&, const uint32_t&) = LessUnsigned;
};
template <>
struct CSortedDefaultLess<CString> {
  static constexpr int (*kLess)(const CString&, const CString&) = LessStringNoCase;
};

template <class T, class Traits = CArrayElement<T>>
class CSortedArrayT : public CArray<T, Traits> {
 public:
  using LessFn = int (*)(const T& element, const T& value);

  CSortedArrayT() : m_pLess(CSortedDefaultLess<T>::kLess) {}
  // A null function makes an array that is only used as a plain array.
  explicit CSortedArrayT(LessFn less) : m_pLess(less) {}

  LessFn GetLessFunction() const { return m_pLess; }

  // Index of the first element equal to value (lower bound), or -1.
  int32_t Find(const T& value) const {
    int32_t lo = LowerBound(value);
    if (lo < this->m_nSize && !m_pLess(value, this->m_pData[lo])) return lo;
    return -1;
  }
  // Stores value in front of its equals; returns its index.
  int32_t Insert(const T& value) {
    int32_t index = LowerBound(value);
    this->InsertAt(index, value);
    return index;
  }
  int32_t LowerBound(const T& value) const {
    Z_DEBUG_ASSERT(m_pLess != nullptr);
    int32_t lo = 0, hi = this->m_nSize;
    while (lo < hi) {
      int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + hi) / 2);
      if (m_pLess(this->m_pData[mid], value))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

 protected:
  LessFn m_pLess;
};

// 4-byte elements in unsigned order by default.
using CSortedArray = CSortedArrayT<uint32_t>;
using CSortedStringArray = CSortedArrayT<CString>;

// 8-byte elements: a 32-bit key and a 32-bit value.
struct CSortedPair {
  uint32_t nKey;
  uint32_t nValue;
};
// Key first, then value, both unsigned.
inline int LessPair(const CSortedPair& element, const CSortedPair& value) {
  if (element.nKey != value.nKey) return element.nKey < value.nKey;
  return element.nValue < value.nValue;
}
template <>
struct CSortedDefaultLess<CSortedPair> {
  static constexpr int (*kLess)(const CSortedPair&, const CSortedPair&) = LessPair;
};
using CSortedPairArray = CSortedArrayT<CSortedPair>;

// ---------------------------------------------------------------------------
// String lists: arrays of strings that save their texts, with splitting,
// copying and sorting.

template <class TString>
class CStringListT : public CArray<TString> {
 public:
  using Char = typename TString::Char;

  CStringListT() = default;
  // Splits text at every separator.
  CStringListT(const Char* text, Char separator) { Split(text, separator); }
  CStringListT(const CStringListT& other) : CArray<TString>() { Copy(other); }
  CStringListT& operator=(const CStringListT& other) {
    if (this != &other) Copy(other);
    return *this;
  }

  // Inserts the pieces of text between separators at positions 0, 1, 2...;
  // empty pieces count, and the piece after the last separator is always
  // added. Returns the number added (0 for an empty or null text).
  int32_t Split(const Char* text, Char separator);
  // Releases the old strings and storage, then appends a private copy of every
  // string of other (empty strings share the empty block).
  void Copy(const CStringListT& other);
  // Ascending: with caseSensitive by unsigned character values, otherwise
  // ignoring case.
  void Sort(bool caseSensitive);
  // In-place quicksort ignoring case over [lo, hi]; hi -1 means the last.
  void QuickSort(int32_t lo, int32_t hi = -1);
};

using CStringList = CStringListT<CString>;
using CWStringList = CStringListT<CWString>;

// The quicksort of CStringListT::QuickSort over any array of strings (sorted
// string arrays use it too).
template <class TString>
void QuickSortStrings(CArray<TString>& strings, int32_t lo, int32_t hi = -1);

// ---------------------------------------------------------------------------
// Node block pool: a singly linked list of blocks, each one allocation whose
// first word links to the next block and whose nodes follow it.

// Allocates a zero-filled block of count nodes, pushes it at the head of the
// list and returns it.
void* NodeBlockAlloc(void** head, int32_t count, size_t nodeSize);
// Frees every block of the list starting at first.
void NodeBlockFreeAll(void* first);
// The first node of a block.
inline void* NodeBlockData(void* block) { return static_cast<void**>(block) + 1; }

// ---------------------------------------------------------------------------
// Hash maps: a bucket array of chains of pooled nodes {next, bucket, key,
// value}. Key rules give the bucket and equality; value rules say how a value
// is stored and dropped.

using MAP_POSITION = void*;
// The position token that starts an iteration.
inline MAP_POSITION MapStartPosition() { return reinterpret_cast<MAP_POSITION>(intptr_t(-1)); }

// 32-bit keys: bucket (key / 16) modulo the bucket count.
struct CMapDwordKey {
  using Key = uint32_t;
  using Arg = uint32_t;
  static uint32_t Hash(Arg key) { return key / 16; }
  static bool Equal(const Key& stored, Arg key) { return stored == key; }
  static void Set(Key& stored, Arg key) { stored = key; }
  static void Clear(Key& stored) { stored = 0; }
};

// 16-bit keys: only the low 16 bits count.
struct CMapWordKey {
  using Key = uint32_t;
  using Arg = uint32_t;
  static uint32_t Hash(Arg key) { return (key & 0xFFFF) / 16; }
  static bool Equal(const Key& stored, Arg key) { return stored == (key & 0xFFFF); }
  static void Set(Key& stored, Arg key) { stored = key & 0xFFFF; }
  static void Clear(Key& stored) { stored = 0; }
};

// CString keys compared without regard to case.
struct CMapStringKey {
  using Key = CString;
  using Arg = const char*;
  static uint32_t Hash(Arg key) { return HashStringNoCase(key); }
  static bool Equal(const Key& stored, Arg key) { return EqualStringNoCase(stored, key) != 0; }
  static void Set(Key& stored, Arg key) { new (&stored) CString(key); }
  static void Clear(Key& stored) { stored.Release(); }
};

// Plain values: stored as given, cleared to zero.
template <class V>
struct CMapPlainValue {
  static_assert(std::is_trivially_copyable_v<V>, "value type needs its own map rules");
  static void Init(V& slot) { containers_detail::ZeroBytes(&slot, sizeof(V)); }
  static void Assign(V& slot, const V& value) { slot = value; }
  static void Clear(V& slot) { containers_detail::ZeroBytes(&slot, sizeof(V)); }
};

// Counted values: storing takes a reference, replacing or removing releases.
template <class T>
struct CMapCountedValue {
  static void Init(T*& slot) { slot = nullptr; }
  static void Assign(T*& slot, T* const& value) {
    if (slot == value) return;
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
  }
  static void Clear(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
  }
};

// String values: the empty string when new.
template <class TString>
struct CMapStringValue {
  static void Init(TString& slot) { new (&slot) TString(); }
  static void Assign(TString& slot, const TString& value) { slot = value; }
  static void Clear(TString& slot) { slot.Release(); }
};

template <class V, class Enable = void>
struct CMapValueRules : CMapPlainValue<V> {};
template <>
struct CMapValueRules<CString> : CMapStringValue<CString> {};
template <>
struct CMapValueRules<CWString> : CMapStringValue<CWString> {};

template <class KeyRules, class V, class ValueRules = CMapValueRules<V>>
class CMapT : public CSerializable {
 public:
  using Key = typename KeyRules::Key;
  using KeyArg = typename KeyRules::Arg;
  using Value = V;

  struct CNode {
    CNode* pNext;
    int32_t nBucket;
    Key key;
    Value value;
  };

  static constexpr int32_t kDefaultBuckets = 17;

  explicit CMapT(int32_t blockSize = 10) : m_nBlockSize(blockSize < 1 ? 1 : blockSize) {}
  CMapT(const CMapT&) = delete;
  CMapT& operator=(const CMapT&) = delete;
  ~CMapT() override { RemoveAll(); }

  int32_t GetCount() const { return m_nCount; }
  int32_t GetSize() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }
  int32_t GetHashTableSize() const { return m_nHashTableSize; }
  int32_t GetBlockSize() const { return m_nBlockSize; }
  // The most recent node block (each links to the one before).
  void* GetBlocks() const { return m_pBlocks; }
  int32_t GetBucketOf(KeyArg key) const {
    return static_cast<int32_t>(KeyRules::Hash(key) % static_cast<uint32_t>(m_nHashTableSize));
  }

  // 1 and the value when the key is present, else 0 with value unchanged.
  int32_t Lookup(KeyArg key, Value& value) const {
    const CNode* node = GetNode(key);
    if (!node) return 0;
    value = node->value;
    return 1;
  }
  const CNode* GetNode(KeyArg key) const {
    if (!m_pHashTable) return nullptr;
    for (CNode* n = m_pHashTable[GetBucketOf(key)]; n; n = n->pNext)
      if (KeyRules::Equal(n->key, key)) return n;
    return nullptr;
  }
  // The value slot of the key, added with a cleared value when absent.
  Value& LookupOrAdd(KeyArg key) { return FindOrAddNode(key)->value; }
  Value& operator[](KeyArg key) { return LookupOrAdd(key); }
  void SetAt(KeyArg key, const Value& value) { ValueRules::Assign(FindOrAddNode(key)->value, value); }
  // 1 when the key was present; its node goes back to the free list.
  int32_t RemoveKey(KeyArg key);
  // Drops every entry, the bucket array and all node blocks.
  void RemoveAll();
  // New zero-filled bucket array of the given count, for a map without entries.
  void InitHashTable(int32_t buckets);

  // Iteration: start from MapStartPosition() (or GetStartPosition); each step
  // gives the current key and value and advances; the token is null after the
  // last entry. Returns false (token null) when there was no entry to give.
  MAP_POSITION GetStartPosition() const { return m_nCount ? MapStartPosition() : nullptr; }
  bool GetNextAssoc(MAP_POSITION& position, Key& key, Value& value) const;

 protected:
  CNode* FindOrAddNode(KeyArg key);
  CNode* NewNode();
  void FreeNode(CNode* node);
  CNode* FirstNodeFrom(int32_t bucket) const {
    for (int32_t b = bucket; b < m_nHashTableSize; ++b)
      if (m_pHashTable[b]) return m_pHashTable[b];
    return nullptr;
  }

  CNode** m_pHashTable = nullptr;
  int32_t m_nHashTableSize = kDefaultBuckets;
  int32_t m_nCount = 0;
  CNode* m_pFreeList = nullptr;
  void* m_pBlocks = nullptr;
  int32_t m_nBlockSize;
};

template <class KeyRules, class V, class ValueRules>
typename CMapT<KeyRules, V, ValueRules>::CNode* CMapT<KeyRules, V, ValueRules>::NewNode() {
  if (m_pFreeList == nullptr) {
    void* block = NodeBlockAlloc(&m_pBlocks, m_nBlockSize, sizeof(CNode));
    CNode* nodes = static_cast<CNode*>(NodeBlockData(block));
    // Last node first, so the block's first node is handed out first.
    for (int32_t i = m_nBlockSize - 1; i >= 0; --i) {
      nodes[i].pNext = m_pFreeList;
      m_pFreeList = &nodes[i];
    }
  }
  CNode* node = m_pFreeList;
  m_pFreeList = node->pNext;
  ++m_nCount;
  KeyRules::Clear(node->key);
  ValueRules::Init(node->value);
  return node;
}

template <class KeyRules, class V, class ValueRules>
void CMapT<KeyRules, V, ValueRules>::FreeNode(CNode* node) {
  KeyRules::Clear(node->key);
  ValueRules::Clear(node->value);
  node->pNext = m_pFreeList;
  m_pFreeList = node;
  --m_nCount;
}

template <class KeyRules, class V, class ValueRules>
typename CMapT<KeyRules, V, ValueRules>::CNode* CMapT<KeyRules, V, ValueRules>::FindOrAddNode(
    KeyArg key) {
  if (m_pHashTable == nullptr) InitHashTable(m_nHashTableSize);
  int32_t bucket = GetBucketOf(key);
  for (CNode* n = m_pHashTable[bucket]; n; n = n->pNext)
    if (KeyRules::Equal(n->key, key)) return n;
  CNode* node = NewNode();
  node->nBucket = bucket;
  KeyRules::Set(node->key, key);
  node->pNext = m_pHashTable[bucket];
  m_pHashTable[bucket] = node;
  return node;
}

template <class KeyRules, class V, class ValueRules>
int32_t CMapT<KeyRules, V, ValueRules>::RemoveKey(KeyArg key) {
  if (m_pHashTable == nullptr) return 0;
  for (CNode** link = &m_pHashTable[GetBucketOf(key)]; *link; link = &(*link)->pNext) {
    if (KeyRules::Equal((*link)->key, key)) {
      CNode* node = *link;
      *link = node->pNext;
      FreeNode(node);
      return 1;
    }
  }
  return 0;
}

template <class KeyRules, class V, class ValueRules>
void CMapT<KeyRules, V, ValueRules>::RemoveAll() {
  if (m_pHashTable) {
    for (int32_t b = 0; b < m_nHashTableSize; ++b)
      for (CNode* n = m_pHashTable[b]; n; n = n->pNext) {
        ValueRules::Clear(n->value);
        KeyRules::Clear(n->key);
      }
    containers_detail::FreeStorage(m_pHashTable);
    m_pHashTable = nullptr;
  }
  NodeBlockFreeAll(m_pBlocks);
  m_pBlocks = nullptr;
  m_pFreeList = nullptr;
  m_nCount = 0;
}

template <class KeyRules, class V, class ValueRules>
void CMapT<KeyRules, V, ValueRules>::InitHashTable(int32_t buckets) {
  Z_DEBUG_ASSERT(buckets > 0);
  Z_DEBUG_ASSERT(m_nCount == 0);
  if (m_pHashTable) containers_detail::FreeStorage(m_pHashTable);
  m_pHashTable = static_cast<CNode**>(
      containers_detail::AllocStorage(static_cast<size_t>(buckets) * sizeof(CNode*)));
  ZeroPointerSlots(m_pHashTable, buckets);
  m_nHashTableSize = buckets;
}

template <class KeyRules, class V, class ValueRules>
bool CMapT<KeyRules, V, ValueRules>::GetNextAssoc(MAP_POSITION& position, Key& key,
                                                  Value& value) const {
  CNode* node = position == MapStartPosition()
                    ? (m_pHashTable ? FirstNodeFrom(0) : nullptr)
                    : static_cast<CNode*>(position);
  if (node == nullptr) {
    position = nullptr;
    return false;
  }
  key = node->key;
  value = node->value;
  CNode* next = node->pNext;
  if (next == nullptr) next = FirstNodeFrom(node->nBucket + 1);
  position = next;
  return true;
}

// 32-bit key to 32-bit value.
using CMap = CMapT<CMapDwordKey, uint32_t>;
// 32-bit key to a pointer (pointer-sized in memory).
template <class T>
using CMapToPtr = CMapT<CMapDwordKey, T*>;

// 16-bit key to a counted CRefCounted.
template <class T>
class CMapWordToRefT : public CMapT<CMapWordKey, T*, CMapCountedValue<T>> {
 public:
  using CMapT<CMapWordKey, T*, CMapCountedValue<T>>::CMapT;
  // 1 and a new reference in *slot (its old object released) when present;
  // else 0 with the slot unchanged.
  int32_t Lookup(uint32_t key, T** slot) const {
    auto* node = this->GetNode(key);
    if (!node) return 0;
    CMapCountedValue<T>::Assign(*slot, node->value);
    return 1;
  }
};
using CMapWordToRef = CMapWordToRefT<CRefCounted>;

// 32-bit key to a counted CRefObject; saved as the count and then key and
// object reference of every entry, bucket by bucket.
template <class T>
class CMapToRef : public CMapT<CMapDwordKey, T*, CMapCountedValue<T>> {
 public:
  using CMapT<CMapDwordKey, T*, CMapCountedValue<T>>::CMapT;
  // Adds the saved entries with SetAt, which takes a reference to each value.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
};

template <class T>
void CMapToRef<T>::Save(CStream* stream) {
  containers_detail::WriteCount(stream, this->m_nCount);
  for (int32_t b = 0; this->m_pHashTable && b < this->m_nHashTableSize; ++b)
    for (auto* n = this->m_pHashTable[b]; n; n = n->pNext) {
      containers_detail::WriteCount(stream, static_cast<int32_t>(n->key));
      containers_detail::WriteObjectRef(stream, n->value);
    }
}

template <class T>
void CMapToRef<T>::Load(CStream* stream) {
  int32_t count = 0;
  if (!containers_detail::ReadCount(stream, &count)) return;
  // Each entry takes at least a key and a reference: 8 bytes.
  if (!containers_detail::StreamCanHold(stream, count, 8)) {
    containers_detail::MarkDamaged(stream);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    CSerializable* object = nullptr;
    if (!containers_detail::ReadCount(stream, &key) ||
        !containers_detail::ReadObjectRef(stream, &object))
      return;
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed) {
      containers_detail::RefuseObjectRef(stream, object);
      return;
    }
    this->SetAt(static_cast<uint32_t>(key), typed);
  }
}

// Case-insensitive CString key to a value.
template <class V>
class CStringMapT : public CMapT<CMapStringKey, V> {
 public:
  using CMapT<CMapStringKey, V>::CMapT;
  // 1 and the value when present, else 0.
  int32_t Find(const char* key, V& value) const { return this->Lookup(key, value); }
};
using CStringMap = CStringMapT<uint32_t>;
// The language table's form: wide text values.
using CStringToWStringMap = CStringMapT<CWString>;

// ---------------------------------------------------------------------------
// h = h * 33 + byte over the 16 bytes of the identifier in memory order.
uint32_t HashGuid(const GUID& guid);
uint32_t HashGuid(const GUID* guid);
