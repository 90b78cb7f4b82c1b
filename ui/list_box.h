// The list box of marked-up text lines with single, multiple and extended
// selection (the scroll view base and the text field are in ui/edit.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/edit.h"

// One visible line of a list.
class CListItem : public CPartElement {
 public:
  const CWString& GetText() override { return text; }
  int32_t GetDrawState() override { return (word & CSTATE_HIDDEN) ? -1 : int32_t(word & 0x3FFF); }
  int32_t GetTextFlags() override;
  int32_t GetTextParam1() override { return offset; }
  CWString text;
  int32_t offset = 0;
  uint32_t word = 0x8001;
  int32_t index = 0;
};

// List selection modes (state bits 0x300000).
enum : uint32_t {
  LIST_SINGLE = 0,
  LIST_NONE = 0x100000,
  LIST_MULTIPLE = 0x200000,
  LIST_EXTENDED = 0x300000,
  LIST_ALWAYS_VBAR = 0x10000,
  LIST_ALWAYS_HBAR = 0x20000,
  LIST_NO_VBAR = 0x40000,
  LIST_NO_HBAR = 0x80000,
  LIST_SORTED = 0x400000,
  LIST_DRAG_ARMED = 0x800000,
  LIST_DRAG_RUNNING = 0x1000000,
  LIST_FOCUS_ON_RELEASE = 0x2000000,
  LIST_WRAP = 0x4000000,
  LIST_TEXT_RIGHT = 0x8000000,
};

class CListBoxControl : public CScrollViewControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t Activate(int32_t active) override;
  int32_t Enable(int32_t enable) override;
  int32_t OnHScroll(int32_t x, int32_t final) override;
  int32_t OnVScroll(int32_t index, int32_t final) override;
  virtual int32_t SendListNotify(uint32_t message, intptr_t value);

  // List styles: LBS_SORT 2, LBS_MULTIPLESEL 8, LBS_OWNERDRAWFIXED 0x10 (no
  // vertical bar), LBS_OWNERDRAWVARIABLE 0x20 (no horizontal bar),
  // LBS_WANTKEYBOARDINPUT 0x400, LBS_EXTENDEDSEL 0x800, LBS_DISABLENOSCROLL
  // 0x1000, LBS_NOSEL 0x4000; WS_BORDER wraps the items.
  int32_t CreateList(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                     const CFrameStyle* frameStyle);
  int32_t InsertItem(int32_t index, const CWString& text, int32_t stateNumber);
  int32_t DeleteItem(int32_t index);
  void ResetContent();
  int32_t AddStrings(const std::vector<CWString>& texts);
  int32_t InsertStrings(int32_t index, const std::vector<CWString>& texts);
  virtual int32_t SetCurSel(int32_t index);
  int32_t SetSel(int32_t index, int32_t selected);
  int32_t GetSel(int32_t index) const;
  int32_t GetSelectedIndex() const;
  int32_t EnsureVisible(int32_t index);
  void SetTopIndexDirect(int32_t index);
  int32_t GetVPageSize();
  int32_t GetHPageSize();
  int32_t FindStringExact(int32_t start, const CWString& text) const;
  // Makes the list exactly as high as all its items and width wide, both
  // grown by the frame borders, and lays the items out again. With an
  // anchor (the top of what the list hangs under), a list whose bottom would
  // pass the interface height - 10 moves up to end at the anchor instead.
  static constexpr int32_t kNoAnchor = -2147483647 - 1;
  void FitToItems(int32_t width, int32_t anchorTop = kNoAnchor);

  int32_t GetCount() const { return int32_t(m_texts.size()); }
  const CWString& GetItemText(int32_t index) const { return m_texts[size_t(index)]; }
  int32_t GetTopIndex() const { return m_top; }
  int32_t GetCaret() const { return m_caret; }
  int32_t GetVisibleItemCount() const { return int32_t(m_visible.size()); }
  CListItem* GetVisibleItem(int32_t i) const { return m_visible[size_t(i)].get(); }
  uint32_t SelectionMode() const { return m_state & 0x300000; }

 protected:
  // Items shown from `top` (the one cut at the bottom included); *height their height.
  int32_t VisibleCount(int32_t top, int32_t* height, int32_t* lastCut);
  void Layout();
  // Gives the visible items the look of their selection.
  void RemarkItems();
  void UpdateBars();
  int32_t ItemAt(int32_t x, int32_t y);
  int32_t IsMarked(int32_t index) const;
  void Mark(int32_t index, int32_t on);
  void ScrollBy(int32_t items);
  int32_t MaxTop();
  const CFrameStyle* ItemStyle() const { return GetStylePart(m_frameStyle, 3); }

  std::vector<CWString> m_texts;
  std::vector<InterfaceSize> m_sizes;
  std::vector<uint8_t> m_stateNumbers, m_marks;
  int32_t m_caret = -1;
  std::vector<UiRef<CListItem>> m_visible;
  int32_t m_top = 0;
  int32_t m_dragX = 0, m_dragY = 0;
};

// The list of a combo box: its parent is the combo, its selection
// notifications go to the combo's OnListNotify (the index complemented when
// a key made the change).
class CDropDownList : public CListBoxControl {
 public:
  CInterfaceElement* GetParent() override;
  CInterfaceElement* FocusParent() override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t SendListNotify(uint32_t message, intptr_t value) override;
  CComboBoxControl* owner = nullptr;
};
