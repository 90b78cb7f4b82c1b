// Fixtures of the unit tests: unit records, a straight-line controller that
// stands in for the movement layer's, a player, and placing helpers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/objects/owned.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"
#include "game/world/world.h"

namespace unittest {

// Record values by index of the records LoadUnitParameters writes.
using Values = std::map<int32_t, int32_t>;

// "Tank": ground unit, radius 100, 500 hit points, may entrench (armour
// +50 % while entrenched), speed 40, turning 8, track marks.
// "Pilot": a crew soldier (value 99 bit 1), radius 30, crew bonus none.
// "Jeep": ground unit needing a "Pilot" crew (value 71), crew mask 0.
// "Copter": hovering unit that may land, with landing animations, needs a
// "Pilot" crew. "Bomb": bomb unit (lifetime 3, missile "Boom").
// "Bomb0" lives 0 ticks, "Dud" has no missile. "Boom": a missile record. "Anims": an animation table (2 frames each).
// Parts "Gun" (price 30) and "GunPlus" (price 5) for the prices. "Truck":
// a ground unit with the engine effect "Exhaust" on its "FXENGINE" point.
// "Twin": a ground unit that transforms only in pairs (value 67 bit 0x40).
// "Hover": a hovering unit without crew that stays put while on the ground
// controller (abilities 0x2 | 0x80). Weapons: "Cannon" (ground, missile
// "Shell" of 100 damage, strength 100 / 50 alternate, 3 / 5 ticks a shot),
// "Flak" (air only), "Decoy" (fires the kind-8 "Chaff"), "Empty" (no missile).
// "Jet": a plane (winged, speed 40, fuel 300 refuelled over 1000 ticks);
// "Field": an airport's values (kind 7, value 72 bit 0x4). Buildings: "Exit"
// (kind 4), "Depot" (kind 8, value 8 is 4). "Rifleman": a soldier (infantry
// class) with the animation table who walks, flies and crawls, speed 10 on
// the ground, in the air and crawling.
void LoadUnitParameters();
ParamID Id(const char* name);

// The stand-in controller: moves straight toward its target at its speed,
// turns by its turn rate, and for hovering kinds keeps a landed flag, a
// cruising height and a fall. Class ID 0x70000002 (tests only).
class CTestMovement : public CUnitMovement {
 public:
  static constexpr uint32_t kClassID = 0x70000002;
  CTestMovement() = default;
  CTestMovement(int32_t kind, int32_t radius, int32_t speed, int32_t turn)
      : m_nKind(kind), m_nRadius(radius), m_nSpeed(speed), m_nTurn(turn) {}

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return kClassID; }
  void SetSpeed(int32_t maxSpeed, int32_t turnRate) override { m_nSpeed = maxSpeed, m_nTurn = turnRate; }
  void ClearAvoidance() override {}
  int32_t Update() override;
  void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) override;
  void TurnTo(int32_t dir) override;
  void DriveStraightTo(int32_t x, int32_t y) override { MoveTo(x, y, -1, -1, 0); }
  void SlideTo(int32_t x, int32_t y) override { MoveTo(x, y, -1, -1, 0); }
  void Stop() override { m_nMode = 0; }
  int32_t IsBusy() override { return m_nMode != 0; }
  int32_t IsMoving() override { return m_nMode == 1 || m_nMode == 3 || m_nMode == 4; }
  int32_t IsTurning() override { return m_nMode == 2; }
  int32_t GetSpeed() override { return IsMoving() ? m_nSpeed : 0; }
  void GetPosition(int32_t* x, int32_t* y, int32_t* dir) override;
  void GetDestination(int32_t* x, int32_t* y, int32_t* dir) override;
  int32_t GetCourse() override { return m_nCourse; }
  int32_t GetTurnSide() override { return 1; }
  void Replan() override { m_nMode = 0; }
  void HashState(CStateHash& hash) const override;

  // Hovering: land here, change height, fall.
  void Land(int32_t dir);
  void ChangeHeight(int32_t height);
  void StartFalling() { m_nMode = 5; }
  int32_t FallStep();

  int32_t m_nKind = 0, m_nRadius = 0, m_nSpeed = 0, m_nTurn = 0;
  int32_t m_nMode = 0;  // 0 idle, 1 moving, 2 turning, 3 landing, 4 height, 5 falling
  int32_t m_nTargetX = 0, m_nTargetY = 0, m_nTargetZ = 0, m_nFinalDir = -1, m_nCourse = 0;
  int32_t m_bLanded = 0;
  int32_t m_nGroup = -1, m_nForce = 0;
};

// Installs the unit hooks that use the stand-in controller (and the
// world's slot-0 player hook answering `neutral`).
void InstallTestHooks(COwnerPlayer* neutral = nullptr);
void RemoveTestHooks();

class CTestPlayer : public COwnerPlayer {
 public:
  explicit CTestPlayer(int32_t number) : m_nNumber(number) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_nNumber); }
  int32_t GetColorByte() const override { return m_nNumber; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_nNumber;
};

// A 64 x 64 world with its game rectangle the whole map.
std::unique_ptr<CWorld> MakeWorld(int32_t size = 64);
// A unit of the record made for the player and placed at (x, y) on the
// ground (or z above it); the grid holds the only reference.
CUnit* Place(CWorld* world, const char* record, int32_t x, int32_t y, COwnerPlayer* player = nullptr,
             uint8_t heading = 0, int32_t z = -1);
// Runs the world's tick (the game tick follows).
void Tick(CWorld* world, int32_t ticks = 1);
CTestMovement* Controller(CUnit* unit);

}  // namespace unittest
