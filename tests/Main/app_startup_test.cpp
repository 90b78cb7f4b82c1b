/*
 * Checks the start-up helpers: how the command line yields mod names and report flags, what an
 * error box says before the file system has started, and how the target to open at exit is kept.
 * The box tests install CaptureBox as the message-box hook, call ShowStartupError and then read
 * the caption and text it left in two globals. Hook, settings reader and flags are shared by the
 * whole process, so the tests set the state they need first and take the hook out at their end.
 */
#include "Main/app_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "platform/system/message_box.h"
#include "tests/support/test_support.h"

namespace {

// The context is the test's own vector; push_back makes a string of the name, so the list doesn't
// depend on the caller's buffer.
void CollectMod(const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

struct ModCase {
  const char* name;
  // Null stands for a line built in the loop, "-addmod " and 300 letters, of which 255 must come
  // back.
  const char* commandLine;
  std::vector<std::string> mods;
};

TEST(AppStartupTest, AddModSwitchesGiveTheirNamesInOrder) {
  const std::string longName(300, 'm');
  const ModCase cases[] = {
      {"two switches, any case, blanks", "-ADDMOD  A -x -addmod B", {"A", "B"}},
      {"switch at the very end: an empty name", "-window -addmod", {""}},
      {"switch followed by blanks only", "-addmod   ", {""}},
      {"no switch", "-enablelog", {}},
      {"name cut at 255 characters", nullptr, {std::string(255, 'm')}},
  };
  for (const ModCase& c : cases) {
    std::string line = c.commandLine ? c.commandLine : "-addmod " + longName;
    std::vector<std::string> mods;
    ForEachModName(line.c_str(), CollectMod, &mods);
    EXPECT_EQ(c.mods, mods) << c.name;
  }
}

TEST(AppStartupTest, CommandLineTurnsReportSwitchesOffUnlessAsked) {
  // Both flags start at 1, so the zeros below show that parsing clears them instead of leaving
  // them alone.
  ErrorLogEnabled = 1;
  ErrorBoxEnabled = 1;
  ParseCommandLine("-renderer 640,480,0");
  EXPECT_EQ(0, ErrorLogEnabled);
  EXPECT_EQ(0, ErrorBoxEnabled);
  ParseCommandLine("-EnableLog -enableERROR");
  EXPECT_EQ(1, ErrorLogEnabled);
  EXPECT_EQ(1, ErrorBoxEnabled);
  ParseCommandLine(nullptr);
  EXPECT_EQ(0, ErrorLogEnabled);
  EXPECT_EQ(0, ErrorBoxEnabled);
}

std::string g_boxText, g_boxCaption;

int32_t CaptureBox(const char* text, const char* caption, uint32_t) {
  g_boxText = text;
  g_boxCaption = caption;
  return SYS_ID_OK;
}

int ReadGameFolderSetting(const char* name, CString* value) {
  if (std::string(name) != "DataPath") return 0;
  std::string root = ztest::TempDir() + "/game";
  // Runs before the suffix is added, so only the root's slashes turn: /tmp/t/game becomes
  // \tmp\t\game/>.
  for (char& c : root)
    if (c == '/') c = '\\';
  *value = (root + "/>").c_str();
  return 1;
}

TEST(AppStartupTest, ErrorBeforeTheFileSystemIsTranslatedIntoTheCodePage) {
  ztest::WriteFile("game/Language/Shell.lan",
                   BuildLanguageFile(LANGUAGE_KIND_PLAIN,
                                     {{"translateMainWndTitle", CWString(u"Z\u00e9ndar")},
                                      {"translateErrorInitializeD3D2", CWString(u"Kein Ger\u00e4t")}},
                                     {}));
  FileSettingsReader previous = CFileManager::GetSettingsReader();
  CFileManager::SetSettingsReader(ReadGameFolderSetting);
  SysSetMessageBoxHook(CaptureBox);
  g_FileSystemStarted = 0;
  ShowStartupError("translateErrorInitializeD3D2");
  // One byte a letter: U+00E9 must arrive as E9, where UTF-8 would give C3 A9.
  EXPECT_EQ("Z\xE9ndar", g_boxCaption);
  EXPECT_EQ("Kein Ger\xE4t", g_boxText);
  EXPECT_EQ(0, g_FileSystemStarted);  // the file system proper has not started
  SysSetMessageBoxHook(nullptr);
  CFileManager::SetSettingsReader(previous);
  CFileManager::Shutdown();
}

TEST(AppStartupTest, ErrorWithoutLanguageFilesShowsEnglishNotKeys) {
  SysSetMessageBoxHook(CaptureBox);
  g_FileSystemStarted = 0;
  const char* keys[] = {"translateErrorInitializeD3D2", "translateErrorInitializeProcessorSSE", "translateNoSuchKey",
                        nullptr};
  for (const char* key : keys) {
    // Without this, text left by the previous key could pass the check for a non-empty box.
    g_boxText.clear();
    ShowStartupError(key);
    EXPECT_EQ("Zendar4410", g_boxCaption) << (key ? key : "null");
    EXPECT_FALSE(g_boxText.empty()) << (key ? key : "null");
    EXPECT_EQ(std::string::npos, g_boxText.find("translate")) << g_boxText;
  }
  SysSetMessageBoxHook(nullptr);
  CFileManager::Shutdown();
}

TEST(AppStartupTest, OpenAtExitKeepsACopy) {
  EXPECT_EQ(0, GetOpenAtExit().GetLength());
  std::string target = "https://example.invalid/update";
  SetOpenAtExit(target.c_str());
  // Had only the pointer been kept, the stored target would now begin with "xttps".
  target[0] = 'x';
  EXPECT_STREQ("https://example.invalid/update", GetOpenAtExit().c_str());
  SetOpenAtExit(nullptr);
}

}  // namespace
