#include "game/world/object_grid.h"

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"

namespace object_grid {

uint32_t g_NextVisitStamp = 1;
int32_t g_AreaWalks = 0;

}  // namespace object_grid

uint32_t GetNextVisitStamp() { return object_grid::g_NextVisitStamp; }
int32_t GetAreaWalkCount() { return object_grid::g_AreaWalks; }

// --- buckets -------------------------------------------------------------------

CObjectBucket::~CObjectBucket() { Clear(); }

void CObjectBucket::Clear() {
  while (m_pHead) Remove(m_pHead, true);
}

int32_t CObjectBucket::Count() const {
  int32_t n = 0;
  for (CStoreable* o = m_pHead; o; o = o->m_pNext) ++n;
  return n;
}

void CObjectBucket::Insert(CStoreable* object, bool atHead) {
  object->AddRef();
  if (!m_pHead) {
    object->m_pNext = object->m_pPrev = nullptr;
    m_pHead = m_pTail = object;
  } else if (atHead) {
    object->m_pNext = m_pHead;
    object->m_pPrev = nullptr;
    m_pHead->m_pPrev = object;
    m_pHead = object;
  } else {
    object->m_pPrev = m_pTail;
    object->m_pNext = nullptr;
    m_pTail->m_pNext = object;
    m_pTail = object;
  }
}

void CObjectBucket::Remove(CStoreable* object, bool fromHead) {
  // Walks standing on the object move off it first.
  for (CObjectBucketIterator* walk : m_pIterators) {
    if (!walk || walk->m_pCurrent != object) continue;
    CStoreable* to = walk->m_bStarted ? object->m_pPrev : object->m_pNext;
    if (to) to->AddRef();
    walk->m_pCurrent = to;
    if (!to) walk->m_bStarted = false;
    object->Release();  // the walk's reference; the list still holds one
  }
  CStoreable* found = nullptr;
  if (fromHead) {
    for (CStoreable* o = m_pHead; o; o = o->m_pNext)
      if (o == object) {
        found = o;
        break;
      }
  } else {
    for (CStoreable* o = m_pTail; o; o = o->m_pPrev)
      if (o == object) {
        found = o;
        break;
      }
  }
  if (!found) return;
  if (found->m_pPrev)
    found->m_pPrev->m_pNext = found->m_pNext;
  else
    m_pHead = found->m_pNext;
  if (found->m_pNext)
    found->m_pNext->m_pPrev = found->m_pPrev;
  else
    m_pTail = found->m_pPrev;
  found->m_pNext = found->m_pPrev = nullptr;
  found->Release();
}

void CObjectBucket::RemoveIterator(CObjectBucketIterator* walk) {
  for (CObjectBucketIterator*& slot : m_pIterators)
    if (slot == walk) slot = nullptr;
}

bool CObjectBucket::AddIterator(CObjectBucketIterator* walk) {
  for (CObjectBucketIterator*& slot : m_pIterators)
    if (!slot) {
      slot = walk;
      return true;
    }
  return false;
}

void CObjectBucket::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(Count()));
  for (CStoreable* o = m_pHead; o; o = o->m_pNext) WriteObjectReference(stream, o);
}

void CObjectBucket::LoadChecked(CStream* stream, std::unordered_set<const CStoreable*>* listed) {
  Clear();
  uint32_t count = 0;
  if (!stream->ReadU32(&count)) return;
  if (uint64_t(count) * 4 > uint64_t(stream->GetRemaining())) {
    stream->m_State = STREAM_ERROR;
    return;
  }
  std::unordered_set<const CStoreable*> local;
  if (!listed) listed = &local;
  for (uint32_t i = 0; i < count && stream->IsOk(); ++i) {
    CSerializable* ref = ReadObjectReference(stream);
    CStoreable* object = dynamic_cast<CStoreable*>(ref);
    if (ref && !object) return RefuseObjectReference(stream, ref);
    if (!object || object->m_pNext || object->m_pPrev || !listed->insert(object).second) {
      if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
      return;
    }
    Insert(object, false);
  }
}

// --- walks over one bucket -------------------------------------------------------

CObjectBucketIterator::~CObjectBucketIterator() { Leave(); }

void CObjectBucketIterator::Leave() {
  if (m_pBucket && m_bRegistered) m_pBucket->RemoveIterator(this);
  m_bRegistered = false;
  if (m_pCurrent) {
    CStoreable* current = m_pCurrent;
    m_pCurrent = nullptr;
    current->Release();
  }
  m_pBucket = nullptr;
  m_bStarted = false;
}

void CObjectBucketIterator::Start(CObjectBucket* bucket, bool registered) {
  Leave();
  m_pBucket = bucket;
  m_bRegistered = registered && bucket && bucket->AddIterator(this);
}

CStoreable* CObjectBucketIterator::Step() {
  if (!m_pBucket) return nullptr;
  CStoreable* next;
  if (!m_pCurrent) {
    m_bStarted = true;
    next = m_pBucket->m_pHead;
  } else {
    next = m_pCurrent->m_pNext;
  }
  if (next) next->AddRef();
  CStoreable* old = m_pCurrent;
  m_pCurrent = next;
  if (old) old->Release();
  return next;
}

CStoreable* CObjectBucketIterator::Next() {
  CStoreable* o = Step();
  if (o && !m_bKeepCellParts)
    while (o->m_pOwner) o = o->m_pOwner;
  return o;
}

// --- area walks ------------------------------------------------------------------

CObjectAreaIterator::CObjectAreaIterator(CWorld* world, bool registered, bool skipEmpty)
    : CObjectAreaIterator(world, 0, 0, world->m_nBlocksX - 1, world->m_nBlocksY - 1, registered, skipEmpty) {}

CObjectAreaIterator::CObjectAreaIterator(CWorld* world, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1,
                                         bool registered, bool skipEmpty)
    : CObjectBucketIterator(true),
      m_pWorld(world),
      m_nX0(bx0 < 0 ? 0 : bx0),
      m_nY0(by0 < 0 ? 0 : by0),
      m_nX1(bx1 >= world->m_nBlocksX ? world->m_nBlocksX - 1 : bx1),
      m_nY1(by1 >= world->m_nBlocksY ? world->m_nBlocksY - 1 : by1),
      m_bRegisteredWalk(registered),
      m_bSkipEmpty(skipEmpty) {
  Begin();
}

void CObjectAreaIterator::Begin() {
  m_nStamp = object_grid::g_NextVisitStamp++;
  m_nDepth = object_grid::g_AreaWalks > 0 ? 1 : 0;
  ++object_grid::g_AreaWalks;
  m_nBX = m_nX0 - 1;
  m_nBY = m_nY0;
  m_bDone = m_nX0 > m_nX1 || m_nY0 > m_nY1;
}

CObjectAreaIterator::~CObjectAreaIterator() {
  if (!m_bEnded && object_grid::g_AreaWalks > 0) --object_grid::g_AreaWalks;
}

bool CObjectAreaIterator::StartNextBlock() {
  for (;;) {
    if (++m_nBX > m_nX1) {
      m_nBX = m_nX0;
      if (++m_nBY > m_nY1) return false;
    }
    CObjectBucket* bucket = m_pWorld->GetBucket(m_nBX, m_nBY);
    if (!bucket || (m_bSkipEmpty && !bucket->m_pHead)) continue;
    Start(bucket, m_bRegisteredWalk);
    return true;
  }
}

CStoreable* CObjectAreaIterator::NextObject() {
  while (!m_bDone) {
    CStoreable* o = m_pBucket ? Step() : nullptr;
    if (!o) {
      if (!StartNextBlock()) {
        m_bDone = true;
        break;
      }
      continue;
    }
    if (o->m_nVisitStamp[m_nDepth] >= m_nStamp) continue;
    o->SetVisitStamp(m_nDepth, m_nStamp, nullptr);
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    return top;
  }
  if (!m_bEnded) {
    m_bEnded = true;
    if (object_grid::g_AreaWalks > 0) --object_grid::g_AreaWalks;
    Leave();
  }
  return nullptr;
}
