// libFuzzer target for what the online service sends: reply lines, the ladder
// and user-information readers, and the two handshake answers. Links the
// library `online` (with its dependencies engine_Misc, platform_sockets and
// platform_system).
//
// The first byte picks the reader; the rest is the service's bytes.
#include <cstddef>
#include <cstdint>

#include "online/zn_client.h"

namespace online_reply_fuzz {

class QuietClient : public ZNClient {
 public:
  int OnLoginResult(int, const char16_t*) override { return 1; }
  int OnConnectFailed(int) override { return 1; }
  int OnClientInfoRejected(int, const char16_t*) override { return 1; }
  int OnConnectionClosed(int) override { return 1; }
  int OnChannelMessage(const char16_t*, const char16_t*) override { return 1; }
  int OnPrivateMessage(const char16_t*, const char16_t*, int) override { return 1; }
  int OnAdminMessage(const char16_t*) override { return 1; }
  int OnServerInfo(const char16_t*) override { return 1; }
  int OnChannelAdded(const char16_t*, const char16_t*) override { return 1; }
  int OnGameAdded(const char16_t*, const char16_t*, uint32_t, uint32_t, const char16_t*) override { return 1; }
  int OnGameChanged(const char16_t*, const char16_t*, uint32_t, uint32_t, const char16_t*) override { return 1; }
  int OnUserEnteredChannel(const char16_t*, const char16_t*, int32_t, const GUID&) override { return 1; }
  int OnUserLeftChannel(const char16_t*, const char16_t*) override { return 1; }
  int OnChannelRemoved(const char16_t*) override { return 1; }
  int OnGameRemoved(const char16_t*) override { return 1; }
  int OnChannelJoined(const char16_t*, const char16_t*) override { return 1; }
  int OnLadderReceived() override { return 1; }
  int OnPlayerDataReceived(const char*, const char*, const uint8_t*, uint32_t) override { return 1; }
  int OnHostGameAccepted(int) override { return 1; }
  int OnJoinGameResult(int, uint32_t, uint32_t, const char*) override { return 1; }
  int OnUserInfoReceived(int) override { return 1; }
  int OnServerStats(const uint32_t*) override { return 1; }
  int OnNicknameAccepted() override { return 1; }
  int IsReconnecting() override { return 0; }
};

}  // namespace online_reply_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  online_reply_fuzz::QuietClient client;
  client.m_gameKindNames = {CWString(u"a"), CWString(), CWString(u"c")};
  client.m_nameTable1 = client.m_gameKindNames;
  client.m_gameStage = ZN_GAME_SET_UP;
  client.m_currentGame.HostAddress = 1;
  const uint8_t* body = data + 1;
  uint32_t n = uint32_t(size - 1);
  switch (data[0] % 3) {
    case 0: {
      // Lines as the receive path cuts them; bytes behind the last line wait
      // in the text buffer, where a binary block may take them.
      client.m_textIn.Append(body, int(n));
      for (int i = 0; i < 256 && client.m_connectionState == ZN_STATE_LOGGED_IN && client.m_textIn.HasLine(); ++i) {
        CWString line = client.m_textIn.PopLine().ToWide();
        client.ParseReply(line.c_str(), 0);
      }
      break;
    }
    case 1:
      client.HandleClientInfoAnswer(body, n);
      break;
    default:
      client.HandleLoginAnswer(body, n);
      break;
  }
  return 0;
}
