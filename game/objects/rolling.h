// CRollingPassive (class 0x10105): a passive object that a hit or a push
// sets rolling instead of destroying. Its motion is a small floating-point
// simulation run once a tick: slope gravity, friction, bounces off other
// rolling objects and crushing of what it runs into. The cells it covers are
// marked occupied so routes go round it.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/passive.h"

// One occupied cell: x, y and a zero word (three 16-bit words in a stream).
struct CRollingCell {
  uint16_t x = 0, y = 0, zero = 0;
  uint32_t Key() const { return uint32_t(x) + uint32_t(y) * 65536u; }
  bool operator==(const CRollingCell&) const = default;
};

struct CRollingCellElement {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 6;
  static void Construct(CRollingCell* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) slots[i] = CRollingCell();
  }
  static void Destroy(CRollingCell*, int32_t) {}
  static void Assign(CRollingCell& dst, const CRollingCell& src) { dst = src; }
  static void Save(CStream* stream, const CRollingCell& c);
  static bool Load(CStream* stream, CRollingCell& c);
};

// What the higher layers tell a rolling object: a missile's state flags
// (bit 0x4 a hit is pending), a unit's radius, and whether a building holds
// no crew. Without them: 0, the model's pick radius, and true.
struct CRollingHooks {
  uint32_t (*missileState)(CStoreable* missile) = nullptr;
  int32_t (*unitRadius)(CStoreable* unit) = nullptr;
  bool (*crewEmpty)(CStoreable* building) = nullptr;
};
void SetRollingHooks(const CRollingHooks& hooks);
const CRollingHooks& GetRollingHooks();

class CRollingPassive : public CPassive {
 public:
  // Gravity and friction per tick, and the push speed factor.
  static constexpr double kGravity = 20.928;
  static constexpr double kFriction = 2.7206399002075194;
  static constexpr double kPush = 83.712;

  ~CRollingPassive() override;
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_ROLLING_PASSIVE; }
  int32_t Update() override;
  int32_t AdvanceAnimation() override { return Update(); }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t permanently) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  void AlignToTerrain(int32_t mode) override;
  void ClearSeenBy(uint16_t mask) override;
  void MarkSeenBy(uint16_t mask) override;

  void Push(CStoreable* hitter, int32_t useHitterDirection);
  void StartRolling(double vx, double vy);
  void Nudge(CStoreable* source, double vx, double vy);
  void PlaceAt(int32_t x, int32_t y);
  void Collide(CRollingPassive* other);

  // The model radius (largest extent; 0 without a model).
  int32_t Radius() const;
  // Slope angles at the exact position with step s (radians; positive where
  // the ground falls towards +x or +y).
  void SlopeAngles(int32_t s, double* sx, double* sy) const;
  // One tick of motion: gravity, friction, the move and the rest test.
  void MotionStep();
  void CollisionPass();
  void UpdateCells(bool removing);

  int32_t m_bRolling = 0;
  double m_fVelX = 0, m_fVelY = 0;
  double m_fPosX = 0, m_fPosY = 0;
  double m_fYaw = 0, m_fRoll = 0, m_fYawOffset = 0;
  int32_t m_nRollSign = 1;
  int32_t m_nStill = 0;
  CArray<CRollingCell, CRollingCellElement> m_arrCells;
  CDynamic* m_pRollEffect = nullptr;  // counted

 private:
  void PlaceAtPoint(int32_t x, int32_t y);
  void Orient(const CPosition& p, double dx, double dy);
  void SoundAndEffect();
  void StopRolling();
  void CreateRollEffect();
  void StopRollEffect();
  CPosition Lifted(int32_t x, int32_t y, int32_t* ground, double* sx, double* sy) const;
};

void RegisterRollingClass();
