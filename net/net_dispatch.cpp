// Message handler (layer threads), processing pass (main thread) and the
// dispatch of received messages by type.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/Misc/error.h"
#include "net/net_session.h"
#include "net/net_voice.h"

namespace net_dispatch {

// Network events reach MessageHandler, which mostly just records them under the session lock as
// bits in m_flags and entries in queues. ProcessMessages takes the same lock later, turns these
// marks into callbacks and hooks in a fixed order and clears them as it goes. Received data is
// checked, tied to a known sender and queued until OnReceive picks its target by the first word,
// whose low 16 bits are the type. Plain command packets can skip the queue and go to their hook at
// once. Chat lines also pass a rate limit for each slot.
uint32_t ReadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kTypeText = 0;
constexpr uint32_t kTypeCommandPacket = 11;
constexpr uint32_t kTypeHostCommandPacket = 12;
constexpr uint32_t kTypeRegistered = 16;
constexpr uint32_t kTypeJoin = 17;
// The low half, 0x0011, is 17, the join type; the high half is 1.
constexpr uint32_t kJoinRequestWord = 0x00010011;

// Types 8 to 10 and those above 17 are refused, which also keeps the index into
// m_hooks.typeHandler at 17 or below.
bool TypeIsHandled(uint32_t type) { return type <= 7 || (type >= 11 && type <= 17); }

}  // namespace net_dispatch

using net_dispatch::ReadWord;

// Returns the reason for refusing a message, or null when it may go on. Only text has its contents
// checked here; the handlers of other types must check their own lengths.
const char* NetCheckReceivedMessage(const uint8_t* data, uint32_t size) {
  if (size < 4) return "shorter than its envelope";
  if (size > kNetMaxMessageSize) return "oversize";
  const uint32_t type = ReadWord(data) & 0xFFFF;
  if (!net_dispatch::TypeIsHandled(type)) return "unknown type";
  if (type == net_dispatch::kTypeText) {
    if (ReadWord(data) != 0) return "text with a non-zero first word";
    // The least text is 6 bytes, the first word and a terminating zero. "hi" takes 4 + 4 + 2 = 10
    // bytes.
    if (size < 6 || (size - 4) % 2 != 0) return "text of odd length";
    if (data[size - 2] != 0 || data[size - 1] != 0) return "text without its terminating zero";
  }
  return nullptr;
}

// ---------------------------------------------------------------- handler

HRESULT_NET CNetSession::MessageHandler(uint32_t messageId, void* message) {
  // Flags of 0 mean a closed session. Returned buffers are still taken then, so that the reply
  // blocks made by OnIndicateConnect are freed.
  if (m_flags == 0 && messageId != DPN_MSGID_RETURN_BUFFER) return DPN_OK;
  switch (messageId) {
    case DPN_MSGID_ASYNC_OP_COMPLETE: {
      const auto* m = static_cast<NetMsgAsyncOpComplete*>(message);
      Lock();
      // An enumeration that ended is no longer running, so that the next
      // NetEnumHosts starts a new one.
      if (m->handle != 0 && m->handle == m_enumHandle) m_enumState &= uint8_t(~NET_ENUM_RUNNING);
      // A connect operation that ends without NET_CONNECTED has failed. The bit is only noted
      // here; ReportConnectResults passes it on in the next pass.
      if (m->handle == m_asyncHandle && !(m_flags & NET_CONNECTED)) {
        m_flags |= NET_CONNECT_FAILED;
        m_asyncHandle = 0;
        m_enumHandle = 0;
        m_flags &= ~(NET_CONNECTING | NET_JOINING);
      }
      if (m->handle == m_enumHandle) m_enumHandle = 0;
      Unlock();
      return DPN_OK;
    }
    case DPN_MSGID_CONNECT_COMPLETE:
      OnConnectComplete(*static_cast<NetMsgConnectComplete*>(message));
      return DPN_OK;
    case DPN_MSGID_CREATE_PLAYER:
      OnCreatePlayer(*static_cast<NetMsgCreatePlayer*>(message));
      return DPN_OK;
    case DPN_MSGID_DESTROY_PLAYER:
      OnDestroyPlayer(*static_cast<NetMsgDestroyPlayer*>(message));
      return DPN_OK;
    case DPN_MSGID_ENUM_HOSTS_RESPONSE:
      OnEnumResponse(*static_cast<NetMsgEnumHostsResponse*>(message));
      return DPN_OK;
    case DPN_MSGID_HOST_MIGRATE: {
      const auto* m = static_cast<NetMsgHostMigrate*>(message);
      Lock();
      m_hostDpnid = m->newHost;
      // The hook runs with the lock held and already finds the new host in m_hostDpnid.
      if (m_hooks.hostMigrated) m_hooks.hostMigrated(*this, m->newHost);
      Unlock();
      return DPN_OK;
    }
    case DPN_MSGID_INDICATE_CONNECT:
      return OnIndicateConnect(*static_cast<NetMsgIndicateConnect*>(message));
    case DPN_MSGID_RECEIVE:
      return OnReceiveMessage(*static_cast<NetMsgReceive*>(message));
    case DPN_MSGID_RETURN_BUFFER: {
      const auto* m = static_cast<NetMsgReturnBuffer*>(message);
      Lock();
      // The context is the number OnIndicateConnect gave the block and also wrote into its first
      // word, by which the block is found again.
      const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(m->userContext));
      for (auto it = m_replyBlocks.begin(); it != m_replyBlocks.end(); ++it) {
        if (ReadWord(it->get()) == id) {
          m_replyBlocks.erase(it);
          break;
        }
      }
      Unlock();
      return DPN_OK;
    }
    case DPN_MSGID_SEND_COMPLETE: {
      const auto* m = static_cast<NetMsgSendComplete*>(message);
      if (!m->userContext) return DPN_OK;
      Lock();
      // The session closed while this waited for the lock.
      if (m_flags == 0) {
        Unlock();
        return DPN_OK;
      }
      CNetSendCompletion* stream = static_cast<CNetSendCompletion*>(m->userContext);
      stream->SetSendResult(m->result);
      // Keeps the stream alive while it waits in a list; for m_completedList, ProcessMessages
      // releases this reference after OnSendCompleted.
      stream->AddRef();
      if (stream->CompletesOnNetworkThread()) {
        m_flushList.push_back(stream);
        Signal(false);
      } else {
        m_completedList.push_back(stream);
      }
      m_flags |= NET_SENDS_COMPLETED;
      Unlock();
      return DPN_OK;
    }
    case DPN_MSGID_TERMINATE_SESSION: {
      const auto* m = static_cast<NetMsgTerminateSession*>(message);
      Lock();
      // While joining, a four-byte reason tells a refusal from a cancellation. Its value is the
      // same constant as the flag it sets.
      if ((m_flags & NET_JOINING) && m->terminateSize == 4) {
        const uint32_t word = ReadWord(m->terminateData);
        if (word == NET_JOIN_REFUSED) m_flags |= NET_JOIN_REFUSED;
        else if (word == NET_JOIN_CANCELED) m_flags |= NET_JOIN_CANCELED;
      }
      // Only a session that was connected or hosting can lose its connection; during a join the
      // flags above tell the outcome instead.
      if (!(m_flags & NET_JOINING) && (m_flags & (NET_CONNECTED | NET_HOST))) m_flags |= NET_CONNECTION_LOST;
      Unlock();
      return DPN_OK;
    }
    default:
      return DPN_OK;
  }
}

void CNetSession::OnConnectComplete(const NetMsgConnectComplete& m) {
  Lock();
  if ((m_flags & NET_CONNECTING) && m.result == DPN_OK) {
    // NET_CONNECTING stays set on purpose: ProcessMessages finds both bits together and finishes
    // the connect just once.
    m_flags |= NET_CONNECTED;
  } else if (m_flags & NET_CONNECTING) {
    if (m.result == DPNERR_INVALIDPASSWORD) {
      m_flags |= NET_WRONG_PASSWORD;
    } else if (m.result == DPNERR_SESSIONFULL) {
      m_flags |= NET_SESSION_FULL;
    } else if ((m_flags & NET_JOINING) && m.replySize == kNetConnectReplySize && m.replyData &&
               ReadWord(m.replyData + 4) == 1) {
      // The second word of the host's reply is 1 when OnIndicateConnect found no free slot.
      m_flags |= NET_SESSION_FULL;
    } else {
      m_flags |= NET_CONNECT_FAILED;
    }
    m_flags &= ~(NET_CONNECTING | NET_JOINING);
  }
  Unlock();
}

// Answers a connection request on the host of a launched game; in other states the request is
// accepted without a reply. The reply block holds its number and a word that is 1 when no slot is
// free.
HRESULT_NET CNetSession::OnIndicateConnect(NetMsgIndicateConnect& m) {
  Lock();
  if (!(m_flags & NET_HOST) || !(m_flags & NET_GAME_LAUNCHED)) {
    Unlock();
    return DPN_OK;
  }
  if (!(m_flags & NET_JOIN_ALLOWED)) {
    Unlock();
    return DPNERR_HOSTREJECTEDCONNECTION;
  }
  // The trailing parentheses zero the block, so its second word reads 0 when a slot is free.
  std::unique_ptr<uint8_t[]> block(new uint8_t[kNetConnectReplySize]());
  const uint32_t id = m_replyCounter++;
  net_dispatch::WriteWord(block.get(), id);
  const bool free = FindFreeSlotForJoin() >= 0;
  if (!free) net_dispatch::WriteWord(block.get() + 4, 1);
  m.replyData = block.get();
  m.replySize = kNetConnectReplySize;
  m.replyContext = reinterpret_cast<void*>(uintptr_t(id));
  // The layer still uses the reply after this returns, so m_replyBlocks owns it until
  // DPN_MSGID_RETURN_BUFFER. Moving the pointer does not move the bytes, and m.replyData stays
  // valid.
  m_replyBlocks.push_back(std::move(block));
  Unlock();
  return free ? DPN_OK : DPNERR_HOSTREJECTEDCONNECTION;
}

// DPN_OK hands the buffer back to the layer at once, so it is returned for dropped messages.
// DPNSUCCESS_PENDING keeps the buffer on this side, because the record points into it instead of
// copying.
HRESULT_NET CNetSession::OnReceiveMessage(const NetMsgReceive& m) {
  if (const char* why = NetCheckReceivedMessage(m.data, m.size)) {
    ReportWarning("net: dropped a %u-byte message from %08x: %s", m.size, m.sender, why);
    return DPN_OK;
  }
  Lock();
  if (!IsActive()) {
    Unlock();
    return DPN_OK;
  }
  // The layer names the true sender; it must be a player this session knows.
  if (m.sender != m_localDpnid && SlotOfDpnid(m.sender) < 0) {
    // Messages from this machine pass even without a slot; those from other senders need one.
    Unlock();
    ReportWarning("net: dropped a %u-byte message from %08x: sender has no slot", m.size, m.sender);
    return DPN_OK;
  }
  auto record = std::make_shared<NetReceivedMessage>();
  record->sender = m.sender;
  record->data = m.data;
  record->size = m.size;
  record->buffer = m.bufferHandle;
  record->peer = m_peer.get();
  record->serial = m_receiveSerial++;
  // The slot at arrival is kept because the sender may have lost it by the time OnReceive looks
  // him up.
  record->slot = SlotOfDpnid(m.sender);
  const uint32_t word = ReadWord(m.data);
  auto* immediate = m_hooks.typeHandler[net_dispatch::kTypeCommandPacket];
  // The whole word is compared, so a command packet with a non-zero high half is queued. After a
  // migration everything is queued until ProcessMessages has dealt with the change of host.
  if (!(m_flags & NET_MIGRATED) && word == net_dispatch::kTypeCommandPacket && immediate) {
    // Runs on the layer's thread with the lock held.
    immediate(*this, SlotOfDpnid(m.sender), m.sender, m.data, m.size);
  } else {
    m_receiveQueue.push_back(record);
    m_flags |= NET_RECEIVED;
  }
  // Drops this thread's reference under the lock; otherwise the main thread could empty the queue
  // first and leave the last release to happen here, after Unlock.
  record.reset();
  Unlock();
  return DPNSUCCESS_PENDING;
}

// ---------------------------------------------------------------- processing pass

int CNetSession::ReportConnectResults() {
  // One row for each outcome: the flag that signals it, the flags to clear with it and the code
  // for the callback.
  struct Result {
    uint32_t bit;
    uint32_t alsoClear;
    int32_t code;
  };
  const uint32_t dropConnection = NET_CONNECTING | NET_CONNECTED | NET_JOINING;
  const Result results[] = {
      {NET_CONNECT_FAILED, NET_CONNECT_ON_ENUM, NET_RESULT_FAILED},
      {NET_WRONG_PASSWORD, 0, DPNERR_INVALIDPASSWORD},
      {NET_SESSION_FULL, dropConnection, NET_RESULT_FULL},
      // A joiner that lost its host is then removed by the new one: one result.
      {NET_HOST_LOST_WHILE_JOINING, dropConnection | NET_JOIN_REFUSED | NET_JOIN_CANCELED, NET_RESULT_HOST_LOST},
      {NET_JOIN_REFUSED, dropConnection, NET_RESULT_JOIN_REFUSED},
      {NET_JOIN_CANCELED, dropConnection, NET_RESULT_JOIN_CANCELED},
  };
  // The order of the rows matters: a lost host clears the refused and canceled bits before their
  // own rows are reached, so only one result is reported.
  for (const Result& r : results) {
    if (!(m_flags & r.bit)) continue;
    // While the game runs, this bit is left set and not reported.
    if (r.bit == NET_HOST_LOST_WHILE_JOINING && (m_flags & NET_GAME_RUNNING)) continue;
    // Cleared before the call, so that flags the callback sets itself are not wiped afterwards.
    m_flags &= ~(r.bit | r.alsoClear);
    if (m_callbacks.OnConnectResult.function)
      m_callbacks.OnConnectResult.function(r.code, m_callbacks.OnConnectResult.context,
                                           m_hostData.empty() ? nullptr : m_hostData.data(),
                                           uint32_t(m_hostData.size()));
    // The host's data goes with the first result only; a later one in the same pass gets null.
    m_hostData.clear();
  }
  return 1;
}

// One pass over everything noted since the last. Callbacks and hooks run with the lock held,
// except for the migration notice and afterPass. The order counts: slots and migration come before
// connect results, and these before received messages.
void CNetSession::ProcessMessages() {
  if (!m_lockExists) return;
  Lock();
  // Without a network only the running game needs its turn.
  if (m_flags & NET_NO_NETWORK) {
    if ((m_flags & NET_GAME_RUNNING) && m_hooks.gameRunning) m_hooks.gameRunning(*this);
    Unlock();
    return;
  }
  // Host list.
  if ((m_enumState & NET_ENUM_RUNNING) && (m_enumState & NET_ENUM_CHANGED)) {
    auto& cb = m_callbacks.OnHostListChanged;
    if (cb.function) {
      // The call with null tells the listener to start a new list; the living entries follow one
      // by one.
      cb.function(nullptr, cb.context);
      for (const auto& entry : m_hostList)
        if (entry->state & NET_ENTRY_ALIVE) cb.function(entry.get(), cb.context);
    }
    m_enumState &= uint8_t(~NET_ENUM_CHANGED);
  }
  ExpireHostEntries();
  if (IsActive() && m_slotsChanged) SlotPass();
  if (m_flags & NET_MIGRATED) {
    m_flags &= ~NET_MIGRATED;
    auto& cb = m_callbacks.OnMigrationNotice;
    if (cb.function) {
      // The notice runs without the lock. When it returns 0 the pass ends here, already unlocked,
      // and whatever is still marked waits for the next pass.
      Unlock();
      if (cb.function(m_flags & NET_HOST, cb.context) == 0) return;
      Lock();
    }
  }
  ReportConnectResults();
  // Both bits together mean that OnConnectComplete saw a success not yet reported; clearing
  // NET_CONNECTING makes this step run once.
  if ((m_flags & NET_CONNECTING) && (m_flags & NET_CONNECTED)) {
    m_flags &= ~NET_CONNECTING;
    NetVoiceStart(*this, 0);
    if (m_flags & NET_JOINING) {
      uint8_t request[4];
      net_dispatch::WriteWord(request, net_dispatch::kJoinRequestWord);
      // Sent guaranteed, since the request goes out only once, in the pass that finishes the
      // connect.
      if (m_peer) m_peer->SendTo(m_hostDpnid, request, 4, 0, nullptr, nullptr, DPNSEND_GUARANTEED | DPNSEND_PRIORITY_HIGH);
    }
    if (m_callbacks.OnConnectResult.function)
      m_callbacks.OnConnectResult.function(0, m_callbacks.OnConnectResult.context,
                                           m_hostData.empty() ? nullptr : m_hostData.data(),
                                           uint32_t(m_hostData.size()));
    m_hostData.clear();
  }
  if ((m_flags & NET_HOST) && m_hooks.hostDuties) m_hooks.hostDuties(*this);
  if (m_hooks.joinWork) m_hooks.joinWork(*this);
  if (m_flags & NET_SENDS_COMPLETED) {
    m_flags &= ~NET_SENDS_COMPLETED;
    std::vector<CNetSendCompletion*> list;
    // Swapped out first, so that a completion noted during OnSendCompleted lands in the emptied
    // list, with its flag set again, and not in the one being walked.
    list.swap(m_completedList);
    for (CNetSendCompletion* stream : list) {
      stream->OnSendCompleted(m_peer.get());
      stream->Release();
    }
  }
  if (m_flags & NET_RECEIVED) {
    m_flags &= ~NET_RECEIVED;
    // Messages queued meanwhile are handled in this pass too.
    for (size_t i = 0; i < m_receiveQueue.size(); ++i) {
      // A copy of the pointer, since a message queued during OnReceive can make the vector move
      // its elements.
      std::shared_ptr<NetReceivedMessage> record = m_receiveQueue[i];
      OnReceive(*record);
    }
    m_receiveQueue.clear();
  }
  // The flag is tested again because a migration may have come up during this pass; the game then
  // waits until its notice has been handled.
  if ((m_flags & NET_GAME_RUNNING) && !(m_flags & NET_MIGRATED) && m_hooks.gameRunning) m_hooks.gameRunning(*this);
  if (m_hooks.adaptTurnLength) m_hooks.adaptTurnLength(*this);
  for (size_t i = 0; i < m_timerList.size();) {
    CNetCallback* object = m_timerList[i];
    // A timer is removed when OnTimer returns 0. The index then stays, because the next entry has
    // moved into its place.
    if (object->IsActive() && object->OnTimer() == 0) {
      m_timerList.erase(m_timerList.begin() + long(i));
      continue;
    }
    ++i;
  }
  Unlock();
  // Called after Unlock, and skipped when the pass returned early.
  if (m_hooks.afterPass) m_hooks.afterPass(*this);
}

int CNetSession::OnReceive(const NetReceivedMessage& record) {
  if (record.size < 4) return 0;
  const uint32_t word = ReadWord(record.data);
  const uint32_t type = word & 0xFFFF;
  // Looked up anew, since slots may have changed while the message was queued.
  int slot = SlotOfDpnid(record.sender);
  if (type == net_dispatch::kTypeText) {
    // A line sent just before its sender left comes in the pass that gave
    // up his slot: it still names him while nobody took the slot.
    if (slot < 0 && record.slot >= 0 && record.slot < kNetSlotCount && !m_slots[record.slot].dpnid)
      slot = record.slot;
    if (NetCheckReceivedMessage(record.data, record.size)) return 0;
    // The 6 bytes taken off are the first word and the terminating zero: 10 bytes make 2
    // characters.
    if (!TakeChatLine(slot, record.sender, (record.size - 6) / 2)) return 0;
    // The payload is UTF-16 from the wire; copy it out aligned.
    std::u16string text((record.size - 6) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = char16_t(record.data[4 + 2 * i] | record.data[5 + 2 * i] << 8);
    if (m_callbacks.OnTextReceived.function)
      m_callbacks.OnTextReceived.function(slot, text.c_str(), m_callbacks.OnTextReceived.context);
    return 0;
  }
  if (type == net_dispatch::kTypeRegistered) {
    if (NetVoiceIsVoiceWord(word)) return NetVoiceReceive(*this, slot, record.sender, record.data, record.size);
    // Registered messages are found by their whole first word, so the high half tells the handlers
    // of type 16 apart.
    auto it = m_handlers.find(word);
    if (it == m_handlers.end()) return 0;
    // Compared with the host of this moment, so after a migration the new host's messages pass and
    // the old one's are dropped.
    if (m_hostOnlyWords.count(word) && record.sender != m_hostDpnid) {
      ReportWarning("net: dropped host message %08x from %08x: not the host", word, record.sender);
      return 0;
    }
    return it->second(slot, record.data, record.size);
  }
  if (!net_dispatch::TypeIsHandled(type)) return 0;
  if (auto handler = m_hooks.typeHandler[type]) handler(*this, slot, record.sender, record.data, record.size);
  return 1;
}

// Decides whether a chat line is shown. Each line costs one token from its slot's bucket; an
// overlong line is refused before it costs anything.
bool CNetSession::TakeChatLine(int slot, DPNID sender, uint32_t characters) {
  if (characters > kNetChatMaxCharacters) {
    ReportWarning("net: dropped a chat line of %u characters from %08x", characters, sender);
    return false;
  }
  if (slot < 0 || slot >= kNetSlotCount) return true;  // this machine's own line
  // A bucket of kNetChatBurst lines per player, refilled kNetChatPerSecond a second.
  ChatBucket& b = m_chat[slot];
  // The steady clock never runs backwards, so the difference below cannot wrap when the system
  // time is set.
  const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch()).count());
  // A new sender in the slot starts with a full bucket and does not inherit the old one's count.
  if (b.sender != sender) b = {sender, double(kNetChatBurst), now};
  // Refills by elapsed milliseconds, fractions included, and never beyond the burst. At a rate of
  // 2 lines a second, 250 ms would add half a token.
  b.tokens = std::min(double(kNetChatBurst), b.tokens + double(now - b.time) * kNetChatPerSecond / 1000.0);
  b.time = now;
  if (b.tokens < 1.0) {
    // Only the first dropped line of a bucket is reported, so a flood of lines does not flood the
    // log.
    if (b.dropped++ == 0) ReportWarning("net: %08x sends chat lines faster than they are shown; dropped", sender);
    return false;
  }
  b.tokens -= 1.0;
  return true;
}

// The first registration of a word wins: a second one returns 0 and changes neither the handler
// nor the host-only mark.
int CNetSession::RegisterHandler(uint32_t firstWord, NetMessageHandler function, bool hostOnly) {
  Lock();
  const bool taken = m_handlers.count(firstWord) != 0;
  if (!taken) m_handlers[firstWord] = function;
  if (!taken && hostOnly) m_hostOnlyWords.insert(firstWord);
  Unlock();
  return taken ? 0 : 1;
}

int CNetSession::UnregisterHandler(uint32_t firstWord) {
  Lock();
  const size_t removed = m_handlers.erase(firstWord);
  // The mark goes with the handler, so that a later registration of the same word does not inherit
  // it.
  m_hostOnlyWords.erase(firstWord);
  Unlock();
  return removed ? 1 : 0;
}
