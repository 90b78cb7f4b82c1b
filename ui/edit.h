// Text entry: the edit control with its caret, selection, password masking,
// scroll bars, drag and wheel scrolling, the clipboard and the editing keys
// (ui/text_entry_keys.cpp), and the scroll view base it shares with lists.
#pragma once

#include <cstdint>

#include "ui/scroll_bar.h"

// A control with up to two owned scroll bars, a corner piece and an inner
// focus (the part holding the mouse).
class CScrollViewControl : public CInterfaceControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t Activate(int32_t active) override;
  CInterfaceElement* GetFocusChild(int32_t* holdsMouse) override;
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  RECT GetClientRect() override;
  RECT GetTextRect() override { return GetClientRect(); }
  virtual void OnScroll(COwnedScrollBar* bar, int32_t position, int32_t final);
  virtual int32_t OnHScroll(int32_t, int32_t) { return 0; }
  virtual int32_t OnVScroll(int32_t, int32_t) { return 0; }

  COwnedScrollBar* GetVScrollBar() const { return m_vbar.get(); }
  COwnedScrollBar* GetHScrollBar() const { return m_hbar.get(); }

 protected:
  // Creates the vertical (1) or horizontal (0) bar along the client edge,
  // in the style at position 1 or 0 of the frame style, one bar-style thick;
  // the vertical bar stops at a horizontal one and the other way round.
  // Nothing when the bar exists or the client area is too small for it.
  void MakeBar(int32_t vertical);
  // Removes that bar, clearing the inner focus when the bar held it.
  void DropBar(int32_t vertical);

  UiRef<COwnedScrollBar> m_hbar, m_vbar;
  UiRef<CPartElement> m_corner;
  UiRef<CInterfaceElement> m_innerFocus;
};

// State bits of an edit control besides the common ones.
enum : uint32_t {
  EDIT_ALWAYS_VBAR = 0x10000,
  EDIT_ALWAYS_HBAR = 0x20000,
  EDIT_SCROLL_WITHOUT_BAR = 0x40000,
  EDIT_CENTRE = 0x100000,
  EDIT_RIGHT = 0x200000,
  EDIT_WORDWRAP = 0x400000,
  EDIT_MARKUP = 0x800000,
  EDIT_DIGITS = 0x1000000,
  EDIT_READONLY = 0x2000000,
  EDIT_PASSWORD = 0x4000000,
  EDIT_MULTILINE = 0x8000000,
  EDIT_KEEP_CARET_X = 0x10000000,
  EDIT_KEEP_CARET_Y = 0x20000000,
  EDIT_LOWERCASE = 0x40000000,
  EDIT_OVERWRITE = 0x80000000,
};
// Drag flags.
enum : uint32_t { EDIT_DRAG_STARTED = 0x40000, EDIT_DRAG_MOVED = 0x80000 };
// Notifications an edit sends to its root window (message, control id, lParam).
enum : uint32_t {
  EDIT_NOTIFY_CHAR = 258,
  EDIT_NOTIFY_KEY = 262,
  EDIT_NOTIFY_CHANGED_AFTER = 768,
  EDIT_NOTIFY_CHANGED = 1024,
  EDIT_NOTIFY_ENTER = 1281,
};
constexpr int32_t kEditNoLimit = 2147483647;

// The text entry. Positions are character indexes into the text; lines are
// separated by "\n". Caret, selection and offsets are full 32-bit values;
// only the caret word (GetCaretWord) is limited to 1,022 characters, and the
// drawing reads GetCaretRange instead.
class CEditControl : public CScrollViewControl {
 public:
  const CWString& GetText() override;
  int32_t GetTextFlags() override;
  int32_t GetTextParam1() override { return m_offsetX; }
  int32_t GetTextParam2() override { return m_offsetY; }
  uint32_t GetCaretWord() override;
  CaretRange GetCaretRange() override;
  int32_t OnTextScrolled() override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t Activate(int32_t active) override;
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  int32_t SetText(const CWString& text) override;
  int32_t Enable(int32_t enable) override;
  int32_t OnHScroll(int32_t position, int32_t final) override;
  int32_t OnVScroll(int32_t position, int32_t final) override;
  int32_t SendNotify(uint32_t message, intptr_t lParam) override { return SendEditNotify(message, lParam); }
  // The combo box's field sends to the combo instead of the root window.
  virtual int32_t SendEditNotify(uint32_t message, intptr_t lParam) {
    return CInterfaceControl::SendNotify(message, lParam);
  }
  const CWString& GetCaption() override { return m_text; }

  // Creation from an item style (ES_*, WS_* bits; see docs/text-entry.md).
  int32_t CreateEdit(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                     const CFrameStyle* frameStyle);

  // The stored text, unmasked.
  const CWString& GetEditText() const { return m_text; }
  int32_t GetLineCount() const;
  int32_t GetLineOfChar(int32_t position) const;
  int32_t GetLineStart(int32_t line) const;
  int32_t GetLine(int32_t line, CWString* text) const;
  int32_t GetFirstVisibleLine() const;
  void DeleteSelection();
  void CopySelection();
  void ScrollLines(int32_t n);
  void GetCaretOffset(int32_t* x, int32_t* y);
  // Deletes the selection, inserts the filtered text at the caret (TAB as
  // up to 8 spaces, other control characters as spaces, LF only in
  // multi-line edits, within the limit) and follows the caret; the new caret.
  int32_t InsertText(const CWString& text);
  void Paste();
  // Typed characters that came as text (the input method, a key that made
  // several characters): each as a character key, then the change check.
  int32_t TypeText(const char16_t* text, int32_t length);

  int32_t GetCaret() const { return m_caret; }
  int32_t GetSelStart() const { return m_selStart; }
  int32_t GetSelEnd() const { return m_selEnd; }
  void SetSelection(int32_t start, int32_t end);
  void SetCaret(int32_t caret) { m_caret = caret; }
  int32_t GetLimit() const { return m_limit; }
  void SetLimit(int32_t limit) { m_limit = limit < 0 ? kEditNoLimit : limit; }
  int32_t IsReadOnly() const { return (m_state & EDIT_READONLY) != 0; }
  int32_t IsMultiLine() const { return (m_state & EDIT_MULTILINE) != 0; }
  void SetTextOffsets(int32_t x, int32_t y) {
    m_offsetX = x;
    m_offsetY = y;
    Refresh();
  }
  int32_t LineHeight() const;

 protected:
  // One character of a key or of typed text (step 2 of the key handling);
  // 1 when Enter ended the key in a single-line edit.
  int32_t TypeCharacter(char16_t c);
  // Keeps the caret in view and the scroll bars in step with the text.
  void UpdateView(int32_t bars);
  // Moves the caret by a caret key; 1 when the key is one.
  int32_t MoveCaretByKey(uint32_t vk);
  void ExtendSelection(int32_t oldCaret, int32_t shift);
  int32_t StepBar(int32_t down);

  CWString m_text;
  mutable CWString m_masked;
  int32_t m_caret = 0;
  int32_t m_selStart = 0, m_selEnd = -1;
  int32_t m_offsetX = 0, m_offsetY = 0;
  int32_t m_limit = kEditNoLimit;
  uint32_t m_dragFlags = 0;
  int32_t m_dragX = 0, m_dragY = 0;
};

class CComboBoxControl;
// The field of a combo box: its parent is the combo, its notifications go to
// the combo's OnEditNotify.
class COwnedEdit : public CEditControl {
 public:
  CInterfaceElement* GetParent() override;
  CInterfaceElement* FocusParent() override;
  int32_t SendEditNotify(uint32_t message, intptr_t lParam) override;
  CComboBoxControl* owner = nullptr;
};

// The plain creation function of the dialog-template factory: a new edit in
// `parent` (which holds it), or null. Item style as for CreateEdit.
CEditControl* CreateEditControl(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                const CFrameStyle* frameStyle);

// The character index under a point of an element's laid-out caret-mode
// text; -1 when hidden, without a layer or lines, or outside.
int32_t CharIndexFromPoint(CInterfaceElement* element, int32_t x, int32_t y);
