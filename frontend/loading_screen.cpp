/*
 * Shows load progress in a window of its own. InstallLoadingScreen hands Create and Redraw to the
 * session; Create returns a plain progress object while the screen is disabled and a
 * CLoadingScreen otherwise. Redraw updates the name, then the bar, and draws a frame at once. If
 * the window can't be loaded or opened, m_window stays empty and the object still serves as a
 * progress counter without display.
 */
#include "frontend/loading_screen.h"

#include <algorithm>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/codepage.h"
#include "frontend/screen_manager.h"
#include "game/session/game.h"
#include "platform/resources/resource_pack.h"
#include "ui/control.h"
#include "ui/frame_style.h"
#include "ui/rich_text.h"
#include "ui/scroll_bar.h"
#include "ui/window_manager.h"

namespace loading_screen_cpp {

enum : int32_t { kCaption = 1006, kName = 1387, kBar = 1388 };
constexpr int32_t kTemplate = 15531, kSceneTemplate = 15578;
int32_t g_enabled = 0;

CInterfaceFont* LabelFont(CInterfaceControl* c) {
  const CFrameStyle* style = c ? c->GetFrameStyle() : nullptr;
  return style ? const_cast<CInterfaceFont*>(GetTextStyle(style, 0)) : nullptr;
}

// The measuring callback takes only the text, so the font reaches it through this global, which
// ShowName sets before each fit.
CInterfaceFont* g_measureFont = nullptr;
int32_t MeasureWithFont(const CWString& text) {
  int32_t h = 0;
  return MeasureRichText(text, 0, g_measureFont, 0x7FFF, &h, nullptr);
}

CLoadProgress* Create(int32_t flag, int32_t background) {
  if (!g_enabled) return new CLoadProgress(flag, background);
  return new CLoadingScreen(flag, background);
}

void Redraw(const CLoadProgress& progress) {
  // Plain progress objects come through here as well and are ignored.
  auto* screen = dynamic_cast<CLoadingScreen*>(const_cast<CLoadProgress*>(&progress));
  if (!screen) return;
  screen->ShowName();
  screen->ShowProgress();
}

}  // namespace loading_screen_cpp

using namespace loading_screen_cpp;

// Searches by halving for the length that still fits beside the suffix. With 20 characters of 10
// pixels, a width of 100 and a suffix of 30, the space is 70; the bounds go from 0 and 19 to 6 and
// 7, and 6 characters are kept. The limit of five rounds also ends the loop when the bounds are
// neighbours and low no longer moves.
CWString FitLoadingName(const CWString& name, const CWString& suffix, int32_t width,
                        int32_t (*measure)(const CWString& text)) {
  if (measure(name) < width) return name;
  const int32_t space = width - measure(suffix);
  int32_t low = 0, high = int32_t(name.GetLength()) - 1;
  for (int32_t round = 0; low < high && round < 5; ++round) {
    const int32_t middle = (low + high) / 2;
    if (measure(name.Left(middle)) < space) low = middle;
    else high = middle;
  }
  CWString cut = name.Left(std::max((low + high) / 2, 0));
  cut += suffix;
  return cut;
}

// Fractions are cut off, so 0.999 shows as 99, and values outside 0 to 1 stop at the ends of the
// bar.
int32_t LoadingPercent(float progress) { return std::clamp(int32_t(progress * 100.0f), 0, 100); }

CLoadingScreen::CLoadingScreen(int32_t sceneFlag, int32_t backgroundStringId)
    : CLoadProgress(sceneFlag, backgroundStringId) {
  CString background;
  std::u16string text;
  // A background is used only while no world is active. Its name is narrowed to the code page,
  // with '?' for characters that have no place there.
  if (!CGame::m_pActiveWorld && backgroundStringId >= 0 && Resources_LoadString(uint32_t(backgroundStringId), &text))
    for (char16_t c : text) {
      const int b = WideToCodePage(c);
      background += char(b < 0 ? '?' : b);
    }
  auto* w = new CInterfaceWindow;
  m_window = UiRef<CInterfaceWindow>(w);
  w->Release();
  if (!w->LoadTemplate(sceneFlag ? kSceneTemplate : kTemplate, nullptr, 0, 0,
                       background.IsEmpty() ? nullptr : background.c_str()) ||
      !w->Open(nullptr, 0, 1, !background.IsEmpty())) {
    m_window = UiRef<CInterfaceWindow>();
    return;
  }
  if (auto* bar = dynamic_cast<CProgressControl*>(w->GetControl(kBar))) bar->SetRange(0, 100);
}

CLoadingScreen::~CLoadingScreen() {
  if (m_window && m_window->IsOpen()) m_window->Close();
}

void CLoadingScreen::ShowName() {
  // The name is measured and fitted again only when the title has changed.
  if (!m_window || GetTitle() == m_shownName) return;
  m_shownName = GetTitle();
  CInterfaceControl* label = m_window->GetControl(kName);
  if (!label) return;
  g_measureFont = LabelFont(label);
  const RECT& r = label->GetRect();
  label->SetText(FitLoadingName(GetTitle(), FrontEndText("translateLoadingTooLongNameDots"), r.right - r.left,
                                MeasureWithFont));
}

void CLoadingScreen::ShowProgress() {
  if (!m_window) return;
  if (auto* bar = dynamic_cast<CProgressControl*>(m_window->GetControl(kBar))) bar->SetPos(LoadingPercent(GetProgress()));
  Draw();
}

// One frame at once, without clearing: the background picture stays in the
// back buffers after the first frames, so it is released then.
void CLoadingScreen::Draw() {
  if (D3DInterface::Exists() && D3DInterface::BeginFrame(CGame::m_nTick)) {
    D3DInterface::BeginScene(0);
    D3DInterface::SetMultisample(0);
    DrawInterfaceWindows(0);
    DrawInterfaceWindows(1);
    D3DInterface::ReapplyMultisample();
    D3DInterface::EndScene(1);
  }
  ++m_drawCount;
  // The test for equality releases the background just once, after the second draw or the first,
  // depending on the screen mode.
  if (m_drawCount == (D3DInterface::GetScreenModeFlag() ? 2 : 1)) m_window->RemoveBackground();
}

void InstallLoadingScreen() {
  // The current hooks are read and written back with one member changed, so the other session
  // hooks stay installed.
  SessionHooks hooks = GetSessionHooks();
  hooks.createLoadProgress = Create;
  SetSessionHooks(hooks);
  SetLoadProgressRedraw(Redraw);
}

// Read when a progress object is created, so a change does not affect one that already exists.
void SetLoadingScreenEnabled(int32_t on) { g_enabled = on; }
