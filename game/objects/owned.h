// CActive: a map object that belongs to a player and takes orders (the base
// of buildings, units, platoons and ammunition carriers): owner and IFF,
// state bits, orders, sight, armour and the three protection pools with
// their regeneration, mounted parts, the per-tick effect block, talk, the
// timed visual effect and the mission scripts' values.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/command.h"
#include "game/objects/command_buttons.h"
#include "game/objects/storeable.h"

// What an owned object asks of its player; the players' layer derives its
// player class from it.
class COwnerPlayer : public CRefObject {
 public:
  virtual int32_t GetPlayerNumber() const = 0;
  // Ally mask OR extra ally mask.
  virtual uint16_t GetVisionAllyMask() const = 0;
  virtual int32_t GetColorByte() const = 0;
  // The owner's game player has the user-player flag.
  virtual bool IsUserPlayer() const = 0;
  virtual bool IsAllyOf(const COwnerPlayer* other) const { return other == this; }
  // The players this one fights, without its extra allies.
  virtual uint16_t GetEnemyMask() const { return static_cast<uint16_t>(~GetVisionAllyMask() & 0x7FFF); }
  bool IsEnemyOf(const COwnerPlayer* other) const {
    return other && ((GetEnemyMask() >> (other->GetPlayerNumber() & 15)) & 1);
  }
  // Attacks by objects of this record's type (high 16 bits) are not announced.
  virtual bool IsAttackNotifyIgnored(ParamID id) const {
    (void)id;
    return false;
  }
  // The owner's current version of a unit or building type (research
  // upgrades it); the ID itself when there is none.
  virtual ParamID GetCurrentTypeVersion(ParamID id) const { return id; }
};

// List flags of the order list.
enum : uint32_t {
  LIST_RECORDING = 0x1,
  LIST_QUEUEING = 0x2,
  LIST_EXECUTING = 0x4,
  LIST_REPEATING = 0x8,
};

// What the order types table tells of a type; the session layer installs
// the table. Without one no type is immediate, none has a response and every
// order reaches a unit script as its type alone (form 0).
struct CCommandTypeInfo {
  int32_t bImmediate = 0;
  int32_t bImmediateUnlessListing = 0;
  int32_t nResponseEvent = -1;
  int32_t nArgumentForm = 0;  // 0..11: the arguments of the unit-script entry
};
using CommandTypeLookup = CCommandTypeInfo (*)(uint16_t type);
void SetCommandTypeLookup(CommandTypeLookup lookup);
CCommandTypeInfo GetCommandTypeInfo(uint16_t type);

// State bits.
enum : uint32_t {
  ACTIVE_ANIM_AUTO = 0x1,
  ACTIVE_ANIM_MODE = 0x3,
  ACTIVE_HAS_ANIMATION = 0x4,
  ACTIVE_ANIM_RUNNING = 0x8,
  ACTIVE_SCRIPT_FLAG = 0x10,
  ACTIVE_WATCH_ENEMIES = 0x20,
  ACTIVE_ENEMY_IN_SIGHT = 0x40,
  ACTIVE_WATCH_ALLIES = 0x100,
  ACTIVE_ALLY_DAMAGED = 0x200,
  ACTIVE_REGEN_HP = 0x400,
  ACTIVE_REGEN_SHIELD = 0x800,
  ACTIVE_REGEN_ELECTRONICS = 0x1000,
  ACTIVE_REGEN_REFLECT = 0x2000,
  ACTIVE_TIMED_EFFECT = 0x4000,
  ACTIVE_UPKEEP = 0x7c00,
};

// Effect flags of the effect block.
enum : uint8_t {
  EFFECT_ORDERS_BLOCKED = 0x1,
  EFFECT_ATTACKS_EVERYONE = 0x2,
  EFFECT_COMMAND_PROTECTION = 0x4,
  EFFECT_TARGETING_PROTECTION = 0x8,
  EFFECT_HP_MULTIPLIER = 0x10,
  EFFECT_SHIELD_MULTIPLIER = 0x20,
  EFFECT_DAMAGE_REDUCTION = 0x40,
  EFFECT_WEAPON_MODIFIER = 0x80,
};

// A pool of points with its regeneration.
struct CPool {
  int32_t nValue = 0;
  int32_t nMax = 0;
  int8_t nCountdown = 0;
  int8_t nPeriod = 0;
  int16_t nAmount = 0;
  bool Regenerates() const { return nValue < nMax && nAmount > 0 && nPeriod > 0; }
};

struct CDesignParts;
class CActive;

// The status pairs between hit points, shield, electronics (1..3) and
// energy reflect (9).
enum : int32_t {
  STATUS_PAIR_MIND = 4,
  STATUS_PAIR_EXPERIENCE = 5,  // points on the way to the next level
  STATUS_PAIR_FUEL = 6,
  STATUS_PAIR_LOAD = 7,        // a harvester's carried resources
  STATUS_PAIR_TIMED_EFFECT = 8,  // ticks left of a timed effect
  STATUS_PAIR_BUILDING = 10,   // a construction frame's progress
  STATUS_PAIR_CHARGE = 11,     // a teleporter's charge
};

// What owned objects reach of their mounted weapons; the weapons' layer
// fills it at start-up. Without it an object has no weapons: nothing to
// reset, refill, upgrade or attack with.
struct CActiveWeaponHooks {
  // The first weapon that is not a decoy launcher or anti-missile weapon.
  CGameObject* (*getFirstCannon)(const CActive* owner) = nullptr;
  // 1 when a weapon of the owner may attack the target (kinds and layers).
  int32_t (*canAttack)(CActive* owner, CStoreable* target) = nullptr;
  void (*resetWeapons)(CActive* owner) = nullptr;
  // Refills the weapons that regain (regaining 1) or that do not; 1 when
  // any weapon was refilled.
  int32_t (*refillAmmo)(CActive* owner, int32_t regaining) = nullptr;
  // Summed ammunition and capacity of the weapons and their sub-weapons.
  int32_t (*getAmmo)(const CActive* owner, int32_t* capacity) = nullptr;
  int32_t (*needsAmmunition)(const CActive* owner) = nullptr;
  int32_t (*upgradeCannons)(CActive* owner, ParamID missile) = nullptr;
  int32_t (*applyUpgrade)(CActive* owner, ParamID id) = nullptr;
  int32_t (*replaceWeaponInSlot)(CActive* owner, int32_t slot, ParamID weapon, ParamID subWeapon) = nullptr;
  void (*notifyMissileMissed)(CActive* owner, CStoreable* missile) = nullptr;
  // Mounts a part made from a record on its owner at a slot.
  void (*mountPart)(CActive* owner, CGameObject* part, int32_t slot) = nullptr;
  // The owner leaves the world (final) or is taken off the map for a while.
  void (*ownerRemoved)(CActive* owner, int32_t final) = nullptr;
  // The owner's equipment step, run at the start of its sight update.
  void (*stepEquipment)(CActive* owner) = nullptr;
};
CActiveWeaponHooks& GetActiveWeaponHooks();

class CActive : public CStoreable {
 public:
  CActive();
  ~CActive() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_ACTIVE; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void FetchForUpdate(int32_t stage) const override;
  void ReleaseLinks() override;
  // A refused read also empties the mounted parts.
  void DropStreamLinks() override {
    CStoreable::DropStreamLinks();
    m_Parts.RemoveAll();
  }
  int32_t RefreshVisual(int32_t value) override;
  // The base's step, then the day-night animation rule.
  int32_t AdvanceAnimation() override;
  // State bit 0x8, the visual and every mounted part; switching on while
  // concealed only sets the bit.
  void SetVisualAnimated(int32_t on) override;
  // Stores the two mode bits and applies them at once to an animated object.
  virtual void SetAnimationMode(int32_t mode);
  void HashState(CStateHash& hash) const override;
  // design: null, or the CDesignParts (object_creation.h) the object is
  // built from, whose parts it mounts in place of the record's defaults.
  void InitForPlayer(void* design, void* player) override;
  void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                      int32_t c) override;
  void Remove(int32_t permanently) override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t IsNetworked() override { return 1; }
  int32_t IsListedWhenDrawn() override { return 1; }
  int32_t GetPresencePlayer() override { return GetOwnerIFF(); }

  // --- damage and pools ---
  void SetHP(int32_t hp) override;
  int32_t Hit(const CDamageRecord& record) override;
  void OnDamaged() override;
  int32_t GetArmour0() override { return m_nArmour[0]; }
  int32_t GetArmour1() override { return m_nArmour[1]; }
  int32_t GetArmour2() override { return m_nArmour[2]; }
  void GetArmour(int32_t* a0, int32_t* a1, int32_t* a2) {
    *a0 = GetArmour0(), *a1 = GetArmour1(), *a2 = GetArmour2();
  }
  virtual int32_t GetShield() { return m_Shield.nValue; }
  virtual int32_t GetMaxShield() { return m_Shield.nMax; }
  int32_t GetShieldForHit() override { return m_Shield.nValue; }
  int32_t GetMaxShieldForHit() override { return m_Shield.nMax; }
  int32_t HitShield(const int32_t* values, int32_t damage) override;
  int32_t GetElectronics() override { return m_Electronics.nValue; }
  int32_t GetMaxElectronics() override { return m_Electronics.nMax; }
  int32_t HitElectronics(int32_t damage) override;
  int32_t IsElectronicsDamaged() override;
  virtual int32_t GetEnergyReflect() { return m_Reflect.nValue; }
  virtual int32_t GetMaxEnergyReflect() { return m_Reflect.nMax; }
  virtual int32_t GetEnergyReflectForHit() { return m_Reflect.nValue; }
  virtual int32_t GetMaxEnergyReflectForHit() { return m_Reflect.nMax; }
  virtual int32_t HitEnergyReflect(int32_t damage);
  int32_t GetDamageReduction() override;
  virtual void MarkShieldGained();
  uint32_t GetLastDamageTick() const { return m_nLastDamageTick; }
  uint32_t GetLastShieldGainTick() const { return m_nLastShieldGainTick; }
  int32_t IsRevealed() const { return m_nRevealCountdown > 0; }

  virtual void StartTimedEffect(int32_t which);
  // A missile met the shield (which 0) or the energy reflect (1).
  virtual void ShowDefenceHit(CStoreable* missile, int32_t which) {
    (void)missile;
    StartTimedEffect(which);
  }
  virtual void OnElectronicsDamaged() {}
  virtual int32_t IsElectronicsWorking() { return m_Electronics.nValue > 0; }
  virtual void OnAttackedBy(CStoreable* attacker) { (void)attacker; }
  virtual int32_t Repair() { return 0; }
  virtual int32_t Heal() { return 0; }
  virtual int32_t RefillShield();
  virtual int32_t RepairElectronics();
  virtual void ClearElectronicsCountdowns();
  virtual int32_t RefillEnergyReflect();
  // Regaining weapons, then the others (ammunition carriers refill those).
  virtual int32_t RefillAmmo();
  virtual int32_t RefillAmmo2();

  int32_t RestoreHP();
  int32_t AddHP(int32_t n);
  void AddShield(int32_t n);
  void DrainElectronics(int32_t damage, int32_t ticks);
  void RestoreElectronics(int32_t amount, int32_t ticks);
  int32_t IsElectronicsDisabled() { return IsElectronicsDamaged() && !IsElectronicsWorking(); }
  int32_t GetElectronicsLossCountdown() const { return m_nElectronicsLoss; }
  int32_t GetElectronicsGainCountdown() const { return m_nElectronicsGain; }
  void UpdateRegenerationFlags();
  void StepHPRegeneration();
  void StepShieldRegeneration();
  void StepElectronicsRegeneration();
  void StepReflectRegeneration();
  void StepTimedEffect();
  // The timed effect's intensity at an elapsed tick of a duration.
  static float TimedEffectIntensity(int32_t elapsed, int32_t duration);
  void ApplyTimedEffect();

  // --- mounted parts (parts.cpp) ---
  // Makes the part from its record through the factory and mounts it.
  virtual CGameObject* CreateMountedPart(ParamID partID, int32_t slot);
  // Appends a counted object (not null, not a map object on the grid).
  virtual void AttachPart(CGameObject* object);
  virtual void DetachPart(CGameObject* part);
  virtual int32_t ApplyTemplateUpgrade(ParamID id);
  // The owner's current version of an ID (buildings and units ask their
  // player); other objects keep their ID.
  // The record an upgrade of the object's type switches it to: units and
  // buildings take their owner's current version, other objects keep theirs.
  virtual ParamID GetUpgradeTarget(ParamID id);
  // Sight, regeneration, armour and pool maxima from the record and the
  // equipment; full pools follow their maxima.
  virtual void UpdateParameters();
  int32_t CanMountPartInSlot(ParamID partID, int32_t slot) const;
  int32_t FindPart(const CGameObject* object) const;
  int32_t FindPartByID(ParamID id) const;
  int32_t FindLastPartByID(ParamID id) const;
  int32_t FindPartByType(ParamID id) const;
  int32_t FindPoolEquipment(int32_t which) const;
  // The first area equipment part that spreads energy disperse (value 17
  // bit 0x200): its index, -1 when none.
  int32_t FindActiveEquipment() const;

  // --- weapons (the weapons' layer answers through CActiveWeaponHooks) ---
  CGameObject* GetFirstCannon() const;
  int32_t CanAttack(CStoreable* target);
  void ResetWeapons();
  int32_t GetAmmo(int32_t* capacity) const;
  int32_t NeedsAmmunition() const;

  // --- values the view's status bars show ---
  // Pairs 4..8 and 10..12 (STATUS_PAIR_*): the current value, *max the
  // maximum (0: the object has no such value).
  virtual int32_t GetStatusPair(int32_t pair, int32_t* max) {
    *max = 0;
    return 0;
  }
  // The counted value: the weapons' rounds against their capacity; *flag
  // set when a weapon waits for a resupply.
  int32_t GetCountedValue(int32_t* max, int32_t* flag) const;
  // A small picture number shown beside the bars (0 none): a soldier's
  // experience level, a vehicle's crew's.
  virtual int32_t GetStatusKind() { return 0; }
  virtual int32_t UpgradeCannons(ParamID missile);
  virtual int32_t ApplyUpgrade(ParamID id);
  int32_t ReplaceWeaponInSlot(int32_t slot, ParamID weapon, ParamID subWeapon);
  void NotifyMissileMissed(CStoreable* missile);
  // Mounts a unit record's default parts (values 47..60: part, sub-part
  // pairs in slot order) when the unit has none.
  void MountDefaultParts();
  // Mounts a design's parts (a CDesignParts) when the unit has none: each
  // slot's part that fits it, and its upgrade when that fits the part.
  void MountDesignParts(const CDesignParts& design);

  // --- sight and targets (sight.cpp, targets.cpp) ---
  void BeginVisibilityUpdate() override;
  void ClearSeenBy(uint16_t mask) override;
  uint16_t IsSeenBy(uint16_t mask) override { return static_cast<uint16_t>((m_nPrevSeen | m_nSeenBy) & mask); }
  int32_t IsSeenByAll() override { return IsSeenByAllOf(m_pPlayer ? m_pPlayer->GetVisionAllyMask() : 0); }
  int32_t IsSeenByAllOf(uint16_t mask) const { return (m_nSeenBy & mask) == mask; }
  uint16_t GetSeenMask() override { return static_cast<uint16_t>(m_nPrevSeen | m_nSeenBy); }
  void MarkSeenBy(uint16_t mask) override;
  void UpdateSight() override;
  virtual int32_t IsCloakedFrom(uint16_t mask);
  virtual uint16_t IsDetectedBy(uint16_t mask) {
    return static_cast<uint16_t>((m_nDetector | m_nPrevDetector) & mask);
  }
  virtual int32_t IsCamouflaged() { return 0; }
  virtual int32_t IsOnGround() { return 1; }
  virtual int32_t IsFlying() { return 0; }
  virtual int32_t IsTargetable() { return 1; }
  // Movement kind of units (0 ground); -1 for objects that do not move.
  virtual int32_t GetMovementKind() { return -1; }
  // Buildings the weapons count as defence priority.
  virtual int32_t IsPriorityBuilding() { return 0; }
  // Detection radius of a building's model, map units.
  virtual int32_t GetDetectionRadius() { return 0; }
  int32_t IsCloakEffective();
  int32_t IsUnseenByOthers();
  // Number of entries of the global target list; see targets.h.
  int32_t FindTargets(uint32_t kinds, uint16_t players, uint32_t priorities, int32_t sortBy, int32_t reverse);
  CActive* FindBestTarget(uint32_t kinds, uint32_t priorities);
  int32_t BlockRadius() const { return (m_nSight + 3) / 4; }

  // --- orders (orders.cpp) ---
  // 1 when the order was taken.
  virtual int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast);
  virtual int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra);
  virtual void EndCommand(CCommand* order) { (void)order; }
  virtual void CommandFinished(int32_t keep);
  virtual void PlayCommandResponse(CCommand* order);
  virtual int32_t GetCommandForTarget(const CPosition& place, CStoreable* target) {
    (void)place, (void)target;
    return 0;
  }
  // The object's command buttons (added to the list of the selection).
  virtual void FillCommandButtons(CCommandButtonList& list) { (void)list; }
  // The current text and icon of a two-state button; `extra` is a unit's
  // disabled mark and a building's second icon. 0 (icon -1, extra 0) when
  // the object has no such button.
  virtual int32_t GetToggleButtonText(int32_t type, CWString& text, int32_t* icon, int32_t* extra) {
    (void)type, (void)text;
    *icon = -1;
    *extra = 0;
    return 0;
  }
  void EndListedCommands();
  void StartNextCommand();
  int32_t RemoveTrailingMovesTo(CCommand* order);

  // --- ownership, selection, effects ---
  virtual void SetOwner(COwnerPlayer* player);
  // Ends the running order and every queued one.
  void EndAllCommands();
  virtual int32_t IsSelectable() { return 1; }
  virtual int32_t SelectsSeparately() { return 0; }
  virtual void SetSelected(int32_t on, int32_t withSound);
  virtual void SetEffectFlag1() { m_Effects[0] |= EFFECT_ORDERS_BLOCKED; }
  virtual void SetEffectFlag2() { m_Effects[0] |= EFFECT_ATTACKS_EVERYONE; }
  void SetCommandProtection() { m_Effects[0] |= EFFECT_COMMAND_PROTECTION; }
  void SetTargetingProtection() { m_Effects[0] |= EFFECT_TARGETING_PROTECTION; }
  void SetHPRegenMultiplier(int32_t n);
  void SetShieldRegenMultiplier(int32_t n);
  void SetDamageReduction(int32_t n);
  void SetWeaponModifier(int32_t n);
  bool HasEffect(uint8_t flag) const { return ((m_Effects[0] | m_Effects[1]) & flag) != 0; }
  int32_t GetHPRegenMultiplier() const { return m_Effects[2] > m_Effects[3] ? m_Effects[2] : m_Effects[3]; }
  int32_t GetShieldRegenMultiplier() const { return m_Effects[4] > m_Effects[5] ? m_Effects[4] : m_Effects[5]; }
  int32_t GetWeaponModifier() const;
  // Copies the current effect bytes to the previous ones and restarts them.
  void RotateEffects();

  bool IsSelected() const { return (m_nFlags & OBJ_SELECTED) != 0; }
  int32_t GetOwnerIFF() const { return m_pPlayer ? m_pPlayer->GetPlayerNumber() : -1; }
  uint16_t GetOwnerVisionMask() const {
    return m_pPlayer ? static_cast<uint16_t>(1u << (m_pPlayer->GetPlayerNumber() & 15)) : 0;
  }
  void SetStateFlag10(int32_t on);
  int32_t GetStateFlag10() const { return (m_nState & ACTIVE_SCRIPT_FLAG) ? 1 : 0; }
  int32_t GetAnimationMode() const { return static_cast<int32_t>(m_nState & ACTIVE_ANIM_MODE); }
  void RestoreAll();
  void SetScriptValue(int32_t index, int32_t value);
  int32_t GetScriptValue(int32_t index) const;

  // --- talk ---
  // Plays the talk pack's event (installed by the sound layer); without one,
  // talk is silent.
  using TalkPlayer = void (*)(CActive* object, int32_t event, int32_t badlyDamaged, int32_t flag);
  static void SetTalkPlayer(TalkPlayer player);
  virtual void PlayTalk(int32_t event, CActive* object, int32_t flag);
  // The same at a map position (the pack marks it on the map).
  using TalkAtPlayer = void (*)(CActive* object, int32_t event, int32_t badlyDamaged, const CPosition& pos);
  static void SetTalkAtPlayer(TalkAtPlayer player);
  virtual void PlayTalkAt(int32_t event, const CPosition& pos, CActive* object);
  // Loads the record's talk pack (value 16), replacing a held one; with the
  // session tests only for the user player outside the menu scene.
  void LoadTalkPack(bool sessionTests);
  void ReleaseTalkPack();
  // --- announcements (the owner must be the user player) ---
  void PlayAnnouncement(int32_t event, const CPosition& pos, CActive* object);
  // The announcement and attack alarm of being attacked.
  void NotifyAttackedBy(CStoreable* attacker);
  // The target's owner hears the attack alarm when this object targets it.
  void WarnTargetOwner(CStoreable* target);
  // The object this one is carried in (units), or null.
  virtual CStoreable* GetCarrier() { return nullptr; }
  int32_t TakePendingTalkEvent();
  void SetTalkPack(void* pack) { m_pTalkPack = pack; }

  COwnerPlayer* m_pPlayer = nullptr;
  int8_t m_nIFF = -1;
  uint32_t m_nState = 1;
  CCommand* m_pCommand = nullptr;  // counted
  uint32_t m_nListFlags = 0;
  CRefObjectArray<CCommand> m_Commands;
  int32_t m_nListIndex = -1;
  CCommand* m_pNextCommand = nullptr;  // counted
  int8_t m_nSight = 0;
  CPool m_HPRegen;  // nValue and nMax unused: hit points live in CStoreable
  int32_t m_nArmour[3] = {0, 0, 0};
  CPool m_Shield, m_Electronics, m_Reflect;
  CRefObjectArray<CGameObject> m_Parts;  // mounted parts, in mounting order
  bool m_bReleasingLinks = false;        // damaged saves can mount an object on itself
  int8_t m_nSideColor = -1;
  int8_t m_nGroup = -1;
  uint32_t m_nPlatoonValue = 0;
  uint16_t m_nPrevSeen = 0;
  uint16_t m_nCloak = 0, m_nPrevCloak = 0;
  uint16_t m_nDetector = 0, m_nPrevDetector = 0;
  // current/previous: flags, HP multiplier, shield multiplier, reduction,
  // weapon modifier (signed).
  uint8_t m_Effects[10] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
  void* m_pTalkPack = nullptr;  // counted, not saved
  int8_t m_nPendingTalk = -1;
  uint32_t m_nPendingTalkTick = 0;
  uint32_t m_nLastDamageTick = 0;
  uint32_t m_nLastShieldGainTick = 0;
  uint8_t m_nRevealCountdown = 0;
  int8_t m_nTimedEffect = -1;
  uint16_t m_nTimedElapsed = 0, m_nTimedDuration = 0;
  int16_t m_nElectronicsLoss = 0;
  CArray<int32_t> m_ScriptValues;
  int16_t m_nElectronicsGain = 0;

 protected:
  int32_t UpdateOwned(bool withParts);
};

void RegisterActiveClass();

// Fit rules of mounted parts on record values.
int32_t PartFitsSlot(const CParamRecord* object, const CParamRecord* part, int32_t slot);
int32_t SubPartFits(const CParamRecord* object, const CParamRecord* parent, const CParamRecord* subPart);
int32_t CanMountPart(const CParamRecord* object, ParamID partID, int32_t slot);
// 1 and the first slot 0..9 that fits; 0 when none.
int32_t FindFittingSlot(const CParamRecord* object, ParamID partID, int32_t* slot);
// Record values 47..60: seven (part, sub-part) pairs.
void ReadDefaultPartPairs(const CParamRecord* record, int32_t pairs[7][2]);

// 1 when the terrain between two points (map units; z in height units) is
// below the line; points less than two 256-unit steps apart always see.
int32_t LineOfSight(CObjectWorld* world, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2);
