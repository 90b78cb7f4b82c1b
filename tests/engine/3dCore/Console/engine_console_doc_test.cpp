// Every console item the engine registers has a row in docs/console.md: its
// name in backticks on a table line. The 3D engine's items come from their
// own list (some names are formats); the others are read from the engine's
// sources, where each registers through an item descriptor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/3dCore/Console/engine_console.h"

namespace engine_console_doc_test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names a source registers through a descriptor (BuildVar..., BuildCmd...)
// outside comments; formatted names (with %) are left to their lists.
std::set<std::string> DescriptorNames(const std::string& source) {
  static const std::regex descriptor(R"re(Build(?:Cmd|Var)[A-Za-z]*\(\s*"([A-Za-z0-9_]+)")re");
  std::set<std::string> names;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    const size_t code = line.find_first_not_of(" \t");
    if (code == std::string::npos || line.compare(code, 2, "//") == 0) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), descriptor); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

// The names in backticks on the page's table lines.
std::set<std::string> RowNames(const std::string& page) {
  std::set<std::string> names;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '|') continue;
    for (size_t open = line.find('`'); open != std::string::npos;) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      names.insert(line.substr(open + 1, close - open - 1));
      open = line.find('`', close + 1);
    }
  }
  return names;
}

TEST(EngineConsoleDoc, EveryRegisteredItemHasARow) {
  const fs::path root = Z_SOURCE_DIR;
  const std::string page = ReadText(root / "docs/console.md");
  ASSERT_FALSE(page.empty()) << "docs/console.md";
  const std::set<std::string> rows = RowNames(page);
  const std::vector<std::string> items = EngineConsoleItemNames();
  EXPECT_GT(items.size(), 100u);
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), items.size()) << "a name registered twice";
  for (const std::string& name : items) EXPECT_TRUE(rows.count(name)) << name << " has no row in docs/console.md";
  int32_t sources = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "engine")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++sources;
    for (const std::string& name : DescriptorNames(ReadText(entry.path())))
      EXPECT_TRUE(rows.count(name)) << name << " (" << fs::relative(entry.path(), root).generic_string()
                                    << ") has no row in docs/console.md";
  }
  EXPECT_GT(sources, 0);
}

TEST(EngineConsoleDoc, RowsAndRegistrationsAreFoundWhereTheyStand) {
  // A name in running text or in a heading is not a row.
  EXPECT_EQ(RowNames("`a` text\n# `b`\n| `c`, `d` | x `e` |\n"), (std::set<std::string>{"c", "d", "e"}));
  EXPECT_EQ(DescriptorNames("  Desc().BuildVarInt(\"sky_enabled\", &v),\n"
                            "  ok = CConsoleItemDesc().BuildCmdVoidVoid( \"cpu_UseRDTSC\", F).Register();\n"
                            "//   CConsoleItemDesc().BuildVarInt(\"game_speed\", &s)\n"
                            "  Desc().BuildVarInt(\"part_build%d\", &b, 1);\n"),
            (std::set<std::string>{"cpu_UseRDTSC", "sky_enabled"}));
}

}  // namespace engine_console_doc_test
