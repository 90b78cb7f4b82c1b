// The in-game interface's block of a saved game: the switches, the message
// lines, the objects the camera modes and the hover label hold, and the
// panels' references. Counts are checked against a cap and the data left; a
// damaged block fails the load without touching the running interface.
#include <algorithm>
#include <utility>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/storeable.h"
#include "game/saves/save_blocks.h"
#include "engine/Misc/error.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/goals_dialog.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/minimap_dialog.h"
#include "ui/window.h"
#include "view/placement.h"

namespace interface_state_cpp {

CStoreable* g_firstPersonUnit = nullptr;  // counted
CStoreable* g_followedUnit = nullptr;     // counted
CStoreable* g_releaseAgent = nullptr;     // counted
CStoreable* g_sellBuilding = nullptr;     // counted
int32_t g_firstPersonMode = 0;

// The main interface's own word: the panels the player closed and the
// picture-in-picture view turned on. The empty form (0) is the default
// layout.
enum : uint32_t {
  PANELS_MAP_CLOSED = 0x1,
  PANELS_BUILD_CLOSED = 0x2,
  PANELS_COMMAND_CLOSED = 0x4,
  PANELS_PIP_ON = 0x8,
  PANELS_ALL = 0xF,
};

// A loaded block waits for the interface that the loaded game creates: its
// reset keeps the loaded state, and the panels follow the loaded word.
struct PendingLoad {
  bool pending = false;
  int32_t tick = 0;  // the loaded game's tick
  uint32_t panels = 0;
};
PendingLoad g_loaded;

bool IsOpenWindow(CInterfaceWindow* w) { return w && w->IsOpen(); }

uint32_t CurrentPanels() {
  uint32_t panels = 0;
  // Before the interface is made (the restart save of a starting game) the
  // panels are as a new game opens them.
  if (!IngameInterfaceExists()) return panels;
  CMinimapDialog* map = GetMinimapDialog();
  if (!map || !map->IsOpen()) panels |= PANELS_MAP_CLOSED;
  if (!IsOpenWindow(GetBuildPanel())) panels |= PANELS_BUILD_CLOSED;
  if (!IsOpenWindow(GetCommandPanel())) panels |= PANELS_COMMAND_CLOSED;
  if (IsPipOn()) panels |= PANELS_PIP_ON;
  return panels;
}

void ApplyPanels(uint32_t panels) {
  if (panels & PANELS_MAP_CLOSED) ShowMinimap(0, 0);
  if (panels & PANELS_BUILD_CLOSED) ShowBuildPanel(0, 0, nullptr);
  if (panels & PANELS_COMMAND_CLOSED) ShowCommandPanel(0, 0);
  if (((panels & PANELS_PIP_ON) != 0) != (IsPipOn() != 0)) SetPipMode(1, 0);
}

void Hold(CStoreable*& slot, CStoreable* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// A reference of the stream, as a game object (anything else reads as null).
CStoreable* ReadObject(CObjectStream* s) { return dynamic_cast<CStoreable*>(s->ReadRef()); }

// The panel block's references a load keeps (counted).
IngamePanelState g_panelState;

void ReleaseAll(std::vector<CStoreable*>* list) {
  std::vector<CStoreable*> old;
  old.swap(*list);
  for (CStoreable* o : old)
    if (o) o->Release();
}

void ReleasePanelState(IngamePanelState* state) {
  Hold(state->sharedObject, nullptr);
  ReleaseAll(&state->agentsFirst);
  ReleaseAll(&state->agentsSecond);
  ReleaseAll(&state->upgradeEntries);
  Hold(state->popUpObject, nullptr);
}

void WriteRefs(CObjectStream* s, const std::vector<CStoreable*>& list) {
  for (CStoreable* o : list) s->WriteRef(o);
}

// A count of the panel block: capped, and at most one reference per four
// bytes left.
bool ReadCount(CObjectStream* s, uint32_t* n) {
  if (!s->ReadU32(n)) return false;
  if (*n <= uint32_t(kInterfaceStateMaxEntries) && uint64_t(*n) * 4 <= uint64_t(std::max(s->GetRemaining(), 0)))
    return true;
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return false;
}

// Reads one reference and keeps it (counted).
bool ReadHeld(CObjectStream* s, CStoreable** slot) {
  CStoreable* o = ReadObject(s);
  if (!s->IsOk()) return false;
  Hold(*slot, o);
  return true;
}

bool ReadHeldList(CObjectStream* s, uint32_t n, std::vector<CStoreable*>* list) {
  list->reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    CStoreable* o = ReadObject(s);
    if (!s->IsOk()) return false;
    if (o) o->AddRef();
    list->push_back(o);
  }
  return true;
}

// The panel block into a state of its own; on failure the state holds what
// was read so far (the caller releases it).
bool ReadPanelState(CObjectStream* s, IngamePanelState* out) {
  if (!LoadPlacementState(s) || !ReadHeld(s, &out->sharedObject)) return false;
  uint32_t n = 0;
  if (!ReadCount(s, &n) || !ReadHeldList(s, n, &out->agentsFirst) || !ReadHeldList(s, n, &out->agentsSecond))
    return false;
  if (!ReadCount(s, &n) || !ReadHeldList(s, n, &out->upgradeEntries)) return false;
  return SkipBuildPanelState(s) && ReadHeld(s, &out->popUpObject);
}

void TakePanelState(IngamePanelState* loaded) {
  ReleasePanelState(&g_panelState);
  std::swap(g_panelState, *loaded);
}

bool ReadText(CStream* s, CWString* text) {
  if (!StreamReadWString(s, *text)) return false;
  if (text->GetLength() <= kInterfaceStateMaxText) return true;
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return false;
}

}  // namespace interface_state_cpp

using namespace interface_state_cpp;

void SetFirstPersonUnit(CStoreable* unit, int32_t mode) {
  Hold(g_firstPersonUnit, unit);
  g_firstPersonMode = unit ? mode : 0;
}
CStoreable* GetFirstPersonUnit() { return g_firstPersonUnit; }
int32_t GetFirstPersonMode() { return g_firstPersonMode; }
void SetFollowedUnit(CStoreable* unit) { Hold(g_followedUnit, unit); }
CStoreable* GetFollowedUnit() { return g_followedUnit; }
void SetReleaseAgentObject(CStoreable* agent) { Hold(g_releaseAgent, agent); }
CStoreable* GetReleaseAgentObject() { return g_releaseAgent; }
void SetSellBuildingObject(CStoreable* building) { Hold(g_sellBuilding, building); }
CStoreable* GetSellBuildingObject() { return g_sellBuilding; }
void ReleaseQuestionObjects() {
  Hold(g_releaseAgent, static_cast<CStoreable*>(nullptr));
  Hold(g_sellBuilding, static_cast<CStoreable*>(nullptr));
}

void SaveInterfaceState(CObjectStream* s) {
  const IngameLineState lines = GetIngameLineState();
  int32_t proposalDelay = 0, proposalTick = -1;
  GetAllianceProposalWatch(&proposalDelay, &proposalTick);
  for (int32_t v : {IsInterfaceInputEnabled(), ArePanelsVisible(), AreMouseCommandsEnabled(), proposalDelay,
                    proposalTick, AreGoalsUpdated(), GetGoalsShownOnce()})
    s->WriteU32(uint32_t(v));
  for (const CWString& t : lines.levelText) StreamWriteWString(s, t);
  for (int32_t t : lines.levelTimer) s->WriteU32(uint32_t(t));
  s->WriteU32(uint32_t(lines.currentLevel));
  StreamWriteWString(s, lines.line3Text);
  s->WriteU32(uint32_t(lines.line3Timer));
  StreamWriteWString(s, lines.line2Text);
  s->WriteU32(uint32_t(lines.line2Timer));
  const IngamePanelCreators& panels = GetIngamePanelCreators();
  CStoreable* context = panels.placementContextObject ? panels.placementContextObject() : nullptr;
  for (CStoreable* o : {GetReleaseAgentObject(), context, GetSellBuildingObject(), g_firstPersonUnit,
                        g_followedUnit, GetHoverObject()})
    s->WriteRef(o);
  s->WriteU32(uint32_t(g_firstPersonMode));
  SavePanelState(s);
  s->WriteU32(CurrentPanels());
}

int32_t LoadInterfaceState(CObjectStream* s, int32_t missionStart) {
  uint32_t head[7] = {};
  for (uint32_t& v : head)
    if (!s->ReadU32(&v)) return 0;
  IngameLineState lines;
  for (CWString& t : lines.levelText)
    if (!ReadText(s, &t)) return 0;
  for (int32_t& t : lines.levelTimer)
    if (!s->ReadI32(&t)) return 0;
  if (!s->ReadI32(&lines.currentLevel) || lines.currentLevel < -1 || lines.currentLevel > 4) return 0;
  if (!ReadText(s, &lines.line3Text) || !s->ReadI32(&lines.line3Timer) || !ReadText(s, &lines.line2Text) ||
      !s->ReadI32(&lines.line2Timer))
    return 0;
  CStoreable* refs[6] = {};
  for (CStoreable*& r : refs) {
    r = ReadObject(s);
    if (!s->IsOk()) return 0;
  }
  // The control mode came with save version 2.4.
  uint32_t mode = 0;
  if (SaveVersionAtLeast(s, 2, 4) && !s->ReadU32(&mode)) return 0;
  IngamePanelState panelState;
  uint32_t panels = 0;
  if (!ReadPanelState(s, &panelState) || !s->ReadU32(&panels)) {
    ReleasePanelState(&panelState);
    return 0;
  }
  panels &= PANELS_ALL;
  TakePanelState(&panelState);
  // All read: the interface takes the state. The question and placement
  // objects are not kept over a load, nor are the followed unit and the
  // hover object.
  ReleaseQuestionObjects();
  if (missionStart) {
    SetFirstPersonUnit(nullptr, 0);
    EnableInterfaceInput(1);
    ShowInterface(1, 1);
    SetIngameLineState(IngameLineState{});
    SetGoalsUpdated(0);
    SetGoalsShownOnce(0);
    panels = 0;
  } else {
    SetFirstPersonUnit(refs[3], int32_t(mode));
    EnableInterfaceInput(head[0] ? 1 : 0);
    ShowInterface(head[1] ? 1 : 0, 0);
    if (head[2] != uint32_t(AreMouseCommandsEnabled())) ShowInterface(head[1] ? 1 : 0, 1);
    SetIngameLineState(lines);
    SetAllianceProposalWatch(int32_t(head[3]), int32_t(head[4]));
    SetGoalsUpdated(head[5] ? 1 : 0);
    SetGoalsShownOnce(head[6] ? 1 : 0);
  }
  SetFollowedUnit(nullptr);
  RemoveHoverLabel();
  if (IngameInterfaceExists()) {
    ApplyPanels(panels);
    if (!missionStart) RestoreLoadedPanelState();
  } else {
    g_loaded.pending = !missionStart;
    g_loaded.tick = CGame::m_nTick;
    g_loaded.panels = panels;
  }
  const auto held = [](const std::vector<CStoreable*>& list) {
    return int32_t(std::count_if(list.begin(), list.end(), [](CStoreable* o) { return o != nullptr; }));
  };
  LogWarning("interface state loaded: input %d, shown %d, mouse commands %d, goals updated %d, goals page %d, "
             "panels 0x%X, level %d, panel references: shared %d, agents %d (%d, %d held), upgrades %d, pop-up %d",
             IsInterfaceInputEnabled(), ArePanelsVisible(), AreMouseCommandsEnabled(), AreGoalsUpdated(),
             GetGoalsShownOnce(), panels, lines.currentLevel, g_panelState.sharedObject ? 1 : 0,
             int32_t(g_panelState.agentsFirst.size()), held(g_panelState.agentsFirst),
             held(g_panelState.agentsSecond), int32_t(g_panelState.upgradeEntries.size()),
             g_panelState.popUpObject ? 1 : 0);
  return 1;
}

int32_t TakeLoadedInterfaceState() {
  // The loaded game goes on from its tick (it may step before its first
  // frame creates the interface); a new game after a load that failed
  // starts below it and does not take the block.
  const bool keep = g_loaded.pending && CGame::m_nTick >= g_loaded.tick;
  g_loaded.pending = false;
  return keep ? 1 : 0;
}

void ApplyLoadedPanels() {
  ApplyPanels(g_loaded.panels);
  g_loaded.panels = 0;
  RestoreLoadedPanelState();
}

void RestoreLoadedPanelState() {
  if (CGame::m_bReplayPlaying) return;
  const IngamePanelCreators& panels = GetIngamePanelCreators();
  const IngamePanelState& p = g_panelState;
  int32_t agents = 0, popUp = 0, inventory = 0;
  if (panels.restoreAgentsPanelEntries) agents = panels.restoreAgentsPanelEntries(p.agentsFirst, p.agentsSecond);
  if (panels.restoreCommandPopUpObject && p.popUpObject) popUp = panels.restoreCommandPopUpObject(p.popUpObject);
  if (panels.restoreSharedPanelObject && p.sharedObject) inventory = panels.restoreSharedPanelObject(p.sharedObject);
  LogWarning("interface panels restored: agents %d of %d, pop-up %d, inventory %d", agents,
             int32_t(p.agentsFirst.size()), popUp, inventory);
}

// The building placement's references, then the panels' lists: the
// object the agents panel and the inventory share, the agents' entries in
// two passes, the upgrade dialog's buildings, the build panel's state and
// the command panel's pop-up object. A panel that is not installed writes
// its empty form.
void SavePanelState(CObjectStream* s) {
  SavePlacementState(s);
  const IngamePanelCreators& panels = GetIngamePanelCreators();
  s->WriteRef(panels.sharedPanelObject ? panels.sharedPanelObject() : nullptr);
  std::vector<CStoreable*> first, second;
  if (panels.agentsPanelEntries) panels.agentsPanelEntries(&first, &second);
  second.resize(first.size(), nullptr);
  s->WriteU32(uint32_t(first.size()));
  WriteRefs(s, first);
  WriteRefs(s, second);
  std::vector<CStoreable*> upgrades;
  if (panels.upgradeDialogEntries) panels.upgradeDialogEntries(&upgrades);
  s->WriteU32(uint32_t(upgrades.size()));
  WriteRefs(s, upgrades);
  if (panels.saveBuildPanelState) panels.saveBuildPanelState(s);
  else WriteEmptyBuildPanelState(s);
  s->WriteRef(panels.commandPopUpObject ? panels.commandPopUpObject() : nullptr);
}

// The building placement's and the build panel's references are read and
// dropped (the placement starts off, the build panel builds its items from
// the game); the panels' other references are kept until ClearPanelState.
int32_t LoadPanelState(CObjectStream* s) {
  ClearPanelState();
  IngamePanelState loaded;
  if (!ReadPanelState(s, &loaded)) {
    ReleasePanelState(&loaded);
    return 0;
  }
  TakePanelState(&loaded);
  return 1;
}

const IngamePanelState& GetLoadedPanelState() { return g_panelState; }

void ClearPanelState() { ReleasePanelState(&g_panelState); }

void InstallInterfaceStateBlock() {
  SaveBlockHandler h;
  h.write = SaveInterfaceState;
  h.read = [](CObjectStream* s) { return LoadInterfaceState(s, 0); };
  SetSaveBlockHandler(SAVE_BLOCK_INGAME_CONTROL, h);
}

void ReleaseInterfaceStateObjects() {
  SetFirstPersonUnit(nullptr, 0);
  ClearPanelState();
  SetFollowedUnit(nullptr);
  ReleaseQuestionObjects();
}
