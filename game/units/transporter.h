// CTransporter: a unit that carries soldiers of its own player as
// passengers besides an optional driver. Passengers board through the
// crew intake (PutCrewInside), live inside through the transporter's step,
// leave when it unloads them on the ground (requests 32 and 33, states 45
// and 46, orders 60 and 61) and die with it.
#pragma once

#include <vector>

#include "game/objects/record_columns.h"
#include "game/units/unit.h"

// Ability of a soldier's record value 99: it can be transported.
constexpr int32_t SOLDIER_TRANSPORTABLE = 0x8;

class CTransporter : public CUnit {
 public:
  CTransporter();
  ~CTransporter() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_TRANSPORTER; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t Update() override;
  void Remove(int32_t full) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  int32_t CanTakeCrew(CUnit* soldier) override;
  void PutCrewInside(CUnit* soldier) override;
  int32_t ReleaseCrew(CUnit* soldier) override;
  void Discard(int32_t a, int32_t b) override;
  void ClearCrew() override;
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t InterruptForRequest(CUnitRequest* block) override {
    (void)block;
    return 0;
  }

  int32_t GetCapacity() const { return RecordInt(RV_TRANSPORTER_CAPACITY); }
  int32_t HasPassengers() const { return m_arrPassengers.empty() ? 0 : 1; }
  bool IsUnloadingAll() const {
    return m_nUnitState == STATE_UNLOADING_ALL || IsRequestPending(REQUEST_UNLOAD_ALL);
  }
  bool IsUnloadingOne() const {
    return m_nUnitState == STATE_UNLOADING_ONE || IsRequestPending(REQUEST_UNLOAD_ONE);
  }
  // Puts passengers out on free points around it, the last first; stops at
  // the first one without room. With all 0 only the last one.
  void Unload(int32_t all);

  std::vector<CUnit*> m_arrPassengers;  // counted, in boarding order
  int32_t m_nPassengerGrowBy = 0;       // kept for the saved array form

 private:
  bool IsPassenger(const CUnit* soldier) const;
  void DropPassenger(size_t index);
  void DropAllPassengers();
  bool CanUnloadAtOnce();
};

// Makes a soldier of the type for the transporter's owner and puts it
// inside (name: the type's name for the reports). Null and a report ("CreateTransportedCrew - no free place" when
// full, "CreateCrew - invalid objectID" for a type that is no transportable
// soldier) otherwise.
CUnit* CreateTransportedCrew(CTransporter* transporter, ParamID type, const char* name);
