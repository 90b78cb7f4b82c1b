// End-of-game statistics: game length text, team numbers, the scrambled
// trailer block at the end of a file (written, appended, read back, damaged).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/saves/game_statistics.h"
#include "tests/game/saves/saves_test_util.h"

namespace game_statistics_test {

using savetest::SavesTest;

// Both trailer tests write this file first, because AppendToFile with 1 as its second argument
// works only on a file that exists.
const std::string kFile = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";

// Sets just the fields that the team tests vary; the rest keep their defaults. The masks in Sample
// fit one bit per slot: slots 1 and 2 together give 2 + 4 = 6, and each names the other's bit as
// its ally.
CPlayerStatistics Entry(int32_t slot, int32_t user, uint32_t alliance, uint32_t allies) {
  CPlayerStatistics p;
  p.nSlot = slot;
  p.bUserPlayer = user;
  p.dwAllianceMask = alliance;
  p.dwAllyMask = allies;
  return p;
}

// The seed changes the id, the creation time and the counters, so Sample(1) and Sample(2) compare
// unequal while two calls with one seed compare equal. The damage test relies on that when it
// compares with a second Sample(9).
CGameStatistics Sample(int32_t seed) {
  CGameStatistics r;
  r.bNetworkGame = 1;
  r.gameId.Data1 = 0x11223344u + static_cast<uint32_t>(seed);
  r.strLevelFile = "Levels\\skirmish256.lnd";
  r.strLevelName = u"Small";
  r.strLevelNameKey = "translateLevelSmall";
  r.strGameScriptFile = "Scripts\\Games\\Demo.zco";
  r.arrSettingValues = {3, 7};
  // The captions and their keys are empty at opposite places, so the round trip covers empty and
  // filled strings in both arrays.
  r.arrSettingCaptions = {u"Speed", u""};
  r.arrSettingCaptionKeys = {"", "k"};
  r.arrSettingNames = {u"Fast", u"On"};
  r.arrSettingNameKeys = {"", ""};
  r.nCreationTime = 1700000000 + seed;
  r.strCreationTime = "Tue Nov 14 22:13:20 2023";
  r.nGameLength = 3600;
  r.strGameLength = CGameStatistics::FormatGameLength(3600);
  for (int32_t slot : {1, 2}) {
    CPlayerStatistics p = Entry(slot, slot == 1, 6, slot == 1 ? 4 : 2);
    p.strName = slot == 1 ? u"Ann" : u"Bot";
    p.strNetworkAddress = "10.0.0.1";
    // The two players differ in all counters but the first: with seed 1, counter 3 is 4 for slot 1
    // and 7 for slot 2.
    for (int32_t i = 0; i < STATISTICS_COUNTERS; ++i) p.arrCounters[i] = i * slot + seed;
    p.nKilledUnits = 42;
    r.arrPlayers.push_back(p);
  }
  return r;
}

void WriteTail(const std::string& name, const std::vector<uint8_t>& bytes) { savetest::WriteRaw(name, bytes); }


TEST(GameStatistics, GameLengthText) {
  // The cases sit on both sides of the full hour, since the hours and their dot appear only from
  // 3600 seconds on. 36061 is 10 * 3600 + 60 + 1, hence "10.01:01": the hours are not padded, the
  // other parts are.
  const struct {
    uint32_t seconds;
    const char* text;
  } cases[] = {{0, "00:00"}, {59, "00:59"}, {3599, "59:59"}, {3600, "1.00:00"}, {36061, "10.01:01"}};
  for (const auto& c : cases) EXPECT_EQ(std::string(CGameStatistics::FormatGameLength(c.seconds).c_str()), c.text);
}

TEST(GameStatistics, TeamsFromUsersAlliesAndEqualAllianceMasks) {
  // A user and an allied computer player with equal alliance masks share team 1.
  std::vector<CPlayerStatistics> a = {Entry(1, 1, 6, 4), Entry(2, 0, 6, 2)};
  CGameStatistics::AssignTeams(a);
  EXPECT_EQ(a[0].nTeam, 1);
  EXPECT_EQ(a[1].nTeam, 1);
  // A computer player without allies after a user keeps team 0 ...
  std::vector<CPlayerStatistics> b = {Entry(1, 1, 2, 0), Entry(2, 0, 4, 0), Entry(3, 0, 2, 0), Entry(4, 1, 16, 0)};
  CGameStatistics::AssignTeams(b);
  EXPECT_EQ(b[0].nTeam, 1);
  EXPECT_EQ(b[1].nTeam, 0);
  // ... unless its alliance mask equals an earlier numbered entry's.
  EXPECT_EQ(b[2].nTeam, 1);
  // The entry left at team 0 uses up no number, so the next user with a new mask gets 2, not 3.
  EXPECT_EQ(b[3].nTeam, 2);
}

TEST_F(SavesTest, StatisticsTrailerAppendsAndReadsBackTheLastBlock) {
  const std::vector<uint8_t> replay = {'R', 'P', 'L', 0, 1, 2, 3, 4, 5};
  WriteTail(kFile, replay);
  const CGameStatistics first = Sample(1), second = Sample(2);
  ASSERT_EQ(first.AppendToFile(kFile.c_str(), 1), 1);
  std::vector<uint8_t> bytes = savetest::FileBytes(kFile);
  // The file keeps its bytes; the block ends with its total length and tag.
  ASSERT_GT(bytes.size(), replay.size() + 16);
  EXPECT_TRUE(std::equal(replay.begin(), replay.end(), bytes.begin()));
  // Reads a little-endian word. The top byte is widened before its shift because a byte promotes
  // to int, where 0x80 or more shifted by 24 would reach the sign bit.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(u32(bytes.size() - 4), STATISTICS_TRAILER_TAG);
  // The stored total covers the whole block, its two closing words included, so a reader can step
  // back from the end of the file to the block's start.
  EXPECT_EQ(u32(bytes.size() - 8), bytes.size() - replay.size());
  CGameStatistics read;
  ASSERT_EQ(read.ReadFromFile(kFile.c_str()), 1);
  EXPECT_TRUE(read == first);
  // A second block: the one at the end is read.
  ASSERT_EQ(second.AppendToFile(kFile.c_str(), 1), 1);
  // The object still holds the first block's data, so equality also shows that reading replaces
  // old contents, such as the player list, and does not add to them.
  ASSERT_EQ(read.ReadFromFile(kFile.c_str()), 1);
  EXPECT_TRUE(read == second);
  // Appending needs the file; writing anew makes it.
  const std::string other = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  EXPECT_EQ(first.AppendToFile(other.c_str(), 1), 0);
  ASSERT_EQ(first.AppendToFile(other.c_str(), 0), 1);
  ASSERT_EQ(read.ReadFromFile(other.c_str()), 1);
  EXPECT_TRUE(read == first);
  EXPECT_EQ(first.AppendToFile("..\\outside.rpl", 0), 0);
}

TEST_F(SavesTest, DamagedStatisticsTrailersAreRefusedAndChangeNothing) {
  WriteTail(kFile, {'R', 'P', 'L'});
  ASSERT_EQ(Sample(1).AppendToFile(kFile.c_str(), 1), 1);
  const std::vector<uint8_t> good = savetest::FileBytes(kFile);
  // The block starts right behind the three bytes written above.
  const size_t blockStart = 3;
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"shorter than 8 bytes", {0x46, 0x45, 0x0C, 0x2B}});
  cases.push_back({"no trailer", {'R', 'P', 'L', 0, 0, 0, 0, 0, 0, 0, 0}});
  {
    std::vector<uint8_t> b = good;
    // One more than the file's size would put the block's start a byte before the file.
    put32(b, b.size() - 8, static_cast<uint32_t>(b.size() + 1));
    cases.push_back({"total past the start", b});
  }
  {
    std::vector<uint8_t> b = good;
    put32(b, b.size() - 8, 15);
    cases.push_back({"total below 16", b});
  }
  {
    std::vector<uint8_t> b = good;
    // The closing words stay intact, but the total now reaches one byte too far back: the block
    // would start at offset 2, on the 'L'.
    b.erase(b.begin() + static_cast<long>(blockStart) + 10);
    cases.push_back({"a byte missing inside", b});
  }
  {
    std::vector<uint8_t> b = good;
    // Length and tag are untouched here, so only a check of the contents can refuse the block.
    b[b.size() / 2 + 2] ^= 0x40;
    cases.push_back({"a payload byte changed", b});
  }
  {
    std::vector<uint8_t> b = good;
    put32(b, blockStart, 0);  // another key: other padding and scrambling
    cases.push_back({"key changed", b});
  }
  for (const Case& c : cases) {
    WriteTail(kFile, c.bytes);
    // Reading into a filled object shows a partial result: a refused block must leave every
    // compared field as it was.
    CGameStatistics read = Sample(9);
    EXPECT_EQ(read.ReadFromFile(kFile.c_str()), 0) << c.what;
    EXPECT_TRUE(read == Sample(9)) << c.what;
  }
  CGameStatistics missing;
  EXPECT_EQ(missing.ReadFromFile("Profiles\\Tester\\none.rpl"), 0);
}

}  // namespace game_statistics_test
