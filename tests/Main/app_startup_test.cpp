#include "Main/app_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/error.h"

namespace {

void CollectMod(const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

struct ModCase {
  const char* name;
  const char* commandLine;
  std::vector<std::string> mods;
};

TEST(AppStartupTest, AddModSwitchesGiveTheirNamesInOrder) {
  const std::string longName(300, 'm');
  const ModCase cases[] = {
      {"two switches, any case, blanks", "-ADDMOD  A -x -addmod B", {"A", "B"}},
      {"switch at the very end", "-window -addmod", {}},
      {"switch followed by blanks only", "-addmod   ", {}},
      {"no switch", "-enablelog", {}},
      {"name cut at 255 characters", nullptr, {std::string(255, 'm')}},
  };
  for (const ModCase& c : cases) {
    std::string line = c.commandLine ? c.commandLine : "-addmod " + longName;
    std::vector<std::string> mods;
    ForEachModName(line.c_str(), CollectMod, &mods);
    EXPECT_EQ(c.mods, mods) << c.name;
  }
}

TEST(AppStartupTest, CommandLineTurnsReportSwitchesOffUnlessAsked) {
  ErrorLogEnabled = 1;
  ErrorBoxEnabled = 1;
  ParseCommandLine("-renderer 640,480,0");
  EXPECT_EQ(0, ErrorLogEnabled);
  EXPECT_EQ(0, ErrorBoxEnabled);
  ParseCommandLine("-EnableLog -enableERROR");
  EXPECT_EQ(1, ErrorLogEnabled);
  EXPECT_EQ(1, ErrorBoxEnabled);
  ParseCommandLine(nullptr);
  EXPECT_EQ(0, ErrorLogEnabled);
  EXPECT_EQ(0, ErrorBoxEnabled);
}

TEST(AppStartupTest, OpenAtExitKeepsACopy) {
  EXPECT_EQ(0, GetOpenAtExit().GetLength());
  std::string target = "https://example.invalid/update";
  SetOpenAtExit(target.c_str());
  target[0] = 'x';
  EXPECT_STREQ("https://example.invalid/update", GetOpenAtExit().c_str());
  SetOpenAtExit(nullptr);
}

}  // namespace
