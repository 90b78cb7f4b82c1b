/*
 * Runs a full-screen page of pictures. Opening it lists the picture files that exist and shows the
 * first; after that, commands and key releases move a wrapping index and swap the background
 * control. While an optional delay runs, Escape and Exit do nothing, and closing the page hands
 * over to the credits step.
 */
#include "frontend/slide_show.h"

#include "engine/Misc/file_manager.h"
#include "platform/input/vkey.h"
#include "ui/control.h"
#include "ui/dialog_frame.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace slide_show_cpp {

enum : int32_t { kExit = 1035, kNext = 1036, kPrev = 1037 };

}  // namespace slide_show_cpp

using namespace slide_show_cpp;

// A missing number is skipped and does not end the list: with only 0 and 7 present, the list holds
// two slides.
void BuildSlideList(std::vector<CString>* slides) {
  slides->clear();
  for (int32_t n = 0; n < 50; ++n)
    for (const char* ext : {"bmp", "tga", "jpg"}) {
      CString path;
      path.Format("Interface\\Bkg\\BkgSlideShow%d.%s", n, ext);
      if (CFileManager::FindEntry(path.c_str(), nullptr)) {
        slides->push_back(path);
        break;
      }
    }
}

void CSlideShowScreen::ShowSlide(size_t index) {
  m_current = index;
  CString link = m_slides[index];
  int32_t width = -1, height = -1;
  // The size comes from the slide's own entry, then from the general one, and stays -1 by -1 if
  // neither is found.
  if (!InterfaceFindBkgLink(&link, &width, &height)) {
    CString general("BkgSlideShow");
    if (!InterfaceFindBkgLink(&general, &width, &height)) width = height = -1;
  }
  // The old picture goes first because the new one takes the same control id.
  if (CInterfaceControl* old = GetControl(kBackgroundId)) old->Destroy();
  auto* picture = new CTextureControl;
  const RECT screen{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  D3DTexture* texture = LoadInterfaceTexture(m_slides[index].c_str(), 1, 0);
  if (picture->CreatePicture(texture, 1, width, height, WS_POPUP_STYLE | WS_VISIBLE_STYLE, screen, this,
                             kBackgroundId)) {
    // The picture is the page's bottom child, under the buttons.
    InsertChildAtBottom(picture);
  } else if (texture) {
    ReleaseTextureRef(&texture);
  }
  picture->Release();
}

int32_t CSlideShowScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t id = int32_t(wParam);
  const size_t n = m_slides.size();
  switch (message) {
    case WMSG_OPEN:
      BuildSlideList(&m_slides);
      if (m_slides.empty()) return 0;
      ShowSlide(0);
      if (m_slides.size() == 1) {
        if (CInterfaceControl* c = GetControl(kPrev)) c->Show(0);
        if (CInterfaceControl* c = GetControl(kNext)) c->Show(0);
      }
      m_exitDelay = int32_t(ReadInterfaceSetting("SlideShowDelaySec", 0)) * 30;
      if (m_exitDelay > 0)
        if (CInterfaceControl* c = GetControl(kExit)) c->Show(0);
      m_start = GetInterfaceClock();
      return CScreen::HandleMessage(message, wParam, lParam);
    case WMSG_COMMAND:
      if (id == kNext && n >= 2) {
        ShowSlide((m_current + 1) % n);
        return 1;
      }
      if (id == kPrev && n >= 2) {
        // Adding n first keeps the unsigned index from wrapping below zero: from slide 0 of 3, (0
        // + 3 - 1) % 3 gives 2.
        ShowSlide((m_current + n - 1) % n);
        return 1;
      }
      if (id == kExit) {
        if (m_exitDelay <= 0) Close();
        return 1;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        if (m_exitDelay <= 0) Close();
        return 1;
      }
      if (n >= 2) ShowSlide((m_current + 1) % n);
      return 1;
    // A setting of 5 gives a delay of 150, so Exit appears when the count reaches 151, after about
    // 5034 ms.
    case WMSG_TIMER:
      // The delay counts in 1/30 s of the interface clock (milliseconds).
      if (m_exitDelay > 0 && int64_t(GetInterfaceClock() - m_start) * 30 / 1000 > m_exitDelay) {
        m_exitDelay = 0;
        if (CInterfaceControl* c = GetControl(kExit)) c->Show(1);
      }
      break;
    case WMSG_CLOSED: {
      // Holds a reference to the page until the handler returns, even if the call below drops
      // others.
      UiRef<CInterfaceWindow> keep(this);
      ShowCreditsOrQuit();
      return 1;
    }
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

CInterfaceWindow* CreateSlideShowScreen() { return new CSlideShowScreen; }
