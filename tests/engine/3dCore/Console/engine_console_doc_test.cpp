// Every console item the 3D engine registers has a row in docs/console.md:
// its name in backticks on a table line.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/3dCore/Console/engine_console.h"

namespace engine_console_doc_test {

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
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/docs/console.md", std::ios::binary);
  ASSERT_TRUE(in) << "docs/console.md";
  std::ostringstream text;
  text << in.rdbuf();
  const std::set<std::string> rows = RowNames(text.str());
  const std::vector<std::string> items = EngineConsoleItemNames();
  EXPECT_GT(items.size(), 100u);
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), items.size()) << "a name registered twice";
  for (const std::string& name : items) EXPECT_TRUE(rows.count(name)) << name << " has no row in docs/console.md";
  // A name in running text or in a heading is not a row.
  EXPECT_EQ(RowNames("`a` text\n# `b`\n| `c`, `d` | x `e` |\n"), (std::set<std::string>{"c", "d", "e"}));
}

}  // namespace engine_console_doc_test
