/*
 * Lists saved games or replays for saving, loading and deleting, as a page of the front end or as
 * a window over a running game. The open message carries the mode, from which Fill builds one list
 * or one per tab; each row has the index of its SaveListItem. Save and Load only note a file name
 * and close the screen, and AfterClose does the work once the window is gone. Questions are asked
 * in message boxes whose answers are picked up at a timer message. For a network host the screen
 * loads nothing but returns the id of the chosen game to the host's page.
 */
#include "frontend/save_load_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "frontend/campaign_screen.h"
#include "game/players/race_table.h"
#include "game/objects/param_database.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/input/vkey.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/edit.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "ui/tab_control.h"
#include "ui/window.h"

namespace save_load_screen_cpp {

// 0 in m_pendingQuestion means that no question is open, so none of these may be 0.
enum : int32_t { kAskOverwrite = 1, kAskDelete = 2, kAskReplayParameters = 5 };
constexpr int32_t kNetworkDetails = 2616, kPicture = 1446;
constexpr const char* kDefaultPicture = "Interface\\DefaultSave.bmp";

// What the network host's set-up page hands to the next screen.
struct NetworkLoadHandOver {
  // A set owner is the sign that the next save/load screen to open serves the network host.
  // WMSG_OPEN takes the contents over and clears it.
  UiRef<CInterfaceWindow> owner;
  std::vector<WizSavedGameRef> lists[8];
  bool (*startPossible)() = nullptr;
} g_handOver;

int32_t PlayersOf(const SaveListItem& item) {
  int32_t n = 0;
  // Only slots 1 to 8 count as players here, although the presence array has 16 entries.
  for (int32_t slot = 1; slot <= 8; ++slot) n += item.presence[slot] != 0;
  return n;
}

// The first free slot of a ring (0 when all are used).
int32_t FirstFreeSlot(const std::vector<SaveListItem>& items, int32_t base, int32_t slots) {
  // With 90000, 90001 and 90003 present, base 90000 and 4 slots give 2.
  for (int32_t s = 0; s < slots; ++s) {
    bool used = false;
    for (const SaveListItem& i : items) used = used || i.number == base + s;
    if (!used) return s;
  }
  return 0;
}

// True when b sorts before a.
bool Before(const SaveListItem& b, const SaveListItem& a, int32_t quickGap, int32_t autoGap) {
  // Within a ring the numbers above the gap come first, then those below it, each part ascending.
  // With 90000, 90001 and 90003 the gap is 2 and the order is 90003, 90000, 90001. A full ring has
  // gap 0, which gives plain ascending order.
  const auto ring = [&](int32_t lo, int32_t hi, int32_t gap, bool* decided) {
    *decided = false;
    // Both numbers must lie in this ring. The flag separates "not in this ring" from "does not
    // sort before"; a mixed pair ends up compared by file name.
    if (a.number < lo || a.number > hi || b.number < lo || b.number > hi) return false;
    *decided = true;
    const int32_t ra = a.number - lo, rb = b.number - lo;
    if (rb > gap && gap > ra) return true;
    if (rb < gap && gap < ra) return false;
    return b.number < a.number;
  };
  bool decided = false;
  bool result = ring(20000, 39999, quickGap, &decided);
  if (decided) return result;
  result = ring(90000, 99999, autoGap, &decided);
  if (decided) return result;
  return std::strcmp(b.fileName.c_str(), a.fileName.c_str()) < 0;
}

// The running game's tick and world-state hash for the log.
void LogGameState(const char* what, const char* name) {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!w) {
    LogWarning("front end: %s \"%s\"", what, name);
    return;
  }
  LogWarning("front end: %s \"%s\" at tick %d, world-state hash %016llx", what, name, w->m_nTick,
             static_cast<unsigned long long>(ComputeWorldHash(w)));
}

}  // namespace save_load_screen_cpp

using namespace save_load_screen_cpp;

// Mode 0, used for saving, shows only numbers below 20000, so 20001 appears in the load modes
// alone. Save depends on this, since it numbers a new file from the highest one listed. From
// 100000 on only 999999 is shown, and only in mode 2.
bool IsSaveListedInMode(int32_t number, int32_t mode) {
  if (mode == 0 && number >= 20000) return false;
  if (number >= 100000) return number == 999999 && mode == 2;
  return true;
}

void SortSaveList(std::vector<SaveListItem>* items) {
  // The gaps are taken from the whole list once, before any swap, so each comparison uses the same
  // ones.
  const int32_t quickGap = FirstFreeSlot(*items, 20000, 2);
  const int32_t autoGap = FirstFreeSlot(*items, 90000, 4);
  // Selection sort, so that the ring rule (not a strict order) gives the
  // order the rule describes.
  for (size_t i = 0; i < items->size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < items->size(); ++j)
      if (Before((*items)[j], (*items)[best], quickGap, autoGap)) best = j;
    if (best != i) std::swap((*items)[i], (*items)[best]);
  }
}

CWString SaveListRowText(const SaveListItem& item) {
  // Titles come from the save files; the list lays its rows out as rich text.
  const CWString title = EscapeRichText(item.title);
  return item.available ? title : FormatTranslated("translateNetworkDisabledSaveFormat", title.c_str());
}

// Finds the largest centred rectangle with the picture's proportions, where r corrects for unequal
// vertical and horizontal scaling. For a 256 x 192 picture in a 400 x 200 area with r = 1, the
// full width would need a height of 300, so the height limits: the width becomes 267 and the left
// edge moves in by 66.
RECT FitSavePicture(const RECT& area, int32_t w, int32_t h, double r) {
  RECT out = area;
  const double W = double(area.right - area.left), H = double(area.bottom - area.top);
  // Without a usable size the whole area is returned, which also avoids a division by zero.
  if (w <= 0 || h <= 0 || r <= 0) return out;
  if (H < double(h) * W * r / double(w)) {
    const int32_t width = int32_t(std::lround(H * double(w) / (double(h) * r)));
    out.left += (int32_t(W) - width) / 2;
    out.right = out.left + width;
  } else {
    const int32_t height = int32_t(std::lround(W * double(h) * r / double(w)));
    out.top += (int32_t(H) - height) / 2;
    out.bottom = out.top + height;
  }
  return out;
}

CWString FormatSaveDate(uint32_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm local{};
  // tm_mon counts from 0 and tm_year from 1900, hence the sums below. If the conversion fails, the
  // zeroed fields print as "00/01/1900 00:00".
  if (!localtime_r(&t, &local)) local = std::tm{};
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
  return CString(text).ToWide();
}

std::vector<SaveListItem> ListSaveFolder(int32_t folderIndex, int32_t replay, int32_t mode, int32_t networkContext) {
  CString folder;
  CGameSaves::GetSaveFolder(folderIndex, folder, replay);
  if (folder.GetLength() && folder.c_str()[folder.GetLength() - 1] != '\\') folder += "\\";
  std::vector<CString> names;
  CGameSaves::ListSaves(folder.c_str(), replay ? "rpl" : "sav", names, nullptr);
  std::vector<SaveListItem> items;
  for (const CString& name : names) {
    SaveListItem item;
    item.fileName = name;
    CSaveSummary summary;
    // A file whose information cannot be read is left out of the list.
    if (!CGameSaves::ReadSaveInfo(name.c_str(), &item.date, &item.title, &item.stamp, &item.replay, &summary)) continue;
    item.network = summary.bNetwork;
    item.guid = summary.guid;
    item.savingPlayer = summary.nLocalPlayer;
    for (int32_t i = 0; i < 16; ++i) {
      item.presence[i] = summary.arrPlayerFlags[i];
      item.names[i] = summary.arrPlayerNames[i];
    }
    // Saved games are listed only in their own context, network or not; for replays this test is
    // skipped. The next test goes by the flag stored in the file, not by its extension.
    if ((item.network != 0) != (networkContext != 0) && !replay) continue;
    if ((item.replay != 0) != (replay != 0)) continue;
    item.number = CGameSaves::ParseSaveFileNumber(name.c_str());
    if (!IsSaveListedInMode(item.number, mode)) continue;
    items.push_back(item);
  }
  SortSaveList(&items);
  return items;
}

void HandOverNetworkLoad(CInterfaceWindow* owner, const std::vector<WizSavedGameRef>* lists, int32_t listCount,
                         bool (*startPossible)()) {
  using namespace save_load_screen_cpp;
  g_handOver.owner = UiRef<CInterfaceWindow>(owner);
  // Lists beyond listCount are emptied, so nothing from an earlier hand-over remains.
  for (int32_t n = 0; n < 8; ++n) g_handOver.lists[n] = n < listCount ? lists[n] : std::vector<WizSavedGameRef>();
  g_handOver.startPossible = startPossible;
}

void MarkNetworkSaves(std::vector<SaveListItem>* items, const std::vector<WizSavedGameRef>* lists, int32_t listCount) {
  for (SaveListItem& item : *items)
    item.available = IsSaveAvailableToPlayers(item.network, item.guid, item.presence, lists, listCount) ? 1 : 0;
}

std::vector<int32_t> RacesWithCampaignSaves() {
  std::vector<int32_t> races;
  // Starts at 1 because folder index 0 stands for the skirmish saves.
  for (int32_t r = 1; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r) && (GetRaceValue(r, RACE_VALUE_FLAGS) & RACE_FLAG_CAMPAIGN_SAVES)) races.push_back(r);
  return races;
}

CInterfaceWindow* CreateSaveLoadScreen() { return new CSaveLoadScreen; }

CInterfaceWindow* OpenSaveLoadDialog(int32_t type) {
  // Types 0 and 1, saving a game and saving a replay, share one template; type 2 has its own, and
  // all others get the plain load window.
  const int32_t templateId = type == 0 || type == 1 ? DIALOG_INGAME_SAVE : type == 2 ? DIALOG_INGAME_LOAD_AFTER_END : DIALOG_INGAME_LOAD;
  auto* w = new CSaveLoadScreen;
  // Must come before Open: handling WMSG_OPEN asks InGame() for the folder and for pausing the
  // game.
  w->SetInGame(1);
  if (!w->LoadTemplate(templateId, nullptr, 1, 0, nullptr) || !w->Open(InterfaceDefaultCallback, type, 1, 0)) {
    w->Release();
    return nullptr;
  }
  // Gives up the reference from new. The returned pointer is borrowed and good only while the open
  // window exists.
  w->Release();
  return w;
}

// A window opened in a game counts as in-game only while that game still runs.
bool CSaveLoadScreen::InGame() const { return m_inGame && CGame::m_bGameRunning; }

// The folder of a screen without tabs: in a running game the campaign's
// race, -1 in a network game, else 0; in the front end the race of the
// campaign ordinal it was opened with (0 skirmish, -1 network).
int32_t CSaveLoadScreen::FolderIndex() const {
  if (m_networkLoad) return -1;
  if (InGame()) {
    if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) return -1;
    return CGame::m_nGameState == GAME_STATE_CAMPAIGN ? CGame::m_nLocalRace : 0;
  }
  // Ordinals count from 1 here and from 0 in the race table's function: ordinal 3 asks for 2.
  // Values of 0 and -1 are folder indices already.
  if (m_raceOrdinal <= 0) return m_raceOrdinal;
  return RaceIndexFromOrdinal(m_raceOrdinal - 1);
}

int32_t CSaveLoadScreen::CurrentTab() const {
  // A screen without tabs keeps its single list at index 0. The result can be 0 even while m_tabs
  // is empty, so it has to be checked before it is used as an index.
  if (m_tabs.size() < 2) return 0;
  auto* tabs = dynamic_cast<CTabControl*>(const_cast<CSaveLoadScreen*>(this)->GetControl(SAVELOAD_TABS));
  const int32_t current = tabs ? tabs->GetCurSel() : 0;
  return current >= 0 && size_t(current) < m_tabs.size() ? current : 0;
}

CListBoxControl* CSaveLoadScreen::ListOf(int32_t tab) const {
  if (tab < 0 || size_t(tab) >= m_tabs.size()) return nullptr;
  // On a tabbed screen each page holds a list under the same id; without a page the list belongs
  // to the screen itself.
  CInterfaceWindow* holder = m_tabs[size_t(tab)].page ? static_cast<CInterfaceWindow*>(m_tabs[size_t(tab)].page.get())
                                                      : const_cast<CSaveLoadScreen*>(this);
  return dynamic_cast<CListBoxControl*>(holder->GetControl(SAVELOAD_LIST));
}

const std::vector<SaveListItem>& CSaveLoadScreen::Items() const {
  // Lets the method return a reference even when there is no tab.
  static const std::vector<SaveListItem> none;
  const int32_t tab = CurrentTab();
  return size_t(tab) < m_tabs.size() ? m_tabs[size_t(tab)].items : none;
}

int32_t CSaveLoadScreen::SelectedIn(int32_t tab) const {
  CListBoxControl* list = ListOf(tab);
  const int32_t row = list ? list->GetSelectedIndex() : -1;
  // A row counts only if an item stands behind it. A row of 0 or more also proves that the tab
  // index is valid, since ListOf found a list for it.
  return row >= 0 && size_t(row) < m_tabs[size_t(tab)].items.size() ? row : -1;
}

int32_t CSaveLoadScreen::Selected() const { return SelectedIn(CurrentTab()); }

// Removes the tab pages (mode 4) and forgets every list.
void CSaveLoadScreen::ClearTabs() {
  if (auto* tabs = dynamic_cast<CTabControl*>(GetControl(SAVELOAD_TABS)))
    while (tabs->GetCount() > 0) {
      // This reference keeps the page alive past DeleteItem, so its children can be destroyed
      // afterwards.
      UiRef<CInterfaceDialog> page(tabs->GetPage(tabs->GetCount() - 1));
      tabs->DeleteItem(tabs->GetCount() - 1);
      page->DestroyChildren();
    }
  m_tabs.clear();
}

// Scans a tab's folder into its list; its newest save is selected when it
// is newer than `newest` (the newest of the lists before), which it raises.
void CSaveLoadScreen::FillTab(Tab* tab, int64_t* newest) {
  tab->items = ListSaveFolder(tab->folderIndex, m_replay, m_mode,
                              m_networkLoad || CGame::m_nGameState == GAME_STATE_NETWORK_GAME);
  if (m_networkLoad) MarkNetworkSaves(&tab->items, m_playerSaves, 8);
  // The index comes from the pointer's position, so tab must be an element of m_tabs and not a
  // local copy.
  CListBoxControl* list = ListOf(int32_t(tab - m_tabs.data()));
  if (!list) return;
  list->ResetContent();
  std::vector<CWString> rows;
  int32_t chosen = -1;
  for (size_t i = 0; i < tab->items.size(); ++i) {
    rows.push_back(SaveListRowText(tab->items[i]));
    // Dates are widened to 64 bits, so the starting value of -1 lies below every date, 0 included.
    // Of equal dates the first row stays chosen.
    if (int64_t(tab->items[i].date) > *newest) {
      *newest = tab->items[i].date;
      chosen = int32_t(i);
    }
  }
  list->AddStrings(rows);
  // When saving, nothing is preselected, so Save creates a new file unless the player picks a row
  // to overwrite.
  if (m_mode != 0 && chosen >= 0) {
    list->SetCurSel(chosen);
    list->EnsureVisible(chosen);
  }
  if (m_mode != 0) {
    CString folder;
    CGameSaves::GetSaveFolder(tab->folderIndex, folder, m_replay);
    if (!folder.IsEmpty()) CGameSaves::WriteSaveIndex(FormatString("%s\\X.%s", folder.c_str(), m_replay ? "rpl" : "sav").c_str());
  }
}

void CSaveLoadScreen::Fill() {
  ClearTabs();
  m_pendingItem = -1;
  m_saveFileName.Clear();
  m_loadFileName.Clear();
  int64_t newest = -1;
  // Without a tab control, mode 4 falls back to a single list as well.
  auto* tabs = m_mode == 4 ? dynamic_cast<CTabControl*>(GetControl(SAVELOAD_TABS)) : nullptr;
  if (tabs) {
    // A page per campaign race with saves, the skirmish saves and, for
    // replays, the network ones; each page holds its own list.
    std::vector<std::pair<int32_t, CWString>> folders;
    for (int32_t race : RacesWithCampaignSaves()) folders.emplace_back(race, GetRaceName(race));
    folders.emplace_back(0, FrontEndText("translateLoadTabSkirmish"));
    if (m_replay) folders.emplace_back(-1, FrontEndText("translateLoadTabNetwork"));
    const RECT area = tabs->GetClientRect();
    int32_t newestTab = 0;
    for (const auto& [folder, title] : folders) {
      auto* page = new CInterfaceDialog;
      if (page->Create(0x10000001, RECT{0, 0, area.right - area.left, area.bottom - area.top}, ::GetFrameStyle(2)) &&
          tabs->InsertItem(tabs->GetCount(), page, title, nullptr)) {
        auto* list = new CListBoxControl;
        list->CreateList(0x90A00001, page->GetClientRect(), page, SAVELOAD_LIST, nullptr);
        list->Release();
        Tab tab;
        tab.folderIndex = folder;
        tab.page = UiRef<CInterfaceDialog>(page);
        // The tab goes into m_tabs before FillTab, which finds its list through it.
        m_tabs.push_back(std::move(tab));
        // The newest date is carried from tab to tab, so the one with the newest save of all is
        // shown. If the tabs' newest dates are 50, 80 and 60, the second is shown and the third
        // gets no selection.
        const int64_t before = newest;
        FillTab(&m_tabs.back(), &newest);
        if (newest != before) newestTab = int32_t(m_tabs.size()) - 1;
      }
      // Drops the reference from new; a page that could not be inserted goes with it.
      page->Release();
    }
    if (!m_tabs.empty()) tabs->SetCurSel(newestTab);
  } else {
    Tab tab;
    tab.folderIndex = FolderIndex();
    m_tabs.push_back(std::move(tab));
    FillTab(&m_tabs.back(), &newest);
  }
  ShowNetworkDetails();
  ShowPicture(CurrentTab());
  if (m_mode == 0) {
    m_defaultTitle.Clear();
    int32_t seconds = 0;
    CWString level;
    CGameSaves::GetLevelTitle(level, &seconds);
    // The level's title and the time played.
    CGameSaves::FormatPlayTime(m_defaultTitle, seconds);
    SetControlText(SAVELOAD_TITLE, m_defaultTitle);
  }
}

void CSaveLoadScreen::Save() {
  CWString title;
  GetControlText(SAVELOAD_TITLE, &title);
  if (!ListOf(CurrentTab()) || title.IsEmpty()) return;
  const int32_t row = Selected();
  // A selected row means overwriting. The question is only put here, and Answer goes on when the
  // player says yes.
  if (row >= 0) {
    m_pendingItem = row;
    m_pendingQuestion = kAskOverwrite;
    m_answer = -1;
    const CWString shown = EscapeRichText(Items()[size_t(row)].title);
    ShowMessageBox(FormatTranslated("translateSaveLoadOverwriteMessage", shown.c_str()), MESSAGE_BOX_YES_NO, nullptr, &m_answer,
                   nullptr, 0, 1, 1);
    return;
  }
  // One above the highest number listed: after 17 comes "000018", and an empty folder starts with
  // "000000".
  int32_t number = -1;
  for (const SaveListItem& i : Items()) number = std::max(number, i.number);
  CString folder;
  CGameSaves::GetSaveFolder(FolderIndex(), folder, m_replay);
  if (folder.GetLength() && folder.c_str()[folder.GetLength() - 1] != '\\') folder += "\\";
  m_saveFileName = FormatString("%s%06d.%s", folder.c_str(), number + 1, m_replay ? "rpl" : "sav");
  m_saveTitle = title;
  // The saving itself happens in AfterClose, which finds m_saveFileName set.
  Close();
}

// The chosen network save's players, each marked by whether some player's
// machine holds it at that index; the saving player first.
void CSaveLoadScreen::ShowNetworkDetails() {
  if (!m_networkLoad || !GetControl(kNetworkDetails)) return;
  const int32_t row = Selected();
  CWString text;
  if (row >= 0) {
    const SaveListItem& item = Items()[size_t(row)];
    text = FrontEndText("translateNetworkSaveDatePrefix");
    text += FormatSaveDate(item.date);
    text += CWString(u"\n");
    text += FrontEndText("translateNetworkSavePlayersListTitle");
    text += CWString(u"\n");
    // The saving player first, then the others in slot order.
    std::vector<int32_t> slots;
    // The saving player's number comes from the file and is checked against the array before it is
    // used as an index.
    if (item.savingPlayer >= 0 && item.savingPlayer < 16 && item.presence[item.savingPlayer]) slots.push_back(item.savingPlayer);
    for (int32_t slot = 1; slot <= 8; ++slot)
      if (item.presence[slot] && slot != item.savingPlayer) slots.push_back(slot);
    for (int32_t slot : slots) {
      const bool has = PlayerHasSave(item.guid, slot, m_playerSaves, 8);
      text += FormatTranslated(has ? "translateNetworkSaveAvailablePlayerFormat" : "translateNetworkSaveNotAvailablePlayerFormat",
                               EscapeRichText(item.names[slot]).c_str());
      text += CWString(u"\n");
    }
  }
  SetControlText(kNetworkDetails, text);
}

// Load modes: the chosen save's picture (or the default one) fitted into
// the picture area.
void CSaveLoadScreen::ShowPicture(int32_t tab) {
  // The old picture is removed first, so the area stays empty when no row is selected or the game
  // is being saved.
  if (m_picture) m_picture->Destroy();
  m_picture = UiRef<CTextureControl>();
  CInterfaceControl* area = GetControl(SAVELOAD_PICTURE_AREA);
  const int32_t row = tab >= 0 && size_t(tab) < m_tabs.size() ? SelectedIn(tab) : -1;
  if (m_mode == 0 || !area || row < 0) return;
  void* loaded = nullptr;
  int32_t w = 0, h = 0;
  D3DTexture* picture = nullptr;
  if (CGameSaves::LoadSaveThumbnail(m_tabs[size_t(tab)].items[size_t(row)].fileName.c_str(), &loaded, &w, &h)) {
    picture = static_cast<D3DTexture*>(loaded);
  } else if (CFileManager::GetFileTime("%s", kDefaultPicture)) {
    picture = LoadInterfaceTexture(kDefaultPicture, 1, 0);
    // The default picture counts as 4:3 whatever its texture's height: a width of 512 gives 384.
    if (picture) w = picture->width, h = picture->width * 3 / 4;
  }
  if (!picture) return;
  const float sx = GetInterfaceScaleX(), sy = GetInterfaceScaleY();
  const RECT rect = FitSavePicture(area->GetRect(), w, h, sx > 0 ? double(sy) / double(sx) : 1.0);
  auto* control = new CTextureControl;
  if (control->CreatePicture(picture, 1, w, h, 0x90000000, rect, this, kPicture)) {
    m_picture = UiRef<CTextureControl>(control);
  } else {
    // No control took the texture over, so it is released here.
    picture->Release();
  }
  control->Release();
}

// The host's page comes back with the chosen game (or none).
void CSaveLoadScreen::ReturnToOwner() {
  // The owner is moved into a local and the network state is cleared before the owner is called,
  // so its handler finds this screen done with the choice.
  UiRef<CInterfaceWindow> owner = m_owner;
  m_owner = UiRef<CInterfaceWindow>();
  m_networkLoad = 0;
  if (!owner.get() || !owner->IsOpen()) return;
  owner->Show(5);
  SetCurrentScreen(owner.get());
  // The message carries the address of this local, so the receiver may use it only during the
  // call. An lParam of 0 means that nothing was chosen.
  const GUID chosen = m_loadGuid;
  m_loadGuid = GUID{};
  owner->HandleMessage(SAVELOAD_NETWORK_CHOICE, 0, chosen == GUID{} ? 0 : reinterpret_cast<intptr_t>(&chosen));
}

void CSaveLoadScreen::Load() {
  const int32_t row = Selected();
  if (row < 0) return;
  if (m_networkLoad) {
    const SaveListItem& item = Items()[size_t(row)];
    if (!item.available) {
      ShowMessageBox(FormatTranslated("translateNetworkSaveMessageNotAvailablePlayer", EscapeRichText(item.title).c_str()),
                     MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
      return;
    }
    // A save with a single player needs no consent. With more, the host's callback must agree, and
    // a missing callback counts as not ready.
    if (PlayersOf(item) > 1 && (!m_startPossible || !m_startPossible())) {
      ShowFrontEndMessage("translateNetworkSaveMessageClientsNotReady");
      return;
    }
    m_loadGuid = item.guid;
    Close();  // the host's page becomes the current page again
    return;
  }
  // IsValidSaveFile answers 0 for a good file; every other value is refused.
  if (!CGameSaves::FileExists(Items()[size_t(row)].fileName.c_str()) ||
      CGameSaves::IsValidSaveFile(Items()[size_t(row)].fileName.c_str()) != 0) {
    ShowFrontEndMessage("translateSaveLoadErrorVersionMessage");
    return;
  }
  // A replay recorded with other parameters may play differently: asked first.
  if (m_replay && Items()[size_t(row)].stamp != GetParametersFileStamp()) {
    m_pendingItem = row;
    m_pendingQuestion = kAskReplayParameters;
    m_answer = -1;
    ShowMessageBox(FrontEndText("translateSaveLoadReplayChangedParamsMessage"), MESSAGE_BOX_YES_NO, nullptr, &m_answer, nullptr,
                   0, 1, 1);
    return;
  }
  LoadChosen(row);
}

void CSaveLoadScreen::LoadChosen(int32_t row) {
  // The name is copied before closing, because AfterClose loads from it. As the current page the
  // screen is closed through the screen manager, as a window directly.
  m_loadFileName = Items()[size_t(row)].fileName;
  if (IsOpen() && GetCurrentScreen() == this) CloseCurrentScreen(1);
  else Close();
}

void CSaveLoadScreen::Delete() {
  const int32_t row = Selected();
  if (row < 0) return;
  m_pendingItem = row;
  m_pendingQuestion = kAskDelete;
  // -1 marks the question as open; the timer branch waits for another value.
  m_answer = -1;
  const CWString title = EscapeRichText(Items()[size_t(row)].title);
  ShowMessageBox(FormatTranslated("translateSaveLoadDeleteMessage", title.c_str()), MESSAGE_BOX_YES_NO, nullptr, &m_answer,
                 nullptr, 0, 1, 1);
}

void CSaveLoadScreen::Answer(int32_t answer) {
  const int32_t question = m_pendingQuestion;
  m_pendingQuestion = 0;
  // The row asked about must still be the selected one, otherwise a yes could hit another save.
  if (answer != CONTROL_YES || Selected() != m_pendingItem || m_pendingItem < 0) return;
  const SaveListItem item = Items()[size_t(m_pendingItem)];
  if (question == kAskReplayParameters) {
    m_pendingItem = -1;
    LoadChosen(Selected());
    return;
  }
  if (question == kAskOverwrite) {
    // Reads the title field anew, so the file is saved under the text now typed there and not
    // under its old title.
    GetControlText(SAVELOAD_TITLE, &m_saveTitle);
    m_saveFileName = item.fileName;
    Close();
  } else if (question == kAskDelete && CGameSaves::DeleteSave(item.fileName.c_str())) {
    CWString title;
    GetControlText(SAVELOAD_TITLE, &title);
    // A title that still belongs to the deleted save gives way to the default one; a title the
    // player typed stays.
    if (m_mode == 0 && title == item.title) SetControlText(SAVELOAD_TITLE, m_defaultTitle);
    std::vector<SaveListItem>& items = m_tabs[size_t(CurrentTab())].items;
    // The item and its list row are removed at the same index to keep the two in step.
    items.erase(items.begin() + m_pendingItem);
    if (CListBoxControl* list = ListOf(CurrentTab())) {
      list->DeleteItem(m_pendingItem);
      if (m_mode != 0) list->SetCurSel(list->GetSelectedIndex());
    }
    ShowNetworkDetails();
    ShowPicture(CurrentTab());
  }
  m_pendingItem = -1;
}

void CSaveLoadScreen::Cancel() {
  if (m_networkLoad) {
    // An empty id tells ReturnToOwner to report that nothing was chosen.
    m_loadGuid = GUID{};
    Close();
    return;
  }
  if (GetCurrentScreen() == this) {
    // The campaign page gets the race counted from 0 again: ordinal 3 is passed on as 2, with 414
    // before it.
    if (m_returnTemplate == SCREEN_CAMPAIGN_SHORT || m_returnTemplate == SCREEN_CAMPAIGN)
      OpenScreen(m_returnTemplate, m_raceOrdinal <= 0 ? 440 : 411 + m_raceOrdinal, m_raceOrdinal - 1, -1);
    else
      OpenScreen(m_returnTemplate == SCREEN_SKIRMISH ? SCREEN_SKIRMISH : SCREEN_MAIN_MENU, -1, 0, 0);
    return;
  }
  Close();
}

void CSaveLoadScreen::AfterClose() {
  if (m_networkLoad) {
    ReturnToOwner();
    return;
  }
  // Lifts only a pause that this screen set itself; a game that was paused before stays paused.
  if (m_pausedByScreen && CGame::IsPaused()) CGame::SetPause(0);
  m_pausedByScreen = 0;
  const FrontEndHooks& hooks = GetFrontEndHooks();
  if (!m_saveFileName.IsEmpty()) {
    const CString name = m_saveFileName;
    // Cleared before the call, so the request is used up and cannot run a second time.
    m_saveFileName.Clear();
    const int32_t saved = hooks.saveGame ? hooks.saveGame(name.c_str(), m_saveTitle, m_replay)
                                         : CGameSaves::SaveGame(name.c_str(), m_saveTitle, 1, 1, nullptr, 0, 1);
    LogGameState(saved ? "saved" : "could not save", name.c_str());
    if (!saved) ShowFrontEndMessage("translateSaveLoadErrorSaveMessage");
    return;
  }
  if (!m_loadFileName.IsEmpty()) {
    const CString name = m_loadFileName;
    m_loadFileName.Clear();
    // The second argument follows from how the screen was opened: 430 in mode 4, 425 for race
    // ordinal 2, and 428 without a campaign race.
    const int32_t loaded = hooks.loadGame ? hooks.loadGame(name.c_str(), m_mode == 4 ? 430 : m_raceOrdinal > 0 ? 423 + m_raceOrdinal : 428)
                                          : CGameSaves::LoadGame(name.c_str(), -1, 0, 0, 0);
    LogGameState(loaded ? "loaded" : "could not load", name.c_str());
    if (!loaded) {
      // In the front end this page is already closed, so the main menu has to take its place
      // before the message appears.
      if (!InGame()) OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
      ShowFrontEndMessage("translateSaveLoadErrorVersionMessage");
    }
    return;
  }
  // Reached only when nothing was chosen, since saving and loading return above.
  if (m_reopenMenu && CGame::m_bGameRunning && hooks.openGameMenu) hooks.openGameMenu();
}

int32_t CSaveLoadScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  switch (message) {
    case WMSG_OPEN: {
      // The lParam packs the mode into bits 0 to 3, the race ordinal into bits 8 to 15 and the
      // return page into the bits from 16 up. 0x00690203 means mode 3, ordinal 2 and page 105; an
      // ordinal byte of 0xFF stands for -1.
      m_mode = int32_t(lParam & 0xF);
      // Mode 1 is saving as a replay; the rest of the class knows it as mode 0 with m_replay set.
      if (m_mode == 1) {
        m_mode = 0;
        m_replay = 1;
      }
      m_returnTemplate = int32_t(uint32_t(lParam) >> 16);
      m_raceOrdinal = int32_t((lParam >> 8) & 0xFF);
      if (m_raceOrdinal == 0xFF) m_raceOrdinal = -1;
      if (g_handOver.owner.get()) {
        // The network host's choice: the page and the players' saves move here.
        m_networkLoad = 1;
        m_owner = g_handOver.owner;
        g_handOver.owner = UiRef<CInterfaceWindow>();
        for (int32_t n = 0; n < 8; ++n) m_playerSaves[n] = std::move(g_handOver.lists[n]);
        m_startPossible = g_handOver.startPossible;
        g_handOver.startPossible = nullptr;
      }
      if (auto* combo = dynamic_cast<CComboBoxControl*>(GetControl(SAVELOAD_TYPE)); combo && combo->GetList()) {
        ResetComboBox(combo);
        combo->GetList()->AddStrings(
            {FrontEndText("translateSaveTypeNormal"), FrontEndText("translateSaveTypeGameReplay")});
        combo->SetCurSel(0);
      }
      Fill();
      // A network game is not paused. One that is already paused is left alone too, so AfterClose
      // does not resume it.
      if (InGame() && CGame::m_nGameState != GAME_STATE_NETWORK_GAME && !CGame::IsPaused()) {
        CGame::SetPause(1);
        m_pausedByScreen = 1;
      }
      return CScreen::HandleMessage(message, wParam, lParam);
    }
    case WMSG_CLOSED: {
      // Holds the screen until AfterClose is done, even if closing drops the last other reference.
      UiRef<CInterfaceWindow> keep(this);
      // The picture goes with the screen, while the device that holds it exists.
      if (m_picture) m_picture->SetPicture(nullptr, 0, 0, 0, 0, 0);
      const int32_t r = CScreen::HandleMessage(message, wParam, lParam);
      AfterClose();
      return r;
    }
    case WMSG_COMMAND:
      switch (id) {
        case SAVELOAD_CANCEL:
        case CONTROL_BACK:
          Cancel();
          return 1;
        case SAVELOAD_LOAD:
          Load();
          return 1;
        case SAVELOAD_SAVE:
          Save();
          return 1;
        case SAVELOAD_DELETE:
          Delete();
          return 1;
        case SAVELOAD_QUIT_GAME:
          Close();
          CGame::EndGame(1);
          return 1;
        default:
          break;
      }
      break;
    case WMSG_COMBO_SELECTION:
      if (id == SAVELOAD_TYPE) {
        auto* combo = dynamic_cast<CComboBoxControl*>(GetControl(SAVELOAD_TYPE));
        // Row 1 is the replay entry added on opening. The files listed depend on the type, so
        // everything is filled again.
        m_replay = combo && combo->GetList() && combo->GetList()->GetSelectedIndex() == 1;
        Fill();
        return 1;
      }
      break;
    case WMSG_LIST_SELECTION:
      if (id == SAVELOAD_LIST && m_mode != 0) {
        ShowNetworkDetails();
        ShowPicture(CurrentTab());
        return 1;
      }
      // When saving, a picked row puts its title into the field, ready to be overwritten; a
      // cleared selection leaves the text alone.
      if (id == SAVELOAD_LIST && m_mode == 0 && Selected() >= 0) {
        SetControlText(SAVELOAD_TITLE, Items()[size_t(Selected())].title);
        return 1;
      }
      break;
    case WMSG_LBUTTONDBLCLK:
      if (id == SAVELOAD_LIST) {
        if (m_mode == 0) Save();
        else Load();
        return 1;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        // When saving, the first Escape only clears the selection and the next one cancels. In
        // mode 2 the key is consumed without closing the window.
        if (m_mode == 0 && Selected() >= 0) {
          if (CListBoxControl* list = ListOf(CurrentTab())) list->SetCurSel(-1);
        } else if (m_mode != 2) {
          Cancel();
        }
        return 1;
      }
      if ((lParam & 0xFF) == VKEY_RETURN && m_mode == 0) {
        Save();
        return 1;
      }
      break;
    case WMSG_TAB_CHANGING:
      // The page about to show: its chosen save's picture.
      if (id == SAVELOAD_TABS) {
        // CurrentTab() still names the page being left, so the new one is taken from lParam.
        if (int32_t(lParam) != CurrentTab()) ShowPicture(int32_t(lParam));
        return 1;
      }
      break;
    case WMSG_TIMER:
      if (m_pendingQuestion && m_answer != -1) {
        const int32_t answer = m_answer;
        // Reset before Answer runs, so one reply is handled once.
        m_answer = -1;
        Answer(answer);
        return 1;
      }
      break;
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}
