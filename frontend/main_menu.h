// The main menu (template 103) and the network notice (15621).
#pragma once

#include "frontend/screen_manager.h"

class CMainMenuScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

class CNetworkInfoScreen : public CScreen {
 public:
  // A scheme without a record for the notice gets one: the frame style of
  // the network set-up's page (106) and the main menu's styles for its
  // buttons 1007, 1469 and 1000.
  CNetworkInfoScreen();
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

// The program version in the window's bottom-left corner ("SSE" appended
// with the flag); nothing without the format text or a version.
void ShowVersionLabel(CInterfaceWindow* window, int32_t append);

// Attaches the front end's page classes to their registry rows.
void RegisterFrontEndScreens();
