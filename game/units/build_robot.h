// CBuildRobot: the unit that puts up buildings and repairs its owner's
// damaged objects. Its unit script decides where to build and what to
// repair; the unit carries it out in requests 23..25 and states 31..34.
// A robot without a script carries out its player's building orders
// (order 44: x, y, direction, building type) itself: it drives to the
// site, builds, and repairs damaged objects near it while idle.
#pragma once

#include "game/objects/record_columns.h"
#include "game/units/unit.h"

// Abilities (record value 99).
enum : int32_t {
  ROBOT_BUILDS = 0x1,
  ROBOT_REPAIRS = 0x2,
};

struct CBuildRobotHooks {
  // Tests the site again and puts it up for the robot's owner (a frame of
  // the type's construction record, or the building itself), dropping the
  // owner's reservation of it; 1 when it was placed. Null: nothing is put
  // up.
  int32_t (*placeSite)(CActive* robot, ParamID type, int32_t cellX, int32_t cellY, uint8_t direction) = nullptr;
};
CBuildRobotHooks& GetBuildRobotHooks();

// Counts of this process (not game state), for the demo's log.
struct CBuildRobotStatistics {
  int32_t sitesPlaced = 0;
  int32_t repairSteps = 0;
  int32_t hitPointsRestored = 0;
  int32_t repairsFinished = 0;
};
CBuildRobotStatistics& GetBuildRobotStatistics();

class CBuildRobot : public CUnit {
 public:
  CBuildRobot();
  ~CBuildRobot() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_BUILD_ROBOT; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  void EndCommand(CCommand* order) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  void SetOwner(COwnerPlayer* player) override;
  int32_t InterruptForRequest(CUnitRequest* block) override {
    (void)block;
    return 0;
  }
  int32_t MayTarget(CStoreable* object) override { return object && object == m_pClaimed ? 0 : 1; }
  int32_t AvoidsObject(CStoreable* object) override { return object && object == m_pRepairTarget ? 0 : 1; }
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) override;
  int32_t Update() override;

  // --- abilities ---
  bool IsSameRaceAsOwner() const;
  bool CanBuild() const { return IsSameRaceAsOwner() && (RecordInt(RV_ROBOT_FLAGS) & ROBOT_BUILDS); }
  bool CanRepairAtAll() const { return (RecordInt(RV_ROBOT_FLAGS) & ROBOT_REPAIRS) != 0; }
  int32_t GetRepairRange() const { return RecordInt(RV_ROBOT_REPAIR_RANGE) * 256; }
  bool IsBuilding() const;
  bool IsRepairing() const;
  bool IsBuildOrderCurrent() const;

  // --- building ---
  void SetBuildTarget(int32_t x, int32_t y, int32_t direction, ParamID type);
  void GetBuildPosition(int32_t* x, int32_t* y, int32_t* z);
  uint8_t GetBuildDirection();
  bool IsAtBuildPlace();

  // --- repairing ---
  bool CanRepair(CStoreable* target);
  bool IsInRepairReach(CStoreable* target);
  int32_t GetRepairHeight(CStoreable* target);
  void GetRepairPosition(CStoreable* target, int32_t* x, int32_t* y, int32_t* z);
  CStoreable* FindRepairTarget(int32_t x, int32_t y);
  void ClaimObject(CStoreable* object);
  CStoreable* GetClaimedObject() const { return m_pClaimed; }

  // The building order the robot carries out itself, or null.
  CCommand* OwnBuildOrder() const;

  // Fields after the unit's, in save order.
  int32_t m_nBuildCellX = 0;
  int32_t m_nBuildCellY = 0;
  uint8_t m_nBuildDirection = 0;
  ParamID m_idBuildType = 0;
  CStoreable* m_pConstruction = nullptr;  // counted, not on the map
  CStoreable* m_pRepairTarget = nullptr;  // counted
  int32_t m_nRepairCountdown = 0;
  CStoreable* m_pClaimed = nullptr;  // counted

 private:
  void HoldPosition(int32_t on);
  void DropConstruction();
  void DropRobotLinks();
  void TakeRobotRequest();
  void StepRepair();
  // The construction object with the robot's world, for the placement
  // tests; null without one.
  CStoreable* Construction();
  // Orders the robot carries out without a script.
  void StepBuildOrder();
  void StepIdleRepair();
};

// Registers the class with the object factory (idempotent).
void RegisterBuildRobotClass();
