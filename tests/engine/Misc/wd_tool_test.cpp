// The archive tool: create, list, extract, and refusals.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/Misc/file_index_fixture.h"

using namespace zfix;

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
  std::string cmd = wd + " create " + archive + " src --compress '>.dds' --text '*.txt'" +
                    " --guid scripts/main.zco=00000001-0002-0003-0405-060708090a0b --value Readme.txt=7" +
                    " --alias Alias\\\\Rock.dds=Textures\\\\Rock.dds --compress-directory --time 132000000000000000";
  ASSERT_EQ(ztest::RunCommand(cmd, &out), 0) << out;
  ASSERT_EQ(ztest::RunCommand(wd + " list " + archive, &out), 0);
  EXPECT_NE(out.find("4 members, directory compressed"), std::string::npos) << out;
  EXPECT_NE(out.find("guid=00000001-0002-0003-0405-060708090a0b"), std::string::npos) << out;
  EXPECT_NE(out.find("-> Textures\\Rock.dds"), std::string::npos) << out;
  EXPECT_NE(out.find("z------"), std::string::npos) << out;

  InitIndex(GameRoot() + "/>");
  EXPECT_EQ(ReadIndexed("alias/rock.dds"), std::string(4000, 'r'));
  EXPECT_EQ(CFileManager::GetFileTime("Readme.txt"), 132000000000000000ull);
  EXPECT_EQ(CFileManager::GetFileValue("Readme.txt"), 7u);
  GUID g = StringToGuid("00000001-0002-0003-0405-060708090a0b");
  EXPECT_STREQ(CFileManager::FindFileByGuid(g).c_str(), "Scripts\\Main.zco");

  ASSERT_EQ(ztest::RunCommand(wd + " extract " + archive + " unpacked", &out), 0) << out;
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/unpacked/Textures/Rock.dds").size(), 4000u);
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/unpacked/Readme.txt"), std::vector<uint8_t>({'l', 'i', 'n', 'e', '\r', '\n'}));

  ztest::WriteTextFile("notwd.bin", "nothing like an archive");
  EXPECT_NE(ztest::RunCommand(wd + " list notwd.bin 2>/dev/null", &out), 0);
  EXPECT_NE(ztest::RunCommand(wd + " create x.wd src --guid nosuch=00000001-0002-0003-0405-060708090a0b 2>/dev/null", &out), 0);
}
