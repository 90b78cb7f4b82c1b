// Events and exported entries of the world's mission script.
#include "engine/Misc/refobject.h"
#include "game/objects/game_services.h"
#include "game/objects/order_types.h"
#include "game/script/script_array.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"

namespace world_events {

constexpr int32_t kSessionNetworkGame = 3;

// Keeps the handle's bits, since script arguments are signed.
int32_t AsInt(uint32_t handle) { return static_cast<int32_t>(handle); }

}  // namespace world_events

// A null object becomes handle 0, so the callers below pass objects on without testing them.
uint32_t CWorld::ScriptHandleOf(CRefObject* object) {
  return object ? ScriptArrays::GetUnitBinding().handleOf(object) : 0;
}

// Answers 0 without a script, which a caller can't tell from a script that returned 0.
int32_t CWorld::RaiseScriptEvent(int32_t event, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  if (!m_pScript) return 0;
  return static_cast<int32_t>(m_pScript->RaiseEventResult(event, a, b, c, d, e));
}

int32_t CWorld::CallScriptEntry(int32_t entry, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!m_pScript) return 0;
  return static_cast<int32_t>(m_pScript->CallEntry(entry, a, b, c, d));
}

int32_t CWorld::OnArtefactTouched(int32_t value, CRefObject* toucher) {
  // Tested before ScriptHandleOf, so a world without a script never asks the unit binding for a
  // handle.
  if (!m_pScript) return 0;
  return RaiseScriptEvent(5, value, world_events::AsInt(ScriptHandleOf(toucher)));
}

void CWorld::OnUnitAdded(CRefObject* unit, int32_t value) {
  if (m_pScript) RaiseScriptEvent(6, world_events::AsInt(ScriptHandleOf(unit)), value);
}

void CWorld::OnBuildingAdded(CRefObject* building, int32_t code) {
  if (m_pScript) RaiseScriptEvent(7, world_events::AsInt(ScriptHandleOf(building)), code);
}

// The script learns of the destroyer only with code 1. With another code it gets handle 0, even
// when a destroyer was passed in. OnBuildingLost keeps the same rule.
void CWorld::OnUnitLost(CRefObject* unit, CRefObject* destroyer, int32_t code) {
  if (!m_pScript) return;
  RaiseScriptEvent(8, world_events::AsInt(ScriptHandleOf(unit)),
                   world_events::AsInt(code == 1 ? ScriptHandleOf(destroyer) : 0), code);
}

void CWorld::OnBuildingLost(CRefObject* building, CRefObject* destroyer, int32_t code) {
  if (!m_pScript) return;
  RaiseScriptEvent(9, world_events::AsInt(ScriptHandleOf(building)),
                   world_events::AsInt(code == 1 ? ScriptHandleOf(destroyer) : 0), code);
}

// There is no code here, so the destroyer is passed on whenever there is one.
void CWorld::OnPassiveDestroyed(CRefObject* object, CRefObject* destroyer) {
  if (!m_pScript) return;
  RaiseScriptEvent(10, world_events::AsInt(ScriptHandleOf(object)), world_events::AsInt(ScriptHandleOf(destroyer)));
}

void CWorld::RaiseDeveloperEvent() {
  // Held back in a network game; RaiseDeveloperObjectEvent has no such test.
  if (!m_pScript || GetGameServices().session->GetSessionState() == world_events::kSessionNetworkGame) return;
  RaiseScriptEvent(14);
}

void CWorld::RaiseDeveloperObjectEvent(CRefObject* object) {
  if (m_pScript) RaiseScriptEvent(15, world_events::AsInt(ScriptHandleOf(object)));
}

void CWorld::SendCustomEvent(int32_t custom, CRefObject* object, int32_t a, int32_t b, int32_t c) {
  // The eight custom events take numbers 29 to 36, so custom 7 raises 36. A number outside 0 to 7
  // is dropped, as it would land on some other event.
  if (!m_pScript || custom < 0 || custom > 7) return;
  RaiseScriptEvent(29 + custom, world_events::AsInt(ScriptHandleOf(object)), a, b, c);
}

// The script's answer goes back to the caller as it is; 0 also stands for a world without a
// script.
int32_t CWorld::ChooseDefaultOrder(int32_t localSlot, CRefObject* selected, int32_t x, int32_t y, CRefObject* target) {
  if (!m_pScript) return 0;
  return RaiseScriptEvent(38, localSlot, world_events::AsInt(ScriptHandleOf(selected)), x, y,
                          world_events::AsInt(ScriptHandleOf(target)));
}

int32_t CWorld::RaiseObjectApiEvent(const int32_t v[9]) {
  if (!m_pScript) return 0;
  // Calls the script directly because RaiseScriptEvent carries only five arguments and this event
  // has nine.
  return static_cast<int32_t>(m_pScript->RaiseEventResult(40, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
}

// Turns a player's script order into a call of an exported entry. Query orders 0 to 3 go to
// entries 11 to 14 with the point; target orders 0 to 3 go to 15 to 18 with the target's handle in
// place of the point. Other orders answer 0. The subtraction relies on each group of order values
// being consecutive.
int32_t CWorld::CallOrderEntry(int32_t order, int32_t player, CRefObject* first, int32_t x, int32_t y,
                               CRefObject* target) {
  if (!m_pScript) return 0;
  const int32_t firstHandle = world_events::AsInt(ScriptHandleOf(first));
  if (order >= eCommandPlayerScriptQuery0 && order <= eCommandPlayerScriptQuery3)
    return CallScriptEntry(11 + (order - eCommandPlayerScriptQuery0), player, firstHandle, x, y);
  if (order >= eCommandPlayerScriptTarget0 && order <= eCommandPlayerScriptTarget3)
    return CallScriptEntry(15 + (order - eCommandPlayerScriptTarget0), player, firstHandle,
                           world_events::AsInt(ScriptHandleOf(target)));
  return 0;
}
