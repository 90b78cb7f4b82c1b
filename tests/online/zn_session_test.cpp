// The client against the scripted loopback server: handshake, text lines,
// binary blocks, the limits on what the service sends, and the send queue.
#include <gtest/gtest.h>

#include "online/zn_client.h"
#include "tests/online/zn_fixture.h"

using namespace znfix;

namespace zn_session_test {

TEST(ZNSession, FragmentedLoginReachesTheLobbyWithEveryFieldKept) {
  LoopbackServer server;
  RecordingClient c;
  ASSERT_TRUE(ConnectClient(c, server));
  EXPECT_EQ(server.TakeBlock(), Cat({BlockWriter().U32(9).b, ClientInfoBytes()}));
  server.PumpUntil([&] { return c.m_connectionState == ZN_STATE_CLIENT_INFO_ANSWER; });
  ASSERT_EQ(c.m_connectionState, ZN_STATE_CLIENT_INFO_ANSWER);

  // The length prefix split from its payload, the payload in two pieces.
  server.SendSplit(ClientInfoAnswer(0, ""), {2, 4, 7});
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "secret", kFingerprint));
  EXPECT_TRUE(c.m_clientInfoAnswer.IsEmpty());

  LoginAnswerFields f;
  f.message = "Hello\r\nthere";
  f.tables[0] = {{3, "x"}};
  Bytes answer = AcceptedLogin(f);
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
  SetOnlineSessionClient(&c);
  EXPECT_EQ(IsOnlineSessionOpen(), 1);
  c.Disconnect();
  EXPECT_EQ(IsOnlineSessionOpen(), 0);
  SetOnlineSessionClient(nullptr);
}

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
  server.Settle();
  EXPECT_TRUE(server.received.empty());
}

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

  c.SendLogin(u"anna", u"right");
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "right", kFingerprint));
  server.Send(AcceptedLogin());
  ASSERT_TRUE(server.PumpUntil([&] { return c.m_connectionState == ZN_STATE_LOGGED_IN; }));
  EXPECT_EQ(c.log, (std::vector<std::string>{"LoginResult 5 translateBadPassword anna", "LoginResult 0 Welcome"}));
}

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
