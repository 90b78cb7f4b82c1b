// The view hooks of the script natives, filled from the game camera, the
// in-game message window, the game control's selection and the sound layer.
// Briefings, the statistics, the panels, marked buttons and the load screen
// go to the in-game windows; the announcer's switch to the talk events.
#include "Main/script_wiring.h"

#include "Core/Sound/game_sound.h"
#include "Core/Sound/music_select.h"
#include "Core/Sound/talk_events.h"
#include "frontend/player_profile.h"
#include "frontend/save_load_screen.h"
#include "game/control/control_agents.h"
#include "game/control/game_control_ops.h"
#include "game/objects/owned.h"
#include "game/control/game_control.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_presentation.h"
#include "game/session/game.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "view/camera.h"
#include "ui/window.h"
#include "ui/window_manager.h"
#include "view/picking.h"

namespace script_wiring {

// A mission script's camera moves are the game's requests of the view: an
// input replay holds them off the camera it plays back.
void SetView(float x, float y, float z, float heading, float pitch) { CameraMoveTo(x, y, z, heading, pitch, 1, 1); }
void Glide(int32_t ticks, float x, float y, float z, float heading, float pitch, int32_t flag) {
  CameraGlideTo(ticks, x, y, z, heading, pitch, flag);
}
bool GetView(float* x, float* y, float* z, float* heading, float* pitch) {
  const CGameCamera* c = GetCurrentCamera();
  if (!c) return false;
  *x = c->m_fX, *y = c->m_fY, *z = c->m_fZoom, *heading = c->m_fDirection, *pitch = c->m_fViewAngle;
  return true;
}
void MessageLine(int32_t line, const CWString& text, int32_t time, int32_t fade) {
  if (line == 1) SetMessageLine1Text(text, time, fade);
  else if (line == 2) SetMessageLine2Text(text, time, fade);
  else SetMessageLine3Text(text, time, fade);
}
int32_t SelectionCount() { return int32_t(GameControl::State().Selection.size()); }
CRefObject* Selected(int32_t i) {
  const auto& s = GameControl::State().Selection;
  return i >= 0 && size_t(i) < s.size() ? s[size_t(i)] : nullptr;
}
void ScriptMusic(const char* name, int32_t force, int32_t choice) {
  if (choice) PlayScriptMusicNow(name);
  else SetScriptMusic(name, force, 0);
}

// A briefing's values as the natives pass them: the second is the modal
// flag, the first the value order 140 carries back.
void PlayBriefing(int32_t second, ParamID mesh, const CWString& text, const CString& voice, int32_t first) {
  PlayBriefingLine(second, mesh, text, voice, first);
}
void OpenBriefing(int32_t second, const std::vector<ScriptBriefingPage>& pages, int32_t first) {
  std::vector<ParamID> heads;
  std::vector<CWString> lines;
  std::vector<CString> voices;
  for (const ScriptBriefingPage& p : pages) {
    heads.push_back(p.mesh);
    lines.push_back(p.second);
    voices.push_back(p.text);
  }
  OpenBriefingWindow(second, heads, lines, voices, first);
}

// which: 0 the command panel, 1 a list of the selected building (its
// units, queue or launcher lists), 2 the build panel.
int32_t PanelShown(int32_t which) {
  if (which == 0) return GetCommandPanel() ? 1 : 0;
  if (which == 2) return GetBuildPanel() ? 1 : 0;
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (!w || !w->IsOpen()) continue;
    const int32_t kind = w->GetWindowKind();
    if (kind == PANEL_KIND_BUILD + 2 || kind == PANEL_KIND_BUILD + 3 || kind == PANEL_KIND_BUILD + 5 ||
        kind == PANEL_KIND_BUILD + 6)
      return 1;
  }
  return 0;
}
void MarkButton(int32_t panel, int32_t key, int32_t on) {
  if (panel == 0) GameControl::SetCommandMarked(key, on);
  else GameControl::SetControlMarked(key, on);
}
// The load page with its quit button, over whatever in-game dialog was open.
void ShowLoadGame() {
  if (CInterfaceWindow* top = GetTopDialog()) top->Close();
  OpenSaveLoadDialog(2);
}

// A map object's position for a script's object trace, wherever it is.
bool ObjectPosition(CSerializable* object, int32_t* x, int32_t* y) {
  const auto* storeable = dynamic_cast<const CStoreable*>(object);
  if (!storeable) return false;
  *x = storeable->m_Pos.x;
  *y = storeable->m_Pos.y;
  return true;
}

}  // namespace script_wiring

void InstallScriptWiring() {
  using namespace script_wiring;
  SetScriptObjectPosition(ObjectPosition);
  ScriptViewHooks h = GetScriptViewHooks();
  h.cameraSetView = SetView;
  h.cameraGlide = Glide;
  h.cameraGetView = GetView;
  h.cameraLocked = IsCameraLocked;
  h.cameraTrackLength = CameraTrackGetLength;
  h.isScreenFadedOut = IsScreenFadedOut;
  h.setMessageLine = MessageLine;
  h.clearSelection = GameControl::ClearSelection;
  h.selectionCount = SelectionCount;
  h.selectedObject = Selected;
  h.selectObject = [](CRefObject* o, int32_t select) {
    if (auto* a = dynamic_cast<CActive*>(o)) GameControl::SelectObject(a, select, 1, 0);
  };
  h.setControlGroup = [](CRefObject* o, int32_t group) {
    auto* a = dynamic_cast<CActive*>(o);
    if (!a) return;
    if (group < 0)
      GameControl::RemoveObjectFromGroup(a, -1);
    else
      GameControl::PutObjectInGroup(a, group);
  };
  h.isNetworkGame = [] {
    return CGame::m_nGameState == GAME_STATE_NETWORK_GAME ||
                   (CGame::m_nGameState == GAME_STATE_SKIRMISH && CGame::m_bNetworkRules)
               ? 1
               : 0;
  };
  h.playSound = [](const char* name, int32_t volumeClass, int32_t delay) { PlayScriptSound(name, volumeClass, delay); };
  h.preloadSound = PreloadScriptSample;
  h.clearPendingSounds = ClearScriptSounds;
  h.playMusic = ScriptMusic;
  h.resetMusicChoice = ResetScriptMusic;
  h.resetScriptMusic = ResetScriptMusic;
  h.resetSpeed = CGame::ResetSpeed;
  h.playBriefing = PlayBriefing;
  h.openBriefingDialog = OpenBriefing;
  h.showStatisticsDialog = [](int32_t value) { GetIngameServices().openStatisticsDialog(0, value, 0, 0); };
  h.setRevealAll = SetWorldRevealAll;
  h.cameraEndFollow = [] { SetFollowCameraUnit(0, 0); };
  h.setFirstPerson = SetFirstPersonCamera;
  h.isFirstPerson = IsFirstPersonCamera;
  h.panelShown = PanelShown;
  h.markButton = MarkButton;
  h.showLoadGameDialog = ShowLoadGame;
  h.setAnnouncerSilent = [](int32_t silent) { SetTalkSuppressed(silent); };
  SetScriptViewHooks(h);
  ScriptProfileHooks profile;
  profile.isCampaignFinished = IsCampaignFinished;
  profile.markCampaignFinished = MarkCampaignFinished;
  profile.markCampaignUnfinished = MarkCampaignUnfinished;
  SetScriptProfileHooks(profile);
}
