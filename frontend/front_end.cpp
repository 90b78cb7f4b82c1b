#include "frontend/front_end.h"

#include "frontend/loading_screen.h"
#include "frontend/main_menu.h"

void InstallFrontEnd() {
  RegisterFrontEndScreens();
  RegisterFrontEndConsoleItems();
  InstallLoadingScreen();
}
