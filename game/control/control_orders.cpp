// Order entry: the gate every order of the local player passes, the split of
// move orders by formation, command buttons, targeting and order recording.
#include "game/control/control_shared.h"
#include "game/control/interface_commands.h"

#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/command_types.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/units/unit.h"
#include "game/world/world.h"

// Takes orders from clicks, buttons and recording calls and hands them to the local player or, in
// a network game, to the session. IssueCommand is the common path: Admitted decides, the receivers
// are chosen, and Dispatch sends. IssueCommandToObjects sits above it and splits moves by
// formation, while IssueButtonCommand ends in an order, a question, a placement or a targeting
// order that a later map click completes. The shared state holds that targeting order and the
// recording state: 0 for none, 1 for recording, 2 for quick recording.
int32_t GameControl::RightClickModeClicks = 0;

namespace control_orders {

using namespace control_shared;

bool IsMoveLike(uint16_t type) {
  return type == eCommandMove || type == eCommandMoveDblClk || type == eCommandMoveAttack ||
         type == eCommandMoveAttackDblClk;
}

// Whether an order passes the gate's first three rules.
bool Admitted(uint16_t type, int32_t force) {
  if (CGame::m_bReplayPlaying) return false;
  // Force carries an order through a network pause, but not through replay playback or the
  // observer rule.
  if (CGame::IsNetworkPaused() && !force) return false;
  if (IsNetworkGame()) {
    CGamePlayer* local = LocalGamePlayer();
    if (local && local->m_bObserver) {
      // An observer may still send the orders about players joining, leaving or observing. Beyond
      // these only the host may send, and only the speed shortcuts, whose types must stay
      // contiguous for the range test.
      if (type == eCommandPlayerBecomeObserver || type == eCommandPlayerJoin || type == eCommandPlayerRemove) return true;
      const GameControlViewHooks& h = GetGameControlViewHooks();
      return type >= eShortcutSpeedUp && type <= eShortcutSpeedDefault && h.isHost && h.isHost();
    }
  }
  return true;
}

void Dispatch(CCommand* order, const std::vector<CActive*>& list) {
  if (IsNetworkGame()) {
    const GameControlViewHooks& h = GetGameControlViewHooks();
    // In a network game nothing is executed here; without the hook the order is dropped.
    if (h.sendToSession) h.sendToSession(order, list);
    return;
  }
  GameControl::ExecuteCommand(order, list, -1);
}

// A land unit's group number, or its crew's when it has none.
int32_t GroupNumberOf(CActive* unit) {
  int32_t g = unit->m_nGroup;
  // A negative number means no group. It can also be the result, when there is no crew or the crew
  // has no group, so callers check the range.
  if (g < 0) {
    CUnit* u = dynamic_cast<CUnit*>(unit);
    if (u && u->GetCrew()) g = u->GetCrew()->m_nGroup;
  }
  return g;
}

// A land unit's formation kind and direction from its group (or its crew's).
int32_t FormationOf(CActive* unit, uint8_t* direction) {
  *direction = 0;
  const int32_t g = GroupNumberOf(unit);
  std::vector<ControlGroup>& groups = GameControl::State().ControlGroupArray;
  if (g < 0 || g >= static_cast<int32_t>(groups.size())) return 0;
  ControlGroup& group = groups[static_cast<size_t>(g)];
  *direction = group.nDirection;
  // Formation 1 gives out its direction once: the first call returns it and later calls get 0. A
  // caller must therefore keep the value from the first unit of a group.
  if (group.nFormation == 1) group.nDirection = 0;
  // The result is used as a list index, so anything outside 0 to 4 becomes 0.
  return group.nFormation >= 0 && group.nFormation <= 4 ? group.nFormation : 0;
}

uint16_t NextGroupMoveId() {
  uint16_t& counter = GameControl::State().GroupMoveCounter;
  ++counter;
  if (Modifiers() & GC_MOD_SHIFT) return 0;
  // Steps of 9 keep the numbers of players 0 to 8 apart until the 16 bits wrap: player 2 with
  // counter 5 gets 47. With Shift the result is 0, though the counter still advances.
  return static_cast<uint16_t>(CGame::m_nLocalPlayer + 9 * counter);
}

void RecordingOrder(uint16_t type) {
  CCommand* order = new CCommand(type);
  if (!order) return;
  // Neither object nor list is given, so the order goes to the current selection. Calls that
  // change the selection must end a recording first.
  GameControl::IssueCommand(order, nullptr, nullptr, 0);
  order->Release();
}

}  // namespace control_orders

using namespace control_orders;

void GameControl::ExecuteCommand(CCommand* order, const std::vector<CActive*>& list, int32_t playerNumber) {
  // A negative number stands for the local player. If no player is found the order is dropped.
  CPlayer* player = playerNumber < 0 ? CGame::GetLocalPlayer() : PlayerInActiveWorld(playerNumber);
  if (!order || !player) return;
  player->SetCommand(order, list);
  if (!IsNetworkGame()) CGame::RequestSingleStep();
}

void GameControl::IssueCommand(CCommand* order, CActive* object, const std::vector<CActive*>* list, int32_t force) {
  if (!order || !Admitted(order->m_nType, force)) return;
  // The object goes before the list and the list before the selection. An empty list is still used
  // as given and does not fall back to the selection.
  if (object) {
    Dispatch(order, {object});
    return;
  }
  if (list) {
    Dispatch(order, *list);
    return;
  }
  Dispatch(order, SelectionActives());
}

// A design is not a CCommand, so it bypasses IssueCommand and tests replay and pause itself. It
// returns 1 once the design is handed over, and 0 when it is refused or there is no one to take
// it.
int32_t GameControl::IssueDesignCommand(const CObjectTemplate& design) {
  if (CGame::m_bReplayPlaying || CGame::IsNetworkPaused()) return 0;
  if (IsNetworkGame()) {
    const GameControlViewHooks& h = GetGameControlViewHooks();
    if (!h.sendDesignToSession) return 0;
    h.sendDesignToSession(design);
    return 1;
  }
  CPlayer* local = CGame::GetLocalPlayer();
  if (!local) return 0;
  local->QueueTemplate(design);
  CGame::RequestSingleStep();
  return 1;
}

void GameControl::IssueCommandToSelection(CCommand* order, int32_t force) { IssueCommand(order, nullptr, nullptr, force); }

void GameControl::IssueCommandToObjects(CCommand* order, CActive* object) {
  if (!order) return;
  // Only moves of the selection are split; an order for one object, or of another type, goes out
  // unchanged.
  if (object || !IsMoveLike(order->m_nType)) {
    IssueCommand(order, object, nullptr, 0);
    return;
  }
  // Slots 0 to 4 hold land units by formation, slot 5 everything else. Slot 5 does not count when
  // deciding whether formations are mixed.
  std::vector<CActive*> lists[6];
  uint8_t listDirection[6] = {};
  int32_t kind = -1;
  uint8_t direction = 0;
  bool mixed = false;
  for (CActive* a : SelectionActives()) {
    if (!IsUnit(a) || !HasLandMovement(a->GetMovementKind())) {
      lists[5].push_back(a);
      continue;
    }
    uint8_t d = 0;
    const int32_t k = FormationOf(a, &d);
    // The direction comes from the first unit in the slot, since FormationOf may return 0 for the
    // ones after it.
    if (lists[k].empty()) listDirection[k] = d;
    lists[k].push_back(a);
    if (kind < 0) {
      kind = k;
      direction = d;
    } else if (k != kind) {
      mixed = true;
    }
  }
  if (!mixed) {
    if (kind >= 0) {
      // The formation is in the low 16 bits and the direction above them: formation 3 with
      // direction 2 gives 0x20003. With no land unit selected the order keeps its own values.
      order->m_nParam = kind | direction << 16;
      order->m_nValues[2] = NextGroupMoveId();
    }
    IssueCommand(order, nullptr, nullptr, 0);
    return;
  }
  if (!lists[5].empty()) IssueCommand(order, nullptr, &lists[5], 0);
  // One number is drawn for all parts, so the split orders still carry the same group move id.
  const uint16_t id = NextGroupMoveId();
  for (int32_t k = 0; k < 5; ++k) {
    if (lists[k].empty()) continue;
    // Each formation needs its own m_nParam, so each gets a copy; changing the one order would
    // also alter what was already sent.
    CCommand* copy = new CCommand(*order);
    if (!copy) return;
    copy->m_nParam = k | listDirection[k] << 16;
    copy->m_nValues[2] = id;
    IssueCommand(copy, nullptr, &lists[k], 0);
    copy->Release();
  }
}

bool GameControl::SplitSelectionByFormation(std::vector<CActive*> lists[5], std::vector<uint8_t>* usedGroups,
                                            uint8_t* direction) {
  for (int32_t k = 0; k < 5; ++k) lists[k].clear();
  const std::vector<ControlGroup>& groups = State().ControlGroupArray;
  usedGroups->assign(groups.size(), 0);
  *direction = 0;
  bool first = true;
  for (CActive* a : SelectionActives()) {
    if (!IsUnit(a) || !HasLandMovement(a->GetMovementKind())) continue;
    const int32_t g = GroupNumberOf(a);
    if (g < 0 || g >= static_cast<int32_t>(groups.size())) continue;
    const ControlGroup& group = groups[static_cast<size_t>(g)];
    // Unlike FormationOf, units without a group or formation are left out, so lists[0] stays
    // empty. The group's direction is read without being reset.
    if (group.nFormation < 1 || group.nFormation > 4) continue;
    (*usedGroups)[static_cast<size_t>(g)] = 1;
    lists[group.nFormation].push_back(a);
    if (first) *direction = group.nDirection;
    first = false;
  }
  // False means that no selected land unit belongs to a group with a formation.
  return !first;
}

void GameControl::SetTargetingOrder(int32_t type, CRefObject* object) {
  CGameControlState& g = State();
  // The new reference is taken before the old one is released. If both are the same object, the
  // reverse order could destroy it in between.
  if (object) object->AddRef();
  CRefObject* old = g.pTargetingObject;
  g.pTargetingObject = object;
  g.nTargetingOrderType = type;
  if (old) old->Release();
}

void GameControl::ClearTargetingOrder() { SetTargetingOrder(0, nullptr); }

// Returns 1 when the press has been dealt with, even if nothing was sent, as during a network
// pause. 0 means that the command is not available.
int32_t GameControl::IssueButtonCommand(int32_t type, int32_t value, int32_t value2, CActive* object) {
  if (CGame::IsNetworkPaused()) return 1;
  if (type <= 0 || type >= COMMAND_TYPE_COUNT) return 0;
  const CommandTypeInfo& info = CommandTypeTable[type];
  CGameControlState& g = State();
  const CCommandButton* button = nullptr;
  if (object) {
    // Giving an object is only allowed for types that still need a target; it then becomes the
    // receiver once the target is clicked.
    if (info.nTargetMode == 0) return 0;
  } else {
    const int32_t form = info.nArgumentForm;
    // With forms 2 to 4 several buttons can share a type and differ by value, so the values must
    // match too. Other forms are found by type alone.
    const int32_t at = (form >= 2 && form <= 4) ? g.CommandButtons.FindExact(type, value, value2)
                                                : g.CommandButtons.Find(type);
    if (at < 0) return 0;
    button = &g.CommandButtons[at];
  }
  // Any accepted command drops the pending targeting order, including one that only leads to a
  // question.
  ClearTargetingOrder();
  const GameControlViewHooks& h = GetGameControlViewHooks();
  // These two are not sent from here; the hook takes over. IssueReleaseAgentOrder sends the
  // release once it is confirmed.
  if (type == eCommandReleaseAgentFromHire || type == eCommandShowHeroInventoryDialog) {
    if (h.askBeforeOrder) h.askBeforeOrder(type, object);
    return 1;
  }
  if (type == eCommandSwitchAgentAI) {
    if (value == 0 && button) value = button->nKey2;
    if (value == 256) {
      if (h.askBeforeOrder) h.askBeforeOrder(type, object);
      return 1;
    }
  }
  // A nonzero answer means that the hook has taken over the sale. With 0, or without a hook, the
  // sell order goes on at once.
  if (type == eCommandSellBuilding && h.askBeforeOrder && h.askBeforeOrder(type, object)) return 1;
  if (type == eCommandExitTransportedCrew) {
    bool transporter = false, grounded = false, flying = false;
    for (CActive* a : SelectionActives())
      if (IsClassOf(a->GetClassID(), CLASS_TRANSPORTER)) {
        transporter = true;
        (a->IsOnGround() ? grounded : flying) = true;
      }
    // The type changes only if every selected transporter is in the air. A single one on the
    // ground keeps the plain exit order.
    if (transporter && !grounded && flying) type = eCommandLandAndExitTransportedCrew;
  }
  // Looked up again because the type may just have changed.
  const CommandTypeInfo& used = CommandTypeTable[type];
  if (used.nTargetMode == 0) {
    CCommand* order = new CCommand(static_cast<uint16_t>(type));
    if (!order) return 1;
    if (button) {
      switch (used.nArgumentForm) {
        case 1: order->m_nParam = button->nFlag ? 0 : -1; break;
        case 2: order->m_nParam = button->nKey2; break;
        case 3: order->m_ParamIDs[0] = static_cast<ParamID>(button->nKey2); break;
        case 4:
          order->m_ParamIDs[0] = static_cast<ParamID>(button->nKey2);
          order->m_nParam = button->nKey3;
          break;
        default: break;
      }
    }
    IssueCommand(order, nullptr, nullptr, 0);
    order->Release();
    return 1;
  }
  if (used.nTargetMode == 1 || used.nTargetMode == 2) {
    if (type == eCommandFlyBuildingToNewLocation || type == eCommandSetUnitsExitDestinationPoint || type == eCommandPutMineInPoint || type == eCommandPutTimeMineInPoint) {
      CActive* building = object ? object : GetSingleSelectedBuilding();
      // The comparisons rely on the order of the enum. The fly order needs a building and falls
      // back to targeting if placement doesn't start; types numbered below it go to the hook
      // without an object and end here.
      if (type >= eCommandFlyBuildingToNewLocation && h.startPlacement && building && h.startPlacement(type, building, nullptr)) return 1;
      if (type < eCommandFlyBuildingToNewLocation) {
        if (h.startPlacement) h.startPlacement(type, nullptr, nullptr);
        return 1;
      }
    }
    // The next map click picks this up through GetDefaultCommandForTarget, and OrderAtPoint sends
    // the order to the object, if there is one, instead of the selection.
    SetTargetingOrder(type, object);
  }
  return 1;
}

int32_t GameControl::IssueShortcutCommand(int32_t type) { return IssueButtonCommand(type, 0, 0, nullptr); }

void GameControl::ToggleOrderRecording() {
  int32_t& state = State().OrderRecordingState;
  if (state != 0) {
    RecordingOrder(eCommandEndRecord);
    state = 0;
  } else if (SelectionHasUnit()) {
    RecordingOrder(eCommandBeginRecord);
    state = 1;
  }
}

void GameControl::SetOrderQueueing(int32_t on) {
  int32_t& state = State().OrderRecordingState;
  if (on) {
    // Without a selected unit the request is ignored and the state stays as it was.
    if (!SelectionHasUnit()) return;
    RecordingOrder(eCommandBeginQuickRecord);
    state = 2;
  } else if (state != 0) {
    RecordingOrder(eCommandEndQuickRecord);
    state = 0;
  }
}

void GameControl::RepeatRecordedOrders() {
  int32_t& state = State().OrderRecordingState;
  // Repeating only makes sense during a recording, and it also ends it. RunRecordedOrders has no
  // such test and can be called in any state.
  if (state == 0) return;
  RecordingOrder(eCommandRepeatExecution);
  state = 0;
}

void GameControl::RunRecordedOrders() {
  RecordingOrder(eCommandExecuteRecord);
  State().OrderRecordingState = 0;
}

void GameControl::EndOrderRecording() {
  int32_t& state = State().OrderRecordingState;
  // The closing order must match the kind of recording that was begun. In state 0 nothing is sent.
  if (state == 1) RecordingOrder(eCommandEndRecord);
  else if (state == 2) RecordingOrder(eCommandEndQuickRecord);
  state = 0;
}

void GameControl::EndOrderRecordingIfActive() {
  const int32_t state = State().OrderRecordingState;
  if (state == 1 || state == 2) EndOrderRecording();
}

namespace control_orders {

void SessionOrder(uint16_t type, uint16_t x, uint16_t y, uint16_t second) {
  CCommand* order = new CCommand(type);
  if (!order) return;
  order->m_nValues[0] = x;
  order->m_nValues[1] = y;
  // The second value goes to index 3, because index 2 carries the group move id in move orders.
  order->m_nValues[3] = second;
  // Force is 1, so these orders also pass during a network pause.
  GameControl::IssueCommand(order, nullptr, nullptr, 1);
  order->Release();
}

}  // namespace control_orders

void GameControl::IssuePlayerLeftOrder(int32_t n) {
  if (IsNetworkGame()) SessionOrder(eCommandPlayerRemove, static_cast<uint16_t>(n & 0xFF), 0, 0);
}

void GameControl::IssueJoinReadyOrder(int32_t n, int32_t value) {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  // Only the host sends the join order, while the message below is shown on any machine where this
  // runs, except for its own player.
  if (h.isHost && h.isHost()) SessionOrder(eCommandPlayerJoin, static_cast<uint16_t>(n), static_cast<uint16_t>(value), 0);
  CGamePlayer* named = n != CGame::m_nLocalPlayer ? GamePlayerOf(n) : nullptr;
  if (named) Message("translateDynamicConnectionMessageJoinReady", named);
}

void GameControl::IssueVoiceSettingOrder(int32_t on) {
  // The first value names the player and the fourth holds the setting, reduced to 0 or 1.
  if (IsNetworkGame()) SessionOrder(eShortcutVoiceMute, static_cast<uint16_t>(CGame::m_nLocalPlayer), 0, on ? 1 : 0);
}

void GameControl::IssueReleaseAgentOrder(CActive* object, int32_t confirmed) {
  if (!confirmed || !object) return;
  CCommand* order = new CCommand(eCommandReleaseAgentFromHire);
  if (!order) return;
  // Goes to the given object whatever is selected, and is forced so that a network pause doesn't
  // swallow an answer already confirmed.
  IssueCommand(order, object, nullptr, 1);
  order->Release();
}
