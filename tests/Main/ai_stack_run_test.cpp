// A computer player of the North raises a stack on the demo skirmish level,
// run headless and unpaced against the idle local player: once its tracks
// research is done it holds the foundation (a tower base) and the power
// storey (the module it puts on one), raises a foundation and orders a
// storey onto it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ai_stack_run_test {

using program_run::Number;

// The skirmish starts at console tick 46; its tick t is console tick 46 + t.
constexpr int kStart = 46;
constexpr int kTicks = 20000;
// A fast-forward ends at a defeat; a line every kRearm ticks starts it again.
constexpr int kRearm = 100;

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

std::string Line(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// One game on the set-up page's default: the local player (slot 1, the
// South) watches from the world's side while the computer player (slot 2,
// the North) plays; the game's debug log.
std::string PlayGame(const std::string& root) {
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n" << kStart
      << ":fe_press 1472\n50:devcommands\n52:localplayer 0\n60," << kRearm << "," << (kTicks / kRearm + 1)
      << ":fastforward " << kRearm << "\n"
      << kStart + kTicks + 10 << ":fe_leave\n"
      << kStart + kTicks + 50 << ":quit\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 320,240,0 -enablelog", &out, 560)) << out;
  return program_run::ReadDebugLog(root);
}

// The research comes at a time of its own each game (a new game identifier
// seeds it): up to three games, until one shows the stack.
TEST(AIStackRun, ANorthComputerPlayerRaisesAFoundationAndPutsAStoreyOnIt) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  std::string bases, places;
  int games = 0;
  for (int game = 1; game <= 3; ++game) {
    ++games;
    const std::string log = PlayGame(ztest::TempDir() + "/ai_stack" + std::to_string(game));
    for (const char* error : {"Internal error", "ZC error", "damaged"})
      EXPECT_EQ(std::string::npos, log.find(error)) << error;
    bases = Line(log, "skirmish: ai base: ");
    places = Line(log, "skirmish: ai base places: ");
    ASSERT_FALSE(bases.empty() || places.empty()) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    if (Number(places, R"((\d+) modules)") >= 1) break;
  }
  std::printf("games played: %d\n%s\n", games, places.c_str());
  // The foundation is the computer player's tower base (type 14), the
  // storey its module (type 11); a storey went onto a foundation.
  EXPECT_TRUE(std::regex_search(bases, std::regex(R"( types [^,]*\b11\b[^,]*\b14\b)"))) << bases;
  EXPECT_GE(Number(places, R"((\d+) modules)"), 1) << places;
}

}  // namespace ai_stack_run_test
