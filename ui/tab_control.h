// A row of tabs above a framed page area that shows one page window at a
// time. Pages are dialogs owned by the tab control, so their controls report
// to the window holding it.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/control.h"

class CTabControl;

// Stands for one tab in the row. It is handed out as an ordinary interface element, and its
// caption is drawn with no text flags set.
class CTabElement : public CInterfaceElement {
 public:
  CInterfaceElement* GetParent() override;
  int32_t GetDrawState() override;
  const CWString& GetText() override { return caption; }
  int32_t GetTextFlags() override { return 0; }
  // A matching key presses the tab at its centre.
  int32_t MatchHotkey(char16_t character);

  // A plain pointer that holds no reference, so a tab does not keep its control alive; null until
  // it is set.
  CTabControl* owner = nullptr;
  CWString caption;
  // -1 matches no typed character, because a char16_t widened to int32_t is never negative.
  int32_t hotkey = -1;
};

class CTabControl : public CInterfaceControl {
 public:
  ~CTabControl() override;
  CInterfaceElement* GetChild(int32_t index) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t OnKeyUp(uint32_t key, uint32_t mods) override;
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  CInterfaceElement* GetFocusChild(int32_t* holdsMouse) override;
  CInterfaceControl* FindById(int32_t id) override;
  int32_t MatchHotkey(char16_t character) override;
  void Destroy() override;

  // The frame begins below the row of tabs (frame style 8 by default).
  int32_t CreateTabs(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                     const CFrameStyle* frameStyle);
  int32_t InsertItem(int32_t index, CInterfaceDialog* page, const CWString& caption, const CFrameStyle* tabStyle);
  int32_t DeleteItem(int32_t index);
  int32_t SetCurSel(int32_t index);
  int32_t GetCurSel() const { return m_current; }
  int32_t GetCount() const { return int32_t(m_tabs.size()); }
  // The index is not checked: callers must keep it between 0 and GetCount() - 1. The -1 that
  // GetCurSel() returns with nothing selected would turn into a huge size_t here.
  CTabElement* GetTab(int32_t i) const { return m_tabs[size_t(i)].get(); }
  CInterfaceDialog* GetPage(int32_t i) const { return m_pages[size_t(i)].get(); }

 private:
  // Null when nothing is selected or the index is past the end. The bound is the size of m_tabs
  // while the read is from m_pages, so both lists must keep the same length.
  CInterfaceDialog* CurrentPage() const {
    return m_current >= 0 && m_current < GetCount() ? m_pages[size_t(m_current)].get() : nullptr;
  }
  // Runs f on the current page and returns its answer, or returns `without` when there is no
  // current page.
  template <class F>
  int32_t ToPage(F f, int32_t without) {
    CInterfaceDialog* page = CurrentPage();
    if (!page) return without;
    // The extra reference keeps the page alive until f returns, even if f makes the control drop
    // that page.
    UiRef<CInterfaceDialog> keep(page);
    return f(page);
  }

  // Entry i here belongs to entry i of m_tabs, so insertions and removals must touch both lists at
  // the same index.
  std::vector<UiRef<CInterfaceDialog>> m_pages;
  std::vector<UiRef<CTabElement>> m_tabs;
  int32_t m_current = -1;
};
