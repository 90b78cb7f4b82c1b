// The slide show (template 15580) at the start of the exit sequence:
// numbered full-screen pictures paged with Next and Previous (or any key);
// an optional delay keeps Exit hidden. Its closing leads to the credits.
#pragma once

#include <vector>

#include "engine/Misc/cstring.h"
#include "frontend/screen_manager.h"

// Per number 0-49 the first of "Interface\Bkg\BkgSlideShowN.bmp", ".tga", ".jpg".
void BuildSlideList(std::vector<CString>* slides);

class CSlideShowScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void ShowSlide(size_t index);
  std::vector<CString> m_slides;
  size_t m_current = 0;
  int32_t m_exitDelay = 0;  // 1/30 s; 0 or less: none pending
  uint32_t m_start = 0;
};

CInterfaceWindow* CreateSlideShowScreen();
// After the slide show: the credits, else the program quits.
void ShowCreditsOrQuit();
