// The save file: header and summary, save -> load -> save, damaged files and
// an interrupted write.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/Misc/int_math.h"
#include "engine/Misc/memory.h"
#include "platform/system/file_system.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/players/game_player.h"
#include "game/control/game_control.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/saves/saves_test_util.h"

namespace save_file_test {

using savetest::SavesTest;

const char* const kName = "Profiles\\Tester\\Skirmish\\000003.sav";

// Offsets into a body written by the small session.
size_t FindU32(const std::vector<uint8_t>& body, uint32_t value, size_t from = 0) {
  for (size_t i = from; i + 4 <= body.size(); ++i) {
    uint32_t v;
    memcpy(&v, &body[i], 4);
    if (v == value) return i;
  }
  return std::string::npos;
}

// Where the body's zlib stream starts in a save file: behind the file
// header's own stream.
size_t BodyStreamOffset(const std::vector<uint8_t>& file) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return file.size();
  std::vector<uint8_t> out(4096);
  z.next_in = const_cast<Bytef*>(file.data());
  z.avail_in = static_cast<uInt>(file.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
  }
  const size_t at = r == Z_STREAM_END ? static_cast<size_t>(z.total_in) : file.size();
  inflateEnd(&z);
  return at;
}

uint64_t SessionHash() {
  CStateHash hash;
  CGame::HashState(hash);
  return hash.Value() ^ GameControl::HashState();
}

}  // namespace save_file_test

using namespace save_file_test;

TEST(SaveVersion, MajorTwoAndMinorUpToSixteen) {
  const struct {
    uint32_t tag;
    bool accepted;
  } cases[] = {{0x12025653, true}, {0x13025653, false}, {0x11025653, true}, {0x10025653, true}, {0x0F025653, true}, {0x0E025653, true}, {0x0D025653, true}, {0x0C025653, true}, {0x0B025653, true}, {0x0A025653, true}, {0x09025653, true}, {0x08025653, true}, {0x07025653, true}, {0x00025653, true}, {0x07035653, false},
               {0x00035653, false}, {0x07020000, true}, {0x07015653, false}};
  for (const auto& c : cases) EXPECT_EQ(IsAcceptedSaveVersion(c.tag), c.accepted) << std::hex << c.tag;
}

TEST_F(SavesTest, HeaderCountsFilledWorldSlotsAndRefusesNewerVersions) {
  CWorld a, b;
  CGame::m_arrWorlds[0] = &a;
  CGame::m_arrWorlds[2] = &b;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream s(&block, &size, STREAM_WRITE, -1, 256);
    CGameSaves::WriteSaveHeader(&s, u"Desc", 1);
  }
  CGame::m_arrWorlds[0] = CGame::m_arrWorlds[2] = nullptr;
  ASSERT_EQ(size, 4u + 4 + 8 + 4 + 4 + 16 + 4);
  uint32_t count;
  memcpy(&count, block + size - 4, 4);
  EXPECT_EQ(count, 2u);
  const uint32_t current = SAVE_VERSION_TAG >> 24;
  for (uint32_t minor : {current, current + 1}) {
    block[3] = static_cast<uint8_t>(minor);
    CMemoryStream r(&block, &size, STREAM_READ, -1, 256);
    CSaveHeaderInfo info;
    EXPECT_EQ(CGameSaves::ReadSaveHeader(&r, &info), minor == current ? 0 : 1);
    EXPECT_EQ(info.strDescription, CWString(u"Desc"));  // read either way
    EXPECT_EQ(info.bReplay, 1);
    EXPECT_EQ(info.nCreationTime, 1700000000u);
    EXPECT_EQ(info.nWorldCount, minor == current ? 2 : 0);
  }
  MemFree(block);
}

TEST_F(SavesTest, SummaryCarriesTheCallersGuidAndTheFileHeaderAFreshOneOtherwise) {
  savetest::MakeSmallSession();
  const GUID given = zfix::MakeGuid(9);
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"With", 0, 0, &given, 0, 1), 1);
  GUID header{};
  CString name;
  CSaveSummary summary;
  CWString description;
  ASSERT_EQ(CGameSaves::ReadSaveSummaryOf(kName, &name, &summary, &description), 0);
  savetest::ReadBody(kName, nullptr, &header);
  EXPECT_EQ(header, given);
  EXPECT_EQ(summary.guid, given);
  EXPECT_EQ(description, CWString(u"With"));
  EXPECT_EQ(summary.nLocalPlayer, 0);
  // No world: no player is in the game, so no entry is filled.
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(summary.arrPlayerFlags[i], 0);
    EXPECT_TRUE(summary.arrPlayerNames[i].IsEmpty());
  }
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Without", 0, 0, nullptr, 0, 1), 1);
  ASSERT_EQ(CGameSaves::ReadSaveSummaryOf(kName, &name, &summary, nullptr), 0);
  savetest::ReadBody(kName, nullptr, &header);
  EXPECT_TRUE(IsNullGuid(summary.guid));
  EXPECT_FALSE(IsNullGuid(header));
  EXPECT_NE(header, given);
}

TEST_F(SavesTest, SaveLoadSaveGivesTheSameBodyAndState) {
  savetest::MakeSmallSession();
  const uint64_t before = SessionHash();
  const uint32_t streams = g_RandomStreams[3];
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Round", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint8_t> first = savetest::ReadBody(kName);
  ASSERT_FALSE(first.empty());
  CGame::EndGame(0);
  GameControl::OnGameEnd();
  SeedRandomStreams(1);
  EXPECT_NE(SessionHash(), before);
  ASSERT_EQ(CGameSaves::LoadGame(kName, -1, 0, 0, 0), 1);
  EXPECT_EQ(SessionHash(), before);
  EXPECT_EQ(g_RandomStreams[3], streams);
  ASSERT_NE(CGame::m_arrGamePlayers[1], nullptr);
  auto* record = dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[1]->GetSavedRecord());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_strName, CWString(u"Brin"));
  EXPECT_EQ(CGame::m_strCampaignFile, CString("Scripts\\Campaigns\\X.zco"));
  EXPECT_EQ(GameControl::State().ProductionPackageArray.size(), 1u);
  const char* again = "Profiles\\Tester\\Skirmish\\000004.sav";
  ASSERT_EQ(CGameSaves::SaveGame(again, u"Round", 0, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(savetest::ReadBody(again), first);
}

// A 2.15 body is inflated whole and read once, front to back, giving its
// pages back as the reader passes them: every byte still reads as written,
// and a seek back into the given-back part fails instead of reading zeros. A
// body with the trailer is checked without being kept and is read from the
// file through a streaming inflater, which can start the body again.
TEST_F(SavesTest, ABodyReadsWholeWhileItsReadPagesAreGivenBack) {
  std::vector<uint8_t> body(5u << 20);
  uint32_t x = 12345;
  for (uint8_t& b : body) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (const uint32_t version : {0x0F025653u, SAVE_VERSION_TAG}) {
    SCOPED_TRACE(version >> 24);
    savetest::WriteBody(kName, body, version, zfix::MakeGuid(3));
    save_io::CSaveBody saved;
    ASSERT_TRUE(saved.Read(kName));
    EXPECT_EQ(saved.IsCompressed(), version == SAVE_VERSION_TAG);
    CObjectStream s;
    ASSERT_EQ(saved.OpenReader(&s), 1);
    EXPECT_EQ(s.GetFileValue(), version);
    std::vector<uint8_t> read(body.size());
    for (size_t at = 0; at < read.size(); at += 70000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(70000, read.size() - at));
      s.Read(read.data() + at, n);
    }
    ASSERT_TRUE(s.IsOk());
    EXPECT_TRUE(read == body);
    s.SeekTo(0);
    uint8_t first = 0;
    if (version == SAVE_VERSION_TAG) {
      ASSERT_TRUE(s.ReadU8(&first));
      EXPECT_EQ(first, body[0]);
    } else {
      EXPECT_FALSE(s.ReadU8(&first));
      EXPECT_FALSE(s.IsOk());
    }
  }
}

// A file of 2.16 ends in the trailer: the length of what comes before it, the
// CRC-32 of those bytes and the mark. A 2.15 file keeps its old form.
TEST_F(SavesTest, ASaveEndsInItsTrailerAndA215CopyHasNone) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Trail", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint8_t> file = savetest::FileBytes(kName);
  ASSERT_GT(file.size(), save_io::SAVE_TRAILER_SIZE);
  const uint32_t length = static_cast<uint32_t>(file.size()) - save_io::SAVE_TRAILER_SIZE;
  uint8_t trailer[save_io::SAVE_TRAILER_SIZE];
  save_io::MakeSaveTrailer(file.data(), length, trailer);
  EXPECT_TRUE(std::equal(trailer, trailer + sizeof trailer, file.begin() + length));
  EXPECT_TRUE(save_io::IsWholeFileIntact(kName));
  const char* old = "Profiles\\Tester\\Skirmish\\000005.sav";
  std::vector<uint8_t> oldBody = savetest::ReadBody(kName);
  const uint32_t oldTag = 0x0F025653;
  memcpy(oldBody.data(), &oldTag, 4);  // the save header's tag
  savetest::WriteBody(old, oldBody, oldTag, zfix::MakeGuid(3));
  const std::vector<uint8_t> oldFile = savetest::FileBytes(old);
  ASSERT_GT(oldFile.size(), save_io::SAVE_TRAILER_SIZE);
  uint32_t mark = 0;
  memcpy(&mark, &oldFile[oldFile.size() - 4], 4);
  EXPECT_NE(mark, save_io::SAVE_TRAILER_MARK);
  EXPECT_TRUE(save_io::IsWholeFileIntact(old));
  // The copy with a new description gets a trailer of its own.
  const char* copy = "Profiles\\Tester\\Skirmish\\000006.sav";
  ASSERT_EQ(CGameSaves::CopySaveWithDescription(kName, copy, u"Copied"), 1);
  EXPECT_TRUE(save_io::IsWholeFileIntact(copy));
  CGame::EndGame(0);
  GameControl::OnGameEnd();
  EXPECT_EQ(CGameSaves::LoadGame(copy, -1, 0, 0, 0), 1);
  EXPECT_EQ(CGameSaves::LoadGame(old, -1, 0, 0, 0), 1);
}

TEST_F(SavesTest, NetworkSavesLoadOnlyInANetworkSession) {
  savetest::MakeSmallSession();
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Net", 0, 0, nullptr, 0, 1), 1);
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  CGame::m_nTick = 5;
  EXPECT_EQ(CGameSaves::LoadGame(kName, -1, 0, 0, 0), 0);
  EXPECT_EQ(CGame::m_nTick, 5);  // the running game goes on
  EXPECT_EQ(CGameSaves::LoadGame(kName, -1, 0, 1, 0), 1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NETWORK_GAME);
  EXPECT_EQ(CGame::m_bNetworkRules, 0);
}

// Each damaged file is refused. Those whose damage shows before the body is
// used (head, version, compressed data) leave the running game as it was.
TEST_F(SavesTest, DamagedSavesAreRefused) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Good", 0, 0, nullptr, 0, 1), 1);
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody(kName, &value, &guid);
  const std::vector<uint8_t> file = savetest::FileBytes(kName);
  ASSERT_GT(body.size(), 200u);
  const size_t timers = FindU32(body, 30);           // timer period 2
  const size_t tick = FindU32(body, 1234);           // the tick, then the game state
  const size_t selection = FindU32(body, 1200) - 8;  // count, grow-by of the selection before the tick stamp
  const size_t worlds = FindU32(body, g_RandomStreams[7]) + 4;  // the world slots follow the random streams
  ASSERT_NE(timers, std::string::npos);
  ASSERT_NE(selection + 8, std::string::npos);
  ASSERT_NE(worlds, std::string::npos + 4);
  ASSERT_NE(tick, std::string::npos);
  struct Case {
    const char* what;
    std::vector<uint8_t> body;  // empty: raw file bytes below
    std::vector<uint8_t> raw;
    uint32_t value;
    bool untouched;
  };
  auto bodyWith = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = body;
    memcpy(&b[at], &v, 4);
    return b;
  };
  std::vector<Case> cases;
  for (size_t cut : {size_t(10), size_t(60), body.size() / 2, body.size() - 3})
    cases.push_back({"body cut", std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(cut)), {}, value,
                     cut <= 60});
  for (size_t cut : {size_t(3), size_t(20), file.size() / 2, file.size() - 1})
    cases.push_back({"file cut", {}, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(cut)), 0, true});
  std::vector<uint8_t> flipped = file;
  flipped[flipped.size() / 2] ^= 0x5A;
  cases.push_back({"compressed byte changed", {}, flipped, 0, true});
  std::vector<uint8_t> magic = file;
  magic[0] ^= 0xFF;
  cases.push_back({"damaged file header", {}, magic, 0, true});
  cases.push_back({"newer file version", body, {}, SAVE_VERSION_TAG + 0x01000000u, true});
  cases.push_back({"file version 3.0", body, {}, 0x00035653, true});
  cases.push_back({"newer save tag", bodyWith(0, SAVE_VERSION_TAG + 0x01000000u), {}, value, true});
  cases.push_back({"description past the end", bodyWith(4, 0x7FFFFFF0), {}, value, true});
  cases.push_back({"world count 9", bodyWith(4 + 4 + 8 + 4 + 4 + 16, 9), {}, value, true});
  cases.push_back({"game state 7", bodyWith(tick + 4, 7), {}, value, false});
  cases.push_back({"session fields cut", std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(timers)), {},
                   value, false});
  cases.push_back({"selection count past the end", bodyWith(selection, 0x00FFFFFF), {}, value, false});
  cases.push_back({"selection count huge", bodyWith(selection, 0xFFFFFFF0), {}, value, false});
  cases.push_back({"world reference to an unknown object", bodyWith(worlds, 77), {}, value, false});
  // The trailer: each damage is seen before the game is touched. A crafted
  // file whose trailer matches a bad stream fails as it is read.
  const size_t length = file.size() - save_io::SAVE_TRAILER_SIZE;
  auto withTrailer = [&](std::vector<uint8_t> f) {
    save_io::MakeSaveTrailer(f.data(), static_cast<uint32_t>(f.size() - save_io::SAVE_TRAILER_SIZE), &f[f.size() - save_io::SAVE_TRAILER_SIZE]);
    return f;
  };
  auto fileWith = [&](size_t at, uint8_t mask) {
    std::vector<uint8_t> f = file;
    f[at] ^= mask;
    return f;
  };
  cases.push_back({"trailer cut", {}, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(length)), 0, true});
  cases.push_back({"trailer half cut", {}, std::vector<uint8_t>(file.begin(), file.end() - 6), 0, true});
  cases.push_back({"wrong CRC", {}, fileWith(length + 4, 0x01), 0, true});
  cases.push_back({"wrong length", {}, fileWith(length, 0x01), 0, true});
  cases.push_back({"wrong mark", {}, fileWith(length + 8, 0x80), 0, true});
  std::vector<uint8_t> appended = file;
  appended.insert(appended.begin() + static_cast<long>(length), 0);
  cases.push_back({"a byte before the trailer", {}, appended, 0, true});
  // A good CRC over a bad stream: the inflater fails where it meets the
  // damage (here a block of an unknown type at the body stream's start, so
  // before the save header is read).
  const size_t bodyStart = BodyStreamOffset(file);
  ASSERT_LT(bodyStart + 2, length);
  cases.push_back({"good CRC, unknown block type", {}, withTrailer(fileWith(bodyStart + 2, 0x06)), 0, true});
  // An older file has no trailer: its body stream's own check (the last four
  // bytes of the file) is what finds a changed byte.
  std::vector<uint8_t> old215 = body;
  const uint32_t tag215 = 0x0F025653;
  memcpy(old215.data(), &tag215, 4);
  const char* older = "Profiles\\Tester\\Skirmish\\000008.sav";
  savetest::WriteBody(older, old215, tag215, guid);
  std::vector<uint8_t> older215 = savetest::FileBytes(older);
  older215[older215.size() - 2] ^= 0x10;
  cases.push_back({"2.15 file, body check damaged", {}, older215, 0, true});
  const uint64_t before = SessionHash();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* damaged = "Profiles\\Tester\\Skirmish\\000009.sav";
    if (!c.raw.empty()) {
      savetest::WriteRaw(damaged, c.raw);
    } else {
      savetest::WriteBody(damaged, c.body, c.value, guid);
    }
    EXPECT_EQ(CGameSaves::LoadGame(damaged, -1, 0, 0, 0), 0);
    if (c.untouched) {
      EXPECT_EQ(SessionHash(), before);
    } else {
      // Refused after the game was ended: nothing of the damaged file stays.
      EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NONE);
      for (CSessionGamePlayer* p : CGame::m_arrGamePlayers) EXPECT_EQ(p, nullptr);
      ASSERT_EQ(CGameSaves::LoadGame(kName, -1, 0, 0, 0), 1);
      EXPECT_EQ(SessionHash(), before);
    }
  }
  // A file checked by its trailer does not check its body stream's own
  // checksum: one changed behind a good CRC gives the very bytes of the
  // good file, so the load is the good one (a crafted file could as well
  // have carried a matching checksum).
  {
    const char* crafted = "Profiles\\Tester\\Skirmish\\000009.sav";
    savetest::WriteRaw(crafted, withTrailer(fileWith(length - 2, 0x10)));
    ASSERT_EQ(CGameSaves::LoadGame(crafted, -1, 0, 0, 0), 1);
    EXPECT_EQ(SessionHash(), before);
  }
}

// The bytes a load reads go into the CRC again: a file changed between its
// check and its read is refused once read, even one whose new bytes inflate
// to the same body (its stream's own checksum is not checked).
TEST_F(SavesTest, AFileChangedAfterItsCheckIsRefusedOnceRead) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Good", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint8_t> file = savetest::FileBytes(kName);
  const size_t length = file.size() - save_io::SAVE_TRAILER_SIZE;
  std::vector<uint8_t> changed = file;
  changed[length - 2] ^= 0x10;  // the body stream's checksum
  save_io::MakeSaveTrailer(changed.data(), static_cast<uint32_t>(length), &changed[length]);
  const uint64_t before = SessionHash();
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    save_io::CSaveBody body;
    ASSERT_TRUE(body.Read(kName));
    if (change) savetest::WriteRaw(kName, changed);
    int32_t loaded = 0;
    {
      CObjectStream stream;
      ASSERT_EQ(body.OpenReader(&stream), 1);
      loaded = CGameSaves::ReadSession(&stream, kName, -1, 0, 0, 0);
      stream.Close();
    }
    EXPECT_EQ(loaded, change ? 0 : 1);
    if (change) {
      EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NONE);
      savetest::WriteRaw(kName, file);
      ASSERT_EQ(CGameSaves::LoadGame(kName, -1, 0, 0, 0), 1);
    }
    EXPECT_EQ(SessionHash(), before);
  }
}

TEST_F(SavesTest, AFailedWriteKeepsThePreviousSave) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"First", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint8_t> first = savetest::FileBytes(kName);
  CGame::m_nTick = 99999;
  SaveHooks hooks = GetSaveHooks();
  hooks.nFailWriteAfter = 40;
  SetSaveHooks(hooks);
  EXPECT_EQ(CGameSaves::SaveGame(kName, u"Second", 0, 0, nullptr, 0, 1), 0);
  EXPECT_EQ(savetest::FileBytes(kName), first);
  EXPECT_FALSE(std::filesystem::exists(sys::HostPath(savetest::Host(kName).c_str()) + ".tmp"));
  // A new name that fails leaves nothing behind.
  EXPECT_EQ(CGameSaves::SaveGame("Profiles\\Tester\\Skirmish\\000005.sav", u"New", 0, 0, nullptr, 0, 1), 0);
  EXPECT_FALSE(savetest::Exists("Profiles\\Tester\\Skirmish\\000005.sav"));
  hooks.nFailWriteAfter = 0;
  SetSaveHooks(hooks);
  CWString description;
  EXPECT_EQ(CGameSaves::ReadSaveFileInfo(kName, nullptr, &description), 0);
  EXPECT_EQ(description, CWString(u"First"));
}

TEST_F(SavesTest, NamesOutsideTheOutputFolderAreRefused) {
  savetest::MakeSmallSession();
  for (const char* name : {"..\\escape.sav", "\\abs\\x.sav", "C:\\x.sav", "a\\..\\..\\x.sav", ""}) {
    EXPECT_EQ(CGameSaves::SaveGame(name, u"x", 0, 0, nullptr, 0, 1), 0) << name;
    EXPECT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 0) << name;
  }
}

TEST_F(SavesTest, DiskSpaceCheck) {
  static uint64_t s_free = 0;
  SaveHooks hooks = GetSaveHooks();
  hooks.freeBytes = [](uint64_t* b) -> int32_t {
    *b = s_free;
    return 1;
  };
  SetSaveHooks(hooks);
  s_free = (10u << 20) - 1;
  EXPECT_EQ(CGameSaves::CheckFreeDiskSpace(10), 0);
  s_free = 10u << 20;
  EXPECT_EQ(CGameSaves::CheckFreeDiskSpace(10), 1);
  s_free = 0;
  EXPECT_EQ(CGameSaves::SaveGame(kName, u"x", 0, 0, nullptr, 0, 1), 0);
  EXPECT_FALSE(savetest::Exists(kName));
  CGameSaves::SetDiskSpaceCheck(0);
  EXPECT_EQ(CGameSaves::CheckFreeDiskSpace(10), 1);
  CGameSaves::SetDiskSpaceCheck(1);
}

TEST_F(SavesTest, CopyGivesTheSaveHeaderANewDescription) {
  savetest::MakeSmallSession();
  ASSERT_EQ(CGameSaves::SaveGame(kName, u"Old", 0, 0, nullptr, 0, 1), 1);
  const char* copy = "Profiles\\Tester\\Skirmish\\000007.sav";
  ASSERT_EQ(CGameSaves::CopySaveWithDescription(kName, copy, u"New"), 1);
  CWString description;
  CSaveSummary summary;
  ASSERT_EQ(CGameSaves::ReadSaveSummaryOf(copy, nullptr, &summary, &description), 0);
  EXPECT_EQ(description, CWString(u"New"));
  EXPECT_EQ(summary.strDescription, CWString(u"Old"));
  GUID a{}, b{};
  savetest::ReadBody(kName, nullptr, &a);
  savetest::ReadBody(copy, nullptr, &b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(CGameSaves::LoadGame(copy, -1, 0, 0, 0), 1);
}

TEST(SaveNames, QuickSaveDescriptionIsThePrefixAndThePlayTime) {
  CWString time, text;
  CGameSaves::FormatPlayTime(time, -1);
  CGameSaves::MakeQuickSaveDescription(text);
  const std::string t = text.ToNarrow().c_str(), playTime = time.ToNarrow().c_str();
  ASSERT_GE(t.size(), playTime.size());
  EXPECT_EQ(t.substr(t.size() - playTime.size()), playTime);
  EXPECT_GT(t.size(), playTime.size()) << "the prefix comes first";
}
