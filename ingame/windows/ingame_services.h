// What the in-game windows call in the in-game controller (shortcut keys,
// openers of the panels and dialogs, the map and picture-in-picture state,
// the end-game questions). Every entry has a working default that the
// controller replaces when it lands (docs/interface.md lists them).
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"

struct IngameServices {
  // An input capture or capture replay runs: dialogs neither pause nor close
  // on their shortcut.
  int32_t (*isCaptureActive)();
  // The pressed key word triggers that interface command's shortcut.
  int32_t (*isShortcutKey)(int32_t command, uint32_t key);
  // Appends a line break and the key text of the command's binding; 0 when
  // no key is bound.
  int32_t (*appendShortcutKeyText)(int32_t command, CWString* text);
  // A mission script marked the interface button with that index.
  int32_t (*isButtonMarked)(int32_t index);
  // Runs an interface command as its shortcut would (467 picture-in-picture,
  // 480 build panel, 483 map, 484 command panel).
  void (*dispatchShortcut)(int32_t command, int32_t flag);
  void (*openGameMenu)();
  void (*openBriefingsOrGoals)(int32_t which);
  void (*openMoneyConfig)();
  void (*openAllianceDialog)();
  void (*openResearchTree)();
  void (*openUnitDesigner)();
  // Menu items: save and load pages (0 save, 1 save replay, 3 load), the
  // in-game options page, the restart and end-game questions.
  void (*openSaveLoad)(int32_t mode);
  void (*openOptions)();
  void (*askRestart)();
  void (*askEndGame)();
  // Panel states the main window's panel buttons follow.
  int32_t (*isMinimapOpen)();
  int32_t (*isCommandPanelShown)();
  int32_t (*isBuildPanelOpen)();
  int32_t (*isPipOn)();
  int32_t (*isPipFirstPerson)();
  // The map: show or hide it, and its clicks (0 left, 1 right, 2 left double,
  // 3 right double) with a cell.
  void (*showMinimapDialog)(int32_t show, int32_t animate);
  void (*mapClick)(int32_t kind, int32_t x, int32_t y);
  // Picture-in-picture buttons and the frame the camera draws into.
  void (*setPipMode)(int32_t toggle, int32_t animate);
  void (*setPipFirstPersonMode)();
  void (*setPipObject)();
  void (*applyPipState)();
  // Player options of the front end.
  int32_t (*toolTipsDisabled)();
  int32_t (*showResearchIcons)();
  int32_t (*consoleScrollSpeed)();
  // The maximum number of message rows (default 10).
  int32_t (*maxMessageRows)();
  // Width of the bottom-left group panel kept free by the message window.
  int32_t (*groupPanelHeight)();
  // Issues a player order without objects (type 144: a marked button).
  void (*issuePlayerCommand)(int32_t type, int32_t a, int32_t b, int32_t c);
  // Sends a chat text to a mask of player slots (network games).
  void (*sendChatMessage)(const CWString& text, uint32_t mask);
  // Runs a console line (the chat input line outside network games).
  void (*executeConsoleLine)(const char* line);
};

void SetIngameServices(const IngameServices& services);
const IngameServices& GetIngameServices();
// Puts the defaults back (tests).
void ResetIngameServices();
