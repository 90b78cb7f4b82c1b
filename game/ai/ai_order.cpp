/*
 * Takes AI order records from a pool, saves and loads them, and keeps them in a queue sorted by
 * priority. Create goes through the class operator new, so a full pool gives null and no
 * exception. The queue owns one reference per entry: Add takes it, RemoveAt and Clear give it
 * back, and Load keeps the one that came with the read.
 */
#include "game/ai/ai_order.h"

#include "engine/Misc/stream.h"
#include "game/ai/ai_types.h"
#include "game/objects/object_factory.h"

CObjectPool& GetAIOrderPool() {
  static CObjectPool pool(sizeof(CAIOrder), false);
  return pool;
}

void* CAIOrder::operator new(size_t) noexcept { return GetAIOrderPool().Alloc(); }
void CAIOrder::operator delete(void* record) noexcept { GetAIOrderPool().Free(record); }

CAIOrder* CAIOrder::Create(uint16_t type, int32_t priority) { return new CAIOrder(type, priority); }

void CAIOrder::Clear() {
  m_nType = 0;
  for (uint16_t& v : m_nValues) v = 0;
  m_nParam = 0;
  m_ParamIDs[0] = m_ParamIDs[1] = 0;
  m_ResearchID = 0;
  SetTarget(nullptr);
  m_nPriority = m_nAttempts = m_nKindKey = m_nWorkKey = 0;
}

void CAIOrder::Save(CStream* s) {
  CCommand::Save(s);
  s->WriteU32(static_cast<uint32_t>(m_nPriority));
  s->WriteU32(static_cast<uint32_t>(m_nAttempts));
  s->WriteU32(static_cast<uint32_t>(m_nKindKey));
  s->WriteU32(static_cast<uint32_t>(m_nWorkKey));
}

void CAIOrder::Load(CStream* s) {
  CCommand::Load(s);
  s->ReadI32(&m_nPriority);
  s->ReadI32(&m_nAttempts);
  s->ReadI32(&m_nKindKey);
  s->ReadI32(&m_nWorkKey);
}

bool CAIOrder::IsResourceOrder() const {
  // The kind key is read in two ways below: as a single code for building orders, as a bit mask
  // for production orders. An order of priority 0 is turned down before either.
  if (m_nPriority == 0) return false;
  if (m_nType == eCommandPlayerBuildBuilding)
    return m_nKindKey == AI_RESOURCE_REFINERY || m_nKindKey == AI_RESOURCE_MINE;
  return m_nType == eCommandAddObjectToProduction && (static_cast<uint32_t>(m_nKindKey) & eHarvester);
}

void RegisterAIOrderClass() { static CObjectFactoryRegistration<CAIOrder> registration(CLASS_AI_ORDER); }

int32_t CAIOrderQueue::Add(CAIOrder* order) {
  if (!order) return -1;
  // With priorities 9, 5, 5, 2 a new 5 passes the first three entries and lands at index 3.
  size_t i = 0;
  while (i < m_arrOrders.size() && m_arrOrders[i]->m_nPriority >= order->m_nPriority) ++i;
  order->AddRef();
  m_arrOrders.insert(m_arrOrders.begin() + static_cast<std::ptrdiff_t>(i), order);
  return static_cast<int32_t>(i);
}

void CAIOrderQueue::RemoveAt(int32_t i) {
  if (i < 0 || i >= Size()) return;
  CAIOrder* order = m_arrOrders[static_cast<size_t>(i)];
  m_arrOrders.erase(m_arrOrders.begin() + i);
  order->Release();
}

void CAIOrderQueue::Clear() {
  std::vector<CAIOrder*> orders;
  // The queue is already empty when the releases start, so nothing they set off can reach an order
  // that is going away.
  orders.swap(m_arrOrders);
  for (CAIOrder* o : orders) o->Release();
}

int32_t CAIOrderQueue::Find(const CAIOrder* order) const {
  for (size_t i = 0; i < m_arrOrders.size(); ++i)
    if (m_arrOrders[i] == order) return static_cast<int32_t>(i);
  return -1;
}

void CAIOrderQueue::Save(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(m_arrOrders.size()));
  for (CAIOrder* o : m_arrOrders) WriteObjectReference(s, o);
}

void CAIOrderQueue::Load(CStream* s) {
  Clear();
  uint32_t count = 0;
  if (!s->ReadU32(&count)) return;
  // Each reference takes at least 4 bytes; the pool holds at most 65536.
  if (count > 65536) {
    // An error state set earlier is kept.
    if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
    return;
  }
  for (uint32_t i = 0; i < count && s->IsOk(); ++i) {
    CAIOrder* order = nullptr;
    ReadObjectReference(s, &order);
    if (!order) {
      if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
      break;
    }
    m_arrOrders.push_back(order);  // the reference the read took
  }
}
