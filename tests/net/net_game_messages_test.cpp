// Game messages: the selection differences and their split form, the
// records' length checks, save names from peers, the net-number map and the
// packet-replay lines.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/command.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "net/game/net_game_messages.h"
#include "net/game/net_packet_replay.h"
#include "tests/support/replay_lines.h"

namespace net_game_messages_test {

typedef std::vector<uint32_t> List;

// The documented examples and the edge cases of the difference rule, and
// that applying each difference to the previous list gives the new one.
TEST(NetGameMessages, SelectionDifferences) {
  const uint32_t a = 1, b = 2, c = 3, d = 4, e = 5;
  struct Case {
    List before, after;
    uint8_t mode;
    List entries;
  };
  const Case cases[] = {
      {{a, b, c}, {a, b, c, d}, 2, {d}},
      {{a, b, c, d, e}, {a, c, e}, 3, {b, d}},
      {{a}, {a, b, c}, 0, {a, b, c}},          // difference 2 is not below 1
      {{a, b}, {a, b}, 1, {}},                 // unchanged
      {{a, b}, {b, a}, 0, {b, a}},             // same objects, another order
      {{a, b}, {}, 0, {}},                     // emptied
      {{}, {}, 1, {}},
      {{a, b, c, d}, {a, b, d, c}, 0, {a, b, d, c}},
      {{a, b, c, d}, {b, c, d}, 3, {a}},
  };
  for (const Case& k : cases) {
    List last = k.before;
    const NetSelectionDelta delta = NetSelectionDeltaOf(last, k.after);
    EXPECT_EQ(delta.mode, k.mode);
    EXPECT_EQ(delta.entries, k.entries);
    EXPECT_EQ(last, k.after);
    List stored = k.before;
    NetApplySelectionDelta(stored, delta.mode, delta.entries);
    EXPECT_EQ(stored, k.after);
  }
  // Each listed value removes one occurrence.
  List stored = {a, b, a, c};
  NetApplySelectionDelta(stored, 3, {a, c});
  EXPECT_EQ(stored, (List{b, a}));
}

TEST(NetGameMessages, SplitHalves) {
  List w = {0x00010002, 0x00030004, 0xFFFF0000};
  const List original = w;
  NetSplitHalves(w);
  // Low halves 2, 4, 0, then high halves 1, 3, 0xFFFF, as 16-bit words.
  EXPECT_EQ(w, (List{0x00040002, 0x00010000, 0xFFFF0003}));
  NetJoinHalves(w);
  EXPECT_EQ(w, original);
}

std::vector<uint8_t> Header(uint8_t type, uint32_t size) {
  std::vector<uint8_t> b(size, 0);
  b[0] = type;
  for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(size >> (8 * i));
  return b;
}

// Every type has its length check.
TEST(NetGameMessages, RecordsOfWrongLengthAreRefused) {
  auto order = [](uint16_t n, uint32_t size) {
    std::vector<uint8_t> b = Header(NET_MSG_ORDER, size);
    if (b.size() >= 48) {
      b[46] = uint8_t(n);
      b[47] = uint8_t(n >> 8);
    }
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool taken;
  };
  std::vector<uint8_t> sizeField = Header(NET_MSG_TEXT, 16);
  sizeField[4] = 99;
  std::vector<uint8_t> text = Header(NET_MSG_TEXT, 16);
  text[15] = 'x';
  std::vector<uint8_t> reputations = Header(NET_MSG_REPUTATIONS, 19);
  reputations[12] = 4;
  const Case cases[] = {
      {"order", order(0, 48), true},
      {"order with two entries", order(2, 56), true},
      {"order shorter than its header", order(0, 40), false},
      {"order count past its size", order(3, 56), false},
      {"order count 0xFFFF", order(0xFFFF, 48), false},
      {"save request", Header(NET_MSG_SAVE_REQUEST, 36), true},
      {"save request of odd length", Header(NET_MSG_SAVE_REQUEST, 35), false},
      {"save request without a name", Header(NET_MSG_SAVE_REQUEST, 32), false},
      {"design", Header(NET_MSG_DESIGN, 168), true},
      {"design without its name", Header(NET_MSG_DESIGN, 160), false},
      {"text", Header(NET_MSG_TEXT, 16), true},
      {"text without its zero", text, false},
      {"reputations", Header(NET_MSG_REPUTATIONS, 19), true},
      {"reputations longer than the record", reputations, false},
      {"unknown type", Header(9, 16), false},
      {"size field differs", sizeField, false},
      {"shorter than a header", std::vector<uint8_t>(8, 0), false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(NetCheckGameMessage(k.bytes.data(), uint32_t(k.bytes.size())) == nullptr, k.taken) << k.name;
  // Without a game every record is dropped by its handler, safely.
  for (const Case& k : cases) NetGameMessageDispatch(k.bytes.data(), uint32_t(k.bytes.size()), 3);
}

TEST(NetGameMessages, SaveNamesFromPeersBecomePlainFileNames) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Evening game 2", u"Evening game 2"},
      {u"../../etc/passwd", u"_._.._etc_passwd"},
      {u"..\\..\\x", u"_._.._x"},
      {u"C:\\autoexec", u"C__autoexec"},
      {u"...", u""},
      {u"name.", u"name"},
      {u"a/b", u"a_b"},
      {u"", u""},
      {std::u16string(200, u'x'), std::u16string(64, u'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NetSanitiseSaveName(in), out);
}

// Save requests of one player (each one writes a save on every machine):
// one is carried out per gap of game ticks, another player's count apart,
// and a new game starts afresh.
TEST(NetGameMessages, SaveRequestsAreLimitedPerPlayer) {
  static std::vector<int32_t> saves;
  saves.clear();
  NetGameMessageHooks hooks;
  hooks.saveRequest = [](int32_t player, const uint8_t*, int32_t, const std::u16string&) { saves.push_back(player); };
  SetNetGameMessageHooks(hooks);
  NetGameReset();
  std::vector<uint8_t> quick;
  ASSERT_EQ(NetSendSaveRequest(u"", 1, 2, &quick), 0) << "no lock step here: only the record";
  const int32_t start = CGame::m_nTick;
  struct Step {
    int32_t tick;
    int32_t player;
    bool carried;
  };
  const Step steps[] = {
      {0, 2, true},
      {1, 2, false},
      {kNetSaveRequestGapTicks - 1, 2, false},
      {kNetSaveRequestGapTicks - 1, 3, true},
      {kNetSaveRequestGapTicks, 2, true},
  };
  size_t expected = 0;
  for (const Step& k : steps) {
    CGame::m_nTick = start + k.tick;
    NetGameMessageDispatch(quick.data(), uint32_t(quick.size()), k.player);
    expected += k.carried;
    EXPECT_EQ(saves.size(), expected) << "tick " << k.tick << " player " << k.player;
  }
  NetGameReset();
  NetGameMessageDispatch(quick.data(), uint32_t(quick.size()), 2);
  EXPECT_EQ(saves.size(), expected + 1);
  CGame::m_nTick = start;
  SetNetGameMessageHooks(NetGameMessageHooks());
}

TEST(NetGameMessages, NetNumbers) {
  NetGameReset();
  CStoreable* first = new CStoreable();
  CStoreable* second = new CStoreable();
  first->m_nNetNumber = NetObjectMap.RegisterObject(first);
  EXPECT_EQ(first->m_nNetNumber, 1);
  // A second registration keeps the number and adds nothing.
  EXPECT_EQ(NetObjectMap.RegisterObject(first), 1);
  second->m_nNetNumber = NetObjectMap.RegisterObject(second);
  EXPECT_EQ(second->m_nNetNumber, 2);
  EXPECT_EQ(NetObjectMap.Size(), 2u);
  CStoreable* found = NetObjectMap.Find(2);
  EXPECT_EQ(found, second);
  found->Release();
  EXPECT_EQ(NetObjectMap.Find(3), nullptr);
  NetObjectMap.UnregisterObject(first);
  EXPECT_EQ(NetObjectMap.Find(1), nullptr);
  EXPECT_EQ(first->m_nNetNumber, 1) << "unregistering keeps the object's number";
  // Numbers are never reused within a game; a reset starts again at 1.
  first->m_nNetNumber = -1;
  EXPECT_EQ(NetObjectMap.RegisterObject(first), 3);
  NetGameReset();
  EXPECT_EQ(NetObjectMap.Size(), 0u);
  EXPECT_EQ(NetObjectMap.Counter(), 1);
  first->Release();
  second->Release();
}

// The saved map: damaged blocks are refused and leave it empty.
TEST(NetGameMessages, DamagedSavedMaps) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    int32_t ok;
  };
  const Case cases[] = {
      {"empty map", {7, 0}, 1},
      {"counter 0", {0, 0}, 0},
      {"count past the data", {5, 3}, 0},
      {"huge count", {5, 0xFFFFFFFF}, 0},
      {"truncated", {5}, 0},
  };
  for (const Case& k : cases) {
    uint32_t size = uint32_t(k.words.size() * 4);
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
    memcpy(block, k.words.data(), size);
    {
      CObjectStream stream(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
      EXPECT_EQ(NetObjectMap.Load(&stream), k.ok) << k.name;
    }
    MemFree(block);
    EXPECT_EQ(NetObjectMap.Size(), 0u) << k.name;
    if (k.ok) {
      EXPECT_EQ(NetObjectMap.Counter(), 7);
    }
  }
  NetGameReset();
}

// A join save carries the senders' stored selections: a block read back
// is written again as it was; damaged ones are refused.
TEST(NetGameMessages, JoinSaveSelections) {
  NetGameReset();
  CGame::m_bNetworkTransfer = 1;
  std::vector<uint32_t> words = {7, 0};
  for (int32_t list = 0; list < 16; ++list) {
    if (list == 2) words.insert(words.end(), {2, 5, 9});
    else words.push_back(0);
  }
  uint32_t size = uint32_t(words.size() * 4);
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size));
  memcpy(block, words.data(), size);
  {
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    EXPECT_EQ(NetReadNetworkSaveBlock(&in), 1);
  }
  MemFree(block);
  block = nullptr;
  size = 0;
  {
    CObjectStream out(new CMemoryStream(&block, &size, STREAM_WRITE, -1, 0));
    NetWriteNetworkSaveBlock(&out);
  }
  std::vector<uint32_t> again(size / 4);
  if (block) memcpy(again.data(), block, again.size() * 4);
  MemFree(block);
  EXPECT_EQ(again, words);
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    int32_t ok;
  };
  std::vector<uint32_t> good = {7, 0};
  good.resize(2 + 16, 0);
  std::vector<uint32_t> huge = good, cut = good, past = good;
  huge[5] = 0x10001;
  cut.pop_back();
  past[17] = 3;
  const Case cases[] = {{"sixteen empty lists", good, 1},
                        {"a list over 65,536", huge, 0},
                        {"fifteen lists", cut, 0},
                        {"a count past the data", past, 0}};
  for (const Case& k : cases) {
    uint32_t n = uint32_t(k.words.size() * 4);
    uint8_t* data = static_cast<uint8_t*>(MemAlloc(n + 1));
    memcpy(data, k.words.data(), n);
    {
      CObjectStream stream(new CMemoryStream(&data, &n, STREAM_READ, -1, 0));
      EXPECT_EQ(NetReadNetworkSaveBlock(&stream), k.ok) << k.name;
    }
    MemFree(data);
  }
  CGame::m_bNetworkTransfer = 0;
  NetGameReset();
}

TEST(NetGameMessages, OrderRecords) {
  NetGameReset();
  CCommand* command = new CCommand(6);
  command->m_nValues[0] = 0x1080;
  command->m_nValues[1] = 0x2080;
  std::vector<uint8_t> record;
  // No network: the record is built all the same.
  EXPECT_EQ(NetSendOrder(command, {}, 2, &record), 0);
  ASSERT_EQ(record.size(), 48u);
  EXPECT_EQ(record[0], NET_MSG_ORDER);
  EXPECT_EQ(record[8], 2);
  EXPECT_EQ(record[12], 6);
  EXPECT_EQ(record[14] | record[15] << 8, 0x1080);
  EXPECT_EQ(record[44], 1) << "an empty selection after an empty one is unchanged";
  EXPECT_EQ(NetCheckGameMessage(record.data(), uint32_t(record.size())), nullptr);
  EXPECT_EQ(NetSendOrder(nullptr, {}, 2, &record), 0);
  command->Release();
}

TEST(NetGameMessages, ReplayLines) {
  NetReplayLine line = NetParseReplayLine("45 1 4 0A0b0C");
  ASSERT_EQ(line.kind, NetReplayLine::PACKET);
  EXPECT_EQ(line.tick, 45);
  EXPECT_EQ(line.sender, 1);
  // Fewer digit pairs than the size: the rest stays zero.
  EXPECT_EQ(line.bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0}));
  // Damaged lines: no packet.
  const char* refused[] = {"45 1", "45", "", "45 1 -3 00", "45 1 99999999 00", "x 1 2 00", "99999999999 1 1 00"};
  for (const char* text : refused) EXPECT_NE(NetParseReplayLine(text).kind, NetReplayLine::PACKET) << text;
  // A digit that is no hexadecimal one ends the bytes there.
  EXPECT_EQ(NetParseReplayLine("7 2 3 01zz03").bytes, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(NetParseReplayLine("anything else").kind, NetReplayLine::OTHER);
  // The forms are tried in order: a line of three numbers is a packet.
  EXPECT_EQ(NetParseReplayLine("1 2 0").kind, NetReplayLine::PACKET);

  // The writer's lines read back as what they were made from.
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0xA5, 0xFF};
  line = NetParseReplayLine(replay_lines::Packet(-1, 3, bytes).c_str());
  ASSERT_EQ(line.kind, NetReplayLine::PACKET);
  EXPECT_EQ(line.tick, -1);
  EXPECT_EQ(line.sender, 3);
  EXPECT_EQ(line.bytes, bytes);
  line = NetParseReplayLine(replay_lines::Srand(-77).c_str());
  EXPECT_EQ(line.kind, NetReplayLine::SRAND);
  EXPECT_EQ(line.value, -77);
  line = NetParseReplayLine(replay_lines::Reputation(3, {{0x1A, 5}, {0xFFFFFFFF, -7}}).c_str());
  ASSERT_EQ(line.kind, NetReplayLine::REPUTATION);
  EXPECT_EQ(line.value, 3);
  EXPECT_EQ(line.pairs, (std::vector<std::pair<uint32_t, int32_t>>{{0x1A, 5}, {0xFFFFFFFF, -7}}));
  EXPECT_TRUE(NetParseReplayLine(replay_lines::Reputation(2, {}).c_str()).pairs.empty());
  line = NetParseReplayLine(replay_lines::UserPlayer(4, "Ann").c_str());
  EXPECT_EQ(line.kind, NetReplayLine::USER_PLAYER);
  EXPECT_EQ(line.value, 4);
  EXPECT_EQ(line.name, "Ann");
}

// Lines end with a line feed, which is not kept; one longer than the
// reader's buffer is cut after 32 767 characters and its rest is the next
// line; a last line without a line feed is read too.
TEST(NetGameMessages, ReplayFileLines) {
  const size_t cut = kNetReplayLineLimit - 1;
  const std::string longLine = std::string(cut, 'a') + "bcd";
  const std::string exact(cut, 'e');
  std::string text = "first\r\n\n" + longLine + "\n" + exact + "\nlast";
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(uint32_t(text.size())));
  std::memcpy(block, text.data(), text.size());
  uint32_t size = uint32_t(text.size());
  std::vector<std::string> lines;
  {
    CMemoryStream stream(&block, &size, STREAM_READ, -1, 0);
    for (std::string line; NetReadReplayLine(&stream, &line);) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first\r", "", std::string(cut, 'a'), "bcd", exact, "", "last"}));
  MemFree(block);
}

}  // namespace net_game_messages_test
