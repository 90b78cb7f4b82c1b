// libFuzzer target for the join of a running game: the first byte picks
// the reader: 0 a finalise message decoded, 1 an other-joiners message
// decoded, 2 a received file name judged as a join save, 3 any type 17
// message handled by a host with a joining player, 4 the same by a
// machine that joins (from its host).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/net_join.h"

namespace net_join_fuzz {

constexpr DPNID kHost = 0x00400001;
constexpr DPNID kJoiner = 0x00400002;

// A session with the host in slot 0 and a joiner in slot 1; `host` says
// which of the two this machine is.
void Reset(CNetSession& s, bool host) {
  s.m_flags = host ? (NET_HOST | NET_GAME_RUNNING | NET_JOIN_ALLOWED) : (NET_JOINING | NET_CONNECTED);
  s.m_localDpnid = host ? kHost : kJoiner;
  s.m_hostDpnid = kHost;
  s.m_mapDPID2IFF.clear();
  s.m_mapDPID2Slot.clear();
  s.m_joinRemoved.clear();
  s.m_joinAsked.clear();
  s.m_joinSavePrepared = 0;
  s.m_mapDPID2IFF[kHost] = 0;
  s.m_slots[0] = NetSlot{kHost, SLOT_ACTIVE, u"h"};
  s.m_slots[1] = NetSlot{kJoiner, SLOT_CREATED | SLOT_JOINING | SLOT_JOIN_ACCEPTED | SLOT_JOIN_CONNECTED | SLOT_INFO_SENT |
                                      SLOT_SAVE_SENT | (host ? 0u : SLOT_GAME_LOADED),
                         u"j"};
  s.m_mapDPID2Slot[kHost] = 0;
  s.m_mapDPID2Slot[kJoiner] = 1;
}

CNetSession& Session() {
  static CNetSession* session = [] {
    fuzzsupport::Quiet();
    auto* s = new CNetSession;
    s->Init(0);
    s->m_joinServices.isPlayerActive = [](void*, int32_t p) { return p < 4 ? 1 : 0; };
    s->m_joinServices.fillDescription = [](void*, uint8_t* record) {
      for (int i = 0; i < 4; ++i) record[42 + i] = 1;
    };
    return s;
  }();
  return *session;
}

}  // namespace net_join_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace net_join_fuzz;
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const uint32_t n = uint32_t(size - 1);
  switch (data[0] % 5) {
    case 0: {
      NetJoinFinalise f;
      if (NetDecodeJoinFinalise(body, n, &f)) {
        const std::vector<uint8_t> again = NetEncodeJoinFinalise(f);
        if (again.size() != n) __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<DPNID> ids;
      NetDecodeOtherJoiners(body, n, &ids);
      break;
    }
    case 2: {
      const std::string name(reinterpret_cast<const char*>(body), n);
      NetIsJoinSaveName(name.c_str());
      break;
    }
    case 3:
    case 4: {
      CNetSession& s = Session();
      const bool host = data[0] % 5 == 3;
      Reset(s, host);
      s.Lock();
      NetOnJoinMessage(s, host ? 1 : 0, host ? kJoiner : kHost, body, n);
      NetJoinWork(s);
      s.Unlock();
      break;
    }
  }
  return 0;
}
