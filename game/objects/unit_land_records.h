// The land-movement manager's records (move requests, groups moving together,
// formation slots) and the containers the manager keeps them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "engine/Misc/containers.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/objects/class_id.h"
#include "game/objects/object_pool.h"

// Three object references (not counted), eight values.
class CUnitLandRequest : public CRefObject {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_UNIT_LAND_REQUEST; }
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  CSerializable* m_pObjects[3] = {};
  int32_t m_nValues[8] = {};
};

class CUnitLandGroup : public CRefObject, public IStreamLinks {
 public:
  // A refused read may leave groups listing each other: their lists go.
  void DropStreamLinks() override;
  // Saved: the count, the second leading value, both member lists, the eight
  // values, the first leading value and the last value.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_UNIT_LAND_GROUP; }
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  int32_t m_nLead[2] = {};
  CRefObjectArray<CRefObject> m_Members[2];
  int32_t m_nValues[8] = {};
  int32_t m_nLast = 0;
};

// A member's offset from its group's centre in map units. Only the two values
// are saved: a loaded slot starts with count 1.
class CUnitLandFormationSlot : public CRefObject {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_UNIT_LAND_FORMATION_SLOT; }
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  int32_t m_nX = 0;
  int32_t m_nY = 0;
};

CObjectPool& GetUnitLandRequestPool();
CObjectPool& GetUnitLandGroupPool();
CObjectPool& GetUnitLandFormationSlotPool();
void RegisterUnitLandClasses();

// Object key -> counted object. Keys are numbered in the order they were
// first entered, and entries are kept and saved in that order, so the saved
// order is the same on every machine (never an address order).
class CUnitLandObjectMap {
 public:
  CUnitLandObjectMap() {}
  CUnitLandObjectMap(const CUnitLandObjectMap&) = delete;
  CUnitLandObjectMap& operator=(const CUnitLandObjectMap&) = delete;
  ~CUnitLandObjectMap() { RemoveAll(); }

  // Takes a reference to value; a replaced value is released.
  void SetAt(CSerializable* key, CRefObject* value);
  CRefObject* Lookup(CSerializable* key) const;
  int32_t RemoveKey(CSerializable* key);
  void RemoveAll();
  int32_t GetCount() const { return static_cast<int32_t>(m_nCount); }
  CSerializable* GetKeyAt(int32_t i) const { return m_pEntries[i].pKey; }
  CRefObject* GetValueAt(int32_t i) const { return m_pEntries[i].pValue; }
  // The entry's place in entry order, or -1.
  int32_t Find(CSerializable* key) const;
  // Find, trying the place *hint first; *hint becomes the answer.
  int32_t Find(CSerializable* key, int32_t* hint) const {
    const int32_t at = *hint;
    if (at >= 0 && at < m_nCount && m_pEntries[at].pKey == key) return at;
    return *hint = Find(key);
  }

  void Save(CStream* stream);
  void Load(CStream* stream);

 private:
  struct Entry {
    CSerializable* pKey;
    CRefObject* pValue;
  };

  Entry* m_pEntries = nullptr;
  // Key -> entry place, for lookups only: entries keep their order in the
  // array and are never walked through this index.
  std::unordered_map<const CSerializable*, int32_t> m_Index;
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
};

// The manager's four containers.
class CUnitLandRegistry {
 public:
  // Saved in this order: map A, map B, map C, list D. Data before format 2.4
  // holds none of them: loading it only empties them.
  void Save(CStream* stream);
  void Load(CStream* stream);
  void RemoveAll();

  CMapToPtr<CSerializable> m_Groups{10};  // A: group id -> object, not counted
  CUnitLandObjectMap m_ByObject;          // B
  CUnitLandObjectMap m_ByController;      // C
  CRefObjectArray<CRefObject> m_List;     // D
};
