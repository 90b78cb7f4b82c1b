/*
 * Holds the table of outside services the players call, answers for entries left null, and
 * connects the player code to the world. InstallPlayerLayer puts the small adapter functions into
 * the world's hook table, so the world's calls reach CPlayer methods. The helpers read the shared
 * table afresh at each call, so a table given to SetPlayerServices takes effect at once.
 */
#include "game/players/player_services.h"
#include "game/players/player_events.h"

#include "engine/Misc/object_stream.h"
#include "game/objects/state_hash.h"
#include "game/objects/unit_share.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"

namespace player_services {

CPlayerServices g_services;
// Read only while the services table has no gamePlayers array; SetGamePlayerSlot writes here in
// either case.
CGamePlayer* g_ownSlots[16] = {};

void WorldPlayerStep(CWorld*, CPlayer* player) { player->Step(); }
void WorldPlayerPostStep(CWorld*, CPlayer* player) { player->PostStep(); }
void WorldPlayerFirstStart(CWorld*, CPlayer* player) { player->StartScript(); }
void WorldPlayerSecondStart(CWorld*, CPlayer* player) { player->UpdateAISchedule(); }
void WorldPlayerVisibilityStep(CWorld*, CPlayer* player) { player->ShiftSignalMasks(); }
void WorldPlayerSetActive(CWorld*, CPlayer* player, int32_t active) { player->SetActive(active); }
// Keeps the low 8 bits: flags 0x102 reach the world as 0x02.
uint8_t WorldPlayerFlags(CPlayer* player) { return static_cast<uint8_t>(player->m_dwFlags); }

// Every player slot of the world: presence, the player's saved fields and
// those of its game player.
void HashPlayers(const CWorld* world, CStateHash& hash) {
  for (const CPlayer* player : world->m_arrPlayers) {
    // Empty slots are hashed too, so position counts: a player P in the second of two slots feeds
    // 0, 1, P, in the first 1, P, 0.
    hash.AddU32(player ? 1 : 0);
    if (!player) continue;
    player->HashState(hash);
    if (player->m_pGamePlayer) player->m_pGamePlayer->HashState(hash);
  }
}

COwnerPlayer* WorldPlayerOwner(CPlayer* player) { return player; }

}  // namespace player_services

const CPlayerServices& GetPlayerServices() { return player_services::g_services; }
void SetPlayerServices(const CPlayerServices& services) {
  // Replaces the whole table. To change one entry, start from a copy of GetPlayerServices(), or
  // the others fall back to their defaults.
  player_services::g_services = services;
  NoteUnitShareChange();  // the unit limit's prices and soldier rules are services
}

void InstallPlayerLayer() {
  static bool installed = false;
  // A second pass would register the hash and database hooks again.
  if (installed) return;
  installed = true;
  // Starting from the current hooks keeps the entries not set below.
  CWorldHooks hooks = GetWorldHooks();
  hooks.playerStep = player_services::WorldPlayerStep;
  hooks.playerPostStep = player_services::WorldPlayerPostStep;
  hooks.playerFirstStart = player_services::WorldPlayerFirstStart;
  hooks.playerSecondStart = player_services::WorldPlayerSecondStart;
  hooks.playerVisibilityStep = player_services::WorldPlayerVisibilityStep;
  hooks.playerSetActive = player_services::WorldPlayerSetActive;
  hooks.playerFlags = player_services::WorldPlayerFlags;
  hooks.playerOwner = player_services::WorldPlayerOwner;
  SetWorldHooks(hooks);
  AddWorldHashHook(player_services::HashPlayers);
  AddParamDatabaseHooks(BuildRaceTable, ClearRaceTable);
  BuildRaceTable();
  RegisterPlayerClasses();
}

CGamePlayer* GetGamePlayer(int32_t n) {
  // PlayerLocalNumber's -1 may be passed straight in and gives null.
  if (n < 0 || n > 15) return nullptr;
  CGamePlayer** slots = player_services::g_services.gamePlayers;
  // The choice is between arrays, not slots: a null entry in the session's array is returned as
  // null.
  return slots ? slots[n] : player_services::g_ownSlots[n];
}

void SetGamePlayerSlot(int32_t n, CGamePlayer* player) {
  if (n >= 0 && n < 16) player_services::g_ownSlots[n] = player;
}

int32_t PlayerGameKind() {
  const CPlayerServices& s = player_services::g_services;
  return s.gameKind ? s.gameKind() : GAME_KIND_SKIRMISH;
}
bool PlayerNetworkRules() {
  const CPlayerServices& s = player_services::g_services;
  return s.networkRules ? s.networkRules() != 0 : false;
}
int32_t PlayerLocalNumber() {
  const CPlayerServices& s = player_services::g_services;
  return s.localPlayer ? s.localPlayer() : -1;
}
CWorld* PlayerActiveWorld() {
  const CPlayerServices& s = player_services::g_services;
  return s.activeWorld ? s.activeWorld() : nullptr;
}
void PostPlayerEvent(CPlayer* player, int32_t type, int32_t a, int32_t b) {
  const CPlayerServices& s = player_services::g_services;
  if (s.postGameEvent) s.postGameEvent(player, type, a, b);
}
namespace {
void (*g_objectEventSink)(CPlayer*, int32_t, CActive*) = nullptr;
}
void SetPlayerObjectEventSink(void (*sink)(CPlayer*, int32_t, CActive*)) { g_objectEventSink = sink; }
void PostPlayerObjectEvent(CPlayer* player, int32_t type, CActive* object) {
  // The sink lives outside the services table, so SetPlayerServices leaves it alone. A null object
  // drops the event; a null player is passed on.
  if (g_objectEventSink && object) g_objectEventSink(player, type, object);
}
void ShowDiplomacyMessage(int32_t kind, int32_t n, int32_t m) {
  const CPlayerServices& s = player_services::g_services;
  if (s.diplomacyMessage) s.diplomacyMessage(kind, n, m);
}
