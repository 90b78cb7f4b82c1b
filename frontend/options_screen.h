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
  OPTIONS_INGAME = 15555,
};

// A compression type of the voice layer.
struct VoiceCodecInfo {
  uint8_t guid[16] = {};
  CWString name;
  int32_t maxBitRate = 0;
};

// The voice layer and the in-game panels as the options screen uses them
// (each may be null: no codecs listed, the test reports it cannot run).
struct OptionsScreenHooks {
  // The compression types; 0 when they cannot be listed.
  int32_t (*voiceCodecs)(std::vector<VoiceCodecInfo>* codecs) = nullptr;
  // run 0: 0 when the audio set-up test has been run, else a voice error;
  // run 1: runs it.
  int32_t (*voiceSetup)(int32_t run) = nullptr;
  // After Apply in a running game: the bindings or the tooltip switch changed.
  void (*settingsChanged)(int32_t keysChanged, int32_t tooltipsChanged) = nullptr;
};
void SetOptionsScreenHooks(const OptionsScreenHooks& hooks);
const OptionsScreenHooks& GetOptionsScreenHooks();

// The voice layer's answers meaning "the set-up test was never run".
constexpr int32_t kVoiceNotTested = int32_t(0x80150183u);
constexpr int32_t kVoiceNotTestedOther = int32_t(0x8015017Cu);

// Deletes "NetworkChats\Chat001.txt" .. "Chat999.txt" below the output
// folder; the number deleted.
int32_t DeleteNetworkChatLogs();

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
  // While a key binding waits on the keyboard tab every key reaches the page.
  int32_t OnKeyUp(uint32_t key, uint32_t mods) override;
  // The screen's own controls, then those of the shown tab page.
  CInterfaceControl* GetControl(int32_t id) override;
  COptions& Working() { return m_options; }
  int32_t WaitingRow() const { return m_waitingForKey ? m_keyIndex : -1; }
  int32_t BindingsChanged() const { return m_bindingsChanged; }
  // Set by the in-game menu's opener: the menu opens again after Cancel.
  void SetReopenMenu(int32_t on) { m_reopenMenu = on; }
  void SetInGame(int32_t on) { m_inGame = on; }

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
  void FillKeyRow(int32_t row);
  void SyncKeyLists(int32_t fromList, int32_t selection, int32_t top);
  void BeginKeyWait();
  void EndKeyWait();
  // A key released on the keyboard tab (code: its character code): 1 when
  // the page consumed it.
  int32_t OnKeyboardPageKey(int32_t code);
  bool InGame() const;
  void Cancel();
  void Ask(const char* key);
  void FillVoiceCodecs();
  void OnVoiceSwitch();
  void StartVoiceTest();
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
  int32_t m_waitingForKey = 0;
  int32_t m_keyIndex = -1;
  int32_t m_syncing = 0;
  int32_t m_reopenMenu = 0;
  int32_t m_inGame = 0;
  int32_t m_applyConfirmed = 0;
  int32_t m_pausedByScreen = 0;
  int32_t m_applyAnswer = -1;
  int32_t m_voiceTestAnswer = -1;
  std::vector<VoiceCodecInfo> m_codecs;
};

CInterfaceWindow* CreateOptionsScreen();
// The in-game options window (template 15555, modal); null when it cannot
// open.
COptionsScreen* OpenOptionsDialog();
