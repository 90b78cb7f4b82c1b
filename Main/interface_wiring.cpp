#include "Main/interface_wiring.h"
#include "ingame/controller/ingame_control.h"
#include "Main/control_wiring.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/3dCore/particles/particle_settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_sample.h"
#include "Core/Sound/sound_settings.h"
#include "Core/Sound/video_player.h"
#include "Main/frontend_wiring.h"
#include "Main/input_capture.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/codepage.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "frontend/screen_manager.h"
#include "game/objects/command_buttons.h"
#include "ingame/describe/research_text.h"
#include "ingame/describe/type_description.h"
#include "ingame/windows/ingame_windows.h"
#include "platform/input/dik.h"
#include "platform/resources/resource_pack.h"
#include "platform/window/clipboard.h"
#include "ui/control.h"
#include "ui/control_services.h"
#include "ui/edit_console_line.h"
#include "ui/ime.h"
#include "ui/interface_console.h"
#include "ui/interface_input.h"
#include "ingame/build/build_panels.h"
#include "ui/interface_settings.h"
#include "ui/layout_tool.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"
#include "view/icon_preview.h"
#include "view/screen_text.h"

namespace interface_wiring_cpp {

// Key up of Print Screen: a numbered screenshot of the next frame. F9, F10
// and F11 are the capture hot keys (start, stop, pause the video) while
// their console switches are on.
int32_t CaptureKey(uint32_t keyCode) {
  if (keyCode == DIK_F9) return CaptureHotKeyStart();
  if (keyCode == DIK_F10) return CaptureHotKeyStop();
  if (keyCode == DIK_F11) return CaptureHotKeyPause();
  if (keyCode != DIK_SYSRQ || !D3DInterface::Exists()) return 0;
  D3DInterface::RequestScreenshot(nullptr);
  return 1;
}

// The program's own resource pack beside it; a missing one leaves every
// template and string unfound, a damaged one is reported.
void OpenProgramResources() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  const std::string path = Resources_PathBesideProgram(kProgramResourcePack);
  if (!std::filesystem::exists(path)) return;
  std::string error;
  if (!Resources_OpenProgramPack(path.c_str(), &error)) LogWarning("%s", error.c_str());
}

void ClipboardSet(const char* text) { Clipboard_SetText(text); }
bool ClipboardGet(char* buffer, int32_t size) {
  std::string text;
  if (size <= 0 || !Clipboard_GetText(&text)) return false;
  std::snprintf(buffer, size_t(size), "%s", text.c_str());
  return true;
}

void InitInterfaceEntry(int32_t width, int32_t height) {
  OpenProgramResources();
  InitInterface(width, height);
  // Interface effects (the minimap's signs) are fitted to the screen.
  ParticlesSetScreenSize(width, height);
  SetInterfaceScheme(kInterfaceSchemeFile);
}

// The front end's page goes first, then every window; keep 0 is the
// shutdown: the scheme goes too, while the device still exists.
void CloseInterfaceWindowsEntry(int32_t keep) {
  FrontEndCloseScreen(keep);
  CloseConsoleLine();
  CloseIngameWindows();
  RemoveAllInterfaceWindows();
  // The input context of a closed window's edit holds that window and its
  // textures: it goes now, while the device still exists.
  ImeEndClosedEntry();
  if (!keep) UnloadInterfaceScheme();
}

// The controls' sounds, music and movies through the sound engine.
void PlayInterfaceSound(const char* name) {
  CString file;
  file.Format("Interface\\%s.wav", name);
  if (CSoundSample* sample = GetSoundSample(file.c_str(), 0, 0)) {
    PlayUISound(sample);
    sample->Release();
  }
}

int32_t g_musicRepeatToken = 0;

void* OpenMovie(const char* fileName, int32_t volume, int32_t* width, int32_t* height) {
  auto* player = new CVideoPlayer;
  if (!player->Open(fileName, 1, g_VolumeTable[volume & 0xFF])) {
    delete player;
    return nullptr;
  }
  *width = player->Renderer() ? player->Renderer()->width : 0;
  *height = player->Renderer() ? player->Renderer()->height : 0;
  return player;
}

int32_t CopyMovieFrame(void* movie, D3DTexture* texture) {
  auto* player = static_cast<CVideoPlayer*>(movie);
  if (!player->HasNewFrame() || !texture->GetD3DTexture()) return 0;
  player->UpdateTexture(texture->GetD3DTexture(), 1);
  return 1;
}

// A frame's interface particle effect: the instance, its screen point and
// the interface clock it was last stepped to.
struct FrameEffect {
  c_PARTICLE_EFFECT* effect = nullptr;  // one reference
  c_PARTICLE_INSTANCE* instance = nullptr;
  float x = 0, y = 0;
  uint32_t clock = 0;
  bool stepped = false;
};

void* StartFrameEffect(const char* name, int32_t x, int32_t y, int32_t ready) {
  if (!name || !*name || !CFileManager::FindEntry(name, nullptr)) return nullptr;
  c_PARTICLE_EFFECT* effect = ParticleEffectLoad(name);
  if (!effect) return nullptr;
  c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
  if (!instance || !instance->Start(effect)) {
    delete instance;
    ParticleEffectRelease(effect);
    LogWarning("interface: frame effect %s does not start", name);
    return nullptr;
  }
  if (ready)
    for (int32_t i = 0; i < 1000 && !instance->HasPlayedOnce(); ++i) instance->Update(nullptr, nullptr);
  else
    instance->Update(nullptr, nullptr);
  auto* f = new FrameEffect;
  f->effect = effect;
  f->instance = instance;
  f->x = float(x);
  f->y = float(y);
  return f;
}

// One step a clock unit (30 a second), at most three a frame.
void StepFrameEffect(void* handle, uint32_t clock) {
  auto* f = static_cast<FrameEffect*>(handle);
  if (!f) return;
  const uint32_t steps = f->stepped ? std::min<uint32_t>(clock - f->clock, 3) : 0;
  f->stepped = true;
  f->clock = clock;
  for (uint32_t i = 0; i < steps; ++i) f->instance->Update(nullptr, nullptr);
}

void MoveFrameEffect(void* handle, int32_t dx, int32_t dy) {
  if (auto* f = static_cast<FrameEffect*>(handle)) f->x += float(dx), f->y += float(dy);
}

void DrawFrameEffect(void* handle, int32_t lowest, int32_t highest, uint32_t colour) {
  auto* f = static_cast<FrameEffect*>(handle);
  if (f && D3DInterface::Exists()) ParticleInstanceDrawAt(f->effect, f->instance, f->x, f->y, lowest, highest, colour);
}

void ReleaseFrameEffect(void* handle) {
  auto* f = static_cast<FrameEffect*>(handle);
  if (!f) return;
  delete f->instance;
  ParticleEffectRelease(f->effect);
  delete f;
}

void InstallControlServices() {
  InterfaceControlServices s{};
  s.playSound = PlayInterfaceSound;
  s.stopSoundEffects = [] { StopSoundEffects(); };
  // Text reveals' sounds: a sample by its own name, held by the glyphs.
  s.loadSoundSample = [](const char* name) -> void* { return GetSoundSample(name, 0, 0); };
  s.playSoundSample = [](void* sample) { PlayUISound(static_cast<CSoundSample*>(sample)); };
  s.releaseSoundSample = [](void* sample) { static_cast<CSoundSample*>(sample)->Release(); };
  s.startMusic = [](const char* name, int32_t once) {
    PlayMusicFile(name, once ? nullptr : &g_musicRepeatToken, 0);
  };
  s.stopMusic = StopMusicNow;
  s.fadeOutMusic = [] { StopMusic(0); };
  s.videoVolume = [] { return int32_t(VideoVolume); };
  s.openMovie = OpenMovie;
  s.runMovie = [](void* m) { return int32_t(static_cast<CVideoPlayer*>(m)->Run()); };
  s.pauseMovie = [](void* m) { static_cast<CVideoPlayer*>(m)->Pause(); };
  s.rewindMovie = [](void* m) { return int32_t(static_cast<CVideoPlayer*>(m)->Rewind()); };
  s.movieFinished = [](void* m) { return int32_t(static_cast<CVideoPlayer*>(m)->IsFinished()); };
  s.copyMovieFrame = CopyMovieFrame;
  s.closeMovie = [](void* m) { delete static_cast<CVideoPlayer*>(m); };
  s.renderPreview = RenderIconPreview;
  s.gamePaused = [] { return g_ShellServices.gameIsPaused ? g_ShellServices.gameIsPaused() : 0; };
  s.startFrameEffect = StartFrameEffect;
  s.stepFrameEffect = StepFrameEffect;
  s.moveFrameEffect = MoveFrameEffect;
  s.drawFrameEffect = DrawFrameEffect;
  s.releaseFrameEffect = ReleaseFrameEffect;
  SetInterfaceControlServices(s);
}

// Leaving the game from its menu: the session ends and the main menu
// comes back.
void EndGameToMenu() { ReturnToFrontEnd(); }

// The windows' frame, then the front end's benchmark dialogs.
void WindowManagerFrameEntry(int32_t) {
  SetInterfaceClock(LoopTime);
  UpdateInterface();
  FrontEndWindowFrame();
}

}  // namespace interface_wiring_cpp

void DrawInterfaceFrame() {
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
}

void InstallInterfaceShellServices() {
  InstallInterfaceDrawing();
  // Command-button descriptions take their value and research lines from
  // the object texts.
  CommandButtonHooks buttons = GetCommandButtonHooks();
  buttons.requiredResearch = [](ParamID id, CWString& t) { return AppendRequiredResearchText(id, t, true, 0); };
  buttons.nextUpgradeResearch = [](ParamID id, CWString& t) { return AppendNextUpgradeResearchText(id, t, true, 0); };
  buttons.designParameters = [](ParamID id, CWString& t) {
    const int length = t.GetLength();
    AppendTypeWithPartsText(id, t, true);
    return t.GetLength() != length;
  };
  buttons.partParameters = [](ParamID id, CWString& t) {
    const int length = t.GetLength();
    AppendTypeValuesText(id, t, true, 0, -1.0f, false, false);
    return t.GetLength() != length;
  };
  SetCommandButtonHooks(buttons);
  interface_wiring_cpp::InstallControlServices();
  RegisterInterfaceConsoleItems();
  SetInterfaceMessageHook(ConsoleLineInputHook);
  WindowManagerHooks hooks{};
  hooks.captureKey = interface_wiring_cpp::CaptureKey;
  hooks.recordMessage = InputCaptureRecordMessage;
  hooks.layoutToolKey = LayoutToolUpdate;
  hooks.updateTools = UpdateInterfaceTools;
  hooks.gameInput = GameViewInputHook;
  // The interface draws without multisampling and leaves the device's
  // default states behind it.
  hooks.setMultisampling = D3DInterface::SetMultisample;
  hooks.restoreRenderStates = [] {
    if (D3DStateManager::Exists()) D3DStateManager::RestoreDefaultStates(0);
  };
  InterfaceToolServices tools{};
  tools.setClipboard = interface_wiring_cpp::ClipboardSet;
  tools.getClipboard = interface_wiring_cpp::ClipboardGet;
  // The layout tool's and the camera panel's lines go to the game view's
  // screen-text grid, which they switch on.
  tools.printAt = [](int32_t column, int32_t row, const char* text) {
    ScreenTextEnable(1);
    ScreenTextPrintAt(column, row, "%s", text);
  };
  SetInterfaceToolServices(tools);
  SetWindowManagerHooks(hooks);
  ShellServices& s = g_ShellServices;
  s.initDirectInput = [](int32_t width, int32_t, int32_t fullScreen) { InitDirectInput(width, fullScreen); };
  s.pollInput = [](int32_t flags) {
    PollInput(uint32_t(flags));
    ImeInputPassDone();
  };
  s.installImeWindowHook = InstallImeWindowHook;
  s.acquireInput = [](int32_t on) { return AcquireInput(on); };
  // After a display-mode change the pointer's speed and clip follow the new mode.
  s.resetInputArea = [](int32_t width, int32_t, int32_t fullScreen) { SetMouseOptions(width, fullScreen); };
  s.shutdownInput = ShutdownInput;
  s.inputMouseX = GetMouseX8;
  s.inputMouseY = GetMouseY8;
  s.initInterface = interface_wiring_cpp::InitInterfaceEntry;
  s.closeInterfaceWindows = interface_wiring_cpp::CloseInterfaceWindowsEntry;
  s.windowManagerFrame = interface_wiring_cpp::WindowManagerFrameEntry;
  InstallFrontEndShellServices();
  // The windows of a running game stand over the game view.
  InstallIngameWindows();
  // The build panel and its lists.
  InstallBuildPanels();
  InstallFrontEndIngameEntries();
  SetIngameEndGame(interface_wiring_cpp::EndGameToMenu);
  s.ingameConsoleOutput = [](const char16_t* text) { AddConsoleMessage(CWString(text)); };
  // A line naming a record places objects (the developer commands' creation).
  s.ingameConsoleUnknownLine = [](const char* line) -> int { return OnConsoleUnknownLine(line); };
}
