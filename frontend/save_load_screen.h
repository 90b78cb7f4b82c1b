// The save and load screen: lists the saves (or replays) of a save folder,
// saves the running game under a new number or over a chosen save, deletes
// and loads. In the front end it is page 15540 (load, a tab per campaign
// race with saves, skirmish and, for replays, network) or 15530 (one
// campaign's or the skirmish saves); in a running game the in-game menu
// opens it as a window (157 save, 15546 load after the game ended, 15542
// load).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "frontend/network_messages.h"
#include "frontend/screen_manager.h"

class CInterfaceDialog;
class CListBoxControl;
class CTextureControl;

enum : int32_t {
  SAVELOAD_LIST = 1369,
  SAVELOAD_PICTURE_AREA = 1029,
  SAVELOAD_TITLE = 1177,
  SAVELOAD_TYPE = 1045,
  SAVELOAD_TABS = 1049,
  SAVELOAD_LOAD = 1370,
  SAVELOAD_QUIT_GAME = 1444,
  SAVELOAD_SAVE = 1463,
  SAVELOAD_DELETE = 1464,
  SAVELOAD_CANCEL = 2,
};

// One listed save: file name, title, number, date and flags from its head.
struct SaveListItem {
  CString fileName;
  CWString title;
  int32_t number = -1;
  uint32_t date = 0;
  int32_t network = 0;
  int32_t replay = 0;
  // The parameters file the game ran with (replays compare it).
  GUID stamp = {};
  // Network saves: the game GUID, the human game players that took part
  // (index 0..15) with their names, and whether the players' machines
  // hold it (always 1 outside the network host's choice).
  GUID guid = {};
  int32_t savingPlayer = -1;
  int32_t presence[16] = {};
  CWString names[16];
  int32_t available = 1;
};

// Whether a save of this number is listed in a mode (0 save, 2 load after
// the game ended, 3/4 load): saves only ordinary numbers below 20000; loads
// everything below 100000, and 999999 (the restart save) in mode 2 only.
bool IsSaveListedInMode(int32_t number, int32_t mode);
// The list order: ordinary saves ascending, then each ring (quick saves
// 20000..20001, autosaves 90000..90003) starting behind its first free
// slot; other names by their bytes.
void SortSaveList(std::vector<SaveListItem>* items);
// A save's row in the list (rich text): its title as read from the file,
// escaped, marked when this machine cannot load it.
CWString SaveListRowText(const SaveListItem& item);
// The saves of a folder (index -1 network, 0 skirmish) for a mode.
std::vector<SaveListItem> ListSaveFolder(int32_t folderIndex, int32_t replay, int32_t mode, int32_t networkContext);

// A picture of w x h fitted into an area keeping its aspect, corrected by the
// interface's vertical / horizontal scale r, centred along the other axis.
RECT FitSavePicture(const RECT& area, int32_t w, int32_t h, double r);
// "dd/mm/yyyy hh:mm" in local time of seconds since 1970 (0 when unknown).
CWString FormatSaveDate(uint32_t seconds);

// The race table entries whose campaign saves get a tab of the front end's
// load page (race flag 0x2), in table order.
std::vector<int32_t> RacesWithCampaignSaves();

// The network host's choice of a saved game (page SCREEN_NETWORK_LOAD): the host's
// set-up page hands itself over with every player's network saves and the
// question whether a start is possible; the screen takes them when it opens
// and gives the chosen game GUID back to that page with message 1215
// (lParam: the GUID, or 0 when none was chosen).

// The in-game windows of the screen.
constexpr int32_t DIALOG_INGAME_SAVE = 157;
constexpr int32_t DIALOG_INGAME_LOAD_AFTER_END = 15546;
constexpr int32_t DIALOG_INGAME_LOAD = 15542;
constexpr uint32_t SAVELOAD_NETWORK_CHOICE = 1215;
void HandOverNetworkLoad(CInterfaceWindow* owner, const std::vector<WizSavedGameRef>* lists, int32_t listCount,
                         bool (*startPossible)());
// Availability of the listed saves for the players' lists.
void MarkNetworkSaves(std::vector<SaveListItem>* items, const std::vector<WizSavedGameRef>* lists, int32_t listCount);

class CSaveLoadScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void SetReopenMenu(int32_t on) { m_reopenMenu = on; }
  // Opened as a window of a running game (not a front-end page over the
  // menu scene).
  void SetInGame(int32_t on) { m_inGame = on; }
  bool InGame() const;

 private:
  // One list of the screen: a tab page's (mode 4) or the screen's own.
  struct Tab {
    int32_t folderIndex = 0;
    std::vector<SaveListItem> items;
    UiRef<CInterfaceDialog> page;
  };
  void Fill();
  void FillTab(Tab* tab, int64_t* newest);
  void ClearTabs();
  int32_t CurrentTab() const;
  CListBoxControl* ListOf(int32_t tab) const;
  const std::vector<SaveListItem>& Items() const;
  int32_t Selected() const;
  int32_t SelectedIn(int32_t tab) const;
  void Save();
  void Load();
  void Delete();
  void Cancel();
  void Answer(int32_t answer);
  void AfterClose();
  int32_t FolderIndex() const;
  void ShowNetworkDetails();
  void ShowPicture(int32_t tab);
  void LoadChosen(int32_t row);
  void ReturnToOwner();

  int32_t m_mode = 4;
  int32_t m_replay = 0;
  int32_t m_returnTemplate = SCREEN_MAIN_MENU;
  int32_t m_raceOrdinal = -1;  // campaign race ordinal + 1; 0 skirmish, -1 none
  int32_t m_pausedByScreen = 0;
  int32_t m_pendingQuestion = 0;
  int32_t m_pendingItem = -1;
  int32_t m_answer = -1;
  int32_t m_reopenMenu = 0;
  int32_t m_inGame = 0;
  CWString m_defaultTitle;
  std::vector<Tab> m_tabs;
  CString m_saveFileName;
  CWString m_saveTitle;
  CString m_loadFileName;
  // The network host's choice.
  int32_t m_networkLoad = 0;
  UiRef<CInterfaceWindow> m_owner;
  std::vector<WizSavedGameRef> m_playerSaves[8];
  bool (*m_startPossible)() = nullptr;
  GUID m_loadGuid = {};
  UiRef<CTextureControl> m_picture;
};

CInterfaceWindow* CreateSaveLoadScreen();
// The in-game window: type 0 save, 1 save a replay, 2 load after the game
// ended, 3 load.
CInterfaceWindow* OpenSaveLoadDialog(int32_t type);
