/*
 * Builds modal-style message boxes in the Win32 manner: a type word picks the button set, the
 * default button and whether the game pauses. ShowMessageBox wraps CreateMessageBox, adding the
 * dialog frame and, when none is showing, a screen shade. CreateMessageBox measures the text and
 * translated captions first, sizes the window from them, then adds label and buttons and opens it.
 * The answer arrives through the callback or the result pointer, not the return value.
 */
#include "ui/message_box.h"

#include <algorithm>

#include "platform/input/vkey.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/dialog_frame.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace message_box_cpp {

const char* const kOk = "translateDialogButtonOK";
const char* const kCancel = "translateDialogButtonCancel";
const char* const kAbort = "translateDialogButtonAbort";
const char* const kRetry = "translateDialogButtonRetry";
const char* const kIgnore = "translateDialogButtonIgnore";
const char* const kYes = "translateDialogButtonYes";
const char* const kNo = "translateDialogButtonNo";

// Rows are indexed by button set and run parallel to kIds and kCounts, so change all three
// together. Short rows are padded with nulls; read only the first kCounts[row] entries.
const char* const kKeys[8][3] = {{kOk},         {kOk, kCancel},  {kAbort, kRetry, kIgnore}, {kYes, kNo, kCancel},
                                 {kYes, kNo},   {kRetry, kCancel}, {kOk},                    {kCancel}};
const int32_t kIds[8][3] = {{CONTROL_OK},
                            {CONTROL_OK, CONTROL_CANCEL},
                            {CONTROL_ABORT, CONTROL_RETRY, CONTROL_IGNORE},
                            {CONTROL_YES, CONTROL_NO, CONTROL_CANCEL},
                            {CONTROL_YES, CONTROL_NO},
                            {CONTROL_RETRY, CONTROL_CANCEL},
                            {CONTROL_OK},
                            {CONTROL_CANCEL}};
const int32_t kCounts[8] = {1, 2, 3, 3, 2, 2, 1, 1};

CInterfaceFont* FontOf(const CFrameStyle* style) {
  const CInterfaceFont* f = style ? GetTextStyle(style, 0) : nullptr;
  return const_cast<CInterfaceFont*>(f ? f : GetInterfaceFont(0));
}

// The box under the screen's corner already lays a shade.
bool ShadeShowing() {
  // Probes the pixel at (1, 1) and climbs to the root window, because the shade is a control of
  // the root.
  CInterfaceWindow* under = InterfaceWindowFromPoint(1, 1, 0);
  auto* root = under ? dynamic_cast<CInterfaceWindow*>(GetRootWindow(under)) : nullptr;
  return root && root->IsContainer() && root->GetControl(kScreenShadeId);
}

// A box of a set without buttons shows OK; Escape answers it as OK too.
int32_t NoButtonsCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_ESCAPE) return StandardDialogCallback(window, WMSG_COMMAND, CONTROL_OK, 0);
  return StandardDialogCallback(window, message, wParam, lParam);
}

// Must match the fallback test in GetMessageBoxButtons: set 9, for example, shows row 0, a lone
// OK, and then needs the callback that maps Escape to OK.
bool HasNoButtons(uint32_t type) { return (type & MESSAGE_BOX_BUTTONS) == 6 || (type & MESSAGE_BOX_BUTTONS) > 7; }

}  // namespace message_box_cpp

using namespace message_box_cpp;

int32_t GetMessageBoxButtons(uint32_t type, const char* const** keys, const int32_t** ids) {
  const uint32_t set = type & MESSAGE_BOX_BUTTONS;
  // Sets 6 and 8-15 have no buttons in the Win32 table; a box nobody could
  // close is shown as MB_OK instead.
  const uint32_t row = set == 6 || set > 7 ? 0 : set;
  *keys = kKeys[row];
  *ids = kIds[row];
  return kCounts[row];
}

CInterfaceWindow* CreateMessageBox(const CWString& text, uint32_t type, InterfaceCallback callback, int32_t* answer,
                                   const CFrameStyle* windowStyle, const CFrameStyle* textStyle, int32_t raise) {
  const char* const* keys;
  const int32_t* ids;
  const int32_t n = GetMessageBoxButtons(type, &keys, &ids);
  if (!windowStyle) windowStyle = GetFrameStyle(0);
  if (!textStyle) textStyle = GetFrameStyle(2);
  const CFrameStyle* buttonStyle = GetFrameStyle(3);
  const int32_t fw = buttonStyle ? buttonStyle->fixedWidth : 0;
  int32_t g = buttonStyle ? buttonStyle->fixedHeight : 0;
  if (g <= 0) {
    // A push-button style without a fixed height would give a degenerate
    // box: its minimum height plus a caption line is the unit instead.
    int32_t lineHeight = 0;
    MeasureRichText(CWString(u"Ag"), 0, FontOf(buttonStyle), 0, &lineHeight, nullptr);
    // Here g is zero or negative and its negation is the minimum height: -20 with a 14 high line
    // gives 20 + 14 + 6 = 40.
    g = -g + std::max(lineHeight, 1) + 6;
  }

  std::vector<CWString> captions;
  captions.resize(size_t(n));
  int32_t bw = 0;
  for (int32_t i = 0; i < n; ++i) {
    Translate(captions[size_t(i)], keys[i]);
    int32_t w = fw;
    if (fw <= 0) {
      int32_t h = 0;
      w = MeasureRichText(captions[size_t(i)], 0, FontOf(buttonStyle), 0, &h, nullptr) +
          (buttonStyle ? buttonStyle->BorderLeft() + buttonStyle->BorderRight() : 0);
    }
    bw = std::max(bw, w);
  }
  // A negative fixed width acts as extra room: -16 with a widest button of 50 makes every button
  // 66 wide.
  const int32_t sw = fw > 0 ? bw : bw - fw;
  int32_t th = 0;
  const int32_t tw = MeasureRichText(text, 0x40, FontOf(textStyle), 0, &th, nullptr);
  // Reserves a gap g on both sides of each button: two buttons of 80 with g = 24 need 160 + 72 =
  // 232.
  int32_t cw = n * sw + (n + 1) * g;
  cw = std::max(cw, tw);
  cw = std::max(cw, 3 * bw);
  const int32_t width = cw + 2 * g - (windowStyle ? windowStyle->fixedWidth : 0);
  // The 5g/2 is half a unit above the text, half below it, one for the buttons and half under
  // them.
  const int32_t height = th + (5 * g) / 2 - (windowStyle ? windowStyle->fixedHeight : 0);

  auto* box = new CInterfaceWindow;
  if (!box->Create(0x10400801, RECT{0, 0, width, height}, windowStyle)) {
    box->Release();
    return nullptr;
  }
  const RECT client = box->GetClientRect();
  auto* label = new CStaticControl;
  const int32_t tl = (client.left + client.right - tw) / 2;
  const RECT textRect{tl, client.top + g / 2, tl + tw, client.top + g / 2 + th};
  const uint32_t textState = CommonStateFromStyle(0x90800001) + 0x44000000 + 0x1000000;
  if (label->Create(textState, textRect, textStyle, box, -1, PLACE_POPUP)) label->SetText(text);
  label->Release();

  const int32_t rowTop = client.bottom - (3 * g) / 2;
  int32_t x = (client.left + client.right - (n * sw + (n - 1) * g)) / 2;
  // Zero-based index from bits 8 to 10, so 0x100 makes the second button the default. An index of
  // n or more leaves the box without a default.
  const int32_t defaultButton = int32_t((type >> 8) & 7);
  for (int32_t i = 0; i < n; ++i, x += sw + g) {
    auto* b = new CButtonControl;
    const uint32_t style = 0x90000000u | (i == defaultButton ? 1u : 0u);
    if (!b->CreateButton(captions[size_t(i)], style, 0, RECT{x, rowTop, x + sw, rowTop + g}, box, ids[i],
                         buttonStyle) &&
        b->IsOpen())
      b->Destroy();
    b->Release();
  }
  // Lifts the box so that its button row lands where its top edge was: top 300 and row 420 move it
  // up by 120.
  if (raise) box->MoveBy(0, -(rowTop - box->GetRect().top));
  const InterfaceGameHooks& hooks = GetInterfaceGameHooks();
  if ((type & MESSAGE_BOX_PAUSES) && hooks.shouldPauseForMessageBox && hooks.shouldPauseForMessageBox()) {
    // Records that this box asked for the pause, which the refusal path below checks before
    // resuming.
    box->SetStateBits(WSTATE_RESUME_ON_CLOSE, 1);
    if (hooks.pauseGame) hooks.pauseGame(1);
  }
  if (!callback) callback = HasNoButtons(type) ? NoButtonsCallback : StandardDialogCallback;
  if (!box->Open(callback, (type & 0x2000) ? 0 : 1, 1, 0)) {
    // A refused box gives the pause back.
    if ((box->GetState() & WSTATE_RESUME_ON_CLOSE) && hooks.pauseGame) hooks.pauseGame(0);
    box->Release();
    return nullptr;
  }
  // Written only once the box is open, so after a null return the caller's variable keeps its old
  // value.
  if (answer) {
    *answer = -1;
    box->SetResultPointer(answer);
  }
  // Drops the creating reference, so the returned pointer gives the caller none to release.
  box->Release();
  return box;
}

CInterfaceWindow* ShowMessageBox(const CWString& text, uint32_t type, InterfaceCallback callback, int32_t* answer,
                                 const CFrameStyle* textStyle, int32_t raise, int32_t decorate, int32_t shade) {
  // Asked before the new box exists, so the probe sees only what was already on screen and a
  // second shade is not laid over the first.
  if (decorate && shade && ShadeShowing()) shade = 0;
  CInterfaceWindow* box = CreateMessageBox(text, type, callback, answer, nullptr, textStyle, raise);
  if (box && decorate) BuildDialogFrame(box, shade);
  return box;
}
