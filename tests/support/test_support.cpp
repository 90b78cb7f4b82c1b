#include "tests/support/test_support.h"
#include "tests/support/test_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace ztest {

namespace {
// The build a test executable lies in: the nearest folder above it holding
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
    fprintf(stderr, "test support: no CMakeCache.txt naming the source root above %s\n", exe.c_str());
    std::abort();
  }();
  return dirs;
}
}  // namespace

const char* SourceDir() { return Dirs().source.c_str(); }
const char* ToolsDir() { return Dirs().tools.c_str(); }

std::string WriteFile(const std::string& relPath, const std::vector<uint8_t>& bytes) {
  std::filesystem::path p = std::filesystem::path(TempDir()) / relPath;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string WriteTextFile(const std::string& relPath, const std::string& text) {
  return WriteFile(relPath, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ToolPath(const std::string& name) { return std::string(Z_TOOLS_DIR) + "/" + name; }

int RunCommand(const std::string& commandLine, std::string* output) {
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
    if (output) output->append(buf, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ztest
