/*
 * Exercises settings that are looked up in a user tree and a machine tree as one pair, with
 * program version text, local time, threads and the installation check alongside. A settings test
 * writes its ini files first, then reopens the root pair so that the key pairs it creates see
 * them. The trees, the root pair and the version source are shared by the whole process, so a test
 * that changes them must reload or reset them.
 */
#include "engine/Misc/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/settings/settings.h"
#include "platform/system/message_box.h"
#include "tests/support/test_support.h"

namespace {

// The root pair is opened before the test sets up its files; each test opens
// it again over the files it wrote, as a new run would.
void ReopenSettings() {
  // The reload comes first, so that the root pair is opened on the newly read trees.
  SettingsReload();
  GetRootKeyPair().OpenRoot();
}

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { ReopenSettings(); }
};

// Reading a missing value returns the default and also stores it in the user key.
TEST_F(RegistryTest, FirstRunWritesDefaultsIntoTheUserKey) {
  ReopenSettings();
  {
    CRegistryKeyPair graphics("Graphics");
    EXPECT_EQ(1024u, graphics.ReadDword("Width", 1024));
    EXPECT_STREQ("low", graphics.ReadString("Detail", "low").c_str());
  }
  // Reads the trees again, so that the value found next comes from storage and not from the pair
  // used above.
  SettingsReload();
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK,
            SettingsOpenKey(SettingsUserRoot(), "Software\\Tallow Mill\\Zendar4410\\Graphics", false, &key));
  // Size goes in as the room in width, 4 bytes.
  uint32_t width = 0, size = 4;
  EXPECT_EQ(SETTINGS_OK, SettingsQueryValue(key, "Width", nullptr, &width, &size));
  EXPECT_EQ(1024u, width);
  SettingsCloseKey(key);
  CRegistryKeyPair graphics("Graphics");
  EXPECT_EQ(1024u, graphics.ReadDword("Width", 800));  // the stored value now wins over the default
}

// Volume exists only for the machine and gives 0x40, not the default 1. Shared is in both, and the
// user's 3 wins although its name is spelled SHARED.
TEST_F(RegistryTest, UserValuesOverrideMachineValuesWhichAreNeverCopied) {
  ztest::WriteTextFile("machine/settings.ini",
                       "[Software\\Tallow Mill\\Zendar4410\\Sound]\n"
                       "\"Volume\"=dword:00000040\n"
                       "\"Device\"=\"machine device\"\n"
                       "\"Shared\"=dword:00000001\n"
                       "\"OnlyMachine\"=dword:00000002\n"
                       "[Software\\Tallow Mill\\Zendar4410\\Sound\\Machine]\n"
                       "[Software\\Tallow Mill\\Zendar4410\\Sound\\Both]\n");
  ztest::WriteTextFile("config/Zendar4410/settings.ini",
                       "[Software\\Tallow Mill\\Zendar4410\\Sound]\n"
                       "\"Device\"=dword:00000005\n"  // wrong type for a text setting
                       "\"SHARED\"=dword:00000003\n"
                       "[Software\\Tallow Mill\\Zendar4410\\Sound\\BOTH]\n");
  ReopenSettings();
  CRegistryKeyPair sound("Sound");
  EXPECT_EQ(0x40u, sound.ReadDword("Volume", 1));
  // The user's Device is a number, so a text read passes over it and takes the machine's text.
  EXPECT_STREQ("machine device", sound.ReadString("Device", "default").c_str());
  EXPECT_EQ(3u, sound.ReadDword("Shared", 9));
  uint32_t size = 0;
  // Reading Volume through the pair must not have left a copy in the user key.
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsQueryValue(sound.UserKey(), "Volume", nullptr, nullptr, &size));

  std::vector<CString> names;
  EXPECT_EQ(1, sound.EnumValueNames(&names, -1));
  std::vector<std::string> listed;
  for (const CString& n : names) listed.push_back(n.c_str());
  // User names come first, then the machine names not yet listed, each group in reverse file
  // order. Shared and Device appear once, Shared in the user's spelling.
  EXPECT_EQ((std::vector<std::string>{"SHARED", "Device", "OnlyMachine", "Volume"}), listed);
  // Filtered to type 1. The only text value is the machine's Device, so it is listed even though
  // the user's Device has another type.
  sound.EnumValueNames(&names, 1);
  ASSERT_EQ(1u, names.size());
  EXPECT_STREQ("Device", names[0].c_str());
  sound.EnumSubKeyNames(&names);
  listed.clear();
  for (const CString& n : names) listed.push_back(n.c_str());
  // Subkeys merge the same way: BOTH hides the machine's Both.
  EXPECT_EQ((std::vector<std::string>{"BOTH", "Machine"}), listed);
}

TEST(ProgramVersionTest, TextLeavesOutZeroWords) {
  struct Case {
    uint32_t ms, ls;
    const char* text;
  };
  // Each half of a word is one number, high half first: 0x00010003 gives 1.3, and 0x00080002 adds
  // 8.2. A zero low half of the second word is dropped.
  const Case cases[] = {{0x00010003, 0x00080000, "1.3.8"}, {0x00010003, 0, "1.3"}, {0x00010003, 0x00080002, "1.3.8.2"}};
  for (const Case& c : cases) {
    CString text;
    FormatProgramVersion(c.ms, c.ls, &text);
    EXPECT_STREQ(c.text, text.c_str());
  }
  CString text("x");
  // With no source set the call fails and still clears the old text.
  EXPECT_EQ(0, GetProgramVersion(&text));
  EXPECT_STREQ("", text.c_str());
  SetProgramVersionSource([](uint32_t* ms, uint32_t* ls) {
    *ms = 0x00020001;
    *ls = 0;
    return true;
  });
  EXPECT_EQ(1, GetProgramVersion(&text));
  EXPECT_STREQ("2.1", text.c_str());
  // The source is global; leaving it set would affect later tests.
  SetProgramVersionSource(nullptr);
}

TEST(SystemHelpersTest, LocalTimeThreadsAndInstallationCheck) {
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  // The weekday goes in as 0, though the date is a Thursday, so the 5 below must be worked out
  // from the new date. Two hours on from 23:30 crosses day, month and year at once.
  CSystemTime utc{2026, 12, 0, 31, 23, 30, 15, 250}, local{};
  ASSERT_EQ(1, SystemTimeToLocal(utc, &local));
  EXPECT_EQ(2027, local.year);
  EXPECT_EQ(1, local.month);
  EXPECT_EQ(1, local.day);
  EXPECT_EQ(5, local.dayOfWeek);  // a Friday
  EXPECT_EQ(1, local.hour);
  EXPECT_EQ(30, local.minute);
  EXPECT_EQ(15, local.second);
  EXPECT_EQ(250, local.milliseconds);
  unsetenv("TZ");

  // Static, because a lambda passed as a plain function cannot capture locals.
  static std::atomic<int> ran{0};
  static int answer = 42;
  CThread thread;
  ASSERT_EQ(1, thread.Start([](void* p) -> uint32_t { ran = *static_cast<int*>(p); return 0; },
                            &answer, 0));
  // The thread must have ended before its result is read.
  thread.Join();
  EXPECT_EQ(42, ran);

  ReopenSettings();
  setenv("CI", "1", 1);
  // The check ends the process, so it runs in a child process and the test carries on.
  EXPECT_EXIT(CheckDataPathInstalled("Game isn't properly installed.", "Error"), ::testing::ExitedWithCode(1),
              "Game isn't properly installed");
  ztest::WriteTextFile("machine/settings.ini",
                       "[Software\\Tallow Mill\\Zendar4410\\FileSystem]\n\"DataPath\"=\"/opt/data/*\"\n");
  ReopenSettings();
  CheckDataPathInstalled("unused", "Error");  // returns
}

}  // namespace
