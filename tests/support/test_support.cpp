/*
 * Moves test data to and from disk and runs shell commands for tests. Written files land below
 * TempDir(), text going through the byte writer, while the readers take their path as given.
 * Running the test executable again is one more shell command, so its exit status comes back the
 * same way.
 */
#include "tests/support/test_support.h"
#include "tests/support/test_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace ztest {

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

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ToolPath(const std::string& name) { return std::string(Z_TOOLS_DIR) + "/" + name; }

int RunCommand(const std::string& commandLine, std::string* output) {
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  // The pipe is read to its end even when no output is wanted, so a command that prints much
  // cannot block on a full pipe while pclose waits for it.
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
    if (output) output->append(buf, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunSelf(const std::string& env, const std::string& filter) {
  // Resolved here, since in the shell that popen starts the link would name another program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return RunCommand(env + " '" + self + "' --gtest_filter=" + filter + " >/dev/null");
}

}  // namespace ztest
