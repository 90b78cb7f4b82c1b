/*
 * Builds the message window's controls when it opens, then moves and fades them from the window
 * timer. Text wrapped by AddMessage becomes rows in two parallel slot lists: the newest row takes
 * the last slot, and Step drops the first slot whenever the scroll delay runs out. Each script
 * line has a fade record that SetScriptLineText starts and Step finishes, and both end with a
 * layout pass that puts the lines back in place. The geometry comes from values stored in Opened,
 * so the window has to be open before text arrives.
 */
#include "ingame/windows/message_window.h"

#include <algorithm>
#include <string>

#include "ingame/windows/ingame_services.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/minimap_dialog.h"
#include "ui/frame_style.h"
#include "ui/game_controls.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace message_window_cpp {

constexpr uint32_t kRowStyle = 0x9080000c;
constexpr int32_t kFadeTimes[3] = {20, 30, 30};
constexpr int32_t kBuildPanelTemplate = 15595, kCommandPanelTemplate = 15601;

const CFrameStyle* TextStyle() { return GetFrameStyle(29); }
CInterfaceFont* Font() { return const_cast<CInterfaceFont*>(GetTextStyle(TextStyle(), 0)); }

// The bottom of the main window's menu button, else its top, else 0.
int32_t RowOrigin() {
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i) {
    auto* main = dynamic_cast<CIngameInterface*>(GetInterfaceWindow(i));
    if (!main) continue;
    CInterfaceControl* menu = main->GetControl(MAIN_MENU_BUTTON);
    return menu ? menu->GetRect().bottom : main->GetRect().top;
  }
  return 0;
}

// The width of a panel: the open window's, else one built from its
// template, opened and closed for the measure.
int32_t PanelWidth(int32_t templateId) {
  // The search among open windows matches the minimap kind alone, so the build and command panel
  // templates go on to the temporary dialog below.
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    auto* d = dynamic_cast<CIngameDialog*>(w);
    if (!d) continue;
    const int32_t kind = d->GetDialogKind();
    if ((templateId == kMinimapTemplate && kind == DIALOG_KIND_MINIMAP)) return w->GetRect().right - w->GetRect().left;
  }
  // A dialog that fails to load or open leaves the width at 0, which the largest-of-three margin
  // in Opened then passes over. Release drops the reference that came from new.
  auto* w = new CIngameDialog;
  int32_t width = 0;
  if (w->LoadTemplate(templateId, nullptr, 1, 0, nullptr) && w->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    width = w->GetRect().right - w->GetRect().left;
    w->Close();
  }
  w->Release();
  return width;
}

}  // namespace message_window_cpp

using namespace message_window_cpp;

CMessageWindow* CreateMessageWindow() {
  auto* w = new CMessageWindow;
  const RECT screen{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  if (!w->Create(0x10000000 | WSTYLE_UNSCALED, screen, TextStyle()) || !w->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    w->Release();
    return nullptr;
  }
  // The creating reference is dropped on success too. From here the window manager's hold keeps
  // the window alive, so the caller gets a borrowed pointer.
  w->Release();
  return w;
}

int32_t CMessageWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_OPEN) Opened();
  // The time in lParam is compared with start times taken from GetInterfaceClock, so both have to
  // count on the same clock.
  if (message == WMSG_TIMER) Step(uint32_t(lParam));
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CMessageWindow::Opened() {
  const int32_t W = GetInterfaceWidth(), H = GetInterfaceHeight();
  const CInterfaceFont* font = Font();
  // Without a font the rows are taken as 16 high, so the offsets built from the line height do not
  // collapse to zero.
  m_lineHeight = font ? font->CellHeight() : 16;
  const int32_t h = m_lineHeight;
  m_top = RowOrigin();
  m_bottomMargin = GetIngameServices().groupPanelHeight();
  m_lastScroll = GetInterfaceClock();
  const CFrameStyle* style = TextStyle();
  const int32_t T = m_top;
  // Index 0 is the centre line over the middle half of the width, while 1 and 2 share the left
  // quarter. At a width of 1024 they span 256 to 768, 0 to 128 and 128 to 256.
  MakeControl<CStaticControl>([&](CStaticControl* c) {
    return c->Create(StaticStateFromStyle(0x90800001) | CSTATE_STATIC_NOWRAP, RECT{W / 4, T, W / 4 + W / 2, T + h},
                     style, this, MESSAGE_FIXED_LINE_FIRST, PLACE_POPUP);
  });
  MakeControl<CStaticControl>([&](CStaticControl* c) {
    return c->Create(StaticStateFromStyle(kRowStyle) | CSTATE_STATIC_NOWRAP, RECT{0, T, W / 8, T + h}, style, this,
                     MESSAGE_FIXED_LINE_FIRST + 1, PLACE_POPUP);
  });
  MakeControl<CStaticControl>([&](CStaticControl* c) {
    return c->Create(StaticStateFromStyle(kRowStyle) | CSTATE_STATIC_NOWRAP, RECT{W / 8, T, W / 4, T + h}, style,
                     this, MESSAGE_FIXED_LINE_FIRST + 2, PLACE_POPUP);
  });
  // The same margin is used on both sides, so the script lines stay centred and clear the widest
  // of the three panels.
  const int32_t margin = std::max({PanelWidth(kMinimapTemplate), PanelWidth(kBuildPanelTemplate),
                                   PanelWidth(kCommandPanelTemplate)}) +
                         ScaleInterfaceX(20);
  // With a row origin of 40 and a line height of 16, the first two script lines start at 64 and
  // 88. LayOutScriptLines arrives at the same places while the first line is one row high.
  const int32_t top1 = T + h + h / 2;
  const int32_t top2 = top1 + h / 2 + h;
  // The maximum keeps the second rect from turning upside down on a low screen. The third rect
  // ends one row above the bottom margin and reaches half the screen height upwards.
  const RECT rects[3] = {RECT{margin, top1, W - margin, H / 2}, RECT{margin, top2, W - margin, std::max(top2, H / 2)},
                         RECT{margin, H - m_bottomMargin - h - H / 2, W - margin, H - m_bottomMargin - h}};
  for (int32_t i = 0; i < 3; ++i) {
    auto* line = MakeControl<CWrappedStatic>([&](CWrappedStatic* c) {
      return c->CreateWrapped(CWString(), 0x400000 | StaticStateFromStyle(0x90800001), rects[i], this,
                              MESSAGE_SCRIPT_LINE_FIRST + i, style);
    });
    if (line && i == 0) line->SetPulse(1);
  }
  m_lineWidths[0] = rects[0].right - rects[0].left;
  m_lineWidths[1] = rects[1].right - rects[1].left;
}

int32_t CMessageWindow::MaxRows() { return GetIngameServices().maxMessageRows(); }

uint32_t CMessageWindow::ScrollDelay() {
  // One chat row sets the pace for the whole column. A console speed of 100 gives 205 - 100 = 105
  // ticks, or 3.5 seconds, and speeds of 204 and above end at 1 tick. Without a chat row the delay
  // is one second.
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i] && m_marks[i]) return uint32_t(std::max(1, 205 - GetIngameServices().consoleScrollSpeed()));
  return 30;
}

void CMessageWindow::AddMessage(const CWString& text, int32_t chatMark) {
  std::vector<CWString> lines;
  CInterfaceFont* font = Font();
  // With no font, a failed wrap or an empty result, the text still goes out as one unbroken row.
  if (!font || !WrapRichTextToLines(text, GetInterfaceWidth() * 2 / 3, font, 0, &lines) || lines.empty())
    lines.assign(1, text);
  for (const CWString& line : lines) AddMessageLine(line, chatMark);
}

void CMessageWindow::AddMessageLine(const CWString& line, int32_t chatMark) {
  // Slot i lies at m_top + h * (i + 2). Dropping the front slot lowers the other indices by one
  // and moves their rows up one height, so this stays true. With a maximum below 1 the column is
  // emptied and the message is dropped.
  const int32_t maximum = MaxRows();
  while (!m_lines.empty() && int32_t(m_lines.size()) >= maximum) RemoveOldestRow();
  if (maximum < 1) return;
  const int32_t h = m_lineHeight;
  const RECT r{0, m_top + h * (maximum + 1), GetInterfaceWidth(), m_top + h * (maximum + 2)};
  int32_t id = MESSAGE_ROW_FIRST;
  // One above the highest id still in the column, so the new row cannot share an id with a live
  // one.
  for (CInterfaceControl* c : m_lines)
    if (c && c->GetId() >= id) id = c->GetId() + 1;
  auto* row = MakeControl<CStaticControl>([&](CStaticControl* c) {
    return c->Create(StaticStateFromStyle(kRowStyle) | CSTATE_STATIC_NOWRAP, r, TextStyle(), this, id, PLACE_POPUP);
  });
  if (row) row->SetText(line);
  // Growing to the full maximum leaves empty slots between older rows and the new last one. With 5
  // slots a lone message starts in slot 4 and takes five scroll steps to leave.
  m_lines.resize(size_t(maximum), nullptr);
  m_marks.resize(size_t(maximum), 0);
  m_lines.back() = row;
  m_marks.back() = chatMark;
  // A new row restarts the delay, so messages that arrive faster than the delay push the column up
  // by themselves.
  m_lastScroll = GetInterfaceClock();
  PlaceRows();
}

void CMessageWindow::RemoveOldestRow() {
  if (m_lines.empty()) return;
  if (CInterfaceControl* c = m_lines.front()) c->Destroy();
  m_lines.erase(m_lines.begin());
  m_marks.erase(m_marks.begin());
  for (CInterfaceControl* c : m_lines)
    if (c) c->MoveBy(0, -m_lineHeight);
}

void CMessageWindow::PlaceRows() {
  // Beside the agents panel's items while it is shown, else at the
  // interface's left edge.
  if (m_lines.empty()) return;
  // The lowest row's bottom decides the left edge for all rows, which keeps the column aligned.
  int32_t bottom = 0;
  for (CInterfaceControl* c : m_lines)
    if (c) bottom = std::max(bottom, int32_t(c->GetRect().bottom));
  const int32_t left = AgentsPanelClearLeft(bottom, 0, 0);
  for (CInterfaceControl* c : m_lines)
    if (c && c->GetRect().left != left) c->MoveBy(left - c->GetRect().left, 0);
}

void CMessageWindow::SetFixedLineText(const CWString& text, int32_t index) {
  if (index < 0 || index > 2) return;
  if (CInterfaceControl* c = GetControl(MESSAGE_FIXED_LINE_FIRST + index)) c->SetText(text);
}

CWrappedStatic* CMessageWindow::ScriptLine(int32_t index) {
  return dynamic_cast<CWrappedStatic*>(GetControl(MESSAGE_SCRIPT_LINE_FIRST + index));
}

int32_t CMessageWindow::SetScriptLineText(int32_t index, const CWString& text, int32_t fade) {
  CWrappedStatic* line = ScriptLine(index);
  if (!line) return 0;
  Fade& f = m_fades[index];
  const int32_t shown = !line->GetText().IsEmpty();
  // A fade-out leaves the old text in place so that there is something to fade; Step clears it at
  // the end.
  if (shown && text.IsEmpty() && fade) {
    f.out = 1;
    f.in = 0;
    f.start = GetInterfaceClock();
  } else {
    if (index > 0) FitScriptLineHeight(line, text);
    line->SetText(text);
    f.out = 0;
    // A fade-in needs an empty line. New text over a line that still holds text, even one fading
    // out, appears at full alpha at once.
    if (!shown && !text.IsEmpty() && fade) {
      line->SetAlpha(0);
      f.in = 1;
      f.start = GetInterfaceClock();
    } else {
      f.in = 0;
      line->SetAlpha(255);
    }
  }
  LayOutScriptLines();
  return line->GetLaidOutHeight();
}

namespace message_window_cpp {

// The N of the first "<f" directly followed by a number; -1 when none.
int32_t FontTagNumber(const CWString& text) {
  const char16_t* t = text.c_str();
  const int32_t n = text.GetLength();
  for (int32_t i = 0; i + 2 < n; ++i) {
    if (t[i] != u'<' || (t[i + 1] != u'f' && t[i + 1] != u'F') || t[i + 2] < u'0' || t[i + 2] > u'9') continue;
    int32_t v = 0;
    // The cap at 9999 keeps a long run of digits from overflowing. "<f12>" gives 12, while
    // "<f=12>" does not match because no digit follows the letter.
    for (int32_t j = i + 2; j < n && t[j] >= u'0' && t[j] <= u'9'; ++j) v = std::min(v * 10 + (t[j] - u'0'), 9999);
    return v;
  }
  return -1;
}

}  // namespace message_window_cpp

// A text in another font may need more height than the line was built
// with: measured as a paragraph in that font, the line keeps its left,
// right and bottom and takes the height of the paragraph, the plain text or
// one line, whichever is largest.
void CMessageWindow::FitScriptLineHeight(CWrappedStatic* line, const CWString& text) {
  const std::u16string plainText(text.c_str(), size_t(text.GetLength()));
  // Empty text, text that already closes a paragraph and text without a font number keep the
  // line's present rect.
  if (plainText.empty() || plainText.find(u"<p/>") != std::u16string::npos) return;
  const int32_t fontNumber = message_window_cpp::FontTagNumber(text);
  if (fontNumber < 0) return;
  const RECT r = line->GetRect();
  const int32_t width = r.right - r.left;
  std::u16string body;
  for (char16_t c : plainText) {
    if (c == u'\n') body += u"<br>";
    else body += c;
  }
  // For a width of 400 and font 5 the text is wrapped as "<d=400><pa,f=5,r=0,i=0>" in front and
  // "<p/>" behind.
  CWString paragraph = FormatWide(u"<d=%d><pa,f=%d,r=0,i=0>", width, fontNumber);
  paragraph += body.c_str();
  paragraph += u"<p/>";
  CInterfaceFont* font = message_window_cpp::Font();
  int32_t measured = 0, plain = 0;
  MeasureRichText(paragraph, 0x50, font, width, &measured, nullptr);
  MeasureRichText(text, 0x50, font, width, &plain, nullptr);
  const int32_t height = std::max({measured, plain, m_lineHeight});
  // The fixed bottom is where the third line belongs; the second is moved to its proper top by the
  // layout pass that follows.
  if (height != r.bottom - r.top) line->SetRect(RECT{r.left, r.bottom - height, r.right, r.bottom}, line->GetFrameStyle());
}

int32_t CMessageWindow::SetScriptLine1Text(const CWString& text, int32_t fade) { return SetScriptLineText(0, text, fade); }
int32_t CMessageWindow::SetScriptLine2Text(const CWString& text, int32_t fade) { return SetScriptLineText(1, text, fade); }
int32_t CMessageWindow::SetScriptLine3Text(const CWString& text, int32_t fade) { return SetScriptLineText(2, text, fade); }

int32_t CMessageWindow::GetScriptLine1Height() {
  CWrappedStatic* l = ScriptLine(0);
  return l ? l->GetLaidOutHeight() : 0;
}
int32_t CMessageWindow::GetScriptLine2Height() {
  CWrappedStatic* l = ScriptLine(1);
  return l ? l->GetLaidOutHeight() : 0;
}

void CMessageWindow::UpdateScriptLineVisibility(int32_t briefingShown) {
  // The third script line is left out and stays as it is during a briefing.
  for (int32_t i = 0; i < 2; ++i)
    if (CWrappedStatic* l = ScriptLine(i)) l->Show(!briefingShown);
}

void CMessageWindow::LayOutScriptLines() {
  const int32_t h = m_lineHeight, H = GetInterfaceHeight();
  CInterfaceControl* fixed = GetControl(MESSAGE_FIXED_LINE_FIRST);
  const int32_t y = (fixed ? fixed->GetRect().bottom : m_top + h) + h / 2;
  CWrappedStatic* l1 = ScriptLine(0);
  if (l1 && l1->GetRect().top != y) l1->MoveBy(0, y - l1->GetRect().top);
  if (CWrappedStatic* l2 = ScriptLine(1)) {
    // A first line of three rows, 16 high each, puts the second 8 + 48 = 56 below the first line's
    // top.
    const int32_t y2 = y + h / 2 + (l1 ? l1->GetLaidOutHeight() : 0);
    if (l2->GetRect().top != y2) l2->MoveBy(0, y2 - l2->GetRect().top);
  }
  if (CWrappedStatic* l3 = ScriptLine(2)) {
    const int32_t bottom = H - m_bottomMargin - h;
    if (l3->GetRect().bottom != bottom) l3->MoveBy(0, bottom - l3->GetRect().bottom);
  }
}

void CMessageWindow::Step(uint32_t now) {
  // The unsigned difference stays right when the clock wraps. An empty front slot uses up a delay
  // too, and that is what carries a lone row up the column.
  if (!m_lines.empty() && now - m_lastScroll >= ScrollDelay()) {
    RemoveOldestRow();
    m_lastScroll = now;
  }
  for (int32_t i = 0; i < 3; ++i) {
    Fade& f = m_fades[i];
    CWrappedStatic* line = ScriptLine(i);
    if (!line || (!f.in && !f.out)) continue;
    const int32_t e = int32_t(now - f.start), D = kFadeTimes[i];
    if (f.in) {
      if (e < D) {
        // On the first line, 10 of 20 ticks give 10 * 255 / 20 = 127; a fade-out at the same point
        // gives 255 - 127 = 128.
        line->SetAlpha(uint32_t(e * 255 / D));
      } else {
        line->SetAlpha(255);
        f.in = 0;
      }
    } else if (e < D) {
      line->SetAlpha(uint32_t(255 - e * 255 / D));
    } else {
      f.out = 0;
      line->SetText(CWString());
      line->SetAlpha(255);
    }
  }
  LayOutScriptLines();
  PlaceRows();
}

void CMessageWindow::Clear() {
  for (CInterfaceControl* c : m_lines)
    if (c) c->Destroy();
  m_lines.clear();
  m_marks.clear();
  // The first line is emptied before the other two, so the layout pass inside SetScriptLineText
  // already sees it empty. The fixed lines keep their text.
  m_fades[0] = Fade{};
  if (CWrappedStatic* l = ScriptLine(0)) {
    l->SetText(CWString());
    l->SetAlpha(255);
  }
  SetScriptLineText(1, CWString(), 0);
  SetScriptLineText(2, CWString(), 0);
}
