// The view hooks of the script natives, filled from the game camera, the
// in-game message window, the game control's selection and the sound layer.
// Briefings, panels, marked buttons and the load and statistics screens keep
// their empty hooks until those windows exist.
#include "Main/script_wiring.h"

#include "Core/Sound/game_sound.h"
#include "Core/Sound/music_select.h"
#include "game/control/game_control_ops.h"
#include "game/saves/game_control.h"
#include "game/script_api/script_presentation.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "view/camera.h"

namespace script_wiring {

void SetView(float x, float y, float z, float heading, float pitch) { CameraSetView(x, y, z, heading, pitch, 1, 1); }
void Glide(int32_t ticks, float x, float y, float z, float heading, float pitch, int32_t flag) {
  CameraInterpolateTo(ticks, x, y, z, heading, pitch, flag);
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

}  // namespace script_wiring

void InstallScriptWiring() {
  using namespace script_wiring;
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
  h.playSound = [](const char* name, int32_t volumeClass, int32_t delay) { PlayScriptSound(name, volumeClass, delay); };
  h.preloadSound = PreloadScriptSample;
  h.clearPendingSounds = ClearScriptSounds;
  h.playMusic = ScriptMusic;
  h.resetMusicChoice = ResetScriptMusic;
  h.resetScriptMusic = ResetScriptMusic;
  h.resetSpeed = CGame::ResetSpeed;
  SetScriptViewHooks(h);
}
