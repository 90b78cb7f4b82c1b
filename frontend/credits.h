// The credits (template 15579): a text from numbered translation keys
// scrolled up the screen three times; a key or a mouse button ends them, and
// their closing ends the program.
#pragma once

#include "engine/Misc/cstring.h"
#include "frontend/screen_manager.h"

class CAutoScrollTextBox;

// The credits text: `lead` newlines, "translateCredits0" and a gap when
// translated, "translateCredits", each translated "translateCredits1".."10"
// after a gap, the lead again; empty without "translateCredits".
CWString BuildCreditsText(int32_t lead, int32_t gap);

class CCreditsScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  UiRef<CAutoScrollTextBox> m_text;
};

CInterfaceWindow* CreateCreditsScreen();
