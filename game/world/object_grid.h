// The object grid: one doubly linked list of map objects per block of 4 x 4
// cells, walks over one block that removals repair, and area walks that
// visit every object once (multi-block objects through their cell parts)
// using visit stamps instead of a visited set.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/Misc/refobject.h"

class CStoreable;
class CObjectBucketIterator;
class CWorld;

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

  CStoreable* m_pHead = nullptr;
  CStoreable* m_pTail = nullptr;
  CObjectBucketIterator* m_pIterators[2] = {nullptr, nullptr};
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
  bool m_bStarted = false;
  bool m_bKeepCellParts = false;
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
