// The file index over folders, archives, aliases and GUIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "platform/system/file_system.h"
#include "tests/engine/Misc/file_index_fixture.h"

using namespace zfix;

namespace {

// Only the order T0 < T1 < T2 matters: the tests use it to decide which of two entries with the
// same name is newer.
const int64_t T0 = 1500000000, T1 = 1600000000, T2 = 1700000000;

}  // namespace

// Three archives and some disk files compete for the same names. The archive times are Base T1,
// Update1 T2 and Update2 T0, so Update2 is the oldest although its name sorts last; precedence by
// name order would give other results than the ones expected below.
TEST_F(FileIndexTest, TreeWithThreeArchivesResolvesByNameAndGuid) {
  const GUID g1 = MakeGuid(1), g2 = MakeGuid(2), g3 = MakeGuid(3), unknown = MakeGuid(99);
  WriteHeaderFile("game/Parameters/Main.par", "params", nullptr, nullptr, 0x07025653, false, T1);
  ztest::WriteTextFile("game/Textures/Stone.dds", "disk stone");
  SetTime(Game() + "/Textures/Stone.dds", T1);
  ztest::WriteTextFile("game/Mods/Hidden.txt", "not scanned");
  ztest::WriteTextFile("game/Sub/Mods/Deep.txt", "deep mods folder");
  // Longer than the 512 byte stream buffer and the 256 byte blocks of ReadIndexed, so the
  // compressed body has to be decoded over several reads.
  std::string woodText(3000, 'w');
  // Besides plain members this holds an alias whose target differs in case from the real name, two
  // aliases that point at each other, and one that points at a GUID no file carries.
  WriteTestArchive("game/WDFiles/Base.wd",
                   {{"Textures\\Wood.dds", woodText, FILE_COMPRESSED},
                    {"Scripts\\A.zco", "script one", 0, &g1},
                    {"Alias\\Wood.dds", "", 0, nullptr, "textures\\wood.DDS"},
                    {"Loop\\A", "", 0, nullptr, "Loop\\B"},
                    {"Loop\\B", "", 0, nullptr, "Loop\\A"},
                    {"Ghost", "", 0, nullptr, GuidName(unknown)}},
                   T1);
  // Carries the same name as Base's script but another GUID and a newer time. It takes over the
  // name, and Base's script remains reachable through g1.
  WriteTestArchive("game/WDFiles/Update1.wd",
                   {{"Scripts\\A.zco", "script two", FILE_COMPRESSED, &g2}, {"Music\\Theme.ogg", "theme", 0}}, T2);
  // Written with a compressed directory. Its script loses the name to Update1, and its Stone.dds
  // (T0) loses to the disk file (T1).
  WriteTestArchive("game/WDFiles/Update2.wd",
                   {{"Scripts\\A.zco", "script three", 0, &g3},
                    {"Textures\\Stone.dds", "old stone", 0},
                    {"GuidAlias", "", 0, nullptr, GuidName(g1)}},
                   T0, true);
  // The ">" matches over folder borders, so the whole tree below the root is taken in.
  InitIndex(GameRoot() + "/>");

  struct Case {
    std::string name;
    std::string expect;
  } cases[] = {
      {"Parameters\\Main.par", "params"},
      {"PARAMETERS/main.PAR", "params"},
      {"textures\\stone.dds", "disk stone"},  // the disk file is newer than Update2's member
      {"Textures\\Wood.dds", woodText},       // compressed member
      {"alias\\wood.dds", woodText},
      {"Scripts\\A.zco", "script two"},  // newest GUID wins the name
      {GuidName(g1), "script one"},
      {GuidName(g3), "script three"},
      {"GuidAlias", "script one"},
      {"Music\\Theme.ogg", "theme"},
      {"Loop\\A", "<missing>"},  // an alias loop does not resolve
      {"Ghost", "<missing>"},    // alias to a GUID nobody carries
      {"Mods\\Hidden.txt", "<missing>"},
      {"Sub\\Mods\\Deep.txt", "deep mods folder"},
      {"WDFiles\\Update1.wd", ""},  // the archive itself is indexed; its body is empty
  };
  for (const Case& c : cases) {
    std::string got = ReadIndexed(c.name.c_str());
    // For the archive only its presence is checked; the expected text in the table is not
    // compared.
    if (c.name == "WDFiles\\Update1.wd") {
      EXPECT_NE(got, "<missing>") << c.name;
    } else {
      EXPECT_EQ(got, c.expect) << c.name;
    }
  }
  EXPECT_EQ(std::string(CFileManager::FindFileByGuid(g2).c_str()), "Scripts\\A.zco");
  // The plain name now belongs to g2, so the file of g1 is reported under its ">" GUID name
  // instead.
  EXPECT_EQ(std::string(CFileManager::FindFileByGuid(g1).c_str()), GuidName(g1));
  EXPECT_TRUE(CFileManager::FindFileByGuid(unknown).IsEmpty());
  EXPECT_EQ(*CFileManager::GetFileGuid("scripts\\a.zco"), g2);
  // The name is a format with arguments. The archive file was written just now and got no disk
  // time, so the T2 seen here comes from the time stored in the archive.
  EXPECT_EQ(CFileManager::GetFileTime("Scripts\\%s", "A.zco"), Time(T2));
  // 0 is the answer for a name that leads to no file; the other tests use it as their check for
  // "not indexed".
  EXPECT_EQ(CFileManager::GetFileTime("Loop\\A"), 0u);
  EXPECT_EQ(CFileManager::GetFileValue("Parameters\\Main.par"), 0x07025653u);
  EXPECT_EQ(CFileManager::GetFileValue("WDFiles\\Base.wd"), ARCHIVE_VALUE);
  EXPECT_EQ(std::string(CFileManager::GetArchiveName("alias\\wood.dds").c_str()), "WDFiles\\Base.wd");
  // A disk path exists only for files that lie on disk by themselves, not for archive members.
  EXPECT_TRUE(CFileManager::GetDiskPath("Textures\\Wood.dds").IsEmpty());
  // Both sides go through HostPath, so that the spelling of the separators does not decide the
  // comparison.
  EXPECT_EQ(sys::HostPath(CFileManager::GetDiskPath("textures/STONE.dds").c_str()),
            sys::HostPath((Game() + "/Textures/Stone.dds").c_str()));
  // No such file is written by the test. The entry comes from the first two arguments that
  // InitIndex hands to Init.
  EXPECT_STREQ(CFileManager::GetFileHeaderName("Zendar4410.exe"), "Zendar4410");
  EXPECT_EQ(CFileManager::GetFileHeaderName("nothing"), nullptr);
  // The data path is the part of the entry up to its last "/", without the pattern and with "\"
  // turned into "/".
  EXPECT_EQ(std::string(CFileManager::GetDataPath().c_str()), Game() + "/");

  // "-addmod" adds a single archive below Mods.
  EXPECT_EQ(ReadIndexed("ModFile.txt"), "<missing>");
  WriteTestArchive("game/Mods/Mod.wd", {{"ModFile.txt", "from the mod"}}, T2);
  // The argument is relative to the Mods folder, which the scan at start passes over when it lies
  // directly below the root.
  CFileManager::AddMod("Mod.wd");
  EXPECT_EQ(ReadIndexed("modfile.txt"), "from the mod");
  CFileManager::AddMod("..\\..\\escape.wd");  // refused
}

TEST_F(FileIndexTest, PatternsRootsAndPrecedence) {
  ztest::WriteTextFile("game/a/b/c/deep.wd", "content");
  ztest::WriteTextFile("game/top.wd", "content");
  ztest::WriteTextFile("game/one/s.con", "content");
  ztest::WriteTextFile("game/one/two/t.con", "content");
  ztest::WriteTextFile("game/other.txt", "content");
  ztest::WriteTextFile("game/q1.txt", "content");
  ztest::WriteTextFile("game/q22.txt", "content");
  ztest::WriteTextFile("elsewhere/e.txt", "content");
  // One entry for each kind of pattern: any depth, exactly one folder deep, a single character,
  // and a plain file name. In between stand an empty entry, a relative one and one with a wildcard
  // in its folder part. The last entry, e.txt, shows that these do not stop the rest of the list
  // from being read.
  std::string list = GameRoot() + "/>.wd;" + GameRoot() + "/*/*.con;;" + GameRoot() + "/q?.txt;relative/>;" +
                     GameRoot() + "*/x;" + RootForm(ztest::TempDir() + "/elsewhere") + "/e.txt";
  // Without an extension list the .wd files are not probed as archives, so plain text under that
  // extension is indexed as well.
  InitIndex(list, nullptr);
  struct Case {
    const char* name;
    bool indexed;
  } cases[] = {
      {"a\\b\\c\\deep.wd", true}, {"top.wd", true},     {"one\\s.con", true}, {"one\\two\\t.con", false},
      {"other.txt", false},       {"q1.txt", true},      {"q22.txt", false},   {"e.txt", true},
  };
  // The name is passed through "%s" because GetFileTime takes its first argument as a format.
  for (const Case& c : cases) EXPECT_EQ(CFileManager::GetFileTime("%s", c.name) != 0, c.indexed) << c.name;
}

TEST_F(FileIndexTest, EqualTimesKeepTheFirstAndShortListedFilesAreLeftOut) {
  const GUID g = MakeGuid(5);
  // Same GUID, same time: the first indexed (in name order a.wd) keeps the name.
  WriteTestArchive("game/a.wd", {{"Same.txt", "first", 0, &g}}, T1);
  // Follows a.wd in name order with an equal time. Only a strictly newer file would replace the
  // entry, so "first" must stay.
  WriteTestArchive("game/b.wd", {{"Same.txt", "second", 0, &g}}, T1);
  // The same contest without GUIDs, since entries with and without one may be compared by
  // different rules.
  WriteTestArchive("game/c.wd", {{"NoGuid.txt", "first"}}, T1);
  WriteTestArchive("game/d.wd", {{"NoGuid.txt", "second"}}, T1);
  // The extension par is in the list InitIndex passes, so the file is probed for a header. Two
  // bytes are too few for that, and it is left out; short.txt has the same content but an unlisted
  // extension and is kept.
  ztest::WriteTextFile("game/short.par", "ab");
  ztest::WriteTextFile("game/empty.par", "");
  ztest::WriteTextFile("game/four.par", "abcd");  // a whole word: probed, no header
  ztest::WriteTextFile("game/short.txt", "ab");
  WriteHeaderFile("game/liar.par", "body", nullptr, nullptr, 7, false);
  // A plain header that claims a compressed body disagrees with its data.
  std::vector<uint8_t> liar = ztest::ReadFile(Game() + "/liar.par");
  // Byte 3 is the flags byte, right behind the three bytes that open a header.
  liar[3] |= FILE_COMPRESSED;
  ztest::WriteFile("game/liar.par", liar);
  InitIndex(GameRoot() + "/>");
  EXPECT_EQ(ReadIndexed("Same.txt"), "first");
  EXPECT_EQ(ReadIndexed("NoGuid.txt"), "first");
  EXPECT_EQ(CFileManager::GetFileTime("short.par"), 0u);
  EXPECT_EQ(CFileManager::GetFileTime("empty.par"), 0u);
  EXPECT_EQ(ReadIndexed("four.par"), "abcd");
  EXPECT_NE(CFileManager::GetFileTime("short.txt"), 0u);
  EXPECT_EQ(CFileManager::GetFileTime("liar.par"), 0u);
}

// Follows written files through their life: created, failed, replacing an archive member, refused,
// and found again after a restart.
TEST_F(FileIndexTest, WrittenFilesEnterTheIndexOnlyWhenWritten) {
  WriteTestArchive("game/Base.wd", {{"Saves\\Quick.sav", "archived"}}, T1);
  InitIndex(GameRoot() + "/>");
  std::string out = ztest::TempDir() + "/out/";
  const GUID g = MakeGuid(7);
  {
    CFileStream w("Saves\\New\\Game1.sav", STREAM_WRITE | STREAM_COMPRESSED, 512);
    ASSERT_TRUE(w.IsOk());
    w.WriteFileHeader(&g, nullptr, 0x07025653, true);
    w.Write("saved game", 10);
    EXPECT_EQ(CFileManager::GetFileTime("Saves\\New\\Game1.sav"), 0u);  // not before Close
    EXPECT_EQ(w.Close(), 1);
  }
  // Asked with other case and separators than the name was written with; the index treats both
  // spellings as one.
  EXPECT_NE(CFileManager::GetFileTime("saves/new/game1.sav"), 0u);
  EXPECT_EQ(ReadIndexed("Saves\\New\\Game1.sav"), "saved game");
  // The GUID was given only in the written header, so Close must have entered it into the index
  // along with the name.
  EXPECT_EQ(std::string(CFileManager::FindFileByGuid(g).c_str()), "Saves\\New\\Game1.sav");
  EXPECT_EQ(CFileManager::GetFileValue("Saves\\New\\Game1.sav"), 0x07025653u);
  CFileStream byGuid(g, STREAM_READ, 512);
  EXPECT_TRUE(byGuid.IsOk());
  // The header value 0x07025653 lies above 0x07020000.
  EXPECT_TRUE(byGuid.IsVersionAtLeast(0x07020000));
  byGuid.Close();

  // A failed write leaves neither the file nor an index entry.
  {
    CFileStream w("Saves\\Broken.sav", STREAM_WRITE, 512);
    ASSERT_TRUE(w.IsOk());
    w.Write("partial", 7);
    // Sets the error state by hand, which Close must treat like a real write failure: return 0 and
    // drop the partial file.
    w.m_State = STREAM_ERROR;
    EXPECT_EQ(w.Close(), 0);
  }
  sys::FileInfo info;
  EXPECT_FALSE(sys::GetFileInfo((out + "Saves/Broken.sav").c_str(), &info));
  EXPECT_EQ(CFileManager::GetFileTime("Saves\\Broken.sav"), 0u);

  // Writing a name held by an archive takes the member out; the archive stays.
  {
    CFileStream w("Saves\\Quick.sav", STREAM_WRITE, 512);
    // The archived member is gone from the index as soon as the stream is open, not only after
    // Close. Until the new file is finished the name leads nowhere.
    EXPECT_EQ(CFileManager::GetFileTime("Saves\\Quick.sav"), 0u);
    // No Close is called here; the destructor at the end of the block finishes the file and enters
    // it.
    w.Write("fresh", 5);
  }
  EXPECT_EQ(ReadIndexed("Saves\\Quick.sav"), "fresh");
  EXPECT_TRUE(sys::GetFileInfo((Game() + "/Base.wd").c_str(), &info));

  // Names that would leave the output folder are refused.
  for (const char* bad : {"..\\escape.txt", "a/../../escape.txt", "/abs.txt", "\\abs.txt", "C:x.txt", ""}) {
    CFileStream w(bad, STREAM_WRITE, 512);
    EXPECT_FALSE(w.IsOk()) << bad;
    // Close on a refused stream must report failure too, so a caller that looks only at Close
    // still notices.
    EXPECT_EQ(w.Close(), 0) << bad;
  }
  // Both "..\escape.txt" and "a/../../escape.txt" would end up at this place, one level above the
  // output folder.
  EXPECT_FALSE(sys::GetFileInfo((ztest::TempDir() + "/escape.txt").c_str(), &info));

  // The output folder is indexed as a whole at the next start.
  CFileManager::Shutdown();
  // A fresh index knows nothing of the earlier writes, so the saved game can only be found by
  // scanning the output folder.
  InitIndex(GameRoot() + "/>");
  EXPECT_EQ(ReadIndexed("saves\\new\\GAME1.sav"), "saved game");
}

// Edits single bytes of good archives. Damage in the directory must drop the whole archive, while
// damage to one member's range or body must cost only that member.
TEST_F(FileIndexTest, DamagedArchivesAreLeftOut) {
  WriteTestArchive("game/good.wd", {{"One.txt", "one"}, {"Two.txt", "two", FILE_COMPRESSED}}, T1, true);
  std::vector<uint8_t> good = ztest::ReadFile(Game() + "/good.wd");
  // The directory is not compressed here, so its fields sit at known offsets and can be changed
  // one at a time.
  WriteTestArchive("game/plain.wd", {{"One.txt", "one"}, {"Two.txt", "two"}}, T1);
  std::vector<uint8_t> plain = ztest::ReadFile(Game() + "/plain.wd");
  // Overwrites the size word in the last four bytes, lowest byte first. The vector is taken by
  // value, so the source stays intact for the next case.
  auto withSize = [](std::vector<uint8_t> d, uint32_t size) {
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return d;
  };
  // Reads the lower two bytes of the size word, which is enough for a directory below 65536 bytes.
  uint32_t plainDir = static_cast<uint32_t>(plain[plain.size() - 4] | plain[plain.size() - 3] << 8);
  // The directory size counts back from the end of the file, including the size word itself.
  size_t dirStart = plain.size() - plainDir;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back({"cut to three bytes", std::vector<uint8_t>(plain.begin(), plain.begin() + 3)});
  cases.push_back({"cut before the size word", std::vector<uint8_t>(plain.begin(), plain.end() - 2)});
  // One more than the file's length would put the start of the directory one byte before the file.
  cases.push_back({"directory size past the start", withSize(plain, static_cast<uint32_t>(plain.size()) + 1)});
  cases.push_back({"directory size huge", withSize(plain, 0xFFFFFFF0u)});
  // Four of the five bytes are the size word, so not even the fixed part in front of the records
  // fits.
  cases.push_back({"directory size too small", withSize(plain, 5)});
  std::vector<uint8_t> count = plain;
  // The archive has two records; this makes the low byte of the count claim 255.
  count[dirStart + 8] = 0xFF;  // member count beyond the records
  cases.push_back({"count past the records", count});
  std::vector<uint8_t> nameLength = plain;
  // The length byte of "One.txt" goes from 7 to 255, past the end of this small directory.
  nameLength[dirStart + 10] = 0xFF;  // first name runs over the directory
  cases.push_back({"name length past the directory", nameLength});
  std::vector<uint8_t> zdir = good;
  // This byte lies six before the size word, inside the compressed directory, so decoding must
  // fail.
  zdir[zdir.size() - 10] ^= 0xFF;
  cases.push_back({"corrupt compressed directory", zdir});
  for (const Case& c : cases) {
    // Each case starts with an empty tree. Otherwise the good archives written above would supply
    // One.txt and Two.txt.
    std::filesystem::remove_all(Game());
    ztest::WriteFile("game/bad.wd", c.data);
    InitIndex(GameRoot() + "/>");
    // The archive's own name must be absent as well, not only its members.
    EXPECT_EQ(CFileManager::GetFileTime("bad.wd"), 0u) << c.name;
    EXPECT_EQ(CFileManager::GetFileTime("One.txt"), 0u) << c.name;
    EXPECT_EQ(CFileManager::GetFileTime("Two.txt"), 0u) << c.name;
    CFileManager::Shutdown();
  }
  // The undamaged ones for comparison.
  std::filesystem::remove_all(Game());
  ztest::WriteFile("game/good.wd", good);
  InitIndex(GameRoot() + "/>");
  EXPECT_EQ(ReadIndexed("two.txt"), "two");
  CFileManager::Shutdown();

  // One member whose bytes run past the end: the archive and its other
  // members stay; only that member fails, when it is opened or copied.
  const size_t firstOffset = dirStart + 10 + 1 + 7 + 1;  // after "One.txt" and its flags
  // Position and new value of one byte. With "+ 3" the top byte of the offset becomes 0x7F, which
  // means at least 0x7F000000. With "+ 4 + 1" the second byte of the size becomes 0x10, so 3 turns
  // into 0x1003, or 4099.
  struct Member {
    const char* name;
    size_t at;
    uint8_t value;
  } members[] = {
      {"offset far past the end", firstOffset + 3, 0x7F},
      {"size past the end", firstOffset + 4 + 1, 0x10},
  };
  for (const Member& m : members) {
    std::filesystem::remove_all(Game());
    // The copy of Two.txt made in the previous round would be indexed at start and could answer in
    // place of the archive member.
    std::filesystem::remove_all(ztest::TempDir() + "/out");
    std::vector<uint8_t> bad = plain;
    bad[m.at] = m.value;
    ztest::WriteFile("game/bad.wd", bad);
    InitIndex(GameRoot() + "/>");
    EXPECT_NE(CFileManager::GetFileTime("bad.wd"), 0u) << m.name;
    EXPECT_EQ(ReadIndexed("Two.txt"), "two") << m.name;
    EXPECT_EQ(ReadIndexed("One.txt"), "<missing>") << m.name;
    EXPECT_EQ(CFileManager::CopyToOutput("one.txt", "One.txt"), 0) << m.name;
    EXPECT_EQ(CFileManager::CopyToOutput("two.txt", "Two.txt"), 1) << m.name;
    ArchiveDirectory dir;
    // Reading the directory succeeds although a record points outside the file. Whoever uses a
    // record has to check its range against the file size.
    ASSERT_TRUE(ReadArchiveDirectory((Game() + "/bad.wd").c_str(), &dir)) << m.name;
    ASSERT_EQ(dir.records.size(), 2u) << m.name;
    // Widened to 64 bits first, so that offset plus size cannot wrap around and look small.
    EXPECT_GT(static_cast<uint64_t>(dir.records[0].offset) + dir.records[0].size, bad.size()) << m.name;
    CFileManager::Shutdown();
  }

  // A compressed member one byte short of its zlib stream's end is damaged,
  // not a whole file, wherever it is read.
  std::filesystem::remove_all(Game());
  std::filesystem::remove_all(ztest::TempDir() + "/out");
  const std::string text(3000, 'z');
  WriteTestArchive("game/short.wd", {{"Two.txt", text, FILE_COMPRESSED}}, T1);
  std::vector<uint8_t> shortBody = ztest::ReadFile(Game() + "/short.wd");
  const uint32_t shortDir = shortBody[shortBody.size() - 4] | shortBody[shortBody.size() - 3] << 8;
  // The same path through the first record as above, four bytes further to skip the offset and
  // reach the size.
  const size_t sizeAt = shortBody.size() - shortDir + 10 + 1 + 7 + 1 + 4;
  // The decrement below touches only the low byte. If that were 0 it would become 255 and make the
  // member longer instead of shorter.
  ASSERT_GT(shortBody[sizeAt], 0);
  --shortBody[sizeAt];
  ztest::WriteFile("game/short.wd", shortBody);
  InitIndex(GameRoot() + "/>");
  // The file opens, since its range is valid, but never reaches STREAM_END. That gives "<error>"
  // and not "<missing>".
  EXPECT_EQ(ReadIndexed("Two.txt"), "<error>");
  // A failed copy leaves the output file it would have replaced.
  ztest::WriteTextFile("out/two.txt", "older");
  EXPECT_EQ(CFileManager::CopyToOutput("two.txt", "Two.txt"), 0);
  const std::vector<uint8_t> kept = ztest::ReadFile(ztest::TempDir() + "/out/two.txt");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "older");
  // The temporary file beside the target must not be left behind after the failed copy.
  EXPECT_FALSE(std::filesystem::exists(ztest::TempDir() + "/out/two.txt.tmp"));
}

// Covers the search handles with their return codes and the choice of the next free numbered name.
TEST_F(FileIndexTest, EnumerationHandlesAndNumberedNames) {
  ztest::WriteTextFile("game/Shots/SCREEN_07.JPG", "x");
  ztest::WriteTextFile("game/Shots/SCREEN_12.JPG", "x");
  ztest::WriteTextFile("game/Shots/SCREEN_!9.JPG", "x");
  ztest::WriteTextFile("game/Shots/other.txt", "x");
  ztest::WriteTextFile("game/Max/F99.tmp", "x");
  InitIndex(GameRoot() + "/>");
  CString name;
  std::vector<std::string> found;
  int h = CFileManager::FindFirst("shots\\*.jpg", name);
  ASSERT_GE(h, 0);
  // FindFirst has already delivered the first name, so it is stored before FindNext is asked. A
  // result of 0 means that another name was delivered.
  do found.push_back(name.c_str());
  while (CFileManager::FindNext(h, name) == 0);
  EXPECT_EQ(found.size(), 3u);
  // -1 marks the end of the list while the handle is still open; -2 further down marks a handle
  // that is closed. FindClose returns -1 when it succeeds.
  EXPECT_EQ(CFileManager::FindNext(h, name), -1);
  EXPECT_EQ(CFileManager::FindClose(h), -1);
  EXPECT_EQ(CFileManager::FindNext(h, name), -2);
  EXPECT_EQ(CFileManager::FindClose(h), -2);
  EXPECT_LT(CFileManager::FindFirst("nothing\\*", name), 0);

  // The declarators are evaluated from left to right, so the three handles are handed out in this
  // order.
  int a = CFileManager::FindFirst(">", name), b = CFileManager::FindFirst(">", name),
      c = CFileManager::FindFirst(">", name);
  ASSERT_TRUE(a >= 0 && b == a + 1 && c == b + 1);
  CFileManager::FindClose(b);  // the middle slot stays taken
  // A closed slot below an open one is not used again, so the new handle comes after c.
  EXPECT_EQ(CFileManager::FindFirst(">", name), c + 1);
  CFileManager::FindClose(c + 1);
  CFileManager::FindClose(c);  // the array shrinks to c; b stays closed
  EXPECT_EQ(CFileManager::FindFirst(">", name), c);

  // The number follows the highest one present: 07 and 12 give 13. With no matching file it starts
  // at 00, and after 99 it goes back to 00 because two digits hold no more.
  struct Case {
    const char* pattern;
    const char* expect;
  } cases[] = {
      {"Shots\\SCREEN_??.JPG", "Shots\\SCREEN_13.JPG"},
      {"Fresh\\F??.tmp", "Fresh\\F00.tmp"},
      {"Max\\F??.tmp", "Max\\F00.tmp"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(std::string(CFileManager::MakeNextFileName(k.pattern).c_str()), k.expect) << k.pattern;
}

// Many names of many lengths: each found whatever its case and separators,
// removals leave the others findable, enumeration runs in the order of the
// folded names and sees a name added behind its place.
TEST_F(FileIndexTest, ManyNamesFoldRemoveAndEnumerateInOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    // Lengths run from 1 to 23, and upper and lower case letters alternate with i. For i = 27 this
    // gives "bbbbb".
    std::string base(1 + i % 23, static_cast<char>(i % 2 ? 'a' + i % 26 : 'A' + i % 26));
    // The folder changes with i % 3 and the ending with i % 4. The number in the name keeps the
    // names distinct after folding and is also the file's content, so a wrong hit shows up. For i
    // = 1 the result is "Many/sUB/Deeper/bb1.txt".
    std::string rel = "Many/" + std::string(i % 3 == 0 ? "Sub" : i % 3 == 1 ? "sUB/Deeper" : "") + "/" + base +
                      std::to_string(i) + (i % 4 ? ".txt" : "_Z");
    // An empty folder part leaves "Many//"; this merges the doubled slash.
    rel.erase(std::unique(rel.begin(), rel.end(), [](char a, char b) { return a == '/' && b == '/'; }), rel.end());
    ztest::WriteTextFile("game/" + rel, std::to_string(i));
    std::replace(rel.begin(), rel.end(), '/', '\\');
    names.push_back(rel);
  }
  InitIndex(GameRoot() + "/>");
  // Flips the case of each letter and uses "/" for "\", so hardly a character of the query matches
  // the stored spelling except by folding.
  auto swapped = [](std::string n) {
    for (char& c : n) c = c == '\\' ? '/' : std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    return n;
  };
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadIndexed(swapped(names[i]).c_str()), std::to_string(i)) << names[i];
  // Takes out 134 of the 400 names (0, 3, 6 and so on), again by the swapped spelling.
  for (size_t i = 0; i < names.size(); i += 3) CFileManager::RemoveFile(swapped(names[i]).c_str());
  std::vector<std::string> kept;
  for (size_t i = 0; i < names.size(); ++i) {
    // Removal must neither leave a removed name reachable nor cut off others that share its place
    // in the lookup structure.
    EXPECT_EQ(CFileManager::GetFileTime("%s", names[i].c_str()) != 0, i % 3 != 0) << names[i];
    if (i % 3) kept.push_back(names[i]);
  }
  // Builds the sort key the index is expected to use: upper case letters and "\" as the separator.
  auto folded = [](std::string n) {
    for (char& c : n) c = c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  // Expected in the listing although the file does not exist yet; it is written during the
  // enumeration.
  kept.push_back("Many\\~late.txt");
  std::sort(kept.begin(), kept.end(), [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  CString name;
  std::vector<std::string> listed;
  int h = CFileManager::FindFirst("many\\>", name);
  ASSERT_GE(h, 0);
  do {
    listed.push_back(name.c_str());
    // Written while listing: "Many\\~late.txt" sorts after every other name.
    if (listed.size() == 10) {
      // The stream is closed at the end of this block, so the name is in the index before the next
      // FindNext. Ten names are far from the end of the 266 that remain, so the listing has not
      // passed its place.
      CFileStream w("Many\\~late.txt", STREAM_WRITE, 512);
      w.Write("late", 4);
    }
  } while (CFileManager::FindNext(h, name) == 0);
  CFileManager::FindClose(h);
  // Compares the order as well as the names.
  EXPECT_EQ(listed, kept);
}

TEST_F(FileIndexTest, DeleteCopyAndRangedText) {
  std::string crlf = "a\r\nb";
  // The lengths are given because the text contains zero bytes, at which a plain literal would be
  // cut off.
  std::string utf16 = std::string("\xFF\xFE", 2) + std::string("h\0i\0", 4);
  WriteTestArchive("game/Base.wd",
                   {{"Text\\Crlf.txt", crlf, FILE_TEXT},
                    {"Text\\Wide.txt", utf16, FILE_TEXT},
                    {"Raw\\Blob.bin", "raw bytes"},
                    {"Packed\\Z.bin", std::string(500, 'z'), FILE_COMPRESSED | FILE_COPY_COMPRESSED},
                    {"Packed\\Y.bin", std::string(500, 'y'), FILE_COMPRESSED}},
                   T1);
  ztest::WriteTextFile("game/Disk/File.txt", "on disk");
  InitIndex(GameRoot() + "/>");

  EXPECT_EQ(ReadIndexed("Text\\Crlf.txt", STREAM_READ | STREAM_TEXT), crlf);  // delivered as stored
  {
    CFileStream w("Text\\Wide.txt", STREAM_READ | STREAM_TEXT, 512);
    EXPECT_EQ(w.GetEncoding(), 2);
    // Six bytes are stored; the two of the byte order mark are not counted and not delivered. The
    // read below therefore asks for 8 and gets 4.
    EXPECT_EQ(w.GetDataSize(), 4u);
    char buf[8] = {};
    uint32_t got = 0;
    w.ReadCount(buf, 8, &got);
    EXPECT_EQ(std::string(buf, got), std::string("h\0i\0", 4));
  }

  // The first argument is the target below the output folder, the second the source name as a
  // format with its arguments.
  EXPECT_EQ(CFileManager::CopyToOutput("Copies\\Disk.txt", "Disk\\%s", "File.txt"), 1);
  // A finished copy is in the index at once, without a restart.
  EXPECT_EQ(ReadIndexed("copies\\disk.txt"), "on disk");
  EXPECT_EQ(CFileManager::CopyToOutput("Copies\\Blob.bin", "Raw\\Blob.bin"), 1);
  EXPECT_EQ(ReadIndexed("Copies\\Blob.bin"), "raw bytes");
  EXPECT_EQ(CFileManager::CopyToOutput("Copies\\Y.bin", "Packed\\Y.bin"), 1);  // decoded copy
  EXPECT_EQ(ReadIndexed("Copies\\Y.bin"), std::string(500, 'y'));
  EXPECT_EQ(CFileManager::CopyToOutput("Copies\\X.bin", "Missing.bin"), 0);
  // The target would leave the output folder, so the copy is refused although the source exists.
  EXPECT_EQ(CFileManager::CopyToOutput("..\\X.bin", "Raw\\Blob.bin"), 0);
  EXPECT_EQ(CFileManager::GetFileTime("Copies\\X.bin"), 0u);

  EXPECT_EQ(CFileManager::DeleteFile("Raw\\Blob.bin"), 1);  // a member only leaves the index
  EXPECT_EQ(CFileManager::GetFileTime("Raw\\Blob.bin"), 0u);
  sys::FileInfo info;
  EXPECT_TRUE(sys::GetFileInfo((Game() + "/Base.wd").c_str(), &info));
  // Unlike the archive member above, a file of its own is really deleted from disk, even outside
  // the output folder.
  EXPECT_EQ(CFileManager::DeleteFile("Disk\\File.txt"), 1);
  EXPECT_FALSE(sys::GetFileInfo((Game() + "/Disk/File.txt").c_str(), &info));
  // The name is already gone from the index, so a second call reports 0.
  EXPECT_EQ(CFileManager::DeleteFile("Disk\\File.txt"), 0);

  // Removes the folder on disk together with the index entries below it.
  EXPECT_EQ(CFileManager::DeleteFolder("Copies"), 1);
  EXPECT_EQ(CFileManager::GetFileTime("Copies\\Y.bin"), 0u);
  EXPECT_FALSE(sys::GetFileInfo((ztest::TempDir() + "/out/Copies").c_str(), &info));
  EXPECT_EQ(CFileManager::DeleteFolder(".."), 0);

  // Removing an archive's name removes all its members.
  CFileManager::RemoveFile("base.wd");
  EXPECT_EQ(CFileManager::GetFileTime("Text\\Crlf.txt"), 0u);
}

// Uses no fixture, since matching and GUID text need no running index.
TEST(FileIndexText, WildcardsAndGuidText) {
  // "*" and "?" stop at a folder separator and ">" does not; "/" and "\" count as equal, and case
  // is ignored. The last pattern, many stars before a letter that never comes, would keep a
  // matcher that tries each split busy for a very long time.
  struct Case {
    const char* pattern;
    const char* name;
    int expect;
  } cases[] = {
      {"*.wd", "a.WD", 1},          {"*.wd", "x\\a.wd", 0},   {">.wd", "x\\y\\a.wd", 1}, {"*\\*.con", "a/b.con", 1},
      {"*\\*.con", "a\\b\\c.con", 0}, {"a?c", "abc", 1},      {"a?c", "a\\c", 0},        {"a?c", "ac", 0},
      {"*", "", 1},                 {"**********b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.expect) << c.pattern << " " << c.name;
  // 0x1000 + 0xAB gives the "10ab" at the front of the text, and the same byte appears again as
  // "ab" in the fourth group.
  GUID g = MakeGuid(0xAB);
  CString text = GuidToString(g);
  EXPECT_STREQ(text.c_str(), "000010ab-2000-3000-ab01-020304050607");
  EXPECT_EQ(StringToGuid(text.c_str()), g);
  // The last group is two digits short. Text that does not parse in full gives the null GUID, not
  // a partly filled one.
  EXPECT_TRUE(IsNullGuid(StringToGuid("000010ab-2000-3000-ab01-0203040506")));
  EXPECT_TRUE(IsNullGuid(StringToGuid("nonsense")));
}

// Builds headers byte by byte to test aliases on disk, the longest plain header, and headers that
// end too early.
TEST_F(FileIndexTest, DiskAliasesAndDamagedHeaders) {
  const GUID g = MakeGuid(4);
  WriteHeaderFile("game/Parameters/Main.par", "params", &g, "main", 3, false, T1);
  WriteHeaderFile("game/Parameters/Packed.par", std::string(300, 'p'), &g, "packed", 3, true, T0);
  // A disk alias: header with flag 0x40, then the target text.
  std::vector<uint8_t> alias = {0xFF, 0xA1, 0xD0, FILE_ALIAS};
  std::string target = "parameters/main.par";
  // One byte holds the length, so a target can have at most 255 characters.
  alias.push_back(static_cast<uint8_t>(target.size()));
  alias.insert(alias.end(), target.begin(), target.end());
  ztest::WriteFile("game/Link.par", alias);
  // The longest plain header: a name of 255, a value, a GUID and an alias
  // target of 255 (listed, though the target is not there).
  const std::string longTarget = "Long\\" + std::string(246, 'a') + ".par";
  // The fields follow in the order name, value, GUID, alias target. Together they take 4 + 1 + 255
  // + 4 + 16 + 1 + 255 = 536 bytes, so a probe that reads only 512 would cut the header.
  std::vector<uint8_t> longAlias = {0xFF, 0xA1, 0xD0, FILE_HAS_NAME | FILE_HAS_VALUE | FILE_HAS_GUID | FILE_ALIAS, 255};
  longAlias.insert(longAlias.end(), 255, 'n');
  longAlias.insert(longAlias.end(), {1, 2, 3, 4});
  longAlias.insert(longAlias.end(), 16, 9);
  longAlias.push_back(255);
  longAlias.insert(longAlias.end(), longTarget.begin(), longTarget.end());
  longAlias.insert(longAlias.end(), 100, 'x');  // the body that follows
  ztest::WriteFile("game/LongAlias.par", longAlias);
  std::vector<uint8_t> good = ztest::ReadFile(Game() + "/Parameters/Main.par");
  std::vector<uint8_t> packed = ztest::ReadFile(Game() + "/Parameters/Packed.par");
  // Six bytes of the good header end after one letter of "main", twenty end seven bytes into the
  // GUID. Twelve bytes of the packed file end inside the compressed header, and seven of the alias
  // leave two of its 19 target characters. The last case is complete but names an empty target.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"Cut\\InName.par", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"Cut\\InGuid.par", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"Cut\\InHeaderStream.par", std::vector<uint8_t>(packed.begin(), packed.begin() + 12)},
      {"Cut\\AliasTarget.par", std::vector<uint8_t>(alias.begin(), alias.begin() + 7)},
      {"Cut\\EmptyAlias.par", {0xFF, 0xA1, 0xD0, FILE_ALIAS, 0}},
  };
  for (const Case& c : cases) {
    std::string rel = std::string("game/") + c.name;
    // The table has the names as the index spells them; the disk path needs "/".
    std::replace(rel.begin(), rel.end(), '\\', '/');
    ztest::WriteFile(rel, c.data);
  }
  InitIndex(GameRoot() + "/>");
  EXPECT_EQ(ReadIndexed("Link.par"), "params");
  CString listed;
  // Searched for instead of opened: opening would follow the alias to a target that does not exist
  // and say nothing about whether the header was accepted.
  const int found = CFileManager::FindFirst("LongAlias.par", listed);
  EXPECT_GE(found, 0);
  if (found >= 0) CFileManager::FindClose(found);
  EXPECT_EQ(ReadIndexed("Parameters\\Main.par"), "params");
  // A compressed file: its body starts behind the header's own zlib stream.
  EXPECT_EQ(ReadIndexed("Parameters\\Packed.par"), std::string(300, 'p'));
  EXPECT_STREQ(CFileManager::GetFileHeaderName("Parameters\\Packed.par"), "packed");
  for (const Case& c : cases) EXPECT_EQ(CFileManager::GetFileTime("%s", c.name), 0u) << c.name;
}

TEST_F(FileIndexTest, FolderLinksAreFollowedButNeverInCircles) {
  ztest::WriteTextFile("game/Loop/File.txt", "looped");
  ztest::WriteTextFile("shared/Extra.txt", "shared");
  // A relative link target counts from the folder that holds the link. Back1 therefore leads to
  // Loop itself and Back2 to the game folder above it, which makes two circles.
  std::filesystem::create_directory_symlink("../Loop", Game() + "/Loop/Back1");
  std::filesystem::create_directory_symlink("..", Game() + "/Loop/Back2");
  // Leads out of the tree but into no circle, so its files are expected under the link's name.
  std::filesystem::create_directory_symlink(ztest::TempDir() + "/shared", Game() + "/Linked");
  InitIndex(GameRoot() + "/>", nullptr);
  EXPECT_EQ(ReadIndexed("Loop\\File.txt"), "looped");
  EXPECT_EQ(ReadIndexed("Linked\\Extra.txt"), "shared");
  // The file stays known by its direct path only; a second path through a circle must not appear.
  EXPECT_EQ(CFileManager::GetFileTime("Loop\\Back1\\File.txt"), 0u);
  EXPECT_EQ(CFileManager::GetFileTime("Loop\\Back2\\Loop\\File.txt"), 0u);
}

// Cuts or changes an archive in 150 rounds for each directory form and then reads it. Results are
// not compared; the test passes when reading comes to an end without a crash.
TEST_F(FileIndexTest, RandomlyDamagedArchivesNeverReadOutOfBounds) {
  const GUID g = MakeGuid(8);
  for (bool compressed : {false, true}) {
    std::filesystem::remove_all(Game());
    // One compressed member, one with GUID and value and one alias, so that damage can hit each
    // kind of record.
    WriteTestArchive("game/src.wd",
                     {{"A.txt", std::string(700, 'a'), FILE_COMPRESSED},
                      {"B.txt", "bee", 0, &g, "", 9},
                      {"C.txt", "", 0, nullptr, "A.txt"}},
                     T1, compressed);
    std::vector<uint8_t> good = ztest::ReadFile(Game() + "/src.wd");
    // Only the damaged copy may be indexed, otherwise the reads below would be served by the good
    // one.
    std::filesystem::remove(Game() + "/src.wd");
    // A fixed start value makes each run repeat the same damage, so a failing round can be found
    // again.
    uint32_t x = 2024;
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bad = good;
      x = x * 214013 + 2531011;
      if (round % 5 == 0) {
        // Every fifth round cuts the file to a length between 0 and one byte less than the
        // original.
        bad.resize((x >> 16) % bad.size());
      } else {
        for (int k = 0; k < 1 + round % 3; ++k) {
          x = x * 214013 + 2531011;
          // The mask lies between 1 and 255 and is never 0, so each step really changes its byte.
          // The position comes from the upper bits because the low bits of such a generator repeat
          // quickly.
          bad[(x >> 16) % bad.size()] ^= static_cast<uint8_t>(1 + (x >> 8) % 255);
        }
      }
      ztest::WriteFile("game/bad.wd", bad);
      ArchiveDirectory dir;
      ReadArchiveDirectory((Game() + "/bad.wd").c_str(), &dir);
      InitIndex(GameRoot() + "/>");
      for (const char* name : {"A.txt", "B.txt", "C.txt"}) ReadIndexed(name);  // any result, never a crash
      CFileManager::Shutdown();
    }
  }
}

TEST_F(FileIndexTest, FolderSettings) {
  // HOME must be set, as a std::string cannot be built from a null pointer. Further down the test
  // writes to home/Documents in the temporary folder and expects to find it through this path.
  std::string docs = std::string(getenv("HOME")) + "/Documents";
  // Without this variable the documents folder is taken from HOME. The change stays in force for
  // the rest of the process.
  unsetenv("XDG_DOCUMENTS_DIR");
  // The data path is the first entry up to its last "/", so "\srv\game", which has none, fails. Of
  // MyDocumentsFolder only the last part counts: "Games\Zendar4410" gives "Zendar4410" and wins
  // over OutputDir, while "Games\" gives an empty part and OutputDir is used. A final "/" is added
  // where it is lacking.
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    int dataOk;
    std::string data;
    int outputOk;
    std::string output;
  } cases[] = {
      {"nothing", {}, 0, "", 0, ""},
      {"data list", {{"DataPath", "\\srv\\game/>;\\other/x"}, {"OutputDir", "/tmp/o"}}, 1, "/srv/game/", 1, "/tmp/o/"},
      {"data without slash", {{"DataPath", "\\srv\\game"}}, 0, "", 0, ""},
      {"documents win", {{"OutputDir", "/tmp/o/"}, {"MyDocumentsFolder", "Games\\Zendar4410"}}, 0, "", 1,
       docs + "/Zendar4410/"},
      {"empty documents part", {{"OutputDir", "/tmp/o"}, {"MyDocumentsFolder", "Games\\"}}, 0, "", 1, "/tmp/o/"},
  };
  for (const Case& c : cases) {
    Settings() = c.values;
    CFileManager::SetSettingsReader(ReadTestSetting);
    // Filled beforehand to show that a failed ReadDataPath empties its result instead of leaving
    // the old text.
    CString data("old"), output("old");
    EXPECT_EQ(CFileManager::ReadDataPath(data), c.dataOk) << c.name;
    EXPECT_EQ(std::string(data.c_str()), c.data) << c.name;
    EXPECT_EQ(CFileManager::ReadOutputDir(output), c.outputOk) << c.name;
    // After a failure only the return value of ReadOutputDir is checked, not what the text then
    // holds.
    if (c.outputOk) {
      EXPECT_EQ(std::string(output.c_str()), c.output) << c.name;
    }
  }

  // With a documents folder the output goes there and is indexed at start.
  ztest::WriteTextFile("home/Documents/Zendar4410/Saves/Old.sav", "from before");
  ztest::WriteTextFile("game/Data.txt", "data");
  Settings() = {{"DataPath", GameRoot() + "/>"}, {"MyDocumentsFolder", "Zendar4410"}};
  // Called directly because InitIndex would replace these settings with its own, including an
  // OutputDir.
  CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::string(CFileManager::GetOutputDir().c_str()), docs + "/Zendar4410/");
  EXPECT_EQ(ReadIndexed("saves\\old.sav"), "from before");
  EXPECT_EQ(ReadIndexed("Data.txt"), "data");
  { CFileStream w("Saves\\New.sav", STREAM_WRITE, 512); }
  sys::FileInfo info;
  // Nothing was written to the stream, yet opening and closing it creates the file in the
  // documents folder.
  EXPECT_TRUE(sys::GetFileInfo((docs + "/Zendar4410/Saves/New.sav").c_str(), &info));
}
