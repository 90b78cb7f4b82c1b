// The order record CCommand and its pool of 256-record blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/objects/class_id.h"
#include "game/objects/object_pool.h"
#include "game/objects/order_types.h"
#include "game/objects/param_database.h"

class CCommand : public CRefObject {
 public:
  CCommand() {}
  explicit CCommand(uint16_t type) : m_nType(type) {}
  // Count 1; takes a reference to the other order's target.
  CCommand(const CCommand& other);
  ~CCommand() override;

  // After the counted part: type and the five values (2 bytes each), the
  // parameter, both parameter IDs and the research ID by name, the target as
  // an object reference.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_COMMAND; }

  // Records come from the order pool; null when it is exhausted, and then
  // no order is constructed.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  void SetTarget(CRefObject* target);

  uint16_t m_nType = 0;
  uint16_t m_nValues[5] = {};
  int32_t m_nParam = 0;
  ParamID m_ParamIDs[2] = {};
  ResearchID m_ResearchID = 0;
  CRefObject* m_pTarget = nullptr;  // counted
};

// Memory for one order, or null when all 256 blocks are full.
void* AllocCommand();
// Gives an order's memory back; records of other origin are ignored.
void FreeCommand(void* record);
CObjectPool& GetCommandPool();

void RegisterCommandClass();
