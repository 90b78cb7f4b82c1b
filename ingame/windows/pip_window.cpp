/*
 * Runs the small second-camera window: it opens it, keeps it placed below the main window's menu
 * button, slides it in and out, and turns its three buttons into calls on the in-game services.
 * Whether the view is on and which camera it uses lives in those services, and applyPipState is
 * called after a move or a finished slide so that they follow the window. Opening and the timer
 * both lead to Place, which yields to a running slide.
 */
#include "ingame/windows/pip_window.h"

#include "ingame/windows/ingame_services.h"
#include "ingame/windows/main_interface.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace pip_window_cpp {

const struct {
  int32_t id;
  const char* key;
  int32_t shortcut;
} kTips[] = {{PIP_FIRST_PERSON_BUTTON, "translateTooltipSetPIPFPPMode", 468},
             {PIP_FOLLOW_BUTTON, "translateTooltipSetPIPObject", 469},
             {PIP_HIDE_BUTTON, "translateTooltipHidePIP", 467}};

}  // namespace pip_window_cpp

using namespace pip_window_cpp;

CPipWindow* CreatePipWindow() {
  auto* w = new CPipWindow;
  if (!w->LoadTemplate(kPipTemplate, nullptr, 1, 0, nullptr) || !w->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    w->Release();
    return nullptr;
  }
  // The creation reference is given up on success too, so the caller gets a pointer it does not
  // own and must not release.
  w->Release();
  return w;
}

CPipWindow::~CPipWindow() { DestroyTooltips(); }

void CPipWindow::DestroyTooltips() {
  for (auto& l : m_tooltips)
    if (l && l->IsOpen()) l->CloseElement();
  m_tooltips.clear();
}

void CPipWindow::RefreshTooltips(int32_t, int32_t) {
  // Dropping the old labels first keeps repeated calls from piling them up, and leaves none when
  // tooltips are disabled.
  DestroyTooltips();
  const IngameServices& s = GetIngameServices();
  if (s.toolTipsDisabled()) return;
  for (const auto& t : kTips) {
    CInterfaceControl* c = GetControl(t.id);
    CWString text = TranslatedOrEmpty(t.key);
    if (!c || text.IsEmpty()) continue;
    s.appendShortcutKeyText(t.shortcut, &text);
    auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
    if (label->Create(text, c, nullptr, 0x800000)) m_tooltips.push_back(label);
  }
}

int32_t CPipWindow::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  // A point the base test rejects still counts when it falls on one of the visible buttons.
  if (CInterfaceWindow::HitTest(x, y, onlyEnabled)) return 1;
  for (int32_t id : {PIP_HIDE_BUTTON, PIP_FIRST_PERSON_BUTTON, PIP_FOLLOW_BUTTON})
    if (CInterfaceControl* c = GetControl(id); c && c->IsVisible() && c->ChildFromPoint(x, y, onlyEnabled)) return 1;
  return 0;
}

RECT CPipWindow::GetFrameRect() {
  CInterfaceControl* frame = GetControl(PIP_FRAME);
  return frame ? frame->GetRect() : RECT{0, 0, 0, 0};
}

void CPipWindow::UpdateFirstPersonButton() {
  const IngameServices& s = GetIngameServices();
  if (CInterfaceControl* c = GetControl(PIP_FIRST_PERSON_BUTTON)) c->SetCheck(s.isPipOn() && s.isPipFirstPerson());
}

POINT CPipWindow::ComputePlace() {
  int32_t y = 0;
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
    if (auto* main = dynamic_cast<CIngameInterface*>(GetInterfaceWindow(i))) {
      CInterfaceControl* menu = main->GetControl(MAIN_MENU_BUTTON);
      y = menu ? menu->GetRect().bottom : main->GetRect().top;
      break;
    }
  y += ScaleInterfaceX(10);
  // The y must be settled first, because the window's bottom edge goes into the search for x. With
  // a menu bottom of 40, a scaled margin of 10 and a height of 200, y is 50 and the edge passed is
  // 250.
  const int32_t x = AgentsPanelClearLeft(y + (m_rect.bottom - m_rect.top), ScaleInterfaceX(10), ScaleInterfaceX(10));
  return POINT{x, y};
}

void CPipWindow::Place() {
  if (HasPlacement()) return;
  const POINT p = ComputePlace();
  // The timer calls this again and again, so an unchanged place must end here without a move or
  // applyPipState.
  if (p.x == m_rect.left && p.y == m_rect.top) return;
  MoveTo(p.x, p.y);
  if (IsVisible()) GetIngameServices().applyPipState();
}

void CPipWindow::ShowPip(int32_t show, int32_t animate) {
  if (animate) {
    // Sliding out needs a visible window as well, so it is shown whatever the value of show. A
    // window 200 high starts or ends at y = -200, just above the screen.
    Show(1);
    const POINT p = ComputePlace();
    MoveTo(p.x, p.y);
    const int32_t h = m_rect.bottom - m_rect.top;
    if (show) SetPlacement(0, p.x, -h, p.x, p.y, 0);
    else SetPlacement(0, p.x, p.y, p.x, -h, 0);
    return;
  }
  // A slide still running has to end first, or Place would return without moving the window.
  if (HasPlacement()) EndPlacement(1, 0, 0);
  Show(show);
  if (show) Place();
}

int32_t CPipWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN:
      RefreshTooltips(0, 1);
      Place();
      break;
    case WMSG_CLOSED: DestroyTooltips(); break;
    case WMSG_COMMAND:
      if (wParam == uintptr_t(PIP_HIDE_BUTTON)) {
        s.setPipMode(1, 1);
        return 1;
      }
      if (wParam == uintptr_t(PIP_FIRST_PERSON_BUTTON)) {
        s.setPipFirstPersonMode();
        UpdateFirstPersonButton();
      }
      if (wParam == uintptr_t(PIP_FOLLOW_BUTTON)) {
        s.setPipObject();
        UpdateFirstPersonButton();
      }
      break;
    case WMSG_PLACEMENT_ENDED: s.applyPipState(); break;
    case WMSG_TIMER:
      if (IsVisible()) Place();
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}
