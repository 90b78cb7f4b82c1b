// libFuzzer target for what the lock step reads from peers and files: the
// first byte picks the reader: 0 a command packet (types 11 and 12, plain
// or deflated) decoded and fed to a host's and a client's in-stream, 1 a
// resend request, 2 a game message through the dispatcher, 3 a packet-replay
// line, 4 the saved net-number map (odd second byte: as a join save's
// network block with the senders' selections), 5 a missing-commands message (type 15)
// decoded and offered to a host that is taking over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/session/game.h"
#include "net/game/net_game_messages.h"
#include "net/game/net_packet_replay.h"
#include "net/net_lockstep.h"

namespace net_lockstep_fuzz {

constexpr DPNID kHost = 0x00400001;
constexpr DPNID kClient = 0x00400002;

CNetLockstep& Lockstep() {
  static CNetLockstep* lockstep = [] {
    fuzzsupport::Quiet();
    auto* s = new CNetSession;
    s->Init(0);
    s->m_flags |= NET_HOST;
    s->m_localDpnid = s->m_hostDpnid = kHost;
    s->m_slots[0].dpnid = kHost;
    s->m_slots[1].dpnid = kClient;
    auto* l = new CNetLockstep;
    l->Attach(s);
    l->CreateStreams();
    return l;
  }();
  return *lockstep;
}

}  // namespace net_lockstep_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace net_lockstep_fuzz;
  if (size < 2) return 0;
  const uint8_t* body = data + 2;
  const uint32_t n = uint32_t(size - 2);
  switch (data[0] % 6) {
    case 0: {
      NetCommandPacket packet;
      const int compressed = data[1] & 1;
      NetDecodeCommandPacket(body, n, compressed, &packet, nullptr);
      CNetLockstep& l = Lockstep();
      g_NetCommandCompression = compressed;
      l.m_hostIn->OnPacket(kClient, 1, body, n);
      l.m_clientIn->OnPacket(kHost, 0, body, n);
      // Keep the rings from growing across inputs.
      l.m_hostIn->m_ring.clear();
      l.m_clientIn->m_ring.clear();
      break;
    }
    case 1: {
      uint32_t first = 0, last = 0;
      NetDecodeResendRequest(body, n, &first, &last);
      break;
    }
    case 2:
      NetGameMessageDispatch(body, n, data[1] % 17 - 1);
      break;
    case 3: {
      // A replay file: its lines as the reader splits them, each parsed.
      uint8_t* block = static_cast<uint8_t*>(MemAlloc(n ? n : 1));
      for (uint32_t i = 0; i < n; ++i) block[i] = body[i];
      uint32_t blockSize = n;
      {
        CMemoryStream stream(&block, &blockSize, STREAM_READ, -1, 0);
        for (std::string line; NetReadReplayLine(&stream, &line);) NetParseReplayLine(line.c_str());
      }
      MemFree(block);
      break;
    }
    case 4: {
      uint8_t* block = static_cast<uint8_t*>(MemAlloc(n ? n : 1));
      for (uint32_t i = 0; i < n; ++i) block[i] = body[i];
      uint32_t blockSize = n;
      {
        CObjectStream stream(new CMemoryStream(&block, &blockSize, STREAM_READ, -1, 0));
        if (n > 0 && (body[0] & 1)) {
          CGame::m_bNetworkTransfer = 1;
          NetReadNetworkSaveBlock(&stream);
          CGame::m_bNetworkTransfer = 0;
        } else {
          NetObjectMap.Load(&stream);
        }
      }
      NetGameReset();
      MemFree(block);
      break;
    }
    case 5: {
      std::vector<NetCommandRef> entries;
      NetDecodeMissingCommands(body, n, &entries);
      break;
    }
  }
  return 0;
}
