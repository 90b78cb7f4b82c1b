// The statistics overlay's processor rows: sampling every 51st overlay, the
// 10-microsecond guard, the averages since the process started, and the
// rows the overlay writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Misc/console.h"
#include "view/stats_overlay.h"

namespace stats_overlay_test {

ProcessTimes At(uint64_t now, uint64_t user, uint64_t kernel) {
  ProcessTimes t;
  t.creation = 1000000;
  t.now = now;
  t.user = user;
  t.kernel = kernel;
  return t;
}

TEST(CpuUsageSampler, SamplesAtTheFirstOverlayThenEvery51st) {
  CpuUsageSampler s;
  // The first sample only sets the starting point; the averages are always
  // since the start: 1 s user and 0.5 s kernel of 4 s alive.
  s.Update(At(5000000, 1000000, 500000));
  EXPECT_DOUBLE_EQ(s.averageUser, 0.25);
  EXPECT_DOUBLE_EQ(s.averageKernel, 0.125);
  EXPECT_EQ(s.currentUser, 0.0);
  // 50 overlays pass without a sample, whatever the times.
  for (int i = 0; i < 50; ++i) s.Update(At(5500000 + uint64_t(i), 1400000, 600000));
  EXPECT_EQ(s.currentUser, 0.0);
  EXPECT_EQ(s.countdown, 0);
  // The 51st after the first: 1 s later, 0.5 s user and 0.25 s kernel more.
  s.Update(At(6000000, 1500000, 750000));
  EXPECT_DOUBLE_EQ(s.currentUser, 0.5);
  EXPECT_DOUBLE_EQ(s.currentKernel, 0.25);
  EXPECT_DOUBLE_EQ(s.averageUser, 0.3);
  EXPECT_EQ(s.countdown, 50);
}

TEST(CpuUsageSampler, ASampleUnder10MicrosecondsAfterTheLastKeepsTheCurrentUsage) {
  CpuUsageSampler s;
  s.Update(At(2000000, 0, 0));
  s.countdown = 0;
  s.Update(At(3000000, 250000, 100000));
  EXPECT_DOUBLE_EQ(s.currentUser, 0.25);
  s.countdown = 0;
  s.Update(At(3000009, 260000, 100000));
  EXPECT_DOUBLE_EQ(s.currentUser, 0.25);
  // A process younger than the clock's resolution gives no average.
  CpuUsageSampler young;
  ProcessTimes t = At(1000000, 5, 5);
  young.Update(t);
  EXPECT_EQ(young.averageUser, 0.0);
}

TEST(CpuUsageSampler, PercentsHaveTwoDecimals) {
  const struct {
    double share;
    const char* text;
  } cases[] = {{0.0, "0.00%"}, {0.25, "25.00%"}, {0.012345, "1.23%"}, {1.5, "150.00%"}, {-0.1, "0.00%"}};
  for (const auto& c : cases) EXPECT_EQ(FormatUsagePercent(c.share), c.text) << c.share;
}

TEST(StatisticsOverlay, WritesTheProcessorRowsAfterTheMemoryRows) {
  static std::vector<std::tuple<int, int, std::string>> lines;
  lines.clear();
  SetScreenTextPrinter([](int32_t c, int32_t r, const char* t) { lines.emplace_back(c, r, t); });
  GetStatisticsOverlaySettings().processStatistics = 1;
  DrawStatisticsOverlay();
  GetStatisticsOverlaySettings().processStatistics = 0;
  SetScreenTextPrinter(nullptr);
  ASSERT_GE(lines.size(), 3u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 3], std::make_tuple(30, 17, std::string("CPU:")));
  const std::string average = std::get<2>(lines[n - 2]);
  EXPECT_EQ(std::get<1>(lines[n - 2]), 18);
  EXPECT_EQ(average.rfind("Average CPU usage=  ", 0), 0u) << average;
  EXPECT_NE(average.find("% User + "), std::string::npos) << average;
  EXPECT_EQ(average.substr(average.size() - 21), "% Kernel             ") << average;
  EXPECT_EQ(std::get<2>(lines[n - 1]).rfind("Current CPU usage=  ", 0), 0u);
  // Linux has no pool quotas: no memory row past the virtual peak (row 11).
  for (const auto& l : lines) EXPECT_TRUE(std::get<1>(l) <= 11 || std::get<1>(l) >= 17) << std::get<2>(l);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CConsoleItem* Item(const char* name) {
  const int index = g_Console.FindItem(name);
  return index >= 0 ? g_Console.GetItem(index) : nullptr;
}

// The view's table registers in its order with its start values, and every
// item the table's sources register has a row in docs/console.md.
TEST(ViewConsoleItems, RegisterInTheTablesOrderAndEachHasARow) {
  RegisterViewConsoleItems();
  const struct {
    const char* name;
    int32_t start;  // integers only; -1: a command
  } order[] = {
      {"view_spare1", 0},  {"view_spare2", 0},       {"view_spare3", 1},  {"view_processstats", 0},
      {"view_spare5", 20}, {"view_spare6", 1200},    {"view_spare7", 0},  {"view_nothing", -1},
      {"view_forgetrecord", -1}, {"view_ok", -1},    {"view_cursor", -1}, {"view_cursorcell", 1},
      {"view_markerdebugnumbers", 0}, {"view_markerhitticks", 60},
  };
  int last = -1;
  for (const auto& o : order) {
    const int index = g_Console.FindItem(o.name);
    ASSERT_GE(index, 0) << o.name;
    EXPECT_GT(index, last) << o.name << " registers out of order";
    last = index;
    CConsoleItem* item = Item(o.name);
    EXPECT_EQ(item->IsCommand(), o.start < 0) << o.name;
    if (o.start >= 0) {
      EXPECT_EQ(*static_cast<int32_t*>(item->m_pVariable), o.start) << o.name;
    }
  }
  const std::filesystem::path root = Z_SOURCE_DIR;
  const std::string page = ReadText(root / "docs/console.md");
  ASSERT_FALSE(page.empty());
  static const std::regex descriptor(R"re(Build(?:Cmd|Var)[A-Za-z]*\(\s*"([A-Za-z0-9_]+)")re");
  int32_t names = 0;
  for (const char* file : {"view/stats_overlay.cpp", "view/status_markers.cpp"}) {
    const std::string source = ReadText(root / file);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), descriptor); it != std::sregex_iterator(); ++it) {
      const std::string row = "`" + (*it)[1].str() + "`";
      bool found = false;
      std::istringstream lines(page);
      for (std::string line; !found && std::getline(lines, line);)
        found = !line.empty() && line[0] == '|' && line.find(row) != std::string::npos;
      EXPECT_TRUE(found) << row << " (" << file << ") has no row in docs/console.md";
      ++names;
    }
  }
  EXPECT_GT(names, 30);
}

}  // namespace stats_overlay_test
