#include "Main/view_wiring.h"
#include "Main/control_wiring.h"

#include "Main/shell_services.h"
#include "game/saves/save_blocks.h"
#include "view/game_view.h"
#include "view/graphics_settings.h"

void InstallGameViewShellServices() {
  InstallGameView();
  InstallGameControlShellServices();
  ShellServices& s = g_ShellServices;
  s.enumerateDisplayModes = EnumerateDisplayModes;
  s.chooseDisplayMode = [](const char* commandLine, int32_t* width, int32_t* height, int32_t* fullScreen) {
    return ChooseStartDisplayMode(width, height, fullScreen, commandLine, 1, 1024, 768);
  };
  s.createGameDevice = CreateGameDevice;
  s.isDisplayModeAvailable = IsDisplayModeAvailable;
  s.storeDisplayMode = SaveCurrentDisplayMode;
  s.renderGameFrame = RenderGameFrame;
  SetSaveBlockHandler(SAVE_BLOCK_VIEW, {SaveViewState, LoadViewState});
}
