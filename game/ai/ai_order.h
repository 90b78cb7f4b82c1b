// AI orders: an order record with a priority, an attempt count and two keys,
// taken from a pool of its own, and the priority queue a computer player
// keeps them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/command.h"


class CAIOrder : public CCommand {
 public:
  CAIOrder() { Clear(); }
  CAIOrder(uint16_t type, int32_t priority) {
    Clear();
    m_nType = type;
    m_nPriority = priority;
  }
  // Type, values, parameter, IDs, target and the four AI fields back to 0.
  void Clear();
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_ORDER; }

  // Records come from the AI order pool; null when it is exhausted, and then
  // no order is constructed.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;
  // A new order with one reference, or null when the pool is exhausted.
  static CAIOrder* Create(uint16_t type, int32_t priority);

  // A refinery or mine building order, or a production order for harvesters.
  bool IsResourceOrder() const;
  // Production orders: 41, 422 and 431.
  bool IsProductionOrder() const {
    return m_nType == eCommandTransformUnit || m_nType == eCommandAddObjectToProduction ||
           m_nType == eCommandBuildSpecialWeapon;
  }

  int32_t m_nPriority = 0;
  int32_t m_nAttempts = 0;
  int32_t m_nKindKey = 0;
  int32_t m_nWorkKey = 0;
};

CObjectPool& GetAIOrderPool();
void RegisterAIOrderClass();

// The queue: counted orders, highest priority first, equal priorities in
// arrival order.
class CAIOrderQueue {
 public:
  CAIOrderQueue() = default;
  ~CAIOrderQueue() { Clear(); }
  CAIOrderQueue(const CAIOrderQueue&) = delete;
  CAIOrderQueue& operator=(const CAIOrderQueue&) = delete;

  // Takes a reference; the order goes behind every order of equal or higher
  // priority. Returns its position (-1 for none).
  int32_t Add(CAIOrder* order);
  void RemoveAt(int32_t i);
  void Clear();
  int32_t Find(const CAIOrder* order) const;
  int32_t Size() const { return static_cast<int32_t>(m_arrOrders.size()); }
  CAIOrder* At(int32_t i) const { return m_arrOrders[static_cast<size_t>(i)]; }
  // Count and each order by reference; Load checks the count against the
  // stream and refuses anything that is not an AI order.
  void Save(CStream* s) const;
  void Load(CStream* s);

 private:
  std::vector<CAIOrder*> m_arrOrders;
};
