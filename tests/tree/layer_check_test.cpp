// The source tree against its layering: each library (a folder whose
// CMakeLists.txt calls z_library) includes headers only of itself and of the
// libraries its DEPS reach; operating-system headers stay in platform/; every
// library is named in docs/architecture.md's table of layers and depends only
// on its own row of the table or earlier (lower) ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Library {
  std::string folder;  // relative to the source root, '/' separated
  std::vector<std::string> deps;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::set<std::string>& NonProductTops() {
  static const std::set<std::string> tops = {"build", ".git", "tests", "tools", "fuzz", "bench",
                                             "data",  "cmake", "scripts", "docs", ".ci"};
  return tops;
}

// Library name (folder with '/' turned into '_') to its folder and DEPS.
std::map<std::string, Library> ReadLibraries(const fs::path& root) {
  std::map<std::string, Library> libs;
  const std::regex call(R"(z_library\s*\(([^)]*)\))", std::regex::icase);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && NonProductTops().count(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename() != "CMakeLists.txt" || it->path().parent_path() == root) continue;
    const std::string text = ReadText(it->path());
    std::smatch m;
    if (!std::regex_search(text, m, call)) continue;
    Library lib;
    lib.folder = fs::relative(it->path().parent_path(), root).generic_string();
    std::istringstream words(m[1].str());
    std::string word, mode;
    while (words >> word) {
      if (word == "DEPS" || word == "PUBLIC_LIBS") {
        mode = word;
      } else if (mode == "DEPS") {
        lib.deps.push_back(word);
      }
    }
    std::string name = lib.folder;
    for (char& c : name)
      if (c == '/') c = '_';
    libs[name] = lib;
  }
  return libs;
}

std::set<std::string> Reach(const std::map<std::string, Library>& libs, const std::string& from) {
  std::set<std::string> seen = {from};
  std::vector<std::string> todo = {from};
  while (!todo.empty()) {
    const std::string n = todo.back();
    todo.pop_back();
    auto it = libs.find(n);
    if (it == libs.end()) continue;
    for (const auto& d : it->second.deps)
      if (seen.insert(d).second) todo.push_back(d);
  }
  return seen;
}

// Each library that reaches itself through DEPS, with the way round:
// "a -> b -> a". One line per loop, named from its least library.
std::vector<std::string> Loops(const std::map<std::string, Library>& libs) {
  std::set<std::string> found;
  for (const auto& [start, lib] : libs) {
    std::map<std::string, std::string> parent;
    std::vector<std::string> todo;
    for (const auto& d : lib.deps)
      if (parent.emplace(d, start).second) todo.push_back(d);
    for (size_t i = 0; i < todo.size() && !parent.count(start + "#"); ++i) {
      auto it = libs.find(todo[i]);
      if (it == libs.end()) continue;
      for (const auto& d : it->second.deps) {
        if (d == start) parent[start + "#"] = todo[i];
        if (parent.emplace(d, todo[i]).second) todo.push_back(d);
      }
    }
    auto back = parent.find(start + "#");
    if (back == parent.end()) continue;
    std::vector<std::string> way = {start};
    for (std::string n = back->second; n != start; n = parent[n]) way.push_back(n);
    way.push_back(start);
    std::string line;
    for (auto w = way.rbegin(); w != way.rend(); ++w) line += (line.empty() ? "" : " -> ") + *w;
    if (start == *std::min_element(way.begin(), way.end())) found.insert(line);
  }
  return {found.begin(), found.end()};
}

bool IsSourceFile(const fs::path& p) {
  const std::string e = p.extension().string();
  return e == ".cpp" || e == ".h" || e == ".inc";
}

// The include lines of one file: (line number, quoted?, name).
struct IncludeLine {
  int line;
  bool quoted;
  std::string name;
};

std::vector<IncludeLine> Includes(const fs::path& p) {
  static const std::regex inc(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<IncludeLine> out;
  std::ifstream in(p);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (std::regex_search(line, m, inc)) out.push_back({n, m[1].str() == "\"", m[2].str()});
  }
  return out;
}

// System headers of the operating-system kind: windows, graphics, sockets,
// threads, files, codecs and fonts.
bool IsPlatformHeader(const std::string& name) {
  static const std::regex kind(
      R"(^(SDL|GL/|EGL/|X11/|sys/|netinet/|arpa/|AL/|pulse/|alsa/|vorbis/|ogg/|theora/|ft2build|freetype|fontconfig/|)"
      R"(unistd\.h|fcntl\.h|poll\.h|dlfcn\.h|pthread\.h|netdb\.h|signal\.h|zlib\.h|png\.h|jpeglib\.h|fftw))");
  return std::regex_search(name, kind);
}

TEST(LayerCheck, IncludesFollowTheLibrariesDepsAndOsHeadersStayInPlatform) {
  const fs::path root = Z_SOURCE_DIR;
  const auto libs = ReadLibraries(root);
  ASSERT_GT(libs.size(), 40u) << "no libraries found under " << root;
  std::map<std::string, std::string> folderToLib;
  for (const auto& [name, lib] : libs) folderToLib[lib.folder] = name;
  // zlib is deflated in place where data is compressed (docs/architecture.md).
  const std::set<std::string> zlibUsers = {"engine/Misc/stream.cpp", "game/saves/save_io.cpp",
                                           "net/net_command_packet.cpp", "net/net_stream.cpp"};
  std::vector<std::string> faults;
  for (const auto& [name, lib] : libs) {
    const std::set<std::string> reach = Reach(libs, name);
    for (const auto& entry : fs::directory_iterator(root / lib.folder)) {
      if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
      const std::string file = lib.folder + "/" + entry.path().filename().string();
      for (const auto& inc : Includes(entry.path())) {
        const std::string where = file + ":" + std::to_string(inc.line) + ": " + inc.name;
        if (!inc.quoted) {
          const bool platform = lib.folder.rfind("platform/", 0) == 0;
          if (!platform && IsPlatformHeader(inc.name) && !(inc.name == "zlib.h" && zlibUsers.count(file)))
            faults.push_back(where + " (an operating-system header outside platform/)");
          continue;
        }
        if (!fs::exists(root / inc.name)) continue;
        auto owner = folderToLib.find(fs::path(inc.name).parent_path().generic_string());
        if (owner == folderToLib.end()) continue;
        if (!reach.count(owner->second))
          faults.push_back(where + " (" + name + " does not reach " + owner->second + " through its DEPS)");
      }
    }
  }
  std::string list;
  for (const auto& f : faults) list += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " includes against the layering:" << list;
}

TEST(LayerCheck, LoopsAreFoundWithTheirWayRound) {
  struct Case {
    std::map<std::string, std::vector<std::string>> deps;
    std::vector<std::string> loops;
  } cases[] = {
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, {}},
      {{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}, {}},  // two ways down are no loop
      {{{"a", {"b"}}, {"b", {"a"}}}, {"a -> b -> a"}},
      {{{"c", {"a"}}, {"a", {"b"}}, {"b", {"c"}}, {"d", {"a"}}}, {"a -> b -> c -> a"}},
      {{{"a", {"a"}}}, {"a -> a"}},
  };
  for (const Case& c : cases) {
    std::map<std::string, Library> libs;
    for (const auto& [name, deps] : c.deps) libs[name] = {name, deps};
    EXPECT_EQ(Loops(libs), c.loops) << (c.loops.empty() ? "none" : c.loops[0]);
  }
}

// No library reaches itself, and the engine's console items (the values
// the water, sky and trails read) stay below the units whose values they
// store: the program hands the console the terrain's and particles' values.
TEST(LayerCheck, LibrariesFormNoLoop) {
  const auto libs = ReadLibraries(Z_SOURCE_DIR);
  ASSERT_GT(libs.size(), 40u);
  std::string list;
  for (const auto& l : Loops(libs)) list += "\n  " + l;
  EXPECT_TRUE(list.empty()) << "libraries that reach themselves through DEPS:" << list;
  const std::set<std::string> reach = Reach(libs, "engine_3dCore_Console");
  for (const char* above : {"engine_3dCore_Terrain", "engine_3dCore_particles", "engine_3dCore_Water",
                            "engine_3dCore_Atmosphere", "engine_3dCore_Trails"})
    EXPECT_FALSE(reach.count(above)) << "engine_3dCore_Console reaches " << above;
  // The soldier kinds sit above the buildings, which reach them through hooks.
  EXPECT_TRUE(Reach(libs, "game_soldiers").count("game_buildings"));
}

// docs/architecture.md's "Layers and libraries" section ("" when missing).
std::string LayerSection(const std::string& doc) {
  const size_t begin = doc.find("## Layers and libraries");
  if (begin == std::string::npos) return "";
  const size_t end = doc.find("\n## ", begin + 3);
  return doc.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The row of the layer table, lowest layer first, of each library its
// second column names.
std::map<std::string, int> TableRows(const std::string& section) {
  std::map<std::string, int> rows;
  static const std::regex name("`([A-Za-z0-9_]+)`");
  std::istringstream lines(section);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("| ", 0) != 0 || line.rfind("| layer ", 0) == 0) continue;
    const size_t first = line.find(" | "), second = line.find(" | ", first + 3);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string cell = line.substr(first + 3, second - first - 3);
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it)
      rows.emplace((*it)[1].str(), row);
    ++row;
  }
  return rows;
}

// Each DEPS entry of a library that the table puts in a later (higher)
// row than the library itself: "a (row 0) -> b (row 1)".
std::vector<std::string> AgainstTheTable(const std::map<std::string, Library>& libs,
                                         const std::map<std::string, int>& rows) {
  std::vector<std::string> out;
  for (const auto& [name, lib] : libs) {
    auto own = rows.find(name);
    if (own == rows.end()) continue;
    for (const auto& d : lib.deps) {
      auto dep = rows.find(d);
      if (dep != rows.end() && dep->second > own->second)
        out.push_back(name + " (row " + std::to_string(own->second) + ") -> " + d + " (row " +
                      std::to_string(dep->second) + ")");
    }
  }
  return out;
}

TEST(LayerCheck, EveryLibraryIsNamedInTheArchitectureTable) {
  const fs::path root = Z_SOURCE_DIR;
  const std::string section = LayerSection(ReadText(root / "docs" / "architecture.md"));
  ASSERT_FALSE(section.empty());
  std::string missing;
  for (const auto& [name, lib] : ReadLibraries(root))
    if (section.find("`" + name + "`") == std::string::npos) missing += " " + name;
  EXPECT_TRUE(missing.empty()) << "libraries missing from docs/architecture.md's layer table:" << missing;
}

TEST(LayerCheck, ARowReachingALaterRowOfTheTableIsFound) {
  const std::string table =
      "## Layers and libraries\n| layer | libraries | what |\n|---|---|---|\n"
      "| low | `a`, `b` | x |\n| high | `c` (+ `d/e`, the `f` program) | y |\n";
  struct Case {
    std::map<std::string, std::vector<std::string>> deps;
    std::vector<std::string> faults;
  } cases[] = {
      {{{"a", {}}, {"b", {"a"}}, {"c", {"a", "b"}}}, {}},  // down and within a row
      {{{"a", {"b"}}, {"b", {"a"}}}, {}},                  // a loop is LibrariesFormNoLoop's
      {{{"a", {"c"}}, {"c", {}}}, {"a (row 0) -> c (row 1)"}},
      {{{"b", {"a", "c", "x"}}, {"c", {}}}, {"b (row 0) -> c (row 1)"}},  // x is in no row
  };
  const std::map<std::string, int> rows = TableRows(LayerSection(table));
  EXPECT_EQ(rows, (std::map<std::string, int>{{"a", 0}, {"b", 0}, {"c", 1}, {"f", 1}}));
  for (const Case& c : cases) {
    std::map<std::string, Library> libs;
    for (const auto& [name, deps] : c.deps) libs[name] = {name, deps};
    EXPECT_EQ(AgainstTheTable(libs, rows), c.faults) << (c.faults.empty() ? "none" : c.faults[0]);
  }
}

// The table's rows run from the lowest layer up: a library's DEPS (which
// its includes follow) lie in its own row or an earlier one.
TEST(LayerCheck, NoLibraryReachesALaterRowOfTheArchitectureTable) {
  const fs::path root = Z_SOURCE_DIR;
  const std::map<std::string, int> rows = TableRows(LayerSection(ReadText(root / "docs" / "architecture.md")));
  ASSERT_GT(rows.size(), 40u);
  std::string list;
  for (const auto& f : AgainstTheTable(ReadLibraries(root), rows)) list += "\n  " + f;
  EXPECT_TRUE(list.empty()) << "DEPS against docs/architecture.md's layer table:" << list;
}

}  // namespace
