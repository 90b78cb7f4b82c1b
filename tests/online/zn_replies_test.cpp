// Reply lines handed to the parser one by one, and the ladder and
// user-information readers.
#include <gtest/gtest.h>

#include <string>

#include "engine/Misc/error.h"
#include "online/zn_text.h"
#include "tests/online/zn_fixture.h"

using namespace znfix;

namespace zn_replies_test {

// Written in lower case with dashes, the form the expected log texts use, so one constant serves
// both as part of an incoming line and as the expected output.
const char* const kGuidText = "0a0b0c0d-1234-abcd-fe01-02030405067f";

// Makes the outgoing buffer comparable as text. The length comes from Count(), not from a
// terminator, so zero bytes inside the buffer survive the copy and are then turned into '|'. A
// queued line ends in its zero byte, which is why the expected texts below end in "|".
std::string Queued(const ZNClient& c) {
  std::string s(reinterpret_cast<const char*>(c.m_textOut.Data()), size_t(c.m_textOut.Count()));
  for (char& ch : s)
    if (ch == 0) ch = '|';
  return s;
}

// One line with the return value and the complete callback log it must produce. An empty log is a
// real expectation: the line must raise nothing.
struct ReplyCase {
  const char* name;
  const char16_t* line;
  int result;
  std::vector<std::string> log;
};

// Pins how the lead characters and keywords choose a callback. A keyword needs its lead character,
// and keywords match in any letter case, but the ladder prefix must be lower case. A slash in
// front of $user or &user marks an echoed form that also passes on the second text: "&user Bob
// note" reports (null), "/&user Bob note" reports "note".
TEST(ZNReplies, LineFormsAndKeywordsTable) {
  std::string g = kGuidText;
  // An unknown keyword still returns 1, so the result alone does not tell whether a line was
  // understood. In this table only "/ladderx" returns 0. Numbers in "/syncstats" are read up to
  // the first unreadable one, so "1 2 x 4" gives 1 2 and then zeros; the 4 is not picked up.
  const ReplyCase cases[] = {
      {"empty line", u"", 1, {}},
      {"login with slash", u"/login x host.example \"Hi there\" a b c d e f chan", 1, {"LoginResult 0 Hi there"}},
      {"login with hash", u"#login x host.example \"Hi there\" a b c d e f chan", 1, {"LoginResult 0 Hi there"}},
      {"keyword without its lead character", u"login x h m a b c d e f chan", 1, {}},
      {"user entering", u"$user Anna 7 x 0a0b0c0d-1234-abcd-fe01-02030405067f", 1, {"UserEntered Anna|(null)|7|" + g}},
      {"echoed user entering", u"/$user Anna 7 x 0a0b0c0d-1234-abcd-fe01-02030405067f", 1,
       {"UserEntered Anna|x|7|" + g}},
      {"user leaving", u"&user Bob note", 1, {"UserLeft Bob|(null)"}},
      {"echoed user leaving", u"/&user Bob note", 1, {"UserLeft Bob|note"}},
      {"channel added", u"$channel \"Main Hall\" 1 2 \"welcome all\"", 1, {"ChannelAdded Main Hall|welcome all"}},
      {"channel removed", u"&CHANNEL Side", 1, {"ChannelRemoved Side"}},
      {"unknown sub-keyword is a keyword", u"$nickok", 1, {"NicknameAccepted"}},
      {"unknown sub-keyword foo", u"$foo a b", 1, {}},
      {"at-form user is not a list line", u"@user a", 1, {}},
      {"send", u"/send Anna \"hi %22you%22\"", 1, {"ChannelMessage Anna|hi \"you\""}},
      {"msg", u"/msg 1 Bob 2 \"psst\"", 1, {"PrivateMessage Bob|psst|0"}},
      {"msgc", u"/msgc Bob \"sent\"", 1, {"PrivateMessage Bob|sent|1"}},
      {"admin keeps the raw rest", u"/admin \"shut\" %22 down ", 1, {"AdminMessage \"shut\" %22 down "}},
      {"error", u"/error translateNoSuchUser Bob", 1, {"ChannelMessage |translateNoSuchUser Bob"}},
      {"info with text", u"/info \"maintenance\"", 1, {"ServerInfo maintenance"}},
      {"info without text", u"/info", 1, {}},
      {"syncstats", u"/syncstats 1 2 3 4 5 6 7", 1, {"ServerStats 1 2 3 4 5 6 7 0 0"}},
      {"syncstats stops at the first gap", u"/syncstats 1 2 x 4", 1, {"ServerStats 1 2 0 0 0 0 0 0 0"}},
      {"nickok", u"/NickOK", 1, {"NicknameAccepted"}},
      {"unknown keyword", u"/bogus a b", 1, {}},
      {"ladder prefix respects case", u"/LADDER 0", 1, {}},
      {"mixed-case ladder prefix", u"/LadderM 0", 1, {}},
      {"ladderx dropped", u"/ladderx 0", 0, {}},
      {"join", u"/join Games 1 2 pw", 1, {"ChannelJoined Games|pw"}},
  };
  for (const ReplyCase& c : cases) {
    // A fresh client for each case, since login and join lines change stored fields that a later
    // case could otherwise depend on.
    RecordingClient client;
    EXPECT_EQ(client.ParseReply(c.line, 0), c.result) << c.name;
    EXPECT_EQ(client.log, c.log) << c.name;
  }
}

// Follows the stored channel fields through login, join and a second login, because each reply
// replaces a different set of them.
TEST(ZNReplies, LoginAndJoinRepliesUpdateTheConnectionFields) {
  RecordingClient c;
  c.ParseReply(u"/login x other.host msg a b c d e f First", 0);
  EXPECT_EQ(Narrow(c.m_hostName.c_str()), "other.host");
  EXPECT_EQ(Narrow(c.m_channelName.c_str()), "First");
  EXPECT_EQ(Narrow(c.m_firstChannelName.c_str()), "First");
  // The player table fills only while a game is set up, so this stage is needed for the join below
  // to have an entry to clear.
  c.m_gameStage = ZN_GAME_SET_UP;
  c.ParseReply(u"$user P1 1", 0);
  c.ParseReply(u"/join Second 1 2 key", 0);
  // Changing the channel empties the player table: P1 was in slot 0 and its name is now the empty
  // string.
  EXPECT_EQ(c.m_gamePlayers[0].Name[0], 0);
  EXPECT_EQ(Narrow(c.m_channelName.c_str()), "Second");
  EXPECT_EQ(Narrow(c.m_channelPassword.c_str()), "key");
  // A join replaces the current channel and its password but leaves the first channel name as the
  // login set it.
  EXPECT_EQ(Narrow(c.m_firstChannelName.c_str()), "First");
  c.ParseReply(u"/login x h m a b c d e f Third", 0);
  // The password "key" belonged to the joined channel, so a new login must not carry it over.
  EXPECT_TRUE(c.m_channelPassword.IsEmpty());
}

// Checks the bounds of the player table: 16 slots, each name cut to 255 characters plus its
// terminator. A full table drops the entry but not the event.
TEST(ZNReplies, GamePlayerTableFillsWhileAGameIsSetUp) {
  RecordingClient c;
  c.ParseReply(u"$user Early 1", 0);
  EXPECT_EQ(c.m_gamePlayers[0].Name[0], 0);  // no game set up
  c.m_gameStage = ZN_GAME_SET_UP;
  // Longer than a slot's name field, so an unbounded copy would run into the neighbouring entry.
  std::u16string longName(300, u'q');
  c.ParseReply((u"$user " + longName + u" 1").c_str(), 0);
  // Adds sixteen names, "Pb" to "Pq". Together with the long name that makes seventeen for sixteen
  // slots, so slot 15 holds i = 15, "Pp", and "Pq" finds no room.
  for (int i = 1; i < 17; ++i) {
    std::u16string line = u"$user P" + std::u16string(1, char16_t('a' + i)) + u" 1";
    c.ParseReply(line.c_str(), 0);
  }
  EXPECT_EQ(std::u16string(c.m_gamePlayers[0].Name).size(), 255u);
  EXPECT_EQ(Narrow(c.m_gamePlayers[15].Name), "Pp");
  // The 18 events are "Early", the long name and the sixteen short names, so neither the missing
  // game nor the full table suppressed a callback.
  EXPECT_EQ(c.log.size(), 18u);  // the seventeenth still raises its callback
}

// Walks the game list through add, change and remove. Entries are found by name with letter case
// respected, so "Alpha" and "alpha" are two games.
TEST(ZNReplies, GameListFollowsPlayLines) {
  RecordingClient c;
  c.ParseReply(u"$play Alpha 0 0 16777343 0a0b0c0d-1234-abcd-fe01-02030405067f", 0);
  // A second $play for a known name is ignored: no event, and the address stays 16777343 instead
  // of becoming 1.
  c.ParseReply(u"$play Alpha 0 0 1 x", 0);
  c.ParseReply(u"$play alpha 0 0 2 x", 0);
  ASSERT_EQ(c.m_gameList.Count(), 2);
  EXPECT_EQ(c.m_gameList[0].HostAddress, 16777343u);
  EXPECT_EQ(GuidText(c.m_gameList[0].Guid), kGuidText);
  EXPECT_EQ(c.log, (std::vector<std::string>{"GameAdded Alpha|(null)|0|0|(null)", "GameAdded alpha|(null)|0|0|(null)"}));

  c.log.clear();
  // The numbers follow C prefixes, so 0x10 is reported as 16 and 010 as octal 8. The last field
  // takes the remaining text whole, so "two words" needs no quotes.
  c.ParseReply(u"@play Alpha 0x10 x 5 y \"Big Map\" 010 two words", 0);
  EXPECT_EQ(c.Last(), "GameChanged Alpha|Big Map|16|8|two words");
  EXPECT_EQ(c.m_gameList[0].HostAddress, 5u);
  c.ParseReply(u"@play Alpha 1 x 0 y Map 2", 0);
  EXPECT_EQ(c.m_gameList[0].HostAddress, 5u);  // a zero address keeps the stored one
  // Detailed stays 0 for a game that entered the list through $play, even after @play lines
  // changed it. The entry that @play itself creates below has 1.
  EXPECT_EQ(c.m_gameList[0].Detailed, 0);

  // An @play line for an unknown name adds the game and raises GameAdded, not GameChanged, so a
  // client that missed the $play line still lists it.
  c.ParseReply(u"@play Beta 3 x 9 0a0b0c0d-1234-abcd-fe01-02030405067f Land 4 rest", 0);
  EXPECT_EQ(c.Last(), "GameAdded Beta|Land|3|4|rest");
  ASSERT_EQ(c.m_gameList.Count(), 3);
  EXPECT_EQ(c.m_gameList[2].Detailed, 1);
  EXPECT_EQ(GuidText(c.m_gameList[2].Guid), kGuidText);

  c.log.clear();
  // Removing an unknown name is silent. Only a name that was found raises GameRemoved.
  c.ParseReply(u"&play Gamma", 0);
  EXPECT_TRUE(c.log.empty());
  c.ParseReply(u"&play alpha", 0);
  // Removal closes the gap and keeps the order: Beta moves from index 2 to index 1, so an index
  // held across a removal may point at another game.
  ASSERT_EQ(c.m_gameList.Count(), 2);
  EXPECT_EQ(Narrow(c.m_gameList[0].Name.c_str()), "Alpha");
  EXPECT_EQ(Narrow(c.m_gameList[1].Name.c_str()), "Beta");
  EXPECT_EQ(c.log, std::vector<std::string>{"GameRemoved alpha"});
}

// The answer to "/plays" first asks the host-accepted callback. If that agrees, the client makes a
// new GUID and queues a line with the two names, the GUID and the host address; if it answers 0,
// nothing is changed or queued.
TEST(ZNReplies, PlaysAnswerPublishesANewGuidAndTheHostAddress) {
  // Static storage lets the lambda below use url without a capture, which a plain function pointer
  // could not hold.
  static const char* url = "x-directplay:/hostname=1.2.3.4;port=\"2300\"%";
  // This hook lives in a global table, so it is set back to null right after the call; left in
  // place it would also serve the tests that follow.
  g_ZNClientServices.netSessionGetHostAddress = [](CString* out) {
    *out = url;
    return 1;
  };
  RecordingClient c;
  EXPECT_EQ(c.ParseReply(u"/plays \"my %22game%22\" two", 0), 0);  // not connected: the send fails
  g_ZNClientServices.netSessionGetHostAddress = nullptr;
  // The GUID is generated during the call, so the test can only require that it is not null and
  // then build the expected line from the client's own copy.
  EXPECT_FALSE(IsNullGuid(c.m_currentGame.Guid));
  EXPECT_EQ(c.Last(), "HostGameAccepted");
  // Names are decoded on arrival and escaped again on sending, so "my %22game%22" returns to the
  // same form. In the address the quotes become %22 and the final % becomes %25, and the bare word
  // two gains quotes.
  EXPECT_EQ(Queued(c), "/plays \"my %22game%22\" \"two\" \"" + GuidText(c.m_currentGame.Guid) +
                           "\" \"x-directplay:/hostname=1.2.3.4;port=%222300%22%25\"|");

  // The same reply with a callback that answers 0: the GUID stays null and the send buffer stays
  // empty.
  RecordingClient declined;
  declined.hostAcceptAnswer = 0;
  EXPECT_EQ(declined.ParseReply(u"/plays a b", 0), 0);
  EXPECT_EQ(declined.m_textOut.Count(), 0);
  EXPECT_TRUE(IsNullGuid(declined.m_currentGame.Guid));
}

// Pins the order of the checks on a "/playc" answer. Without a waiting request the line is
// ignored; then a null GUID gives result 1, a zero address gives result 2, and anything else is
// accepted with result 0.
TEST(ZNReplies, PlaycAnswerTable) {
  std::string g = kGuidText;
  struct Case {
    const char* name;
    // Copied into the current game's HostAddress, where a nonzero value means a join request is
    // waiting for its answer.
    uint32_t pendingHost;
    const char16_t* line;
    std::vector<std::string> log;
    std::string queued;
  } cases[] = {
      {"no join request waits", 0, u"/playc 0a0b0c0d-1234-abcd-fe01-02030405067f a b 5 c 2300 t", {}, ""},
      {"game does not exist", 7, u"/playc 00000000-0000-0000-0000-000000000000 a b 5 c 2300 t",
       {"JoinGameResult 1|0|0|(null)"}, ""},
      {"wrong password", 7, u"/playc 0a0b0c0d-1234-abcd-fe01-02030405067f a b 0 c 2300 t",
       {"JoinGameResult 2|0|0|(null)"}, ""},
      {"accepted", 7, u"/playc 0a0b0c0d-1234-abcd-fe01-02030405067f a b 0x0100007F c 2300 \"addr text\"",
       {"JoinGameResult 0|16777343|2300|addr text", "UserEntered anna|(null)|3|" + GuidText(kFingerprint)},
       "/playc \"" + g + "\" \"Game\" \"" + GuidText(kProgram) + "\"|"},
  };
  for (const auto& c : cases) {
    RecordingClient client;
    client.m_account.UserName = u"anna";
    // The user number and the fingerprint reappear in the UserEntered event, which the client
    // raises for its own player when the join is accepted.
    client.m_ownUserNumber = 3;
    client.m_dataFingerprint = kFingerprint;
    client.m_currentGame.Name = u"Game";
    client.m_currentGame.Guid = kProgram;
    client.m_currentGame.HostAddress = c.pendingHost;
    client.ParseReply(c.line, 0);
    EXPECT_EQ(client.log, c.log) << c.name;
    EXPECT_EQ(Queued(client), c.queued) << c.name;
    if (c.name == std::string("accepted")) {
      // Acceptance sets the address to 0, which puts the client back into the "no join request
      // waits" case. That is what makes the repeated answer below harmless.
      EXPECT_EQ(client.m_currentGame.HostAddress, 0u);
      client.log.clear();
      client.ParseReply(c.line, 0);  // repeated answer ignored
      EXPECT_TRUE(client.log.empty());
    }
  }
}

// A data block may already lie in the text buffer when its announcing line is parsed. It is then
// taken from there at once, without waiting for another receive event.
TEST(ZNReplies, PlayerDataAlreadyBufferedCompletesTheBlockAtOnce) {
  RecordingClient c;
  // A size of 0 means there is no block to wait for: the call returns 1, stores both names and
  // leaves the client reading text lines.
  EXPECT_EQ(c.ParseReply(u"/getplayerdata \"Anna Lee\" Z4410.1.0 0", 0), 1);
  EXPECT_STREQ(c.m_binaryNames[0].c_str(), "Anna Lee");
  EXPECT_STREQ(c.m_binaryNames[1].c_str(), "Z4410.1.0");
  EXPECT_EQ(c.m_connectionState, ZN_STATE_LOGGED_IN);

  Bytes waiting;
  // Each byte holds its own index, so the contents show exactly which part was taken.
  for (int i = 0; i < 25; ++i) waiting.push_back(uint8_t(i));
  c.m_textIn.Append(waiting.data(), 25);
  EXPECT_EQ(c.ParseReply(u"/getplayerdata Anna tag 10", 0), 0);
  EXPECT_EQ(c.Last(), "PlayerData Anna|tag|10");
  EXPECT_EQ(c.playerData, Bytes(waiting.begin(), waiting.begin() + 10));
  // Exactly the 10 announced bytes leave the front of the buffer. The other 15 stay for the line
  // reader, starting with the byte of value 10.
  ASSERT_EQ(c.m_textIn.Count(), 15);
  EXPECT_EQ(c.m_textIn.Data()[0], 10);
}

// "/getplayerdata" leaves its names stored even for size 0, while "/bin" announces a block with no
// such names. The block must be consumed without raising PlayerData under the earlier names.
TEST(ZNReplies, RawBlockNeverDeliversUnderAnOldPurpose) {
  RecordingClient c;
  c.ParseReply(u"/getplayerdata Anna tag 0", 0);
  Bytes waiting(6, 0x55);
  c.m_textIn.Append(waiting.data(), 6);
  EXPECT_EQ(c.ParseReply(u"/bin 4", 0), 0);
  // An extra receive event, to show that the finished block is not delivered late either.
  c.OnReceive();
  EXPECT_TRUE(c.log.empty());
  EXPECT_EQ(c.m_textIn.Count(), 2);  // the block's bytes left the text buffer
  EXPECT_EQ(c.m_connectionState, ZN_STATE_LOGGED_IN);
}

// A ladder line holds a kind number and then rows of nine fields: name, date, three counts, the
// score and three further numbers. The kind picks the title from m_gameKindNames, and each
// accepted line replaces the whole table.
TEST(ZNReplies, LadderReaderTable) {
  RecordingClient c;
  // The empty name at index 1 is deliberate input: kind 1 is inside the table but has no title,
  // and the refused cases below use it.
  c.m_gameKindNames = {CWString(u"Duel"), CWString(), CWString(u"Team"), CWString(u"FFA"), CWString(u"Co-op")};
  c.ParseReply(u"/ladder 2 Anna 38345.75 10 4 1 1500 7 8 9 Bob 38345.5 3 3 0 -20 0 0 0", 0);
  EXPECT_EQ(c.Last(), "LadderReceived");
  EXPECT_EQ(Narrow(c.m_ladderTitle.c_str()), "Team");
  EXPECT_EQ(Narrow(c.m_ladderRows[0].Name), "Anna");
  EXPECT_EQ(c.m_ladderRows[0].Count1, 10);
  EXPECT_EQ(c.m_ladderRows[0].Count2, 4);
  EXPECT_EQ(c.m_ladderRows[0].Count3, 1);
  EXPECT_EQ(c.m_ladderRows[0].Score, 1500);
  EXPECT_EQ(Narrow(c.m_ladderRows[0].Date), Narrow(DateTimeText(38345.75).c_str()));
  EXPECT_EQ(c.m_ladderRows[1].Score, 0);  // negative scores become 0
  EXPECT_EQ(c.m_ladderRows[2].Name[0], 0);

  // Three ways to name an unusable kind: 9 is past the five names, 1 has an empty name and -1 is
  // negative. The ladder variant is still stored and LadderReceived still raised, but the old rows
  // stay, so the event alone does not prove new data.
  struct Refused {
    const char16_t* line;
    int kind;
  } refused[] = {{u"/ladderm 9 X 1 1 1 1 1 0 0 0", 1}, {u"/ladderw 1 X", 2}, {u"/ladder -1 X", 0}};
  for (const auto& r : refused) {
    c.log.clear();
    c.ParseReply(r.line, 0);
    EXPECT_EQ(c.m_ladderKind, r.kind) << Narrow(r.line);
    EXPECT_EQ(c.log, std::vector<std::string>{"LadderReceived"});
    EXPECT_EQ(Narrow(c.m_ladderRows[0].Name), "Anna") << Narrow(r.line);
  }

  c.ParseReply(u"/ladder 0 Cy 1 5 6", 0);
  EXPECT_EQ(Narrow(c.m_ladderRows[0].Name), "Cy");
  // The line ends after two counts. The fields it lacks read as 0, and Bob's old row is gone.
  EXPECT_EQ(c.m_ladderRows[0].Count2, 6);
  EXPECT_EQ(c.m_ladderRows[0].Count3, 0);
  EXPECT_EQ(c.m_ladderRows[0].Score, 0);
  EXPECT_EQ(c.m_ladderRows[1].Name[0], 0);

  // Eleven rows and an over-long name: ten rows kept, the name cut.
  std::u16string line = u"/ladder 0";
  // Row i gets the name 'R' plus a letter and the score i % 10. The tenth row is "Rj" with 9 and
  // the eleventh would be "Rk" with 0, so a 9 in the last slot shows that the extra row did not
  // overwrite it.
  for (int i = 0; i < 11; ++i) line += u" R" + std::u16string(1, char16_t('a' + i)) + u" 1 1 1 1 " + std::u16string(1, char16_t('0' + i % 10)) + u" 0 0 0";
  c.ParseReply(line.c_str(), 0);
  EXPECT_EQ(Narrow(c.m_ladderRows[9].Name), "Rj");
  EXPECT_EQ(c.m_ladderRows[9].Score, 9);
  std::u16string longLine = u"/ladder 0 " + std::u16string(400, u'w') + u" " + std::u16string(400, u'1');
  c.ParseReply(longLine.c_str(), 0);
  EXPECT_EQ(std::u16string(c.m_ladderRows[0].Name).size(), 255u);
}

// Counts calls of the debug sink. It is a global because the sink is a plain function pointer and
// cannot carry state of its own.
int g_parseErrors = 0;
void CountParseErrors(const char* text) {
  if (std::string(text) == "ParseError") ++g_parseErrors;
}

// A whois answer has fixed fields first and then optional blocks, one for each game kind. Each
// block is a kind, a date and 35 numbers, and the reader stops at the first kind outside
// m_nameTable1.
TEST(ZNReplies, WhoisReaderTable) {
  RecordingClient c;
  // Three names make 0 to 2 the valid kinds, which is why the block of kind 3 further down is
  // refused.
  c.m_nameTable1 = {CWString(u"a"), CWString(u"b"), CWString(u"c")};
  c.m_userInfo.ShownGameKind = 4;
  c.ParseReply(u"/whois Anna x 1 #Lobby mail@x 0 Town 25 1 \"likes %22maps%22\"", 0);
  EXPECT_EQ(c.Last(), "UserInfo");
  // A reference, so the checks after later whois lines see the values those lines stored.
  const ZNUserInfo& u = c.m_userInfo;
  EXPECT_EQ(Narrow(u.Name.c_str()), "Anna");
  EXPECT_EQ(u.ShownGameKind, 4);  // no number: unchanged
  // The first character of the place field selects the text: '#' means a channel. An empty field
  // gives "translateNotLoggedIn" in the last answer below.
  EXPECT_EQ(Narrow(u.Place.c_str()), "translateOnChannel_s");
  EXPECT_EQ(Narrow(u.Email.c_str()), "mail@x");
  EXPECT_EQ(Narrow(u.Location.c_str()), "Town");
  EXPECT_EQ(u.Age, 25);
  EXPECT_EQ(u.Gender, 1);
  EXPECT_EQ(Narrow(u.Description.c_str()), "likes \"maps\"");
  EXPECT_TRUE(u.GameKinds.empty());

  c.ParseReply(u"/whois Bob 2 0 \"\" e 0 l old 300", 0);
  // An age that is not a number becomes 255, unlike the shown game kind, which keeps its earlier
  // value when unreadable.
  EXPECT_EQ(u.Age, 255);
  EXPECT_EQ(u.Gender, 44);  // low 8 bits of 300
  EXPECT_EQ(u.ShownGameKind, 2);

  std::u16string block1 = u" 1 38345.75";
  // The 35 numbers are five groups of seven, and the value at index i is i % 10. Group g, column c
  // is therefore index 7 * g + c: Victories[1] is index 7, Position[0] is index 4 and Ranks[4] is
  // index 34.
  for (int i = 0; i < 35; ++i) {
    block1 += u' ';
    block1 += char16_t('0' + i % 10);
  }
  c.ParseReply((u"/whois C 0 0 $Game e 0 l 1 1 d" + block1 + u" 3 38345.75 9").c_str(), 0);
  ASSERT_EQ(u.GameKinds.size(), 1u);  // kind 3 is out of range and ends the blocks
  EXPECT_EQ(u.LastPlayed.size(), 1u);
  ASSERT_EQ(u.Victories.size(), 5u);
  EXPECT_EQ(u.Victories[1], 7u);
  EXPECT_EQ(u.Defeats[0], 1u);
  EXPECT_EQ(u.Position[0], 4u);
  EXPECT_EQ(u.Ranks[4], 4u);  // 35th number: index 34 -> digit 4

  // A second answer holds only its own blocks; a short block reports each
  // missing number.
  g_parseErrors = 0;
  // The sink is global, so the old one is saved here and put back before the checks run.
  void (*old)(const char*) = DebugOutputSink;
  DebugOutputSink = CountParseErrors;
  std::u16string shortBlock = u" 2 1.5";
  for (int i = 0; i < 20; ++i) shortBlock += u" 1";
  c.ParseReply((u"/whois D 0 0 \"\" e 0 l 1 1 d" + shortBlock).c_str(), 0);
  DebugOutputSink = old;
  // The block supplies 20 of its 35 numbers, so 15 are reported missing. The block is still kept,
  // with its five entries in each list.
  EXPECT_EQ(g_parseErrors, 15);
  ASSERT_EQ(u.GameKinds.size(), 1u);
  EXPECT_EQ(u.GameKinds[0], 2);
  EXPECT_EQ(u.Victories.size(), 5u);
  EXPECT_EQ(Narrow(u.Place.c_str()), "translateNotLoggedIn");
}

// Damaged and hostile reply lines: no crash, nothing beyond the records.
TEST(ZNReplies, DamagedLinesTable) {
  // Far too many digits for an integer type and far more text than a name field holds, used as the
  // ladder kind.
  std::u16string huge(70000, u'9');
  const std::u16string lines[] = {
      u"/", u"$", u"&", u"@", u"//$user", u"/$", u"$user", u"$play", u"@play", u"&play", u"/ladder 0 \"",
      u"/whois \"", u"/whois a 1 1 p e 1 l 1 1 d 0", u"/syncstats -", u"/playc", u"/bin", u"/bin -5",
      u"/getplayerdata", u"/getplayerdata a b -1", u"/getplayerdata a b 99999999", u"/ladder " + huge,
      u"/msg", u"/login", u"/join", u"$user \"%", u"/send \"%zz%4", u"\"", u"/ladder 0 a 1e999 1 1 1 1",
  };
  for (const std::u16string& line : lines) {
    RecordingClient c;
    // With one name in each table, kind 0 is valid, so the damaged ladder and whois lines get past
    // the kind check and reach the code that reads rows and blocks.
    c.m_gameKindNames = {CWString(u"k")};
    c.m_nameTable1 = {CWString(u"k")};
    c.ParseReply(line.c_str(), 0);
    // Sizes such as -1 or 99999999 come straight from the line, so the block buffer must not grow
    // to an announced size before that size is checked.
    EXPECT_LE(c.m_binaryIn.Size(), ZN_MAX_PLAYER_DATA) << Narrow(line.c_str());
  }
}

}  // namespace zn_replies_test

namespace zn_replies_test2 {

// Every cut of an accepted login answer, and hostile counts inside it: the
// client drops the connection and keeps what it held.
TEST(ZNAnswers, DamagedLoginAnswersTable) {
  LoginAnswerFields f;
  Bytes whole = AcceptedLoginBody(f);
  // Tries each shorter length from 0 up to one byte less than the whole, so each field of the
  // answer is missing its end at least once.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    RecordingClient c;
    c.m_channelName = u"kept";
    // The return value is 1 for a dropped answer as well as for the accepted one below, so the log
    // is what tells them apart. 10053 is the Winsock code for an aborted connection.
    EXPECT_EQ(c.HandleLoginAnswer(whole.data(), uint32_t(cut)), 1) << cut;
    // The marker and the empty name table show that no field is taken over from an answer that
    // later turns out to be incomplete.
    EXPECT_EQ(Narrow(c.m_channelName.c_str()), "kept") << cut;
    EXPECT_TRUE(c.m_nameTable1.empty()) << cut;
    EXPECT_EQ(c.log, std::vector<std::string>{"ConnectionClosed 10053"}) << cut;
  }
  // A nonzero first number makes the answer a refusal. The count 0xFFFFFFFF would wrap if added to
  // a 32-bit position, so the check has to compare it with the bytes that are left.
  struct Case {
    const char* name;
    Bytes body;
  } cases[] = {
      {"refusal without its text", BlockWriter().U32(3).b},
      {"refusal text count past the end", BlockWriter().U32(3).U32(0xFFFFFFFFu).b},
      {"banner size past the end", [] {
         LoginAnswerFields g;
         g.banners = BlockWriter().U32(0x7FFFFFFF).b;
         return AcceptedLoginBody(g);
       }()},
  };
  for (const Case& k : cases) {
    RecordingClient c;
    c.HandleLoginAnswer(k.body.data(), uint32_t(k.body.size()));
    EXPECT_EQ(c.log, std::vector<std::string>{"ConnectionClosed 10053"}) << k.name;
  }
  // The uncut answer is accepted, which proves that the drops above came from the cuts and not
  // from the way the test builds its bytes.
  RecordingClient c;
  Bytes full = AcceptedLoginBody(f);
  EXPECT_EQ(c.HandleLoginAnswer(full.data(), uint32_t(full.size())), 1);
  EXPECT_EQ(c.Last(), "LoginResult 0 Welcome");
}

// The bodies break off at different points: nothing at all, half a code, a code without its text
// count, and a count of 9 followed by one byte. Here a drop returns 0, unlike in the login
// handler.
TEST(ZNAnswers, DamagedClientInfoAnswersTable) {
  const Bytes bodies[] = {{}, {0, 0}, BlockWriter().U32(0).b, BlockWriter().U32(0).U32(9).Raw({'a'}).b};
  for (const Bytes& b : bodies) {
    RecordingClient c;
    EXPECT_EQ(c.HandleClientInfoAnswer(b.data(), uint32_t(b.size())), 0);
    EXPECT_EQ(c.log, std::vector<std::string>{"ConnectionClosed 10053"});
  }
}

}  // namespace zn_replies_test2
