/*
 * Checks the system layer one call at a time: host name, clocks and CPU identification, processor
 * time, message boxes and the filter on addresses passed to an opener. Most expectations relate
 * one call to another, because names, clocks and processors differ between machines. The message
 * box test changes process-wide state, the CI variable and a hook, and puts both back so that
 * later tests in the same process start clean.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/system/cpu_info.h"
#include "platform/system/message_box.h"
#include "platform/system/sys_info.h"
#include "platform/system/time_source.h"

namespace {

TEST(SysInfoTest, ComputerNameFollowsTheBufferRules) {
  char name[64];
  // Goes in as the capacity of the buffer and comes back as the length without the terminator.
  uint32_t size = sizeof name;
  ASSERT_TRUE(SysGetComputerName(name, &size));
  EXPECT_EQ(strlen(name), size);
  EXPECT_LE(size, SYS_MAX_COMPUTER_NAME);
  EXPECT_EQ(nullptr, strchr(name, '.'));
  // A buffer without room for the terminator is refused and told the size.
  uint32_t length = size;
  // One byte too few: a five-letter name with a size of 5 is refused and reports 6, which then
  // succeeds.
  uint32_t tight = length;
  char small[64];
  EXPECT_FALSE(SysGetComputerName(small, &tight));
  EXPECT_EQ(length + 1, tight);
  tight = length + 1;
  EXPECT_TRUE(SysGetComputerName(small, &tight));
  EXPECT_STREQ(name, small);
}

TEST(SysInfoTest, ClocksAdvanceAndIdentificationAnswers) {
  uint64_t a = SysPerformanceCounter();
  SysSleepMs(2);
  uint64_t b = SysPerformanceCounter();
  // The counter runs at 1000000000 per second, so a 2 ms sleep must move it by at least 2000000.
  EXPECT_GE(b - a, 2000000u);
  EXPECT_EQ(1000000000u, SysPerformanceFrequency());
  uint32_t regs[4];
#if defined(__x86_64__)
  ASSERT_TRUE(SysCpuId(0, 0, regs));
  EXPECT_GE(regs[0], 1u);
  // Leaf 0 leaves the highest basic leaf in regs[0], so the next number is out of range.
  EXPECT_FALSE(SysCpuId(regs[0] + 1, 0, regs));
  EXPECT_NE(0u, SysReadTimeStampCounter());
#else
  EXPECT_FALSE(SysCpuId(0, 0, regs));
#endif
}

TEST(SysInfoTest, ProcessorTimeCountsEveryThreadAndThreadTimeOnlyTheCaller) {
  const uint32_t process0 = SysProcessCpuMs(), thread0 = SysThreadCpuMs();
  uint32_t workerMs = 0;
  std::thread worker([&] {
    const uint32_t start = SysThreadCpuMs();
    volatile uint64_t sink = 0;
    // The loop is bounded by the thread's own processor time, not wall time, so a busy machine
    // only makes it take longer.
    while (SysThreadCpuMs() - start < 30)
      for (int i = 0; i < 100000; ++i) sink = sink + uint64_t(i);
    workerMs = SysThreadCpuMs() - start;
  });
  worker.join();
  EXPECT_GE(workerMs, 30u);
  EXPECT_GE(SysProcessCpuMs() - process0, workerMs);
  // This thread was blocked in join while the worker span, so its own time hardly moves.
  EXPECT_LT(SysThreadCpuMs() - thread0, workerMs);
}

int32_t g_hookCalls = 0;
int32_t AnswerNo(const char* text, const char* caption, uint32_t flags) {
  ++g_hookCalls;
  EXPECT_STREQ("Error!", caption);
  // The low four bits hold the button set; the mask drops icon bits.
  EXPECT_EQ(SYS_MB_YESNO, flags & 0xF);
  return SYS_ID_NO;
}

TEST(SysInfoTest, MessageBoxNeverWaitsWithoutAPerson) {
  setenv("CI", "1", 1);
  EXPECT_FALSE(SysCanAskUser());
  testing::internal::CaptureStderr();
  EXPECT_EQ(SYS_ID_YES, SysMessageBox("Continue?", "Error!", SYS_MB_YESNO | SYS_MB_ICONERROR));
  EXPECT_EQ(SYS_ID_OK, SysMessageBox("Note", "Info", SYS_MB_OK));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Error!: Continue?"));
  unsetenv("CI");
  SysSetMessageBoxHook(AnswerNo);
  // The hook's No differs from the unattended Yes, so the answer shows which path gave it.
  EXPECT_EQ(SYS_ID_NO, SysMessageBox("Continue?", "Error!", SYS_MB_YESNO));
  EXPECT_EQ(1, g_hookCalls);
  SysSetMessageBoxHook(nullptr);
}

}  // namespace

TEST(SysOpenUrl, OnlyWebAddressesAreHandedToTheOpener) {
  struct Case {
    const char* name;
    const char* url;
    bool openable;
  } cases[] = {
      {"http", "http://example.org/update", true},
      {"https any case", "HTTPS://example.org/a?b=c", true},
      {"null", nullptr, false},
      {"empty", "", false},
      {"scheme only", "https://", false},
      {"file", "file:///etc/passwd", false},
      {"other scheme", "javascript:alert(1)", false},
      {"option-like", "--help", false},
      {"plain path", "/usr/bin/true", false},
      {"space", "http://a b", false},
      {"line break", "http://a\nb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SysIsOpenableUrl(c.url), c.openable) << c.name;
  EXPECT_FALSE(SysOpenUrl("file:///etc/passwd"));
}
