// The standard rows of the screen registry, in registration order: template id,
// background link string id, flag. The front end attaches each page's
// procedure or creator (SetScreenHandlers); until then a page opens as a
// plain window.
#include "ui/screen_registry.h"

#include "ui/screen_ids.h"

namespace screen_registrations_cpp {

struct Row {
  int32_t templateId, backgroundStringId, flag;
  bool byProcedure;  // message procedure (else a screen class)
};

const Row kRows[] = {
    {SCREEN_LOBBY_SERVERS, 403, 0, true},          // online lobby: choice of the lobby server
    {SCREEN_LOBBY_LOGIN, 404, 0, true},            // online lobby: login
    {SCREEN_LOBBY_MAIN, 405, 1, true},             // online lobby main page
    {SCREEN_LOBBY_CONNECTING, 406, 0, true},       // online lobby: connecting
    {SCREEN_MAIN_MENU, 401, 0, false},             // main menu
    {SCREEN_NETWORK_NOTICE, 401, 0, false},        // network information
    {SCREEN_CAMPAIGN_SHORT, 412, 0, false},        // campaign choice
    {SCREEN_CAMPAIGN, 412, 0, false},              // campaign choice with difficulty text
    {SCREEN_CAMPAIGN_LOAD, 416, 0, false},         // save and load
    {SCREEN_LOAD, 421, 0, false},                  // save and load
    {SCREEN_NETWORK_LOAD, 421, 0, false},          // save and load
    {SCREEN_PROFILES, 423, 0, false},              // player profiles
    {SCREEN_OPTIONS, 431, 0, false},               // options
    {SCREEN_INTRO, 435, 0, false},                 // intro
    {SCREEN_CREDITS, 437, 0, false},               // credits
    {SCREEN_SLIDE_SHOW, -1, 1, false},             // slide show
    {SCREEN_UPDATE_RESULT, 444, 0, false},         // update check result
    {SCREEN_UPDATE_CHECK, 448, 0, false},          // update check
    {SCREEN_UPDATE_SETTINGS, 449, 0, false},       // update check settings
    {SCREEN_NETWORK_WIZARD, 407, 0, true},         // network wizard: connection type
    {SCREEN_NETWORK_SESSIONS, 408, 0, true},       // network wizard: sessions
    {SCREEN_NETWORK_HOST_SETUP, 409, 1, true},     // network wizard: host's game set-up
    {SCREEN_NETWORK_CLIENT_SETUP, 410, 1, true},   // network wizard: joined player's game set-up
    {SCREEN_NETWORK_JOIN_PROGRESS, 434, 0, true},  // network wizard: connecting to a running game
    {SCREEN_NETWORK_JOIN_RUNNING, 410, 0, true},   // network wizard: joined player's second layout
    {SCREEN_SKIRMISH, 402, 0, false},              // skirmish
};

}  // namespace screen_registrations_cpp

// Runs once, before the first lookup (a static object of a library file
// that nothing else names would not be linked into the program).
void RegisterStandardScreens() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const screen_registrations_cpp::Row& r : screen_registrations_cpp::kRows) {
    if (r.byProcedure) RegisterScreenProc(nullptr, r.templateId, r.backgroundStringId, r.flag);
    else RegisterScreenClass(nullptr, r.templateId, r.backgroundStringId, r.flag);
  }
}
