// The mission choice page between the missions of a campaign: the campaign
// script opens it, adds the selectable missions one by one and learns the
// player's choice as its event 2. The page holds the game paused while open.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ingame/windows/ingame_dialog.h"

constexpr int32_t kMissionChoiceTemplate = 15592;
enum : int32_t {
  DIALOG_KIND_MISSION_CHOICE = 117,
  MISSION_PICTURE = 1048,
  MISSION_CAPTION = 1006,
  MISSION_LIST = 2600,
  MISSION_END = 1007,
  MISSION_TEXT = 1409,
};

class CChooseMissionDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_MISSION_CHOICE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  void AddMission(const char* nameKey, const char* descriptionKey, const char* picture, int32_t animation);
  void ShowSelected();
  // Closes the page and reports the selected mission; nothing without one.
  void Choose();
  int32_t GetShownMission() const { return m_shown; }
  int32_t GetMissionCount() const { return int32_t(m_descriptions.size()); }

 private:
  void OnOpen();

  CDialogPause m_pause;
  std::vector<CWString> m_descriptions;
  std::vector<CString> m_pictures;
  std::vector<int32_t> m_animations;
  int32_t m_shown = -1;
};

CChooseMissionDialog* OpenChooseMissionDialog();
// The campaign's requests: a new page (closing one that holds the input),
// and a mission for the page that holds the input (none: nothing).
void ReplaceMissionChoice();
void AddMissionChoice(const char* nameKey, const char* descriptionKey, const char* picture, int32_t animation);
// Reports the choice to the campaign (tests replace it).
void SetMissionChosenSink(void (*sink)(int32_t index));
