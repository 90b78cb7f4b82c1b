// Shared pieces of the online client tests: a client that records every
// callback, writers of the service's answers, and a scripted loopback server
// on 127.0.0.1 that plays expected bytes and canned replies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/registry.h"
#include "online/zn_client.h"
#include "platform/sockets/sockets.h"

namespace znfix {

using Bytes = std::vector<uint8_t>;

inline std::string Narrow(const char16_t* text) {
  if (!text) return "(null)";
  return CWString(text).ToNarrow().c_str();
}

inline std::string GuidText(const GUID& g) { return GuidToString(g).c_str(); }

// Every callback as one line of text, in the order raised.
class RecordingClient : public ZNClient {
 public:
  std::vector<std::string> log;
  int loginResultAnswer = 1;
  int hostAcceptAnswer = 1;
  int reconnecting = 0;
  uint32_t clock = 100000;
  Bytes playerData;

  void Add(const std::string& s) { log.push_back(s); }
  bool Has(const std::string& s) const {
    for (const auto& l : log)
      if (l == s) return true;
    return false;
  }
  std::string Last() const { return log.empty() ? "" : log.back(); }

  int OnLoginResult(int code, const char16_t* text) override {
    Add("LoginResult " + std::to_string(code) + " " + Narrow(text));
    return loginResultAnswer;
  }
  int OnConnectFailed(int error) override {
    Add("ConnectFailed " + std::to_string(error));
    return 1;
  }
  int OnClientInfoRejected(int code, const char16_t* text) override {
    Add("ClientInfoRejected " + std::to_string(code) + " " + Narrow(text));
    return 1;
  }
  int OnConnectionClosed(int error) override {
    Add("ConnectionClosed " + std::to_string(error));
    return 1;
  }
  int OnChannelMessage(const char16_t* sender, const char16_t* text) override {
    Add("ChannelMessage " + Narrow(sender) + "|" + Narrow(text));
    return 1;
  }
  int OnPrivateMessage(const char16_t* nick, const char16_t* text, int own) override {
    Add("PrivateMessage " + Narrow(nick) + "|" + Narrow(text) + "|" + std::to_string(own));
    return 1;
  }
  int OnAdminMessage(const char16_t* text) override {
    Add("AdminMessage " + Narrow(text));
    return 1;
  }
  int OnServerInfo(const char16_t* text) override {
    Add("ServerInfo " + Narrow(text));
    return 1;
  }
  int OnChannelAdded(const char16_t* name, const char16_t* text) override {
    Add("ChannelAdded " + Narrow(name) + "|" + Narrow(text));
    return 1;
  }
  int OnGameAdded(const char16_t* name, const char16_t* level, uint32_t v, uint32_t p, const char16_t* rest) override {
    Add("GameAdded " + Narrow(name) + "|" + Narrow(level) + "|" + std::to_string(v) + "|" + std::to_string(p) + "|" +
        Narrow(rest));
    return 1;
  }
  int OnGameChanged(const char16_t* name, const char16_t* level, uint32_t v, uint32_t p,
                    const char16_t* rest) override {
    Add("GameChanged " + Narrow(name) + "|" + Narrow(level) + "|" + std::to_string(v) + "|" + std::to_string(p) +
        "|" + Narrow(rest));
    return 1;
  }
  int OnUserEnteredChannel(const char16_t* nick, const char16_t* text, int32_t n, const GUID& g) override {
    Add("UserEntered " + Narrow(nick) + "|" + Narrow(text) + "|" + std::to_string(n) + "|" + GuidText(g));
    return 1;
  }
  int OnUserLeftChannel(const char16_t* nick, const char16_t* text) override {
    Add("UserLeft " + Narrow(nick) + "|" + Narrow(text));
    return 1;
  }
  int OnChannelRemoved(const char16_t* name) override {
    Add("ChannelRemoved " + Narrow(name));
    return 1;
  }
  int OnGameRemoved(const char16_t* name) override {
    Add("GameRemoved " + Narrow(name));
    return 1;
  }
  int OnChannelJoined(const char16_t* name, const char16_t* password) override {
    Add("ChannelJoined " + Narrow(name) + "|" + Narrow(password));
    return 1;
  }
  int OnLadderReceived() override {
    Add("LadderReceived");
    return 1;
  }
  int OnPlayerDataReceived(const char* a, const char* b, const uint8_t* data, uint32_t n) override {
    Add(std::string("PlayerData ") + a + "|" + b + "|" + std::to_string(n));
    playerData.assign(data, data + n);
    return 1;
  }
  int OnHostGameAccepted(int) override {
    Add("HostGameAccepted");
    return hostAcceptAnswer;
  }
  int OnJoinGameResult(int code, uint32_t address, uint32_t port, const char* text) override {
    Add("JoinGameResult " + std::to_string(code) + "|" + std::to_string(address) + "|" + std::to_string(port) + "|" +
        (text ? text : "(null)"));
    return 1;
  }
  int OnUserInfoReceived(int) override {
    Add("UserInfo");
    return 1;
  }
  int OnServerStats(const uint32_t f[9]) override {
    std::string s = "ServerStats";
    for (int i = 0; i < 9; ++i) {
      s += ' ';
      s += std::to_string(f[i]);
    }
    Add(s);
    return 1;
  }
  int OnNicknameAccepted() override {
    Add("NicknameAccepted");
    return 1;
  }
  int IsReconnecting() override { return reconnecting; }
  uint32_t Now() override { return clock; }
  using ZNClient::DropConnection;
};

// --- writers of the service's blocks ---------------------------------------------

struct BlockWriter {
  Bytes b;
  BlockWriter& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  BlockWriter& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  BlockWriter& Text(const std::string& s) {
    U32(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  BlockWriter& Raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  BlockWriter& Guid(const GUID& g) {
    U32(g.Data1);
    U8(uint8_t(g.Data2)).U8(uint8_t(g.Data2 >> 8)).U8(uint8_t(g.Data3)).U8(uint8_t(g.Data3 >> 8));
    b.insert(b.end(), g.Data4, g.Data4 + 8);
    return *this;
  }
  // The block with its length prefix (which counts itself).
  Bytes Framed() const {
    BlockWriter f;
    f.U32(uint32_t(b.size() + 4));
    f.Raw(b);
    return f.b;
  }
};

inline Bytes ClientInfoAnswer(uint32_t code, const std::string& key) { return BlockWriter().U32(code).Text(key).Framed(); }

inline Bytes RefusedLogin(uint32_t code, const std::string& text) { return BlockWriter().U32(code).Text(text).Framed(); }

struct LoginAnswerFields {
  std::string message = "Welcome";
  uint32_t figures[9] = {4, 1, 3, 2, 5, 6, 99, 7, 8};  // in wire order
  std::vector<std::pair<uint8_t, std::string>> tables[3] = {{{0, "Kind A"}, {1, "Kind B"}}, {}, {{0, "Duel"}, {2, "Team"}}};
  uint8_t userNumber = 9;
  std::string channel = "Lobby";
  Bytes banners = Bytes(40, 0);  // two banners by an all-zero GUID
};

inline Bytes AcceptedLoginBody(const LoginAnswerFields& f) {
  BlockWriter w;
  w.U32(0).U32(77).Text("dropped").Text(f.message).Raw(Bytes(8, 0xEE));
  for (uint32_t v : f.figures) w.U32(v);
  for (const auto& table : f.tables) {
    for (const auto& [index, text] : table) w.U8(index).Text(text);
    w.U8(0xFF);
  }
  w.U8(f.userNumber).Text(f.channel).Raw(f.banners);
  return w.b;
}

inline Bytes AcceptedLogin(const LoginAnswerFields& f = LoginAnswerFields()) {
  BlockWriter w;
  w.Raw(AcceptedLoginBody(f));
  return w.Framed();
}

inline Bytes Line(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The login record a client with no banners sends when not reconnecting.
inline Bytes LoginRecord(const std::string& user, const std::string& password, const GUID& fingerprint) {
  return BlockWriter().Text(user).Text(password).U32(0).U32(0).U32(0).Guid(fingerprint).Framed();
}

// --- the loopback server ---------------------------------------------------------

// Writes the port the client is to use where the server page keeps it.
inline void StoreServerPort(uint16_t port) {
  GetRootKeyPair().OpenRoot();
  CRegistryKeyPair network("Network");
  network.WriteDword("ZendarNet_ServerPort", port);
}

inline uint16_t ReadServerPort() {
  CRegistryKeyPair network("Network");
  return uint16_t(network.ReadDword("ZendarNet_ServerPort", 17171));
}

class LoopbackServer {
 public:
  LoopbackServer() {
    m_listener = SysSocketListen(SYS_LOOPBACK_ADDRESS, 0, &m_port);
    StoreServerPort(m_port);
  }
  ~LoopbackServer() {
    CloseConnection();
    SysSocketClose(m_listener);
  }
  uint16_t Port() const { return m_port; }
  bool Connected() const { return m_conn != SYS_INVALID_SOCKET; }

  // Makes the server's receive side small, so that a client writer fills up.
  void SetSmallReceiveBuffer() {
    m_smallReceive = true;
    SysSocketSetBuffers(m_listener, 0, 2048);  // inherited by the accepted end
  }

  // One step of the server: accept, then read what waits (unless held).
  void Step() {
    if (m_conn == SYS_INVALID_SOCKET) {
      m_conn = SysSocketAccept(m_listener);
      if (m_conn != SYS_INVALID_SOCKET) {
        SysSocketSetNoDelay(m_conn);
        if (m_smallReceive) SysSocketSetBuffers(m_conn, 0, 2048);
      }
      return;
    }
    if (m_holdReading) return;
    uint8_t buffer[4096];
    for (int i = 0; i < 64; ++i) {
      int k = SysSocketRecv(m_conn, buffer, sizeof(buffer));
      if (k <= 0) {
        if (k == 0) m_peerClosed = true;
        break;
      }
      received.insert(received.end(), buffer, buffer + k);
    }
  }

  // Runs the server and the client's event delivery until done() holds;
  // false after the bounded number of rounds.
  bool PumpUntil(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
      Step();
      PollSocketEvents(5);
      if (done()) return true;
    }
    return false;
  }
  // Lets the client take in everything sent so far, with no further server
  // writes: a segment reaches the client alone.
  void Settle() {
    for (int i = 0; i < 6; ++i) {
      Step();
      PollSocketEvents(2);
    }
  }

  // Sends one segment and lets the client read it before anything else.
  void Send(const Bytes& bytes) {
    size_t at = 0;
    for (int i = 0; i < 1000 && at < bytes.size(); ++i) {
      int k = SysSocketSend(m_conn, bytes.data() + at, int(bytes.size() - at));
      if (k > 0) at += size_t(k);
      else PollSocketEvents(1);
    }
    EXPECT_EQ(at, bytes.size());
    Settle();
  }
  // Sends the bytes as segments cut at the given offsets.
  void SendSplit(const Bytes& bytes, std::initializer_list<size_t> cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
      Send(Bytes(bytes.begin() + long(from), bytes.begin() + long(cut)));
      from = cut;
    }
    Send(Bytes(bytes.begin() + long(from), bytes.end()));
  }
  // Waits until n bytes arrived and takes them off the front.
  Bytes Take(size_t n) {
    PumpUntil([&] { return received.size() >= n; });
    size_t k = std::min(n, received.size());
    Bytes out(received.begin(), received.begin() + long(k));
    received.erase(received.begin(), received.begin() + long(k));
    return out;
  }
  // The next handshake block, read by its length prefix.
  Bytes TakeBlock() {
    Bytes head = Take(4);
    if (head.size() < 4) return head;
    uint32_t total = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    Bytes body = Take(total - 4);
    head.insert(head.end(), body.begin(), body.end());
    return head;
  }
  // Waits for one zero-terminated line.
  std::string TakeLine() {
    PumpUntil([&] { return std::find(received.begin(), received.end(), 0) != received.end(); });
    auto zero = std::find(received.begin(), received.end(), 0);
    std::string line(received.begin(), zero);
    received.erase(received.begin(), zero == received.end() ? zero : zero + 1);
    return line;
  }
  void HoldReading(bool hold) { m_holdReading = hold; }
  void CloseConnection() {
    if (m_conn != SYS_INVALID_SOCKET) SysSocketClose(m_conn);
    m_conn = SYS_INVALID_SOCKET;
  }
  bool PeerClosed() const { return m_peerClosed; }

  Bytes received;

 private:
  SysSocket m_listener = SYS_INVALID_SOCKET;
  SysSocket m_conn = SYS_INVALID_SOCKET;
  uint16_t m_port = 0;
  bool m_holdReading = false;
  bool m_smallReceive = false;
  bool m_peerClosed = false;
};

const GUID kFingerprint = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kProgram = {0xA1B2C3D4, 0x0102, 0x0304, {9, 8, 7, 6, 5, 4, 3, 2}};
inline const Bytes& ClientInfoBytes() {
  static const Bytes info = {'Z', 'N', 1, 2, 3};
  return info;
}

// Connects the client to the server at the port stored in the settings and
// waits until the server holds the connection and the client information.
inline bool ConnectClient(RecordingClient& c, LoopbackServer& s, const char16_t* user = u"anna",
                          const char16_t* password = u"secret") {
  c.SetClientGuids(kProgram, kFingerprint);
  c.CreateSocketWindow(ClientInfoBytes().data(), uint32_t(ClientInfoBytes().size()), nullptr);
  if (!c.Connect(u"127.0.0.1", ReadServerPort(), user, password, 0)) return false;
  return s.PumpUntil([&] { return s.Connected() && s.received.size() >= ClientInfoBytes().size() + 4; });
}

// The whole handshake up to a logged-in client.
inline bool LogIn(RecordingClient& c, LoopbackServer& s, const LoginAnswerFields& f = LoginAnswerFields()) {
  if (!ConnectClient(c, s)) return false;
  s.TakeBlock();
  s.Send(ClientInfoAnswer(0, ""));
  s.TakeBlock();
  s.Send(AcceptedLogin(f));
  return s.PumpUntil([&] { return c.m_connectionState == ZN_STATE_LOGGED_IN && c.Has("LoginResult 0 " + f.message); });
}

}  // namespace znfix
