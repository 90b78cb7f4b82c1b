// The program's crash path puts the display's gamma ramp back: a child
// process installs the program's crash handler, changes the ramp through a
// recording layer and faults; the parent reads the ramps it set, in order.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "Main/startup_objects.h"
#include "platform/window/window.h"

namespace crash_gamma_test {

int g_pipe = -1;

WindowGammaRamp Ramp(uint16_t first) {
  WindowGammaRamp r{};
  r.red[0] = r.green[0] = r.blue[0] = first;
  return r;
}

// Each ramp set goes to the pipe as its first red entry (write() only: the
// signal handler calls it).
const WindowGammaLayer kRecorder{[](HWND, const WindowGammaRamp& r) {
                                   const uint16_t v = r.red[0];
                                   return write(g_pipe, &v, sizeof v) == static_cast<ssize_t>(sizeof v);
                                 },
                                 [](HWND, WindowGammaRamp* r) {
                                   *r = Ramp(100);  // the display's own ramp
                                   return true;
                                 }};

typedef void (*Probe)();
volatile Probe g_null = nullptr;

TEST(CrashGamma, AFaultPutsTheDisplaysRampBack) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    g_pipe = fds[1];
    Window_SetGammaLayer(&kRecorder);
    StartupCrashHandler();
    Window_SetGammaRamp(reinterpret_cast<HWND>(1), Ramp(300));
    g_null();  // the fault
    _exit(0);
  }
  close(fds[1]);
  std::vector<uint16_t> set;
  uint16_t v = 0;
  while (read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) set.push_back(v);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not fault";
  EXPECT_EQ(set, (std::vector<uint16_t>{300, 100}));
}

}  // namespace crash_gamma_test
