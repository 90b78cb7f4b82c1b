// Engine files: plain disk files without a provider, indexed files with one.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "engine/Misc/engine_file.h"
#include "tests/engine/Misc/file_index_fixture.h"

using namespace zfix;

// RemoveFileProvider comes first because an installed provider would be consulted instead of the
// disk. The nine bytes are then read in sequence: 0xFF by GetChar, 01 02 as the little-endian
// short 0x0201, and after the jump to offset 5 the bytes 00 00 80 3F as the float 1.0. That leaves
// the position at the end, so the next reads fail.
TEST(EngineFile, WithoutProviderFilesAreDiskFiles) {
  RemoveFileProvider();
  ztest::WriteFile("plain/Bytes.bin", {0xFF, 1, 2, 3, 4, 0, 0, 0x80, 0x3F});
  EXPECT_EQ(EngineFileExists("plain/missing.bin"), 0);
  EXPECT_EQ(OpenEngineFile("plain/missing.bin"), nullptr);
  EXPECT_EQ(EngineFileExists("PLAIN\\bytes.BIN"), 1);
  c_ENGINE_FILE* f = OpenEngineFile("plain/bytes.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 9u);
  EXPECT_EQ(f->GetChar(), 255);  // not -1
  uint16_t s = 0;
  EXPECT_EQ(f->ReadShort(&s), 1);
  EXPECT_EQ(s, 0x0201);
  EXPECT_EQ(f->Seek(5, 0), 0);
  float v = 0;
  EXPECT_EQ(f->ReadFloat(&v), 1);
  EXPECT_EQ(v, 1.0f);
  uint32_t i = 77;
  EXPECT_EQ(f->ReadInt(&i), 0);  // past the end: untouched
  EXPECT_EQ(i, 77u);
  EXPECT_EQ(f->GetChar(), -1);
  f->Close();
}

TEST_F(FileIndexTest, ProviderOpensIndexedFilesByFullOrRelativePath) {
  // 65536 bytes of 'b' with every 97th byte replaced by the low byte of its index, so the text is
  // not one uniform run.
  std::string big(0x10000, 'b');
  for (size_t k = 0; k < big.size(); k += 97) big[k] = static_cast<char>(k);
  WriteTestArchive("game/Textures.wd",
                   {{"Textures\\Packed.dds", big, FILE_COMPRESSED},
                    {"Textures\\Empty.dds", "", FILE_COMPRESSED},
                    {"Textures\\Stored.dds", "stored\xFF"}},
                   1600000000);
  ztest::WriteTextFile("game/Effects/Empty.fx", "");
  InitIndex(GameRoot() + "/>");
  InstallGameFileProvider();
  EXPECT_EQ(GetReadAheadCapacity(), 0x100000u);

  // Lookups ignore case and accept either slash, and a path may be full or relative to the game
  // folder.
  EXPECT_EQ(EngineFileExists((Game() + "/textures/STORED.dds").c_str()), 1);
  EXPECT_EQ(EngineFileExists("Textures/Missing.dds"), 0);
  EXPECT_EQ(OpenEngineFile("Textures/Missing.dds"), nullptr);
  EXPECT_STREQ(EnginePathToIndexName((RootForm(Game()) + "\\Effects/Empty.fx").c_str()).c_str(), "Effects\\Empty.fx");

  c_ENGINE_FILE* stored = OpenEngineFile((Game() + "/TEXTURES/stored.dds").c_str());
  ASSERT_NE(stored, nullptr);
  // The casts pin which class serves which entry: one stored without compression opens as
  // c_GAME_FILE, a compressed one as c_GAME_MEMORY_FILE.
  EXPECT_TRUE(dynamic_cast<c_GAME_FILE*>(stored));
  EXPECT_EQ(stored->GetSize(), 7u);
  // Origin 2 counts from the end, so -1 lands on offset 6 of 7, the 0xFF byte. It must come back
  // as 255 to stay distinct from the -1 that follows at the end.
  EXPECT_EQ(stored->Seek(-1, 2), 0);
  EXPECT_EQ(stored->GetChar(), 255);
  EXPECT_EQ(stored->GetChar(), -1);
  EXPECT_EQ(stored->Seek(2, 0), 0);
  EXPECT_EQ(stored->Tell(), 2);
  EXPECT_NE(stored->Seek(99, 0), 0);
  stored->Close();

  c_ENGINE_FILE* packed = OpenEngineFile("Textures\\Packed.dds");
  ASSERT_NE(packed, nullptr);
  EXPECT_TRUE(dynamic_cast<c_GAME_MEMORY_FILE*>(packed));
  EXPECT_EQ(packed->GetSize(), big.size());  // read in two chunks, the second empty
  EXPECT_EQ(packed->Seek(0x8000, 0), 0);
  uint8_t b = 0;
  EXPECT_EQ(packed->ReadByte(&b), 1);
  EXPECT_EQ(b, static_cast<uint8_t>(big[0x8000]));
  packed->Close();
  EXPECT_EQ(GetReadAheadCapacity() % 0x80000, 0u);

  // One empty file sits in the archive, the other loose on disk. Both must open as a real object
  // of size 0, since null means the file is missing.
  for (const char* name : {"Textures/Empty.dds", "Effects/Empty.fx"}) {
    c_ENGINE_FILE* empty = OpenEngineFile(name);
    ASSERT_NE(empty, nullptr) << name;
    EXPECT_EQ(empty->GetSize(), 0u) << name;
    EXPECT_EQ(empty->GetChar(), -1) << name;
    empty->Close();
  }
  RemoveFileProvider();
  EXPECT_EQ(GetReadAheadCapacity(), 0u);
}
