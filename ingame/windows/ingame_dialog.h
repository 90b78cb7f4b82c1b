// The base of every window of the running game: a template-built interface
// window that names its kind, the one routine that opens such a dialog, the
// pausing rule of dialogs that hold a single-player game while open, and a
// few helpers the in-game windows share.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ui/scroll_bar.h"
#include "ui/window.h"

class CInterfaceControl;

// Kind numbers the in-game controller tells its windows apart by.
enum : int32_t {
  DIALOG_KIND_NONE = 0,
  DIALOG_KIND_GAME_MENU = 100,
  DIALOG_KIND_CHAT_INPUT = 101,
  DIALOG_KIND_CHAT = 102,
  DIALOG_KIND_MESSAGE_WINDOW = 103,
  DIALOG_KIND_MINIMAP = 104,
  DIALOG_KIND_ALLIANCE = 105,
  DIALOG_KIND_ALLIANCE_PROPOSAL = 106,
  DIALOG_KIND_DEFEAT = 107,
  DIALOG_KIND_DYNAMIC_CONNECTION = 108,
  DIALOG_KIND_MAIN_INTERFACE = 109,
  DIALOG_KIND_PIP = 110,
  DIALOG_KIND_BRIEFING = 111,
  DIALOG_KIND_GOALS = 112,
  DIALOG_KIND_BRIEFINGS_LIST = 113,
  DIALOG_KIND_STATISTICS = 118,
  DIALOG_KIND_CORRUPTION = 119,
};

// Panel kinds besides the resident windows'.
enum : int32_t {
  PANEL_KIND_BUILD = 200,
  PANEL_KIND_AGENTS = 115,
  PANEL_KIND_COMMAND = 400,
  PANEL_KIND_GROUP = 401,
};

class CIngameDialog : public CInterfaceWindow {
 public:
  // The window base's kind slot; 0 for windows that are no in-game dialog.
  int32_t GetDialogKind() { return GetWindowKind(); }
};

// Builds the dialog from its template and opens it with the default
// callback; null (and the caller's reference dropped, which destroys the
// dialog) when the template is missing or the dialog refused to open.
// Otherwise the caller's reference is dropped too and the window manager's
// keeps the dialog alive while it is open.
CIngameDialog* OpenDialog(CIngameDialog* dialog, int32_t templateId, intptr_t parameter, int32_t modal,
                          int32_t loaderOption, const CFrameStyle* frameStyle);

// The pausing rule: a dialog pauses a single-player game when it opens
// (unless the game is paused already or a capture runs) and resumes only
// the pause it made, and only while the game is still paused.
class CDialogPause {
 public:
  void Opened();
  void Closed();
  int32_t Paused() const { return m_paused; }

 private:
  int32_t m_paused = 0;
};

// Moves a control of a full-screen layout so that it keeps its distance to
// the nearer screen edge on both axes (a control at the exact centre counts
// as right of it, or below it).
void AnchorControlToScreenEdge(CInterfaceWindow* window, CInterfaceControl* control);

// Destroys every control of the array that is still open, releases every
// reference and empties the array.
void DestroyControlArray(std::vector<CInterfaceControl*>* controls);

// Moves a control so that its top-left corner lands on the other's.
void MoveControlOnto(CInterfaceWindow* window, int32_t id, int32_t ontoId);
// Destroys a control of the window; nothing when it does not exist.
void RemoveControl(CInterfaceWindow* window, int32_t id);

// A progress bar that never takes the mouse: clicks reach what lies below.
class CIngameProgressBar : public CProgressControl {
 public:
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t HitTest(int32_t, int32_t, int32_t) override { return 0; }
};

// The control state of a static text item's style word (alignment from
// SS_LEFT, SS_CENTER, SS_RIGHT, SS_LEFTNOWORDWRAP; WS_BORDER turns markup on).
uint32_t StaticStateFromStyle(uint32_t style);

// Creates a control through its creation routine; the window holds it, so
// the creation reference is dropped. Null when creation failed.
template <class T, class F>
T* MakeControl(F create) {
  auto* c = new T;
  if (!create(c)) {
    c->Release();
    return nullptr;
  }
  c->Release();
  return c;
}

// Drag scrolling of a row list with the right or middle button held (mods
// 0x12): armed on the first such move, dragging once the pointer moved
// ScaleInterfaceX(5) inside the area while the bar shows; then every
// ScaleInterfaceY(40) of vertical movement scrolls a row (1 down for a move
// up, -1 up). Returns the step (0 none), or kDragNotHandled when the move
// belongs to the window base.
constexpr int32_t kDragNotHandled = 0x7FFFFFFF;
struct RowDragState {
  int32_t tracking = 0, dragging = 0, startX = 0, startY = 0, moved = 0;
};
int32_t DragScrollStep(int32_t x, int32_t y, uint32_t mods, const RECT& area, bool barShown, RowDragState* state);

// The text with every line feed replaced by "<br>".
CWString NewlinesToBreaks(const CWString& text);

// The translated text of a key; empty when the language has no such key.
CWString TranslatedOrEmpty(const char* key);
