// What a player pays over time for a building, a unit or a research, and the
// queue records of buildings and players built on it.
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/objects/param_database.h"

// x * p / 100, plus 1 when the remainder is above 50.
int32_t ScalePercent(int32_t x, int32_t p);

class CCostProgress {
 public:
  enum : int32_t { KIND_NONE = -1, KIND_BUILDING = 0, KIND_OBJECT = 1, KIND_RESEARCH = 2 };

  void Setup(int32_t kind, int32_t baseTime, const int32_t baseCosts[3], int32_t timePercent, int32_t pricePercent);
  // baseTime below 0 keeps the duration.
  void Reprice(int32_t baseTime, const int32_t baseCosts[3], int32_t timeBound);
  void Recompute(int32_t skip);

  void Save(CStream* stream) const;
  // Data before format 2.3 holds paid amounts, steps and percentages as
  // floats and no step counter.
  void Load(CStream* stream);

  int32_t m_nKind = -1;
  int32_t m_nTask = -1;
  int32_t m_nDone = 0;
  int32_t m_nProgress = 0;
  int32_t m_nDuration = 0;
  int32_t m_nRequired[3] = {};
  int32_t m_nTotalRequired = 0;
  int32_t m_nPaid[3] = {};
  int32_t m_nStep[3] = {};
  int32_t m_nTimePercent = 100;
  int32_t m_nPricePercent = 100;
  int32_t m_nStepCounter = 0;
};

// A counted reference field of a queue record: copies share the object.
class CQueueObjectRef {
 public:
  CQueueObjectRef() {}
  CQueueObjectRef(const CQueueObjectRef& other) { Set(other.m_pObject); }
  CQueueObjectRef& operator=(const CQueueObjectRef& other) {
    Set(other.m_pObject);
    return *this;
  }
  ~CQueueObjectRef() { Set(nullptr); }
  void Set(CRefObject* object);
  CRefObject* Get() const { return m_pObject; }
  void Save(CStream* stream) const;
  void Load(CStream* stream);

 private:
  CRefObject* m_pObject = nullptr;
};

struct CPosition16 {
  uint16_t x = 0, y = 0, z = 0;
};

// Queue records: elements of serialisable arrays, saved field by field.
class CResearchEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CCostProgress m_Cost;
  ResearchID m_Research = 0;
  int32_t m_nValue = 0;
};

class CProductionEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  int32_t m_nQueueNumber = 0;
  int32_t m_nProductKind = 0;  // PRODUCT_* (building_flags.h)
  ParamID m_Product = 0;
  int32_t m_nDesign = -1;
  int32_t m_nValue1 = 0;
  int32_t m_nValue2 = 0;
  uint16_t m_nWord1 = 0;
  uint16_t m_nWord2 = 0;
  int32_t m_nState = 0;
  CCostProgress m_Cost;  // saved from format 2.7 on
};

class CSecondaryProductionEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CCostProgress m_Cost;
  int32_t m_nQueueNumber = 0;
  int32_t m_nProductKind = 0;  // PRODUCT_* (building_flags.h)
  ParamID m_Product = 0;
  int32_t m_nDesign = -1;
  int32_t m_nValue = 0;
  uint16_t m_nWord1 = 0;
  uint16_t m_nWord2 = 0;
  CPosition16 m_Position;  // with the value after it, saved from format 2.1 on
  int32_t m_nPlaced = 0;
};

class CPaidPartEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CCostProgress m_Cost;
  int32_t m_nValue = 0;
  int32_t m_nKey = 0;
  ParamID m_Part = 0;
  ParamID m_Second = 0;
  CQueueObjectRef m_Object;
};

class CObjectEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CQueueObjectRef m_Object;
  int32_t m_nValues[4] = {};
};

class CResourceSourceLink : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  int32_t m_nValues[2] = {};
  CQueueObjectRef m_Object;
  CPosition16 m_Position;
  int32_t m_nScore = 0;  // the computer player's sort key; not saved
};

class CTaskOwnerEntry : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CQueueObjectRef m_Object;
  int32_t m_nTask = 0;
};
