// Top-level interface windows: children, a message callback, a state word,
// a focus child and a placement animation. Dialogs belong to an owner window
// and pass every message on to it.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/control_ids.h"
#include "ui/element.h"
#include "ui/window_messages.h"

class CInterfaceWindow;
class CInterfaceControl;

// The meaning of the result depends on the message: for WMSG_OPEN, 0 refuses the opening; for keys
// and buttons, nonzero means handled.
typedef int32_t (*InterfaceCallback)(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Window state bits.
enum : uint32_t {
  // The low 13 bits, which GetDrawState returns for a visible window.
  WSTATE_DRAW = 0x1FFF,
  WSTATE_HIDDEN = 0x4000,
  // Set by Create, before the window is in the manager's list. Close and the placement steps do
  // nothing without it.
  WSTATE_OPEN = 0x8000,
  WSTATE_MODAL = 0x10000,
  // Makes StandardDialogCallback call the pauseGame hook with 0 before it closes the dialog.
  WSTATE_RESUME_ON_CLOSE = 0x20000,
  WSTATE_PLACING = 0x40000,
  // HitTest fails, so the mouse reaches the windows beneath.
  WSTATE_MOUSE_TRANSPARENT = 0x100000,
  WSTATE_PAUSES_GAME = 0x200000,
  // Takes effect only while there is a focus child; it is not cleared when the focus is dropped.
  WSTATE_FOCUS_HOLDS_MOUSE = 0x400000,
};

// Style bits the window reads.
enum : uint32_t {
  // The template rectangle is already in screen pixels and is not scaled.
  WSTYLE_UNSCALED = 0x1,
  WSTYLE_CENTRE_H = 0x400,
  WSTYLE_CENTRE_V = 0x800,
  // The rectangle already includes the frame borders, so it is not grown by them.
  WSTYLE_INSIDE_BORDERS = 0x400000,
  WSTYLE_VISIBLE = 0x10000000,
};

// What the toolkit asks of the game; null entries answer 0 or do nothing.
struct InterfaceGameHooks {
  int32_t (*shouldPauseForMessageBox)();
  void (*pauseGame)(int32_t paused);
  // Called before WMSG_OPEN, so it runs even if the callback then refuses the opening.
  void (*beforeModalOpen)();
};
// Replaces the whole set; an entry left null in the argument is switched off.
void SetInterfaceGameHooks(const InterfaceGameHooks& hooks);
const InterfaceGameHooks& GetInterfaceGameHooks();

// Layouts are authored for this size (640 x 480 unless the scheme says otherwise).
void SetInterfaceReferenceSize(int32_t width, int32_t height);
int32_t GetInterfaceReferenceWidth();
int32_t GetInterfaceReferenceHeight();
RECT ScaleLayoutRect(const RECT& rect);
RECT ScaleRectToScreen(const RECT& rect);
RECT ComputeWindowRect(const RECT& templateRect, const CFrameStyle* frameStyle, uint32_t style);

int32_t InterfaceDefaultCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int32_t StandardDialogCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
CInterfaceElement* GetRootWindow(CInterfaceElement* element);

// Children are held by reference, and their order serves both drawing and hit testing. The
// expected sequence is Create or a template, then children, then Open; Close takes the window from
// the manager but leaves the children in place.
class CInterfaceWindow : public CInterfaceElement {
 public:
  CInterfaceWindow() = default;
  ~CInterfaceWindow() override;

  // Lets the manager mark a window closed without sending WMSG_CLOSED, which is Close's task.
  int32_t ClearOpen() override {
    m_state &= ~WSTATE_OPEN;
    return 1;
  }
  int32_t IsOpen() override { return (m_state & WSTATE_OPEN) != 0; }
  CInterfaceElement* GetChild(int32_t index) override;
  int32_t PausesGame() override { return (m_state & WSTATE_PAUSES_GAME) != 0; }
  // -1 stands for hidden, and the manager passes over such windows when it routes keys.
  int32_t GetDrawState() override { return (m_state & WSTATE_HIDDEN) ? -1 : int32_t(m_state & WSTATE_DRAW); }
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  void Draw() override;
  void PrepareDraw() override;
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
  int32_t MoveBy(int32_t dx, int32_t dy) override;
  int32_t Activate(int32_t active) override;
  int32_t OnTimer(uint32_t time) override { return HandleMessage(WMSG_TIMER, 0, intptr_t(time)); }
  void Tick(int32_t steps) override;
  CInterfaceElement* GetFocusChild(int32_t* holdsMouse) override;
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  // Tells the manager that it may look for children inside this element.
  int32_t IsContainer() override { return 1; }
  int32_t IsVisible() override { return !(m_state & WSTATE_HIDDEN); }

  virtual int32_t HandleHotkey(char16_t character);
  virtual int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  virtual int32_t GetWindowKind() { return 0; }
  virtual int32_t Show(int32_t show);
  virtual CInterfaceControl* GetControl(int32_t id);

  int32_t Create(uint32_t style, const RECT& rect, const CFrameStyle* frameStyle);
  int32_t Open(InterfaceCallback callback, intptr_t parameter, int32_t modal, int32_t pausesGame);
  int32_t Close();

  int32_t AddChild(CInterfaceElement* element);
  void InsertChildAtBottom(CInterfaceElement* element);
  void AddChildOnTop(CInterfaceElement* element);
  void MoveChild(CInterfaceElement* element, CInterfaceElement* before);
  int32_t RemoveChild(CInterfaceElement* element);
  void DestroyChildren();
  int32_t GetChildCount() const { return int32_t(m_children.size()); }

  int32_t GetControlText(int32_t id, CWString* text);
  void SetControlText(int32_t id, const CWString& text);
  // Goes through the virtual MoveBy, so the hit rectangle moves along.
  void MoveTo(int32_t x, int32_t y) { MoveBy(x - m_rect.left, y - m_rect.top); }
  int32_t IsModal() const { return (m_state & WSTATE_MODAL) != 0; }
  InterfaceCallback GetCallback() const { return m_callback; }
  uint32_t GetState() const { return m_state; }
  // Changes the bits and nothing else: setting WSTATE_HIDDEN here neither redraws nor changes the
  // pause, as Show does.
  void SetStateBits(uint32_t bits, int32_t on) { m_state = on ? m_state | bits : m_state & ~bits; }
  uint32_t GetStyle() const { return m_style; }
  // The window keeps the bare pointer, so the target has to live until the dialog has closed.
  void SetResultPointer(int32_t* result) { m_result = result; }
  int32_t* GetResultPointer() const { return m_result; }

  void SetPlacement(int32_t direction, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t step);
  int32_t GetPlacement(int32_t* direction, int32_t* startX, int32_t* startY, int32_t* endX, int32_t* endY,
                       int32_t* step) const;
  int32_t HasPlacement() const { return (m_state & WSTATE_PLACING) != 0; }
  void EndPlacement(int32_t toEnd, int32_t toStart, int32_t notify);
  void StepPlacement(int32_t steps);

  void ExtendHitRect(const RECT& rect);
  // Dialog templates (ui/dialog_template.h): builds the window from the
  // template once; nonzero when it was built.
  int32_t LoadTemplate(int32_t templateId, const CFrameStyle* frameStyle, int32_t decorate, int32_t shade,
                       const char* background);
  int32_t CreateFromTemplate(int32_t templateId, int32_t decorate, int32_t shade) {
    return LoadTemplate(templateId, nullptr, decorate, shade, nullptr);
  }
  // The background picture (control 27329) by link name or file name; 0 when the file is missing.
  int32_t SetBackground(const char* name);
  void RemoveBackground();
  void RemoveFramePieces(int32_t pieces, int32_t shade);
  void ShowFramePieces(int32_t pieces, int32_t shade);

 protected:
  int32_t RouteMouse(uint32_t message, int32_t x, int32_t y, int32_t delta, uint32_t mods);
  // Exclusive when the window is modal or the focus child holds the mouse.
  void TakeCapture(int32_t holdsMouse);
  void PlacementPosition(int32_t step, int32_t* x, int32_t* y) const;
  int32_t PlacementSteps() const;

  // Zero means not created: Open refuses such a window, and Create accepts it if it has no
  // children.
  uint32_t m_style = 0;
  InterfaceCallback m_callback = nullptr;
  uint32_t m_state = 0;
  // Written by StandardDialogCallback; null means that nobody wants the result.
  int32_t* m_result = nullptr;
  // A counted reference, so a focus child removed from the list stays alive until the focus is
  // dropped.
  UiRef<CInterfaceElement> m_focus;
  // Runs from bottom to top: the last child is drawn last and is the first to be hit.
  std::vector<UiRef<CInterfaceElement>> m_children;
  // In screen coordinates. Equal left and right mean that it is not set and the element's own test
  // applies.
  RECT m_hitRect{0, 0, 0, 0};
  // Direction, start x and y, end x and y, and the current step, in the order GetPlacement returns
  // them.
  int32_t m_placement[6] = {0, 0, 0, 0, 0, 0};
  // The rectangle as given to Create, before scaling, borders and centring.
  RECT m_templateRect{0, 0, 0, 0};
};

// Has focus and children of its own but no callback in use: messages and capture belong to the
// window it sits in.
class CInterfaceDialog : public CInterfaceWindow {
 public:
  CInterfaceElement* GetParent() override { return m_owner; }
  void SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) override;
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t Show(int32_t show) override;

  // Sets the link without moving the dialog; AttachToOwner does both.
  void SetOwner(CInterfaceElement* owner) { m_owner = owner; }
  CInterfaceElement* GetOwner() const { return m_owner; }
  // Moves the dialog's top-left corner onto the owner's client origin.
  void AttachToOwner(CInterfaceElement* owner);

 private:
  // Not counted, so it does not keep the owner alive; it has to be cleared or replaced before the
  // owner goes away.
  CInterfaceElement* m_owner = nullptr;
};
