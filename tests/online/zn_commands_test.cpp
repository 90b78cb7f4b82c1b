// The exact bytes of every command, sent over a logged-in loopback connection,
// with the checks and changes each makes.
#include <gtest/gtest.h>

#include <string>

#include "online/zn_text.h"
#include "tests/online/zn_fixture.h"

using namespace znfix;

namespace zn_commands_test {

// Drives a logged-in client through its commands and compares what reaches a loopback server byte
// for byte, along with return values and the client's own fields. Text commands go out as
// zero-terminated lines of quoted arguments, while account creation and login go out as
// length-prefixed binary records. The fixture logs in before each of its tests; the last test uses
// a client that never connected. Several tests write the client's state fields directly to reach a
// stage without playing out the steps before it.
const GUID kGameGuid = {0x0A0B0C0D, 0x1234, 0xABCD, {0xFE, 0x01, 2, 3, 4, 5, 6, 0x7F}};
const std::string kGameGuidText = "0a0b0c0d-1234-abcd-fe01-02030405067f";

class ZNCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LogIn(c, server)); }
  // Every byte the service received since the last call, zero bytes as "|".
  std::string Sent() {
    // Runs several rounds of server reads and client events, so bytes still on their way are
    // counted. The buffer is then emptied, so the next call reports only what is new.
    server.Settle();
    std::string s(server.received.begin(), server.received.end());
    server.received.clear();
    for (char& ch : s)
      if (ch == 0) ch = '|';
    return s;
  }
  // The server's constructor stores its port in the settings, where the login in SetUp reads it.
  // Members are destroyed in reverse order, so the client goes before the server.
  LoopbackServer server;
  RecordingClient c;
};

// Each case gives a call, its return value and the exact line. A quote inside an argument becomes
// %22, so it cannot end the argument early. In message text U+20AC becomes byte 80 and U+0101 a
// dash, but the whois name is cut at U+0101. The two small numbers of an update go out in reverse
// order, as bytes with at least two digits: 0, 7 gives "07" "00", and -1 gives "255". Player data
// follows its line's zero byte raw, so the bytes 01 00 02 show as \x01|\x02.
TEST_F(ZNCommands, ChannelAndMessageLines) {
  std::string p = GuidText(kProgram);
  struct Case {
    const char* name;
    std::function<int(RecordingClient&)> send;
    int result;
    std::string bytes;
  } cases[] = {
      {"join with password", [](RecordingClient& c) { return c.SendJoin(u"Main Hall", u"pw"); }, 1,
       "/join \"Main Hall\" \"pw\"|"},
      {"join with empty password", [](RecordingClient& c) { return c.SendJoin(u"Main", u""); }, 1, "/join \"Main\"|"},
      {"join with null password", [](RecordingClient& c) { return c.SendJoin(u"Main", nullptr); }, 1,
       "/join \"Main\"|"},
      {"quote cannot inject an argument", [](RecordingClient& c) { return c.SendJoin(u"a\" \"b", nullptr); }, 1,
       "/join \"a%22 %22b\"|"},
      {"send", [](RecordingClient& c) { return c.SendText(u"hi \u20AC\u0101"); }, 1, "/send \"hi \x80-\"|"},
      {"msg", [](RecordingClient& c) { return c.SendPrivateMessage(u"Bob", u"psst"); }, 1, "/msg \"Bob\" \"psst\"|"},
      {"ladder", [](RecordingClient& c) { return c.RequestLadder(0); }, 1, "/ladder|"},
      {"ladderm", [](RecordingClient& c) { return c.RequestLadder(1); }, 1, "/ladderm|"},
      {"ladderw", [](RecordingClient& c) { return c.RequestLadder(2); }, 1, "/ladderw|"},
      {"ladder kind 3", [](RecordingClient& c) { return c.RequestLadder(3); }, 0, ""},
      {"whois stops above FF", [](RecordingClient& c) { return c.SendWhois(u"Zo\u00EB\u0101x"); }, 1,
       "/whois \"Zo\xEB\"|"},
      {"update", [](RecordingClient& c) { return c.SendUpdate(u"e@x", 0xFFFFFFFFu, u"Town", -1, -1, u"d \"q\""); },
       1, "/update \"anna\" \"e@x\" \"4294967295\" \"Town\" \"255\" \"255\" \"d %22q%22\"|"},
      {"update pads to two digits", [](RecordingClient& c) { return c.SendUpdate(u"", 0, u"", 0, 7, u""); }, 1,
       "/update \"anna\" \"\" \"0\" \"\" \"07\" \"00\" \"\"|"},
      {"get player data", [](RecordingClient& c) { return c.GetPlayerData("anna", "Z4410.1.0"); }, 1,
       "/getplayerdata \"anna\" \"Z4410.1.0\"|"},
      {"set player data", [](RecordingClient& c) { return c.SetPlayerData("Z4410.1.0", "\x01\x00\x02", 3); }, 1,
       std::string("/setplayerdata \"anna\" \"Z4410.1.0\" \"3\"|\x01|\x02")},
      {"set no player data", [](RecordingClient& c) { return c.SetPlayerData("t", nullptr, 0); }, 1,
       "/setplayerdata \"anna\" \"t\" \"0\"|"},
      {"raw line", [](RecordingClient& c) { return c.SendRawLine(u"/nick \"Anna\""); }, 1, "/nick \"Anna\"|"},
      {"game info flag 0", [](RecordingClient& c) { return c.SendGameInfo(0); }, 1, ""},
      {"game started without a game", [](RecordingClient& c) { return c.ReportGameStarted(); }, 0, ""},
  };
  // Result and bytes are checked separately because they can differ: game info with flag 0 returns
  // 1 yet sends nothing.
  for (const auto& k : cases) {
    EXPECT_EQ(k.send(c), k.result) << k.name;
    EXPECT_EQ(Sent(), k.bytes) << k.name;
  }
}

TEST_F(ZNCommands, HostingAGameFromAnnouncementToResult) {
  // 300 characters, to show the name being cut to 255 in the announcement.
  std::u16string longName(300, u'n');
  c.m_gameStage = ZN_GAME_SET_UP;
  // Puts a player in the list before the announcement, so that the check below can see the list
  // being cleared.
  c.ParseReply(u"$user Early 1", 0);
  EXPECT_EQ(c.AnnounceGame(longName.c_str(), u"p\u00EB\u0101", kGameGuid), 1);
  EXPECT_EQ(Sent(), "/plays \"" + kGameGuidText + "\" \"" + std::string(255, 'n') + "\" \"p\xEB\"|");
  EXPECT_EQ(c.m_gameStage, ZN_GAME_SET_UP);
  EXPECT_EQ(c.m_gamePlayers[0].Name[0], 0);
  EXPECT_TRUE(c.m_programGuid == kGameGuid);
  EXPECT_TRUE(IsNullGuid(c.m_currentGame.Guid));

  // Short known values replace the announced ones, so the lines that follow can be spelled out in
  // full.
  c.m_currentGame.Name = u"G";
  c.m_currentGame.Password = u"pw";
  std::string head = "\"" + kGameGuidText + "\" \"G\" \"pw\" \"00000000-0000-0000-0000-000000000000\"";
  // The start report reuses /plays, but with the game's GUID where the announcement had the
  // password. A second report returns 0 and sends nothing.
  EXPECT_EQ(c.ReportGameStarted(), 1);
  EXPECT_EQ(Sent(), "/plays \"" + kGameGuidText + "\" \"G\" \"00000000-0000-0000-0000-000000000000\"|");
  EXPECT_EQ(c.ReportGameStarted(), 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(c.SendGameInfo(1), 1);
  EXPECT_EQ(Sent(), "/playi " + head + "|");
  EXPECT_EQ(c.SendGameStatus(u"Big Map", -3), 1);
  EXPECT_EQ(Sent(), "/playg " + head + " \"Big Map\" \"-3\"|");
  EXPECT_EQ(Narrow(c.m_currentGame.LevelName.c_str()), "Big Map");
  // A null level name is sent as an empty argument, not left out.
  EXPECT_EQ(c.SendGameStatus(nullptr, 2), 1);
  EXPECT_EQ(Sent(), "/playg " + head + " \"\" \"2\"|");

  // The address comes from a replaceable service function. Its quotes turn into %22 and its
  // percent sign into %25.
  g_ZNClientServices.netSessionGetHostAddress = [](CString* out) {
    *out = "x:/h=\"1\"%";
    return 1;
  };
  EXPECT_EQ(c.ReportNewHost(), 1);
  // With no function installed the report still goes out, with an empty address.
  g_ZNClientServices.netSessionGetHostAddress = nullptr;
  EXPECT_EQ(Sent(), "/newhost \"" + kGameGuidText + "\" \"G\" \"pw\" \"x:/h=%221%22%25\"|");
  EXPECT_EQ(c.ReportNewHost(), 1);
  EXPECT_EQ(Sent(), "/newhost \"" + kGameGuidText + "\" \"G\" \"pw\" \"\"|");

  // Result 1 sends two lines, 0 sends one, and -1 and 2 send none. Rejoining goes to the channel
  // named in the login answer, here with an explicit empty password, which a plain join leaves
  // out.
  struct Result {
    int32_t stored;
    int rejoin;
    std::string bytes;
  } results[] = {
      {-1, 0, ""},
      {1, 1, "/play0 " + head + "|/playv " + head + "|/join \"Lobby\" \"\"|"},
      {0, 1, "/playd " + head + "|/join \"Lobby\" \"\"|"},
      {2, 1, "/join \"Lobby\" \"\"|"},
  };
  for (const Result& r : results) {
    // The report leaves the stage at NONE, so each round has to set it again.
    c.m_gameStage = ZN_GAME_RUNNING;
    c.m_gamePlayers[0].Result = r.stored;
    EXPECT_EQ(c.ReportGameResult(r.rejoin), 1);
    EXPECT_EQ(c.m_gameStage, ZN_GAME_NONE);
    EXPECT_EQ(Sent(), r.bytes) << r.stored;
  }
}

TEST_F(ZNCommands, JoiningAListedGame) {
  c.ParseReply(u"$play Alpha 0 0 16777343 0a0b0c0d-1234-abcd-fe01-02030405067f", 0);
  GUID program = {1, 2, 3, {4}};
  // Listed names match by exact case: "alpha" does not find "Alpha", so nothing is sent and the
  // stage stays as it was.
  EXPECT_EQ(c.RequestJoinGame(u"alpha", u"pw", program), 0);
  EXPECT_TRUE(c.m_programGuid == program);  // replaced all the same
  EXPECT_EQ(c.m_gameStage, ZN_GAME_NONE);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(c.RequestJoinGame(u"Alpha", u"pw", kGameGuid), 1);
  EXPECT_EQ(Sent(), "/playc \"" + kGameGuidText + "\" \"Alpha\" \"pw\"|");
  EXPECT_EQ(c.m_gameStage, ZN_GAME_SET_UP);
  EXPECT_EQ(c.m_currentGame.HostAddress, 16777343u);
  EXPECT_EQ(Narrow(c.m_currentGame.Password.c_str()), "pw");
  // The current game is a copy, so a later change to the list entry must not reach it.
  c.m_gameList[0].LevelName = u"changed later";
  EXPECT_TRUE(c.m_currentGame.LevelName.IsEmpty());

  // The service's answer is answered over the same connection.
  server.Send(Line("/playc " + kGameGuidText + " a b 0x0100007F c 2300 text"));
  EXPECT_EQ(Sent(), "/playc \"" + kGameGuidText + "\" \"Alpha\" \"" + kGameGuidText + "\"|");
  EXPECT_TRUE(c.Has("JoinGameResult 0|16777343|2300|text"));
}

TEST_F(ZNCommands, AnnouncingOutsideTheTextStateIsRefused) {
  // Only the state field changes and the connection stays open, so the refusal comes from the
  // state check.
  c.m_connectionState = ZN_STATE_LOGIN_ANSWER;
  EXPECT_EQ(c.AnnounceGame(u"G", u"", kGameGuid), 0);
  EXPECT_EQ(c.m_gameStage, ZN_GAME_NONE);
  EXPECT_TRUE(c.m_currentGame.Name.IsEmpty());
  c.m_connectionState = ZN_STATE_LOGGED_IN;
  EXPECT_EQ(Sent(), "");
  // Back in the text state the call goes through, and an all-zero GUID is sent like any other.
  EXPECT_EQ(c.AnnounceGame(u"G", u"", GUID{}), 1);
  EXPECT_EQ(Sent(), "/plays \"00000000-0000-0000-0000-000000000000\" \"G\" \"\"|");
}

TEST_F(ZNCommands, AccountRecordBytes) {
  c.m_connectionState = ZN_STATE_LOGIN_ANSWER;  // after a refused login
  EXPECT_EQ(c.SendCreate(u"Zo\u00EB", u"pw", u"e@x", 0xFFFFFFFFu, u"Town", 1, 300, u"desc"), 1);
  // The 1 after the password marks account creation; a login has 0 there. The two small numbers
  // are again reversed and cut to a byte: 300 - 256 = 44. The block is 70 bytes, so its prefix,
  // which counts itself, is 74.
  Bytes expected = BlockWriter()
                       .Text("Zo\xEB")
                       .Text("pw")
                       .U32(1)
                       .Text("e@x")
                       .U32(0xFFFFFFFFu)
                       .Text("Town")
                       .U8(44)
                       .U8(1)
                       .Text("desc")
                       .U32(0)
                       .U32(0)
                       .Guid(kFingerprint)
                       .Framed();
  EXPECT_EQ(server.TakeBlock(), expected);
  EXPECT_EQ(c.m_connectionState, ZN_STATE_LOGIN_ANSWER);
  EXPECT_EQ(Narrow(c.m_account.UserName.c_str()), "Zo\xEB");
}

TEST_F(ZNCommands, ReconnectingLoginCarriesTheGame) {
  c.reconnecting = 1;
  c.m_currentGame.Name = u"G";
  c.m_currentGame.Password = u"pw";
  c.m_currentGame.Guid = kGameGuid;
  c.m_currentGame.LevelName = u"Map";
  c.m_currentGame.PlayerCount = 4;
  // The returned value goes into the record unchanged, between the game's GUID and its level name.
  g_ZNClientServices.getNetGameStartedFlag = [] { return 0x10000000u; };
  g_ZNClientServices.netSessionGetHostAddress = [](CString* out) {
    *out = "url";
    return 1;
  };
  c.m_connectionState = ZN_STATE_LOGIN_ANSWER;
  c.SendLogin(u"anna", u"pw2");
  // The service table is global, so the functions set here are removed before they can affect
  // another test.
  g_ZNClientServices = ZNClientServices{nullptr, nullptr};
  // The third number is 1 for reconnecting, and the game's fields follow it. The host address
  // comes last, after the fingerprint.
  Bytes expected = BlockWriter()
                       .Text("anna")
                       .Text("pw2")
                       .U32(0)
                       .U32(0)
                       .U32(1)
                       .Text("G")
                       .Text("pw")
                       .Guid(kGameGuid)
                       .U32(0x10000000u)
                       .Text("Map")
                       .U32(4)
                       .Guid(kFingerprint)
                       .Text("url")
                       .Framed();
  EXPECT_EQ(server.TakeBlock(), expected);
}

TEST(ZNCommandsOffline, FailedSendKeepsTheLineQueued) {
  RecordingClient c;
  EXPECT_EQ(c.SendText(u"one"), 0);
  EXPECT_EQ(c.SendText(u"two"), 0);
  // Both calls returned 0, yet their lines stay queued in order, each 11 characters plus a zero
  // byte, 24 in all. The explicit length keeps the string from ending at the first zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.m_textOut.Data()), size_t(c.m_textOut.Count())),
            std::string("/send \"one\"\0/send \"two\"\0", 24));
  EXPECT_EQ(c.SetPlayerData("t", "x", -1), 0);
}

}  // namespace zn_commands_test
