/*
 * Shows the player's active goals and the briefings as two dialogs that can switch to each other.
 * OpenBriefingsOrGoals picks the page from the request, the page used last and what there is to
 * show. The goals page gathers texts, states and measured heights on opening, then creates
 * controls for the rows that fit and rebuilds them when the scroll position changes. The briefings
 * page fills a list with titles cut to its width and shows the full text of the selected entry. A
 * flag for updated goals is mirrored on a button of the main interface.
 */
#include "ingame/windows/goals_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/language.h"
#include "game/control/interface_commands.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "platform/input/vkey.h"
#include "ui/edit.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/list_box.h"
#include "ui/rich_text.h"

namespace goals_dialog_cpp {

int32_t g_lastPage = 0;  // 0 goals, 1 briefings
int32_t g_goalsUpdated = 0;

CInterfaceFont* RowFont() { return const_cast<CInterfaceFont*>(GetTextStyle(::GetFrameStyle(2), 0)); }

bool HasShownGoal(const CPlayer* p) {
  if (!p) return false;
  for (int32_t i = 0; i < p->GetGoalCount(); ++i)
    if (p->GetGoal(i).nActive) return true;
  return false;
}

bool HasBriefings() { return CGame::m_pActiveWorld && !CGame::m_pActiveWorld->m_arrBriefings.empty(); }

void ShowButton(CInterfaceWindow* w, int32_t id, int32_t show) {
  if (CInterfaceControl* c = w->GetControl(id)) c->Show(show);
}

int32_t Width(const CWString& text, CInterfaceFont* font) {
  int32_t height = 0;
  return font ? MeasureRichText(text, 0, font, 0, &height, nullptr) : 0;
}

}  // namespace goals_dialog_cpp

// --- goals ---

int32_t CGoalsDialog::LineHeight() const {
  CInterfaceFont* font = goals_dialog_cpp::RowFont();
  return font ? font->CellHeight() : 16;
}

// Reads m_rowGap and m_markRect, so OnOpen sets both before its first call. With the title ending
// at 100, a gap of 10, the close button at 400 and a mark 20 high, the area runs from 110 to 390.
// A missing title or button gives an empty area.
RECT CGoalsDialog::GetGoalsArea() {
  CInterfaceControl* title = GetControl(GOALS_TITLE);
  // The centred button marks the lower limit even when OnOpen has hidden it in favour of the left
  // one.
  CInterfaceControl* close = GetControl(GOALS_CLOSE_CENTRED);
  if (!title || !close) return RECT{0, 0, 0, 0};
  const CFrameStyle* bar = ::GetFrameStyle(10);
  const int32_t B = bar ? std::abs(bar->fixedWidth) : 0;
  const int32_t markHeight = m_markRect.bottom - m_markRect.top;
  return RECT{title->GetRect().left, title->GetRect().bottom + m_rowGap, title->GetRect().right - B,
              close->GetRect().top - markHeight / 2};
}

int32_t CGoalsDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == GOALS_CLOSE_CENTRED || id == GOALS_CLOSE_LEFT) {
        Close();
      } else if (id == GOALS_SHOW_BRIEFINGS) {
        Close();
        OpenBriefingsOrGoals(1);
      }
      break;
    }
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_KEYDOWN:
      if (!s.isCaptureActive() && s.isShortcutKey(eShortcutGoals, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_SCROLL_TRACKING:
    case WMSG_SCROLL_FINAL:
      if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(GOALS_SCROLL))) ShowRows(bar->GetPos());
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CGoalsDialog::OnOpen() {
  using namespace goals_dialog_cpp;
  m_pause.Opened();
  const bool briefings = HasBriefings();
  ShowButton(this, GOALS_CLOSE_CENTRED, briefings ? 0 : 1);
  ShowButton(this, GOALS_CLOSE_LEFT, briefings ? 1 : 0);
  ShowButton(this, GOALS_SHOW_BRIEFINGS, briefings ? 1 : 0);
  const CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return;
  // The template's first mark is a pattern: its style and rectangle are kept for the rows, then
  // the control is removed because ShowRows creates its own under the same id.
  if (CInterfaceControl* mark = GetControl(GOALS_MARK_FIRST)) {
    m_markStyle = mark->GetFrameStyle();
    m_markRect = mark->GetRect();
  }
  RemoveControl(this, GOALS_MARK_FIRST);
  const int32_t markWidth = m_markRect.right - m_markRect.left, markHeight = m_markRect.bottom - m_markRect.top;
  // Half the taller of mark and text line, so 20 and 16 give 10. It has to be set before
  // GetGoalsArea is called, which adds it below the title.
  m_rowGap = std::max(markHeight, LineHeight()) / 2;
  m_texts.clear();
  m_states.clear();
  m_heights.clear();
  const RECT area = GetGoalsArea();
  // The room to the right of the mark and one gap. The lower bound of 1 keeps a zero or negative
  // width from reaching the word wrap.
  const int32_t width = std::max(1, int32_t(area.right - m_rowGap - markWidth - area.left));
  int32_t last = -1;
  for (int32_t i = 0; i < player->GetGoalCount(); ++i) {
    const PlayerGoal& goal = player->GetGoal(i);
    if (!goal.nActive) continue;
    // A row number, not a goal number, since inactive goals are skipped. If goal 1 of 0..3 is
    // inactive and goal 3 was activated last, this becomes 2.
    if (goal.nKey == player->GetLastActivatedGoal()) last = int32_t(m_texts.size());
    int32_t height = LineHeight();
    if (CInterfaceFont* font = RowFont())
      MeasureRichText(goal.strText, TEXT_WORDWRAP | TEXT_MARKUP, font, width, &height, nullptr);
    m_texts.push_back(goal.strText);
    m_states.push_back(goal.nStatus);
    m_heights.push_back(height);
  }
  const int32_t rows = int32_t(m_texts.size());
  const int32_t fit = CountFittingRows(0);
  int32_t first = 0;
  if (fit < rows) {
    const CFrameStyle* barStyle = ::GetFrameStyle(10);
    const int32_t B = barStyle ? std::abs(barStyle->fixedWidth) : 0;
    MakeControl<CScrollBarControl>([&](CScrollBarControl* c) {
      return c->CreateScrollBar(0x90000001, RECT{area.right - B, area.top, area.right, area.bottom}, this,
                                GOALS_SCROLL, nullptr);
    });
    if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(GOALS_SCROLL))) {
      bar->SetPageStep(1);
      // With 10 rows of which 6 fit, the bar runs from 0 to 4. A last activated goal in row 2 then
      // opens at 2, one in row 8 at 4.
      bar->SetRange(0, rows - fit, 1, 0);
      // Opened scrolled toward the goal that changed last.
      if (last >= 0) first = std::clamp(last, 0, rows - fit);
      bar->SetPos(first, 1);
    }
  }
  ShowRows(first);
}

// A dry run of ShowRows without controls; both compute positions the same way, so a layout change
// in one has to be made in the other. With a mark at 100, mark height 20, line height 16, gap 10
// and a text 32 high, the text spans 102 to 134 and the next mark starts at max(120, 134) + 10 =
// 144.
int32_t CGoalsDialog::CountFittingRows(int32_t first) {
  const RECT area = GetGoalsArea();
  const int32_t markHeight = m_markRect.bottom - m_markRect.top;
  int32_t top = m_markRect.top, n = 0;
  for (int32_t r = first; r < int32_t(m_texts.size()); ++r, ++n) {
    const int32_t textTop = top + (markHeight - LineHeight()) / 2;
    const int32_t textBottom = textTop + m_heights[size_t(r)];
    if (textBottom > area.bottom) break;
    top = std::max(top + markHeight, textBottom) + m_rowGap;
  }
  return n;
}

int32_t CGoalsDialog::ShowRows(int32_t first) {
  // Control ids count places on screen, not goals, so the old rows have to go before their ids are
  // used again. m_shownRows must match the number of rows created last time, or some would stay
  // behind.
  for (int32_t k = 0; k < m_shownRows; ++k) {
    RemoveControl(this, GOALS_MARK_FIRST + k);
    RemoveControl(this, GOALS_TEXT_FIRST + k);
  }
  m_shownRows = 0;
  const RECT area = GetGoalsArea();
  const int32_t markWidth = m_markRect.right - m_markRect.left, markHeight = m_markRect.bottom - m_markRect.top;
  RECT mark = m_markRect;
  for (int32_t r = std::max(0, first); r < int32_t(m_texts.size()); ++r) {
    const int32_t textTop = mark.top + (markHeight - LineHeight()) / 2;
    const int32_t textBottom = textTop + m_heights[size_t(r)];
    // A row whose text would pass the lower edge is left out entirely, and the layout stops there.
    if (textBottom > area.bottom) break;
    const int32_t k = m_shownRows;
    // Limited to six bits, then shifted to bit 8 for SetState: a state of 2 becomes 0x200.
    const int32_t state = std::clamp(m_states[size_t(r)], 0, 63);
    MakeControl<CStaticControl>([&](CStaticControl* c) {
      if (!c->Create(StaticStateFromStyle(0x90000000), mark, m_markStyle, this, GOALS_MARK_FIRST + k, PLACE_POPUP))
        return 0;
      c->SetState(uint32_t(state) << 8, 1);
      return 1;
    });
    const RECT text{mark.left + markWidth + m_rowGap, textTop, area.right, textBottom};
    const CWString& t = m_texts[size_t(r)];
    MakeControl<CStaticControl>([&](CStaticControl* c) {
      if (!c->Create(StaticStateFromStyle(0x90800000), text, ::GetFrameStyle(2), this, GOALS_TEXT_FIRST + k,
                     PLACE_POPUP))
        return 0;
      c->SetText(t);
      return 1;
    });
    ++m_shownRows;
    mark.top = std::max(mark.bottom, textBottom) + m_rowGap;
    mark.bottom = mark.top + markHeight;
  }
  return m_shownRows;
}

void CGoalsDialog::Scroll(int32_t step) {
  auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(GOALS_SCROLL));
  if (!bar) return;
  const int32_t pos = std::clamp(bar->GetPos() + step, bar->GetMin(), bar->GetMax());
  // At either end of the range the clamped position equals the current one, and the rows need no
  // rebuilding.
  if (pos == bar->GetPos()) return;
  bar->SetPos(pos, 1);
  ShowRows(pos);
}

int32_t CGoalsDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  const RECT a = GetGoalsArea();
  CInterfaceControl* bar = GetControl(GOALS_SCROLL);
  if (x < a.left || x >= a.right || y < a.top || y >= a.bottom || !bar || !bar->IsVisible())
    return CInterfaceWindow::OnMouseWheel(x, y, delta, mods);
  // One row per wheel event whatever the size of delta; zero and negative values scroll down.
  Scroll(delta < 1 ? 1 : -1);
  return 1;
}

int32_t CGoalsDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  const RECT a = GetGoalsArea();
  CInterfaceControl* bar = GetControl(GOALS_SCROLL);
  // m_drag carries the drag from one mouse move to the next. A step of 0 still counts as handled:
  // nothing scrolls, but the move is not passed to the base class.
  const int32_t step = DragScrollStep(x, y, mods, a, bar && bar->IsVisible(), &m_drag);
  if (step == kDragNotHandled) return CInterfaceWindow::OnMouseMove(x, y, mods);
  if (step) Scroll(step);
  return 2;
}

// --- briefings list ---

CWString FormatBriefingTitle(const CBriefing& entry, int32_t width, CInterfaceFont* font) {
  using namespace goals_dialog_cpp;
  // Names and lines are read in pairs by index, so their counts must agree; with at least one
  // line, index 0 is then valid in both.
  if (entry.second.empty() || entry.first.size() != entry.second.size()) return CWString();
  // 3725 seconds split into 1, 2 and 5 and use the format with hours; 125 seconds give 0, 2 and 5
  // and use the shorter one.
  const int32_t s = entry.nSecond, h = s / 3600, m = s / 60 % 60, sec = s % 60;
  const CWString& name = entry.first[0];
  const auto format = [&](const CWString& line) {
    if (h >= 1)
      return FormatTranslated("translateBriefingListTitleHourMinSecFormat", h, m, sec, name.c_str(), line.c_str());
    return FormatTranslated("translateBriefingListTitleMinSecFormat", m, sec, name.c_str(), line.c_str());
  };
  const CWString& line = entry.second[0];
  const CWString title = format(line);
  if (width <= 0 || !font || Width(title, font) <= width) return title;
  CWString end;
  Translate(end, "translateBriefingListTitleEnd");
  // The title with just the end marker as its line shows how much room the fixed parts take. If
  // even that is too wide, it is returned as it is.
  const CWString bare = format(end);
  const int32_t bareWidth = Width(bare, font);
  if (bareWidth >= width) return bare;
  std::u16string cut = line.c_str();
  // Text after the first line break is dropped, so a trimmed title stays on one line.
  if (const size_t nl = cut.find(u'\n'); nl != std::u16string::npos) cut.resize(nl);
  int32_t limit = int32_t(cut.size()), trial = limit;
  CWString prefix;
  // Searches for the longest prefix that fits: too wide lowers limit and halves trial, fitting
  // moves trial halfway up to limit. For 40 characters of which 25 fit, the trials are 40, 20, 30,
  // 15, 22, 26, 13, 19, 22, 24, 25, then 25 until the rounds run out. A whole line that fits ends
  // the loop at once.
  for (int32_t i = 0; i < 33; ++i) {
    prefix = CWString(cut.substr(0, size_t(trial)).c_str());
    int32_t next;
    if (width < Width(prefix, font) + bareWidth) {
      limit = trial;
      next = trial / 2;
    } else {
      next = (limit + trial) / 2;
    }
    if (next == limit) break;
    trial = next;
  }
  std::u16string joined = prefix.c_str();
  // The marker joins the line before formatting, so it sits right behind the cut wherever the
  // format places the line.
  joined += end.c_str();
  return format(CWString(joined.c_str()));
}

CWString FormatBriefingText(const CBriefing& entry) {
  using namespace goals_dialog_cpp;
  if (entry.second.empty() || entry.first.size() != entry.second.size()) return CWString();
  CWString start, finish;
  Translate(start, "translateBriefingTextsStartParagraph");
  Translate(finish, "translateBriefingTextsEndParagraph");
  std::u16string text = start.c_str();
  // Two lines give the start paragraph, two talk entries in order and the end paragraph.
  for (size_t i = 0; i < entry.second.size(); ++i)
    text += FormatTranslated("translateBriefingTextsTalkFormat", entry.first[i].c_str(),
                             NewlinesToBreaks(entry.second[i]).c_str())
                .c_str();
  text += finish.c_str();
  return CWString(text.c_str());
}

int32_t CBriefingsListDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == GOALS_CLOSE_CENTRED || id == GOALS_CLOSE_LEFT) {
        Close();
      } else if (id == BRIEFINGS_SHOW_GOALS) {
        Close();
        OpenBriefingsOrGoals(0);
      }
      break;
    }
    case WMSG_OPEN: {
      m_pause.Opened();
      const bool goals = goals_dialog_cpp::HasShownGoal(CGame::GetLocalPlayer());
      goals_dialog_cpp::ShowButton(this, GOALS_CLOSE_CENTRED, goals ? 0 : 1);
      goals_dialog_cpp::ShowButton(this, GOALS_CLOSE_LEFT, goals ? 1 : 0);
      goals_dialog_cpp::ShowButton(this, BRIEFINGS_SHOW_GOALS, goals ? 1 : 0);
      FillList();
      break;
    }
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_LIST_SELECTION: ShowSelected(); break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CBriefingsListDialog::FillList() {
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(BRIEFINGS_LIST));
  const CWorld* world = CGame::m_pActiveWorld;
  if (!world || !list) return;
  list->ResetContent();
  const RECT r = list->GetRect();
  CInterfaceFont* font = const_cast<CInterfaceFont*>(GetTextStyle(list->GetFrameStyle(), 0));
  const int32_t width = int32_t(r.right - r.left) - ScaleInterfaceX(5);
  std::vector<CWString> titles;
  // A briefing without usable lines still adds an empty title, which keeps list positions equal to
  // indices in m_arrBriefings. ShowSelected relies on that.
  for (const CBriefing& entry : world->m_arrBriefings) titles.push_back(FormatBriefingTitle(entry, width, font));
  if (titles.empty()) return;
  list->AddStrings(titles);
  list->SetCurSel(0);
  // Called directly, so the text is filled without depending on a selection message from
  // SetCurSel.
  ShowSelected();
}

void CBriefingsListDialog::ShowSelected() {
  CInterfaceControl* text = GetControl(BRIEFINGS_TEXT);
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(BRIEFINGS_LIST));
  const CWorld* world = CGame::m_pActiveWorld;
  if (!world || !text) return;
  // Without a list the index is -1, which clears the text just as an index outside the briefings
  // does.
  const int32_t index = list ? list->GetSelectedIndex() : -1;
  if (index >= 0 && index < int32_t(world->m_arrBriefings.size()))
    text->SetText(FormatBriefingText(world->m_arrBriefings[size_t(index)]));
  else
    text->SetText(CWString());
}

CIngameDialog* OpenBriefingsOrGoals(int32_t which) {
  using namespace goals_dialog_cpp;
  if (which < 0) which = g_lastPage;
  const CPlayer* player = CGame::GetLocalPlayer();
  // Briefings open when asked for or when there is no goal to show. A request for briefings that
  // do not exist falls through to the goals, and with neither the result is null.
  if ((which == 1 || !HasShownGoal(player)) && HasBriefings()) {
    g_lastPage = 1;
    return OpenDialog(new CBriefingsListDialog, kBriefingsListTemplate, 0, 1, 0, nullptr);
  }
  if (!HasShownGoal(player)) return nullptr;
  // Opening the goals page counts as having seen them, so the flag and the button are reset first.
  SetGoalsUpdated(0);
  g_lastPage = 0;
  return OpenDialog(new CGoalsDialog, kGoalsTemplate, 0, 1, 0, nullptr);
}

void SetGoalsUpdated(int32_t updated) {
  // Any non-zero value becomes 1. The flag is kept even when there is no main interface to show
  // it.
  goals_dialog_cpp::g_goalsUpdated = updated ? 1 : 0;
  if (CIngameInterface* main = GetMainInterface()) main->SetGoalsButtonValue(goals_dialog_cpp::g_goalsUpdated);
}
int32_t AreGoalsUpdated() { return goals_dialog_cpp::g_goalsUpdated; }
// Opens nothing; it sets the page that OpenBriefingsOrGoals tries first when called with a
// negative argument.
void SetGoalsShownOnce(int32_t goals) { goals_dialog_cpp::g_lastPage = goals ? 0 : 1; }
int32_t GetGoalsShownOnce() { return goals_dialog_cpp::g_lastPage == 0 ? 1 : 0; }
