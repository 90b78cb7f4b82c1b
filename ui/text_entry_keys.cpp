// The edit control's keys: typing, caret movement over lines, selection
// with Shift, clipboard keys, the overwrite toggle, and inserting text with
// its filtering and length limit.
#include <algorithm>
#include <string>

#include "engine/Misc/codepage.h"
#include "platform/input/vkey.h"
#include "platform/window/clipboard.h"
#include "platform/window/text_input.h"
#include "ui/edit.h"
#include "ui/ime.h"
#include "ui/interface_input.h"

namespace text_entry_keys_cpp {
// Control codes other than Enter (13) and Tab (9) are refused, which sends keys such as Backspace
// (8) to the key handling in OnKeyDown.
bool IsCharacter(uint32_t c) { return (c >= 32 && c <= 255) || c == 13 || c == 9; }
}  // namespace text_entry_keys_cpp

using namespace text_entry_keys_cpp;

// The result tells the caller to stop, not whether something was typed: 1 only for Enter in a
// single-line edit, 0 for a character inserted or refused.
int32_t CEditControl::TypeCharacter(char16_t c) {
  if ((m_state & EDIT_DIGITS) && (c < u'0' || c > u'9')) return 0;
  // The notification comes before the insertion, so a zero answer keeps the character out of the
  // text.
  if (!SendEditNotify(EDIT_NOTIFY_CHAR, intptr_t(c))) return 0;
  if (c == u'\r') {
    if (!(m_state & EDIT_MULTILINE)) {
      SendEditNotify(EDIT_NOTIFY_ENTER, 1);
      return 1;
    }
    // Line breaks are stored as '\n', which is what the End key searches for and InsertText lets
    // through.
    c = u'\n';
  }
  InsertText(CWString(&c, 1));
  return 0;
}

int32_t CEditControl::TypeText(const char16_t* text, int32_t length) {
  if (m_caret < 0 || (m_state & EDIT_READONLY) || length <= 0) return 0;
  // The notifications below run outside code that may drop the edit; this reference keeps it alive
  // until the method returns.
  UiRef<CEditControl> keep(this);
  const CWString before = m_text;
  const int32_t caret = m_caret, start = m_selStart, end = m_selEnd;
  for (int32_t i = 0; i < length; ++i)
    if (TypeCharacter(text[i])) return 1;
  // Text whose characters were all refused still counts as handled, but sends no change
  // notifications.
  if (m_text == before && m_caret == caret && m_selStart == start && m_selEnd == end) return 1;
  UpdateView(0);
  SendEditNotify(EDIT_NOTIFY_CHANGED, 0);
  Refresh();
  SendEditNotify(EDIT_NOTIFY_CHANGED_AFTER, 0);
  PlaceImeDisplay();
  return 1;
}

// Returns 1 for every caret key, even when the caret cannot move, so that OnKeyDown does not take
// it for an unhandled key. A negative caret means there is none, and it stays negative.
int32_t CEditControl::MoveCaretByKey(uint32_t vk) {
  const int32_t length = m_text.GetLength();
  switch (vk) {
    case VKEY_LEFT:
      if (m_caret > 0) --m_caret;
      return 1;
    case VKEY_RIGHT:
      if (m_caret >= 0 && m_caret < length) ++m_caret;
      return 1;
    case VKEY_UP:
    case VKEY_DOWN: {
      if (m_caret < 0) return 1;
      const int32_t line = GetLineOfChar(m_caret);
      const int32_t target = vk == VKEY_UP ? line - 1 : line + 1;
      if (target < 0 || target >= GetLineCount()) return 1;
      const int32_t column = m_caret - GetLineStart(line);
      CWString text;
      const int32_t targetLength = GetLine(target, &text);
      // The column is kept where the target line is long enough: from column 12 to a line of 5
      // characters the caret lands at 5. The old column is not remembered, so the next move starts
      // from 5.
      m_caret = GetLineStart(target) + std::min(column, targetLength);
      return 1;
    }
    case VKEY_HOME:
      if (m_caret >= 0) m_caret = GetLineStart(-1);
      return 1;
    case VKEY_END:
      // Searches for a stored '\n' or the end of the text, without asking where the displayed
      // lines end.
      if (m_caret >= 0) {
        int32_t e = m_caret;
        while (e < length && m_text[e] != u'\n') ++e;
        m_caret = e;
      }
      return 1;
    // Page Up and Page Down jump to the start and end of the whole text, not by a page.
    case VKEY_PRIOR:
      if (m_caret >= 0) m_caret = 0;
      return 1;
    case VKEY_NEXT:
      if (m_caret >= 0) m_caret = length;
      return 1;
    default:
      return 0;
  }
}

void CEditControl::ExtendSelection(int32_t oldCaret, int32_t shift) {
  // A caret that did not move leaves the selection alone, even without Shift.
  if (m_caret == oldCaret) return;
  if (!shift) {
    m_selStart = 0;
    m_selEnd = -1;
    return;
  }
  // An end at or before the start means no selection; a new one then spans the old and new caret
  // positions.
  if (m_selEnd <= m_selStart) {
    m_selStart = std::min(oldCaret, m_caret);
    m_selEnd = std::max(oldCaret, m_caret);
    return;
  }
  // The end that was at the old caret moves and the other stays. With 3 to 7 selected and the
  // caret at 7, a move to 6 gives 3 to 6; a move to 1 gives 3 to 1, which is swapped to 1 to 3.
  if (m_selStart == oldCaret) m_selStart = m_caret;
  else m_selEnd = m_caret;
  if (m_selStart == m_selEnd) {
    m_selStart = 0;
    m_selEnd = -1;
  } else if (m_selStart > m_selEnd) {
    std::swap(m_selStart, m_selEnd);
  }
}

int32_t CEditControl::OnKeyDown(uint32_t key, uint32_t mods) {
  UiRef<CEditControl> keep(this);
  if (ImeFilterKey(this, key, mods)) return 1;
  const CWString before = m_text;
  const int32_t caret = m_caret, start = m_selStart, end = m_selEnd;
  // The key value is packed: the lowest byte is the virtual key, and the next two bytes are up to
  // two characters it produces.
  const uint32_t vk = key & 0xFF;
  const uint32_t first = (key >> 8) & 0xFF;
  const bool shift = (mods & IMOD_SHIFT) != 0, control = (mods & IMOD_CONTROL) != 0;
  if (IsCharacter(first)) {
    if (m_caret < 0 || (m_state & EDIT_READONLY)) return 0;
    std::u16string typed;
    // While the platform delivers this edit's text, a printable key types
    // what the keyboard layout made of it (every character of it).
    if (first == 9 || first == 13 || !ImeTakeKeyText(this, &typed)) {
      typed = CodePageToWide(static_cast<unsigned char>(first));
      const uint32_t second = (key >> 16) & 0xFF;
      if (IsCharacter(second)) typed += CodePageToWide(static_cast<unsigned char>(second));
    }
    for (char16_t c : typed)
      if (TypeCharacter(c)) return 1;
  } else {
    // A zero answer stops the edit from acting on the key, and the key is reported as unhandled.
    if (!SendEditNotify(EDIT_NOTIFY_KEY, intptr_t(vk))) return 0;
    if (MoveCaretByKey(vk)) {
      // Needs the caret from before the move, which is why it was saved at the top.
      ExtendSelection(caret, shift);
    } else if ((control && vk == 'C') || (control && !shift && vk == VKEY_INSERT)) {
      CopySelection();
    } else if (vk == VKEY_DELETE) {
      // Shift+Delete cuts, so the copy must come before the selection is deleted.
      if (shift) CopySelection();
      if (m_selEnd > m_selStart) DeleteSelection();
      else if (m_caret >= 0 && m_caret < m_text.GetLength()) m_text = m_text.Left(m_caret) + m_text.MidFrom(m_caret + 1);
    } else if (vk == VKEY_BACK) {
      if (m_selEnd > m_selStart) {
        DeleteSelection();
      } else if (m_caret > 0) {
        // With "abc" and the caret at 2, this leaves "ac" and the caret at 1.
        m_text = m_text.Left(m_caret - 1) + m_text.MidFrom(m_caret);
        --m_caret;
      }
    } else if (shift && !control && vk == VKEY_INSERT) {
      DeleteSelection();
      Paste();
    } else if (control && vk == 'V') {
      Paste();
    } else if (vk == VKEY_INSERT && !shift && !control) {
      m_state ^= EDIT_OVERWRITE;
    } else {
      return 0;
    }
  }
  // Copying or toggling overwrite ends here: the key was handled, but there is no change to
  // announce.
  if (m_text == before && m_caret == caret && m_selStart == start && m_selEnd == end) return 1;
  if (!(m_text == before) || m_caret != caret) UpdateView(!(m_text == before));
  SendEditNotify(EDIT_NOTIFY_CHANGED, 0);
  Refresh();
  SendEditNotify(EDIT_NOTIFY_CHANGED_AFTER, 0);
  PlaceImeDisplay();
  return 1;
}

int32_t CEditControl::InsertText(const CWString& text) {
  // Deleting first frees its characters for the length limit and settles the caret before the
  // insertion point is taken.
  DeleteSelection();
  const int32_t length = m_text.GetLength();
  int32_t room = m_limit - length;
  // A caret of -1 becomes 0, so text can still be inserted when the edit has no caret.
  const int32_t at = std::clamp(m_caret, 0, length);
  std::u16string kept;
  const bool multi = (m_state & EDIT_MULTILINE) != 0;
  for (int32_t i = 0; i < text.GetLength() && room > 0; ++i) {
    const char16_t c = text[i];
    if (c == u'\t') {
      // A tab becomes up to 8 spaces, each counted against the limit: with room for 3, only 3 are
      // added.
      for (int32_t k = 0; k < 8 && room > 0; ++k, --room) kept += u' ';
      continue;
    }
    // Other control characters become a space, and so does '\n' in a single-line edit.
    kept += (c == u'\n' && multi) || c >= 32 ? c : u' ';
    --room;
  }
  m_text = m_text.Left(at) + CWString(kept.data(), int32_t(kept.size())) + m_text.MidFrom(at);
  m_caret = at + int32_t(kept.size());
  UpdateView(1);
  return m_caret;
}

void CEditControl::Paste() {
  if (m_caret == -1) return;
  std::string bytes;
  if (!Clipboard_GetText(&bytes) || bytes.empty()) return;
  std::u16string text;
  // Unicode first; bytes that are not UTF-8 are read in the code page.
  if (!Utf8ToUtf16(bytes.data(), bytes.size(), &text)) {
    text.clear();
    for (unsigned char c : bytes) text += CodePageToWide(c);
  }
  // "\r\n" is reduced to '\n'; InsertText would otherwise turn each '\r' into a space.
  std::erase(text, u'\r');
  InsertText(CWString(text.data(), int32_t(text.size())));
}

int32_t CEditControl::SetText(const CWString& text) {
  UiRef<CEditControl> keep(this);
  const bool readOnly = (m_state & EDIT_READONLY) != 0;
  m_text = CWString();
  m_caret = readOnly ? -1 : 0;
  // The selection is emptied before InsertText, which begins by deleting it. Going through
  // InsertText also applies the filter and length limit to text set by the program.
  m_selStart = 0;
  m_selEnd = -1;
  m_offsetX = m_offsetY = 0;
  if (m_vbar) m_vbar->SetPos(0, 1);
  if (m_hbar) m_hbar->SetPos(0, 1);
  InsertText(text);
  // A read-only edit keeps no caret: its caret keys do nothing.
  if (readOnly) m_caret = -1;
  Refresh();
  // A read-only edit that is visible and placed scrolls to its end after new text, so the last
  // lines show.
  if (readOnly && IsVisible() && (m_flags & ELEMENT_PLACED) && m_vbar) {
    const int32_t last = std::max(m_vbar->GetMin(), m_vbar->GetMax());
    m_vbar->SetPos(last, 1);
    OnVScroll(last, 1);
  }
  return 1;
}
