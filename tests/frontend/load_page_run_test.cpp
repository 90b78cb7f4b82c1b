// The load pages in a real window (Xvfb, real pointer events): the main
// menu's Load shows a tab per folder (the campaign races', skirmish and, for
// replays, network), the default picture for a save without one, and asks
// before it plays a replay recorded with other parameters; the skirmish
// set-up's Load (page 15530) lists the skirmish saves and returns to the
// set-up; the network host's Load names the chosen save's date and players.
// The question and the details are kept as small pictures.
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

#include "engine/Misc/stream.h"
#include "game/saves/saves.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

namespace load_page_run_test {

using xsession::Sleep;
using xsession::WaitFor;
constexpr int kWidth = 640, kHeight = 480, kKeptSize = 64;
// 2026-05-28 20:26 UTC.
constexpr uint32_t kSaveTime = 1780000000u;

// A save's head as the game writes it (file header, save header, summary),
// nothing behind it: enough for the lists, which read no further.
void WriteSaveHead(const std::string& path, const char16_t* title, int32_t replay, const GUID& stamp,
                   const CSaveSummary& summary) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const GUID file{0x5A5A0001u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  CDiskStream w(path.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
  w.WriteFileHeader(&file, nullptr, SAVE_VERSION_TAG, true);
  w.WriteU32(SAVE_VERSION_TAG);
  StreamWriteWString(&w, CWString(title));
  w.WriteU32(uint32_t(replay));
  w.WriteU32(kSaveTime);
  w.WriteGuid(stamp);
  w.WriteU32(1);
  summary.Write(&w);
  ASSERT_EQ(w.Close(), 1) << path;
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

std::vector<uint32_t> Kept(const program_run::Frame& f) {
  return program_run::BoxDownscale(f.bgra, f.width, f.height, kKeptSize, kKeptSize);
}

// Pixels of the box whose three channels all exceed `level` (text and the
// default picture's sun, light on the page's dark blue).
int CountLight(const program_run::Frame& f, int left, int top, int w, int h, int level = 150) {
  int n = 0;
  for (int y = top; y < top + h && y < int(f.height); ++y)
    for (int x = left; x < left + w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] > level && p[1] > level && p[2] > level;
    }
  return n;
}

TEST(LoadPageRun, ReplayTabsTheDefaultPictureTheParametersQuestionAndANetworkSavesDate) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Interface" / "DefaultSave.bmp") ||
      !std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Network" / "NetDemo.zco"))
    GTEST_SKIP() << "demo data not built";
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
  xsession::X x;
  if (!x.Usable()) GTEST_SKIP() << "no libX11 or libXtst (scripts/setup installs them)";
  xsession::Server server(x);
  if (!server.connection) GTEST_SKIP() << "Xvfb did not start";
  // Dates are shown in local time.
  setenv("TZ", "UTC", 1);

  const std::string root = ztest::TempDir() + "/load_page_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n";
  const std::vector<uint8_t> base = ztest::ReadFile(root + "/data/autoexec.con");
  // A skirmish replay recorded with other parameters, and a network save of
  // two players that the first saved.
  const std::string profile = root + "/output/Players/Tester/";
  WriteSaveHead(profile + "Replays/Skirmish/000001.rpl", u"Old duel", 1, GUID{0x0BADF00Du, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
                CSaveSummary());
  CSaveSummary network;
  network.bNetwork = 1;
  network.guid = GUID{0x600D0001u, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  network.nLocalPlayer = 0;
  network.arrPlayerFlags[0] = network.arrPlayerFlags[1] = 1;
  network.arrPlayerNames[0] = u"Hoster";
  network.arrPlayerNames[1] = u"Guester";
  WriteSaveHead(profile + "Network/000001.sav", u"Arena at dusk", 0, GUID{}, network);
  // A save of the North's campaign and a skirmish save.
  WriteSaveHead(profile + "North/000001.sav", u"Northern front", 0, GUID{}, CSaveSummary());
  WriteSaveHead(profile + "Skirmish/000001.sav", u"Noon raid", 0, GUID{}, CSaveSummary());
  if (HasFatalFailure()) return;

  xsession::Session s{x, server.connection};
  std::vector<std::string> failures;
  pid_t program = -1;
  auto alive = [&] { return waitpid(program, nullptr, WNOHANG) == 0; };
  auto step = [&](const char* what, const std::function<bool()>& done, double seconds) {
    if (!failures.empty()) return false;
    if (WaitFor([&] { return done() || !alive(); }, seconds) && done()) return true;
    failures.push_back(what);
    const program_run::Frame f = s.Grab();
    std::vector<uint8_t> png;
    const char* out = std::getenv("Z4410_RENDER_OUT");
    if (!f.bgra.empty() && d3dximg::EncodePNG(f.bgra.data(), f.width, f.height, &png))
      std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/load_page_failed.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return false;
  };
  // The page opened `times` times in this run.
  auto opened = [&](const char* page, size_t times = 1) {
    const std::string log = program_run::ReadDebugLog(root), line = std::string("front end: page ") + page + " opened";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n >= times;
  };
  auto stop = [&] {
    if (program > 0) {
      kill(program, SIGTERM);
      waitpid(program, nullptr, 0);
    }
    program = -1;
  };

  // Waits until the window shows what `seen` looks for, keeping that frame.
  auto shows = [&](const char* what, const std::function<bool(const program_run::Frame&)>& seen,
                   program_run::Frame* keep) {
    return step(what, [&] {
      const program_run::Frame f = s.Grab();
      if (f.bgra.empty() || !seen(f)) return false;
      if (keep) *keep = f;
      return true;
    }, 30);
  };
  // A list's first row and the default picture beside it (its sun).
  auto rowAndPicture = [](const program_run::Frame& f) {
    return CountLight(f, 22, 46, 200, 32, 100) > 40 && CountLight(f, 350, 60, 260, 180) > 500;
  };
  auto boxText = [](const program_run::Frame& f) { return CountLight(f, 120, 180, 400, 120); };

  // The focused edit line's text replaced by `text`.
  auto retype = [&](const std::string& text) {
    const unsigned shift = x.keycode(s.display, x.keysym("Shift_L"));
    s.Key("Home");
    x.fakeKey(s.display, shift, 1, 0);
    s.Key("End");
    x.fakeKey(s.display, shift, 0, 0);
    x.flush(s.display);
    s.Key("BackSpace");
    menu_input::Type(s, text);
  };
  // From the start: the window (looked for once the program stands: a
  // window that goes while it is looked at would end this process), the
  // profile page takes the new player "Tester" (Enter), given again while
  // the main menu does not come (a busy program may miss the first keys).
  auto toMainMenu = [&] {
    step("the profile page", [&] { return opened("105"); }, 120);
    step("the window", [&] { return s.FindWindow(); }, 60);
    step("the main menu", [&] {
      if (opened("103")) return true;
      menu_input::Press(s, 105, 1241);
      retype("Tester");
      s.Key("Return");
      return WaitFor([&] { return opened("103"); }, 20);
    }, 120);
  };

  // The first run: a new player, the main menu's Load, the replays.
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << std::string(base.begin(), base.end());
  program = xsession::StartProgram(root, server.display, {"-renderer", "640,480,0", "-enablelog"});
  program_run::Frame saves, question, networkTab, skirmishPage, details;
  toMainMenu();
  if (failures.empty()) s.Click(320, 238);  // Load
  step("the load page", [&] { return opened("15540"); }, 30);
  // The saved games: the North's tab holds the newest.
  shows("the North's campaign save", rowAndPicture, &saves);
  // The save type's list opens below it; its second row shows the replays
  // on four tabs (the last one "Network").
  for (int attempt = 0; attempt < 3 && failures.empty(); ++attempt) {
    s.Click(110, 26);
    Sleep(800);
    s.Click(110, 62);
    if (WaitFor([&] { return CountLight(s.Grab(), 205, 44, 70, 14) > 20; }, 10)) break;
  }
  shows("the replays' tabs", [](const program_run::Frame& f) { return CountLight(f, 205, 44, 70, 14) > 20; }, nullptr);
  if (failures.empty()) s.Click(98, 447);  // Load: the replay's parameters differ
  shows("the question", [&](const program_run::Frame& f) { return boxText(f) > 200; }, &question);
  if (failures.empty()) s.Click(358, 262);  // No
  shows("the question answered", [&](const program_run::Frame& f) { return boxText(f) < 50; }, nullptr);
  if (failures.empty()) s.Click(240, 51);  // the network replays' tab: none, no picture
  shows("the network tab", [](const program_run::Frame& f) { return CountLight(f, 350, 60, 260, 180) == 0; }, &networkTab);
  if (failures.empty()) s.Click(542, 447);  // Back
  // The skirmish set-up's Load: page 15530 with the skirmish saves; its
  // Back returns to the set-up.
  step("the main menu again", [&] { return opened("103", 2); }, 30);
  if (failures.empty()) {
    Sleep(500);
    s.Click(320, 151);  // Skirmish
  }
  step("the skirmish set-up", [&] { return opened("104"); }, 30);
  if (failures.empty()) {
    Sleep(500);
    s.Click(548, 350);  // Load
  }
  step("the skirmish saves", [&] { return opened("15530"); }, 30);
  shows("the skirmish save", rowAndPicture, &skirmishPage);
  if (failures.empty()) s.Click(542, 447);  // Back
  step("the skirmish set-up again", [&] { return opened("104", 2); }, 30);
  stop();
  const std::string firstLog = program_run::ReadDebugLog(root);

  // The second run: hosting a session through the menus (the main menu's
  // Network, the connection page's Continue with no address, the session
  // "Arena" on a free port, Create), the set-up page's Load (the saved
  // network games), the save picked in the list.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
    if (entry.path().string().ends_with(".debug.log")) std::filesystem::remove(entry.path(), error);
  if (failures.empty()) program = xsession::StartProgram(root, server.display, {"-renderer", "640,480,0", "-enablelog"});
  toMainMenu();
  if (failures.empty()) menu_input::Press(s, 103, 1007);
  step("the connection page", [&] { return opened("106"); }, 60);
  if (failures.empty()) menu_input::Press(s, 106, 1466);
  step("the host page", [&] { return opened("107"); }, 60);
  if (failures.empty()) {
    menu_input::Press(s, 107, 1234);
    retype("Arena:" + std::to_string(FreeUdpPort()));
    menu_input::Press(s, 107, 1467);
  }
  step("the host's set-up page", [&] { return opened("108"); }, 60);
  if (failures.empty()) {
    Sleep(800);
    s.Click(556, 401);  // Load
  }
  step("the saved network games", [&] { return opened("15570"); }, 30);
  if (failures.empty()) {
    Sleep(500);
    s.Click(120, 54);  // the first row
  }
  // The details: the date line, then the players' lines.
  shows("the save's details", [](const program_run::Frame& f) {
    return CountLight(f, 340, 264, 280, 16) > 40 && CountLight(f, 340, 296, 280, 32) > 40;
  }, &details);
  stop();
  const std::string secondLog = program_run::ReadDebugLog(root);
  ASSERT_TRUE(failures.empty()) << failures[0] << "\n" << firstLog << "\nsecond run:\n" << secondLog;

  // No kept the replay from playing.
  EXPECT_EQ(std::string::npos, firstLog.find("front end: loaded")) << firstLog;
  for (const std::string* log : {&firstLog, &secondLog})
    for (const char* bad : {"Internal error", "no dialog template", "damaged", "Failed to load"})
      EXPECT_EQ(std::string::npos, log->find(bad)) << bad << "\n" << *log;
  kept_image::ExpectMatches(Kept(question), kKeptSize, "load_page_replay_question.png",
                            "tests/frontend/golden/load_page_replay_question.png", 4.0, 25, true);
  kept_image::ExpectMatches(Kept(details), kKeptSize, "load_page_network_details.png",
                            "tests/frontend/golden/load_page_network_details.png", 4.0, 25, true);
}

}  // namespace load_page_run_test
