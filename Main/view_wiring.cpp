#include "Main/view_wiring.h"

#include <string>

#include "Main/control_wiring.h"

#include "Core/Sound/game_sound.h"
#include "Core/Sound/dxsound.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "Core/Sound/sound_sample.h"
#include "Main/shell_services.h"
#include "engine/3dCore/Trails/trails.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "game/saves/save_blocks.h"
#include "game/script/script_errors.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/controller/ingame_control.h"
#include "view/camera.h"
#include "view/placement.h"
#include "view/camera_track_content.h"
#include "view/game_view.h"
#include "view/graphics_settings.h"
#include "view/minimap_image.h"
#include "view/screen_text.h"
#include "view/stats_overlay.h"

namespace view_wiring_cpp {

void (*g_previousControlInput)() = nullptr;

// The camera reads keys, pointer and wheel itself while no in-game
// interface runs; with one, the controller's tick moves it and the wheel
// reaches it as the game view's message.
void ControlInput() {
  if (g_previousControlInput) g_previousControlInput();
  if (!IngameInterfaceExists()) CameraKeyboardMouseInput();
}

// A track's sound at its tick. A first-tick sound that lasts about as long
// as the track (or above two minutes) is streamed as music when streaming
// is on; with streaming off it plays in the music's volume class with the
// music silenced.
void PlayTrackSound(const char* path, int32_t tick, int32_t remaining) {
  CSoundSample* sample = GetSoundSample(path, 0, 0);
  if (!sample) return;
  int32_t volumeClass = -1;
  if (tick == 0 || g_CameraTrackForceMusic) {
    const double ticks = sample->GetLengthSeconds() * 30;
    if (g_CameraTrackStreamSounds && (ticks >= remaining - 150 || ticks > 3600 || g_CameraTrackForceMusic)) {
      sample->Release();
      PlayMusicFile((std::string("Waves\\") + path).c_str(), nullptr, 0);
      return;
    }
    if (!g_CameraTrackStreamSounds && ticks >= remaining - 90) {
      StopMusic(0);
      volumeClass = 3;
    }
  }
  PlaySound2D(sample, volumeClass);
  sample->Release();
}

// Units' track marks on the trail manager. A handle remembers the manager
// it was made under: a device made again deletes every trail, and a handle
// of an older manager counts as a finished trail.
struct UnitTrail {
  c_TRAIL* trail = nullptr;
  uint32_t generation = 0;
};

c_TRAIL* LiveTrail(void* handle) {
  auto* t = static_cast<UnitTrail*>(handle);
  return t && t->trail && TrailManagerExists() && t->generation == TrailManagerGeneration() ? t->trail : nullptr;
}

void* MakeUnitTrail(int32_t type, int32_t width) {
  if (!TrailManagerExists() || type < 0 || type > 7) return nullptr;
  c_TRAIL* trail = TrailManagerCreateTrail(type, static_cast<float>(width) / 2);
  return trail ? new UnitTrail{trail, TrailManagerGeneration()} : nullptr;
}

void AddUnitTrailPoint(void* handle, int32_t x, int32_t y, int32_t, uint32_t time) {
  if (c_TRAIL* t = LiveTrail(handle)) t->AddPoint(static_cast<float>(x), static_cast<float>(y), time);
}

void RestartUnitTrail(void* handle) {
  if (c_TRAIL* t = LiveTrail(handle)) t->MarkBreak();
}

int32_t IsUnitTrailFinished(void* handle) {
  c_TRAIL* t = LiveTrail(handle);
  return !t || t->IsEmpty() ? 1 : 0;
}

void FreeUnitTrail(void* handle) {
  if (c_TRAIL* t = LiveTrail(handle)) TrailManagerDeleteTrail(t);
  delete static_cast<UnitTrail*>(handle);
}

void (*g_nextWorldChanged)(CWorld*, CWorld*, int32_t) = nullptr;

// The minimap image follows the active world: sized, cleared and marked
// again by every object of the new world.
void ActiveWorldChanged(CWorld* oldWorld, CWorld* newWorld, int32_t keepView) {
  if (g_nextWorldChanged) g_nextWorldChanged(oldWorld, newWorld, keepView);
  if (oldWorld != newWorld) MinimapOnWorldChanged(newWorld);
}

}  // namespace view_wiring_cpp

void InstallGameViewShellServices() {
  InstallGameView();
  InstallGameControlShellServices();
  ShellServices& s = g_ShellServices;
  s.enumerateDisplayModes = EnumerateDisplayModes;
  s.chooseDisplayMode = [](const char* commandLine, int32_t* width, int32_t* height, int32_t* fullScreen) {
    return ChooseStartDisplayMode(width, height, fullScreen, commandLine, 1, 1024, 768);
  };
  s.createGameDevice = CreateGameDevice;
  s.recreateGameDevice = RecreateGameDevice;
  s.isDisplayModeAvailable = IsDisplayModeAvailable;
  s.storeDisplayMode = SaveCurrentDisplayMode;
  s.renderGameFrame = RenderGameFrame;
  s.cameraTick = CameraTick;
  s.cameraUpdateFrame = CameraUpdateFrame;
  s.cameraApplySecondViewOffset = CameraSecondPassOffset;
  s.cameraTrackHoldsGame = CameraTrackHoldsGame;
  s.cameraTrackKeepsAllTicks = IsCameraTrackPlaying;
  view_wiring_cpp::g_previousControlInput = s.ingameControlInput;
  s.ingameControlInput = view_wiring_cpp::ControlInput;
  RegisterCameraConsoleItems();
  RegisterPlacementConsoleItems();
  RegisterScreenTextConsoleItems();
  SetScreenTextPrinter([](int32_t column, int32_t row, const char* text) { ScreenTextPrintAt(column, row, "%s", text); });
  SetScriptScreenPrint([](const char* text) { ScreenTextPrintf("%s", text); });
  CameraTrackContentHooks hooks;
  hooks.playSound = view_wiring_cpp::PlayTrackSound;
  hooks.stopSounds = [] { StopAllSounds(); };
  // A track's texts show on message lines 2 and 3, where it also saves and
  // clears what was shown before.
  hooks.getMessageLine = [](int32_t line, int32_t* value) {
    const IngameLineState st = GetIngameLineState();
    if (value) *value = line == 2 ? st.line2Timer : st.line3Timer;
    return line == 2 ? st.line2Text : st.line3Text;
  };
  hooks.setMessageLine = [](int32_t line, const CWString& text, int32_t value, int32_t fade) {
    if (line == 2)
      SetMessageLine2Text(text, value, fade);
    else
      SetMessageLine3Text(text, value, fade);
  };
  SetCameraTrackContentHooks(hooks);
  // The fog map is drawn with the water tint the time of day sets.
  g_AtmosphereHooks.waterTintChanged = [] {
    if (c_LEVEL* level = LevelGetCurrent())
      if (auto* terrain = dynamic_cast<c_TERRAIN*>(level->GetTerrain())) terrain->RedrawFogMap();
  };
  // Reloading the shaders reloads the terrain's effect while a terrain holds it.
  g_MaterialHooks.reloadTerrainEffect = [] {
    if (c_SHADER_TERRAIN::LoadCount() > 0) c_SHADER_TERRAIN::Reload();
  };
  SessionHooks session = GetSessionHooks();
  if (session.activeWorldChanged != view_wiring_cpp::ActiveWorldChanged) {
    view_wiring_cpp::g_nextWorldChanged = session.activeWorldChanged;
    session.activeWorldChanged = view_wiring_cpp::ActiveWorldChanged;
    SetSessionHooks(session);
  }
  // The strongest shake an effect of the world pass asked for.
  SetCameraShakeSource(ParticlesGetShake);
  SetSaveBlockHandler(SAVE_BLOCK_CAMERA, {SaveCameraState, LoadCameraState});
  SetSaveBlockHandler(SAVE_BLOCK_VIEW, {SaveViewState, LoadViewState});
  CUnitHooks& units = GetUnitHooks();
  units.makeTrail = view_wiring_cpp::MakeUnitTrail;
  units.addTrailPoint = view_wiring_cpp::AddUnitTrailPoint;
  units.restartTrail = view_wiring_cpp::RestartUnitTrail;
  units.isTrailFinished = view_wiring_cpp::IsUnitTrailFinished;
  units.freeTrail = view_wiring_cpp::FreeUnitTrail;
}
