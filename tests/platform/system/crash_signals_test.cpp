// The crash handler's report must not keep a faulted process alive: a
// report that blocks (as one does inside the allocator's lock) ends by the
// alarm the handler arms.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/crash_signals.h"

namespace crash_signals_test {

typedef void (*Probe)();
volatile Probe g_null = nullptr;

TEST(CrashSignals, AReportThatBlocksEndsByTheAlarm) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SysInstallCrashHandler([](const SysCrashInfo*) {
      for (;;) pause();
    });
    g_null();  // the fault
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGALRM);
}

}  // namespace crash_signals_test
