// Developer commands on the local player's rules, the active world and the
// selected objects, and the object creation from designs at map cells.
// Every command here is guarded (DevCommandsAllowed) and answers 0 when it
// is refused or its text gives fewer fields than it asks for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "Main/dev_commands.h"
#include "Main/main_loop.h"
#include "engine/3dCore/Terrain/terrain_debug.h"
#include "engine/Misc/console.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"
#include <string>
#include "frontend/campaign_screen.h"
#include "frontend/player_profile.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/control/game_control.h"
#include "game/script_api/script_presentation.h"
#include "game/script_api/world_natives.h"
#include "game/session/game.h"
#include "game/world/cell_classes.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "game/world/world_services.h"
#include "ingame/controller/ingame_control.h"
#include "view/picking.h"
#include "view/placement.h"

namespace dev_commands {

CPlayer* SlotPlayer(int32_t n);
CActive* ActiveUnderCursor();

std::vector<CActive*> Selected() {
  std::vector<CActive*> out;
  for (CRefObject* o : GameControl::State().Selection) {
    auto* s = dynamic_cast<CStoreable*>(o);
    if (s && IsClassOf(s->GetClassID(), CLASS_ACTIVE)) out.push_back(static_cast<CActive*>(s));
  }
  return out;
}

CActive* FirstHero(CPlayer* p) {
  for (CActive* a : p->m_arrUnits)
    if (a && IsClassOf(a->GetClassID(), CLASS_HERO)) return a;
  return nullptr;
}

namespace {

CWorld* ActiveWorld() { return DevCommandsAllowed() ? CGame::m_pActiveWorld : nullptr; }
CPlayer* Local() { return DevCommandsAllowed() ? LocalPlayer() : nullptr; }

// --- the local player's rules: integer commands ---------------------------------

template <int32_t CPlayer::*Field>
int32_t SetPercent(int32_t percent) {
  CPlayer* p = Local();
  if (!p) return 0;
  p->*Field = std::max(percent, 0);
  return 1;
}

template <void (CPlayer::*Set)(int32_t)>
int32_t SetPlayerValue(int32_t value) {
  CPlayer* p = Local();
  if (!p) return 0;
  (p->*Set)(value);
  return 1;
}

template <int32_t CPlayer::*Field>
int32_t SetPlayerField(int32_t value) {
  CPlayer* p = Local();
  if (!p) return 0;
  p->*Field = value;
  return 1;
}

int32_t VictoryReputation() {
  CPlayer* p = Local();
  if (!p) return 0;
  p->ApplyVictoryReputation();
  return 1;
}

// "KIND SIZE": the reserve store of resource kind 0..2.
int32_t StorageSize(const char* text) {
  CPlayer* p = Local();
  int32_t kind = 0, size = 0;
  if (!p || !text || std::sscanf(text, "%d %d", &kind, &size) != 2 || kind < 0 || kind > 2) return 0;
  p->m_arrReserveCapacity[kind] = size;
  return 1;
}

// "MASK SET": the computer player's control options, the mask in hexadecimal.
int32_t AIControlOptions(const char* text) {
  CPlayer* p = Local();
  unsigned mask = 0;
  int32_t set = 0;
  if (!p || !text || std::sscanf(text, "%X %d", &mask, &set) != 2) return 0;
  auto* ai = dynamic_cast<CAIPlayer*>(p->GetBrain());
  if (!ai) return 0;
  ai->SetControlOptions(mask, set != 0);
  return 1;
}

// The local player's enemy, neutral or ally order toward player slot n,
// through the player's own player-level orders.
template <uint16_t Type>
int32_t Relation(int32_t n) {
  CPlayer* p = Local();
  CPlayer* other = SlotPlayer(n);
  if (!p || !other || other == p || !other->GetGamePlayer()) return 0;
  CCommand* order = new CCommand(Type);
  order->m_nValues[0] = uint16_t(p->GetPlayerNumber());
  order->m_nValues[1] = uint16_t(other->GetPlayerNumber());
  p->ExecutePlayerCommand(order, {});
  order->Release();
  return 1;
}

// Order 93 with the value as its parameter, through the order entry.
int32_t Order93(int32_t value) {
  if (!Local()) return 0;
  CCommand* order = new CCommand(eCommandUserOneParam0 + 9);
  order->m_nParam = value;
  const std::vector<CActive*> none;
  GameControl::IssueCommand(order, nullptr, &none, 0);
  order->Release();
  return 1;
}

// --- the local player: texts --------------------------------------------------

// "UNIT FACTORY": the factory type that builds the unit type.
int32_t AddUnitToFactory(const char* text) {
  CPlayer* p = Local();
  char unit[256], factory[256];
  if (!p || !text || std::sscanf(text, "%255s %255s", unit, factory) != 2) return 0;
  const ParamID u = FindParamID(unit), f = FindParamID(factory);
  if (!u || !IsClassOf(uint32_t(GetParamInt(u, RV_CLASS_ID)), CLASS_UNIT)) return 0;
  if (!f || !IsClassOf(uint32_t(GetParamInt(f, RV_CLASS_ID)), CLASS_BUILDING)) return 0;
  p->AssignUnitToFactory(f, u);
  return 1;
}

int32_t ResetUnitFactories() {
  CPlayer* p = Local();
  if (!p) return 0;
  p->ClearFactoryAssignments();
  return 1;
}

// "BUILDING SLOT X Y Z A B C": a fake building slot for the computer player.
int32_t AddBuildingFakeSlot(const char* text) {
  CPlayer* p = Local();
  char name[256];
  int32_t v[7] = {};
  if (!p || !text ||
      std::sscanf(text, "%255s %d %d %d %d %d %d %d", name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 8)
    return 0;
  const ParamID id = FindParamID(name);
  if (!id || !IsClassOf(uint32_t(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING)) return 0;
  p->AddBuildingFakeSlot(id, v[0], int16_t(v[1]), int16_t(v[2]), int16_t(v[3]), v[4], v[5], v[6]);
  return 1;
}

// "NAME X Y Z DIRECTION": an object of the local player near the point
// (values of 256 or less are cells).
int32_t CreateObjectCommand(const char* text) {
  CPlayer* p = Local();
  char name[256];
  int32_t x = 0, y = 0, z = 0, direction = 0;
  if (!p || !p->GetWorld() || !text || std::sscanf(text, "%255s %d %d %d %d", name, &x, &y, &z, &direction) != 5)
    return 0;
  return CreateScriptObject(p->GetWorld(), p, name, x, y, z, direction) ? 1 : 0;
}

// A new goal numbered by the count of goals before it; "\n" in the text
// breaks the line. Answers the goal's number.
int32_t AddGoal(const char* text) {
  CPlayer* p = Local();
  if (!p || !text) return 0;
  std::string line;
  for (const char* c = text; *c; ++c) {
    if (c[0] == '\\' && c[1] == 'n') {
      line += '\n';
      ++c;
    } else {
      line += *c;
    }
  }
  const int32_t number = p->GetGoalCount();
  StopFastForward();
  p->SetGoalText(number, CString(line.c_str()).ToWide());
  p->SetGoalActive(number, 1, p->IsLocal() ? 1 : 0);
  return number;
}

// "N V": goal N's state (0..2) or whether it shows.
template <bool State>
int32_t GoalCommand(const char* text) {
  CPlayer* p = Local();
  int32_t n = 0, v = 0;
  if (!p || !text || std::sscanf(text, "%d %d", &n, &v) != 2) return 0;
  StopFastForward();
  if (State) {
    if (v < 0 || v > 2) return 0;
    p->SetGoalStatus(n, v, p->IsLocal() ? 1 : 0);
  } else {
    p->SetGoalActive(n, v != 0 ? 1 : 0, p->IsLocal() ? 1 : 0);
  }
  return 1;
}

// --- the active world ---------------------------------------------------------

const ScriptViewHooks& View() { return GetScriptViewHooks(); }

int32_t DisableAllAI() {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  for (CPlayer* p : w->m_arrPlayers)
    if (p && p->GetBrain()) p->GetBrain()->SetEnabled(false);
  return 1;
}

// "NAME X Y": a script sound (the view plays script sounds without a place).
int32_t PlaySoundCommand(const char* text) {
  char name[256];
  int32_t x = 0, y = 0;
  if (!ActiveWorld() || !text || std::sscanf(text, "%255s %d %d", name, &x, &y) != 3 || !View().playSound) return 0;
  View().playSound(name, -1, 0);
  return 1;
}

// "NAME VALUE": a script music piece.
int32_t PlayMusicCommand(const char* text) {
  char name[256];
  int32_t value = 0;
  if (!ActiveWorld() || !text || std::sscanf(text, "%255s %d", name, &value) != 2 || !View().playMusic) return 0;
  View().playMusic(name, value, 0);
  return 1;
}

// The script music set to a piece; an empty text goes back to the choice.
int32_t SetMusicCommand(const char* text) {
  char name[256];
  if (!ActiveWorld()) return 0;
  if (text && std::sscanf(text, "%255s", name) == 1) {
    if (!View().playMusic) return 0;
    View().playMusic(name, 1, 1);
  } else if (View().resetMusicChoice) {
    View().resetMusicChoice();
  }
  return 1;
}

// "MESH KEY TEXT FIRST SECOND": a briefing page.
int32_t BriefingCommand(const char* text) {
  char mesh[256], key[256], string[256];
  int32_t first = 0, second = 0;
  if (!ActiveWorld() || !text ||
      std::sscanf(text, "%255s %255s %255s %d %d", mesh, key, string, &first, &second) != 5 || !View().playBriefing)
    return 0;
  StopFastForward();
  CWString translated;
  Translate(translated, key);
  View().playBriefing(second, FindParamID(mesh), translated, CString(string), first);
  return 1;
}

// Events 14 (no text) and 15 (a text) of the world's mission script.
int32_t MissionEvent() {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w || CGame::m_nGameState == GAME_STATE_NETWORK_GAME) return 0;
  return w->RaiseScriptEvent(14);
}
int32_t MissionTextEvent(const char* text) {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  // The script reads the text as a number when it is one.
  int32_t value = 0;
  if (text) std::sscanf(text, "%d", &value);
  return w->RaiseScriptEvent(15, value);
}

// "AGENT [DESIGN]": an agent offered for hire (in the design's vehicle).
int32_t AddAgentToHire(const char* text) {
  CWorld* w = ActiveWorld();
  char name[256], design[256];
  const int read = text ? std::sscanf(text, "%255s %255s", name, design) : 0;
  CWorldAgents* agents = w ? WorldAgents(w) : nullptr;
  const ParamID id = read >= 1 ? FindParamID(name) : 0;
  if (!agents || !id || !IsClassOf(uint32_t(GetParamInt(id, RV_CLASS_ID)), CLASS_AGENT)) return 0;
  if (read < 2) {
    agents->AddAgentToHire(id, nullptr);
    return 1;
  }
  CObjectTemplate t;
  t.ReadText(design, nullptr);
  if (!t.m_Chassis) return 0;
  agents->AddAgentToHire(id, &t);
  return 1;
}
int32_t RemoveAgentFromHire(const char* text) {
  CWorld* w = ActiveWorld();
  char name[256];
  CWorldAgents* agents = w ? WorldAgents(w) : nullptr;
  const ParamID id = agents && text && std::sscanf(text, "%255s", name) == 1 ? FindParamID(name) : 0;
  if (!id) return 0;
  agents->RemoveAgentFromHire(id);
  return 1;
}

// "X1 Y1 X2 Y2": the marked rectangle the minimap outlines (x2 <= x1: none).
int32_t MarkedRect(const char* text) {
  CWorld* w = ActiveWorld();
  int32_t v[4] = {};
  if (!w || !text || std::sscanf(text, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) != 4) return 0;
  w->SetMarkedRect(v[0], v[1], v[2], v[3]);
  if (ICameraService* camera = GetWorldServices().camera) camera->InvalidateMinimap(-1, -1, -1, -1);
  return 1;
}

// "X Y Z LIFETIME" adds a map marker; "X Y" removes the one there.
int32_t AddMapMarker(const char* text) {
  CWorld* w = ActiveWorld();
  int32_t v[4] = {};
  if (!w || !text || std::sscanf(text, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) != 4) return 0;
  w->AddScriptMapMarker(v[0], v[1], v[2], v[3]);
  return 1;
}
int32_t RemoveMapMarker(const char* text) {
  CWorld* w = ActiveWorld();
  int32_t x = 0, y = 0;
  if (!w || !text || std::sscanf(text, "%d %d", &x, &y) != 2) return 0;
  w->RemoveScriptMapMarkerAt(x, y);
  return 1;
}

// "NAME FADE INPUT INTERFACE": a camera track; the cut-scene end stops it,
// the script music and the script sounds.
int32_t CameraTrackCommand(const char* text) {
  CWorld* w = ActiveWorld();
  char name[256];
  int32_t fade = 0, input = 0, hide = 0;
  ICameraService* camera = GetWorldServices().camera;
  if (!w || !camera || !text || std::sscanf(text, "%255s %d %d %d", name, &fade, &input, &hide) != 4) return 0;
  StopFastForward();
  w->m_bRestoreInput = input ? 1 : 0;
  if (input) camera->EnableInput(0);
  w->m_bRestoreInterface = hide ? 1 : 0;
  if (hide) {
    camera->ShowInterface(0, 1);
    camera->SetDrawObjectMarkers(0);
  }
  if (fade) camera->FadeOut(0, 0, 0, 0);
  camera->PlayTrack(name);
  return 1;
}
int32_t EndCutScene() {
  CWorld* w = ActiveWorld();
  ICameraService* camera = GetWorldServices().camera;
  if (!w || !camera) return 0;
  int32_t left = 0;
  if (camera->IsTrackPlaying(&left)) camera->StopTrack();
  if (View().resetScriptMusic) View().resetScriptMusic();
  if (View().clearPendingSounds) View().clearPendingSounds();
  w->m_bCameraTrackPending = 0;
  w->m_strCameraTrack = "";
  w->m_nCutSceneCountdown = 0;
  return 1;
}
// "R G B TICKS": the screen fades to the colour.
int32_t FadeCommand(const char* text) {
  int32_t r = 0, g = 0, b = 0, ticks = 0;
  ICameraService* camera = GetWorldServices().camera;
  if (!ActiveWorld() || !camera || !text || std::sscanf(text, "%d %d %d %d", &r, &g, &b, &ticks) != 4) return 0;
  StopFastForward();
  camera->FadeOut(ticks, r, g, b);
  return 1;
}

// "ID STATE": a unit command button (panel 0) or a button of the main
// in-game window (panel 1) switched on or off, as the scripts mark them.
template <int32_t Panel>
int32_t MarkButtonCommand(const char* text) {
  int32_t id = 0, v = 0;
  if (!ActiveWorld() || !text || std::sscanf(text, "%d %d", &id, &v) != 2 || !View().markButton) return 0;
  View().markButton(Panel, id, v);
  return 1;
}

// The local player when this machine plays it in the active world: the
// view's switches follow only that player.
CPlayer* LocalViewPlayer() {
  CPlayer* p = Local();
  return p && p->IsLocal() && p->GetWorld() == CGame::m_pActiveWorld ? p : nullptr;
}

// The announcer of the local player's machine: muted by 0.
int32_t AnnouncerCommand(int32_t on) {
  if (!LocalViewPlayer() || !View().setAnnouncerSilent) return 0;
  View().setAnnouncerSilent(on ? 0 : 1);
  return 1;
}

// Objects the local player cannot see are drawn as seen (saved with the game).
int32_t RevealAllCommand(int32_t on) {
  if (!LocalViewPlayer() || !View().setRevealAll) return 0;
  View().setRevealAll(on);
  return 1;
}

// Resource deposits: v > 0 scales to v percent (and makes them exhaustible
// again), v < 0 makes them endless, 0 removes them. Each visited once.
int32_t ScaleDeposits(int32_t v) {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  std::vector<CPassiveResource*> deposits;
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject())
    if (IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE) &&
        std::find(deposits.begin(), deposits.end(), o) == deposits.end())
      deposits.push_back(static_cast<CPassiveResource*>(o));
  for (CPassiveResource* r : deposits) r->AddRef();
  for (CPassiveResource* r : deposits) {
    if (v == 0) r->Remove(1);
    else r->ScaleAmount(v);
  }
  for (CPassiveResource* r : deposits) r->Release();
  return int32_t(deposits.size());
}

// Resource areas of the terrain: v > 0 scales a yielding area to v percent
// (at least 1), 0 switches areas off, v < 0 does nothing.
int32_t ScaleAreas(int32_t v) {
  CWorld* w = ActiveWorld();
  if (!w || v < 0) return 0;
  int32_t n = 0;
  for (CWaterSurface& s : w->m_arrWaterSurfaces) {
    if (s.nTail0 < 0) continue;
    ++n;
    if (v == 0) s.nTail0 = -1;
    else if (s.nTail1 > 0) s.nTail1 = std::max<int32_t>(1, int32_t(int64_t(v) * s.nTail1 / 100));
  }
  return n;
}

// "X Y R MASK FILTER": objects in the circle marked as seen by the local
// player's side.
int32_t RevealObjects(const char* text) {
  CWorld* w = ActiveWorld();
  CPlayer* p = LocalPlayer();
  int32_t x = 0, y = 0, r = 0, m = 0, f = 0;
  if (!w || !p || !p->GetGamePlayer() || !text || std::sscanf(text, "%d %d %d %d %d", &x, &y, &r, &m, &f) != 5)
    return 0;
  ShowWorldObjectsInArea(w, x, y, r, int32_t(p->GetGamePlayer()->m_dwIFF), m, f);
  return 1;
}

int32_t ClearVisibility() {
  CWorld* w = ActiveWorld();
  CPlayer* p = LocalPlayer();
  if (!w || !p || !p->GetGamePlayer()) return 0;
  w->ClearVisibilityBits(uint16_t(p->GetGamePlayer()->m_dwIFF));
  return 1;
}

// --- selected objects ---------------------------------------------------------

// The first selected object's animation value after setting v on each.
int32_t AnimationValue(int32_t v) {
  if (!DevCommandsAllowed()) return 0;
  const std::vector<CActive*> objects = Selected();
  for (CActive* a : objects) a->SetAnimationValue(std::max(v, 0));
  return objects.empty() ? 0 : objects.front()->m_nAnimationValue;
}

template <void (CInfantry::*Set)(int32_t)>
int32_t Experience(int32_t v) {
  if (!DevCommandsAllowed()) return 0;
  int32_t n = 0;
  for (CActive* a : Selected())
    if (IsClassOf(a->GetClassID(), CLASS_INFANTRY)) {
      (static_cast<CInfantry*>(a)->*Set)(v);
      ++n;
    }
  return n;
}

// An artefact or mine record put into each selected hero's inventory (the
// hero under the pointer when nothing is selected).
int32_t HeroInventory(const char* text) {
  char name[256];
  if (!DevCommandsAllowed() || !text || std::sscanf(text, "%255s", name) != 1) return 0;
  const ParamID id = FindParamID(name);
  if (!id || (!CHero::IsArtefactRecord(id) && !CHero::IsMineRecord(id))) return 0;
  std::vector<CActive*> targets = Selected();
  if (targets.empty())
    if (auto* a = dynamic_cast<CActive*>(GetObjectUnderCursor())) targets.push_back(a);
  int32_t n = 0;
  for (CActive* a : targets)
    if (IsClassOf(a->GetClassID(), CLASS_HERO) && static_cast<CHero*>(a)->AddToInventory(id, 1)) ++n;
  return n;
}

// Every rolling passive object of the map removed, each once.
int32_t RemoveRolling() {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  std::vector<CStoreable*> found;
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject())
    if (IsClassOf(o->GetClassID(), CLASS_ROLLING_PASSIVE) && std::find(found.begin(), found.end(), o) == found.end())
      found.push_back(o);
  for (CStoreable* o : found) o->AddRef();
  for (CStoreable* o : found) o->Remove(1);
  for (CStoreable* o : found) o->Release();
  return int32_t(found.size());
}

// Starts placing the named building for the local player.
int32_t PlaceBuildingCommand(const char* text) {
  char name[256];
  if (!Local() || !text || std::sscanf(text, "%255s", name) != 1) return 0;
  const ParamID id = FindParamID(name);
  if (!id || !IsClassOf(uint32_t(GetParamInt(id, RV_CLASS_ID)), CLASS_BUILDING)) return 0;
  StartBuildingPlacement(id, nullptr, 0);
  return 1;
}

// Every campaign of the list marked finished in the current profile (by
// its file name without folder and extension), then the profile saved.
// Unguarded.
int32_t FinishAllCampaigns() {
  std::vector<CString> paths;
  std::vector<int32_t> races;
  ListCampaigns(-1, &paths, &races, 1);
  for (const CString& path : paths) {
    std::string name(path.c_str());
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    MarkCampaignFinished(name.c_str());
  }
  SaveCurrentProfile();
  return int32_t(paths.size());
}

// --- the weather, the interface and the terrain -------------------------------

// "STRENGTH DIRECTION": the wind's target strength (0..100); a direction
// of 0 or more is taken at once.
int32_t WindCommand(const char* text) {
  CWorld* w = ActiveWorld();
  int32_t strength = 0, direction = -1;
  if (!w || !text || std::sscanf(text, "%d %d", &strength, &direction) != 2) return 0;
  w->SetWind(strength, direction);
  return 1;
}

// One of the two weather levels (each drops the other to 0).
template <void (CWorld::*Set)(int32_t)>
int32_t WeatherCommand(int32_t level) {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  (w->*Set)(level);
  return 1;
}

// The campaign's interface lock mask; the main interface follows a change.
int32_t InterfaceOption(int32_t mask) {
  if (!ActiveWorld()) return 0;
  const int32_t before = CGame::m_nInterfaceLockMask;
  GameCampaign::SetInterfaceLockMask(mask);
  if (mask != before) RebuildMainInterface();
  return 1;
}

// Every cell's class from the heights again; answers how many changed.
int32_t RecomputeClasses() {
  CWorld* w = ActiveWorld();
  return w ? RecomputeCellClasses(w, w->m_rcMap) : 0;
}

int32_t TerrainMode(int32_t value) {
  if (!ActiveWorld()) return 0;
  TerrainRendererSetMode(value);
  return 1;
}

// Sets every cell of the world's map rectangle from tint(x, y, &colour),
// which answers whether the cell shows its colour.
template <class Tint>
void TintMap(CWorld* w, Tint tint) {
  const CRect32& m = w->m_rcMap;
  for (int32_t y = m.top; y < m.bottom; ++y)
    for (int32_t x = m.left; x < m.right; ++x) {
      uint32_t colour = 0;
      const int32_t on = tint(x, y, &colour);
      TerrainRendererSetCellOverlay(x, y, on, colour);
    }
}

// Blocked cells red, cells taken by an object blue, border cells deep red,
// the other cells of classes above 3 yellow. 0 switches the overlay off.
int32_t PassabilityOverlay(int32_t on) {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  TerrainRendererSetOverlay(on);
  if (!on) return 1;
  TintMap(w, [w](int32_t x, int32_t y, uint32_t* colour) {
    const uint8_t cell = w->GetCellByte(x, y);
    const uint8_t* taken = w->OccupancyAt(x, y);
    const struct {
      bool when;
      uint32_t colour;
    } rules[] = {{(cell & 0x10) != 0, 0x80FF0000u},
                 {taken && (*taken & 0x1), 0x800000FFu},
                 {(cell & 0x0F) == 6, 0xE0FF0000u}};
    for (const auto& rule : rules)
      if (rule.when) {
        *colour = rule.colour;
        return 1;
      }
    *colour = 0x80FFFF00u;
    return (cell & 0x0F) > 3 ? 1 : 0;
  });
  return 1;
}

// Player n's presence count of each 4 x 4 block as grey; outside 0..15 the
// overlay goes off.
int32_t PlayerGridOverlay(int32_t n) {
  CWorld* w = ActiveWorld();
  if (!w) return 0;
  const bool on = n >= 0 && n <= 15;
  TerrainRendererSetOverlay(on ? 1 : 0);
  if (!on) return 1;
  TintMap(w, [w, n](int32_t x, int32_t y, uint32_t* colour) {
    const int32_t bx = x / 4, by = y / 4;
    const size_t at = (size_t(by) * size_t(w->m_nBlocksX) + size_t(bx)) * 16 + size_t(n);
    const bool inside = bx < w->m_nBlocksX && by < w->m_nBlocksY && at < w->m_arrBlockPresence.size();
    const uint32_t c = inside ? w->m_arrBlockPresence[at] : 0;
    *colour = 0x80000000u + c * 0x010101u;
    return c ? 1 : 0;
  });
  return 1;
}

// --- heroes, agents and equipment ---------------------------------------------

// The local player's first hero to the cell under the pointer (or the
// nearest free cell), as the scripts place units.
int32_t HeroToCursor() {
  CPlayer* p = Local();
  CActive* hero = p ? FirstHero(p) : nullptr;
  if (!hero) return 0;
  int32_t cx = 0, cy = 0;
  GetPointerCell(&cx, &cy);
  return PlaceObjectNear(hero, cx, cy, 0, hero->m_Dir.heading, 1) ? 1 : 0;
}

// "AGENT VEHICLE X Y Z DIRECTION CONTRACT": an agent of the local player,
// in a new vehicle unless VEHICLE is "null".
int32_t CreateAgentCommand(const char* text) {
  CPlayer* p = Local();
  char agent[256], vehicle[256];
  int32_t v[5] = {};
  if (!p || !text ||
      std::sscanf(text, "%255s %255s %d %d %d %d %d", agent, vehicle, &v[0], &v[1], &v[2], &v[3], &v[4]) != 7)
    return 0;
  const char* in = std::strcmp(vehicle, "null") == 0 ? nullptr : vehicle;
  return CreatePlayerAgent(p, agent, in, v[0], v[1], v[2], v[3], v[4]) ? 1 : 0;
}

// The fixed equipment of the equip commands, mounted in this order where
// it fits the object's slots.
constexpr struct {
  int32_t slot;
  const char* record;
} kDevEquipment[] = {{5, "DemoFieldKit"}, {0, "DemoCannon"}};

// The object under the pointer equipped; Empty first clears those slots.
template <bool Empty>
int32_t EquipUnderCursor() {
  CActive* a = DevCommandsAllowed() ? ActiveUnderCursor() : nullptr;
  if (!a) return 0;
  if (Empty)
    for (const auto& e : kDevEquipment) ClearEquipmentSlot(a, e.slot);
  for (const auto& e : kDevEquipment) SetEquipmentPart(a, e.slot, e.record);
  return 1;
}

}  // namespace

// --- object creation from a design at cells -----------------------------------

bool ParseCreationLine(const char* text, CreationLine* out) {
  CreationLine& c = *out;
  int32_t p = -1;
  char d[256];
  auto done = [&](bool relative, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    c.relative = relative;
    c.x1 = std::min(x1, x2), c.x2 = std::max(x1, x2), c.y1 = std::min(y1, y2), c.y2 = std::max(y1, y2);
    c.player = p;
    std::snprintf(c.design, sizeof c.design, "%s", d);
    return true;
  };
  int32_t a = 0, b = 0, e = 0, f = 0;
  if (std::sscanf(text, "+%d-%d, +%d-%d, %d %255s", &a, &b, &e, &f, &p, d) == 6) return done(true, a, b, e, f);
  p = -1;
  if (std::sscanf(text, "+%d-%d, +%d-%d %255s", &a, &b, &e, &f, d) == 5) return done(true, a, b, e, f);
  if (std::sscanf(text, "+%d, +%d, %d %255s", &a, &e, &p, d) == 4) return done(true, a, a, e, e);
  p = -1;
  if (std::sscanf(text, "+%d, +%d %255s", &a, &e, d) == 3) return done(true, a, a, e, e);
  if (std::sscanf(text, "%d-%d, %d-%d, %d %255s", &a, &b, &e, &f, &p, d) == 6) return done(false, a, b, e, f);
  p = -1;
  if (std::sscanf(text, "%d-%d, %d-%d %255s", &a, &b, &e, &f, d) == 5) return done(false, a, b, e, f);
  if (std::sscanf(text, "%d, %d, %d %255s", &a, &e, &p, d) == 4) return done(false, a, a, e, e);
  p = -1;
  if (std::sscanf(text, "%d, %d %255s", &a, &e, d) == 3) return done(false, a, a, e, e);
  c.atCursor = true;
  if (std::sscanf(text, "%d %255s", &p, d) == 2) return done(true, 0, 0, 0, 0);
  p = -1;
  if (std::sscanf(text, "%255s", d) == 1) return done(true, 0, 0, 0, 0);
  return false;
}

// Objects of the design for the player at every cell of the line that lies
// on the map, rows first; 1 when all were made.
int32_t CreateObjectsFromLine(const char* text) {
  CWorld* w = ActiveWorld();
  CreationLine line;
  if (!w || !text || !ParseCreationLine(text, &line)) return 0;
  CPlayer* player = line.player >= 0 ? SlotPlayer(line.player) : LocalPlayer();
  if (line.player > 15 || !player || !player->GetGamePlayer()) return 0;
  CObjectTemplate design;
  design.ReadText(line.design, player->GetGamePlayer());
  if (!design.m_Chassis) return 0;
  const bool owned = IsClassOf(uint32_t(GetParamInt(design.m_Chassis, RV_CLASS_ID)), CLASS_ACTIVE);
  int32_t cx = 0, cy = 0;
  GetPointerCell(&cx, &cy);
  const int32_t ox = line.relative ? cx : 0, oy = line.relative ? cy : 0;
  // Only the cells on the map are visited, however far the ranges reach.
  const int64_t left = std::max<int64_t>(int64_t(line.x1) + ox, 0);
  const int64_t right = std::min<int64_t>(int64_t(line.x2) + ox, int64_t(w->m_nWidth) - 1);
  const int64_t top = std::max<int64_t>(int64_t(line.y1) + oy, 0);
  const int64_t bottom = std::min<int64_t>(int64_t(line.y2) + oy, int64_t(w->m_nHeight) - 1);
  for (int64_t y = top; y <= bottom; ++y)
    for (int64_t x = left; x <= right; ++x) {
      CStoreable* o = CreateObjectFromDesign(design.m_Chassis, design.Parts(), owned ? player : nullptr, -1);
      if (!o) return 0;
      CPosition pos;
      pos.x = uint16_t(x * 256 + 128);
      pos.y = uint16_t(y * 256 + 128);
      pos.z = uint16_t(std::clamp(w->GetHeight(pos.x, pos.y), 0, 0xFFFF));
      CDirection dir;
      if (owned) {
        const CGamePlayer* g = player->GetGamePlayer();
        o->SetSeenMask(uint16_t(g->m_dwAllyMask | g->m_dwExtraAllies));
      } else if (!IsClassOf(o->GetClassID(), CLASS_PASSIVE)) {
        o->SetSeenMask(0xFFFF);
      }
      o->CreatePosition(w, pos, dir, 1, 0, 0);
      o->Release();
    }
  return 1;
}

// The record test and the placement of console lines that are no command
// (the in-game controller refuses them in network games first).
int32_t IsRecordName(const char* name) { return name && *name && FindParamID(name) ? 1 : 0; }

void RegisterGameDevCommands() {
  ConsolePlacementHooks placement;
  placement.isParamRecord = IsRecordName;
  placement.placeObject = CreateObjectsFromLine;
  SetConsolePlacementHooks(placement);
  static const CommandRow kRows[] = {
    // The local player's rules.
    {"goaladd", AddGoal, "goaladd TEXT: a new shown goal (\\n breaks lines)."},
    {"goalstate", GoalCommand<true>, "goalstate N 0..2"},
    {"goalshow", GoalCommand<false>, "goalshow N 0|1"},
    {"createobject", CreateObjectCommand, "createobject NAME X Y Z DIR"},
    {"maxagents", SetPlayerField<&CPlayer::m_nAgentLimitOverride>, "The player's agent limit."},
    {"victoryreputation", VictoryReputation},
    {"researchtime", SetPercent<&CPlayer::m_nResearchTimePercent>},
    {"researchprice", SetPercent<&CPlayer::m_nResearchCostPercent>},
    {"buildingtime", SetPercent<&CPlayer::m_nBuildingTimePercent>},
    {"buildingprice", SetPercent<&CPlayer::m_nBuildingCostPercent>},
    {"unitlimit", SetPlayerValue<&CPlayer::SetBaseUnitLimit>},
    {"useunitlimit", SetPlayerValue<&CPlayer::SetUseUnitLimit>},
    {"forceunitlimit", SetPlayerValue<&CPlayer::ForceUseUnitLimit>},
    {"unitlimitfrombuildings", SetPlayerValue<&CPlayer::SetLimitFromBuildings>},
    {"storagesize", StorageSize, "storagesize KIND SIZE"},
    {"forceagentai", SetPlayerValue<&CPlayer::SetForceAgentAITypes>},
    {"aicontrol", AIControlOptions, "aicontrol HEXMASK 0|1"},
    {"storageasnormal", SetPlayerField<&CPlayer::m_nReserveCounted>},
    {"ally", Relation<eCommandPlayerMakeAllyIFF>, "Allies with player slot N."},
    {"neutral", Relation<eCommandPlayerMakeNeutralIFF>, "Neutral toward player slot N."},
    {"enemy", Relation<eCommandPlayerMakeEnemyIFF>, "Enemy of player slot N."},
    {"unittime", SetPercent<&CPlayer::m_nUnitTimePercent>},
    {"unitprice", SetPercent<&CPlayer::m_nUnitCostPercent>},
    {"instantmoney", SetPlayerField<&CPlayer::m_bInstantPayment>},
    {"unitfactory", AddUnitToFactory, "unitfactory UNIT FACTORY"},
    {"resetunitfactories", ResetUnitFactories},
    {"fakeslot", AddBuildingFakeSlot, "fakeslot BUILDING SLOT X Y Z A B C"},
    {"order93", Order93, "Issues order 93 with the value."},
    // The active world.
    {"aioff", DisableAllAI, "Switches every computer player off."},
    {"sound", PlaySoundCommand, "sound NAME X Y"},
    {"music", PlayMusicCommand, "music NAME VALUE"},
    {"setmusic", SetMusicCommand, "setmusic [NAME]"},
    {"briefing", BriefingCommand, "briefing MESH KEY TEXT FIRST SECOND"},
    {"missionevent", MissionEvent},
    {"missiontext", MissionTextEvent},
    {"agenthire", AddAgentToHire, "agenthire AGENT [DESIGN]"},
    {"agentunhire", RemoveAgentFromHire},
    {"markrect", MarkedRect, "markrect X1 Y1 X2 Y2: the minimap outlines it."},
    {"mapmarker", AddMapMarker, "mapmarker X Y Z LIFETIME"},
    {"mapmarkerremove", RemoveMapMarker, "mapmarkerremove X Y"},
    {"cameratrack", CameraTrackCommand, "cameratrack NAME FADE INPUT INTERFACE"},
    {"endcutscene", EndCutScene},
    {"fade", FadeCommand, "fade R G B TICKS"},
    {"announcer", AnnouncerCommand},
    {"commandbutton", MarkButtonCommand<0>, "commandbutton ID 0|1"},
    {"interfacebutton", MarkButtonCommand<1>, "interfacebutton ID 0|1"},
    {"deposits", ScaleDeposits, "Deposits to N % (<0 endless, 0 gone)."},
    {"resourceareas", ScaleAreas, "Resource areas to N % (0 off)."},
    {"revealobjects", RevealObjects, "revealobjects X Y R MASK FILTER"},
    {"clearvisibility", ClearVisibility},
    {"removerolling", RemoveRolling},
    // Selected objects.
    {"animationvalue", AnimationValue},
    {"heroinventory", HeroInventory, "heroinventory ITEM"},
    {"experiencelevel", Experience<&CInfantry::SetExperienceLevel>},
    {"experiencepoints", Experience<&CInfantry::SetExperiencePoints>},
    {"addexperience", Experience<&CInfantry::AddExperiencePoints>},
    {"create", CreateObjectsFromLine, "create [+]X[-X2], [+]Y[-Y2][, PLAYER] DESIGN, or [PLAYER] DESIGN at the cursor"},
    {"finishcampaigns", FinishAllCampaigns, "Marks every campaign finished."},
    {"placebuilding", PlaceBuildingCommand, "placebuilding NAME"},
    {"createagent", CreateAgentCommand, "createagent AGENT VEHICLE|null X Y Z DIR CONTRACT"},
    {"herotocursor", HeroToCursor, "Moves the first hero to the cell under the pointer."},
    {"equipfresh", EquipUnderCursor<true>, "Empties and equips the object under the pointer."},
    {"equip", EquipUnderCursor<false>, "Equips the object under the pointer."},
    {"wind", WindCommand, "wind STRENGTH [DIRECTION]: 0..100, direction 0..255"},
    {"weather1", WeatherCommand<&CWorld::SetWeather1>, "The first weather level, 0..100 (the second drops to 0)."},
    {"weather2", WeatherCommand<&CWorld::SetWeather2>, "The second weather level, 0..100 (the first drops to 0)."},
    {"interfaceoption", InterfaceOption, "The campaign's interface lock mask; the panels follow."},
    {"revealall", RevealAllCommand, "Objects the local player cannot see are drawn (saved with the game)."},
    {"recomputeclasses", RecomputeClasses, "Terrain classes of the map from its heights; answers how many changed."},
    {"terrainmode", TerrainMode, "The terrain renderer's mode value."},
    {"passability", PassabilityOverlay, "Tints blocked, taken and border cells (0 off)."},
    {"playergrid", PlayerGridOverlay, "Shows player N's presence per block (outside 0..15: off)."},
  };
  RegisterCommandRows(kRows, std::size(kRows));
}

}  // namespace dev_commands
