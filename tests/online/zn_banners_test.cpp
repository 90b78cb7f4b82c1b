// Banner files: the inventory a login record carries and the files a login
// answer names or brings.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/stream.h"
#include "tests/online/zn_fixture.h"
#include "tests/support/test_support.h"

using namespace znfix;

namespace zn_banners_test {

// Checks both directions of the banner exchange at login: the GUIDs a client reports for banner
// files it already has, and the files an accepted answer names by GUID or carries as bytes. The
// fixture puts two banner files in an output folder and starts the file manager on it, and each
// test then builds its client. One test runs the login over a loopback connection, while the
// others hand the answer body straight to the client.
std::map<std::string, std::string> g_settings;
int ReadSetting(const char* name, CString* value) {
  auto it = g_settings.find(name);
  if (it == g_settings.end()) return 0;
  *value = it->second.c_str();
  return 1;
}

std::string RootForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void WriteBanner(const std::string& rel, const GUID* guid) {
  std::string path = ztest::TempDir() + "/out/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  CDiskStream w(path.c_str(), STREAM_WRITE, 0, -1, 512);
  w.WriteFileHeader(guid, nullptr, 0, false);
  w.Write("img", 3);
  w.Close();
}

class ZNBanners : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = CFileManager::GetSettingsReader();
    std::filesystem::create_directories(ztest::TempDir() + "/game");
    // Written before the file manager starts and before a test builds its client, whose GUID list
    // is expected to be full right after construction.
    WriteBanner("Banners/00000007.tex", &kKnown);
    WriteBanner("Banners/00000003.tex", nullptr);  // no GUID: not listed
    g_settings = {{"DataPath", RootForm(ztest::TempDir() + "/game") + "/>"}, {"OutputDir", ztest::TempDir() + "/out"}};
    CFileManager::SetSettingsReader(ReadSetting);
    CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    CFileManager::Shutdown();
    CFileManager::SetSettingsReader(m_saved);
    std::error_code ec;
    std::filesystem::remove_all(ztest::TempDir() + "/out", ec);
  }
  const GUID kKnown = {0xBA77E200, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  FileSettingsReader m_saved = nullptr;
};

TEST_F(ZNBanners, InventoryTravelsWithTheLoginAndNewBannersAreStored) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_EQ(c.m_bannerGuids.size(), 1u);
  EXPECT_TRUE(c.m_bannerGuids[0] == kKnown);
  ASSERT_TRUE(ConnectClient(c, server));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, ""));
  // After the two texts come 0, the banner count 1 with its GUID, 0 for not reconnecting, and the
  // fingerprint.
  Bytes record = BlockWriter().Text("anna").Text("secret").U32(0).U32(1).Guid(kKnown).U32(0).Guid(kFingerprint).Framed();
  EXPECT_EQ(server.TakeBlock(), record);

  LoginAnswerFields f;
  // A length of 0 means a GUID follows, so the first banner is the known file; the length 5 is
  // followed by the second file's own bytes.
  f.banners = BlockWriter().U32(0).Guid(kKnown).U32(5).Raw({'h', 'e', 'l', 'l', 'o'}).b;
  server.Send(AcceptedLogin(f));
  ASSERT_EQ(c.m_connectionState, ZN_STATE_LOGGED_IN);
  EXPECT_EQ(CFileManager::FindFileByGuid(kKnown), c.m_bannerFile1);
  EXPECT_FALSE(c.m_bannerFile1.IsEmpty());
  // Files 3 and 7 exist, so the new one is expected at 8, one past the highest, not at a free
  // lower number.
  EXPECT_STREQ(c.m_bannerFile2.c_str(), "Banners\\00000008.tex");
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/out/Banners/00000008.tex"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(ZNBanners, ZeroGuidNamesNoBanner) {
  RecordingClient c;
  // A leftover name shows that the answer clears the field.
  c.m_bannerFile1 = "old";
  LoginAnswerFields f;
  Bytes body = AcceptedLoginBody(f);
  EXPECT_EQ(c.HandleLoginAnswer(body.data(), uint32_t(body.size())), 1);
  EXPECT_TRUE(c.m_bannerFile1.IsEmpty());
  EXPECT_TRUE(c.m_bannerFile2.IsEmpty());
}

// A banner is named only when its file was written whole.
TEST_F(ZNBanners, OnlyWholeNewFilesBecomeBanners) {
  RecordingClient c;
  LoginAnswerFields f;
  f.banners = BlockWriter().U32(0).Guid(GUID{}).U32(5).Raw({'h', 'e', 'l', 'l', 'o'}).b;
  Bytes body = AcceptedLoginBody(f);
  rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process; when it is ignored,
  // the write fails instead.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Leaves room for 2 of the 5 bytes. Only the soft limit drops, so it can be raised again
  // afterwards.
  small.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int handled = c.HandleLoginAnswer(body.data(), uint32_t(body.size()));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(c.m_bannerFile2.IsEmpty());
  EXPECT_EQ(CFileManager::GetFileTime("Banners\\00000008.tex"), 0u);
  EXPECT_FALSE(std::filesystem::exists(ztest::TempDir() + "/out/Banners/00000008.tex"));
}

}  // namespace zn_banners_test
