// Helpers shared by the game control's files (not for other libraries).
#pragma once

#include <vector>

#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/object_predicates.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "ui/rich_text_escape.h"

namespace control_shared {

inline bool IsNetworkGame() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

inline CGamePlayer* GamePlayerOf(int32_t slot) {
  if (slot < 0 || slot > 15 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  return dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[slot]->GetSavedRecord());
}
inline CGamePlayer* LocalGamePlayer() { return GamePlayerOf(CGame::m_nLocalPlayer); }

inline CPlayer* PlayerInActiveWorld(int32_t slot) {
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  if (slot < 0 || slot > 15 || world < 0 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  return CGame::m_arrGamePlayers[slot]->GetPlayerInWorld(world);
}

inline CActive* AsActive(CRefObject* o) {
  CStoreable* s = dynamic_cast<CStoreable*>(o);
  return s && IsClassOf(s->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(s) : nullptr;
}
inline bool IsUnit(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_UNIT); }
inline bool IsBuilding(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_BUILDING); }
inline bool IsInfantry(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_INFANTRY); }
// Buildings (and objects that say so) are only ever the whole selection.
inline bool IsExclusive(CActive* o) { return o && (IsBuilding(o) || o->SelectsSeparately()); }
inline bool OnMap(const CStoreable* o) { return (o->m_nFlags & OBJ_ON_GRID) != 0; }
inline bool Alive(const CStoreable* o) { return (o->m_nFlags & OBJ_LIVE) != 0; }
inline bool IsLocalOwned(const CActive* o) { return o && o->GetOwnerIFF() == CGame::m_nLocalPlayer && o->m_pPlayer; }

inline std::vector<CActive*> SelectionActives() {
  std::vector<CActive*> out;
  for (CRefObject* o : GameControl::State().Selection)
    if (CActive* a = AsActive(o)) out.push_back(a);
  return out;
}

inline int32_t Modifiers() {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  return h.modifiers ? h.modifiers() : 0;
}
inline bool FirstPerson() {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  return h.isFirstPersonCamera && h.isFirstPersonCamera();
}

// A message with a player's name for the on-screen list.
inline void Message(const char* key, CGamePlayer* named) {
  const GameControlViewHooks& h = GetGameControlViewHooks();
  if (!h.consoleMessage) return;
  h.consoleMessage(named ? FormatTranslated(key, EscapeRichText(named->m_strName).c_str()) : FormatTranslated(key));
}

// The map objects of the blocks the camera shows, each once (a multi-cell
// object through its owner), that the local player sees.
std::vector<CStoreable*> VisibleMapObjects();

}  // namespace control_shared
