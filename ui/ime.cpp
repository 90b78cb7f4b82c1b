/*
 * Runs input method entry for the focused edit around one shared state, g_ime, which holds the
 * active context, the composition and the text of keys not yet used. ImeWindowProc receives the
 * platform's messages, updates that state and has the context redraw its composition line and
 * candidate list. Keys go the other way: the edit offers them to ImeFilterKey, which holds them
 * back during a composition, then fetches their text with ImeTakeKeyText; ImeInputPassDone types
 * whatever is left. Calls into an edit may end the context, so counted references are held around
 * them.
 */
#include "ui/ime.h"

#include <algorithm>
#include <deque>

#include "platform/window/text_input.h"
#include "platform/window/window.h"
#include "ui/edit.h"
#include "ui/interface_font.h"
#include "ui/list_box.h"
#include "ui/rich_text.h"
#include "ui/rich_text_escape.h"
#include "ui/scheme.h"

namespace ime_cpp {

// The candidate list hands a click to SelectImeCandidate.
class CImeCandidateList : public CListBoxControl {
 public:
  // Returns 1 when the click belonged to the active context's list; a selection in another list
  // falls through to the normal list box handling.
  int32_t SendListNotify(uint32_t message, intptr_t value) override {
    if (message == WMSG_LIST_SELECTION && SelectImeCandidate(this, int32_t(value))) return 1;
    return CListBoxControl::SendListNotify(message, value);
  }
};

struct ImeState {
  HWND mainWindow = nullptr;
  WNDPROC previous = nullptr;
  int32_t open = 0;
  // The counted reference that keeps the context alive between calls; empty while no edit takes
  // text.
  UiRef<CImeContext> active;
  int32_t composing = 0, candidates = 0;
  // armed lets ImeFilterKey hold keys back. keyConsumed is 0 only while a held key still waits for
  // ReplaySwallowedKey, so 1 is the idle value. swallowEnter makes ImeFilterKey drop one Enter.
  int32_t armed = 0, keyConsumed = 1, swallowEnter = 0;
  int32_t replaying = 0;  // a swallowed key types its own characters
  std::u16string composition;
  std::vector<uint8_t> attributes;
  // Text of keys (one entry per key's text) waiting for its key.
  std::deque<std::u16string> typed;
};
ImeState g_ime;

const CFrameStyle* LineStyle() {
  const int32_t count = GetFrameStyleCount();
  // Index 49 exists only from a count of 50 on; with a smaller set, or an empty slot there, style
  // 6 is used, and below 7 styles the line has none.
  if (count >= 50 && GetFrameStyle(49)) return GetFrameStyle(49);
  return count >= 7 ? GetFrameStyle(6) : nullptr;
}

CWString Wide(const std::u16string& s) { return CWString(s.data(), int32_t(s.size())); }

// White text, the converted target clause yellow.
CWString DisplayText() {
  const std::u16string& t = g_ime.composition;
  const CWString white(u"<0xFFFFFFFF>"), yellow(u"<0xFFFFFF00>");
  // Typed text is shown as it is, never read as markup.
  auto part = [&](size_t from, size_t to) { return EscapeRichText(Wide(t.substr(from, to - from))); };
  // Finds the first and last converted target unit and colours everything between them. With the
  // text "abcde" and the attribute set on units 1 and 2, "a" is white, "bc" yellow and "de" white.
  // Attributes beyond the end of the text are ignored.
  int32_t first = -1, last = -1;
  for (size_t i = 0; i < g_ime.attributes.size() && i < t.size(); ++i)
    if (g_ime.attributes[i] == ATTR_TARGET_CONVERTED) {
      if (first < 0) first = int32_t(i);
      last = int32_t(i);
    }
  if (first >= 0)
    return white + part(0, size_t(first)) + yellow + part(size_t(first), size_t(last) + 1) + white +
           part(size_t(last) + 1, t.size());
  if (t.empty()) return CWString();
  return white + part(0, t.size()) + CWString(u"<*>");
}

void ReadComposition(uint32_t parts) {
  char16_t buffer[kCompositionMax];
  uint8_t attributes[kCompositionMax];
  // Both are emptied first, so a part the message does not announce ends up empty instead of
  // keeping the text of the message before.
  g_ime.composition.clear();
  g_ime.attributes.clear();
  if (parts & GCS_COMPSTR)
    g_ime.composition.assign(buffer, size_t(TextInput_GetComposition(GCS_COMPSTR, buffer, kCompositionMax)));
  if (parts & GCS_COMPATTR)
    g_ime.attributes.assign(attributes, attributes + TextInput_GetComposition(GCS_COMPATTR, attributes, kCompositionMax));
}

void InsertResult() {
  char16_t buffer[kCompositionMax];
  const int32_t n = TextInput_GetComposition(GCS_RESULTSTR, buffer, kCompositionMax);
  CEditControl* edit = g_ime.active ? g_ime.active->GetEdit() : nullptr;
  // Nothing is inserted without an edit, without result text or while the edit has no caret
  // position.
  if (!edit || n <= 0 || edit->GetCaret() < 0) return;
  // Holds the edit through InsertText and Refresh, since inserting may run code that drops other
  // references to it.
  UiRef<CEditControl> keep(edit);
  edit->InsertText(CWString(buffer, n));
  edit->Refresh();
}

void ReplaySwallowedKey() {
  // A key is pending only while keyConsumed is 0; without this test each later WM_CHAR would send
  // the old key again.
  if (g_ime.keyConsumed || !g_ime.active) return;
  CEditControl* edit = g_ime.active->GetEdit();
  if (!edit) return;
  UiRef<CEditControl> keep(edit);
  // Disarmed so that ImeFilterKey does not hold the same key back a second time, and marked as
  // replaying so that ImeTakeKeyText answers 0 and the edit uses the characters of the key word
  // itself. Both are put back after OnKeyDown.
  g_ime.armed = 0;
  g_ime.replaying = 1;
  edit->OnKeyDown(g_ime.active->swallowedKey, g_ime.active->swallowedMods & 0xFF);
  g_ime.replaying = 0;
  g_ime.keyConsumed = 1;
  g_ime.armed = 1;
  // Tested again because the key may have moved the focus and ended the context.
  if (g_ime.active) g_ime.active->PlaceImeDisplay();
}

bool OpenWithContext() { return g_ime.open && g_ime.active; }

// Platform text input runs for the active edit.
bool TextFromPlatform(CEditControl* edit) {
  // False during a replay even with platform input running: the queue holds the text of other
  // keys, which the replayed key must not take.
  return g_ime.mainWindow && !g_ime.replaying && TextInput_IsActive() && g_ime.active &&
         g_ime.active->GetEdit() == edit;
}

}  // namespace ime_cpp

using namespace ime_cpp;

// Context.

CImeContext* CImeContext::Create(CInterfaceWindow* window) {
  // The caller owns the first reference of the new context, which ImeActivate takes over with
  // Adopt. If a control cannot be created, its member stays empty and the display methods return
  // early.
  if (!window) return nullptr;
  auto* c = new CImeContext;
  c->m_owner = window;
  // The two controls stay in the window, hidden, for its next context.
  if (CInterfaceControl* list = window->GetControl(kImeCandidateListId)) {
    c->m_list = list;
  } else {
    auto made = UiRef<CImeCandidateList>::Adopt(new CImeCandidateList);
    if (made->CreateList(0x80800000u, RECT{0, 21, 100, 300}, window, kImeCandidateListId, nullptr))
      c->m_list = made.get();
  }
  if (CInterfaceControl* line = window->GetControl(kImeCompositionLineId)) {
    c->m_line = line;
  } else {
    const CFrameStyle* style = LineStyle();
    const CInterfaceFont* font = GetTextStyle(style, 0);
    // The shadow is drawn beside the glyphs, so its vertical offset adds to the height: a line
    // height of 14 with a shadow of -2 gives 16.
    const int32_t height = font ? font->LineHeight() + std::abs(font->ShadowY()) : 16;
    auto made = UiRef<CStaticControl>::Adopt(new CStaticControl);
    if (made->Create(CSTATE_HIDDEN | CSTATE_TEXT_40, RECT{0, 0, 300, height}, style, window, kImeCompositionLineId,
                     PLACE_POPUP)) {
      // Placeholder text: the line is created hidden, and BuildImeDisplay sets the composition
      // before it shows the line.
      made->SetText(CWString(u"fdgfdg"));
      c->m_line = made.get();
    }
  }
  return c;
}

CImeContext::~CImeContext() {
  if (m_edit) Deactivate();
}

CEditControl* CImeContext::GetEdit() const { return static_cast<CEditControl*>(m_edit.get()); }
CStaticControl* CImeContext::GetCompositionLine() const { return static_cast<CStaticControl*>(m_line.get()); }
CListBoxControl* CImeContext::GetCandidateList() const { return static_cast<CListBoxControl*>(m_list.get()); }

void CImeContext::Activate(CEditControl* edit) {
  if (g_ime.mainWindow && !TextInput_IsActive()) TextInput_Start(g_ime.mainWindow);
  // With a main window, entry counts as open at once; without one the flag keeps what the messages
  // last set.
  g_ime.open = g_ime.mainWindow ? 1 : g_ime.open;
  // Set before the display calls below, because BuildImeDisplay hides both controls when the
  // context has no edit.
  m_edit = edit;
  m_previousEdit = UiRef<CInterfaceElement>();
  g_ime.armed = 1;
  g_ime.active = this;
  BuildImeDisplay(g_ime.composing);
  ShowImeCandidates(g_ime.candidates);
}

CEditControl* CImeContext::Deactivate() {
  if (auto* line = GetCompositionLine()) line->Show(0);
  if (auto* list = GetCandidateList()) list->Show(0);
  if (g_ime.mainWindow && TextInput_IsActive()) TextInput_Stop(g_ime.mainWindow);
  // Keeps the edit alive after m_edit is emptied, so the pointer returned below stays valid while
  // this context exists.
  m_previousEdit = m_edit;
  m_edit = UiRef<CInterfaceElement>();
  // This can drop the last counted reference to the context while its method still runs, so
  // callers such as ImeDeactivate hold one of their own.
  if (g_ime.active.get() == this) g_ime.active = UiRef<CImeContext>();
  g_ime.armed = 0;
  g_ime.composing = 0;
  // Unused key text belongs to the edit that is leaving and must not be typed into the next one.
  g_ime.typed.clear();
  return static_cast<CEditControl*>(m_previousEdit.get());
}

// Hides both controls when there is no edit, entry is closed or show is 0. Otherwise it sets the
// coloured text, fits the line around it and then updates the candidates, which hang from the
// line's lower edge.
void CImeContext::BuildImeDisplay(int32_t show) {
  CStaticControl* line = GetCompositionLine();
  if (!line) return;
  if (!GetEdit() || !g_ime.open || !show) {
    line->Show(0);
    if (auto* list = GetCandidateList()) list->Show(0);
    return;
  }
  line->SetText(DisplayText());
  PlaceImeDisplay();
  const CFrameStyle* style = line->GetFrameStyle();
  CInterfaceFont* font = const_cast<CInterfaceFont*>(GetTextStyle(style, 0));
  int32_t height = 0;
  // Measures the composition without the colour marks of DisplayText. The frame pieces are added
  // below: text of 80 by 16 with four borders of 4 gives a line of 88 by 24.
  const int32_t width = MeasureRichText(Wide(g_ime.composition), line->GetTextFlags() & ~0x40, font, 0, &height, nullptr);
  auto piece = [style](int32_t i) { return style ? style->GetPiece(0, i) : RECT{0, 0, 0, 0}; };
  const RECT top = piece(1), bottom = piece(2), left = piece(3), right = piece(4);
  const RECT& r = line->GetRect();
  line->SetRect(RECT{r.left, r.top, r.left + width + (left.right - left.left) + (right.right - right.left),
                     r.top + height + (top.bottom - top.top) + (bottom.bottom - bottom.top)},
                style);
  line->Refresh();
  line->Show(1);
  ShowImeCandidates(g_ime.candidates);
  // Placed a second time because the first call clamped with the old size; the new width may need
  // another position.
  PlaceImeDisplay();
}

void CImeContext::PlaceImeDisplay() {
  CEditControl* edit = GetEdit();
  CStaticControl* line = GetCompositionLine();
  if (!edit || !line) return;
  int32_t x = 0, y = 0;
  edit->GetCaretOffset(&x, &y);
  const RECT client = edit->GetClientRect();
  const RECT& r = line->GetRect();
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  x = x < 0 ? 0 : std::min(x, std::max(int32_t(client.right - client.left) - w, 0));
  y = y < 0 ? 0 : std::min(y, std::max(int32_t(client.bottom - client.top) - h, 0));
  line->MoveElementTo(client.left + x, client.top + y);
  // Tells the platform where entry takes place, with at least one pixel in each direction even if
  // the line is still empty.
  if (g_ime.mainWindow)
    TextInput_SetCaretRect(g_ime.mainWindow, RECT{client.left + x, client.top + y, client.left + x + std::max(w, 1),
                                                  client.top + y + std::max(h, 1)});
}

void CImeContext::ShowImeCandidates(int32_t show) {
  CListBoxControl* list = GetCandidateList();
  CStaticControl* line = GetCompositionLine();
  if (!list || !line) return;
  TextInputCandidates c;
  // The order matters: the candidates are fetched only when the list may be shown, and c is read
  // only after the fetch succeeded. A single entry of style IME_CAND_CODE also leaves the list
  // hidden.
  if (!show || !g_ime.open || !TextInput_GetCandidates(&c) || c.items.empty() ||
      (c.style == IME_CAND_CODE && c.items.size() == 1)) {
    list->Show(0);
    return;
  }
  const RECT& l = line->GetRect();
  // Oversized on purpose while the items go in; FitToItems below receives the width of the widest
  // item plus 5.
  list->SetRect(RECT{l.left, l.bottom, l.left + 500, l.bottom + 3000}, list->GetFrameStyle());
  list->Refresh();
  list->ResetContent();
  const int32_t pageSize = std::max(1, c.pageSize);
  // Shows just the page with the selection. With selection 12 and a page size of 5 it is page 2,
  // items 10 to 14, and row 12 % 5 = 2 is highlighted. A page size of 0 counts as 1, which avoids
  // a division by zero.
  const int32_t page = std::max(0, c.selection) / pageSize;
  const CInterfaceFont* font = GetTextStyle(list->GetFrameStyle(), 0);
  int32_t widest = 0;
  for (int32_t i = page * pageSize; i < std::min<int32_t>(int32_t(c.items.size()), (page + 1) * pageSize); ++i) {
    const std::u16string& item = c.items[size_t(i)];
    int32_t width = 0;
    for (char16_t ch : item) width += font ? font->Advance(ch) : 0;
    widest = std::max(widest, width);
    list->InsertItem(list->GetCount(), EscapeRichText(Wide(item)), 0);
  }
  list->SetCurSel(std::max(0, c.selection) % pageSize);
  list->FitToItems(widest + 5, l.top);
  list->Show(1);
}

// Free functions.

LRESULT ImeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Hands the message to the procedure that was there before the hook, or to the system's default
  // when none is known.
  auto pass = [&] { return g_ime.previous ? g_ime.previous(window, message, wParam, lParam)
                                          : DefWindowProcA(window, message, wParam, lParam); };
  // Composition messages end here with 0, so the default handling does not open its own
  // composition window. Key, character and language messages are noted and then passed on.
  switch (message) {
    case WM_INPUTLANGCHANGEREQUEST:
      // lParam 1: the new layout composes.
      if (lParam) {
        g_ime.open = TextInput_IsActive() ? 1 : 0;
      } else {
        if (g_ime.active) {
          g_ime.active->BuildImeDisplay(g_ime.candidates);
          if (auto* list = g_ime.active->GetCandidateList()) list->Show(0);
        }
        g_ime.candidates = 0;
        g_ime.open = 0;
      }
      return pass();
    case WM_KEYUP:
      // 0x30 to 0x39 and 0x41 to 0x5A are the digit and letter keys; releasing one of them does
      // not replay a held key. WM_CHAR below replays even during a composition.
      if (!((wParam >= 0x30 && wParam <= 0x39) || (wParam >= 0x41 && wParam <= 0x5A)) && OpenWithContext() &&
          !g_ime.composing)
        ReplaySwallowedKey();
      return pass();
    case WM_CHAR:
      if (OpenWithContext()) {
        ReplaySwallowedKey();
        // Text of a key, waiting for the key (ImeTakeKeyText).
        if (!g_ime.composing && g_ime.active && g_ime.active->GetEdit()) {
          // One key can deliver several characters. A character without the continue flag opens a
          // new entry and those with it are appended, so two characters of one key become one
          // entry and ImeTakeKeyText returns them together.
          if (!(lParam & TEXT_CHAR_CONTINUES) || g_ime.typed.empty()) g_ime.typed.emplace_back();
          g_ime.typed.back() += char16_t(wParam);
        }
      }
      return pass();
    case WM_IME_STARTCOMPOSITION:
      if (OpenWithContext()) {
        // The input method has taken the key that began this, so keyConsumed is set and the key is
        // not replayed.
        g_ime.composing = g_ime.armed = g_ime.keyConsumed = 1;
        g_ime.active->BuildImeDisplay(1);
      }
      return 0;
    case WM_IME_ENDCOMPOSITION:
      if (OpenWithContext()) {
        g_ime.armed = g_ime.keyConsumed = 1;
        g_ime.composing = 0;
        if (g_ime.active->GetEdit()) {
          g_ime.composition.clear();
          g_ime.attributes.clear();
          // The Enter that confirms a composition can still arrive as a normal key; this makes
          // ImeFilterKey drop it, so it does not also act on the edit.
          g_ime.swallowEnter = 1;
          g_ime.active->BuildImeDisplay(0);
        }
      }
      return 0;
    case WM_IME_COMPOSITION:
      if (OpenWithContext()) {
        g_ime.keyConsumed = 1;
        // Read before the result is inserted, so the display below is rebuilt from this message.
        // InsertResult can end the context, hence the new test of active after it.
        ReadComposition(uint32_t(lParam));
        if (lParam & GCS_RESULTSTR) InsertResult();
        if (g_ime.active && (lParam & (GCS_COMPSTR | GCS_COMPATTR | GCS_RESULTSTR)))
          g_ime.active->BuildImeDisplay(1);
      }
      return 0;
    case WM_IME_SETCONTEXT:
      g_ime.open = TextInput_IsActive() ? 1 : 0;
      return g_ime.active ? 0 : pass();
    case WM_IME_NOTIFY:
      if (OpenWithContext()) {
        if (wParam == IMN_CHANGECANDIDATE) g_ime.active->ShowImeCandidates(1);
        if (wParam == IMN_CLOSECANDIDATE) {
          g_ime.candidates = 0;
          g_ime.active->ShowImeCandidates(0);
        }
        if (wParam == IMN_OPENCANDIDATE) {
          g_ime.candidates = 1;
          g_ime.active->ShowImeCandidates(1);
        }
      }
      if (wParam == IMN_CLOSESTATUSWINDOW) {
        if (g_ime.active) g_ime.active->BuildImeDisplay(0);
        g_ime.open = g_ime.composing = g_ime.candidates = 0;
      } else if (wParam == IMN_OPENSTATUSWINDOW || wParam == IMN_SETOPENSTATUS) {
        g_ime.open = TextInput_IsActive() ? 1 : 0;
      }
      // The candidate messages stop here because this file draws its own list; the remaining
      // notifications continue to the earlier procedure.
      if (wParam == IMN_CHANGECANDIDATE || wParam == IMN_CLOSECANDIDATE || wParam == IMN_OPENCANDIDATE ||
          wParam == IMN_SETCANDIDATEPOS)
        return 0;
      return pass();
    case WM_DESTROY:
      // The main window goes: no context outlives it.
      if (window == g_ime.mainWindow) {
        // Saved first, because ResetImeState clears it and the earlier procedure must still see
        // the destruction of its window.
        const WNDPROC previous = g_ime.previous;
        ResetImeState();
        return previous ? previous(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
      }
      return pass();
    case WM_IME_CONTROL:
      g_ime.open = TextInput_IsActive() ? 1 : 0;
      return pass();
    default:
      return pass();
  }
}

void InstallImeWindowHook(HWND mainWindow) {
  if (!mainWindow) return;
  g_ime.mainWindow = mainWindow;
  WNDPROC old = SetWindowProc(mainWindow, ImeWindowProc);
  // When the hook is installed twice, SetWindowProc returns ImeWindowProc itself; storing that
  // would make pass call itself without end.
  if (old != ImeWindowProc) g_ime.previous = old;
  // Text input runs only while an edit has the focus.
  TextInput_Stop(mainWindow);
}

void ImeActivate(CEditControl* edit) {
  auto* window = dynamic_cast<CInterfaceWindow*>(GetRootWindow(edit));
  if (!edit || !window) return;
  // Only one context is active at a time. One that belongs to another window is shut down first,
  // while a second edit in the same window reuses the existing context.
  if (g_ime.active && g_ime.active->GetOwner() != window) {
    UiRef<CImeContext> other = g_ime.active;
    other->Deactivate();
    g_ime.active = UiRef<CImeContext>();
  }
  if (!g_ime.active) g_ime.active = UiRef<CImeContext>::Adopt(CImeContext::Create(window));
  // Keeps the context alive through Activate even if g_ime.active changes meanwhile.
  UiRef<CImeContext> keep = g_ime.active;
  keep->Activate(edit);
}

void ImeDeactivate(CEditControl* edit) {
  // An edit that is not the one served is ignored, so a late loss of focus cannot end the entry of
  // the edit that followed it.
  if (!g_ime.active || g_ime.active->GetEdit() != edit) return;
  UiRef<CImeContext> context = g_ime.active;
  context->Deactivate();
  g_ime.active = UiRef<CImeContext>();
}

int32_t ImeFilterKey(CEditControl* edit, uint32_t key, uint32_t modifiers) {
  if (!g_ime.active || g_ime.active->GetEdit() != edit) return 0;
  // Records the key and reports it as taken. A composition message then marks it consumed; if a
  // WM_CHAR comes instead, ReplaySwallowedKey gives it back to the edit. Only the latest key is
  // remembered.
  if (g_ime.armed && g_ime.open && g_ime.composing) {
    g_ime.active->swallowedKey = key;
    g_ime.active->swallowedMods = modifiers;
    g_ime.keyConsumed = 0;
    return 1;
  }
  // The second byte of the key word is compared with 13, the Enter character: 0x0D00 matches. The
  // flag is cleared, so just one Enter is dropped.
  if (g_ime.swallowEnter && ((key >> 8) & 0xFF) == 13) {
    g_ime.swallowEnter = 0;
    return 1;
  }
  return 0;
}

HWND GetImeMainWindow() { return g_ime.mainWindow; }

int32_t ImeTakeKeyText(CEditControl* edit, std::u16string* text) {
  if (!TextFromPlatform(edit)) return 0;
  text->clear();
  // Entries leave in the order they were typed; with an empty queue the text stays empty but the
  // answer is still 1.
  if (!g_ime.typed.empty()) {
    *text = std::move(g_ime.typed.front());
    g_ime.typed.pop_front();
  }
  return 1;
}

void ImeEndClosedEntry() {
  // A window closed under its focused edit ends the edit's text entry.
  if (g_ime.active && !g_ime.active->GetOwner()->IsOpen()) {
    UiRef<CImeContext> context = g_ime.active;
    context->Deactivate();
    g_ime.active = UiRef<CImeContext>();
  }
}

void ImeInputPassDone() {
  g_ime.swallowEnter = 0;
  // Runs before the queue is looked at: ending the entry clears the queue, so text meant for a
  // closed window is not typed.
  ImeEndClosedEntry();
  if (g_ime.typed.empty()) return;
  std::deque<std::u16string> left;
  // Takes the queue over, because TypeText may add or clear entries while the loop runs. Without
  // an active edit the text is dropped.
  left.swap(g_ime.typed);
  CEditControl* edit = g_ime.active ? g_ime.active->GetEdit() : nullptr;
  if (!edit) return;
  UiRef<CEditControl> keep(edit);
  for (const std::u16string& t : left) edit->TypeText(t.data(), int32_t(t.size()));
}

void PlaceImeDisplay() {
  if (g_ime.active) g_ime.active->PlaceImeDisplay();
}

int32_t SelectImeCandidate(CListBoxControl* list, int32_t index) {
  if (!g_ime.active || g_ime.active->GetCandidateList() != list) return 0;
  UiRef<CImeContext> keep = g_ime.active;
  // Focus comes first, since the click may have taken it from the edit; keep holds the context if
  // this focus change ends it.
  if (CEditControl* edit = keep->GetEdit()) edit->Focus(0);
  TextInputCandidates c;
  if (TextInput_GetCandidates(&c)) {
    const int32_t pageSize = std::max(1, c.pageSize);
    // The list holds one page, so its row is turned into a full index: row 3 with selection 12 and
    // page size 5 gives 3 + 5 * 2 = 13.
    TextInput_SelectCandidate(index + pageSize * (std::max(0, c.selection) / pageSize));
  }
  g_ime.candidates = 0;
  return 1;
}

CImeContext* GetActiveImeContext() { return g_ime.active.get(); }
int32_t ImeIsComposing() { return g_ime.composing; }

void ResetImeState() {
  if (g_ime.active) {
    UiRef<CImeContext> context = g_ime.active;
    // Must run while mainWindow is still set, as Deactivate needs it to stop the platform's text
    // input.
    if (context->GetEdit()) context->Deactivate();
  }
  g_ime.active = UiRef<CImeContext>();
  g_ime.composing = g_ime.candidates = g_ime.armed = g_ime.swallowEnter = 0;
  g_ime.keyConsumed = 1;
  g_ime.composition.clear();
  g_ime.attributes.clear();
  g_ime.typed.clear();
  g_ime.mainWindow = nullptr;
  g_ime.previous = nullptr;
  g_ime.open = 0;
}
