// "ui_message TEXT": a framed Yes/No message box with the text, the number
// of its buttons logged.
#include "engine/Misc/codepage.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "ui/button.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/window_manager.h"

namespace {

// The buttons among the children that are not frame, shade or background
// pieces.
int32_t CountButtons(CInterfaceWindow* w) {
  int32_t n = 0;
  for (int32_t i = 0; i < w->GetChildCount(); ++i) {
    auto* c = dynamic_cast<CInterfaceControl*>(w->GetChild(i));
    if (!c || (c->GetId() >= kBackgroundId && c->GetId() <= kScreenShadeId)) continue;
    n += dynamic_cast<CButtonControl*>(c) != nullptr;
  }
  return n;
}

void OpenMessage(const char* text) {
  CWString wide;
  for (const char* c = text ? text : ""; *c; ++c) wide += CodePageToWide(static_cast<unsigned char>(*c));
  if (CInterfaceWindow* box = ShowMessageBox(wide, MESSAGE_BOX_YES_NO, nullptr, nullptr, nullptr, 0, 1, 1))
    LogWarning("ui_message: box opened with %d buttons", CountButtons(box));
}

struct Items {
  Items() {
    CConsoleItemDesc()
        .BuildCmdVoidString("ui_message", OpenMessage)
        .SetHelp("ui_message TEXT: a Yes/No message box with the text.")
        .Register();
  }
} g_items;

}  // namespace
