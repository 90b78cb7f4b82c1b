#include "ui/control.h"

#include "ui/interface_settings.h"

CInterfaceControl::~CInterfaceControl() {
  if (m_label && m_label->IsOpen()) m_label->Destroy();
}

CInterfaceElement* CInterfaceControl::GetParent() { return m_parent; }

int32_t CInterfaceControl::GetDrawState() {
  if (m_state & CSTATE_HIDDEN) return -1;
  const int32_t s = int32_t(m_state & CSTATE_DRAW);
  if ((m_state & CSTATE_HOVER) && (!m_frameStyle || !m_frameStyle->HasVariant(s))) return int32_t(m_state & 0x3FEF);
  return s;
}

CInterfaceElement* CInterfaceControl::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  return IsVisible() && HitTest(x, y, onlyEnabled) && !(m_state & CSTATE_HIDDEN) ? this : nullptr;
}

int32_t CInterfaceControl::IsAnimating() {
  if ((GetDrawState() != 0 && !(m_state & CSTATE_DISABLED)) || m_layers.empty()) return 0;
  return CInterfaceElement::IsAnimating();
}

int32_t CInterfaceControl::CreateControl(CInterfaceWindow* parent, const RECT& rect, const CFrameStyle* frameStyle,
                                         int32_t id, uint32_t state) {
  if (!parent || !SetRect(rect, frameStyle)) return 0;
  m_parent = parent;
  m_id = id;
  m_state = state | CSTATE_OPEN;
  parent->AddChild(this);
  return 1;
}

void CInterfaceControl::ApplyLabelRule(uint32_t before) {
  if (!m_label || !(m_state & CSTATE_HIDDEN) || (before & CSTATE_HIDDEN)) return;
  const uint32_t labelBefore = m_label->m_state;
  m_label->m_state |= CSTATE_NO_LABEL_HOVER | CSTATE_HIDDEN;
  if (!(labelBefore & CSTATE_HIDDEN)) m_label->Refresh();
}

uint32_t CInterfaceControl::SetState(uint32_t bits, int32_t on) {
  const uint32_t before = m_state;
  m_state = on ? m_state | bits : m_state & ~bits;
  if (m_state != before) {
    Refresh();
    ApplyLabelRule(before);
  }
  return m_state;
}

int32_t CInterfaceControl::Show(int32_t show) {
  const int32_t wasVisible = !(m_state & CSTATE_HIDDEN);
  if (!!show == wasVisible) return wasVisible;
  const uint32_t before = m_state;
  if (show) {
    m_state &= ~CSTATE_HIDDEN;
    if (m_label) m_label->m_state &= ~CSTATE_NO_LABEL_HOVER;
  } else {
    m_state |= CSTATE_HIDDEN;
    ApplyLabelRule(before);
  }
  Refresh();
  return wasVisible;
}

int32_t CInterfaceControl::Enable(int32_t enable) {
  const uint32_t old = m_state & CSTATE_DISABLED;
  SetState(CSTATE_DISABLED, !enable);
  return int32_t(old);
}

int32_t CInterfaceControl::Focus(int32_t holdsMouse) {
  if (m_parent) m_parent->SetFocusChild(this, holdsMouse);
  return 1;
}

void CInterfaceControl::SetHover(int32_t on) { SetState(CSTATE_HOVER, on); }

void CInterfaceControl::Destroy() {
  UiRef<CInterfaceControl> keep(this);
  m_state &= ~CSTATE_OPEN;
  if (m_label) {
    UiRef<CInterfaceControl> label = std::move(m_label);
    if (label->IsOpen()) label->Destroy();
  }
  if (!m_parent) return;
  if (m_parent->GetFocusChild(nullptr) == this) m_parent->SetFocusChild(nullptr, 0);
  m_parent->RemoveChild(this);
}

int32_t CInterfaceControl::SendNotify(uint32_t message, intptr_t lParam) {
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  return root ? root->HandleMessage(message, uintptr_t(intptr_t(m_id)), lParam) : 0;
}

int32_t CCaptionControl::GetTextFlags() {
  int32_t f = (m_state & CSTATE_TEXT_HCENTRE) ? 0 : (m_state & CSTATE_TEXT_RIGHT) ? 8 : 4;
  f |= (m_state & CSTATE_TEXT_BOTTOM) ? 2 : (m_state & CSTATE_TEXT_VCENTRE) ? 0 : 1;
  if (m_state & CSTATE_TEXT_10) f |= 0x10;
  if (m_state & CSTATE_TEXT_40) f |= 0x40;
  return f;
}

int32_t CStaticControl::GetTextFlags() {
  return CCaptionControl::GetTextFlags() | ((m_state & CSTATE_STATIC_NOWRAP) ? 0x20 : 0);
}

CTextureControl::~CTextureControl() {
  if (m_ownsTexture && m_texture) ReleaseTextureRef(&m_texture);
}

void CTextureControl::SetTexture(D3DTexture* texture, int32_t owns, const RECT& source) {
  if (m_ownsTexture && m_texture && m_texture != texture) ReleaseTextureRef(&m_texture);
  m_texture = texture;
  m_ownsTexture = owns;
  m_source = source;
  Refresh();
}

int32_t CVideoControl::Play(int32_t) {
  // No movie player yet: the movie ends at once.
  m_ended = 1;
  return 0;
}

void CVideoControl::Stop(int32_t) {
  if (m_ownsTexture && m_texture) ReleaseTextureRef(&m_texture);
  m_texture = nullptr;
  m_ownsTexture = 0;
}

int32_t CVideoControl::HasEnded() { return m_paused ? 0 : m_ended; }
