// The picture-in-picture window: a small framed window at the top left into
// whose frame control the game view draws its second camera, with a hide
// button and the first-person and follow-object buttons.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"

class CTextLabel;

constexpr int32_t kPipTemplate = 15604;
enum : int32_t {
  PIP_BACKGROUND = 2306,
  PIP_FRAME = 2307,
  PIP_HIDE_BUTTON = 1417,
  PIP_FIRST_PERSON_BUTTON = 1419,
  PIP_FOLLOW_BUTTON = 1420,
};

class CPipWindow : public CIngameDialog {
 public:
  ~CPipWindow() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_PIP; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;

  RECT GetFrameRect();
  void UpdateFirstPersonButton();
  void ShowPip(int32_t show, int32_t animate);
  void Place();
  // The place the window keeps: 10 scaled pixels right of the screen's left
  // edge and below the main window's menu button.
  POINT ComputePlace();
  void RefreshTooltips(int32_t retranslate, int32_t recreate);

 private:
  void DestroyTooltips();
  std::vector<UiRef<CTextLabel>> m_tooltips;
};

CPipWindow* CreatePipWindow();
