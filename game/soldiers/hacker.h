// CHacker: a soldier that works on robot vehicles (units that need no
// crew) within reach: it drains an enemy's electronics until it takes the
// vehicle over, and restores those of its own player's vehicles that are
// being drained. Its script picks the targets (FindHackTarget) and posts
// request 30; the soldier runs states 41..43.
#pragma once

#include "game/objects/record_columns.h"
#include "game/soldiers/infantry.h"

// Record value 99: prefer own units fewer other hackers are assigned to.
constexpr int32_t HACKER_SPREAD_REPAIRS = 0x10;

class CHacker : public CInfantry {
 public:
  CHacker();
  ~CHacker() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_HACKER; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t InterruptForRequest(CUnitRequest* block) override {
    (void)block;
    return 0;
  }
  void EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) override;

  int32_t GetReach() const { return RecordInt(RV_HACKER_REACH) * 256; }
  // Whether the hacker may work on the target; own says whether it is an
  // own unit to repair.
  bool IsWorkable(CStoreable* target, bool* own = nullptr);
  bool IsInReach(CStoreable* target) const;
  bool IsWorking() const {
    return (m_nUnitState >= STATE_HACK_START && m_nUnitState <= STATE_HACK_END) || IsRequestPending(REQUEST_HACK);
  }
  void SetAssignedTarget(CStoreable* target);
  CStoreable* GetAssignedTarget() const { return m_pAssigned; }
  // The best target around the hacker (own units to repair first), or null.
  CStoreable* FindHackTarget(int32_t withinReachOnly);

  // Fields after the soldier's, in save order.
  CStoreable* m_pTarget = nullptr;  // counted
  int32_t m_nCountdown = 0;
  CStoreable* m_pAssigned = nullptr;  // counted

 private:
  void DropTargets();
  void StartWork(CStoreable* target);
  void StepWork();
};

// Registers the class with the object factory (idempotent).
void RegisterHackerClass();
