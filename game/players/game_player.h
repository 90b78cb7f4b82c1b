// CGamePlayer: one player number for the whole game or campaign. Holds its
// CPlayer of each world slot, the relation masks every relation test reads,
// team, race, name and flags, alliance requests, agent reputations, the
// research and type sets and the design templates.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/refobject.h"
#include "game/objects/param_database.h"
#include "game/players/object_template.h"

class CPlayer;
class CStateHash;
class CWorld;

// A sorted set of 32-bit values (parameter IDs compare unsigned, research
// IDs signed).
template <class T>
class CSortedSet {
 public:
  int32_t Find(T v) const;
  // Inserts v when absent; its index.
  int32_t Insert(T v);
  bool Remove(T v);
  bool Contains(T v) const { return Find(v) >= 0; }
  void Clear() { m_Items.clear(); }
  int32_t Count() const { return static_cast<int32_t>(m_Items.size()); }
  bool Empty() const { return m_Items.empty(); }
  T operator[](int32_t i) const { return m_Items[static_cast<size_t>(i)]; }
  void Set(int32_t i, T v) { m_Items[static_cast<size_t>(i)] = v; }
  void RemoveAt(int32_t i) { m_Items.erase(m_Items.begin() + i); }
  const std::vector<T>& Items() const { return m_Items; }
  std::vector<T>& Items() { return m_Items; }

 private:
  std::vector<T> m_Items;
};
using CParamSet = CSortedSet<uint32_t>;
using CResearchSet = CSortedSet<int32_t>;

// Research states of a game player's researches.
enum : int32_t {
  RESEARCH_UNAVAILABLE = 0,
  RESEARCH_AVAILABLE = 1,
  RESEARCH_UNDER_WAY = 2,
  RESEARCH_UNAVAILABLE_UNDER_WAY = 3,
  RESEARCH_STARTABLE = 4,
  RESEARCH_QUEUED = 5,
  RESEARCH_DONE = 6,
};

// Saves from 2.15 keep the saved units' links to the objects they were
// made from.
constexpr uint32_t SAVED_UNIT_LINKS_SAVE_VERSION = 0x0F020000;

// A counted link to the object a saved unit was made from, so a removed
// object never leaves it dangling; cleared when the game player leaves a
// world.
class CSavedUnitLink {
 public:
  CSavedUnitLink() = default;
  CSavedUnitLink(const CSavedUnitLink& other) { Set(other.m_pObject); }
  CSavedUnitLink& operator=(const CSavedUnitLink& other) {
    Set(other.m_pObject);
    return *this;
  }
  ~CSavedUnitLink() { Set(nullptr); }
  void Set(CRefObject* object) {
    if (object) object->AddRef();
    if (m_pObject) m_pObject->Release();
    m_pObject = object;
  }
  CRefObject* Get() const { return m_pObject; }

 private:
  CRefObject* m_pObject = nullptr;
};

// Units kept between missions: a design with experience and inventory.
struct CSavedUnitRecord {
  CSavedUnitLink link;
  CObjectTemplate design;
  int32_t nExperience = 0;
  std::vector<ParamID> arrInventory;
};
struct CSavedUnit {
  int32_t bReturn = 0;
  CSavedUnitRecord unit, crew;
};
struct CSavedUnitBuffer {
  int32_t nId = -1;
  std::vector<CSavedUnit> arrUnits;
};

class CGamePlayer : public CSerializable {
 public:
  CGamePlayer();
  ~CGamePlayer() override;
  CGamePlayer(const CGamePlayer&) = delete;
  CGamePlayer& operator=(const CGamePlayer&) = delete;

  uint32_t GetClassID() const override { return 0x82; }
  // Rows in save order; older streams rebuild the race sets and research
  // states. A player number outside 0..15 or an IFF bit that does not match
  // it leaves the stream in its error state.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  // --- life cycle ---
  void Setup(int32_t number, int32_t race, int32_t human, int32_t local, const CWString& name, int32_t temporary,
             int32_t team);
  // Creates and initialises the CPlayer of a world slot (0..3).
  CPlayer* CreatePlayerInWorld(CWorld* world, int32_t worldSlot, const char* scriptName, int32_t noUserAI,
                               int32_t reserved);
  void LeaveWorld(int32_t worldSlot);
  void ResetForRace(int32_t race);
  void SetRace(int32_t race) { m_nRace = race; }
  void SetLocal(int32_t local) { m_bLocal = local; }
  CPlayer* GetPlayer(int32_t worldSlot) const {
    return worldSlot >= 0 && worldSlot < 4 ? m_arrPlayers[worldSlot] : nullptr;
  }
  bool HasAnyPlayer() const;

  // --- relations of this player ---
  void AddAllies(uint32_t mask);
  void MakeAllies(uint32_t mask);
  void MakeNeutral(uint32_t mask);
  void MakeEnemy(uint32_t mask);
  bool AcceptsAllianceFrom(int32_t n) const;

  // --- session diplomacy between players n and m ---
  static void DeclareEnemy(int32_t n, int32_t m);
  static void DeclareNeutral(int32_t n, int32_t m);
  static void DeclareAlliance(int32_t n, int32_t m);
  static void RequestAlliance(int32_t n, int32_t m);
  static void AnswerAllianceRequest(int32_t n, int32_t m, int32_t accept);
  static void BecomeObserver(int32_t n);
  void SetAllianceRequest(int32_t n, bool on);
  int32_t GetFirstAllianceRequest() const { return m_arrRequestQueue.empty() ? -1 : m_arrRequestQueue.front(); }
  void ResetDiplomacy(int32_t restore);
  void ClearDiplomacy() { ResetDiplomacy(0); }

  // --- agents ---
  void SetAgentReputations(const std::vector<std::pair<ParamID, int32_t>>& list) { m_arrAgentReputations = list; }
  int32_t GetAgentReputation(const CPlayer* player, ParamID agentId) const;
  void AddAgentReputation(const CPlayer* player, ParamID agentId, int32_t delta);

  // --- queries ---
  ParamID GetFirstBuildRobotType() const;
  ParamID GetFirstHarvesterType() const;

  // --- research and type sets (game_player_research.cpp) ---
  bool IsResearchResearched(ResearchID r) const { return m_Researched.Contains(r); }
  bool IsResearchAvailable(ResearchID r) const { return m_AvailableResearches.Contains(r); }
  bool IsResearchEnabled(ResearchID r) const { return !m_DisabledResearches.Contains(r); }
  bool IsBuildingEnabled(ParamID id) const { return !m_DisabledBuildings.Contains(id & 0xFFFF0000u); }
  bool IsUnitEnabled(ParamID id) const { return !m_DisabledUnits.Contains(id & 0xFFFF0000u); }
  int32_t GetMappedValue(ResearchID r) const;
  int32_t IsResearchBlocked(ResearchID r) const;
  int32_t IsObjectTypeBlocked(ParamID id) const;
  bool AreRecordResearchesDone(ParamID id) const;
  static int32_t FindIndexByType(const CParamSet& set, ParamID id);
  static ParamID FindIdByType(const CParamSet& set, ParamID id);
  ParamID GetUpgradedUnitId(ParamID id) const;
  ParamID GetVersionA(ParamID id) const { return FindIdByType(m_AvailableUnits, id); }
  ParamID GetUpgradedBuildingId(ParamID id) const;
  ParamID GetUpgradedId(ParamID id) const;
  ParamID GetUpgradedIdOrZero(ParamID id) const { return FindIdByType(m_PartTypes, id); }
  ParamID GetUpgradedId3(ParamID id) const;
  ParamID GetVersionB(ParamID id) const { return FindIdByType(m_MissileTypes, id); }
  void ListMissingBuildings(std::vector<ParamID>& out) const;
  void ListMissingUnits(std::vector<ParamID>& out) const;
  void ListMissingUpgrades(std::vector<ParamID>& out) const;
  void ListMissingMissiles(std::vector<ParamID>& out) const;
  void ListRequiredResearches(ParamID id, std::vector<ResearchID>& out) const;
  void ListNextVariant(ParamID id, std::vector<ResearchID>& out, ParamID* nextId) const;

  void MarkResearchDone(ResearchID r);
  void EnableResearch(ResearchID r, int32_t on);
  void EnableAllResearches(int32_t on);
  void EnableBuilding(ParamID id, int32_t on);
  void EnableUnit(ParamID id, int32_t on);
  void AddResearchedTypes(ResearchID r);
  void RefreshResearchable(ResearchID r);
  void BuildRaceTypeLists();
  void RebuildResearchStates();
  void RefreshAll();
  void UpdateResearchState(ResearchID r, bool notify);

  // --- design templates (game_player_templates.cpp) ---
  int32_t FindTemplateIndex(int32_t id) const;
  int32_t FindTemplateIndexInList2(int32_t id) const;
  int32_t FindParkedTemplateIndex(int32_t id) const;
  int32_t FindEqualTemplate(const CObjectTemplate& design) const;
  int32_t FindEqualRetiredTemplate(const CObjectTemplate& design) const;
  int32_t FindEqualParkedTemplate(const CObjectTemplate& design) const;
  int32_t FindEqualTemplateId(const CObjectTemplate& design) const;
  // The design of that ID, active list first... as units look it up:
  // retired first, then active; null when none.
  const CObjectTemplate* FindUnitTemplate(int32_t id) const;
  int32_t AddTemplate(const CObjectTemplate& design, int32_t* existed);
  int32_t AddTemplateSimple(const CObjectTemplate& design) { return AddTemplate(design, nullptr); }
  void RetireTemplate(int32_t id);
  void ParkUnavailableTemplates();
  void RestoreAvailableTemplates();
  void FillPendingParts(ParamID partId);
  // A design from its text form (the script's way to add one): 1 when it was
  // added, parked or merged, 0 (nothing changed) for a text that names no
  // unit of this race or a part that does not fit.
  int32_t AddTemplateFromText(const char* text);
  void SetDefaultTemplateName(CObjectTemplate& design) const;

  // Adds the saved fields in save order.
  void HashState(CStateHash& hash) const;

  // Fields in the design's order.
  CPlayer* m_arrPlayers[4] = {};
  int32_t m_nRace = 0;
  int32_t m_nNumber = 0;
  uint32_t m_dwIFF = 1;
  uint32_t m_dwAllies = 0;
  uint32_t m_dwAllyMask = 1;
  uint32_t m_dwNeutral = 0;
  uint32_t m_dwNeutralPact = 0;
  uint32_t m_dwEnemies = 0;
  uint32_t m_dwExtraAllies = 0;
  int32_t m_nTeam = 0;
  int32_t m_bHuman = 0;
  int32_t m_bLocal = 0;
  int32_t m_bTemporary = 0;
  int32_t m_bObserver = 0;
  CWString m_strName;
  uint32_t m_dwAllowedAllies = 0;
  int32_t m_nNextTemplateId = 0;
  std::vector<CObjectTemplate> m_arrTemplates, m_arrRetiredTemplates, m_arrParkedTemplates, m_arrPendingParts;
  CParamSet m_UnitTypes, m_AvailableUnits, m_PartTypes, m_BuildingTypes, m_AvailableBuildings, m_MissileTypes;
  CResearchSet m_Researched, m_Researchable, m_AvailableResearches;
  CParamSet m_DisabledBuildings, m_DisabledUnits;
  CResearchSet m_DisabledResearches;
  CParamSet m_RaceUnits, m_RaceParts, m_RaceBuildings, m_RaceMissiles;
  std::vector<std::pair<ResearchID, int32_t>> m_arrResearchStates;  // sorted by research ID
  uint32_t m_dwSentRequests = 0;
  uint32_t m_dwAskedMarks = 0;
  uint32_t m_dwReceivedRequests = 0;
  std::vector<int32_t> m_arrRequestQueue;
  std::vector<std::pair<ParamID, int32_t>> m_arrAgentReputations;
  std::vector<CSavedUnitBuffer> m_arrSavedUnitBuffers;

 private:
  void ResetRelationMasks();
  void DropPartner(CGamePlayer* partner);
  void UpgradeTypes(CParamSet& set, ResearchID r);
  void NotifyNewType(const CParamSet& set, ParamID id);
  bool CollectRequiredResearches(ResearchID r, std::vector<ResearchID>& list, int32_t depth) const;
  int32_t IsResearchBlockedAt(ResearchID r, int32_t depth) const;
  void ForEachPlayer(void (*fn)(CPlayer*, intptr_t), intptr_t arg);
};

// Sets name to the translation of "translatePlayerName" + the race's name
// when name is empty and the race has a record; else leaves it.
void GetDefaultPlayerName(CWString& name, int32_t race);
// The name a game player is shown by: its own, else its race's default name.
// When the game player of another slot (1 to 15 but 14, or the local
// player's) would show the same name, the slot number follows
// ("Player North 2"), so that no two players look alike.
CWString GetShownPlayerName(const CGamePlayer* player);

// Race tables of objects: (class AND test) == test on value 0 of record 0.
bool RecordIsClass(const CParamRecord* record, uint32_t test);
// The record's research list equals the other's (count and order).
bool HaveSameResearchList(ParamID a, ParamID b);
bool RecordRequiresResearch(ParamID id, ResearchID r);
