/*
 * Runs two on-screen editing aids driven by the pointer and the keyboard state. The layout tool
 * finds the window and control under the pointer, moves one of them and prints their rectangles;
 * the camera panel steps, copies and pastes seven view values. Text output and the clipboard go
 * through g_services, which the host sets with SetInterfaceToolServices. Both tools print on rows
 * 30 and 32, and UpdateInterfaceTools runs the camera panel second.
 */
#include "ui/layout_tool.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/input/dik.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

int32_t g_CameraPanelGlobal = 0, g_CameraPanelElement = 0;
// The initialisers follow the struct's order x, y, z, c, a, b, s, so 2.0 belongs to c and 0.3 to
// b. The arrays in CameraPanelUpdate use another order, X, Y, Z, S, C, A, B.
InterfaceViewValues g_InterfaceView{0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.3f, 0.0f};
InterfaceViewValues g_InterfaceViewStep{0.01f, 0.01f, 0.01f, 0.02f, 0.01f, 0.01f, 0.01f};
int32_t g_InterfaceLightingOverride = 0;
int32_t g_InterfaceLight1 = -1, g_InterfaceLight2 = -1, g_InterfaceLight6 = 0, g_InterfaceLight7 = 0,
        g_InterfaceLight4 = 4;
uint32_t g_InterfaceLight3 = 0xFF000000u, g_InterfaceLight5 = 0xFFFFFFFFu;
int32_t g_LayoutToolOn = 0;
float g_InterfaceLightWeight2 = 1.0f, g_InterfaceLightWeight1 = 0.5f;

namespace layout_tool_cpp {

// All entries are null until the host sets them, so each is tested before it is called.
InterfaceToolServices g_services{};

int32_t LayoutRoundAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

void Print(int32_t row, const std::string& text) {
  if (g_services.printAt) g_services.printAt(1, row, text.c_str());
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, as vsnprintf keeps within the buffer and ends it with a
// zero.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Bit 7 of a key's state means that it is down.
bool Held(uint8_t key) {
  const uint8_t* keys = GetInputKeys();
  return keys && (keys[key] & 0x80) != 0;
}
bool Ctrl() { return Held(DIK_LCONTROL) || Held(DIK_RCONTROL); }

// Turns screen pixels back into reference units: 160 at scale 1.6 gives 100. A scale of 0 or less
// returns the value as it is, which avoids the division.
int32_t Unscale(int32_t v, float scale) { return scale > 0 ? LayoutRoundAway(double(v) / scale) : v; }

}  // namespace layout_tool_cpp

using namespace layout_tool_cpp;

void SetInterfaceToolServices(const InterfaceToolServices& services) { g_services = services; }
const InterfaceToolServices& GetInterfaceToolServices() { return g_services; }

// An arrow key code moves the target by a pixel; any other code, such as the 0 of the regular
// update, just refreshes the printed rectangles.
void LayoutToolUpdate(uint32_t keyCode) {
  if (!g_LayoutToolOn) return;
  const int32_t px = GetMouseX8() / 8, py = GetMouseY8() / 8;
  CInterfaceElement* e = InterfaceControlFromPoint(px, py, 0);
  CInterfaceElement* item = nullptr;
  CInterfaceWindow* dialog = nullptr;
  // An interactive control becomes the item and its root window the dialog, unless the control is
  // itself the root. A container under the pointer is taken as the dialog, and its item is
  // searched for below.
  if (e && !e->IsContainer() && e->IsInteractive()) {
    item = e;
    auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(e));
    if (root && root != e && root->IsContainer()) dialog = root;
  } else if (e && e->IsContainer()) {
    dialog = dynamic_cast<CInterfaceWindow*>(e);
  }
  // Children are tried from the last to the first, so of two that overlap the later one is chosen.
  // Right and bottom edges lie outside the rectangle.
  if (dialog && !item)
    for (int32_t i = dialog->GetChildCount() - 1; i >= 0; --i) {
      CInterfaceElement* c = dialog->GetChild(i);
      const RECT& r = c->GetRect();
      if (c->IsInteractive() && px >= r.left && px < r.right && py >= r.top && py < r.bottom) {
        item = c;
        break;
      }
    }
  int32_t dx = 0, dy = 0;
  switch (keyCode) {
    case DIK_UP: dy = -1; break;
    case DIK_DOWN: dy = 1; break;
    case DIK_LEFT: dx = -1; break;
    case DIK_RIGHT: dx = 1; break;
    default: break;
  }
  if (Ctrl()) dx *= 10, dy *= 10;
  if (dx || dy) {
    // Shift moves the whole dialog; without it the arrows move the item alone.
    if (Held(DIK_LSHIFT) || Held(DIK_RSHIFT)) {
      if (dialog) dialog->MoveBy(dx, dy);
    } else if (item) {
      item->MoveElementTo(item->GetRect().left + dx, item->GetRect().top + dy);
    }
  }
  const float sx = GetInterfaceScaleX(), sy = GetInterfaceScaleY();
  Print(30, Format("%dx%d: left, top  width, height    [ 640x480: left, top  width, height]", GetInterfaceWidth(),
                   GetInterfaceHeight()));
  Print(31, "(left, top item'a wzgledem poczatku dialogu)");
  const std::string blank(60, ' ');
  if (dialog) {
    const RECT d = dialog->GetRect();
    const int32_t w = d.right - d.left, h = d.bottom - d.top;
    Print(32, Format("dialog: %d, %d  %d, %d    [ %d, %d  %d, %d ]", d.left, d.top, w, h, Unscale(d.left, sx),
                     Unscale(d.top, sy), Unscale(w, sx), Unscale(h, sy)));
  } else {
    Print(32, "dialog:" + blank);
  }
  if (dialog && item) {
    // Rectangles are read after the move, so the rows show the new place. The item's corner is
    // relative to the dialog: left 130 in a dialog at 100 prints 30.
    const RECT d = dialog->GetRect(), r = item->GetRect();
    const int32_t l = r.left - d.left, t = r.top - d.top, w = r.right - r.left, h = r.bottom - r.top;
    Print(33, Format("item:   %d, %d  %d, %d    [ %d, %d  %d, %d ]", l, t, w, h, Unscale(l, sx), Unscale(t, sy),
                     Unscale(w, sx), Unscale(h, sy)));
  } else {
    Print(33, "item:" + blank);
  }
}

// Global mode wins when both switches are on. In element mode nothing is read or printed unless a
// 3D picture lies under the pointer.
void CameraPanelUpdate() {
  // The seven values in the tools' order X, Y, Z, S, C, A, B: the global
  // ones in global mode, else in element mode those of the 3D picture under
  // the pointer.
  float* global[7] = {&g_InterfaceView.x, &g_InterfaceView.y, &g_InterfaceView.z, &g_InterfaceView.s,
                      &g_InterfaceView.c, &g_InterfaceView.a, &g_InterfaceView.b};
  // Stays null in global mode, and the code below uses that to choose between the element and the
  // global values.
  CInterfaceElement* element = nullptr;
  if (!g_CameraPanelGlobal) {
    if (!g_CameraPanelElement) return;
    element = InterfaceControlFromPoint(GetMouseX8() / 8, GetMouseY8() / 8, 0);
    if (!element || !element->HasCameraView()) return;
  }
  float values[7];
  if (element) element->GetCameraView(values);
  else
    for (int i = 0; i < 7; ++i) values[i] = *global[i];
  const float steps[7] = {g_InterfaceViewStep.x, g_InterfaceViewStep.y, g_InterfaceViewStep.z, g_InterfaceViewStep.s,
                          g_InterfaceViewStep.c, g_InterfaceViewStep.a, g_InterfaceViewStep.b};
  const uint8_t letters[7] = {DIK_X, DIK_Y, DIK_Z, DIK_S, DIK_C, DIK_A, DIK_B};
  // The numpad * raises and / lowers the values whose letters are held; * wins if both are down. A
  // value moves one step on each call for as long as the keys stay down.
  const int32_t sign = Held(DIK_MULTIPLY) ? 1 : Held(DIK_DIVIDE) ? -1 : 0;
  bool changed = false;
  if (sign)
    for (int i = 0; i < 7; ++i)
      if (Held(letters[i])) {
        // Rounding to thousandths keeps float errors from piling up over many steps: 0.3 plus 0.01
        // gives 0.31. A step below 0.0005 would therefore be rounded away again.
        values[i] = float(LayoutRoundAway((double(values[i]) + sign * double(steps[i])) * 1000.0) / 1000.0);
        changed = true;
      }
  if (Ctrl() && Held(DIK_C)) CopyViewParams(values);
  if (Ctrl() && Held(DIK_V)) {
    PasteViewParams(values);
    changed = true;
  }
  // Values are written back after both the stepping and the paste, and just when one of them took
  // place.
  if (changed) {
    if (element) element->SetCameraView(values);
    else
      for (int i = 0; i < 7; ++i) *global[i] = values[i];
  }
  Print(30, "NumPad /:-  NumPad *:+  X,Y,Z,S(speedAlpha),C(cameraZ),A,B  Ctrl-C(copy), Ctrl-V(paste)");
  Print(32, Format("X=%f  Y=%f  Z=%f  spA=%f  camZ=%f  A=%f  B=%f                           ", double(values[0]),
                   double(values[1]), double(values[2]), double(values[3]), double(values[4]), double(values[5]),
                   double(values[6])));
}

void UpdateInterfaceTools() {
  LayoutToolUpdate(0);
  CameraPanelUpdate();
}

void CopyViewParams(const float values[7]) {
  std::string text = Format("%f\t%f\t%f\t%f\t%f\t%f\t%f", double(values[0]), double(values[1]), double(values[2]),
                            double(values[3]), double(values[4]), double(values[5]), double(values[6]));
  // Tabs separate the values, so decimal commas stay unambiguous: 0.3 is written as "0,300000".
  for (char& c : text)
    if (c == '.') c = ',';
  if (g_services.setClipboard) g_services.setClipboard(text.c_str());
}

// Reading stops at the first field that is not a number: "1,5", "2" and "x" set the first two
// values and leave the other five. A tab in the sscanf format matches any white space, so spaces
// and line ends separate values too.
void ParseViewParams(const char* text, float values[7]) {
  std::string t;
  for (const char* p = text; *p; ++p)
    if (*p != '\r') t.push_back(*p == ',' ? '.' : *p);
  float read[7];
  const int n = std::sscanf(t.c_str(), "%f\t%f\t%f\t%f\t%f\t%f\t%f", &read[0], &read[1], &read[2], &read[3],
                            &read[4], &read[5], &read[6]);
  // Empty text makes sscanf return a negative count, and the loop then changes nothing.
  for (int i = 0; i < n && i < 7; ++i) values[i] = read[i];
}

void PasteViewParams(float values[7]) {
  char buffer[1024];
  // Without a clipboard service or clipboard text the values stay as they were.
  if (!g_services.getClipboard || !g_services.getClipboard(buffer, int32_t(sizeof buffer))) return;
  ParseViewParams(buffer, values);
}
