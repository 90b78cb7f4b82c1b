// CHarvester: the unit that loads resources from deposits or draws them
// from water cells and unloads them at its owner's refineries. Its unit
// script leads the cycle through the harvester natives; the unit carries it
// out in requests 26..29 and states 35..40.
#pragma once

#include <vector>

#include "game/objects/record_columns.h"
#include "game/objects/resource_matrix.h"
#include "game/units/unit.h"

class CPassiveResource;

// Harvester flags (record value 99).
enum : int32_t {
  HARVESTER_HOLD = 0x1,
  HARVESTER_SHORE = 0x10,
};

// What a harvester needs of buildings (filled by the buildings layer; every
// entry may stay null: no building is then a refinery).
struct CHarvesterBuildingHooks {
  // Kind 5, or kind 7 with value 72 bit 0x400000 (a foreign-race building
  // is neither).
  int32_t (*isRefinery)(CStoreable* building) = nullptr;
  // Unload points of the building (at least 1) and the point of an index.
  int32_t (*unloadPointCount)(CStoreable* building) = nullptr;
  bool (*unloadPoint)(CStoreable* building, int32_t index, int32_t* x, int32_t* y, int32_t* z,
                      uint8_t* direction) = nullptr;
  // Stores up to amount of kind for the building's owner; what was taken.
  int32_t (*acceptResource)(CStoreable* building, CActive* harvester, int32_t kind, int32_t amount) = nullptr;
  // Whether the building's owner lacks room for some of the amounts (false
  // while the building does not work).
  bool (*lacksStorageFor)(CStoreable* building, const int32_t amounts[3]) = nullptr;
  // The building's group: its main building and the buildings attached.
  void (*groupMembers)(CStoreable* building, std::vector<CStoreable*>* out) = nullptr;
};
CHarvesterBuildingHooks& GetHarvesterBuildingHooks();

// Harvesting counts of this process (not game state), for the demo's log.
struct CHarvestStatistics {
  int32_t loadSteps = 0;
  int32_t unloadSteps = 0;
  int32_t unloaded = 0;
};
CHarvestStatistics& GetHarvestStatistics();

class CPlayer;
class CHarvester : public CUnit {
 public:
  CHarvester();
  ~CHarvester() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_HARVESTER; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t GetResourceAmount();
  int32_t GetStatusPair(int32_t pair, int32_t* max) override;
  int32_t GetResourceCapacity();
  int32_t GetLoad() override { return GetResourceAmount(); }
  int32_t GetLoadCapacity() override { return GetResourceCapacity(); }
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) override;
  void SetOwner(COwnerPlayer* player) override;
  void ShowGathering() override {}
  void HideGathering() override {}
  int32_t IsGatheringShown() const override { return 0; }
  int32_t StepState() override;
  int32_t ProcessRequest() override;
  int32_t InterruptForRequest(CUnitRequest* block) override {
    (void)block;
    return 0;
  }

  // --- race and storage ---
  int32_t OwnerRaceNumber() const;
  bool IsSameRaceAsOwner() const;
  bool CanCarryResources() const;
  int32_t GetStorageCapacity(int32_t kind) const;
  void GetResources(int32_t out[3]) const;
  int32_t GetResource(int32_t kind) const;
  void CopyStorage(CResourceMatrix* out) const;
  int32_t GetTotalCarried() const { return m_nCarried[0] + m_nCarried[1] + m_nCarried[2]; }
  int32_t GetCarried(int32_t kind) const { return kind >= 0 && kind < 3 ? m_nCarried[kind] : 0; }
  // The owner's harvest rate in per cent (100: the players keep no other).
  int32_t HarvestRate() const { return 100; }
  // Value 100 (deposits) or 101 (liquids) AND the race's resource-kind mask.
  uint32_t DepositKinds() const;
  uint32_t LiquidKinds() const;

  // --- state questions ---
  bool IsShoreHarvester() const { return (RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_SHORE) != 0; }
  bool HasHold() const { return IsSameRaceAsOwner() && (RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD); }
  // Free for new work: no deposit or liquid cell to go to, or one but, of
  // its owner's race and with a hold, no refinery chosen yet.
  bool IsAvailable() const;
  bool IsHarvesting() const;
  bool IsUnloading() const;
  bool IsFull();
  bool HasLoad() { return GetResourceAmount() > 0; }
  int32_t GetLoadPercent();

  // --- targets the script chooses ---
  CStoreable* GetTargetResource() const { return m_pTargetDeposit; }
  void SetTargetResource(CStoreable* deposit);
  CStoreable* GetTargetRefinery() const { return m_pAssignedRefinery; }
  void SetTargetRefinery(CStoreable* building);
  bool GetResourceCell(int32_t* x, int32_t* y) const;
  void SetResourceCell(int32_t x, int32_t y);
  int32_t GetResourceKindAtTarget() const;

  // --- deposits and liquid cells ---
  bool IsHarvestable(CStoreable* object) const;
  bool IsAtDeposit(CStoreable* deposit);
  uint8_t GetDirectionTo(CStoreable* deposit) const;
  uint8_t GetDirectionToPoint(int32_t x, int32_t y) const;
  void GetApproachPoint(CStoreable* deposit, int32_t* x, int32_t* y);
  int32_t GetLiquidStandHeight(int32_t x, int32_t y) const;
  // The resource kind of the water surface of the point's cell, -1 without.
  int32_t LiquidKindAt(int32_t x, int32_t y) const;
  bool IsLiquidCellUsable(int32_t x, int32_t y) const;
  bool IsAtLiquidCell(int32_t x, int32_t y);
  void GetShoreCell(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
  bool FindShorePoint(int32_t* x, int32_t* y);
  CPassiveResource* FindDeposit(CStoreable* hint, int32_t kind);
  bool FindLiquidCell(int32_t kind, int32_t x, int32_t y, int32_t* outX, int32_t* outY);
  bool IsResourceTakenByOther(CStoreable* deposit) const;
  bool IsCellTakenByOther(int32_t x, int32_t y) const;

  // --- refineries ---
  bool IsValidRefinery(CStoreable* building) const;
  void ChooseUnloadPoint(CStoreable* building, int32_t* x, int32_t* y, int32_t* z, int32_t* direction);
  bool IsAtUnloadPoint(CStoreable* building);
  bool IsUnloadPointTaken(CStoreable* building) const;
  CStoreable* ChooseRefinery(CStoreable* building);
  bool RefineryLacksStorage(CStoreable* building);
  bool OwnerLacksStorage();
  // With a hold and a known kind of the source: some other kind is carried.
  bool HasOtherKindLoaded(int32_t kind) const;

  // Fields after the unit's, in save order.
  int32_t m_nLoadMode = 0;  // 0 none, 1 deposit, 2 liquid cell
  CStoreable* m_pLoadSource = nullptr;  // counted
  int16_t m_nLoadCell[3] = {0, 0, 0};
  int32_t m_nAnimClass = 0;
  int32_t m_nCountdown = 0;
  CStoreable* m_pUnloadRefinery = nullptr;  // counted
  int32_t m_nCarried[3] = {0, 0, 0};
  CResourceMatrix m_Storage;
  CStoreable* m_pTargetDeposit = nullptr;  // counted
  int16_t m_nTargetPoint[3] = {0, 0, 0};
  CStoreable* m_pAssignedRefinery = nullptr;  // counted
  int32_t m_nUnloadPoint = -1;

 private:
  void AbortHarvesting();
  void TakeHarvestRequest();
  void DropOtherKinds(int32_t kind);
  void HoldPosition(int32_t on);
  void PauseEffect(int32_t paused);
  void LoadStepDeposit();
  void LoadStepLiquid();
  void UnloadStep();
  void OfferToOwner();
  void DropHarvestLinks();
  // Other harvesters of the same owner on the grid and working.
  std::vector<CHarvester*> OtherHarvesters() const;
};

void RegisterHarvesterClass();
// Order 152: the player's best free harvester of the resource kind goes to
// the nearest source of it around itself (a deposit: order 46, a liquid
// cell: order 47). Nothing for a kind the race does not use.
void SendHarvesterFor(CPlayer* player, int32_t kind);
