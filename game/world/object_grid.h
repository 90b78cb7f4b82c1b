// The object grid: one doubly linked list of map objects per block of 4 x 4
// cells, walks over one block that removals repair, and area walks that
// visit every object once (multi-block objects through their cell parts)
// using visit stamps instead of a visited set.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/objects/storeable.h"

class CObjectBucketIterator;
class CWorld;

// A bucket's entries in list order, kept beside the links in the objects.
// Walks follow the links; they read the entries ahead of them here to fetch
// those objects into the cache early (following the links alone costs one
// cache miss per object, each waiting for the last). Taking the first entry
// leaves a gap in front that an insertion at the head fills again.
class CObjectOrder {
 public:
  uint32_t Size() const { return static_cast<uint32_t>(m_Items.size()) - m_nStart; }
  CStoreable* At(uint32_t i) const { return m_Items[m_nStart + i]; }
  void PushFront(CStoreable* object);
  void PushBack(CStoreable* object) { m_Items.push_back(object); }
  // The object's position, searched from the front or the back; Size()
  // when it is not there.
  uint32_t Find(const CStoreable* object, bool fromFront) const;
  void Erase(uint32_t i);

  // How far ahead of a walk objects are fetched: enough entries to cover a
  // miss to memory while the walk handles the ones in between.
  static constexpr uint32_t kFetchAhead = 16;
  // Fetches an object into the cache: the parts that walks and the base
  // update touch, or the whole map-object part. Always inlined: the compiler
  // drops a call whose only effect is fetching.
  [[gnu::always_inline]] static void FetchObject(const CStoreable* o, bool whole) {
    if (whole) {
      const char* bytes = reinterpret_cast<const char*>(o);
      for (size_t at = 0; at < sizeof(CStoreable); at += 64) __builtin_prefetch(bytes + at);
      __builtin_prefetch(bytes + sizeof(CStoreable) - 1);
      return;
    }
    // The reference count and table pointer, the links and stamps, the
    // update's fields.
    __builtin_prefetch(o);
    __builtin_prefetch(&o->m_pNext);
    __builtin_prefetch(&o->m_CellParts);
    __builtin_prefetch(&o->m_nChemSteps);
    __builtin_prefetch(&o->m_nDrawnCountdown);
  }
  // The same for the object of entry i, if there is one.
  [[gnu::always_inline]] void Fetch(uint32_t i, bool whole) const {
    if (i < Size()) FetchObject(At(i), whole);
  }

 private:
  std::vector<CStoreable*> m_Items;
  uint32_t m_nStart = 0;
};

class CObjectBucket : public CSerializable {
 public:
  CObjectBucket() = default;
  CObjectBucket(const CObjectBucket&) = delete;
  CObjectBucket& operator=(const CObjectBucket&) = delete;
  // Releases every object still filed.
  ~CObjectBucket() override;

  // A 32-bit count, then that many object references in list order. An
  // entry that is not a map object or is already listed (here, or in a
  // bucket read earlier with the same set) sets the stream's error.
  void Load(CStream* stream) override { LoadChecked(stream, nullptr); }
  void LoadChecked(CStream* stream, std::unordered_set<const CStoreable*>* listed);
  void Save(CStream* stream) override;

  // Both take a reference (insert) or drop the list's one (remove).
  void Insert(CStoreable* object, bool atHead);
  void Remove(CStoreable* object, bool fromHead);
  void Clear();
  int32_t Count() const;

  // Clears the slot that holds the walk.
  void RemoveIterator(CObjectBucketIterator* walk);
  bool AddIterator(CObjectBucketIterator* walk);

  // Fetches the objects a walk standing on the object at *position (its
  // place in the list, found again when the list changed) reaches next.
  [[gnu::always_inline]] void FetchAhead(const CStoreable* at, uint32_t* position) const {
    const uint32_t i = *position;
    if (i < m_Order.Size() && m_Order.At(i) == at)
      m_Order.Fetch(i + CObjectOrder::kFetchAhead, false);
    else
      FindAgainAndFetch(at, position);
  }
  // The update pass's deeper fetches: each object's own memory three
  // entries ahead of the one at position, what its pointers reach two and
  // one ahead (CStoreable::FetchForUpdate).
  [[gnu::always_inline]] void FetchForUpdateAhead(uint32_t position) const {
    for (uint32_t stage = 0; stage < 3; ++stage) {
      const uint32_t i = position + 3 - stage;
      if (i < m_Order.Size()) FetchForUpdate(m_Order.At(i), static_cast<int32_t>(stage));
    }
  }
  // The first entries' own memory, at the start of a walk over the list.
  void FetchFirstForUpdate() const {
    for (uint32_t i = 0; i < 3 && i < m_Order.Size(); ++i) FetchForUpdate(m_Order.At(i), 0);
  }
  // Fetches the first objects of the list.
  [[gnu::always_inline]] void FetchFirst() const {
    const uint32_t n = m_Order.Size() < CObjectOrder::kFetchAhead ? m_Order.Size() : CObjectOrder::kFetchAhead;
    for (uint32_t i = 0; i < n; ++i) CObjectOrder::FetchObject(m_Order.At(i), false);
  }
  const CObjectOrder& Order() const { return m_Order; }

  CStoreable* m_pHead = nullptr;
  CStoreable* m_pTail = nullptr;
  CObjectBucketIterator* m_pIterators[2] = {nullptr, nullptr};

 private:
  void FindAgainAndFetch(const CStoreable* at, uint32_t* position) const;
  // Cell parts are passed over: the pass updates their owners.
  static void FetchForUpdate(const CStoreable* o, int32_t stage) {
    if (!o->m_pOwner) o->FetchForUpdate(stage);
  }
  CObjectOrder m_Order;
};

class CObjectBucketIterator {
 public:
  explicit CObjectBucketIterator(bool keepCellParts = false) : m_bKeepCellParts(keepCellParts) {}
  CObjectBucketIterator(const CObjectBucketIterator&) = delete;
  CObjectBucketIterator& operator=(const CObjectBucketIterator&) = delete;
  virtual ~CObjectBucketIterator();

  // Starts on a bucket; with registration the walk leaves its previous
  // bucket's slot and takes a free slot of this one (a third walk on one
  // bucket runs unregistered).
  void Start(CObjectBucket* bucket, bool registered);
  // The next object of the bucket (a cell part stands for its owner unless
  // cell parts are kept); null at the end of the bucket.
  CStoreable* Next();
  // The raw next list entry, holding the walk's reference.
  CStoreable* Step();
  void Leave();

  CObjectBucket* m_pBucket = nullptr;
  bool m_bRegistered = false;
  CStoreable* m_pCurrent = nullptr;  // counted
  uint32_t m_nOrderAt = 0;            // the current entry's place in the bucket's order
  bool m_bStarted = false;
  bool m_bKeepCellParts = false;
  // Set by the update and sight passes: the walk fetches what each object's
  // update reads a few entries ahead (its sight step reads the same parts).
  bool m_bFetchForUpdate = false;
};

// A walk over a rectangle of blocks (all blocks by default), row by row,
// each bucket from head to tail, visiting each top owner once.
class CObjectAreaIterator : public CObjectBucketIterator {
 public:
  CObjectAreaIterator(CWorld* world, bool registered, bool skipEmpty);
  CObjectAreaIterator(CWorld* world, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1, bool registered,
                      bool skipEmpty);
  ~CObjectAreaIterator() override;

  // The next object not yet visited by this walk; null at the end.
  CStoreable* NextObject();

  uint32_t m_nStamp = 0;
  int32_t m_nDepth = 0;

 private:
  void Begin();
  bool StartNextBlock();
  CWorld* m_pWorld;
  int32_t m_nX0, m_nY0, m_nX1, m_nY1;  // inclusive block rectangle
  int32_t m_nBX, m_nBY;                // the block being walked
  bool m_bRegisteredWalk;
  bool m_bSkipEmpty;
  bool m_bDone = false;
  bool m_bEnded = false;
};

// The walks' shared counters.
uint32_t GetNextVisitStamp();
int32_t GetAreaWalkCount();
