// The resident in-game windows while a game runs (the main window, the
// message window, the minimap and the picture-in-picture window) and the
// least controller behind them: the game menu on Escape and the menu
// button, the end-game question, the map and picture-in-picture toggles.
// The in-game controller takes these entries over when it lands.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"

class CIngameInterface;
class CMessageWindow;
class CMinimapDialog;
class CPipWindow;

// Fills the in-game services with the least controller's entries.
void InstallIngameWindows();
// Builds and opens the resident windows (nothing when they exist).
void OpenIngameWindows();
// Closes and releases them, with every in-game dialog still open.
void CloseIngameWindows();
// True while CloseIngameWindows closes the game's dialogs: a dialog closed
// with the game gives no order into it.
int32_t IngameWindowsClosing();
int32_t IngameWindowsOpen();
// 1 while a human game player other than the local one has a player in the
// active world that is still in the game and not defeated.
int32_t AreOtherPlayersActive();
// The local player lost: the defeat dialog (network rules, another human
// still playing, no replay); 0 when the caller shows its plain notice.
int32_t OpenDefeatNotice(int32_t endMarker);
// Once per interface frame: opens the windows when a game runs, closes them
// when it ended, and carries out a requested end of the game.
void IngameWindowsFrame();
// The window manager's in-game input step: while the windows are open and
// no window holds the input capture, the release of Escape opens the game
// menu; -1 passes every other message on.
int32_t IngameInputHook(uint32_t message, const struct InterfaceEvent& event, uint32_t mods);
// What ends the game and returns to the menu scene, and what restarts it
// (the program fills them).
void SetIngameEndGame(void (*endGame)());
void SetIngameRestart(void (*restart)());
// The end or the restart of the game at the next interface frame: never
// inside a tick or a window's own callback.
void RequestIngameEnd();
void RequestIngameRestart();

CIngameInterface* GetMainInterface();
CMessageWindow* GetMessageWindow();
CMinimapDialog* GetMinimapDialog();
CPipWindow* GetPipWindow();

// The controller's writers into the message window.
void AddConsoleMessage(const CWString& text);
// A chat text from a peer: escaped so its markup shows literally, then to
// the chat history dialog when open, else to the message window as a chat row.
void AddChatMessage(const CWString& sender, const CWString& text);

// The alliance-proposal watch: the ticks left before a proposal may open
// again and the game tick last examined (saved with the interface).
void GetAllianceProposalWatch(int32_t* delay, int32_t* tick);
void SetAllianceProposalWatch(int32_t delay, int32_t tick);

// The map and picture-in-picture toggles.
void ShowMinimapDialog(int32_t show, int32_t animate);
void SetPipMode(int32_t toggle, int32_t animate);
int32_t IsPipOn();
// On, not held by a briefing and the window shown.
int32_t IsPipShown();
// A briefing overlay hides the view (1) and gives it back (0) when the player
// has it on.
void HoldPipView(int32_t hold);
