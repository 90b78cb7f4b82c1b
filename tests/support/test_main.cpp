// Test entry: every test process runs in a fresh temporary folder that is also
// its settings root, its home and its working folder, so tests run in
// parallel without sharing any state on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {
std::string g_tempDir;
}

namespace ztest {
const std::string& TempDir() { return g_tempDir; }
}  // namespace ztest

int main(int argc, char** argv) {
  char templ[] = "/tmp/z4410-test-XXXXXX";
  if (!mkdtemp(templ)) return 2;
  g_tempDir = templ;
  namespace fs = std::filesystem;
  for (const char* sub : {"config", "data", "home", "machine"}) fs::create_directories(fs::path(g_tempDir) / sub);
  setenv("HOME", (g_tempDir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_tempDir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_tempDir + "/data").c_str(), 1);
  setenv("Z4410_USER_SETTINGS", (g_tempDir + "/config/Zendar4410/settings.ini").c_str(), 1);
  setenv("Z4410_MACHINE_SETTINGS", (g_tempDir + "/machine/settings.ini").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (chdir(g_tempDir.c_str()) != 0) return 2;

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (chdir("/") == 0) fs::remove_all(g_tempDir, ec);
  return rc;
}
