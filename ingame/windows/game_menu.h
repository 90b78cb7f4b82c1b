// The game menu (save, replay, load, restart, settings, end, back), the
// one-line chat input over the game view (the console line outside network
// games) and the chat history window of a network game.
#pragma once

#include <cstdint>

#include "ingame/windows/ingame_dialog.h"

enum : int32_t {
  GAME_MENU_SINGLE_TEMPLATE = 15553,
  GAME_MENU_NETWORK_TEMPLATE = 15554,
  GAME_MENU_REPLAY_TEMPLATE = 15590,
  CHAT_DIALOG_TEMPLATE = 15606,
};
enum : int32_t {
  MENU_SAVE = 1004,
  MENU_RESTART = 1005,
  MENU_LOAD = 1006,
  MENU_END = 1007,
  MENU_SAVE_REPLAY = 1008,
  MENU_SETTINGS = 1012,
  MENU_BACK = 1469,
  CHAT_LIST = 1372,
  CHAT_TARGET = 1387,
  CHAT_TARGET_WIDEST = 1388,
  CHAT_ENTRY = 9249,
};
// Interface commands of the shortcuts these dialogs close on.
constexpr int32_t kGameMenuShortcut = 472, kChatShortcut = 486;

class CGameMenuDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_GAME_MENU; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t PausedTheGame() const { return m_pause.Paused(); }

 private:
  CDialogPause m_pause;
};

// The template of the current kind of game: replay playback, network game,
// else single player.
int32_t GameMenuTemplate();
// Opens the game menu modal; null when its template is missing.
CGameMenuDialog* OpenGameMenuDialog();

// Chat targets: 0 everybody, 1 the allies, 2..17 the player in slot t - 2.
// The mask of the other slots a target reaches.
uint32_t ChatTargetMask(int32_t target);
// Fills the caption of a target; false (empty caption) when it is unusable.
bool GetChatTargetText(int32_t target, CWString* text);
// Moves the target (one step first when asked) to the next usable one,
// forward wrapping 17 to 0 or backward 0 to 17; false after 18 tries.
bool FindChatTarget(int32_t* target, CWString* text, int32_t forward, int32_t stepFirst);
// The remembered target across openings (-1: none).
int32_t GetRememberedChatTarget();
void SetRememberedChatTarget(int32_t target);

class CChatInputDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_CHAT_INPUT; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t GetTarget() const { return m_target; }

 private:
  void Opened();
  void MakeCaption(const CWString& text);
  void Send();
  void Browse(int32_t newer);

  int32_t m_history = -1;
  int32_t m_target = -1;
};

// Builds the chat input line over a rectangle (pixels) without a template
// and opens it modal without pausing.
CChatInputDialog* CreateChatInputDialog(const RECT& rect);

class CChatDialog : public CIngameDialog {
 public:
  ~CChatDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_CHAT; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Appends a received chat text; remote text shows its markup literally.
  void AddLine(const CWString& text, int32_t follow);
  int32_t GetTarget() const { return m_target; }

 private:
  void Opened();
  void SetTargetCaption(int32_t forward);
  void Send();

  int32_t m_target = 0;
  const CFrameStyle* m_captionStyle = nullptr;
  const CFrameStyle* m_entryStyle = nullptr;
  RECT m_captionRect{0, 0, 0, 0}, m_widestRect{0, 0, 0, 0}, m_entryRect{0, 0, 0, 0};
};

CChatDialog* OpenChatDialog();
void CloseChatDialog();
CChatDialog* GetChatDialog();
// Received chat texts of the session, in order (the history shows them).
void AddChatHistoryLine(const CWString& text);
void ClearChatHistory();
