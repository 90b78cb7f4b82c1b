// CUnitLandManager: collects grouped land moves as requests, gathers them
// into groups by group id, and once per world tick lays each new group out
// in its formation, giving every member its own point. Built over the
// pooled records of game/objects/unit_land_records.h.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/storeable.h"
#include "game/objects/unit_land_records.h"

class CUnitLand;
class CStateHash;
class CStream;

// Field names of the pooled records.
namespace land_request {
enum : int32_t { kGroup = 0, kController = 1, kSlot = 2 };
enum : int32_t { kFromX = 0, kFromY, kToX, kToY, kUnitX, kUnitY, kUseUnitPoint, kDispatched };
}  // namespace land_request
namespace land_group {
enum : int32_t { kMeanX = 0, kMeanY, kTargetX, kTargetY, kSpacing, kMinSpeed, kMinTurnRate, kDirection };
}  // namespace land_group

class CUnitLandManager {
 public:
  int32_t RequestMoveToPoint(CUnitLand* controller, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                             int32_t dir, int32_t groupId, int32_t formation);
  int32_t IsRequestDispatched(CUnitLand* controller);
  void Flush();
  void Clear();
  // Five lists of units; out[k] gets one position per unit of list k.
  void PreviewFormation(int32_t x, int32_t y, int32_t dir, const std::vector<CStoreable*> unitLists[5],
                        std::vector<CPosition> outPositions[5]);
  void Save(CStream* stream);
  // 0 (stream error) for damaged data: every reference must be of its kind.
  int Load(CStream* stream);
  void HashState(CStateHash& hash) const;
  // A controller goes away: its request loses it, its entries are removed.
  void Withdraw(CUnitLand* controller);

  static void Layout(CUnitLandGroup* group, int32_t previewOnly);
  static void ComputeUnitPoint(CUnitLandRequest* request);
  // The member answered for the controller (the new one or the one it had).
  static CUnitLandRequest* AddRequest(CUnitLandGroup* group, CUnitLandRequest* request);

  CUnitLandRegistry m_Registry;

 private:
  // Groups only the id map still holds are released.
  void PruneGroups();
  bool Validate() const;

  // While the containers are read their entries are unchecked: a controller
  // the stream frees then leaves them alone, and the load is refused.
  bool m_bReading = false;
  bool m_bWithdrawnWhileReading = false;

 public:
  // Frees every request, group and slot the containers reach, whatever
  // their counts say (what a damaged load left); objects of other classes
  // are left alone.
  void DiscardRecords();
  // After a failed load: breaks the links between the records read and
  // releases the containers' references (the stream frees the rest).
  void DropLoadedRecords();
};

CUnitLandManager& GetUnitLandManager();
