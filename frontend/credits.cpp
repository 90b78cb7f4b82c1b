/*
 * Builds the credits from translation keys and scrolls them in a text box that takes the place, id
 * and frame style of the template's own control. Opening sizes the blank lead to the box and font
 * and hides the cursor; timer messages then advance the scroll. A pass count above 2, or the
 * release of a key or mouse button, closes the page, and the closed message restores the cursor
 * before quitting.
 */
#include "frontend/credits.h"

#include "engine/3dCore/Font/UserInterface.h"
#include "engine/Misc/language.h"
#include "ui/frame_style.h"
#include "ui/game_controls.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"

namespace credits_cpp {

constexpr int32_t kText = 2629;

CWString Newlines(int32_t n) {
  CWString s;
  for (int32_t i = 0; i < n; ++i) s += u"\n";
  return s;
}

}  // namespace credits_cpp

using namespace credits_cpp;

CWString BuildCreditsText(int32_t lead, int32_t gap) {
  if (!HasTranslation("translateCredits")) return CWString();
  CWString text = Newlines(lead);
  if (HasTranslation("translateCredits0")) {
    text += FrontEndText("translateCredits0");
    text += Newlines(gap);
  }
  text += FrontEndText("translateCredits");
  for (int32_t n = 1; n <= 10; ++n) {
    CString key;
    key.Format("translateCredits%d", n);
    if (!HasTranslation(key.c_str())) continue;
    text += Newlines(gap);
    text += FrontEndText(key.c_str());
  }
  text += Newlines(lead);
  return text;
}

int32_t CCreditsScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WMSG_OPEN: {
      const int32_t h = GetInterfaceHeight();
      // For a height of 600 the box runs from 80 to 520, 440 pixels high.
      const RECT r{0, h / 30 + h / 10, GetInterfaceWidth(), h * 9 / 10 - h / 30};
      const CFrameStyle* style = nullptr;
      if (CInterfaceControl* old = GetControl(kText)) {
        style = old->GetFrameStyle();
        old->Destroy();
      }
      auto* text = new CAutoScrollTextBox;
      m_text = UiRef<CAutoScrollTextBox>(text);
      text->Release();
      // Centred, multi-line, read-only, taking no input; a pixel rectangle.
      if (!text->CreateEdit(0x80000000u | 0x10000000u | 0x08000000u | 0x800u | 0x4u | 0x1u, r, this, kText, style)) {
        m_text = UiRef<CAutoScrollTextBox>();
        return 0;
      }
      const CInterfaceFont* font = style ? GetTextStyle(style, 0) : nullptr;
      int32_t line = font ? font->LineHeight() : 0;
      // A missing or zero line height would divide by zero below.
      if (line <= 0) line = 5;
      const int32_t height = r.bottom - r.top;
      // With 440 pixels and 20-pixel lines the lead is 25 newlines, 500 pixels, so the text starts
      // and ends outside the box; the gap between sections is 8 newlines.
      text->SetText(BuildCreditsText(height * 11 / line / 10 + 1, height / line / 3 + 1));
      UserInterface::ShowCursor(0);
      return CScreen::HandleMessage(message, wParam, lParam);
    }
    case WMSG_TIMER:
      if (m_text) {
        m_text->AdvanceScroll();
        if (m_text->GetPassCount() > 2) {
          Close();
          return 0;
        }
      }
      break;
    case WMSG_KEYUP:
    case WMSG_LBUTTONUP:
    case WMSG_RBUTTONUP:
    case WMSG_MBUTTONUP:
      Close();
      return 1;
    case WMSG_CLOSED: {
      UserInterface::ShowCursor(1);
      QuitFromFrontEnd();
      return 1;
    }
    default:
      break;
  }
  return CScreen::HandleMessage(message, wParam, lParam);
}

CInterfaceWindow* CreateCreditsScreen() { return new CCreditsScreen; }
