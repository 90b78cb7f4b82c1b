/*
 * Keeps the connection to an online service as a state machine driven by socket events. Connect
 * starts a host lookup, whose result opens the socket; then length-prefixed binary blocks follow
 * in turn: client info out, answer in, login data out, answer in. After the login the stream
 * carries text lines, interrupted by a binary block while the state is ZN_STATE_PLAYER_DATA.
 * m_connectionState decides how OnSendComplete and OnReceive treat an event. Events carry a window
 * number that WindowMap turns into a client, so CreateSocketWindow, which also supplies the client
 * info block, has to run before Connect.
 */
#include "online/zn_client.h"

#include <cstring>
#include <unordered_map>

#include "engine/Misc/file_manager.h"
#include "online/zn_text.h"
#include "platform/system/time_source.h"

ZNClientServices g_ZNClientServices = {nullptr, nullptr};

namespace zn_client_cpp {

// Socket window handle -> its client.
std::unordered_map<uint32_t, ZNClient*>& WindowMap() {
  // Holds plain pointers and owns no client; the destructor takes its own entry out.
  static std::unordered_map<uint32_t, ZNClient*> map;
  return map;
}
// Starts at 1 because an m_socketWindow of 0 means that there is no window. Each window gets a
// fresh number, so events with an old one miss.
uint32_t g_nextWindow = 1;
ZNClient* g_sessionClient = nullptr;
GUID g_programGuid = {};
GUID g_dataFingerprint = {};

const int kReceiveChunk = 4096;
// One read notification takes at most this much text off the socket; the
// rest is reported again on the next poll.
const int kReceivePerCall = 64 << 10;

// Lowest byte first, the order of the length prefixes on the wire: 260 becomes 04 01 00 00.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace zn_client_cpp

using namespace zn_client_cpp;

ZNClient::ZNClient() {
  for (ZNGamePlayerSlot& slot : m_gamePlayers) {
    slot.Name[0] = 0;
    slot.Result = 0;
  }
  for (ZNLadderRow& row : m_ladderRows) memset(&row, 0, sizeof(row));
  // Banner inventory: the GUIDs of the banner files present, so that the
  // service sends only the ones missing.
  CString name;
  int handle = CFileManager::FindFirst("Banners\\????????.tex", name);
  if (handle >= 0) {
    // FindNext returns 0 as long as it has another name, and the handle is closed only if the
    // search gave one.
    do {
      const GUID* guid = CFileManager::GetFileGuid("%s", name.c_str());
      if (guid && !IsNullGuid(*guid)) m_bannerGuids.push_back(*guid);
    } while (CFileManager::FindNext(handle, name) == 0);
    CFileManager::FindClose(handle);
  }
}

ZNClient::~ZNClient() {
  // Cancels the lookup and unhooks the socket first; once the map entry is gone too, no event
  // finds this object.
  Disconnect();
  if (m_socketWindow) WindowMap().erase(m_socketWindow);
  if (g_sessionClient == this) g_sessionClient = nullptr;
}

int ZNClient::CreateSocketWindow(const void* info, uint32_t n, void* instance) {
  // The length counts its own four bytes: 12 bytes of info make a 16-byte block that begins with
  // 16. StartHandshake sends the block just as it is stored here.
  m_clientInfo.assign(n + 4, 0);
  PutU32(m_clientInfo.data(), n + 4);
  if (n) memcpy(m_clientInfo.data() + 4, info, n);
  // The newest window replaces the earlier one; events of the old handle
  // find no client.
  if (m_socketWindow) WindowMap().erase(m_socketWindow);
  m_socketWindow = g_nextWindow++;
  WindowMap()[m_socketWindow] = this;
  return 1;
}

const uint8_t* ZNClient::GetClientInfo(uint32_t* n) {
  if (n) *n = uint32_t(m_clientInfo.size());
  // The pointer reaches into m_clientInfo, prefix included, and holds only until
  // CreateSocketWindow or FreeClientInfo changes it.
  return m_clientInfo.empty() ? nullptr : m_clientInfo.data();
}

int ZNClient::FreeClientInfo() {
  if (m_clientInfo.empty()) return 0;
  // With the block gone, WndProc answers a connect event with -1 and no handshake starts.
  m_clientInfo.clear();
  return 1;
}

void ZNClient::SetClientGuids(const GUID& program, const GUID& fingerprint) {
  m_programGuid = program;
  m_dataFingerprint = fingerprint;
}

uint32_t ZNClient::Now() { return SysTickCount(); }

int ZNClient::Connect(const char16_t* host, uint16_t port, const char16_t* user, const char16_t* password,
                      int32_t) {
  // Guards nest, as when SendBinary calls ContinueBinarySend, so the lock must let its holder
  // enter again.
  ZNClientLockGuard guard(this);
  m_hostName = host ? host : u"";
  m_port = port;
  m_account.UserName = user ? user : u"";
  m_account.Password = password ? password : u"";
  // A new connection starts with empty receive buffers and no half-sent block
  // of an old one, so its handshake cannot be refused or mixed with old bytes.
  m_textIn.Clear();
  m_binaryIn.Clear();
  m_binaryOut.Clear();
  m_lengthPending = false;
  // Set by the attempt, not by its success, so that ReconnectFromGameTick also spaces out attempts
  // that fail.
  m_everConnected = true;
  m_lastConnect = Now();
  if (m_hostLookup) SysHostLookupCancel(m_hostLookup);
  // The context is the window number and not the object, so a callback that comes late ends at
  // WindowMap instead of at a deleted client.
  m_hostLookup = SysHostLookupStart(ZNNarrowFull(m_hostName).c_str(), LookupEvent,
                                    reinterpret_cast<void*>(uintptr_t(m_socketWindow)));
  m_connectionState = ZN_STATE_CONNECTING;
  return m_hostLookup != 0;
}

int ZNClient::Disconnect() {
  ZNClientLockGuard guard(this);
  if (m_hostLookup) {
    SysHostLookupCancel(m_hostLookup);
    m_hostLookup = 0;
  }
  if (m_socket != SYS_INVALID_SOCKET) {
    // Unhooked before the close, so that the poll does not keep a handle that is no longer open.
    SysSocketSelect(m_socket, 0, nullptr, nullptr);
    SysSocketClose(m_socket);
    m_socket = SYS_INVALID_SOCKET;
  }
  // m_connectionState keeps its value, so whether the link is up has to be read from m_socket or
  // m_connected.
  m_connected = false;
  m_silenced = false;
  return 1;
}

int ZNClient::ReconnectFromGameTick() {
  // Not on every tick: a lost service is tried again after a pause.
  if (m_everConnected && Now() - m_lastConnect < ZN_RECONNECT_INTERVAL_MS) return 0;
  return Reconnect();
}

int ZNClient::Reconnect() {
  if (m_hostName.IsEmpty()) return 0;
  // Copies are needed because Connect assigns to these same members while it still reads through
  // the pointers it was given.
  CWString user = m_account.UserName, password = m_account.Password, host = m_hostName;
  return Connect(host.c_str(), m_port, user.c_str(), password.c_str(), 0);
}

void ZNClient::DropConnection() {
  // Tells ParseLines and ReceivePasses, which may be running further up the stack, to stop instead
  // of going on with the emptied buffers.
  m_dropped = true;
  Disconnect();
  m_binaryPurpose = CString();
  m_textIn.Clear();
  m_binaryIn.Clear();
  m_lengthPending = false;
  // Reported as an aborted connection, so a drop from this side takes the same path as a close
  // seen by the socket.
  OnConnectionClosed(SYS_SOCKET_CONNABORTED);
}

// --- socket window --------------------------------------------------------------

void ZNClient::SocketEvent(void* context, SysSocket s, int event, int error) {
  uint32_t window = uint32_t(reinterpret_cast<uintptr_t>(context));
  // The error goes into the upper 16 bits and the event into the lower, as in WSAAsyncSelect
  // messages: error 10054 becomes 0x27460000, and WndProc shifts it back down.
  intptr_t high = intptr_t(uint32_t(error & 0xFFFF) << 16);
  if (event == SOCKET_EVENT_CONNECT)
    WndProc(window, ZN_MSG_CONNECT, uintptr_t(s), high);
  else
    WndProc(window, ZN_MSG_SOCKET, uintptr_t(s), high | event);
}

void ZNClient::LookupEvent(void* context, uint32_t handle, int error, uint32_t address) {
  uint32_t window = uint32_t(reinterpret_cast<uintptr_t>(context));
  auto it = WindowMap().find(window);
  // Connect may have started another lookup meanwhile; an answer with a different handle belongs
  // to the old one and is ignored.
  if (it == WindowMap().end() || it->second->m_hostLookup != handle) return;
  // Kept in the client because the message has room only for the handle and the error.
  it->second->m_serverAddress = address;
  WndProc(window, ZN_MSG_HOST_LOOKUP, handle, intptr_t(uint32_t(error & 0xFFFF) << 16));
}

intptr_t ZNClient::WndProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != ZN_MSG_HOST_LOOKUP && message != ZN_MSG_CONNECT && message != ZN_MSG_SOCKET) return 0;
  auto it = WindowMap().find(window);
  if (it == WindowMap().end()) return -1;
  ZNClient* c = it->second;
  int error = int((uint32_t(lParam) >> 16) & 0xFFFF);
  switch (message) {
    case ZN_MSG_HOST_LOOKUP:
      // Cleared before anything else, since the lookup is over and a later Disconnect must not
      // cancel it.
      c->m_hostLookup = 0;
      if (error) return c->OnConnectFailed(error);
      c->OnHostLookupEnded(0, c->m_serverAddress);
      return 0;
    case ZN_MSG_CONNECT:
      if (SysSocket(wParam) != c->m_socket) return 0;  // an old socket's outcome
      if (c->m_clientInfo.empty()) return -1;
      if (error) return c->OnConnectFailed(error);
      c->StartHandshake();
      return 0;
    default: {
      if (SysSocket(wParam) != c->m_socket) return 0;
      int event = int(lParam & 0xFFFF);
      // One branch runs even if several bits are set. A read passed over for a write still waits
      // in the socket, and the level-triggered poll reports it again.
      if (event & SOCKET_EVENT_CLOSE)
        c->OnConnectionClosed(error);
      else if (event & SOCKET_EVENT_WRITE)
        c->OnSendComplete();
      else if (event & SOCKET_EVENT_READ)
        c->OnReceive();
      return 0;
    }
  }
}

void ZNClient::OnHostLookupEnded(int, uint32_t address) {
  ZNClientLockGuard guard(this);
  // A socket from before a new Connect stays open during the lookup and is closed only here.
  if (m_socket != SYS_INVALID_SOCKET) {
    SysSocketClose(m_socket);
    m_socket = SYS_INVALID_SOCKET;
  }
  m_connected = false;
  m_silenced = false;
  m_socket = SysSocketOpen();
  if (m_socket == SYS_INVALID_SOCKET) {
    OnConnectFailed(SysSocketLastError());
    return;
  }
  // Lines are small and answered at once: no coalescing delay.
  SysSocketSetNoDelay(m_socket);
  // Hooked before connecting, so the outcome cannot come unseen; success and failure both arrive
  // as the connect event.
  SysSocketSelect(m_socket, SOCKET_EVENT_CONNECT, SocketEvent, reinterpret_cast<void*>(uintptr_t(m_socketWindow)));
  SysSocketConnect(m_socket, address, m_port);
}

void ZNClient::StartHandshake() {
  ZNClientLockGuard guard(this);
  m_connected = true;
  // m_clientInfo already begins with its length, so it is assigned directly; SendBinary would put
  // a second prefix before it.
  m_binaryOut.Assign(m_clientInfo.data(), uint32_t(m_clientInfo.size()));
  ContinueBinarySend();
}

// Read, close and write events; write only while something waits to leave or
// a handshake step waits for its block to have left, so that a level-
// triggered poll neither spins nor stalls the login.
void ZNClient::SelectEvents() {
  if (m_socket == SYS_INVALID_SOCKET || !m_connected) return;
  // After a refused login the socket stays open, but no event may reach the client.
  if (m_silenced) {
    SysSocketSelect(m_socket, 0, nullptr, nullptr);
    return;
  }
  // Lines queued during the handshake must not ask for write events: FlushTextQueue would hold
  // them back, and the poll would report a writable socket over and over.
  bool textMayLeave = m_connectionState == ZN_STATE_LOGGED_IN || m_connectionState == ZN_STATE_PLAYER_DATA;
  bool write = (textMayLeave && m_textOut.NotEmpty()) || !m_binaryOut.IsComplete() ||
               m_connectionState == ZN_STATE_CONNECTING || m_connectionState == ZN_STATE_SENDING_LOGIN;
  int events = SOCKET_EVENT_READ | SOCKET_EVENT_CLOSE | (write ? SOCKET_EVENT_WRITE : 0);
  SysSocketSelect(m_socket, events, SocketEvent, reinterpret_cast<void*>(uintptr_t(m_socketWindow)));
}

// --- transport ------------------------------------------------------------------

int ZNClient::FlushTextQueue() {
  ZNClientLockGuard guard(this);
  if (m_socket == SYS_INVALID_SOCKET || !m_connected) return 0;
  // Lines wait while the binary handshake runs; they leave after the login.
  if (m_connectionState != ZN_STATE_LOGGED_IN && m_connectionState != ZN_STATE_PLAYER_DATA) return 1;
  int error = 0;
  if (m_textOut.NotEmpty()) {
    int k = SysSocketSend(m_socket, m_textOut.Data(), m_textOut.Count());
    if (k < 0) {
      error = SysSocketLastError();
      k = 0;
    }
    // Only what the socket took is removed. The rest stays queued, and SelectEvents asks for a
    // write event to go on with it.
    m_textOut.Consume(k);
  }
  SelectEvents();
  // A full socket buffer counts as success, since the lines are still queued.
  return (error == 0 || error == SYS_SOCKET_WOULDBLOCK) ? 1 : 0;
}

int ZNClient::ReceiveText() {
  ZNClientLockGuard guard(this);
  if (m_socket == SYS_INVALID_SOCKET) return 0;
  uint8_t buffer[kReceiveChunk];
  for (int total = 0; total < kReceivePerCall;) {
    int k = SysSocketRecv(m_socket, buffer, kReceiveChunk);
    // Zero bytes means that the other side has closed the stream.
    if (k == 0) return 0;
    if (k < 0) return SysSocketLastError() == SYS_SOCKET_WOULDBLOCK ? 1 : 0;
    m_textIn.Append(buffer, k);
    total += k;
    // A short read means that the socket is empty for now, which saves a call that would only say
    // so.
    if (k < kReceiveChunk) break;
  }
  return 1;
}

int ZNClient::SendBinary(const void* bytes, uint32_t n) {
  ZNClientLockGuard guard(this);
  std::vector<uint8_t> block(size_t(n) + 4);
  // As with the client info, the prefix counts itself: a 100-byte record leaves with the length
  // 104.
  PutU32(block.data(), n + 4);
  if (n) memcpy(block.data() + 4, bytes, n);
  m_binaryOut.Assign(block.data(), uint32_t(block.size()));
  return ContinueBinarySend();
}

int ZNClient::ContinueBinarySend() {
  ZNClientLockGuard guard(this);
  if (m_socket != SYS_INVALID_SOCKET && m_connected && m_binaryOut.RemainingCount()) {
    int k = SysSocketSend(m_socket, m_binaryOut.RemainingData(), int(m_binaryOut.RemainingCount()));
    // A failed send advances by nothing, and the block is tried again at the next write event.
    m_binaryOut.Advance(k < 0 ? 0u : uint32_t(k));
  }
  SelectEvents();
  return 1;
}

int ZNClient::BeginBinaryReceive(uint32_t n) {
  ZNClientLockGuard guard(this);
  m_binaryIn.Allocate(n);
  return ContinueBinaryReceive();
}

int ZNClient::ContinueBinaryReceive() {
  ZNClientLockGuard guard(this);
  if (m_socket == SYS_INVALID_SOCKET) return 0;
  // Asking the socket for zero bytes would return 0, which the test below would take for a closed
  // connection.
  if (!m_binaryIn.RemainingCount()) return 1;
  int k = SysSocketRecv(m_socket, m_binaryIn.RemainingData(), int(m_binaryIn.RemainingCount()));
  if (k == 0) return 0;
  if (k < 0) return SysSocketLastError() == SYS_SOCKET_WOULDBLOCK ? 1 : 0;
  m_binaryIn.Advance(uint32_t(k));
  return 1;
}

int ZNClient::OnSendComplete() {
  ZNClientLockGuard guard(this);
  int result = 1;
  switch (m_connectionState) {
    case ZN_STATE_LOGGED_IN:
    case ZN_STATE_PLAYER_DATA:
      if (m_textOut.NotEmpty()) FlushTextQueue();
      break;
    case ZN_STATE_CONNECTING:
    case ZN_STATE_SENDING_LOGIN:
      // A write event says only that the socket has room. The state moves on when the whole block
      // has left, not before.
      if (m_binaryOut.IsComplete()) {
        m_connectionState =
            m_connectionState == ZN_STATE_CONNECTING ? ZN_STATE_CLIENT_INFO_ANSWER : ZN_STATE_LOGIN_ANSWER;
        // An answer comes in two parts, first four bytes of length, then the payload; this flag is
        // what lets ReceivePasses tell them apart.
        m_lengthPending = true;
        result = BeginBinaryReceive(4);
      } else {
        ContinueBinarySend();
      }
      break;
    default:
      break;
  }
  SelectEvents();
  return result;
}

// The 4-byte length of a handshake answer has arrived: prepare its payload.
int ZNClient::AcceptAnswerLength() {
  // The length includes its own four bytes: 20 means 16 more to read. Testing for less than 8
  // first keeps total - 4 from wrapping.
  uint32_t total = GetU32(m_binaryIn.Data());
  m_lengthPending = false;
  // An answer holds at least its code; a length below that or beyond the
  // limit is a broken or hostile service.
  if (total < 8 || total - 4 > ZN_MAX_HANDSHAKE_BLOCK) {
    DropConnection();
    return 0;
  }
  BeginBinaryReceive(total - 4);
  return 1;
}

void ZNClient::ParseLines() {
  ReceiveText();
  // The state is tested again before each line because a reply may start a player data block or
  // drop the connection; the lines behind it then stay in m_textIn.
  while (m_connectionState == ZN_STATE_LOGGED_IN && !m_dropped && m_textIn.HasLine()) {
    CWString line = m_textIn.PopLine().ToWide();
    ParseReply(line.c_str(), 0);
  }
  // With whole lines used up, what remains is the start of one. The limit keeps a line that never
  // ends from filling memory.
  if (m_connectionState == ZN_STATE_LOGGED_IN && !m_dropped && !m_textIn.HasLine() &&
      m_textIn.Count() > ZN_MAX_LINE)
    DropConnection();
}

int ZNClient::OnReceive() {
  ZNClientLockGuard guard(this);
  // Only the outermost call clears m_inReceive, so a nested call leaves it set for the one around
  // it.
  bool outer = !m_inReceive;
  m_inReceive = true;
  int result = ReceivePasses();
  if (outer) m_inReceive = false;
  return result;
}

int ZNClient::ReceivePasses() {
  // Each pass either makes progress or returns; a block that completes is
  // handled at once, since a level-triggered poll reports only bytes still
  // waiting in the socket.
  m_dropped = false;
  for (int pass = 0; pass < 4096 && !m_dropped; ++pass) {
    switch (m_connectionState) {
      case ZN_STATE_LOGGED_IN:
        ParseLines();
        if (m_connectionState != ZN_STATE_PLAYER_DATA) return 1;
        continue;
      case ZN_STATE_PLAYER_DATA:
        if (m_binaryIn.IsComplete()) {
          if (EqualStringNoCase(m_binaryPurpose, "getplayerdata"))
            OnPlayerDataReceived(m_binaryNames[0].c_str(), m_binaryNames[1].c_str(), m_binaryIn.Data(),
                                 m_binaryIn.Position());
          m_binaryPurpose = CString();
          m_binaryIn.Clear();
          // Back to text with another pass at once, because lines may already wait in m_textIn,
          // where no poll would report them.
          m_connectionState = ZN_STATE_LOGGED_IN;
          continue;
        }
        ContinueBinaryReceive();
        if (!m_binaryIn.IsComplete()) return 1;
        continue;
      case ZN_STATE_CLIENT_INFO_ANSWER:
      case ZN_STATE_LOGIN_ANSWER: {
        if (!m_binaryIn.IsPresent()) return 1;  // no answer expected now
        if (!m_binaryIn.IsComplete()) {
          ContinueBinaryReceive();
          if (!m_binaryIn.IsComplete()) return 1;
          continue;
        }
        if (m_lengthPending) {
          if (!AcceptAnswerLength()) return 1;
          continue;
        }
        // The answer has arrived; it is handled once.
        std::vector<uint8_t> answer(m_binaryIn.Data(), m_binaryIn.Data() + m_binaryIn.Size());
        // The answer was copied out first, so the buffer is free before the handlers run and the
        // same answer cannot be taken twice.
        m_binaryIn.Clear();
        if (m_connectionState == ZN_STATE_CLIENT_INFO_ANSWER) {
          if (HandleClientInfoAnswer(answer.data(), uint32_t(answer.size()))) {
            // Set before SendBinary, as SelectEvents goes by the state: if the record leaves in
            // one piece, only this state still asks for the write event that OnSendComplete needs.
            m_connectionState = ZN_STATE_SENDING_LOGIN;
            std::vector<uint8_t> record = BuildLoginData();
            SendBinary(record.data(), uint32_t(record.size()));
          }
          return 1;
        }
        // Changed before the handler runs, since FlushTextQueue holds lines back in any handshake
        // state.
        m_connectionState = ZN_STATE_LOGGED_IN;
        if (!HandleLoginAnswer(answer.data(), uint32_t(answer.size())) && m_socket != SYS_INVALID_SOCKET) {
          // A refused login leaves the socket open without events until Disconnect or a new
          // connection clears the flag.
          m_silenced = true;
          SysSocketSelect(m_socket, 0, nullptr, nullptr);
          return 0;
        }
        SelectEvents();
        return 0;
      }
      default:
        return 1;
    }
  }
  return 1;
}

// --- free functions ---------------------------------------------------------------

int IsOnlineSessionOpen() { return g_sessionClient && g_sessionClient->m_socket != SYS_INVALID_SOCKET; }
// Stores the pointer without owning it; the destructor of that client resets it.
void SetOnlineSessionClient(ZNClient* client) { g_sessionClient = client; }

void SetOnlineProgramGuids(const GUID& program, const GUID& fingerprint) {
  g_programGuid = program;
  g_dataFingerprint = fingerprint;
}

void ApplyOnlineProgramGuids(ZNClient* client) {
  // The client gets copies, so one set up before SetOnlineProgramGuids needs this call again.
  if (client) client->SetClientGuids(g_programGuid, g_dataFingerprint);
}
