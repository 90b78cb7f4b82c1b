#include "tests/support/test_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ztest {

namespace {
// The build an executable lies in: the nearest folder above it holding
// CMakeCache.txt, and the source root that cache names.
struct BuildDirs {
  std::string source, tools;
};

const BuildDirs& Dirs() {
  static const BuildDirs dirs = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir = exe.parent_path(); !ec && !dir.empty(); dir = dir.parent_path()) {
      std::ifstream cache(dir / "CMakeCache.txt");
      for (std::string line; cache && std::getline(cache, line);) {
        static const std::string kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        if (line.rfind(kKey, 0) == 0) return BuildDirs{line.substr(kKey.size()), (dir / "bin").string()};
      }
      if (dir == dir.root_path()) break;
    }
    fprintf(stderr, "build folders: no CMakeCache.txt naming the source root above %s\n", exe.c_str());
    std::abort();
  }();
  return dirs;
}
}  // namespace

const char* SourceDir() { return Dirs().source.c_str(); }
const char* ToolsDir() { return Dirs().tools.c_str(); }

}  // namespace ztest
