/*
 * Finds the numbered intro items, plays them in turn on one page and then opens the first regular
 * page. The open message collects the items and shows the first; each timer message runs Step,
 * which lets the current item go on, shows the next or closes the page. ShowItem leaves just one
 * of m_video and m_picture set, and that decides how the end is noticed: by a flag for a movie, by
 * the interface clock for a picture. The closed message follows the same path after the last item
 * and after Escape.
 */
#include "frontend/intro.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "platform/input/vkey.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/scheme.h"
#include "ui/screen_registry.h"
#include "ui/window_manager.h"

namespace intro_cpp {

constexpr int32_t kPicture = 2627, kVideo = 2628;
int32_t g_disabled = 0;

bool IsVideo(const CString& path) {
  const char* dot = std::strrchr(path.c_str(), '.');
  return dot && (strcasecmp(dot + 1, "avi") == 0 || strcasecmp(dot + 1, "wmv") == 0);
}

// Full width, vertically centred, for a picture or movie of w x h.
RECT ItemRect(int32_t w, int32_t h, int32_t useAspect) {
  const int32_t width = GetInterfaceWidth(), height = GetInterfaceHeight();
  // A 640 x 480 movie on a 1920 x 1080 screen becomes 1440 high with top -180, so it reaches 180
  // pixels past both the upper and lower edge. The product is 64-bit against overflow, and a width
  // of 0 or less keeps the given height instead of dividing by it.
  int32_t shown = w <= 0 ? h : int32_t(int64_t(width) * h / w);
  if (useAspect && GetInterfaceScaleX() > 0)
    shown = int32_t(std::lround(double(shown) / GetInterfaceScaleX() * GetInterfaceScaleY()));
  const int32_t top = (height - shown) / 2;
  return RECT{0, top, width, top + shown};
}

// A picture timing in whole milliseconds: the item's own scheme value, else
// the general one, else the default seconds.
int32_t SchemeMilliseconds(const char* itemKey, const char* generalKey, int32_t defaultSeconds) {
  for (const char* key : {itemKey, generalKey}) {
    CString line;
    if (!GetSchemeSectionFirstLine(key, &line)) continue;
    float seconds = 0;
    // "1.5" gives 1500. Text that is no number, a negative value or one of a day or more is passed
    // over for the next key; the upper bound also keeps the milliseconds within 32 bits.
    if (std::sscanf(line.c_str(), "%f", &seconds) == 1 && seconds >= 0 && seconds < 86400) return int32_t(seconds * 1000);
  }
  return defaultSeconds * 1000;
}

}  // namespace intro_cpp

using namespace intro_cpp;

std::vector<IntroItem> FindIntroItems() {
  std::vector<IntroItem> items;
  for (int32_t n = 0; n <= 9; ++n) {
    CString candidates[5];
    candidates[0].Format("Video\\Intro%d.avi", n);
    candidates[1].Format("Video\\Intro%d.wmv", n);
    candidates[2].Format("Interface\\Intro%d.bmp", n);
    candidates[3].Format("Interface\\Intro%d.tga", n);
    candidates[4].Format("Interface\\Intro%d.jpg", n);
    for (const CString& c : candidates)
      if (CFileManager::FindEntry(c.c_str(), nullptr)) {
        items.push_back(IntroItem{c, n});
        // The first match wins for its number, and a number without a file is skipped, so the
        // numbering may have gaps.
        break;
      }
  }
  return items;
}

void ReadIntroTimings(int32_t number, int32_t* fadeIn, int32_t* show, int32_t* fadeOut) {
  CString key;
  key.Format("IntroTexture%dFadeIn", number);
  *fadeIn = SchemeMilliseconds(key.c_str(), "IntroTextureFadeIn", 1);
  key.Format("IntroTexture%dTime", number);
  *show = SchemeMilliseconds(key.c_str(), "IntroTextureTime", 3);
  key.Format("IntroTexture%dFadeOut", number);
  *fadeOut = SchemeMilliseconds(key.c_str(), "IntroTextureFadeOut", 1);
}

// With 1000, 3000 and 1000, t = 500 gives 127, t = 2000 gives 255, t = 4500 gives 127 again and t
// = 5000 gives -1. A fade of length 0 is never entered, so neither division meets a zero.
int32_t IntroPictureAlpha(int64_t t, int32_t fadeIn, int32_t show, int32_t fadeOut) {
  if (t < 0) t = 0;
  if (t < fadeIn) return int32_t(t * 255 / fadeIn);
  if (t < int64_t(fadeIn) + show) return 255;
  if (t < int64_t(fadeIn) + show + fadeOut) return int32_t((int64_t(fadeIn) + show + fadeOut - t) * 255 / fadeOut);
  return -1;
}

// Emptying both references lets Step tell the kind of the new item, and makes a repeated call do
// nothing.
void CIntroScreen::DropControls() {
  if (m_video) m_video->Destroy();
  if (m_picture) m_picture->Destroy();
  m_video = UiRef<CVideoControl>();
  m_picture = UiRef<CTextureControl>();
}

void CIntroScreen::ShowItem(size_t index) {
  const int32_t useAspect = int32_t(ReadInterfaceSetting("IntroUsesInterfaceAspect", 1));
  m_current = index;
  DropControls();
  const IntroItem& item = m_items[index];
  const RECT screen{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  if (IsVideo(item.path)) {
    CString music = item.path;
    const char* dot = std::strrchr(music.c_str(), '.');
    // The sound track shares the movie's name: "Video\Intro1.avi" goes with "Video\Intro1.ogg".
    // The dot is there because IsVideo needs one to accept the path.
    music = item.path.Left(int(dot - music.c_str()) + 1);
    music += "ogg";
    auto* video = new CVideoControl;
    m_video = UiRef<CVideoControl>(video);
    video->Release();
    m_videoEnded = 0;
    if (!video->CreateVideo(item.path.c_str(), music.c_str(), WS_VISIBLE_STYLE | WS_POPUP_STYLE, screen, this, kVideo)) {
      // A movie that can't be created or played counts as ended, so the next Step moves on instead
      // of waiting for an end message.
      m_videoEnded = 1;
    } else {
      video->SetRect(ItemRect(video->GetMovieWidth(), video->GetMovieHeight(), useAspect), video->GetFrameStyle());
      if (!video->Play(1)) m_videoEnded = 1;
    }
  } else {
    auto* picture = new CTextureControl;
    m_picture = UiRef<CTextureControl>(picture);
    picture->Release();
    if (picture->CreateFromTemplate(item.path.c_str(), WS_VISIBLE_STYLE | WS_POPUP_STYLE, screen, this, kPicture) &&
        picture->GetTexture())
      picture->SetRect(ItemRect(picture->GetTexture()->width, picture->GetTexture()->height, useAspect),
                       picture->GetFrameStyle());
    ReadIntroTimings(item.number, &m_fadeIn, &m_show, &m_fadeOut);
    // Starts invisible, so that the picture does not show at full opacity before the first Step
    // sets its alpha.
    picture->SetAlpha(0);
  }
  // The clock is read at the first Step and not here, so the time spent loading is not taken from
  // the fade-in.
  m_started = 0;
}

int32_t CIntroScreen::Step() {
  const bool last = m_current + 1 >= m_items.size();
  if (m_video) {
    if (!m_videoEnded) return 1;
    // Cleared before ShowItem, which may set it again when the next movie fails at once.
    m_videoEnded = 0;
    if (!last) {
      ShowItem(m_current + 1);
      return 1;
    }
  } else if (m_picture) {
    if (!m_started) {
      m_started = 1;
      m_start = GetInterfaceClock();
    }
    // The interface clock counts 1/30 s; the timings are milliseconds.
    const int64_t elapsed = int64_t(GetInterfaceClock() - m_start) * 1000 / 30;
    // 45 clock ticks make 1500 ms. A result of -1 means the picture is over, and after the last
    // item control falls through to Close.
    const int32_t alpha = IntroPictureAlpha(elapsed, m_fadeIn, m_show, m_fadeOut);
    if (alpha >= 0) {
      m_picture->SetAlpha(uint32_t(alpha));
      return 1;
    }
    if (!last) {
      ShowItem(m_current + 1);
      return 1;
    }
  }
  Close();
  return 0;
}

int32_t CIntroScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WMSG_OPEN:
      m_items = FindIntroItems();
      // Returning 0 here comes before the cursor is hidden, so an empty intro leaves it as it was.
      if (m_items.empty()) return 0;
      UserInterface::ShowCursor(0);
      ShowItem(0);
      return CScreen::HandleMessage(message, wParam, lParam);
    case WMSG_VIDEO_ENDED:
      m_videoEnded = 1;
      return 1;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_TIMER:
      // The page has closed itself inside Step, so the timer message is not passed on to the base
      // class.
      if (!Step()) return 0;
      break;
    case WMSG_CLOSED: {
      DropControls();
      UserInterface::ShowCursor(1);
      // Holds a reference to this page until the next one has been opened, so that it is not
      // destroyed within its own handler.
      UiRef<CInterfaceWindow> keep(this);
      OpenFirstPage();
      return 1;
    }
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

CInterfaceWindow* CreateIntroScreen() { return new CIntroScreen; }

void DisableIntro() { g_disabled = 1; }

CInterfaceWindow* OpenIntro() {
  if (!ReadInterfaceSetting("ShowIntro", 1) || g_disabled || FindIntroItems().empty()) return nullptr;
  return OpenScreen(SCREEN_INTRO, -1, 0, -1);
}

void OpenFirstPage() {
  const CScreenEntry* profiles = FindScreenEntry(SCREEN_PROFILES);
  // The profile page also counts as opened when OpenScreen returns null but some screen is
  // current; the main menu is then not opened over it.
  if (profiles && profiles->creator && (OpenScreen(SCREEN_PROFILES, -1, 0, 0) || GetCurrentScreen())) return;
  OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
}
