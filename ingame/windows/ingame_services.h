// What the in-game windows call in the in-game controller (shortcut keys,
// openers of the panels and dialogs, the map and picture-in-picture state,
// the end-game questions). Every entry has a working default that the
// controller replaces when it lands (docs/interface.md lists them).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "platform/window/win_types.h"

struct IngameServices;

// The left edge a window or row reaching down to `bottom` takes beside the
// agents panel's items (the portraits, widened by the group icons that reach
// above `bottom`), plus `margin`; `fallback` while no panel is shown.
int32_t AgentsPanelClearLeft(int32_t bottom, int32_t margin, int32_t fallback);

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
  // The boxes the agents panel's items fill, for windows that keep clear of
  // it: its portraits (upper) and the two halves of its group icons; 0 while
  // no agents panel is shown.
  int32_t (*agentsPanelRects)(RECT* upper, RECT* lower1, RECT* lower2);
  // Issues an order without objects for the local player (the caller's
  // reference stays the caller's). Default: the game control's order entry
  // (pending on the local player in a single-player game, sent through the
  // lock step in a network game; nothing during replay playback).
  void (*issueCommand)(class CCommand* command);
  // The alliance dialog's questions to the session: a player's round-trip
  // time in ms (-1: none shown), whether the selection holds units the
  // local player may give away.
  int32_t (*playerPing)(int32_t player);
  int32_t (*hasGiveableSelection)();
  // The defeat dialog's end: the question with an empty text (OK at once),
  // the statistics, whether another human plays.
  void (*showQuestionMessage)(const CWString& text, int32_t marker, int32_t victory, int32_t defeat);
  void (*openStatisticsDialog)(int32_t end, int32_t notify, int32_t victory, int32_t defeat);
  // Shows or hides the in-game interface's windows (not remembered).
  void (*showInterface)(int32_t show);
  // A briefing window is shown (1) or gone (0): message line 1 and 2 wait.
  void (*briefingShown)(int32_t shown);
  int32_t (*isAnotherHumanPlaying)();
  // The next 30 per-tick proposal checks open nothing.
  void (*delayAllianceProposals)();
  // Joining players: refuse one; the session's transfer-progress receiver
  // (null callback: none).
  void (*cancelJoiningClient)(int32_t networkId);
  void (*setTransferProgressCallback)(int32_t (*callback)(int32_t id, int64_t done, int64_t total, void* context),
                                      void* context);
  // The corruption offers of the active world (default: the placed agents
  // of players the local player is not allied with).
  void (*collectCorruptionOffers)(std::vector<struct CorruptionOffer>* offers);
  // Sends a chat text to a mask of player slots (network games).
  void (*sendChatMessage)(const CWString& text, uint32_t mask);
  // Runs a console line (the chat input line outside network games).
  void (*executeConsoleLine)(const char* line);
};

// One agent offered for corruption.
struct CorruptionOffer {
  int32_t agentType = 0;
  int32_t owner = -1;
  int32_t price = 0;
  int32_t priceKind = 0;
  int32_t probability = 0;
  int32_t status = 0;  // 0 offered, 1 another corruption runs, 3 being corrupted, 4 corrupted
  bool operator==(const CorruptionOffer&) const = default;
};

// An order of a type with its x, y and 16-bit z fields through issueCommand.
void IssuePlayerOrder(int32_t type, int32_t x, int32_t y, int32_t z);

void SetIngameServices(const IngameServices& services);
const IngameServices& GetIngameServices();
// Puts the defaults back (tests).
void ResetIngameServices();
