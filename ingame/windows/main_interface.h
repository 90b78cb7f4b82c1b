// The main in-game window: a full-screen transparent window with the
// interface buttons (game menu, goals, money, alliances, replay camera,
// picture-in-picture, unit designer, research tree, building upgrades, map,
// build and command panels), three resource displays and six running
// research icons with their progress bars.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"
#include "ui/element.h"

class CTextLabel;

constexpr int32_t kMainInterfaceTemplate = 15582;

// Control ids of the main window.
enum : int32_t {
  MAIN_MENU_BUTTON = 1037,
  MAIN_DISPLAY_FIRST = 1038,  // 1038..1040
  MAIN_GOALS_BUTTON = 1041,
  MAIN_MONEY_BUTTON = 1042,
  MAIN_COMMANDS_BUTTON = 1043,
  MAIN_MAP_BUTTON = 1044,
  MAIN_BUILDINGS_BUTTON = 1045,
  MAIN_REPLAY_CAMERA_BUTTON = 1049,
  MAIN_PIP_BUTTON = 1050,
  MAIN_ALLIANCES_BUTTON = 1053,
  MAIN_UPGRADES_BUTTON = 1418,
  MAIN_RESEARCH_TREE_BUTTON = 2617,
  MAIN_DESIGNER_BUTTON = 2618,
  MAIN_RESEARCH_ICON_FIRST = 2300,  // 2300..2305
  MAIN_RESEARCH_BAR_FIRST = 11000,  // 11000..11005, 11000 is the template's model bar
};

// One running research as the icons show it.
struct ResearchIconEntry {
  int32_t research = 0;
  int32_t progress = 0;
  int32_t total = 0;
  int32_t hold = 0;
  int32_t remaining[3] = {};
  bool operator==(const ResearchIconEntry& o) const {
    return research == o.research && progress == o.progress && total == o.total && hold == o.hold &&
           remaining[0] == o.remaining[0] && remaining[1] == o.remaining[1] && remaining[2] == o.remaining[2];
  }
};

// One row of the interface button table.
struct InterfaceButton {
  int32_t control;
  const char* tooltipKey;
  int32_t shortcut;
  int32_t index;
};
const std::vector<InterfaceButton>& GetInterfaceButtonTable();

// The availability tests of the buttons from the session's interface-lock
// mask, the local player's race flags, observer and replay state and the
// kind of game.
int32_t IsInterfaceButtonAvailable(int32_t control);

class CIngameInterface : public CIngameDialog {
 public:
  ~CIngameInterface() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_MAIN_INTERFACE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Hit only where a child control lies.
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;

  void UpdatePanelButtons();
  void UpdateReplayCameraButton();
  void SetButtonValue(int32_t index, int32_t value);
  void SetGoalsButtonValue(int32_t value);
  static int32_t ButtonIndexFromControl(int32_t control);
  void HideAllExceptMenu();
  int32_t GetCommandsButtonTop();
  using CInterfaceElement::Refresh;
  void Refresh(int32_t retranslate, int32_t rebuild);
  // The per-tick update (also run by the window timer on a new game tick).
  void UpdateForTick();

  // The running researches of this tick: the same ids in the same order
  // refresh the changed icons only, anything else rebuilds them.
  void ApplyResearchEntries(std::vector<ResearchIconEntry> entries);

  int32_t GetDisplayKind(int32_t i) const { return m_kinds[i]; }
  int32_t GetDisplayedAmount(int32_t i) const { return m_amounts[i]; }
  const std::vector<ResearchIconEntry>& GetResearchCache() const { return m_research; }

 private:
  void Opened();
  void RemoveUnavailableButtons();
  void MakeValueButtons();
  void MakeResearchIcons();
  void CreateTooltips();
  void DestroyTooltips();
  void WriteDisplay(int32_t i);
  void LayoutDisplays();
  void UpdateResearchIcons();
  void RebuildResearchIcons();
  void SetResearchIcon(int32_t i, const ResearchIconEntry& e, int32_t newLabel);
  void DestroyResearchLabels();
  void Pressed(int32_t control);

  int32_t m_lastTick = -1;
  int32_t m_kinds[3] = {};
  int32_t m_amounts[3] = {};
  RECT m_displayRects[3] = {};  // as the template placed them
  std::vector<ResearchIconEntry> m_research;
  std::vector<UiRef<CTextLabel>> m_researchLabels;
  std::vector<UiRef<CTextLabel>> m_tooltips;
  RECT m_barOffset{0, 0, 0, 0};
  const CFrameStyle* m_barStyle = nullptr;
  int32_t m_hasBar = 0;
};

// Builds the main window from its template and opens it (not modal, no
// pause); null when the template is missing. The window manager holds it;
// a caller that keeps it takes a reference of its own.
CIngameInterface* CreateMainInterface();

// The local player's amounts of the three resources (zeros without one).
void ReadLocalResourceAmounts(int32_t amounts[3]);
// The running researches of the local player's research buildings in the
// order of its building list and of each queue.
void CollectLocalResearch(std::vector<ResearchIconEntry>* entries);
