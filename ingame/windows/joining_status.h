// The host's status window while players join a running network game: the
// head of the queue of joining players, the transfer of the game to it and
// a Cancel button that refuses it.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"

constexpr int32_t kJoiningStatusTemplate = 115;
enum : int32_t { JOINING_STATUS_LINE = 1195, JOINING_PROGRESS = 1388, JOINING_CANCEL = 2 };

class CDynamicConnectionDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_DYNAMIC_CONNECTION; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  void AddClient(const CWString& name, int32_t id, int32_t sending);
  void UpdateClient(const CWString& name, int32_t id, int32_t sending);
  void RemoveClient(int32_t id);
  void OnUpdate();
  // The session's transfer report; 1 when a dialog was given.
  static int32_t OnTransferProgress(int32_t id, int64_t done, int64_t total, void* dialog);

  int32_t GetQueueLength() const { return int32_t(m_ids.size()); }
  int32_t GetQueuedId(int32_t i) const { return m_ids[size_t(i)]; }
  int32_t GetProgress(int32_t i) const { return m_progress[size_t(i)]; }

 private:
  int32_t Find(int32_t id) const;
  void ShowHead();
  void SetLine(const char* key, const CWString& name);
  void MoveHeadToEnd();

  std::vector<CWString> m_names;
  std::vector<int32_t> m_ids, m_sending, m_progress;
};

// The controller's two calls of the session: a player joining (sending 0:
// choosing a slot, 1: the game is being sent) and a player gone.
void ShowJoiningClient(const CWString& name, int32_t id, int32_t sending);
void RemoveJoiningClient(int32_t id, int32_t flag);
CDynamicConnectionDialog* GetJoiningStatusDialog();
void ReleaseJoiningStatusDialog();
// Connects the dialog to the network session: the send progress of the
// game's transfer while the dialog is open, and the drop of a joining slot.
void InstallJoiningStatus();
