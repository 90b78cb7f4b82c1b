/*
 * Runs the skirmish set-up page, from filling its controls to handing a finished game description
 * to the front end. The chosen game type's script drives the page: it supplies the options, the
 * masks that filter levels and computer players, and the rule whether races come from the level.
 * Changes therefore flow from game type to options, lists, level, player slots, races and markers,
 * and each handler refreshes what depends on it. Combo and list rows are mapped to entries through
 * index vectors that are rebuilt with the rows. The map preview functions take a page as argument
 * and share one sign texture.
 */
#include "frontend/skirmish_screen.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/guid.h"
#include "engine/Misc/language.h"
#include "frontend/player_profile.h"
#include "frontend/skirmish_rules.h"
#include "game/players/race_table.h"
#include "game/script/entry_choice.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/game_description.h"
#include "game/world/level_file.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"

namespace skirmish_screen_cpp {

constexpr int32_t kMaxOptions = 6;
constexpr int32_t kLoadingBackground = 428;  // "BkgSkirmishLoadProgress"

// Loaded on first use by ShowMapPreviewOfFile and kept across previews until
// ReleaseStartMarkerTexture, which the page's destructor calls.
D3DTexture* g_signTexture = nullptr;

// Two empty masks match; otherwise one common bit is needed. Entry 2 matches mask 6, but entry 0
// does not.
bool MaskMatches(uint32_t entryMask, uint32_t mask) { return (entryMask == 0 && mask == 0) || (entryMask & mask) != 0; }

// The level's start points that slots stand on. Start point 0 belongs to the
// neutral player of a skirmish (the session never gives it a player), so the
// slots take the present start points 1 to 8.
std::vector<int32_t> SlotStartPoints(const CLevelHeader& header) {
  // Slot k stands on element k of the result, not on start point k. With points 2 and 5 present,
  // slot 0 stands on 2 and slot 1 on 5.
  std::vector<int32_t> s;
  for (int32_t i = 1; i <= 8; ++i)
    if (header.starts[i].present) s.push_back(i);
  return s;
}

}  // namespace skirmish_screen_cpp

using namespace skirmish_screen_cpp;

CInterfaceWindow* CreateSkirmishScreen() { return new CSkirmishScreen; }

CSkirmishScreen::~CSkirmishScreen() {
  ReleaseStartMarkerTexture();
  // The instance must go before the module it runs from, as in OnGameTypeChanged.
  if (m_instance) CScriptInstance::Destroy(m_instance);
  if (m_module) CScriptModule::Release(m_module);
}

// --- control helpers -----------------------------------------------------------

CComboBoxControl* CSkirmishScreen::Combo(int32_t id) { return dynamic_cast<CComboBoxControl*>(GetControl(id)); }
CListBoxControl* CSkirmishScreen::LevelListBox() { return dynamic_cast<CListBoxControl*>(GetControl(SKIRMISH_LEVELS)); }

int32_t CSkirmishScreen::ComboSelection(int32_t id) {
  CComboBoxControl* c = Combo(id);
  return c && c->GetList() ? c->GetList()->GetSelectedIndex() : -1;
}

int32_t CSkirmishScreen::ComboCount(int32_t id) {
  CComboBoxControl* c = Combo(id);
  return c && c->GetList() ? c->GetList()->GetCount() : 0;
}

void CSkirmishScreen::SelectCombo(int32_t id, int32_t row) {
  if (CComboBoxControl* c = Combo(id)) {
    // Deselecting goes to the list directly, and the shown text is emptied separately.
    if (row < 0 && c->GetList()) {
      c->GetList()->SetCurSel(-1);
      c->SetText(CWString());
    } else {
      c->SetCurSel(row);
    }
  }
}

void CSkirmishScreen::ShowControl(int32_t id, int32_t show) {
  if (CInterfaceControl* c = GetControl(id)) c->Show(show);
}

int32_t CSkirmishScreen::IsShown(int32_t id) {
  CInterfaceControl* c = GetControl(id);
  return c && c->IsVisible();
}

int32_t CSkirmishScreen::SelectedLevel() const {
  // GetControl is used through a non-const pointer; nothing is changed here.
  auto* self = const_cast<CSkirmishScreen*>(this);
  CListBoxControl* list = self->LevelListBox();
  const int32_t row = list ? list->GetSelectedIndex() : -1;
  // The list shows only levels that pass the mask, so the row is translated through m_levelRows
  // into an index of m_levels.
  return row >= 0 && row < int32_t(m_levelRows.size()) ? m_levelRows[size_t(row)] : -1;
}

int32_t CSkirmishScreen::SelectedGameType() const {
  // The combo holds the game types unfiltered and in order, so its row is the index itself.
  const int32_t row = const_cast<CSkirmishScreen*>(this)->ComboSelection(SKIRMISH_GAME_TYPE);
  return row >= 0 && row < int32_t(m_gameTypes.size()) ? row : -1;
}

int32_t CSkirmishScreen::RandomPositions() {
  CInterfaceControl* c = GetControl(SKIRMISH_RANDOM_POSITIONS);
  return c && c->IsChecked();
}

int32_t CSkirmishScreen::LevelRaces() const {
  // The rule is on when the script answers event 0 with 0. The script is asked again on each call,
  // since an option may change the answer; without a script the rule is off.
  return m_instance ? m_instance->RaiseEventResult(0) == 0 : 0;
}

std::vector<int32_t> CSkirmishScreen::OptionEntries() const {
  std::vector<int32_t> entries;
  if (!m_instance) return entries;
  // Options are the script entries from 5 up that report a current choice. Their position in the
  // result is the combo number: if only 5 and 7 qualify, they use option combos 0 and 1.
  for (int32_t e = 5; e < 5 + m_optionCount; ++e)
    if (m_instance->GetChoiceIndex(e) >= 0) entries.push_back(e);
  return entries;
}

void CSkirmishScreen::RememberPlayerSelections() {
  // ApplyPlayerChange needs the selections from before a change, so this runs at the end of each
  // handler that alters the slots. Hidden slots count as empty.
  for (int32_t k = 0; k < 8; ++k)
    m_remembered[k] = IsShown(SKIRMISH_PLAYER_FIRST + k) ? ComboSelection(SKIRMISH_PLAYER_FIRST + k) : 0;
}

// --- messages -------------------------------------------------------------------------

int32_t CSkirmishScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  switch (message) {
    case WMSG_OPEN:
      Initialise();
      return 1;
    case WMSG_COMMAND:
      if (id == SKIRMISH_RANDOM_POSITIONS) {
        // The page updates itself first, then the base class still gets the command.
        OnRandomPositionsChanged();
        return CScreen::HandleMessage(message, wParam, lParam);
      }
      if (id == CONTROL_BACK) {
        // OpenScreen closes this page, so the handler returns at once without touching its
        // controls again.
        OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
        return 1;
      }
      if (id == SKIRMISH_LOAD) {
        // The parameter packs two values: SCREEN_SKIRMISH in the upper 16 bits and 3 in the lower.
        OpenScreen(SCREEN_CAMPAIGN_LOAD, 420, SCREEN_SKIRMISH * 65536 + 3, 0);
        return 1;
      }
      if (id == SKIRMISH_START) {
        StartGame();
        return 1;
      }
      return CScreen::HandleMessage(message, wParam, lParam);
    case WMSG_COMBO_SELECTION:
      if (id == SKIRMISH_GAME_TYPE) OnGameTypeChanged();
      else if (id >= SKIRMISH_OPTION_FIRST && id < SKIRMISH_OPTION_FIRST + m_optionCount)
        OnOptionChanged(id - SKIRMISH_OPTION_FIRST);
      else if (id >= SKIRMISH_PLAYER_FIRST && id < SKIRMISH_PLAYER_FIRST + 8)
        OnPlayerChanged(id - SKIRMISH_PLAYER_FIRST);
      return 1;
    case WMSG_LIST_SELECTION:
      if (id == SKIRMISH_LEVELS) OnLevelChanged();
      return 1;
    default:
      return CScreen::HandleMessage(message, wParam, lParam);
  }
}

// --- filling --------------------------------------------------------------------------

void CSkirmishScreen::Initialise() {
  // Counts the option combos the template has, from the first id up to the first gap.
  // OptionEntries and the message ranges depend on this number, so it comes first.
  m_optionCount = 0;
  while (m_optionCount < kMaxOptions && Combo(SKIRMISH_OPTION_FIRST + m_optionCount)) ++m_optionCount;
  // The three lists must exist before the combos are filled, because selecting a game type already
  // filters levels and computer players. The race rows are also needed by then. RestoreConfig runs
  // last and replaces the defaults.
  BuildLevelList(&m_levels);
  BuildGameTypeList(&m_gameTypes);
  BuildComputerPlayerList(&m_computers);
  FillRaceCombos();
  FillGameTypeCombo();
  RestoreConfig();
}

void CSkirmishScreen::FillRaceCombos() {
  // Builds the mapping in both directions. With races 1, 2 and 4 playable, m_raceRows is {1, 2, 4}
  // and m_raceRowOfRace[4] is 2; races that are not playable keep -1.
  m_raceRows.clear();
  m_raceRowOfRace.assign(size_t(std::max(GetRaceCount(), 0)), -1);
  for (int32_t r = 0; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r) && (GetRaceValue(r, 1) & 1)) {
      m_raceRowOfRace[size_t(r)] = int32_t(m_raceRows.size());
      m_raceRows.push_back(r);
    }
  const int32_t n = int32_t(m_raceRows.size());
  std::vector<CWString> rows;
  // The rows must keep the order RaceValueOfRow decodes: random, the races, then the exclusions.
  // The conditions on n match RaceRowCount.
  if (n > 1) rows.push_back(FrontEndText("translateChooseRaceRandom"));
  for (int32_t r : m_raceRows) rows.push_back(GetRaceName(r));
  if (n > 2)
    for (int32_t r : m_raceRows) {
      CString key = GetRaceNameKey(r);
      const char* shortName = key.c_str();
      // Turns a race's own key into the key of its exclusion row: "translateRaceX" becomes
      // "translateChooseRaceNoX". A key without that start is appended whole.
      if (std::strncmp(shortName, "translateRace", 13) == 0) shortName += 13;
      CString full;
      full.Format("translateChooseRaceNo%s", shortName);
      rows.push_back(FrontEndText(full.c_str()));
    }
  for (int32_t k = 0; k < 8; ++k) {
    CComboBoxControl* c = Combo(SKIRMISH_RACE_FIRST + k);
    ResetComboBox(c);
    if (c && c->GetList()) c->GetList()->AddStrings(rows);
  }
}

void CSkirmishScreen::FillGameTypeCombo() {
  CComboBoxControl* c = Combo(SKIRMISH_GAME_TYPE);
  ResetComboBox(c);
  if (!c || !c->GetList()) return;
  std::vector<CWString> rows;
  for (const CGameTypeEntry& g : m_gameTypes) rows.push_back(g.displayName);
  c->GetList()->AddStrings(rows);
  if (!rows.empty()) {
    c->SetCurSel(0);
    // Called directly, so the script, its options and the lists are in place when this returns.
    OnGameTypeChanged();
  }
}

void CSkirmishScreen::FillPlayerCombos(uint32_t mask) {
  // Rows 0 and 1 are the empty slot and the local player, so combo row r >= 2 means
  // m_computerRows[r - 2]. PrepareGameInfo undoes this offset.
  m_computerRows.clear();
  for (size_t i = 0; i < m_computers.size(); ++i)
    if (MaskMatches(m_computers[i].playerMask, mask)) m_computerRows.push_back(int32_t(i));
  std::vector<CWString> rows;
  rows.push_back(FrontEndText("translateMultiplayerPlayerNone"));
  rows.push_back(GetCurrentProfile().playerName);
  for (int32_t i : m_computerRows) rows.push_back(m_computers[size_t(i)].displayName);
  for (int32_t k = 0; k < 8; ++k) {
    CComboBoxControl* c = Combo(SKIRMISH_PLAYER_FIRST + k);
    ResetComboBox(c);
    if (c && c->GetList()) c->GetList()->AddStrings(rows);
  }
}

void CSkirmishScreen::FillLevelList(uint32_t mask, int32_t level, int32_t selectFirst) {
  CListBoxControl* list = LevelListBox();
  m_levelRows.clear();
  if (!list) return;
  list->ResetContent();
  std::vector<CWString> rows;
  for (size_t i = 0; i < m_levels.size(); ++i)
    if (MaskMatches(m_levels[i].header.nGameTypeMask, mask)) {
      rows.push_back(m_levels[i].displayName);
      m_levelRows.push_back(int32_t(i));
    }
  list->AddStrings(rows);
  int32_t row = -1;
  // The level argument is an index into m_levels, not a row. It is searched for among the new
  // rows, and if the filter dropped it nothing is selected.
  if (selectFirst) row = rows.empty() ? -1 : 0;
  else
    for (size_t r = 0; r < m_levelRows.size(); ++r)
      if (m_levelRows[r] == level) row = int32_t(r);
  list->SetCurSel(row);
  // Also runs when no row is selected, so that slots and preview of the former level disappear.
  OnLevelChanged();
}

// --- notifications ------------------------------------------------------------------------

void CSkirmishScreen::OnGameTypeChanged() {
  const int32_t g = SelectedGameType();
  if (g < 0) return;
  // Read before the old script is destroyed, to be compared with the new script's rule at the end.
  const int32_t oldLevelRaces = LevelRaces();
  if (m_instance) CScriptInstance::Destroy(m_instance);
  if (m_module) CScriptModule::Release(m_module);
  // Cleared at once, so that a module that fails to load leaves no pointer to the destroyed
  // instance.
  m_instance = nullptr;
  m_module = CScriptModule::AcquireByPath(m_gameTypes[size_t(g)].fileName.c_str());
  if (m_module) m_instance = CScriptInstance::Create(m_module, 0, 0x4000);
  // Entry 3 runs before the options and masks are read from the new instance.
  if (m_instance) m_instance->CallEntry(3);

  // Options: title and choices of each qualifying entry.
  const std::vector<int32_t> entries = OptionEntries();
  int32_t c = 0;
  for (int32_t e : entries) {
    CWString title;
    if (m_module) ScriptGetEntryTitle(m_module, e, title);
    SetControlText(SKIRMISH_OPTION_TITLE_FIRST + c, title);
    ShowControl(SKIRMISH_OPTION_TITLE_FIRST + c, 1);
    CComboBoxControl* combo = Combo(SKIRMISH_OPTION_FIRST + c);
    ResetComboBox(combo);
    ShowControl(SKIRMISH_OPTION_FIRST + c, 1);
    std::vector<CWString> rows;
    CWString text;
    // The choices have no count; the loop ends at the first index without a text. The instance
    // cannot be null here, because OptionEntries returns nothing without one.
    for (int32_t k = 0; m_instance->GetChoiceTextAt(e, k, text); ++k) rows.push_back(text);
    if (combo && combo->GetList()) combo->GetList()->AddStrings(rows);
    ++c;
  }
  for (int32_t i = c; i < m_optionCount; ++i) {
    ShowControl(SKIRMISH_OPTION_TITLE_FIRST + i, 0);
    ShowControl(SKIRMISH_OPTION_FIRST + i, 0);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each combo starts on the script's current choice, and OnOptionChanged then passes that
    // choice to the script.
    SelectCombo(SKIRMISH_OPTION_FIRST + int32_t(i), m_instance->GetChoiceIndex(entries[i]));
    OnOptionChanged(int32_t(i));
  }

  bool refilled = false;
  const uint32_t playerMask = m_instance ? m_instance->RaiseEventResult(4) : 0;
  // The player combos are refilled only for a new mask, and before the levels, because
  // OnLevelChanged asks m_computerRows whether a computer player can be offered.
  if (playerMask != m_lastPlayerMask) {
    m_lastPlayerMask = playerMask;
    FillPlayerCombos(playerMask);
    refilled = true;
  }
  const uint32_t levelMask = m_instance ? m_instance->RaiseEventResult(3) : 0;
  if (levelMask != m_lastLevelMask) {
    int32_t level = SelectedLevel();
    // The selected level survives the change if it suits the new game type; otherwise the first
    // suitable one is taken.
    if (level >= 0 && !MaskMatches(m_levels[size_t(level)].header.nGameTypeMask, levelMask)) level = -1;
    m_lastLevelMask = levelMask;
    FillLevelList(levelMask, level, level < 0);
    // FillLevelList has already set up the slots again through OnLevelChanged, so the refilled
    // player combos need no second pass.
    refilled = false;
  }
  // Refilled player combos have lost their selections, and a changed race rule affects the race
  // combos; OnLevelChanged sets both again.
  if (oldLevelRaces != LevelRaces() || refilled) OnLevelChanged();
}

void CSkirmishScreen::OnOptionChanged(int32_t k) {
  const std::vector<int32_t> entries = OptionEntries();
  if (k < 0 || k >= int32_t(entries.size()) || !m_instance) return;
  // Calling the entry may switch the race rule, so it is read before and after, and the race
  // combos are touched only if it differs.
  const int32_t oldRule = LevelRaces();
  m_instance->CallEntry(entries[size_t(k)], ComboSelection(SKIRMISH_OPTION_FIRST + k));
  if (LevelRaces() != oldRule) RefreshRaceCombos(oldRule);
}

void CSkirmishScreen::OnLevelChanged() {
  const int32_t a = SelectedLevel();
  const bool offered = !m_computerRows.empty();
  const int32_t n = int32_t(m_raceRows.size());
  const int32_t levelRaces = LevelRaces();
  const int32_t random = RandomPositions();
  int32_t k = 0;
  if (a >= 0) {
    const CLevelHeader& h = m_levels[size_t(a)].header;
    for (int32_t s : SlotStartPoints(h)) {
      if (k >= 8) break;
      const int32_t player = SKIRMISH_PLAYER_FIRST + k, race = SKIRMISH_RACE_FIRST + k;
      ShowControl(player, 1);
      // A new level resets the slots: local player first, then the first computer player if there
      // is one, the rest empty.
      SelectCombo(player, k == 0 ? 1 : (k == 1 && offered) ? 2 : 0);
      const bool raceShown = k == 0 || (k == 1 && offered);
      ShowControl(race, raceShown);
      CInterfaceControl* raceCombo = GetControl(race);
      // The level dictates the race, so the combo merely shows it. With more than one playable
      // race the random row shifts the rows by one: race 4 of {1, 2, 4} has index 2 and shows on
      // row 3. A race that is not playable shows as no selection.
      if (levelRaces && !random) {
        const int32_t r = h.starts[s].race;
        const int32_t row = r >= 0 && r < int32_t(m_raceRowOfRace.size()) ? m_raceRowOfRace[size_t(r)] : -1;
        SelectCombo(race, row < 0 ? -1 : row + (n > 1 ? 1 : 0));
        if (raceCombo) raceCombo->Enable(0);
      } else if (!levelRaces) {
        SelectCombo(race, 0);
        if (raceCombo) raceCombo->Enable(1);
      } else if (n < 2) {
        ShowControl(race, 0);
      } else {
        SelectCombo(race, 0);
        if (raceCombo) raceCombo->Enable(0);
      }
      ++k;
    }
  }
  // Slots are shown without gaps from 0 up. OnPlayerChanged and PrepareGameInfo count on that and
  // stop at the first hidden one.
  for (; k < 8; ++k) {
    ShowControl(SKIRMISH_PLAYER_FIRST + k, 0);
    ShowControl(SKIRMISH_RACE_FIRST + k, 0);
  }
  RememberPlayerSelections();
  if (a < 0) RemoveMapPreview(this);
  else ShowMarkers();
}

void CSkirmishScreen::OnPlayerChanged(int32_t k) {
  int32_t sel[8];
  int32_t shown = 0;
  // Only the first shown elements of sel are filled; ApplyPlayerChange gets the count and stays
  // within it.
  while (shown < 8 && IsShown(SKIRMISH_PLAYER_FIRST + shown)) {
    sel[shown] = ComboSelection(SKIRMISH_PLAYER_FIRST + shown);
    ++shown;
  }
  int32_t before[8];
  std::copy(sel, sel + shown, before);
  // The rules may change other slots as well as k, so the result is compared with the copy and
  // only differing combos are set.
  ApplyPlayerChange(sel, shown, k, m_remembered, !m_computerRows.empty());
  for (int32_t i = 0; i < shown; ++i) {
    if (sel[i] != before[i]) SelectCombo(SKIRMISH_PLAYER_FIRST + i, sel[i]);
    // An empty slot has no race to choose.
    ShowControl(SKIRMISH_RACE_FIRST + i, sel[i] >= 1);
  }
  RememberPlayerSelections();
  ShowMarkers();
}

// Updates the race combos without resetting the players, which OnLevelChanged would do.
void CSkirmishScreen::RefreshRaceCombos(int32_t oldLevelRaces) {
  const int32_t a = SelectedLevel();
  if (a < 0) return;
  const int32_t n = int32_t(m_raceRows.size());
  const int32_t levelRaces = LevelRaces();
  const int32_t random = RandomPositions();
  const CLevelHeader& h = m_levels[size_t(a)].header;
  int32_t k = 0;
  for (int32_t s : SlotStartPoints(h)) {
    if (k >= 8) break;
    const int32_t race = SKIRMISH_RACE_FIRST + k;
    CInterfaceControl* combo = GetControl(race);
    if (levelRaces && !random) {
      const int32_t r = h.starts[s].race;
      const int32_t row = r >= 0 && r < int32_t(m_raceRowOfRace.size()) ? m_raceRowOfRace[size_t(r)] : -1;
      SelectCombo(race, row < 0 ? -1 : row + (n > 1 ? 1 : 0));
      if (combo) combo->Enable(0);
    } else if (!levelRaces) {
      // Races chosen by the user are kept unless the combos showed level races until now. A change
      // of random positions passes the current rule as the old one, so free choices survive it.
      if (oldLevelRaces) SelectCombo(race, 0);
      if (combo) combo->Enable(1);
    } else if (n > 1) {
      SelectCombo(race, 0);
      if (combo) combo->Enable(0);
    }
    ++k;
  }
}

void CSkirmishScreen::OnRandomPositionsChanged() {
  RefreshRaceCombos(LevelRaces());
  ShowMarkers();
}

void CSkirmishScreen::ShowMarkers() {
  const int32_t a = SelectedLevel();
  if (a < 0) return;
  const CLevelHeader& h = m_levels[size_t(a)].header;
  int32_t signs[9];
  const int32_t random = RandomPositions();
  // The array is indexed by start point, not by slot; -1 means no marker, and point 0 keeps it.
  std::fill(signs, signs + 9, -1);
  int32_t k = 0;
  for (int32_t s : SlotStartPoints(h)) {
    // With points 2 and 5 present, the selection of slot 1 decides signs[5].
    const int32_t sel = k < 8 && IsShown(SKIRMISH_PLAYER_FIRST + k) ? ComboSelection(SKIRMISH_PLAYER_FIRST + k) : -1;
    signs[s] = SkirmishMarkerSign(random, sel, s);
    ++k;
  }
  ShowMapPreviewOfFile(this, m_levels[size_t(a)].fileName.c_str(), h, signs);
}

// --- starting -----------------------------------------------------------------------------

int32_t CSkirmishScreen::PrepareGameInfo(CGameDescription* d) {
  const int32_t a = SelectedLevel();
  if (a < 0) return 0;
  const CLevelEntry& level = m_levels[size_t(a)];
  d->m_strLevelFile = level.fileName;
  // The level is named by its file here, and the id is left zero.
  d->m_LevelId = GUID{};
  std::vector<int32_t> s = SlotStartPoints(level.header);
  const int32_t random = RandomPositions();
  // Shuffles the start points under the slots, with three swaps per point. The combos are still
  // read by slot j, so players keep their settings and change only places.
  if (random && !s.empty()) {
    std::srand(unsigned(std::time(nullptr)));
    for (size_t i = 0; i < 3 * s.size(); ++i)
      std::swap(s[size_t(std::rand()) % s.size()], s[size_t(std::rand()) % s.size()]);
  }
  const int32_t levelRaces = LevelRaces();
  bool local = false;
  const PlayerProfile& profile = GetCurrentProfile();
  for (size_t j = 0; j < s.size() && j < 8 && IsShown(SKIRMISH_PLAYER_FIRST + int32_t(j)); ++j) {
    const int32_t sel = ComboSelection(SKIRMISH_PLAYER_FIRST + int32_t(j));
    if (sel <= 0) continue;
    // Players are stored at their start point's number, 1 to 8, so entry 0 is not written here.
    CGameDescriptionPlayer& p = d->m_Players[s[j]];
    p.nKind = sel == 1 ? 1 : 3;
    // Under the level's rule the race belongs to the start point, so after a shuffle it is the
    // race of the point the slot was given.
    p.nRace = levelRaces ? level.header.starts[s[j]].race
                         : RaceValueOfRow(m_raceRows, ComboSelection(SKIRMISH_RACE_FIRST + int32_t(j)));
    if (sel == 1) {
      p.strPlayerScript = CString();
      p.strName = profile.playerName;
      p.agentReputations = profile.skirmishReputations;
      p.nReserved = 0;
      p.strOnlineName = profile.nickname;
      p.strNetworkAddress = CString();
      local = true;
    } else {
      const size_t row = size_t(sel - 2);
      if (row < m_computerRows.size()) p.strPlayerScript = m_computers[size_t(m_computerRows[row])].fileName;
      p.strName = CWString();
    }
  }
  d->m_GameId = MakeLevelGuid();
  const int32_t g = SelectedGameType();
  // A game needs a local player and a game type. The description is partly filled by now, so a
  // caller must discard it on 0, as StartGame does.
  if (!local || g < 0) return 0;
  d->m_arrOptions.clear();
  if (m_instance)
    for (int32_t e : OptionEntries()) d->m_arrOptions.push_back(m_instance->GetChoiceIndex(e));
  d->m_strGameScript = m_gameTypes[size_t(g)].fileName;
  d->m_bNetworkGame = 0;
  d->m_bRandomPositions = random;
  return 1;
}

void CSkirmishScreen::StartGame() {
  CGameDescription d;
  if (!PrepareGameInfo(&d)) return;
  // Saved while the page is still open, because the values are read from its controls.
  SaveConfig();
  // OpenScreen(-1) closes this page while its own handler is still running; the reference keeps
  // the object alive until the function returns.
  UiRef<CInterfaceWindow> keep(this);
  OpenScreen(-1, -1, 0, 0);
  // If the start fails, a new set-up page opens and restores the set-up saved above.
  if (!StartGameFromFrontEnd(d, kLoadingBackground)) OpenScreen(SCREEN_SKIRMISH, -1, 0, 0);
}

void CSkirmishScreen::SaveConfig() {
  SkirmishConfig c;
  // Game type and level are stored by file name, but options, players and races by row number,
  // which RestoreConfig can only check against the row count. Hidden controls are stored as 0.
  const int32_t g = SelectedGameType();
  if (g >= 0) c.gameType = m_gameTypes[size_t(g)].fileName;
  for (int32_t k = 0; k < m_optionCount && k < 6; ++k)
    if (IsShown(SKIRMISH_OPTION_FIRST + k)) c.options[k] = ComboSelection(SKIRMISH_OPTION_FIRST + k);
  const int32_t a = SelectedLevel();
  if (a >= 0) c.level = m_levels[size_t(a)].fileName;
  for (int32_t k = 0; k < 8; ++k)
    if (IsShown(SKIRMISH_PLAYER_FIRST + k)) {
      c.players[k] = ComboSelection(SKIRMISH_PLAYER_FIRST + k);
      c.races[k] = ComboSelection(SKIRMISH_RACE_FIRST + k);
    }
  c.randomPositions = RandomPositions();
  uint8_t record[kSkirmishConfigSize];
  PackSkirmishConfig(c, record);
  WriteSkirmishConfig(record);
}

void CSkirmishScreen::RestoreConfig() {
  uint8_t record[kSkirmishConfigSize];
  if (!ReadSkirmishConfig(record)) return;
  SkirmishConfig c;
  UnpackSkirmishConfig(record, &c);
  int32_t g = -1;
  for (size_t i = 0; i < m_gameTypes.size(); ++i)
    if (!FileNameLess(m_gameTypes[i].fileName, c.gameType) && !FileNameLess(c.gameType, m_gameTypes[i].fileName))
      g = int32_t(i);
  // If the saved game type is gone, the page keeps its defaults, since the remaining values depend
  // on it.
  if (g < 0 || g >= ComboCount(SKIRMISH_GAME_TYPE)) return;
  SelectCombo(SKIRMISH_GAME_TYPE, g);
  // Loads the script and refills options and levels; the saved options and level are looked up in
  // these new rows.
  OnGameTypeChanged();
  for (int32_t k = 0; k < m_optionCount && k < 6; ++k)
    if (IsShown(SKIRMISH_OPTION_FIRST + k) && c.options[k] >= 0 && c.options[k] < ComboCount(SKIRMISH_OPTION_FIRST + k)) {
      SelectCombo(SKIRMISH_OPTION_FIRST + k, c.options[k]);
      OnOptionChanged(k);
    }
  int32_t row = -1;
  for (size_t r = 0; r < m_levelRows.size(); ++r) {
    const CString& name = m_levels[size_t(m_levelRows[r])].fileName;
    if (!FileNameLess(name, c.level) && !FileNameLess(c.level, name)) row = int32_t(r);
  }
  if (row < 0 || !LevelListBox()) return;
  LevelListBox()->SetCurSel(row);
  // Resets the slots, so the saved players and races must follow after it.
  OnLevelChanged();
  for (int32_t k = 0; k < 8; ++k) {
    if (!IsShown(SKIRMISH_PLAYER_FIRST + k)) continue;
    if (c.players[k] >= 0 && c.players[k] < ComboCount(SKIRMISH_PLAYER_FIRST + k)) {
      SelectCombo(SKIRMISH_PLAYER_FIRST + k, c.players[k]);
      // Runs after each slot and may correct others. With a saved {2, 1} on the default {1, 2},
      // slot 0 is first put back to 1 because no local player would remain; setting slot 1 to 1
      // then moves the computer player to slot 0, giving {2, 1}.
      OnPlayerChanged(k);
    }
    if (IsShown(SKIRMISH_RACE_FIRST + k) && c.races[k] >= 0 && c.races[k] < ComboCount(SKIRMISH_RACE_FIRST + k))
      SelectCombo(SKIRMISH_RACE_FIRST + k, c.races[k]);
  }
  if (CInterfaceControl* box = GetControl(SKIRMISH_RANDOM_POSITIONS)) box->SetCheck(c.randomPositions ? 1 : 0);
  // Called directly after the box is set, since race combos and markers depend on it.
  OnRandomPositionsChanged();
}

// --- preview and markers ------------------------------------------------------------------

void RemoveMapPreview(CInterfaceWindow* page) {
  // Covers nine marker ids, as many as ShowMapPreviewOfFile can create; ids not in use are
  // skipped.
  for (int32_t id = SKIRMISH_MARKER_FIRST; id <= SKIRMISH_MARKER_FIRST + 8; ++id)
    if (CInterfaceControl* c = page->GetControl(id)) c->Destroy();
  if (CInterfaceControl* c = page->GetControl(SKIRMISH_PREVIEW)) c->Destroy();
}

void ReleaseStartMarkerTexture() {
  if (g_signTexture) ReleaseTextureRef(&g_signTexture);
  g_signTexture = nullptr;
}

void ShowMapPreviewOfFile(CInterfaceWindow* page, const char* levelFile, const CLevelHeader& header,
                          const int32_t* signs) {
  // The old picture goes first, so each early return below leaves an empty place rather than
  // another level's map.
  RemoveMapPreview(page);
  CInterfaceControl* place = page->GetControl(SKIRMISH_PREVIEW_PLACE);
  if (!place || !D3DInterface::Exists()) return;
  CLevelHeader read;
  std::vector<uint32_t> pixels;
  int32_t side = 0;
  // The preview is read by a path on disk, so a level for which there is no such path gets no
  // picture.
  const CString disk = CFileManager::GetDiskPath(levelFile);
  if (disk.IsEmpty() || !ReadLevelPreviewByName(disk.c_str(), &read, &pixels, &side) || side <= 0) return;
  const int32_t w = std::max(header.nWidth, 1), h = std::max(header.nHeight, 1);
  const RECT q = PreviewRect(place->GetRect());
  const RECT target = PreviewTarget(q, w, h);
  D3DTexture* texture = D3DInterface::CreateTexture(side, side, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!texture) return;
  texture->CopyPixels(pixels.data(), nullptr);
  auto* picture = new CTextureControl;
  if (!picture->CreatePicture(nullptr, 0, 0, 0, WS_VISIBLE_STYLE | WS_POPUP_STYLE, target, page, SKIRMISH_PREVIEW)) {
    // Without a control to take the texture, both must be released here.
    texture->Release();
    picture->Release();
    return;
  }
  // The picture is square, and the map covers min(w, side) by min(h, side) of it: a 128 x 256 map
  // with side 256 uses the left half.
  picture->SetPicture(texture, 1, 0, 0, float(std::min(w, side)), float(std::min(h, side)));
  // Drops this function's own reference; the control is found again by its id on the page.
  picture->Release();

  if (!g_signTexture) g_signTexture = LoadInterfaceTexture("Interface\\MapPlayerSigns.tga", 1, 1);
  // A sheet under 4 texels a side would give cells of size 0.
  if (!g_signTexture || g_signTexture->width < 4 || g_signTexture->height < 4) return;
  const int32_t cw = g_signTexture->width / 4, ch = g_signTexture->height / 4;
  int32_t n = 0;
  for (int32_t i = 0; i <= 8; ++i) {
    // The caller's signs must have nine elements, one for each start point from 0 to 8.
    if (!header.starts[i].present || signs[i] < 0) continue;
    // The map's y runs opposite to the screen's, so it is turned over as h - y.
    const RECT r = StartMarkerRect(q, w, h, header.starts[i].x, h - header.starts[i].y, cw, ch);
    const int32_t sign = signs[i];
    auto* marker = new CTextureControl;
    // The markers share the sign sheet; the screen releases it.
    if (marker->CreatePicture(nullptr, 0, 0, 0, WS_VISIBLE_STYLE | WS_POPUP_STYLE, r, page, SKIRMISH_MARKER_FIRST + n)) {
      // The sheet has four cells per row. Sign 9 is column 9 % 4 = 1, row 9 / 4 = 2; with 16-texel
      // cells that is x 16 to 32 and y 32 to 48.
      marker->SetPicture(g_signTexture, 0, float((sign % 4) * cw), float((sign / 4) * ch), float((sign % 4 + 1) * cw),
                         float((sign / 4 + 1) * ch));
    }
    marker->Release();
    // Marker ids are numbered by the markers tried, not by start point, so they stay consecutive.
    ++n;
  }
}
