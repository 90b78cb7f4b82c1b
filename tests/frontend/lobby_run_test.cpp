// The program in a window reaches the online lobby from the main menu and
// talks to the loopback test service run by this test: the server list, a
// refused login that fills the login page, the accepted login, the main
// page with the service's logo and the login's banner, and a ladder, both
// kept as small pictures; and a game arranged in the
// lobby, played with a second copy, whose result reaches the service; and a
// game joined through the lobby's list (a real window, real pointer clicks)
// that first fails, then plays until its host is gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/online/zn_fixture.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

using namespace znfix;

namespace lobby_run_test {

constexpr int kKeptSize = 64;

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

// A login answer's banner carried whole: its size, then a 256 x 64 picture
// (bright bands on red).
Bytes BannerFile() {
  std::vector<uint8_t> bgra(256 * 64 * 4), tga;
  for (size_t i = 0; i < 256 * 64; ++i) {
    const bool band = (i % 256) / 32 % 2 == 0;
    bgra[i * 4] = band ? 0xF0 : 0x20, bgra[i * 4 + 1] = band ? 0xF0 : 0x30, bgra[i * 4 + 2] = 0xE0, bgra[i * 4 + 3] = 0xFF;
  }
  d3dximg::EncodeTGA(bgra.data(), 256, 64, &tga);
  return Cat({BlockWriter().U32(uint32_t(tga.size())).b, tga});
}

// From the start to the online service: the profile page takes "Tester",
// the main menu's Network, the online service, the server list's Connect;
// false when a step was missed (the run has failed then).
bool ToTheService(window_run::WindowRun& run, xsession::Session& s) {
  const struct {
    int page, button;
  } pages[] = {{103, 1007}, {106, 1474}, {112, 1429}};
  menu_input::ToMainMenu(run, s, "Tester");
  for (const auto& p : pages) {
    run.Step("a page's button", [&] {
      return menu_input::PageOpened(run, p.page) && menu_input::ButtonShown(s.Grab(), p.page, p.button);
    }, 120);
    if (run.Ok()) menu_input::Press(s, p.page, p.button);
  }
  return run.Ok();
}

// One run from the main menu to the online lobby at the loopback test
// service, in a `width` x `height` window driven by the real pointer and
// keys: the main menu's Network, the online service, the server list's
// Connect; a refused login that fills the login page, the password typed
// and Login; the accepted login, the main page with the service's logo and
// the login's banner, and its Ladder. The pictures (with `login`, the login
// page first; then the main page and the ladder) come back downscaled to
// 64 x 64.
// `*skip` says why no window can be had here.
std::vector<std::vector<uint32_t>> LobbyPagesRun(const std::string& name, int width, int height, bool login,
                                                 std::string* skip) {
  std::vector<std::vector<uint32_t>> pictures;
  // A screen larger than the window, which then stands alone at its corner.
  window_run::WindowRun run(width > 640 ? "1280x1024x24" : "1024x768x24");
  if ((*skip = run.Unavailable()) != "") return pictures;
  LoopbackServer server;
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  char port[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_ServerPort\"=dword:" << port
      << "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n";
  setenv("TZ", "UTC", 1);
  xsession::Session& s = run.Start(root, {"-renderer", std::to_string(width) + "," + std::to_string(height) + ",0",
                                          "-enablelog"}, width, height);
  run.onFailure = [&] { window_run::Save(s.Grab(), name + "_missed.png"); };
  auto take = [&](const char* what) {
    s.MoveTo(width - 4, height - 4);
    const program_run::Frame f = menu_input::Still(run, s, what);
    if (!f.bgra.empty()) pictures.push_back(program_run::BoxDownscale(f.bgra, f.width, f.height, kKeptSize, kKeptSize));
  };
  ToTheService(run, s);
  // The service's side of the session.
  const bool connected = run.Ok() && Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 90);
  if (connected) {
    TakeBlock(server);
    server.Send(ClientInfoAnswer(0, ""));
    TakeBlock(server);
    server.Send(RefusedLogin(3, "translateZNUnknownUser tester"));
    // The login page, filled from the refusal, logs in with the typed password.
    run.Step("the login page", [&] {
      return menu_input::PageOpened(run, 111) && menu_input::ButtonShown(s.Grab(), 111, 1462);
    }, 120);
    if (login) take("the login page standing");
    if (run.Ok()) {
      menu_input::Press(s, 111, 1242);
      menu_input::Type(s, "right");
      menu_input::Press(s, 111, 1462);
    }
    const Bytes block = run.Ok() ? TakeBlock(server) : Bytes();
    const Bytes head = BlockWriter().Text("tester").Text("right").b;
    EXPECT_TRUE(block.size() > head.size() + 4 && Bytes(block.begin() + 4, block.begin() + 4 + long(head.size())) == head);
    LoginAnswerFields f;
    f.message = "Welcome to the <b>test</b> service";
    f.banners = Cat({BannerFile(), Bytes(20, 0)});  // a banner's file, then none
    server.Send(AcceptedLogin(f));
    server.Send(Cat({Line("$user Bob 2 00000000-0000-0000-0000-000000000001"), Line("$channel Main 1 2 \"\""),
                     Line("/send Bob \"hello <i>all</i>\"")}));
    run.Step("the lobby's main page", [&] {
      return run.Logged("lobby: main page opened") && menu_input::ButtonShown(s.Grab(), 15552, 2607);
    }, 120);
    take("the main page standing");
    if (run.Ok()) menu_input::Press(s, 15552, 2607);
    EXPECT_NE(TakeLineStarting(server, "/ladder"), "");
    server.Send(Line("/ladder 0 Top 38345.75 10 4 1 1500 7 8 9 tester 38345.5 3 3 0 -20 0 0 0"));
    run.Step("the ladder", [&] { return run.Logged("lobby: ladder 0 received"); }, 120);
    take("the ladder standing");
  }
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(connected);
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
    EXPECT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    if (found == std::string::npos) return {};
    at = found + 1;
  }
  for (const char* error : {"Internal error", "no dialog template", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  return pictures;
}

TEST(LobbyRun, MainMenuToTheLobbyThroughALoginAndTheLadder) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(std::filesystem::path(ztest::ToolPath("datatree")).parent_path() / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  std::string skip;
  const std::vector<std::vector<uint32_t>> pictures = LobbyPagesRun("lobby_run", 640, 480, false, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(pictures.size(), 2u);
  kept_image::ExpectMatches(pictures[0], kKeptSize, "lobby_main.png", "tests/frontend/golden/lobby_main.png", 4.0, 25,
                            true);
  kept_image::ExpectMatches(pictures[1], kKeptSize, "lobby_ladder.png", "tests/frontend/golden/lobby_ladder.png", 4.0,
                            25, true);
}

// The same pages at 1024 x 768: the login page filled from the refusal, the
// main page and the ladder.
TEST(LobbyRun, TheLoginMainAndLadderPagesAt1024x768) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(std::filesystem::path(ztest::ToolPath("datatree")).parent_path() / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  std::string skip;
  const std::vector<std::vector<uint32_t>> pictures = LobbyPagesRun("lobby_run_1024", 1024, 768, true, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(pictures.size(), 3u);
  const char* const kept[] = {"lobby_login_1024.png", "lobby_main_1024.png", "lobby_ladder_1024.png"};
  for (size_t i = 0; i < 3; ++i)
    kept_image::ExpectMatches(pictures[i], kKeptSize, kept[i], std::string("tests/frontend/golden/") + kept[i], 4.0,
                              25, true);
}

// A login that brings two banners, the main page at 640 x 480: the banners
// share the width in three equal gaps at the bottom, and a bar of the
// scheme's style 33 (6 pixels: a light edge over a blue band) runs across
// the whole page 5 pixels above them.
TEST(LobbyRun, TheBarAboveTwoBannersSpansThePage) {
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  LoopbackServer server;
  const std::string root = ztest::TempDir() + "/lobby_bar_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, program_run::DemoFolder()));
  char port[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_ServerPort\"=dword:" << port
      << "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n";
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "lobby_bar_run_missed.png"); };
  ToTheService(run, s);
  const bool connected = run.Ok() && Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 90);
  if (connected) {
    TakeBlock(server);
    server.Send(ClientInfoAnswer(0, ""));
    TakeBlock(server);
    LoginAnswerFields f;
    f.banners = Cat({BannerFile(), BannerFile()});
    server.Send(AcceptedLogin(f));
  }
  run.Step("the lobby's main page", [&] { return run.Logged("lobby: main page opened"); }, 120);
  if (run.Ok()) s.MoveTo(636, 4);
  const program_run::Frame f = menu_input::Still(run, s, "the main page standing");
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  ASSERT_EQ(f.width, 640u);
  ASSERT_EQ(f.height, 480u);
  auto at = [&](int x, int y) {
    const uint8_t* p = &f.bgra[(size_t(y) * f.width + size_t(x)) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  // Banners from y 407 to 471; two of 256 with gaps of (640 - 20 - 512) / 3.
  const int yb0 = 480 - 4 - 5 - 64;
  for (const int x : {46 + 4, 302 - 4, 338 + 4, 594 - 4}) EXPECT_NE(at(x, yb0 + 32), at(20, yb0 + 32)) << "banner at " << x;
  EXPECT_EQ(at(20, yb0 + 32), at(320, yb0 + 32)) << "no banner between the two";
  // The bar: its light top row and blue band across the width, the page's
  // own look just above and below it.
  auto near = [](uint32_t a, uint32_t b) {
    for (int k = 0; k < 24; k += 8)
      if (std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)) > 12) return false;
    return true;
  };
  for (const int x : {0, 320, 639}) {
    EXPECT_TRUE(near(at(x, yb0 - 5 - 6), 0x8090B0u)) << x << ": " << std::hex << at(x, yb0 - 5 - 6);
    EXPECT_TRUE(near(at(x, yb0 - 5 - 3), 0x3A4A68u)) << x << ": " << std::hex << at(x, yb0 - 5 - 3);
    EXPECT_FALSE(near(at(x, yb0 - 5), 0x3A4A68u)) << x;
  }
  for (const char* error : {"Internal error", "no dialog template", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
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
  if (const std::string why = program_run::DemoMissing(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  LoopbackServer server;
  const uint16_t gamePort = program_run::FreeUdpPort();
  ASSERT_GT(gamePort, 0);
  char port[16], game[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::snprintf(game, sizeof game, "%08x", gamePort);
  const std::string host = ztest::TempDir() + "/lobby_game_host", guest = ztest::TempDir() + "/lobby_game_guest";
  if (!WriteTree(host,
                 std::string("\"ZendarNet_ServerPort\"=dword:") + port +
                     "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n\"ZendarNet_UseDPDefaultGamePort\"=dword:00000000\n"
                     "\"ZendarNet_GamePort\"=dword:" + game + "\n",
                 ""))
    GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, "", ""));
  // The host in a window, by the pointer and keys (a thread of its own while
  // this one is the service): to the service, the password on the login
  // page the refusal fills, the lobby's new game "Duel", Start until the
  // countdown; once the game runs Escape, "Leave the game", Yes (and the
  // statistics' Close, should they show).
  xsession::Session& s = run.Start(host, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "lobby_game_host_missed.png"); };
  std::atomic<bool> hostDone{false};
  std::thread hostHands([&] {
    ToTheService(run, s);
    run.Step("the login page", [&] {
      return menu_input::PageOpened(run, 111) && menu_input::ButtonShown(s.Grab(), 111, 1462);
    }, 120);
    if (run.Ok()) {
      menu_input::Press(s, 111, 1242);
      menu_input::Type(s, "right");
      menu_input::Press(s, 111, 1462);
    }
    run.Step("the lobby's main page", [&] {
      return run.Logged("lobby: main page opened") && menu_input::ButtonShown(s.Grab(), 15552, 2609);
    }, 120);
    if (run.Ok()) {
      menu_input::Press(s, 15552, 2605);
      menu_input::Type(s, "Duel");
      menu_input::Press(s, 15552, 2609);
    }
    run.Step("the host's set-up page", [&] { return menu_input::PageOpened(run, 108); }, 120);
    const std::string countdown = "network set-up: the countdown starts";
    run.Step("the countdown", [&] {
      if (run.Logged(countdown)) return true;
      menu_input::Press(s, 108, 1472);
      return xsession::WaitFor([&] { return run.Logged(countdown); }, 5);
    }, 300);
    run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
    // The network game's menu (15554): its "Leave the game", Yes.
    auto menu = [&] { return menu_input::ButtonShown(s.Grab(), 15554, 1469, "ingame.txt"); };
    run.Step("the game menu", [&] {
      if (menu()) return true;
      s.Key("Escape");
      return xsession::WaitFor(menu, 10);
    }, 120);
    if (run.Ok()) menu_input::Press(s, 15554, 1007, "ingame.txt");
    menu_input::Answer(run, s, true, "the question to leave the game");
    // The statistics' Close, should they show before the lobby.
    bool statistics = false;
    run.Step("the statistics or the lobby", [&] {
      statistics = menu_input::ButtonShown(s.Grab(), 15602, 1417, "ingame.txt");
      return statistics || run.Logged("front end: back to the lobby");
    }, 120);
    if (run.Ok() && statistics) menu_input::Press(s, 15602, 1417, "ingame.txt");
    run.Step("back in the lobby", [&] { return run.Logged("front end: back to the lobby"); }, 120);
    hostDone = true;
  });
  // The guest, in a window of its own once the host's session stands: the
  // host's address, Continue, Ready; it plays until the host has left.
  std::string guestFailed, guestLog;
  std::thread guestRun;
  auto startGuest = [&] {
    guestRun = std::thread([&] {
      xsession::WaitFor([&] { return menu_input::PageOpened(run, 108) || hostDone; }, 120);
      net_windows::Player guestCopy(guest, "-renderer 640,480,0 -enablelog");
      if (guestCopy.Join(std::to_string(gamePort), "Guester")) guestCopy.Ready();
      xsession::WaitFor([&] { return bool(hostDone); }, 300);
      guestFailed = guestCopy.Failed();
      guestCopy.Stop();
      guestLog = guestCopy.DebugLog();
    });
  };
  // The service's side of the host's session.
  std::vector<std::string> lines;
  const bool connected = Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 180);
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
        startGuest();
      } else if (line.rfind("/join", 0) == 0) {
        break;
      }
    }
  }
  hostDone = hostDone || !connected;
  hostHands.join();
  if (guestRun.joinable()) guestRun.join();
  run.Stop();
  const std::string hostLog = program_run::ReadDebugLog(host);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached (the guest: " << guestFailed << ")\n"
                        << hostLog.substr(hostLog.size() > 8000 ? hostLog.size() - 8000 : 0);
  EXPECT_EQ("", guestFailed);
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
  for (const std::string* log : {&hostLog, static_cast<const std::string*>(&guestLog)})
    for (const char* error : {"Internal error", "no dialog template", "damaged"})
      EXPECT_EQ(std::string::npos, log->find(error)) << error << "\n" << log->substr(log->find(error) > 1500 ? log->find(error) - 1500 : 0, 2000);
}

// A program started apart, its output in a file; killed by the test.
pid_t StartProgram(const std::string& root, const std::string& display, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    xsession::DieWithParent();
    if (chdir(root.c_str()) != 0) _exit(127);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(127);
    if (display.empty()) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    } else {
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("Z4410_USER_SETTINGS", (root + "/settings/user.ini").c_str(), 1);
    setenv("Z4410_MACHINE_SETTINGS", (root + "/settings/machine.ini").c_str(), 1);
    const std::string exe = ztest::ToolPath("zendar4410_probe");
    const char* size = display.empty() ? "160,120,0" : "640,480,0";
    execl(exe.c_str(), exe.c_str(), "-renderer", size, "-enablelog", nullptr);
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
}

// Every debug log of the tree, oldest name first.
std::string AllLogs(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
    if (entry.path().string().ends_with(".debug.log")) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) {
    const std::vector<uint8_t> bytes = ztest::ReadFile(name);
    all += "==== " + name + "\n" + std::string(bytes.begin(), bytes.end());
  }
  return all;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) in which two frames of one
// size differ (by more than 24 in a colour).
int Changed(const program_run::Frame& a, const program_run::Frame& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (a.width != b.width || a.height != b.height || a.bgra.empty() || b.bgra.empty()) return 0;
  int n = 0;
  for (uint32_t y = y0; y < y1 && y < a.height; ++y)
    for (uint32_t x = x0; x < x1 && x < a.width; ++x) {
      const uint8_t *p = &a.bgra[(size_t(y) * a.width + x) * 4], *q = &b.bgra[(size_t(y) * b.width + x) * 4];
      n += std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24;
    }
  return n;
}

// Whether the tree's world-state hash log holds `text`.
bool HashLogHas(const std::string& root, const std::string& text) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(root + "/output/WorldHash.log");
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

// A guest in a window logs in to the lobby, which lists a game at a port
// where nothing answers yet: picked in the games list (a double click and
// the dialog's Join), the join fails and the lobby comes back with the
// reason. Once a host stands there, the same pick joins its set-up page;
// the guest is ready, both play, and the host's machine dies: the guest's
// session ends, its game ends, the service gets the game's result and the
// channel rejoin, and the guest is back in the lobby.
TEST(LobbyRun, AGameJoinedFromTheLobbyListFailsThenPlaysUntilItsHostIsGone) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
  xsession::X x;
  if (!x.Usable()) GTEST_SKIP() << "no libX11 or libXtst (scripts/setup installs them)";
  LoopbackServer server;
  const uint16_t gamePort = program_run::FreeUdpPort();
  ASSERT_GT(gamePort, 0);
  char port[16], game[16];
  std::snprintf(port, sizeof port, "%08x", server.Port());
  std::snprintf(game, sizeof game, "%08x", gamePort);
  const std::string host = ztest::TempDir() + "/lobby_join_host", guest = ztest::TempDir() + "/lobby_join_guest";
  if (!WriteTree(host, "", "")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(WriteTree(guest,
                        std::string("\"ZendarNet_ServerPort\"=dword:") + port +
                            "\n\"ZendarNet_ServersAddresses\"=\"Test 127.0.0.1\"\n"
                            "\"ZendarNet_UseDPDefaultGamePort\"=dword:00000000\n\"ZendarNet_GamePort\"=dword:" + game + "\n",
                        "world_hash_log 1\n"));
  xsession::Server display(x);
  if (!display.connection) GTEST_SKIP() << "Xvfb did not start";
  const pid_t guestPid = StartProgram(guest, display.display, guest + "/out.txt");
  // The host, in a window of its own, hosts "Duel" on the lobby's game port
  // by the pointer and keys once the first join has failed.
  std::unique_ptr<net_windows::Player> hostCopy;
  xsession::Session s{x, display.connection};
  auto guestLog = [&] { return AllLogs(guest); };
  auto guestOpened = [&](int page, size_t times = 1) {
    const std::string log = guestLog(), line = "front end: page " + std::to_string(page) + " opened";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n >= times;
  };
  std::vector<std::string> heard;
  // Runs the service (lines the guest sends go to `heard`) until done holds.
  auto serve = [&](const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      server.Step();
      for (auto zero = std::find(server.received.begin(), server.received.end(), 0); zero != server.received.end();
           zero = std::find(server.received.begin(), server.received.end(), 0)) {
        heard.emplace_back(server.received.begin(), zero);
        server.received.erase(server.received.begin(), zero + 1);
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // The game's result (lost, drawn or won) and a channel join after it.
  auto heardResultAndRejoin = [&] {
    bool result = false;
    for (const std::string& l : heard) {
      const std::string word = l.substr(0, l.find(' '));
      if (word == "/play0" || word == "/playd" || word == "/playv") result = true;
      if (result && word == "/join") return true;
    }
    return false;
  };
  const std::string gameGuid = "0a0b0c0d-1234-abcd-fe01-02030405067f";
  // "/playc" asks to join; the client's confirmation of an answer names the game's GUID.
  auto joinRequests = [&] {
    return size_t(std::count_if(heard.begin(), heard.end(), [&](const std::string& l) {
      return l.rfind("/playc", 0) == 0 && l.find(gameGuid) == std::string::npos;
    }));
  };
  // Each step of the pick waits for the window to show what it did, the
  // service kept running meanwhile.
  auto shows = [&](const std::function<bool(const program_run::Frame&)>& done, int seconds) {
    return serve([&] { return done(s.Grab()); }, seconds);
  };
  // The games list (the mode list's third row) shown: the main list's first
  // row now reads otherwise than it did (the users list has no row here).
  // A double click on the row opens the join dialog: its buttons cover the
  // band at y 264..279 where the chat's dark view was; a double click the
  // program took apart as two clicks is given again. The dialog's Join
  // sends the request; the service accepts with the host's address.
  auto pick = [&](size_t asked) {
    const program_run::Frame before = s.Grab();
    s.Click(75, 428);
    if (!shows([&](const program_run::Frame& f) { return Changed(f, before, 12, 47, 120, 62) >= 15; }, 60)) return false;
    const program_run::Frame list = s.Grab();
    bool open = false;
    for (int i = 0; i < 6 && !open; ++i) {
      s.MoveTo(60, 53);
      for (int click = 0; click < 2; ++click) {
        s.Button(1, true);
        xsession::Sleep(40);
        s.Button(1, false);
        xsession::Sleep(80);
      }
      open = shows([&](const program_run::Frame& f) { return Changed(f, list, 176, 264, 464, 279) * 2 > 288 * 15; }, 10);
    }
    if (!open) return false;
    s.Click(244, 272);
    if (!serve([&] { return joinRequests() >= asked; }, 60)) return false;
    server.Send(Line("/playc " + gameGuid + " a b 16777343 c 2300"));
    return true;
  };
  std::vector<std::string> failures;
  auto step = [&](const char* what, bool done) {
    if (!done) failures.push_back(what);
    return done;
  };
  // The guest's way to the service: the profile page takes "Guester"
  // (given again while the main menu does not come), the main menu's
  // Network, the online service, the server list's Connect.
  auto toTheService = [&] {
    if (!step("the guest's profile page", xsession::WaitFor([&] { return guestOpened(105); }, 120)) ||
        !step("the guest's window", xsession::WaitFor([&] { return s.FindWindow(); }, 60)))
      return false;
    bool menu = false;
    for (int i = 0; i < 4 && !menu; ++i) {
      menu_input::Press(s, 105, 1241);
      menu_input::Type(s, "Guester");
      s.Key("Return");
      menu = xsession::WaitFor([&] { return guestOpened(103); }, 20);
    }
    if (!step("the guest's main menu", menu)) return false;
    for (const auto& [page, button, next] : {std::tuple{103, 1007, 106}, std::tuple{106, 1474, 112}}) {
      xsession::WaitFor([&] { return menu_input::ButtonShown(s.Grab(), page, button); }, 60);
      menu_input::Press(s, page, button);
      if (!step("a page of the guest's way", xsession::WaitFor([&] { return guestOpened(next); }, 60))) return false;
    }
    xsession::WaitFor([&] { return menu_input::ButtonShown(s.Grab(), 112, 1429); }, 60);
    menu_input::Press(s, 112, 1429);
    return true;
  };
  if (toTheService() &&
      step("the guest's login", Wait(server, [&] { return server.Connected() && server.received.size() >= 4; }, 120))) {
    TakeBlock(server);
    server.Send(ClientInfoAnswer(0, ""));
    TakeBlock(server);
    server.Send(AcceptedLogin(LoginAnswerFields()));
  }
  if (failures.empty() &&
      step("the lobby page", serve([&] { return guestLog().find("lobby: main page opened") != std::string::npos; }, 120))) {
    server.Send(Line("$play Duel 0 0 16777343 " + gameGuid));
    if (step("the first join request", pick(1)))
      step("the failed join", serve([&] { return guestLog().find("the lobby's game could not be joined") != std::string::npos; }, 120));
  }
  if (failures.empty()) {
    hostCopy = std::make_unique<net_windows::Player>(host, "-renderer 640,480,0 -enablelog");
    step("the host's session", hostCopy->Host(std::to_string(gamePort), "", "Duel"));
    if (failures.empty() && step("the host's set-up page",
             serve([&] { return AllLogs(host).find("front end: page 108 opened") != std::string::npos; }, 150)) &&
        step("the second join request", pick(2)) &&
        step("the guest's set-up page",
             serve([&] { return guestLog().find("front end: page 109 opened") != std::string::npos; }, 120))) {
      // Ready, given again while the page has not taken it.
      bool ready = false;
      for (int i = 0; i < 6 && !ready; ++i) {
        s.Click(410, 401);
        ready = serve([&] { return guestLog().find("network set-up: this player is ready") != std::string::npos; }, 20);
      }
      // The host's Start; the game plays a while on the guest before the
      // host's machine dies.
      if (step("the guest ready", ready) && step("the host's Start", hostCopy->Start()) &&
          step("the game's start",
               serve([&] { return guestLog().find("network set-up: starting") != std::string::npos; }, 150)) &&
          step("the game played",
               serve([&] { return HashLogHas(guest, "world 0 tick 30 hash "); }, 150))) {
        hostCopy->Kill();
        step("the guest back in the lobby",
             serve([&] { return guestLog().find("front end: back to the lobby") != std::string::npos && heardResultAndRejoin(); },
                   90));
      }
    }
  }
  if (!failures.empty()) {
    const program_run::Frame f = s.Grab();
    std::vector<uint8_t> png;
    if (!f.bgra.empty() && d3dximg::EncodePNG(f.bgra.data(), f.width, f.height, &png))
      std::ofstream(std::string(std::getenv("Z4410_RENDER_OUT") ? std::getenv("Z4410_RENDER_OUT") : ztest::TempDir().c_str()) +
                        "/lobby_join_failed.png",
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  const std::string log = guestLog();
  // The lobby's chat says why, under its welcome line (white text on the
  // dark view).
  int told = 0;
  auto countTold = [&](const program_run::Frame& f) {
    told = 0;
    for (uint32_t y = 66; y < 100 && y < f.height; ++y)
      for (uint32_t x = 152; x < 500 && x < f.width; ++x) {
        const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
        told += p[0] > 180 && p[1] > 180 && p[2] > 180;
      }
    return told > 150;
  };
  if (failures.empty()) shows(countTold, 30);
  const std::string hostFailed = hostCopy ? hostCopy->Failed() : "";
  if (hostCopy) hostCopy->Kill();
  Stop(guestPid, SIGTERM);
  std::string said;
  for (const std::string& l : heard) said += l.substr(0, l.find(' ')) + " ";
  ASSERT_TRUE(failures.empty()) << failures[0] << " (the host: " << hostFailed << ")\nheard: " << said << "\n" << log
                               << program_run::ReadDebugLog(host);
  const char* const steps[] = {"network set-up: joining the lobby's game at 127.0.0.1",
                               "lobby: main page opened",
                               "network set-up: the lobby's game could not be joined",
                               "network set-up: joining the lobby's game at 127.0.0.1",
                               "network set-up: connection result 0",
                               "front end: page 109 opened",
                               "network set-up: starting",
                               "network game: the connection to the game was lost at tick ",
                               "front end: the game ends at tick ",
                               "front end: back to the lobby"};
  size_t at = log.find("lobby: main page opened");
  for (const char* text : steps) {
    const size_t found = log.find(text, at);
    ASSERT_NE(std::string::npos, found) << text << "\n" << log.substr(at);
    at = found + 1;
  }
  // The service heard both join requests and, after the game, its result
  // and the channel rejoin.
  size_t result = std::string::npos;
  for (const char* word : {"/play0 ", "/playd ", "/playv "}) result = std::min(result, said.find(word));
  EXPECT_NE(std::string::npos, result) << said;
  EXPECT_NE(std::string::npos, said.find("/join ", result)) << said;
  EXPECT_GT(told, 150) << "no message in the lobby's chat";
  EXPECT_EQ(2u, joinRequests()) << said;
  for (const char* error : {"Internal error", "no dialog template", "damaged"}) EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

}  // namespace lobby_run_test
