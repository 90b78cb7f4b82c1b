// CMissile: every shot a weapon, a silo, an effect chain, a bomb unit or a
// mine sends through the world: shells, rockets, guided missiles, falling
// bombs, beams, blasts and decoys. Missiles come from a pool of 256-record
// blocks; a missile flies by its record's flight kind (value 16) until it
// hits, reaches its range, leaves the map or runs out of time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/object_pool.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"

class CDynamic;

// Missile flags (m_nMissileFlags).
enum : uint8_t {
  MISSILE_ALIGNED = 0x01,
  MISSILE_HOMING_OFF = 0x02,
  MISSILE_HIT_PENDING = 0x04,
  MISSILE_FIRST_TICK = 0x08,
  MISSILE_SHIELD_EFFECT = 0x10,
  MISSILE_LURED = 0x40,
  MISSILE_LOW_FLIGHT = 0x80,
};

// Object flags of missiles.
enum : uint32_t {
  MISSILE_EXPLODE_HERE = 0x80,
  MISSILE_FADING = 0x100,
  MISSILE_HELD = 0x200,
  MISSILE_CLIMBING = 0x400,
  MISSILE_REFLECTED = 0x800,
  MISSILE_CHAINED = 0x1000,
  MISSILE_INTERCEPTED = 0x2000,
};

// Record flags (value 17): MREC_* in game/objects/weapon_kinds.h.

// The world's two alert ticks (game/world/world.h).
struct CMissileAlerts;

class CMissile : public CStoreable {
 public:
  CMissile();
  ~CMissile() override;

  // Records come from the missile pool; null when all its blocks are full.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;
  static CObjectPool& Pool();

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_MISSILE; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void DropStreamLinks() override {
    ReleaseLinks();
    m_CellParts.RemoveAll();
  }
  void HashState(CStateHash& hash) const override;
  CStoreable* GetShooter() override { return m_pShooter; }
  int32_t IsRepeatedBeamHit() override;

  // --- creation ---
  void Init(int32_t range, CStoreable* shooter, int32_t power, int32_t targetFlags, int32_t applyExperience,
            int32_t lowFlight);
  int32_t SetTarget(CStoreable* object, int32_t status);
  int32_t SetTargetPoint(const CPosition& point, int32_t status);
  void InitMissileFromExplosion();
  void InitMissileFromBombUnit(CStoreable* bomb);
  void InitMissileFromMine(CStoreable* shooter, CStoreable* target);
  void SetSeenMaskForShot(CObjectWorld* world, CStoreable* shooter, CStoreable* target, const CPosition& point);
  void LureTo(CStoreable* decoy);
  void Hold();
  void LaunchVertically();
  CStoreable* GetTarget() const { return m_pTarget; }
  static int32_t GetMaxDamageRadius(const CParamRecord* record);
  void SetFlightKind(int32_t kind);
  int32_t GetFlightKind() const { return m_nFlightKind; }

  // --- flight (missile_flight.cpp) ---
  void InitStraightFlight();
  void InitArcFlight();
  void InitGuidedFlight();
  void InitBallisticFlight();
  void InitDecoyFlight();
  void UpdateGuidedPitch(uint8_t heading, int32_t remainingTurn);
  int32_t TestMove(CPosition* to, const CPosition& from, CStoreable** out);
  int32_t HitInstantly();
  int32_t FlyStraight();
  int32_t FlyArc();
  int32_t FlyGuided();
  int32_t FlyBallistic();
  int32_t FallBomb();
  int32_t FlyDecoy();
  // Finishing: fading while the visual still plays, else removal.
  void Finish();

  // --- hits (missile_hit.cpp) ---
  int32_t CanHit(CStoreable* x, int32_t checkHitList);
  int32_t IsShooterOrCarrier(CStoreable* x);
  int32_t HitTarget(CStoreable* x, const CPosition& point, int32_t areaPercent, int32_t* shieldFlag);
  int32_t HitSector(CStoreable* x, const CPosition& point, int32_t areaPercent, int32_t* effectMade);
  void ComputeDamage(CStoreable* x, const CPosition& point, const int32_t* falloff, int32_t areaPercent,
                     int32_t direct, int32_t* shieldDamage, int32_t* shieldFlag);
  void DrainToShield(int32_t amount);
  void EndFlight(CStoreable* x, const CPosition& point, int32_t makeEffect, int32_t applyDamage, int32_t finish);
  int32_t CreateImpactEffect(const CPosition& point, int32_t objectHit, CStoreable** effect, CPosition* at);
  int32_t CreateBeamImpactEffect(CStoreable* x, const CPosition& point, const CDirection& dir, int32_t objectHit,
                                 CStoreable** effect, CPosition* at);
  int32_t CreateShieldEffect(CStoreable* x, const CPosition& point, const CDirection& dir, int32_t which,
                             int32_t reactionOnly, CStoreable** effect, CPosition* at);
  int32_t TryReflect(CStoreable* x, const CPosition& point, const CDirection& dir);
  int32_t JumpToNextTarget(CStoreable* x, const CPosition& point, const CDirection& dir);
  CActive* FindNextChainTarget(CStoreable* justHit);
  void InitChainHop(int32_t range, CStoreable* shooter, int32_t power, int32_t targetFlags,
                    const CStoreableArray& hitList, int32_t chainCount, const int32_t* damage, CStoreable* target);

  // --- beams and blasts (missile_beam.cpp) ---
  void InitBeam();
  void InitBlast();
  void MoveBeamStart(const CPosition& muzzle, const CDirection& dir);
  void PlaceBeam(const CPosition& start, const CDirection& dir, const CPosition& end);
  void GetBeamEndOnTarget(CStoreable* object, const CPosition& point, const CDirection& dir, CPosition* out);
  void FollowTarget();
  void PlaceFacingTarget(const CPosition& point);
  int32_t UpdateBeam();
  int32_t UpdateBlast();
  int32_t UpdateInterceptBeam();

  // The explosion where made: area damage, notice, ground effect, finish.
  int32_t ExplodeHere();
  // The hit sequence of kinds 1 to 4 at a new position; -1 when nothing was
  // hit (the missile moves on), else the routine's result.
  int32_t HitSequence(CStoreable* x, const CPosition& to, const CDirection& dir);
  // Moves on to the new position; 0 when the range is used up.
  int32_t MoveOn(const CPosition& to, const CDirection& dir);
  // The fixed position's map position; 0 when it lies off the map.
  int32_t FixedToPosition(CPosition* out) const;
  void SetDirectionAndPitch(uint8_t heading, int8_t pitch);
  int32_t Speed() const { return RecordInt(RV_MISSILE_SPEED); }

  int32_t m_nFlightKind = -1;  // chooses the routine; not saved
  CStoreable* m_pTarget = nullptr;   // counted
  CPosition m_TargetPoint;
  CStoreable* m_pShooter = nullptr;  // counted
  int32_t m_nRange = 0;
  int32_t m_Velocity[3] = {0, 0, 0};
  int32_t m_nArcStep = 0;
  int32_t m_Fixed[3] = {0, 0, 0};
  int32_t m_nTravelled = 0;
  int32_t m_nPitchAngle = 0;
  int32_t m_nPitchRate = 0;
  double m_fHeadingX = 0, m_fHeadingY = 0;
  int32_t m_nTurnRate = 0;
  int32_t m_nTurned = 0;
  uint8_t m_nMissileFlags = 0x0C;
  int32_t m_nPower = 100;
  CStoreable* m_pImpactEffect = nullptr;   // counted
  CStoreable* m_pReflectEffect = nullptr;  // counted
  CStoreable* m_pReflector = nullptr;      // counted
  CPosition m_LaunchPoint;
  int32_t m_Damage[6] = {0, 0, 0, 0, 0, 0};
  int32_t m_nTargetFlags = 0;
  int32_t m_nChainCount = 0;
  CStoreableArray m_HitList;
  CMissile* m_pChainChild = nullptr;  // counted
  CPosition m_ImpactPoint;
  CPosition m_ReflectPoint;
};

// The collision tests every flight and every line-of-fire test uses.
int32_t MissileTestPoint(CObjectWorld* world, const CPosition& point, const CPosition& previous, CStoreable* target,
                         int32_t lowFlight, int32_t iff, CStoreable** out);
int32_t MissileTestSegment(CObjectWorld* world, CPosition* to, const CPosition& from, CStoreable* target,
                           int32_t lowFlight, int32_t iff, CStoreable** out);
// The surface a missile meets at a point: terrain sample raised to water.
int32_t MissileSurfaceHeight(CObjectWorld* world, int32_t x, int32_t y);
// R(x): x / 100 truncated, plus 1 when the remainder is above 50.
int32_t RoundHundredth(int64_t x);
// A new missile of a record, or null when the pool is exhausted or the record
// is missing (nothing is written past the pool).
CMissile* AllocMissile(ParamID id);
// The alert ticks a world keeps; null for a world that is not a CWorld (it
// keeps none: its searches read a new world's ticks).
CMissileAlerts* GetMissileAlerts(CObjectWorld* world);
// Mirrors a pitch for a missile flying back (reflection, chain jumps).
int8_t MirrorPitch(int8_t p);
