// The world configuration reader: the old 7-name layout, the stored order of
// record values, and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/stream.h"
#include "game/world/world.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/test_support.h"

namespace world_config_test {

// Each value of record 1 is its index plus 1000, so a value read into the wrong place shows up.
CWorldConfig Sample(int32_t names) {
  CWorldConfig c;
  for (int32_t i = 0; i < names; ++i) c.names.Add(CString(("sky" + std::to_string(i) + ".dds").c_str()));
  c.records.resize(2);
  for (int32_t v = 0; v < 40; ++v) c.records[1].v[v] = 1000 + v;
  c.nDayLength = 20;
  c.nDayStart = 60;
  c.nDayEnd = 200;
  return c;
}

std::vector<uint8_t> Bytes(const CWorldConfig& c) {
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    WriteWorldConfig(&out, c);
    out.Close();
  }
  return block.Bytes();
}

}  // namespace world_config_test

TEST(WorldConfigTest, OldLayoutAndStoredOrder) {
  // Static, so that the lambda can reach it without a capture.
  static std::u16string printed;
  g_Console.SetCallbacks([](const char16_t* text) { printed += text; }, nullptr);
  std::vector<uint8_t> bytes = world_config_test::Bytes(world_config_test::Sample(7));
  // Record 1's value 7 is stored after values 13..39 (40 + 7 words in).
  const size_t record1 = bytes.size() - 12 - 160;
  uint32_t stored = 0;
  // A record is 40 words, or 160 bytes, and 12 bytes of day values end the data. Values 0..6 and
  // 13..39 come before value 7, which puts it at word 7 + 27 = 34.
  std::memcpy(&stored, &bytes[record1 + 4 * 34], 4);
  EXPECT_EQ(stored, 1007u);
  objtest::Block block;
  block.Assign(bytes);
  CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
  CWorldConfig read;
  printed.clear();
  ASSERT_EQ(ReadWorldConfig(&in, &read), 1);
  g_Console.SetCallbacks(nullptr, nullptr);
  ASSERT_EQ(read.names.GetSize(), 9);
  EXPECT_STREQ(read.names[7].c_str(), "sun_moon/checker.dds");
  EXPECT_STREQ(read.names[8].c_str(), "sun_moon/checker.dds");
  EXPECT_EQ(std::string(printed.begin(), printed.end()).find("Old WorldConfig file converted !"), 0u);
  for (int32_t v = 0; v < 40; ++v) EXPECT_EQ(read.records[1].v[v], 1000 + v);
  EXPECT_EQ(read.nDayEnd, 200);
  // Each added name costs 4 bytes for its length and 20 for its characters, with no terminator.
  EXPECT_EQ(world_config_test::Bytes(read).size(), bytes.size() + 2 * (4 + 20));  // saved again with 9 names
}

TEST(WorldConfigTest, DamagedData) {
  const std::vector<uint8_t> good = world_config_test::Bytes(world_config_test::Sample(9));
  // Overwrites one word in a copy of the good data. Both lists have 8 bytes ahead of their
  // elements, starting with the count, so the first name's length is at 8 and the record count
  // lies 8 bytes before the 2 * 160 bytes of records.
  auto patch = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"name count huge", patch(0, 0xFFFFFFF0u)},
      {"name length past the end", patch(8, 0x7FFFFFFF)},
      {"record count past the end", patch(good.size() - 12 - 2 * 160 - 8, 1000)},
      {"cut in the day values", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 100)},
  };
  for (const Case& c : cases) {
    objtest::Block block;
    block.Assign(c.bytes);
    CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
    // The one name set beforehand tells a refused read from a partial one: data cut in the day
    // values fails only after the names have been read, and even then the old list must stay.
    CWorldConfig read = world_config_test::Sample(1);
    EXPECT_EQ(ReadWorldConfig(&in, &read), 0) << c.name;
    EXPECT_EQ(read.names.GetSize(), 1) << c.name;  // unchanged
  }
}

TEST(WorldConfigTest, CreateReadsTheEditorDefault) {
  std::vector<uint8_t> bytes = world_config_test::Bytes(world_config_test::Sample(9));
  // The file has to exist before MakeWorld, because the configuration is read while the world is
  // made.
  ztest::WriteFile("Editor/WorldConf/default.cfg", bytes);
  auto w = worldtest::MakeWorld(8, 8);
  EXPECT_EQ(w->DayLength(), 20);
  EXPECT_EQ(w->m_Config.names.GetSize(), 9);
  EXPECT_EQ(w->m_arrTexturesSet.GetSize(), 24);
  EXPECT_STREQ(w->m_arrTexturesSet[16].c_str(), "grasses/default.dds");
  // A file left behind would give later worlds a day length of 20, while
  // WorldWithoutDayLengthIsGuarded counts on 0.
  std::filesystem::remove(ztest::TempDir() + "/Editor/WorldConf/default.cfg");
}
