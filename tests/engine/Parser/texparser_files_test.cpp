// Parser files are found through the engine file layer: any letter case and
// separator, and archived (also compressed) members through the file index.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Misc/engine_file.h"
#include "engine/Parser/texparser.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/engine/support/report_capture.h"

namespace {

// Writes the same two keys with either writer, which is deleted before the file is read, and
// returns the file as a string. Building it from the byte range keeps the zero bytes of the binary
// form.
std::string FilesParserBytes(TexParser* (*open)(const char*), const char* scratch) {
  {
    std::unique_ptr<TexParser> w(open(scratch));
    const int32_t frames = 12;
    w->PutInt("NumFrames", &frames);
    w->PutString("Name", "ship");
  }
  const std::vector<uint8_t> bytes = ztest::ReadFile(scratch);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TexParserFiles, OpenThroughTheFileIndexAndArchives) {
  ztest::ReportCapture capture;
  const FileSettingsReader savedReader = CFileManager::GetSettingsReader();
  const std::string text = FilesParserBytes(TexParser::OpenWriteText, "scratch.txt");
  const std::string binary = FilesParserBytes(TexParser::OpenWriteBinary, "scratch.bin");
  ztest::WriteTextFile("game/Materials/Metal.txt", text);
  zfix::WriteTestArchive("game/Models.wd", {zfix::Member("Models\\ship.bin", binary, FILE_COMPRESSED)}, 1000000);
  // The index is set up before the provider through which the parser opens files, and the two are
  // taken down in the reverse order below.
  zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/>");
  InstallGameFileProvider();

  struct Case {
    const char* name;
    TexParser* (*open)(const char*);
  };
  // The requests differ from the stored names in letter case or separator: models/Ship.bin stands
  // for the compressed member Models\ship.bin.
  const Case cases[] = {
      {"materials\\METAL.TXT", TexParser::OpenReadText},
      {"Materials/Metal.txt", TexParser::OpenReadText},
      {"models/Ship.bin", TexParser::OpenReadBinary},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TexParser> p(c.open(c.name));
    int32_t frames = 0;
    char name[16] = {};
    EXPECT_EQ(p->GetInt("NumFrames", &frames, 1), 1) << c.name;
    EXPECT_EQ(frames, 12) << c.name;
    EXPECT_EQ(p->GetString("Name", name, sizeof(name), 1), 1) << c.name;
    EXPECT_STREQ(name, "ship") << c.name;
  }
  // Checked before the missing file is opened, so it covers just the three lookups above.
  EXPECT_EQ(capture.Count(), 0u);
  { std::unique_ptr<TexParser> p(TexParser::OpenReadText("Materials\\Missing.txt")); }
  // The report repeats the name as it was requested, separator included.
  EXPECT_TRUE(capture.Has("Cannot open [Materials\\Missing.txt] for parsing !"));

  RemoveFileProvider();
  CFileManager::Shutdown();
  // Later suites of the process read the settings files through it.
  CFileManager::SetSettingsReader(savedReader);
}

}  // namespace
