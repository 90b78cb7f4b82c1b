// The intro (template 15577): up to ten numbered items played in order,
// each a movie with its sound track or a picture that fades in, stays and
// fades out; Escape skips the rest. Its closing opens the first page.
#pragma once

#include <vector>

#include "engine/Misc/cstring.h"
#include "frontend/screen_manager.h"

class CTextureControl;
class CVideoControl;

struct IntroItem {
  CString path;
  int32_t number = 0;
};

// The items found through the file index: per number 0-9 the first of
// "Video\IntroN.avi", ".wmv", "Interface\IntroN.bmp", ".tga", ".jpg".
std::vector<IntroItem> FindIntroItems();
// The picture timings of item number n in milliseconds: the scheme's values
// "IntroTexture<n>FadeIn", "...Time", "...FadeOut" (seconds), else
// "IntroTextureFadeIn", "IntroTextureTime", "IntroTextureFadeOut", else 1, 3, 1.
void ReadIntroTimings(int32_t number, int32_t* fadeIn, int32_t* show, int32_t* fadeOut);
// A picture's opacity t milliseconds after it started (fade in F, show S,
// fade out O); -1 once it is over.
int32_t IntroPictureAlpha(int64_t t, int32_t fadeIn, int32_t show, int32_t fadeOut);

class CIntroScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void ShowItem(size_t index);
  int32_t Step();  // 0 when the page closed
  void DropControls();

  std::vector<IntroItem> m_items;
  size_t m_current = 0;
  int32_t m_fadeIn = 1000, m_show = 3000, m_fadeOut = 1000;
  UiRef<CVideoControl> m_video;
  UiRef<CTextureControl> m_picture;
  uint32_t m_start = 0;
  int32_t m_started = 0;
  int32_t m_videoEnded = 0;
};

// Opens the intro when it is switched on ("ShowIntro"), not disabled and
// has items; null otherwise.
CInterfaceWindow* OpenIntro();
// Safe mode: the intro never plays.
void DisableIntro();
CInterfaceWindow* CreateIntroScreen();
// The first page after the intro: the profile page when it exists, else the main menu.
void OpenFirstPage();
