// The console items only program runs use (scripted pointer and keys, the
// state lines runs wait on) live in the test-side program,
// tests/support/probe: no product folder registers one. They are known by
// their names: the prefixes ic_, fe_, dlg_ and place_, and ui_report,
// ui_chat, ui_chatdialog, ui_message, build_click, devstate, devselection,
// screenrows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace probe_items_test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The probe's item names a text registers: through an item descriptor
// (BuildCmd..., BuildVar...) or as a row of a command table ({"name", ...}).
std::vector<std::string> ProbeItemsIn(const std::string& text) {
  static const std::string names =
      R"(((?:ic|fe|dlg|place)_[A-Za-z0-9_]+|ui_report|ui_chat|ui_chatdialog|ui_message|build_click|devstate|devselection|)"
      R"(screenrows))";
  static const std::regex descriptor(R"(Build(?:Cmd|Var)[A-Za-z]*\s*\(\s*")" + names + "\"");
  static const std::regex row(R"(\{\s*")" + names + R"("\s*,)");
  std::vector<std::string> found;
  for (const std::regex* r : {&descriptor, &row})
    for (auto it = std::sregex_iterator(text.begin(), text.end(), *r); it != std::sregex_iterator(); ++it)
      found.push_back((*it)[1].str());
  return found;
}

TEST(ProbeItems, RegistrationsOfTheProbesNamesAreFound) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {R"(CConsoleItemDesc().BuildCmdIntString("ic_mouse", MouseTo).Register();)", {"ic_mouse"}},
      {R"(CConsoleItemDesc()
      .BuildCmdIntVoid( "fe_menu", [] { return 1; }))", {"fe_menu"}},
      {R"(item.BuildVarInt("ui_report", &g_value);)", {"ui_report"}},
      {R"(    {"devstate", LogDevState, "Logs the state."},)", {"devstate"}},
      {R"({"screenrows", ScreenRows},)", {"screenrows"}},
      {R"(reg(CConsoleItemDesc().BuildCmdIntVoid("place_confirm", Confirm));)", {"place_confirm"}},
      // Items of the product with other names, and the names in a text.
      {R"(CConsoleItemDesc().BuildCmdVoidInt("ui_dialog", Open); BuildVarInt("fe_", &g);)", {}},
      {R"(LogWarning("devstate: goals"); // ic_click 10 20)", {}},
      {R"({"devstateful", Handler},)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeItemsIn(c.text), c.found) << c.text;
}

TEST(ProbeItems, NoProductFolderRegistersOne) {
  const fs::path root = Z_SOURCE_DIR;
  static const std::set<std::string> notProduct = {"build", ".git", "tests", "tools", "fuzz", "bench",
                                                   "data",  "cmake", "scripts", "docs", ".ci"};
  int files = 0;
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && notProduct.count(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
    ++files;
    for (const std::string& name : ProbeItemsIn(ReadText(it->path()))) found.push_back(rel + ": " + name);
  }
  ASSERT_GT(files, 500) << "no product sources under " << root;
  EXPECT_TRUE(found.empty()) << "registered in the product, not in tests/support/probe:\n"
                             << testing::PrintToString(found);
  // The probe itself registers them.
  EXPECT_FALSE(ProbeItemsIn(ReadText(root / "tests/support/probe/scripted_input.cpp")).empty());
}

}  // namespace probe_items_test
