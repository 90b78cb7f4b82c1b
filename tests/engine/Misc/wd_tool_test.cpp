// The archive tool: create, list, extract, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/Misc/archive.h"
#include "tests/engine/Misc/file_index_fixture.h"

using namespace zfix;

// Builds an archive with the command-line tool and reads it back three ways: the tool's own list,
// the engine's file index and extract. Then it damages a second archive and checks that only the
// broken member is lost.
TEST_F(FileIndexTest, WdToolBuildsArchivesTheIndexReads) {
  std::string wd = ztest::ToolPath("wd");
  std::string out;
  EXPECT_EQ(ztest::RunCommand(wd + " --help", &out), 0);
  EXPECT_NE(out.find("--compress"), std::string::npos);
  EXPECT_NE(ztest::RunCommand(wd + " frobnicate 2>/dev/null", &out), 0);

  ztest::WriteTextFile("src/Textures/Rock.dds", std::string(4000, 'r'));
  ztest::WriteTextFile("src/Scripts/Main.zco", "script");
  ztest::WriteTextFile("src/Readme.txt", "line\r\n");
  std::string archive = Game() + "/Pack.wd";
  ztest::WriteTextFile("game/.keep", "");
  // The quotes keep the shell from taking > as a redirect and * as a pattern. Four backslashes
  // here are two in the shell's line and one in the tool's argument.
  std::string cmd = wd + " create " + archive + " src --compress '>.dds' --text '*.txt'" +
                    " --guid scripts/main.zco=00000001-0002-0003-0405-060708090a0b --value Readme.txt=7" +
                    " --alias Alias\\\\Rock.dds=Textures\\\\Rock.dds --compress-directory --time 132000000000000000";
  ASSERT_EQ(ztest::RunCommand(cmd, &out), 0) << out;
  ASSERT_EQ(ztest::RunCommand(wd + " list " + archive, &out), 0);
  // Three source files and the alias make four.
  EXPECT_NE(out.find("4 members, directory compressed"), std::string::npos) << out;
  EXPECT_NE(out.find("guid=00000001-0002-0003-0405-060708090a0b"), std::string::npos) << out;
  EXPECT_NE(out.find("-> Textures\\Rock.dds"), std::string::npos) << out;
  EXPECT_NE(out.find("z------"), std::string::npos) << out;

  InitIndex(GameRoot() + "/>");
  // Lower case and a forward slash still find the alias, which yields the decompressed data of
  // Textures\Rock.dds.
  EXPECT_EQ(ReadIndexed("alias/rock.dds"), std::string(4000, 'r'));
  EXPECT_EQ(CFileManager::GetFileTime("Readme.txt"), 132000000000000000ull);
  EXPECT_EQ(CFileManager::GetFileValue("Readme.txt"), 7u);
  GUID g = StringToGuid("00000001-0002-0003-0405-060708090a0b");
  EXPECT_STREQ(CFileManager::FindFileByGuid(g).c_str(), "Scripts\\Main.zco");

  ASSERT_EQ(ztest::RunCommand(wd + " extract " + archive + " unpacked", &out), 0) << out;
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/unpacked/Textures/Rock.dds").size(), 4000u);
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/unpacked/Readme.txt"), std::vector<uint8_t>({'l', 'i', 'n', 'e', '\r', '\n'}));

  // A member running past the end: listed as stored, the others extracted.
  std::string small = Game() + "/Small.wd";
  ASSERT_EQ(ztest::RunCommand(wd + " create " + small + " src", &out), 0) << out;
  ArchiveDirectory dir;
  ASSERT_TRUE(ReadArchiveDirectory(small.c_str(), &dir));
  std::vector<uint8_t> bytes = ztest::ReadFile(small);
  std::string member = dir.records[0].name;
  uint32_t size = dir.records[0].size;
  // The first record's size word follows its name, flags and offset.
  uint32_t dirSize = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8;
  // The directory's size is taken from the low two bytes of the file's last four, so the directory
  // must stay below 64 KiB. Counting from its start, a 10-character name puts the size word at 10
  // + 1 + 10 + 1 + 4 = 26.
  size_t sizeAt = bytes.size() - dirSize + 10 + 1 + member.size() + 1 + 4;
  // Stops the test if the computed place does not hold the size, before the patch changes
  // something else.
  ASSERT_EQ(bytes[sizeAt] | bytes[sizeAt + 1] << 8 | bytes[sizeAt + 2] << 16, size);
  // No source file is over 4000 bytes, so this byte was 0 and setting it to 1 adds 0x10000: a size
  // of 4000 would become 69536.
  bytes[sizeAt + 2] = 0x01;  // 64 KiB more than the file holds
  ztest::WriteFile("Small.wd", bytes);
  ASSERT_EQ(ztest::RunCommand(wd + " list Small.wd", &out), 0);
  EXPECT_NE(out.find(member), std::string::npos) << out;
  EXPECT_NE(out.find(std::to_string(size + 0x10000)), std::string::npos) << out;
  EXPECT_NE(ztest::RunCommand(wd + " extract Small.wd partial 2>&1", &out), 0);
  EXPECT_NE(out.find(member), std::string::npos) << out;
  auto extracted = [](std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return ztest::ReadFile(ztest::TempDir() + "/partial/" + name);
  };
  EXPECT_TRUE(extracted(member).empty());
  // One broken member fails the command but does not stop the extraction of the next.
  EXPECT_EQ(extracted(dir.records[1].name).size(), dir.records[1].size);

  ztest::WriteTextFile("notwd.bin", "nothing like an archive");
  EXPECT_NE(ztest::RunCommand(wd + " list notwd.bin 2>/dev/null", &out), 0);
  EXPECT_NE(ztest::RunCommand(wd + " create x.wd src --guid nosuch=00000001-0002-0003-0405-060708090a0b 2>/dev/null", &out), 0);
}
