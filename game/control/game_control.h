// The game control: the local player's side of the session (selection,
// groups, packages, build-group assignments, command buttons, order
// recording and targeting, agent requests, script command filters, pending
// interface events), one static set of values, and its saved form.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/command_buttons.h"
#include "game/objects/param_database.h"

class CCommand;
class CObjectStream;
class CRefObject;
class CWorld;

// A package entry's kind (saved with the package).
enum : int32_t {
  PACKAGE_ENTRY_BUILDING = 1,
  PACKAGE_ENTRY_DESIGN = 2,  // the key is the design's id
  PACKAGE_ENTRY_UNIT = 3,
  PACKAGE_ENTRY_INFANTRY = 4,
};

struct ProductionPackageItem {
  int32_t nKind = 0;  // PACKAGE_ENTRY_*
  int32_t nKey = 0;
  ParamID nProduced = 0;
};

struct ProductionPackage {
  std::vector<ProductionPackageItem> arrItems;
  int32_t nItemsGrowBy = 0;
  uint16_t nNumber = 0;
  CWString strName;
  uint32_t nFlags = 0;  // bit 1 << kind for each kind of entry it holds
};

struct ControlGroup {
  std::vector<CRefObject*> arrMembers;  // counted
  int32_t nMembersGrowBy = 0;
  int32_t nFormation = 4;
  uint8_t nDirection = 0;
};

// What a build-group assignment is keyed by (saved with the assignment).
enum : int32_t {
  GROUP_KEY_PACKAGE = 0,   // a package number
  GROUP_KEY_DESIGN = 1,    // a design id
  GROUP_KEY_UNIT = 2,      // a vehicle or plane type (all its versions)
  GROUP_KEY_INFANTRY = 3,  // an infantry type (all its versions)
};

struct BuildGroupAssignment {
  int32_t nType = 0;  // GROUP_KEY_*
  int32_t nKey = -1;
  ParamID nTableKey = 0;
  uint16_t nPackage = 0;
  int32_t nGroup = 0;
  int32_t nSend = 0;
};

struct PlacementRequestRecord {
  ParamID nAgent = 0;
  int32_t nKind = 0;
  ParamID nValue = 0;
  int32_t nShown = 0;
};

struct GameControlEvent {
  int32_t nType = 0;
  CRefObject* pObject = nullptr;  // counted
  int32_t nValue = 0;
  int32_t nValue2 = 0;
};

// ID -> value in 17 buckets; a new key goes to the head of its chain.
class ScriptCommandFilter {
 public:
  static const int32_t kBuckets = 17;
  void Set(int32_t key, int32_t value);
  bool Lookup(int32_t key, int32_t* value) const;
  // Drops the key; the storage is freed once the last key is gone.
  void Remove(int32_t key);
  void Clear();
  int32_t GetCount() const;
  void Write(CObjectStream* stream) const;
  // 0 when the stream failed.
  int Read(CObjectStream* stream);

 private:
  std::vector<std::pair<int32_t, int32_t>> m_Buckets[kBuckets];
};

struct CGameControlState {
  std::vector<CRefObject*> Selection;  // counted
  int32_t nSelectionGrowBy = 0;
  CCommandButtonList CommandButtons;
  std::vector<ControlGroup> ControlGroupArray;
  int32_t nGroupsGrowBy = 0;
  int32_t LastSelectedGroup = -1;
  uint32_t LastGroupKeyTime = 0;
  std::vector<ProductionPackage> ProductionPackageArray;
  int32_t nPackagesGrowBy = 0;
  uint16_t NextPackageNumber = 1;
  int32_t DefaultPackageNameCounter = 1;
  std::vector<BuildGroupAssignment> BuildGroupAssignmentTable;
  int32_t nAssignmentsGrowBy = 0;
  int32_t OrderRecordingState = 0;
  int32_t nTargetingOrderType = 0;
  CRefObject* pTargetingObject = nullptr;  // counted
  std::vector<PlacementRequestRecord> AgentRequests;
  int32_t nRequestsGrowBy = 0;
  ScriptCommandFilter CommandFilter;
  ScriptCommandFilter ControlFilter;
  std::vector<GameControlEvent> GameControlEventQueue;
  int32_t GameControlTickStamp = 0;
  int32_t MinimapRefreshCountdown = 0;
  int32_t GroupRallyEnabled = 0;
  uint16_t GroupMoveCounter = 0;
  int32_t arrViewArea[5] = {};
};

// What the game control tells the interface; null entries do nothing.
struct GameControlHooks {
  void (*notifyGroupsChanged)() = nullptr;
  void (*selectionChanged)(int32_t how) = nullptr;
  // Rebuilds the command buttons from the selection.
  void (*rebuildCommandButtons)(CCommandButtonList& buttons, const std::vector<CRefObject*>& selection) = nullptr;
  // Clears the hint line of the in-game interface.
  void (*clearPrompt)() = nullptr;
  // Where the answer to an agent request goes: the order entry (through the
  // session in a network game). Null: the local player's orders at once.
  void (*issueAnswer)(CCommand* order) = nullptr;
};

namespace GameControl {

CGameControlState& State();
void SetHooks(const GameControlHooks& hooks);
const GameControlHooks& Hooks();

// Empties the per-world state.
void Reset();
// Reset, then packages and build-group assignments emptied (game end).
void OnGameEnd();
// The session's world changes: a new active world (reset unless keepView),
// a world put into a slot, a world's caches cleared (both reset).
void OnActiveWorldChange(CWorld* oldWorld, CWorld* newWorld, int32_t keepView);
void OnWorldSlotSet(CWorld* world, int32_t slot);
void OnWorldCachesCleared(CWorld* world, int32_t slot);
// GroupRallyEnabled: set when the local game player's race has a building
// type (first record of an object table of that race) of kind 4, or of
// kind 7 with the units-exit flag, that may send its products to a group.
void UpdateRallyFlag();
// Answers to the first queued agent request once it was shown: a map point
// for a placement (kind 2, order 147), yes or no for a question (kind 4,
// order 148). The order goes to the local player; 0 when nothing was asked.
int32_t AnswerPlacementRequest(int32_t x, int32_t y);
int32_t AnswerQuestionRequest(int32_t yes);
// Adds a counted reference to the selection / to the pending events.
void Select(CRefObject* object);
void PostEvent(int32_t type, CRefObject* object, int32_t value, int32_t value2);

// Rows 1 to 16 of the closing block of a save (the view and sound blocks
// that follow belong to their layers).
void WriteState(CObjectStream* stream);
// Reads rows 1 to 16 into the reset state; replay playback drops the
// selection, groups and build-group assignments afterwards. 0 when the
// stream failed or a value is out of range (the state is then reset).
int LoadState(CObjectStream* stream, int32_t replayPlayback);

// Adds the saved state to a hash (tests compare loaded and saved state).
uint64_t HashState();

void RegisterConsoleItems();
extern int32_t ExclusiveGroupMembership;
extern int32_t MoveAttackWhenArmed;
extern int32_t DoubleClickMoveVariant;

}  // namespace GameControl
