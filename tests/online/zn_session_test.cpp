// The client against the scripted loopback server: handshake, text lines,
// binary blocks, the limits on what the service sends, and the send queue.
#include <gtest/gtest.h>

#include "online/zn_client.h"
#include "tests/online/zn_fixture.h"

using namespace znfix;

namespace zn_session_test {

// Takes one connection through the whole handshake, with answers cut at awkward places, then
// checks the stored fields and the global session flag.
TEST(ZNSession, FragmentedLoginReachesTheLobbyWithEveryFieldKept) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  // The length prefix counts its own four bytes, so the five bytes of client information are
  // announced as 9.
  EXPECT_EQ(server.TakeBlock(), Cat({BlockWriter().U32(9).b, ClientInfoBytes()}));
  server.PumpUntil([&] { return c.m_connectionState == ZN_STATE_CLIENT_INFO_ANSWER; });
  ASSERT_EQ(c.m_connectionState, ZN_STATE_CLIENT_INFO_ANSWER);

  // The length prefix split from its payload, the payload in two pieces.
  server.SendSplit(ClientInfoAnswer(0, ""), {2, 4, 7});
  // The test never asks for a login here. An answer with code 0 makes the client send the record
  // with the account given when connecting.
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "secret", kFingerprint));
  EXPECT_TRUE(c.m_clientInfoAnswer.IsEmpty());

  LoginAnswerFields f;
  f.message = "Hello\r\nthere";
  // The table is indexed by the number in each entry. A single entry 3 gives a vector of four with
  // indices 0 to 2 empty, so code that uses the table must expect empty names.
  f.tables[0] = {{3, "x"}};
  Bytes answer = AcceptedLogin(f);
  // The cuts fall inside the prefix, right after it and inside the body. The last one holds back a
  // single byte, so login completes only once the answer is whole.
  server.SendSplit(answer, {1, 3, 4, 20, answer.size() - 1});
  ASSERT_TRUE(server.PumpUntil([&] { return c.m_connectionState == ZN_STATE_LOGGED_IN; }));
  EXPECT_EQ(c.Last(), "LoginResult 0 Hello\nthere");
  const uint32_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.m_serverCounters[i], expected[i]) << i;
  ASSERT_EQ(c.m_nameTable1.size(), 4u);
  EXPECT_TRUE(c.m_nameTable1[0].IsEmpty());
  EXPECT_EQ(Narrow(c.m_nameTable1[3].c_str()), "x");
  EXPECT_TRUE(c.m_nameTable2.empty());
  ASSERT_EQ(c.m_gameKindNames.size(), 3u);
  EXPECT_EQ(Narrow(c.m_gameKindNames[2].c_str()), "Team");
  EXPECT_EQ(c.m_ownUserNumber, 9);
  EXPECT_EQ(Narrow(c.m_channelName.c_str()), "Lobby");
  EXPECT_EQ(Narrow(c.m_firstChannelName.c_str()), "Lobby");
  EXPECT_TRUE(c.m_bannerFile1.IsEmpty());
  EXPECT_EQ(IsOnlineSessionOpen(), 0);  // no lobby registered it
  // The session counts as open only when a client is registered and that client is connected, so
  // Disconnect alone turns it back to 0.
  SetOnlineSessionClient(&c);
  EXPECT_EQ(IsOnlineSessionOpen(), 1);
  c.Disconnect();
  EXPECT_EQ(IsOnlineSessionOpen(), 0);
  // The registration must end before the client leaves this scope, otherwise the global pointer
  // would refer to a destroyed object.
  SetOnlineSessionClient(nullptr);
}

// A nonzero code stops the handshake: the text is kept and reported, the state does not advance
// and the account is not sent.
TEST(ZNSession, RefusedClientInformationSendsNoLoginRecord) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(3, "translateOldVersion"));
  ASSERT_TRUE(server.PumpUntil([&] { return !c.log.empty(); }));
  EXPECT_EQ(c.log, std::vector<std::string>{"ClientInfoRejected 3 translateOldVersion"});
  EXPECT_EQ(c.m_connectionState, ZN_STATE_CLIENT_INFO_ANSWER);
  EXPECT_STREQ(c.m_clientInfoAnswer.c_str(), "translateOldVersion");
  // Gives a wrongly sent login record time to arrive, so the empty buffer checked next means
  // something.
  server.Settle();
  EXPECT_TRUE(server.received.empty());
}

// A refused login leaves the connection in the login state, so another password can be tried
// without repeating the client information.
TEST(ZNSession, RefusedThenAcceptedLoginOnOneConnection) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, ""));
  server.TakeBlock();
  server.Send(RefusedLogin(5, "translateBadPassword anna"));
  ASSERT_TRUE(server.PumpUntil([&] { return !c.log.empty(); }));
  EXPECT_EQ(c.Last(), "LoginResult 5 translateBadPassword anna");
  EXPECT_EQ(c.m_connectionState, ZN_STATE_LOGIN_ANSWER);

  // This second attempt is made by the caller. Only the first login record goes out by itself.
  c.SendLogin(u"anna", u"right");
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "right", kFingerprint));
  server.Send(AcceptedLogin());
  ASSERT_TRUE(server.PumpUntil([&] { return c.m_connectionState == ZN_STATE_LOGGED_IN; }));
  EXPECT_EQ(c.log, (std::vector<std::string>{"LoginResult 5 translateBadPassword anna", "LoginResult 0 Welcome"}));
}

// The login callback's return value decides whether the client goes on handling the connection.
// After 0, even the close by the server raises no ConnectionClosed.
TEST(ZNSession, RefusedLoginWhoseCallbackAnswersZeroGetsNoFurtherEvents) {
  LoopbackServer server;
  RecordingClient c;
  c.loginResultAnswer = 0;
  ASSERT_TRUE(ConnectClient(c, server));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, ""));
  server.TakeBlock();
  server.Send(RefusedLogin(2, "no"));
  server.CloseConnection();
  server.Settle();
  EXPECT_EQ(c.log, std::vector<std::string>{"LoginResult 2 no"});
  EXPECT_NE(c.m_socket, SYS_INVALID_SOCKET);  // the socket stays open
}

}  // namespace zn_session_test

namespace zn_session_test2 {

// TCP keeps no line boundaries, so one receive may bring several lines or only part of one.
TEST(ZNSession, TextLinesSplitAndJoinedAcrossSegments) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(LogIn(c, server));
  c.log.clear();
  server.Send(Cat({Line("/info one"), Line("/info two")}));
  EXPECT_EQ(c.log, (std::vector<std::string>{"ServerInfo one", "ServerInfo two"}));
  Bytes split = Line("/send Anna \"over two\"");
  // Cuts after "/send Ann", inside the name. The first part must wait in the buffer and raise
  // nothing.
  server.SendSplit(split, {9});
  EXPECT_EQ(c.log.size(), 3u);
  EXPECT_EQ(c.Last(), "ChannelMessage Anna|over two");
}

// Text lines and raw blocks share one stream. The announcing line switches the client to counting
// bytes, and after the last one it must return to lines.
TEST(ZNSession, PlayerDataBlocksBetweenLines) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(LogIn(c, server));
  c.log.clear();
  // Block, and a line behind it, in the same segment as the announcing line.
  Bytes data = {'a', 0, 'b', 'c'};
  // The block contains a zero byte, so its end can be found only from the announced count of 4,
  // and the line behind it must still be parsed.
  server.Send(Cat({Line("/getplayerdata anna Z4410.1.0 4"), data, Line("/info after")}));
  EXPECT_EQ(c.log, (std::vector<std::string>{"PlayerData anna|Z4410.1.0|4", "ServerInfo after"}));
  EXPECT_EQ(c.playerData, data);
  EXPECT_EQ(c.m_connectionState, ZN_STATE_LOGGED_IN);

  // A block in several pieces.
  c.log.clear();
  Bytes big(3000, 0x5A);
  server.Send(Line("/getplayerdata anna t 3000"));
  // With no block bytes yet, the client waits in this state, and what arrives next is data, not
  // text.
  EXPECT_EQ(c.m_connectionState, ZN_STATE_PLAYER_DATA);
  server.Send(Bytes(big.begin(), big.begin() + 1000));
  // The segment holds the last 2000 bytes of the block and a whole line, so the reader must stop
  // exactly at 3000.
  server.Send(Cat({Bytes(big.begin() + 1000, big.end()), Line("/info x")}));
  EXPECT_EQ(c.log, (std::vector<std::string>{"PlayerData anna|t|3000", "ServerInfo x"}));
  EXPECT_EQ(c.playerData, big);
}

// Data received before the close is handled first, then the close is reported with code 0. The
// client does not close its own socket; the owner has to call Disconnect.
TEST(ZNSession, ServiceClosingIsReportedOnceAfterItsLastLine) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(LogIn(c, server));
  c.log.clear();
  server.Send(Line("/info bye"));
  server.CloseConnection();
  server.Settle();
  // A second round of events, to show that the close is not reported again.
  server.Settle();
  EXPECT_EQ(c.log, (std::vector<std::string>{"ServerInfo bye", "ConnectionClosed 0"}));
  EXPECT_NE(c.m_socket, SYS_INVALID_SOCKET);  // open until the lobby disconnects
  EXPECT_EQ(c.Disconnect(), 1);
  // Disconnect may be repeated: with no socket left it still returns 1.
  EXPECT_EQ(c.Disconnect(), 1);
  EXPECT_EQ(c.m_socket, SYS_INVALID_SOCKET);
}

// Limits on what the service sends: each breach drops the connection and
// reports it lost.
TEST(ZNSession, LimitsOnTheServiceTable) {
  std::string longLine(ZN_MAX_LINE + 10, 'x');
  // loggedIn chooses the phase the bytes arrive in, since the same bytes would be a framed answer
  // before the login and text after it. The length 5 is refused because prefix and code already
  // take 8 bytes, and 65537 is one byte above the block limit.
  struct Case {
    const char* name;
    bool loggedIn;
    Bytes bytes;
  } cases[] = {
      {"answer beyond 1 MiB", false, BlockWriter().U32(ZN_MAX_HANDSHAKE_BLOCK + 5).b},
      {"answer length below its code", false, BlockWriter().U32(5).b},
      {"answer without its text", false, BlockWriter().U32(0).Framed()},
      {"text count beyond the answer", false, BlockWriter().U32(0).U32(1000).Framed()},
      {"line without end", true, Bytes(longLine.begin(), longLine.end())},
      {"player data beyond 64 KiB", true, Line("/getplayerdata a b 65537")},
      {"negative player data", true, Line("/getplayerdata a b -1")},
      {"raw block beyond 64 KiB", true, Line("/bin 70000")},
  };
  for (const Case& k : cases) {
    LoopbackServer server;
    RecordingClient c;
    if (k.loggedIn) {
      ASSERT_TRUE(LogIn(c, server)) << k.name;
    } else {
      ASSERT_TRUE(ConnectClient(c, server)) << k.name;
      // Takes the client information first, so the client is waiting for an answer when the bad
      // bytes arrive.
      server.TakeBlock();
    }
    // Removes the events of the login, so the log compared below holds only what the breach
    // caused.
    c.log.clear();
    server.Send(k.bytes);
    server.PumpUntil([&] { return !c.log.empty(); }, 100);
    EXPECT_EQ(c.log, std::vector<std::string>{"ConnectionClosed 10053"}) << k.name;
    // Unlike after an ordinary close by the server, the client closes its socket itself here and
    // empties its text buffer, so no remaining bytes are parsed.
    EXPECT_EQ(c.m_socket, SYS_INVALID_SOCKET) << k.name;
    EXPECT_EQ(c.m_textIn.Count(), 0) << k.name;
    server.PumpUntil([&] { return server.PeerClosed(); }, 100);
    EXPECT_TRUE(server.PeerClosed()) << k.name;
  }
}

// A text that is complete but long is shortened and the handshake goes on; only a count that runs
// past the answer drops the connection. Texts of 1000, 5000 and 300 characters all end at the same
// limit.
TEST(ZNSession, LongAnswerTextsAreCut) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, std::string(1000, 'k')));
  EXPECT_EQ(c.m_clientInfoAnswer.GetLength(), ZN_MAX_ANSWER_TEXT);
  server.TakeBlock();
  LoginAnswerFields f;
  f.message = std::string(5000, 'm');
  f.channel = std::string(300, 'c');
  server.Send(AcceptedLogin(f));
  ASSERT_EQ(c.m_connectionState, ZN_STATE_LOGGED_IN);
  EXPECT_EQ(c.m_loginMessage.GetLength(), ZN_MAX_ANSWER_TEXT);
  EXPECT_EQ(c.m_channelName.GetLength(), ZN_MAX_ANSWER_TEXT);
}

// Lines sent too early are held in the queue, while the handshake blocks pass them. Otherwise text
// would reach a server that still expects a framed block.
TEST(ZNSession, LinesQueuedDuringTheHandshakeLeaveAfterTheLogin) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  EXPECT_EQ(c.SendText(u"early"), 1);  // held, not an error
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, ""));
  EXPECT_EQ(c.SendText(u"later"), 1);
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "secret", kFingerprint));
  server.Settle();
  // The login record has gone out, yet both lines are still held: they wait for the accepted
  // answer, not for the record.
  EXPECT_TRUE(server.received.empty());
  server.Send(AcceptedLogin());
  // The held lines leave in the order in which they were queued.
  EXPECT_EQ(server.TakeLine(), "/send \"early\"");
  EXPECT_EQ(server.TakeLine(), "/send \"later\"");
}

// Forces partial sends by keeping both socket buffers small, then checks that the rest follows in
// order once the server reads again.
TEST(ZNSession, SlowReaderGetsEverythingInOrder) {
  LoopbackServer server;
  server.SetSmallReceiveBuffer();
  RecordingClient c;
  // The default applies to sockets made after it is set, so it has to come before LogIn creates
  // one.
  SysSocketSetDefaultSendBuffer(4096);
  bool in = LogIn(c, server);
  // Reset before the assertion, because a failing ASSERT_TRUE leaves the test at once and would
  // keep the small buffer for later tests.
  SysSocketSetDefaultSendBuffer(0);
  ASSERT_TRUE(in);
  server.HoldReading(true);
  Bytes data(200000);
  // A changing pattern, so lost or moved bytes show up in the comparison. The 200000 bytes also
  // show that the 64 KiB limit applies to incoming blocks, not to what the client sends.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  EXPECT_EQ(c.SetPlayerData("tag", data.data(), int32_t(data.size())), 1);
  EXPECT_EQ(c.SendText(u"after"), 1);
  EXPECT_TRUE(c.m_textOut.NotEmpty());  // the socket took only part of it
  server.HoldReading(false);
  // The block travels raw directly behind its announcing line, so nothing may be queued between
  // the two.
  Bytes expected = Cat({Line("/setplayerdata \"anna\" \"tag\" \"200000\""), data, Line("/send \"after\"")});
  EXPECT_EQ(server.Take(expected.size()), expected);
  EXPECT_FALSE(c.m_textOut.NotEmpty());
}

TEST(ZNSession, FailedLookupAndRefusedConnectionAreReported) {
  RecordingClient c;
  c.CreateSocketWindow("x", 1, nullptr);
  // Connect returns 1 because the attempt has started. A failed lookup arrives later as an event,
  // so the loop polls until something is logged.
  ASSERT_EQ(c.Connect(u"", 1, u"a", u"b", 0), 1);
  for (int i = 0; i < 200 && c.log.empty(); ++i) PollSocketEvents(5);
  // 11001 is the Winsock code for a host that was not found; 10061 below means the connection was
  // refused.
  EXPECT_EQ(c.log, std::vector<std::string>{"ConnectFailed 11001"});
  EXPECT_EQ(c.m_connectionState, ZN_STATE_CONNECTING);

  uint16_t port = 0;
  {
    // The server exists only to obtain a port number. Leaving the block closes it, so nobody
    // listens on that port when the client connects.
    LoopbackServer closed;
    port = closed.Port();
  }
  c.log.clear();
  ASSERT_EQ(c.Connect(u"127.0.0.1", port, u"a", u"b", 0), 1);
  for (int i = 0; i < 200 && c.log.empty(); ++i) PollSocketEvents(5);
  EXPECT_EQ(c.log, std::vector<std::string>{"ConnectFailed 10061"});
  c.Disconnect();
}

// Connecting works without client information, but there is then nothing to open the handshake
// with, so the client stays silent.
TEST(ZNSession, ConnectionWithoutClientInformationSendsNothing) {
  LoopbackServer server;
  RecordingClient c;
  c.CreateSocketWindow("x", 1, nullptr);
  EXPECT_EQ(c.FreeClientInfo(), 1);
  // The first call released the information and returned 1; 0 means there was nothing left to
  // release.
  EXPECT_EQ(c.FreeClientInfo(), 0);
  c.Connect(u"127.0.0.1", ReadServerPort(), u"a", u"b", 0);
  server.PumpUntil([&] { return server.Connected(); });
  server.Settle();
  EXPECT_TRUE(server.received.empty());
  EXPECT_TRUE(c.log.empty());
}

TEST(ZNSession, ReconnectAfterDisconnectConnectsAgainWithTheStoredAccount) {
  RecordingClient c;
  EXPECT_EQ(c.Reconnect(), 0);  // no host yet
  EXPECT_EQ(c.ReconnectFromGameTick(), 0);
  LoopbackServer server;
  ASSERT_TRUE(LogIn(c, server));
  c.Disconnect();
  LoopbackServer second;
  // The second server listens on its own port, so the stored port is changed while the stored host
  // and account are used again.
  c.m_port = second.Port();
  EXPECT_EQ(c.Reconnect(), 1);  // at once, no pause
  // Nine bytes are one whole client information block: a 4-byte prefix and five bytes of content.
  ASSERT_TRUE(second.PumpUntil([&] { return second.received.size() >= 9; }));
  second.TakeBlock();
  second.Send(ClientInfoAnswer(0, ""));
  EXPECT_EQ(second.TakeBlock(), LoginRecord("anna", "secret", kFingerprint));
}

// The pause is measured from the last attempt, and the login itself counts as one. The boundary is
// inclusive: one millisecond short is refused, the exact interval is accepted.
TEST(ZNSession, TheGameTickReconnectWaitsItsInterval) {
  RecordingClient c;
  LoopbackServer server;
  ASSERT_TRUE(LogIn(c, server));
  c.Disconnect();
  EXPECT_EQ(c.ReconnectFromGameTick(), 0);  // too soon after the last attempt
  // Moves the test client's own clock, so the interval passes without real waiting.
  c.clock += ZN_RECONNECT_INTERVAL_MS - 1;
  EXPECT_EQ(c.ReconnectFromGameTick(), 0);
  c.clock += 1;
  LoopbackServer second;
  c.m_port = second.Port();
  EXPECT_EQ(c.ReconnectFromGameTick(), 1);
  EXPECT_TRUE(second.PumpUntil([&] { return second.Connected(); }));
  EXPECT_EQ(c.ReconnectFromGameTick(), 0);  // the attempt just made restarts the pause
  c.Disconnect();
}

// Window messages can still arrive after their client has moved to another window or been
// destroyed. They must be matched to a live client by window number, and -1 means none was found.
TEST(ZNSession, EventsOfAGoneClientFindNobody) {
  uint32_t window = 0;
  {
    RecordingClient c;
    c.CreateSocketWindow("x", 1, nullptr);
    window = c.m_socketWindow;
    uint32_t first = window;
    c.CreateSocketWindow("y", 1, nullptr);
    window = c.m_socketWindow;
    // Creating the second window ended the first one's tie to the client, although the client
    // itself still exists.
    EXPECT_EQ(ZNClient::WndProc(first, ZN_MSG_SOCKET, 0, SOCKET_EVENT_READ), -1);
    uint32_t n = 0;
    // The second call also replaced the client information: still five bytes, with the new text
    // 'y' as the last one.
    EXPECT_EQ(c.GetClientInfo(&n)[4], 'y');
    EXPECT_EQ(n, 5u);
  }
  EXPECT_EQ(ZNClient::WndProc(window, ZN_MSG_SOCKET, 0, SOCKET_EVENT_READ), -1);
  // Other messages get 0 without a client being looked for, even for a window that is gone.
  EXPECT_EQ(ZNClient::WndProc(window, 0x10, 0, 0), 0);
}

}  // namespace zn_session_test2
