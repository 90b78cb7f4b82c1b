#include "platform/system/quit_signals.h"

#include <signal.h>

namespace quit_signals {

volatile sig_atomic_t g_quitSignal = 0;

void OnQuitSignal(int signal) { g_quitSignal = signal; }

}  // namespace quit_signals

void SysInstallQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = quit_signals::OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks the loop to quit; the handler is then gone, so a
  // second one ends a program that no longer reaches its loop.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int SysQuitSignal() { return quit_signals::g_quitSignal; }

void SysClearQuitSignal() { quit_signals::g_quitSignal = 0; }
