// A network game arranged through the menu pages by two copies of the
// program; the guest plays in a real window (Xvfb). The host's machine dies
// while the game runs: the guest's session is lost, its game ends, and the
// main menu comes back with the reason in a message box, whose OK closes it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

namespace lost_session_run_test {

using xsession::Sleep;
using xsession::WaitFor;

std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

bool WriteTree(const std::string& root, const std::string& lines) {
  return program_run::WriteNetworkMenuTree(root, lines);
}

// The host without a window, its output in a file.
pid_t StartHeadless(const std::string& root) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  xsession::DieWithParent();
  if (chdir(root.c_str()) != 0) _exit(127);
  const std::string out = root + "/out.txt";
  if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(127);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("Z4410_USER_SETTINGS", (root + "/settings/user.ini").c_str(), 1);
  setenv("Z4410_MACHINE_SETTINGS", (root + "/settings/machine.ini").c_str(), 1);
  const std::string exe = ztest::ToolPath("zendar4410_probe");
  execl(exe.c_str(), exe.c_str(), "-renderer", "160,120,0", "-enablelog", nullptr);
  _exit(127);
}

void Stop(pid_t* pid, int signal) {
  if (*pid <= 0) return;
  kill(*pid, signal);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Pixels of the box whose three channels all exceed 180 (light text).
int CountLight(const program_run::Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = top; y < top + h && y < int(f.height); ++y)
    for (int x = left; x < left + w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
  return n;
}

TEST(LostSessionRun, AMenuGameWhoseHostDiesEndsWithTheReasonInABoxOnTheMainMenu) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
  xsession::X x;
  if (!x.Usable()) GTEST_SKIP() << "no libX11 or libXtst (scripts/setup installs them)";
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/lost_host", guest = ztest::TempDir() + "/lost_guest";
  std::string hostLines = "10:fe_text 1241 Hoster!\n20:fe_press 1007\n25:fe_press 1466\n30:fe_text 1234 Arena:" + port +
                          "\n32:fe_press 1467\n";
  // Start until the guest is ready.
  for (int t = 100; t < 6000; t += 40) hostLines += std::to_string(t) + ":fe_press 1472\n";
  if (!WriteTree(host, hostLines)) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, "10:fe_text 1241 Guester!\n20:fe_press 1007\n25:fe_text 1199 127.0.0.1:" + port +
                                   "\n27:fe_press 1466\n200:fe_press 1465\n"));
  xsession::Server display(x);
  if (!display.connection) GTEST_SKIP() << "Xvfb did not start";
  pid_t hostPid = StartHeadless(host);
  // The guest comes once the host's session stands.
  WaitFor([&] { return program_run::ReadDebugLog(host).find("network set-up: hosting") != std::string::npos; }, 60);
  pid_t guestPid = xsession::StartProgram(guest, display.display, {"-renderer", "640,480,0", "-enablelog"});
  xsession::Session s{x, display.connection};
  auto guestLog = [&] { return program_run::ReadDebugLog(guest); };
  std::vector<std::string> failures;
  auto step = [&](const char* what, const std::function<bool()>& done, double seconds) {
    if (!failures.empty()) return false;
    if (WaitFor(done, seconds)) return true;
    failures.push_back(what);
    return false;
  };
  // The window is looked for once the program stands (a window that goes
  // while it is looked at would end this process).
  step("the guest's first page", [&] { return guestLog().find("front end: page 105 opened") != std::string::npos; }, 60);
  step("the guest's window", [&] { return s.FindWindow(); }, 60);
  step("the game's start", [&] { return guestLog().find("front end: started") != std::string::npos; }, 150);
  if (failures.empty()) {
    Sleep(3000);
    Stop(&hostPid, SIGKILL);
  }
  // The main menu opened after the loss.
  auto menuAfterLoss = [&] {
    const std::string log = guestLog();
    const size_t lost = log.find("network game: the connection to the game was lost at tick ");
    return lost != std::string::npos && log.find("front end: page 103 opened", lost) != std::string::npos;
  };
  step("the main menu after the loss", menuAfterLoss, 120);
  // The box's text lies over the main menu, wider than the menu's buttons;
  // OK, its one button in the middle of its lower row, closes it.
  auto boxText = [](const program_run::Frame& f) { return CountLight(f, 40, 200, 190, 40) + CountLight(f, 410, 200, 190, 40); };
  program_run::Frame box;
  step("the box", [&] {
    box = s.Grab();
    return boxText(box) > 150;
  }, 30);
  if (failures.empty()) s.Click(320, 264);
  step("the box closed", [&] { return boxText(s.Grab()) < 20; }, 30);
  const bool guestAlive = guestPid > 0 && waitpid(guestPid, nullptr, WNOHANG) == 0;
  Stop(&guestPid, SIGTERM);
  Stop(&hostPid, SIGKILL);
  const std::string log = guestLog();
  ASSERT_TRUE(failures.empty()) << failures[0] << "\n" << log << "\nhost:\n" << program_run::ReadDebugLog(host);
  EXPECT_TRUE(guestAlive) << "the guest stays in its menus";
  const size_t lost = log.find("network game: the connection to the game was lost at tick ");
  EXPECT_NE(std::string::npos, log.find("front end: the game ends at tick ", lost)) << log;
  for (const char* error : {"Internal error", "no dialog template", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(program_run::BoxDownscale(box.bgra, box.width, box.height, 64, 64), 64, "lost_session_box.png",
                            "tests/Main/golden/lost_session_box.png", 4.0, 25, true);
}

}  // namespace lost_session_run_test
