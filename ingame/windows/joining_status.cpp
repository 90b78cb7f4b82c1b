/*
 * Shows the host a queue of joining players, with the head of the queue on the status line and its
 * transfer on the progress bar. ShowJoiningClient opens the dialog or updates it, and
 * RemoveJoiningClient takes a player out and releases a dialog that has closed. Transfer reports
 * reach the dialog through a callback that is set while it is open; they just store a percentage,
 * and the window timer draws it later. Four parallel vectors hold the queue, so each change must
 * touch all four at the same index.
 */
#include "ingame/windows/joining_status.h"

#include <algorithm>

#include "engine/Misc/language.h"
#include "ingame/windows/ingame_services.h"
#include "net/net_join.h"
#include "net/net_session.h"
#include "ui/scroll_bar.h"
#include "ui/window_manager.h"

namespace joining_status_cpp {
CDynamicConnectionDialog* g_joining = nullptr;  // counted

// The session's send-progress report goes to the open dialog while one is
// open; the entry it replaced comes back when the dialog closes.
int32_t (*g_progress)(int32_t, int64_t, int64_t, void*) = nullptr;
void* g_progressContext = nullptr;
NetCallbackEntry<void (*)(DPNID, uint32_t, uint32_t, void*)> g_previousSendProgress;
bool g_progressInstalled = false;

// Adapts the session's report to the dialog's callback. The peer id is cast to int32_t, the same
// form in which the close hook passes ids and the queue stores them.
void SendProgress(DPNID peer, uint32_t done, uint32_t total, void*) {
  if (g_progress) g_progress(int32_t(peer), int64_t(done), int64_t(total), g_progressContext);
}

// The previous session entry is saved on the first non-null call alone. A second non-null call
// just changes the target; saving again would store SendProgress as its own predecessor and lose
// the real one. A null callback puts the saved entry back.
void SetTransferProgressCallback(int32_t (*callback)(int32_t, int64_t, int64_t, void*), void* context) {
  auto& entry = NetSession.m_callbacks.OnSendProgress;
  g_progress = callback;
  g_progressContext = context;
  if (callback && !g_progressInstalled) {
    g_previousSendProgress = entry;
    entry = {nullptr, SendProgress};
    g_progressInstalled = true;
  } else if (!callback && g_progressInstalled) {
    entry = g_previousSendProgress;
    g_progressInstalled = false;
  }
}
}  // namespace joining_status_cpp

void InstallJoiningStatus() {
  using namespace joining_status_cpp;
  // Works on a copy of the whole service table and writes it back, so entries filled by others
  // keep their values.
  IngameServices s = GetIngameServices();
  s.setTransferProgressCallback = SetTransferProgressCallback;
  // Cancel refuses the joiner: the host's join work ends his join with the
  // cancelled result at its next pass.
  s.cancelJoiningClient = [](int32_t id) { NetCancelJoiningPlayer(&NetSession, DPNID(uint32_t(id))); };
  SetIngameServices(s);
  // The session drops a joining player's slot: its row leaves the dialog.
  NetSession.m_hooks.closeJoinDialog = [](DPNID id, int reason) { RemoveJoiningClient(int32_t(id), reason); };
}

CDynamicConnectionDialog* GetJoiningStatusDialog() { return joining_status_cpp::g_joining; }

void ReleaseJoiningStatusDialog() {
  auto*& d = joining_status_cpp::g_joining;
  if (!d) return;
  CDynamicConnectionDialog* w = d;
  // The global is cleared before Close, so code that runs during closing finds no dialog and
  // cannot release it a second time. The local pointer still carries the counted reference until
  // Release.
  d = nullptr;
  if (w->IsOpen()) w->Close();
  w->Release();
}

void ShowJoiningClient(const CWString& name, int32_t id, int32_t sending) {
  auto*& d = joining_status_cpp::g_joining;
  // A dialog that closed itself when its queue ran empty stays in the global until the next call
  // here or in RemoveJoiningClient. It is dropped first, so the player gets a new window.
  if (d && !d->IsOpen()) ReleaseJoiningStatusDialog();
  if (d) {
    d->UpdateClient(name, id, sending);
    return;
  }
  CDynamicConnectionDialog* opened = static_cast<CDynamicConnectionDialog*>(
      OpenDialog(new CDynamicConnectionDialog, kJoiningStatusTemplate, 0, 0, 0, nullptr));
  if (!opened) return;
  // This reference belongs to the global and is given back in ReleaseJoiningStatusDialog.
  opened->AddRef();
  d = opened;
  d->AddClient(name, id, sending);
}

void RemoveJoiningClient(int32_t id, int32_t) {
  auto*& d = joining_status_cpp::g_joining;
  if (d && d->IsOpen()) d->RemoveClient(id);
  // RemoveClient closes the dialog when the last player leaves, so the open state has to be tested
  // again here.
  if (d && !d->IsOpen()) ReleaseJoiningStatusDialog();
}

int32_t CDynamicConnectionDialog::Find(int32_t id) const {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) return int32_t(i);
  return -1;
}

void CDynamicConnectionDialog::SetLine(const char* key, const CWString& name) {
  if (CInterfaceControl* c = GetControl(JOINING_STATUS_LINE)) c->SetText(FormatTranslated(key, name.c_str()));
}

void CDynamicConnectionDialog::ShowHead() {
  if (m_ids.empty()) return;
  const char* key = m_progress[0] >= 100 ? "translateDynamicConnectionStatusClientLoadingGame"
                    : m_sending[0]       ? "translateDynamicConnectionStatusSendingGameToClient"
                                         : "translateDynamicConnectionStatusWaitingForClientSelectSlot";
  SetLine(key, m_names[0]);
  if (auto* bar = dynamic_cast<CProgressControl*>(GetControl(JOINING_PROGRESS))) bar->SetPos(m_progress[0]);
}

// Meant for the first player of a new dialog: it writes the line and resets the bar without asking
// for the queue position. Later players are appended by UpdateClient, which leaves the head's
// display alone.
void CDynamicConnectionDialog::AddClient(const CWString& name, int32_t id, int32_t sending) {
  SetInputCapture(nullptr, 0);
  m_names.push_back(name);
  m_ids.push_back(id);
  m_sending.push_back(sending);
  m_progress.push_back(0);
  SetLine(sending ? "translateDynamicConnectionStatusSendingGameToClient"
                  : "translateDynamicConnectionStatusWaitingForClientSelectSlot",
          name);
  if (auto* bar = dynamic_cast<CProgressControl*>(GetControl(JOINING_PROGRESS))) {
    bar->SetRange(0, 100);
    bar->SetPos(0);
  }
}

// Needs at least two players, because RemoveClient closes the dialog when the queue runs empty.
// The values are copied before the erase, and 100 is stored since both callers move a head that
// has finished. Ids 7 (100%) and 9 (40%) become 9 (40%) and 7 (100%), and RemoveClient already
// shows 9.
void CDynamicConnectionDialog::MoveHeadToEnd() {
  const CWString name = m_names[0];
  const int32_t id = m_ids[0], sending = m_sending[0];
  RemoveClient(id);
  m_names.push_back(name);
  m_ids.push_back(id);
  m_sending.push_back(sending);
  m_progress.push_back(100);
}

void CDynamicConnectionDialog::UpdateClient(const CWString& name, int32_t id, int32_t sending) {
  const int32_t i = Find(id);
  if (i < 0) {
    m_names.push_back(name);
    m_ids.push_back(id);
    m_sending.push_back(sending);
    m_progress.push_back(0);
    return;
  }
  m_sending[size_t(i)] = sending;
  if (i == 0)
    SetLine(sending ? "translateDynamicConnectionStatusSendingGameToClient"
                    : "translateDynamicConnectionStatusWaitingForClientSelectSlot",
            name);
  if (m_ids.size() >= 2 && m_progress[0] == 100) MoveHeadToEnd();
}

void CDynamicConnectionDialog::RemoveClient(int32_t id) {
  const int32_t i = Find(id);
  if (i < 0) return;
  m_names.erase(m_names.begin() + i);
  m_ids.erase(m_ids.begin() + i);
  m_sending.erase(m_sending.begin() + i);
  m_progress.erase(m_progress.begin() + i);
  if (m_ids.empty()) {
    Close();
    return;
  }
  // Removing a player behind the head changes nothing on screen.
  if (i == 0) ShowHead();
}

int32_t CDynamicConnectionDialog::OnTransferProgress(int32_t id, int64_t done, int64_t total, void* dialog) {
  auto* d = static_cast<CDynamicConnectionDialog*>(dialog);
  if (!d) return 0;
  const int32_t i = d->Find(id);
  // 64-bit arithmetic, clamped: a damaged report never shows past 0..100.
  if (i >= 0 && total > 0) {
    // The product is formed in 128 bits because done * 100 can exceed 64 bits. 3 of 8 gives 300 /
    // 8 = 37. An unknown id or a total of zero leaves the stored values as they are.
    const __int128 percent = static_cast<__int128>(done) * 100 / total;
    d->m_progress[size_t(i)] = int32_t(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  }
  return 1;
}

void CDynamicConnectionDialog::OnUpdate() {
  auto* bar = dynamic_cast<CProgressControl*>(GetControl(JOINING_PROGRESS));
  // The bar's position serves as the last drawn value, so an unchanged percentage costs no redraw.
  if (m_ids.empty() || (bar && bar->GetPos() == m_progress[0])) return;
  if (bar) bar->SetPos(m_progress[0]);
  if (m_progress[0] != 100) return;
  // A finished head makes room for a second player who is still below 100; otherwise it stays and
  // its line changes to loading.
  if (m_ids.size() >= 2 && m_progress[1] <= 99) MoveHeadToEnd();
  else SetLine("translateDynamicConnectionStatusClientLoadingGame", m_names[0]);
}

int32_t CDynamicConnectionDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Holds the window through the call, since removing the last player closes it while this method
  // is still running.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_COMMAND:
      if (wParam == uintptr_t(JOINING_CANCEL) && !m_ids.empty()) {
        // The id is copied because the queue changes below. If the cancel call has already dropped
        // the row, RemoveClient finds no such id and returns.
        const int32_t head = m_ids[0];
        s.cancelJoiningClient(head);
        RemoveClient(head);
      }
      return 1;
    case WMSG_OPEN: s.setTransferProgressCallback(OnTransferProgress, this); break;
    case WMSG_CLOSED: s.setTransferProgressCallback(nullptr, nullptr); break;
    case WMSG_TIMER: OnUpdate(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}
