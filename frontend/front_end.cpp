/*
 * One call registers the front end's screens, loading screen, options console and profile hooks.
 */
#include "frontend/front_end.h"

#include "frontend/loading_screen.h"
#include "frontend/main_menu.h"
#include "frontend/options_record.h"
#include "frontend/player_profile.h"

void InstallFrontEnd() {
  RegisterFrontEndScreens();
  InstallLoadingScreen();
  RegisterOptionsConsole();
  InstallProfileHooks();
}
