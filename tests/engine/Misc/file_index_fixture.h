// Builds data trees for the file index tests: folders, files with headers and
// archives, with chosen times.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Misc/archive.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "tests/support/test_support.h"

namespace zfix {

// The map lives in a function-local static, so its entries outlast a test. InitIndex refills it,
// and ReadTestSetting answers from it.
inline std::map<std::string, std::string>& Settings() {
  static std::map<std::string, std::string> values;
  return values;
}

// Stands in for the settings reader of CFileManager. An unknown name returns 0 and leaves *value
// as it was, while an entry holding an empty text still counts as found. The name must not be
// null, because the map lookup builds a std::string from it.
inline int ReadTestSetting(const char* name, CString* value) {
  auto it = Settings().find(name);
  if (it == Settings().end()) return 0;
  *value = it->second.c_str();
  return 1;
}

// "/tmp/x/game" -> "\tmp\x\game": roots in DataPath use "\".
inline std::string RootForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The number goes into the first field and the first of the eight trailing bytes, so two different
// numbers give two different GUIDs.
inline GUID MakeGuid(uint8_t n) { return GUID{0x1000u + n, 0x2000, 0x3000, {n, 1, 2, 3, 4, 5, 6, 7}}; }

// The ">" in front turns GUID text into a name that the index accepts for opening and as an alias
// target.
inline std::string GuidName(const GUID& g) { return std::string(">") + GuidToString(g).c_str(); }

// FILETIME of a Unix second count.
inline uint64_t Time(int64_t unixSeconds) { return (unixSeconds + 11644473600LL) * 10000000ULL; }

inline void SetTime(const std::string& path, int64_t unixSeconds) {
  using namespace std::chrono;
  // The file clock may count from another epoch than the system clock, hence the conversion before
  // the time is set.
  auto sys = system_clock::time_point(seconds(unixSeconds));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

// A file with a written-file header (none when guid, name and value are
// empty), optionally compressed; index inactive while writing.
inline std::string WriteHeaderFile(const std::string& rel, const std::string& body, const GUID* guid,
                                   const char* name, uint32_t value, bool compressed, int64_t time = 0) {
  std::string path = ztest::TempDir() + "/" + rel;
  {
    CDiskStream w(path.c_str(), STREAM_WRITE | (compressed ? STREAM_COMPRESSED : 0u), 0, -1, 512);
    w.WriteFileHeader(guid, name, value, true);
    w.Write(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(w.Close(), 1) << rel;
  }
  // Set only after the stream is closed, since writing would move the time again. A time of 0
  // keeps the moment of writing.
  if (time) SetTime(path, time);
  return path;
}

struct Member {
  Member(std::string n, std::string d, uint8_t f = 0, const GUID* g = nullptr, std::string a = std::string(),
         uint32_t v = 0)
      : name(std::move(n)), data(std::move(d)), flags(f), guid(g), alias(std::move(a)), value(v) {}
  std::string name;
  std::string data;
  uint8_t flags;  // FILE_COMPRESSED, FILE_TEXT, FILE_COPY_COMPRESSED
  // Not owned; it must stay valid until WriteTestArchive has copied the GUID.
  const GUID* guid;
  std::string alias;
  uint32_t value;
};

inline std::string WriteTestArchive(const std::string& rel, const std::vector<Member>& members, int64_t time,
                                    bool compressDirectory = false, int64_t fileTime = 0) {
  std::vector<ArchiveInput> inputs;
  for (const Member& m : members) {
    ArchiveInput in;
    in.record.name = m.name;
    in.record.flags = m.flags;
    if (m.guid) {
      in.record.flags |= FILE_HAS_GUID;
      in.record.guid = *m.guid;
    }
    // A value of 0 means that the member carries none, so a stored zero cannot be expressed here.
    if (m.value) {
      in.record.flags |= FILE_HAS_VALUE;
      in.record.value = m.value;
    }
    if (!m.alias.empty()) {
      in.record.flags |= FILE_ALIAS;
      in.record.aliasTarget = m.alias;
    }
    in.data.assign(m.data.begin(), m.data.end());
    inputs.push_back(in);
  }
  std::string path = ztest::TempDir() + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The time goes into the archive itself. The time of the file on disk is a separate matter and
  // changes only when fileTime is given.
  EXPECT_TRUE(WriteArchive(path.c_str(), inputs, Time(time), compressDirectory)) << rel;
  if (fileTime) SetTime(path, fileTime);
  return path;
}

// Reads a whole indexed file; "<missing>" when it does not open.
inline std::string ReadIndexed(const char* name, uint32_t mode = STREAM_READ) {
  CFileStream s(name, mode, 512);
  if (!s.IsOk()) return "<missing>";
  std::string out;
  char buf[256];
  uint32_t got = 0;
  // A short read ends the loop. A file of exactly 512 bytes takes three reads: 256, 256 and 0.
  do {
    s.ReadCount(buf, sizeof buf, &got);
    out.append(buf, got);
  } while (got == sizeof buf);
  // A short read can also come from a decoding failure. Only STREAM_END proves that the whole body
  // was delivered.
  if (s.m_State != STREAM_END) return "<error>";
  return out;
}

// Starts the index over "game" below the temporary folder with the output
// folder "out".
inline void InitIndex(const std::string& dataPath, const char* extensions = "wd;lnd;zco;par;sav;rpl;usr") {
  // Drops what an earlier call or test has set, such as MyDocumentsFolder, which would redirect
  // the output folder.
  Settings().clear();
  Settings()["DataPath"] = dataPath;
  Settings()["OutputDir"] = ztest::TempDir() + "/out";
  // Must come before Init, which takes its folders from these settings.
  CFileManager::SetSettingsReader(ReadTestSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr,
                     extensions);
}

// Saves the settings reader before each test. Afterwards it shuts the index down, puts the reader
// back and then removes the folders, so nothing is deleted under a running index.
class FileIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { m_SavedReader = CFileManager::GetSettingsReader(); }
  void TearDown() override {
    CFileManager::Shutdown();
    CFileManager::SetSettingsReader(m_SavedReader);
    // With an error code remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(ztest::TempDir() + "/game", ec);
    std::filesystem::remove_all(ztest::TempDir() + "/out", ec);
  }
  std::string Game() const { return ztest::TempDir() + "/game"; }
  std::string GameRoot() const { return RootForm(Game()); }

 private:
  FileSettingsReader m_SavedReader = nullptr;
};

}  // namespace zfix
