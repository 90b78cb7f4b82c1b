#include "Main/view_wiring.h"

#include <cstring>
#include <string>

#include "Main/control_wiring.h"

#include "Core/Sound/game_sound.h"
#include "Core/Sound/dxsound.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "engine/3dCore/Render/light_volumes.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "Core/Sound/sound_sample.h"
#include "Main/shell_services.h"
#include "Main/video_capture.h"
#include "engine/3dCore/Trails/trails.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "game/saves/save_blocks.h"
#include "game/saves/saves.h"
#include "game/script/script_errors.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/controller/ingame_control.h"
#include "view/object_visual.h"
#include "view/camera.h"
#include "view/placement.h"
#include "view/camera_track_content.h"
#include "view/game_view.h"
#include "view/graphics_settings.h"
#include "view/screen_text.h"
#include "view/stats_overlay.h"

namespace view_wiring_cpp {

// The camera reads keys, pointer and wheel itself while no in-game
// interface runs; with one, the controller's tick moves it and the wheel
// reaches it as the game view's message.
void ControlInput() {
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
  DropKeptSample(sample);
  sample->Release();
}

// A track's sounds are loaded when the track starts and kept until they
// play; a sound that will be streamed as music is not kept.
void PreloadTrackSound(const char* path, int32_t tick, int32_t remaining) {
  CSoundSample* sample = GetSoundSample(path, 0, 0);
  if (!sample) return;
  if ((tick == 0 || g_CameraTrackForceMusic) && g_CameraTrackStreamSounds) {
    const double ticks = sample->GetLengthSeconds() * 30;
    if (ticks >= remaining - 150 || ticks > 3600 || g_CameraTrackForceMusic) {
      sample->Release();
      return;
    }
  }
  KeepSample(sample);
  sample->Release();
}

// Mesh particles are model entities; their frame count is the length of
// the model's unnamed animation.
void* CreateParticleMesh(const char* modelFile) {
  return D3DInterface::Exists() ? new c_ENTITY_OBJECT(modelFile, 1) : nullptr;
}
void DestroyParticleMesh(void* mesh) { delete static_cast<c_ENTITY*>(mesh); }
float ParticleMeshFrames(void* mesh) { return mesh ? static_cast<c_ENTITY*>(mesh)->GetStateLength("") : 0.0f; }

// Emitter flashes light the scene through point-light entities handed to
// the renderer's dynamic lights each frame they shine.
void* CreateParticleLight() {
  auto* light = new c_ENTITY_LIGHT(LIGHT_READ_POINT);
  light->SetFalloff(1.0f);
  light->SetTheta(0.0f);
  light->SetPhi(0.0f);
  light->SetEmitLight(1);
  light->SetRotation(0.0f, 0.0f, 0.0f);
  return light;
}
void SetParticleLight(void* slot, const float* matrix, float range, float inner, float r, float g, float b) {
  auto* light = static_cast<c_ENTITY_LIGHT*>(slot);
  light->SetAmbient(Vec4(0.1f * r, 0.1f * g, 0.1f * b, 1.0f));
  light->SetDiffuse(Vec4(r, g, b, 1.0f));
  light->SetSpecular(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
  light->SetRange(range);
  light->SetUmbra(inner);
  c_MATRIX local;
  std::memcpy(&local, matrix, sizeof(local));
  light->SetLocalMatrix(local);
  light->SetPositionOnly(Vec4(matrix[12], matrix[13], matrix[14], 1.0f));
  light->Animate();
  light->Update();
  if (c_RENDERER* renderer = c_RENDERER::Get()) renderer->AddDynamicLight(light);
}
void DestroyParticleLight(void* slot) { delete static_cast<c_ENTITY_LIGHT*>(slot); }

// The beams of the scene's spot lights, faded by the level's fog; they go
// with the dynamic lights when the options switch those off.
LightVolumePass g_lightVolumes;
void LightVolumesBegin() {
  if (g_RendererSettings.dynamicLights) g_lightVolumes.Begin(c_RENDERER::Get());
}
void LightVolumesAdd(c_ENTITY_LIGHT* light) {
  c_RENDERER* renderer = c_RENDERER::Get();
  if (!g_RendererSettings.dynamicLights || !renderer || !renderer->m_camera) return;
  const auto* atmosphere = dynamic_cast<const c_ATMOSPHERE*>(renderer->m_atmosphere);
  const c_VECTOR4 fog = atmosphere ? atmosphere->GetFogConstants() : Vec4(0, 0, 0, 0);
  c_VECTOR4 camera;
  renderer->m_camera->GetPosition(camera);
  const float fade =
      LightVolumeFade(light->GetWorldPosition(), renderer->m_cameraPosition, fog.z > 0.0f, fog, g_ViewDistance);
  g_lightVolumes.Add(*light, camera, fade);
}
void LightVolumesEnd() { g_lightVolumes.End(); }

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

// The frame the main loop asks for: the game view draws it, then a save's
// picture asked for while no frame was drawn is taken from it (first pass)
// and a running video capture grabs it.
void DrawGameFrame(int32_t pass) {
  RenderGameFrame(pass);
  if (pass == 0) CGameSaves::FlushPendingThumbnail();
  VideoCaptureGrabFrame();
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
  s.initGameView = InitGameView;
  s.gameViewCheckDevice = GameViewCheckDevice;
  s.showResizePicture = ShowSplashPicture;
  // Around a display-mode change the objects' entities give back their
  // device resources and take them again.
  s.setObjectVisualsActive = [](int32_t active) { ReleaseAllVisualResources(active); };
  s.renderGameFrame = view_wiring_cpp::DrawGameFrame;
  s.cameraTick = CameraTick;
  s.cameraUpdateFrame = CameraUpdateFrame;
  s.cameraApplySecondViewOffset = CameraSecondPassOffset;
  s.cameraTrackHoldsGame = CameraTrackHoldsGame;
  s.cameraTrackKeepsAllTicks = IsCameraTrackPlaying;
  s.ingameControlInput = view_wiring_cpp::ControlInput;
  RegisterCameraConsoleItems();
  RegisterScreenTextConsoleItems();
  SetScreenTextPrinter([](int32_t column, int32_t row, const char* text) { ScreenTextPrintAt(column, row, "%s", text); });
  SetScriptScreenPrint([](const char* text) { ScreenTextPrintf("%s", text); });
  CameraTrackContentHooks hooks;
  hooks.playSound = view_wiring_cpp::PlayTrackSound;
  hooks.preloadSound = view_wiring_cpp::PreloadTrackSound;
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
  // The console's shader reload: the materials' shaders, then the particle
  // shader and the terrain effect through the hooks above.
  g_EngineConsoleHooks.reloadShaders = [] {
    if (c_MATERIAL_MANAGER* materials = c_MATERIAL_MANAGER::Get()) materials->ReloadShaders();
  };
  static const ParticleMeshHooks meshes{view_wiring_cpp::CreateParticleMesh, view_wiring_cpp::DestroyParticleMesh,
                                         view_wiring_cpp::ParticleMeshFrames};
  ParticleSetMeshHooks(&meshes);
  static const ParticleLightHooks lights{view_wiring_cpp::CreateParticleLight, view_wiring_cpp::SetParticleLight,
                                         view_wiring_cpp::DestroyParticleLight};
  ParticleSetLightHooks(&lights);
  g_RendererEffectHooks.lightVolumesBegin = view_wiring_cpp::LightVolumesBegin;
  g_RendererEffectHooks.lightVolumesAdd = view_wiring_cpp::LightVolumesAdd;
  g_RendererEffectHooks.lightVolumesEnd = view_wiring_cpp::LightVolumesEnd;
  // The device layer's 3D line lists, in the main view's projection.
  g_RendererEffectHooks.drawLines3D = [] {
    if (c_RENDERER* renderer = c_RENDERER::Get()) UserInterface::SetLinesViewProjection(renderer->m_viewProjection);
    UserInterface::DrawLines();
  };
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
