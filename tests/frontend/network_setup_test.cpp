// The network set-up's messages and rules without pages: every message form
// read back as written, damaged and short messages refused, chat escaping
// and smileys, the slot rules, the host's relay rule and the description
// every machine builds from the start data; what the host passes on of a
// player whose link to this machine stands only later, and two players
// joining side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "frontend/network_messages.h"
#include "frontend/network_pages.h"
#include "game/objects/state_hash.h"
#include "game/session/game_description.h"
#include "net/net_session.h"

namespace network_setup_test {

// All 16 bytes get the same value, so GUIDs made from different numbers differ in each byte and
// are easy to tell apart in a failure. G(0) would be the zero GUID, which several decoders below
// refuse, so the tests pass non-zero numbers.
GUID G(uint8_t b) {
  GUID g;
  std::memset(&g, b, sizeof g);
  return g;
}

// Each block fills one form, encodes it, decodes the bytes into a fresh object and compares the
// fields. Where the size is written out as a number, a layout change made alike in encoder and
// decoder still fails here.
TEST(NetworkSetupMessages, EveryFormReadsBackAsWritten) {
  WizSettings s;
  // An option value counts as present through its own bit, here option 2 to go with options[2].
  // The level and the random positions have no bit set and must still read back: the form carries
  // them whatever the flags say.
  s.flags = WIZ_SET_GAME_TYPE | WIZ_SET_OPTIONS | WizOptionFlag(2);
  s.gameType = G(7);
  s.level = G(9);
  s.randomPositions = 1;
  s.options[2] = 3;
  WizSettings s2;
  std::vector<uint8_t> m = EncodeSettings(s);
  ASSERT_EQ(kWizSettingsSize, m.size());
  ASSERT_TRUE(DecodeSettings(m.data(), uint32_t(m.size()), &s2));
  EXPECT_EQ(s.flags, s2.flags);
  EXPECT_EQ(s.gameType, s2.gameType);
  EXPECT_EQ(s.level, s2.level);
  EXPECT_EQ(1, s2.randomPositions);
  EXPECT_EQ(3, s2.options[2]);

  WizSessionState st;
  st.gameType = G(1);
  st.kinds[3] = WIZ_SLOT_HUMAN;
  st.ids[3] = 0x00400002;
  st.races[3] = 2;
  // Bit n belongs to slot n, so 0x8 (1 << 3) marks slot 3 filled above as ready.
  st.readyMask = 0x8;
  WizSessionState st2;
  m = EncodeSessionState(st);
  ASSERT_EQ(kWizSessionStateSize, m.size());
  ASSERT_TRUE(DecodeSessionState(m.data(), uint32_t(m.size()), &st2));
  EXPECT_EQ(0x00400002u, st2.ids[3]);
  EXPECT_EQ(2, st2.races[3]);
  EXPECT_EQ(0x8, st2.readyMask);

  WizGameStart g;
  g.seed = 1234;
  g.game = G(5);
  g.kinds[1] = WIZ_SLOT_COMPUTER;
  g.ids[1] = 3;
  // A negative index shows that the sign survives the trip through the bytes.
  g.saveIndexes[1] = -1;
  WizGameStart g2;
  m = EncodeGameStart(g);
  ASSERT_EQ(kWizGameStartSize, m.size());
  ASSERT_TRUE(DecodeGameStart(m.data(), uint32_t(m.size()), &g2));
  EXPECT_EQ(1234u, g2.seed);
  EXPECT_EQ(G(5), g2.game);
  EXPECT_EQ(-1, g2.saveIndexes[1]);

  WizPlayerInfo p;
  p.id = 0x00400003;
  p.name = u"Ann";
  p.address = u"10.0.0.2";
  WizPlayerInfo p2;
  m = EncodePlayerInfo(p);
  // The 11 units of two bytes are the characters of both strings, 3 of the name and 8 of the
  // address. Their terminators are part of the fixed 40, so the message has 62 bytes.
  EXPECT_EQ(40u + 2 * 11, m.size());  // the senders' size, zero tail included
  ASSERT_TRUE(DecodePlayerInfo(m.data(), uint32_t(m.size()), &p2));
  EXPECT_EQ(u"Ann", p2.name);
  EXPECT_EQ(u"10.0.0.2", p2.address);

  std::vector<GUID> files{G(1), G(2)}, files2;
  m = EncodePlayerData(files);
  ASSERT_TRUE(DecodePlayerData(m.data(), uint32_t(m.size()), &files2));
  EXPECT_EQ(files, files2);

  std::vector<WizFileHash> hashes(2), hashes2;
  hashes[0].guid = G(4);
  hashes[0].hash[31] = 0xAB;
  hashes[1].guid = G(6);
  hashes[1].kind = WIZ_FILE_COMPUTER;
  m = EncodeFileHashes(hashes);
  // After a head of 5 bytes each file takes 49: one for the kind, 16 for the GUID and 32 for the
  // hash. Two files make 103 bytes. The mark in hash[31] above sits in the last hash byte, where
  // an entry size off by one would lose it.
  ASSERT_EQ(5u + 2 * 49, m.size());
  ASSERT_TRUE(DecodeFileHashes(m.data(), uint32_t(m.size()), &hashes2));
  ASSERT_EQ(2u, hashes2.size());
  EXPECT_EQ(G(6), hashes2[1].guid);
  EXPECT_EQ(0xAB, hashes2[0].hash[31]);
  EXPECT_EQ(WIZ_FILE_COMPUTER, hashes2[1].kind);

  // 15 is the highest player index the decoder takes; the next test has 16 refused.
  const std::vector<WizSavedGameRef> saves{{G(8), 2}, {G(9), 15}};
  std::vector<WizSavedGameRef> saves2;
  uint32_t savesId = 0;
  m = EncodeNetworkSaves(0x00400004, saves);
  // A head of 20 bytes, then for each save a GUID of 16 and an index of 4: 60 bytes for two.
  ASSERT_EQ(20u + 2 * 20, m.size());
  ASSERT_TRUE(DecodeNetworkSaves(m.data(), uint32_t(m.size()), &savesId, &saves2));
  EXPECT_EQ(0x00400004u, savesId);
  EXPECT_EQ(saves, saves2);

  WizSavedGameChoice choice, choice2;
  choice.id = 0x00400001;
  choice.guid = G(8);
  choice.name = u"Evening";
  m = EncodeSavedGameChoice(choice);
  // The name starts at byte 28, after the head of 12 and the GUID of 16. "Evening" takes 8 units
  // with its terminator, so the message has 44 bytes.
  ASSERT_EQ(12u + 16 + 2 * 8, m.size());
  ASSERT_TRUE(DecodeSavedGameChoice(m.data(), uint32_t(m.size()), &choice2));
  EXPECT_EQ(choice.id, choice2.id);
  EXPECT_EQ(G(8), choice2.guid);
  EXPECT_EQ(u"Evening", choice2.name);

  std::vector<uint8_t> payload{1, 2, 3}, payload2;
  uint32_t reputationsId = 0;
  m = EncodeAgentReputations(0x00400003, payload);
  ASSERT_EQ(12u + 3, m.size());
  ASSERT_TRUE(DecodeAgentReputations(m.data(), uint32_t(m.size()), &reputationsId, &payload2));
  EXPECT_EQ(0x00400003u, reputationsId);
  EXPECT_EQ(payload, payload2);

  uint32_t step = 0;
  m = EncodeCountdown(4);
  ASSERT_TRUE(DecodeCountdown(m.data(), uint32_t(m.size()), &step));
  EXPECT_EQ(4u, step);
}

// Each damaged message is refused as a whole.
TEST(NetworkSetupMessages, DamagedMessagesAreRefused) {
  // The message is taken by value, so the patch lands on a copy: one good message serves many
  // cases, and calls can be nested to change several bytes.
  auto patched = [](std::vector<uint8_t> m, size_t at, uint8_t value) {
    m[at] = value;
    return m;
  };
  auto cut = [](std::vector<uint8_t> m, size_t n) {
    m.resize(m.size() - n);
    return m;
  };
  WizSlotRequest slot;
  slot.kind = WIZ_SLOT_HUMAN;
  slot.id = 0x00400002;
  const std::vector<uint8_t> slotMessage = EncodeSlotRequest(slot);
  WizSettings settings;
  settings.flags = WIZ_SET_OPTIONS | WizOptionFlag(0);
  const std::vector<uint8_t> settingsMessage = EncodeSettings(settings);
  WizPlayerInfo info;
  info.name = u"Bo";
  const std::vector<uint8_t> infoMessage = EncodePlayerInfo(info);
  const std::vector<uint8_t> dataMessage = EncodePlayerData({G(3)});
  WizGameStart start;
  const std::vector<uint8_t> startMessage = EncodeGameStart(start);
  std::vector<WizFileHash> two(2);
  two[0].guid = G(1);
  two[1].guid = G(2);
  const std::vector<uint8_t> hashMessage = EncodeFileHashes(two);
  const std::vector<uint8_t> savesMessage = EncodeNetworkSaves(0x00400002, {{G(4), 1}});
  const std::vector<uint8_t> reputationsMessage = EncodeAgentReputations(0x00400002, {1, 2, 3, 4});
  // A message whose only defect is its length: the first eight bytes come from a good one, and the
  // size at byte 8 is written low byte first to agree with the real payload. Without that the size
  // check would refuse it and the limit would go untested. Two bytes are enough only while the
  // limit plus one stays below 65536.
  std::vector<uint8_t> hugeReputations(12 + kWizMaxReputationBytes + 1, 0);
  std::copy(reputationsMessage.begin(), reputationsMessage.begin() + 8, hugeReputations.begin());
  hugeReputations[8] = uint8_t((kWizMaxReputationBytes + 1) & 0xFF);
  hugeReputations[9] = uint8_t((kWizMaxReputationBytes + 1) >> 8);
  WizSavedGameChoice choice;
  choice.guid = G(4);
  choice.name = u"Ab";
  const std::vector<uint8_t> choiceMessage = EncodeSavedGameChoice(choice);
  std::vector<uint8_t> longName = EncodeSavedGameChoice(choice);
  // The size field is made to agree here too: 16 + 2 * 258 is 532, or 0x214, so byte 8 gets 0x14
  // and byte 9 gets 0x02.
  longName.resize(12 + 16 + 2 * 258);
  longName[8] = uint8_t((16 + 2 * 258) & 0xFF);
  longName[9] = uint8_t((16 + 2 * 258) >> 8);
  // The loop stops short of the last unit, which stays zero as the terminator. Units at bytes 28
  // to 540 become 'x', which makes a well-formed name of 257 units that only the length rule can
  // refuse.
  for (size_t i = 28; i + 2 < longName.size(); i += 2) longName[i] = 'x';

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> longer = slotMessage;
  longer.push_back(0);
  // The offsets follow the encoded layout, low byte first, so a form that changes needs its
  // offsets moved here. Four nested patches of 0xFF make a 32-bit -1, and 0x80 in byte 39, the top
  // byte of the index, makes it negative. The odd-length choice also lowers its size byte by one,
  // so that the oddness is what is refused and not a size that disagrees.
  const Case cases[] = {
      {"slot request cut short", cut(slotMessage, 1)},
      {"slot request with a trailing byte", longer},
      {"slot number 8", patched(slotMessage, 4, 8)},
      {"slot kind 4", patched(slotMessage, 6, 4)},
      {"another message's word", patched(slotMessage, 2, 2)},
      {"settings cut short", cut(settingsMessage, 4)},
      {"a present option value of -1", patched(patched(patched(patched(settingsMessage, 42, 0xFF), 43, 0xFF), 44, 0xFF), 45, 0xFF)},
      {"game start cut short", cut(startMessage, 1)},
      {"game start slot kind 9", patched(startMessage, 40, 9)},
      {"player info name without terminator", patched(patched(infoMessage, 24, 'x'), 25, 0)},
      {"player info name count past the end", patched(infoMessage, 12, 200)},
      {"player info name count 0", patched(infoMessage, 12, 0)},
      {"player info with a non-zero tail", patched(infoMessage, infoMessage.size() - 1, 1)},
      {"player data count past the end", patched(dataMessage, 16, 2)},
      {"player data payload size off", patched(dataMessage, 4, 9)},
      {"countdown step 7", patched(EncodeCountdown(1), 4, 7)},
      {"ready cut short", cut(EncodeReady(WizReady{}), 1)},
      {"file request cut short", cut(EncodeFileRequest(G(1)), 1)},
      {"file hashes cut short", cut(hashMessage, 1)},
      {"file hashes counting three", patched(hashMessage, 4, 3)},
      {"file hashes counting 65", patched(hashMessage, 4, 65)},
      {"file hashes naming one GUID twice", EncodeFileHashes({two[0], two[0]})},
      {"file hashes with a zero GUID", EncodeFileHashes({WizFileHash{}})},
      {"file hashes of kind 3", patched(hashMessage, 5, 3)},
      {"network saves cut short", cut(savesMessage, 1)},
      {"network saves counting two", patched(savesMessage, 12, 2)},
      {"network saves payload size off", patched(savesMessage, 8, 9)},
      {"network saves counting 2^32 - 1", patched(patched(patched(patched(savesMessage, 12, 0xFF), 13, 0xFF), 14, 0xFF), 15, 0xFF)},
      {"network saves with a zero GUID", EncodeNetworkSaves(1, {{GUID{}, 1}})},
      {"network saves with player index 16", patched(savesMessage, 36, 16)},
      {"network saves with a negative player index", patched(savesMessage, 39, 0x80)},
      {"saved-game choice cut short", cut(choiceMessage, 2)},
      {"saved-game choice name without terminator", patched(choiceMessage, choiceMessage.size() - 2, 'x')},
      {"saved-game choice with a zero inside the name", patched(choiceMessage, 28, 0)},
      {"saved-game choice of an odd length", patched(cut(choiceMessage, 1), 8, uint8_t(choiceMessage[8] - 1))},
      {"saved-game choice naming a zero GUID", EncodeSavedGameChoice(WizSavedGameChoice{})},
      {"saved-game choice with a name of 257 units", longName},
      {"agent reputations cut short", cut(reputationsMessage, 1)},
      {"agent reputations payload size off", patched(reputationsMessage, 8, 3)},
      {"agent reputations past the size limit", hugeReputations},
      {"an empty message", {}},
  };
  for (const Case& c : cases) {
    // The empty case is passed as a null pointer with length 0, so each decoder has to check the
    // length before it reads a byte.
    const uint8_t* d = c.bytes.empty() ? nullptr : c.bytes.data();
    const uint32_t n = uint32_t(c.bytes.size());
    WizSlotRequest a;
    WizSettings b;
    WizGameStart e;
    WizPlayerInfo f;
    std::vector<GUID> g;
    uint32_t step = 0;
    WizReady r;
    GUID guid;
    WizSessionState st;
    std::vector<WizFileHash> h;
    uint32_t savesId = 0;
    std::vector<WizSavedGameRef> saves;
    WizSavedGameChoice savedChoice;
    std::vector<uint8_t> reputations;
    // Each case goes through the decoders of the other forms as well, so damage to one form must
    // not turn it into a valid message of another. The chain stops at the first decoder that
    // accepts; on a failure, try them singly to find which one it was.
    const bool taken = DecodeAgentReputations(d, n, &savesId, &reputations) || DecodeFileHashes(d, n, &h) || DecodeSlotRequest(d, n, &a) || DecodeSettings(d, n, &b) || DecodeGameStart(d, n, &e) ||
                       DecodePlayerInfo(d, n, &f) || DecodePlayerData(d, n, &g) || DecodeCountdown(d, n, &step) ||
                       DecodeReady(d, n, &r) || DecodeFileRequest(d, n, &guid) || DecodeSessionState(d, n, &st) ||
                       DecodeNetworkSaves(d, n, &savesId, &saves) || DecodeSavedGameChoice(d, n, &savedChoice);
    EXPECT_FALSE(taken) << c.what;
  }
}

TEST(NetworkSetupChat, PeersTextNeverOpensATagAndSmileysBecomePictures) {
  // Of the four lines only the first two have both a smiley and a picture. The third has no smiley
  // before its tag and the last has no tag, so neither becomes an entry.
  const SmileyTable table = ParseSmileyTable(u":-)<ico 0 a 1>\n:)<ico 0 a 2>\n<ico 0 a 3>\nnone\n");
  ASSERT_EQ(2u, table.smileys.size());  // the line with an empty smiley is left out
  // The search goes on right behind a replaced smiley, so two in a row both change. The tags put
  // in are not escaped, though a "<" typed by the peer is.
  EXPECT_EQ(u"<ico 0 a 2><ico 0 a 2>", ReplaceSmileys(table, u":):)", true));
  // A lone ":" begins both smileys but completes neither. The comparison has to stop at the end of
  // the text and leave the character as it is.
  EXPECT_EQ(u":", ReplaceSmileys(table, u":", true));
  // The first listed wins: the longer one before the shorter one it begins with.
  EXPECT_EQ(u"<ico 0 a 1>", ReplaceSmileys(table, u":-)", true));
  // A peer's markup shows as typed.
  EXPECT_EQ(u"<<>b>x<<>/b>", ReplaceSmileys(table, u"<b>x</b>", true));
  EXPECT_EQ(u"hello", ReplaceSmileys(ParseSmileyTable(u""), u"hello", true));

  // Picture tags vanish and leave the text around them, while a paragraph goes together with the
  // words inside it: "a ", "b " and "c" remain.
  EXPECT_EQ(u"a b c", StripChatMarkup(u"a <ico 0 a 1>b <p>para<p/>c"));
  // A closing mark with no paragraph opened before it is ordinary text and stays.
  EXPECT_EQ(u"x<p/>", StripChatMarkup(u"x<p/>"));
  // Two address forms are understood: a HostName field that ends at the semicolon, and a host
  // between the two slashes and the port's colon.
  EXPECT_EQ("host.example", HostNameOfAddress("x-directplay:/provider=udp;HostName=host.example;port=2300"));
  EXPECT_EQ("10.1.2.3", HostNameOfAddress("udp://10.1.2.3:6073"));
}

TEST(NetworkSetupRules, NameAndPortAndResultTexts) {
  struct Case {
    std::u16string text, name;
    int32_t port;
  } const cases[] = {
      {u"Game:2300", u"Game", 2300}, {u"Game", u"Game", 0}, {u"Game:", u"Game", 0},
      {u"Game:x", u"Game", 0},       {u":2300", u"", 2300},
  };
  for (const Case& c : cases) {
    std::u16string name;
    // The port starts at a value no case expects, so a split that leaves it unwritten when the
    // text has no usable port fails instead of passing by luck.
    int32_t port = -7;
    SplitNameAndPort(c.text, &name, &port);
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.port, port);
  }
  EXPECT_STREQ("translateInvalidPassword", ConnectResultText(int32_t(DPNERR_INVALIDPASSWORD)));
  EXPECT_STREQ("translateDynamicConnectionMissingLandFile", ConnectResultText(-3));
  // A code without a text gives null and not an empty string, so a caller has to check before
  // using the result.
  EXPECT_EQ(nullptr, ConnectResultText(-9));
}

TEST(NetworkSetupRules, SlotRequestsMoveThePlayerAndHisReadyState) {
  CWizardSlot slots[kWizSlots];
  uint32_t ready = 0;
  // The result tells whether anything changed: 1 for the first request, 0 when the same one is
  // given again.
  ASSERT_EQ(1, ApplySlotRequest(slots, &ready, 0, WIZ_SLOT_HUMAN, 4, 0));
  ASSERT_EQ(0, ApplySlotRequest(slots, &ready, 0, WIZ_SLOT_HUMAN, 4, 0));  // nothing changed
  // Bit n of the mask stands for slot n, so 1 makes the player in slot 0 ready. After his move to
  // slot 2 the mask must be 1 << 2, which is 4, with bit 0 cleared.
  ready = 1;
  // A ready player moves: still ready, his old slot open.
  ASSERT_EQ(1, ApplySlotRequest(slots, &ready, 2, WIZ_SLOT_HUMAN, 4, 1));
  EXPECT_EQ(WIZ_SLOT_OPEN, slots[0].kind);
  EXPECT_EQ(4, slots[2].id);
  EXPECT_EQ(0x4u, ready);
  // An unready one moves: both bits clear.
  ready = 0;
  ASSERT_EQ(1, ApplySlotRequest(slots, &ready, 5, WIZ_SLOT_HUMAN, 4, 1));
  EXPECT_EQ(0u, ready);
  // Slot 0 became open when player 4 left it, and the search gives the lowest open slot, though
  // slot 1 is open as well.
  EXPECT_EQ(0, FindOpenSlot(slots, kWizSlots));
  EXPECT_EQ(5, FindPlayerSlot(slots, 4));
  EXPECT_EQ(-1, FindPlayerSlot(slots, 3));
  // Bad slots and humans without a player number change nothing.
  EXPECT_EQ(0, ApplySlotRequest(slots, &ready, 8, WIZ_SLOT_OPEN, 0, 0));
  EXPECT_EQ(0, ApplySlotRequest(slots, &ready, 1, WIZ_SLOT_HUMAN, -1, 0));
}

TEST(NetworkSetupRules, TheHostRelaysOnlyAPlayersOwnMove) {
  CWizardSlot slots[kWizSlots];
  // Slot 3 and those after it keep their default state, which is open; the first case relies on
  // that.
  slots[0] = {WIZ_SLOT_HUMAN, 0, 0, -1};  // the host
  slots[1] = {WIZ_SLOT_HUMAN, 2, 0, -1};  // the sender
  slots[2] = {WIZ_SLOT_COMPUTER, 3, 0, -1};
  WizSlotRequest r;
  r.kind = WIZ_SLOT_HUMAN;
  // The sender is player 2 throughout, sitting in slot 1. `number` is the player the request
  // speaks of, handed to the rule apart from the request itself. A request for the slot he already
  // holds is how he changes his race.
  struct Case {
    uint8_t slot;
    int32_t kind, number;
    bool relayed;
    const char* what;
  } const cases[] = {
      {3, WIZ_SLOT_HUMAN, 2, true, "into an open slot"},
      {1, WIZ_SLOT_HUMAN, 2, true, "his own race"},
      {0, WIZ_SLOT_HUMAN, 2, false, "into the host's slot"},
      {2, WIZ_SLOT_HUMAN, 2, false, "over a computer"},
      {3, WIZ_SLOT_HUMAN, 0, false, "moving another player"},
      {1, WIZ_SLOT_OPEN, 2, false, "opening a slot"},
      {3, WIZ_SLOT_COMPUTER, 2, false, "adding a computer"},
  };
  for (const Case& c : cases) {
    r.slot = c.slot;
    r.kind = c.kind;
    EXPECT_EQ(c.relayed, MayRelaySlotRequest(slots, 2, r, c.number)) << c.what;
  }
}

// Every machine builds the same description from the same slots; only the
// local player number differs.
TEST(NetworkSetupRules, EveryMachineBuildsTheSameDescription) {
  // The start points have gaps on purpose: slots go to the present points in rising order, so a
  // slot number and a game player number must not be mixed up. Only point 3 has race 2 of its own,
  // which the fixed-race check further down relies on.
  CLevelHeader header;
  for (int32_t j : {0, 2, 3, 5}) {
    header.starts[j].present = 1;
    header.starts[j].race = j == 3 ? 2 : 1;
  }
  CWizardSlot slots[kWizSlots];
  // The values are the kind, the player's number, the race row and a save index, with -1 for none.
  // The race rows 2, 0 and 1 cover the second playable race, random and the first playable race.
  slots[0] = {WIZ_SLOT_HUMAN, 0, 2, -1};
  slots[1] = {WIZ_SLOT_HUMAN, 1, 0, -1};
  slots[2] = {WIZ_SLOT_COMPUTER, 3, 1, -1};
  const std::vector<int32_t> races{1, 2};
  std::vector<CComputerPlayerEntry> computers(1);
  computers[0].fileName = "Scripts\\AIPlayers\\Demo.zco";
  const std::u16string names[kWizSlots] = {u"Host", u"Guest"};
  CGameDescription a, b;
  int32_t localA = 0, localB = 0;
  // Both calls get the same input except for the local player's number, 0 for the host and 1 for
  // the guest. What comes back through the last argument is that player's place in the game, not
  // his slot.
  ASSERT_EQ(1, FillSetupDescription(header, slots, races, 1, computers, names, 0, &a, &localA));
  ASSERT_EQ(1, FillSetupDescription(header, slots, races, 1, computers, names, 1, &b, &localB));
  EXPECT_EQ(2, localA);  // start point 0 is the neutral player's: slots take 2, 3, 5
  EXPECT_EQ(3, localB);
  // Comparing state hashes covers what the description hashes in one step. The local number must
  // stay out of that hash, or no two machines would ever agree.
  CStateHash ha, hb;
  a.HashState(ha);
  b.HashState(hb);
  EXPECT_EQ(ha.Value(), hb.Value());
  // The description counts kinds in its own way: 2 is a human here and 3 a computer player,
  // whatever values the WIZ_SLOT constants have.
  EXPECT_EQ(2, a.m_Players[2].nKind);
  EXPECT_EQ(2, a.m_Players[2].nRace);  // row 2: the second playable race
  EXPECT_EQ(0, a.m_Players[3].nRace);  // row 0: random
  EXPECT_EQ(3, a.m_Players[5].nKind);
  EXPECT_STREQ("Scripts\\AIPlayers\\Demo.zco", a.m_Players[5].strPlayerScript.c_str());
  // Races fixed: the start points' own.
  CGameDescription c;
  // With the race choice off, the guest's row 0 (random) is ignored and he gets race 2 from start
  // point 3.
  FillSetupDescription(header, slots, races, 0, computers, names, 0, &c, &localA);
  EXPECT_EQ(2, c.m_Players[3].nRace);
  // A player without a slot among the level's start points cannot start.
  EXPECT_EQ(0, FillSetupDescription(header, slots, races, 1, computers, names, 6, &c, &localA));
}

// The join page reads the running game's description: slots of non-zero
// kind are shown in order, only a free one can be picked, a pick replaces
// the previous one, and a game without a free slot leaves nothing picked.
TEST(NetworkSetupRules, JoinPageSlotsAndPicks) {
  // The record is read at fixed byte offsets: slot kinds from 42, races from 57, identities of
  // four bytes each from 72. Bytes left at zero are slots the game does not use.
  uint8_t record[374] = {};
  record[42 + 1] = 1;  // the host
  record[42 + 2] = 2;  // a computer player
  record[42 + 4] = 3;  // free
  record[42 + 6] = 3;  // free
  record[57 + 4] = 2;
  // The identity of slot 1 lies at byte 76, low byte first: 0x11 in its first byte and 0x40 in its
  // third read as 0x00400011.
  record[72 + 4 * 1] = 0x11, record[72 + 4 * 1 + 2] = 0x40;
  record[20] = 5;
  record[26] = 0xAB;
  record[373] = 1;
  CJoinGameInfo info;
  ReadJoinGameInfo(record, &info);
  EXPECT_EQ(info.slots[1].id, 0x00400011u);
  EXPECT_EQ(info.slots[4].race, 2);
  EXPECT_EQ(info.options[0], 5);
  EXPECT_EQ(info.level.Data1, 0xABu);
  EXPECT_EQ(info.raceChoice, 1);
  // The list turns a row of the page into a slot number. Slots 0, 3 and 5 have kind zero and take
  // no row, so row 2 is slot 4 and row 3 is slot 6.
  const std::vector<int32_t> shown = JoinPageSlots(info);
  ASSERT_EQ(shown, (std::vector<int32_t>{1, 2, 4, 6}));
  CJoinPagePick pick;
  const struct {
    int32_t position;
    bool picked;
    int32_t slot;
  } clicks[] = {{0, false, -1}, {1, false, -1}, {2, true, 4}, {3, true, 6}, {4, false, 6}, {-1, false, 6}};
  // One pick is carried through the clicks, so their order matters: rows 0 and 1 are refused while
  // nothing is picked, and rows 4 and -1, both outside the list, must leave slot 6 picked.
  for (const auto& c : clicks) {
    EXPECT_EQ(PickJoinSlot(info, shown, c.position, &pick), c.picked) << "position " << c.position;
    EXPECT_EQ(pick.slot, c.slot) << "position " << c.position;
  }
  record[42 + 4] = record[42 + 6] = 1;
  ReadJoinGameInfo(record, &info);
  CJoinPagePick none;
  for (int32_t p = 0; p < 4; ++p) EXPECT_FALSE(PickJoinSlot(info, JoinPageSlots(info), p, &none));
  EXPECT_EQ(none.slot, -1);
}

// The race of the join page's race row: random, a race, or any but one.
TEST(NetworkSetupRules, JoinRaceOfRow) {
  // Race 3 is missing so that rows and race numbers differ: row 3 means the third playable race,
  // which is race 4.
  const std::vector<int32_t> races = {1, 2, 4};
  const struct {
    int32_t row;
    uint32_t draw;
    int32_t race;
  } cases[] = {
      {0, 0, 1}, {0, 4, 2}, {0, 2, 4},  // random: playable number 1 + draw mod 3
      {1, 9, 1}, {3, 9, 4},             // that race whatever the draw
      {4, 0, 2}, {4, 1, 4},             // not the first: among 2 and 4
      {6, 0, 1}, {6, 3, 2},             // not the third: among 1 and 2
  };
  // With n races, row 0 is random, rows 1 to n name a race and rows n + 1 to 2n leave one out. Row
  // 6 with draw 3 leaves out race 4, and 3 mod 2 picks the second of {1, 2}, race 2.
  for (const auto& c : cases) EXPECT_EQ(ChooseJoinRace(c.row, races, c.draw), c.race) << c.row << "/" << c.draw;
  // With one race, row 2 is the row that leaves it out. The empty rest must not be used for the
  // modulo, so that race is given for either draw.
  EXPECT_EQ(ChooseJoinRace(2, {3}, 7), 3) << "one race: no exclusion leaves it";
  EXPECT_EQ(ChooseJoinRace(2, {3}, 0), 3);
  // What a late player's choice becomes on every machine: the peer's value
  // counts only when the game lets joiners choose and names a playable race.
  const struct {
    int32_t chosen, allowed, race;
    const char* what;
  } taken[] = {
      {2, 1, 2, "his choice"},
      {2, 0, 1, "the position's own without a choice"},
      {3, 1, 1, "a race nobody may play"},
      {-1, 1, 1, "no choice (the command line's join)"},
      {0x10000, 1, 1, "out of range"},
  };
  // The second argument, 1, is the race of the position itself, which is what each refused choice
  // falls back to.
  for (const auto& c : taken) EXPECT_EQ(JoinerRace(c.chosen, 1, c.allowed, races), c.race) << c.what;
}

// A saved network game can be continued only when, for every human game
// player of the save, some player's machine holds it at that index.
TEST(NetworkSetupRules, ASavedGameNeedsEveryPlayersSave) {
  // One list for each wizard slot, each entry a game's GUID with the player index it was saved
  // for. Game 1 is spread over two machines, index 1 in slot 0 and index 2 in slot 4, so neither
  // could satisfy the check alone.
  std::vector<WizSavedGameRef> lists[kWizSlots];
  lists[0] = {{G(1), 1}, {G(2), 3}};
  lists[4] = {{G(1), 2}};
  // The presence arrays go by game player index, not by wizard slot; a 1 marks a human whose save
  // is needed.
  int32_t two[16] = {};
  two[1] = two[2] = 1;
  int32_t three[16] = {};
  three[1] = three[2] = three[3] = 1;
  // No list holds index 0 of game 1, so this case passes only because index 0 is skipped.
  int32_t withNeutral[16] = {};
  withNeutral[0] = withNeutral[1] = withNeutral[2] = 1;
  const struct {
    const char* what;
    int32_t network;
    uint8_t guid;
    const int32_t* presence;
    bool available;
  } cases[] = {
      {"both players' machines hold it", 1, 1, two, true},
      {"a third player nobody holds", 1, 1, three, false},
      {"not a network save", 0, 1, two, false},
      {"another game's save", 1, 2, two, false},
      {"the neutral index is not asked", 1, 1, withNeutral, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSaveAvailableToPlayers(c.network, G(c.guid), c.presence, lists, kWizSlots), c.available) << c.what;
  EXPECT_TRUE(PlayerHasSave(G(2), 3, lists, kWizSlots));
  // The GUID alone is not enough: game 2 is held, but for index 3 and not for 1.
  EXPECT_FALSE(PlayerHasSave(G(2), 1, lists, kWizSlots));
  // The holder of game 1 at index 2 sits in slot 4, just past the four lists passed here.
  EXPECT_FALSE(PlayerHasSave(G(1), 2, lists, 4)) << "only the lists given count";
}

// A joined machine's wizard handlers: messages from a player who is not the
// host, messages naming another player than their sender, and damaged ones
// change nothing; the host's own and a player's own are taken.
TEST(NetworkSetupHandlers, NonHostSpoofedAndDamagedMessagesChangeNothing) {
  const DPNID host = 0x00400001, me = 0x00400002, other = 0x00400003;
  // The session and the set-up state are globals shared with the other tests, so what is changed
  // here is kept and put back at the end.
  const uint32_t keptFlags = NetSession.m_flags;
  const DPNID keptHost = NetSession.m_hostDpnid, keptLocal = NetSession.m_localDpnid;
  NetSession.m_flags &= ~uint32_t(NET_HOST);
  NetSession.m_hostDpnid = host;
  NetSession.m_localDpnid = me;
  const DPNID ids[3] = {host, me, other};
  for (int n = 0; n < 3; ++n) {
    // Both directions are filled in, slot to identity and identity to slot, so that a sender's
    // slot number and an identity inside a message can be matched with each other.
    NetSession.m_slots[n].dpnid = ids[n];
    NetSession.m_mapDPID2Slot[ids[n]] = n;
  }
  ASSERT_EQ(1, RegisterNetworkWizardMessages());
  // Copied after the registration, so that nothing the registration does to the state is blamed on
  // a message.
  const CNetSetup before = g_NetSetup;
  // The handler is looked up by the message's own word and called directly with the sender's slot
  // number, so no transport is needed. A word that has no handler fails the test.
  auto deliver = [](int sender, const std::vector<uint8_t>& m) {
    const auto it = NetSession.m_handlers.find(WizMessageWord(m.data(), uint32_t(m.size())));
    ASSERT_NE(it, NetSession.m_handlers.end());
    it->second(sender, m.data(), uint32_t(m.size()));
  };
  // Only the fields listed here are watched. When a handler starts to write another field, add it,
  // or a message wrongly taken will go unnoticed.
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(before.state, g_NetSetup.state) << what;
    EXPECT_EQ(before.readyMask, g_NetSetup.readyMask) << what;
    EXPECT_EQ(before.pendingStart, g_NetSetup.pendingStart) << what;
    EXPECT_EQ(before.loadGuid, g_NetSetup.loadGuid) << what;
    EXPECT_EQ(before.missingSave, g_NetSetup.missingSave) << what;
    EXPECT_EQ(before.gameType, g_NetSetup.gameType) << what;
    EXPECT_EQ(before.level, g_NetSetup.level) << what;
    for (int32_t n = 0; n < kWizSlots; ++n) {
      EXPECT_EQ(before.slots[n].kind, g_NetSetup.slots[n].kind) << what;
      EXPECT_EQ(before.slots[n].id, g_NetSetup.slots[n].id) << what;
      EXPECT_EQ(before.saveLists[n], g_NetSetup.saveLists[n]) << what;
    }
  };
  WizSettings settings;
  settings.flags = WIZ_SET_RANDOM | WIZ_SET_DYNAMIC;
  settings.randomPositions = settings.dynamicConnect = 1;
  WizSlotRequest slot;
  slot.slot = 2;
  slot.kind = WIZ_SLOT_HUMAN;
  slot.id = other;
  WizSessionState state;
  // The values differ from the starting state on purpose: a message that was taken has to show in
  // a field `unchanged` compares.
  state.kinds[0] = WIZ_SLOT_CLOSED;
  state.readyMask = 3;
  WizGameStart start;
  start.kinds[0] = WIZ_SLOT_HUMAN;
  start.ids[0] = other;
  WizSavedGameChoice choice;
  choice.id = other;
  choice.guid = G(6);
  choice.name = u"Night";
  WizSavedGameChoice spoofedChoice = choice;
  spoofedChoice.id = other;
  WizReady ready;
  ready.id = other;
  ready.ready = 1;
  const int kOther = 2, kHost = 0;
  auto shorter = [](std::vector<uint8_t> m) {
    m.pop_back();
    return m;
  };
  const struct {
    const char* what;
    int sender;
    std::vector<uint8_t> message;
  } cases[] = {
      {"settings from a player", kOther, EncodeSettings(settings)},
      {"a slot request from a player", kOther, EncodeSlotRequest(slot)},
      {"a countdown from a player", kOther, EncodeCountdown(1)},
      {"a game start from a player", kOther, EncodeGameStart(start)},
      {"a session state from a player", kOther, EncodeSessionState(state)},
      {"a ready state from a player", kOther, EncodeReady(ready)},
      {"a saved-game choice from a player", kOther, EncodeSavedGameChoice(choice)},
      {"the host's saved-game choice naming another sender", kHost, EncodeSavedGameChoice(spoofedChoice)},
      {"another player's network saves", kOther, EncodeNetworkSaves(me, {{G(6), 1}})},
      {"network saves from an unknown sender", -1, EncodeNetworkSaves(other, {{G(6), 1}})},
      {"a short countdown from the host", kHost, shorter(EncodeCountdown(1))},
      {"a short session state from the host", kHost, shorter(EncodeSessionState(state))},
      {"a game start of slot kind 7 from the host", kHost, [&] {
         // Byte 40 holds a slot's kind, as in the damaged-message test. The host may send a start,
         // so here it is the contents that must stop it.
         std::vector<uint8_t> m = EncodeGameStart(start);
         m[40] = 7;
         return m;
       }()},
  };
  // The state is not reset between cases, so one message that gets through makes the later cases
  // fail too. Look at the first failure. Sender -1 stands for no slot at all and must not be used
  // as an index.
  for (const auto& c : cases) {
    deliver(c.sender, c.message);
    unchanged(c.what);
  }
  // What the sender says of himself is taken.
  deliver(kOther, EncodeNetworkSaves(other, {{G(6), 1}}));
  // The list is stored under the sender's slot, 2, which the identity inside the message has to
  // match.
  EXPECT_EQ(g_NetSetup.saveLists[kOther], (std::vector<WizSavedGameRef>{{G(6), 1}}));
  // The same choice refused above is taken once it names the host as its sender; the GUID and the
  // name stay as they were.
  choice.id = host;
  deliver(kHost, EncodeSavedGameChoice(choice));
  EXPECT_EQ(G(6), g_NetSetup.loadGuid);
  EXPECT_EQ(1, g_NetSetup.missingSave) << "no save of that game on this machine";
  // The host's level this machine lacks is asked for; its game type is not
  // (a compiled script from a peer is never run).
  WizSettings unknown;
  unknown.flags = WIZ_SET_GAME_TYPE | WIZ_SET_LEVEL | WIZ_SET_FULL;
  unknown.gameType = G(0x31);
  unknown.level = G(0x32);
  deliver(kHost, EncodeSettings(unknown));
  EXPECT_EQ(g_NetSetup.requested, std::vector<GUID>{G(0x32)});
  // The unknown game type still gets an entry, marked missing, and is selected. The index is
  // checked first because it is used to reach into the list right after.
  ASSERT_GE(g_NetSetup.gameType, 0);
  EXPECT_EQ(G(0x31), g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].guid);
  EXPECT_EQ(1, g_NetSetup.gameTypes[size_t(g_NetSetup.gameType)].missing);

  UnregisterNetworkWizardMessages();
  g_NetSetup = before;
  for (int n = 0; n < 3; ++n) {
    NetSession.m_slots[n].dpnid = 0;
    NetSession.m_mapDPID2Slot.erase(ids[n]);
  }
  NetSession.m_flags = keptFlags;
  NetSession.m_hostDpnid = keptHost;
  NetSession.m_localDpnid = keptLocal;
}

// The program's session as a set-up page sees it: these players in slots
// 0.. (their identities), this machine's identity, host or not; restored
// when the scope ends.
class SetupSession {
 public:
  // The initialisers copy the old state before the body changes any of it. The first identity is
  // taken as the host's, so the list must not be empty. The callbacks are saved as well, since
  // installing the set-up's own replaces them.
  SetupSession(const std::vector<DPNID>& ids, DPNID me, bool host)
      : m_flags(NetSession.m_flags), m_host(NetSession.m_hostDpnid), m_local(NetSession.m_localDpnid),
        m_callbacks(NetSession.m_callbacks), m_setup(g_NetSetup) {
    NetSession.m_flags = host ? NetSession.m_flags | uint32_t(NET_HOST) : NetSession.m_flags & ~uint32_t(NET_HOST);
    NetSession.m_hostDpnid = ids[0];
    NetSession.m_localDpnid = me;
    for (size_t n = 0; n < ids.size(); ++n) Add(int(n), ids[n]);
    EXPECT_EQ(1, RegisterNetworkWizardMessages());
    InstallNetworkSetupCallbacks();
  }
  ~SetupSession() {
    UnregisterNetworkWizardMessages();
    // The loop runs over the whole slot table and not just the constructor's players, because a
    // test may have added more with Add.
    for (int n = 0; n < kNetSlotCount; ++n) {
      // The identity is the key of the map entry, so the entry has to go before the slot's
      // identity is cleared.
      NetSession.m_mapDPID2Slot.erase(NetSession.m_slots[n].dpnid);
      NetSession.m_slots[n].dpnid = 0;
    }
    NetSession.m_flags = m_flags;
    NetSession.m_hostDpnid = m_host;
    NetSession.m_localDpnid = m_local;
    NetSession.m_callbacks = m_callbacks;
    g_NetSetup = m_setup;
  }
  // A player made on this machine (his link stands now).
  void Add(int n, DPNID id) {
    NetSession.m_slots[n].dpnid = id;
    NetSession.m_mapDPID2Slot[id] = n;
  }
  // Calls the installed callback as if the player's link had just come up. Add must have run for
  // the same slot first, so that his identity can be found from it.
  void Created(int n) {
    const auto& cb = NetSession.m_callbacks.OnPlayerCreated;
    ASSERT_NE(cb.function, nullptr);
    cb.function(n, u"", cb.context);
  }
  // Static because it works on the global session alone, but the handlers it looks up are
  // registered only while a SetupSession exists.
  static void Deliver(int sender, const std::vector<uint8_t>& m) {
    const auto it = NetSession.m_handlers.find(WizMessageWord(m.data(), uint32_t(m.size())));
    ASSERT_NE(it, NetSession.m_handlers.end());
    it->second(sender, m.data(), uint32_t(m.size()));
  }

 private:
  uint32_t m_flags;
  DPNID m_host, m_local;
  NetCallbacks m_callbacks;
  // A copy of the whole set-up state, so whatever a test writes into g_NetSetup is undone with the
  // scope.
  CNetSetup m_setup;
};

// On a poor network the host's start, and what it passes on of another
// guest, may come before this guest's link to him stands: kept, and the
// start waits for him (started without him his slot would be open here and
// the game another than the others').
TEST(NetworkSetupHandlers, WhatComesOfAPlayerBeforeHisLinkWaitsForHim) {
  const DPNID host = 0x00400001, me = 0x00400002, late = 0x00400003;
  // Only the host and this machine are present. The third player's identity is known to the
  // messages below but has no slot yet.
  SetupSession session({host, me}, me, false);
  const int kHost = 0, kLate = 2;
  WizPlayerInfo info;
  info.id = late;
  info.name = u"Later";
  SetupSession::Deliver(kHost, EncodePlayerInfo(info));
  CAgentReputationList reputations;
  reputations.Add(0x1234, 40);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The stream allocates the block and reports it through the two pointers. It is closed and
    // leaves its scope before the block is read, so that pointer and size are final.
    CMemoryStream s(&block, &size, STREAM_WRITE, -1, 256);
    s.WriteU32(AGENT_REPUTATION_MARKER);
    s.WriteU32(AGENT_REPUTATION_MARKER);
    reputations.Save(&s);
    ASSERT_EQ(1, s.Close());
  }
  // The bytes are copied before the block is freed; the message is built from the copy.
  const std::vector<uint8_t> payload(block, block + size);
  MemFree(block);
  SetupSession::Deliver(kHost, EncodeAgentReputations(late, payload));
  WizGameStart start;
  start.kinds[0] = start.kinds[1] = start.kinds[2] = WIZ_SLOT_HUMAN;
  // Humans travel by identity, as player numbers are each machine's own. Turning an identity into
  // a number needs that player's slot, which is why the start cannot be applied yet. A computer
  // player's id needs no link.
  start.ids[0] = host, start.ids[1] = me, start.ids[2] = late;
  start.kinds[3] = WIZ_SLOT_COMPUTER;
  start.ids[3] = 5;
  SetupSession::Deliver(kHost, EncodeGameStart(start));
  EXPECT_EQ(0, g_NetSetup.pendingStart) << "the start waits for the third player";
  EXPECT_TRUE(g_NetSetup.infos[kLate].name.empty());
  // His link stands: his records and the start follow.
  session.Add(kLate, late);
  // This one call has to release what was kept: the name, the reputations and then the start.
  session.Created(kLate);
  EXPECT_EQ(u"Later", g_NetSetup.infos[kLate].name);
  // (The agent's record name reads back only with the parameters loaded.)
  ASSERT_EQ(1, g_NetSetup.reputations[kLate].GetSize());
  EXPECT_EQ(40, g_NetSetup.reputations[kLate][0].nReputation);
  EXPECT_EQ(1, g_NetSetup.pendingStart);
  // The identities from the start message have become slot numbers of this machine: 0 for the
  // host, 1 for itself and 2 for the late player.
  const int32_t numbers[3] = {kHost, 1, kLate};
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(WIZ_SLOT_HUMAN, g_NetSetup.slots[n].kind) << n;
    EXPECT_EQ(numbers[n], g_NetSetup.slots[n].id) << n;
  }
  EXPECT_EQ(WIZ_SLOT_COMPUTER, g_NetSetup.slots[3].kind);
}

// Two players whose first data reach the host in one pass get a slot each:
// the host takes the open slot at once, not when its request comes back.
TEST(NetworkSetupHandlers, PlayersJoiningSideBySideGetASlotEach) {
  const DPNID host = 0x00400001, one = 0x00400002, two = 0x00400003;
  SetupSession session({host, one, two}, host, true);
  // A level of four start points.
  CNetSetupLevel level;
  // Start point 0 is left out because it is the neutral player's and gives no slot.
  for (int32_t i = 1; i <= 4; ++i) level.header.starts[i].present = 1;
  g_NetSetup.levels = {level};
  g_NetSetup.level = 0;
  int instance = 0;
  g_NetSetup.instance = reinterpret_cast<CScriptInstance*>(&instance);
  // Slots left over from an earlier test would change which one is found open, so they go back to
  // their defaults before the host takes slot 0.
  for (CWizardSlot& s : g_NetSetup.slots) s = CWizardSlot();
  g_NetSetup.slots[0].kind = WIZ_SLOT_HUMAN;
  g_NetSetup.slots[0].id = 0;
  SetupSession::Deliver(1, EncodePlayerData({}));
  SetupSession::Deliver(2, EncodePlayerData({}));
  EXPECT_EQ(WIZ_SLOT_HUMAN, g_NetSetup.slots[1].kind);
  EXPECT_EQ(WIZ_SLOT_HUMAN, g_NetSetup.slots[2].kind);
  // Compared as a set: the rule is one slot for each player, not which of the two gets the lower
  // one.
  EXPECT_EQ(std::set<int32_t>({1, 2}), std::set<int32_t>({g_NetSetup.slots[1].id, g_NetSetup.slots[2].id}));
  // Two guests take two slots and no more.
  EXPECT_EQ(WIZ_SLOT_OPEN, g_NetSetup.slots[3].kind);
  // The pointer names a local that is gone before the session's destructor runs, so it is cleared
  // while that local still exists.
  g_NetSetup.instance = nullptr;
}

}  // namespace network_setup_test
