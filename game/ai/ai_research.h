// The research manager of a computer player: the objects its race can still
// obtain by research, the per-variant research lists scripts fill, and the
// choice of research by the kind and ability wanted.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/ai/ai_types.h"
#include "game/objects/class_id.h"
#include "game/players/object_template.h"

class CAIOrder;
class CAIPlayer;
class CStateHash;


class CActive;
class CGamePlayer;
class CStoreable;

// Ticks a weapon needs to destroy an object (kAINoKillTicks when it cannot),
// and the same against a chassis still to be built (its record's hit points
// and armour).
constexpr int32_t kAINoKillTicks = 0x7FFFFFFF;
int32_t AIKillTicks(CStoreable* object, ParamID weapon);
int32_t AIDesignKillTicks(ParamID chassis, ParamID weapon);
// The same against a design: its chassis with the armour its parts add.
int32_t AIDesignKillTicks(const CObjectTemplate& design, ParamID weapon);

// Analysis flags: chassis from the enabled types instead of the available
// versions; only chassis that are neither buildings nor planes.
constexpr uint32_t kAIAnalyseEnabledTypes = 0x4000000;
constexpr uint32_t kAIAnalyseUnitChassis = 0x2000000;
// Abilities the weapon score compares.
constexpr uint32_t kAIWeaponWorkMask = 0x1C0F8017;
// Kind key of weapon research queued against an enemy.
constexpr uint32_t kAIAntiUnitResearchKey = 0x4040000;

// One answer to an enemy object: our chassis with a weapon, how fast it
// kills the enemy and how fast the enemy kills it. The research manager
// keeps its table between decisions, so an entry counts its enemy.
struct CAIAntiUnitEntry {
  CAIAntiUnitEntry() = default;
  CAIAntiUnitEntry(const CAIAntiUnitEntry& other);
  CAIAntiUnitEntry(CAIAntiUnitEntry&& other) noexcept;
  CAIAntiUnitEntry& operator=(CAIAntiUnitEntry other) noexcept;
  ~CAIAntiUnitEntry();
  void SetEnemy(CStoreable* enemy);

  CStoreable* pEnemy = nullptr;  // counted
  int32_t nKillTicks = 0;
  int32_t nKilledInTicks = 0;
  ParamID nWeaponTable = 0;
  int32_t nOnGround = 1;
  int32_t bSelected = 0;
  ParamID nChassis = 0;
  ParamID nWeapon = 0;
  int32_t nDesign = -1;
  // Killed-in over kill ticks; 1000 when kill ticks are 0 or less.
  double Relation() const;
  bool Matches(CStoreable* object) const;
};

struct CAIResearchItem {
  ParamID nObject = 0;
  ResearchID nResearch = 0;
  uint8_t nLevel = 0;
  uint8_t nDepth = 0;
  int32_t bMountable = 1;
};

class CAIResearchManager : public CSerializable {
 public:
  explicit CAIResearchManager(CAIPlayer* owner = nullptr);
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_RESEARCH_MANAGER; }

  void Reset();
  void SetOwner(CAIPlayer* owner) { m_pOwner = owner; }
  // Names resolving to no research and variants outside 0..2 are ignored.
  void AddVariantResearch(int32_t variant, const char* name);
  void RegisterObject(ParamID id);
  void RefreshResearchList();
  void OnResearchEnabled(ResearchID r, int32_t enabled);
  void OnResearchDone(ResearchID r);
  bool IsResearchUnderWay(ResearchID r) const;
  // Whether a queued research order carries these keys, or a research the
  // player runs or has queued yields an object of these kinds and abilities
  // (for eBuilding: a building whose AI type is the abilities word).
  bool IsResearchPending(uint32_t kinds, uint32_t abilities) const;
  void QueueResearch(ResearchID r, uint32_t kinds, uint32_t works, bool urgent);
  void StartResearch(ResearchID r);
  // The research scoring best for the wanted kinds and abilities; -1 when
  // nothing scores.
  ResearchID ChooseResearch(uint32_t kinds, uint32_t works, int32_t level) const;
  // The research order's execution: true when done.
  bool ExecuteResearchOrder(CAIOrder* order);
  void Step();
  int32_t StepVariantResearch();
  int32_t StepWeaponResearch();
  int32_t StepArmourResearch();
  int32_t StepEngineResearch();
  void SetAntiUnitsRelations(int32_t minPercent, int32_t maxPercent, int32_t maxKillTicks, int32_t minKillTicks);
  void HashState(CStateHash& hash) const;

  // --- anti-unit answers ---
  // Appends the entries for one enemy object, marks the best selected and
  // gives its index (-1 when no entry was possible).
  int32_t AnalyzeEnemyObject(CStoreable* enemy, uint32_t flags, std::vector<CAIAntiUnitEntry>& table);
  bool HasEntryFor(const std::vector<CAIAntiUnitEntry>& table, CStoreable* object, uint32_t flags) const;
  // Every object of the main enemy (with the attack option) analysed once.
  void BuildAntiUnitTable(std::vector<CAIAntiUnitEntry>& table);
  // The kept table made afresh while the changed mark is set (at the start,
  // after a research completed, after loading a save without a table).
  void RebuildAntiUnitTable();
  // The best kept answer to the object among chassis the player can
  // produce (selected from then on); the object is analysed into the table
  // once when no entry matches it. Null for none.
  CAIAntiUnitEntry* FindAntiUnitEntry(CStoreable* object, uint32_t flags);
  // The cached design of a chassis (its best parts, not registered with the
  // game player), made on first use; null for chassis 0.
  const CObjectTemplate* GetDesign(ParamID chassis);
  // Among selected entries of unit chassis (kinds: eUnitAir, eUnitLand or
  // both when 0) the one that takes longest to kill its enemy.
  const CAIAntiUnitEntry* SelectEntry(const std::vector<CAIAntiUnitEntry>& table, bool unitsOnly,
                                      bool weaponTableOnly, uint32_t kinds) const;
  bool AnswersAreGood(const std::vector<CAIAntiUnitEntry>& table) const;
  // Whether a kept entry with this chassis has a relation above the minimum.
  bool HasGoodAnswer(ParamID chassis) const;
  // For the first weapon slot of the holder that some available weapon
  // fits: the fitting weapon killing the enemy fastest, and the slot.
  ParamID BestWeaponAgainst(CStoreable* enemy, CActive* holder, int32_t* slot) const;
  // The first available weapon with an anti-missile missile (kind 8 or 9)
  // that fits the slot of one of the holder's weapons, in mounting order.
  ParamID AntiMissileWeaponFor(CActive* holder, int32_t* slot) const;
  // Queues the weapon research that kills the enemy fastest; its research,
  // 0 for none, -1 when even that is too slow against a unit.
  int32_t ResearchAgainst(CStoreable* enemy, int32_t killTicks);
  CGamePlayer* GamePlayer() const;
  void AvailableWeapons(std::vector<ParamID>& out) const;
  // The player's design with this chassis carrying the weapon; -1 for none.
  int32_t FindDesignWith(ParamID chassis, ParamID weapon) const;
  // The chassis to build against the enemy (0 for none; with the air flag
  // only one that does not drive on land) and, for a chassis with free
  // slots, a design registered with the game player: the answer's weapon in
  // its slot, the best available part in every other slot.
  ParamID ChooseAntiUnitDesign(CStoreable* enemy, bool air, int32_t* design, int32_t* kill, int32_t* killedIn);
  bool CanProduceChassis(ParamID chassis) const;
  ParamID BestPartForSlot(ParamID chassis, int32_t slot, uint32_t abilities) const;
  // Whether one of `weapons` (the available ones) with all these abilities
  // fits a slot of the chassis.
  bool HasWeaponWith(ParamID chassis, uint32_t abilities, const std::vector<ParamID>& weapons) const;
  // The chassis score of an available version for a platoon of these kinds
  // and abilities: kNoScore for a fighting platoon's chassis with weapon
  // slots that none of the available `weapons` with the abilities fits.
  int32_t AvailableChassisScore(ParamID chassis, uint32_t kinds, uint32_t abilities,
                                const std::vector<ParamID>& weapons) const;
  // The available version scoring best for the platoon (the first of equal
  // scores); 0 and design -1 when none scores. The design is -1: the
  // commander registers one where the factory needs it.
  ParamID SearchBestUnit(uint32_t kinds, uint32_t abilities, int32_t* design) const;

  // Score of one object record for the wanted words; kNoScore when the
  // record does not qualify.
  static int32_t Score(ParamID id, uint32_t kinds, uint32_t works);
  // The record part of a unit chassis' score: its body, speed and slots,
  // fliers and scouts weighted; any unit fits kinds 0.
  static int32_t ChassisScore(ParamID id, uint32_t kinds);
  static constexpr int32_t kNoScore = INT32_MIN;
  // Longest chain of prerequisites (10 for a bad number or a chain past 10).
  static int32_t PrerequisiteDepth(ResearchID r, int32_t level = 0);

  CAIPlayer* m_pOwner = nullptr;
  std::vector<CAIResearchItem> m_arrItems;
  CAIObjectType m_Obtainable;
  CAIObjectType m_Available;
  int32_t m_nLastCounterResearch = 0;
  int32_t m_bChanged = 1;
  double m_fAntiUnitMinRelation = 0.7;
  double m_fAntiUnitMaxRelation = -0.01;
  int32_t m_nAntiUnitMaxKillTicks = 1000;
  int32_t m_nAntiUnitMinKillTicks = 0;
  std::vector<ResearchID> m_arrVariantResearch[3];
  std::vector<CAIAntiUnitEntry> m_arrAntiUnits;
  int32_t m_nAntiUnitsGrowBy = 0;
  std::vector<CObjectTemplate> m_arrDesigns;
  int32_t m_nDesignsGrowBy = 0;

 private:
  void StepCounterResearch(bool* queued);
  ResearchID FindCounterResearch(ParamID product, bool* urgent) const;
  void CollectProducts(ResearchID r, std::vector<CAIResearchItem>& out) const;
  void SaveAntiUnits(CStream* stream) const;
  void LoadAntiUnits(CStream* stream);
  void SaveDesigns(CStream* stream) const;
  void LoadDesigns(CStream* stream);
};
