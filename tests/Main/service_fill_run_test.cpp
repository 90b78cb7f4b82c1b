// Every service the program declares is filled by its own wiring or listed,
// with its reason, in docs/services.md. The program (built once more with a
// console report of its service tables, tests/support/service_probe) plays a
// skirmish from the main menu and then hosts a network game through the
// multiplayer pages; at each step it reports every entry of every table. An
// entry still empty, still at the default the libraries start with, or whose
// table never existed during the run, must be listed; a listed entry the
// program fills must leave the list. A table or entry the headers declare
// and the probe does not know fails too, so a new service cannot slip past.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace service_fill_run_test {

namespace fs = std::filesystem;

// The states an entry can have in one report, worst first.
enum State { ABSENT, EMPTY, DEFAULT, FILLED };

State Parse(const std::string& word) {
  if (word == "filled") return FILLED;
  if (word == "default") return DEFAULT;
  if (word == "empty") return EMPTY;
  return ABSENT;
}

const char* Name(State s) {
  static const char* const names[] = {"never present", "empty", "at its library default", "filled"};
  return names[s];
}

// The service tables the product's headers declare (struct ...Hooks,
// ...Services, ...Callbacks) with their function-pointer members.
std::map<std::string, std::set<std::string>> DeclaredTables() {
  std::map<std::string, std::set<std::string>> out;
  const fs::path source = fs::path(Z_SOURCE_DIR);
  const std::regex head(R"((?:^|\n)(?:struct|class) ([A-Za-z_]*(?:Hooks|Services|Callbacks))\s*\{)");
  const std::regex member(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
  const std::regex callbackEntry(R"(NetCallbackEntry<[^;]*>\s+(\w+);)");
  const std::regex comment(R"(//[^\n]*)");
  for (const char* top : {"Core", "Main", "engine", "frontend", "game", "ingame", "net", "online", "platform", "ui", "view"})
    for (const auto& entry : fs::recursive_directory_iterator(source / top)) {
      if (entry.path().extension() != ".h") continue;
      const std::vector<uint8_t> bytes = ztest::ReadFile(entry.path().string());
      const std::string text(bytes.begin(), bytes.end());
      for (std::sregex_iterator it(text.begin(), text.end(), head), end; it != end; ++it) {
        size_t i = it->position() + it->length();
        int depth = 1;
        const size_t from = i;
        while (depth && i < text.size()) depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0, ++i;
        const std::string body = std::regex_replace(text.substr(from, i - from), comment, "");
        std::set<std::string>& names = out[(*it)[1]];
        // A parameter that is itself a function pointer is no member.
        std::string flat = body;
        for (std::sregex_iterator m(flat.begin(), flat.end(), member); m != std::sregex_iterator(); ++m) {
          const size_t at = m->position();
          const size_t lineStart = flat.rfind('\n', at);
          const std::string before = flat.substr(lineStart == std::string::npos ? 0 : lineStart, at - (lineStart == std::string::npos ? 0 : lineStart));
          int open = 0;
          for (char c : before) open += c == '(' ? 1 : c == ')' ? -1 : 0;
          if (open == 0) names.insert((*m)[1]);
        }
        for (std::sregex_iterator m(body.begin(), body.end(), callbackEntry); m != std::sregex_iterator(); ++m)
          names.insert((*m)[1]);
      }
    }
  return out;
}

// docs/services.md: lines "- `Table.entry` reason" or "- `Table.*` reason".
std::map<std::string, std::string> ListedEmpties() {
  const fs::path source = fs::path(Z_SOURCE_DIR);
  std::ifstream in(source / "docs" / "services.md");
  std::map<std::string, std::string> out;
  const std::regex line(R"(^- `([A-Za-z0-9_]+\.[A-Za-z0-9_*]+)`\s*:?\s*(.*)$)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) out[m[1]] = m[2];
  }
  return out;
}

TEST(ServiceFillRun, EveryDeclaredServiceIsFilledOrListedWithItsReason) {
  if (!fs::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/probe";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  const uint16_t port = 20000 + ::getpid() % 20000;
  // A skirmish from the main menu (reports in the running game and after it),
  // then a network game hosted through the multiplayer pages (reports on the
  // set-up page and in the running game), then out.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
      << "300:svc_report skirmish\n310:fe_leave\n340:svc_report menu\n"
      << "350:fe_press 1007\n355:fe_press 1466\n360:fe_text 1234 Probe:" << port << "\n362:fe_press 1467\n"
      << "400:svc_report netsetup\n"
      << "410:fe_press 1472\n420:fe_press 1472\n440:fe_press 1472\n700:svc_report netgame\n710:fe_leave\n740:quit\n";
  const std::string report = root + "/services.txt";
  std::string out;
  const int status = ztest::RunCommand(
      "cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
          "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SERVICE_PROBE_REPORT=" + report +
          "; timeout 300 " + ztest::ToolPath("service_probe") + " -renderer 320,240,0 -enablelog 2>&1",
      &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);

  // The best state of each entry over the reports, and the steps reached.
  std::map<std::string, State> best;
  std::set<std::string> labels;
  {
    std::ifstream in(report);
    std::string label, entry, state;
    while (in >> label >> entry >> state) {
      labels.insert(label);
      State& s = best.try_emplace(entry, ABSENT).first->second;
      s = std::max(s, Parse(state));
    }
  }
  for (const char* step : {"skirmish", "menu", "netsetup", "netgame"}) EXPECT_TRUE(labels.count(step)) << step << "\n" << log;
  ASSERT_FALSE(best.empty()) << out;

  // The probe knows every table and entry the headers declare.
  std::set<std::string> probed;
  for (const auto& [entry, state] : best) probed.insert(entry);
  for (const auto& [table, names] : DeclaredTables())
    for (const std::string& name : names)
      EXPECT_TRUE(probed.count(table + "." + name))
          << table << "." << name << " is declared but unknown to tests/support/service_probe/service_tables.inc";

  const std::map<std::string, std::string> listed = ListedEmpties();
  std::set<std::string> usedWildcards;
  for (const auto& [entry, state] : best) {
    const std::string table = entry.substr(0, entry.find('.'));
    const bool byName = listed.count(entry) > 0, byTable = listed.count(table + ".*") > 0;
    if (state == FILLED) {
      EXPECT_FALSE(byName) << entry << " is filled by the program: take it off docs/services.md";
      continue;
    }
    if (byTable) usedWildcards.insert(table + ".*");
    EXPECT_TRUE(byName || byTable) << entry << " is " << Name(state)
                                   << ": fill it in the program's wiring or list it with its reason in docs/services.md";
  }
  for (const auto& [entry, reason] : listed) {
    EXPECT_FALSE(reason.empty()) << entry << " is listed without a reason";
    if (entry.ends_with(".*"))
      EXPECT_TRUE(usedWildcards.count(entry)) << entry << ": no entry of the table is left empty; take it off the list";
    else
      EXPECT_TRUE(best.count(entry)) << entry << " is listed but no table has it";
  }
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "fe_press: no control",
                            "fe_select: no", "usage: "})
    EXPECT_EQ(std::string::npos, log.find(error)) << error << "\n" << log;
}

}  // namespace service_fill_run_test
