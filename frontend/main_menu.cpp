/*
 * Routes button commands from the main menu and the network notice page to the next screen, places
 * the version label, and ties front-end screen ids to the functions that create them.
 * RegisterFrontEndScreens sets up that table once, and the handlers then name their targets by id
 * in OpenScreen. Both handlers return 1 for a command they act on and hand other messages to
 * CScreen::HandleMessage. The notice page is an optional stop between the menu and the network
 * wizard.
 */
#include "frontend/main_menu.h"


#include "engine/Misc/language.h"
#include "engine/Misc/registry.h"
#include "frontend/campaign_screen.h"
#include "frontend/credits.h"
#include "frontend/intro.h"
#include "frontend/lobby.h"
#include "frontend/network_pages.h"
#include "frontend/options_screen.h"
#include "frontend/profiles_screen.h"
#include "frontend/save_load_screen.h"
#include "frontend/skirmish_lists.h"
#include "frontend/slide_show.h"
#include "frontend/update_check.h"
#include "frontend/skirmish_screen.h"
#include "ui/control.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/screen_registry.h"

namespace main_menu_cpp {

// These values are matched against wParam of WMSG_COMMAND. kNetwork is also the id of the continue
// button on the notice page, so changing it affects both screens.
enum : int32_t {
  kCampaigns = 1155,
  kSkirmish = 1001,
  kNetwork = 1007,
  kLoad = 1006,
  kSettings = 1012,
  kRaceCampaignsFirst = 1002,  // 1002..1005: one race's campaigns (not in the main menu's template)
  kRaceCampaignsLast = 1005,
};

CInterfaceWindow* CreateMainMenu() { return new CMainMenuScreen; }
CInterfaceWindow* CreateNetworkInfo() { return new CNetworkInfoScreen; }

}  // namespace main_menu_cpp

using namespace main_menu_cpp;

int32_t CMainMenuScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) {
    ShowVersionLabel(this, 0);
    return CScreen::HandleMessage(message, wParam, lParam);
  }
  if (message != WMSG_COMMAND) return CScreen::HandleMessage(message, wParam, lParam);
  switch (int32_t(wParam)) {
    case kSkirmish:
      // Needs both a level and a game type; if either is missing, a message is shown and no screen
      // is opened. The network case makes the same two checks with 1 instead of 0.
      if (AnyLevelAvailable(0) && AnyGameTypeAvailable(0)) OpenScreen(SCREEN_SKIRMISH, -1, 0, 0);
      else ShowFrontEndMessage("translateOptionNotAvailable");
      return 1;
    case kNetwork:
      // A nonzero ShowEnterNetworkInfo puts the notice page first; zero goes straight to the
      // wizard.
      if (AnyLevelAvailable(1) && AnyGameTypeAvailable(1))
        OpenScreen(ReadInterfaceSetting("ShowEnterNetworkInfo", 0) ? SCREEN_NETWORK_NOTICE : SCREEN_NETWORK_WIZARD, -1, 0,
                   0);
      else ShowFrontEndMessage("translateOptionNotAvailable");
      return 1;
    case kCampaigns:
      // -1 lies outside the race indexes 0 to 3 used below, so it selects no single race.
      OpenCampaignChoice(-1);
      return 1;
    case kRaceCampaignsFirst:
    case kRaceCampaignsFirst + 1:
    case kRaceCampaignsFirst + 2:
    case kRaceCampaignsLast:
      // The ids must stay consecutive, because the race index is the distance from the first: 1004
      // - 1002 gives 2.
      OpenCampaignChoice(int32_t(wParam) - kRaceCampaignsFirst);
      return 1;
    case kLoad:
      OpenScreen(SCREEN_LOAD, -1, 0x670004, 0);
      return 1;
    case kSettings:
      OpenScreen(SCREEN_OPTIONS, -1, 0, 0);
      return 1;
    case CONTROL_BACK:
      OpenScreen(SCREEN_PROFILES, -1, 1, 0);
      return 1;
    default:
      return CScreen::HandleMessage(message, wParam, lParam);
  }
}

CNetworkInfoScreen::CNetworkInfoScreen() {
  // A style of zero or more means the notice page already has a dialog record, so nothing is added
  // or replaced.
  if (GetDialogFrameStyle(SCREEN_NETWORK_NOTICE) >= 0) return;
  AddDialogRecord(SCREEN_NETWORK_NOTICE, GetDialogFrameStyle(SCREEN_NETWORK_WIZARD));
  // Copies the main menu's styles for these buttons to the notice page; a button without an
  // override there is skipped.
  for (int32_t id : {int32_t(kNetwork), int32_t(CONTROL_BACK), int32_t(CONTROL_EXIT)}) {
    int32_t style = -1;
    if (GetControlOverride(SCREEN_MAIN_MENU, id, &style, nullptr, nullptr))
      AddControlOverride(SCREEN_NETWORK_NOTICE, id, style);
  }
}

int32_t CNetworkInfoScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Without its own continue text, the button borrows the main menu's network caption. There is no
  // return here, so the open message still reaches the base class.
  if (message == WMSG_OPEN && !HasTranslation("translateMainMenuEnterNetworkContinue") && GetControl(kNetwork))
    SetControlText(kNetwork, FrontEndText("translateMainMenuNetwork"));
  if (message == WMSG_COMMAND && int32_t(wParam) == kNetwork) {
    OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
    return 1;
  }
  if (message == WMSG_COMMAND && int32_t(wParam) == CONTROL_BACK) {
    OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
    return 1;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

// Adds nothing when the window is null, the format text is missing or the version can't be read. A
// nonzero append adds the suffix to the text before it is measured.
void ShowVersionLabel(CInterfaceWindow* window, int32_t append) {
  CString version;
  if (!window || !HasTranslation("translateMainMenuVersionFormat") || !GetProgramVersion(&version)) return;
  CWString text = FormatTranslated("translateMainMenuVersionFormat", version.ToWide().c_str());
  if (append) text += u" SSE";
  const CFrameStyle* style = GetFrameStyle(2);
  CInterfaceFont* font = style ? const_cast<CInterfaceFont*>(GetTextStyle(style, 0)) : nullptr;
  int32_t height = 0;
  const int32_t width = MeasureRichText(text, 0, font, 0x7FFF, &height, nullptr);
  // Anchors the label to the bottom left corner: with an interface height of 600 and a text height
  // of 20, it spans 580 to 600.
  const RECT r{0, GetInterfaceHeight() - height, width, GetInterfaceHeight()};
  auto* label = new CStaticControl;
  if (label->CreateControl(window, r, style, -1, 0)) label->SetText(text);
  // Runs whether or not the control was created, so label must not be used after this.
  label->Release();
}

void RegisterFrontEndScreens() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so any later call returns early, which also keeps the network
  // and lobby pages from being registered again.
  done = true;
  SetScreenHandlers(SCREEN_MAIN_MENU, nullptr, CreateMainMenu);
  SetScreenHandlers(SCREEN_PROFILES, nullptr, CreatePlayerProfilesScreen);
  SetScreenHandlers(SCREEN_OPTIONS, nullptr, CreateOptionsScreen);
  SetScreenHandlers(SCREEN_LOAD, nullptr, CreateSaveLoadScreen);
  SetScreenHandlers(SCREEN_CAMPAIGN_LOAD, nullptr, CreateSaveLoadScreen);
  SetScreenHandlers(SCREEN_NETWORK_NOTICE, nullptr, CreateNetworkInfo);
  SetScreenHandlers(SCREEN_SKIRMISH, nullptr, CreateSkirmishScreen);
  SetScreenHandlers(SCREEN_INTRO, nullptr, CreateIntroScreen);
  SetScreenHandlers(SCREEN_CREDITS, nullptr, CreateCreditsScreen);
  SetScreenHandlers(SCREEN_SLIDE_SHOW, nullptr, CreateSlideShowScreen);
  SetScreenHandlers(SCREEN_CAMPAIGN_SHORT, nullptr, CreateCampaignScreen);
  SetScreenHandlers(SCREEN_CAMPAIGN, nullptr, CreateCampaignScreen);
  SetScreenHandlers(SCREEN_UPDATE_CHECK, nullptr, CreateUpdateCheckScreen);
  SetScreenHandlers(SCREEN_UPDATE_SETTINGS, nullptr, CreateUpdateCheckSettingsScreen);
  SetScreenHandlers(SCREEN_UPDATE_RESULT, nullptr, CreateUpdateCheckResultScreen);
  RegisterNetworkPages();
  RegisterLobbyPages();
}
