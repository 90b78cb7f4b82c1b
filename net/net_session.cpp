// Session core: state, lock, network thread, providers, timers and sends.
#include "net/net_session.h"
#include "net/net_voice.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "net/net_join.h"

CNetSession NetSession;

namespace net_session {

// The context is the session that Init passed to the peer's Initialize, so each session gets its
// own peer's messages.
HRESULT_NET SessionHandler(void* context, uint32_t messageId, void* message) {
  return static_cast<CNetSession*>(context)->MessageHandler(messageId, message);
}

uint32_t ReadConnectionLocalPort() {
  CRegistryKeyPair keys("Network");
  return keys.ReadDword("ZendarNet_ClientConnectionLocalPort", 0xFFFFFFFF);
}

}  // namespace net_session

CNetCallback::~CNetCallback() = default;

NetReceivedMessage::~NetReceivedMessage() {
  // The peer must outlive its queued messages; Close therefore empties the receive queue before it
  // destroys the peer.
  if (peer && buffer) peer->ReturnBuffer(buffer);
}

CNetSession::CNetSession() { ResetSlots(); }

CNetSession::~CNetSession() {
  if (m_flags) Close();
  // Close has already deleted and nulled this on the network path, but its no-network path returns
  // before that.
  delete m_voice;
}

void CNetSession::ResetSlots() {
  for (NetSlot& slot : m_slots) {
    slot.dpnid = 0;
    slot.flags = 0;
    slot.name.clear();
    slot.chosenIndex = slot.chosenValue = slot.departedIff = -1;
  }
  memset(m_turnActive, 0, sizeof(m_turnActive));
  // Identities start again in the next session.
  m_joinRemoved.clear();
  m_joinAsked.clear();
  m_joinSaveName.clear();
  m_joinSavePrepared = 0;
  m_joinClearSent = 0;
}

// A lock one thread may take several times, built from a guard semaphore and
// a lock semaphore.
void CNetSession::Lock() {
  if (!m_lockExists) return;
  m_guard.Wait();
  // The depth is tested as well because m_owner keeps the last holder's id after the lock is
  // released.
  if (m_depth != 0 && m_owner == std::this_thread::get_id()) {
    ++m_depth;
    m_guard.Release();
    return;
  }
  // The guard is given back before the wait for m_lock: the holder needs the guard in Unlock, so
  // waiting with it taken would block both threads for good.
  m_guard.Release();
  m_lock.Wait();
  m_guard.Wait();
  m_owner = std::this_thread::get_id();
  m_depth = 1;
  m_guard.Release();
}

void CNetSession::Unlock() {
  if (!m_lockExists) return;
  m_guard.Wait();
  // Only the outermost Unlock frees the lock: after two Locks the depth goes 2 to 1, then 1 to 0
  // with the Release. Each Lock needs its own Unlock on the same thread.
  if (m_depth-- == 1) m_lock.Release();
  m_guard.Release();
}

int CNetSession::Init(int withNetwork) {
  m_flags = NET_INITIALISED;
  m_migrationCounts = 0;
  if (!withNetwork) {
    m_flags = NET_INITIALISED | NET_NO_NETWORK;
    m_guard.Create(1, 1, nullptr);
    m_lock.Create(1, 1, nullptr);
    m_depth = 0;
    m_lockExists = true;
    return 1;
  }
  m_peer = std::make_unique<CNetPeer>();
  m_peer->SetOptions(m_peerOptions);
  int result = 1;
  // A failure here does not end Init. The lock and the thread are still created and only the
  // result becomes 0, so Close is still needed, and the other methods must expect a null m_peer.
  if (m_peer->Initialize(this, net_session::SessionHandler, 0) != DPN_OK) {
    ReportWarning("net: the peer could not be initialised");
    m_peer.reset();
    result = 0;
  }
  m_providers = NetEnumServiceProviders();
  m_deviceAddress = std::make_unique<NetAddress>();
  m_hostAddress.reset();
  m_guard.Create(1, 1, nullptr);
  m_lock.Create(1, 1, nullptr);
  m_depth = 0;
  // Until this is set, Lock and Unlock return without doing anything. It has to come after both
  // semaphores exist and before the thread starts, since ThreadProc locks on each pass.
  m_lockExists = true;
  StartThread();
  ResetSlots();
  m_timerList.clear();
  m_password.clear();
  delete m_voice;
  m_voice = new CNetVoice();
  m_clientConnectionLocalPort = net_session::ReadConnectionLocalPort();
  return result;
}

void CNetSession::StartThread() {
  StopThread();  // a session initialised again without closing
  {
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // A quit or work event left from an earlier thread would otherwise act on the new one.
    m_workEvent = m_quitEvent = false;
  }
  m_thread = std::thread([this] { ThreadProc(this); });
}

void CNetSession::Signal(bool quit) {
  {
    // The flag changes under the mutex that the thread's wait uses, so a signal given between its
    // check and its sleep is not lost.
    std::lock_guard<std::mutex> guard(m_eventMutex);
    (quit ? m_quitEvent : m_workEvent) = true;
  }
  m_eventSignal.notify_all();
}

// Flushes outgoing streams whose sends completed, while the session is active.
uint32_t CNetSession::ThreadProc(void* parameter) {
  CNetSession& s = *static_cast<CNetSession*>(parameter);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s.m_eventMutex);
      s.m_eventSignal.wait(lock, [&] { return s.m_workEvent || s.m_quitEvent; });
      // Work goes before quit: with both set, the thread makes one more pass and sees the quit on
      // the next turn.
      if (s.m_workEvent) s.m_workEvent = false;
      else {
        s.m_quitEvent = false;
        return 0;
      }
    }
    s.Lock();
    if (s.IsActive() && !s.m_flushList.empty()) {
      std::vector<CNetSendCompletion*> list;
      // The list is swapped out first, so a stream added to m_flushList from within a callback
      // does not disturb this loop; it stays there for a later pass.
      list.swap(s.m_flushList);
      for (CNetSendCompletion* stream : list) {
        stream->OnSendCompleted(s.m_peer.get());
        stream->Release();
      }
    }
    s.Unlock();
  }
}

void CNetSession::StopThread() {
  // Nothing to do when no thread was started or it was already joined, which lets StartThread and
  // Close both call this freely.
  if (!m_thread.joinable()) return;
  Signal(true);
  m_thread.join();
}

void CNetSession::DestroyHostList() { m_hostList.clear(); }

int CNetSession::Close() {
  m_saveDone = 0;
  // Without a network Init made only the two semaphores, so there is no peer or thread to take
  // down.
  if (m_flags & NET_NO_NETWORK) {
    m_guard.Close();
    m_lock.Close();
    m_lockExists = false;
    m_flags = 0;
    return 1;
  }
  m_providers.clear();
  Lock();
  // An enumeration still running is cancelled while its handle is known, before the state and the
  // host list it fills are cleared.
  if ((m_enumState & NET_ENUM_RUNNING) && m_peer) m_peer->CancelAsyncOperation(m_enumHandle);
  m_enumState = 0;
  m_enumHandle = 0;
  DestroyHostList();
  m_receiveQueue.clear();
  if (m_hooks.closing) m_hooks.closing(*this);
  m_timerList.clear();
  const bool wasActive = IsActive();
  // From here IsActive is false, so a pass the network thread still makes after the Unlock below
  // leaves the streams alone.
  m_flags = 0;
  // Gives up the reference held for each listed stream. ThreadProc takes its streams off
  // m_flushList under the same lock, so none is released both there and here.
  for (CNetSendCompletion* stream : m_flushList) stream->Release();
  for (CNetSendCompletion* stream : m_completedList) stream->Release();
  m_flushList.clear();
  m_completedList.clear();
  NetVoiceClose(*this);
  delete m_voice;
  m_voice = nullptr;
  m_replyBlocks.clear();
  m_replyCounter = 0;
  // The lock must be free before the join: ThreadProc takes it on each pass, and joining while
  // holding it would never return.
  Unlock();
  // The thread is told to quit and joined before the lock goes away.
  StopThread();
  if (m_peer) {
    (void)wasActive;
    m_peer->Close();
    m_peer.reset();
  }
  m_deviceAddress.reset();
  m_hostAddress.reset();
  m_guard.Close();
  m_lock.Close();
  m_lockExists = false;
  m_password.clear();
  m_hostData.clear();
  m_mapDPID2Slot.clear();
  m_mapDPID2IFF.clear();
  ResetSlots();
  m_localDpnid = m_hostDpnid = 0;
  m_localSlot = -1;
  m_slotsChanged = 0;
  m_asyncHandle = 0;
  return 1;
}

void CNetSession::SelectServiceProvider(int32_t index) {
  // A bad index, or a session without a peer, leaves the earlier choice as it was.
  if (!m_peer || !m_deviceAddress || m_providers.empty() || index < 0 || index >= int32_t(m_providers.size()))
    return;
  m_providerIndex = index;
  m_providerGuid = m_providers[index].guid;
  m_deviceAddress->provider = m_providerGuid;
  // Starts from defaults so that no value of the previously selected provider remains.
  m_providerCaps = NetSPCaps();
  m_peer->GetSPCaps(m_providerGuid, &m_providerCaps);
}

// The pointer goes into m_providers, so it holds only until Close clears that list or Init fills
// it again.
const NetServiceProviderInfo* CNetSession::GetServiceProviderInfo(int32_t index) const {
  if (index < 0 || index >= int32_t(m_providers.size())) return nullptr;
  return &m_providers[index];
}

const NetServiceProviderInfo* CNetSession::GetSelectedServiceProvider() const {
  return GetServiceProviderInfo(m_providerIndex);
}

// Only returns an index for SelectServiceProvider and selects nothing itself. The two separate
// scans make the preference win over list order: with plain UDP at 0 and port 6074 at 1, the
// result is 1 with the switch on and 0 with it off.
int32_t CNetSession::ChooseOwnServiceProvider() const {
  const int32_t count = int32_t(m_providers.size());
  if (g_NetProvider6074)
    for (int32_t i = 0; i < count; ++i)
      if (NetGuidEqual(m_providers[size_t(i)].guid, kNetProviderUdp6074)) return i;
  for (int32_t i = 0; i < count; ++i)
    if (NetGuidEqual(m_providers[size_t(i)].guid, kNetProviderUdp)) return i;
  return -1;
}

int32_t g_NetProvider6074 = 0;

bool NetProviderAccepted(const GUID& provider) {
  if (NetGuidEqual(provider, kNetProviderUdp)) return true;
  return g_NetProvider6074 != 0 && NetGuidEqual(provider, kNetProviderUdp6074);
}

void NetRegisterProviderConsoleItems() {
  CConsoleItemDesc()
      .BuildVarInt("net_provider_6074", &g_NetProvider6074)
      .SetHelp("Not 0: the network set-up offers the provider of port 6074 and takes it first.")
      .Register();
}

int CNetSession::ReleaseHostAddress() {
  Lock();
  m_hostAddress.reset();
  Unlock();
  return 1;
}

int CNetSession::SendWithFlags(const void* buffer, uint32_t size, DPNID dpnid, uint32_t flags) {
  Lock();
  HRESULT_NET result = DPNERR_UNINITIALIZED;
  if (m_peer) result = m_peer->SendTo(dpnid, buffer, size, 0, nullptr, nullptr, flags);
  Unlock();
  // A pending send counts as success, so 1 means the layer took the message, not that it arrived.
  // Without a peer the result is 0.
  return result == DPN_OK || result == DPNSUCCESS_PENDING;
}

int CNetSession::SendTo(const void* buffer, uint32_t size, DPNID dpnid) {
  return SendWithFlags(buffer, size, dpnid, DPNSEND_GUARANTEED | DPNSEND_PRIORITY_HIGH);
}

std::vector<uint8_t> NetBuildTextMessage(const char16_t* text) {
  // The four zero bytes are the first word that marks text. Each UTF-16 unit follows low byte
  // first, then a zero unit: "Hi" makes 4 + 4 + 2 = 10 bytes, and a null or empty text makes 6.
  std::vector<uint8_t> message(4, 0);
  for (const char16_t* p = text; p && *p; ++p) {
    message.push_back(uint8_t(*p));
    message.push_back(uint8_t(*p >> 8));
  }
  message.push_back(0);
  message.push_back(0);
  return message;
}

int CNetSession::SendText(int slot, const char16_t* text) {
  const std::vector<uint8_t> message = NetBuildTextMessage(text);
  // A slot outside 0 to 7 selects id 0, the destination SendTextToMask uses for its full mask.
  const DPNID to = (slot < 0 || slot >= kNetSlotCount) ? 0 : m_slots[slot].dpnid;
  return SendWithFlags(message.data(), uint32_t(message.size()), to, DPNSEND_NOCOMPLETE);
}

int CNetSession::SendTextGuaranteed(int slot, const char16_t* text) {
  const std::vector<uint8_t> message = NetBuildTextMessage(text);
  const DPNID to = (slot < 0 || slot >= kNetSlotCount) ? 0 : m_slots[slot].dpnid;
  return SendWithFlags(message.data(), uint32_t(message.size()), to, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
}

// Mask bits stand for the player index from IffOfDpnid, not for the slot: mask 0x0005 reaches the
// players with index 0 and 2. Bits above 15 are ignored. The result is 1 even when a send fails or
// nobody matches.
int CNetSession::SendTextToMask(const char16_t* text, uint32_t mask) {
  const std::vector<uint8_t> message = NetBuildTextMessage(text);
  if ((mask & 0xFFFF) == 0xFFFF) {
    // With all 16 bits set, one send to id 0 replaces the separate sends, and no slot or index is
    // looked up.
    SendWithFlags(message.data(), uint32_t(message.size()), 0, DPNSEND_NOCOMPLETE);
    return 1;
  }
  for (const NetSlot& slot : m_slots) {
    if (!(slot.flags & SLOT_ACTIVE)) continue;
    const int32_t index = IffOfDpnid(slot.dpnid);
    // The range check comes first, so a player without a valid index is skipped and the shift
    // stays within 16 bits.
    if (index < 0 || index > 15 || !(mask & (1u << index))) continue;
    SendWithFlags(message.data(), uint32_t(message.size()), slot.dpnid, DPNSEND_NOCOMPLETE);
  }
  return 1;
}

// The list does not own the object: it must be taken off before it is destroyed. An object already
// listed is not added again and gives 0, so one RemoveTimer is enough.
int CNetSession::AddTimer(CNetCallback* object) {
  Lock();
  const bool listed = std::find(m_timerList.begin(), m_timerList.end(), object) != m_timerList.end();
  if (!listed) m_timerList.push_back(object);
  Unlock();
  return listed ? 0 : 1;
}

int CNetSession::RemoveTimer(CNetCallback* object) {
  Lock();
  auto it = std::find(m_timerList.begin(), m_timerList.end(), object);
  const bool found = it != m_timerList.end();
  if (found) m_timerList.erase(it);
  Unlock();
  return found ? 1 : 0;
}

// ---------------------------------------------------------------- the program's session

void NetSessionLock() { NetSession.Lock(); }
void NetSessionUnlock() { NetSession.Unlock(); }
int NetSessionInit(int withNetwork) { return NetSession.Init(withNetwork); }
int NetSessionClose() {
  // Runs before Close, while the session still has its peer and slots.
  NetClearJoinDownloads(&NetSession);
  return NetSession.Close();
}
void NetSetApplicationGuid(const GUID& base, const GUID& fingerprint) { NetSession.SetApplicationGuid(base, fingerprint); }
void NetSessionProcessMessages() { NetSession.ProcessMessages(); }
void NetSessionMarkSaveDone() { NetSession.m_saveDone = 1; }
// Marks do not add up: two saves marked before one take give a single 1, and the next take gives
// 0.
int32_t NetSessionTakeSaveDone() {
  const int32_t done = NetSession.m_saveDone;
  NetSession.m_saveDone = 0;
  return done;
}
int NetSendTo(const void* buffer, uint32_t size, DPNID dpnid) { return NetSession.SendTo(buffer, size, dpnid); }
int NetSendText(int slot, const char16_t* text) { return NetSession.SendText(slot, text); }
int NetSendTextGuaranteed(int slot, const char16_t* text) { return NetSession.SendTextGuaranteed(slot, text); }
int NetSendTextToMask(const char16_t* text, uint32_t mask) { return NetSession.SendTextToMask(text, mask); }
int NetAddTimer(CNetCallback* object) { return NetSession.AddTimer(object); }
int NetRemoveTimer(CNetCallback* object) { return NetSession.RemoveTimer(object); }
int NetRegisterHandler(uint32_t firstWord, NetMessageHandler function) {
  return NetSession.RegisterHandler(firstWord, function);
}
int NetRegisterHostHandler(uint32_t firstWord, NetMessageHandler function) {
  return NetSession.RegisterHandler(firstWord, function, true);
}
int NetUnregisterHandler(uint32_t firstWord) { return NetSession.UnregisterHandler(firstWord); }
int NetSlotOfDpnid(DPNID dpnid) { return NetSession.SlotOfDpnid(dpnid); }
int32_t NetIffOfDpnid(DPNID dpnid) { return NetSession.IffOfDpnid(dpnid); }
int NetGetLocalSlot() { return NetSession.GetLocalSlot(); }
void NetSetPlayerIff(DPNID dpnid, int32_t index) { NetSession.SetPlayerIff(dpnid, index); }
DPNID GetNetSlotPlayerId(int slot) { return NetSession.GetSlotPlayerId(slot); }
int NetIsActivePlayer(DPNID dpnid) { return NetSession.IsActivePlayer(dpnid); }
