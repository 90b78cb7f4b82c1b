// libFuzzer target for received voice messages: the connect result and the
// voice frames (header checks, sequence handling, the Opus decoder).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Misc/error.h"
#include "net/net_voice.h"

namespace net_voice_fuzz {

constexpr DPNID kSender = 0x00400002;
constexpr DPNID kLocal = 0x00400001;

CNetSession& Session() {
  static CNetSession* session = [] {
    ErrorLogEnabled = 0;
    auto* s = new CNetSession;
    s->Init(0);
    s->m_localDpnid = kLocal;
    s->m_hostDpnid = kSender;
    s->m_mapDPID2Slot[kSender] = 1;
    s->m_slots[1].dpnid = kSender;
    s->m_slots[1].flags = SLOT_ACTIVE;
    s->m_voice = new CNetVoice();
    s->m_voice->m_session = s;
    s->m_voice->m_sink = [](void*, DPNID, const int16_t*, int) {};
    s->m_voice->OnConnected(NetVoiceSystemCompressionTypes()[0].type);
    return s;
  }();
  return *session;
}

}  // namespace net_voice_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CNetSession& session = net_voice_fuzz::Session();
  if (size > kNetMaxMessageSize) return 0;
  std::vector<uint8_t> copy(data, data + size);
  session.m_voice->m_pending = true;
  NetVoiceReceive(session, 1, net_voice_fuzz::kSender, copy.data(), uint32_t(copy.size()));
  // A connect result may have reconnected the voice with another codec.
  if (session.m_voice->m_state != NETVOICE_STATE_CONNECTED)
    session.m_voice->OnConnected(NetVoiceSystemCompressionTypes()[0].type);
  return 0;
}
