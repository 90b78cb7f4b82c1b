// CAIPlatoon: one group of a computer player's units that the AI moves,
// fights and services as a whole. It is an owned object that is never placed
// on the map: its place is its first member's cell, and only the platoon
// commander's step and the computer player's periodic step run its code.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/ai_order.h"
#include "game/ai/ai_types.h"
#include "game/objects/owned.h"

class CAIPlatoonCommander;
class CAIPlayer;
class CPlayer;
class CStateHash;
class CStoreable;

// Platoon states.
enum : int32_t {
  eStateFree = 0,
  eStateAttackEnemy = 1,
  eStateAttackCover = 2,
  eStateAttackCapture = 3,
  eStateHarvesting = 4,
  eStatePatrolWorld = 5,
  eStatePatrolBase = 6,
  eStateTransportUnits = 7,
  eStateDefence = 8,
};

// Platoon flags.
enum : uint32_t {
  eIsLowBuildPriority = 0x00100000,
  eIsBuildFinished = 0x00200000,
  eIsAttackUseless = 0x00400000,
  eIsAntiPlatoon = 0x00800000,
  eIsChecked = 0x01000000,
  eHasDefaultTargets = 0x02000000,
  eIsUpgraded = 0x04000000,
};

constexpr int32_t kAIPlatoonCrew = 30000;
constexpr int32_t kAIFar = 0x7FFFFFFF;

// One kind of enemy object the platoon is meant to fight.
struct CAITargetRecord {
  int32_t nCount = 0;
  int32_t nKillTarget = 0;
  int32_t nKillByTarget = 0;
  CStoreable* pExample = nullptr;  // counted
  ParamID nWeaponType = 0;
  int32_t nOnGround = 1;
  int32_t bActive = 0;
  ParamID nUnitType = 0;
  ParamID nWeapon = 0;
  int32_t nFurther = -1;
};

// Game distance between cells: larger axis difference plus half the smaller.
int32_t AIDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The table part of an object's weapon (first cannon); 0 without one or with
// damaged electronics.
ParamID AIWeaponTypeOf(CStoreable* object);

class CAIPlatoon : public CActive, public CAIObjectType {
 public:
  CAIPlatoon();
  CAIPlatoon(CPlayer* owner, uint32_t kinds, uint32_t abilities, int32_t id);
  ~CAIPlatoon() override;
  CAIPlatoon(const CAIPlatoon&) = delete;
  CAIPlatoon& operator=(const CAIPlatoon&) = delete;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_PLATOON; }
  int32_t Update() override { return Step(); }
  int32_t IsElectronicsDamaged() override;
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override;
  int32_t StartCommand(CCommand* order, int32_t immediate, int32_t extra) override;
  void HashState(CStateHash& hash) const override;
  // A refused read also lets go of the members, commands and targets, which
  // damaged data can make hold the platoon.
  void DropStreamLinks() override {
    CActive::DropStreamLinks();
    ReleaseAll();
  }

  void Reset();
  void ReleaseAll();

  // --- owner and managers ---
  CPlayer* GetPlayer() const;
  CAIPlayer* GetAI() const;
  CAIPlatoonCommander* GetCommander() const;
  int32_t Now() const;
  int32_t GetID() const { return static_cast<int32_t>(m_nPlatoonValue); }

  // --- membership ---
  void AddUnit(CActive* unit, const CAIObjectType& type);
  bool RemoveUnit(CActive* unit);
  void RemoveAllUnits();
  CActive* Leader() const { return m_arrMembers.empty() ? nullptr : m_arrMembers.front(); }
  void GetCell(int32_t* x, int32_t* y) const;
  int32_t MemberCount() const { return static_cast<int32_t>(m_arrMembers.size()); }
  int32_t CountedMembers() const;

  // --- size and priority ---
  int32_t DefaultSize() const;
  // The harvest manager's wanted harvesters (2 without one).
  int32_t WantedHarvesters() const;
  int32_t WantedSize() const;
  bool IsFull() const;
  bool IsHalfFull() const;
  int32_t PromisedUnits(int32_t platoon, bool others, int32_t kindKey) const;
  bool WantsUnit(CActive* unit) const;
  int32_t FillPriority() const;
  bool HasKinds(uint32_t k) const { return (m_dwKinds & k) == k; }
  bool IsCombat() const { return (m_dwKinds & kAICombatKindMask) != 0; }
  bool IsAttacking() const {
    return m_nState == eStateAttackEnemy || m_nState == eStateAttackCover || m_nState == eStateAttackCapture ||
           m_nState == eStateDefence;
  }

  // --- target records ---
  void AddTarget(CStoreable* object, int32_t kill, int32_t killBy, int32_t onGround, bool reserve);
  const CAITargetRecord* FindTarget(CStoreable* object, bool includeReserve) const;
  // What the record tests ask of an object, asked once for a search over
  // many platoons' records.
  struct TargetQuery {
    CStoreable* object = nullptr;
    ParamID weapon = 0;
    bool building = false, unit = false;
    int32_t onGround = 1;
  };
  static TargetQuery MakeTargetQuery(CStoreable* object);
  static TargetQuery MakeTargetQuery(CStoreable* object, ParamID weapon);
  const CAITargetRecord* FindTarget(const TargetQuery& query, bool includeReserve) const;
  bool HasTarget(CStoreable* object, ParamID weaponType) const;
  void ClearTargets();
  int32_t NeededUnits(const CAITargetRecord& r) const;
  int32_t NeededUnits() const;
  bool EnoughUnitsForTargets() const;

  // --- member queries ---
  bool IsBusy() const;
  bool AnyMemberMoving() const;
  // Whether a member carries a script link (a unit's scripted target).
  bool AnyMemberHasScriptTarget() const;
  bool HalfOutOfAmmo() const;
  bool RecentlyAttacked() const;
  int32_t DistanceTo(CStoreable* object) const;
  int32_t Spread() const;
  void GetOrderPlace(int32_t* x, int32_t* y) const;
  bool AnyMemberCanAttack(CStoreable* object);
  bool HasLandMember() const;

  // --- commands ---
  // Adds the command to the platoons' command log.
  void LogCommand(const CCommand* order) const;
  void OrderSelf(uint16_t command, int32_t param, int32_t cx, int32_t cy, CStoreable* target);
  void RunRecordedList();
  void StopAll();
  void FinishCommandWhenDone();
  void ExecutePlatoonCommands();
  // 2 for each member being cloned, 1 for each idle queen of the platoon's type.
  int32_t BreedingStrength() const;
  // The ready member nearest (in transformations, at most 3) to the type.
  CActive* PickMemberFor(ParamID type) const;
  // Records the member's way toward the type (a move to the point first for
  // a building) and runs it; false when it is not ready or no way leads there.
  bool TransformMember(CActive* member, ParamID type, int32_t x, int32_t y, int32_t platoon);
  void RemovePlatoonCommands(int32_t platoon);

  // --- step and attack ---
  int32_t Step();
  void AttackEnemy(CStoreable* object);
  void AttackCover(CStoreable* object);
  // Laser platoons: a laser run at the object.
  void LaserAttack(CStoreable* object);
  void FinishAttack();
  CStoreable* CurrentAttackTarget();
  CStoreable* FindEnemySiteNear(int32_t x, int32_t y, int32_t r) const;
  int32_t Rating(CStoreable* object);
  int32_t Reach() const;
  // The reach rule for any object (a platoon's is its leader's).
  static int32_t ReachOf(CActive* object);
  // Harvesters far from the start flee an armed enemy that would destroy
  // them within 500 ticks.
  void HarvesterEscape();
  int32_t MinimumRange() const;
  void StepAttack();
  // Soldiers walk (crawling the last stretch) to the building and enter it.
  void PlanAttackCapture(CStoreable* building);
  void StepCapture();
  void StepAirCover();
  void StepRepair();
  void StepSupply();
  void StepTransport();
  void StepTakeOverResources();
  void KeepTogether();
  void SetState(int32_t state);

  // --- places and patrols ---
  void MoveToBase();
  void PatrolBase();
  void PatrolWorld();
  void Fortify();
  int32_t PlaceValue(int32_t x, int32_t y) const;
  bool CellAllowed(int32_t x, int32_t y) const;
  int32_t DistanceToOtherPlatoons(int32_t x, int32_t y) const;
  bool FreeCellNear(int32_t* x, int32_t* y) const;
  static void MovePointToward(int32_t tx, int32_t ty, int32_t* x, int32_t* y, int32_t n);
  bool TowardLeader(int32_t* x, int32_t* y, int32_t n) const;
  void BestBasePlace(int32_t* x, int32_t* y) const;

  // --- service work ---
  void PeriodicStep();

  static const char* StateName(int32_t state);
  static const char* FlagText(uint32_t flags);

  int32_t m_nState = 0;
  uint32_t m_dwFlags = 0;
  int32_t m_nStateTime = 0;
  std::vector<CActive*> m_arrMembers;      // counted
  std::vector<CAIOrder*> m_arrPlatoonCommands;  // counted
  int32_t m_nMembersGrowBy = 0;
  int32_t m_nCommandsGrowBy = 0;
  CStoreable* m_pAttackTarget = nullptr;  // counted
  std::vector<CAITargetRecord> m_arrTargets;
  int32_t m_nTargetsGrowBy = 0;
  int32_t m_nTemplNum = -1;
  ParamID m_DefaultUnit = 0;
  int32_t m_nFortifyTime = 0;
};

// The platoon's members when a walk starts, each held (and the platoon with
// them) while the walk gives orders: a member can leave the platoon while
// taking one, and the platoon can go with its last member. A member that
// left before its turn is passed over.
class CAIMemberWalk {
 public:
  explicit CAIMemberWalk(CAIPlatoon* platoon);
  ~CAIMemberWalk();
  CAIMemberWalk(const CAIMemberWalk&) = delete;
  CAIMemberWalk& operator=(const CAIMemberWalk&) = delete;

  // The next member still in the platoon; null at the end.
  CActive* Next();
  // Walks the same members again.
  void Rewind() { m_nAt = 0; }

 private:
  CAIPlatoon* m_pPlatoon;
  std::vector<CActive*> m_arrMembers;  // counted
  size_t m_nAt = 0;
};

// Whether the object's current command, or one of its listed commands, has
// the type and (unless -1) the platoon ID; a listed attack only while its
// target lives and the object is busy.
bool AIHasCommand(const CActive* object, int32_t command, int32_t platoon);

void RegisterAIPlatoonClass();
