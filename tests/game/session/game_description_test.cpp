// The game description's saved form: round trip, the 2.2 stream, copies and
// damaged streams.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"
#include "game/session/game_description.h"

namespace game_description_test {

constexpr uint32_t kVersion22 = 0x02025653u;
constexpr uint32_t kVersion27 = 0x07025653u;

std::vector<uint8_t> Write(const CGameDescription& d) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream out(&block, &size, STREAM_WRITE, 0, 0);
    d.Write(&out);
    EXPECT_TRUE(out.IsOk());
    out.Close();
  }
  std::vector<uint8_t> bytes(block, block + size);
  MemFree(block);
  return bytes;
}

// Reads bytes under a version; false when the stream reported damage.
bool Read(const std::vector<uint8_t>& bytes, uint32_t version, CGameDescription* d) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
  if (size) std::memcpy(block, bytes.data(), size);
  bool ok;
  {
    CMemoryStream in(&block, &size, STREAM_READ, -1, 0);
    in.SetFileValue(version);
    d->Read(&in);
    ok = in.IsOk();
  }
  MemFree(block);
  return ok;
}

uint64_t Hash(const CGameDescription& d) {
  CStateHash h;
  d.HashState(h);
  return h.Value();
}

CGameDescription Sample() {
  CGameDescription d;
  d.m_Players[0].nKind = 1;
  d.m_Players[0].nRace = 2;
  d.m_Players[0].strName = CWString(u"Ann");
  d.m_Players[3].nKind = 3;
  d.m_Players[3].nRace = -1;
  d.m_Players[3].strPlayerScript = "Scripts\\AIPlayers\\Easy.zco";
  d.m_Players[3].agentReputations.Add(0, 40);
  d.m_Players[3].strOnlineName = CWString(u"ann");
  d.m_Players[3].strNetworkAddress = "10.0.0.1:2300";
  d.m_strLevelFile = "Levels\\skirmish256.lnd";
  d.m_LevelId = GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  d.m_strGameScript = "Scripts\\GameTypes\\Skirmish.zco";
  d.m_arrOptions = {3, 0, 7};
  d.m_bRandomPositions = 1;
  d.m_nChoiceAnswer = 1;
  d.m_GameId = GUID{9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  return d;
}

TEST(GameDescription, RoundTripAndMarkers) {
  for (const CGameDescription& d : {CGameDescription(), Sample()}) {
    std::vector<uint8_t> bytes = Write(d);
    CGameDescription back;
    ASSERT_TRUE(Read(bytes, kVersion27, &back));
    EXPECT_EQ(Hash(back), Hash(d));
    EXPECT_EQ(Write(back), bytes);
  }
  // An empty entry: kind, race, two empty strings, the marker twice, an
  // empty list (count, grow-by), reserved, two empty strings.
  std::vector<uint8_t> bytes = Write(CGameDescription());
  const uint32_t entry[] = {0, 0, 0, 0, AGENT_REPUTATION_MARKER, AGENT_REPUTATION_MARKER, 0, 0, 0, 0, 0};
  ASSERT_GE(bytes.size(), sizeof entry);
  EXPECT_EQ(std::memcmp(bytes.data(), entry, sizeof entry), 0);
}

TEST(GameDescription, Version22StreamLacksTheOnlineFields) {
  // A 2.2 writer: entries end after the list, no game identifier.
  CGameDescription d = Sample();
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  for (int i = 0; i < 16; ++i) {
    put(uint32_t(d.m_Players[i].nKind));
    put(uint32_t(d.m_Players[i].nRace));
    put(0);  // script
    put(0);  // name
    put(0x12345678);  // no marker: the list stays empty
  }
  put(0), bytes.insert(bytes.end(), 16, 0), put(0);  // level, identifier, script
  put(0), put(0);                                     // no options
  put(0), put(0), put(1), put(1);
  // Bytes that a 2.3 reader would take as the game identifier.
  bytes.insert(bytes.end(), 16, 0xEE);
  CGameDescription back = Sample();
  ASSERT_TRUE(Read(bytes, kVersion22, &back));
  EXPECT_EQ(back.m_Players[3].nKind, 3);
  EXPECT_EQ(back.m_Players[3].agentReputations.GetSize(), 0);
  EXPECT_TRUE(back.m_Players[3].strOnlineName.IsEmpty());
  EXPECT_TRUE(back.m_Players[3].strNetworkAddress.IsEmpty());
  EXPECT_EQ(back.m_nChoiceAnswer, 1);
  EXPECT_TRUE(IsNullGuid(back.m_GameId));
}

TEST(GameDescription, CopiesKeepExactlyTheOtherRecord) {
  CGameDescription d = Sample();
  const uint64_t before = Hash(d);
  CGameDescription& self = d;
  d = self;
  EXPECT_EQ(Hash(d), before);
  CGameDescription ten;
  ten.m_arrOptions = std::vector<int32_t>(10, 5);
  ten = d;
  EXPECT_EQ(ten.m_arrOptions.size(), 3u);
  EXPECT_EQ(Hash(ten), before);
}

TEST(GameDescription, DamagedStreamsAreRefused) {
  std::vector<uint8_t> good = Write(Sample());
  // Offsets of the words to spoil, found from the written form.
  const size_t firstList = 4 * 4 + 2 * 4;  // kind, race, two empty strings, two markers
  struct Row {
    const char* name;
    size_t at;
    uint32_t value;
  } rows[] = {
      {"script length past the end", 8, 0x7FFFFFF0u},
      {"negative name length", 12, 0xFFFFFFFFu},
      {"list count past the end", firstList, 0x00FFFFFFu},
      {"list count huge", firstList, 0xFFFFFFFFu},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> bad = good;
    std::memcpy(&bad[r.at], &r.value, 4);
    CGameDescription back;
    EXPECT_FALSE(Read(bad, kVersion27, &back)) << r.name;
  }
  // The option count past the end.
  std::vector<uint8_t> bad = good;
  const size_t optionsAt = good.size() - 16 - 16 - 3 * 4 - 8;
  uint32_t count = 0;
  std::memcpy(&count, &bad[optionsAt], 4);
  ASSERT_EQ(count, 3u);
  const uint32_t huge = 0x40000000u;
  std::memcpy(&bad[optionsAt], &huge, 4);
  CGameDescription back;
  EXPECT_FALSE(Read(bad, kVersion27, &back));
  // Every cut of the stream.
  for (size_t cut = 0; cut < good.size(); cut += 5) {
    CGameDescription part;
    EXPECT_FALSE(Read(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), kVersion27, &part)) << cut;
  }
}

}  // namespace game_description_test
