// Network orders and session messages, interface game events, the life
// cycle and per-tick step, camera requests, production packages and
// build-group assignments.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/control/control_agents.h"
#include "game/control/control_shared.h"
#include "game/control/interface_commands.h"
#include "game/objects/command.h"
#include "game/players/player.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/session/command_types.h"
#include "game/session/session_control.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace control_session {

using namespace control_shared;

// Each of these hooks may be unset and is tested before it is called.
GameControlViewHooks g_view;
// The session's voice mute mask (bit n: player n muted).
uint32_t g_voiceMute = 0;

void GroupsChanged() {
  const GameControlHooks& h = GameControl::Hooks();
  if (h.notifyGroupsChanged) h.notifyGroupsChanged();
}

void RedrawMinimap() {
  if (g_view.redrawMinimap) g_view.redrawMinimap();
}

}  // namespace control_session

using namespace control_session;

// Replaces the whole set. To change one hook, read the current set, alter it and store it again.
void SetGameControlViewHooks(const GameControlViewHooks& hooks) { g_view = hooks; }
const GameControlViewHooks& GetGameControlViewHooks() { return g_view; }

// --- network orders --------------------------------------------------------------------

int32_t GameControl::HandleNetCommand(const CCommand& order, int32_t sender) {
  // Every peer refuses the same orders: the sender must hold a player here,
  // the type must exist and player numbers must name a slot.
  if (!IsNetworkGame() || sender < 0 || sender > 15 || !PlayerInActiveWorld(sender)) return 0;
  const uint16_t type = order.m_nType;
  if (type >= COMMAND_TYPE_COUNT) return 0;
  // What this value means depends on the type: a player slot in some cases, a map coordinate in
  // another. The function returns 0 both for refused orders and for those completed here, and 1
  // for the player orders and all types not listed.
  const int32_t x = order.m_nValues[0];
  switch (type) {
    case eCommandPlayerBecomeObserver:
    case eCommandPlayerJoin:
    case eCommandPlayerRemove:
      if (x > 15) return 0;
      // An observer's own voice goes to nobody; the mute mask stays.
      if (type == eCommandPlayerBecomeObserver && x == CGame::m_nLocalPlayer && g_view.clearVoiceTargets)
        g_view.clearVoiceTargets();
      if (type == eCommandPlayerJoin && g_view.restartTickTiming) g_view.restartTickTiming();
      if (type == eCommandPlayerBecomeObserver) Message("translatePlayerBecomeObserver", GamePlayerOf(x));
      if (type == eCommandPlayerRemove) Message("translateNetworkPlayerXHasLeft", GamePlayerOf(x));
      return 1;
    case eShortcutSpeedUp:
    case eShortcutSpeedDown:
    case eShortcutSpeedDefault: {
      // The speed is read before it changes, so the message appears just when there was something
      // to change: a speed-up at 50, a slow-down at 5 or a reset at 30 stays silent.
      const int32_t before = CGame::m_nTicksPerSecond;
      const char* key = nullptr;
      if (type == eShortcutSpeedUp) {
        CGame::SpeedUp();
        if (before < 50) key = "translateNetMessageSpeedUp";
      } else if (type == eShortcutSpeedDown) {
        CGame::SpeedDown();
        if (before > 5) key = "translateNetMessageSpeedDown";
      } else {
        CGame::ResetSpeed();
        if (g_view.restartTickTiming) g_view.restartTickTiming();
        if (before != 30) key = "translateNetMessageSpeedDefault";
      }
      if (key) Message(key, GamePlayerOf(sender));
      return 0;
    }
    case eShortcutVoiceMute:
      // A player mutes or unmutes only itself.
      if (x != sender) return 0;
      // A nonzero fourth value unmutes, zero mutes. Player 3 muting itself sets bit 3, which adds
      // 8 to the mask. The shift stays in range because x equals the sender, already checked to be
      // 0 to 15.
      if (order.m_nValues[3]) g_voiceMute &= ~(1u << x);
      else g_voiceMute |= 1u << x;
      if (g_view.voiceMuteChanged) g_view.voiceMuteChanged(g_voiceMute);
      return 0;
    case eShortcutSendMapSignToAllies: {
      // The signal names its sender; it must be the one that sent it.
      if (order.m_nParam != sender) return 0;
      CGamePlayer* local = LocalGamePlayer();
      CWorld* world = CGame::m_pActiveWorld;
      // The marker appears just for players who count the sender among their allies; from sender 2
      // that is bit 4 in either mask. The coordinates are turned from 1/256 cells into cells.
      if (local && world && ((local->m_dwAllyMask | local->m_dwExtraAllies) & (1u << sender)))
        world->AddMapMarker(order.m_nValues[0] >> 8, order.m_nValues[1] >> 8, 0, MAP_SIGNAL_LIFETIME,
                            MAP_MARKER_SIGNAL);
      return 0;
    }
    default:
      return 1;
  }
}

void GameControl::ShowNetPauseMessage(int32_t n, int32_t limitExceeded) {
  CGamePlayer* named = GamePlayerOf(n);
  if (!named) return;
  if (limitExceeded) {
    // The limit concerns just the player who exceeded it, so the others get no message at all.
    if (n == CGame::m_nLocalPlayer) Message("translateNetMessagePauseLimitExeeded", nullptr);
    return;
  }
  Message("translateNetMessagePauseOn", named);
}

void GameControl::ShowDiplomacyMessage(int32_t kind, int32_t a, int32_t b) {
  CWorld* world = CGame::m_pActiveWorld;
  if (CGame::m_bMenuScene || !world) return;
  // Set before the checks below, so the minimap is refreshed even for alliances that produce no
  // message.
  if (kind == DIPLOMACY_ALLIED) State().MinimapRefreshCountdown = 12;
  CGamePlayer* pa = GamePlayerOf(a);
  CGamePlayer* pb = GamePlayerOf(b);
  // No messages in the first five world ticks or in a campaign. Past this line both players are
  // known to exist, which the loop below relies on.
  if (!pa || !pb || world->m_nTick < 5 || CGame::m_nGameState == GAME_STATE_CAMPAIGN) return;
  if (!pa->m_bHuman && !pb->m_bHuman) return;
  const int32_t local = CGame::m_nLocalPlayer;
  if (a != local && b != local) return;
  // Both sides have to pass. One unsuitable party, such as a computer player that is not in the
  // game, suppresses the message.
  for (int32_t n : {a, b}) {
    if (n == 0 || n == 14) return;
    if (CGame::m_nGameState >= GAME_STATE_SKIRMISH && (n < 1 || n > 8)) return;
    CGamePlayer* p = GamePlayerOf(n);
    CPlayer* player = PlayerInActiveWorld(n);
    if (!p->m_bHuman && player && !(player->m_dwFlags & PLAYER_IN_GAME)) return;
  }
  const char* key = nullptr;
  CGamePlayer* named = nullptr;
  // An alliance is announced to both sides, each seeing the other's name. Neutrality, enmity and
  // requests are shown to b and name a; refusals are shown to a and name b. The comma joins both
  // assignments, so both depend on the condition before them.
  switch (kind) {
    case DIPLOMACY_ALLIED: key = "translateMessagePlayerBecomeAlly", named = local == a ? pb : pa; break;
    case DIPLOMACY_NEUTRAL: if (local == b) key = "translateMessagePlayerBecomeNeutral", named = pa; break;
    case DIPLOMACY_ENEMY: if (local == b) key = "translateMessagePlayerBecomeEnemy", named = pa; break;
    case DIPLOMACY_ALLIANCE_REQUEST: if (local == b) key = "translateMessageAllianceRequest", named = pa; break;
    case DIPLOMACY_ALLIANCE_REJECTED: if (local == a) key = "translateMessageAllianceRejected", named = pb; break;
    case DIPLOMACY_ALLIANCE_NOT_ALLOWED: if (local == a) key = "translateMessageAllianceNotAllowed", named = pb; break;
    default: break;
  }
  if (key) Message(key, named);
}

// --- interface events ------------------------------------------------------------------

void GameControl::PostGameEvent(CPlayer* player, int32_t type, CRefObject* object, int32_t value, int32_t value2) {
  if (CGame::m_bMenuScene) return;
  // Victory and defeat are passed on for any player, everything else just for the local one.
  const bool anyPlayer = type == PLAYER_EVENT_VICTORY || type == PLAYER_EVENT_DEFEAT;
  if (!anyPlayer && (!player || player != CGame::GetLocalPlayer())) return;
  // Done before the event is queued, so whoever handles it finds the packages already updated.
  if (type == PLAYER_EVENT_RESEARCH_DONE) RefreshPackageVersions();
  // The test relies on the event values between these two names all being object events. For other
  // types the object is dropped.
  const bool objectEvent = type >= PLAYER_EVENT_BUILDING_ADDED && type <= PLAYER_EVENT_UNIT_REMOVED;
  PostEvent(type, objectEvent ? object : nullptr, value, value2);
}

void GameControl::DispatchGameEvents() {
  CGameControlState& g = State();
  if (g.GameControlEventQueue.empty()) return;
  std::vector<GameControlEvent> events;
  // The queue is emptied before any handler runs. Events posted by a handler go into the new queue
  // and wait for the next call, so this loop cannot grow while it runs.
  events.swap(g.GameControlEventQueue);
  uint32_t unseen = 0xFFFFFFFFu;
  bool rebuilt = false;
  for (const GameControlEvent& e : events) {
    // One bit for each type from 0 to 31 tells whether it has already occurred in this batch.
    // Types outside that range get no bit and are never reported as first.
    const uint32_t bit = e.nType >= 0 && e.nType < 32 ? 1u << e.nType : 0;
    const int32_t first = (unseen & bit) ? 1 : 0;
    unseen &= ~bit;
    const bool flagged = e.nType != PLAYER_EVENT_GOAL && e.nType != PLAYER_EVENT_OBSERVER;
    // Three additions of a unit in one batch arrive with 1, 0, 0. Goal and observer events get 0
    // each time.
    if (g_view.gameEvent) g_view.gameEvent(e, flagged ? first : 0);
    // Several finished researches in one batch need a single rebuild of the buttons.
    if (e.nType == PLAYER_EVENT_RESEARCH_DONE && !rebuilt) {
      rebuilt = true;
      RebuildCommandButtons(g.CommandButtons, g.Selection, 1);
      const GameControlHooks& h = Hooks();
      if (h.selectionChanged) h.selectionChanged(2);
    }
  }
  // The references are given back after all handlers have run, so each event's object stays valid
  // for the whole batch.
  for (GameControlEvent& e : events)
    if (e.pObject) e.pObject->Release();
}

// --- life cycle ------------------------------------------------------------------------

void GameControl::StartGameControl(int32_t) {
  // Queued events own references, so these must be released before the queue is cleared. In the
  // menu scene the queue is left alone.
  if (!State().GameControlEventQueue.empty() && !CGame::m_bMenuScene) {
    // A new game starts without the last one's events.
    for (GameControlEvent& e : State().GameControlEventQueue)
      if (e.pObject) e.pObject->Release();
    State().GameControlEventQueue.clear();
  }
  UpdateRallyFlag();
}

void GameControl::OnLocalPlayerJoined(CPlayer*, int32_t slot) {
  if (slot == CGame::m_nLocalPlayer) UpdateRallyFlag();
}

// Clears what belonged to the previous player: selection, packages, groups, assignments,
// recording, requests and filters. The camera then goes to the slot's starting point, if the world
// has one.
void GameControl::ResetGameControlForPlayer(int32_t slot, int32_t) {
  CGameControlState& g = State();
  DeselectObject(nullptr);
  g.ProductionPackageArray.clear();
  g.NextPackageNumber = 1;
  g.DefaultPackageNameCounter = 1;
  // Groups are emptied through DissolveGroup, which clears the members' marks and releases them;
  // the array itself keeps its length.
  for (int32_t n = static_cast<int32_t>(g.ControlGroupArray.size()) - 1; n >= 0; --n) DissolveGroup(n);
  g.LastSelectedGroup = -1;
  // Has to go together with the packages: their numbers start again at 1, and an old assignment
  // would attach itself to a new package.
  g.BuildGroupAssignmentTable.clear();
  g.CommandButtons.SetSize(0);
  g.OrderRecordingState = 0;
  g.AgentRequests.clear();
  g.CommandFilter.Clear();
  g.ControlFilter.Clear();
  if (CWorld* world = CGame::m_pActiveWorld) {
    world->ClearMapMarkers();
    world->ClearBriefingList();
  }
  RedrawMinimap();
  int32_t x = 0, y = 0;
  if (CWorld* world = CGame::m_pActiveWorld; world && world->GetStartingPoint(slot, &x, &y)) {
    CPosition centre;
    // The middle of the cell: cell 10 gives 10 * 256 + 128 = 2688.
    centre.x = static_cast<uint16_t>(x * 256 + 128);
    centre.y = static_cast<uint16_t>(y * 256 + 128);
    MoveCameraToPosition(centre);
  }
  // DissolveGroup notifies just for groups that had members; this call also covers the case where
  // none had.
  GroupsChanged();
}

void GameControl::SetLocalPlayer(int32_t slot) {
  if (slot < 0 || slot > 15) return;
  // The selection is dropped while the old player is still the local one. The old player's local
  // mark has to be cleared before the index changes, because LocalGamePlayer is asked again for
  // the new one.
  DeselectObject(nullptr);
  if (CGamePlayer* old = LocalGamePlayer()) old->SetLocal(0);
  CGame::SetLocalPlayerIndex(slot);
  if (CGamePlayer* now = LocalGamePlayer()) now->SetLocal(1);
  OnSelectionChanged(0);
}

void GameControl::GameControlTick() {
  CGameControlState& g = State();
  // Counts down once per call and redraws on reaching 0. Started at 12 by a new alliance, the
  // redraw comes with the twelfth call.
  if (g.MinimapRefreshCountdown > 0 && --g.MinimapRefreshCountdown == 0) RedrawMinimap();
  RallyProductionToGroups();
  UpdateGameControl();
}

// Points production halls at the group their nearly finished jobs are assigned to. It runs on
// every fifth tick and keeps no record of what it sent, so a job still within the window gets a
// new destination each time and follows a moving group.
void GameControl::RallyProductionToGroups() {
  CGameControlState& g = State();
  CPlayer* player = CGame::GetLocalPlayer();
  if (!g.GroupRallyEnabled || !player || player->m_pWorld != CGame::m_pActiveWorld || CGame::m_nTick % 5 != 0) return;
  // Just assignments that are marked for sending and whose group has members count. If there are
  // none, the buildings need not be walked.
  std::vector<size_t> sending;
  for (size_t i = 0; i < g.BuildGroupAssignmentTable.size(); ++i) {
    const BuildGroupAssignment& a = g.BuildGroupAssignmentTable[i];
    const int32_t n = a.nGroup;
    if (a.nSend && n >= 0 && n < static_cast<int32_t>(g.ControlGroupArray.size()) &&
        !g.ControlGroupArray[static_cast<size_t>(n)].arrMembers.empty())
      sending.push_back(i);
  }
  if (sending.empty()) return;
  // The remaining production time at which a destination is sent. A job of 200 with progress 165
  // has 35 left, which is within 40 but not within the 10 of a network game.
  const int32_t window = IsNetworkGame() ? 10 : 40;
  // Orders may change the building list: walk a copy.
  const std::vector<CActive*> buildings = player->m_arrBuildings;
  for (CActive* b : buildings) {
    CBuilding* factory = dynamic_cast<CBuilding*>(b);
    if (!factory || factory->GetBuildingKind() != BUILDING_KIND_PRODUCTION_HALL) continue;
    for (int32_t k = 0; k < factory->m_arrInProduction.GetCount(); ++k) {
      const CSecondaryProductionEntry& job = factory->m_arrInProduction[k];
      if (job.m_Cost.m_nDuration - job.m_Cost.m_nProgress > window) continue;
      const BuildGroupAssignment* match = nullptr;
      for (size_t i : sending) {
        // A job with a nonzero m_nWord1 is compared by package number alone. Any other must agree
        // in both the upper half of the product id and the design key. The first match in table
        // order wins.
        const BuildGroupAssignment& a = g.BuildGroupAssignmentTable[i];
        const bool fits = job.m_nWord1 ? a.nPackage == job.m_nWord1
                                       : (a.nTableKey >> 16) == (job.m_Product >> 16) && a.nKey == job.m_nDesign;
        if (fits) {
          match = &a;
          break;
        }
      }
      if (!match) continue;
      CActive* lead = GetGroupLead(match->nGroup, 1);
      // A group without a unit on the map or in a vehicle there has no lead; the job then gets no
      // order this time.
      if (!lead) continue;
      CCommand* order = new CCommand(eCommandSetJobDestination);
      if (!order) return;
      // The queue number tells the factory which of its jobs the destination is for.
      order->m_nParam = job.m_nQueueNumber;
      order->m_nValues[0] = lead->m_Pos.x;
      order->m_nValues[1] = lead->m_Pos.y;
      IssueCommand(order, factory, nullptr, 0);
      // Gives up the reference from `new`, once the order has been issued.
      order->Release();
    }
  }
}

// --- camera ----------------------------------------------------------------------------

void GameControl::MoveCameraToPosition(const CPosition& p) {
  CWorld* world = CGame::m_pActiveWorld;
  // A position outside the world is ignored and the camera keeps following whatever it followed.
  if (!world || (p.x >> 8) >= world->m_nWidth || (p.y >> 8) >= world->m_nHeight) return;
  if (g_view.stopFollowCamera) g_view.stopFollowCamera();
  // The camera takes cells, so 2688 becomes 10.5. The three -1 stand where MoveCameraToView passes
  // a distance and two angles.
  if (g_view.cameraMoveTo) g_view.cameraMoveTo(p.x / 256.0f, p.y / 256.0f, -1, -1, -1, 0, 1);
}

void GameControl::MoveCameraToView(const CPosition& p, float distance, int32_t angle1, int32_t angle2) {
  CWorld* world = CGame::m_pActiveWorld;
  if (!world || (p.x >> 8) >= world->m_nWidth || (p.y >> 8) >= world->m_nHeight) return;
  if (g_view.stopFollowCamera) g_view.stopFollowCamera();
  // Unlike MoveCameraToPosition, a move to a given view also leaves the first-person camera.
  if (FirstPerson() && g_view.leaveFirstPersonCamera) g_view.leaveFirstPersonCamera();
  // Angles come in 256 steps to the full turn: 64 becomes 64 * pi / 128, a quarter turn.
  const float turn = 3.14159265f / 128.0f;
  if (g_view.cameraMoveTo) g_view.cameraMoveTo(p.x / 256.0f, p.y / 256.0f, distance, angle1 * turn, angle2 * turn, 1, 1);
}

void GameControl::CenterCameraOnObject(CStoreable* object) {
  if (!object) return;
  if (OnMap(object)) {
    MoveCameraToPosition(object->m_Pos);
    return;
  }
  // A unit inside a carrier, which may itself sit in a second one.
  CUnit* unit = IsUnit(object) ? dynamic_cast<CUnit*>(object) : nullptr;
  CStoreable* carrier = unit ? unit->GetTransporter() : nullptr;
  // An object that is neither on the map nor inside a carrier leaves the camera where it is.
  if (!unit || !(object->m_nFlags & OBJ_INSIDE_OBJECT) || !carrier) return;
  if (OnMap(carrier) && Alive(carrier)) {
    MoveCameraToPosition(carrier->m_Pos);
    return;
  }
  CUnit* inner = IsUnit(carrier) ? dynamic_cast<CUnit*>(carrier) : nullptr;
  // The search ends at the second carrier. If that one is not on the map and alive either, the
  // camera does not move.
  CStoreable* outer = inner && (carrier->m_nFlags & OBJ_INSIDE_OBJECT) ? inner->GetTransporter() : nullptr;
  if (outer && OnMap(outer) && Alive(outer)) MoveCameraToPosition(outer->m_Pos);
}

// One visible cell is enough. Block (3,2) covers cells 12 to 15 in x and 8 to 11 in y. Without a
// hook each block counts as visible, so VisibleMapObjects then goes by the rectangle alone.
int32_t GameControl::IsBlockInView(int32_t bx, int32_t by) {
  if (!g_view.isCellInView) return 1;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if (g_view.isCellInView(bx * 4 + x, by * 4 + y)) return 1;
  return 0;
}

// --- production packages ---------------------------------------------------------------

namespace control_session {

// StorePackage and DeletePackage compare package names with this text to decide whether the name
// counter moves.
CWString DefaultPackageName(int32_t n) { return FormatTranslated("translateDefaultPackageName", n); }

void PackageChanged(int32_t number, int32_t deleted) {
  if (g_view.packageChanged) g_view.packageChanged(number, deleted);
}

}  // namespace control_session

// Replaces the package with the same number, or adds a new one if the number is 0 or not found.
// Returns the number under which it is stored.
int32_t GameControl::StorePackage(const ProductionPackage& p) {
  CGameControlState& g = State();
  auto it = std::find_if(g.ProductionPackageArray.begin(), g.ProductionPackageArray.end(),
                         [&](const ProductionPackage& q) { return p.nNumber != 0 && q.nNumber == p.nNumber; });
  CWString oldName;
  uint16_t number = p.nNumber;
  if (it != g.ProductionPackageArray.end()) {
    // Copied before the entry is overwritten, since the counter logic below needs the former name.
    oldName = it->strName;
    *it = p;
  } else {
    g.ProductionPackageArray.push_back(p);
    // An added package gets the next free number, whatever number it came with. Deleting does not
    // lower the count, so numbers are not handed out again before a reset.
    number = g.NextPackageNumber++;
    g.ProductionPackageArray.back().nNumber = number;
  }
  // The counter names the next default name to offer. At 3, storing a package called by default
  // name 3 raises it to 4; renaming that package afterwards brings it back to 3, so the name is
  // offered again.
  if (p.strName == DefaultPackageName(g.DefaultPackageNameCounter)) {
    ++g.DefaultPackageNameCounter;
  } else if (p.nNumber != 0 && g.DefaultPackageNameCounter > 1 &&
             oldName == DefaultPackageName(g.DefaultPackageNameCounter - 1)) {
    --g.DefaultPackageNameCounter;
  }
  PackageChanged(number, 0);
  return number;
}

int32_t GameControl::DeletePackage(int32_t number) {
  CGameControlState& g = State();
  const CWString last = DefaultPackageName(g.DefaultPackageNameCounter - 1);
  auto it = std::find_if(g.ProductionPackageArray.begin(), g.ProductionPackageArray.end(),
                         [&](const ProductionPackage& q) { return q.nNumber == number; });
  if (number == 0 || it == g.ProductionPackageArray.end()) return 0;
  // Just the most recent default name is given back. With the counter at 4, deleting the package
  // with default name 3 lowers it, deleting the one with name 1 does not.
  if (it->strName == last && g.DefaultPackageNameCounter > 1) --g.DefaultPackageNameCounter;
  g.ProductionPackageArray.erase(it);
  // Assignments that name the package go with it, so none is left pointing to a package that no
  // longer exists.
  RemoveBuildGroupsOfPackage(number);
  PackageChanged(number, 1);
  return 1;
}

void GameControl::RemovePackageItemsByKey(int32_t design) {
  std::vector<ProductionPackage>& packages = State().ProductionPackageArray;
  for (size_t i = 0; i < packages.size();) {
    ProductionPackage& p = packages[i];
    const size_t before = p.arrItems.size();
    std::erase_if(p.arrItems, [design](const ProductionPackageItem& item) { return item.nKind == PACKAGE_ENTRY_DESIGN && item.nKey == design; });
    // The bit is cleared when this call took the last design entry out of the package; packages
    // that lost nothing keep it as it was.
    if (p.arrItems.size() != before &&
        std::none_of(p.arrItems.begin(), p.arrItems.end(), [](const ProductionPackageItem& item) { return item.nKind == PACKAGE_ENTRY_DESIGN; }))
      p.nFlags &= ~4u;
    // A package left without items is deleted. `p` is invalid from then on, and `i` stays because
    // the next package moves into its place.
    if (p.arrItems.empty()) {
      DeletePackage(p.nNumber);
      continue;
    }
    ++i;
  }
}

void GameControl::RefreshPackageVersions() {
  CGamePlayer* local = LocalGamePlayer();
  if (!local) return;
  for (ProductionPackage& p : State().ProductionPackageArray)
    for (ProductionPackageItem& item : p.arrItems) {
      // Stays 0 for design entries and for types the player does not have, and the item then keeps
      // its id. Otherwise the item is switched to the id the player now holds for the same type.
      ParamID id = 0;
      if (item.nKind == PACKAGE_ENTRY_BUILDING) id = CGamePlayer::FindIdByType(local->m_BuildingTypes, item.nProduced);
      else if (item.nKind == PACKAGE_ENTRY_UNIT || item.nKind == PACKAGE_ENTRY_INFANTRY) id = CGamePlayer::FindIdByType(local->m_UnitTypes, item.nProduced);
      if (id != 0 && id != item.nProduced) item.nProduced = id;
    }
}

void GameControl::OnLocalDesignDeleted(CPlayer* player, int32_t design) {
  if (CGame::m_bMenuScene || !player || player != CGame::GetLocalPlayer()) return;
  // Packages and assignments are cleaned up before the event is posted, so its handler no longer
  // finds the design in either.
  RemovePackageItemsByKey(design);
  RemoveBuildGroupsByDesign(design);
  PostEvent(PLAYER_EVENT_DESIGN_DELETED, nullptr, design, 0);
}

// --- build-group assignments -----------------------------------------------------------

int32_t GameControl::FindBuildGroupAssignment(int32_t type, int32_t key) {
  const std::vector<BuildGroupAssignment>& t = State().BuildGroupAssignmentTable;
  for (size_t i = 0; i < t.size(); ++i) {
    const BuildGroupAssignment& a = t[i];
    if (a.nType != type) continue;
    // What `key` holds depends on the type: a package number, a design, or a product id. Of a
    // product id just the upper 16 bits count, so 0x00120003 finds an entry stored as 0x00120000.
    if ((type == GROUP_KEY_PACKAGE && a.nPackage == key) || (type == GROUP_KEY_DESIGN && a.nKey == key) ||
        ((type == GROUP_KEY_UNIT || type == GROUP_KEY_INFANTRY) &&
         (a.nTableKey >> 16) == (static_cast<uint32_t>(key) >> 16)))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t GameControl::GetBuildGroup(int32_t type, int32_t key) {
  const int32_t i = FindBuildGroupAssignment(type, key);
  return i < 0 ? -1 : State().BuildGroupAssignmentTable[static_cast<size_t>(i)].nGroup;
}

void GameControl::SetBuildGroupAssignment(int32_t type, int32_t key, int32_t group) {
  if (type < GROUP_KEY_PACKAGE || type > GROUP_KEY_INFANTRY) return;
  // Just the key field belonging to the type is filled in and the others keep their defaults, so
  // the comparison of all four fields below finds the one entry for this key.
  BuildGroupAssignment r;
  r.nType = type;
  r.nGroup = group;
  if (type == GROUP_KEY_PACKAGE) r.nPackage = static_cast<uint16_t>(key);
  else if (type == GROUP_KEY_DESIGN) r.nKey = key;
  else r.nTableKey = static_cast<ParamID>(key) & 0xFFFF0000u;
  std::vector<BuildGroupAssignment>& t = State().BuildGroupAssignmentTable;
  auto it = std::find_if(t.begin(), t.end(), [&](const BuildGroupAssignment& a) {
    return a.nType == r.nType && a.nKey == r.nKey && (a.nTableKey >> 16) == (r.nTableKey >> 16) &&
           a.nPackage == r.nPackage;
  });
  // Works as a switch. A new key is added, the same group chosen again removes the entry, and
  // another group moves it. Moving keeps nSend, while removing loses it.
  if (it == t.end()) t.push_back(r);
  else if (it->nGroup == group) t.erase(it);
  else it->nGroup = group;
  if (g_view.buildGroupsChanged) g_view.buildGroupsChanged();
}

void GameControl::SetBuildGroupSendFlag(int32_t type, int32_t key, int32_t value) {
  const int32_t i = FindBuildGroupAssignment(type, key);
  // The flag lives in the assignment, so it can be set only after a group has been chosen; without
  // an entry the call does nothing.
  if (i >= 0) State().BuildGroupAssignmentTable[static_cast<size_t>(i)].nSend = value;
}

int32_t GameControl::GetBuildGroupSendFlag(int32_t type, int32_t key) {
  const int32_t i = FindBuildGroupAssignment(type, key);
  return i < 0 ? 0 : State().BuildGroupAssignmentTable[static_cast<size_t>(i)].nSend;
}

void GameControl::RemoveBuildGroupsByDesign(int32_t design) {
  std::erase_if(State().BuildGroupAssignmentTable,
                [design](const BuildGroupAssignment& a) { return a.nType == GROUP_KEY_DESIGN && a.nKey == design; });
}

void GameControl::RemoveBuildGroupsOfPackage(int32_t number) {
  std::erase_if(State().BuildGroupAssignmentTable,
                [number](const BuildGroupAssignment& a) { return a.nType == GROUP_KEY_PACKAGE && a.nPackage == number; });
}

void GameControl::OnLocalUnitAdded(CPlayer* player, CActive* unit, int32_t design, int32_t package) {
  if (CGame::m_bMenuScene || !player || player != CGame::GetLocalPlayer() || !unit) return;
  // Event 8 comes from the player's unit list (CPlayer::AddObject).
  ApplyBuildGroupAssignment(unit, design, package);
}

void GameControl::ApplyBuildGroupAssignment(CActive* unit, int32_t design, int32_t package) {
  int32_t i = -1;
  // The first condition that applies decides alone. A unit from a package without an assignment
  // joins no group, even if its design has one.
  if (package > 0) i = FindBuildGroupAssignment(GROUP_KEY_PACKAGE, package);
  else if (design >= 0) i = FindBuildGroupAssignment(GROUP_KEY_DESIGN, design);
  else if (IsInfantry(unit)) i = FindBuildGroupAssignment(GROUP_KEY_INFANTRY, static_cast<int32_t>(unit->m_nParamID));
  else if (IsUnit(unit)) i = FindBuildGroupAssignment(GROUP_KEY_UNIT, static_cast<int32_t>(unit->m_nParamID));
  if (i < 0) return;
  // Works on a copy, so the record stays valid even if the table changes during the calls that
  // follow.
  const BuildGroupAssignment a = State().BuildGroupAssignmentTable[static_cast<size_t>(i)];
  JoinBuildGroup(unit, a.nGroup, a.nSend);
}

// Adds a new unit to group n, selects it if the rest of the group is selected, and on request
// sends it after the group. A missing or empty group just receives the unit, as there is nobody to
// follow.
void GameControl::JoinBuildGroup(CActive* unit, int32_t n, int32_t send) {
  std::vector<ControlGroup>& groups = State().ControlGroupArray;
  if (n < 0 || n >= static_cast<int32_t>(groups.size()) || groups[static_cast<size_t>(n)].arrMembers.empty()) {
    PutObjectInGroup(unit, n);
    return;
  }
  ControlGroup& group = groups[static_cast<size_t>(n)];
  if (IsExclusive(AsActive(group.arrMembers[0]))) ClearGroupMarks(n, -1);
  // Decided before the unit is added, because the unit itself is not selected yet and would spoil
  // the result. Infantry inside a selected carrier counts as selected.
  bool allSelected = true;
  for (CRefObject* o : group.arrMembers) {
    CActive* m = AsActive(o);
    if (!m || m->IsSelected()) continue;
    CUnit* u = IsInfantry(m) && !OnMap(m) ? dynamic_cast<CUnit*>(m) : nullptr;
    CActive* holder = u ? AsActive(u->GetTransporter()) : nullptr;
    if (!holder || !holder->IsSelected()) allSelected = false;
  }
  PutObjectInGroup(unit, n);
  if (allSelected) {
    EndOrderRecordingIfActive();
    AddToSelection(unit, 1, 0);
    OnSelectionChanged(1);
  }
  if (!send) return;
  // 0 leaves out the last entry, which is the unit just added.
  CActive* lead = GetGroupLead(n, 0);
  if (!lead) return;
  CCommand* current = lead->m_pCommand;
  // If the lead is on the move, the new unit gets the same kind of order and the same destination,
  // so it arrives with the group. Otherwise it moves to where the lead stands.
  const bool moving =
      current && (current->m_nType == eCommandMove || current->m_nType == eCommandMoveDblClk ||
                  current->m_nType == eCommandMoveAttack || current->m_nType == eCommandMoveAttackDblClk);
  CCommand* order = new CCommand(moving ? current->m_nType : static_cast<uint16_t>(eCommandMove));
  if (!order) return;
  order->m_nValues[0] = moving ? current->m_nValues[0] : lead->m_Pos.x;
  order->m_nValues[1] = moving ? current->m_nValues[1] : lead->m_Pos.y;
  IssueCommandToObjects(order, unit);
  order->Release();
}

// --- installation ----------------------------------------------------------------------

void GameControl::InstallGameControl() {
  // The current services are read, a few are replaced and the set is stored again, so entries made
  // by others are kept. The session hooks below are handled the same way.
  CPlayerServices s = GetPlayerServices();
  s.postGameEvent = [](CPlayer* player, int32_t type, int32_t a, int32_t b) {
    // The players' service carries values only (no object events).
    PostGameEvent(player, type, nullptr, a, b);
  };
  s.diplomacyMessage = ShowDiplomacyMessage;
  s.localDesignDeleted = OnLocalDesignDeleted;
  s.localPlayerJoined = OnLocalPlayerJoined;
  SetPlayerServices(s);
  // The way for events that carry an object, next to the value-only service above. Both end in
  // PostGameEvent and pass the same filter there.
  SetPlayerObjectEventSink([](CPlayer* player, int32_t type, CActive* object) {
    PostGameEvent(player, type, object, 0, 0);
  });
  SessionControlHooks c = GetSessionControlHooks();
  c.playerTakenOver = [](int32_t slot, int32_t race) { ResetGameControlForPlayer(slot, race); };
  c.gameControlStarted = StartGameControl;
  SetSessionControlHooks(c);
  InstallAgentRequests();
}
