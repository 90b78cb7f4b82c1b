// CUnitLand: the movement controller of ground units. Plans cell routes,
// follows the smoothed path one state per tick, waits for, steers around or
// pushes aside other land units (traffic rules), and plans short local
// detours on a turned fine grid under a shared per-tick budget.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "game/movement/unit_land_path.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"

class CStateHash;
class CWorld;

// What the traffic rules ask of units beyond the unit base. The defaults
// are the game's rules: a unit's controller is its movement controller, a
// unit makes way when its state is idle, none is ignored, and a place is
// free when its cell is on the map and passable. Moving aside by default
// stops the unit and sends its controller to the point; InstallLandMovement
// replaces that with a move request to the point, so the unit's own tick
// drives it there (both keep each axis 16 cells inside the map).
struct CLandUnitServices {
  CUnitMovement* (*getController)(CStoreable* unit) = nullptr;
  int32_t (*canMakeWay)(CStoreable* unit) = nullptr;
  void (*moveAside)(CStoreable* unit, int32_t x, int32_t y) = nullptr;
  int32_t (*isIgnoredByTraffic)(CStoreable* unit) = nullptr;
  // IsPlaceFreeForObject: whether an object of the radius fits at (x, y).
  int32_t (*isPlaceFree)(CWorld* world, int32_t x, int32_t y, int32_t radius, CStoreable* ignore) = nullptr;
};
const CLandUnitServices& GetLandUnitServices();
// Null entries take the defaults.
void SetLandUnitServices(const CLandUnitServices& services);

class CUnitLand : public CUnitMovement {
 public:
  CUnitLand();  // the loading form: speed 10, turn rate 4
  CUnitLand(int32_t radius, int32_t topSpeed, int32_t turnRate);
  ~CUnitLand() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return 0x202; }
  void SetSpeed(int32_t maxSpeed, int32_t turnRate) override;
  void ClearAvoidance() override;
  int32_t Update() override;
  void MoveToPoint(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t formation, int32_t force) override;
  void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) override {
    MoveToPoint(x, y, dir, groupId, -1, force);
  }
  void TurnTo(int32_t dir) override;
  void DriveStraightTo(int32_t x, int32_t y) override;
  void SlideTo(int32_t x, int32_t y) override;
  void Stop() override;
  int32_t IsBusy() override;
  int32_t IsMoving() override;
  int32_t IsTurning() override;
  void GetPosition(int32_t* x, int32_t* y, int32_t* dir) override;
  void GetDestination(int32_t* x, int32_t* y, int32_t* dir) override;
  int32_t GetCourse() override;
  int32_t GetTurnSide() override;
  void Replan() override;
  // The speed of this tick's step while moving (the waiting speed while it
  // waits), else 0.
  int32_t GetSpeed() override;

  int32_t IsRouteActive();
  int32_t IsAboutToMove();
  int32_t IsWaitingFor(CStoreable* unit);
  CLandPathState PeekAhead(int32_t k);
  int32_t CheckBlockers(CStoreable* previousBlocker);
  int32_t CheckCellAhead(const CLandPathState& ahead);
  int32_t UpdateDirectMove();
  int32_t IsAvoiding(CStoreable* unit) const;
  void SetAvoided(CStoreable* unit, uint8_t value);
  void ClearAvoided();
  int32_t LocalMoveToPoint(int32_t x, int32_t y, int32_t force);
  // Every saved field, in save order (references as set or not).
  void HashState(CStateHash& hash) const override;
  // A unit leaving the game leaves its grouped move at once, not when the
  // last reference goes (an open replay stream may hold one).
  void ReleaseLinks() override;

  // The land controller of a unit, or null.
  static CUnitLand* Of(CStoreable* unit);
  // Fetches into the cache what the traffic rules first read of a
  // neighbour: its radii, blocker and flags (a hint only).
  [[gnu::always_inline]] void FetchForTraffic() const {
    __builtin_prefetch(&m_nAvoidRadius);
    __builtin_prefetch(&m_pBlocker);
    __builtin_prefetch(&m_bDrive);
  }

  // Shared by all land units; reset with the manager, saved with the world.
  struct MemoValue {
    int32_t expiry = 0, x = -1, y = -1;
  };
  using MemoKey = std::tuple<int32_t, int32_t, int32_t>;
  static std::map<MemoKey, MemoValue> s_noRouteMemo;
  static int32_t s_nLocalRouteBudget;
  static int32_t s_nLastRouteTick;

  int32_t m_nAvoidRadius = 0;
  int32_t m_nRadius = 0;
  int32_t m_nMaxSpeed = 10;
  int32_t m_nTurnRate = 4;
  int32_t m_nSpeed = 10;
  int32_t m_nWaitTicks = 0;
  int32_t m_nWaitSpeed = 0;
  int32_t m_bCheckAhead = 0;
  int32_t m_nRouteTick = -1;
  CLandPoint m_ptTarget;
  int32_t m_bDetour = 0;
  CLandPoint m_ptDetourTarget;
  CStoreable* m_pBlocker = nullptr;  // counted
  // Counted units in the order entered: 1 routed around, 0 stood at the end.
  std::vector<std::pair<CStoreable*, uint8_t>> m_mapAvoided;
  int32_t m_nFreshRouteTicks = 0;
  int32_t m_bSlide = 0;
  int32_t m_bDrive = 0;
  int32_t m_nArrivalRetries = -1;
  int32_t m_nMovedTicks = 0;
  int32_t m_nDeferTicks = 0;
  // Where the manager last found this controller's request entry (a hint
  // its lookup checks; neither saved nor hashed).
  int32_t m_nRequestHint = -1;
  // Last, its ring at its end: what the traffic rules read of a neighbour
  // (the fields above, the path's indices and taken state) shares a few
  // cache lines.
  CUnitLandPath m_path;

 private:
  int32_t WorldTick() const;
  void SetBlocker(CStoreable* unit);
  void BeginPathMotion(int32_t wasAboutToMove);
  int32_t Arrive();
  int32_t ScanNeighbours(const CLandPathState& a, const CLandPathState& b, CStoreable* previousBlocker);
  // Whether this tick's step (the path's next state) must wait to keep
  // clear of other land units; see docs/movement.md.
  int32_t HoldsForClearance();
  int32_t YieldsTo(CStoreable* unit, CUnitLand* other);
  // Calls f(unit, controller) for the land units of the 3 x 3 blocks around
  // this unit that traffic does not ignore, until f answers nonzero.
  template <class F>
  int32_t ForNeighbours(F f);
};

// Empties the memo, budget 3, tick 0, and clears the manager: on world
// route rebuilds and at the end of a game.
void ResetLandMovement();
// The per-tick refill: budget = min(budget + 3, 3), then the manager's Flush.
void RefillLocalRouteBudget();
// Shared values and the manager, in the world save's order.
void SaveLandMovement(CStream* stream);
// 0 (stream error) for damaged data; older data gets the defaults.
int LoadLandMovement(CStream* stream);
void HashLandMovement(CStateHash& hash);
// Fills the world's route-allowance and movement-controller steps, adds
// the shared state to the world hash and registers the saved classes.
void InstallLandMovement();
// Takes the steps and the hash hook out again (tests, shutdown).
void UninstallLandMovement();

// Whether a cell is on the map and passable; every cell test of the
// controllers goes through it.
bool IsLandCellPassable(CWorld* world, int32_t cx, int32_t cy);
