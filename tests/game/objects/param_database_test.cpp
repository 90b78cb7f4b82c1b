// The parameter database: loading, name maps, saved names, variants and
// damaged files.
#include <gtest/gtest.h>

#include "engine/Misc/file_stream.h"
#include "game/objects/command.h"
#include "game/objects/param_database.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"

using namespace objtest;

namespace partest {

// Tables 1..5: tank upgrades, a sound pack table, the special links, a race
// table, and a table that repeats the name "Tank".
void FillStandard(CParamFileData& data) {
  FillData(data,
           {{1, PARAM_CATEGORY_OBJECTS, {"Tank", "Tank2", "Tank3", "Tank4"}, {0x2025, 0}},
            {0, PARAM_CATEGORY_PACKS, {"TankSounds"}, {7}},
            {0, PARAM_CATEGORY_SPECIAL_LINKS, {"__SPECIAL_UPDATES_FIRST__", "PreviewLink"}, {0x30000}},
            {2, PARAM_CATEGORY_RACE_INFO, {"Race2"}, {5}},
            {0, PARAM_CATEGORY_OBJECTS, {"tank", "Scout"}, {0x2025, 0}}},
           {"Armour", "Engines"});
}

}  // namespace partest

using partest::FillStandard;

class ParamDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillStandard(m_Data);
    ASSERT_EQ(LoadFileBytes("std.par", WriteData(m_Data)), 1);
  }
  void TearDown() override { ClearParameters(); }
  CParamFileData m_Data;
};

TEST_F(ParamDatabaseTest, NamesMapToIdsFirstOccurrenceWinsAnyCase) {
  struct Case {
    const char* name;
    ParamID id;
  } cases[] = {
      {"Tank", 1u << 16},          {"TANK3", (1u << 16) | 2},      {"tank", 1u << 16},  // table 5 repeats it
      {"Scout", (5u << 16) | 1},   {"__special_updates_first__", 3u << 16},
      {"Missing", 0},              {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindParamID(c.name), c.id) << c.name;
  EXPECT_EQ(FindResearchID("engines"), 2);
  EXPECT_EQ(FindResearchID("Nothing"), 0);
  EXPECT_EQ(GetSpecialUpdatesID(), 3u << 16);
  EXPECT_EQ(GetSpecialUpdateLink(0), 0x30000);
  EXPECT_EQ(GetSpecialUpdateLink(1), 0x30000);
  EXPECT_EQ(GetSpecialUpdateLink(2), 0);  // no such link record
  EXPECT_STREQ(GetParamString(FindParamID("Tank2"), 1), "Tank2.msh");
  EXPECT_EQ(GetParamInt(FindParamID("Tank2") | 0x80000000u, 0), 0x2025);  // bit 31 ignored
}

TEST_F(ParamDatabaseTest, ShortRecordsArePaddedToTheirKind) {
  // A unit record of 2 values reads 99; value reads never leave the record.
  CParamRecord* unit = GetParamRecord(FindParamID("Tank"));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetValueCount(), 99);
  EXPECT_EQ(unit->GetInt(98), 0);
  EXPECT_EQ(unit->GetInt(99), 0);
  EXPECT_EQ(unit->GetString(0), nullptr);  // an integer is no text
  EXPECT_EQ(unit->GetInt(1), 0);           // a text is no integer
  EXPECT_EQ(GetParamRecord(FindParamID("TankSounds"))->GetValueCount(), 16);
  EXPECT_EQ(GetParamRecord(FindParamID("PreviewLink"))->GetValueCount(), 1);
  EXPECT_EQ(GetParamRecord(FindParamID("Race2"))->GetValueCount(), 29);
  EXPECT_EQ(GetParamRecord(0), nullptr);
  EXPECT_EQ(GetParamRecord(0x7FFF0000u), nullptr);
}

TEST_F(ParamDatabaseTest, WriteParamIdSavesRecordNames) {
  struct Case {
    const char* what;
    ParamID id;
    const char* name;  // null: the value 0
  } cases[] = {
      {"a record", (1u << 16) | 2, "Tank3"},
      {"an outdated index saves the base record", (1u << 16) | 9, "Tank"},
      {"table 0", 3, nullptr},
      {"beyond the last table", 6u << 16, nullptr},
      {"none", 0, nullptr},
  };
  for (const Case& c : cases) {
    Block block;
    {
      CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
      WriteParamID(&out, c.id);
    }
    PlainReader in(block, kVersion27);
    uint32_t length = 0;
    ASSERT_TRUE(in.stream.ReadU32(&length)) << c.what;
    std::string name(length, '\0');
    if (length) in.stream.Read(name.data(), length);
    EXPECT_EQ(name, c.name ? c.name : "") << c.what;
  }
}

TEST_F(ParamDatabaseTest, SavedOrdersSurviveReorderedTables) {
  CCommand* order = new CCommand(12);
  order->m_ParamIDs[0] = FindParamID("Tank3");
  order->m_ParamIDs[1] = FindParamID("Scout");
  order->m_ResearchID = FindResearchID("Engines");
  CArray<uint32_t> ids;
  ids.Add(FindParamID("TankSounds"));
  ids.Add(FindParamID("Race2"));
  CArray<int32_t> research;
  research.Add(FindResearchID("Armour"));
  Block block;
  {
    auto out = Writer(block);
    out->WriteRef(order);
    WriteParamIDArray(out.get(), ids);
    WriteResearchIDArray(out.get(), research);
  }
  order->Release();

  // The same records with the tables and the research in another order.
  CParamFileData reordered;
  FillData(reordered,
           {{0, PARAM_CATEGORY_OBJECTS, {"Scout"}, {0x2025, 0}},
            {2, PARAM_CATEGORY_RACE_INFO, {"Race2"}, {5}},
            {0, PARAM_CATEGORY_PACKS, {"TankSounds"}, {7}},
            {1, PARAM_CATEGORY_OBJECTS, {"Tank", "Tank2", "Tank3"}, {0x2025, 0}}},
           {"Engines", "Armour"});
  ASSERT_EQ(LoadFileBytes("reordered.par", WriteData(reordered)), 1);
  auto in = Reader(block);
  CCommand* loaded = in->ReadRefAs<CCommand>();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_nType, 12);
  EXPECT_EQ(loaded->m_ParamIDs[0], (4u << 16) | 2);
  EXPECT_EQ(loaded->m_ParamIDs[1], 1u << 16);
  EXPECT_EQ(loaded->m_ResearchID, 1);
  CArray<uint32_t> loadedIds;
  ReadParamIDArray(in.get(), loadedIds);
  ASSERT_EQ(loadedIds.GetSize(), 2);
  EXPECT_EQ(loadedIds[0], 3u << 16);
  EXPECT_EQ(loadedIds[1], 2u << 16);
  CArray<int32_t> loadedResearch;
  ReadResearchIDArray(in.get(), loadedResearch);
  ASSERT_EQ(loadedResearch.GetSize(), 1);
  EXPECT_EQ(loadedResearch[0], 2);
  EXPECT_TRUE(in->IsOk());
  EXPECT_EQ(loaded->GetRefCount(), 1);  // the reader's own: it frees the order
}

TEST_F(ParamDatabaseTest, VariantsCopyRecordsAndTravelWithSaves) {
  const int32_t tables = GetParamTableCount();
  AddParamVariant("Tank2", "DesertTank", "desert.msh");
  AddParamVariant("TankSounds", "DesertSounds", "ignored.msh");
  AddParamVariant("Nothing", "Ghost", "ghost.msh");   // kept in the list, creates nothing
  AddParamVariant("Tank", "Scout", "scout2.msh");     // the new name exists: nothing
  ParamID desert = FindParamID("DesertTank");
  EXPECT_EQ(desert, static_cast<ParamID>(tables) << 16);
  EXPECT_STREQ(GetParamString(desert, 1), "desert.msh");
  EXPECT_EQ(GetParamInt(desert, 0), 0x2025);
  EXPECT_EQ(GetParamRecord(desert)->GetValueCount(), 99);
  EXPECT_EQ(GetParamInt(FindParamID("DesertSounds"), 0), 7);  // data records keep every value
  EXPECT_EQ(FindParamID("Ghost"), 0u);
  EXPECT_EQ(GetParamVariantCount(), 3);

  Block block;
  {
    auto out = Writer(block);
    WriteParametersState(out.get());
  }
  ASSERT_EQ(LoadFileBytes("std.par", WriteData(m_Data)), 1);
  EXPECT_EQ(FindParamID("DesertTank"), 0u);
  auto in = Reader(block, kVersion24);
  ReadParametersState(in.get());
  EXPECT_TRUE(in->IsOk());
  EXPECT_EQ(FindParamID("DesertTank"), desert);
  EXPECT_STREQ(GetParamString(FindParamID("DesertTank"), 1), "desert.msh");
  EXPECT_EQ(GetParamVariantCount(), 3);
  EXPECT_STREQ(GetCustomParametersPath().c_str(), "std.par");

  // A save before 2.4 carries no state; a reload drops custom files.
  auto old = Reader(block, 0x03025653);
  ReadParametersState(old.get());
  EXPECT_EQ(old->TellRead(), 0);
  ReloadParametersIfChanged();
  EXPECT_TRUE(GetCustomParametersPath().IsEmpty());
  EXPECT_EQ(GetParamVariantCount(), 0);
  EXPECT_EQ(FindParamID("DesertTank"), 0u);
}

TEST_F(ParamDatabaseTest, SavedCustomPathMustStayInsideTheData) {
  Block block;
  {
    auto out = Writer(block);
    StreamWriteString(out.get(), CString("/etc/passwd"));
    out->WriteU32(0);
    out->WriteU32(0);
  }
  auto in = Reader(block, kVersion24);
  ReadParametersState(in.get());
  EXPECT_STREQ(GetCustomParametersPath().c_str(), "std.par");
  EXPECT_NE(FindParamID("Tank"), 0u);  // nothing was loaded in its place
}

namespace partest {
int g_built = 0;
int g_cleared = 0;
void CountBuilt() { ++g_built; }
void CountCleared() { ++g_cleared; }
}  // namespace partest

TEST_F(ParamDatabaseTest, RaceInformationAndDependentSetUps) {
  const CParamRecord* race = FindRaceInfoRecord(2);
  ASSERT_NE(race, nullptr);
  EXPECT_EQ(race->GetInt(0), 5);
  EXPECT_EQ(race->GetValueCount(), 29);
  EXPECT_EQ(FindRaceInfoRecord(1), nullptr);  // table 1 holds objects of race 1

  ASSERT_EQ(AddParamDatabaseHooks(partest::CountBuilt, partest::CountCleared), 1);
  ASSERT_EQ(AddParamDatabaseHooks(partest::CountBuilt, partest::CountCleared), 1);  // once only
  partest::g_built = partest::g_cleared = 0;
  ASSERT_EQ(LoadFileBytes("std.par", WriteData(m_Data)), 1);
  EXPECT_EQ(partest::g_built, 1);
  EXPECT_EQ(partest::g_cleared, 1);
  EXPECT_EQ(LoadFileBytes("empty.par", {}), 0);  // a failed load clears them too
  EXPECT_EQ(partest::g_built, 1);
  EXPECT_EQ(partest::g_cleared, 2);
  RemoveParamDatabaseHooks(partest::CountBuilt, partest::CountCleared);
  ClearParameters();
  EXPECT_EQ(partest::g_cleared, 2);
}

TEST_F(ParamDatabaseTest, TruncatedSavesReadNoFurtherThanTheirData) {
  // An order, ID arrays and the parameter state, cut at every length.
  AddParamVariant("Tank", "Tank9", "t9.msh");
  CCommand* order = new CCommand(4);
  order->m_ParamIDs[0] = FindParamID("Tank2");
  order->m_ResearchID = FindResearchID("Armour");
  CArray<uint32_t> ids;
  ids.Add(FindParamID("Scout"));
  Block block;
  {
    auto out = Writer(block);
    out->WriteRef(order);
    WriteParamIDArray(out.get(), ids);
    WriteParametersState(out.get());
  }
  order->Release();
  const std::vector<uint8_t> whole = block.Bytes();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Block part;
    part.Assign(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    auto in = Reader(part, kVersion27);
    in->ReadRef();  // borrowed: the reader frees what it made
    CArray<uint32_t> loadedIds;
    ReadParamIDArray(in.get(), loadedIds);
    ReadParametersState(in.get());
    EXPECT_FALSE(in->IsOk()) << cut;
  }
  // A saved name or count longer than the data.
  for (uint32_t length : {5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Block bad;
    bad.Assign({static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 24), 'T', 'a'});
    PlainReader in(bad, kVersion27);
    EXPECT_EQ(ReadParamID(&in.stream), 0u) << length;
    EXPECT_FALSE(in.stream.IsOk()) << length;
    PlainReader again(bad, kVersion27);
    CArray<uint32_t> loadedIds;
    ReadParamIDArray(&again.stream, loadedIds);
    EXPECT_EQ(loadedIds.GetSize(), 0) << length;
  }
  // A compressed save cannot tell how much is left: a damaged count is not
  // allocated before its names arrive.
  Block packed;
  {
    CMemoryStream out(&packed.data, &packed.size, STREAM_WRITE | STREAM_COMPRESSED, 0, 0);
    out.WriteU32(0x1FFFFFFF);
    WriteParamID(&out, FindParamID("Scout"));
    WriteParamID(&out, FindParamID("Tank"));
    ASSERT_EQ(out.Close(), 1);
  }
  for (bool research : {false, true}) {
    CMemoryStream in(&packed.data, &packed.size, STREAM_READ | STREAM_COMPRESSED, -1, 0);
    CArray<uint32_t> loadedIds;
    CArray<int32_t> loadedResearch;
    if (research)
      ReadResearchIDArray(&in, loadedResearch);
    else
      ReadParamIDArray(&in, loadedIds);
    EXPECT_FALSE(in.IsOk()) << research;
    EXPECT_EQ(loadedIds.GetSize() + loadedResearch.GetSize(), 0) << research;
    EXPECT_LE(loadedIds.GetCapacity() + loadedResearch.GetCapacity(), 4096) << research;
  }
}

TEST(ParamFileTest, DefaultFileAndVersionWord) {
  CParamFileData data;
  FillStandard(data);
  data.m_nVersion = 0xABCD0500;  // the high half is not examined
  ztest::WriteFile("Parameters/Zendar4410.par", WriteData(data));
  ASSERT_EQ(LoadParameters(), 1);
  EXPECT_EQ(FindParamID("Scout"), (5u << 16) | 1);
  EXPECT_TRUE(GetCustomParametersPath().IsEmpty());

  data.m_nVersion = 0x0501;
  EXPECT_EQ(LoadFileBytes("v501.par", WriteData(data)), 0);
  EXPECT_EQ(GetParamTableCount(), 0);
  EXPECT_EQ(FindParamID("Scout"), 0u);
  EXPECT_TRUE(GetCustomParametersPath().IsEmpty());
  ClearParameters();
}

TEST(ParamFileTest, DamagedFilesAreRefusedAndLeaveTheDatabaseEmpty) {
  CParamFileData data;
  FillStandard(data);
  const std::vector<uint8_t> good = WriteData(data);
  ASSERT_EQ(LoadFileBytes("good.par", good), 1);

  // Every truncation of the file.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
    ASSERT_EQ(LoadFileBytes("cut.par", bytes), 0) << cut;
    ASSERT_EQ(GetParamTableCount(), 0) << cut;
  }

  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
  };
  // Offsets: 8 table count, 20 table 0's category, 24 its record count,
  // 28 table 1's race, 32 its category, 36 its record count, 40 the first
  // name's length.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"wrong tag", 0, 0x00524151},
      {"table count past the end", 8, 0x7FFF},
      {"huge table count", 8, 0xFFFFFFFF},
      {"unknown table category", 32, 9},
      {"negative category", 20, 0xFFFFFFFF},
      {"record count past the end", 36, 0xFFFF},
      {"name length past the end", 40, 0x10000},
      {"huge name length", 40, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadFileBytes("bad.par", patched(c.at, c.value)), 0) << c.what;
    EXPECT_EQ(GetParamTableCount(), 0) << c.what;
    EXPECT_EQ(FindParamID("Tank"), 0u) << c.what;
  }
  // A grow-by word the reader cannot honour: the load asks only for what the
  // data holds, keeps the words, and variants still append tables.
  data.m_nTableGrowBy = 0x7FFFFFFF;
  data.m_nResearchGrowBy = 0x7FFFFFFE;
  const std::vector<uint8_t> wide = WriteData(data);
  ASSERT_EQ(LoadFileBytes("grow.par", wide), 1);
  EXPECT_EQ(FindParamID("Scout"), (5u << 16) | 1);
  AddParamVariant("Tank", "Tank9", "t9.msh");
  EXPECT_EQ(FindParamID("Tank9"), 6u << 16);
  {
    Block in;
    in.Assign(wide);
    PlainReader reader(in, kVersion27);
    CParamFileData back;
    ASSERT_EQ(back.Read(&reader.stream), 1);
    EXPECT_LE(back.m_Tables.GetCapacity(), 1024 + back.m_Tables.GetSize());
    EXPECT_EQ(WriteData(back), wide);
  }

  // A value count past the end, found by its position after the name.
  std::vector<uint8_t> bytes = good;
  const size_t valueCount = 40 + 4 + 4 + 4;  // "Tank", no requirements
  bytes[valueCount] = 0xFF;
  bytes[valueCount + 1] = 0xFF;
  EXPECT_EQ(LoadFileBytes("bad.par", bytes), 0);
  ClearParameters();
}

TEST(ParamFileTest, SmallestResearchEntriesLoad) {
  // Entries without name, picture or prerequisites take 68 bytes each.
  CParamFileData data;
  FillData(data, {{1, PARAM_CATEGORY_OBJECTS, {"Tank"}, {0x2025, 0}}}, {"", "", "", "", "", "", "", "", ""});
  ASSERT_EQ(LoadFileBytes("small.par", WriteData(data)), 1);
  EXPECT_EQ(GetResearchCount(), 10);
  ClearParameters();
}
