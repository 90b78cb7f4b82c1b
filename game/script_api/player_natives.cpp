// The player natives of identity, relations, game end, the player's script
// and its timers. A missing or foreign player handle is reported and changes
// nothing; relation changes go through the player's own player-level orders.
#include "game/buildings/building.h"
#include "game/objects/command.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_presentation.h"
#include "game/script_api/world_natives.h"
#include "game/players/player_services.h"
#include "game/objects/class_id.h"
#include "game/units/unit.h"
#include "game/script/script_array.h"
#include "engine/Misc/cstring.h"
#include <string>
#include "game/world/world.h"

namespace player_natives {

// The silent lookup: null for a handle that is not a player. Natives that use it directly choose
// their own report or simply answer 0.
CPlayer* Resolve(uint32_t handle) { return dynamic_cast<CPlayer*>(ResolveScriptPlayer(handle)); }

// The player and its game player, or null after reporting the handle.
CPlayer* Player(const char* name, uint32_t handle) {
  // Callers rely on a non-null result also having a game player, and dereference GetGamePlayer()
  // without a further test.
  CPlayer* p = Resolve(handle);
  if (!p || !p->GetGamePlayer()) {
    ZCReportErrorX(name, handle);
    return nullptr;
  }
  return p;
}

// Both pointers are written even when the answer is false, and either may then be null, so callers
// may use them only after true. The same handle twice is accepted.
bool Pair(const char* name, uint32_t a, uint32_t b, CPlayer** pa, CPlayer** pb) {
  *pa = Resolve(a);
  *pb = Resolve(b);
  if (*pa && *pb && (*pa)->GetGamePlayer() && (*pb)->GetGamePlayer()) return true;
  ZCReportErrorXX(name, a, b);
  return false;
}

// The value is used as a bit mask against the relation masks. The player must already have passed
// Player or Pair, since its game player is not tested here.
uint32_t Iff(const CPlayer* p) { return p->GetGamePlayer()->m_dwIFF; }

uint32_t CreateObject(uint32_t h, ScriptText name, int32_t x, int32_t y, int32_t z, int32_t direction) {
  CPlayer* p = Resolve(h);
  CWorld* w = p ? p->GetWorld() : nullptr;
  // The world is tested first because a null player also yields a null world; only then may p be
  // dereferenced. Failures here answer 0 without a report.
  if (!w || !p->GetGamePlayer() || !name.IsValid()) return 0;
  return CreateScriptObject(w, p, name.c_str(), x, y, z, direction);
}

int32_t GetRace(uint32_t h) {
  CPlayer* p = Player("GetRace", h);
  // A bad handle also answers 0, after the report, so a script cannot tell it from race 0. The
  // other getters built on Player behave the same way.
  return p ? p->GetGamePlayer()->m_nRace : 0;
}
int32_t GetIFF(uint32_t h) {
  CPlayer* p = Player("GetIFF", h);
  return p ? int32_t(Iff(p)) : 0;
}
int32_t GetIFFNum(uint32_t h) {
  CPlayer* p = Player("GetIFFNum", h);
  return p ? p->GetGamePlayer()->m_nNumber : 0;
}
int32_t IsAlive(uint32_t h) {
  CPlayer* p = Player("IsAlive", h);
  return p && (p->m_dwFlags & PLAYER_IN_GAME) ? 1 : 0;
}
uint32_t GetPlayer(uint32_t h, int32_t slot) {
  CPlayer* p = Player("GetPlayer", h);
  if (!p) return 0;
  // The slot must be 0 to 15 to index the world's player array. A bad slot is reported with the
  // player's handle, not with the slot.
  if (slot < 0 || slot > 15 || !p->GetWorld()) {
    ZCReportErrorX("GetPlayer", h);
    return 0;
  }
  CPlayer* other = p->GetWorld()->m_arrPlayers[slot];
  // An empty slot is an ordinary answer of 0 and is not reported, so scripts can walk all sixteen
  // slots.
  return other ? ScriptPlayerHandle(other) : 0;
}
int32_t IsAIPlayer(uint32_t h) {
  CPlayer* p = Player("IsAIPlayer", h);
  // A bad handle answers 0 here and in IsUserPlayer as well, so a 0 from one does not imply a 1
  // from the other.
  return p && !p->GetGamePlayer()->m_bHuman ? 1 : 0;
}
int32_t IsUserPlayer(uint32_t h) {
  CPlayer* p = Player("IsUserPlayer", h);
  return p ? p->GetGamePlayer()->m_bHuman : 0;
}
void SetName(uint32_t h, ScriptText name) {
  CPlayer* p = Player("SetName", h);
  if (!p) return;
  if (!name.IsValid()) {
    ZCReportErrorX("SetName", h);
    return;
  }
  // The name is kept as wide text; GetName converts it back to narrow text for the script.
  p->GetGamePlayer()->m_strName = CString(name.c_str()).ToWide();
}

int32_t IsEnemy(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsEnemy", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  // An extra ally overrides the enemy mask: if the other player's bit is set in both m_dwEnemies
  // and m_dwExtraAllies, IsEnemy answers 0 and IsAlly answers 1. Only this player's masks are
  // read, so the reverse question may have another answer.
  return (g->m_dwEnemies & Iff(q)) && !(g->m_dwExtraAllies & Iff(q)) ? 1 : 0;
}
int32_t IsNeutral(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsNeutral", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  // Extra allies are taken out here too, which keeps a player from being reported as neutral and
  // allied at once through that mask.
  return (g->m_dwNeutral & Iff(q)) && !(g->m_dwExtraAllies & Iff(q)) ? 1 : 0;
}
int32_t IsAlly(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsAlly", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  return ((g->m_dwAllyMask | g->m_dwExtraAllies) & Iff(q)) ? 1 : 0;
}
// Orders 124 (enemy), 125 (neutral), 126 (ally) of this player toward other.
void Relation(const char* name, uint16_t type, uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair(name, h, o, &p, &q)) return;
  CCommand* order = new CCommand(type);
  // The order carries player numbers, not the IFF masks that the relation tests use: the acting
  // player first, the other second.
  order->m_nValues[0] = uint16_t(p->GetPlayerNumber());
  order->m_nValues[1] = uint16_t(q->GetPlayerNumber());
  p->ExecutePlayerCommand(order, {});
  // Released only after the command has run, since ExecutePlayerCommand still needs the order.
  order->Release();
}
void SetEnemy(uint32_t h, uint32_t o) { Relation("SetEnemy", 124, h, o); }
void SetNeutral(uint32_t h, uint32_t o) { Relation("SetNeutral", 125, h, o); }
void SetAlly(uint32_t h, uint32_t o) { Relation("SetAlly", 126, h, o); }
void SetAllowedAllyIFF(uint32_t h, int32_t mask) {
  // The mask replaces the old one as a whole; to add one player a script has to read the mask, set
  // the bit and write it back.
  if (CPlayer* p = Player("SetAllowedAllyIFF", h)) p->GetGamePlayer()->m_dwAllowedAllies = uint32_t(mask);
}
int32_t GetAllowedAllyIFF(uint32_t h) {
  CPlayer* p = Player("GetAllowedAllyIFF", h);
  return p ? int32_t(p->GetGamePlayer()->m_dwAllowedAllies) : 0;
}

void GameVictory(uint32_t h, int32_t withReputation, int32_t value) {
  if (CPlayer* p = Player("GameVictory", h)) p->SetVictory(withReputation, value);
}
void GameDefeat(uint32_t h, int32_t value) {
  if (CPlayer* p = Player("GameDefeat", h)) p->Defeat(value);
}
void SetSendZNResults(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetSendZNResults", h)) p->SetSendZNResults(flag);
}
void SetShowInStatistics(uint32_t h, int32_t flag) {
  // Only the PLAYER_TAKES_PART bit changes; the other flags, among them PLAYER_IN_GAME read by
  // IsAlive, keep their state.
  if (CPlayer* p = Player("SetShowInStatistics", h))
    p->m_dwFlags = flag ? (p->m_dwFlags | PLAYER_TAKES_PART) : (p->m_dwFlags & ~uint32_t(PLAYER_TAKES_PART));
}
void LoadScript(uint32_t h, ScriptText path) {
  CPlayer* p = Player("LoadScript", h);
  if (!p) return;
  if (!path.IsValid()) {
    ZCReportErrorX("LoadScript", h);
    return;
  }
  // A path that can be read but whose script does not load gets its own message with the path; an
  // unreadable path is reported above with the handle.
  if (!p->LoadScript(path.c_str())) ZCReportErrorS("LoadScript - bad script", path.c_str());
}
int32_t PlayerCommand(uint32_t h, int32_t n, int32_t value) {
  CPlayer* p = Resolve(h);
  // Looks the player up with Resolve because a script is needed here, not a game player. All
  // refusals share one report that shows the command and value but not the handle.
  if (!p || !p->GetScript() || n < 0 || n > 4) {
    ZCReportErrorII("PlayerCommand", n, value);
    return 0;
  }
  // Commands 0 to 4 map to script entries 5 to 9, so command 2 calls entry 7. The range test above
  // keeps other entries out of reach.
  return int32_t(p->GetScript()->CallEntry(5 + n, value));
}
void SetTimer(uint32_t h, int32_t i, int32_t period) {
  CPlayer* p = Resolve(h);
  // A missing player and a timer refused by the player end in the same report. The null test must
  // stay on the left, as it prevents the call on a null player.
  if (!p || !p->SetTimer(i, period)) ZCReportErrorII("SetTimer", i, period);
}
void SetTimerDelay(uint32_t h, int32_t i, int32_t delay) {
  CPlayer* p = Resolve(h);
  if (!p || !p->SetTimerDelay(i, delay)) ZCReportErrorII("SetTimerDelay", i, delay);
}

// Research by name: the game player, or null after the report.
CGamePlayer* Research(const char* name, const char* bad, uint32_t h, ScriptText text, ResearchID* r) {
  // The ID behind r is written only once the text has proved readable. Callers leave it
  // uninitialised and must read it only when the returned game player is not null.
  CPlayer* p = Player(name, h);
  if (!p) return nullptr;
  if (!text.IsValid()) {
    ZCReportErrorX(name, h);
    return nullptr;
  }
  *r = FindResearchID(text.c_str());
  // An unknown name uses the caller's second message, so the log tells a wrong research name from
  // a bad player handle or unreadable text.
  if (!*r) {
    ZCReportErrorS(bad, text.c_str());
    return nullptr;
  }
  return p->GetGamePlayer();
}
void EnableResearch(uint32_t h, ScriptText name, int32_t on) {
  ResearchID r;
  if (CGamePlayer* g = Research("EnableResearch", "EnableResearch - bad researchID", h, name, &r)) g->EnableResearch(r, on);
}
int32_t IsEnabledResearch(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsEnabledResearch", "IsEnabledResearch - bad researchID", h, name, &r);
  // The null test guards both the game player and r, which may be unset when the lookup has
  // failed.
  return g && g->IsResearchEnabled(r) ? 1 : 0;
}
int32_t IsResearchAvailable(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsResearchAvailable", "IsResearchAvailable - bad researchID", h, name, &r);
  return g && g->IsResearchAvailable(r) ? 1 : 0;
}
int32_t IsResearchResearched(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsResearchResearched", "IsResearchResearched - bad researchID", h, name, &r);
  return g && g->IsResearchResearched(r) ? 1 : 0;
}
void EnableAllResearches(uint32_t h, int32_t on) {
  if (CPlayer* p = Player("EnableAllResearches", h)) p->GetGamePlayer()->EnableAllResearches(on);
}

// A building (0x1025) or unit (0x2025) record by name, or 0 after the report.
ParamID TypeOf(const char* name, const char* bad, uint32_t test, uint32_t h, ScriptText text, CGamePlayer** g) {
  // A non-zero ID is the sign that *g has been set; on any failure *g keeps the caller's null.
  // Callers therefore test the ID before they touch the game player.
  CPlayer* p = Player(name, h);
  if (!p) return 0;
  if (!text.IsValid()) {
    ZCReportErrorX(name, h);
    return 0;
  }
  const ParamID id = FindParamID(text.c_str());
  // The name must exist and its record must be of the wanted class, so a unit's name given to
  // EnableBuilding is reported as a bad building ID. The zero test comes first, so no record is
  // fetched for ID 0.
  if (!id || !RecordIsClass(GetParamRecord(id), test)) {
    ZCReportErrorS(bad, text.c_str());
    return 0;
  }
  *g = p->GetGamePlayer();
  return id;
}
void EnableBuilding(uint32_t h, ScriptText name, int32_t on) {
  CGamePlayer* g = nullptr;
  if (ParamID id = TypeOf("EnableBuilding", "EnableBuilding - bad buildingID", 0x1025, h, name, &g)) g->EnableBuilding(id, on);
}
int32_t IsEnabledBuilding(uint32_t h, ScriptText name) {
  CGamePlayer* g = nullptr;
  ParamID id = TypeOf("IsEnabledBuilding", "IsEnabledBuilding - bad buildingID", 0x1025, h, name, &g);
  return id && g->IsBuildingEnabled(id) ? 1 : 0;
}
void EnableUnit(uint32_t h, ScriptText name, int32_t on) {
  CGamePlayer* g = nullptr;
  if (ParamID id = TypeOf("EnableUnit", "EnableUnit - bad UnitID", 0x2025, h, name, &g)) g->EnableUnit(id, on);
}
int32_t IsEnabledUnit(uint32_t h, ScriptText name) {
  CGamePlayer* g = nullptr;
  ParamID id = TypeOf("IsEnabledUnit", "IsEnabledUnit - bad UnitID", 0x2025, h, name, &g);
  return id && g->IsUnitEnabled(id) ? 1 : 0;
}


// --- goals ---------------------------------------------------------------------------------

void SetGoal(uint32_t h, int32_t goal, ScriptText key) { ScriptGoalSet(Resolve(h), goal, key); }
// The goal setters hand on the result of Resolve unchecked, so a bad handle reaches the ScriptGoal
// functions as a null player.
void EnableGoal3(uint32_t h, int32_t goal, int32_t show, int32_t notify) { ScriptGoalEnable(Resolve(h), goal, show, notify); }
// The short form is the long one with notify set to 1; SetGoalState2 does the same.
void EnableGoal2(uint32_t h, int32_t goal, int32_t show) { EnableGoal3(h, goal, show, 1); }
int32_t IsGoalEnabled(uint32_t h, int32_t goal) {
  CPlayer* p = Resolve(h);
  // The goal queries ask the player itself and answer 0 for a bad handle without a report.
  return p ? p->IsGoalActive(goal) : 0;
}
void SetGoalState3(uint32_t h, int32_t goal, int32_t state, int32_t notify) { ScriptGoalState(Resolve(h), goal, state, notify); }
void SetGoalState2(uint32_t h, int32_t goal, int32_t state) { SetGoalState3(h, goal, state, 1); }
int32_t GetGoalState(uint32_t h, int32_t goal) {
  CPlayer* p = Resolve(h);
  return p ? p->GetGoalStatus(goal) : 0;
}
int32_t GetNumberOfEnabledGoals(uint32_t h) {
  CPlayer* p = Resolve(h);
  return p ? p->CountActiveGoals() : 0;
}

// --- the player forms of world natives -----------------------------------------------------

// A player form: for the local player the world native of the same name runs
// on the player's world with the same arguments; otherwise the form answers
// notLocal (0 for a null handle).
struct WorldForm {
  // Position of the world native in the library's bodies table.
  int16_t worldIndex;
  // Given as the answer for a player that is not local, and also for a local player without a
  // world.
  uint32_t notLocal;
};
// Turns a player call into a world call by swapping the first argument word from the player's
// handle to the world's. The remaining words keep their places, so both natives must agree on
// everything after the receiver.
uint32_t ForwardToWorld(x86::Cpu& cpu, const uint32_t* args, const void* context) {
  const auto* form = static_cast<const WorldForm*>(context);
  CPlayer* p = Resolve(args[0]);
  if (!p) return 0;
  if (!p->IsLocal() || !p->GetWorld()) return form->notLocal;
  const ScriptLibrary& lib = RegisterScriptLibrary();
  // The world native is looked up at call time, so it does not have to be bound before the player
  // form.
  const x86::NativeEntry& world = lib.bodies[form->worldIndex];
  uint32_t words[SCRIPT_NATIVE_MAX_ARGS + 1] = {};
  // Copying starts at 1 because word 0 is replaced below. A world native of 4 words takes args 1
  // to 3; the second bound keeps the loop inside the local array.
  for (uint32_t i = 1; i < world.argWords && i <= SCRIPT_NATIVE_MAX_ARGS; ++i) words[i] = args[i];
  words[0] = ScriptHandles().HandleOf(p->GetWorld());
  return world.fn(cpu, words, world.context);
}

// Players that are not the local player keep their fade value for
// StopCameraTrack.
// Keyed by the player's script handle, so a player made later at the same
// address starts without one.
std::vector<std::pair<uint32_t, int32_t>> g_trackFades;
// Finds the player's stored fade, adding a 0 for a player seen for the first time. The reference
// points into a vector, so use it at once: the next new player may move the elements.
int32_t& TrackFade(CPlayer* p) {
  const uint32_t key = ScriptPlayerHandle(p);
  for (auto& f : g_trackFades)
    if (f.first == key) return f.second;
  g_trackFades.push_back({key, 0});
  return g_trackFades.back().second;
}
int32_t PlayCameraTrack(uint32_t h, ScriptText name, int32_t fade, int32_t takeInput, int32_t hideInterface) {
  CPlayer* p = Resolve(h);
  if (!p || !name.IsValid()) return 0;
  const ScriptViewHooks& view = GetScriptViewHooks();
  // The speed is reset only when no network rules apply and the game is not a network game, and
  // only if the view supplies the hook. This happens for players that are not local too.
  if (!PlayerNetworkRules() && PlayerGameKind() != GAME_KIND_NETWORK && view.resetSpeed) view.resetSpeed();
  // Stored before the split into local and other players, so that StopCameraTrack can later find
  // it.
  TrackFade(p) = fade;
  if (p->IsLocal() && p->GetWorld()) {
    const ScriptLibrary& lib = RegisterScriptLibrary();
    // The words follow the world native's argument order: world handle, then the address of the
    // name, fade, input and interface flags. The name passes as a script address because the world
    // native reads it from script memory itself.
    uint32_t words[5] = {ScriptHandles().HandleOf(p->GetWorld()), name.Address(), uint32_t(fade), uint32_t(takeInput),
                         uint32_t(hideInterface)};
    // Typed natives get no CPU argument, so the main CPU is passed on to the library body.
    return lib.bodies[266].fn(x86::Cpu::Main(), words, lib.bodies[266].context);
  }
  // For other players no track runs here; the call only works out a length. A missing hook counts
  // as length 0.
  const int32_t length = view.cameraTrackLength ? view.cameraTrackLength(name.c_str()) : 0;
  // A length of 500 gives 620 with a fade and 500 without; zero or negative lengths give 0
  // whatever the fade.
  return length > 0 && fade ? length + 120 : std::max(length, 0);
}
int32_t StopCameraTrack(uint32_t h) {
  CPlayer* p = Resolve(h);
  if (!p) return 0;
  if (p->IsLocal() && p->GetWorld()) {
    const ScriptLibrary& lib = RegisterScriptLibrary();
    uint32_t words[1] = {ScriptHandles().HandleOf(p->GetWorld())};
    return lib.bodies[264].fn(x86::Cpu::Main(), words, lib.bodies[264].context);
  }
  // Answers 60 if the last PlayCameraTrack for this player had a fade, else 0. The stored value is
  // not cleared, so a second stop gives the same answer.
  return TrackFade(p) ? 60 : 0;
}

// --- fog of the player ---------------------------------------------------------------------

void RevealArea(uint32_t h, int32_t x, int32_t y, int32_t r) {
  CPlayer* p = Resolve(h);
  if (!p || !p->GetGamePlayer()) return ZCReportErrorX("RevealArea", 0);
  // The player's own IFF mask limits the effect to that player's view; the area call itself
  // belongs to the world.
  RevealWorldArea(p->GetWorld(), x, y, r, int32_t(Iff(p)));
}
void ShowObjectsInArea(uint32_t h, int32_t x, int32_t y, int32_t r, int32_t scan, int32_t filter) {
  CPlayer* p = Resolve(h);
  if (!p || !p->GetGamePlayer()) return ZCReportErrorX("ShowObjectsInArea", 0);
  ShowWorldObjectsInArea(p->GetWorld(), x, y, r, int32_t(Iff(p)), scan, filter);
}
int32_t IsFogInPoint(uint32_t h, int32_t x, int32_t y) {
  CPlayer* p = Player("IsFogInPoint", h);
  return p ? WorldFogAt(p->GetWorld(), x, y, int32_t(Iff(p))) : 0;
}

// --- identity ------------------------------------------------------------------------------

uint32_t NameText() {
  // One guest buffer of 256 bytes serves all names. It is allocated on first use and kept; if that
  // fails the address stays 0 and the next call tries again.
  static uint32_t at = 0;
  if (!at) at = x86::GuestMemory::Get().Alloc(256);
  return at;
}
uint32_t GetName(uint32_t h) {
  CPlayer* p = Player("GetName", h);
  const uint32_t at = NameText();
  if (!at) return 0;
  // A bad player handle is reported but still yields the buffer, holding an empty text. Every call
  // overwrites the same buffer, so a script that needs two names must copy the first one before
  // asking for the second.
  std::string text = p ? std::string(p->GetGamePlayer()->m_strName.ToNarrow().c_str()) : std::string();
  // 255 characters and the terminating null fill the buffer exactly, so this limit and the
  // allocation size must change together.
  if (text.size() > 255) text.resize(255);
  x86::GuestMemory::Get().Write(at, text.c_str(), uint32_t(text.size() + 1));
  return at;
}

// --- resources, limits, multipliers --------------------------------------------------------

bool Kind(const char* name, uint32_t h, CPlayer*, int32_t type) {
  // Resource types are 0, 1 and 2 and index arrays directly, such as the three amounts in
  // GetResource. Callers must test this before indexing.
  if (type >= 0 && type <= 2) return true;
  ZCReportErrorXI(name, h, type);
  return false;
}
void SetPlayerResourceStorageSize(uint32_t h, int32_t type, int32_t size) {
  CPlayer* p = Player("SetPlayerResourceStorageSize", h);
  // The player is tested first, so a bad handle produces one report and not two.
  if (p && Kind("SetPlayerResourceStorageSize", h, p, type)) p->m_arrReserveCapacity[type] = size;
}
int32_t GetPlayerResourceStorageSize(uint32_t h, int32_t type) {
  CPlayer* p = Player("GetPlayerResourceStorageSize", h);
  return p && Kind("GetPlayerResourceStorageSize", h, p, type) ? p->m_arrReserveCapacity[type] : 0;
}
void SetUsePlayerResourceStorageAsNormal(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetUsePlayerResourceStorageAsNormal", h)) p->m_nReserveCounted = flag;
}
int32_t GetResource(uint32_t h, int32_t type, int32_t notReady, int32_t reserve) {
  CPlayer* p = Player("GetResource", h);
  if (!p || !Kind("GetResource", h, p, type)) return 0;
  int32_t amounts[3] = {};
  // The player fills in all three amounts at once; this native then picks one, while GetResource2
  // returns the whole set.
  p->GetResourceAmounts(amounts, notReady, reserve, nullptr);
  return amounts[type];
}
void GetResource2(uint32_t h, int32_t notReady, int32_t reserve, ScriptIntRef r0, ScriptIntRef r1, ScriptIntRef r2) {
  CPlayer* p = Player("GetResource2", h);
  if (!p) return;
  // All three references are checked before the first write, so a script gets either all amounts
  // or none.
  if (!r0.IsValid() || !r1.IsValid() || !r2.IsValid()) return ZCReportErrorX("GetResource2", h);
  int32_t amounts[3] = {};
  p->GetResourceAmounts(amounts, notReady, reserve, nullptr);
  r0.Set(amounts[0]);
  r1.Set(amounts[1]);
  r2.Set(amounts[2]);
}
void SetInstantGetMoney(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetInstantGetMoney", h)) p->m_bInstantPayment = flag;
}
void SetPlayerMaxUnitLimitSize(uint32_t h, int32_t n) {
  if (CPlayer* p = Player("SetPlayerMaxUnitLimitSize", h)) p->SetBaseUnitLimit(n);
}
int32_t GetPlayerMaxUnitLimitSize(uint32_t h) {
  CPlayer* p = Player("GetPlayerMaxUnitLimitSize", h);
  // Answers the stored base value, whereas GetCurrMaxUnitLimitSize asks the player for the limit
  // through GetUnitLimit.
  return p ? p->m_nBaseUnitLimit : 0;
}
void SetUseUnitLimit(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetUseUnitLimit", h)) p->SetUseUnitLimit(flag);
}
void SetForceUseUnitLimit(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetForceUseUnitLimit", h)) p->ForceUseUnitLimit(flag);
}
void SetUseMaxUnitLimitFromBuildings(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetUseMaxUnitLimitFromBuildings", h)) p->SetLimitFromBuildings(flag);
}
int32_t GetCurrMaxUnitLimitSize(uint32_t h) {
  CPlayer* p = Player("GetCurrMaxUnitLimitSize", h);
  return p ? p->GetUnitLimit() : 0;
}
int32_t GetCurrUnitLimitSize(uint32_t h) {
  CPlayer* p = Player("GetCurrUnitLimitSize", h);
  return p ? p->GetUnitsCounted() : 0;
}
// One body for the six cost and time percentages: the template argument names the field, and each
// binding below creates its own function.
template <int32_t CPlayer::*Field>
void SetPercent(uint32_t h, int32_t percent) {
  // Negative values become 0 and there is no upper bound: -20 is stored as 0 and 250 as 250. All
  // six natives report under the same name.
  if (CPlayer* p = Player("SetMultiplyPercent", h)) p->*Field = std::max(percent, 0);
}

// --- counts and lists ----------------------------------------------------------------------

template <class Test>
int32_t CountOf(const char* name, uint32_t h, std::vector<CActive*> CPlayer::*list, Test test) {
  // The member pointer selects which of the player's lists is walked and the test decides what
  // counts. A bad player gives 0, the same as an empty list.
  CPlayer* p = Player(name, h);
  if (!p) return 0;
  int32_t n = 0;
  for (CActive* o : p->*list)
    if (test(o)) ++n;
  return n;
}
int32_t GetNumberOfUnits(uint32_t h) { return CountOf("GetNumberOfUnits", h, &CPlayer::m_arrUnits, [](CActive*) { return true; }); }
int32_t GetNumberOfBuildings(uint32_t h) {
  return CountOf("GetNumberOfBuildings", h, &CPlayer::m_arrBuildings, [](CActive*) { return true; });
}
int32_t GetNumberOfTransformationCopulas(uint32_t h) {
  return CountOf("GetNumberOfTransformationCopulas", h, &CPlayer::m_arrCopulas, [](CActive*) { return true; });
}
int32_t GetNumberOfVehicles(uint32_t h) {
  // A vehicle is any unit that is not infantry, so this count and GetNumberOfInfantry together
  // equal GetNumberOfUnits.
  return CountOf("GetNumberOfVehicles", h, &CPlayer::m_arrUnits,
                 [](CActive* o) { return !IsClassOf(o->GetClassID(), CLASS_INFANTRY); });
}
int32_t GetNumberOfInfantry(uint32_t h) {
  return CountOf("GetNumberOfInfantry", h, &CPlayer::m_arrUnits,
                 [](CActive* o) { return IsClassOf(o->GetClassID(), CLASS_INFANTRY); });
}
int32_t GetNumberOfUnitsWithChasis(uint32_t h, ScriptText chassis, int32_t exact) {
  CPlayer* p = Player("GetNumberOfUnitsWithChasis", h);
  if (!p) return 0;
  // The comma reports first and then returns 0, because the report itself has no usable value.
  if (!chassis.IsValid()) return ZCReportErrorX("GetNumberOfUnitsWithChasis", h), 0;
  const ParamID id = FindParamID(chassis.c_str());
  if (!id) return ZCReportErrorS("GetNumberOfUnitsWithChasis - invalid chassisID", chassis.c_str()), 0;
  return p->CountUnitsWithChassis(id, exact);
}
// Buildings by kind. Kind 15 is the frame standing for a building while it
// is built (it names the type under construction) or moved.
int32_t KindOf(CActive* o) {
  auto* b = dynamic_cast<CBuilding*>(o);
  // An entry that is not a CBuilding gives -1, which differs from the frame kind and so is counted
  // by GetNumberOfNoCopulaBuildings.
  return b ? b->GetBuildingKind() : -1;
}
bool IsBuildFrame(CActive* o) {
  auto* b = dynamic_cast<CBuilding*>(o);
  // A frame counts as a construction only while m_idStateTarget names a type; a frame without one
  // is taken as a move.
  return b && b->GetBuildingKind() == BUILDING_KIND_FRAME && b->m_idStateTarget != 0;
}
int32_t GetNumberOfBuildings2(uint32_t h, int32_t kind) {
  return CountOf("GetNumberOfBuildings2", h, &CPlayer::m_arrBuildings,
                 [kind](CActive* o) { return KindOf(o) == kind; });
}
// Complement of GetNumberOfCopulaBuildings: the two together give the full number of buildings.
int32_t GetNumberOfNoCopulaBuildings(uint32_t h) {
  return CountOf("GetNumberOfNoCopulaBuildings", h, &CPlayer::m_arrBuildings,
                 [](CActive* o) { return KindOf(o) != BUILDING_KIND_FRAME; });
}
int32_t GetNumberOfCopulaBuildings(uint32_t h) {
  return CountOf("GetNumberOfCopulaBuildings", h, &CPlayer::m_arrBuildings,
                 [](CActive* o) { return KindOf(o) == BUILDING_KIND_FRAME; });
}
int32_t GetNumberOfBuildCopulaBuildings(uint32_t h) {
  return CountOf("GetNumberOfBuildCopulaBuildings", h, &CPlayer::m_arrBuildings, IsBuildFrame);
}
// Every frame that IsBuildFrame rejects is a move, so the build and move counts add up to
// GetNumberOfCopulaBuildings.
int32_t GetNumberOfMoveCopulaBuildings(uint32_t h) {
  return CountOf("GetNumberOfMoveCopulaBuildings", h, &CPlayer::m_arrBuildings,
                 [](CActive* o) { return KindOf(o) == BUILDING_KIND_FRAME && !IsBuildFrame(o); });
}
// Every version of the type (exact 0) or the one version.
int32_t GetNumberOfBuildings3(uint32_t h, ScriptText building, int32_t exact) {
  CPlayer* p = Player("GetNumberOfBuildings3", h);
  if (!p) return 0;
  if (!building.IsValid()) return ZCReportErrorX("GetNumberOfBuildings3", h), 0;
  const ParamID id = FindParamID(building.c_str());
  // The name must belong to a building record; a known name of another class is reported just like
  // an unknown one.
  if (!id || !RecordIsClass(GetParamRecord(id), CLASS_BUILDING))
    return ZCReportErrorS("GetNumberOfBuildings3 - invalid buildingID", building.c_str()), 0;
  int32_t n = 0;
  // With exact 0 only the upper half of the ID is compared, so 0x00120001 and 0x00120003 count as
  // the same type; otherwise the whole ID must match.
  for (const CActive* o : p->m_arrBuildings)
    if (exact ? o->m_nParamID == id : (o->m_nParamID >> 16) == (id >> 16)) ++n;
  return n;
}
int32_t GetNumberOfBuildingsOfType(uint32_t h, ScriptText building) { return GetNumberOfBuildings3(h, building, 0); }
// Infantry sitting inside another object: the crews of vehicles, and the
// soldiers inside buildings.
template <bool InBuildings>
int32_t CrewCount(const char* name, uint32_t h) {
  return CountOf(name, h, &CPlayer::m_arrUnits, [](CActive* o) {
    auto* u = dynamic_cast<CUnit*>(o);
    // Both the infantry class and the inside flag are needed before the holder is asked for, so
    // soldiers in the open drop out here.
    if (!u || !IsClassOf(u->GetClassID(), CLASS_INFANTRY) || !(u->m_nFlags & OBJ_INSIDE_OBJECT)) return false;
    CStoreable* holder = u->GetTransporter();
    if (!holder) return false;
    if (InBuildings) return IsClassOf(holder->GetClassID(), CLASS_BUILDING);
    auto* vehicle = dynamic_cast<CUnit*>(holder);
    // The vehicle has to name this very soldier as its crew, so infantry merely carried inside a
    // vehicle is not counted.
    return vehicle && IsClassOf(vehicle->GetClassID(), CLASS_UNIT) && vehicle->GetCrew() == u;
  });
}
int32_t GetNumberOfUnitsCrew(uint32_t h) { return CrewCount<false>("GetNumberOfUnitsCrew", h); }
int32_t GetNumberOfBuildingsCrew(uint32_t h) { return CrewCount<true>("GetNumberOfBuildingsCrew", h); }
// Hands out one entry of a list by its position, counted from 0, matching the count natives: with
// 5 units the valid indices are 0 to 4.
uint32_t ListEntry(const char* name, uint32_t h, std::vector<CActive*> CPlayer::*list, int32_t i) {
  CPlayer* p = Player(name, h);
  if (!p) return 0;
  // The size is cast to signed so that it compares properly with the index. The report shows the
  // player's handle, not the index.
  if (i < 0 || i >= int32_t((p->*list).size())) return ZCReportErrorX(name, h), 0u;
  return ScriptArrays::GetUnitBinding().handleOf((p->*list)[size_t(i)]);
}
uint32_t GetUnit(uint32_t h, int32_t i) { return ListEntry("GetUnit", h, &CPlayer::m_arrUnits, i); }
uint32_t GetBuilding(uint32_t h, int32_t i) { return ListEntry("GetBuilding", h, &CPlayer::m_arrBuildings, i); }
uint32_t GetTransformationCopula(uint32_t h, int32_t i) {
  return ListEntry("GetTransformationCopula", h, &CPlayer::m_arrCopulas, i);
}
int32_t AddResource(uint32_t h, int32_t type, int32_t amount) {
  CPlayer* p = Player("AddResource", h);
  if (!p) return 0;
  if (type < 0 || type > 2) return ZCReportErrorX("AddResource", h), 0;
  // The sign picks the direction: 50 is stored, while -50 takes 50 away. Zero goes down the
  // storing path.
  return amount >= 0 ? p->StoreResource(nullptr, type, amount, 1) : p->TakeResource(type, -amount, 1);
}

}  // namespace player_natives

// The numbers are the script's native indices, and each must fit the signature of the function
// bound to it, since ScriptNative derives the argument handling from that function.
void BindPlayerNatives(ScriptNativeBinder& b) {
  using namespace player_natives;
  b.Bind(69, ScriptNative<IsEnabledUnit>());
  b.Bind(70, ScriptNative<EnableUnit>());
  b.Bind(71, ScriptNative<IsEnabledBuilding>());
  b.Bind(72, ScriptNative<EnableBuilding>());
  b.Bind(73, ScriptNative<IsResearchResearched>());
  b.Bind(74, ScriptNative<IsResearchAvailable>());
  b.Bind(76, ScriptNative<IsEnabledResearch>());
  b.Bind(77, ScriptNative<EnableAllResearches>());
  b.Bind(78, ScriptNative<EnableResearch>());
  b.Bind(88, ScriptNative<GetAllowedAllyIFF>());
  b.Bind(89, ScriptNative<SetAllowedAllyIFF>());
  b.Bind(90, ScriptNative<SetShowInStatistics>());
  b.Bind(92, ScriptNative<SetName>());
  b.Bind(93, ScriptNative<LoadScript>());
  b.Bind(127, ScriptNative<IsNeutral>());
  b.Bind(128, ScriptNative<IsAlly>());
  b.Bind(129, ScriptNative<IsEnemy>());
  b.Bind(130, ScriptNative<SetNeutral>());
  b.Bind(131, ScriptNative<SetAlly>());
  b.Bind(132, ScriptNative<SetEnemy>());
  b.Bind(133, ScriptNative<GameDefeat>());
  b.Bind(134, ScriptNative<GameVictory>());
  b.Bind(135, ScriptNative<SetSendZNResults>());
  b.Bind(136, ScriptNative<IsUserPlayer>());
  b.Bind(137, ScriptNative<IsAIPlayer>());
  b.Bind(138, ScriptNative<GetPlayer>());
  b.Bind(139, ScriptNative<IsAlive>());
  b.Bind(140, ScriptNative<GetIFFNum>());
  b.Bind(141, ScriptNative<GetIFF>());
  b.Bind(142, ScriptNative<GetRace>());
  b.Bind(144, ScriptNative<CreateObject>());
  b.Bind(185, ScriptNative<SetTimerDelay>());
  b.Bind(186, ScriptNative<SetTimer>());
  b.Bind(187, ScriptNative<PlayerCommand>());
  b.Bind(166, ScriptNative<SetGoal>());
  b.Bind(165, ScriptNative<EnableGoal2>());
  b.Bind(164, ScriptNative<EnableGoal3>());
  b.Bind(163, ScriptNative<IsGoalEnabled>());
  b.Bind(162, ScriptNative<SetGoalState2>());
  b.Bind(161, ScriptNative<SetGoalState3>());
  b.Bind(160, ScriptNative<GetGoalState>());
  b.Bind(159, ScriptNative<GetNumberOfEnabledGoals>());
  b.Bind(181, ScriptNative<PlayCameraTrack>());
  b.Bind(179, ScriptNative<StopCameraTrack>());
  b.Bind(61, ScriptNative<RevealArea>());
  b.Bind(60, ScriptNative<ShowObjectsInArea>());
  b.Bind(62, ScriptNative<IsFogInPoint>());
  b.Bind(91, ScriptNative<GetName>());
  b.Bind(108, ScriptNative<SetPlayerResourceStorageSize>());
  b.Bind(107, ScriptNative<GetPlayerResourceStorageSize>());
  b.Bind(106, ScriptNative<SetUsePlayerResourceStorageAsNormal>());
  b.Bind(105, ScriptNative<AddResource>());
  b.Bind(104, ScriptNative<GetResource>());
  b.Bind(103, ScriptNative<GetResource2>());
  b.Bind(851, ScriptNative<SetInstantGetMoney>());
  b.Bind(102, ScriptNative<SetPlayerMaxUnitLimitSize>());
  b.Bind(101, ScriptNative<GetPlayerMaxUnitLimitSize>());
  b.Bind(100, ScriptNative<SetUseUnitLimit>());
  b.Bind(99, ScriptNative<SetForceUseUnitLimit>());
  b.Bind(98, ScriptNative<SetUseMaxUnitLimitFromBuildings>());
  b.Bind(97, ScriptNative<GetCurrMaxUnitLimitSize>());
  b.Bind(96, ScriptNative<GetCurrUnitLimitSize>());
  b.Bind(68, ScriptNative<SetPercent<&CPlayer::m_nResearchTimePercent>>());
  b.Bind(67, ScriptNative<SetPercent<&CPlayer::m_nResearchCostPercent>>());
  b.Bind(66, ScriptNative<SetPercent<&CPlayer::m_nBuildingTimePercent>>());
  b.Bind(65, ScriptNative<SetPercent<&CPlayer::m_nBuildingCostPercent>>());
  b.Bind(853, ScriptNative<SetPercent<&CPlayer::m_nUnitTimePercent>>());
  b.Bind(852, ScriptNative<SetPercent<&CPlayer::m_nUnitCostPercent>>());
  b.Bind(126, ScriptNative<GetNumberOfUnits>());
  b.Bind(125, ScriptNative<GetNumberOfVehicles>());
  b.Bind(124, ScriptNative<GetNumberOfInfantry>());
  b.Bind(121, ScriptNative<GetNumberOfUnitsWithChasis>());
  b.Bind(120, ScriptNative<GetNumberOfBuildings>());
  b.Bind(119, ScriptNative<GetNumberOfBuildings2>());
  b.Bind(118, ScriptNative<GetNumberOfBuildingsOfType>());
  b.Bind(117, ScriptNative<GetNumberOfBuildings3>());
  b.Bind(116, ScriptNative<GetNumberOfNoCopulaBuildings>());
  b.Bind(115, ScriptNative<GetNumberOfCopulaBuildings>());
  b.Bind(114, ScriptNative<GetNumberOfBuildCopulaBuildings>());
  b.Bind(113, ScriptNative<GetNumberOfMoveCopulaBuildings>());
  b.Bind(123, ScriptNative<GetNumberOfUnitsCrew>());
  b.Bind(122, ScriptNative<GetNumberOfBuildingsCrew>());
  b.Bind(112, ScriptNative<GetNumberOfTransformationCopulas>());
  b.Bind(111, ScriptNative<GetUnit>());
  b.Bind(110, ScriptNative<GetBuilding>());
  b.Bind(109, ScriptNative<GetTransformationCopula>());
  // The player forms of world natives: index, world index, answer for a
  // player that is not the local player.
  static const struct {
    int16_t index;
    // In {180, {265, 60}} player native 180 forwards to world native 265 and answers 60 when the
    // player is not local.
    WorldForm form;
  } kForms[] = {
      {184, {269, 0}}, {183, {268, 0}}, {182, {267, 0}}, {180, {265, 60}}, {172, {263, 0}}, {171, {262, 0}},
      {170, {261, 0}}, {169, {260, 0}}, {168, {259, 0}}, {167, {258, 0}}, {158, {249, 0}}, {157, {248, 0}},
      {156, {247, 0}}, {155, {246, 0}}, {154, {245, 0}}, {153, {244, 0}}, {152, {243, 0}}, {151, {242, 0}},
      {150, {241, 0}}, {149, {240, 0}}, {148, {239, 0}}, {147, {238, 0}}, {146, {237, 0}}, {145, {236, 0}},
      {178, {235, 0}}, {177, {234, 0}}, {176, {233, 0}}, {175, {232, 0}}, {174, {231, 0}}, {173, {230, 0}},
      {821, {825, 0}}, {820, {824, 0}}, {844, {198, 0}}, {843, {842, 0}},
  };
  // The entry keeps the address of f.form, so the table has to be static and the loop has to run
  // by reference; a local table would be gone by the first script call. The word count comes from
  // the native index because all forms share one untyped body.
  for (const auto& f : kForms)
    b.Bind(f.index, x86::NativeEntry{&ForwardToWorld, &f.form, ScriptNativeWords(*ScriptNativeIndex(f.index))});
}
