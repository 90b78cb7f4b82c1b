// The harness gives each test process a private folder, home and settings root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

TEST(TestHarness, RunsInItsOwnTemporaryFolder) {
  const std::string& dir = ztest::TempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(std::filesystem::current_path().string(), dir);
  EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), dir + "/config");
  EXPECT_EQ(std::string(getenv("HOME")), dir + "/home");
  std::string path = ztest::WriteTextFile("a/b.txt", "hello");
  EXPECT_EQ(ztest::ReadFile(path).size(), 5u);
}
