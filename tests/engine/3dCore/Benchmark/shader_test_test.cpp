// The pixel-shader test on the demo's test files: frames drawn, the sample
// count used, devices without the level's shaders; the test mesh file's
// reader against damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dCore/Benchmark/shader_test.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/test_support.h"

namespace shader_test_test {

// Runs the pixel-shader test on the demo's data while the process-wide ErrorHandler points at
// RecordReport, which collects messages in g_reports for the cases to check. The fixture indexes
// the demo folder, installs the file provider over it and sets the run's duration, then undoes the
// process-wide settings in TearDown. Its cases pass ShaderTestRun a size, a sample mode and a
// shader level and compare the returned frame count and the samples used. The mesh test needs none
// of that setup and works on byte buffers in memory.
std::vector<std::string> g_reports;
int RecordReport(const char* format, ...) {
  // The placeholder survives when format is null; longer messages are cut to 511 characters plus
  // the terminator.
  char text[512] = "(no message)";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  g_reports.push_back(text);
  return 1;
}

std::filesystem::path DemoFolder() {
  // For a tool at a/b/datatree the first parent_path gives a/b and the second a, so the result is
  // a/demo.
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

class ShaderTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    // GTEST_SKIP returns from SetUp, so nothing below is installed and the test body does not run:
    // unbuilt data shows as a skip, not as a failure.
    if (!std::filesystem::exists(DemoFolder() / "efx" / "BENCHMARK_shader.efx")) GTEST_SKIP() << "demo data not built";
    zfix::InitIndex(zfix::RootForm(DemoFolder().string()) + "/>");
    InstallGameFileProvider();
    g_reports.clear();
    m_handler = ErrorHandler;
    ErrorHandler = RecordReport;
    SetShaderTestDurationForTests(300);
  }
  void TearDown() override {
    SetShaderTestDurationForTests(0);
    ErrorHandler = m_handler;
    D3D9_SetAdapterProfile(nullptr);
    RemoveFileProvider();
    zfix::FileIndexTest::TearDown();
  }
  ErrorHandlerFunc m_handler = nullptr;
};

// Every technique compiles and validates; the levels the device's pixel
// shaders allow draw frames.
TEST_F(ShaderTest, DrawsFramesAtEachShaderLevelWithTheDemoFiles) {
  // Static because the sink is a plain function pointer, so its lambda cannot capture a local. It
  // therefore outlives the test and is cleared before use.
  static std::vector<std::string> warnings;
  warnings.clear();
  void (*sink)(const char*) = WarningSink;
  const int32_t log = ErrorLogEnabled;
  ErrorLogEnabled = 0;
  WarningSink = [](const char* text) { warnings.push_back(text); };
  // The macro puts the major version above the minor one under a fixed high word, so versions
  // compare correctly as integers.
  const bool shader3 = D3D9_DefaultAdapterProfile().caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
  for (int32_t level = 0; level < 3; ++level) {
    // Starting at -1 makes the check for 0 below prove that the run wrote the count, even at a
    // level it refuses.
    int32_t used = -1;
    const int32_t frames = ShaderTestRun(64, 48, 0, 0, level, &used);
    if (level < 2 || shader3)
      EXPECT_GT(frames, 0) << "level " << level;
    else
      EXPECT_EQ(frames, SHADER_TEST_NO_SHADERS);
    EXPECT_EQ(used, 0);
  }
  WarningSink = sink;
  ErrorLogEnabled = log;
  EXPECT_TRUE(g_reports.empty()) << g_reports.front();
  for (const std::string& w : warnings) EXPECT_EQ(w.find("Failed to validate"), std::string::npos) << w;
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Test mesh have 1728 faces and 325 vertexes !"),
            warnings.end());
}

// Modes name sample counts; a count the adapter lacks falls to the next
// lower one it offers; an unknown mode is reported and runs without.
TEST_F(ShaderTest, MultisamplingModes) {
  D3D9AdapterProfile profile = D3D9_DefaultAdapterProfile();
  // Only bit 2 is set, so modes 1 and 4 both have to end at 2 samples.
  profile.multisampleTypes = 1u << 2;
  D3D9_SetAdapterProfile(&profile);
  struct Case {
    int32_t mode, used;
    const char* report;
  } cases[] = {{0, 0, nullptr}, {1, 2, nullptr}, {4, 2, nullptr}, {3, 0, "Unknown AAMode 3 !"}};
  for (const Case& c : cases) {
    g_reports.clear();
    int32_t used = -1;
    EXPECT_GT(ShaderTestRun(32, 24, 0, c.mode, 0, &used), 0) << c.mode;
    EXPECT_EQ(used, c.used) << c.mode;
    if (c.report) {
      // ASSERT rather than EXPECT, since front() on an empty vector is undefined.
      ASSERT_FALSE(g_reports.empty());
      EXPECT_EQ(g_reports.front(), c.report);
    } else {
      EXPECT_TRUE(g_reports.empty()) << g_reports.front();
    }
  }
}

// Level 2 is refused on a 2.0 device while level 1 still draws under the same profile. The changed
// profile stays in force until TearDown passes nullptr.
TEST_F(ShaderTest, ALevelAboveTheDevicesPixelShadersDrawsNoFrame) {
  D3D9AdapterProfile profile = D3D9_DefaultAdapterProfile();
  profile.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  D3D9_SetAdapterProfile(&profile);
  int32_t used = -1;
  EXPECT_EQ(ShaderTestRun(32, 24, 0, 0, 2, &used), SHADER_TEST_NO_SHADERS);
  EXPECT_GT(ShaderTestRun(32, 24, 0, 0, 1, &used), 0);
}

TEST(ShaderTestMesh, WrittenMeshesReadBackAndDamagedFilesAreRefused) {
  const ShaderTestMesh mesh = MakeShaderTestMesh(4, 3);
  const std::vector<uint8_t> good = WriteShaderTestMesh(mesh);
  ShaderTestMesh back;
  ASSERT_TRUE(ReadShaderTestMesh(good.data(), good.size(), &back));
  EXPECT_EQ(back.indices, mesh.indices);
  ASSERT_EQ(back.vertices.size(), mesh.vertices.size());
  EXPECT_EQ(back.vertices[5].x, mesh.vertices[5].x);
  EXPECT_EQ(back.vertices[5].v, mesh.vertices[5].v);

  // Copies the good file and overwrites four bytes at an offset: 0 holds the index count and 4 the
  // vertex count. memcpy avoids any alignment demand on the offset.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  // The index data follows the two counts, so bytes 8 and 9 belong to the first index; 0xFF in
  // both makes it at least 65535, far past this small mesh's vertices.
  std::vector<uint8_t> badIndex = good;
  badIndex[8] = 0xFF;
  badIndex[9] = 0xFF;
  // Each row breaks one thing. The huge count is there because a value near 2^32 wraps when
  // multiplied by an element size in 32 bits, which would let a careless length check pass.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"empty", {}},
      {"counts cut", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"body cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"index count past the data", patched(0, uint32_t(mesh.indices.size() + 1))},
      {"vertex count past the data", patched(4, uint32_t(mesh.vertices.size() + 1))},
      {"huge counts", patched(0, 0xFFFFFFF0u)},
      {"index past the vertices", badIndex},
  };
  for (const auto& d : damaged) {
    EXPECT_FALSE(ReadShaderTestMesh(d.bytes.data(), d.bytes.size(), &back)) << d.name;
    // back still holds the good mesh when the first damaged file is read, so this also shows that
    // a refusal empties the output instead of leaving old data in it.
    EXPECT_TRUE(back.indices.empty() && back.vertices.empty()) << d.name;
  }
}

}  // namespace shader_test_test
