// libFuzzer target for received network packets. Links the `net` library
// (which brings `platform_net`): the layer's link-message and datagram
// decoders, and the session's receive check and dispatch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Misc/error.h"
#include "net/net_session.h"
#include "platform/net/net_wire.h"

namespace net_packet_fuzz {

constexpr DPNID kSender = 0x00400002;

CNetSession& Session() {
  static CNetSession* session = [] {
    ErrorLogEnabled = 0;  // every rejected input would append to the debug log
    auto* s = new CNetSession;
    s->Init(0);
    s->m_mapDPID2Slot[kSender] = 1;
    s->m_slots[1].dpnid = kSender;
    s->m_slots[1].flags = SLOT_ACTIVE;
    s->RegisterHandler(0x00000010, [](int, const uint8_t*, uint32_t) { return 1; });
    return s;
  }();
  return *session;
}

}  // namespace net_packet_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NetWireMessage message;
  const char* why = nullptr;
  if (NetWireDecodeMessage(data, size, &message, &why) && message.kind != NETWIRE_DATA) {
    // What decodes must encode back to the same bytes.
    const std::vector<uint8_t> again = NetWireEncodeMessage(message);
    if (again.size() != size || memcmp(again.data(), data, size) != 0) abort();
  }
  if (NetWireDecodeDatagram(data, size, &message, &why)) {
    const std::vector<uint8_t> again = NetWireEncodeDatagram(message);
    if (again.size() != size || memcmp(again.data(), data, size) != 0) abort();
  }

  CNetSession& session = net_packet_fuzz::Session();
  std::vector<uint8_t> copy(data, data + size);
  NetMsgReceive receive = {net_packet_fuzz::kSender, nullptr, copy.data(), uint32_t(copy.size()), 0, DPNSEND_GUARANTEED};
  session.MessageHandler(DPN_MSGID_RECEIVE, &receive);
  // Dispatch everything queued before the copy goes away.
  session.m_flags &= ~NET_NO_NETWORK;
  session.m_flags |= NET_HOST;
  session.ProcessMessages();
  session.m_flags = NET_INITIALISED | NET_NO_NETWORK;
  return 0;
}
