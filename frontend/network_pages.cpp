/*
 * Runs the network game set-up from the choice of a provider to the started game. The set-up pages
 * turn most clicks into messages instead of changing the shared g_NetSetup: a guest's wish goes to
 * the host, the host sends to all including itself, and the handlers apply what comes back, so the
 * machines follow the host's order. Guests receive the state, file hashes and a countdown, and
 * report Ready once files and links are right. A start is marked first and carried out by the
 * page's next timer tick. The last pages join a game already running.
 */
#include "frontend/network_pages.h"

#include "frontend/chat_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_sample.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/language.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "engine/Misc/registry.h"
#include "frontend/lobby.h"
#include "frontend/network_wizard.h"
#include "frontend/player_profile.h"
#include "frontend/skirmish_rules.h"
#include "frontend/skirmish_screen.h"
#include "frontend/save_load_screen.h"
#include "frontend/session_status.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/saves/saves.h"
#include "game/script/entry_choice.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "game/session/game_description.h"
#include "game/session/session_players.h"
#include "game/world/level_file.h"
#include "net/net_join.h"
#include "net/net_lockstep.h"
#include "net/net_session.h"
#include "net/net_stream.h"
#include "online/zn_client.h"
#include "engine/Misc/file_stream.h"
#include "platform/net/sha256.h"
#include "platform/system/time_source.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/edit.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/screen_registry.h"

// One state shared by the pages, the message handlers and the session callbacks. Its `state` word
// holds the wizard mode together with flags; gameType and level are indexes into the lists here,
// with -1 for none. A computer player sits in a slot as its list index plus 3.
CNetSetup g_NetSetup;

namespace network_pages_cpp {

// Control ids of the page templates. The names ending in First are bases to which a slot or option
// number is added: slot 3 has its player box at 2003, its race box at 2023, its ready mark at 2143
// and its latency at 2163.
enum : int32_t {
  kProviders = 1196,
  kAddressLabel = 1198,
  kAddress = 1199,
  kPasswordLabel = 1138,
  kPassword = 1205,
  kContinue = 1466,
  kOnlineLobby = 1474,
  kSessions = 1235,
  kSessionName = 1234,
  kCreate = 1467,
  kJoin = 1468,
  kGiveUp = 2,
  // The status page of a join: its text and the received share.
  kReceiveStatus = 1195,
  kReceiveBar = 1388,
  kGameType = 1316,
  kLevels = 1297,
  kRandom = 1363,
  kDynamic = 1364,
  kChat = 1372,
  kChatEntry = 1373,
  kStart = 1472,
  kLoad = 1006,
  kReady = 1465,
  kFetchFiles = 1390,
  kPlayerFirst = 2000,
  kRaceFirst = 2020,
  kReadyFirst = 2140,
  kLatencyFirst = 0x870,
  kOptionTitleFirst = 2040,
  kOptionFirst = 2050,
  kNetworkLoadingBackground = 429,
};

// The pause between two countdown steps; CStartCountdown shortens it after the last one.
constexpr uint64_t kCountdownIntervalMs = 1500;

void (*g_gameStartedHook)() = nullptr;
// Copies of the found sessions, in list order.
std::vector<NetHostEntry> g_found;
// The row to select again while the list of found sessions is rebuilt; -1 until the list has been
// restarted once.
int32_t g_rememberedRow = -1;
bool g_fromLobby = false;  // the session was arranged in the online lobby
bool g_joinLoadFailed = false;  // the running game's save did not load here
// Whether a player's reputations came (an empty list may be his).
bool g_reputationsHeld[kWizSlots] = {};

// The mode shares one word with the flags, so reading masks them out and SetMode keeps them.
// Setting the mode therefore does not end a countdown: WIZ_FLAG_STARTING has to be cleared by
// itself.
uint32_t Mode() { return g_NetSetup.state & WIZ_MODE_MASK; }
void SetMode(uint32_t mode) { g_NetSetup.state = (g_NetSetup.state & ~WIZ_MODE_MASK) | mode; }
bool Starting() { return (g_NetSetup.state & WIZ_FLAG_STARTING) != 0; }
bool IsHost() { return (NetSession.m_flags & NET_HOST) != 0; }
int32_t LocalNumber() { return NetSession.GetLocalSlot(); }
int32_t HostNumber() { return NetSession.SlotOfDpnid(NetSession.m_hostDpnid); }
// A player is known in three ways here: his number is his slot in the session, his DPNID is the
// network id that travels in messages, and his wizard slot is his seat on the page. Numbers can
// differ between machines, so they are turned into ids before sending. A number outside the table
// gives id 0.
DPNID IdOfNumber(int32_t n) { return n >= 0 && n < kNetSlotCount ? NetSession.GetSlotPlayerId(n) : 0; }
std::u16string NameOf(int32_t n) { return n >= 0 && n < kNetSlotCount ? NetSession.m_slots[n].name : std::u16string(); }

CWString Wide(const std::u16string& s) { return CWString(s.c_str()); }
std::u16string U16(const CWString& s) { return std::u16string(s.c_str()); }

// Null while no page is open. The control helpers below go through it and do nothing, or give 0 or
// -1, when the page or the control is absent, so that handlers can run without a page and one code
// path can serve pages with different controls.
CInterfaceWindow* Page() { return NetworkWizard.currentPage.get(); }
CInterfaceControl* PageControl(int32_t id) { return Page() ? Page()->GetControl(id) : nullptr; }

// Takes the session lock around the send; `to` 0 addresses all players, this machine included,
// which is how the host's own settings come back to its handlers.
void Send(const std::vector<uint8_t>& message, DPNID to) {
  NetSessionLock();
  NetSession.SendTo(message.data(), uint32_t(message.size()), to);
  NetSessionUnlock();
}
// Host: to all players (itself included); joined machine: to the host.
void SendUp(const std::vector<uint8_t>& message) { Send(message, IsHost() ? 0 : NetSession.m_hostDpnid); }

// --- controls ---------------------------------------------------------------------------

CComboBoxControl* Combo(int32_t id) { return dynamic_cast<CComboBoxControl*>(PageControl(id)); }
CListBoxControl* List(int32_t id) { return dynamic_cast<CListBoxControl*>(PageControl(id)); }
void ShowId(int32_t id, int32_t show) {
  if (CInterfaceControl* c = PageControl(id)) c->Show(show);
}
void SetText(int32_t id, const CWString& text) {
  if (Page() && PageControl(id)) Page()->SetControlText(id, text);
}
int32_t Checked(int32_t id) {
  CInterfaceControl* c = PageControl(id);
  return c && c->IsChecked();
}
void SetChecked(int32_t id, int32_t on) {
  if (CInterfaceControl* c = PageControl(id)) c->SetCheck(on);
}
// Replaces the rows. Callers set the selection again afterwards.
void FillCombo(int32_t id, const std::vector<CWString>& rows) {
  CComboBoxControl* c = Combo(id);
  if (!c) return;
  ResetComboBox(c);
  if (c->GetList()) c->GetList()->AddStrings(rows);
}
int32_t ComboRows(int32_t id) {
  CComboBoxControl* c = Combo(id);
  return c && c->GetList() ? c->GetList()->GetCount() : 0;
}
// A row outside the list is ignored, so the old selection stays; callers may pass -1 for "none
// chosen".
void SelectCombo(int32_t id, int32_t row) {
  CComboBoxControl* c = Combo(id);
  if (!c) return;
  if (row >= 0 && row < ComboRows(id)) c->SetCurSel(row);
}
int32_t ComboSelection(int32_t id) {
  CComboBoxControl* c = Combo(id);
  return c && c->GetList() ? c->GetList()->GetSelectedIndex() : -1;
}

// --- chat -------------------------------------------------------------------------------

// A line for the chat list: text from peers is escaped (it never opens a
// tag); the table's smileys become their pictures.
CWString ChatLine(const std::u16string& name, const std::u16string& text) {
  // The name is escaped here, while the text goes through ReplaceSmileys, which gets the smiley
  // table and turns its marks into pictures.
  std::u16string line = U16(EscapeRichText(Wide(name)));
  line += u" : ";
  line += ReplaceSmileys(ChatSmileys(), text, true);
  return Wide(line);
}

// The line goes into the chat log in either case; 0 means that no page with a chat list is open,
// so it is not seen on the screen now.
int32_t AddWizardChatLine(const CWString& line) {
  ChatLogAddLine(line);
  CListBoxControl* list = List(kChat);
  if (!list) return 0;
  list->AddStrings({line});
  list->EnsureVisible(list->GetCount() - 1);
  return 1;
}

void OnTextReceived(int slot, const char16_t* text, void*) {
  if (!text) return;
  const CWString line = ChatLine(NameOf(slot), text);
  LogWarning("network set-up: chat \"%s\"", line.ToNarrow().c_str());
  AddWizardChatLine(line);
}

// --- lists, game type script, options -------------------------------------------------------------

void DestroyGameTypeScript() {
  // The instance goes before the module it was created from. Both pointers are cleared, so calling
  // this again does nothing, and a null instance tells the rest of the code that no game type
  // script is loaded.
  if (g_NetSetup.instance) CScriptInstance::Destroy(g_NetSetup.instance);
  if (g_NetSetup.module) CScriptModule::Release(g_NetSetup.module);
  g_NetSetup.instance = nullptr;
  g_NetSetup.module = nullptr;
}

// Replaces the script by the game type's (entry 3 called once).
void LoadGameTypeScript(int32_t index) {
  // The old script is dropped even when the new index is -1, out of range or a placeholder. The
  // instance then stays null, and with it SlotsInUse gives 0, OptionEntries is empty and no start
  // is possible.
  DestroyGameTypeScript();
  if (index < 0 || index >= int32_t(g_NetSetup.gameTypes.size()) || g_NetSetup.gameTypes[size_t(index)].missing) return;
  g_NetSetup.module = CScriptModule::AcquireByPath(g_NetSetup.gameTypes[size_t(index)].fileName.c_str());
  if (g_NetSetup.module) g_NetSetup.instance = CScriptInstance::Create(g_NetSetup.module, 0, 0x4000);
  if (g_NetSetup.instance) g_NetSetup.instance->CallEntry(3);
}

// Option entries of the script with choices, in order (at most the page's count).
std::vector<int32_t> OptionEntries() {
  // Option k in the messages is the k-th entry that has choices, not entry 5 + k: when entries 5
  // and 7 have choices, option 0 is entry 5 and option 1 is entry 7. The result depends on the
  // loaded script and on optionCount, so both must be set before this is asked.
  std::vector<int32_t> entries;
  if (!g_NetSetup.instance) return entries;
  for (int32_t e = 5; e < 5 + kWizOptions && int32_t(entries.size()) < g_NetSetup.optionCount; ++e)
    if (g_NetSetup.instance->GetChoiceIndex(e) >= 0) entries.push_back(e);
  return entries;
}

// The script's answer to event 0, reduced to 0 or 1; without a script the races count as fixed.
int32_t RacesFree() { return g_NetSetup.instance ? g_NetSetup.instance->RaiseEventResult(0) != 0 : 0; }

// The host gets a list of all choices of an option, a guest the text of the current one, as he
// cannot change it. Controls left over after the script's last option are emptied and hidden, so
// that nothing of an earlier game type stays visible. Must follow a change of the script or of its
// choices.
void FillOptionControls() {
  const std::vector<int32_t> entries = OptionEntries();
  int32_t k = 0;
  for (int32_t e : entries) {
    CWString title;
    if (g_NetSetup.module) ScriptGetEntryTitle(g_NetSetup.module, e, title);
    SetText(kOptionTitleFirst + k, title);
    ShowId(kOptionTitleFirst + k, 1);
    const int32_t current = g_NetSetup.instance->GetChoiceIndex(e);
    if (IsHost()) {
      std::vector<CWString> rows;
      CWString text;
      // The script gives no count: rows are taken until it has no text for the next index.
      for (int32_t j = 0; g_NetSetup.instance->GetChoiceTextAt(e, j, text); ++j) rows.push_back(text);
      FillCombo(kOptionFirst + k, rows);
      SelectCombo(kOptionFirst + k, current);
    } else {
      CWString text;
      g_NetSetup.instance->GetChoiceTextAt(e, current, text);
      SetText(kOptionFirst + k, text);
    }
    ShowId(kOptionFirst + k, 1);
    ++k;
  }
  for (; k < g_NetSetup.optionCount; ++k) {
    SetText(kOptionTitleFirst + k, CWString());
    ShowId(kOptionTitleFirst + k, 0);
    if (IsHost()) FillCombo(kOptionFirst + k, {});
    else SetText(kOptionFirst + k, CWString());
    ShowId(kOptionFirst + k, 0);
  }
  // Dynamic connection only where the game type allows it (event 39).
  if (IsHost() && g_NetSetup.instance && g_NetSetup.instance->RaiseEventResult(39) != 0) {
    // A non-zero answer forbids it: the setting is dropped here and the box is cleared and
    // disabled.
    g_NetSetup.dynamicConnect = 0;
    SetChecked(kDynamic, 0);
    if (CInterfaceControl* c = PageControl(kDynamic)) c->Enable(0);
  }
}

// Rebuilds the lists that g_NetSetup's indexes point into, so gameType and level have to be set
// again afterwards. A file without a GUID is left out, since messages name files by GUID and no
// other machine could find it.
void BuildLists() {
  g_NetSetup.gameTypes.clear();
  g_NetSetup.levels.clear();
  std::vector<CGameTypeEntry> types;
  BuildNetworkGameTypeList(&types);
  for (const CGameTypeEntry& t : types) {
    const GUID* guid = CFileManager::GetFileGuid("%s", t.fileName.c_str());
    if (!guid) continue;
    CNetSetupGameType r;
    r.guid = *guid;
    r.fileName = t.fileName;
    r.name = t.displayName;
    g_NetSetup.gameTypes.push_back(r);
  }
  // Sorted by the shown name; the host starts with the first entry. The stable sort keeps types of
  // equal name in the order in which they were listed.
  std::stable_sort(g_NetSetup.gameTypes.begin(), g_NetSetup.gameTypes.end(),
                   [](const CNetSetupGameType& a, const CNetSetupGameType& b) {
                     return std::u16string(a.name.c_str()) < std::u16string(b.name.c_str());
                   });
  std::vector<CLevelEntry> levels;
  BuildLevelList(&levels);
  for (const CLevelEntry& l : levels) {
    const GUID* guid = CFileManager::GetFileGuid("%s", l.fileName.c_str());
    // A network game needs two humans, so a level with fewer than two start points is of no use
    // here.
    if (!guid || SetupStartPoints(l.header).size() < 2) continue;
    CNetSetupLevel r;
    r.guid = *guid;
    r.fileName = l.fileName;
    r.name = l.displayName;
    r.header = l.header;
    g_NetSetup.levels.push_back(r);
  }
  g_NetSetup.computers.clear();
  BuildComputerPlayerList(&g_NetSetup.computers);
  g_NetSetup.raceRows = PlayableRaces();
}

// Tries the current index first, so an unchanged choice is confirmed without a search and stays
// the same entry. Placeholders are found as well, which keeps a missing file from getting a second
// entry; the caller must test `missing`.
template <class T>
int32_t FindByGuid(const std::vector<T>& items, int32_t current, const GUID& guid) {
  if (current >= 0 && current < int32_t(items.size()) && items[size_t(current)].guid == guid) return current;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].guid == guid) return int32_t(i);
  return -1;
}

// A level without type bits fits only a mask of 0; otherwise one common bit is enough. Level types
// 6 fit mask 2; types 0 with mask 2, or types 2 with mask 0, do not fit.
bool LevelMatches(uint32_t levelTypes, uint32_t mask) { return (levelTypes == 0 && mask == 0) || (levelTypes & mask) != 0; }

// levelRows is filled in step with the list box: list row r shows levels[levelRows[r]]. Code that
// reads a row from the box must go through it, as the filter leaves gaps in the indexes.
void FilterLevelList() {
  g_NetSetup.levelRows.clear();
  std::vector<CWString> rows;
  for (size_t i = 0; i < g_NetSetup.levels.size(); ++i)
    if (LevelMatches(g_NetSetup.levels[i].header.nGameTypeMask, g_NetSetup.levelMask)) {
      g_NetSetup.levelRows.push_back(int32_t(i));
      rows.push_back(g_NetSetup.levels[i].name);
    }
  if (CListBoxControl* list = List(kLevels)) {
    list->ResetContent();
    list->AddStrings(rows);
  }
}

// The rows are "random", then each race, then "not this race" for each. With three races that
// makes 1 + 3 + 3 = 7 rows, with two 1 + 2 = 3, with a single race just that one. ChooseJoinRace
// and RaceRowOf count on this order, and a box with fewer than two rows is not shown.
void FillRaceLists() {
  const int32_t n = int32_t(g_NetSetup.raceRows.size());
  std::vector<CWString> rows;
  if (n > 1) rows.push_back(FrontEndText("translateChooseRaceRandom"));
  for (int32_t r : g_NetSetup.raceRows) rows.push_back(GetRaceName(r));
  if (n > 2)
    for (int32_t r : g_NetSetup.raceRows) {
      CString key = GetRaceNameKey(r);
      const char* shortName = key.c_str();
      // The race's key loses its "translateRace" so that the rest can name the "not this race"
      // text: "translateRaceX" gives "translateChooseRaceNoX".
      if (std::strncmp(shortName, "translateRace", 13) == 0) shortName += 13;
      CString full;
      full.Format("translateChooseRaceNo%s", shortName);
      rows.push_back(FrontEndText(full.c_str()));
    }
  for (int32_t k = 0; k < kWizSlots; ++k) FillCombo(kRaceFirst + k, rows);
}

// Asks for a change without making it: the host's request goes to all, a guest's to the host, and
// the slots change when OnSlotMessage hears it from the host. For a human `id` is his player
// number and is sent as his network id; for the other kinds it goes out as it is. The race row is
// clamped to the message's one byte.
void SendSlotRequest(int32_t slot, int32_t kind, int32_t id, int32_t race) {
  WizSlotRequest r;
  r.slot = uint8_t(slot);
  r.race = uint8_t(std::clamp(race, 0, 255));
  r.kind = kind;
  r.id = kind == WIZ_SLOT_HUMAN ? IdOfNumber(id) : uint32_t(id);
  SendUp(EncodeSlotRequest(r));
}

// --- slots on the page ------------------------------------------------------------------------

// The round trip of a remote player's slot, in milliseconds.
void ShowLatency(int32_t slot, int32_t number, int32_t show) {
  const int32_t id = kLatencyFirst + slot;
  // This player has no round trip to himself, and computers and empty seats have none either.
  if (!show || number == LocalNumber()) {
    ShowId(id, 0);
    return;
  }
  CWString line;
  line.Format(u"%d", int32_t(NetSession.GetPlayerLatency(number)));
  SetText(id, line);
  ShowId(id, 1);
}

// The row order is a contract with UpdateSlotControls and OnPlayerCombo: 0 open, 1 closed, 2 the
// host's own player, from 3 on the computer players, and after them the other connected players.
// With two computers the first other player has row 5.
std::vector<CWString> HostPlayerRows() {
  std::vector<CWString> rows{FrontEndText("translateMultiplayerPlayerNone"), FrontEndText("translateMultiplayerSlotClosed"),
                             Wide(NameOf(LocalNumber()))};
  for (const CComputerPlayerEntry& c : g_NetSetup.computers) rows.push_back(c.displayName);
  for (int32_t n = 0; n < kNetSlotCount; ++n)
    if (n != LocalNumber() && IdOfNumber(n)) rows.push_back(Wide(NameOf(n)));
  return rows;
}

// Shows one wizard slot as g_NetSetup has it and changes nothing there, so it also serves to put a
// box back after a choice that is not agreed yet. `inUse` is the number of slots the level offers;
// those from it on are hidden.
void UpdateSlotControls(int32_t n, int32_t inUse) {
  const CWizardSlot& s = g_NetSetup.slots[n];
  const bool host = IsHost();
  if (host) {
    FillCombo(kPlayerFirst + n, HostPlayerRows());
    // A human is shown by writing his name into the box, since his row depends on who is connected
    // at the moment.
    if (s.kind == WIZ_SLOT_HUMAN) {
      if (CComboBoxControl* c = Combo(kPlayerFirst + n)) c->SetText(EscapeRichText(Wide(NameOf(s.id))));
    } else {
      // The kinds open (0) and closed (1) equal their rows, and a computer player's id is its row,
      // counted from 3.
      SelectCombo(kPlayerFirst + n, s.kind == WIZ_SLOT_COMPUTER ? s.id : s.kind);
    }
  } else {
    CWString text;
    if (s.kind == WIZ_SLOT_OPEN) text = FrontEndText("translateMultiplayerPlayerNone");
    else if (s.kind == WIZ_SLOT_CLOSED) text = FrontEndText("translateMultiplayerSlotClosed");
    else if (s.kind == WIZ_SLOT_COMPUTER && s.id >= 3 && s.id - 3 < int32_t(g_NetSetup.computers.size()))
      text = g_NetSetup.computers[size_t(s.id - 3)].displayName;
    else if (s.kind == WIZ_SLOT_HUMAN) text = EscapeRichText(Wide(NameOf(s.id)));
    SetText(kPlayerFirst + n, text);
  }
  ShowId(kPlayerFirst + n, 1);
  const bool seated = s.kind == WIZ_SLOT_COMPUTER || s.kind == WIZ_SLOT_HUMAN;
  const bool own = s.kind == WIZ_SLOT_HUMAN && s.id == LocalNumber();
  const bool raceShown = seated && ComboRows(kRaceFirst + n) >= 2;
  ShowId(kRaceFirst + n, raceShown);
  if (raceShown) {
    // When the game type fixes the races, the box shows row 0 and is disabled. Otherwise a player
    // sets his own race and the host those of the computer players.
    const bool free = RacesFree() != 0;
    SelectCombo(kRaceFirst + n, free ? s.race : 0);
    const bool enabled = free && (own || (host && s.kind == WIZ_SLOT_COMPUTER));
    if (CInterfaceControl* c = PageControl(kRaceFirst + n)) c->Enable(enabled);
  }
  // The host does not declare himself ready; he presses Start instead.
  const bool readyShown = s.kind == WIZ_SLOT_HUMAN && s.id != HostNumber();
  ShowId(kReadyFirst + n, readyShown);
  SetChecked(kReadyFirst + n, (g_NetSetup.readyMask >> n) & 1);
  ShowLatency(n, s.id, s.kind == WIZ_SLOT_HUMAN);
  // Done last, because the lines above have just shown some of these controls.
  if (n >= inUse) {
    ShowId(kPlayerFirst + n, 0);
    ShowId(kRaceFirst + n, 0);
    ShowId(kReadyFirst + n, 0);
    ShowId(kLatencyFirst + n, 0);
  }
}

// Null when no level is chosen or when the chosen one is a placeholder whose file is not here yet.
// The pointer goes into g_NetSetup.levels and ends with the next change of that list.
const CNetSetupLevel* SelectedLevel() {
  const int32_t l = g_NetSetup.level;
  return l >= 0 && l < int32_t(g_NetSetup.levels.size()) && !g_NetSetup.levels[size_t(l)].missing
             ? &g_NetSetup.levels[size_t(l)]
             : nullptr;
}

// One slot for each start point of the level, at most eight; 0 without a usable level or script,
// which hides all slots and rules out a start by the slot count.
int32_t SlotsInUse() {
  const CNetSetupLevel* level = SelectedLevel();
  if (!level || !g_NetSetup.instance) return 0;
  return std::min<int32_t>(int32_t(SetupStartPoints(level->header).size()), kWizSlots);
}

void RefreshSlots() {
  const int32_t inUse = SlotsInUse();
  for (int32_t n = 0; n < kWizSlots; ++n) UpdateSlotControls(n, inUse);
  // Humans outside the level's slots move into an open one (host).
  if (!IsHost() || inUse == 0) return;
  // When a level with fewer start points is chosen, its surplus players are sent to free seats.
  // With four start points, a human in slot 5 asks for the first open one of slots 0 to 3; with
  // none open he stays where he is. The move comes back as a message like any other.
  for (int32_t n = inUse; n < kWizSlots; ++n) {
    const CWizardSlot& s = g_NetSetup.slots[n];
    const int32_t open = FindOpenSlot(g_NetSetup.slots, inUse);
    if (s.kind == WIZ_SLOT_HUMAN && open >= 0) SendSlotRequest(open, WIZ_SLOT_HUMAN, s.id, s.race);
  }
}

// Whether the host can start now: a game type, a readable level, at least two
// humans among the level's slots, every one but the host ready.
bool StartPossible() {
  if (Starting() || !g_NetSetup.instance) return false;
  // A new game needs a level whose header can be read now.
  const CNetSetupLevel* level = SelectedLevel();
  CLevelHeader header;
  // A saved game carries its own world, so the level is tested only for a new game. Reading the
  // header again catches a file that vanished after the lists were built.
  if (g_NetSetup.loadGuid == GUID{} && (!level || !ReadLevelFileHeader(level->guid, &header))) return false;
  const int32_t inUse = SlotsInUse();
  int32_t humans = 0;
  for (int32_t n = 0; n < inUse; ++n) {
    const CWizardSlot& s = g_NetSetup.slots[n];
    if (s.kind != WIZ_SLOT_HUMAN) continue;
    ++humans;
    // Ready bits are counted by wizard slot, not by player number. With the host in slot 0 and a
    // guest in slot 1, mask 2 lets the start go ahead.
    if (s.id != HostNumber() && !((g_NetSetup.readyMask >> n) & 1)) return false;
  }
  return humans >= 2;
}

// The load screen's question before it takes a saved game of more than one
// player: a refusal is logged.
bool StartPossibleForLoad() {
  const bool possible = StartPossible();
  if (!possible) LogWarning("network set-up: no start is possible now; the saved game is not taken");
  return possible;
}

// Also redraws the slots, as the button depends on who sits where and who is ready. The page's
// timer calls it about once a second on the host.
void UpdateStartButton() {
  RefreshSlots();
  ShowId(kStart, StartPossible());
}

// The level's state byte and name as the session's description data.
// The first byte of the host's description: 0 set-up, 1 starting (or
// running), with 4 a running game that takes late players.
constexpr uint8_t kRunningGameTakesJoiners = 1 | 4;

// The description is the state byte, then the name as UTF-16 with the low byte first and a zero
// unit at the end: state 0 and "AB" give 00 41 00 42 00 00 00. CSessionsPage reads it in the same
// form. A name that does not fit is cut at kNetMaxAppData.
void PublishGameName(uint8_t state, const CWString& name) {
  std::vector<uint8_t> data{state};
  for (int32_t i = 0; i <= name.GetLength() && data.size() + 2 <= kNetMaxAppData; ++i) {
    const char16_t c = i < name.GetLength() ? name[i] : 0;
    data.push_back(uint8_t(c));
    data.push_back(uint8_t(c >> 8));
  }
  NetSessionLock();
  NetSession.SetHostApplicationData(data.data(), uint32_t(data.size()));
  NetSessionUnlock();
}

// Brings the page in line with g_NetSetup after settings, a session state or an arrived file. On
// the host it can also start a change: a game type with other level types may force another level.
void ApplySettingsToPage() {
  if (IsHost()) {
    SelectCombo(kGameType, g_NetSetup.gameType);
    // Event 3 of the script gives the level types it takes. The list box is rebuilt just when that
    // mask changes, so scroll position and selection survive other settings.
    const uint32_t mask = g_NetSetup.instance ? g_NetSetup.instance->RaiseEventResult(3) : 0;
    if (mask != g_NetSetup.levelMask) {
      g_NetSetup.levelMask = mask;
      FilterLevelList();
      const bool listed = std::find(g_NetSetup.levelRows.begin(), g_NetSetup.levelRows.end(), g_NetSetup.level) !=
                          g_NetSetup.levelRows.end();
      // The chosen level does not fit the new game type. It is dropped here, and the first fitting
      // level is sent to all as a setting, so it comes back through OnSettings and reaches the
      // guests in the same way. With no fitting level the choice stays empty.
      if (!listed && g_NetSetup.level >= 0) {
        g_NetSetup.level = -1;
        if (!g_NetSetup.levelRows.empty()) {
          WizSettings s;
          s.flags = WIZ_SET_LEVEL;
          s.level = g_NetSetup.levels[size_t(g_NetSetup.levelRows[0])].guid;
          Send(EncodeSettings(s), 0);
        }
      }
    }
    // A list row is looked up from the level's index; -1 takes the selection away when the level
    // is not listed.
    int32_t row = -1;
    for (size_t r = 0; r < g_NetSetup.levelRows.size(); ++r)
      if (g_NetSetup.levelRows[r] == g_NetSetup.level) row = int32_t(r);
    if (CListBoxControl* list = List(kLevels)) list->SetCurSel(row);
    // State 0 tells searching players that this session is still being set up, and on which level.
    if (const CNetSetupLevel* level = SelectedLevel()) PublishGameName(0, level->name);
  } else {
    const int32_t t = g_NetSetup.gameType;
    SetText(kGameType, t < 0 || g_NetSetup.gameTypes[size_t(t)].missing ? FrontEndText("translateDownoading")
                                                                          : g_NetSetup.gameTypes[size_t(t)].name);
    const int32_t l = g_NetSetup.level;
    SetText(kLevels, l < 0 || g_NetSetup.levels[size_t(l)].missing ? FrontEndText("translateDownoading")
                                                                   : g_NetSetup.levels[size_t(l)].name);
  }
  SetChecked(kRandom, g_NetSetup.randomPositions);
  SetChecked(kDynamic, g_NetSetup.dynamicConnect);
  if (!Page()) return;
  // The preview is removed before the test for a level, so an old map does not stay when the new
  // level is missing.
  RemoveMapPreview(Page());
  if (const CNetSetupLevel* level = SelectedLevel()) {
    // Indexed by start point 1 to 8, with -1 for no sign; entry 0 stays unused. Slot k stands for
    // the k-th point present: with points 2, 5 and 7, slot 1 belongs to point 5. With random
    // positions the points get the "undetermined" sign instead.
    int32_t signs[9];
    std::fill(signs, signs + 9, -1);
    const std::vector<int32_t> points = SetupStartPoints(level->header);
    for (size_t k = 0; k < points.size() && k < size_t(kWizSlots); ++k) {
      const CWizardSlot& slot = g_NetSetup.slots[k];
      const bool local = slot.kind == WIZ_SLOT_HUMAN && slot.id == LocalNumber();
      signs[points[k]] = local && !g_NetSetup.randomPositions ? SIGN_LOCAL_PLAYER
                         : g_NetSetup.randomPositions          ? SIGN_UNDETERMINED
                                                               : points[k];
    }
    ShowMapPreviewOfFile(Page(), level->fileName.c_str(), level->header, signs);
  }
}

// A file this machine lacks: asked of the host (only the host's current
// game type and level are ever asked for).
void RequestFile(const GUID& guid) {
  // Each GUID is asked for once while it is open. The list also tells OnFileReceived which
  // arriving files were wanted; the entry is removed there.
  if (std::find(g_NetSetup.requested.begin(), g_NetSetup.requested.end(), guid) != g_NetSetup.requested.end()) return;
  g_NetSetup.requested.push_back(guid);
  // Levels are the only files asked for; the streams take no other.
  NetExpectFileFromHost("lnd");
  Send(EncodeFileRequest(guid), NetSession.m_hostDpnid);
}

// Files that arrived: placeholders whose GUID the file index now knows.
void RefreshListNames() {
  for (CNetSetupLevel& l : g_NetSetup.levels) {
    if (!l.missing) continue;
    const CString name = CFileManager::FindFileByGuid(l.guid);
    // The file must be known by its GUID and its header readable; otherwise the entry stays a
    // placeholder and is tried again at a later refresh.
    if (name.IsEmpty() || !ReadLevelFileHeader(l.guid, &l.header)) continue;
    l.fileName = name;
    l.name = l.header.name;
    // The header's name may be a translation key; if so, its text replaces it. The prefix put
    // before it marks the level as a download.
    if (HasTranslation(l.header.name.ToNarrow().c_str())) TranslateKey(l.name, l.header.name.ToNarrow().c_str());
    CWString prefixed = FrontEndText("translateDownloadedLevelPrefix");
    prefixed += l.name;
    l.name = prefixed;
    l.missing = 0;
  }
  for (size_t i = 0; i < g_NetSetup.gameTypes.size(); ++i) {
    CNetSetupGameType& t = g_NetSetup.gameTypes[i];
    if (!t.missing) continue;
    const CString name = CFileManager::FindFileByGuid(t.guid);
    if (name.IsEmpty() || !IsValidScriptFile(name.c_str())) continue;
    t.fileName = name;
    const char* header = CFileManager::GetFileHeaderName("%s", name.c_str());
    CWString display;
    if (header && *header) Translate(display, header);
    CWString prefixed = FrontEndText("translateDownloadedGameTypePrefix");
    prefixed += display;
    t.name = prefixed;
    t.missing = 0;
    // The chosen game type has become usable. Its script is loaded now, since none could be while
    // the entry was a placeholder, and the kept option values are put into it.
    if (int32_t(i) == g_NetSetup.gameType) {
      LoadGameTypeScript(int32_t(i));
      for (int32_t k = 0; g_NetSetup.instance && k < int32_t(OptionEntries().size()); ++k)
        g_NetSetup.instance->CallEntry(OptionEntries()[size_t(k)], g_NetSetup.optionValues[k]);
    }
  }
}

// A GUID the joined machine does not list: a placeholder, fetched when the
// player lets files come.
template <class T>
int32_t PlaceholderFor(std::vector<T>* items, const GUID& guid, bool fetch) {
  T r;
  r.guid = guid;
  r.name = FrontEndText("translateDownloadingFile");
  r.missing = 1;
  // Appended at the end, so the indexes already in use stay valid. The entry keeps the host's
  // GUID, by which RefreshListNames finds the file later.
  items->push_back(r);
  if (fetch) RequestFile(guid);
  return int32_t(items->size()) - 1;
}

// A game type this machine lacks is never fetched: compiled scripts from a
// peer are not run, so the player is told and cannot declare himself ready.
int32_t MissingGameTypeFor(const GUID& guid) {
  LogWarning("network set-up: the host's game type is not on this machine");
  AddWizardChatLine(FrontEndText("translateNetworkGameTypeMissing"));
  return PlaceholderFor(&g_NetSetup.gameTypes, guid, false);
}

// --- saved network games ------------------------------------------------------------------

}  // namespace network_pages_cpp

// Applies the limits that DecodeNetworkSaves enforces: one bad entry would make the host refuse
// the whole list. Several saves of one game share its GUID; the first one listed decides the
// player index.
std::vector<WizSavedGameRef> LocalNetworkSaves() {
  std::vector<CNetworkSaveIdentity> saves;
  CGameSaves::ListNetworkSaves(saves);
  std::vector<WizSavedGameRef> out;
  for (const CNetworkSaveIdentity& s : saves)
    if (s.guid != GUID{} && s.nLocalPlayer >= 0 && s.nLocalPlayer <= 15 && out.size() < kWizMaxSavedGames &&
        SaveIndexOf(out, s.guid) < 0)
      out.push_back(WizSavedGameRef{s.guid, s.nLocalPlayer});
  return out;
}

// The game player index held for that game, or -1 when the list does not have it.
int32_t SaveIndexOf(const std::vector<WizSavedGameRef>& list, const GUID& guid) {
  for (const WizSavedGameRef& r : list)
    if (r.guid == guid) return r.slot;
  return -1;
}

namespace network_pages_cpp {

// --- wizard messages ----------------------------------------------------------------------

bool FromHost(int senderSlot) { return senderSlot >= 0 && senderSlot == HostNumber(); }
std::vector<uint8_t> ReputationPayload(const CAgentReputationList& list);
void SendFileHashes(DPNID to);
void WithdrawReadyIfFilesDiffer();

// Runs on the host as well, when its own message comes back; this is where a setting takes effect.
// Any change of settings takes back everyone's Ready, because the players agreed to something
// else. The order is game type, level, options, since a new game type replaces the script that the
// options are written into.
int32_t OnSettings(int senderSlot, const uint8_t* data, uint32_t size) {
  WizSettings m;
  if (!FromHost(senderSlot) || !DecodeSettings(data, size, &m)) return 1;
  g_NetSetup.readyMask = 0;
  SetChecked(kReady, 0);
  const bool host = IsHost();
  // Without its set-up page the host has no use for the message.
  if (host && !PageControl(kStart)) return 1;
  // Whether a missing level is asked for: when the player ticked the box, or with the host's full
  // settings.
  const bool fetch = host ? false : (Checked(kFetchFiles) || (m.flags & WIZ_SET_FULL));
  if (m.flags & WIZ_SET_GAME_TYPE) {
    int32_t t = FindByGuid(g_NetSetup.gameTypes, g_NetSetup.gameType, m.gameType);
    // The host cannot fetch a file from itself: one that has gone from its list leaves nothing
    // chosen. A guest gets a placeholder instead and so remembers what the host chose.
    if (t < 0 && host) {
      g_NetSetup.gameType = -1;
      return 0;
    }
    if (t < 0) t = MissingGameTypeFor(m.gameType);
    g_NetSetup.gameType = t;
    LoadGameTypeScript(t);
    FillOptionControls();
  }
  if (m.flags & WIZ_SET_LEVEL) {
    int32_t l = FindByGuid(g_NetSetup.levels, g_NetSetup.level, m.level);
    if (l < 0 && host) {
      g_NetSetup.level = -1;
      return 0;
    }
    if (l < 0) l = PlaceholderFor(&g_NetSetup.levels, m.level, fetch);
    g_NetSetup.level = l;
  }
  // Without the script the values have nowhere to go. Flagged options alone are written; the
  // others keep the script's current choice.
  if ((m.flags & WIZ_SET_OPTIONS) && g_NetSetup.instance) {
    const std::vector<int32_t> entries = OptionEntries();
    for (int32_t k = 0; k < int32_t(entries.size()); ++k) {
      if (!(m.flags & WizOptionFlag(k))) continue;
      g_NetSetup.optionValues[k] = m.options[k];
      g_NetSetup.instance->CallEntry(entries[size_t(k)], m.options[k]);
    }
    FillOptionControls();
  }
  if (m.flags & WIZ_SET_RANDOM) g_NetSetup.randomPositions = m.randomPositions;
  if (m.flags & WIZ_SET_DYNAMIC) g_NetSetup.dynamicConnect = m.dynamicConnect;
  ApplySettingsToPage();
  RefreshSlots();
  // New files are in play, so all guests get their hashes again and can compare.
  if (host && (m.flags & (WIZ_SET_GAME_TYPE | WIZ_SET_LEVEL))) SendFileHashes(0);
  WithdrawReadyIfFilesDiffer();
  return 1;
}

// Two roles in one handler. From the host the request is final and applied, also on the host
// itself. From a guest it is a wish, which the host checks and sends to all; it then takes effect
// here through the first branch. A human whose network id has no slot on this machine is skipped.
int32_t OnSlotMessage(int senderSlot, const uint8_t* data, uint32_t size) {
  WizSlotRequest m;
  if (senderSlot < 0 || !DecodeSlotRequest(data, size, &m)) return 1;
  const int32_t number = m.kind == WIZ_SLOT_HUMAN ? NetSession.SlotOfDpnid(m.id) : int32_t(m.id);
  if (FromHost(senderSlot)) {
    if (m.kind == WIZ_SLOT_HUMAN && number < 0) return 1;
    if (ApplySlotRequest(g_NetSetup.slots, &g_NetSetup.readyMask, m.slot, m.kind, number, m.race)) RefreshSlots();
    return 1;
  }
  // A joined player's request: relayed when it is his own move or race.
  if (IsHost() && !Starting() && MayRelaySlotRequest(g_NetSetup.slots, senderSlot, m, number)) Send(EncodeSlotRequest(m), 0);
  return 1;
}

int32_t OnReadyMessage(int senderSlot, const uint8_t* data, uint32_t size) {
  WizReady m;
  if (senderSlot < 0 || !DecodeReady(data, size, &m)) return 1;
  if (!FromHost(senderSlot)) {
    // Relayed only for the sender himself.
    if (IsHost() && m.id == IdOfNumber(senderSlot)) Send(EncodeReady(m), 0);
    return 1;
  }
  const int32_t number = NetSession.SlotOfDpnid(m.id);
  // The bit belongs to his seat; a player without one cannot be ready.
  const int32_t slot = FindPlayerSlot(g_NetSetup.slots, number);
  if (slot < 0) return 1;
  if (m.ready) g_NetSetup.readyMask |= 1u << slot;
  else g_NetSetup.readyMask &= ~(1u << slot);
  LogWarning("network set-up: player %d is %s", number, m.ready ? "ready" : "not ready");
  RefreshSlots();
  return 1;
}

// A whole picture for one newcomer, as he missed the single messages so far. A GUID left zero
// means that nothing is chosen; humans travel by network id, because his player numbers need not
// match the host's.
void SendSessionStateTo(int32_t n) {
  WizSessionState s;
  if (g_NetSetup.gameType >= 0) s.gameType = g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].guid;
  if (g_NetSetup.level >= 0) s.level = g_NetSetup.levels[size_t(g_NetSetup.level)].guid;
  const std::vector<int32_t> entries = OptionEntries();
  for (int32_t k = 0; k < kWizOptions; ++k)
    s.options[k] = k < int32_t(entries.size()) ? uint8_t(g_NetSetup.instance->GetChoiceIndex(entries[size_t(k)])) : 0;
  for (int32_t i = 0; i < kWizSlots; ++i) {
    const CWizardSlot& slot = g_NetSetup.slots[i];
    s.kinds[i] = uint8_t(slot.kind);
    s.ids[i] = slot.kind == WIZ_SLOT_HUMAN ? IdOfNumber(slot.id) : uint32_t(slot.id);
    s.races[i] = uint8_t(std::clamp(slot.race, 0, 255));
  }
  s.randomPositions = uint8_t(g_NetSetup.randomPositions);
  s.dynamicConnect = uint8_t(g_NetSetup.dynamicConnect);
  s.readyMask = uint16_t(g_NetSetup.readyMask);
  Send(EncodeSessionState(s), IdOfNumber(n));
  SendFileHashes(IdOfNumber(n));
  // The newcomer learns the others' reputations and names, those the host
  // holds: a player's own come to everyone through the host when they come
  // (an empty record sent before would overwrite them on the newcomer).
  for (int32_t m = 0; m < kWizSlots; ++m) {
    if (m == n || !IsNetSlotConnected(m)) continue;
    if (g_reputationsHeld[m])
      Send(EncodeAgentReputations(IdOfNumber(m), ReputationPayload(g_NetSetup.reputations[m])), IdOfNumber(n));
    // Skips players whose info has not come yet, and a record left from someone else under that
    // number.
    if (g_NetSetup.infos[m].id != IdOfNumber(m)) continue;
    Send(EncodePlayerInfo(g_NetSetup.infos[m]), IdOfNumber(n));
  }
}

// A guest's takeover of the host's arrangement. The script is loaded before the options, which are
// entries of it. A zero GUID gives index -1; an unknown one a placeholder, whose level is fetched
// here whatever the box says.
int32_t OnSessionState(int senderSlot, const uint8_t* data, uint32_t size) {
  WizSessionState m;
  if (!FromHost(senderSlot) || IsHost() || !DecodeSessionState(data, size, &m)) return 1;
  g_NetSetup.readyMask = m.readyMask;
  g_NetSetup.randomPositions = m.randomPositions;
  g_NetSetup.dynamicConnect = m.dynamicConnect;
  int32_t t = FindByGuid(g_NetSetup.gameTypes, g_NetSetup.gameType, m.gameType);
  if (t < 0 && m.gameType != GUID{}) t = MissingGameTypeFor(m.gameType);
  g_NetSetup.gameType = t;
  LoadGameTypeScript(t);
  int32_t l = FindByGuid(g_NetSetup.levels, g_NetSetup.level, m.level);
  if (l < 0 && m.level != GUID{}) l = PlaceholderFor(&g_NetSetup.levels, m.level, true);
  g_NetSetup.level = l;
  const std::vector<int32_t> entries = OptionEntries();
  for (int32_t k = 0; k < int32_t(entries.size()); ++k) {
    g_NetSetup.optionValues[k] = m.options[k];
    g_NetSetup.instance->CallEntry(entries[size_t(k)], m.options[k]);
  }
  for (int32_t n = 0; n < kWizSlots; ++n) {
    CWizardSlot& s = g_NetSetup.slots[n];
    s.kind = m.kinds[n];
    s.id = s.kind == WIZ_SLOT_HUMAN ? NetSession.SlotOfDpnid(m.ids[n]) : int32_t(m.ids[n]);
    // This machine has no link to that human yet, so his seat is shown as open.
    if (s.kind == WIZ_SLOT_HUMAN && s.id < 0) s.kind = WIZ_SLOT_OPEN;
    s.race = m.races[n];
  }
  ApplySettingsToPage();
  FillOptionControls();
  RefreshSlots();
  return 1;
}

// A guest's page sends this when it opens, and the host answers with the session state and a seat.
// The file list in it must decode but is not used further.
int32_t OnPlayerData(int senderSlot, const uint8_t* data, uint32_t size) {
  std::vector<GUID> held;
  if (senderSlot < 0 || !IsHost() || !DecodePlayerData(data, size, &held)) return 1;
  if (senderSlot != LocalNumber()) SendSessionStateTo(senderSlot);
  if (FindPlayerSlot(g_NetSetup.slots, senderSlot) < 0) {
    // At least slot 0 is searched, even while no level fixes the number of slots.
    const int32_t open = FindOpenSlot(g_NetSetup.slots, std::max(SlotsInUse(), 1));
    if (open < 0) return 1;
    // Taken here at once: players who join side by side get a slot each
    // (the request's echo comes a pass later and changes nothing).
    SendSlotRequest(open, WIZ_SLOT_HUMAN, senderSlot, 0);
    if (ApplySlotRequest(g_NetSetup.slots, &g_NetSetup.readyMask, open, WIZ_SLOT_HUMAN, senderSlot, 0)) RefreshSlots();
  }
  return 1;
}

// A player's network saves: kept by his player number, only for the
// sender himself (no relay: the host is the one who chooses).
int32_t OnNetworkSaves(int senderSlot, const uint8_t* data, uint32_t size) {
  uint32_t id = 0;
  std::vector<WizSavedGameRef> saves;
  if (senderSlot < 0 || senderSlot >= kWizSlots || !DecodeNetworkSaves(data, size, &id, &saves) ||
      id != IdOfNumber(senderSlot))
    return 1;
  // Kept by player number, not by seat; StartNetworkGame looks here for the game player that each
  // human had in the save.
  g_NetSetup.saveLists[senderSlot] = std::move(saves);
  return 1;
}

void SendNetworkSaves() { SendUp(EncodeNetworkSaves(NetSession.m_localDpnid, LocalNetworkSaves())); }

// --- agent reputations and player info -----------------------------------------------------

std::vector<uint8_t> ReputationPayload(const CAgentReputationList& list) {
  // The list is written through a memory stream that allocates the block; the marker comes twice
  // before it. The inner scope ends the stream before the block is copied and freed. A stream that
  // does not close properly yields an empty payload.
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream s(&block, &size, STREAM_WRITE, -1, 256);
    s.WriteU32(AGENT_REPUTATION_MARKER);
    s.WriteU32(AGENT_REPUTATION_MARKER);
    const_cast<CAgentReputationList&>(list).Save(&s);
    if (s.Close() != 1) size = 0;
  }
  std::vector<uint8_t> out(block, block + (block ? size : 0));
  MemFree(block);
  return out;
}

// A peer's list: a damaged one is empty, every reputation within -250..250.
CAgentReputationList ReadReputationPayload(const std::vector<uint8_t>& payload) {
  CAgentReputationList list;
  if (payload.empty()) return list;
  // The stream works on a block from MemAlloc, so the payload is copied into one and freed after
  // the inner scope has ended the stream. The list read is then limited, as the values come from
  // another machine.
  uint32_t size = uint32_t(payload.size());
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size));
  std::memcpy(block, payload.data(), size);
  {
    CMemoryStream s(&block, &size, STREAM_READ, -1, 0);
    ReadAgentReputationsMarked(&s, list);
    if (!s.IsOk()) list.RemoveAll();
  }
  MemFree(block);
  for (CAgentReputation& p : list.m_Pairs) p.nReputation = std::clamp(p.nReputation, -250, 250);
  return list;
}

// Lobby games and the player info show the player's online name, the
// profile name when none is kept.
CWString LobbyPlayerName() {
  const PlayerProfile& p = GetCurrentProfile();
  return p.nickname.IsEmpty() ? p.playerName : p.nickname;
}

// The profile's list that travels: the online one while the lobby is
// connected, else the local network one.
void SendAgentReputations() {
  const PlayerProfile& p = GetCurrentProfile();
  const CAgentReputationList& list = IsOnlineSessionOpen() ? p.onlineReputations : p.networkReputations;
  SendUp(EncodeAgentReputations(NetSession.m_localDpnid, ReputationPayload(list)));
}

// The address a player's machine is reached at, reduced to its host name.
std::u16string PlayerHostName(DPNID id) {
  std::string url;
  // The host asks the session for its own address, and for other players for the address it knows
  // of them. When neither is known the result is empty.
  const int known = id == NetSession.m_localDpnid && IsHost() ? NetSession.GetLocalHostUrl(&url)
                                                               : NetSession.GetPlayerUrl(id, &url);
  if (!known) return std::u16string();
  const std::string host = HostNameOfAddress(url);
  return std::u16string(host.begin(), host.end());
}

void SendPlayerInfo() {
  WizPlayerInfo m;
  m.id = NetSession.m_localDpnid;
  m.name = U16(LobbyPlayerName());
  // A guest leaves the address empty, because the host fills in the one it sees for him before
  // passing the record on.
  if (IsHost()) m.address = PlayerHostName(m.id);
  SendUp(EncodePlayerInfo(m));
}

// What the host passes on of a player whose link to this machine does not
// stand yet (on a poor network it may come before the player is made here):
// kept by identity until his slot is made (for as many players as a game
// holds).
std::map<DPNID, WizPlayerInfo> g_earlyInfos;
std::map<DPNID, std::vector<uint8_t>> g_earlyReputations;

template <typename T>
void KeepEarly(std::map<DPNID, T>* early, DPNID id, const T& value) {
  // A known id is replaced by its newer record; a new id is taken while fewer than eight are kept,
  // so unknown ids cannot make the map grow without limit.
  if (early->count(id) || early->size() < size_t(kWizSlots)) (*early)[id] = value;
}

void ApplyReputations(int32_t n, const std::vector<uint8_t>& payload) {
  g_NetSetup.reputations[n] = ReadReputationPayload(payload);
  // Set even for an empty list: SendSessionStateTo must tell "has none" from "has not been heard
  // of".
  g_reputationsHeld[n] = true;
  LogWarning("network set-up: player %d has %d agent reputations", n, g_NetSetup.reputations[n].GetSize());
}

// The names of the players this set-up heard of: one whose link is gone is
// still named when this machine leaves for want of it.
std::map<DPNID, std::u16string> g_namesById;

void ApplyPlayerInfo(int32_t n, const WizPlayerInfo& m) {
  g_NetSetup.infos[n] = m;
  if (m.id) g_namesById[m.id] = m.name;
  LogWarning("network set-up: player %d is \"%s\" online", n, Wide(m.name).ToNarrow().c_str());
}

// Joined players' lists reach the others through the host, each only his own.
int32_t OnAgentReputations(int senderSlot, const uint8_t* data, uint32_t size) {
  uint32_t id = 0;
  std::vector<uint8_t> payload;
  if (senderSlot < 0 || !DecodeAgentReputations(data, size, &id, &payload)) return 1;
  if (!FromHost(senderSlot)) {
    // A guest's list is passed on just when its id is the sender's own. The host sends it to all,
    // so its own copy is stored when that message arrives.
    if (IsHost() && id == IdOfNumber(senderSlot)) Send(EncodeAgentReputations(id, payload), 0);
    return 1;
  }
  const int32_t n = NetSession.SlotOfDpnid(id);
  // No slot for this id yet: the payload waits for OnPlayerCreated or the page's timer. Once it is
  // applied directly, an older waiting copy is erased so that it cannot overwrite this one later.
  if (n < 0) KeepEarly(&g_earlyReputations, id, payload);
  if (n < 0 || n >= kWizSlots) return 1;
  g_earlyReputations.erase(id);
  ApplyReputations(n, payload);
  return 1;
}

// A joined player's own info is passed on by the host with the address the
// host sees for him; the host's copies are stored.
int32_t OnPlayerInfo(int senderSlot, const uint8_t* data, uint32_t size) {
  WizPlayerInfo m;
  if (senderSlot < 0 || !DecodePlayerInfo(data, size, &m)) return 1;
  if (!FromHost(senderSlot)) {
    if (!IsHost() || m.id != IdOfNumber(senderSlot)) return 1;
    m.address = PlayerHostName(m.id);
    Send(EncodePlayerInfo(m), 0);
    return 1;
  }
  const int32_t n = NetSession.SlotOfDpnid(m.id);
  // The same waiting room as for the reputations, for a player whose link is not made here yet.
  if (n < 0) KeepEarly(&g_earlyInfos, m.id, m);
  if (n < 0 || n >= kWizSlots) return 1;
  g_earlyInfos.erase(m.id);
  ApplyPlayerInfo(n, m);
  return 1;
}

// Called when a player leaves and when the page opens, so that someone who later gets the same
// number does not inherit these records.
void ClearPlayerRecords(int32_t n) {
  if (n < 0 || n >= kWizSlots) return;
  g_reputationsHeld[n] = false;
  g_NetSetup.reputations[n].RemoveAll();
  g_NetSetup.infos[n] = WizPlayerInfo();
}

// The network save of a game GUID on this machine (the newest of them).
bool FindNetworkSave(const GUID& guid, SaveListItem* out) {
  if (guid == GUID{}) return false;
  bool found = false;
  // Several saves may share the GUID of one game; the one with the latest date wins.
  for (const SaveListItem& item : ListSaveFolder(-1, 0, 3, 1))
    if (item.guid == guid && (!found || item.date > out->date)) {
      *out = item;
      found = true;
    }
  return found;
}

// The host's choice of a saved game: recorded, and noted when this machine
// lacks it (the joined page then says so).
int32_t OnSavedGameChosen(int senderSlot, const uint8_t* data, uint32_t size) {
  WizSavedGameChoice m;
  if (!FromHost(senderSlot) || !DecodeSavedGameChoice(data, size, &m) || m.id != IdOfNumber(senderSlot)) return 1;
  // From here on the set-up is for a continued game. If the save is missing here, the page's timer
  // tells the player; the chat names the save in either case.
  g_NetSetup.loadGuid = m.guid;
  g_NetSetup.loadName = Wide(m.name);
  SaveListItem item;
  g_NetSetup.missingSave = FindNetworkSave(m.guid, &item) ? 0 : 1;
  LogWarning("network set-up: the host continues a saved game%s", g_NetSetup.missingSave ? " this machine lacks" : "");
  AddWizardChatLine(FrontEndText("translateNetworkSaveLoadingSaveTitle"));
  AddWizardChatLine(CWString(u"   ") + EscapeRichText(g_NetSetup.loadName));
  return 1;
}

int32_t OnFileRequest(int senderSlot, const uint8_t* data, uint32_t size) {
  GUID guid;
  if (senderSlot < 0 || senderSlot == LocalNumber() || !DecodeFileRequest(data, size, &guid)) return 1;
  // Only the current game type and level are sent.
  const CString* file = nullptr;
  // The requested GUID must be the chosen game type or level, and the file must really be here;
  // any other request goes unanswered.
  if (g_NetSetup.gameType >= 0 && g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].guid == guid &&
      !g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].missing)
    file = &g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].fileName;
  if (g_NetSetup.level >= 0 && g_NetSetup.levels[size_t(g_NetSetup.level)].guid == guid &&
      !g_NetSetup.levels[size_t(g_NetSetup.level)].missing)
    file = &g_NetSetup.levels[size_t(g_NetSetup.level)].fileName;
  if (file) {
    LogWarning("network set-up: sending \"%s\" to player %d", file->c_str(), senderSlot);
    NetSendFileToSlot(senderSlot, file->c_str());
  }
  return 1;
}

// --- content hashes ------------------------------------------------------------------------------

// Hashes of files already read, by name and file time (a level is read once).
struct CHashCacheEntry {
  CString name;
  uint64_t time = 0;
  uint8_t hash[32] = {};
};
std::vector<CHashCacheEntry> g_hashCache;

// A file is read again when its time has changed, because name and time must both match. Failed
// reads are not kept, so they are tried again. At 64 entries the oldest one makes room.
bool CachedContentHash(const CString& name, uint8_t hash[32]) {
  const uint64_t time = CFileManager::GetFileTime("%s", name.c_str());
  for (const CHashCacheEntry& e : g_hashCache)
    if (e.name == name && e.time == time) {
      std::memcpy(hash, e.hash, 32);
      return true;
    }
  if (!NetFileContentHash(name.c_str(), hash)) return false;
  CHashCacheEntry e;
  e.name = name;
  e.time = time;
  std::memcpy(e.hash, hash, 32);
  if (g_hashCache.size() >= 64) g_hashCache.erase(g_hashCache.begin());
  g_hashCache.push_back(e);
  return true;
}

// Host: the hashes of the files a started game reads (the game type, the
// level and the computer players' scripts in list order), to one player
// or to all (0).
void SendFileHashes(DPNID to) {
  std::vector<std::pair<uint8_t, CString>> files;
  if (g_NetSetup.gameType >= 0 && !g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].missing)
    files.push_back({WIZ_FILE_GAME_TYPE, g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].fileName});
  if (g_NetSetup.level >= 0 && !g_NetSetup.levels[size_t(g_NetSetup.level)].missing)
    files.push_back({WIZ_FILE_LEVEL, g_NetSetup.levels[size_t(g_NetSetup.level)].fileName});
  for (const CComputerPlayerEntry& c : g_NetSetup.computers) files.push_back({WIZ_FILE_COMPUTER, c.fileName});
  std::vector<WizFileHash> hashes;
  // Files without a GUID, with a zero one or unreadable are skipped and a GUID is listed once,
  // because DecodeFileHashes refuses the whole message for a zero or repeated GUID.
  for (const auto& [kind, name] : files) {
    const GUID* guid = CFileManager::GetFileGuid("%s", name.c_str());
    WizFileHash h;
    h.kind = kind;
    if (!guid || *guid == GUID{} || !CachedContentHash(name, h.hash)) continue;
    h.guid = *guid;
    bool twice = false;
    for (const WizFileHash& known : hashes) twice = twice || known.guid == h.guid;
    if (!twice && hashes.size() < kWizMaxFileHashes) hashes.push_back(h);
  }
  Send(EncodeFileHashes(hashes), to);
}

// Joined machine: its computer players in the host's order, so that a
// slot's computer-player position names the same script on every machine.
// One the host has and this machine lacks stays an entry without a file.
int32_t g_hostComputers = -1;  // computer players the host listed; -1 none heard
// Example: the host lists A, B, C and this machine has C, A, D. The result is A, a nameless-file
// entry for B, C and then D, with g_hostComputers 3. A slot's id 4 thus means position 1, B, on
// both machines, and D lies outside the host's list.
void AlignComputers(const std::vector<WizFileHash>& hashes) {
  std::vector<CComputerPlayerEntry> rest = g_NetSetup.computers, aligned;
  for (const WizFileHash& h : hashes) {
    if (h.kind != WIZ_FILE_COMPUTER) continue;
    CComputerPlayerEntry e;
    e.displayName = FrontEndText("translateNetworkComputerMissing");
    for (auto it = rest.begin(); it != rest.end(); ++it) {
      const GUID* guid = CFileManager::GetFileGuid("%s", it->fileName.c_str());
      if (guid && *guid == h.guid) {
        e = *it;
        // Taken out of `rest`, so what remains are the players the host did not name.
        rest.erase(it);
        break;
      }
    }
    aligned.push_back(e);
  }
  g_hostComputers = int32_t(aligned.size());
  aligned.insert(aligned.end(), rest.begin(), rest.end());
  g_NetSetup.computers = aligned;
}

bool Differs(const GUID& guid) {
  return std::find(g_NetSetup.differing.begin(), g_NetSetup.differing.end(), guid) != g_NetSetup.differing.end();
}

// A joined machine whose game type, level or a computer player in a slot
// differs from the host's cannot declare itself ready nor start.
bool FilesDifferFromHost() {
  // The host is the measure and so does not differ from itself. For computer players just those
  // sitting in a slot count; a difference in an unused one does no harm.
  if (IsHost()) return false;
  if (g_NetSetup.gameType >= 0 && Differs(g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].guid)) return true;
  if (g_NetSetup.level >= 0 && Differs(g_NetSetup.levels[size_t(g_NetSetup.level)].guid)) return true;
  for (const CWizardSlot& s : g_NetSetup.slots) {
    if (s.kind != WIZ_SLOT_COMPUTER) continue;
    // A computer player the host did not list, or one this machine lacks.
    const int32_t c = s.id - 3;
    // Ids from 3 on name list positions; one outside the host's list or this machine's list cannot
    // stand for the same script here.
    if (c < 0 || c >= g_hostComputers || c >= int32_t(g_NetSetup.computers.size())) return true;
    const GUID* guid = CFileManager::GetFileGuid("%s", g_NetSetup.computers[size_t(c)].fileName.c_str());
    if (!guid || Differs(*guid)) return true;
  }
  return false;
}

// Compares one local file with the host's hash; a file that differs is
// noted and the player told once.
void CheckLocalFile(const GUID& guid) {
  const CString name = CFileManager::FindFileByGuid(guid);
  uint8_t local[32];
  // A file that is not here is a case for the download, and one already noted was reported before.
  if (name.IsEmpty() || Differs(guid)) return;
  // A local copy that cannot be read whole differs too.
  if (CachedContentHash(name, local) && MatchesHostHash(g_NetSetup.hostHashes, guid, local) != 0) return;
  g_NetSetup.differing.push_back(guid);
  LogWarning("network set-up: \"%s\" differs from the host's", name.c_str());
  CWString line;
  line.Format(FrontEndText("translateNetworkFileDiffers").c_str(), EscapeRichText(CString(name).ToWide()).c_str());
  AddWizardChatLine(line);
}

// The counterpart of SelectedLevel for the Ready button: true while game type or level is unchosen
// or still a placeholder.
bool FilesMissing() {
  return g_NetSetup.gameType < 0 || g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].missing || g_NetSetup.level < 0 ||
         g_NetSetup.levels[size_t(g_NetSetup.level)].missing;
}

// Whatever was ready is withdrawn when a file in use differs.
void WithdrawReadyIfFilesDiffer() {
  // Acts just when the player's box is ticked; the host then gets a "not ready" and passes it on
  // to all.
  if (!FilesDifferFromHost() || !Checked(kReady)) return;
  SetChecked(kReady, 0);
  WizReady r;
  r.id = NetSession.m_localDpnid;
  r.ready = 0;
  Send(EncodeReady(r), NetSession.m_hostDpnid);
}

int32_t OnFileHashes(int senderSlot, const uint8_t* data, uint32_t size) {
  std::vector<WizFileHash> hashes;
  if (!FromHost(senderSlot) || IsHost() || !DecodeFileHashes(data, size, &hashes)) return 1;
  // The hashes are stored first, since CheckLocalFile compares with them, and the computer list is
  // put in order before the question whether a seated one differs. The slots are drawn last, with
  // the new names.
  g_NetSetup.hostHashes = hashes;
  AlignComputers(hashes);
  for (const WizFileHash& h : hashes) CheckLocalFile(h.guid);
  WithdrawReadyIfFilesDiffer();
  RefreshSlots();
  return 1;
}

void OnFileReceived(int slot, const GUID* guid, void*) {
  // While this machine joins a running game, the host's save of it.
  if (guid && (NetSession.m_flags & NET_JOINING)) {
    const CString name = CFileManager::FindFileByGuid(*guid);
    if (NetIsJoinSaveName(name.c_str())) NetOnJoinSaveReceived(&NetSession, slot, name.c_str());
    return;
  }
  // Only files this machine asked for count.
  if (!guid || IsHost()) return;
  auto it = std::find(g_NetSetup.requested.begin(), g_NetSetup.requested.end(), *guid);
  if (it == g_NetSetup.requested.end()) return;
  // Taken off the list before the check, so an entry stands for one arrival.
  g_NetSetup.requested.erase(it);
  // A download is kept only when its content is the host's file.
  const CString name = CFileManager::FindFileByGuid(*guid);
  uint8_t hash[32];
  if (name.IsEmpty() || !NetFileContentHash(name.c_str(), hash) ||
      MatchesHostHash(g_NetSetup.hostHashes, *guid, hash) != 1) {
    LogWarning("network set-up: refused the download \"%s\": its content is not the host's", name.c_str());
    if (!name.IsEmpty()) CFileManager::DeleteFile("%s", name.c_str());
    g_NetSetup.differing.push_back(*guid);
    AddWizardChatLine(FrontEndText("translateNetworkDownloadRefused"));
    return;
  }
  LogWarning("network set-up: received \"%s\"", name.c_str());
  // The lists are not touched here; the flag makes the page's next timer tick replace the
  // placeholder.
  g_NetSetup.state |= WIZ_FLAG_REFRESH;
}

// --- countdown and start -------------------------------------------------------------------

int32_t StartNetworkGame();

// The host's timer for the countdown. It sends the steps to all, itself included, and the machines
// show them in OnCountdown. It counts as active while WIZ_FLAG_STARTING is set, so a start called
// off stops it.
class CStartCountdown : public CNetCallback {
 public:
  int IsActive() override { return Starting() ? 1 : 0; }
  // Steps 1 to 6 go out about 1.5 seconds apart, the first at once. After step 6, at about 7.5
  // seconds, the interval falls to 100 ms, and the next due call asks for the start and ends the
  // timer by returning 0.
  int OnTimer() override {
    const uint64_t now = SysTickCount();
    if (now - m_last < m_interval) return 1;
    m_last = now;
    if (m_step >= 6) {
      StartNetworkGame();
      return 0;
    }
    ++m_step;
    Send(EncodeCountdown(m_step), 0);
    if (m_step == 6) m_interval = 100;
    return 1;
  }
  void Begin() {
    m_step = 0;
    // A zero here makes the first interval count as already over.
    m_last = 0;
    m_interval = kCountdownIntervalMs;
    g_NetSetup.state |= WIZ_FLAG_STARTING;
    NetSession.AddTimer(this);
  }

 private:
  uint64_t m_last = 0, m_interval = kCountdownIntervalMs;
  uint32_t m_step = 0;
};
CStartCountdown g_countdown;

int32_t OnCountdown(int senderSlot, const uint8_t* data, uint32_t size) {
  uint32_t step = 0;
  if (!FromHost(senderSlot) || !DecodeCountdown(data, size, &step)) return 1;
  if (step == 0) {
    // The host could not start: changes are taken again everywhere.
    g_NetSetup.state &= ~WIZ_FLAG_STARTING;
    g_NetSetup.pendingStart = 0;
    LogWarning("network set-up: the host could not start");
    AddWizardChatLine(FrontEndText("translateNetworkStartLevelUnreadable"));
    return 1;
  }
  if (!Starting()) {
    // A guest enters the countdown just at its first step. One who hears a later step without it,
    // or after the start was called off, ignores it.
    if (step != 1) return 1;
    g_NetSetup.state |= WIZ_FLAG_STARTING;
  }
  CWString line;
  if (step == 6) line = FrontEndText("translateMultiplayerStartSession");
  else line.Format(u"%d", int32_t(6 - step));
  AddWizardChatLine(line);
  LogWarning("network set-up: countdown %s", line.ToNarrow().c_str());
  if (CSoundSample* beep = GetSoundSample("Interface\\Countdown.wav", 0, 0)) {
    PlayUISound(beep);
    // Gives back the reference from GetSoundSample.
    beep->Release();
  }
  return 1;
}

// A start that names players this machine has no slot for yet (a link to
// them was lost after this player was ready) waits for them: started without
// them, its game would differ from the others' from the first tick. Once
// kHeldStartMs passed and no link to them is still being tried (or after
// kHeldStartLongestMs) this machine leaves instead, telling its player and
// the others which player it could not reach; the others, whose games
// started with it, take it out at one tick.
struct HeldStart {
  bool held = false;
  WizGameStart message;
  uint32_t since = 0;
};
HeldStart g_heldStart;
constexpr uint32_t kHeldStartMs = 20000, kHeldStartLongestMs = 90000;

// A guest's Ready reaches the host only while this machine has a link to
// every player the host announced, so no start can name a player one of the
// machines lacks. The player's press is kept meanwhile and sent once the
// links stand; a link lost takes the Ready back until it stands again.
struct ReadyLinks {
  bool waiting = false;  // pressed, not sent for a missing link
};
ReadyLinks g_readyLinks;

void LeaveSetup();

// With `log`, every player still missing is named.
bool KnowsEveryPlayer(const WizGameStart& m, bool log = false) {
  bool all = true;
  for (int32_t n = 0; n < kWizSlots; ++n)
    if (m.kinds[n] == WIZ_SLOT_HUMAN && NetSession.SlotOfDpnid(m.ids[n]) < 0) {
      if (!log) return false;
      LogWarning("network set-up: slot %d's player %08x has no link here yet", n, m.ids[n]);
      all = false;
    }
  return all;
}

int32_t ApplyGameStart(const WizGameStart& m);

// Goes to the host alone; the seat's ready mark changes when the host has passed it on.
void SendReady(bool ready) {
  WizReady r;
  r.id = NetSession.m_localDpnid;
  r.ready = uint32_t(ready);
  Send(EncodeReady(r), NetSession.m_hostDpnid);
  LogWarning("network set-up: this player is %s", r.ready ? "ready" : "not ready");
}

// This machine could not link to a player the host has: it tells its player
// and the others who it could not reach and leaves the game, so that no
// machine starts a game the others do not play.
void LeaveForMissingLink(const std::u16string& name, DPNID id) {
  LogWarning("network set-up: no link to player %08x (\"%s\") could be made; this machine leaves the game", id,
             CWString(name.c_str()).ToNarrow().c_str());
  CWString line;
  line.Format(FrontEndText("translateNetworkNoLinkToPlayer").c_str(), EscapeRichText(CWString(name.c_str())).c_str());
  // The text must go out before LeaveSetup closes the session. The message box comes last, when
  // the page has already been left.
  NetSendTextGuaranteed(-1, line.c_str());
  LeaveSetup();
  ShowMessageBox(line, MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 1, 1, 1);
}

// A guest's Ready and its links (ReadyLinks): true when this machine left.
bool CheckReadyLinks() {
  // During a countdown or a held start the links are TakeHeldStart's concern.
  if (IsHost() || Starting() || g_heldStart.held) return false;
  const std::vector<NetUnlinkedPlayer> missing = NetSession.UnlinkedPlayers();
  for (const NetUnlinkedPlayer& p : missing)
    if (p.givenUp) {
      LeaveForMissingLink(p.name, p.id);
      return true;
    }
  if (!Checked(kReady)) {
    g_readyLinks.waiting = false;
    return false;
  }
  // Two changes matter. A kept press is sent once no link is missing; a Ready already sent is
  // taken back when a link goes missing. `waiting` remembers which side holds, so each message
  // goes out once for a change, not at every tick.
  if (g_readyLinks.waiting && missing.empty()) {
    g_readyLinks.waiting = false;
    SendReady(true);
  } else if (!g_readyLinks.waiting && !missing.empty()) {
    g_readyLinks.waiting = true;
    LogWarning("network set-up: not ready while the link to player %08x is missing", missing[0].id);
    Send(EncodeReady(WizReady{NetSession.m_localDpnid, 0}), NetSession.m_hostDpnid);
  }
  return false;
}

int32_t OnGameStart(int senderSlot, const uint8_t* data, uint32_t size) {
  WizGameStart m;
  if (!FromHost(senderSlot) || IsHost() || !DecodeGameStart(data, size, &m)) return 1;
  if (!KnowsEveryPlayer(m, true)) {
    LogWarning("network set-up: the start waits for every player's link");
    // The message is copied whole, because the start is applied later from it. The starting flag
    // is set at once, so the page takes no changes while this machine waits.
    g_heldStart.held = true;
    g_heldStart.message = m;
    g_heldStart.since = SysTickCount();
    g_NetSetup.state |= WIZ_FLAG_STARTING;
    return 1;
  }
  return ApplyGameStart(m);
}

// The held start once every player is here. `mayLeave`: the page's own
// step, where this machine may leave when a player stays out of reach
// (true: it left).
bool TakeHeldStart(bool mayLeave = false) {
  if (!g_heldStart.held) return false;
  if (!KnowsEveryPlayer(g_heldStart.message)) {
    if (!mayLeave) return false;
    const uint32_t waited = SysTickCount() - g_heldStart.since;
    const std::vector<NetUnlinkedPlayer> missing = NetSession.UnlinkedPlayers();
    const WizGameStart& m = g_heldStart.message;
    for (int32_t n = 0; n < kWizSlots; ++n) {
      if (m.kinds[n] != WIZ_SLOT_HUMAN || NetSession.SlotOfDpnid(m.ids[n]) >= 0) continue;
      const auto it = std::find_if(missing.begin(), missing.end(),
                                   [&](const NetUnlinkedPlayer& p) { return p.id == m.ids[n]; });
      const bool givenUp = it != missing.end() && it->givenUp, tried = it != missing.end() && !givenUp;
      // Who is given up makes this machine leave at once. One whose link is still being tried gets
      // up to 90 seconds, one who is not on the session's list of unlinked players 20 seconds.
      // After 30 seconds, then, a link still tried is waited for, an unknown one no longer.
      if (!givenUp && waited < kHeldStartLongestMs && (tried || waited < kHeldStartMs)) continue;
      KnowsEveryPlayer(m, true);
      g_heldStart.held = false;
      std::u16string name = it != missing.end() ? it->name : std::u16string();
      // The session may no longer know him; his last info then supplies the name.
      if (name.empty() && g_namesById.count(m.ids[n])) name = g_namesById[m.ids[n]];
      LeaveForMissingLink(name, m.ids[n]);
      return true;
    }
    return false;
  }
  // Cleared before the start is applied, so the message is used once.
  g_heldStart.held = false;
  ApplyGameStart(g_heldStart.message);
  return false;
}

// Takes the host's final slots, already shuffled where positions are random, and turns ids into
// this machine's numbers. The StartNetworkGame at the end just marks the start; the page's timer
// carries it out.
int32_t ApplyGameStart(const WizGameStart& m) {
  for (int32_t n = 0; n < kWizSlots; ++n) {
    CWizardSlot& s = g_NetSetup.slots[n];
    s.kind = m.kinds[n];
    s.id = s.kind == WIZ_SLOT_HUMAN ? NetSession.SlotOfDpnid(m.ids[n]) : int32_t(m.ids[n]);
    if (s.kind == WIZ_SLOT_HUMAN && s.id < 0) s.kind = WIZ_SLOT_OPEN;
    s.race = m.races[n];
    s.saveIndex = m.saveIndexes[n];
  }
  g_NetSetup.seed = m.seed;
  g_NetSetup.gameGuid = m.game;
  g_NetSetup.loadGuid = m.save;
  g_NetSetup.state |= WIZ_FLAG_STARTING;
  return StartNetworkGame();
}

struct HandlerRow {
  uint32_t word;
  NetMessageHandler handler;
  bool hostOnly;  // the session drops it from anyone but the host
};
// The handlers of the set-up's message words. Rows marked hostOnly are registered so that the
// session itself drops them from other senders; the remaining handlers tell host and guest apart
// on their own.
const HandlerRow kHandlers[] = {
    {WIZ_MSG_SLOT_REQUEST, OnSlotMessage, false},       {WIZ_MSG_SETTINGS, OnSettings, true},
    {WIZ_MSG_GAME_START, OnGameStart, true},            {WIZ_MSG_SESSION_STATE, OnSessionState, true},
    {WIZ_MSG_PLAYER_DATA, OnPlayerData, false},         {WIZ_MSG_FILE_REQUEST, OnFileRequest, false},
    {WIZ_MSG_READY, OnReadyMessage, false},             {WIZ_MSG_COUNTDOWN, OnCountdown, true},
    {WIZ_MSG_FILE_HASHES, OnFileHashes, true},          {WIZ_MSG_NETWORK_SAVES, OnNetworkSaves, false},
    {WIZ_MSG_SAVED_GAME_CHOICE, OnSavedGameChosen, true},
    {WIZ_MSG_AGENT_REPUTATIONS, OnAgentReputations, false}, {WIZ_MSG_PLAYER_INFO, OnPlayerInfo, false},
};

int32_t RegisterWizardMessages() {
  // Stops at the first row that cannot be registered and reports 0; the rows before it stay
  // registered.
  for (const HandlerRow& r : kHandlers)
    if (!(r.hostOnly ? NetRegisterHostHandler(r.word, r.handler) : NetRegisterHandler(r.word, r.handler))) return 0;
  return 1;
}

void UnregisterWizardMessages() {
  for (const HandlerRow& r : kHandlers) NetUnregisterHandler(r.word);
}

// The wizard's session callbacks.
void OnConnectResult(int32_t code, void*, const uint8_t*, uint32_t);

// What the host passed on of players made here since (also those made
// before the set-up page was there to hear of it).
template <typename T, typename Apply>
void TakeEarly(std::map<DPNID, T>* early, Apply apply) {
  // Erasing returns the next position, so the loop advances in just one of the two ways. Players
  // still unknown stay in the map; one with a number of eight or more has no seat here and his
  // record is dropped.
  for (auto it = early->begin(); it != early->end();) {
    const int32_t n = NetSession.SlotOfDpnid(it->first);
    if (n < 0) {
      ++it;
      continue;
    }
    if (n < kWizSlots) apply(n, it->second);
    it = early->erase(it);
  }
}

void TakeEarlyRecords() {
  TakeEarly(&g_earlyInfos, ApplyPlayerInfo);
  TakeEarly(&g_earlyReputations, ApplyReputations);
}

void OnPlayerCreated(int slot, const char16_t*, void*) {
  TakeEarlyRecords();
  // A start that waited for him goes on once every player is here.
  TakeHeldStart();
  // What follows seats the host's own player. Guests are seated by OnPlayerData, once their page
  // has asked.
  if (!IsHost() || Mode() != WIZ_MODE_HOST || slot != LocalNumber()) return;
  if (FindPlayerSlot(g_NetSetup.slots, slot) < 0) {
    const int32_t open = FindOpenSlot(g_NetSetup.slots, kWizSlots);
    if (open >= 0) SendSlotRequest(open, WIZ_SLOT_HUMAN, slot, 0);
  }
}

void OnPlayerDestroyed(int slot, const char16_t*, void*) {
  // While a game runs the records stay, as the set-up no longer manages its players.
  if (slot >= 0 && slot < kWizSlots && !(NetSession.m_flags & NET_GAME_RUNNING)) {
    g_NetSetup.saveLists[slot].clear();
    ClearPlayerRecords(slot);
  }
  const int32_t held = FindPlayerSlot(g_NetSetup.slots, slot);
  // Each machine clears the bit by itself; the host's message below then opens the seat
  // everywhere.
  if (held >= 0) g_NetSetup.readyMask &= ~(1u << held);
  if (!IsHost() || (NetSession.m_flags & NET_GAME_RUNNING) || held < 0) return;
  // Everyone opens the slot of a player who left.
  WizSlotRequest r;
  r.slot = uint8_t(held);
  r.kind = WIZ_SLOT_OPEN;
  r.id = uint32_t(-1);
  Send(EncodeSlotRequest(r), 0);
}

// Called after RestartSession wherever both are used, and again by the set-up page; the functions
// find the current page through Page(), so they are not bound to one.
void InstallCallbacks() {
  NetCallbacks& cb = NetSession.m_callbacks;
  cb.OnConnectResult = {nullptr, OnConnectResult};
  cb.OnTextReceived = {nullptr, OnTextReceived};
  cb.OnPlayerCreated = {nullptr, OnPlayerCreated};
  cb.OnPlayerDestroyed = {nullptr, OnPlayerDestroyed};
  cb.OnFileReceived = {nullptr, OnFileReceived};
  cb.OnHostMigrated = {nullptr, [](int becameHost, void*) {
                         // A running game's log says who hosts now; the lobby
                         // learns where its game is hosted.
                         if (NetSession.m_flags & NET_GAME_RUNNING) {
                           std::printf("network game: the host left; %s\n",
                                       becameHost ? "this machine hosts now" : "another machine hosts now");
                           std::fflush(stdout);
                         }
                         if (becameHost && g_fromLobby) ZNLobbyReportNewHost();
                       }};
}

// Command packets are deflated from the moment this machine hosts, joins
// or listens for a game, for the rest of the run: a copy still loading
// reads the host's first packets as they were sent.
void UseCommandCompression() { g_NetCommandCompression = 1; }

// A fresh session with the lock step and the streams attached.
void RestartSession() {
  // What is remembered by network id belongs to the old session and goes first. Then the session
  // is closed and made anew, and lock step and streams are attached to the new one.
  for (bool& held : g_reputationsHeld) held = false;
  g_earlyInfos.clear();
  g_namesById.clear();
  g_earlyReputations.clear();
  g_heldStart.held = false;
  g_readyLinks.waiting = false;
  NetSessionClose();
  NetSessionInit(1);
  NetLockstepInstall();
  NetStreamsInstall();
}

void ReturnToProviderPage() {
  CloseWizardPage();
  NetSessionClose();
  SetMode(WIZ_MODE_PROVIDER);
  OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
}

void LeaveSetup() {
  // The handlers and the countdown's timer are taken out before the session closes. A game from
  // the lobby returns there if the lobby takes it; otherwise the provider page opens.
  UnregisterWizardMessages();
  DestroyGameTypeScript();
  NetSession.RemoveTimer(&g_countdown);
  NetSessionClose();
  g_NetSetup.readyMask = 0;
  // A game arranged in the online lobby goes back there.
  if (g_fromLobby && ZNLobbyReturnToLobby()) {
    SetMode(WIZ_MODE_LOBBY);
    CloseWizardPage();
    return;
  }
  SetMode(WIZ_MODE_PROVIDER);
  OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
}

// The humans that sit in the game's slots.
int32_t HumansInGame() {
  int32_t n = 0;
  for (const CWizardSlot& s : g_NetSetup.slots) n += s.kind == WIZ_SLOT_HUMAN;
  return n;
}

int32_t StartNetworkGame() {
  // Works in two calls. The first, from the countdown or the host's message, just marks the start
  // and returns; the page's TimerTick makes the second, which does the work. So the page is closed
  // from its own timer and not from inside a session callback.
  if (!g_NetSetup.pendingStart) {
    g_NetSetup.pendingStart = 1;
    return 1;
  }
  g_NetSetup.pendingStart = 0;
  const CNetSetupLevel* level = SelectedLevel();
  const bool loaded = g_NetSetup.loadGuid != GUID{};
  if (IsHost()) {
    // The level is read again: it may have gone since it was listed.
    CLevelHeader header;
    if (!loaded && (!level || !g_NetSetup.instance || !ReadLevelFileHeader(level->guid, &header))) {
      // Nobody waits on a start that cannot come.
      LogWarning("network set-up: the level cannot be read; no start");
      g_NetSetup.state &= ~WIZ_FLAG_STARTING;
      // Step 0 makes all machines, this one included, leave the starting state again.
      Send(EncodeCountdown(0), 0);
      return 0;
    }
    PublishGameName(1, loaded ? g_NetSetup.loadName : level->name);
    WizGameStart m;
    // The host's seed and game id go to all, so each machine starts from the same numbers.
    m.seed = SysTickCount();
    m.game = MakeLevelGuid();
    m.save = g_NetSetup.loadGuid;
    const int32_t count = level ? int32_t(SetupStartPoints(level->header).size()) : 0;
    const int32_t n = std::min(count, kWizSlots);
    // The first n slots are mixed, one for each start point, so nobody lands on a point the level
    // lacks. If the mixed numbers are 2, 0, 1, slot 0 gets the player of former slot 2. A
    // continued game keeps its places.
    if (!loaded && g_NetSetup.randomPositions && n >= 2) {
      CNetWizardSlot records[kWizSlots];
      // A copy, because the shuffle gets the seed by pointer; m.seed must stay the value that is
      // sent and later used for the random streams.
      uint32_t seed = m.seed;
      int32_t order[kWizSlots];
      for (int32_t i = 0; i < kWizSlots; ++i) {
        order[i] = i;
        records[i].netSlot = i;
      }
      ShuffleNetSlots(records, n, &seed);
      // Built aside, since writing into g_NetSetup.slots directly would overwrite seats still to
      // be read.
      CWizardSlot shuffled[kWizSlots];
      for (int32_t i = 0; i < kWizSlots; ++i) {
        order[i] = records[i].netSlot;
        shuffled[i] = g_NetSetup.slots[order[i]];
      }
      for (int32_t i = 0; i < kWizSlots; ++i) g_NetSetup.slots[i] = shuffled[i];
    }
    for (int32_t i = 0; i < kWizSlots; ++i) {
      CWizardSlot& s = g_NetSetup.slots[i];
      m.kinds[i] = s.kind;
      m.ids[i] = s.kind == WIZ_SLOT_HUMAN ? IdOfNumber(s.id) : uint32_t(s.id);
      m.races[i] = std::clamp(s.race, 0, 255);
      // A continued game: each human takes the game player his machine
      // played in the save.
      s.saveIndex = loaded && s.kind == WIZ_SLOT_HUMAN && s.id >= 0 && s.id < kWizSlots
                        ? SaveIndexOf(g_NetSetup.saveLists[s.id], g_NetSetup.loadGuid)
                        : -1;
      m.saveIndexes[i] = s.saveIndex;
    }
    const std::vector<uint8_t> message = EncodeGameStart(m);
    for (int32_t i = 0; i < kWizSlots; ++i) {
      const CWizardSlot& s = g_NetSetup.slots[i];
      // The guests get the start one by one; the host skips itself and goes on below with the same
      // values. Its slots already hold what the guests will set from the message.
      if (s.kind == WIZ_SLOT_HUMAN && s.id != LocalNumber()) Send(message, IdOfNumber(s.id));
    }
    g_NetSetup.seed = m.seed;
    g_NetSetup.gameGuid = m.game;
  }
  CGameDescription d;
  std::u16string names[kNetSlotCount];
  for (int32_t n = 0; n < kNetSlotCount; ++n) names[n] = NameOf(n);
  int32_t localPlayer = -1;
  CString saveName;
  bool ok = false;
  if (loaded) {
    // Every machine loads its own save of that game; the network ids take
    // the game players of the save.
    SaveListItem item;
    ok = FindNetworkSave(g_NetSetup.loadGuid, &item);
    if (ok) saveName = item.fileName;
    NetSessionLock();
    for (int32_t k = 0; k < kWizSlots; ++k) {
      const CWizardSlot& s = g_NetSetup.slots[k];
      // Seats without a human, without an index in the save or without a connected player are
      // passed over.
      if (s.kind != WIZ_SLOT_HUMAN || s.saveIndex < 0 || s.saveIndex > 15 || !IdOfNumber(s.id)) continue;
      NetSession.SetPlayerIff(IdOfNumber(s.id), s.saveIndex);
      if (s.id == LocalNumber()) localPlayer = s.saveIndex;
    }
    NetSessionUnlock();
    if (!ok) LogWarning("network set-up: the saved game to continue is not on this machine");
    // This machine's own player needs a game player in the save too; without one there is nobody
    // to play as.
    ok = ok && localPlayer >= 0;
  } else {
    if (FilesDifferFromHost()) LogWarning("network set-up: this machine's files differ from the host's; no start");
    // FillSetupDescription gives 0 when the local player has no seat on a start point, and then
    // there is no start on this machine.
    ok = level && g_NetSetup.instance && !FilesDifferFromHost() &&
           FillSetupDescription(level->header, g_NetSetup.slots, g_NetSetup.raceRows, RacesFree(), g_NetSetup.computers,
                                names, LocalNumber(), &d, &localPlayer);
    if (ok) {
      d.m_strLevelFile = level->fileName;
      d.m_LevelId = level->guid;
      d.m_strGameScript = g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].fileName;
      for (int32_t e : OptionEntries()) d.m_arrOptions.push_back(g_NetSetup.instance->GetChoiceIndex(e));
      d.m_bNetworkGame = 1;
      d.m_bJoinAllowed = g_NetSetup.dynamicConnect;
      d.m_bRandomPositions = g_NetSetup.randomPositions;
      d.m_GameId = g_NetSetup.gameGuid;
      // Game players of the network players, the same on every machine.
      const std::vector<int32_t> points = SetupStartPoints(level->header);
      NetSessionLock();
      for (int32_t k = 0; k < kWizSlots && k < int32_t(points.size()); ++k) {
        const CWizardSlot& s = g_NetSetup.slots[k];
        // Seats and network data are matched by two different numbers: points[k] is the game
        // player, s.id the session number under which reputations and info are kept.
        if (s.kind != WIZ_SLOT_HUMAN || s.id < 0 || s.id >= kWizSlots) continue;
        CGameDescriptionPlayer& p = d.m_Players[points[size_t(k)]];
        p.agentReputations = g_NetSetup.reputations[s.id];
        p.nReserved = int32_t(g_NetSetup.infos[s.id].reserved);
        p.strOnlineName = Wide(g_NetSetup.infos[s.id].name);
        p.strNetworkAddress = Wide(g_NetSetup.infos[s.id].address).ToNarrow();
        if (IdOfNumber(s.id)) NetSession.SetPlayerIff(IdOfNumber(s.id), points[size_t(k)]);
      }
      NetSessionUnlock();
    }
  }
  // From here on the script is gone. The options and the race rule were read above while it was
  // still loaded; `level` stays valid, as the lists are not rebuilt.
  UnregisterWizardMessages();
  DestroyGameTypeScript();
  CloseWizardPage();
  if (ok && loaded) {
    LogWarning("network set-up: continuing \"%s\" as player %d", saveName.c_str(), localPlayer);
    OpenScreen(-1, -1, 0, 0);
    ok = LoadNetworkGameFromFrontEnd(saveName.c_str()) != 0;
  } else if (ok) {
    LogWarning("network set-up: starting \"%s\" as player %d", d.m_strLevelFile.c_str(), localPlayer);
    OpenScreen(-1, -1, 0, 0);
    // Every machine draws from streams seeded by the host's start message,
    // whatever this process played before.
    SeedRandomStreams(g_NetSetup.seed);
    ok = StartGameFromFrontEnd(d, kNetworkLoadingBackground) != 0;
  }
  // The start failed here after the page was closed, so the session ends and the provider page
  // opens.
  if (!ok) {
    LogWarning("network set-up: the network game did not start");
    NetSessionClose();
    SetMode(WIZ_MODE_PROVIDER);
    OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
    return 0;
  }
  // Just the game player of this machine is local; the others are steered over the network.
  for (int32_t i = 0; i < 16; ++i)
    if (CGame::m_arrGamePlayers[i]) CGame::m_arrGamePlayers[i]->SetLocal(i == localPlayer ? 1 : 0);
  CGame::SetLocalPlayerIndex(localPlayer);
  SetMode(WIZ_MODE_NONE);
  g_NetSetup.state &= ~WIZ_FLAG_STARTING;
  g_NetSetup.loadGuid = GUID{};
  if (g_NetSetup.dynamicConnect && !loaded) {
    // Every machine takes late players; joiners by address see a running game.
    NetAllowJoinRunningGame(&NetSession);
    if (IsHost() && level) PublishGameName(kRunningGameTakesJoiners, level->name);
  }
  if (g_fromLobby) {
    // The host alone reports the start; the game timer and the status follow on each machine.
    if (IsHost()) ZNLobbyReportGameStarted();
    // The game type's script has set the local player's send-results mark by now.
    int32_t sendResults = 0;
    if (const CGamePlayer* local = GetGamePlayer(CGame::m_nLocalPlayer))
      for (const CPlayer* p : local->m_arrPlayers)
        if (p && (p->m_dwFlags & PLAYER_SEND_RESULTS)) sendResults = 1;
    ZNLobbyStartGameTimer(sendResults);
    if (level) ZNLobbySendGameStatus(level->name, HumansInGame());
  }
  if (g_gameStartedHook) g_gameStartedHook();
  return 1;
}

// --- pages ---------------------------------------------------------------------------------

void MakeCurrentPage(CInterfaceWindow* page) {
  if (NetworkWizard.currentPage.get() != page) NetworkWizard.currentPage = UiRef<CInterfaceWindow>(page);
}

void ReleasePage(CInterfaceWindow* page) {
  // Clears the pointer just when it still names this page. The next page may have set itself
  // before the old one hears that it is closed.
  if (NetworkWizard.currentPage.get() == page) NetworkWizard.currentPage = UiRef<CInterfaceWindow>();
}

// The first page: provider, optional address and password. It leads to the list of sessions or
// straight to a connection, depending on the address box.
class CProviderPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN: {
        MakeCurrentPage(this);
        // A fresh session, except when the sessions mode is still set; then the one in use goes
        // on.
        if (Mode() != WIZ_MODE_SESSIONS) RestartSession();
        InstallCallbacks();
        std::vector<CWString> rows;
        m_providers.clear();
        for (int32_t i = 0; const NetServiceProviderInfo* p = NetSession.GetServiceProviderInfo(i); ++i) {
          if (!NetProviderAccepted(p->guid)) continue;
          rows.push_back(CWString(CString(p->name).ToWide()));
          // List rows leave out providers that are not accepted, so the session's index is kept
          // for each row.
          m_providers.push_back(i);
        }
        if (CListBoxControl* list = List(kProviders)) {
          list->AddStrings(rows);
          if (!rows.empty()) list->SetCurSel(0);
        }
        FillCombo(kAddress, {FrontEndText("translateListenForConnection")});
        SelectCombo(kAddress, 0);
        g_NetSetup.state = (g_NetSetup.state & ~0x20Eu & ~WIZ_MODE_MASK) | WIZ_MODE_PROVIDER;
        g_NetSetup.readyMask = 0;
        UpdatePasswordVisibility();
        return CScreen::HandleMessage(message, wParam, lParam);
      }
      case WMSG_COMBO_SELECTION:
      case WMSG_KEYDOWN:
      case WMSG_KEYUP:
        UpdatePasswordVisibility();
        return 1;
      case WMSG_LBUTTONDBLCLK:
        if (id == kProviders) Continue();
        return 0;
      case WMSG_COMMAND:
        if (id == CONTROL_BACK) {
          OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
          return 1;
        }
        if (id == kContinue) {
          Continue();
          return 1;
        }
        if (id == kOnlineLobby) {
          ZNLobbyOpenServerPage();
          return 1;
        }
        return CScreen::HandleMessage(message, wParam, lParam);
      case WMSG_CLOSED:
        // Going on to the sessions or a connection keeps the session; any other way out closes it.
        // The next mode must therefore be set before OpenScreen closes this page.
        if (Mode() != WIZ_MODE_SESSIONS && Mode() != WIZ_MODE_ENTERING) {
          g_found.clear();
          NetSessionClose();
          g_NetSetup.state = 0;
        }
        ReleasePage(this);
        return 1;
      default:
        return CScreen::HandleMessage(message, wParam, lParam);
    }
  }

 private:
  // A password is asked for just with a typed address; an empty box or the "listen" text leads to
  // the session list, whose page has its own entry.
  void UpdatePasswordVisibility() {
    CWString text;
    GetControlText(kAddress, &text);
    const bool wanted = text.GetLength() && U16(text) != U16(FrontEndText("translateListenForConnection"));
    ShowId(kPassword, wanted);
    ShowId(kPasswordLabel, wanted);
  }

  void Continue() {
    CListBoxControl* list = List(kProviders);
    const int32_t row = list ? list->GetSelectedIndex() : -1;
    if (row < 0 || row >= int32_t(m_providers.size())) return;
    NetSessionLock();
    NetSession.SelectServiceProvider(m_providers[size_t(row)]);
    if (const NetServiceProviderInfo* p = NetSession.GetSelectedServiceProvider())
      LogWarning("network set-up: provider \"%s\"", p->name);
    CWString address;
    GetControlText(kAddress, &address);
    // Without an address the session list opens; otherwise the host is tried directly.
    if (address.IsEmpty() || U16(address) == U16(FrontEndText("translateListenForConnection"))) {
      SetMode(WIZ_MODE_SESSIONS);
      OpenScreen(SCREEN_NETWORK_SESSIONS, -1, 0, 0);
    } else {
      ConnectToAddress(U16(address));
    }
    NetSessionUnlock();
  }

  void ConnectToAddress(const std::u16string& text) {
    for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
    std::u16string host;
    int32_t port = 0;
    SplitNameAndPort(text, &host, &port);
    if (host.empty()) return;
    CWString password;
    GetControlText(kPassword, &password);
    // Registered before connecting, so a message that comes before the set-up page is open already
    // finds its handler.
    RegisterWizardMessages();
    UseCommandCompression();
    g_found.clear();
    NetSession.StopEnumHosts();
    const CString narrowHost = Wide(host).ToNarrow();
    if (!NetSession.SetupClient(narrowHost.c_str(), port > 0 ? port : -1, nullptr, GetCurrentProfile().playerName.c_str(),
                                password.c_str(), 0))
      return;
    if (NetSession.EnumHosts()) {
      SetMode(WIZ_MODE_ENTERING);
      LogWarning("network set-up: connecting to %s", narrowHost.c_str());
      OpenScreen(SCREEN_NETWORK_CONNECTING, -1, 0, 0);
    } else {
      // The search could not start for this address: it is dropped and the search goes on without
      // one.
      NetSession.ReleaseHostAddress();
      NetSession.EnumHosts();
    }
  }

  std::vector<int32_t> m_providers;
};

// Lists the sessions that are found and lets the player join one or create his own.
class CSessionsPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN: {
        MakeCurrentPage(this);
        // The callback is set before the search begins and removed on closing, as it writes into
        // this page's list.
        NetSession.m_callbacks.OnHostListChanged = {nullptr, OnSessionFound};
        NetSession.ReleaseHostAddress();
        NetSession.EnumHosts();
        CRegistryKeyPair keys("Network");
        CString last;
        if (keys.QueryString("LastSessionName", &last)) SetControlText(kSessionName, last.ToWide());
        return CScreen::HandleMessage(message, wParam, lParam);
      }
      case WMSG_COMMAND:
        if (id == kCreate) {
          CWString text;
          GetControlText(kSessionName, &text);
          StripMarkup(&text);
          // The trimmed copy just answers whether anything but spaces was typed: "   " becomes
          // empty and creates nothing. The text itself goes on untrimmed.
          std::u16string trimmed = U16(text);
          trimmed.erase(0, trimmed.find_first_not_of(u' '));
          trimmed.erase(trimmed.find_last_not_of(u' ') + 1);
          if (!trimmed.empty()) CreateSession(U16(text));
          return 0;
        }
        if (id == kJoin) {
          CListBoxControl* list = List(kSessions);
          if (list && list->GetSelectedIndex() >= 0) JoinSession(list->GetSelectedIndex());
          return 1;
        }
        if (id == CONTROL_BACK) {
          OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
          return 1;
        }
        return CScreen::HandleMessage(message, wParam, lParam);
      case WMSG_LBUTTONDBLCLK:
        if (id == kSessions && List(kSessions) && List(kSessions)->GetSelectedIndex() >= 0)
          JoinSession(List(kSessions)->GetSelectedIndex());
        return 1;
      case WMSG_CLOSED:
        NetSession.m_callbacks.OnHostListChanged = {};
        g_found.clear();
        // A close without a connection under way counts as leaving and opens the provider page.
        // OnConnectResult sets WIZ_FLAG_REOPENING to keep this branch out while it opens this
        // screen anew.
        if (Mode() != WIZ_MODE_ENTERING && !(g_NetSetup.state & WIZ_FLAG_REOPENING)) {
          SetMode(WIZ_MODE_PROVIDER);
          NetSession.StopEnumHosts();
          OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
        }
        ReleasePage(this);
        return 0;
      default:
        return CScreen::HandleMessage(message, wParam, lParam);
    }
  }

  // A null entry announces that the list starts again, and the entries then come one by one.
  // g_found grows in step with the list box, so a row's index is also its index there.
  static void OnSessionFound(const NetHostEntry* entry, void*) {
    CListBoxControl* list = List(kSessions);
    if (!list) return;
    if (!entry) {
      g_rememberedRow = std::max(list->GetSelectedIndex(), 0);
      list->ResetContent();
      g_found.clear();
      return;
    }
    const std::vector<uint8_t>& data = entry->desc.reservedData;
    CWString line;
    const CWString name = EscapeRichText(Wide(entry->desc.sessionName));
    std::u16string text;
    // Reads the name that PublishGameName wrote after the state byte, two bytes to a unit, up to
    // the zero or 256 units.
    for (size_t i = 1; i + 1 < data.size() && text.size() < kWizMaxNameUnits; i += 2) {
      const char16_t c = char16_t(data[i] | data[i + 1] << 8);
      if (!c) break;
      text.push_back(c);
    }
    // Bit 0 of the state byte tells a started game from a set-up. A set-up shows the players and
    // the level's name, a started game just its count and a suffix; bit 4 gives the joinable ones
    // another colour.
    if (data.empty() || !(data[0] & 1)) {
      const CWString what = data.empty() ? FrontEndText("translateNetworkSessionInitialized") : EscapeRichText(Wide(text));
      line.Format(u"<T1=0l><T2=40%%r><T3=50%%c><T4=60%%c>%s<T+><0xFF00FFFF>%d ms<T+><0xFFFF0000>%d/%d<T+><0xFF0000FF>%s",
                  name.c_str(), int32_t(entry->latency), int32_t(entry->desc.currentPlayers), int32_t(entry->desc.maxPlayers),
                  what.c_str());
    } else {
      line.Format(u"<T1=0l><T2=40%%r><T3=50%%c><T4=60%%c>%s%s<T+>%d ms<T+>%d<T+>",
                  (data[0] & 4) ? u"<0xFFF0F0F0>" : u"<0xFF808080>", name.c_str(), int32_t(entry->latency),
                  int32_t(entry->desc.currentPlayers));
      line += FrontEndText("translateNetworkSessionStartedSuffix");
    }
    list->AddStrings({line});
    g_found.push_back(*entry);
    // The list refills row by row, so the selection moves as near to the remembered row as it can:
    // with row 4 remembered and two rows there, row 1 is selected.
    if (g_rememberedRow != -1 && g_rememberedRow != list->GetSelectedIndex())
      list->SetCurSel(std::min(g_rememberedRow, list->GetCount() - 1));
  }

 private:
  void CreateSession(const std::u16string& text) {
    std::u16string name;
    int32_t port = 0;
    SplitNameAndPort(text, &name, &port);
    if (name.empty()) return;
    CWString password;
    GetControlText(kPassword, &password);
    for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
    g_NetSetup.readyMask = 0;
    // A fresh peer: the one that searched holds a port of its own, and the
    // host must bind the session's.
    const int32_t provider = NetSession.m_providerIndex;
    RestartSession();
    UseCommandCompression();
    // The index was read before RestartSession replaced the session; without one the first
    // provider is taken.
    NetSession.SelectServiceProvider(provider < 0 ? 0 : provider);
    InstallCallbacks();
    g_fromLobby = false;
    NetSessionLock();
    if (!NetSession.Host(name.c_str(), GetCurrentProfile().playerName.c_str(), password.c_str(), port > 0 ? port : -1, 0)) {
      // Hosting failed: the page stays and searches for sessions again.
      NetSession.ReleaseHostAddress();
      NetSession.EnumHosts();
      NetSessionUnlock();
      return;
    }
    NetLockstep.CreateStreams();
    // Joiners by address wait for a description: the set-up state without a level yet.
    PublishGameName(0, CWString());
    g_found.clear();
    if (CListBoxControl* list = List(kSessions)) list->ResetContent();
    // The mode must be set before the next page opens, or closing this one would go back to the
    // provider page.
    SetMode(WIZ_MODE_ENTERING);
    LogWarning("network set-up: hosting \"%s\"", Wide(name).ToNarrow().c_str());
    ChatLogBeginGameSession(Wide(name));
    OpenScreen(SCREEN_NETWORK_HOST_SETUP, -1, 0, 0);
    NetSessionUnlock();
    CRegistryKeyPair keys("Network");
    // Stored without the port, and offered when the page opens next time.
    keys.WriteString("LastSessionName", Wide(name).ToNarrow().c_str());
  }

  void JoinSession(int32_t row) {
    for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
    if (row < 0 || row >= int32_t(g_found.size())) return;
    // A copy, as g_found is emptied below and also whenever the search starts its list again.
    NetHostEntry entry = g_found[size_t(row)];
    const std::vector<uint8_t>& data = entry.desc.reservedData;
    // Without a description nothing can be joined, nor a running game that
    // takes nobody.
    if (data.empty() || ((data[0] & 1) && !(data[0] & 4))) return;
    ChatLogBeginGameSession(Wide(entry.desc.sessionName));
    CWString password;
    GetControlText(kPassword, &password);
    RegisterWizardMessages();
    UseCommandCompression();
    NetSessionLock();
    g_fromLobby = false;
    NetSession.Connect(&entry, U16(GetCurrentProfile().playerName), U16(password));
    NetSessionUnlock();
    g_found.clear();
    SetMode(WIZ_MODE_ENTERING);
    OpenScreen(SCREEN_NETWORK_CONNECTING, -1, 0, 0);
  }
};

// Shown while a connection is tried; the outcome comes through OnConnectResult, not through this
// page. Giving up drops the host's address and returns to the session list.
class CConnectingPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WMSG_OPEN) MakeCurrentPage(this);
    if (message == WMSG_COMMAND && int32_t(wParam) == kGiveUp) {
      SetMode(WIZ_MODE_SESSIONS);
      NetSession.ReleaseHostAddress();
      OpenScreen(SCREEN_NETWORK_SESSIONS, -1, 0, 0);
      return 1;
    }
    if (message == WMSG_CLOSED) ReleasePage(this);
    return CScreen::HandleMessage(message, wParam, lParam);
  }
};

void OnConnectResult(int32_t code, void*, const uint8_t*, uint32_t) {
  g_found.clear();
  LogWarning("network set-up: connection result %d", code);
  if (CGame::m_bGameRunning) return;
  // Tested before the plain success, because both have a code of 0 or more; here the set-up page
  // would be the wrong one.
  if (code >= 0 && (NetSession.m_flags & NET_JOINING)) {
    // A running game: its description opens the join page.
    SetMode(WIZ_MODE_JOINING);
    return;
  }
  if (code >= 0) {
    NetLockstep.CreateStreams();
    SetMode(WIZ_MODE_CLIENT);
    OpenScreen(SCREEN_NETWORK_CLIENT_SETUP, -1, 0, 0);
    return;
  }
  CloseWizardPage();
  // A failed lobby-arranged join goes back to the lobby with its reason there.
  if (g_fromLobby && ZNLobbyReturnToLobby()) {
    NetSessionClose();
    SetMode(WIZ_MODE_LOBBY);
    LogWarning("network set-up: the lobby's game could not be joined");
    AddLobbyChatLine(FrontEndText(ConnectResultText(code) ? ConnectResultText(code) : "translateConnectionFailed"), 0);
    return;
  }
  // For these two results the whole session is given up. Other failures return to the session list
  // and keep the provider.
  if (code == -3 || code == -6) {
    ReturnToProviderPage();
  } else {
    g_NetSetup.state = (g_NetSetup.state & ~0xDu) | WIZ_MODE_SESSIONS | WIZ_FLAG_REOPENING;
    OpenScreen(SCREEN_NETWORK_SESSIONS, -1, 0, 0);
    // The flag stands just across OpenScreen, where the old sessions page would otherwise take its
    // closing for a departure.
    g_NetSetup.state &= ~WIZ_FLAG_REOPENING;
  }
  // Shown after the page behind it is open; codes without a text show nothing.
  if (const char* key = ConnectResultText(code)) ShowFrontEndMessage(key);
}

// The host's and the joined player's set-up pages share one class.
class CSetupPage : public CScreen {
 public:
  explicit CSetupPage(bool host) : m_host(host) {}

  // Most input turns into messages and is shown when they come back. During a countdown it is
  // refused, so that the set-up stays what the players agreed to.
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN:
        Initialise();
        // A game arranged in the online lobby keeps its chat here.
        if (g_fromLobby) ZNLobbySetGameSetupChatList(List(kChat));
        return CScreen::HandleMessage(message, wParam, lParam);
      case WMSG_CLOSED:
        if (g_fromLobby) ZNLobbySetGameSetupChatList(nullptr);
        RemoveMapPreview(this);
        ReleaseStartMarkerTexture();
        UnregisterWizardMessages();
        ReleasePage(this);
        return 1;
      case WMSG_TIMER:
        TimerTick();
        return CScreen::HandleMessage(message, wParam, lParam);
      case EDIT_NOTIFY_ENTER:
        if (id == kChatEntry && lParam == 1 && !Starting()) {
          CWString text;
          GetControlText(kChatEntry, &text);
          SetControlText(kChatEntry, CWString());
          // The host's text loses picture and paragraph tags before it is sent.
          const std::u16string line = m_host ? StripChatMarkup(U16(text)) : U16(text);
          NetSessionLock();
          NetSession.SendText(-1, line.c_str());
          NetSessionUnlock();
        }
        return 1;
      case WMSG_COMMAND:
        return OnCommand(id) ? 1 : CScreen::HandleMessage(message, wParam, lParam);
      case SAVELOAD_NETWORK_CHOICE:
        if (m_host && !Starting()) LoadSavedNetworkGame(reinterpret_cast<const GUID*>(lParam));
        return 1;
      case WMSG_COMBO_SELECTION:
        if (!Starting()) OnCombo(id);
        else RefreshSlots();
        return 1;
      case WMSG_LIST_SELECTION:
        if (m_host && id == kLevels && !Starting()) {
          CListBoxControl* list = List(kLevels);
          const int32_t row = list ? list->GetSelectedIndex() : -1;
          const int32_t level = row >= 0 && row < int32_t(g_NetSetup.levelRows.size()) ? g_NetSetup.levelRows[size_t(row)] : -1;
          // Selecting the current level again sends nothing. This also covers ApplySettingsToPage,
          // which sets the selection itself.
          if (level >= 0 && level != g_NetSetup.level) {
            WizSettings s;
            s.flags = WIZ_SET_LEVEL;
            s.level = g_NetSetup.levels[size_t(level)].guid;
            Send(EncodeSettings(s), 0);
          }
        }
        return 1;
      case WMSG_LCLICK:
        if (!m_host && id >= kPlayerFirst && id < kPlayerFirst + kWizSlots && !Starting()) {
          const int32_t n = id - kPlayerFirst;
          // A guest moves by clicking an open seat. He takes his race row along; without a seat so
          // far he starts with row 0.
          if (g_NetSetup.slots[n].kind == WIZ_SLOT_OPEN) {
            const int32_t own = FindPlayerSlot(g_NetSetup.slots, LocalNumber());
            SendSlotRequest(n, WIZ_SLOT_HUMAN, LocalNumber(), own >= 0 ? g_NetSetup.slots[own].race : 0);
          }
        }
        return 1;
      default:
        return CScreen::HandleMessage(message, wParam, lParam);
    }
  }

 private:
  // Clears what an earlier set-up left, then installs callbacks and handlers before anything is
  // sent, since the answers depend on them. The lists come next, and at the end the host sends its
  // settings while a guest asks for the session's state.
  void Initialise() {
    g_found.clear();
    if (NetworkWizard.currentPage.get() && NetworkWizard.currentPage.get() != this && m_host) CloseWizardPage();
    MakeCurrentPage(this);
    g_NetSetup.state = (g_NetSetup.state & ~(0x40Cu | WIZ_MODE_MASK)) | (m_host ? WIZ_MODE_HOST : WIZ_MODE_CLIENT);
    g_NetSetup.readyMask = 0;
    g_NetSetup.pendingStart = 0;
    g_NetSetup.requested.clear();
    g_NetSetup.hostHashes.clear();
    g_NetSetup.differing.clear();
    for (std::vector<WizSavedGameRef>& list : g_NetSetup.saveLists) list.clear();
    for (int32_t n = 0; n < kWizSlots; ++n) ClearPlayerRecords(n);
    g_NetSetup.loadGuid = GUID{};
    g_NetSetup.loadName.Clear();
    g_NetSetup.missingSave = 0;
    m_missingShown = false;
    g_hostComputers = -1;
    InstallCallbacks();
    RegisterWizardMessages();
    // The host learns which saved network games every player holds, and
    // everyone each player's reputations and name.
    SendNetworkSaves();
    SendAgentReputations();
    SendPlayerInfo();
    // Counts the option controls the template has in a row, at most six. OptionEntries is limited
    // by this count, so it must be known before a script's options are read.
    g_NetSetup.optionCount = 0;
    while (g_NetSetup.optionCount < kWizOptions && GetControl(kOptionFirst + g_NetSetup.optionCount)) ++g_NetSetup.optionCount;
    for (int32_t& v : g_NetSetup.optionValues) v = 0;
    BuildLists();
    g_NetSetup.gameType = g_NetSetup.level = -1;
    g_NetSetup.levelMask = 0xC5A1D4B7u;
    FillRaceLists();
    if (m_host) LoadSetupLists();
    else {
      SetChecked(kFetchFiles, 1);
      if (CInterfaceControl* c = GetControl(kRandom)) c->Enable(0);
      // An empty list is enough: its arrival makes the host send the session state and give this
      // player a seat.
      Send(EncodePlayerData({}), NetSession.m_hostDpnid);
      ApplySettingsToPage();
    }
    RefreshSlots();
    ShowId(kStart, 0);
    // The host's own player can exist before this page does, so the callback's work is done here
    // once more; if he already has a seat nothing happens.
    if (m_host) OnPlayerCreated(LocalNumber(), nullptr, nullptr);
  }

  // The host's lists and its full settings to everyone.
  void LoadSetupLists() {
    // Loads the first game type just to learn its level types and default options, and sends the
    // lot as full settings. The host applies them like a guest, when the message comes back.
    // Without any game type nothing is sent.
    std::vector<CWString> rows;
    for (const CNetSetupGameType& t : g_NetSetup.gameTypes) rows.push_back(t.name);
    FillCombo(kGameType, rows);
    if (g_NetSetup.gameTypes.empty()) return;
    WizSettings s;
    s.flags = WIZ_SET_GAME_TYPE | WIZ_SET_LEVEL | WIZ_SET_OPTIONS | WIZ_SET_RANDOM | WIZ_SET_DYNAMIC | WIZ_SET_FULL;
    s.gameType = g_NetSetup.gameTypes[0].guid;
    LoadGameTypeScript(0);
    g_NetSetup.levelMask = g_NetSetup.instance ? g_NetSetup.instance->RaiseEventResult(3) : 0xC5A1D4B7u;
    const std::vector<int32_t> entries = OptionEntries();
    for (int32_t k = 0; k < int32_t(entries.size()); ++k) {
      s.flags |= WizOptionFlag(k);
      s.options[k] = g_NetSetup.instance->GetChoiceIndex(entries[size_t(k)]);
    }
    FilterLevelList();
    // Without a fitting level the flag is removed, so the zero GUID is not taken for a level.
    if (!g_NetSetup.levelRows.empty()) s.level = g_NetSetup.levels[size_t(g_NetSetup.levelRows[0])].guid;
    else s.flags &= ~WIZ_SET_LEVEL;
    CRegistryKeyPair keys("Network");
    s.randomPositions = keys.ReadDword("LastRandomPos", 0) ? 1 : 0;
    s.dynamicConnect = keys.ReadDword("LastDynamicConnect", 0) ? 1 : 0;
    Send(EncodeSettings(s), 0);
  }

  bool OnCommand(int32_t id) {
    if (id == CONTROL_BACK) {
      LeaveSetup();
      return true;
    }
    // In a countdown commands are swallowed, apart from Exit; Back was handled above and so still
    // works.
    if (Starting()) return id != CONTROL_EXIT;
    if (m_host && id == kStart) {
      const bool loaded = g_NetSetup.loadGuid != GUID{};
      // For a continued game the tests were already made by LoadSavedNetworkGame, which comes here
      // with the GUID set.
      if (!loaded && !StartPossible()) return true;
      if (loaded) {
        // Every machine learns the saved game before the countdown.
        WizSavedGameChoice choice;
        choice.id = NetSession.m_localDpnid;
        choice.guid = g_NetSetup.loadGuid;
        choice.name = U16(g_NetSetup.loadName);
        Send(EncodeSavedGameChoice(choice), 0);
      }
      LogWarning("network set-up: the countdown starts");
      g_countdown.Begin();
      // The session's description changes to "starting", so searching players see it as no longer
      // open.
      if (loaded) PublishGameName(1, g_NetSetup.loadName);
      else if (const CNetSetupLevel* level = SelectedLevel()) PublishGameName(1, level->name);
      return true;
    }
    if (m_host && id == kLoad) {
      OpenLoadGameForNetwork();
      return true;
    }
    if (m_host && (id == kRandom || id == kDynamic)) {
      const int32_t on = Checked(id);
      WizSettings s;
      s.flags = id == kRandom ? WIZ_SET_RANDOM : WIZ_SET_DYNAMIC;
      // Both fields get the value, but the flag names one, and OnSettings reads just that.
      s.randomPositions = s.dynamicConnect = uint8_t(on);
      Send(EncodeSettings(s), 0);
      SetChecked(id, !on);  // shown once the settings come back
      return true;
    }
    if (!m_host && id == kReady) {
      // A tick is taken back with a reason while files differ or are missing. When just links are
      // missing the tick stays and CheckReadyLinks sends it later.
      if (Checked(kReady) && FilesDifferFromHost()) {
        SetChecked(kReady, 0);
        AddWizardChatLine(FrontEndText("translateNetworkFilesDifferNoStart"));
        return true;
      }
      // Not ready before the host's game type and level are here.
      if (Checked(kReady) && FilesMissing()) {
        SetChecked(kReady, 0);
        const int32_t t = g_NetSetup.gameType;
        const bool noGameType = t >= 0 && g_NetSetup.gameTypes[size_t(t)].missing;
        AddWizardChatLine(FrontEndText(noGameType ? "translateNetworkGameTypeMissing" : "translateNetworkWaitForFiles"));
        return true;
      }
      g_readyLinks.waiting = false;
      if (Checked(kReady) && !NetSession.UnlinkedPlayers().empty()) {
        g_readyLinks.waiting = true;
        LogWarning("network set-up: ready once the links to every player stand");
        AddWizardChatLine(FrontEndText("translateNetworkReadyWaitsForLinks"));
        return true;
      }
      SendReady(Checked(kReady) != 0);
      return true;
    }
    return false;
  }

  void OnCombo(int32_t id) {
    const int32_t row = ComboSelection(id);
    if (m_host && id == kGameType) {
      if (row >= 0 && row != g_NetSetup.gameType && row < int32_t(g_NetSetup.gameTypes.size())) {
        WizSettings s;
        s.flags = WIZ_SET_GAME_TYPE;
        s.gameType = g_NetSetup.gameTypes[size_t(row)].guid;
        Send(EncodeSettings(s), 0);
      }
      // Shows the agreed game type again until the host's own message brings the new one.
      SelectCombo(kGameType, g_NetSetup.gameType);
      return;
    }
    if (m_host && id >= kOptionFirst && id < kOptionFirst + g_NetSetup.optionCount) {
      const int32_t k = id - kOptionFirst;
      if (k < int32_t(OptionEntries().size()) && row >= 0) {
        WizSettings s;
        s.flags = WIZ_SET_OPTIONS | WizOptionFlag(k);
        s.options[k] = row;
        Send(EncodeSettings(s), 0);
      }
      return;
    }
    if (id >= kRaceFirst && id < kRaceFirst + kWizSlots) {
      const int32_t n = id - kRaceFirst;
      const CWizardSlot& s = g_NetSetup.slots[n];
      const bool own = s.kind == WIZ_SLOT_HUMAN && s.id == LocalNumber();
      // The kind and id are sent as they are, so the request changes the race alone. A player may
      // do this for himself, the host for computer players too.
      if (row >= 0 && (own || (m_host && s.kind == WIZ_SLOT_COMPUTER))) SendSlotRequest(n, s.kind, s.id, row);
      return;
    }
    if (m_host && id >= kPlayerFirst && id < kPlayerFirst + kWizSlots) OnPlayerCombo(id - kPlayerFirst, row);
  }

  // Reads the rows in the order of HostPlayerRows. Another human is not simply removed: before his
  // seat is closed or taken by the host he is sent to an open one. The seat is copied first, so
  // the later requests use its old contents.
  void OnPlayerCombo(int32_t n, int32_t row) {
    const CWizardSlot s = g_NetSetup.slots[n];
    const int32_t me = LocalNumber();
    const int32_t computers = int32_t(g_NetSetup.computers.size());
    const bool human = s.kind == WIZ_SLOT_HUMAN;
    if (row == 0 && !human) SendSlotRequest(n, WIZ_SLOT_OPEN, 0, s.race);
    else if (row == 1 && !(human && s.id == me)) {
      if (human) {
        const int32_t open = FindOpenSlot(g_NetSetup.slots, SlotsInUse());
        if (open >= 0) SendSlotRequest(open, WIZ_SLOT_HUMAN, s.id, s.race);
      }
      SendSlotRequest(n, WIZ_SLOT_CLOSED, 1, s.race);
    } else if (row == 2 && !(human && s.id == me)) {
      const int32_t mine = FindPlayerSlot(g_NetSetup.slots, me);
      const int32_t race = mine >= 0 ? g_NetSetup.slots[mine].race : s.race;
      if (human) {
        const int32_t open = FindOpenSlot(g_NetSetup.slots, SlotsInUse());
        // Nobody's seat is taken without a replacement: with no open seat the box is just put
        // back.
        if (open < 0) {
          RefreshSlots();
          return;
        }
        SendSlotRequest(open, WIZ_SLOT_HUMAN, s.id, s.race);
      }
      SendSlotRequest(n, WIZ_SLOT_HUMAN, me, race);
    } else if (row >= 3 && row < 3 + computers && !human) {
      // The row itself is the computer player's id.
      SendSlotRequest(n, WIZ_SLOT_COMPUTER, row, s.race);
    } else if (row >= 3 + computers && s.kind == WIZ_SLOT_OPEN) {
      const std::vector<CWString> rows = HostPlayerRows();
      // The rows hold names, so the player is found by comparing his name with the row's text.
      for (int32_t p = 0; p < kNetSlotCount; ++p)
        if (p != me && IdOfNumber(p) && row < int32_t(rows.size()) && NameOf(p) == U16(rows[size_t(row)])) {
          SendSlotRequest(n, WIZ_SLOT_HUMAN, p, s.race);
          break;
        }
    }
    RefreshSlots();
  }

  void TimerTick() {
    TakeEarlyRecords();
    // Leaving the set-up can release the page while this function runs; the reference keeps it
    // alive to the end.
    UiRef<CScreen> keep(this);
    // True means that this machine has left the session, so nothing below may go on.
    if (TakeHeldStart(true) || (!m_host && CheckReadyLinks())) return;
    if (g_NetSetup.pendingStart) {
      // The second call of the start, which closes this page; nothing may follow it here.
      StartNetworkGame();
      return;
    }
    // The host left the set-up (once he was seen, and for two seconds: a gap
    // of a moment while slots change does not count): the session passed to
    // this machine or ended with it. The player is told and goes back to the
    // provider page.
    const bool hostThere = !IsHost() && HostNumber() >= 0;
    if (hostThere || Starting()) m_hostMissingSince = 0;
    if (!m_host && hostThere) m_hostSeen = true;
    const uint32_t clock = SysTickCount();
    if (!m_host && m_hostSeen && !hostThere && !Starting() && !m_hostMissingSince) m_hostMissingSince = clock | 1;
    if (m_hostMissingSince && clock - m_hostMissingSince > 2000) {
      LogWarning("network set-up: the host left (%s)", IsHost() ? "the session passed to this machine" : "gone");
      UiRef<CScreen> keep(this);
      LeaveSetup();
      ShowFrontEndMessage("translateNetworkHostLeftSetup");
      return;
    }
    if (!m_host && g_NetSetup.missingSave) {
      // The host continues a saved game this machine lacks: said once.
      if (!m_missingShown)
        ShowMessageBox(FormatTranslated("translateNetworkSaveMessageNoSavePlayer", EscapeRichText(g_NetSetup.loadName).c_str()),
                       MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 1, 1, 1);
      m_missingShown = true;
      return;
    }
    const uint32_t now = SysTickCount();
    // A guest looks again at once when a file has arrived, and otherwise every half second while
    // the game type or level is missing.
    if (!m_host && ((g_NetSetup.state & WIZ_FLAG_REFRESH) || (now - m_lastApply > 500 && Incomplete()))) {
      g_NetSetup.state &= ~WIZ_FLAG_REFRESH;
      RefreshListNames();
      ApplySettingsToPage();
      FillOptionControls();
      RefreshSlots();
      m_lastApply = now;
    }
    // About once a second, which also brings the latencies up to date and, on the host, the Start
    // button.
    if (now - m_lastRefresh > 1000) {
      m_lastRefresh = now;
      if (m_host) UpdateStartButton();
      else RefreshSlots();
    }
  }

  static bool Incomplete() {
    const int32_t t = g_NetSetup.gameType, l = g_NetSetup.level;
    return t < 0 || l < 0 || g_NetSetup.gameTypes[size_t(t)].missing || g_NetSetup.levels[size_t(l)].missing;
  }

  // Load: the players' saves go to the load screen, which gives the chosen
  // game back with message 1215; this page waits hidden meanwhile.
  void OpenLoadGameForNetwork() {
    // The lists and the question for a start are handed over before the load screen opens and
    // taken back when it does not open, as they refer to this page's state.
    HandOverNetworkLoad(this, g_NetSetup.saveLists, kWizSlots, StartPossibleForLoad);
    Show(0);
    SetCurrentScreen(nullptr);
    if (OpenScreen(SCREEN_NETWORK_LOAD, -1, 0x006CFF03, -1)) return;
    // No load screen: this page stays.
    HandOverNetworkLoad(nullptr, nullptr, 0, nullptr);
    Show(5);
    SetCurrentScreen(this);
  }

  // The chosen saved game is taken when every player it needs holds it and
  // (with more than one player) a start is possible; then Start.
  int32_t LoadSavedNetworkGame(const GUID* guid) {
    if (!guid || *guid == GUID{}) return 1;
    SaveListItem item;
    // IsValidSaveFile gives 0 for a usable file here; any other value refuses the save.
    if (!FindNetworkSave(*guid, &item) || CGameSaves::IsValidSaveFile(item.fileName.c_str()) != 0) return 0;
    int32_t players = 0;
    for (int32_t slot = 1; slot <= 8; ++slot) players += item.presence[slot] != 0;
    // A save with one player needs no second human, so the normal conditions for a start are
    // skipped for it. Each game player of the save must still be held by some player's list.
    if (!GetControl(kStart) || !(players <= 1 || StartPossibleForLoad()) ||
        !IsSaveAvailableToPlayers(item.network, item.guid, item.presence, g_NetSetup.saveLists, kWizSlots)) {
      LogWarning("network set-up: the saved game \"%s\" is not taken", item.fileName.c_str());
      return 0;
    }
    g_NetSetup.loadGuid = item.guid;
    g_NetSetup.loadName = item.title;
    LogWarning("network set-up: continuing the saved game \"%s\"", item.fileName.c_str());
    // Goes the way of the button: the choice is sent to all, then the countdown begins.
    OnCommand(kStart);
    return 1;
  }

  bool m_host;
  bool m_missingShown = false;
  // The host counts as gone just after he was seen here once; before that the links may still be
  // building.
  bool m_hostSeen = false;
  uint32_t m_hostMissingSince = 0;
  uint32_t m_lastApply = 0, m_lastRefresh = 0;
};

CInterfaceWindow* CreateProviderPage() { return new CProviderPage; }
CInterfaceWindow* CreateSessionsPage() { return new CSessionsPage; }
CInterfaceWindow* CreateConnectingPage() { return new CConnectingPage; }
CInterfaceWindow* CreateHostSetupPage() { return new CSetupPage(true); }
CInterfaceWindow* CreateClientSetupPage() { return new CSetupPage(false); }

// The game port of sessions arranged in the online lobby.
int32_t LobbyGamePort() {
  // -1 stands for "no port given". It is the answer unless the registry turns the default off, and
  // also for a stored port outside 1 to 65535.
  CRegistryKeyPair keys("Network");
  if (keys.ReadDword("ZendarNet_UseDPDefaultGamePort", 1)) return -1;
  const uint32_t port = keys.ReadDword("ZendarNet_GamePort", 17771);
  return port >= 1 && port <= 65535 ? int32_t(port) : -1;
}

// --- the join-running-game page ------------------------------------------------------

constexpr int32_t kJoinBackground = 410;  // "BkgClient"
// Filled by OpenJoinRunningGamePage before the page opens; the page just reads it.
CJoinGameInfo g_joinInfo;

void LeaveJoinPages() {
  NetSessionClose();
  CloseWizardPage();
  if (g_fromLobby && ZNLobbyReturnToLobby()) {
    SetMode(WIZ_MODE_LOBBY);
    return;
  }
  SetMode(WIZ_MODE_PROVIDER);
  OpenScreen(SCREEN_NETWORK_WIZARD, -1, 0, 0);
}

// The join page's name of the running game's type: its header name (or
// file name), with the user prefix unless the game type is shipped.
CWString JoinGameTypeName(const CString& fileName) {
  CWString name;
  const char* header = CFileManager::GetFileHeaderName("%s", fileName.c_str());
  if (header && *header) Translate(name, header);
  // Without a header name the file name serves, without folder and last extension: "A\b.c" gives
  // "b".
  if (name.IsEmpty()) {
    const char* base = std::strrchr(fileName.c_str(), '\\');
    std::string plain = base ? base + 1 : fileName.c_str();
    const size_t dot = plain.rfind('.');
    if (dot != std::string::npos) plain.resize(dot);
    name = CString(plain.c_str()).ToWide();
  }
  std::vector<GUID> shipped;
  ReadGameScriptGuids(&shipped);
  const GUID* guid = CFileManager::GetFileGuid("%s", fileName.c_str());
  if (guid && std::find(shipped.begin(), shipped.end(), *guid) != shipped.end()) return name;
  CWString prefixed = FrontEndText("translateUserGameTypePrefix");
  prefixed += name;
  return prefixed;
}

// A player joining a running game picks a free slot of it and a race.
class CJoinRunningGamePage : public CScreen {
 public:
  // Sends chat and picks through the page's controls; leaving goes through LeaveJoinPages, which
  // also closes the session.
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    const int32_t id = int32_t(wParam);
    switch (message) {
      case WMSG_OPEN:
        Initialise();
        if (g_fromLobby) ZNLobbySetGameSetupChatList(List(kChat));
        return CScreen::HandleMessage(message, wParam, lParam);
      case WMSG_CLOSED:
        if (g_fromLobby) ZNLobbySetGameSetupChatList(nullptr);
        RemoveMapPreview(this);
        ReleasePage(this);
        return 1;
      case WMSG_COMMAND:
        if (id == kReady) {
          Ready();
          return 1;
        }
        if (id == CONTROL_BACK) {
          LeaveJoinPages();
          return 1;
        }
        return CScreen::HandleMessage(message, wParam, lParam);
      case WMSG_LCLICK:
        if (id >= kPlayerFirst && id < kPlayerFirst + kWizSlots) Pick(id - kPlayerFirst);
        return 1;
      case EDIT_NOTIFY_ENTER:
        if (id == kChatEntry && lParam == 1) {
          CWString text;
          GetControlText(kChatEntry, &text);
          SetControlText(kChatEntry, CWString());
          NetSessionLock();
          NetSession.SendText(-1, U16(text).c_str());
          NetSessionUnlock();
        }
        return 1;
      default:
        return CScreen::HandleMessage(message, wParam, lParam);
    }
  }

  int32_t ChosenSlot() const { return m_pick.slot; }

 private:
  void Initialise() {
    MakeCurrentPage(this);
    BuildLists();
    FillRaceLists();
    if (auto* edit = dynamic_cast<CEditControl*>(GetControl(kChatEntry))) edit->SetLimit(255);
    if (CInterfaceControl* c = GetControl(kRandom)) c->Enable(0);
    m_pick = CJoinPagePick();
    const CJoinGameInfo& info = g_joinInfo;
    // Game type and the running game's choices; files this machine lacks
    // leave their texts empty.
    g_NetSetup.optionCount = 0;
    while (g_NetSetup.optionCount < kWizOptions && GetControl(kOptionFirst + g_NetSetup.optionCount)) ++g_NetSetup.optionCount;
    // Compared by GUID with this machine's files. A type or level that is not here gives -1, and
    // no script is loaded for it.
    const int32_t type = FindByGuid(g_NetSetup.gameTypes, -1, info.gameType);
    LoadGameTypeScript(type);
    const CWString typeName = type >= 0 ? JoinGameTypeName(g_NetSetup.gameTypes[size_t(type)].fileName) : CWString();
    SetText(kGameType, typeName);
    LogWarning("network set-up: the running game is \"%s\"", typeName.ToNarrow().c_str());
    int32_t k = 0;
    if (g_NetSetup.instance)
      for (int32_t e : OptionEntries()) {
        CWString title, text;
        if (g_NetSetup.module) ScriptGetEntryTitle(g_NetSetup.module, e, title);
        g_NetSetup.instance->GetChoiceTextAt(e, k < 6 ? info.options[k] : 0, text);
        SetText(kOptionTitleFirst + k, title);
        SetText(kOptionFirst + k, text);
        ShowId(kOptionTitleFirst + k, 1);
        ShowId(kOptionFirst + k, 1);
        ++k;
      }
    for (; k < g_NetSetup.optionCount; ++k) {
      ShowId(kOptionTitleFirst + k, 0);
      ShowId(kOptionFirst + k, 0);
    }
    // The script was needed for the option texts alone.
    DestroyGameTypeScript();
    m_level = FindByGuid(g_NetSetup.levels, -1, info.level);
    SetText(kLevels, m_level >= 0 ? g_NetSetup.levels[size_t(m_level)].name : CWString());
    // The slots of the running game, in order.
    m_shown = JoinPageSlots(info);
    for (int32_t p = 0; p < kWizSlots; ++p) {
      const bool shown = p < int32_t(m_shown.size());
      ShowId(kPlayerFirst + p, shown);
      // A free slot shows no race until it is picked; Pick then shows the box.
      ShowId(kRaceFirst + p, shown && info.slots[m_shown[size_t(p)]].kind != kJoinSlotFree);
      if (!shown) continue;
      const CJoinGameInfo::Slot& slot = info.slots[m_shown[size_t(p)]];
      CComboBoxControl* race = Combo(kRaceFirst + p);
      if (slot.kind == kJoinSlotFree) {
        SetText(kPlayerFirst + p, CWString());
        // With a free choice the box starts at row 0, otherwise it shows the slot's fixed race and
        // is disabled.
        SelectCombo(kRaceFirst + p, info.raceChoice ? 0 : RaceRowOf(slot.race));
        if (race) race->Enable(info.raceChoice ? 1 : 0);
        continue;
      }
      SelectCombo(kRaceFirst + p, RaceRowOf(slot.race));
      if (race) race->Enable(0);
      CWString name;
      if (slot.kind == kJoinSlotComputer) {
        for (const CComputerPlayerEntry& c : g_NetSetup.computers) {
          // A computer player is known by its script's GUID; without that script here the name
          // stays empty.
          const GUID* guid = CFileManager::GetFileGuid("%s", c.fileName.c_str());
          if (guid && *guid == slot.script) name = c.displayName;
        }
      } else {
        NetSessionLock();
        const int32_t n = NetSession.SlotOfDpnid(slot.id);
        NetSessionUnlock();
        name = n >= 0 ? EscapeRichText(Wide(NameOf(n))) : CWString();
      }
      SetText(kPlayerFirst + p, name);
    }
    SetChecked(kRandom, info.randomPositions);
    ShowPreview();
    // The first free slot is taken as if clicked.
    for (int32_t p = 0; p < int32_t(m_shown.size()); ++p)
      if (info.slots[m_shown[size_t(p)]].kind == kJoinSlotFree) {
        Pick(p);
        break;
      }
  }

  // Turns a race into its row of FillRaceLists: with races 4 and 7, race 7 is at index 1 and has
  // row 2, because row 0 is "random". With a single race there is no such row and it is 0. An
  // unknown race gives 0.
  int32_t RaceRowOf(int32_t race) const {
    const std::vector<int32_t>& rows = g_NetSetup.raceRows;
    const auto it = std::find(rows.begin(), rows.end(), race);
    if (it == rows.end()) return 0;
    return int32_t(it - rows.begin()) + (rows.size() > 1 ? 1 : 0);
  }

  void ShowPreview() {
    RemoveMapPreview(this);
    if (m_level < 0) return;
    const CNetSetupLevel& level = g_NetSetup.levels[size_t(m_level)];
    int32_t signs[9];
    // Signs are given to taken or free slots of the running game that have a start point in the
    // level. The picked slot gets the local player's sign, unless positions are random.
    std::fill(signs, signs + 9, -1);
    for (int32_t j = 1; j <= kWizSlots; ++j)
      if (level.header.starts[j].present && g_joinInfo.slots[j].kind)
        signs[j] = j == m_pick.slot && !g_joinInfo.randomPositions ? SIGN_LOCAL_PLAYER
                   : g_joinInfo.randomPositions                    ? SIGN_UNDETERMINED
                                                                   : j;
    ShowMapPreviewOfFile(this, level.fileName.c_str(), level.header, signs);
  }

  void Pick(int32_t p) {
    // Read before PickJoinSlot overwrites the pick; the old position is needed to clear its name
    // and race box.
    const int32_t before = m_pick.position;
    if (!PickJoinSlot(g_joinInfo, m_shown, p, &m_pick)) return;
    if (before >= 0 && before != p) {
      SetText(kPlayerFirst + before, CWString());
      ShowId(kRaceFirst + before, 0);
      if (g_joinInfo.raceChoice) {
        // The chosen race row moves along with the player to his new slot.
        m_pick.rememberedRow = ComboSelection(kRaceFirst + before);
        SelectCombo(kRaceFirst + before, 0);
      }
    }
    SetText(kPlayerFirst + p, EscapeRichText(Wide(NameOf(LocalNumber()))));
    ShowId(kRaceFirst + p, 1);
    if (g_joinInfo.raceChoice && m_pick.rememberedRow >= 0) SelectCombo(kRaceFirst + p, m_pick.rememberedRow);
    ShowPreview();
  }

  void Ready() {
    if (m_pick.slot < 0) return;
    int32_t race = g_joinInfo.slots[m_pick.slot].race;
    if (g_joinInfo.raceChoice && !g_NetSetup.raceRows.empty()) {
      srand(unsigned(SysTickCount() / 1000));
      // "Random" and "not this race" are settled here, so the session is asked for one definite
      // race.
      race = ChooseJoinRace(ComboSelection(kRaceFirst + m_pick.position), g_NetSetup.raceRows, uint32_t(rand()));
    }
    LogWarning("network set-up: asking for slot %d of the running game", m_pick.slot);
    // The wish is handed over before the next page opens.
    NetSelectJoinSlot(&NetSession, m_pick.slot, race);
    SetMode(WIZ_MODE_JOINING);
    OpenScreen(SCREEN_NETWORK_JOIN_PROGRESS, -1, 0, 0);
  }

  CJoinPagePick m_pick;
  std::vector<int32_t> m_shown;  // display positions to running-game slots
  int32_t m_level = -1;
};

// While the running game comes: Back leaves the session.
// The running game's save received so far, in per cent (the session's
// transfer progress while the status page is open).
std::atomic<int32_t> g_receivePercent{0};

void OnReceiveProgress(DPNID, uint32_t done, uint32_t total, void*) {
  // Computed in double, as done * 100 would overflow 32 bits from about 43 million bytes on. The
  // minimum keeps the result at 100 or below, and a total of 0 leaves the old value.
  if (total > 0) g_receivePercent = int32_t(double(std::min(done, total)) * 100.0 / double(total));
}

// Waits while the running game arrives. The progress callback just stores a percentage; the page's
// timer reads it, and also the mark that loading failed, so the page is changed from its own
// messages.
class CJoinProgressPage : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WMSG_OPEN) {
      MakeCurrentPage(this);
      g_receivePercent = 0;
      m_receiving = false;
      if (CProgressControl* bar = Bar()) {
        bar->SetRange(0, 100);
        bar->SetPos(0);
      }
      NetSession.m_callbacks.OnReceiveProgress = {nullptr, OnReceiveProgress};
    }
    if (message == WMSG_TIMER) ShowProgress();
    if (message == WMSG_CLOSED) NetSession.m_callbacks.OnReceiveProgress = {};
    if (message == WMSG_COMMAND && (int32_t(wParam) == kGiveUp || int32_t(wParam) == CONTROL_BACK)) {
      LeaveJoinPages();
      return 1;
    }
    if (message == WMSG_TIMER && g_joinLoadFailed) {
      // Cleared before leaving, so the next join does not start with the old failure.
      g_joinLoadFailed = false;
      LeaveJoinPages();
      ShowFrontEndMessage("translateDynamicConnectionMissingLandFile");
      return 1;
    }
    if (message == WMSG_CLOSED) ReleasePage(this);
    return CScreen::HandleMessage(message, wParam, lParam);
  }

 private:
  CProgressControl* Bar() { return dynamic_cast<CProgressControl*>(GetControl(kReceiveBar)); }

  // The bar follows the received share; the status text says so from the
  // first report on.
  void ShowProgress() {
    CProgressControl* bar = Bar();
    const int32_t percent = g_receivePercent;
    // Nothing to do until the share changes, which also keeps the log short.
    if (!bar || bar->GetPos() == percent) return;
    bar->SetPos(percent);
    LogWarning("network set-up: the running game arrives: %d%%", percent);
    if (!m_receiving) {
      m_receiving = true;
      SetControlText(kReceiveStatus, FrontEndText("translateDynamicConnectionStatusReceivingGame"));
    }
  }

  bool m_receiving = false;
};

CInterfaceWindow* CreateJoinRunningGamePage() { return new CJoinRunningGamePage; }
CInterfaceWindow* CreateJoinProgressPage() { return new CJoinProgressPage; }

}  // namespace network_pages_cpp

using namespace network_pages_cpp;

// Reads fixed offsets up to byte 373 without a size, so the caller must have checked that 374
// bytes are there. Slots are numbered from 1: slot 1 has its kind at 43, race at 58, id at 76 and
// script GUID at 148.
void ReadJoinGameInfo(const uint8_t* record, CJoinGameInfo* out) {
  *out = CJoinGameInfo();
  auto guid = [&](size_t at) {
    GUID g;
    g.Data1 = uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
              uint32_t(record[at + 3]) << 24;
    g.Data2 = uint16_t(record[at + 4] | record[at + 5] << 8);
    g.Data3 = uint16_t(record[at + 6] | record[at + 7] << 8);
    std::memcpy(g.Data4, record + at + 8, 8);
    return g;
  };
  out->gameType = guid(4);
  std::memcpy(out->options, record + 20, 6);
  out->level = guid(26);
  for (int32_t n = 1; n <= kWizSlots; ++n) {
    CJoinGameInfo::Slot& s = out->slots[n];
    s.kind = record[42 + n];
    s.race = record[57 + n];
    const uint8_t* id = record + 72 + 4 * n;
    s.id = uint32_t(id[0]) | uint32_t(id[1]) << 8 | uint32_t(id[2]) << 16 | uint32_t(id[3]) << 24;
    s.script = guid(148 + 16 * size_t(n - 1));
  }
  out->randomPositions = record[372] ? 1 : 0;
  out->raceChoice = record[373] ? 1 : 0;
}

// Display position to slot number: with slots 1, 3 and 4 in use, position 1 is slot 3.
std::vector<int32_t> JoinPageSlots(const CJoinGameInfo& info) {
  std::vector<int32_t> shown;
  for (int32_t n = 1; n <= kWizSlots; ++n)
    if (info.slots[n].kind) shown.push_back(n);
  return shown;
}

// On a refusal (a position outside the list or a slot already taken) `pick` keeps its old value,
// so the player keeps the slot he had.
bool PickJoinSlot(const CJoinGameInfo& info, const std::vector<int32_t>& shown, int32_t position, CJoinPagePick* pick) {
  if (position < 0 || position >= int32_t(shown.size())) return false;
  const int32_t slot = shown[size_t(position)];
  if (info.slots[slot].kind != kJoinSlotFree) return false;
  pick->slot = slot;
  pick->position = position;
  return true;
}

// Follows the rows of FillRaceLists. With races 4, 7, 9: row 2 gives 7; row 5 is "not 7" and picks
// from 4 and 9, where random 5 gives 5 % 2 = 1, so 9. Row 0, or any row outside, draws from all: 5
// % 3 = 2 gives 9.
int32_t ChooseJoinRace(int32_t row, const std::vector<int32_t>& playable, uint32_t random) {
  const int32_t n = int32_t(playable.size());
  if (n == 0) return 0;
  if (row >= 1 && row <= n) return playable[size_t(row - 1)];
  if (row > n && row <= 2 * n) {
    // "Not this race": one of the others.
    std::vector<int32_t> others;
    for (int32_t i = 0; i < n; ++i)
      if (i != row - n - 1) others.push_back(playable[size_t(i)]);
    if (others.empty()) return playable[0];
    return others[random % uint32_t(std::max<int32_t>(int32_t(others.size()), 1))];
  }
  return playable[random % uint32_t(n)];
}

// Hashes what the stream delivers. A read shorter than the buffer ends the loop, so a file of
// exactly 16384 bytes takes a second read that yields nothing. Files over kNetFileMaxSize and
// streams with an error give no hash, so a partly read file is not taken for a whole one.
bool NetFileContentHash(const char* name, uint8_t hash[32]) {
  CFileStream stream(name, STREAM_READ, 16384);
  if (!stream.IsReading() || !stream.IsOk()) return false;
  std::vector<uint8_t> body;
  uint8_t chunk[16384];
  for (;;) {
    uint32_t got = 0;
    stream.ReadCount(chunk, sizeof chunk, &got);
    body.insert(body.end(), chunk, chunk + got);
    if (body.size() > kNetFileMaxSize) return false;
    if (got < sizeof chunk) break;
  }
  if (stream.m_State & STREAM_ERROR) return false;
  netsha::Sha256(body.data(), body.size(), hash);
  return true;
}

// Three answers: 1 the same content, 0 another content, -1 no hash from the host. Callers treat -1
// differently, so the result must not be used as a plain yes or no.
int32_t MatchesHostHash(const std::vector<WizFileHash>& hostHashes, const GUID& guid, const uint8_t local[32]) {
  for (const WizFileHash& h : hostHashes)
    if (h.guid == guid) return std::memcmp(h.hash, local, 32) == 0 ? 1 : 0;
  return -1;
}

std::vector<int32_t> PlayableRaces() {
  std::vector<int32_t> races;
  // A race counts when it has a record and bit 0 of its value 1 is set. The result holds race
  // numbers, not rows.
  for (int32_t r = 0; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r) && (GetRaceValue(r, 1) & 1)) races.push_back(r);
  return races;
}

// A wished race is taken when the game allows a choice and the race is playable; otherwise the
// slot keeps its own.
int32_t JoinerRace(int32_t chosen, int32_t ownRace, int32_t choiceAllowed, const std::vector<int32_t>& playable) {
  if (!choiceAllowed || std::find(playable.begin(), playable.end(), chosen) == playable.end()) return ownRace;
  return chosen;
}

void OpenJoinRunningGamePage(const uint8_t* record) {
  // The record is read before the page opens, because the page fills itself from g_joinInfo.
  ReadJoinGameInfo(record, &g_joinInfo);
  // A second description (the position was taken meanwhile) opens the page again.
  CloseWizardPage();
  SetMode(WIZ_MODE_JOINING);
  OpenScreen(SCREEN_NETWORK_JOIN_RUNNING, -1, 0, 0);
}

void NoteJoinLoadFailed() { g_joinLoadFailed = true; }

void CloseNetworkPagesAfterJoin() {
  // Does nothing outside a join, so another open page is not closed by mistake.
  if (Mode() != WIZ_MODE_JOINING) return;
  CloseWizardPage();
  OpenScreen(-1, -1, 0, 0);
  SetMode(WIZ_MODE_NONE);
}


// Like CreateSession, but without a page: provider, name and port are fixed here, and the player
// appears under his online name. Returns 1 when the session stands and the set-up page was opened.
int HostLobbyGameSession() {
  for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
  g_NetSetup.readyMask = 0;
  // The lobby left the provider page: the session starts afresh here.
  RestartSession();
  UseCommandCompression();
  const int32_t provider = NetSession.ChooseOwnServiceProvider();
  if (provider < 0) return 0;
  NetSession.SelectServiceProvider(provider);
  InstallCallbacks();
  g_fromLobby = true;
  if (!NetSession.Host(u"ZendarNetSession", LobbyPlayerName().c_str(), u"", LobbyGamePort(), 0)) {
    // The lobby is shown again first, then gets the reason in its chat.
    ZNLobbyReturnToLobby();
    AddLobbyChatLine(FrontEndText("translateConnectionFailed"), 0);
    return 0;
  }
  NetLockstep.CreateStreams();
  PublishGameName(0, CWString());
  SetMode(WIZ_MODE_ENTERING);
  LogWarning("network set-up: hosting the lobby's game");
  OpenScreen(SCREEN_NETWORK_HOST_SETUP, -1, 0, 0);
  return 1;
}

// The guest's side of a game arranged in the lobby. A 1 means that the search for the host has
// begun; whether the connection succeeds comes later through OnConnectResult.
int JoinLobbyGameSession(uint32_t address, const char* addressText) {
  for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
  RestartSession();
  UseCommandCompression();
  const int32_t provider = NetSession.ChooseOwnServiceProvider();
  if (provider < 0) return 0;
  NetSession.SelectServiceProvider(provider);
  InstallCallbacks();
  RegisterWizardMessages();
  // The lowest byte of the address is its first number: 0x04030201 is written with 1 first and 4
  // last.
  const CString host = FormatString("%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                                    address >> 24);
  const char* url = addressText && *addressText ? addressText : nullptr;
  g_fromLobby = true;
  if (!NetSession.SetupClient(host.c_str(), LobbyGamePort(), url, LobbyPlayerName().c_str(), u"", 0))
    return 0;
  if (!NetSession.EnumHosts()) {
    NetSession.ReleaseHostAddress();
    return 0;
  }
  SetMode(WIZ_MODE_ENTERING);
  LogWarning("network set-up: joining the lobby's game at %s", host.c_str());
  OpenScreen(SCREEN_NETWORK_CONNECTING, -1, 0, 0);
  return 1;
}

// One hook at a time: a new one replaces the old, and null turns it off.
void SetNetworkGameStartedHook(void (*hook)()) { g_gameStartedHook = hook; }

int32_t RegisterNetworkWizardMessages() { return network_pages_cpp::RegisterWizardMessages(); }
void InstallNetworkSetupCallbacks() { network_pages_cpp::InstallCallbacks(); }
void UnregisterNetworkWizardMessages() { network_pages_cpp::UnregisterWizardMessages(); }

void RegisterNetworkPages() {
  static bool done = false;
  // Runs once for the process; further calls change nothing.
  if (done) return;
  done = true;
  SetScreenHandlers(SCREEN_NETWORK_WIZARD, nullptr, CreateProviderPage);
  SetScreenHandlers(SCREEN_NETWORK_SESSIONS, nullptr, CreateSessionsPage);
  SetScreenHandlers(SCREEN_NETWORK_HOST_SETUP, nullptr, CreateHostSetupPage);
  SetScreenHandlers(SCREEN_NETWORK_CLIENT_SETUP, nullptr, CreateClientSetupPage);
  // Screens without a row in the registry get one first, so that the factory set next has an entry
  // to belong to.
  if (!FindScreenEntry(SCREEN_NETWORK_LOAD)) RegisterScreenClass(nullptr, SCREEN_NETWORK_LOAD, -1, 0);
  SetScreenHandlers(SCREEN_NETWORK_LOAD, nullptr, CreateSaveLoadScreen);
  if (!FindScreenEntry(SCREEN_NETWORK_CONNECTING)) RegisterScreenClass(nullptr, SCREEN_NETWORK_CONNECTING, -1, 0);
  SetScreenHandlers(SCREEN_NETWORK_CONNECTING, nullptr, CreateConnectingPage);
  if (!FindScreenEntry(SCREEN_NETWORK_JOIN_RUNNING))
    RegisterScreenClass(nullptr, SCREEN_NETWORK_JOIN_RUNNING, kJoinBackground, 0);
  SetScreenHandlers(SCREEN_NETWORK_JOIN_RUNNING, nullptr, CreateJoinRunningGamePage);
  if (!FindScreenEntry(SCREEN_NETWORK_JOIN_PROGRESS)) RegisterScreenClass(nullptr, SCREEN_NETWORK_JOIN_PROGRESS, -1, 0);
  SetScreenHandlers(SCREEN_NETWORK_JOIN_PROGRESS, nullptr, CreateJoinProgressPage);
}

// Gives a translation key, or null for a code without a text; callers must test for that.
const char* ConnectResultText(int32_t code) {
  switch (code) {
    case -1: return "translateConnectionFailed";
    case -2: return "translateDynamicConnectionSessionFull";
    case -3: return "translateDynamicConnectionMissingLandFile";
    case -4: return "translateDynamicConnectionRefused";
    case -5:
    case -6: return "translateDynamicConnectionCanceled";
    default: return code == int32_t(DPNERR_INVALIDPASSWORD) ? "translateInvalidPassword" : nullptr;
  }
}

// "Room: 80" gives the name "Room" and port 80; without a colon or digits the port is 0, which
// callers read as none. The first colon divides.
void SplitNameAndPort(const std::u16string& text, std::u16string* name, int32_t* port) {
  const size_t colon = text.find(u':');
  *name = text.substr(0, colon);
  *port = 0;
  if (colon == std::u16string::npos) return;
  int64_t value = 0;
  size_t i = colon + 1;
  while (i < text.size() && text[i] == u' ') ++i;
  const size_t first = i;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value <= 0xFFFF) value = value * 10 + (text[i++] - u'0');
  *port = i == first ? 0 : int32_t(value & 0xFFFF);
}

// Lists the points present in rising order; entry k belongs to wizard slot k. With points 1, 4 and
// 6, slot 2 plays at point 6.
std::vector<int32_t> SetupStartPoints(const CLevelHeader& header) {
  std::vector<int32_t> points;
  for (int32_t i = 1; i <= 8; ++i)
    if (header.starts[i].present) points.push_back(i);
  return points;
}

// The lowest open slot below the limit, or -1; a limit over eight is cut.
int32_t FindOpenSlot(const CWizardSlot* slots, int32_t limit) {
  for (int32_t n = 0; n < std::min(limit, kWizSlots); ++n)
    if (slots[n].kind == WIZ_SLOT_OPEN) return n;
  return -1;
}

int32_t FindPlayerSlot(const CWizardSlot* slots, int32_t number) {
  // An unknown player has number -1 and must not match a seat.
  if (number < 0) return -1;
  for (int32_t n = 0; n < kWizSlots; ++n)
    if (slots[n].kind == WIZ_SLOT_HUMAN && slots[n].id == number) return n;
  return -1;
}

// The one place where a slot message changes the seats. The result says whether the page needs
// redrawing; an echo that changes nothing gives 0. A human has one seat, so giving him a new one
// empties the old.
int32_t ApplySlotRequest(CWizardSlot* slots, uint32_t* readyMask, int32_t slot, int32_t kind, int32_t id, int32_t race) {
  if (slot < 0 || slot >= kWizSlots || kind < WIZ_SLOT_OPEN || kind > WIZ_SLOT_HUMAN) return 0;
  if (kind == WIZ_SLOT_HUMAN && id < 0) return 0;
  CWizardSlot& s = slots[slot];
  bool changed = s.kind != kind || s.race != race;
  s.kind = kind;
  s.race = race;
  if (kind == WIZ_SLOT_COMPUTER) {
    s.id = id;
    return 1;
  }
  if (kind == WIZ_SLOT_HUMAN) {
    if (!changed && s.id == id) return 0;
    const int32_t from = FindPlayerSlot(slots, id);
    if (from >= 0 && from != slot) {
      slots[from] = CWizardSlot();
      // His ready mark moves with him: from slot 1 to slot 4 a mask of 2 becomes 16. Both bits are
      // cleared first, so a mark of the seat's former holder does not pass to him.
      const bool ready = (*readyMask >> from) & 1;
      *readyMask &= ~((1u << from) | (1u << slot));
      if (ready) *readyMask |= 1u << slot;
    }
    changed = changed || s.id != id;
    s.id = id;
  } else {
    // Closed and open seats get fixed ids, whatever the message carried, and lose their ready
    // mark.
    s.id = kind == WIZ_SLOT_CLOSED ? 1 : -1;
    *readyMask &= ~(1u << slot);
  }
  return changed ? 1 : 0;
}

// What the host accepts from a guest: a request for himself, into an open seat or the one he
// already has, which is how he changes his race. Closed seats, computers and other players' seats
// are refused.
bool MayRelaySlotRequest(const CWizardSlot* slots, int32_t senderNumber, const WizSlotRequest& request,
                         int32_t requestNumber) {
  if (request.kind != WIZ_SLOT_HUMAN || requestNumber != senderNumber || request.slot >= kWizSlots) return false;
  const CWizardSlot& target = slots[request.slot];
  return target.kind == WIZ_SLOT_OPEN || (target.kind == WIZ_SLOT_HUMAN && target.id == senderNumber);
}

// Writes the seats into the description's players, indexed by start point. With points 2 and 5,
// slot 1 fills player 5. Seats beyond the last point are not looked at. Gives 1 when the local
// player was among them and puts his point into localPlayer, else 0 and -1.
int32_t FillSetupDescription(const CLevelHeader& header, const CWizardSlot* slots, const std::vector<int32_t>& raceRows,
                             int32_t racesFree, const std::vector<CComputerPlayerEntry>& computers,
                             const std::u16string* names, int32_t localNumber, CGameDescription* d,
                             int32_t* localPlayer) {
  const std::vector<int32_t> points = SetupStartPoints(header);
  int32_t result = 0;
  *localPlayer = -1;
  for (int32_t k = 0; k < kWizSlots && k < int32_t(points.size()); ++k) {
    const CWizardSlot& s = slots[k];
    const int32_t j = points[size_t(k)];
    if (s.kind != WIZ_SLOT_COMPUTER && s.kind != WIZ_SLOT_HUMAN) continue;
    CGameDescriptionPlayer& p = d->m_Players[j];
    // The race row counts just when the game type leaves races free and there is more than one;
    // otherwise the level's race for that point is used.
    p.nRace = racesFree && raceRows.size() > 1 ? RaceValueOfRow(raceRows, s.race) : header.starts[j].race;
    if (s.kind == WIZ_SLOT_COMPUTER) {
      p.nKind = 3;
      // The id minus 3 is the list position, so the list must be in the host's order on each
      // machine.
      if (s.id >= 3 && s.id - 3 < int32_t(computers.size())) p.strPlayerScript = computers[size_t(s.id - 3)].fileName;
      continue;
    }
    p.nKind = 2;
    if (s.id >= 0 && s.id < kNetSlotCount) p.strName = CWString(names[s.id].c_str());
    if (s.id == localNumber) {
      *localPlayer = j;
      result = 1;
    }
  }
  return result;
}
