/*
 * Map objects are filed here in one bucket per block: a doubly linked list threaded through the
 * objects' own next and previous pointers, with a parallel array of the same entries in the same
 * order. Insertion and removal change both together, and the list holds one reference per entry. A
 * walk holds a reference on the entry it stands on, and a registered walk is moved off an entry
 * that is being removed. Area walks chain bucket walks across a rectangle of blocks and mark
 * entries with a number drawn from a shared counter, so nothing has to be reset between walks.
 */
#include "game/world/object_grid.h"

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"

namespace object_grid {

uint32_t g_NextVisitStamp = 1;
// Area walks begun and not yet ended. A walk that begins while this is 0 uses visit stamp slot 0,
// otherwise slot 1, so a walk nested in another does not overwrite the outer one's marks.
int32_t g_AreaWalks = 0;

// A walk's place once its entry is no longer in the list it walks.
constexpr uint32_t kLost = 0x80000000u;

}  // namespace object_grid

uint32_t GetNextVisitStamp() { return object_grid::g_NextVisitStamp; }
int32_t GetAreaWalkCount() { return object_grid::g_AreaWalks; }

// --- entry order -----------------------------------------------------------------

void CObjectOrder::PushFront(CStoreable* object) {
  // With no gap left, all entries are shifted once to make room for several head insertions. For
  // 20 entries the gap is 20 / 4 + 4 = 9, so this object goes into slot 8 and the next eight
  // insertions at the head move nothing.
  if (m_nStart == 0) {
    const size_t gap = m_Items.size() / 4 + 4;
    m_Items.insert(m_Items.begin(), gap, nullptr);
    m_nStart = static_cast<uint32_t>(gap);
  }
  m_Items[--m_nStart] = object;
}

// The direction is a hint about where the object probably is. For an object listed once it changes
// the length of the search, not the index returned.
uint32_t CObjectOrder::Find(const CStoreable* object, bool fromFront) const {
  const uint32_t n = Size();
  CStoreable* const* items = m_Items.data() + m_nStart;
  if (fromFront) {
    for (uint32_t i = 0; i < n; ++i)
      if (items[i] == object) return i;
  } else {
    for (uint32_t i = n; i-- > 0;)
      if (items[i] == object) return i;
  }
  return n;
}

void CObjectOrder::Erase(uint32_t i) {
  if (i == 0) {
    m_Items[m_nStart++] = nullptr;
    // When the gap has swallowed the whole array, both are reset, so an empty order starts again
    // without dead slots.
    if (m_nStart == m_Items.size()) {
      m_Items.clear();
      m_nStart = 0;
    }
  } else {
    m_Items.erase(m_Items.begin() + m_nStart + i);
  }
}

// --- buckets -------------------------------------------------------------------

CObjectBucket::~CObjectBucket() { Clear(); }

// Taking the head each time keeps the order search at its first entry, and going through Remove
// moves registered walks off the objects and drops the list's references.
void CObjectBucket::Clear() {
  while (m_pHead) Remove(m_pHead, true);
}

int32_t CObjectBucket::Count() const { return static_cast<int32_t>(m_Order.Size()); }

// Overwrites both links of the object, so it must not be in another list at this point.
void CObjectBucket::Insert(CStoreable* object, bool atHead) {
  object->AddRef();
  if (!m_pHead) {
    object->m_pNext = object->m_pPrev = nullptr;
    m_pHead = m_pTail = object;
    m_Order.PushBack(object);
  } else if (atHead) {
    object->m_pNext = m_pHead;
    object->m_pPrev = nullptr;
    m_pHead->m_pPrev = object;
    m_pHead = object;
    m_Order.PushFront(object);
  } else {
    object->m_pPrev = m_pTail;
    object->m_pNext = nullptr;
    m_pTail->m_pNext = object;
    m_pTail = object;
    m_Order.PushBack(object);
  }
}

void CObjectBucket::Remove(CStoreable* object, bool fromHead) {
  // Walks standing on the object move off it first.
  for (CObjectBucketIterator* walk : m_pIterators) {
    if (!walk || walk->m_pCurrent != object) continue;
    // A started walk steps back, so that its next step lands on what followed the removed object.
    // In A B C with the walk on B, removing B puts it on A and the next step gives C. If the head
    // is removed there is nothing to step back to, and the walk begins again at the new head.
    CStoreable* to = walk->m_bStarted ? object->m_pPrev : object->m_pNext;
    if (to) to->AddRef();
    walk->m_pCurrent = to;
    if (!to) walk->m_bStarted = false;
    object->Release();  // the walk's reference; the list still holds one
  }
  // The order holds the list's entries, so it answers whether the object
  // is listed here without reading the objects in between.
  const uint32_t at = m_Order.Find(object, fromHead);
  // An object that is not filed here keeps its links and reference count, since the links may
  // belong to another bucket's list.
  if (at == m_Order.Size()) return;
  m_Order.Erase(at);
  CStoreable* found = object;
  if (found->m_pPrev)
    found->m_pPrev->m_pNext = found->m_pNext;
  else
    m_pHead = found->m_pNext;
  if (found->m_pNext)
    found->m_pNext->m_pPrev = found->m_pPrev;
  else
    m_pTail = found->m_pPrev;
  found->m_pNext = found->m_pPrev = nullptr;
  // Released last, because this may be the final reference and the lines above still write to the
  // object.
  found->Release();
}

void CObjectBucket::RemoveIterator(CObjectBucketIterator* walk) {
  for (CObjectBucketIterator*& slot : m_pIterators)
    if (slot == walk) slot = nullptr;
}

// Fails when both slots are taken. The walk can still run, but Remove then does not move it.
bool CObjectBucket::AddIterator(CObjectBucketIterator* walk) {
  for (CObjectBucketIterator*& slot : m_pIterators)
    if (!slot) {
      slot = walk;
      return true;
    }
  return false;
}

void CObjectBucket::FindAgainAndFetch(const CStoreable* at, uint32_t* position) const {
  // The list changed under the walk: an entry before it left (the walk's
  // own, most often) or one came in at the head. An unregistered walk whose
  // entry moved to another list follows that list: nothing is fetched for
  // it until it starts a list again.
  const uint32_t n = m_Order.Size();
  uint32_t i = *position;
  // Step goes on adding one to a lost place, so every value from kLost up counts as lost, not just
  // kLost itself.
  if (i >= object_grid::kLost) return;
  // The usual shifts are by one, so the neighbouring places are tried before a full search. In A B
  // C with B removed under the walk, the step to C arrives with place 2, while C now sits at 1.
  if (i > 0 && i - 1 < n && m_Order.At(i - 1) == at)
    i = i - 1;
  else if (i + 1 < n && m_Order.At(i + 1) == at)
    i = i + 1;
  else
    i = m_Order.Find(at, true);
  *position = i < n ? i : object_grid::kLost;
  if (i < n) m_Order.Fetch(i + CObjectOrder::kFetchAhead, false);
}

// The count comes from the order and the references from the links. The two must agree, or
// LoadChecked reads too few or too many entries.
void CObjectBucket::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(Count()));
  for (CStoreable* o = m_pHead; o; o = o->m_pNext) WriteObjectReference(stream, o);
}

void CObjectBucket::LoadChecked(CStream* stream, std::unordered_set<const CStoreable*>* listed) {
  Clear();
  uint32_t count = 0;
  if (!stream->ReadU32(&count)) return;
  // Counts at least four bytes per reference, so a damaged count is refused before the loop: 1000
  // entries with 100 bytes left would need 4000.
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
    // Set links show that an object is already in a list, but the sole entry of a list has two
    // null links. The set catches that case. Inserting a listed object again would break the list
    // it is in.
    if (!object || object->m_pNext || object->m_pPrev || !listed->insert(object).second) {
      if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
      return;
    }
    Insert(object, false);
  }
}

// --- walks over one bucket -------------------------------------------------------

CObjectBucketIterator::~CObjectBucketIterator() { Leave(); }

// Unregisters first, then clears the current entry before releasing it, so the walk no longer
// points to an object that the release may destroy.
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

// Without a current entry the walk starts at the head. That also holds after the end: once null
// has been returned, another call starts the same bucket over.
CStoreable* CObjectBucketIterator::Step() {
  if (!m_pBucket) return nullptr;
  CStoreable* next;
  if (!m_pCurrent) {
    m_bStarted = true;
    next = m_pBucket->m_pHead;
    m_nOrderAt = 0;
    m_pBucket->FetchFirst();
    if (m_bFetchForUpdate) m_pBucket->FetchFirstForUpdate();
  } else {
    next = m_pCurrent->m_pNext;
    ++m_nOrderAt;
  }
  if (next) {
    m_pBucket->FetchAhead(next, &m_nOrderAt);
    if (m_bFetchForUpdate) m_pBucket->FetchForUpdateAhead(m_nOrderAt);
    // The next entry is counted before the old one is released, since releasing the old one may
    // destroy it and whatever it alone kept alive.
    next->AddRef();
  }
  CStoreable* old = m_pCurrent;
  m_pCurrent = next;
  if (old) old->Release();
  return next;
}

CStoreable* CObjectBucketIterator::Next() {
  CStoreable* o = Step();
  // The walk's reference stays on the list entry, not on the owner returned. An owner with several
  // parts in this bucket is returned once for each of them.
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
  // One block before the first, because StartNextBlock advances before it looks.
  m_nBX = m_nX0 - 1;
  m_nBY = m_nY0;
  m_bDone = m_nX0 > m_nX1 || m_nY0 > m_nY1;
}

CObjectAreaIterator::~CObjectAreaIterator() {
  // A walk abandoned before its end still has to give back its place in the count, or later walks
  // would take slot 1 for good.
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
    // Stamps grow from walk to walk, so a smaller value was left by an earlier walk and the entry
    // is new to this one.
    if (o->m_nVisitStamp[m_nDepth] >= m_nStamp) continue;
    o->SetVisitStamp(m_nDepth, m_nStamp, nullptr);
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    return top;
  }
  // The count is given back once, however often the caller asks again after the end.
  if (!m_bEnded) {
    m_bEnded = true;
    if (object_grid::g_AreaWalks > 0) --object_grid::g_AreaWalks;
    Leave();
  }
  return nullptr;
}
