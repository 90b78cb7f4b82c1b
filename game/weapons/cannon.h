// CCannon: the weapon part of units and buildings. It turns and elevates
// towards a target object or ground point, checks range, arcs and the line
// of fire, plays its firing animation and launches missiles in salvos, keeps
// its ammunition and reload timers, and returns to rest after an attack.
#pragma once

#include <cstdint>

#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/weapons/mounted_part.h"

class CMissile;

// Cannon flags.
enum : uint16_t {
  CANNON_DEPLOYED = 0x1,
  CANNON_DEPLOY_OWNER = 0x2,
  CANNON_DEPLOY_ATTACK = 0x4,
  CANNON_ALTERNATE = 0x8,
  CANNON_AUTOMATIC = 0x10,
  CANNON_ON_UNIT = 0x20,
  CANNON_ON_INFANTRY = 0x40,
  CANNON_ON_BUILDING = 0x80,
  CANNON_FULL_CIRCLE = 0x100,
  CANNON_TARGET_WAS_ENEMY = 0x200,
  CANNON_ON_PLANE = 0x400,
  CANNON_FIRE_SWITCH = 0x800,  // set by scripts; kept and saved, read by nothing yet
};

// Aim results.
enum : int32_t {
  AIM_OUT_OF_RANGE = 0,
  AIM_TOO_CLOSE = 1,
  AIM_NO_LINE = 2,
  AIM_ELEVATION = 3,
  AIM_TURN = 4,
  AIM_READY = 5,
};

// States.
enum : int32_t {
  CANNON_IDLE = 0,
  CANNON_ATTACKING = 1,
  CANNON_FIRING = 2,
  CANNON_HOLDING_SHOTS = 3,
  CANNON_HOLDING = 4,
  CANNON_RETURNING = 5,
  CANNON_FACING = 6,
  CANNON_INFANTRY_AIM = 7,
  CANNON_CHARGING = 8,
};

class CCannon : public CMountedPart {
 public:
  CCannon() = default;
  ~CCannon() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_CANNON; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  int32_t RefreshVisual(int32_t flag) override;
  void MountOn(CActive* owner, CGameObject* carrier, int32_t mountIndex) override;
  void SetCarrier(CGameObject* carrier) override;
  void OnDetach() override;
  void RefreshMount(int32_t value) override;
  void OnOwnerRemoved(int32_t final) override;
  int32_t Upgrade(ParamID upgradeId) override;
  void HashState(CStateHash& hash) const override;

  // --- records ---
  int32_t GetWeaponKind() const { return GetParamInt(m_nMissileId, RV_MISSILE_KIND); }
  int32_t MissileInt(int32_t i) const { return GetParamInt(m_nMissileId, i); }
  int32_t IsSpecialWeapon() const {
    int32_t k = GetWeaponKind();
    return k == WEAPON_DECOY || k == WEAPON_INTERCEPT;
  }
  int32_t GetRange() const { return RecordInt(RV_CANNON_RANGE) * 256; }
  int32_t GetSalvoSize() const;
  int32_t GetAmmo() const { return m_nAmmo; }
  int32_t GetAmmoCapacity() const { return RecordInt(RV_CANNON_AMMO); }
  int32_t IsOutOfAmmo() const { return m_nAmmo < GetSalvoSize() && RecordInt(RV_CANNON_AMMO_TICKS) <= 0; }
  int32_t IsRegaining() const { return m_nAmmo < GetSalvoSize() && RecordInt(RV_CANNON_AMMO_TICKS) > 0; }
  int32_t NeedsResupply() const { return RecordInt(RV_CANNON_AMMO_TICKS) <= 0 && m_nAmmo <= RecordInt(RV_CANNON_AMMO) / 2; }
  int32_t IsOnInfantry() const { return (m_nCannonFlags & CANNON_ON_INFANTRY) != 0; }
  int32_t IsDeployed() const { return (m_nCannonFlags & CANNON_DEPLOYED) != 0; }
  int32_t IsFullyDeployed() const;
  int32_t IsFullyFolded() const;
  int32_t HasDeployRequest() const { return (m_nCannonFlags & (CANNON_DEPLOY_OWNER | CANNON_DEPLOY_ATTACK)) != 0; }
  // The owner's direction, plus the carrier's direction byte for a sub-weapon.
  uint8_t GetBaseDirection() const;
  CCannon* GetSubWeapon() const;

  // --- orders ---
  void SetYaw(int32_t yaw);
  int32_t SetTarget(CStoreable* object, int32_t salvos, int32_t keepIfUnchanged, int32_t automatic);
  int32_t SetTargetPoint(const CPosition& point, int32_t salvos);
  int32_t StopAttack();
  int32_t StopNotAutoAttack();
  void ResetAimCache();
  int32_t CanHitTarget(CStoreable* object, int32_t flag);
  int32_t CanHitPoint(const CPosition& point);
  void SetAlternateMode(int32_t on);
  void SetFireSwitch(int32_t on) {
    m_nCannonFlags = on ? (m_nCannonFlags | CANNON_FIRE_SWITCH) : (m_nCannonFlags & ~CANNON_FIRE_SWITCH);
  }
  int32_t IsFireSwitchOn() const { return (m_nCannonFlags & CANNON_FIRE_SWITCH) != 0; }
  int32_t RefillRegaining();
  int32_t RefillNonRegaining();
  void RegainAmmo();
  int32_t UpgradeMissile(ParamID id);
  int32_t FaceDirection(uint8_t direction);
  void SetDeployed(int32_t on);
  void SetDeployedPose(int32_t on);
  // Whether a target object is still one to fire at.
  int32_t IsTargetValid();

  // --- aiming (cannon_aim.cpp) ---
  // The weapon's mount point on its owner's model, in map units before the
  // owner's turn (a sub-weapon's mount on its carrier weapon added, turned
  // by the carrier's direction byte); false when the owner's model lacks it.
  bool GetMountOnOwner(int32_t out[3]) const;
  void GetMuzzleReference(CPosition* out);
  int32_t Aim(CStoreable* target, const CPosition& point, int32_t lineOfFireFlag, int32_t* lineOfFire);
  int32_t LineOfFire(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t flag);
  // One step's segment of a line-of-fire walk: -1 go on, 0 blocked, 1 clear.
  int32_t LineStep(CStoreable* target, const CPosition& point, CPosition* to, const CPosition& from, int32_t flag);
  int32_t StraightLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t flag);
  // The anti-missile weapon's line from the muzzle to a missile's point.
  bool InterceptLineClear(const CPosition& point, const CPosition& muzzle);
  int32_t ArcLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t elevation, int32_t flag);
  int32_t FlatArcLine(CStoreable* target, const CPosition& point, const CPosition& muzzle, int32_t elevation,
                      int32_t flag);
  int32_t Turns() const;
  int32_t Elevates() const;
  int32_t TurnTowards(const CPosition& point);
  int32_t TurnYaw(uint8_t current, uint8_t wanted);
  int32_t TurnElevation(const CPosition& muzzle, const CPosition& point);
  int32_t ReturnToRest();
  int32_t BringIntoArc(int32_t a) const;

  // --- attack cycle (cannon_fire.cpp) ---
  void StepStateMachine();
  int32_t FireMissile(CStoreable* target, const CPosition& point, const CDirection& dir, uint8_t launchTag);
  // A soldier's weapon: whether it may fire now (aiming at a valid target,
  // reloaded, a salvo left) and the shot the soldier's firing animation
  // releases (its direction and aim pitch); 1 when a shot left.
  int32_t CanInfantryFire() const;
  int32_t InfantryFire(uint8_t direction, int8_t pitch);
  void StartAnimation(int32_t n);
  int32_t StepAnimation();
  void ToggleDeploy();
  void ClearTrackedMissiles();
  int32_t AutoSearch(int32_t* count);
  CActive* FindBestTarget(CStoreable* current);
  CMissile* AntiMissileSearch(int32_t* blocked);
  int32_t DecoySearch(int32_t clear, int32_t most);
  void StepDecoy();
  int32_t FireAnimation() const;
  // The owner is a unit with value 17 bit 0x8 that its controller moves.
  int32_t IsMovingHaltOnly();
  int32_t IsAutoSearchOn();
  void EndAttack();
  void GetLaunchPoint(int32_t barrel, CPosition* out);
  void HalfAmmoNotice(int32_t before);

  ParamID m_nMissileId = 0;
  int16_t m_nRestYaw = 0, m_nMinYaw = -128, m_nMaxYaw = 128, m_nCentreYaw = 0, m_nYaw = 0;
  int8_t m_nRestElevation = 0;
  CStoreable* m_pTarget = nullptr;  // counted
  CPosition m_TargetPoint, m_LastTargetPoint;
  int32_t m_nState = 0;
  int32_t m_nLineOfFire = 0;
  int32_t m_nShotsLeft = 0;
  int32_t m_nReloadTimer = 0, m_nAmmoRegenTimer = 0, m_nAmmo = 0;
  int16_t m_nStateTimer = 0, m_nSearchTimer = 0;
  int32_t m_nAnimEndFrame = 0, m_nAnimFireFrame = 0;
  int8_t m_nAnimRunning = -1, m_nAnimQueued = -1;
  uint8_t m_nBarrelCounter = 0, m_nLaunchTag = 0;
  uint16_t m_nCannonFlags = 0;
  int16_t m_nIdleTimer = 0;
  CStoreableArray m_TrackedMissiles;
  CArray<int32_t> m_TrackedBarrels;
  CStoreable* m_pAimCacheTarget = nullptr;  // counted
  CPosition m_AimCacheTargetPoint, m_AimCacheMuzzle;
  uint8_t m_nAimCacheDirection = 0;
  int32_t m_nAimCacheLineOfFire = 0, m_nAimCacheResult = 0;
  int32_t m_nAimResult = 0;
  CPosition m_AimTargetRef, m_AimOwnerRef;
  uint8_t m_nAimOwnerDirection = 0;
};

// The animation frames of a cannon record's animation n: start, end and the
// frame the missile leaves at.
void GetCannonAnimation(const CCannon* cannon, int32_t n, int32_t* start, int32_t* end, int32_t* fire);
