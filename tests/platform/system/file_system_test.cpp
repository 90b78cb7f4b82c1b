// Host files and folders: names in any case and with "\" find existing files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/file_system.h"
#include "tests/support/test_support.h"

namespace {

// Returns "<missing>" when the file cannot be opened, so that case differs from an empty file,
// which gives "". Reads in pieces of 64 bytes until a read fails or yields nothing.
std::string ReadAll(const char* path) {
  sys::FileHandle f = sys::FileOpenRead(path);
  if (f == sys::kNoFile) return "<missing>";
  std::string text;
  char buf[64];
  uint32_t got = 0;
  while (sys::FileRead(f, buf, sizeof buf, &got) && got > 0) text.append(buf, got);
  sys::FileClose(f);
  return text;
}

}  // namespace

TEST(FileSystem, NamesResolveInAnyCaseWithEitherSeparator) {
  ztest::WriteTextFile("Pack/Textures/Stone.DDS", "stone");
  struct Case {
    const char* name;
    const char* expect;
  } cases[] = {
      {"Pack/Textures/Stone.DDS", "stone"},
      {"pack\\textures\\stone.dds", "stone"},
      {"PACK/textures\\STONE.dds", "stone"},
      {"pack/textures/missing.dds", "<missing>"},
      {"pack/textures", "<missing>"},  // a folder is not a file
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.name), c.expect) << c.name;
  // Parts that exist take their spelling from the disk, while the new last part stays as given. So
  // a new file lands in the existing folder and not in a second one of different case.
  EXPECT_EQ(sys::HostPath("pack\\TEXTURES\\new.dds"), "Pack/Textures/new.dds");
}

TEST(FileSystem, WriteKeepOrTruncateSeekAndSize) {
  sys::FileHandle f = sys::FileOpenWrite("out.bin", false);
  ASSERT_NE(f, sys::kNoFile);
  uint32_t put = 0;
  EXPECT_TRUE(sys::FileWrite(f, "abcdef", 6, &put));
  EXPECT_EQ(put, 6u);
  EXPECT_TRUE(sys::FileFlush(f));
  EXPECT_TRUE(sys::FileClose(f));

  // The other spelling must open the existing out.bin, not make a second file. Seeking to 2 and
  // writing XY replaces "cd", so the size stays 6 and the text becomes abXYef.
  f = sys::FileOpenWrite("OUT.bin", true);  // kept: no truncation
  int64_t pos = -1;
  EXPECT_TRUE(sys::FileSeek(f, 2, 0, &pos));
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(sys::FileWrite(f, "XY", 2, &put));
  EXPECT_EQ(sys::FileSize(f), 6);
  sys::FileClose(f);
  EXPECT_EQ(ReadAll("out.bin"), "abXYef");

  f = sys::FileOpenWrite("out.bin", false);  // anew: truncated
  sys::FileClose(f);
  EXPECT_EQ(ReadAll("out.bin"), "");
}

TEST(FileSystem, ListFolderGivesTimesAndFolderFlags) {
  ztest::WriteTextFile("list/a.txt", "12345");
  ztest::WriteTextFile("list/sub/b.txt", "x");
  std::vector<sys::FolderEntry> entries;
  ASSERT_TRUE(sys::ListFolder("LIST", &entries));
  // Two entries, so "." and ".." are not listed. Their order is not fixed, which is why the loop
  // goes by name.
  ASSERT_EQ(entries.size(), 2u);
  for (const sys::FolderEntry& e : entries) {
    // The constant is the start of 1970 in 100-nanosecond steps since 1601, the same value the
    // conversion of Unix time 0 gives at the end of this test.
    EXPECT_GT(e.info.lastWrite, 116444736000000000ull) << e.name;  // after 1970
    if (e.name == "sub") {
      EXPECT_TRUE(e.info.isFolder);
    } else {
      EXPECT_EQ(e.name, "a.txt");
      EXPECT_FALSE(e.info.isFolder);
      EXPECT_EQ(e.info.size, 5);
    }
  }
  EXPECT_FALSE(sys::ListFolder("nowhere", &entries));
  EXPECT_EQ(sys::FileTimeFromUnix(0, 0), 116444736000000000ull);
}

// A folder kept open by its listing reads its entries by the listed name;
// a name with a separator, a sub-folder and a folder not kept open read nothing.
TEST(FileSystem, AKeptFolderReadsItsEntriesByName) {
  ztest::WriteTextFile("kept/Head.par", "header bytes");
  ztest::WriteTextFile("kept/sub/b.txt", "x");
  std::vector<sys::FolderEntry> entries;
  sys::OpenFolder open;
  ASSERT_TRUE(sys::ListFolder("KEPT", &entries, &open));
  ASSERT_TRUE(open.IsOpen());
  char buf[64] = {};
  uint32_t got = 99;
  // Asks for 6 of the 12 bytes, so only the start of the file is read.
  ASSERT_TRUE(sys::ReadFileStartIn(open, "Head.par", buf, 6, &got));
  EXPECT_EQ(std::string(buf, got), "header");
  // Unlike the path functions above, this lookup wants the name exactly as listed, so "head.par"
  // does not find "Head.par".
  struct Case {
    const char* name;
  } refused[] = {{"head.par"}, {"sub"}, {"sub/b.txt"}, {""}, {"missing"}};
  for (const Case& c : refused) {
    // Reset to 99 each time, so the check proves that a refused read sets the count to 0.
    got = 99;
    EXPECT_FALSE(sys::ReadFileStartIn(open, c.name, buf, sizeof buf, &got)) << c.name;
    EXPECT_EQ(got, 0u) << c.name;
  }
  sys::OpenFolder closed;
  EXPECT_FALSE(sys::ReadFileStartIn(closed, "Head.par", buf, sizeof buf, &got));
  EXPECT_FALSE(sys::ListFolder("nowhere", &entries, &closed));
  EXPECT_FALSE(closed.IsOpen());
}

TEST(FileSystem, FolderChainsCopyDeleteAndRemove) {
  // Makes the folders up to the last separator, accepting both kinds, but not the last part:
  // file.txt does not exist afterwards.
  EXPECT_TRUE(sys::MakePathFolders("one\\two/three\\file.txt"));
  sys::FileInfo info;
  ASSERT_TRUE(sys::GetFileInfo("one/two/three", &info));
  EXPECT_TRUE(info.isFolder);
  EXPECT_FALSE(sys::GetFileInfo("one/two/three/file.txt", &info));
  EXPECT_EQ(sys::CreateFolder("ONE"), sys::kFolderExists);
  EXPECT_FALSE(sys::MakePathFolders("\\\\server"));  // share incomplete

  ztest::WriteTextFile("src.txt", "copy me");
  // The last argument allows replacing an existing destination. The first copy works without it
  // because dst.txt is new, the second fails, and the third replaces the file.
  EXPECT_TRUE(sys::CopyFile("SRC.TXT", "one/two/dst.txt", false));
  EXPECT_FALSE(sys::CopyFile("src.txt", "one/two/dst.txt", false));
  EXPECT_TRUE(sys::CopyFile("src.txt", "one/two/dst.txt", true));
  EXPECT_FALSE(sys::CopyFile("nothing.txt", "one/two/x.txt", true));
  EXPECT_EQ(ReadAll("one/two/dst.txt"), "copy me");
  // Names that resolve to the source itself: refused, the file untouched.
  for (const char* same : {"SRC.TXT", "./src.txt", "one/../Src.txt"}) {
    EXPECT_FALSE(sys::CopyFile("src.txt", same, true)) << same;
    EXPECT_EQ(ReadAll("src.txt"), "copy me") << same;
  }
  EXPECT_TRUE(sys::RenameFile("one/two/DST.txt", "one/moved.txt"));
  EXPECT_TRUE(sys::DeleteFile("ONE/MOVED.TXT"));
  EXPECT_FALSE(sys::DeleteFile("one/moved.txt"));
  EXPECT_FALSE(sys::DeleteFile("one"));  // folders are not files
  EXPECT_TRUE(sys::RemoveFolder("one/two/three"));
}

TEST(FileSystem, ProgramPathAndDocumentsFolder) {
  EXPECT_NE(sys::ProgramPath().find("platform_tests"), std::string::npos);
  std::string home = getenv("HOME");
  // Clears an inherited value first. The three checks then show the precedence: the environment
  // variable beats user-dirs.dirs, where $HOME is expanded, and that file beats the default folder
  // Documents under HOME.
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(sys::DocumentsFolder(), home + "/Documents");
  ztest::WriteTextFile("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(sys::DocumentsFolder(), home + "/Docs");
  setenv("XDG_DOCUMENTS_DIR", "/elsewhere/docs", 1);
  EXPECT_EQ(sys::DocumentsFolder(), "/elsewhere/docs");
  // The environment belongs to the whole process, so the variable is removed again for later
  // tests.
  unsetenv("XDG_DOCUMENTS_DIR");
}

// A copy that cannot be written whole (here: the file size limit of a full
// disk) leaves the destination as it was and no temporary file behind.
TEST(FileSystem, AFailedCopyKeepsTheOldDestination) {
  ztest::WriteTextFile("big.txt", std::string(4096, 'n'));
  ztest::WriteTextFile("kept.txt", "old");
  rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the copy can handle.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes. The hard limit is kept from old, so the soft one can be raised
  // again afterwards.
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are stored and checked only after the limit is restored, since it would also apply
  // to test output sent to a file. The source has 4096 bytes against a limit of 1000, so each copy
  // breaks off partway.
  const bool copied = sys::CopyFile("big.txt", "kept.txt", true);
  const bool fresh = sys::CopyFile("big.txt", "fresh.txt", false);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(ReadAll("kept.txt"), "old");
  EXPECT_EQ(ReadAll("fresh.txt"), "<missing>");
  EXPECT_FALSE(std::filesystem::exists("kept.txt.tmp"));
  EXPECT_FALSE(std::filesystem::exists("fresh.txt.tmp"));
  // A temporary name that is the source itself is refused, not truncated.
  ztest::WriteTextFile("x.tmp", "source");
  // The temporary name is the destination plus ".tmp", which for "x" is the source itself.
  EXPECT_FALSE(sys::CopyFile("x.tmp", "x", true));
  EXPECT_EQ(ReadAll("x.tmp"), "source");
  // With the limit lifted the same copy succeeds, so it was the limit that made it fail before.
  EXPECT_TRUE(sys::CopyFile("big.txt", "kept.txt", true));
  EXPECT_EQ(ReadAll("kept.txt"), std::string(4096, 'n'));
}
