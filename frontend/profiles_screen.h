// The player profile page (template 105): pick, create or delete a player
// profile, then enter the main menu.
#pragma once

#include <vector>

#include "frontend/player_profile.h"
#include "frontend/screen_manager.h"

enum : int32_t {
  PROFILES_LIST = 1240,
  PROFILES_NAME = 1241,
  PROFILES_ENTER = 1005,
  PROFILES_DELETE = 1366,
};

class CPlayerProfilesScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void FillList();
  int32_t Enter();
  void EnterMainMenu();

  std::vector<ProfileEntry> m_profiles;
  int32_t m_deleteAnswer = -1;
};

CInterfaceWindow* CreatePlayerProfilesScreen();

// Shows the low-disk-space warning once per run when less than 10 MB are free.
void WarnLowDiskSpace();
// Free-space test of the page (tests); null: the saves' check.
void SetProfilesScreenSpaceCheck(int32_t (*check)(uint32_t megabytes));
