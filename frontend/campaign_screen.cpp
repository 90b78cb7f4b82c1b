/*
 * Lists the campaign scripts of one race or of all races, and runs the page on which one is chosen
 * and started. ListCampaigns finds the files, and FillCampaignTexts adds names, descriptions and a
 * locked flag in arrays parallel to the paths, so one row index serves them all.
 * OpenCampaignChoice picks the page's template from the same data; the page fills itself on
 * WMSG_OPEN, updates the description and difficulty at each selection, and launches through Start.
 * Locks and difficulties are read from choice rows of the script, each time through a short-lived
 * CampaignScript.
 */
#include "frontend/campaign_screen.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Core/Sound/music_select.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "frontend/player_profile.h"
#include "frontend/skirmish_lists.h"
#include "game/players/race_table.h"
#include "game/script/entry_choice.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list_box.h"

namespace campaign_screen_cpp {

// Rows of a script's choices: one lists the difficulty levels, the other the campaigns that must
// be finished before this one is open.
constexpr int32_t kDifficultyRow = 5, kRequiredRow = 6;
constexpr int32_t kLoadingBackground = 424;  // + race ordinal: "Bkg<race>LoadProgress"
constexpr int32_t kMenuBackgroundAll = 440, kMenuBackgroundRace = 412;
constexpr int32_t kCampaignLoad = SCREEN_CAMPAIGN_LOAD;

std::vector<CString> FindAll(const CString& pattern, const CString& folder) {
  std::vector<CString> names;
  CString name;
  const int handle = CFileManager::FindFirst(pattern.c_str(), name);
  if (handle < 0) return names;
  do {
    // Only the folder's own files: the pattern's star also matches below it.
    const char* rest = name.c_str() + std::min<size_t>(std::strlen(name.c_str()), size_t(folder.GetLength()) + 1);
    // With the 19-character folder "Scripts\Campaigns\A" the check starts at offset 20: "one.zco"
    // is kept and "sub\one.zco" is dropped. The min above keeps rest inside a name shorter than
    // that.
    if (!std::strchr(rest, '\\')) names.push_back(name);
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  return names;
}

// The file name without folder and extension.
CString BaseName(const CString& path) {
  // "Scripts\Campaigns\A\one.two.zco" gives "one.two". The folder is cut off first, so a dot in a
  // folder name is not taken for the extension.
  const char* s = path.c_str();
  const char* slash = std::strrchr(s, '\\');
  CString base(slash ? slash + 1 : s);
  const char* dot = std::strrchr(base.c_str(), '.');
  return dot ? base.Left(int(dot - base.c_str())) : base;
}

// A script's instance after its entry 3; null when the module does not load.
struct CampaignScript {
  // Entry 3 runs before any caller reads the choice rows. The instance can be null although the
  // module loaded, so users of it test it separately.
  explicit CampaignScript(const char* path) {
    module = CScriptModule::AcquireByPath(path);
    if (!module) return;
    instance = CScriptInstance::Create(module, 0, 0x4000);
    if (instance) instance->CallEntry(3);
  }
  // The instance was created from the module, so it goes first and the module is released after
  // it.
  ~CampaignScript() {
    if (instance) CScriptInstance::Destroy(instance);
    if (module) CScriptModule::Release(module);
  }
  // A copy would destroy the same instance and release the same module a second time.
  CampaignScript(const CampaignScript&) = delete;
  CampaignScript& operator=(const CampaignScript&) = delete;
  CScriptModule* module = nullptr;
  CScriptInstance* instance = nullptr;
};

// A missing key gives an empty text, which callers test with IsEmpty to see whether there is a
// description.
CWString TranslatedOrEmpty(const CString& key) {
  CWString text;
  if (HasTranslation(key.c_str())) TranslateKey(text, key.c_str());
  return text;
}

CInterfaceWindow* CreateCampaignPage() { return new CCampaignScreen; }

}  // namespace campaign_screen_cpp

using namespace campaign_screen_cpp;

CInterfaceWindow* CreateCampaignScreen() { return CreateCampaignPage(); }

// An ordinal counts only the races that have a record. With records at 0, 2 and 3, ordinal 1 is
// index 2 and ordinal 3 gives -1; n grows only on an index with a record.
int32_t RaceIndexFromOrdinal(int32_t ordinal) {
  if (ordinal < 0) return -1;
  for (int32_t r = 0, n = 0; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r) && n++ == ordinal) return r;
  return -1;
}

// The inverse of RaceIndexFromOrdinal: with records at 0, 2 and 3, index 3 gives ordinal 2, and
// index 1 gives -1.
int32_t RaceOrdinalFromIndex(int32_t race) {
  if (race < 0 || race >= GetRaceCount() || !GetRaceRecord(race)) return -1;
  int32_t n = 0;
  for (int32_t r = 0; r < race; ++r) n += GetRaceRecord(r) ? 1 : 0;
  return n;
}

// Appends to both vectors in step, so paths[i] belongs to races[i]. With clear set they are
// emptied first, even when the race then turns out to be invalid and adds nothing.
void ListCampaigns(int32_t race, std::vector<CString>* paths, std::vector<int32_t>* races, int32_t clear) {
  if (clear) {
    paths->clear();
    races->clear();
  }
  // For all races the lists are gathered race by race into local vectors, with clear at 0 so that
  // each call adds to the last.
  if (race == -1) {
    std::vector<CString> allPaths;
    std::vector<int32_t> allRaces;
    for (int32_t r = 0; r < GetRaceCount(); ++r)
      if (GetRaceRecord(r)) ListCampaigns(r, &allPaths, &allRaces, 0);
    // Sorting indices instead of the paths keeps each path with its race. Equal base names stay in
    // race order because the sort is stable; the folder is left out of the comparison, or the
    // races would not mix.
    std::vector<size_t> order(allPaths.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return FileNameLess(BaseName(allPaths[a]), BaseName(allPaths[b])); });
    for (size_t i : order) {
      paths->push_back(allPaths[i]);
      races->push_back(allRaces[i]);
    }
    return;
  }
  const CParamRecord* record = race >= 0 && race < GetRaceCount() ? GetRaceRecord(race) : nullptr;
  if (!record || !record->GetName()) return;
  CString folder;
  folder.Format("Scripts\\Campaigns\\%s", record->GetName());
  CString pattern = folder;
  pattern += "\\*.zco";
  std::vector<CString> found;
  for (const CString& path : FindAll(pattern, folder)) {
    if (!IsValidScriptFile(path.c_str())) continue;
    const uint32_t value = CFileManager::GetFileValue("%s", path.c_str());
    if (value == kCampaignFileValue || value == kCampaignFileValueAlt) found.push_back(path);
  }
  std::stable_sort(found.begin(), found.end(), FileNameLess);
  for (const CString& path : found) {
    paths->push_back(path);
    races->push_back(race);
  }
}

// A script that does not load, or has no row of required campaigns, counts as playable. Otherwise
// each key in the row must be finished: with two keys and one of them finished the result is 0.
int32_t IsCampaignPlayable(const char* path) {
  CampaignScript script(path);
  if (!script.module) return 1;
  if (!ScriptEntryRowPresent(script.module, kRequiredRow)) return 1;
  CString key;
  for (int32_t k = 0; ScriptGetChoiceKeyAt(script.module, kRequiredRow, k, key); ++k)
    if (!IsCampaignFinished(key.c_str())) return 0;
  return 1;
}

// The default index stays 0 when there are no levels. It is -1 when there are levels but no
// instance or no present row to ask, so callers check it before using it as an index.
void GetCampaignDifficulties(const char* path, std::vector<CWString>* names, int32_t* defaultIndex) {
  names->clear();
  *defaultIndex = 0;
  CampaignScript script(path);
  if (!script.module) return;
  CWString text;
  for (int32_t k = 0; ScriptGetChoiceTextAt(script.module, kDifficultyRow, k, text); ++k) names->push_back(text);
  if (names->empty()) return;
  *defaultIndex = script.instance && ScriptEntryRowPresent(script.module, kDifficultyRow)
                      ? script.instance->GetChoiceIndex(kDifficultyRow)
                      : -1;
}

// Each output gets exactly one element per path. A script without a header name keeps empty texts
// and stays unlocked.
void FillCampaignTexts(const std::vector<CString>& paths, std::vector<CWString>* names,
                       std::vector<CWString>* descriptions, std::vector<CWString>* lockedDescriptions,
                       std::vector<int32_t>* locked) {
  const size_t n = paths.size();
  names->assign(n, CWString());
  descriptions->assign(n, CWString());
  lockedDescriptions->assign(n, CWString());
  locked->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const char* header = CFileManager::GetFileHeaderName("%s", paths[i].c_str());
    if (!header || !*header) continue;
    const CString name(header);
    TranslateKey((*names)[i], name.c_str());
    // The header name is the stem of the keys: "Abc" gives "AbcEnabledDescription" and
    // "AbcDisabledDescription".
    CString key = name;
    key += "EnabledDescription";
    (*descriptions)[i] = TranslatedOrEmpty(key);
    key = name;
    key += "DisabledDescription";
    (*lockedDescriptions)[i] = TranslatedOrEmpty(key);
    (*locked)[i] = IsCampaignPlayable(paths[i].c_str()) ? 0 : 1;
  }
}

// Returns 0 for an ordinal without a race and for an empty list; a negative ordinal means all
// races. Only the description that fits a campaign's present state counts, so a locked campaign
// with just an enabled description does not set the flag.
int32_t CampaignChoiceAvailable(int32_t raceOrdinal, int32_t* hasDescriptions) {
  *hasDescriptions = 0;
  int32_t race = -1;
  if (raceOrdinal >= 0) {
    race = RaceIndexFromOrdinal(raceOrdinal);
    if (race < 0) return 0;
  }
  std::vector<CString> paths;
  std::vector<int32_t> races;
  ListCampaigns(race, &paths, &races, 1);
  if (paths.empty()) return 0;
  std::vector<CWString> names, descriptions, lockedDescriptions;
  std::vector<int32_t> locked;
  FillCampaignTexts(paths, &names, &descriptions, &lockedDescriptions, &locked);
  for (size_t i = 0; i < paths.size(); ++i)
    if (!(locked[i] ? lockedDescriptions[i] : descriptions[i]).IsEmpty()) *hasDescriptions = 1;
  return 1;
}

void OpenCampaignChoice(int32_t raceOrdinal) {
  int32_t hasDescriptions = 0;
  if (!CampaignChoiceAvailable(raceOrdinal, &hasDescriptions)) {
    ShowFrontEndMessage("translateOptionNotAvailable");
    return;
  }
  // Ordinal 2 gives background 414; a negative ordinal takes the one for all races.
  const int32_t background = raceOrdinal < 0 ? kMenuBackgroundAll : kMenuBackgroundRace + raceOrdinal;
  OpenScreen(hasDescriptions ? SCREEN_CAMPAIGN : SCREEN_CAMPAIGN_SHORT, background, raceOrdinal, -1);
}

// --- the page ---------------------------------------------------------------------------

int32_t CCampaignScreen::SelectedCampaign() {
  // A disabled list counts as no selection, and the row is checked against m_paths, so a result of
  // 0 or more is a valid index into all the parallel arrays.
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(CAMPAIGN_LIST));
  if (!list || (list->GetState() & CSTATE_DISABLED)) return -1;
  const int32_t row = list->GetSelectedIndex();
  return row >= 0 && size_t(row) < m_paths.size() ? row : -1;
}

void CCampaignScreen::Fill(int32_t raceOrdinal) {
  m_raceOrdinal = raceOrdinal;
  m_race = raceOrdinal < 0 ? -1 : RaceIndexFromOrdinal(raceOrdinal);
  // A race ordinal without a race lists nothing (not every race).
  m_paths.clear();
  m_races.clear();
  if (raceOrdinal < 0 || m_race >= 0) ListCampaigns(m_race, &m_paths, &m_races, 1);
  // Called for an empty list too, so that the arrays of an earlier fill shrink along with m_paths.
  FillCampaignTexts(m_paths, &m_names, &m_descriptions, &m_lockedDescriptions, &m_locked);
  SetControlText(CAMPAIGN_TITLE, CWString());
  // The difficulty stays disabled until a campaign is selected, since the levels come from its
  // script.
  if (CInterfaceControl* combo = GetControl(CAMPAIGN_DIFFICULTY)) combo->Enable(0);
  if (auto* list = dynamic_cast<CListBoxControl*>(GetControl(CAMPAIGN_LIST))) {
    CWString lockedPrefix = FrontEndText("translateSelectCampaignDisabledNamePrefix");
    CWString openPrefix = FrontEndText("translateSelectCampaignEnabledNamePrefix");
    // Without a translation the prefix is dropped, so rows do not show whatever FrontEndText gives
    // for an unknown key.
    if (!HasTranslation("translateSelectCampaignDisabledNamePrefix")) lockedPrefix = CWString();
    if (!HasTranslation("translateSelectCampaignEnabledNamePrefix")) openPrefix = CWString();
    std::vector<CWString> rows;
    for (size_t i = 0; i < m_paths.size(); ++i) {
      CWString row = m_locked[i] ? lockedPrefix : openPrefix;
      row += m_names[i];
      rows.push_back(row);
    }
    list->ResetContent();
    list->AddStrings(rows);
  }
  PlayMenuMusic(m_race < 0 ? 0 : m_race);
}

void CCampaignScreen::OnSelectionChanged() {
  const int32_t selected = SelectedCampaign();
  // The description control may be absent, as the page is opened with one of two templates.
  if (GetControl(CAMPAIGN_DESCRIPTION)) {
    CWString text;
    if (selected >= 0) {
      const CWString& d = m_locked[size_t(selected)] ? m_lockedDescriptions[size_t(selected)]
                                                     : m_descriptions[size_t(selected)];
      if (!d.IsEmpty()) text = FormatTranslated("translateSelectCampaignDescriptionFormat", d.c_str());
    }
    SetControlText(CAMPAIGN_DESCRIPTION, text);
  }
  auto* combo = dynamic_cast<CComboBoxControl*>(GetControl(CAMPAIGN_DIFFICULTY));
  if (!combo || selected < 0) return;
  std::vector<CWString> levels;
  int32_t defaultIndex = 0;
  GetCampaignDifficulties(m_paths[size_t(selected)].c_str(), &levels, &defaultIndex);
  // Enabled only when there is a real choice: at least two levels and an unlocked campaign. This
  // must come before the placeholder row is added, and Start relies on it to tell whether a
  // difficulty was chosen.
  combo->Enable(levels.size() >= 2 && !m_locked[size_t(selected)] ? 1 : 0);
  ResetComboBox(combo);
  if (levels.empty()) levels.push_back(FrontEndText("translateSelectCampaignDifficultyNone"));
  if (combo->GetList()) combo->GetList()->AddStrings(levels);
  // Three levels with default 2 select row 2; a default of -1, a default beyond the list or a
  // single level selects row 0.
  const int32_t row = levels.size() >= 2 && defaultIndex >= 0 && size_t(defaultIndex) < levels.size() ? defaultIndex : 0;
  combo->SetCurSel(row);
}

int32_t CCampaignScreen::Start() {
  const int32_t selected = SelectedCampaign();
  if (selected < 0 || m_locked[size_t(selected)]) return 1;
  // Stays -1 when the combo is missing or disabled, so the placeholder row is not passed on as a
  // difficulty.
  int32_t difficulty = -1;
  auto* combo = dynamic_cast<CComboBoxControl*>(GetControl(CAMPAIGN_DIFFICULTY));
  // A combo box keeps its enabled state in its parts.
  if (combo && combo->GetList() && !(combo->GetList()->GetState() & CSTATE_DISABLED))
    difficulty = combo->GetList()->GetSelectedIndex();
  // Ordinal 2 gives 426. A race without an ordinal counts as 0, which keeps the result from
  // falling below 424.
  const int32_t background = kLoadingBackground + std::max(RaceOrdinalFromIndex(m_races[size_t(selected)]), 0);
  // Path and background are taken before OpenScreen replaces the page, and keep holds the page
  // itself until Start returns.
  const CString path = m_paths[size_t(selected)];
  UiRef<CInterfaceWindow> keep(this);
  OpenScreen(-1, -1, 0, 0);
  const FrontEndHooks& hooks = GetFrontEndHooks();
  const int32_t started = hooks.startCampaign ? hooks.startCampaign(path.c_str(), difficulty, background)
                                              : CGame::StartCampaign(path.c_str(), 0, difficulty, background);
  LogWarning("front end: %s campaign \"%s\" at difficulty %d", started ? "started" : "could not start", path.c_str(),
             difficulty);
  // The page is gone by now, so a failed start has to lead to another screen.
  if (!started) OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
  return 0;
}

int32_t CCampaignScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  // The lists are filled before the base class handles the opening; lParam carries the race
  // ordinal, negative for all races.
  if (message == WMSG_OPEN) {
    Fill(int32_t(lParam));
    return CScreen::HandleMessage(message, wParam, lParam);
  }
  if (message == WMSG_LIST_SELECTION && id == CAMPAIGN_LIST) {
    OnSelectionChanged();
    return 1;
  }
  if ((message == WMSG_COMMAND && id == CAMPAIGN_START) || (message == WMSG_LBUTTONDBLCLK && id == CAMPAIGN_LIST)) return Start();
  if (message == WMSG_COMMAND && id == CAMPAIGN_LOAD) {
    const int32_t page = TemplateId();
    // The third argument packs this page's template id from bit 16 up and a kind of 3 or 4 in the
    // low byte. For one race, bits 8 and up hold the ordinal plus one, so ordinal 0 differs from
    // an empty field: ordinal 2 gives 0x303 below the page id, with background 418.
    if (m_raceOrdinal < 0)
      OpenScreen(SCREEN_LOAD, -1, (intptr_t(page) << 16) | 4, 0);
    else
      OpenScreen(kCampaignLoad, 416 + m_raceOrdinal, (intptr_t(page) << 16) | ((m_raceOrdinal + 1) << 8) | 3, 0);
    return 1;
  }
  if (message == WMSG_COMMAND && id == CONTROL_BACK) {
    OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
    return 1;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}
