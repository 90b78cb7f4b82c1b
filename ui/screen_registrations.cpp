// The standard rows of the screen registry, in registration order: template id,
// background link string id, flag. The front end attaches each page's
// procedure or creator (SetScreenHandlers); until then a page opens as a
// plain window.
#include "ui/screen_registry.h"

namespace screen_registrations_cpp {

struct Row {
  int32_t templateId, backgroundStringId, flag;
  bool byProcedure;  // message procedure (else a screen class)
};

const Row kRows[] = {
    {112, 403, 0, true},    // online lobby: choice of the lobby server
    {111, 404, 0, true},    // online lobby: login
    {15552, 405, 1, true},  // online lobby main page
    {110, 406, 0, true},    // online lobby: connecting
    {103, 401, 0, false},   // main menu
    {15621, 401, 0, false}, // network information
    {165, 412, 0, false},   // campaign choice
    {15534, 412, 0, false}, // campaign choice with difficulty text
    {15530, 416, 0, false}, // save and load
    {15540, 421, 0, false}, // save and load
    {15570, 421, 0, false}, // save and load
    {105, 423, 0, false},   // player profiles
    {15520, 431, 0, false}, // options
    {15577, 435, 0, false}, // intro
    {15579, 437, 0, false}, // credits
    {15580, -1, 1, false},  // slide show
    {15618, 444, 0, false}, // update check result
    {15620, 448, 0, false}, // update check
    {15619, 449, 0, false}, // update check settings
    {106, 407, 0, true},    // network wizard: connection type
    {107, 408, 0, true},    // network wizard: sessions
    {108, 409, 1, true},    // network wizard: host's game set-up
    {109, 410, 1, true},    // network wizard: joined player's game set-up
    {114, 434, 0, true},    // network wizard: connecting to a running game
    {15586, 410, 0, true},  // network wizard: joined player's second layout
    {104, 402, 0, false},   // skirmish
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
