/*
 * Combines an edit, an arrow button and a list into one combo control. The parts are created in
 * the window, taken out of its children and held by the combo, which offers them as its own
 * children. m_innerFocus names the part in use, and mouse and key input is passed on through
 * ToInner. The arrow or a click on the edit opens and closes the list through ToggleList; a
 * selection comes back through OnListNotify, which fills the edit and tells the root window. An
 * open list raises the combo above its siblings, and HideList must run to put it back.
 */
#include "ui/combo_box.h"

#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

// The combo stands in as parent, so the focus calls made by the button's press and release reach
// the combo's SetFocusChild instead of the window's.
CInterfaceElement* COwnedButton::GetParent() { return owner; }
CInterfaceElement* COwnedButton::FocusParent() { return owner; }

// The arrow is created with id 0 rather than -1, which lets the button code send the WMSG_COMMAND
// handled here.
int32_t COwnedButton::SendNotify(uint32_t message, intptr_t lParam) {
  if (!owner) return 0;
  // Presses toggle the list; other input goes to the window as the combo's.
  if (message == WMSG_COMMAND) return owner->ToggleList(0, lParam);
  return owner->SendNotify(message, lParam);
}

int32_t CComboBoxControl::CreateCombo(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                      const CFrameStyle* frameStyle, const CFrameStyle* listStyle) {
  if (!parent) return 0;
  const CFrameStyle* s = frameStyle ? frameStyle : ::GetFrameStyle(32);
  uint32_t state = CommonStateFromStyle(style);
  const bool noIntegral = (style & 0x400) != 0;
  if (noIntegral) state |= 0x80000;
  const bool disabled = (state & CSTATE_DISABLED) != 0;
  const uint32_t popup = PlacementFromStyle(style);
  RECT r = rect;
  // From here on the layout is in pixels, which is why the parts and the combo itself are created
  // as popups.
  if (!(popup & PLACE_POPUP)) {
    const RECT c = parent->GetClientRect();
    r = RECT{ScaleInterfaceX(rect.left) + c.left, ScaleInterfaceY(rect.top) + c.top,
             ScaleInterfaceX(rect.right) + c.left, ScaleInterfaceY(rect.bottom) + c.top};
  }
  const CInterfaceFont* font = GetTextStyle(s, 0);
  const int32_t line = font ? font->LineHeight() : 0;
  const int32_t fixedHeight = s ? s->fixedHeight : 0;
  RECT e = r;
  e.bottom = r.top + line - fixedHeight;
  const uint32_t type = style & 3;
  const uint32_t partStyle = WS_POPUP_STYLE | WS_VISIBLE_STYLE | (disabled ? WS_DISABLED_STYLE : 0u) |
                             (noIntegral ? WS_BORDER_STYLE : 0u);
  // The list takes what is left below the edit, at full width, since the arrow's space is cut from
  // the edit only later.
  RECT listRect{r.left, e.bottom, r.right, r.bottom};
  // Type 0 gets no parts at all.
  if (type == 0) return Create(state & ~CSTATE_DISABLED, r, ::GetFrameStyle(2), parent, id, PLACE_POPUP);
  if (type == COMBO_DROPDOWN || type == COMBO_DROPDOWN_LIST) {
    // The arrow is a square at the right end. An edit from x 10 to 110 that is 20 high gives an
    // arrow at 90 to 110 and leaves 10 to 90 for the edit.
    const RECT a{e.right - (e.bottom - e.top), e.top, e.right, e.bottom};
    const CFrameStyle* arrowStyle = GetStylePart(s, 5);
    if (!arrowStyle) arrowStyle = ::GetFrameStyle(27);
    auto arrow = UiRef<COwnedButton>::Adopt(new COwnedButton);
    arrow->owner = this;
    if (arrow->CreateButton(CWString(), disabled ? 0x98000000u : 0x90000000u, 0, a, parent, 0, arrowStyle)) {
      // Leaving the part among the window's children would make it a child of both the window and
      // the combo.
      parent->RemoveChild(arrow.get());
      m_arrow = arrow;
    }
    e.right = a.left;
  }
  auto edit = UiRef<COwnedEdit>::Adopt(new COwnedEdit);
  edit->owner = this;
  if (edit->CreateEdit(partStyle | (type == COMBO_DROPDOWN_LIST ? 0x800u : 0u), e, parent, 0, s)) {
    parent->RemoveChild(edit.get());
    m_edit = edit;
  }
  const CFrameStyle* ls = listStyle ? listStyle : GetStylePart(s, 4);
  if (!ls) ls = ::GetFrameStyle(6);
  const CFrameStyle* itemStyle = GetStylePart(ls, 3);
  const CInterfaceFont* itemFont = GetTextStyle(itemStyle, 0);
  const int32_t itemLine = itemFont ? itemFont->LineHeight() : 0;
  // No list is made unless there is room for one item line, corrected by fixedHeight, and some
  // height at all.
  if (listRect.bottom - listRect.top >= itemLine - fixedHeight && listRect.bottom > listRect.top) {
    auto list = UiRef<CDropDownList>::Adopt(new CDropDownList);
    list->owner = this;
    // A simple combo shows its list from the start; the others keep it hidden until ToggleList.
    uint32_t listStyleBits = WS_POPUP_STYLE | (type == COMBO_SIMPLE ? WS_VISIBLE_STYLE : 0u) |
                             (disabled ? WS_DISABLED_STYLE : 0u) | (noIntegral ? WS_BORDER_STYLE : 0u) |
                             (style & 0x30);
    if (list->CreateList(listStyleBits, listRect, parent, 0, ls)) {
      parent->RemoveChild(list.get());
      m_list = list;
      // The type enters the state only once the list exists.
      state |= type << 16;
    }
  }
  // The combo itself drops the disabled bit; the edit carries it, and HitTest, Activate and
  // ToggleList look there.
  return Create(state & ~CSTATE_DISABLED, r, ::GetFrameStyle(2), parent, id, PLACE_POPUP);
}

// Without an arrow the list moves up to index 1.
CInterfaceElement* CComboBoxControl::GetChild(int32_t index) {
  switch (index) {
    case 0: return m_edit.get();
    case 1: return m_arrow ? static_cast<CInterfaceElement*>(m_arrow.get()) : m_list.get();
    case 2: return m_arrow ? m_list.get() : nullptr;
    default: return nullptr;
  }
}

int32_t CComboBoxControl::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (onlyEnabled && m_edit && (m_edit->GetState() & CSTATE_DISABLED)) return 0;
  return CInterfaceElement::HitTest(x, y, onlyEnabled);
}

// The first part hit wins, in the order arrow, edit, list. A point inside the combo but outside
// its parts gives null.
CInterfaceElement* CComboBoxControl::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (!IsVisible()) return nullptr;
  if (m_arrow)
    if (CInterfaceElement* e = m_arrow->ChildFromPoint(x, y, onlyEnabled)) return e;
  if (m_edit)
    if (CInterfaceElement* e = m_edit->ChildFromPoint(x, y, onlyEnabled)) return e;
  if (m_list)
    if (CInterfaceElement* e = m_list->ChildFromPoint(x, y, onlyEnabled)) return e;
  return nullptr;
}

int32_t CComboBoxControl::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnMouseMove(x, y, mods); }, 1);
}
int32_t CComboBoxControl::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnMouseWheel(x, y, delta, mods); }, 0);
}
int32_t CComboBoxControl::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnLButtonUp(x, y, mods); }, 0);
}
int32_t CComboBoxControl::OnLClick(int32_t x, int32_t y, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnLClick(x, y, mods); }, 0);
}
int32_t CComboBoxControl::OnKeyDown(uint32_t key, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnKeyDown(key, mods); }, 0);
}
int32_t CComboBoxControl::OnKeyUp(uint32_t key, uint32_t mods) {
  return ToInner([&](CInterfaceElement* e) { return e->OnKeyUp(key, mods); }, 0);
}

int32_t CComboBoxControl::OnLButtonDown(int32_t x, int32_t y, uint32_t mods) {
  UiRef<CComboBoxControl> keep(this);
  CInterfaceElement* part = ChildFromPoint(x, y, 1);
  if (part && (part == m_arrow.get() || part == m_list.get() || part->GetParent() == m_list.get())) {
    // Set before the press is passed on, so the moves and release that follow reach the same part.
    // SetFocusChild, called from the arrow's press, then sees no change of part and activates
    // nothing.
    m_innerFocus = part;
    part->OnLButtonDown(x, y, mods);
    return 0;
  }
  m_innerFocus = part;
  // A press on the edit or beside the parts closes an open drop-down list.
  Activate(0);
  if (m_parent) m_parent->SetFocusChild(nullptr, 0);
  return 0;
}

int32_t CComboBoxControl::Activate(int32_t active) {
  if (!m_edit || (m_edit->GetState() & CSTATE_DISABLED)) return 0;
  UiRef<CComboBoxControl> keep(this);
  if (m_innerFocus) {
    // The local reference keeps the part alive if its Activate changes m_innerFocus.
    UiRef<CInterfaceElement> f = m_innerFocus;
    f->Activate(active);
  }
  const uint32_t kind = GetComboKind();
  // Losing activation closes a drop-down list; a simple combo's list stays open.
  if (!active && (kind == COMBO_DROPDOWN || kind == COMBO_DROPDOWN_LIST) && m_list && m_list->IsVisible()) {
    HideList();
  }
  return 1;
}

CInterfaceElement* CComboBoxControl::GetFocusChild(int32_t* holdsMouse) {
  if (holdsMouse) *holdsMouse = (m_state & COMBO_HOLDS_MOUSE) != 0;
  return m_innerFocus.get();
}

void CComboBoxControl::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  UiRef<CComboBoxControl> keep(this);
  // Clearing the inner focus does not give up the combo's place in the window: it stays the focus
  // child there, with the mouse hold set.
  if (!child) {
    m_innerFocus = UiRef<CInterfaceElement>();
    m_state &= ~COMBO_HOLDS_MOUSE;
    if (m_parent) m_parent->SetFocusChild(this, 1);
    return;
  }
  m_state = holdsMouse ? m_state | COMBO_HOLDS_MOUSE : m_state & ~COMBO_HOLDS_MOUSE;
  // Activation is passed on only when the part changes; the same part again just updates the mouse
  // flag. The new part is stored before its Activate runs, so calls from there already find it.
  if (child != m_innerFocus.get()) {
    UiRef<CInterfaceElement> old = std::move(m_innerFocus);
    if (old) old->Activate(0);
    m_innerFocus = child;
    child->Activate(1);
  }
  if (m_parent) m_parent->SetFocusChild(this, holdsMouse);
}

const CWString& CComboBoxControl::GetCaption() { return m_edit ? m_edit->GetText() : EmptyInterfaceText(); }

int32_t CComboBoxControl::SetText(const CWString& text) { return m_edit ? m_edit->SetText(text) : 0; }

int32_t CComboBoxControl::Enable(int32_t enable) {
  const uint32_t kind = GetComboKind();
  // The list is closed before the parts are disabled, which also restores the combo's place among
  // its siblings.
  if (!enable && (kind == COMBO_DROPDOWN || kind == COMBO_DROPDOWN_LIST) && m_list && m_list->IsVisible()) {
    HideList();
  }
  // Returns the edit's previous disabled bit: nonzero if the combo was disabled before.
  const int32_t old = m_edit ? int32_t(m_edit->GetState() & CSTATE_DISABLED) : 0;
  if (m_edit) m_edit->Enable(enable);
  if (m_arrow) m_arrow->Enable(enable);
  if (m_list) m_list->Enable(enable);
  return old;
}

void CComboBoxControl::Destroy() {
  UiRef<CComboBoxControl> keep(this);
  m_innerFocus = UiRef<CInterfaceElement>();
  m_restoreBefore = UiRef<CInterfaceElement>();
  m_arrow = UiRef<COwnedButton>();
  m_list = UiRef<CDropDownList>();
  m_edit = UiRef<COwnedEdit>();
  CInterfaceControl::Destroy();
}

int32_t CComboBoxControl::OnListNotify(uint32_t message, intptr_t n) {
  if (message != WMSG_LIST_SELECTION || !m_list) return 1;
  UiRef<CComboBoxControl> keep(this);
  // A negative n carries the index as its complement: -3 means item 2. The edit text follows
  // either way, but only a plain index closes the list.
  const int32_t index = int32_t(n < 0 ? ~n : n);
  if (m_edit && index >= 0 && index < m_list->GetCount()) m_edit->SetText(m_list->GetItemText(index));
  if (n >= 0) Activate(0);
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  // The window gets n unchanged and so can tell the two cases apart.
  if (root) root->HandleMessage(WMSG_COMBO_SELECTION, uintptr_t(intptr_t(m_id)), n);
  return 1;
}

int32_t CComboBoxControl::OnEditNotify(uint32_t message, intptr_t lParam) {
  // A click on the edit acts like the arrow.
  if (message == WMSG_LCLICK) return ToggleList(0, lParam);
  UiRef<CComboBoxControl> keep(this);
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  if (root) {
    // Other edit messages go out under the combo's id, each followed by WMSG_COMBO_SELECTION.
    root->HandleMessage(message, uintptr_t(intptr_t(m_id)), 0);
    root->HandleMessage(WMSG_COMBO_SELECTION, uintptr_t(intptr_t(m_id)), 0);
  }
  return 1;
}

int32_t CComboBoxControl::ToggleList(int32_t flag, intptr_t) {
  const uint32_t kind = GetComboKind();
  if (flag || (kind != COMBO_DROPDOWN && kind != COMBO_DROPDOWN_LIST) || !m_list || !m_edit ||
      (m_edit->GetState() & CSTATE_DISABLED))
    return 1;
  UiRef<CComboBoxControl> keep(this);
  if (m_list->IsVisible()) {
    HideList();
    return 1;
  }
  // The open list lies over the controls after the combo: the combo is drawn
  // last and hit first until the list closes again.
  if (m_parent) {
    const int32_t n = m_parent->GetChildCount();
    int32_t i = 0;
    while (i < n && m_parent->GetChild(i) != this) ++i;
    // Remembers the sibling after the combo so that HideList can put it back in front of it; null
    // means the combo was last. With children A, combo, B this is B.
    m_restoreBefore = i + 1 < n ? UiRef<CInterfaceElement>(m_parent->GetChild(i + 1)) : UiRef<CInterfaceElement>();
    m_raised = i < n;
    if (m_raised) m_parent->AddChildOnTop(this);
  }
  m_list->Show(1);
  m_list->Refresh();
  SetFocusChild(m_list.get(), 0);
  // A list opened without a selection starts at its first item, and the edit takes that text.
  if (m_list->GetCount() > 0 && m_list->GetSelectedIndex() < 0) SetCurSel(0);
  return 1;
}

void CComboBoxControl::HideList() {
  UiRef<CComboBoxControl> keep(this);
  // Only the list loses the inner focus here; if the arrow or edit has it, it stays.
  if (m_innerFocus.get() == m_list.get()) m_innerFocus = UiRef<CInterfaceElement>();
  if (m_list) m_list->Show(0);
  // m_raised makes sure the order is restored once, and only after ToggleList changed it.
  if (m_raised && m_parent) m_parent->MoveChild(this, m_restoreBefore.get());
  m_raised = false;
  m_restoreBefore = UiRef<CInterfaceElement>();
}

int32_t CComboBoxControl::SetCurSel(int32_t index) {
  // A negative index still goes to the list, but the result is -1 and the edit keeps its text.
  if (!m_list || m_list->SetCurSel(index) < 0 || index < 0) return -1;
  if (m_edit) m_edit->SetText(m_list->GetItemText(index));
  return index;
}
