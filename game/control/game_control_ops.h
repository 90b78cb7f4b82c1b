// The game control's behaviour: how the local player's clicks, keys and
// buttons become orders (always through the command path: the local
// player's pending orders, or the network session), the selection and its
// per-tick check, control groups, the same-design shortcut, interface game
// events, production packages and build-group assignments, camera requests
// and the receiving end of network orders. The state lives in
// game_control.h. See docs/game-control.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/control/game_control.h"
#include "game/objects/storeable.h"

class CActive;
class CCommand;
class CObjectTemplate;
class CPlayer;
class CWorld;

// Modifier bits answered by GameControlViewHooks::modifiers.
enum : int32_t { GC_MOD_CTRL = 1, GC_MOD_SHIFT = 2, GC_MOD_ALT = 4 };

// What the game control reaches above the game logic: the view, the camera,
// the in-game interface and the network session. Every entry may be null
// (headless: nothing is shown, no camera moves, single-player path).
struct GameControlViewHooks {
  // The camera: x, y in cells, a distance and two angles in radians (a
  // negative value keeps the current one), two flags. The camera layer
  // ignores it while locked.
  void (*cameraMoveTo)(float x, float y, float distance, float angle1, float angle2, int32_t flag1,
                       int32_t flag2) = nullptr;
  int32_t (*isCellInView)(int32_t x, int32_t y) = nullptr;
  // The map area the camera shows as cells {x0, y0, x1, y1}; 0 when none.
  int32_t (*viewCellRect)(int32_t rect[4]) = nullptr;
  int32_t (*isFirstPersonCamera)() = nullptr;
  void (*leaveFirstPersonCamera)() = nullptr;
  void (*stopFollowCamera)() = nullptr;
  // GC_MOD_* bits of the keys held now.
  int32_t (*modifiers)() = nullptr;
  void (*showClickMarker)(int32_t marker, const CPosition& at) = nullptr;
  // The order pop-up of a selected object (right click on it).
  void (*openOrderPopup)(CActive* object) = nullptr;
  // Types the in-game control asks about first (27, 28, 29, 441); 1 when it
  // took the type (a question is open), 0 to go on.
  int32_t (*askBeforeOrder)(int32_t type, CActive* object) = nullptr;
  // The view's placement modes (types 439, 440, 53, 54, 58) for an object;
  // 0 when it cannot start one.
  int32_t (*startPlacement)(int32_t type, CActive* object, const CPosition* at) = nullptr;
  // A line for the on-screen message list.
  void (*consoleMessage)(const CWString& text) = nullptr;
  // Network game: the order and its objects into the command stream.
  void (*sendToSession)(CCommand* order, const std::vector<CActive*>& objects) = nullptr;
  // Network game: a design of the local player into the command stream.
  void (*sendDesignToSession)(const CObjectTemplate& design) = nullptr;
  // This machine hosts the network session.
  int32_t (*isHost)() = nullptr;
  // The main loop restarts its tick timing.
  void (*restartTickTiming)() = nullptr;
  // The voice mute bit of a player changed (bit set: muted).
  void (*voiceMuteChanged)(uint32_t mask) = nullptr;
  // The local player became an observer: its voice goes to nobody.
  void (*clearVoiceTargets)() = nullptr;
  void (*redrawMinimap)() = nullptr;
  // A drained interface event; first is 1 for the first of its type.
  void (*gameEvent)(const GameControlEvent& event, int32_t first) = nullptr;
  void (*packageChanged)(int32_t number, int32_t deleted) = nullptr;
  void (*buildGroupsChanged)() = nullptr;
};
void SetGameControlViewHooks(const GameControlViewHooks& hooks);
const GameControlViewHooks& GetGameControlViewHooks();

namespace GameControl {

// Player option: 0 the left button gives orders, 1 the right one does.
extern int32_t RightClickModeClicks;

// --- order entry ---
// The one gate of the local player's orders. Null object and list: the
// selection. Dropped during replay playback, while the network session is
// paused (unless force), and for an observer in a network game (except 131,
// 139, 151, and 493..495 on the host).
void IssueCommand(CCommand* order, CActive* object, const std::vector<CActive*>* list, int32_t force);
void IssueCommandToSelection(CCommand* order, int32_t force);
// A unit design of the local player: ignored during replay playback and
// while the network session is paused; in a network game it goes to the
// session, otherwise it is queued on the local player, which stores it at
// the next step (one step is taken even while paused). 0 when dropped.
int32_t IssueDesignCommand(const CObjectTemplate& design);
// Move orders (6, 7, 16, 17) without an object are split by the formation
// kinds of the units' groups, each part numbered with a group-move id.
void IssueCommandToObjects(CCommand* order, CActive* object);
// The selection's land units of groups with formation kinds 1..4, listed by
// kind, for the preview of a dragged group move; usedGroups marks their
// groups, direction is the first one's. False when none is listed.
bool SplitSelectionByFormation(std::vector<CActive*> lists[5], std::vector<uint8_t>* usedGroups, uint8_t* direction);
// The order and its list to player n's pending orders (negative: the local
// player) in the active world; outside a network game one tick may run.
void ExecuteCommand(CCommand* order, const std::vector<CActive*>& list, int32_t playerNumber);
// A command button's order (or its targeting mode); 0 when not handled.
int32_t IssueButtonCommand(int32_t type, int32_t value, int32_t value2, CActive* object);
int32_t IssueShortcutCommand(int32_t type);
void SetTargetingOrder(int32_t type, CRefObject* object);
void ClearTargetingOrder();
void ToggleOrderRecording();
void SetOrderQueueing(int32_t on);
void RepeatRecordedOrders();
void RunRecordedOrders();
void EndOrderRecording();
void IssuePlayerLeftOrder(int32_t playerNumber);
void IssueJoinReadyOrder(int32_t playerNumber, int32_t value);
void IssueVoiceSettingOrder(int32_t on);
void IssueReleaseAgentOrder(CActive* object, int32_t confirmed);

// --- map clicks ---
int32_t GetDefaultCommandForTarget(const CPosition& point, CStoreable* object, int32_t fromMinimap, int32_t* cursor);
int32_t GetDefaultCommandAt(const CPosition& point, CStoreable* object, int32_t fromMinimap);
int32_t GetCursorForPoint(const CPosition& point, CStoreable* object, int32_t* type);
int32_t IsPointInPlayArea(const CPosition& point, CStoreable* object);
void OrderAtPoint(const CPosition& point, CStoreable* object, int32_t leftButton, int32_t fromMinimap);
void DoubleClickAtPoint(const CPosition& point, CStoreable* object, int32_t leftButton, int32_t fromMinimap);
void LeftClickAtPoint(const CPosition& point, CStoreable* object);
void RightClickAtPoint(const CPosition& point, CStoreable* object);
void LeftDoubleClickAtPoint(const CPosition& point, CStoreable* object);
void RightDoubleClickAtPoint(const CPosition& point, CStoreable* object);
void MinimapClick(int32_t cellX, int32_t cellY, int32_t leftButton, int32_t doubleClick);
// Filters 0..7 (see docs/game-control.md); 1 when the selection changed.
int32_t SelectVisibleByFilter(int32_t filter, int32_t add, int32_t remove, CActive* reference);
int32_t IsSameDesign(CActive* object, CActive* other, int32_t ignoreValue);

// --- selection ---
void AddToSelection(CActive* object, int32_t addMode, int32_t playResponse);
void DeselectObject(CActive* object);
void OnSelectionChanged(int32_t keepOrCancel);
void EndOrderRecordingIfActive();
bool RebuildCommandButtons(CCommandButtonList& list, const std::vector<CRefObject*>& objects, int32_t clearFlags);
void SelectObject(CActive* object, int32_t select, int32_t addMode, int32_t playResponse);
void ClearSelection();
void SetSelection(const std::vector<CActive*>& list);
// The objects of a finished drag box, in the view's order.
void ApplyBoxSelection(const std::vector<CActive*>& box);
void ValidateSelection();
// Housekeeping of every tick and frame: events drained; once per game tick
// the selection checked and the groups purged.
void UpdateGameControl();
CActive* GetSingleSelectedObject();
CActive* GetSingleSelectedBuilding();
int32_t SelectionHasUnit();

// --- control groups (numbers 0..9) ---
void CreateGroup(int32_t n);
void AddSelectionToGroup(int32_t n);
void RemoveSelectionFromGroup(int32_t n);
// clock: the main loop's real-time clock in 1/30 s.
void SelectGroup(int32_t n, int32_t addMode, uint32_t clock);
void DeselectGroup(int32_t n);
void DissolveGroup(int32_t n);
void CenterViewOnGroup(int32_t n);
int32_t PutObjectInGroup(CActive* object, int32_t n);
void RemoveObjectFromGroup(CActive* object, int32_t n);
void RemoveFromGroups(CActive* object, int32_t n);
void ClearGroupMarks(int32_t group, int32_t value);
void SetGroupFormation(int32_t n, int32_t kind);
void SetGroupDirection(int32_t n, uint8_t direction);
CActive* GetGroupLead(int32_t n, int32_t includeNewest);
void PurgeGroups();
int32_t SelectSameDesignInView();

// --- camera and accessors ---
void MoveCameraToPosition(const CPosition& position);
void MoveCameraToView(const CPosition& position, float distance, int32_t angle1, int32_t angle2);
void CenterCameraOnObject(CStoreable* object);
int32_t IsBlockInView(int32_t blockX, int32_t blockY);

// --- interface events ---
// Appends an event for the local player's CPlayer (types 18 and 19: any).
void PostGameEvent(CPlayer* player, int32_t type, CRefObject* object, int32_t value, int32_t value2);
void DispatchGameEvents();

// --- life cycle ---
void StartGameControl(int32_t loaded);
void OnLocalPlayerJoined(CPlayer* player, int32_t slot);
void ResetGameControlForPlayer(int32_t slot, int32_t value);
// Every 5th tick: order 443 for factory jobs about to finish whose product
// is assigned to a control group with its send flag set.
void RallyProductionToGroups();
void SetLocalPlayer(int32_t slot);
// After every game tick.
void GameControlTick();

// --- network orders and messages ---
// The receiving end of a delivered order from game player `sender`: 1 when
// the order goes on to the sender's CPlayer, 0 when it was refused or was a
// session order carried out here (speed, voice, map signal).
int32_t HandleNetCommand(const CCommand& order, int32_t sender);
void ShowNetPauseMessage(int32_t playerNumber, int32_t limitExceeded);
void ShowDiplomacyMessage(int32_t kind, int32_t a, int32_t b);

// --- production packages and build-group assignments ---
int32_t StorePackage(const ProductionPackage& package);
int32_t DeletePackage(int32_t number);
void RemovePackageItemsByKey(int32_t design);
void RefreshPackageVersions();
void OnLocalDesignDeleted(CPlayer* player, int32_t design);
int32_t FindBuildGroupAssignment(int32_t type, int32_t key);
int32_t GetBuildGroup(int32_t type, int32_t key);
void SetBuildGroupAssignment(int32_t type, int32_t key, int32_t group);
void SetBuildGroupSendFlag(int32_t type, int32_t key, int32_t value);
int32_t GetBuildGroupSendFlag(int32_t type, int32_t key);
void RemoveBuildGroupsByDesign(int32_t design);
void RemoveBuildGroupsOfPackage(int32_t number);
void OnLocalUnitAdded(CPlayer* player, CActive* unit, int32_t design, int32_t package);
void ApplyBuildGroupAssignment(CActive* unit, int32_t design, int32_t package);
void JoinBuildGroup(CActive* unit, int32_t group, int32_t send);

// Fills the players' services (events, diplomacy, withdrawn designs, joins)
// and the session's player takeover with the game control. Idempotent.
void InstallGameControl();

}  // namespace GameControl
