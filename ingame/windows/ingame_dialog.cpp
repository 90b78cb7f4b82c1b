/*
 * Builds and opens in-game dialogs, pauses a single-player game around them, and moves, destroys
 * or scrolls what they contain. OpenDialog hands a dialog from its creator to the window system.
 * CDialogPause remembers between Opened and Closed whether the pause is its own, and
 * DragScrollStep keeps its progress in the caller's RowDragState, so a dialog needs one of its own
 * and passes it with each mouse move.
 */
#include "ingame/windows/ingame_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "game/session/game.h"
#include "ingame/windows/ingame_services.h"
#include "engine/Misc/language.h"
#include "ui/control.h"
#include "ui/interface_settings.h"

CIngameDialog* OpenDialog(CIngameDialog* dialog, int32_t templateId, intptr_t parameter, int32_t modal,
                          int32_t loaderOption, const CFrameStyle* frameStyle) {
  if (!dialog) return nullptr;
  const int32_t built = frameStyle ? dialog->LoadTemplate(templateId, frameStyle, 0, loaderOption, nullptr)
                                   : dialog->LoadTemplate(templateId, nullptr, 1, loaderOption, nullptr);
  // The && skips Open when the template failed, so both failures reach the single Release below.
  const int32_t opened = built && dialog->Open(InterfaceDefaultCallback, parameter, modal, 0);
  if (!opened) {
    dialog->Release();
    return nullptr;
  }
  dialog->Release();
  return dialog;
}

void CDialogPause::Opened() {
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) return;
  const IngameServices& s = GetIngameServices();
  // An existing pause leaves m_paused at 0, so Closed will not lift a pause that something else
  // made.
  if (CGame::IsPaused() || (s.isCaptureActive && s.isCaptureActive())) return;
  CGame::SetPause(1);
  m_paused = 1;
}

void CDialogPause::Closed() {
  if (m_paused && CGame::IsPaused()) CGame::SetPause(0);
  m_paused = 0;
}

void AnchorControlToScreenEdge(CInterfaceWindow* window, CInterfaceControl* control) {
  if (!window || !control) return;
  const RECT& w = window->GetRect();
  const RECT& c = control->GetRect();
  // For a window spanning 100 to 900 on an interface 1000 wide, a control in its left half moves
  // by -100 and one in its right half by +100.
  const int32_t dx = (c.left + c.right) / 2 < (w.left + w.right) / 2 ? -w.left : GetInterfaceWidth() - w.right;
  const int32_t dy = (c.top + c.bottom) / 2 < (w.top + w.bottom) / 2 ? -w.top : GetInterfaceHeight() - w.bottom;
  control->MoveBy(dx, dy);
}

void DestroyControlArray(std::vector<CInterfaceControl*>* controls) {
  for (CInterfaceControl*& c : *controls) {
    if (!c) continue;
    if (c->IsOpen()) c->Destroy();
    c->Release();
    c = nullptr;
  }
  controls->clear();
}

void MoveControlOnto(CInterfaceWindow* window, int32_t id, int32_t ontoId) {
  CInterfaceControl* c = window->GetControl(id);
  CInterfaceControl* onto = window->GetControl(ontoId);
  if (!c || !onto) return;
  c->MoveBy(onto->GetRect().left - c->GetRect().left, onto->GetRect().top - c->GetRect().top);
}

void RemoveControl(CInterfaceWindow* window, int32_t id) {
  if (CInterfaceControl* c = window->GetControl(id)) c->Destroy();
}

CWString TranslatedOrEmpty(const char* key) {
  CWString text;
  if (HasTranslation(key)) Translate(text, key);
  return text;
}

uint32_t StaticStateFromStyle(uint32_t style) {
  uint32_t layout = 0x04000000;
  switch (style & 0x1F) {
    case 0: layout = 0x06000000; break;
    case 1: layout = 0x44000000; break;
    case 2: layout = 0x24000000; break;
    default: break;
  }
  uint32_t state = CommonStateFromStyle(style) + layout;
  if (style & WS_BORDER_STYLE) state |= CSTATE_TEXT_40;
  return state;
}

int32_t DragScrollStep(int32_t x, int32_t y, uint32_t mods, const RECT& area, bool barShown, RowDragState* d) {
  if (!(mods & 0x12)) {
    *d = RowDragState{};
    return kDragNotHandled;
  }
  if (!d->tracking) {
    d->tracking = 1;
    d->startX = x;
    d->startY = y;
    d->moved = 0;
  }
  if (!d->dragging) {
    const int32_t dx = std::abs(x - d->startX), dy = std::abs(y - d->startY);
    // Length estimate without a square root: the longer axis plus half the shorter, so moves of 4
    // and 3 give 4 + 1 = 5.
    const int32_t distance = std::max(dx, dy) + std::min(dx, dy) / 2;
    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom && barShown &&
        distance >= ScaleInterfaceX(5)) {
      d->dragging = 1;
      // The start moves to the current point so that the distance spent on arming does not count
      // towards the first row.
      d->startX = x;
      d->startY = y;
    }
    return kDragNotHandled;
  }
  d->moved += y - d->startY;
  d->startY = y;
  if (std::abs(d->moved) < ScaleInterfaceY(40)) return 0;
  const int32_t step = d->moved < 0 ? 1 : -1;
  // The remainder is dropped too: a single jump of 90 at a threshold of 40 scrolls one row, not
  // two.
  d->moved = 0;
  return step;
}

CWString NewlinesToBreaks(const CWString& text) {
  std::u16string out;
  for (const char16_t* p = text.c_str(); *p; ++p) {
    if (*p == u'\n') out += u"<br>";
    else out += *p;
  }
  return CWString(out.c_str());
}
