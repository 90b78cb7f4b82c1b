// The goals dialog (the local player's shown mission goals with their state
// marks, scrolling by rows) and the briefings list (the world's kept
// briefings and the selected one's conversation); OpenBriefingsOrGoals
// opens one or the other.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ingame/windows/ingame_dialog.h"

struct CBriefing;

constexpr int32_t kGoalsTemplate = 15583;
constexpr int32_t kBriefingsListTemplate = 15603;
enum : int32_t {
  GOALS_TITLE = 1420,
  GOALS_MARK_FIRST = 2250,
  GOALS_TEXT_FIRST = 2300,
  GOALS_SCROLL = 2630,
  GOALS_CLOSE_CENTRED = 8,
  GOALS_CLOSE_LEFT = 9,
  GOALS_SHOW_BRIEFINGS = 10,
  BRIEFINGS_LIST = 2600,
  BRIEFINGS_TEXT = 1156,
  BRIEFINGS_SHOW_GOALS = 1041,
};

class CGoalsDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_GOALS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;

  // Builds the rows from the first; returns how many fit.
  int32_t ShowRows(int32_t first);
  RECT GetGoalsArea();
  int32_t GetShownRows() const { return m_shownRows; }
  int32_t GetRowCount() const { return int32_t(m_texts.size()); }

 private:
  void OnOpen();
  int32_t CountFittingRows(int32_t first);
  void Scroll(int32_t step);
  int32_t LineHeight() const;

  CDialogPause m_pause;
  std::vector<CWString> m_texts;
  std::vector<int32_t> m_states, m_heights;
  int32_t m_rowGap = 0, m_shownRows = 0;
  RowDragState m_drag;
  const CFrameStyle* m_markStyle = nullptr;
  RECT m_markRect{0, 0, 0, 0};
};

class CBriefingsListDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_BRIEFINGS_LIST; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void FillList();
  void ShowSelected();

 private:
  CDialogPause m_pause;
};

// Title and conversation of a kept briefing; empty for an entry without
// lines or with unequal name and line counts. width <= 0: no fitting.
CWString FormatBriefingTitle(const CBriefing& entry, int32_t width, CInterfaceFont* font);
CWString FormatBriefingText(const CBriefing& entry);

// which: 0 goals, 1 briefings, negative the page opened last. Refused while
// the goals are locked, for an observer or during a replay (the caller
// checks); returns the dialog opened or null.
CIngameDialog* OpenBriefingsOrGoals(int32_t which);

// Goals state saved with the interface: goals-updated lights the main
// window's goals button until the goals dialog opens; shown-once (1 goals,
// 0 briefings) is the page the goals key opens.
void SetGoalsUpdated(int32_t updated);
int32_t AreGoalsUpdated();
void SetGoalsShownOnce(int32_t goals);
int32_t GetGoalsShownOnce();
