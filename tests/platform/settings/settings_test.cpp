/*
 * Exercises a settings store of keys and typed values kept in a text file, both through its key
 * handles and by writing that file directly. The fixture removes the user's file and reloads
 * before each test, so every test starts from an empty user tree. Most tests set values, call
 * SettingsReload to drop what is in memory, then read again to see what really reached the file.
 * Lines the parser rejects arrive through a report function in one global list, which tests check
 * for being empty or for an exact count.
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Global because the report function is a plain function pointer with no context argument. Each
// line is stored as a std::string copy, so the passed pointer need not outlive the call.
std::vector<std::string> g_settingsReports;
void CollectSettingsReport(const char* line) { g_settingsReports.push_back(line); }

class SettingsTest : public ::testing::Test {
 protected:
  // The order matters: the collector is installed and the old file removed before the reload, so
  // the reload cannot bring back values of an earlier test and any complaint is caught. Only the
  // user file is removed here, not a machine file. Removing a file that does not exist just
  // returns false.
  void SetUp() override {
    g_settingsReports.clear();
    SettingsSetReportFunction(CollectSettingsReport);
    std::filesystem::remove(SettingsUserFilePath());
    SettingsReload();
  }
  // The collector is taken away before the reload, so nothing reported between tests lands in the
  // list.
  void TearDown() override {
    SettingsSetReportFunction(nullptr);
    SettingsReload();
  }
  // Asks twice: a null buffer yields the size, then a buffer of exactly that size receives the
  // bytes. A missing value and a value of zero bytes both give an empty vector, so a caller that
  // must tell them apart passes type and checks that it was filled in.
  static std::vector<uint8_t> Query(SettingsKey* key, const char* name, uint32_t* type = nullptr) {
    uint32_t size = 0;
    if (SettingsQueryValue(key, name, type, nullptr, &size) != SETTINGS_OK) return {};
    std::vector<uint8_t> data(size);
    EXPECT_EQ(SETTINGS_OK, SettingsQueryValue(key, name, type, data.data(), &size));
    return data;
  }
  // The odd start value is what comes back if the query fails without writing, so a failed read
  // does not pass for a small number. EXPECT, not ASSERT, is used because an ASSERT cannot return
  // from a function with a result.
  static uint32_t Dword(SettingsKey* key, const char* name) {
    uint32_t v = 0xDEADBEEF, size = 4, type = 0;
    EXPECT_EQ(SETTINGS_OK, SettingsQueryValue(key, name, &type, &v, &size));
    EXPECT_EQ(SETTINGS_TYPE_DWORD, type);
    return v;
  }
};

TEST_F(SettingsTest, ValuesOfEveryTypeSurviveAReload) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // The data are the exact bytes to get back, terminator included where there is one. The rows
  // cover what a text format could lose: the semicolon that also starts comments, quotes,
  // backslashes, line breaks, bytes above 0x7F, a zero inside the text and a missing final zero.
  // "Word" is little-endian 0x80000032, so its top bit is set, and type 7 shows that a type
  // without a name here keeps its number and raw bytes.
  const std::vector<Case> cases = {
      {"Text", SETTINGS_TYPE_SZ, {'a', ';', 'b', 0}},
      {"Escapes \"q\" \\", SETTINGS_TYPE_SZ, {'"', '\\', '\n', '\r', 0xE9, 0x7F, 0}},
      {"Embedded zero", SETTINGS_TYPE_SZ, {'x', 0, 'y', 0}},
      {"Unterminated text", SETTINGS_TYPE_SZ, {'x', 'y'}},
      {"Empty text", SETTINGS_TYPE_SZ, {0}},
      {"Word", SETTINGS_TYPE_DWORD, {0x32, 0, 0, 0x80}},
      {"Bytes", SETTINGS_TYPE_BINARY, {0, 1, 0xFF}},
      {"No bytes", SETTINGS_TYPE_BINARY, {}},
      {"Other type", 7, {'a', 0, 0}},
      {"", SETTINGS_TYPE_SZ, {'d', 0}},
  };
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Software\\Maker\\Game\\Console", &key));
  // For "No bytes" the size is 0 and data() may be null, so the store has to accept that pair.
  for (const Case& c : cases)
    ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, c.name, c.type, c.data.data(), uint32_t(c.data.size()))) << c.name;
  // The handle stays open across the reload and is used after it, so a handle must not depend on
  // the tree that was in memory when it was made.
  SettingsReload();
  for (const Case& c : cases) {
    uint32_t type = 0;
    EXPECT_EQ(c.data, Query(key, c.name, &type)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
  }
  // No report means the parser accepts everything the store itself writes.
  EXPECT_TRUE(g_settingsReports.empty());
  SettingsCloseKey(key);
}

TEST_F(SettingsTest, NamesIgnoreCaseAndKeysAreCreatedOnDemand) {
  SettingsKey* key = nullptr;
  // Asking for write access does not create anything: opening a missing key fails and key is still
  // null.
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsOpenKey(SettingsUserRoot(), "A\\B", true, &key));
  EXPECT_EQ(nullptr, key);
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "A\\B", &key));
  uint32_t v = 5;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Size", SETTINGS_TYPE_DWORD, &v, 4));
  SettingsCloseKey(key);
  // Creating a key alone writes nothing; a writable handle brings its key
  // back after the tree was read again.
  SettingsKey* held = nullptr;
  // The lower-case "a" finds the existing "A", so this adds a second child there and no second
  // top-level key. The enumeration at the end depends on that.
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "a\\c", &held));
  SettingsReload();
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsOpenKey(SettingsUserRoot(), "a\\c", false, &key));
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(held, "V", SETTINGS_TYPE_DWORD, &v, 4));
  SettingsCloseKey(held);
  SettingsReload();
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "a\\C", false, &key));
  SettingsCloseKey(key);
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "a\\b", false, &key));
  EXPECT_EQ(5u, Dword(key, "SIZE"));
  // A read-only handle of the user tree refuses writes.
  EXPECT_EQ(SETTINGS_ACCESS_DENIED, SettingsSetValue(key, "Size", SETTINGS_TYPE_DWORD, &v, 4));
  SettingsCloseKey(key);
  std::string name;
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "A", false, &key));
  // Names come back as they were spelled on creation: "B" from "A\\B", though a later open said
  // "a\\b". Indexes start at 0, and the first one past the two children ends the listing.
  EXPECT_EQ(SETTINGS_OK, SettingsEnumKey(key, 0, &name));
  EXPECT_EQ("B", name);
  EXPECT_EQ(SETTINGS_OK, SettingsEnumKey(key, 1, &name));
  EXPECT_EQ("c", name);
  EXPECT_EQ(SETTINGS_NO_MORE_ITEMS, SettingsEnumKey(key, 2, &name));
  SettingsCloseKey(key);
}

TEST_F(SettingsTest, QueryReportsTheSizeABufferNeeds) {
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "K", &key));
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "T", SETTINGS_TYPE_SZ, "hello", 6));
  char small[3] = {'#', '#', '#'};
  // On input size is the room in the buffer, on output the size of the value. Here 3 bytes are
  // offered for "hello" and its zero, so the call fails, sets size to 6 and leaves the buffer as
  // it was.
  uint32_t size = sizeof small;
  EXPECT_EQ(SETTINGS_MORE_DATA, SettingsQueryValue(key, "T", nullptr, small, &size));
  EXPECT_EQ(6u, size);
  EXPECT_EQ('#', small[0]);
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsQueryValue(key, "Missing", nullptr, nullptr, &size));
  // A DWORD must come with 4 bytes, so 2 are refused and no value "W" is made.
  EXPECT_EQ(SETTINGS_INVALID, SettingsSetValue(key, "W", SETTINGS_TYPE_DWORD, "ab", 2));
  EXPECT_EQ(SETTINGS_OK, SettingsDeleteValue(key, "t"));
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsQueryValue(key, "T", nullptr, nullptr, &size));
  SettingsCloseKey(key);
}

TEST_F(SettingsTest, MachineTreeIsReadOnly) {
  // No reload follows this write, so the calls below have to pick up the file themselves.
  ztest::WriteTextFile("machine/settings.ini",
                       "[Software\\Maker\\Game\\FileSystem]\n\"DataPath\"=\"/opt/game/*\"\n");
  SettingsKey* key = nullptr;
  // "Software" exists in this tree, yet create does not fall back to opening it: both requests for
  // a writable handle are denied. Only the read-only open succeeds, and a write through that
  // handle is denied too.
  EXPECT_EQ(SETTINGS_ACCESS_DENIED, SettingsCreateKey(SettingsMachineRoot(), "Software", &key));
  EXPECT_EQ(SETTINGS_ACCESS_DENIED, SettingsOpenKey(SettingsMachineRoot(), "Software", true, &key));
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsMachineRoot(), "software\\maker\\game\\filesystem", false, &key));
  std::vector<uint8_t> path = Query(key, "DataPath");
  EXPECT_STREQ("/opt/game/*", reinterpret_cast<const char*>(path.data()));
  EXPECT_EQ(SETTINGS_ACCESS_DENIED, SettingsSetValue(key, "X", SETTINGS_TYPE_SZ, "", 1));
  SettingsCloseKey(key);
  // The refused calls must not end up in the user tree either, which would have created its file.
  EXPECT_FALSE(std::filesystem::exists(SettingsUserFilePath()));
}

TEST_F(SettingsTest, WritesReplaceTheFileWholeAndLeaveNoTemporaryFiles) {
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "K", &key));
  // Each round stores a number different from the last, because setting an unchanged value writes
  // nothing. So the loop causes 20 replacements of the file.
  for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "N", SETTINGS_TYPE_DWORD, &i, 4));
  SettingsCloseKey(key);
  std::filesystem::path folder = std::filesystem::path(SettingsUserFilePath()).parent_path();
  int files = 0;
  // The name check catches a leftover temporary file, and the count afterwards catches a folder
  // with no settings file at all.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ("settings.ini", entry.path().filename().string());
    ++files;
  }
  EXPECT_EQ(1, files);
}

TEST_F(SettingsTest, DamagedLinesAreReportedAndSkippedOneByOne) {
  // Some lines end in \r\n and others in \n, and both must parse.
  ztest::WriteTextFile("config/Zendar4410/settings.ini",
                       "; comment\r\n"
                       "\"Orphan\"=dword:00000001\n"         // before any key
                       "[Good]\r\n"
                       "\"A\"=dword:00000010\r\n"
                       "\"B\"=dword:0001\n"                  // truncated word
                       "\"C\"=\"unterminated\n"
                       "\"D\"=hex:01,0\n"                    // truncated byte list
                       "\"E\"=\"bad \\q escape\"\n"
                       "\"F\"=float:1.0\n"
                       "\"G\"\n"
                       "garbage line\n"
                       "\"H\"=hex(zz):00\n"
                       "\"I\"=\"ok\" trailing\n"
                       "[Broken\n"
                       "\"J\"=dword:00000002\n"              // belongs to the broken key
                       "[Good\\Sub]\n"
                       "\"K\"=hex:0a,0b\n"
                       "[Good]\n"
                       "\"A\"=dword:00000020\n"              // a later value wins
                       "\"L\"=\"x\\x41\\\"\"\n");
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "Good", false, &key));
  // [Good] appears twice and both parts feed one key: "A" is first 0x10, then 0x20 under the
  // second header, and the later one stands.
  EXPECT_EQ(0x20u, Dword(key, "A"));
  // In the file the text reads x\x41\" between its quotes: a plain x, a hex escape for A and an
  // escaped quote.
  std::vector<uint8_t> l = Query(key, "L");
  EXPECT_STREQ("xA\"", reinterpret_cast<const char*>(l.data()));
  // "J" is on this list because a broken header must end the section before it; otherwise the
  // value would slip into [Good].
  for (const char* missing : {"Orphan", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) {
    uint32_t size = 0;
    EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsQueryValue(key, missing, nullptr, nullptr, &size)) << missing;
  }
  SettingsCloseKey(key);
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "Good\\Sub", false, &key));
  EXPECT_EQ((std::vector<uint8_t>{0x0a, 0x0b}), Query(key, "K"));
  SettingsCloseKey(key);
  EXPECT_EQ(12u, g_settingsReports.size());
  ASSERT_FALSE(g_settingsReports.empty());
  EXPECT_NE(std::string::npos, g_settingsReports[0].find("settings.ini:2:"));
}

// Every truncation and a sweep of single-byte corruptions of a valid file
// must read without touching memory it does not own.
TEST_F(SettingsTest, TruncatedAndCorruptedFilesNeverCrash) {
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Software\\Maker\\Game\\Console", &key));
  uint32_t w = 50;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Size", SETTINGS_TYPE_DWORD, &w, 4));
  // Eight characters and the terminator give 9. The text holds quotes, a semicolon and a high
  // byte, so the damage below also hits escapes.
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "History", SETTINGS_TYPE_SZ, "a \"b\";c\xE9", 9));
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Blob", SETTINGS_TYPE_BINARY, "\x01\x02\x03", 3));
  SettingsCloseKey(key);
  const std::vector<uint8_t> good = ztest::ReadFile(SettingsUserFilePath());
  // Guards against an empty or tiny file, with which the loops below would pass while testing next
  // to nothing.
  ASSERT_GT(good.size(), 40u);
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + long(n));
  // With the cuts above, a file of n bytes gives 7n variants, so 100 bytes make 700. A few
  // replacements equal the byte already there and leave the file intact, which does no harm.
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t b : {uint8_t(0), uint8_t('"'), uint8_t('\\'), uint8_t(']'), uint8_t('\n'), uint8_t(0xFF)}) {
      damaged.push_back(good);
      damaged.back()[i] = b;
    }
  for (const std::vector<uint8_t>& bytes : damaged) {
    ztest::WriteFile("config/Zendar4410/settings.ini", bytes);
    SettingsReload();
    // Damage may cost a key or a value, so a failed lookup is skipped. What must hold is that a
    // value whose size was reported can then be read into that size.
    if (SettingsOpenKey(SettingsUserRoot(), "Software\\Maker\\Game\\Console", false, &key) != SETTINGS_OK) continue;
    uint32_t size = 0;
    for (const char* name : {"Size", "History", "Blob"}) {
      if (SettingsQueryValue(key, name, nullptr, nullptr, &size) != SETTINGS_OK) continue;
      // The extra byte keeps the vector from being empty, so data() is not null for a value of
      // size 0 and the second call is a real read, not another size query.
      std::vector<uint8_t> data(size + 1);
      EXPECT_EQ(SETTINGS_OK, SettingsQueryValue(key, name, nullptr, data.data(), &size));
    }
    SettingsCloseKey(key);
  }
}

// Deep or long key paths are damaged lines (from a file) and invalid paths
// (from a caller), so no tree is deeper than the bound.
TEST_F(SettingsTest, KeyPathsAreBoundedInDepthAndLength) {
  // Builds one header of 300000 nested parts. Code that recursed once per level to write or free
  // such a tree could exhaust the stack, so the path has to be refused while reading.
  std::string deep = "[a";
  for (int i = 1; i < 300000; ++i) deep += "\\a";
  deep += "]\n";
  ztest::WriteTextFile("config/Zendar4410/settings.ini",
                       deep + "\"Lost\"=dword:00000001\n[" + std::string(5000, 'n') + "]\n[Good]\n\"A\"=dword:00000007\n");
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "Good", true, &key));
  EXPECT_EQ(7u, Dword(key, "A"));
  // The deep header, "Lost" beneath it and the header of 5000 letters give one report each. [Good]
  // after them still loads.
  ASSERT_EQ(3u, g_settingsReports.size());
  EXPECT_NE(std::string::npos, g_settingsReports[0].find("settings.ini:1: key path too deep or too long"));
  SettingsKey* none = nullptr;
  // Not even the first part of the refused path was created.
  EXPECT_EQ(SETTINGS_NOT_FOUND, SettingsOpenKey(SettingsUserRoot(), "a", false, &none));
  uint32_t v = 1;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "B", SETTINGS_TYPE_DWORD, &v, 4));  // formats the tree
  SettingsCloseKey(key);
  SettingsReload();  // destroys it

  // 512 parts are the deepest path accepted. With separators it has 1023 characters, far below the
  // 4097 refused below, so here depth alone decides.
  std::string path = "k";
  for (int i = 1; i < 512; ++i) path += "\\k";
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), path.c_str(), &key));
  SettingsKey* deeper = nullptr;
  // The bound counts from the root, not from the handle: 512 levels plus 2 is refused, and so is
  // 513 in one path.
  EXPECT_EQ(SETTINGS_INVALID, SettingsCreateKey(key, "one\\more", &deeper));
  EXPECT_EQ(SETTINGS_INVALID, SettingsCreateKey(SettingsUserRoot(), (path + "\\k").c_str(), &deeper));
  // A single part, so only its length can be the reason for refusal.
  EXPECT_EQ(SETTINGS_INVALID, SettingsCreateKey(SettingsUserRoot(), std::string(4097, 'x').c_str(), &deeper));
  EXPECT_EQ(nullptr, deeper);
  SettingsCloseKey(key);
}

// Another running copy rewrote the file since this one read it: a write
// keeps that copy's values as well as this one's.
TEST_F(SettingsTest, AWriteKeepsWhatAnotherCopyWroteMeanwhile) {
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Game", &key));
  uint32_t v = 1;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Mine", SETTINGS_TYPE_DWORD, &v, 4));
  // This key has no value and its handle is closed at once. It still has to reach the file with
  // the next write to a different key, as the open of "empty\\key" after the reload shows.
  SettingsKey* empty = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Empty\\Key", &empty));
  SettingsCloseKey(empty);
  // This version adds "Theirs" and [Other] but lacks Empty\\Key. The next write must merge both
  // sides, not overwrite the file with the tree in memory.
  ztest::WriteTextFile("config/Zendar4410/settings.ini",
                       "[Game]\n\"Mine\"=dword:00000001\n\"Theirs\"=dword:00000002\n[Other]\n\"X\"=\"y\"\n");
  v = 3;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Later", SETTINGS_TYPE_DWORD, &v, 4));
  EXPECT_EQ(2u, Dword(key, "Theirs"));  // read again for the write
  SettingsCloseKey(key);
  SettingsReload();
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "Game", false, &key));
  EXPECT_EQ(1u, Dword(key, "Mine"));
  EXPECT_EQ(2u, Dword(key, "Theirs"));
  EXPECT_EQ(3u, Dword(key, "Later"));
  SettingsCloseKey(key);
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "Other", false, &key));
  SettingsCloseKey(key);
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "empty\\key", false, &key));
  SettingsCloseKey(key);
  EXPECT_TRUE(g_settingsReports.empty());
}

// A value set as the file already holds it leaves the file alone (each
// write replaces it through a new file, so its identity shows a write); a
// changed value, a changed type, or a key of this run the file lacks writes it.
TEST_F(SettingsTest, AValueSetAsTheFileHoldsItWritesNothing) {
  namespace fs = std::filesystem;
  // The inode number stands for the file's identity. A replacement is created while the old file
  // still exists, so the two numbers differ.
  auto identity = [] {
    struct stat st {};
    EXPECT_EQ(0, stat(SettingsUserFilePath().c_str(), &st));
    return st.st_ino;
  };
  SettingsKey* key = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Video", &key));
  uint32_t v = 7;
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Width", SETTINGS_TYPE_DWORD, &v, 4));
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Name", SETTINGS_TYPE_SZ, "abc", 4));
  auto before = identity();
  // The other spelling, "width", must match the stored "Width" and count as unchanged.
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "width", SETTINGS_TYPE_DWORD, &v, 4));
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Name", SETTINGS_TYPE_SZ, "abc", 4));
  EXPECT_EQ(before, identity()) << "unchanged values rewrote the file";
  struct Change {
    const char* name;
    uint32_t type;
    const void* data;
    uint32_t size;
  };
  const uint32_t eight = 8;
  // The rows build on each other: 7 becomes 8, the same four bytes change type, "abc" becomes
  // "abd" and then the shorter "ab". The last row leaves the value that the end of the test sets
  // again.
  const Change changes[] = {{"Width", SETTINGS_TYPE_DWORD, &eight, 4},
                            {"Width", SETTINGS_TYPE_BINARY, &eight, 4},
                            {"Name", SETTINGS_TYPE_SZ, "abd", 4},
                            {"Name", SETTINGS_TYPE_SZ, "ab", 3}};
  for (const Change& c : changes) {
    ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, c.name, c.type, c.data, c.size));
    EXPECT_NE(before, identity()) << c.name << " " << c.type;
    // Compared with the latest file only, because a number freed by an earlier replacement may be
    // given out again.
    before = identity();
  }
  // Another copy took the key away: the same value written again brings it back.
  ztest::WriteTextFile("config/Zendar4410/settings.ini", "[Other]\n\"X\"=\"y\"\n");
  SettingsKey* held = nullptr;
  ASSERT_EQ(SETTINGS_OK, SettingsCreateKey(SettingsUserRoot(), "Held\\Key", &held));
  ztest::WriteTextFile("config/Zendar4410/settings.ini", "[Video]\n\"Name\"=\"ab\"\n");
  before = identity();
  // The file already holds this very value, so the write must come from what this run has and the
  // file lacks: Held\\Key, which exists only in memory so far.
  ASSERT_EQ(SETTINGS_OK, SettingsSetValue(key, "Name", SETTINGS_TYPE_SZ, "ab", 3));
  EXPECT_NE(before, identity()) << "the key of this run was not written";
  SettingsCloseKey(held);
  SettingsCloseKey(key);
  SettingsReload();
  ASSERT_EQ(SETTINGS_OK, SettingsOpenKey(SettingsUserRoot(), "held\\key", false, &key));
  SettingsCloseKey(key);
  EXPECT_TRUE(g_settingsReports.empty());
}

}  // namespace
