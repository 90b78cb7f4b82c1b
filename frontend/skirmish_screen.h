// The skirmish set-up screen (template 104): a game type with its options,
// a level with its preview and start markers, up to eight player slots with
// races, random positions; the set-up is kept in "SkirmishConfig" and the
// game starts through the session.
#pragma once

#include <vector>

#include "frontend/screen_manager.h"
#include "frontend/skirmish_lists.h"

class CGameDescription;
class CScriptModule;
class CScriptInstance;
class CComboBoxControl;
class CListBoxControl;

enum : int32_t {
  SKIRMISH_GAME_TYPE = 1316,
  SKIRMISH_LEVELS = 1297,
  SKIRMISH_PREVIEW_PLACE = 1443,
  SKIRMISH_RANDOM_POSITIONS = 1363,
  SKIRMISH_PLAYER_FIRST = 2000,
  SKIRMISH_RACE_FIRST = 2020,
  SKIRMISH_OPTION_TITLE_FIRST = 2040,
  SKIRMISH_OPTION_FIRST = 2050,
  SKIRMISH_START = 1472,
  SKIRMISH_LOAD = 1471,
  SKIRMISH_PREVIEW = 2196,
  SKIRMISH_MARKER_FIRST = 2180,
};

class CSkirmishScreen : public CScreen {
 public:
  ~CSkirmishScreen() override;
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // 1 with the description filled; 0 without a level, a local player or a game type.
  int32_t PrepareGameInfo(CGameDescription* description);
  void StartGame();
  void SaveConfig();
  void RestoreConfig();

  const std::vector<CLevelEntry>& Levels() const { return m_levels; }
  const std::vector<int32_t>& RaceRows() const { return m_raceRows; }
  int32_t OptionCount() const { return m_optionCount; }

 private:
  void Initialise();
  void FillRaceCombos();
  void FillGameTypeCombo();
  void FillPlayerCombos(uint32_t mask);
  void FillLevelList(uint32_t mask, int32_t level, int32_t selectFirst);
  void OnGameTypeChanged();
  void OnOptionChanged(int32_t k);
  void OnLevelChanged();
  void OnPlayerChanged(int32_t k);
  void OnRandomPositionsChanged();
  void RefreshRaceCombos(int32_t oldLevelRaces);
  void RememberPlayerSelections();
  void ShowMarkers();

  int32_t LevelRaces() const;  // 1: races come from the level's start points
  int32_t SelectedLevel() const;
  int32_t SelectedGameType() const;
  int32_t RandomPositions();
  // Option entries of the game type that qualify, in order.
  std::vector<int32_t> OptionEntries() const;
  CComboBoxControl* Combo(int32_t id);
  CListBoxControl* LevelListBox();
  int32_t ComboSelection(int32_t id);
  int32_t ComboCount(int32_t id);
  void SelectCombo(int32_t id, int32_t row);
  void ShowControl(int32_t id, int32_t show);
  int32_t IsShown(int32_t id);

  std::vector<CLevelEntry> m_levels;
  std::vector<CGameTypeEntry> m_gameTypes;
  std::vector<CComputerPlayerEntry> m_computers;
  std::vector<int32_t> m_levelRows;
  std::vector<int32_t> m_computerRows;
  std::vector<int32_t> m_raceRows;
  std::vector<int32_t> m_raceRowOfRace;
  CScriptModule* m_module = nullptr;
  CScriptInstance* m_instance = nullptr;
  uint32_t m_lastLevelMask = 0x12FDE7C3u;
  uint32_t m_lastPlayerMask = 0x12FDE7C3u;
  int32_t m_remembered[8] = {};
  int32_t m_optionCount = 0;
};

CInterfaceWindow* CreateSkirmishScreen();

// The map preview and start markers of a set-up page with the placeholder
// control 1443 (level by file name); no preview when the level cannot be read.
void ShowMapPreviewOfFile(CInterfaceWindow* page, const char* levelFile, const CLevelHeader& header,
                          const int32_t* signs);
void RemoveMapPreview(CInterfaceWindow* page);
void ReleaseStartMarkerTexture();
