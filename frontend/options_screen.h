// The options screen (template 15520 in the front end): five tab pages
// (graphics 15541, interface 15521, keyboard 15529, sound 15524, network
// 15523) over a working copy of the player's options; Accept applies it,
// Back drops it, Reset restores the defaults of the shown tab's group.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/options_record.h"
#include "frontend/screen_manager.h"
#include "view/graphics_settings.h"

class CInterfaceDialog;

enum : int32_t {
  OPTIONS_TABS = 1262,
  OPTIONS_ACCEPT = 1013,
  OPTIONS_RESET = 1336,
  OPTIONS_PAGE_GRAPHICS = 15541,
  OPTIONS_PAGE_INTERFACE = 15521,
  OPTIONS_PAGE_KEYBOARD = 15529,
  OPTIONS_PAGE_SOUND = 15524,
  OPTIONS_PAGE_NETWORK = 15523,
};

// Slider positions (0..100) of the options and back, clamped.
int32_t ScrollToSlider(float value);
float SliderToScroll(int32_t position);
int32_t SensitivityToSlider(float value);
float SliderToSensitivity(int32_t position);
int32_t GammaToSlider(float value);
float SliderToGamma(int32_t position);
// A game port typed by the player: a number within 1..65535, else 17771.
int32_t ParseGamePort(const CWString& text);

class COptionsScreen : public CScreen {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  COptions& Working() { return m_options; }

 private:
  CInterfaceDialog* Page(int32_t index) const;
  CInterfaceControl* PageControl(int32_t page, int32_t id) const;
  int32_t CurrentTab() const;
  void Fill();
  void Read(COptions* record);
  void FillResolutionList();
  void FillMultisampleList(int32_t type);
  void EnableDetailControls(int32_t custom);
  void FillKeyboardList();
  void Apply();
  void Reset();
  void RestorePreviews();
  int32_t OnPageCommand(int32_t id);

  std::vector<CInterfaceDialog*> m_pages;  // held by the tab control
  COptions m_options;
  std::vector<DisplayModeSize> m_modes;
  std::vector<int32_t> m_multisampleTypes;
  int32_t m_lastMultisample = 0;
  int32_t m_bindingsChanged = 0;
};

CInterfaceWindow* CreateOptionsScreen();
