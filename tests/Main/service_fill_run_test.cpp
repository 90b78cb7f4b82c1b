// Every service the program declares is filled by its own wiring or listed,
// with its reason, in docs/services.md. The program (built once more with a
// console report of its service tables, tests/support/service_probe) plays a
// skirmish from the main menu and then hosts a network game through the
// multiplayer pages, which a second copy joins, each in a real window on an
// X server (Xvfb) with real pointer and key events; at each step it reports every entry of every table. An
// entry still empty, still at the default the libraries' own start-up gave it
// (a stand-in of the library included: the probe records each entry around
// the program's start-up objects and at main), or whose table never existed
// during the run, must be listed; a listed entry the
// program fills must leave the list. A table or entry the headers declare
// and the probe does not know fails too, so a new service cannot slip past.
// Seams of other shapes (tables of any name, global and static function
// pointers, setters of functions and interfaces) are found and checked the
// same way; DeclaredSeams says how.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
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

const char* const kProductFolders[] = {"Core", "Main", "engine", "frontend", "game", "ingame", "net", "online", "platform", "ui", "view"};

// The product's files ending in ext, their comments removed.
std::vector<std::pair<std::string, std::string>> ProductFiles(const char* ext) {
  const fs::path source = fs::path(Z_SOURCE_DIR);
  const std::regex comment(R"(//[^\n]*)");
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* top : kProductFolders)
    for (const auto& entry : fs::recursive_directory_iterator(source / top)) {
      if (entry.path().extension() != ext) continue;
      const std::vector<uint8_t> bytes = ztest::ReadFile(entry.path().string());
      out.emplace_back(fs::relative(entry.path(), source).string(),
                       std::regex_replace(std::string(bytes.begin(), bytes.end()), comment, ""));
    }
  return out;
}

// The body of the brace opened just before from, and where it ends.
std::string Braced(const std::string& text, size_t from, size_t* end = nullptr) {
  size_t i = from;
  int depth = 1;
  while (depth && i < text.size()) depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0, ++i;
  if (end) *end = i;
  return text.substr(from, i - from);
}

// What lies outside nested braces of a body: its own members.
std::string OwnLevel(const std::string& body) {
  std::string flat;
  int depth = 0;
  for (char c : body) {
    if (c == '{') ++depth;
    if (!depth) flat += c;
    if (c == '}') --depth;
  }
  return flat;
}

// The public part of a class's or struct's own members.
std::string PublicPart(const std::string& flat, bool isClass) {
  std::string out;
  bool open = !isClass;
  const std::regex access(R"(\b(public|private|protected)\s*:(?!:))");
  size_t at = 0;
  for (std::sregex_iterator m(flat.begin(), flat.end(), access), end; m != end; ++m) {
    if (open) out += flat.substr(at, m->position() - at);
    open = (*m)[1] == "public";
    at = m->position() + m->length();
  }
  if (open) out += flat.substr(at);
  return out;
}

// The parameters of a list split at its top-level commas.
std::vector<std::string> SplitTopLevel(const std::string& list) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (char c : list) {
    depth += c == '(' || c == '<' || c == '{' ? 1 : c == ')' || c == '>' || c == '}' ? -1 : 0;
    if (c == ',' && depth == 0)
      out.emplace_back();
    else
      out.back() += c;
  }
  if (out.size() == 1 && out[0].find_first_not_of(" \t\n") == std::string::npos) out.clear();
  return out;
}

// Every seam the product's headers declare, by shape:
// - tables: structs of function pointers named ...Hooks, ...Services or
//   ...Callbacks, and structs of function pointers of any other name that a
//   global (extern T g;) or an accessor (T& Get...()) hands out; their
//   entries "Table.member";
// - global function-pointer variables (extern R (*g)(...) or of a
//   function-pointer type): "Globals.name";
// - public static function-pointer members of a class: "Class.member";
// these three the probe reads in the running program;
// - setters, free or static, that take a function pointer, a std::function,
//   a table of function pointers no global or accessor hands out, or (as
//   their only parameter) a pointer to an interface class I...:
//   "Setter.parameter", filled where the program's sources call the setter
//   with that argument (see FilledSetterSeams): their storage is private to
//   the file that owns it.
struct Declared {
  std::map<std::string, std::set<std::string>> probed;  // tables, globals, static members
  std::map<std::string, std::vector<std::string>> setters;  // setter -> its seam parameters ("" when not one)
};

Declared DeclaredSeams() {
  const auto headers = ProductFiles(".h");
  const std::regex anyHead(R"((?:^|\n)(struct|class) ([A-Za-z_][A-Za-z0-9_]*)\s*(?:final\s*)?(?::[^{;]*)?\{)");
  const std::regex namedTable(R"((?:Hooks|Services|Callbacks)$)");
  const std::regex member(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
  const std::regex functionMember(R"(std::function<[^;]*>\s+(\w+)\s*[;={])");
  const std::regex callbackEntry(R"(NetCallbackEntry<[^;]*>\s+(\w+);)");
  const std::regex staticPointer(R"((?:^|[;{}])\s*static\s+(?!constexpr)[^;(){}]*\(\s*\*\s*(\w+)\s*\)\s*\()");
  const std::regex handedOut(
      R"(extern\s+(?:const\s+)?(\w+)\s+\w+\s*;|(?:^|\n)(?:const\s+)?(\w+)\s*&\s*Get\w*\s*\(\s*\))");
  const std::regex pointerType(R"((?:using\s+(\w+)\s*=\s*[^;]*\(\s*\*\s*\)\s*\(|typedef\s+[^;]*\(\s*\*\s*(\w+)\s*\)\s*\(|using\s+(\w+)\s*=\s*std::function<))");
  const std::regex interfaceName(R"(^I[A-Z]\w*$)");
  const std::regex externPointer(R"(extern\s+([^;]*);)");
  const std::regex setter(R"((?:^|\n)([ \t]*)(static\s+)?(?:inline\s+)?[\w:<>*& ]+?\b(\w*?(?:Set|Install)[A-Z]\w*)\s*\(([^;{]*)\)\s*(?:const\s*)?[;{])");
  const std::regex word(R"(\w+)");

  std::set<std::string> handed, pointerTypes, tableTypes;
  for (const auto& [path, text] : headers) {
    for (std::sregex_iterator m(text.begin(), text.end(), handedOut), end; m != end; ++m)
      for (int g = 1; g <= 2; ++g)
        if ((*m)[g].matched) handed.insert((*m)[g]);
    for (std::sregex_iterator m(text.begin(), text.end(), pointerType), end; m != end; ++m)
      for (int g = 1; g <= 3; ++g)
        if ((*m)[g].matched) pointerTypes.insert((*m)[g]);
  }

  Declared out;
  for (const auto& [path, text] : headers) {
    for (std::sregex_iterator it(text.begin(), text.end(), anyHead), end; it != end; ++it) {
      const std::string name = (*it)[2];
      const std::string body = Braced(text, it->position() + it->length());
      const std::string flat = PublicPart(OwnLevel(body), (*it)[1] == "class");
      for (std::sregex_iterator m(flat.begin(), flat.end(), staticPointer); m != std::sregex_iterator(); ++m)
        out.probed[name].insert((*m)[1]);
      const bool table = std::regex_search(name, namedTable) || handed.count(name);
      std::set<std::string> names;
      // A parameter that is itself a function pointer is no member.
      for (std::sregex_iterator m(flat.begin(), flat.end(), member); m != std::sregex_iterator(); ++m) {
        const size_t at = m->position();
        const size_t lineStart = flat.rfind('\n', at);
        const size_t from = lineStart == std::string::npos ? 0 : lineStart;
        const std::string before = flat.substr(from, at - from);
        int open = 0;
        for (char c : before) open += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (open == 0 && before.find("static") == std::string::npos) names.insert((*m)[1]);
      }
      for (std::sregex_iterator m(flat.begin(), flat.end(), functionMember); m != std::sregex_iterator(); ++m)
        names.insert((*m)[1]);
      for (std::sregex_iterator m(body.begin(), body.end(), callbackEntry); m != std::sregex_iterator(); ++m)
        names.insert((*m)[1]);
      if (!names.empty()) tableTypes.insert(name);
      // A named table is one even when empty; another struct only with entries.
      if (table && (!names.empty() || std::regex_search(name, namedTable)))
        out.probed[name].insert(names.begin(), names.end());
    }
    for (std::sregex_iterator m(text.begin(), text.end(), externPointer), end; m != end; ++m) {
      const std::string decl = (*m)[1];
      std::smatch pm;
      if (std::regex_search(decl, pm, std::regex(R"(\(\s*\*\s*(\w+)\s*\)\s*\()"))) {
        out.probed["Globals"].insert(pm[1]);
        continue;
      }
      std::vector<std::string> words;
      for (std::sregex_iterator w(decl.begin(), decl.end(), word); w != std::sregex_iterator(); ++w) words.push_back(w->str());
      if (words.size() >= 2 && pointerTypes.count(words[words.size() - 2])) out.probed["Globals"].insert(words.back());
    }
  }
  for (const auto& [path, text] : headers)
    for (std::sregex_iterator m(text.begin(), text.end(), setter), end; m != end; ++m) {
      if ((*m)[1].length() && !(*m)[2].matched) continue;  // a member function
      std::vector<std::string>& params = out.setters[(*m)[3]];
      const std::vector<std::string> list = SplitTopLevel((*m)[4]);
      if (!params.empty()) continue;  // an overload already read
      bool any = false;
      for (const std::string& p : list) {
        std::smatch pm;
        std::string name;
        if (std::regex_search(p, pm, std::regex(R"(\(\s*\*\s*(\w+)\s*\)\s*\()")))
          name = pm[1];
        else {
          std::vector<std::string> words;
          const std::string head = p.substr(0, p.find('='));
          for (std::sregex_iterator w(head.begin(), head.end(), word); w != std::sregex_iterator(); ++w) words.push_back(w->str());
          const bool function = head.find("std::function") != std::string::npos;
          bool typed = false;
          for (const std::string& w : words) typed |= pointerTypes.count(w) > 0;
          // A table of function pointers no global or accessor hands out
          // is a seam of its setter.
          const bool ownTable = words.size() >= 2 && tableTypes.count(words[words.size() - 2]) &&
                                !out.probed.count(words[words.size() - 2]) && head.find("const") != std::string::npos;
          // An interface pointer is a seam when it is all the setter takes
          // (a device a call works on is no seam).
          const bool toInterface = list.size() == 1 && words.size() >= 2 &&
                                   std::regex_match(words[words.size() - 2], interfaceName) &&
                                   head.find('*') != std::string::npos && head.find('<') == std::string::npos;
          if (((function || typed || toInterface) && head.find('&') == std::string::npos) || ownTable) name = words.back();
        }
        params.push_back(name);
        any |= !name.empty();
      }
      if (!any) out.setters.erase((*m)[3]);
    }
  return out;
}

// The parameters of each setter seam the program's own sources (every
// product file, tests and tools aside) pass something other than null, and
// the files doing it.
std::map<std::string, std::set<std::string>> FilledSetterSeams(const Declared& declared) {
  std::map<std::string, std::set<std::string>> filled;
  auto sources = ProductFiles(".cpp");
  for (auto& h : ProductFiles(".h")) sources.push_back(std::move(h));
  for (const auto& [setter, params] : declared.setters) {
    const std::regex call("([^\\n]*?)\\b(?:\\w+::)?" + setter + "\\s*\\(");
    for (const auto& [path, text] : sources) {
      if (text.find(setter) == std::string::npos) continue;
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        // A call stands alone on its line or follows an operator, a brace or
        // a statement; a declaration or definition follows its return type.
        const std::string before = std::regex_replace((*m)[1].str(), std::regex(R"(\s+$)"), "");
        const bool call = before.find_first_not_of(" \t") == std::string::npos ||
                          std::string("{};=(),!&|?:>").find(before.back()) != std::string::npos ||
                          std::regex_search(before, std::regex(R"(\b(?:return|else|do)$)"));
        if (!call) continue;
        size_t open = m->position() + m->length(), close = open;
        int depth = 1;
        while (depth && close < text.size()) depth += text[close] == '(' ? 1 : text[close] == ')' ? -1 : 0, ++close;
        const std::vector<std::string> args = SplitTopLevel(text.substr(open, close - 1 - open));
        for (size_t i = 0; i < args.size() && i < params.size(); ++i) {
          const std::string a = std::regex_replace(args[i], std::regex(R"(^\s+|\s+$)"), "");
          if (params[i].empty() || a == "nullptr" || a == "NULL" || a == "0" || a == "{}") continue;
          filled[setter + "." + params[i]].insert(path);
        }
      }
    }
  }
  return filled;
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
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/probe";
  // The program's world hashes (WorldHash.log) tell the test the games'
  // ticks; a console script run every ten loop ticks gives the reports.
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(root, "world_hash_log 1\n"));
  net_pages::Gate gate(root, "reports.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << gate.Lines(10, 10, 1000000);
  const std::string port = std::to_string(program_run::FreeUdpPort());
  const std::string report = root + "/services.txt";
  // Whether the report holds entries of step `label`.
  auto reported = [&](const std::string& label) {
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, label.size() + 1, label + " ") == 0) return true;
    return false;
  };
  // The reports of `label` from now on until one is written.
  auto give = [&](net_windows::Player& p, const std::string& label) {
    gate.Open("svc_report " + label + "\n");
    p.Step("the report " + label, [&] { return reported(label); }, 120);
  };
  // With the real pointer and keyboard in a window: a skirmish from the main
  // menu (reports in the running game and after it), then a network game
  // hosted through the multiplayer pages (reports on the set-up page and, once
  // a second player joined, in the running game), then out.
  setenv("SERVICE_PROBE_REPORT", report.c_str(), 1);
  net_windows::Player p(root, "-renderer 640,480,0 -enablelog");
  unsetenv("SERVICE_PROBE_REPORT");
  if (p.ToMainMenu("Tester!")) {
    // The skirmish's reports come while it plays its 250 ticks.
    gate.Open("svc_report skirmish\n");
    p.PlaySkirmish(true, 250);
  }
  if (p.Ok()) give(p, "menu");
  gate.Close();
  const size_t mark = p.HashMark();
  if (p.Ok() && p.HostFromMainMenu(port)) give(p, "netsetup");
  gate.Close();
  // A second player joins (a game takes two), is ready, and the host starts.
  const std::string guestRoot = ztest::TempDir() + "/guest";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(guestRoot, ""));
  net_windows::Player guest(guestRoot, "-renderer 640,480,0 -enablelog");
  if (p.Ok() && guest.Join(port, "Guester") && guest.Ready() && p.Start()) {
    p.Step("the network game's 250 ticks", [&] { return !p.HashAfter(mark, 250).empty(); }, 300);
    if (p.Ok()) give(p, "netgame");
  }
  gate.Close();
  guest.Stop();
  const int status = p.Stop();
  const std::string out = p.Failed() + guest.Failed() + p.All("program") + guest.All("guest");
  ASSERT_TRUE(p.Ok() && guest.Ok()) << p.Failed() << guest.Failed() << " not reached"
                                    << out.substr(out.size() > 8000 ? out.size() - 8000 : 0);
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

  // The probe knows every table, global and static member the headers
  // declare; the setters' seams are filled where the sources call them.
  std::set<std::string> probed;
  for (const auto& [entry, state] : best) probed.insert(entry);
  const Declared declared = DeclaredSeams();
  for (const auto& [table, names] : declared.probed)
    for (const std::string& name : names)
      EXPECT_TRUE(probed.count(table + "." + name))
          << table << "." << name << " is declared but unknown to tests/support/service_probe/service_tables.inc";
  const std::map<std::string, std::set<std::string>> setterFills = FilledSetterSeams(declared);
  std::set<std::string> setterSeams;
  for (const auto& [setter, params] : declared.setters)
    for (const std::string& param : params)
      if (!param.empty()) {
        setterSeams.insert(setter + "." + param);
        best[setter + "." + param] = setterFills.count(setter + "." + param) ? FILLED : EMPTY;
      }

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
    EXPECT_TRUE(byName || byTable) << entry << " is "
                                   << (setterSeams.count(entry) ? "passed by no source of the program" : Name(state))
                                   << ": fill it in the program's wiring or list it with its reason in docs/services.md";
  }
  for (const auto& [entry, reason] : listed) {
    EXPECT_FALSE(reason.empty()) << entry << " is listed without a reason";
    if (entry.ends_with(".*"))
      EXPECT_TRUE(usedWildcards.count(entry)) << entry << ": no entry of the table is left empty; take it off the list";
    else
      EXPECT_TRUE(best.count(entry)) << entry << " is listed but no table has it";
  }
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged", "usage: "})
    EXPECT_EQ(std::string::npos, log.find(error)) << error << "\n" << log;
}

}  // namespace service_fill_run_test
