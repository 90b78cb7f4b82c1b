// The campaign choice (templates 165 and 15534): the campaigns of one race or
// of all races, found as compiled campaign scripts in
// "Scripts\Campaigns\<race name>", their names and descriptions from the
// language tables, the locks and difficulty levels their scripts declare,
// and the start of the chosen one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "frontend/screen_manager.h"

enum : int32_t {
  CAMPAIGN_TITLE = 1426,
  CAMPAIGN_LIST = 1427,
  CAMPAIGN_DESCRIPTION = 1428,
  CAMPAIGN_DIFFICULTY = 1016,
  CAMPAIGN_START = 1004,
  CAMPAIGN_LOAD = 1006,
};

// Compiled-script file values of campaign scripts.
constexpr uint32_t kCampaignFileValue = 13, kCampaignFileValueAlt = 14;

// Races by ordinal: the n-th race slot that has a record (0 first), and back;
// -1 when there is none.
int32_t RaceIndexFromOrdinal(int32_t ordinal);
int32_t RaceOrdinalFromIndex(int32_t race);

// Appends the campaigns of a race (its own list sorted by path; race -1: all
// races, sorted by file name without folder and extension), each with the
// race of its folder; any other race adds nothing. Case is ignored.
void ListCampaigns(int32_t race, std::vector<CString>* paths, std::vector<int32_t>* races, int32_t clear);
// Names, descriptions while playable and while locked, and locked flags of
// the listed paths.
void FillCampaignTexts(const std::vector<CString>& paths, std::vector<CWString>* names,
                       std::vector<CWString>* descriptions, std::vector<CWString>* lockedDescriptions,
                       std::vector<int32_t>* locked);
// 0 when the script names (entry row 6) a campaign the current profile has
// not finished; 1 otherwise, also for a script that does not load.
int32_t IsCampaignPlayable(const char* path);
// The translated difficulty levels of entry row 5 and the default among
// them (the instance's current choice, -1 without the row; 0 with no level).
void GetCampaignDifficulties(const char* path, std::vector<CWString>* names, int32_t* defaultIndex);
// 1 when a race ordinal (-1: all) has campaigns; hasDescriptions when any of
// them has a description to show.
int32_t CampaignChoiceAvailable(int32_t raceOrdinal, int32_t* hasDescriptions);
// The main menu's way in: the page with or without the description box;
// "not available" when there is no campaign.
void OpenCampaignChoice(int32_t raceOrdinal);

class CCampaignScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Tests: the lists as filled at opening.
  const std::vector<CString>& Paths() const { return m_paths; }
  const std::vector<int32_t>& Locked() const { return m_locked; }
  int32_t SelectedCampaign();

 private:
  void Fill(int32_t raceOrdinal);
  void OnSelectionChanged();
  int32_t Start();
  int32_t TemplateId() { return GetControl(CAMPAIGN_DESCRIPTION) ? SCREEN_CAMPAIGN : SCREEN_CAMPAIGN_SHORT; }

  int32_t m_raceOrdinal = -1;
  int32_t m_race = -1;
  std::vector<CString> m_paths;
  std::vector<int32_t> m_races;
  std::vector<CWString> m_names, m_descriptions, m_lockedDescriptions;
  std::vector<int32_t> m_locked;
};

CInterfaceWindow* CreateCampaignScreen();
