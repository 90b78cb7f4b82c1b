// The benchmark's command line: which script paths start a run; the figures
// of a run that ends with the program.
#include <cstring>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"
#include "tests/engine/Misc/file_index_fixture.h"

class BenchmarkStart : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    for (const char* dir : {"/Scripts/Campaigns/Benchmark", "/Scripts/Other"})
      std::filesystem::create_directories(Game() + dir);
    uint8_t n = 0;
    for (const char* file : {"/Scripts/Campaigns/Benchmark/Run.zco", "/Scripts/Campaigns/benchmarkx.zco",
                             "/Scripts/Other/Run.zco"}) {
      const GUID id = zfix::MakeGuid(++n);
      zfix::WriteHeaderFile(std::string("game") + file, "x", &id, nullptr, 13, false);
    }
    zfix::InitIndex(GameRoot() + "/>");
    ResetBenchmark();
  }
  void TearDown() override {
    ResetBenchmark();
    zfix::FileIndexTest::TearDown();
  }
};

TEST_F(BenchmarkStart, ScriptPathsAndModes) {
  struct Case {
    const char* name;
    const char* line;
    int32_t result;
    const char* script;
  } cases[] = {
      {"no switches", "-window", 1, ""},
      {"benchmark script", "-benchmarkscript Scripts\\Campaigns\\Benchmark\\Run.zco", 1,
       "scripts\\campaigns\\benchmark\\run.zco"},
      {"any case, slashes", "-BenchmarkScript scripts/campaigns/benchmark/run.zco", 1,
       "scripts/campaigns/benchmark/run.zco"},
      {"prefix only", "-benchmarkscript Scripts\\Campaigns\\Benchmarkx.zco", 1, "scripts\\campaigns\\benchmarkx.zco"},
      {"other folder", "-benchmarkscript Scripts\\Other\\Run.zco", 0, ""},
      {"climbing out", "-benchmarkscript Scripts\\Campaigns\\Benchmark\\..\\..\\Other\\Run.zco", 0, ""},
      {"missing file", "-benchmarkscript Scripts\\Campaigns\\Benchmark\\None.zco", 0, ""},
      {"no path", "-benchmarkscript", 0, ""},
      {"configuration page", "-benchmarkconfig", 1, ""},
  };
  for (const Case& c : cases) {
    ResetBenchmark();
    int32_t w = 1024, h = 768, f = 1;
    EXPECT_EQ(BenchmarkStartup(&w, &h, &f, c.line, nullptr), c.result) << c.name;
    EXPECT_STREQ(g_Benchmark.strScript.c_str(), c.script) << c.name;
    EXPECT_EQ(IsBenchmarkActive(), *c.script != 0) << c.name;
    EXPECT_EQ(g_Benchmark.bConfigRequested, std::strstr(c.line, "config") ? 1 : 0) << c.name;
  }
  // The configuration page opens in the preset mode; the script comes from
  // the page, so the script switch beside it is not read.
  ResetBenchmark();
  int32_t cw = 1024, ch = 768, cf = 1;
  ASSERT_EQ(BenchmarkStartup(&cw, &ch, &cf,
                             "-benchmarkmode 640 480 0 0 0 -benchmarkconfig -benchmarkscript "
                             "Scripts\\Campaigns\\Benchmark\\Run.zco",
                             nullptr),
            1);
  EXPECT_EQ(cw, 640);
  EXPECT_EQ(cf, 0);
  EXPECT_FALSE(IsBenchmarkActive());
  // The mode preset applies to the run: windowed 800 x 600, medium details.
  ResetBenchmark();
  int32_t w = 1024, h = 768, f = 1;
  ASSERT_EQ(BenchmarkStartup(&w, &h, &f, "-benchmarkmode 800 600 0 1 0 -benchmarkscript Scripts\\Campaigns\\Benchmark\\Run.zco",
                             nullptr),
            1);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(g_Benchmark.nDetailLevel, 1);
  EXPECT_EQ(g_Benchmark.bShadows, 1);
  EXPECT_EQ(g_Benchmark.bWaterReflections, 0);
  // The mode alone changes nothing of the caller's.
  ResetBenchmark();
  w = 1024, h = 768, f = 1;
  EXPECT_EQ(BenchmarkStartup(&w, &h, &f, "-benchmarkmode 640 480 0 9 0", nullptr), 1);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(g_Benchmark.nDetailLevel, 2);  // clamped
}

// The loop's frames from the tick the measuring started; the game's end takes
// them while the device exists (the device goes before the results are shown).
TEST(BenchmarkFigures, TheGameEndTakesTheFramesDrawn) {
  D3D9_SetBackend(D3D9_BACKEND_NULL);
  HWND window = CreateMainWindow("benchmark figures", 0, 0, 8, 6, 0, nullptr);
  ASSERT_EQ(D3DInterface::CreateDevice(window, 8, 6, 0), 1);
  ResetBenchmark();
  g_Benchmark.strScript = "Scripts\\Campaigns\\Benchmark\\Run.zco";
  CWorld world;
  CGame::m_pActiveWorld = &world;
  CGame::m_bGameRunning = 1;
  auto draw = [](int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
      D3DInterface::BeginFrame(i);
      D3DInterface::BeginScene(1);
      D3DInterface::EndScene(1);
    }
  };
  world.m_nTick = 30;
  BenchmarkTick();
  EXPECT_EQ(g_Benchmark.bMeasuring, 0);  // only after the world's first second
  draw(2);
  world.m_nTick = 31;
  BenchmarkTick();
  EXPECT_EQ(g_Benchmark.bMeasuring, 1);
  draw(4);
  CGame::m_pActiveWorld = nullptr;
  CGame::EndGame(0);
  EXPECT_EQ(g_Benchmark.bMeasuring, 0);
  EXPECT_EQ(g_Benchmark.bResultsPending, 1);
  EXPECT_EQ(g_Benchmark.nFrames, 4);
  // The shutdown's own stop, after the device went, keeps the figures.
  D3DInterface::Shutdown(0);
  DestroyWindow(window);
  StopBenchmark();
  EXPECT_EQ(g_Benchmark.nFrames, 4);
  ResetBenchmark();
  D3D9_SetBackend(D3D9_BACKEND_OPENGL);
}
