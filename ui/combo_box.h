// The combo box: a text field, a list and, for the drop-down kinds, an arrow
// button, all owned by the combo, which routes input to the part holding it,
// opens and closes the list and reports choices with message 5.
#pragma once

#include <cstdint>

#include "ui/button.h"
#include "ui/list_box.h"

// Combo kinds (state bits 16-17).
enum : uint32_t {
  COMBO_SIMPLE = 1,
  COMBO_DROPDOWN = 2,
  COMBO_DROPDOWN_LIST = 3,
  COMBO_HOLDS_MOUSE = 0x40000,
};

class CComboBoxControl;
// The arrow of a drop-down combo: its press toggles the list.
class COwnedButton : public CButtonControl {
 public:
  CInterfaceElement* GetParent() override;
  CInterfaceElement* FocusParent() override;
  int32_t SendNotify(uint32_t message, intptr_t lParam) override;
  CComboBoxControl* owner = nullptr;
};

class CComboBoxControl : public CInterfaceControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t OnKeyUp(uint32_t key, uint32_t mods) override;
  int32_t Activate(int32_t active) override;
  CInterfaceElement* GetFocusChild(int32_t* holdsMouse) override;
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  const CWString& GetCaption() override;
  int32_t SetText(const CWString& text) override;
  int32_t Enable(int32_t enable) override;
  void Destroy() override;

  // CBS_SIMPLE 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST 3; CBS_OWNERDRAWFIXED
  // 0x10, CBS_OWNERDRAWVARIABLE 0x20, CBS_NOINTEGRALHEIGHT 0x400.
  int32_t CreateCombo(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                      const CFrameStyle* frameStyle, const CFrameStyle* listStyle);
  int32_t OnListNotify(uint32_t message, intptr_t n);
  int32_t OnEditNotify(uint32_t message, intptr_t lParam);
  int32_t ToggleList(int32_t flag, intptr_t ignored);
  int32_t SetCurSel(int32_t index);

  uint32_t GetComboKind() const { return (m_state >> 16) & 3; }
  COwnedEdit* GetEdit() const { return m_edit.get(); }
  CDropDownList* GetList() const { return m_list.get(); }
  COwnedButton* GetArrow() const { return m_arrow.get(); }
  int32_t IsListOpen() const { return m_list && m_list->IsVisible(); }

 protected:
  template <class F>
  int32_t ToInner(F f, int32_t without) {
    if (!m_innerFocus) return without;
    UiRef<CInterfaceElement> keep = m_innerFocus;
    return f(keep.get());
  }

  UiRef<COwnedEdit> m_edit;
  UiRef<CDropDownList> m_list;
  UiRef<COwnedButton> m_arrow;
  UiRef<CInterfaceElement> m_innerFocus;

 private:
  // Closes the list and puts the combo back among its siblings.
  void HideList();
  // While the list is open: the sibling the combo stood before.
  UiRef<CInterfaceElement> m_restoreBefore;
  bool m_raised = false;
};
