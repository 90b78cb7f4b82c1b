// The loading screen: the session's load-progress reporter drawn as a panel
// (template 15531, or 15578 for the menu scene) with a caption, the name of
// what loads and a progress bar over a background picture, drawn at once
// whenever the progress changes (the main loop does not run while loading).
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/session/load_progress.h"
#include "ui/window.h"

class CLoadingScreen : public CLoadProgress {
 public:
  CLoadingScreen(int32_t sceneFlag, int32_t backgroundStringId);
  ~CLoadingScreen() override;

  void ShowName();
  void ShowProgress();
  CInterfaceWindow* Window() const { return m_window.get(); }
  int32_t DrawCount() const { return m_drawCount; }

 private:
  void Draw();
  UiRef<CInterfaceWindow> m_window;
  int32_t m_drawCount = 0;
  CWString m_shownName;
};

// The name as shown in a label `width` wide: whole when it fits, else cut
// (at most five bisection rounds) and followed by the suffix.
CWString FitLoadingName(const CWString& name, const CWString& suffix, int32_t width,
                        int32_t (*measure)(const CWString& text));
// The bar's position for a progress value: percent, truncated, 0 to 100.
int32_t LoadingPercent(float progress);

// The session creates a loading screen for every load while the front end
// runs (SessionHooks::createLoadProgress) and redraws it on progress.
void InstallLoadingScreen();
void SetLoadingScreenEnabled(int32_t on);
