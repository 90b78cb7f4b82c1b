#include "platform/system/quit_signals.h"

#include <signal.h>

namespace quit_signals {

volatile sig_atomic_t g_quitSignal = 0;
volatile sig_atomic_t g_signalCount = 0;

// Some senders deliver one request twice (timeout signals the child and then
// its process group), so only a third signal gives up on the orderly end.
void OnQuitSignal(int signal) {
  g_quitSignal = signal;
  g_signalCount = g_signalCount + 1;
  if (g_signalCount < 3) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace quit_signals

void SysInstallQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = quit_signals::OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int SysQuitSignal() { return quit_signals::g_quitSignal; }

void SysClearQuitSignal() {
  quit_signals::g_quitSignal = 0;
  quit_signals::g_signalCount = 0;
}
