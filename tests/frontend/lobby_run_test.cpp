// The program in a window reaches the online lobby from the main menu and
// talks to the loopback test service run by this test: the server list, a
// refused login that fills the login page, the accepted login, the main
// page and a ladder, both kept as small pictures; and a game arranged in the
// lobby, played with a second copy, whose result reaches the service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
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

uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// The online reputation list the service keeps for "tester": one agent.
Bytes ReputationData() {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream s(&block, &size, STREAM_WRITE | STREAM_COMPRESSED | STREAM_NO_HEADER, -1, 256);
    s.WriteU32(0x01015250);
    s.WriteU32(0x01015250);
    s.WriteU32(1);  // count
    s.WriteU32(0);  // grow-by
    s.WriteU32(7);
    s.Write("DemoSpy", 7);
    s.WriteU32(120);
    s.Close();
  }
  Bytes out(block, block + size);
  MemFree(block);
  return out;
}

bool WriteTree(const std::string& root, const std::string& settings, const std::string& lines) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Network" / "NetDemo.zco")) return false;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n"
      << settings;
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  return true;
}

// A game arranged in the lobby: the host logs in, announces a game, the
// service accepts it and the host's set-up page opens on the lobby's game
// port under the online name; a guest joins by address, the host's online
// reputations and name reach him, both play; the host quits the game from
// its menu, the service gets the result and the host is back in the lobby.
TEST(LobbyRun, ALobbyGameIsHostedPlayedAndItsResultReported) {
  LoopbackServer server;
  const uint16_t gamePort = FreeUdpPort();
  ASSERT_GT(gamePort, 0);
  char port[16], game[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::snprintf(game, sizeof game, "%08x", gamePort);
  const std::string host = ztest::TempDir() + "/lobby_game_host", guest = ztest::TempDir() + "/lobby_game_guest";
  std::string hostLines = "20:fe_text 1241 Tester!\n30:fe_press 1007\n36:fe_press 1474\n44:fe_press 1429\n"
                          "130:fe_text 1242 right\n132:fe_press 1462\n200:fe_text 2605 Duel\n202:fe_press 2609\n";
  // Start until the guest is ready; the game menu's end (and the statistics'
  // Close) once the game runs.
  for (int t = 260; t < 1000; t += 40) hostLines += std::to_string(t) + ":fe_press 1472\n";
  for (int t = 1100; t < 1500; t += 40)
    hostLines += std::to_string(t) + ":fe_menu\n" + std::to_string(t + 4) + ":fe_press 1007\n" + std::to_string(t + 8) +
                 ":fe_press 6\n" + std::to_string(t + 16) + ":fe_press 1417\n";
  hostLines += "1560:quit\n";
  if (!WriteTree(host,
                 std::string("\"ZendarNet_ServerPort\"=dword:") + port +
                     "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n\"ZendarNet_UseDPDefaultGamePort\"=dword:00000000\n"
                     "\"ZendarNet_GamePort\"=dword:" + game + "\n",
                 hostLines))
    GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, "",
                        "10:fe_text 1241 Guester!\n20:fe_press 1007\n25:fe_text 1199 127.0.0.1:" +
                            std::to_string(gamePort) + "\n27:fe_press 1466\n200:fe_press 1465\n1700:quit\n"));
  int hostStatus = -1, guestStatus = -1;
  std::string hostOut, guestOut;
  std::thread hostRun([&] { hostStatus = program_run::RunProgram(host, "-renderer 160,120,0 -enablelog", &hostOut, 150); });
  std::thread guestRun;
  // The service's side of the host's session.
  std::vector<std::string> lines;
  const bool connected = Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 90);
  if (connected) {
    TakeBlock(server);
    server.Send(ClientInfoAnswer(0, ""));
    TakeBlock(server);
    server.Send(RefusedLogin(3, "translateZNUnknownUser tester"));
    TakeBlock(server);
    server.Send(AcceptedLogin(LoginAnswerFields()));
    for (int i = 0; i < 40; ++i) {
      const std::string line = TakeLineStarting(server, "/");
      if (line.empty()) break;
      lines.push_back(line.substr(0, line.find(' ')));
      if (line.rfind("/getplayerdata", 0) == 0) {
        const Bytes data = ReputationData();
        server.Send(Cat({Line("/getplayerdata tester Z4410.1.0 " + std::to_string(data.size())), data}));
      } else if (line.rfind("/plays", 0) == 0 && lines.size() > 0 &&
                 std::count(lines.begin(), lines.end(), "/plays") == 1) {
        server.Send(Line("/plays Duel x"));
        // The guest comes once the host's session stands.
        guestRun = std::thread([&] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (std::chrono::steady_clock::now() < end &&
                 program_run::ReadDebugLog(host).find("front end: page 108 opened") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          guestStatus = program_run::RunProgram(guest, "-renderer 160,120,0 -enablelog", &guestOut, 150);
        });
      } else if (line.rfind("/join", 0) == 0) {
        break;
      }
    }
  }
  hostRun.join();
  if (guestRun.joinable()) guestRun.join();
  ASSERT_TRUE(connected) << hostOut;
  EXPECT_EQ(0, hostStatus) << hostOut;
  EXPECT_EQ(0, guestStatus) << guestOut;
  const std::string hostLog = program_run::ReadDebugLog(host), guestLog = program_run::ReadDebugLog(guest);
  // What the service heard, in order: the game announced, accepted with the
  // host's address, started, its status, and at the end the result and the
  // rejoin of the channel.
  std::string heard;
  for (const std::string& l : lines) heard += l + " ";
  EXPECT_NE(heard.find("/plays /plays /plays /playg /playd /join "), std::string::npos) << heard;
  const char* const hostSteps[] = {"lobby: logged in as \"tester\"", "lobby: player data of",
                                   "network set-up: hosting the lobby's game", "front end: page 108 opened",
                                   "lobby: hosting \"Duel\"", " is \"Guester\" online",
                                   "network set-up: the countdown starts", "front end: the game ends at tick ",
                                   "front end: back to the lobby", "front end: page 15552 opened"};
  size_t at = 0;
  for (const char* step : hostSteps) {
    const size_t found = hostLog.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << hostLog.substr(at);
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, hostLog.find("not a reputation list")) << hostLog;
  // The guest knows the host by his online name, with the service's list.
  EXPECT_NE(std::string::npos, guestLog.find(" is \"tester\" online")) << guestLog;
  EXPECT_NE(std::string::npos, guestLog.find(" has 1 agent reputations")) << guestLog;
  EXPECT_NE(std::string::npos, guestLog.find("network set-up: countdown 1")) << guestLog;
  for (const std::string* log : {&hostLog, &guestLog})
    for (const char* error : {"Internal error", "no dialog template", "damaged"})
      EXPECT_EQ(std::string::npos, log->find(error)) << error;
}

}  // namespace lobby_run_test
