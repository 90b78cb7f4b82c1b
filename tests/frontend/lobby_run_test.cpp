// The program in a window reaches the online lobby from the main menu and
// talks to the loopback test service run by this test: the server list, a
// refused login that fills the login page, the accepted login, the main
// page and a ladder, both kept as small pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/online/zn_fixture.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

using namespace znfix;

namespace lobby_run_test {

constexpr int kKeptSize = 64;

std::vector<uint32_t> Picture(const std::string& path) {
  const std::vector<uint8_t> bmp = ztest::ReadFile(path);
  d3dximg::Image image;
  if (bmp.empty() || d3dximg::Decode(bmp.data(), bmp.size(), &image) != S_OK) return {};
  std::vector<uint8_t> bgra;
  if (!d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra)) return {};
  return program_run::BoxDownscale(bgra, image.width, image.height, kKeptSize, kKeptSize);
}

// This process polls no sockets of its own: waits go by the clock.
bool Wait(LoopbackServer& server, const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (server.PumpUntil(done, 1)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

uint32_t BlockLength(const Bytes& b) {
  return b.size() < 4 ? 0 : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

Bytes TakeBlock(LoopbackServer& server) {
  Wait(server, [&] { return server.received.size() >= 4 && server.received.size() >= BlockLength(server.received); }, 60);
  return server.TakeBlock();
}

// The next line that starts with the prefix (others skipped), "" when none came.
std::string TakeLineStarting(LoopbackServer& server, const std::string& prefix) {
  for (int i = 0; i < 20; ++i) {
    if (!Wait(server, [&] { return std::find(server.received.begin(), server.received.end(), 0) != server.received.end(); }, 60))
      return "";
    const std::string line = server.TakeLine();
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

TEST(LobbyRun, MainMenuToTheLobbyThroughALoginAndTheLadder) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  LoopbackServer server;
  const std::string root = ztest::TempDir() + "/lobby_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 420"));
  char port[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_ServerPort\"=dword:" << port
      << "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:fe_text 1241 Tester!\n"
                                                            << "30:fe_press 1007\n"
                                                            << "36:fe_press 1474\n"
                                                            << "44:fe_press 1429\n"
                                                            << "130:fe_text 1242 right\n"
                                                            << "132:fe_press 1462\n"
                                                            << "220:screenshot\n"
                                                            << "230:fe_press 2607\n"
                                                            << "300:screenshot\n"
                                                            << "310:fe_key 27\n";
  int status = -1;
  std::string out;
  std::thread program([&] {
    status = ztest::RunCommand("cd " + root + " && export TZ=UTC Z4410_USER_SETTINGS=" + root +
                                   "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
                                   "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy; timeout 120 " +
                                   ztest::ToolPath("zendar4410") + " -renderer 320,240,0 -enablelog 2>&1",
                               &out);
  });
  // The service's side of the session.
  const bool connected = Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 90);
  if (connected) {
    TakeBlock(server);
    server.Send(ClientInfoAnswer(0, ""));
    TakeBlock(server);
    server.Send(RefusedLogin(3, "translateZNUnknownUser tester"));
    // The login page, filled from the refusal, logs in with the typed password.
    const Bytes login = TakeBlock(server);
    const Bytes head = BlockWriter().Text("tester").Text("right").b;
    EXPECT_TRUE(login.size() > head.size() + 4 && Bytes(login.begin() + 4, login.begin() + 4 + long(head.size())) == head);
    LoginAnswerFields f;
    f.message = "Welcome to the <b>test</b> service";
    server.Send(AcceptedLogin(f));
    server.Send(Cat({Line("$user Bob 2 00000000-0000-0000-0000-000000000001"), Line("$channel Main 1 2 \"\""),
                     Line("/send Bob \"hello <i>all</i>\"")}));
    EXPECT_NE(TakeLineStarting(server, "/ladder"), "");
    server.Send(Line("/ladder 0 Top 38345.75 10 4 1 1500 7 8 9 tester 38345.5 3 3 0 -20 0 0 0"));
  }
  program.join();
  ASSERT_TRUE(connected) << out;
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const char* const steps[] = {"front end: page 103 opened",
                               "front end: page 106 opened",
                               "front end: page 112 opened",
                               "lobby: connecting to \"127.0.0.1\"",
                               "front end: page 110 opened",
                               "lobby: login refused (translateZNUnknownUser)",
                               "front end: page 111 opened",
                               "lobby: logged in as \"tester\"",
                               "lobby: main page opened",
                               "front end: page 15552 opened",
                               "lobby: ladder 0 received"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
  for (const char* error : {"Internal error", "no dialog template", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  const std::vector<uint32_t> mainPage = Picture(root + "/output/SCREEN_0.BMP");
  const std::vector<uint32_t> ladder = Picture(root + "/output/SCREEN_1.BMP");
  ASSERT_FALSE(mainPage.empty()) << out;
  ASSERT_FALSE(ladder.empty()) << out;
  kept_image::ExpectMatches(mainPage, kKeptSize, "lobby_main.png", "tests/frontend/golden/lobby_main.png", 4.0, 25, true);
  kept_image::ExpectMatches(ladder, kKeptSize, "lobby_ladder.png", "tests/frontend/golden/lobby_ladder.png", 4.0, 25,
                            true);
}

}  // namespace lobby_run_test
